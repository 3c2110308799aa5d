#include "world/skybox.h"

#include "core/mathutil.h"
#include "core/random.h"
#include "core/str_list.h"
#include "world/portal.h"
#include "world/portal_reader.h"

namespace {
CSkyBox theSkyBox;
int gLastSkyGroup = -1;
}  // namespace
CSkyBox* gSkyBox = &theSkyBox;
bool gRenderSkyBox = true;

void CSkyBox::reset() {
  for (auto& layer : layers) layer.reset();
  targetAngles = currentAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
  lightningTimer = lightningAttack = lightningSustain = lightningDecay = 0.0f;
  for (int32_t& g : layerGroups) g = 0;
}

bool CSkyBox::SetLayerType(int index, int kind) {
  if (index < 0 || index >= kMaxLayers) return false;
  std::unique_ptr<SkyBoxLayerInfo>& slot = layers[index];
  if (slot && slot->kind == kind) return true;
  slot.reset(SkyBoxLayerInfo::create(kind));
  return slot != nullptr;
}

bool CSkyBox::LoadBinary(CInStream& stream, String& error, CStrList& warnings) {
  reset();
  portalio::BlockReader r{stream};
  int32_t count = r.integer();
  if (!r.ok) {
    error = "Sky box: block cut short";
    return false;
  }
  // The table has 50 slots; a larger count would read layers into nowhere.
  if (count < 0 || count > kMaxLayers) {
    error.printf("Sky box: %d layers, at most %d", count, kMaxLayers);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    int32_t kind = r.integer();
    if (!r.ok) {
      error = "Sky box: block cut short";
      return false;
    }
    if (!SetLayerType(i, kind)) {
      error.printf("Sky box: layer %d has unknown kind %d", i, kind);
      return false;
    }
    if (!layers[i]->LoadBinary(r, error)) return false;
    layers[i]->loaded = layers[i]->visible = true;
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

bool CSkyBox::cache(String& error, CStrList& warnings) {
  for (auto& layer : layers)
    if (layer && layer->loaded && !layer->Cache(error, warnings)) return false;
  return true;
}

bool CSkyBox::reinit(String& error, CStrList& warnings) {
  for (auto& layer : layers) {
    if (!layer || !layer->loaded) continue;
    if (!layer->ReInit(error, warnings)) return false;
    layer->visible = true;
  }
  return true;
}

void CSkyBox::process(float dt) {
  for (auto& layer : layers)
    if (layer && layer->loaded) layer->Process(dt);
  currentAngles = lagGracefully(currentAngles, targetAngles, 0.2f, dt, 0.2f);
  if (lightningTimer > 0.0f) {
    lightningTimer -= dt;
    if (lightningTimer < 0.0f) lightningTimer = 0.0f;
  }
}

void CSkyBox::setAngles(float pitch, float bank, float heading, bool slam) {
  targetAngles = CEulerAngles(pitch, heading, bank);
  if (slam) currentAngles = targetAngles;
}

bool CSkyBox::isEmpty() const {
  for (const auto& layer : layers)
    if (layer && layer->kind != 0) return false;
  return true;
}

bool CSkyBox::showLayer(int layer, bool show, String& exception) {
  if (layer < 0 || layer >= kMaxLayers || !layers[layer]) {
    exception = "CSkyBox::showLayer called with invalid layer index.";
    return false;
  }
  layers[layer]->visible = show;
  return true;
}

void CSkyBox::setLightning(float attack, float sustain, float decay) {
  lightningAttack = attack;
  lightningSustain = sustain;
  lightningDecay = decay;
  lightningTimer = attack + sustain + decay;
}

float CSkyBox::lightningEnvelope() const {
  if (lightningTimer <= 0.0f) return 0.0f;
  if (lightningTimer > lightningSustain + lightningDecay) {
    // A zero attack would divide by zero; the flash is then at full strength.
    if (lightningAttack <= 0.0f) return 1.0f;
    return (lightningAttack + lightningSustain + lightningDecay - lightningTimer) / lightningAttack;
  }
  if (lightningTimer < lightningDecay) return lightningTimer / lightningDecay;
  return 1.0f;
}

void CSkyBox::draw(int group) {
  if (!gRenderSkyBox) return;
  if (group != gLastSkyGroup) {
    gLastSkyGroup = group;
    String error;
    CStrList warnings;
    for (auto& layer : layers) {
      if (!layer || !layer->loaded) continue;
      if (!layer->ReInit(error, warnings)) return;
      layer->visible = true;
    }
  }
  for (int i = 0; i < kMaxLayers; ++i)
    if (layerGroups[i] == group && layers[i] && layers[i]->loaded && layers[i]->visible) layers[i]->Draw();
  if (lightningTimer > 0.0f) {
    float e = lightningEnvelope();
    float r = float(nextRandomNumber()) / 2147483648.0f;
    lightningIntensity = e * r;
  } else {
    lightningIntensity = 0.0f;
  }
}
