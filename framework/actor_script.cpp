// The actor base's script natives, script callbacks and creation by class name.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "framework/actor.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "world/portal_set.h"

using VM = VelmorVirtualMachine;

namespace {

// True only when all three components are neither infinite nor NaN, so the conversion natives can
// keep bad script input out of the rotation math.
bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Each proxy passes the byte offset where its frame holds the object reference: 0 for natives that
// return nothing, 4 after a 4-byte result, and 12 after a 12-byte vector result. Every caller
// returns without touching the frame when this yields no actor.
CActorBase* self(uint8_t* f, int offset, const char* name) { return frameThis<CActorBase>(f, offset, name); }

void setFrameActor(uint8_t* f, int offset, CActor* actor) { setFrameEntity(f, offset, actor); }

// Conversions: result (12 bytes), object, point; the zero vector for a non-finite point.
template <CVector (*convert)(const CActorBase&, const CVector&)>
void conversion(uint8_t* f, const char* name) {
  CActorBase* actor = self(f, 12, name);
  if (!actor) return;
  const CVector point = frameVector(f, 16);
  setFrameVector(f, 0, finite(point) ? convert(*actor, point) : CVector(0, 0, 0));
}
// Body to world rotates into inertial axes and then adds the position. Example: at pos (10,0,0)
// with identity rotation, body point (1,2,3) becomes (11,2,3). w2b undoes this in reverse order,
// subtracting first.
CVector b2w(const CActorBase& a, const CVector& p) { return a.pos + a.rotation.xformB2I(p); }
CVector w2b(const CActorBase& a, const CVector& p) { return a.rotation.xformI2B(p - a.pos); }
// The b2i/i2b pair only rotates and the i2w/w2i pair only translates, so b2w gives the same result
// as i2w applied after b2i.
CVector b2i(const CActorBase& a, const CVector& p) { return a.rotation.xformB2I(p); }
CVector i2b(const CActorBase& a, const CVector& p) { return a.rotation.xformI2B(p); }
CVector i2w(const CActorBase& a, const CVector& p) { return p + a.pos; }
CVector w2i(const CActorBase& a, const CVector& p) { return p - a.pos; }

// Natives returning a 4-byte value put the result at 0, the object at 4 and any arguments from 8.
void isEnabled_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "isEnabled")) setFrameBool(f, 0, a->isEnabled());
}
// Void natives put the object at 0 and arguments from 4.
void setInMirrorScene_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "setInMirrorScene")) a->inMirrorScene = frameBool(f, 4);
}
void wasVisible_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "velmor_wasVisible")) setFrameBool(f, 0, a->wasVisible(1));
}
void startTrackedEffect_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "startTrackedEffect")) setFrameInt(f, 0, a->startTrackedEffect(frameString(f, 8)));
}
// The frame carries the script function's address as an int; getHurt later calls it with the actor
// and the damage record.
void setDamageFilterEvent_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "setDamageFilterEvent")) a->damageFilterEvent.setFunctionAddress(frameInt(f, 4));
}
void enable_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "enable")) a->enable(frameBool(f, 4));
}
// The position vector is at 4 and the orientation vector at 16. Its x, y and z are taken as pitch,
// heading and bank, the same packing getOrient returns, so a getOrient result can be passed back
// unchanged.
void warpTo_proxy(uint8_t* f) {
  CActorBase* a = self(f, 0, "velmor_warpTo");
  if (!a) return;
  const CVector orient = frameVector(f, 16);
  a->warpToEulerAngles(frameVector(f, 4), CEulerAngles(orient.x, orient.y, orient.z));
}
void warpToActor_proxy(uint8_t* f) {
  CActorBase* a = self(f, 0, "warpToActor");
  if (!a) return;
  CActor* dest = frameEntityAs<CActor>(f, 4);
  // A null destination raises a script exception with code -10 and leaves the actor where it is.
  if (!dest) {
    VM::nativeFunctionException("CActor::warpToActor - passed a NULL destActor", -10);
    return;
  }
  // Copies both the destination's position and its orientation.
  a->warpToEulerAngles(dest->pos, dest->orient);
}
void getPos_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 12, "velmor_getPos")) setFrameVector(f, 0, a->pos);
}
void getOrient_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 12, "velmor_getOrient"))
    setFrameVector(f, 0, CVector(a->orient.pitch, a->orient.heading, a->orient.bank));
}
void b2w_proxy(uint8_t* f) { conversion<b2w>(f, "velmor_b2w"); }
void w2b_proxy(uint8_t* f) { conversion<w2b>(f, "velmor_w2b"); }
void b2i_proxy(uint8_t* f) { conversion<b2i>(f, "velmor_b2i"); }
void i2b_proxy(uint8_t* f) { conversion<i2b>(f, "velmor_i2b"); }
void i2w_proxy(uint8_t* f) { conversion<i2w>(f, "velmor_i2w"); }
void w2i_proxy(uint8_t* f) { conversion<w2i>(f, "velmor_w2i"); }
void getBoundsCenter_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 12, "getBoundsCenter")) setFrameVector(f, 0, a->getBoundsCenter());
}
void getBoundingSphereRadius_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "getBoundingSphereRadius")) setFrameFloat(f, 0, a->boundingRadius);
}
void getRoom_proxy(uint8_t* f) {
  CActorBase* a = self(f, 4, "velmor_getRoom");
  if (!a) return;
  // Scripts get the first room for an actor outside every room.
  CRoom* room = gPortalSet ? gPortalSet->getRoom(a->room < 0 ? 0 : a->room) : nullptr;
  // A missing portal set or room gives the script reference 0.
  setFrameInt(f, 0, int32_t(room ? room->scriptReference() : 0));
}
void attachToActor_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "attachToActor")) a->attachToActor(frameEntityAs<CActor>(f, 4));
}
void attachToActorTag_proxy(uint8_t* f) {
  CActorBase* a = self(f, 0, "attachToActorTag");
  if (!a) return;
  CActor* parent = frameEntityAs<CActor>(f, 4);
  // A null parent detaches the actor instead of attaching it, so a script can pass null to undo an
  // earlier attach.
  if (!parent) a->detachMe();
  else parent->attachActorToTag(static_cast<CActor*>(a), frameString(f, 8), frameBool(f, 12));
}
void detachMe_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "detachMe")) a->detachMe();
}
// The three link getters let a script walk the attachment tree: the parent, the first child, then
// each child's next sibling until null.
void getAttachParent_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "getAttachParent")) setFrameActor(f, 0, a->attachParent);
}
void getFirstAttachedChild_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "getFirstAttachedChild")) setFrameActor(f, 0, a->firstAttachedChild);
}
void getNextAttachedSibling_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "getNextAttachedSibling")) setFrameActor(f, 0, a->nextAttachedSibling);
}
void whoIsCarryingMe_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "whoIsCarryingMe")) setFrameActor(f, 0, a->whoIsCarryingMe());
}
void isOfType_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "velmor_isOfType")) setFrameBool(f, 0, a->isOfType(frameString(f, 8)));
}
void isHidden_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "isHidden")) setFrameBool(f, 0, a->isHidden());
}
void getName_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 4, "getName")) setFrameString(f, 0, a->getName());
}
void getInertialVelocity_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 12, "getInertialVelocity")) setFrameVector(f, 0, a->getInertialVelocity());
}
void getBodyVelocity_proxy(uint8_t* f) {
  // Inertial velocity rotated into the actor's body axes. For an attached actor this starts from
  // the parent's velocity at this actor's position.
  if (CActorBase* a = self(f, 12, "getBodyVelocity")) setFrameVector(f, 0, a->rotation.xformI2B(a->getInertialVelocity()));
}
void getHurt_proxy(uint8_t* f) {
  CActorBase* a = self(f, 0, "velmor_getHurt");
  if (!a) return;
  // The argument at 4 is a script-side reference, turned into a host pointer to the record's
  // kDamageScriptBytes-byte image; a failed translation raises exception -10.
  uint8_t* image = VM::vmToHost(frameWord(f, 4), kDamageScriptBytes);
  if (!image) {
    VM::nativeFunctionException("CActor::getHurt - called on a NULL object", -10);
    return;
  }
  SDamageInfo damage;
  // Decoded from the script image, then given a contact at the actor's own position with the body
  // Z axis as its normal, so getHurt always sees a contact point on the actor.
  damage.readScriptImage(image);
  damage.collisionNotify.result.position = a->pos;
  damage.collisionNotify.result.normal = a->rotation.getBodyZAxisInInertialSpace();
  a->getHurt(damage);
  // Written back so the calling script sees any changes getHurt or the damage filter made to the
  // record.
  damage.writeScriptImage(image);
}
void positionAttachedActors_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "positionAttachedActors")) a->positionAttachedActors();
}
void setProcessRadius_proxy(uint8_t* f) {
  if (CActorBase* a = self(f, 0, "setProcessRadius")) a->setProcessRadius(frameFloat(f, 4));
}

