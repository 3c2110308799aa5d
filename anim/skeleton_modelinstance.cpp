/*
 * Drives one skinned model instance: it holds references to a model and its skeleton, owns the
 * pose, current and previous bone matrices and a material palette, and blends up to kMaxChannels
 * animation channels into the pose. setModelPtr (or cache) must run before any pose, matrix or
 * channel call, since those reach the skeleton through skeletonOrFatal. Each tick, advance moves
 * every channel's frame in priority order, fires events, chains or loops animations and
 * accumulates root movement. The poser then builds each channel's pose and blends it into the
 * shared pose, which marks matrices stale. Matrices are rebuilt lazily, per bone or all at once,
 * and tags are read from channel animations or the model's fixed tags.
 */
#include "anim/skeleton_modelinstance.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/ql_string.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "render/material.h"
#include "render/mini3d.h"

// The tween snapshot heap is shared by every instance, so a full heap makes generatePrevTweenPose
// skip the snapshot and the tween falls back to replaying the previous animation.
CTweenPoseHeap myTweenPoseHeap;
CTweenPoseHeap* gTweenPoseHeap = &myTweenPoseHeap;
// Set only while generatePrevTweenPose evaluates a channel; look channels then return the bare
// current pose with weight 1 instead of applying a look.
bool generatingPrevTweenPose = false;
IDeformableModelPoser theDefaultDeformableModelPoser;
IDeformableModelPoser* const gDefaultDeformableModelPoser = &theDefaultDeformableModelPoser;

namespace {

// Display-list nodes name their instance in the render API's 32-bit bone
// cache id: a serial number, never an address.
int32_t gNextInstanceIdentity = 0;

// Snaps weights near the ends: 0.0005 gives 0, 0.9995 gives 1, 0.4 stays 0.4; negatives also give
// 0, so the result lies in [0, 1].
float snapWeight(float w) {
  if (w < 0.001f) return 0.0f;
  if (w > 0.999f) return 1.0f;
  return w;
}

// With no set, or a set of all bones, copies the first boneCount bones; otherwise copies each
// block inclusively, so a block of 3 to 5 copies bones 3, 4 and 5, with indices at or past
// boneCount skipped.
void copyBySet(SPoseBone* destination, const SPoseBone* source, const CBoneSet* set, int boneCount) {
  if (!set || set->isAllBones()) {
    for (int i = 0; i < boneCount; ++i) destination[i] = source[i];
    return;
  }
  for (int b = 0; b < set->blockCount(); ++b)
    for (int i = set->block(b).first; i <= set->block(b).last && i < boneCount; ++i) destination[i] = source[i];
}

// A CMatrix used as a transform: its columns are the rows.
CXForm columnsAsRows(const CMatrix& m) {
  // Only the 3x3 part is taken, transposed, over an identity transform.
  CXForm x;
  x.identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) x.m[r][c] = m.m[c][r];
  return x;
}

// Scratch is sized for at least one bone so a zero count still pushes and pops a matching nonzero
// size; every pushPose must be paired with popPose of the same count.
SPoseBone* pushPose(int boneCount) {
  return static_cast<SPoseBone*>(pushScratchMemory(int(sizeof(SPoseBone)) * (boneCount > 0 ? boneCount : 1)));
}
void popPose(int boneCount) { popScratchMemory(int(sizeof(SPoseBone)) * (boneCount > 0 ? boneCount : 1)); }

}  // namespace

// Flag 0x10 eases the weight as sin squared of a quarter turn times the weight: 0.5 stays 0.5,
// 0.25 becomes about 0.146; the result is then snapped.
float tweenInterpFunctionOverride(float weight, int flags) {
  float e = weight;
  if (flags & 0x10) {
    const float s = std::sin(1.5707964f * weight);
    e = s * s;
  }
  return snapWeight(e);
}

// ---- CBlendChannel ----------------------------------------------------------------------------

void CBlendChannel::releaseSnapshot() {
  // Returns the snapshot to the shared heap so other channels can use its slot.
  if (snapshot) gTweenPoseHeap->_remove(snapshot);
  snapshot = nullptr;
}

// Ends any tween: no fade weight, no snapshot and an empty previous state.
void CBlendChannel::clearPrevious() {
  releaseSnapshot();
  tweenWeight = 0.0f;
  tweenRate = 0.0f;
  previous = SBlendChannelPrevious();
}

// Animation 0 is what the poser treats as playing nothing, since it evaluates only indices above
// 0; next of -1 asks _setAnimation for the animation's own successor.
void CBlendChannel::reset() {
  nextEvent = 0;
  animation = 0;
  frame = 0.0f;
  mirrored = false;
  referenceAnimation = -1;
  referenceFrame = 0.0f;
  weight = 1.0f;
  flags = 0;
  speed = 1.0f;
  next = -1;
  clearPrevious();
  type = eChannelNormal;
  priority = 0.0f;
}

// ---- life and model ---------------------------------------------------------------------------

CDeformableModelInstance::CDeformableModelInstance() : poser(gDefaultDeformableModelPoser) {
  // Every part starts shown and every bone matrix starts stale; the identity counter restarts at 1
  // if it becomes non-positive, so identities stay positive.
  for (bool& shown : partShown) shown = true;
  std::memset(boneInvalid, 0xFF, sizeof boneInvalid);
  goodBox.setEmpty();
  bindBox.setEmpty();
  if (++gNextInstanceIdentity <= 0) gNextInstanceIdentity = 1;
  identity = gNextInstanceIdentity;
}

// Palette references go first through freeMemory, then the model and skeleton references.
CDeformableModelInstance::~CDeformableModelInstance() {
  freeMemory();
  if (model) model->removeRef();
  if (skeleton) skeleton->removeRef();
}

