#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_capture.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "game_base_test_classes.h"
#include "core/memory_stream.h"
#include "tools/world_writer.h"
#include "render/mini3d.h"
#include "world/portal.h"

using VM = VelmorVirtualMachine;

namespace {

class ActorLists : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    registerGameBaseTestClasses();
    CLevelThing::processed.clear();
  }
  void TearDown() override {
    game.unloadLevel();
    // Rooms a test made stay in the portal set otherwise, for every later test.
    if (gPortalSet) gPortalSet->unload();
    VM::kill();
  }
  template <class T = CLevelThing>
  T* make(const char* name, uint32_t flags = CActorBase::eFlag_Enabled | CActorBase::eFlag_Processable) {
    T* actor = new T;
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    actor->flags = flags;
    game.addActorToList(actor);
    return actor;
  }
  CGameBase game;
};

}  // namespace

// Unique names: the class name without its C and the number after the
// largest in either list, cut so that 31 characters always hold the number.
TEST_F(ActorLists, UniqueNamesFollowTheLargestNumber) {
  char name[32];
  game.makeUniqueActorName(name, "Trigger");
  EXPECT_STREQ(name, "Trigger0");
  make("trigger12");
  make("TriggerX");
  game.makeUniqueActorName(name, "Trigger");
  EXPECT_STREQ(name, "Trigger13");
  const std::string longBase(40, 'b');
  make((std::string(30, 'b') + "9").c_str());
  game.makeUniqueActorName(name, longBase.c_str());
  EXPECT_EQ(std::string(name), std::string(29, 'b') + "10");   // 31 characters, the number kept

  CLevelThing* nameless = new CLevelThing;
  game.addActorToList(nameless);
  EXPECT_STREQ(nameless->name, "LevelThing0");
}

// The index rebuilds after changes, compares without case, leaves the
// recycler out; wildcards need a literal prefix.
TEST_F(ActorLists, NamesAndWildcardsThroughTheIndex) {
  CLevelThing* door = make("Door1");
  make("DOOR2");
  make("window");
  CLevelThing* late = make("doormat", CActorBase::eFlag_Enabled | CActorBase::eFlag_Dynamic);
  EXPECT_EQ(game.findActorByName("door1"), door);
  EXPECT_EQ(game.findActorByName("nope"), nullptr);
  CLevelThing* added = make("Zed");
  EXPECT_EQ(game.findActorByName("zed"), added);   // stale index rebuilt
  game.addActorToTransientRecycler(late);
  EXPECT_EQ(game.findActorByName("doormat"), nullptr);

  CActorGroup group;
  EXPECT_EQ(game.findActorsByWildcard(&group, "door*"), 2);
  EXPECT_EQ(game.findActorsByWildcard(&group, "*door"), 0);
  EXPECT_EQ(game.findActorsByWildcard(&group, "world\\d?or2.txt"), 1);   // folder and extension dropped
  EXPECT_EQ(group.n(), 2);

  // The recycler: dynamic actors only; taken back by class.
  EXPECT_EQ(game.getActorFromTransientRecycler("CLevelThing"), late);
  EXPECT_EQ(game.findActorByName("doormat"), late);
  EXPECT_EQ(game.getActorFromTransientRecycler("CLevelThing"), nullptr);
  game.addActorToTransientRecycler(door);   // not dynamic: stays
  EXPECT_EQ(game.findActorByName("door1"), door);
  EXPECT_FALSE(game.despawnDynamicActor(nullptr));
  EXPECT_TRUE(game.despawnDynamicActor(late));
  EXPECT_EQ(game.firstRecycledActor, late);
  EXPECT_EQ(game.lastRecycledActor, late);
}

// Removing the first and the last actor keeps both ends of the list right.
TEST_F(ActorLists, FirstAndLastActorsLeaveTheListCleanly) {
  CLevelThing* a = make("A");
  make("B");
  CLevelThing* c = make("C");
  game.removeActorFromList(c);
  EXPECT_EQ(game.lastActor->name, std::string("B"));
  game.removeActorFromList(a);
  EXPECT_EQ(game.firstActor->name, std::string("B"));
  EXPECT_EQ(game.firstActor, game.lastActor);
  delete a;
  delete c;
}

