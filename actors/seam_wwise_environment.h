#pragma once
// not yet built: sound environment zones (CWwiseEnvironment), as the sound
// engine asks them; no zone holds any point, so none adds its settings.

#include "core/vector.h"
#include "platform/sound_engine.h"

class CWwiseEnvironment {
public:
  // 0 when the point is inside the zone.
  int codePoint(const CVector&) const { return 1; }
  // The zone's four environment names and ratios (an empty name: unused).
  void vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue values[4]) const {
    for (int i = 0; i < 4; ++i) values[i] = CSoundEngine::SoundEnvironmentValue{};
  }
};
