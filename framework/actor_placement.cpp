// Actor placement, attachment and resting.
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/random.h"
#include "framework/actor.h"
#include "render/model_instance.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

namespace {

// A coordinate of exactly ±32767 still counts as inside the world.
constexpr float kWorldLimit = 32767.0f;

bool insideWorld(const CVector& p) {
  return std::fabs(p.x) <= kWorldLimit && std::fabs(p.y) <= kWorldLimit && std::fabs(p.z) <= kWorldLimit;
}

// Every actor class derives from CActor, whose part starts where the base's
// does; while the base destructor runs the CActor part is already gone, so the
// pointer is converted without a checked downcast (it is only stored or compared).
CActor* asActor(CActorBase* actor) { return static_cast<CActor*>(static_cast<void*>(actor)); }

// Returns -1 when no row of CActorBase's table has this offset, and markRow then does nothing.
int rowIndex(uintptr_t offset) {
  const CEntityProperty* row = CActorBase::registryEntry.findPropertyByOffset(offset);
  return row ? row->index : -1;
}

// Sets the same two bits as CNetVar_pos::setValue, in m_syncBits and m_propertyBits2.
void markRow(CActorBase* actor, uintptr_t offset) {
  const int index = rowIndex(offset);
  if (index < 0) return;
  setEntityPropertyBit(actor->m_syncBits, index);
  setEntityPropertyBit(actor->m_propertyBits2, index);
}

// Exact matrix equality with no tolerance, so any tiny difference counts as a rotation change.
bool sameRotation(const CMatrix& a, const CMatrix& b) { return a == b; }

}  // namespace

// ---- moves -----------------------------------------------------------------------------------

void CActorBase::setPos(const CVector* position, const CMatrix* newRotation) {
  // The previous placement is kept so that actors resting on this one can be moved by the same
  // motion.
  const CVector prevPosition = pos;
  const CMatrix prevRotation = rotation;
  if (position) {
    CVector target = *position;
    // An out-of-world target is fatal for an actor without an ODE body. An actor with one keeps
    // its current position, and if that lies at y ≥ -1000 it is dropped to y = -3000 + 1000·r,
    // with r = nextRandomNumber()/2^31; for example r = 0.5 gives -2500.
    if (!insideWorld(target)) {
      if (!getODEBody(nullptr))
        GTFO("\n**WARNING**\nActor %s tried to move to invalid position %g,%g,%g actor pos %g,%g,%g\n\n", name,
             double(target.x), double(target.y), double(target.z), double(pos.x), double(pos.y), double(pos.z));
      target = pos;
      if (target.y >= -1000.0f) target.y = -2000.0f + (-1000.0f + 1000.0f * float(nextRandomNumber()) / 2147483648.0f);
    }
    // The pos row is marked only on a real change, so an unchanged position is not flagged.
    if (target != pos) {
      pos = target;
      markRow(this, offsetof(CActorBase, pos));
    }
  }
  if (newRotation) {
    rotation = *newRotation;
    // orient is derived again from the matrix and its row is marked only when the angles differ.
    const CEulerAngles angles = rotation.extractPBH();
    if (angles != orient) {
      orient = angles;
      markRow(this, offsetof(CActorBase, orient));
    }
  }
  // These steps run on every call, even when neither argument is given. They run in this order so
  // that attached and resting actors are placed from the updated pos and rotation.
  worldCenter = pos + rotation.xformB2I(localBox.center());
  reinsertIntoBsp();
  positionAttachedActors();
  notifyActorsRestingOnMeThatIMoved(prevPosition, prevRotation);
}

void CActorBase::warpTo(const CVector& position, const CMatrix& newRotation, bool) {
  // Warping always ends resting. setPos then receives only what changed and is skipped entirely
  // when neither position nor rotation differs; the bool parameter is unused.
  stopRestingOnActor();
  const bool rotationChanged = !sameRotation(newRotation, rotation);
  if (position != pos) setPos(&position, rotationChanged ? &newRotation : nullptr);
  else if (rotationChanged) setPos(nullptr, &newRotation);
  // As the local authority (role 0) the warp goes to the transport as a remote
  // call; none exists, and the call's local effect is for other roles only.
}

void CActorBase::setPosEulerAngles(const CVector* position, const CEulerAngles* angles) {
  if (!angles) {
    setPos(position, nullptr);
    return;
  }
  CMatrix built;
  rotationFromAngles(*angles, built);
  setPos(position, &built);
  // setPos stores angles extracted from the matrix, which can differ from the caller's equivalent
  // angles. Here the caller's angles replace them and the row is marked again.
  if (rotation == built && orient != *angles) {
    orient = *angles;
    markRow(this, offsetof(CActorBase, orient));
  }
}

