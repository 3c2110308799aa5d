// The game's cinematic events and the registration of every event class.
#include "game/cinemat_game_events.h"

#include "actors/cinemat_camera_path_event.h"
#include "anim/skeleton_modelinstance.h"
#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "cast/cast_member.h"
#include "effects/cinemat_effect_event.h"
#include "framework/actor.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using R = CEntityProperty;

namespace {

// Null for a null cinemat, an index of -1, or an event that is not an animation event.
CCinematEventAnimation* animationEventAt(CCinemat* cinemat, int index) {
  CCinematEventBase* e = cinemat && index != -1 ? cinemat->event(index) : nullptr;
  return e && e->isOfTypeHash(CCinematEventAnimation::registryEntry.nameHash) ? static_cast<CCinematEventAnimation*>(e)
                                                                               : nullptr;
}

}  // namespace

// ---- animation -------------------------------------------------------------------------

int CCinematEventAnimation::fileVersion = 1;
// Ties the class name to its factory, version and size, under the base event's entry.
CEntityClassType CCinematEventAnimation::registryEntry("CCinematEventAnimation", &CCinematEventAnimation::create,
                                                       &CCinematEventAnimation::fileVersion, 1,
                                                       &CCinematEventBase::registryEntry,
                                                       int(sizeof(CCinematEventAnimation)), nullptr);

// Registers the class, then its properties row by row in table order. Rows marked not written get
// the notWritten flag: the two indices that setup derives and both playback scales.
void CCinematEventAnimation::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventAnimation");
  using E = CCinematEventAnimation;
  const struct {
    int type;
    const char* label;
    const char* key;
    size_t offset;
    int size;
    bool written;
  } rows[] = {
      {R::eDataType_HActor, "actor", "actor", offsetof(E, actor), int(sizeof(HActor)), true},
      {R::eDataType_int, "leftEvent", "leftEventIndex", offsetof(E, leftEventIndex), 4, true},
      {R::eDataType_int, "rightEvent", "rightEventIndex", offsetof(E, rightEventIndex), 4, true},
      {R::eDataType_int, "animation", "animationNumber", offsetof(E, animationNumber), 4, false},
      {R::eDataType_charArray, "animationName", "animationName", offsetof(E, animationName), 64, true},
      {R::eDataType_int, "channel", "channelNumber", offsetof(E, channelNumber), 4, false},
      {R::eDataType_charArray, "channelName", "channelName", offsetof(E, channelName), 64, true},
      {R::eDataType_float, "Entry Tween Time", "tweenTime", offsetof(E, tweenTime), 4, true},
      {R::eDataType_float, "Exit Tween Time", "exitTweenTime", offsetof(E, exitTweenTime), 4, true},
      {R::eDataType_float, "Entry Frame", "entryFrame", offsetof(E, entryFrame), 4, true},
      {R::eDataType_float, "Weight", "targetBlendPct", offsetof(E, targetBlendPct), 4, true},
      {R::eDataType_int, "Playback Control", "playbackType", offsetof(E, playbackType), 4, true},
      {R::eDataType_float, "Speed", "animationScale2", offsetof(E, animationScale2), 4, false},
      {R::eDataType_float, "Count", "animationScale3", offsetof(E, animationScale3), 4, false},
  };
  for (const auto& row : rows) {
    // Every row is added with the same true flag; only the notWritten flag differs between rows.
    CEntityProperty* p = registryEntry.add(row.type, row.label, row.key, row.offset, true, row.size);
    if (!row.written) p->setFlag(R::eFlag_notWritten, true);
  }
}

