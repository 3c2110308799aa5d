#pragma once
// CVector and CEulerAngles: the value types of 3-D math.
//
// Conventions used by every subsystem: lengths in feet, angles in radians,
// +y up. With all Euler angles zero an object faces +z, its up axis is +y and
// its side axis +x. A positive heading turns forward from +z toward +x, a
// positive pitch tilts forward from +z toward -y (nose down), a positive bank
// turns the side axis from +x toward +y.
//
// Lengths and normalisation go through sqrtfWii (0 for a zero vector, so a
// zero vector normalises to zero).

#include "core/platform_startup.h"

class CVector {
public:
  float x, y, z;

  CVector() = default;                           // components left unset
  constexpr CVector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  void set(float ax, float ay, float az) { x = ax; y = ay; z = az; }
  void zero() { x = y = z = 0.0f; }
  float& operator[](int i) { return (&x)[i]; }   // 0 x, 1 y, 2 z
  float operator[](int i) const { return (&x)[i]; }

  CVector operator+(const CVector& b) const;
  CVector operator-(const CVector& b) const;
  CVector operator-() const;
  CVector operator*(float s) const;
  CVector operator/(float s) const;
  float operator*(const CVector& b) const;       // dot product
  CVector& operator+=(const CVector& b);
  CVector& operator-=(const CVector& b);
  CVector& operator*=(float s);
  CVector& operator/=(float s);
  bool operator==(const CVector& b) const;       // exact
  bool operator!=(const CVector& b) const { return !(*this == b); }

  float lengthSq() const;
  float length() const;                          // sqrtfWii(lengthSq())
  float normalize();                             // to unit length; zero stays zero; returns the old length
  CVector normalized() const;
};

CVector operator*(float s, const CVector& v);
float dotProduct(const CVector& a, const CVector& b);
// a x b = (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x)
CVector crossProduct(const CVector& a, const CVector& b);
CVector operator%(const CVector& a, const CVector& b);  // cross product
float distance(const CVector& a, const CVector& b);     // sqrtfWii(|a - b|^2)
float distanceSq(const CVector& a, const CVector& b);

// Euler angles in radians, in this order in memory and in binary files.
class CEulerAngles {
public:
  float pitch, heading, bank;

  CEulerAngles() = default;                      // angles left unset
  constexpr CEulerAngles(float p, float h, float b) : pitch(p), heading(h), bank(b) {}
  void set(float p, float h, float b) { pitch = p; heading = h; bank = b; }
  bool operator==(const CEulerAngles& o) const { return pitch == o.pitch && heading == o.heading && bank == o.bank; }
  bool operator!=(const CEulerAngles& o) const { return !(*this == o); }
};

extern const CVector vzero;             // (0, 0, 0)
extern const CVector kZeroVector;       // (0, 0, 0)
extern const CVector kMaxVector;        // 2^31 in each component
extern const CVector kUnitVectorX;
extern const CVector kUnitVectorY;
extern const CVector kUnitVectorZ;
extern const CEulerAngles kZeroEulerAngles;
extern const CEulerAngles kMaxEulerAngles;  // 2^31 in each angle

// Unconditional byte reversal of each float, for data of the other byte order.
// Files read on this host are already in its order (see core/math_io.h).
void swapBytes32(void* word);             // reverses the 4 bytes at word
void SwapBytes(CVector& v);
void SwapBytes(CEulerAngles& a);

// ---- inline bodies ---------------------------------------------------------

inline CVector CVector::operator+(const CVector& b) const { return CVector(x + b.x, y + b.y, z + b.z); }
inline CVector CVector::operator-(const CVector& b) const { return CVector(x - b.x, y - b.y, z - b.z); }
inline CVector CVector::operator-() const { return CVector(-x, -y, -z); }
inline CVector CVector::operator*(float s) const { return CVector(x * s, y * s, z * s); }
inline CVector CVector::operator/(float s) const { return CVector(x / s, y / s, z / s); }
inline float CVector::operator*(const CVector& b) const { return x * b.x + y * b.y + z * b.z; }
inline CVector& CVector::operator+=(const CVector& b) { x += b.x; y += b.y; z += b.z; return *this; }
inline CVector& CVector::operator-=(const CVector& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
inline CVector& CVector::operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
inline CVector& CVector::operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
inline bool CVector::operator==(const CVector& b) const { return x == b.x && y == b.y && z == b.z; }
inline float CVector::lengthSq() const { return x * x + y * y + z * z; }
inline float CVector::length() const { return sqrtfWii(lengthSq()); }
inline float CVector::normalize() {
  float len = length();
  if (len > 0.0f) *this *= 1.0f / len;
  return len;
}
inline CVector CVector::normalized() const { CVector v = *this; v.normalize(); return v; }

inline CVector operator*(float s, const CVector& v) { return v * s; }
inline float dotProduct(const CVector& a, const CVector& b) { return a * b; }
inline CVector crossProduct(const CVector& a, const CVector& b) {
  return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline CVector operator%(const CVector& a, const CVector& b) { return crossProduct(a, b); }
inline float distanceSq(const CVector& a, const CVector& b) { return (a - b).lengthSq(); }
inline float distance(const CVector& a, const CVector& b) { return sqrtfWii(distanceSq(a, b)); }

// Works on the stored bytes, never through a float register, so a swapped
// value that reads as a signalling NaN keeps its bits.
inline void swapBytes32(void* word) {
  unsigned char* b = static_cast<unsigned char*>(word);
  unsigned char t = b[0]; b[0] = b[3]; b[3] = t;
  t = b[1]; b[1] = b[2]; b[2] = t;
}
inline void SwapBytes(CVector& v) { swapBytes32(&v.x); swapBytes32(&v.y); swapBytes32(&v.z); }
inline void SwapBytes(CEulerAngles& a) { swapBytes32(&a.pitch); swapBytes32(&a.heading); swapBytes32(&a.bank); }

static_assert(sizeof(CVector) == 12 && sizeof(CEulerAngles) == 12, "three packed floats");
