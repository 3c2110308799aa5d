/*
 * Turns a skinned model's neck, head and eyes towards target points, and drives those targets with
 * a controller. CLookatController::init adds the head-look, head-animation, eye-look and
 * eye-animation channels to the instance, finds or creates the six target variables on the
 * skeleton, and scans "eye_moves" for the eyes' pitch and heading limits and the frames where they
 * occur. Each process call advances the blink and glance timers and writes target points into the
 * look channels' contexts. applyHeadLookAt and applyEyeLookAt read those variables back while the
 * pose is built. Flag 0x1 is set once the head channels exist and 0x2 once the eye channels do;
 * every eye step checks 0x2.
 */
#include "anim/lookat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "anim/skeleton_graph.h"
#include "anim/skeleton_modelinstance.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/fatal.h"
#include "core/scratch_memory.h"

namespace {

// The left and right lower lids come first, then the left and right upper lids.
const char* const kEyelids[4] = {"bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid", "bone_R_eye_uplid"};

// A missing definition gives 0; a missing context or value gives the definition's default.
float valueOf(const CAnimationVarContext* ctx, const SAnimationVarDef* def) {
  if (!def) return 0.0f;
  const float* v = ctx ? ctx->getValue(def) : nullptr;
  return v ? *v : def->defaultValue;
}

// Body vector into a frame whose axes are the transform's rows, and back.
CVector intoFrame(const CXForm& x, const CVector& v) { return CVector(v * x.getRow(0), v * x.getRow(1), v * x.getRow(2)); }
CVector outOfFrame(const CXForm& x, const CVector& v) { return x.rotate(v); }

CVector normalised(const CVector& v) {
  const float length = v.length();
  // A zero-length vector comes back unchanged instead of dividing by zero.
  return length > 0.0f ? v * (1.0f / length) : v;
}

// Weight of an eye angle towards its limit frame. A limit of 0 (no frame
// of "eye_moves" passes 0 on that side) answers 0 on the minimum side and 1
// on the maximum side instead of dividing by it.
float limitWeight(float angle, float minimum, float maximum) {
  // Example: angle -0.2 with minimum -0.4 gives 0.5; angle 0.6 with maximum 0.4 gives 1.5, clamped
  // to 1.
  float w;
  if (angle <= 0.0f) w = minimum != 0.0f ? angle / minimum : 0.0f;
  else w = maximum != 0.0f ? angle / maximum : 1.0f;
  return w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
}

float clampTo(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A one-bone range of weight 1; callers sort their bones so ranges are added in ascending order.
void addBoneSorted(CBoneSet& set, int bone) { set.addRange(bone, bone, 1.0f); }

}  // namespace

// ---- the instance's look poses ----------------------------------------------------------------

CVector CDeformableModelInstance::constrainLookVector(float halfAngle, const CVector& v, const CXForm*) {
  // Depth is clamped to at least 0.1, so a target behind or beside the face is looked at from just
  // in front. The sideways part is then scaled into the cone of radius tan(halfAngle)·d. Example:
  // a 45° half-angle, d 2, x 3, y 4 gives across 5 and limit 2, so x becomes 1.2 and y 1.6.
  float d = v.z;
  if (d < 0.1f) d = 0.1f;
  float x = v.x, y = v.y;
  const float across = std::sqrt(x * x + y * y);
  const float limit = std::tan(halfAngle) * d;
  if (across > limit && across > 0.0f) {
    x *= limit / across;
    y *= limit / across;
  }
  return CVector(x, y, d);
}

void CDeformableModelInstance::applyHeadLookAt(SPoseBone* p, const CAnimationVarContext* ctx) const {
  const CSkeleton* skel = skeletonOrFatal();
  // The neck is the head's parent and "above" is the neck's parent; with no bone above, the body
  // frame is the identity.
  const int head = skel->headBone;
  if (head < 0 || head >= skel->boneCount) return;
  const int neck = skel->bones[head].parent;
  if (neck < 0) return;
  const int above = skel->bones[neck].parent;
  CXForm mP;
  mP.identity();
  if (above >= 0) mP = computeMatrixHelper(skel, p, above);
  const auto matricesFromPose = [&](CXForm& mN, CXForm& mH) {
    CXForm local;
    p[neck].computeBoneToParentMatrix(local);
    mN = local * mP;
    p[head].computeBoneToParentMatrix(local);
    mH = local * mN;
  };
  CXForm mN, mH;
  matricesFromPose(mN, mH);
  const CVector target(valueOf(ctx, headTargetVars[0]), valueOf(ctx, headTargetVars[1]), valueOf(ctx, headTargetVars[2]));

  const auto turn = [&](int bone, int parent, const CXForm& boneMatrix, const CXForm& parentMatrix, float share) {
    // The target, taken relative to the bone's position in the parent's frame, is held inside the
    // cone and then turned back into body space.
    const CVector local = constrainLookVector(CLookatController::kConeHalfAngle, intoFrame(parentMatrix, target - boneMatrix.getTrans()), nullptr);
    const CVector direction = normalised(outOfFrame(parentMatrix, local));
    // The turn carries the bone's z row onto the direction; quatPow keeps only the share of it.
    CQuat q = quatRotVectorIntoVector(normalised(boneMatrix.getRow(2)), direction);
    if (share != 1.0f) q = quatPow(q, share);
    const CQuat b = parent >= 0 ? calcBoneOrientInBodySpace(parent) : quatIdentity;
    p[bone].orientation = p[bone].orientation * b * q * conjugate(b);
  };
  // The neck takes half the turn. Its matrices are rebuilt from the changed pose so the head turns
  // the rest from the neck's new orientation.
  turn(neck, above, mN, mP, 0.5f);
  matricesFromPose(mN, mH);
  turn(head, neck, mH, mN, 1.0f);
}

void CDeformableModelInstance::applyEyeLookAt(SPoseBone* p, const CAnimationVarContext* ctx) const {
  const CSkeleton* skel = skeletonOrFatal();
  const int head = skel->headBone;
  const int eyes[2] = {skel->eyeBones[0], skel->eyeBones[1]};
  if (head < 0 || head >= skel->boneCount || skel->bones[head].parent < 0 || eyes[0] < 0 || eyes[1] < 0) return;
  const CXForm mH = computeMatrixHelper(skel, p, head);
  const CVector target(valueOf(ctx, eyeTargetVars[0]), valueOf(ctx, eyeTargetVars[1]), valueOf(ctx, eyeTargetVars[2]));
  const CQuat headInverse = conjugate(xform2quat(mH));
  CQuat rotation[2];
  for (int i = 0; i < 2; ++i) {
    CXForm local;
    p[eyes[i]].computeBoneToParentMatrix(local);
    const CXForm mE = local * mH;
    // Each eye's orientation points from the eye's own position to the target and is made relative
    // to the head through the head's inverse rotation.
    rotation[i] = euler2quat_L2P(delta2Orient(target - mE.getTrans())) * headInverse;
  }
  const int eyeMoves = skel->findAnimationByName("eye_moves");
  if (eyeMoves >= 0) {
    CEulerAngles angles[2] = {quat2euler_L2P(rotation[0]), quat2euler_L2P(rotation[1])};
    int lids[4];
    for (int i = 0; i < 4; ++i) lids[i] = skel->findBoneByName(kEyelids[i]);
    CBoneSet lidSet;
    lidSet.skeleton = skel;
    // The lid bones are sorted because the set is built in ascending order; missing lids
    // (negative) sort first and are skipped.
    int sorted[4] = {lids[0], lids[1], lids[2], lids[3]};
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (sorted[j] < sorted[i]) std::swap(sorted[i], sorted[j]);
    for (int bone : sorted)
      if (bone >= 0) addBoneSorted(lidSet, bone);
    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(int(sizeof(SPoseBone)) * boneCount));
    const auto lidsTo = [&](float frame, float weight) {
      SGetPoseInfo r;
      r.animation = eyeMoves;
      r.frame = frame;
      r.boneSet = &lidSet;
      r.pose = scratch;
      r.context = ctx;
      getPoseFrameRaw(r);
      tweenPoses(p, scratch, weight, &lidSet);
    };
    const float pitch = angles[0].pitch, heading = angles[0].heading;
    // The lids blend towards the limit frame on the side the left eye's angle lies. Example: pitch
    // -0.1 with pitchMin -0.4 blends 0.25 towards pitchMinFrame.
    lidsTo(pitch <= 0.0f ? pitchMinFrame : pitchMaxFrame, limitWeight(pitch, pitchMin, pitchMax));
    lidsTo(heading <= 0.0f ? headingMinFrame : headingMaxFrame, limitWeight(heading, headingMin, headingMax));
    for (int i = 0; i < 2; ++i) {
      // After the lids are posed, both eyes are clamped to the limits scanned from "eye_moves".
      angles[i].pitch = clampTo(angles[i].pitch, pitchMin, pitchMax);
      angles[i].heading = clampTo(angles[i].heading, headingMin, headingMax);
      rotation[i] = euler2quat_L2P(angles[i]);
    }
    // The pop size matches the push above.
    popScratchMemory(int(sizeof(SPoseBone)) * boneCount);
  }
  p[eyes[0]].orientation = rotation[0];
  p[eyes[1]].orientation = rotation[1];
}

