/*
 * Simulates a sheet of water as a grid of surface heights held in two buffers that swap each step,
 * with heights[current] the newest and the other the previous heights. Set-up rounds the grid to
 * multiples of 8, sizes the buffers and a per-cell shadow array through allocMemory, then seeds
 * them. process raises or lowers the actor on script conditions and, while visible, lets physics
 * bodies disturb and float on the water before stepping the waves. getHurt and
 * simPhysicsBodiesOnWater write into the grid, getWaterHeight and makeBodyFloat read it, and
 * shadow is the only grid data writeText saves.
 */
#include "actors/water_actor_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "actors/actor_helpers.h"
#include "core/fatal.h"
#include "framework/property_converter.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "collision/collide_main.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/primitive_cylinder.h"
#include "physics/rigid_body.h"
#include "framework/script_vm.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "framework/tagged_text.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CWaterActorBase::fileVersion = 21;
CEntityClassType CWaterActorBase::registryEntry("CWaterActorBase", nullptr, &CWaterActorBase::fileVersion, 21,
                                                &CActor::registryEntry, int(sizeof(CWaterActorBase)), nullptr);

namespace {

// A zero or negative dimension would give an empty grid and a division by
// the columns; rounding up to the next multiple of 8 keeps at least one block.
int32_t roundedDimension(int32_t value, CStrList& warnings, const char* key) {
  // Kept to 16 bits as stored levels expect; a value that wraps to 0 is as unusable as 0.
  const int32_t rounded = value > 0 ? int32_t(uint16_t((value + 7) & ~7)) : 0;
  // Example: 13 rounds to 16 and 8 stays 8; 65530 rounds to 65536, which the 16-bit cast turns
  // into 0, so it falls back to 8 with a warning.
  if (rounded == 0) {
    warnings.addf("CWaterActorBase::setup - %s must be positive, using 8", key);
    return 8;
  }
  return rounded;
}

float randomBetween(float low, float high) { return low + (high - low) * randomUnit(); }

}  // namespace

// Sets the enabled, collision and any-room flags and default names; the material named here is
// loaded only by setup, for render modes 2 and 3.
CWaterActorBase::CWaterActorBase()
    : moveUpCondition("bool <actor>_shouldMoveUp(@CWaterActorBase waterActor)", 8),
      moveDownCondition("bool <actor>_shouldMoveDown(@CWaterActorBase waterActor)", 8) {
  flags |= eFlag_Enabled | eFlag_Collision | eFlag_AnyRoom;
  materialName = "church_water";
  reflectionMap.setName("default_refmap.tga");
}

// Gives back the cached material reference; allocMemory and setup release it the same way before
// replacing it, so the actor holds at most one.
CWaterActorBase::~CWaterActorBase() {
  if (material) CMaterialCache::removeReference(material);
  material = nullptr;
}

void CWaterActorBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Exported to scripts only when the virtual machine is already initialized; registration with
  // the registry happens either way.
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CWaterActorBase", "CActor", -1);
}

void CWaterActorBase::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, size, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, maxWaterX, eDataType_int, "Size x (mult of 8)");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, maxWaterZ, eDataType_int, "Size z (mult of 8)");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, materialName, eDataType_String, "Material");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, circleFlag, eDataType_int, "Is a circle ?");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, underneathFlag, eDataType_int, "Visible from underneath ?");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, groundType, eDataType_int, "Ground Type");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, waterV, eDataType_float, "Wave frequency (waterV)");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, initRandDH, eDataType_float, "Wave amplitude (initRandDH)");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, dampen, eDataType_float, "Wave dampen");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, calmH, eDataType_float, "Calm height (calmH)");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, flowSpeed, eDataType_float, "Speed water is flowing");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, flowHeading, eDataType_float, "Headind of flow");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, renderAmbientOnly, eDataType_bool, "Render ambient only");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, basePassFlag, eDataType_int, "Render mode");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, color, eDataType_unsigned, "Color");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, opacity, eDataType_float, "Opacity");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, isReflective, eDataType_int, "Is reflective?");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, reflectionMap, eDataType_textureStruct, "Reflection map");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, autogenEnvMaps, eDataType_int, "Auto-generate reflection maps");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, state, eDataType_int, "State");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, heightDelta, eDataType_float, "Height delta");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, timeToMoveUp, eDataType_float, "Time to move up");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, timeToMoveDown, eDataType_float, "Time to move down");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, moveUpCondition, eDataType_CEventCondition, "Move up condition");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, moveDownCondition, eDataType_CEventCondition, "Move down condition");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, param, eDataType_float, "Raise sequence progress");
}

