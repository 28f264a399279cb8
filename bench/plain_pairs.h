#pragma once

class IdealGaz;

// The pair pass as it reads in a textbook: one pair at a time, a branch for the coincident
// pair, scalar arithmetic. Same formula as IdealGaz::changeforce, summed in pair order.
// Compiled at plain -O2 for the default instruction set, it is the baseline the vectorised
// pass is measured against, and the reference it is tested against.
void plainchangeforce(IdealGaz& g);