// Resolves names to indices and links the neighbouring animation events. Fails only when an actor
// is set but has no skeleton; with no actor it succeeds with animation -1 and channel 0.
bool CCinematEventAnimation::setup(CCinemat* cinemat, int) {
  CActor* owner = actor.ptr();
  CDeformableModelInstance* model = owner ? owner->getDFMInstancePtr() : nullptr;
  const CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
  if (owner && !skeleton) return false;
  // An empty name gives -1, which makes execute do nothing.
  animationNumber = owner && animationName[0] ? skeleton->findAnimationByName(animationName) : -1;
  channelNumber = 0;
  if (owner) {
    const int channel = model->findChannelByName(channelName);
    // An unknown channel name keeps channel 0.
    if (channel >= 0) channelNumber = channel;
  }
  previousEvent = animationEventAt(cinemat, leftEventIndex);
  nextEvent = animationEventAt(cinemat, rightEventIndex);
  return true;
}

// Type 1 plays at animationScale2. Type 2 sets the speed so the animation plays animationScale3
// times within the event's duration: 31 frames at 30 fps last 1 second, so a count of 2 over a
// 4-second event gives speed 0.5.
CAnimInfo CCinematEventAnimation::buildRequest(const CSkeleton* skeleton) const {
  CAnimInfo request(animationNumber, entryFrame, tweenTime, channelNumber);
  request.weight = targetBlendPct;
  request.next = channelNumber == 0 ? -1 : 0;
  if (playbackType == 1) {
    request.next = -3;
    request.speed = animationScale2;
  } else if (playbackType == 2) {
    request.next = -3;
    // An out-of-range number, zero fps or zero duration leaves the speed as the request was built.
    const CSkeletalAnimation* animation =
        skeleton && animationNumber >= 0 && animationNumber < int(skeleton->animationOutputs.size())
            ? skeleton->animationOutputs[size_t(animationNumber)]
            : nullptr;
    // The animation's length is the time of its last frame.
    if (animation && animation->fps > 0.0f && duration > 0.0f)
      request.speed = (float(animation->frameCount - 1) / animation->fps) * animationScale3 / duration;
  }
  return request;
}

// Starts the animation once. With no resolved animation or no actor it only reports running, and a
// model without a skeleton hands buildRequest null.
int CCinematEventAnimation::execute() {
  if (animationNumber < 0) return eCinematEvent_Running;
  CActor* owner = actor.ptr();
  if (!owner) return eCinematEvent_Running;
  CDeformableModelInstance* model = owner->getDFMInstancePtr();
  CAnimInfo request = buildRequest(model ? model->getSkeletonPtr() : nullptr);
  owner->setAnimation(request);
  return eCinematEvent_Running;
}

// Ends early by the exit tween; with a following event, that event's entry tween is used, so the
// two blends overlap. Example: with duration 3 and a next tween of 0.5, it is done once elapsed
// plus dt reaches 2.5.
int CCinematEventAnimation::process(float dt) {
  const float exitTween = nextEvent ? nextEvent->tweenTime : exitTweenTime;
  if (elapsed + dt < duration - exitTween) return eCinematEvent_Running;
  // A non-zero channel with no follower is blended back to animation 0 over exitTweenTime; channel
  // 0 is left playing.
  if (channelNumber != 0 && !nextEvent) {
    if (CActor* owner = actor.ptr()) owner->setAnimation(0, 0.0f, exitTweenTime, channelNumber);
  }
  return eCinematEvent_Done;
}

// ---- dialog ----------------------------------------------------------------------------

int CCinematEventDialog::fileVersion = 1;
CEntityClassType CCinematEventDialog::registryEntry("CCinematEventDialog", &CCinematEventDialog::create,
                                                    &CCinematEventDialog::fileVersion, 1,
                                                    &CCinematEventBase::registryEntry,
                                                    int(sizeof(CCinematEventDialog)), nullptr);

// The dialog string property is 32 bytes, the size of dialogString.
void CCinematEventDialog::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventDialog");
  using E = CCinematEventDialog;
  registryEntry.add(R::eDataType_HActor, "actor", "actor", offsetof(E, actor), true, int(sizeof(HActor)));
  registryEntry.add(R::eDataType_bool, "Disable Chat Animation", "disableChatAnimation",
                    offsetof(E, disableChatAnimation), true, 1);
  registryEntry.add(R::eDataType_charArray, "Dialog String", "dialogString", offsetof(E, dialogString), true, 32);
}

