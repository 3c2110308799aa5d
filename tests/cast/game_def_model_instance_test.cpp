// The game model instance: playing by index and name on the three channels,
// the channel queries, world-space bones and tags through the owner, and the
// routing of animation events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/instance_fixture.h"
#include "anim/skeleton_graph.h"
#include "cast/game_def_model_instance.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "framework/actor.h"
#include "tools/pyb_writer.h"

namespace {

using namespace instance_fixture;

// Every red-text line is appended as "channel: text" with no separator between lines, so said()
// can only test for substrings.
std::string gLines;
void captureLine(const char* channel, const char* text) {
  gLines += channel;
  gLines += ": ";
  gLines += text;
}

class GameDefModelInstance : public InstanceTest {
protected:
  void SetUp() override {
    InstanceTest::SetUp();
    // The echo hook and the global random seed are saved here and restored in TearDown, so other
    // tests are not affected by this fixture's changes.
    savedEcho = gRedTextEcho;
    gRedTextEcho = captureLine;
    gLines.clear();
    savedSeed = gRandomNumber.load();
    // The "hero" model comes from the instance fixture; setup binds the instance to the owner.
    gdm.setModelName("hero");
    String error;
    CStrList warnings;
    ASSERT_TRUE(gdm.setup(&owner, error, warnings)) << (const char*)error;
    // The owner's position (10, 0, 5) is the fallback value that the tag and bone tests expect
    // whenever a lookup fails.
    owner.pos = CVector(10, 0, 5);
  }
  void TearDown() override {
    // The model pointer is cleared before the base fixture tears down.
    gdm.setModelPtr(nullptr);
    gRedTextEcho = savedEcho;
    gRandomNumber = savedSeed;
    InstanceTest::TearDown();
  }
  bool said(const char* text) const { return gLines.find(text) != std::string::npos; }

