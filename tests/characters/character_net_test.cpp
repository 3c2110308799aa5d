// The character's network data: the wire formats round-tripped, the sync
// frames' gathering, the remote copy's dead reckoning and the priority.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/instance_fixture.h"
#include "characters/character.h"
#include "characters/character_net.h"
#include "core/mathutil.h"
#include "framework/game_base.h"

namespace {

// Records what the dead reckoning asks of the body.
class CNetCharacter : public CCharacter {
public:
  // Records the requested jump and applies its translation to pos, so later calls see the
  // character where the teleport put it.
  void teleport(const CXForm& transform) override {
    ++teleports;
    teleportedBy = transform.getTrans();
    pos = pos + teleportedBy;
  }
  // Only records the displacement asked for; the position is left as it was.
  void updateBodyForDisp(CVector& v, float) override { moved = v; }
  int teleports = 0;
  CVector teleportedBy{0, 0, 0};
  CVector moved{0, 0, 0};
};

class CharacterNet : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    InstanceTest::SetUp();
    bind(c.modelInstance, "hero");
    // The property indices are static and shared by every character, so they are saved here, set
    // to 5 and 8 for takeMark to test, and restored in TearDown.
    savedIndex = CCharacter::CNetVar_modelNetData::propertyIndex;
    savedRequestIndex = CCharacter::CNetVar_movementRequestNet::propertyIndex;
    CCharacter::CNetVar_modelNetData::propertyIndex = 5;
    CCharacter::CNetVar_movementRequestNet::propertyIndex = 8;
    // Saved because a test writes gHeroList[0] with this fixture's character.
    for (int i = 0; i < kMaxHeroes; ++i) savedHeroes[i] = gHeroList[i];
  }
  void TearDown() override {
    for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = savedHeroes[i];
    CCharacter::CNetVar_modelNetData::propertyIndex = savedIndex;
    CCharacter::CNetVar_movementRequestNet::propertyIndex = savedRequestIndex;
    c.modelInstance.setModelPtr(nullptr);
    InstanceTest::TearDown();
  }
  // Whether the sync frame marked the property, clearing the marks.
  bool takeMark(int index) {
    // A property counts as marked only when its bit is set in both sets; both sets are then
    // zeroed, so the next check sees only what later calls mark.
    const bool marked = entityPropertyBit(c.m_syncBits, index) && entityPropertyBit(c.m_propertyBits2, index);
    std::memset(c.m_syncBits, 0, sizeof c.m_syncBits);
    std::memset(c.m_propertyBits2, 0, sizeof c.m_propertyBits2);
    return marked;
  }
  CNetCharacter c;
  int32_t savedIndex = -1, savedRequestIndex = -1;
  CActor* savedHeroes[kMaxHeroes] = {};
};

}  // namespace

TEST_F(CharacterNet, ModelDataPacksStartedChannelsAndFramesTruncated) {
  uint8_t bytes[16];
  // The 0xAA fill makes any byte that pack leaves unwritten stand out.
  std::memset(bytes, 0xAA, sizeof bytes);
  // With no channel started, the pack is just a zero 16-bit channel mask.
  EXPECT_EQ(CCharacter_modelNetData_pack(&c, nullptr, bytes), 2);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);

  c.modelNetData.entries[1] = {instance_fixture::kRun, 12.75f, true};
  c.modelNetData.entries[2] = {0x12345, 70000.0f, true};   // only the low 16 bits travel
  ASSERT_EQ(CCharacter_modelNetData_pack(&c, nullptr, bytes), 10);
  // The layout is a 16-bit channel mask, 0x0006 for channels 1 and 2, then 4 bytes for each
  // started channel: the animation big-endian, then the frame truncated to a whole number, both
  // cut to their low 16 bits (0x12345 gives 0x2345, 70000 = 0x11170 gives 0x1170, 12.75 gives 12).
  // That makes 2 + 2 * 4 = 10 bytes.
  const uint8_t expected[10] = {0, 6, 0, uint8_t(instance_fixture::kRun), 0, 12, 0x23, 0x45, 0x11, 0x70};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

  CCharacter::SModelNetData received;
  received.entries[0] = {7, 3.0f, true};   // cleared by the unpacking
  EXPECT_EQ(CCharacter_modelNetData_unpack(&c, nullptr, bytes, &received), 10);
  // Channel 0 is not in the mask, so unpacking resets it rather than keeping the stale entry.
  EXPECT_FALSE(received.entries[0].started);
  EXPECT_EQ(received.entries[0].animation, 0);
  EXPECT_EQ(received.entries[1].animation, instance_fixture::kRun);
  EXPECT_EQ(received.entries[1].frame, 12.0f);
  EXPECT_TRUE(received.entries[1].started);
  EXPECT_EQ(received.entries[2].animation, 0x2345);
  EXPECT_EQ(received.entries[2].frame, float(70000 & 0xFFFF));
}

