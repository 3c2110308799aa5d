#pragma once
// Skeletons: the bone records a rig is made of (depth first, so a bone and
// everything below it are one contiguous range), their animation variables
// and the pose-to-matrix pass.

#include <cstdint>

#include "anim/bone_set.h"
#include "core/matrix.h"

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

class CSkeleton {
public:
  CSkeleton() = default;
  virtual ~CSkeleton() = default;
  virtual void addRef() {}
  virtual void removeRef() {}

  char name[128] = "";
  int boneCount = 0;
  SSkeletonBone bones[MAX_BONES];
  CBoneSet allBones;

  // One body-space transform per bone: a root's is its bone-to-parent
  // transform, any other's is its bone-to-parent followed by its parent's.
  void computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const;
};
