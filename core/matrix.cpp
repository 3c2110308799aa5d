/*
 * Implements the 3x3 column-form rotation, the 4x4 row-form transform and raw float[16] helpers.
 * Both inverses use invert3x3: CMatrix passes a row stride of 3 and CXForm a stride of 4, so
 * column 3 is skipped. Each inverse turns an exactly zero determinant into a fatal error. The two
 * direction-based setups share directionAxes, so they build the same side and up axes. Results
 * built from scratch (products, inverses) set column 3 to (0, 0, 0, 1). The setup methods write
 * only elements 0-2 of each row.
 */
#include "core/matrix.h"

#include <cmath>
#include <cstring>

#include "core/fatal.h"

// Two names for the same value; unlike identity(), these also define column 3 as (0, 0, 0, 1).
const CXForm kXFormIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const CXForm xformIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {

// Inverse of the 3x3 block a (a[r][c] at a[r*stride + c]) by the adjugate.
// Returns the determinant; out is written only when it is not 0.
float invert3x3(const float* a, int stride, float out[3][3]) {
  // Reads element (r, c) through the stride, so with a CXForm's stride of 4 its column 3 never
  // enters the result.
  auto A = [&](int r, int c) { return a[r * stride + c]; };
  // Cofactor expansion down column 0, the same expression as CMatrix::determinant, so both agree
  // on which matrices are exactly singular.
  float det = A(0, 0) * (A(1, 1) * A(2, 2) - A(2, 1) * A(1, 2)) - A(1, 0) * (A(0, 1) * A(2, 2) - A(2, 1) * A(0, 2)) +
              A(2, 0) * (A(0, 1) * A(1, 2) - A(1, 1) * A(0, 2));
  // Only an exact zero stops here: a nearly singular block still inverts, giving huge entries.
  if (det == 0.0f) return det;
  // One division, then each adjugate entry is scaled by the reciprocal; out[i][j] holds the
  // cofactor of (j, i), the transpose the adjugate needs.
  float r = 1.0f / det;
  out[0][0] = (A(1, 1) * A(2, 2) - A(1, 2) * A(2, 1)) * r;
  out[0][1] = (A(0, 2) * A(2, 1) - A(0, 1) * A(2, 2)) * r;
  out[0][2] = (A(0, 1) * A(1, 2) - A(0, 2) * A(1, 1)) * r;
  out[1][0] = (A(1, 2) * A(2, 0) - A(1, 0) * A(2, 2)) * r;
  out[1][1] = (A(0, 0) * A(2, 2) - A(0, 2) * A(2, 0)) * r;
  out[1][2] = (A(0, 2) * A(1, 0) - A(0, 0) * A(1, 2)) * r;
  out[2][0] = (A(1, 0) * A(2, 1) - A(1, 1) * A(2, 0)) * r;
  out[2][1] = (A(0, 1) * A(2, 0) - A(0, 0) * A(2, 1)) * r;
  out[2][2] = (A(0, 0) * A(1, 1) - A(0, 1) * A(1, 0)) * r;
  return det;
}

// The horizontal side axis of a direction, or +x when it is within 0.0001 of
// vertical; the up axis is forward x side.
void directionAxes(const CVector& d, CVector& side, CVector& up) {
  // side = (d.z, 0, -d.x)/len is horizontal and perpendicular to d; for example, d = (0, 0, 1)
  // gives side (1, 0, 0) and up (0, 1, 0).
  float len = sqrtfWii(d.x * d.x + d.z * d.z);
  if (len >= 0.0001f) {
    side.set(d.z / len, 0.0f, -d.x / len);
    // up is d x side written out with side.y = 0; its length is |d|, so a direction that is not
    // unit length gives an up that is not unit length.
    up.set(d.y * side.z, d.z * side.x - d.x * side.z, -d.y * side.x);
  } else {
    side.set(1.0f, 0.0f, 0.0f);
    // Example: d = (0, 1, 0) gives side (1, 0, 0) and up (0, 0, -1), which is still d x side.
    up.set(0.0f, 0.0f, -d.y);
  }
}

}  // namespace

// ---- CMatrix ---------------------------------------------------------------

void CMatrix::identity() {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

float CMatrix::determinant() const {
  return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) - m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]) +
         m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
}

void CMatrix::invert() {
  float inv[3][3];
  // The inverse lands in a temporary, and m is replaced only once all of it is computed.
  if (invert3x3(&m[0][0], 3, inv) == 0.0f) GTFO("CMatrix::invert - Singular matrix");
  std::memcpy(m, inv, sizeof(m));
}

