// The cloth curtain: its grid, pins and gathering, settling, the let-go
// condition, damage, sleeping, characters, normals and queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "actors/curtain.h"
#include "collision/collide_main.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "model_fixture.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_records.h"

namespace {

// A character for the crash list: standing, alive, with a capsule.
class CTestCharacter : public CCharacterBase {
public:
  float getCapsuleHeight() override { return capsuleHeight; }
  float getCapsuleRadius() override { return capsuleRadius; }
  int getDeadState() override { return dead; }
  CVector getInertialVelocity() override { return velocity; }
  // Tests set these fields directly; the curtain sees them only through the overrides above.
  float capsuleHeight = 5.0f;
  float capsuleRadius = 1.0f;
  int dead = 0;
  CVector velocity{0, 0, 0};
};

// The fixture adds two material records: an opaque chrome one and see_through with blend mode 2.
// It mounts them and seeds the random generator at 1234 so the cloth draws repeat. TearDown frees
// the curtains, empties the character list and restores the seed.
class Curtain : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    SMaterialRecord chrome;
    tree.add("materials/bowl_chrome1.mtb", writeMaterialRecord(chrome));
    SMaterialRecord glass;
    glass.blendMode = 2;
    tree.add("materials/see_through.mtb", writeMaterialRecord(glass));
    mount({});
    // Cloth setup and simulation draw from gRandomNumber, and several tests count or compare those
    // draws, so the seed is fixed and later restored.
    savedSeed = gRandomNumber.load();
    gRandomNumber = 1234;
  }
  void TearDown() override {
    curtains.clear();
    game.characterCount = 0;
    gRandomNumber = savedSeed;
    ModelFixture::TearDown();
  }
  // Lets a test set fields before setup and clears warnings so a test sees only this setup's. It
  // also stamps lastVisibleFrame with the current frame, because process does nothing for a
  // curtain unseen for several frames.
  CCurtain& make(const CVector& size, float patch, const std::function<void(CCurtain&)>& before = {}) {
    // Each curtain is owned by a unique_ptr in the vector, so the reference returned stays valid
    // as more are made, until TearDown clears them.
    curtains.push_back(std::make_unique<CCurtain>());
    CCurtain& c = *curtains.back();
    c.curtainSize = size;
    c.patchSize = patch;
    if (before) before(c);
    warnings.removeAll();
    String error;
    EXPECT_TRUE(c.setup(error, warnings)) << (const char*)error;
    c.lastVisibleFrame = gFrameNumber;
    return c;
  }
  std::vector<std::unique_ptr<CCurtain>> curtains;
  CStrList warnings;
  int32_t savedSeed = 0;
};

}  // namespace

