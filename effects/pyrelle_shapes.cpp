/*
 * Samples points, and point-and-normal pairs, from the seven shape kinds, and tests whether a
 * point in a shape's own space lies inside it. createNewShape builds an empty kind from its code,
 * and loadBinary then fills the base fields before the kind's own. Each kind draws from the shared
 * generator in a fixed sequence, so reordering its draws changes every value drawn after it. The
 * cylinder's sampling lives in cylinderSample, which the cone also uses when it has no slope or no
 * height, or when its rejection loop runs out of attempts.
 */
#include "effects/pyrelle_shapes.h"

#include <cmath>

#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"

namespace {

// Gives 0 for zero, negative or NaN input, so a rounding error that pushes 1 - z*z just below zero
// cannot produce NaN.
float sqrtOrZero(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }
// Sine and cosine are taken in double precision and then narrowed to float.
float sinf_(float a) { return float(std::sin(double(a))); }
float cosf_(float a) { return float(std::cos(double(a))); }

// The radial direction of an angle: (sin theta, cos theta, 0).
CVector radial(float theta) { return CVector(sinf_(theta), cosf_(theta), 0.0f); }

// Normalised, or (0, 1, 0) when there is no direction to keep.
CVector unitOrUp(const CVector& v) {
  const float len = v.length();
  // NaN fails the first test and an infinite length fails the second, so degenerate input yields
  // up instead of NaN components.
  if (!(len > 0.0f) || !std::isfinite(len)) return CVector(0, 1, 0);
  return v / len;
}

// A circular (or elliptical) cylinder sample about Z: theta, radius, then z.
void cylinderSample(bool elliptical, bool surface, float rx, float ry, float h, float t, CVector& point,
                    CVector& normal) {
  // Draws come in this order: theta, one draw for the radius, then one for z. A volume sample
  // takes the square root of its draw so that points spread evenly over the disc's area instead of
  // crowding the axis.
  const float theta = kTwoPi * randomUnit();
  const CVector n = radial(theta);
  if (!elliptical) {
    // The surface radius lies within rx ± t/2, so the thickness is the full width of the shell;
    // e.g. rx 2 and t 0.4 give radii from 1.8 to 2.2.
    const float r = surface ? rx + t * (randomUnit() - 0.5f) : rx * std::sqrt(randomUnit());
    point.x = n.x * r;
    point.y = n.y * r;
    normal = n;
  } else {
    if (surface) {
      const float k = t * (randomUnit() - 0.5f);
      point.x = n.x * (rx + k);
      point.y = n.y * (ry + k);
    } else {
      const float k = std::sqrt(randomUnit());
      point.x = k * n.x * rx;
      point.y = k * n.y * ry;
    }
    // (n.x*ry, n.y*rx) is the ellipse gradient (x/rx², y/ry²) at the sampled angle, multiplied by
    // rx*ry, so it points outward; with both radii zero it is the zero vector and unitOrUp gives
    // up.
    normal = unitOrUp(CVector(n.x * ry, n.y * rx, 0.0f));
  }
  // The height is spread over -h/2 to h/2 around the centre.
  point.z = h * (randomUnit() - 0.5f);
}

}  // namespace

// Returns a new kind with default fields, owned by the caller; a later loadBinary fills it.
CPyrelleShape* CPyrelleShape::createNewShape(int code) {
  switch (code) {
    case ePyrelleShape_InfiniteVolume: return new CPyrelleInfiniteVolume;
    case ePyrelleShape_Point: return new CPyrellePoint;
    case ePyrelleShape_Sphere: return new CPyrelleSphere;
    case ePyrelleShape_Box: return new CPyrelleBox;
    case ePyrelleShape_Cylinder: return new CPyrelleCylinder;
    case ePyrelleShape_Disk: return new CPyrelleDisk;
    case ePyrelleShape_Cone: return new CPyrelleCone;
    default: GTFO("Unknown Pyrelle shape type");
  }
}

void CPyrelleShape::loadBinary(CInStream& in) {
  // Each kind's loadBinary calls this first, so the two base words always come before the kind's
  // fields.
  pyl::readFlag(in, surface);
  pyl::readFloat(in, thickness);
}

// ---- infinite volume and point ------------------------------------------------

void CPyrelleInfiniteVolume::getPointAndNormal(CVector& point, CVector& normal) {
  point = CVector(0, 0, 0);
  // Both point-like kinds sit at the origin and spend their draws only on the normal.
  normal = pylRandomDirectionVector();
}

void CPyrellePoint::getPointAndNormal(CVector& point, CVector& normal) {
  point = CVector(0, 0, 0);
  normal = pylRandomDirectionVector();
}

