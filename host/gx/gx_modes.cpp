// The predefined render modes and the overscan adjustment. The numbers are this
// stand-in's: 640-pixel frame buffers, 480 lines (528 for PAL), centred on a
// 720-pixel display line.

#include "host/gx/gx.h"

namespace {

constexpr uint8_t kSamples[12][2] = {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6},
                                     {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}};

GXRenderModeObj makeMode(uint32_t format, uint32_t scan, uint16_t lines, uint16_t yOrigin, uint32_t xfbMode,
                         bool soft) {
  GXRenderModeObj m{};
  m.viTVmode = VI_TVMODE(format, scan);
  m.fbWidth = 640;
  m.efbHeight = lines;
  m.xfbHeight = lines;
  m.viXOrigin = 40;
  m.viYOrigin = yOrigin;
  m.viWidth = 640;
  m.viHeight = lines;
  m.xFBmode = xfbMode;
  m.field_rendering = 0;
  m.aa = 0;
  for (int i = 0; i < 12; ++i) { m.sample_pattern[i][0] = kSamples[i][0]; m.sample_pattern[i][1] = kSamples[i][1]; }
  // Interlaced modes soften lines against flicker; progressive ones copy straight
  // or, "soft", with a light blur.
  const uint8_t deflicker[7] = {8, 8, 10, 12, 10, 8, 8};
  const uint8_t light[7] = {0, 0, 21, 22, 21, 0, 0};
  const uint8_t none[7] = {0, 0, 0, 64, 0, 0, 0};
  const uint8_t* f = scan == VI_INTERLACE ? deflicker : soft ? light : none;
  for (int i = 0; i < 7; ++i) m.vfilter[i] = f[i];
  return m;
}

}  // namespace

GXRenderModeObj GXNtsc480IntDf = makeMode(VI_NTSC, VI_INTERLACE, 480, 0, VI_XFBMODE_DF, false);
GXRenderModeObj GXNtsc480Prog = makeMode(VI_NTSC, VI_PROGRESSIVE, 480, 0, VI_XFBMODE_SF, false);
GXRenderModeObj GXMpal480IntDf = makeMode(VI_MPAL, VI_INTERLACE, 480, 0, VI_XFBMODE_DF, false);
GXRenderModeObj GXMpal480ProgSoft = makeMode(VI_MPAL, VI_PROGRESSIVE, 480, 0, VI_XFBMODE_SF, true);
GXRenderModeObj GXPal528IntDf = makeMode(VI_PAL, VI_INTERLACE, 528, 23, VI_XFBMODE_DF, false);
GXRenderModeObj GXEurgb60Hz480IntDf = makeMode(VI_EURGB60, VI_INTERLACE, 480, 0, VI_XFBMODE_DF, false);
GXRenderModeObj GXEurgb60Hz480ProgSoft = makeMode(VI_EURGB60, VI_PROGRESSIVE, 480, 0, VI_XFBMODE_SF, true);

void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, uint16_t hor, uint16_t ver) {
  GXRenderModeObj m = *in;
  uint16_t h2 = static_cast<uint16_t>(2 * hor), v2 = static_cast<uint16_t>(2 * ver);
  if (h2 >= m.fbWidth || v2 >= m.xfbHeight) {  // nothing would be left: keep the mode
    *out = m;
    return;
  }
  // The EFB loses the same share of its lines as the XFB; widths stay multiples of 16.
  uint32_t efbLoss = in->xfbHeight ? static_cast<uint32_t>(v2) * in->efbHeight / in->xfbHeight : v2;
  m.fbWidth = static_cast<uint16_t>((in->fbWidth - h2) & ~15);
  m.efbHeight = static_cast<uint16_t>(in->efbHeight - efbLoss);
  m.xfbHeight = static_cast<uint16_t>(in->xfbHeight - v2);
  m.viXOrigin = static_cast<uint16_t>(in->viXOrigin + hor);
  m.viYOrigin = static_cast<uint16_t>(in->viYOrigin + ver);
  m.viWidth = static_cast<uint16_t>(in->viWidth - h2);
  m.viHeight = static_cast<uint16_t>(in->viHeight - v2);
  *out = m;
}