TEST_F(Curtain, TheGridFitsInAThousandVertices) {
  CCurtain& big = make(CVector(10, 10, 0), 0.25f);
  // At patch 0.25 a 10x10 sheet would need 41x41 = 1681 vertices, over a thousand. The patch grows
  // to 0.5, giving 21x21 = 441 vertices and 20*20*2 = 800 triangles.
  EXPECT_EQ(big.patchSize, 0.5f);
  EXPECT_EQ(big.columns, 21);
  EXPECT_EQ(big.rows, 21);
  EXPECT_EQ(big.vertexCount, 441);
  EXPECT_EQ(big.triangleCount, 800);
  // Vertex 0 is top-left at y 10 and vertex 440 is bottom-right at y 0: rows run down from the
  // top, and columns run left to right centred on x 0.
  EXPECT_EQ(big.vertices[0].body, CVector(-5, 10, 0));
  EXPECT_EQ(big.vertices[440].body, CVector(5, 0, 0));
  // Top row pinned, corners marked, links left, right and up.
  EXPECT_TRUE(big.vertices[3].pinned);
  EXPECT_FALSE(big.vertices[21 + 3].pinned);
  EXPECT_TRUE(big.vertices[0].corner && big.vertices[20].corner && big.vertices[420].corner && big.vertices[440].corner);
  // A corner has one link. Vertex 22 (row 1, column 1) has three: slot 0 is 21 to its left and
  // slot 2 is 1 above, each with a rest length equal to the patch size.
  EXPECT_EQ(big.vertices[0].neighbourCount, 1);
  EXPECT_EQ(big.vertices[22].neighbourCount, 3);
  EXPECT_EQ(big.vertices[22].neighbours[0], 21);
  EXPECT_EQ(big.vertices[22].neighbours[2], 1);
  EXPECT_FLOAT_EQ(big.vertices[22].restLengths[2], 0.5f);
  // The first cell's triangles, and the back list reversed.
  const uint16_t front[6] = {0, 21, 22, 0, 22, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(big.frontIndices[i], front[i]);
    EXPECT_EQ(big.backIndices[i], front[5 - i]);
  }
  // Texture u and v run from 1/128 at the first column or row to 1/128 + 252/256 at the last.
  EXPECT_NEAR(big.vertices[0].u, 1.0f / 128, 1e-6f);
  EXPECT_NEAR(big.vertices[440].u, 1.0f / 128 + 252.0f / 256, 1e-6f);
  EXPECT_NEAR(big.vertices[440].v, 1.0f / 128 + 252.0f / 256, 1e-6f);
  EXPECT_GT(big.localBox.max.z, big.localBox.min.z);   // a flat sheet's box is widened

  // A width of 0.3 is less than one patch, so it is raised to 1 to give two columns; a height of 2
  // at patch 1 gives three rows.
  CCurtain& narrow = make(CVector(0.3f, 2, 0), 1.0f);
  EXPECT_EQ(narrow.columns, 2);
  EXPECT_EQ(narrow.rows, 3);
  EXPECT_EQ(narrow.curtainSize.x, 1.0f);
  EXPECT_EQ(narrow.vertices[1].body.x - narrow.vertices[0].body.x, 1.0f);

  // A zero, negative or NaN patch falls back to 1 with exactly one warning, so a 3-wide sheet gets
  // four columns.
  for (float bad : {0.0f, -2.0f, NAN}) {
    CCurtain& c = make(CVector(3, 3, 0), bad);
    EXPECT_EQ(c.patchSize, 1.0f);
    EXPECT_EQ(c.columns, 4);
    EXPECT_EQ(warnings.count, 1);
  }

  // With both flags set, vertices alternate in z along a row (0, -0.5, 0, 0.5 at patch 1), and the
  // last column's u is half the usual span.
  CCurtain& pleated = make(CVector(4, 1, 0), 1.0f, [](CCurtain& c) {
    c.zigZag = 1;
    c.twoSided = 1;
  });
  EXPECT_EQ(pleated.vertices[0].body.z, 0.0f);
  EXPECT_EQ(pleated.vertices[1].body.z, -0.5f);
  EXPECT_EQ(pleated.vertices[3].body.z, 0.5f);
  EXPECT_NEAR(pleated.vertices[4].u, 0.5f * (1.0f / 128 + 252.0f / 256), 1e-6f);
}

TEST_F(Curtain, SideCinchesPinOnlyWithoutGatheringAndGatheringSettlesTheSheet) {
  // On the 5x5 grid (index row*5 + column), cinchedLeft pins the left column and cinchedBottom
  // pins the bottom row; the right column stays free.
  CCurtain& pinned = make(CVector(4, 4, 0), 1.0f, [](CCurtain& c) { c.cinchedLeft = c.cinchedBottom = 1; });
  EXPECT_TRUE(pinned.vertices[2 * 5].pinned);        // left column
  EXPECT_FALSE(pinned.vertices[2 * 5 + 4].pinned);   // right column
  EXPECT_TRUE(pinned.vertices[4 * 5 + 2].pinned);    // bottom row

  int32_t before = gRandomNumber.load();
  CCurtain& gathered = make(CVector(4, 4, 0), 1.0f, [](CCurtain& c) {
    c.cinchedLeft = 1;
    c.centerCinch = 0.5f;
  });
  // With a centre cinch the left column is gathered rather than pinned, and setup runs a settling
  // simulation that has ended, with setupSim false, by the time setup returns.
  EXPECT_FALSE(CCurtain::setupSim);
  EXPECT_FALSE(gathered.vertices[2 * 5].pinned);
  // The middle row's x gathered towards the right edge before settling.
  // 60 steps: 20 unpinned vertices draw once a step, the wind three times
  // each time its timer runs out (twice in a second), then one draw for the
  // wind timer.
  int draws = 0;
  // Steps the same linear congruential formula from the pre-setup seed until it matches the
  // current seed, counting the draws settling used: 60*20 + 2*3 + 1 = 1207. The 100000 cap ends
  // the loop if it never matches.
  for (int32_t s = before; s != gRandomNumber.load() && draws < 100000; ++draws)
    s = int32_t((uint32_t(s) * 1103515245u + 12345u) & 0x7fffffffu);
  EXPECT_EQ(draws, 60 * 20 + 2 * 3 + 1);
  bool moved = false;
  for (int i = 0; i < gathered.vertexCount; ++i) {
    // After settling, each rest position equals its body position, and at least one vertex lies
    // more than 0.01 from its flat grid spot (-2 + column, 4 - row).
    EXPECT_EQ(gathered.vertices[i].rest, gathered.vertices[i].body);
    moved |= (gathered.vertices[i].rest - CVector(-2.0f + float(i % 5), 4.0f - float(i / 5), 0)).length() > 0.01f;
  }
  EXPECT_TRUE(moved);
  EXPECT_FLOAT_EQ(gathered.vertices[0].body.x, -2.0f);   // pinned top row stays

  // A let-go condition that says no: not settled either.
  CCurtain& held = make(CVector(4, 4, 0), 1.0f, [](CCurtain& c) {
    c.centerCinch = 0.5f;
    c.letGoCondition.setData("false");
  });
  EXPECT_EQ(held.vertices[2 * 5].body.x, -1.0f);   // gathered x, never stepped
  // falling stays 0 because the condition never returned true.
  EXPECT_EQ(held.falling, 0);
}

