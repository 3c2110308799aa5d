// How each node kind answers the four evaluation questions.
#include <algorithm>
#include <cmath>

#include "anim/skeleton_modelinstance.h"
#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"

#include "anim/skeletal_cache.h"
#include "core/str_list.h"
#include "core/quaternion.h"
#include "core/scratch_memory.h"

namespace {

// A node of N frames asks an input of M frames at f x (M - 1) / (N - 1); a
// node of one frame asks frame 0.
float inputFrame(float f, int n, int m) { return n > 1 ? f * float(m - 1) / float(n - 1) : 0.0f; }
// Converts the input's playback rate into this node's frames. With N = 11 node frames over M = 21
// input frames, each node frame spans 2 input frames, so an input rate of 30 becomes 15. When
// either side has one frame or fewer, the rate passes through unchanged.
float inputRate(float rate, int n, int m) {
  if (n <= 1 || m <= 1) return rate;
  return rate / (float(m - 1) / float(n - 1));
}

// Copies the whole request, keeping its pose buffer, bone set, mirroring and context, and changes
// only the frame. This lets a child be sampled at a rescaled time into the same output.
SGetPoseInfo atFrame(const SGetPoseInfo& request, float frame) {
  SGetPoseInfo r = request;
  r.frame = frame;
  return r;
}

// Interpolates between two unit directions along the arc between them. For perpendicular inputs at
// t = 0.5 the angle is pi/2 and both weights are sin(pi/4) = 0.707, which gives the 45-degree
// bisector at unit length. At either end of the range one input is returned as it is.
CVector slerpVector(const CVector& a, const CVector& b, float t) {
  if (t <= 0.0f) return a;
  if (t >= 1.0f) return b;
  const float c = a * b;
  float wa = 1.0f - t, wb = t;
  // Near parallel or opposite directions, s approaches zero and the sine division would blow up,
  // so plain linear weights are kept. For opposite directions at t = 0.5 this yields a zero
  // vector, which the caller checks for.
  if (std::fabs(c) <= 0.99999f) {
    const float s = std::sqrt(1.0f - c * c);
    const float angle = std::atan2(s, c);
    wa = std::sin((1.0f - t) * angle) / s;
    wb = std::sin(t * angle) / s;
  }
  return a * wa + b * wb;
}

// Reference nodes may point at one another; a chain this deep is a cycle,
// answered as a node without a target.
constexpr int kMaxReferenceDepth = 16;
// Nesting depth of reference guards on the current thread. Every guard increments it and its
// destructor decrements it, even when the guard refuses, so the count returns to its earlier value
// whatever path the call takes.
thread_local int gReferenceDepth = 0;
struct ReferenceGuard {
  bool ok;
  // Tests before incrementing, so the sixteen outermost nested guards are ok and the seventeenth
  // sees 16 and refuses.
  ReferenceGuard() : ok(gReferenceDepth < kMaxReferenceDepth) { ++gReferenceDepth; }
  ~ReferenceGuard() { --gReferenceDepth; }
};

// Builds a transform from accumulated root motion: the rotation is set first, then the translation
// is written into the same transform.
CXForm xformFromMotion(const CVector& movement, const CQuat& rotation) {
  CXForm x = xformIdentity;
  x.setRotationFromQuat(rotation);
  x.setTrans(movement);
  return x;
}

}  // namespace

int sumCanceledMovementForAnimations(CSkeletalAnimation* a, CSkeletalAnimation* b, float t, float aFrom, float aTo,
                                     float bFrom, float bTo, CVector& movement, CQuat& rotation, bool mirrored,
                                     const CAnimationVarContext* context, const CSkeleton* skeleton);

