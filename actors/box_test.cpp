/*
 * Spawns boxCount physics bodies of up to five shape kinds in a volume about the actor, draws them
 * as one batched display-list node, and answers collisions and hits for them. setup caches the
 * models and calls setupStuff, which rebuilds the record array from scratch. process keeps the
 * bounds in step, respawns fallen bodies and, once a script has started it, swings world gravity
 * round a circle. The swing state is static and shared by every CBoxTest, and destroyRecords and
 * setup put world gravity back to straight down.
 */
#include "actors/box_test.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "physics/geomutil.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/render_context.h"
#include "world/portal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CBoxTest::fileVersion = 1;
// Unlike CBoneSimActorBase, this class has a factory, so level files can place it directly.
CEntityClassType CBoxTest::registryEntry("CBoxTest", &CBoxTest::CreateFunc, &CBoxTest::fileVersion, 1,
                                         &CActor::registryEntry, int(sizeof(CBoxTest)), nullptr);
// Static swing state: gravityHack 0 is off, 2 asks process to restart at angle 0, and 1 is
// swinging. grav is the angle in radians.
int32_t CBoxTest::gravityHack = 0;
int32_t CBoxTest::gravityDir = 0;
float CBoxTest::grav = 0.0f;

namespace {

using VM = VelmorVirtualMachine;

// Does nothing until the physics and its main world exist.
void setWorldGravity(float x, float y, float z) {
  const float g[3] = {x, y, z};
  if (gPhysics && gPhysics->mainWorld) gPhysics->setGravity(g);
}

CVector bodyPosition(const dxBody* body) {
  const float* p = BodyGetPosition(body);
  return CVector(p[0], p[1], p[2]);
}

// The proxies only check the script object; the gravity calls are static and act for every
// CBoxTest.
void messWithGravity_proxy(uint8_t* f) {
  if (frameThis<CBoxTest>(f, 0, "messWithGravity")) CBoxTest::messWithGravity(0);
}
void messWithGravity2_proxy(uint8_t* f) {
  if (frameThis<CBoxTest>(f, 0, "messWithGravity2")) CBoxTest::messWithGravity(1);
}
void messWithGravity3_proxy(uint8_t* f) {
  if (frameThis<CBoxTest>(f, 0, "messWithGravity3")) CBoxTest::stopMessingWithGravity();
}

// Indexed by kind: the rectangle kind (4) shares the box shape, and only its model differs.
const EGeomType kShapeOfKind[CBoxTest::kKindCount] = {eGeomTypeBox, eGeomTypeSphere, eGeomTypeCapsule,
                                                      eGeomTypeCylinder, eGeomTypeBox};

}  // namespace

// ---- registration --------------------------------------------------------------------------

CEntity* CBoxTest::CreateFunc() { return new (std::nothrow) CBoxTest; }

CBoxTest::CBoxTest() {
  modelInstance.setModelName("placeholder.smf");
  castShadows = true;
}

// destroyRecords also resets world gravity. Every kind's model releases its assets, used or not.
CBoxTest::~CBoxTest() {
  destroyRecords();
  hGravityShift1.release();
  hGravityShift2.release();
  for (int kind = 0; kind < kKindCount; ++kind) modelForKind(kind)->releaseAssets();
}

void CBoxTest::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CBoxTest", "CActor", -1);
  VM::exportNativeFunction("CBoxTest", "void messWithGravity()", messWithGravity_proxy);
  VM::exportNativeFunction("CBoxTest", "void messWithGravity2()", messWithGravity2_proxy);
  VM::exportNativeFunction("CBoxTest", "void messWithGravity3()", messWithGravity3_proxy);
}

void CBoxTest::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, modelInstance, eDataType_CModelInstance, "Box model");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, useSphereModels, eDataType_bool, "Use Sphere models");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, sphereModelInstance, eDataType_CModelInstance, "Sphere model");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, useCapsuleModels, eDataType_bool, "Use Capsule models");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, capsuleModelInstance, eDataType_CModelInstance, "Capsule model");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, useCylinderModels, eDataType_bool, "Use Cylinder models");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, cylinderModelInstance, eDataType_CModelInstance, "Cylinder model");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, useRectangleModels, eDataType_bool, "Use Rectangle models");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, rectangleModelInstance, eDataType_CModelInstance, "Rectangle model");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, boxCount, eDataType_int, "Count");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, size, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, respawnAfterFalling, eDataType_bool, "Respawn after falling");
  DECLARE_ACTOR_PROPERTY(t, CBoxTest, distanceFromBottomToRespawn, eDataType_float,
                         "Distance from bottom to respawn");
}

// Kind 0 and any kind outside 1 to 4 use the box model.
CModelInstance* CBoxTest::modelForKind(int kind) {
  switch (kind) {
    case 1: return &sphereModelInstance;
    case 2: return &capsuleModelInstance;
    case 3: return &cylinderModelInstance;
    case 4: return &rectangleModelInstance;
    default: return &modelInstance;
  }
}