void CActorBase::warpToEulerAngles(const CVector& position, const CEulerAngles& angles) {
  CMatrix built;
  rotationFromAngles(angles, built);
  warpTo(position, built, false);
  if (rotation == built && orient != angles) {
    orient = angles;
    markRow(this, offsetof(CActorBase, orient));
  }
}

void CActorBase::setPosObjectToWorld(const CXForm& x) {
  const CVector position = x.getTrans();
  const CMatrix r = columnRotationOf(x);
  setPos(&position, &r);
}

void CActorBase::warpToObjectToWorld(const CXForm& x) { warpTo(x.getTrans(), columnRotationOf(x), false); }

// ---- attachment ---------------------------------------------------------------------------------

namespace {

// Walks up from the new parent; meeting the child there is fatal. For example, if B is attached to
// A, attaching A to B walks B, then A, and stops at A.
void checkNotCircular(CActorBase* parent, CActorBase* child) {
  for (CActorBase* walk = parent; walk; walk = walk->attachParent)
    if (walk == child) GTFO("CActorBase::attachActor - circular involving '%s' and '%s'", parent->name, child->name);
}

// The child is pushed onto the head of the parent's singly linked list, so positionAttachedActors
// visits the newest child first.
void linkChild(CActorBase* parent, CActorBase* child, const char* tag) {
  child->attachParent = asActor(parent);
  child->attachTag = tag ? tag : "";
  child->nextAttachedSibling = parent->firstAttachedChild;
  parent->firstAttachedChild = asActor(child);
  child->attachNotify();
}

}  // namespace

void CActorBase::attachActor(CActor* child) {
  if (!child) return;
  child->stopRestingOnActor();
  // The child leaves any support and any previous parent before the loop check, so attaching it
  // again to the same parent is allowed.
  child->detachMe();
  checkNotCircular(this, child);
  CXForm worldToParent;
  worldToParent.setupParentToLocal(pos, orient);
  CXForm childToWorld;
  childToWorld.setupLocalToParent(child->pos, child->orient);
  // The child's current placement is stored relative to the parent. attachParentMovedNotify later
  // multiplies it by the parent's local-to-world transform, so the child keeps its offset as the
  // parent moves.
  child->relativeTransform = childToWorld * worldToParent;
  linkChild(this, child, nullptr);
}

void CActorBase::attachActorToTag(CActor* child, const char* tag, bool keepPlacement) {
  if (!child) return;
  child->stopRestingOnActor();
  child->detachMe();
  checkNotCircular(this, child);
  // With a missing tag the relative transform stays identity and the child is still linked under
  // that tag.
  child->relativeTransform.identity();
  CXForm tagToBody;
  if (!getTagToBodyMatrix(tag, &tagToBody)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL,
            "CActorBase::attachActorToTag: failed to attach actor '%s' to nonexistent tag '%s' in actor '%s'",
            child->name, tag ? tag : "", name);
  } else {
    tagToBody.noScale();
    // keepPlacement stores the child's current world placement relative to the tag. Otherwise the
    // child snaps onto the tag and keeps an identity offset.
    if (keepPlacement) {
      CXForm worldToParent;
      worldToParent.setupParentToLocal(pos, orient);
      CXForm childToWorld;
      childToWorld.setupLocalToParent(child->pos, child->orient);
      child->relativeTransform = childToWorld * worldToParent * inverse(tagToBody);
    } else {
      CXForm parentToWorld;
      parentToWorld.setupLocalToParent(pos, orient);
      const CXForm onTag = tagToBody * parentToWorld;
      const CVector position = onTag.getTrans();
      const CMatrix r = columnRotationOf(onTag);
      child->setPos(&position, &r);
    }
  }
  linkChild(this, child, tag);
}

bool CActorBase::getTagToBodyMatrix(const char* tag, CXForm* out) {
  // The model instance's tag is used first; the deformable instance is consulted only when it has
  // a skeleton.
  if (CModelInstance* model = getModelInstancePtr())
    if (model->getTagToBodyMatrix(tag, out)) return true;
  if (CDeformableModelInstance* skinned = getDFMInstancePtr())
    if (skinned->getSkeletonPtr()) return skinned->getTagToBodyMatrix(tag, out, nullptr, 0);
  return false;
}

