#pragma once

class IdealGaz;

// The plain pair loop of plain_loop.h, the reference the fast pass is tested and measured
// against, compiled twice:
// as an ordinary -O2 build compiles it, scalar, for the default instruction set;
void plainchangeforce(IdealGaz& g);
// and exactly as gas/pairs.cpp is, with the pair pass's own flags.
void plainchangeforceSameFlags(IdealGaz& g);