// Sets 2 so the next process restarts the swing at angle 0; direction 0 swings in the x–y plane,
// any other value in the z–y plane.
void CBoxTest::messWithGravity(int direction) {
  gravityHack = 2;
  gravityDir = direction;
}

// Stops the swing but leaves world gravity at its last swung value until destroyRecords or setup
// sets it back to straight down.
void CBoxTest::stopMessingWithGravity() {
  gravityHack = 0;
  gravityDir = 0;
}

// ---- set-up --------------------------------------------------------------------------------

void CBoxTest::destroyRecords() {
  // Frees each record's geometry and body, then the array; a second call returns at once since
  // records is nulled.
  if (!records) return;
  for (int i = 0; i < recordCount; ++i) {
    delete records[i].geoms;
    if (records[i].body) BodyDestroy(records[i].body);
  }
  delete[] records;
  records = nullptr;
  recordCount = 0;
  setWorldGravity(0.0f, -kGravity, 0.0f);
}

bool CBoxTest::setup(String& error, CStrList& warnings) {
  if (!CActor::setup(error, warnings)) return false;
  // The box model is always cached; the others only when their use flag is on.
  if (!modelInstance.cache(error, warnings, true)) return false;
  const bool used[kKindCount] = {true, useSphereModels, useCapsuleModels, useCylinderModels, useRectangleModels};
  for (int kind = 1; kind < kKindCount; ++kind)
    if (used[kind] && !modelForKind(kind)->cache(error, warnings, true)) return false;
  if (boxCount < 0) {
    // A count from level text is never allocated negative.
    warnings.addf("CBoxTest '%s' has a negative box count (%d); it holds no bodies.", name, boxCount);
    boxCount = 0;
  }
  if (!setupStuff()) return false;
  flags |= eFlag_Collision;
  // Setup resets world gravity and the swing, so each level starts with gravity straight down.
  setWorldGravity(0.0f, -kGravity, 0.0f);
  gravityHack = 0;
  // These sounds play as process's swing crosses its straight-down points.
  hGravityShift1.find(kGravityShiftSoundName1);
  hGravityShift2.find(kGravityShiftSoundName2);
  return true;
}

// Rebuilds every record from nothing. If any body's geometry fails, all records are destroyed and
// false is returned.
bool CBoxTest::setupStuff() {
  destroyRecords();
  // A boxCount of 0 allocates an empty array and leaves both loops idle.
  records = new (std::nothrow) SBoxRecord[size_t(boxCount)];
  if (!records) GTFO("CBoxTest::allocMemory - Out of it");
  recordCount = boxCount;

  // kinds lists the usable kinds, box first, and each body picks one of the first kindCount
  // entries at random. With only the box in use, every body is a box and no random number is
  // drawn.
  int kinds[kKindCount] = {0};
  int kindCount = 1;
  const bool used[kKindCount] = {true, useSphereModels, useCapsuleModels, useCylinderModels, useRectangleModels};
  for (int kind = 1; kind < kKindCount; ++kind)
    if (used[kind]) kinds[kindCount++] = kind;

  gRandomNumber = 0;   // the same arrangement at every set-up
  const CBoundingBox3D& boxModelBox = modelInstance.getBoundingBox();
  // r, half the box model's diagonal, is the inset for every kind, whichever model it uses.
  const float r = 0.5f * (boxModelBox.max - boxModelBox.min).length();
  const float mass = gPhysics->convertLbsToMass(kBodyLbs);
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

  for (int i = 0; i < recordCount; ++i) {
    SBoxRecord& rec = records[i];
    rec.body = BodyCreate(gPhysics->mainWorld);
    rec.geoms = new (std::nothrow) CGeomContainer;
    if (!rec.geoms) GTFO("CBoxTest::setup - Out of memory");
    rec.kind = kindCount > 1 ? kinds[iRand(0, kindCount - 1)] : 0;
    CModelInstance* model = modelForKind(rec.kind);
    char message[256] = {};
    if (!rec.geoms->setup(model, rec.body, mass, kShapeOfKind[rec.kind], model->getBoundingBox(), kCategoryBits,
                          kCollideBits, rec.centreOffset, message, int(sizeof message))) {
      // No half-built set of bodies is left for the frame to walk.
      destroyRecords();
      return false;
    }
    // The body is disabled while it is placed and oriented, then it and its geometry are enabled.
    rec.geoms->disable();
    BodyDisable(rec.body);
    BodySetActor(rec.body, this);

    // Start points lie in the size volume, centred on the actor in x and z and rising from it in
    // y, inset by r. Example: size.x 10 and r 1 give x = −4 + 8 × the random factor. The point is
    // then rotated and offset into the world.
    const float x = (-size.x * 0.5f + r) + (size.x - 2.0f * r) * randomUnit();
    const float y = r + (size.y - 2.0f * r) * randomUnit();
    const float z = (-size.z * 0.5f + r) + (size.z - 2.0f * r) * randomUnit();
    rec.startPos = pos + rotation.xformB2I(CVector(x, y, z));
    BodySetPosition(rec.body, rec.startPos.x, rec.startPos.y, rec.startPos.z);
    BodySetRotation(rec.body, identity);
    BodyEnable(rec.body);
    rec.geoms->enable();
  }

  // Pairwise exchange, not a stable sort: the record order is part of the behaviour.
  for (int i = 0; i < recordCount; ++i)
    for (int j = i + 1; j < recordCount; ++j)
      if (records[i].kind > records[j].kind) {
        // Records end ordered by kind, boxes first.
        const SBoxRecord swap = records[i];
        records[i] = records[j];
        records[j] = swap;
      }
  computeBoundingBox();
  return true;
}

