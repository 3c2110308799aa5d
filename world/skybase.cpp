/*
 * Loads, animates and draws the sky box's layers. Each layer kind joins small parts: common
 * texture, material, opacity and fog; position; spin; translation; world rotation; fade; size;
 * stars; model. Each part reads its own fields in a fixed order, and the kind's LoadBinary chains
 * the parts with && so the first failure stops the read. Cache loads textures, materials and
 * models, ReInit resets the animated state, and Process advances it by dt. Draw snapshots
 * render-API state in a CSkyLayerState, sets blend and fog, and places geometry relative to the
 * view position so the sky travels with the camera.
 */
#include "world/skybase.h"

#include <cmath>
#include <cstring>

#include "core/mathutil.h"
#include "core/random.h"
#include "core/str_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "core/block_reader.h"

namespace {

CVector readVector(blockio::BlockReader& r) { return r.vector(); }

// Length in the x-z plane, ignoring height: (3, 9, 4) gives 5.
float horizontalLength(const CVector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The camera position; every layer's position is an offset from it.
CVector viewPosition() { return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz); }

CEulerAngles anglesOf(const CVector& v) { return CEulerAngles(v.x, v.y, v.z); }

// Opacity 0..1 to an alpha byte for the top of a packed colour: 0.5 gives int(127.5) = 127, and
// the mask keeps only the low byte.
uint32_t alphaOf(float opacity) { return uint32_t(int(255.0f * opacity)) & 0xffu; }

// The render-API state a layer's draw changes, given back when it ends.
class CSkyLayerState {
public:
  // Snapshots every piece of render state the layer draws touch; declaring one at the top of a
  // draw scope hands it back at scope end, early returns included.
  CSkyLayerState()
      : fogFlag_(CMini3D::fogFlag), fogColor_(CMini3D::getFogColor()), fogMin_(CMini3D::fogMin),
        fogMax_(CMini3D::fogMax), fogMaxValue_(CMini3D::fogMaxValue), lighting_(CMini3D::useLighting),
        blend_(CMini3D::blendFlag), polyFlag_(CMini3D::polyFlag), mtb_(CMini3D::getMultiTextureBlend()),
        srcBlend_(CMini3D::srcBlend), destBlend_(CMini3D::destBlendFlag) {
    CMini3D::getARGB(&colour_[0], &colour_[1], &colour_[2], &colour_[3]);
  }
  // The packed fog colour is split into red, green and blue bytes (bits 16, 8 and 0) because
  // setFog takes them apart.
  ~CSkyLayerState() {
    CMini3D::setFog(int(fogColor_ >> 16 & 0xff), int(fogColor_ >> 8 & 0xff), int(fogColor_ & 0xff), fogMin_, fogMax_,
                    fogMaxValue_);
    CMini3D::fogFlag = fogFlag_;
    CMini3D::setARGB(colour_[0], colour_[1], colour_[2], colour_[3]);
    CMini3D::setLightEnable(lighting_);
    CMini3D::blendFlag = blend_;
    CMini3D::polyFlag = polyFlag_;
    CMini3D::setMultiTextureBlend(mtb_);
    CMini3D::setSrcBlend(ESourceBlend(srcBlend_));
    CMini3D::setDestBlend(destBlend_);
  }
  // Not copyable, so each snapshot is restored exactly once.
  CSkyLayerState(const CSkyLayerState&) = delete;
  CSkyLayerState& operator=(const CSkyLayerState&) = delete;

private:
  int32_t fogFlag_;
  uint32_t fogColor_;
  float fogMin_, fogMax_, fogMaxValue_;
  float colour_[4];
  int32_t lighting_, blend_, polyFlag_, mtb_, srcBlend_, destBlend_;
};

// A layer's fog: its amount as a constant veil of the fog colour over the
// whole layer (every layer lies beyond the near distance), or none.
void applyLayerFog(float amount) {
  if (amount > 0.0f) {
    const uint32_t c = CMini3D::getFogColor();
    // The fog ramp runs from 0 to the near distance with `amount` as its ceiling, so anything past
    // the near plane gets the full amount.
    CMini3D::setFog(int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff), 0.0f, CMini3D::nearClip, amount);
    CMini3D::fogFlag = 1;
  } else {
    // A zero or negative amount switches fog off for the layer.
    CMini3D::fogFlag = 0;
  }
}

