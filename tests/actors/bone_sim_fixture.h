#pragma once
// Shared by the bone-simulation actor tests: the skeletal instance fixture's
// disc (a nine-bone rig "hero"), its cloth and soft-body setup files, the
// physics world with a level quadtree, and a game object.

#include <string>
#include <vector>

#include "anim/bonesim.h"
#include "anim/instance_fixture.h"
#include "core/scratch_memory.h"
#include "framework/game_base.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "tools/skeletal_sim_writer.h"

// A version-17 cloth bone line: a tip one foot along x from the bone, free to swing.
inline std::string clothBoneLine(const char* name) {
  return std::string(name) + "\n0.1,0.98,32,0.01,0,1,0,0,0,0.0625,-1,1,-1,1,0.5,0.75,0,0,0.0625,0\n";
}
inline std::string clothText(const std::vector<const char*>& bones) {
  std::string text = "version\n17\ncount\n" + std::to_string(bones.size()) + "\nbones\n";
  for (const char* b : bones) text += clothBoneLine(b);
  return text + "collide\n0\nlinks\n0\nspare\n0\nscale\n1\n";
}
inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// root (a box along z), spine (a capsule), head (a box): a short chain.
inline std::vector<SSoftBodyBoneText> softRig() {
  SSoftBodyBoneText root, spine, head;
  root.name = "root";
  root.sizes[0] = root.sizes[1] = 0.4f;
  root.tip[2] = 1.0f;
  spine.name = "spine";
  spine.shape = 2;
  spine.sizes[0] = spine.sizes[1] = 0.4f;
  spine.sizes[2] = 1.0f;
  head.name = "head";
  head.sizes[0] = head.sizes[1] = head.sizes[2] = 0.3f;
  return {root, spine, head};
}

class BoneSimFixture : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    if (!gScratchMemory) initScratchMemory();
    InstanceTest::SetUp();
    tree.add("skeletal/hero.sbs", bytesOf(writeSoftBodyText(softRig())));
    tree.add("skeletal/hero.jug", bytesOf(clothText({"spine", "head"})));
    ASSERT_TRUE(tree.mount());   // again: the disc lists its files when mounted
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-200, -50, -200);
    level.max = CVector(200, 50, 200);
    gSweepObjects->initQuadtree(level);
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
  }
  void TearDown() override {
    CSkeletalSimFileCache::reset();
    while (gPhysics->mainWorld && gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    InstanceTest::TearDown();
  }
  CGameBase game;
};
