/*
 * Registers CSpinner with the entity registry and the script VM, and runs it. setup settles the
 * flags, the model, the collision part, a unit axis and the sounds, and records the orientation
 * that every later frame turns from. enableSpin moves the spin state and the ramp sounds. Each
 * frame, process ramps currentSpeed, advances spinAngle and re-places the actor at initialOrient
 * turned by that angle, detaching and re-attaching around the warp, then queues the spot light.
 * collideWithMe answers with the box or, through collideWithMyMesh, the collision part.
 */
#include "actors/spinner.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/mini3d.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CSpinner::fileVersion = 10;
CEntityClassType CSpinner::registryEntry("CSpinner", &CSpinner::CreateFunc, &CSpinner::fileVersion, 10,
                                         &CActor::registryEntry, int(sizeof(CSpinner)), nullptr);

namespace {

using VM = VelmorVirtualMachine;

const CBoundingBox3D kNoModelBox{{-0.25f, 0.0f, -0.25f}, {0.25f, 0.5f, 0.25f}};

// Into [-pi, pi); a value that is no number starts again from 0.
float wrapAngle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  // Example: 3.5 gives fmod(6.6416, 6.2832) = 0.3584, and minus pi that is -2.7832. The last line
  // sends a result that rounds to exactly pi over to -pi, so the range stays half-open.
  a = std::fmod(a + kPi, 2.0f * kPi);
  if (a < 0.0f) a += 2.0f * kPi;
  a -= kPi;
  return a < kPi ? a : -kPi;
}

void getRPM_proxy(uint8_t* f) {
  if (CSpinner* s = frameThis<CSpinner>(f, 4, "getRPM")) setFrameFloat(f, 0, s->rpm);
}
// Scripts set the full speed directly, with no ramp, and process uses it from the next frame. A
// new axis from setAxisOfRotation is stored as given, without setup's normalising.
void setRPM_proxy(uint8_t* f) {
  if (CSpinner* s = frameThis<CSpinner>(f, 0, "setRPM")) s->rpm = frameFloat(f, 4);
}
void getAxisOfRotation_proxy(uint8_t* f) {
  if (CSpinner* s = frameThis<CSpinner>(f, 12, "getAxisOfRotation")) setFrameVector(f, 0, s->axisOfRotation);
}
void setAxisOfRotation_proxy(uint8_t* f) {
  if (CSpinner* s = frameThis<CSpinner>(f, 0, "setAxisOfRotation")) s->axisOfRotation = frameVector(f, 4);
}
void enableSpin_proxy(uint8_t* f) {
  if (CSpinner* s = frameThis<CSpinner>(f, 0, "enableSpin")) s->enableSpin(frameBool(f, 4));
}
void enableLight_proxy(uint8_t* f) {
  if (CSpinner* s = frameThis<CSpinner>(f, 0, "enableLight")) s->enableLight(frameBool(f, 4));
}

}  // namespace

CEntity* CSpinner::CreateFunc() { return new (std::nothrow) CSpinner; }

CSpinner::CSpinner() {
  modelInstance.setModelName("placeholder.smf");
  spotTex.setName("lights\\default_light.tga");
  processPriority = kProcessPriority;
}

CSpinner::~CSpinner() { modelInstance.releaseAssets(); }

void CSpinner::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CSpinner", "CActor", -1);
  VM::exportNativeFunction("CSpinner", "float getRPM()", getRPM_proxy);
  VM::exportNativeFunction("CSpinner", "void setRPM(float rpm)", setRPM_proxy);
  VM::exportNativeFunction("CSpinner", "vector getAxisOfRotation()", getAxisOfRotation_proxy);
  VM::exportNativeFunction("CSpinner", "void setAxisOfRotation(vector axis)", setAxisOfRotation_proxy);
  VM::exportNativeFunction("CSpinner", "void enableSpin(bool enable)", enableSpin_proxy);
  VM::exportNativeFunction("CSpinner", "void enableLight(bool enable)", enableLight_proxy);
}

