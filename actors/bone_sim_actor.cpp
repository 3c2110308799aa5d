/*
 * Drives a placed skinned model from a cloth simulation, a soft-body simulation or both, and lets
 * level scripts steer it. setup caches the models, loads the setup files named from the model and
 * resolves the camera path, and startProcessing and stopProcessing start and stop the soft body's
 * physics. Each process call pushes the cloth with wind, pulls a followed soft bone along the
 * path, copies the soft body's pose to the models and moves the actor by the soft body's
 * displacement. Hits and collision queries go to whichever simulation exists, with the skeletal
 * model as the fallback, and both simulations stay owned until the destructor.
 */
#include "actors/bone_sim_actor.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/camera_path_actor.h"
#include "anim/bonesim.h"
#include "physics/softbody.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/random.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/collision_kernel.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "render/display_list.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CBoneSimActorBase::fileVersion = 1;
// Registered with no factory, so only derived classes are created from level files; parent
// properties come from CActor's entry.
CEntityClassType CBoneSimActorBase::registryEntry("CBoneSimActorBase", nullptr, &CBoneSimActorBase::fileVersion, 1,
                                                  &CActor::registryEntry, int(sizeof(CBoneSimActorBase)), nullptr);

namespace {

using VM = VelmorVirtualMachine;

// Each proxy reads the script's object from frame offset 0 and its one argument, if any, from
// offset 4; when frameThis yields no CBoneSimActorBase, the call does nothing.
void setMaxWind_proxy(uint8_t* f) {
  if (auto* a = frameThis<CBoneSimActorBase>(f, 0, "setMaxWind")) a->setMaxWind(frameVector(f, 4));
}
void setMinWind_proxy(uint8_t* f) {
  if (auto* a = frameThis<CBoneSimActorBase>(f, 0, "setMinWind")) a->setMinWind(frameVector(f, 4));
}
void followCameraPath_proxy(uint8_t* f) {
  if (auto* a = frameThis<CBoneSimActorBase>(f, 0, "followCameraPath")) a->followCameraPath(frameInt(f, 4));
}
void stopFollowingCameraPath_proxy(uint8_t* f) {
  if (auto* a = frameThis<CBoneSimActorBase>(f, 0, "stopFollowingCameraPath")) a->stopFollowingCameraPath();
}

// Copies the three floats the physics returns for a body's position into a vector.
CVector bodyPosition(const dxBody* body) {
  const float* p = BodyGetPosition(body);
  return CVector(p[0], p[1], p[2]);
}

const CVector kZero{0, 0, 0};

}  // namespace

CBoneSimActorBase::CBoneSimActorBase() { modelInstance.setModelName("placeholder.dfm"); }

// Deletes whichever simulations setup created; a pointer left null because hasClothSim or
// hasSoftBodySim was off passes through delete harmlessly.
CBoneSimActorBase::~CBoneSimActorBase() {
  delete clothSim;
  delete softBodySim;
  clothSim = nullptr;
  softBodySim = nullptr;
  shadowModelInstance.setModelPtr(nullptr);
  modelInstance.setModelPtr(nullptr);
}

// Parent properties are inherited before this class declares its own, and the natives are exported
// only when the virtual machine is up, so the class still registers without scripting.
void CBoneSimActorBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CBoneSimActorBase", "CActor", -1);
  VM::exportNativeFunction("CBoneSimActorBase", "void setMaxWind(vector windVelocity)", setMaxWind_proxy);
  VM::exportNativeFunction("CBoneSimActorBase", "void setMinWind(vector windVelocity)", setMinWind_proxy);
  VM::exportNativeFunction("CBoneSimActorBase", "void followCameraPath(int boneIndex)", followCameraPath_proxy);
  VM::exportNativeFunction("CBoneSimActorBase", "void stopFollowingCameraPath()", stopFollowingCameraPath_proxy);
}

