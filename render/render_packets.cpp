/*
 * Draws the render API's GPU-format render packets, screen-space lines and sprites, and switches
 * the frame-buffer modes. renderPacketList loads the matrix once. It then sends each bone packet
 * to the skinning draw, and each other packet through its header. The render-state set-up runs
 * only when a header's layout differs from the last one set up, and SGCPacketHeader::render points
 * the vertex arrays past the display list and calls it. Sprites become four pre-transformed
 * vertices drawn by APIDLLpolyList. Leaving the oversize frame-buffer mode also resets material,
 * viewport and GPU state, and the unsupported operations return fixed values.
 */
#include "render/render_packets.h"

#include <cstring>
#include <utility>

#include "core/engine_globals.h"
#include "host/gx/gx.h"
#include "render/mini3d.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "platform/vertex_formats.h"
#include "render/render_records.h"

uint8_t oversizeEFBActive = 0;
uint8_t oversizeEFBUsedThisFrame = 0;
int glowStrength = 255;
int renderPacketStateSetups = 0;

namespace {

// The byte setQuickClear stored (enableQuickClear is its non-zero test).
uint8_t gQuickClear = 0;

// Headers equal in these fields let renderPacketList skip the state set-up. Stride and
// display-list size are not compared, because render sets the arrays again for every packet.
bool sameLayout(const SGCPacketHeader& a, const SGCPacketHeader& b) {
  return a.vertexDataFlags == b.vertexDataFlags && a.indexType == b.indexType && a.posFracBits == b.posFracBits &&
         a.uv0FracBits == b.uv0FracBits && a.uv1FracBits == b.uv1FracBits && a.uv2FracBits == b.uv2FracBits &&
         a.uv3FracBits == b.uv3FracBits && a.vertexFormat == b.vertexFormat;
}

// -1 gives 4 bytes per coordinate (2 x 4), any other value 2 bytes (2 x 2), matching the 12 or 6
// position bytes at posFracBits.
int uvBytes(int8_t fracBits) { return fracBits == -1 ? 8 : 4; }

}  // namespace

// ---- Render packets ----------------------------------------------------------------

void SGCPacketHeader::render(const uint8_t* packet) const {
  // The display list lies right after the header, and the interleaved vertex data follows the
  // display list.
  const uint8_t* list = packet + kSGCPacketHeaderSize;
  if (indexType == 1 || indexType == 2) {
    const uint32_t f = vertexDataFlags;
    const uint8_t* at = list + displayListSize;
    // Each attribute starts where the previous one ended, all with the same stride, so the call
    // order must match the interleaving. Example: posFracBits -1 without NBT puts POS at 0, NRM at
    // 12 and TEX0 at 15, plus any colour bytes.
    const auto array = [&](uint32_t attr, int bytes) {
      GXSetArray(GXAttr(attr), at, vertexStride);
      at += bytes;
    };
    array(GX_VA_POS, posFracBits == -1 ? 12 : 6);
    if (f & kVtxFlagNBT)
      array(GX_VA_NBT, 9);
    else
      array(GX_VA_NRM, 3);
    if (f & kVtxFlagColor0) {
      array(GX_VA_CLR0, (f & kVtxFlagAlpha) ? 4 : 2);
      if (f & kVtxFlagColor1) array(GX_VA_CLR1, 2);
    } else if (f & kVtxFlagAlpha) {
      array(GX_VA_CLR0, 2);
      if (!(f & kVtxFlagLightMapUV) && (f & kVtxFlagColor1)) array(GX_VA_CLR1, 2);
    }
    array(GX_VA_TEX0, uvBytes(uv0FracBits));
    // Extra uv sets take the next texture slots in turn: UVSetA without a light map lands on TEX1,
    // not TEX2.
    uint32_t next = GX_VA_TEX1;
    if (f & kVtxFlagLightMapUV) array(next++, uvBytes(uv1FracBits));
    if (f & kVtxFlagUVSetA) array(next++, uvBytes(uv2FracBits));
    if (f & kVtxFlagUVSetB) array(next, uvBytes(uv3FracBits));
  }
  GXCallDisplayList(list, displayListSize);
}