// The limits are the room holding the actor, or the portal set's bounds when no room is found.
// Bodies outside them are left out, and each kept body pads the box by kBoundsRadius in the
// actor's frame.
void CBoxTest::computeBoundingBox() {
  CBoundingBox3D limits;
  limits.setEmpty();
  if (gPortalSet) {
    const int roomIndex = gPortalSet->findRoomForPoint(pos);
    const CRoom* room = gPortalSet->getRoom(roomIndex);
    limits = room ? room->boundingBox : gPortalSet->setBounds;
  }
  CBoundingBox3D box;
  box.setEmpty();
  for (int i = 0; i < recordCount; ++i) {
    const CVector at = bodyPosition(records[i].body);
    if (limits.codePoint(at) != 0) continue;   // left the room
    box.add(rotation.xformI2B(at - pos), kBoundsRadius);
  }
  setBoundingBox(box);
}

// Every body and its geometry follow the actor's enabled state.
void CBoxTest::onEnabled(bool enabled) {
  CActor::onEnabled(enabled);
  for (int i = 0; i < recordCount; ++i) {
    if (enabled) {
      records[i].geoms->enable();
      BodyEnable(records[i].body);
    } else {
      records[i].geoms->disable();
      BodyDisable(records[i].body);
    }
  }
}

// ---- the frame -----------------------------------------------------------------------------

void CBoxTest::process(float dt) {
  // The bounds are rebuilt from the body positions before anything moves this frame.
  computeBoundingBox();
  for (int i = 0; i < recordCount; ++i) {
    dxBody* body = records[i].body;
    BodySetAutoDisableTimerToMax(body);
    // A body more than distanceFromBottomToRespawn below the actor goes back to its start with
    // velocities, force and torque cleared. Its orientation is kept.
    if (respawnAfterFalling && bodyPosition(body).y < pos.y - distanceFromBottomToRespawn) {
      const CVector& at = records[i].startPos;
      BodySetPosition(body, at.x, at.y, at.z);
      BodySetLinearVel(body, 0, 0, 0);
      BodySetAngularVel(body, 0, 0, 0);
      BodySetForce(body, 0, 0, 0);
      BodySetTorque(body, 0, 0, 0);
    }
  }
  if (gravityHack == 0) return;
  if (gravityHack == 2) {
    grav = 0.0f;
    gravityHack = 1;
  }
  const float previous = grav;
  // The angle advances by kSwingRate per second and wraps at 2π. down is −kGravity·|sin|, across
  // is −kGravity·cos: at 0 all gravity is across, at π/2 all down, and at π across the other way.
  grav += kSwingRate * dt;
  if (grav > 2.0f * kPi) grav -= 2.0f * kPi;
  const float down = -kGravity * std::fabs(std::sin(grav));
  const float across = -kGravity * std::cos(grav);
  if (gravityDir == 0)
    setWorldGravity(across, down, 0.0f);
  else
    setWorldGravity(0.0f, down, across);
  // A sound plays as the angle crosses π/2 and again at 3π/2, where gravity points straight down.
  if (previous < kPi / 2 && grav >= kPi / 2) hGravityShift1.start();
  if (previous < 3 * kPi / 2 && grav >= 3 * kPi / 2) hGravityShift2.start();
}

// ---- display -------------------------------------------------------------------------------

