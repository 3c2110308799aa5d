/*
 * Flushing a data-cache range does nothing on the host: it returns at once.
 */
#include "host/os/os_cache.h"

void DCFlushRange(void*, uint32_t) {}