void CSpinner::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CSpinner, modelType, eDataType_int, "Model Type");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, modelInstance, eDataType_CModelInstance, "Model");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spinUpWavName, eDataType_String, "Spin up sound");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, loopWavName, eDataType_String, "Loop sound");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spinDownWavName, eDataType_String, "Spin down sound");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, axisOfRotationType, eDataType_int, "Axis coordinate space");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, axisOfRotation, eDataType_CVector, "Axis of rotation");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, rpm, eDataType_float, "RPM");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spinUpTime, eDataType_float, "Spin up time");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spinDownTime, eDataType_float, "Spin down time");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, groundType, eDataType_int, "Ground Type");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, plotInShadowFlag, eDataType_int, "Plot in shadow");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, collisionType, eDataType_int, "Collision Type");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, emitLight, eDataType_int, "Should emit light ?");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spotTex, eDataType_textureStruct, "Spot texture");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spotFOV, eDataType_float, "Spot focal length");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, spotFalloff, eDataType_float, "Spot Falloff");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, onRGB, eDataType_unsigned, "Color");
  DECLARE_ACTOR_PROPERTY(t, CSpinner, blendMode, eDataType_int, "Blend Mode");
}

bool CSpinner::setup(String& error, CStrList& warnings) {
  if (!CActor::setup(error, warnings)) return false;
  // Enabled and Collision are rebuilt from scratch. Collision is on for any nonzero collisionType
  // and for modelType 1, and Enabled for every modelType except 1 and 2. Modeltype 1 with
  // collisionType 0 is refused, but only after the model has been cached.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision);
  if (collisionType != 0) flags |= eFlag_Collision;
  if (modelType == 1)
    flags |= eFlag_Collision;
  else if (modelType != 2)
    flags |= eFlag_Enabled;
  if (modelType != 2 && !modelInstance.cache(error, warnings, true)) return false;
  if (modelType == 1 && collisionType == 0) {
    error.printf("CSpinner '%s' is model type 'collision only' but is set to collision type none - this will not work.",
                 name);
    return false;
  }
  if (collisionType == 2 && modelType != 2) {
    const CModel* model = modelInstance.modelPtr;
    // Collision parts are numbered after the ordinary parts, which is the range collideWithMyMesh
    // accepts, and only the first is used: with 5 parts and 2 collision parts the index is 5. A
    // model with no collision part falls back to box collision with a warning.
    collisionPartIndex = model && model->collisionPartCount > 0 ? model->partCount() : -1;
    if (collisionPartIndex == -1) {
      warnings.addf("%s does not have a 'collision' part!  Forcing box collision.", modelInstance.modelName);
      collisionType = 1;
    }
  }
  setBoundingBox(modelType == 2 ? kNoModelBox : modelInstance.getBoundingBox());
  const float length = axisOfRotation.length();
  // A zero-length axis becomes (0, 1, 0); any other axis is scaled to unit length, so (3, 0, 4)
  // becomes (0.6, 0, 0.8).
  axisOfRotation = length > 0.0f ? axisOfRotation * (1.0f / length) : CVector(0, 1, 0);
  if (emitLight && !CMini3D::cacheTexture(&spotTex, error, warnings)) return false;
  spinAngle = 0.0f;
  // process builds each frame's orientation from this value and spinAngle, not from the previous
  // frame's orientation.
  initialOrient = orient;
  // The results of sound caching are not checked, so a missing sound does not fail setup. Each
  // later start is guarded by its handle testing true.
  hLoop.cache(loopWavName, error, warnings, true);
  hSpinUp.cache(spinUpWavName, error, warnings, true);
  hSpinDown.cache(spinDownWavName, error, warnings, true);
  return true;
}

