// Initial-value, force and over-life particle modules.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mathutil.h"
#include "effects/particle_system.h"
#include "effects/pyrelle_variables.h"
#include "particle_test_support.h"

namespace {

using namespace ptest;
using pyltest::SeededTest;

// Adds nothing to SeededTest; every test below relies only on that base's own set-up and
// tear-down.
class ParticleModules : public SeededTest {};

// Each case adds one initial-colour module per listed constant. The particle's initial colour is
// expected to be their channel-by-channel product: two 0x80 greys give 0x80 x 0x80 / 255 = 64.25,
// so 0x40 per channel. A zero alpha or a zero channel stays zero.
TEST_F(ParticleModules, InitialColoursMultiplyChannelByChannel) {
  struct Case {
    std::vector<uint32_t> colours;
    uint32_t expected;
  } cases[] = {
      {{0xFF808080u}, 0xFF808080u},
      {{0xFF808080u, 0xFF808080u}, 0xFF404040u},   // about 25 % grey
      {{0x80FF0000u, 0xFFFFFFFFu}, 0x80FF0000u},
      {{0x00000000u, 0xFFFFFFFFu}, 0x00000000u},
  };
  for (const Case& c : cases) {
    std::vector<SPybModule> children;
    SPybEffect e;
    // Module i reads variable i, so the children and the variables are filled in step.
    for (size_t i = 0; i < c.colours.size(); ++i) {
      children.push_back(pybInitialColor(int32_t(i)));
      e.variables.push_back(pybColorConstant(c.colours[i]));
    }
    // The variables are gathered in e and only then assigned to the built effect, because systemOf
    // is given the children alone.
    SPybEffect full = systemOf(children);
    full.variables = e.variables;
    CRun run(full);
    run.add();
    EXPECT_EQ(run.at<uint32_t>(0, eParticleAttribInitialColor), c.expected) << std::hex << c.colours[0];
  }
}

// The lifetime module reads variable 1, which is 1 s. After two steps of 0.5 s the age equals the
// lifetime, and the particle is already gone at the end of that step, not one step later.
TEST_F(ParticleModules, ALifetimeEqualToTheAgeEndsThatFrame) {
  SPybEffect e = systemOf({pybEmitter(burst(-3, 0)), pybLifetime(1)});
  e.variables = {pybFloatConstant(100), pybFloatConstant(1.0f)};
  CRun run(e);
  run.step(0.5f);
  // The whole test depends on the burst giving exactly one particle, so it stops here otherwise.
  ASSERT_EQ(run.count(), 1);
  EXPECT_EQ(run.age(0), 0.5f);
  run.step(0.5f);   // age 1.0 = lifetime
  EXPECT_EQ(run.count(), 0);
}

// With the aspect flag, two variables build the size: 2 and 2 x 0.5 give (2, 1, 0). Without it,
// variables 1 to 3 are taken as they are, giving (2, 7, 9), and variable 0 is not used.
TEST_F(ParticleModules, InitialSizeByAspectOrByThreeValues) {
  SPybEffect e = systemOf({pybInitialSize(true, 0, 1, 2, 3)});
  e.variables = {pybFloatConstant(0.5f), pybFloatConstant(2), pybFloatConstant(7), pybFloatConstant(9)};
  CRun aspect(e);
  aspect.add();
  EXPECT_EQ(aspect.at<CVector>(0, eParticleAttribInitialSize), CVector(2, 1, 0));
  // Index 1 is the size module because systemOf puts the system at index 0 and the children after
  // it. The renderer tests fetch their second and third children as modules 2 and 3 for the same
  // reason.
  e.modules[1] = pybInitialSize(false, 0, 1, 2, 3);
  CRun free(e);
  free.add();
  EXPECT_EQ(free.at<CVector>(0, eParticleAttribInitialSize), CVector(2, 7, 9));
}

// The rate starts at variable 0, (1, 2, 3). After one second the acceleration (1, 0, 0) makes it
// (2, 2, 3), and drag 0.5 scales it by 1 - 0.5 x 1, giving (1, 1, 1.5). The orientation turns by
// the damped rate, which is why its bank is 1.5.
TEST_F(ParticleModules, InitialRotationRateAndRotationalForces) {
  SPybEffect e = systemOf({pybInitialRotationRate(0), pybRotationalAcceleration(1), pybRotationalDrag(2)});
  e.variables = {pybOrientConstant(1, 2, 3), pybOrientConstant(1, 0, 0), pybFloatConstant(0.5f)};
  CRun run(e);
  run.add();
  EXPECT_EQ(run.at<CEulerAngles>(0, eParticleAttribRotationRate), CEulerAngles(1, 2, 3));
  run.step(1.0f);   // rate (2, 2, 3) after the acceleration, then halved; the orientation turns by it
  const CEulerAngles w = run.at<CEulerAngles>(0, eParticleAttribRotationRate);
  EXPECT_FLOAT_EQ(w.pitch, 1.0f);
  EXPECT_FLOAT_EQ(w.heading, 1.0f);
  EXPECT_FLOAT_EQ(w.bank, 1.5f);
  const CEulerAngles o = run.at<CEulerAngles>(0, eParticleAttribOrientation);
  EXPECT_FLOAT_EQ(o.bank, 1.5f);
  // Here k dt = 0.5 x 3 = 1.5, at least 1, so the drag zeroes the rate instead of reversing it.
  run.step(3.0f);   // k dt >= 1 stops the turn; the orientation stays wrapped
  EXPECT_EQ(run.at<CEulerAngles>(0, eParticleAttribRotationRate), CEulerAngles(0, 0, 0));
}

// The orientation built from each velocity is turned back into a matrix and compared row by row.
// Velocity +z gives the identity and +x a quarter turn. Straight up, the velocity is parallel to
// up, so the fallback rows are used.
TEST_F(ParticleModules, OrientationAlongVelocityUsesTheLookBasis) {
  struct Case {
    CVector velocity;
    float rows[3][3];
  } cases[] = {
      {CVector(0, 5, 0), {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},   // straight up: the fallback rows
      {CVector(0, 0, 3), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {CVector(2, 0, 0), {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SPybEffect e = systemOf({pybInitialVelocity(0), pybInitialOrientation(-5, 2)});
    e.variables = {pybVectorConstant(c.velocity.x, c.velocity.y, c.velocity.z)};
    CRun run(e);
    run.add();
    // Matrices are compared rather than angles because several Euler triples can give the same
    // basis.
    const CMatrix m = pylGenMatrix(run.at<CEulerAngles>(0, eParticleAttribOrientation));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], c.rows[i][j], 1e-5f) << c.velocity.x << c.velocity.y << i << j;
  }
  // No velocity: the variable's angles.
  SPybEffect still = systemOf({pybInitialOrientation(0, 2)});
  // With no velocity module, the orientation is the variable's angles, unchanged.
  still.variables = {pybOrientConstant(0.25f, 0.5f, 0.75f)};
  CRun run(still);
  run.add();
  EXPECT_EQ(run.at<CEulerAngles>(0, eParticleAttribOrientation), CEulerAngles(0.25f, 0.5f, 0.75f));
}

// With orientation mode 1 and no renderer in the effect, the particle's orientation stays at zero
// instead of taking the variable's 0.5 pitch.
TEST_F(ParticleModules, OrientationInTheRendererFrameNeedsARenderer) {
  SPybEffect lone = systemOf({pybInitialOrientation(0, 1)});
  lone.variables = {pybOrientConstant(0.5f, 0, 0)};
  CRun without(lone);
  without.add();
  EXPECT_EQ(without.at<CEulerAngles>(0, eParticleAttribOrientation), CEulerAngles(0, 0, 0));

  // With a renderer in the effect's frame the rotation between them is none.
  SPybEffect drawn = systemOf({pybInitialOrientation(0, 1), pybDefaultModule(16)});
  drawn.variables = {pybOrientConstant(0.5f, 0, 0)};
  CRun with(drawn);
  with.add();
  EXPECT_NEAR(with.at<CEulerAngles>(0, eParticleAttribOrientation).pitch, 0.5f, 1e-5f);
  // moduleMemory[1] is the orientation module's per-instance block. Its state is 2 after a birth
  // and drops by one on each step without births, as the two steps below show.
  auto* block = static_cast<SInitialOrientationInstance*>(with.instance.moduleMemory[1]);
  EXPECT_EQ(block->state, 2);
  with.step(0.1f);   // a frame without births: 2 -> 1, then 1 -> 0
  EXPECT_EQ(block->state, 1);
  with.step(0.1f);
  EXPECT_EQ(block->state, 0);
}

// The same effect runs linked to the region and then unlinked, with link -1. Particle 0 at the
// origin is inside the radius-5 sphere and particle 1 at x 100 is outside it. An acceleration of
// -32 over 0.5 s gives -16, and particle 1 keeps zero velocity only while the link holds.
TEST_F(ParticleModules, AccelerationActsOnlyInsideTheLinkedRegion) {
  // Module 0 the system; 1 the acceleration; 2 a region holding 3, a sphere of radius 5.
  SPybEffect e;
  SPybModuleHeader sys;
  sys.frame = -2;
  sys.children = {1};
  e.modules.push_back(pybParticleSystem({}, sys));
  SPybModuleHeader acc;
  acc.link = 2;
  acc.frame = -2;
  e.modules.push_back(pybAcceleration(0, acc));
  e.modules.push_back(pybRegion({3}, -2));
  SPybModuleHeader sphere;
  sphere.frame = -2;
  e.modules.push_back(pybShapeModule(pybSphereShape(5.0f), sphere));
  // The effect's own children are the system (0) and the region (2). The acceleration (1) hangs
  // only under the system, and the sphere (3) only under the region.
  e.own.children = {0, 2};
  e.variables = {pybVectorConstant(0, -32, 0)};
  for (bool linked : {true, false}) {
    if (!linked) e.modules[1].header.link = -1;
    // The callback edits the built effect before any particle exists. Module 1 is the system, and
    // the position bit added to its mask lets particles carry positions for the region test.
    CRun run(e, [](CEffect& effect) {
      // The acceleration alone asks for no position; a particle test places them.
      static_cast<CParticleSystemModule*>(effect.modules[1])->attribMask |= 1u << eParticleAttribPosition;
    });
    run.add(CVector(0, 0, 0));
    run.add(CVector(100, 0, 0));
    run.step(0.5f);
    EXPECT_FLOAT_EQ(run.velocity(0).y, -16.0f) << linked;
    EXPECT_FLOAT_EQ(run.velocity(1).y, linked ? 0.0f : -16.0f) << linked;
  }
}

// The particle starts at speed 10 along x. Mode 0 scales the velocity by 1 - k dt, and mode 1 by 1
// - k dt |v|. Once the factor reaches zero or below, the particle stops dead, and k <= 0 leaves it
// alone.
TEST_F(ParticleModules, DragSlowsAndStopsWhenTheFactorReachesZero) {
  struct Case {
    float k;
    uint32_t mode;
    float dt;
    float expectedX;
  } cases[] = {
      {0.5f, 0, 1.0f, 5.0f},     // linear: 1 - 0.5
      {2.0f, 0, 0.5f, 0.0f},     // k dt = 1: stopped dead
      {4.0f, 0, 0.5f, 0.0f},
      {0.05f, 1, 1.0f, 5.0f},    // by speed: 1 - 1 x 0.05 x 10
      {0.0f, 0, 1.0f, 10.0f},    // no drag at k <= 0
  };
  for (const Case& c : cases) {
    SPybEffect e = systemOf({pybDrag(0, c.mode), pybInitialVelocity(1)});
    e.variables = {pybFloatConstant(c.k), pybVectorConstant(10, 0, 0)};
    CRun run(e);
    run.add();
    run.step(c.dt);
    EXPECT_FLOAT_EQ(run.velocity(0).x, c.expectedX) << c.k << " " << c.mode;
  }
}

TEST_F(ParticleModules, AttractionFallsOffWithDistanceAndNeverOvershoots) {
  struct Case {
    float strength;
    uint32_t falloff;
    float expectedSpeed;
  } cases[] = {
      {8.0f, 2, 8.0f * 0.1f / 4.0f},   // over the squared distance
      {8.0f, 1, 8.0f * 0.1f / 2.0f},   // over the distance
      {8.0f, 0, 8.0f * 0.1f},
      {1000.0f, 2, 2.0f / 0.1f},       // limited to the distance per step
  };
  for (const Case& c : cases) {
    SPybModuleHeader world;
    world.frame = -2;
    SPybEffect e = systemOf({pybAttraction(0, c.falloff, world)});
    e.variables = {pybFloatConstant(c.strength)};
    CRun run(e);
    run.add(CVector(2, 0, 0));
    run.add(CVector(0, 0, 0));   // at the point: left alone
    run.step(0.1f);
    EXPECT_NEAR(run.velocity(0).x, -c.expectedSpeed, 1e-4f) << c.strength << " " << c.falloff;
    EXPECT_EQ(run.velocity(1), CVector(0, 0, 0));
  }
}

// Lifetime is 4 s (variable 0) and the initial size is 2 on every axis (variable 1). The
// multiplier scales x by the curve in variable 2, which reads 2 at this age, and y by variable 3,
// 0.5. Its z input is -3, which leaves z at the initial size.
TEST_F(ParticleModules, SizeOverLifeScalesTheInitialSize) {
  SPybEffect e = systemOf({pybLifetime(0), pybInitialSize(false, -3, 1, 1, 1), pybSizeMultiplier(2, 3, -3)});
  e.variables = {pybFloatConstant(4), pybFloatConstant(2), pybFloatConstantCurve(pybDynamicConstant(4.0f, 1)),
                 pybFloatConstant(0.5f)};
  CRun run(e);
  run.add();
  run.age(0) = 2.0f;   // half its life
  // A zero step runs the over-life modules without ageing, so they read the age set by hand.
  run.step(0.0f);
  EXPECT_FLOAT_EQ(run.at<CVector>(0, eParticleAttribSize).x, 2.0f * 2.0f);
  EXPECT_FLOAT_EQ(run.at<CVector>(0, eParticleAttribSize).y, 2.0f * 0.5f);
  EXPECT_FLOAT_EQ(run.at<CVector>(0, eParticleAttribSize).z, 2.0f);
}

TEST_F(ParticleModules, ColourOverLifePacksTheTrackAndKeepsItsOwnWithoutOne) {
  struct Case {
    const char* what;
    int32_t type;
    std::vector<SPybColorKey> keys;
    bool modulate;
    uint32_t expected;
  } cases[] = {
      {"one key, all life", 1, {{0.3f, 1.0f, 0.5f, 0.25f, 0.0f}}, false, 0xFF7F3F00u},
      {"once, half way", 1, {{0, 1, 0, 0, 0}, {1, 1, 1, 1, 1}}, false, 0xFF7F7F7Fu},
      {"type 0 with two keys keeps its own", 0, {{0, 1, 0, 0, 0}, {1, 1, 1, 1, 1}}, false, 0x12345678u},
      {"type 3 takes the first key", 3, {{0, 1, 0, 0, 1}, {1, 1, 1, 1, 1}}, false, 0xFF0000FFu},
      {"no keys keeps its own", 1, {}, false, 0x12345678u},
      {"modulated by the initial colour", 1, {{0, 1, 1, 0.5f, 1}}, true, 0x80FF4000u},
      {"out of range held to a byte", 1, {{0, 2, -1, 1, 1}}, false, 0xFF00FFFFu},
  };
  for (const Case& c : cases) {
    SPybEffect e = systemOf({pybLifetime(-3), pybInitialColor(0), pybColorModule(pybColorTrack(c.type, c.keys), c.modulate)});
    // Variable 0 is the initial colour, 0x80FF8000, that the modulated case multiplies by.
    e.variables = {pybColorConstant(0x80FF8000u)};
    CRun run(e);
    run.add();
    run.at<uint32_t>(0, eParticleAttribColor) = 0x12345678u;
    run.age(0) = 0.5f;
    run.step(0.0f);
    EXPECT_EQ(run.at<uint32_t>(0, eParticleAttribColor), c.expected) << c.what << std::hex << " got "
                                                                       << run.at<uint32_t>(0, eParticleAttribColor);
  }
}

// At one frame per second, the first read after a 1 s step is still frame 0. Mode 2 bounces 0 to 3
// and back, mode 1 wraps modulo the count, and mode 0 holds the last frame. One frame, zero frames
// and a negative count all stay on frame 0.
TEST_F(ParticleModules, AnimatedTextureFramesByMode) {
  struct Case {
    const char* what;
    uint32_t mode;
    int32_t frames;
    std::vector<float> expected;   // seconds 0..7 at 1 frame per second
  } cases[] = {
      {"ping-pong", 2, 4, {0, 1, 2, 3, 2, 1, 0, 1}},
      {"loop", 1, 4, {0, 1, 2, 3, 0, 1, 2, 3}},
      {"clamp", 0, 4, {0, 1, 2, 3, 3, 3, 3, 3}},
      {"ping-pong of one frame", 2, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"no frames", 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative frames", 2, -3, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SPybEffect e = systemOf({pybLifetime(0), pybAnimatedTexture(c.mode, 1.0f, c.frames, false, -2)});
    e.variables = {pybFloatConstant(100)};
    CRun run(e);
    run.add();
    // The age is reset after the birth so every mode starts from the same point, whatever add()
    // set.
    run.age(0) = 0.0f;
    std::vector<float> shown;
    for (int s = 0; s < 8; ++s) {
      run.step(1.0f);
      shown.push_back(run.at<float>(0, eParticleAttribTextureFrame));
    }
    EXPECT_EQ(shown, c.expected) << c.what;
  }
}

// Particle 0 is aged 2 and the instance 7. Kind 0 yields 0. Kind 1 with variable 0, a curve, gives
// the particle's age, or the instance's with the instance-time flag. Kind 2 reads a record
// attribute, giving 0 for one not kept and for index 99. For vectors, a colour variable becomes
// channels / 255 with no alpha, and the curve variable gives zero.
TEST_F(ParticleModules, GeneralParamsReadAttributesAndVariables) {
  SPybEffect e = systemOf({pybLifetime(-3), pybDefaultModule(16)});
  e.variables = {pybFloatConstantCurve(pybDynamicConstant(1.0f, 1)), pybOrientConstant(1, 2, 3),
                 pybColorConstant(0xFF336699u), pybVectorConstant(4, 5, 6)};
  // The size bit is added to the system's mask so the record holds a size for the kind-2 vector
  // read. With no size module, that read gives (1, 1, 1).
  CRun run(e, [](CEffect& effect) {
    static_cast<CParticleSystemModule*>(effect.modules[2])->attribMask |= 1u << eParticleAttribSize;
  });
  run.add();
  run.age(0) = 2.0f;
  run.instance.age = 7.0f;
  auto* module = run.module<CParticleSystemModule>(2);
  // Every param goes through the 20-byte pybGeneralParam encoding and loadBinary, so the loader is
  // checked along with the getters.
  auto param = [&](uint32_t components, uint32_t kind, int32_t variable, uint32_t attrib, bool instanceTime) {
    const PybBytes bytes = pybGeneralParam(components, kind, variable, attrib, instanceTime);
    EXPECT_EQ(bytes.size(), 20u);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    SPYLGeneralParam p;
    p.loadBinary(run.effect.get(), in);
    return p;
  };
  EXPECT_EQ(param(1, 0, -8, 0, false).getScalar(&run.instance, module, run.record(0)), 0.0f);
  EXPECT_EQ(param(1, 1, 0, 0, false).getScalar(&run.instance, module, run.record(0)), 2.0f);   // particle age
  EXPECT_EQ(param(1, 1, 0, 0, true).getScalar(&run.instance, module, run.record(0)), 7.0f);    // instance age
  EXPECT_EQ(param(1, 2, -8, eParticleAttribAge, false).getScalar(&run.instance, module, run.record(0)), 2.0f);
  EXPECT_EQ(param(1, 2, -8, eParticleAttribVelocity, false).getScalar(&run.instance, module, run.record(0)), 0.0f);
  EXPECT_EQ(param(1, 2, -8, 99, false).getScalar(&run.instance, module, run.record(0)), 0.0f);
  EXPECT_EQ(param(3, 2, -8, eParticleAttribSize, false).getVector(&run.instance, module, run.record(0)),
            CVector(1, 1, 1));
  // The orientation constant (1, 2, 3) reads back as the vector (2, 1, 3), with its first two
  // angles swapped.
  EXPECT_EQ(param(3, 1, 1, 0, false).getVector(&run.instance, module, run.record(0)), CVector(2, 1, 3));
  const CVector colour = param(3, 1, 2, 0, false).getVector(&run.instance, module, run.record(0));
  EXPECT_FLOAT_EQ(colour.x, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(colour.y, 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(colour.z, 0x99 / 255.0f);
  EXPECT_EQ(param(3, 1, 3, 0, false).getVector(&run.instance, module, run.record(0)), CVector(4, 5, 6));
  EXPECT_EQ(param(3, 1, 0, 0, false).getVector(&run.instance, module, run.record(0)), CVector(0, 0, 0));
  // A one-float attribute last in the record reads 0 past the record's end.
  const CVector tail = param(3, 2, -8, eParticleAttribLifetime, false).getVector(&run.instance, module, run.record(0));
  EXPECT_EQ(tail, CVector(1, 0, 0));
}

}  // namespace

namespace {

using namespace ptest;

// A second fixture on the same seeded base, for tests of frame transforms.
class ParticleFrames : public pyltest::SeededTest {};

// Frame 0 is built from variable 1, a quarter turn in heading, so a velocity of (0, 0, 2) given in
// frame 0 is (2, 0, 0) in the world. A system living in frame 0 needs no turn and keeps (0, 0, 2).
// The acceleration, with the same vector and frame, adds half of it over 0.5 s, giving 1.5 times
// the speed.
TEST_F(ParticleFrames, VelocitiesAndAccelerationsTurnFromTheModuleFrameIntoTheSystemFrame) {
  // Frame 0 turns 90 degrees about y: its +z is the world's +x. The system
  // lives in the world; a second system lives in frame 0 itself.
  for (bool systemTurned : {false, true}) {
    SPybModuleHeader turned;
    turned.frame = 0;
    SPybModuleHeader systemFrame;
    systemFrame.frame = systemTurned ? 0 : -2;
    SPybEffect e = systemOf({pybInitialVelocity(0, turned), pybAcceleration(0, turned)}, {}, systemFrame);
    e.variables = {pybVectorConstant(0, 0, 2), pybOrientConstant(0, kHalfPi, 0)};
    e.frames = {pybOrientFrame(-2, 1, false)};
    CRun run(e);
    // This step comes before the birth, so the initial velocity module already sees frame 0
    // turned.
    run.step(0.0f);   // the frames
    run.add();
    const CVector v = run.velocity(0);
    const CVector expected = systemTurned ? CVector(0, 0, 2) : CVector(2, 0, 0);
    EXPECT_NEAR(v.x, expected.x, 1e-5f) << systemTurned;
    EXPECT_NEAR(v.z, expected.z, 1e-5f) << systemTurned;
    run.step(0.5f);
    EXPECT_NEAR(run.velocity(0).x, expected.x * 1.5f, 1e-5f) << systemTurned;
    EXPECT_NEAR(run.velocity(0).z, expected.z * 1.5f, 1e-5f) << systemTurned;
  }
}

}  // namespace