void CRenderPacket::renderPacketList(CRenderPacket* const* packets, int count) {
  CMini3D::loadMatrix();
  // Counts every packet handed in, including those skipped below for exceeding the size limits.
  CMini3D::stats.drawCalls += uint32_t(count);
  bool havePrevious = false;
  SGCPacketHeader previous;
  for (int i = 0; i < count; ++i) {
    const CRenderPacket* p = packets[i];
    if (p->vertexCount > kMaxVertexCount || p->faceCount > kMaxFaceCount) continue;
    int flags = CMini3D::polyFlag;
    if (CMini3D::blendFlag) flags |= 0x20;
    if (CMini3D::fogFlag) flags |= 0x08;
    // Bone packets pass null bone vertices, so the packet's own skin records drive the skinning.
    // They are counted as 3 vertices per face and do not update `previous`.
    if (p->vertexType == kBonePacket) {
      CMini3D::stats.primitives += uint32_t(p->faceCount);
      CMini3D::stats.vertices += uint32_t(3 * p->faceCount);
      APIDLLpolyListGCBoneVertex(p->data, p->vertexCount, p->indices, p->faceCount, flags, nullptr);
      continue;
    }
    const SGCPacketHeader h = SGCPacketHeader::read(p->data);
    CMini3D::stats.primitives += uint32_t(p->faceCount);
    // The first draw's vertex count (list bytes 2-3), where the list holds one.
    if (h.displayListSize >= 4) CMini3D::stats.vertices += uint32_t(p->data[34]) << 8 | p->data[35];
    if (!havePrevious || !sameLayout(h, previous)) {
      setRenderStates(flags, eWiiVertexPacket, &h);
      ++renderPacketStateSetups;
      previous = h;
      havePrevious = true;
    }
    h.render(p->data);
  }
}

// ---- Lines and sprites -----------------------------------------------------------------

int APIDLLlineListD3DTL(const SD3DTLVertex* vertices, int vertexCount, int polyFlags, int strip) {
  // The set-up runs before the lock. The count is clamped to the 16-bit range GXBegin takes: 70000
  // becomes 65535, and -3 becomes 0 (an empty draw).
  setRenderStates(polyFlags, eWiiVertexColored, nullptr);
  const int count = vertexCount > 0 ? (vertexCount < 65535 ? vertexCount : 65535) : 0;
  OSLockMutex(&renderMutex);
  // Drawn with the orthographic screen matrix and matrix slot 1; both are put back after the
  // unlock.
  GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
  GXSetCurrentMtx(GX_PNMTX1);
  GXBegin(strip ? GX_LINESTRIP : GX_LINES, GX_VTXFMT0, uint16_t(count));
  for (int i = 0; i < count; ++i) {
    const SD3DTLVertex& v = vertices[i];
    GXPosition3f32(v.x, v.y, v.z);
    // The ARGB word is split into red, green and blue from bits 16, 8 and 0, and alpha from the
    // top byte.
    GXColor4u8(uint8_t(v.color >> 16), uint8_t(v.color >> 8), uint8_t(v.color), uint8_t(v.color >> 24));
    GXTexCoord2f32(v.u, v.v);
  }
  GXEnd();
  OSUnlockMutex(&renderMutex);
  GXSetCurrentMtx(GX_PNMTX0);
  restoreProjection();
  return 1;
}

int APIDLLdrawSprite(const int source[4], const int destination[4], int flags) {
  const float s[4] = {float(source[0]), float(source[1]), float(source[2]), float(source[3])};
  const float d[4] = {float(destination[0]), float(destination[1]), float(destination[2]), float(destination[3])};
  return APIDLLdrawSpriteFloat(s, d, flags);
}