// A global native with no object: class name at 4, world position at 8, and the new actor (or
// null) at 0.
void createActorOfType_proxy(uint8_t* f) {
  setFrameActor(f, 0, ActorBaseGlobals::createActorOfType(frameString(f, 4), frameVector(f, 8)));
}

}  // namespace

// Each entry pairs a script prototype with its proxy. The frame offsets each proxy reads follow
// that prototype's result size and parameter order, so the two must change together.
const SActorNativeExport kActorBaseNatives[kActorBaseNativeCount] = {
    {"bool isEnabled()", isEnabled_proxy},
    {"void setInMirrorScene(bool inMirror)", setInMirrorScene_proxy},
    {"bool wasVisible()", wasVisible_proxy},
    {"int startTrackedEffect(string effectName)", startTrackedEffect_proxy},
    {"void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)", setDamageFilterEvent_proxy},
    {"void enable(bool flag)", enable_proxy},
    {"void warpTo(Vector pos, Vector orient)", warpTo_proxy},
    {"void warpToActor(@CActor destActor)", warpToActor_proxy},
    {"Vector getPos()", getPos_proxy},
    {"Vector getOrient()", getOrient_proxy},
    {"Vector b2w(Vector point)", b2w_proxy},
    {"Vector w2b(Vector point)", w2b_proxy},
    {"Vector b2i(Vector point)", b2i_proxy},
    {"Vector i2b(Vector point)", i2b_proxy},
    {"Vector i2w(Vector point)", i2w_proxy},
    {"Vector w2i(Vector point)", w2i_proxy},
    {"vector getBoundsCenter()", getBoundsCenter_proxy},
    {"float getBoundingSphereRadius()", getBoundingSphereRadius_proxy},
    {"@CRoom velmor_getRoom()", getRoom_proxy},
    {"void attachToActor(@CActor attachParent)", attachToActor_proxy},
    {"void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
     attachToActorTag_proxy},
    {"void detachMe()", detachMe_proxy},
    {"@CActor getAttachParent()", getAttachParent_proxy},
    {"@CActor getFirstAttachedChild()", getFirstAttachedChild_proxy},
    {"@CActor getNextAttachedSibling()", getNextAttachedSibling_proxy},
    {"@CActor whoIsCarryingMe()", whoIsCarryingMe_proxy},
    {"bool isOfType(String typeString)", isOfType_proxy},
    {"bool isHidden()", isHidden_proxy},
    {"string getName()", getName_proxy},
    {"vector getInertialVelocity()", getInertialVelocity_proxy},
    {"vector getBodyVelocity()", getBodyVelocity_proxy},
    {"void getHurt(@SDamageInfo info)", getHurt_proxy},
    {"void positionAttachedActors()", positionAttachedActors_proxy},
    {"void setProcessRadius(float radius)", setProcessRadius_proxy},
};

