// The camera path: focal lengths, camera evaluation, set-up and the followers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../framework/vm_test_util.h"
#include "actors/camera_path_actor.h"
#include "core/mathutil.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"

using VM = VelmorVirtualMachine;

namespace {

// A bare actor that reports CActor's registry entry, used as a follower.
class CRider : public CActor {
public:
  const CEntityClassType* getClassType() const override { return &CActor::registryEntry; }
};

// Keys along x at the given spacing, each lasting `duration`.
void straightKeys(CCameraPathActor& path, int count, float spacing, float duration) {
  // Keys at spacing * i along x with line tangents; with three keys of 2 s each the path lasts 4
  // s, so the last key's duration adds nothing.
  path.setKeyCount(count);
  for (int i = 0; i < count; ++i) {
    CSplinePath::SSplineKey* k = path.getKey(i);
    k->position = CVector(spacing * float(i), 0, 0);
    k->tangentMode = CSplinePath::eTangentsLine;
    k->duration = duration;
  }
  path.setupPath();
}

}  // namespace

// Focal lengths 20 and 80 meet at their geometric mean halfway, sqrt(20 * 80) = 40; a time of 7,
// past the end, gives the last key's 80.
TEST(CameraPath, FocalLengthsInterpolateInTheLogarithm) {
  CCameraPathActor path;
  straightKeys(path, 2, 10, 1);
  path.getCameraKey(0)->focalLength = 20;
  path.getCameraKey(1)->focalLength = 80;
  path.setupPath();
  float focal = 0;
  path.evalCamera(0.5f, nullptr, nullptr, &focal);
  EXPECT_NEAR(focal, 40.0f, 1e-3);
  path.evalCamera(7.0f, nullptr, nullptr, &focal);
  EXPECT_EQ(focal, 80.0f);
  // Keys without a logarithm blend linearly.
  path.getCameraKey(0)->focalLength = 0;
  path.getCameraKey(1)->focalLength = 10;
  path.setupPath();
  path.evalCamera(0.5f, nullptr, nullptr, &focal);
  EXPECT_NEAR(focal, 5.0f, 1e-4);
  EXPECT_TRUE(std::isfinite(path.getCameraKey(0)->logFocalLength));
}

TEST(CameraPath, EvaluationInWorldSpace) {
  // A path with no keys evaluates to the actor's own position and orientation, with a focal length
  // of 28.
  CCameraPathActor empty;
  empty.pos = CVector(1, 2, 3);
  empty.orient = CEulerAngles(0.25f, 0.5f, 0);
  empty.buildRotation();
  CVector position;
  CEulerAngles orientation;
  float focal = 0;
  empty.evalCamera(1.0f, &position, &orientation, &focal);
  EXPECT_EQ(position, CVector(1, 2, 3));
  EXPECT_NEAR(orientation.pitch, 0.25f, 1e-5);
  EXPECT_NEAR(orientation.heading, 0.5f, 1e-5);
  EXPECT_EQ(focal, 28.0f);

  // The actor sits at x 5 turned a quarter turn in heading, so key 1 at local z 10 is reached
  // halfway at local z 5, which is world x 5 + 5 = 10, z 0.
  CCameraPathActor path;
  path.pos = CVector(5, 0, 0);
  path.orient.heading = kPi / 2;
  path.buildRotation();
  path.setKeyCount(2);
  path.getKey(1)->position = CVector(0, 0, 10);
  path.getKey(0)->tangentMode = path.getKey(1)->tangentMode = CSplinePath::eTangentsLine;
  path.setupPath();
  path.evalCamera(0.5f, &position, &orientation, nullptr);
  EXPECT_NEAR(position.x, 10.0f, 1e-4);
  EXPECT_NEAR(position.z, 0.0f, 1e-4);
  EXPECT_NEAR(orientation.heading, kPi / 2, 1e-4);
  CCameraPathActor::CameraPathSKey key;
  key.keyName = "kept apart";
  path.wEval(0.5f, key);
  EXPECT_NEAR(key.position.x, 10.0f, 1e-4);
  EXPECT_NEAR(key.tanOut.x, 10.0f, 1e-3);   // the local z tangent turned onto world x
  EXPECT_NEAR(key.tanOut.z, 0.0f, 1e-3);
  EXPECT_NEAR(key.focalLength, 28.0f, 1e-4);
}