// ---- the controller ---------------------------------------------------------------------------

namespace {

// An existing definition is reused. Otherwise one is added with default 0 and a range wide enough
// never to clip.
const SAnimationVarDef* lookVariable(CSkeleton* skel, const char* name) {
  if (SAnimationVarDef* found = skel->getVariableDefByName(name)) return found;
  SAnimationVarDef* added = skel->addVariableDef(String());
  if (!added) GTFO("Out of Skeleton Animation Variables");
  std::snprintf(added->name, sizeof added->name, "%s", name);
  added->defaultValue = 0.0f;
  added->setRange(-1e30f, 1e30f);
  return added;
}

// A look channel starts (active 1) or ends (0) a sine-eased fade.
void pushLookState(CDeformableModelInstance& instance, int slot, int active, float rate, float weight) {
  // The current animation, frame, context, weight and flags become the previous state the fade
  // starts from. The previous context keeps its own parent pointer.
  instance.generatePrevTweenPose(slot, ePrevTweenPoseIfTweening);
  CBlendChannel& c = instance.channel(slot);
  c.tweenWeight = 1.0f;
  c.previous.animation = c.animation;
  c.previous.frame = c.frame;
  const CAnimationVarContext* parent = c.previousContext.parent;
  c.previousContext = c.context;
  c.previousContext.parent = parent;
  c.previous.weight = c.weight;
  c.previous.flags = c.flags;
  c.animation = active;
  c.tweenRate = rate;
  c.flags = 0x10;
  c.weight = weight;
}

}  // namespace

