/*
 * Simulates and draws a hanging cloth curtain as a grid of point masses. setup clamps the size and
 * spacing, builds the grid, links each vertex to its left, right and upper neighbours, builds
 * front and back triangle lists and loads the material; it must run before process or drawing,
 * because it allocates the vertex and index arrays. Each process call integrates velocity under
 * gravity, wind and drag, then applies the neighbour distances, the floor, nearby character
 * capsules and an optional wall plane. The static crash list is shared by all curtains and
 * refilled by each process call. addToDisplayList copies lit vertex sets and both index lists into
 * a display-list record that curtainRenderCallback draws.
 */
#include "actors/curtain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_records.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CCurtain::fileVersion = 13;
CEntityClassType CCurtain::registryEntry("CCurtain", &CCurtain::CreateFunc, &CCurtain::fileVersion, 13,
                                         &CActor::registryEntry, int(sizeof(CCurtain)), nullptr);

// Shared by every curtain: collectCrashes refills these at the start of each simulated step, so
// they hold valid data only during that process call.
CVector CCurtain::crashCenter[CCurtain::kMaxCrashes];
SCrash CCurtain::crashList[CCurtain::kMaxCrashes];
int32_t CCurtain::crashCount = 0;
// True only while setup's settling loop runs; process then simulates even when the curtain is not
// visible.
bool CCurtain::setupSim = false;

namespace {

using VM = VelmorVirtualMachine;

// Each proxy reads the curtain at frame offset 0 and its argument at offset 4; if no CCurtain is
// there, the call does nothing.
void letGo_proxy(uint8_t* f) {
  if (CCurtain* c = frameThis<CCurtain>(f, 0, "letGo")) c->letGo();
}
void setMaxWind_proxy(uint8_t* f) {
  if (CCurtain* c = frameThis<CCurtain>(f, 0, "setMaxWind")) c->setMaxWind(frameVector(f, 4));
}
void setMinWind_proxy(uint8_t* f) {
  if (CCurtain* c = frameThis<CCurtain>(f, 0, "setMinWind")) c->setMinWind(frameVector(f, 4));
}
void setWindTime_proxy(uint8_t* f) {
  if (CCurtain* c = frameThis<CCurtain>(f, 0, "setWindTime")) c->setWindTime(frameFloat(f, 4));
}

// The display list's record for one curtain: this header, then 2 x vertex
// count SVertex (front set, back set), then the front and back index lists.
struct SCurtainNodeData {
  CCurtain* curtain;
  int32_t vertexCount;
  int32_t triangleCount;
  CMaterial* material;
};

// Example: 4 vertices and 2 triangles need the header, 8 SVertex (a front and a back copy of each
// vertex) and 12 uint16 indices.
int nodeDataBytes(int vertexCount, int triangleCount) {
  return int(sizeof(SCurtainNodeData)) + 2 * vertexCount * int(sizeof(SVertex)) +
         2 * 3 * triangleCount * int(sizeof(uint16_t));
}

CVector unitOrZero(const CVector& v) {
  CVector u = v;
  u.normalize();
  return u;
}

}  // namespace

CEntity* CCurtain::CreateFunc() { return new (std::nothrow) CCurtain; }

CCurtain::CCurtain() : letGoCondition("bool <actor>_shouldLetGo(@CCurtain curtain)", 8) {
  materialName = "bowl_chrome1";
}

CCurtain::~CCurtain() {
  freeArrays();
  if (material) CMaterialCache::removeReference(material);
  material = nullptr;
}

// Counts are zeroed with the pointers, so the loops and the memory total see an empty curtain.
void CCurtain::freeArrays() {
  if (vertices) ourFree2(vertices);
  if (frontIndices) ourFree2(frontIndices);
  if (backIndices) ourFree2(backIndices);
  vertices = nullptr;
  frontIndices = backIndices = nullptr;
  vertexCount = triangleCount = 0;
}

int CCurtain::getMemorySizeInBytes() {
  // The vertex block includes kSpareVertices beyond vertexCount, matching the allocation in setup.
  return CActor::getMemorySizeInBytes() + (vertices ? (vertexCount + kSpareVertices) * int(sizeof(SCurtainVertex)) : 0) +
         (frontIndices ? 2 * 3 * triangleCount * int(sizeof(uint16_t)) : 0);
}

