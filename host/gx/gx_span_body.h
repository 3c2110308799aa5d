// The wide span loops, included by gx_span.cpp (four lanes, the baseline
// instruction set) and gx_span_avx2.cpp (eight lanes, AVX2); everything here
// is internal to the including file.
//
// Lane by lane these are the scalar loop's operations (gx_pipeline.cpp's
// rasterFast): the same single-precision products and sums in the same order,
// the same truncating conversions, and divisions by 255 done by shifts that
// are exact over the range they see, so every pixel gets the same bits.
// Groups of lanes start at multiples of the lane count, so a group never
// leaves its row or its 64-pixel tile; lanes outside the span are read and
// written back unchanged (the tile's worker owns them).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_raster.h"
#include "host/gx/gx_span.h"

namespace {

template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef int32_t I __attribute__((vector_size(4 * N)));
  typedef uint32_t U __attribute__((vector_size(4 * N)));
  typedef uint16_t W __attribute__((vector_size(4 * N)));  // two halves per lane
};

template <class V, class S>
inline V splat(S v) {
  return V{} + v;
}

// Every lane zero. One test of the whole register: a lane-by-lane loop
// became eight extracts and ors, in every group's decisions.
template <int N>
__attribute__((always_inline)) inline bool none(typename Lanes<N>::I m) {
#if defined(__AVX2__)
  if constexpr (N == 8) return _mm256_testz_si256((__m256i)m, (__m256i)m);
#endif
#if defined(__SSE2__)
  if constexpr (N == 4) return _mm_movemask_epi8(_mm_cmpeq_epi32((__m128i)m, _mm_setzero_si128())) == 0xFFFF;
#endif
  int32_t any = 0;
  for (int i = 0; i < N; ++i) any |= m[i];
  return any == 0;
}

template <int N>
inline typename Lanes<N>::I floorI(typename Lanes<N>::F v) {  // floorInt per lane
  using I = typename Lanes<N>::I;
  using F = typename Lanes<N>::F;
  I i = __builtin_convertvector(v, I);
  return i + (v < __builtin_convertvector(i, F));  // a true compare is -1
}

template <int N>
inline typename Lanes<N>::I finite(typename Lanes<N>::F v) {
  using I = typename Lanes<N>::I;
  I bits = (I)v & 0x7F800000;  // the bits, not a conversion
  return bits != 0x7F800000;
}

// Each lane's level of detail before the bias: log2 of the longer of the two
// steps' lengths, as the scalar loop gets it from the library's length and
// logarithm. In lanes it is half the log2 of the longer squared length, from
// the float's exponent and a short odd series in (x-1)/(x+1) over a mantissa
// x in [0.707, 1.414). Both values lie within about 1e-6 + |v| * 2^-21 of
// the true logarithm (the squared lengths' three roundings, the series'
// roundings and its cut-off, the sum with the exponent; the library's
// length and logarithm within an ulp); `err` allows ten times that. Every
// step after it (the bias, the clamp to [lo, hi], the truncations to a
// level, a nearest level and a 1/256 step of the fraction, the side of zero)
// is monotone, so where both ends of [fast - err, fast + err] make the same
// choices, the library's value, inside it, makes them too, and so does the
// fast value; any other lane, and any squared length outside the range the
// bound holds for (zero, tiny, huge, not a number), takes the library's
// value. lo == hi == 0 asks only the side of zero.
//
// `magBelow` (magnifyBelow's, or zero: not asked): where every lane's longer
// squared length lies under it, every lane is magnified by a clear margin,
// and only that side of zero matters to the callers (level 0, no fraction,
// the mag filter); -1 - bias then stands for each lane's value, whose sum
// with the bias is -1 within a few ulps.
template <int N>
inline typename Lanes<N>::F lodOf(typename Lanes<N>::F ax, typename Lanes<N>::F bx, typename Lanes<N>::F ay,
                                  typename Lanes<N>::F by, float bias, float lo, float hi, int* library = nullptr,
                                  float magBelow = 0.0f) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  const F sx = ax * ax + bx * bx, sy = ay * ay + by * by;
  const F m = sx > sy ? sx : sy;
  if (none<N>(~(m < magBelow))) return splat<F>(-1.0f - bias);  // not a number: not under
  if (lo == 0.0f && hi == 0.0f && bias == 0.0f) {
    // Only the side of zero, with no bias: where both squared lengths are
    // numbers, a longer one clearly under one (by far more than the roundings
    // of both ways) is magnified, zero and subnormal lengths included; one
    // clearly over (and finite) is minified. -1 and 1 stand for such lanes;
    // when any lane is near one texel, the whole group goes the long way.
    const I numbers = (sx == sx) & (sy == sy);
    const I under = numbers & (m < 0.9998f), over = numbers & (m > 1.0002f) & (m <= 0x1p100f);
    if (none<N>(~(under | over))) return under ? splat<F>(-1.0f) : splat<F>(1.0f);
  }
  I ok = (sx == sx) & (sy == sy) & (m >= 0x1p-100f) & (m <= 0x1p100f);
  const I bits = (I)m;  // the bits, not a conversion
  const I k = (bits - 0x3F3504F3) >> 23;  // exponent with the mantissa taken to [sqrt(1/2), sqrt(2))
  const F x = (F)(bits - (k << 23));
  const F t = (x - 1.0f) / (x + 1.0f), t2 = t * t;
  constexpr float c = 2.8853900817779268f;  // 2 / ln 2
  // In pairs (Estrin's scheme), not nested: the same terms, every one
  // positive, so the roundings stay those of a few sums, and the chain of
  // dependent steps about half as long.
  const F t4 = t2 * t2;
  const F series = t * (((c + t2 * (c / 3)) + t4 * (c / 5 + t2 * (c / 7))) + (t4 * t4) * (c / 9));
  const F fast = 0.5f * (__builtin_convertvector(k, F) + series);
  const F err = 1e-5f + (fast < 0.0f ? -fast : fast) * 0x1p-16f;
  auto choices = [&](F v, I& mag, I& lvl, I& frac, I& near) {
    const F b = v + bias;
    mag = b <= 0.0f;
    const F cl = b < lo ? splat<F>(lo) : hi < b ? splat<F>(hi) : b;
    lvl = __builtin_convertvector(cl, I);
    frac = __builtin_convertvector((cl - __builtin_convertvector(lvl, F)) * 256.0f, I);
    near = __builtin_convertvector(cl + 0.5f, I);
  };
  I mag0, lvl0, frac0, near0, mag1, lvl1, frac1, near1;
  choices(fast - err, mag0, lvl0, frac0, near0);
  choices(fast + err, mag1, lvl1, frac1, near1);
  ok &= (mag0 == mag1) & (lvl0 == lvl1) & (frac0 == frac1) & (near0 == near1);
  if (none<N>(~ok)) return fast;
  F lod = fast;
  for (int l = 0; l < N; ++l) {
    if (ok[l]) continue;
    if (library) ++*library;
    const float lx = std::hypot(ax[l], bx[l]), ly = std::hypot(ay[l], by[l]);
    const float rho = std::max(lx, ly);
    lod[l] = rho > 0.0f ? std::log2(rho) : -16.0f;
  }
  return lod;
}

// The lanes' level of detail for the tests: `count` footprints, whole
// groups of N lanes and then the rest one lane each; how many lanes took the
// library's value.
template <int N>
int lodLanes(const float* ax, const float* bx, const float* ay, const float* by, int count, float bias, float lo,
             float hi, float* lod) {
  int library = 0;
  using F = typename Lanes<N>::F;
  int i = 0;
  for (; i + N <= count; i += N) {
    F a, b, c, d;
    std::memcpy(&a, ax + i, sizeof(F));
    std::memcpy(&b, bx + i, sizeof(F));
    std::memcpy(&c, ay + i, sizeof(F));
    std::memcpy(&d, by + i, sizeof(F));
    const F out = lodOf<N>(a, b, c, d, bias, lo, hi, &library);
    std::memcpy(lod + i, &out, sizeof(F));
  }
  for (; i < count; ++i) {
    F a = splat<F>(ax[i]), b = splat<F>(bx[i]), c = splat<F>(ay[i]), d = splat<F>(by[i]);
    int lanes = 0;
    lod[i] = lodOf<N>(a, b, c, d, bias, lo, hi, &lanes)[0];
    library += lanes / N;
  }
  return library;
}

// x / 255 for 0 <= x < 65535.
template <class I>
inline I div255(I x) {
  return (x + 1 + (x >> 8)) >> 8;
}

// a * b per lane where a, b >= 0 and a * b < 65536 (a byte times a byte or a
// weight of at most 256): the 16-bit product, whose upper half stays zero,
// is the 32-bit one, at half the cost of a 32-bit multiply.
template <class I>
__attribute__((always_inline)) inline I mulSmall(I a, I b) {
#if defined(__AVX2__)
  if constexpr (sizeof(I) == 32) return (I)_mm256_mullo_epi16((__m256i)a, (__m256i)b);
#endif
#if defined(__SSE2__)
  if constexpr (sizeof(I) == 16) return (I)_mm_mullo_epi16((__m128i)a, (__m128i)b);
#endif
  return a * b;
}

// a[i] for a swap table's i in 0..3: an array indexed by a run-time value
// must live in memory, so the lanes are chosen by comparisons instead and
// stay in registers.
template <class I>
__attribute__((always_inline)) inline I pick(const I (&a)[4], uint8_t i) {
  return i == 0 ? a[0] : i == 1 ? a[1] : i == 2 ? a[2] : a[3];
}

template <int N>
inline typename Lanes<N>::I toByte(typename Lanes<N>::F v) {
  using I = typename Lanes<N>::I;
  I t = __builtin_convertvector(v * 255.0f + 0.5f, I);
  t = v >= 1.0f ? splat<I>(255) : t;
  return v > 0.0f ? t : splat<I>(0);
}

// 1 / q per lane, zero where q is zero (the perspective divide of every
// varying: w, and each texture coordinate's q).
template <class F>
__attribute__((always_inline)) inline F recipOrZero(F q) {
  return q != 0.0f ? 1.0f / q : splat<F>(0.0f);
}

// Texture coordinates in texel units as sampleLevel takes them: zero where
// either is not finite, then each clamped to +/-1e6.
template <int N>
__attribute__((always_inline)) inline void texelUnits(typename Lanes<N>::F& u, typename Lanes<N>::F& v) {
  using F = typename Lanes<N>::F;
  const typename Lanes<N>::I fin = finite<N>(u) & finite<N>(v);
  u = fin ? u : splat<F>(0.0f);
  v = fin ? v : splat<F>(0.0f);
  u = u < -1e6f ? splat<F>(-1e6f) : 1e6f < u ? splat<F>(1e6f) : u;
  v = v < -1e6f ? splat<F>(-1e6f) : 1e6f < v ? splat<F>(1e6f) : v;
}

// The bilinear filter's top-left texel (xu, yv) and weights (fx, fy in
// 0..256) of a point in texel units.
template <int N>
__attribute__((always_inline)) inline void bilinearCorner(typename Lanes<N>::F u, typename Lanes<N>::F v,
                                                          typename Lanes<N>::I& xu, typename Lanes<N>::I& yv,
                                                          typename Lanes<N>::I& fx, typename Lanes<N>::I& fy) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  u -= 0.5f;
  v -= 0.5f;
  xu = floorI<N>(u), yv = floorI<N>(v);
  fx = __builtin_convertvector((u - __builtin_convertvector(xu, F)) * 256.0f, I);
  fy = __builtin_convertvector((v - __builtin_convertvector(yv, F)) * 256.0f, I);
  fx = ((fx < 0) | (fx > 256)) ? splat<I>(256) : fx;  // the unsigned min with 256
  fy = ((fy < 0) | (fy > 256)) ? splat<I>(256) : fy;
}

template <class I>
inline I wrap(I v, int size, uint8_t mode) {  // wrapPow2 per lane
  switch (mode) {
    case GX_REPEAT: return v & (size - 1);
    case GX_MIRROR: {
      I m = v & (2 * size - 1);
      return m < size ? m : (2 * size - 1) - m;
    }
    default: {
      I c = v < 0 ? splat<I>(0) : v;
      return c >= size ? splat<I>(size - 1) : c;
    }
  }
}

// Depth compares: both sides lie in 0 .. 2^24, so signed lanes order them as unsigned.
template <class I>
inline I compareZ(uint8_t func, I a, I b) {
  switch (func) {
    case GX_NEVER: return splat<I>(0);
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return splat<I>(-1);
  }
}

template <int N>
inline typename Lanes<N>::I gather(const uint32_t* texels, typename Lanes<N>::I at) {
  typename Lanes<N>::I r = {};
  for (int i = 0; i < N; ++i) r[i] = int32_t(texels[at[i]]);
  return r;
}

// v mod n in 0 .. n-1. Lanes have no integer division: the quotient comes
// from a float product, which for |v| < 2^22 is at most one off, and one
// step each way puts the remainder in range; larger values divide.
template <class I>
inline I modPositive(I v, int n) {
  typedef float F __attribute__((vector_size(sizeof(I))));
  I big = (v > (1 << 22)) | (v < -(1 << 22));
  if (!none<int(sizeof(I) / sizeof(int32_t))>(big)) {
    I m = v % n;
    return m < 0 ? m + n : m;
  }
  const F q = __builtin_convertvector(v, F) * (1.0f / float(n));
  I qi = __builtin_convertvector(q, I);
  qi = qi + (q < __builtin_convertvector(qi, F));  // floor (a true compare is -1)
  I m = v - qi * n;
  m = m < 0 ? m + n : m;
  return m >= n ? m - n : m;
}

template <class I>
inline I wrapAny(I v, int size, uint8_t mode) {  // wrapCoord per lane, any size
  switch (mode) {
    case GX_REPEAT: return modPositive(v, size);
    case GX_MIRROR: {
      const int period = 2 * size;
      I m = modPositive(v, period);
      return m < size ? m : (period - 1) - m;
    }
    default: {
      I c = v < 0 ? splat<I>(0) : v;
      return c >= size ? splat<I>(size - 1) : c;
    }
  }
}

// The logic op on whole 0xRRGGBBAA words: every op is bitwise, so each
// byte gets its channel's logicOp & 255 (the set op 0xFF in every byte).
template <int kOp, class U>
__attribute__((always_inline)) inline U logicWord(U s, U d) {
  if constexpr (kOp == GX_LO_CLEAR) return splat<U>(0u);
  else if constexpr (kOp == GX_LO_AND) return s & d;
  else if constexpr (kOp == GX_LO_REVAND) return s & ~d;
  else if constexpr (kOp == GX_LO_COPY) return s;
  else if constexpr (kOp == GX_LO_INVAND) return ~s & d;
  else if constexpr (kOp == GX_LO_NOOP) return d;
  else if constexpr (kOp == GX_LO_XOR) return s ^ d;
  else if constexpr (kOp == GX_LO_OR) return s | d;
  else if constexpr (kOp == GX_LO_NOR) return ~(s | d);
  else if constexpr (kOp == GX_LO_EQUIV) return ~(s ^ d);
  else if constexpr (kOp == GX_LO_INV) return ~d;
  else if constexpr (kOp == GX_LO_REVOR) return s | ~d;
  else if constexpr (kOp == GX_LO_INVCOPY) return ~s;
  else if constexpr (kOp == GX_LO_INVOR) return ~s | d;
  else if constexpr (kOp == GX_LO_NAND) return ~(s & d);
  else return splat<U>(0xFFFFFFFFu);
}

// The pixel format's quantisation of whole 0xRRGGBBAA words, as
// quantizeColor does channel by channel: 6 bits each with the top two
// repeated below, or 5-6-5 with the top three or two, or alpha 255.
template <int kFmt, class U>
__attribute__((always_inline)) inline U quantizeWord(U w) {
  if constexpr (kFmt == GX_PF_RGBA6_Z24) return (w & 0xFCFCFCFCu) | ((w >> 6) & 0x03030303u);
  else if constexpr (kFmt == GX_PF_RGB565_Z16)
    return (w & 0xF8FCF800u) | ((w >> 5) & 0x07000700u) | ((w >> 6) & 0x00030000u) | 0xFFu;
  else return w | 0xFFu;
}

// Bytes of packed words, saturating: a + b capped at 255 and a - b
// floored at 0, per byte.
template <int N>
__attribute__((always_inline)) inline typename Lanes<N>::U addBytes(typename Lanes<N>::U a, typename Lanes<N>::U b) {
#if defined(__AVX2__)
  if constexpr (N == 8) return (typename Lanes<N>::U)_mm256_adds_epu8((__m256i)a, (__m256i)b);
#endif
#if defined(__SSE2__)
  if constexpr (N == 4) return (typename Lanes<N>::U)_mm_adds_epu8((__m128i)a, (__m128i)b);
#endif
  typedef uint8_t B __attribute__((vector_size(4 * N)));
  const B x = (B)a, y = (B)b, sum = x + y;
  return (typename Lanes<N>::U)(sum < x ? B{} + 255 : sum);
}

