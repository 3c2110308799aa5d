// The level geometry drawn by the display list's passes: each visible room's
// loaded render parts, as pre-built packets in batches of up to 2,048, with
// one clipping decision per batch. The opaque lit pass sorts the parts into
// per-material lists once, so that each material is selected once; parts
// with a transform, brush instances and parts lit one by one are drawn alone.

#include "world/portal_render.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "world/portal_light.h"
#include "render/visibility.h"

// The first two switches drop light-mapped (group 1) and vertex-lit (group 2) parts from the
// opaque lit pass and from translucent nodes. The third drops the dynamic-light redraw after
// opaque lit drawing. The fourth drops the cut-out pieces from the shadow map pass.
bool gRenderLightMappedSetGeometry = true, gRenderVertexLitSetGeometry = true;
bool gRenderDynamicLightsOnSetGeometry = true, gRenderSetTransparentShadowPieces = true;

namespace portal_render {
// State shared by every pass. The parts waiting to be drawn, their count, and whether the current
// batch must be drawn with clipping on. Each pass calls resetBatch before filling it and drawBatch
// after.
CRenderPart* renderPacketList[kMaxPortalRenderPackets] = {};
int renderPacketCount = 0;
bool needsClipping = false;
// Heads of lists linked through CRenderPart::next, indexed by group * kPlacements + placement.
// Lists 0-2 hold group 0, 3-5 group 1 and 6-8 group 2. They are built by the opaque lit pass, and
// the accumulation passes read them as that pass left them.
CRenderPart* materialRenderList[kMaxWorldMaterials][kMaterialRenderLists] = {};
// Light contexts are handed out in order, with set.lightContextsHandedOut counting them; a part
// keeps its context through its lightContext pointer.
SGen2SimpleLightContext portalGen2LightContextCache[kMaxPortalGen2LightContexts];
CLightingProbe* setProbe = nullptr;
}  // namespace portal_render

using namespace portal_render;

// Only the heads are cleared; each list is rebuilt from its head, so the old next pointers do not
// matter.
void forgetPortalRenderLists() { std::memset(materialRenderList, 0, sizeof materialRenderList); }

int renderPartBlendClass(const CMaterial* material) { return effectiveAlphaMode(material); }

// Returns a group: 0, 1 or 2 picks a list set in the lit pass, and -1 keeps the part out of the
// lit and raw passes. Unlit options put every part in group 0. Without shadowKind 2, only type 3
// gets a group: for example, type 4 gives 2 under shadowKind 2 and -1 otherwise.
int renderPartLightingGroup(const CRenderPart& part, const SRenderOptions& options) {
  if (options.unlit) return 0;
  const bool gen2 = options.shadowKind == 2;
  if (gen2 && part.brushInstance >= 0) return 0;
  switch (part.type) {
    case 1: case 6: return gen2 ? 1 : -1;
    case 2: case 4: case 8: return gen2 ? 2 : -1;
    case 7: return gen2 ? 0 : -1;
    case 3: return 2;
    default: return -1;
  }
}

// A transform wins over the brush-instance flag when a part has both.
int renderPartPlacement(const CRenderPart& part) {
  if (part.transform) return 1;
  return (part.flags & CRenderPart::kFlagBrushInstance) ? 2 : 0;
}

// A strict less-than on material index, so stable_sort keeps parts with the same material in the
// order they were gathered.
bool renderPartSortByMaterial(const CRenderPart* a, const CRenderPart* b) { return a->materialIndex < b->materialIndex; }

namespace {

constexpr uint32_t kPartNoLightShadow = 0x1000000;   // cast no shadow from the pass light
constexpr uint32_t kPartOverlay = 0x40000000;        // translucent part drawn without depth write
constexpr uint32_t kMaterialSkipInBox = 0x1;
constexpr int kSkyPart = 5;
constexpr int kLightmapStage = 3;
constexpr int kPlacements = 3;
// Three lighting groups times kPlacements lists per material.
constexpr int kUsedLists = 9;

// The render context's multi-texture blend choices for the world.
int lightMappedBlend(const SDisplayListCallbackInfo& info) { return info.blendModes[0]; }
int vertexLitBlend(const SDisplayListCallbackInfo& info) { return info.blendModes[2]; }
int perPartLitBlend(const SDisplayListCallbackInfo& info) { return info.blendModes[4]; }
int shadowMapBlend(const SDisplayListCallbackInfo& info) { return info.blendModes[5]; }
int accumulateBlend(const SDisplayListCallbackInfo& info) { return info.baseBlendMode; }

// The light of a light scene's pass; none in the others.
const CBasicLightInfo* passLight(const SDisplayListCallbackInfo& info) {
  // Null when the pass has no scene, or its scene has no shadow light.
  return info.scene ? info.scene->shadowLight : nullptr;
}
// A static light is in the light maps already: set accumulation skips it.
bool skipsSetAccumulation(const CBasicLightInfo* light) { return light && light->staticLightSwitch1; }
// Used only by the translucent accumulation mode, where it rejects a part of any group.
bool skipsSecond(const CBasicLightInfo* light) { return light && light->staticLightSwitch2; }

const SRenderOptions& optionsOf(const SDisplayListCallbackInfo& info) {
  // Prefers the attached display list's options; without a list, the options carried by the
  // callback info are used.
  return info.displayList ? info.displayList->renderOptions : info.options;
}

bool boxPassesClipVolume(const CBoundingBox3D& box, const CClipVolume* volume) {
  // A missing clip volume passes every box.
  return !volume || volume->boxReaches(box);
}

// Touching counts as overlap.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b) {
  // For example, a spanning x from 0 to 1 and b spanning x from 1 to 2 overlap on x, because both
  // comparisons are inclusive.
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
         a.min.z <= b.max.z && a.max.z >= b.min.z;
}

