// Spline path keys, segments and the time table; evaluation; the key text;
// editor drawing; the script natives.
#include "actors/spline_path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/debug_draw_tools.h"
#include "render/display_list.h"
#include "render/mini3d.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;

// Keeps a path as separately allocated key records and turns them into one cubic segment per key
// pair, plus a table that maps time to segment parameter. setupPath derives tangents, start times,
// orientation quaternions and segment cubics from the raw key data, then buildTimeTable samples
// each segment by arc length. bEval, getKeyForTime and getTimeForKey read that table, so setupPath
// must run again whenever keys change. Keys are read from and written to a "Keys" text block of
// "Key_N" sub-blocks. The editor draws the segments and key cones, and the script natives wrap the
// world-space key helpers.
int CSplinePath::fileVersion = 1;
CEntityClassType CSplinePath::registryEntry("CSplinePath", nullptr, &CSplinePath::fileVersion, 1,
                                            &CActor::registryEntry, int(sizeof(CSplinePath)), nullptr);

// ---- cubic segment helpers -----------------------------------------------------------------

void setupBezier(C3DCubicSpline& spline, const CVector& p0, const CVector& p1, const CVector& p2,
                 const CVector& p3) {
  // Converts Bezier control points to power-basis coefficients for each axis, stored as
  // coefficients[4k..4k+3] = cubic, quadratic, linear and constant terms. For example, points
  // 0,1,2,3 on one axis give 0,0,3,0, which is a straight run of 3 units over s in [0,1].
  for (int k = 0; k < 3; ++k) {
    float* c = &spline.coefficients[4 * k];
    c[0] = -p0[k] + 3.0f * p1[k] - 3.0f * p2[k] + p3[k];
    c[1] = 3.0f * p0[k] - 6.0f * p1[k] + 3.0f * p2[k];
    c[2] = -3.0f * p0[k] + 3.0f * p1[k];
    c[3] = p0[k];
  }
}

// Inverse of setupBezier. The coefficients 0,0,3,0 give back p0=0, p1=0+3/3=1, p2=0+2+0=2 and
// p3=3.
void extractBezier(const C3DCubicSpline& spline, CVector& p0, CVector& p1, CVector& p2, CVector& p3) {
  for (int k = 0; k < 3; ++k) {
    const float* c = &spline.coefficients[4 * k];
    p0[k] = c[3];
    p1[k] = c[3] + c[2] / 3.0f;
    p2[k] = c[3] + 2.0f * c[2] / 3.0f + c[1] / 3.0f;
    p3[k] = c[0] + c[1] + c[2] + c[3];
  }
}

// Goes through the control points because approxBezierLength works on the Bezier form, not on the
// coefficients.
float approxLength(const C3DCubicSpline& spline, float tolerance) {
  CVector p0, p1, p2, p3;
  extractBezier(spline, p0, p1, p2, p3);
  return approxBezierLength(p0, p1, p2, p3, tolerance);
}

// Derivative of c0·s³+c1·s²+c2·s+c3, which is 3c0·s²+2c1·s+c2, evaluated in Horner form for each
// axis.
CVector splineDerivative(const C3DCubicSpline& spline, float s) {
  CVector r;
  for (int k = 0; k < 3; ++k) {
    const float* c = &spline.coefficients[4 * k];
    r[k] = (3.0f * c[0] * s + 2.0f * c[1]) * s + c[2];
  }
  return r;
}

namespace {

float length(const CVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

CXForm rotationXForm(const CEulerAngles& angles) {
  CXForm x;
  x.setupLocalToParent(CVector(0, 0, 0), angles);
  return x;
}

CXForm actorRotationXForm(const CActorBase& actor) {
  CXForm x;
  x.identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x.m[i][j] = actor.rotation.m[j][i];   // row form is the transpose
  return x;
}

}  // namespace

// ---- construction and keys -----------------------------------------------------------------

CSplinePath::CSplinePath(int size) : keySize(size) {
  // initKey placement-constructs an SSplineKey in each keySize-byte record, so a record may be
  // larger than SSplineKey but never smaller.
  if (size < int(sizeof(SSplineKey))) GTFO("Invalid key size");
}

CSplinePath::~CSplinePath() {
  // setKeyCount(0) destroys and frees every record and the time table, which leaves only the
  // pointer array to release.
  setKeyCount(0);
  ::operator delete(keys);
}

void CSplinePath::initKey(void* record) const { new (record) SSplineKey(); }

void CSplinePath::killKey(void* record) const { static_cast<SSplineKey*>(record)->~SSplineKey(); }

// Shrinking destroys keys from the tail. Growing first enlarges the pointer array to exactly
// count, with no slack, and then constructs the new records. Existing records are never moved, so
// key pointers stay valid when the count grows. Any allocation failure is fatal through GTFO. Only
// a count of 0 drops the time table; any other change leaves it stale until setupPath runs.
void CSplinePath::setKeyCount(int count) {
  if (count < 0) count = 0;
  while (keyCount > count) {
    --keyCount;
    killKey(keys[keyCount]);
    ::operator delete(keys[keyCount], std::align_val_t(alignof(std::max_align_t)));
    keys[keyCount] = nullptr;
  }
  if (count > keyCapacity) {
    auto** grown = static_cast<SSplineKey**>(::operator new(sizeof(SSplineKey*) * size_t(count), std::nothrow));
    if (!grown) GTFO("Out of memory");
    for (int i = 0; i < keyCount; ++i) grown[i] = keys[i];
    ::operator delete(keys);
    keys = grown;
    keyCapacity = count;
  }
  while (keyCount < count) {
    void* record = ::operator new(size_t(keySize), std::align_val_t(alignof(std::max_align_t)), std::nothrow);
    if (!record) GTFO("Out of memory");
    initKey(record);
    keys[keyCount++] = static_cast<SSplineKey*>(record);
  }
  if (count == 0) {
    delete[] timeTable;
    timeTable = nullptr;
    timeTableCount = 0;
  }
}

CSplinePath::SSplineKey* CSplinePath::getKey(int index) const {
  return index >= 0 && index < keyCount ? keys[index] : nullptr;
}

void CSplinePath::setKeyDuration(int index, float seconds) {
  if (SSplineKey* k = getKey(index)) k->duration = seconds;
}

C3DCubicSpline* CSplinePath::getSplineFromKey(int index) const {
  SSplineKey* k = getKey(index);
  return k ? &k->spline : nullptr;
}

// setupPath forces the last key's duration to 0, so after set-up this equals the last key's start
// time. Durations 2, 3 and 0 give start times 0, 2 and 5, so the total is 5.
float CSplinePath::getTotalTime() const {
  if (keyCount == 0) return 0.0f;
  const SSplineKey& last = key(keyCount - 1);
  return last.startTime + last.duration;
}

// Counts keySize bytes per key and each time-table entry, but not the pointer array.
int CSplinePath::getMemorySizeInBytes() {
  return CActor::getMemorySizeInBytes() + keyCount * keySize + timeTableCount * int(sizeof(STimeEntry));
}

// ---- set-up ----------------------------------------------------------------------------------

bool CSplinePath::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // A path is a passive actor: once the base set-up has run, it is excluded from enabling,
  // collision and processing.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision | eFlag_Processable);
  setupPath();
  return true;
}

