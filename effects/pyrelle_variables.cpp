/*
 * Reads and evaluates the effect variables of the float, vector, orientation and colour families.
 * Each kind reads its payload in loadBinary and is evaluated at a time t for an instance by get,
 * or by getAsEulerAngles and getAsMatrix for orientations. Random kinds draw from the shared
 * generator on every call, so the order of draws inside each get fixes the sequence that later
 * callers see; curve kinds evaluate their tracks at t, and code-input kinds ask the instance.
 * Kinds that refer to other variables resolve those references through their owning effect while
 * loading, and fall back to the shared constants at the end when a reference has the wrong
 * category or is removed.
 */
#include "effects/pyrelle_variables.h"

#include <cmath>

#include "core/quaternion.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/stream.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_internal.h"

// ---- type table and random helpers -------------------------------------------

int getPyrelleVariableCategoryForType(int type) {
  // Ranges of type values map to categories; the loaders below accept float references only from
  // category 0 and orientation references only from category 2. Type 0 and any unlisted value give
  // -1.
  if (type >= 1 && type <= 11) return 0;
  if (type >= 12 && type <= 21) return 1;
  if ((type >= 22 && type <= 26) || type == 30 || type == 34) return 2;
  if ((type >= 27 && type <= 29) || (type >= 31 && type <= 33)) return 3;
  return -1;
}

// Holds one byte per variable type, indexed by the type value; its size is tied to
// ePyrelleVariableType_Count.
const uint8_t kIsPyrelleVarRandom[ePyrelleVariableType_Count] = {
    0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1,   // 0-11
    0, 0, 1, 1, 1, 1, 0, 1, 0, 0,         // 12-21
    0, 0, 1, 1, 0, 0, 0, 0, 0, 0,         // 22-31
    1, 1, 1};                             // 32-34

// Keeps the second deviate of the last polar-method pair as a standard normal value until the next
// call, with kPylGaussianEmpty marking it used. Because it is global, a pair is split across
// callers, and each caller scales the value with its own mean, sigma and limit.
float gPylGaussianCache = kPylGaussianEmpty;

