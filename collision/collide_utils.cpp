#include "collision/collide_utils.h"

bool contactTubeLn(const SCollisionTube& tube, float extraRadius, const CVector& p, const CVector& d, float* t0,
                   float* t1) {
  if (2.0f * tube.halfLength <= 1.1920929e-06f || extraRadius < 0.0f) return false;
  float R = tube.radius + extraRadius;
  const CVector& u = tube.axis;
  CVector dp = d - u * (d * u);
  CVector w = p - tube.a;
  CVector wp = w - u * (w * u);
  float a = dp.lengthSq();
  if (!(a > kCollideFltEpsilon)) return false;
  float b = wp * dp;
  float c = wp.lengthSq() - R * R;
  float disc = 4.0f * (b * b - a * c);
  if (!(disc >= 0.0f)) return false;
  float root = sqrtfWii(disc);
  if (root < kCollideFltEpsilon) {
    *t0 = -2.0f * b / (2.0f * a);
    *t1 = -3.4028235e+38f;
    return true;
  }
  *t0 = (-2.0f * b - root) / (2.0f * a);
  *t1 = (-2.0f * b + root) / (2.0f * a);
  return true;
}