// Rebases the keys so that key 0 sits at the local origin, and moves the actor to key 0's former
// world position with its rotation unchanged. The box is a unit cube around the origin when there
// is at most one key; otherwise it is the key bounds padded by 0.5.
void CSplinePath::updateBoundingBoxAndPosFromKeyData() {
  CBoundingBox3D box;
  box.min.set(-1, -1, -1);
  box.max.set(1, 1, 1);
  if (keyCount == 0) {
    setBoundingBox(box);
    return;
  }
  // Taken before the loop because the loop overwrites key 0's position, which becomes zero.
  const CVector w0 = pos + rotation.xformB2I(key(0).position);
  for (int i = 0; i < keyCount; ++i) {
    SSplineKey& k = key(i);
    const CVector world = pos + rotation.xformB2I(k.position);
    k.position = rotation.xformI2B(world - w0);
  }
  const CMatrix keptRotation = rotation;
  warpTo(w0, keptRotation, false);
  if (keyCount > 1) {
    box.min = box.max = key(0).position;
    for (int i = 1; i < keyCount; ++i) {
      const CVector& p = key(i).position;
      box.min.set(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
      box.max.set(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
    }
    // Keys at x = 0 and x = 10 give a box from -0.5 to 10.5 on x.
    box.min -= CVector(0.5f, 0.5f, 0.5f);
    box.max += CVector(0.5f, 0.5f, 0.5f);
  }
  setBoundingBox(box);
}

void CSplinePath::setupPath() {
  if (keyCount == 0) return;
  updateBoundingBoxAndPosFromKeyData();
  const int last = keyCount - 1;
  // The end keys lack one neighbour, so their LineIn and LineOut modes fall back to Smooth.
  for (int i : {0, last}) {
    SSplineKey& k = key(i);
    if (k.tangentMode == eTangentsLineIn || k.tangentMode == eTangentsLineOut) k.tangentMode = eTangentsSmooth;
  }
  // The last key starts no segment, so its duration is ignored and getTotalTime ends at its start
  // time.
  key(last).duration = 0.0f;

  float time = 0.0f;
  for (int i = 0; i < keyCount; ++i) {
    SSplineKey& k = key(i);
    // At the ends, prev or next is the key itself. Smooth at key 0 therefore gives (next −
    // self)·0.5.
    const SSplineKey& prev = key(i > 0 ? i - 1 : i);
    const SSplineKey& next = key(i < last ? i + 1 : i);
    // ease 0 gives a factor of 1, which makes the easing in bEval linear. A large ease gives a
    // factor near 0, and a negative ease gives a factor above 1, which bEval caps at 10000.
    k.easeInFactor = std::exp(-k.easeIn);
    k.easeOutFactor = std::exp(-k.easeOut);
    k.startTime = time;
    k.orientQuat = euler2quat_L2P(k.orient);
    // Mirror copies tanIn onto tanOut, except at key 0, where tanOut is the source. LineIn and
    // LineOut turn one tangent along the chord to the neighbour and keep the other tangent's
    // length; a zero-length chord leaves the other tangent as read. Modes not listed keep the
    // tangents as read.
    switch (k.tangentMode) {
      case eTangentsMirror:
        if (i == 0) k.tanIn = k.tanOut;
        else k.tanOut = k.tanIn;
        break;
      case eTangentsSmooth:
        // Half the chord between the neighbours: with prev at 0 and next at 4, both tangents
        // become 2.
        k.tanIn = k.tanOut = (next.position - prev.position) * 0.5f;
        break;
      case eTangentsLine:
        k.tanIn = k.position - prev.position;
        k.tanOut = next.position - k.position;
        break;
      case eTangentsLineIn: {
        k.tanIn = k.position - prev.position;
        const float in = length(k.tanIn);
        if (in > 0.0f) k.tanOut = k.tanIn * (length(k.tanOut) / in);
        break;
      }
      case eTangentsLineOut: {
        k.tanOut = next.position - k.position;
        const float out = length(k.tanOut);
        if (out > 0.0f) k.tanIn = k.tanOut * (length(k.tanIn) / out);
        break;
      }
      default:
        break;
    }
    // Following the path replaces pitch and heading with the direction of the outgoing tangent and
    // keeps bank. A key that does not follow itself still faces its incoming tangent when the
    // previous key follows. The 0.001 threshold avoids taking a direction from a near-zero vector.
    if (k.orientationFollowPath && length(k.tanOut) > 0.001f) {
      const CEulerAngles facing = delta2Orient(k.tanOut);
      k.orient.pitch = facing.pitch;
      k.orient.heading = facing.heading;
    } else if (i > 0 && prev.orientationFollowPath && length(k.tanIn) > 0.001f) {
      const CEulerAngles facing = delta2Orient(k.tanIn);
      k.orient.pitch = facing.pitch;
      k.orient.heading = facing.heading;
    }
    time += k.duration;
  }
  // Key 0's tanIn and the last key's tanOut feed no segment, so each end key ends up holding a
  // single tangent.
  key(0).tanIn = key(0).tanOut;
  key(last).tanOut = key(last).tanIn;

  for (int i = 0; i < keyCount; ++i) {
    SSplineKey& k = key(i);
    if (i < last) {
      const SSplineKey& n = key(i + 1);
      // Segment i runs from key i to key i+1, using key i's out tangent and key i+1's in tangent.
      k.spline.setupHermite(k.position, k.tanOut, n.tanIn, n.position);
    } else {
      // Degenerate segment of zero length, so buildTimeTable gives the last key only its start
      // entry.
      setupBezier(k.spline, k.position, k.position, k.position, k.position);
    }
    k.squadControl = squad_computeIntermediatePoint(key(i > 0 ? i - 1 : i).orientQuat, k.orientQuat,
                                                    key(i < last ? i + 1 : i).orientQuat);
  }
  // Must come last, because the table reads the segment cubics and start times set above.
  buildTimeTable();
}

// Each entry pairs a time with a parameter whose integer part is the key index and whose fraction
// is the position along that segment. A key gets n = ceil(0.1+10·duration) entries, clamped to
// 1..16. The last key gets 1, and so does a segment that is straight because a LineOut key is
// followed by a LineIn key. A duration of 0.5 gives 6 entries; a duration of 2 gives 21, clamped
// to 16.
void CSplinePath::buildTimeTable() {
  const int last = keyCount - 1;
  // Pass 1 counts (one entry per key at least, whatever its duration), pass 2 fills.
  auto samples = [&](int i) {
    const SSplineKey& k = key(i);
    int n = 1;
    if (i < last && !(isTangentsModeLineOut(k.tangentMode) && isTangentsModeLineIn(key(i + 1).tangentMode))) {
      const float wanted = std::ceil(0.1f + 10.0f * k.duration);
      n = wanted >= 16.0f ? 16 : wanted >= 1.0f ? int(wanted) : 1;
    }
    return n;
  };
  // The extra 1 leaves a spare slot. Pass 2 writes at most samples(i) entries per key, and fewer
  // when a segment is short or a search fails, so timeTableCount never exceeds count.
  int count = 1;
  for (int i = 0; i < keyCount; ++i) count += samples(i);
  delete[] timeTable;
  timeTable = new (std::nothrow) STimeEntry[size_t(count)];
  if (!timeTable) GTFO("Out of memory");
  timeTableCount = 0;
  for (int i = 0; i < keyCount; ++i) {
    const SSplineKey& k = key(i);
    int n = samples(i);
    const float len = approxLength(k.spline, 0.001f);
    // Segments shorter than 0.1 units get only their start entry.
    if (len < 0.1f) n = 1;
    timeTable[timeTableCount++] = {k.startTime, float(i)};
    if (n <= 1) continue;
    CVector p0, p1, p2, p3;
    extractBezier(k.spline, p0, p1, p2, p3);
    // The tolerance scales with the arc length between samples.
    const float tolerance = 0.005f * len / float(n);
    for (int j = 1; j < n; ++j) {
      const float f = float(j) / float(n);
      float u = 0.0f;
      // Entries are spaced equally in time but at equal arc lengths, which makes speed steady
      // along the segment. With n=4 and len=8, the entry at startTime+duration/4 gets the
      // parameter where 2 units have been covered. A failed search drops the entry, and
      // interpolation bridges the gap.
      if (approxBezierParamForLength(p0, p1, p2, p3, f * len, &u, tolerance))
        timeTable[timeTableCount++] = {k.startTime + k.duration * f, float(i) + u};
    }
  }
}

// ---- evaluation ------------------------------------------------------------------------------

void CSplinePath::holdKey(const SSplineKey& held, float t, SSplineKey* outKey, SEvalResult* outResult) const {
  *outKey = held;
  // Copies the whole key, including its own startTime, and reports full weight on the held key.
  if (outResult) *outResult = SEvalResult{t, 1.0f, 0.0f, &held, &held};
}

// Fills outKey with the path state at time t in local space. A NaN time counts as 0, and a single
// key or a non-positive total holds key 0. loopType 1 wraps: t=12 with total 5 gives 2. loopType 2
// ping-pongs: t=12 gives c=2, which is even, so 2; t=7 gives c=1, which is odd, so 5−2=3. Any
// other loop type holds the last key from the total onward. Negative times are never wrapped and
// hold key 0. The wrap is computed in double so that large times keep their precision.
void CSplinePath::bEval(float t, SSplineKey* outKey, SEvalResult* outResult) const {
  if (!outKey) return;
  if (keyCount == 0) {
    *outKey = SSplineKey();
    return;
  }
  if (std::isnan(t)) t = 0.0f;
  outKey->startTime = t;
  const float total = getTotalTime();
  const int last = keyCount - 1;
  if (keyCount < 2 || !(total > 0.0f)) return holdKey(key(0), t, outKey, outResult);
  if (loopType == 1) {
    if (t > total) t = float(double(t) - double(total) * std::floor(double(t) / double(total)));
  } else if (loopType == 2) {
    if (t > total) {
      const double c = std::floor(double(t) / double(total));
      t = float(double(t) - c * double(total));
      if (std::fmod(c, 2.0) != 0.0) t = total - t;
    }
  } else if (t >= total) {
    return holdKey(key(last), t, outKey, outResult);
  }
  // An infinite time wraps to nothing usable: hold the end it ran to.
  if (!std::isfinite(t)) return holdKey(key(last), total, outKey, outResult);
  if (t <= 0.0f) return holdKey(key(0), t, outKey, outResult);

  // A time exactly equal to the total is not wrapped; it maps to the last key's parameter and
  // holds that key.
  float k = getKeyForTime(t);
  if (!(k >= 0.0f)) k = 0.0f;   // a table of non-finite times gives no parameter
  const int i = k < float(last) ? int(k) : last;
  if (i >= last) return holdKey(key(last), t, outKey, outResult);
  const SSplineKey& K = key(i);
  const SSplineKey& N = key(i + 1);
  // A zero-duration segment holds its start key.
  if (!(K.duration > 0.0f)) return holdKey(K, t, outKey, outResult);

  const float u = k - float(i);
  float s;
  // Two cubic halves of an easing curve that both pass through s=0.5 at u=0.5. The curve runs from
  // s=0 to s=1, with slope K's ease-out factor at u=0 and N's ease-in factor at u=1. With both
  // factors equal to 1, s=u. The cap keeps very negative eases from producing huge slopes.
  if (u < 0.5f) {
    const float e = std::min(K.easeOutFactor, 10000.0f);
    s = e * u + (4.0f - 4.0f * e) * u * u + (4.0f * e - 4.0f) * u * u * u;
  } else {
    const float e = std::min(N.easeInFactor, 10000.0f);
    s = (1.0f - e) + (5.0f * e - 4.0f) * u + (8.0f - 8.0f * e) * u * u + (4.0f * e - 4.0f) * u * u * u;
  }
  // Position comes from the eased parameter s. Both tangents are the derivative with respect to s,
  // not with respect to time.
  outKey->position = K.spline.evaluate(s);
  const CVector derivative = splineDerivative(K.spline, s);
  outKey->tanIn = outKey->tanOut = derivative;

  // Orientation blends by the time fraction w, not by the arc-length parameter u.
  const float w = (t - K.startTime) / K.duration;
  // P and Q fall back to K and N at the path ends, and whenever the neighbouring key's tangent
  // mode is neither Mirror nor Smooth.
  const bool pUsesNeighbour = i > 0 && (K.tangentMode == eTangentsMirror || K.tangentMode == eTangentsSmooth);
  const bool qUsesNeighbour = i + 1 < last && (N.tangentMode == eTangentsMirror || N.tangentMode == eTangentsSmooth);
  const SSplineKey& P = pUsesNeighbour ? key(i - 1) : K;
  const SSplineKey& Q = qUsesNeighbour ? key(i + 2) : N;
  CSpline euler;
  // Catmull-Rom weights: at w=0 they are 0,1,0,0, and at w=1 they are 0,0,1,0, so the curve passes
  // through K and N.
  euler.weights[0] = -0.5f * w * w * w + w * w - 0.5f * w;
  euler.weights[1] = 1.5f * w * w * w - 2.5f * w * w + 1.0f;
  euler.weights[2] = -1.5f * w * w * w + 2.0f * w * w + 0.5f * w;
  euler.weights[3] = 0.5f * w * w * w - 0.5f * w * w;
  auto splineAngle = [&](float CEulerAngles::*c) {
    return euler.angleRadians(P.orient.*c, K.orient.*c, N.orient.*c, Q.orient.*c);
  };
  // wrapPi makes the blend take the short way round: a heading going from 3.0 to −3.0 radians
  // moves about 0.28, not 6.
  auto linearAngle = [&](float CEulerAngles::*c) { return K.orient.*c + w * wrapPi(N.orient.*c - K.orient.*c); };

  CEulerAngles& o = outKey->orient;
  if (!K.orientationFollowPath) {
    // 0 is linear Euler, 2 is slerp and 3 is squad. Any other value, including 1, is the
    // Catmull-Rom Euler spline.
    switch (orientInterpolation) {
      case 0:
        o.set(linearAngle(&CEulerAngles::pitch), linearAngle(&CEulerAngles::heading),
              linearAngle(&CEulerAngles::bank));
        break;
      case 2:
        o = quat2euler_L2P(slerp(K.orientQuat, N.orientQuat, w));
        break;
      case 3:
        o = quat2euler_L2P(squad(K.orientQuat, N.orientQuat, K.squadControl, N.squadControl, w));
        break;
      default:
        o.set(splineAngle(&CEulerAngles::pitch), splineAngle(&CEulerAngles::heading),
              splineAngle(&CEulerAngles::bank));
        break;
    }
  } else {
    // Pitch and heading follow the curve's direction. Bank uses the spline for modes 1 and 3 and
    // is linear otherwise.
    const CEulerAngles facing = delta2Orient(derivative);
    o.pitch = facing.pitch;
    o.heading = facing.heading;
    o.bank = (orientInterpolation == 1 || orientInterpolation == 3) ? splineAngle(&CEulerAngles::bank)
                                                                      : linearAngle(&CEulerAngles::bank);
  }
  // At w=0 this is K's ease-out, and at w=1 it is the negated ease-in of N.
  outKey->easeOut = K.easeOut * (1.0f - w) - N.easeIn * w;
  outKey->easeIn = -outKey->easeOut;
  outKey->orientationFollowPath = K.orientationFollowPath;
  if (outResult) *outResult = SEvalResult{t, 1.0f - w, w, &K, &N};
}

// Non-positive or NaN times give 0, and times past the last entry give the last parameter. The
// search keeps table[lo].time ≤ t < table[hi].time and then interpolates linearly. Entries (1.0,
// 0.5) and (2.0, 1.0) with t=1.5 give 0.75. Entries that share a time return the lower parameter.
float CSplinePath::getKeyForTime(float t) const {
  if (keyCount == 0 || timeTableCount == 0 || !(t > 0.0f)) return 0.0f;
  const int last = timeTableCount - 1;
  if (t >= timeTable[last].time) return timeTable[last].param;
  int lo = 0, hi = last;
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    if (t < timeTable[mid].time) hi = mid;
    else lo = mid;
  }
  const STimeEntry& a = timeTable[lo];
  const STimeEntry& b = timeTable[hi];
  if (a.time == b.time) return a.param;
  return a.param + (b.param - a.param) * (t - a.time) / (b.time - a.time);
}

// Inverse of getKeyForTime: searches by parameter, clamps to the bracketing entries and
// interpolates the time.
float CSplinePath::getTimeForKey(float k) const {
  if (keyCount == 0 || timeTableCount == 0 || !(k > 0.0f)) return 0.0f;
  const int last = timeTableCount - 1;
  if (k >= timeTable[last].param) return timeTable[last].time;
  int lo = 0, hi = last;
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    if (k < timeTable[mid].param) hi = mid;
    else lo = mid;
  }
  const STimeEntry& a = timeTable[lo];
  const STimeEntry& b = timeTable[hi];
  if (k <= a.param) return a.time;
  if (k >= b.param) return b.time;
  return a.time + (b.time - a.time) * (k - a.param) / (b.param - a.param);
}

