/*
 * Exports a second private plainLoop under another name, so both copies can link together.
 */
#include "plain_loop.h"
#include "plain_pairs.h"

void plainchangeforceSameFlags(IdealGaz& g) { plainLoop(g); }
