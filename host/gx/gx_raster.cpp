// Clipping, rasterisation, the pixel engine and the EFB copies of the software GPU.
//
// Triangles are clipped in clip space against the near and far planes (when
// clipping is on) and a guard band, then rasterised with fixed-point edge
// functions (4 fraction bits, top-left fill rule) over the intersection of
// viewport, scissor and EFB. Depth is interpolated linearly on the screen,
// the other varyings with perspective correction.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/gx/gx_host.h"
#include "host/gx/gx_pixel.h"
#include "host/gx/gx_raster.h"

namespace {

using namespace gxpix;

constexpr float kGuard = 8.0f;       // guard band, in viewports
constexpr float kMinW = 1e-6f;

struct ScreenVertex {
  float x, y, z;                     // EFB pixels, depth 0..0xFFFFFF
  float invW;
  float vary[kGXMaxVaryings];
};

// floor(v) clamped to lo .. hi (NaN: lo), without the floor: floor(v) > lo
// exactly when v >= lo + 1, and above that v is positive, where the
// conversion's truncation is the floor.
int clampFloor(float v, int lo, int hi) {
  if (!(v >= static_cast<float>(lo + 1))) return lo;
  if (v >= static_cast<float>(hi + 1)) return hi;
  return static_cast<int>(v);
}

// Pixels a primitive may touch: viewport, scissor and EFB.
GXRect drawRect(const GXHostState& st) {
  const float* vp = st.viewport;
  float vx0 = std::min(vp[0], vp[0] + vp[2]), vx1 = std::max(vp[0], vp[0] + vp[2]);
  float vy0 = std::min(vp[1], vp[1] + vp[3]), vy1 = std::max(vp[1], vp[1] + vp[3]);
  GXRect r;
  r.x0 = clampFloor(vx0 + 0.5f, 0, kGXEfbWidth);
  r.y0 = clampFloor(vy0 + 0.5f, 0, kGXEfbMaxHeight);
  r.x1 = clampFloor(vx1 + 0.5f, 0, kGXEfbWidth);
  r.y1 = clampFloor(vy1 + 0.5f, 0, kGXEfbMaxHeight);
  int64_t sx0 = static_cast<int64_t>(st.scissor[0]) - st.scissorOffset[0];
  int64_t sy0 = static_cast<int64_t>(st.scissor[1]) - st.scissorOffset[1];
  int64_t sx1 = sx0 + st.scissor[2], sy1 = sy0 + st.scissor[3];
  r.x0 = static_cast<int>(std::max<int64_t>(r.x0, sx0));
  r.y0 = static_cast<int>(std::max<int64_t>(r.y0, sy0));
  r.x1 = static_cast<int>(std::min<int64_t>(r.x1, sx1));
  r.y1 = static_cast<int>(std::min<int64_t>(r.y1, sy1));
  return r;
}

void writeFragment(const GXHostState& st, int x, int y, uint32_t z, const GXFragment& frag) {
  size_t at = static_cast<size_t>(y) * kGXEfbWidth + x;
  uint32_t& zbuf = gxEfb.depth[at];
  z = quantizeDepth(st, z);
  auto depthPasses = [&] {
    if (!st.zEnable) return true;
    if (!compare(st.zFunc, z, zbuf)) return false;
    if (st.zUpdate) zbuf = z;
    return true;
  };
  if (st.zBeforeTex && !depthPasses()) return;
  uint32_t s[4];
  gxTevShade(st, frag, s);
  if (st.fogType != GX_FOG_NONE) {
    float f = fogFraction(st, z);
    const uint8_t fc[3] = {st.fogColor.r, st.fogColor.g, st.fogColor.b};
    for (int i = 0; i < 3; ++i) s[i] = static_cast<uint32_t>(s[i] * (1.0f - f) + fc[i] * f + 0.5f);
  }
  if (!alphaTest(st, s[3])) return;
  if (!st.zBeforeTex && !depthPasses()) return;
  if (!st.colorUpdate && !(st.alphaUpdate && hasAlpha(st))) return;
  uint32_t old = gxEfb.color[at];
  uint32_t d[4] = {old >> 24, (old >> 16) & 255, (old >> 8) & 255, hasAlpha(st) ? old & 255 : 255};
  uint32_t o[4];
  switch (st.blendType) {
    case GX_BM_BLEND:
      for (int i = 0; i < 4; ++i) {
        uint32_t v = (s[i] * blendFactor(st.blendSrc, true, i, s, d) + d[i] * blendFactor(st.blendDst, false, i, s, d) +
                      127) / 255;
        o[i] = v > 255 ? 255 : v;
      }
      break;
    case GX_BM_SUBTRACT:
      for (int i = 0; i < 4; ++i) o[i] = d[i] > s[i] ? d[i] - s[i] : 0;
      break;
    case GX_BM_LOGIC:
      for (int i = 0; i < 4; ++i) o[i] = logicOp(st.logicOp, s[i], d[i]) & 255;
      break;
    default:
      std::memcpy(o, s, sizeof o);
      break;
  }
  if (!st.colorUpdate) { o[0] = d[0]; o[1] = d[1]; o[2] = d[2]; }
  if (!st.alphaUpdate) o[3] = d[3];
  gxEfb.color[at] = quantizeColor(st, o[0], o[1], o[2], o[3]);
}

// ---- Triangles ---------------------------------------------------------------------
ScreenVertex toScreen(const GXHostState& st, const GXVertexOut& v, uint32_t numVary) {
  ScreenVertex s;
  float w = v.clip[3];
  float iw = 1.0f / w;
  const float* vp = st.viewport;
  s.x = vp[0] + vp[2] * 0.5f * (1.0f + v.clip[0] * iw);
  s.y = vp[1] + vp[3] * 0.5f * (1.0f - v.clip[1] * iw);
  float zn = v.clip[2] * iw;  // -1 near .. 0 far
  s.z = (zn * (vp[5] - vp[4]) + vp[5]) * 16777215.0f;  // clamped per pixel
  s.invW = iw;
  for (uint32_t i = 0; i < numVary; ++i) s.vary[i] = v.vary[i] * iw;
  return s;
}

// llround of a float's value times 16 (exact in a double). Under 2^30 in
// size v +/- 0.5 is exact (v has at most 24 significant bits), or v is
// under 2^-30 and the sum stays next to +/- 0.5: either way its truncation
// rounds half away from zero as llround does. Larger values and NaN take
// the library.
int64_t roundSixteenths(float f) {
  const double v = static_cast<double>(f) * 16.0;
  if (std::fabs(v) < 1073741824.0) return static_cast<int64_t>(v + (v < 0.0 ? -0.5 : 0.5));
  return std::llround(v);
}

// Everything about a screen triangle that does not change from pixel to pixel.
// False when it covers no pixel of `clipRect`.
bool setupScreenTriangle(const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2, uint32_t numVary,
                         const GXRect& clipRect, GXTriSetup& T) {
  int64_t X[3], Y[3];
  const ScreenVertex* sv[3] = {v0, v1, v2};
  for (int i = 0; i < 3; ++i) {
    X[i] = roundSixteenths(sv[i]->x);
    Y[i] = roundSixteenths(sv[i]->y);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return false;
  if (area < 0) {  // make the winding positive for the edge tests
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    std::swap(sv[1], sv[2]);
    area = -area;
  }
  T.minX = static_cast<int>(std::max<int64_t>((std::min({X[0], X[1], X[2]}) - 8) >> 4, clipRect.x0));
  T.maxX = static_cast<int>(std::min<int64_t>(((std::max({X[0], X[1], X[2]}) + 7) >> 4) + 1, clipRect.x1));
  T.minY = static_cast<int>(std::max<int64_t>((std::min({Y[0], Y[1], Y[2]}) - 8) >> 4, clipRect.y0));
  T.maxY = static_cast<int>(std::min<int64_t>(((std::max({Y[0], Y[1], Y[2]}) + 7) >> 4) + 1, clipRect.y1));
  if (T.minX >= T.maxX || T.minY >= T.maxY) return false;
  // Edge i runs from vertex (i+1) to (i+2); E >= 0 inside; top-left edges own their pixels.
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3, k = (i + 2) % 3;
    T.A[i] = Y[j] - Y[k];
    T.B[i] = X[k] - X[j];
    T.C[i] = X[j] * Y[k] - X[k] * Y[j];
    bool topLeft = (T.A[i] > 0) || (T.A[i] == 0 && T.B[i] > 0);
    if (!topLeft) T.C[i] -= 1;
  }
  // Attribute planes in pixel units, from the float positions of the fixed-point vertices.
  float fx[3], fy[3];
  for (int i = 0; i < 3; ++i) { fx[i] = X[i] / 16.0f; fy[i] = Y[i] / 16.0f; }
  float det = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fx[2] - fx[0]) * (fy[1] - fy[0]);
  float invDet = 1.0f / det;
  auto plane = [&](float a0, float a1, float a2, float& dx, float& dy) {
    dx = ((a1 - a0) * (fy[2] - fy[0]) - (a2 - a0) * (fy[1] - fy[0])) * invDet;
    dy = ((a2 - a0) * (fx[1] - fx[0]) - (a1 - a0) * (fx[2] - fx[0])) * invDet;
  };
  T.fx0 = fx[0];
  T.fy0 = fy[0];
  T.z0 = sv[0]->z;
  T.w0 = sv[0]->invW;
  plane(sv[0]->z, sv[1]->z, sv[2]->z, T.zdx, T.zdy);
  plane(sv[0]->invW, sv[1]->invW, sv[2]->invW, T.wdx, T.wdy);
  T.numVary = numVary;
  for (uint32_t i = 0; i < numVary; ++i) {
    T.v0[i] = sv[0]->vary[i];
    plane(sv[0]->vary[i], sv[1]->vary[i], sv[2]->vary[i], T.vdx[i], T.vdy[i]);
  }
  return true;
}