namespace {

// NaN passes through unchanged, since both comparisons fail.
float clampTo(float v, float limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

float sinf_(float a) { return float(std::sin(double(a))); }
float cosf_(float a) { return float(std::cos(double(a))); }

}  // namespace

float fRandGaussian(float mean, float sigma, float limit) {
  // A cached deviate is used first, with no draws.
  if (gPylGaussianCache != kPylGaussianEmpty) {
    const float z = gPylGaussianCache;
    gPylGaussianCache = kPylGaussianEmpty;
    return mean + sigma * clampTo(z, limit);
  }
  float x, y, q;
  // Marsaglia polar method: pairs are kept only inside the unit disc, and the negated test also
  // rejects NaN.
  do {
    x = randomSigned();
    y = randomSigned();
    q = x * x + y * y;
  } while (!(q < 1.0f));
  // A pair exactly at the centre would divide by zero, so both deviates count as 0: this call
  // returns mean and the next call returns its own mean.
  if (q <= 0.0f) {
    gPylGaussianCache = 0.0f;
    return mean;
  }
  const float m = float(std::sqrt(-2.0 * std::log(double(q)) / double(q)));
  gPylGaussianCache = y * m;
  // limit is in standard deviations: mean 10, sigma 2 and limit 3 keep the result within 4 to 16.
  return mean + sigma * clampTo(x * m, limit);
}

CVector pylRandomDirectionVector() {
  // A uniform z with a uniform angle gives directions spread evenly over the unit sphere, at two
  // draws per call.
  const float z = randomSigned();
  const float phi = kTwoPi * randomUnit();
  const float rr = 1.0f - z * z;
  const float r = rr > 0.0f ? std::sqrt(rr) : 0.0f;
  return CVector(r * cosf_(phi), r * sinf_(phi), z);
}

CVector pylRandomPointInUnitSphere() {
  float x = 0, y = 0, z = 0;
  // Samples by rejection in the cube [-1, 1]³, with up to 11 tries of three draws each.
  for (int attempt = 0; attempt < 11; ++attempt) {
    x = randomSigned();
    y = randomSigned();
    z = randomSigned();
    if (x * x + y * y + z * z <= 1.0f) return CVector(x, y, z);
  }
  // When every try misses, the last triple is reshaped into a point inside the ball with no
  // further draws: (r cos phi, r sin phi, x) is a unit direction and k lies in [0, 1].
  const float rr = 1.0f - x * x;
  const float r = rr > 0.0f ? std::sqrt(rr) : 0.0f;
  const float phi = kPi + kPi * y;
  const float kk = 0.5f + 0.5f * z;
  const float k = 1.0f - (kk > 0.0f ? std::sqrt(kk) : 0.0f);
  return CVector(r * k * cosf_(phi), r * k * sinf_(phi), x * k);
}

// The result equals H·P·B, with heading about Y, pitch about X and bank about Z. Heading alone
// gives [[ch,0,sh],[0,1,0],[-sh,0,ch]], pitch alone gives m[1][2] = -sp and m[2][1] = sp, and bank
// alone gives m[0][1] = -sb and m[1][0] = sb.
CMatrix pylGenMatrix(const CEulerAngles& a) {
  const float sp = sinf_(a.pitch), cp = cosf_(a.pitch);
  const float sh = sinf_(a.heading), ch = cosf_(a.heading);
  const float sb = sinf_(a.bank), cb = cosf_(a.bank);
  CMatrix m;
  m.m[0][0] = ch * cb + sh * sp * sb;
  m.m[0][1] = -ch * sb + sh * sp * cb;
  m.m[0][2] = sh * cp;
  m.m[1][0] = cp * sb;
  m.m[1][1] = cp * cb;
  m.m[1][2] = -sp;
  m.m[2][0] = -sh * cb + ch * sp * sb;
  m.m[2][1] = sh * sb + ch * sp * cb;
  m.m[2][2] = ch * cp;
  return m;
}

CMatrix COrientBase::getAsMatrix(float t, CEffectInstance* instance) const {
  // Serves orientation kinds that only produce Euler angles; COrientRandomDirection overrides it.
  return pylGenMatrix(getAsEulerAngles(t, instance));
}

namespace {

// A code input's name: NUL-terminated, padded to a multiple of 4 bytes.
void readCodeInputName(CInStream& in, DynamicString& name) { name.readBinary(in, -4); }

// The entry count of a distribution: pairs of floats the stream must be able to hold.
uint32_t readEntryCount(CInStream& in, const char* what) {
  uint32_t n = 0;
  pyl::readU32(in, n);
  pyl::checkCount(in, n, 8, what);
  return n;
}

}  // namespace

// ---- float kinds -------------------------------------------------------------

void CFloatConstant::loadBinary(CInStream& in) { pyl::readFloat(in, value); }

void CFloatRange::loadBinary(CInStream& in) {
  pyl::readFloat(in, minimum);
  pyl::readFloat(in, maximum);
}
// Takes one draw between the two ends; reversed ends work the same way.
float CFloatRange::get(float, CEffectInstance*) const { return minimum + (maximum - minimum) * randomUnit(); }

void CFloatVariance::loadBinary(CInStream& in) {
  pyl::readFloat(in, centre);
  pyl::readFloat(in, variance);
}
float CFloatVariance::get(float, CEffectInstance*) const {
  // Spreads across centre ± variance; e.g. centre 5 and variance 2 span 3 to 7.
  return (centre - variance) + 2.0f * variance * randomUnit();
}

void CFloatGaussian::loadBinary(CInStream& in) {
  pyl::readFloat(in, mean);
  pyl::readFloat(in, sigma);
}

int CFloatDistribution::getMemorySizeInBytes() const {
  // Counts the allocated capacity, four bytes per slot of each array, not just the entries in use.
  return int(sizeof *this) + 4 * values.allocated + 4 * weights.allocated;
}

void CFloatDistribution::loadBinary(CInStream& in) {
  // Clearing first makes a second load replace the entries instead of appending to them.
  values.n(0);
  weights.n(0);
  const uint32_t n = readEntryCount(in, "distribution entries");
  for (uint32_t i = 0; i < n; ++i) {
    float v = 0.0f, w = 0.0f;
    const bool whole = pyl::readFloat(in, v) && pyl::readFloat(in, w);
    // A short stream ends the list at the last whole pair, so values and weights always keep the
    // same length.
    if (!whole) break;
    values.add() = v;
    weights.add() = w;
  }
}

float CFloatDistribution::get(float, CEffectInstance*) const {
  if (values.n() == 0) return 0.0f;
  // randChoice chooses an index from the weights array, and that index selects the value; with no
  // entries the result is 0 and nothing is drawn.
  return values[randChoice(weights.n(), &weights[0])];
}

float CFloatDistribution::getMax() const {
  if (values.n() == 0) return 0.0f;
  float m = values[0];
  for (int i = 1; i < values.n(); ++i)
    if (values[i] > m) m = values[i];
  return m;
}

float CFloatDistribution::getMin() const {
  if (values.n() == 0) return 0.0f;
  float m = values[0];
  for (int i = 1; i < values.n(); ++i)
    if (values[i] < m) m = values[i];
  return m;
}

int CFloatDistributionCurve::getMemorySizeInBytes() const {
  return int(sizeof *this) + int(sizeof(SDistPoint)) * points.allocated;
}

void CFloatDistributionCurve::loadBinary(CInStream& in) {
  points.n(0);
  const uint32_t n = readEntryCount(in, "distribution curve points");
  for (uint32_t i = 0; i < n; ++i) {
    SDistPoint p = {0.0f, 0.0f};
    const bool whole = pyl::readFloat(in, p.position) && pyl::readFloat(in, p.density);
    if (!whole) break;
    // Before the first point placed further along; equal positions keep file order.
    int at = 0;
    while (at < points.n() && !(points[at].position > p.position)) ++at;
    points.add();
    for (int k = points.n() - 1; k > at; --k) points[k] = points[k - 1];
    points[at] = p;
  }
}

// Treats the points as a piecewise-linear density. A single pass chooses a segment with
// probability proportional to its trapezoid area, each positive segment replacing the choice with
// chance area/total so far. One more draw then picks a position by inverting the area inside that
// segment.
float CFloatDistributionCurve::get(float, CEffectInstance*) const {
  float total = 0.0f, chosenWidth = 0.0f, chosenArea = 0.0f;
  int chosen = -1;
  for (int i = 1; i < points.n(); ++i) {
    const float w = points[i].position - points[i - 1].position;
    const float area = 0.5f * w * (points[i - 1].density + points[i].density);
    // Zero, negative or NaN areas are skipped and draw nothing; with no positive segment the
    // result is 0.
    if (!(area > 0.0f)) continue;
    total += area;
    if (randomUnit() < area / total) {
      chosen = i;
      chosenWidth = w;
      chosenArea = area;
    }
  }
  if (chosen < 0) return 0.0f;
  const float a = chosenArea * randomUnit();
  const float w = chosenWidth;
  const float p0 = points[chosen - 1].density, p1 = points[chosen].density;
  const float dp = p1 - p0;
  float s;
  if (dp == 0.0f) {
    // With a flat density the area grows linearly, so s = a / (w p0).
    s = a / (w * p0);
  } else {
    // Solves w p0 s + w dp s²/2 = a for s; e.g. w 1, densities 0 and 2 and a 0.25 give d 4 and s
    // 0.5, since the area there is s² = 0.25.
    const float d = (2.0f * w * p0) * (2.0f * w * p0) + 8.0f * a * w * dp;
    if (d < 0.0f) return 0.0f;
    s = (-2.0f * w * p0 + std::sqrt(d)) / (2.0f * w * dp);
  }
  return points[chosen - 1].position + w * s;
}

float CFloatDistributionCurve::getMax() const {
  if (points.n() == 0) return 0.0f;
  // Points are sorted on load, so the last one holds the largest position.
  return points[points.n() - 1].position;
}

float CFloatDistributionCurve::getMin() const {
  if (points.n() == 0) return 0.0f;
  return points[0].position;
}

void CFloatCodeInput::loadBinary(CInStream& in) {
  readCodeInputName(in, name);
  pyl::readFloat(in, defaultValue);
  pyl::readFloat(in, minimum);
  pyl::readFloat(in, maximum);
}
float CFloatCodeInput::get(float, CEffectInstance* instance) const {
  // Without an instance the result is 0; defaultValue, minimum and maximum are not consulted here.
  return instance ? instance->getCodeInputValue(this) : 0.0f;
}

void CFloatConstantCurve::loadBinary(CInStream& in) { curve.loadBinary(in); }

int CFloatRangeCurve::getMemorySizeInBytes() const {
  return int(sizeof *this) + lower.getMemorySizeInBytes() + upper.getMemorySizeInBytes();
}
void CFloatRangeCurve::loadBinary(CInStream& in) {
  lower.loadBinary(in);
  upper.loadBinary(in);
}
float CFloatRangeCurve::get(float t, CEffectInstance*) const {
  // Both bounds come from curves at t, then one draw picks a value between them.
  const float lo = lower.computeConst(t);
  const float hi = upper.computeConst(t);
  return lo + (hi - lo) * randomUnit();
}

void CFloatVarianceCurve::loadBinary(CInStream& in) {
  centre.loadBinary(in);
  pyl::readFloat(in, variance);
}
float CFloatVarianceCurve::get(float t, CEffectInstance*) const {
  // Only the centre follows the curve; the spread stays fixed.
  const float c = centre.computeConst(t);
  return (c - variance) + 2.0f * variance * randomUnit();
}

// ---- vector kinds ------------------------------------------------------------

void CVectorConstant::loadBinary(CInStream& in) { pyl::readVector(in, value); }

void CVectorRange::loadBinary(CInStream& in) {
  pyl::readVector(in, minimum);
  pyl::readVector(in, maximum);
}
// One draw is shared by all three axes, so samples lie on the segment from minimum to maximum, not
// inside the box those corners span.
CVector CVectorRange::get(float, CEffectInstance*) const { return minimum + (maximum - minimum) * randomUnit(); }

void CVectorBox::loadBinary(CInStream& in) {
  pyl::readVector(in, minimum);
  pyl::readVector(in, maximum);
  pyl::readFlag(in, surface);
}

CVector CVectorBox::get(float, CEffectInstance*) const {
  const CVector& lo = minimum;
  const CVector& hi = maximum;
  auto along = [&](int axis) { return lo[axis] + (hi[axis] - lo[axis]) * randomUnit(); };
  CVector p;
  if (!surface) {
    p.x = along(0);
    p.y = along(1);
    p.z = along(2);
    return p;
  }
  // The face comes straight from the generator mod 6, so faces are equally likely whatever their
  // areas.
  const int face = int(nextRandomNumber() % 6);
  const int fixed = face / 2;
  const int first = fixed == 0 ? 1 : 0;
  const int second = fixed == 2 ? 1 : 2;
  // Even faces take the maximum and odd faces the minimum; e.g. face 3 fixes y at minimum.y and
  // then draws x and then z.
  p[fixed] = face % 2 == 0 ? hi[fixed] : lo[fixed];
  p[first] = along(first);
  p[second] = along(second);
  return p;
}

void CVectorPerturb::loadBinary(CInStream& in) {
  pyl::readVector(in, direction);
  pyl::readFloat(in, angle);
}
CVector CVectorPerturb::get(float, CEffectInstance*) const { return perturbVector(direction, angle); }

void CVectorSphere::loadBinary(CInStream& in) {
  pyl::readVector(in, centre);
  pyl::readFloat(in, radius);
  pyl::readFlag(in, surface);
}
CVector CVectorSphere::get(float, CEffectInstance*) const {
  // Surface samples lie at exactly radius from centre, volume samples anywhere within it.
  const CVector p = surface ? pylRandomDirectionVector() : pylRandomPointInUnitSphere();
  return centre + p * radius;
}

void CVectorCodeInput::loadBinary(CInStream& in) {
  readCodeInputName(in, name);
  pyl::readVector(in, defaultValue);
  pyl::readFloat(in, editorScale);
}
CVector CVectorCodeInput::get(float, CEffectInstance* instance) const {
  // Without an instance the result is the zero vector.
  return instance ? instance->getCodeInputValue(this) : kZeroVector;
}

// Both references start at shared constants, so get has something to evaluate before loading.
CVectorOrientAndLength::CVectorOrientAndLength()
    : CVectorBase(ePyrelleVariableType_VectorOrientAndLength),
      orientation(&kPyrelleConstantZeroOrient),
      length(&kPyrelleConstantZeroFloat) {}

bool CVectorOrientAndLength::isTimeDependent() const {
  return (orientation && orientation->isTimeDependent()) || (length && length->isTimeDependent());
}

void CVectorOrientAndLength::loadBinary(CInStream& in) {
  // Nothing checks that the references name variables of the right category;
  // a reader that trusted them would call the wrong kind's operations.
  CPyrelleVariable* v = nullptr;
  // owner must be set before loading. A null reference leaves the pointer null, which get reads as
  // the identity orientation and a zero length; a reference of another category becomes the shared
  // zero constant.
  owner->readAndAssignVariableBinary(v, in);
  orientation = getPyrelleVariableCategoryForType(v ? v->type : 22) == 2 ? static_cast<COrientBase*>(v)
                                                                         : &kPyrelleConstantZeroOrient;
  v = nullptr;
  owner->readAndAssignVariableBinary(v, in);
  length = getPyrelleVariableCategoryForType(v ? v->type : 1) == 0 ? static_cast<CFloatBase*>(v)
                                                                   : &kPyrelleConstantZeroFloat;
}

void CVectorOrientAndLength::removeVariablePointer(CPyrelleVariable* v) {
  // Called when a variable goes away, so that no reference is left pointing at it; the reference
  // falls back to the shared constant.
  if (orientation == v) orientation = &kPyrelleConstantZeroOrient;
  if (length == v) length = &kPyrelleConstantZeroFloat;
}

CVector CVectorOrientAndLength::get(float t, CEffectInstance* instance) const {
  const CMatrix m = orientation ? orientation->getAsMatrix(t, instance) : kPyrelleConstantZeroOrient.matrix;
  const float l = length ? length->get(t, instance) : 0.0f;
  // Gives the orientation's body Z axis scaled by the length; the orientation is evaluated first,
  // so its draws come before the length's.
  return m.getBodyZAxisInInertialSpace() * l;
}

void CVectorLengthByTime::loadBinary(CInStream& in) {
  pyl::readVector(in, direction);
  length.loadBinary(in);
}
CVector CVectorLengthByTime::get(float t, CEffectInstance*) const {
  const float l = length.computeConst(t);
  const float d = direction.length();
  if (!(d > 0.0f)) return CVector(0, 0, 0);
  // Example: direction (3, 0, 4) and a curve length of 10 give (6, 0, 8); a zero or NaN direction
  // gives the zero vector.
  return direction * (l / d);
}

int CVectorByTime::getMemorySizeInBytes() const {
  return int(sizeof *this) + x.getMemorySizeInBytes() + y.getMemorySizeInBytes() + z.getMemorySizeInBytes();
}
void CVectorByTime::loadBinary(CInStream& in) {
  x.loadBinary(in);
  y.loadBinary(in);
  z.loadBinary(in);
}
CVector CVectorByTime::get(float t, CEffectInstance*) const {
  return CVector(x.computeConst(t), y.computeConst(t), z.computeConst(t));
}

// ---- orientation kinds -------------------------------------------------------

COrientConstant::COrientConstant(const CEulerAngles& a)
    : COrientBase(ePyrelleVariableType_OrientConstant), matrix(pylGenMatrix(a)), angles(a) {
  // All-zero angles are exactly the identity.
  if (a.pitch == 0.0f && a.heading == 0.0f && a.bank == 0.0f) matrix.identity();
}

void COrientConstant::loadBinary(CInStream& in) {
  pyl::readAngles(in, angles);
  // The cached matrix is rebuilt after every read so it stays in step with the angles.
  matrix = pylGenMatrix(angles);
}

void COrientRandom::loadBinary(CInStream& in) {
  pyl::readFlag(in, randomPitch);
  pyl::readFlag(in, randomHeading);
  pyl::readFlag(in, randomBank);
}
CEulerAngles COrientRandom::getAsEulerAngles(float, CEffectInstance*) const {
  CEulerAngles a(0, 0, 0);
  // Draws go pitch, bank, heading, only for the flags that are set, each spread over a full turn
  // starting at -π.
  if (randomPitch) a.pitch = -kPi + kTwoPi * randomUnit();
  if (randomBank) a.bank = -kPi + kTwoPi * randomUnit();
  if (randomHeading) a.heading = -kPi + kTwoPi * randomUnit();
  return a;
}

void COrientVariance::loadBinary(CInStream& in) {
  pyl::readAngles(in, base);
  pyl::readAngles(in, variance);
}
CEulerAngles COrientVariance::getAsEulerAngles(float, CEffectInstance*) const {
  CEulerAngles a = base;
  // Only non-zero variances draw, in the order pitch, bank, heading, and each angle lands within
  // base ± variance.
  if (variance.pitch != 0.0f) a.pitch = base.pitch + variance.pitch * randomSigned();
  if (variance.bank != 0.0f) a.bank = base.bank + variance.bank * randomSigned();
  if (variance.heading != 0.0f) a.heading = base.heading + variance.heading * randomSigned();
  return a;
}

int COrientByTime::getMemorySizeInBytes() const {
  return int(sizeof *this) + pitch.getMemorySizeInBytes() + heading.getMemorySizeInBytes() +
         bank.getMemorySizeInBytes();
}
void COrientByTime::loadBinary(CInStream& in) {
  pitch.loadBinary(in);
  heading.loadBinary(in);
  bank.loadBinary(in);
}
CEulerAngles COrientByTime::getAsEulerAngles(float t, CEffectInstance*) const {
  return CEulerAngles(pitch.computeConst(t), heading.computeConst(t), bank.computeConst(t));
}

void COrientCodeInput::loadBinary(CInStream& in) {
  readCodeInputName(in, name);
  pyl::readAngles(in, defaultValue);
}
CEulerAngles COrientCodeInput::getAsEulerAngles(float, CEffectInstance* instance) const {
  // Without an instance the result is all-zero angles.
  return instance ? instance->getCodeInputValue(this) : kZeroEulerAngles;
}

COrientRandomDirection::COrientRandomDirection()
    : COrientBase(ePyrelleVariableType_OrientRandomDirection), spread(&kPyrelleConstantZeroFloat) {}

void COrientRandomDirection::loadBinary(CInStream& in) {
  pyl::readAngles(in, base);
  CPyrelleVariable* v = nullptr;
  // Follows the same reference rule as CVectorOrientAndLength: null stays null and is read as no
  // spread, and another category becomes the zero constant.
  owner->readAndAssignVariableBinary(v, in);
  spread = getPyrelleVariableCategoryForType(v ? v->type : 1) == 0 ? static_cast<CFloatBase*>(v)
                                                                   : &kPyrelleConstantZeroFloat;
}

void COrientRandomDirection::removeVariablePointer(CPyrelleVariable* v) {
  if (spread == v) spread = &kPyrelleConstantZeroFloat;
}

CMatrix COrientRandomDirection::getAsMatrix(float t, CEffectInstance* instance) const {
  // The spread is evaluated, and may draw, on every call.
  const float a = spread ? spread->get(t, instance) : 0.0f;
  const bool zeroBase = base.pitch == 0.0f && base.heading == 0.0f && base.bank == 0.0f;
  CMatrix baseMatrix;
  if (zeroBase)
    baseMatrix.identity();
  else
    baseMatrix = pylGenMatrix(base);
  // A zero spread returns the base without drawing an axis, so the generator advances by fewer
  // numbers than otherwise.
  if (a == 0.0f) return baseMatrix;
  const CVector axis = pylRandomDirectionVector();
  CMatrix r;
  // Builds a rotation by a about a uniformly random axis.
  r.fromQuatL2P(quatRotAxis(a, axis));
  // With a zero base, R alone is the answer and the product is skipped.
  if (zeroBase) return r;
  // R after the base orientation: a body direction is first placed by the
  // base, then turned by R (column form: R x B).
  CMatrix out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.m[i][j] = r.m[i][0] * baseMatrix.m[0][j] + r.m[i][1] * baseMatrix.m[1][j] + r.m[i][2] * baseMatrix.m[2][j];
  return out;
}

CEulerAngles COrientRandomDirection::getAsEulerAngles(float t, CEffectInstance* instance) const {
  // Each call draws afresh, so angles from this call and a matrix from a separate getAsMatrix call
  // describe different orientations.
  return getAsMatrix(t, instance).extractPBH();
}

// ---- colour kinds ------------------------------------------------------------

void CColorConstant::loadBinary(CInStream& in) { pyl::readU32(in, color); }

int CColorConstantCurve::getMemorySizeInBytes() const {
  return int(sizeof *this) + 20 * track.keys.allocated;
}
void CColorConstantCurve::loadBinary(CInStream& in) { track.loadBinary(in); }

namespace {

// trunc(255 c) of a channel, held to a byte so that out-of-range keys cannot
// spill into the neighbouring channel (and NaN cannot reach the conversion).
uint32_t channelByte(float c) {
  const float v = 255.0f * c;
  // Truncates rather than rounds: 0.5 maps to 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint32_t(v);
}

}  // namespace

// No keys give opaque white. A single key, or a track type other than 1 or 2, gives the first
// key's colour; type 1 uses computeLoopOnce and type 2 uses computeLoop.
uint32_t CColorConstantCurve::get(float t, CEffectInstance*) const {
  const int n = track.keys.n();
  if (n == 0) return 0xFFFFFFFFu;
  CKeyFramedARGB::SColor c;
  if (n == 1 || (track.type != 1 && track.type != 2)) {
    const CKeyFramedARGB::SKeyFrame& k = track.keys[0];
    c = {k.a, k.r, k.g, k.b};
  } else if (track.type == 1) {
    c = track.computeLoopOnce(t);
  } else {
    c = track.computeLoop(t);
  }
  // Channels pack as a, r, g, b from the top byte down; e.g. a 1, r 0.5, g 0 and b 0.25 give
  // 0xFF7F003F.
  return channelByte(c.a) << 24 | channelByte(c.r) << 16 | channelByte(c.g) << 8 | channelByte(c.b);
}

void CColorCodeInput::loadBinary(CInStream& in) {
  readCodeInputName(in, name);
  pyl::readU32(in, defaultValue);
}
uint32_t CColorCodeInput::get(float, CEffectInstance* instance) const {
  return instance ? instance->getCodeInputValue(this) : 0xFFFFFFFFu;
}

void CColorHSLVariance::loadBinary(CInStream& in) {
  pyl::readU32(in, base);
  pyl::readFloat(in, hueVariance);
  pyl::readFloat(in, saturationVariance);
  pyl::readFloat(in, lightnessVariance);
}

namespace {

float hueChannel(float p, float q, float t) {
  // A hue variance of a hostile or broken file can push t far out (or to
  // infinity), where steps of one no longer move it: take its fraction at
  // once there. Hues of real files lie within a turn or two and keep the steps.
  if (!(std::fabs(t) <= 4.0f)) t -= std::floor(t);
  while (t < 0.0f) t += 1.0f;
  while (t > 1.0f) t -= 1.0f;
  // t is one channel's hue as a fraction of a turn: the channel holds q from 1/6 to 1/2 and p from
  // 2/3, and ramps linearly in between.
  if (t >= 2.0f / 3.0f) return p;
  if (t >= 0.5f) return p + (q - p) * 6.0f * (2.0f / 3.0f - t);
  if (t >= 1.0f / 6.0f) return q;
  return p + (q - p) * 6.0f * t;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// trunc(255 c + 0.5), held to a byte.
uint32_t roundedByte(float c) {
  // Rounds, so 0.5 maps to 128, unlike channelByte.
  const float v = 255.0f * c + 0.5f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint32_t(v);
}

}  // namespace

// Converts base RGB to HSL with the hue in degrees, nudges each component by its variance, and
// converts back, keeping base's alpha. Every call makes three draws: hue, saturation, then
// lightness.
uint32_t CColorHSLVariance::get(float, CEffectInstance*) const {
  const float r = float((base >> 16) & 0xFF) / 255.0f;
  const float g = float((base >> 8) & 0xFF) / 255.0f;
  const float b = float(base & 0xFF) / 255.0f;
  const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  const float l = (mx + mn) * 0.5f;
  float h = 0.0f, s = 0.0f;
  if (mx != mn) {
    const float d = mx - mn;
    // Example: pure red gives mx 1, mn 0, l 0.5, s 1 and h 0.
    s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = 2.0f + (b - r) / d;
    else
      h = 4.0f + (r - g) / d;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
  }
  float dH = -hueVariance + 2.0f * hueVariance * randomUnit();
  // Folds the hue offset into [0, 360): -30 becomes 330 and 400 becomes 40.
  dH -= 360.0f * std::trunc(dH / 360.0f);
  if (dH < 0.0f) dH += 360.0f;
  if (dH >= 360.0f) dH -= 360.0f;
  const float h2 = h + dH;
  const float dS = -saturationVariance + 2.0f * saturationVariance * randomUnit();
  const float dL = -lightnessVariance + 2.0f * lightnessVariance * randomUnit();
  // Saturation and lightness variances are in percent: a variance of 10 moves the value by up to
  // ±0.1 before clamping.
  const float s2 = clamp01(s + 0.01f * dS);
  const float l2 = clamp01(l + 0.01f * dL);
  float cr, cg, cb;
  if (s2 == 0.0f) {
    cr = cg = cb = l2;
  } else {
    // Pure red with no variance gives q 1 and p 0, so the channel hues 1/3, 0 and -1/3 (wrapped to
    // 2/3) give back 255, 0, 0.
    const float q = l2 < 0.5f ? l2 * (1.0f + s2) : l2 + s2 - l2 * s2;
    const float p = 2.0f * l2 - q;
    const float hh = h2 / 360.0f;
    cr = hueChannel(p, q, hh + 1.0f / 3.0f);
    cg = hueChannel(p, q, hh);
    cb = hueChannel(p, q, hh - 1.0f / 3.0f);
  }
  return (base & 0xFF000000u) | roundedByte(cr) << 16 | roundedByte(cg) << 8 | roundedByte(cb);
}

void CColorRange::loadBinary(CInStream& in) {
  pyl::readU32(in, first);
  pyl::readU32(in, second);
}

// One draw serves all four channels, alpha included, so the result lies on the line between the
// two colours.
uint32_t CColorRange::get(float, CEffectInstance*) const {
  const float u = randomUnit();
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int c1 = int((first >> shift) & 0xFF), c2 = int((second >> shift) & 0xFF);
    // Truncation moves toward first: first 0, second 255 and u 0.5 give 127, while first 255 and
    // second 0 give 128.
    int c = c1 + int(std::trunc(u * float(c2 - c1)));
    // u rounds up to 1.0 for the largest draws: keep the channel between its ends.
    if (c < (c1 < c2 ? c1 : c2)) c = c1 < c2 ? c1 : c2;
    if (c > (c1 < c2 ? c2 : c1)) c = c1 < c2 ? c2 : c1;
    out |= uint32_t(c) << shift;
  }
  return out;
}

// ---- the six shared constants ------------------------------------------------

CFloatConstant kPyrelleConstantZeroFloat(0.0f);
CFloatConstant kPyrelleConstantOneFloat(1.0f);
CVectorConstant kPyrelleConstantZeroVector(CVector(0, 0, 0));
COrientConstant kPyrelleConstantZeroOrient(CEulerAngles(0, 0, 0));
CColorConstant kPyrelleConstantWhiteColor(0xFFFFFFFFu);
CColorConstant kPyrelleConstantBlackColor(0xFF000000u);

// The shared constants are what references point to before loading, after a wrong-category read or
// after a removal. Changing this table's order changes which constant each index returns.
CPyrelleVariable* const kPyrelleConstantVar[kPyrelleConstantCount] = {
    &kPyrelleConstantZeroFloat,  &kPyrelleConstantOneFloat,   &kPyrelleConstantZeroVector,
    &kPyrelleConstantZeroOrient, &kPyrelleConstantWhiteColor, &kPyrelleConstantBlackColor};

// Gives the six shared constants their names; this happens in a plain call, not at their
// construction.
void pylNameConstantVariables() {
  kPyrelleConstantZeroFloat.name = "constantZeroFloat";
  kPyrelleConstantOneFloat.name = "constantOneFloat";
  kPyrelleConstantZeroVector.name = "constantZeroVector";
  kPyrelleConstantZeroOrient.name = "constantZeroOrient";
  kPyrelleConstantWhiteColor.name = "constantWhiteColor";
  kPyrelleConstantBlackColor.name = "constantBlackColor";
}