// Selects the material, else binds the texture on stage 0, else white.
void selectSurface(textureStruct* texture, CMaterial* material) {
  if (material) {
    material->select();
  } else if (texture) {
    CMini3D::texture(texture, eTextureStage0);
  } else {
    CMini3D::selectWhiteTexture(eTextureStage0);
  }
}

}  // namespace

// Record order: 256-byte texture name, 256-byte material name, opacity, fog amount. r.ok is
// checked once at the end, so a short read fails the whole record. An empty material name sets
// noMaterial.
bool SkyBoxLayerCommon::LoadBinary(blockio::BlockReader& r, String& error) {
  char materialText[256];
  r.text(textureName, 256);
  r.text(materialText, 256);
  opacity = r.real();
  fogAmount = r.real();
  materialName = materialText;
  noMaterial = materialName.empty();
  if (!r.ok) error = "Sky box: layer record cut short";
  return r.ok;
}

// Each layer holds one cache reference to its material and gives it back here.
SkyBoxLayerCommon::~SkyBoxLayerCommon() {
  if (material) CMaterialCache::removeReference(material);
}

bool SkyBoxLayerCommon::Cache(String& error) {
  // The texture is cached only when a name was given, and an empty name leaves the texture
  // untouched.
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
    // Strips an extension only from the last path component: "sky/clouds.mat" becomes
    // "sky/clouds", while in "v1.2/sky" the dot lies before the slash and is kept.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    material = CMaterialCache::loadByName(name.c_str(), 1, error);
    if (material) {
      material->cacheUngracefully();
    } else {
      // On a failed lookup the name is cleared and noMaterial set, so later Cache calls do not
      // retry it, and false is returned.
      materialName.clear();
      noMaterial = true;
      ok = false;
    }
  }
  if (previous) CMaterialCache::removeReference(previous);
  return ok;
}

void SkyBoxLayerCommon::SetTextureName(const char* name) {
  // A null name counts as empty; longer names are cut to the buffer size minus one, and the next
  // line always terminates the buffer.
  std::strncpy(textureName, name ? name : "", sizeof textureName - 1);
  textureName[sizeof textureName - 1] = 0;
}

bool SkyBoxLayerPosition::LoadBinary(blockio::BlockReader& r) {
  position = readVector(r);
  return r.ok;
}

bool SkyBoxLayerSpinning::LoadBinary(blockio::BlockReader& r) {
  // Record order: initial angles, then rate per second.
  initial = readVector(r);
  rate = readVector(r);
  return r.ok;
}

void SkyBoxLayerSpinning::Process(float dt) {
  // Each angle advances by rate × dt, e.g. rate.y 0.5 and dt 0.1 add 0.05, then passes through
  // wrapPi.
  current.x = wrapPi(current.x + rate.x * dt);
  current.y = wrapPi(current.y + rate.y * dt);
  current.z = wrapPi(current.z + rate.z * dt);
}

// Record order: start, velocity, radius.
bool SkyBoxLayerTranslating::LoadBinary(blockio::BlockReader& r) {
  start = readVector(r);
  velocity = readVector(r);
  radius = r.real();
  return r.ok;
}

// Moves by velocity × dt; once the horizontal distance exceeds radius, the layer re-enters on the
// opposite side of the circle, heading inward along its velocity.
void SkyBoxLayerTranslating::Process(float dt) {
  current = current + velocity * dt;
  if (horizontalLength(current) <= radius) return;
  float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
  // A still layer left outside the circle stays where it is.
  if (speed == 0.0f) return;
  CVector d = velocity * (1.0f / speed);
  float h = horizontalLength(d);
  // Straight up or down never leaves the circle sideways: nothing to wrap.
  if (h == 0.0f) return;
  // Scaling by radius / h puts the horizontal distance at radius minus 0.00001·h, just inside, so
  // the next step's test does not fire at once. Example: velocity (10, 0, 0), radius 100: after x
  // passes 100, d = (1, 0, 0), h = 1, and current becomes (-99.99999, start.y, 0).
  float s = radius / h - 0.00001f;
  // The height goes back to start.y at each wrap.
  current = CVector(-d.x * s, start.y, -d.z * s);
}