bool isHidden(const CRenderPart& part) { return (part.flags & kRoomPartOff) != 0; }
bool isBrush(const CRenderPart& part) { return (part.flags & CRenderPart::kFlagBrushInstance) != 0; }

// Sky parts are never drawn here, nor hidden ones; a part whose packet has no
// data (a room block that left it out) has nothing to draw. A brush instance
// draws the brush's mesh, checked where it is drawn.
bool skipped(const CRenderPart& part) {
  return part.type == kSkyPart || isHidden(part) || (!isBrush(part) && !part.isStreamingDataLoaded());
}

CMaterial* materialOf(const CPortalSet& set, const CRenderPart& part) {
  const int mi = part.materialIndex;
  // Null when the index is negative or reaches either the set's material count or
  // kMaxWorldMaterials; callers treat null as no material.
  return mi >= 0 && mi < set.materialCount && mi < kMaxWorldMaterials ? set.materials[mi] : nullptr;
}

bool hasMap(const textureStruct* maps, int count) {
  for (int i = 0; i < count; ++i)
    if (maps[i].name[0]) return true;
  return false;
}

bool wantsPerPartLighting(const CMaterial* m) {
  if (!m) return false;
  // Needs the global switch for its map kind to be on, and at least one of that kind's three slots
  // to be named.
  return (gSpecMapFlag && hasMap(m->specMap, 3)) || (gBumpMapFlag && hasMap(m->bumpMap, 3));
}

// ---- the batch ----
void resetBatch() {
  renderPacketCount = 0;
  needsClipping = false;
}

// Clipping is turned on when forced or when any added part needed it, and off otherwise. The parts
// are then passed to renderPacketList as packets. The reset happens even for an empty batch, so
// needsClipping never carries over into the next batch.
void drawBatch(bool forceClipping = false) {
  if (renderPacketCount > 0) {
    if (forceClipping || needsClipping)
      CMini3D::enableClipping();
    else
      CMini3D::disableClipping();
    CRenderPacket* packets[kMaxPortalRenderPackets];
    for (int i = 0; i < renderPacketCount; ++i) packets[i] = renderPacketList[i];
    CRenderPacket::renderPacketList(packets, renderPacketCount);
  }
  resetBatch();
}

void addToBatch(CRenderPart& part, bool forceClipping = false) {
  // A full batch is drawn first, with the caller's forceClipping, and this part then starts the
  // next batch.
  if (renderPacketCount == kMaxPortalRenderPackets) drawBatch(forceClipping);
  renderPacketList[renderPacketCount++] = &part;
}

// One clipping decision per batch: the first part that crosses the view's
// edges turns clipping on for the rest of it. A part wholly outside the view
// is left out, since a batch drawn without clipping must not hold geometry
// behind the camera.
void cullAndAdd(CRenderPart& part) {
  // Once the flag is set, later parts of the batch are added without a test, even ones wholly
  // outside the view; the flag clears only when the batch is drawn.
  if (!needsClipping) {
    if (!CMini3D::setClipping(part.box.min, part.box.max)) return;
    needsClipping = CMini3D::getClipEnable() != 0;
  }
  addToBatch(part);
}

// ---- parts drawn alone ----
SGen2SimpleLightContext& lightContextFor(CPortalSet& set, CRenderPart& part, const CDisplayList& list) {
  // A context is made on first request from the next pool slot, or GTFO is called once the pool is
  // used up. It is set up around the world box centre, with half the box diagonal as radius: a box
  // from (0,0,0) to (2,2,1) has a diagonal of 3, so the radius is 1.5.
  if (!part.lightContext) {
    if (set.lightContextsHandedOut >= kMaxPortalGen2LightContexts)
      GTFO("Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global!");
    SGen2SimpleLightContext& context = portalGen2LightContextCache[set.lightContextsHandedOut++];
    context = SGen2SimpleLightContext();
    const CBoundingBox3D& b = part.worldBox;
    context.setup(b.center(), (b.max - b.min).length() * 0.5f, part.roomIndex, list, true, false);
    part.lightContext = &context;
  }
  // The part stores the context through an untyped pointer, so it is cast back here.
  return *static_cast<SGen2SimpleLightContext*>(part.lightContext);
}

