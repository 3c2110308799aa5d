/*
 * Implements the drifting fog box. setup scatters pieceCount pieces at random positions and
 * phases, fills the shared sin/cos tables and works out the fade margins. process runs the fill
 * and dissipate timers and moves the pieces with wrap-around. addToDisplayList copies positions,
 * phases and per-piece colours into one arena block behind an SRenderData header. render sorts
 * that frame copy back to front and draws each piece as a camera-facing quad whose UVs are rotated
 * by its phase. The script call dissipateFog starts the empty timer; when it runs out, process
 * disables the actor.
 */
#include "actors/vol_fog.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "render/quadlist.h"
#include "core/random.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_records.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CVolFog::fileVersion = 6;
CEntityClassType CVolFog::registryEntry("CVolFog", &CVolFog::CreateFunc, &CVolFog::fileVersion, 6,
                                        &CActor::registryEntry, int(sizeof(CVolFog)), nullptr);
// These tables are shared by every instance; each setup refills them with the same 32 steps of a
// full turn.
float CVolFog::sinTable[32] = {};
float CVolFog::cosTable[32] = {};
bool gRenderVolFog = true;

namespace {

// The arrays are placed right after the header, so the header's size must keep the first array
// 8-byte aligned.
static_assert(sizeof(CVolFog::SRenderData) % 8 == 0, "display-list records stay 8-byte aligned");

void dissipateFog_proxy(uint8_t* f) {
  if (CVolFog* fog = frameThis<CVolFog>(f, 0, "startDissipate")) fog->startDissipate();
}

// For example 13 rounds to 16, and 16 stays 16.
constexpr size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// Opacity factor of one axis: 1 inside [lo, hi], falling to 0 at the box's faces.
float edgeFactor(float x, float lo, float hi, float faceLo, float faceHi) {
  // Example: lo -8 and face -10 with x at -9 gives 1 - (-1)/(-2) = 0.5. At x = -10 the factor is
  // 0.
  if (x < lo) return 1.0f - (x - lo) / (faceLo - lo);
  if (x > hi) return 1.0f - (x - hi) / (faceHi - hi);
  return 1.0f;
}

CVector normalisedOrZero(float x, float y, float z) {
  const float len = std::sqrt(x * x + y * y + z * z);
  // A zero-length column gives a zero axis instead of dividing by zero.
  return len > 0.0f ? CVector(x / len, y / len, z / len) : CVector(0, 0, 0);
}

}  // namespace

void VolFogGlobals::initClass() {
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportEnum("EVolFogType");
  VelmorVirtualMachine::exportEnumValue("EVolFogType", "eVolFogBillboard", eVolFogBillboard);
  VelmorVirtualMachine::exportEnumValue("EVolFogType", "eVolFogPlanar", eVolFogPlanar);
  VelmorVirtualMachine::exportEnumValue("EVolFogType", "eVolFogTypeMax", eVolFogTypeMax);
}

CEntity* CVolFog::CreateFunc() {
  // The default material and texture names are set only for objects made through this factory.
  CVolFog* fog = new (std::nothrow) CVolFog;
  if (fog) {
    fog->materialName = "volfog";
    fog->fogTex.setName("volfog");
  }
  return fog;
}

void CVolFog::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CVolFog", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CVolFog", "void dissipateFog()", dissipateFog_proxy);
}

void CVolFog::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CVolFog, materialName, eDataType_String, "Material (GEN3)");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, fogTex, eDataType_textureStruct, "Texture (GEN2)");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, type, eDataType_int, "Type");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, size, eDataType_CVector, "size");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, pieceCount, eDataType_int, "Piece count");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, pieceSize, eDataType_float, "Piece size");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, pieceVelocity, eDataType_CVector, "Piece velocity");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, maxOpacity, eDataType_float, "Max opacity");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, rollingFog, eDataType_int, "Rolling fog (requires Y velocity)");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, fillTime, eDataType_float, "Fill time");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, emptyTime, eDataType_float, "Empty time");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, rgb, eDataType_unsigned, "Color");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, useSubtractiveColor, eDataType_bool, "Subtractive color");
  DECLARE_ACTOR_PROPERTY(t, CVolFog, ambient, eDataType_float, "Ambient");
}

