// The particle system: record layout and capacity, the frame's passes,
// adding and removing records, and the emitters.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mathutil.h"
#include "core/quaternion.h"
#include "effects/particle_system.h"
#include "effects/pyrelle_shapes.h"
#include "effects/pyrelle_variables.h"
#include "particle_test_support.h"

namespace {

using namespace ptest;
using pyltest::SeededTest;

// Both test groups in this document run on SeededTest, so they share its setup; the emitter tests
// below also read and reset gRandomNumber.
class ParticleSystem : public SeededTest {};

// One row of the layout table: the child modules to build by code, and the record size and
// attribute offsets the system should derive from them.
struct LayoutCase {
  const char* what;
  std::vector<uint32_t> codes;            // children by module code
  // When true, the built system's last child gets attribMask2 = 1, and the row then expects
  // attribute 18 at the end of the record.
  bool modelIndex;                        // a child asks for attribute 18 (second mask)
  int recordSize;
  // Only the attributes that should be present are listed; the check loop expects -1 for every
  // attribute missing from this list.
  std::vector<std::pair<int, int>> offsets;   // (attribute, offset); others -1
};

// The rows show attributes packed by ascending attribute number, not by child order. For example,
// "lifetime and size" lists codes 8, 4 and 12, yet attributes 2 and 3 take 12 bytes each at 0 and
// 12, and attributes 4 and 5 take 4 bytes each at 24 and 28, for 32 in all.
TEST_F(ParticleSystem, LayoutPacksRequestedAttributesInCodeOrder) {
  const LayoutCase cases[] = {
      {"nothing", {}, false, 0, {}},
      {"emitter", {2}, false, 36, {{0, 0}, {1, 12}, {4, 24}, {8, 28}, {16, 32}}},
      {"lifetime and size", {8, 4, 12}, false, 32, {{2, 0}, {3, 12}, {4, 24}, {5, 28}}},
      {"meta and collision", {18, 23}, false, 64, {{0, 0}, {1, 12}, {2, 24}, {6, 36}, {11, 48}, {13, 52}}},
      {"model index last", {2, 20}, true, 40, {{0, 0}, {1, 12}, {4, 24}, {8, 28}, {16, 32}, {18, 36}}},
  };
  for (const LayoutCase& c : cases) {
    std::vector<SPybModule> children;
    for (uint32_t code : c.codes) children.push_back(pybDefaultModule(code));
    CRun run(systemOf(children), [&](CEffect& e) {
      // Module 0 is the system itself and its children follow from index 1, so index codes.size()
      // is the last child.
      if (c.modelIndex) static_cast<CParticleSystemModule*>(e.modules[int(c.codes.size())])->attribMask2 = 1;
    });
    CParticleSystem* sys = run.sys();
    EXPECT_EQ(sys->recordSize, c.recordSize) << c.what;
    for (int a = 0; a < eParticleAttribCount; ++a) {
      int expected = -1;
      // An attribute with no pair keeps -1; with duplicate pairs, the last one listed wins.
      for (auto [attrib, offset] : c.offsets)
        if (attrib == a) expected = offset;
      EXPECT_EQ(sys->attribOffsets[a], expected) << c.what << " attribute " << a;
    }
  }
}

TEST_F(ParticleSystem, InitialCapacityFollowsRatesBurstsAndLifetimes) {
  struct Case {
    const char* what;
    std::vector<SPybModule> children;
    int capacity;
  };
  // Variables: 0 rate 10, 1 lifetime 2, 2 burst count 3, 3 burst interval 0.5, 4 interval 0.
  std::vector<Case> cases;
  // With no lifetime module, capacity falls back to 32 records whatever the rate.
  cases.push_back({"no lifetime", {pybEmitter(continuous(0))}, 32});
  // Rate 10 times lifetime 2 gives 20 records, and one more makes 21.
  cases.push_back({"rate 10 for 2 s", {pybEmitter(continuous(0)), pybLifetime(1)}, 21});
  // Lifetime 2 over interval 0.5 is 4 bursts of count 3, which is 12 records, plus one more burst
  // of 3.
  cases.push_back({"bursts of 3 every 0.5 s for 2 s", {pybEmitter(burst(2, 3)), pybLifetime(1)}, 12 + 3});
  // 2 / (1/30) and 1 / (15 / 30) in single precision: 60 and 2.
  cases.push_back({"interval 0 counts as 1/30", {pybEmitter(burst(2, 4)), pybLifetime(1)}, 3 * 60 + 3 * 2});
  // The skeletal emitter expects 150 records, independent of the variable table.
  cases.push_back({"skeletal", {pybSkeletalEmitter({}), pybLifetime(1)}, 150});
  // The ordered mesh emitter is sized the same as a plain continuous emitter at rate 10.
  cases.push_back({"ordered mesh counts", {pybOrderedMeshEmitter(continuous(0), ""), pybLifetime(1)}, 21});
  for (Case& c : cases) {
    SPybEffect e = systemOf(c.children);
    e.variables = {pybFloatConstant(10), pybFloatConstant(2), pybFloatConstant(3), pybFloatConstant(0.5f),
                   pybFloatConstant(0)};
    CRun run(e);
    EXPECT_EQ(run.sys()->initialCapacity, c.capacity) << c.what;
    EXPECT_EQ(run.block()->capacity, c.capacity) << c.what;
    // Block bytes are capacity times recordSize plus 12; an empty system reports the same 12 in
    // the next test.
    EXPECT_EQ(run.block()->sizeInBytes, c.capacity * run.sys()->recordSize + 12) << c.what;
  }
}

TEST_F(ParticleSystem, InstanceMemoryReportsTheBlocksOfEachKind) {
  SPybEffect e = systemOf({pybEmitter({}), pybSkeletalEmitter({}), pybOrderedMeshEmitter({}, ""),
                           pybInitialOrientation(-5, 0), pybCollisionPlane({}), pybCollision({})});
  CRun run(e);
  // Per-module instance memory for the six children, which sit at modules[1] through modules[6].
  const int expected[] = {148, 8, 412, 80, 148, 16};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.effect->modules[i + 1]->getInstanceMemoryUsed(&run.instance), expected[i]);
  EXPECT_EQ(run.sys()->getInstanceMemoryUsed(&run.instance), 12);
  run.add();
  run.add();
  // The system's figure follows the records added, not a fixed amount: two adds give 2 *
  // recordSize + 12.
  EXPECT_EQ(run.sys()->getInstanceMemoryUsed(&run.instance), 2 * run.sys()->recordSize + 12);
}

