/*
 * Declares the blend-graph node classes, their per-node records and the graph that owns them.
 * CSkeletalAnimation carries the shared record (names, timing, flags, sound and effect records,
 * events, ranges) and a virtual interface for evaluation, loading and inputs. The kinds differ
 * mainly in how they keep inputs: none, one, a copied list, or three fixed slots. Two macros give
 * every concrete kind its registry members and evaluation overrides. The graph keeps its nodes in
 * record order, links are resolved by position in that list, and each node points back through
 * ownerGraph.
 */
#pragma once
// The animation blend graph: nodes are entities of their own class registry
// (never the actor registry), read from the skeleton file as records, owned
// by a graph (CSkeletalAnimationHierarchyOutput) that names one of them its
// root.

#include <cstdint>
#include <deque>
#include <vector>

#include "anim/anim_var_context.h"
#include "anim/bone_set.h"
#include "anim/skeleton_animation.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/user_data_list.h"
#include "framework/entity.h"
#include "framework/entity_class_type.h"
#include "platform/sound_handle.h"

class CSkeleton;
class CSkeletalAnimationHierarchyOutput;
class CDeformableModelInstance;

// The blend-node registry, and the pointer through which the loader and initAnimationSystemClasses
// reach it.
extern CEntityClassTypeRegistry theSkeletalBlendClassTypeRegistry;
extern CEntityClassTypeRegistry* gSkeletalBlendClassTypeRegistry;

// Registers the ten node classes in their fixed order and exports them to
// the script machine; later calls return at once.
void initAnimationSystemClasses();

// One pose request. pose is indexed by bone index; setIdentityPose writes only the bones of
// boneSet, or of the skeleton's all-bones set when boneSet is null.
struct SGetPoseInfo {
  int animation = -999;
  float frame = -999.0f;
  bool mirrored = false;
  const CBoneSet* boneSet = nullptr;
  SPoseBone* pose = nullptr;
  int channel = -1;
  const CAnimationVarContext* context = nullptr;
};

// frame and kind are read as 16-bit values. Kinds 1 and 2 refer to the node's sound and effect
// records.
struct SAnimationEvent {
  int16_t frame = -1;
  int16_t kind = -1;
  CUserDataList userData;
  intptr_t data = 0;  // kind 1: the sound record, kind 2: the effect record, else the stored integer
};

// definition is looked up in the skeleton by the stored id, and stays null when no skeleton was
// given.
struct SAnimationRange {
  const RangeDef* definition = nullptr;
  float startFrame = -1.0f;
  float endFrame = 1.0f;
  CUserDataList userData;
};

// The fields before sound mirror the 100-byte file record. sound is filled from name by
// cacheSoundsAndEffects.
struct SSoundEventRecord {
  char name[64] = "";
  float probability = 0.0f;
  int32_t bone = -1;
  char tag[24] = "";
  int32_t unused = 0;
  HSound sound;
};

// Mirrors the 80-byte file record; attach keeps only the first of the record's last four bytes.
struct SEffectEventRecord {
  char name[44] = "";
  float probability = 0.0f;
  int32_t bone = -1;
  char tag[24] = "";
  uint8_t attach = 0;
};

// Filled by getStats. The file figures come from the bound keyframe file, memory estimates the
// node's own storage, and duration is in seconds.
struct SAnimationStats {
  int fileObjectBytes = 0;
  int keyCount = 0;
  int keyBytes = 0;
  int memory = 0;
  float duration = 0.0f;
};

// Base of every node kind. A node holds at most one keyframe-file reference, taken through the
// file cache and given back in freeMemory, plus a pointer to the graph that owns it.
class CSkeletalAnimation : public CEntity {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  static void initClass(CEntityClassTypeRegistry* registry);

  // eHoldWhileTweening makes getEndFrame ignore the exit tween; eManualCache is set and cleared by
  // setManualCacheFlag.
  enum EFlags { eMirrored = 0x1, eReversed = 0x2, eManualCache = 0x4, eSineTween = 0x10, eHoldWhileTweening = 0x20 };