bool CVolFog::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  if (!CMini3D::cacheTexture(&fogTex, error, warnings)) return false;
  // Negative counts are clamped to 0 so the vectors can be sized and the loops skipped.
  if (pieceCount < 0) {
    warnings.add("CVolFog - negative piece count, using 0");
    pieceCount = 0;
  }
  positions.resize(size_t(pieceCount));
  phases.resize(size_t(pieceCount));
  for (int i = 0; i < pieceCount; ++i) {
    // x and z are centred on the actor, each in plus or minus half the size; y runs from 0 up to
    // size.y. Phases come from iRand(0, 65535).
    const float x = -size.x * 0.5f + size.x * randomUnit();
    const float y = size.y * randomUnit();
    const float z = -size.z * 0.5f + size.z * randomUnit();
    positions[size_t(i)] = CVector(x, y, z);
    phases[size_t(i)] = iRand(0, 65535);
  }
  for (int k = 0; k < 32; ++k) {
    const float a = 6.2831855f * float(k) / 32.0f;
    sinTable[k] = std::sin(a);
    cosTable[k] = std::cos(a);
  }
  // The box is padded by 0.1 below and above the fog's height.
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, -0.1f, -size.z * 0.5f}, {size.x * 0.5f, size.y + 0.1f, size.z * 0.5f}});
  // When fillTime is not positive, fillState keeps its current value, which is eFull on a new
  // object.
  if (fillTime > 0.0f) {
    fillState = eFilling;
    fillTimer = fillTime;
  }
  // Fade margins along one axis. Example: extent 20 and velocity 0.5 give f = min(0.05, 0.1) =
  // 0.05, so the margins are -9.5 and 9.5 and pieces fade over the last half unit before either
  // face. For zero or negative velocity the margins sit 0.1 outside the faces, so edgeFactor stays
  // 1 everywhere inside.
  auto horizontal = [](float v, float extent, float& lo, float& hi) {
    const float f = std::fmin(v * kFadeVelocityRatio, 0.1f);
    if (v > 0.0f) {
      lo = -extent * 0.5f * (1.0f - f);
      hi = extent * 0.5f * (1.0f - f);
    } else {
      lo = -extent * 0.5f - 0.1f;
      hi = extent * 0.5f + 0.1f;
    }
  };
  horizontal(pieceVelocity.x, size.x, fadeMin.x, fadeMax.x);
  horizontal(pieceVelocity.z, size.z, fadeMin.z, fadeMax.z);
  // Example: height 10 and velocity 0.5 give fade bands [0, 0.5] and [9.5, 10]. Without upward
  // velocity, the lowest and highest tenth fade.
  if (pieceVelocity.y > 0.0f) {
    const float f = std::fmin(pieceVelocity.y * kFadeVelocityRatio, 0.1f);
    fadeMin.y = size.y * f;
    fadeMax.y = size.y * (1.0f - f);
  } else {
    fadeMin.y = 0.1f * size.y;
    fadeMax.y = 0.9f * size.y;
  }
  flags |= eFlag_Processable;
  return true;
}

void CVolFog::startDissipate() {
  // This does nothing when emptyTime is not positive. Otherwise it restarts from the full empty
  // time, even in the middle of a fill.
  if (emptyTime <= 0.0f) return;
  fillTimer = emptyTime;
  fillState = eDissipating;
}

void CVolFog::process(float dt) {
  // Out of view the fog stands still, timers included.
  if (!wasVisible(1)) return;
  if (fillState == eFilling) {
    fillTimer -= dt;
    if (fillTimer <= 0.0f) {
      fillTimer = 0.0f;
      fillState = eFull;
    }
  }
  // When dissipation ends, the state is rearmed (filling if fillTime is positive, else full), so
  // re-enabling the actor starts fresh. The actor is then disabled and the pieces are not moved
  // this frame.
  if (fillState == eDissipating) {
    fillTimer -= dt;
    if (fillTimer <= 0.0f) {
      fillTimer = 0.0f;
      if (fillTime > 0.0f) {
        fillState = eFilling;
        fillTimer = fillTime;
      } else {
        fillState = eFull;
      }
      if (gGameBase) gGameBase->enableActor(this, false);
      return;
    }
  }
  const float hx = size.x * 0.5f, hz = size.z * 0.5f;
  for (CVector& p : positions) {
    p.x += pieceVelocity.x * dt;
    p.y += pieceVelocity.y * dt;
    p.z += pieceVelocity.z * dt;
    // Only one box length is added or removed per frame. Example: half-width 10 with x at 10.3
    // becomes -9.7. A step longer than the box leaves the piece outside until later frames.
    if (p.x > hx) p.x -= size.x;
    else if (p.x < -hx) p.x += size.x;
    if (p.y > size.y) p.y -= size.y;
    else if (p.y < 0.0f) p.y += size.y;
    if (p.z > hz) p.z -= size.z;
    else if (p.z < -hz) p.z += size.z;
  }
}