TEST_F(ParticleSystem, NewRecordsTakeTheInitialValues) {
  CRun run(systemOf({pybDefaultModule(23), pybDefaultModule(8), pybDefaultModule(18), pybDefaultModule(14),
                     pybDefaultModule(13), pybDefaultModule(2)}),
           [](CEffect& e) {
             // modules[4] is the fourth child, code 14; the extra mask bits force size, flip
             // flags, birth value and rotation rate into the record, and attribMask2 adds the
             // model index.
             auto* sizeUser = static_cast<CParticleSystemModule*>(e.modules[4]);
             sizeUser->attribMask |= 1u << eParticleAttribSize | 1u << eParticleAttribFlipFlags |
                                     1u << eParticleAttribBirthValue | 1u << eParticleAttribRotationRate;
             sizeUser->attribMask2 = 1;
           });
  // Write garbage over the first record's room, then add into it.
  std::memset(run.block()->records(), 0xA5, size_t(run.sys()->recordSize));
  SParticleSystemInstance* b = run.block();
  uint8_t* r = run.sys()->addParticle(&run.instance, b, 0.1f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(run.at<CVector>(0, eParticleAttribInitialSize), CVector(1, 1, 1));
  EXPECT_EQ(run.at<CVector>(0, eParticleAttribSize), CVector(1, 1, 1));
  EXPECT_EQ(run.at<CVector>(0, eParticleAttribBirthValue), CVector(0, 0, 0));
  EXPECT_EQ(run.at<uint32_t>(0, eParticleAttribInitialColor), 0xFFFFFFFFu);
  EXPECT_EQ(run.at<uint32_t>(0, eParticleAttribColor), 0xFFFFFFFFu);
  EXPECT_EQ(run.at<float>(0, eParticleAttribLifetime), 1.0f);   // the lifetime module's new pass ran
  EXPECT_EQ(run.at<float>(0, eParticleAttribLodScale), 1.0f);
  // A new record starts with no model (-1) and a zero meta effect handle.
  EXPECT_EQ(run.at<int32_t>(0, eParticleAttribModelIndex), -1);
  EXPECT_EQ(run.at<int32_t>(0, eParticleAttribMetaEffectHandle), 0);
  EXPECT_EQ(run.at<int32_t>(0, eParticleAttribFlipFlags), 0);
  EXPECT_EQ(run.at<float>(0, eParticleAttribTextureFrame), 0.0f);
  const CEulerAngles& w = run.at<CEulerAngles>(0, eParticleAttribRotationRate);
  EXPECT_EQ(w, CEulerAngles(0, 0, 0));
}

// With no lifetime module, a new record's lifetime is the largest finite float, so the record
// never reaches its end by age.
TEST_F(ParticleSystem, LargestLifetimeWhenNoLifetimeModuleIsTheLargestFloat) {
  CRun run(systemOf({pybDefaultModule(12)}));
  run.add();
  // 3.4028235e38f is FLT_MAX.
  EXPECT_EQ(run.at<float>(0, eParticleAttribLifetime), 3.4028235e38f);
}

TEST_F(ParticleSystem, BlockGrowsByAThirdKeepingTheRecords) {
  SPybEffect e = systemOf({pybLifetime(0)});
  e.variables = {pybFloatConstant(100)};
  CRun run(e);   // no emitter: capacity 0, then +1, +1, +1, 4, 5, 6, 8, ...
  ASSERT_EQ(run.block()->capacity, 0);
  std::vector<int> capacities;
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(run.add(), nullptr);
    // Each record is tagged with its index as its age, so the check after regrowth shows the
    // contents were carried over in order.
    run.age(i) = float(i);
    capacities.push_back(run.block()->capacity);
  }
  // Growth is by a third with at least one, using integer division: 0→1→2→3→4→5→6, then 6+2=8,
  // 8+2=10, 10+3=13.
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 8, 10, 10, 13, 13}));
  EXPECT_EQ(run.block()->sizeInBytes, 13 * run.sys()->recordSize + 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(run.age(i), float(i));
}

