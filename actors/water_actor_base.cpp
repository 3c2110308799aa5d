#include "actors/water_actor_base.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "core/fatal.h"
#include "core/property_converter.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "core/tagged_text.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CWaterActorBase::fileVersion = 21;
CEntityClassType CWaterActorBase::registryEntry("CWaterActorBase", nullptr, &CWaterActorBase::fileVersion, 21,
                                                &CActor::registryEntry, int(sizeof(CWaterActorBase)), nullptr);

namespace {

// A zero or negative dimension would give an empty grid and a division by
// the columns; rounding up to the next multiple of 8 keeps at least one block.
int32_t roundedDimension(int32_t value, CStrList& warnings, const char* key) {
  if (value <= 0) {
    warnings.addf("CWaterActorBase::setup - %s must be positive, using 8", key);
    return 8;
  }
  return int32_t(uint16_t((value + 7) & ~7));
}

float randomBetween(float low, float high) { return low + (high - low) * randomUnit(); }

}  // namespace

CWaterActorBase::CWaterActorBase()
    : moveUpCondition("bool <actor>_shouldMoveUp(@CWaterActorBase waterActor)", 8),
      moveDownCondition("bool <actor>_shouldMoveDown(@CWaterActorBase waterActor)", 8) {
  flags |= eFlag_Enabled | eFlag_Collision | eFlag_AnyRoom;
  materialName = "church_water";
  reflectionMap = "default_refmap.tga";
}

CWaterActorBase::~CWaterActorBase() = default;

void CWaterActorBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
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
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, reflectionMap, eDataType_String, "Reflection map");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, autogenEnvMaps, eDataType_int, "Auto-generate reflection maps");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, state, eDataType_int, "State");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, heightDelta, eDataType_float, "Height delta");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, timeToMoveUp, eDataType_float, "Time to move up");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, timeToMoveDown, eDataType_float, "Time to move down");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, moveUpCondition, eDataType_CEventCondition, "Move up condition");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, moveDownCondition, eDataType_CEventCondition, "Move down condition");
  DECLARE_ACTOR_PROPERTY(t, CWaterActorBase, param, eDataType_float, "Raise sequence progress");
}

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
    allocMemory();
    for (float& value : shadow)
      if (!CRWBase::readText_float(in, &value, error)) return false;
    return true;
  }
  return CActor::readPropertyText(key, in, error);
}

bool CWaterActorBase::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  allocMemory();
  COutStream* out = writer.beginProperty("waterShadow", error);
  if (!out) return false;
  bool written = true;
  for (size_t i = 0; i < shadow.size() && written; ++i) {
    written = CRWBase::writeText_float(*out, &shadow[i], error) && out->write("\n", 1) == 1;
    if (!written && !error[0]) error = "Failed to write to output stream";
  }
  const bool closed = writer.endProperty(error);
  return written && closed;
}

bool CWaterActorBase::getHurt(SDamageInfo& damage) {
  damage.flag292 = 1;
  if (!CActorBase::getHurt(damage)) return false;
  const CVector local = rotation.xformI2B(damage.collisionNotify.result.position - pos);
  const float u = local.x + size.x * 0.5f;
  const float v = local.z + size.z * 0.5f;
  if (!(u > 0.0f && u <= size.x && v > 0.0f && v <= size.z)) return false;
  if (circleFlag) {
    const float du = (u - size.x * 0.5f) / (size.x * 0.5f), dv = (v - size.z * 0.5f) / (size.z * 0.5f);
    if (du * du + dv * dv > 1.0f) return false;
  }
  const float f = gameBaseFrameTime();
  // A zero frame time would make the surface's rate of change infinite.
  if (!(f > 0.0f) || allocX <= 0 || allocZ <= 0) return true;
  const int column = std::min(int(u / cellSizeX), allocX - 1);
  const int row = std::min(int(v / cellSizeZ), allocZ - 1);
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
  add(0, 0, c + n);
  for (const auto& d : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) add(d.first, d.second, n);
  for (const auto& d : {std::pair{1, 1}, std::pair{-1, 1}, std::pair{1, -1}, std::pair{-1, -1}})
    add(d.first, d.second, 0.5f * (c + n));
  return true;
}