// Checks the registry links, file version 9, default priority 40, the key and line colours, and
// the size of each key; the 8-byte event frame holds the two references the handlers below read.
TEST(CameraPath, RegistrationAndDefaults) {
  EXPECT_EQ(CCameraPathActor::registryEntry.parent, &CSplinePath::registryEntry);
  EXPECT_EQ(CSplinePath::registryEntry.createFunction, nullptr);
  EXPECT_EQ(*CCameraPathActor::registryEntry.fileVersion, 9);
  std::unique_ptr<CEntity> created(CCameraPathActor::CreateFunc());
  auto* path = static_cast<CCameraPathActor*>(created.get());
  EXPECT_EQ(path->processPriority, 40);
  EXPECT_EQ(path->getDefaultProcessPriority(), 40);
  EXPECT_EQ(path->renderKeyColor, 0x6437FFFFu);
  EXPECT_EQ(path->renderLineColor, 0xC037FFFFu);
  EXPECT_EQ(path->onReachedStart.frameSize(), 8);
  EXPECT_EQ(path->getKeySize(), int(sizeof(CCameraPathActor::CameraPathSKey)));
}

// ---- followers ---------------------------------------------------------------------------------

namespace {

// One raised event: 's' or 'e', with the path and follower references taken from the frame.
struct SRaised {
  char which;   // 's' start, 'e' end
  uint32_t path, follower;
};
std::vector<SRaised> gRaised;
// Native handlers that read the path from frame word 0 and the follower from word 4.
void onStart(uint8_t* f) { gRaised.push_back({'s', frameWord(f, 0), frameWord(f, 4)}); }
void onEnd(uint8_t* f) { gRaised.push_back({'e', frameWord(f, 0), frameWord(f, 4)}); }

// A path of three keys 10 ft apart at 2 s each, 4 s in all; the rider's priority of 77 shows when
// following changes it and when leaving restores it.
class Followers : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gRaised.clear();
    straightKeys(path, 3, 10, 2);   // total 4
    String error;
    CStrList warnings;
    ASSERT_TRUE(path.setup(error, warnings)) << static_cast<const char*>(error);
    path.onReachedStart.setNativeFunction(onStart);
    path.onReachedEnd.setNativeFunction(onEnd);
    rider.processPriority = 77;
  }
  void TearDown() override {
    gRaised.clear();
    VmTest::TearDown();
  }
  // Encodes each raised event as its letter plus 'r', 'o' or '?' for the follower, and checks that
  // every event names this path.
  std::string raised() {
    std::string s;
    for (const SRaised& r : gRaised) {
      EXPECT_EQ(r.path, path.scriptReference());
      s += r.which;
      s += r.follower == rider.scriptReference() ? 'r' : r.follower == other.scriptReference() ? 'o' : '?';
    }
    return s;
  }
  CCameraPathActor path;
  CRider rider, other;
};

}  // namespace

// Set-up clears the enabled, collision and processable flags; with late binding off, an event
// bound to a missing function makes set-up fail with an error, and the global flag is restored
// afterwards.
TEST_F(Followers, SetupClearsTheFlagsAndBindsTheCallbacks) {
  EXPECT_EQ(path.flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision | CActorBase::eFlag_Processable),
            0u);
  EXPECT_EQ(path.getFollowerCount(), 0);
  CCameraPathActor broken;
  broken.onReachedEnd.setData("noSuchFunction");
  const bool late = CEventBase::allowLateBinding;
  CEventBase::allowLateBinding = false;
  String error;
  CStrList warnings;
  EXPECT_FALSE(broken.setup(error, warnings));
  EXPECT_FALSE(error.isEmpty());
  CEventBase::allowLateBinding = late;
}

// A repeated add and a null add are ignored; a follower runs at priority 41 and makes the path
// processable. Each frame places the rider at its old time and then advances it, so at 1 s it is
// at x 5; reaching 4 raises end, detaches it, restores 77 and clears processable.
TEST_F(Followers, NonLoopingPathStartEndAndDetach) {
  path.addFollower(&rider);
  path.addFollower(&rider);   // already following
  path.addFollower(nullptr);
  EXPECT_EQ(path.getFollowerCount(), 1);
  EXPECT_EQ(rider.processPriority, 41);
  EXPECT_EQ(rider.followedPath, &path);
  EXPECT_NE(path.flags & CActorBase::eFlag_Processable, 0u);
  EXPECT_EQ(path.getFollowerSpeed(&rider), 1.0f);
  path.process(1.0f);
  EXPECT_EQ(raised(), "sr");
  EXPECT_NEAR(rider.pos.x, 0.0f, 1e-4);   // placed at the time it had
  path.process(1.0f);
  EXPECT_NEAR(rider.pos.x, 5.0f, 1e-3);
  path.process(1.0f);
  EXPECT_EQ(raised(), "sr");
  path.process(1.0f);   // 3 -> 4: the end
  EXPECT_EQ(raised(), "srer");
  EXPECT_FALSE(path.hasFollower(&rider));
  EXPECT_EQ(rider.attachParent, nullptr);
  EXPECT_EQ(rider.processPriority, 77);
  EXPECT_EQ(rider.followedPath, nullptr);
  EXPECT_EQ(path.flags & CActorBase::eFlag_Processable, 0u);
}

