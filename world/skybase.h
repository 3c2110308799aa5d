#pragma once
// The parts sky layers are built from, and the five layer kinds. Every part
// reads its record from the world file's sky block (little-endian).
//
// Layers are drawn around the camera: every position here is an offset from
// the view position in feet, angles are radians (pitch, heading, bank), and
// the sky box has already set the sky's near and far distances and turned the
// view by its own angles before a layer draws.

#include <cstdint>
#include <string>

#include "core/ql_string.h"
#include "core/vector.h"
#include "render/model_instance.h"
#include "render/render_records.h"
#include "render/texture.h"

class CMaterial;

class CStrList;
namespace blockio {
struct BlockReader;
}

struct SkyBoxLayerCommon {
  float opacity = 1.0f;
  float fogAmount = 0.0f;
  char textureName[256] = {};
  std::string materialName;
  bool noMaterial = true;
  CMaterial* material = nullptr;   // one reference held
  textureStruct texture;
  SkyBoxLayerCommon() = default;
  SkyBoxLayerCommon(const SkyBoxLayerCommon&) = delete;
  SkyBoxLayerCommon& operator=(const SkyBoxLayerCommon&) = delete;
  virtual ~SkyBoxLayerCommon();
  bool LoadBinary(blockio::BlockReader& r, String& error);
  // The texture (a missing one is fatal) and the material by name.
  bool Cache(String& error);
  bool MaterialIsUsed() const { return material != nullptr; }
  void SetTextureName(const char* name);
  const textureStruct* GetTexture() const { return &texture; }
  CMaterial* GetMaterial() const { return material; }
  // The texture to draw with: its record once it has a name, else null.
  textureStruct* namedTexture() { return texture.name[0] ? &texture : nullptr; }
};

struct SkyBoxLayerPosition {
  CVector position{0.0f, 100.0f, 0.0f};
  bool LoadBinary(blockio::BlockReader& r);
};

struct SkyBoxLayerSpinning {
  CVector initial{0.0f, 0.0f, 0.0f}, rate{0.0f, 0.0f, 0.0f}, current{0.0f, 0.0f, 0.0f};
  bool LoadBinary(blockio::BlockReader& r);
  void ReInit() { current = initial; }
  void Process(float dt);
};

struct SkyBoxLayerTranslating {
  CVector start{0.0f, 100.0f, 0.0f}, velocity{0.0f, 0.0f, 0.0f};
  float radius = 1000.0f;
  CVector current{0.0f, 100.0f, 0.0f};
  bool LoadBinary(blockio::BlockReader& r);
  void ReInit() { current = start; }
  void Process(float dt);
};

struct SkyBoxLayerWorldRotating {
  CVector initial{0.0f, 0.0f, 0.0f}, rate{0.0f, 0.0f, 0.0f};   // pitch, heading, bank
  float radius = 100.0f;
  CVector current{0.0f, 0.0f, 0.0f};
  CVector position{0.0f, 0.0f, 100.0f};
  bool LoadBinary(blockio::BlockReader& r);
  void ReInit();
  void Process(float dt);
  void place();
};

struct SkyBoxLayerFading {
  float fadeDistance = 1000.0f;
  float opacity = 1.0f;
  bool LoadBinary(blockio::BlockReader& r);
  void update(float distance);
};

struct SkyBoxLayerSizable {
  float width = 10.0f, height = 10.0f;
  bool LoadBinary(blockio::BlockReader& r);
};

struct SkyBoxLayerUsingModel {
  CModelInstance instance;   // model name "skydome01.smf" until a record names another
  SkyBoxLayerUsingModel() { instance.setModelName("skydome01.smf"); }
  bool LoadBinary(blockio::BlockReader& r, String& error);
  bool Cache(String& error, CStrList& warnings);
  // Draws the model at `position` turned by `orientation`: with the material,
  // else with the texture on its first mesh, else with its own materials.
  // Nothing without a cached model.
  void Draw(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& orientation,
            float opacity);
};

struct SkyBoxLayerStars {
  static constexpr int kMaxStars = 256;
  static constexpr float kRadius = 1000.0f;      // feet
  static constexpr float kHalfSize = 0.0017453294f;   // radians (0.1 degree)
  int32_t count = 200;
  SD3DLVertex vertices[kMaxStars * 4] = {};
  uint16_t indices[kMaxStars * 6] = {};
  bool LoadBinary(blockio::BlockReader& r, String& error);
  // New random places and greys; the alpha is the opacity's.
  void ReInit(float opacity);
  // All stars as one additive triangle list, with the material or else the
  // texture (white when it has none).
  void Draw(textureStruct* texture, CMaterial* material);
};

// A quad of half-extents width x height around `position`, on the plane of
// the x and y axes of the rotation of `angles`, added to the frame; its alpha
// is int(255 x opacity).
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& angles,
              float width, float height, float opacity);

class SkyBoxLayerInfo {
public:
  bool loaded = false;
  bool visible = false;
  int32_t kind = 0;

  virtual ~SkyBoxLayerInfo() = default;
  virtual bool Cache(String& error, CStrList& warnings) = 0;
  virtual bool ReInit(String& error, CStrList& warnings) = 0;
  virtual void Process(float dt) = 0;
  virtual void Draw() = 0;
  virtual bool LoadBinary(blockio::BlockReader& r, String& error) = 0;

  virtual SkyBoxLayerCommon* GetCommon() { return nullptr; }
  virtual SkyBoxLayerPosition* GetPosition() { return nullptr; }
  virtual SkyBoxLayerTranslating* GetTranslation() { return nullptr; }
  virtual SkyBoxLayerSpinning* GetSpin() { return nullptr; }
  virtual SkyBoxLayerWorldRotating* GetWorldRotation() { return nullptr; }
  virtual SkyBoxLayerFading* GetFade() { return nullptr; }
  virtual SkyBoxLayerSizable* GetSize() { return nullptr; }
  virtual SkyBoxLayerUsingModel* GetModel() { return nullptr; }
  virtual SkyBoxLayerStars* GetStars() { return nullptr; }

  // A new layer of the kind (1 dome .. 5 model), or null for any other kind.
  static SkyBoxLayerInfo* create(int kind);
};
