#pragma once
// The AI tests' world: the characters' world of ledges and a wall, with a
// written navigation mesh over the low floor (x 0..10, z -20..20, y 0: four
// 10 ft squares along z), controllers made for characters as the
// character's set-up would use them, and the hero list, cheat flags and the
// shared random seed put back afterwards.

#include <memory>
#include <vector>

#include "character_fixture.h"
#include "characters/ai_controller_base.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "tools/nav_mesh_writer.h"
#include "world/nav_test_support.h"
#include "world/navmesh.h"

namespace ai_fixture {

using character_fixture::CTestCharacter;

class AIWorld : public character_fixture::CharacterWorld {
protected:
  void SetUp() override {
    CharacterWorld::SetUp();
    VelmorVirtualMachine::init();
    for (int i = 0; i < kMaxHeroes; ++i) savedHeroes[i] = gHeroList[i];
    savedHeroCount = gHeroCount;
    for (CActor*& h : gHeroList) h = nullptr;
    gHeroCount = 0;
    loadFloor();
  }
  void TearDown() override {
    for (CTestCharacter* c : owners) c->aiController = nullptr;
    controllers.clear();
    owners.clear();
    for (bool* b : {&sGVarRenderDebugAiNavigationPathFlag, &sGVarRenderDebugAuNavigationObstacleAvoidanceFlag,
                    &sGVarRenderDebugAiGraphicsFlag, &sGVarRenderDebugAiNameFlag, &sGVarRenderDebugAiPhysicalFlag,
                    &sGVarRenderDebugAiGoalsFlag, &sGVarRenderDebugAiCombatDataFlag,
                    &sGVarRenderDebugAiCombatVolumeFlag, &sGVarRenderDebugAiNavigationDataFlag})
      *b = false;
    game.cheatFlags[kCheatFreezeAI] = 0;
    theNavMesh.empty();
    for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = savedHeroes[i];
    gHeroCount = savedHeroCount;
    VelmorVirtualMachine::kill();
    CharacterWorld::TearDown();
  }
  // A floor of squares from (0, -20); `keep` leaves holes.
  static void loadFloor(int columns = 1, int rows = 4, float size = 10.0f,
                        bool (*keep)(int column, int row) = nullptr) {
    SNavMeshDesc desc;
    addNavGridFloor(desc, columns, rows, size, 0.0f, -20.0f, 0.0f, 0, keep);
    desc.parts.resize(1);
    desc.parts[0].name = "floor";
    buildNavMeshTopology(desc);
    theNavMesh.empty();
    String error;
    ASSERT_TRUE(navtest::load(theNavMesh, desc, &error)) << static_cast<const char*>(error);
  }
  // A controller for the character, set up as the character's set-up does.
  CAiControllerBase& brain(CTestCharacter& c) {
    controllers.push_back(std::make_unique<CAiControllerBase>(&c));
    CAiControllerBase& ai = *controllers.back();
    c.aiController = &ai;
    owners.push_back(&c);
    ai.setup();
    ai.slamToIdleGoal("test");
    return ai;
  }
  // Into the level's actor list and the BSP, where vicinity searches find it.
  void enlist(CActor& actor) {
    actor.addToEndOfList(&game.lastActor, &game.firstActor);
    game.buildSetActorList();
  }
  template <class T>
  static T& goal(CAiControllerBase& ai, EGoalType type) {
    return *static_cast<T*>(ai.findGoal(type));
  }

  std::vector<std::unique_ptr<CAiControllerBase>> controllers;
  std::vector<CTestCharacter*> owners;
  CActor* savedHeroes[kMaxHeroes] = {};
  int savedHeroCount = 0;
};

}  // namespace ai_fixture
