#pragma once
// The rigid-body code's own plain-array math. All single precision.
//
// Layouts used by every physics file:
// - dVector3: x, y, z and a fourth word kept at 0.
// - dMatrix3: 3 rows of 4 floats, element (r, c) at 4r + c, fourth words 0;
//   columns 0, 1, 2 are a body's local x, y, z axes in world coordinates, so
//   world = R * local.
// - dQuaternion: w, x, y, z (w the scalar part).
// Square roots go through sqrtfWii (0 for arguments <= 0).

#include "core/platform_startup.h"

typedef float dVector3[4];
typedef float dVector4[4];
typedef float dMatrix3[12];
typedef float dQuaternion[4];

inline constexpr float kPhysInfinity = __builtin_huge_valf();

// Small inline vector helpers over the first three floats.
inline float dDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void dCross(float* r, const float* a, const float* b) {   // r may not alias a or b
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
}
inline void dCopy3(float* r, const float* a) { r[0] = a[0]; r[1] = a[1]; r[2] = a[2]; }
inline void dSet3(float* r, float x, float y, float z) { r[0] = x; r[1] = y; r[2] = z; }
inline void dZero3(float* r) { r[0] = r[1] = r[2] = 0.0f; }
inline float dLengthSq(const float* a) { return dDot(a, a); }
inline float dLength(const float* a) { return sqrtfWii(dLengthSq(a)); }
// r = R * v (world from local); r may not alias v.
inline void dMultiply0_331(float* r, const float* R, const float* v) {
  r[0] = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
  r[1] = R[4] * v[0] + R[5] * v[1] + R[6] * v[2];
  r[2] = R[8] * v[0] + R[9] * v[1] + R[10] * v[2];
}
// r = R^T * v (local from world); r may not alias v.
inline void dMultiply1_331(float* r, const float* R, const float* v) {
  r[0] = R[0] * v[0] + R[4] * v[1] + R[8] * v[2];
  r[1] = R[1] * v[0] + R[5] * v[1] + R[9] * v[2];
  r[2] = R[2] * v[0] + R[6] * v[1] + R[10] * v[2];
}

void Normalize3(float* v);          // in place; zero vector -> (1, 0, 0); overflow-safe
void Normalize4(float* q);          // in place; zero -> (1, 0, 0, 0)
void dRSetIdentity(float* R);
// First column a normalised, second b made perpendicular to a and normalised,
// third a x b. A zero a, or b parallel to a, leaves R unchanged; after two
// passes that do not give an orthonormal frame R becomes the identity.
void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz);
void dQMultiply0(float* qa, const float* qb, const float* qc);   // qa = qb qc
void dQMultiply1(float* qa, const float* qb, const float* qc);   // qa = conj(qb) qc
void dQMultiply2(float* qa, const float* qb, const float* qc);   // qa = qb conj(qc)
void dQMultiply3(float* qa, const float* qb, const float* qc);   // qa = conj(qb) conj(qc)
void dQtoR(const float* q, float* R);                            // fourth words not written
void dRtoQ(const float* R, float* q);
void dWtoDQ(const float* w, const float* q, float* dq);          // dq = 0.5 (0, w) q
// Two unit vectors p, q perpendicular to the unit vector n and to each other.
void dPlaneSpace(const float* n, float* p, float* q);

// Cholesky routines over n x n matrices with rows padded to a multiple of 4.
int dFactorCholesky(float* A, int n);                  // 0 when a pivot is <= 0
void dSolveCholesky(const float* L, float* b, int n);
int InvertPDMatrix(const float* A, float* Ainv, int n); // 0 when A does not decompose
