#pragma once
// The animated instance of one skinned model: counted references to the
// model and its skeleton, a material palette, the pose, lazily filled
// bone-to-body matrices and up to three blend channels on which animations
// of the skeleton's graphs play with tweens, frame events, looping and
// chaining. Every pose evaluation goes through the instance's poser.
//
// Matrix cache invariant: state -1 means every matrix is stale; state 0
// means boneInvalid tells per bone (0xFF stale, 0 valid); state 1 means
// every matrix is valid. Only a pose change (through invalidateMatrices)
// makes matrices stale; only getOneMatrix and makeAllMatricesValid make them
// valid. Before the first matrix work of a frame (gFrameNumber differs from
// the stamp) the matrices are copied to the previous-frame matrices.
//
// Channel order invariant: channelOrder[0 .. channelCount-1] are the used
// slots sorted by ascending priority, equal priorities in the order added.

#include <cstdint>

#include "anim/anim_var_context.h"
#include "anim/bone_set.h"
#include "anim/skeleton.h"
#include "anim/skeleton_model.h"
#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/static_heap.h"

class CActorDrawInfo;
class CDisplayList;
class CMaterial;
class CSkeletalAnimation;
class CStrList;
class String;
struct CDisplayListNode;
struct SAnimationEvent;
struct SDisplayListCallbackInfo;
struct SGetPoseInfo;
struct SRenderContext;
class CDeformableModelInstance;

enum EChannelType : int32_t { eChannelNormal = 0, eChannelDifference = 1, eChannelHeadLook = 2, eChannelEyeLook = 3 };
// When an outgoing pose is frozen into a snapshot: 0 only when a tween is
// being interrupted, 1 always, 2 never.
enum EPrevTweenPoseFlag : int32_t { ePrevTweenPoseIfTweening = 0, ePrevTweenPoseAlways = 1, ePrevTweenPoseNever = 2 };

struct SBones {
  SPoseBone bones[MAX_BONES];
};
using CTweenPoseHeap = StaticHeap<SBones, 10>;
extern CTweenPoseHeap myTweenPoseHeap;
extern CTweenPoseHeap* gTweenPoseHeap;
extern bool generatingPrevTweenPose;  // set while a snapshot is being evaluated

// An animation request.
class CAnimInfo {
public:
  CAnimInfo() = default;
  // Animation, start frame, entry tween time (seconds), channel slot.
  CAnimInfo(int animation, float start, float entryTween, int channelSlot)
      : animationIndex(animation), startFrame(start), entryTweenTime(entryTween), channel(channelSlot) {}

  int32_t animationIndex = -1;   // in the skeleton's animation outputs
  float startFrame = 0.0f;       // beyond the last frame: 0
  float entryTweenTime = -1.0f;  // negative: the animation's own
  float exitTweenTime = -1.0f;   // carried for posers
  float weight = 1.0f;
  int32_t channel = -1;          // -1: slot 0
  float speed = 1.0f;
  int32_t next = -1;             // -1: the animation's successor; -2 hold; -3 loop
  int32_t flags = 0;             // OR'ed with the animation's
  int32_t referenceAnimation = -1;
  float referenceFrame = 0.0f;
  int32_t mirrorMode = 0;        // 0 keep, 1 opposite, 2 mirrored, 3 not mirrored
  EPrevTweenPoseFlag prevPoseMode = ePrevTweenPoseIfTweening;
};

// The animation a channel tweens out of.
struct SBlendChannelPrevious {
  float frame = -1.0f;
  int32_t animation = -1;
  bool mirrored = false;
  int32_t referenceAnimation = -1;
  float referenceFrame = 0.0f;
  float weight = 1.0f;
  int32_t flags = 0;
  float speed = 1.0f;
  int32_t next = -1;
};

class CBlendChannel {
public:
  CBlendChannel() { reset(); }
  ~CBlendChannel() { releaseSnapshot(); }
  CBlendChannel(const CBlendChannel&) = delete;
  CBlendChannel& operator=(const CBlendChannel&) = delete;

