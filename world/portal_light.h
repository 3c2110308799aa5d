#pragma once
// The level's static lights and lighting probes, and the pieces of them that
// stand on their own: the ambient cube's texel lookup and the script-visible
// light state.

#include <cstdint>
#include <vector>

#include "core/ql_string.h"
#include "core/vector.h"
#include "render/light_info.h"
#include "render/render_records.h"
#include "render/texture.h"

class CInStream;
class CStrList;

// One texel of an ambient cube (6 faces of 4 x 4 32-bit texels, face after
// face, rows of 4) in the direction d; null texels give 0.
uint32_t sampleAmbientCube(const uint32_t* texels, CVector d);

// A light's colour from script floats: each held to 0..1, times 255,
// truncated, packed 0xRRGGBB.
uint32_t packLightColor(float r, float g, float b);
// A light's intensity from a script, held to -4..4.
float clampLightIntensity(float intensity);

// A texture a room or probe streams: the texture handle (264 bytes in the
// file: a word, the cache link, the 256-byte name) and its format (seven
// words). Present when the name is not empty.
struct SStreamingTexture {
  static constexpr int kRecordSize = 292;
  textureStruct texture;
  SAPITextureFormat format{};
  bool isPresent() const { return texture.name[0] != 0; }
  // The file's cache link means nothing here: the handle starts unresolved
  // (-1). A name without its NUL is cut at 255 characters. False when the
  // stream runs dry.
  bool loadBinary(CInStream& stream);
};

inline constexpr int kMaxLightKeptValues = 64;

class CPortalLight : public CBasicLightInfo {
public:
  std::vector<int32_t> keptValues;   // carried for the file format; at most 64
  bool enabled = true;
  // The light as a script object (registered on first use, portal_script.cpp);
  // a copy registers itself anew.
  uint32_t scriptReference();
  static void initClass();   // the script class "CPortalLight" and its six natives

  CPortalLight();
  CPortalLight(const CPortalLight& other) : CBasicLightInfo(other), keptValues(other.keptValues), enabled(other.enabled) {}
  CPortalLight& operator=(const CPortalLight& other);
  ~CPortalLight();
  // Defaults, the record, then the derived values. A record cut short or with
  // more than 64 kept values fails with the reason in error.
  bool loadBinary(CInStream& stream, String& error);

private:
  uint32_t m_scriptReference = 0;
};

class CLightingProbe {
public:
  static constexpr int kRecordSize = 620;
  CVector position{0.0f, 0.0f, 0.0f};
  CEulerAngles orientation{0.0f, 0.0f, 0.0f};
  CVector direction{0.0f, -1.0f, 0.0f};
  SStreamingTexture ambientCube;
  SStreamingTexture environmentCube;
  uint8_t* ambientCubeBlock = nullptr;       // resident texels in the streaming heap
  uint8_t* environmentCubeBlock = nullptr;

  static textureStruct defaultEnvMap;        // "_default_env_cube.tga"

  bool loadBinary(CInStream& stream, String& error);
  // Caches the ambient cube's header when there is one.
  bool cache(String& error, CStrList& warnings);
  // Callable on a null probe: then, or with either cube not loaded, the black
  // cube and the default environment map are selected.
  static void select(CLightingProbe* probe);
  uint32_t sampleAmbient(CVector direction) const;
};

struct SLightingProbePosAndIndex {
  CVector position;
  int32_t index = 0;
};
