#pragma once

// Counts calls of the global operator new between start and stop. The replacement
// operators live in their own source so that no caller sees them inlined.
namespace alloc_counter {
void start();
long stop();  // allocations since start()
}  // namespace alloc_counter