// The plain path: every varying and texture derivative at every pixel, then
// the combiner and pixel engine reading the state as they go.
void rasterReference(const GXHostState& st, const GXTriSetup& T, const GXRect& r) {
  const uint32_t numVary = T.numVary;
  float vary[kGXMaxVaryings];
  GXFragment frag;
  frag.vary = vary;
  frag.numTexCoords = numVary > kGXVaryTex ? (numVary - kGXVaryTex) / 3 : 0;
  // s/q and t/q of coordinate i at the pixel offset (dxf, dyf) from the first vertex.
  auto texAt = [&](uint32_t i, float dxf, float dyf, float out[2]) {
    uint32_t k = kGXVaryTex + 3 * i;
    float s = T.v0[k] + T.vdx[k] * dxf + T.vdy[k] * dyf;
    float t = T.v0[k + 1] + T.vdx[k + 1] * dxf + T.vdy[k + 1] * dyf;
    float q = T.v0[k + 2] + T.vdx[k + 2] * dxf + T.vdy[k + 2] * dyf;
    float iq = q != 0.0f ? 1.0f / q : 0.0f;
    out[0] = s * iq;
    out[1] = t * iq;
  };
  for (int y = r.y0; y < r.y1; ++y) {
    int64_t py = static_cast<int64_t>(y) * 16 + 8;
    int64_t px = static_cast<int64_t>(r.x0) * 16 + 8;
    int64_t e[3];
    for (int i = 0; i < 3; ++i) e[i] = T.A[i] * px + T.B[i] * py + T.C[i];
    float dyf = (y + 0.5f) - T.fy0;
    for (int x = r.x0; x < r.x1; ++x, e[0] += T.A[0] * 16, e[1] += T.A[1] * 16, e[2] += T.A[2] * 16) {
      if ((e[0] | e[1] | e[2]) < 0) continue;
      float dxf = (x + 0.5f) - T.fx0;
      float z = T.z0 + T.zdx * dxf + T.zdy * dyf;
      float iw = T.w0 + T.wdx * dxf + T.wdy * dyf;
      float w = iw != 0.0f ? 1.0f / iw : 0.0f;
      for (uint32_t i = 0; i < numVary; ++i) vary[i] = (T.v0[i] + T.vdx[i] * dxf + T.vdy[i] * dyf) * w;
      uint32_t zi = z <= 0.0f ? 0u : z >= 16777215.0f ? 16777215u : static_cast<uint32_t>(z + 0.5f);
      for (uint32_t i = 0; i < frag.numTexCoords; ++i) {
        float rr[2], d[2];
        texAt(i, dxf, dyf, frag.st[i]);
        texAt(i, dxf + 1.0f, dyf, rr);
        texAt(i, dxf, dyf + 1.0f, d);
        frag.dx[i][0] = rr[0] - frag.st[i][0];
        frag.dx[i][1] = rr[1] - frag.st[i][1];
        frag.dy[i][0] = d[0] - frag.st[i][0];
        frag.dy[i][1] = d[1] - frag.st[i][1];
      }
      writeFragment(st, x, y, zi, frag);
    }
  }
}

