// The character's look-at controller: scoring, the scan of the game's
// characters, forced targets, glances and letting go.
#include <gtest/gtest.h>

#include <cmath>

#include "character_fixture.h"

using character_fixture::CharacterWorld;
using character_fixture::CTestCharacter;

namespace {

// Adds listing in the game's character list to the base fixture, since the look-at scan only sees
// listed characters; characters made with plain make stay out of every scan.
class CharacterLookat : public CharacterWorld {
protected:
  void TearDown() override {
    // Emptied before the base tear-down frees the characters, so the game's list counts none of
    // the pointers that are about to dangle.
    game.characterCount = 0;
    CharacterWorld::TearDown();
  }
  // Set up at the position with the heading, listed in the game's characters.
  CTestCharacter& listed(const CVector& at, float heading = 0.0f) {
    CTestCharacter& c = make(at);
    // Only the heading, the second Euler component, is set; 1.5707964 turns the character from +z
    // to face +x.
    const CEulerAngles facing(0.0f, heading, 0.0f);
    c.setPosEulerAngles(nullptr, &facing);
    // Appended at the current count, so the first listed character sits at index 0 and a later
    // drop of characterCount removes the last ones listed.
    game.characterList[game.characterCount++] = &c;
    return c;
  }
  // A point at the given x and z, 5.5 ft above the looker's feet; every target here shares that
  // height, so scores vary only with the horizontal offset.
  static CVector eyeLevel(const CCharacter& looker, float x, float z) { return CVector(x, looker.pos.y + 5.5f, z); }
};

}  // namespace

TEST_F(CharacterLookat, ScoresFallOffTheAxisAndEndAt70Feet) {
  CTestCharacter& looker = make({2, 0, -15});   // facing +z
  float score = -1.0f;
  // Straight ahead, 10 ft away, at the same height: no off-axis falloff applies and the score is
  // exactly 1.
  ASSERT_TRUE(testLookatObjectHelper(&looker, eyeLevel(looker, 2, -5), score));
  EXPECT_NEAR(score, 1.0f, 1e-5);
  ASSERT_TRUE(testLookatObjectHelper(&looker, eyeLevel(looker, 7, -5), score));
  // 5 ft to the side at 10 ft ahead: the score is the product of two falloff factors, which comes
  // to about 0.900.
  EXPECT_NEAR(score, (1 - 5 / (10 * 5.6713f)) * (1 - 5 / (70 * 5.6713f)), 1e-4);
  EXPECT_NEAR(score, 0.900f, 5e-4);
  // Behind the looker, the call still succeeds but scores 0.
  ASSERT_TRUE(testLookatObjectHelper(&looker, eyeLevel(looker, 2, -25), score));   // behind
  EXPECT_EQ(score, 0.0f);
  score = -1.0f;
  // From z = -15 to z = 56 is 71 ft, past the 70 ft limit: the call fails and leaves score
  // untouched, which is why the -1 sentinel was set first.
  EXPECT_FALSE(testLookatObjectHelper(&looker, eyeLevel(looker, 2, 56), score));   // 71 ft
  EXPECT_EQ(score, -1.0f);
  // Behind the wall at x = 10: scored, but not in sight.
  CTestCharacter& east = make({5, 0, 0});
  const CEulerAngles facingEast(0.0f, 1.5707964f, 0.0f);
  east.setPosEulerAngles(nullptr, &facingEast);
  // The target lies on the looker's axis, but the wall at x = 10 stands between x = 5 and x = 15,
  // so the score is still written while the call reports the target out of sight.
  EXPECT_FALSE(testLookatObjectHelper(&east, eyeLevel(east, 15, 0), score));
  EXPECT_GT(score, 0.9f);
}

TEST_F(CharacterLookat, TheScanListsVisibleCandidatesBestFirstTalkersTriple) {
  CTestCharacter& looker = listed({2, 0, -15});
  // listed does not set the controller's owner, so each test sets it before scanning.
  looker.lookatController.owner = &looker;
  CTestCharacter& ahead = listed({2, 0, -5});
  CTestCharacter& aside = listed({6, 0, -5});
  listed({2, 0, -25});    // behind
  listed({2, 0, 57});     // beyond 70 ft
  CTestCharacter& dead = listed({3, 0, -5});
  // Dead state 1 keeps this character out of the list, although it stands close and nearly ahead.
  dead.setDeadState(1);
  CCharacterLookatController& l = looker.lookatController;
  // Returns 0 on this first scan, where both entries are new, and -1 on the rescan below, where
  // none is.
  EXPECT_EQ(l.buildObjectList(), 0);
  // Only ahead and aside remain: the candidates behind, beyond 70 ft and dead are all dropped.
  ASSERT_EQ(l.objectCount, 2);
  EXPECT_EQ(l.objects[0].actor, &ahead);
  EXPECT_EQ(l.objects[1].actor, &aside);
  const float best = l.objects[0].score;
  EXPECT_GT(best, l.objects[1].score);
  // Listed already: no newcomer. A talker counts triple and goes first.
  aside.talkTimeLeft = 2.0f;
  EXPECT_EQ(l.buildObjectList(), -1);
  EXPECT_EQ(l.objects[0].actor, &aside);
  EXPECT_TRUE(l.objects[0].wasListed);
  // Tripling lifts aside above twice best, which holds only because its plain score is more than
  // two thirds of best.
  EXPECT_GT(l.objects[0].score, 2.0f * best);
  // The comparer sorts in descending order of score: -1 when the first entry scores higher, 1 the
  // other way round, and 0 when the scores are equal.
  EXPECT_EQ(CCharacterLookatController::scoreSortCmpFunc(l.objects[0], l.objects[1]), -1);
  EXPECT_EQ(CCharacterLookatController::scoreSortCmpFunc(l.objects[1], l.objects[0]), 1);
  EXPECT_EQ(CCharacterLookatController::scoreSortCmpFunc(l.objects[1], l.objects[1]), 0);
}

