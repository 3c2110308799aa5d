// Vertex formats, indexed arrays, display lists, rasteriser rules and the
// video interface.

#include <cstring>

#include "gx_fixture.h"
#include "host/gx/display_list.h"

namespace {

// Groups these tests under the GXTest fixture, which supplies the clearEfb, vertex, quad, present,
// pixel and expectPixel helpers and the xfb and screen buffers used below.
class GXVertex : public GXTest {};

TEST_F(GXVertex, DisplayListRoundTripDrawsLikeImmediateVertices) {
  // Fixed-point positions (s16, 3 fraction bits) with 8-bit indexed RGB565 colours.
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_S16, 3);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
  // Two RGB565 entries two bytes apart: index 0 is red and index 1 is green, which is why the
  // array stride below is 2.
  const uint8_t colours[4] = {0xF8, 0x00, 0x07, 0xE0};  // red, green (big-endian RGB565)
  GXSetArray(GX_VA_CLR0, colours, 2);
  uint32_t sizes[8];
  // The parser needs each format's vertex size to step over vertex data, because a draw header
  // carries only a vertex count.
  for (uint32_t f = 0; f < 8; ++f) sizes[f] = hostGXVertexSize(f);
  ASSERT_EQ(sizes[3], 7u);  // 3 x 2 bytes + 1 index

  GXDisplayListWriter w;
  w.invalidateVtxCache();
  w.begin(GX_TRIANGLESTRIP, 3, 4);
  const int16_t xy[4][2] = {{10, 10}, {100, 10}, {10, 60}, {100, 60}};
  for (int i = 0; i < 4; ++i) {
    // With 3 fraction bits, each unit is an eighth, so multiplying by 8 turns pixel coordinates
    // into fixed point: 10 becomes 80, and -8 stands for z = -1.0.
    w.s16(int16_t(xy[i][0] * 8)); w.s16(int16_t(xy[i][1] * 8)); w.s16(int16_t(-8));
    // The first two strip vertices form the top edge at y = 10 and take red (index 0); the bottom
    // pair takes green (index 1).
    w.u8(i < 2 ? 0 : 1);
  }
  // The cache command and the 3-byte draw header end at byte 4, and 4 + 4 x 7 = 32, so the padding
  // adds nothing to this particular list.
  w.pad32();
  std::vector<GXDisplayListDraw> draws;
  ASSERT_EQ(GXParseDisplayList(w.bytes().data(), uint32_t(w.bytes().size()), sizes, draws), kGXDisplayListOk);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].prim, GX_TRIANGLESTRIP);
  EXPECT_EQ(draws[0].fmt, 3u);
  EXPECT_EQ(draws[0].count, 4);
  EXPECT_EQ(draws[0].offset, 4u);  // the first vertex begins 4 bytes in
  EXPECT_EQ(w.bytes().size(), 32u);

  clearEfb({0, 0, 0, 255});
  GXCallDisplayList(w.bytes().data(), uint32_t(w.bytes().size()));
  GXDrawDone();
  std::vector<uint32_t> listed;
  // Every second pixel over 110 x 70 covers the whole quad, from (10,10) to (100,60), plus a black
  // border.
  for (int y = 0; y < 70; y += 2)
    for (int x = 0; x < 110; x += 2) listed.push_back(hostGXEfbColor(x, y));
  // Colours read as RGBA, so red is the top byte and green sits in bits 16 to 23.
  EXPECT_GE(hostGXEfbColor(50, 10) >> 24, 0xF0u);  // top edge: red
  EXPECT_GE((hostGXEfbColor(50, 59) >> 16) & 255, 0xF0u);  // bottom edge: green

  clearEfb({0, 0, 0, 255});
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, 4);
  for (int i = 0; i < 4; ++i) {
    GXPosition3s16(int16_t(xy[i][0] * 8), int16_t(xy[i][1] * 8), -8);
    GXColor1x8(i < 2 ? 0 : 1);
  }
  GXEnd();
  GXDrawDone();
  std::vector<uint32_t> immediate;
  for (int y = 0; y < 70; y += 2)
    for (int x = 0; x < 110; x += 2) immediate.push_back(hostGXEfbColor(x, y));
  // Both paths must produce exactly the same sampled pixels, not merely similar colours.
  EXPECT_EQ(listed, immediate);
}

