#pragma once

#include <array>

class IdealGaz;

// The plain pair loop of plain_loop.h, the reference the fast pass is tested and measured
// against, compiled twice:
// as an ordinary -O2 build compiles it, scalar, for the default instruction set;
void plainchangeforce(IdealGaz& g);
// and exactly as gas/pairs.cpp is, with the pair pass's own flags.
void plainchangeforceSameFlags(IdealGaz& g);
// The force plainchangeforce leaves on particle i alone, bit for bit, from a hundredth of the
// pairs (compiled with it).
std::array<double, 3> plainforceon(const IdealGaz& g, int i);