CVector CSplinePath::getWPosForTime(float t) const {
  SSplineKey local;
  bEval(t, &local, nullptr);
  return pos + rotation.xformB2I(local.position);
}

// A finite difference over 0.05 s, divided by a positive step, so backward gives a vector pointing
// back along the path. At a clamped end, both samples can coincide and the result is zero.
CVector CSplinePath::getVelocity(float t, bool forward) const {
  const float d = forward ? 0.05f : -0.05f;
  const CVector p1 = getWPosForTime(t);
  const CVector p2 = getWPosForTime(t + d);
  return (p2 - p1) * (1.0f / 0.05f);
}

// Works in local space. A non-negative seed in ioKey/ioParam starts from that segment with no
// distance bound. Otherwise, the nearest key sets the starting distance and time. Every other
// segment is then refined unless the box around its control points lies farther than the best
// squared distance; a Bezier segment stays inside that box.
float CSplinePath::findClosestTimeToPoint(const CVector& wPos, int* ioKey, float* ioParam, float tolerance) const {
  if (keyCount == 0) return 0.0f;
  const CVector p = rotation.xformI2B(wPos - pos);
  float bestDistSq = 1e30f;
  float bestTime = 0.0f;
  float bestParam = 0.0f;
  int first = 0;
  if (ioKey && ioParam && *ioKey >= 0 && *ioParam >= 0.0f) {
    // A seed past the end is clamped to the last key index.
    first = std::min(*ioKey, keyCount - 1);
  } else {
    for (int i = 0; i < keyCount; ++i) {
      const CVector d = key(i).position - p;
      const float distSq = d.x * d.x + d.y * d.y + d.z * d.z;
      if (distSq < bestDistSq) {
        bestDistSq = distSq;
        bestTime = key(i).startTime;
        first = i;
      }
    }
  }
  auto refine = [&](int i) {
    CVector p0, p1, p2, p3;
    extractBezier(key(i).spline, p0, p1, p2, p3);
    const float u = key(i).spline.findClosestTimeOnSegment(p, bestDistSq, p0, p1, p2, p3, 0.0f, 1.0f, tolerance);
    if (u >= 0.0f) {
      bestTime = getTimeForKey(float(i) + u);
      bestParam = u;
    }
  };
  // The last key starts no segment; a point nearest to it is still refined on the others.
  if (first < keyCount - 1) refine(first);
  {
    for (int i = 0; i < keyCount - 1; ++i) {
      if (i == first) continue;
      CVector p0, p1, p2, p3;
      extractBezier(key(i).spline, p0, p1, p2, p3);
      CVector lo = p0, hi = p0;
      for (const CVector* c : {&p1, &p2, &p3}) {
        lo.set(std::min(lo.x, c->x), std::min(lo.y, c->y), std::min(lo.z, c->z));
        hi.set(std::max(hi.x, c->x), std::max(hi.y, c->y), std::max(hi.z, c->z));
      }
      const CVector clamped(std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y), std::clamp(p.z, lo.z, hi.z));
      const CVector d = clamped - p;
      if (d.x * d.x + d.y * d.y + d.z * d.z <= bestDistSq) refine(i);
    }
  }
  // Reports the segment index derived from the best time and the fraction found on that segment.
  if (ioKey && ioParam) {
    const float bestKey = getKeyForTime(bestTime);
    *ioKey = bestKey >= 0.0f && bestKey < float(keyCount) ? int(bestKey) : 0;
    *ioParam = bestParam;
  }
  return bestTime;
}