bool SkyBoxLayerWorldRotating::LoadBinary(blockio::BlockReader& r) {
  initial = readVector(r);
  rate = readVector(r);
  radius = r.real();
  return r.ok;
}

// Places the layer on a sphere of `radius`, with pitch from current.x and heading from current.y.
// Heading 0, pitch 0 gives (0, 0, radius); positive pitch lowers y.
void SkyBoxLayerWorldRotating::place() {
  float pitch = current.x, heading = current.y;
  position = CVector(radius * std::sin(heading) * std::cos(pitch), -radius * std::sin(pitch),
                     radius * std::cos(heading) * std::cos(pitch));
}

// ReInit must run before the first Draw, since position is only set by place().
void SkyBoxLayerWorldRotating::ReInit() {
  current = initial;
  place();
}

void SkyBoxLayerWorldRotating::Process(float dt) {
  current = current + rate * dt;
  place();
}

bool SkyBoxLayerFading::LoadBinary(blockio::BlockReader& r) {
  fadeDistance = r.real();
  return r.ok;
}

// A linear fade with horizontal distance: fadeDistance 200 and distance 50 give 0.75, and at or
// beyond fadeDistance the result is 0. With fadeDistance 0, any non-negative distance gives 0.
void SkyBoxLayerFading::update(float distance) {
  opacity = distance >= fadeDistance ? 0.0f : 1.0f - distance / fadeDistance;
}

bool SkyBoxLayerSizable::LoadBinary(blockio::BlockReader& r) {
  width = r.real();
  height = r.real();
  return r.ok;
}

// A 128-byte model name; a short read or an empty name fails with its own message.
bool SkyBoxLayerUsingModel::LoadBinary(blockio::BlockReader& r, String& error) {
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
  instance.setModelName(name);
  return true;
}

bool SkyBoxLayerUsingModel::Cache(String& error, CStrList& warnings) {
  // An instance with no model name has nothing to cache and succeeds.
  if (!instance.modelName[0]) return true;
  return instance.cache(error, warnings, true);
}

void SkyBoxLayerUsingModel::Draw(textureStruct* texture, CMaterial* material, const CVector& position,
                                 const CEulerAngles& orientation, float opacity) {
  CModel* model = instance.modelPtr;
  if (!model) return;
  CMini3D::enableClipping();
  // The model sits at a fixed offset from the camera, so it never grows nearer as the camera
  // moves.
  CMini3D::setOrigin(viewPosition() + position);
  // The sky box is drawn only by the scene clear and the water reflection,
  // both in the lit modes, where the white world shows its models grey.
  if (gRenderWhiteWorld) CMini3D::setARGB(CMini3D::constantColorA, 0.86f, 0.86f, 0.86f);
  CMini3D::blendFlag = 1;
  CMini3D::setOpacity(opacity);
  CMini3D::instance(orientation, CVector(0.0f, 0.0f, 0.0f));
  CMesh* first = model->partCount() > 0 ? model->parts[0].mesh.get() : nullptr;
  // A material or texture is applied to the first part's mesh alone. With neither, the instance
  // draws with its own surfaces. A model without parts draws nothing when a material or texture is
  // given.
  if (material && first) {
    material->select();
    first->render();
  } else if (texture && first) {
    CMini3D::texture(texture, eTextureStage0);
    first->render();
  } else if (!material && !texture) {
    instance.render();
  }
  // Blend, the instance transform and the white-world colour are reset here by hand, because this
  // draw has no CSkyLayerState of its own.
  CMini3D::blendFlag = 0;
  CMini3D::instanceRestore();
  if (gRenderWhiteWorld) CMini3D::setARGB(CMini3D::constantColorA, 1.0f, 1.0f, 1.0f);
}