// The area in pixels of the triangle's part inside `r` (the counters' pixels
// filled): the triangle cut by the rectangle's four sides, then its area.
double areaWithin(const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2, const GXRect& r) {
  double px[9] = {v0->x, v1->x, v2->x}, py[9] = {v0->y, v1->y, v2->y};
  // Mostly the corners are inside (the rectangle is the triangle's own
  // bounds but where the draw rectangle cuts it): no side cuts, each keeps
  // the three corners in order, and the area is theirs.
  bool inside = true;
  for (int i = 0; i < 3; ++i)
    inside = inside && px[i] - r.x0 >= 0 && r.x1 - px[i] >= 0 && py[i] - r.y0 >= 0 && r.y1 - py[i] >= 0;
  if (inside) {
    double twice = 0;
    for (int i = 0; i < 3; ++i) twice += px[i] * py[(i + 1) % 3] - px[(i + 1) % 3] * py[i];
    return std::fabs(twice) / 2;
  }
  int n = 3;
  for (int side = 0; side < 4 && n > 0; ++side) {
    double qx[9], qy[9];
    int m = 0;
    auto inside = [&](double x, double y) {
      switch (side) {
        case 0: return x - r.x0;
        case 1: return r.x1 - x;
        case 2: return y - r.y0;
        default: return r.y1 - y;
      }
    };
    for (int i = 0; i < n; ++i) {
      int j = (i + 1) % n;
      double da = inside(px[i], py[i]), db = inside(px[j], py[j]);
      if (da >= 0 && m < 9) qx[m] = px[i], qy[m++] = py[i];
      if ((da >= 0) != (db >= 0) && m < 9) {
        double t = da / (da - db);
        qx[m] = px[i] + (px[j] - px[i]) * t;
        qy[m++] = py[i] + (py[j] - py[i]) * t;
      }
    }
    n = m;
    std::copy(qx, qx + m, px);
    std::copy(qy, qy + m, py);
  }
  double twice = 0;
  for (int i = 0; i < n; ++i) twice += px[i] * py[(i + 1) % n] - px[(i + 1) % n] * py[i];
  return std::fabs(twice) / 2;
}

