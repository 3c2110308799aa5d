#pragma once
// CQuat and the conversions between quaternions, CMatrix (column form), the
// 3x3 block of a CXForm (row form), CEulerAngles and direction vectors.
//
// A unit quaternion (cos(a/2), sin(a/2)*u) turns by a about the unit axis u
// (right-hand rule); q and -q are the same rotation. R(q) is its rotation
// matrix in column form. An L2P rotation has C = Ry(heading)*Rx(pitch)*Rz(bank).
//
// CQuat::operator* is the Hamilton product with its arguments swapped:
// a*b == b (x) a, so that quat2xform(a*b) == quat2xform(a) * quat2xform(b),
// i.e. a*b turns by a first, then by b, in the order of CXForm products.

#include "core/matrix.h"

class CQuat {
public:
  float w, x, y, z;  // w the scalar part

  CQuat() = default;
  constexpr CQuat(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}

  void identity() { w = 1.0f; x = y = z = 0.0f; }
  CQuat operator*(const CQuat& b) const;   // b (x) a: this rotation, then b
  CQuat& operator*=(const CQuat& b) { return *this = *this * b; }
  bool operator==(const CQuat& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
  // angle := wrapPi(2 atan2(|v|, w)) in radians; axis := v/|v| or 0. Either pointer may be null.
  void extractAngleAndAxis(float* angle, CVector* axis) const;
};

extern const CQuat quatIdentity;  // (1, 0, 0, 0)

CQuat conjugate(const CQuat& q);                          // (w, -x, -y, -z)
// Spherical interpolation the short way; t <= 0 gives a, t >= 1 gives b exactly.
// Keys closer than cos > 0.99999 blend linearly (not renormalised).
CQuat slerp(const CQuat& a, const CQuat& b, float t);
CQuat squad(const CQuat& a, const CQuat& b, const CQuat& c, const CQuat& d, float t);
CQuat squad_computeIntermediatePoint(const CQuat& p, const CQuat& q, const CQuat& n);
CQuat quatRotX(float a);                                  // a radians about +x
CQuat quatRotAxis(float a, const CVector& axis);          // axis used as given
CQuat quatPow(const CQuat& q, float t);                   // the angle scaled by t
CQuat quatRotVectorIntoVector(const CVector& a, const CVector& b);  // shortest arc, unit a and b
CXForm quat2xform(const CQuat& q);                        // block R(q)^T, translation 0
CQuat xform2quat(const CXForm& x);                        // toQuatL2P of the block's transpose
CQuat euler2quat_L2P(const CEulerAngles& angles);
CQuat euler2quat_P2L(const CEulerAngles& angles);         // conjugate of the L2P form
CEulerAngles quat2euler_L2P(const CQuat& q);
CEulerAngles quat2euler_P2L(const CQuat& q);
// Rotation by slerp, row scales and translation linearly; t outside (0, 1)
// returns a copy of the nearer end.
CXForm xformTween(const CXForm& a, const CXForm& b, float t);
CVector orient2Delta(const CEulerAngles& angles);         // (sin h cos p, -sin p, cos h cos p)
CEulerAngles delta2Orient(const CVector& v);              // angles facing v, bank 0

static_assert(sizeof(CQuat) == 16, "w, x, y, z");

inline CQuat conjugate(const CQuat& q) { return CQuat(q.w, -q.x, -q.y, -q.z); }
