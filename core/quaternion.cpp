/*
 * Implements the quaternion arithmetic and conversions declared in the header. Three private
 * helpers do the core work: hamilton multiplies, rotationOfQuat builds a column-form 3x3 rotation,
 * and quatOfRotation recovers a quaternion from one. CMatrix holds that column form directly,
 * while CXForm holds its transpose, so the CXForm routines transpose on the way in or out and
 * otherwise reuse the same helpers. xformTween strips the row scales, interpolates the rotation
 * with slerp and then restores the scales.
 */
#include "core/quaternion.h"

#include <cmath>

#include "core/mathutil.h"

const CQuat quatIdentity(1.0f, 0.0f, 0.0f, 0.0f);

namespace {

// The Hamilton product a (x) b: R(a (x) b) = R(a) * R(b).
CQuat hamilton(const CQuat& a, const CQuat& b) {
  // The scalar part is aw*bw minus the dot product of the vector parts, and the vector part is
  // aw*bv + bw*av + av x bv. Example: a = (0,1,0,0) and b = (0,0,1,0) give (0,0,0,1), so i (x) j =
  // k.
  return CQuat(a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z),
               a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y),
               a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
               a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x));
}

// The column-form rotation of q/|q| (s = 2/|q|^2 in place of 2).
void rotationOfQuat(const CQuat& q, float c[3][3]) {
  // Scaling by s = 2/n makes a non-unit q give the same rotation as q/|q|. Example: q = (2,0,0,0)
  // has n = 4 and s = 0.5, every product is zero, and the result is the identity.
  float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
  float s = 2.0f / n;
  float xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
  float xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
  float wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
  // Example: q = (0.7071, 0.7071, 0, 0), a quarter turn about x, gives xx = wx = 1, so c[1][1] =
  // c[2][2] = 0, c[1][2] = -1 and c[2][1] = 1, which carries +y to +z.
  c[0][0] = 1.0f - (yy + zz); c[0][1] = xy - wz;          c[0][2] = xz + wy;
  c[1][0] = xy + wz;          c[1][1] = 1.0f - (xx + zz); c[1][2] = yz - wx;
  c[2][0] = xz - wy;          c[2][1] = yz + wx;          c[2][2] = 1.0f - (xx + yy);
}

// Shepperd's method on a column-form rotation; ties between diagonal
// elements go to the later axis.
CQuat quatOfRotation(float c00, float c01, float c02, float c10, float c11, float c12, float c20, float c21,
                     float c22) {
  CQuat q;
  // Each branch takes its largest component from a square root, which keeps s well away from 0
  // before dividing by it. The other three come from off-diagonal sums or differences. Example: a
  // quarter turn about x has trace 1, so s = 1.414, w = 0.7071 and x = f * (1 - (-1)) = 0.7071.
  float trace = c00 + c11 + c22;
  if (trace > 0.0f) {
    float s = sqrtfWii(1.0f + trace);
    float f = 0.5f / s;
    q.w = s * 0.5f;
    q.x = f * (c21 - c12);
    q.y = f * (c02 - c20);
    q.z = f * (c10 - c01);
  } else if (c00 > c11 && c00 > c22) {
    float s = sqrtfWii(1.0f + c00 - (c11 + c22));
    float f = 0.5f / s;
    q.x = s * 0.5f;
    q.y = f * (c10 + c01);
    q.z = f * (c20 + c02);
    q.w = f * (c21 - c12);
  } else if (c00 <= c11 && c11 > c22) {
    float s = sqrtfWii(1.0f + c11 - (c22 + c00));
    float f = 0.5f / s;
    q.y = s * 0.5f;
    q.z = f * (c21 + c12);
    q.x = f * (c01 + c10);
    q.w = f * (c02 - c20);
  } else {
    float s = sqrtfWii(1.0f + c22 - (c00 + c11));
    float f = 0.5f / s;
    q.z = s * 0.5f;
    q.x = f * (c02 + c20);
    q.y = f * (c12 + c21);
    q.w = f * (c10 - c01);
  }
  return q;
}

