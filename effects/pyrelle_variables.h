#pragma once
// Effect variables: the typed parameters (floats, vectors, orientations,
// colours) that modules and frames read while an instance runs. One variable
// object serves every instance of its effect; evaluation keeps no state of its
// own, so a random kind draws fresh numbers from the shared generator
// (core/random.h) on every call. Angles are radians unless said otherwise;
// colours are 0xAARRGGBB.
//
// Type codes (EPyrelleVariableType), categories (float 0, vector 1,
// orientation 2, colour 3): 1-11 float, 12-21 vector, 22-26, 30 and 34
// orientation, 27-29 and 31-33 colour. The base codes 0, 1, 12, 22 and 27 name
// no kind a file can hold.
//
// References between variables are plain pointers into the owning effect's
// table (or to the six shared constants); a file names them by index:
// -8 none, -2..-7 the constants in table order, 0..V-1 the effect's own.

#include <cstdint>

#include "effects/dynamic_float.h"
#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/qlarray.h"
#include "core/vector.h"
#include "effects/keyframed_argb.h"

class CInStream;
class CEffect;
class CEffectInstance;

enum EPyrelleVariableType : int32_t {
  ePyrelleVariableType_Base = 0,
  ePyrelleVariableType_FloatBase = 1,
  ePyrelleVariableType_FloatConstant = 2,
  ePyrelleVariableType_FloatRange = 3,
  ePyrelleVariableType_FloatVariance = 4,
  ePyrelleVariableType_FloatGaussian = 5,
  ePyrelleVariableType_FloatDistribution = 6,
  ePyrelleVariableType_FloatDistributionCurve = 7,
  ePyrelleVariableType_FloatCodeInput = 8,
  ePyrelleVariableType_FloatConstantCurve = 9,
  ePyrelleVariableType_FloatRangeCurve = 10,
  ePyrelleVariableType_FloatVarianceCurve = 11,
  ePyrelleVariableType_VectorBase = 12,
  ePyrelleVariableType_VectorConstant = 13,
  ePyrelleVariableType_VectorRange = 14,
  ePyrelleVariableType_VectorBox = 15,
  ePyrelleVariableType_VectorPerturb = 16,
  ePyrelleVariableType_VectorSphere = 17,
  ePyrelleVariableType_VectorCodeInput = 18,
  ePyrelleVariableType_VectorOrientAndLength = 19,
  ePyrelleVariableType_VectorLengthByTime = 20,
  ePyrelleVariableType_VectorByTime = 21,
  ePyrelleVariableType_OrientBase = 22,
  ePyrelleVariableType_OrientConstant = 23,
  ePyrelleVariableType_OrientRandom = 24,
  ePyrelleVariableType_OrientVariance = 25,
  ePyrelleVariableType_OrientByTime = 26,
  ePyrelleVariableType_ColorBase = 27,
  ePyrelleVariableType_ColorConstant = 28,
  ePyrelleVariableType_ColorConstantCurve = 29,
  ePyrelleVariableType_OrientCodeInput = 30,
  ePyrelleVariableType_ColorCodeInput = 31,
  ePyrelleVariableType_ColorHSLVariance = 32,
  ePyrelleVariableType_ColorRange = 33,
  ePyrelleVariableType_OrientRandomDirection = 34,
  ePyrelleVariableType_Count = 35,
};

// 0 float, 1 vector, 2 orientation, 3 colour; -1 for codes outside 1-34.
int getPyrelleVariableCategoryForType(int type);
// One byte per code: 1 where the kind's value is drawn at random.
extern const uint8_t kIsPyrelleVarRandom[ePyrelleVariableType_Count];

// ---- random helpers (shared generator; draw counts are part of the behaviour)

inline constexpr float kPylGaussianEmpty = 3.4028235e38f;  // the cache's "empty" value
extern float gPylGaussianCache;                            // the spare deviate of the last pair
// Polar method with one cached deviate: a cached value costs no draw (it is
// clamped to +-limit here); otherwise pairs (s, s) until inside the unit disc.
float fRandGaussian(float mean, float sigma, float limit);
CVector pylRandomDirectionVector();        // two draws: z = s, phi = 2 pi u
CVector pylRandomPointInUnitSphere();      // 3 draws per attempt, at most 11 attempts, then a fallback
// The Euler-angle matrix (column form): third column (sh cp, -sp, ch cp) is
// the forward axis.
CMatrix pylGenMatrix(const CEulerAngles& angles);

// ---- base and categories ---------------------------------------------------