TEST_F(GXVertex, BrokenDisplayListsStopWithoutReadingPastTheEnd) {
  uint32_t sizes[8];
  for (uint32_t f = 0; f < 8; ++f) sizes[f] = hostGXVertexSize(f);  // 16 bytes in format 0
  std::vector<GXDisplayListDraw> draws;
  // Nothing in these bytes is a draw the parser accepts, so it must stop with a bad-opcode result.
  const uint8_t bad[] = {0x00, 0x41, 0, 0};
  EXPECT_EQ(GXParseDisplayList(bad, sizeof bad, sizes, draws), kGXDisplayListBadOpcode);
  // A draw header needs an opcode byte plus a 16-bit count, as the three-byte header below shows,
  // so two bytes cannot hold one.
  const uint8_t shortHeader[] = {0x88, 0x00};
  EXPECT_EQ(GXParseDisplayList(shortHeader, sizeof shortHeader, sizes, draws), kGXDisplayListTruncated);
  std::vector<uint8_t> shortVerts = {0x88, 0x00, 0x03};
  // Three 16-byte vertices after the 3-byte header need 51 bytes; resizing to 50 leaves the list
  // one byte short.
  shortVerts.resize(3 + 16 * 3 - 1);
  EXPECT_EQ(GXParseDisplayList(shortVerts.data(), uint32_t(shortVerts.size()), sizes, draws),
            kGXDisplayListTruncated);
  // No draw from the failed parses is left in the output.
  EXPECT_TRUE(draws.empty());
  // The GPU refuses the same list: nothing drawn, nothing read beyond it (ASan watches).
  clearEfb({0, 0, 0, 255});
  GXCallDisplayList(shortVerts.data(), uint32_t(shortVerts.size()));
  GXDrawDone();
  EXPECT_EQ(hostGXEfbColor(0, 0), 0x000000FFu);
}

TEST_F(GXVertex, AttributeFormatsDecode) {
  // Each row: colour format, bytes, expected RGBA.
  struct Case {
    GXCompType type;
    std::vector<uint8_t> bytes;
    uint32_t rgba;
  };
  // Worked example: RGB565 0x07E0 has all six green bits set, which expands to 0x00FF00FF. RGBA4
  // 0xF08F gives r=F, g=0, b=8, a=F, which expands to 0xFF0088FF.
  const Case cases[] = {
      {GX_RGBA8, {0x11, 0x22, 0x33, 0xFF}, 0x112233FF},
      {GX_RGB8, {0x44, 0x55, 0x66}, 0x445566FF},
      {GX_RGB565, {0x07, 0xE0}, 0x00FF00FF},
      {GX_RGBA4, {0xF0, 0x8F}, 0xFF0088FF},
  };
  // Signed 8-bit positions with no fraction bits, so the quad below spans pixels 0 to 8 and (4,4)
  // lies inside it.
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S8, 0);
  for (const Case& c : cases) {
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, c.type, 0);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    // Stride 0 makes every index read the same bytes; only index 0 is ever sent.
    GXSetArray(GX_VA_CLR0, c.bytes.data(), 0);
    clearEfb({0, 0, 0, 255});
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    const int8_t xy[4][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    for (auto& p : xy) { GXPosition3s8(p[0], p[1], 0); GXColor1x16(0); }
    GXEnd();
    GXDrawDone();
    EXPECT_EQ(hostGXEfbColor(4, 4), c.rgba) << "colour type " << c.type;
  }
}