int APIDLLdrawSpriteFloat(const float source[4], const float destination[4], int flags) {
  // Without a texture, or with a zero size, texel coordinates are scaled as if for a 128 x 128
  // texture.
  float su = 1.0f / 128.0f, sv = 1.0f / 128.0f;
  const CTexture* t = desiredTexture[0];
  if (t && t->width && t->height) {
    su = 1.0f / float(t->width);
    sv = 1.0f / float(t->height);
  }
  // Example: source (32, 0, 64, 64) on a 256 x 128 texture gives u 0.125 to 0.375 and v 0 to 0.5.
  float u0 = source[0] * su, v0 = source[1] * sv;
  float u1 = (source[0] + source[2]) * su, v1 = (source[1] + source[3]) * sv;
  if (flags & 0x1) std::swap(u0, u1);
  if (flags & 0x2) std::swap(v0, v1);
  // Mirroring is applied first. The rotations then permute these four values, with 0x4 taking
  // precedence over 0x10 and 0x10 over 0x8.
  const float a = u0, b = v0, c = u1, d = v1;
  if (flags & 0x4) {
    u0 = b, v0 = c, u1 = d, v1 = a;
  } else if (flags & 0x10) {
    u0 = d, v0 = a, u1 = b, v1 = c;
  } else if (flags & 0x8) {
    u0 = c, v0 = d, u1 = a, v1 = b;
  }
  const float z = CMini3D::getNext2DZ();
  // Depth 0 has no reciprocal: the vertices carry 0, as the system font's do.
  const float rhw = z != 0.0f ? 1.0f / z : 0.0f;
  const uint32_t color = CMini3D::constantColorARGB;
  const float x0 = destination[0], y0 = destination[1];
  const float x1 = destination[0] + destination[2], y1 = destination[1] + destination[3];
  SD3DTLVertex v[4] = {{x0, y0, z, rhw, color, 0, u0, v0},
                       {x1, y0, z, rhw, color, 0, u1, v0},
                       {x1, y1, z, rhw, color, 0, u1, v1},
                       {x0, y1, z, rhw, color, 0, u0, v1}};
  // For the quarter turns each vertex also swaps u and v. With 0x4 the top-left corner then shows
  // the top-right texel, the top-right corner the bottom-right texel, and so on round the quad.
  if (flags & 0x14) {
    for (SD3DTLVertex& e : v) std::swap(e.u, e.v);
  }
  static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  // Two triangles, 0-1-2 and 0-2-3, with the 0x20 bit that renderPacketList adds for
  // CMini3D::blendFlag. The result of the draw is not passed on.
  APIDLLpolyList(kSD3DTLVertexDesc, v, 4, kIndices, 2, 0x20);
  return 1;
}

// ---- Modes -------------------------------------------------------------------------------

bool wiiReInit(bool firstTime) {
  setupGX(firstTime);
  forceStateChanges = true;
  return true;
}

void setQuickClear(uint8_t on) {
  gQuickClear = on;
  enableQuickClear = on != 0;
}

// setQuickClear(2) turns enableQuickClear on, but this still returns false.
bool getQuickClear() { return enableQuickClear && gQuickClear == 1; }

float gWiiRendDOFStrength = 0.0f, gWiiRendDOFNearBlurry = 0.0f, gWiiRendDOFNearFocus = 0.0f,
      gWiiRendDOFFarFocus = 0.0f, gWiiRendDOFFarBlurry = 0.0f;

// The scales come from the oversized frame-buffer size over PIXX and PIXY, and the viewport is set
// again so the logical window maps at those scales.
void wiiRendBeginOversizeEFBMode() {
  oversizeEFBActive = 1;
  efbSizeX = efbSizeXOversized;
  efbSizeY = efbSizeYOversized;
  screenScaleX = scaleX = efbSizeXOversized / float(PIXX);
  screenScaleY = scaleY = efbSizeYOversized / float(PIXY);
  APIDLLsetViewport(logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS);
}

