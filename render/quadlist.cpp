#include "render/quadlist.h"

#include "core/fatal.h"
#include "render/display_list.h"

// ---- CQuadBuilder3 ------------------------------------------------------------------

CQuadBuilder3::CQuadBuilder3(int) : buffer(static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer)) {}

CQuadBuilder3::~CQuadBuilder3() {
  if (count) GTFO("CQuadBuilder - Data left");
}


void CQuadBuilder3::submit() {
  if (count) CMini3D::quadList(kSD3DLVertexDesc, buffer, count);
  count = 0;
}

void CQuadBuilder3::allDone() { submit(); }

// ---- CBumpQuadBuilder3 --------------------------------------------------------------

CBumpQuadBuilder3::CBumpQuadBuilder3(int) : buffer(static_cast<SVertexBasis*>(CMini3D::tempVertexBuffer)) {}

CBumpQuadBuilder3::~CBumpQuadBuilder3() {
  if (count) GTFO("CQuadBuilder - Data left");
}

void CBumpQuadBuilder3::position(int k, const CVector& p) {
  corner(k).x = p.x;
  corner(k).y = p.y;
  corner(k).z = p.z;
}
void CBumpQuadBuilder3::normal(int k, const CVector& n) {
  corner(k).nx = n.x;
  corner(k).ny = n.y;
  corner(k).nz = n.z;
}
void CBumpQuadBuilder3::u1v1(int k, float u, float v) {
  corner(k).u = u;
  corner(k).v = v;
}
void CBumpQuadBuilder3::du(int k, const CVector& d) {
  float* o = corner(k).du;
  o[0] = d.x;
  o[1] = d.y;
  o[2] = d.z;
}
void CBumpQuadBuilder3::dv(int k, const CVector& d) {
  float* o = corner(k).dv;
  o[0] = d.x;
  o[1] = d.y;
  o[2] = d.z;
}
void CBumpQuadBuilder3::color(int k, uint32_t argb) { corner(k).color = argb; }

void CBumpQuadBuilder3::submit() {
  if (count) CMini3D::quadList(kSVertexBasisDesc, buffer, count);
  count = 0;
}

void CBumpQuadBuilder3::end(int mode) {
  if (mode != kQuadEndFlushOnly) count += 4;
  if (mode != kQuadEndBatch || count >= kBumpQuadBuilderLimit) submit();
}

void CBumpQuadBuilder3::allDone() { submit(); }

// ---- CGenericQuadBuilder3 -----------------------------------------------------------

CGenericQuadBuilder3::CGenericQuadBuilder3(const CVertexDesc* d)
    : desc(d),
      buffer(static_cast<uint8_t*>(CMini3D::tempVertexBuffer)),
      stride(d->stride > 0 ? d->stride : 1),
      capacity(kTempVertexBufferBytes / stride) {
  // A layout too large for one quad in the buffer cannot be drawn at all.
  if (capacity < 8) GTFO("CGenericQuadBuilder3 - vertex of %d bytes does not fit the buffer", int(d->stride));
}

CGenericQuadBuilder3::~CGenericQuadBuilder3() {
  if (count) GTFO("CQuadBuilder - Data left");
}

void CGenericQuadBuilder3::submit() {
  if (count) CMini3D::quadList(desc, buffer, count);
  count = 0;
}

void CGenericQuadBuilder3::end(int mode) {
  if (mode != kQuadEndFlushOnly) count += 4;
  if (mode != kQuadEndBatch || count >= limit()) submit();
}

void CGenericQuadBuilder3::allDone() { submit(); }

// ---- helpers ------------------------------------------------------------------------

uint32_t blendAlpha(uint32_t argb, float f) {
  const float a = float(argb >> 24) * f;
  // NaN and negative products give 0, products past 255 hold at 255.
  const uint32_t alpha = a > 0.0f ? (a < 255.0f ? uint32_t(a) : 255u) : 0u;
  return (argb & 0x00FFFFFFu) | alpha << 24;
}

void setMultiTextureBlend(const SDisplayListCallbackInfo* info) {
  if (!info) return;
  // A view on render path 2 (every view once a lighting mode is set) draws
  // particles with blend 0: the pass's own choices there are the light-mapped
  // world's (59, 60), which colour a vertex from the material register, so
  // every particle came out white whatever its colour.
  if (info->options.shadowKind == 2) {
    CMini3D::setMultiTextureBlend(0);
    return;
  }
  if (info->mode != 3) return;
  CMini3D::setMultiTextureBlend(info->words0[0] ? info->blendModes[1] : info->blendModes[0]);
}

void setPolyType(int32_t flags) {
  CMini3D::polyFlag = flags;
  CMini3D::setupFlags();
}

void setFogEnable(int32_t on) {
  CMini3D::fogFlag = on;
  CMini3D::setupFlags();
}