  CSkeletalAnimation();
  ~CSkeletalAnimation() override;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode, CEntity*) override {}

  // Evaluation; a node with nothing to evaluate gives the identity pose,
  // 30 frames per second, no movement and no tags.
  virtual void getPose(const SGetPoseInfo& request, const CSkeleton* skeleton);
  virtual float getFPS(const CAnimationVarContext* context, const CSkeleton* skeleton);
  virtual int sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation, bool mirrored,
                                  const CAnimationVarContext* context, const CSkeleton* skeleton);
  virtual bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm& out, float frame, bool mirrored,
                                  const CAnimationVarContext* context, const CSkeleton* skeleton);
  // Reads the kind's record. Every kind calls loadBaseRecord with its own registry entry, and the
  // layer reads one more field after it.
  virtual void loadStreamBinary(CInStream& in, CSkeleton* skeleton) = 0;
  virtual void setManualCacheFlag(bool on);
  virtual int cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings);
  virtual void getStats(SAnimationStats& stats);
  virtual int getMaxAnimationInputCount() const = 0;
  virtual int getMaxVariableInputCount() const = 0;
  virtual int getAnimationInputCount() const = 0;
  virtual int getVariableInputCount() const = 0;
  // Must point at the node's own slots, because the graph overwrites them in place to turn stored
  // indices into node pointers. Null means the kind keeps no list.
  virtual CSkeletalAnimation** getAnimationInputList() = 0;
  virtual const SAnimationVarDef** getVariableInputList() = 0;
  virtual CSkeletalAnimation* getAnimationInput(int i) = 0;
  virtual const SAnimationVarDef* getVariableInput(int i) = 0;
  // Called from loadBaseRecord while indices are still in pointer form; a kind may keep fewer
  // entries than it is given.
  virtual void initAnimationInputList(int count, CSkeletalAnimation** list) = 0;
  virtual void initVariableInputList(int count, const SAnimationVarDef** list) = 0;

  // reset returns fields to their defaults, ownerGraph included; freeMemory also drops the file
  // reference but keeps ownerGraph.
  void reset();
  void freeMemory();
  float getEndFrame() const;
  int getSoundEventCount() const { return int(soundEvents.size()); }
  int getEffectEventCount() const { return int(effectEvents.size()); }
  // Ignores the skeleton and returns a copy of filename. The graph compares it with a cached
  // file's name when binding files.
  FastString getRawFileName(const CSkeleton*) const { return FastString("%s", (const char*)filename); }
  bool cacheSoundsAndEffects(String& error, CStrList& warnings);
  // The base record; `expected` is the class whose hash and version it must carry.
  void loadBaseRecord(CInStream& in, CSkeleton* skeleton, const CEntityClassType& expected);

  // Holds one reference in the file cache while set.
  CSkeletalAnimationFile* animationFile = nullptr;
  int flags = 0;
  int frameCount = 0;
  int boneCount = 0;
  DynamicString name;
  DynamicString filename;
  float entryTweenTime = 0.2f;
  float exitTweenTime = 0.0f;
  float entryFrame = 0.0f;
  int nextAnimation = -3;
  int successorMirrorMode = 0;
  CUserDataList userData;
  // soundEvents and effectEvents are sized once per load and not grown afterwards, so kind-1 and
  // kind-2 events can point into them.
  std::deque<SAnimationEvent> events;
  std::vector<SSoundEventRecord> soundEvents;
  std::vector<SEffectEventRecord> effectEvents;
  std::deque<SAnimationRange> ranges;
  // Frames per second, used by getEndFrame and getStats.
  float fps = 30.0f;
  // Set by the graph that created the node; the destructor uses it to leave that graph's list.
  CSkeletalAnimationHierarchyOutput* ownerGraph = nullptr;
};

// Writes the identity pose over the request's bones (the skeleton's all-bones
// set when it names none).
void setIdentityPose(const SGetPoseInfo& request, const CSkeleton* skeleton);

// Kinds without inputs.
class CSkeletalAnimationNoInputs : public CSkeletalAnimation {
public:
  // Reports no inputs and ignores any list it is given, so the graph's link pass and cycle check
  // skip these kinds.
  int getMaxAnimationInputCount() const override { return 0; }
  int getMaxVariableInputCount() const override { return 0; }
  int getAnimationInputCount() const override { return 0; }
  int getVariableInputCount() const override { return 0; }
  CSkeletalAnimation** getAnimationInputList() override { return nullptr; }
  const SAnimationVarDef** getVariableInputList() override { return nullptr; }
  CSkeletalAnimation* getAnimationInput(int) override { return nullptr; }
  const SAnimationVarDef* getVariableInput(int) override { return nullptr; }
  void initAnimationInputList(int, CSkeletalAnimation**) override {}
  void initVariableInputList(int, const SAnimationVarDef**) override {}
};

