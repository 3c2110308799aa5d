/*
 * Wraps a skinned model for a game actor, acting as its own poser and binding the owning actor
 * through an entity handle. setup caches the model and takes the owner; process then poses and
 * advances each frame, and the events that advancing raises come back through
 * animationEventHandler. That handler routes signals to the owner as a cast member or cast object,
 * and starts sounds and particle effects. World-space bone and tag queries multiply a body-space
 * transform by the owner's placement, so all of them fall back once the owner handle is empty.
 * Channel numbers are checked against 0..2, and each bad input is reported with a fixed fallback
 * result.
 */
#include "cast/game_def_model_instance.h"

#include "anim/skeleton_graph.h"
#include "cast/cast_member.h"
#include "cast/cast_object.h"
#include "core/fatal.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "effects/particle_fx.h"
#include "framework/actor.h"
#include "platform/sound_handle.h"

namespace {

// Every REDTEXT report in this file goes to this debug channel.
const char* const kChannel = DEBUG_CHANNEL_SKELETON;

// Channels are compared unsigned, so a negative channel is out of range too.
bool badChannel(int channel) { return uint32_t(channel) > 2u; }

// The owner's body-to-world placement, built from its position and rotation. Products here put the
// body-space transform on the left, so tagToBody * ownerTransform maps tag space into the world.
CXForm ownerTransform(const CActor* owner) { return xformFromColumnRotation(owner->pos, owner->rotation); }

// One draw of the shared generator decides whether an event plays.
bool rollPasses(float chance) { return randomUnit() < chance; }

}  // namespace

CGameDefModelInstance::CGameDefModelInstance() {}

CGameDefModelInstance::~CGameDefModelInstance() {
  // The owner handle is cleared before the base destructors run. The poser is cleared only while
  // it is still this instance, so a poser installed by other code is left alone.
  m_hActor_This = CEntityHandle<CActor>();
  if (getPoser() == this) setPoser(nullptr);
}

bool CGameDefModelInstance::setup(CActor* owner, String& error, CStrList& warnings) {
  // Caching must succeed before anything is bound: on failure the owner handle stays as it was, no
  // poser is set, and error holds the model's text.
  if (!cache(error, warnings, true)) return false;
  m_hActor_This = CEntityHandle<CActor>(owner);
  setPoser(this);
  return true;
}

// Rebinds only the owner; the cached model and the poser are untouched.
void CGameDefModelInstance::vSetActor(CActor* actor) { m_hActor_This = CEntityHandle<CActor>(actor); }

void CGameDefModelInstance::process(float seconds) {
  // Without a skeleton nothing is posed or advanced, so no animation events fire either.
  if (!getSkeletonPtr()) return;
  // Posing from the current channels comes before time advances, and advancing is where events are
  // raised.
  poseToAnimation();
  advance(seconds);
}

// ---- playing ----------------------------------------------------------------

bool CGameDefModelInstance::bAnimation_PlayByIndex(int animation, int channelSlot, bool restart, float tween,
                                                   float startFrame, float speed, int endMode) {
  CSkeleton* skel = getSkeletonPtr();
  // The lower bound is checked even without a skeleton, but the upper bound needs one. For
  // example, animation 5 on a skeleton with 3 outputs fails here; with no skeleton it passes this
  // test and fails below as "skeleton NULL".
  if (animation < 0 || (skel && animation >= int(skel->animationOutputs.size()))) {
    REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): animation OOB\n", animation, channelSlot);
    return false;
  }
  if (badChannel(channelSlot)) {
    REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): nChannel OOB\n", animation, channelSlot);
    return false;
  }
  if (!skel) {
    REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): skeleton NULL\n", animation, channelSlot);
    return false;
  }
  // Catches an index inside the range whose slot holds no animation.
  if (!getAnimationPtr(animation)) {
    REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_PlayByIndex(%d,%d): animation NULL\n", animation,
            channelSlot);
    return false;
  }
  // Replaying without restart reads channel 0, whatever channel was asked.
  if (!restart && channel(0).animation == animation && fAnimation_GetPercent(0) < 1.0f) return true;
  // Only these fields are filled; the rest of the request keeps CAnimInfo's defaults.
  CAnimInfo request;
  request.animationIndex = animation;
  request.startFrame = startFrame;
  request.entryTweenTime = tween;
  request.channel = channelSlot;
  request.speed = speed;
  request.next = endMode;
  setAnimation(request);
  return true;
}