// Registers every entry of the table under the script class name CActorBase.
void CActorBase::initClass_IMPL() {
  for (const SActorNativeExport& native : kActorBaseNatives)
    VM::exportNativeFunction("CActorBase", native.declaration, native.proxy);
}

void ActorBaseGlobals::initClass() {
  VM::exportNativeFunction(nullptr, "@CActor createActorOfType(string className, vector wPos)", createActorOfType_proxy);
}

// Returns null when the class is unknown, is not an actor, or fails setup. Order matters: the
// unique name and the list entry come before setup, and setupState is 1 during setup, then 2 or
// -1.
CActor* ActorBaseGlobals::createActorOfType(const char* className, const CVector& position) {
  String error;
  CEntity* entity = gActorClassRegistry->createByClassName(className, error);
  if (!entity) return nullptr;
  // This is a checked cast by the CActor registry hash, so an entity of another class yields null
  // here.
  CActor* actor = static_cast<CActor*>(CEntity::cast(entity, CActor::registryEntry.nameHash));
  if (!actor) {
    delete entity;   // not an actor: nothing of it stays behind
    return nullptr;
  }
  if (gGameBase) {
    gGameBase->giveActorUniqueName(actor);
    gGameBase->addActorToList(actor);
  }
  actor->setupState = 1;
  CStrList warnings;
  if (!actor->setup(error, warnings)) {
    actor->setupState = -1;
    // A failed actor gets a 6-unit cube box (-3 to 3 on each axis) before the game base is told of
    // the removal and the actor deletes itself.
    CBoundingBox3D box;
    box.min.set(-3.0f, -3.0f, -3.0f);
    box.max.set(3.0f, 3.0f, 3.0f);
    actor->setBoundingBox(box);
    if (gGameBase) gGameBase->aboutToRemoveActor(actor);
    actor->deleteThis();
    return nullptr;
  }
  actor->setupState = 2;
  // Passes whether the created actor is marked enabled, so an actor that setup left disabled gets
  // onEnabled(false).
  actor->onEnabled(actor->createStatus == CActorBase::kCreateStatusEnabled);
  // The new actor always gets zero pitch, heading and bank; only the position comes from the
  // caller.
  actor->warpToEulerAngles(position, CEulerAngles(0.0f, 0.0f, 0.0f));
  return actor;
}

