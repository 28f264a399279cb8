// The choice of a pair path as a function of what CPUID reports (gas/cpu.h): the decode of
// vendor, family and model, the feature bits each path needs, and the rule that picks a path
// from the list. The emulated CPUs (test_emulated_cpus.cpp) prove the same on the CPUs qemu
// has, through the real CPUID; these reach the CPUs it has not (AVX-512, Zen 3 to Zen 5), and
// registers that no CPU sold has, so that every bit the choice reads decides a case.
#include "gas/IdealGaz.h"
#include "gas/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace {

// Leaf 0's vendor registers (ebx, edx, ecx) of "AuthenticAMD", "GenuineIntel" and
// "CentaurHauls".
constexpr std::uint32_t amdVendor[3] = {0x68747541, 0x69746e65, 0x444d4163};
constexpr std::uint32_t intelVendor[3] = {0x756e6547, 0x49656e69, 0x6c65746e};
constexpr std::uint32_t centaurVendor[3] = {0x746e6543, 0x48727561, 0x736c7561};

// Feature bits, as the vendors' manuals number them: leaf 1 ecx, leaf 7 ebx, and XCR0's
// state components (x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM), as Linux enables them.
constexpr std::uint32_t fma = 1U << 12, osxsave = 1U << 27, avx = 1U << 28;
constexpr std::uint32_t avx2 = 1U << 5, avx512f = 1U << 16, avx512vl = 1U << 31;
constexpr std::uint64_t x87 = 1U << 0, sse = 1U << 1, avxState = 1U << 2;
constexpr std::uint64_t opmask = 1U << 5, zmmHi256 = 1U << 6, hi16Zmm = 1U << 7;
constexpr std::uint64_t x87Sse = x87 | sse, ymm = x87Sse | avxState;
constexpr std::uint64_t zmm = ymm | opmask | zmmHi256 | hi16Zmm;

constexpr std::uint32_t avxFma = avx | fma | osxsave;
constexpr std::uint32_t avx512 = avx2 | avx512f | avx512vl;

enum class Maker { amd, intel, centaur };

cpu::Registers registersOf(Maker maker, std::uint32_t eax1, std::uint32_t ecx1, std::uint32_t ebx7,
                           std::uint64_t xcr0)
{
    cpu::Registers r;
    const auto& v = maker == Maker::amd     ? amdVendor
                    : maker == Maker::intel ? intelVendor
                                            : centaurVendor;
    std::copy(std::begin(v), std::end(v), std::begin(r.vendor));
    r.signature = eax1;
    r.features1 = ecx1;
    r.features7 = ebx7;
    r.xcr0 = xcr0;
    return r;
}

// The path's name in this build: clang++ has no avx2-fma-128, and takes avx2-fma there.
std::string inThisBuild(std::string path)
{
#if defined(__clang__)
    if (path == "avx2-fma-128") {
        path = "avx2-fma";
    }
#endif
    return path;
}

// Why the choice among this build's paths says nothing of x86-64 CPUs here, or nothing.
const char* noChoice()
{
    const auto paths = IdealGaz::pairPaths();
    if (paths.size() == 1) {
        return "this build has one pair path";
    }
    return nullptr;
}

// A name GoogleTest takes, from a description: letters and digits, '_' for the rest.
std::string identifier(std::string_view text)
{
    std::string name;
    for (const char c : text) {
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name += keep ? c : '_';
    }
    return name;
}

// ---- Real CPUs, from their published signatures and feature bits --------------------------

struct Signature {
    const char* cpu;
    Maker maker;
    std::uint32_t eax1;  // leaf 1 eax
    std::uint32_t ecx1;  // leaf 1 ecx (the bits above)
    std::uint32_t ebx7;  // leaf 7 ebx (the bits above)
    std::uint64_t xcr0;
    unsigned family, model;
    const char* path;  // in a g++ build for x86-64
};

void PrintTo(const Signature& s, std::ostream* os) { *os << s.cpu; }

cpu::Registers registersOf(const Signature& s)
{
    return registersOf(s.maker, s.eax1, s.ecx1, s.ebx7, s.xcr0);
}

constexpr Maker amd = Maker::amd, intel = Maker::intel;