// In six frames of 1.5 s the time crosses 4 and 8; the expected events are start, end, start, end,
// and the follower's time reaches 9 rather than being wrapped back into 0 to 4.
TEST_F(Followers, LoopingPathRaisesStartThenEndOnEachWrap) {
  path.loopType = 1;
  path.addFollower(&rider);
  std::string sequence;
  for (int frame = 0; frame < 6; ++frame) path.process(1.5f);   // 0 1.5 3 | 4.5 6 7.5 | 9
  EXPECT_EQ(raised(), "srer" "srer");
  EXPECT_NEAR(path.getFollowerTime(&rider), 9.0f, 1e-5);   // kept unwrapped
  EXPECT_TRUE(path.hasFollower(&rider));
}

// Ping-pong runs forward from 0 to 4, back from 4 to 8 and forward again from 8 to 12: crossing 4
// (at 4.5) and 12 raise end, while crossing 8 (at 9), back at the start, raises start.
TEST_F(Followers, PingPongAlternates) {
  path.loopType = 2;
  path.addFollower(&rider);
  std::vector<std::string> perFrame;
  for (int frame = 0; frame < 8; ++frame) {
    gRaised.clear();
    path.process(1.5f);   // new times 1.5 3 4.5 6 7.5 9 10.5 12
    perFrame.push_back(raised());
  }
  EXPECT_EQ(perFrame, (std::vector<std::string>{"", "", "er", "", "", "sr", "", "er"}));
}

// In one frame the new follower raises start while the rider at 3.5 passes 4 and raises end; the
// start is raised first even though the rider was added first.
TEST_F(Followers, StartCallbacksRunBeforeEndCallbacks) {
  path.addFollower(&rider);
  path.setFollowerTime(&rider, 3.5f);
  path.addFollower(&other);   // at the front, starting out
  path.process(1.0f);
  EXPECT_EQ(raised(), "soer");
  EXPECT_TRUE(path.hasFollower(&other));
  EXPECT_FALSE(path.hasFollower(&rider));
}

// Speed 0 means the follower is neither placed nor advanced, while the rider is placed at its old
// time 1 (x 5, y pulled from 50 to 0) and moved to 1.5; at speed 2 it moves 0.5 * 2 to 2.5.
TEST_F(Followers, PausedFollowersAreNeitherPlacedNorAdvanced) {
  path.addFollower(&rider);
  path.addFollower(&other);
  path.setFollowerTime(&rider, 1.0f);
  path.setFollowerSpeed(&other, 0.0f);
  rider.pos = other.pos = CVector(0, 50, 0);
  path.process(0.5f);
  EXPECT_NEAR(rider.pos.x, 5.0f, 1e-3);   // at its old time 1
  EXPECT_NEAR(rider.pos.y, 0.0f, 1e-4);
  EXPECT_NEAR(path.getFollowerTime(&rider), 1.5f, 1e-6);
  EXPECT_EQ(other.pos, CVector(0, 50, 0));
  EXPECT_EQ(path.getFollowerTime(&other), 0.0f);
  path.positionAttachedActors();   // every follower, whatever its speed
  EXPECT_NEAR(other.pos.y, 0.0f, 1e-4);
  // Speed 2 runs twice as fast.
  path.setFollowerSpeed(&rider, 2.0f);
  path.process(0.5f);
  EXPECT_NEAR(path.getFollowerTime(&rider), 2.5f, 1e-6);
}