template <int N>
__attribute__((always_inline)) inline typename Lanes<N>::U subBytes(typename Lanes<N>::U a, typename Lanes<N>::U b) {
#if defined(__AVX2__)
  if constexpr (N == 8) return (typename Lanes<N>::U)_mm256_subs_epu8((__m256i)a, (__m256i)b);
#endif
#if defined(__SSE2__)
  if constexpr (N == 4) return (typename Lanes<N>::U)_mm_subs_epu8((__m128i)a, (__m128i)b);
#endif
  typedef uint8_t B __attribute__((vector_size(4 * N)));
  const B x = (B)a, y = (B)b;
  return (typename Lanes<N>::U)(x > y ? x - y : B{});
}

// a + b per 16-bit half, capped at 65535.
template <int N>
__attribute__((always_inline)) inline typename Lanes<N>::W addHalves(typename Lanes<N>::W a, typename Lanes<N>::W b) {
#if defined(__AVX2__)
  if constexpr (N == 8) return (typename Lanes<N>::W)_mm256_adds_epu16((__m256i)a, (__m256i)b);
#endif
#if defined(__SSE2__)
  if constexpr (N == 4) return (typename Lanes<N>::W)_mm_adds_epu16((__m128i)a, (__m128i)b);
#endif
  using W = typename Lanes<N>::W;
  const W sum = a + b;
  return sum < a ? W{} + 0xFFFF : sum;
}

// The blend (s f_src + d f_dst + 127) / 255, capped at 255, per channel of
// packed 0xRRGGBBAA words, in 16-bit halves: red and blue in one word, green
// and alpha in another. Each product is at most 255 x 255 and so fits a
// half; their sum with 127 may not, and it is capped at 65535, which only
// lanes whose true sum reaches 65,280 (those capped at 255 anyway) can
// reach. Below that (x + 1 + (x >> 8)) >> 8 is x / 255 and stays within 16
// bits. Factors one and one (additive) are a saturating byte sum: s + d up
// to 255 gives (255 (s + d) + 127) / 255 = s + d, and anything more reaches
// the cap.
template <int N, int kFs, int kFd>
__attribute__((always_inline)) inline typename Lanes<N>::U blendWord(typename Lanes<N>::U sw, typename Lanes<N>::U dw) {
  using U = typename Lanes<N>::U;
  using W = typename Lanes<N>::W;
  if constexpr (kFs == GX_BL_ONE && kFd == GX_BL_ONE) {
    return addBytes<N>(sw, dw);
  } else {
    const W full = W(splat<U>(0x00FF00FFu));
    const W srb = W((sw >> 8) & 0x00FF00FFu), sga = W(sw & 0x00FF00FFu);
    const W drb = W((dw >> 8) & 0x00FF00FFu), dga = W(dw & 0x00FF00FFu);
    const U sa = sw & 0xFFu, da = dw & 0xFFu;
    const W saw = W(sa | sa << 16), daw = W(da | da << 16);
    // The other side's colour for a colour factor: the source's factor
    // reads the destination and the destination's the source.
    auto factor = [&]<int f>(W other) __attribute__((always_inline)) {
      if constexpr (f == GX_BL_ZERO) return W{};
      else if constexpr (f == GX_BL_ONE) return full;
      else if constexpr (f == GX_BL_SRCCLR) return other;
      else if constexpr (f == GX_BL_INVSRCCLR) return full - other;
      else if constexpr (f == GX_BL_SRCALPHA) return saw;
      else if constexpr (f == GX_BL_INVSRCALPHA) return full - saw;
      else if constexpr (f == GX_BL_DSTALPHA) return daw;
      else return full - daw;
    };
    if constexpr (kFs == GX_BL_ONE || kFd == GX_BL_ONE) {
      // One side at full weight (added glows and lights): (255 d + s f +
      // 127) / 255 is d + (s f + 127) / 255 exactly, the cap at 255 alike,
      // so the other side's product alone is divided and the two are
      // summed as saturating bytes.
      auto part = [&](W h, W f) __attribute__((always_inline)) {
        const W x = h * f + 127;  // at most 65,152
        return (x + 1 + (x >> 8)) >> 8;
      };
      if constexpr (kFd == GX_BL_ONE)
        return addBytes<N>(dw, U(part(srb, factor.template operator()<kFs>(drb))) << 8 |
                                   U(part(sga, factor.template operator()<kFs>(dga))));
      else
        return addBytes<N>(sw, U(part(drb, factor.template operator()<kFd>(srb))) << 8 |
                                   U(part(dga, factor.template operator()<kFd>(sga))));
    } else {
      auto half = [&](W sh, W dh) __attribute__((always_inline)) {
        const W x = addHalves<N>(addHalves<N>(sh * factor.template operator()<kFs>(dh),
                                              dh * factor.template operator()<kFd>(sh)),
                                 W{} + 127);
        return x >= 0xFF00 ? full : (x + 1 + (x >> 8)) >> 8;
      };
      return U(half(srb, drb)) << 8 | U(half(sga, dga));
    }
  }
}

// The pixel engine's last steps for a span's groups, with the draw's blend
// and pixel format fixed at compile time (they never change within a draw,
// and a choice made in every group cost the one-stage loops a jump or two
// per group): each group's source words `sw` under `mask`, over the
// destination at row[at[g]], blended, put through the update masks and the
// format's quantisation, and stored. kOp: 0 replace, 1 subtract, 2 + the
// logic op, 18 + source factor * 8 + destination factor.
constexpr int kGroupOpSubtract = 1, kGroupOpLogic = 2, kGroupOpBlend = 18, kGroupOps = 82;

// One group's word: the source `s` over the destination `old`, blended,
// put through the update masks (`keep`: the bytes the blend writes) and the
// format's quantisation.
template <int N, int kOp, int kFmt>
__attribute__((always_inline)) inline typename Lanes<N>::U writeWord(typename Lanes<N>::U s, typename Lanes<N>::U old,
                                                                    uint32_t keep, uint32_t dstOr) {
  using U = typename Lanes<N>::U;
  const U dw = old | dstOr;
  U o;
  if constexpr (kOp == 0) o = s;
  else if constexpr (kOp == kGroupOpSubtract) o = subBytes<N>(dw, s);
  else if constexpr (kOp < kGroupOpBlend) o = logicWord<kOp - kGroupOpLogic>(s, dw);
  else o = blendWord<N, (kOp - kGroupOpBlend) / 8, (kOp - kGroupOpBlend) % 8>(s, dw);
  o = (o & keep) | (dw & ~keep);
  return quantizeWord<kFmt>(o);
}

template <int N, int kOp, int kFmt>
void writeGroups(const GXSpanDraw& D, uint32_t* row, const int* at, const typename Lanes<N>::U* sw,
                 const typename Lanes<N>::I* mask, int count) {
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  // The update masks as one select of bytes: colour from the blend where
  // colour updates, alpha where alpha does, the destination's elsewhere.
  const uint32_t keep = (D.colorUpdate ? 0xFFFFFF00u : 0u) | (D.alphaUpdate ? 0xFFu : 0u);
  const uint32_t dstOr = D.dstAlpha ? 0u : 0xFFu;
  for (int g = 0; g < count; ++g) {
    I old;
    std::memcpy(&old, row + at[g], sizeof old);
    const I out = mask[g] ? I(writeWord<N, kOp, kFmt>(sw[g], U(old), keep, dstOr)) : old;
    std::memcpy(row + at[g], &out, sizeof out);
  }
}

// The same for a flat span without depth: one source word for every pixel
// of columns x0 .. x1-1, in groups from `first`. What the source alone
// decides of the blend (its own factor's product, its halves) does not
// change along the row, so the compiler finds it once, out of the loop.
template <int N, int kOp, int kFmt>
void writeFlat(const GXSpanDraw& D, uint32_t* row, int first, int x0, int x1, typename Lanes<N>::U s) {
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  const uint32_t keep = (D.colorUpdate ? 0xFFFFFF00u : 0u) | (D.alphaUpdate ? 0xFFu : 0u);
  const uint32_t dstOr = D.dstAlpha ? 0u : 0xFFu;
  I iota = {};
  for (int i = 0; i < N; ++i) iota[i] = i;
  for (int gx = first; gx < x1; gx += N) {
    const I xi = gx + iota;
    const I mask = (xi >= x0) & (xi < x1);
    I old;
    std::memcpy(&old, row + gx, sizeof old);
    const I out = mask ? I(writeWord<N, kOp, kFmt>(s, U(old), keep, dstOr)) : old;
    std::memcpy(row + gx, &out, sizeof out);
  }
}

template <int N>
using GroupWriter = void (*)(const GXSpanDraw&, uint32_t*, const int*, const typename Lanes<N>::U*,
                             const typename Lanes<N>::I*, int);
template <int N>
using FlatWriter = void (*)(const GXSpanDraw&, uint32_t*, int, int, int, typename Lanes<N>::U);

template <int N, size_t... K>
constexpr auto groupWriters(std::index_sequence<K...>) {
  return std::array<GroupWriter<N>, sizeof...(K)>{
      {&writeGroups<N, int(K % kGroupOps), int(K / kGroupOps)>...}};
}

template <int N, size_t... K>
constexpr auto flatWriters(std::index_sequence<K...>) {
  return std::array<FlatWriter<N>, sizeof...(K)>{{&writeFlat<N, int(K % kGroupOps), int(K / kGroupOps)>...}};
}

// The draw's writer's place in the tables: its blend (factors and logic
// ops past the last taken as the last, as the per-channel blend reads them)
// and pixel format (any other format as RGB8's alpha 255).
inline size_t writerIndex(const GXSpanDraw& D) {
  int op = 0;
  switch (D.blendType) {
    case GX_BM_LOGIC: op = kGroupOpLogic + std::min<int>(D.logicOp, GX_LO_SET); break;
    case GX_BM_BLEND:
      op = kGroupOpBlend + std::min<int>(D.blendSrc, GX_BL_INVDSTALPHA) * 8 +
           std::min<int>(D.blendDst, GX_BL_INVDSTALPHA);
      break;
    case GX_BM_SUBTRACT: op = kGroupOpSubtract; break;
    default: break;
  }
  const int fmt =
      D.pixelFmt == GX_PF_RGBA6_Z24 || D.pixelFmt == GX_PF_RGB565_Z16 ? int(D.pixelFmt) : int(GX_PF_RGB8_Z24);
  return size_t(fmt * kGroupOps + op);
}

template <int N>
GroupWriter<N> groupWriterFor(const GXSpanDraw& D) {
  static constexpr auto kWriters = groupWriters<N>(std::make_index_sequence<3 * kGroupOps>{});
  return kWriters[writerIndex(D)];
}

template <int N>
FlatWriter<N> flatWriterFor(const GXSpanDraw& D) {
  static constexpr auto kWriters = flatWriters<N>(std::make_index_sequence<3 * kGroupOps>{});
  return kWriters[writerIndex(D)];
}

template <class I>
inline I wrapSized(I v, I size, uint8_t mode) {  // wrapPow2 per lane, sizes per lane
  switch (mode) {
    case GX_REPEAT: return v & (size - 1);
    case GX_MIRROR: {
      I m = v & (2 * size - 1);
      return m < size ? m : (2 * size - 1) - m;
    }
    default: {
      I c = v < 0 ? splat<I>(0) : v;
      return c >= size ? size - 1 : c;
    }
  }
}

// The bilinear filter of four texels per lane with weights fx, fy in
// 0..256: per channel (top (256 - fy) + bottom fy + 32768) >> 16 with top =
// c00 (256 - fx) + c10 fx. Everything runs in 16-bit halves, two channels
// per lane. A row's sums: each product is at most 255 x 256 and, the weights
// adding up to 256, so is their sum (65,280), so no half carries into the
// other. The vertical step's sum reaches 24 bits: with top = 256 th + tl and
// bottom = 256 bh + bl (high and low bytes) it is 256 H + L, where H = th
// (256 - fy) + bh fy and L = tl (256 - fy) + bl fy each fit in 16 bits as
// the row sums do, and (256 H + L + 32768) >> 16 = (H + (L >> 8) + 128) >> 8,
// whose sum is at most 65,408 (H + L / 256, the sum over 256, is at most
// 65,280). The same integers as the 32-bit formula, for every input.
// The result in two words per lane, red and blue (R << 16 | B) and green
// and alpha (G << 16 | A), as the halves leave it.
template <int N>
__attribute__((always_inline)) inline void bilerpHalves(typename Lanes<N>::I c00, typename Lanes<N>::I c10,
                                                        typename Lanes<N>::I c01, typename Lanes<N>::I c11,
                                                        typename Lanes<N>::I fx, typename Lanes<N>::I fy,
                                                        typename Lanes<N>::I& rb, typename Lanes<N>::I& ga) {
  using I = typename Lanes<N>::I;
  using W = typename Lanes<N>::W;
  const W wl = W((256 - fx) | (256 - fx) << 16), wr = W(fx | fx << 16);
  const W wt = W((256 - fy) | (256 - fy) << 16), wb = W(fy | fy << 16);
  auto row = [&](I l, I r, W& rb, W& ga) __attribute__((always_inline)) {
    rb = W((l >> 8) & 0x00FF00FF) * wl + W((r >> 8) & 0x00FF00FF) * wr;
    ga = W(l & 0x00FF00FF) * wl + W(r & 0x00FF00FF) * wr;
  };
  W trb, tga, brb, bga;
  row(c00, c10, trb, tga);
  row(c01, c11, brb, bga);
  auto lerp = [&](W top, W bot) __attribute__((always_inline)) {
    const W h = (top >> 8) * wt + (bot >> 8) * wb, l = (top & 255) * wt + (bot & 255) * wb;
    return I((h + (l >> 8) + 128) >> 8);
  };
  rb = lerp(trb, brb), ga = lerp(tga, bga);
}

template <int N>
__attribute__((always_inline)) inline void bilerp(typename Lanes<N>::I c00, typename Lanes<N>::I c10,
                                                  typename Lanes<N>::I c01, typename Lanes<N>::I c11,
                                                  typename Lanes<N>::I fx, typename Lanes<N>::I fy,
                                                  typename Lanes<N>::I out[4]) {
  typename Lanes<N>::I rb, ga;
  bilerpHalves<N>(c00, c10, c01, c11, fx, fy, rb, ga);
  out[0] = rb >> 16;
  out[1] = ga >> 16;
  out[2] = rb & 0xFFFF;
  out[3] = ga & 0xFFFF;
}

// The bilinear filter for the tests: `count` texel quads (0xRRGGBBAA) with
// weights fx, fy in 0..256, whole groups of N lanes and then one lane each;
// out gets each quad's R, G, B and A.
template <int N>
void bilerpLanes(const uint32_t* c00, const uint32_t* c10, const uint32_t* c01, const uint32_t* c11,
                 const int32_t* fx, const int32_t* fy, int count, uint8_t* out) {
  using I = typename Lanes<N>::I;
  for (int i = 0; i < count; i += N) {
    I a = {}, b = {}, c = {}, d = {}, x = {}, y = {};
    for (int l = 0; l < N && i + l < count; ++l) {
      a[l] = int32_t(c00[i + l]), b[l] = int32_t(c10[i + l]), c[l] = int32_t(c01[i + l]), d[l] = int32_t(c11[i + l]);
      x[l] = fx[i + l], y[l] = fy[i + l];
    }
    I px[4];
    bilerp<N>(a, b, c, d, x, y, px);
    for (int l = 0; l < N && i + l < count; ++l)
      for (int k = 0; k < 4; ++k) out[4 * (i + l) + k] = uint8_t(px[k][l]);
  }
}

template <class I>
inline I clampV(I v, int lo, int hi) {
  v = v < lo ? splat<I>(lo) : v;
  return v > hi ? splat<I>(hi) : v;
}

// combine per lane: d +/- lerp(a, b, c), bias, scale, clamp to 8 or 10 bits.
template <class I>
inline I combineV(I a, I b, I c, I d, uint8_t op, uint8_t bias, uint8_t scale, uint8_t clamp) {
  a = clampV(a, 0, 255);
  b = clampV(b, 0, 255);
  c = clampV(c, 0, 255);
  const I lerp = div255(mulSmall(a, 255 - c) + mulSmall(b, c) + 127);  // at most 65152
  I v = op == GX_TEV_SUB ? d - lerp : d + lerp;
  if (bias == GX_TB_ADDHALF) v += 128;
  else if (bias == GX_TB_SUBHALF) v -= 128;
  switch (scale) {
    case GX_CS_SCALE_2: v *= 2; break;
    case GX_CS_SCALE_4: v *= 4; break;
    case GX_CS_DIVIDE_2: v = v >= 0 ? v >> 1 : -((-v + 1) >> 1); break;
    default: break;
  }
  return clamp ? clampV(v, 0, 255) : clampV(v, -1024, 1023);
}

// Texels at[l] and at[l] + 1 of each lane, loaded as one 8-byte pair per
// lane and split into the left texels and the right ones.
template <int N>
constexpr bool pairLoads() {
#if defined(__AVX2__)
  return N == 8;
#elif defined(__SSE2__)
  return N == 4;
#else
  return false;
#endif
}

