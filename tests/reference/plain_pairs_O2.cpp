/*
 * Exports plain_loop.h's internal-linkage loops under external names.
 */
#include "plain_loop.h"
#include "plain_pairs.h"

void plainchangeforce(IdealGaz& g) { plainLoop(g); }
// Kept beside plainchangeforce because bit-for-bit agreement needs the same flags.
std::array<double, 3> plainforceon(const IdealGaz& g, int i) { return plainLoopOn(g, i); }
