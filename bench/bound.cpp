#include "gas/IdealGaz.h"
#include "yardsticks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

// The bound, compiled for each instruction set that the pair pass is built for, so that each
// path is measured against the floor of its own vector width and divider.
namespace {

[[gnu::always_inline]] inline void bound(const double* d2, double* s, int n)
{
#pragma omp simd
    for (int p = 0; p < n; ++p) {
        s[p] = IdealGaz::kq2 / (d2[p] * std::sqrt(d2[p]));
    }
}

void boundDefault(const double* d2, double* s, int n) { bound(d2, s, n); }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(IDEALGAZ_NATIVE_BUILD)
#if defined(__clang__)
[[gnu::target("avx512f,avx512vl,fma")]] void boundAvx512(const double* d2, double* s, int n)
{
    bound(d2, s, n);
}
#else
[[gnu::target("avx512f,avx512vl,fma,prefer-vector-width=512")]] void boundAvx512(const double* d2,
                                                                                 double* s, int n)
{
    bound(d2, s, n);
}
[[gnu::target("avx2,fma,prefer-vector-width=128")]] void boundAvx2Fma128(const double* d2,
                                                                         double* s, int n)
{
    bound(d2, s, n);
}
#endif
[[gnu::target("avx2,fma")]] void boundAvx2Fma(const double* d2, double* s, int n)
{
    bound(d2, s, n);
}
#endif

// By the names of the pair paths.
struct Bound {
    std::string_view path;
    BoundLoop loop;  // cppcheck-suppress unusedStructMember ; returned by boundLoop()
};
constexpr Bound bounds[] = {
#if defined(IDEALGAZ_NATIVE_BUILD)
    {"native", boundDefault},
#else
#if defined(__x86_64__) && defined(__GNUC__)
    {"avx512", boundAvx512},
#if !defined(__clang__)
    {"avx2-fma-128", boundAvx2Fma128},
#endif
    {"avx2-fma", boundAvx2Fma},
#endif
    {"default", boundDefault},
#endif
};

}  // namespace

BoundLoop boundLoop(std::string_view path)
{
    const auto* const b = std::find_if(std::begin(bounds), std::end(bounds),
                                       [path](const Bound& entry) { return entry.path == path; });
    return b == std::end(bounds) ? nullptr : b->loop;
}
