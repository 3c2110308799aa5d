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
