/*
 * Free helpers for angles, smoothing, vectors, launch velocities, half-precision floats and
 * Euler-to-matrix rotation. They are independent except that clampAngularDisplacement uses wrapPi
 * and calcLaunchVelocityElevationLimit calls calcLaunchVelocity repeatedly while searching over
 * flight time.
 */
#include "core/mathutil.h"

#include <bit>
#include <cmath>

#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/random.h"

float wrapPi(float a) {
  // The negated comparison returns NaN unchanged along with anything already in [-π, π]. For 3π/2:
  // b = 5π/2, less 2π·floor(1.25) gives π/2, less π gives -π/2.
  if (!(std::fabs(a) > kPi)) return a;
  float b = a + kPi;
  b = b - kTwoPi * std::floor(b / kTwoPi);
  return b - kPi;
}

CEulerAngles wrapPi(const CEulerAngles& e) { return CEulerAngles(wrapPi(e.pitch), wrapPi(e.heading), wrapPi(e.bank)); }

float wrap2Pi(float a) {
  // trunc keeps the dividend's sign, so r falls in (-2π, 2π); -π/2 has trunc 0 and becomes 3π/2
  // below.
  float r = a - kTwoPi * std::trunc(a / kTwoPi);
  if (r > kTwoPi) r -= kTwoPi;
  if (r < 0.0f) r += kTwoPi;
  return r;
}

float clampAngularDisplacement(float a, float limit) {
  // An angle already inside the limit is returned unwrapped; otherwise 2π + 0.1 with limit π/4
  // wraps to about 0.1 and is kept.
  if (std::fabs(a) <= limit) return a;
  float w = wrapPi(a);
  if (w < -limit) return -limit;
  if (w > limit) return limit;
  return w;
}

bool isBetween(float low, float value, float high) { return low <= value && value <= high; }

bool isBetween(float value, float limit) { return -limit <= value && value <= limit; }

float lag(float target, float rate, float current, float dt) {
  // The step covers the fraction rate·dt of the gap: target 10, current 0, rate 2, dt 0.1 gives 2.
  // A fraction of 1 or more, or a rate of zero or less, jumps straight to the target.
  if (rate * dt >= 1.0f || rate <= 0.0f) return target;
  return current + dt * rate * (target - current);
}

CEulerAngles lagGracefully(const CEulerAngles& current, const CEulerAngles& target, float maxRate, float dt,
                           float factor) {
  float limit = maxRate * dt;
  // Each axis moves by factor times its plain difference, clamped to ±maxRate·dt; nothing is
  // wrapped.
  auto step = [&](float c, float t) {
    float s = (t - c) * factor;
    if (s < -limit) s = -limit;
    if (s > limit) s = limit;
    return c + s;
  };
  return CEulerAngles(step(current.pitch, target.pitch), step(current.heading, target.heading),
                      step(current.bank, target.bank));
}

bool isWithinTolerance(const CVector& a, const CVector& b, float tol) {
  for (int i = 0; i < 3; ++i)
    if (!(b[i] - tol <= a[i] && a[i] <= b[i] + tol)) return false;
  return true;
}

CVector computeNormal(const CVector& a, const CVector& b, const CVector& c) {
  // The sign of the normal follows the winding order a, b, c.
  CVector n = crossProduct(b - a, c - b);
  n.normalize();
  return n;
}

CVector vectorPerpendicularTo(const CVector& v) {
  // Zeroing the smallest-magnitude component and swapping the other two with one negated gives a
  // dot product of zero, e.g. (0, -z, y)·(x, y, z) = 0, and keeps the result away from zero length
  // for any nonzero v.
  float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  if (ax <= ay && ax <= az) return CVector(0.0f, -v.z, v.y);
  if (ay <= az) return CVector(-v.z, 0.0f, v.x);
  return CVector(-v.y, v.x, 0.0f);
}

CVector perturbVector(const CVector& v, float pitchRange, float headingRange) {
  float h = headingRange * randomSigned();
  float p = pitchRange * randomSigned();
  float sh = std::sin(h), ch = std::cos(h), sp = std::sin(p), cp = std::cos(p);
  if (v.x == 0.0f && v.z == 0.0f) return CVector(sh * v.y * sp, v.y * cp, ch * v.y * sp);
  float len = sqrtfWii(v.x * v.x + v.z * v.z);
  float y = v.y * cp - len * sp;
  float k = cp + v.y * sp / len;
  return CVector(k * (v.z * sh + v.x * ch), y, k * (v.z * ch - v.x * sh));
}

CVector perturbVector(const CVector& v, float angle) {
  // The axis is perpendicular to v, so v is tipped by a random angle scaled from angle.
  if (angle <= 0.0f) return v;
  CVector r;
  r.x = randomSigned();
  r.y = randomSigned();
  r.z = randomSigned();
  CVector axis = crossProduct(r, v);
  axis.normalize();
  float a = angle * randomUnit();
  CXForm turn;
  turn.setRotationFromQuat(quatRotAxis(a, axis));
  return turn.rotate(v);
}

