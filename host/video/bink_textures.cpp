#include "host/video/bink_textures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_texture_layout.h"
#include "host/gx/mtx.h"
#include "host/os/os_memory.h"

namespace {

BINKPLANE* planeOf(BINKTEXTURESET* set, int s, int p) {
  BINKFRAMEPLANESET& f = set->bink_buffers.Frames[s];
  return p == 0 ? &f.YPlane : p == 1 ? &f.cRPlane : &f.cBPlane;
}

uint8_t clampByte(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(std::lround(v)); }

}  // namespace

bool Create_Bink_textures(BINKTEXTURESET* set) {
  BINKFRAMEBUFFERS& fb = set->bink_buffers;
  if (fb.TotalFrames <= 0 || fb.TotalFrames > kBinkMaxFrameBuffers || fb.YABufferWidth == 0) return false;
  for (int s = 0; s < fb.TotalFrames; ++s)
    for (int p = 0; p < 3; ++p) {
      uint32_t w = p ? fb.cRcBBufferWidth : fb.YABufferWidth, h = p ? fb.cRcBBufferHeight : fb.YABufferHeight;
      uint32_t pitch = (w + 31) & ~31u;
      BINKPLANE* plane = planeOf(set, s, p);
      plane->BufferPitch = pitch;
      plane->Buffer = std::aligned_alloc(32, size_t(pitch) * h);
      if (!plane->Buffer) {
        Free_Bink_textures(set);
        return false;
      }
      std::memset(plane->Buffer, p ? 128 : 16, size_t(pitch) * h);  // black until the first frame
    }
  set->rgbaWidth = fb.YABufferWidth;
  set->rgbaHeight = fb.YABufferHeight;
  set->rgba = static_cast<uint8_t*>(
      std::aligned_alloc(32, size_t((set->rgbaWidth + 3) & ~3u) * ((set->rgbaHeight + 3) & ~3u) * 4));
  if (!set->rgba) {
    Free_Bink_textures(set);
    return false;
  }
  for (int p = 0; p < 3; ++p) {
    const uint32_t w = p ? fb.cRcBBufferWidth : fb.YABufferWidth, h = p ? fb.cRcBBufferHeight : fb.YABufferHeight;
    set->planeTexWidth[p] = gxTexPow2Ceil(w < 1024 ? w : 1024);
    set->planeTexHeight[p] = gxTexPow2Ceil(h < 1024 ? h : 1024);
    set->planeTexels[p] = static_cast<uint8_t*>(
        std::aligned_alloc(32, gxTexLevelLayout(GX_TF_I8, set->planeTexWidth[p], set->planeTexHeight[p]).bytes));
    if (!set->planeTexels[p]) {
      Free_Bink_textures(set);
      return false;
    }
  }
  set->created = 1;
  return true;
}

void Free_Bink_textures(BINKTEXTURESET* set) {
  // A frame drawn since the last wait may still be in the GPU's queue, its
  // texels read when the GPU gets there: wait for it before they go. (With
  // no FIFO attached the GPU has stopped and holds nothing.)
  if (set->gpuMayRead && GXGetCPUFifo()) GXDrawDone();
  set->gpuMayRead = 0;
  for (int s = 0; s < kBinkMaxFrameBuffers; ++s)
    for (int p = 0; p < 3; ++p) {
      std::free(planeOf(set, s, p)->Buffer);
      planeOf(set, s, p)->Buffer = nullptr;
    }
  // The GPU keeps decoded copies of the textures it sampled, by address:
  // those of these go with them, before another texture takes the memory.
  if (set->rgba)
    hostMemoryReleased(set->rgba, size_t((set->rgbaWidth + 3) & ~3u) * ((set->rgbaHeight + 3) & ~3u) * 4);
  std::free(set->rgba);
  set->rgba = nullptr;
  for (int p = 0; p < 3; ++p) {
    if (set->planeTexels[p])
      hostMemoryReleased(set->planeTexels[p],
                         gxTexLevelLayout(GX_TF_I8, set->planeTexWidth[p], set->planeTexHeight[p]).bytes);
    std::free(set->planeTexels[p]);
    set->planeTexels[p] = nullptr;
  }
  set->created = 0;
}

void Wait_for_Bink_textures(BINKTEXTURESET*) {}