// The first matching speaker type takes the line; an actor of none of the three types is ignored.
int CCinematEventDialog::execute() {
  CActor* speaker = actor.ptr();
  if (!speaker) return eCinematEvent_Running;
  if (speaker->isOfTypeHash(CCastObject::registryEntry.nameHash))
    static_cast<CCastObject*>(speaker)->startTalking(dialogString);
  else if (speaker->isOfTypeHash(CCastMember::registryEntry.nameHash))
    static_cast<CCastMember*>(speaker)->startTalking(dialogString, false);
  else if (speaker->isOfTypeHash(CCastObjectSimple::registryEntry.nameHash))
    static_cast<CCastObjectSimple*>(speaker)->startTalking(dialogString);
  return eCinematEvent_Running;
}

// Ends on the step that reaches the duration.
int CCinematEventDialog::process(float dt) {
  return elapsed + dt >= duration ? eCinematEvent_Done : eCinematEvent_Running;
}

// ---- look-at ---------------------------------------------------------------------------

int CCinematEventLookat::fileVersion = 1;
CEntityClassType CCinematEventLookat::registryEntry("CCinematEventLookat", &CCinematEventLookat::create,
                                                    &CCinematEventLookat::fileVersion, 1,
                                                    &CCinematEventBase::registryEntry,
                                                    int(sizeof(CCinematEventLookat)), nullptr);

// The looker is stored under the key me and its target under actor.
void CCinematEventLookat::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventLookat");
  using E = CCinematEventLookat;
  registryEntry.add(R::eDataType_HActor, "Actor", "me", offsetof(E, me), true, int(sizeof(HActor)));
  registryEntry.add(R::eDataType_HActor, "Look at Actor", "actor", offsetof(E, actor), true, int(sizeof(HActor)));
  registryEntry.add(R::eDataType_bool, "Disable Lookat", "disableLookAt", offsetof(E, disableLookAt), true, 1);
}

// With no looker the event ends at once. The looker's own lookAtDisabled is saved before it is
// overwritten so that process can restore it; a missing target still applies the flag.
int CCinematEventLookat::execute() {
  CActor* looker = me.ptr();
  if (!looker) return eCinematEvent_Done;
  keptLookAtDisabled = looker->lookAtDisabled;
  looker->lookAtDisabled = disableLookAt;
  if (CActor* target = actor.ptr()) looker->lookAt(target);
  return eCinematEvent_Running;
}

// The look-at is cleared only if the looker still watches this event's actor, so a target set
// since by anything else survives; the saved flag is restored either way.
int CCinematEventLookat::process(float dt) {
  if (elapsed + dt < duration) return eCinematEvent_Running;
  if (CActor* looker = me.ptr()) {
    if (looker->lookAtTarget == actor.ptr()) looker->lookAt(nullptr);
    looker->lookAtDisabled = keptLookAtDisabled;
  }
  return eCinematEvent_Done;
}

// ---- registration ----------------------------------------------------------------------

void initCinematClasses() {
  // The property tables are static: a second registration would add their rows twice.
  if (gCinematEventRegistry->count > 0) return;
  // Engine event classes first, then the game's, all into the registry the guard above checked.
  initCinematBaseClasses();
  CEntityClassTypeRegistry* registry = gCinematEventRegistry;
  CCinematEventCameraPath::initClass(registry);
  CCinematEventDOF::initClass(registry);
  CCinematEventPyrelleEffect::initClass(registry);
  CCinematEventDialog::initClass(registry);
  CCinematEventAnimation::initClass(registry);
  CCinematEventLookat::initClass(registry);
  CCinematMaxMaya::initClass(registry);
}