TEST_F(Curtain, ALetGoConditionHoldsTheCurtainStillUntilItSaysYes) {
  // Static so the captureless native lambda can reach it; the native writes these 4 bytes into the
  // frame as the condition's answer.
  static int answer = 0;
  VelmorVirtualMachine::init();
  answer = 0;
  CCurtain& c = make(CVector(4, 4, 0), 1.0f);
  c.letGoCondition.setData("c_shouldLetGo");
  c.letGoCondition.setNativeFunction([](uint8_t* f) { std::memcpy(f, &answer, 4); });
  CTestCharacter walker;
  walker.pos = CVector(0, 0, 0);
  game.characterList[0] = &walker;
  game.characterCount = 1;
  const CVector start = c.vertices[12].world;
  // Ten frames with the answer 0 leave the middle vertex exactly where it started.
  for (int i = 0; i < 10; ++i) c.process(1.0f / 30.0f);
  EXPECT_EQ(c.vertices[12].world, start);
  answer = 1;
  c.process(1.0f / 30.0f);
  // An answer of 1 sets falling to 1 and the cloth starts to move; falling stays 1 after the
  // answer goes back to 0.
  EXPECT_EQ(c.falling, 1);
  EXPECT_NE(c.vertices[12].world, start);
  answer = 0;   // asked no more
  c.process(1.0f / 30.0f);
  EXPECT_EQ(c.falling, 1);
  // The curtain and its let-go condition are destroyed before the VM shuts down.
  curtains.clear();
  VelmorVirtualMachine::kill();
}

TEST_F(Curtain, BulletsReplaceTheVelocityOtherHitsAddFourTimesAndRest) {
  CCurtain& c = make(CVector(4, 4, 0), 1.0f);
  // Each hit lands 0.1 to the right of the vertex. getHurt clears flag292 whether it takes the hit
  // or refuses it inside the hurt time.
  auto hit = [&](int vertex, int type, const CVector& velocity) {
    SDamageInfo d;
    d.damageType = type;
    d.flag292 = 1;
    d.collisionNotify.result.position = c.pos + c.vertices[vertex].body + CVector(0.1f, 0, 0);
    d.collisionNotify.vectors[1] = velocity;
    const bool taken = c.getHurt(d);
    EXPECT_EQ(d.flag292, 0);
    return taken;
  };
  c.vertices[12].velocity = CVector(1, 1, 1);
  // A bullet replaces the vertex velocity, so (1,1,1) becomes (0,0,7), and it starts no hurt
  // timer.
  EXPECT_TRUE(hit(12, eDamageBullet, CVector(0, 0, 7)));
  EXPECT_EQ(c.vertices[12].velocity, CVector(0, 0, 7));
  EXPECT_EQ(c.hurtTimer, 0.0f);
  // Other damage types add four times the hit velocity, (0,0,7) + 4*(0,0,1) = (0,0,11), and set
  // the hurt timer to 1/15 s.
  EXPECT_TRUE(hit(12, eDamageBlunt, CVector(0, 0, 1)));
  EXPECT_EQ(c.vertices[12].velocity, CVector(0, 0, 11));
  EXPECT_FLOAT_EQ(c.hurtTimer, 1.0f / 15.0f);
  EXPECT_FALSE(hit(12, eDamageBlunt, CVector(0, 0, 1)));   // within the hurt time
  // 0.1 s exceeds 1/15 s, so the timer runs out and is held at exactly 0.
  c.process(0.1f);
  EXPECT_EQ(c.hurtTimer, 0.0f);
  // Top row and side columns have fewer than three neighbours.
  EXPECT_FALSE(hit(2, eDamageBullet, CVector(0, 0, 7)));
  EXPECT_FALSE(hit(10, eDamageBullet, CVector(0, 0, 7)));
  // doNotDamage refuses first: getHurt returns false and leaves flag292 at 1.
  c.doNotDamage = 1;
  SDamageInfo d;
  d.flag292 = 1;
  EXPECT_FALSE(c.getHurt(d));
  EXPECT_EQ(d.flag292, 1);
}

