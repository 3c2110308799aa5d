// AI nodes (who may use them, the hero's proximity, the idle timer, the
// animation table in level text).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cast/ainode.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/debug_draw_tools.h"
#include "render/editor_tools_queue.h"

namespace {

// Stands in for the character class in class expressions.
class CStandInCharacter : public CActor {
public:
  // registryEntry names itself "CCharacter" and has CActor's entry as its parent, so a class
  // expression naming CCharacter accepts this actor and refuses a plain CActor.
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCharacter", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};

class AINode : public ::testing::Test {
protected:
  // The global hero list is saved and emptied so the node sees no hero unless makeHero adds one;
  // TearDown restores it so no test leaks heroes into another.
  void SetUp() override {
    for (int i = 0; i < kMaxHeroes; ++i) savedHeroes[i] = gHeroList[i];
    savedHeroCount = gHeroCount;
    for (CActor*& h : gHeroList) h = nullptr;
    gHeroCount = 0;
    // Clears queued editor render calls so each test counts only the spheres it produced itself.
    gEd->clearQueuedRenderCalls();
    node.pos = CVector(100, 0, 100);
    std::strcpy(node.name, "node1");
  }
  void TearDown() override {
    for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = savedHeroes[i];
    gHeroCount = savedHeroCount;
    gEd->clearQueuedRenderCalls();
  }
  // Places the actor distance units along x from the node and makes it the only hero.
  void makeHero(CActor& a, float distance) {
    a.pos = node.pos + CVector(distance, 0, 0);
    gHeroList[0] = &a;
    gHeroCount = 1;
  }
  CActor* savedHeroes[kMaxHeroes] = {};
  int savedHeroCount = 0;
  CAINode node;
};

TEST_F(AINode, DefaultsAndSetup) {
  EXPECT_STREQ(node.allowedClasses, "CCharacter");
  EXPECT_STREQ(node.filterBaseName, "*");
  EXPECT_FLOAT_EQ(node.idleTime, 5.0f);
  node.contextDisplayTag = "NO_SUCH_LINE";
  node.flags |= 0x1 | 0x4;
  String error;
  CStrList warnings;
  // An unknown display tag does not fail setup; it adds one warning prefixed with the node's name.
  ASSERT_TRUE(node.setup(error, warnings)) << (const char*)error;
  // setup clears both preset bits, 0x1 and 0x4.
  EXPECT_EQ(node.flags & 0x5u, 0u);
  EXPECT_EQ(node.contextEntry, nullptr);
  ASSERT_EQ(warnings.count, 1);
  EXPECT_STREQ(warnings[0], "node1 - Undefined context display tag 'NO_SUCH_LINE'");
  EXPECT_FLOAT_EQ(node.localBox.min.x, -0.5f);
  EXPECT_FLOAT_EQ(node.localBox.max.y, 1.0f);
  // The look-at point is 4 above the node (y from 0 to 4) and 2 ahead in z (from 100 to 102).
  const CVector look = node.getLookAtPoint();
  EXPECT_FLOAT_EQ(look.y, 4.0f);
  EXPECT_FLOAT_EQ(look.z, 102.0f);
}

TEST_F(AINode, ClassNameAndTheHerosDistanceDecideWhoMayUseIt) {
  CStandInCharacter walker;
  std::strcpy(walker.name, "guard_01");
  CActor plain;
  std::strcpy(plain.name, "guard_02");
  EXPECT_FALSE(node.isAvailable(nullptr));
  EXPECT_TRUE(node.isAvailable(&walker));
  EXPECT_FALSE(node.isAvailable(&plain));   // not a character
  node.allowedClasses = "*";
  EXPECT_TRUE(node.isAvailable(&plain));
  // "GUARD_?1" matches "guard_01" but not "guard_02", so the filter ignores case and '?' matches a
  // single character.
  node.filterBaseName = "GUARD_?1";
  EXPECT_TRUE(node.isAvailable(&walker));
  EXPECT_FALSE(node.isAvailable(&plain));
  node.filterBaseName = "*";

  CActor hero;
  std::strcpy(hero.name, "hero");
  makeHero(hero, 4.0f);                     // 16 ft²: blocks the others
  EXPECT_FALSE(node.isAvailable(&walker));
  // At 4.01 the squared distance is about 16.08, which no longer blocks, so the block holds up to
  // exactly 16.
  hero.pos.x += 0.01f;
  EXPECT_TRUE(node.isAvailable(&walker));
  // The hero stands on the node itself, so only its class and the hero flag decide the result.
  hero.pos = node.pos;
  node.allowedClasses = "CCharacter";
  EXPECT_FALSE(node.isAvailable(&hero));    // the hero's class is refused ...
  node.heroCanUseMeFlag = 1;
  EXPECT_TRUE(node.isAvailable(&hero));     // ... unless heroes may use it; its own distance never blocks it
  // State 3 refuses even an allowed hero; it is the same state that the idle timer runs in.
  node.nodeState = 3;
  EXPECT_FALSE(node.isAvailable(&hero));
}

TEST_F(AINode, TheHeroGetsTheSphereWithinItsRange) {
  CActor hero;
  // Offsets whose squared lengths are exact: 1, 81, 243 and just past it.
  const struct {
    int flag;
    CVector offset;
    int spheres;
  } rows[] = {{0, CVector(1, 0, 0), 0},
              {1, CVector(9, 0, 0), 1},
              {1, CVector(15, 3, 3), 1},
              {1, CVector(15, 3, 3.1f), 0}};
  for (const auto& r : rows) {
    gEd->clearQueuedRenderCalls();
    node.heroCanUseMeFlag = r.flag;
    // makeHero registers the hero, and the row's offset then replaces its position.
    makeHero(hero, 0.0f);
    hero.pos = node.pos + r.offset;
    node.processProximity(0.0f);
    ASSERT_EQ(queuedRenderCallCount, r.spheres) << r.offset.x << "," << r.offset.z;
    if (r.spheres) {
      // The sphere sits at height 4, the same height as the look-at point.
      EXPECT_EQ(queuedRenderCalls[0].sphere.colour, 0x99FFFF00u);
      EXPECT_FLOAT_EQ(queuedRenderCalls[0].sphere.radius, 1.0f);
      EXPECT_FLOAT_EQ(queuedRenderCalls[0].sphere.centre.y, 4.0f);
    }
  }
  // With slot 0 emptied, even though gHeroCount is still 1, no sphere is queued.
  gHeroList[0] = nullptr;
  gEd->clearQueuedRenderCalls();
  node.processProximity(0.0f);
  EXPECT_EQ(queuedRenderCallCount, 0);
}

TEST_F(AINode, TheIdleTimerEndsAtExactlyZero) {
  node.nodeState = 3;
  node.idleTimer = 0.5f;
  // 0.5 - 0.25 leaves 0.25, so the node stays in state 3; the 0.75 step overshoots, yet the timer
  // stops at exactly 0 rather than -0.5 and the state returns to 0.
  node.process(0.25f);
  EXPECT_EQ(node.nodeState, 3);
  node.process(0.75f);
  EXPECT_EQ(node.nodeState, 0);
  EXPECT_EQ(node.idleTimer, 0.0f);
}

TEST_F(AINode, TheAnimationTableIsWrittenAndReadBack) {
  CEntityClassTypeRegistry registry(4);
  // The class is registered in a fresh registry before any text is written.
  CAINode::initClass(&registry);
  node.numAnis = 3;
  node.animationNames[0][0] = "sit";
  // Each entry is written under its own key of the form animationNames_<row>_<col>, inside an
  // Animation_list section.
  node.animationNames[6][3] = "wave";
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("CAINode", error));
    ASSERT_TRUE(node.writeText(writer, error)) << (const char*)error;
    ASSERT_TRUE(writer.endBlock(error));
  }
  const std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  EXPECT_NE(text.find("Animation_list"), std::string::npos) << text;
  EXPECT_NE(text.find("animationNames_6_3"), std::string::npos);
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  // A null name accepts the block whatever name it carries.
  ASSERT_TRUE(reader.beginBlock(nullptr, error));
  CAINode read;
  ASSERT_TRUE(read.readText(reader, error)) << (const char*)error;
  EXPECT_EQ(read.numAnis, 3);
  EXPECT_STREQ(read.animationNames[0][0], "sit");
  EXPECT_STREQ(read.animationNames[6][3], "wave");
  // Entries that were never set read back as empty strings.
  EXPECT_STREQ(read.animationNames[3][2], "");
}

}  // namespace
