#pragma once
// The world's ambient lighting probe as the nodes it adds carry it: the
// probe data belongs to the world; this only passes it on.

#include <cstdint>

class CDynamicLightProbe {
public:
  uint8_t valid = 0;  // non-zero once the world has filled the probe
  const CDynamicLightProbe* getProbe() const { return valid ? this : nullptr; }
  CDynamicLightProbe* getProbe() { return valid ? this : nullptr; }
};
