/*
 * Moves the level's fog and ambient light toward targets set by setFog and setAmbientLight, either
 * at once or over a ramp that processFogAndAmbient uses up frame by frame; applyFog hands the
 * current fog to Mini3D. Also holds the moon's ambient, colour and direction, and the moon
 * shadow-map areas that getMoon overwrites. Also scatters volumetric fog particles through
 * setBounds and drifts them with wrap-around.
 */
#include <cmath>

#include "core/random.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "world/water.h"

float moonShadowMapArea = 4000.0f;
float moonDetailShadowMapArea = 400.0f;

// A negative component leaves that target unchanged. A ramp time of zero or less moves the current
// values to the targets at once.
void CPortalSet::setAmbientLight(float r, float g, float b, float rampTime) {
  const float in[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    if (in[i] >= 0.0f) ambientTarget[i] = in[i];
  if (rampTime <= 0.0f) {
    for (int i = 0; i < 3; ++i) ambientCurrent[i] = ambientTarget[i];
    ambientRampTime = 0.0f;
  } else {
    ambientRampTime = rampTime;
  }
}

void CPortalSet::setFog(int r, int g, int b, float begin, float end, float maximum, float rampTime) {
  const int in[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    if (in[i] >= 0) fogColorTarget[i] = in[i];
  if (begin >= 0.0f) fogBeginTarget = begin;
  if (end >= 0.0f) fogEndTarget = end;
  // maximum is held to at most 1 before the negative test, so only values from 0 to 1 become the
  // target.
  if (maximum > 1.0f) maximum = 1.0f;
  if (maximum >= 0.0f) fogMaximumTarget = maximum;
  if (rampTime <= 0.0f) {
    for (int i = 0; i < 3; ++i) fogColor[i] = fogColorTarget[i];
    fogBegin = fogBeginTarget;
    fogEnd = fogEndTarget;
    fogMaximum = fogMaximumTarget;
    fogRampTime = 0.0f;
  } else {
    fogRampTime = rampTime;
  }
}

void CPortalSet::getFog(int* r, int* g, int* b, float* begin, float* end, float* maximum) const {
  *r = fogColor[0];
  *g = fogColor[1];
  *b = fogColor[2];
  *begin = fogBegin;
  *end = fogEnd;
  *maximum = fogMaximum;
}

void CPortalSet::applyFog() const {
  if (fogEnabled && fogMasterSwitch) {
    CMini3D::setFog(fogColor[0], fogColor[1], fogColor[2], fogBegin, fogEnd, fogMaximum);
    CMini3D::fogFlag = 1;
  } else {
    // Without fog, the range is pushed out to 1e20..1e30 with maximum 0, so nothing is fogged
    // while the colour is kept.
    CMini3D::setFog(fogColor[0], fogColor[1], fogColor[2], 1e20f, 1e30f, 0.0f);
    CMini3D::fogFlag = 0;
  }
}

void CPortalSet::processFogAndAmbient(float dt) {
  // Each call moves the share dt/rampTime of the remaining gap, which is linear in time. From 0
  // toward 100 over 2 s with dt 0.5, the value goes to 25, then a third of 75 gives 50. A dt that
  // reaches the ramp snaps to the target. Colour steps are truncated to whole units.
  if (dt < fogRampTime) {
    float k = dt / fogRampTime;
    for (int i = 0; i < 3; ++i) fogColor[i] += int(k * float(fogColorTarget[i] - fogColor[i]));
    fogBegin += k * (fogBeginTarget - fogBegin);
    fogEnd += k * (fogEndTarget - fogEnd);
    fogMaximum += k * (fogMaximumTarget - fogMaximum);
    fogRampTime -= dt;
  } else {
    for (int i = 0; i < 3; ++i) fogColor[i] = fogColorTarget[i];
    fogBegin = fogBeginTarget;
    fogEnd = fogEndTarget;
    fogMaximum = fogMaximumTarget;
    fogRampTime = 0.0f;
  }
  if (dt < ambientRampTime) {
    float k = dt / ambientRampTime;
    for (int i = 0; i < 3; ++i) ambientCurrent[i] += k * (ambientTarget[i] - ambientCurrent[i]);
    ambientRampTime -= dt;
  } else {
    for (int i = 0; i < 3; ++i) ambientCurrent[i] = ambientTarget[i];
    ambientRampTime = 0.0f;
  }
  // The clamps run after the ramp. They keep ambient in 0..1, fog colour in 0..255, fogBegin at 0
  // or more, and fogEnd no nearer than fogBegin.
  for (float& a : ambientCurrent) a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
  if (fogBegin < 0.0f) fogBegin = 0.0f;
  if (fogEnd < fogBegin) fogEnd = fogBegin;
  for (int32_t& c : fogColor) c = c < 0 ? 0 : (c > 255 ? 255 : c);
}

void CPortalSet::setMoonAmbient(float r, float g, float b) {
  moonAmbient[0] = r;
  moonAmbient[1] = g;
  moonAmbient[2] = b;
}

void CPortalSet::setMoonColor(int r, int g, int b) {
  moonColor[0] = r;
  moonColor[1] = g;
  moonColor[2] = b;
}

void CPortalSet::setMoonDir(const CVector& direction) {
  moonDirection = direction;
  moonDirection.normalize();
}

void CPortalSet::getAmbientForRoom(int room, float* r, float* g, float* b) const {
  const float* source = room >= 0 && room < roomCount && rooms[room] && rooms[room]->outdoor ? moonAmbient : ambientCurrent;
  *r = source[0];
  *g = source[1];
  *b = source[2];
}

void CPortalSet::getMoonColor(uint32_t* colorWord, float* intensity) const {
  CVector c{float(moonColor[0]), float(moonColor[1]), float(moonColor[2])};
  float length = c.length();
  *intensity = length / 255.0f;
  if (length <= 0.0f) {
    *colorWord = 0;
    return;
  }
  CVector n = c * (255.0f / length);
  *colorWord = uint32_t(n.x) << 16 | uint32_t(n.y) << 8 | uint32_t(n.z);
}

void CPortalSet::initVolFog() {
  killVolFog();
  if (!volFogEnabled) return;
  if (volFogParticleCount > kMaxVolFogParticles) volFogParticleCount = kMaxVolFogParticles;
  if (volFogParticleCount <= 0) return;
  fogPos.resize(size_t(volFogParticleCount));
  const CVector extent = setBounds.max - setBounds.min;
  // Positions are uniform in setBounds. A count above kMaxVolFogParticles is cut, and a count of
  // zero or less leaves no particles.
  for (CVector& p : fogPos) {
    float fx = randomUnit(), fy = randomUnit(), fz = randomUnit();
    randomUnit();   // the fourth draw only advances the shared generator
    p = CVector(setBounds.min.x + fx * extent.x, setBounds.min.y + fy * extent.y, setBounds.min.z + fz * extent.z);
  }
}

void CPortalSet::processVolFog(float dt) {
  if (!volFogEnabled) return;
  const CVector extent = setBounds.max - setBounds.min;
  for (CVector& p : fogPos) {
    p += volFogVelocity * dt;
    for (int axis = 0; axis < 3; ++axis) {
      // At most one extent is subtracted or added per axis per call. That brings back a particle
      // that drifted less than one extent outside.
      if (p[axis] > setBounds.max[axis]) p[axis] -= extent[axis];
      if (p[axis] < setBounds.min[axis]) p[axis] += extent[axis];
    }
  }
}

void CPortalSet::killVolFog() {
  fogPos.clear();
  fogPos.shrink_to_fit();
}

void CPortalSet::saveBackBufferForWaterRender() {
  if (!getWaterEnable()) return;
  // The copy is taken with the scene ended, and a new scene is begun for the rest of the frame.
  CMini3D::endScene();
  CMini3D::setDefaultMaterialStates();
  CMini3D::copyBackBufferToRenderTexture(kWaterBackBufferTexture, 0.0f, 0.0f, 0.0f, 0.0f, 0);
  CMini3D::beginScene();
}