// Removal traced from ages [0,1,2,3,4]. Unordered: removing index 1 moves the last record into the
// gap, giving [0,4,2,3], and record(3) is then the last, so it simply drops, leaving [0,4,2].
// Ordered: the later records shift down, giving [0,2,3,4], and record(3) is age 4, leaving
// [0,2,3].
TEST_F(ParticleSystem, RemovalFillsTheGapWithTheLastOrKeepsOrder) {
  for (bool keep : {false, true}) {
    CRun run(systemOf({pybLifetime(-3), pybDefaultModule(17)}), [&](CEffect& e) {
      // Setting kParticlePassKeepOrder on one child's passFlags is enough to turn on the system's
      // keepOrder.
      if (keep) static_cast<CParticleSystemModule*>(e.modules[2])->passFlags |= kParticlePassKeepOrder;
    });
    EXPECT_EQ(run.sys()->keepOrder, keep);
    for (int i = 0; i < 5; ++i) {
      run.add();
      run.age(i) = float(i);
    }
    SParticleSystemInstance* b = run.block();
    run.sys()->removeParticle(&run.instance, b, run.record(1));
    run.sys()->removeParticle(&run.instance, b, run.record(3));   // the last one now
    std::vector<float> ages;
    for (int i = 0; i < run.count(); ++i) ages.push_back(run.age(i));
    EXPECT_EQ(ages, keep ? (std::vector<float>{0, 2, 3}) : (std::vector<float>{0, 4, 2})) << keep;
  }
}

TEST_F(ParticleSystem, SkinnedModelsLiveInSlotsThatRemovalFrees) {
  CRun run(systemOf({pybDefaultModule(21)}), [](CEffect& e) {
    static_cast<CParticleSystemModule*>(e.modules[1])->attribMask = 1u << eParticleAttribDeformableModel;
  });
  // A record of 4 bytes holds only the slot index of its deformable model.
  ASSERT_EQ(run.sys()->recordSize, 4);
  for (int i = 0; i < 3; ++i) run.add();
  // Three adds take slots 0, 1 and 2 in order.
  EXPECT_EQ(run.at<int32_t>(2, eParticleAttribDeformableModel), 2);
  CDeformableModelInstance* last = run.sys()->getDeformableModel(&run.instance, run.record(2));
  ASSERT_NE(last, nullptr);
  SParticleSystemInstance* b = run.block();
  run.sys()->removeParticle(&run.instance, b, run.record(0));   // the last record moves into slot 0's place
  // The model moves with its record: position 0 now holds the record that owns slot 2.
  EXPECT_EQ(run.sys()->getDeformableModel(&run.instance, run.record(0)), last);
  run.add();   // takes the freed slot 0
  // The new record lands at the end of the list, position 2, and reuses the freed slot 0.
  EXPECT_EQ(run.at<int32_t>(2, eParticleAttribDeformableModel), 0);
  run.sys()->removeAllParticles(&run.instance);
  EXPECT_EQ(run.count(), 0);
}