bool CMatrix::isBadRotMatrix() const {
  // The tolerance applies to squared lengths and dot products: a row of length 1.005 has squared
  // length 1.010025 and fails.
  const float kTol = 0.01f;
  for (int i = 0; i < 3; ++i) {
    float row = m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2];
    if (std::fabs(row - 1.0f) > kTol) return true;
  }
  for (int j = 0; j < 3; ++j) {
    float col = m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j];
    if (std::fabs(col - 1.0f) > kTol) return true;
  }
  // Rows are tested pairwise for orthogonality; there is no determinant test, so a reflection with
  // orthonormal rows returns false.
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& p : kPairs) {
    float dot = m[p[0]][0] * m[p[1]][0] + m[p[0]][1] * m[p[1]][1] + m[p[0]][2] * m[p[1]][2];
    if (std::fabs(dot) > kTol) return true;
  }
  return false;
}

bool CMatrix::isMirrored() const { return determinant() < 0.0f; }

bool CMatrix::operator==(const CMatrix& o) const {
  // Exact compare: a NaN element makes the two matrices unequal, while 0 and -0 compare equal.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

bool CMatrix::isEqualToWithinTolerance(const CMatrix& o, float tol) const {
  for (int i = 0; i < 3; ++i) {
    // For unit rows this dot is the cosine between matching axes, so tol = 0.01 accepts axes up to
    // about 8.1 degrees apart; a NaN fails the negated test.
    float dot = m[i][0] * o.m[i][0] + m[i][1] * o.m[i][1] + m[i][2] * o.m[i][2];
    if (!(dot >= 1.0f - tol)) return false;
  }
  return true;
}

// ---- CXForm ----------------------------------------------------------------

void CXForm::identity() {
  noRotScale();
  noTrans();
}

void CXForm::noRotScale() {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

void CXForm::noTrans() { m[3][0] = m[3][1] = m[3][2] = 0.0f; }

void CXForm::noScale() {
  // Row 2 keeps its direction, and row 1 only picks the plane. Rebuilding as x = y x z, then y = z
  // x x, makes all three rows unit length and right-handed, whatever the scale or mirroring. The
  // translation is untouched.
  CVector z = getRow(2);
  z.normalize();
  CVector x = crossProduct(getRow(1), z);
  x.normalize();
  CVector y = crossProduct(z, x);
  setRow(0, x);
  setRow(1, y);
  setRow(2, z);
}

void CXForm::transpose3x3() {
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      float t = m[i][j];
      m[i][j] = m[j][i];
      m[j][i] = t;
    }
}

void CXForm::setupRotX(float a) {
  float s = std::sin(a), c = std::cos(a);
  // Row i is where local axis i lands: y goes to (0, c, s), a right-hand turn about x, so a = pi/2
  // sends y to (0, 0, 1).
  setRow(0, CVector(1, 0, 0));
  setRow(1, CVector(0, c, s));
  setRow(2, CVector(0, -s, c));
  noTrans();
}

void CXForm::setupRotY(float a) {
  float s = std::sin(a), c = std::cos(a);
  // a = pi/2 sends x to (0, 0, -1) and z to (1, 0, 0).
  setRow(0, CVector(c, 0, -s));
  setRow(1, CVector(0, 1, 0));
  setRow(2, CVector(s, 0, c));
  noTrans();
}

void CXForm::setupRotZ(float a) {
  float s = std::sin(a), c = std::cos(a);
  // a = pi/2 sends x to (0, 1, 0).
  setRow(0, CVector(c, s, 0));
  setRow(1, CVector(-s, c, 0));
  setRow(2, CVector(0, 0, 1));
  noTrans();
}

void CXForm::setupTranslate(const CVector& v) {
  noRotScale();
  setTrans(v);
}

void CXForm::setupScale(float s) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? s : 0.0f;
  noTrans();
}

bool CXForm::operator==(const CXForm& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

void CXForm::setupLocalToParent(const CVector& p, const CEulerAngles& a) {
  // Row 2 is forward: heading 0 and pitch 0 give (0, 0, 1), heading pi/2 gives (1, 0, 0), and a
  // positive pitch lowers it because its y is -sin(pitch).
  float sp = std::sin(a.pitch), cp = std::cos(a.pitch);
  float sh = std::sin(a.heading), ch = std::cos(a.heading);
  float sb = std::sin(a.bank), cb = std::cos(a.bank);
  setRow(0, CVector(ch * cb + sh * sp * sb, sb * cp, -sh * cb + ch * sp * sb));
  setRow(1, CVector(-ch * sb + sh * sp * cb, cb * cp, sh * sb + ch * sp * cb));
  setRow(2, CVector(sh * cp, -sp, ch * cp));
  setTrans(p);
}

void CXForm::setupParentToLocal(const CVector& p, const CEulerAngles& a) {
  setupLocalToParent(p, a);
  // The rows are saved before the transpose: the inverse of q = x*M + p is x = (q - p)*M^T, and
  // component i of -p*M^T is minus p dotted with the original row i.
  CVector r0 = getRow(0), r1 = getRow(1), r2 = getRow(2);
  transpose3x3();
  setTrans(CVector(-(p * r0), -(p * r1), -(p * r2)));
}

void CXForm::setupLocalToParent(const CVector& p, const CVector& d) {
  CVector side, up;
  directionAxes(d, side, up);
  setRow(0, side);
  setRow(1, up);
  setRow(2, d);
  setTrans(p);
}

void CXForm::setupParentToLocal(const CVector& p, const CVector& d) {
  CVector side, up;
  directionAxes(d, side, up);
  // Writing the axes as columns gives the transposed L2P block directly. That transpose is the
  // inverse only for a unit direction, because otherwise rows 1 and 2 of the L2P block have length
  // |direction|.
  for (int i = 0; i < 3; ++i) {
    m[i][0] = side[i];
    m[i][1] = up[i];
    m[i][2] = d[i];
  }
  setTrans(CVector(-(p * side), -(p * up), -(p * d)));
}

CXForm operator*(const CXForm& a, const CXForm& b) {
  CXForm r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  for (int j = 0; j < 3; ++j) r.m[3][j] += b.m[3][j];
  r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
  r.m[3][3] = 1.0f;
  return r;
}

CXForm inverse(const CXForm& x) {
  CXForm r;
  float inv[3][3];
  if (invert3x3(&x.m[0][0], 4, inv) == 0.0f) GTFO("inverse() - Singular matrix");
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = inv[i][j];
    r.m[i][3] = 0.0f;
  }
  // The new translation is -t*M^-1, so (p*M + t)*M^-1 - t*M^-1 gives back p.
  for (int j = 0; j < 3; ++j) r.m[3][j] = -(x.m[3][0] * inv[0][j] + x.m[3][1] * inv[1][j] + x.m[3][2] * inv[2][j]);
  r.m[3][3] = 1.0f;
  return r;
}

