/*
 * Draws vertex lists, line lists, screen-space quads and skinned mesh packets through the GX
 * immediate-mode API. Stock vertex descriptions map to byte layouts, and vertices are streamed in
 * begins of at most 65,535 vertices. Pre-transformed descriptions are drawn under the screen-space
 * orthographic projection and matrix slot 1. Skinned packets are first checked against their own
 * sizes, then skinned on the CPU into big-endian position and normal records. If a skeletal cache
 * entry exists for this frame, the packet's display list runs against those records; otherwise the
 * packet's indices are replayed vertex by vertex.
 */
#include "render/render_geometry.h"

#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "host/gx/gx.h"
#include "render/mini3d.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "platform/vertex_formats.h"
#include "render/render_records.h"

// Set to true only while a D3DTL list is drawn, and cleared once its vertices are sent, so the
// state set-up called during that draw sees it.
bool forceZBufferOff = false;

namespace {

// The GPU takes at most 65,535 vertices a begin; longer lists go in pieces of
// whole primitives.
constexpr int kMaxBeginVertices = 65535;

// Poly lists are indexed triangles; tri and quad lists send their vertices in order, without
// indices.
enum EListKind { kListPoly, kListTri, kListQuad };

// What each stock structure sends: byte offsets in its record.
struct SVertexLayout {
  EWiiVertexType type;
  // Bytes from one record to the next; the texture coordinate at offset uv is always sent, while
  // normal and colour are optional.
  int stride;
  int normal;  // -1: none
  int color;   // -1: none
  int uv;
};

// Copies through memcpy so a float can be read from any byte position without an aligned, typed
// access.
float readFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
uint32_t readWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
// Big-endian reads: bytes 0x12 0x34 give 0x1234, and bes16 turns 0xFFFE into -2.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
int16_t bes16(const uint8_t* p) { return int16_t(be16(p)); }
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Writes the float's bits high byte first whatever the host order; beFloat reads them back, and
// the skinned-vertex buffer is kept in this order.
void putBeFloat(uint8_t* p, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  p[0] = uint8_t(w >> 24);
  p[1] = uint8_t(w >> 16);
  p[2] = uint8_t(w >> 8);
  p[3] = uint8_t(w);
}
float beFloat(const uint8_t* p) {
  const uint32_t w = be32(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// The layout of a stock description, or false for any other. `preTransformed`
// is set for descriptions with the pre-transformed component.
bool layoutFor(const CVertexDesc* desc, EListKind kind, SVertexLayout& layout) {
  // D3DTL and D3DL share the 32-byte coloured layout: position at 0, colour at 16, uv at 24 and no
  // normal. The particle description is accepted only for quad lists.
  if (desc == kSD3DTLVertexDesc || desc == kSD3DLVertexDesc)
    layout = {eWiiVertexColored, 32, -1, 16, 24};
  else if (desc == kSVertexDesc)
    layout = {eWiiVertexLit, 32, 12, -1, 24};
  else if (desc == kSVertexBasisDesc)
    layout = {eWiiVertexLitColored, 68, 12, 64, 24};
  else if (kind == kListQuad && desc == kSParticleVertexDesc)
    layout = {eWiiVertexLitColored, kParticleVertexStride, 12, kParticleVertexColorOffset, 24};
  else
    return false;
  return true;
}

// The word holds alpha in its top byte, while GX takes red, green, blue, alpha; 0x80FF0000 goes
// out as 255, 0, 0, 128.
void sendColorARGB(uint32_t argb) {
  GXColor4u8(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
}

// Sends position, then normal and colour only when the layout has them, then the texture
// coordinate, in the order the vertex format chosen from layout.type declares them.
void sendVertex(const SVertexLayout& l, const uint8_t* v) {
  GXPosition3f32(readFloat(v), readFloat(v + 4), readFloat(v + 8));
  if (l.normal >= 0) GXNormal3f32(readFloat(v + l.normal), readFloat(v + l.normal + 4), readFloat(v + l.normal + 8));
  if (l.color >= 0) sendColorARGB(readWord(v + l.color));
  GXTexCoord2f32(readFloat(v + l.uv), readFloat(v + l.uv + 4));
}

bool isPreTransformed(const CVertexDesc* desc) { return (desc->flags & CVertexDesc::kPreTransformed) != 0; }

// Moves to screen-space projection and matrix slot 1; leaveScreenSpace returns to slot 0 and to
// the projection restoreProjection picks.
void enterScreenSpace() {
  OSLockMutex(&renderMutex);
  GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
  GXSetCurrentMtx(GX_PNMTX1);
  OSUnlockMutex(&renderMutex);
}

void leaveScreenSpace() {
  GXSetCurrentMtx(GX_PNMTX0);
  restoreProjection();
}

// Begins, sends and ends `count` vertices produced by `vertexAt(i)`, in
// pieces of whole primitives of `unit` vertices.
template <typename VertexAt>
void streamVertices(GXPrimitive prim, int count, int unit, VertexAt vertexAt) {
  // Rounds the limit down to whole primitives: units of 3, 4 and 2 give pieces of 65,535, 65,532
  // and 65,534. For example, 70,002 triangle vertices go out as 65,535 and then 4,467.
  const int piece = kMaxBeginVertices / unit * unit;
  for (int first = 0; first < count; first += piece) {
    const int n = count - first < piece ? count - first : piece;
    GXBegin(prim, GX_VTXFMT0, uint16_t(n));
    for (int i = 0; i < n; ++i) vertexAt(first + i);
    GXEnd();
  }
}

// The shared body of the triangle and quad lists.
int drawList(EListKind kind, const CVertexDesc* desc, const void* vertices, int vertexCount,
             const uint16_t* indices, int triangleCount, int polyFlags) {
  SVertexLayout layout;
  // A null or non-stock description is fatal, with a message naming the entry point that was
  // called.
  if (!desc || !layoutFor(desc, kind, layout)) {
    if (kind == kListPoly) GTFO("APIDLLpolyList - Unknown vertex type");
    if (kind == kListTri) GTFO("APIDLLtriList - Unknown vertex type");
    GTFO("APIDLLquadList - Unknown vertex type");
  }
  // Set before setRenderStates so the state it sends accounts for it; cleared again after the
  // draw, on every return path that reaches the end.
  if (desc == kSD3DTLVertexDesc) forceZBufferOff = true;
  setRenderStates(polyFlags, layout.type, nullptr);
  const bool screen = isPreTransformed(desc);
  if (screen) enterScreenSpace();

  const uint8_t* base = static_cast<const uint8_t*>(vertices);
  OSLockMutex(&renderMutex);
  if (kind == kListPoly) {
    // Each of the 3 × triangleCount indices picks the record at index × stride; a non-positive
    // triangle count draws nothing.
    const int count = triangleCount > 0 ? 3 * triangleCount : 0;
    streamVertices(GX_TRIANGLES, count, 3,
                   [&](int i) { sendVertex(layout, base + size_t(indices[i]) * size_t(layout.stride)); });
  } else {
    // Tri and quad lists send vertexCount records in order; a negative count draws nothing.
    const int count = vertexCount > 0 ? vertexCount : 0;
    streamVertices(kind == kListTri ? GX_TRIANGLES : GX_QUADS, count, kind == kListTri ? 3 : 4,
                   [&](int i) { sendVertex(layout, base + size_t(i) * size_t(layout.stride)); });
  }
  GXFlush();
  OSUnlockMutex(&renderMutex);

  if (screen) leaveScreenSpace();
  forceZBufferOff = false;
  // For example, 10 triangles over 12 vertices add 30 − 12 = 18 to the vertex statistic.
  if (kind == kListPoly) CMini3D::stats.vertices += uint32_t(3 * triangleCount - vertexCount);
  return 1;
}

// ---- Skinning -------------------------------------------------------------------

// The matrix of bone `index`; indices past the palette read matrix 0.
const Mtx& bone(int index) {
  // Indices outside [0, boneListSize) fall back to matrix 0: with 20 bones, index 25 and index −1
  // both read matrix 0.
  return CMini3D::theBoneList[index >= 0 && index < CMini3D::boneListSize ? index : 0];
}

// Adds w times the 3×4 matrix applied to the position, including the translation column, and to
// the normal, without it. The summed normal is not renormalised.
void accumulate(const Mtx& m, float w, const float p[3], const float n[3], float outP[3], float outN[3]) {
  for (int r = 0; r < 3; ++r) {
    outP[r] += w * (m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3]);
    outN[r] += w * (m[r][0] * n[0] + m[r][1] * n[1] + m[r][2] * n[2]);
  }
}

// Each skinned record holds position at bytes 0–11 and normal at 12–23, as big-endian floats. The
// direct draw reads them with beFloat, and the cached draw points the GPU's position and normal
// arrays at those offsets.
void storeSkinned(uint8_t* out, const float p[3], const float n[3]) {
  for (int c = 0; c < 3; ++c) {
    putBeFloat(out + 4 * c, p[c]);
    putBeFloat(out + 12 + 4 * c, n[c]);
  }
}

void skinBoneVertices(const SBoneVertex* in, int count, uint8_t* out) {
  for (int v = 0; v < count; ++v) {
    const SBoneVertex& b = in[v];
    // A bone count of 1 to 3 is used as given, and any other value means 4; counts of 0 and 7 both
    // blend four bones.
    const int bones = b.boneCount >= 1 && b.boneCount <= 3 ? b.boneCount : 4;
    const float p[3] = {b.x, b.y, b.z}, n[3] = {b.nx, b.ny, b.nz};
    float sp[3] = {}, sn[3] = {};
    for (int i = 0; i < bones; ++i) accumulate(bone(b.bones[i]), b.weights[i], p, n, sp, sn);
    storeSkinned(out + v * kSkinnedVertexBytes, sp, sn);
  }
}

// Skin records: s16 position (posFracBits), s16 normal (15 bits), bone count,
// s16 weights (posFracBits), u8 bone indices; big-endian, packed.
void skinPacketRecords(const uint8_t* records, int count, int posFracBits, uint8_t* out) {
  // Positions and weights are scaled by 2^-posFracBits, normals by 2^-15. With 8 fraction bits,
  // 512 gives 2.0; a normal value of 16384 gives 0.5.
  const float posScale = std::ldexp(1.0f, -posFracBits);
  const float nrmScale = std::ldexp(1.0f, -15);
  const uint8_t* r = records;
  for (int v = 0; v < count; ++v) {
    const float p[3] = {bes16(r) * posScale, bes16(r + 2) * posScale, bes16(r + 4) * posScale};
    const float n[3] = {bes16(r + 6) * nrmScale, bes16(r + 8) * nrmScale, bes16(r + 10) * nrmScale};
    // A record is 13 + 3 × bones bytes; two bones make 19. The next record starts right after the
    // bone indices.
    const int bones = r[12] >= 1 && r[12] <= 3 ? r[12] : 4;
    const uint8_t* weights = r + 13;
    const uint8_t* indices = weights + 2 * bones;
    float sp[3] = {}, sn[3] = {};
    for (int i = 0; i < bones; ++i) accumulate(bone(indices[i]), bes16(weights + 2 * i) * posScale, p, n, sp, sn);
    storeSkinned(out + v * kSkinnedVertexBytes, sp, sn);
    r = indices + bones;
  }
}

// Whether a skinned packet holds everything its draw reads: every vertex the
// direct path takes (3 x triangleCount from byte 4 of the display list) and
// every vertex of every draw the GPU runs from the list on the cached path lie
// inside the list, each of their indices names one of the packet's vertices,
// and those vertices' records (with the attributes the arrays point at) lie
// inside the vertex data. The skin records have no size of their own; the
// packet's loader answers for them.
bool skinnedPacketFits(const SGCPacketHeader& h, const uint8_t* list, int vertexCount, int triangleCount) {
  const uint32_t flags = h.vertexDataFlags;
  // Bytes each vertex record must hold, in the order the draw points its arrays: 4 for texture
  // coordinate 0, plus 2 for alpha, 2 for colour 1 and 4 for each UV set. Alpha plus UV set A
  // needs 10.
  const size_t attributeBytes = 4 + ((flags & kVtxFlagAlpha) ? 2 : 0) + ((flags & kVtxFlagColor1) ? 2 : 0) +
                                ((flags & kVtxFlagUVSetA) ? 4 : 0) + ((flags & kVtxFlagUVSetB) ? 4 : 0);
  // The stride must cover those attributes, and vertexCount records must fit in the vertex data;
  // with no vertices this check is skipped.
  if (vertexCount > 0 &&
      (attributeBytes > h.vertexStride || size_t(vertexCount) * h.vertexStride > h.vertexDataSize))
    return false;
  const size_t indexBytes = h.indexType == 2 ? 2 : 1;
  // An indicesPerVertex of 0 counts as 1; 16-bit indices with three per vertex take 6 bytes per
  // vertex.
  const size_t vertexBytes = indexBytes * (h.indicesPerVertex ? h.indicesPerVertex : 1);
  const size_t listSize = h.displayListSize;
  // Checks every index of every vertex entry against vertexCount, so with zero vertices any index
  // fails.
  const auto verticesFit = [&](size_t at, size_t count) {
    for (const uint8_t* p = list + at; p < list + at + count * vertexBytes; p += indexBytes)
      if ((indexBytes == 2 ? be16(p) : p[0]) >= vertexCount) return false;
    return true;
  };
  const size_t direct = triangleCount > 0 ? 3 * size_t(triangleCount) : 0;
  // Compares by division rather than multiplication, so a huge triangle count cannot wrap; a list
  // under 4 bytes fails whenever triangles are drawn.
  if (direct > 0 && (listSize < 4 || (listSize - 4) / vertexBytes < direct || !verticesFit(4, direct)))
    return false;
  // The list as the GPU runs it: no-ops, vertex-cache invalidations and draws;
  // any other byte, or a draw running past the end, ends it.
  size_t at = 0;
  while (at < listSize) {
    const uint8_t op = list[at];
    if (op == 0x00 || op == 0x08) {
      ++at;
      continue;
    }
    // Draw opcodes are 0x80 through 0xB7, each followed by a 16-bit vertex count, so 3 bytes must
    // remain. A stray byte stops the scan without failing the packet.
    if (op < 0x80 || op >= 0x80 + (7 << 3) || listSize - at < 3) break;
    const size_t count = be16(list + at + 1);
    at += 3;
    if ((listSize - at) / vertexBytes < count) break;
    if (!verticesFit(at, count)) return false;
    at += count * vertexBytes;
  }
  return true;
}

// Six bytes of position, six of normal and one bone count, before the 2-byte weights and 1-byte
// indices.
constexpr int kSkinRecordFixedBytes = 13;  // position, normal, bone count

// An entry matches only if it has memory, was made in the current frame, and has the same
// identifier and packet address. Entries from earlier frames never match, so skinning runs once
// per frame per packet.
SSkeletalRenderCacheEntry* findCacheEntry(int identifier, const void* key) {
  for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
    if (e.memory && e.frameNumber == currentFrameNumber && e.identifier == identifier && e.key == key) return &e;
  }
  return nullptr;
}

}  // namespace

int APIDLLpolyList(const CVertexDesc* desc, const void* vertices, int vertexCount, const uint16_t* indices,
                   int triangleCount, int polyFlags) {
  return drawList(kListPoly, desc, vertices, vertexCount, indices, triangleCount, polyFlags);
}
int APIDLLpolyListV(const SVertex* v, int vertexCount, const uint16_t* indices, int triangleCount, int polyFlags) {
  return APIDLLpolyList(kSVertexDesc, v, vertexCount, indices, triangleCount, polyFlags);
}
int APIDLLpolyListBasis(const SVertexBasis* v, int vertexCount, const uint16_t* indices, int triangleCount,
                        int polyFlags) {
  return APIDLLpolyList(kSVertexBasisDesc, v, vertexCount, indices, triangleCount, polyFlags);
}
int APIDLLpolyListD3DL(const SD3DLVertex* v, int vertexCount, const uint16_t* indices, int triangleCount,
                       int polyFlags) {
  return APIDLLpolyList(kSD3DLVertexDesc, v, vertexCount, indices, triangleCount, polyFlags);
}
int APIDLLpolyListD3DTL(const SD3DTLVertex* v, int vertexCount, const uint16_t* indices, int triangleCount,
                        int polyFlags) {
  return APIDLLpolyList(kSD3DTLVertexDesc, v, vertexCount, indices, triangleCount, polyFlags);
}
int APIDLLquadList(const CVertexDesc* desc, const void* vertices, int vertexCount, int polyFlags) {
  return drawList(kListQuad, desc, vertices, vertexCount, nullptr, 0, polyFlags);
}
int APIDLLtriList(const CVertexDesc* desc, const void* vertices, int vertexCount, int polyFlags) {
  return drawList(kListTri, desc, vertices, vertexCount, nullptr, 0, polyFlags);
}

// Draws D3DL vertices as a connected strip when strip is non-zero, otherwise as separate
// two-vertex lines.
int APIDLLlineListD3DL(const SD3DLVertex* vertices, int vertexCount, int polyFlags, int strip) {
  setRenderStates(polyFlags, eWiiVertexColored, nullptr);
  const SVertexLayout layout = {eWiiVertexColored, 32, -1, 16, 24};
  const uint8_t* base = reinterpret_cast<const uint8_t*>(vertices);
  const int count = vertexCount > 0 ? vertexCount : 0;
  OSLockMutex(&renderMutex);
  if (strip) {
    // A strip longer than one begin goes on from the last vertex sent.
    for (int first = 0; first + 1 < count || (first == 0 && count > 0); first += kMaxBeginVertices - 1) {
      const int n = count - first < kMaxBeginVertices ? count - first : kMaxBeginVertices;
      GXBegin(GX_LINESTRIP, GX_VTXFMT0, uint16_t(n));
      for (int i = 0; i < n; ++i) sendVertex(layout, base + size_t(first + i) * 32u);
      GXEnd();
      if (first + n >= count) break;
    }
  } else {
    // Separate lines go in pieces of 65,534 vertices, so no pair is split.
    streamVertices(GX_LINES, count, 2, [&](int i) { sendVertex(layout, base + size_t(i) * 32u); });
  }
  GXFlush();
  OSUnlockMutex(&renderMutex);
  return 1;
}

void APIDLLsetLineThickness(float thickness) {
  // The thickness is taken in sixths and clamped to 0–255: 2.0 gives 12, 50 gives 255, and zero,
  // negative or NaN give 0.
  const float sixths = thickness * 6.0f;
  const uint8_t width = !(sixths > 0.0f) ? 0 : sixths >= 255.0f ? 255 : uint8_t(sixths);
  GXSetLineWidth(width, 0);
}

// ---- Screen quads -------------------------------------------------------------------

void restoreProjection() {
  // Mode 1 restores the orthographic matrix; any other mode restores the perspective one.
  if (desiredProjectionMode == 1)
    GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
  else
    GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
}

// Corners go (x1,y1), (x2,y1), (x2,y2), (x1,y2) in opaque white, with texture coordinates matching
// the corners; the caller holds renderMutex.
void renderQuadVertices(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(x1, y1, z);
  GXColor4u8(255, 255, 255, 255);
  GXTexCoord2f32(s1, t1);
  GXPosition3f32(x2, y1, z);
  GXColor4u8(255, 255, 255, 255);
  GXTexCoord2f32(s2, t1);
  GXPosition3f32(x2, y2, z);
  GXColor4u8(255, 255, 255, 255);
  GXTexCoord2f32(s2, t2);
  GXPosition3f32(x1, y2, z);
  GXColor4u8(255, 255, 255, 255);
  GXTexCoord2f32(s1, t2);
  GXEnd();
}

// With a texture, the single stage outputs the texture's colour and alpha and the texture is
// recorded in lastTexture[0]. Without one, the stage outputs constant colour K0 and uses no
// texture coordinates.
void renderQuad(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2,
                CTexture* texture) {
  OSLockMutex(&renderMutex);
  GXSetNumTevStages(1);
  if (texture) {
    texture->load(0u, 0u, GX_CLAMP, GX_CLAMP);
    lastTexture[0] = texture;
    GXSetTevOrder(0, GX_TEXCOORD0, 0u, GX_COLOR_NULL);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, false, GX_PTIDENTITY);
  } else {
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetNumTexGens(0);
  }
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  // The set-up's change tracking does not know this programme: the next draw
  // must send its own again, even when its state is unchanged.
  invalidateRenderStateTracking();
  // Drawn in screen space, then slot 0 and the chosen projection come back before the mutex is
  // released; the quad counts as two primitives and four vertices.
  GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
  GXSetCurrentMtx(GX_PNMTX1);
  renderQuadVertices(x1, y1, x2, y2, z, s1, t1, s2, t2);
  GXSetCurrentMtx(GX_PNMTX0);
  restoreProjection();
  OSUnlockMutex(&renderMutex);
  CMini3D::stats.primitives += 2;
  CMini3D::stats.vertices += 4;
}

