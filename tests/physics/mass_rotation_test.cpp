/*
 * Tests the float math helpers and mass records that the joint tests build on. It covers
 * normalizing vectors and quaternions, converting between rotation matrices and quaternions, and
 * building a frame from two axes. It also checks the `Mass` constructors, translation, rotation,
 * addition and rescaling. The rest checks `checkMass`, the fatal errors from `MassSetParameters`,
 * and positive-definite matrix inversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "physics/mass.h"

TEST(PhysicsMath, Normalize3PicksTheLargestComponentAndSurvivesExtremes) {
  struct Case { float in[3]; float out[3]; } cases[] = {
      {{0, 0, 0}, {1, 0, 0}},
      {{0, -2, 0}, {0, -1, 0}},
      {{3, 3, 0}, {0.70710677f, 0.70710677f, 0}},
      {{1e-30f, 0, 0}, {1, 0, 0}},
      {{3e30f, 4e30f, 0}, {0.6f, 0.8f, 0}},
  };
  for (auto& c : cases) {
    // The fourth element pads the vector, matching the 4-float layout used for vectors here.
    float v[4] = {c.in[0], c.in[1], c.in[2], 0};
    Normalize3(v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.out[i], 2e-6f) << c.in[0] << "," << c.in[1];
  }
  // An all-zero quaternion is replaced by the identity (1, 0, 0, 0).
  float q[4] = {0, 0, 0, 0};
  Normalize4(q);
  EXPECT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[1] + q[2] + q[3], 0.0f);
}

TEST(PhysicsMath, RotationToQuaternionCases) {
  float R[12];
  dRSetIdentity(R);
  float q[4];
  dRtoQ(R, q);
  EXPECT_FLOAT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[1], 0.0f);
  // A 180-degree turn about y, stored 3x4 row-major. The diagonal is -1, 1, -1, and its quaternion
  // is (0, 0, 1, 0).
  float turnY[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};
  dRtoQ(turnY, q);
  EXPECT_NEAR(q[0], 0.0f, 1e-6f);
  EXPECT_NEAR(q[1], 0.0f, 1e-6f);
  EXPECT_NEAR(q[2], 1.0f, 1e-5f);
  EXPECT_NEAR(q[3], 0.0f, 1e-6f);
  // Round trip through an arbitrary rotation in each of the four branches.
  float axes[4][3] = {{0.3f, 0.2f, 0.1f}, {3.0f, 0.1f, 0.2f}, {0.1f, 3.0f, 0.2f}, {0.2f, 0.1f, 3.0f}};
  // The first axis gives a small angle; each of the other three is a turn near π dominated by x, y
  // or z.
  for (auto& a : axes) {
    float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    float h = 0.5f * len;
    float qin[4] = {std::cos(h), a[0] / len * std::sin(h), a[1] / len * std::sin(h), a[2] / len * std::sin(h)};
    float Rq[12] = {0};
    dQtoR(qin, Rq);
    float qout[4];
    dRtoQ(Rq, qout);
    // q and -q are the same rotation, so the output is flipped to match the input before
    // comparing.
    float sign = qout[0] * qin[0] + qout[1] * qin[1] + qout[2] * qin[2] + qout[3] * qin[3] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(qout[i] * sign, qin[i], 2e-5f);
  }
}

TEST(PhysicsMath, RFrom2AxesBuildsAFrameOrLeavesRAlone) {
  float R[12];
  dRSetIdentity(R);
  R[1] = 7.0f;   // a marker that must survive the degenerate calls
  // A zero axis and a pair of parallel axes leave R untouched, which the marker in `R[1]` shows.
  dRFrom2Axes(R, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(R[1], 7.0f);
  dRFrom2Axes(R, 0, 2, 0, 0, -5, 0);   // parallel
  EXPECT_EQ(R[1], 7.0f);
  dRFrom2Axes(R, 0, 2, 0, 1, 1, 0);
  // The columns are the first axis normalized (y), the second axis with its y part removed (x),
  // and their cross product (-z).
  float expect[12] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(R[i], expect[i], 1e-6f) << i;
}

TEST(PhysicsMass, ConstructorsAndTransforms) {
  Mass m;
  MassSetSphere(&m, 2.0f, 1.5f);
  // Mass is density times 4π/3 times r³, with 1.5³ = 3.375. The inertia is 0.4 m r².
  EXPECT_FLOAT_EQ(m.mass, 2.0f * 4.18879f * 3.375f);
  EXPECT_FLOAT_EQ(m.I[0], 0.4f * m.mass * 2.25f);
  EXPECT_EQ(m.I[1], 0.0f);

  MassSetBox(&m, 1.0f, 1.0f, 2.0f, 3.0f);
  EXPECT_FLOAT_EQ(m.mass, 6.0f);
  // Box inertia is m/12 times the sum of the other two sides squared: 6/12 * (2² + 3²) = 0.5 * 13.
  EXPECT_FLOAT_EQ(m.I[0], 0.5f * 13.0f);
  EXPECT_FLOAT_EQ(m.I[5], 0.5f * 10.0f);
  EXPECT_FLOAT_EQ(m.I[10], 0.5f * 5.0f);

  MassSetCapsule(&m, 1.0f, 3, 0.5f, 2.0f);
  // For the capsule, `m1` is the cylinder mass π r² L and `m2` is the mass of the two end caps,
  // which form one sphere (4π/3 r³).
  float m1 = 3.14159265f * 0.25f * 2.0f, m2 = 4.18879f * 0.125f;
  EXPECT_FLOAT_EQ(m.mass, m1 + m2);
  float common = m1 * (0.0625f + 4.0f / 12.0f) + m2 * (0.1f + 0.375f + 1.0f);
  EXPECT_FLOAT_EQ(m.I[0], common);
  EXPECT_FLOAT_EQ(m.I[5], common);
  EXPECT_FLOAT_EQ(m.I[10], 0.25f * (0.5f * m1 + 0.4f * m2));

  // Translating a unit point mass by (1, 0, 0): inertia about the origin
  // gains 1 on the y and z diagonal entries.
  MassSetSphereTotal(&m, 1.0f, 0.0f);
  MassTranslate(&m, 1, 0, 0);
  EXPECT_FLOAT_EQ(m.c[0], 1.0f);
  EXPECT_FLOAT_EQ(m.I[5], 1.0f);
  EXPECT_FLOAT_EQ(m.I[10], 1.0f);
  EXPECT_FLOAT_EQ(m.I[0], 0.0f);

  // Rotating 90 degrees about z swaps the x and y inertia.
  MassSetBoxTotal(&m, 12.0f, 1.0f, 2.0f, 3.0f);
  float Rz[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  float ix = m.I[0], iy = m.I[5];
  MassRotate(&m, Rz);
  EXPECT_FLOAT_EQ(m.I[0], iy);
  EXPECT_FLOAT_EQ(m.I[5], ix);

  // Adding a zero mass must leave every byte of the record unchanged.
  Mass before = m, zero;
  MassSetZero(&zero);
  MassAdd(&m, &zero);
  EXPECT_EQ(0, std::memcmp(&before, &m, sizeof(Mass)));

  Mass a, b;
  MassSetSphereTotal(&a, 1.0f, 1.0f);
  MassSetSphereTotal(&b, 3.0f, 1.0f);
  MassTranslate(&b, 4, 0, 0);
  MassAdd(&a, &b);
  EXPECT_FLOAT_EQ(a.mass, 4.0f);
  // The centre of mass is (1*0 + 3*4)/4 = 3.
  EXPECT_FLOAT_EQ(a.c[0], 3.0f);

  MassAdjust(&a, 8.0f);
  EXPECT_FLOAT_EQ(a.mass, 8.0f);
}

TEST(PhysicsMass, CheckMassReportsBadRecords) {
  Mass m;
  MassSetBoxTotal(&m, 1, 1, 1, 1);
  EXPECT_EQ(1, checkMass(&m));
  // A centre far from the inertia's reference point cannot be consistent.
  m.c[0] = 10.0f;
  // Moving only the centre leaves the inertia of a unit box, which is too small for a mass centred
  // 10 away, so the record is rejected.
  EXPECT_EQ(0, checkMass(&m));
  EXPECT_DEATH(MassSetParameters(&m, 0.0f, 0, 0, 0, 1, 1, 1, 0, 0, 0), "Mass is negative");
  EXPECT_DEATH(MassSetParameters(&m, 1.0f, 0, 0, 0, 1, -1, 1, 0, 0, 0), "I is not positive definite");
}

TEST(PhysicsMath, InvertPDMatrixInvertsOrRefuses) {
  // A 3x3 symmetric positive-definite matrix stored with a row stride of 4.
  float A[12] = {4, 1, 0, 0, 1, 3, 0, 0, 0, 0, 2, 0};
  float Ai[12];
  ASSERT_EQ(1, InvertPDMatrix(A, Ai, 3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += A[i * 4 + k] * Ai[k * 4 + j];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-6f);
    }
  float S[12] = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0};
  // Rows 1 and 2 are equal, so the matrix is singular and the inversion returns 0.
  EXPECT_EQ(0, InvertPDMatrix(S, Ai, 3));
}