template <int N>
__attribute__((always_inline)) inline void texelPairs(const uint32_t* texels, typename Lanes<N>::I at, typename Lanes<N>::I& left,
                       typename Lanes<N>::I& right) {
#if defined(__SSE2__)
  auto pair = [&](int a, int b) __attribute__((always_inline)) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + at[a]));
    return _mm_castsi128_ps(
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(texels + at[b]))));
  };
#if defined(__AVX2__)
  if constexpr (N == 8) {
    // Lanes 0-1 and 4-5 in one register, 2-3 and 6-7 in the other: the
    // in-lane shuffles then leave each half in order.
    const __m256 p = _mm256_set_m128(pair(4, 5), pair(0, 1)), q = _mm256_set_m128(pair(6, 7), pair(2, 3));
    left = (typename Lanes<N>::I)_mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
    right = (typename Lanes<N>::I)_mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
    return;
  }
#endif
  if constexpr (N == 4) {
    const __m128 p = pair(0, 1), q = pair(2, 3);
    left = (typename Lanes<N>::I)_mm_castps_si128(_mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
    right = (typename Lanes<N>::I)_mm_castps_si128(_mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
    return;
  }
#endif
  left = gather<N>(texels, at);
  right = gather<N>(texels, at + 1);
}

// One level's texels at (u, v) in texel units, per lane, as 8-bit channels:
// the nearest texel, or the four around it blended (`D` gives the texels,
// their wrap modes and whether the sizes are powers of two).
// The texels at[l] of a level of `size` texels. Where every lane's lies
// within eight of lane 0's (a quad drawn upright, not shrunk by more than a
// texel a pixel), one load and a permute.
template <int N>
__attribute__((always_inline)) inline typename Lanes<N>::I fetchTexels(const uint32_t* texels,
                                                                       typename Lanes<N>::I at, int size) {
#if defined(__AVX2__)
  if constexpr (N == 8) {
    const int a0 = at[0];
    const typename Lanes<N>::I d = at - a0;
    if (none<N>(d & ~7) && a0 >= 0 && a0 + 8 <= size)
      return (typename Lanes<N>::I)_mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + a0)), (__m256i)d);
  }
#endif
  return gather<N>(texels, at);
}

// The nearest texel's 0xRRGGBBAA word per lane.
template <int N, class Desc>
__attribute__((always_inline)) inline typename Lanes<N>::I nearestWord(const Desc& D, typename Lanes<N>::F u,
                                                                       typename Lanes<N>::F v, int tw, int th) {
  using I = typename Lanes<N>::I;
  const I at = D.pow2 ? (wrap(floorI<N>(v), th, D.wrapT) << D.twShift) + wrap(floorI<N>(u), tw, D.wrapS)
                      : wrapAny(floorI<N>(v), th, D.wrapT) * tw + wrapAny(floorI<N>(u), tw, D.wrapS);
  return fetchTexels<N>(D.texels, at, tw * th);
}

template <int N, class Desc>
__attribute__((always_inline)) inline void sampleNearest(const Desc& D, typename Lanes<N>::F u, typename Lanes<N>::F v,
                                                         int tw, int th, typename Lanes<N>::I px[4]) {
  const typename Lanes<N>::I t = nearestWord<N>(D, u, v, tw, th);
  for (int k = 0; k < 4; ++k) px[k] = (t >> (24 - 8 * k)) & 255;
}

template <int N, class Desc>
__attribute__((always_inline)) inline void sampleBilinearHalves(const Desc& D, typename Lanes<N>::F u,
                                                                typename Lanes<N>::F v, int tw, int th,
                                                                typename Lanes<N>::I& rb, typename Lanes<N>::I& ga) {
  using I = typename Lanes<N>::I;
  I xu, yv, fx, fy;
  bilinearCorner<N>(u, v, xu, yv, fx, fy);
  I xa, xb, ya, yb;
  if (D.pow2) {
    xa = wrap(xu, tw, D.wrapS), xb = wrap(xu + 1, tw, D.wrapS);
    ya = wrap(yv, th, D.wrapT) << D.twShift, yb = wrap(yv + 1, th, D.wrapT) << D.twShift;
  } else {
    xa = wrapAny(xu, tw, D.wrapS), xb = wrapAny(xu + 1, tw, D.wrapS);
    ya = wrapAny(yv, th, D.wrapT) * tw, yb = wrapAny(yv + 1, th, D.wrapT) * tw;
  }
  I c00, c10, c01, c11;
#if defined(__AVX2__)
  if constexpr (N == 8) {
    // Each lane's texels within eight of lane 0's on both rows, each right
    // one beside its left one (a quad drawn upright, its texture not
    // shrunk by more than one texel a pixel): one load a row and another a
    // texel on, each spread to the lanes by a permute.
    const int xa0 = xa[0], at0 = ya[0] + xa0, at1 = yb[0] + xa0;
    const I d = xa - xa0;
    if (none<N>((ya - ya[0]) | (yb - yb[0]) | (xb - xa - 1) | (d & ~7)) && xa0 >= 0 &&
        std::max(at0, at1) + 9 <= tw * th) {
      const __m256i idx = (__m256i)d;
      auto row = [&](int at, I& l, I& r) __attribute__((always_inline)) {
        const __m256i* p = reinterpret_cast<const __m256i*>(D.texels + at);
        l = (I)_mm256_permutevar8x32_epi32(_mm256_loadu_si256(p), idx);
        r = (I)_mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D.texels + at + 1)), idx);
      };
      row(at0, c00, c10);
      row(at1, c01, c11);
      bilerpHalves<N>(c00, c10, c01, c11, fx, fy, rb, ga);
      return;
    }
  }
#endif
  if (pairLoads<N>() && none<N>(xb - xa - 1)) {  // each row's two texels side by side
    texelPairs<N>(D.texels, ya + xa, c00, c10);
    texelPairs<N>(D.texels, yb + xa, c01, c11);
  } else {
    c00 = gather<N>(D.texels, ya + xa), c10 = gather<N>(D.texels, ya + xb);
    c01 = gather<N>(D.texels, yb + xa), c11 = gather<N>(D.texels, yb + xb);
  }
  bilerpHalves<N>(c00, c10, c01, c11, fx, fy, rb, ga);
}

template <int N, class Desc>
__attribute__((always_inline)) inline void sampleBilinear(const Desc& D, typename Lanes<N>::F u, typename Lanes<N>::F v,
                                                          int tw, int th, typename Lanes<N>::I px[4]) {
  typename Lanes<N>::I rb, ga;
  sampleBilinearHalves<N>(D, u, v, tw, th, rb, ga);
  px[0] = rb >> 16;
  px[1] = ga >> 16;
  px[2] = rb & 0xFFFF;
  px[3] = ga & 0xFFFF;
}

// One level of a texture whose sides are powers of two, as the samplers
// above read a description (the sides known, so the wraps are masks).
struct Pow2Level {
  const uint32_t* texels;
  bool pow2;
  uint8_t wrapS, wrapT;
  int twShift;
};

// A word per lane 0xRRGGBBAA in 16-bit halves: red and blue (R << 16 | B)
// and green and alpha (G << 16 | A), as the bilinear filter leaves them.
template <class I>
__attribute__((always_inline)) inline void splitHalves(I word, I& rb, I& ga) {
  rb = (word >> 8) & 0x00FF00FF;
  ga = word & 0x00FF00FF;
}

// R, G, B and A of a pair of halves.
template <class I>
__attribute__((always_inline)) inline void unpackHalves(I rb, I ga, I out[4]) {
  out[0] = rb >> 16;
  out[1] = ga >> 16;
  out[2] = rb & 0xFFFF;
  out[3] = ga & 0xFFFF;
}

// An upright span's texel rows: texture coordinates without a perspective
// divide and without a step in t along the row, within the clamp, give
// every lane of every group the same t (a zero step adds only a signed
// zero, which the half-texel offset takes away), so the same two texel
// rows and the same vertical weight. Found once a span.
template <int N>
struct FixedRows {
  typename Lanes<N>::I ya, yb, fy;  // rows' first texels (every lane alike) and the weight
  bool fyZero;                      // the bottom row weighs nothing
  // Every lane's left and right columns lie inside the texture, so no wrap
  // moves them (the columns rise or fall steadily along the row: the outer
  // groups' lanes bound them).
  bool inside;
};

// bilinearCorner along one axis for a coordinate finite and within the
// clamp (+/-1e6): the left column xu and weight fx. There the floor is
// exact, the fraction u - floor(u) lies in [0, 1) and its 256ths in 0..255,
// so the weight's clamp never acts.
template <int N>
__attribute__((always_inline)) inline void cornerInRange(typename Lanes<N>::F u, typename Lanes<N>::I& xu,
                                                         typename Lanes<N>::I& fx) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  u -= 0.5f;
  F fl;
#if defined(__AVX__)
  if constexpr (N == 8) fl = (F)_mm256_floor_ps((__m256)u);
  else
#endif
    fl = __builtin_convertvector(floorI<N>(u), F);
  xu = __builtin_convertvector(fl, I);
  fx = __builtin_convertvector((u - fl) * 256.0f, I);
}

template <int N, class Desc>
inline FixedRows<N> fixedRows(const Desc& D, typename Lanes<N>::F v, int tw, int th) {
  using I = typename Lanes<N>::I;
  FixedRows<N> r;
  I yv;
  cornerInRange<N>(v, yv, r.fy);
  if (D.pow2) {
    r.ya = wrap(yv, th, D.wrapT) << D.twShift, r.yb = wrap(yv + 1, th, D.wrapT) << D.twShift;
  } else {
    r.ya = wrapAny(yv, th, D.wrapT) * tw, r.yb = wrapAny(yv + 1, th, D.wrapT) * tw;
  }
  r.fyZero = none<N>(r.fy);
  r.inside = false;
  return r;
}

// bilerpHalves where a weight may be zero in every lane: a texel of weight
// zero adds nothing whatever its value, so it is neither loaded (the caller
// passes anything) nor multiplied. With fy zero the vertical step of a row
// sum x is (256 (x >> 8) + (x & 255) + 128) >> 8 = (x + 128) >> 8; with fx
// zero each row's sum is 256 c, so the vertical step's low bytes are zero
// and its high bytes are the texels' channels.
template <int N>
__attribute__((always_inline)) inline void bilerpZeroHalves(typename Lanes<N>::I c00, typename Lanes<N>::I c10,
                                                            typename Lanes<N>::I c01, typename Lanes<N>::I c11,
                                                            typename Lanes<N>::I fx, typename Lanes<N>::I fy,
                                                            bool fxZero, bool fyZero, typename Lanes<N>::I& rb,
                                                            typename Lanes<N>::I& ga) {
  using I = typename Lanes<N>::I;
  using W = typename Lanes<N>::W;
  if (fxZero && fyZero) {
    splitHalves(c00, rb, ga);
  } else if (fyZero) {
    const W wl = W((256 - fx) | (256 - fx) << 16), wr = W(fx | fx << 16);
    rb = I((W((c00 >> 8) & 0x00FF00FF) * wl + W((c10 >> 8) & 0x00FF00FF) * wr + 128) >> 8);
    ga = I((W(c00 & 0x00FF00FF) * wl + W(c10 & 0x00FF00FF) * wr + 128) >> 8);
  } else if (fxZero) {
    const W wt = W((256 - fy) | (256 - fy) << 16), wb = W(fy | fy << 16);
    rb = I((W((c00 >> 8) & 0x00FF00FF) * wt + W((c01 >> 8) & 0x00FF00FF) * wb + 128) >> 8);
    ga = I((W(c00 & 0x00FF00FF) * wt + W(c01 & 0x00FF00FF) * wb + 128) >> 8);
  } else {
    bilerpHalves<N>(c00, c10, c01, c11, fx, fy, rb, ga);
  }
}

// sampleBilinearHalves for a span of fixed rows (`rows`): u alone per lane,
// and the texels of weight zero in every lane skipped (an unscaled copy of
// an image, texel centres on pixel centres, weighs only its top left texel).
template <int N, class Desc>
__attribute__((always_inline)) inline void sampleRowsHalves(const Desc& D, typename Lanes<N>::F u,
                                                            const FixedRows<N>& rows, int tw, int th,
                                                            typename Lanes<N>::I& rb, typename Lanes<N>::I& ga) {
  using I = typename Lanes<N>::I;
  I xu, fx;
  cornerInRange<N>(u, xu, fx);
  I xa, xb, apart;  // apart: lanes whose right texel is not beside the left one
  if (rows.inside) {
    xa = xu, xb = xu + 1, apart = I{};
  } else {
    if (D.pow2) {
      xa = wrap(xu, tw, D.wrapS), xb = wrap(xu + 1, tw, D.wrapS);
    } else {
      xa = wrapAny(xu, tw, D.wrapS), xb = wrapAny(xu + 1, tw, D.wrapS);
    }
    apart = xb - xa - 1;
  }
  const bool fxZero = none<N>(fx), fyZero = rows.fyZero;
  I c00, c10, c01, c11;
#if defined(__AVX2__)
  if constexpr (N == 8) {
    // Lanes within eight texels of lane 0, right beside left: one load a
    // row and another a texel on, as sampleBilinearHalves takes them.
    const int xa0 = xa[0], at0 = rows.ya[0] + xa0, at1 = rows.yb[0] + xa0;
    const I d = xa - xa0;
    if (none<N>(apart | (d & ~7)) && xa0 >= 0 && std::max(at0, at1) + 9 <= tw * th) {
      const __m256i idx = (__m256i)d;
      auto at = [&](int i) __attribute__((always_inline)) {
        return (I)_mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(D.texels + i)),
                                              idx);
      };
      c00 = at(at0);
      c10 = fxZero ? c00 : at(at0 + 1);
      c01 = fyZero ? c00 : at(at1);
      c11 = fxZero || fyZero ? c00 : at(at1 + 1);
      bilerpZeroHalves<N>(c00, c10, c01, c11, fx, rows.fy, fxZero, fyZero, rb, ga);
      return;
    }
  }
#endif
  if (pairLoads<N>() && none<N>(apart)) {
    texelPairs<N>(D.texels, rows.ya + xa, c00, c10);
    texelPairs<N>(D.texels, rows.yb + xa, c01, c11);
  } else {
    c00 = gather<N>(D.texels, rows.ya + xa), c10 = gather<N>(D.texels, rows.ya + xb);
    c01 = gather<N>(D.texels, rows.yb + xa), c11 = gather<N>(D.texels, rows.yb + xb);
  }
  bilerpZeroHalves<N>(c00, c10, c01, c11, fx, rows.fy, fxZero, fyZero, rb, ga);
}

// (a b + 127) / 255 per 16-bit half, every half of a and b in 0..255: the
// product with 127 is at most 65,152 and the division's sum at most 65,407,
// so each half gives div255(a b + 127) of 32 bits, at half the products.
template <int N>
__attribute__((always_inline)) inline typename Lanes<N>::I mulHalves(typename Lanes<N>::I a, typename Lanes<N>::I b) {
  using W = typename Lanes<N>::W;
  const W x = W(a) * W(b) + 127;
  return typename Lanes<N>::I((x + 1 + (x >> 8)) >> 8);
}

// min(x, 255) per 16-bit half: a saturating add pushes every half over 255
// to 65,535, and the subtraction takes it back to 255.
template <int N>
__attribute__((always_inline)) inline typename Lanes<N>::I capHalves(typename Lanes<N>::I x) {
  using W = typename Lanes<N>::W;
  return typename Lanes<N>::I(addHalves<N>(W(x), W{} + 0xFF00) - 0xFF00);
}

// sampleLevel per lane at level `lvl`, in halves (red and blue, green and
// alpha). `inRange`: every lane's coordinates, times the largest level's
// sides, are finite and within the clamp, so no level's texel units need
// it.
template <int N, bool kLinear, class Desc>
inline void sampleLevelsHalves(const Desc& D, typename Lanes<N>::I lvl, typename Lanes<N>::F sc,
                               typename Lanes<N>::F tc, typename Lanes<N>::I& rb, typename Lanes<N>::I& ga,
                               bool inRange = false) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  const int l0 = lvl[0];
  if (none<N>(lvl - l0)) {
    // Every lane at one level (most groups: the level changes slowly across
    // the screen): the one-level samplers, with its texels, wraps and row
    // shift, and bilinear texel pairs in single loads.
    const int lw = D.levelW[l0], lh = D.levelH[l0];
    const Pow2Level L{D.levelTexels[l0], true, D.wrapS, D.wrapT, __builtin_ctz(unsigned(lw))};
    F u = sc * float(lw), v = tc * float(lh);
    if (!inRange) texelUnits<N>(u, v);
    if constexpr (kLinear) sampleBilinearHalves<N>(L, u, v, lw, lh, rb, ga);
    else splitHalves(nearestWord<N>(L, u, v, lw, lh), rb, ga);
    return;
  }
  I w = {}, h = {};
  const uint32_t* base[N];
  for (int l = 0; l < N; ++l) {
    w[l] = D.levelW[lvl[l]];
    h[l] = D.levelH[lvl[l]];
    base[l] = D.levelTexels[lvl[l]];
  }
  F u = sc * __builtin_convertvector(w, F), v = tc * __builtin_convertvector(h, F);
  texelUnits<N>(u, v);
  auto fetch = [&](I at) {
    I r = {};
    for (int l = 0; l < N; ++l) r[l] = int32_t(base[l][at[l]]);
    return r;
  };
  if constexpr (!kLinear) {
    splitHalves(fetch(wrapSized(floorI<N>(v), h, D.wrapT) * w + wrapSized(floorI<N>(u), w, D.wrapS)), rb, ga);
  } else {
    I xu, yv, fx, fy;
    bilinearCorner<N>(u, v, xu, yv, fx, fy);
    I xa = wrapSized(xu, w, D.wrapS), xb = wrapSized(xu + 1, w, D.wrapS);
    I ya = wrapSized(yv, h, D.wrapT) * w, yb = wrapSized(yv + 1, h, D.wrapT) * w;
    bilerpHalves<N>(fetch(ya + xa), fetch(ya + xb), fetch(yb + xa), fetch(yb + xb), fx, fy, rb, ga);
  }
}