// Blends the root motion two inputs produce over their own frame ranges. Rotation is slerped.
// Movement is split into direction and length; the directions are slerped and the lengths
// interpolated linearly. So 2 units along x blended with 4 units along y at t = 0.5 gives 3 units
// along the diagonal, not the shorter straight average. A null input contributes no movement,
// identity rotation and result 0.
int sumCanceledMovementForAnimations(CSkeletalAnimation* a, CSkeletalAnimation* b, float t, float aFrom, float aTo,
                                     float bFrom, float bTo, CVector& movement, CQuat& rotation, bool mirrored,
                                     const CAnimationVarContext* context, const CSkeleton* skeleton) {
  CVector ma(0, 0, 0), mb(0, 0, 0);
  CQuat qa(1, 0, 0, 0), qb(1, 0, 0, 0);
  const int ra = a ? a->sumCanceledMovement(aFrom, aTo, ma, qa, mirrored, context, skeleton) : 0;
  const int rb = b ? b->sumCanceledMovement(bFrom, bTo, mb, qb, mirrored, context, skeleton) : 0;
  rotation = slerp(qa, qb, t);
  const float la = std::sqrt(ma * ma), lb = std::sqrt(mb * mb);
  // A direction is only used when both lengths exceed 0.001. With one long input the vectors are
  // blended linearly. With neither, the movement argument is not written, so callers zero it
  // beforehand.
  if (la > 0.001f && lb > 0.001f) {
    const CVector d = slerpVector(ma * (1.0f / la), mb * (1.0f / lb), t);
    const float ld = std::sqrt(d * d);
    movement = ld > 0.0f ? d * ((la + t * (lb - la)) / ld) : CVector(0, 0, 0);
  } else if (la > 0.001f || lb > 0.001f) {
    movement = ma * (1.0f - t) + mb * t;
  }
  // Both inputs' results are combined bitwise, so a bit set by either one reaches the caller.
  return ra | rb;
}

// ---- raw -----------------------------------------------------------------------------------

void CSkeletalAnimationRaw::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  // The frame is clamped into 0..N-1. With N = 0 the upper clamp gives -1 and the lower one brings
  // it back to 0.
  const int n = frameCount;
  float f = request.frame;
  if (f > float(n - 1)) f = float(n - 1);
  if (f < 0.0f) f = 0.0f;
  if (!animationFile) {
    setIdentityPose(request, skeleton);
    return;
  }
  // Reversal reflects the frame around the last one: with 10 frames, frame 2 reads frame 7.
  if (flags & eReversed) f = float(n - 1) - f;
  // Mirroring is the exclusive-or of the request and the node flag, so a mirrored node played
  // mirrored comes out unmirrored.
  const bool mirrored = request.mirrored != bool(flags & eMirrored);
  const SBoneMatchup* list = mirrored ? skeleton->mirrorMatchupList : skeleton->matchupList;
  // A null filter means every bone is written. A set covering all bones is treated the same way,
  // so the per-bone search is skipped.
  const CBoneSet* filter = request.boneSet && !request.boneSet->isAllBones() ? request.boneSet : nullptr;
  const CSkeletalAnimationFile& file = *animationFile;
  int t = 0;
  // Only bones known to both this node and the skeleton are visited.
  const int entries = std::min(boneCount, skeleton->boneCount);
  for (int e = 0; e < entries; ++e) {
    const SBoneMatchup& m = list[e];
    if (filter) {
      // Binary search over the set's blocks, which must be sorted, non-overlapping inclusive
      // ranges first..last. A bone outside every block is skipped and keeps whatever the pose
      // buffer already held.
      int lo = 0, hi = filter->blockCount() - 1;
      bool inside = false;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const CBoneSet::Block& b = filter->block(mid);
        if (m.bone < b.first) hi = mid - 1;
        else if (m.bone > b.last) lo = mid + 1;
        else {
          inside = true;
          break;
        }
      }
      if (!inside) continue;
    }
    SPoseBone& bone = request.pose[m.bone];
    // The bone starts at identity, so any channel without a track stays at rest.
    bone.orientation = CQuat(1, 0, 0, 0);
    bone.scale = CVector(1, 1, 1);
    bone.position = CVector(0, 0, 0);
    // Merge walk over tracks and matchup entries. Both must run in ascending hash order, since t
    // only moves forward and is not reset per bone. Every track with the matching hash is applied
    // in turn: type 0 sets position, 1 sets scale, 2 to 10 set orientation, and other types are
    // ignored.
    while (t < file.trackCount) {
      const CSkeletalAnimationFile::SBoneTrack& track = file.tracks[t];
      if (track.hash < m.hash) {
        ++t;
        continue;
      }
      if (track.hash > m.hash) break;
      const SKeyFrameList& l = track.list;
      if (l.count > 0) {
        if (l.type == 0) {
          bone.position = l.vector(f);
        } else if (l.type == 1) {
          bone.scale = l.vector(f);
        } else if (l.type >= 2 && l.type <= 10) {
          const CQuat q = l.quat(f);
          const CMatrix& c = m.canonical;
          // The quaternion's vector part is multiplied by the bone's canonical matrix while w is
          // kept, which turns the rotation axis by that matrix.
          bone.orientation = CQuat(q.w, q.x * c.m[0][0] + q.y * c.m[0][1] + q.z * c.m[0][2],
                                   q.x * c.m[1][0] + q.y * c.m[1][1] + q.z * c.m[1][2],
                                   q.x * c.m[2][0] + q.y * c.m[2][1] + q.z * c.m[2][2]);
        }
      }
      ++t;
    }
    // Negates w and x of the orientation and x of the position.
    if (mirrored) {
      bone.orientation.w = -bone.orientation.w;
      bone.orientation.x = -bone.orientation.x;
      bone.position.x = -bone.position.x;
    }
  }
}