// Only instantiates: there is no unique name, no actor list entry, no setup and no type check, and
// the caller gets the raw entity. The message is cut to errorSize-1 characters; for example,
// errorSize 8 and "no such class" give "no such".
CEntity* ActorBaseGlobals::createActorOfType(const char* className, char* error, int errorSize) {
  String message;
  CEntity* entity = gActorClassRegistry->createByClassName(className, message);
  if (error && errorSize > 0) std::snprintf(error, size_t(errorSize), "%s", static_cast<const char*>(message));
  return entity;
}

// ---- script callbacks ----------------------------------------------------------------------------

void CActorBase::callEventCommandPassingThis(const CEventCommand& command) {
  // Unbound (no name) or bound to the no-op: nothing to call.
  if (command.kind() == eEventKind_Nop || (command.kind() == eEventKind_Unresolved && !command.functionName()[0])) return;
  // A 4-byte frame holding only the actor's script reference, passed as the single argument.
  uint8_t frame[4];
  const int32_t self = int32_t(scriptReference());
  std::memcpy(frame, &self, 4);
  // call is not const, hence the cast; no result slot is needed.
  const_cast<CEventCommand&>(command).call(frame, sizeof frame, nullptr);
}

int CActorBase::callEventConditionPassingThis(const CEventCondition& condition) {
  // A constant-false or unbound condition answers 0 without calling the script.
  if (condition.kind() == eEventKind_ConstantFalse ||
      (condition.kind() == eEventKind_Unresolved && !condition.functionName()[0]))
    return 0;
  // The frame is zeroed, so the result slot reads 0 if the script leaves it unset; the reference
  // goes after the 4-byte result, at offset 4.
  uint8_t frame[8] = {};
  const int32_t self = int32_t(scriptReference());
  std::memcpy(frame + 4, &self, 4);
  // -1 tells a failed call apart from a false (0) answer.
  if (!const_cast<CEventCondition&>(condition).call(frame, sizeof frame, nullptr)) return -1;
  int32_t result;
  std::memcpy(&result, frame, 4);
  return result;
}

// ---- effects and rooms ---------------------------------------------------------------------------

int CActorBase::startTrackedEffect(const char* effectName) {
  const int handle = gFx->startEffect(effectName, 0, false);
  gFx->setEffectPosition(handle, pos);
  gFx->setEffectOrientation(handle, rotation);
  // The effect keeps the addresses of pos and rotation and follows them as the actor moves; the
  // two set calls above give its starting placement.
  gFx->attachEffectPositionAndOrientation(handle, &pos, &rotation);
  return handle;
}

// Unlike the velmor_getRoom native, which maps a negative room to the first room, this returns
// null for a negative room.
CRoom* CActorBase::velmor_getRoom() {
  if (room < 0 || !gPortalSet) return nullptr;
  return gPortalSet->getRoom(room);
}