// Pitch and its cosine from the sine of the pitch, held at +-pi/2 near the poles.
float pitchFromSine(float s, float& cp) {
  // Past +-0.99999 the cosine is reported as exactly 0 so callers can detect the clamp; otherwise
  // cp is at least about 0.0045.
  if (s < -0.99999f) {
    cp = 0.0f;
    return -kHalfPi;
  }
  if (s > 0.99999f) {
    cp = 0.0f;
    return kHalfPi;
  }
  cp = sqrtfWii(1.0f - s * s);
  return std::asin(s);
}

}  // namespace

CQuat CQuat::operator*(const CQuat& b) const { return hamilton(b, *this); }

void CQuat::extractAngleAndAxis(float* angle, CVector* axis) const {
  // For a unit q, len is |sin(a/2)|. atan2 sees only the ratio len/w, so q need not be unit. Since
  // len >= 0, the doubled angle lies in [0, 2pi] before wrapPi. Example: (0,1,0,0) gives 2 * pi/2
  // = pi.
  float len = sqrtfWii(x * x + y * y + z * z);
  if (angle) *angle = wrapPi(2.0f * std::atan2(len, w));
  if (axis) {
    if (len > 0.0f)
      axis->set(x / len, y / len, z / len);
    else
      axis->zero();
  }
}

CQuat slerp(const CQuat& a, const CQuat& bIn, float t) {
  if (t <= 0.0f) return a;
  if (t >= 1.0f) return bIn;
  CQuat b = bIn;
  float c = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  // A negative 4D dot product puts b on the far hemisphere; -b is the same rotation and gives the
  // shorter arc.
  if (c < 0.0f) {
    b = CQuat(-b.w, -b.x, -b.y, -b.z);
    c = -c;
  }
  float k0, k1;
  // Example: a = identity, b = (0.7071,0.7071,0,0), t = 0.5 gives c = s = 0.7071 and omega = pi/4.
  // Then k0 = k1 = 0.5412, and the result is (0.9239, 0.3827, 0, 0), an eighth turn about x.
  if (c > 0.99999f) {
    k0 = 1.0f - t;
    k1 = t;
  } else {
    float s = sqrtfWii(1.0f - c * c);
    float omega = std::atan2(s, c);
    k0 = std::sin((1.0f - t) * omega) / s;
    k1 = std::sin(t * omega) / s;
  }
  return CQuat(k0 * a.w + k1 * b.w, k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z);
}

CQuat squad(const CQuat& a, const CQuat& b, const CQuat& c, const CQuat& d, float t) {
  // The weight 2t(1-t) is 0 at both ends and 0.5 at the middle. So t = 0 gives a and t = 1 gives
  // b, while c and d only bend the path between them.
  return slerp(slerp(a, b, t), slerp(c, d, t), 2.0f * t * (1.0f - t));
}

CQuat squad_computeIntermediatePoint(const CQuat& p, const CQuat& q, const CQuat& n) {
  // For each neighbour r, e = m (x) r, and e's vector part is scaled by acos(e.w) and summed.
  // Example: p = n = q for a unit q gives e = (-1,0,0,0) both times, so the sum is zero and the
  // result is q.
  const CQuat m(-q.w, q.x, q.y, q.z);
  CVector sum(0.0f, 0.0f, 0.0f);
  const CQuat* keys[2] = {&n, &p};
  for (const CQuat* r : keys) {
    CQuat e = hamilton(m, *r);
    // Rounding can push e.w just past +-1, where acos is undefined, so those cases are pinned to
    // pi and 0.
    float theta = e.w <= -1.0f ? kPi : e.w >= 1.0f ? 0.0f : std::acos(e.w);
    sum += CVector(e.x, e.y, e.z) * theta;
  }
  CVector u = sum * -0.25f;
  float l = sqrtfWii(u.lengthSq());
  CQuat e(1.0f, 0.0f, 0.0f, 0.0f);
  if (l != 0.0f) {
    CVector v = u * (std::sin(l) / l);
    e = CQuat(std::cos(l), v.x, v.y, v.z);
  }
  return hamilton(q, e);
}

CQuat quatRotX(float a) { return CQuat(std::cos(a * 0.5f), std::sin(a * 0.5f), 0.0f, 0.0f); }

CQuat quatRotAxis(float a, const CVector& axis) {
  float s = std::sin(a * 0.5f);
  return CQuat(std::cos(a * 0.5f), s * axis.x, s * axis.y, s * axis.z);
}