const Signature signatures[] = {
    // Family 17h: Zen 1 and Zen+ split each 256-bit operation in two; Zen 2 (models 30h and up)
    // does not.
    {"EPYC 7601 (Zen 1, Naples)", amd, 0x00800f12, avxFma, avx2, ymm, 0x17, 0x01, "avx2-fma-128"},
    {"Ryzen 7 2700X (Zen+)", amd, 0x00800f82, avxFma, avx2, ymm, 0x17, 0x08, "avx2-fma-128"},
    {"Athlon 3000G (Zen 1, Dali)", amd, 0x00820f01, avxFma, avx2, ymm, 0x17, 0x20, "avx2-fma-128"},
    {"EPYC 7742 (Zen 2, Rome)", amd, 0x00830f10, avxFma, avx2, ymm, 0x17, 0x31, "avx2-fma"},
    {"Ryzen 9 3950X (Zen 2)", amd, 0x00870f10, avxFma, avx2, ymm, 0x17, 0x71, "avx2-fma"},
    // Family 19h: Zen 3, and Zen 4 with AVX-512 that it splits in two halves.
    {"EPYC 7763 (Zen 3, Milan)", amd, 0x00a00f11, avxFma, avx2, ymm, 0x19, 0x01, "avx2-fma"},
    {"EPYC 9654 (Zen 4, Genoa)", amd, 0x00a10f11, avxFma, avx512, zmm, 0x19, 0x11, "avx2-fma"},
    {"Ryzen 9 7950X (Zen 4)", amd, 0x00a60f12, avxFma, avx512, zmm, 0x19, 0x61, "avx2-fma"},
    // Family 1Ah: Zen 5, whose divider takes 512 bits at the rate of 256.
    {"Ryzen 9 9950X (Zen 5)", amd, 0x00b40f40, avxFma, avx512, zmm, 0x1a, 0x44, "avx512"},
    {"EPYC 9575F (Zen 5, Turin)", amd, 0x00b00f21, avxFma, avx512, zmm, 0x1a, 0x02, "avx512"},
    // AVX and FMA without AVX2 (family 15h), and AVX alone.
    {"FX-8350 (Piledriver)", amd, 0x00600f20, avxFma, 0, ymm, 0x15, 0x02, "default"},
    {"Core i7-2600 (Sandy Bridge)", intel, 0x000206a7, avx | osxsave, 0, ymm, 6, 0x2a, "default"},
    // Intel: AVX2, and AVX-512 whose benefit here was never measured.
    {"Core i7-4770 (Haswell)", intel, 0x000306c3, avxFma, avx2, ymm, 6, 0x3c, "avx2-fma"},
    {"Xeon Platinum 8180 (Skylake-SP)", intel, 0x00050654, avxFma, avx512, zmm, 6, 0x55,
     "avx2-fma"},
    {"Xeon Gold 6338 (Ice Lake-SP)", intel, 0x000606a6, avxFma, avx512, zmm, 6, 0x6a, "avx2-fma"},
    {"Core 2 Duo E8400 (no AVX)", intel, 0x00010676, 0, 0, 0, 6, 0x17, "default"},
    // qemu can present an AMD family above 1Fh (-cpu EPYC-Rome,family=0x27): its extended
    // family 18h needs the fifth bit of that field, without which it would read as a Zen 1.
    {"EPYC-Rome as family 27h (qemu)", amd, 0x01800f10, avxFma, avx2, ymm, 0x27, 0x01, "avx2-fma"},
};

class KnownCpu : public testing::TestWithParam<Signature> {};

TEST_P(KnownCpu, DecodesVendorFamilyAndModel)
{
    const Signature& s = GetParam();
    const cpu::Registers r = registersOf(s);
    EXPECT_EQ(cpu::vendor(r), s.maker == amd ? cpu::Vendor::amd : cpu::Vendor::intel);
    EXPECT_EQ(cpu::family(r), s.family);
    EXPECT_EQ(cpu::model(r), s.model);
}

// The path that the chooser gives these registers among this build's paths.
TEST_P(KnownCpu, GetsItsPath)
{
    if (const char* why = noChoice()) {
        GTEST_SKIP() << why;
    }
    const Signature& s = GetParam();
    EXPECT_EQ(cpu::choose(registersOf(s), IdealGaz::pairPaths()).name, inThisBuild(s.path));
}

