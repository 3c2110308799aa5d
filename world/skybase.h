#pragma once
// The parts sky layers are built from, and the five layer kinds. Every part
// reads its record from the world file's sky block (little-endian).

#include <cstdint>
#include <string>

#include "core/ql_string.h"
#include "core/vector.h"
#include "render/texture.h"

class CMaterial;

class CStrList;
namespace portalio {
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
  bool LoadBinary(portalio::BlockReader& r, String& error);
  // The texture (a missing one is fatal) and the material by name.
  bool Cache(String& error);
  bool MaterialIsUsed() const { return material != nullptr; }
  void SetTextureName(const char* name);
};

struct SkyBoxLayerPosition {
  CVector position{0.0f, 100.0f, 0.0f};
  bool LoadBinary(portalio::BlockReader& r);
};

struct SkyBoxLayerSpinning {
  CVector initial{0.0f, 0.0f, 0.0f}, rate{0.0f, 0.0f, 0.0f}, current{0.0f, 0.0f, 0.0f};
  bool LoadBinary(portalio::BlockReader& r);
  void ReInit() { current = initial; }
  void Process(float dt);
};

struct SkyBoxLayerTranslating {
  CVector start{0.0f, 100.0f, 0.0f}, velocity{0.0f, 0.0f, 0.0f};
  float radius = 1000.0f;
  CVector current{0.0f, 100.0f, 0.0f};
  bool LoadBinary(portalio::BlockReader& r);
  void ReInit() { current = start; }
  void Process(float dt);
};

struct SkyBoxLayerWorldRotating {
  CVector initial{0.0f, 0.0f, 0.0f}, rate{0.0f, 0.0f, 0.0f};   // pitch, heading, bank
  float radius = 100.0f;
  CVector current{0.0f, 0.0f, 0.0f};
  CVector position{0.0f, 0.0f, 100.0f};
  bool LoadBinary(portalio::BlockReader& r);
  void ReInit();
  void Process(float dt);
  void place();
};

struct SkyBoxLayerFading {
  float fadeDistance = 1000.0f;
  float opacity = 1.0f;
  bool LoadBinary(portalio::BlockReader& r);
  void update(float distance);
};

struct SkyBoxLayerSizable {
  float width = 10.0f, height = 10.0f;
  bool LoadBinary(portalio::BlockReader& r);
};

struct SkyBoxLayerUsingModel {
  std::string modelName = "skydome01.smf";
  bool LoadBinary(portalio::BlockReader& r, String& error);
};

struct SStarVertex {
  CVector position;
  uint32_t color;
  float u, v;
};

struct SkyBoxLayerStars {
  static constexpr int kMaxStars = 256;
  int32_t count = 200;
  SStarVertex vertices[kMaxStars * 4] = {};
  uint16_t indices[kMaxStars * 6] = {};
  bool LoadBinary(portalio::BlockReader& r, String& error);
  void ReInit(float opacity);
};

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
  virtual bool LoadBinary(portalio::BlockReader& r, String& error) = 0;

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
