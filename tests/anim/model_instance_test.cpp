// The deformable model instance: binding, channels, tweens and snapshots,
// time with events, loops and holds, the default poser, matrices, edits,
// tags, drawing and parts.

#include <cmath>
#include <vector>

#include "fatal_capture.h"
#include "instance_fixture.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_context.h"

namespace {

using namespace instance_fixture;

// Records the events the instance delivers.
class EventSpy : public IDeformableModelPoser {
public:
  void animationEventHandler(const SAnimationEvent* event) override { data.push_back(int(event->data)); }
  std::vector<int> data;
};

TEST_F(InstanceTest, BindingMakesTheFullModelChannelAndTheHomePose) {
  EXPECT_EQ(instance.getBoneCount(), 9);
  ASSERT_EQ(instance.getChannelCount(), 1);
  EXPECT_STREQ(instance.channel(0).name, "Full Model");
  EXPECT_TRUE(instance.channel(0).boneSet.isAllBones());
  EXPECT_EQ(instance.getPaletteCount(), 1);
  EXPECT_FLOAT_EQ(instance.getPoseBuffer()[1].position.y, 1.0f);  // the model's bone offset
  EXPECT_EQ(instance.getSkeletonPtr(), instance.getModelPtr()->peekSkeletonPtr());
  EXPECT_EQ(instance.getMemoryUsage(), int(sizeof(CDeformableModelInstance)) + 9 * 168);

  CDeformableModelInstance unbound;
  EXPECT_EQ(unbound.getSkeletonPtr(), nullptr);
  EXPECT_EQ(fatalMessageOf([&] { unbound.setAnimation(1, 0.0f, 0.0f, 0); }),
            "CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
  const CBoundingBox3D box = unbound.getGoodBoundingBox();  // a one-foot cube
  EXPECT_FLOAT_EQ(box.min.x, -0.5f);
  EXPECT_FLOAT_EQ(box.max.z, 0.5f);
}

TEST_F(InstanceTest, ChannelsOrderByPriorityAndLookChannelsAreUnique) {
  EXPECT_EQ(instance.addChannel(0.0f, 2, std::string(80, 'c').c_str(), eChannelHeadLook), 1);
  EXPECT_EQ(std::string(instance.channel(1).name).size(), 63u);
  EXPECT_EQ(instance.channelInOrder(1), 1);  // equal priority: after the existing channel
  EXPECT_EQ(instance.addChannel(-1.0f, 2, "HeadLook", eChannelHeadLook), 2);
  EXPECT_EQ(instance.channelInOrder(0), 2);
  EXPECT_EQ(instance.addChannel(5.0f, -1, "fourth", eChannelNormal), -1);
  EXPECT_EQ(instance.findChannelByName("headlook"), 2);

  CDeformableModelInstance other;
  bind(other, "hero");
  EXPECT_EQ(other.addChannel(1.0f, 2, "HeadLook", eChannelHeadLook), 1);
  EXPECT_EQ(other.addChannel(1.0f, 2, "headlook", eChannelHeadLook), -1);
  EXPECT_EQ(other.addChannel(1.0f, 2, "x", eChannelEyeLook), 2);
  other.setModelPtr(nullptr);
}

TEST_F(InstanceTest, TweensKeepTheOldAnimationLiveThenFreezeASnapshot) {
  instance.setAnimation(kWalk, 4.0f, 0.0f, 0);
  EXPECT_FLOAT_EQ(rootX(), 4.0f);
  instance.setAnimation(kRun, 0.0f, 0.5f, 0);
  const CBlendChannel& c = instance.channel(0);
  EXPECT_EQ(c.previous.animation, kWalk);
  EXPECT_EQ(c.snapshot, nullptr);  // not tweening before: the old animation stays live
  EXPECT_FLOAT_EQ(rootX(), 4.0f);
  EXPECT_FLOAT_EQ(instance.getAnimationPct(kWalk, 0), 1.0f);

  instance.advance(0.25f);  // 7.5 frames; walk runs into its held end at 10
  EXPECT_FLOAT_EQ(c.tweenWeight, 0.5f);
  EXPECT_FLOAT_EQ(c.frame, 7.5f);
  EXPECT_FLOAT_EQ(c.previous.frame, 10.0f);
  EXPECT_FLOAT_EQ(rootX(), 107.5f + 0.5f * (10.0f - 107.5f));
  EXPECT_FLOAT_EQ(instance.getAnimationPct(kRun, 0), 0.5f);

  // A request during the tween freezes the blended pose.
  instance.setAnimation(kJog, 0.0f, 0.5f, 0);
  ASSERT_NE(c.snapshot, nullptr);
  EXPECT_EQ(gTweenPoseHeap->size(), 1);
  EXPECT_FLOAT_EQ(rootX(), 58.75f);
  instance.advance(0.25f);
  EXPECT_FLOAT_EQ(rootX(), 307.5f + 0.5f * (58.75f - 307.5f));
  instance.advance(0.5f);
  EXPECT_EQ(c.snapshot, nullptr);
  EXPECT_EQ(gTweenPoseHeap->size(), 0);
  EXPECT_FLOAT_EQ(c.tweenWeight, 0.0f);
  EXPECT_FLOAT_EQ(instance.getAnimationPct(kJog, 0), 1.0f);  // no tween: 1 whatever the weight
  instance.channel(0).weight = 0.3f;
  EXPECT_FLOAT_EQ(instance.getAnimationPct(kJog, 0), 1.0f);
  EXPECT_FLOAT_EQ(instance.getAnimationPct(kRun, 0), 0.0f);
}

TEST_F(InstanceTest, EventsFireInOrderOncePerStep) {
  EventSpy spy;
  instance.setPoser(&spy);
  instance.setAnimation(kWave, 0.0f, 0.0f, 0);
  instance.advance(0.1f);  // frames 0 to 3: the events at 0 and 2
  EXPECT_EQ(spy.data, (std::vector<int>{10, 20}));
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 3.0f);
  instance.advance(1.0f);
  EXPECT_EQ(spy.data, (std::vector<int>{10, 20, 50}));
  instance.setAnimation(kWave, 2.0f, 0.0f, 0);  // an event exactly at the start fires
  instance.advance(0.01f);
  EXPECT_EQ(spy.data.back(), 20);
  instance.setPoser(nullptr);
  EXPECT_EQ(instance.getPoser(), gDefaultDeformableModelPoser);
}

TEST_F(InstanceTest, LoopsWrapAtMostTenTimesAndHoldsStop) {
  instance.setAnimation(kLoop, 0.0f, 0.0f, 0);
  instance.advance(100.0f / 30.0f * 1.05f);  // 105 frames: ten laps of 10 frames, the rest dropped
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 0.0f);
  instance.advance(5.0f / 30.0f);
  EXPECT_NEAR(instance.channel(0).frame, 5.0f, 1e-4f);

  instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
  instance.advance(2.0f);
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 10.0f);  // held at the last frame
  // Root motion: the raw files cancel nothing here, so nothing accumulates.
  EXPECT_FLOAT_EQ(instance.accumulatedMovement.x, 0.0f);
}

TEST_F(InstanceTest, HoldingTweensFreezeTheNewAnimationAndExitTweensShortenTheEnd) {
  EventSpy spy;
  instance.setPoser(&spy);
  instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
  instance.setAnimation(kHold, 0.0f, 0.2f, 0);
  instance.advance(0.1f);
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 0.0f);  // held at its start
  EXPECT_TRUE(spy.data.empty());                     // and silent
  instance.advance(0.15f);                           // the tween ends
  instance.advance(0.1f);
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 3.0f);
  EXPECT_EQ(spy.data, (std::vector<int>{1}));

  instance.setAnimation(kShort, 0.0f, 0.0f, 0);  // exit tween 0.1 s: the end is frame 7
  instance.advance(2.0f);
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 7.0f);
  instance.setPoser(nullptr);
}

TEST_F(InstanceTest, RequestsOutsideTheSkeletonAreNoneAndRangesSeeEverySlot) {
  instance.setAnimation(99, 0.0f, 0.0f, 0);
  EXPECT_EQ(instance.channel(0).animation, 0);
  EXPECT_EQ(instance.getCurrentAnimationPtr(0), instance.getSkeletonPtr()->animationOutputs[0]);
  EXPECT_EQ(instance.getTweenAnimationPtr(0), nullptr);
  EXPECT_EQ(instance.getAnimationPtr(-1), nullptr);
  instance.setAnimation(kWalk, 15.0f, 0.0f, 0);  // past the end: starts at 0
  EXPECT_FLOAT_EQ(instance.channel(0).frame, 0.0f);
  EXPECT_STREQ(instance.getCurrentAnimationName(0), "walk");

  // Slot 2 was never added: its animation 0 ("base") has the range at 0..5.
  EXPECT_TRUE(instance.isInRange(5, -1));
  EXPECT_FALSE(instance.isInRange(5, 0));
  EXPECT_FALSE(instance.isInRange(6, -1));
}