// waterR, waterG and waterB each replace one byte of color, at bits 16, 8 and 0: waterR 200 clears
// bits 16 to 23 and ORs in 0xC80000, leaving the other channels as they were.
bool CWaterActorBase::readPropertyText(const char* key, CInStream& in, String& error) {
  static const struct { const char* key; int shift; } channels[] = {{"waterR", 16}, {"waterG", 8}, {"waterB", 0}};
  for (const auto& c : channels) {
    if (__qel_stricmp(key, c.key) != 0) continue;
    int value = 0;
    if (!CRWBase::readText_int(in, &value, error)) return false;
    // Shifted in unmasked, as stored levels expect.
    color = (color & ~(0xFFu << c.shift)) | (uint32_t(value) << c.shift);
    return true;
  }
  if (__qel_stricmp(key, "waterShadow") == 0) {
    // allocMemory first sizes shadow to the current, still unrounded maxWaterX by maxWaterZ, and
    // exactly that many floats are read; a failed read stops with the error and leaves later
    // entries unchanged.
    allocMemory();
    for (float& value : shadow)
      if (!CRWBase::readText_float(in, &value, error)) return false;
    return true;
  }
  return CActor::readPropertyText(key, in, error);
}

bool CWaterActorBase::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  // Sizing shadow first makes the written count equal maxWaterX times maxWaterZ, the count
  // readPropertyText reads back.
  allocMemory();
  COutStream* out = writer.beginProperty("waterShadow", error);
  if (!out) return false;
  bool written = true;
  for (size_t i = 0; i < shadow.size() && written; ++i) {
    written = CRWBase::writeText_float(*out, &shadow[i], error) && out->write("\n", 1) == 1;
    if (!written && !error[0]) error = "Failed to write to output stream";
  }
  // endProperty runs even after a failed write, so a begun property is always ended; either
  // failure makes the whole write fail.
  const bool closed = writer.endProperty(error);
  return written && closed;
}