// ---- world-space helpers of the natives ------------------------------------------------------

CEulerAngles CSplinePath::localToWorldOrient(const CEulerAngles& local) const {
  // Composes the key rotation with the actor rotation as transforms and then extracts pitch,
  // heading and bank.
  return (rotationXForm(local) * actorRotationXForm(*this)).extractPBH_L2P();
}

// Indices out of range give the origin instead of failing.
CVector CSplinePath::getWKeyPos(int index) const {
  const SSplineKey* k = getKey(index);
  return k ? pos + rotation.xformB2I(k->position) : CVector(0, 0, 0);
}

CEulerAngles CSplinePath::getWKeyOrient(int index) const {
  const SSplineKey* k = getKey(index);
  return k ? localToWorldOrient(k->orient) : CEulerAngles(0, 0, 0);
}

// Returns the first key whose name compares equal, or −1 when none does.
int CSplinePath::findKeyByName(const char* keyName) const {
  for (int i = 0; i < keyCount; ++i)
    if (key(i).keyName == keyName) return i;
  return -1;
}

// Converts the world pose into the actor's frame; transposing the rotation part inverts it.
// Re-running set-up may rebase the keys and move the actor when key 0 moves, which is why actors
// resting on it are notified last.
void CSplinePath::warpKey(int index, const CVector& wPos, const CEulerAngles& wOrient) {
  SSplineKey* k = getKey(index);
  if (!k) return;
  k->position = rotation.xformI2B(wPos - pos);
  CXForm toLocal = actorRotationXForm(*this);
  toLocal.transpose3x3();
  k->orient = (rotationXForm(wOrient) * toLocal).extractPBH_L2P();
  updateBoundingBoxAndPosFromKeyData();
  setupPath();
  notifyActorsRestingOnMeThatIMoved(pos, rotation);
}