  void reset();
  void releaseSnapshot();
  void clearPrevious();  // no tween: previous group cleared, weight and rate 0, snapshot released
  bool isActive() const { return animation > 0 || tweenWeight > 0.0f; }

  char name[64] = "";
  float priority = 0.0f;
  int32_t nextEvent = 0;
  int32_t animation = 0;        // plays when > 0
  float frame = 0.0f;
  bool mirrored = false;
  int32_t referenceAnimation = -1;
  float referenceFrame = 0.0f;
  float weight = 1.0f;
  int32_t flags = 0;            // 0x10 sine-eased tween, 0x20 hold while tweening
  float speed = 1.0f;
  int32_t next = -1;            // -2 hold, -3 loop, >= 0 chain
  float tweenWeight = 0.0f;     // of the previous animation; 1 at a tween's start
  float tweenRate = 0.0f;       // weight lost per second
  SBlendChannelPrevious previous;
  CTweenPoseHeap::Node* snapshot = nullptr;
  EChannelType type = eChannelNormal;
  CBoneSet boneSet;
  CAnimationVarContext context;
  CAnimationVarContext previousContext;
};

// Evaluates channels into poses for an instance; owners derive from it to
// adjust bones. The default does what each operation's comment says.
class IDeformableModelPoser {
public:
  virtual ~IDeformableModelPoser() {}
  // The instance model's getPoseFrame.
  virtual void getModelPoseFrame(const CDeformableModelInstance* instance, const SGetPoseInfo& request);
  // Blends the channel into the instance's pose.
  virtual void applyChannelToModel(CDeformableModelInstance* instance, int channel);
  // Evaluates the channel into pose and returns its weight.
  virtual float getModelChannelPose(const CDeformableModelInstance* instance, SPoseBone* pose, int channel);
  virtual void animationEventHandler(const SAnimationEvent*) {}
  virtual void onAnimationChanging(CAnimInfo&) {}
  virtual void onAnimationChanged(int) {}
};

extern IDeformableModelPoser theDefaultDeformableModelPoser;
extern IDeformableModelPoser* const gDefaultDeformableModelPoser;

// Eased and snapped tween weight: sin^2(1.5707964 w) with flag 0x10; below
// 0.001 is 0, above 0.999 is 1.
float tweenInterpFunctionOverride(float weight, int flags);

class CDeformableModelInstance {
public:
  static constexpr int kMaxChannels = 3;
  static constexpr int kMaxParts = 200;

  CDeformableModelInstance();
  virtual ~CDeformableModelInstance();
  CDeformableModelInstance(const CDeformableModelInstance&) = delete;
  CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;

  // ---- life and model ----
  void setModelName(const char* fileName);  // keeps 79 characters; unbinds
  bool cache(String& error, CStrList& warnings, bool flag = false);
  void setModelPtr(CDeformableModel* newModel);
  CDeformableModel* getModelPtr() const { return model; }
  CSkeleton* getSkeletonPtr() const { return skeleton; }  // null when none
  CSkeleton* skeletonOrFatal() const;                      // fatal when none
  int getBoneCount() const { return boneCount; }
  void allocMemory();
  void freeMemory();
  void removeReferences();
  void setPoser(IDeformableModelPoser* newPoser) { poser = newPoser ? newPoser : gDefaultDeformableModelPoser; }
  IDeformableModelPoser* getPoser() const { return poser; }
  int getMemoryUsage() const;

  // ---- channels ----
  int addChannel(float channelPriority, int bone, const char* channelName, EChannelType channelType);
  void clearChannels(bool all);
  int findChannelByName(const char* channelName) const;
  CBlendChannel& channel(int slot) { return channels[slot]; }
  const CBlendChannel& channel(int slot) const { return channels[slot]; }
  int getChannelCount() const { return channelCount; }
  int channelInOrder(int i) const { return channelOrder[i]; }

