#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

// What the choice of a pair path reads of an x86-64 CPU: the register values that CPUID and
// XGETBV return, and what follows from them. Everything but registers() is a pure function of
// those values, so that the choice can be checked on the signatures of CPUs that are not here.
namespace cpu {

struct Registers {
    std::uint32_t vendor[3] = {};  // leaf 0: ebx, edx, ecx, the vendor's 12 characters
    std::uint32_t signature = 0;   // leaf 1 eax: stepping, model, family and their extensions
    std::uint32_t features1 = 0;   // leaf 1 ecx: FMA, OSXSAVE, AVX, ...
    std::uint32_t features7 = 0;   // leaf 7 subleaf 0 ebx: AVX2, AVX512F, AVX512VL, ...
    std::uint64_t xcr0 = 0;        // XCR0: the register state the operating system saves
};

enum class Vendor { amd, intel, other };

Vendor vendor(const Registers& r);
// The family: the base family, plus the extended family where the base is 0xf (every AMD CPU
// since 2003).
unsigned family(const Registers& r);
// The model: the base model, with the extended model above it where the base family is 6
// (Intel) or 0xf.
unsigned model(const Registers& r);

// The instruction sets of the pair paths, usable: the CPU has them and the operating system
// saves the registers they use (XCR0), as a thread switch must not lose them.
bool hasAvx2Fma(const Registers& r);  // AVX2 and FMA; ymm state
bool hasAvx512(const Registers& r);   // AVX-512 F and VL, and FMA; ymm, zmm and mask state

// What the choice among the usable paths asks.
bool dividesFullWidth512(const Registers& r);  // AMD Zen 5 (family 1Ah)
bool splits256BitOperations(
    const Registers& r);  // AMD Zen 1 and Zen+ (family 17h, models below 30h)

// This CPU's registers, read once; all zero where there is no CPUID (another architecture, a
// compiler without its intrinsics). While a Pretend lives, the registers it holds instead.
const Registers& registers();

// Makes registers() return a copy of `r` for the life of the object: the pair paths'
// predicates then answer for that CPU. The chosen path is fixed at the first call of
// IdealGaz::pairPath(), so a test makes that call before it pretends.
class Pretend;

// The path that the CPU of registers `r` runs: the first of `paths` that it supports and that
// suits it, or the last, which every CPU runs. A function of `r` and the list alone, so that
// the choice itself can be checked for CPUs that are not here; IdealGaz::pairPath() makes it
// once, for this CPU. `Path` has the predicates `supported` and `suits`, which read
// registers() (IdealGaz::PairPath).
template <class Path>
const Path& choose(const Registers& r, std::span<const Path> paths);

class Pretend {
public:
    explicit Pretend(const Registers& r);
    ~Pretend();
    Pretend(const Pretend&) = delete;
    Pretend& operator=(const Pretend&) = delete;
    Pretend(Pretend&&) = delete;
    Pretend& operator=(Pretend&&) = delete;

private:
    Registers held_;
    const Registers* previous_;
};

template <class Path>
const Path& choose(const Registers& r, std::span<const Path> paths)
{
    const Pretend pretend(r);
    const auto rest = paths.first(paths.size() - 1);  // the last runs anywhere
    const auto chosen = std::find_if(rest.begin(), rest.end(),
                                     [](const Path& p) { return p.supported() && p.suits(); });
    return chosen != rest.end() ? *chosen : paths.back();
}

}  // namespace cpu