bool CBoxTest::addToDisplayList(CDisplayList& list) {
  // When the box test passes, one node draws every body whose model's first part has a mesh.
  instance(list);
  const int nodeFlags = 0x11 | (castShadows ? 4 : 0);
  CDisplayListNode* node = nullptr;
  if (list.checkBox(localBox, nodeFlags) & 0x807) {
    // The user data is sized for all records; count is then set to the drawable ones, which the
    // fill loop writes in record order.
    auto* data = static_cast<SDrawData*>(list.allocUserData(SDrawData::bytesFor(recordCount), nullptr));
    data->actor = this;
    data->count = 0;
    // A kind whose model has no visible part has nothing to draw; the arrays hold the others.
    int drawn = 0;
    for (int i = 0; i < recordCount; ++i) {
      const CModel* model = modelForKind(records[i].kind)->modelPtr;
      if (model && model->partCount() > 0 && model->parts[0].mesh) ++drawn;
    }
    data->count = drawn;
    int at = 0;
    for (int i = 0; i < recordCount; ++i) {
      const SBoxRecord& rec = records[i];
      const CModel* model = modelForKind(rec.kind)->modelPtr;
      if (!model || model->partCount() < 1 || !model->parts[0].mesh) continue;
      // The body's 3×4 rotation is read row by row into m. The model origin is the body position
      // less its rotated centreOffset from the geometry setup.
      const float* R = BodyGetRotation(rec.body);
      CMatrix m;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = R[4 * r + c];
      data->transforms()[at] = xformFromColumnRotation(bodyPosition(rec.body) - m.xformB2I(rec.centreOffset), m);
      data->meshes()[at] = model->parts[0].mesh.get();
      const int material = model->parts[0].materialIndex;
      // A material index outside the palette draws with a null material.
      data->materials()[at] =
          material >= 0 && material < int(model->materialPal.size()) ? model->materialPal[size_t(material)] : nullptr;
      ++at;
    }
    node = list.addNodeNoTrivialReject(localBox, &displayListCallback, nodeFlags, this, 0, data);
    // The node carries the lighting probe found for the actor's position.
    if (node && gPortalSet) node->ownerWord = reinterpret_cast<intptr_t>(gPortalSet->findLightingProbeForPoint(pos, -1));
  }
  list.instanceRestore();
  // True only when a node was added.
  return node != nullptr;
}

// The transforms hold world positions, so the origin is zeroed before the whole batch is drawn in
// one call.
void CBoxTest::displayListCallback(SDisplayListCallbackInfo* info) {
  auto* data = static_cast<SDrawData*>(info->node->userData);
  CMini3D::setOrigin(CVector(0, 0, 0));
  info->renderMesh(data->meshes(), data->materials(), data->count, data->transforms());
}

// ---- collision and damage ------------------------------------------------------------------

bool CBoxTest::collideWithMe(CCollisionInfo& query) {
  // Purposes 1 and 4 never collide.
  if (query.purpose == 1 || query.purpose == 4) return false;
  // Every other purpose meets the bodies themselves. The actor's box only
  // bounds their drawing (ten feet about each body), so answering a
  // character's movement or floor probe with it would stand an invisible
  // wall and floor around the drums: a hero walking in the yard beside them
  // was thrown out of the world.
  CCollisionInfo boxCopy(query);
  if (!collideWithMyBoundingBox(boxCopy)) return false;
  // The bodies are tested with the query as it came: the box hit would hold
  // back any body inside the box.
  CCollisionInfo copy(query);
  const CMatrix identity = [] {
    CMatrix m;
    m.identity();
    return m;
  }();
  // Each body is tested as a 1 ft sphere, and the first one the query meets is the answer.
  for (int i = 0; i < recordCount; ++i) {
    if (!copy.intersectSphere(bodyPosition(records[i].body), 1.0f)) continue;
    query.instanceRestore(CVector(0, 0, 0), identity, copy);
    return true;
  }
  return false;
}

// Every body is woken before the repeat-attack check, so a repeated attack still wakes them, then
// returns false without pushing.
bool CBoxTest::getHurt(SDamageInfo& damage) {
  for (int i = 0; i < recordCount; ++i) {
    records[i].geoms->enable();
    BodyEnable(records[i].body);
  }
  if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) return false;
  damage.flag292 = 1;
  // Strength above 20 reaches 4 ft from the contact, otherwise 1 ft. The force runs from the
  // damage source toward the contact, with the length of the notify's second vector, or 1 when
  // that is zero. Example: contact (0,1,0), source (0,1,−2) and push 3 give force (0,0,3).
  const float reach = damage.strength > 20.0f ? 4.0f : 1.0f;
  float push = damage.collisionNotify.vectors[1].length();
  if (push == 0.0f) push = 1.0f;
  const CVector contact = damage.collisionNotify.result.position;
  CVector direction = contact - damage.wSourceOfDamage;
  const float length = direction.length();
  const CVector force = length > 0.0f ? direction * (push / length) : CVector(0, 0, 0);
  for (int i = 0; i < recordCount; ++i) {
    dxBody* body = records[i].body;
    if ((bodyPosition(body) - contact).length() > reach) continue;
    BodyEnable(body);
    BodyAddExternalForceAtPos(body, force.x, force.y, force.z, contact.x, contact.y, contact.z);
  }
  return true;
}
