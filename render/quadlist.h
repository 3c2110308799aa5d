#pragma once
// Quad builders and render-state guards of the particle renderers.
//
// A builder fills CMini3D::tempVertexBuffer (kTempVertexBufferBytes) with
// quads of four vertices and hands full batches to CMini3D::quadList; it never
// allocates. Invariant: 0 <= count < limit between quads, count a multiple of
// 4, and count + 4 vertices always fit the buffer; the current quad's corner k
// (0..3) sits at vertex count + 3 - k, so corners reach the buffer in reverse
// order. A builder destroyed with vertices left is a fatal error: every draw
// path ends with allDone.
//
// A guard saves one render-API state when it is made and puts it back when it
// goes out of scope. CSaveCullMode is the editor tools' own.

#include <cstdint>

#include "core/vector.h"
#include "render/debug_draw_tools.h"
#include "render/mini3d.h"
#include "render/render_records.h"

struct SDisplayListCallbackInfo;

// Vertex counts at which a batch is submitted.
inline constexpr int kQuadBuilderLimit = 4092;       // SD3DLVertex, 32 bytes
inline constexpr int kBumpQuadBuilderLimit = 1924;   // SVertexBasis, 68 bytes
inline constexpr int kBasisVertexStride = 68;

// end() modes.
enum : int { kQuadEndBatch = 0, kQuadEndFlush = 1, kQuadEndFlushOnly = 2 };

// Textured, coloured quads of SD3DLVertex (kSD3DLVertexDesc).
class CQuadBuilder3 {
public:
  explicit CQuadBuilder3(int particleCount = 0);   // the count is not used
  ~CQuadBuilder3();                                // fatal "CQuadBuilder - Data left"
  CQuadBuilder3(const CQuadBuilder3&) = delete;
  CQuadBuilder3& operator=(const CQuadBuilder3&) = delete;

  void start() {}
  void position(int k, const CVector& p);          // also clears the two zero words
  void color(int k, uint32_t argb);
  void uv(int k, float u, float v);
  // Closes the quad (mode 2: adds none); mode 0 submits at the limit, any
  // other mode at once.
  void end(int mode = kQuadEndBatch);
  void allDone();                                  // submits what remains
  int vertexCount() const { return count; }

private:
  SD3DLVertex& corner(int k) { return buffer[count + 3 - k]; }
  void submit();
  SD3DLVertex* buffer;
  int count = 0;
};

// Lit quads with a tangent frame (kSVertexBasisDesc); the light-map
// coordinates are left as they are.
class CBumpQuadBuilder3 {
public:
  explicit CBumpQuadBuilder3(int particleCount = 0);
  ~CBumpQuadBuilder3();
  CBumpQuadBuilder3(const CBumpQuadBuilder3&) = delete;
  CBumpQuadBuilder3& operator=(const CBumpQuadBuilder3&) = delete;

  void start() {}
  void position(int k, const CVector& p);
  void normal(int k, const CVector& n);
  void u1v1(int k, float u, float v);
  void du(int k, const CVector& d);
  void dv(int k, const CVector& d);
  void color(int k, uint32_t argb);
  void end(int mode = kQuadEndBatch);
  void allDone();
  int vertexCount() const { return count; }

private:
  SVertexBasis& corner(int k) { return buffer[count + 3 - k]; }
  void submit();
  SVertexBasis* buffer;
  int count = 0;
};
static_assert(sizeof(SVertexBasis) == kBasisVertexStride, "the basis vertex the back end reads");

// Quads of any vertex layout, written through the description's setters;
// submits at capacity - 4 (capacity = buffer bytes / stride).
class CGenericQuadBuilder3 {
public:
  explicit CGenericQuadBuilder3(const CVertexDesc* desc);
  ~CGenericQuadBuilder3();
  CGenericQuadBuilder3(const CGenericQuadBuilder3&) = delete;
  CGenericQuadBuilder3& operator=(const CGenericQuadBuilder3&) = delete;

