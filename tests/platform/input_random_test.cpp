// The random-input generator and the user-info stubs.

#include "core/random.h"
#include "core/tweak_table.h"
#include "input_fixture.h"

namespace {

// Finds a generator row by its display name; gives null when none matches.
SControllerMonkeyInfo* row(const char* name) {
  for (SControllerMonkeyInfo& r : controlInfo)
    if (std::string(r.name) == name) return &r;
  return nullptr;
}

}  // namespace

TEST_F(InputTest, GeneratorRegistersItsTweakVariables) {
  gControllerMonkey->init();
  for (const char* name : {"00: Active", "01: Default All", "02: Zero All", "03: A", "09: Home", "15: DPAD Down"})
    EXPECT_NE(gGVars.findMember("CControllerMonkey", name), nullptr) << name;
  EXPECT_EQ(gGVars.findMember("CControllerMonkey", "03: A")->flags & 1, 1) << "percentages persist";
  gGVars.set("CControllerMonkey", "00: Active", 1.0f, false);
  EXPECT_TRUE(gControllerMonkey->active);
  EXPECT_EQ(gControllerMonkey->m_timeFactor.getObjType(), kTimeFactorGeneralType);
  EXPECT_EQ(row("09: Home")->percent, 0);
  // Row indices follow the button numbers: C is button 8 and Z button 7.
  EXPECT_EQ(row("10: C")->index, 8);
  EXPECT_EQ(row("11: Z")->index, 7);
  // Clears the tweak registry so the variables do not carry into other tests.
  gGVars.removeAll(true);
}

TEST_F(InputTest, ActiveGeneratorPressesButtonsAtTheirPercentages) {
  play("0 connect=remote");
  // A fixed seed makes the 200 draws repeatable.
  gRandomNumber = 1234;
  for (SControllerMonkeyInfo& r : controlInfo) r.percent = 0;
  row("03: A")->percent = 100;
  row("13: DPAD Right")->percent = 100;
  gControllerMonkey->active = true;
  int pressedA = 0;
  // At 100 percent A is pressed on nearly every poll, yet at least one of the 200 polls leaves it
  // up; B and HOME, at 0, never appear.
  for (int i = 0; i < 200; ++i) {
    play("0 buttons=none");
    if (i == 0) {
      EXPECT_EQ(gController[0].dpadX, 1) << "the D-pad follows the latches";
    }
    pressedA += gController[0].buttons[0];
    EXPECT_EQ(gController[0].buttons[1], 0);
    EXPECT_EQ(gController[0].buttons[6], 0) << "HOME never";
  }
  EXPECT_GE(pressedA, 195) << "a draw of 100 is not below 100";
  EXPECT_LT(pressedA, 200);
}

TEST_F(InputTest, PlusAndMinusTogetherSwitchTheGeneratorOff) {
  play("0 connect=remote");
  for (SControllerMonkeyInfo& r : controlInfo) r.percent = 100;
  gControllerMonkey->active = true;
  // Holding PLUS and MINUS switches the generator off, and that poll keeps the Remote's own
  // buttons rather than generated ones.
  play("0 buttons=PLUS+MINUS");
  EXPECT_FALSE(gControllerMonkey->active);
  EXPECT_EQ(gController[0].buttons[0], 0) << "that read is left as the Remote gave it";
  EXPECT_EQ(gController[0].buttons[4], 1);
  play("0 buttons=none");
  EXPECT_EQ(gController[0].buttons[0], 0);
}

TEST_F(InputTest, ZeroAllAndDefaultAllResetTheRowsAndClearThemselves) {
  play("0 connect=remote");
  gControllerMonkey->active = true;
  // zeroAll sets every row to 0 percent and a -0.1 interval, switches the generator off and clears
  // itself in the same poll.
  gControllerMonkey->zeroAll = true;
  play("0 buttons=none");
  EXPECT_FALSE(gControllerMonkey->zeroAll);
  EXPECT_FALSE(gControllerMonkey->active);
  for (const SControllerMonkeyInfo& r : controlInfo) {
    EXPECT_EQ(r.percent, 0) << r.name;
    EXPECT_EQ(r.interval, -0.1f) << r.name;
  }
  // defaultAll puts every percentage back to its default and likewise clears itself.
  gControllerMonkey->defaultAll = true;
  play("0 buttons=none");
  EXPECT_FALSE(gControllerMonkey->defaultAll);
  for (const SControllerMonkeyInfo& r : controlInfo) EXPECT_EQ(r.percent, r.defaultPercent) << r.name;
  gGVars.removeAll(true);
}

// No fixture: the user-info object answers the same fixed values without any setup.
TEST(UserInfo, EveryAnswerIsFixed) {
  CUserInfo& u = theUserInfo;
  EXPECT_FALSE(u.isUserStateChanging());
  EXPECT_EQ(u.getSignedInUserCount(), 0);
  EXPECT_EQ(u.getPlatformUserID(0), -1);
  EXPECT_EQ(u.getUserName(0), nullptr);
  EXPECT_EQ(u.getPrimaryUser(), -1);
  EXPECT_FALSE(u.switchPrimaryUser(1));
  EXPECT_EQ(u.getHeroForUser(0), nullptr);
  EXPECT_EQ(u.getControllerPortForUser(0), -1);
  EXPECT_EQ(u.determinePrimaryUser(), -1);
}
