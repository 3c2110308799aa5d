/*
 * Holds the level's one sky box and drives its layers. LoadBinary clears everything, then reads
 * the layer count, each layer's kind and record, the moon's direction and colour, and one group
 * number for each of the 50 slots. cache, reinit and process then walk the loaded layers in slot
 * order. draw saves the render state in CSkyDrawState, restarts the layers when the group changes,
 * draws that group's layers, puts the state back and lays any lightning flash over the frame.
 * process counts the lightning timer down, and the timer's value sets the envelope's phase.
 */
#include "world/skybox.h"

#include "core/mathutil.h"
#include "core/random.h"
#include "core/str_list.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "core/block_reader.h"

namespace {
CSkyBox theSkyBox;
// The group drawn last; starting at -1 makes the first draw of any other group restart the layers.
int gLastSkyGroup = -1;
}  // namespace
CSkyBox* gSkyBox = &theSkyBox;
bool gRenderSkyBox = true;

// Every layer object is destroyed, so SetLayerType must create the kinds again, and every slot's
// group goes back to 0.
void CSkyBox::reset() {
  for (auto& layer : layers) layer.reset();
  targetAngles = currentAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
  lightningTimer = lightningAttack = lightningSustain = lightningDecay = 0.0f;
  for (int32_t& g : layerGroups) g = 0;
}

// When the slot already holds a layer of that kind, it is kept with its record and cached
// resources and true is returned; otherwise it is replaced, and an unknown kind leaves the slot
// null and returns false.
bool CSkyBox::SetLayerType(int index, int kind) {
  if (index < 0 || index >= kMaxLayers) return false;
  std::unique_ptr<SkyBoxLayerInfo>& slot = layers[index];
  if (slot && slot->kind == kind) return true;
  slot.reset(SkyBoxLayerInfo::create(kind));
  return slot != nullptr;
}

