/*
 * Holds pose maths and bone-set editing for skeletal animation. Poses become bone matrices by
 * composing each bone's local transform with its parent's matrix, which must already be computed.
 * A bone set is kept as sorted, non-overlapping blocks. addRange places a new block by where it
 * starts, and mergeBlock then resolves the overlaps, with the new block's weight winning any
 * contested bones. Each pose function walks the blocks of a set and touches only the bones inside
 * them.
 */
#include "anim/bone_set.h"

#include <cmath>
#include <cstring>

#include "anim/skeleton.h"
#include "core/scratch_memory.h"

namespace {

// Grows the array by one and shifts the blocks at and after at up one place. at may equal the old
// count, which appends. Block is plain data, so memmove is enough to move it.
void insertBlock(Array<CBoneSet::Block>& a, int at, const CBoneSet::Block& b) {
  int n = a.n();
  a.n(n + 1);
  std::memmove(&a[at + 1], &a[at], sizeof(CBoneSet::Block) * size_t(n - at));
  a[at] = b;
}

// Shifts the blocks after at down one place and drops the last slot. at must index an existing
// block.
void removeBlock(Array<CBoneSet::Block>& a, int at) {
  int n = a.n();
  std::memmove(&a[at], &a[at + 1], sizeof(CBoneSet::Block) * size_t(n - at - 1));
  a.n(n - 1);
}

}  // namespace

void SPoseBone::computeBoneToParentMatrix(CXForm& m) const {
  const float w = orientation.w, x = orientation.x, y = orientation.y, z = orientation.z;
  // k normalises the quaternion without a square root. For a unit quaternion k is 2. For q scaled
  // by s, the squared terms grow by s^2 while k shrinks by s^2, so they cancel.
  const float k = 2.0f / (w * w + x * x + y * y + z * z);
  m.m[0][0] = scale.x * (1.0f - k * (y * y + z * z));
  m.m[0][1] = scale.x * (k * (x * y + w * z));
  m.m[0][2] = scale.x * (k * (x * z - w * y));
  m.m[1][0] = scale.y * (k * (x * y - w * z));
  m.m[1][1] = scale.y * (1.0f - k * (x * x + z * z));
  m.m[1][2] = scale.y * (k * (y * z + w * x));
  m.m[2][0] = scale.z * (k * (x * z + w * y));
  m.m[2][1] = scale.z * (k * (y * z - w * x));
  m.m[2][2] = scale.z * (1.0f - k * (x * x + y * y));
  // Row 3 holds the translation, which is not scaled. The matrix has no fourth column.
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
}

void CSkeleton::computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const {
  // One scratch matrix is reused for every bone and popped at the end, so the push size and the
  // pop size must match.
  CXForm& local = *static_cast<CXForm*>(pushScratchMemory(int(sizeof(CXForm))));
  for (int i = 0; i < boneCount; ++i) {
    pose[i].computeBoneToParentMatrix(local);
    const int parent = bones[i].parent;
    CXForm& out = matrices[i];
    // A root bone takes its local matrix unchanged.
    if (parent < 0) {
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = local.m[r][c];
      continue;
    }
    // The parent's matrix must already be written, so every parent index must be lower than its
    // child's index.
    const CXForm& p = matrices[parent];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) {
        // Uses the row-vector convention: out = local × parent. Rows 0-2 are only rotated; row 3,
        // the position, also gets the parent's translation added.
        float v = local.m[r][0] * p.m[0][c] + local.m[r][1] * p.m[1][c] + local.m[r][2] * p.m[2][c];
        out.m[r][c] = r == 3 ? v + p.m[3][c] : v;
      }
    }
  }
  popScratchMemory(int(sizeof(CXForm)));
}

CBoneSet& CBoneSet::operator=(const CBoneSet& other) {
  if (this == &other) return *this;
  // When both sets already hold equal blocks, assignment is skipped and the skeleton pointer is
  // left as it was.
  if (blocks.n() == other.blocks.n()) {
    bool same = true;
    for (int i = 0; i < blocks.n() && same; ++i)
      same = blocks[i].first == other.blocks[i].first && blocks[i].last == other.blocks[i].last &&
             blocks[i].weight == other.blocks[i].weight;
    if (same) return *this;
  }
  skeleton = other.skeleton;
  blocks.n(other.blocks.n());
  for (int i = 0; i < other.blocks.n(); ++i) blocks[i] = other.blocks[i];
  return *this;
}

void CBoneSet::reset(const CSkeleton* s, int bone, float weight) {
  skeleton = s;
  blocks.n(0);
  Block b;
  if (bone < 0) {
    // A skeleton without bones has no block: 0 .. -1 would wrap to 0 .. 255.
    if (s->boneCount <= 0) return;
    b.first = 0;
    b.last = uint8_t(s->boneCount - 1);
  } else {
    b.first = uint8_t(bone);
    // A bone's subtree is the contiguous range from the bone to its last descendant, so one block
    // covers it. The uint8_t fields limit bone indices to 255.
    b.last = uint8_t(s->bones[bone].lastDescendant);
  }
  b.weight = weight;
  blocks.add() = b;
}