TEST_F(Curtain, AnUndisturbedCurtainSleepsAndADisplacedOneSteps) {
  CCurtain& c = make(CVector(4, 4, 0), 1.0f);
  const int32_t seed = gRandomNumber.load();
  c.process(1.0f / 30.0f);
  // An undisturbed sheet draws no random numbers in a frame, which is what sleeping means here;
  // its middle vertex stays at (0, 2, 0).
  EXPECT_EQ(gRandomNumber.load(), seed);
  EXPECT_EQ(c.vertices[12].world, CVector(0, 2, 0));
  // A world-space change needs worldToBody so the body positions match. The next frame then
  // simulates and draws.
  c.vertices[12].world.z += 0.25f;
  c.worldToBody();
  c.process(1.0f / 30.0f);
  EXPECT_NE(gRandomNumber.load(), seed);
  // Unseen: nothing at all.
  c.lastVisibleFrame = gFrameNumber - 5;
  const CVector held = c.vertices[12].world;
  c.process(1.0f / 30.0f);
  EXPECT_EQ(c.vertices[12].world, held);
}

TEST_F(Curtain, CharactersPushTheClothAndTheCrashListHoldsAHundred) {
  // Patch 0.5 gives a denser grid, so several vertices fall inside the 0.5-radius capsules.
  CCurtain& c = make(CVector(4, 4, 0), 0.5f);
  std::vector<std::unique_ptr<CTestCharacter>> crowd;
  for (int i = 0; i < 101; ++i) {
    crowd.push_back(std::make_unique<CTestCharacter>());
    crowd.back()->pos = CVector(0, 0, 0.2f);
    crowd.back()->capsuleRadius = 0.5f;
    crowd.back()->capsuleHeight = -1.0f;   // taken as 6
    game.characterList[i] = crowd.back().get();
  }
  crowd[0]->dead = 1;   // the dead are not felt
  // One of the 101 characters is dead, so the 100 live ones fill the crash list.
  game.characterCount = 101;
  c.process(1.0f / 30.0f);
  EXPECT_EQ(CCurtain::crashCount, 100);
  // A height that is not positive is taken as 6, and the stored crash height is that plus 0.125.
  EXPECT_FLOAT_EQ(CCurtain::crashList[0].height, 6.0f + 0.125f);
  // Every vertex in the capsule's reach left it.
  for (int i = 0; i < c.vertexCount; ++i) {
    const CVector& w = c.vertices[i].world;
    // Pinned vertices and those outside the capsule's height range of 0 to 6 are skipped. Every
    // other vertex must be at least the 0.5 radius from the capsule axis at x 0, z 0.2.
    if (c.vertices[i].pinned || w.y < 0.0f || w.y > 6.0f) continue;
    const float hx = w.x, hz = w.z - 0.2f;
    EXPECT_GE(std::sqrt(hx * hx + hz * hz), 0.5f - 1e-4f) << i;
  }
  game.characterCount = 0;
}

TEST_F(Curtain, NormalsAreSCrossTAndQueriesOnlyOfSomePurposes) {
  CCurtain& c = make(CVector(4, 4, 0), 1.0f);
  std::vector<SVertex> front(size_t(c.vertexCount)), back(size_t(c.vertexCount));
  c.fillRenderVertices(front.data(), back.data());
  for (int i = 0; i < c.vertexCount; ++i) {
    // The flat sheet lies in the xy plane, so front normals are +z and back normals -z.
    EXPECT_NEAR(front[size_t(i)].nz, 1.0f, 1e-6f) << i;
    EXPECT_NEAR(back[size_t(i)].nz, -1.0f, 1e-6f) << i;
  }
  // A vertex pushed out along z tilts its neighbours' normals.
  c.vertices[12].world.z = 1.0f;
  c.worldToBody();
  c.fillRenderVertices(front.data(), back.data());
  EXPECT_LT(front[11].nx, 0.0f);   // T = unit(R - L) with R raised
  EXPECT_GT(front[13].nx, 0.0f);

  // A ray along z through the sheet hits only for purposes 2 and 5, which report surface 10 on the
  // result. The query's own context surface stays 0 for every purpose.
  for (int purpose : {0, 1, 4, 8, 12, 2, 5}) {
    CCollisionInfo q;
    q.setupRay(c.pos + CVector(0, 2, -3), c.pos + CVector(0, 2, 3));
    q.purpose = purpose;
    const bool hit = c.collideWithMe(q);
    EXPECT_EQ(hit, purpose == 2 || purpose == 5) << purpose;
    if (hit) {
      EXPECT_EQ(q.results[0].context.surface, 10);
    }
    EXPECT_EQ(q.context.surface, 0);
  }
}