// ---- key text --------------------------------------------------------------------------------

bool CSplinePath::readBlockText(const char* blockName, CReader& reader, String& error) {
  // Only a block named "Keys" (any case) is handled here; other blocks go to the base reader.
  // KeyCount must come before the Key_N blocks, because each index is checked against the current
  // count.
  if (!blockName || __qel_stricmp(blockName, "Keys") != 0) return CEntity::readBlockText(blockName, reader, error);
  if (!reader.beginBlock(nullptr, error)) return false;
  for (;;) {
    char tag[kRWMaxTagLength + 1] = {};
    const int kind = reader.peek(tag, error);
    if (kind == eTaggedProperty) {
      int count = 0;
      if (!reader.read_int("KeyCount", &count, error)) return false;
      if (count < 0) {
        REDTEXT("Spline", "%s: KeyCount %d read as 0", name, count);
        count = 0;
      }
      // Every key is its own allocation: a hostile count must not take the memory.
      if (count > kMaxKeyCount) {
        error.printf("KeyCount %d is above the limit of %d", count, kMaxKeyCount);
        return false;
      }
      // Keys below the new count keep the values they were read with.
      setKeyCount(count);
    } else if (kind == eTaggedBlockStart) {
      int index = 0;
      char rest = 0;
      // Accepts "key_3" in any case. Trailing text such as "Key_3x" makes sscanf return 2, and a
      // missing number makes it return 0, so both are rejected.
      if (std::sscanf(tag, "%*1[Kk]%*1[Ee]%*1[Yy]_%d%c", &index, &rest) != 1) {
        error.printf("Unknown block '%s'", tag);
        return false;
      }
      if (index < 0 || index >= keyCount) {
        error.printf("Invalid key block '%s'", tag);
        return false;
      }
      if (!reader.beginBlock(nullptr, error)) return false;
      String keyError;
      if (!readKey(index, reader, keyError)) {
        error.printf("Error reading key %d. %s", index, static_cast<const char*>(keyError));
        return false;
      }
      if (!reader.endBlock(error)) return false;
    } else if (kind == eTaggedBlockEnd) {
      return reader.endBlock(error);
    } else {
      // Any other peek result, such as an error or end of input, stops the read.
      return false;
    }
  }
}