void CCurtain::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCurtain", "CActor", -1);
  VM::exportNativeFunction("CCurtain", "void letGo()", letGo_proxy);
  VM::exportNativeFunction("CCurtain", "void setMaxWind(vector windVelocity)", setMaxWind_proxy);
  VM::exportNativeFunction("CCurtain", "void setMinWind(vector windVelocity)", setMinWind_proxy);
  VM::exportNativeFunction("CCurtain", "void setWindTime(float value)", setWindTime_proxy);
}

void CCurtain::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CCurtain, curtainSize, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, materialName, eDataType_String, "Material");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, opacity, eDataType_float, "Opacity");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, transp, eDataType_int, "Is transparent ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, cinchedTop, eDataType_int, "Cinched Top ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, cinchedLeft, eDataType_int, "Cinched Left ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, cinchedRight, eDataType_int, "Cinched Right ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, cinchedBottom, eDataType_int, "Cinched Bottom ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, falling, eDataType_int, "Is Falling ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, letGoCondition, eDataType_CEventCondition, "Let go condition");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, simulateMe, eDataType_int, "Simulated ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, patchSize, eDataType_float, "Patch size");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, twoSided, eDataType_int, "Is Two sided ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, zigZag, eDataType_int, "Is zig-zagged ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, specFlag, eDataType_float, "Specular");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, centerCinch, eDataType_float, "Center Cinch");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, wallZ, eDataType_float, "Wall Z");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, doNotDamage, eDataType_int, "Is invincible ?");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, weight, eDataType_float, "Weight");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, dampen, eDataType_float, "Dampen");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, spring, eDataType_float, "Spring");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, friction, eDataType_float, "Friction");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, gravity, eDataType_float, "Gravity");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, maxWindTime, eDataType_float, "Max wind hold time");
  DECLARE_ACTOR_PROPERTY(t, CCurtain, hitFloor, eDataType_int, "Hit Floor ?");
}

// ---- set-up ---------------------------------------------------------------------------