// Every early return leaves the controller as far as it got; instance is set only once the head
// has a parent.
void CLookatController::init(CDeformableModelInstance* modelInstance) {
  if (!modelInstance) return;
  CSkeleton* skel = modelInstance->getSkeletonPtr();
  if (!skel) return;
  const int head = skel->headBone;
  if (head < 0 || head >= skel->boneCount) return;
  const int neck = skel->bones[head].parent;
  if (neck < 0) return;
  instance = modelInstance;
  const int headLook = instance->addChannel(70.0f, neck, "HeadLook", eChannelHeadLook);
  if (headLook < 0) return;
  instance->headLookChannel = headLook;
  const char* headVars[3] = {"lookAtPosX", "lookAtPosY", "lookAtPosZ"};
  for (int i = 0; i < 3; ++i) instance->headTargetVars[i] = lookVariable(skel, headVars[i]);
  if (instance->addChannel(71.0f, neck, "HeadAnimation", eChannelDifference) < 0) return;
  const char* eyeVars[3] = {"eyeLookAtPosX", "eyeLookAtPosY", "eyeLookAtPosZ"};
  for (int i = 0; i < 3; ++i) instance->eyeTargetVars[i] = lookVariable(skel, eyeVars[i]);
  flags |= 0x1;

  int lids[4];
  for (int i = 0; i < 4; ++i) lids[i] = skel->findBoneByName(kEyelids[i]);
  const int eyes[2] = {skel->eyeBones[0], skel->eyeBones[1]};
  // The eye channels need all four lid bones and both eye bones.
  if (lids[0] < 0 || lids[1] < 0 || lids[2] < 0 || lids[3] < 0 || eyes[0] < 0 || eyes[1] < 0) return;
  const int eyeLook = instance->addChannel(72.0f, neck, "EyeLook", eChannelEyeLook);
  if (eyeLook < 0) return;
  instance->eyeLookChannel = eyeLook;
  const int eyeAnimation = instance->addChannel(73.0f, head, "EyeAnimation", eChannelDifference);
  if (eyeAnimation < 0) return;
  CBoneSet& set = instance->channel(eyeAnimation).boneSet;
  // The channel's set is emptied before the six bones are added in ascending order.
  set.blocks.allocate(0);
  int bones[6] = {lids[0], lids[1], lids[2], lids[3], eyes[0], eyes[1]};
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j)
      if (bones[j] < bones[i]) std::swap(bones[i], bones[j]);
  for (int bone : bones) set.addRange(bone, bone, 1.0f);

  const int eyeMoves = skel->findAnimationByName("eye_moves");
  if (eyeMoves >= 0) {
    CDeformableModelInstance& I = *instance;
    // Every limit starts at 0, so minimums stay at or below 0 and maximums at or above 0. A side
    // that no frame passes keeps a limit of 0, which limitWeight handles.
    I.headingMin = I.headingMinFrame = I.headingMax = I.headingMaxFrame = 0.0f;
    I.pitchMin = I.pitchMinFrame = I.pitchMax = I.pitchMaxFrame = 0.0f;
    CBoneSet eyeSet;
    eyeSet.skeleton = skel;
    eyeSet.addRange(eyes[0] < eyes[1] ? eyes[0] : eyes[1], eyes[0] < eyes[1] ? eyes[0] : eyes[1], 1.0f);
    eyeSet.addRange(eyes[0] < eyes[1] ? eyes[1] : eyes[0], eyes[0] < eyes[1] ? eyes[1] : eyes[0], 1.0f);
    const int n = I.getBoneCount();
    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(int(sizeof(SPoseBone)) * (n > 0 ? n : 1)));
    const int frames = skel->animationOutputs[size_t(eyeMoves)]->frameCount;
    // For each frame, the lower and higher angles of the two eyes extend the limits, and the frame
    // where a new extreme appears is recorded.
    for (int f = 0; f < frames; ++f) {
      SGetPoseInfo r;
      r.animation = eyeMoves;
      r.frame = float(f);
      r.boneSet = &eyeSet;
      r.pose = scratch;
      r.context = &I.getDefaultContext();
      I.getModelPtr()->getPoseFrame(r);
      const CEulerAngles a = quat2euler_L2P(scratch[eyes[0]].orientation);
      const CEulerAngles b = quat2euler_L2P(scratch[eyes[1]].orientation);
      const float pitchLow = a.pitch < b.pitch ? a.pitch : b.pitch, pitchHigh = a.pitch < b.pitch ? b.pitch : a.pitch;
      const float headingLow = a.heading < b.heading ? a.heading : b.heading;
      const float headingHigh = a.heading < b.heading ? b.heading : a.heading;
      if (pitchLow < I.pitchMin) I.pitchMin = pitchLow, I.pitchMinFrame = float(f);
      if (pitchHigh > I.pitchMax) I.pitchMax = pitchHigh, I.pitchMaxFrame = float(f);
      if (headingLow < I.headingMin) I.headingMin = headingLow, I.headingMinFrame = float(f);
      if (headingHigh > I.headingMax) I.headingMax = headingHigh, I.headingMaxFrame = float(f);
    }
    popScratchMemory(int(sizeof(SPoseBone)) * (n > 0 ? n : 1));
  }
  flags |= 0x2;
}

