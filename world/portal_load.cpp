// The level container's life: loading the world file, the post-load pass,
// resets, scene set-up, caching and the per-frame update.
#include <cstring>
#include <string>

#include "actors/wind_actor.h"
#include "core/fatal.h"
#include "core/asset_build_deps.h"
#include "core/file_stream.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "core/frame_times.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/dynamic_light_queue.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "core/block_reader.h"
#include "world/navmesh.h"
#include "world/skybox.h"
#include "render/visibility.h"
#include "world/water.h"

using blockio::BlockReader;

// The volumetric fog texture, cached with the level in cache().
textureStruct CPortalSet::fogTex = [] {
  textureStruct t;
  t.setName("VOLFOG.tga");
  return t;
}();

CPortalSet::CPortalSet() {
  // Starts with black ambient and black fog from 0 to 255 at full maximum, all without a ramp,
  // plus an empty BSP and chunk state.
  setAmbientLight(0.0f, 0.0f, 0.0f, 0.0f);
  setFog(0, 0, 0, 0.0f, 255.0f, 1.0f, 0.0f);
  resetBsp();
  setMoonAmbient(0.0f, 0.0f, 0.0f);
  resetChunks();
}

namespace {

// The base name of a path: no folders, no extension, at most 63 characters.
std::string baseName(const char* path) {
  std::string base = path ? path : "";
  size_t slash = base.find_last_of("/\\:");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  // Cut to 59 characters, so the name with ".pst" appended in load is at most 63.
  if (base.size() > 59) base.resize(59);   // room for ".pst"
  return base;
}

}  // namespace

bool CPortalSet::load(const char* path, String& error, CStrList& warnings) {
  unload();
  String reason;
  // loadBst unloads first itself; on failure the set is unloaded again, so nothing of a half-read
  // level stays.
  if (!loadBst(path, reason)) {
    error.printf("Error loading set %s. %s", path ? path : "", (const char*)reason);
    unload();
    return false;
  }
  std::string base = baseName(path);
  std::snprintf(setName, sizeof setName, "%s", base.c_str());
  std::snprintf(setFileName, sizeof setFileName, "%s.pst", base.c_str());
  if (!initStreamingHeap(calculateStreamingHeapSize(false), error)) return false;
  checkStreamingHeap();
  return true;
}

// Each alloc empties its list first; a count of zero or less leaves it empty.
void CPortalSet::allocLightMemory(int count) {
  lights.clear();
  if (count > 0) lights.resize(size_t(count));
}
void CPortalSet::allocLightingProbeMemory(int count) {
  probeList.clear();
  if (count > 0) probeList.resize(size_t(count));
}
void CPortalSet::allocDoorwayMemory(int count) {
  doorwayList.clear();
  if (count > 0) doorwayList.resize(size_t(count));
}
void CPortalSet::allocBreakerMemory(int count) {
  breakers.clear();
  for (int i = 0; i < count; ++i) {
    breakers.push_back(std::make_unique<CBreaker>());
    // Each breaker records its position in breakers.
    breakers.back()->index = i;
  }
}
void CPortalSet::allocHardwareBrushMemory(int meshCount, int instanceCount) {
  freeHardwareBrushMemory();
  for (int i = 0; i < meshCount; ++i) hardwareBrushMeshes.push_back(std::make_unique<CMesh>());
  if (instanceCount > 0) hardwareBrushInstances.resize(size_t(instanceCount));
}