void applyLightContext(CPortalSet& set, CRenderPart& part, const CDisplayList* list) {
  // Without a display list, the part draws under whatever light state is current.
  if (!list) return;
  lightContextFor(set, part, *list).setRenderState(part.worldBox.center(), false, -1);
}

void renderPlaced(const CPortalSet& set, CRenderPart& part) {
  // Placement 1 draws with the part's transform pushed and then popped. Placement 2 draws the
  // instance's brush mesh in place of the part, and draws nothing when the instance or mesh index
  // is out of range or the mesh is null or unloaded.
  switch (renderPartPlacement(part)) {
    case 1:
      CMini3D::instance(*part.transform);
      part.render();
      CMini3D::instanceRestore();
      break;
    case 2: {
      const int bi = part.brushInstance;
      if (bi < 0 || bi >= int(set.hardwareBrushInstances.size())) return;
      const CPortalSet::SHardwareBrushInstance& instance = set.hardwareBrushInstances[size_t(bi)];
      const int mesh = instance.meshIndex;
      if (mesh < 0 || mesh >= int(set.hardwareBrushMeshes.size()) || !set.hardwareBrushMeshes[size_t(mesh)] ||
          !set.hardwareBrushMeshes[size_t(mesh)]->isStreamingDataLoaded())
        return;
      CXForm x;
      x.identity();
      // The instance matrix is the transposed orientation, with the position as translation.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x.m[i][j] = instance.orientation.m[j][i];
      x.setTrans(instance.position);
      CMini3D::instance(x);
      set.hardwareBrushMeshes[size_t(mesh)]->render();
      CMini3D::instanceRestore();
      break;
    }
    default:
      part.render();
      break;
  }
}

// Drawn alone when its world box can be seen; with `lit` under its own lights.
void drawAlone(CPortalSet& set, CRenderPart& part, bool lit, const CDisplayList* list) {
  // Nothing is drawn when the world box is out of view. Clipping is turned off afterwards so that
  // the next batch makes its own decision.
  if (!CMini3D::setClipping(part.worldBox.min, part.worldBox.max)) return;
  if (lit) applyLightContext(set, part, list);
  renderPlaced(set, part);
  CMini3D::disableClipping();
}

// A room with no loaded lightmap gets the white texture on the lightmap stage, so the previous
// room's lightmap is not used for it.
void selectLightmap(const CPortalSet& set, int roomIndex) {
  CRoom* room = set.getRoom(roomIndex);
  if (room && room->lightmap.isPresent() && CMini3D::isTextureLoaded(&room->lightmap.texture))
    CMini3D::texture(&room->lightmap.texture, ETextureStage(kLightmapStage));
  else
    CMini3D::selectWhiteTexture(ETextureStage(kLightmapStage));
}

// The render state the set node and a translucent part put back.
struct SSavedRenderState {
  int lighting, polyFlag, cull, src, dest, alphaFunc, mtb;
  float fogMin, fogMax, fogMaxValue;
  uint32_t fogColor;

  SSavedRenderState()
      : lighting(CMini3D::useLighting), polyFlag(CMini3D::polyFlag), cull(CMini3D::cullMode),
        src(CMini3D::srcBlend), dest(CMini3D::destBlendFlag), alphaFunc(CMini3D::alphaCmpFunc),
        mtb(CMini3D::getMultiTextureBlend()), fogMin(CMini3D::fogMin), fogMax(CMini3D::fogMax),
        fogMaxValue(CMini3D::fogMaxValue), fogColor(CMini3D::getFogColor()) {}
  // What a material selection falls back to.
  void makeMaterialFallback() const {
    CMini3D::saveLightEnable = lighting;
    CMini3D::savePolyType = polyFlag;
    CMini3D::saveCullMode = cull;
    CMini3D::saveSrcBlend = src;
    CMini3D::saveDestBlend = dest;
    CMini3D::saveFogMin = fogMin;
    CMini3D::saveFogMax = fogMax;
    CMini3D::saveFogMaxValue = fogMaxValue;
    CMini3D::saveFogColor = fogColor;
  }
  void restore() const {
    CMini3D::setLightEnable(lighting);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setCullMode(cull);
    CMini3D::setSrcBlend(ESourceBlend(src));
    CMini3D::setDestBlend(dest);
    CMini3D::setAlphaCompareFunc(EAlphaCmpFunc(alphaFunc));
    CMini3D::setFog(int(fogColor >> 16 & 0xFF), int(fogColor >> 8 & 0xFF), int(fogColor & 0xFF), fogMin, fogMax,
                    fogMaxValue);
    CMini3D::setMultiTextureBlend(mtb);
  }
};