TEST_F(CharacterNet, ReceivedAnimationsStartOnlyWhenThisSkeletonHasThem) {
  c.modelNetData.entries[0] = {9999, 1.0f, true};   // no such animation: skipped
  c.modelNetData.entries[1] = {instance_fixture::kRun, 5.0f, true};
  c.modelNetData.entries[2] = {instance_fixture::kJog, 2.0f, false};   // not started
  const int before = c.modelInstance.channel(0).animation;
  CCharacter_modelNetData_recv(&c, nullptr);
  // Animation 9999 does not exist on this skeleton, so channel 0 keeps what it played.
  EXPECT_EQ(c.modelInstance.channel(0).animation, before);
  EXPECT_EQ(c.modelInstance.channel(1).animation, instance_fixture::kRun);
  EXPECT_FLOAT_EQ(c.modelInstance.channel(1).frame, 5.0f);
  // An entry without started is not applied, even though the skeleton has the animation.
  EXPECT_NE(c.modelInstance.channel(2).animation, instance_fixture::kJog);

  // Advancing a remote copy's model keeps none of the root motion.
  CCharacter_modelNetData_interp(&c, nullptr, 0.2f);
  // A remote copy takes its position from the network, so advancing its model accumulates no
  // movement and the identity rotation (w = 1).
  EXPECT_EQ(c.modelInstance.accumulatedMovement.lengthSq(), 0.0f);
  EXPECT_EQ(c.modelInstance.accumulatedRotation.w, 1.0f);
}

TEST_F(CharacterNet, AnAnimationStartChangesTheModelDataThreeTimes) {
  // Clears any marks left from set-up so the first check sees only this animation start.
  takeMark(5);
  c.setAnimation(instance_fixture::kWalk, 0.0f, -1.0f, 0);
  c.onSyncFrameBegin(0);
  EXPECT_TRUE(takeMark(5));
  EXPECT_EQ(c.modelNetData.entries[0].animation, instance_fixture::kWalk);
  EXPECT_TRUE(c.modelNetData.entries[0].started);
  // shouldUpdate holds while an entry is flagged started.
  EXPECT_TRUE(CCharacter_modelNetData_shouldUpdate(&c, nullptr, 0, 0, 0, 0));
  c.onSyncFrameEnd();
  EXPECT_TRUE(takeMark(5));
  // The end of the sync frame marks the data again and clears started.
  EXPECT_FALSE(c.modelNetData.entries[0].started);
  EXPECT_FALSE(CCharacter_modelNetData_shouldUpdate(&c, nullptr, 0, 0, 0, 0));
  c.onSyncFrameBegin(0);
  EXPECT_TRUE(takeMark(5));
  // The next begin marks it a third time with the entry emptied to animation 0; after that the
  // start sends nothing more.
  EXPECT_EQ(c.modelNetData.entries[0].animation, 0);
  c.onSyncFrameEnd();
  c.onSyncFrameBegin(0);
  EXPECT_FALSE(takeMark(5));

  // A joining viewer gets every channel that plays something.
  c.sendJoinProgressUpdate();
  EXPECT_TRUE(takeMark(5));
  EXPECT_EQ(c.modelNetData.entries[0].animation, instance_fixture::kWalk);
  EXPECT_TRUE(c.modelNetData.entries[0].started);

  // The movement request goes out when it changes.
  c.receivedMovementRequest = CVector(1, 0, 0);
  c.onSyncFrameBegin(0);
  EXPECT_TRUE(takeMark(8));
  EXPECT_EQ(c.movementRequestNet.x, 1.0f);
  c.onSyncFrameBegin(0);
  // Unchanged, the movement request is not marked again.
  EXPECT_FALSE(takeMark(8));
  c.movementRequestNet = CVector(0, 2, 0);
  // The receive copies the networked request into receivedMovementRequest.
  CCharacter_movementRequest_recv(&c, nullptr);
  EXPECT_EQ(c.receivedMovementRequest.y, 2.0f);
}

TEST_F(CharacterNet, OrientationTravelsAsThousandthsOfSentComponents) {
  c.OrientData.orientation = CEulerAngles(0.0f, 4.0f, 0.0f);   // heading wraps to 4 - 2 pi
  c.OrientData.spin = CVector(0.0005f, -0.0015f, 40.0f);       // 40 rad/s does not survive
  uint8_t bytes[13] = {};
  // One flag byte, then 2 bytes for each of the three non-zero thousandth values.
  ASSERT_EQ(CCharacter_OrientData_pack(&c, nullptr, bytes), 1 + 2 * 3);
  // Bit i flags value i: heading (1), spin y (4) and spin z (5); zero components go unsent, and
  // spin x, 0.5 thousandths, truncates to 0.
  EXPECT_EQ(bytes[0], 0x02 | 0x10 | 0x20);
  float values[6];
  ASSERT_EQ(CCharacter_OrientData_unpack(&c, nullptr, bytes, values), 7);
  EXPECT_EQ(values[0], 0.0f);
  // The wrapped heading, about -2.283, is truncated toward zero to whole thousandths.
  EXPECT_NEAR(values[1], std::trunc(wrapPi(4.0f) / 0.001f) * 0.001f, 1e-6);
  EXPECT_EQ(values[3], 0.0f);
  // -0.0015 is -1.5 thousandths, which truncates to -1, giving -0.001.
  EXPECT_FLOAT_EQ(values[4], -0.001f);
  // 40 rad/s is 40000 thousandths, which the 2 bytes do not bring back.
  EXPECT_NE(values[5], 40.0f);
}