// Times are clamped to 0 to 4; an actor that is not following reads -1 for time, speed and key,
// and setters and remove on it change nothing.
TEST_F(Followers, TimesSpeedsAndNonFollowers) {
  path.addFollower(&rider);
  path.setFollowerTime(&rider, -5.0f);
  EXPECT_EQ(path.getFollowerTime(&rider), 0.0f);
  path.setFollowerTime(&rider, 50.0f);
  EXPECT_EQ(path.getFollowerTime(&rider), 4.0f);
  EXPECT_EQ(path.getFollowerTime(&other), -1.0f);
  EXPECT_EQ(path.getFollowerSpeed(&other), -1.0f);
  EXPECT_EQ(path.getFollowerKey(&other), -1.0f);
  path.setFollowerTime(&other, 1.0f);
  path.setFollowerSpeed(&other, 1.0f);
  path.removeFollower(&other);
  EXPECT_FALSE(path.hasFollower(&other));
  path.removeFollower(&rider);
  EXPECT_EQ(path.getFollowerCount(), 0);
  EXPECT_EQ(rider.processPriority, 77);
  path.process(1.0f);   // nothing to carry
  EXPECT_EQ(path.flags & CActorBase::eFlag_Processable, 0u);
}

// A 33rd add is refused and keeps priority 232; the newest follower is the first attached child.
TEST_F(Followers, AtMost32NewestFirst) {
  std::vector<std::unique_ptr<CRider>> riders;
  for (int i = 0; i < 33; ++i) {
    riders.push_back(std::make_unique<CRider>());
    riders.back()->processPriority = 200 + i;
    path.addFollower(riders.back().get());
  }
  EXPECT_EQ(path.getFollowerCount(), 32);
  EXPECT_FALSE(path.hasFollower(riders[32].get()));
  EXPECT_EQ(riders[32]->processPriority, 232);
  EXPECT_EQ(path.firstAttachedChild, riders[31].get());
  // Attached by tag with no room left: in the list, but not a follower until one leaves.
  path.attachActorToTag(riders[32].get(), "tip", false);
  EXPECT_EQ(riders[32]->attachParent, &path);
  EXPECT_FALSE(path.hasFollower(riders[32].get()));
  EXPECT_EQ(riders[32]->processPriority, 232);
  // Records follow their actors when one in the middle leaves.
  path.setFollowerTime(riders[0].get(), 3.0f);
  path.removeFollower(riders[10].get());
  EXPECT_EQ(riders[10]->processPriority, 210);
  EXPECT_EQ(path.getFollowerTime(riders[0].get()), 3.0f);
  EXPECT_TRUE(path.hasFollower(riders[32].get()));
  EXPECT_EQ(riders[32]->processPriority, 41);
  EXPECT_EQ(path.getFollowerCount(), 32);
  path.removeFollower(riders[0].get());
  EXPECT_EQ(riders[0]->processPriority, 200);
  for (auto& r : riders) r->detachMe();
  EXPECT_EQ(riders[32]->processPriority, 232);
}

// A script's attachToActorTag and a load's tag attach link the child past
// attachActor: it follows all the same, beside the follower added before it.
TEST_F(Followers, AChildAttachedByTagFollowsBesideAnAddedFollower) {
  // The tagged child becomes a follower at time 0 and speed 1 beside the rider; one 0.5 s frame
  // raises start only for the child at time 0 and moves the rider from 1 to 1 + 0.5 * 2 = 2.
  other.processPriority = 55;
  path.addFollower(&rider);
  path.setFollowerTime(&rider, 1.0f);
  path.setFollowerSpeed(&rider, 2.0f);
  path.attachActorToTag(&other, "tip", false);   // the path has no such tag: linked all the same
  ASSERT_EQ(other.attachParent, &path);
  EXPECT_EQ(path.getFollowerCount(), 2);
  EXPECT_TRUE(path.hasFollower(&other));
  EXPECT_EQ(other.processPriority, 41);
  EXPECT_EQ(other.followedPath, &path);
  EXPECT_EQ(path.getFollowerTime(&other), 0.0f);
  EXPECT_EQ(path.getFollowerSpeed(&other), 1.0f);
  EXPECT_EQ(path.getFollowerTime(&rider), 1.0f);   // the follower already there keeps its record
  EXPECT_EQ(path.getFollowerSpeed(&rider), 2.0f);
  path.process(0.5f);
  EXPECT_EQ(raised(), "so");
  EXPECT_EQ(path.getFollowerTime(&rider), 2.0f);
  EXPECT_EQ(path.getFollowerTime(&other), 0.5f);

  // Each leaves with its own priority back, and the other keeps following.
  other.detachMe();
  EXPECT_EQ(other.processPriority, 55);
  EXPECT_EQ(other.followedPath, nullptr);
  EXPECT_TRUE(path.hasFollower(&rider));
  EXPECT_EQ(rider.processPriority, 41);
  EXPECT_EQ(path.getFollowerTime(&rider), 2.0f);
  EXPECT_EQ(path.getFollowerCount(), 1);

  // Tagged while another follows; that one leaves and is added again.
  path.attachActorToTag(&other, "tip", false);
  path.removeFollower(&rider);
  EXPECT_EQ(rider.processPriority, 77);
  EXPECT_EQ(other.processPriority, 41);
  path.addFollower(&rider);
  EXPECT_EQ(path.getFollowerCount(), 2);
  other.detachMe();
  rider.detachMe();
  EXPECT_EQ(other.processPriority, 55);
  EXPECT_EQ(rider.processPriority, 77);
  EXPECT_EQ(path.getFollowerCount(), 0);
  EXPECT_EQ(path.flags & CActorBase::eFlag_Processable, 0u);
}