// The visible rooms of the pass's scene that hold their geometry.
template <typename F>
void forEachLoadedVisibleRoom(const CPortalSet& set, const SDisplayListCallbackInfo& info, F&& body) {
  // With no scene, nothing is visited. Room indices are read only up to kMaxRooms entries, and
  // rooms without loaded geometry or without a render part array are passed over.
  if (!info.scene) return;
  const CPortalVisibility& vis = info.scene->visibility;
  for (int i = 0; i < vis.visibleRoomCount && i < kMaxRooms; ++i) {
    const int r = vis.visibleRooms[i];
    CRoom* room = set.getRoom(r);
    if (!room || !room->isStreamingGeometryLoaded() || !room->renderParts) continue;
    body(r, *room);
  }
}

}  // namespace

// ---- the set node ----------------------------------------------------------------------------

void CPortalSet::opaqueDisplayListCallback(SDisplayListCallbackInfo* info) {
  // The render state is saved, material state changes are allowed and the origin is set; the pass
  // for this mode runs, and then the saved state is put back and gLastMaterial cleared.
  if (!info || !gPortalSet) return;
  CPortalSet& set = *gPortalSet;
  const SSavedRenderState saved;
  saved.makeMaterialFallback();
  CMini3D::allowMaterialRenderStateChanges = 1;
  CMini3D::setOrigin(CVector(0, 0, 0));
  switch (info->mode) {
    case 0: case 3:
      // Under any other shadow kind, modes 0 and 3 draw nothing from this node.
      if (optionsOf(*info).shadowKind == 2) set.opaqueGen2DisplayListCallback(info);
      break;
    case 4: case 9: set.opaqueAccumulateLightDisplayListCallback(info); break;
    case 8: set.opaqueShadowMapDisplayListCallback(info); break;
    case 11: set.rawDisplayListCallback(info); break;
    case 12: set.zPrepareDisplayListCallback(info); break;
    case 14: case 15: set.opaqueCheapShadowDisplayListCallback(info); break;
    case 16: set.opaqueAmbientOcclusionDisplayListCallback(info); break;
    case 17:
      set.opaqueNormalDepthDisplayListCallback(info);
      set.zPrepareDisplayListCallback(info);
      break;
    case 18: set.opaqueMotionBlurDisplayListCallback(info); break;
    case 19: set.opaqueAccumulateFastLightDisplayListCallback(info); break;
    default: break;   // 1, 2, 5, 6, 7, 10, 13
  }
  saved.restore();
  CMini3D::allowMaterialRenderStateChanges = 0;
  gLastMaterial = nullptr;
}

// ---- opaque lit (modes 0 and 3) --------------------------------------------------------------