// Each entry binds a member to the type and label shown for it; the fields in the header's
// property block are the ones level data can set.
void CBoneSimActorBase::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, modelInstance, eDataType_CDeformableModelInstance, "Model file");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, shadowModelInstance, eDataType_CDeformableModelInstance,
                         "Shadow model file");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, hasClothSim, eDataType_int, "Has cloth sim ?");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, hasSoftBodySim, eDataType_int, "Has softbody sim ?");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, collideWithActors, eDataType_bool, "Collides with other actors");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, rendersShadow, eDataType_bool, "Render shadows?");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, selfCollision, eDataType_bool, "Collide with self");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, collideWithSetOnly, eDataType_bool, "Collide with set only");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, hCameraPath, eDataType_HActor, "Camera path");
  DECLARE_ACTOR_PROPERTY(t, CBoneSimActorBase, deleteAtEndOfPath, eDataType_bool, "Delete at end of path");
}

// Example: "props/flag.dfm" becomes "props/flag.jug". A null name gives an empty base, and both
// copies truncate to their buffers.
void CBoneSimActorBase::clothSetupName(const char* modelName, char* out, int outSize) {
  char name[kPathComponentSize];
  std::snprintf(name, sizeof name, "%s", modelName ? modelName : "");
  changeExtension(name, ".jug");
  std::snprintf(out, size_t(outSize), "%s", name);
}

void CBoneSimActorBase::softBodySetupName(const char* modelName, char* out, int outSize) {
  char name[kPathComponentSize];
  std::snprintf(name, sizeof name, "%s", modelName ? modelName : "");
  removeLeadingDirectory(name, CSkeletalSimFileCache::kBoneSimDirectory);
  changeExtension(name, ".sbs");
  std::snprintf(out, size_t(outSize), "%s", name);
}

// Returns false with error set at the first failure: base setup, caching either model, or loading
// or setting up a simulation. Each simulation object is allocated on the first setup and reused by
// later ones, so only its data is reloaded.
bool CBoneSimActorBase::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  if (!modelInstance.cache(error, warnings)) return false;
  // The shadow model is optional: an empty name skips it and leaves shadowModelLoaded false.
  if (shadowModelInstance.modelName[0] && !shadowModelInstance.cache(error, warnings)) return false;
  modelInstance.setAnimation(1, 0.0f, 0.0f, 0);

  if (hasClothSim) {
    if (!clothSim) {
      clothSim = new (std::nothrow) CClothSim;
      if (!clothSim) GTFO("CBoneSimActorBase::setup - Out of memory alloc cloth sim");
    }
    char name[kPathComponentSize];
    clothSetupName(modelInstance.modelName, name, int(sizeof name));
    if (!clothSim->load(name, error)) return false;
    // A failed cloth setup turns hasClothSim off, so later setups skip the cloth.
    if (!clothSim->setup(modelInstance, error)) {
      hasClothSim = 0;
      return false;
    }
    // The cloth's ground is set at the actor's height as it stands at setup.
    clothSim->setWorldGroundHeight(pos.y);
  }

  if (hasSoftBodySim) {
    if (!softBodySim) {
      softBodySim = new (std::nothrow) CSoftBodySim;
      if (!softBodySim) GTFO("CBoneSimActorBase::setup - Out of memory alloc soft body sim");
    }
    char name[kPathComponentSize];
    softBodySetupName(modelInstance.modelName, name, int(sizeof name));
    if (!softBodySim->load(name, error)) {
      hasSoftBodySim = 0;
      return false;
    }
    // Self-collision is left as the loaded setup has it unless the property is off.
    if (!selfCollision) softBodySim->setSelfCollide(false);
    softBodySim->setCollideWithHero(true);
    if (!softBodySim->setup(modelInstance, error)) {
      hasSoftBodySim = 0;
      return false;
    }
    // The collide mask is applied here and again after every start in startProcessing.
    if (collideWithSetOnly) softBodySim->maskCollideBits(3, 0);
  }

  flags |= eFlag_Collision;
  // Wind is reset to none at each setup; scripts set it again through setMinWind and setMaxWind.
  minWind = maxWind = kZero;
  setBoundingBox(modelInstance.getGoodBoundingBox());
  CActor* path = hCameraPath.ptr();
  // Only a handle to a CCameraPathActor is kept; anything else leaves cameraPath null, which makes
  // followCameraPath and followPath do nothing.
  cameraPath = path && path->isOfTypeHash(CCameraPathActor::registryEntry.nameHash)
                   ? static_cast<CCameraPathActor*>(path)
                   : nullptr;
  return true;
}