void rasterScreenTriangle(const GXHostState& st, const ScreenVertex* v0, const ScreenVertex* v1,
                          const ScreenVertex* v2, uint32_t numVary, const GXRect& clipRect) {
  GXTriSetup T;
  if (!setupScreenTriangle(v0, v1, v2, numVary, clipRect, T)) return;
  gxCountTriangle(st, areaWithin(v0, v1, v2, GXRect{T.minX, T.minY, T.maxX, T.maxY}));
  if (gxUseReferenceRaster) {
    rasterReference(st, T, GXRect{T.minX, T.minY, T.maxX, T.maxY});
    return;
  }
  gxFastTriangle(st, T);
}

// Sutherland-Hodgman against one plane: keeps points with dist >= 0.
int clipPlane(const GXVertexOut* in, int n, GXVertexOut* out, uint32_t numVary, float (*dist)(const float*)) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const GXVertexOut& a = in[i];
    const GXVertexOut& b = in[(i + 1) % n];
    float da = dist(a.clip), db = dist(b.clip);
    if (da >= 0) out[m++] = a;
    if ((da >= 0) != (db >= 0)) {
      float t = da / (da - db);
      GXVertexOut& o = out[m++];
      for (int k = 0; k < 4; ++k) o.clip[k] = a.clip[k] + (b.clip[k] - a.clip[k]) * t;
      for (uint32_t k = 0; k < numVary; ++k) o.vary[k] = a.vary[k] + (b.vary[k] - a.vary[k]) * t;
    }
  }
  return m;
}

float dNear(const float* c) { return c[2] + c[3]; }
float dFar(const float* c) { return -c[2]; }
float dW(const float* c) { return c[3] - kMinW; }
float dLeft(const float* c) { return c[0] + kGuard * c[3]; }
float dRight(const float* c) { return kGuard * c[3] - c[0]; }
float dBottom(const float* c) { return c[1] + kGuard * c[3]; }
float dTop(const float* c) { return kGuard * c[3] - c[1]; }

// Every plane's distance >= 0 (NaN: outside), the planes' own sums inline.
bool insideAll(const float* c, int numPlanes) {
  bool in = dW(c) >= 0 && dLeft(c) >= 0 && dRight(c) >= 0 && dBottom(c) >= 0 && dTop(c) >= 0;
  if (numPlanes == 7) in = in && dNear(c) >= 0 && dFar(c) >= 0;
  return in;
}

}  // namespace