TEST_F(CharacterNet, PositionTravelsAsBigEndianHalves) {
  c.PositionData.position = CVector(1.0f, -2.0f, 0.5f);
  c.PositionData.velocity = CVector(0, 200000.0f, 3.0f);   // saturates
  uint8_t bytes[12] = {};
  ASSERT_EQ(CCharacter_PositionData_pack(&c, nullptr, bytes), 12);
  // 1.0 as a half is 0x3C00 and -2.0 is 0xC000, written high byte first.
  EXPECT_EQ(bytes[0], 0x3C);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0xC0);
  float values[6];
  ASSERT_EQ(CCharacter_PositionData_unpack(&c, nullptr, bytes, values), 12);
  EXPECT_EQ(values[1], -2.0f);
  EXPECT_EQ(values[2], 0.5f);
  // 200000 is beyond what a half holds, so it arrives as the value of code 0x7FFF instead.
  EXPECT_EQ(values[4], halfToFloat(0x7FFF));
  EXPECT_EQ(values[5], 3.0f);
}

TEST_F(CharacterNet, ValuesWithoutABodyHaveNoVelocityAndHeroesHalfThePriority) {
  c.pos = CVector(1, 2, 3);
  c.orient = CEulerAngles(0.1f, 0.2f, 0.3f);
  c.PositionData.velocity = CVector(9, 9, 9);
  c.OrientData.spin = CVector(9, 9, 9);
  c.PositionData.update(&c);
  c.OrientData.update(&c);
  EXPECT_EQ(c.PositionData.position.z, 3.0f);
  // Without a physics body, the velocity and spin are taken as zero whatever the fields held
  // before.
  EXPECT_EQ(c.PositionData.velocity.lengthSq(), 0.0f);
  EXPECT_EQ(c.OrientData.orientation.bank, 0.3f);
  EXPECT_EQ(c.OrientData.spin.lengthSq(), 0.0f);

  SNetViewerInfo viewers;
  const float plain = c.getNetworkPriority(viewers);
  gHeroList[0] = &c;
  // Being listed in gHeroList halves the network priority.
  EXPECT_FLOAT_EQ(c.getNetworkPriority(viewers), plain * 0.5f);
}

TEST_F(CharacterNet, RemoteCopyJumpsOnlyBeyondFiveFeet) {
  c.pos = CVector(0, 0, 0);
  c.posNetTimer = 0.0f;
  // A gap of exactly 5 ft is not over the limit: there is no teleport, and the move is one frame
  // of velocity (3 / 30 ft) plus 0.5 ft toward the target.
  c.positionInterpolate(CVector(5.0f, 0, 0), CVector(3, 0, 0));   // exactly 5 ft off
  EXPECT_EQ(c.teleports, 0);
  EXPECT_NEAR(c.moved.x, 3.0f / 30.0f + 0.5f, 1e-5);

  c.positionInterpolate(CVector(5.01f, 0, 0), CVector(3, 0, 0));
  EXPECT_EQ(c.teleports, 1);
  // Past 5 ft the copy teleports by the whole gap; the teleport override moves pos, so the move
  // afterwards is velocity alone.
  EXPECT_NEAR(c.teleportedBy.x, 5.01f, 1e-5);
  EXPECT_NEAR(c.moved.x, 3.0f / 30.0f, 1e-5);

  // The owner sends when the prediction strays.
  c.pos = CVector(0, 0, 0);
  EXPECT_FALSE(c.positionShouldUpdate(CVector(0.05f, 0, 0), CVector(0, 0, 0)));
  // The position send threshold lies between 0.05 ft and 0.2 ft of error.
  EXPECT_TRUE(c.positionShouldUpdate(CVector(0.2f, 0, 0), CVector(0, 0, 0)));
  c.orient = CEulerAngles(0, 0, 0);
  c.orientNetTimer = 0.0f;
  EXPECT_FALSE(c.orientShouldUpdate(CEulerAngles(0, 0.01f, 0), CVector(0, 0, 0)));
  // For orientation, the threshold lies between 0.01 rad and 0.1 rad.
  EXPECT_TRUE(c.orientShouldUpdate(CEulerAngles(0, 0.1f, 0), CVector(0, 0, 0)));
  // A spin that differs from the character's own, which is zero here, forces a send even though
  // the orientation matches.
  EXPECT_TRUE(c.orientShouldUpdate(CEulerAngles(0, 0, 0), CVector(0, 1, 0)));   // the spin stopped
}