CSkeleton* CDeformableModelInstance::skeletonOrFatal() const {
  if (!skeleton) GTFO("CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
  return skeleton;
}

// Drops model and skeleton but keeps the pose arrays and palette until the next setModelPtr
// reallocates them; matrixState -1 marks every matrix stale.
void CDeformableModelInstance::setModelName(const char* fileName) {
  std::snprintf(modelName, sizeof modelName, "%s", fileName ? fileName : "");
  if (model) model->removeRef();
  model = nullptr;
  if (skeleton) skeleton->removeRef();
  skeleton = nullptr;
  for (bool& shown : partShown) shown = true;
  matrixState = -1;
  boxDirty = true;
}

// setModelPtr takes its own reference, so the cache's load reference is released right after;
// palette materials are then cached in order, stopping at the first failure. The trailing bool is
// ignored.
bool CDeformableModelInstance::cache(String& error, CStrList& warnings, bool) {
  CDeformableModel* loaded = CDeformableModelCache::load(modelName, true, error, warnings);
  if (!loaded) return false;
  setModelPtr(loaded);
  CDeformableModelCache::removeReference(loaded, true);
  for (int i = 0; i < paletteCount; ++i)
    if (palette[i] && !palette[i]->cache(error, warnings)) return false;
  return true;
}

void CDeformableModelInstance::setModelPtr(CDeformableModel* newModel) {
  // The new model is referenced before the old one is released, so passing the current model again
  // never drops its count to zero.
  if (newModel) newModel->addRef();
  if (model) model->removeRef();
  model = newModel;
  if (!model) {
    if (skeleton) skeleton->removeRef();
    skeleton = nullptr;
    freeMemory();
    return;
  }
  // getSkeletonPtr is fatal when the model has no skeleton, so a model without one stops the
  // program here.
  CSkeleton* newSkeleton = model->getSkeletonPtr();
  newSkeleton->addRef();
  if (skeleton) skeleton->removeRef();
  skeleton = newSkeleton;
  defaultContext.clear();
  // Channels are rebuilt from scratch: one "Full Model" channel at priority 0 becomes slot 0,
  // which clearChannels(false) keeps.
  channelCount = 0;
  for (CBlendChannel& c : channels) c.reset();
  addChannel(0.0f, -1, "Full Model", eChannelNormal);
  boneCount = skeleton->boneCount;
  allocMemory();
  matrixState = -1;
  // The pose is reset to home before the active channels are applied, in priority order, so the
  // bind box below is measured from a defined pose.
  poseToHome(nullptr);
  for (int i = 0; i < channelCount; ++i)
    if (channels[channelOrder[i]].isActive()) poser->applyChannelToModel(this, channelOrder[i]);
  boxDirty = true;
  bindBox = getGoodBoundingBox();
  resetMaterialPalette();
}

// freeMemory first, so reallocation never leaks; each array holds one entry per skeleton bone (at
// least one), value-initialised, and more than MAX_BONES bones is fatal.
void CDeformableModelInstance::allocMemory() {
  freeMemory();
  const int n = skeletonOrFatal()->boneCount;
  if (n > MAX_BONES) GTFO("CDeformableModelInstance boneCount of %d exceeds MAX_BONES limit of %d", n, MAX_BONES);
  boneCount = n;
  pose = new (std::nothrow) SPoseBone[size_t(n > 0 ? n : 1)]();
  matrices = new (std::nothrow) CXForm[size_t(n > 0 ? n : 1)]();
  previousMatrices = new (std::nothrow) CXForm[size_t(n > 0 ? n : 1)]();
  if (!pose || !matrices || !previousMatrices) GTFO("Out of memory");
  if (model && model->materialCount > 0) {
    // Palette entries start null; resetMaterialPalette in setModelPtr fills them after this call.
    palette = new (std::nothrow) CMaterial*[size_t(model->materialCount)]();
    if (!palette) GTFO("Out of memory");
    paletteCount = model->materialCount;
  }
}

// Each palette entry's reference is released before the array is deleted; pointers are nulled so a
// second call does nothing.
void CDeformableModelInstance::freeMemory() {
  delete[] pose;
  delete[] matrices;
  delete[] previousMatrices;
  pose = nullptr;
  matrices = nullptr;
  previousMatrices = nullptr;
  if (palette) {
    for (int i = 0; i < paletteCount; ++i) CMaterialCache::removeReference(palette[i]);
    delete[] palette;
    palette = nullptr;
  }
  paletteCount = 0;
}

// Releases the model, skeleton and palette references while leaving the pointers and arrays as
// they are.
void CDeformableModelInstance::removeReferences() {
  if (model) model->removeRef();
  if (skeleton) skeleton->removeRef();
  for (int i = 0; i < paletteCount; ++i) CMaterialCache::removeReference(palette[i]);
}

// Counts the object itself plus one pose bone and two transforms (current and previous) per bone;
// palette and scratch memory are not counted.
int CDeformableModelInstance::getMemoryUsage() const {
  return int(sizeof(*this)) + boneCount * int(sizeof(SPoseBone) + 2 * sizeof(CXForm));
}

// ---- channels ---------------------------------------------------------------------------------

int CDeformableModelInstance::addChannel(float channelPriority, int bone, const char* channelName,
                                         EChannelType channelType) {
  // Returns -1 when all slots are used; head-look and eye-look channels are limited to one each by
  // looking up the names "HeadLook" and "EyeLook".
  if (channelCount >= kMaxChannels) return -1;
  if (channelType == eChannelHeadLook && findChannelByName("HeadLook") >= 0) return -1;
  if (channelType == eChannelEyeLook && findChannelByName("EyeLook") >= 0) return -1;
  CSkeleton* skel = skeletonOrFatal();
  // The storage slot is always the next free index, while channelOrder holds slots sorted by
  // priority for advance and application.
  const int slot = channelCount;
  int at = 0;
  while (at < channelCount && channels[channelOrder[at]].priority <= channelPriority) ++at;
  // The new channel goes after every channel of equal or lower priority, so equal priorities keep
  // their adding order: with priorities [0, 5], adding 3 lands at position 1, adding 5 at position
  // 2.
  for (int i = channelCount; i > at; --i) channelOrder[i] = channelOrder[i - 1];
  channelOrder[at] = int8_t(slot);
  CBlendChannel& c = channels[slot];
  c.reset();
  c.priority = channelPriority;
  c.boneSet.reset(skel, bone, 1.0f);
  c.context.clear();
  // Both contexts fall back to the instance's default context for variables the channel does not
  // set.
  c.context.parent = &defaultContext;
  c.previousContext.clear();
  c.previousContext.parent = &defaultContext;
  std::snprintf(c.name, sizeof c.name, "%s", channelName ? channelName : "");
  c.type = channelType;
  ++channelCount;
  return slot;
}

void CDeformableModelInstance::clearChannels(bool all) {
  // With all false, slot 0 is kept; only animation, frame, mirroring, events and tween state are
  // cleared, while priority, weight, bones and type stay.
  for (int i = all ? 0 : 1; i < channelCount; ++i) {
    CBlendChannel& c = channels[i];
    c.nextEvent = 0;
    c.animation = 0;
    c.frame = 0.0f;
    c.mirrored = false;
    c.clearPrevious();
  }
}

// Case-insensitive; returns the storage slot, not the priority position.
int CDeformableModelInstance::findChannelByName(const char* channelName) const {
  if (!channelName) return -1;
  for (int i = 0; i < channelCount; ++i)
    if (__qel_stricmp(channels[i].name, channelName) == 0) return i;
  return -1;
}

// ---- requests ---------------------------------------------------------------------------------

CSkeletalAnimation* CDeformableModelInstance::getAnimationPtr(int animation) const {
  // Any index the skeleton does not have gives null, including before a model is set.
  if (!skeleton || animation < 0 || animation >= int(skeleton->animationOutputs.size())) return nullptr;
  return skeleton->animationOutputs[size_t(animation)];
}

CSkeletalAnimation* CDeformableModelInstance::getCurrentAnimationPtr(int slot) const {
  if (slot < 0 || slot >= kMaxChannels) return nullptr;
  return getAnimationPtr(channels[slot].animation);
}

CSkeletalAnimation* CDeformableModelInstance::getTweenAnimationPtr(int slot) const {
  if (slot < 0 || slot >= kMaxChannels) return nullptr;
  return getAnimationPtr(channels[slot].previous.animation);
}

const char* CDeformableModelInstance::getCurrentAnimationName(int slot) const {
  CSkeletalAnimation* a = getCurrentAnimationPtr(slot);
  return a ? (const char*)a->name : nullptr;
}

// Counts the events whose frame is below the given frame, stopping at the first that is not; with
// events 2, 5, 9 and frame 5 the result is 1.
int CDeformableModelInstance::firstEventAtOrAfter(const CSkeletalAnimation* a, float frame) const {
  if (!a) return 0;
  int i = 0;
  while (i < int(a->events.size()) && float(a->events[size_t(i)].frame) < frame) ++i;
  return i;
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float tweenTime, int channelSlot) {
  setAnimation(CAnimInfo(animation, startFrame, tweenTime, channelSlot));
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, int channelSlot, float entryTween,
                                            float exitTween) {
  CAnimInfo request(animation, startFrame, entryTween, channelSlot);
  request.exitTweenTime = exitTween;
  setAnimation(request);
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& request) {
  CAnimInfo copy = request;
  // -1 means channel 0; _setAnimation repeats the mapping because the poser hook runs on the
  // request first and chaining from advance calls it directly.
  if (copy.channel == -1) copy.channel = 0;
  _setAnimation(copy);
}

void CDeformableModelInstance::_setAnimation(CAnimInfo request) {
  poser->onAnimationChanging(request);
  if (request.channel == -1) request.channel = 0;
  const int slot = request.channel;
  // An out-of-range slot is ignored, though the poser has already been told about the change.
  if (slot < 0 || slot >= kMaxChannels) return;  // no such slot
  CSkeleton* skel = skeletonOrFatal();
  // An index the skeleton does not have is "none".
  const int animationCount = int(skel->animationOutputs.size());
  // An unknown animation becomes 0 and an unknown reference becomes -1, so later lookups never
  // index past the skeleton's table.
  if (request.animationIndex < 0 || request.animationIndex >= animationCount) request.animationIndex = 0;
  if (request.referenceAnimation >= animationCount) request.referenceAnimation = -1;
  CSkeletalAnimation* a = getAnimationPtr(request.animationIndex);
  CBlendChannel& c = channels[slot];

  float start = request.startFrame;
  // A start past the last frame restarts at 0: with 30 frames, 29 is kept and 30 becomes 0.
  if (a && start > float(a->frameCount - 1)) start = 0.0f;
  // A next of -1 and a negative entry tween both defer to the animation's own values when there is
  // one.
  const int next = request.next == -1 && a ? a->nextAnimation : request.next;
  const float tween = request.entryTweenTime < 0.0f ? (a ? a->entryTweenTime : 0.0f) : request.entryTweenTime;
  bool tweening = false;
  if (tween > 0.0f) {
    // The snapshot is taken before the channel's state is overwritten, and it also stores the
    // evaluated channel weight into c.weight, which is copied into previous.weight just below.
    generatePrevTweenPose(slot, request.prevPoseMode);
    c.previous.animation = c.animation;
    c.previous.frame = c.frame;
    c.previous.mirrored = c.mirrored;
    c.previous.referenceAnimation = c.referenceAnimation;
    c.previous.referenceFrame = c.referenceFrame;
    c.previous.weight = c.weight;
    c.previous.flags = c.flags;
    c.previous.speed = c.speed;
    c.previous.next = c.next;
    const CAnimationVarContext* parent = c.previousContext.parent;
    c.previousContext = c.context;
    // The previous context takes the current values but keeps its own parent link.
    c.previousContext.parent = parent;
    c.tweenWeight = 1.0f;
    // The fade runs from 1 to 0 over the tween time: 0.25 seconds gives a rate of 4 per second.
    c.tweenRate = 1.0f / tween;
    tweening = true;
  } else {
    c.clearPrevious();
  }
  c.animation = request.animationIndex;
  c.frame = start;
  c.referenceAnimation = request.referenceAnimation;
  c.referenceFrame = request.referenceFrame;
  c.weight = request.weight;
  // The request's flags are added to the animation's own flags, never replacing them.
  c.flags = (a ? a->flags : 0) | request.flags;
  c.speed = request.speed;
  c.next = next;
  // Mirroring is relative to the outgoing animation only while tweening; otherwise mode 1 gives
  // mirrored and the default gives unmirrored.
  const bool p = tweening ? c.previous.mirrored : false;
  switch (request.mirrorMode) {
    case 1: c.mirrored = !p; break;
    case 2: c.mirrored = true; break;
    case 3: c.mirrored = false; break;
    default: c.mirrored = p; break;
  }
  // Events before the start frame are skipped so they do not fire on entry.
  c.nextEvent = firstEventAtOrAfter(a, start);
  poser->onAnimationChanged(slot);
}

// Never skips; if-tweening needs a live fade; with no snapshot and a full heap nothing is stored
// and the poser later replays the previous animation instead.
void CDeformableModelInstance::generatePrevTweenPose(int slot, EPrevTweenPoseFlag mode) {
  CBlendChannel& c = channels[slot];
  if (mode == ePrevTweenPoseNever) return;
  if (mode == ePrevTweenPoseIfTweening && !(c.tweenWeight > 0.0f)) return;
  if (!c.snapshot && gTweenPoseHeap->full()) return;
  generatingPrevTweenPose = true;
  SPoseBone* scratch = pushPose(boneCount);
  const float w = poser->getModelChannelPose(this, scratch, slot);
  generatingPrevTweenPose = false;
  if (w > 0.0f) {
    if (!c.snapshot) c.snapshot = gTweenPoseHeap->_add();
    if (c.snapshot) {
      // Only the channel's own bones are written into the snapshot, so bones outside its set keep
      // whatever the snapshot held.
      copyBySet(c.snapshot->value.bones, scratch, &c.boneSet, boneCount);
      c.weight = w;
    }
  }
  popPose(boneCount);
}

// ---- time -------------------------------------------------------------------------------------

float CDeformableModelInstance::sumMovement(CSkeletalAnimation* a, float from, float to, bool mirrored,
                                            const CAnimationVarContext* ctx, float scale) {
  // Adds the movement the animation cancels between the two frames, scaled by the channel's share:
  // bit 0x1 of the result adds position, bit 0x2 composes rotation. Always returns 0.
  if (!a) return 0.0f;
  CVector movement(0, 0, 0);
  CQuat rotation(1, 0, 0, 0);
  const int result = a->sumCanceledMovement(from, to, movement, rotation, mirrored, ctx, skeleton);
  if (result & 0x1) accumulatedMovement = accumulatedMovement + movement * scale;
  if (result & 0x2) accumulatedRotation *= rotation;
  return 0.0f;
}

void CDeformableModelInstance::endTween(CBlendChannel& c) { c.clearPrevious(); }

void CDeformableModelInstance::advance(float seconds) {
  // Channels run in priority order; time is scaled by the channel's speed, and each channel gets
  // at most 10 steps per call, so many events or loops in one call drop the leftover time.
  for (int order = 0; order < channelCount; ++order) {
    const int slot = channelOrder[order];
    CBlendChannel& c = channels[slot];
    if (!c.isActive()) continue;
    float remaining = seconds * c.speed;
    for (int steps = 0; steps < 10 && remaining > 0.00001f; ++steps) {
      // Look channels have no frames: only their fade runs down, by the unscaled seconds, and the
      // step ends.
      if (c.type == eChannelHeadLook || c.type == eChannelEyeLook) {
        if (c.tweenWeight > 0.0f) {
          c.tweenWeight -= seconds * c.tweenRate;
          if (c.tweenWeight < 0.0f) endTween(c);
        }
        remaining = 0.0f;
        continue;
      }
      CSkeletalAnimation* a = getAnimationPtr(c.animation);
      const float fps = a ? a->getFPS(&c.context, skeleton) : 0.0f;
      if (!a || !(fps > 0.0f)) {
        // Nothing that has frames plays here: only a fade-out runs down.
        if (c.tweenWeight > 0.0f) {
          c.tweenWeight -= remaining * c.tweenRate;
          if (!(c.tweenWeight > 0.0f)) endTween(c);
        }
        remaining = 0.0f;
        continue;
      }
      // Frames this step: 0.1 s left at 30 fps gives 3. Without flag 0x20 the playable end is
      // pulled in by the exit tween: 31 frames with a 0.2 s exit tween gives last 30 minus 6, so
      // 24.
      float frames = remaining * fps;
      float last = float(a->frameCount - 1);
      if (!(c.flags & 0x20)) last -= a->exitTweenTime * fps;
      if (last < 0.0f) last = 0.0f;
      float toEnd = last - c.frame;
      if (toEnd < 0.0f) toEnd = 0.0f;
      // Unless the channel holds at its end (next -2), the step is clamped to the frames left
      // before last.
      if (c.next != -2 && toEnd < frames) frames = toEnd;
      float step = frames;
      const SAnimationEvent* event = nullptr;
      // The next event is considered unless a fade is running under flag 0x20; an event within
      // reach shortens the step to exactly its frame.
      if ((!(c.tweenWeight > 0.0f) || !(c.flags & 0x20)) && c.nextEvent >= 0 &&
          c.nextEvent < int(a->events.size())) {
        const SAnimationEvent& candidate = a->events[size_t(c.nextEvent)];
        const float d = float(candidate.frame) - c.frame;
        if (d <= frames) {
          event = &candidate;
          step = d;
        }
      }
      // Seconds consumed by this step; a single-frame animation (last 0) consumes all remaining
      // time at once. full is the whole unclamped chunk in seconds.
      const float used = last > 0.0f ? step / fps : remaining;
      const float full = frames / fps;
      float blend = c.tweenWeight;
      // The fade runs down by the consumed time and the eased value splits movement between the
      // outgoing and incoming animations.
      if (c.tweenWeight > 0.0f) {
        c.tweenWeight -= used * c.tweenRate;
        blend = tweenInterpFunctionOverride(c.tweenWeight, c.flags);
        if (!(c.tweenWeight > 0.0f)) {
          endTween(c);
          blend = 0.0f;
        } else if (CSkeletalAnimation* p = getAnimationPtr(c.previous.animation)) {
          const float pfps = p->getFPS(&c.previousContext, skeleton);
          // The outgoing animation advances by the full chunk at its own frame rate, with its
          // movement scaled by its weight times the eased fade.
          const float newFrame = c.previous.frame + full * pfps;
          const float plast = float(p->frameCount - 1);
          const float scale = c.previous.weight * blend;
          if (newFrame < plast) {
            sumMovement(p, c.previous.frame, newFrame, c.previous.mirrored, &c.previousContext, scale);
            c.previous.frame = newFrame;
          } else {
            if (c.previous.frame < plast)
              sumMovement(p, c.previous.frame, plast, c.previous.mirrored, &c.previousContext, scale);
            if (c.previous.next == -3) {
              // A looping outgoing animation (next -3) wraps by the fractional overrun: last 20
              // and new frame 25 give 25/20 = 1.25, so frame 0.25 x 20 = 5.
              const float f = plast > 0.0f ? (newFrame / plast - std::floor(newFrame / plast)) * plast : 0.0f;
              c.previous.frame = f;
              sumMovement(p, 0.0f, f, c.previous.mirrored, &c.previousContext, scale);
            } else {
              c.previous.frame = plast;
            }
          }
        }
        // Under flag 0x20 the incoming animation stays put for as long as the fade runs, including
        // the step where the fade ends.
        if (c.flags & 0x20) {
          remaining = 0.0f;
          continue;
        }
      }
      // The incoming animation's movement gets its weight times whatever the fade leaves it.
      const float scale = c.weight * (1.0f - blend);
      // The frame moves exactly to the event, the event index advances before the handler runs,
      // and the remaining time carries into the next step.
      if (event) {
        remaining = used < remaining ? remaining - used : 0.0f;
        const float eventFrame = float(event->frame);
        sumMovement(a, c.frame, eventFrame, c.mirrored, &c.context, scale);
        c.frame = eventFrame;
        ++c.nextEvent;
        poser->animationEventHandler(event);
      } else if (toEnd > frames) {
        sumMovement(a, c.frame, c.frame + frames, c.mirrored, &c.context, scale);
        c.frame += frames;
        remaining = 0.0f;
      } else {
        sumMovement(a, c.frame, last, c.mirrored, &c.context, scale);
        c.frame = last;
        remaining -= used;
        if (c.next == -2) {
          remaining = 0.0f;
        } else if (c.next == -3) {
          c.frame = 0.0f;
          c.nextEvent = firstEventAtOrAfter(a, 0.0f);
        } else {
          CAnimInfo chain(c.next, a->entryFrame, a->exitTweenTime, slot);
          chain.mirrorMode = a->successorMirrorMode;
          _setAnimation(chain);
        }
      }
    }
  }
}

// ---- poses ------------------------------------------------------------------------------------

void CDeformableModelInstance::invalidateMatrices(const CBoneSet* set) {
  // matrixState -1 means every matrix is stale, 0 means boneInvalid flags each bone, 1 means all
  // are valid; when already -1 nothing changes, boxDirty included.
  if (matrixState == -1) return;
  // Only a set of one block below all bones is tracked per bone; any other set, or none, marks
  // everything stale.
  if (!set || set->blockCount() != 1 || set->isAllBones()) {
    matrixState = -1;
  } else {
    for (int i = set->block(0).first; i <= set->block(0).last && i < MAX_BONES; ++i) boneInvalid[i] = 0xFF;
    matrixState = 0;
  }
  boxDirty = true;
}

void CDeformableModelInstance::poseToHome(const CBoneSet* set) {
  CSkeleton* skel = skeletonOrFatal();
  const CBoneSet& s = set ? *set : skel->allBones;
  // Matrices are marked stale before the pose changes; bones outside the set keep their pose and
  // matrices.
  invalidateMatrices(&s);
  ::poseToHome(pose, s, model ? model->boneOffsets : nullptr);
}

// Rebuilds the pose from home and every active channel in priority order, the same sequence
// setModelPtr uses.
void CDeformableModelInstance::poseToAnimation() {
  poseToHome(nullptr);
  for (int i = 0; i < channelCount; ++i)
    if (channels[channelOrder[i]].isActive()) poser->applyChannelToModel(this, channelOrder[i]);
}

void CDeformableModelInstance::getPose(SPoseBone* out) const {
  for (int i = 0; i < boneCount; ++i) out[i] = pose[i];
}

void CDeformableModelInstance::setPose(const SPoseBone* in, const CBoneSet* set) {
  copyBySet(pose, in, set, boneCount);
  invalidateMatrices(set);
}

void CDeformableModelInstance::copyPose(SPoseBone* destination, const SPoseBone* source, const CBoneSet* set) const {
  copyBySet(destination, source, set, boneCount);
}

void CDeformableModelInstance::tweenPoses(SPoseBone* destination, const SPoseBone* source, float weight,
                                          const CBoneSet* set) const {
  // Weights up to 0.001 leave the destination untouched and weights above 0.999 copy outright; in
  // between the pose blends over the set, or all bones when none is given.
  if (weight <= 0.001f) return;
  if (weight > 0.999f) {
    copyBySet(destination, source, set, boneCount);
    return;
  }
  ::tweenPoses(destination, source, weight, set ? *set : skeletonOrFatal()->allBones);
}

void CDeformableModelInstance::tweenToPose(const SPoseBone* in, float weight, const CBoneSet* set) {
  tweenPoses(pose, in, weight, set);
  invalidateMatrices(set);
}

// Missing set and context default to all bones and the default context; full weight writes
// straight into the request's pose, otherwise the frame goes into scratch and is blended in.
void CDeformableModelInstance::tweenPoseToFrame(const SGetPoseInfo& request, float weight) const {
  if (weight < 0.001f) return;
  SGetPoseInfo r = request;
  if (!r.boneSet) r.boneSet = &skeletonOrFatal()->allBones;
  if (!r.context) r.context = &defaultContext;
  if (weight > 0.999f) {
    poser->getModelPoseFrame(this, r);
    return;
  }
  SPoseBone* scratch = pushPose(boneCount);
  SGetPoseInfo into = r;
  into.pose = scratch;
  poser->getModelPoseFrame(this, into);
  ::tweenPoses(r.pose, scratch, weight, *r.boneSet);
  popPose(boneCount);
}

// Evaluates the reference frame and the animated frame into two scratch poses and writes their
// difference; both evaluations go straight to the model, not through the poser. The two pops match
// the two pushes.
void CDeformableModelInstance::computeFrameDifference(SPoseBone* out, int referenceAnimation, float referenceFrame,
                                                      int animation, float frame, const CBoneSet* set,
                                                      bool referenceMirrored, bool mirrored,
                                                      const CAnimationVarContext* ctx) const {
  CSkeleton* skel = skeletonOrFatal();
  const CBoneSet& s = set ? *set : skel->allBones;
  SPoseBone* base = pushPose(boneCount);
  SPoseBone* other = pushPose(boneCount);
  SGetPoseInfo r;
  r.animation = referenceAnimation;
  r.frame = referenceFrame;
  r.mirrored = referenceMirrored;
  r.boneSet = &s;
  r.pose = base;
  r.channel = -1;
  r.context = ctx ? ctx : &defaultContext;
  model->getPoseFrame(r);
  r.animation = animation;
  r.frame = frame;
  r.mirrored = mirrored;
  r.pose = other;
  model->getPoseFrame(r);
  computePoseDifference(out, base, other, s);
  popPose(boneCount);
  popPose(boneCount);
}

void CDeformableModelInstance::getPoseFrameRaw(const SGetPoseInfo& request) const {
  SGetPoseInfo r = request;
  if (!r.boneSet) r.boneSet = &skeletonOrFatal()->allBones;
  if (!r.context) r.context = &defaultContext;
  model->getPoseFrame(r);
}

// ---- queries ----------------------------------------------------------------------------------

float CDeformableModelInstance::getAnimationPct(int animation, int slot) const {
  // While fading, the share is the current weight times the eased remainder plus the previous
  // weight times the raw fade: weight 1 with a fade at 0.5 and no easing gives 0.5 for each.
  // Otherwise it is 1 or 0, whatever the weight.
  if (slot < 0 || slot >= kMaxChannels) return 0.0f;
  const CBlendChannel& c = channels[slot];
  if (c.tweenWeight > 0.0f) {
    const float e = tweenInterpFunctionOverride(c.tweenWeight, c.flags);
    float share = 0.0f;
    if (animation == c.animation) share += c.weight * (1.0f - e);
    if (animation == c.previous.animation) share += c.previous.weight * c.tweenWeight;
    return share;
  }
  return animation == c.animation ? 1.0f : 0.0f;
}

bool CDeformableModelInstance::isInRange(int range, int slot) const {
  // With slot -1, slots 2, 1 and 0 are checked in that order and any of them in range answers
  // true.
  const int slots[3] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    const int s = slot == -1 ? slots[i] : slot;
    if (s < 0 || s >= kMaxChannels) return false;
    const CBlendChannel& c = channels[s];
    // A range matches when its definition has the identifier and the channel's frame lies between
    // its start and end, both inclusive.
    if (const CSkeletalAnimation* a = getAnimationPtr(c.animation))
      for (const SAnimationRange& r : a->ranges)
        if (r.definition && r.definition->identifier == range && r.startFrame <= c.frame && c.frame <= r.endFrame)
          return true;
    if (slot != -1) break;
  }
  return false;
}

