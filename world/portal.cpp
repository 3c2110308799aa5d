/*
 * Reads the fixed-layout blocks of a world file into the level container and manages the storage
 * for its rooms and hardware brushes. The version header and initialisation data are read
 * statically, without touching the container. The lighting defaults must be read before the scene
 * parameters, because the scene block reapplies the ambient target that the lighting block set.
 * allocRoomMemory runs freeRoomMemory first, so every subsystem tied to the old rooms is torn down
 * before new rooms exist. Blocks read through BlockReader are checked once, after their fields are
 * taken, through its ok flag.
 */
#include "world/portal.h"

#include <string>

#include "core/asset_build_deps.h"
#include "core/fatal.h"
#include "core/file_stream.h"
#include "core/stream.h"
#include "core/block_reader.h"
#include "world/portal_render.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/dynamic_light_queue.h"
#include "render/texture.h"
#include "world/portbrek.h"

// The table's order is the file's order. Each word is compared as soon as it is read, so a
// mismatch stops the read partway through the header. The platform argument is ignored.
bool CPortalSet::loadVersionHeaderBinary(CInStream& stream, String& error, EPlatform) {
  static const struct {
    int32_t required;
    const char* message;
  } versions[9] = {
      {kBstVersion, "Wrong .BST version %d, current version is %d."},
      {kBstTextureVersion, "Wrong Texture version %d, current version is %d"},
      {kBstMaterialVersion, "Wrong Material version %d, current version is %d"},
      {kBstMeshVersion, "Wrong mesh version %d, current version is %d"},
      {kBstRenderPacketVersion, "Wrong render packet version %d, current version is %d"},
      {kBstBreakerVersion, "Wrong breaker version %d, current version is %d"},
      {kBstBreakerPropertiesVersion, "Wrong breaker properties version %d, current version is %d"},
      {kBstEventVersion, "Wrong event version %d, current version is %d"},
      {kBstLightPropertiesVersion, "Wrong light properties version %d, current version is %d"},
  };
  for (const auto& v : versions) {
    uint8_t b[4];
    if (stream.read(b, 4) != 4) {
      error = "World file header cut short";
      return false;
    }
    // The word is assembled little-endian whatever the host, so the bytes 85 00 00 00 give 133,
    // which is kBstVersion.
    int32_t value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    if (value != v.required) {
      error.printf(v.message, value, v.required);
      return false;
    }
  }
  return true;
}

// Example: "levels/dock.v2.bst" loses everything up to its last slash, giving "dock.v2.bst", then
// its last extension, giving "sets/dock.v2.bst". A null name becomes "" and then "_". "." and ".."
// both end as "_".
void CPortalSet::worldFilePath(const char* setName, String& path) {
  std::string base = setName ? setName : "";
  size_t slash = base.find_last_of("/\\:");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  if (base.empty() || base == "." || base == "..") base = "_";
  path.printf("sets/%s.bst", base.c_str());
}