// The same as R, G, B and A.
template <int N, bool kLinear, class Desc>
inline void sampleLevels(const Desc& D, typename Lanes<N>::I lvl, typename Lanes<N>::F sc,
                         typename Lanes<N>::F tc, typename Lanes<N>::I out[4]) {
  typename Lanes<N>::I rb, ga;
  sampleLevelsHalves<N, kLinear>(D, lvl, sc, tc, rb, ga);
  unpackHalves(rb, ga, out);
}

// A texture coordinate's planes as the lanes read them: s, t and q on this
// row and one row further down (the level of detail), from the one-stage
// members of a triangle (rows per lane in a pair of rows) or from the
// general combiner's coordinate c.
template <class RowT>
struct CoordPlanes {
  bool qFlat;
  float qInv, s0, sdx, t0, tdx, q0, qdx;
  RowT sRow, tRow, qRow, sRowDown, tRowDown, qRowDown;
};

template <class Tri>
__attribute__((always_inline)) inline auto planesOf(const Tri& R) {
  return CoordPlanes<decltype(R.sRow)>{R.qFlat, R.qInv, R.s0, R.sdx, R.t0, R.tdx, R.q0, R.qdx,
                                       R.sRow, R.tRow, R.qRow, R.sRowDown, R.tRowDown, R.qRowDown};
}

__attribute__((always_inline)) inline CoordPlanes<float> planesOf(const GXSpanTri& R, int c) {
  return {R.gqFlat[c], R.gqInv[c], R.gs0[c], R.gsdx[c], R.gt0[c], R.gtdx[c], R.gq0[c], R.gqdx[c],
          R.gsRow[c], R.gtRow[c], R.gqRow[c], R.gsRowDown[c], R.gtRowDown[c], R.gqRowDown[c]};
}

// s and t at the lanes' columns (dxf from the triangle's x), divided by q.
// `iqOut`, where given, receives 1 / q.
template <int N, class P>
__attribute__((always_inline)) inline void coordsAt(const P& p, typename Lanes<N>::F dxf, typename Lanes<N>::F& sc,
                                                    typename Lanes<N>::F& tc, typename Lanes<N>::F* iqOut = nullptr) {
  using F = typename Lanes<N>::F;
  F iq;
  if (p.qFlat) {
    iq = splat<F>(p.qInv);
  } else {
    F q = (p.q0 + p.qdx * dxf) + p.qRow;
    iq = recipOrZero(q);
  }
  sc = ((p.s0 + p.sdx * dxf) + p.sRow) * iq;
  tc = ((p.t0 + p.tdx * dxf) + p.tRow) * iq;
  if (iqOut) *iqOut = iq;
}

// The level of detail with its bias, as the scalar loop finds it: the
// coordinates (sc, tc here) one pixel right and one row down, their steps
// in texels of the texture's size, then lodOf (with mip levels clamped to
// lo..hi, else only its side of zero decides); not finite counts as zero.
template <int N, class P>
__attribute__((always_inline)) inline typename Lanes<N>::F lodAt(const P& p, typename Lanes<N>::F dxf,
                                                                 typename Lanes<N>::F sc, typename Lanes<N>::F tc,
                                                                 float objW, float objH, float bias, float lo,
                                                                 float hi, float magBelow = 0.0f) {
  using F = typename Lanes<N>::F;
  const F dxr = dxf + 1.0f;
  F iqr, iqd;
  if (p.qFlat) {
    iqr = iqd = splat<F>(p.qInv);
  } else {
    F qr = (p.q0 + p.qdx * dxr) + p.qRow, qd = (p.q0 + p.qdx * dxf) + p.qRowDown;
    iqr = recipOrZero(qr);
    iqd = recipOrZero(qd);
  }
  const F rr0 = ((p.s0 + p.sdx * dxr) + p.sRow) * iqr, rr1 = ((p.t0 + p.tdx * dxr) + p.tRow) * iqr;
  const F dd0 = ((p.s0 + p.sdx * dxf) + p.sRowDown) * iqd, dd1 = ((p.t0 + p.tdx * dxf) + p.tRowDown) * iqd;
  const F ax = (rr0 - sc) * objW, bx = (rr1 - tc) * objH, ay = (dd0 - sc) * objW, by = (dd1 - tc) * objH;
  F lod = lodOf<N>(ax, bx, ay, by, bias, lo, hi, nullptr, magBelow);
  lod = finite<N>(lod) ? lod : splat<F>(0.0f);
  return lod + bias;
}

// The mip level of each minified lane (`minified`; the others level 0) and,
// between two levels, the blend fraction in 1/256.
template <int N>
__attribute__((always_inline)) inline void mipLevel(typename Lanes<N>::F lod, typename Lanes<N>::I minified, float lo,
                                                    float hi, bool nearest, int levels, typename Lanes<N>::I& lvl,
                                                    typename Lanes<N>::I& frac) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  const F cl = lod < lo ? splat<F>(lo) : hi < lod ? splat<F>(hi) : lod;
  frac = splat<I>(0);
  if (nearest) {
    lvl = __builtin_convertvector(cl + 0.5f, I);
  } else {
    lvl = __builtin_convertvector(cl, I);
    frac = __builtin_convertvector((cl - __builtin_convertvector(lvl, F)) * 256.0f, I);
  }
  lvl = minified ? lvl : splat<I>(0);
  frac = minified ? frac : splat<I>(0);
  lvl = lvl < 0 ? splat<I>(0) : lvl >= levels ? splat<I>(levels - 1) : lvl;  // never so: memory's sake
}

// lerpColor of each lane's texel with the next level's (`at` samples a level).
template <int N, class At>
__attribute__((always_inline)) inline void blendNextLevel(typename Lanes<N>::I lvl, typename Lanes<N>::I frac,
                                                          int levels, typename Lanes<N>::I rgba[4], At at) {
  using I = typename Lanes<N>::I;
  if (none<N>(frac)) return;
  I next = lvl + 1;
  next = next >= levels ? splat<I>(levels - 1) : next;
  I upper[4];
  at(next, upper);
  for (int k = 0; k < 4; ++k) rgba[k] = (rgba[k] * (256 - frac) + upper[k] * frac) >> 8;
}

// The same in halves. frac lies in 0..255 (the fraction of a level clamped
// to at least zero, times 256, truncated), so each half's sum is at most
// 255 x 256 and the 16-bit products are the 32-bit ones.
template <int N, class At>
__attribute__((always_inline)) inline void blendNextLevelHalves(typename Lanes<N>::I lvl, typename Lanes<N>::I frac,
                                                                int levels, typename Lanes<N>::I& rb,
                                                                typename Lanes<N>::I& ga, At at) {
  using I = typename Lanes<N>::I;
  using W = typename Lanes<N>::W;
  if (none<N>(frac)) return;
  I next = lvl + 1;
  next = next >= levels ? splat<I>(levels - 1) : next;
  I urb, uga;
  at(next, urb, uga);
  const W wl = W((256 - frac) | (256 - frac) << 16), wu = W(frac | frac << 16);
  rb = I((W(rb) * wl + W(urb) * wu) >> 8);
  ga = I((W(ga) * wl + W(uga) * wu) >> 8);
}

// A stage's texel (stageTexture and sample per lane) in halves, before its
// swap table: at level 0 with its one filter, or with the level of detail
// from the coordinates one pixel right and one down choosing each lane's
// filter and level.
template <int N>
inline void sampleStageHalves(const GXSpanStage& S, const GXSpanTri& R, typename Lanes<N>::F dxf,
                              typename Lanes<N>::I& rb, typename Lanes<N>::I& ga) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  const int tw = S.tw, th = S.th;
  const CoordPlanes<float> planes = planesOf(R, S.coord);
  F sc, tc;
  coordsAt<N>(planes, dxf, sc, tc);
  // Level 0, nearest or bilinear, any size.
  auto level0 = [&](bool linear, I& hrb, I& hga) __attribute__((always_inline)) {
    F u = sc * float(tw), v = tc * float(th);
    texelUnits<N>(u, v);
    if (linear) sampleBilinearHalves<N>(S, u, v, tw, th, hrb, hga);
    else splitHalves(nearestWord<N>(S, u, v, tw, th), hrb, hga);
  };
  if (!S.lod) return level0(S.linear, rb, ga);
  // The level of detail as stageTexture finds it, then sample's choices per lane.
  const F lod = lodAt<N>(planes, dxf, sc, tc, S.objW, S.objH, S.lodBias, S.mip ? S.lodLo : 0.0f,
                         S.mip ? S.lodHi : 0.0f, S.magBelow);
  const I magnify = lod <= 0.0f;
  const I linear = magnify ? splat<I>(S.magLinear ? -1 : 0) : splat<I>(S.minLinear ? -1 : 0);
  const I fromMip = S.mip ? ~magnify : splat<I>(0);
  if (none<N>(fromMip)) {
    if (none<N>(linear)) {
      level0(false, rb, ga);
    } else if (none<N>(~linear)) {
      level0(true, rb, ga);
    } else {
      I arb, aga;
      level0(false, arb, aga);
      level0(true, rb, ga);
      rb = linear ? rb : arb;
      ga = linear ? ga : aga;
    }
    return;
  }
  // Mip levels (powers of two): magnified lanes take level 0 with the mag filter.
  I lvl, frac;
  mipLevel<N>(lod, fromMip, S.lodLo, S.lodHi, S.mipNearest, S.levels, lvl, frac);
  auto at = [&](I level, I& hrb, I& hga) {
    if (none<N>(linear)) {
      sampleLevelsHalves<N, false>(S, level, sc, tc, hrb, hga);
    } else if (none<N>(~linear)) {
      sampleLevelsHalves<N, true>(S, level, sc, tc, hrb, hga);
    } else {
      I arb, aga;
      sampleLevelsHalves<N, false>(S, level, sc, tc, arb, aga);
      sampleLevelsHalves<N, true>(S, level, sc, tc, hrb, hga);
      hrb = linear ? hrb : arb;
      hga = linear ? hga : aga;
    }
  };
  at(lvl, rb, ga);
  blendNextLevelHalves<N>(lvl, frac, S.levels, rb, ga, at);
}

// The same as R, G, B and A through the stage's swap table.
template <int N>
inline void sampleStage(const GXSpanStage& S, const GXSpanTri& R, typename Lanes<N>::F dxf,
                        typename Lanes<N>::I out[4]) {
  typename Lanes<N>::I rb, ga, rgba[4];
  sampleStageHalves<N>(S, R, dxf, rb, ga);
  unpackHalves(rb, ga, rgba);
  for (int k = 0; k < 4; ++k) out[k] = pick(rgba, S.texSwap[k]);
}

// A stage's texture in lanes (sampleStage's result): level 0 without a
// level of detail inline, anything else through sampleStage.
// kSwap: the stage's swap table may not be the identity.
template <int N, bool kSwap>
__attribute__((always_inline)) inline void stageTexel(const GXSpanStage& S, const GXSpanTri& R,
                                                      typename Lanes<N>::F dxf, typename Lanes<N>::I tex[4]) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  switch (S.tex) {
    case kGXStageTexSampled:
      if (!S.lod && S.linear && S.pow2) {
        F sc, tc;
        coordsAt<N>(planesOf(R, S.coord), dxf, sc, tc);
        F u = sc * float(S.tw), v = tc * float(S.th);
        texelUnits<N>(u, v);
        I rb, ga, rgba[4];
        sampleBilinearHalves<N>(S, u, v, S.tw, S.th, rb, ga);
        unpackHalves(rb, ga, rgba);
        for (int k = 0; k < 4; ++k) tex[k] = kSwap ? pick(rgba, S.texSwap[k]) : rgba[k];
      } else {
        sampleStage<N>(S, R, dxf, tex);
      }
      break;
    case kGXStageTexUniform:
      for (int c = 0; c < 4; ++c) tex[c] = splat<I>(S.uniformRGBA[kSwap ? S.texSwap[c] : c]);
      break;
    default:
      for (int c = 0; c < 4; ++c) tex[c] = splat<I>(0);
      break;
  }
}

// A stage's texture in halves, its swap table the identity: level 0 without
// a level of detail inline, anything else through sampleStageHalves.
template <int N>
__attribute__((always_inline)) inline void stageTexelHalves(const GXSpanStage& S, const GXSpanTri& R,
                                                            typename Lanes<N>::F dxf, typename Lanes<N>::I& rb,
                                                            typename Lanes<N>::I& ga) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  switch (S.tex) {
    case kGXStageTexSampled:
      if (!S.lod) {
        F sc, tc;
        coordsAt<N>(planesOf(R, S.coord), dxf, sc, tc);
        F u = sc * float(S.tw), v = tc * float(S.th);
        texelUnits<N>(u, v);
        if (S.linear) sampleBilinearHalves<N>(S, u, v, S.tw, S.th, rb, ga);
        else splitHalves(nearestWord<N>(S, u, v, S.tw, S.th), rb, ga);
      } else {
        sampleStageHalves<N>(S, R, dxf, rb, ga);
      }
      break;
    case kGXStageTexUniform:
      rb = splat<I>(S.uniformRGBA[0] << 16 | S.uniformRGBA[2]);
      ga = splat<I>(S.uniformRGBA[1] << 16 | S.uniformRGBA[3]);
      break;
    default:
      rb = ga = splat<I>(0);
      break;
  }
}

// The two lighting channels' colours in the span's lanes, perspective
// corrected; a channel the combiner does not use is zero.
template <int N>
inline void rasterChannels(const GXSpanDraw& D, const GXSpanTri& R, typename Lanes<N>::F dxf,
                           typename Lanes<N>::I ras[2][4]) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) ras[c][i] = splat<I>(0);
  if (!D.chanUsed[0] && !D.chanUsed[1]) return;
  F w;
  if (R.wFlat) {
    w = splat<F>(R.wInv);
  } else {
    F iw = (R.w0 + R.wdx * dxf) + R.wRow;
    w = recipOrZero(iw);
  }
  for (int c = 0; c < 2; ++c)
    if (D.chanUsed[c])
      for (int i = 0; i < 4; ++i) ras[c][i] = toByte<N>(((R.gc0[c][i] + R.gcdx[c][i] * dxf) + R.gcRow[c][i]) * w);
}

// The general combiner per lane (rasterFast's general loop): the registers
// start at zero, every stage writes its outputs, the last result clamped.
template <int N>
inline void shadeGeneral(const GXSpanDraw& D, const GXSpanTri& R, typename Lanes<N>::F dxf,
                         typename Lanes<N>::I s[4]) {
  using I = typename Lanes<N>::I;
  I ras[2][4];
  rasterChannels<N>(D, R, dxf, ras);
  I T[10][4];  // the input table's rows: PREV, C0-C2, texture, channel, konstant, one, half, zero
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 4; ++c) T[r][c] = splat<I>(r == 7 ? 255 : r == 8 ? 128 : 0);
  I last[4];
  for (int c = 0; c < 4; ++c) last[c] = splat<I>(0);
  for (uint32_t si = 0; si < D.numStages; ++si) {
    const GXSpanStage& S = D.stages[si];
    stageTexel<N, true>(S, R, dxf, T[4]);
    for (int c = 0; c < 4; ++c) {
      T[5][c] = S.chan >= 0 ? ras[S.chan][S.rasSwap[c]] : splat<I>(0);
      T[6][c] = splat<I>(S.k[c]);
    }
    I res[4];
    for (int c = 0; c < 3; ++c)
      res[c] = combineV(T[S.cRow[0]][S.cAlpha[0] ? 3 : c], T[S.cRow[1]][S.cAlpha[1] ? 3 : c],
                        T[S.cRow[2]][S.cAlpha[2] ? 3 : c], T[S.cRow[3]][S.cAlpha[3] ? 3 : c], S.colorOp, S.colorBias,
                        S.colorScale, S.colorClamp);
    res[3] = combineV(T[S.aRow[0]][3], T[S.aRow[1]][3], T[S.aRow[2]][3], T[S.aRow[3]][3], S.alphaOp, S.alphaBias,
                      S.alphaScale, S.alphaClamp);
    for (int c = 0; c < 3; ++c) T[S.colorOut][c] = res[c];
    T[S.alphaOut][3] = res[3];
    for (int c = 0; c < 4; ++c) last[c] = res[c];
  }
  for (int c = 0; c < 4; ++c) s[c] = clampV(last[c], 0, 255);
}