// With manual caching the file is only looked up among files already cached. When it is absent,
// nothing changes and 0 is returned.
int CSkeletalAnimationRaw::cacheAnimations(CSkeleton* skeleton, String&, CStrList& warnings) {
  if (flags & eManualCache) {
    CSkeletalAnimationFile* found = CSkeletalAnimationFileCache::findByName(filename);
    if (!found) return 0;  // bound later, when the file arrives
    boneCount = skeleton ? skeleton->boneCount : 0;
    // The new file gains a reference before the old one loses one, so rebinding to the same file
    // never drops its count to zero in between.
    CSkeletalAnimationFileCache::addReference(found);
    CSkeletalAnimationFileCache::removeReference(animationFile);
    animationFile = found;
    frameCount = found->frameCount;
    return 0;
  }
  String loadError;
  CStrList loadWarnings;
  // Failure still returns 0. It leaves the node with no file and frame count 0, and is reported
  // only as a warning.
  CSkeletalAnimationFile* loaded = CSkeletalAnimationFileCache::load(getRawFileName(skeleton), loadError, loadWarnings);
  boneCount = skeleton ? skeleton->boneCount : 0;
  if (loaded) CSkeletalAnimationFileCache::addReference(loaded);
  CSkeletalAnimationFileCache::removeReference(animationFile);
  animationFile = loaded;
  frameCount = loaded ? loaded->frameCount : 0;
  if (loaded) {
    // After the node's own reference has been added, one reference on the loaded file is dropped
    // again.
    CSkeletalAnimationFileCache::removeReference(loaded);
  } else {
    warnings.addf("**WARNING** Unable to cache animation file %s in skeleton %s.  %s\n", (const char*)filename,
                  skeleton ? skeleton->name : "", (const char*)loadError);
  }
  return 0;
}

// Returns the stored playback rate; context and skeleton play no part.
float CSkeletalAnimationRaw::getFPS(const CAnimationVarContext*, const CSkeleton*) { return playbackRate; }

int CSkeletalAnimationRaw::sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation, bool mirrored,
                                               const CAnimationVarContext*, const CSkeleton*) {
  if (!animationFile) {
    movement = CVector(0, 0, 0);
    rotation = CQuat(1, 0, 0, 0);
    return 0;
  }
  // Both ends are reflected the same way getPose reflects its frame, so a reversed node sums
  // movement over the mirrored range.
  if (flags & eReversed) {
    from = float(frameCount - 1) - from;
    to = float(frameCount - 1) - to;
  }
  const int r = animationFile->sumCanceledMovement(from, to, movement, rotation);
  // Mirrors the summed motion exactly as getPose mirrors a bone: x of movement, w and x of
  // rotation.
  if (mirrored != bool(flags & eMirrored)) {
    movement.x = -movement.x;
    rotation.w = -rotation.w;
    rotation.x = -rotation.x;
  }
  return r;
}