// Starts the soft body at the actor's current position and rotation, passing the zero vector for
// both vector arguments.
void CBoneSimActorBase::startSoftBody() {
  softBodySim->startSBS(this, modelInstance, pos, rotation, &kZero, &kZero, 0);
}

// Without a soft body only the base runs; with one, the collideWithSetOnly mask is reapplied after
// the start.
void CBoneSimActorBase::startProcessing() {
  CActorBase::startProcessing();
  if (!softBodySim) return;
  startSoftBody();
  if (collideWithSetOnly) softBodySim->maskCollideBits(3, 0);
}

void CBoneSimActorBase::stopProcessing(EStopProcessingReason reason) {
  CActorBase::stopProcessing(reason);
  if (softBodySim) softBodySim->stopSBS();
}

// Hero collision is switched with the actor before the base handles the change.
void CBoneSimActorBase::onEnabled(bool enabled) {
  if (softBodySim) softBodySim->setCollideWithHero(enabled);
  CActorBase::onEnabled(enabled);
}

// Every move pumps the cloth, including the one process makes from the soft body's delta.
void CBoneSimActorBase::setPos(const CVector* position, const CMatrix* newRotation) {
  CActorBase::setPos(position, newRotation);
  if (clothSim) clothSim->pump();
}

// Calls made while already following are ignored, so stopFollowingCameraPath must come first to
// switch bones. The soft body is restarted at the actor's position and the pull begins at path
// time zero.
void CBoneSimActorBase::followCameraPath(int boneIndex) {
  if (!cameraPath || following || !softBodySim) return;
  if (boneIndex < 0 || boneIndex >= softBodySim->bodyCount) return;
  followBone = boneIndex;
  following = true;
  pathTime = 0.0f;
  startSoftBody();
}

// Advances pathTime by dt and pushes the followed bone's body toward the path point for that time.
// The force points along the gap, with magnitude mass × min(dt, distance) × impulse scalar², and
// the body's velocity is damped. Example: dt 0.02 and distance 0.5 give k = 0.02 and keep = 1 − 15
// × 0.02 = 0.7; a dt of 0.1 is held to 1/30, giving keep = 0.5.
void CBoneSimActorBase::followPath(float dt) {
  if (!cameraPath || !softBodySim || followBone < 0 || followBone >= softBodySim->bodyCount) return;
  const float totalTime = cameraPath->getTotalTime();
  pathTime += dt;
  const CVector target = cameraPath->getWPosForTime(pathTime);
  if (dxBody* body = softBodySim->bones[followBone]->body) {
    const CVector d = target - bodyPosition(body);
    const float distance = d.length();
    const float k = std::fmin(dt, distance);
    const float s = gPhysics->getImpulseScalar2();
    const float magnitude = softBodySim->getMass(true) * k * s * s;
    // A body already at the target gets no force rather than a division by zero.
    const CVector force = distance > 0.0f ? d * (magnitude / distance) : kZero;
    const float keep = 1.0f - kFollowDampRate * std::fmin(dt, 1.0f / 30.0f);
    const float* v = BodyGetLinearVel(body);
    BodySetLinearVel(body, v[0] * keep, v[1] * keep, v[2] * keep);
    BodyAddExternalForce(body, force.x, force.y, force.z);
  }
  // Once pathTime passes the total, the actor is either disabled or stops following; the force for
  // this last step has already been applied.
  if (pathTime > totalTime) {
    if (deleteAtEndOfPath)
      enable(false);
    else
      following = false;
  }
}