void CSpinner::enableSpin(bool enable) {
  // Sounds are started notified: an instance reads as not playing once its sound has ended.
  if (enable) {
    // Enabling at full speed does nothing. From any other state the ramp restarts with the whole
    // spinUpTime, so a spinner caught partway down drops to speed 0 and climbs again. Any
    // spin-down sound is stopped.
    if (spinState == eSpin_Full) return;
    rampTimeLeft = spinUpTime;
    spinState = eSpin_Up;
    if (hSpinUp && !spinUpInstance.isPlaying()) hSpinUp.startNotified(pos, spinUpInstance, this);
    spinDownInstance.stop();
    return;
  }
  // Disabling when still does nothing. Otherwise the ramp restarts from full speed over the whole
  // spinDownTime, even when it was already spinning down or only partway up.
  if (spinState == eSpin_Still) return;
  spinState = eSpin_Down;
  rampTimeLeft = spinDownTime;
  if (hSpinDown && !spinDownInstance.isPlaying()) hSpinDown.startNotified(pos, spinDownInstance, this);
  loopInstance.stop();
  spinUpInstance.stop();
}

CVector CSpinner::worldAxis() const {
  switch (axisOfRotationType) {
    case 0: return axisOfRotation;
    case 1: return rotation.xformB2I(axisOfRotation);
    case 2: return attachParent ? attachParent->rotation.xformB2I(axisOfRotation) : axisOfRotation;
    default: GTFO("Bogus axis of rotation type");
  }
  return axisOfRotation;
}

CVector CSpinner::getAngularVel() { return worldAxis() * (rpm * kPi / 30.0f); }

CVector CSpinner::getPivotPoint() { return attachParent ? attachParent->pos : pos; }

void CSpinner::process(float dt) {
  // The ramp counts down to 0, and states move only while rpm is nonzero; a finished ramp switches
  // Up to Full, or Down to Still, before the speed is worked out. With rpm 60, a ramp time of 2
  // and 0.5 s left, spinning up gives 60 - 60 x 0.25 = 45 rpm, and spinning down gives 15 rpm.
  rampTimeLeft -= dt;
  if (rampTimeLeft <= 0.0f) rampTimeLeft = 0.0f;
  if (rpm != 0.0f) {
    currentSpeed = rpm;
    if (spinState == eSpin_Up && rampTimeLeft == 0.0f) spinState = eSpin_Full;
    if (spinState == eSpin_Down && rampTimeLeft == 0.0f) spinState = eSpin_Still;
    if (spinState == eSpin_Up && spinUpTime > 0.0f) currentSpeed = rpm - rpm * (rampTimeLeft / spinUpTime);
    if (spinState == eSpin_Down && spinDownTime > 0.0f) currentSpeed = rpm * (rampTimeLeft / spinDownTime);
  }
  if (rpm != 0.0f && spinState != eSpin_Still) {
    // Warping an attached actor would be undone by its parent: let go, turn, attach again.
    CActor* parent = attachParent;
    // The attach tag is copied before detaching, so the spinner can be re-attached at the same tag
    // afterwards.
    char tag[kTagNameSize];
    std::snprintf(tag, sizeof tag, "%s", static_cast<const char*>(attachTag));
    detachMe();

    // The angle grows by rpm x 2 pi / 60 per second: 30 rpm over 0.5 s adds pi / 2 before
    // wrapping.
    spinAngle = wrapAngle(spinAngle + (2.0f * kPi / 60.0f) * currentSpeed * dt);
    CEulerAngles next;
    // The world-axis type, and type 2 with no parent, turn the setup orientation about the stored
    // axis. Type 2 with a parent first carries the axis into world space by the parent's rotation.
    // Type 1 adds the turn's Euler angles to the setup angles one by one.
    if (axisOfRotationType == 0 || (axisOfRotationType == 2 && !parent)) {
      next = quat2euler_P2L(euler2quat_P2L(initialOrient) * quatRotAxis(spinAngle, axisOfRotation));
    } else if (axisOfRotationType == 2) {
      const CVector axis = parent->rotation.xformB2I(axisOfRotation);
      next = quat2euler_L2P(euler2quat_L2P(initialOrient) * quatRotAxis(spinAngle, axis));
    } else if (axisOfRotationType == 1) {
      const CEulerAngles turn = quat2euler_L2P(quatRotAxis(spinAngle, axisOfRotation));
      next = CEulerAngles(initialOrient.pitch + turn.pitch, initialOrient.heading + turn.heading,
                          initialOrient.bank + turn.bank);
    } else {
      GTFO("Bogus axis of rotation type");
    }
    warpToEulerAngles(pos, next);

    if (parent) {
      if (tag[0])
        parent->attachActorToTag(this, tag, true);
      else
        parent->attachActor(this);
    }
    // The loop starts during spin-up as well as at full speed, and starts again once it has ended,
    // but never while spinning down.
    if (spinState != eSpin_Down && hLoop && !loopInstance.isPlaying()) hLoop.startNotified(pos, loopInstance, this);
  }
  // The light is queued every frame whatever the spin state. It needs both the emitLight property
  // and the script switch lightEnabled.
  if (emitLight && lightEnabled)
    gDynamicLightQueue->addSpotNextFrame(&pos, &orient, spotFOV, spotFalloff, onRGB, &spotTex, blendMode == 0 ? 5 : 1,
                                         1, effectGroup);
}