TEST_F(Curtain, TheWindPushesTheSheetAndTheFloorStopsItForGood) {
  // The top is not pinned and hitFloor is set, so the falling sheet drops until each vertex is at
  // or below floorHeight; simulateMe then clears and the loop stops. The 3000 frames only bound
  // the loop.
  CCurtain& c = make(CVector(4, 4, 0), 1.0f, [](CCurtain& k) {
    k.cinchedTop = 0;
    k.hitFloor = 1;
  });
  c.pos = CVector(0, 0, 0);
  c.setMaxWind(CVector(0, 0, 1));
  c.setMinWind(CVector(0, 0, 1));
  // setMaxWind scales its vector by 32, so (0,0,1) is stored as (0,0,32).
  EXPECT_EQ(c.maxWind, CVector(0, 0, 32));
  c.falling = 1;
  for (int i = 0; i < 3000 && c.simulateMe; ++i) c.process(1.0f / 30.0f);
  EXPECT_EQ(c.simulateMe, 0);
  for (int i = 0; i < c.vertexCount; ++i) EXPECT_LE(c.vertices[i].world.y, c.floorHeight) << i;
  EXPECT_GT(c.vertices[12].world.z, 0.0f);   // blown along +z on the way down
}

// The display-list record: the curtain, its counts, its material, both vertex
// sets and both index lists; nothing for a mirror view; transparency from the material.
TEST_F(Curtain, TheDisplayListRecordHoldsBothFacesAndMirrorsSkipIt) {
  // A 2x2 sheet at patch 1 has 3x3 = 9 vertices and 8 triangles, so each index list holds 24
  // entries.
  CCurtain& c = make(CVector(2, 2, 0), 1.0f);
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  // Scene kind 1 takes the curtain as one node with its render callback, flagged opaque because
  // the default material has no blend mode.
  ASSERT_TRUE(c.addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  const CDisplayListNode& node = list.nodes[0];
  EXPECT_EQ(node.callback, &CCurtain::curtainRenderCallback);
  EXPECT_TRUE(node.flags & kNodeOpaque);
  // The node's user data starts with this header. After it come 9 front vertices, 9 back vertices,
  // 24 front indices and 24 back indices, which the pointers below step through.
  struct Header {
    CCurtain* curtain;
    int32_t vertexCount;
    int32_t triangleCount;
    CMaterial* material;
  };
  const auto* header = static_cast<const Header*>(node.userData);
  EXPECT_EQ(header->curtain, &c);
  EXPECT_EQ(header->vertexCount, 9);
  EXPECT_EQ(header->triangleCount, 8);
  EXPECT_EQ(header->material, c.material);
  const auto* front = reinterpret_cast<const SVertex*>(header + 1);
  const auto* indices = reinterpret_cast<const uint16_t*>(front + 2 * 9);
  EXPECT_EQ(front[4].x, c.vertices[4].body.x);
  EXPECT_EQ(front[4].u, c.vertices[4].u);
  EXPECT_NEAR(front[9 + 4].nz, -1.0f, 1e-6f);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(indices[i], c.frontIndices[i]) << i;
  for (int i = 0; i < 24; ++i) EXPECT_EQ(indices[24 + i], c.backIndices[i]) << i;

  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 3;
  EXPECT_FALSE(c.addToDisplayList(list));
  EXPECT_EQ(list.nodeCount, 0);

  // see_through has blend mode 2, which marks the node transparent instead of opaque.
  CCurtain& clear = make(CVector(2, 2, 0), 1.0f, [](CCurtain& k) { k.materialName = "see_through"; });
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  ASSERT_TRUE(clear.addToDisplayList(list));
  EXPECT_TRUE(list.nodes[0].flags & kNodeTransparent);
}