void CActorBase::attachParentMovedNotify(const CXForm& parentToWorld) {
  // The world placement is relativeTransform × tagToBody × parentToWorld, and the tag step is
  // skipped when the tag is not found. An out-of-world result becomes identity, which warps the
  // child to the origin. warpTo calls setPos, which places this actor's own children in turn.
  CXForm world = relativeTransform;
  if (!attachTag.isEmpty() && attachParent) {
    CXForm tagToBody;
    if (attachParent->getTagToBodyMatrix(attachTag, &tagToBody)) {
      tagToBody.noScale();
      world = world * tagToBody;
    }
  }
  world = world * parentToWorld;
  if (!insideWorld(world.getTrans())) world.identity();
  warpTo(world.getTrans(), columnRotationOf(world), false);
}

void CActorBase::positionAttachedActors() {
  if (!firstAttachedChild) return;
  CXForm parentToWorld;
  parentToWorld.setupLocalToParent(pos, orient);
  for (CActor* child = firstAttachedChild; child; child = child->nextAttachedSibling)
    child->attachParentMovedNotify(parentToWorld);
}

void CActorBase::attachToActor(CActor* parent) {
  if (parent) parent->attachActor(asActor(this));
  else detachMe();
}

void CActorBase::detachMe() {
  // An actor without a parent only has its tag cleared.
  if (!attachParent) {
    attachTag.empty();
    return;
  }
  CActorBase* parent = attachParent;
  // detachNotify runs before unlinking. An actor that names a parent but is missing from that
  // parent's child list is fatal.
  parent->detachNotify(asActor(this));
  CActor** link = &parent->firstAttachedChild;
  while (*link && *link != this) link = &(*link)->nextAttachedSibling;
  if (!*link) GTFO("Attach list corruption detected detaching '%s'", name);
  *link = nextAttachedSibling;
  attachParent = nullptr;
  attachTag.empty();
  nextAttachedSibling = nullptr;
}

// ---- resting -------------------------------------------------------------------------------------

void CActorBase::restOnActor(CActor* support, int part) {
  // The call is ignored for null, for the actor itself, for the current support, or when the actor
  // is attached.
  if (!support || support == this || support == restingOn || attachParent) return;
  stopRestingOnActor();
  restingOn = support;
  restPart = part;
  // The actor is pushed onto the head of the support's list of resting actors.
  nextResting = support->firstRestingOnMe;
  support->firstRestingOnMe = asActor(this);
}

void CActorBase::stopRestingOnActor() {
  if (!restingOn) return;
  CActor** link = &restingOn->firstRestingOnMe;
  while (*link && *link != this) link = &(*link)->nextResting;
  // Unlike detachMe, absence from the support's list is tolerated without error.
  if (*link) *link = nextResting;
  restingOn = nullptr;
  nextResting = nullptr;
}

void CActorBase::restingOnActorNotify(SRestingOnActorNotify& notify) {
  // Kind 0 ends resting and kind 1 warps to the given placement; any other kind does nothing.
  if (notify.kind == 0) stopRestingOnActor();
  else if (notify.kind == 1) warpTo(notify.newPosition, notify.newRotation, false);
}

void CActorBase::notifyActorsRestingOnMeThatIMoved(const CVector& prevPosition, const CMatrix& prevRotation) {
  if (!firstRestingOnMe) return;
  SRestingOnActorNotify notify;
  notify.supportPrevPosition = prevPosition;
  notify.supportPrevRotation = prevRotation;
  // When restOnActorValid is false, the resting actors are released instead of moved.
  if (!restOnActorValid) {
    releaseRestingActors();
    return;
  }
  if (prevPosition == pos && prevRotation == rotation) return;
  // inverse(previous) × current is the support's motion. Applying it to each resting actor moves
  // that actor rigidly with the support: a support moved from x=0 to x=5 without rotating carries
  // an actor at x=2 to x=7.
  const CXForm motion = inverse(xformFromColumnRotation(prevPosition, prevRotation)) * xformFromColumnRotation(pos, rotation);
  notify.kind = 1;
  // Each warp takes the resting actor off this list, so walk a copy.
  std::vector<CActor*> resting;
  for (CActor* r = firstRestingOnMe; r; r = r->nextResting) resting.push_back(r);
  for (size_t i = 0; i < resting.size(); ++i) {
    const CXForm moved = xformFromColumnRotation(resting[i]->pos, resting[i]->rotation) * motion;
    notify.newPosition = moved.getTrans();
    notify.newRotation = columnRotationOf(moved);
    // Each warp ends that actor's resting, so after one move no actor rests on this one until
    // restOnActor is called again.
    resting[i]->restingOnActorNotify(notify);
  }
}