bool CSpinner::addToDisplayList(CDisplayList& list) {
  if (modelType == 2 || !modelInstance.modelPtr) return false;
  instance(list);
  int testFlags = modelInstance.getDisplayListFlags();
  if (plotInShadowFlag == 0) testFlags &= ~kNodeCastsShadows;
  const int surviving = list.checkBox(localBox, testFlags);
  CDisplayListNode* node = nullptr;
  if (surviving & 0x807) {
    SModelRenderOptions options;
    options.setDefaults();
    node = modelInstance.addToDisplayListNoTrivialReject(list, surviving, this, options);
  }
  list.instanceRestore();
  return node != nullptr;
}

bool CSpinner::collideWithMe(CCollisionInfo& query) {
  // Purpose 7 is always answered, even with collisionType 0. The surface is groundType only for
  // this call. The mesh is used only for collisionType 2, with collisionPartIndex above 0 and a
  // purpose other than 1, 4 or 7; every other case uses the box.
  if (collisionType == 0 && query.purpose != 7) return false;
  query.context.surface = groundType;
  bool hit;
  if (collisionType == 2 && collisionPartIndex > 0 && query.purpose != 1 && query.purpose != 4 && query.purpose != 7)
    hit = collideWithMyMesh(query);
  else
    hit = collideWithMyBoundingBox(query);
  query.context.surface = 0;
  return hit;
}

// An index outside the model's collision parts is refused. The part's matrix is combined with the
// spinner's position and rotation, and the query is moved into part space, rejected early against
// the local box, tested against the mesh, then moved back. The newest result takes groundType as
// its surface.
bool CSpinner::collideWithMyMesh(CCollisionInfo& query) {
  const CModel* model = modelInstance.modelPtr;
  if (!model || collisionPartIndex < model->partCount() ||
      collisionPartIndex >= model->partCount() + model->collisionPartCount)
    return false;
  CCollisionMesh* mesh = model->getCollisionPart(collisionPartIndex);
  if (!mesh) return false;
  const CXForm partToWorld = model->getPartToWorldMatrix(collisionPartIndex, 0) * xformFromColumnRotation(pos, rotation);
  const CVector partPos = partToWorld.getTrans();
  const CMatrix partRot = columnRotationOf(partToWorld);
  CCollisionInfo local;
  query.instance(partPos, partRot, &local);
  local.context.part = collisionPartIndex;
  if (local.trivialRejectBox(localBox)) return false;
  if (!local.intersectCollisionMesh(mesh)) return false;
  query.instanceRestore(partPos, partRot, local);
  if (query.resultCount > 0) query.results[query.resultCount - 1].context.surface = groundType;
  return true;
}