TEST_F(GXVertex, CullingScissorAlphaAndDepthRules) {
  clearEfb({0, 0, 0, 255});
  GXSetCullMode(GX_CULL_BACK);
  // Clockwise on screen (front) is drawn; anticlockwise (back) is not.
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
  // With y growing downward, the red triangle (10,10)→(50,10)→(10,50) winds clockwise and is kept.
  // The green one lists its corners in the opposite order and is culled, as the check at (115,15)
  // shows.
  vertex(10, 10, -5, {255, 0, 0, 255}); vertex(50, 10, -5, {255, 0, 0, 255}); vertex(10, 50, -5, {255, 0, 0, 255});
  vertex(110, 10, -5, {0, 255, 0, 255}); vertex(110, 50, -5, {0, 255, 0, 255}); vertex(150, 10, -5, {0, 255, 0, 255});
  GXEnd();
  GXSetCullMode(GX_CULL_NONE);
  // Only x 200 to 219 and y 0 to 19 pass, so the blue quad from 180 to 260 shows at x 210 but not
  // at 190 or 230.
  GXSetScissor(200, 0, 20, 20);
  quad(180, 0, 260, 40, -5, {0, 0, 255, 255});
  GXSetScissor(0, 0, 640, 480);
  // Alpha test after depth: the failing fragment still writes depth (z before texturing).
  GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
  // Alpha 100 fails the GREATER 128 test, so no colour is written, yet depth 100 is stored
  // (checked at (320,20)).
  quad(300, 0, 340, 40, -100, {255, 255, 255, 100});
  GXSetZCompLoc(false);  // now depth after the alpha test: untouched
  quad(350, 0, 390, 40, -100, {255, 255, 255, 100});
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  // Depth: less-or-equal keeps the nearer; no update leaves the buffer.
  quad(400, 0, 440, 40, -50, {255, 0, 0, 255});
  // Depth here grows as z falls (z = -100 stored as 100), so -60 is farther than -50 and fails
  // LEQUAL; the red quad stays.
  quad(400, 0, 440, 40, -60, {0, 255, 0, 255});
  GXSetZMode(true, GX_LEQUAL, false);
  // The blue quad passes against the cleared depth and writes colour, but with updates off the
  // depth stays at 0xFFFFFF.
  quad(450, 0, 490, 40, -70, {0, 0, 255, 255});
  GXSetZMode(true, GX_LEQUAL, true);
  // A 3-pixel line (width 18 sixths) along y = 100: rows 98 to 100 (top edges own their pixels).
  GXSetLineWidth(18, 0);
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  vertex(10, 100, -5, {255, 255, 0, 255}); vertex(200, 100, -5, {255, 255, 0, 255});
  GXEnd();
  GXDrawDone();
  EXPECT_EQ(hostGXEfbColor(15, 15), 0xFF0000FFu);
  EXPECT_EQ(hostGXEfbColor(115, 15), 0x000000FFu);
  EXPECT_EQ(hostGXEfbColor(190, 10), 0x000000FFu);
  EXPECT_EQ(hostGXEfbColor(210, 10), 0x0000FFFFu);
  EXPECT_EQ(hostGXEfbColor(230, 10), 0x000000FFu);
  EXPECT_EQ(hostGXEfbColor(320, 20), 0x000000FFu);
  EXPECT_EQ(hostGXEfbDepth(320, 20), 100u);
  EXPECT_EQ(hostGXEfbDepth(370, 20), 0xFFFFFFu);
  EXPECT_EQ(hostGXEfbColor(420, 20), 0xFF0000FFu);
  EXPECT_EQ(hostGXEfbColor(470, 20), 0x0000FFFFu);
  EXPECT_EQ(hostGXEfbDepth(470, 20), 0xFFFFFFu);
  EXPECT_EQ(hostGXEfbColor(100, 98), 0xFFFF00FFu);
  EXPECT_EQ(hostGXEfbColor(100, 100), 0xFFFF00FFu);
  // Rows 97 and 101 fall just outside the three rows 98 to 100 that the line owns.
  EXPECT_EQ(hostGXEfbColor(100, 97), 0x000000FFu);
  EXPECT_EQ(hostGXEfbColor(100, 101), 0x000000FFu);
}

TEST_F(GXVertex, NearPlaneClipsAndClippingOffKeepsIt) {
  // A quad crossing the near plane (z from +10 to -10 under the pixel projection, near at 0).
  clearEfb({0, 0, 0, 255});
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  // z falls linearly from +10 at x = 0 to -10 at x = 100 and crosses the near plane at x = 50, so
  // only the right half survives: (20,5) is black and (80,5) is red.
  vertex(0, 0, 10, {255, 0, 0, 255}); vertex(100, 0, -10, {255, 0, 0, 255});
  vertex(100, 10, -10, {255, 0, 0, 255}); vertex(0, 10, 10, {255, 0, 0, 255});
  GXEnd();
  // Clipping stays disabled for the rest of this test, so the second quad is drawn in full.
  GXSetClipMode(GX_CLIP_DISABLE);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  vertex(0, 20, 10, {0, 255, 0, 255}); vertex(100, 20, -10, {0, 255, 0, 255});
  vertex(100, 30, -10, {0, 255, 0, 255}); vertex(0, 30, 10, {0, 255, 0, 255});
  GXEnd();
  GXDrawDone();
  EXPECT_EQ(hostGXEfbColor(20, 5), 0x000000FFu);   // in front of the near plane: clipped
  EXPECT_EQ(hostGXEfbColor(80, 5), 0xFF0000FFu);
  EXPECT_EQ(hostGXEfbColor(20, 25), 0x00FF00FFu);  // kept, depth clamped to 0
  EXPECT_EQ(hostGXEfbDepth(20, 25), 0u);
}

