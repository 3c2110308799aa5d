/*
 * Single-precision helpers for the rigid-body code: in-place normalisation of vectors and
 * quaternions, rotation matrices built from two axes or from a quaternion and converted back,
 * quaternion products and rates, two axes perpendicular to a normal, and Cholesky factoring,
 * solving and inversion of small positive definite matrices. Matrices are 3 x 4 row-major arrays
 * and quaternions put w first, as the header sets out, and every square root goes through
 * sqrtfWii. InvertPDMatrix factors a copy with dFactorCholesky and then calls dSolveCholesky once
 * per column. All three share the padded row stride.
 */
#include "physics/math_and_rotation.h"

#include <cmath>
#include <cstring>

void Normalize3(float* v) {
  float a0 = std::fabs(v[0]), a1 = std::fabs(v[1]), a2 = std::fabs(v[2]);
  int big;
  // Ties go to the lower index: for (2, 2, 1) the first test picks x.
  if (a0 >= a1 && a0 >= a2) big = 0;
  else if (a1 > a0 && a1 >= a2) big = 1;
  else big = 2;
  float m = big == 0 ? a0 : big == 1 ? a1 : a2;
  if (m <= 0.0f) {
    v[0] = 1.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
    return;
  }
  // For (3, 4, 0): big = 1, o1 = 2, o2 = 0, b = 0, c = 0.75, l = 1 / sqrt(1.5625) = 0.8, giving
  // (0.6, 0.8, 0).
  int o1 = (big + 1) % 3, o2 = (big + 2) % 3;
  // Dividing by the largest component first keeps the squares in range for
  // very large and very small vectors.
  float b = v[o1] / m, c = v[o2] / m;
  float l = 1.0f / sqrtfWii(1.0f + b * b + c * c);
  v[o1] = b * l;
  v[o2] = c * l;
  // The largest component scales to exactly 1, so it becomes l with its original sign and is not
  // divided again.
  v[big] = v[big] > 0.0f ? l : -l;
}

void Normalize4(float* q) {
  float l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Unlike Normalize3 the squares are summed unscaled. A zero sum, or a NaN one (the comparison
  // fails), gives the identity quaternion.
  if (l > 0.0f) {
    l = 1.0f / sqrtfWii(l);
    q[0] *= l;
    q[1] *= l;
    q[2] *= l;
    q[3] *= l;
  } else {
    q[0] = 1.0f;
    q[1] = q[2] = q[3] = 0.0f;
  }
}

void dRSetIdentity(float* R) {
  std::memset(R, 0, sizeof(float) * 12);
  R[0] = R[5] = R[10] = 1.0f;
}

void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz) {
  // a and b are normalised and orthogonalised in place, so the second pass repeats the
  // Gram-Schmidt step on the first pass's frame. The loop ends as soon as c = a x b has unit
  // length within the tolerance.
  for (int pass = 0; pass < 2; ++pass) {
    float l = sqrtfWii(ax * ax + ay * ay + az * az);
    if (l <= 0.0f) return;
    l = 1.0f / l;
    ax *= l;
    ay *= l;
    az *= l;
    float k = ax * bx + ay * by + az * bz;
    // Removing b's component along a makes b perpendicular to a before it is normalised.
    bx -= k * ax;
    by -= k * ay;
    bz -= k * az;
    l = sqrtfWii(bx * bx + by * by + bz * bz);
    if (l <= 0.0f) return;
    l = 1.0f / l;
    bx *= l;
    by *= l;
    bz *= l;
    float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    // a, b and c are written as columns 0, 1 and 2 at stride 4, and the fourth word of each row is
    // cleared.
    R[0] = ax; R[4] = ay; R[8] = az;
    R[1] = bx; R[5] = by; R[9] = bz;
    R[2] = cx; R[6] = cy; R[10] = cz;
    R[3] = R[7] = R[11] = 0.0f;
    if (std::fabs(cx * cx + cy * cy + cz * cz - 1.0f) < 2.384185791015625e-06f) return;
  }
  dRSetIdentity(R);
}