TEST_F(CharacterLookat, AForcedActorBehindAWallIsStillLookedAt) {
  CTestCharacter& looker = listed({5, 0, 0}, 1.5707964f);   // facing +x, the wall at x = 10
  CTestCharacter& beyond = listed({15, 0, 0});
  CCharacterLookatController& l = looker.lookatController;
  l.owner = &looker;
  // The only other character stands behind the wall, so the scan lists nothing and the state stays
  // Nothing.
  l.process(0.1f);
  EXPECT_EQ(l.objectCount, 0);
  EXPECT_EQ(l.state, eLookat_Nothing);
  looker.lookAt(&beyond);
  // A negative rescan timer makes the next process rescan at once instead of waiting.
  looker.lookatRescanTime = -1.0f;
  l.process(0.1f);
  EXPECT_EQ(l.state, eLookat_ForcedActor);
  EXPECT_EQ(l.current.actor, &beyond);
  EXPECT_EQ(l.current.type, 2);
  // The forced state leaves the rescan timer at 0.
  EXPECT_EQ(looker.lookatRescanTime, 0.0f);
  looker.lookAt(nullptr);
  l.process(0.1f);
  EXPECT_EQ(l.state, eLookat_Nothing);
}

TEST_F(CharacterLookat, GlancesPickAMiddleEntryAndAnEmptiedListLetsGo) {
  CTestCharacter& looker = listed({2, 0, -15});
  CCharacterLookatController& l = looker.lookatController;
  l.owner = &looker;
  CTestCharacter* others[5];
  // These five are made but never listed; the list entries below are filled in by hand, with
  // scores falling from 1.0 to 0.6.
  for (int i = 0; i < 5; ++i) others[i] = &make({-10.0f + 3.0f * float(i), 0, 15});
  for (int i = 0; i < 5; ++i) {
    l.objects[i].actor = others[i];
    l.objects[i].type = 2;
    l.objects[i].score = 1.0f - 0.1f * float(i);
  }
  // The glance choice draws from gRandomNumber, so the rules are checked under several seeds.
  for (int32_t seed : {1, 77, 12345, 999999}) {
    gRandomNumber = seed;
    l.objectCount = 3;
    l.setState(eLookat_Glance);
    // With three entries, the glance takes index 1 whatever the seed: neither the best entry nor
    // the last.
    EXPECT_EQ(l.secondary.actor, others[1]);
    l.objectCount = 5;
    l.setState(eLookat_Glance);
    // With five entries, the glance takes one of indices 1 to 3.
    EXPECT_TRUE(l.secondary.actor == others[1] || l.secondary.actor == others[2] || l.secondary.actor == others[3]);
  }

  // Looking at the one ahead; when it goes, the head lets go over 1 s.
  CTestCharacter& ahead = listed({2, 0, -5});
  l.objectCount = 0;
  l.state = eLookat_Nothing;
  // Clearing the list and the state and expiring the timer makes the next process start from a
  // fresh scan.
  looker.lookatRescanTime = -1.0f;
  l.process(0.1f);
  EXPECT_EQ(l.state, eLookat_Best);
  EXPECT_EQ(l.current.actor, &ahead);
  // The looker is at index 0 and ahead at index 1, so a count of 1 drops ahead from the game's
  // list.
  game.characterCount = 1;   // only the looker is left
  looker.lookatRescanTime = -1.0f;
  l.process(0.1f);
  EXPECT_EQ(l.state, eLookat_Nothing);
  EXPECT_EQ(l.current.type, 0);
  EXPECT_EQ(CCharacterLookatController::blendTimeForState(eLookat_Nothing), 1.0f);
  // After letting go, the next rescan is set between 0.25 s and 0.35 s away.
  EXPECT_GE(looker.lookatRescanTime, 0.25f);
  EXPECT_LT(looker.lookatRescanTime, 0.35f);
}
