#pragma once

#include <string_view>

// The floor of any exact pair pass: s[p] = kq2 / (d2[p] sqrt(d2[p])) for p < n, one square
// root and one division per value and nothing else, built with the flags of gas/pairs.cpp
// for the instruction set of the pair path named `path`; null for a path it does not know.
using BoundLoop = void (*)(const double* d2, double* s, int n);
BoundLoop boundLoop(std::string_view path);