TEST_F(GXVertex, TextureCopyHalvesIntoTiles) {
  clearEfb({0, 0, 0, 255});
  quad(0, 0, 8, 8, -1, {255, 0, 0, 255});
  quad(8, 0, 16, 8, -1, {0, 0, 255, 255});
  GXSetTexCopySrc(0, 0, 16, 8);
  // The true flag box-filters the 16 x 8 source down to 8 x 4, so each texel averages a 2 x 2
  // block of one colour.
  GXSetTexCopyDst(8, 4, GX_TF_RGB565, true);
  // Filling with 0xAA makes any byte the copy misses show up.
  std::vector<uint8_t> tex(GXGetTexBufferSize(8, 4, GX_TF_RGB565, false, 0), 0xAA);
  ASSERT_EQ(tex.size(), 64u);  // two 4x4 tiles of 32 bytes
  GXCopyTex(tex.data(), false);
  GXDrawDone();
  // Red in RGB565 is 0xF800, stored big-endian. Tile 1 covers texels 4 to 7, which come from
  // source x 8 to 15, the blue half (0x001F).
  EXPECT_EQ(tex[0], 0xF8);   // tile 0, texel 0: red
  EXPECT_EQ(tex[1], 0x00);
  EXPECT_EQ(tex[32], 0x00);  // tile 1, texel 0: blue
  EXPECT_EQ(tex[33], 0x1F);
  EXPECT_EQ(GXGetTexBufferSize(640, 480, GX_TF_RGBA8, false, 0), 640u * 480 * 4);
  // I8 tiles are 8 x 4, so 10 x 10 rounds up to 16 x 12, giving 192 bytes.
  EXPECT_EQ(GXGetTexBufferSize(10, 10, GX_TF_I8, false, 0), 16u * 12);
}

TEST_F(GXVertex, OverscanShrinksTheFrameBuffers) {
  GXRenderModeObj m;
  // The 16 rows come off both top and bottom, 480 - 2 x 16 = 448, and the picture origin moves
  // down by those 16 rows.
  GXAdjustForOverscan(&GXNtsc480IntDf, &m, 0, 16);
  EXPECT_EQ(m.fbWidth, 640);
  EXPECT_EQ(m.efbHeight, 448);
  EXPECT_EQ(m.xfbHeight, 448);
  EXPECT_EQ(m.viYOrigin, GXNtsc480IntDf.viYOrigin + 16);
  GXAdjustForOverscan(&GXPal528IntDf, &m, 0, 60);
  EXPECT_EQ(m.efbHeight, 408);
}

// ---- Video interface ------------------------------------------------------------
std::vector<uint32_t> gPreCounts;
void* gFlipTo = nullptr;
// Records each count it is passed, and on request flips to gFlipTo once. Clearing gFlipTo
// afterwards keeps later retraces from flipping again.
void onPreRetrace(uint32_t count) {
  gPreCounts.push_back(count);
  if (gFlipTo) {
    VISetNextFrameBuffer(gFlipTo);
    // The flip only takes effect once it is flushed, as the unflushed buffer earlier in the test
    // shows.
    VIFlush();
    gFlipTo = nullptr;
  }
}

TEST_F(GXVertex, VideoShowsFlushedFrameBuffersAtTheRetrace) {
  gPreCounts.clear();
  clearEfb({255, 255, 255, 255});
  present();
  expectPixel(10, 10, {255, 255, 255});
  std::vector<uint8_t> other(640 * 480 * 2);
  clearEfb({0, 0, 0, 255});
  GXCopyDisp(other.data(), false);
  GXDrawDone();
  VISetPreRetraceCallback(onPreRetrace);
  uint32_t start = VIGetRetraceCount();
  VISetNextFrameBuffer(other.data());  // not flushed: not shown
  hostVIRetrace(1);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), xfb.data());
  gFlipTo = other.data();              // the callback flips it before the retrace
  // The first of these two retraces runs the callback, which sets and flushes the new buffer
  // before that retrace shows a frame.
  hostVIRetrace(2);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), other.data());
  EXPECT_EQ(VIGetRetraceCount(), start + 3);
  // Each retrace passes the callback the count it is about to reach, so three retraces pass
  // start+1 to start+3.
  EXPECT_EQ(gPreCounts, (std::vector<uint32_t>{start + 1, start + 2, start + 3}));
  VISetBlack(true);
  VIFlush();
  VIWaitForRetrace();
  uint32_t w, h;
  hostVIReadDisplayedFrame(screen, w, h);
  EXPECT_EQ(pixel(5, 5).r, 0);
  // Removing the callback stops later retraces from appending counts or touching gFlipTo.
  VISetPreRetraceCallback(nullptr);
  // Interlaced fields alternate; progressive scan reports field 1.
  EXPECT_EQ(VIGetScanMode(), VI_PROGRESSIVE);
  EXPECT_EQ(VIGetNextField(), 1u);
  // After switching to an interlaced mode, each retrace alternates the next field.
  VIConfigure(&GXNtsc480IntDf);
  uint32_t f = VIGetNextField();
  hostVIRetrace(1);
  EXPECT_NE(VIGetNextField(), f);
}

}  // namespace
