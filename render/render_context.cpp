#include "render/render_context.h"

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
