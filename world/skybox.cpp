#include "world/skybox.h"

#include "world/portal.h"
#include "world/portal_reader.h"

namespace {
CSkyBox theSkyBox;
}
CSkyBox* gSkyBox = &theSkyBox;

void CSkyBox::reset() {
  targetAngles = currentAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
  lightningTimer = lightningAttack = lightningSustain = lightningDecay = 0.0f;
  for (int32_t& g : layerGroups) g = 0;
}

bool CSkyBox::LoadBinary(CInStream& stream, String& error, CStrList& warnings) {
  reset();
  portalio::BlockReader r{stream};
  int32_t count = r.integer();
  if (!r.ok) {
    error = "Sky box: block cut short";
    return false;
  }
  if (count != 0) {
    // not yet built: sky layers.
    error.printf("Sky box: %d layers, and sky layers can't be read yet", count);
    return false;
  }
  CVector moonDirection = r.vector();
  int32_t moon[3];
  for (int32_t& c : moon) c = r.integer();
  int32_t groups[kMaxLayers];
  for (int32_t& g : groups) g = r.integer();
  if (!r.ok) {
    error = "Sky box: block cut short";
    return false;
  }
  if (gPortalSet) {
    gPortalSet->setMoonDir(moonDirection);
    gPortalSet->setMoonColor(moon[0], moon[1], moon[2]);
  }
  for (int i = 0; i < kMaxLayers; ++i) layerGroups[i] = groups[i];
  return true;
}

void CSkyBox::process(float dt) {
  auto follow = [dt](float& current, float target) {
    float step = (target - current) * 0.2f;
    const float limit = 0.2f * dt;
    if (step > limit) step = limit;
    if (step < -limit) step = -limit;
    current += step;
  };
  follow(currentAngles.pitch, targetAngles.pitch);
  follow(currentAngles.heading, targetAngles.heading);
  follow(currentAngles.bank, targetAngles.bank);
  if (lightningTimer > 0.0f) {
    lightningTimer -= dt;
    if (lightningTimer < 0.0f) lightningTimer = 0.0f;
  }
}
