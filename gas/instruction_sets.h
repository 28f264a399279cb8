#pragma once

#include <array>
#include <cstddef>
#include <span>

// The instruction sets that the pair pass is compiled for, in order of choice, each one
// entry: its name, whether this CPU can run it (supported), whether to choose it there
// (suits), and the kernels compiled for it. The pass (gas/pairs.cpp) and the benchmark's
// bound (bench/bound.cpp) both read this list, so every path is timed against a bound of
// its own instruction set.
//
// A native build (IDEALGAZ_NATIVE) compiles each kernel once, for the machine that builds
// it, and that is its one entry, "native": entries built for named instruction sets would be
// the build machine's code under other names.
//
// Every other build (plain CMake, the packages, cross builds) targets the baseline of its
// architecture and, on x86-64 with a compiler that speaks GCC's attributes (g++, MinGW's
// g++, clang++; icpx, untested, is clang-based and most likely builds clang++'s entries),
// adds entries for the instruction sets below, chosen at run time:
//  - AVX-512 (F and VL, with FMA): 8 doubles a vector. It pays only where the divider takes
//    512 bits at the rate it takes 256, which halves the divider's bound; where a CPU splits
//    512-bit operations or lowers its clock for them it may gain nothing or lose. So it is
//    taken only on AMD Zen 5 (family 1Ah), where a prototype of this entry was measured
//    faster than AVX2. Zen 4 (splits them) and Intel's AVX-512 CPUs are untested and get
//    AVX2.
//  - AVX2 with FMA, which most x86-64 CPUs in use have: 4 doubles per square root and
//    division where the baseline, SSE2, has 2.
//  - The same on 128-bit vectors for AMD's Zen 1 and Zen+, which split every 256-bit
//    operation in two (GCC's own tuning for these CPUs prefers them too). clang++ 14 cannot
//    ask for a vector width in an attribute, so only a g++ build has this entry.
// The last entry, "default", is the build's own target and runs on every CPU the build runs
// on. Other architectures, and MSVC, build that entry alone. Which packed square roots and
// divisions each entry's code holds is checked by the tests (test_object_code.cpp).
namespace instruction_sets {

// The predicates of the entries (gas/pairs.cpp).
bool always();
#if defined(__x86_64__) && defined(__GNUC__) && !defined(IDEALGAZ_NATIVE_BUILD)
bool hasAvx512();
bool hasAvx2Fma();
bool dividesFullWidth512();
#if !defined(__clang__)
bool splits256BitOperations();
#endif
#endif

// `kernel`, which must be always_inline, compiled into a function of its own for each
// instruction set: inlined there, its loops are vectorised for that target.
template <auto kernel>
struct Compiled;

template <class R, class... Args, R (*kernel)(Args...)>
struct Compiled<kernel> {
    static R own(Args... args) { return kernel(args...); }
#if defined(__x86_64__) && defined(__GNUC__) && !defined(IDEALGAZ_NATIVE_BUILD)
#if defined(__clang__)
    [[gnu::target("avx512f,avx512vl,fma")]] static R avx512(Args... args)
    {
        return kernel(args...);
    }
#else
    [[gnu::target("avx512f,avx512vl,fma,prefer-vector-width=512")]] static R avx512(Args... args)
    {
        return kernel(args...);
    }
    [[gnu::target("avx2,fma,prefer-vector-width=128")]] static R avx2Fma128(Args... args)
    {
        return kernel(args...);
    }
#endif
    [[gnu::target("avx2,fma")]] static R avx2Fma(Args... args) { return kernel(args...); }
#endif
};

// The instruction sets of this build, by name: a part compiles each of its kernels for each
// (compiled() below), and one entry per set, IdealGaz::pairPaths(), holds them all.
enum class Set { native, avx512, avx2Fma128, avx2Fma, own };

struct Target {
    const char* name;
    bool (*supported)();
    bool (*suits)();
    Set set;
};

// In order of choice: the same as list()'s.
constexpr auto targets()
{
    // clang-format off
    return std::to_array<Target>({
#if defined(IDEALGAZ_NATIVE_BUILD)
        {"native", always, always, Set::native},
#else
#if defined(__x86_64__) && defined(__GNUC__) && !defined(IDEALGAZ_NATIVE_BUILD)
        {"avx512", hasAvx512, dividesFullWidth512, Set::avx512},
#if !defined(__clang__)
        {"avx2-fma-128", hasAvx2Fma, splits256BitOperations, Set::avx2Fma128},
#endif
        {"avx2-fma", hasAvx2Fma, always, Set::avx2Fma},
#endif
        {"default", always, always, Set::own},
#endif
    });
    // clang-format on
}

// `kernel` compiled for the instruction set `set` (one the build has; any other gives the
// build's own target).
template <auto kernel>
constexpr auto compiled(Set set) -> decltype(&Compiled<kernel>::own)
{
    switch (set) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(IDEALGAZ_NATIVE_BUILD)
        case Set::avx512:
            return Compiled<kernel>::avx512;
#if !defined(__clang__)
        case Set::avx2Fma128:
            return Compiled<kernel>::avx2Fma128;
#endif
        case Set::avx2Fma:
            return Compiled<kernel>::avx2Fma;
#endif
        default:
            return Compiled<kernel>::own;
    }
}

// An entry of one kernel, of function type Kernel, for list().
template <class Kernel>
struct Entry {
    const char* name;
    bool (*supported)();
    bool (*suits)();
    Kernel* kernel;
};

// A list of one entry per instruction set: an aggregate of a name, the two predicates and a
// pointer to each kernel's function type, in the order of `kernels` (Entry above, say).
template <class Entry, auto... kernels>
constexpr auto list()
{
    constexpr auto sets = targets();
    std::array<Entry, sets.size()> entries{};
    for (std::size_t k = 0; k < sets.size(); ++k) {
        entries[k] = Entry{sets[k].name, sets[k].supported, sets[k].suits,
                           compiled<kernels>(sets[k].set)...};
    }
    return entries;
}

}  // namespace instruction_sets