float CVolFog::fillFactor() const {
  // Example: fillTime 4 with 1 s left gives 0.75. Dissipating with emptyTime 2 and 0.5 s left
  // gives 0.25.
  if (fillState == eFilling && fillTime > 0.0f) return 1.0f - fillTimer / fillTime;
  if (fillState == eDissipating && emptyTime > 0.0f) return fillTimer / emptyTime;
  return 1.0f;
}

uint32_t CVolFog::pieceColour(const CVector& p, float f) const {
  // Alpha is maxOpacity times the fill factor times the three face fades, scaled to 0 to 255 and
  // truncated. Example: 0.05 at full fill, away from the faces, gives 12.75, which becomes 12.
  float a = maxOpacity * f;
  a *= edgeFactor(p.x, fadeMin.x, fadeMax.x, -size.x * 0.5f, size.x * 0.5f);
  if (p.y < fadeMin.y) a *= p.y / fadeMin.y;
  else if (p.y > fadeMax.y) a *= 1.0f - (p.y - fadeMax.y) / (size.y - fadeMax.y);
  a *= edgeFactor(p.z, fadeMin.z, fadeMax.z, -size.z * 0.5f, size.z * 0.5f);
  const float alphaF = 255.0f * a;
  const uint32_t alpha = alphaF > 0.0f ? (alphaF < 255.0f ? uint32_t(alphaF) : 255u) : 0u;
  uint32_t r = 0, g = 0, b = 0;
  // The colour channels are also scaled by the fill factor, so a thinning fog darkens as well as
  // fades. The word is packed as alpha, red, green, blue from high to low byte.
  if (f > 0.0f) {
    r = uint32_t(float((rgb >> 16) & 0xFF) * f) & 0xFF;
    g = uint32_t(float((rgb >> 8) & 0xFF) * f) & 0xFF;
    b = uint32_t(float(rgb & 0xFF) * f) & 0xFF;
  }
  return alpha << 24 | r << 16 | g << 8 | b;
}

bool CVolFog::addToDisplayList(CDisplayList& list) {
  // gRenderVolFog switches every fog off at once.
  if (!gRenderVolFog) return false;
  instance(list);
  const int check = list.checkBox(localBox, 0x42);
  CDisplayListNode* node = nullptr;
  if (check & 2) {
    lastVisibleFrame = gFrameNumber;
    // Records are written only when bit 2 of the box check is set. The count comes from the
    // vector, which setup sized to pieceCount.
    const size_t n = size_t(pieceCount > 0 ? int(positions.size()) : 0);
    // Block layout: header, then positions, then phases and colours, each array starting on an
    // 8-byte boundary.
    const size_t bytes = roundUp8(sizeof(SRenderData) + n * sizeof(CVector)) + roundUp8(n * sizeof(int32_t)) +
                         roundUp8(n * sizeof(uint32_t));
    auto* block = static_cast<uint8_t*>(list.allocUserData(int(bytes), nullptr));
    node = list.addNodeNoTrivialReject(localBox, &CVolFog::render, check, this, 0, nullptr);
    if (node) {
      node->sortBias = kSortBias;
      node->userData = block;
    }
    auto* data = reinterpret_cast<SRenderData*>(block);
    data->fog = this;
    data->material = nullptr;   // no step loads the material: drawn with the texture
    data->texture = &fogTex;
    data->pieceCount = int32_t(n);
    data->pieceSize = pieceSize;
    data->positions = reinterpret_cast<CVector*>(block + sizeof(SRenderData));
    data->phases = reinterpret_cast<int32_t*>(block + roundUp8(sizeof(SRenderData) + n * sizeof(CVector)));
    data->colours = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(data->phases) + roundUp8(n * sizeof(int32_t)));
    const float f = fillFactor();
    for (size_t i = 0; i < n; ++i) {
      data->positions[i] = positions[i];
      data->phases[i] = phases[i];
      data->colours[i] = pieceColour(positions[i], f);
    }
  }
  list.instanceRestore();
  return node != nullptr;
}

