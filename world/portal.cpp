#include "world/portal.h"

#include <string>

#include "core/fatal.h"
#include "core/file_stream.h"
#include "core/stream.h"
#include "render/texture.h"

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
    int32_t value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    if (value != v.required) {
      error.printf(v.message, value, v.required);
      return false;
    }
  }
  return true;
}

void CPortalSet::worldFilePath(const char* setName, String& path) {
  std::string base = setName ? setName : "";
  size_t slash = base.find_last_of("/\\:");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  if (base.empty() || base == "." || base == "..") base = "_";
  path.printf("sets/%s.bst", base.c_str());
}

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
  auto word = [&](int i) {
    return int32_t(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
  };
  *heapSizeOneView = word(0);
  *heapSizeTwoViews = word(4);
  *wantsOutdoorShadowMaps = word(8) != 0;
  return true;
}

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
