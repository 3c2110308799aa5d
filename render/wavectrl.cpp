// Waveforms and texture-coordinate animation (their script exports are with
// the script machine, framework/wavectrl_script.cpp).

#include "render/wavectrl.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <cstring>

#include "render/sin_cos.h"
#include "core/fatal.h"

float CWaveformControl::compute(float t) const {
  const double x = double(phaseShift + t * frequency);
  const float f = float(x - std::floor(x));
  switch (type) {
    case eWaveType_Constant: return bias;
    case eWaveType_Saw: return bias + amplitude * f;
    // floor(2f) is 0 in the first half of a cycle and 1 in the second.
    case eWaveType_Square: return bias + amplitude * float(std::floor(double(2.0f * f)));
    case eWaveType_Sine: return bias + amplitude * float(std::sin(double(6.2831854820251465f * f)));
    case eWaveType_Triangle: {
      float y = 2.0f * f;
      if (y > 1.0f) y = 2.0f - y;
      return bias + amplitude * y;
    }
    // floor(1.5f) is 0 for f below 2/3 and 1 after, so this is on for the first two thirds;
    // OffOffOn is its complement.
    case eWaveType_OnOnOff: return bias + amplitude * (1.0f - float(std::floor(double(1.5f * f))));
    case eWaveType_OffOffOn: return bias + amplitude * float(std::floor(double(1.5f * f)));
  }
  // A type outside the enum gives the plain bias.
  return bias;
}

SWaveformControl& SWaveformControl::operator=(const CWaveformControl& w) {
  type = w.type;
  bias = w.bias;
  amplitude = w.amplitude;
  frequency = w.frequency;
  phaseShift = w.phaseShift;
  return *this;
}

void assignWaveform(CWaveformControl& to, const SWaveformControl& from) {
  to.type = from.type;
  to.bias = from.bias;
  to.amplitude = from.amplitude;
  to.frequency = from.frequency;
  to.phaseShift = from.phaseShift;
}

namespace {

// Little-endian 4-byte fields; a field the stream does not deliver reads as 0.
bool readBinary(CInStream& in, int32_t* out) {
  uint8_t b[4] = {};
  const bool ok = in.read(b, 4) == 4;
  *out = ok ? int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24) : 0;
  return ok;
}
// The four bytes are taken as a float's bits; a short read leaves the word 0, so the float is 0.0.
bool readBinary(CInStream& in, float* out) {
  int32_t w;
  const bool ok = readBinary(in, &w);
  std::memcpy(out, &w, 4);
  return ok;
}
}  // namespace

// ---- C2DTransform ----------------------------------------------------------------------

void C2DTransform::reset() {
  // Every controller is constant, so compute returns its bias: rotation 0, scales 1, translations
  // 0; with flags 0 computeTransform gives the identity and no translation.
  flags = 0;
  for (CWaveformControl& c : controllers) c.reset();
  framesAcross = framesDown = 1;
  keyCount = 0;
  for (SKey& k : keys) k = {0, 0.0f};
  controllers[e2DTransformController_Animation].amplitude = 1.0f;
  for (int s : {e2DTransformController_Rotation, e2DTransformController_UTrans, e2DTransformController_VTrans})
    controllers[s].frequency = 1.0f;
  for (int s : {e2DTransformController_UScale, e2DTransformController_VScale}) {
    controllers[s].bias = 1.0f;
    controllers[s].frequency = 1.0f;
  }
}

// Flags are kept as stored, not recomputed (slam derives them), and framesAcross and framesDown
// are taken raw, possibly below 1.
void C2DTransform::loadBinary(CInStream& in) {
  int32_t version = 0;
  readBinary(in, &version);
  if (version != 1) GTFO("Invalid C2DTransform version %d", version);
  int32_t f = 0;
  readBinary(in, &f);
  flags = uint32_t(f);
  for (CWaveformControl& c : controllers) c.loadBinary(in);
  readBinary(in, &framesAcross);
  readBinary(in, &framesDown);
  int32_t count = 0;
  readBinary(in, &count);
  // The key array holds 16; a longer list would overrun it. Checked before it
  // is kept, so a refused record never holds a count its keys cannot back.
  if (count < 0 || count > kMaxKeys) GTFO("C2DTransform - %d keys, at most %d", count, kMaxKeys);
  keyCount = count;
  // Only the first count slots are overwritten; later ones keep earlier values, which operator==
  // ignores.
  for (int i = 0; i < keyCount; ++i) {
    readBinary(in, &keys[i].frame);
    readBinary(in, &keys[i].time);
  }
}

