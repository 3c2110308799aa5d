// The disc's model text read back by the engine's model loader: a keyed part
// turns frame by frame (a whole turn over many frames, not the short way
// between equal end rotations), an unkeyed part stays at rest, and the
// text's mistakes are refused with their line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "recording_back_end.h"
#include "render/material.h"
#include "render/model.h"
#include "tools/disc_builder.h"
#include "tools/material_writer.h"

namespace {

// A post and an arrow turning a whole turn about the upright over its nine
// frames, and a tag riding on the arrow's tip.
const char* const kVane = R"(material vertex
cylinder post 0 0 0 -2 0 0.1 6 808080
cylinder arrow 0 1.5 0 0 0.2 0.2 6 C02020
tag tip 2 0 0
frames 9 8
key arrow 0 0 0 0 0 1 0 0
key arrow 8 0 0 0 0 2 0 360
key tip 0 2 0 0 0 1 0 0
key tip 4 2 1 0 0 1 0 0
)";

class ModelText : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
  }
  void TearDown() override {
    if (mounted) {
      CModelCache::kill();
      CMaterialCache::kill();
    }
    hostGXShutdown();
    RenderApiTest::TearDown();
  }
  CModel* load(const char* text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(buildModelFromText(text, bytes, error)) << error;
    tree.add("models/vane.smb", bytes);
    EXPECT_TRUE(tree.mount());
    mounted = true;
    CMaterialCache::init();
    CModelCache::init();
    String loadError;
    CStrList warnings;
    return CModelCache::load("vane", loadError, warnings);
  }
  DiscTestTree tree;
  bool mounted = false;
  std::vector<uint8_t> fifo;
};

TEST_F(ModelText, KeyedPartsTurnFrameByFrameAndTheRestStayAtRest) {
  CModel* m = load(kVane);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameCount, 9);
  EXPECT_FLOAT_EQ(m->frameRate, 8.0f);
  ASSERT_TRUE(m->isAnimated());
  // Frame f of the arrow is a turn of 45 f degrees about y.
  for (int frame = 0; frame < 9; ++frame) {
    const CXForm x = m->getPartToWorldMatrix(1, frame);
    const float a = float(frame) * 3.14159265f / 4.0f;
    EXPECT_NEAR(x.m[0][0], std::cos(a), 1e-5f) << frame;
    EXPECT_NEAR(std::fabs(x.m[0][2]), std::fabs(std::sin(a)), 1e-5f) << frame;
    EXPECT_NEAR(x.m[1][1], 1.0f, 1e-5f) << frame;
  }
  // Between frames the loader blends the neighbours: half way from 0 to 1 is
  // a turn of 22.5 degrees, and frame 4 is half a turn.
  EXPECT_NEAR(m->getPartToWorldMatrix(1, 0.5f).m[0][0], std::cos(3.14159265f / 8.0f), 1e-4f);
  EXPECT_NEAR(m->getPartToWorldMatrix(1, 4).m[0][0], -1.0f, 1e-5f);
  // The post has no key: at rest in every frame.
  EXPECT_FLOAT_EQ(m->getPartToWorldMatrix(0, 4).m[0][0], 1.0f);
  // The tag rises a foot over its keys' four frames and holds the last.
  CXForm tip;
  ASSERT_TRUE(m->getTagToBodyMatrix("tip", tip, 2));
  EXPECT_FLOAT_EQ(tip.m[3][0], 2.0f);
  EXPECT_FLOAT_EQ(tip.m[3][1], 0.5f);
  ASSERT_TRUE(m->getTagToBodyMatrix("tip", tip, 8));
  EXPECT_FLOAT_EQ(tip.m[3][1], 1.0f);
  CModelCache::removeReference(m);
}

TEST(ModelTextErrors, MistakesNameTheirLine) {
  const std::string base = "material vertex\ncylinder c 0 0 0 0 1 0.5 8 FF0000\n";
  const struct {
    std::string text;
    const char* error;
  } rows[] = {
      {base + "frames 4 8\nkey d 0 0 0 0 0 1 0 0\n", "bad line 'key d 0 0 0 0 0 1 0 0': the model has no node d"},
      {base + "frames 4 8\nkey c 4 0 0 0 0 1 0 0\n", "bad line 'key c 4 0 0 0 0 1 0 0': its frame is past the model's frames"},
      {base + "frames 4 8\nkey c 2 0 0 0 0 1 0 0\nkey c 1 0 0 0 0 1 0 0\n",
       "bad line 'key c 1 0 0 0 0 1 0 0': the keys of c are out of order"},
      {base + "frames 4 8\nkey c 0 0 0 0 0 0 0 90\n", "bad line 'key c 0 0 0 0 0 0 0 90': its axis has no length"},
      {base + "frames 4 8\nkey c 0 0 0 0 0 1 0 0\nkey c 3 0 0 0 1 0 0 90\n",
       "bad line 'key c 3 0 0 0 1 0 0 90': a turn between two keys needs one axis"},
      {base + "key c 0 0 0 0 0 1 0 0\n", "bad line 'key c 0 0 0 0 0 1 0 0': the model has one frame"},
      {base + "frames 0 8\n", "bad line 'frames 0 8'"},
      {base + "frames 4 0\n", "bad line 'frames 4 0'"},
      {base + "frames 4 8\nkey c 0 0 0 0 0 1 0 nan\n", "bad line 'key c 0 0 0 0 0 1 0 nan'"},
      {"material C0303G\npart p 0 0 0 0 1 1 1\n", "bad line 'material C0303G'"},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(buildModelFromText(row.text, bytes, error)) << row.text;
    EXPECT_EQ(error, row.error) << row.text;
  }
}

}  // namespace