// Finds a tag of the animation file and gives its transform to body space at frame f. Returns
// false when there is no file, no such tag, or the tag's bone is not in the skeleton.
bool CSkeletalAnimationRaw::getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tagName,
                                               CXForm& out, float f, bool mirrored, const CAnimationVarContext* context,
                                               const CSkeleton* skeleton) {
  if (!animationFile) return false;
  const int index = animationFile->findTagByName(tagName);
  if (index < 0) return false;
  const CSkeletalAnimationFile::STag& tag = animationFile->tags[index];
  const bool m = mirrored != bool(flags & eMirrored);
  const auto tagFrame = [&](float g) { return (flags & eReversed) ? float(frameCount - 1) - g : g; };
  if (tag.boneHash != 0) {
    int b = skeleton->findBoneByNameHash(tag.boneHash);
    if (b < 0) return false;
    // When mirrored, the tag follows the bone's mirror partner if the skeleton names one.
    if (m && skeleton->bones[b].mirror >= 0) b = skeleton->bones[b].mirror;
    // Without an instance, the bone is taken to sit at body origin.
    const CXForm boneToBody = instance ? *instance->getOneMatrix(b) : xformIdentity;
    out = tag.getTagToBoneMatrixForFrame(tagFrame(f), m) * boneToBody;
    return true;
  }
  // For a tag not on a bone, the slow path runs when root rotation and tag translation are both
  // keyed on more than one frame and f is fractional. Each surrounding whole frame is combined
  // with the root motion summed from frame 0, the two are tweened, and the motion up to f is
  // removed. For f = 2.25 it tweens frames 2 and 3 at 0.25 and multiplies by the inverse motion
  // over 0..2.25. Whole frames skip this because floor equals ceil.
  const float a = std::floor(f), c = std::ceil(f);
  if (animationFile->rootRotation.count > 1 && tag.translation.count > 1 && a < c) {
    const CXForm ta = tag.getTagToBoneMatrixForFrame(tagFrame(a), m);
    const CXForm tc = tag.getTagToBoneMatrixForFrame(tagFrame(c), m);
    CVector mv;
    CQuat q;
    // These frames are passed unreflected, because sumCanceledMovement applies the node's reversal
    // itself.
    sumCanceledMovement(0.0f, a, mv, q, mirrored, context, skeleton);
    const CXForm xa = xformFromMotion(mv, q);
    sumCanceledMovement(0.0f, c, mv, q, mirrored, context, skeleton);
    const CXForm xc = xformFromMotion(mv, q);
    sumCanceledMovement(0.0f, f, mv, q, mirrored, context, skeleton);
    const CXForm xf = xformFromMotion(mv, q);
    out = xformTween(ta * xa, tc * xc, f - a) * inverse(xf);
    return true;
  }
  out = tag.getTagToBoneMatrixForFrame(tagFrame(f), m);
  return true;
}

// ---- cross-fade ------------------------------------------------------------------------------

namespace {
struct SSelection {
  CSkeletalAnimation* a = nullptr;
  CSkeletalAnimation* b = nullptr;
  float t = 0.0f;
};

SSelection select(CSkeletalAnimation** inputs, int n, const SAnimationVarDef* variable,
                  const CAnimationVarContext* context) {
  SSelection s;
  if (n <= 0) return s;
  float v = variable && context ? context->getNormalizedValue(variable) : 0.0f;
  // A value outside its range would index past the inputs; NaN reads as the low end.
  if (!(v > 0.0f)) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  const int i = int(v * float(n - 1));
  s.a = inputs[i];
  s.b = i + 1 < n ? inputs[i + 1] : nullptr;
  s.t = n > 1 ? (v - float(i) / float(n - 1)) * float(n - 1) : 0.0f;
  return s;
}
}  // namespace