// Frame 1 covers time 0 to 1: the particle born at 0 advances the whole second. Frame 2 covers 1
// to 2: the birth at 1.25 advances only 0.75, so at speed 1 along y it sits at y 0.75, while the
// first particle reaches y 2.
TEST_F(ParticleSystem, AParticleBornMidFrameAdvancesOnlyByTheRestOfIt) {
  // Rate 0.8 at 1 s a frame: births at 0 and 1.25 (a quarter into frame 2).
  SPybEffect e = systemOf({pybEmitter(continuous(0)), pybInitialVelocity(1)});
  e.variables = {pybFloatConstant(0.8f), pybVectorConstant(0, 1, 0)};
  CRun run(e);
  run.step(1.0f);
  ASSERT_EQ(run.count(), 1);
  EXPECT_FLOAT_EQ(run.age(0), 1.0f);
  run.step(1.0f);
  ASSERT_EQ(run.count(), 2);
  EXPECT_FLOAT_EQ(run.age(1), 0.75f);
  EXPECT_FLOAT_EQ(run.position(1).y, 0.75f);
  EXPECT_FLOAT_EQ(run.position(0).y, 2.0f);
}

TEST_F(ParticleSystem, FixedRateStepsOneThirtiethAtSixtyHertz) {
  SPybParticleSystem fixed;
  fixed.fixedRate = true;
  fixed.rate = 30.0f;
  CRun run(systemOf({pybEmitter(continuous(-3))}, fixed));
  run.step(1.0f / 60.0f);
  run.step(1.0f / 60.0f);
  ASSERT_GE(run.count(), 1);
  // Two calls of 1/60 leave age 2/30, so each call advanced a whole 1/30 step instead of the 1/60
  // given.
  EXPECT_FLOAT_EQ(run.age(0), 2.0f / 30.0f);
}

TEST_F(ParticleSystem, NothingEmitsOrMovesBeforeTheStartDelay) {
  SPybParticleSystem delayed;
  delayed.startDelay = 0.5f;
  SPybEffect e = systemOf({pybEmitter(continuous(-3)), pybAcceleration(0)}, delayed);
  e.variables = {pybVectorConstant(0, -32, 0)};
  CRun run(e);
  // This particle is added by hand, so the start delay alone decides whether acceleration touches
  // it.
  run.add(CVector(0, 10, 0));   // one already there
  run.step(0.25f);
  EXPECT_EQ(run.count(), 1);
  EXPECT_EQ(run.position(0), CVector(0, 10, 0));
  // While the delay runs, neither the emitter nor the acceleration of (0,-32,0) acts.
  EXPECT_EQ(run.velocity(0), CVector(0, 0, 0));
  run.step(0.25f);   // age 0.5: running
  // The second quarter second brings the age to 0.5, so the emitter adds one record and gravity
  // starts on the first.
  EXPECT_EQ(run.count(), 2);
  EXPECT_LT(run.velocity(0).y, 0.0f);
}

TEST_F(ParticleSystem, AReleasedInstanceEmitsNothingAndKeepsMoving) {
  SPybEffect e = systemOf({pybEmitter(continuous(0)), pybInitialVelocity(1)});
  e.variables = {pybFloatConstant(10), pybVectorConstant(1, 0, 0)};
  CRun run(e);
  run.step(0.5f);
  const int before = run.count();
  ASSERT_GT(before, 0);
  const float x = run.position(0).x;
  run.instance.state = CEffectInstance::eReleased;
  run.step(0.5f);
  EXPECT_EQ(run.count(), before);
  // Velocity (1,0,0) over a 0.5 s step moves the existing particle 0.5 in x, even though no new
  // ones are born.
  EXPECT_FLOAT_EQ(run.position(0).x, x + 0.5f);
  EXPECT_EQ(run.instance.state, int(CEffectInstance::eReleased));   // release mode 0 waits for the particles
}

