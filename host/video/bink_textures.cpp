#include "host/video/bink_textures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
  set->created = 1;
  return true;
}

void Free_Bink_textures(BINKTEXTURESET* set) {
  for (int s = 0; s < kBinkMaxFrameBuffers; ++s)
    for (int p = 0; p < 3; ++p) {
      std::free(planeOf(set, s, p)->Buffer);
      planeOf(set, s, p)->Buffer = nullptr;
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
  // not yet built: drawing the planes through the software GPU (its texture
  // sampling and combiner stages are not there yet); the frame's colours are
  // what hostBinkFrameRGB gives.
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