bool CSkyBox::LoadBinary(CInStream& stream, String& error, CStrList& warnings) {
  reset();
  blockio::BlockReader r{stream};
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
  // After the layers come the moon direction, three moon colour integers and one group for each of
  // the 50 slots, however many layers were read.
  CVector moonDirection = r.vector();
  int32_t moon[3];
  for (int32_t& c : moon) c = r.integer();
  int32_t groups[kMaxLayers];
  for (int32_t& g : groups) g = r.integer();
  // Nothing is stored until these reads are checked, so a block that is cut short leaves the moon
  // and the groups as reset left them.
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

// Stops at the first layer that fails, so the layers after it stay uncached.
bool CSkyBox::cache(String& error, CStrList& warnings) {
  for (auto& layer : layers)
    if (layer && layer->loaded && !layer->Cache(error, warnings)) return false;
  return true;
}

bool CSkyBox::reinit(String& error, CStrList& warnings) {
  for (auto& layer : layers) {
    if (!layer || !layer->loaded) continue;
    if (!layer->ReInit(error, warnings)) return false;
    // Layers hidden with showLayer become visible again on every reinit.
    layer->visible = true;
  }
  return true;
}

void CSkyBox::process(float dt) {
  for (auto& layer : layers)
    if (layer && layer->loaded) layer->Process(dt);
  // The layers move first; the sky's angles then ease toward targetAngles instead of jumping, and
  // the lightning timer stops at 0.
  currentAngles = lagGracefully(currentAngles, targetAngles, 0.2f, dt, 0.2f);
  if (lightningTimer > 0.0f) {
    lightningTimer -= dt;
    if (lightningTimer < 0.0f) lightningTimer = 0.0f;
  }
}

void CSkyBox::setAngles(float pitch, float bank, float heading, bool slam) {
  // Bank comes before heading in the arguments, but CEulerAngles takes pitch, heading, bank.
  targetAngles = CEulerAngles(pitch, heading, bank);
  if (slam) currentAngles = targetAngles;
}

bool CSkyBox::isEmpty() const {
  for (const auto& layer : layers)
    if (layer && layer->kind != 0) return false;
  return true;
}

bool CSkyBox::showLayer(int layer, bool show, String& exception) {
  // A null slot inside the range also counts as invalid.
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
  // The timer starts at the flash's total length and counts down: attack 0.1, sustain 0.2 and
  // decay 0.3 give 0.6.
  lightningTimer = attack + sustain + decay;
}

float CSkyBox::lightningEnvelope() const {
  if (lightningTimer <= 0.0f) return 0.0f;
  // The phase comes from the time left: with 0.1/0.2/0.3, a timer of 0.55 is in the attack, (0.6 -
  // 0.55) / 0.1 = 0.5; 0.4 is in the sustain, 1; 0.15 is in the decay, 0.15 / 0.3 = 0.5.
  if (lightningTimer > lightningSustain + lightningDecay) {
    // A zero attack would divide by zero; the flash is then at full strength.
    if (lightningAttack <= 0.0f) return 1.0f;
    return (lightningAttack + lightningSustain + lightningDecay - lightningTimer) / lightningAttack;
  }
  if (lightningTimer < lightningDecay) return lightningTimer / lightningDecay;
  return 1.0f;
}

namespace {

// The blends and constant colour the caller had, given back however draw ends.
class CSkyDrawState {
public:
  CSkyDrawState()
      : srcBlend_(CMini3D::srcBlend), destBlend_(CMini3D::destBlendFlag), blendFlag_(CMini3D::blendFlag) {
    CMini3D::getARGB(&colour_[0], &colour_[1], &colour_[2], &colour_[3]);
  }
  ~CSkyDrawState() {
    CMini3D::setSrcBlend(ESourceBlend(srcBlend_));
    CMini3D::setDestBlend(destBlend_);
    CMini3D::blendFlag = blendFlag_;
    CMini3D::setARGB(colour_[0], colour_[1], colour_[2], colour_[3]);
  }
  CSkyDrawState(const CSkyDrawState&) = delete;
  CSkyDrawState& operator=(const CSkyDrawState&) = delete;

private:
  int32_t srcBlend_, destBlend_, blendFlag_;
  float colour_[4];
};

// Row-vector product: the sky's turn first, about the world's axes, then the
// camera's (turning it in view space would tilt the sky as the camera pitches).
CMatrix skyViewRotation(const CMatrix& view, const CEulerAngles& sky) {
  const CMatrix s = matrixFromAngles(sky);
  CMatrix out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.m[i][j] = s.m[i][0] * view.m[0][j] + s.m[i][1] * view.m[1][j] + s.m[i][2] * view.m[2][j];
  return out;
}

void fillScreen() { CMini3D::boxFill(::winX1, ::winY1, ::winX2, ::winY2); }

}  // namespace

void CSkyBox::draw(int group) {
  // It is built before the early return, so the caller's blends and colour are restored on every
  // exit.
  CSkyDrawState saved;
  if (!gRenderSkyBox) return;
  if (group != gLastSkyGroup) {
    gLastSkyGroup = group;
    String error;
    CStrList warnings;
    // A failed reinit skips the layers and the lightning and leaves lightningIntensity at its last
    // value; gLastSkyGroup is already updated, so the next draw does not retry.
    if (!reinit(error, warnings)) return;
  }

  // Unless an opaque first layer covers the whole sky, start from the fog colour.
  if (SkyBoxLayerInfo* first = layers[0].get()) {
    const SkyBoxLayerCommon* common = first->GetCommon();
    // A layer with no common part counts as opaque; when slot 0 is null, nothing is cleared.
    if (!first->loaded || !first->visible || (common && common->opacity < 1.0f)) CMini3D::clear(0x23);
  }

  // The clip planes, origin and view are saved here and set back once the layers are drawn.
  const float nearClip = CMini3D::nearClip, farClip = CMini3D::farClip;
  const CVector origin = CMini3D::getOrigin();
  CMatrix view;
  CMini3D::getViewOrientation(view);
  CMini3D::setNearFarClippingPlane(0.25f, 2550.0f);
  CMini3D::setViewOrientation(skyViewRotation(view, currentAngles));
  bool drewModel = false;
  for (int i = 0; i < kMaxLayers; ++i) {
    if (layerGroups[i] != group) continue;
    // Material states are reset for every slot of the group, even an empty or hidden one.
    CMini3D::setDefaultMaterialStates();
    SkyBoxLayerInfo* layer = layers[i].get();
    if (!layer || !layer->loaded || !layer->visible) continue;
    layer->Draw();
    if (layer->kind == 5) drewModel = true;
  }
  // Runs once, after all layers, if any model layer drew.
  if (drewModel) CMini3D::clear(2);
  CMini3D::setNearFarClippingPlane(nearClip, farClip);
  CMini3D::setViewOrientation(view);
  CMini3D::setOrigin(origin);
  CMini3D::setTextureTransform(nullptr, -1);

  if (lightningTimer > 0.0f) {
    const float e = lightningEnvelope();
    // i is the envelope scaled by the random number over 2^31. With i = 0.8, 2i = 1.6 gives one
    // full white fill, and the last fill has alpha int(255 × 0.8) = 204; with i = 0.4 there is
    // only the last fill, at alpha 102.
    const float r = float(nextRandomNumber()) / 2147483648.0f;
    const float i = e * r;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    for (float k = 2.0f * i; k > 1.0f; k -= 1.0f) fillScreen();
    CMini3D::setARGB(uint32_t(int(255.0f * i)) << 24 | 0xFFFFFFu);
    fillScreen();
    CMini3D::setDestBlend(0);
    // Only a draw that gets this far writes the intensity.
    lightningIntensity = i;
  } else {
    lightningIntensity = 0.0f;
  }
}