bool CWaterActorBase::getHurt(SDamageInfo& damage) {
  damage.flag292 = 1;
  if (!CActorBase::getHurt(damage)) return false;
  const CVector local = rotation.xformI2B(damage.collisionNotify.result.position - pos);
  const float u = local.x + size.x * 0.5f;
  const float v = local.z + size.z * 0.5f;
  // u and v measure the hit from the grid's corner on the water's own axes; a hit outside the
  // rectangle, or for a circle outside its ellipse, is refused.
  if (!(u > 0.0f && u <= size.x && v > 0.0f && v <= size.z)) return false;
  if (circleFlag) {
    const float du = (u - size.x * 0.5f) / (size.x * 0.5f), dv = (v - size.z * 0.5f) / (size.z * 0.5f);
    if (du * du + dv * dv > 1.0f) return false;
  }
  const float f = gameBaseFrameTime();
  // A zero frame time would make the surface's rate of change infinite.
  if (!(f > 0.0f) || allocX <= 0 || allocZ <= 0 || !(cellSizeX > 0.0f) || !(cellSizeZ > 0.0f)) return true;
  // min keeps a hit exactly on the far edge, where u equals size.x, in the last column instead of
  // one past it.
  const int column = std::min(int(u / cellSizeX), allocX - 1);
  const int row = std::min(int(v / cellSizeZ), allocZ - 1);
  // The impulse a caps strength at 20, so a blow of 50 gives 6 plus the continuous part; c is
  // drawn between a and 2a and cut so that c plus the cell's present rate never exceeds 2a: with a
  // 6, rate 4 and c drawn as 10, c becomes 8.
  const float a = 0.3f * std::min(damage.strength, 20.0f) + damage.continuousStrength;
  const float rate = (newest(column, row) - previous(column, row)) / f;
  float c = randomBetween(a, 2.0f * a);
  if (c + rate > 2.0f * a) c = 2.0f * a - rate;
  c *= f;
  const float n = randomBetween(-0.5f * a, 0.5f * a) * f;
  std::vector<float>& grid = heights[current];
  auto add = [&](int dc, int dr, float amount) {
    const int cc = column + dc, rr = row + dr;
    if (cc >= 0 && cc < allocX && rr >= 0 && rr < allocZ) cell(grid, cc, rr) += amount;
  };
  // The centre takes c plus n, the four edge neighbours n alone and the four diagonals half the
  // centre's amount; neighbours off the grid are dropped.
  add(0, 0, c + n);
  for (const auto& d : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) add(d.first, d.second, n);
  for (const auto& d : {std::pair{1, 1}, std::pair{-1, 1}, std::pair{1, -1}, std::pair{-1, -1}})
    add(d.first, d.second, 0.5f * (c + n));
  return true;
}

void CWaterActorBase::allocMemory() {
  // Reallocates only when the dimensions differ from the allocated ones or nothing is allocated
  // yet; otherwise grids and shadow are kept as they are.
  if (allocX == maxWaterX && allocZ == maxWaterZ && !shadow.empty()) return;
  // The material reference is dropped on every regrid; setup loads it again for render modes 2 and
  // 3.
  if (material) CMaterialCache::removeReference(material);
  material = nullptr;
  const size_t cells = size_t(maxWaterX) * size_t(maxWaterZ);
  std::vector<float> shade;
  try {
    // Heights start at 0 and new shadow cells at 1; setup overwrites the heights with calmH.
    heights[0].assign(cells, 0.0f);
    heights[1].assign(cells, 0.0f);
    shade.assign(cells, 1.0f);
  } catch (const std::bad_alloc&) {
    GTFO("Out of memory allocating water");
  }
  // Set-up rounds the dimensions after "waterShadow" was read: the values a
  // level stored keep their column and row, so regridding loses none of them.
  for (int row = 0; row < std::min(allocZ, maxWaterZ); ++row)
    for (int column = 0; column < std::min(allocX, maxWaterX); ++column)
      shade[size_t(row) * maxWaterX + column] = shadow[size_t(row) * allocX + column];
  shadow.swap(shade);
  // Both buffers were just zeroed, so which one counts as newest is reset to the first.
  current = 0;
  allocX = maxWaterX;
  allocZ = maxWaterZ;
}

