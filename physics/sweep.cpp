#include "physics/sweep.h"

CSweepObjects gSweepObjects;

// not yet built: the sweep-and-prune table (its slots, endpoints and pairs);
// until then no geom is ever entered, so every slot reads as not in use.
int CSweepObjects::removeObject(int32_t* slot) {
  if (*slot < 0 || *slot > 1023) return -2;
  *slot = -1;
  return 1;
}
