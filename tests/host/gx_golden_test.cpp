// Golden images: simple scenes drawn by the software GPU, shown by the video
// stand-in and read back, compared with values computed here.

#include <cmath>

#include "gx_fixture.h"

namespace {

class GXGolden : public GXTest {
 protected:
  void TearDown() override {
    writePngIfFailed();
    GXTest::TearDown();
  }
};

TEST_F(GXGolden, ClearColourFillsTheScreen) {
  clearEfb({30, 90, 200, 255});
  present();
  for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 479}, {639, 479}})
    expectPixel(x, y, {30, 90, 200});
  EXPECT_EQ(hostGXEfbDepth(100, 100), 0xFFFFFFu);
}

TEST_F(GXGolden, VertexColouredTrianglesWithDepth) {
  // A perspective view: two triangles overlapping at the centre; the nearer
  // one (drawn first) must stay in front.
  const float n = 1.0f, f = 8192.0f, a = -n / (f - n), b = -(f * n) / (f - n);
  Mtx44 p = {{1.5f, 0, 0, 0}, {0, 2.0f, 0, 0}, {0, 0, a, b}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PERSPECTIVE);
  clearEfb({0, 0, 0, 255});
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
  // Near (z = -10), red/green/blue corners, clockwise on screen.
  vertex(-5, 4, -10, {255, 0, 0, 255});
  vertex(5, 4, -10, {0, 255, 0, 255});
  vertex(0, -4, -10, {0, 0, 255, 255});
  // Far (z = -20), flat grey, larger.
  vertex(-20, 15, -20, {128, 128, 128, 255});
  vertex(20, 15, -20, {128, 128, 128, 255});
  vertex(0, -15, -20, {128, 128, 128, 255});
  GXEnd();
  present();
  // Centre of the screen: inside both; the near triangle's colour there is the
  // perspective-correct mix of its corners.
  Rgba c = pixel(320, 240);
  EXPECT_GT(c.b, c.r);
  EXPECT_LT(std::abs(c.r - c.g), 6);
  // Screen positions of the near triangle's corners: x = 320 + 320*1.5*x/10, y = 240 - 240*2*y/10.
  expectPixel(int(320 - 240 + 3), int(240 - 192 + 2), {255, 0, 0}, 40);  // near its red corner
  expectPixel(int(320 + 240 - 4), int(240 - 192 + 2), {0, 255, 0}, 40);  // near its green corner
  // Far triangle only: its grey.
  expectPixel(320, 240 + 200, {128, 128, 128});
  // Outside both: the clear colour.
  expectPixel(5, 470, {0, 0, 0});
  // Depth: the near plane at -1 and the far plane at 0 of z/w, on the viewport's 0..1.
  auto depthAt = [&](float ze) {
    double zn = (double(a) * ze + b) / -ze;
    return (zn + 1.0) * 16777215.0;
  };
  EXPECT_NEAR(double(hostGXEfbDepth(320, 240)), depthAt(-10), 2.0);
  EXPECT_NEAR(double(hostGXEfbDepth(320, 440)), depthAt(-20), 2.0);
}

TEST_F(GXGolden, AlphaBlendedQuad) {
  clearEfb({0, 0, 255, 255});
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  quad(100, 100, 300, 300, -10, {255, 0, 0, 128});
  GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  quad(400, 100, 500, 200, -10, {0, 0, 100, 255});
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  quad(400, 300, 500, 400, -10, {200, 100, 0, 255});
  present();
  // src*a + dst*(1-a), rounded: 255*128/255 = 128 red, 255*127/255 = 127 blue.
  expectPixel(200, 200, {128, 0, 127});
  expectPixel(450, 150, {0, 0, 155});   // destination minus source
  expectPixel(450, 350, {200, 100, 255}); // additive, clamped
  expectPixel(50, 50, {0, 0, 255});
}

TEST_F(GXGolden, LinearFog) {
  clearEfb({0, 0, 0, 255});
  // Fog from eye depth 100 (none) to 300 (full) in grey-green, over the
  // orthographic pixel projection (near 0, far 0xFFFFFF).
  GXSetFog(GX_FOG_ORTHO_LIN, 100, 300, 0, 16777215.0f, {0, 200, 0, 255});
  quad(0, 0, 160, 480, -50, {255, 0, 0, 255});    // before the fog
  quad(160, 0, 320, 480, -200, {255, 0, 0, 255}); // half way
  quad(320, 0, 480, 480, -400, {255, 0, 0, 255}); // beyond it
  present();
  expectPixel(80, 240, {255, 0, 0});
  expectPixel(240, 240, {128, 100, 0}, 5);
  expectPixel(400, 240, {0, 200, 0});
  expectPixel(560, 240, {0, 0, 0});
}

}  // namespace