bool CCurtain::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // A let-go condition that fails setup fails the whole actor.
  if (!letGoCondition.setup(error)) return false;

  // A spacing of 0 or less would divide by zero and double forever.
  if (!(patchSize > 0.0f) || !std::isfinite(patchSize)) {
    String warning;
    warning.printf("CCurtain::setup - patch size %g of %s is not above 0; 1.0 is used", double(patchSize), getName());
    warnings.add(warning);
    patchSize = 1.0f;
  }
  float width = curtainSize.x, height = curtainSize.y;
  // The comparisons are false for NaN, so a NaN size is also replaced by one patch.
  if (!(width >= patchSize) || !std::isfinite(width)) width = patchSize;
  if (!(height >= patchSize) || !std::isfinite(height)) height = patchSize;
  curtainSize.x = width;
  curtainSize.y = height;
  auto grid = [&] {
    // Example: width 10 and patch 1 give 11 columns; width 1.5 gives int(1.5)+1 = 2. The minimum
    // of 2 keeps the spacing division below off zero.
    columns = std::max(int(width / patchSize) + 1, 2);
    rows = std::max(int(height / patchSize) + 1, 2);
  };
  grid();
  // Doubling the spacing roughly halves the columns and rows until the grid fits in kMaxVertices.
  while (columns * rows > kMaxVertices) {
    patchSize *= 2.0f;
    grid();
  }
  // The spacing is stretched so the grid spans the full size: width 10.5 with 11 columns gives dx
  // = 1.05.
  const float dx = width / float(columns - 1), dy = height / float(rows - 1);

  freeArrays();
  // The old material reference is dropped here; the new one is loaded only after the settling
  // steps.
  if (material) CMaterialCache::removeReference(material);
  material = nullptr;
  vertexCount = columns * rows;
  vertices = static_cast<SCurtainVertex*>(ourMalloc2((vertexCount + kSpareVertices) * int(sizeof(SCurtainVertex))));
  if (!vertices) GTFO("CCurtain::setup - Out of memory");
  // Only vertexCount entries are zeroed, which clears every neighbour count, velocity and flag
  // before the loops below.
  std::memset(static_cast<void*>(vertices), 0, size_t(vertexCount) * sizeof(SCurtainVertex));

  // With 5 rows, the cinched row is row 2.
  const int middle = rows / 2;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      SCurtainVertex& v = vertices[r * columns + c];
      const float x0 = -width * 0.5f + float(c) * dx;
      // Row 0 is the top at y = height, and the last row is at y = 0.
      const float y = height - float(r) * dy;
      float z = 0.0f;
      if (zigZag) {
        static const float kPleat[4] = {0.0f, -0.5f, 0.0f, 0.5f};
        // Pleats repeat every four columns: 0, -dx/2, 0, +dx/2 in z.
        z = kPleat[c % 4] * dx;
      }
      float x = x0;
      // The middle row is scaled by centerCinch about a fixed point: +width/2 with cinchedLeft,
      // -width/2 with cinchedRight, else 0. Example with width 10, cinchedLeft and 0.5: x = -5
      // becomes (-10)*0.5 + 5 = 0.
      if (r == middle && centerCinch != 1.0f) {
        if (cinchedLeft)
          x = (x - width * 0.5f) * centerCinch + width * 0.5f;
        else if (cinchedRight)
          x = (x + width * 0.5f) * centerCinch - width * 0.5f;
        else
          x = x * centerCinch;
      }
      v.body = v.rest = CVector(x, y, z);
      // Side columns are pinned only without a center cinch; with one, the cinch shapes those
      // sides instead.
      v.pinned = (cinchedTop && r == 0) || (cinchedBottom && r == rows - 1) ||
                 (cinchedLeft && centerCinch == 1.0f && c == 0) ||
                 (cinchedRight && centerCinch == 1.0f && c == columns - 1);
      v.corner = (r == 0 || r == rows - 1) && (c == 0 || c == columns - 1);
      // u and v map the grid onto 1/128 up to 1/128 + 252/256 of the texture, using the uncinched
      // x0, so cinching squeezes the texture with the cloth.
      v.u = 1.0f / 128.0f + (252.0f / 256.0f) * (x0 + width * 0.5f) / width;
      v.v = 1.0f / 128.0f + (252.0f / 256.0f) * (1.0f - y / height);
      if (twoSided) v.u *= 0.5f;
    }
  }
  // Each vertex links only to its left, right and upper neighbours, so there are at most three
  // links; the rest lengths come from the shape just built, including pleats and cinch.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      SCurtainVertex& v = vertices[r * columns + c];
      auto link = [&](int other) {
        v.neighbours[v.neighbourCount] = other;
        v.restLengths[v.neighbourCount] = (vertices[other].body - v.body).length();
        ++v.neighbourCount;
      };
      if (c > 0) link(r * columns + c - 1);
      if (c < columns - 1) link(r * columns + c + 1);
      if (r > 0) link((r - 1) * columns + c);
    }
  }

  // Each cell gives two triangles, six indices.
  const int cells = (columns - 1) * (rows - 1);
  frontIndices = static_cast<uint16_t*>(ourMalloc2(cells * 6 * int(sizeof(uint16_t))));
  backIndices = static_cast<uint16_t*>(ourMalloc2(cells * 6 * int(sizeof(uint16_t))));
  if (!frontIndices || !backIndices) GTFO("CCurtain::setup - Out of memory");
  triangleCount = 0;
  for (int r = 0; r < rows - 1; ++r) {
    for (int c = 0; c < columns - 1; ++c) {
      const uint16_t a = uint16_t(r * columns + c), b = uint16_t(a + columns);
      // Example with 3 columns, cell (0, 0): a = 0 and b = 3 give 0,3,4 and 0,4,1; the back list
      // holds the same six indices reversed, which flips the winding.
      const uint16_t six[6] = {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)};
      uint16_t* front = frontIndices + 3 * triangleCount;
      uint16_t* back = backIndices + 3 * triangleCount;
      for (int i = 0; i < 6; ++i) {
        front[i] = six[i];
        back[i] = six[5 - i];
      }
      triangleCount += 2;
    }
  }

  // World positions come from the body shape, and worldToBody then sets the bounding box from
  // them.
  bodyToWorld();
  worldToBody();
  flags |= eFlag_Collision;

  // With a center cinch, the cloth is stepped under setupSim, which skips the visibility test, and
  // the settled shape becomes the rest shape that the sleep test in process measures against.
  if (centerCinch != 1.0f) {
    setupSim = true;
    for (int i = 0; i < kSettleSteps; ++i) process(kSettleFrameTime);
    for (int i = 0; i < vertexCount; ++i) vertices[i].rest = vertices[i].body;
    setupSim = false;
  }
  // Wind is zero until a script sets a range with setMinWind and setMaxWind.
  maxWind = minWind = CVector(0, 0, 0);

  material = CMaterialCache::loadByName(materialName, 1, error);
  if (!material) return false;
  if (!material->cache(error, warnings)) return false;
  // The timer starts at a random fraction of maxWindTime.
  windTimer = randomUnit() * maxWindTime;
  return true;
}