bool CPortalSet::loadBst(const char* path, String& error) {
  unload();
  String fileName;
  worldFilePath(path, fileName);
  CInStreamFile in;
  if (!in.open(fileName, eFileModeBinary)) {
    error.printf("Can't open %s.", (const char*)fileName);
    return false;
  }
  // The version header and build dependency list come first; a corrupt dependency list goes to
  // GTFO rather than returning false.
  if (!loadVersionHeaderBinary(in, error, EPlatform(0))) return false;
  if (!skipAssetBuildDependencyList(in)) GTFO("Corrupt skipping asset build dependency list");
  BlockReader r{in};
  // Names the block that ran out of data and returns false, for the checks below.
  auto cut = [&](const char* block) {
    error.printf("%s: block cut short", block);
    return false;
  };

  // 1-4: initialisation data, lighting defaults, sky box, scene parameters.
  heapSizeOneView = r.integer();
  heapSizeTwoViews = r.integer();
  wantsOutdoorShadowMaps = r.integer() != 0;
  if (!r.ok) return cut("Initialisation data");
  if (!loadLightingDefaultsBinary(in, error)) return false;
  {
    CStrList warnings;
    if (!gSkyBox->LoadBinary(in, error, warnings)) return false;
  }
  if (!loadSceneParametersBinary(in, error)) return false;

  // 5: materials, then their streamed-texture masks.
  int32_t count = r.integer();
  if (!r.ok) return cut("Materials");
  if (count < 0 || count > kMaxWorldMaterials) {
    error.printf("Materials: %d materials, at most %d", count, kMaxWorldMaterials);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!r.mayHold(4)) return cut("Materials");
    materials[i] = CMaterialCache::loadBinary(in, 4);
    // materialCount grows with each material read, so an unload after a failure partway through
    // releases exactly those.
    materialCount = i + 1;
  }
  // One 16-bit mask per material, read after all materials. Bit s marks texture slot s as
  // streamed, and cache() then caches that slot by header only.
  for (int i = 0; i < count; ++i) materialStreamedMasks[i] = uint16_t(r.half());
  if (!r.ok) return cut("Materials");

  // 6: rooms.
  count = r.integer();
  if (!r.ok) return cut("Rooms");
  if (count < 0) {
    error.printf("Rooms: %d rooms", count);
    return false;
  }
  allocRoomMemory(count);
  // Rooms are read before lights, probes and doorways, so room references into those lists are
  // checked once the lists exist.
  for (int i = 0; i < roomCount; ++i)
    if (!rooms[i]->loadBinaryBasic(in, error, roomCount)) return false;

  // 7, 8: portal lights and lighting probes.
  count = r.integer();
  if (!r.ok) return cut("Portal lights");
  // Each count is checked against what the stream can still hold before anything is allocated, so
  // a corrupt count fails instead of building a huge list.
  if (count < 0 || !r.mayHold(int64_t(count) * 904)) {
    error.printf("Portal lights: %d lights, more than the file holds", count);
    return false;
  }
  allocLightMemory(count);
  for (CPortalLight& light : lights)
    if (!light.loadBinary(in, error)) return false;
  count = r.integer();
  if (!r.ok) return cut("Lighting probes");
  if (count < 0 || !r.mayHold(int64_t(count) * CLightingProbe::kRecordSize)) {
    error.printf("Lighting probes: %d probes, more than the file holds", count);
    return false;
  }
  allocLightingProbeMemory(count);
  for (CLightingProbe& probe : probeList)
    if (!probe.loadBinary(in, error)) return false;
  for (int i = 0; i < roomCount; ++i) {
    CRoom* room = rooms[i];
    for (int k = 0; k < room->probeCount; ++k) {
      const int32_t p = room->probes[k];
      if (p < 0 || p >= int(probeList.size())) {
        error.printf("Rooms: room %s names probe %d of %d", room->name, p, int(probeList.size()));
        return false;
      }
      const CLightingProbe& probe = probeList[size_t(p)];
      SLightingProbePosAndIndex entry;
      entry.index = p;
      // A probe without both cubes gets a distant placeholder position, so the nearest-probe
      // search prefers any nearer complete probe.
      entry.position = probe.ambientCube.isPresent() && probe.environmentCube.isPresent()
                           ? probe.position
                           : CVector(99999.9f, 99999.9f, 99999.9f);
      room->probePositions.push_back(entry);
    }
  }

  // 9: doorways.
  count = r.integer();
  if (!r.ok) return cut("Doorways");
  if (count < 0 || !r.mayHold(int64_t(count) * SDoorway::kRecordSize)) {
    error.printf("Doorways: %d doorways, more than the file holds", count);
    return false;
  }
  // The visibility keeps one record per doorway.
  if (count > kMaxVisDoorways) {
    error.printf("Doorways: %d doorways, at most %d", count, kMaxVisDoorways);
    return false;
  }
  allocDoorwayMemory(count);
  for (SDoorway& d : doorwayList)
    if (!d.loadBinary(in, roomCount, error)) return false;
  for (int i = 0; i < roomCount; ++i) {
    const CRoom* room = rooms[i];
    for (int k = 0; k < room->pvsCount; ++k) {
      const int32_t e = room->pvs[k];
      // A negative PVS entry names a doorway in its low 31 bits: 0x80000003 is doorway 3, and it
      // is rejected when the level has 3 doorways or fewer.
      if (e < 0 && int64_t(uint32_t(e) & 0x7FFFFFFFu) >= int64_t(doorwayList.size())) {
        error.printf("Rooms: room %s has PVS entry 0x%08X, a doorway not in the level", room->name, uint32_t(e));
        return false;
      }
    }
  }

  // 10: breakers.
  count = r.integer();
  if (!r.ok) return cut("Breakers");
  // A breaker record takes at least 140 bytes.
  if (count < 0 || !r.mayHold(int64_t(count) * 140)) {
    error.printf("Breakers: %d breakers, more than the file holds", count);
    return false;
  }
  allocBreakerMemory(count);
  for (auto& breaker : breakers)
    if (!breaker->loadBinary(in, error, *this)) return false;

  // 11, 12, 13: hardware brushes, global-water visibility, BSP.
  if (!loadHardwareBrushesBinary(in, error)) return false;
  // Part references are checked only now, once the material and brush instance counts are known;
  // material -1 is accepted.
  for (int i = 0; i < roomCount; ++i) {
    const CRoom* room = rooms[i];
    for (int k = 0; k < room->renderPartCount; ++k) {
      const CRenderPart& part = room->renderParts[k];
      if (part.materialIndex < -1 || part.materialIndex >= materialCount) {
        error.printf("Rooms: room %s part %d names material %d of %d", room->name, k, part.materialIndex,
                     materialCount);
        return false;
      }
      if ((part.flags & CRenderPart::kFlagBrushInstance) &&
          (part.brushInstance < 0 || part.brushInstance >= int(hardwareBrushInstances.size()))) {
        error.printf("Rooms: room %s part %d names brush instance %d of %d", room->name, k, part.brushInstance,
                     int(hardwareBrushInstances.size()));
        return false;
      }
    }
  }
  if (!loadGlobalWaterVisibilityBinary(in, error)) return false;
  if (!loadBspBinary(in, &error)) return false;

  // 14: navigation.
  if (!loadNavBinary(in, error)) return false;

  if (!computeSceneGraph()) {
    error.printf("Scene graph: a room has more than %d neighbours", kMaxGraphNeighbours);
    return false;
  }
  // Water is read last, from the same world file name.
  if (waterEnabled && !gWater->loadBinary(fileName, error)) return false;
  finishedLoading(false);
  return true;
}

