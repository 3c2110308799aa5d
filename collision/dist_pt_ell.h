#pragma once
// Distance from a 2-D point to an ellipse by a bounded Newton iteration (the
// cylinder colliders and the cylinder-triangle test share it). A pure
// function, kept inline.

#include <cmath>

// An ellipse in a 2-D frame: centre (not read by distPtEll), unit axes u and
// v, radius along u and along v.
struct SEllipse {
  float centre[2];
  float u[2];
  float v[2];
  float ru, rv;
};

// point: relative to the ellipse centre. Returns the signed distance (negative
// inside) and writes the closest point and the unit outward normal there, both
// in the caller's frame. mode 0 starts from outside the ellipse, mode 1 from
// inside; callers try both when the point is near the ellipse.
inline float distPtEll(const float point[2], const SEllipse& e, float closest[2], float normal[2], int mode) {
  const float x0 = point[0] * e.u[0] + point[1] * e.u[1];
  const float y0 = point[0] * e.v[0] + point[1] * e.v[1];
  const float A2 = e.ru * e.ru, B2 = e.rv * e.rv;
  const float x02 = x0 * x0, y02 = y0 * y0;
  float t;
  if (mode == 0) {
    t = x02 / A2 + y02 / B2 > 1.0f ? std::sqrt((x02 + y02) * (A2 > B2 ? A2 : B2)) : 0.0f;
  } else {
    float m = 6.0f * (A2 + B2);
    float disc = m * m - 24.0f * (4.0f * A2 * B2 + A2 * A2 + B2 * B2 - A2 * x02 - B2 * y02);
    t = disc <= 0.0f ? -m / 12.0f : (-m + std::sqrt(disc)) / 12.0f;
  }
  float step = 0.0f, P = t + A2, Q = t + B2;
  for (int i = 0; i < 25; ++i) {
    P = t + A2;
    Q = t + B2;
    float den = 2.0f * (P * Q * Q + Q * P * P - Q * A2 * x02 - P * B2 * y02);
    if (den == 0.0f) break;
    step = (P * P * Q * Q - Q * Q * A2 * x02 - P * P * B2 * y02) / den;
    t -= step;
    if (i >= 4 && !(std::fabs(step) > 4.7683716e-07f * (1.0f + std::fabs(t)))) break;
  }
  P = t + A2;
  Q = t + B2;
  float xc = x0, yc = y0, nx = x0, ny = y0;
  if (std::fabs(step) <= 2.3841858e-06f * (1.0f + std::fabs(t)) && std::fabs(P) >= 1.1920929e-07f &&
      std::fabs(Q) >= 1.1920929e-07f) {
    xc = A2 * x0 / P;
    yc = B2 * y0 / Q;
    nx = xc / A2;
    ny = yc / B2;
  }
  float dist = std::sqrt((xc - x0) * (xc - x0) + (yc - y0) * (yc - y0));
  if (t < 0.0f) dist = -dist;
  closest[0] = xc * e.u[0] + yc * e.v[0];
  closest[1] = xc * e.u[1] + yc * e.v[1];
  float wx = nx * e.u[0] + ny * e.v[0], wy = nx * e.u[1] + ny * e.v[1];
  float len = std::sqrt(wx * wx + wy * wy);
  if (len <= 5.877472e-39f) {
    normal[0] = 1.0f;
    normal[1] = 0.0f;
  } else {
    normal[0] = wx / len;
    normal[1] = wy / len;
  }
  return dist;
}
