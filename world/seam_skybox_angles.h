#pragma once
// not yet built: CSkyBox::setAngles (the sky box is being built beside this).
// Until it lands the level scripts turn the sky through this least body: the
// target angles take the values, and with slam the current angles too.

#include "world/skybox.h"

inline void skyBoxSetAngles(CSkyBox& sky, float pitch, float bank, float heading, bool slam) {
  sky.targetAngles.pitch = pitch;
  sky.targetAngles.bank = bank;
  sky.targetAngles.heading = heading;
  if (slam) sky.currentAngles = sky.targetAngles;
}