// ---- the default poser ------------------------------------------------------------------------

void IDeformableModelPoser::getModelPoseFrame(const CDeformableModelInstance* instance, const SGetPoseInfo& request) {
  instance->getPoseFrameRaw(request);
}

// The channel pose is built in scratch, then difference channels add it at their weight while
// other channels blend or copy it over the instance pose; matrices go stale only when something
// was written.
void IDeformableModelPoser::applyChannelToModel(CDeformableModelInstance* instance, int slot) {
  const int n = instance->getBoneCount();
  SPoseBone* scratch = pushPose(n);
  const float w = getModelChannelPose(instance, scratch, slot);
  const CBlendChannel& c = instance->channel(slot);
  const CBoneSet* set = &c.boneSet;
  SPoseBone* pose = instance->getPoseBuffer();
  bool changed = false;
  if (c.type == eChannelDifference) {
    if (std::fabs(w) > 0.001f) {
      applyDifferenceToPose(pose, pose, scratch, w, *set);
      changed = true;
    }
  } else if (w > 0.001f) {
    if (w <= 0.999f) ::tweenPoses(pose, scratch, w, *set);
    else copyBySet(pose, scratch, set, n);
    changed = true;
  }
  if (changed) instance->invalidateMatrices(set);
  popPose(n);
}