void CCurtain::bodyToWorld() {
  for (int i = 0; i < vertexCount; ++i) vertices[i].world = pos + rotation.xformB2I(vertices[i].body);
}

void CCurtain::worldToBody() {
  CBoundingBox3D box;
  box.setEmpty();
  for (int i = 0; i < vertexCount; ++i) {
    vertices[i].body = rotation.xformI2B(vertices[i].world - pos);
    box.add(vertices[i].body);
  }
  for (int a = 0; a < 3; ++a) {
    // A flat axis, such as the depth of an unpleated curtain, is widened to 0.0002 so the box
    // keeps some volume.
    if (box.max[a] - box.min[a] <= 0.0001f) {
      box.min[a] -= 0.0001f;
      box.max[a] += 0.0001f;
    }
  }
  setBoundingBox(box);
}

// ---- simulation -----------------------------------------------------------------------

void CCurtain::collectCrashes() {
  crashCount = 0;
  if (!gGameBase) return;
  // The box starts inverted, so the first add sets it to that vertex.
  CBoundingBox3D bounds{{99999.0f, 99999.0f, 99999.0f}, {-99999.0f, -99999.0f, -99999.0f}};
  for (int i = 0; i < vertexCount; ++i) bounds.add(vertices[i].world);
  for (int i = 0; i < gGameBase->characterCount; ++i) {
    CActor* actor = gGameBase->characterList[i];
    // Only living characters count.
    if (!actor || !actor->isOfTypeHash(CCharacterBase::registryEntry.nameHash) || actor->getDeadState() != 0) continue;
    CCharacterBase* character = static_cast<CCharacterBase*>(actor);
    const CVector p = character->pos;
    float height = character->getCapsuleHeight();
    // A negative capsule height is replaced by 6.
    if (height < 0.0f) height = 6.0f;
    const float radius = character->getCapsuleRadius();
    // Each character is tested as an upright box from its feet up to its capsule height and its
    // radius to either side.
    const bool overlaps = p.x + radius >= bounds.min.x && p.x - radius <= bounds.max.x && p.y + height >= bounds.min.y &&
                          p.y <= bounds.max.y && p.z + radius >= bounds.min.z && p.z - radius <= bounds.max.z;
    if (!overlaps) continue;
    // The list has room for kMaxCrashes; more characters at one curtain are not felt.
    if (crashCount >= kMaxCrashes) break;
    crashCenter[crashCount] = p;
    // The recorded height adds a quarter radius to the capsule height; the velocity is used later
    // to push the cloth along.
    crashList[crashCount] = SCrash{height + radius * 0.25f, radius, character->getInertialVelocity()};
    ++crashCount;
  }
}