  void start() {}
  void position(int k, const CVector& p) { desc->setPos(corner(k), p); }
  void normal(int k, const CVector& n) { desc->setNormal(corner(k), n); }
  void color(int k, uint32_t argb) { desc->setColor(corner(k), argb); }
  void uv(int k, int set, float u, float v) { desc->setUV(corner(k), set, STexCoord{u, v}); }
  void uvlm(int k, float u, float v) { desc->setUVLM(corner(k), STexCoord{u, v}); }
  void du(int k, int set, const CVector& d) { desc->setDU(corner(k), set, d); }
  void dv(int k, int set, const CVector& d) { desc->setDV(corner(k), set, d); }
  void end(int mode = kQuadEndBatch);
  void allDone();
  int vertexCount() const { return count; }
  int limit() const { return capacity - 4; }

private:
  void* corner(int k) { return buffer + size_t(count + 3 - k) * size_t(stride); }
  void submit();
  const CVertexDesc* desc;
  uint8_t* buffer;
  int stride;
  int capacity;
  int count = 0;
};

// ---- helpers -------------------------------------------------------------------------

// The colour with its alpha byte replaced by trunc(alpha x f), held to 0..255.
uint32_t blendAlpha(uint32_t argb, float f);
inline bool isFirstPass(int mode) { return mode == 0 || mode == 3 || mode == 18; }
// Multi-texture blend for a particle draw: in render mode 3 the pass's
// second blend choice when its pass flag is set, else its first; other modes
// leave it.
void setMultiTextureBlend(const SDisplayListCallbackInfo* info);
inline CVector rot180AboutY(const CVector& v) { return CVector(-v.x, v.y, -v.z); }
// The render API keeps the polygon flags and the fog switch as plain states;
// these write them and recompose the flags the back end reads.
void setPolyType(int32_t flags);
void setFogEnable(int32_t on);

// ---- inline bodies ---------------------------------------------------------------------

inline void CQuadBuilder3::position(int k, const CVector& p) {
  SD3DLVertex& v = corner(k);
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.reserved = 0;
  v.color2 = 0;
}
inline void CQuadBuilder3::color(int k, uint32_t argb) { corner(k).color = argb; }
inline void CQuadBuilder3::uv(int k, float u, float v) {
  corner(k).u = u;
  corner(k).v = v;
}
inline void CQuadBuilder3::end(int mode) {
  if (mode != kQuadEndFlushOnly) count += 4;
  if (mode != kQuadEndBatch || count >= kQuadBuilderLimit) submit();
}

// ---- guards ---------------------------------------------------------------------------

class CSaveMultiTextureBlend {
public:
  CSaveMultiTextureBlend() : saved(CMini3D::mtb) {}
  ~CSaveMultiTextureBlend() { CMini3D::setMultiTextureBlend(saved); }
  CSaveMultiTextureBlend(const CSaveMultiTextureBlend&) = delete;
  CSaveMultiTextureBlend& operator=(const CSaveMultiTextureBlend&) = delete;

private:
  int32_t saved;
};

class CSavePolyType {
public:
  CSavePolyType() : saved(CMini3D::polyFlag) {}
  ~CSavePolyType() { setPolyType(saved); }
  CSavePolyType(const CSavePolyType&) = delete;
  CSavePolyType& operator=(const CSavePolyType&) = delete;

private:
  int32_t saved;
};

class CSaveDestBlend {
public:
  CSaveDestBlend() : saved(CMini3D::destBlendFlag) {}
  ~CSaveDestBlend() { CMini3D::setDestBlend(saved); }
  CSaveDestBlend(const CSaveDestBlend&) = delete;
  CSaveDestBlend& operator=(const CSaveDestBlend&) = delete;

private:
  int32_t saved;
};

class CSaveFogEnable {
public:
  CSaveFogEnable() : saved(CMini3D::fogFlag) {}
  ~CSaveFogEnable() { setFogEnable(saved); }
  CSaveFogEnable(const CSaveFogEnable&) = delete;
  CSaveFogEnable& operator=(const CSaveFogEnable&) = delete;

private:
  int32_t saved;
};
