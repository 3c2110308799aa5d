/*
 * Checks the row-vector transform CXForm, the 3x3 CMatrix, the raw 16-float matrix helpers, byte
 * swapping and the math constants against hand-worked cases and against each other. Most tests
 * build a transform with setupLocalToParent from a position and Euler angles, then compare it with
 * an independent form: a single-axis rotation setup, orient2Delta, a column-form CMatrix, or the
 * transform's own inverse. The column form is the transpose of the 3x3 block, so row-form rotate
 * and column-form xformB2I have to agree. Failures on singular input are caught as text by
 * fatalMessageOf, and only the message prefix is checked.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "math_test_helpers.h"

namespace {

// Every element is filled, not only column 3, so a later check can tell which elements an
// operation wrote: any element still holding the fill value was left alone.
CXForm makeXForm(float fill4thColumn) {
  CXForm x;
  for (auto& row : x.m)
    for (float& f : row) f = fill4thColumn;
  return x;
}

// Pitch, heading and bank triples shared by the local-to-parent tests: all zero, each angle alone,
// mixed signs, headings near plus or minus pi, and a pitch of one quarter turn.
const CEulerAngles kAngleCases[] = {
    {0.0f, 0.0f, 0.0f},      {0.3f, 0.0f, 0.0f},   {0.0f, 1.2f, 0.0f},     {0.0f, 0.0f, -0.7f},
    {0.4f, -2.5f, 1.1f},     {-1.2f, 3.0f, -2.9f}, {1.5707964f, 0.5f, 0.3f}, {-0.9f, -0.4f, 3.1f},
};

}  // namespace

// Each case is checked twice: against std::sqrt of the stored float to 1e-6 relative, and against
// the written expectation to 1e-5 relative, so a literal that is not exactly representable cannot
// fail the tight check; 1e-40 is a subnormal input.
TEST(FastSqrt, ZeroForNonPositiveAndCloseToTheRootOtherwise) {
  struct Case {
    float x;
    float expected;
  };
  const Case cases[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {-4.0f, 0.0f}, {-1e30f, 0.0f}, {1.0f, 1.0f},
                        {4.0f, 2.0f}, {9.0f, 3.0f},  {2.0f, 1.41421356f}, {1e-40f, 1e-20f}, {3e38f, 1.7320508e19f}};
  for (const Case& c : cases) {
    float r = sqrtfWii(c.x);
    float root = c.x > 0 ? std::sqrt(c.x) : 0.0f;  // the float input, not the literal, is rooted
    // When the root is 0 the tolerance is 0, so the result must be exactly zero; negative zero
    // would still pass, which is why the sign bit is checked below.
    EXPECT_NEAR(r, root, root * 1e-6f) << c.x;
    EXPECT_NEAR(r, c.expected, std::fabs(c.expected) * 1e-5f) << c.x;
    if (c.expected == 0.0f) {
      EXPECT_EQ(std::bit_cast<uint32_t>(r), 0u) << "positive zero for " << c.x;
    }
  }
  EXPECT_TRUE(std::isnan(sqrtfWii(NAN)));
  // Multiplying by 1.37 from 1e-30 to 1e30 gives about 440 inputs spread over many exponents and
  // mantissas, each held to 1e-6 relative error.
  for (float x = 1e-30f; x < 1e30f; x *= 1.37f)
    EXPECT_NEAR(sqrtfWii(x), std::sqrt(x), std::sqrt(x) * 1e-6f) << x;
}

// identity() leaves m[i][3] at the fill value 7, yet the result still equals kXFormIdentity, so
// both identity() and == are expected to cover only the 3x4 part.
TEST(CXForm, IdentityAndEqualityIgnoreTheFourthColumn) {
  CXForm a = makeXForm(7.0f);
  a.identity();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.m[i][3], 7.0f);
  EXPECT_TRUE(a == kXFormIdentity);
  // Row 3 is the translation, so changing m[3][1] must break equality.
  a.m[3][1] = 1.0f;
  EXPECT_FALSE(a == kXFormIdentity);
  CXForm b = makeXForm(-3.0f);
  b.setupTranslate(CVector(1, 2, 3));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.m[i][3], -3.0f) << "setup leaves column 3 alone";
  // noRotScale and noTrans together reset the block and the translation that setupTranslate wrote.
  b.noRotScale();
  b.noTrans();
  EXPECT_TRUE(b == xformIdentity);
}

// Quarter turns map +y to +z about x, +z to +x about y, and +x to +y about z, with vectors
// multiplied as rows; a heading-only setupLocalToParent must then equal setupRotY of the same
// angle, including -2 and 3 radians.
TEST(CXForm, RotationSetupsAreTheRowFormOfTheRightHandRotations) {
  CXForm x;
  x.setupRotX(0.5f * kPi);
  EXPECT_VEC_NEAR(x.rotate(kUnitVectorY), CVector(0, 0, 1), 1e-6f);
  x.setupRotY(0.5f * kPi);
  EXPECT_VEC_NEAR(x.rotate(kUnitVectorZ), CVector(1, 0, 0), 1e-6f);
  x.setupRotZ(0.5f * kPi);
  EXPECT_VEC_NEAR(x.rotate(kUnitVectorX), CVector(0, 1, 0), 1e-6f);

  for (float h : {-2.0f, 0.3f, 1.0f, 3.0f}) {
    CXForm rot, l2p;
    rot.setupRotY(h);
    l2p.setupLocalToParent(vzero, CEulerAngles(0, h, 0));
    expectXFormNear(rot, l2p, 1e-7f);
  }
  x.setupScale(2.5f);
  // Zero tolerance holds because 1, -2 and 4 times 2.5 are all exactly representable.
  EXPECT_VEC_NEAR(x.transform(CVector(1, -2, 4)), CVector(2.5f, -5, 10), 0.0f);
}

TEST(CXForm, LocalToParentFollowsHeadingPitchBankConventions) {
  CXForm x;
  // Forward (row 2) is the direction orient2Delta gives, and each angle alone
  // turns the axes the documented way.
  for (const CEulerAngles& e : kAngleCases) {
    x.setupLocalToParent(CVector(1, 2, 3), e);
    EXPECT_VEC_NEAR(x.getRow(2), orient2Delta(e), 1e-6f);
    EXPECT_VEC_NEAR(x.getTrans(), CVector(1, 2, 3), 0.0f);
  }
  x.setupLocalToParent(vzero, CEulerAngles(0, 0.5f * kPi, 0));
  EXPECT_VEC_NEAR(x.rotate(kUnitVectorZ), CVector(1, 0, 0), 1e-6f);  // heading turns +z toward +x
  x.setupLocalToParent(vzero, CEulerAngles(0.5f * kPi, 0, 0));
  EXPECT_VEC_NEAR(x.rotate(kUnitVectorZ), CVector(0, -1, 0), 1e-6f);  // pitch tilts the nose down
  x.setupLocalToParent(vzero, CEulerAngles(0, 0, 0.5f * kPi));
  EXPECT_VEC_NEAR(x.rotate(kUnitVectorX), CVector(0, 1, 0), 1e-6f);  // bank turns +x toward +y
}

// A column rotation turned into a row-form transform maps a body direction
// where the column form does, carries the position, and comes back unchanged.
TEST(CXForm, ColumnRotationRoundTripsThroughTheRowForm) {
  CXForm a;
  a.setupLocalToParent(CVector(1.0f, 2.0f, 3.0f), CEulerAngles(0.3f, -1.1f, 0.7f));
  // The rotation is moved into column form and then into a new transform with a different
  // position, so only the rotation should carry over.
  const CMatrix c = columnRotationOf(a);
  const CXForm x = xformFromColumnRotation(CVector(-4.0f, 5.0f, 6.0f), c);
  const CVector d(0.25f, -2.0f, 1.5f);
  const CVector viaRows = x.rotate(d), viaColumns = c.xformB2I(d);
  // EXPECT_FLOAT_EQ allows a difference of a few units in the last place between the row path and
  // the column path.
  EXPECT_FLOAT_EQ(viaRows.x, viaColumns.x);
  EXPECT_FLOAT_EQ(viaRows.y, viaColumns.y);
  EXPECT_FLOAT_EQ(viaRows.z, viaColumns.z);
  EXPECT_EQ(x.getTrans().x, -4.0f);
  EXPECT_EQ(x.getTrans().z, 6.0f);
  // Reading the rotation back out of x must give a matrix equal to c under CMatrix ==.
  EXPECT_TRUE(columnRotationOf(x) == c);
}

// Each angle case is paired with three positions, one as far out as (-100, 30, 7); both product
// orders must give identity, and the general inverse() must match setupParentToLocal, within 1e-4
// to allow for the size of the translation.
TEST(CXForm, ParentToLocalIsTheInverseOfLocalToParent) {
  const CVector positions[] = {vzero, CVector(10, -4, 2.5f), CVector(-100, 30, 7)};
  for (const CEulerAngles& e : kAngleCases)
    for (const CVector& p : positions) {
      CXForm l2p, p2l;
      l2p.setupLocalToParent(p, e);
      p2l.setupParentToLocal(p, e);
      expectXFormNear(l2p * p2l, kXFormIdentity, 1e-4f);
      expectXFormNear(p2l * l2p, kXFormIdentity, 1e-4f);
      expectXFormNear(inverse(l2p), p2l, 1e-4f);
      CVector local(0.5f, -1, 2);
      EXPECT_VEC_NEAR(p2l.transform(l2p.transform(local)), local, 1e-4f);
    }
}

TEST(CXForm, DirectionSetupHandlesVerticalAndUnnormalisedDirections) {
  struct Case {
    CVector d;
    CVector row0, row1;
  };
  const Case cases[] = {
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 2}, {1, 0, 0}, {0, 2, 0}},           // length carried into rows 1 and 2
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},           // zero direction: fallback axes
      {{0.00005f, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // within 0.0001 of vertical
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
  };
  const CVector p(3, 4, 5);
  for (const Case& c : cases) {
    CXForm x;
    // Overload taking a direction: the expected rows 0 and 1 come from the case table, and row 2
    // and the translation are checked exactly.
    x.setupLocalToParent(p, c.d);
    EXPECT_VEC_NEAR(x.getRow(0), c.row0, 1e-6f);
    EXPECT_VEC_NEAR(x.getRow(1), c.row1, 1e-6f);
    // Exact equality: the direction is stored as given, even when it is zero or not unit length.
    EXPECT_EQ(x.getRow(2), c.d);
    EXPECT_EQ(x.getTrans(), p);
  }
  // For unit directions the parent-to-local form is the inverse.
  const CVector dirs[] = {{0, 1, 0}, {0, -1, 0}, CVector(1, 2, -3).normalized(), CVector(-0.6f, 0, 0.8f)};
  for (const CVector& d : dirs) {
    CXForm l2p, p2l;
    l2p.setupLocalToParent(p, d);
    p2l.setupParentToLocal(p, d);
    expectXFormNear(l2p * p2l, kXFormIdentity, 1e-5f);
    // The transposed block must pass isBadRotMatrix, which the mirror test below shows rejects a
    // 1.01 scale and a 0.05 shear.
    EXPECT_FALSE(CMatrix({{{l2p.m[0][0], l2p.m[1][0], l2p.m[2][0]},
                           {l2p.m[0][1], l2p.m[1][1], l2p.m[2][1]},
                           {l2p.m[0][2], l2p.m[1][2], l2p.m[2][2]}}}).isBadRotMatrix());
  }
}

TEST(CXForm, NoScaleRebuildsAnOrthonormalBlockKeepingForward) {
  CXForm x;
  // Tripling every row and then calling noScale must restore the original rotation within 1e-5,
  // with the translation untouched.
  x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.0f, -0.4f));
  CXForm rot = x;
  for (int i = 0; i < 3; ++i) x.setRow(i, x.getRow(i) * 3.0f);
  x.noScale();
  expectXFormNear(x, rot, 1e-5f);

  // A sheared block: forward direction kept exactly, the rest rebuilt.
  x.setRow(0, CVector(2, 1, 0));
  x.setRow(1, CVector(0.3f, 1, 0.2f));
  x.setRow(2, CVector(0, 0, 4));
  x.noScale();
  // Forward (0, 0, 4) normalises exactly to (0, 0, 1), hence the zero tolerance.
  EXPECT_VEC_NEAR(x.getRow(2), CVector(0, 0, 1), 0.0f);
  // Row 0 and row 1 must come out perpendicular and of unit length; the product of two CVectors
  // here is their dot product.
  EXPECT_NEAR(x.getRow(0) * x.getRow(1), 0.0f, 1e-6f);
  EXPECT_NEAR(x.getRow(0).length(), 1.0f, 1e-6f);

  // With a zero forward row the whole block is expected to come out zero rather than NaN.
  x.setRow(2, vzero);
  x.noScale();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x.getRow(i), vzero);
}

// Worked: a turns p = (0, 0, 1) a quarter heading to (1, 0, 0) and adds its translation to make
// (2, 0, 0); b then adds (0, 5, 0), giving (2, 5, 0). Point-times-transform must match transform.
TEST(CXForm, ProductsApplyTheLeftTransformFirst) {
  CXForm a, b;
  a.setupLocalToParent(CVector(1, 0, 0), CEulerAngles(0, 0.5f * kPi, 0));
  b.setupTranslate(CVector(0, 5, 0));
  CVector p(0, 0, 1);
  EXPECT_VEC_NEAR((a * b).transform(p), b.transform(a.transform(p)), 1e-6f);
  EXPECT_VEC_NEAR(p * (a * b), CVector(2, 5, 0), 1e-6f);
}

TEST(CXForm, InverseHandlesScaleAndShearAndReportsSingularBlocks) {
  CXForm x;
  x.setupLocalToParent(CVector(4, -2, 9), CEulerAngles(0.2f, -1.3f, 0.6f));
  // Doubling row 0 and adding half of row 2 to row 1 makes a block that is not orthogonal, so its
  // inverse cannot be a transpose.
  x.setRow(0, x.getRow(0) * 2.0f);
  x.setRow(1, x.getRow(1) + x.getRow(2) * 0.5f);  // shear
  expectXFormNear(x * inverse(x), kXFormIdentity, 1e-5f);
  expectXFormNear(inverse(x) * x, kXFormIdentity, 1e-5f);

  CXForm singular = kXFormIdentity;
  singular.setRow(1, vzero);
  // Zeroing row 1 makes the block singular; rfind with position 0 returns 0 only when the report
  // begins with the given text.
  std::string report = fatalMessageOf([&] { inverse(singular); });
  EXPECT_EQ(report.rfind("Msg: inverse() - Singular matrix\n", 0), 0u) << report;

  // Row 1 is twice row 0, so the determinant is 0 and CMatrix::invert must report it.
  CMatrix c = {{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}};
  report = fatalMessageOf([&] { c.invert(); });
  EXPECT_EQ(report.rfind("Msg: CMatrix::invert - Singular matrix\n", 0), 0u) << report;
}

TEST(CMatrix, InvertGivesTheGeneralInverse) {
  // Determinant 2*12 + 1*1 = 25, well away from zero.
  CMatrix c = {{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}};
  CMatrix inv = c;
  inv.invert();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      // Row-by-column product of c and its inverse, compared element by element with the identity.
      for (int k = 0; k < 3; ++k) s += c.m[i][k] * inv.m[k][j];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-6f);
    }
  CVector v(1, -2, 3);
  EXPECT_VEC_NEAR(inv.xformB2I(c.xformB2I(v)), v, 1e-5f);
}

TEST(CMatrix, BadRotationAndMirrorTests) {
  CXForm x;
  x.setupLocalToParent(vzero, CEulerAngles(0.5f, 2.0f, -1.0f));
  // rot is the transpose of the local-to-parent block, so it is in column form.
  CMatrix rot;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rot.m[i][j] = x.m[j][i];
  struct Case {
    const char* name;
    CMatrix c;
    bool bad, mirrored;
  };
  // Each copy breaks one property: scaled stretches column 1 by 1.01, mirror negates column 2,
  // slightly stretches column 0 by 1.004, shear shifts one off-diagonal element by 0.05, and row2
  // scales one diagonal element by 1.06.
  CMatrix scaled = rot, mirror = rot, shear = rot, slightly = rot, row2 = rot;
  for (int i = 0; i < 3; ++i) {
    scaled.m[i][1] *= 1.01f;    // one axis scaled: |column|^2 - 1 ~ 0.0201
    mirror.m[i][2] = -mirror.m[i][2];
    slightly.m[i][0] *= 1.004f; // within 0.01
  }
  shear.m[0][1] += 0.05f;
  row2.m[2][2] *= 1.06f;
  const Case cases[] = {
      {"rotation", rot, false, false},  {"scaled 1.01", scaled, true, false}, {"mirror", mirror, false, true},
      {"shear", shear, true, false},    {"scaled 1.004", slightly, false, false}, {"one element", row2, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.c.isBadRotMatrix(), c.bad) << c.name;
    EXPECT_EQ(c.c.isMirrored(), c.mirrored) << c.name;
  }
  CMatrix id;
  id.identity();
  EXPECT_FALSE(id.isBadRotMatrix());
  EXPECT_TRUE(id == id);
  EXPECT_FALSE(id == rot);
  EXPECT_TRUE(rot.isEqualToWithinTolerance(rot, 1e-5f));
  // rot is far from identity, so even a loose 0.1 tolerance fails.
  EXPECT_FALSE(id.isEqualToWithinTolerance(rot, 0.1f));
  CXForm turn;
  turn.setupRotY(0.1f);  // each row turns by 0.1: row . row = cos 0.1 ~ 0.995
  CMatrix near = {{{turn.m[0][0], turn.m[0][1], turn.m[0][2]},
                   {turn.m[1][0], turn.m[1][1], turn.m[1][2]},
                   {turn.m[2][0], turn.m[2][1], turn.m[2][2]}}};
  // A row dot product near 0.995 is inside a 0.01 tolerance and outside 0.001.
  EXPECT_TRUE(id.isEqualToWithinTolerance(near, 0.01f));
  EXPECT_FALSE(id.isEqualToWithinTolerance(near, 0.001f));
}

TEST(RawMatrix, MultiplyInvertAndTransform) {
  // a and b are row-major 4x4 arrays; expected is the plain triple-loop product, entry [i][j]
  // being the sum over k of a[i][k] * b[k][j].
  float a[16] = {1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 5, 6, 7, 1};
  float b[16] = {2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1};
  float expected[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      expected[i * 4 + j] = 0;
      for (int k = 0; k < 4; ++k) expected[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    }
  float out[16];
  matrixMult(out, a, b);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]);
  float alias[16];
  std::memcpy(alias, a, sizeof(a));
  matrixMult(alias, alias, b);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(alias[i], expected[i]) << "out may be the left operand";

  float inv[16], prod[16];
  invertMatrix(inv, b);
  matrixMult(prod, b, inv);
  // Indices 0, 5, 10 and 15 hold the diagonal of a row-major 4x4, and those are the indices where
  // i % 5 == 0.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f);

  // The affine inverse ignores column 3 and writes (0, 0, 0, 1) there.
  float affine[16] = {0, 2, 0, 9, -1, 0, 0, 9, 0, 0, 0.5f, 9, 3, 4, 5, 9};
  float ainv[16];
  invertMatrix3x4(ainv, affine);
  EXPECT_EQ(ainv[3], 0.0f);
  EXPECT_EQ(ainv[7], 0.0f);
  EXPECT_EQ(ainv[11], 0.0f);
  EXPECT_EQ(ainv[15], 1.0f);
  CVector p(1, 2, 3), q, back;
  transformVectorBy4x4Matrix(q, p, affine);
  // Worked: p is taken as the row (1, 2, 3, 1), giving x = 2*(-1) + 3, y = 1*2 + 4, z = 3*0.5 + 5;
  // the 9s in column 3 play no part.
  EXPECT_VEC_NEAR(q, CVector(-2 + 3, 2 + 4, 1.5f + 5), 1e-6f);
  transformVectorBy4x4Matrix(back, q, ainv);
  EXPECT_VEC_NEAR(back, p, 1e-5f);
  // Passing the same array as output and input must give bit-for-bit the out-of-place result.
  invertMatrix3x4(affine, affine);  // in place
  for (int i = 0; i < 16; ++i) EXPECT_EQ(affine[i], ainv[i]);

  // Rows 0 and 1 are proportional; neither helper reports this, and both leave a non-finite
  // inv[0].
  float singular[16] = {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  invertMatrix(inv, singular);
  EXPECT_FALSE(std::isfinite(inv[0]));
  invertMatrix3x4(inv, singular);
  EXPECT_FALSE(std::isfinite(inv[0]));
}

TEST(SwapBytes, ReversesEachMaintainedFloat) {
  CVector v(1.0f, -2.0f, 0.5f);
  // SwapBytes reverses the four bytes of each float, so 1.0f, whose bits are 0x3f800000, reads
  // back as 0x0000803f, and a second swap restores the value.
  SwapBytes(v);
  uint32_t bits;
  std::memcpy(&bits, &v.x, 4);
  EXPECT_EQ(bits, 0x0000803fu);
  SwapBytes(v);
  EXPECT_EQ(v, CVector(1.0f, -2.0f, 0.5f));

  // All 16 elements hold 1.0f, so an element the swap skips still shows the unswapped bits.
  CXForm x = makeXForm(1.0f);
  SwapBytes(x);
  std::memcpy(&bits, &x.m[3][2], 4);
  EXPECT_EQ(bits, 0x0000803fu);
  std::memcpy(&bits, &x.m[2][3], 4);
  EXPECT_EQ(bits, 0x3f800000u) << "column 3 left as read";

  CMatrix c = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
  SwapBytes(c);
  std::memcpy(&bits, &c.m[2][2], 4);
  EXPECT_EQ(bits, 0x0000803fu);
  CEulerAngles e(0.5f, 1.0f, 2.0f);
  SwapBytes(e);
  SwapBytes(e);
  EXPECT_EQ(e, CEulerAngles(0.5f, 1.0f, 2.0f));
}

TEST(MathConstants, HaveTheirDocumentedValues) {
  // Both large constants are 2^31 as a float.
  EXPECT_EQ(kMaxVector.x, 2147483648.0f);
  EXPECT_EQ(kMaxEulerAngles.bank, 2147483648.0f);
  EXPECT_EQ(vzero, CVector(0, 0, 0));
  EXPECT_EQ(kUnitVectorZ, CVector(0, 0, 1));
  EXPECT_EQ(kXFormIdentity.m[3][3], 1.0f);
  EXPECT_EQ(quatIdentity, CQuat(1, 0, 0, 0));
  EXPECT_VEC_NEAR(crossProduct(kUnitVectorX, kUnitVectorY), kUnitVectorZ, 0.0f);
  EXPECT_NEAR(distance(CVector(1, 2, 3), CVector(4, 6, 3)), 5.0f, 1e-6f);
  CVector z = vzero;
  // Normalising the zero vector is expected to leave it zero rather than produce NaN.
  z.normalize();
  EXPECT_EQ(z, vzero);
}
