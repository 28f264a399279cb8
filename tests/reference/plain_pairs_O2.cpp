/*
 * Exports this source's private copy of plainLoop, whose code follows this source's compile flags.
 */
#include "plain_loop.h"
#include "plain_pairs.h"

void plainchangeforce(IdealGaz& g) { plainLoop(g); }