class CPyrelleVariable {
public:
  explicit CPyrelleVariable(int32_t aType) : type(aType) {}
  CPyrelleVariable(const CPyrelleVariable&) = delete;
  CPyrelleVariable& operator=(const CPyrelleVariable&) = delete;
  virtual ~CPyrelleVariable() {}
  virtual int getMemorySizeInBytes() const = 0;          // object plus owned arrays and curves
  virtual bool isTimeDependent() const { return false; }
  virtual void loadBinary(CInStream& in) {}              // the kind's payload
  virtual void removeVariablePointer(CPyrelleVariable* v) {}  // drop references to v

  DynamicString name;    // code inputs and the shared constants only
  int32_t type;          // EPyrelleVariableType of the concrete kind
  CEffect* owner = nullptr;
};

class CFloatBase : public CPyrelleVariable {
public:
  explicit CFloatBase(int32_t aType) : CPyrelleVariable(aType) {}
  virtual float get(float t, CEffectInstance* instance) const = 0;
  virtual float getMax() const = 0;
  virtual float getMin() const = 0;
};

class CVectorBase : public CPyrelleVariable {
public:
  explicit CVectorBase(int32_t aType) : CPyrelleVariable(aType) {}
  virtual CVector get(float t, CEffectInstance* instance) const = 0;
};

class COrientBase : public CPyrelleVariable {
public:
  explicit COrientBase(int32_t aType) : CPyrelleVariable(aType) {}
  virtual CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const = 0;
  // By default the kind's angles evaluated afresh and turned into a matrix.
  virtual CMatrix getAsMatrix(float t, CEffectInstance* instance) const;
};

class CColorBase : public CPyrelleVariable {
public:
  explicit CColorBase(int32_t aType) : CPyrelleVariable(aType) {}
  virtual uint32_t get(float t, CEffectInstance* instance) const = 0;
};

// ---- float kinds -------------------------------------------------------------

class CFloatConstant : public CFloatBase {
public:
  explicit CFloatConstant(float v = 0.0f) : CFloatBase(ePyrelleVariableType_FloatConstant), value(v) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  float get(float, CEffectInstance*) const override { return value; }
  float getMax() const override { return value; }
  float getMin() const override { return value; }
  float value;
};

class CFloatRange : public CFloatBase {
public:
  CFloatRange() : CFloatBase(ePyrelleVariableType_FloatRange) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override;   // one draw
  float getMax() const override { return maximum; }
  float getMin() const override { return minimum; }
  float minimum = 0.0f, maximum = 1.0f;
};

class CFloatVariance : public CFloatBase {
public:
  CFloatVariance() : CFloatBase(ePyrelleVariableType_FloatVariance) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override;   // one draw
  float getMax() const override { return centre + variance; }
  float getMin() const override { return centre - variance; }
  float centre = 0.5f, variance = 0.5f;
};

class CFloatGaussian : public CFloatBase {
public:
  CFloatGaussian() : CFloatBase(ePyrelleVariableType_FloatGaussian) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  float get(float, CEffectInstance*) const override { return fRandGaussian(mean, sigma, 3.0f); }
  float getMax() const override { return mean + 3.0f * sigma; }
  float getMin() const override { return mean - 3.0f * sigma; }
  float mean = 0.0f, sigma = 1.0f;
};

// Weighted choice among values. Without entries (a file that holds none) the
// value and both bounds are 0.
class CFloatDistribution : public CFloatBase {
public:
  CFloatDistribution() : CFloatBase(ePyrelleVariableType_FloatDistribution) {}
  int getMemorySizeInBytes() const override;
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override;   // one draw per later entry of positive weight
  float getMax() const override;
  float getMin() const override;
  Array<float> values;
  Array<float> weights;   // same length as values
};

// A piecewise-linear density over position; points kept in ascending
// position, equal positions in file order.
class CFloatDistributionCurve : public CFloatBase {
public:
  struct SDistPoint {
    float position;
    float density;
  };
  CFloatDistributionCurve() : CFloatBase(ePyrelleVariableType_FloatDistributionCurve) {}
  int getMemorySizeInBytes() const override;
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override;   // one draw per segment of positive area, plus one
  float getMax() const override;
  float getMin() const override;
  Array<SDistPoint> points;
};

class CFloatCodeInput : public CFloatBase {
public:
  CFloatCodeInput() : CFloatBase(ePyrelleVariableType_FloatCodeInput) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance* instance) const override;
  float getMax() const override { return maximum; }
  float getMin() const override { return minimum; }
  float defaultValue = 0.0f, minimum = -1.0f, maximum = 1.0f;
};