void wiiRendEndOversizeEFBMode() {
  if (!oversizeEFBActive) return;
  // The flag survives until the present clears it, even after the mode has been left.
  oversizeEFBUsedThisFrame = 1;
  oversizeEFBActive = 0;
  efbSizeX = efbSizeXNormal;
  efbSizeY = efbSizeYNormal;
  screenScaleX = scaleX = efbSizeXNormal / float(PIXX);
  screenScaleY = scaleY = efbSizeYNormal / float(PIXY);
  CMini3D::setDefaultMaterialStates();
  APIDLLsetViewport(0, 0, PIXX, PIXY);
  APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
  // Lighting is held off for the coloured set-up, then taken again from CMini3D::useLighting.
  enableLighting = false;
  setRenderStates(0, eWiiVertexColored, nullptr);
  CMini3D::setARGB(CMini3D::constantColorARGB);
  enableLighting = CMini3D::useLighting != 0;
  GXSetCopyFilter(mode.aa != 0, mode.sample_pattern, true, mode.vfilter);
  GXSetCurrentMtx(GX_PNMTX0);
  restoreProjection();
  // Clears indirect texturing stages and sets stage 0 to direct lookups.
  GXSetNumIndStages(0);
  GXSetTevDirect(0);
}

int APIDLLinitCard(int, void*, char* message, size_t messageSize) {
  if (message && messageSize > 0) {
    // Copies at most messageSize - 1 characters: a messageSize of 10 copies 9 plus the terminator.
    // The messageSize > 0 test keeps messageSize - 1 from wrapping.
    const size_t n = sizeof(kInitCardMessage) - 1 < messageSize - 1 ? sizeof(kInitCardMessage) - 1 : messageSize - 1;
    std::memcpy(message, kInitCardMessage, n);
    message[n] = '\0';
  }
  return -1;
}

int APIDLLinitCard(int ignored, void* startParameters, char* message) {
  return APIDLLinitCard(ignored, startParameters, message, sizeof(kInitCardMessage));
}

int APIDLLsetColorWriteEnable(int mask) {
  // Colour writes need all three bits, so a mask of 0x6 turns them off.
  GXSetColorUpdate((mask & 0xE) == 0xE);
  GXSetAlphaUpdate((mask & 0x1) != 0);
  return 1;
}

int APIDLLsetGlow(float strength) {
  // The negated test also sends NaN to 0. Example: 0.5 gives 127 (127.5 truncated).
  if (!(strength > 0.0f)) strength = 0.0f;
  if (strength > 1.0f) strength = 1.0f;
  glowStrength = static_cast<int>(255.0f * strength);
  return 1;
}

// ---- Unsupported operations ----------------------------------------------------------------

int APIDLLlockFrame() { return 0; }
// These return only the values listed in the header and touch no GPU state; bindAPIDLLTable binds
// each one to its slot.
int APIDLLunlockFrame() { return 0; }
int APIDLLcreateDynamicMeshBasis() { return -1; }
int APIDLLrenderDynamicMeshBasis() { return -1; }
int APIDLLpolyListStencil() { return -1; }
void APIDLLsetMatrixPalette() {}
void APIDLLsetLastMatrixPalette() {}
int APIDLLdotListD3DL() { return 0; }
int APIDLLdotListD3DTL() { return 0; }
int APIDLLsetFillMode() { return 0; }
int APIDLLdrawPixels() { return 0; }
int APIDLLbeginCubeMapRender() { return 0; }
int APIDLLendCubeMapRender() { return 0; }
int APIDLLselectCubeTexture() { return 0; }
int APIDLLbeginShadowMapRender() { return -1; }
int APIDLLendShadowMapRender() { return -1; }
int APIDLLselectShadowMapTexture() { return -1; }
int APIDLLallocVertexBuffer() { return -1; }
int APIDLLfreeVertexBuffer() { return -1; }
void* APIDLLgetVertexBuffer() { return nullptr; }
int APIDLLunregisterVertexBuffer() { return -1; }
int APIDLLallocIndexBuffer() { return -1; }
int APIDLLfreeIndexBuffer() { return -1; }
void* APIDLLgetIndexBuffer() { return nullptr; }
int APIDLLunregisterIndexBuffer() { return -1; }
int APIDLLsetStencilEnable() { return 0; }
int APIDLLsetStencilPass() { return 0; }
int APIDLLsetStencilFunc() { return 0; }
int APIDLLsetWaterConstants() { return -1; }