bool CWaterActorBase::setup(String& error, CStrList& warnings) {
  // Rounding comes before allocMemory so the grids take the rounded dimensions, carrying over any
  // shadow read at the old size.
  maxWaterX = roundedDimension(maxWaterX, warnings, "maxWaterX");
  maxWaterZ = roundedDimension(maxWaterZ, warnings, "maxWaterZ");
  if (!CActorBase::setup(error, warnings)) return false;
  // baseHeight is where the water sits at param 0, recovered from the saved position and progress:
  // pos.y 10, heightDelta 4 and param 0.5 give 8, and process later sets the height to baseHeight
  // plus heightDelta times param.
  baseHeight = pos.y - heightDelta * param;
  allocMemory();
  // Both buffers get identical values, so the first step sees no motion; the border rows and
  // columns stay at calmH, which stepWaves also pins them to.
  for (auto& grid : heights) grid.assign(grid.size(), calmH);
  if (initRandDH != 0.0f) {
    for (int row = 1; row < maxWaterZ - 1; ++row)
      for (int column = 1; column < maxWaterX - 1; ++column) {
        const float value = randomBetween(calmH - initRandDH, calmH + initRandDH);
        cell(heights[0], column, row) = value;
        cell(heights[1], column, row) = value;
      }
  }
  cellSizeX = size.x / float(maxWaterX);
  cellSizeZ = size.z / float(maxWaterZ);
  // The box reaches at least initRandDH above and below the origin so the seeded waves fit; with
  // size.y 4 and initRandDH 0.5 it spans -2 to 2.
  const float h = std::fmax(initRandDH, size.y * 0.5f);
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, -h, -size.z * 0.5f}, {size.x * 0.5f, h, size.z * 0.5f}});
  if (!moveUpCondition.setup(error)) return false;
  if (!moveDownCondition.setup(error)) return false;
  // Render mode 1 caches the animated textures, naming any empty slot by its index; modes 2 and 3
  // load the material instead; any caching failure fails set-up.
  if (basePassFlag == 1) {
    for (int i = 0; i < kAnimatedTextures; ++i) {
      textureStruct& t = animatedTextures[i];
      if (!t.name[0]) {
        char name[32];
        std::snprintf(name, sizeof name, "water\\water%02d.tga", i);
        t.setName(name);
      }
      if (!CMini3D::cacheTexture(&t, error, warnings)) return false;
    }
  }
  if (isReflective && reflectionMap.name[0] && !CMini3D::cacheTexture(&reflectionMap, error, warnings)) return false;
  frameCounter = 0;
  if ((basePassFlag == 2 || basePassFlag == 3) && materialName[0]) {
    if (material) CMaterialCache::removeReference(material);
    material = CMaterialCache::loadByName(materialName, 1, error);
    if (!material) return false;
    if (!material->cache(error, warnings)) return false;
  }
  return true;
}

void CWaterActorBase::process(float dt) {
  // frameCounter counts 0 to 30 and wraps.
  if (++frameCounter > 30) frameCounter = 0;
  if (callEventConditionPassingThis(moveUpCondition) > 0) state = eState_Rising;
  // Checked after the rise condition, so when both pass in one frame the water lowers.
  if (callEventConditionPassingThis(moveDownCondition) > 0) state = eState_Lowering;
  switch (state) {
    case eState_Down: param = 0.0f; break;
    // param advances by dt over the move time: with timeToMoveUp 2 and dt 0.5 it gains 0.25 a
    // frame, and the state turns Up only on the frame it would pass 1, where it is clamped;
    // lowering mirrors this toward 0.
    case eState_Rising:
      param += dt / timeToMoveUp;
      if (param > 1.0f) {
        param = 1.0f;
        state = eState_Up;
      }
      break;
    case eState_Up: param = 1.0f; break;
    case eState_Lowering:
      param -= dt / timeToMoveDown;
      if (param < 0.0f) {
        param = 0.0f;
        state = eState_Down;
      }
      break;
    default: GTFO("CWaterActorBase::process - Bad state");
  }
  // The actor keeps its x and z and takes the height that param selects between baseHeight and
  // baseHeight plus heightDelta.
  const CVector moved(pos.x, baseHeight + heightDelta * param, pos.z);
  setPos(&moved, nullptr);
  // Bodies and waves are stepped only while wasVisible(1) holds, so the surface stays still
  // otherwise.
  if (wasVisible(1)) {
    simPhysicsBodiesOnWater(dt);
    stepWaves(dt);
  }
}