  // ---- requests ----
  void setAnimation(int animation, float startFrame, float tweenTime, int channelSlot);
  void setAnimation(int animation, float startFrame, int channelSlot, float entryTween, float exitTween);
  void setAnimation(const CAnimInfo& request);
  void _setAnimation(CAnimInfo request);
  void generatePrevTweenPose(int channelSlot, EPrevTweenPoseFlag mode);

  // ---- time and pose ----
  void advance(float seconds);
  void poseToHome(const CBoneSet* set);
  void poseToAnimation();
  void invalidateMatrices(const CBoneSet* set);
  CVector accumulatedMovement{0, 0, 0};
  CQuat accumulatedRotation{1, 0, 0, 0};

  // ---- queries ----
  float getAnimationPct(int animation, int channelSlot) const;
  bool isInRange(int range, int channelSlot) const;
  // Null for an index outside the skeleton's animations (0 and -1 included).
  CSkeletalAnimation* getAnimationPtr(int animation) const;
  CSkeletalAnimation* getCurrentAnimationPtr(int channelSlot) const;
  CSkeletalAnimation* getTweenAnimationPtr(int channelSlot) const;
  const char* getCurrentAnimationName(int channelSlot) const;

  // ---- whole poses ----
  void getPose(SPoseBone* out) const;
  void setPose(const SPoseBone* in, const CBoneSet* set);
  void copyPose(SPoseBone* destination, const SPoseBone* source, const CBoneSet* set) const;
  void tweenPoses(SPoseBone* destination, const SPoseBone* source, float weight, const CBoneSet* set) const;
  void tweenToPose(const SPoseBone* in, float weight, const CBoneSet* set);
  void tweenPoseToFrame(const SGetPoseInfo& request, float weight) const;
  void computeFrameDifference(SPoseBone* out, int referenceAnimation, float referenceFrame, int animation, float frame,
                              const CBoneSet* set, bool referenceMirrored, bool mirrored,
                              const CAnimationVarContext* ctx) const;
  void getPoseFrameRaw(const SGetPoseInfo& request) const;
  SPoseBone* getPoseBuffer() const { return pose; }
  const CAnimationVarContext& getDefaultContext() const { return defaultContext; }