void CLookatController::process(float seconds) {
  if (!instance) return;
  // The interval factor falls by 1 every 5 seconds down to 1; from 2, 2.5 seconds leave 1.5.
  blinkIntervalFactor -= seconds / 5.0f;
  if (blinkIntervalFactor < 1.0f) blinkIntervalFactor = 1.0f;
  glanceTimer -= seconds;
  lookTime += seconds;
  blinkTimer -= seconds;
  if (blinkTimer <= 0.0f) blink(true);
  applyToModelInstance();
}

void CLookatController::pushAnimationState(int active, float tweenTime, float weight) {
  // Starting a look gives a normal blink; ending one gives the other kind.
  blink(active == 0);
  if (!instance) return;
  // A zero tween time gives a rate of 1e30, so the change takes effect at once. The eyes fade ten
  // times faster: a 0.5 s tween gives head rate 2 and eye rate 20.
  const float rate = tweenTime > 0.0f ? 1.0f / tweenTime : 1e30f;
  if (instance->headLookChannel >= 0) pushLookState(*instance, instance->headLookChannel, active, rate, weight);
  if ((flags & 0x2) && instance->eyeLookChannel >= 0)
    pushLookState(*instance, instance->eyeLookChannel, active, tweenTime > 0.0f ? 10.0f / tweenTime : 1e30f, 1.0f);
}