// Reads the properties up to the block end and leaves that end for the caller to consume.
// Sub-blocks are errors.
bool CSplinePath::readKey(int keyIndex, CReader& reader, String& error) {
  for (;;) {
    char tag[kRWMaxTagLength + 1] = {};
    const int kind = reader.peek(tag, error);
    if (kind == eTaggedBlockStart) {
      error = "Unexpected sub-block";
      return false;
    }
    if (kind == eTaggedBlockEnd) return true;
    if (kind != eTaggedProperty) return false;
    if (!readKeyProperty(keyIndex, tag, reader, error)) return false;
  }
}

// Names are matched case-insensitively, so the capitalised "Position" and "Orient" written by
// writeKey read back. An index out of range, or an unknown property, is skipped rather than
// failing.
bool CSplinePath::readKeyProperty(int keyIndex, const char* propertyName, CReader& reader, String& error) {
  SSplineKey* k = getKey(keyIndex);
  if (!k) return reader.skip(error);
  auto is = [&](const char* n) { return __qel_stricmp(propertyName, n) == 0; };
  if (is("keyName")) return reader.read_String(nullptr, &k->keyName, error);
  if (is("position")) return reader.read_CVector(nullptr, &k->position, error);
  if (is("orient")) return reader.read_CEulerAngles(nullptr, &k->orient, error, true);
  if (is("tanIn")) return reader.read_CVector(nullptr, &k->tanIn, error);
  if (is("tanOut")) return reader.read_CVector(nullptr, &k->tanOut, error);
  if (is("easeIn")) return reader.read_float(nullptr, &k->easeIn, error);
  if (is("easeOut")) return reader.read_float(nullptr, &k->easeOut, error);
  if (is("duration")) return reader.read_float(nullptr, &k->duration, error);
  if (is("tangentMode")) return reader.read_int(nullptr, &k->tangentMode, error);
  if (is("orientationFollowPath")) return reader.read_bool(nullptr, &k->orientationFollowPath, error);
  return reader.skip(error);
}