void Draw_Bink_textures(BINKTEXTURESET* set, float x, float y, float scaleX, float scaleY, float alpha) {
  set->lastX = x;
  set->lastY = y;
  set->lastScaleX = scaleX;
  set->lastScaleY = scaleY;
  set->lastAlpha = alpha;
  ++set->draws;
  if (!set->created || !set->rgba) return;
  const uint32_t w = set->rgbaWidth, h = set->rgbaHeight;
  // The GPU may still be reading the last frame's texture.
  GXDrawDone();
  set->gpuMayRead = 1;
  // Upload: RGBA8 tiles of 4 x 4 texels, 32 bytes of alpha-red pairs then 32
  // of green-blue pairs.
  const uint32_t tilesX = (w + 3) / 4;
  for (uint32_t ty = 0; ty < h; ++ty)
    for (uint32_t tx = 0; tx < w; ++tx) {
      uint32_t rgb = hostBinkFrameRGB(set, tx, ty);
      uint8_t* tile = set->rgba + (size_t(ty / 4) * tilesX + tx / 4) * 64;
      uint32_t i = (ty % 4) * 4 + tx % 4;
      tile[2 * i] = 255;
      tile[2 * i + 1] = uint8_t(rgb >> 16);
      tile[32 + 2 * i] = uint8_t(rgb >> 8);
      tile[32 + 2 * i + 1] = uint8_t(rgb);
    }
  GXInvalidateTexAll();
  GXTexObj tex;
  GXInitTexObj(&tex, set->rgba, uint16_t(w), uint16_t(h), GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
  GXInitTexObjLOD(&tex, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, false, false, 1);
  GXLoadTexObj(&tex, 0u);

  // Screen space: logical pixels, y down. On the frame's EFB that is the
  // 640 x 480 screen over the viewport; on a render target of the host's own
  // (a render texture being drawn) the viewport's own pixels, as the render
  // API counts them there: a frame placed in the texture's window fills the
  // texture, not a corner of it.
  float screenW = 640.0f, screenH = 480.0f;
  if (hostGXRenderTarget() != 0) {
    const float* vp = hostGXGetState().viewport;
    if (vp[2] >= 1.0f && vp[3] >= 1.0f) screenW = vp[2], screenH = vp[3];
  }
  Mtx44 projection;
  C_MTXOrtho(projection, 0.0f, screenH, 0.0f, screenW, 0.0f, 2.0f);
  GXSetProjection(projection, GX_ORTHOGRAPHIC);
  Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetZMode(false, GX_ALWAYS, false);
  GXSetCullMode(GX_CULL_NONE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  if (alpha < 1.0f)
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  else
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  GXSetColorUpdate(true);

  // One stage: colour = texture, alpha = the constant (alpha).
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevDirect(0u);
  GXSetTevSwapMode(0u, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevOrder(0u, GX_TEXCOORD0, 0u, GX_COLOR_NULL);
  float a = alpha <= 0.0f ? 0.0f : alpha >= 1.0f ? 1.0f : alpha;
  GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 255, uint8_t(a * 255.0f + 0.5f)});
  GXSetTevKAlphaSel(0u, GX_TEV_KASEL_K0_A);
  GXSetTevColorIn(0u, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevAlphaIn(0u, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  GXSetTevColorOp(0u, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(0u, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);

  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  const float x1 = x + scaleX * float(w), y1 = y + scaleY * float(h), z = -1.0f;
  GXBegin(GX_QUADS, GX_VTXFMT7, 4);
  GXPosition3f32(x, y, z);
  GXTexCoord2f32(0.0f, 0.0f);
  GXPosition3f32(x1, y, z);
  GXTexCoord2f32(1.0f, 0.0f);
  GXPosition3f32(x1, y1, z);
  GXTexCoord2f32(1.0f, 1.0f);
  GXPosition3f32(x, y1, z);
  GXTexCoord2f32(0.0f, 1.0f);
  GXEnd();
}

const void* Get_Bink_plane_texture(BINKTEXTURESET* set, int plane, uint32_t* width, uint32_t* height) {
  if (!set || !set->created || plane < 0 || plane > 2 || !set->planeTexels[plane]) return nullptr;
  const BINKFRAMEBUFFERS& fb = set->bink_buffers;
  const int s = fb.FrameNum >= 0 && fb.FrameNum < kBinkMaxFrameBuffers ? fb.FrameNum : 0;
  const BINKPLANE& source = *planeOf(set, s, plane);
  const uint32_t sw = plane ? fb.cRcBBufferWidth : fb.YABufferWidth;
  const uint32_t sh = plane ? fb.cRcBBufferHeight : fb.YABufferHeight;
  const uint32_t w = set->planeTexWidth[plane], h = set->planeTexHeight[plane];
  const GXTexLayout l = gxTexLevelLayout(GX_TF_I8, w, h);
  uint8_t* out = set->planeTexels[plane];
  const auto* in = static_cast<const uint8_t*>(source.Buffer);
  // The GPU may still be reading the last frame's texels.
  if (set->gpuMayRead && GXGetCPUFifo()) GXDrawDone();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t px = uint32_t(uint64_t(x) * sw / w), py = uint32_t(uint64_t(y) * sh / h);
      const size_t tile = size_t(y / l.tileH) * l.tilesX + x / l.tileW;
      out[tile * l.tileBytes + (y % l.tileH) * l.tileW + x % l.tileW] = in[size_t(py) * source.BufferPitch + px];
    }
  GXInvalidateTexAll();
  set->gpuMayRead = 1;
  if (width) *width = w;
  if (height) *height = h;
  return out;
}

uint32_t hostBinkFrameRGB(const BINKTEXTURESET* set, uint32_t x, uint32_t y) {
  const BINKFRAMEBUFFERS& fb = set->bink_buffers;
  if (!set->created || x >= fb.YABufferWidth || y >= fb.YABufferHeight) return 0;
  int s = fb.FrameNum >= 0 && fb.FrameNum < kBinkMaxFrameBuffers ? fb.FrameNum : 0;
  const BINKFRAMEPLANESET& f = fb.Frames[s];
  auto at = [](const BINKPLANE& p, uint32_t px, uint32_t py) {
    return double(static_cast<const uint8_t*>(p.Buffer)[size_t(py) * p.BufferPitch + px]);
  };
  double Y = at(f.YPlane, x, y) - 16, V = at(f.cRPlane, x / 2, y / 2) - 128, U = at(f.cBPlane, x / 2, y / 2) - 128;
  uint8_t r = clampByte(1.164 * Y + 1.596 * V);
  uint8_t g = clampByte(1.164 * Y - 0.392 * U - 0.813 * V);
  uint8_t b = clampByte(1.164 * Y + 2.017 * U);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}