// ---- raw float[16] matrices ------------------------------------------------

void matrixMult(float* out, const float* a, const float* b) {
  // The result is built in r and copied last, which lets out alias a or b.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                     a[i * 4 + 3] * b[3 * 4 + j];
  std::memcpy(out, r, sizeof(r));
}

void invertMatrix(float* out, const float* m) {
  float inv[16];
  // The cofactors are stored transposed (the adjugate), and m is read in full before out is
  // written, so out may alias m.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expansion along row 0, reusing the cofactors already held in inv[0], inv[4], inv[8] and
  // inv[12].
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  float r = 1.0f / det;  // a singular matrix gives infinities or NaNs, as documented
  for (int i = 0; i < 16; ++i) out[i] = inv[i] * r;
}

void invertMatrix3x4(float* out, const float* m) {
  float a[3][3];
  // Only the block (elements 0-2, 4-6, 8-10) and the translation (12-14) are read; elements 3, 7,
  // 11 and 15 are treated as (0, 0, 0, 1).
  float det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
              m[8] * (m[1] * m[6] - m[5] * m[2]);
  float r = 1.0f / det;  // no zero test: a singular block gives infinities or NaNs
  a[0][0] = (m[5] * m[10] - m[6] * m[9]) * r;
  a[0][1] = (m[2] * m[9] - m[1] * m[10]) * r;
  a[0][2] = (m[1] * m[6] - m[2] * m[5]) * r;
  a[1][0] = (m[6] * m[8] - m[4] * m[10]) * r;
  a[1][1] = (m[0] * m[10] - m[2] * m[8]) * r;
  a[1][2] = (m[2] * m[4] - m[0] * m[6]) * r;
  a[2][0] = (m[4] * m[9] - m[5] * m[8]) * r;
  a[2][1] = (m[1] * m[8] - m[0] * m[9]) * r;
  a[2][2] = (m[0] * m[5] - m[1] * m[4]) * r;
  float t0 = m[12], t1 = m[13], t2 = m[14];  // read before out may overwrite m
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i * 4 + j] = a[i][j];
    out[i * 4 + 3] = 0.0f;
  }
  // The translation is -t*A^-1, as in inverse(); out may alias m because the block and t were
  // copied first.
  for (int j = 0; j < 3; ++j) out[12 + j] = -(t0 * a[0][j] + t1 * a[1][j] + t2 * a[2][j]);
  out[15] = 1.0f;
}

void transformVectorBy4x4Matrix(CVector& out, const CVector& v, const float* m) {
  // Column 3 of m is ignored, and r is built first so out may be the same vector as v.
  CVector r(v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
            v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]);
  out = r;
}

void SwapBytes(CMatrix& c) {
  for (auto& row : c.m)
    for (float& f : row) swapBytes32(&f);
}

void SwapBytes(CXForm& x) {
  // Element 3 of each row is not swapped and keeps the byte order it was read with.
  for (auto& row : x.m)
    for (int j = 0; j < 3; ++j) swapBytes32(&row[j]);
}

CXForm xformFromColumnRotation(const CVector& position, const CMatrix& rotation) {
  CXForm x;
  x.identity();
  // Transpose: the body axes, the columns of rotation, become rows 0-2 of x.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x.m[i][j] = rotation.m[j][i];
  x.setTrans(position);
  return x;
}

CMatrix columnRotationOf(const CXForm& x) {
  CMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = x.m[j][i];
  return r;
}