// ---- follower natives --------------------------------------------------------------------------

namespace {

// Exports both classes and the path's natives on top of the follower fixture.
class FollowerNatives : public Followers {
protected:
  void SetUp() override {
    Followers::SetUp();
    VM::exportClass("CSplinePath", "CActor", -1);
    VM::exportClass("CCameraPathActor", "CSplinePath", -1);
    CCameraPathActor::initClass_IMPL();
  }
  // Calls the native with the path and the rider (and a float); the frame's first word after.
  std::vector<uint8_t> call(const char* declaration, bool hasResult, float argument = 0.0f) {
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CCameraPathActor", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    std::vector<uint8_t> f(64, 0);
    if (!e) return f;
    const int at = hasResult ? 4 : 0;
    setFrameInt(f.data(), at, int32_t(path.scriptReference()));
    setFrameInt(f.data(), at + 4, int32_t(rider.scriptReference()));
    setFrameFloat(f.data(), at + 8, argument);
    VM::nativeFromAddress(e->value)(f.data());
    return f;
  }
};

}  // namespace

TEST_F(FollowerNatives, PauseResumeAndKeys) {
  // Five keys 1 ft apart at 1 s each make a key's parameter equal its time, over a total of 4.
  straightKeys(path, 5, 1, 1);   // parameter = time, total 4
  call("void addFollower(@CActor child)", false);
  EXPECT_TRUE(frameBool(call("bool hasFollower(@CActor a)", true).data(), 0));
  call("void setFollowerSpeed(@CActor child, float speed)", false, 3.0f);
  call("void pauseFollower(@CActor child)", false);
  EXPECT_TRUE(frameBool(call("bool isFollowerPaused(@CActor child)", true).data(), 0));
  // After resuming, the speed reads 1, not the 3 that was set before the pause.
  call("void resumeFollower(@CActor child)", false);
  EXPECT_EQ(frameFloat(call("float getFollowerSpeed(@CActor child)", true).data(), 0), 1.0f);

  struct Case {
    float from;
    const char* move;
    float to;
  } cases[] = {
      {2.5f, "void moveFollowerToPrevKey(@CActor child)", 1.0f},
      {2.5f, "void moveFollowerToNextKey(@CActor child)", 4.0f},
      {2.0f, "void moveFollowerToPrevKey(@CActor child)", 1.0f},
      {2.0f, "void moveFollowerToNextKey(@CActor child)", 3.0f},
      {0.5f, "void moveFollowerToPrevKey(@CActor child)", 0.0f},
      {4.0f, "void moveFollowerToNextKey(@CActor child)", 4.0f},
      {1.0f, "void moveFollowerToEnd(@CActor child)", 4.0f},
      {3.0f, "void moveFollowerToStart(@CActor child)", 0.0f},
  };
  // The cases fit previous = floor(key) - 1 and next = ceil(key) + 1, clamped to 0 to 4: 2.5 gives
  // 1 and 4, 2.0 gives 1 and 3, and 0.5 gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " from " << c.from);
    call("void setFollowerTime(@CActor child, float time)", false, c.from);
    EXPECT_NEAR(frameFloat(call("float getFollowerKey(@CActor child)", true).data(), 0), c.from, 1e-5);
    call(c.move, false);
    EXPECT_NEAR(frameFloat(call("float getFollowerTime(@CActor child)", true).data(), 0), c.to, 1e-5);
  }
  call("void moveFollowerToKey(@CActor child, float key)", false, 1.5f);
  EXPECT_NEAR(path.getFollowerTime(&rider), 1.5f, 1e-5);
  call("void removeFollower(@CActor child)", false);
  EXPECT_FALSE(frameBool(call("bool hasFollower(@CActor a)", true).data(), 0));
  EXPECT_TRUE(frameBool(call("bool isFollowerPaused(@CActor child)", true).data(), 0));   // reads -1
}
