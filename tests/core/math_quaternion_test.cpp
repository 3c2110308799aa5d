/*
 * Checks quaternion products, conversions between quaternions, column-form CMatrix and row-form
 * CXForm, the interpolators slerp, squad and xformTween, angle-axis extraction, and Euler angle
 * round trips. The helpers build the reference forms: l2p makes a local-to-parent transform at the
 * origin, and columnForm transposes its 3x3 block into the layout CMatrix uses. Quaternions are
 * compared with EXPECT_QUAT_ROT_NEAR, and headings and banks go through wrapPi first, so two
 * angles that differ by 2pi still count as equal.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/mathutil.h"
#include "core/quaternion.h"
#include "math_test_helpers.h"

namespace {

// Transposes only the rotation block; the translation and column 3 are dropped.
CMatrix columnForm(const CXForm& x) {
  CMatrix c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.m[i][j] = x.m[j][i];
  return c;
}

CXForm l2p(const CEulerAngles& e) {
  CXForm x;
  x.setupLocalToParent(vzero, e);
  return x;
}

// Four-component length, used to check that a result is unit length.
float length4(const CQuat& q) { return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z); }

// Angles away from the poles (|pitch| < ~89.7 degrees), heading and bank in (-pi, pi].
const CEulerAngles kRoundTripCases[] = {
    {0.0f, 0.0f, 0.0f},   {0.5f, 0.0f, 0.0f},    {0.0f, -2.0f, 0.0f},  {0.0f, 0.0f, 2.5f},
    {0.4f, 1.3f, -0.7f},  {-1.2f, 3.1f, 0.2f},   {1.5f, -3.0f, 3.1f},  {-1.55f, 0.7f, -2.9f},
    {0.01f, 3.14159f, -3.14159f},
};

}  // namespace

TEST(CQuat, ProductTurnsByTheLeftOperandFirst) {
  CQuat a = quatRotAxis(0.7f, kUnitVectorZ);
  CQuat b = quatRotAxis(-1.1f, kUnitVectorX);
  // The transform of a*b must equal the CXForm product, in which the left operand applies first.
  expectXFormNear(quat2xform(a * b), quat2xform(a) * quat2xform(b), 1e-6f);
  // Turning +x by a quarter about z, then a quarter about x, ends on +z.
  CQuat qz = quatRotAxis(0.5f * kPi, kUnitVectorZ), qx = quatRotAxis(0.5f * kPi, kUnitVectorX);
  EXPECT_VEC_NEAR(quat2xform(qz * qx).rotate(kUnitVectorX), CVector(0, 0, 1), 1e-6f);
  CQuat c = a;
  // Compound assignment must match the binary product exactly.
  c *= b;
  EXPECT_EQ(c, a * b);
  // Reversed Hamilton product: w = aw bw - av.bv, v = aw bv + bw av + bv x av.
  CQuat p(1, 2, 3, 4), q(5, 6, 7, 8);
  // Worked: w = 5 - (2*6 + 3*7 + 4*8) = -60; v = 1*(6, 7, 8) + 5*(2, 3, 4) + (6, 7, 8) x (2, 3, 4)
  // = (6, 7, 8) + (10, 15, 20) + (4, -8, 4) = (20, 14, 32).
  EXPECT_EQ(p * q, CQuat(-60, 20, 14, 32));
}

TEST(CQuat, RotationMatrixConversionsAgree) {
  for (const CEulerAngles& e : kRoundTripCases) {
    CQuat q = euler2quat_L2P(e);
    CXForm fromQuat = kXFormIdentity;
    // The block written from q must match the Euler-built transform within 2e-6.
    fromQuat.setRotationFromQuat(q);
    expectXFormNear(fromQuat, l2p(e), 2e-6f);
    CMatrix c;
    c.fromQuatL2P(CQuat(2 * q.w, 2 * q.x, 2 * q.y, 2 * q.z));  // non-unit: rotation of q/|q|
    EXPECT_TRUE(c.isEqualToWithinTolerance(columnForm(l2p(e)), 1e-6f));
    // Both the column-form and the row-form extraction must give back the rotation of q.
    EXPECT_QUAT_ROT_NEAR(columnForm(l2p(e)).toQuatL2P(), q, 2e-6f);
    EXPECT_QUAT_ROT_NEAR(xform2quat(l2p(e)), q, 2e-6f);
  }
  // Each Shepperd branch: trace <= 0 with x, y or z the largest diagonal.
  const CVector axes[] = {kUnitVectorX, kUnitVectorY, kUnitVectorZ, CVector(1, 1, 0).normalized()};
  for (const CVector& axis : axes) {
    // A 3-radian turn makes the rotation's trace 1 + 2 cos 3, about -0.98, so the conversion
    // cannot rely on a positive trace.
    CQuat q = quatRotAxis(3.0f, axis);
    CMatrix c;
    c.fromQuatL2P(q);
    EXPECT_QUAT_ROT_NEAR(c.toQuatL2P(), q, 2e-6f);
  }
  CMatrix half;  // a half turn about x: x-major, w = 0
  half.fromQuatL2P(quatRotX(kPi));
  EXPECT_QUAT_ROT_NEAR(half.toQuatL2P(), CQuat(0, 1, 0, 0), 1e-6f);
}

TEST(CQuat, SlerpTakesTheShortWayAndClampsT) {
  CQuat a = quatRotAxis(0.2f, kUnitVectorY), b = quatRotAxis(1.4f, kUnitVectorY);
  // Both keys turn about +y, so the angle moves linearly: halfway gives 0.2 + 0.6 = 0.8, and a
  // quarter of the way gives 0.2 + 0.3 = 0.5.
  EXPECT_QUAT_ROT_NEAR(slerp(a, b, 0.5f), quatRotAxis(0.8f, kUnitVectorY), 1e-6f);
  EXPECT_QUAT_ROT_NEAR(slerp(a, b, 0.25f), quatRotAxis(0.5f, kUnitVectorY), 1e-6f);
  // t below 0 or above 1 is clamped, and both ends return the keys exactly.
  EXPECT_EQ(slerp(a, b, -0.1f), a);
  EXPECT_EQ(slerp(a, b, 0.0f), a);
  EXPECT_EQ(slerp(a, b, 1.2f), b);
  EXPECT_EQ(slerp(a, b, 1.0f), b);

  // -b is the same rotation: the result must not go the long way round.
  CQuat negB(-b.w, -b.x, -b.y, -b.z);
  EXPECT_QUAT_ROT_NEAR(slerp(a, negB, 0.5f), quatRotAxis(0.8f, kUnitVectorY), 1e-6f);
  // b = -a: the keys are equal after the flip; the linear branch returns a.
  CQuat negA(-a.w, -a.x, -a.y, -a.z);
  CQuat m = slerp(a, negA, 0.5f);
  EXPECT_NEAR(m.w, a.w, 1e-7f);
  EXPECT_NEAR(m.y, a.y, 1e-7f);

  // 0.1 degree apart: linear blend, not renormalised (slightly short).
  CQuat c = quatRotAxis(0.0f, kUnitVectorY), d = quatRotAxis(0.00174533f, kUnitVectorY);
  CQuat lin = slerp(c, d, 0.5f);
  EXPECT_FLOAT_EQ(lin.w, 0.5f * c.w + 0.5f * d.w);
  EXPECT_FLOAT_EQ(lin.y, 0.5f * c.y + 0.5f * d.y);
  // The keys differ by a half-angle of about 0.00087, so their midpoint has length cos(0.00044),
  // about 1 - 1e-7: below 1 but within 1e-6.
  EXPECT_LT(length4(lin), 1.0f);
  EXPECT_GT(length4(lin), 0.999999f);
}

TEST(CQuat, SquadIntermediatePointOfAConstantTurnIsTheKey) {
  CQuat p = quatRotAxis(0.1f, kUnitVectorZ), q = quatRotAxis(0.5f, kUnitVectorZ), n = quatRotAxis(0.9f, kUnitVectorZ);
  // For keys evenly spaced about one axis at 0.1, 0.5 and 0.9, the intermediate point of the
  // middle key is the key itself.
  EXPECT_QUAT_ROT_NEAR(squad_computeIntermediatePoint(p, q, n), q, 1e-6f);
  EXPECT_EQ(squad(p, q, p, q, 0.0f), p);
  EXPECT_EQ(squad(p, q, p, q, 1.0f), q);
  // Halfway between 0.1 and 0.9 about z is 0.5.
  EXPECT_QUAT_ROT_NEAR(squad(p, n, p, n, 0.5f), quatRotAxis(0.5f, kUnitVectorZ), 1e-6f);
}

TEST(CQuat, AngleAxisAndPower) {
  CVector axis;
  float angle;
  quatRotAxis(1.2f, CVector(0, 0.6f, 0.8f)).extractAngleAndAxis(&angle, &axis);
  EXPECT_NEAR(angle, 1.2f, 1e-6f);
  // The axis (0, 0.6, 0.8) is already unit length, so it comes back unchanged.
  EXPECT_VEC_NEAR(axis, CVector(0, 0.6f, 0.8f), 1e-6f);
  quatIdentity.extractAngleAndAxis(&angle, &axis);
  EXPECT_EQ(angle, 0.0f);
  // The identity has no defined axis and is expected to report angle 0 and a zero axis.
  EXPECT_EQ(axis, vzero);
  quatRotX(2.0f).extractAngleAndAxis(nullptr, &axis);  // either pointer may be null
  quatRotX(2.0f).extractAngleAndAxis(&angle, nullptr);
  EXPECT_NEAR(angle, 2.0f, 1e-6f);
  quatRotX(5.0f).extractAngleAndAxis(&angle, nullptr);
  EXPECT_NEAR(angle, 5.0f - 2.0f * kPi, 1e-5f) << "wrapped into [-pi, pi)";

  // (1, 2, 2) / 3 is a unit axis; squaring the half power must give q back, and power 0 must give
  // the identity.
  CQuat q = quatRotAxis(1.0f, CVector(1, 2, 2) * (1.0f / 3.0f));
  CQuat h = quatPow(q, 0.5f);
  EXPECT_QUAT_ROT_NEAR(h * h, q, 1e-6f);
  EXPECT_QUAT_ROT_NEAR(quatPow(q, 0.0f), quatIdentity, 1e-6f);
}

TEST(CQuat, RotateVectorIntoVector) {
  struct Case {
    CVector a, b;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}},
      {{0, 0, 1}, CVector(1, 1, 1).normalized()},
      {{1, 0, 0}, {1, 0, 0}},
      {{1, 0, 0}, CVector(-1, 0.03f, 0).normalized()},   // w < 0.05: renormalised near 180
      {{0, 0, 1}, CVector(0.01f, 0, -1).normalized()},   // w < 0.02: axis from the cross product
      {{0, 1, 0}, {0, -1, 0}},                           // fallback axis a x (1, 0, 0)
      {{0, 0, 1}, {0, 0, -1}},                           // fallback axis a x (0, 1, 0)
  };
  for (const Case& c : cases) {
    CQuat q = quatRotVectorIntoVector(c.a, c.b);
    // The result must be unit length within 1e-5 and must turn a onto b.
    EXPECT_NEAR(length4(q), 1.0f, 1e-5f);
    EXPECT_VEC_NEAR(quat2xform(q).rotate(c.a), c.b, 1e-5f);
  }
  CQuat half = quatRotVectorIntoVector(CVector(1, 0, 0), CVector(-1, 0, 0));
  // Worked: for +x into -x, a x (1, 0, 0) is zero, so the fallback a x (0, 1, 0) = +z is the axis,
  // and the half turn about it is (w, x, y, z) = (0, 0, 0, 1).
  EXPECT_QUAT_ROT_NEAR(half, CQuat(0, 0, 0, 1), 1e-7f);
  // A dot product just past 1 from rounding is clamped, not a NaN.
  CQuat same = quatRotVectorIntoVector(CVector(1.0000001f, 0, 0), CVector(1.0000001f, 0, 0));
  EXPECT_QUAT_ROT_NEAR(same, quatIdentity, 1e-6f);
}

TEST(EulerAngles, RoundTripsThroughQuaternionsAndMatrices) {
  for (const CEulerAngles& e : kRoundTripCases) {
    CEulerAngles back = quat2euler_L2P(euler2quat_L2P(e));
    EXPECT_NEAR(back.pitch, e.pitch, 1e-4f);
    // wrapPi lets the case with heading 3.14159 and bank -3.14159 pass even if the extraction
    // returns the other end of the range.
    EXPECT_NEAR(wrapPi(back.heading - e.heading), 0.0f, 1e-4f);
    EXPECT_NEAR(wrapPi(back.bank - e.bank), 0.0f, 1e-4f);
    // The same round trip is checked through the column-form matrix extraction.
    CEulerAngles fromMatrix = columnForm(l2p(e)).extractPBH();
    EXPECT_NEAR(fromMatrix.pitch, e.pitch, 1e-4f);
    EXPECT_NEAR(wrapPi(fromMatrix.heading - e.heading), 0.0f, 1e-4f);
    EXPECT_NEAR(wrapPi(fromMatrix.bank - e.bank), 0.0f, 1e-4f);
    // Conjugate forms: P2L then L2P is no turn at all.
    EXPECT_QUAT_ROT_NEAR(euler2quat_P2L(e) * euler2quat_L2P(e), quatIdentity, 1e-6f);
    CEulerAngles p2l = quat2euler_P2L(euler2quat_P2L(e));
    // Only pitch is compared for the parent-to-local form.
    EXPECT_NEAR(p2l.pitch, e.pitch, 1e-4f);
  }
}

TEST(EulerAngles, PolesPutTheWholeTurnIntoTheHeading) {
  CEulerAngles e(0.5f * kPi, 0.9f, 0.3f);
  // At a pitch of exactly pi/2, heading and bank cannot be told apart; both extractions are
  // expected to set bank to exactly 0 and fold the whole turn into heading.
  CEulerAngles q = quat2euler_L2P(euler2quat_L2P(e));
  EXPECT_FLOAT_EQ(q.pitch, 0.5f * kPi);
  EXPECT_EQ(q.bank, 0.0f);
  CEulerAngles m = columnForm(l2p(e)).extractPBH();
  EXPECT_FLOAT_EQ(m.pitch, 0.5f * kPi);
  EXPECT_EQ(m.bank, 0.0f);
  // Both describe the same rotation as the original angles.
  expectXFormNear(l2p(q), l2p(e), 1e-3f);
  expectXFormNear(l2p(m), l2p(e), 1e-3f);
  CEulerAngles down = quat2euler_L2P(euler2quat_L2P(CEulerAngles(-0.5f * kPi, -0.4f, 0)));
  EXPECT_FLOAT_EQ(down.pitch, -0.5f * kPi);
  // Straight down with no bank keeps the heading of -0.4.
  EXPECT_NEAR(down.heading, -0.4f, 1e-5f);
}

TEST(EulerAngles, ExtractFromScaledTransforms) {
  const float scales[] = {1.0f, 2.0f, 0.25f};
  for (float s : scales)
    for (const CEulerAngles& e : kRoundTripCases) {
      CXForm x;
      x.setupLocalToParent(CVector(5, 6, 7), e);
      // A uniform scale of 1, 2 or 0.25 on all rows must not change the extracted angles, and the
      // translation (5, 6, 7) plays no part.
      for (int i = 0; i < 3; ++i) x.setRow(i, x.getRow(i) * s);
      CEulerAngles back = x.extractPBH_L2P();
      EXPECT_NEAR(back.pitch, e.pitch, 1e-4f) << s;
      EXPECT_NEAR(wrapPi(back.heading - e.heading), 0.0f, 1e-4f) << s;
      EXPECT_NEAR(wrapPi(back.bank - e.bank), 0.0f, 1e-4f) << s;
    }
  CXForm pole;
  pole.setupLocalToParent(vzero, CEulerAngles(0.5f * kPi, 0.6f, 0));
  for (int i = 0; i < 3; ++i) pole.setRow(i, pole.getRow(i) * 2.0f);
  CEulerAngles back = pole.extractPBH_L2P();
  EXPECT_FLOAT_EQ(back.pitch, 0.5f * kPi);
  EXPECT_NEAR(back.heading, 0.6f, 1e-5f);
  // Twice-scaled pole case: pitch pi/2, heading 0.6 kept, bank exactly 0.
  EXPECT_EQ(back.bank, 0.0f);
}

TEST(EulerAngles, DirectionsAndOrientations) {
  struct Case {
    CVector v;
    CEulerAngles expected;
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, 0}},
      {{1, 0, 0}, {0, 0.5f * kPi, 0}},
      {{0, 3, 0}, {-0.5f * kPi, 0, 0}},
      {{0, -2, 0}, {0.5f * kPi, 0, 0}},
      {{0, 0, 0}, {0.5f * kPi, 0, 0}},
      {{0, -1, -1}, {0.25f * kPi, kPi, 0}},
  };
  for (const Case& c : cases) {
    // Pitch is positive downward, so +y gives -pi/2; (0, -1, -1) points 45 degrees down and
    // backward, giving pitch pi/4 and heading pi; the zero vector is expected to give pitch pi/2.
    CEulerAngles e = delta2Orient(c.v);
    EXPECT_NEAR(e.pitch, c.expected.pitch, 1e-6f);
    EXPECT_NEAR(e.heading, c.expected.heading, 1e-6f);
    EXPECT_EQ(e.bank, 0.0f);
    // orient2Delta must return the unit direction, and for the zero vector straight down.
    CVector expectedDir = c.v == vzero ? CVector(0, -1, 0) : c.v.normalized();
    EXPECT_VEC_NEAR(orient2Delta(e), expectedDir, 1e-6f);
  }
}

TEST(XFormTween, InterpolatesRotationScaleAndTranslation) {
  CXForm a, b;
  a.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0, 0.2f, 0));
  b.setupLocalToParent(CVector(10, 20, 30), CEulerAngles(0, 1.0f, 0));
  for (int i = 0; i < 3; ++i) b.setRow(i, b.getRow(i) * 3.0f);
  // t outside the range is clamped to a key exactly.
  EXPECT_EQ(xformTween(a, b, -1.0f), a);
  EXPECT_EQ(xformTween(a, b, 1.0f), b);
  CXForm mid = xformTween(a, b, 0.5f);
  CXForm expected;
  expected.setupLocalToParent(CVector(5, 10, 15), CEulerAngles(0, 0.6f, 0));
  // The midpoint has heading 0.6 and position (5, 10, 15), and its scale 2 lies halfway between 1
  // and 3, so scale is blended linearly.
  for (int i = 0; i < 3; ++i) expected.setRow(i, expected.getRow(i) * 2.0f);
  expectXFormNear(mid, expected, 1e-5f);
}