bool CGameDefModelInstance::bAnimation_PlayByName(const char* name, int channelSlot, bool restart, float tween,
                                                  float startFrame, bool report, float speed, int endMode) {
  // report governs only this null-name message. A name the skeleton lacks returns false silently,
  // and failures past the lookup are reported by bAnimation_PlayByIndex whatever report says.
  if (!name) {
    if (report)
      REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_PlayByName(%s,%d): animation NULL\n", "(null)",
              channelSlot);
    return false;
  }
  CSkeleton* skel = getSkeletonPtr();
  const int index = skel ? skel->findAnimationByName(name) : -1;
  // The index is checked against the output count again before it is handed on, so a lookup answer
  // past the end is refused here without a report.
  if (index < 0 || !skel || index >= int(skel->animationOutputs.size())) return false;
  return bAnimation_PlayByIndex(index, channelSlot, restart, tween, startFrame, speed, endMode);
}

// ---- channel queries --------------------------------------------------------

int CGameDefModelInstance::nAnimation_GetAnimationIndexCurrent(int channelSlot) const {
  // The unsigned compare turns -1 into a huge value, so a negative channel fails along with
  // channels above 2.
  if (badChannel(channelSlot)) {
    REDTEXT(kChannel, "CGameDefModelInstance::nAnimation_GetAnimationIndexCurrent(%d): channel OOB\n", channelSlot);
    return -1;
  }
  return channel(channelSlot).animation;
}

CSkeletalAnimation* CGameDefModelInstance::poAnimation_GetAnimationCurrent(int channelSlot) const {
  // With no skeleton this returns null before the channel check, so a bad channel goes unreported
  // here.
  if (!getSkeletonPtr()) return nullptr;
  const int index = nAnimation_GetAnimationIndexCurrent(channelSlot);
  // The instance plays a channel only while its index is above 0.
  return index <= 0 ? nullptr : getAnimationPtr(index);
}

const char* CGameDefModelInstance::szAnimation_GetAnimationCurrent(int channelSlot) const {
  const CSkeletalAnimation* a = poAnimation_GetAnimationCurrent(channelSlot);
  // No animation gives an empty string rather than null, so the result can go straight into a %s
  // format.
  return a ? (const char*)a->name : "";
}

const CBlendChannel* CGameDefModelInstance::blendChannel(int channelSlot) const {
  if (badChannel(channelSlot)) {
    REDTEXT(kChannel, "CGameDefModelInstance::poAnimation_GetBlendChannel(%d): nChannel OOB\n", channelSlot);
    return nullptr;
  }
  return &channel(channelSlot);
}

bool CGameDefModelInstance::bAnimation_LoopingCurrent(int channelSlot) const {
  const CBlendChannel* c = blendChannel(channelSlot);
  // A bad channel is reported twice, once by blendChannel and once here, and answers false.
  if (!c) {
    REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_LoopingCurrent(%d): blend channel NULL\n", channelSlot);
    return false;
  }
  // -3 is the loop end mode, so only a channel set to loop counts as looping.
  return c->next == -3;
}

float CGameDefModelInstance::fAnimation_GetPercent(int channelSlot) const {
  // A bad channel, a missing skeleton or a channel index of 0 or below leaves no animation, and
  // the end frame becomes 0.
  const CSkeletalAnimation* a = badChannel(channelSlot) || !getSkeletonPtr() || channel(channelSlot).animation <= 0
                                    ? nullptr
                                    : getAnimationPtr(channel(channelSlot).animation);
  const float end = a ? a->getEndFrame() : 0.0f;
  // The test is negated so that a NaN end frame also gives 1, as does any end of 0 or less;
  // nothing playing counts as finished.
  if (!(end > 0.0f)) return 1.0f;
  // For example, frame 15 of end 30 gives 0.5, while frame 45 gives 1.5 and is clamped to 1.
  const float percent = channel(channelSlot).frame / end;
  return percent > 1.0f ? 1.0f : percent;
}

bool CGameDefModelInstance::bAnimation_Complete(int channelSlot, bool warn) const {
  // A looping channel is answered true after the warning, so a caller waiting for completion does
  // not wait forever. Without warn, a loop is judged by its percent like any other animation.
  if (warn && bAnimation_LoopingCurrent(channelSlot)) {
    REDTEXT(kChannel, "CGameDefModelInstance::bAnimation_Complete(%s,%d): looping animation will never complete\n",
            szAnimation_GetAnimationCurrent(channelSlot), channelSlot);
    return true;
  }
  return fAnimation_GetPercent(channelSlot) >= 1.0f;
}

// ---- bones and tags ---------------------------------------------------------