TEST_F(ActorLists, TheSevenThousandAndFirstActorIsFatal) {
  for (int i = 0; i < kMaxSetActors; ++i) make("x");
  EXPECT_NE(game.findActorByName("x"), nullptr);
  make("y");
  EXPECT_EQ(fatalMessageOf([&] { game.findActorByName("y"); }), "Too many actors in situation (max is 7000)");
  EXPECT_EQ(fatalMessageOf([&] { game.buildSetActorList(); }),
            "CGameBase::buildSetActorList - Too many actors in current set!");
}

TEST_F(ActorLists, WaterActorsFillTheirListAndTheNextIsFatal) {
  for (int i = 0; i < kMaxWaterActors; ++i) make<CTestWater>("w");
  game.buildSetActorList();
  EXPECT_EQ(game.waterActorCount, kMaxWaterActors);
  make<CTestWater>("w");
  EXPECT_EQ(fatalMessageOf([&] { game.buildSetActorList(); }), "Too many water actors in the set.");
}

// Set lists: enabled actors in the set list, flag 0x01 in the display list;
// nothing is rebuilt unless the list changed.
TEST_F(ActorLists, ActiveSetListHoldsEnabledActors) {
  CLevelThing* shown = make("Shown");
  CLevelThing* hidden = make("Hidden", CActorBase::eFlag_Processable);
  CLevelThing* off = make("Off");
  off->createStatus = CActorBase::kCreateStatusDisabled;
  game.buildSetActorList();
  EXPECT_EQ(game.setActorCount, 3);
  game.buildActiveSetActorList();
  EXPECT_EQ(game.setActorCount, 2);
  EXPECT_EQ(game.activeSetActorCount, 1);
  EXPECT_EQ(game.activeSetActorList[0], shown);
  hidden->createStatus = CActorBase::kCreateStatusDisabled;
  game.buildActiveSetActorList();
  EXPECT_EQ(game.setActorCount, 2);   // unchanged: nothing marked the list
  game.enableActor(hidden, true);     // a disabled actor enabled: marked
  EXPECT_TRUE(game.actorListChanged);
}

// Heroes: set by slot, appended, removed keeping order; four is the limit.
TEST_F(ActorLists, HeroesBySlotUpToFour) {
  CLevelThing* h[5];
  for (int i = 0; i < 5; ++i) h[i] = make(("H" + std::to_string(i)).c_str());
  EXPECT_TRUE(game.setHero(h[0], 2));
  EXPECT_EQ(gHeroCount, 3);
  EXPECT_EQ(gHeroList[2], h[0]);
  EXPECT_TRUE(game.setHero(h[1], -1));   // removeHero compacted h[0] to slot 0 first
  EXPECT_EQ(gHeroList[0], h[0]);
  EXPECT_EQ(gHeroList[1], h[1]);
  EXPECT_TRUE(game.setHero(h[2], -1));
  EXPECT_TRUE(game.setHero(h[3], -1));
  EXPECT_FALSE(game.setHero(h[4], -1));
  EXPECT_FALSE(game.setHero(nullptr, 1));   // four heroes: nothing changes
  removeHero(h[0]);
  EXPECT_EQ(gHeroCount, 3);
  EXPECT_TRUE(game.setHero(nullptr, 1));
  EXPECT_EQ(gHeroList[1], nullptr);
  EXPECT_EQ(gHeroCount, 3);
  removeHero(nullptr);   // compacts
  EXPECT_EQ(gHeroCount, 2);
  EXPECT_EQ(gHeroList[0], h[1]);
  EXPECT_EQ(gHeroList[1], h[3]);
  EXPECT_TRUE(isHero(h[3]));
  EXPECT_FALSE(isHero(nullptr));
}