// The general combiner's rows (gx_pipeline.cpp's input table).
enum : uint8_t { kSpanRowPrev = 0, kSpanRowTex = 4, kSpanRowRas = 5, kSpanRowKonst = 6, kSpanRowOne = 7,
                 kSpanRowHalf = 8, kSpanRowZero = 9 };

// Combiners of product stages (the render set-up's own form: each stage
// d +/- b c with a zero, clamped, written to the previous-result register or
// another; light maps, glows, specular, detail, a colour kept in a register
// for a later stage): every input then lies in 0..255 (the registers start
// at zero and every result is clamped), so the inputs' clamps change nothing
// and lerp(0, b, c) is (b c + 127) / 255, which is b itself when c is one
// and zero when b or c is.
inline bool productStages(const GXSpanDraw& D) {
  if (!D.general || D.numStages == 0 || D.numStages > 16) return false;
  for (uint32_t i = 0; i < D.numStages; ++i) {
    const GXSpanStage& S = D.stages[i];
    if (S.cRow[0] != kSpanRowZero || S.aRow[0] != kSpanRowZero || !S.colorClamp || !S.alphaClamp) return false;
  }
  return true;
}

// Product stages that write a register other than the previous result.
inline bool productRegisters(const GXSpanDraw& D) {
  for (uint32_t i = 0; i < D.numStages; ++i)
    if (D.stages[i].colorOut != 0 || D.stages[i].alphaOut != 0) return true;
  return false;
}

// shadeGeneral for product stages, the same operations where they can
// change a value, the inputs taken from the lanes they live in. kRegs: some
// stage writes C0-C2 (a file of registers, read by row); otherwise only the
// previous result is ever written and the registers stay zero.
template <int N, bool kRegs>
inline void shadeProducts(const GXSpanDraw& D, const GXSpanTri& R, typename Lanes<N>::F dxf,
                          typename Lanes<N>::I s[4]) {
  using I = typename Lanes<N>::I;
  I ras[2][4];
  rasterChannels<N>(D, R, dxf, ras);
  I prev[4];
  for (int c = 0; c < 4; ++c) prev[c] = splat<I>(0);
  [[maybe_unused]] I regs[kRegs ? 4 : 1][4];  // PREV, C0-C2 (kRegs)
  if constexpr (kRegs)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) regs[r][c] = splat<I>(0);
  for (uint32_t si = 0; si < D.numStages; ++si) {
    const GXSpanStage& S = D.stages[si];
    I tex[4];
    stageTexel<N, true>(S, R, dxf, tex);
    const I* chan = S.chan >= 0 ? ras[S.chan] : nullptr;
    auto in = [&](uint8_t row, int c) __attribute__((always_inline)) -> I {
      if constexpr (kRegs)
        if (row < kSpanRowTex) return regs[row][c];
      switch (row) {
        case kSpanRowPrev: return prev[c];
        case kSpanRowTex: return tex[c];
        case kSpanRowRas: return chan ? chan[S.rasSwap[c]] : splat<I>(0);
        case kSpanRowKonst: return splat<I>(S.k[c]);
        case kSpanRowOne: return splat<I>(255);
        case kSpanRowHalf: return splat<I>(128);
        default: return splat<I>(0);  // the registers and zero
      }
    };
    auto combine = [&](uint8_t bRow, int bc, uint8_t cRow, int cc, uint8_t dRow, int dc, uint8_t op, uint8_t bias,
                       uint8_t scale) __attribute__((always_inline)) -> I {
      I lerp;
      if (bRow == kSpanRowZero || cRow == kSpanRowZero) lerp = splat<I>(0);
      else if (cRow == kSpanRowOne) lerp = in(bRow, bc);
      else lerp = div255(mulSmall(in(bRow, bc), in(cRow, cc)) + 127);
      I v;
      if (dRow == kSpanRowZero) v = op == GX_TEV_SUB ? -lerp : lerp;
      else v = op == GX_TEV_SUB ? in(dRow, dc) - lerp : in(dRow, dc) + lerp;
      if (bias == GX_TB_ADDHALF) v += 128;
      else if (bias == GX_TB_SUBHALF) v -= 128;
      switch (scale) {
        case GX_CS_SCALE_2: v *= 2; break;
        case GX_CS_SCALE_4: v *= 4; break;
        case GX_CS_DIVIDE_2: v = v >= 0 ? v >> 1 : -((-v + 1) >> 1); break;
        default: break;
      }
      return clampV(v, 0, 255);
    };
    I res[4];
    for (int c = 0; c < 3; ++c)
      res[c] = combine(S.cRow[1], S.cAlpha[1] ? 3 : c, S.cRow[2], S.cAlpha[2] ? 3 : c, S.cRow[3], S.cAlpha[3] ? 3 : c,
                       S.colorOp, S.colorBias, S.colorScale);
    res[3] = combine(S.aRow[1], 3, S.aRow[2], 3, S.aRow[3], 3, S.alphaOp, S.alphaBias, S.alphaScale);
    if constexpr (kRegs) {
      for (int c = 0; c < 3; ++c) regs[S.colorOut][c] = res[c];
      regs[S.alphaOut][3] = res[3];
    }
    for (int c = 0; c < 4; ++c) prev[c] = res[c];  // kRegs: the last stage's result, whatever its register
  }
  for (int c = 0; c < 4; ++c) s[c] = prev[c];
}


// Two- and three-stage combiners of the usual forms, each stage's operations
// fixed at compile time: the first stage texture times the lighting channel
// (colour and alpha), each later one the previous result times its texture
// or plus it (colour; min(p + t, 255) is the clamped d + lerp(0, t, 1)),
// and times its texture or unchanged (alpha). Every stage adds, without
// bias or scale, clamped, into the previous-result register, its swap
// tables the identity. kForm: the stage count in bits 0-1, then per later
// stage a bit for its colour (1: plus) and one for its alpha (1: unchanged).
enum : uint32_t { kFormColorAdd = 1, kFormAlphaKeep = 2 };

inline uint32_t stageForm(const GXSpanDraw& D) {
  if (!D.general || D.numStages < 2 || D.numStages > 3) return 0;
  auto is = [](const uint8_t* v, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return v[0] == a && v[1] == b && v[2] == c && v[3] == d;
  };
  uint32_t form = D.numStages;
  for (uint32_t i = 0; i < D.numStages; ++i) {
    const GXSpanStage& S = D.stages[i];
    if (S.colorOp != GX_TEV_ADD || S.alphaOp != GX_TEV_ADD || S.colorBias != GX_TB_ZERO ||
        S.alphaBias != GX_TB_ZERO || S.colorScale != GX_CS_SCALE_1 || S.alphaScale != GX_CS_SCALE_1 ||
        !S.colorClamp || !S.alphaClamp || S.colorOut != 0 || S.alphaOut != 0)
      return 0;
    for (int k = 0; k < 4; ++k)
      if (S.texSwap[k] != k) return 0;
    const uint8_t noAlpha[4] = {0, 0, 0, 0};
    const bool plainColor = std::memcmp(S.cAlpha, noAlpha, 4) == 0;
    if (i == 0) {
      for (int k = 0; k < 4; ++k)
        if (S.rasSwap[k] != k) return 0;
      if (S.chan < 0 || !plainColor ||
          !is(S.cRow, kSpanRowZero, kSpanRowTex, kSpanRowRas, kSpanRowZero) ||
          !is(S.aRow, kSpanRowZero, kSpanRowTex, kSpanRowRas, kSpanRowZero))
        return 0;
      continue;
    }
    uint32_t bits = 0;
    if (plainColor && is(S.cRow, kSpanRowZero, kSpanRowPrev, kSpanRowTex, kSpanRowZero)) bits = 0;
    else if (plainColor && is(S.cRow, kSpanRowZero, kSpanRowTex, kSpanRowOne, kSpanRowPrev)) bits = kFormColorAdd;
    else return 0;
    if (is(S.aRow, kSpanRowZero, kSpanRowPrev, kSpanRowTex, kSpanRowZero)) {
    } else if (is(S.aRow, kSpanRowZero, kSpanRowZero, kSpanRowZero, kSpanRowPrev)) {
      bits |= kFormAlphaKeep;
    } else {
      return 0;
    }
    form |= bits << (2 * i);
  }
  return form;
}

// The result in halves (red and blue, green and alpha): every input lies in
// 0..255, so each product is mulHalves' and each sum capped at 255 is
// capHalves'; an alpha kept is the alpha times 255 ((255 a + 127) / 255 = a),
// so a stage's green and alpha share one product.
template <int N, uint32_t kForm>
inline void shadeForm(const GXSpanDraw& D, const GXSpanTri& R, typename Lanes<N>::F dxf, typename Lanes<N>::I& rb,
                      typename Lanes<N>::I& ga) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  constexpr uint32_t kStages = kForm & 3;
  const GXSpanStage& S0 = D.stages[0];
  F w;
  if (R.wFlat) {
    w = splat<F>(R.wInv);
  } else {
    F iw = (R.w0 + R.wdx * dxf) + R.wRow;
    w = recipOrZero(iw);
  }
  const int ch = S0.chan;
  auto ras = [&](int i) __attribute__((always_inline)) {
    return toByte<N>(((R.gc0[ch][i] + R.gcdx[ch][i] * dxf) + R.gcRow[ch][i]) * w);
  };
  I trb, tga;
  stageTexelHalves<N>(S0, R, dxf, trb, tga);
  rb = mulHalves<N>(trb, ras(0) << 16 | ras(2));
  ga = mulHalves<N>(tga, ras(1) << 16 | ras(3));
  auto stage = [&](const GXSpanStage& S, uint32_t bits) __attribute__((always_inline)) {
    stageTexelHalves<N>(S, R, dxf, trb, tga);
    const I alphaBy = (bits & kFormAlphaKeep) ? tga | 255 : tga;
    if (bits & kFormColorAdd) {
      rb = capHalves<N>(rb + trb);
      ga = (capHalves<N>(ga + tga) & int32_t(0xFFFF0000)) | (mulHalves<N>(ga, alphaBy) & 0xFFFF);
    } else {
      rb = mulHalves<N>(rb, trb);
      ga = mulHalves<N>(ga, alphaBy);
    }
  };
  stage(D.stages[1], (kForm >> 2) & 3);
  if constexpr (kStages == 3) stage(D.stages[2], (kForm >> 4) & 3);
}

// Chains of products (the render set-up's lights and effects drawn through
// a register, and its single stages the one-stage loops do not take): the
// first stage's colour its texture times its lighting channel, each later
// one its texture times the colour the stage before wrote, through
// whichever register that was, the last one's optionally doubled; the
// result's alpha the last stage's konstant, its texture's alpha times the
// konstant, or (one stage) times the channel's alpha. No stage reads an
// alpha as a colour, so the earlier stages' alphas, which only a later
// alpha could read, are never computed; every product is (b c + 127) / 255,
// within 0..255, so only a doubling's clamp can act. What shadeProducts
// computes for these stages, without its per-stage choices of inputs.
// kForm: kFormChain, the stage count in bits 0-1, the alpha's kind in bits
// 2-3, kChainDouble.
enum : uint32_t {
  kFormChain = 0x100,
  kChainAlphaKonst = 0,
  kChainAlphaTexKonst = 4,
  kChainAlphaTexRas = 8,
  kChainDouble = 16
};

inline uint32_t chainForm(const GXSpanDraw& D) {
  if (!productStages(D) || D.numStages < 1 || D.numStages > 3) return 0;
  const GXSpanStage& S0 = D.stages[0];
  if (S0.chan < 0) return 0;
  for (int k = 0; k < 4; ++k)
    if (S0.rasSwap[k] != k) return 0;
  const uint32_t last = D.numStages - 1;
  uint32_t form = kFormChain | D.numStages;
  for (uint32_t i = 0; i < D.numStages; ++i) {
    const GXSpanStage& S = D.stages[i];
    for (int k = 0; k < 4; ++k)
      if (S.texSwap[k] != k) return 0;
    if (S.colorOp != GX_TEV_ADD || S.colorBias != GX_TB_ZERO || S.cRow[3] != kSpanRowZero || S.cAlpha[1] ||
        S.cAlpha[2])
      return 0;
    if (S.colorScale == GX_CS_SCALE_2 && i == last) form |= kChainDouble;
    else if (S.colorScale != GX_CS_SCALE_1) return 0;
    // The factor beside the texture: the channel first, then the register
    // the stage before wrote.
    const uint8_t other = i == 0 ? uint8_t(kSpanRowRas) : D.stages[i - 1].colorOut;
    if (!((S.cRow[1] == kSpanRowTex && S.cRow[2] == other) || (S.cRow[1] == other && S.cRow[2] == kSpanRowTex)))
      return 0;
  }
  const GXSpanStage& L = D.stages[last];
  if (L.alphaOp != GX_TEV_ADD || L.alphaBias != GX_TB_ZERO || L.alphaScale != GX_CS_SCALE_1) return 0;
  auto texTimes = [&L](uint8_t row) {
    return L.aRow[3] == kSpanRowZero &&
           ((L.aRow[1] == kSpanRowTex && L.aRow[2] == row) || (L.aRow[1] == row && L.aRow[2] == kSpanRowTex));
  };
  if (L.aRow[1] == kSpanRowZero && L.aRow[2] == kSpanRowZero && L.aRow[3] == kSpanRowKonst)
    return form | kChainAlphaKonst;
  if (texTimes(kSpanRowKonst)) return form | kChainAlphaTexKonst;
  if (last == 0 && texTimes(kSpanRowRas)) return form | kChainAlphaTexRas;
  return 0;
}

// The result in halves (red and blue, green and alpha). Each stage's green
// and alpha share one product: the alpha half of the colour before is zero
// until the last stage, whose alpha factor (the konstant, or one stage's
// channel alpha) it carries; a doubling then doubles the colour halves only.
template <int N, uint32_t kForm>
inline void shadeChain(const GXSpanDraw& D, const GXSpanTri& R, typename Lanes<N>::F dxf, typename Lanes<N>::I& rb,
                       typename Lanes<N>::I& ga) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  constexpr uint32_t kStages = kForm & 3, kAlpha = kForm & 12;
  const GXSpanStage& S0 = D.stages[0];
  F w;
  if (R.wFlat) {
    w = splat<F>(R.wInv);
  } else {
    F iw = (R.w0 + R.wdx * dxf) + R.wRow;
    w = recipOrZero(iw);
  }
  const int ch = S0.chan;
  auto ras = [&](int i) __attribute__((always_inline)) {
    return toByte<N>(((R.gc0[ch][i] + R.gcdx[ch][i] * dxf) + R.gcRow[ch][i]) * w);
  };
  // Each product of a black colour is black ((0 c + 127) / 255 is 0), and
  // so is its doubling: where the channel or the first stage leaves every
  // lane black and the alpha decides nothing, no texture is sampled.
  const I r0 = ras(0), r1 = ras(1), r2 = ras(2);
  if (D.blackIgnoresAlpha && none<N>(r0 | r1 | r2)) {
    rb = ga = splat<I>(0);
    return;
  }
  const int32_t k = std::clamp<int32_t>(D.stages[kStages - 1].k[3], 0, 255);
  auto alphaBy = [&]() __attribute__((always_inline)) {
    if constexpr (kAlpha == kChainAlphaTexKonst) return splat<I>(k);
    else if constexpr (kAlpha == kChainAlphaTexRas) return ras(3);
    else return splat<I>(0);
  };
  I trb, tga;
  stageTexelHalves<N>(S0, R, dxf, trb, tga);
  rb = mulHalves<N>(trb, r0 << 16 | r2);
  ga = mulHalves<N>(tga, r1 << 16 | (kStages == 1 ? alphaBy() : splat<I>(0)));
  if constexpr (kStages > 1) {
    if (D.blackIgnoresAlpha && none<N>(rb | ga)) {  // the alpha half is zero here
      rb = ga = splat<I>(0);
      return;
    }
  }
  for (uint32_t si = 1; si < kStages; ++si) {
    stageTexelHalves<N>(D.stages[si], R, dxf, trb, tga);
    rb = mulHalves<N>(trb, rb);
    ga = mulHalves<N>(tga, si + 1 == kStages ? ga | alphaBy() : ga);
  }
  if constexpr ((kForm & kChainDouble) != 0) {
    rb = capHalves<N>(rb + rb);
    ga = capHalves<N>(ga + (ga & int32_t(0xFFFF0000)));
  }
  if constexpr (kAlpha == kChainAlphaKonst) ga = (ga & int32_t(0xFFFF0000)) | k;
}