void C2DTransform::computeTransform(float t, float* out) const {
  float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
  if (flags & kRotation) {
    // The rotation slot is in degrees; the constant turns it into radians.
    const float a = controllers[e2DTransformController_Rotation].compute(t) * 0.01745329238474369f;
    float s, c;
    sinCos(s, c, a);
    m00 = c;
    m01 = -s;
    m10 = s;
    m11 = c;
  }
  if (flags & kScale) {
    const float su = controllers[e2DTransformController_UScale].compute(t);
    const float sv = controllers[e2DTransformController_VScale].compute(t);
    m00 *= su;
    m01 *= su;
    m10 *= sv;
    m11 *= sv;
  }
  // With the 0.5 added below, the matrix acts about the texture centre: (0.5, 0.5) maps to itself.
  // Example at 90 degrees, m00 0 and m01 -1: tu = 0.5 + 0.5 = 1, and u' = -0.5 + 1 = 0.5.
  float tu = -0.5f * (m00 + m01), tv = -0.5f * (m10 + m11);
  if (!(flags & kAnimationFrames)) {
    tu += 0.5f;
    tv += 0.5f;
    if (flags & kTranslation) {
      tu += controllers[e2DTransformController_UTrans].compute(t);
      tv += controllers[e2DTransformController_VTrans].compute(t);
    }
  } else {
    // A record may carry the animation-frames flag over a grid of no cells
    // (what slam() would have raised to 1): one cell, not a division by zero.
    const int32_t across = framesAcross < 1 ? 1 : framesAcross, down = framesDown < 1 ? 1 : framesDown;
    // The matrix and centring term shrink to one cell, then the cell centre is added, so (0.5,
    // 0.5) lands on the chosen cell's middle.
    const float ix = 1.0f / float(across), iy = 1.0f / float(down);
    m00 *= ix;
    m01 *= ix;
    tu *= ix;
    m10 *= iy;
    m11 *= iy;
    tv *= iy;
    int32_t frame;
    const CWaveformControl& anim = controllers[e2DTransformController_Animation];
    // The cycle fraction is stretched over the last key's time; the search needs key times in
    // ascending order. Example: times 0.5, 1, 2 with frames 3, 4, 5, frequency 0.5, t 0.75: k
    // 0.75, first time above it 1, so frame 4.
    if (keyCount > 0) {
      const double x = double(anim.phaseShift + t * anim.frequency);
      const float k = float(x - std::floor(x)) * keys[keyCount - 1].time;
      int lo = 0, hi = keyCount - 1;  // the first key whose time exceeds k, else the last
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (keys[mid].time > k) hi = mid;
        else lo = mid + 1;
      }
      frame = keys[lo].frame;
    } else {
      // The animation wave is scaled by the cell count: a saw at 0.6 on a 4 x 2 grid gives
      // floor(4.8) = 4.
      const double v = std::floor(double(anim.compute(t) * float(double(across) * double(down))));
      // Cells outside the atlas wrap; keep the integer defined for wild values.
      frame = v >= -2147483648.0 && v < 2147483648.0 ? int32_t(v) : 0;
    }
    // Cells run row by row: frame 5 on a 4 x 2 grid is row 1, column 1, so tu gains 1.5/4 and tv
    // 1.5/2; unrotated and unscaled, u then spans 0.25 to 0.5.
    const int32_t row = frame / across;
    const int32_t column = frame - row * across;
    tu += (float(column) + 0.5f) * ix;
    tv += (float(row) + 0.5f) * iy;
    // Translation here is measured in cells, not whole texture widths.
    if (flags & kTranslation) {
      tu += ix * controllers[e2DTransformController_UTrans].compute(t);
      tv += iy * controllers[e2DTransformController_VTrans].compute(t);
    }
  }
  // Rows [m00 m01 0 tu] and [m10 m11 0 tv]; the third column is always 0.
  out[0] = m00;
  out[1] = m01;
  out[2] = 0.0f;
  out[3] = tu;
  out[4] = m10;
  out[5] = m11;
  out[6] = 0.0f;
  out[7] = tv;
}

