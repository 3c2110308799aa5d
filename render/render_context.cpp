#include "render/render_context.h"

#include <algorithm>

#include "core/quaternion.h"
#include "render/light_info.h"
#include "render/mini3d.h"

void SRenderOptions::setDefaults() {
  *this = SRenderOptions();
  setLightingMode(eLightingNormal);
}

void SRenderOptions::setLightingMode(ELightingMode mode) {
  unlit = false;
  spareSwitch0 = staticLightTest = useLightingProbes = visibleRoomLightsOnly = true;
  shadowKind = 2;
  switch (mode) {
    case eLightingBasic:
    case eLightingBasicUnlit:
      lightingMode = mode;
      unlit = true;
      spareSwitch0 = staticLightTest = useLightingProbes = false;
      break;
    case eLightingProbes:
      lightingMode = mode;
      spareSwitch0 = false;
      break;
    default:
      lightingMode = eLightingNormal;
      useLightingProbes = false;
      break;
  }
}

int SRenderOptions::getLightShadowMethod(const CBasicLightInfo& light) const {
  if (!light.lightSetFlag && !light.lightActorFlag) return 0;
  if (!light.castSetShadows && !light.castActorShadows) return 0;
  const int t = light.lightType;
  if (t != 0 && t != 1 && t != 2 && t != 5) return 0;
  if (lightingMode != eLightingNormal) return 0;
  return light.staticLightSwitch1 ? 0 : 3;
}

void SRenderContext::reset() {
  mode = 0;
  for (int32_t& w : words0) w = 0;
  for (int32_t& w : words1) w = 0;
  options.setDefaults();
  determineMultiTextureBlendModes();
}

void SRenderContext::setRenderOptions(const SRenderOptions& o) {
  options = o;
  determineMultiTextureBlendModes();
}

void SRenderContext::determineMultiTextureBlendModes() {
  static constexpr int32_t kShadowMapped[6] = {59, 59, 60, 60, 41, 41};
  for (int i = 0; i < 6; ++i) blendModes[i] = options.unlit ? 41 : kShadowMapped[i];
  baseBlendMode = 55;
}

void SRenderContext::applyBasicLightingState() const {
  CMini3D::setLightEnable(1);
  const ELightingMode m = options.lightingMode;
  if (m != eLightingBasic && m != eLightingBasicUnlit) return;
  if (m == eLightingBasicUnlit) CMini3D::setLightEnable(0);
  CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
  CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
  for (int i = 2; i < 8; ++i) {
    CMini3D::setLightColor(0, 0, 0, i);
    CMini3D::setLightVector(CVector(0, 0, 0), i);
  }
  CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
  CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
  CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

int SGen2SimpleLightContext::insert(const CBasicLightInfo* light, int priority, bool front) {
  int at = 0;
  if (!front) {
    const int n = std::max<int>(lightCount, 0);
    while (at < n && priorities[at] >= priority) ++at;
  }
  if (at >= kMaxLights) return -1;
  if (lightCount < 0) lightCount = 0;
  if (lightCount < kMaxLights) ++lightCount;
  for (int i = lightCount - 1; i > at; --i) {
    priorities[i] = priorities[i - 1];
    lights[i] = lights[i - 1];
  }
  priorities[at] = uint8_t(priority);
  lights[at] = light;
  return at;
}

void SGen2SimpleLightContext::setRenderState(const CVector& position, bool rimLight, int lightMask) const {
  if (lightCount == -2) return;
  if (lightCount == -1) {
    CMini3D::setLightEnable(0);
    return;
  }
  int used = lightCount;
  if (rimLight && used + 1 > kMaxLights) used = kMaxLights - 1;
  int slot = 0;
  for (; slot < used; ++slot) {
    const CBasicLightInfo& l = *lights[slot];
    if (!(l.effectGroupMask & uint32_t(lightMask & 0xFF))) {
      CMini3D::setLightVector(CVector(0, 0, 0), slot);
      CMini3D::setLightColor(0, 0, 0, slot);
      continue;
    }
    CVector direction;
    if (l.lightType == eLightParallel) {
      direction = CVector(l.rotation.m[0][2], l.rotation.m[1][2], l.rotation.m[2][2]);
    } else {
      const CVector d = position - l.position;
      const float length = d.length();
      direction = length > 0 ? d * (1.0f / length) : CVector(0, -1, 0);
    }
    const float scale = float(priorities[slot]) / 255.0f * l.intensity;
    auto channel = [&](int shift) { return std::min(1.0f, float(l.color >> shift & 255) / 255.0f * scale); };
    CMini3D::setLightVector(direction, slot);
    CMini3D::setLightColor(channel(16), channel(8), channel(0), slot);
  }
  if (rimLight) {
    CMatrix view;
    CMini3D::getViewOrientation(view);
    CVector rim = view.xformB2I(orient2Delta(CEulerAngles(0.4712389f, 1.9634954f, 0)));
    const float length = rim.length();
    rim = length > 0 ? rim * (1.0f / length) : CVector(0, 0, 0);
    CMini3D::setLightVector(rim, slot);
    CMini3D::setLightColor(1.0f, 1.0f, 200.0f / 255.0f, slot);
    ++slot;
  }
  for (; slot < kMaxLights; ++slot) {
    CMini3D::setLightVector(CVector(0, 0, 0), slot);
    CMini3D::setLightColor(0, 0, 0, slot);
  }
  CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
  CMini3D::setLightEnable(1);
}