// Hamilton product b c with w first. dQMultiply0..3 copy their inputs into locals, negating the
// vector part to conjugate, so qa may be the same array as qb or qc.
static void quatProduct(float* qa, const float* b, const float* c) {
  qa[0] = b[0] * c[0] - b[1] * c[1] - b[2] * c[2] - b[3] * c[3];
  qa[1] = b[0] * c[1] + b[1] * c[0] + b[2] * c[3] - b[3] * c[2];
  qa[2] = b[0] * c[2] - b[1] * c[3] + b[2] * c[0] + b[3] * c[1];
  qa[3] = b[0] * c[3] + b[1] * c[2] - b[2] * c[1] + b[3] * c[0];
}

void dQMultiply0(float* qa, const float* qb, const float* qc) {
  float b[4] = {qb[0], qb[1], qb[2], qb[3]}, c[4] = {qc[0], qc[1], qc[2], qc[3]};
  quatProduct(qa, b, c);
}
void dQMultiply1(float* qa, const float* qb, const float* qc) {
  float b[4] = {qb[0], -qb[1], -qb[2], -qb[3]}, c[4] = {qc[0], qc[1], qc[2], qc[3]};
  quatProduct(qa, b, c);
}
void dQMultiply2(float* qa, const float* qb, const float* qc) {
  float b[4] = {qb[0], qb[1], qb[2], qb[3]}, c[4] = {qc[0], -qc[1], -qc[2], -qc[3]};
  quatProduct(qa, b, c);
}
void dQMultiply3(float* qa, const float* qb, const float* qc) {
  float b[4] = {qb[0], -qb[1], -qb[2], -qb[3]}, c[4] = {qc[0], -qc[1], -qc[2], -qc[3]};
  quatProduct(qa, b, c);
}

// The diagonal uses 1 - 2(...) in place of w^2 + x^2 - y^2 - z^2, which is equal only when q has
// unit length.
void dQtoR(const float* q, float* R) {
  float w = q[0], x = q[1], y = q[2], z = q[3];
  R[0] = 1.0f - 2.0f * (y * y + z * z);
  R[1] = 2.0f * (x * y - w * z);
  R[2] = 2.0f * (x * z + w * y);
  R[4] = 2.0f * (x * y + w * z);
  R[5] = 1.0f - 2.0f * (x * x + z * z);
  R[6] = 2.0f * (y * z - w * x);
  R[8] = 2.0f * (x * z - w * y);
  R[9] = 2.0f * (y * z + w * x);
  R[10] = 1.0f - 2.0f * (x * x + y * y);
}

void dRtoQ(const float* R, float* q) {
  float t = R[0] + R[5] + R[10];
  // With a non-negative trace, s = sqrt(trace + 1) is at least 1, so dividing by it is well
  // conditioned. For the identity, s = 2 gives w = 1, then s = 0.25 and x = y = z = 0.
  if (t >= 0.0f) {
    float s = sqrtfWii(t + 1.0f);
    q[0] = 0.5f * s;
    s = 0.5f / s;
    q[1] = (R[9] - R[6]) * s;
    q[2] = (R[2] - R[8]) * s;
    q[3] = (R[4] - R[1]) * s;
    return;
  }
  int which;   // 0 x, 1 y, 2 z
  // Otherwise the largest diagonal element picks which of x, y, z comes from the square root. This
  // keeps s away from zero before the other three parts are divided by it.
  if (R[5] > R[0]) which = R[10] > R[5] ? 2 : 1;
  else which = R[10] > R[0] ? 2 : 0;
  if (which == 0) {
    float s = sqrtfWii(R[0] - (R[5] + R[10]) + 1.0f);
    q[1] = 0.5f * s;
    s = 0.5f / s;
    q[2] = (R[1] + R[4]) * s;
    q[3] = (R[8] + R[2]) * s;
    q[0] = (R[9] - R[6]) * s;
  } else if (which == 1) {
    float s = sqrtfWii(R[5] - (R[10] + R[0]) + 1.0f);
    q[2] = 0.5f * s;
    s = 0.5f / s;
    q[3] = (R[6] + R[9]) * s;
    q[1] = (R[1] + R[4]) * s;
    q[0] = (R[2] - R[8]) * s;
  } else {
    float s = sqrtfWii(R[10] - (R[0] + R[5]) + 1.0f);
    q[3] = 0.5f * s;
    s = 0.5f / s;
    q[1] = (R[8] + R[2]) * s;
    q[2] = (R[6] + R[9]) * s;
    q[0] = (R[4] - R[1]) * s;
  }
}