// Fills p with the channel's pose over its bone set and returns how strongly it should apply. A
// current animation index above 0 gives weight times (1 minus eased fade); the outgoing pose then
// adds eased fade times its weight: weight 1, fade 0.25 gives 0.75 plus 0.25, so 1.
float IDeformableModelPoser::getModelChannelPose(const CDeformableModelInstance* instance, SPoseBone* p, int slot) {
  const CBlendChannel& c = instance->channel(slot);
  if (!c.isActive()) return 0.0f;
  const int n = instance->getBoneCount();
  const float e = tweenInterpFunctionOverride(c.tweenWeight, c.flags);
  const CBoneSet* set = &c.boneSet;
  float w = 0.0f;
  const auto request = [&](int animation, float frame, bool mirrored, const CAnimationVarContext* ctx,
                           SPoseBone* out) {
    SGetPoseInfo r;
    r.animation = animation;
    r.frame = frame;
    r.mirrored = mirrored;
    r.boneSet = set;
    r.pose = out;
    r.channel = slot;
    r.context = ctx;
    return r;
  };
  const auto fromSnapshot = [&](float factor) {
    // Reads w at call time: with a current pose already in p the snapshot is blended in, otherwise
    // it is copied over.
    if (w > 0.001f) instance->tweenPoses(p, c.snapshot->value.bones, factor, set);
    else copyBySet(p, c.snapshot->value.bones, set, n);
  };

  switch (c.type) {
    case eChannelNormal: {
      if (c.animation > 0) {
        getModelPoseFrame(instance, request(c.animation, c.frame, c.mirrored, &c.context, p));
        w = c.weight * (1.0f - e);
      }
      if (e > 0.001f) {
        if (c.snapshot) {
          fromSnapshot(e);
          w += e * c.previous.weight;
        } else if (c.previous.animation > 0) {
          // Without a snapshot the outgoing animation is evaluated again at its own frame, blended
          // over the current pose or written directly when nothing is there yet.
          const SGetPoseInfo r = request(c.previous.animation, c.previous.frame, c.previous.mirrored,
                                         &c.previousContext, p);
          if (w > 0.001f) instance->tweenPoseToFrame(r, e);
          else getModelPoseFrame(instance, r);
          w += e * c.previous.weight;
        }
      }
      return snapWeight(w);
    }
    case eChannelDifference: {
      if (c.animation > 0) {
        // The reference defaults to the channel's own animation, so the difference is taken
        // against the reference frame of the same animation.
        instance->computeFrameDifference(p, c.referenceAnimation < 0 ? c.animation : c.referenceAnimation,
                                         c.referenceFrame, c.animation, c.frame, set, c.mirrored, c.mirrored,
                                         &c.context);
        w = c.weight * (1.0f - e);
      }
      if (e > 0.001f) {
        const SBlendChannelPrevious& pr = c.previous;
        if (c.snapshot) {
          fromSnapshot(e);
          w += e * pr.weight;
        } else if (pr.animation > 0) {
          const int reference = pr.referenceAnimation < 0 ? pr.animation : pr.referenceAnimation;
          if (w > 0.001f) {
            SPoseBone* scratch = pushPose(n);
            instance->computeFrameDifference(scratch, reference, pr.referenceFrame, pr.animation, pr.frame, set,
                                             pr.mirrored, pr.mirrored, &c.previousContext);
            ::tweenPoses(p, scratch, e, *set);
            popPose(n);
          } else {
            instance->computeFrameDifference(p, reference, pr.referenceFrame, pr.animation, pr.frame, set,
                                             pr.mirrored, pr.mirrored, &c.previousContext);
          }
          w += e * pr.weight;
        }
      }
      // Difference weights are not snapped to 1, only cut off below 0.001.
      return w < 0.001f ? 0.0f : w;
    }
    default: {  // head and eye look
      // Look channels start from the instance's current pose; while a snapshot is being taken they
      // return that pose unchanged at full weight.
      instance->getPose(p);
      if (generatingPrevTweenPose) return 1.0f;
      const bool head = c.type == eChannelHeadLook;
      const auto look = [&](SPoseBone* target, const CAnimationVarContext* ctx) {
        if (head) instance->applyHeadLookAt(target, ctx);
        else instance->applyEyeLookAt(target, ctx);
      };
      SPoseBone* scratch = nullptr;
      // A copy of the base pose is kept only when both looks must be applied separately and
      // blended, which needs current and previous animations and no snapshot.
      if (c.tweenWeight > 0.001f && !c.snapshot && c.previous.animation > 0 && c.animation > 0) {
        scratch = pushPose(n);
        for (int i = 0; i < n; ++i) scratch[i] = p[i];
      }
      if (c.animation > 0 && e < 1.0f) {
        look(p, &c.context);
        w = c.weight * (1.0f - e);
      }
      if (e > 0.001f) {
        // Head looks blend the outgoing look by the eased fade alone, eye looks by the fade times
        // the previous weight.
        const float factor = head ? e : e * c.previous.weight;
        if (c.snapshot) {
          fromSnapshot(factor);
          w += e * c.previous.weight;
        } else if (c.previous.animation > 0) {
          if (w > 0.001f && scratch) {
            look(scratch, &c.previousContext);
            instance->tweenPoses(p, scratch, factor, set);
          } else {
            look(p, &c.previousContext);
          }
          w += e * c.previous.weight;
        }
      }
      if (scratch) popPose(n);
      return snapWeight(w);
    }
  }
}

