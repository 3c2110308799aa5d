/*
 * Checks each joint type in a physics world: ball chains, hinges, sliders, fixed, universal,
 * hinge-2, angular and linear motors, contacts and force feedback. Most tests build bodies and
 * joints in the fixture's world, step it with `run` or `WorldStepFast1`, and then compare body
 * poses, joint angles or anchor points against tolerances. Others never step the world. They call
 * a joint's `getInfo1` or `getInfo2` through its vtable to read row counts, limit states and
 * per-row ERP and CFM. The `Rows` buffer supplies the arrays that `getInfo2` writes into.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics_fixture.h"

namespace {

// Fixed step of 1/60 s, used by every stepping call in this file.
constexpr float kSub = 1.0f / 60.0f;

// Each test gets a fresh world with gravity of 32 down the y axis; the destructor frees every body
// and joint made in it.
struct Joints : ::testing::Test {
  // The world is created in the member initializer, so it already exists when the constructor body
  // sets gravity.
  dxWorld* w = WorldCreate();
  Joints() { WorldSetGravity(w, 0, -32, 0); }
  ~Joints() override { WorldDestroy(w); }
  void run(int steps) {
    for (int i = 0; i < steps; ++i) WorldStepFast1(w, kSub, 0);
  }
};

// Both fields start at -1, so a count that `getInfo1` does not write shows up as -1 instead of as
// a plausible zero.
dxJointInfo1 info1(dxJoint* j) {
  dxJointInfo1 i{-1, -1};
  j->vtable->getInfo1(j, &i);
  return i;
}

// Distance between the joint's two world-space anchor points. It is 0 when the ball constraint is
// met exactly, and it grows as the solver lets the joint drift apart.
float anchorGap(dxJoint* j) {
  float a[3], b[3];
  JointGetBallAnchor(j, a);
  JointGetBallAnchor2(j, b);
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Row buffer for calling a joint's Info2 directly.
struct Rows {
  // Four Jacobian blocks, each with room for six rows at a stride of 8 floats; the 8 is passed as
  // the row stride in `info`.
  float J[4][6 * 8] = {};
  float rhs[6] = {}, cfm[6] = {}, lo[6], hi[6];
  int32_t fi[6];
  dxJointInfo2 info;
  // Every limit starts unbounded and every `fi` starts at -1, so a test can see which entries
  // `getInfo2` overwrote. `info` points into this object's own arrays.
  explicit Rows(float fps = 60.0f, float erp = 0.2f) {
    for (int i = 0; i < 6; ++i) {
      lo[i] = -kPhysInfinity;
      hi[i] = kPhysInfinity;
      fi[i] = -1;
      cfm[i] = 0.00001f;
    }
    info = {fps, erp, J[0], J[1], J[2], J[3], 8, rhs, cfm, lo, hi, fi};
  }
};

}  // namespace

// Kinetic (linear and rotational) plus potential energy of every body, for
// gravity 32 ft/s^2 down.
static double chainEnergy(dxWorld* w) {
  // Summed in double so that 600 steps of small energy changes are not lost to float rounding.
  double e = 0.0;
  for (dxBody* b = w->firstBody; b; b = b->nextBody) {
    float local[3], spin[3];
    // The inertia tensor is in the body frame, so the angular velocity is first turned into that
    // frame (transpose of `rotation` times `angularVel`). The rotational energy is then 0.5 *
    // local · (I * local).
    dMultiply1_331(local, b->rotation, b->angularVel);
    dMultiply0_331(spin, b->mass.I, local);
    e += 0.5 * b->mass.mass * dDot(b->linearVel, b->linearVel) + 0.5 * dDot(local, spin) +
         32.0 * b->mass.mass * b->position[1];
  }
  return e;
}

// Chains released level from a fixed anchor swing down for ten seconds. The
// solver may lose energy but never gain more than noise: at most 1% of the
// drop scale (each link's mass x g x its distance from the anchor). Every
// ball joint stays within 0.35 ft at every step: what 20 solver iterations
// hold at the whipping end of a 20-link chain (with the speed limit applied
// after the solve, gaps reached 0.4-1.8 ft and a rod chain at ERP 0.5 gained
// a fifth of its drop scale). Balls 0.5 ft apart, rods 1 ft long and thin.
TEST_F(Joints, ReleasedChainsGainNoEnergyAndKeepTheirJointsClosed) {
  // One configuration per run: the link count, rods or balls, and the world ERP to use.
  struct Chain {
    const char* name;
    int links;
    bool rods;
    float erp;
  } chains[] = {{"8 balls", 8, false, 0.2f},
                {"8 balls, ERP 0.5", 8, false, 0.5f},
                {"20 rods", 20, true, 0.2f},
                {"20 rods, ERP 0.5", 20, true, 0.5f},
                {"20 rods, ERP 0.8", 20, true, 0.8f}};
  for (const Chain& c : chains) {
    dxWorld* world = WorldCreate();
    WorldSetGravity(world, 0, -32, 0);
    WorldSetERP(world, c.erp);
    std::vector<dxBody*> links;
    std::vector<dxJoint*> joints;
    // Each link has mass 1, so this is the sum of 32 * x. For 8 balls, x runs 0.5 to 4.0 (sum 18),
    // giving 576 and a 5.76 limit on gain. For 20 rods, x runs 0.5 to 19.5 (sum 200), giving 6400
    // and a limit of 64.
    double dropScale = 0.0;
    for (int i = 0; i < c.links; ++i) {
      dxBody* b = BodyCreate(world);
      Mass m;
      if (c.rods) MassSetBoxTotal(&m, 1.0f, 1.0f, 0.1f, 0.1f);
      else MassSetSphereTotal(&m, 1.0f, 0.25f);
      BodySetMass(b, &m);
      // A rod's centre is 0.5 past its left end at x = i. A ball sits 0.5 beyond the previous
      // ball, so the first one is 0.5 from the anchor at x = 0.
      const float x = c.rods ? 0.5f + i : 0.5f * (i + 1);   // rods end to end, balls on 0.5 ft links
      BodySetPosition(b, x, 10.0f, 0.0f);
      BodyEnable(b);
      dxJoint* j = JointCreateBall(world, nullptr);
      // The first link is attached to the world (nullptr); each later link is attached to the one
      // before it, with the new link as body 1.
      JointAttach(j, b, i ? links.back() : nullptr);
      // The anchor sits at the link's left end, which is the previous link's centre for balls and
      // the previous rod's far end for rods.
      JointSetBallAnchor(j, c.rods ? float(i) : 0.5f * i, 10.0f, 0.0f);
      links.push_back(b);
      joints.push_back(j);
      dropScale += 32.0 * x;
    }
    // The baseline is taken before any step. `gain` keeps the worst rise seen at any step, not
    // just the final one.
    const double start = chainEnergy(world);
    double gain = 0.0, gap = 0.0;
    for (int step = 0; step < 600; ++step) {
      WorldStepFast1(world, kSub, 0);
      gain = std::max(gain, chainEnergy(world) - start);
      // The worst gap over every joint at every step, so a brief separation at the whipping tip
      // still fails the test.
      for (dxJoint* j : joints) gap = std::max(gap, double(anchorGap(j)));
    }
    EXPECT_LE(gain, 0.01 * dropScale) << c.name;
    EXPECT_LT(gap, 0.35) << c.name;
    EXPECT_LT(links.back()->position[1], 9.0f) << c.name;   // it swung down
    float top[3];
    JointGetBallAnchor2(joints[0], top);
    // The second anchor of the top joint is its world side, so it must stay exactly at the
    // starting height of 10.
    EXPECT_FLOAT_EQ(top[1], 10.0f) << c.name;
    WorldDestroy(world);
  }
}

TEST_F(Joints, HingeKeepsAxesAlignedAndHoldsItsStops) {
  dxBody* a = makeBox(w, 0, 5, 0);
  dxBody* b = makeBox(w, 1, 5, 0);
  dxJoint* h = JointCreateHinge(w, nullptr);
  JointAttach(h, a, b);
  JointSetHingeAnchor(h, 0.5f, 5, 0);
  JointSetHingeAxis(h, 0, 0, 1);
  dxJoint* pin = JointCreateBall(w, nullptr);
  JointAttach(pin, a, nullptr);
  JointSetBallAnchor(pin, 0, 5, 0);
  // Spinning `a` about an axis off the hinge axis gives the solver an error to correct.
  BodySetAngularVel(a, 1, 2, 0);
  run(120);
  auto* hj = static_cast<dxJointHinge*>(h);
  float ax1[3], ax2[3], c[3];
  // Both hinge axes are taken into world space. The length of their cross product is about the
  // sine of the angle between them.
  dMultiply0_331(ax1, a->rotation, hj->axis1);
  dMultiply0_331(ax2, b->rotation, hj->axis2);
  dCross(c, ax1, ax2);
  EXPECT_LT(dLength(c), 0.02f);
  float p1[3], p2[3];
  JointGetHingeAnchor(h, p1);
  JointGetHingeAnchor2(h, p2);
  // Only the height is compared. The test needs the two anchor points to agree in y after 120
  // steps.
  EXPECT_NEAR(p1[1], p2[1], 0.05f);

  // A hinge to the world with stops at +-0.5 rad, spun hard.
  dxBody* d = makeBox(w, 10, 5, 0);
  dxJoint* s = JointCreateHinge(w, nullptr);
  JointAttach(s, d, nullptr);
  JointSetHingeAnchor(s, 10, 5, 0);
  JointSetHingeAxis(s, 0, 1, 0);
  JointSetHingeParam(s, dParamLoStop, -0.5f);
  JointSetHingeParam(s, dParamHiStop, 0.5f);
  BodySetAngularVel(d, 0, 3, 0);
  // The angle is sampled at every step, so an overshoot past a stop is caught even if the body
  // later bounces back.
  float biggest = 0;
  for (int i = 0; i < 60; ++i) {
    run(1);
    biggest = std::max(biggest, std::fabs(JointGetHingeAngle(s)));
  }
  // The spin must reach the 0.5 stop, and it may overshoot it by no more than 0.12 rad.
  EXPECT_LT(biggest, 0.62f);
  EXPECT_GT(biggest, 0.45f);
}

TEST_F(Joints, HingeRowCounts) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxJoint* h = JointCreateHinge(w, nullptr);
  JointAttach(h, a, nullptr);
  JointSetHingeAnchor(h, 0, 0, 0);
  JointSetHingeAxis(h, 0, 1, 0);
  auto* hj = static_cast<dxJointHinge*>(h);
  // With the default stops and no motor force, no angle row is added, so only the five base rows
  // remain.
  EXPECT_EQ(info1(h).rowCount, 5);   // default stops: angle never measured
  EXPECT_EQ(info1(h).unboundedRows, 5);
  // A nonzero maximum force turns the motor on and adds a sixth row.
  JointSetHingeParam(h, dParamFMax, 2.0f);
  EXPECT_EQ(info1(h).rowCount, 6);
  JointSetHingeParam(h, dParamFMax, 0.0f);

  float R[12] = {0};
  // A quaternion with half-angle 0.3 about y is a 0.6 rad turn.
  float q[4] = {std::cos(0.3f), 0, std::sin(0.3f), 0};   // 0.6 rad about y
  dQtoR(q, R);
  BodySetRotation(a, R);
  EXPECT_NEAR(std::fabs(JointGetHingeAngle(h)), 0.6f, 1e-4f);
  float ang = JointGetHingeAngle(h);
  JointSetHingeParam(h, dParamLoStop, ang);
  JointSetHingeParam(h, dParamHiStop, ang);
  // Stops set exactly at the current angle still add the limit row.
  EXPECT_EQ(info1(h).rowCount, 6);
  Rows r;
  hj->vtable->getInfo2(h, &r.info);
  // When lo equals hi, row 5 is left unbounded in both directions.
  EXPECT_EQ(r.lo[5], -kPhysInfinity);
  EXPECT_EQ(r.hi[5], kPhysInfinity);
  // lo > hi is free, even straight after being at a stop.
  JointSetHingeParam(h, dParamLoStop, 1.0f);
  JointSetHingeParam(h, dParamHiStop, -1.0f);
  // `limitState` still holds the value from the previous `getInfo1`; it is only recomputed by the
  // next call.
  EXPECT_EQ(hj->limot.limitState, 1);
  EXPECT_EQ(info1(h).rowCount, 5);
  EXPECT_EQ(hj->limot.limitState, 0);
  // The stop is stored as given even though lo > hi disables the test.
  EXPECT_EQ(JointGetHingeParam(h, dParamLoStop), 1.0f);
  EXPECT_EQ(JointGetHingeParam(h, 0x101), 0.0f);
}

TEST_F(Joints, SliderKeepsOrientationAndMeasuresPosition) {
  dxBody* a = makeBox(w, 0, 5, 0);
  dxBody* b = makeBox(w, 0, 3, 0);
  dxJoint* s = JointCreateSlider(w, nullptr);
  JointAttach(s, a, b);
  JointSetSliderAxis(s, 0, 1, 0);
  // Right after the axis is set, the position reads zero for the bodies' current offset.
  EXPECT_FLOAT_EQ(JointGetSliderPosition(s), 0.0f);
  dxJoint* pin = JointCreateFixed(w, nullptr);
  JointAttach(pin, b, nullptr);
  // Passing -1, -1 keeps the world's ERP and CFM, as the fixed-joint test below shows; this pins
  // `b` in place.
  JointSetFixed(pin, -1, -1);
  BodySetAngularVel(a, 0.5f, 1, 0);
  run(60);
  // Gravity pulls `a` down along the y axis, so the measured position becomes negative.
  EXPECT_LT(JointGetSliderPosition(s), -1.0f);   // slid down under gravity
  // All 12 entries of the 3x4 rotation are compared, so the slider must stop any relative turn.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(a->rotation[i], b->rotation[i], 0.02f);
  EXPECT_NEAR(a->position[0], b->position[0], 0.02f);
  EXPECT_NEAR(a->position[2], b->position[2], 0.02f);

  auto* sj = static_cast<dxJointSlider*>(s);
  JointSetSliderParam(s, dParamHiStop, -100.0f);   // low stop stays at -infinity
  EXPECT_EQ(info1(s).rowCount, 6);
  // `a` is far above -100, so it is past the high stop; the test expects that case as `limitState`
  // 2 and counts the extra row.
  EXPECT_EQ(sj->limot.limitState, 2);
  JointSetSliderParam(s, dParamLoStop, -50.0f);   // lo > hi: no test
  EXPECT_EQ(info1(s).rowCount, 5);
  EXPECT_EQ(sj->limot.limitState, 0);
}

TEST_F(Joints, SliderStopHoldsUnderGravity) {
  dxBody* a = makeBox(w, 0, 5, 0);
  dxJoint* s = JointCreateSlider(w, nullptr);
  JointAttach(s, a, nullptr);
  JointSetSliderAxis(s, 0, 1, 0);
  JointSetSliderParam(s, dParamLoStop, -1.0f);
  run(120);
  // The body starts at y 5 and comes to rest on the -1 stop, at y 4.
  EXPECT_NEAR(JointGetSliderPosition(s), -1.0f, 0.05f);
  EXPECT_NEAR(a->position[1], 4.0f, 0.05f);
}

TEST_F(Joints, FixedJointKeepsTheRelativePose) {
  dxBody* a = makeBox(w, 0, 5, 0);
  dxBody* b = makeBox(w, 1, 6, 0);
  float R[12];
  // Gives `b` a tilted starting orientation, so the fixed joint must hold a pose that is not the
  // identity.
  dRFrom2Axes(R, 1, 1, 0, -1, 1, 0.5f);
  BodySetRotation(b, R);
  dxJoint* f = JointCreateFixed(w, nullptr);
  JointAttach(f, a, b);
  JointSetFixed(f, -1, -1);
  dxJoint* pin = JointCreateBall(w, nullptr);
  JointAttach(pin, a, nullptr);
  JointSetBallAnchor(pin, -1, 5, 0);
  float rel0[4];
  // `rel0` is the rotation of `b` relative to `a`. Since q and -q are the same rotation, the later
  // compare flips the sign to match it.
  dQMultiply1(rel0, a->quaternion, b->quaternion);
  float d0[3], r0[3];
  for (int i = 0; i < 3; ++i) d0[i] = b->position[i] - a->position[i];
  // The offset between the bodies is expressed in `a`'s frame, so it stays constant while the pair
  // swings as one piece.
  dMultiply1_331(r0, a->rotation, d0);
  run(120);
  float rel[4], d[3], r[3];
  dQMultiply1(rel, a->quaternion, b->quaternion);
  float sign = rel[0] * rel0[0] < 0 ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rel[i] * sign, rel0[i], 0.02f);
  for (int i = 0; i < 3; ++i) d[i] = b->position[i] - a->position[i];
  dMultiply1_331(r, a->rotation, d);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], r0[i], 0.03f);

  // Own values apply to all six rows; -1 keeps the world's.
  Rows rows(60.0f, 0.2f);
  f->vtable->getInfo2(f, &rows.info);
  EXPECT_EQ(rows.info.erp, 0.2f);
  EXPECT_EQ(rows.cfm[5], 0.00001f);
  JointSetFixed(f, 0.9f, 0.5f);
  Rows own(60.0f, 0.2f);
  f->vtable->getInfo2(f, &own.info);
  EXPECT_EQ(own.info.erp, 0.9f);
  // With the joint's own values set, the joint's CFM of 0.5 replaces every one of the six rows.
  for (float c : own.cfm) EXPECT_EQ(c, 0.5f);
}

TEST_F(Joints, ReversedAttachmentAnswersInTheCallersOrder) {
  dxBody* b = makeBox(w, 2, 0, 0);
  dxJoint* ball = JointCreateBall(w, nullptr);
  // The world is body 1 and the box is body 2, the reverse of the order used elsewhere.
  JointAttach(ball, nullptr, b);
  JointSetBallAnchor(ball, 1, 0, 0);
  BodySetPosition(b, 3, 0, 0);   // the body moves; the world side stays
  float p[3];
  JointGetBallAnchor(ball, p);
  // The first anchor is the world side, so it stays at x = 1 where it was set.
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  JointGetBallAnchor2(ball, p);
  // The body-side anchor was set 1 ft behind the body at x = 2. When the body moves to x = 3, that
  // point follows it to x = 2.
  EXPECT_FLOAT_EQ(p[0], 2.0f);

  dxJoint* h = JointCreateHinge(w, nullptr);
  dxJoint* hf = JointCreateHinge(w, nullptr);
  dxBody* c = makeBox(w, 0, 5, 0);
  JointAttach(h, nullptr, c);
  JointAttach(hf, c, nullptr);
  for (dxJoint* j : {h, hf}) {
    JointSetHingeAnchor(j, 0, 5, 0);
    JointSetHingeAxis(j, 0, 0, 1);
  }
  float R[12] = {0};
  float q[4] = {std::cos(0.2f), 0, 0, std::sin(0.2f)};
  dQtoR(q, R);
  BodySetRotation(c, R);
  BodySetAngularVel(c, 0, 0, 2);
  // Swapping the attachment order flips the sign of both the hinge angle and its rate.
  EXPECT_FLOAT_EQ(JointGetHingeAngle(h), -JointGetHingeAngle(hf));
  EXPECT_FLOAT_EQ(JointGetHingeAngleRate(h), -JointGetHingeAngleRate(hf));
  EXPECT_NE(JointGetHingeAngle(h), 0.0f);

  dxJoint* s = JointCreateSlider(w, nullptr);
  JointAttach(s, nullptr, c);
  JointSetSliderAxis(s, 1, 0, 0);
  BodySetPosition(c, 0.5f, 5, 0);
  float slid = JointGetSliderPosition(s);
  // The slider position keeps the caller's sign: moving the body +0.5 along the axis gives a
  // positive value.
  EXPECT_GT(slid, 0.0f);   // not negated

  dxJoint* u = JointCreateUniversal(w, nullptr);
  JointAttach(u, nullptr, c);
  auto* uj = static_cast<dxJointUniversal*>(u);
  // With the world as the first body, the caller's axis 1 is stored in `axis2`.
  JointSetUniversalAxis1(u, 0, 0, 1);   // lands in axis2
  EXPECT_FLOAT_EQ(uj->axis2[2], 1.0f);
  BodySetAngularVel(c, 0, 0, 2);
  // The expected rate is the body's angular velocity projected onto `axis1` rotated into world
  // space; the `* 0` term adds nothing.
  EXPECT_FLOAT_EQ(JointGetUniversalAngle2Rate(u), dDot(c->angularVel, c->rotation) * 0 + [&] {
    float a[3];
    dMultiply0_331(a, c->rotation, uj->axis1);
    return dDot(a, c->angularVel);
  }());
}

TEST_F(Joints, Hinge2WheelAndSuspension) {
  WorldSetGravity(w, 0, 0, 0);
  dxBody* car = makeBox(w, 0, 2, 0, 10.0f);
  dxBody* wheel = makeBox(w, 1, 1, 0, 1.0f, 0.5f);
  dxJoint* j = JointCreateHinge2(w, nullptr);
  JointAttach(j, car, wheel);
  JointSetHinge2Anchor(j, 1, 1, 0);
  JointSetHinge2Axis1(j, 0, 1, 0);
  JointSetHinge2Axis2(j, 1, 0, 0);
  auto* h = static_cast<dxJointHinge2*>(j);
  // A hinge-2 has four rows with its wheel motor off.
  EXPECT_EQ(info1(j).rowCount, 4);
  JointSetHinge2Param(j, 0x100 | dParamLoStop, -0.1f);
  JointSetHinge2Param(j, 0x100 | dParamHiStop, 0.1f);
  // Stops on the wheel axis (0x100) are stored but add no row.
  EXPECT_EQ(info1(j).rowCount, 4);   // wheel stops are kept without effect
  EXPECT_EQ(h->limot2.loStop, -0.1f);
  // The test requires parameter 0x103 to set `limot2.maxForce`, which adds a fifth row.
  JointSetHinge2Param(j, 0x103, 5.0f);
  EXPECT_EQ(h->limot2.maxForce, 5.0f);
  EXPECT_EQ(info1(j).rowCount, 5);
  JointSetHinge2Param(j, 0x109, 0.7f);
  EXPECT_EQ(h->suspensionERP, w->erp);
  EXPECT_EQ(h->limot2.stopERP, w->erp);
  JointSetHinge2Param(j, dParamSuspensionCFM, 0.25f);
  EXPECT_EQ(h->suspensionCFM, 0.25f);
  // Puts the suspension CFM back to the world's value, so the suspension is rigid for the stepping
  // check below.
  JointSetHinge2Param(j, dParamSuspensionCFM, w->cfm);

  // Spin the wheel against the still car and push it along the steering
  // axis: the wheel turns freely, the suspension holds rigidly.
  JointSetHinge2Param(j, 0x103, 0.0f);
  BodySetAngularVel(wheel, 5, 0, 0);
  BodySetLinearVel(wheel, 0, 2, 0);
  run(60);
  float a1[3], a2[3];
  JointGetBallAnchor(j, a1);   // the hinge-2 keeps the ball's anchor layout
  // The wheel-side anchor in world space, from `anchor2` in the wheel's frame plus the wheel's
  // position.
  dMultiply0_331(a2, wheel->rotation, h->anchor2);
  for (int i = 0; i < 3; ++i) a2[i] += wheel->position[i];
  // Matching heights after the upward push show the suspension did not give.
  EXPECT_NEAR(a1[1], a2[1], 0.02f);
  // The wheel still spins relative to the car, so the hinge axis is left free.
  EXPECT_GT(std::fabs(wheel->angularVel[0] - car->angularVel[0]), 1.0f);
}

TEST_F(Joints, UniversalStopsTestOnlyTheActiveAxis) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* b = makeBox(w, 1, 0, 0);
  dxJoint* u = JointCreateUniversal(w, nullptr);
  JointAttach(u, a, b);
  JointSetUniversalAnchor(u, 0.5f, 0, 0);
  JointSetUniversalAxis1(u, 0, 1, 0);
  JointSetUniversalAxis2(u, 0, 0, 1);
  auto* uj = static_cast<dxJointUniversal*>(u);
  EXPECT_EQ(info1(u).rowCount, 4);
  // Turn b about both axes, past what both ranges would allow.
  float R[12] = {0};
  // A 0.8 rad turn about (0, 1, 1)/√2, which turns `b` about both joint axes at once.
  float q[4] = {std::cos(0.4f), 0, std::sin(0.4f) * 0.70710677f, std::sin(0.4f) * 0.70710677f};
  dQtoR(q, R);
  BodySetRotation(b, R);
  JointSetUniversalParam(u, dParamLoStop, -0.1f);
  JointSetUniversalParam(u, dParamHiStop, 0.1f);
  JointSetUniversalParam(u, 0x100 | dParamLoStop, 1.0f);   // axis 2: lo > hi, inactive
  JointSetUniversalParam(u, 0x100 | dParamHiStop, -1.0f);
  // Only axis 1 has a valid range, so only one limit row is added to the base four.
  EXPECT_EQ(info1(u).rowCount, 5);
  EXPECT_NE(uj->limot1.limitState, 0);
  EXPECT_EQ(uj->limot2.limitState, 0);
}

TEST_F(Joints, UniversalKeepsAxesPerpendicularWhileStepping) {
  dxBody* a = makeBox(w, 0, 5, 0);
  dxBody* b = makeBox(w, 1, 5, 0);
  dxJoint* u = JointCreateUniversal(w, nullptr);
  JointAttach(u, a, b);
  JointSetUniversalAnchor(u, 0.5f, 5, 0);
  JointSetUniversalAxis1(u, 0, 1, 0);
  JointSetUniversalAxis2(u, 0, 0, 1);
  dxJoint* pin = JointCreateBall(w, nullptr);
  JointAttach(pin, a, nullptr);
  JointSetBallAnchor(pin, -0.5f, 5, 0);
  BodySetAngularVel(b, 3, 1, 0);
  run(120);
  auto* uj = static_cast<dxJointUniversal*>(u);
  float ax1[3], ax2[3];
  dMultiply0_331(ax1, a->rotation, uj->axis1);
  dMultiply0_331(ax2, b->rotation, uj->axis2);
  EXPECT_NEAR(dDot(ax1, ax2), 0.0f, 0.02f);
}

TEST_F(Joints, AngularMotorAxesAnglesAndRows) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxJoint* m = JointCreateAMotor(w, nullptr);
  JointAttach(m, a, nullptr);
  JointSetAMotorMode(m, dAMotorEuler);
  JointSetAMotorNumAxes(m, 1);
  auto* mj = static_cast<dxJointAMotor*>(m);
  // In Euler mode the axis count stays 3 whatever is requested.
  EXPECT_EQ(mj->num, 3);
  JointSetAMotorAxis(m, 0, 1, 1, 0, 0);
  JointSetAMotorAxis(m, 2, 0, 0, 0, 1);
  // No stop is in range and no motor force is set, so no rows are added.
  EXPECT_EQ(info1(m).rowCount, 0);   // default stops, no force
  JointSetAMotorParam(m, 0x200 | dParamFMax, 3.0f);
  EXPECT_EQ(JointGetAMotorParam(m, 0x203), 3.0f);
  EXPECT_EQ(JointGetAMotorParam(m, 0x20B), 0.0f);
  EXPECT_EQ(info1(m).rowCount, 1);
  mj->angle[0] = 1.0f;
  mj->angle[2] = 3.0f;
  // Out-of-range indices are clamped: 3 and 7 read `angle[2]`, and -1 reads `angle[0]`.
  EXPECT_EQ(JointGetAMotorAngle(m, 3), 3.0f);
  EXPECT_EQ(JointGetAMotorAngle(m, 7), 3.0f);
  EXPECT_EQ(JointGetAMotorAngle(m, -1), 1.0f);

  // A turn about the fixed world z axis shows up in one Euler angle only.
  float R[12] = {0};
  // A half-angle of 0.25 about z is a 0.5 rad turn.
  float q[4] = {std::cos(0.25f), 0, 0, std::sin(0.25f)};
  dQtoR(q, R);
  BodySetRotation(a, R);
  JointComputeAMotorAngles(m);
  // The whole 0.5 rad must appear in the angles, with the other two near zero.
  EXPECT_NEAR(std::fabs(mj->angle[0]) + std::fabs(mj->angle[1]) + std::fabs(mj->angle[2]), 0.5f, 1e-4f);

  dxJoint* user = JointCreateAMotor(w, nullptr);
  JointAttach(user, a, nullptr);
  // The axis count is clamped to the range 0 to 3.
  JointSetAMotorNumAxes(user, 7);
  EXPECT_EQ(static_cast<dxJointAMotor*>(user)->num, 3);
  JointSetAMotorNumAxes(user, -2);
  EXPECT_EQ(static_cast<dxJointAMotor*>(user)->num, 0);
}

TEST_F(Joints, AngularMotorDrivesASpin) {
  WorldSetGravity(w, 0, 0, 0);
  dxBody* a = makeBox(w, 0, 0, 0);
  dxJoint* m = JointCreateAMotor(w, nullptr);
  JointAttach(m, a, nullptr);
  JointSetAMotorNumAxes(m, 1);
  JointSetAMotorAxis(m, 0, 0, 0, 1, 0);
  JointSetAMotorParam(m, dParamVel, 2.0f);
  JointSetAMotorParam(m, dParamFMax, 100.0f);
  run(5);
  // Five steps with a large force cap are enough for the motor to reach 2 rad/s about y.
  EXPECT_NEAR(a->angularVel[1], 2.0f, 0.01f);
}

TEST_F(Joints, LinearMotorStopsAndRebasing) {
  WorldSetGravity(w, 0, 0, 0);
  dxBody* a = makeBox(w, 0, 0, 0);
  dxJoint* m = JointCreateLMotor(w, nullptr);
  JointAttach(m, a, nullptr);
  JointSetLMotorAxis(m, 0, 0, 1, 0, 0);
  JointSetLMotorNumAxes(m, 1);
  JointSetLMotorParam(m, dParamLoStop, -1.0f);
  BodySetPosition(a, -1.5f, 0, 0);
  // The position is measured from where the body was when the axis was set, here the origin.
  EXPECT_FLOAT_EQ(JointGetLMotorPosition(m, 0), -1.5f);
  auto* mj = static_cast<dxJointLMotor*>(m);
  EXPECT_EQ(info1(m).rowCount, 1);
  // The limit error is the position past the stop: -1.5 - (-1.0) = -0.5.
  EXPECT_FLOAT_EQ(mj->limot[0].limitError, -0.5f);
  // Setting the axis count again rebases the position to zero. The body is then within its stop,
  // and no row remains.
  JointSetLMotorNumAxes(m, 1);
  EXPECT_FLOAT_EQ(JointGetLMotorPosition(m, 0), 0.0f);
  EXPECT_EQ(info1(m).rowCount, 0);

  // Driven along x at 3 ft/s.
  JointSetLMotorParam(m, dParamVel, 3.0f);
  JointSetLMotorParam(m, dParamFMax, 100.0f);
  run(3);
  EXPECT_NEAR(a->linearVel[0], 3.0f, 0.01f);
}

TEST_F(Joints, ContactRowCountsFollowTheSurface) {
  // Zero-initialized; only the surface fields below change between cases.
  dxJointContact c{};
  struct Case { int mode; float f, f2; int rows, unbounded; } cases[] = {
      {0, 0.0f, 0, 1, 0},
      {0, -1.0f, 0, 1, 0},
      {0, 0.5f, 0, 3, 0},
      {0, kPhysInfinity, 0, 3, 2},
      {kContactFriction2, 0.5f, 0.0f, 2, 0},
      {kContactFriction2, 0.0f, -2.0f, 1, 0},
      {kContactFriction2, kPhysInfinity, 0.5f, 3, 1},
  };
  // Without `kContactFriction2`, friction above zero adds two friction rows, and infinite friction
  // leaves them unbounded. With it, each friction coefficient adds or drops its own row.
  for (auto& k : cases) {
    c.contact.surface.mode = k.mode;
    c.contact.surface.friction = k.f;
    c.contact.surface.friction2 = k.f2;
    dxJointInfo1 i{};
    __contact_vtable.getInfo1(&c, &i);
    EXPECT_EQ(i.rowCount, k.rows) << k.mode << " " << k.f;
    EXPECT_EQ(i.unboundedRows, k.unbounded);
    EXPECT_EQ(c.rowCount, k.rows);
    // Negative friction is clamped to zero, so the stored value must never stay below zero.
    EXPECT_GE(c.contact.surface.friction, 0.0f);
  }
}

TEST_F(Joints, FeedbackAccumulatesAndIsNeverReset) {
  dxBody* a = makeBox(w, 0, 5, 0);
  dxJoint* j = JointCreateBall(w, nullptr);
  JointAttach(j, a, nullptr);
  JointSetBallAnchor(j, 0, 6, 0);
  JointFeedback fb{};
  JointSetFeedback(j, &fb);
  run(1);
  // `f1` is the force on the first body. It must push up because the body hangs below the anchor.
  float first = fb.f1[1];
  EXPECT_GT(first, 0.0f);   // the joint holds the body up
  EXPECT_EQ(fb.f2[1], 0.0f);  // no second body
  run(1);
  // The feedback is added to each step, so after a second step its y force must be larger than
  // after the first.
  EXPECT_GT(fb.f1[1], first);
  EXPECT_GT(j->lambda[1], 0.0f);
}