// Example: a quarter turn about x with t = 0.5 gives an eighth turn about x. The identity has
// angle 0, so it returns (1,0,0,0) despite its zero axis.
CQuat quatPow(const CQuat& q, float t) {
  float angle;
  CVector axis;
  q.extractAngleAndAxis(&angle, &axis);
  return quatRotAxis(angle * t, axis);
}

CQuat quatRotVectorIntoVector(const CVector& a, const CVector& b) {
  // A NaN dot product is treated as perpendicular, and the clamp keeps 1 + d within [0, 2] despite
  // rounding.
  float d = a * b;
  if (d != d) d = 0.0f;
  if (d > 1.0f) d = 1.0f;
  if (d < -1.0f) d = -1.0f;
  // By the half-angle identity, w2 = cos^2(theta/2), the squared scalar part of the shortest-arc
  // rotation.
  float w2 = 0.5f * (1.0f + d);
  CVector c = crossProduct(a, b);
  float w = sqrtfWii(w2);
  if (w < 0.02f) {
    // Nearly opposite: the cross product says little, so pick any perpendicular.
    CVector axis = c;
    // Exactly opposite vectors leave no usable cross product. Crossing with +y, or with +x when a
    // lies nearly along y, yields some perpendicular axis.
    if (axis.length() < 0.000001f) {
      axis = crossProduct(a, kUnitVectorY);
      if (axis.length() < 0.01f) axis = crossProduct(a, kUnitVectorX);
    }
    axis.normalize();
    CVector v = axis * sqrtfWii(1.0f - w2);
    return CQuat(w, v.x, v.y, v.z);
  }
  // |a x b| = sin(theta) = 2w sin(theta/2), so scaling by 0.5/w leaves length sin(theta/2) and a
  // unit quaternion. Example: a = +x, b = +y gives (0.7071, 0, 0, 0.7071).
  CVector v = c * (0.5f / w);
  if (w < 0.05f) w = sqrtfWii(std::fmax(0.0f, 1.0f - v.lengthSq()));
  return CQuat(w, v.x, v.y, v.z);
}

void CMatrix::fromQuatL2P(const CQuat& q) { rotationOfQuat(q, m); }