TEST_F(ParticleSystem, ReleaseModeOneWipesTheParticles) {
  SPybParticleSystem wipe;
  wipe.releaseMode = 1;
  CRun run(systemOf({pybEmitter(continuous(-3))}, wipe));
  run.step(0.5f);
  ASSERT_GT(run.count(), 0);
  run.instance.state = CEffectInstance::eReleased;
  run.step(0.5f);
  // Release mode 1 clears every record and sets the instance inactive within the same step.
  EXPECT_EQ(run.count(), 0);
  EXPECT_EQ(run.instance.state, int(CEffectInstance::eInactive));
}

TEST_F(ParticleSystem, StoredOffsetsPastNineteenAreReadPast) {
  SPybParticleSystem many;
  many.offsets.assign(25, 7);
  many.releaseMode = 1;
  many.startDelay = 0.125f;
  CRun run(systemOf({pybLifetime(-3)}, many));
  // The fields stored after a 25-entry offset list still load as set.
  EXPECT_EQ(run.sys()->releaseMode, 1u);
  EXPECT_EQ(run.sys()->startDelay, 0.125f);
  EXPECT_EQ(run.sys()->attribOffsets[eParticleAttribAge], 0);
  // Offsets come from the lifetime child alone, with age at 0 and no position, not from the stored
  // 7s.
  EXPECT_EQ(run.sys()->attribOffsets[eParticleAttribPosition], -1);
}

// ---- emitters ----------------------------------------------------------------------------

TEST_F(ParticleSystem, ContinuousEmitterStartsAtZeroThenKeepsItsIntervalAcrossFrames) {
  // Rate 2 (every 0.5 s) in frames of 0.3125 s: births at 0, 0.5, 1.0, 1.5,
  // each inside a frame.
  SPybEffect e = systemOf({pybEmitter(continuous(0))});
  e.variables = {pybFloatConstant(2)};
  CRun run(e);
  run.step(0.3125f);
  EXPECT_EQ(run.count(), 1);   // the first frame emits at once
  // Five more frames bring the clock to 6 × 0.3125 = 1.875 s.
  for (int i = 1; i < 6; ++i) run.step(0.3125f);
  ASSERT_EQ(run.count(), 4);
  // Births at 0, 0.5, 1.0 and 1.5 give ages 1.875, 1.375, 0.875 and 0.375, so no interval is lost
  // at frame edges.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(run.age(i), 1.875f - 0.5f * float(i)) << i;
}

TEST_F(ParticleSystem, ABirthAQuarterIntoTheFrameUsesTheTransformAQuarterOfTheWay) {
  // The emitter rides the effect's own frame; the effect moves from the
  // origin to (4, 0, 0) and turns 90 degrees between the two frames.
  SPybEmitter em = continuous(0);
  SPybModuleHeader h;
  h.frame = 0;
  h.shape = pybSphereShape(1.0f, true);
  SPybModuleHeader world;
  world.frame = -2;
  SPybEffect e = systemOf({pybEmitter(em, h)}, {}, world);
  e.variables = {pybFloatConstant(0.8f)};
  e.frames = {pybEffectFrame()};
  CRun run(e);
  run.step(1.0f);
  // The instance moves only between the two steps, so frame 2 blends the old transform with the
  // new one.
  run.instance.position = CVector(4, 0, 0);
  run.instance.orientation = pylGenMatrix(CEulerAngles(0, kHalfPi, 0));
  // The random state is saved here so the same sphere point can be redrawn below for the expected
  // value.
  const int32_t seedBefore = gRandomNumber.load();
  run.step(1.0f);
  ASSERT_EQ(run.count(), 2);
  EXPECT_FLOAT_EQ(run.age(1), 0.75f);   // born at -0.75 dt, then advanced by the rest

  CPyrelleSphere sphere;
  sphere.surface = true;
  seed(seedBefore);
  const CVector point = sphere.getPoint();
  CXForm quarter;
  // A quarter of the way through the frame means a quarter of the move (x 1 of 4) and a quarter of
  // the 90-degree turn.
  quarter.setupLocalToParent(CVector(1, 0, 0), CEulerAngles(0, kHalfPi * 0.25f, 0));
  const CVector expected = quarter.transform(point);
  EXPECT_NEAR(run.position(1).x, expected.x, 1e-4f);
  EXPECT_NEAR(run.position(1).y, expected.y, 1e-4f);
  EXPECT_NEAR(run.position(1).z, expected.z, 1e-4f);
}

