#pragma once
// CMatrix (3x3 rotation, column form) and CXForm (4x4 transform, row form),
// with free helpers on raw row-major float[16] matrices.
//
// Row form (CXForm): a point p, taken as a row, maps to p*M + t, where M is the
// upper 3x3 block and t is row 3; a direction maps to d*M. Rows 0-2 are the
// local x, y, z axes in the parent frame (scaled by any scale the transform
// carries). The product a*b applies a first, then b.
//
// Column form (CMatrix): C = M^T. Its columns are the body axes, a direction
// maps to C*d, and element (i, j) is m[i][j] (index 3i + j). Converting between
// the two transposes.
//
// The fourth column of a CXForm (element 3 of every row) is stored and copied
// but not maintained: no operation here reads it, the setup operations leave it
// untouched, and operations that produce a new transform set it to (0, 0, 0, 1).
//
// L2P (local to parent) transforms carry local coordinates into the parent
// frame; P2L is the inverse direction.

#include "core/vector.h"

class CQuat;

class CMatrix {
public:
  float m[3][3];  // m[i][j]: row i, column j

  void identity();
  void invert();                                  // general inverse; fatal when the determinant is exactly 0
  bool isBadRotMatrix() const;                    // not a rotation within 0.01 (mirrors pass)
  bool isMirrored() const;                        // determinant below 0
  float determinant() const;
  bool operator==(const CMatrix& o) const;        // exact, all nine elements
  bool isEqualToWithinTolerance(const CMatrix& o, float tol) const;  // each row . o's row >= 1 - tol

  CVector xformB2I(const CVector& body) const;    // C*v: body frame -> outer frame
  CVector xformI2B(const CVector& outer) const;   // C^T*v: outer frame -> body frame
  CVector getBodyXAxisInInertialSpace() const { return CVector(m[0][0], m[1][0], m[2][0]); }
  CVector getBodyYAxisInInertialSpace() const { return CVector(m[0][1], m[1][1], m[2][1]); }
  CVector getBodyZAxisInInertialSpace() const { return CVector(m[0][2], m[1][2], m[2][2]); }

  CEulerAngles extractPBH() const;                // Euler angles of an L2P rotation (core/quaternion.cpp)
  void fromQuatL2P(const CQuat& q);               // C := R(q/|q|)
  CQuat toQuatL2P() const;                        // Shepperd's method
};

class CXForm {
public:
  float m[4][4];  // rows 0-2: the 3x3 block (elements 0-2); row 3: translation; column 3 unmaintained

  void identity();                                // block := I, translation := 0
  void noRotScale();                              // block := I, translation kept
  void noTrans();                                 // translation := 0
  void noScale();                                 // re-orthonormalise keeping row 2's direction; row 0 rebuilt
  void transpose3x3();
  void setupRotX(float a);                        // right-hand rotations, translation 0
  void setupRotY(float a);
  void setupRotZ(float a);
  void setupTranslate(const CVector& v);          // block := I, translation := v
  void setupScale(float s);                       // block := s*I, translation 0
  bool operator==(const CXForm& o) const;         // exact, the 12 maintained floats
  bool operator!=(const CXForm& o) const { return !(*this == o); }

  CVector rotate(const CVector& v) const;         // v*M, no translation
  CVector transform(const CVector& p) const;      // p*M + t
  CVector getRow(int i) const { return CVector(m[i][0], m[i][1], m[i][2]); }
  void setRow(int i, const CVector& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
  CVector getTrans() const { return getRow(3); }
  void setTrans(const CVector& v) { setRow(3, v); }

  // Object at position with Euler angles: block rows are the rows of
  // C = Ry(heading)*Rx(pitch)*Rz(bank) transposed (bank first, then pitch,
  // then heading); row 2 is the forward direction.
  void setupLocalToParent(const CVector& position, const CEulerAngles& angles);
  void setupParentToLocal(const CVector& position, const CEulerAngles& angles);  // exact inverse
  // Row 2 := direction as given (not normalised); a horizontal side axis as
  // row 0 unless the direction is within 0.0001 of vertical (then row 0 is +x).
  void setupLocalToParent(const CVector& position, const CVector& direction);
  void setupParentToLocal(const CVector& position, const CVector& direction);

  CEulerAngles extractPBH_L2P() const;            // angles of an L2P transform that may carry scale
  void setRotationFromQuat(const CQuat& q);       // block := R(q/|q|)^T; translation untouched
};

extern const CXForm kXFormIdentity;
extern const CXForm xformIdentity;

CXForm operator*(const CXForm& a, const CXForm& b);       // a, then b
CVector operator*(const CVector& p, const CXForm& x);     // p*M + t
// General inverse of an affine transform (scale and shear allowed); fatal
// "inverse() - Singular matrix" when the 3x3 determinant is exactly 0.
CXForm inverse(const CXForm& x);

// Between the two forms: the row-form transform of an object at `position`
// whose body axes are the columns of `rotation`, and back to the column form.
CXForm xformFromColumnRotation(const CVector& position, const CMatrix& rotation);
CMatrix columnRotationOf(const CXForm& x);                  // translation ignored

// Raw row-major float[16] 4x4 matrices (row-vector convention).
void matrixMult(float* out, const float* a, const float* b);   // out := a*b; out may alias a or b
void invertMatrix(float* out, const float* m);                 // cofactors / det; no zero test (inf/NaN)
void invertMatrix3x4(float* out, const float* m);              // affine inverse; column 3 of out := (0,0,0,1)
void transformVectorBy4x4Matrix(CVector& out, const CVector& v, const float* m);  // v*M + row 3, no w divide

// Unconditional byte reversal of each maintained float.
void SwapBytes(CMatrix& c);                                    // all nine
void SwapBytes(CXForm& x);                                     // elements 0-2 of each row; column 3 as read

static_assert(sizeof(CMatrix) == 36 && sizeof(CXForm) == 64, "packed float records");

// ---- inline bodies ---------------------------------------------------------

inline CVector CMatrix::xformB2I(const CVector& v) const {
  return CVector(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                 m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                 m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}
inline CVector CMatrix::xformI2B(const CVector& v) const {
  return CVector(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
                 m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                 m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
}
inline CVector CXForm::rotate(const CVector& v) const {
  return CVector(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                 v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                 v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}
inline CVector CXForm::transform(const CVector& p) const {
  return CVector(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                 p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}
inline CVector operator*(const CVector& p, const CXForm& x) { return x.transform(p); }