int CGameDefModelInstance::nBone_GetIndex(const char* bone) const {
  if (!bone) {
    REDTEXT(kChannel, "CGameDefModelInstance::nBone_GetIndex: szBone NULL\n");
    return -1;
  }
  const CSkeleton* skel = getSkeletonPtr();
  // Without a skeleton the index is -1, which is reported as a bone not found.
  const int index = skel ? skel->findBoneByName(bone) : -1;
  if (index < 0) REDTEXT(kChannel, "CGameDefModelInstance::nBone_GetIndex: bone not found: %s\n", bone);
  return index;
}

CVector CGameDefModelInstance::vecBone_GetPos(int bone) {
  const CActor* owner = m_hActor_This.ptr();
  // With no owner there is no placement to fall back on, so the origin is returned.
  if (!owner) {
    REDTEXT(kChannel, "CGameDefModelInstance::vecBone_GetPos: m_hActor_This NULL\n");
    return CVector(0, 0, 0);
  }
  // This also catches the -1 from a failed name lookup, so vecBone_GetPos(const char*) with an
  // unknown name reports twice and returns the owner's position.
  if (bone < 0 || bone >= getBoneCount()) {
    REDTEXT(kChannel, "CGameDefModelInstance::vecBone_GetPos: nBone OOB\n");
    return owner->pos;
  }
  // The bone's canonical-to-world transform, built from the owner's position and rotation, gives
  // the bone origin as its translation.
  return getCanonicalToWorldTransform(bone, owner->pos, owner->rotation).getTrans();
}

CVector CGameDefModelInstance::vecBone_GetPos(const char* bone) { return vecBone_GetPos(nBone_GetIndex(bone)); }

CEulerAngles CGameDefModelInstance::oBone_GetOrient(int bone, int axis) {
  const CActor* owner = m_hActor_This.ptr();
  if (!owner) {
    REDTEXT(kChannel, "CGameDefModelInstance::oBone_GetOrient: m_hActor_This NULL\n");
    return CEulerAngles(0, 0, 0);
  }
  if (bone < 0 || bone >= getBoneCount()) {
    REDTEXT(kChannel, "CGameDefModelInstance::oBone_GetOrient: nBone OOB\n");
    return owner->orient;
  }
  CXForm canonicalToBody;
  // Canonical-to-body followed by the owner's placement gives the bone's world transform w.
  getBoneCanonicalToBodyMatrix(bone, canonicalToBody);
  const CXForm w = canonicalToBody * ownerTransform(owner);
  // Positive X and Y face along rows 0 and 1 of w, and negative X and Y face along the flipped
  // rows. Positive Z takes w's own orientation, and negative Z flips the direction that
  // orientation points along.
  switch (axis) {
    case eAxisPosX: return delta2Orient(w.getRow(0));
    case eAxisPosY: return delta2Orient(w.getRow(1));
    case eAxisPosZ: return w.extractPBH_L2P();
    case eAxisNegX: return delta2Orient(-w.getRow(0));
    case eAxisNegY: return delta2Orient(-w.getRow(1));
    case eAxisNegZ: return delta2Orient(-orient2Delta(w.extractPBH_L2P()));
    default:
      REDTEXT(kChannel, "CGameDefModelInstance::oBone_GetOrient: unhandled axis %d\n", axis);
      return owner->orient;
  }
}

bool CGameDefModelInstance::bTag_GetTagToWorldMatrix(const char* tag, CXForm& out) {
  if (!tag) {
    REDTEXT(kChannel, "CGameDefModelInstance::bTag_GetTagToWorldMatrix(): szTag NULL\n");
    return false;
  }
  // Without a model nothing is reported and out is left untouched.
  if (!getModelPtr()) return false;
  const CActor* owner = m_hActor_This.ptr();
  if (!owner) {
    REDTEXT(kChannel, "CGameDefModelInstance::bTag_GetTagToWorldMatrix(%s): m_hActor_This NULL\n", tag);
    return false;
  }
  CXForm tagToBody;
  // A missing tag still writes the owner's transform into out and answers false, so callers can
  // place things at the owner.
  if (getTagToBodyMatrix(tag, &tagToBody, nullptr, -1)) {
    out = tagToBody * ownerTransform(owner);
    return true;
  }
  out = ownerTransform(owner);
  return false;
}

