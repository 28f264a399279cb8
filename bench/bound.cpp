#include "gas/IdealGaz.h"
#include "plain_pairs.h"

#include <cmath>

void boundLoop(const double* d2, double* s, int n)
{
#pragma omp simd
    for (int p = 0; p < n; ++p) {
        s[p] = IdealGaz::kq2 / (d2[p] * std::sqrt(d2[p]));
    }
}