// Order each frame: path pull, cloth wind and step, then soft-body step and move, then attached
// actors.
void CBoneSimActorBase::process(float dt) {
  if (following) followPath(dt);

  if (clothSim) {
    // Drawn x, y, z in turn: the order of draws is part of the behaviour.
    CVector randomWind;
    // Each axis of the random wind lies between minWind and maxWind by its own random factor; with
    // both at zero, as after setup, it is zero and no push is applied.
    randomWind.x = minWind.x + (maxWind.x - minWind.x) * randomUnit();
    randomWind.y = minWind.y + (maxWind.y - minWind.y) * randomUnit();
    randomWind.z = minWind.z + (maxWind.z - minWind.z) * randomUnit();
    CVector levelWind;
    // Level wind at the actor's position is a separate push, scaled by dt like the random wind.
    if (gGameBase && gGameBase->getWindVel(pos, levelWind)) {
      const CVector push = levelWind * dt;
      if (push.length() > 0.0f) clothSim->applyForceToSystem(push, true);
    }
    const CVector push = randomWind * dt;
    if (push.length() > 0.0f) clothSim->applyForceToSystem(push, true);
    clothSim->process(dt, modelInstance, &kZero, &pos, &rotation, kClothGroundMode);
    // The bounds follow the cloth-posed model every frame.
    setBoundingBox(modelInstance.getGoodBoundingBox());
  }

  // A soft body at rest is skipped entirely: no pose, bounds or position change.
  if (softBodySim && !softBodySim->isSBSAtRest()) {
    softBodySim->processBonesim(dt, modelInstance, &kZero, pos, rotation);
    recomputeBoundingBox();
    // The shadow copies the main pose bone for bone; a shadow with more bones
    // than the main model would read past the main pose, so it keeps its own.
    if (shadowModelLoaded() && shadowModelInstance.getBoneCount() <= modelInstance.getBoneCount())
      shadowModelInstance.setPose(modelInstance.getPoseBuffer(), nullptr);
    // The delta is in the actor's frame. Rotated into the world and added to pos, it carries the
    // actor, and that setPos also pumps the cloth.
    const CVector delta = softBodySim->getDelta();
    const CVector moved = pos + rotation.xformB2I(delta);
    setPos(&moved, nullptr);
  }

  positionAttachedActors();
}

// Unions the world AABB of every bone geom, recomputing any marked stale. Each AABB's min corner
// (elements 0, 2, 4) and max corner (1, 3, 5) are moved into the actor's frame. With no geoms, the
// previous bounds stay.
void CBoneSimActorBase::recomputeBoundingBox() {
  if (!softBodySim) return;
  CBoundingBox3D box;
  box.setEmpty();
  bool any = false;
  for (int i = 0; i < softBodySim->bodyCount; ++i) {
    dxGeom* geom = softBodySim->bones[i]->geom;
    if (!geom) continue;
    if (geom->flags & kGeomAABBBad) geom->computeAABB();
    float aabb[6];
    GeomGetAABB(geom, aabb);
    box.add(rotation.xformI2B(CVector(aabb[0], aabb[2], aabb[4]) - pos));
    box.add(rotation.xformI2B(CVector(aabb[1], aabb[3], aabb[5]) - pos));
    any = true;
  }
  if (any) setBoundingBox(box);
}