void gxRasterTriangle(const GXHostState& st, const GXVertexOut& a, const GXVertexOut& b, const GXVertexOut& c,
                      uint32_t numVary) {
  if (st.cullMode == GX_CULL_ALL) return;
  // Orientation from clip space, valid whatever the signs of w: negative is
  // clockwise on the screen (front) for a viewport of positive size.
  double det = a.clip[0] * (double(b.clip[1]) * c.clip[3] - double(b.clip[3]) * c.clip[1]) -
               a.clip[1] * (double(b.clip[0]) * c.clip[3] - double(b.clip[3]) * c.clip[0]) +
               a.clip[3] * (double(b.clip[0]) * c.clip[1] - double(b.clip[1]) * c.clip[0]);
  if ((st.viewport[2] < 0) != (st.viewport[3] < 0)) det = -det;
  if (det == 0.0 || std::isnan(det)) return;
  bool front = det < 0;
  if ((st.cullMode == GX_CULL_BACK && !front) || (st.cullMode == GX_CULL_FRONT && front)) return;

  float (*planes[7])(const float*) = {dW, dLeft, dRight, dBottom, dTop, dNear, dFar};
  int numPlanes = st.clipMode == GX_CLIP_ENABLE ? 7 : 5;
  const bool inside = insideAll(a.clip, numPlanes) && insideAll(b.clip, numPlanes) && insideAll(c.clip, numPlanes);
  GXRect rect = drawRect(st);
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  if (inside) {
    ScreenVertex s0 = toScreen(st, a, numVary), s1 = toScreen(st, b, numVary), s2 = toScreen(st, c, numVary);
    rasterScreenTriangle(st, &s0, &s1, &s2, numVary, rect);
    return;
  }
  GXVertexOut bufA[16], bufB[16];
  bufA[0] = a; bufA[1] = b; bufA[2] = c;
  int n = 3;
  GXVertexOut* in = bufA;
  GXVertexOut* out = bufB;
  for (int p = 0; p < numPlanes && n >= 3; ++p) {
    n = clipPlane(in, n, out, numVary, planes[p]);
    std::swap(in, out);
  }
  if (n < 3) return;
  ScreenVertex sv[16];
  for (int i = 0; i < n; ++i) sv[i] = toScreen(st, in[i], numVary);
  for (int i = 1; i + 1 < n; ++i) rasterScreenTriangle(st, &sv[0], &sv[i], &sv[i + 1], numVary, rect);
}

// A line is a quad `lineWidth`/6 pixels wide across its minor axis; a point a
// square of `pointSize`/6 pixels. Both are never culled.
void gxRasterLine(const GXHostState& st, const GXVertexOut& a, const GXVertexOut& b, uint32_t numVary) {
  GXVertexOut p[2] = {a, b};
  {
    // Clip the segment against w (and near and far when clipping is on) before
    // it is widened on the screen.
    float (*planes[3])(const float*) = {dW, dNear, dFar};
    int numPlanes = st.clipMode == GX_CLIP_ENABLE ? 3 : 1;
    for (int k = 0; k < numPlanes; ++k) {
      float da = planes[k](p[0].clip), db = planes[k](p[1].clip);
      if (da < 0 && db < 0) return;
      if (da < 0 || db < 0) {
        float t = da / (da - db);
        GXVertexOut m;
        for (int i = 0; i < 4; ++i) m.clip[i] = p[0].clip[i] + (p[1].clip[i] - p[0].clip[i]) * t;
        for (uint32_t i = 0; i < numVary; ++i) m.vary[i] = p[0].vary[i] + (p[1].vary[i] - p[0].vary[i]) * t;
        p[da < 0 ? 0 : 1] = m;
      }
    }
  }
  GXRect rect = drawRect(st);
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  ScreenVertex s0 = toScreen(st, p[0], numVary), s1 = toScreen(st, p[1], numVary);
  float half = st.lineWidth / 12.0f;
  bool xMajor = std::fabs(s1.x - s0.x) >= std::fabs(s1.y - s0.y);
  float ox = xMajor ? 0.0f : half, oy = xMajor ? half : 0.0f;
  ScreenVertex q[4] = {s0, s1, s1, s0};
  q[0].x -= ox; q[0].y -= oy; q[1].x -= ox; q[1].y -= oy;
  q[2].x += ox; q[2].y += oy; q[3].x += ox; q[3].y += oy;
  rasterScreenTriangle(st, &q[0], &q[1], &q[2], numVary, rect);
  rasterScreenTriangle(st, &q[0], &q[2], &q[3], numVary, rect);
}

void gxRasterPoint(const GXHostState& st, const GXVertexOut& a, uint32_t numVary) {
  if (!(dW(a.clip) >= 0)) return;
  if (st.clipMode == GX_CLIP_ENABLE && (dNear(a.clip) < 0 || dFar(a.clip) < 0)) return;
  GXRect rect = drawRect(st);
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  ScreenVertex s = toScreen(st, a, numVary);
  float half = st.pointSize / 12.0f;
  ScreenVertex q[4] = {s, s, s, s};
  q[0].x -= half; q[0].y -= half; q[1].x += half; q[1].y -= half;
  q[2].x += half; q[2].y += half; q[3].x -= half; q[3].y += half;
  rasterScreenTriangle(st, &q[0], &q[1], &q[2], numVary, rect);
  rasterScreenTriangle(st, &q[0], &q[2], &q[3], numVary, rect);
}