// The process list: nothing without heroes; flag 0x20 or a room within the
// process radius selects; a hero that is not a character leaves its slot to
// the first living character found, which a nearer one found later does not
// replace; the rest by priority.
TEST_F(ActorLists, ProcessListSelectsAndOrders) {
  CLevelThing* hero = make("Hero");
  CLevelThing* always = make("Always", CActorBase::eFlag_Processable | CActorBase::eFlag_ProcessAlways | 1);
  CLevelThing* near = make("Near");
  CLevelThing* far = make("Far");
  CLevelThing* fixed = make("Fixed", 1);   // not processable
  CTestCharacter* first = make<CTestCharacter>("FirstChar");
  CTestCharacter* nearer = make<CTestCharacter>("NearerChar");
  // Two rooms; every point lies in room 0 and nothing joins room 1 to it, so
  // room 1 stays out of reach of the hero's flood.
  gPortalSet->allocRoomMemory(2);
  std::vector<uint8_t> bsp;
  SBspNodeRecord leaf;
  leaf.room = 0;
  writeBspBlock(bsp, {leaf});
  CInStreamMemory bspIn(bsp.data(), int(bsp.size()));
  ASSERT_TRUE(gPortalSet->loadBspBinary(bspIn));
  game.buildSetActorList();   // rooms come from the BSP: set after it
  for (CLevelThing* a : {hero, always, near, far, fixed, static_cast<CLevelThing*>(first), static_cast<CLevelThing*>(nearer)}) {
    a->roomCount = 1;
    a->rooms[0] = 0;
  }
  far->rooms[0] = 1;
  always->rooms[0] = 1;
  always->processPriority = 300;
  near->processPriority = 50;
  first->pos.set(100, 0, 0);
  nearer->pos.set(1, 0, 0);

  game.actorProcessList.add() = far;
  game.buildActorProcessList();   // no heroes: unchanged
  ASSERT_EQ(game.actorProcessList.n(), 1);

  game.setHero(hero, 0);
  game.buildActorProcessList();
  std::vector<std::string> order;
  for (int i = 0; i < game.actorProcessList.n(); ++i) order.push_back(game.actorProcessList[i]->name);
  EXPECT_EQ(order, (std::vector<std::string>{"FirstChar", "Near", "Hero", "Always"}));
  EXPECT_EQ(game.simulatedCharacterCount, 1);
  EXPECT_FALSE(nearer->flags & CActorBase::eFlag_Processing);
  EXPECT_FALSE(far->flags & CActorBase::eFlag_Processing);
  EXPECT_FALSE(fixed->flags & CActorBase::eFlag_Processing);

  game.processActorProcessList();
  EXPECT_EQ(CLevelThing::processed, (std::vector<std::string>{"FirstChar", "Near", "Hero", "Always"}));
  EXPECT_EQ(gSimActor, nullptr);
}

// Two hero characters both fit the simulated-character table.
TEST_F(ActorLists, TwoHeroCharactersBothSimulated) {
  CTestCharacter* a = make<CTestCharacter>("A");
  CTestCharacter* b = make<CTestCharacter>("B");
  CTestCharacter* other = make<CTestCharacter>("Other");
  for (CLevelThing* x : {static_cast<CLevelThing*>(a), static_cast<CLevelThing*>(b), static_cast<CLevelThing*>(other)})
    x->flags |= CActorBase::eFlag_ProcessAlways;
  game.setHero(a, 0);
  game.setHero(b, 1);
  game.buildSetActorList();
  game.buildActorProcessList();
  EXPECT_EQ(game.simulatedCharacterCount, 2);
  ASSERT_EQ(game.actorProcessList.n(), 2);
  EXPECT_EQ(game.actorProcessList[0], a);
  EXPECT_EQ(game.actorProcessList[1], b);
}

// Enabling: a change calls onEnabled and marks the list; enabling an enabled
// actor only records the frame; other statuses are left alone.
TEST_F(ActorLists, EnablingChangesStatusOnlyWhenItChanges) {
  CLevelThing* a = make("A");
  a->setupState = 2;
  game.actorListChanged = false;
  gFrameNumber = 40;
  game.enableActor(a, true);
  EXPECT_EQ(a->enabledFrame, 40);
  EXPECT_FALSE(game.actorListChanged);
  game.enableActor(a, false);
  EXPECT_FALSE(a->isEnabled());
  EXPECT_TRUE(game.actorListChanged);
  game.actorListChanged = false;
  game.enableActor(a, false);
  EXPECT_FALSE(game.actorListChanged);
  a->createStatus = CActorBase::kCreateStatusDestroyed;
  game.enableActor(a, true);
  EXPECT_EQ(a->createStatus, CActorBase::kCreateStatusDestroyed);
  game.enableActor(nullptr, true);
}