TEST_F(InstanceTest, PoserBlendsSnapshotsDifferencesAndSnapsWeights) {
  SPoseBone* scratch = new SPoseBone[9];
  // A fading channel with a snapshot and no animation: e x previous weight.
  instance.setAnimation(kWalk, 4.0f, 0.0f, 0);
  instance.setAnimation(kRun, 0.0f, 0.5f, 0);
  CAnimInfo fadeOut(0, 0.0f, 1.0f, 0);
  fadeOut.prevPoseMode = ePrevTweenPoseAlways;
  instance.setAnimation(fadeOut);
  CBlendChannel& c = instance.channel(0);
  ASSERT_NE(c.snapshot, nullptr);
  c.tweenWeight = 0.5f;
  EXPECT_FLOAT_EQ(gDefaultDeformableModelPoser->getModelChannelPose(&instance, scratch, 0), 0.5f * c.previous.weight);
  EXPECT_FLOAT_EQ(scratch[0].position.x, c.snapshot->value.bones[0].position.x);

  // Weights snap: 0.0005 is nothing, 0.9995 is everything.
  instance.setAnimation(kRun, 3.0f, 0.0f, 0);
  c.weight = 0.0005f;
  EXPECT_EQ(gDefaultDeformableModelPoser->getModelChannelPose(&instance, scratch, 0), 0.0f);
  EXPECT_FLOAT_EQ(rootX(), 0.0f);
  c.weight = 0.9995f;
  EXPECT_EQ(gDefaultDeformableModelPoser->getModelChannelPose(&instance, scratch, 0), 1.0f);
  EXPECT_FLOAT_EQ(rootX(), 103.0f);

  // A difference channel with reference -1 subtracts its own reference frame.
  const int diff = instance.addChannel(1.0f, -1, "diff", eChannelDifference);
  CAnimInfo d(kDiff, 6.0f, 0.0f, diff);
  d.referenceFrame = 2.0f;
  instance.setAnimation(d);
  c.weight = 1.0f;
  EXPECT_FLOAT_EQ(rootX(), 103.0f + 4.0f);  // run at 3, plus run(6) - run(2)

  // A look channel asked while a snapshot is taken answers 1 and the pose.
  const int look = instance.addChannel(2.0f, -1, "look", eChannelHeadLook);
  instance.channel(look).animation = 1;
  generatingPrevTweenPose = true;
  EXPECT_EQ(gDefaultDeformableModelPoser->getModelChannelPose(&instance, scratch, look), 1.0f);
  generatingPrevTweenPose = false;
  EXPECT_FLOAT_EQ(scratch[0].position.x, instance.getPoseBuffer()[0].position.x);
  EXPECT_FLOAT_EQ(tweenInterpFunctionOverride(0.5f, 0x10), 0.5f);
  EXPECT_NEAR(tweenInterpFunctionOverride(0.25f, 0x10), 0.1464466f, 1e-6f);
  EXPECT_EQ(tweenInterpFunctionOverride(0.9995f, 0), 1.0f);
  delete[] scratch;
}