class CFloatConstantCurve : public CFloatBase {
public:
  CFloatConstantCurve() : CFloatBase(ePyrelleVariableType_FloatConstantCurve) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this) + curve.getMemorySizeInBytes(); }
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override { return curve.computeConst(t); }
  float getMax() const override { return curve.getMaxValue(); }
  float getMin() const override { return curve.getMinValue(); }
  CDynamicFloat curve;
};

class CFloatRangeCurve : public CFloatBase {
public:
  CFloatRangeCurve() : CFloatBase(ePyrelleVariableType_FloatRangeCurve) {}
  int getMemorySizeInBytes() const override;
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override;   // one draw
  float getMax() const override { return upper.getMaxValue(); }
  float getMin() const override { return lower.getMinValue(); }
  CDynamicFloat lower, upper;
};

class CFloatVarianceCurve : public CFloatBase {
public:
  CFloatVarianceCurve() : CFloatBase(ePyrelleVariableType_FloatVarianceCurve) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this) + centre.getMemorySizeInBytes(); }
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  float get(float t, CEffectInstance*) const override;   // one draw
  float getMax() const override { return centre.getMaxValue() + variance; }
  float getMin() const override { return centre.getMinValue() - variance; }
  CDynamicFloat centre;
  float variance = 0.0f;
};

// ---- vector kinds ------------------------------------------------------------

class CVectorConstant : public CVectorBase {
public:
  explicit CVectorConstant(const CVector& v = CVector(0, 0, 0))
      : CVectorBase(ePyrelleVariableType_VectorConstant), value(v) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CVector get(float, CEffectInstance*) const override { return value; }
  CVector value;
};

class CVectorRange : public CVectorBase {
public:
  CVectorRange() : CVectorBase(ePyrelleVariableType_VectorRange) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance*) const override;  // one draw for all three components
  CVector minimum{0, 0, 0}, maximum{1, 0, 0};
};

class CVectorBox : public CVectorBase {
public:
  CVectorBox() : CVectorBase(ePyrelleVariableType_VectorBox) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance*) const override;  // three draws
  CVector minimum{-1, -1, -1}, maximum{1, 1, 1};
  bool surface = false;
};

class CVectorPerturb : public CVectorBase {
public:
  CVectorPerturb() : CVectorBase(ePyrelleVariableType_VectorPerturb) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance*) const override;  // 0 or 4 draws
  CVector direction{0, 1, 0};
  float angle = 45.0f;
};

class CVectorSphere : public CVectorBase {
public:
  CVectorSphere() : CVectorBase(ePyrelleVariableType_VectorSphere) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance*) const override;
  CVector centre{0, 0, 0};
  float radius = 1.0f;
  bool surface = false;
};

class CVectorCodeInput : public CVectorBase {
public:
  CVectorCodeInput() : CVectorBase(ePyrelleVariableType_VectorCodeInput) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance* instance) const override;
  CVector defaultValue{0, 0, 0};
  float editorScale = 100.0f;   // kept with the variable; nothing reads it at run time
};

class CVectorOrientAndLength : public CVectorBase {
public:
  CVectorOrientAndLength();
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  bool isTimeDependent() const override;
  void loadBinary(CInStream& in) override;
  void removeVariablePointer(CPyrelleVariable* v) override;
  CVector get(float t, CEffectInstance* instance) const override;
  COrientBase* orientation;   // null (file reference -8) reads as the zero orientation
  CFloatBase* length;         // null reads as 0
};

class CVectorLengthByTime : public CVectorBase {
public:
  CVectorLengthByTime() : CVectorBase(ePyrelleVariableType_VectorLengthByTime) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this) + length.getMemorySizeInBytes(); }
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance*) const override;
  CVector direction{0, 0, 0};
  CDynamicFloat length;
};

class CVectorByTime : public CVectorBase {
public:
  CVectorByTime() : CVectorBase(ePyrelleVariableType_VectorByTime) {}
  int getMemorySizeInBytes() const override;
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  CVector get(float t, CEffectInstance*) const override;
  CDynamicFloat x, y, z;
};

// ---- orientation kinds -------------------------------------------------------

class COrientConstant : public COrientBase {
public:
  explicit COrientConstant(const CEulerAngles& a = CEulerAngles(0, 0, 0));
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;                // the angles; the matrix follows from them
  CEulerAngles getAsEulerAngles(float, CEffectInstance*) const override { return angles; }
  CMatrix getAsMatrix(float, CEffectInstance*) const override { return matrix; }
  CMatrix matrix;
  CEulerAngles angles;
};

