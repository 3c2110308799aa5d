/*
 * Checks the zone actor CWwiseEnvironment: how it places a point against its box or cylinder,
 * which environment slots it hands out, and when it is in the sound engine's zone table. It also
 * checks the one byte it adds to a save and its type record. ZoneTest::setUp runs the zone's
 * set-up and fails the test on error. registered scans gSound->environmentZones for the zone's
 * pointer. Set-up has to run before a zone is registered or before its rotation-based point tests
 * mean anything.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actor_fixture.h"
#include "actors/volume_box.h"
#include "actors/wwise_environment.h"
#include "core/memory_stream.h"
#include "core/str_list.h"

namespace {

class ZoneTest : public ActorFixture {
protected:
  void setUp(CWwiseEnvironment& zone) {
    String error;
    CStrList warnings;
    ASSERT_TRUE(zone.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // This is a linear scan that compares pointers only, so a destroyed zone can be checked through
  // a kept raw pointer.
  static bool registered(const CWwiseEnvironment* zone) {
    for (CWwiseEnvironment* entry : gSound->environmentZones)
      if (entry == zone) return true;
    return false;
  }
};

TEST_F(ZoneTest, CodePointTestsTheBoxAndTheCylinderWithTheSideCode) {
  // A size of 10 x 4 x 6 spans x -5 to 5, y 0 to 4 and z -3 to 3 about the zone's position, and
  // every face counts as inside (code 0). In the rows, the code for an outside point follows the
  // sign of the local x, with 0 counting as positive. For the cylinder, (4, 1, 2.5) gives 16/25 +
  // 6.25/9, which is about 1.33 and so outside.
  const struct {
    int shape;
    CVector point;
    int code;
  } rows[] = {
      {0, {0, 3, 0}, 0},        {0, {5, 0, 2}, 0},       {0, {-5, 4, -2}, 0},     // faces inclusive
      {0, {0, -0.005f, 0}, 0},  {0, {0, 4.009f, 0}, 0},  {0, {1, -0.02f, 0}, 1},  // y widened by 0.01
      {0, {-5.01f, 1, 0}, -1},  {0, {0, 1, 3.01f}, 1},   {0, {-0.5f, 1, 3.01f}, -1},
      {1, {4, 1, 0}, 0},        {1, {4, 1, 2.5f}, 1},    {1, {-4, 1, 2.5f}, -1},  // ellipse 10 x 6
      {1, {0, 1, 3}, 0},        {1, {-5, 1, 0}, 0},
  };
  for (const auto& r : rows) {
    CWwiseEnvironment zone;
    zone.shape = r.shape;
    zone.size.set(10, 4, 6);
    // The position is set away from the origin so that codePoint is seen to work relative to it;
    // each row's point is shifted by pos before it is tested.
    zone.pos.set(20, -3, 7);
    setUp(zone);
    EXPECT_EQ(zone.codePoint(r.point + zone.pos), r.code)
        << r.shape << " (" << r.point.x << ", " << r.point.y << ", " << r.point.z << ")";
  }
  // Turned a quarter about y: the body x axis is the world's -z or +z.
  CWwiseEnvironment turned;
  turned.size.set(10, 4, 2);
  turned.orient = CEulerAngles{0, 1.5707963f, 0};
  // The rotation is filled from orient by hand before set-up, and codePoint reads rotation. With
  // size 10 x 4 x 2, body x 4.5 is inside, x 5.5 is outside on the positive side, and z 1.5 with x
  // -1 is outside on the negative side.
  CActorBase::rotationFromAngles(turned.orient, turned.rotation);
  setUp(turned);
  const CVector alongX = turned.rotation.xformB2I(CVector(4.5f, 1, 0));
  EXPECT_EQ(turned.codePoint(alongX), 0);
  EXPECT_EQ(turned.codePoint(turned.rotation.xformB2I(CVector(5.5f, 1, 0))), 1);
  EXPECT_EQ(turned.codePoint(turned.rotation.xformB2I(CVector(-1, 1, 1.5f))), -1);
}

// There are four slots. A default slot has an empty name, a value of 1 and a debug value of 0.
TEST_F(ZoneTest, SettingsGiveTheSlotsInOrderWithZeroThird) {
  CWwiseEnvironment zone;
  CSoundEngine::SoundEnvironmentValue values[4];
  zone.vGetEnvironmentSettings(values);
  for (const auto& v : values) {
    EXPECT_STREQ(v.name, "");   // default slots contribute nothing
    EXPECT_EQ(v.value, 1.0f);
    EXPECT_EQ(v.debugValue, 0.0f);
  }
  zone.setEnvironment(1, "Hall", 0.25f);
  zone.setEnvironment(3, std::string(100, 'c').c_str(), 0.5f);
  // Slot 4 is past the last of the four slots, so nothing is stored.
  zone.setEnvironment(4, "Ignored", 0.5f);
  zone.vGetEnvironmentSettings(values);
  EXPECT_STREQ(values[1].name, "Hall");
  EXPECT_EQ(values[1].value, 0.25f);
  EXPECT_EQ(std::string(values[3].name), std::string(63, 'c'));   // cut to the slot
  EXPECT_EQ(values[3].value, 0.5f);
  EXPECT_EQ(values[3].debugValue, 0.0f);
}

// The table holds ten zones. An eleventh set-up still returns true but leaves that zone out of the
// table. Destroying a registered zone frees its entry, and a second set-up of the left-out zone
// then takes the freed entry.
TEST_F(ZoneTest, RegisteredFromSetUpUntilDestructionAndAnEleventhStaysOut) {
  std::unique_ptr<CWwiseEnvironment> zones[11];
  for (auto& z : zones) z = std::make_unique<CWwiseEnvironment>();
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(registered(zones[i].get()));
    setUp(*zones[i]);
    EXPECT_TRUE(registered(zones[i].get())) << i;
  }
  // After set-up, the zone is neither enabled nor processable.
  EXPECT_EQ(zones[0]->flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Processable), 0u);
  setUp(*zones[10]);   // the table is full: set-up still succeeds
  EXPECT_FALSE(registered(zones[10].get()));
  const CWwiseEnvironment* gone = zones[3].get();
  zones[3].reset();
  EXPECT_FALSE(registered(gone));
  setUp(*zones[10]);
  EXPECT_TRUE(registered(zones[10].get()));
}

// The save is the base actor state plus one byte, which is 1 when createStatus is enabled and 0
// when it is not.
TEST_F(ZoneTest, TheEnabledByteSurvivesASaveAndLoad) {
  CWwiseEnvironment zone;
  setUp(zone);
  EXPECT_EQ(zone.getSaveStateSize(), CActorBase::kSaveStateBytes + 1);
  for (const bool enabled : {false, true}) {
    zone.createStatus = enabled ? CActorBase::kCreateStatusEnabled : CActorBase::kCreateStatusDisabled;
    COutStreamMemory out;
    zone.saveState(out);
    ASSERT_EQ(out.length(), CActorBase::kSaveStateBytes + 1);
    EXPECT_EQ(out.buffer()[CActorBase::kSaveStateBytes], enabled ? 1 : 0);
    CWwiseEnvironment loaded;
    setUp(loaded);
    // The loaded zone is first given the opposite status, so the check below only passes if the
    // load changed it.
    loaded.createStatus = enabled ? CActorBase::kCreateStatusDisabled : CActorBase::kCreateStatusEnabled;
    String error;
    CInStreamMemory in(out.buffer(), out.length());
    ASSERT_TRUE(loaded.loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(loaded.isEnabled(), enabled);
    // This stream stops just before the extra byte, so the load must fail with the message checked
    // below.
    CInStreamMemory cut(out.buffer(), CActorBase::kSaveStateBytes);
    EXPECT_FALSE(loaded.loadState(cut, error));
    EXPECT_STREQ(error, "CWwiseEnvironment::loadState - error reading bIsEnabled");
  }
}

// A plain test without the fixture is used here, because nothing needs the sound engine. The
// defaults are a box shape of size 10 x 10 x 9.
TEST(ZoneClass, HasATypeRecordButNoRegistration) {
  EXPECT_STREQ(CWwiseEnvironment::registryEntry.name, "CWwiseEnvironment");
  EXPECT_EQ(CWwiseEnvironment::registryEntry.latestFileVersion, 35);
  CWwiseEnvironment zone;
  EXPECT_TRUE(zone.isOfType("CActor"));
  EXPECT_EQ(zone.size, CVector(10, 10, 9));
  EXPECT_EQ(zone.shape, 0);
}

}  // namespace