void CSkeletalAnimationCrossfade::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  // Without a context the pose buffer is left untouched.
  if (!request.context) return;
  const SSelection s = select(inputs, inputCount, variable, request.context);
  const auto play = [&](CSkeletalAnimation* node, const SGetPoseInfo& r) {
    if (node) node->getPose(atFrame(r, inputFrame(r.frame, frameCount, node->frameCount)), skeleton);
    else setIdentityPose(r, skeleton);
  };
  // A blend within 0.01 of either end plays only the nearer input and skips the scratch pose.
  if (s.t < 0.01f) return play(s.a, request);
  if (s.t > 0.99f) return play(s.b, request);
  play(s.a, request);
  // The second pose goes to scratch memory sized for every skeleton bone. It is popped by the same
  // size after tweening, which keeps the scratch stack balanced.
  const int bytes = int(sizeof(SPoseBone)) * skeleton->boneCount;
  SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(bytes));
  SGetPoseInfo other = request;
  other.pose = scratch;
  play(s.b, other);
  const CBoneSet& set = request.boneSet ? *request.boneSet : skeleton->allBones;
  // Tweens only the requested bones, or all of the skeleton's bones when no set is given.
  tweenPoses(request.pose, scratch, s.t, set);
  popScratchMemory(bytes);
}

float CSkeletalAnimationCrossfade::getFPS(const CAnimationVarContext* context, const CSkeleton* skeleton) {
  const SSelection s = select(inputs, inputCount, variable, context);
  const auto rate = [&](CSkeletalAnimation* node) {
    // A missing input counts as 30 frames per second. Each rate is converted to this node's frames
    // before the two are blended linearly by t.
    return node ? inputRate(node->getFPS(context, skeleton), frameCount, node->frameCount) : 30.0f;
  };
  if (s.t < 0.01f) return rate(s.a);
  if (s.t > 0.99f) return rate(s.b);
  const float ra = rate(s.a), rb = rate(s.b);
  return ra + s.t * (rb - ra);
}

int CSkeletalAnimationCrossfade::sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation,
                                                     bool mirrored, const CAnimationVarContext* context,
                                                     const CSkeleton* skeleton) {
  // Outputs are zeroed first, because a null input and the blend helper with two near-zero
  // movements both return without writing them.
  movement = CVector(0, 0, 0);
  rotation = CQuat(1, 0, 0, 0);
  const SSelection s = select(inputs, inputCount, variable, context);
  const auto one = [&](CSkeletalAnimation* node) {
    if (!node) return 0;
    return node->sumCanceledMovement(inputFrame(from, frameCount, node->frameCount),
                                     inputFrame(to, frameCount, node->frameCount), movement, rotation, mirrored,
                                     context, skeleton);
  };
  if (s.t < 0.01f) return one(s.a);
  if (s.t > 0.99f) return one(s.b);
  // Each input's range is rescaled by its own frame count before blending.
  const int ma = s.a ? s.a->frameCount : 0, mb = s.b ? s.b->frameCount : 0;
  return sumCanceledMovementForAnimations(
      s.a, s.b, s.t, s.a ? inputFrame(from, frameCount, ma) : 0.0f, s.a ? inputFrame(to, frameCount, ma) : 0.0f,
      s.b ? inputFrame(from, frameCount, mb) : 0.0f, s.b ? inputFrame(to, frameCount, mb) : 0.0f, movement, rotation,
      mirrored, context, skeleton);
}