// ---- Skinned packets -----------------------------------------------------------------

const char* bonePacketDataFault(const uint8_t* data, int64_t size, int vertexCount) {
  // Returns a description of the first size fault, or null when the header, display list, vertex
  // data and skin records all fit in size bytes. Counts above kMaxSkinnedVertices skip the skin
  // walk; the draw itself returns 0 for them.
  if (!data || size < kSGCPacketHeaderSize) return "shorter than its header";
  const SGCPacketHeader h = SGCPacketHeader::read(data);
  const int64_t room = size - kSGCPacketHeaderSize;
  if (h.displayListSize > room) return "display list runs past the data";
  if (int64_t(h.displayListSize) + h.vertexDataSize > room) return "vertex data runs past the data";
  if (vertexCount > kMaxSkinnedVertices) return nullptr;
  // Skin records start after the header, display list and vertex data, plus 8 bytes per skin
  // offset unit; 3 units leave a 24-byte gap.
  int64_t at = kSGCPacketHeaderSize + int64_t(h.displayListSize) + h.vertexDataSize + 8 * int64_t(h.skinOffsetUnits);
  for (int v = 0; v < vertexCount; ++v) {
    // The 13 fixed bytes are checked before the bone count at byte 12 is read, then the whole 13 +
    // 3 × bones record.
    if (size - at < kSkinRecordFixedBytes) return "skin records run past the data";
    const uint8_t n = data[at + 12];
    const int bones = n >= 1 && n <= 3 ? n : 4;
    at += kSkinRecordFixedBytes + 3 * bones;
    if (at > size) return "skin records run past the data";
  }
  return nullptr;
}