void dWtoDQ(const float* w, const float* q, float* dq) {
  dq[0] = 0.5f * (-w[0] * q[1] - w[1] * q[2] - w[2] * q[3]);
  dq[1] = 0.5f * (w[0] * q[0] + w[1] * q[3] - w[2] * q[2]);
  dq[2] = 0.5f * (w[1] * q[0] + w[2] * q[1] - w[0] * q[3]);
  dq[3] = 0.5f * (w[2] * q[0] + w[0] * q[2] - w[1] * q[1]);
}

void dPlaneSpace(const float* n, float* p, float* q) {
  // For a unit n, |n[2]| above 1/sqrt(2) makes n[1]^2 + n[2]^2 exceed 0.5, and otherwise n[0]^2 +
  // n[1]^2 is at least 0.5, so k stays bounded in either branch.
  if (std::fabs(n[2]) > 0.70710677f) {
    float a = n[1] * n[1] + n[2] * n[2];
    float k = 1.0f / sqrtfWii(a);
    p[0] = 0.0f;
    p[1] = -n[2] * k;
    p[2] = n[1] * k;
    // This is q = n x p written out: with p[0] = 0, the first component n[1] p[2] - n[2] p[1]
    // simplifies to a k.
    q[0] = a * k;
    q[1] = -n[0] * p[2];
    q[2] = n[0] * p[1];
  } else {
    float a = n[0] * n[0] + n[1] * n[1];
    float k = 1.0f / sqrtfWii(a);
    p[0] = -n[1] * k;
    p[1] = n[0] * k;
    p[2] = 0.0f;
    q[0] = -n[2] * p[1];
    q[1] = n[2] * p[0];
    q[2] = a * k;
  }
}

// Rounds n up to a multiple of 4, the row stride: 3 gives 4 and 5 gives 8.
static int padded(int n) { return (n + 3) & ~3; }

// Overwrites the lower triangle, diagonal included, with L where A = L L^T, reading only that
// triangle. A pivot <= 0 means A is not positive definite, and returning there leaves A partly
// overwritten.
int dFactorCholesky(float* A, int n) {
  int s = padded(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      float sum = A[i * s + j];
      for (int k = 0; k < j; ++k) sum -= A[i * s + k] * A[j * s + k];
      if (i == j) {
        if (sum <= 0.0f) return 0;
        A[i * s + i] = sqrtfWii(sum);
      } else {
        A[i * s + j] = sum / A[j * s + j];
      }
    }
  }
  return 1;
}

// Solves L L^T x = b in place: a forward pass with L, then a backward pass with L^T, read as
// column i of L.
void dSolveCholesky(const float* L, float* b, int n) {
  int s = padded(n);
  for (int i = 0; i < n; ++i) {
    float sum = b[i];
    for (int k = 0; k < i; ++k) sum -= L[i * s + k] * b[k];
    b[i] = sum / L[i * s + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    float sum = b[i];
    for (int k = i + 1; k < n; ++k) sum -= L[k * s + i] * b[k];
    b[i] = sum / L[i * s + i];
  }
}

int InvertPDMatrix(const float* A, float* Ainv, int n) {
  int s = padded(n);
  // Matrices here are at most 3 x 3 (inertia); larger ones are not used.
  float L[64];
  float x[8];
  // n * s bounds the stack copy: n = 3 needs 12 floats and n = 8 needs 64.
  if (n > 8 || n * s > 64) return 0;
  std::memcpy(L, A, sizeof(float) * n * s);
  if (!dFactorCholesky(L, n)) return 0;
  // Clearing first leaves each row's padding words at zero. Each solve of the unit vector e_i then
  // fills column i of the inverse.
  std::memset(Ainv, 0, sizeof(float) * n * s);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) x[j] = 0.0f;
    x[i] = 1.0f;
    dSolveCholesky(L, x, n);
    for (int j = 0; j < n; ++j) Ainv[j * s + i] = x[j];
  }
  return 1;
}
