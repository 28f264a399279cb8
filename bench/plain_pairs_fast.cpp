/*
 * Wraps the shared plain pair loop in its own translation unit, since compiler flags are set per
 * source.
 */
#include "tests/reference/plain_loop.h"
#include "yardsticks.h"

void plainchangeforceSameFlags(IdealGaz& g) { plainLoop(g); }