void CCurtain::process(float dt) {
  // The hurt timer counts down even on steps that do not simulate.
  hurtTimer = std::max(hurtTimer - dt, 0.0f);
  // Every use below takes h = dt/2: at dt = 1/30, h = 1/60.
  const float h = dt * 0.5f;
  if (!wasVisible(1) && !falling && !setupSim) return;
  if (!simulateMe) return;
  // A curtain with a let-go condition hangs still until the condition lets it go.
  const int kind = letGoCondition.kind();
  // A condition is present when it has a non-empty function name or a native or script kind;
  // without one, the curtain simulates freely.
  if (letGoCondition.functionName()[0] || kind == eEventKind_Native || kind == eEventKind_Script) {
    if (!falling && callEventConditionPassingThis(letGoCondition) > 0) falling = 1;
    if (!falling) return;
  }
  // A step of no time moves nothing, and the step's divisions need h > 0.
  if (!(h > 0.0f)) return;
  // The floor is set 0.1 above the height getFloorHeight reports.
  if (hitFloor) floorHeight = getFloorHeight() + 0.1f;

  collectCrashes();

  windTimer += h;
  // Example: with maxWindTime 2, a timer of 2.1 drops to 0.1 and a new wind is drawn per axis
  // between the min and max wind.
  if (windTimer > maxWindTime) {
    windTimer -= maxWindTime;
    wind.x = minWind.x + (maxWind.x - minWind.x) * randomUnit();
    wind.y = minWind.y + (maxWind.y - minWind.y) * randomUnit();
    wind.z = minWind.z + (maxWind.z - minWind.z) * randomUnit();
  }

  const bool still = std::fabs(wind.x) <= 0.01f && std::fabs(wind.y) <= 0.01f && std::fabs(wind.z) <= 0.01f;
  // A curtain with no characters nearby, no fall, no recent hurt, no settling and wind under 0.01
  // on each axis sleeps once every free vertex is within kSleepDistance of its rest position.
  if (crashCount == 0 && !falling && hurtTimer == 0.0f && !setupSim && still) {
    bool displaced = false;
    for (int i = 0; i < vertexCount && !displaced; ++i)
      displaced = !vertices[i].pinned && (vertices[i].body - vertices[i].rest).length() > kSleepDistance;
    if (!displaced) return;
  }

  for (int i = 0; i < vertexCount; ++i) vertices[i].collided = 0;
  // With dampen 1, k is 1 and nothing is damped; with dampen 0.81 and h = 1/60, k = 1 - 180*0.1/60
  // = 0.7.
  const float k = 1.0f - 180.0f * (1.0f - std::sqrt(dampen)) * h;
  // The gust jitter shrinks as the step grows: h = 1/60 gives 1 and h = 1/15 gives 0.5.
  const float gust = 1.0f / std::sqrt(60.0f * h);
  for (int i = 0; i < vertexCount; ++i) {
    SCurtainVertex& v = vertices[i];
    if (v.pinned) continue;
    v.velocity = v.velocity * k;
    // The vertex weight cancels out of force over mass.
    const float r = randomUnit() - 0.5f;
    // Gravity of -96 in y, plus wind scaled by 1.6 and a random jitter of up to half the gust,
    // minus drag of 9 times the velocity.
    const CVector acceleration = CVector(0.0f, -96.0f, 0.0f) + wind * (1.6f * (1.0f + r * gust)) - v.velocity * 9.0f;
    v.velocity = v.velocity + acceleration * h;
    // Velocity is updated before position, and each vertex is constrained straight after its move,
    // in index order.
    v.world = v.world + v.velocity * h;
    constrainVertex(i, h);
  }
  for (int i = 0; i < vertexCount; ++i)
    if (vertices[i].collided) vertices[i].velocity = vertices[i].velocity * friction;
  if (hitFloor) {
    bool landed = true;
    // Once every vertex is at or below the floor, simulateMe is cleared and the curtain stops
    // simulating.
    for (int i = 0; i < vertexCount && landed; ++i) landed = vertices[i].world.y <= floorHeight;
    if (landed) simulateMe = 0;
  }
  worldToBody();
}