// ---- bone matrices, edits and tags ------------------------------------------------------------

void CDeformableModelInstance::copyToPrevious() const {
  // Runs once per frame number, before the first matrix update of that frame, so previousMatrices
  // keep the last frame's matrices.
  if (frameStamp == uint32_t(gFrameNumber)) return;
  for (int i = 0; i < boneCount; ++i) previousMatrices[i] = matrices[i];
  frameStamp = uint32_t(gFrameNumber);
}

void CDeformableModelInstance::matrixConcatenate(CXForm& out, const CXForm& a, const CXForm& b) {
  out = a * b;
}

// Builds a bone's body matrix from the given pose by recursing to the root, bone-to-parent first;
// no cached matrix is read or written.
CXForm CDeformableModelInstance::computeMatrixHelper(const CSkeleton* skel, const SPoseBone* fromPose, int bone) {
  CXForm local;
  fromPose[bone].computeBoneToParentMatrix(local);
  const int parent = skel->bones[bone].parent;
  if (parent < 0) return local;
  return local * computeMatrixHelper(skel, fromPose, parent);
}

// Makes the parent valid first, recursively, so one call fixes the whole chain up to the root; the
// skeleton is read without a check.
void CDeformableModelInstance::cacheOneMatrix(int bone) const {
  const int parent = skeleton->bones[bone].parent;
  CXForm local;
  pose[bone].computeBoneToParentMatrix(local);
  if (parent < 0) {
    matrices[bone] = local;
  } else {
    if (boneInvalid[parent]) cacheOneMatrix(parent);
    matrixConcatenate(matrices[bone], local, matrices[parent]);
  }
  boneInvalid[bone] = 0;
}

