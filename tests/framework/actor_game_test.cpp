/*
 * Tests the game-level actor: animation requests reaching the skinned model, putInGame naming and
 * set-up, network priority, camera-path remote calls chosen by local role, the abstract character
 * class and three script natives. registerGameClasses adds CCharacterBase and CAnimated once. The
 * GameActorScript fixture calls natives straight through their exports, passing a raw argument
 * frame, and returns any exception message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "actors/camera_path_actor.h"
#include "anim/skeleton_modelinstance.h"
#include "entity_test_classes.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

// Returns its own model from getDFMInstancePtr, so setAnimation requests reach that model's poser.
class CAnimated : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CAnimated; }
  CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
  CDeformableModelInstance model;
};
int CAnimated::fileVersion = 1;
CEntityClassType CAnimated::registryEntry("CAnimated", &CAnimated::create, &CAnimated::fileVersion, 1,
                                          &CActor::registryEntry, int(sizeof(CAnimated)), nullptr);

// The static flag keeps the character class and CAnimated from being registered twice.
void registerGameClasses() {
  registerTestEntityClasses();
  static bool done = false;
  if (done) return;
  done = true;
  CCharacterBase::initClass(gActorClassRegistry);
  gActorClassRegistry->registerEntityClassType(&CAnimated::registryEntry);
  CAnimated::registryEntry.inheritFromParent();
}

}  // namespace

// Sees each request the skinned model receives, then parks it on no
// channel (the test's model has no skeleton to play it on).
class CRequestSpy : public IDeformableModelPoser {
public:
  // Records the index, then sets the channel to kMaxChannels, one past the valid channels, so
  // nothing is played.
  void onAnimationChanging(CAnimInfo& request) override {
    lastAnimation = request.animationIndex;
    request.channel = CDeformableModelInstance::kMaxChannels;
  }
  int lastAnimation = -1000;
};

TEST(GameActor, AnimationRequests) {
  CAnimated actor;
  CRequestSpy spy;
  actor.model.setPoser(&spy);
  // A request for -3 reaches the poser as index 1, while a request for -1 never reaches the poser,
  // so the index stays 7.
  actor.setAnimation(-3, 0.0f, 0.5f, -1);
  EXPECT_EQ(spy.lastAnimation, 1);
  actor.setAnimation(7, 0.0f, 0.5f, 0);
  EXPECT_EQ(spy.lastAnimation, 7);
  CAnimInfo none(-1, 0.0f, 0.0f, 0);
  actor.setAnimation(none);
  EXPECT_EQ(spy.lastAnimation, 7);
}

TEST(GameActor, PutInGameNamesListsAndSetsUp) {
  registerGameClasses();
  CGameBase game;
  // Every dynamically named actor takes the next counter value, including one whose set-up later
  // fails. So a, b and broken take first to first + 2, and the copy gets first + 3.
  const int first = CActor::dynamicCreatedNameID;
  CAnimated a, b, broken;
  EXPECT_TRUE(a.putInGame(true));
  EXPECT_TRUE(b.putInGame(false));
  EXPECT_EQ(std::string(a.name), "DynamicCreated_" + std::to_string(first));
  EXPECT_EQ(std::string(b.name), "DynamicCreated_" + std::to_string(first + 1));
  // putInGame(true) runs set-up (state 2), while false only names and lists the actor (state 0).
  EXPECT_EQ(a.setupState, 2);
  EXPECT_EQ(b.setupState, 0);
  EXPECT_TRUE(game.actorListChanged);
  EXPECT_EQ(game.firstActor, &a);
  broken.damageFilterEvent.setData("false");
  // When set-up fails, putInGame returns false and unlinks the actor, so the list still ends at b.
  EXPECT_FALSE(broken.putInGame(true));
  EXPECT_EQ(broken.listHead, nullptr);   // not left in the list
  EXPECT_EQ(game.lastActor, &b);

  CAnimated original;
  original.pos.set(1, 2, 3);
  std::unique_ptr<CActor> copy(CActor::createDynamic(&original, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->flags & CActorBase::eFlag_Dynamic, uint32_t(CActorBase::eFlag_Dynamic));
  EXPECT_EQ(std::string(copy->name), "DynamicCreated_" + std::to_string(first + 3));
  EXPECT_EQ(copy->pos, CVector(1, 2, 3));
  original.damageFilterEvent.setData("false");
  // When the copy's set-up fails, createDynamic deletes it and returns null, leaving the list tail
  // unchanged.
  EXPECT_EQ(CActor::createDynamic(&original, nullptr), nullptr);   // set-up fails: deleted
  EXPECT_EQ(game.lastActor, copy.get());
}

TEST(GameActor, NetworkPriority) {
  CAnimated actor;
  actor.pos.set(100, 0, 0);
  SNetViewerInfo viewers;
  // With no viewers the stored priority, 100, is returned. The diagonal of the ±32767 cube scales
  // a viewer's distance.
  EXPECT_EQ(actor.getNetworkPriority(viewers), 100.0f);
  const float diagonal = std::sqrt(3.0f * 32767.0f * 32767.0f);
  viewers.count = 2;
  viewers.facing[0][0] = 1;   // at the origin, facing the actor
  viewers.position[1][0] = 400;
  viewers.facing[1][0] = 1;   // beyond it, facing away: x5
  // The expected values fit a rule where each viewer scores the priority plus
  // 1000·distance/diagonal, multiplied by 5 when facing away, and the lowest score wins. Viewer 0
  // at distance 100 scores below viewer 1, which faces away at distance 300.
  EXPECT_NEAR(actor.getNetworkPriority(viewers), 100.0f + 1000.0f * 100.0f / diagonal, 1e-3);
  viewers.count = 1;
  viewers.facing[0][0] = -1;
  EXPECT_NEAR(actor.getNetworkPriority(viewers), 500.0f + 1000.0f * 100.0f / diagonal, 1e-3);
  actor.m_networkPriority = 3000.0f;
  // The search starts from 2000, so no result exceeds 2000 even when the stored priority is 3000.
  EXPECT_EQ(actor.getNetworkPriority(viewers), 2000.0f);   // the search starts from 2000
}

TEST(GameActor, CameraPathCallsByRole) {
  registerGameClasses();
  CAnimated rider;
  CCameraPathActor path;
  path.setKeyCount(3);   // total time 2
  path.getKey(1)->position = CVector(5, 0, 0);
  path.getKey(2)->position = CVector(10, 0, 0);
  path.setupPath();
  uint8_t payload[16] = {};
  // The payload starts with the packed path handle; the speed and time arguments follow at offsets
  // 8 and 12.
  packNetHActor(payload, NetHActor(&path));
  rider.m_localRole = 0;
  // With role 0 the call only records followedPath; with role 1 it also attaches the rider as a
  // follower.
  rider.putOnSplineProxy.unpack_exec_local(payload);
  EXPECT_EQ(rider.followedPath, &path);
  EXPECT_EQ(path.getFollowerCount(), 0);
  rider.m_localRole = 1;
  rider.putOnSplineProxy.unpack_exec_local(payload);
  EXPECT_EQ(path.getFollowerCount(), 1);
  const float speed = 3.5f, time = 1.25f;
  std::memcpy(payload + 8, &speed, 4);
  std::memcpy(payload + 12, &time, 4);
  rider.setSplineSpeedAndTimeProxy.unpack_exec_local(payload);
  EXPECT_EQ(path.getFollowerSpeed(&rider), 3.5f);
  EXPECT_EQ(path.getFollowerTime(&rider), 1.25f);
  path.attachActor(&rider);
  // With role 1 taking off detaches the rider from the path, and with role 0 it clears
  // followedPath.
  rider.takeOffSplineProxy.unpack_exec_local(nullptr);
  EXPECT_EQ(path.getFollowerCount(), 0);
  rider.m_localRole = 0;
  rider.takeOffSplineProxy.unpack_exec_local(nullptr);
  EXPECT_EQ(rider.followedPath, nullptr);
  CTestOther notAPath;
  NetHActor stranger;
  // A handle packs index·65536 + serial. A handle to an actor that is not a camera path resolves
  // to null.
  stranger.packed = int32_t(notAPath.m_handleIndex) * 65536 + notAPath.m_handleSerial;
  EXPECT_EQ(stranger.getPtr(), nullptr);
}

TEST(GameActor, CharacterBaseDefaults) {
  registerGameClasses();
  EXPECT_EQ(gActorClassRegistry->findByClassName("CCharacterBase"), &CCharacterBase::registryEntry);
  EXPECT_EQ(CCharacterBase::registryEntry.parent, &CActor::registryEntry);
  EXPECT_EQ(CCharacterBase::registryEntry.createFunction, nullptr);
  String error;
  // Without a create function the class counts as abstract: creating it by name returns null and
  // sets the error. It also adds no properties of its own.
  EXPECT_EQ(gActorClassRegistry->createByClassName("CCharacterBase", error), nullptr);
  EXPECT_STREQ(error, "Can't create instance of abstract type CCharacterBase");
  EXPECT_EQ(CCharacterBase::registryEntry.propertyCount, CActor::registryEntry.propertyCount);
}

namespace {
class GameActorScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    registerGameClasses();
    // Natives are registered only if the lookAt export is missing, so fixtures running more than
    // once do not register them twice.
    if (!VM::findExport("void CActor::lookAt{@CActor}(@CActor)")) CActor::initClass_IMPL();
    InteractiveGlobals::initClass();
  }
  // The exception message is cleared before the call, then read, and cleared again with the code
  // afterwards, so each call reports only its own error.
  std::string call(const char* canonical, uint8_t* frame) {
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "";
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame);
    std::string message = std::string(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }
};
}  // namespace

TEST_F(GameActorScript, InteractiveTypesAndTheThreeNatives) {
  const char* names[] = {"eInteractiveType_Standard", "eInteractiveType_Hand", "eInteractiveType_Mouth",
                         "eInteractiveType_Feet",     "eInteractiveType_Eye",  "eInteractiveType_Total"};
  for (int i = 0; i < 6; ++i) {
    const VelmorExport* e = VM::findExport((std::string("EInteractiveType ") + names[i]).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, i);
  }
  CAnimated actor, target;
  uint8_t frame[12] = {};
  // The frame holds the object reference at offset 0 and the argument at offset 4; a return value
  // is written back at offset 0.
  setFrameInt(frame, 0, int32_t(actor.scriptReference()));
  setFrameInt(frame, 4, int32_t(target.scriptReference()));
  EXPECT_EQ(call("void CActor::lookAt{@CActor}(@CActor)", frame), "");
  EXPECT_EQ(actor.lookAtTarget, &target);
  setFrameInt(frame, 4, eInteractiveType_Eye);
  EXPECT_EQ(call("void CActor::vSetInteractiveType{@CActor}(EInteractiveType)", frame), "");
  EXPECT_EQ(actor.eGetInteractiveType(), eInteractiveType_Eye);
  setFrameInt(frame, 4, int32_t(actor.scriptReference()));
  EXPECT_EQ(call("EInteractiveType CActor::eGetInteractiveType{@CActor}()", frame), "");
  EXPECT_EQ(frameInt(frame, 0), eInteractiveType_Eye);

  // An all-zero frame passes a null object, and each native reports that with its own message.
  uint8_t null[12] = {};
  EXPECT_EQ(call("void CActor::lookAt{@CActor}(@CActor)", null), "CActor::lookAt - called on NULL object");
  EXPECT_EQ(call("void CActor::vSetInteractiveType{@CActor}(EInteractiveType)", null),
            "CActor::vSetInteractiveType - called on NULL object");
  EXPECT_EQ(call("EInteractiveType CActor::eGetInteractiveType{@CActor}()", null),
            "CActor::eGetInteractiveType - called on NULL object");
}
