/*
 * Tests the water actor: grid sizes and their rounding, the random height fill, legacy colour
 * keys, rising and lowering, one wave step, the shade grid through text, damage ripples, floating
 * bodies, a character's bow wave, non-finite input and collision queries. WaterTest pins the
 * global random seed to 12345 and restores it afterwards, so the random fill repeats between runs.
 * Its setUp clears the reflection-map name before set-up, and calm() sets every cell of both
 * height grids to calmH. Grids are indexed as heights[current] for the newest step and
 * heights[current ^ 1] for the one before, and a cell is addressed as column, then row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/water_actor_base.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "game/damage_info.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "render/mini3d.h"

namespace {

// Stands in for the characters' class: only its name is tested.
class CWaterStandInCharacter : public CActor {
public:
  static int fileVersion;
  static CEntityClassType registryEntry;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CWaterStandInCharacter::fileVersion = 1;
// The entry gives the name CCharacter and CActor as parent. Those are what the water sees when it
// checks a body's actor.
CEntityClassType CWaterStandInCharacter::registryEntry("CCharacter", nullptr, &CWaterStandInCharacter::fileVersion, 1,
                                                       &CActor::registryEntry, int(sizeof(CWaterStandInCharacter)),
                                                       nullptr);

// Makes an enabled 1 × 1 × 1 box body of the given total mass in the main world and space, placed
// at `at` with velocity `velocity`. The geom's bounding box is recomputed after placing, so it
// matches the new position before any space query.
dxBody* makeBox(float mass, const CVector& at, const CVector& velocity) {
  dxBody* body = BodyCreate(gPhysics->mainWorld);
  Mass m;
  MassSetBoxTotal(&m, mass, 1, 1, 1);
  BodySetMass(body, &m);
  dxGeom* geom = CreateBox(gPhysics->mainSpace, 1, 1, 1);
  GeomSetBody(geom, body);
  BodySetPosition(body, at.x, at.y, at.z);
  BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
  geom->computeAABB();
  BodyEnable(body);
  return body;
}

class WaterTest : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    savedSeed = gRandomNumber.load();
    gRandomNumber = 12345;
  }
  void TearDown() override {
    gRandomNumber = savedSeed;
    ActorFixture::TearDown();
  }
  // Without a texture on disc: a test of the reflection map sets one.
  void setUp(CWaterActorBase& water) {
    water.reflectionMap.setName("");
    String error;
    ASSERT_TRUE(water.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // A calm grid, so a test places exactly the disturbance it checks.
  void calm(CWaterActorBase& water) {
    for (auto& grid : water.heights) grid.assign(grid.size(), water.calmH);
  }
  CStrList warnings;
  int32_t savedSeed = 0;
};

// All of the default bits in 0x205 must be set. The rows show maxWaterX rounded up to a multiple
// of 8 with 8 as the floor (10 gives 16, 1 gives 8). Zero, negative and very large values fall
// back to 8 with a warning. The grid then holds X × 8 cells, and cellSizeX is size.x / X; for 16
// that is 10 / 16 = 0.625.
TEST_F(WaterTest, DefaultsFlagsAndDimensionsRounding) {
  CWaterActorBase water;
  EXPECT_EQ(water.flags & 0x205u, 0x205u);
  EXPECT_EQ(water.size, CVector(10, 2, 10));
  EXPECT_EQ(water.color, 0x00245240u);
  EXPECT_STREQ(static_cast<const char*>(water.materialName), "church_water");
  EXPECT_EQ(CWaterActorBase::registryEntry.latestFileVersion, 21);
  EXPECT_STREQ(water.reflectionMap.name, "default_refmap.tga");

  const struct { int32_t in, out; bool warned; } rows[] = {
      {10, 16, false}, {16, 16, false}, {1, 8, false}, {0, 8, true}, {-5, 8, true}, {65530, 8, true}};
  for (const auto& r : rows) {
    CWaterActorBase w;
    w.maxWaterX = r.in;
    w.maxWaterZ = 8;
    const int before = warnings.count;
    setUp(w);
    EXPECT_EQ(w.maxWaterX, r.out) << r.in;
    EXPECT_EQ(w.heights[0].size(), size_t(r.out) * 8u) << r.in;
    EXPECT_EQ(warnings.count > before, r.warned) << r.in;
    EXPECT_FLOAT_EQ(w.cellSizeX, 10.0f / float(r.out));
  }
}

// Set-up fills both grids with the same values. The 8 × 8 border stays at exactly 128, inner cells
// lie within ±0.5 of 128 and at least one differs, and every shade is 1. The local box is half the
// size on each axis: 10, 2, 10 gives ±5, ±1, ±5.
TEST_F(WaterTest, SetUpFillsInnerCellsOfBothGridsWithinTheAmplitude) {
  CWaterActorBase water;
  setUp(water);
  bool varied = false;
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column) {
      const float n = water.newest(column, row), p = water.previous(column, row);
      EXPECT_EQ(n, p);
      const bool border = row == 0 || column == 0 || row == 7 || column == 7;
      if (border) EXPECT_EQ(n, 128.0f);
      else EXPECT_LE(std::fabs(n - 128.0f), 0.5f);
      varied |= !border && n != 128.0f;
      EXPECT_EQ(water.shade(column, row), 1.0f);
    }
  EXPECT_TRUE(varied);
  EXPECT_EQ(water.localBox.min, CVector(-5, -1, -5));
  EXPECT_EQ(water.localBox.max, CVector(5, 1, 5));
}

// Each legacy key reads one number into its own colour byte. Three 255s turn the default into
// 0x00FFFFFF, and the top byte is left at 0.
TEST_F(WaterTest, LegacyColourChannelsReplaceTheirBytes) {
  CWaterActorBase water;
  String error;
  for (const char* key : {"waterR", "waterG", "waterB"}) {
    const std::string text = "255";
    CInStreamMemory in(text.data(), int(text.size()));
    ASSERT_TRUE(water.readPropertyText(key, in, error)) << key;
  }
  EXPECT_EQ(water.color, 0x00FFFFFFu);
}

// heightDelta 4 over timeToMoveUp 2 s raises pos.y by 2 per second. After 2.5 s the water is Up at
// 4 and stops there.
TEST_F(WaterTest, RisesOverItsTimeAndLoweringWinsOverRaising) {
  CWaterActorBase water;
  water.heightDelta = 4.0f;
  water.timeToMoveUp = 2.0f;
  water.timeToMoveDown = 1.0f;
  water.moveUpCondition.setData("true");
  setUp(water);
  water.process(1.0f);
  EXPECT_EQ(water.state, CWaterActorBase::eState_Rising);
  EXPECT_FLOAT_EQ(water.pos.y, 2.0f);
  water.process(1.0f);
  water.process(0.5f);
  EXPECT_EQ(water.state, CWaterActorBase::eState_Up);
  EXPECT_FLOAT_EQ(water.pos.y, 4.0f);

  // The down condition is set after set-up, so it must be set up here by hand. With both
  // conditions true, lowering wins: half a second at 4 per second brings the water back to 2.
  water.moveDownCondition.setData("true");
  String error;
  ASSERT_TRUE(water.moveDownCondition.setup(error));
  water.process(0.5f);
  EXPECT_EQ(water.state, CWaterActorBase::eState_Lowering);
  EXPECT_FLOAT_EQ(water.pos.y, 2.0f);
}

TEST_F(WaterTest, UnknownStateIsFatal) {
  CWaterActorBase water;
  setUp(water);
  water.state = 7;
  // Any state outside the known ones aborts with this message. EXPECT_DEATH runs the call in a
  // child process.
  EXPECT_DEATH(water.process(0.1f), "CWaterActorBase::process - Bad state");
}

// The corner cell at column 0, row 7 is raised to 129.5, and the point (-5, 0, 4.9) falls in that
// cell and reads a height of 1.5. x counts from -5 inclusive to 5 exclusive, and z = 5 is outside.
// y counts up to 6 and down to -21, with points just beyond either limit outside. A null height
// pointer still returns true.
TEST_F(WaterTest, HeightAtTheEdgesAndAboveAndBelow) {
  CWaterActorBase water;
  setUp(water);
  calm(water);
  water.cell(water.heights[water.current], 0, 7) = 129.5f;
  const struct { CVector p; bool over; } rows[] = {
      {{-5, 0, 4.9f}, true},   {{5, 0, 0}, false},       {{-5.01f, 0, 0}, false}, {{0, 0, 5}, false},
      {{0, 6, 0}, true},       {{0, 6.1f, 0}, false},    {{0, -21, 0}, true},     {{0, -21.1f, 0}, false}};
  for (const auto& r : rows) {
    float h = -99.0f;
    EXPECT_EQ(water.getWaterHeight(r.p, &h), r.over) << r.p.x << "," << r.p.y << "," << r.p.z;
  }
  float h = 0.0f;
  ASSERT_TRUE(water.getWaterHeight(CVector(-5, 0, 4.9f), &h));
  EXPECT_FLOAT_EQ(h, 1.5f);
  EXPECT_TRUE(water.getWaterHeight(CVector(0, 0, 0), nullptr));
}

TEST_F(WaterTest, OneWaveStepMatchesTheEquation) {
  CWaterActorBase water;
  water.waterV = 128.0f;     // the spread factor becomes dt^2
  water.initRandDH = 10.0f;  // no damping for small waves
  setUp(water);
  calm(water);
  water.cell(water.heights[water.current], 3, 3) = 129.0f;
  water.cell(water.heights[water.current], 6, 6) = 100.0f;   // far below the floor of calmH - 1
  water.cell(water.heights[water.current ^ 1], 6, 6) = 100.0f;
  water.cell(water.heights[water.current], 1, 6) = 150.0f;   // 22 above calm: damped
  water.cell(water.heights[water.current ^ 1], 1, 6) = 150.0f;
  water.cell(water.heights[water.current], 0, 4) = 140.0f;   // border: calm after the step
  water.lastVisibleFrame = gFrameNumber;
  const float dt = 1.0f / 30.0f;
  water.lastFrameTime = dt;
  // Both the visible frame and a non-zero dt are needed for the step, as the next test shows.
  water.process(dt);
  const float s = dt * dt;
  // With s = dt², the step is 2h − previous + s × (sum of the four neighbours − 4h). For cell (3,
  // 3): 2 × 129 − 128 + s × (4 × 128 − 4 × 129) = 130 − 4s. Its neighbour (4, 3) gains s, and (4,
  // 4) touches no raised cell, so it stays calm.
  EXPECT_NEAR(water.newest(3, 3), 130.0f - 4.0f * s, 1e-4f);
  // The grids swap, so the old newest value 129 becomes the previous one.
  EXPECT_NEAR(water.previous(3, 3), 129.0f, 1e-6f);
  EXPECT_NEAR(water.newest(4, 3), 128.0f + s, 1e-4f);
  EXPECT_EQ(water.newest(4, 4), 128.0f);
  // A cell far below the floor is raised to calmH − 1 = 127.
  EXPECT_EQ(water.newest(6, 6), 127.0f);
  // At 22 above calm the raw result is pulled back toward 128 by 0.1 × dt of its excess. A border
  // cell is reset to calm after the step.
  const float raw = 150.0f + s * (4.0f * 128.0f - 4.0f * 150.0f);
  EXPECT_NEAR(water.newest(1, 6), raw - (raw - 128.0f) * 0.1f * dt, 1e-3f);
  EXPECT_EQ(water.newest(0, 4), 128.0f);
  EXPECT_FLOAT_EQ(water.lastFrameTime, dt);
}

// No step runs when the water was last visible five frames ago, nor when dt is 0 even though it is
// visible. The grid is unchanged and every cell stays finite.
TEST_F(WaterTest, NoWaveStepUnlessDrawnOrWithAZeroFrameTime) {
  CWaterActorBase water;
  setUp(water);
  const std::vector<float> before = water.heights[water.current];
  water.lastVisibleFrame = gFrameNumber - 5;
  water.process(0.1f);
  EXPECT_EQ(water.heights[water.current], before);
  water.lastVisibleFrame = gFrameNumber;
  water.process(0.0f);
  EXPECT_EQ(water.heights[water.current], before);
  for (float v : water.heights[water.current]) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(WaterTest, ShadeGridSurvivesTextAndRegridding) {
  CEntityClassTypeRegistry registry(4);
  // initClass registers the properties the text reader and writer need.
  CWaterActorBase::initClass(&registry);
  CWaterActorBase water;
  water.maxWaterX = 10;   // not a multiple of 8: set-up regrids to 16
  water.maxWaterZ = 9;
  // allocMemory sizes the shade grid for 10 × 9 without rounding. Each cell gets a distinct value
  // so the test can track where it lands.
  water.allocMemory();
  for (size_t i = 0; i < water.shadow.size(); ++i) water.shadow[i] = 0.5f + 0.001f * float(i);
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("CWaterActorBase", error));
    ASSERT_TRUE(water.writeText(writer, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(writer.endBlock(error));
  }
  const std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  CWaterActorBase read;
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  ASSERT_TRUE(reader.beginBlock(nullptr, error));
  ASSERT_TRUE(read.readText(reader, error)) << static_cast<const char*>(error) << text;
  ASSERT_EQ(read.shadow.size(), water.shadow.size());
  for (size_t i = 0; i < water.shadow.size(); ++i) ASSERT_NEAR(read.shadow[i], water.shadow[i], 1e-5f) << i;
  setUp(read);
  ASSERT_EQ(read.maxWaterX, 16);
  ASSERT_EQ(read.maxWaterZ, 16);
  // After set-up regrids to 16 × 16, the 10-wide rows keep their place at the top left: cell (c,
  // r) with r < 9 and c < 10 holds the old value at index r × 10 + c. For example, (3, 2) gets 0.5
  // + 0.001 × 23, and every new cell is 1.
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column) {
      const float expected = row < 9 && column < 10 ? 0.5f + 0.001f * float(row * 10 + column) : 1.0f;
      EXPECT_NEAR(read.shade(column, row), expected, 1e-5f) << column << "," << row;
    }

  // A short block fails the reading.
  CWaterActorBase shortRead;
  // Two values are fewer than an 8-wide shade grid needs, so the key's reading fails.
  shortRead.maxWaterX = 8;
  const std::string few = "1.0\n0.5\n";
  CInStreamMemory fewIn(few.data(), int(few.size()));
  EXPECT_FALSE(shortRead.readPropertyText("waterShadow", fewIn, error));
}

TEST_F(WaterTest, DamageRipplesCountStrengthUpToTwenty) {
  // Each call builds fresh, calm water and seeds the random number with 777 before getHurt, so two
  // calls draw the same noise. Every call sets flag292 to 1 whether or not it hits.
  auto ripple = [&](float strength, const CVector& at, bool circle, std::vector<float>* grid) {
    CWaterActorBase water;
    water.circleFlag = circle;
    setUp(water);
    calm(water);
    SDamageInfo damage;
    damage.strength = strength;
    damage.collisionNotify.result.position = at;
    gRandomNumber = 777;
    const bool hit = water.getHurt(damage);
    EXPECT_EQ(damage.flag292, 1);
    if (grid) *grid = water.heights[water.current];
    return hit;
  };
  std::vector<float> strong, capped;
  ASSERT_TRUE(ripple(100.0f, CVector(0.1f, 0, 0.1f), false, &strong));
  ASSERT_TRUE(ripple(20.0f, CVector(0.1f, 0, 0.1f), false, &capped));
  // Strength 100 gives exactly the grid of strength 20, so strength above 20 counts as 20.
  EXPECT_EQ(strong, capped);
  // Cell (4, 4): it rises by c + n, with c in [A, 2A] x f for A = 6.
  const float f = gameBaseFrameTime();
  // (0.1, 0.1) lies in cell (4, 4) of the 8 × 8 grid; grids are stored row by row, so the index is
  // row × 8 + column.
  const float centre = strong[4 * 8 + 4] - 128.0f;
  const float side = strong[4 * 8 + 5] - 128.0f;
  const float corner = strong[5 * 8 + 5] - 128.0f;
  EXPECT_NEAR(corner, 0.5f * centre, 1e-4f);
  EXPECT_LE(std::fabs(side), 3.0f * f + 1e-4f);
  EXPECT_GE(centre - side, 6.0f * f - 1e-4f);
  EXPECT_LE(centre - side, 12.0f * f + 1e-4f);

  // The far corner's cell is limited to the grid; no wrapping to the other side.
  std::vector<float> edge;
  // A hit at (5, 5) lands in the last cell (7, 7). Cells on the opposite edges stay calm, which
  // shows the index is not wrapped.
  ASSERT_TRUE(ripple(10.0f, CVector(5.0f, 0, 5.0f), false, &edge));
  EXPECT_NE(edge[7 * 8 + 7], 128.0f);
  EXPECT_EQ(edge[0], 128.0f);
  EXPECT_EQ(edge[7 * 8 + 0], 128.0f);

  EXPECT_FALSE(ripple(10.0f, CVector(-5.0f, 0, 0), false, nullptr));    // u = 0 is outside
  EXPECT_FALSE(ripple(10.0f, CVector(4.5f, 0, 4.5f), true, nullptr));   // a corner outside the circle
  EXPECT_TRUE(ripple(10.0f, CVector(4.5f, 0, 0), true, nullptr));
}

// The light box (mass 0.001) is lifted by mass × 64 × depth, with depth capped at 1. The heavy
// crate, moving at (2, −1, 0), gets only 50 × 8 = 400 upward, from damping.
TEST_F(WaterTest, ALightBoxFloatsAndAHeavyCrateIsOnlyDamped) {
  CWaterActorBase water;
  water.initRandDH = 0.0f;
  setUp(water);
  dxBody* light = makeBox(0.001f, CVector(0, -0.5f, 0), CVector(0, 0, 0));
  dxBody* heavy = makeBox(50.0f, CVector(1, -0.5f, 1), CVector(2, -1, 0));
  dxBody* away = makeBox(0.001f, CVector(30, -0.5f, 0), CVector(0, 0, 0));
  CVector force, torque;
  ASSERT_TRUE(water.makeBodyFloat(light, 0.55f, force, torque, true, 0, 0));
  EXPECT_NEAR(force.y, 0.001f * 64.0f * 1.0f, 1e-6f);   // depth 1.05 limited to 1
  ASSERT_TRUE(water.makeBodyFloat(heavy, 0.55f, force, torque, false, 0, 0));
  const float speed = std::sqrt(5.0f);
  EXPECT_NEAR(force.y, 50.0f * 8.0f, 1e-3f);            // no lift: only the vertical damping
  const float drag = 50.0f * std::min(0.2f * (4.0f - 1.0f), 30.0f * 2.0f);
  // Along x, the force is −0.01 × 50 × √5 × 2 ≈ −2.236, less a drag of 50 × min(0.2 × 3, 60) = 30,
  // about −32.24 in all. A box at x = 30 lies outside the water and is not floated.
  EXPECT_NEAR(force.x, -0.01f * 50.0f * speed * 2.0f - drag, 1e-3f);
  EXPECT_FALSE(water.makeBodyFloat(away, 0.55f, force, torque, true, 0, 0));

  water.lastVisibleFrame = gFrameNumber;
  // A visible step floats every body in the space: the light box gains lift, the crate keeps 400,
  // and the far box gets nothing.
  water.process(1.0f / 30.0f);
  EXPECT_GT(light->externalForce[1], 0.0f);
  EXPECT_NEAR(heavy->externalForce[1], 400.0f, 1e-3f);
  EXPECT_EQ(away->externalForce[1], 0.0f);
}

// A 16 × 16 grid over 10 units gives cells 0.625 wide. A body moving at +3 along x raises cells
// from column 9 on and lowers cells up to column 8. Both totals have size 0.4 × 3 / 30 = 0.04, so
// the push ahead and the draw behind balance.
TEST_F(WaterTest, AMovingCharacterPushesWaterAheadAndDrawsItBehindInEqualAmounts) {
  CWaterActorBase water;
  water.maxWaterX = 16;
  water.maxWaterZ = 16;
  setUp(water);
  calm(water);
  CWaterStandInCharacter walker;
  dxBody* body = makeBox(5.0f, CVector(0, 0, 0), CVector(3, 0, 0));
  body->actor = &walker;
  const std::vector<float> before = water.heights[water.current];
  water.simPhysicsBodiesOnWater(1.0f / 30.0f);
  float ahead = 0.0f, behind = 0.0f;
  const std::vector<float>& after = water.heights[water.current];
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column) {
      const float d = after[size_t(row) * 16 + column] - before[size_t(row) * 16 + column];
      if (d > 0.0f) {
        ahead += d;
        EXPECT_GE(column, 9) << row;   // the body's bow-wave centre is at 5.5 ft, in column 8
      } else if (d < 0.0f) {
        behind += d;
        EXPECT_LE(column, 8) << row;
      }
    }
  EXPECT_NEAR(ahead, 0.4f * 3.0f / 30.0f, 1e-4f);
  EXPECT_NEAR(behind, -0.4f * 3.0f / 30.0f, 1e-4f);
  EXPECT_EQ(body->externalForce[1], 0.0f);   // a character is not floated

  // Standing still: the four diagonal cells get the shared noise.
  calm(water);
  BodySetLinearVel(body, 0, 0, 0);
  water.simPhysicsBodiesOnWater(1.0f / 30.0f);
  const float noise = CWaterActorBase::filt;
  EXPECT_NEAR(water.newest(9, 9) - 128.0f, noise, 1e-5f);
  EXPECT_NEAR(water.newest(7, 7) - 128.0f, noise, 1e-5f);
  EXPECT_EQ(water.newest(8, 8), 128.0f);
}

// A point or a body whose numbers are gone is over no water: nothing reads
// or writes the grid for it. The bodies run in a child, where reading
// outside the grid or an overflowing cell index ends the process.
TEST_F(WaterTest, ANonFinitePointOrBodyIsOverNoWater) {
  CWaterActorBase water;
  water.maxWaterX = 24;
  water.maxWaterZ = 24;
  setUp(water);
  calm(water);
  // Each point has a NaN or infinite coordinate, and each must be reported as over no water.
  const float nan = std::nanf(""), inf = INFINITY;
  const CVector points[] = {{nan, nan, nan}, {nan, 0, 0}, {0, nan, 0}, {0, 0, nan}, {inf, 0, 0}, {0, -inf, 0}};
  for (const CVector& p : points) EXPECT_FALSE(water.getWaterHeight(p, nullptr)) << p.x << "," << p.y << "," << p.z;

  const auto run = [&] {
    bool ok = true;
    for (const CVector& p : points) {
      float h = -99.0f;
      // The height must be left at −99, so a failing query writes nothing through the pointer.
      ok = ok && !water.getWaterHeight(p, &h) && h == -99.0f;
    }
    CWaterStandInCharacter walker, swimmer;
    dxBody* lost = makeBox(0.001f, CVector(0, -0.5f, 0), CVector(0, -20, 0));
    dxBody* lostWalker = makeBox(5.0f, CVector(0, 0, 0), CVector(3, 0, 0));
    dxBody* spinning = makeBox(5.0f, CVector(1, 0, 1), CVector(0, 0, 0));   // its velocity alone is lost
    lostWalker->actor = &walker;
    spinning->actor = &swimmer;
    for (int i = 0; i < 3; ++i) {
      lost->position[i] = lostWalker->position[i] = nan;
      spinning->linearVel[i] = nan;
    }
    // The boxes are recomputed after the positions become NaN, so the space sees the lost bodies
    // as they now are.
    lost->firstGeom->computeAABB();
    lostWalker->firstGeom->computeAABB();
    const std::vector<float> newest = water.heights[water.current];
    const std::vector<float> previous = water.heights[water.current ^ 1];
    CVector force, torque;
    ok = ok && !water.makeBodyFloat(lost, 0.55f, force, torque, true, 0, 0);
    // Three frames with a NaN-placed box, a NaN-placed walker and a walker with NaN velocity must
    // leave both grids and both lost bodies' vertical forces unchanged.
    for (int frame = 0; frame < 3; ++frame) water.simPhysicsBodiesOnWater(1.0f / 30.0f);
    ok = ok && water.heights[water.current] == newest && water.heights[water.current ^ 1] == previous;
    ok = ok && lost->externalForce[1] == 0.0f && lostWalker->externalForce[1] == 0.0f;
    // _Exit ends the child with the result straight away, with no destructors or exit handlers
    // run.
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(WaterTest, CollisionQueriesSeeTheVisibleWater) {
  CWaterActorBase water;
  // size.y 4 gives a box from −2 to 2, and circleFlag 1 limits hits to the inscribed ellipse.
  water.size = CVector(10, 4, 10);   // box y -2 .. 2; the visible top lowered by 1.5 to 0.5
  water.circleFlag = 1;
  setUp(water);
  auto ray = [&](int purpose, const CVector& from, const CVector& to) {
    CCollisionInfo query;
    query.setupRay(from, to);
    query.purpose = purpose;
    const bool hit = water.collideWithMe(query);
    EXPECT_EQ(query.context.surface, 6);
    return std::pair{hit, query.t};
  };
  // Purposes 4 and 5 see the visible top at 0.5, so a ray from 10 to −10 hits at t = 9.5 / 20 =
  // 0.475. Purpose 5 misses at (4.6, 4.6), outside the ellipse, and purpose 0 misses even straight
  // down the middle.
  const auto down = ray(5, CVector(0, 10, 0), CVector(0, -10, 0));
  ASSERT_TRUE(down.first);
  EXPECT_NEAR(down.second, (10.0f - 0.5f) / 20.0f, 1e-4f);
  EXPECT_TRUE(ray(4, CVector(0, 10, 0), CVector(0, -10, 0)).first);
  EXPECT_FALSE(ray(5, CVector(4.6f, 10, 4.6f), CVector(4.6f, -10, 4.6f)).first);   // outside the ellipse
  EXPECT_FALSE(ray(0, CVector(0, 10, 0), CVector(0, -10, 0)).first);
  // Purpose 7 hits the box top at 2, so t = 8 / 20 = 0.4, even at a corner outside the ellipse.
  const auto box = ray(7, CVector(4.6f, 10, 4.6f), CVector(4.6f, -10, 4.6f));   // the whole box, corners too
  ASSERT_TRUE(box.first);
  EXPECT_NEAR(box.second, (10.0f - 2.0f) / 20.0f, 1e-4f);
}

// The registry refuses to create CWaterActorBase by name and returns null, as for an abstract
// class.
TEST(WaterClass, RegistersAsAnAbstractActorClass) {
  CEntityClassTypeRegistry registry(4);
  CWaterActorBase::initClass(&registry);
  String error;
  EXPECT_EQ(registry.createByClassName("CWaterActorBase", error), nullptr);
}

}  // namespace