const CXForm* CDeformableModelInstance::getOneMatrix(int bone) const {
  skeletonOrFatal();
  copyToPrevious();
  // A cached matrix is returned as is unless everything is stale or the bone is flagged; the
  // pointer stays valid until the arrays are freed.
  if (matrixState != -1 && !boneInvalid[bone]) return &matrices[bone];
  // Moving from all-stale to per-bone tracking flags every bone first, so no old matrix is
  // trusted.
  if (matrixState == -1) {
    std::memset(boneInvalid, 0xFF, sizeof boneInvalid);
    matrixState = 0;
  }
  cacheOneMatrix(bone);
  return &matrices[bone];
}

void CDeformableModelInstance::makeAllMatricesValid() {
  CSkeleton* skel = skeletonOrFatal();
  copyToPrevious();
  // Recomputes every matrix only when not already all valid, then clears every per-bone flag.
  if (matrixState != 1) {
    skel->computeMatricesForPose(matrices, pose);
    matrixState = 1;
    std::memset(boneInvalid, 0, sizeof boneInvalid);
  }
}

namespace {

CBoneSet boneAndDescendants(const CSkeleton* skel, int bone) {
  CBoneSet s;
  s.reset(skel, bone, 1.0f);
  return s;
}

}  // namespace

void CDeformableModelInstance::setOneBonePose(int bone, const SPoseBone& p) {
  // Editing a bone changes it and its descendants, so the bone's own set is what goes stale.
  const CBoneSet s = boneAndDescendants(skeletonOrFatal(), bone);
  pose[bone] = p;
  invalidateMatrices(&s);
}

