#pragma once
// The lights posted for the next frame by actors and effects that light their
// surroundings. Emptied (count 0) at the start of every simulation step and by
// the world; a light that is not posted again disappears.

#include <cstdint>

#include "render/light_info.h"

class CDynamicLightQueue {
public:
  static constexpr int kMaxLights = 8;
  static constexpr float kMinFallOff = 0.01f;

  int32_t count = 0;
  CDynamicLightInfo lights[kMaxLights];

  // A round light of `radius`. lightWhat: 1 world geometry only, 2 objects
  // only, else both. mode non-zero: added with plain white, else with the
  // world's materials.
  void addGlowNextFrame(const CVector* position, float radius, uint32_t color, int lightWhat, int castShadows,
                        int mode);
  // A copy of a complete light whose derived values are computed.
  void addDynamicLightNextFrame(const CDynamicLightInfo& light);
  // mode non-zero: added with plain white, else subtracted.
  void addSpotNextFrame(const CVector* position, const CEulerAngles* orientation, float focalLength, float fallOff,
                        uint32_t color, textureStruct* gobo, int mode, int unused, uint32_t effectGroupMask);

private:
  void queue(const CDynamicLightInfo& light);
};

extern CDynamicLightQueue theDynamicLightQueue;
extern CDynamicLightQueue* gDynamicLightQueue;