// Declares the four evaluation overrides for a kind that computes its own result.
#define SKELETAL_NODE_EVALUATION                                                                             \
  void getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) override;                              \
  float getFPS(const CAnimationVarContext* context, const CSkeleton* skeleton) override;                     \
  int sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation, bool mirrored,            \
                          const CAnimationVarContext* context, const CSkeleton* skeleton) override;           \
  bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm& out, float frame, \
                          bool mirrored, const CAnimationVarContext* context, const CSkeleton* skeleton) override;

// Registry members, create and initClass for one kind, defined by DEFINE_NODE_CLASS. getClassType
// returns the kind's own entry, which the loader compares against.
#define SKELETAL_NODE_CLASS_BODY(Class)                                              \
 public:                                                                             \
  static CEntityClassType registryEntry;                                             \
  static int fileVersion;                                                            \
  static CEntity* create();                                                          \
  static void initClass(CEntityClassTypeRegistry* registry);                         \
  const CEntityClassType* getClassType() const override { return &registryEntry; } \
  void loadStreamBinary(CInStream& in, CSkeleton* skeleton) override;

// The graph is itself a node with no inputs of its own. Evaluation is passed to root, and deleting
// the graph deletes every node in its list.
class CSkeletalAnimationHierarchyOutput : public CSkeletalAnimationNoInputs {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationHierarchyOutput)
  CSkeletalAnimationHierarchyOutput();
  ~CSkeletalAnimationHierarchyOutput() override;
  void getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) override;
  float getFPS(const CAnimationVarContext* context, const CSkeleton* skeleton) override;
  int sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation, bool mirrored,
                          const CAnimationVarContext* context, const CSkeleton* skeleton) override;
  bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm& out, float frame, bool mirrored,
                          const CAnimationVarContext* context, const CSkeleton* skeleton) override;
  int cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings) override;
  void getStats(SAnimationStats& stats) override;
  void markManualCacheAnimations(CSkeleton*) {}
  void notifyAnimationFileCached(CSkeleton* skeleton, CSkeletalAnimationFile* file);
  // Takes the node out of the list, keeping the others' order.
  void removeNode(CSkeletalAnimation* node);

  // Positions in this list are the indices stored in input links and in the root index.
  std::vector<CSkeletalAnimation*> nodes;
  CSkeletalAnimation* root = nullptr;
};

// Keeps at most one input, so inputCount is 0 or 1.
class CSkeletalAnimationOutput : public CSkeletalAnimation {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationOutput)
  SKELETAL_NODE_EVALUATION
  int getMaxAnimationInputCount() const override { return 1; }
  int getMaxVariableInputCount() const override { return 0; }
  int getAnimationInputCount() const override { return inputCount; }
  int getVariableInputCount() const override { return 0; }
  // Points at input itself so the graph can rewrite the stored index in place.
  CSkeletalAnimation** getAnimationInputList() override { return &input; }
  const SAnimationVarDef** getVariableInputList() override { return nullptr; }
  CSkeletalAnimation* getAnimationInput(int) override { return input; }
  const SAnimationVarDef* getVariableInput(int) override { return nullptr; }
  void initAnimationInputList(int count, CSkeletalAnimation** list) override;
  void initVariableInputList(int, const SAnimationVarDef**) override {}

  int inputCount = 0;
  CSkeletalAnimation* input = nullptr;
};

// An output kind with its own registry entry; it reads the same record as
// CSkeletalAnimationOutput.
class CSkeletalAnimationLibraryOutput : public CSkeletalAnimationOutput {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationLibraryOutput)
  CSkeletalAnimationHierarchyOutput* libraryGraph = nullptr;
};

class CSkeletalAnimationRaw : public CSkeletalAnimationNoInputs {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationRaw)
  SKELETAL_NODE_EVALUATION
  // Binds the keyframe file through the animation file cache (looked up
  // only, under the manual-cache flag); a failure is a warning, never an error.
  int cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings) override;
  float playbackRate = 30.0f;
};