void CDeformableModelInstance::setBoneOrgInParentBoneSpace(int bone, const CVector& v) {
  const CBoneSet s = boneAndDescendants(skeletonOrFatal(), bone);
  pose[bone].position = v;
  invalidateMatrices(&s);
}

void CDeformableModelInstance::setBoneOrientInParentBoneSpace(int bone, const CQuat& q) {
  const CBoneSet s = boneAndDescendants(skeletonOrFatal(), bone);
  pose[bone].orientation = q;
  invalidateMatrices(&s);
}

void CDeformableModelInstance::setBoneScale(int bone, const CVector& scale) {
  const CBoneSet s = boneAndDescendants(skeletonOrFatal(), bone);
  pose[bone].scale = scale;
  invalidateMatrices(&s);
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& point) {
  CSkeleton* skel = skeletonOrFatal();
  const int parent = skel->bones[bone].parent;
  // A body-space point is brought into the parent's space through the inverse of the parent's
  // current body matrix; a root bone takes it as is.
  const CVector local = parent < 0 ? point : inverse(*getOneMatrix(parent)).transform(point);
  setBoneOrgInParentBoneSpace(bone, local);
}

CQuat CDeformableModelInstance::calcBoneOrientInBodySpace(int bone) const {
  const int parent = skeletonOrFatal()->bones[bone].parent;
  if (parent < 0) return pose[bone].orientation;
  // Composes the bone's orientation with each ancestor's up to the root, read from the pose rather
  // than the matrices.
  return pose[bone].orientation * calcBoneOrientInBodySpace(parent);
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& q) {
  const int parent = skeletonOrFatal()->bones[bone].parent;
  // The parent's body orientation is removed with its conjugate so the stored local orientation
  // yields q in body space.
  setBoneOrientInParentBoneSpace(bone, parent < 0 ? q : q * conjugate(calcBoneOrientInBodySpace(parent)));
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm& out) {
  const CXForm canonical = columnsAsRows(skeletonOrFatal()->bones[bone].canonical);
  out = canonical * *getOneMatrix(bone);
}

