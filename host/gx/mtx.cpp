/*
 * Row-major 3x4 affine matrix helpers plus a 4x4 orthographic projection. The 3x4 matrices act as
 * 4x4 ones with an implied bottom row of 0 0 0 1. Concat and Inverse build their result in a local
 * array before copying it out, so the output may alias an input.
 */
#include "host/gx/mtx.h"

#include <cmath>
#include <cstring>

void PSMTXIdentity(Mtx m) {
  std::memset(m, 0, sizeof(float) * 12);
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// memmove, so src and dst may overlap.
void PSMTXCopy(const Mtx src, Mtx dst) { std::memmove(dst, src, sizeof(float) * 12); }

// The implied bottom row adds a's translation once to the product's last column.
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab) {
  float t[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    t[r][3] += a[r][3];
  }
  std::memcpy(ab, t, sizeof t);
}

// Inverts the 3x3 part through its adjugate and sets the translation to -(inverse * t). When the
// determinant is zero or NaN, it returns 0 and leaves inv unchanged.
uint32_t PSMTXInverse(const Mtx m, Mtx inv) {
  float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (det == 0.0f || std::isnan(det)) return 0;
  float id = 1.0f / det;
  float t[3][4];
  t[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
  t[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
  t[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
  t[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
  t[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
  t[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
  t[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
  t[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
  t[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
  for (int r = 0; r < 3; ++r) t[r][3] = -(t[r][0] * m[0][3] + t[r][1] * m[1][3] + t[r][2] * m[2][3]);
  std::memcpy(inv, t, sizeof t);
  return 1;
}

// Arguments come as top, bottom, left, right. x and y map to -1..1, and eye-space depth -n maps to
// -1 while -f maps to 0.
void C_MTXOrtho(Mtx44 m, float t, float b, float l, float r, float n, float f) {
  std::memset(m, 0, sizeof(float) * 16);
  m[0][0] = 2.0f / (r - l);
  m[0][3] = -(r + l) / (r - l);
  m[1][1] = 2.0f / (t - b);
  m[1][3] = -(t + b) / (t - b);
  m[2][2] = -1.0f / (f - n);
  m[2][3] = -f / (f - n);
  m[3][3] = 1.0f;
}