void CLookatController::activateNewLookat(const CVector&, float tweenTime, float weight) {
  if (!instance) return;
  pushAnimationState(1, tweenTime, weight);
  // A zero glance timer makes the next apply pick a new glance, and lookTime 0 restarts the sway.
  glanceTimer = 0.0f;
  lookTime = 0.0f;
  glanceDirection = 0;
}

void CLookatController::deactivateLookat(float tweenTime) {
  if (!instance) return;
  pushAnimationState(0, tweenTime, 1.0f);
}

void CLookatController::updateLookat(const CVector& target) {
  if (!instance) return;
  headTarget = target;
  eyeTarget = target;
}

void CLookatController::applyToModelInstance() {
  if (!instance || instance->headLookChannel < 0) return;
  const CSkeleton* skel = instance->getSkeletonPtr();
  if (!skel) return;
  // Both targets are pushed kTargetDistance further along the line from the head bone's position.
  const CVector eye = instance->getOneMatrix(skel->headBone)->getTrans();
  const auto away = [&](const CVector& target) {
    CVector g = target - eye;
    const float length = g.length();
    return length > 0.0f ? g * (kTargetDistance / length) : CVector(0, 0, 0);
  };
  const auto write = [&](int slot, const SAnimationVarDef* const* vars, const CVector& point) {
    CAnimationVarContext& ctx = instance->channel(slot).context;
    const float values[3] = {point.x, point.y, point.z};
    for (int i = 0; i < 3; ++i)
      if (vars[i]) ctx.setValue(vars[i], values[i]);
  };
  // The head target sways slowly with lookTime.
  const CVector sway(0.1f * std::sin(1.5707964f + 1.25f * lookTime), 0.05f * std::sin(2.0f * lookTime), 0.0f);
  write(instance->headLookChannel, instance->headTargetVars, headTarget + away(headTarget) + sway);
  if (!(flags & 0x2) || instance->eyeLookChannel < 0) return;
  if (glanceTimer <= 0.0f) {
    // A value outside 0 to 3 falls to the default case and adds no offset.
    glanceDirection = iRand(0, 4);
    glanceTimer = 1.0f + randomUnit();
  }
  CVector offset(0, 0, 0);
  switch (glanceDirection) {
    case 0: offset.y += 0.79999995f; break;
    case 1: offset.x += 1.0f; break;
    case 2: offset.y -= 2.0f; break;
    case 3: offset.x -= 1.0f; break;
    default: break;
  }
  write(instance->eyeLookChannel, instance->eyeTargetVars, eyeTarget + away(eyeTarget) + offset);
}

void CLookatController::blink(bool normal) {
  if (!instance || !(flags & 0x2)) return;
  const CSkeleton* skel = instance->getSkeletonPtr();
  if (!skel) return;
  const char* name = "blink";
  float baseSpeed = 1.0f;
  // The other kind plays "blink2" when the skeleton has it; otherwise it plays "blink" at half
  // speed.
  if (!normal) {
    if (skel->findAnimationByName("blink2") >= 0) name = "blink2";
    else baseSpeed = 0.5f;
  }
  const int animation = skel->findAnimationByName(name);
  const int slot = instance->findChannelByName("EyeAnimation");
  if (animation < 0 || slot < 0) return;
  CAnimInfo request(animation, 0.0f, 0.0f, slot);
  request.weight = 1.0f;
  // Speed varies by up to 0.075 around the base.
  request.speed = baseSpeed - 0.075f + 0.15f * randomUnit();
  instance->setAnimation(request);
  // With factor 1, a randomUnit of 0.5 gives 3 seconds to the next blink. The factor then grows
  // and is clamped to 1..2, so blinks spread out until process lowers it again.
  blinkTimer = blinkIntervalFactor * (1.0f + 4.0f * randomUnit());
  blinkIntervalFactor += 0.2f + 0.3f * randomUnit();
  blinkIntervalFactor = blinkIntervalFactor < 1.0f ? 1.0f : blinkIntervalFactor > 2.0f ? 2.0f : blinkIntervalFactor;
}