void CWaterActorBase::stepWaves(float dt) {
  // A zero frame time (a paused frame) or a zero last step would divide by
  // zero and poison the grid for good.
  if (!(dt > 0.0f) || !(lastFrameTime > 0.0f) || shadow.empty()) return;
  const std::vector<float>& h = heights[current];   // newest: the current heights
  std::vector<float>& now = heights[current ^ 1];   // previous heights; receives the new ones
  const int columns = allocX, rows = allocZ;
  // The border cells of the outgoing buffer are set to calmH every step, so the rim never moves.
  for (int column = 0; column < columns; ++column) {
    now[column] = calmH;
    now[size_t(rows - 1) * columns + column] = calmH;
  }
  for (int row = 0; row < rows; ++row) {
    now[size_t(row) * columns] = calmH;
    now[size_t(row) * columns + columns - 1] = calmH;
  }
  // carry rescales the surface's velocity when frame times differ: equal frames give 1, a frame
  // twice as long as the last gives 2.
  const float carry = dt / lastFrameTime;
  // spread is the squared ratio of dt times waterV to calmH; it weights the four neighbours' sum
  // minus four times the cell, a discrete Laplacian.
  const float spread = dt * dt * waterV * waterV / (calmH * calmH);
  const float floorHeight = calmH - size.y * 0.5f;
  for (int row = 1; row < rows - 1; ++row)
    for (int column = 1; column < columns - 1; ++column) {
      const size_t i = size_t(row) * columns + column;
      const float here = h[i];
      const float n = h[i - 1] + h[i + 1] + h[i - columns] + h[i + columns];
      float value = here + carry * (here - now[i]) + spread * (n - 4.0f * here);
      // Damping applies only beyond initRandDH from calm and removes a dampen times dt share of
      // the excess: calm 1, initRandDH 0.2, value 1.5, dampen 2 and dt 0.1 give 1.4; the result
      // never goes below calmH minus half size.y.
      if (std::fabs(value - calmH) > initRandDH) value -= (value - calmH) * dampen * dt;
      now[i] = std::fmax(value, floorHeight);
    }
  // Swapping makes the new heights the newest for every reader, and lastFrameTime feeds the next
  // step's carry.
  current ^= 1;
  lastFrameTime = dt;
}

bool CWaterActorBase::getWaterHeight(const CVector& point, float* height) const {
  // A point that is not a number is over no water; written so that NaN fails every test.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
  const CVector local = rotation.xformI2B(point - pos);
  const float u = local.x + size.x * 0.5f;
  const float v = local.z + size.z * 0.5f;
  // The point must lie over the rectangle on the water's axes.
  if (!(u >= 0.0f && v >= 0.0f && u < size.x && v < size.z)) return false;
  const CBoundingBox3D& box = localBox;
  // Vertically the point may be up to 5 above the box's top or 20 below its bottom.
  if (!(local.y <= box.max.y + 5.0f && local.y >= box.min.y - 20.0f)) return false;
  // The height is written only when asked for and the grid is ready, yet the result is true either
  // way; it is the actor's y shifted by the newest cell's offset from calmH, and the modulo wraps
  // an index that rounding pushes to allocX back to 0.
  if (height && allocX > 0 && allocZ > 0 && cellSizeX > 0.0f && cellSizeZ > 0.0f) {
    const int column = int(u / cellSizeX) % allocX;
    const int row = int(v / cellSizeZ) % allocZ;
    *height = pos.y + newest(column, row) - calmH;
  }
  return true;
}

// filt is shared by every water actor and advanced on each call of simPhysicsBodiesOnWater; it
// ripples the water around a still character.
float CWaterActorBase::filt = 0.0f;