// GXSpanTri's members as the one-stage loop reads them, with the row terms
// per lane: two rows in one group (spanPair).
template <int N>
struct PairTri {
  using F = typename Lanes<N>::F;
  float fx0;
  float z0, zdx;
  F zRow;
  bool wFlat;
  float wInv, w0, wdx;
  F wRow;
  float c0[4], cdx[4];
  F cRow[4];
  bool qFlat;
  float qInv, s0, sdx, t0, tdx, q0, qdx;
  F sRow, tRow, qRow, sRowDown, tRowDown, qRowDown;
  int64_t* fillWord;
};

// kPair: lanes 0 .. N/2-1 are row y's columns gs .. gs+N/2-1 and the others
// row y + 1's from gsb, each masked to its span (x0 .. x1-1, x0b .. x1b-1).
template <int N, bool kTex, bool kLinear, bool kMip, bool kGeneral, bool kProducts, uint32_t kForm, bool kPair,
          bool kRegs, class Tri>
inline __attribute__((always_inline)) void spanBody(const GXSpanDraw& D, const Tri& R, int y, int x0, int x1, int gs,
                                                    int x0b, int x1b, int gsb) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  uint32_t* colorRow = &gxEfb.color[size_t(y) * 640];
  uint32_t* depthRow = &gxEfb.depth[size_t(y) * 640];
  constexpr int kHalf = N / 2;
  // A group's pixels: N in a row, or two rows' halves.
  auto load = [&](const uint32_t* row, int gx) __attribute__((always_inline)) {
    I v;
    if constexpr (kPair) {
      std::memcpy(&v, row + gs, kHalf * 4);
      std::memcpy(reinterpret_cast<char*>(&v) + kHalf * 4, row + 640 + gsb, kHalf * 4);
    } else {
      std::memcpy(&v, row + gx, sizeof v);
    }
    return v;
  };
  auto store = [&](uint32_t* row, int gx, const I& v) __attribute__((always_inline)) {
    if constexpr (kPair) {
      std::memcpy(row + gs, &v, kHalf * 4);
      std::memcpy(row + 640 + gsb, reinterpret_cast<const char*>(&v) + kHalf * 4, kHalf * 4);
    } else {
      std::memcpy(row + gx, &v, sizeof v);
    }
  };
  const int tw = D.tw, th = D.th;
  const float ftw = float(tw), fth = float(th);
  I iota = {};
  for (int i = 0; i < N; ++i) iota[i] = i;
  // Swap tables are mostly the identity: then no lane needs choosing.
  const bool texIdentity = D.texSwap[0] == 0 && D.texSwap[1] == 1 && D.texSwap[2] == 2 && D.texSwap[3] == 3;
  const bool rasIdentity = D.rasSwap[0] == 0 && D.rasSwap[1] == 1 && D.rasSwap[2] == 2 && D.rasSwap[3] == 3;
  // The lighting channel per lane, with 1 / w given (rasWith) or found.
  auto rasWith = [&](const F dxf, const F w, I (&ras)[4]) __attribute__((always_inline)) {
    for (int i = 0; i < 4; ++i) ras[i] = toByte<N>(((R.c0[i] + R.cdx[i] * dxf) + R.cRow[i]) * w);
  };
  auto rasAt = [&](const F dxf, I (&ras)[4]) __attribute__((always_inline)) {
    F w;
    if (R.wFlat) {
      w = splat<F>(R.wInv);
    } else {
      F iw = (R.w0 + R.wdx * dxf) + R.wRow;
      w = recipOrZero(iw);
    }
    rasWith(dxf, w, ras);
  };
  // A texture coordinate whose q was one at every vertex has the plane of
  // 1 / w itself (q w == w), bit for bit: its 1 / q at a lane is then the
  // lighting channel's 1 / w there, the same sums and the same division,
  // and the coordinates' division serves both.
  bool qIsW = false;
  if constexpr (!kPair && kTex && !kGeneral && !kProducts && kForm == 0)
    qIsW = !R.qFlat && !R.wFlat && R.q0 == R.w0 && R.qdx == R.wdx && R.qRow == R.wRow;
  // A span of N columns or fewer takes one group, from its first column
  // (further left near its tile's right edge, so no lane leaves the tile).
  const int first = kPair ? gs : x1 - x0 <= N ? std::min(x0, ((x0 | 63) + 1) - N) : x0 & ~(N - 1);
  const int lastGroup = kPair ? first : first + (x1 - 1 - first) / N * N;
  auto dxfAt = [&](int gx) __attribute__((always_inline)) {
    return (__builtin_convertvector(gx + iota, F) + 0.5f) - R.fx0;
  };
  // The lighting channel without a step along the row (nor in w) is the same
  // in every group of the span (a zero step adds only a signed zero, which
  // no conversion tells apart): found once.
  bool rasFixed = false;
  I rasKeep[4];
  if constexpr (!kPair && !kGeneral && !kProducts && kForm == 0) {
    rasFixed = D.ras && (R.wFlat || R.wdx == 0.0f) && R.cdx[0] == 0.0f && R.cdx[1] == 0.0f && R.cdx[2] == 0.0f &&
               R.cdx[3] == 0.0f;
    if (rasFixed) rasAt(dxfAt(first), rasKeep);
  }
  // Texture coordinates without a perspective divide change monotonically
  // along the row (every operation rounds monotonically): when the span's
  // outermost lanes are finite and within the clamp, so is every lane, and
  // the clamps are skipped.
  bool unitsInRange = false;
  if constexpr (!kPair && kTex && !kMip && !kGeneral && !kProducts && kForm == 0) {
    if (!D.uniform && R.qFlat) {
      const auto planes = planesOf(R);
      F sa, ta, sb, tb;
      coordsAt<N>(planes, dxfAt(first), sa, ta);
      coordsAt<N>(planes, dxfAt(lastGroup), sb, tb);
      const F ua = sa * ftw, va = ta * fth, ub = sb * ftw, vb = tb * fth;
      auto inRange = [](F v) __attribute__((always_inline)) { return (v >= -1e6f) & (v <= 1e6f); };
      unitsInRange = none<N>(~(inRange(ua) & inRange(va) & inRange(ub) & inRange(vb)));
    }
  }
  // One texture, each channel the texel or the texel times the lighting
  // channel or the konstant (an alpha may be the konstant alone), with no
  // swap and no fog: the texel's 16-bit halves (red and blue, green and
  // alpha; the bilinear filter and the blend of two mip levels leave them
  // so) are multiplied as they stand and packed into the source word at
  // once. A texel alone is the texel times 255 ((255 t + 127) / 255 = t),
  // so all kinds share the products; a konstant alpha replaces its half,
  // and a doubled colour is its halves added to themselves and capped.
  constexpr bool kOneBilinear = kTex && !kGeneral && !kProducts && kForm == 0 && !kPair;
  bool halves = false, modulate = false, mulFixed = false;
  const bool alphaKonst = D.alphaSrc == kGXSpanKonst;
  I mulRB = {}, mulGA = {};
  auto rasHalves = [&](const I (&ras)[4]) __attribute__((always_inline)) {
    auto by = [&](uint8_t src, int c) __attribute__((always_inline)) {
      return src == kGXSpanMod ? ras[c] : src == kGXSpanTexKonst ? splat<I>(D.konst[c]) : splat<I>(255);
    };
    mulRB = by(D.colorSrc, 0) << 16 | by(D.colorSrc, 2);
    mulGA = by(D.colorSrc, 1) << 16 | by(D.alphaSrc, 3);
  };
  if constexpr (kOneBilinear) {
    auto texTimes = [](uint8_t src) { return src == kGXSpanTex || src == kGXSpanMod || src == kGXSpanTexKonst; };
    const bool srcOk = texTimes(D.colorSrc) && (texTimes(D.alphaSrc) || alphaKonst);
    const bool byRas = D.colorSrc == kGXSpanMod || D.alphaSrc == kGXSpanMod;
    modulate = D.colorSrc != kGXSpanTex || D.alphaSrc != kGXSpanTex || D.colorDouble;
    halves = srcOk && (D.ras || !byRas) && !D.uniform && !D.mixedFilter && !D.fog && texIdentity && rasIdentity;
    // Factors the same in every group: found once.
    mulFixed = !byRas || rasFixed;
    if (halves && modulate && mulFixed) rasHalves(rasKeep);
  }
  // An upright span's texel rows and vertical weight, once (read only by
  // the loop in halves).
  bool rowsFixed = false;
  FixedRows<N> rows{};
  if constexpr (!kPair && kTex && kLinear && !kMip && !kGeneral && !kProducts && kForm == 0) {
    if (halves && unitsInRange && R.tdx == 0.0f) {
      F sa, ta;
      coordsAt<N>(planesOf(R), dxfAt(first), sa, ta);
      rows = fixedRows<N>(D, ta * fth, tw, th);
      rowsFixed = true;
      auto columns = [&](const F dxf) __attribute__((always_inline)) {
        I xu, fx;
        cornerInRange<N>(((R.s0 + R.sdx * dxf) + R.sRow) * R.qInv * ftw, xu, fx);
        return xu;
      };
      const I xa = columns(dxfAt(first)), xb = columns(dxfAt(lastGroup));
      rows.inside = none<N>((xa < 0) | (xb < 0) | (xa + 1 >= tw) | (xb + 1 >= tw));
    }
  }
  // The mipmapped loop finds its groups' levels of detail in a loop of
  // their own ahead of the span: each is a long chain of dependent steps
  // (the coordinates, the footprint, its logarithm, the level), and
  // there the chains of several groups run side by side, where in the
  // group loop each group's samples waited for its own.
  constexpr bool kLods = kOneBilinear && kMip;
  // Most of a mipmapped surface's groups are magnified (near the eye, or a
  // texture as large as the screen): then the lanes' footprints alone say
  // so, without their logarithms.
  const float magBelow = kMip ? D.magBelow : 0.0f;
  constexpr int kLodGroups = kLods ? 64 / N : 1;
  I lodLvl[kLodGroups], lodFrac[kLodGroups];
  F lodS[kLodGroups], lodT[kLodGroups], lodIq[kLodGroups];
  const bool lods = kLods && halves && (lastGroup - first) / N < kLodGroups;
  auto levelsAt = [&](const F dxf, F& sc, F& tc, F& iq, I& lvl, I& frac) __attribute__((always_inline)) {
    const auto planes = planesOf(R);
    coordsAt<N>(planes, dxf, sc, tc, &iq);
    // The level of detail per lane as below (texAt).
    const F lod = lodAt<N>(planes, dxf, sc, tc, D.objW, D.objH, D.lodBias, D.lodLo, D.lodHi, magBelow);
    mipLevel<N>(lod, ~(lod <= 0.0f), D.lodLo, D.lodHi, !D.mipLinear, D.levels, lvl, frac);
  };
  if constexpr (kLods) {
    if (lods)
      for (int g = 0, gx = first; gx <= lastGroup; ++g, gx += N)
        levelsAt(dxfAt(gx), lodS[g], lodT[g], lodIq[g], lodLvl[g], lodFrac[g]);
  }
  auto shadeWord = [&](const F dxf, int gx) __attribute__((always_inline)) {
    F sc, tc, iq = {};
    I rb, ga;
    if constexpr (kMip) {
      // Each level sampled and the two blended in halves.
      I lvl, frac;
      if (lods) {
        const int g = (gx - first) / N;
        sc = lodS[g], tc = lodT[g], iq = lodIq[g], lvl = lodLvl[g], frac = lodFrac[g];
      } else {
        levelsAt(dxf, sc, tc, iq, lvl, frac);
      }
      // Levels' sides are powers of two, so each product with the largest
      // level's is exact: within the clamp there, within it at every level.
      const F lim = splat<F>(1e6f / float(std::max(D.levelW[0], D.levelH[0])));
      const F sa = (F)((I)sc & 0x7FFFFFFF), ta = (F)((I)tc & 0x7FFFFFFF);
      const bool inRange = none<N>(~((sa <= lim) & (ta <= lim)));  // not a number: out
      auto at = [&](I level, I& hrb, I& hga) __attribute__((always_inline)) {
        sampleLevelsHalves<N, kLinear>(D, level, sc, tc, hrb, hga, inRange);
      };
      at(lvl, rb, ga);
      blendNextLevelHalves<N>(lvl, frac, D.levels, rb, ga, at);
    } else if constexpr (kLinear) {
      if (rowsFixed) {
        sc = ((R.s0 + R.sdx * dxf) + R.sRow) * R.qInv;  // coordsAt's s, q flat
        sampleRowsHalves<N>(D, sc * ftw, rows, tw, th, rb, ga);
      } else {
        coordsAt<N>(planesOf(R), dxf, sc, tc, &iq);
        F u = sc * ftw, v = tc * fth;
        if (!unitsInRange) texelUnits<N>(u, v);
        sampleBilinearHalves<N>(D, u, v, tw, th, rb, ga);
      }
    } else {
      coordsAt<N>(planesOf(R), dxf, sc, tc, &iq);
      F u = sc * ftw, v = tc * fth;
      if (!unitsInRange) texelUnits<N>(u, v);
      const I t = nearestWord<N>(D, u, v, tw, th);
      if (!modulate) return U(t);
      rb = (t >> 8) & 0x00FF00FF;
      ga = t & 0x00FF00FF;
    }
    if (modulate) {
      if (!mulFixed) {
        I ras[4];
        if (qIsW) rasWith(dxf, iq, ras);
        else rasAt(dxf, ras);
        rasHalves(ras);
      }
      rb = mulHalves<N>(rb, mulRB);
      ga = mulHalves<N>(ga, mulGA);
      if (alphaKonst) ga = (ga & int32_t(0xFFFF0000)) | D.konst[3];
      if (D.colorDouble) {
        rb = capHalves<N>(rb + rb);
        ga = capHalves<N>(ga + (ga & int32_t(0xFFFF0000)));
      }
    }
    return U(rb) << 8 | U(ga);
  };
  // The fixed forms and chains in halves.
  auto formHalves = [&](const F dxf, I& rb, I& ga) __attribute__((always_inline)) {
    if constexpr ((kForm & kFormChain) != 0) shadeChain<N, kForm>(D, R, dxf, rb, ga);
    else if constexpr (kForm != 0) shadeForm<N, kForm>(D, R, dxf, rb, ga);
    else rb = ga = splat<I>(0);
  };
  // The combiner's result per lane, before fog.
  auto shade = [&](const F dxf, I (&s)[4]) __attribute__((always_inline)) {
    if constexpr (kForm != 0) {
      I rb, ga;
      formHalves(dxf, rb, ga);
      unpackHalves(rb, ga, s);
      return;
    } else if constexpr (kProducts) {
      shadeProducts<N, kRegs>(D, R, dxf, s);
      return;
    } else if constexpr (kGeneral) {
      shadeGeneral<N>(D, R, dxf, s);
      return;
    }
    // Not `= {}`: a block clear of the stack arrays (a string store) cost a
    // third of a flat span's time.
    I ras[4];
    if (!D.ras) {
      for (int i = 0; i < 4; ++i) ras[i] = splat<I>(0);
    } else if (rasFixed) {
      for (int i = 0; i < 4; ++i) ras[i] = rasKeep[i];
    } else {
      rasAt(dxf, ras);
    }
    I texel[4];  // R, G, B, A
    if constexpr (!kTex) {
      for (int k = 0; k < 4; ++k) texel[k] = splat<I>(0);
    } else if (D.uniform) {
      for (int k = 0; k < 4; ++k) texel[k] = splat<I>(D.uniformRGBA[k]);
    } else {
      const auto planes = planesOf(R);
      F sc, tc;
      coordsAt<N>(planes, dxf, sc, tc);
      if constexpr (kMip) {
        // The level of detail per lane from the coordinates here, one pixel right and one down (texAt).
        const F lod = lodAt<N>(planes, dxf, sc, tc, D.objW, D.objH, D.lodBias, D.lodLo, D.lodHi, magBelow);
        I lvl, frac;
        mipLevel<N>(lod, ~(lod <= 0.0f), D.lodLo, D.lodHi, !D.mipLinear, D.levels, lvl, frac);
        auto at = [&](I level, I px[4]) __attribute__((always_inline)) {
          sampleLevels<N, kLinear>(D, level, sc, tc, px);
        };
        at(lvl, texel);
        blendNextLevel<N>(lvl, frac, D.levels, texel, at);
      } else {
        F u = sc * ftw, v = tc * fth;
        if (!unitsInRange) texelUnits<N>(u, v);
        if constexpr (!kLinear) {
          sampleNearest<N>(D, u, v, tw, th, texel);
        } else {
          I nearest = splat<I>(0);
          if (D.mixedFilter) {
            // Min and mag filters unlike (no mip levels): the level of detail,
            // as the scalar loop finds it, picks each lane's filter (only its
            // side of zero decides); the nearest lanes take the nearest
            // texel, and only a group with a linear lane filters.
            const F lod = lodAt<N>(planes, dxf, sc, tc, D.objW, D.objH, D.lodBias, 0, 0);
            const I magnify = lod <= 0.0f;
            nearest = magnify ? splat<I>(D.magLinear ? 0 : -1) : splat<I>(D.minLinear ? 0 : -1);
          }
          if (none<N>(nearest)) {
            sampleBilinear<N>(D, u, v, tw, th, texel);
          } else {
            sampleNearest<N>(D, u, v, tw, th, texel);
            if (!none<N>(~nearest)) {
              I bl[4];
              sampleBilinear<N>(D, u, v, tw, th, bl);
              for (int k = 0; k < 4; ++k) texel[k] = nearest ? texel[k] : bl[k];
            }
          }
        }
      }
    }
    for (int c = 0; c < 4; ++c) {
      const I t = texIdentity ? texel[c] : pick(texel, D.texSwap[c]);
      const I r = rasIdentity ? ras[c] : pick(ras, D.rasSwap[c]);
      switch (c < 3 ? D.colorSrc : D.alphaSrc) {
        case kGXSpanRas: s[c] = r; break;
        case kGXSpanTex: s[c] = t; break;
        case kGXSpanKonst: s[c] = splat<I>(D.konst[c]); break;
        case kGXSpanTexKonst: s[c] = div255(mulSmall(t, splat<I>(D.konst[c])) + 127); break;
        default: s[c] = div255(mulSmall(t, r) + 127); break;
      }
    }
    if (D.colorDouble)
      for (int c = 0; c < 3; ++c) s[c] = s[c] > 127 ? splat<I>(255) : s[c] * 2;
  };
  // A flat draw: the lighting channel unchanged along the row (no steps
  // across, w the same everywhere) and the texture uniform or absent, so
  // every lane of every group gets the same result (a zero step adds only a
  // signed zero, which no conversion tells apart). It is shaded once.
  bool flat = !kPair && !kGeneral && !D.fog && (!kTex || D.uniform) && (!D.ras || R.wFlat);
  if (D.ras)
    for (int i = 0; i < 4; ++i) flat = flat && R.cdx[i] == 0.0f;
  I sFlat[4];
  if (flat) shade((__builtin_convertvector((x0 & ~(N - 1)) + iota, F) + 0.5f) - R.fx0, sFlat);
  // A flat fill that neither tests nor writes depth and replaces colour and
  // alpha (the render-to-texture passes' clears and silhouettes) puts the
  // same word in every covered pixel: the loop below's result, found once.
  if (flat && !D.depthFirst && !D.depthLate && D.writes && D.blendType == GX_BM_NONE && D.colorUpdate &&
      (D.alphaUpdate || D.pixelFmt != GX_PF_RGBA6_Z24)) {
    if (!D.alphaAlways && !D.alphaPass[sFlat[3][0]]) {
      if (R.fillWord) *R.fillWord = kGXSpanFillNothing;
      return;
    }
    uint32_t o[4] = {uint32_t(sFlat[0][0]), uint32_t(sFlat[1][0]), uint32_t(sFlat[2][0]), uint32_t(sFlat[3][0])};
    switch (D.pixelFmt) {
      case GX_PF_RGBA6_Z24:
        for (uint32_t& v : o) v = (v & 0xFC) | v >> 6;
        break;
      case GX_PF_RGB565_Z16:
        o[0] = (o[0] & 0xF8) | o[0] >> 5;
        o[1] = (o[1] & 0xFC) | o[1] >> 6;
        o[2] = (o[2] & 0xF8) | o[2] >> 5;
        o[3] = 255;
        break;
      default: o[3] = 255; break;
    }
    const uint32_t packed = o[0] << 24 | o[1] << 16 | o[2] << 8 | o[3];
    if (R.fillWord) *R.fillWord = packed;
    const I word = splat<I>(int32_t(packed));
    int x = x0;
    for (; x < x1 && (x & (N - 1)); ++x) colorRow[x] = packed;
    for (; x + N <= x1; x += N) std::memcpy(colorRow + x, &word, sizeof word);
    for (; x < x1; ++x) colorRow[x] = packed;
    return;
  }
  // Depth is read only by the depth test and fog.
  const bool depthTest = D.depthFirst || D.depthLate, needZ = depthTest || D.fog;
  // The depth per lane (24 bits, or the top 16 for RGB565).
  auto depthAt = [&](const F dxf) __attribute__((always_inline)) {
    const F z = (R.z0 + R.zdx * dxf) + R.zRow;
    I zi = __builtin_convertvector(z + 0.5f, I);
    zi = z >= 16777215.0f ? splat<I>(16777215) : zi;
    zi = z > 0.0f ? zi : splat<I>(0);  // and NaN
    if (D.pixelFmt == GX_PF_RGB565_Z16) zi &= 0xFFFF00;
    return zi;
  };
  // A flat draw without depth (the post-process passes over a uniform
  // texture, fades, 2D panels): one source word, one alpha compare, and the
  // groups only blended and written.
  if (flat && !needZ) {
    if (!D.writes || (!D.alphaAlways && !D.alphaPass[sFlat[3][0]])) return;
    const U sw = U(sFlat[0]) << 24 | U(sFlat[1]) << 16 | U(sFlat[2]) << 8 | U(sFlat[3]);
    flatWriterFor<N>(D)(D, colorRow, first, x0, x1, sw);
    return;
  }
  // A flat draw whose depth has no step along the row and whose test always
  // passes (the back end's clears drawn as quads, most of them depth alone):
  // a zero step adds only a signed zero, which the conversion does not tell
  // apart, so every pixel gets one depth and, past the one alpha compare,
  // one source word. The row's depth is a fill and its colour the flat
  // writer's, where the groups stepped one by one.
  if (flat && depthTest && D.zFunc == GX_ALWAYS && R.zdx == 0.0f) {
    const bool pass = D.alphaAlways || D.alphaPass[sFlat[3][0]];
    // Before the alpha compare depth is written whatever the alpha; after it,
    // only where the alpha passes.
    if (D.zUpdate && (pass || D.depthFirst)) {
      const uint32_t z = uint32_t(depthAt(dxfAt(first))[0]);
      std::fill(depthRow + x0, depthRow + x1, z);
    }
    if (!D.writes || !pass) return;
    const U sw = U(sFlat[0]) << 24 | U(sFlat[1]) << 16 | U(sFlat[2]) << 8 | U(sFlat[3]);
    flatWriterFor<N>(D)(D, colorRow, first, x0, x1, sw);
    return;
  }
  I pairX = {}, pairMask = {};
  if constexpr (kPair) {
    for (int i = 0; i < N; ++i) pairX[i] = i < kHalf ? gs + i : gsb + i - kHalf;
    for (int i = 0; i < N; ++i)
      pairMask[i] = i < kHalf ? -int32_t(pairX[i] >= x0 && pairX[i] < x1) : -int32_t(pairX[i] >= x0b && pairX[i] < x1b);
  }
  // The groups' source words and masks wait for the blend, which then runs
  // over the span in a loop of its own with the draw's blend and format
  // fixed (a span lies within its 64-pixel tile, so it rarely waits twice).
  const GroupWriter<N> writer = groupWriterFor<N>(D);
  constexpr int kPending = 64 / N;
  U pendingSw[kPending];
  I pendingMask[kPending];
  int pendingAt[kPending];
  int pending = 0;
  auto flush = [&]() __attribute__((always_inline)) {
    if (pending) writer(D, colorRow, pendingAt, pendingSw, pendingMask, pending);
    pending = 0;
  };
  for (int gx = first; gx < x1; gx += N) {
    const I xi = kPair ? pairX : gx + iota;
    I mask = kPair ? pairMask : (xi >= x0) & (xi < x1);
    const F dxf = (__builtin_convertvector(xi, F) + 0.5f) - R.fx0;
    I zi = splat<I>(0), zb = splat<I>(0);
    if (needZ) zi = depthAt(dxf);
    if (depthTest) zb = load(depthRow, gx);
    if (D.depthFirst) {
      mask &= compareZ(D.zFunc, zi, zb);
      if (none<N>(mask)) continue;
      if (D.zUpdate) {
        zb = mask ? zi : zb;
        store(depthRow, gx, zb);
      }
    }
    U sw;
    if (halves) {
      sw = shadeWord(dxf, gx);
    } else if (kForm != 0 && !D.fog) {
      I rb, ga;
      formHalves(dxf, rb, ga);
      sw = U(rb) << 8 | U(ga);
    } else {
      I s[4];
      if (flat) {
        for (int c = 0; c < 4; ++c) s[c] = sFlat[c];
      } else {
        shade(dxf, s);
      }
      if (D.fog) {  // the fraction per lane by the scalar loop's function; the blend in lanes
        F f = {};
        for (int l = 0; l < N; ++l) f[l] = gxpix::fogFraction(D.fogParams, uint32_t(zi[l]));
        for (int i = 0; i < 3; ++i) {
          F v = __builtin_convertvector(s[i], F) * (1.0f - f) + D.fogColor[i] * f + 0.5f;
          s[i] = __builtin_convertvector(v == v ? v : splat<F>(0.0f), I);  // NaN: 0, as the unsigned conversion
        }
      }
      // Source as a packed word (each channel already a byte): every blend
      // mode then works on whole words or their 16-bit halves, and so do
      // the update masks and the pixel format.
      sw = U(s[0]) << 24 | U(s[1]) << 16 | U(s[2]) << 8 | U(s[3]);
    }
    if (!D.alphaAlways) {
      const I sa = I(sw & 0xFFu);
      for (int l = 0; l < N; ++l)
        if (!D.alphaPass[sa[l]]) mask[l] = 0;
      if (none<N>(mask)) continue;
    }
    if (D.depthLate) {
      mask &= compareZ(D.zFunc, zi, zb);
      if (none<N>(mask)) continue;
      if (D.zUpdate) {
        zb = mask ? zi : zb;
        store(depthRow, gx, zb);
      }
    }
    if (!D.writes) continue;
    if constexpr (kPair) {
      // The two half rows as one group's destination.
      I dst = load(colorRow, gx);
      const int at0 = 0;
      writer(D, reinterpret_cast<uint32_t*>(&dst), &at0, &sw, &mask, 1);
      store(colorRow, gx, dst);
    } else {
      if (pending == kPending) flush();
      pendingAt[pending] = gx;
      pendingSw[pending] = sw;
      pendingMask[pending] = mask;
      ++pending;
    }
  }
  if constexpr (!kPair) flush();
}