bool SkyBoxLayerStars::LoadBinary(blockio::BlockReader& r, String& error) {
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

// Builds the star quads once. The opacity is baked into each vertex's alpha here, so opacity
// changes show only after the next ReInit.
void SkyBoxLayerStars::ReInit(float opacity) {
  constexpr float kHalf = kHalfSize;
  const uint32_t alpha = alphaOf(opacity);
  for (int s = 0; s < count; ++s) {
    float q1 = float(nextRandomNumber()), q2 = float(nextRandomNumber());
    int32_t q3 = nextRandomNumber();
    // q1 / 2^31 scales the random draw into a fraction, so for draws in 0..2^31 the azimuth spans
    // -π to π.
    float a = -kPi + 2.0f * kPi * q1 / 2147483648.0f;
    float e = 0.15707964f + 1.0995574f * q2 / 2147483648.0f;
    // The grey level comes from q3 % 255. grey × 0x010101 copies it into red, green and blue: 0x40
    // gives 0x404040 under the alpha.
    uint32_t grey = uint32_t(q3 % 255);
    uint32_t color = alpha << 24 | grey * 0x010101u;
    // Each star is a small patch ±kHalf in elevation and azimuth, mapped onto a sphere of kRadius
    // around the camera.
    const float corners[4][2] = {{e + kHalf, a + kHalf}, {e + kHalf, a - kHalf}, {e - kHalf, a - kHalf},
                                 {e - kHalf, a + kHalf}};
    for (int k = 0; k < 4; ++k) {
      float el = corners[k][0], az = corners[k][1];
      SD3DLVertex& v = vertices[s * 4 + k];
      v.x = kRadius * std::cos(el) * std::cos(az);
      v.y = kRadius * std::sin(el);
      v.z = kRadius * std::cos(el) * std::sin(az);
      v.reserved = 0;
      v.color = color;
      v.color2 = 0;
      v.u = v.v = 0.5f;
    }
    const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
    // Two triangles per star (0,1,2 and 0,2,3), offset by the star's first vertex s × 4.
    for (int k = 0; k < 6; ++k) indices[s * 6 + k] = uint16_t(s * 4 + pattern[k]);
  }
}

// Stars are drawn blended with destination blend 1 and without fog. Default material states are
// set only when no material will supply its own.
void SkyBoxLayerStars::Draw(textureStruct* texture, CMaterial* material) {
  if (count <= 0) return;
  CSkyLayerState saved;
  CMini3D::enableClipping();
  CMini3D::setOrigin(viewPosition());
  if (!material) CMini3D::setDefaultMaterialStates();
  selectSurface(texture, material);
  CMini3D::blendFlag = 1;
  CMini3D::setDestBlend(1);
  CMini3D::fogFlag = 0;
  // count × 4 vertices and count × 2 triangles, matching what ReInit filled.
  CMini3D::polyList(vertices, count * 4, indices, count * 2);
}

// Draws one blended quad at `position` from the camera. Its axes are the rotation's first two
// columns scaled by width and height, so those are half-extents and the quad spans 2·width by
// 2·height.
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& angles,
              float width, float height, float opacity) {
  CSkyLayerState saved;
  CMini3D::setOrigin(viewPosition());
  const CMatrix r = matrixFromAngles(angles);
  const CVector x = CVector(r.m[0][0], r.m[1][0], r.m[2][0]) * width;
  const CVector y = CVector(r.m[0][1], r.m[1][1], r.m[2][1]) * height;
  // Writes into the shared temporary vertex buffer, which stays valid only until the next user of
  // that buffer.
  auto* v = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
  const uint32_t colour = alphaOf(opacity) << 24 | 0xffffffu;
  const CVector corners[4] = {position - x + y, position + x + y, position + x - y, position - x - y};
  const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  for (int k = 0; k < 4; ++k) v[k] = {corners[k].x, corners[k].y, corners[k].z, 0, colour, 0, uv[k][0], uv[k][1]};
  CMini3D::blendFlag = 1;
  CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
  CMini3D::setDestBlend(1);
  CMini3D::setLightEnable(0);
  CMini3D::enableClipping();
  CMini3D::setTextureClamp(0, 0);
  selectSurface(texture, material);
  static const uint16_t kTriangles[6] = {0, 1, 2, 0, 2, 3};
  CMini3D::polyList(v, 4, kTriangles, 2);
}

