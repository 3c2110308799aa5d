/*
 * Shared helpers for the cast's model-carrying actors: bone lookup and placement, shell adoption,
 * root-bone scaling, a developer click box, animation signals, and the timer and jaw of a spoken
 * line. startTalking fills a line timer, which stepLineTimer counts down each frame.
 * stepTalkingJaw runs that step and swings the "d_jaw" bone while time remains. Timer and jaw
 * state live in the speaker's own fields, reached through the SLineTimer and SJaw reference
 * structs, so every call for one speaker works on the same state.
 */
#include "cast/cast_model_shared.h"

#include <cmath>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "cast/game_def_model_instance.h"
#include "framework/dialog_database.h"
#include "core/quaternion.h"
#include "framework/tagged_text.h"
#include "framework/actor.h"
#include "cast/game_tweaks.h"
#include "platform/sound_handle.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "cast/flash_event.h"
#include "cast/ombrel_globals.h"

namespace cast_model {

int findBone(const CGameDefModelInstance& model, const char* bone) {
  const CSkeleton* skeleton = model.getSkeletonPtr();
  return skeleton && bone && bone[0] ? skeleton->findBoneByName(bone) : -1;
}

void placeAtBone(CActor& actor, CGameDefModelInstance& model, int bone, const CActorBase& owner) {
  // The transform's fourth row is taken as the bone's world position.
  const CXForm world = model.getCanonicalToWorldTransform(bone, owner.pos, owner.rotation);
  const CVector at = world.getRow(3);
  const CEulerAngles angles = world.extractPBH_L2P();
  actor.setPosEulerAngles(&at, &angles);
}

void adoptShell(CActor& owner, CGameDefModelInstance& model, const char* bone, bool relocate) {
  CActor* shell = owner.getShellActor();
  if (!shell) return;
  if (relocate) {
    const int index = findBone(model, bone);
    // Without the bone, the shell simply takes the owner's position and rotation.
    if (index < 0)
      shell->setPos(&owner.pos, &owner.rotation);
    else
      placeAtBone(*shell, model, index, owner);
  }
  // The shell is marked as owned even when relocation is off.
  shell->m_bIsShell = 1;
  shell->setShellOwner(&owner);
}

bool scaleFromRoot(CActor& owner, CGameDefModelInstance& model, float scale, float boxFactor, float& boxScale,
                   const char* where) {
  const int root = findBone(model, "d_root");
  if (root < 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "%s bone %s not found in actor %s for Scaling", where, "d_root", owner.getName());
    return false;
  }
  model.setBoneScale(root, CVector(scale, scale, scale));
  // The root's offset in its parent is scaled as well, so the whole model grows about the parent's
  // origin and not only the bones below the root.
  model.setBoneOrgInParentBoneSpace(root, model.getBoneOrgInParentBoneSpace(root) * scale);
  // The box is only rescaled when the scale changes: a scale that stays at 1.5 frame after frame
  // scales the box once.
  if (boxScale != scale) {
    CBoundingBox3D box = owner.localBox;
    box.scale(boxFactor);
    owner.setBoundingBox(box);
    boxScale = scale;
  }
  return true;
}

void addClickBox(CDisplayList& list, const CActorBase& actor, const CVector& min, const CVector& max,
                 uint32_t colour) {
  // The union lets the solid-box record be handed to addPrim as its base primitive.
  union {
    CDisplayListPrim prim;
    CDisplayListPrim_BoxSolid3D box;
  } record;
  record.box.setDefaults();
  record.box.kind = ePrimBoxSolid3D;
  record.box.box.min = min;
  record.box.box.max = max;
  record.box.colour = colour;
  record.box.position = actor.pos;
  record.box.orientation = actor.rotation;
  list.addPrim(&record.prim);
}

void raiseAnimationSignal(CActor& owner, const CEventCommand& onSignal, const SAnimationEvent* event) {
  using VM = VelmorVirtualMachine;
  if (!event || event->kind != 0) return;
  if (event->data == 1) {
    owner.callEventCommandPassingThis(onSignal);
  } else if (event->data == 320) {
    const VelmorExport* loop = VM::findExport("void EndLoop()");
    // The export must be of kind 'C' and name a program index inside the program list; otherwise
    // nothing starts.
    if (!loop || loop->kind != 'C' || loop->program < 0 || loop->program >= VM::programCount) return;
    String ignored;
    VM::createThread(loop->value, 0, VM::programList[loop->program], ignored);
  }
}