// The && chain stops at the first write that fails.
bool CSplinePath::writeKey(int keyIndex, CWriter& writer, String& error) {
  const SSplineKey* k = getKey(keyIndex);
  if (!k) return false;
  return writer.write_String("keyName", k->keyName, error) && writer.write_CVector("Position", k->position, error) &&
         writer.write_CEulerAngles("Orient", k->orient, error) && writer.write_CVector("tanIn", k->tanIn, error) &&
         writer.write_CVector("tanOut", k->tanOut, error) && writer.write_float("easeIn", k->easeIn, error) &&
         writer.write_float("easeOut", k->easeOut, error) && writer.write_float("duration", k->duration, error) &&
         writer.write_int("tangentMode", k->tangentMode, error) &&
         writer.write_bool("orientationFollowPath", k->orientationFollowPath, error);
}

// Writes the actor properties first, then KeyCount before the Key_N blocks, in the order
// readBlockText needs.
bool CSplinePath::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  if (!writer.beginBlock("Keys", error)) return false;
  if (!writer.write_int("KeyCount", keyCount, error)) return false;
  for (int i = 0; i < keyCount; ++i) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "Key_%d", i);
    if (!writer.beginBlock(tag, error) || !writeKey(i, writer, error) || !writer.endBlock(error)) return false;
  }
  return writer.endBlock(error);
}

// ---- editor drawing --------------------------------------------------------------------------

bool CSplinePath::addToDisplayList(CDisplayList& list) {
  if (!shouldRender()) return false;
  return addBasicCallbackToDisplayList(list, kEditorSortValue, 0, nullptr, true) != nullptr;
}

void CSplinePath::basicDisplayListCallback(SDisplayListCallbackInfo*, void*) { renderEditor(); }

// Saves and restores the shared CMini3D blend, polygon and colour state around the drawing. Lines
// use three quarters of the line colour's alpha, so 0xFF becomes 191. A line alpha of 0 skips both
// the lines and the key cones.
void CSplinePath::renderEditor() {
  if (keyCount == 0 || !gEd) return;
  const int32_t savedBlend = CMini3D::blendFlag;
  const int32_t savedPoly = CMini3D::polyFlag;
  const uint32_t savedColour = CMini3D::constantColorARGB;
  CMini3D::blendFlag = 1;
  CMini3D::polyFlag = 0x40;
  const uint32_t alpha = ((renderLineColor >> 24) * 3) / 4;
  if (alpha != 0) {
    CMini3D::setARGB((renderLineColor & 0x00FFFFFFu) | alpha << 24);
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Segment coordinates are local to the actor, so they are drawn between instance() and
    // instanceRestore().
    instance();
    for (int i = 0; i < keyCount; ++i) gEd->drawSpline(key(i).spline, 4.0f);
    instanceRestore();
    // Each shown key gets a cone of length 2·keyGizmoSize along its local z axis, in its own
    // colour and at its world pose.
    if (keyGizmoSize > 0.0f) {
      for (int i = 0; i < keyCount; ++i) {
        if (!shouldRenderKeyAsGizmo(i)) continue;
        CMini3D::setARGB(getRenderKeyColor(i));
        CMini3D::instance(getWKeyOrient(i), getWKeyPos(i));
        gEd->drawCone(CVector(0, 0, keyGizmoSize), CVector(0, 0, -keyGizmoSize), keyGizmoSize, 0.25f * keyGizmoSize,
                      true, true, 8, false);
        CMini3D::instanceRestore();
      }
    }
  }
  CMini3D::blendFlag = savedBlend;
  CMini3D::polyFlag = savedPoly;
  CMini3D::setARGB(savedColour);
}

// ---- registration and natives ----------------------------------------------------------------

void CSplinePath::initClass(CEntityClassTypeRegistry* registry) {
  // Natives are exported only when the script VM is up; the class registration and properties do
  // not depend on it.
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CSplinePath", "CActor", -1);
  initClass_IMPL();
}