bool CBoneSet::isAllBones() const {
  // An empty set counts as all bones only when there is a skeleton with no bones.
  if (blocks.n() == 0) return skeleton && skeleton->boneCount == 0;
  return blocks.n() == 1 && blocks[0].first == 0 && skeleton && blocks[0].last == skeleton->boneCount - 1;
}

int CBoneSet::isOverlap(const Block& x, const Block& y, bool strict) {
  if (x.first >= y.first && x.last <= y.last) return 2;
  if (y.first >= x.first && y.last <= x.last) return 3;
  // e is whichever block starts no later than the other. If e ends at or past l's start they share
  // bones: 2..5 and 4..8 give 1. Blocks that merely touch, such as 2..5 and 6..8, count as
  // overlapping only when not strict and their weights are equal.
  const Block& e = x.first <= y.first ? x : y;
  const Block& l = x.first <= y.first ? y : x;
  if (e.last + 1 > l.first) return 1;
  if (e.last + 1 == l.first) {
    if (strict) return 0;
    return x.weight == y.weight ? 1 : 0;
  }
  return 0;
}

void CBoneSet::addRange(int first, int last, float weight) {
  Block nb;
  nb.first = uint8_t(first);
  nb.last = uint8_t(last);
  nb.weight = weight;
  // The loop stops at the first block ending at or after first - 1, the first one that touches or
  // overlaps the new range. Every block before it lies wholly below the range.
  int i = 0;
  while (i < blocks.n() && !(blocks[i].last + 1 >= first)) ++i;
  if (i == blocks.n()) {
    blocks.add() = nb;
    return;
  }
  // That block starts beyond last + 1, so the new range fits in the gap before it without touching
  // anything.
  if (blocks[i].first > last + 1) {
    insertBlock(blocks, i, nb);
    return;
  }
  if (blocks[i].first == first && blocks[i].last == last) {
    blocks[i].weight = weight;
  } else if (blocks[i].last < last) {
    insertBlock(blocks, i + 1, nb);
    i = i + 1;
  } else {
    insertBlock(blocks, i, nb);
  }
  mergeBlock(i);
}

// w, the weight of the block just placed, decides which side keeps contested bones. The scan
// starts one block before i, so an overlap with the preceding block is caught. It runs to the
// array's end, because a trimmed or split block can clash with later blocks.
void CBoneSet::mergeBlock(int i) {
  const float w = blocks[i].weight;
  int j = i > 0 ? i - 1 : 0;
  while (j < blocks.n() - 1) {
    Block& a = blocks[j];
    Block& b = blocks[j + 1];
    const int r = isOverlap(a, b, false);
    if (r == 0) {
      ++j;
      continue;
    }
    // With equal weights, the two blocks are joined or the contained one is dropped. The same j is
    // then tested again against its new neighbour.
    if (a.weight == b.weight) {
      if (r == 2) {
        removeBlock(blocks, j);
      } else if (r == 1) {
        a.last = b.last > a.last ? b.last : a.last;
        removeBlock(blocks, j + 1);
      } else {
        removeBlock(blocks, j + 1);
      }
      continue;
    }
    // This is a partial overlap with different weights. The block whose weight equals w keeps the
    // shared bones and the other is trimmed. For example, a = 0..5 with weight w and b = 3..8
    // leaves b as 6..8.
    if (r == 1) {
      if (w == a.weight) b.first = uint8_t(a.last + 1);
      else a.last = uint8_t(b.first - 1);
    } else if (r == 2) {
      // Here a lies inside b. If a carries w, b is cut around it. When they share a start, b
      // starts after a. When they share an end, b keeps the lower part and is moved before a.
      // Otherwise b splits into a lower part and an upper part around a. If a does not carry w, a
      // is removed.
      if (w == a.weight) {
        if (a.first == b.first) {
          b.first = uint8_t(a.last + 1);
        } else if (a.last == b.last) {
          Block inner = a, outer = b;
          outer.last = uint8_t(inner.first - 1);
          a = outer;
          b = inner;
        } else {
          Block inner = a, outer = b;
          Block copy = outer;
          outer.last = uint8_t(inner.first - 1);
          copy.first = uint8_t(inner.last + 1);
          a = outer;
          b = inner;
          insertBlock(blocks, j + 2, copy);
        }
      } else {
        removeBlock(blocks, j);
      }
    } else {
      // Here b lies inside a. If a carries w, b is dropped. Otherwise a is cut to leave b: it is
      // trimmed when the two end together, and otherwise it is split with the upper part inserted
      // after b.
      if (w == a.weight) {
        removeBlock(blocks, j + 1);
      } else if (a.last == b.last) {
        a.last = uint8_t(b.first - 1);
      } else {
        Block copy = a;
        copy.first = uint8_t(b.last + 1);
        a.last = uint8_t(b.first - 1);
        insertBlock(blocks, j + 2, copy);
      }
    }
  }
}