// Owns a copied array of up to 128 inputs, which the destructor frees, and one optional variable
// input.
class CSkeletalAnimationCrossfade : public CSkeletalAnimation {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationCrossfade)
  SKELETAL_NODE_EVALUATION
  ~CSkeletalAnimationCrossfade() override { delete[] inputs; }
  int getMaxAnimationInputCount() const override { return 128; }
  int getMaxVariableInputCount() const override { return 1; }
  int getAnimationInputCount() const override { return inputCount; }
  int getVariableInputCount() const override { return variable ? 1 : 0; }
  CSkeletalAnimation** getAnimationInputList() override { return inputs; }
  const SAnimationVarDef** getVariableInputList() override { return &variable; }
  CSkeletalAnimation* getAnimationInput(int i) override { return inputs[i]; }
  const SAnimationVarDef* getVariableInput(int) override { return variable; }
  void initAnimationInputList(int count, CSkeletalAnimation** list) override;
  void initVariableInputList(int count, const SAnimationVarDef** list) override;

  int inputCount = 0;
  const SAnimationVarDef* variable = nullptr;
  CSkeletalAnimation** inputs = nullptr;
};

// Three fixed slots: base, layer and reference. A layerType of 0 uses two of them; any other value
// uses three.
class CSkeletalAnimationLayer : public CSkeletalAnimation {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationLayer)
  SKELETAL_NODE_EVALUATION
  int getMaxAnimationInputCount() const override { return layerType == 0 ? 2 : 3; }
  int getMaxVariableInputCount() const override { return 1; }
  // Reports the kind's maximum, not how many slots the record filled; storedInputs holds that
  // number, and the graph uses it when resolving links. Unfilled slots are null and are skipped by
  // the cycle check.
  int getAnimationInputCount() const override { return getMaxAnimationInputCount(); }
  int getVariableInputCount() const override { return variable ? 1 : 0; }
  CSkeletalAnimation** getAnimationInputList() override { return inputs; }
  const SAnimationVarDef** getVariableInputList() override { return &variable; }
  CSkeletalAnimation* getAnimationInput(int i) override { return inputs[i]; }
  const SAnimationVarDef* getVariableInput(int) override { return variable; }
  void initAnimationInputList(int count, CSkeletalAnimation** list) override;
  void initVariableInputList(int count, const SAnimationVarDef** list) override;

  const SAnimationVarDef* variable = nullptr;
  CSkeletalAnimation* inputs[3] = {nullptr, nullptr, nullptr};  // base, layer, reference
  int layerType = 0;
  int storedInputs = 0;   // slots the record filled; the others stay null
};

// Takes one input and one optional variable input.
class CSkeletalAnimationSingleFrame : public CSkeletalAnimation {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationSingleFrame)
  SKELETAL_NODE_EVALUATION
  int getMaxAnimationInputCount() const override { return 1; }
  int getMaxVariableInputCount() const override { return 1; }
  int getAnimationInputCount() const override { return inputCount; }
  int getVariableInputCount() const override { return variable ? 1 : 0; }
  CSkeletalAnimation** getAnimationInputList() override { return &input; }
  const SAnimationVarDef** getVariableInputList() override { return &variable; }
  CSkeletalAnimation* getAnimationInput(int) override { return input; }
  const SAnimationVarDef* getVariableInput(int) override { return variable; }
  void initAnimationInputList(int count, CSkeletalAnimation** list) override;
  void initVariableInputList(int count, const SAnimationVarDef** list) override;

  const SAnimationVarDef* variable = nullptr;
  int inputCount = 0;
  CSkeletalAnimation* input = nullptr;
};

// Has no graph inputs; it works through target.
class CSkeletalAnimationInstance : public CSkeletalAnimationNoInputs {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationInstance)
  SKELETAL_NODE_EVALUATION
  // -1 without a target; else the target's graph caches its files.
  int cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings) override;
  void getStats(SAnimationStats& stats) override;
  CSkeletalAnimation* target = nullptr;
};

// Has no graph inputs; it refers to a whole graph through hierarchy.
class CSkeletalAnimationHierarchyInstance : public CSkeletalAnimationNoInputs {
  SKELETAL_NODE_CLASS_BODY(CSkeletalAnimationHierarchyInstance)
  SKELETAL_NODE_EVALUATION
  // Takes the graph's name as its own.
  void setHierarchy(CSkeletalAnimationHierarchyOutput* h);
  // Passed on to the named nodes of the graph; the node's own flag stays.
  void setManualCacheFlag(bool on) override;
  CSkeletalAnimationHierarchyOutput* hierarchy = nullptr;
};