TEST_F(ParticleSystem, ScaleDistanceThinsTheRateNearTheCameraDownToTheMinimum) {
  // The view globals that setViewForProcess changes are saved here and restored at the end, so
  // later tests see the original view.
  const SPylFrameInstance savedScreen = *gPylScreenFrameInstance;
  const CVector savedPos = gPYLCurrentViewPos;
  const CEulerAngles savedAngles = gPYLCurrentViewOrient;
  gPyrelle->setViewForProcess(CVector(0, 5, 0), CEulerAngles(0, 0, 0));
  struct Case {
    float minimum;
    int firstFrame;     // trunc(1 s x effective rate) + 1
    float scale;
  } cases[] = {{0.0f, 11, 0.25f}, {20.0f, 21, 0.5f}};
  for (const Case& c : cases) {
    SPybEmitter em = continuous(0);
    em.scaleDistance = 10.0f;
    em.minimumRate = c.minimum;
    SPybModuleHeader world;
    world.frame = -2;
    SPybEffect e = systemOf({pybEmitter(em, world)}, {}, world);
    e.variables = {pybFloatConstant(40)};
    CRun run(e);
    run.step(1.0f);
    EXPECT_EQ(run.count(), c.firstFrame) << c.minimum;
    EXPECT_FLOAT_EQ(run.at<float>(0, eParticleAttribLodScale), c.scale) << c.minimum;
  }
  *gPylScreenFrameInstance = savedScreen;
  gPYLCurrentViewPos = savedPos;
  gPYLCurrentViewOrient = savedAngles;
}

TEST_F(ParticleSystem, BurstsComeAtOnceThenEveryIntervalAndNeverWithoutOne) {
  SPybEffect e = systemOf({pybEmitter(burst(0, 1))});
  e.variables = {pybFloatConstant(3), pybFloatConstant(0.5f)};
  CRun run(e);
  std::vector<int> counts;
  for (int i = 0; i < 5; ++i) {
    run.step(0.25f);
    counts.push_back(run.count());
  }
  // Bursts of 3 at 0, 0.5 and 1.0 s, sampled every 0.25 s.
  EXPECT_EQ(counts, (std::vector<int>{3, 6, 6, 9, 9}));

  // An interval of zero or less never bursts, although capacity sizing treats an interval of 0 as
  // 1/30.
  for (float interval : {0.0f, -1.0f}) {
    SPybEffect never = systemOf({pybEmitter(burst(0, 1))});
    never.variables = {pybFloatConstant(3), pybFloatConstant(interval)};
    CRun idle(never);
    for (int i = 0; i < 4; ++i) idle.step(0.25f);
    EXPECT_EQ(idle.count(), 0) << interval;
  }
}

TEST_F(ParticleSystem, ABurstIntervalTooSmallToAddTimeStillEndsTheFrame) {
  SPybEffect e = systemOf({pybEmitter(burst(0, 1))});
  // Count 0 with an interval of 1e-30, which adds nothing measurable to the clock; the test passes
  // only if both steps return.
  e.variables = {pybFloatConstant(0), pybFloatConstant(1e-30f)};
  CRun run(e);
  run.step(0.25f);
  run.step(0.25f);
  EXPECT_EQ(run.count(), 0);
}

TEST_F(ParticleSystem, EmitterWithoutAShapeEmitsFromItsOriginAlongARandomNormal) {
  SPybEmitter em = continuous(-3);
  em.alongNormal = true;
  em.normalSpeed = 0;
  SPybEffect e = systemOf({pybEmitter(em)});
  e.variables = {pybFloatConstant(4)};
  CRun run(e);
  const int32_t before = gRandomNumber.load();
  // A step of length zero still emits the first birth at time 0.
  run.step(0.0f);
  ASSERT_EQ(run.count(), 1);
  EXPECT_EQ(run.position(0), CVector(0, 0, 0));
  const CVector v = run.velocity(0);
  // With no shape, the speed equals 4, the only variable's value, and normalSpeed 0 has no effect
  // on it.
  EXPECT_NEAR(std::sqrt(v * v), 4.0f, 1e-4f);
  // Exactly two random draws were taken to pick the direction.
  EXPECT_EQ(pyltest::drawsSince(before), 2);   // the point shape's random direction
}

