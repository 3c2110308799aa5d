#pragma once
// Poses (one SPoseBone per skeleton bone) and bone sets: ordered, disjoint
// ranges of bones, each with a weight, that say which bones a pose operation
// touches and how strongly.

#include <cstdint>

#include "core/matrix.h"
#include "core/qlarray.h"
#include "core/quaternion.h"
#include "core/vector.h"

class CSkeleton;

struct SPoseBone {
  CQuat orientation;  // relative to the parent; need not be unit length
  CVector scale;
  CVector position;

  // Rows scaled per axis; the quaternion is normalised through k = 2/|q|^2.
  void computeBoneToParentMatrix(CXForm& matrix) const;
};

static_assert(sizeof(SPoseBone) == 40, "w, x, y, z, scale, position");

class CBoneSet {
public:
  struct Block {
    uint8_t first = 0;
    uint8_t last = 0;  // inclusive
    float weight = 1.0f;
  };

  CBoneSet() = default;
  CBoneSet(const CBoneSet& other) { *this = other; }
  CBoneSet& operator=(const CBoneSet& other);

  // One block: every bone for a negative bone, else the bone's subtree.
  void reset(const CSkeleton* skeleton, int bone, float weight);
  bool isAllBones() const;
  void addRange(int first, int last, float weight);
  void mergeBlock(int index);
  // 2: x inside y; 3: y inside x; 1: they share bones (or, not strict, touch
  // with exactly equal weights); 0 otherwise.
  static int isOverlap(const Block& x, const Block& y, bool strict);

  int blockCount() const { return blocks.n(); }
  const Block& block(int i) const { return blocks[i]; }
  const Block* blockData() const { return blocks.n() ? &blocks[0] : nullptr; }

  const CSkeleton* skeleton = nullptr;
  Array<Block> blocks;
};

// Blends source into target by t times each block's weight.
void tweenPoses(SPoseBone* target, const SPoseBone* source, float t, const CBoneSet::Block* blocks, int count);
void tweenPoses(SPoseBone* target, const SPoseBone* source, float t, const CBoneSet& set);
// What takes base to pose (weights unused).
void computePoseDifference(SPoseBone* difference, const SPoseBone* base, const SPoseBone* pose,
                           const CBoneSet::Block* blocks, int count);
void computePoseDifference(SPoseBone* difference, const SPoseBone* base, const SPoseBone* pose, const CBoneSet& set);
// out = base + difference scaled by t times each block's weight; out may be base.
void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float t,
                           const CBoneSet::Block* blocks, int count);
void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float t,
                           const CBoneSet& set);
void poseToHome(SPoseBone* pose, const CBoneSet::Block* blocks, int count, const CVector* homePositions);
void poseToHome(SPoseBone* pose, const CBoneSet& set, const CVector* homePositions);
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* offsets, const CBoneSet::Block* blocks, int count);
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* offsets, const CBoneSet& set);
