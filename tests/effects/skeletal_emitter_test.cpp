// The skeletal emitter on the anim tests' rig: particles every 1/density
// feet along the enabled bones, the spacing carried from bone to bone, each
// particle drawn for one frame.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/instance_fixture.h"
#include "core/scratch_memory.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "particle_test_support.h"

namespace {

using namespace ptest;

class SkeletalEmitter : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    // Posing the rig takes scratch blocks.
    ownsScratch = gScratchMemory == nullptr;
    if (ownsScratch) initScratchMemory();
    instance_fixture::InstanceTest::SetUp();
    gPyrelle->init();
    modelOrientation.identity();
  }
  void TearDown() override {
    instance_fixture::InstanceTest::TearDown();
    if (ownsScratch) killScratchMemory();
  }
  void attach(CRun& run) {
    run.instance.attachmentKind = 4;
    run.instance.attachmentTarget = &instance;
    run.instance.attachmentPointer2 = &modelPosition;
    run.instance.attachmentPointer3 = &modelOrientation;
  }
  CVector boneWorld(int bone) { return modelPosition + instance.getOneMatrix(bone)->getTrans(); }
  CVector modelPosition{10, 0, 0};
  CMatrix modelOrientation;
  bool ownsScratch = false;
};

float length(const CVector& v) { return std::sqrt(v * v); }

TEST_F(SkeletalEmitter, ParticlesEveryTenthOfAFootAlongEnabledBonesCarryingTheSpacing) {
  std::vector<SPybBoneEntry> bones(3);
  bones[0] = {true, 9.0f, 10.0f};   // the root has no parent: nothing
  bones[1] = {true, 0.5f, 10.0f};
  bones[2] = {true, 0.25f, 10.0f};
  CRun run(systemOf({pybSkeletalEmitter(bones), pybInitialSize(true, -3, -3, -3, -2)}));
  attach(run);
  run.step(1.0f / 30.0f);

  const CVector root = boneWorld(0), spine = boneWorld(1), head = boneWorld(2);
  const float l1 = length(spine - root), l2 = length(head - spine);
  ASSERT_GT(l1, 0.0f);
  ASSERT_GT(l2, 0.0f);
  const int n = run.count();
  ASSERT_GT(n, 2);
  // Distance along the chain root -> spine -> head of each particle, in
  // creation order; the width tells the bone.
  std::vector<float> along;
  for (int i = 0; i < n; ++i) {
    const CVector p = run.position(i);
    const bool onFirst = run.at<CVector>(i, eParticleAttribInitialSize) == CVector(0.5f, 0.5f, 0.5f);
    if (!onFirst) EXPECT_EQ(run.at<CVector>(i, eParticleAttribInitialSize), CVector(0.25f, 0.25f, 0.25f));
    const CVector a = onFirst ? root : spine, b = onFirst ? spine : head;
    EXPECT_NEAR(length(p - a) + length(b - p), length(b - a), 1e-4f) << i;   // on the bone
    along.push_back(onFirst ? length(p - root) : l1 + length(p - spine));
  }
  EXPECT_NEAR(along[0], 0.0f, 1e-5f);
  for (int i = 1; i < n; ++i) EXPECT_NEAR(along[size_t(i)] - along[size_t(i) - 1], 0.1f, 1e-4f) << i;
  EXPECT_GT(along.back(), l1 + l2 - 0.1f - 1e-4f);
  EXPECT_LT(along.back(), l1 + l2);

  // Each frame replaces the last one's particles.
  run.step(1.0f / 30.0f);
  EXPECT_EQ(run.count(), n);
}

TEST_F(SkeletalEmitter, NothingWithoutTheAttachmentOrWithoutPositiveDensity) {
  std::vector<SPybBoneEntry> bones(3, SPybBoneEntry{true, 1.0f, 10.0f});
  CRun detached(systemOf({pybSkeletalEmitter(bones)}));
  detached.step(0.1f);
  EXPECT_EQ(detached.count(), 0);

  bones[1].density = 0.0f;
  bones[2].density = -5.0f;
  CRun stuck(systemOf({pybSkeletalEmitter(bones)}));
  attach(stuck);
  stuck.step(0.1f);
  EXPECT_EQ(stuck.count(), 0);
}

}  // namespace