TEST(ParticleFile, ASkeletalEmitterPastSeventyFiveBonesIsRefused) {
  gPyrelle->init();
  std::vector<SPybBoneEntry> bones(76);
  const std::string message =
      pyltest::fatalMessageOf([&] { pyltest::loadEffect(writePyb(systemOf({pybSkeletalEmitter(bones)}))); });
  // 76 bones is refused with a fatal message; 75 loads with no message at all.
  EXPECT_EQ(message, "PYRELLE - Skeletal emitter lists 76 bones; at most 75");
  bones.resize(75);
  EXPECT_EQ(pyltest::fatalMessageOf([&] { pyltest::loadEffect(writePyb(systemOf({pybSkeletalEmitter(bones)}))); }),
            "");
}

}  // namespace

namespace {

using namespace ptest;

// The second group uses the same seeded base.
class ParticleHostile : public pyltest::SeededTest {};

TEST_F(ParticleHostile, ParticleKindsOutsideASystemAndOtherKindsInsideOneAreLeftAlone) {
  // Module 0 a system holding a sound module (3) and an emitter (4); an
  // emitter (1) and a lifetime (2) directly under the effect.
  SPybEffect e;
  SPybModuleHeader sys;
  sys.children = {3, 4};
  e.modules = {pybParticleSystem({}, sys), pybEmitter(continuous(-3)), pybLifetime(-3), pybSoundModule("", ""),
               pybEmitter(continuous(-3))};
  e.own.children = {0, 1, 2};
  CRun run(e);
  // The sound module under the system is not taken as a particle child.
  EXPECT_EQ(run.sys()->particleChild(0), nullptr);
  for (int i = 0; i < 4; ++i) run.step(0.5f);
  // The emitter and lifetime placed directly under the effect do nothing.
  EXPECT_EQ(run.count(), 3);   // the emitter inside only: births at 0, 1 and 2 s
}

TEST_F(ParticleHostile, VariablesOfTheWrongCategoryFallBackToTheDefaults) {
  // A colour where a rate belongs, a float where a velocity belongs.
  SPybEffect e = systemOf({pybEmitter(continuous(0)), pybInitialVelocity(1), pybLifetime(0)});
  e.variables = {pybColorConstant(0xFFFFFFFFu), pybFloatConstant(3)};
  CRun run(e);
  // Variable 0 is a colour, so the emitter's rate falls back to the constant one; the lifetime
  // module also reads index 0 and gets one.
  auto* emitter = run.module<CEmitterModule>(1);
  EXPECT_EQ(emitter->rate, static_cast<CFloatBase*>(&kPyrelleConstantOneFloat));
  // Variable 1 is a float where a vector belongs, so velocity falls back to the constant zero
  // vector.
  EXPECT_EQ(run.module<CInitialVelocityModule>(2)->velocity, static_cast<CVectorBase*>(&kPyrelleConstantZeroVector));
  EXPECT_EQ(run.module<CLifetimeModule>(3)->lifetime, static_cast<CFloatBase*>(&kPyrelleConstantOneFloat));
  run.step(0.5f);
  // A fallback rate of 1 per second yields the single birth at time 0 within the half second.
  EXPECT_EQ(run.count(), 1);
}

TEST_F(ParticleHostile, HugeRatesStopWhenTheEffectsHeapIsFull) {
  SPybEffect e = systemOf({pybEmitter(continuous(0))});
  e.variables = {pybFloatConstant(3e38f)};
  CRun run(e);
  run.step(0.5f);
  // At rate 3e38 the first step still adds over a thousand records before the effects heap fills.
  EXPECT_GT(run.count(), 1000);
  const int full = run.count();
  run.step(0.5f);
  // Once the heap is full, the next step adds nothing that fits, yet drops none of the records
  // already held.
  EXPECT_GE(run.count(), full);
}

}  // namespace