void CDeformableModelInstance::setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& m) {
  const CXForm canonical = columnsAsRows(skeletonOrFatal()->bones[bone].canonical);
  // Only the rotation is used: the canonical frame is taken off, then the Euler angles become the
  // body-space orientation.
  const CXForm body = inverse(canonical) * columnsAsRows(m);
  setBoneOrientInBodySpace(bone, euler2quat_L2P(body.extractPBH_L2P()));
}

CXForm CDeformableModelInstance::getCanonicalToWorldTransform(int bone, const CVector& position,
                                                             const CMatrix& orientation) {
  CXForm canonicalToBody;
  getBoneCanonicalToBodyMatrix(bone, canonicalToBody);
  CXForm bodyToWorld = columnsAsRows(orientation);
  bodyToWorld.setTrans(position);
  // canonical-to-body, then body-to-world built from the orientation and position.
  return canonicalToBody * bodyToWorld;
}

// Gives the position and the angle change of the bone since the previous frame's matrix; angles
// are measured with the canonical frame taken off and each wrapped by wrapPi.
void CDeformableModelInstance::getBoneDelta(int bone, CVector* positionDelta, CEulerAngles* angleDelta) {
  if (!positionDelta && !angleDelta) return;
  const CXForm now = *getOneMatrix(bone);
  const CXForm before = previousMatrices[bone];
  if (positionDelta) *positionDelta = now.getTrans() - before.getTrans();
  if (angleDelta) {
    const CXForm undo = inverse(columnsAsRows(skeleton->bones[bone].canonical));
    const CEulerAngles a = (before * undo).extractPBH_L2P();
    const CEulerAngles b = (now * undo).extractPBH_L2P();
    angleDelta->pitch = wrapPi(b.pitch - a.pitch);
    angleDelta->heading = wrapPi(b.heading - a.heading);
    angleDelta->bank = wrapPi(b.bank - a.bank);
  }
}

bool CDeformableModelInstance::getTagToBodyMatrixForChannel(int slot, const char* tag, CXForm& out,
                                                           float& weightOut) {
  weightOut = 0.0f;
  if (slot < 0 || slot >= kMaxChannels) return false;
  CSkeleton* skel = skeletonOrFatal();
  CBlendChannel& c = channels[slot];
  // The current animation's tag gets weight 1 minus the eased fade; above 0.999 it alone answers.
  const float e = tweenInterpFunctionOverride(c.tweenWeight, c.flags);
  if (CSkeletalAnimation* a = getAnimationPtr(c.animation)) {
    if (a->getTagToBodyMatrix(this, tag, out, c.frame, c.mirrored, &c.context, skel)) {
      weightOut = 1.0f - e;
      if (weightOut > 0.999f) {
        weightOut = 1.0f;
        return true;
      }
    }
  }
  if (e > 0.0f) {
    if (CSkeletalAnimation* p = getAnimationPtr(c.previous.animation)) {
      CXForm previous;
      if (p->getTagToBodyMatrix(this, tag, previous, c.previous.frame, c.previous.mirrored, &c.context, skel)) {
        // The outgoing tag is blended in by the eased fade, or used alone when the current
        // animation had none.
        out = weightOut > 0.0f ? xformTween(out, previous, e) : previous;
        weightOut += e;
      }
    }
  }
  return weightOut > 0.0f;
}

bool CDeformableModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out, float* weightOut, int slot) {
  CXForm result;
  result.identity();
  float total = 0.0f;
  // With slot -1 every active channel is asked by storage slot, not priority, and each found tag
  // is blended in by its weight.
  if (slot == -1) {
    for (int s = 0; s < kMaxChannels; ++s) {
      if (!channels[s].isActive()) continue;
      CXForm found;
      float w = 0.0f;
      if (getTagToBodyMatrixForChannel(s, tag, found, w)) {
        result = total > 0.0f ? xformTween(result, found, w) : found;
        total += w;
      }
    }
  } else {
    getTagToBodyMatrixForChannel(slot, tag, result, total);
  }
  // The total is clamped to [0, 1]; a full total answers from the animations alone.
  total = total < 0.0f ? 0.0f : total > 1.0f ? 1.0f : total;
  if (weightOut) *weightOut = total;
  if (total == 1.0f) {
    if (out) *out = result;
    return true;
  }
  const int index = model ? model->findTagByName(tag) : -1;
  // Without a fixed model tag of that name the partial result is returned, and false when no
  // channel had the tag.
  if (index < 0) {
    if (out && total > 0.0f) *out = result;
    return total > 0.0f;
  }
  const CDeformableModel::STag& t = model->tags[size_t(index)];
  // The model's tag follows its bone's current body matrix, or stays at its offset for a bone
  // outside the instance; animations blend over it by their total and the weight reported is
  // always 1.
  const CXForm fixed = t.boneIndex < 0 || t.boneIndex >= boneCount ? t.offset : t.offset * *getOneMatrix(t.boneIndex);
  if (out) *out = total > 0.0f ? xformTween(fixed, result, total) : fixed;
  if (weightOut) *weightOut = 1.0f;
  return true;
}

// Only the translation of the tag's matrix is returned; weightOut is set as by getTagToBodyMatrix.
bool CDeformableModelInstance::getTagToBodyPos(const char* tag, CVector* out, float* weightOut, int slot) {
  CXForm x;
  if (!getTagToBodyMatrix(tag, &x, weightOut, slot)) return false;
  if (out) *out = x.getTrans();
  return true;
}