void CSplinePath::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // The offsets index this object's fields directly, which is why the offsetof warning is silenced
  // at the top of the file.
  t.add(R::eDataType_unsigned, "Key Color", "renderKeyColor", offsetof(CSplinePath, renderKeyColor), true, 4);
  t.add(R::eDataType_unsigned, "Spline Color", "renderLineColor", offsetof(CSplinePath, renderLineColor), true, 4);
  t.add(R::eDataType_int, "Loop Type", "loopType", offsetof(CSplinePath, loopType), true, 4);
  t.add(R::eDataType_int, "Orient Interpolation", "orientInterpolation", offsetof(CSplinePath, orientInterpolation),
        true, 4);
}

namespace {

CSplinePath* pathThis(uint8_t* f, int offset, const char* function) {
  return frameThis<CSplinePath>(f, offset, function);
}

CVector anglesAsVector(const CEulerAngles& a) { return CVector(a.pitch, a.heading, a.bank); }

void getWKeyPos_proxy(uint8_t* f) {
  // Results go to frame offset 0, and the object and arguments are read at the offsets given.
  if (CSplinePath* p = pathThis(f, 12, "velmor_getWKeyPos")) setFrameVector(f, 0, p->getWKeyPos(frameInt(f, 16)));
}
void getWKeyOrient_proxy(uint8_t* f) {
  if (CSplinePath* p = pathThis(f, 12, "velmor_getWKeyOrient"))
    setFrameVector(f, 0, anglesAsVector(p->getWKeyOrient(frameInt(f, 16))));
}
void getKeyName_proxy(uint8_t* f) {
  CSplinePath* p = pathThis(f, 4, "getKeyName");
  if (!p) return;
  const CSplinePath::SSplineKey* k = p->getKey(frameInt(f, 8));
  setFrameString(f, 0, k ? static_cast<const char*>(k->keyName) : "");
}
void findKeyByName_proxy(uint8_t* f) {
  CSplinePath* p = pathThis(f, 4, "findKeyByName");
  if (!p) return;
  const int found = p->findKeyByName(frameString(f, 8));
  // A missing name raises a script exception, while findKeyByNameGraceful returns −1 instead.
  if (found < 0) VM::nativeFunctionException("CSplinePath::findKeyByName - Key name not found", -10);
  setFrameInt(f, 0, found);
}
void findKeyByNameGraceful_proxy(uint8_t* f) {
  if (CSplinePath* p = pathThis(f, 4, "findKeyByNameGraceful")) setFrameInt(f, 0, p->findKeyByName(frameString(f, 8)));
}
void warpKey_proxy(uint8_t* f) {
  CSplinePath* p = pathThis(f, 0, "velmor_warpKey");
  if (!p) return;
  const CVector o = frameVector(f, 20);
  // The script passes the orientation as a vector of pitch, heading and bank, the same layout
  // anglesAsVector produces.
  p->warpKey(frameInt(f, 4), frameVector(f, 8), CEulerAngles(o.x, o.y, o.z));
}
void warpKeyToActor_proxy(uint8_t* f) {
  CSplinePath* p = pathThis(f, 0, "warpKeyToActor");
  if (!p) return;
  // A null or non-actor destination leaves the key unchanged.
  if (CActor* dest = frameEntityAs<CActor>(f, 8)) p->warpKey(frameInt(f, 4), dest->pos, dest->orient);
}
void getTotalTime_proxy(uint8_t* f) {
  if (CSplinePath* p = pathThis(f, 4, "getTotalTime")) setFrameFloat(f, 0, p->getTotalTime());
}
void findClosestTimeToPoint_proxy(uint8_t* f) {
  // Searches the whole path with no seed, at a tolerance of 0.01.
  if (CSplinePath* p = pathThis(f, 4, "velmor_findClosestTimeToPoint"))
    setFrameFloat(f, 0, p->findClosestTimeToPoint(frameVector(f, 8), nullptr, nullptr, 0.01f));
}

}  // namespace

void CSplinePath::initClass_IMPL() {
  // The script names getKeyPos and getKeyOrient map to the world-space helpers getWKeyPos and
  // getWKeyOrient.
  VM::exportNativeFunction("CSplinePath", "Vector getKeyPos(int keyIndex)", getWKeyPos_proxy);
  VM::exportNativeFunction("CSplinePath", "Vector getKeyOrient(int keyIndex)", getWKeyOrient_proxy);
  VM::exportNativeFunction("CSplinePath", "string getKeyName(int key)", getKeyName_proxy);
  VM::exportNativeFunction("CSplinePath", "int findKeyByName(string keyName)", findKeyByName_proxy);
  VM::exportNativeFunction("CSplinePath", "int findKeyByNameGraceful(string keyName)", findKeyByNameGraceful_proxy);
  VM::exportNativeFunction("CSplinePath", "void warpKey(int whichKey, Vector newPos, Vector newOrient)",
                           warpKey_proxy);
  VM::exportNativeFunction("CSplinePath", "void warpKeyToActor(int whichKey, @CActor destActor)",
                           warpKeyToActor_proxy);
  VM::exportNativeFunction("CSplinePath", "float getTotalTime()", getTotalTime_proxy);
  VM::exportNativeFunction("CSplinePath", "float findClosestTimeToPoint(Vector wSearchPos)",
                           findClosestTimeToPoint_proxy);
}