// A spawned copy of a template is placed; once despawned it is parked and the
// next spawn of that template takes it back instead of making another.
TEST_F(ActorLists, SpawnedActorsComeBackFromTheRecycler) {
  CLevelThing* templ = make("Template");
  EXPECT_EQ(game.spawnDynamicActor(nullptr, CVector(0, 0, 0), CVector(0, 0, 0)), nullptr);
  CActor* first = game.spawnDynamicActor(templ, CVector(5, 6, 7), CVector(0, 0, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pos, CVector(5, 6, 7));
  EXPECT_TRUE(first->flags & CActorBase::eFlag_Dynamic);
  EXPECT_EQ(game.findActorByName(first->name), first);
  EXPECT_TRUE(game.despawnDynamicActor(first));
  EXPECT_EQ(game.findActorByName(first->name), nullptr);
  CActor* again = game.spawnDynamicActor(templ, CVector(1, 1, 1), CVector(0, 0, 0));
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->pos, CVector(1, 1, 1));
  EXPECT_EQ(game.firstRecycledActor, nullptr);
  game.addActorToList(again);   // putInGame's step: the level owns it again
}

namespace {

// Deletes its victim (itself, or another actor) the first time it is processed.
class CDeletingThing : public CLevelThing {
public:
  void process(float dt) override {
    CLevelThing::process(dt);
    if (CActor* doomed = victim) {
      victim = nullptr;
      doomed->deleteThis();
    }
  }
  CActor* victim = nullptr;
};

}  // namespace

// Reading freed memory stops the child process there, not the suite.
TEST_F(ActorLists, ADeletedActorLeavesTheNameIndex) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // the script machine's threads run
  EXPECT_EXIT({
    make("Alpha");
    CLevelThing* beta = make("Beta");
    make("Gamma");
    bool ok = game.findActorByName("beta") == beta;   // the index is built
    beta->deleteThis();
    ok = ok && game.findActorByName("beta") == nullptr && game.findActorByName("gamma") != nullptr;
    CActorGroup group;
    ok = ok && game.findActorsByWildcard(&group, "?eta") == 0;
    std::exit(ok ? 0 : 1);
  }, ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// Whoever an actor deletes from inside its own process (itself, one already
// processed, one still to come), every actor still listed is processed once.
TEST_F(ActorLists, AnActorDeletedDuringTheProcessWalkLeavesTheOthersProcessedOnce) {
  struct Case {
    const char* what;
    int deleter, victim;   // positions in A, B, C, D
  };
  const Case cases[] = {
      {"itself", 1, 1}, {"an earlier one", 2, 0}, {"a later one", 1, 3}, {"the last, itself", 3, 3}, {"the first, itself", 0, 0}};
  const char* names[] = {"A", "B", "C", "D"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLevelThing::processed.clear();
    CLevelThing* actors[4];
    for (int i = 0; i < 4; ++i) {
      actors[i] = i == c.deleter ? make<CDeletingThing>(names[i]) : make(names[i]);
      actors[i]->flags |= CActorBase::eFlag_Processing;
      game.actorProcessList.add() = actors[i];
    }
    static_cast<CDeletingThing*>(actors[c.deleter])->victim = actors[c.victim];
    game.processActorProcessList();
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i)
      if (i != c.victim || c.victim <= c.deleter) expected.push_back(names[i]);
    EXPECT_EQ(CLevelThing::processed, expected);
    EXPECT_EQ(game.actorProcessList.n(), 3);
    EXPECT_EQ(game.actorProcessWalk, -1);
    for (int i = 0; i < 4; ++i)
      if (i != c.victim) delete actors[i];
    EXPECT_EQ(game.actorProcessList.n(), 0);
  }
}
