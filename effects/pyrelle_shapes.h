#pragma once
// Effect shapes: volumes and surfaces centred on the origin of their module's
// frame. Emitters draw points from them, shape modules test containment. All
// random numbers come from the shared generator (core/random.h), in the
// order the kinds' comments give; lengths are in the frame's units.
//
// Payload (little-endian 32-bit words): surface flag, thickness, then the
// kind's fields in declaration order (flags as words, non-zero true).
// createNewShape of a code outside 1-7 is fatal "Unknown Pyrelle shape type".

#include <cstdint>

#include "core/vector.h"

class CInStream;

enum EPyrelleShapeType : int32_t {
  ePyrelleShape_InfiniteVolume = 1,
  ePyrelleShape_Point = 2,
  ePyrelleShape_Sphere = 3,
  ePyrelleShape_Box = 4,
  ePyrelleShape_Cylinder = 5,
  ePyrelleShape_Disk = 6,
  ePyrelleShape_Cone = 7,
};

class CPyrelleShape {
public:
  explicit CPyrelleShape(int32_t aType) : type(aType) {}
  CPyrelleShape(const CPyrelleShape&) = delete;
  CPyrelleShape& operator=(const CPyrelleShape&) = delete;
  virtual ~CPyrelleShape() {}
  virtual int getType() const { return type; }
  virtual int getMemorySizeInBytes() const = 0;
  virtual CVector getPoint() = 0;
  virtual void getPointAndNormal(CVector& point, CVector& normal) = 0;
  virtual bool containsPoint(const CVector& p) const { return false; }   // p in the shape's space
  virtual void loadBinary(CInStream& in);            // the base fields; kinds add theirs

  static CPyrelleShape* createNewShape(int code);   // fatal outside 1-7

  int32_t type;
  bool surface = false;      // points on a shell of the shape instead of its volume
  float thickness = 0.0f;    // that shell's width, in each kind's own way
};

// The origin; normals are random directions. Contains nothing.
class CPyrelleInfiniteVolume : public CPyrelleShape {
public:
  CPyrelleInfiniteVolume() : CPyrelleShape(ePyrelleShape_InfiniteVolume) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override { return CVector(0, 0, 0); }
  void getPointAndNormal(CVector& point, CVector& normal) override;
};

class CPyrellePoint : public CPyrelleShape {
public:
  CPyrellePoint() : CPyrelleShape(ePyrelleShape_Point) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override { return CVector(0, 0, 0); }
  void getPointAndNormal(CVector& point, CVector& normal) override;
};

// A sphere of radius x, or an ellipsoid of three radii; the hemisphere keeps
// y >= 0. Ellipsoid normals with a zero radius give (0, 1, 0).
class CPyrelleSphere : public CPyrelleShape {
public:
  CPyrelleSphere() : CPyrelleShape(ePyrelleShape_Sphere) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override;
  void getPointAndNormal(CVector& point, CVector& normal) override;
  bool containsPoint(const CVector& p) const override;
  void loadBinary(CInStream& in) override;
  bool ellipsoid = false;
  float radiusX = 1.0f, radiusY = 1.0f, radiusZ = 1.0f;
  bool hemisphere = false;
};

// A box of full extents size centred on the origin; surface faces are equally
// likely whatever their areas.
class CPyrelleBox : public CPyrelleShape {
public:
  CPyrelleBox() : CPyrelleShape(ePyrelleShape_Box) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override;
  void getPointAndNormal(CVector& point, CVector& normal) override;
  bool containsPoint(const CVector& p) const override;
  void loadBinary(CInStream& in) override;
  CVector size{1, 1, 1};
  bool normalAlongZ = false;
};

// Axis Z, from -height/2 to +height/2. An elliptical normal with both radii 0
// gives (0, 1, 0).
class CPyrelleCylinder : public CPyrelleShape {
public:
  CPyrelleCylinder() : CPyrelleShape(ePyrelleShape_Cylinder) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override;
  void getPointAndNormal(CVector& point, CVector& normal) override;
  bool containsPoint(const CVector& p) const override;
  void loadBinary(CInStream& in) override;
  bool elliptical = false;
  float radiusX = 1.0f, radiusY = 1.0f, height = 1.0f;
};

// In the XY plane; contains nothing.
class CPyrelleDisk : public CPyrelleShape {
public:
  CPyrelleDisk() : CPyrelleShape(ePyrelleShape_Disk) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override;
  void getPointAndNormal(CVector& point, CVector& normal) override;
  void loadBinary(CInStream& in) override;
  bool flag = false;            // kept; the sampling always uses both radii
  float radiusX = 1.0f, radiusY = 1.0f;
  bool randomSide = false;
  bool tiltedNormal = false;
};

// Axis Z: bottom radius at z = -height/2, top radius at +height/2.
class CPyrelleCone : public CPyrelleShape {
public:
  CPyrelleCone() : CPyrelleShape(ePyrelleShape_Cone) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  CVector getPoint() override;
  void getPointAndNormal(CVector& point, CVector& normal) override;
  bool containsPoint(const CVector& p) const override;
  void loadBinary(CInStream& in) override;
  float bottomRadius = 1.0f, topRadius = 2.0f, height = 1.0f;
};