bool CSkeletalAnimationCrossfade::getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag,
                                                     CXForm& out, float frame, bool mirrored,
                                                     const CAnimationVarContext* context, const CSkeleton* skeleton) {
  const SSelection s = select(inputs, inputCount, variable, context);
  const auto one = [&](CSkeletalAnimation* node, CXForm& x) {
    return node && node->getTagToBodyMatrix(instance, tag, x, inputFrame(frame, frameCount, node->frameCount),
                                            mirrored, context, skeleton);
  };
  if (s.t < 0.01f) return one(s.a, out);
  if (s.t > 0.99f) return one(s.b, out);
  // A side whose input lacks the tag stays identity in the tween. The result is true when either
  // side found the tag.
  CXForm xa = xformIdentity, xb = xformIdentity;
  const bool ha = one(s.a, xa), hb = one(s.b, xb);
  out = xformTween(xa, xb, s.t);
  return ha || hb;
}

// ---- layer -----------------------------------------------------------------------------------

void CSkeletalAnimationLayer::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  // The output is the base pose plus the difference between a reference pose and the layer's pose.
  // Both of those are sampled at frame 0, whatever frame was asked. Layer type 1 takes the
  // reference from the third input; any other type uses the base itself. Missing inputs give
  // identity poses.
  CSkeletalAnimation* base = inputs[0];
  CSkeletalAnimation* layer = inputs[1];
  CSkeletalAnimation* reference = layerType == 1 ? inputs[2] : base;
  if (base) base->getPose(request, skeleton);
  else setIdentityPose(request, skeleton);
  // Two scratch poses of one size each, pushed and popped in matching pairs.
  const int bytes = int(sizeof(SPoseBone)) * skeleton->boneCount;
  SPoseBone* r = static_cast<SPoseBone*>(pushScratchMemory(bytes));
  SPoseBone* l = static_cast<SPoseBone*>(pushScratchMemory(bytes));
  SGetPoseInfo at0 = atFrame(request, 0.0f);
  at0.pose = r;
  if (reference) reference->getPose(at0, skeleton);
  else setIdentityPose(at0, skeleton);
  at0.pose = l;
  if (layer) layer->getPose(at0, skeleton);
  else setIdentityPose(at0, skeleton);
  const CBoneSet& set = request.boneSet ? *request.boneSet : skeleton->allBones;
  // The difference is written over the reference buffer, then added to the base pose with weight 1
  // over the same bone set.
  computePoseDifference(r, r, l, set);
  applyDifferenceToPose(request.pose, request.pose, r, 1.0f, set);
  popScratchMemory(bytes);
  popScratchMemory(bytes);
}
// Only the base input drives rate, root motion and tags; without it the rate is 30 frames per
// second.
float CSkeletalAnimationLayer::getFPS(const CAnimationVarContext* c, const CSkeleton* s) {
  return inputs[0] ? inputs[0]->getFPS(c, s) : 30.0f;
}
int CSkeletalAnimationLayer::sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation,
                                                 bool mirrored, const CAnimationVarContext* c, const CSkeleton* s) {
  if (inputs[0]) return inputs[0]->sumCanceledMovement(from, to, movement, rotation, mirrored, c, s);
  movement = CVector(0, 0, 0);
  rotation = CQuat(1, 0, 0, 0);
  return 0;
}
bool CSkeletalAnimationLayer::getTagToBodyMatrix(const CDeformableModelInstance* i, const char* tag, CXForm& out,
                                                 float frame, bool mirrored, const CAnimationVarContext* c,
                                                 const CSkeleton* s) {
  return inputs[0] && inputs[0]->getTagToBodyMatrix(i, tag, out, frame, mirrored, c, s);
}

// ---- single frame ------------------------------------------------------------------------------

void CSkeletalAnimationSingleFrame::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  // Ignores the requested frame; the normalized variable picks the input's frame instead. So v =
  // 0.5 over 21 frames shows frame 10, and without a variable or context it shows frame 0.
  if (!input) return setIdentityPose(request, skeleton);
  const float v = variable && request.context ? request.context->getNormalizedValue(variable) : 0.0f;
  input->getPose(atFrame(request, v * float(input->frameCount - 1)), skeleton);
}
float CSkeletalAnimationSingleFrame::getFPS(const CAnimationVarContext* c, const CSkeleton* s) {
  return input ? input->getFPS(c, s) : 30.0f;
}
// A held frame produces no root motion. It returns 0 and leaves movement and rotation as the
// caller passed them.
int CSkeletalAnimationSingleFrame::sumCanceledMovement(float, float, CVector&, CQuat&, bool,
                                                       const CAnimationVarContext*, const CSkeleton*) {
  return 0;
}
bool CSkeletalAnimationSingleFrame::getTagToBodyMatrix(const CDeformableModelInstance* i, const char* tag, CXForm& out,
                                                       float frame, bool mirrored, const CAnimationVarContext* c,
                                                       const CSkeleton* s) {
  // Passes the caller's frame to the input unchanged, not the variable-driven one.
  return input && input->getTagToBodyMatrix(i, tag, out, frame, mirrored, c, s);
}

