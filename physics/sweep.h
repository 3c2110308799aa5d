#pragma once
// The sweep-and-prune collision space's object table (CSweepObjects).

#include <cstdint>

class CSweepObjects {
public:
  // Takes the geom whose slot field is `slot` out of the table: 1 with the
  // slot set to -1; -2 when the slot is above 1,023 or not in use.
  int removeObject(int32_t* slot);
};

extern CSweepObjects gSweepObjects;