// ---- sphere ------------------------------------------------------------------

void CPyrelleSphere::loadBinary(CInStream& in) {
  CPyrelleShape::loadBinary(in);
  pyl::readFlag(in, ellipsoid);
  pyl::readFloat(in, radiusX);
  pyl::readFloat(in, radiusY);
  pyl::readFloat(in, radiusZ);
  pyl::readFlag(in, hemisphere);
}

// The plain sphere uses only radiusX; the other two radii matter only for the ellipsoid.
CVector CPyrelleSphere::getPoint() {
  CVector p;
  if (!ellipsoid) {
    if (!surface) {
      p = pylRandomPointInUnitSphere() * radiusX;
    } else {
      // A uniform z with a uniform angle spreads directions evenly over the sphere. This path
      // draws z, phi, then the shell offset, while the ellipsoid surface below draws the offset
      // first.
      const float z = randomSigned();
      const float phi = kTwoPi * randomUnit();
      const float r = sqrtOrZero(1.0f - z * z);
      // randomSigned puts the radius within radiusX ± thickness, a shell twice the thickness wide,
      // unlike the cylinder's ±t/2.
      const float scaled = radiusX + thickness * randomSigned();
      p = CVector(r * cosf_(phi), r * sinf_(phi), z) * scaled;
    }
  } else if (!surface) {
    const CVector q = pylRandomPointInUnitSphere();
    p = CVector(q.x * radiusX, q.y * radiusY, q.z * radiusZ);
  } else {
    const float t = thickness * randomSigned();
    const float z = randomSigned();
    const float phi = kTwoPi * randomUnit();
    const float r = sqrtOrZero(1.0f - z * z);
    p = CVector(r * cosf_(phi) * (radiusX + t), r * sinf_(phi) * (radiusY + t), z * (radiusZ + t));
  }
  // Mirroring instead of rejecting keeps one sample per call and doubles the density on the kept
  // half.
  if (hemisphere && p.y < 0.0f) p.y = -p.y;
  return p;
}

void CPyrelleSphere::getPointAndNormal(CVector& point, CVector& normal) {
  if (ellipsoid) {
    point = getPoint();
    // A zero radius would divide by zero: such an ellipsoid's normal is up.
    if (radiusX == 0.0f || radiusY == 0.0f || radiusZ == 0.0f) {
      normal = CVector(0, 1, 0);
      return;
    }
    // The ellipsoid normal is the gradient of x²/rx² + y²/ry² + z²/rz²; e.g. radii (2, 1, 1) and
    // point (2, 0, 0) give (0.5, 0, 0), normalised to (1, 0, 0).
    normal = unitOrUp(CVector(point.x / (radiusX * radiusX), point.y / (radiusY * radiusY),
                              point.z / (radiusZ * radiusZ)));
    return;
  }
  if (!surface) {
    // The volume normal is the direction from the centre to the sample, taken before scaling; a
    // sample exactly at the centre has the normal up.
    CVector q = pylRandomPointInUnitSphere();
    if (hemisphere && q.y < 0.0f) q.y = -q.y;
    normal = unitOrUp(q);
    point = q * radiusX;
    return;
  }
  const float z = randomSigned();
  const float phi = kTwoPi * randomUnit();
  const float r = sqrtOrZero(1.0f - z * z);
  CVector d(r * cosf_(phi), r * sinf_(phi), z);
  if (hemisphere && d.y < 0.0f) d.y = -d.y;
  normal = d;
  point = d * (radiusX + thickness * randomSigned());
}

bool CPyrelleSphere::containsPoint(const CVector& p) const {
  // The hemisphere is the half with y >= 0, matching the mirroring done in sampling.
  if (hemisphere && p.y < 0.0f) return false;
  if (ellipsoid) {
    const float x = p.x / radiusX, y = p.y / radiusY, z = p.z / radiusZ;
    return x * x + y * y + z * z <= 1.0f;
  }
  // Comparing squared lengths avoids a square root; the boundary counts as inside.
  return p.lengthSq() <= radiusX * radiusX;
}

// ---- box ---------------------------------------------------------------------

void CPyrelleBox::loadBinary(CInStream& in) {
  CPyrelleShape::loadBinary(in);
  pyl::readVector(in, size);
  pyl::readFlag(in, normalAlongZ);
}