int APIDLLpolyListGCBoneVertex(const uint8_t* packet, int vertexCount, const uint16_t* indices,
                               int triangleCount, int polyFlags, const SBoneVertex* boneVertices) {
  // Too many vertices draws nothing and returns 0; a negative count is treated as 0.
  if (vertexCount > kMaxSkinnedVertices) return 0;
  if (vertexCount < 0) vertexCount = 0;
  const SGCPacketHeader h = SGCPacketHeader::read(packet);
  const uint8_t* displayList = packet + kSGCPacketHeaderSize;
  const uint8_t* vertexData = displayList + h.displayListSize;
  const uint32_t flags = h.vertexDataFlags;
  if (!skinnedPacketFits(h, displayList, vertexCount, triangleCount)) return 0;

  const int identifier = CMini3D::boneCacheID;
  // A zero identifier skips the lookup. A hit reuses this frame's skinned buffer and skips
  // skinning. Otherwise a new entry is requested, and if none is given the temporary buffer holds
  // the result and the direct path draws it.
  SSkeletalRenderCacheEntry* entry = identifier != 0 ? findCacheEntry(identifier, packet) : nullptr;
  uint8_t* skinned;
  if (entry) {
    skinned = static_cast<uint8_t*>(entry->memory);
  } else {
    entry = addSkeletalRenderCacheEntry(identifier, packet, vertexCount * kSkinnedVertexBytes);
    skinned = static_cast<uint8_t*>(entry ? entry->memory : CMini3D::tempVertexBuffer);
    // Bone vertices, when given, take precedence over the packet's own skin records.
    if (boneVertices)
      skinBoneVertices(boneVertices, vertexCount, skinned);
    else
      skinPacketRecords(vertexData + h.vertexDataSize + 8u * h.skinOffsetUnits, vertexCount, h.posFracBits,
                        skinned);
    // Host memory needs no data-cache flush; the GPU's vertex cache still goes.
    GXInvalidateVtxCache();
  }

  // The packet's own attributes, each following the previous in the record.
  const uint8_t* attr = vertexData;
  // Arrays point into the vertex data at successive offsets, in the same order and sizes
  // skinnedPacketFits counted; texture coordinate 0 is always set.
  if (flags & kVtxFlagAlpha) {
    GXSetArray(GX_VA_CLR0, attr, h.vertexStride);
    attr += 2;
  }
  if (flags & kVtxFlagColor1) {
    GXSetArray(GX_VA_CLR1, attr, h.vertexStride);
    attr += 2;
  }
  GXSetArray(GX_VA_TEX0, attr, h.vertexStride);
  attr += 4;
  if (flags & kVtxFlagUVSetA) {
    GXSetArray(GX_VA_TEX1, attr, h.vertexStride);
    attr += 4;
  }
  if (flags & kVtxFlagUVSetB) GXSetArray(GX_VA_TEX2, attr, h.vertexStride);

  // With a cache entry, position and normal come from the skinned buffer and the packet's display
  // list runs as it is.
  if (entry) {
    setRenderStates(polyFlags, eWiiVertexPacket, &h);
    GXSetArray(GX_VA_POS, skinned, kSkinnedVertexBytes);
    GXSetArray(GX_VA_NRM, skinned + 12, kSkinnedVertexBytes);
    GXFlush();
    GXCallDisplayList(displayList, h.displayListSize);
    return 1;
  }

  // Set before setRenderStates so it sees the direct position and normal mode; it is not cleared
  // here.
  directSkeletalPosNormMode = true;
  setRenderStates(polyFlags, eWiiVertexPacket, &h);
  const bool wide = h.indexType == 2;
  const size_t indexBytes = wide ? 2 : 1;
  const size_t vertexBytes = indexBytes * (h.indicesPerVertex ? h.indicesPerVertex : 1);
  // Sends an attribute index as 8 or 16 bits, matching the packet's index type.
  const auto sendIndex = [wide](void (*narrow)(uint8_t), void (*broad)(uint16_t), uint16_t index) {
    if (wide)
      broad(index);
    else
      narrow(uint8_t(index));
  };
  OSLockMutex(&renderMutex);
  const int count = triangleCount > 0 ? 3 * triangleCount : 0;
  const int piece = kMaxBeginVertices / 3 * 3;
  for (int first = 0; first < count; first += piece) {
    const int n = count - first < piece ? count - first : piece;
    GXBegin(GX_TRIANGLES, GXVtxFmt(h.vertexFormat & 7), uint16_t(n));
    for (int i = first; i < first + n; ++i) {
      // Only the first index of each vertex entry is read. It selects the skinned position and
      // normal, and is reused as the index for every attribute array.
      const uint8_t* at = displayList + 4 + size_t(i) * vertexBytes;
      uint16_t index = wide ? be16(at) : at[0];
      const uint8_t* out = skinned + size_t(index) * kSkinnedVertexBytes;  // checked to fit above
      GXPosition3f32(beFloat(out), beFloat(out + 4), beFloat(out + 8));
      GXNormal3f32(beFloat(out + 12), beFloat(out + 16), beFloat(out + 20));
      // With the alpha flag, colours and texture coordinates are indexed, and UV set B only
      // together with set A. Without it, only texture coordinate 0 is sent.
      if (flags & kVtxFlagAlpha) {
        sendIndex(GXColor1x8, GXColor1x16, index);
        if (flags & kVtxFlagColor1) sendIndex(GXColor1x8, GXColor1x16, index);
        sendIndex(GXTexCoord1x8, GXTexCoord1x16, index);
        if (flags & kVtxFlagUVSetA) sendIndex(GXTexCoord1x8, GXTexCoord1x16, index);
        if ((flags & kVtxFlagUVSetA) && (flags & kVtxFlagUVSetB)) sendIndex(GXTexCoord1x8, GXTexCoord1x16, index);
      } else {
        sendIndex(GXTexCoord1x8, GXTexCoord1x16, index);
      }
    }
    GXEnd();
  }
  GXFlush();
  OSUnlockMutex(&renderMutex);
  (void)indices;
  return 1;
}
