#include "world/skybase.h"

#include <cmath>
#include <cstring>

#include "core/mathutil.h"
#include "core/random.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "world/portal_reader.h"

namespace {

CVector readVector(portalio::BlockReader& r) { return r.vector(); }

float horizontalLength(const CVector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

}  // namespace

bool SkyBoxLayerCommon::LoadBinary(portalio::BlockReader& r, String& error) {
  char material[256];
  r.text(textureName, 256);
  r.text(material, 256);
  opacity = r.real();
  fogAmount = r.real();
  materialName = material;
  noMaterial = materialName.empty();
  if (!r.ok) error = "Sky box: layer record cut short";
  return r.ok;
}

SkyBoxLayerCommon::~SkyBoxLayerCommon() {
  if (material) CMaterialCache::removeReference(material);
}

bool SkyBoxLayerCommon::Cache(String& error) {
  if (textureName[0]) {
    texture.setName(textureName);
    CMini3D::cacheTextureUngracefully(&texture);
  }
  // The reference held stays until the lookup is done, so that looking up
  // the same material again does not free it in between.
  CMaterial* previous = material;
  material = nullptr;
  bool ok = true;
  if (!materialName.empty()) {
    std::string name = materialName;
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    material = CMaterialCache::loadByName(name.c_str(), 1, error);
    if (material) {
      material->cacheUngracefully();
    } else {
      materialName.clear();
      noMaterial = true;
      ok = false;
    }
  }
  if (previous) CMaterialCache::removeReference(previous);
  return ok;
}

void SkyBoxLayerCommon::SetTextureName(const char* name) {
  std::strncpy(textureName, name ? name : "", sizeof textureName - 1);
  textureName[sizeof textureName - 1] = 0;
}

bool SkyBoxLayerPosition::LoadBinary(portalio::BlockReader& r) {
  position = readVector(r);
  return r.ok;
}

bool SkyBoxLayerSpinning::LoadBinary(portalio::BlockReader& r) {
  initial = readVector(r);
  rate = readVector(r);
  return r.ok;
}

void SkyBoxLayerSpinning::Process(float dt) {
  current.x = wrapPi(current.x + rate.x * dt);
  current.y = wrapPi(current.y + rate.y * dt);
  current.z = wrapPi(current.z + rate.z * dt);
}

bool SkyBoxLayerTranslating::LoadBinary(portalio::BlockReader& r) {
  start = readVector(r);
  velocity = readVector(r);
  radius = r.real();
  return r.ok;
}

void SkyBoxLayerTranslating::Process(float dt) {
  current = current + velocity * dt;
  if (horizontalLength(current) <= radius) return;
  float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
  if (speed == 0.0f) return;
  CVector d = velocity * (1.0f / speed);
  float h = horizontalLength(d);
  // Straight up or down never leaves the circle sideways: nothing to wrap.
  if (h == 0.0f) return;
  float s = radius / h - 0.00001f;
  current = CVector(-d.x * s, start.y, -d.z * s);
}

bool SkyBoxLayerWorldRotating::LoadBinary(portalio::BlockReader& r) {
  initial = readVector(r);
  rate = readVector(r);
  radius = r.real();
  return r.ok;
}

void SkyBoxLayerWorldRotating::place() {
  float pitch = current.x, heading = current.y;
  position = CVector(radius * std::sin(heading) * std::cos(pitch), -radius * std::sin(pitch),
                     radius * std::cos(heading) * std::cos(pitch));
}

void SkyBoxLayerWorldRotating::ReInit() {
  current = initial;
  place();
}

void SkyBoxLayerWorldRotating::Process(float dt) {
  current = current + rate * dt;
  place();
}

bool SkyBoxLayerFading::LoadBinary(portalio::BlockReader& r) {
  fadeDistance = r.real();
  return r.ok;
}

void SkyBoxLayerFading::update(float distance) {
  opacity = distance >= fadeDistance ? 0.0f : 1.0f - distance / fadeDistance;
}

bool SkyBoxLayerSizable::LoadBinary(portalio::BlockReader& r) {
  width = r.real();
  height = r.real();
  return r.ok;
}

bool SkyBoxLayerUsingModel::LoadBinary(portalio::BlockReader& r, String& error) {
  char name[128];
  r.text(name, 128);
  if (!r.ok) {
    error = "Sky box: layer record cut short";
    return false;
  }
  if (name[0] == 0) {
    error = "Sky box: a model layer has no model name";
    return false;
  }
  modelName = name;
  return true;
}

bool SkyBoxLayerStars::LoadBinary(portalio::BlockReader& r, String& error) {
  int32_t n = r.integer();
  if (!r.ok) {
    error = "Sky box: layer record cut short";
    return false;
  }
  // The vertex table holds 256 stars; a larger count would write past it.
  if (n < 0 || n > kMaxStars) {
    error.printf("Sky box: %d stars in a star field, at most %d", n, kMaxStars);
    return false;
  }
  count = n;
  return true;
}

void SkyBoxLayerStars::ReInit(float opacity) {
  constexpr float kPi = 3.14159265f;
  constexpr float kHalf = 0.0017453294f;
  constexpr float kRadius = 1000.0f;
  uint32_t alpha = uint32_t(int(255.0f * opacity)) & 0xffu;
  for (int s = 0; s < count; ++s) {
    float q1 = float(nextRandomNumber()), q2 = float(nextRandomNumber());
    int32_t q3 = nextRandomNumber();
    float a = -kPi + 2.0f * kPi * q1 / 2147483648.0f;
    float e = 0.15707964f + 1.0995574f * q2 / 2147483648.0f;
    uint32_t grey = uint32_t(q3 % 255);
    uint32_t color = alpha << 24 | grey * 0x010101u;
    const float corners[4][2] = {{e + kHalf, a + kHalf}, {e + kHalf, a - kHalf}, {e - kHalf, a - kHalf},
                                 {e - kHalf, a + kHalf}};
    for (int k = 0; k < 4; ++k) {
      float el = corners[k][0], az = corners[k][1];
      SStarVertex& v = vertices[s * 4 + k];
      v.position = CVector(kRadius * std::cos(el) * std::cos(az), kRadius * std::sin(el),
                           kRadius * std::cos(el) * std::sin(az));
      v.color = color;
      v.u = v.v = 0.5f;
    }
    const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) indices[s * 6 + k] = uint16_t(s * 4 + pattern[k]);
  }
}