void CVolFog::render(SDisplayListCallbackInfo* info) {
  // The fog is skipped in mirror scenes and when there is no view to read a matrix from.
  if (info->scene && info->scene->mirrorGizmo) return;
  auto* data = static_cast<SRenderData*>(info->node->userData);
  if (!data || !CMini3D::vptr) return;
  renderPieces(*data, CMini3D::vptr->matrix);
}

void CVolFog::renderPieces(SRenderData& data, const float (*view)[4]) {
  auto at = [view](int i) { return view[i / 4][i % 4]; };
  // The first and second columns of the view matrix's 3x3 part give the on-screen right and up
  // axes. The third column plus view[3][2] gives each piece's depth.
  const CVector right = normalisedOrZero(at(0), at(4), at(8));
  const CVector up = normalisedOrZero(at(1), at(5), at(9));
  const int n = data.pieceCount;
  // Back to front; the exchange sort's order (ties included) is what the
  // blending was tuned with.
  std::vector<float> depth(size_t(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) {
    const CVector& p = data.positions[i];
    depth[size_t(i)] = at(14) + p.x * at(2) + p.y * at(6) + p.z * at(10);
  }
  // The sort keeps the largest depth first and permutes all three arrays together. It reorders
  // only this frame's copy in the arena, not the actor's vectors.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (depth[size_t(i)] < depth[size_t(j)]) {
        std::swap(depth[size_t(i)], depth[size_t(j)]);
        std::swap(data.positions[i], data.positions[j]);
        std::swap(data.phases[i], data.phases[j]);
        std::swap(data.colours[i], data.colours[j]);
      }

  CSavePolyType polyGuard;
  CSaveMultiTextureBlend mtbGuard;
  CSaveDestBlend destGuard;
  CSaveFogEnable fogGuard;
  CSaveCullMode cullGuard;
  // The blend flag has no guard object here, so it is saved by hand and put back after drawing.
  const int32_t savedBlend = CMini3D::blendFlag;
  if (!data.material) {
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(data.texture, eTextureStage0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setAlphaRef(0);
  }
  CMini3D::blendFlag = 1;
  CMini3D::setDestBlend(0);
  setFogEnable(0);
  CMini3D::setCullMode(2);
  setPolyType(0x40);
  {
    CQuadBuilder3 quads(n);
    for (int i = 0; i < n; ++i) {
      // Bit 0 of the phase mirrors the right axis and bit 1 mirrors the up axis. Bits 2 to 6 pick
      // one of 32 UV rotation steps. Example: phase 13 negates right, keeps up and uses step 3.
      const int phase = data.phases[i];
      const CVector r = (phase & 1 ? -right : right) * data.pieceSize;
      const CVector u = (phase & 2 ? -up : up) * data.pieceSize;
      const int k = (phase / 4) & 31;
      const float s = sinTable[k], c = cosTable[k];
      const CVector& p = data.positions[i];
      static constexpr float signs[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
      quads.start();
      for (int corner = 0; corner < 4; ++corner) {
        const float a = signs[corner][0], b = signs[corner][1];
        // Corners are p plus or minus r plus or minus u, so pieceSize is half the quad's width.
        quads.position(corner, p + r * a + u * b);
        quads.color(corner, data.colours[i]);
        // The corner signs are rotated by the step's angle and scaled by 0.707 around the texture
        // centre. At step 0 the corner (1, -1) gets UV (1.207, -0.207).
        quads.uv(corner, 0.5f + 0.707f * (a * c - b * s), 0.5f + 0.707f * (a * s + b * c));
      }
      quads.end();
    }
    quads.allDone();
  }
  CMini3D::blendFlag = savedBlend;
}
