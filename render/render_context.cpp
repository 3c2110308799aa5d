/*
 * Sets up render passes: lighting options and their defaults, which lights cast shadows, the
 * multi-texture blend table, fixed basic lighting, and a priority-sorted list of simple lights
 * written into the renderer's light slots. renderMesh maps the context's mode to a pass kind. It
 * then walks the meshes with their materials, gathering packets in an SBatch of up to 256 and
 * drawing the batch whenever the material or alpha class changes; meshes with their own transforms
 * are drawn one at a time. Passes that select materials bracket the walk with
 * saveMaterialRenderState and restoreMaterialRenderState, which share this file's saved alpha
 * compare function.
 */
#include "render/render_context.h"

#include <algorithm>
#include <new>

#include "core/fatal.h"
#include "core/quaternion.h"
#include "core/scratch_memory.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/texture.h"

void SRenderOptions::setDefaults() {
  *this = SRenderOptions();
  // Rebuilds from the default member values, then applies normal lighting, which also sets the
  // shadow kind and the light-test switches.
  setLightingMode(eLightingNormal);
}

void SRenderOptions::setLightingMode(ELightingMode mode) {
  unlit = false;
  // Every mode starts from these values, and each case below only turns switches off; shadowKind
  // is 2 in every mode.
  spareSwitch0 = staticLightTest = useLightingProbes = visibleRoomLightsOnly = true;
  shadowKind = 2;
  // Unknown modes fall to the default and are stored as eLightingNormal.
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

// Returns 3 only for a set or actor light that casts some shadow, has type 0, 1, 2 or 5, is used
// under normal lighting and has staticLightSwitch1 clear; every other case returns 0.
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
  // Blend modes depend on options.unlit, so they are recomputed after every change of options,
  // here and in setRenderOptions.
  determineMultiTextureBlendModes();
}

void SRenderContext::setRenderOptions(const SRenderOptions& o) {
  options = o;
  determineMultiTextureBlendModes();
}

void SRenderContext::determineMultiTextureBlendModes() {
  static constexpr int32_t kShadowMapped[6] = {59, 59, 60, 60, 41, 41};
  // Unlit options give 41 for all six entries; lit options give 59, 59, 60, 60, 41, 41.
  for (int i = 0; i < 6; ++i) blendModes[i] = options.unlit ? 41 : kShadowMapped[i];
  baseBlendMode = 55;
}