bool CGameDefModelInstance::bTag_GetWorldPos(const char* tag, CVector& out) {
  if (!tag) {
    REDTEXT(kChannel, "CGameDefModelInstance::bGetTagPos(): szTag NULL\n");
    return false;
  }
  if (!getModelPtr()) return false;
  const CActor* owner = m_hActor_This.ptr();
  if (!owner) {
    REDTEXT(kChannel, "CGameDefModelInstance::bGetTagPos(%s): m_hActor_This NULL\n", tag);
    return false;
  }
  CVector body;
  if (getTagToBodyPos(tag, &body, nullptr, -1)) {
    // Only the position is needed, so the body offset is rotated by the owner's rotation and added
    // to its position without building a full transform.
    out = owner->pos + owner->rotation.xformB2I(body);
    return true;
  }
  // A missing tag gives the owner's position and false.
  out = owner->pos;
  return false;
}

// ---- animation events -------------------------------------------------------

void CGameDefModelInstance::animationEventHandler(const SAnimationEvent* event) {
  // A null event, or an owner already destroyed, is ignored.
  if (!event) return;
  CActor* owner = m_hActor_This.ptr();
  if (!owner) return;
  // Kind 0 is a signal: the owner is tried as a cast member first, then as a cast object, and an
  // owner that is neither drops it. Kind 1 plays a sound, kind 2 starts an effect, and other kinds
  // are ignored.
  switch (event->kind) {
    case 0:
      if (CCastMember* member = static_cast<CCastMember*>(CEntity::cast(owner, CCastMember::registryEntry.nameHash)))
        member->processAnimationSignal(event);
      else if (CCastObject* object =
                   static_cast<CCastObject*>(CEntity::cast(owner, CCastObject::registryEntry.nameHash)))
        object->processAnimationSignal(event);
      break;
    case 1: playSoundEvent(owner, event); break;
    case 2: playEffectEvent(owner, event); break;
    default: break;
  }
}

void CGameDefModelInstance::playSoundEvent(CActor* owner, const SAnimationEvent* event) {
  // The event's data is read as a sound record; a null record or an empty sound plays nothing.
  const SSoundEventRecord* record = reinterpret_cast<const SSoundEventRecord*>(event->data);
  if (!record || !record->sound) return;
  // The chance is drawn before the bone is checked, so an event with a bone out of range still
  // uses one draw of the shared generator.
  if (!rollPasses(record->probability)) return;
  // The host's sound objects are actors, so the owner stands for the model.
  HSoundInstance playing;
  if (record->bone >= getBoneCount()) return;  // a bone the skeleton does not have
  // A valid bone puts the sound at the bone origin in the world. A negative bone with an empty tag
  // attaches it to the owner. Otherwise it plays at the tag, or at the owner's bounds centre when
  // the tag is missing.
  if (record->bone >= 0) {
    playing = record->sound.start(getBoneOrgInBodySpace(record->bone) * ownerTransform(owner), owner, nullptr, 0, 0.0f);
  } else if (record->tag[0] == 0) {
    playing = record->sound.start(owner, nullptr, 0, false, 0.0f);
  } else {
    CXForm tagToBody;
    const CVector at = getTagToBodyMatrix(record->tag, &tagToBody, nullptr, -1)
                           ? tagToBody.getTrans() * ownerTransform(owner)
                           : owner->getBoundsCenter();
    playing = record->sound.start(at, owner, nullptr, 0, 0.0f);
  }
  // The sound plays on by itself: the instance is let go at once.
}

void CGameDefModelInstance::playEffectEvent(CActor* owner, const SAnimationEvent* event) {
  // As with sounds, a null record plays nothing and the chance is drawn first.
  const SEffectEventRecord* record = reinterpret_cast<const SEffectEventRecord*>(event->data);
  if (!record) return;
  if (!rollPasses(record->probability)) return;
  // A bone out of range starts nothing. With attach set, the effect is given pointers to the
  // owner's position and rotation so that it follows the bone; otherwise it is placed once at the
  // bone's world transform.
  if (record->bone >= 0) {
    if (record->bone >= getBoneCount()) return;
    const int handle = gFx->startEffect(record->name, 0, true);
    if (record->attach)
      gFx->attachEffectToDeformableModelBone(handle, this, &owner->pos, &owner->rotation, record->bone);
    else
      gFx->setEffectPositionAndOrientation(handle, *getOneMatrix(record->bone) * ownerTransform(owner));
    return;
  }
  // Unlike sounds, a negative bone with an empty tag starts no effect.
  if (record->tag[0] == 0) return;
  const int handle = gFx->startEffect(record->name, 0, true);
  if (record->attach) {
    gFx->attachEffectToDeformableModelTag(handle, this, &owner->pos, &owner->rotation, record->tag);
  } else {
    CXForm at;
    // A missing tag leaves the owner's transform in at, so the effect starts at the owner.
    bTag_GetTagToWorldMatrix(record->tag, at);
    gFx->setEffectPositionAndOrientation(handle, at);
  }
}