  void (*savedEcho)(const char*, const char*) = nullptr;
  int32_t savedSeed = 0;
  CActor owner;
  CGameDefModelInstance gdm;
};

TEST_F(GameDefModelInstance, SetupTakesTheOwnerAndPosesItself) {
  // After setup the instance holds a handle to its owner and acts as its own poser; a model that
  // fails to load leaves that handle null.
  EXPECT_EQ(gdm.m_hActor_This.ptr(), &owner);
  EXPECT_EQ(gdm.getPoser(), static_cast<IDeformableModelPoser*>(&gdm));
  CGameDefModelInstance missing;
  missing.setModelName("nobody_here");
  String error;
  CStrList warnings;
  EXPECT_FALSE(missing.setup(&owner, error, warnings));
  EXPECT_TRUE(missing.m_hActor_This.ptr() == nullptr);
}

TEST_F(GameDefModelInstance, BadChannelsAndIndicesAreRefused) {
  // The animation count is one past the last valid index, so it is refused just like -1.
  const int count = int(gdm.getSkeletonPtr()->animationOutputs.size());
  const struct {
    int animation, channel;
    const char* message;
  } rows[] = {{kWalk, 3, "bAnimation_PlayByIndex(1,3): nChannel OOB"},
              {kWalk, -1, "bAnimation_PlayByIndex(1,-1): nChannel OOB"},
              {-1, 0, "bAnimation_PlayByIndex(-1,0): animation OOB"},
              {count, 0, "animation OOB"}};
  // Channels 3 and -1 fall outside the valid range 0 to 2; each refusal logs its own message
  // together with a SKELETON line.
  for (const auto& r : rows) {
    gLines.clear();
    EXPECT_FALSE(gdm.bAnimation_PlayByIndex(r.animation, r.channel, true, 0, 0, 1, -3)) << r.message;
    EXPECT_TRUE(said(r.message)) << gLines;
    EXPECT_TRUE(said("SKELETON")) << gLines;
  }
  EXPECT_FALSE(gdm.bAnimation_PlayByName("no_such_animation", 0, true, 0, 0, true, 1, -3));
  gLines.clear();
  // With the logging flag false, a null name fails without any output; with the flag true, it logs
  // "animation NULL".
  EXPECT_FALSE(gdm.bAnimation_PlayByName(nullptr, 0, true, 0, 0, false, 1, -3));
  EXPECT_TRUE(gLines.empty());
  EXPECT_FALSE(gdm.bAnimation_PlayByName(nullptr, 0, true, 0, 0, true, 1, -3));
  EXPECT_TRUE(said("bAnimation_PlayByName((null),0): animation NULL"));
  // An out-of-range channel yields -1 for the index query and an empty string for the name query.
  EXPECT_EQ(gdm.nAnimation_GetAnimationIndexCurrent(7), -1);
  EXPECT_TRUE(said("nAnimation_GetAnimationIndexCurrent(7): channel OOB"));
  EXPECT_STREQ(gdm.szAnimation_GetAnimationCurrent(-2), "");
}

TEST_F(GameDefModelInstance, ReplayWithoutRestartWaitsForChannelZeroToComplete) {
  ASSERT_TRUE(gdm.bAnimation_PlayByName("walk", 0, true, 0, 0, true, 1, -2));
  gdm.advance(0.1f);
  const float frame = gdm.channel(0).frame;
  ASSERT_GT(frame, 0.0f);
  // Channel 1 was asked, channel 0 still plays walk: nothing changes.
  EXPECT_TRUE(gdm.bAnimation_PlayByIndex(kWalk, 1, false, 0, 0, 1, -2));
  EXPECT_EQ(gdm.nAnimation_GetAnimationIndexCurrent(1), gdm.channel(1).animation);
  EXPECT_NE(gdm.channel(1).animation, kWalk);
  EXPECT_FLOAT_EQ(gdm.channel(0).frame, frame);
  EXPECT_TRUE(gdm.bAnimation_PlayByIndex(kWalk, 0, false, 0, 0, 1, -2));
  EXPECT_FLOAT_EQ(gdm.channel(0).frame, frame);
  // The loop is capped at 100 steps of 0.1, which is ten seconds of play.
  for (int i = 0; i < 100 && !gdm.bAnimation_Complete(0, false); ++i) gdm.advance(0.1f);
  ASSERT_TRUE(gdm.bAnimation_Complete(0, false));
  EXPECT_FLOAT_EQ(gdm.fAnimation_GetPercent(0), 1.0f);
  // Once channel 0 has completed (percent 1), the same non-restart call starts walk again, so the
  // percent drops below 1.
  EXPECT_TRUE(gdm.bAnimation_PlayByIndex(kWalk, 0, false, 0, 0, 1, -2));
  EXPECT_LT(gdm.fAnimation_GetPercent(0), 1.0f);
  EXPECT_STREQ(gdm.szAnimation_GetAnimationCurrent(0), "walk");
}

TEST_F(GameDefModelInstance, PercentIsOneWithNothingPlayingAndLoopsNeverComplete) {
  // Channel 2, which plays nothing, and channel 5, which is out of range, both report 1.0.
  EXPECT_FLOAT_EQ(gdm.fAnimation_GetPercent(2), 1.0f);
  EXPECT_FLOAT_EQ(gdm.fAnimation_GetPercent(5), 1.0f);
  ASSERT_TRUE(gdm.bAnimation_PlayByIndex(kLoop, 1, true, 0, 0, 1, -3));
  EXPECT_TRUE(gdm.bAnimation_LoopingCurrent(1));
  EXPECT_FALSE(gdm.bAnimation_Complete(1, false));
  gLines.clear();
  // With the second argument true, a looping channel reports complete and logs that it never will.
  EXPECT_TRUE(gdm.bAnimation_Complete(1, true));
  EXPECT_TRUE(said("bAnimation_Complete(loop,1): looping animation will never complete")) << gLines;
  gLines.clear();
  // Channel 3 logs twice: first the failed blend-channel lookup, then the null channel.
  EXPECT_FALSE(gdm.bAnimation_LoopingCurrent(3));
  EXPECT_TRUE(said("poAnimation_GetBlendChannel(3): nChannel OOB")) << gLines;
  EXPECT_TRUE(said("bAnimation_LoopingCurrent(3): blend channel NULL")) << gLines;
}

TEST_F(GameDefModelInstance, TagsAndBonesGoThroughTheOwner) {
  CXForm out;
  ASSERT_TRUE(gdm.bTag_GetTagToWorldMatrix("hand", out));
  CVector at;
  ASSERT_TRUE(gdm.bTag_GetWorldPos("hand", at));
  EXPECT_NEAR(at.x, out.getTrans().x, 1e-4f);
  EXPECT_NEAR(at.y, out.getTrans().y, 1e-4f);
  EXPECT_NEAR(at.z, out.getTrans().z, 1e-4f);

  // When a tag is missing, the output is set to the owner's transform, so its translation reads 10
  // and 5.
  EXPECT_FALSE(gdm.bTag_GetTagToWorldMatrix("no_tag", out));
  EXPECT_NEAR(out.getTrans().x, 10.0f, 1e-6f);
  EXPECT_NEAR(out.getTrans().z, 5.0f, 1e-6f);
  EXPECT_FALSE(gdm.bTag_GetWorldPos("no_tag", at));
  EXPECT_FLOAT_EQ(at.x, 10.0f);

  gLines.clear();
  owner.orient = CEulerAngles(0.1f, 0.2f, 0.3f);
  // An unhandled axis logs a message and returns the owner's orientation, whose heading here is
  // 0.2.
  const CEulerAngles a = gdm.oBone_GetOrient(0, 6);
  EXPECT_TRUE(said("oBone_GetOrient: unhandled axis 6"));
  EXPECT_FLOAT_EQ(a.heading, 0.2f);
  EXPECT_LT(gdm.nBone_GetIndex("no_bone"), 0);
  EXPECT_TRUE(said("nBone_GetIndex: bone not found: no_bone"));
  const CVector fallback = gdm.vecBone_GetPos(-1);
  EXPECT_FLOAT_EQ(fallback.x, 10.0f);
  EXPECT_TRUE(said("vecBone_GetPos: nBone OOB"));
  // The head bone sits 2 units above the owner at x 10.
  const CVector head = gdm.vecBone_GetPos("head");
  EXPECT_NEAR(head.x, 10.0f, 1e-4f);
  EXPECT_NEAR(head.y, 2.0f, 1e-4f);

  // With the owner gone every query falls back without touching the output.
  gdm.vSetActor(nullptr);
  CXForm untouched;
  untouched.setTrans(CVector(1, 2, 3));
  EXPECT_FALSE(gdm.bTag_GetTagToWorldMatrix("hand", untouched));
  EXPECT_FLOAT_EQ(untouched.getTrans().z, 3.0f);
  EXPECT_TRUE(said("bTag_GetTagToWorldMatrix(hand): m_hActor_This NULL"));
  const CVector zero = gdm.vecBone_GetPos(0);
  EXPECT_FLOAT_EQ(zero.x, 0.0f);
}

TEST_F(GameDefModelInstance, EventsDrawOneNumberEachAndChanceDecides) {
  SSoundEventRecord sound;
  sound.sound = 0;  // an empty handle: nothing, no draw
  SEffectEventRecord effect;
  SAnimationEvent event;
  // The draws lambda seeds 12345, runs the handler, and counts how many generator steps reach the
  // new seed, capped at 5; for example, one step gives (12345 × 1103515245 + 12345) & 0x7fffffff =
  // 1406932606.
  const auto draws = [&](int kind, intptr_t data) {
    event.kind = int16_t(kind);
    event.data = data;
    gRandomNumber = 12345;
    gdm.animationEventHandler(&event);
    int n = 0;
    for (int32_t seed = 12345; seed != gRandomNumber.load() && n < 5; ++n)
      seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7fffffffu);
    return n;
  };
  // Kind 0 and a sound with an empty handle consume no draw; a sound with a handle draws once even
  // at probability 0.
  EXPECT_EQ(draws(0, 0), 0);
  EXPECT_EQ(draws(1, intptr_t(&sound)), 0);
  sound.sound = 77;
  sound.probability = 0.0f;
  EXPECT_EQ(draws(1, intptr_t(&sound)), 1);
  effect.probability = 0.0f;
  // An effect draws once at both probability 0 and probability 1; unknown kind 9 draws nothing.
  EXPECT_EQ(draws(2, intptr_t(&effect)), 1);
  effect.probability = 1.0f;  // no bone and no tag: a draw and nothing started
  EXPECT_EQ(draws(2, intptr_t(&effect)), 1);
  EXPECT_EQ(draws(9, intptr_t(&effect)), 0);
  gdm.vSetActor(nullptr);
  // With no owner, or with an owner deleted after being set, the handle finds nothing and no
  // number is drawn.
  EXPECT_EQ(draws(2, intptr_t(&effect)), 0);
  // An owner destroyed since: its handle finds nothing.
  CActor* gone = new CActor;
  gdm.vSetActor(gone);
  delete gone;
  EXPECT_EQ(draws(2, intptr_t(&effect)), 0);
  // A null event pointer is accepted.
  gdm.animationEventHandler(nullptr);
}