void CPortalSet::opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info) {
  // The gathering phase. Each usable visible part with a lighting group is pushed onto the front
  // of its material's list. A part is rejected when its material is missing, has blend class 2 or
  // above, or uses vertex alpha. Rooms are gathered one after another, so each list holds a room's
  // parts together.
  std::memset(materialRenderList, 0, sizeof materialRenderList);
  const SRenderOptions& options = optionsOf(*info);
  forEachLoadedVisibleRoom(*this, *info, [&](int r, CRoom& room) {
    for (int p = 0; p < room.renderPartCount; ++p) {
      CRenderPart& part = room.renderParts[p];
      if (skipped(part) || !boxPassesClipVolume(part.worldBox, info->clipVolume)) continue;
      // Records the room so that the lightmap and light-context steps can find it later.
      part.roomIndex = int16_t(r);
      const int group = renderPartLightingGroup(part, options);
      if (group < 0) continue;
      // Set before the material test, so a room holds even if all its parts are then rejected.
      // renderSetWithinBox draws only rooms whose hold count is at least 3.
      room.streamHoldCount = 3;
      const CMaterial* material = materialOf(*this, part);
      if (!material || renderPartBlendClass(material) >= 2 || (material->flags & CMaterialGen2::kVertexAlpha)) continue;
      // For example, a light-mapped part with a transform has group 1 and placement 1, so it goes
      // on list 4.
      CRenderPart*& head = materialRenderList[part.materialIndex][group * kPlacements + renderPartPlacement(part)];
      part.next = head;
      head = &part;
    }
  });

  // Kept so they can be put back after the dynamic-light loop.
  const int lighting = CMini3D::useLighting, mtb = CMini3D::getMultiTextureBlend();
  resetBatch();
  // The drawing phase. Materials are taken in index order, and each material with any parts is
  // selected once; blend class 0 then turns blending off.
  for (int mi = 0; mi < materialCount && mi < kMaxWorldMaterials; ++mi) {
    CRenderPart* const* lists = materialRenderList[mi];
    bool any = false;
    for (int l = 0; l < kUsedLists; ++l) any |= lists[l] != nullptr;
    if (!any) continue;
    CMaterial* material = materials[mi];
    material->select();
    if (renderPartBlendClass(material) == 0) CMini3D::blendFlag = 0;
    const bool perPart = wantsPerPartLighting(material);

    // Group 0 parts are all drawn alone under their own light contexts, whatever their placement.
    if (lists[0] || lists[1] || lists[2]) {
      CMini3D::setMultiTextureBlend(perPartLitBlend(*info));
      for (int placement = 0; placement < kPlacements; ++placement)
        for (CRenderPart* part = lists[placement]; part; part = part->next)
          drawAlone(*this, *part, true, info->displayList);
    }
    for (int group = 1; group <= 2; ++group) {
      if (group == 1 && !gRenderLightMappedSetGeometry) continue;
      if (group == 2 && !gRenderVertexLitSetGeometry) continue;
      CRenderPart* const* groupLists = lists + group * kPlacements;
      if (!groupLists[0] && !groupLists[1] && !groupLists[2]) continue;
      CMini3D::setMultiTextureBlend(group == 1 ? lightMappedBlend(*info) : vertexLitBlend(*info));
      int lastRoom = -1;
      for (int placement = 0; placement < kPlacements; ++placement) {
        for (CRenderPart* part = groupLists[placement]; part; part = part->next) {
          // A batch draws under one lightmap, so each change of room flushes the batch, and for
          // group 1 it also selects that room's lightmap. Parts from rooms 5, 5, 3 make two
          // batches.
          if (part->roomIndex != lastRoom) {
            drawBatch();
            lastRoom = part->roomIndex;
            if (group == 1) selectLightmap(*this, lastRoom);
          }
          // Only unplaced parts whose material needs no per-part lighting are batched; the rest
          // are drawn alone.
          if (placement != 0 || perPart)
            drawAlone(*this, *part, perPart, info->displayList);
          else
            cullAndAdd(*part);
        }
        drawBatch();
      }
    }
  }
  drawBatch();

  // Each queued light with lightSetFlag redraws the set geometry within its box on top of what is
  // drawn, with lighting on and fog off. Every state it touches is saved before the light and
  // restored after it. Blend mode 0 takes destination blend 5, and modes 1 and 2 take 1; any other
  // mode calls GTFO.
  if (gRenderDynamicLightsOnSetGeometry && gDynamicLightQueue) {
    CMini3D::setDefaultMaterialStates();
    for (int i = 0; i < gDynamicLightQueue->count && i < CDynamicLightQueue::kMaxLights; ++i) {
      const CDynamicLightInfo& light = gDynamicLightQueue->lights[i];
      if (!light.lightSetFlag) continue;
      const int dest = CMini3D::destBlendFlag, savedMtb = CMini3D::getMultiTextureBlend();
      const int poly = CMini3D::polyFlag, lit = CMini3D::useLighting, blend = CMini3D::blendFlag;
      const int fog = CMini3D::fogFlag, src = CMini3D::srcBlend, allow = CMini3D::allowMaterialRenderStateChanges;
      const uint32_t colour = CMini3D::constantColorARGB;
      CMini3D::setLightEnable(1);
      CMini3D::blendFlag = 1;
      CMini3D::fogFlag = 0;
      CMini3D::setSrcBlend(ESourceBlend(0));
      CMini3D::setARGB(0xFFFFFFFFu);
      if (light.blendMode != 2) CMini3D::selectWhiteDiffuseMaterial();
      switch (light.blendMode) {
        case 0: CMini3D::setDestBlend(5); break;
        case 1: case 2: CMini3D::setDestBlend(1); break;
        default: GTFO("Invalid lighting mode for dynamic light: %d", light.blendMode);
      }
      light.setRenderState();
      CMini3D::setMultiTextureBlend(0x1e);
      CMini3D::polyFlag = 0x40;
      // The world's materials bring their textures, not their blending: the
      // light stays added over what is drawn.
      CMini3D::allowMaterialRenderStateChanges = 0;
      // Only blend mode 2 draws textured, and only mode 2 keeps its material instead of the white
      // diffuse one.
      renderSetWithinBox(light.worldBox, light.blendMode == 2);
      CMini3D::allowMaterialRenderStateChanges = allow;
      CMini3D::setDestBlend(dest);
      CMini3D::setMultiTextureBlend(savedMtb);
      CMini3D::polyFlag = poly;
      CMini3D::setLightEnable(lit);
      CMini3D::blendFlag = blend;
      CMini3D::fogFlag = fog;
      CMini3D::setSrcBlend(ESourceBlend(src));
      CMini3D::setARGB(colour);
    }
  }
  CMini3D::setLightEnable(lighting);
  CMini3D::setMultiTextureBlend(mtb);
}

// ---- light accumulation (modes 4, 9, 19) -----------------------------------------------------

