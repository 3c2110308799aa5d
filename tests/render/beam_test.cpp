// Beam effects: squares per layer, phase and spin, the flare's colours and
// size, and the colour functions.

#include <cmath>

#include "recording_back_end.h"
#include "render/beam.h"

namespace {

using Calls = std::vector<std::string>;

class BeamTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    String error;
    CStrList warnings;
    ASSERT_TRUE(CBeamEffect::cache(error, warnings)) << (const char*)error;  // placeholders stand in
    gCalls.clear();
  }
  static Calls quads() {
    Calls out;
    for (const std::string& c : gCalls)
      if (c.rfind("quadList", 0) == 0) out.push_back(c.substr(0, c.find(',')));
    return out;
  }
  static const SD3DLVertex* scratch() { return static_cast<const SD3DLVertex*>(CMini3D::tempVertexBuffer); }
};

TEST(BeamColours, LerpModifyAndAlpha) {
  EXPECT_EQ(lerpARGB(0xFF000000u, 0x00FF00FFu, 0.5f), 0x7F7F007Fu);
  EXPECT_EQ(lerpARGB(0x10203040u, 0x10203040u, 3.0f), 0x10203040u);
  EXPECT_EQ(modifyARGB(0xFF320050u, 0x00505050u, true), 0xFF8250A0u);
  EXPECT_EQ(modifyARGB(0xFF320050u, 0x77202020u, false), 0x88120030u);
  CBeamEffect beam;
  beam.setAlpha(0x1FF);
  EXPECT_EQ(beam.beam.layers[0].startColor, 0xFF333333u);
  beam.setAlpha(0);
  EXPECT_EQ(beam.beam.layers[1].startColor, 0x00320050u);
  EXPECT_EQ(beam.beam.layers[1].endColor, 0u);
  beam.setBeamInfo(nullptr);
  EXPECT_FLOAT_EQ(beam.getLength(), 20.0f);
}

TEST_F(BeamTest, LayersDrawTheirSquaresAndPhaseMovesThemOut) {
  CBeamEffect beam;
  beam.render(nullptr, -1, false, 0, 0);
  EXPECT_EQ(quads(), (Calls{"quadList(100", "quadList(104"}));  // 25 and 26 squares
  gCalls.clear();
  beam.render(nullptr, 2, false, 0, 0);
  EXPECT_TRUE(gCalls.empty());  // nothing, and no state touched
  SBeam shortLayer = beam.beam;
  shortLayer.layers[0].length = 0.3f;
  CBeamEffect stub;
  stub.setBeamInfo(&shortLayer);
  stub.render(nullptr, 0, false, 0, 0);
  EXPECT_TRUE(quads().empty());

  // Phase 1: square i sits one spacing further out and takes u = (i + 1) / n.
  beam.render(nullptr, 0, false, 0, 1.0f);
  const SD3DLVertex* v = scratch();
  EXPECT_FLOAT_EQ(v[0].z, 0.4f);
  EXPECT_EQ(v[0].color, lerpARGB(0xFF333333u, 0, 1.0f / 25));
  EXPECT_EQ(v[4 * 24].color, 0u);  // the last square at u = 1
  // Spin turns the squares but keeps their size.
  beam.render(nullptr, 0, true, 0.3f, 0);
  const CVector corner(v[0].x, v[0].y, v[0].z - 0);
  EXPECT_NEAR(corner.length(), 0.35f * std::sqrt(2.0f), 1e-4f);
}

TEST_F(BeamTest, FlareColoursAndSizeFollowTheView) {
  CBeamEffect beam;
  // Looking straight into the beam: the camera on its axis.
  CMini3D::vptr->cameraPos = CVector(0, 0, 10);
  beam.renderFlare(0, 1.0f);
  EXPECT_EQ(quads(), (Calls{"quadList(4", "quadList(4"}));
  const SD3DLVertex* v = scratch();
  EXPECT_EQ(v[0].color, 0x88120030u);  // the inner square drawn last
  EXPECT_NEAR(v[2].x, 10.0f * 0.6f / 2, 1e-4f);
  // Across the beam: squares of no size, still submitted.
  CMini3D::vptr->cameraPos = CVector(10, 0, 0);
  gCalls.clear();
  beam.renderFlare(0xFF00FF00u, 1.0f);
  EXPECT_EQ(quads().size(), 2u);
  EXPECT_EQ(v[0].color, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(v[2].x, 0.0f);
}

}  // namespace