void CWaterActorBase::allocMemory() {
  if (allocX == maxWaterX && allocZ == maxWaterZ && !shadow.empty()) return;
  const size_t cells = size_t(maxWaterX) * size_t(maxWaterZ);
  std::vector<float> shade;
  try {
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
  current = 0;
  allocX = maxWaterX;
  allocZ = maxWaterZ;
}

bool CWaterActorBase::setup(String& error, CStrList& warnings) {
  maxWaterX = roundedDimension(maxWaterX, warnings, "maxWaterX");
  maxWaterZ = roundedDimension(maxWaterZ, warnings, "maxWaterZ");
  if (!CActorBase::setup(error, warnings)) return false;
  baseHeight = pos.y - heightDelta * param;
  allocMemory();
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
  const float h = std::fmax(initRandDH, size.y * 0.5f);
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, -h, -size.z * 0.5f}, {size.x * 0.5f, h, size.z * 0.5f}});
  if (!moveUpCondition.setup(error)) return false;
  if (!moveDownCondition.setup(error)) return false;
  // not yet built: the render modes' textures and material (drawing)
  frameCounter = 0;
  return true;
}

void CWaterActorBase::process(float dt) {
  if (++frameCounter > 30) frameCounter = 0;
  if (callEventConditionPassingThis(moveUpCondition) > 0) state = eState_Rising;
  if (callEventConditionPassingThis(moveDownCondition) > 0) state = eState_Lowering;
  switch (state) {
    case eState_Down: param = 0.0f; break;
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
  const CVector moved(pos.x, baseHeight + heightDelta * param, pos.z);
  setPos(&moved, nullptr);
  if (wasVisible(1)) {
    // not yet built: buoyancy and ripples of the bodies on the water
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
  for (int column = 0; column < columns; ++column) {
    now[column] = calmH;
    now[size_t(rows - 1) * columns + column] = calmH;
  }
  for (int row = 0; row < rows; ++row) {
    now[size_t(row) * columns] = calmH;
    now[size_t(row) * columns + columns - 1] = calmH;
  }
  const float carry = dt / lastFrameTime;
  const float spread = dt * dt * waterV * waterV / (calmH * calmH);
  const float floorHeight = calmH - size.y * 0.5f;
  for (int row = 1; row < rows - 1; ++row)
    for (int column = 1; column < columns - 1; ++column) {
      const size_t i = size_t(row) * columns + column;
      const float here = h[i];
      const float n = h[i - 1] + h[i + 1] + h[i - columns] + h[i + columns];
      float value = here + carry * (here - now[i]) + spread * (n - 4.0f * here);
      if (std::fabs(value - calmH) > initRandDH) value -= (value - calmH) * dampen * dt;
      now[i] = std::fmax(value, floorHeight);
    }
  current ^= 1;
  lastFrameTime = dt;
}

bool CWaterActorBase::getWaterHeight(const CVector& point, float* height) const {
  const CVector local = rotation.xformI2B(point - pos);
  const float u = local.x + size.x * 0.5f;
  const float v = local.z + size.z * 0.5f;
  if (u < 0.0f || v < 0.0f || u >= size.x || v >= size.z) return false;
  const CBoundingBox3D& box = localBox;
  if (local.y > box.max.y + 5.0f || local.y < box.min.y - 20.0f) return false;
  if (height && allocX > 0 && allocZ > 0) {
    const int column = int(u / cellSizeX) % allocX;
    const int row = int(v / cellSizeZ) % allocZ;
    *height = pos.y + newest(column, row) - calmH;
  }
  return true;
}