void CCurtain::constrainVertex(int index, float h) {
  SCurtainVertex& v = vertices[index];
  for (int i = 0; i < v.neighbourCount; ++i) {
    SCurtainVertex& n = vertices[v.neighbours[i]];
    const CVector d = v.world - n.world;
    const float L = d.length();
    const float rest = v.restLengths[i];
    if (L > rest) {
      // A stretched link pulls v back to exactly the rest length: with rest 1 and L 1.5, c = d/3.
      // The correction becomes velocity, taken from v alone when the neighbour is pinned,
      // otherwise split half and half.
      const CVector c = d * ((L - rest) / L);
      v.world = v.world - c;
      if (n.pinned) {
        v.velocity = v.velocity - c * (1.0f / h);
      } else {
        v.velocity = v.velocity - c * (0.5f / h);
        n.velocity = n.velocity + c * (0.5f / h);
      }
    }
    // A short link pushes v out by spring times the shortfall: with rest 1, L 0.5 and spring 0.5,
    // L becomes 0.75. Links nearly collapsed (0.01 or less) are left alone.
    if (L < rest && L > 0.01f) {
      const CVector e = d * ((rest - L) / L * spring);
      v.world = v.world + e;
      v.velocity = v.velocity + e * (1.0f / h);
    }
  }
  // A vertex under the floor is put on it and loses all its velocity.
  if (hitFloor && v.world.y < floorHeight) {
    v.velocity = CVector(0, 0, 0);
    v.world.y = floorHeight;
    v.collided = 1;
  }
  for (int i = 0; i < crashCount; ++i) {
    const CVector& p = crashCenter[i];
    const SCrash& crash = crashList[i];
    // Only vertices within the character's height span are tested.
    if (v.world.y < p.y || v.world.y > p.y + crash.height) continue;
    const float hx = v.world.x - p.x, hz = v.world.z - p.z;
    const float horizontal = std::sqrt(hx * hx + hz * hz);
    if (horizontal > crash.radius) continue;
    CVector moved = v.world;
    // Above capY, the top is treated as a hemisphere and the vertex is pushed out to its radius;
    // below, it is pushed out sideways to the radius. A vertex exactly on the centre or axis is
    // pushed straight up or along +x.
    const float capY = p.y + crash.height - crash.radius;
    if (v.world.y > capY) {
      const CVector centre(p.x, capY, p.z);
      const CVector out = v.world - centre;
      const float distance = out.length();
      if (distance >= crash.radius) continue;
      moved = distance > 0.0f ? centre + out * (crash.radius / distance) : centre + CVector(0, crash.radius, 0);
    } else {
      moved = horizontal > 0.0f ? CVector(p.x + hx * (crash.radius / horizontal), v.world.y, p.z + hz * (crash.radius / horizontal))
                                : CVector(p.x + crash.radius, v.world.y, p.z);
    }
    // The push becomes velocity, and the character's velocity is added so the cloth is carried
    // along.
    v.velocity = v.velocity + (moved - v.world) * (1.0f / h) + crash.velocity;
    v.world = moved;
    v.collided = 1;
  }
  if (wallZ != 0.0f) {
    CVector local = rotation.xformI2B(v.world - pos);
    // wallZ is a plane in the curtain's own z; a vertex past it, on the side of its sign, is put
    // back on the plane while its velocity is kept.
    if ((wallZ < 0.0f && local.z < wallZ) || (wallZ > 0.0f && local.z > wallZ)) {
      local.z = wallZ;
      v.world = pos + rotation.xformB2I(local);
    }
  }
}

// ---- damage and queries ---------------------------------------------------------------

