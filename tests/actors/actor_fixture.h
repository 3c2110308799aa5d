#pragma once
// Shared by the level-actor tests: a physics world and a game object (frame
// time, actor enabling), put back after each test.

#include <gtest/gtest.h>

#include "core/scratch_memory.h"
#include "framework/game_base.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"

class ActorFixture : public testing::Test {
protected:
  void SetUp() override {
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
  }
  void TearDown() override {
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
  }
  CGameBase game;
};
