#pragma once
// not yet built: the level's light table, each room's lists of light and
// lighting-probe indices, the lighting probes and the moon's occlusion
// switch. Until the world file's lights and probes load, a room has neither
// lights nor probes and the moon is never tested for occlusion.

#include <cstdint>

#include "core/vector.h"
#include "world/portal.h"

class CBasicLightInfo;

class CLightingProbe {
public:
  CVector position{0, 0, 0};
  // The probe's ambient towards `direction`, 0x00RRGGBB.
  uint32_t sampleAmbient(const CVector& direction) const { return 0; }
};

inline int getRoomLightCount(const CPortalSet&, int room) { return 0; }
inline CBasicLightInfo* getRoomLight(const CPortalSet&, int room, int i) { return nullptr; }
inline int getRoomProbeCount(const CPortalSet&, int room) { return 0; }
inline const CLightingProbe* getRoomProbe(const CPortalSet&, int room, int i) { return nullptr; }
inline bool getMoonOcclusionTest(const CPortalSet&) { return false; }
// The level's light table, each light with its on switch.
inline int getLightTableCount(const CPortalSet&) { return 0; }
inline CBasicLightInfo* getLightTableEntry(const CPortalSet&, int i) { return nullptr; }
inline bool isLightTableEntryOn(const CPortalSet&, int i) { return false; }