namespace {

// The kinds.
class SkyBoxLayerDome : public SkyBoxLayerInfo {
public:
  SkyBoxLayerCommon common;
  SkyBoxLayerPosition position;
  SkyBoxLayerUsingModel model;
  SkyBoxLayerSpinning spin;
  // The default position is overwritten when a record is loaded.
  SkyBoxLayerDome() { position.position = CVector(0.0f, -1.0f, 0.0f); }
  // && short-circuits, so the model is not cached when the texture or material fails.
  bool Cache(String& error, CStrList& warnings) override {
    return common.Cache(error) && model.Cache(error, warnings);
  }
  bool ReInit(String&, CStrList&) override {
    spin.ReInit();
    return true;
  }
  void Process(float dt) override { spin.Process(dt); }
  void Draw() override {
    {
      CSkyLayerState saved;
      CMini3D::setMultiTextureBlend(0);
      CMini3D::blendFlag = 1;
      CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
      // Destination blend 0 here, where the other quads and stars use 1.
      CMini3D::setDestBlend(0);
      CMini3D::enableClipping();
      CMini3D::polyFlag = 0;
      CMini3D::setTextureClamp(0, 0);
      CMini3D::setLightEnable(0);
      applyLayerFog(common.fogAmount);
      model.Draw(common.namedTexture(), common.GetMaterial(), position.position, anglesOf(spin.current),
                 common.opacity);
    }
    CMini3D::setDefaultMaterialStates();
  }
  bool LoadBinary(blockio::BlockReader& r, String& error) override {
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
  void Draw() override {
    CSkyLayerState saved;
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0;
    applyLayerFog(common.fogAmount);
    // Facing the camera, turned about the view axis by the spin.
    CEulerAngles angles = CMini3D::getViewOrientation();
    angles.bank = spin.current.y;
    DrawQuad(common.namedTexture(), common.GetMaterial(), rotation.position, angles, size.width, size.height,
             common.opacity);
  }
  bool LoadBinary(blockio::BlockReader& r, String& error) override {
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
    // Defaults used until a record is loaded over them.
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
  void Draw() override {
    CSkyLayerState saved;
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0;
    applyLayerFog(common.fogAmount);
    constexpr float kHalfPi = 1.57079633f;
    DrawQuad(common.namedTexture(), common.GetMaterial(), translation.current,
             CEulerAngles(-kHalfPi, spin.current.y, 0.0f), size.width, size.height, fade.opacity * common.opacity);
  }
  bool LoadBinary(blockio::BlockReader& r, String& error) override {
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
  // Gives the star field a texture even when its record names none.
  SkyBoxLayerStarField() { common.SetTextureName("white.tga"); }
  bool Cache(String& error, CStrList&) override { return common.Cache(error); }
  bool ReInit(String&, CStrList&) override {
    stars.ReInit(common.opacity);
    return true;
  }
  // Stars are fixed; nothing animates between ReInits.
  void Process(float) override {}
  void Draw() override { stars.Draw(common.namedTexture(), common.GetMaterial()); }
  bool LoadBinary(blockio::BlockReader& r, String& error) override {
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
  bool Cache(String& error, CStrList& warnings) override {
    return common.Cache(error) && model.Cache(error, warnings);
  }
  bool ReInit(String&, CStrList&) override {
    translation.ReInit();
    spin.ReInit();
    return true;
  }
  void Process(float dt) override {
    spin.Process(dt);
    translation.Process(dt);
  }
  void Draw() override {
    CSkyLayerState saved;
    CMini3D::setLightEnable(0);
    CMini3D::polyFlag = 0xC0;
    applyLayerFog(common.fogAmount);
    model.Draw(common.namedTexture(), common.GetMaterial(), translation.current, anglesOf(spin.current),
               common.opacity);
  }
  bool LoadBinary(blockio::BlockReader& r, String& error) override {
    return common.LoadBinary(r, error) && model.LoadBinary(r, error) && spin.LoadBinary(r) &&
           translation.LoadBinary(r);
  }
  SkyBoxLayerCommon* GetCommon() override { return &common; }
  SkyBoxLayerUsingModel* GetModel() override { return &model; }
  SkyBoxLayerSpinning* GetSpin() override { return &spin; }
  SkyBoxLayerTranslating* GetTranslation() override { return &translation; }
};

}  // namespace

// Kinds 1 to 5 map to dome, billboard, cloud, star field and model. Any other number returns null
// without allocating. The caller owns the new layer.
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