INSTANTIATE_TEST_SUITE_P(Signatures, KnownCpu, testing::ValuesIn(signatures),
                         [](const testing::TestParamInfo<Signature>& info) {
                             return identifier(info.param.cpu);
                         });

// ---- The decode, bit by bit ------------------------------------------------------------

// Leaf 1 eax: stepping in bits 0-3, model 4-7, family 8-11, extended model 16-19, extended
// family 20-27. The extended family counts only where the family field is 0xf, the extended
// model only where it is 6 or 0xf. Each row turns on bits that a wrong mask, shift or
// condition would read or drop.
struct Decode {
    std::uint32_t eax1;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    unsigned family, model;
};

void PrintTo(const Decode& d, std::ostream* os) { *os << "eax " << std::hex << d.eax1; }

constexpr Decode decodes[] = {
    {0x0000000f, 0, 0},           // stepping alone
    {0x00000f00, 0xf, 0},         // family 0xf, no extension
    {0x00100f00, 0xf + 0x01, 0},  // extended family: bit 20
    {0x00200f00, 0xf + 0x02, 0},  // bit 21
    {0x00400f00, 0xf + 0x04, 0},  // bit 22
    {0x00800f00, 0xf + 0x08, 0},  // bit 23
    {0x01000f00, 0xf + 0x10, 0},  // bit 24, which family 27h needs
    {0x02000f00, 0xf + 0x20, 0},  // bit 25
    {0x04000f00, 0xf + 0x40, 0},  // bit 26
    {0x08000f00, 0xf + 0x80, 0},  // bit 27
    {0x0ff00f00, 0xf + 0xff, 0},  // all of them
    {0xf0000f00, 0xf, 0},         // bits 28-31 are reserved
    {0x0ff00600, 6, 0},           // the extended family beside another family
    {0x0ff00e00, 0xe, 0},         // ... even the one below 0xf
    {0x000f0ff0, 0xf, 0xff},      // extended model with family 0xf
    {0x000f06f0, 6, 0xff},        // ... and with 6
    {0x00010610, 6, 0x11},        // each half of the model on its own
    {0x000f05f0, 5, 0xf},         // no extended model with another family
    {0x000f07f0, 7, 0xf},         // ... nor with 7
    {0x0000f000, 0, 0},           // processor type (bits 12-13) and reserved bits
};

class CpuSignature : public testing::TestWithParam<Decode> {};