// The outputs are written only when every read succeeds. A corrupt dependency list is a fatal
// report, not a false return.
bool CPortalSet::loadInitializationData(const char* path, int* heapSizeOneView, int* heapSizeTwoViews,
                                        bool* wantsOutdoorShadowMaps, String& error) {
  CInStreamFile in;
  if (!in.open(path, eFileModeBinary)) {
    error.printf("Can't open %s", path);
    return false;
  }
  if (!loadVersionHeaderBinary(in, error, EPlatform(0))) return false;
  if (!skipAssetBuildDependencyList(in)) GTFO("Corrupt skipping asset build dependency list");
  uint8_t b[12];
  if (in.read(b, 12) != 12) {
    error = "World file initialisation data cut short";
    return false;
  }
  // i is a byte offset, so word(4) is bytes 4 to 7 of the block.
  auto word = [&](int i) {
    return int32_t(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
  };
  *heapSizeOneView = word(0);
  *heapSizeTwoViews = word(4);
  *wantsOutdoorShadowMaps = word(8) != 0;
  return true;
}

// Word layout of the 70: 0 is the neighbour count, 1 to 30 are the neighbours, 31 is the point
// count, 32 to 64 are eleven xyz points, 65 is spare, 66 and 67 are the rooms, and 68 and 69 are
// blocking. Fields are stored before the checks, so on false the object still holds the refused
// record.
bool SDoorway::loadBinary(CInStream& stream, int roomCount, String& error) {
  uint8_t r[kRecordSize];
  if (stream.read(r, kRecordSize) != kRecordSize) {
    error = "Doorways: block cut short";
    return false;
  }
  auto word = [&](int i) {
    const uint8_t* p = r + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  auto real = [&](int i) {
    uint32_t w = word(i);
    float f;
    // The bit pattern is copied rather than cast, which avoids aliasing problems and assumes a
    // 4-byte float.
    __builtin_memcpy(&f, &w, 4);
    return f;
  };
  neighbourCount = int32_t(word(0));
  for (int i = 0; i < kMaxGraphNeighbours; ++i) neighbours[i] = int32_t(word(1 + i));
  pointCount = int32_t(word(31));
  for (int i = 0; i < kMaxGraphPoints; ++i) points[i] = CVector(real(32 + 3 * i), real(33 + 3 * i), real(34 + 3 * i));
  spare = int32_t(word(65));
  roomA = int32_t(word(66));
  roomB = int32_t(word(67));
  blocking[0] = int32_t(word(68));
  blocking[1] = int32_t(word(69));
  // All eleven point slots are read whatever the count, so the count is checked only afterwards.
  if (pointCount < 0 || pointCount > kMaxGraphPoints) {
    error.printf("Doorways: %d polygon points, at most %d", pointCount, kMaxGraphPoints);
    return false;
  }
  if (roomA < 0 || roomA >= roomCount || roomB < 0 || roomB >= roomCount) {
    error.printf("Doorways: rooms %d and %d outside the %d rooms", roomA, roomB, roomCount);
    return false;
  }
  // The neighbour list is rebuilt from the rooms after loading.
  neighbourCount = 0;
  return true;
}

using blockio::BlockReader;

namespace {

// Longest water material name read; the field has no length of its own.
constexpr size_t kMaxWaterMaterialName = 255;

}  // namespace

// Eight fields of 4 bytes each: the ambient colour, the moon ambient, then two words. Current and
// target are set equal, so no ambient ramp starts.
bool CPortalSet::loadLightingDefaultsBinary(CInStream& stream, String& error) {
  BlockReader r{stream};
  float ambient[3], moon[3];
  for (float& f : ambient) f = r.real();
  for (float& f : moon) f = r.real();
  int32_t option = r.integer();
  int32_t level = r.integer();
  if (!r.ok) {
    error = "Lighting defaults: block cut short";
    return false;
  }
  ambientCurrent[0] = ambientTarget[0] = ambient[0];
  ambientCurrent[1] = ambientTarget[1] = ambient[1];
  ambientCurrent[2] = ambientTarget[2] = ambient[2];
  setMoonAmbient(moon[0], moon[1], moon[2]);
  moonOptionFlag = option != 0;
  levelOptionWord = level;
  return true;
}

bool CPortalSet::loadSceneParametersBinary(CInStream& stream, String& error) {
  BlockReader r{stream};
  // Only zero or non-zero matters, so the word is taken in whatever order it
  // was stored.
  uint8_t moonWord[4] = {0, 0, 0, 0};
  // The moon word bypasses the reader but records a short read in r.ok, so the single check after
  // the fixed fields covers it as well.
  if (stream.read(moonWord, 4) != 4) r.ok = false;
  int32_t moonOn = (moonWord[0] | moonWord[1] | moonWord[2] | moonWord[3]) != 0 ? 1 : 0;
  int32_t fogOn = r.integer();
  int32_t fogRgb[3];
  for (int32_t& c : fogRgb) c = r.integer();
  float begin = r.real(), end = r.real(), maximum = r.real();
  int32_t volOn = r.integer();
  int32_t particles = r.integer();
  float halfSize = r.real(), opacity = r.real();
  float vx = r.real(), vy = r.real(), vz = r.real();
  int32_t style = r.integer();
  float reservedF[3];
  for (float& f : reservedF) f = r.real();
  uint32_t reservedW[4];
  for (uint32_t& w : reservedW) w = r.word();
  int32_t waterOn = r.integer();
  float height = r.real();
  int32_t waterRgb[3];
  for (int32_t& c : waterRgb) c = r.integer();
  float waterAlpha = r.real();
  int32_t custom = r.integer();
  if (!r.ok) {
    error = "Scene parameters: block cut short";
    return false;
  }
  // The name and its NUL are padded to a multiple of 4 bytes.
  std::string name;
  // The name is read in 4-byte chunks and stops at the first chunk holding a NUL. For example,
  // "sea" fits in one chunk, while "lake" needs a second, all-NUL chunk. At most 255 characters
  // are accepted; a 256-character name fails after its 64th chunk.
  for (;;) {
    uint8_t b[4];
    if (stream.read(b, 4) != 4) {
      error = "Scene parameters: block cut short";
      return false;
    }
    int i = 0;
    while (i < 4 && b[i] != 0) name.push_back(char(b[i++]));
    if (i < 4) break;
    if (name.size() > kMaxWaterMaterialName) {
      error.printf("Scene parameters: water material name longer than %d characters", int(kMaxWaterMaterialName));
      return false;
    }
  }
  // The reader wraps the same stream, so these fields follow straight after the name's padding.
  float waterF[3];
  for (float& f : waterF) f = r.real();
  int32_t waterW[2];
  for (int32_t& w : waterW) w = r.integer();
  int32_t largeOutdoor = r.integer();
  int32_t last = r.integer();
  if (!r.ok) {
    error = "Scene parameters: block cut short";
    return false;
  }

  // Nothing is stored until the whole block, name included, has been read and checked, so a failed
  // block leaves the previous scene settings intact.
  moonEnabled = moonOn;
  fogEnabled = fogOn;
  volFogEnabled = volOn;
  volFogParticleCount = particles;
  volFogHalfSize = halfSize;
  volFogOpacityScale = opacity;
  volFogVelocity = CVector(vx, vy, vz);
  fogStyleWord = style;
  for (int i = 0; i < 3; ++i) sceneReservedFloats[i] = reservedF[i];
  for (int i = 0; i < 4; ++i) sceneReservedWords[i] = reservedW[i];
  waterEnabled = waterOn;
  waterHeight = height;
  for (int i = 0; i < 3; ++i) waterColor[i] = waterRgb[i];
  waterOpacity = waterAlpha;
  waterCustomMaterial = custom;
  waterMaterialName = name;
  for (int i = 0; i < 3; ++i) waterParameters[i] = waterF[i];
  for (int i = 0; i < 2; ++i) waterParameterWords[i] = waterW[i];
  largeAllOutdoorSetFlag = largeOutdoor;
  sceneReservedLast = last;
  // A ramp time of 0 applies the values at once. The ambient passed here is the target the
  // lighting defaults block left.
  setAmbientLight(ambientTarget[0], ambientTarget[1], ambientTarget[2], 0.0f);
  setFog(fogRgb[0], fogRgb[1], fogRgb[2], begin, end, maximum, 0.0f);
  return true;
}

// Room slots are filled from 0, and each room's index is its slot. A count below 1 leaves no rooms
// and an empty water visibility list, because freeRoomMemory has already cleared it.
void CPortalSet::allocRoomMemory(int count) {
  freeRoomMemory();
  if (count > kMaxRooms)
    GTFO("Exceeded kMaxRooms (%d) room count as defined by PORTAL_MAX_ROOMS in global for this platform\n", kMaxRooms);
  if (count < 1) return;
  for (int i = 0; i < count; ++i) {
    rooms[i] = new CRoom;
    rooms[i]->index = i;
  }
  roomCount = count;
  globalWaterVis.assign(size_t(count), 1);
}

// Subsystems built over the rooms are reset or emptied first. The rooms themselves are deleted
// last, by releaseRooms, and the breaker and doorway lists are cleared after that. Global
// subsystems that are absent are skipped.
void CPortalSet::freeRoomMemory() {
  killVolFog();
  resetStreamingGeometry(false);
  releaseStreamingHeap();
  if (gPhysics) gPhysics->killSet();
  resetChunks();
  if (gDynamicLightQueue) gDynamicLightQueue->count = 0;
  queuedPartSwitchCount = 0;
  backdropPartCount = 0;
  CBoundingVolumeNode::freeSetBVT();
  if (gSweepObjects) gSweepObjects->freeQuadtree();
  forgetPortalRenderLists();
  releaseRooms();
  breakers.clear();
  doorwayList.clear();
}

// Every slot up to kMaxRooms is deleted, not just roomCount of them. Empty slots are null, so
// deleting them does nothing.
void CPortalSet::releaseRooms() {
  for (int i = 0; i < kMaxRooms; ++i) {
    delete rooms[i];
    rooms[i] = nullptr;
  }
  roomCount = 0;
  viewerRoom = -1;
  globalWaterVis.clear();
  visibleRoomCount = 0;
}

CPortalSet::~CPortalSet() {
  // Only what the container owns: at exit the other subsystems may be gone.
  CBoundingVolumeNode::freeSetBVT();
  releaseRooms();
  resetBsp();
}

// With no rooms nothing is read. After a short read the list keeps its earlier contents, which
// allocRoomMemory sets to 1 for every room.
bool CPortalSet::loadGlobalWaterVisibilityBinary(CInStream& stream, String& error) {
  if (roomCount == 0) return true;
  std::vector<uint8_t> bytes(size_t(roomCount), 0);
  if (stream.read(bytes.data(), roomCount) != roomCount) {
    error = "Global water visibility: block cut short";
    return false;
  }
  globalWaterVis = bytes;
  return true;
}

void CPortalSet::freeHardwareBrushMemory() {
  hardwareBrushMeshes.clear();
  hardwareBrushInstances.clear();
}

// The instances come before the meshes, yet each instance's mesh index is checked against the mesh
// count already read. For example, with 3 meshes, an instance naming mesh 3 refuses the block.
// Every failure clears both lists.
bool CPortalSet::loadHardwareBrushesBinary(CInStream& stream, String& error) {
  freeHardwareBrushMemory();
  BlockReader r{stream};
  int32_t meshCount = r.integer();
  int32_t instanceCount = r.integer();
  if (!r.ok) {
    error = "Hardware brushes: block cut short";
    return false;
  }
  if (instanceCount < 0) {
    error.printf("Hardware brushes: %d instances", instanceCount);
    return false;
  }
  // Records are taken one at a time, so a count larger than the file costs
  // no more than the bytes that are there.
  for (int32_t i = 0; i < instanceCount; ++i) {
    SHardwareBrushInstance b;
    b.meshIndex = r.integer();
    b.position.x = r.real();
    b.position.y = r.real();
    b.position.z = r.real();
    for (auto& row : b.orientation.m)
      for (float& f : row) f = r.real();
    if (!r.ok) {
      freeHardwareBrushMemory();
      error = "Hardware brushes: block cut short";
      return false;
    }
    if (b.meshIndex < 0 || b.meshIndex >= meshCount) {
      freeHardwareBrushMemory();
      error.printf("Hardware brushes: instance %d names mesh %d of %d", i, b.meshIndex, meshCount < 0 ? 0 : meshCount);
      return false;
    }
    hardwareBrushInstances.push_back(b);
  }
  // The product is taken in 64 bits, so a mesh count near INT_MAX cannot overflow. Each mesh is
  // assumed to need at least its header plus 4 bytes of what remains in the stream.
  if (meshCount < 0 || !BlockReader{stream}.mayHold(int64_t(meshCount) * (CMesh::kHeaderBytes + 4))) {
    freeHardwareBrushMemory();
    error.printf("Hardware brushes: %d meshes, more than the file holds", meshCount);
    return false;
  }
  for (int32_t i = 0; i < meshCount; ++i) {
    auto mesh = std::make_unique<CMesh>();
    mesh->loadHeader(stream);
    mesh->loadData(stream);
    hardwareBrushMeshes.push_back(std::move(mesh));
  }
  return true;
}
