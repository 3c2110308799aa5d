// Colour curves in both precisions, their package chunks and script natives.

#include "world/colorcurves.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"
#include "core/string_utils.h"

// Each instantiation gets its own one-slot cache and count, because static members of a class
// template are separate for every instantiation; the 8-bit and 16-bit managers never share a
// cached curve.
template <int N, class T>
typename TColorCurvesManager<N, T>::SColorCurveCacheEntry TColorCurvesManager<N, T>::aColorCurveCache[1];
template <int N, class T>
int32_t TColorCurvesManager<N, T>::CacheCount = 0;

// The package handlers at the end of this file use these objects directly, not the pointers below.
CColorCurvesManager theColorCurvesManager;
CColorCurvesManager* gColorCurvesManager = &theColorCurvesManager;
CColorCurvesHDRManager theColorCurvesHDRManager;
CColorCurvesHDRManager* gColorCurvesHDRManager = &theColorCurvesHDRManager;

namespace {

template <class T>
T lowBits(int64_t v) {
  // Keeps only the bits that fit T, so values wrap instead of clamping: for uint8_t, 300 becomes
  // 44 and -1 becomes 255.
  return T(uint64_t(v) & uint64_t(T(~T(0))));
}

// Divides by 256 rounding towards minus infinity, unlike C++ division, which rounds towards zero:
// -1 gives -1, -256 gives -1, -257 gives -2, and 512 gives 2.
int64_t floorDiv256(int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

// The integer part of 256 x w; a negative (or NaN) weight counts as 0.
int64_t weightOf(float w) {
  const float scaled = 256.0f * w;
  if (!(scaled > 0.0f)) return 0;
  // Saturates at 1e12 so the conversion cannot overflow. Weight 0.5 gives 128, 1.0 gives 256 and
  // 1.5 gives 384, so weights above 1 scale past the source values.
  return scaled < 1e12f ? int64_t(scaled) : int64_t(1e12);
}

uint32_t toPosition(double v) {
  // NaN and non-positive values give 0, values at or past the uint32 range saturate, and any
  // fraction is dropped: 12.9 gives 12.
  if (!(v > 0.0)) return 0;
  return v < 4294967295.0 ? uint32_t(v) : 4294967295u;
}

}  // namespace

// ---- life cycle -------------------------------------------------------------------

template <int N, class T>
void TColorCurvesManager<N, T>::init(unsigned count) {
  // kill runs first, so calling init again frees the earlier array. textureValid and the in-use
  // index are reset even when count is 0, which leaves a manager whose valid() refuses every
  // index.
  kill();
  textureValid = 0;
  colorCurveInUse = 0;
  if (count == 0) return;
  colorCurves = new (std::nothrow) SCurve[count];
  // Because of nothrow, a failed allocation gives null here and goes to the fatal handler instead
  // of throwing.
  if (!colorCurves) GTFO("CColorCurvesManager::init - Out of memory");
  colorCurveCount = count;
  // Every new curve starts as the identity: diagonal tables map entry i to i, and every other
  // table is 0.
  for (unsigned i = 0; i < count; ++i) setCCIdentity(int(i));
}

template <int N, class T>
void TColorCurvesManager<N, T>::kill() {
  delete[] colorCurves;
  colorCurves = nullptr;
  // With a count of 0, valid() fails for every index, so later calls do nothing until init runs
  // again.
  colorCurveCount = 0;
}

template <int N, class T>
void TColorCurvesManager<N, T>::use(int index) {
  if (!valid(index)) return;
  // An invalid index keeps the current curve. Selecting the curve already in use leaves
  // textureValid as it is.
  if (index != colorCurveInUse) textureValid = 0;
  colorCurveInUse = index;
}

// ---- tables -----------------------------------------------------------------------

template <int N, class T>
void TColorCurvesManager<N, T>::setCCTableIdentity(int cc, int in, int out) {
  if (!valid(cc)) return;
  T* t = table(cc, in, out);
  for (int i = 0; i < N; ++i) t[i] = T(i);
  // Clears textureValid only if cc is the curve in use.
  touched(cc);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCIdentity(int cc) {
  if (!valid(cc)) return;
  for (int in = 0; in < 4; ++in)
    for (int out = 0; out < 4; ++out) {
      if (in == out) setCCTableIdentity(cc, in, out);
      else setCCFill(cc, in, out, 0, 0, N - 1);
    }
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCFill(int cc, int in, int out, int value, int start, int end) {
  if (!valid(cc)) return;
  // The bounds wrap modulo N instead of clamping, and a start past the end fills nothing. For N =
  // 256, start 250 and end 260 become 250 and 4, so the loop does not run; -1 becomes 255.
  const int s = int(uint32_t(start) % N), e = int(uint32_t(end) % N);
  T* t = table(cc, in, out);
  for (int i = s; i <= e; ++i) t[i] = lowBits<T>(value);
  touched(cc);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCValue(int cc, int in, int out, int index, int value) {
  if (!valid(cc)) return;
  // The index wraps modulo N and the value is cut to T's bits. Unlike the other setters, this one
  // does not clear textureValid.
  table(cc, in, out)[uint32_t(index) % N] = lowBits<T>(value);
}

template <int N, class T>
int TColorCurvesManager<N, T>::getCCValue(int cc, int in, int out, int index) const {
  if (!valid(cc)) return -1;
  // Channels are masked to 0..3. Table entries are unsigned, so -1 can never be a real value and
  // only marks an invalid curve.
  return int(colorCurves[cc].table[in & 3][out & 3][uint32_t(index) % N]);
}

template <int N, class T>
void TColorCurvesManager<N, T>::copyCCTable(int dest, int inDest, int outDest, int src, int inSrc, int outSrc) {
  if (!valid(dest) || !valid(src)) return;
  // memmove allows the two tables to be the same table or to lie in the same curve.
  std::memmove(table(dest, inDest, outDest), table(src, inSrc, outSrc), sizeof(T) * N);
  touched(dest);
}

template <int N, class T>
void TColorCurvesManager<N, T>::copyCC(int dest, int src) {
  if (!valid(dest) || !valid(src)) return;
  // A copy onto itself is skipped, but textureValid is still cleared when dest is the curve in
  // use.
  if (dest != src) colorCurves[dest] = colorCurves[src];
  touched(dest);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCLerp(int dest, int src0, int src1, float blend) {
  if (!valid(dest) || !valid(src0) || !valid(src1)) return;
  const int64_t w = weightOf(blend);
  T* d = &colorCurves[dest].table[0][0][0];
  const T* a = &colorCurves[src0].table[0][0][0];
  const T* b = &colorCurves[src1].table[0][0][0];
  // Works on the whole curve as one flat run of 16 x N entries. Each entry is a + floor(w(b - a) /
  // 256). Example: blend 0.25 gives w = 64; a = 100 and b = 40 give 100 + floor(-3840 / 256) = 85.
  // dest may be one of the sources, because each entry is read before it is written.
  for (int i = 0; i < 16 * N; ++i) {
    const int64_t va = a[i], vb = b[i];
    d[i] = lowBits<T>(va + floorDiv256(w * (vb - va)));
  }
  touched(dest);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCBlend(int dest, int count, const int* curves, const float* weights) {
  if (!valid(dest) || count <= 0) return;
  // Every index is checked before anything is written, so one bad index leaves dest unchanged.
  for (int k = 0; k < count; ++k)
    if (!valid(curves[k])) return;
  std::vector<int64_t> w(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) w[size_t(k)] = weightOf(weights[k]);
  // Sources are read before the destination entry is written.
  T* d = &colorCurves[dest].table[0][0][0];
  for (int i = 0; i < 16 * N; ++i) {
    int64_t sum = 0;
    for (int k = 0; k < count; ++k) sum += w[size_t(k)] * int64_t((&colorCurves[curves[k]].table[0][0][0])[i]);
    // Weights are non-negative and entries unsigned, so the sum is non-negative and the division
    // truncates. Example: weights 0.5 and 0.5 on 10 and 21 give (1280 + 2688) / 256 = 15. Weights
    // that add up to more than 1 can wrap: weight 1.5 on 200 gives 300, stored as 44 in 8 bits.
    d[i] = lowBits<T>(sum / 256);
  }
  touched(dest);
}

template <int N, class T>
void TColorCurvesManager<N, T>::velmor_setCCBlend(int dest, const int* curves, const float* weights) {
  int n = 0;
  // Scans down from the tenth pair for the last non-negative weight, and n is one past it. Earlier
  // pairs are kept even with negative weights, which weightOf then turns into 0.
  for (int k = 9; k >= 0 && n == 0; --k)
    if (weights[k] >= 0.0f) n = k + 1;
  if (n == 0) return;
  // A single pair with full weight becomes a plain copy, which skips the blend's rounding.
  if (n == 1 && weights[0] == 1.0f) {
    copyCC(dest, curves[0]);
    return;
  }
  setCCBlend(dest, n, curves, weights);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCHSVBC(int cc, float h, float s, float v, float b, float c) {
  if (!valid(cc)) return;
  // For h in [0, 1), x runs from 0 to 3. Each branch splits a weight of 1 between two channels: h
  // = 0.5 gives x = 1.5 and H = (0, 0.5, 0.5).
  const float x = 3.0f * std::fmod(h, 1.0f);
  float H[3];
  if (x < 1.0f) {
    H[0] = 1.0f - x, H[1] = x, H[2] = 0.0f;
  } else if (x < 2.0f) {
    H[0] = 0.0f, H[1] = 2.0f - x, H[2] = x - 1.0f;
  } else {
    H[0] = x - 2.0f, H[1] = 0.0f, H[2] = 3.0f - x;
  }
  float S[3];
  // s = 1 keeps H as it is, s = 0 gives 1/3 to each channel, and values between blend linearly.
  for (int k = 0; k < 3; ++k) S[k] = H[k] + (1.0f / 3.0f - H[k]) * (1.0f - s);
  // The 256-entry construction; wider tables sample it at i / (N - 1) and
  // scale its values to their range.
  const float scale = float(kMaxValue) / 255.0f;
  for (int i = 0; i < N; ++i) {
    const float position = N == 256 ? float(i) : float(i) * 255.0f / float(kMaxValue);
    // Contrast scales around 128, and brightness shifts by 256 x (b - 0.5). With c = 0.5 and b =
    // 0.5, t equals the position.
    float t = 128.0f + (position - 128.0f) * 2.0f * c + 256.0f * (b - 0.5f);
    // v above 0.5 pulls t towards 256, v below 0.5 pulls it towards 0, and v = 0.5 leaves it
    // unchanged.
    if (v > 0.5f) t = t + (256.0f - t) * (2.0f * v - 1.0f);
    else t = t + (0.0f - t) * (1.0f - 2.0f * v);
    t = t < 0.0f ? 0.0f : (t > 255.0f ? 255.0f : t);
    t *= scale;
    for (int o = 0; o < 3; ++o) {
      // For output o, input o takes weight S[0], the next input S[1] and the one after S[2]. The
      // alpha input adds nothing to a colour output, and the alpha output tables are not written.
      table(cc, o, o)[i] = T(int(S[0] * t));
      table(cc, (o + 1) % 3, o)[i] = T(int(S[1] * t));
      table(cc, (o + 2) % 3, o)[i] = T(int(S[2] * t));
      table(cc, 3, o)[i] = 0;
    }
  }
  touched(cc);
}

template <int N, class T>
void TColorCurvesManager<N, T>::applyBrightnessContrast(int dest, int src, float brightness, float contrast) {
  if (!valid(dest) || !valid(src)) return;
  const float kf = 512.0f * contrast;
  // 512 x contrast means contrast 0.5 gives k = 256, a factor of 1. A non-finite contrast gives 0.
  const int64_t k = std::isfinite(kf) ? int64_t(kf) : 0;
  for (int in = 0; in < 3; ++in)
    for (int out = 0; out < 3; ++out) {
      const T* s = table(src, in, out);
      int64_t sum = 0;
      for (int i = 0; i < N; ++i) sum += s[i];
      // Twice (brightness - contrast) times the table's mean.
      const float offsetF = 2.0f * (brightness - contrast) * float(sum) / float(N);
      const int64_t offset = std::isfinite(offsetF) && std::fabs(offsetF) < 1e12f ? int64_t(offsetF) : 0;
      T* d = table(dest, in, out);
      for (int i = 0; i < N; ++i) {
        const int64_t product = int64_t(s[i]) * k;
        // A right shift with the same floor rounding as floorDiv256. Example: s = 100 with k = 384
        // (contrast 0.75) gives 38400 >> 8 = 150.
        int64_t value = (product >= 0 ? product >> 8 : -((-product + 255) >> 8)) + offset;
        // Results are clamped to 0..kMaxValue here, where the other setters wrap.
        value = value < 0 ? 0 : (value > kMaxValue ? kMaxValue : value);
        d[i] = T(value);
      }
    }
  touched(dest);
  // Only the nine colour-to-colour tables are adjusted. Every table that involves alpha is copied
  // unchanged from src.
  for (int in = 0; in < 4; ++in)
    for (int out = 0; out < 4; ++out)
      if (in == 3 || out == 3) copyCCTable(dest, in, out, src, in, out);
}

template <int N, class T>
void TColorCurvesManager<N, T>::applyMajorDiagonal(int dest, int srcDiag, int src) {
  if (!valid(dest) || !valid(srcDiag) || !valid(src)) return;
  // Through a copy: the destination may be a source.
  const SCurve diag = colorCurves[srcDiag], from = colorCurves[src];
  for (int c = 0; c < 4; ++c)
    for (int o = 0; o < 4; ++o)
      for (int i = 0; i < N; ++i) {
        int index = from.table[c][o][i];
        index = index > kMaxValue ? kMaxValue : index;   // 16-bit values beyond the table
        // src's value is looked up in diag's diagonal table for the same input channel, so the
        // result is diag's per-channel curve applied after src.
        colorCurves[dest].table[c][o][i] = diag.table[c][c][index];
      }
  touched(dest);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCSpline(int cc, int in, int out, int type, int count, const double* positions,
                                            const double* values) {
  // One segment needs at least two points.
  if (!valid(cc) || count < 2) return;
  std::vector<double> x(static_cast<size_t>(count)), y(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    x[size_t(k)] = double(toPosition((type & 1) ? positions[k] * 255.0 : positions[k]));
    y[size_t(k)] = (type & 2) ? values[k] * 255.0 : values[k];
  }
  T* t = table(cc, in, out);
  for (int k = 0; k + 1 < count; ++k) {
    const double x0 = x[size_t(k)], x1 = x[size_t(k + 1)];
    const double p1 = y[size_t(k)], p2 = y[size_t(k + 1)];
    double p0, p3;
    // For the first segment, the outer control point mirrors y[1] about y[0].
    if (k == 0) p0 = 2.0 * y[0] - y[1];
    else if (x[size_t(k - 1)] == x0) p0 = y[size_t(k - 1)];
    else p0 = p1 + (x1 - x0) / (x0 - x[size_t(k - 1)]) * (y[size_t(k - 1)] - p1);
    // For the last segment, the outer control point mirrors y[k] about y[k + 1].
    if (k + 2 >= count) p3 = 2.0 * p2 - p1;
    else if (x[size_t(k + 2)] == x1) p3 = y[size_t(k + 2)];
    else p3 = p2 + (x1 - x0) / (x[size_t(k + 2)] - x1) * (y[size_t(k + 2)] - p2);
    if (x1 < x0) return;   // the segments drawn stay; no invalidation
    // A segment longer than the table writes only its last table-length of
    // entries: the earlier ones would be written over anyway.
    const double span = x1 - x0;
    const uint64_t length = uint64_t(span);
    // Example: with N = 256 and span 300, length is 300 and first is 301 - 256 = 45, so entries 45
    // to 300 are written.
    const uint64_t first = length + 1 > uint64_t(N) ? length + 1 - uint64_t(N) : 0;
    for (uint64_t e = first; e <= length; ++e) {
      // The parameter of entry e, e / span, divided out (and the value nudged
      // by a hair) so that a straight line lands on whole values.
      const double tt = span > 0.0 ? double(e) / span : 0.0;
      // Catmull-Rom in Horner form: tt = 0 gives p1 and tt = 1 gives p2.
      double v = 0.5 * (2.0 * p1 + tt * ((p2 - p0) + tt * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) +
                                                            tt * (3.0 * p1 - p0 - 3.0 * p2 + p3))));
      v = v > 0.0 ? (v < double(kMaxValue) ? v + 1e-9 : double(kMaxValue)) : 0.0;
      // The table index wraps modulo N.
      t[(uint64_t(x0) + e) % uint64_t(N)] = T(int(v));
    }
  }
  touched(cc);
}

template <int N, class T>
void TColorCurvesManager<N, T>::setCCSplineTyped(int cc, int in, int out, int type, const double* positions,
                                                 const double* values) {
  int n = 0;
  // The scan stops at the second pair, so the first pair's value is never tested and n is at least
  // 2 whenever it is set.
  for (int k = 10; k >= 1 && n == 0; --k)
    if (values[k] >= 0.0) n = k + 1;
  if (n == 0) return;
  setCCSpline(cc, in, out, type, n, positions, values);
}

template <int N, class T>
void TColorCurvesManager<N, T>::cacheChunk(const char* chunkName, CInStream& stream) {
  // Names longer than the entry holds are cut, and compared cut.
  char name[64];
  // Cuts the name to 63 characters plus NUL; a null name becomes the empty string.
  std::snprintf(name, sizeof name, "%s", chunkName ? chunkName : "");
  for (int i = 0; i < CacheCount; ++i)
    if (__qel_stricmp(aColorCurveCache[i].name, name) == 0) return;
  // With only one slot, a second distinct name is fatal.
  if (CacheCount >= 1) {
    if (N == 256) GTFO("CColorCurvesManager::cache - Max color curves cached (%d)", 1);
    GTFO("CColorCurvesManager::cache - Max color curves cached");
  }
  // A version word cut short reads as 0, so such a chunk is ignored rather
  // than cached with whatever bytes it had.
  uint32_t version = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = stream.getChar();
    if (c < 0) {
      version = 0;
      break;
    }
    // The version is read little-endian, one byte at a time.
    version |= uint32_t(uint8_t(c)) << (8 * i);
  }
  // Any version other than 1 returns after reading only the four version bytes.
  if (version != 1) return;
  SColorCurveCacheEntry& e = aColorCurveCache[CacheCount];
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&e.curve);
  // Bytes as stored in the package (16-bit entries are not swapped); a
  // chunk cut short leaves zeros.
  for (int i = 0; i < kCurveBytes; ++i) {
    const int c = stream.getChar();
    bytes[i] = c < 0 ? 0 : uint8_t(c);
  }
  std::memcpy(e.name, name, sizeof e.name);
  // The count goes up only after the curve and name are filled.
  ++CacheCount;
}

// Explicit instantiation, so the members defined in this file exist for both precisions.
template class TColorCurvesManager<256, uint8_t>;
template class TColorCurvesManager<1024, uint16_t>;

void CColorCurvesManager::packageHandler__ccf(int32_t, const char* chunkName, CInStream& stream) {
  theColorCurvesManager.cacheChunk(chunkName, stream);
}

void CColorCurvesHDRManager::packageHandler__cch(int32_t, const char* chunkName, CInStream& stream) {
  theColorCurvesHDRManager.cacheChunk(chunkName, stream);
}
