/*
 * Tests CBoneSet, a list of disjoint blocks of bones (first to last, inclusive) that each carry a
 * weight. It also tests the pose helpers that take such a set: bone-to-parent matrices, chaining
 * matrices along parents, pose difference and reapplication, tweening, resetting to home and
 * adding offsets. fortyBones gives one shared skeleton, and the Blocks matcher compares a set's
 * blocks with a list in order. The pose tests build their own small skeletons and pass the set, so
 * bones outside it are shown to stay untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/bone_set.h"
#include "anim/skeleton.h"

namespace {

// A chain of 40 bones; bone 10's subtree ends at 20.
CSkeleton& fortyBones() {
  // The skeleton is static so that each test gets the same pointer, which the assignment test
  // compares against. It is filled only the first time, while boneCount is still 0.
  static CSkeleton k;
  if (k.boneCount == 0) {
    k.boneCount = 40;
    for (int i = 0; i < 40; ++i) {
      // Each bone's parent is the one before it, and every subtree runs to bone 39 except bone
      // 10's, which ends at 20.
      k.bones[i].parent = i - 1;
      k.bones[i].lastDescendant = 39;
    }
    k.bones[10].lastDescendant = 20;
  }
  return k;
}

// B holds one block as plain values, so expected lists can be written as brace lists.
struct B {
  int first, last;
  float weight;
};

std::vector<B> blocksOf(const CBoneSet& s) {
  std::vector<B> out;
  for (int i = 0; i < s.blockCount(); ++i) out.push_back({s.block(i).first, s.block(i).last, s.block(i).weight});
  return out;
}

// Weights are compared exactly and the block order matters, so a merge or split that leaves equal
// bones but a different order fails the match.
MATCHER_P(Blocks, expect, "") {
  std::vector<B> got = blocksOf(arg);
  if (got.size() != expect.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].first != expect[i].first || got[i].last != expect[i].last || got[i].weight != expect[i].weight)
      return false;
  return true;
}

// Passing -1 covers bones 0 to boneCount - 1. Passing a bone covers that bone through its
// lastDescendant, so bone 10 covers 10 to 20.
TEST(BoneSet, ResetCoversEveryBoneOrOneSubtree) {
  CBoneSet s;
  s.reset(&fortyBones(), -1, 0.3f);
  EXPECT_THAT(s, Blocks(std::vector<B>{{0, 39, 0.3f}}));
  EXPECT_TRUE(s.isAllBones());
  s.reset(&fortyBones(), 10, 1.0f);
  EXPECT_THAT(s, Blocks(std::vector<B>{{10, 20, 1.0f}}));
  EXPECT_FALSE(s.isAllBones());
}

// For example, adding 10..20 at 0.5 over 0..39 at 1 gives three blocks. Adding 10..20 back at 1
// joins them into one, since neighbours that touch and have equal weights merge. A new range
// always overwrites the weight of any bones it overlaps.
TEST(BoneSet, AddRangeSplitsJoinsAndKeepsBlocksDisjoint) {
  struct Step {
    B add;
    std::vector<B> expect;
  };
  struct Case {
    const char* what;
    std::vector<B> start;
    std::vector<Step> steps;
  } cases[] = {
      {"split then rejoin",
       {{0, 39, 1.0f}},
       {{{10, 20, 0.5f}, {{0, 9, 1.0f}, {10, 20, 0.5f}, {21, 39, 1.0f}}}, {{10, 20, 1.0f}, {{0, 39, 1.0f}}}}},
      {"touching, equal weights join", {{10, 20, 0.5f}}, {{{5, 9, 0.5f}, {{5, 20, 0.5f}}}}},
      {"touching, other weights stay apart", {{10, 20, 0.5f}}, {{{5, 9, 0.3f}, {{5, 9, 0.3f}, {10, 20, 0.5f}}}}},
      {"gap before and after", {{10, 20, 0.5f}}, {{{0, 3, 1.0f}, {{0, 3, 1.0f}, {10, 20, 0.5f}}},
                                                 {{30, 39, 1.0f}, {{0, 3, 1.0f}, {10, 20, 0.5f}, {30, 39, 1.0f}}}}},
      {"same block new weight", {{10, 20, 0.5f}}, {{{10, 20, 0.7f}, {{10, 20, 0.7f}}}}},
      {"overlap from the left", {{10, 20, 0.5f}}, {{{5, 12, 0.7f}, {{5, 12, 0.7f}, {13, 20, 0.5f}}}}},
      {"overlap from the right", {{10, 20, 0.5f}}, {{{15, 25, 0.7f}, {{10, 14, 0.5f}, {15, 25, 0.7f}}}}},
      {"inner at the start", {{10, 20, 0.5f}}, {{{10, 12, 0.7f}, {{10, 12, 0.7f}, {13, 20, 0.5f}}}}},
      {"inner at the end", {{10, 20, 0.5f}}, {{{18, 20, 0.7f}, {{10, 17, 0.5f}, {18, 20, 0.7f}}}}},
      {"covering two blocks", {{2, 4, 0.5f}, {6, 8, 0.3f}}, {{{0, 10, 0.9f}, {{0, 10, 0.9f}}}}},
      {"covering the last block", {{0, 3, 0.5f}, {10, 20, 0.3f}}, {{{8, 25, 0.9f}, {{0, 3, 0.5f}, {8, 25, 0.9f}}}}},
  };
  for (const Case& c : cases) {
    CBoneSet s;
    // The skeleton is set without reset, so the set starts with no blocks and the start blocks are
    // built by addRange itself.
    s.skeleton = &fortyBones();
    for (const B& b : c.start) s.addRange(b.first, b.last, b.weight);
    for (const Step& step : c.steps) {
      s.addRange(step.add.first, step.add.last, step.add.weight);
      EXPECT_THAT(s, Blocks(step.expect)) << c.what;
    }
  }
}

// The two skeletons have the same bone count, so a.skeleton shows whether the assignment copied
// anything.
TEST(BoneSet, AssignmentCopiesOnlyWhenTheBlocksDiffer) {
  CSkeleton other;
  other.boneCount = 40;
  CBoneSet a, b;
  a.reset(&fortyBones(), -1, 1.0f);
  b.reset(&other, -1, 1.0f);
  a = b;
  EXPECT_EQ(a.skeleton, &fortyBones());  // same blocks: nothing copied
  // b now has blocks 0..2, 3..4 and 5..39, so it differs from a and the assignment copies the
  // blocks and the skeleton.
  b.addRange(3, 4, 0.5f);
  a = b;
  EXPECT_EQ(a.skeleton, &other);
  EXPECT_EQ(a.blockCount(), 3);
}

// CQuat takes w first.
SPoseBone poseBone(float w, float x, float y, float z, CVector s, CVector p) {
  SPoseBone b;
  b.orientation = CQuat(w, x, y, z);
  b.scale = s;
  b.position = p;
  return b;
}

// Only the 4 x 3 affine part is compared: three rotation-and-scale rows and the translation row.
void expectSameMatrix(const CXForm& a, const CXForm& b, float tol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << "," << c;
}

// The quaternion (1, 2, 3, 4) is scaled by 1/sqrt(30) to unit length. The doubled copy gives the
// same matrix, which shows the quaternion is normalised. Each rotation row is multiplied by its
// scale, so row 0 is unchanged (scale 1) and row 2 is tripled.
TEST(Pose, BoneToParentMatrixNormalisesTheQuaternionAndScalesRows) {
  const float n = 1.0f / std::sqrt(1.0f + 4.0f + 9.0f + 16.0f);
  SPoseBone unit = poseBone(1 * n, 2 * n, 3 * n, 4 * n, CVector(1, 2, 3), CVector(4, 5, 6));
  SPoseBone longer = unit;
  longer.orientation = CQuat(2 * unit.orientation.w, 2 * unit.orientation.x, 2 * unit.orientation.y,
                             2 * unit.orientation.z);
  CXForm a, b;
  unit.computeBoneToParentMatrix(a);
  longer.computeBoneToParentMatrix(b);
  expectSameMatrix(a, b, 1e-6f);
  CXForm rot = xformIdentity;
  rot.setRotationFromQuat(unit.orientation);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(a.m[0][c], rot.m[0][c], 1e-6f);
    EXPECT_NEAR(a.m[2][c], 3 * rot.m[2][c], 1e-6f);
  }
  EXPECT_EQ(a.getTrans(), CVector(4, 5, 6));
}

TEST(Pose, MatricesChainEachBoneAfterItsParent) {
  CSkeleton s;
  s.boneCount = 3;
  s.bones[0].parent = -1;
  s.bones[1].parent = 0;
  s.bones[2].parent = 0;
  const float h = std::sqrt(0.5f);
  SPoseBone pose[3] = {poseBone(h, 0, h, 0, CVector(2, 2, 2), CVector(10, 0, 0)),
                       poseBone(1, 0, 0, 0, CVector(1, 1, 1), CVector(0, 0, 1)),
                       poseBone(h, h, 0, 0, CVector(1, 1, 1), CVector(1, 0, 0))};
  CXForm m[3];
  // Each child's matrix is its local matrix times the root's, which is the parent applied after,
  // in row-vector order.
  s.computeMatricesForPose(m, pose);
  for (int i = 0; i < 3; ++i) {
    CXForm local;
    pose[i].computeBoneToParentMatrix(local);
    const CXForm expect = i == 0 ? local : local * m[0];
    expectSameMatrix(m[i], expect, 1e-5f);
  }
  // Bone 1 sits one unit along the root's turned, doubled z axis.
  EXPECT_NEAR(m[1].m[3][0], 12.0f, 1e-5f);
}

// With t at 1, applying the difference to the base must rebuild the pose exactly, within 1e-5 on
// every matrix element.
TEST(Pose, DifferenceThenFullApplicationReproducesThePose) {
  CSkeleton s;
  s.boneCount = 4;
  CBoneSet all;
  all.reset(&s, -1, 1.0f);
  SPoseBone base[4], pose[4], diff[4], out[4];
  for (int i = 0; i < 4; ++i) {
    base[i] = poseBone(std::cos(0.1f * i), std::sin(0.1f * i), 0, 0, CVector(1 + i, 1, 2), CVector(i, 0, 1));
    pose[i] = poseBone(std::cos(0.3f), 0, std::sin(0.3f), 0, CVector(2, 3 + i, 0.5f), CVector(0, i, 2));
  }
  computePoseDifference(diff, base, pose, all);
  // 0.9995f / 1.0f is simply 0.9995.
  for (float t : {1.0f, 0.9995f / 1.0f}) {
    applyDifferenceToPose(out, base, diff, t, all);
    for (int i = 0; i < 4; ++i) {
      CXForm a, b;
      out[i].computeBoneToParentMatrix(a);
      pose[i].computeBoneToParentMatrix(b);
      expectSameMatrix(a, b, 1e-5f);
    }
  }
  // 0.9995 takes the full branch: the scale is the exact product, not exp/log.
  applyDifferenceToPose(out, base, diff, 0.9995f, all);
  EXPECT_EQ(out[1].scale.y, base[1].scale.y * diff[1].scale.y);
  // Half way: scales multiply by the square root, a unit difference leaves the base.
  applyDifferenceToPose(out, base, diff, 0.5f, all);
  // Root base scale x is 1 and pose scale x is 2, so the difference is 2 and half of it is
  // sqrt(2). Position z goes linearly from 1 to 2, so it is 1.5.
  EXPECT_NEAR(out[0].scale.x, std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(out[0].position.z, 1.5f, 1e-6f);
  // In place on the base array.
  SPoseBone inPlace[4];
  for (int i = 0; i < 4; ++i) inPlace[i] = base[i];
  // The output may be the same array as the base.
  applyDifferenceToPose(inPlace, inPlace, diff, 1.0f, all);
  EXPECT_EQ(inPlace[3].position, pose[3].position);
}

TEST(Pose, TweenHomeAndOffsetsTouchOnlyTheSetsBones) {
  CSkeleton s;
  s.boneCount = 6;
  CBoneSet set;
  set.skeleton = &s;
  // Bones 1 and 2 get weight 0.5 and bone 4 gets 1. Bones 0, 3 and 5 are outside the set.
  set.addRange(1, 2, 0.5f);
  set.addRange(4, 4, 1.0f);
  SPoseBone target[6], source[6];
  for (int i = 0; i < 6; ++i) {
    target[i] = poseBone(1, 0, 0, 0, CVector(1, 1, 1), CVector(0, 0, 0));
    source[i] = poseBone(0, 1, 0, 0, CVector(3, 3, 3), CVector(8, 0, 0));
  }
  // Each set bone moves toward the source by t times its weight. For bone 4 that is 8 x 0.5 = 4 in
  // x, and scale goes from 1 to 3, ending at 2.
  tweenPoses(target, source, 0.5f, set);
  EXPECT_EQ(target[0].position.x, 0.0f);
  EXPECT_EQ(target[1].position.x, 2.0f);  // 0.5 x 0.5
  EXPECT_EQ(target[4].position.x, 4.0f);
  EXPECT_EQ(target[4].scale.y, 2.0f);
  EXPECT_EQ(target[5].position.x, 0.0f);
  CVector home[6], offsets[6];
  for (int i = 0; i < 6; ++i) {
    home[i] = CVector(float(i), 0, 0);
    offsets[i] = CVector(0, 1, 0);
  }
  // Set bones take their home position and the identity orientation. Bone 3 is not in the set and
  // keeps x 0.
  poseToHome(target, set, home);
  EXPECT_EQ(target[2].position, CVector(2, 0, 0));
  EXPECT_EQ(target[2].orientation, CQuat(1, 0, 0, 0));
  EXPECT_EQ(target[3].position.x, 0.0f);
  // The offsets add to the current positions, so bone 4 goes from home (4, 0, 0) to (4, 1, 0).
  addDefaultBoneOrgToPose(target, offsets, set);
  EXPECT_EQ(target[4].position, CVector(4, 1, 0));
  EXPECT_EQ(target[0].position.y, 0.0f);
}

}  // namespace
