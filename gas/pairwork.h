#pragma once

#include "IdealGaz.h"

// Working space of the pair pass, every array on its own 64-byte boundary (pairs.cpp says
// why). Particle i meets its next rowPartners neighbours as one row.
struct IdealGaz::PairWork {
    alignas(64) double xw[2 * N];  // positions twice over: xw[i] = xw[i + N] = x[i]
    alignas(64) double yw[2 * N];
    alignas(64) double zw[2 * N];
    alignas(64) double gx[2 * N];  // forces on partners, at index j or j + N
    alignas(64) double gy[2 * N];
    alignas(64) double gz[2 * N];
    alignas(64) double ox[N];  // forces of each particle's own rows and shifts
    alignas(64) double oy[N];
    alignas(64) double oz[N];
    alignas(64) double rows[2][rowPartners];  // kq2 / d^3 of a row and of the next
};
