#pragma once
// Skeletons: the bone records a rig is made of (depth first, so a bone and
// everything below it are one contiguous range), their animation variables
// and the pose-to-matrix pass.

#include <cstdint>
#include <memory>
#include <vector>

#include "anim/bone_set.h"
#include "core/matrix.h"
#include "core/ql_string.h"

class CInStream;
class CStrList;
class CSkeletalAnimationHierarchyOutput;
struct SGetPoseInfo;

inline constexpr int MAX_BONES = 75;

// A named animation variable that graph nodes and look-at read.
struct SAnimationVarDef {
  char name[24] = "";
  float defaultValue = 0.0f;
  float minimum = 0.0f;
  float maximum = 1.0f;

  void setRange(float min, float max) { minimum = min; maximum = max; }
};

struct SSkeletonBone {
  char name[24] = "";
  int32_t hash = 0;            // computeStringHashIgnoreCase(name, 0)
  int32_t parent = -1;         // -1 for a root
  int32_t mirror = -1;         // the bone that plays this one mirrored; -1 none
  CMatrix canonical{};         // how mirrored keys are turned into this bone's frame
  int32_t lastDescendant = 0;  // the last bone of this bone's subtree (itself when a leaf)
};

// A bone looked up by name hash: the keyframe tracks are matched against
// these lists, which are sorted by hash as the tracks are.
struct SBoneMatchup {
  int32_t hash = 0;
  int32_t bone = 0;
  CMatrix canonical{};
};

struct RangeDef {
  DynamicString name;
  int identifier = 0;
};

// One cell of the transition table: a name and two parameters.
class CAnimTransitionNode {
public:
  DynamicString name;
  float parameters[2] = {0.2f, 0.2f};
  std::vector<CAnimTransitionNode> children;
};

class CSkeleton {
public:
  static constexpr int kAtbVersion = 1;
  static constexpr int kVersion = 36;
  static const char* const kSkeletonDirectory;  // "skeletal"

  struct SStats {
    int fileObjectBytes = 0, keyCount = 0, keyBytes = 0, memory = 0;
    float duration = 0.0f;
    int objectBytes = 0;
  };

  CSkeleton() = default;
  CSkeleton(const CSkeleton&) = delete;
  CSkeleton& operator=(const CSkeleton&) = delete;
  virtual ~CSkeleton();

  // The ".skb" file (or the placeholder when it is missing) and its optional
  // ".atb"; false only when neither skeleton file opens.
  bool load(const char* skeletonName, String& error, CStrList& warnings);
  // ".skb" content; every inconsistency is a fatal report.
  void loadStreamBinary(CInStream& in, const char* skeletonName);
  void freeMemory();
  void freeAnimationList();
  // True when a graph failed to cache its files.
  bool postLoadResolveReferences(String& error, CStrList& warnings);
  bool cache(String& error, CStrList& warnings);
  int findAnimationByName(const char* animationName, char* error = nullptr, int errorSize = 256) const;
  void getPoseFrame(const SGetPoseInfo& request) const;
  void getStats(SStats& stats) const;
  virtual void addRef() {}
  virtual void removeRef() {}

  // Matchup list entry i: bone i's hash, i and its matrix; mirror entry i:
  // the mirror bone's hash and matrix (bone i's own without one) with index
  // i. Both end sorted by signed hash, equal hashes in bone order.
  void computeBoneMatchupLists();
  // Lookups answer -1 (0 for ranges, null for variables) and write their
  // message into `error` when given (at most errorSize bytes).
  int findBoneByName(const char* boneName, char* error = nullptr, int errorSize = 256) const;
  int findBoneByNameHash(int hash, char* error = nullptr, int errorSize = 256) const;
  int findRangeByName(const char* rangeName, char* error = nullptr, int errorSize = 256) const;
  const RangeDef* getRangeDefByValue(int identifier) const;
  int getRangeDefinitionCount() const { return int(ranges.size()); }
  int getVariableDefinitionCount() const { return int(variables.size()); }
  SAnimationVarDef* getVariableDefByName(const char* varName) const;
  SAnimationVarDef* getVariableDefByIndex(int i) const { return variables[size_t(i)].get(); }
  SAnimationVarDef* addVariableDef(const String& unused);
  // Parent steps from bone up to ancestor (0 when equal); leaving the tree:
  // -1 for a bone ancestor, the step count for a negative one.
  int boneBranchLevel(int bone, int ancestor) const;
  // Appends the rows of ".atb" content (fatal on a wrong version).
  void loadStreamBinary_ATB(CInStream& in, const char* skeletonName);

  char name[128] = "";
  int boneCount = 0;
  SSkeletonBone bones[MAX_BONES];
  CBoneSet allBones;
  SBoneMatchup matchupList[MAX_BONES];
  SBoneMatchup mirrorMatchupList[MAX_BONES];
  std::vector<RangeDef> ranges;
  std::vector<CAnimTransitionNode> transitionTable;
  bool hasTransitions = false;
  std::vector<std::unique_ptr<SAnimationVarDef>> variables;
  int headBone = -1;
  int eyeBones[2] = {-1, -1};
  std::vector<CSkeletalAnimationHierarchyOutput*> animationOutputs;
  std::vector<CSkeletalAnimationHierarchyOutput*> animationLibrary;

  // One body-space transform per bone: a root's is its bone-to-parent
  // transform, any other's is its bone-to-parent followed by its parent's.
  void computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const;
};
