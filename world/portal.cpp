#include "world/portal.h"

#include "core/stream.h"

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