CVector calcLaunchVelocity(const CVector& from, const CVector& to, float time, float gravity) {
  CVector delta = to - from;
  float dist = delta.length();
  CVector u = dist > 0.0f ? delta / dist : CVector(0.0f, 0.0f, 0.0f);
  // With no positive time the unit direction itself is returned.
  if (time <= 0.0f) return u;
  CVector d = u * dist;
  float h = sqrtfWii(d.x * d.x + d.z * d.z);
  CVector k(u.x, 0.0f, u.z);
  k.normalize();
  // Solving delta.y = vy·t - g·t²/2 gives vy = delta.y/t + g·t/2: level ground, t = 2, g = 32
  // gives vy = 32.
  return CVector(k.x * h / time, 0.5f * gravity * time + delta.y / time, k.z * h / time);
}

CVector calcLaunchVelocityElevationLimit(const CVector& from, const CVector& to, float minElevation,
                                         float maxElevation) {
  const float kOneDegree = 0.01745329f;
  const bool wideRange = maxElevation - minElevation > kOneDegree;
  // Bisects flight time between lo and hi with gravity 32 and at most 100 steps; with a range
  // wider than one degree a bound close to t is pushed out, by 10 above or down to 0 below.
  float t = 1.0f, lo = 1.0f, hi = 10.0f;
  CVector v(0.0f, 0.0f, 0.0f);
  bool done = false;
  for (int iteration = 0; !done && iteration < 100; ++iteration) {
    v = calcLaunchVelocity(from, to, t, 32.0f);
    float hs = sqrtfWii(v.x * v.x + v.z * v.z);
    float e = v.y == 0.0f ? 0.0f : hs == 0.0f ? (v.y > 0.0f ? kHalfPi : -kHalfPi) : std::atan2(v.y, hs);
    if (e < minElevation) {  // too flat: fly longer
      lo = t;
      if (hi - t <= 0.5f && wideRange) hi = t + 10.0f;
      t = t + 0.5f * (hi - t);
    } else if (e > maxElevation) {  // too steep: fly shorter
      hi = t;
      if (t - lo <= 0.5f && wideRange) lo = 0.0f;
      t = t - 0.5f * (t - lo);
    } else if (hi - lo <= 0.5f) {
      done = true;
    } else {  // within range: look for a flatter arc that still fits
      hi = t;
      done = t <= lo;
      t = t - 0.5f * (t - lo);
    }
  }
  return v;
}

uint16_t floatToHalf(float f) {
  uint32_t b = std::bit_cast<uint32_t>(f);
  uint32_t a = b & 0x7fffffffu;
  uint32_t s = (b >> 16) & 0x8000u;
  // Magnitudes past the largest value that rounds to a finite half, NaN included, return the sign
  // with every exponent and mantissa bit set.
  if (a > 0x47ffefffu) return uint16_t(s | 0x7fffu);
  uint32_t m;
  // Below 2^-14 the result is subnormal: the implicit bit is restored and shifted right by 113
  // less the exponent, and 24 or more places leaves zero.
  if (a < 0x38800000u) {
    uint32_t shift = 113u - (a >> 23);
    m = shift >= 24u ? 0u : ((a & 0x7fffffu) | 0x800000u) >> shift;
  } else {
    m = a - 0x38000000u;
  }
  // Rounds half to even: low 13 bits of 0x1000 with bit 13 clear add up to 0x1fff and do not
  // carry.
  m = m + ((m >> 13) & 1u) + 0xfffu;
  return uint16_t(s | (m >> 13));
}

float halfToFloat(uint16_t h) {
  uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t e = (h >> 10) & 0x1fu;
  uint32_t m = h & 0x3ffu;
  if (e != 0) return std::bit_cast<float>(sign | ((e + 112u) << 23) | (m << 13));
  if (m == 0) return std::bit_cast<float>(sign);
  uint32_t k = 0;
  // Subnormal halves are normalised; m = 1 takes k = 10, exponent 103, which is 2^-24.
  while (!(m & 0x400u)) {
    m <<= 1;
    ++k;
  }
  return std::bit_cast<float>(sign | ((113u - k) << 23) | ((m & 0x3ffu) << 13));
}

void rotationFromAngles(const CEulerAngles& a, CMatrix& r) {
  const float sh = std::sin(a.heading), ch = std::cos(a.heading);
  const float sp = std::sin(a.pitch), cp = std::cos(a.pitch);
  const float sb = std::sin(a.bank), cb = std::cos(a.bank);
  // Column 2 is (cp·sh, -sp, cp·ch), unit length and free of bank; bank enters only columns 0 and
  // 1.
  r.m[0][0] = cb * ch + sb * sp * sh;
  r.m[0][1] = -sb * ch + cb * sp * sh;
  r.m[0][2] = cp * sh;
  r.m[1][0] = sb * cp;
  r.m[1][1] = cb * cp;
  r.m[1][2] = -sp;
  r.m[2][0] = -cb * sh + sb * sp * ch;
  r.m[2][1] = sb * sh + cb * sp * ch;
  r.m[2][2] = cp * ch;
}