  // ---- bone matrices, edits and tags ----
  // Lazily filled: the cache changes behind a const instance.
  const CXForm* getOneMatrix(int bone) const;
  static void matrixConcatenate(CXForm& out, const CXForm& a, const CXForm& b);
  static CXForm computeMatrixHelper(const CSkeleton* skel, const SPoseBone* fromPose, int bone);
  void cacheOneMatrix(int bone) const;
  SPoseBone getOneBonePose(int bone) const { return pose[bone]; }
  void setOneBonePose(int bone, const SPoseBone& p);
  CVector getBoneOrgInParentBoneSpace(int bone) const { return pose[bone].position; }
  void setBoneOrgInParentBoneSpace(int bone, const CVector& v);
  CQuat getBoneOrientInParentBoneSpace(int bone) const { return pose[bone].orientation; }
  void setBoneOrientInParentBoneSpace(int bone, const CQuat& q);
  void setBoneScale(int bone, const CVector& s);
  CVector getBoneOrgInBodySpace(int bone) { return getOneMatrix(bone)->getTrans(); }
  void setBoneOrgInBodySpace(int bone, const CVector& point);
  CQuat calcBoneOrientInBodySpace(int bone) const;
  void setBoneOrientInBodySpace(int bone, const CQuat& q);
  void getBoneCanonicalToBodyMatrix(int bone, CXForm& out);
  void setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& m);
  CXForm getCanonicalToWorldTransform(int bone, const CVector& position, const CMatrix& orientation);
  void getBoneDelta(int bone, CVector* positionDelta, CEulerAngles* angleDelta);
  bool getTagToBodyMatrixForChannel(int channelSlot, const char* tag, CXForm& out, float& weightOut);
  bool getTagToBodyMatrix(const char* tag, CXForm* out, float* weightOut, int channelSlot);
  bool getTagToBodyPos(const char* tag, CVector* out, float* weightOut, int channelSlot);
  void makeAllMatricesValid();
  const CXForm* getMatrices() const { return matrices; }
  const CXForm* getPreviousMatrices() const { return previousMatrices; }
  int getMatrixState() const { return matrixState; }
  bool isBoneMatrixValid(int bone) const { return matrixState == 1 || (matrixState == 0 && !boneInvalid[bone]); }

  // ---- drawing, materials and parts ----
  const CBoundingBox3D& getGoodBoundingBox();
  int getDisplayListFlags() const;
  CDisplayListNode* addToDisplayList(CDisplayList& list, const CActorDrawInfo* owner, const SDeformableModelRenderOptions& options);
  CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int nodeFlags, const CActorDrawInfo* owner,
                                                    const SDeformableModelRenderOptions& options);
  SDeformableModelDisplayListData* setupDisplayListData(CDisplayList& list, const CActorDrawInfo* owner,
                                                        const SDeformableModelRenderOptions& options);
  static void displayListCallback(SDisplayListCallbackInfo* info);
  void render(SRenderContext& context, const SDeformableModelRenderOptions& options);
  void prepareRender(bool) {}
  void setMipDemand(int) {}
  CMaterial* const* getMaterialPalette() const { return palette; }
  int getPaletteCount() const { return paletteCount; }
  void resetMaterialPalette();
  void swapMaterial(const char* oldName, const char* newName);
  int getPartCount() const { return model ? model->partCount : 0; }
  int findPartByName(const char* partName, char* error) const;
  bool getPartStatus(int part) const;
  void setPartStatus(int part, bool shown);
  float approxRayTrace(const CVector& start, const CVector& end);
  float approxFindDistanceToPoint(const CVector& point, CVector* closest);
  int32_t getCurrentLod() const { return currentLod; }
  int32_t getLodState() const { return lodState; }
  int32_t getIdentity() const { return identity; }  // the bone cache id of its display-list nodes

  // ---- look-at (filled by CLookatController::init) ----
  void applyHeadLookAt(SPoseBone* p, const CAnimationVarContext* ctx) const;
  void applyEyeLookAt(SPoseBone* p, const CAnimationVarContext* ctx) const;
  static CVector constrainLookVector(float halfAngle, const CVector& v, const CXForm* unused);
  const SAnimationVarDef* headTargetVars[3] = {nullptr, nullptr, nullptr};
  const SAnimationVarDef* eyeTargetVars[3] = {nullptr, nullptr, nullptr};
  int32_t headLookChannel = -1;
  int32_t eyeLookChannel = -1;
  float headingMin = 0, headingMinFrame = 0, headingMax = 0, headingMaxFrame = 0;
  float pitchMin = 0, pitchMinFrame = 0, pitchMax = 0, pitchMaxFrame = 0;

  CBoundingBox3D bindBox;
  char modelName[80] = "";

private:
  float sumMovement(CSkeletalAnimation* a, float from, float to, bool mirrored, const CAnimationVarContext* ctx,
                    float scale);
  void endTween(CBlendChannel& c);
  int firstEventAtOrAfter(const CSkeletalAnimation* a, float frame) const;
  void copyToPrevious() const;

  CDeformableModel* model = nullptr;
  int32_t boneCount = 0;
  bool partShown[kMaxParts];
  CBoundingBox3D goodBox;
  bool boxDirty = true;
  int32_t paletteCount = 0;
  CMaterial** palette = nullptr;
  SPoseBone* pose = nullptr;
  CXForm* matrices = nullptr;
  mutable uint32_t frameStamp = 0xFFFFFFFFu;
  CXForm* previousMatrices = nullptr;
  mutable int32_t matrixState = -1;
  mutable uint8_t boneInvalid[MAX_BONES];
  int32_t currentLod = 0;
  int32_t lodState = -1;
  IDeformableModelPoser* poser;
  CBlendChannel channels[kMaxChannels];
  int8_t channelOrder[kMaxChannels] = {0, 1, 2};
  int32_t channelCount = 0;
  CAnimationVarContext defaultContext;
  CSkeleton* skeleton = nullptr;
  int32_t identity = 0;
};