TEST_P(CpuSignature, DecodesFamilyAndModel)
{
    cpu::Registers r;
    r.signature = GetParam().eax1;
    EXPECT_EQ(cpu::family(r), GetParam().family);
    EXPECT_EQ(cpu::model(r), GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(Bits, CpuSignature, testing::ValuesIn(decodes),
                         [](const testing::TestParamInfo<Decode>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "eax_%08x",
                                           static_cast<unsigned>(info.param.eax1));
                             return std::string(name);
                         });

// ---- Each bit the paths need ------------------------------------------------------------

// A CPU that takes one path, with one thing changed: each feature bit and state component
// that a path needs, the vendor, the family and the model boundary that decide it, each
// alone, and the path it must then get. A predicate that skips a bit, or reads a wrong one,
// chooses another path for its row.
struct Variant {
    const char* what;
    cpu::Registers registers;
    const char* path;  // in a g++ build for x86-64
    bool avx512, avx2Fma;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.what; }

constexpr std::uint32_t zen5 = 0x00b40f40, zen4 = 0x00a10f11, zen1 = 0x00800f12;
constexpr std::uint32_t zen5Next = 0x00c40f40;  // zen5 with extended family 0xc: family 1Bh
constexpr std::uint32_t zen2Bottom = 0x00830f00, zenPlus = 0x00800f82, haswell = 0x000306c3;
constexpr std::uint32_t zen1Top = 0x00820ff0;  // family 17h, model 2Fh

const Variant variants[] = {
    {"Zen 5", registersOf(amd, zen5, avxFma, avx512, zmm), "avx512", true, true},
    {"Zen 5 without AVX512F", registersOf(amd, zen5, avxFma, avx512 & ~avx512f, zmm), "avx2-fma",
     false, true},
    {"Zen 5 without AVX512VL", registersOf(amd, zen5, avxFma, avx512 & ~avx512vl, zmm), "avx2-fma",
     false, true},
    {"Zen 5 without FMA", registersOf(amd, zen5, avxFma & ~fma, avx512, zmm), "default", false,
     false},
    {"Zen 5 without OSXSAVE", registersOf(amd, zen5, avxFma & ~osxsave, avx512, zmm), "default",
     false, false},
    {"Zen 5, SSE state not saved", registersOf(amd, zen5, avxFma, avx512, zmm & ~sse), "default",
     false, false},
    {"Zen 5, AVX state not saved", registersOf(amd, zen5, avxFma, avx512, zmm & ~avxState),
     "default", false, false},
    {"Zen 5, opmask state not saved", registersOf(amd, zen5, avxFma, avx512, zmm & ~opmask),
     "avx2-fma", false, true},
    {"Zen 5, upper zmm0-15 not saved", registersOf(amd, zen5, avxFma, avx512, zmm & ~zmmHi256),
     "avx2-fma", false, true},
    {"Zen 5, zmm16-31 not saved", registersOf(amd, zen5, avxFma, avx512, zmm & ~hi16Zmm),
     "avx2-fma", false, true},
    {"Zen 5 made by Intel", registersOf(intel, zen5, avxFma, avx512, zmm), "avx2-fma", true, true},
    {"Zen 5 made by Centaur", registersOf(Maker::centaur, zen5, avxFma, avx512, zmm), "avx2-fma",
     true, true},
    {"Zen 5 as family 19h (Zen 4)", registersOf(amd, zen4, avxFma, avx512, zmm), "avx2-fma", true,
     true},
    // A family after 1Ah, whose divider nobody here has measured, with Zen 5's model and
    // features: the avx512 path is chosen for family 1Ah alone.
    {"Zen 5 as family 1Bh", registersOf(amd, zen5Next, avxFma, avx512, zmm), "avx2-fma", true,
     true},
    {"Haswell", registersOf(intel, haswell, avxFma, avx2, ymm), "avx2-fma", false, true},
    {"Haswell without AVX2", registersOf(intel, haswell, avxFma, 0, ymm), "default", false, false},
    {"Haswell without FMA", registersOf(intel, haswell, avxFma & ~fma, avx2, ymm), "default", false,
     false},
    {"Haswell without OSXSAVE", registersOf(intel, haswell, avxFma & ~osxsave, avx2, 0), "default",
     false, false},
    {"Haswell, SSE state not saved", registersOf(intel, haswell, avxFma, avx2, ymm & ~sse),
     "default", false, false},
    {"Haswell, AVX state not saved", registersOf(intel, haswell, avxFma, avx2, x87Sse), "default",
     false, false},
    {"Zen 1", registersOf(amd, zen1, avxFma, avx2, ymm), "avx2-fma-128", false, true},
    {"Zen+, model 2Fh", registersOf(amd, zen1Top, avxFma, avx2, ymm), "avx2-fma-128", false, true},
    {"Zen 2, model 30h", registersOf(amd, zen2Bottom, avxFma, avx2, ymm), "avx2-fma", false, true},
    {"Zen+ made by Intel", registersOf(intel, zenPlus, avxFma, avx2, ymm), "avx2-fma", false, true},
    {"Zen+ made by Centaur", registersOf(Maker::centaur, zenPlus, avxFma, avx2, ymm), "avx2-fma",
     false, true},
    {"Zen 1 without FMA", registersOf(amd, zen1, avxFma & ~fma, avx2, ymm), "default", false,
     false},
};

class OneBit : public testing::TestWithParam<Variant> {};

TEST_P(OneBit, DecidesTheInstructionSets)
{
    const Variant& v = GetParam();
    EXPECT_EQ(cpu::hasAvx512(v.registers), v.avx512);
    EXPECT_EQ(cpu::hasAvx2Fma(v.registers), v.avx2Fma);
}

TEST_P(OneBit, DecidesThePath)
{
    if (const char* why = noChoice()) {
        GTEST_SKIP() << why;
    }
    const Variant& v = GetParam();
    EXPECT_EQ(cpu::choose(v.registers, IdealGaz::pairPaths()).name, inThisBuild(v.path));
}

INSTANTIATE_TEST_SUITE_P(Cpus, OneBit, testing::ValuesIn(variants),
                         [](const testing::TestParamInfo<Variant>& info) {
                             return identifier(info.param.what);
                         });

// ---- The rule ---------------------------------------------------------------------------

bool yes() { return true; }
bool no() { return false; }
// Predicates that answer for the registers they are asked about: the signature of a Zen 5.
bool isZen5() { return cpu::registers().signature == zen5; }

IdealGaz::PairPath path(const char* name, bool (*supported)(), bool (*suits)())
{
    return {name, supported, suits, nullptr, nullptr, nullptr, nullptr};
}

// The first path that is both supported and suits, not the first of either alone, nor a
// later one; the predicates read the registers the choice is made for; where no path
// qualifies, the last, which runs anywhere.
TEST(PairPathChoice, TheFirstSupportedPathThatSuits)
{
    const cpu::Registers zen5Registers = registersOf(amd, zen5, avxFma, avx512, zmm);
    const cpu::Registers other = registersOf(amd, zen4, avxFma, avx512, zmm);
    const IdealGaz::PairPath list[] = {path("unsupported", no, yes),   path("unsuited", yes, no),
                                       path("for Zen 5", isZen5, yes), path("first", yes, yes),
                                       path("second", yes, yes),       path("last", yes, yes)};
    const std::span<const IdealGaz::PairPath> paths(list);
    EXPECT_STREQ(cpu::choose(zen5Registers, paths).name, "for Zen 5");
    EXPECT_STREQ(cpu::choose(other, paths).name, "first");

    const IdealGaz::PairPath none[] = {path("unsupported", no, yes), path("unsuited", yes, no),
                                       path("neither", no, no), path("last", no, no)};
    EXPECT_STREQ(cpu::choose(other, std::span<const IdealGaz::PairPath>(none)).name, "last");

    // The registers are this CPU's again once the choice is made.
    const cpu::Registers live = cpu::registers();
    static_cast<void>(cpu::choose(zen5Registers, paths));
    EXPECT_EQ(cpu::registers().signature, live.signature);
    EXPECT_EQ(cpu::registers().xcr0, live.xcr0);
}

// The gas runs the chooser's path for this CPU, and the last path runs anywhere. A native
// build has one path, compiled for the build machine and named for what it is; the others
// end with the build's own target, "default".
TEST(PairPaths, TheGasRunsThePathChosenForThisCpu)
{
    const auto paths = IdealGaz::pairPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(paths.back().supported() && paths.back().suits());
#ifdef IDEALGAZ_NATIVE_BUILD
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_STREQ(paths.back().name, "native");
#else
    EXPECT_STREQ(paths.back().name, "default");
#endif
    EXPECT_EQ(&IdealGaz::pairPath(), &cpu::choose(cpu::registers(), paths))
        << IdealGaz::pairPath().name;
}

// The builds that users get (the README's test command, the packages) are the portable ones,
// whose paths are chosen at run time: a native build there would pass on the build machine and
// die of an illegal instruction on other CPUs of its architecture.
#ifdef IDEALGAZ_REQUIRE_PORTABLE_BUILD
TEST(PairPaths, ThisBuildRunsOnEveryCpuOfItsArchitecture)
{
#ifdef IDEALGAZ_NATIVE_BUILD
    ADD_FAILURE() << "built for the build machine (IDEALGAZ_NATIVE), where a portable build is "
                     "required";
#endif
    EXPECT_STREQ(IdealGaz::pairPaths().back().name, "default");
}
#endif

// The registers are this CPU's again once a pretence ends.
TEST(CpuDecode, PretendEndsWithItsScope)
{
    const cpu::Registers live = cpu::registers();
    {
        cpu::Registers other = live;
        other.signature ^= 0xf00U;
        const cpu::Pretend pretend(other);
        EXPECT_EQ(cpu::registers().signature, other.signature);
    }
    EXPECT_EQ(cpu::registers().signature, live.signature);
}

}  // namespace