namespace {

// Approximate volumes: the capsule adds a sphere's worth of ends to its cylinder, a convex geom
// takes 0.7 of its bounding box, read as min and max pairs per axis, and any other class counts as
// 1.
float geomVolume(const dxGeom* g) {
  constexpr float kPi = 3.14159265f;
  switch (GeomGetClass(g)) {
    case dSphereClass: {
      const float r = GeomSphereGetRadius(g);
      return 4.0f * kPi / 3.0f * r * r * r;
    }
    case dBoxClass: {
      float l[4] = {};
      GeomBoxGetLengths(g, l);
      return l[0] * l[1] * l[2];
    }
    case dCapsuleClass: {
      float r = 0, len = 0;
      GeomCapsuleGetParams(g, &r, &len);
      return kPi * r * r * (4.0f * r / 3.0f + len);
    }
    case dCylinderClass: {
      float r = 0, len = 0;
      dxGeom* convex = nullptr;
      GeomCylinderGetParams(g, &r, &len, &convex);
      return kPi * r * r * len;
    }
    case dConvexClass:
      return 0.7f * (g->aabb[1] - g->aabb[0]) * (g->aabb[3] - g->aabb[2]) * (g->aabb[5] - g->aabb[4]);
    default: return 1.0f;
  }
}

CVector vec(const float* v) { return CVector(v[0], v[1], v[2]); }

}  // namespace

bool CWaterActorBase::makeBodyFloat(dxBody* body, float offset, CVector& force, CVector& torque, bool buoyant,
                                    float flowX, float flowZ) const {
  // Outputs are zeroed first, so a false result or a settling body leaves no force.
  force.set(0, 0, 0);
  torque.set(0, 0, 0);
  const CVector at = vec(body->position);
  float height = 0.0f;
  if (!getWaterHeight(at, &height)) return false;
  // depth is how far the body's position, raised by offset, lies below the surface; at or above it
  // there is no force at all.
  float depth = height - at.y + offset;
  if (depth <= 0.0f) return false;
  // A non-buoyant body still gets drag and vertical damping; lift is capped at depth 1, so at most
  // 64 times the mass.
  if (!buoyant) depth = 0.0f;
  depth = std::min(depth, 1.0f);
  const float m = body->mass.mass;
  const CVector v = vec(body->linearVel);
  const CVector w = vec(body->angularVel);
  CVector f = v * (-0.01f * m * v.length());
  // The vertical term replaces the quadratic drag's y: lift minus 8 times mass times the vertical
  // speed.
  f.y = m * (64.0f * depth - 8.0f * v.y);
  const float rx = v.x - flowX, rz = v.z - flowZ;
  const float r2 = rx * rx + rz * rz;
  // Drag against the flow starts above a squared relative speed of 1.1 and is m times the smaller
  // of 0.2 times (r squared minus 1) and 30r: at r 2 that is 0.6 m.
  if (r2 > 1.1f) {
    const float r = std::sqrt(r2);
    const float drag = m * std::min(0.2f * (r2 - 1.0f), 30.0f * r);
    f.x -= drag * rx / r;
    f.z -= drag * rz / r;
  }
  // Angular damping k starts at 0.05 and grows once the squared spin q passes 4; q is then reduced
  // by 4 for the settle test.
  float k = 0.05f;
  float q = w.lengthSq();
  if (q > 4.0f) {
    k += std::min(0.01f * (q - 4.0f), 10.0f * std::sqrt(q));
    q -= 4.0f;
  }
  CVector local = rotation.xformI2B(w);
  // Spin is weighted per axis by inertia entries 0, 5 and 10 before being turned back and negated
  // by k.
  local.x *= body->mass.I[0];
  local.y *= body->mass.I[5];
  local.z *= body->mass.I[10];
  const CVector t = rotation.xformB2I(local) * (-k);
  // A settling body is left to fall asleep.
  if (body->autoDisableTimer < 1.0f && f.lengthSq() <= m * m && q <= 0.1f) return true;
  force = f;
  torque = t;
  return true;
}