void SRenderContext::applyBasicLightingState() const {
  // Lighting is switched on for every mode. Only the two basic modes go on to replace the lights,
  // and the unlit one switches lighting back off while still loading them.
  CMini3D::setLightEnable(1);
  const ELightingMode m = options.lightingMode;
  if (m != eLightingBasic && m != eLightingBasicUnlit) return;
  if (m == eLightingBasicUnlit) CMini3D::setLightEnable(0);
  CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
  CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
  // Slots 2 to 7 are blacked out, so only the two fixed lights contribute.
  for (int i = 2; i < 8; ++i) {
    CMini3D::setLightColor(0, 0, 0, i);
    CMini3D::setLightVector(CVector(0, 0, 0), i);
  }
  CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
  CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
  CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

// Keeps priorities in descending order: a new light goes after every entry of equal or higher
// priority, or at 0 when front is set; a negative lightCount counts as empty. Example: with
// priorities 200, 100, 50, a new 100 lands at index 2. A position at or past kMaxLights returns -1
// and changes nothing.
int SGen2SimpleLightContext::insert(const CBasicLightInfo* light, int priority, bool front) {
  int at = 0;
  if (!front) {
    const int n = std::max<int>(lightCount, 0);
    while (at < n && priorities[at] >= priority) ++at;
  }
  if (at >= kMaxLights) return -1;
  if (lightCount < 0) lightCount = 0;
  // The count grows only while there is room; in a full list the shift below pushes out the last
  // entry.
  if (lightCount < kMaxLights) ++lightCount;
  for (int i = lightCount - 1; i > at; --i) {
    priorities[i] = priorities[i - 1];
    lights[i] = lights[i - 1];
  }
  // The priority is stored in a byte, so only its low 8 bits are kept.
  priorities[at] = uint8_t(priority);
  lights[at] = light;
  return at;
}

void SGen2SimpleLightContext::setRenderState(const CVector& position, bool rimLight, int lightMask) const {
  // A count of -2 leaves the renderer's lights as they are, and -1 switches lighting off.
  if (lightCount == -2) return;
  if (lightCount == -1) {
    CMini3D::setLightEnable(0);
    return;
  }
  int used = lightCount;
  // The rim light needs one slot, so in a full list the last light gives up its slot.
  if (rimLight && used + 1 > kMaxLights) used = kMaxLights - 1;
  int slot = 0;
  for (; slot < used; ++slot) {
    const CBasicLightInfo& l = *lights[slot];
    // Lights outside the mask's low eight bits are blacked out rather than skipped, which keeps
    // slot numbers matched to list positions.
    if (!(l.effectGroupMask & uint32_t(lightMask & 0xFF))) {
      CMini3D::setLightVector(CVector(0, 0, 0), slot);
      CMini3D::setLightColor(0, 0, 0, slot);
      continue;
    }
    CVector direction;
    if (l.lightType == eLightParallel) {
      // A parallel light uses the third column of its rotation as its direction; other lights
      // point from the light to the position, or straight down when the two coincide.
      direction = CVector(l.rotation.m[0][2], l.rotation.m[1][2], l.rotation.m[2][2]);
    } else {
      const CVector d = position - l.position;
      const float length = d.length();
      direction = length > 0 ? d * (1.0f / length) : CVector(0, -1, 0);
    }
    // Each channel is scaled by priority/255 times intensity and held at 1: priority 255,
    // intensity 2 and a channel of 128 give min(1, 128/255*2) = 1.
    const float scale = float(priorities[slot]) / 255.0f * l.intensity;
    auto channel = [&](int shift) { return std::min(1.0f, float(l.color >> shift & 255) / 255.0f * scale); };
    CMini3D::setLightVector(direction, slot);
    CMini3D::setLightColor(channel(16), channel(8), channel(0), slot);
  }
  if (rimLight) {
    CMatrix view;
    CMini3D::getViewOrientation(view);
    // The rim direction is a fixed angle pair taken into world space through the current view
    // orientation, so it stays fixed relative to the camera.
    CVector rim = view.xformB2I(orient2Delta(CEulerAngles(0.4712389f, 1.9634954f, 0)));
    const float length = rim.length();
    rim = length > 0 ? rim * (1.0f / length) : CVector(0, 0, 0);
    CMini3D::setLightVector(rim, slot);
    CMini3D::setLightColor(1.0f, 1.0f, 200.0f / 255.0f, slot);
    ++slot;
  }
  // Remaining slots are cleared so that lights from an earlier call do not linger.
  for (; slot < kMaxLights; ++slot) {
    CMini3D::setLightVector(CVector(0, 0, 0), slot);
    CMini3D::setLightColor(0, 0, 0, slot);
  }
  CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
  CMini3D::setLightEnable(1);
}

// ---- mesh rendering ----------------------------------------------------------------------------
int32_t video_render_target = -1;

int effectiveAlphaMode(const CMaterial* material) {
  if (!material) return 0;
  // Blend modes 1 to 3 replace the material's alpha mode with 8, which the depth and split passes
  // skip; a null material counts as alpha mode 0.
  return material->blendMode >= 1 && material->blendMode <= 3 ? 8 : material->alphaMode;
}

namespace {

// The batch being built must be drawn with clipping on.
bool needsClipping = false;
int32_t savedAlphaCompareFunc = 0;

// Gathers up to 256 packets and draws them in one call; needsClipping is shared by the whole file
// and reset after every draw.
struct SBatch {
  static constexpr int kMaxPackets = 256;
  CRenderPacket* packets[kMaxPackets];
  int count = 0;

  void draw() {
    if (count == 0) return;
    if (needsClipping)
      CMini3D::enableClipping();
    else
      CMini3D::disableClipping();
    CRenderPacket::renderPacketList(packets, count);
    count = 0;
    CMini3D::disableClipping();
    needsClipping = false;
  }
  void add(CRenderPacket* p) {
    // A full batch is drawn before the 257th packet goes in.
    if (count == kMaxPackets) draw();
    packets[count++] = p;
  }
  // Drops a mesh wholly outside the view; a mesh across its edges makes the
  // rest of the batch draw with clipping on, untested.
  void cullAndAdd(CMesh* mesh) {
    if (!needsClipping) {
      // Once clipping is on for the batch, later meshes are added without a visibility test.
      if (!CMini3D::setClipping(mesh->box.min, mesh->box.max)) return;
      needsClipping = CMini3D::getClipEnable() != 0;
    }
    add(mesh);
  }
};

}  // namespace

void saveMaterialRenderState() {
  // Takes a snapshot of every state a material may change before allowing those changes, so
  // restoreMaterialRenderState can put them back.
  CMini3D::allowMaterialRenderStateChanges = 1;
  CMini3D::saveLightEnable = CMini3D::useLighting;
  CMini3D::savePolyType = CMini3D::polyFlag;
  CMini3D::saveCullMode = CMini3D::cullMode;
  CMini3D::saveSrcBlend = CMini3D::srcBlend;
  CMini3D::saveDestBlend = CMini3D::destBlendFlag;
  savedAlphaCompareFunc = CMini3D::alphaCmpFunc;
  CMini3D::saveFogMin = CMini3D::fogMin;
  CMini3D::saveFogMax = CMini3D::fogMax;
  CMini3D::saveFogMaxValue = CMini3D::fogMaxValue;
  CMini3D::saveFogColor = CMini3D::getFogColor();
}

void restoreMaterialRenderState() {
  CMini3D::setLightEnable(CMini3D::saveLightEnable);
  CMini3D::polyFlag = CMini3D::savePolyType;
  CMini3D::setCullMode(CMini3D::saveCullMode);
  CMini3D::setSrcBlend(ESourceBlend(CMini3D::saveSrcBlend));
  CMini3D::setDestBlend(CMini3D::saveDestBlend);
  CMini3D::setAlphaCompareFunc(EAlphaCmpFunc(savedAlphaCompareFunc));
  const uint32_t fog = CMini3D::saveFogColor;
  // The fog colour is split into its red, green and blue bytes; its top byte is not passed back.
  CMini3D::setFog(int(fog >> 16 & 0xFF), int(fog >> 8 & 0xFF), int(fog & 0xFF), CMini3D::saveFogMin,
                  CMini3D::saveFogMax, CMini3D::saveFogMaxValue);
  CMini3D::allowMaterialRenderStateChanges = 0;
  gLastMaterial = nullptr;
}

namespace {

void selectMaterial(CMaterial* material, bool first) {
  if (material) material->select();
  // When a video render target is set, it replaces the first material's stage-0 texture.
  if (first && video_render_target >= 0) {
    CMini3D::selectRenderTexture(video_render_target, eTextureStage0);
    CMini3D::setTextureClamp(7, 0);
  }
}

// One mesh under its own transform; `test` culls it by its box first.
void drawAlone(CMesh* mesh, const CXForm& transform, bool test) {
  CMini3D::instance(transform);
  CRenderPacket* p = mesh;
  // Without the test the mesh is always drawn, and clipping is switched off afterwards either way.
  if (!test || CMini3D::setClipping(mesh->box.min, mesh->box.max)) CRenderPacket::renderPacketList(&p, 1);
  CMini3D::disableClipping();
  CMini3D::instanceRestore();
}

enum class EMeshPass { kNone, kSelect, kSelectUnculled, kDepth, kFlat, kAll, kOpaqueOnly, kSplitUnculled };

EMeshPass meshPassFor(int mode) {
  switch (mode) {
    case 0: case 3: return EMeshPass::kSelect;
    case 1: case 8: case 12: return EMeshPass::kDepth;
    case 4: case 9: case 19: return EMeshPass::kSelectUnculled;
    case 11: return EMeshPass::kFlat;
    case 14: return EMeshPass::kAll;
    case 16: return EMeshPass::kOpaqueOnly;
    case 17: case 18: return EMeshPass::kSplitUnculled;
    default: return EMeshPass::kNone;  // 2, 5, 6, 7, 10, 13, 15, above 19
  }
}

}  // namespace

void SRenderContext::renderMesh(CMesh* const* meshes, CMaterial* const* materials, int count,
                                const CXForm* transforms) const {
  // Clipping is reset before the mode check, so even a pass that draws nothing leaves it off.
  CMini3D::disableClipping();
  needsClipping = false;
  const EMeshPass pass = meshPassFor(mode);
  if (pass == EMeshPass::kNone || count <= 0) return;
  SBatch batch;
  const bool selects = pass == EMeshPass::kSelect || pass == EMeshPass::kSelectUnculled;
  if (selects) saveMaterialRenderState();
  // Mode 1 draws every mesh with a white diffuse material instead of its own.
  if (mode == 1) CMini3D::selectWhiteDiffuseMaterial();
  CMaterial* current = nullptr;
  int currentAlpha = -1;
  for (int i = 0; i < count; ++i) {
    CMesh* mesh = meshes[i];
    CMaterial* material = materials ? materials[i] : nullptr;
    const int alpha = effectiveAlphaMode(material);
    if (selects) {
      // A change of material draws the batch before selecting, so each batch shares one material;
      // the first mesh always selects, even with a null material.
      if (i == 0 || material != current) {
        batch.draw();
        current = material;
        selectMaterial(material, i == 0);
      }
    } else if (pass == EMeshPass::kDepth || pass == EMeshPass::kSplitUnculled) {
      // Depth and split passes skip alpha mode 8 and draw the batch on each change of alpha mode,
      // except in mode 1, which keeps a single batch.
      if (alpha == 8) continue;
      if (mode != 1 && alpha != currentAlpha) batch.draw();
      currentAlpha = alpha;
    } else if (pass == EMeshPass::kOpaqueOnly && alpha != 0) {
      continue;
    }
    if (transforms) {
      // Meshes with transforms bypass the batch; the select-unculled and all passes draw them
      // without a box test.
      const bool test = pass != EMeshPass::kSelectUnculled && pass != EMeshPass::kAll;
      drawAlone(mesh, transforms[i], test);
      continue;
    }
    switch (pass) {
      // Only these passes test boxes; every other pass adds each mesh.
      case EMeshPass::kSelect: case EMeshPass::kDepth: case EMeshPass::kFlat: batch.cullAndAdd(mesh); break;
      default: batch.add(mesh); break;
    }
  }
  batch.draw();
  if (selects) restoreMaterialRenderState();
}