// Effect events with a loaded effect: where they start and what they follow.
TEST_F(GameDefModelInstance, EffectEventsStartOnlyWithABoneOrATag) {
  gPyrelle->init();
  // The serial counter is saved so that the global effect system can be restored at the end.
  const int savedSerial = gPyrelle->m_nLastSerial;
  // A default-built effect is written out, registered under "spark", and cached so the events have
  // something to start.
  const PybBytes bytes = writePyb(SPybEffect{});
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CPyrelle::packageHandler__pyl(0, "spark", in);
  ASSERT_TRUE(gPyrelle->cacheEffectUngracefully("spark"));
  SEffectEventRecord effect;
  std::strcpy(effect.name, "spark");
  effect.probability = 1.0f;
  SAnimationEvent event;
  event.kind = 2;
  event.data = intptr_t(&effect);
  gPyrelle->resetEffectInstances();
  gdm.animationEventHandler(&event);
  // Without a bone or a tag, nothing starts.
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 0);  // no bone and no tag: nothing starts
  std::strcpy(effect.tag, "hand");
  effect.attach = 1;
  gdm.animationEventHandler(&event);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 1);
  effect.tag[0] = 0;
  effect.bone = 2;
  effect.attach = 0;
  gdm.animationEventHandler(&event);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 2);
  // Bone 99 is not in the skeleton and probability 0 fails the draw, so in both cases the count
  // stays at 2.
  effect.bone = 99;  // a bone the skeleton lacks
  gdm.animationEventHandler(&event);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 2);
  effect.bone = 2;
  effect.probability = 0.0f;
  gdm.animationEventHandler(&event);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 2);
  // Instances, the cache and the serial counter are all reset so the global effect system matches
  // its state before the test.
  gPyrelle->resetEffectInstances();
  gPyrelle->resetEffectCache();
  gPyrelle->m_nLastSerial = savedSerial;
}

}  // namespace
