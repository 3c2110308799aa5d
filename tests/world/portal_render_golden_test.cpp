// Golden frame: a writer-built room drawn by the opaque lit pass through the
// real back end and the software GPU. Checked at sample pixels; a failing
// frame is written as a PNG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/vi/vi.h"
#include "portal_render_fixture.h"
#include "render/baseview.h"
#include "tools/tex_file_writer.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;

const std::pair<const char*, uint32_t> kColours[3] = {{"floor", 0xC04020}, {"wall", 0x2040C0}, {"ceiling", 0x40A040}};

const char* kRooms = R"(material floor floor.tga
material wall wall.tga
material ceiling ceiling.tga
room hall 0 0 0 20 12 20 floor=floor wall=wall ceiling=ceiling
room back 0 0 20 20 10 40 floor=floor wall=wall ceiling=ceiling
doorway hall back 6 0 20 14 0 20 14 8 20 6 8 20
)";

class PortalRenderGolden : public PortalRenderTest {
protected:
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
    }
    PortalRenderTest::TearDown();
  }
  // The EFB colour (0xRRGGBB) where a world point lands.
  static uint32_t at(const CVector& p) {
    const CVector v = p - CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    const float x = 320 + v.x / v.z * CMini3D::zoomX * 320, y = 240 - v.y / v.z * CMini3D::zoomY * 240;
    return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8;
  }
  // The hall and, through the doorway, the back room.
  void expectRooms() {
    // The light-mapped geometry without a light map doubles its texture.
    const uint32_t floor = 0xFF8040, wall = 0x4080FF, ceiling = 0x80FF80;
    struct Sample {
      CVector point;
      uint32_t colour;
      const char* what;
    } samples[] = {
        {{10, 0, 10}, floor, "hall floor"},
        {{0, 6, 18}, wall, "hall's left wall"},
        {{10, 12, 18}, ceiling, "hall ceiling"},
        {{10, 10, 20}, wall, "hall's back wall over the doorway"},
        {{3, 10, 30}, wall, "back room ceiling hidden by the hall's back wall"},
        {{10, 0, 30}, floor, "back room floor through the doorway"},
        {{10, 10, 38}, ceiling, "back room ceiling through the doorway"},
        {{10, 4, 40}, wall, "back room's far wall"},
    };
    for (const Sample& s : samples) EXPECT_EQ(at(s.point), s.colour) << s.what << std::hex << " " << at(s.point);
  }
  void writeTextures() {
    for (const auto& [name, colour] : kColours) {
      std::vector<uint8_t> rgba;
      for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255});
      STexFileHeader header;
      header.width = header.height = 4;
      tree.add(std::string("art/") + name + ".tex", writeTexFile(header, texPayloadGC32Bit(rgba, 4, 4, 0)));
    }
  }
};

// A hall with a doorway into a back room; floors, walls and ceilings of
// three plain colours.

TEST_F(PortalRenderGolden, ARoomInTheOpaqueLitPass) {
  writeTextures();
  load(kRooms);
  CMini3D::setARGB(0xFF000000u);
  CMini3D::beginScene();
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::polyFlag = 0xc0;   // depth test and write, as the lit scene sets them
  SDisplayListCallbackInfo info = pass(3);
  CPortalSet::opaqueDisplayListCallback(&info);
  CMini3D::endScene();
  CMini3D::finishDMA();
  expectRooms();
}

// The same frame as the render view draws it: the set node from the world's
// display list, the depth and lit scenes.
TEST_F(PortalRenderGolden, TheRenderViewDrawsTheRooms) {
  writeTextures();
  STexFileHeader header;
  header.width = header.height = 4;
  tree.add("art/lights/slow_spot_falloff.tex", writeTexFile(header, texPayloadGC32Bit(std::vector<uint8_t>(64, 255), 4, 4, 0)));
  load(kRooms);
  CBaseView view;
  view.position = view.visibilityPosition = CVector(10, 5, 2);
  view.fieldOfView = 18.0f;
  view.setWindow(0, 0, 640, 480);
  CStrList missing, warnings;
  ASSERT_TRUE(view.cache(missing, warnings));
  auto displayList = std::make_unique<CDisplayList>();
  CMini3D::setARGB(0xFF000000u);
  CMini3D::beginScene();
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::setARGB(0xFFFFFFFFu);
  view.createDisplayList(*displayList);
  ASSERT_NE(gSetNode, nullptr);
  view.renderDisplayList(*displayList);
  CMini3D::endScene();
  CMini3D::finishDMA();
  expectRooms();
}

}  // namespace
