#pragma once

// Counts calls of the global operator new, and of the matching delete, between start and
// stop, and can make one of those allocations fail. The replacement operators live in
// their own source so that no caller sees them inlined.
namespace alloc_counter {

struct Counts {
    long allocations;  // calls of operator new, the failed one included
    long live;         // allocations not yet released
};

void start(long failAt = 0);  // failAt > 0: the failAt-th allocation throws std::bad_alloc
Counts stop();

}  // namespace alloc_counter