void CWaterActorBase::simPhysicsBodiesOnWater(float dt) {
  // filt decays toward 0 at a rate of 30 times dt while random steps of up to 0.006 keep it
  // moving.
  filt += 0.15f * (randomBetween(-0.04f, 0.04f) - 30.0f * dt * filt);
  dxWorld* world = gPhysics ? gPhysics->mainWorld : nullptr;
  if (!world || allocX <= 0 || allocZ <= 0 || !(cellSizeX > 0.0f) || !(cellSizeZ > 0.0f)) return;
  static const int characterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
  // lockCount is raised around the walk over the world's bodies and lowered after it, the walk
  // having no early exit.
  ++world->lockCount;
  int handled = 0;
  std::vector<float>& grid = heights[current];
  auto wrapped = [&](int column, int row) -> float& {
    // wrapped sends off-grid indices to the opposite side: column -1 becomes allocX - 1.
    column = ((column % allocX) + allocX) % allocX;
    row = ((row % allocZ) + allocZ) % allocZ;
    return cell(grid, column, row);
  };
  for (dxBody* body = world->firstBody; body; body = body->nextBody) {
    if ((body->flags & kBodyDisabled) || !body->firstGeom) continue;
    float lowest = 1e30f;
    // The lowest aabb[2] over the body's geoms is taken as its bottom; a body counts only if it
    // lies over the rectangle and that bottom is no higher than the box's top.
    for (dxGeom* g = body->firstGeom; g; g = g->bodyNext) lowest = std::min(lowest, g->aabb[2]);
    // A body whose solver state has gone to NaN is over no water.
    const CVector local = rotation.xformI2B(CVector(body->position[0], lowest, body->position[2]) - pos);
    if (!(local.x >= localBox.min.x && local.x <= localBox.max.x && local.z >= localBox.min.z &&
          local.z <= localBox.max.z && local.y <= localBox.max.y))
      continue;
    const float gx = local.x + size.x * 0.5f, gz = local.z + size.z * 0.5f;   // feet from the grid's corner
    const int column = int(gx / cellSizeX), row = int(gz / cellSizeZ);
    if (body->actor && body->actor->isOfTypeHash(characterHash)) {
      const CVector v = vec(body->linearVel);
      const CVector inWater = rotation.xformI2B(v);   // the velocity on the water's own axes
      const float vx = inWater.x, vz = inWater.z;
      const float s = std::sqrt(vx * vx + vz * vz);
      if (!std::isfinite(s)) continue;   // no direction to push the water in
      // A character standing nearly still nudges the four diagonal cells by filt, giving a faint
      // ripple.
      if (s <= 0.1f) {
        for (int dr : {-1, 1})
          for (int dc : {-1, 1}) wrapped(column + dc, row + dr) += filt;
        continue;
      }
      if (!(dt > 0.0f)) continue;
      const float ux = vx / s, uz = vz / s;
      // Moving faster, the bow-wave centre sits half a unit ahead; cells within kBowWaveRadius get
      // a weight that is zero across the path and full from half a unit ahead or behind, positive
      // ahead and negative behind.
      const float cx = gx + 0.5f * ux, cz = gz + 0.5f * uz;
      const int reachX = int(kBowWaveRadius / cellSizeX) + 1, reachZ = int(kBowWaveRadius / cellSizeZ) + 1;
      const int cc = int(cx / cellSizeX), cr = int(cz / cellSizeZ);
      struct SWeight { int column, row; float w; };
      std::vector<SWeight> cells;
      float ahead = 0.0f, behind = 0.0f;
      for (int r = cr - reachZ; r <= cr + reachZ; ++r)
        for (int c = cc - reachX; c <= cc + reachX; ++c) {
          const float dx = (float(c) + 0.5f) * cellSizeX - cx, dz = (float(r) + 0.5f) * cellSizeZ - cz;
          const float along = dx * ux + dz * uz;
          const float w = std::min(2.0f * std::fabs(along), 1.0f) *
                          std::clamp(0.8f * (kBowWaveRadius - std::sqrt(dx * dx + dz * dz)), 0.0f, 1.0f);
          if (w <= 0.0f) continue;
          cells.push_back({c, r, along > 0.0f ? w : -w});
          (along > 0.0f ? ahead : behind) += w;
        }
      // Each side is normalised by its own total, so the cells ahead rise by amount in all and
      // those behind fall by as much: speed 5 and dt 0.02 move 0.04.
      const float amount = 0.4f * s * dt;
      for (const SWeight& c : cells) {
        const float sum = c.w > 0.0f ? ahead : behind;
        if (sum > 0.0f) wrapped(c.column, c.row) += c.w / sum * amount;
      }
      continue;
    }
    const float volume = geomVolume(body->firstGeom);
    const float mass = body->mass.mass;
    const float density = volume > 1e-6f ? mass / volume : mass;
    // Only while handled is at most kMaxBuoyantBodies, and only for very light or very low-density
    // bodies, is lift given; other bodies are only damped.
    const bool buoyant = handled <= kMaxBuoyantBodies && (density < 1e-4f || mass < 0.002f);
    CVector force, torque;
    if (makeBodyFloat(body, 0.55f, force, torque, buoyant, 0.0f, 0.0f)) {
      ++handled;
      // Forces add to the body's accumulated external force and torque, skipped when both are
      // zero.
      if (!(force == CVector(0, 0, 0) && torque == CVector(0, 0, 0))) {
        for (int i = 0; i < 3; ++i) {
          body->externalForce[i] += (&force.x)[i];
          body->externalTorque[i] += (&torque.x)[i];
        }
      }
    }
    // A body falling faster than 8 whose centre is above the box top raises the cell's previous
    // height by dt times 0.4 of its fall speed, capped at 7: at -10 that is 4 dt, sending the
    // surface downward on the next step; the rate check stops this once the cell already drops
    // faster than 2 per second.
    if (body->linearVel[1] < -8.0f && dt > 0.0f) {
      const dxGeom* g = body->firstGeom;
      const CVector centre((g->aabb[0] + g->aabb[1]) * 0.5f, (g->aabb[2] + g->aabb[3]) * 0.5f,
                           (g->aabb[4] + g->aabb[5]) * 0.5f);
      const int c = std::clamp(column, 0, allocX - 1), r = std::clamp(row, 0, allocZ - 1);
      std::vector<float>& before = heights[current ^ 1];
      if (rotation.xformI2B(centre - pos).y > localBox.max.y && (newest(c, r) - previous(c, r)) / dt > -2.0f)
        cell(before, c, r) -= dt * std::max(0.4f * body->linearVel[1], -7.0f);
    }
  }
  --world->lockCount;
}

bool CWaterActorBase::collideWithMe(CCollisionInfo& query) {
  query.context.surface = groundType;
  // Purpose 7 uses the bounding box; only purposes 4 and 5 test the water, and any other purpose
  // misses.
  if (query.purpose == 7) return collideWithMyBoundingBox(query);
  if (query.purpose != 4 && query.purpose != 5) return false;
  // The visible water: the box's top is lowered to the calm surface's depth range.
  CBoundingBox3D box = localBox;
  // The top comes down by half the height less 0.5: with size.y 4 and a box top at 2, the water is
  // hit only up to 0.5.
  box.max.y -= std::max(size.y * 0.5f - 0.5f, 0.0f);
  CCollisionInfo local;
  query.instance(pos, rotation, &local);
  if (!local.intersectBox(box)) return false;
  // For a circle, the last intersection point, in the water's frame, must fall inside the ellipse
  // of size.
  if (circleFlag && local.resultCount > 0) {
    const CVector& at = local.results[local.resultCount - 1].position;
    const float du = at.x / (size.x * 0.5f), dv = at.z / (size.z * 0.5f);
    if (du * du + dv * dv > 1.0f) return false;
  }
  query.instanceRestore(pos, rotation, local);
  return true;
}
