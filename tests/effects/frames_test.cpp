/*
 * Tests the reference frames of loaded effects. Each test builds an effect description, writes and
 * loads it, sets up an instance, then computes every frame's transforms for one age. It checks
 * points carried through localToParent and back through parentToLocal. The fixture saves the
 * camera position and orientation before each test and restores them afterwards, since several
 * tests move the camera, and it destroys the instance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/pyrelle_frame.h"
#include "effects_test_support.h"

using namespace pyltest;

namespace {

// Compares each component with a tolerance of 1e-5, since transforms built from angles carry float
// rounding.
void expectNear(const CVector& a, const CVector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Checks only the upper 3x3 of the transform; the streamed i and j name the failing cell.
// Translation is checked separately through getTrans.
void expectIdentityRotation(const CXForm& x) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f) << i << j;
}

// Frames of an effect file, an instance set up for it, the camera kept.
class Frames : public SeededTest {
protected:
  void SetUp() override {
    SeededTest::SetUp();
    m_viewPos = gPYLCurrentViewPos;
    m_viewAngles = gPYLCurrentViewOrient;
  }
  void TearDown() override {
    instance.destroy();
    gPyrelle->setViewForProcess(m_viewPos, m_viewAngles);
    SeededTest::TearDown();
  }
  // Caches the effect before setting up the instance. An ASSERT failure here ends only this
  // helper, so the calling test body goes on.
  void load(const SPybEffect& e) {
    effect = loadEffect(writePyb(e));
    effect->cache();
    ASSERT_TRUE(effect->setupEffectInstance(&instance));
  }
  const SPylFrameInstance& frame(int i) { return *instance.frameInstances.getFrameInstance(i); }
  // Recomputes every frame of the instance for effect age t. A repeated t with an unmoved camera
  // computes nothing, as AnUnchangedTimeAndCameraComputeNothing shows.
  void update(float t) { effect->frames.computeAllXForms(t, &instance); }

  std::unique_ptr<CEffect> effect;
  CEffectInstance instance;

private:
  CVector m_viewPos;
  CEulerAngles m_viewAngles;
};

}  // namespace

TEST_F(Frames, EffectFrameFollowsTheInstance) {
  SPybEffect e;
  e.frames = {pybEffectFrame()};
  load(e);
  instance.position = CVector(1, 2, 3);
  update(0);
  // With no orientation set, the effect frame is a pure translation by the instance position, and
  // parentToLocal undoes it.
  expectNear(CVector(0, 0, 0) * frame(0).localToParent, CVector(1, 2, 3));
  expectNear(CVector(1, 2, 3) * frame(0).parentToLocal, CVector(0, 0, 0));
  // Turned a quarter about y: local +z goes to the orientation's third column.
  instance.orientation = pylGenMatrix(CEulerAngles(0, 1.5707964f, 0));
  // A new age is passed so the changed orientation is recomputed rather than skipped. (2, 2, 3) is
  // the position (1, 2, 3) plus local +z turned onto +x.
  update(1);
  expectNear(CVector(0, 0, 1) * frame(0).localToParent, CVector(2, 2, 3));
  expectNear(CVector(2, 2, 3) * frame(0).parentToLocal, CVector(0, 0, 1));
}

TEST_F(Frames, ChildAndOrientFrames) {
  SPybEffect e;
  e.variables = {pybVectorConstant(0, 5, 0), pybOrientConstant(0, 0.5f, 0)};
  // Frame 1 places variable 0 relative to the world. Frame 2 places it relative to frame 0 but
  // takes its turn from the world. Frame 3 turns frame 0 by variable 1. Frame 4 names parents 40
  // and -3 and variables -8, none of which exist.
  e.frames = {pybEffectFrame(), pybChildFrame(-2, -2, 0, -5), pybChildFrame(0, -2, 0, -5), pybOrientFrame(0, 1, true),
              pybChildFrame(40, -3, -8, -8)};
  load(e);
  instance.position = CVector(10, 0, 0);
  instance.orientation = pylGenMatrix(CEulerAngles(0, 1.0f, 0));
  update(0);
  // In the world: translation (0, 5, 0), no rotation.
  expectNear(frame(1).localToParent.getTrans(), CVector(0, 5, 0));
  expectIdentityRotation(frame(1).localToParent);
  expectNear(CVector(0, 5, 0) * frame(1).parentToLocal, CVector(0, 0, 0));
  // Placed by the effect frame, turned by the world: moves, does not turn.
  expectNear(frame(2).localToParent.getTrans(), CVector(0, 5, 0) * frame(0).localToParent);
  expectIdentityRotation(frame(2).localToParent);
  // An orient frame keeps its origin at (0, 0, 0) and turns with its parent.
  expectNear(frame(3).localToParent.getTrans(), CVector(0, 0, 0));
  const CVector forward = CVector(0, 0, 1) * frame(3).localToParent;
  // The instance heading 1.0 plus the orient constant's 0.5 gives 1.5, so local +z maps to (sin
  // 1.5, 0, cos 1.5).
  const float expectedHeading = 1.5f;
  expectNear(forward, CVector(std::sin(expectedHeading), 0, std::cos(expectedHeading)));
  expectNear(forward * frame(3).parentToLocal, CVector(0, 0, 1));
  EXPECT_TRUE(static_cast<CPylOrientFrame*>(effect->frames.getFrame(3))->flag);
  // Parents that name no frame are the world's; missing variables the zero constants.
  auto* orphan = static_cast<CPylChildFrame*>(effect->frames.getFrame(4));
  EXPECT_EQ(orphan->positionParent, gPylWorldFrame);
  EXPECT_EQ(orphan->orientationParent, gPylWorldFrame);
  EXPECT_EQ(orphan->position, &kPyrelleConstantZeroVector);
  EXPECT_EQ(orphan->orientation, &kPyrelleConstantZeroOrient);
  expectNear(frame(4).localToParent.getTrans(), CVector(0, 0, 0));

  auto* child = static_cast<CPylChildFrame*>(effect->frames.getFrame(2));
  // Swapping frame 0 for the screen frame as a parent reports true when a parent changed. The
  // repeat reports false because no parent names frame 0 any longer.
  EXPECT_TRUE(child->updateParentFrames(effect->frames.getFrame(0), gPylScreenFrame));
  EXPECT_EQ(child->positionParent, gPylScreenFrame);
  EXPECT_FALSE(child->updateParentFrames(effect->frames.getFrame(0), gPylScreenFrame));
  // Removing the variable the child reads its position from points that position at the
  // zero-vector constant.
  effect->removeVariablePointer(effect->variables[0]);
  EXPECT_EQ(child->position, &kPyrelleConstantZeroVector);
}

TEST_F(Frames, AnUnchangedTimeAndCameraComputeNothing) {
  SPybEffect e;
  e.frames = {pybEffectFrame()};
  load(e);
  instance.position = CVector(1, 0, 0);
  update(0.5f);   // a new instance always computes
  expectNear(frame(0).localToParent.getTrans(), CVector(1, 0, 0));
  instance.position = CVector(2, 0, 0);
  // Same age and same camera: the stored transform keeps (1, 0, 0), even though the instance moved
  // to 2.
  update(0.5f);
  expectNear(frame(0).localToParent.getTrans(), CVector(1, 0, 0));
  // Moving the camera alone forces a recompute, which picks up the position set earlier.
  gPyrelle->setViewForProcess(CVector(0, 0, -9), CEulerAngles(0, 0, 0));
  update(0.5f);   // the camera moved
  expectNear(frame(0).localToParent.getTrans(), CVector(2, 0, 0));
  instance.position = CVector(3, 0, 0);
  update(0.75f);  // the age moved
  expectNear(frame(0).localToParent.getTrans(), CVector(3, 0, 0));
}

TEST_F(Frames, SharedFramesAndIndices) {
  SPybEffect e;
  load(e);
  EXPECT_EQ(effect->frames.getFrameCount(), 0);
  EXPECT_EQ(instance.frameInstances.count, 0);
  CPyrelleRefFrameArray& a = effect->frames;
  // Negative indices reach the shared frames: -1 screen, -2 world, -4 velocity, -5 face-camera.
  // -3, -6 and, with no frames loaded, index 0 give null.
  EXPECT_EQ(a.getFrame(-1), gPylScreenFrame);
  EXPECT_EQ(a.getFrame(-2), gPylWorldFrame);
  EXPECT_EQ(a.getFrame(-3), nullptr);
  EXPECT_EQ(a.getFrame(-4), gPylVelocityFrame);
  EXPECT_EQ(a.getFrame(-5), gPylFaceCameraFrame);
  EXPECT_EQ(a.getFrame(-6), nullptr);
  EXPECT_EQ(a.getFrame(0), nullptr);
  const int indices[] = {-2, -1, -4, -5};
  const CPyrelleRefFrame* frames[] = {gPylWorldFrame, gPylScreenFrame, gPylVelocityFrame, gPylFaceCameraFrame};
  const int types[] = {1, 2, 6, 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i]->getFrameIndex(), indices[i]);
    EXPECT_EQ(frames[i]->getFrameType(), types[i]);
    // Shared frames belong to no effect's frame array.
    EXPECT_EQ(frames[i]->array, nullptr);
  }
  expectIdentityRotation(gPylWorldFrameInstance->localToParent);
  expectIdentityRotation(gPylVelocityFrameInstance->parentToLocal);
  // The screen frame is the camera's placement.
  const CVector eye(1, 2, 3);
  const CEulerAngles look(0.1f, 0.2f, 0.3f);
  gPyrelle->setViewForProcess(eye, look);
  expectNear(CVector(0, 0, 0) * gPylScreenFrameInstance->localToParent, eye);
  expectNear(eye * gPylScreenFrameInstance->parentToLocal, CVector(0, 0, 0));
  // More frames than an instance can hold: the effect loads, no instance sets up.
  SPybEffect many;
  // 97 frames load into the effect, but setting up an instance from it fails, so callers must
  // check setupEffectInstance's result.
  many.frames.assign(97, pybEffectFrame());
  auto big = loadEffect(writePyb(many));
  EXPECT_EQ(big->frames.getFrameCount(), 97);
  CEffectInstance other;
  EXPECT_FALSE(big->setupEffectInstance(&other));
}