float startTalking(CActor& speaker, const SLineTimer& line, const char* tag) {
  float length = 0.0f;
  if (const CDialogDatabaseEntry* entry = tag ? VelmorVirtualMachine::findDialogEntryByTag(tag) : nullptr) {
    // A line still playing is stopped and released before the same instance starts the new one.
    if (line.voice.isActive()) {
      line.voice.stop();
      line.voice.release();
    }
    entry->sound.startNotified(speaker.pos, line.voice, &speaker);
    // The length may still read 0 just after the start; lengthPending lets stepLineTimer fetch it
    // on later frames.
    length = line.voice.getLengthInSeconds();
  }
  // A cinematic that drives the speaker times the line itself.
  if (!(speaker.flags & CActorBase::eFlag_CinematControl)) {
    line.timeLeft = length;
    line.lengthPending = true;
  }
  // The subtitle record: the tag as title, the voice in the first value word.
  FlashEvent event = FlashEvent();
  event.m_eType = eFlashEvent_Subtitle;
  event.m_apData[0] = const_cast<char*>(tag);
  event.m_apData[9] = &line.voice;
  sendHudEvent(event);
  return length;
}

bool stepLineTimer(const SLineTimer& line, float dt) {
  if (line.timeLeft > 0.0f) {
    line.timeLeft -= dt;
    // A voice that has stopped ends the timer early, but this step still reports true so the jaw
    // can close.
    if (!line.voice.isPlaying()) line.timeLeft = 0.0f;
    return true;
  }
  if (line.lengthPending) {
    line.timeLeft = line.voice.getLengthInSeconds();
    // The pending flag clears only once a positive length arrives, so a 0 is retried every frame.
    if (line.timeLeft > 0.0f) line.lengthPending = false;
  }
  return false;
}

namespace {

// Folds `angle` back into [0, maximum], turning the direction at each end
// it crosses. Whole open-and-shut cycles change neither, so they are taken
// off first: a long frame or an extreme tweak folds at most twice instead of
// looping. No room to open in (or an angle that is no number) leaves it shut.
float foldJawAngle(float angle, float maximum, float& direction) {
  if (!(maximum > 0.0f) || !std::isfinite(angle)) return 0.0f;
  angle = std::fmod(angle, 2.0f * maximum);
  while (angle > maximum || angle < 0.0f) {
    // With maximum 0.5: 0.7 folds to 0.3 and flips direction; -0.2 becomes 0.2 and flips; 1.3
    // loses a full cycle to 0.3 with no flip.
    angle = angle > maximum ? maximum - (angle - maximum) : -angle;
    direction = -direction;
  }
  return angle;
}

}  // namespace

void stepTalkingJaw(CGameDefModelInstance& model, const SLineTimer& line, const SJaw& jaw, float dt) {
  // The bone is looked up once, on the first call.
  if (!jaw.ready) {
    jaw.ready = true;
    jaw.angle = 0.0f;
    jaw.direction = 1.0f;
    jaw.bone = findBone(model, "d_jaw");
  }
  // Nothing moves while no line is timed or the model has no jaw bone.
  if (!stepLineTimer(line, dt) || jaw.bone < 0) return;
  SPoseBone pose = model.getOneBonePose(jaw.bone);
  // The timer ran out on this step: the jaw rests shut and the next opening starts upward.
  if (line.timeLeft <= 0.0f) {
    line.timeLeft = 0.0f;
    jaw.angle = 0.0f;
    jaw.direction = 1.0f;
  } else {
    // The tweak is given in degrees and converted to radians.
    const float maximum = sGVar_fLipSyncMaxRotationDegrees * 0.0174532924f;
    jaw.angle = foldJawAngle(jaw.angle + dt * jaw.direction * sGVar_fLipSyncOpenCloseSpeed * maximum, maximum,
                             jaw.direction);
  }
  // The swing is applied about X on top of the animated pose, not in place of it.
  pose.orientation = pose.orientation * quatRotX(jaw.angle);
  model.setOneBonePose(jaw.bone, pose);
}

}  // namespace cast_model