// ---- pass-through kinds ----------------------------------------------------------------------------

#define FORWARDING_NODE(Class, target, guard)                                                                     \
  void Class::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {                                 \
    guard;                                                                                                      \
    if (target && ok) target->getPose(request, skeleton);                                                       \
    else setIdentityPose(request, skeleton);                                                                    \
  }                                                                                                             \
  float Class::getFPS(const CAnimationVarContext* c, const CSkeleton* s) {                                      \
    guard;                                                                                                      \
    return target && ok ? target->getFPS(c, s) : 30.0f;                                                        \
  }                                                                                                             \
  int Class::sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation, bool mirrored,        \
                                 const CAnimationVarContext* c, const CSkeleton* s) {                           \
    guard;                                                                                                      \
    return target && ok ? target->sumCanceledMovement(from, to, movement, rotation, mirrored, c, s) : 0;        \
  }                                                                                                             \
  bool Class::getTagToBodyMatrix(const CDeformableModelInstance* i, const char* tag, CXForm& out, float frame,  \
                                 bool mirrored, const CAnimationVarContext* c, const CSkeleton* s) {            \
    guard;                                                                                                      \
    return target && ok && target->getTagToBodyMatrix(i, tag, out, frame, mirrored, c, s);                      \
  }

// Each line expands into the four queries. They forward to the named member when it is set and the
// guard statement leaves ok true; otherwise they answer identity pose, 30 frames per second, 0 or
// false. The instance and hierarchy kinds hold a ReferenceGuard for the whole forwarded call, so
// more than sixteen nested references answer as a node without a target.
FORWARDING_NODE(CSkeletalAnimationOutput, input, const bool ok = true)
FORWARDING_NODE(CSkeletalAnimationInstance, target, ReferenceGuard depth; const bool ok = depth.ok)
FORWARDING_NODE(CSkeletalAnimationHierarchyInstance, hierarchy, ReferenceGuard depth; const bool ok = depth.ok)

void CSkeletalAnimationHierarchyInstance::setHierarchy(CSkeletalAnimationHierarchyOutput* h) {
  // The name is cleared first, so a null hierarchy leaves it empty.
  name = "";
  hierarchy = h;
  if (h) name = h->name;
}

// Forwards the flag to every named node of the hierarchy; the guard stops reference cycles here
// too.
void CSkeletalAnimationHierarchyInstance::setManualCacheFlag(bool on) {
  if (!hierarchy) return;
  ReferenceGuard depth;
  if (!depth.ok) return;
  for (CSkeletalAnimation* n : hierarchy->nodes)
    if (n && !n->name.isEmpty()) n->setManualCacheFlag(on);
}

// Returns -1 without a target, and 1 when the guard refuses or caching the target's graph fails.
// Otherwise the target's frame count is copied.
int CSkeletalAnimationInstance::cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings) {
  if (!target) return -1;
  if (target->ownerGraph) {
    ReferenceGuard depth;
    if (!depth.ok) return 1;
    if (target->ownerGraph->cacheAnimations(skeleton, error, warnings)) return 1;
  }
  frameCount = target->frameCount;
  return 0;
}

// Reports stats from the target's owning graph, and nothing when there is none.
void CSkeletalAnimationInstance::getStats(SAnimationStats& stats) {
  if (target && target->ownerGraph) target->ownerGraph->getStats(stats);
}