TEST_F(InstanceTest, MatricesInvalidateDescendantsAndCopyToThePreviousFrameFirst) {
  gFrameNumber = 100;
  const CVector head = instance.getBoneOrgInBodySpace(2);
  EXPECT_FLOAT_EQ(head.y, 2.0f);
  EXPECT_FLOAT_EQ(instance.getBoneOrgInBodySpace(3).y, 2.0f);
  instance.setBoneOrgInParentBoneSpace(1, CVector(0, 5, 0));  // the spine
  EXPECT_TRUE(instance.isBoneMatrixValid(0));
  EXPECT_FALSE(instance.isBoneMatrixValid(1));
  EXPECT_FALSE(instance.isBoneMatrixValid(4));
  EXPECT_FLOAT_EQ(instance.getBoneOrgInBodySpace(4).y, 6.0f);  // recomputed from the edited spine

  // A new frame: the previous matrices are this frame's before any change.
  gFrameNumber = 101;
  instance.setBoneOrgInBodySpace(2, CVector(1, 8, 0));
  EXPECT_FLOAT_EQ(instance.getOneMatrix(2)->m[3][0], 1.0f);
  EXPECT_FLOAT_EQ(instance.getPreviousMatrices()[2].m[3][1], 6.0f);
  CVector delta;
  CEulerAngles turn;
  instance.getBoneDelta(2, &delta, &turn);
  EXPECT_FLOAT_EQ(delta.x, 1.0f);
  EXPECT_FLOAT_EQ(delta.y, 2.0f);
  EXPECT_FLOAT_EQ(turn.heading, 0.0f);
  instance.getBoneDelta(2, nullptr, nullptr);

  // Body orientation round trip through the parent chain.
  const CQuat quarter(std::cos(0.3926991f), 0, std::sin(0.3926991f), 0);
  instance.setBoneOrientInParentBoneSpace(1, quarter);
  instance.setBoneOrientInBodySpace(2, quarter * quarter);
  const CQuat body = instance.calcBoneOrientInBodySpace(2);
  EXPECT_NEAR(std::fabs(body.w), std::cos(0.7853982f), 1e-5f);
  EXPECT_NEAR(instance.getBoneOrientInParentBoneSpace(2).w, std::cos(0.3926991f), 1e-5f);  // the rest of the turn
}

TEST_F(InstanceTest, TagsFallBackOnTheModelsStaticTag) {
  CXForm out;
  float weight = -1.0f;
  EXPECT_TRUE(instance.getTagToBodyMatrix("HAND", &out, &weight, -1));
  EXPECT_FLOAT_EQ(weight, 1.0f);
  EXPECT_FLOAT_EQ(out.m[3][0], 0.5f);  // the tag's offset on the spine at y 1
  EXPECT_FLOAT_EQ(out.m[3][1], 1.0f);
  CVector at;
  EXPECT_TRUE(instance.getTagToBodyPos("hand", &at, nullptr, -1));
  EXPECT_FLOAT_EQ(at.x, 0.5f);
  EXPECT_FALSE(instance.getTagToBodyMatrix("foot", &out, &weight, -1));
  EXPECT_FLOAT_EQ(weight, 0.0f);
}

TEST_F(InstanceTest, PartsDrawingAndTheDisplayList) {
  const float top = instance.getGoodBoundingBox().max.y;
  EXPECT_FLOAT_EQ(top, 2.25f);  // the head part at y 2
  instance.setPartStatus(1, false);
  EXPECT_FLOAT_EQ(instance.getGoodBoundingBox().max.y, 1.0f);
  EXPECT_FALSE(instance.getPartStatus(1));
  EXPECT_FALSE(instance.getPartStatus(2));  // past the model's parts
  EXPECT_EQ(fatalMessageOf([&] { instance.setPartStatus(2, true); }),
            "CDeformableModel::setPartStatus - bogus part number 2 for model hero");

  CDisplayList list;
  list.reset();
  SDeformableModelRenderOptions options;
  options.lod = 1;
  SDeformableModelDisplayListData* data = instance.setupDisplayListData(list, nullptr, options);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->packetCount, 1);  // the head's packet went with its part
  EXPECT_EQ(data->packets[0]->faceCount, 1);
  EXPECT_EQ(data->boneTransforms[2].m[3][1], instance.getMatrices()[2].m[3][1]);
  EXPECT_EQ(instance.getLodState(), -1);  // a forced level resets the state
  EXPECT_EQ(instance.getCurrentLod(), 1);

  options.renderOpaque = options.renderTransparent = false;
  EXPECT_EQ(instance.setupDisplayListData(list, nullptr, options), nullptr);

  // Drawing the block loads the bone table under the instance's identity.
  CMini3D::stats.reset();
  SDisplayListCallbackInfo info;
  CDisplayListNode node{};
  node.userData = data;
  node.ownerWord = instance.getIdentity();
  info.node = &node;
  CDeformableModelInstance::displayListCallback(&info);
  EXPECT_EQ(CMini3D::boneCacheID, instance.getIdentity());
  EXPECT_EQ(CMini3D::stats.primitives, 1u);
  CMini3D::boneCacheID = 0;
}

}  // namespace
