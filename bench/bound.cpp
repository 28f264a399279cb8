#include "gas/IdealGaz.h"
#include "gas/instruction_sets.h"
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

// By the names of the pair paths.
struct Bound {
    const char* path;
    bool (*supported)();  // cppcheck-suppress unusedStructMember ; the pass's predicates
    bool (*suits)();      // cppcheck-suppress unusedStructMember
    BoundLoop loop;       // cppcheck-suppress unusedStructMember ; returned by boundLoop()
};
constexpr auto bounds = instruction_sets::list<Bound, bound>();

}  // namespace

BoundLoop boundLoop(std::string_view path)
{
    const auto* const b = std::find_if(std::begin(bounds), std::end(bounds),
                                       [path](const Bound& entry) { return entry.path == path; });
    return b == std::end(bounds) ? nullptr : b->loop;
}