bool CPortalSet::loadNavBinary(CInStream& stream, String& error) {
  BlockReader r{stream};
  int32_t version = r.integer();
  if (!r.ok) {
    error = "Navigation: block cut short";
    return false;
  }
  // A version mismatch goes to GTFO instead of returning an error; a short block returns false.
  if (version != kNavigationVersion)
    GTFO("Bad Navigation data file version. Current version is %d", kNavigationVersion);
  if (!gNavMesh->loadBinary(stream, &error)) return false;
  return true;
}

void CPortalSet::finishedLoading(bool) {
  // Rebuilds every room's doorway list from doorwayList. Each doorway joins both its rooms once,
  // so one whose roomA equals roomB is listed once. More than kMaxRoomDoorways in a room goes to
  // GTFO.
  for (int i = 0; i < roomCount; ++i) rooms[i]->doorwayCount = 0;
  for (size_t j = 0; j < doorwayList.size(); ++j) {
    const SDoorway& d = doorwayList[j];
    for (int32_t r : {d.roomA, d.roomB}) {
      CRoom* room = rooms[r];
      bool listed = false;
      for (int k = 0; k < room->doorwayCount; ++k) listed = listed || room->doorways[k] == int32_t(j);
      if (listed) continue;
      if (room->doorwayCount >= kMaxRoomDoorways) GTFO("Too many adjacent doorways in room %s", room->name);
      room->doorways[room->doorwayCount++] = int32_t(j);
    }
  }
  // The scene graph is rebuilt after the doorway lists; its result is not checked here.
  computeSceneGraph();
  setBounds.setEmpty();
  for (int i = 0; i < roomCount; ++i) {
    CRoom* room = rooms[i];
    room->computeBoundingBox(*this);
    const CBoundingBox3D& b = room->boundingBox;
    // Only boxes with min no greater than max on every axis join setBounds, so an empty room box
    // leaves it as it is.
    if (b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z) {
      setBounds.add(b.min);
      setBounds.add(b.max);
    }
  }
  // With no rooms, setBounds is the fixed cube from -8191.75 to 8191.75 on each axis.
  if (roomCount == 0) {
    setBounds.min = CVector(-8191.75f, -8191.75f, -8191.75f);
    setBounds.max = CVector(8191.75f, 8191.75f, 8191.75f);
  }
  largeAllOutdoorSetFlag = 0;
  // A copy of the room pointers is handed to buildSetBVT.
  CRoom* list[kMaxRooms];
  for (int i = 0; i < roomCount; ++i) list[i] = rooms[i];
  CBoundingVolumeNode::buildSetBVT(list, roomCount);
  if (gSweepObjects) {
    // The sweep's quadtree covers the loaded world's box (an empty box
    // without a world).
    CBoundingBox3D box;
    box.setEmpty();
    // The box comes from gPortalSet, which need not be this object; with no gPortalSet it stays
    // empty.
    if (gPortalSet) box = gPortalSet->setBounds;
    gSweepObjects->initQuadtree(box);
  }
  pointRoomPartsToBreakerParts();
  // resetState runs last, after the room parts are linked to the breaker parts.
  resetState();
}