template <int N, bool kTex, bool kLinear, bool kMip, bool kGeneral = false, bool kProducts = false,
          uint32_t kForm = 0, bool kRegs = false>
void spanWide(const GXSpanDraw& D, const GXSpanTri& R, int y, int x0, int x1) {
  spanBody<N, kTex, kLinear, kMip, kGeneral, kProducts, kForm, false, kRegs>(D, R, y, x0, x1, 0, 0, 0, 0);
}

// Two short rows in one group (gx_span.h's GXSpanPairFn), the one-stage loops
// only. Each half starts at its span's first column, or further left where
// the span ends near its tile's right edge, so no lane leaves the tile.
template <int N, bool kTex, bool kLinear, bool kMip>
void spanPair(const GXSpanDraw& D, const GXSpanTri& R, const GXSpanRowTerms& below, int y, int x0, int x1, int x0b,
              int x1b) {
  using F = typename Lanes<N>::F;
  PairTri<N> P;
  constexpr int kHalf = N / 2;
  auto two = [](float a, float b) {
    F v;
    for (int i = 0; i < N; ++i) v[i] = i < kHalf ? a : b;
    return v;
  };
  P.fx0 = R.fx0;
  P.z0 = R.z0;
  P.zdx = R.zdx;
  P.zRow = two(R.zRow, below.zRow);
  P.wFlat = R.wFlat;
  P.wInv = R.wInv;
  P.w0 = R.w0;
  P.wdx = R.wdx;
  P.wRow = two(R.wRow, below.wRow);
  for (int i = 0; i < 4; ++i) {
    P.c0[i] = R.c0[i];
    P.cdx[i] = R.cdx[i];
    P.cRow[i] = two(R.cRow[i], below.cRow[i]);
  }
  P.qFlat = R.qFlat;
  P.qInv = R.qInv;
  P.s0 = R.s0;
  P.sdx = R.sdx;
  P.t0 = R.t0;
  P.tdx = R.tdx;
  P.q0 = R.q0;
  P.qdx = R.qdx;
  P.sRow = two(R.sRow, below.sRow);
  P.tRow = two(R.tRow, below.tRow);
  P.qRow = two(R.qRow, below.qRow);
  P.sRowDown = two(R.sRowDown, below.sRowDown);
  P.tRowDown = two(R.tRowDown, below.tRowDown);
  P.qRowDown = two(R.qRowDown, below.qRowDown);
  P.fillWord = nullptr;
  const int gs = std::min(x0, ((x0 | 63) + 1) - kHalf), gsb = std::min(x0b, ((x0b | 63) + 1) - kHalf);
  spanBody<N, kTex, kLinear, kMip, false, false, 0, true, false>(D, P, y, x0, x1, gs, x0b, x1b, gsb);
}

// Y, U and V of 0xRRGGBBxx pixels before the division by 256, as the
// display copy's rgbToYuv sums them (+ 128 each).
template <class I>
inline void yuvSums(I c, I& y, I& u, I& v) {
  I r = (c >> 24) & 255, g = (c >> 16) & 255, b = (c >> 8) & 255;
  y = 66 * r + 129 * g + 25 * b + 128;
  u = -38 * r - 74 * g + 112 * b + 128;
  v = 112 * r - 94 * g - 18 * b + 128;
}

// The same sums from two multiply-adds of 16-bit halves: the pixel's bytes
// split into (x, G) and (B, R) halves, each half times its coefficient and
// the pair added in 32 bits (exact: bytes times small coefficients).
constexpr int32_t halves(int lo, int hi) { return int32_t(uint32_t(uint16_t(hi)) << 16 | uint16_t(lo)); }
#if defined(__SSE2__)
inline void yuvSums(Lanes<4>::I c, Lanes<4>::I& y, Lanes<4>::I& u, Lanes<4>::I& v) {
  const __m128i xg = __m128i(c & 0x00FF0000), br = __m128i((c >> 8) & 0x00FF00FF), half = _mm_set1_epi32(128);
  y = Lanes<4>::I(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(xg, _mm_set1_epi32(halves(0, 129))),
                                              _mm_madd_epi16(br, _mm_set1_epi32(halves(25, 66)))), half));
  u = Lanes<4>::I(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(xg, _mm_set1_epi32(halves(0, -74))),
                                              _mm_madd_epi16(br, _mm_set1_epi32(halves(112, -38)))), half));
  v = Lanes<4>::I(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(xg, _mm_set1_epi32(halves(0, -94))),
                                              _mm_madd_epi16(br, _mm_set1_epi32(halves(-18, 112)))), half));
}
#endif
#if defined(__AVX2__)
inline void yuvSums(Lanes<8>::I c, Lanes<8>::I& y, Lanes<8>::I& u, Lanes<8>::I& v) {
  const __m256i xg = __m256i(c & 0x00FF0000), br = __m256i((c >> 8) & 0x00FF00FF), half = _mm256_set1_epi32(128);
  y = Lanes<8>::I(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(xg, _mm256_set1_epi32(halves(0, 129))),
                                                    _mm256_madd_epi16(br, _mm256_set1_epi32(halves(25, 66)))), half));
  u = Lanes<8>::I(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(xg, _mm256_set1_epi32(halves(0, -74))),
                                                    _mm256_madd_epi16(br, _mm256_set1_epi32(halves(112, -38)))), half));
  v = Lanes<8>::I(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(xg, _mm256_set1_epi32(halves(0, -94))),
                                                    _mm256_madd_epi16(br, _mm256_set1_epi32(halves(-18, 112)))), half));
}
#endif

// Y, U and V of 0xRRGGBBxx pixels, as the display copy's rgbToYuv: Y lies
// in 16 .. 235 and U and V in 17 .. 240 for any bytes, so the copy's clamps
// to 0 .. 255 never act on them or on the means of two.
template <class I>
inline void rgbToYuvV(I c, I& y, I& u, I& v) {
  yuvSums(c, y, u, v);
  y = y / 256 + 16;
  u = u / 256 + 128;
  v = v / 256 + 128;
}

// Lanes 0, 2, 4, .. (kOdd: 1, 3, 5, ..) of a and b end to end.
template <class V, bool kOdd, size_t... K>
__attribute__((always_inline)) inline V everyOther(V a, V b, std::index_sequence<K...>) {
  return __builtin_shufflevector(a, b, (2 * K + kOdd)...);
}