namespace {

// Returns at once for scene kind 12, and for a pass light whose first static switch is set.
// Otherwise it walks the opaque lit pass's lists 3-8 (group 0 is not accumulated here), checking
// skip and clip volume again against this pass's volume. With testLight, parts whose box the light
// cannot see are dropped. Unplaced parts are batched, the rest are drawn lit alone, and the batch
// is flushed after each placement.
void accumulate(CPortalSet& set, SDisplayListCallbackInfo* info, bool testLight) {
  if (info->scene && info->scene->kind == 12) return;
  CMini3D::setMultiTextureBlend(accumulateBlend(*info));
  setProbe = nullptr;
  CLightingProbe::select(setProbe);
  const CBasicLightInfo* light = passLight(*info);
  if (skipsSetAccumulation(light)) return;
  resetBatch();
  for (int mi = 0; mi < set.materialCount && mi < kMaxWorldMaterials; ++mi) {
    CRenderPart* const* lists = materialRenderList[mi];
    bool any = false;
    for (int l = kPlacements; l < kUsedLists; ++l) any |= lists[l] != nullptr;
    if (!any) continue;
    set.materials[mi]->select();
    for (int placement = 0; placement < kPlacements; ++placement) {
      for (int group = 1; group <= 2; ++group)
        for (CRenderPart* part = lists[group * kPlacements + placement]; part; part = part->next) {
          if (skipped(*part) || !boxPassesClipVolume(part->worldBox, info->clipVolume)) continue;
          if (testLight && light && !light->isBoxVisible(part->worldBox)) continue;
          if (placement == 0)
            cullAndAdd(*part);
          else
            drawAlone(set, *part, true, info->displayList);
        }
      drawBatch();
    }
  }
}

}  // namespace

// Modes 4 and 9 test each part against the light's view; mode 19 does not.
void CPortalSet::opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info) { accumulate(*this, info, true); }
void CPortalSet::opaqueAccumulateFastLightDisplayListCallback(SDisplayListCallbackInfo* info) {
  accumulate(*this, info, false);
}

// ---- shadow map (mode 8) ---------------------------------------------------------------------

namespace {

struct SShadowPart {
  CRenderPart* part;
  float depth;   // of its box centre, along the view
};

// With byMaterial, each change of material index flushes the batch and selects the new material.
// The list is in gathered order, so alternating materials each cost a flush. Brushes are drawn
// alone, between batched parts.
void drawShadowParts(const CPortalSet& set, const std::vector<SShadowPart>& parts, bool byMaterial) {
  resetBatch();
  int lastMaterial = -1;
  for (const SShadowPart& s : parts) {
    CRenderPart& part = *s.part;
    // Cut-out pieces need their own material's texture to cut the shadow.
    if (byMaterial && part.materialIndex != lastMaterial) {
      drawBatch();
      lastMaterial = part.materialIndex;
      if (CMaterial* m = materialOf(set, part)) m->select();
    }
    if (isBrush(part)) {
      if (CMini3D::setClipping(part.worldBox.min, part.worldBox.max)) renderPlaced(set, part);
      CMini3D::disableClipping();
    } else {
      cullAndAdd(part);
    }
  }
  drawBatch();
}

}  // namespace

// Parts are counted first so both vectors are reserved once. A part is left out when it has blend
// class 2 or above, has a transform, fails the clip volume, or carries the no-shadow flag under a
// light. Opaque parts draw without materials; the cull mode read beforehand is then put back
// before the cut-out pieces draw with theirs.
void CPortalSet::opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info) {
  CMini3D::setMultiTextureBlend(shadowMapBlend(*info));
  CMini3D::setDefaultMaterialStates();
  const int cull = CMini3D::cullMode;
  const bool withLight = passLight(*info) != nullptr;
  int total = 0;
  forEachLoadedVisibleRoom(*this, *info, [&](int, CRoom& room) { total += room.renderPartCount; });
  std::vector<SShadowPart> opaque, cutOut;
  opaque.reserve(size_t(total));
  cutOut.reserve(size_t(total));
  forEachLoadedVisibleRoom(*this, *info, [&](int, CRoom& room) {
    if (!boxPassesClipVolume(room.boundingBox, info->clipVolume)) return;
    for (int p = 0; p < room.renderPartCount; ++p) {
      CRenderPart& part = room.renderParts[p];
      if (skipped(part) || (withLight && (part.flags & kPartNoLightShadow))) continue;
      const int blendClass = renderPartBlendClass(materialOf(*this, part));
      if (blendClass >= 2 || part.transform || !boxPassesClipVolume(part.worldBox, info->clipVolume)) continue;
      const CVector c = part.worldBox.center();
      const float p3[3] = {c.x, c.y, c.z};
      (blendClass == 0 ? opaque : cutOut).push_back({&part, CMini3D::rotateZ(p3)});
    }
  });
  drawShadowParts(*this, opaque, false);
  CMini3D::setCullMode(cull);
  if (gRenderSetTransparentShadowPieces) drawShadowParts(*this, cutOut, true);
}