// The grid is clamped to at least one cell and the animation wave forced to bias 0, amplitude 1,
// so it runs 0 to 1 of the frame count.
void C2DTransform::slam() {
  if (framesAcross < 1) framesAcross = 1;
  if (framesDown < 1) framesDown = 1;
  flags = 0;
  CWaveformControl& anim = controllers[e2DTransformController_Animation];
  anim.bias = 0.0f;
  anim.amplitude = 1.0f;
  // Atlas mode needs more than one cell. With keys, time moves the frame only from two keys up,
  // and frequency 1/last makes one cycle span the sequence; a last time of 0 or below freezes it.
  if (framesAcross > 1 || framesDown > 1) {
    flags |= kAnimationFrames;
    if (keyCount <= 0) {
      if (anim.isAnimated()) flags |= kChangesWithTime;
    } else {
      if (keyCount > 1) flags |= kChangesWithTime;
      const float last = keys[keyCount - 1].time;
      anim.frequency = last > 0.0f ? 1.0f / last : 0.0f;
    }
  }
  const CWaveformControl& rot = controllers[e2DTransformController_Rotation];
  // A fixed non-zero angle also sets rotation; only an animated wave marks change with time. A
  // non-constant wave of zero amplitude or frequency counts as fixed, so its bias alone decides.
  if (rot.bias != 0.0f || rot.isAnimated()) flags |= kRotation;
  if (rot.isAnimated()) flags |= kChangesWithTime;
  const CWaveformControl& su = controllers[e2DTransformController_UScale];
  const CWaveformControl& sv = controllers[e2DTransformController_VScale];
  // Scale is on unless both are exactly 1 and fixed; translation unless both are 0 and fixed.
  if (!(su.bias == 1.0f && !su.isAnimated() && sv.bias == 1.0f && !sv.isAnimated())) flags |= kScale;
  if (su.isAnimated() || sv.isAnimated()) flags |= kChangesWithTime;
  const CWaveformControl& tu = controllers[e2DTransformController_UTrans];
  const CWaveformControl& tv = controllers[e2DTransformController_VTrans];
  if (!(tu.bias == 0.0f && !tu.isAnimated() && tv.bias == 0.0f && !tv.isAnimated())) flags |= kTranslation;
  if (tu.isAnimated() || tv.isAnimated()) flags |= kChangesWithTime;
}

namespace {
bool sameWave(const CWaveformControl& a, const CWaveformControl& b) {
  if (a.type != b.type || a.bias != b.bias) return false;
  // A constant wave compares only type and bias, since compute returns the bias whatever the rest
  // holds.
  if (a.type == eWaveType_Constant) return true;
  return a.amplitude == b.amplitude && a.frequency == b.frequency && a.phaseShift == b.phaseShift;
}
}  // namespace

bool C2DTransform::operator==(const C2DTransform& o) const {
  for (int i = 0; i < 6; ++i)
    if (!sameWave(controllers[i], o.controllers[i])) return false;
  if (keyCount != o.keyCount) return false;
  // Keys past keyCount are not compared, and the loop is also bounded by kMaxKeys.
  for (int i = 0; i < keyCount && i < kMaxKeys; ++i)
    if (keys[i].frame != o.keys[i].frame || keys[i].time != o.keys[i].time) return false;
  return flags == o.flags && framesAcross == o.framesAcross && framesDown == o.framesDown;
}