class COrientRandom : public COrientBase {
public:
  COrientRandom() : COrientBase(ePyrelleVariableType_OrientRandom) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CEulerAngles getAsEulerAngles(float t, CEffectInstance*) const override;  // draws pitch, bank, heading
  bool randomPitch = false, randomHeading = false, randomBank = true;
};

class COrientVariance : public COrientBase {
public:
  COrientVariance() : COrientBase(ePyrelleVariableType_OrientVariance) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CEulerAngles getAsEulerAngles(float t, CEffectInstance*) const override;  // pitch, bank, heading; zero variances skipped
  CEulerAngles base{0, 0, 0}, variance{0, 0, 0};
};

class COrientByTime : public COrientBase {
public:
  COrientByTime() : COrientBase(ePyrelleVariableType_OrientByTime) {}
  int getMemorySizeInBytes() const override;
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  CEulerAngles getAsEulerAngles(float t, CEffectInstance*) const override;
  CDynamicFloat pitch, heading, bank;
};

class COrientCodeInput : public COrientBase {
public:
  COrientCodeInput() : COrientBase(ePyrelleVariableType_OrientCodeInput) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
  CEulerAngles defaultValue{0, 0, 0};
};

// A rotation by the spread angle about a random axis. With non-zero base
// angles the random rotation is applied after the base orientation.
class COrientRandomDirection : public COrientBase {
public:
  COrientRandomDirection();
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  void removeVariablePointer(CPyrelleVariable* v) override;
  CEulerAngles getAsEulerAngles(float t, CEffectInstance* instance) const override;
  CMatrix getAsMatrix(float t, CEffectInstance* instance) const override;
  CEulerAngles base{0, 0, 0};
  CFloatBase* spread;         // null (file reference -8) reads as 0
};

// ---- colour kinds ------------------------------------------------------------

class CColorConstant : public CColorBase {
public:
  explicit CColorConstant(uint32_t c = 0xFFFFFFFFu) : CColorBase(ePyrelleVariableType_ColorConstant), color(c) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  uint32_t get(float, CEffectInstance*) const override { return color; }
  uint32_t color;
};

// The track at t; no keys give white, type 0 (and any type other than 1 and
// 2) the first key.
class CColorConstantCurve : public CColorBase {
public:
  CColorConstantCurve() : CColorBase(ePyrelleVariableType_ColorConstantCurve) {}
  int getMemorySizeInBytes() const override;
  bool isTimeDependent() const override { return true; }
  void loadBinary(CInStream& in) override;
  uint32_t get(float t, CEffectInstance*) const override;
  CKeyFramedARGB track;
};

class CColorCodeInput : public CColorBase {
public:
  CColorCodeInput() : CColorBase(ePyrelleVariableType_ColorCodeInput) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  uint32_t get(float t, CEffectInstance* instance) const override;
  uint32_t defaultValue = 0xFFFFFFFFu;
};

class CColorHSLVariance : public CColorBase {
public:
  CColorHSLVariance() : CColorBase(ePyrelleVariableType_ColorHSLVariance) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  uint32_t get(float t, CEffectInstance*) const override;   // three draws
  uint32_t base = 0xFFFFFFFFu;
  float hueVariance = 0.0f;          // degrees
  float saturationVariance = 0.0f;   // percent
  float lightnessVariance = 0.0f;    // percent
};

class CColorRange : public CColorBase {
public:
  CColorRange() : CColorBase(ePyrelleVariableType_ColorRange) {}
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void loadBinary(CInStream& in) override;
  uint32_t get(float t, CEffectInstance*) const override;   // one draw for all four channels
  uint32_t first = 0xFF000000u, second = 0xFFFFFFFFu;
};

// ---- the six shared constants ------------------------------------------------

inline constexpr int kPyrelleConstantCount = 6;
extern CFloatConstant kPyrelleConstantZeroFloat;     // reference -2
extern CFloatConstant kPyrelleConstantOneFloat;      // -3
extern CVectorConstant kPyrelleConstantZeroVector;   // -4
extern COrientConstant kPyrelleConstantZeroOrient;   // -5
extern CColorConstant kPyrelleConstantWhiteColor;    // -6
extern CColorConstant kPyrelleConstantBlackColor;    // -7
extern CPyrelleVariable* const kPyrelleConstantVar[kPyrelleConstantCount];
// Names the six constants ("constantZeroFloat" ...); called by CPyrelle::init.
void pylNameConstantVariables();