CVector CPyrelleBox::getPoint() {
  if (!surface) {
    CVector p;
    // Volume draws go z, y, x, the reverse of the axis order.
    p.z = 0.5f * size.z * randomSigned();
    p.y = 0.5f * size.y * randomSigned();
    p.x = 0.5f * size.x * randomSigned();
    return p;
  }
  const float a = randomSigned();
  const float b = randomSigned();
  // A zero thickness skips this draw, so the face choice then takes the generator one step
  // earlier.
  const float d = thickness != 0.0f ? 2.0f * thickness * randomSigned() : 0.0f;
  const float t = thickness;
  CVector p;
  // The face comes from the raw generator mod 6, so each face is equally likely whatever its area.
  switch (nextRandomNumber() % 6) {
    case 0: p = CVector(size.x + d, a * (size.y + t), b * (size.z + t)); break;
    case 1: p = CVector(-(size.x + d), a * (size.y + t), b * (size.z + t)); break;
    case 2: p = CVector(a * (size.x + t), size.y + d, b * (size.z + t)); break;
    case 3: p = CVector(a * (size.x + t), -(size.y + d), b * (size.z + t)); break;
    case 4: p = CVector(a * (size.x + t), b * (size.y + t), size.z + d); break;
    default: p = CVector(a * (size.x + t), b * (size.y + t), -(size.z + d)); break;
  }
  // Halving turns full extents into half extents: with size.x 2 and thickness 0.2 the x face lies
  // between 0.8 and 1.2, and the other coordinates reach their half extent plus 0.1.
  return p * 0.5f;
}

void CPyrelleBox::getPointAndNormal(CVector& point, CVector& normal) {
  point = getPoint();
  if (normalAlongZ) {
    normal = CVector(0, 0, 1);
    return;
  }
  const float ax = std::fabs(point.x), ay = std::fabs(point.y), az = std::fabs(point.z);
  int axis;
  // The normal takes the axis of the largest absolute coordinate, and ties go to the later axis,
  // so (1, 1, 0.5) gives y and (1, 1, 1) gives z.
  if (ax > ay)
    axis = ax > az ? 0 : 2;
  else
    axis = ay > az ? 1 : 2;
  normal = CVector(0, 0, 0);
  normal[axis] = point[axis] > 0.0f ? 1.0f : -1.0f;
}

bool CPyrelleBox::containsPoint(const CVector& p) const {
  for (int i = 0; i < 3; ++i)
    if (!(-size[i] <= 2.0f * p[i] && 2.0f * p[i] <= size[i])) return false;
  return true;
}

// ---- cylinder ------------------------------------------------------------------

void CPyrelleCylinder::loadBinary(CInStream& in) {
  CPyrelleShape::loadBinary(in);
  pyl::readFlag(in, elliptical);
  pyl::readFloat(in, radiusX);
  pyl::readFloat(in, radiusY);
  pyl::readFloat(in, height);
}

CVector CPyrelleCylinder::getPoint() {
  CVector point, normal;
  // The normal is discarded, so getPoint draws exactly as getPointAndNormal does.
  getPointAndNormal(point, normal);
  return point;
}

void CPyrelleCylinder::getPointAndNormal(CVector& point, CVector& normal) {
  cylinderSample(elliptical, surface, radiusX, radiusY, height, thickness, point, normal);
}

bool CPyrelleCylinder::containsPoint(const CVector& p) const {
  // The end caps count as inside; the round case ignores radiusY.
  if (p.z < -0.5f * height || p.z > 0.5f * height) return false;
  if (!elliptical) return p.x * p.x + p.y * p.y <= radiusX * radiusX;
  const float x = p.x / radiusX, y = p.y / radiusY;
  return x * x + y * y <= 1.0f;
}

// ---- disk --------------------------------------------------------------------

void CPyrelleDisk::loadBinary(CInStream& in) {
  CPyrelleShape::loadBinary(in);
  pyl::readFlag(in, flag);
  pyl::readFloat(in, radiusX);
  pyl::readFloat(in, radiusY);
  pyl::readFlag(in, randomSide);
  pyl::readFlag(in, tiltedNormal);
}

namespace {

// The x and y of a disk point along direction d, then its z: two draws.
CVector diskPoint(const CPyrelleDisk& disk, const CVector& d) {
  CVector p;
  if (disk.surface) {
    // The surface radius lies within each radius ± thickness/2; the volume takes a square root so
    // that points spread evenly over the area.
    const float t = disk.thickness * (randomUnit() - 0.5f);
    p.x = d.x * (disk.radiusX + t);
    p.y = d.y * (disk.radiusY + t);
  } else {
    const float k = std::sqrt(randomUnit());
    p.x = d.x * disk.radiusX * k;
    p.y = d.y * disk.radiusY * k;
  }
  // z spans ±thickness, so a disk with a thickness is a slab twice that deep.
  p.z = -disk.thickness + 2.0f * disk.thickness * randomUnit();
  return p;
}

}  // namespace