// Always returns true. A repeated attack still pushes the cloth and the soft body, only with
// strength 0, which counts as a soft hit.
bool CBoneSimActorBase::getHurt(SDamageInfo& damage) {
  // False: this attack already hurt the actor once.
  if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
  const CVector hit = damage.collisionNotify.result.position;
  if (clothSim) {
    // The cloth takes the hit point and the notify's second vector, both rotated into the actor's
    // frame.
    clothSim->applyForceToLocation(rotation.xformI2B(hit - pos), rotation.xformI2B(damage.collisionNotify.vectors[1]));
  }
  if (hasSoftBodySim && softBodySim) {
    // Strength above 10 widens both reach and force: 2 ft and 5 instead of 1 ft and 2.5.
    const bool hard = damage.strength > 10.0f;
    const float radius = hard ? kHardHitRadius : kHitRadius;
    const float force = hard ? kHardHitForce : kHitForce;
    CVector along = hit - damage.wSourceOfDamage;
    const float span = along.length();
    // along becomes the source-to-hit direction scaled to length force. Example: a soft hit at
    // (3,0,4) from (0,0,0) gives span 5 and along (1.5,0,2).
    along = span > 0.0f ? along * (force / span) : kZero;
    for (int i = 0; i < softBodySim->bodyCount; ++i) {
      dxBody* body = softBodySim->bones[i]->body;
      // Only bodies within radius of the hit are woken and pushed at the hit point.
      if (!body || (bodyPosition(body) - hit).length() > radius) continue;
      BodyEnable(body);
      BodyAddExternalForceAtPos(body, along.x, along.y, along.z, hit.x, hit.y, hit.z);
    }
  }
  return true;
}

// Purposes 1, 4 and 12 never collide, and purpose 0 collides only with a soft body. A query from
// an actor is refused when collideWithActors is off and there is no soft body, except for purposes
// 2 and 5. The soft body answers when present; otherwise the skeletal model does.
bool CBoneSimActorBase::collideWithMe(CCollisionInfo& query) {
  switch (query.purpose) {
    case 1:
    case 4:
    case 12:
      return false;
    case 0:
      if (!softBodySim) return false;
      break;
    default:
      break;
  }
  if (query.sourceActor && !collideWithActors && !softBodySim && query.purpose != 2 && query.purpose != 5)
    return false;
  if (softBodySim) return softBodySim->collideWithPart(query, 0);
  return collideWithMySkeletalModel(query, modelInstance);
}

// Null without a soft body or a point; otherwise the soft body's body closest to the point.
dxBody* CBoneSimActorBase::getODEBody(CVector* point) {
  if (!softBodySim || !point) return nullptr;
  return softBodySim->getClosestBodyToPoint(*point);
}

float CBoneSimActorBase::getMass() { return softBodySim ? softBodySim->getMass(true) : 0.0f; }

// The velocity of bone 0's body stands for the whole actor; zero when there is none.
CVector CBoneSimActorBase::getInertialVelocity() {
  if (!softBodySim || softBodySim->bodyCount < 1 || !softBodySim->bones[0]->body) return kZero;
  const float* v = BodyGetLinearVel(softBodySim->bones[0]->body);
  return CVector(v[0], v[1], v[2]);
}

// Draws only when checkBox leaves any of the bits in 0x807. Shadows come only from the
// rendersShadow pass, because the main model is added with the cast-shadows bit cleared. With
// rendersShadow off, nothing casts; with a shadow model loaded, the main model does not cast as
// well.
bool CBoneSimActorBase::addToDisplayList(CDisplayList& list) {
  list.instance(pos, rotation);
  const int surviving = list.checkBox(localBox, modelInstance.getDisplayListFlags());
  if (surviving & 0x807) {
    SDeformableModelRenderOptions options;
    options.setDefaults();
    if (rendersShadow) {
      CDeformableModelInstance& caster = shadowModelLoaded() ? shadowModelInstance : modelInstance;
      caster.addToDisplayListNoTrivialReject(list, castShadows ? int(kNodeCastsShadows) : 0, this, options);
    }
    modelInstance.addToDisplayListNoTrivialReject(list, surviving & ~kNodeCastsShadows, this, options);
  }
  list.instanceRestore();
  return false;
}