// ---- batched passes without materials --------------------------------------------------------

namespace {

// Cheap shadow and ambient occlusion: opaque parts that are neither moved nor brushes.
void opaqueOnly(CPortalSet& set, SDisplayListCallbackInfo* info) {
  // Parts other than blend class 0 are dropped, as are moved parts and brushes. The batch is
  // flushed at the end of each room.
  resetBatch();
  forEachLoadedVisibleRoom(set, *info, [&](int, CRoom& room) {
    if (!boxPassesClipVolume(room.boundingBox, info->clipVolume)) return;
    for (int p = 0; p < room.renderPartCount; ++p) {
      CRenderPart& part = room.renderParts[p];
      if (skipped(part) || renderPartBlendClass(materialOf(set, part)) != 0) continue;
      if (part.transform || isBrush(part) || !boxPassesClipVolume(part.worldBox, info->clipVolume)) continue;
      cullAndAdd(part);
    }
    drawBatch();
  });
}

// Normal and depth, motion blur: opaque and cut-out parts; brushes alone.
void normalDepth(CPortalSet& set, SDisplayListCallbackInfo* info) {
  // Blend classes 0 and 1 are kept, and moved parts are dropped. Brushes draw alone with their own
  // clipping, and the batch is flushed per room.
  resetBatch();
  forEachLoadedVisibleRoom(set, *info, [&](int, CRoom& room) {
    if (!boxPassesClipVolume(room.boundingBox, info->clipVolume)) return;
    for (int p = 0; p < room.renderPartCount; ++p) {
      CRenderPart& part = room.renderParts[p];
      if (skipped(part) || renderPartBlendClass(materialOf(set, part)) >= 2) continue;
      if (part.transform || !boxPassesClipVolume(part.worldBox, info->clipVolume)) continue;
      if (isBrush(part)) {
        if (CMini3D::setClipping(part.worldBox.min, part.worldBox.max)) renderPlaced(set, part);
        CMini3D::disableClipping();
      } else {
        cullAndAdd(part);
      }
    }
    drawBatch();
  });
}

// Raw and the depth prepass: unmoved, non-brush parts that have a lighting group.
void rawParts(CPortalSet& set, SDisplayListCallbackInfo* info, bool depthPrepass) {
  // The depth prepass keeps only blend class 0 parts and selects each one's material; the raw pass
  // takes any blend class without a selection. Either way, a part draws only if it has a lighting
  // group, and its room index is recorded first.
  const SRenderOptions& options = optionsOf(*info);
  resetBatch();
  forEachLoadedVisibleRoom(set, *info, [&](int r, CRoom& room) {
    for (int p = 0; p < room.renderPartCount; ++p) {
      CRenderPart& part = room.renderParts[p];
      if (skipped(part) || part.transform || isBrush(part)) continue;
      CMaterial* material = materialOf(set, part);
      if (depthPrepass) {
        if (renderPartBlendClass(material) != 0) continue;
        if (material) material->select();
      }
      if (!boxPassesClipVolume(part.worldBox, info->clipVolume)) continue;
      part.roomIndex = int16_t(r);
      if (renderPartLightingGroup(part, options) != -1) cullAndAdd(part);
    }
  });
  drawBatch();
}

}  // namespace

void CPortalSet::opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info) { opaqueOnly(*this, info); }
void CPortalSet::opaqueAmbientOcclusionDisplayListCallback(SDisplayListCallbackInfo* info) { opaqueOnly(*this, info); }
void CPortalSet::opaqueNormalDepthDisplayListCallback(SDisplayListCallbackInfo* info) { normalDepth(*this, info); }
void CPortalSet::opaqueMotionBlurDisplayListCallback(SDisplayListCallbackInfo* info) { normalDepth(*this, info); }
void CPortalSet::rawDisplayListCallback(SDisplayListCallbackInfo* info) { rawParts(*this, info, false); }
void CPortalSet::zPrepareDisplayListCallback(SDisplayListCallbackInfo* info) { rawParts(*this, info, true); }

// ---- a translucent part's node ---------------------------------------------------------------