CVector CPyrelleDisk::getPoint() { return diskPoint(*this, radial(kTwoPi * randomUnit())); }

void CPyrelleDisk::getPointAndNormal(CVector& point, CVector& normal) {
  // Theta is drawn first and shared by the tilted normal and the point; the normal's draws come
  // before the point's.
  const float theta = kTwoPi * randomUnit();
  if (tiltedNormal) {
    const float phi = kTwoPi * randomUnit();
    // The tilted normal is a unit vector with the point's azimuth theta and a polar angle phi from
    // +z.
    normal = CVector(sinf_(phi) * sinf_(theta), sinf_(phi) * cosf_(theta), cosf_(phi));
  } else if (randomSide) {
    // randomSide spends one draw choosing +z or -z with equal odds.
    normal = randomUnit() < 0.5f ? CVector(0, 0, 1) : CVector(0, 0, -1);
  } else {
    normal = CVector(0, 0, 1);
  }
  point = diskPoint(*this, radial(theta));
}

// ---- cone --------------------------------------------------------------------

void CPyrelleCone::loadBinary(CInStream& in) {
  CPyrelleShape::loadBinary(in);
  pyl::readFloat(in, bottomRadius);
  pyl::readFloat(in, topRadius);
  pyl::readFloat(in, height);
}

CVector CPyrelleCone::getPoint() {
  CVector point, normal;
  getPointAndNormal(point, normal);
  return point;
}

void CPyrelleCone::getPointAndNormal(CVector& point, CVector& normal) {
  const float r0 = bottomRadius, r1 = topRadius, h = height;
  const float dr = r1 - r0;
  // A cone with no slope or no height samples as a round cylinder of the bottom radius.
  if (dr == 0.0f || h == 0.0f) {
    cylinderSample(false, surface, r0, r0, h, thickness, point, normal);
    return;
  }
  // c normalises (h, -dr), the outward slant normal in the radial-z plane; e.g. bottom 1, top 2
  // and height 1 give c = 1/√2 and a normal pointing outward and 45° down.
  const float c = 1.0f / std::sqrt(h * h + dr * dr);
  auto lateral = [&](float theta) { return CVector(h * c * sinf_(theta), h * c * cosf_(theta), -dr * c); };
  if (surface) {
    // rho² spread evenly between r0² and r1² gives a density proportional to the radius, which the
    // slanted side needs. The height follows linearly from rho (r0 at -h/2, r1 at +h/2), and
    // thickness is not used.
    const float rho = sqrtOrZero(r0 * r0 + (r1 * r1 - r0 * r0) * randomUnit());
    const float theta = kTwoPi * randomUnit();
    point = CVector(rho * sinf_(theta), rho * cosf_(theta), h * ((rho - r0) / dr - 0.5f));
    normal = lateral(theta);
    return;
  }
  const float rmax = r0 > r1 ? r0 : r1;
  // This is a rejection loop. r² is spread up to rmax², v is a height fraction, and the pair is
  // kept when r lies within the cone's radius at that height. Each rejected attempt costs two
  // draws, and theta is drawn only on acceptance.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const float q = rmax * rmax * randomUnit();
    const float v = randomUnit();
    const float edge = r0 + v * dr;
    if (q <= edge * edge) {
      const float theta = kTwoPi * randomUnit();
      const float r = std::sqrt(q);
      point = CVector(r * sinf_(theta), r * cosf_(theta), h * (v - 0.5f));
      normal = lateral(theta);
      return;
    }
  }
  const float rmin = r0 < r1 ? r0 : r1;
  // After 100 rejected attempts the point comes from inside the cylinder of the smaller radius,
  // which for non-negative radii lies inside the cone.
  cylinderSample(false, false, rmin, rmin, h, thickness, point, normal);
}

bool CPyrelleCone::containsPoint(const CVector& p) const {
  const float h = height;
  // A zero, negative or NaN height contains nothing, which also keeps the division below finite.
  if (!(h > 0.0f)) return false;
  const float f = (p.z + 0.5f * h) / h;
  if (f < 0.0f || f > 1.0f) return false;
  // r is the radius at fraction f of the height; e.g. bottom 1, top 2, height 1 and p (1.2, 0, 0)
  // give f 0.5 and r 1.5, and 1.44 <= 2.25 puts the point inside. A point where r is 0 counts as
  // outside.
  const float r = bottomRadius + f * (topRadius - bottomRadius);
  if (r <= 0.0f) return false;
  return p.x * p.x + p.y * p.y <= r * r;
}
