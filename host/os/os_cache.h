#pragma once
// Host stand-in for the console's processor cache operations. The host's
// caches are coherent with what the software GPU reads, so flushing a range
// has nothing to do.

#include <cstdint>

void DCFlushRange(void* start, uint32_t bytes);