void CPortalSet::resetState() {
  for (int i = 0; i < roomCount; ++i) rooms[i]->resetState();
  CBoundingVolumeNode::resetGeomCache();
  for (auto& breaker : breakers) breaker->resetState();
  resetChunks();
  findBackdropParts();
}

bool CPortalSet::initScene(String& error) {
  // At scene start, the dynamic light queue is emptied and the volumetric fog is scattered anew.
  if (gDynamicLightQueue) gDynamicLightQueue->count = 0;
  initVolFog();
  visibleRoomCount = 0;
  queuedPartSwitchCount = 0;
  if (waterEnabled) gWater->setHeight(waterHeight, 0.0f);
  if (gPhysics) gPhysics->initSet();
  for (int i = 0; i < roomCount; ++i) {
    CRoom* room = rooms[i];
    // This loop only sets skyVisible, never clears it. Outdoor rooms and rooms with a part of type
    // 5 see sky; other rooms keep their earlier value.
    if (room->outdoor) room->skyVisible = true;
    for (int k = 0; k < room->renderPartCount; ++k)
      if (room->renderParts[k].type == 5) room->skyVisible = true;
  }
  CStrList warnings;
  if (!gSkyBox->reinit(error, warnings)) return false;
  for (int i = 0; i < roomCount; ++i) {
    CRoom* room = rooms[i];
    // One probe per room, the nearest to its box centre, goes to all its parts. Their light
    // contexts are cleared, and the handed-out count is reset to 0.
    CLightingProbe* probe = findLightingProbeForPoint(room->boundingBox.center(), -1);
    for (int k = 0; k < room->renderPartCount; ++k) {
      room->renderParts[k].probe = probe;
      room->renderParts[k].lightContext = nullptr;
    }
  }
  lightContextsHandedOut = 0;
  return true;
}

bool CPortalSet::setupEvents(CStrList& errors) {
  bool ok = true;
  for (auto& breaker : breakers) {
    for (CEventCommand* event : {&breaker->properties.brokenEvent, &breaker->properties.hurtEvent}) {
      String error;
      // Every event is set up even after a failure, so errors lists each bad one as name, tab,
      // reason.
      if (event->setup(error)) continue;
      FastString line;
      line.printf("%s\t%s", breaker->name, (const char*)error);
      errors.add(line);
      ok = false;
    }
  }
  return ok;
}