// The display copy's Y0 U Y1 V pairs for the first pixels of a line, N pairs
// at a time; returns how many pixels it did (the caller does the rest). The
// pixels are loaded 2N at a time and split into even and odd by shuffles,
// and each pair's four bytes leave as one little-endian word.
template <int N>
uint32_t yuvPairs(const uint32_t* src, uint32_t width, uint8_t* out) {
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  uint32_t x = 0;
  for (; x + 2 * N <= width; x += 2 * N) {
    I a, b;
    std::memcpy(&a, src + x, sizeof a);
    std::memcpy(&b, src + x + N, sizeof b);
    const I even = everyOther<I, false>(a, b, std::make_index_sequence<N>{});
    const I odd = everyOther<I, true>(a, b, std::make_index_sequence<N>{});
    I y0, u0, v0, y1, u1, v1;
    rgbToYuvV(even, y0, u0, v0);
    rgbToYuvV(odd, y1, u1, v1);
    U word = U(y0) | U((u0 + u1 + 1) >> 1) << 8 | U(y1) << 16 | U((v0 + v1 + 1) >> 1) << 24;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out + x * 2, &word, sizeof word);  // bytes Y0 U Y1 V in memory order
    } else {
      for (int k = 0; k < N; ++k) {
        uint8_t* o = out + (x + 2 * k) * 2;
        o[0] = uint8_t(word[k]);
        o[1] = uint8_t(word[k] >> 8);
        o[2] = uint8_t(word[k] >> 16);
        o[3] = uint8_t(word[k] >> 24);
      }
    }
  }
  return x;
}

// The display copy's vertical filter for the first pixels of a line
// (0xRRGGBBxx from the rows above, at and below; 0xRRGGBB00 out): per
// channel (wA a + wM m + wB b + 32) >> 6, capped at 255, N pixels at a time
// in 16-bit halves (red and blue in one word, green alone in another). The
// weights add up to 256 or less, so each half's sum is at most 255 x 256 +
// 32 = 65,312 and never carries into the other. Returns how many pixels it
// did, a multiple of N (the caller does the rest).
template <int N>
uint32_t filterLine(const uint32_t* above, const uint32_t* mid, const uint32_t* below, uint32_t width, uint32_t wA,
                    uint32_t wM, uint32_t wB, uint32_t* out) {
  using I = typename Lanes<N>::I;
  using W = typename Lanes<N>::W;
  const W a = W{} + uint16_t(wA), m = W{} + uint16_t(wM), b = W{} + uint16_t(wB);
  auto filter = [&](I pa, I pm, I pb) __attribute__((always_inline)) {
    return capHalves<N>(I((W(pa) * a + W(pm) * m + W(pb) * b + 32) >> 6));
  };
  uint32_t x = 0;
  for (; x + N <= width; x += N) {
    I pa, pm, pb;
    std::memcpy(&pa, above + x, sizeof pa);
    std::memcpy(&pm, mid + x, sizeof pm);
    std::memcpy(&pb, below + x, sizeof pb);
    const I rb = filter((pa >> 8) & 0x00FF00FF, (pm >> 8) & 0x00FF00FF, (pb >> 8) & 0x00FF00FF);
    const I g = filter(pa & 0x00FF0000, pm & 0x00FF0000, pb & 0x00FF0000);  // the low half's sum, 32, gives 0
    const I word = rb << 8 | g;
    std::memcpy(out + x, &word, sizeof word);
  }
  return x;
}

// A halved texture copy's 2x2 box averages for the first texels of a row:
// texel x from pixels 2x and 2x + 1 of `top` and of the row below it (the
// EFB's rows, 640 apart); per channel (sum + 2) / 4 in 16-bit halves (a sum
// of four bytes and 2 is at most 1,022, so no half carries into the other).
// N texels at a time, their pixels loaded 2N at a time and split into even
// and odd by shuffles; returns how many it did (the caller does the rest).
template <int N>
uint32_t boxRow(const uint32_t* top, uint32_t count, uint32_t* out) {
  using U = typename Lanes<N>::U;
  uint32_t x = 0;
  for (; x + N <= count; x += N) {
    U a, b, c, d;
    std::memcpy(&a, top + 2 * x, sizeof a);
    std::memcpy(&b, top + 2 * x + N, sizeof b);
    std::memcpy(&c, top + 640 + 2 * x, sizeof c);
    std::memcpy(&d, top + 640 + 2 * x + N, sizeof d);
    // Each pixel's halves summed with the one below it, then with its pair's.
    const U ga = (a & 0x00FF00FFu) + (c & 0x00FF00FFu), rb = ((a >> 8) & 0x00FF00FFu) + ((c >> 8) & 0x00FF00FFu);
    const U ga2 = (b & 0x00FF00FFu) + (d & 0x00FF00FFu), rb2 = ((b >> 8) & 0x00FF00FFu) + ((d >> 8) & 0x00FF00FFu);
    const U gaSum = everyOther<U, false>(ga, ga2, std::make_index_sequence<N>{}) +
                    everyOther<U, true>(ga, ga2, std::make_index_sequence<N>{}) + 0x00020002u;
    const U rbSum = everyOther<U, false>(rb, rb2, std::make_index_sequence<N>{}) +
                    everyOther<U, true>(rb, rb2, std::make_index_sequence<N>{}) + 0x00020002u;
    const U word = ((rbSum >> 2) & 0x00FF00FFu) << 8 | ((gaSum >> 2) & 0x00FF00FFu);
    std::memcpy(out + x, &word, sizeof word);
  }
  return x;
}

// Two bytes of each 32-bit lane (little-endian lanes), kFirst then kSecond,
// lane after lane.
template <int kFirst, int kSecond, class B, size_t... K>
__attribute__((always_inline)) inline auto pickPairs(B b, std::index_sequence<K...>) {
  return __builtin_shufflevector(b, b, (4 * (K / 2) + (K % 2 ? kSecond : kFirst))...);
}

// A row of whole texture tiles of a texture copy (gx_copy.cpp's putTexel,
// lane by lane): `tiles` tiles side by side, each tile's texels row by row
// from `src` (rows `srcStride` apart, tiles their width apart), N at a time,
// out as the format's bytes in tile order, one tile after the other. Each
// group of lanes holds whole rows of a tile, loaded and (decoded) stored a
// row at a time. The decoded texels are also or-ed and and-ed into
// `seen[0]` and `seen[1]`: all alike exactly when the two end equal.
template <int N, uint32_t kFmt>
void copyTexTiles(const uint32_t* src, uint32_t srcStride, uint32_t tiles, uint8_t* out, uint32_t* decoded,
                  uint32_t stride, uint32_t* seen) {
  using U = typename Lanes<N>::U;
  constexpr int kTW = kFmt == GX_TF_I8 || kFmt == GX_TF_IA4 ? 8 : 4, kTH = 4, kTexels = kTW * kTH;
  constexpr uint32_t kTileBytes = kFmt == GX_TF_RGBA8 ? 64 : 32;
  static_assert(kTexels % N == 0, "groups of lanes fill the tile");
  // A group is N / kTW whole rows (kTW <= N), or a part of one row.
  constexpr int kPieces = N < kTW ? 1 : N / kTW;
  U anyBits = U{}, allBits = ~U{};
  for (uint32_t t = 0; t < tiles; ++t, src += kTW, out += kTileBytes, decoded += decoded ? kTW : 0) {
    for (int g = 0; g < kTexels; g += N) {
      U c;
      if constexpr (kPieces == 1) {
        std::memcpy(&c, src + size_t(g / kTW) * srcStride + g % kTW, sizeof c);
      } else {
        static_assert(kPieces == 2, "two rows of four in eight lanes");
        // Two rows joined in registers (halves stored and loaded whole would
        // stall the load behind the stores).
        typename Lanes<4>::U lo, hi;
        std::memcpy(&lo, src + size_t(g / kTW) * srcStride, sizeof lo);
        std::memcpy(&hi, src + size_t(g / kTW + 1) * srcStride, sizeof hi);
        c = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
      }
      const U r = c >> 24, gr = (c >> 16) & 255, bl = (c >> 8) & 255, a = c & 255;
      const U in = (77 * r + 150 * gr + 29 * bl) >> 8;
      if (decoded) {  // the texture decoder's expansions of the bytes below
        auto x4 = [](U v) { return v << 4 | v; };
        auto x5 = [](U v) { return v << 3 | v >> 2; };
        U d;
        if constexpr (kFmt == GX_TF_I8) {
          d = in << 24 | in << 16 | in << 8 | in;
        } else if constexpr (kFmt == GX_TF_IA4) {
          const U i4 = x4(in >> 4);
          d = i4 << 24 | i4 << 16 | i4 << 8 | x4(a >> 4);
        } else if constexpr (kFmt == GX_TF_IA8) {
          d = in << 24 | in << 16 | in << 8 | a;
        } else if constexpr (kFmt == GX_TF_RGB565) {
          // Each channel's kept bits in place, its low bits filled from its
          // top ones (x5: r & 0xF8 | r >> 5; green's six: g & 0xFC | g >> 6).
          d = (c & 0xF8FCF800u) | ((c >> 5) & 0x07000700u) | ((c >> 6) & 0x00030000u) | 0xFFu;
        } else if constexpr (kFmt == GX_TF_RGB5A3) {
          const U a3 = a >> 5;
          const U opaque = x5(r >> 3) << 24 | x5(gr >> 3) << 16 | x5(bl >> 3) << 8 | 255;
          const U clear = x4(r >> 4) << 24 | x4(gr >> 4) << 16 | x4(bl >> 4) << 8 | ((a3 << 5 | a3 << 2 | a3 >> 1) & 255);
          d = a >= 224 ? opaque : clear;
        } else {
          d = c;
        }
        anyBits |= d;
        allBits &= d;
        if constexpr (kPieces == 1) {
          std::memcpy(decoded + size_t(g / kTW) * stride + g % kTW, &d, sizeof d);
        } else {
          const typename Lanes<4>::U lo = __builtin_shufflevector(d, d, 0, 1, 2, 3);
          const typename Lanes<4>::U hi = __builtin_shufflevector(d, d, 4, 5, 6, 7);
          std::memcpy(decoded + size_t(g / kTW) * stride, &lo, sizeof lo);
          std::memcpy(decoded + size_t(g / kTW + 1) * stride, &hi, sizeof hi);
        }
      }
      if constexpr (kFmt == GX_TF_I8 || kFmt == GX_TF_IA4) {
        typedef uint8_t B __attribute__((vector_size(N)));
        const B b = __builtin_convertvector(kFmt == GX_TF_I8 ? in : (a & 0xF0) | in >> 4, B);
        std::memcpy(out + g, &b, N);
      } else if constexpr (std::endian::native == std::endian::little && kFmt != GX_TF_RGB5A3) {
        // The bytes picked straight out of the lanes' bytes by shuffles.
        typedef uint8_t B __attribute__((vector_size(4 * N)));
        if constexpr (kFmt == GX_TF_RGBA8) {  // (A, R) pairs, then (G, B) pairs 32 bytes on
          const auto ar = pickPairs<0, 3>(B(c), std::make_index_sequence<2 * N>{});
          const auto gb = pickPairs<2, 1>(B(c), std::make_index_sequence<2 * N>{});
          std::memcpy(out + 2 * g, &ar, 2 * N);
          std::memcpy(out + 32 + 2 * g, &gb, 2 * N);
        } else {  // the 16-bit value big-endian: its high byte, then its low one
          const U w = kFmt == GX_TF_IA8 ? a << 8 | in
                                        : ((c >> 16) & 0xF800u) | ((c >> 13) & 0x07E0u) | ((c >> 11) & 0x001Fu);
          const auto v = pickPairs<1, 0>(B(w), std::make_index_sequence<2 * N>{});
          std::memcpy(out + 2 * g, &v, 2 * N);
        }
      } else {
        typedef uint16_t H __attribute__((vector_size(2 * N)));
        U v;  // the two bytes in memory order, first in the low byte
        if constexpr (kFmt == GX_TF_IA8) {
          v = a | in << 8;
        } else if constexpr (kFmt == GX_TF_RGB565) {
          const U w = (r >> 3) << 11 | (gr >> 2) << 5 | bl >> 3;
          v = w >> 8 | (w & 255) << 8;
        } else if constexpr (kFmt == GX_TF_RGB5A3) {
          const U opaque = 0x8000 | (r >> 3) << 10 | (gr >> 3) << 5 | bl >> 3;
          const U clear = (a >> 5) << 12 | (r >> 4) << 8 | (gr >> 4) << 4 | bl >> 4;
          const U w = a >= 224 ? opaque : clear;
          v = w >> 8 | (w & 255) << 8;
        } else {  // RGBA8: (A, R) pairs, then (G, B) pairs 32 bytes on
          v = a | r << 8;
          const H gb = __builtin_convertvector(gr | bl << 8, H);
          std::memcpy(out + 32 + 2 * g, &gb, 2 * N);
        }
        const H h = __builtin_convertvector(v, H);
        std::memcpy(out + 2 * g, &h, 2 * N);
      }
    }
  }
  if (decoded && tiles) {
    uint32_t any = seen[0], all = seen[1];
    for (int i = 0; i < N; ++i) {
      any |= anyBits[i];
      all &= allBits[i];
    }
    seen[0] = any;
    seen[1] = all;
  }
}

template <int N>
GXTexTilesFn texTilesFor(uint32_t fmt) {
  switch (fmt) {
    case GX_TF_I8: return copyTexTiles<N, GX_TF_I8>;
    case GX_TF_IA4: return copyTexTiles<N, GX_TF_IA4>;
    case GX_TF_IA8: return copyTexTiles<N, GX_TF_IA8>;
    case GX_TF_RGB565: return copyTexTiles<N, GX_TF_RGB565>;
    case GX_TF_RGB5A3: return copyTexTiles<N, GX_TF_RGB5A3>;
    case GX_TF_RGBA8: return copyTexTiles<N, GX_TF_RGBA8>;
    default: return nullptr;  // I4's nibbles stay with the scalar loop
  }
}

template <int N>
GXSpanFn spanFor(const GXSpanDraw& D) {
  switch (stageForm(D)) {
#define GX_FORM2(c1, a1) \
  case 2 | (c1 | a1) << 2: return spanWide<N, false, false, false, true, true, 2 | (c1 | a1) << 2>;
#define GX_FORM3(c1, a1, c2, a2) \
  case 3 | (c1 | a1) << 2 | (c2 | a2) << 4: \
    return spanWide<N, false, false, false, true, true, 3 | (c1 | a1) << 2 | (c2 | a2) << 4>;
#define GX_FORM3S(c1, a1) \
  GX_FORM3(c1, a1, 0, 0) GX_FORM3(c1, a1, kFormColorAdd, 0) GX_FORM3(c1, a1, 0, kFormAlphaKeep) \
  GX_FORM3(c1, a1, kFormColorAdd, kFormAlphaKeep)
    GX_FORM2(0, 0) GX_FORM2(kFormColorAdd, 0) GX_FORM2(0, kFormAlphaKeep) GX_FORM2(kFormColorAdd, kFormAlphaKeep)
    GX_FORM3S(0, 0) GX_FORM3S(kFormColorAdd, 0) GX_FORM3S(0, kFormAlphaKeep) GX_FORM3S(kFormColorAdd, kFormAlphaKeep)
#undef GX_FORM3S
#undef GX_FORM3
#undef GX_FORM2
    default: break;
  }
  switch (chainForm(D)) {
#define GX_CHAIN(form) \
  case kFormChain | (form): return spanWide<N, false, false, false, true, true, kFormChain | (form)>;
    GX_CHAIN(1 | kChainAlphaKonst) GX_CHAIN(1 | kChainAlphaTexKonst) GX_CHAIN(1 | kChainAlphaTexRas)
    GX_CHAIN(1 | kChainAlphaKonst | kChainDouble) GX_CHAIN(1 | kChainAlphaTexKonst | kChainDouble)
    GX_CHAIN(1 | kChainAlphaTexRas | kChainDouble)
    GX_CHAIN(2 | kChainAlphaKonst) GX_CHAIN(2 | kChainAlphaTexKonst)
    GX_CHAIN(3 | kChainAlphaKonst) GX_CHAIN(3 | kChainAlphaTexKonst)
#undef GX_CHAIN
    default: break;
  }
  if (productStages(D))
    return productRegisters(D) ? spanWide<N, false, false, false, true, true, 0, true>
                               : spanWide<N, false, false, false, true, true>;
  if (D.general) return spanWide<N, false, false, false, true>;
  if (!D.tex) return spanWide<N, false, false, false>;
  if (D.uniform) return spanWide<N, true, false, false>;  // no sampling at all
  if (D.mip) return D.linear ? spanWide<N, true, true, true> : spanWide<N, true, false, true>;
  return D.linear ? spanWide<N, true, true, false> : spanWide<N, true, false, false>;
}

template <int N>
GXSpanPairFn pairFor(const GXSpanDraw& D) {
  if (stageForm(D) != 0 || productStages(D) || D.general) return nullptr;
  if (!D.tex) return spanPair<N, false, false, false>;
  if (D.uniform) return spanPair<N, true, false, false>;
  if (D.mip) return D.linear ? spanPair<N, true, true, true> : spanPair<N, true, false, true>;
  return D.linear ? spanPair<N, true, true, false> : spanPair<N, true, false, false>;
}

}  // namespace