void tweenPoses(SPoseBone* target, const SPoseBone* source, float t, const CBoneSet::Block* blocks, int count) {
  for (int bi = 0; bi < count; ++bi) {
    // m is t scaled by the block's weight. For example, t = 0.5 and weight 0.5 move each bone a
    // quarter of the way toward source.
    const float m = t * blocks[bi].weight;
    for (int i = blocks[bi].first; i <= blocks[bi].last; ++i) {
      target[i].position += (source[i].position - target[i].position) * m;
      target[i].orientation = slerp(target[i].orientation, source[i].orientation, m);
      target[i].scale += (source[i].scale - target[i].scale) * m;
    }
  }
}
void tweenPoses(SPoseBone* target, const SPoseBone* source, float t, const CBoneSet& set) {
  tweenPoses(target, source, t, set.blockData(), set.blockCount());
}

void computePoseDifference(SPoseBone* d, const SPoseBone* base, const SPoseBone* pose, const CBoneSet::Block* blocks,
                           int count) {
  for (int bi = 0; bi < count; ++bi) {
    for (int i = blocks[bi].first; i <= blocks[bi].last; ++i) {
      const CQuat& bq = base[i].orientation;
      d[i].position = pose[i].position - base[i].position;
      // Negating w conjugates bq, which inverts it when bq has unit length, so d's rotation takes
      // base to pose. The scale difference is a ratio, so base scales must be non-zero.
      d[i].orientation = CQuat(-bq.w, bq.x, bq.y, bq.z) * pose[i].orientation;
      d[i].scale = CVector(pose[i].scale.x / base[i].scale.x, pose[i].scale.y / base[i].scale.y,
                           pose[i].scale.z / base[i].scale.z);
    }
  }
}
void computePoseDifference(SPoseBone* d, const SPoseBone* base, const SPoseBone* pose, const CBoneSet& set) {
  computePoseDifference(d, base, pose, set.blockData(), set.blockCount());
}

namespace {
float scaleByPower(float base, float difference, float k) {
  // A ratio of exactly 1 returns base unchanged and skips the log and exp. Otherwise the result is
  // base × difference^k: base 2, difference 4 and k 0.5 give 4.
  if (difference == 1.0f) return base;
  return float(double(base) * std::exp(double(k) * std::log(double(difference))));
}
}  // namespace

void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* d, float t,
                           const CBoneSet::Block* blocks, int count) {
  for (int bi = 0; bi < count; ++bi) {
    const float k = t * blocks[bi].weight;
    // When k is within 0.001 of 1, the difference is applied whole, without quatPow or raising the
    // scale ratios to a power.
    const bool full = std::fabs(k - 1.0f) < 0.001f;
    for (int i = blocks[bi].first; i <= blocks[bi].last; ++i) {
      // base is copied per bone because out may be base. Writing to out first would change b's
      // fields before they are read.
      const SPoseBone b = base[i];
      if (full) {
        out[i].position = b.position + d[i].position;
        out[i].orientation = b.orientation * d[i].orientation;
        out[i].scale = CVector(b.scale.x * d[i].scale.x, b.scale.y * d[i].scale.y, b.scale.z * d[i].scale.z);
      } else {
        out[i].position = b.position + d[i].position * k;
        out[i].orientation = b.orientation * quatPow(d[i].orientation, k);
        out[i].scale = CVector(scaleByPower(b.scale.x, d[i].scale.x, k), scaleByPower(b.scale.y, d[i].scale.y, k),
                               scaleByPower(b.scale.z, d[i].scale.z, k));
      }
    }
  }
}
void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* d, float t, const CBoneSet& set) {
  applyDifferenceToPose(out, base, d, t, set.blockData(), set.blockCount());
}

void poseToHome(SPoseBone* pose, const CBoneSet::Block* blocks, int count, const CVector* home) {
  for (int bi = 0; bi < count; ++bi) {
    for (int i = blocks[bi].first; i <= blocks[bi].last; ++i) {
      pose[i].position = home[i];
      // Sets an identity rotation (w comes first) and unit scale.
      pose[i].orientation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
      pose[i].scale = CVector(1.0f, 1.0f, 1.0f);
    }
  }
}
void poseToHome(SPoseBone* pose, const CBoneSet& set, const CVector* home) {
  poseToHome(pose, set.blockData(), set.blockCount(), home);
}

// Adds each bone's offset to its position, only for bones inside the set's blocks.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* offsets, const CBoneSet::Block* blocks, int count) {
  for (int bi = 0; bi < count; ++bi)
    for (int i = blocks[bi].first; i <= blocks[bi].last; ++i) pose[i].position += offsets[i];
}
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* offsets, const CBoneSet& set) {
  addDefaultBoneOrgToPose(pose, offsets, set.blockData(), set.blockCount());
}