void CPortalSet::transparentDisplayListCallback(SDisplayListCallbackInfo* info) {
  // The part comes from the node's userData. Nothing is drawn when the part is unloaded or out of
  // view, has no group, or its group's switch is off.
  if (!info || !info->node || !gPortalSet) return;
  CPortalSet& set = *gPortalSet;
  CRenderPart* part = static_cast<CRenderPart*>(info->node->userData);
  if (!part || !part->isStreamingDataLoaded()) return;
  if (!CMini3D::setClipping(part->box.min, part->box.max)) return;
  const SRenderOptions& options = optionsOf(*info);
  const int group = renderPartLightingGroup(*part, options);
  if (group < 0) return;
  if ((group == 1 && !gRenderLightMappedSetGeometry) || (group == 2 && !gRenderVertexLitSetGeometry)) return;
  CMaterial* material = materialOf(set, *part);
  const int polyFlag = CMini3D::polyFlag, mtb = CMini3D::getMultiTextureBlend();
  const auto restoreFlags = [&] {
    CMini3D::polyFlag = polyFlag;
    CMini3D::setMultiTextureBlend(mtb);
  };
  // From here on, every exit goes through restoreFlags, so the overlay's polyFlag and any blend
  // change do not outlive this part.
  if (part->flags & kPartOverlay) CMini3D::polyFlag = 0x40;
  switch (info->mode) {
    case 0: case 3:
      // The lit modes pick the blend by group, select the room's lightmap for group 1, and apply a
      // light context only under shadowKind 2 with a material that wants per-part lighting.
      CMini3D::setMultiTextureBlend(group == 0 ? perPartLitBlend(*info)
                                    : group == 1 ? lightMappedBlend(*info) : vertexLitBlend(*info));
      if (group == 1) selectLightmap(set, part->roomIndex);
      if (options.shadowKind == 2 && wantsPerPartLighting(material)) applyLightContext(set, *part, info->displayList);
      break;
    case 4: {
      const CBasicLightInfo* light = passLight(*info);
      // Mode 4 rejects a part when the first static switch is set and the group is 1 or 2, when
      // the second switch is set for any group, or when the light cannot see the part's box.
      if ((skipsSetAccumulation(light) && (group == 1 || group == 2)) || skipsSecond(light) ||
          (light && !light->isBoxVisible(part->worldBox))) {
        restoreFlags();
        return;
      }
      break;
    }
    default:
      break;
  }
  const SSavedRenderState saved;
  saved.makeMaterialFallback();
  const int allow = CMini3D::allowMaterialRenderStateChanges;
  CMini3D::allowMaterialRenderStateChanges = 1;
  // Mode 11 draws the part without selecting its material.
  if (info->mode != 11 && material) material->select();
  part->render();
  saved.restore();
  CMini3D::allowMaterialRenderStateChanges = allow;
  gLastMaterial = nullptr;
  restoreFlags();
}

// ---- the parts inside a box ------------------------------------------------------------------

void CPortalSet::renderSetWithinBox(CBoundingBox3D box, bool textured) {
  // Only rooms held by the opaque lit pass (hold count of at least 3) and loaded are searched.
  // Each part must overlap the box and pass its own clipping test. Untextured drawing takes only
  // blend class 0 and batches parts straight away with clipping forced. Textured drawing also
  // takes blend class 1, gathering up to kMaxSortedSetParts parts; once that is full, later parts
  // and rooms are dropped.
  CMini3D::setOrigin(CVector(0, 0, 0));
  if (!CMini3D::setClipping(box.min, box.max)) return;
  int found[kMaxRooms];
  const int roomsFound = findRoomsForBoundingBox(box, found, kMaxRooms);
  CRenderPart* sorted[kMaxSortedSetParts];
  int sortedCount = 0;
  bool full = false;
  resetBatch();
  for (int i = 0; i < roomsFound && !full; ++i) {
    CRoom* room = getRoom(found[i]);
    if (!room || room->streamHoldCount < 3 || !room->isStreamingGeometryLoaded() || !room->renderParts) continue;
    for (int p = 0; p < room->renderPartCount; ++p) {
      CRenderPart& part = room->renderParts[p];
      if (skipped(part) || part.transform || isBrush(part)) continue;
      const CMaterial* material = materialOf(*this, part);
      if (material && (material->flags & (kMaterialSkipInBox | CMaterialGen2::kVertexAlpha))) continue;
      const int blendClass = renderPartBlendClass(material);
      if (blendClass >= 2 || (!textured && blendClass != 0)) continue;
      if (!boxesOverlap(part.worldBox, box) || !CMini3D::setClipping(part.worldBox.min, part.worldBox.max)) continue;
      if (!textured) {
        addToBatch(part, true);
        continue;
      }
      if (sortedCount == kMaxSortedSetParts) {
        full = true;
        break;
      }
      sorted[sortedCount++] = &part;
    }
  }
  if (textured) {
    // Sorting by material lets each material be selected once; the stable sort keeps room order
    // within a material.
    std::stable_sort(sorted, sorted + sortedCount, renderPartSortByMaterial);
    int current = -1;
    for (int i = 0; i < sortedCount; ++i) {
      CRenderPart& part = *sorted[i];
      // The i == 0 test makes the first part select its material even when its index matches the
      // initial -1.
      if (i == 0 || part.materialIndex != current) {
        drawBatch(true);
        current = part.materialIndex;
        if (CMaterial* m = materialOf(*this, part)) m->select();
      }
      addToBatch(part, true);
    }
  }
  drawBatch(true);
}