bool CPortalSet::cache(CStrList& errors, CStrList& warnings) {
  bool ok = true;
  // ok is the right operand, so every room is cached even after one fails.
  for (int i = 0; i < roomCount; ++i) ok = rooms[i]->cache(errors, warnings) && ok;
  for (int m = 0; m < materialCount; ++m) {
    CMaterial* material = materials[m];
    if (!material) continue;
    // Ten texture slots, each cached only when it is named and its global switch is on; the
    // auxiliary map is always allowed.
    textureStruct* slots[10] = {&material->diffuseMap[0], &material->specMap[0], &material->bumpMap[0],
                                &material->auxMap,        &material->diffuseMap[1], &material->specMap[1],
                                &material->bumpMap[1],    &material->diffuseMap[2], &material->specMap[2],
                                &material->sphereMap};
    const bool switches[10] = {gDiffuseMapFlag != 0, gSpecMapFlag != 0, gBumpMapFlag != 0, true,
                               gDiffuseMapFlag != 0, gSpecMapFlag != 0, gBumpMapFlag != 0, gDiffuseMapFlag != 0,
                               gSpecMapFlag != 0,    gRenderSphereMaps};
    for (int s = 0; s < 10; ++s) {
      if (!slots[s]->name[0] || !switches[s]) continue;
      // Mask bit s picks a header-only cache for slot s: a mask of 0x0005 does this for
      // diffuseMap[0] and bumpMap[0], and the other slots are cached fully.
      if (materialStreamedMasks[m] & (1u << s))
        CMini3D::cacheTextureHeader(slots[s]);
      else
        CMini3D::cacheTextureUngracefully(slots[s]);
    }
  }
  String error;
  for (auto& breaker : breakers) {
    // Each failure adds its error and the next item is still tried, so one call reports every
    // failure.
    error = "";
    if (!breaker->cache(error, warnings)) {
      errors.add(error);
      ok = false;
    }
  }
  error = "";
  if (waterEnabled && !gWater->cache(error, warnings)) {
    errors.add(error);
    ok = false;
  }
  error = "";
  if (!gSkyBox->cache(error, warnings)) {
    errors.add(error);
    ok = false;
  }
  error = "";
  if (!CMini3D::cacheTexture(&fogTex, error, warnings)) {
    errors.add(error);
    ok = false;
  }
  for (CLightingProbe& probe : probeList) {
    error = "";
    if (!probe.cache(error, warnings)) {
      errors.add(error);
      ok = false;
    }
  }
  return ok;
}

void CPortalSet::process() {
  // Ramps, fog particles, water, wind, chunks and sky all advance by the same frame time.
  const float dt = gameBaseFrameTime();
  processFogAndAmbient(dt);
  processVolFog(dt);
  if (getWaterEnable()) gWater->process(dt);
  if (gWind) gWind->process(dt);
  processChunks(dt);
  gSkyBox->process(dt);
}

// Water needs both the level's switch and gWater's own enabled state.
bool CPortalSet::getWaterEnable() const { return waterEnabled != 0 && gWater->isEnabled(); }

bool CPortalSet::shouldRenderGlobalWater() const {
  if (!getWaterEnable()) return false;
  // True when any visible room is marked in globalWaterVis; rooms outside that list count as
  // unmarked.
  for (int i = 0; i < visibleRoomCount; ++i) {
    const int room = visibleRooms[i];
    if (room >= 0 && room < int(globalWaterVis.size()) && globalWaterVis[size_t(room)]) return true;
  }
  return false;
}

int CPortalSet::findBreakerByName(const char* name) const {
  for (size_t i = 0; i < breakers.size(); ++i)
    if (name && __qel_stricmp(breakers[i]->name, name) == 0) return int(i);
  return -1;
}

void CPortalSet::unload() {
  setName[0] = 0;
  setFileName[0] = 0;
  waterEnabled = 0;
  freeRoomMemory();
  lights.clear();
  probeList.clear();
  freeHardwareBrushMemory();
  // Each material reference is released and its mask zeroed before materialCount returns to 0.
  for (int i = 0; i < materialCount; ++i) {
    CMaterialCache::removeReference(materials[i]);
    materials[i] = nullptr;
    materialStreamedMasks[i] = 0;
  }
  materialCount = 0;
  resetBsp();
  resetStreamingGeometry(false);
  gNavMesh->empty();
  gWater->kill();
  gSkyBox->freeMemory();
  largeAllOutdoorSetFlag = 0;
  heapSizeOneView = heapSizeTwoViews = 0;
  viewerRoom = -1;
  CBasicLightInfo::resetTextureList();
}