namespace {

// The kinds. Drawing goes through the renderer, which the sky does not reach
// yet (see skybox.h); the animation and the records are complete.
class SkyBoxLayerDome : public SkyBoxLayerInfo {
public:
  SkyBoxLayerCommon common;
  SkyBoxLayerPosition position;
  SkyBoxLayerUsingModel model;
  SkyBoxLayerSpinning spin;
  SkyBoxLayerDome() { position.position = CVector(0.0f, -1.0f, 0.0f); }
  bool Cache(String& error, CStrList&) override { return common.Cache(error); }
  bool ReInit(String&, CStrList&) override {
    spin.ReInit();
    return true;
  }
  void Process(float dt) override { spin.Process(dt); }
  void Draw() override {}
  bool LoadBinary(portalio::BlockReader& r, String& error) override {
    return common.LoadBinary(r, error) && position.LoadBinary(r) && model.LoadBinary(r, error) &&
           spin.LoadBinary(r);
  }
  SkyBoxLayerCommon* GetCommon() override { return &common; }
  SkyBoxLayerPosition* GetPosition() override { return &position; }
  SkyBoxLayerUsingModel* GetModel() override { return &model; }
  SkyBoxLayerSpinning* GetSpin() override { return &spin; }
};

class SkyBoxLayerBillboard : public SkyBoxLayerInfo {
public:
  SkyBoxLayerCommon common;
  SkyBoxLayerSpinning spin;
  SkyBoxLayerWorldRotating rotation;
  SkyBoxLayerSizable size;
  bool Cache(String& error, CStrList&) override { return common.Cache(error); }
  bool ReInit(String&, CStrList&) override {
    spin.ReInit();
    rotation.ReInit();
    return true;
  }
  void Process(float dt) override {
    spin.Process(dt);
    rotation.Process(dt);
  }
  void Draw() override {}
  bool LoadBinary(portalio::BlockReader& r, String& error) override {
    return common.LoadBinary(r, error) && spin.LoadBinary(r) && rotation.LoadBinary(r) && size.LoadBinary(r);
  }
  SkyBoxLayerCommon* GetCommon() override { return &common; }
  SkyBoxLayerSpinning* GetSpin() override { return &spin; }
  SkyBoxLayerWorldRotating* GetWorldRotation() override { return &rotation; }
  SkyBoxLayerSizable* GetSize() override { return &size; }
};

class SkyBoxLayerCloud : public SkyBoxLayerInfo {
public:
  SkyBoxLayerCommon common;
  SkyBoxLayerSpinning spin;
  SkyBoxLayerTranslating translation;
  SkyBoxLayerFading fade;
  SkyBoxLayerSizable size;
  SkyBoxLayerCloud() {
    size.width = size.height = 100.0f;
    translation.start = CVector(0.0f, 100.0f, 0.0f);
  }
  bool Cache(String& error, CStrList&) override { return common.Cache(error); }
  bool ReInit(String&, CStrList&) override {
    spin.ReInit();
    translation.ReInit();
    // Layer positions are offsets from the camera, so the camera stands at
    // the origin of the sky.
    fade.update(horizontalLength(translation.current));
    return true;
  }
  void Process(float dt) override {
    spin.Process(dt);
    translation.Process(dt);
    fade.update(horizontalLength(translation.current));
  }
  void Draw() override {}
  bool LoadBinary(portalio::BlockReader& r, String& error) override {
    return common.LoadBinary(r, error) && spin.LoadBinary(r) && translation.LoadBinary(r) && fade.LoadBinary(r) &&
           size.LoadBinary(r);
  }
  SkyBoxLayerCommon* GetCommon() override { return &common; }
  SkyBoxLayerSpinning* GetSpin() override { return &spin; }
  SkyBoxLayerTranslating* GetTranslation() override { return &translation; }
  SkyBoxLayerFading* GetFade() override { return &fade; }
  SkyBoxLayerSizable* GetSize() override { return &size; }
};

class SkyBoxLayerStarField : public SkyBoxLayerInfo {
public:
  SkyBoxLayerCommon common;
  SkyBoxLayerStars stars;
  SkyBoxLayerStarField() { common.SetTextureName("white.tga"); }
  bool Cache(String& error, CStrList&) override { return common.Cache(error); }
  bool ReInit(String&, CStrList&) override {
    stars.ReInit(common.opacity);
    return true;
  }
  void Process(float) override {}
  void Draw() override {}
  bool LoadBinary(portalio::BlockReader& r, String& error) override {
    return common.LoadBinary(r, error) && stars.LoadBinary(r, error);
  }
  SkyBoxLayerCommon* GetCommon() override { return &common; }
  SkyBoxLayerStars* GetStars() override { return &stars; }
};

class SkyBoxLayerModel : public SkyBoxLayerInfo {
public:
  SkyBoxLayerCommon common;
  SkyBoxLayerUsingModel model;
  SkyBoxLayerSpinning spin;
  SkyBoxLayerTranslating translation;
  SkyBoxLayerModel() { translation.start = CVector(0.0f, -1.0f, 0.0f); }
  bool Cache(String& error, CStrList&) override { return common.Cache(error); }
  bool ReInit(String&, CStrList&) override {
    translation.ReInit();
    spin.ReInit();
    return true;
  }
  void Process(float dt) override {
    spin.Process(dt);
    translation.Process(dt);
  }
  void Draw() override {}
  bool LoadBinary(portalio::BlockReader& r, String& error) override {
    return common.LoadBinary(r, error) && model.LoadBinary(r, error) && spin.LoadBinary(r) &&
           translation.LoadBinary(r);
  }
  SkyBoxLayerCommon* GetCommon() override { return &common; }
  SkyBoxLayerUsingModel* GetModel() override { return &model; }
  SkyBoxLayerSpinning* GetSpin() override { return &spin; }
  SkyBoxLayerTranslating* GetTranslation() override { return &translation; }
};

}  // namespace

SkyBoxLayerInfo* SkyBoxLayerInfo::create(int kind) {
  SkyBoxLayerInfo* layer = nullptr;
  switch (kind) {
    case 1: layer = new SkyBoxLayerDome; break;
    case 2: layer = new SkyBoxLayerBillboard; break;
    case 3: layer = new SkyBoxLayerCloud; break;
    case 4: layer = new SkyBoxLayerStarField; break;
    case 5: layer = new SkyBoxLayerModel; break;
    default: return nullptr;
  }
  layer->kind = kind;
  return layer;
}