bool CCurtain::getHurt(SDamageInfo& damage) {
  // Invincible curtains return before the damage record is changed.
  if (doNotDamage) return false;
  damage.flag292 = 0;
  if (hurtTimer > 0.0f || !vertices) return false;
  // The impact point is moved into body space and matched to the nearest vertex.
  const CVector local = rotation.xformI2B(damage.collisionNotify.result.position - pos);
  int nearest = -1;
  float best = 9999.9f;
  for (int i = 0; i < vertexCount; ++i) {
    const float d = (vertices[i].body - local).length();
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  // Only vertices with all three links, those outside the top row and the side columns, react, so
  // hits on the edges are ignored.
  if (nearest < 0 || vertices[nearest].neighbourCount < 3) return false;
  SCurtainVertex& v = vertices[nearest];
  const CVector& impact = damage.collisionNotify.vectors[1];
  // A bullet sets the vertex velocity to the impact vector; other damage adds four times it and
  // starts the hurt timer, which also keeps the curtain from sleeping.
  if (damage.damageType == eDamageBullet) {
    v.velocity = impact;
  } else {
    v.velocity = v.velocity + impact * 4.0f;
    hurtTimer = kHurtTime;
  }
  return true;
}

bool CCurtain::collideWithMe(CCollisionInfo& query) {
  switch (query.purpose) {
    case 0:
    case 1:
    case 4:
    case 8:
    case 12:
      return false;
    default: {
      // The curtain's surface word applies only during the bounding-box test and is reset to 0
      // afterwards.
      query.context.surface = kSurfaceWord;
      const bool hit = collideWithMyBoundingBox(query);
      query.context.surface = 0;
      return hit;
    }
  }
}

// ---- drawing --------------------------------------------------------------------------

bool CCurtain::addToDisplayList(CDisplayList& list) {
  if (!vertices || !material) return false;
  // Scenes of kind 3 get no curtain node.
  if (list.sceneCount > 0 && list.scenes && list.scenes[0].kind == 3) return false;
  int effectiveBlend = material->blendMode;
  // Alpha modes 1 to 3 count as blend 8, so they are drawn in the transparent pass like any blend
  // of 2 or more.
  if (material->alphaMode >= 1 && material->alphaMode <= 3) effectiveBlend = 8;
  const int nodeFlags = effectiveBlend >= 2 ? kNodeTransparent : kNodeOpaque;
  // The instance transform lets the node use body coordinates; it is restored whether or not a
  // node was added.
  list.instance(pos, rotation);
  CDisplayListNode* node = list.addNode(localBox, &curtainRenderCallback, nodeFlags, this,
                                        nodeDataBytes(vertexCount, triangleCount), nullptr);
  if (node) {
    auto* data = static_cast<SCurtainNodeData*>(node->userData);
    data->curtain = this;
    data->vertexCount = vertexCount;
    data->triangleCount = triangleCount;
    data->material = material;
    // The record holds the header, the front vertices, the back vertices, and then the indices, in
    // the order nodeDataBytes sized it.
    SVertex* front = reinterpret_cast<SVertex*>(data + 1);
    SVertex* back = front + vertexCount;
    fillRenderVertices(front, back);
    uint16_t* indices = reinterpret_cast<uint16_t*>(back + vertexCount);
    std::memcpy(indices, frontIndices, size_t(3 * triangleCount) * sizeof(uint16_t));
    std::memcpy(indices + 3 * triangleCount, backIndices, size_t(3 * triangleCount) * sizeof(uint16_t));
    // Records the frame in which the curtain was last added for drawing.
    lastVisibleFrame = gFrameNumber;
  }
  list.instanceRestore();
  return node != nullptr;
}

void CCurtain::fillRenderVertices(SVertex* front, SVertex* back) const {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int i = r * columns + c;
      const CVector& self = vertices[i].body;
      const CVector& left = c > 0 ? vertices[i - 1].body : self;
      const CVector& right = c < columns - 1 ? vertices[i + 1].body : self;
      const CVector& up = r > 0 ? vertices[i - columns].body : self;
      const CVector& down = r < rows - 1 ? vertices[i + columns].body : self;
      // The normal is the cross product of the vertical and horizontal neighbour differences, with
      // a missing neighbour replaced by the vertex itself. A flat grid gives (0,-1,0) x (1,0,0) =
      // (0,0,1).
      const CVector n = crossProduct(unitOrZero(down - up), unitOrZero(right - left));
      front[i] = SVertex{self.x, self.y, self.z, n.x, n.y, n.z, vertices[i].u, vertices[i].v};
      // The back copy has the negated normal, to match the reversed winding of the back index
      // list.
      back[i] = SVertex{self.x, self.y, self.z, -n.x, -n.y, -n.z, vertices[i].u, vertices[i].v};
    }
  }
}

void CCurtain::curtainRenderCallback(SDisplayListCallbackInfo* info) {
  if (!info || !info->node || !info->node->userData) return;
  const auto* data = static_cast<const SCurtainNodeData*>(info->node->userData);
  // The material is selected even for a kind 3 scene, which then draws nothing.
  data->material->select();
  if (info->scene && info->scene->kind == 3) return;
  const SVertex* front = reinterpret_cast<const SVertex*>(data + 1);
  const SVertex* back = front + data->vertexCount;
  const uint16_t* indices = reinterpret_cast<const uint16_t*>(back + data->vertexCount);
  // The front and back sets are drawn as two lists, each with its own half of the indices.
  CMini3D::polyList(front, data->vertexCount, indices, data->triangleCount);
  CMini3D::polyList(back, data->vertexCount, indices + 3 * data->triangleCount, data->triangleCount);
}