CQuat CMatrix::toQuatL2P() const {
  return quatOfRotation(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

void CXForm::setRotationFromQuat(const CQuat& q) {
  float c[3][3];
  rotationOfQuat(q, c);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = c[j][i];
}

CXForm quat2xform(const CQuat& q) {
  CXForm x;
  x.setRotationFromQuat(q);
  x.noTrans();
  x.m[0][3] = x.m[1][3] = x.m[2][3] = 0.0f;
  x.m[3][3] = 1.0f;
  return x;
}

CQuat xform2quat(const CXForm& x) {
  const auto& m = x.m;  // C = M^T
  return quatOfRotation(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
}

CQuat euler2quat_L2P(const CEulerAngles& a) {
  float sp = std::sin(a.pitch * 0.5f), cp = std::cos(a.pitch * 0.5f);
  float sh = std::sin(a.heading * 0.5f), ch = std::cos(a.heading * 0.5f);
  float sb = std::sin(a.bank * 0.5f), cb = std::cos(a.bank * 0.5f);
  // This is the expanded product qy(heading) (x) qx(pitch) (x) qz(bank) of the half-angle
  // quaternions.
  return CQuat(ch * cp * cb + sh * sp * sb, ch * sp * cb + sh * cp * sb, sh * cp * cb - ch * sp * sb,
               ch * cp * sb - sh * sp * cb);
}

CQuat euler2quat_P2L(const CEulerAngles& a) { return conjugate(euler2quat_L2P(a)); }

CEulerAngles quat2euler_L2P(const CQuat& q) {
  CEulerAngles e;
  // s is sin(pitch); for a pure pitch q = (cos p/2, sin p/2, 0, 0) it equals 2 sin(p/2) cos(p/2).
  // Near the poles, bank is set to 0 and heading carries the whole turn.
  float s = 2.0f * (q.w * q.x - q.y * q.z);
  if (s < -0.99999f || s > 0.99999f) {
    e.pitch = s < 0.0f ? -kHalfPi : kHalfPi;
    e.bank = 0.0f;
    e.heading = std::atan2(q.w * q.y - q.x * q.z, 0.5f - q.y * q.y - q.z * q.z);
  } else {
    e.pitch = std::asin(s);
    e.heading = std::atan2(q.x * q.z + q.w * q.y, 0.5f - q.x * q.x - q.y * q.y);
    e.bank = std::atan2(q.x * q.y + q.w * q.z, 0.5f - q.x * q.x - q.z * q.z);
  }
  return e;
}

CEulerAngles quat2euler_P2L(const CQuat& q) { return quat2euler_L2P(conjugate(q)); }

CEulerAngles CMatrix::extractPBH() const {
  CEulerAngles e;
  float cp;
  e.pitch = pitchFromSine(-m[1][2], cp);
  // Unclamped, pitchFromSine leaves cp of at least about 0.0045, so this branch effectively runs
  // only at the clamped poles.
  if (cp <= 0.0000001f) {
    e.bank = 0.0f;
    e.heading = std::atan2(-m[2][0], m[0][0]);
  } else {
    e.heading = std::atan2(m[0][2], m[2][2]);
    e.bank = std::atan2(m[1][0], m[1][1]);
  }
  return e;
}

CEulerAngles CXForm::extractPBH_L2P() const {
  // Columns, not rows, are measured; a uniform scale cancels out of every
  // ratio below, and the bank uses the unscaled elements for the same reason.
  float k[3];
  // A zero-length column gives a factor of 0 instead of an infinity.
  for (int j = 0; j < 3; ++j) {
    float len = sqrtfWii(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
    k[j] = len > 0.0f ? 1.0f / len : 0.0f;
  }
  CEulerAngles e;
  float cp;
  // m is the transpose of the column form, so m[2][1], m[0][2] and m[2][0] stand for C[1][2],
  // C[2][0] and C[0][2] in extractPBH.
  e.pitch = pitchFromSine(-m[2][1] * k[1], cp);
  if (cp < 0.0000001f) {
    e.bank = 0.0f;
    e.heading = std::atan2(-m[0][2] * k[2], m[0][0] * k[0]);
  } else {
    e.heading = std::atan2(m[2][0] * k[0], m[2][2] * k[2]);
    e.bank = std::atan2(m[0][1], m[1][1]);
  }
  return e;
}

CXForm xformTween(const CXForm& a, const CXForm& b, float t) {
  if (t <= 0.0f) return a;
  if (t >= 1.0f) return b;
  float sa[3], sb[3];
  CXForm na = a, nb = b;
  for (int i = 0; i < 3; ++i) {
    sa[i] = a.getRow(i).length();
    sb[i] = b.getRow(i).length();
    // Each row is divided by its length so that xform2quat sees a pure rotation.
    na.setRow(i, a.getRow(i) / sa[i]);
    nb.setRow(i, b.getRow(i) / sb[i]);
  }
  CQuat q = slerp(xform2quat(na), xform2quat(nb), t);
  CXForm r;
  r.setRotationFromQuat(q);
  // Each row's scale is interpolated linearly: sa = 1, sb = 3, t = 0.25 gives 1.5.
  for (int i = 0; i < 3; ++i) r.setRow(i, r.getRow(i) * (sa[i] + t * (sb[i] - sa[i])));
  r.setTrans(a.getTrans() * (1.0f - t) + b.getTrans() * t);
  r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
  r.m[3][3] = 1.0f;
  return r;
}

CVector orient2Delta(const CEulerAngles& a) {
  float sp = std::sin(a.pitch), cp = std::cos(a.pitch);
  float sh = std::sin(a.heading), ch = std::cos(a.heading);
  // Positive pitch points down. Example: heading pi/2 and pitch 0 give (1, 0, 0).
  return CVector(sh * cp, -sp, ch * cp);
}

CEulerAngles delta2Orient(const CVector& v) {
  // A vertical vector has no heading, so heading is 0 and upward (v.y > 0) is pitch -pi/2.
  // Example: v = (1,0,0) gives pitch 0 and heading pi/2, which orient2Delta maps back.
  if (v.x == 0.0f && v.z == 0.0f) return CEulerAngles(v.y > 0.0f ? -kHalfPi : kHalfPi, 0.0f, 0.0f);
  return CEulerAngles(-std::atan2(v.y, sqrtfWii(v.x * v.x + v.z * v.z)), std::atan2(v.x, v.z), 0.0f);
}
