// Mirrors: the gizmo's box, size text and references, the manager's list and
// texture, the mirror model's part selection, errors and display-list block,
// and the reflection fog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actors/mirror.h"
#include "core/memory_stream.h"
#include "framework/tagged_text.h"
#include "model_fixture.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/mini3d.h"

namespace {

// The framed model has two parts whose names contain "mirror" and a reflection part in mixed case.
// The nomirror model lacks the intact_mirror part, and noreflection has no reflection part. The
// special-texture table is saved because a test changes it.
class MirrorTest : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    STestModel framed;
    framed.parts = {{"frame", {-1, 0, -0.1f}, {1, 2, 0}},
                    {"glass_mirror", {-1, 0, 0}, {1, 2, 0.01f}},
                    {"Surface_REFLECTION", {-1, 0, 0}, {1, 2, 0.01f}},
                    {"intact_mirror", {-1, 0, 0}, {1, 2, 0.02f}}};
    STestModel noMirror;
    noMirror.parts = {{"frame", {-1, 0, -1}, {1, 2, 1}}, {"reflection", {-1, 0, 0}, {1, 2, 0}}};
    STestModel noReflection;
    noReflection.parts = {{"mirror", {-1, 0, -1}, {1, 2, 1}}};
    mount({{"framed", framed}, {"nomirror", noMirror}, {"noreflection", noReflection}});
    savedTable = gSpecialTextures;
  }
  void TearDown() override {
    // The manager is global, so it is reset to keep gizmos and textures from one test out of the
    // next.
    theMirrorGizmoManager.reset();
    gSpecialTextures = savedTable;
    ModelFixture::TearDown();
  }
  bool setUp(CMirror& m, const char* model) {
    m.modelInstance.setModelName(model);
    error = "";
    return m.setup(error, warnings);
  }
  String error;
  CStrList warnings;
  SSpecialTextures savedTable{};
};

TEST_F(MirrorTest, TheLastMatchingPartsAreChosenAndMissingOnesFailSetup) {
  CMirror m;
  ASSERT_TRUE(setUp(m, "framed")) << static_cast<const char*>(error);
  EXPECT_EQ(m.mirrorPart, 3);       // two parts match "*mirror*": the later one
  EXPECT_EQ(m.reflectionPart, 2);   // any case
  EXPECT_EQ(m.flags & 0xDu, 0x5u);  // drawn and collidable, never processed

  CMirror none;
  EXPECT_FALSE(setUp(none, "nomirror"));
  // Only the first of the two setup errors ends with a newline.
  EXPECT_STREQ(error, "No part named intact_mirror found in nomirror\n");
  CMirror lone;
  EXPECT_FALSE(setUp(lone, "noreflection"));
  EXPECT_STREQ(error, "No reflection part in noreflection");
}

TEST_F(MirrorTest, TheGizmoBoxAndSizeText) {
  CMirrorGizmo g;
  // The size is centred on x and y and runs from 0 to its depth on z. So "4, 3, 1" gives a box
  // from (-2, -1.5, 0) to (2, 1.5, 1).
  const std::string text = "4, 3, 1";
  CInStreamMemory in(text.data(), int(text.size()));
  ASSERT_TRUE(g.readPropertyText("SIZE", in, error)) << static_cast<const char*>(error);
  ASSERT_TRUE(g.setup(error, warnings));
  EXPECT_EQ(g.localBox.min, CVector(-2, -1.5f, 0));
  EXPECT_EQ(g.localBox.max, CVector(2, 1.5f, 1));
  EXPECT_EQ(g.flags & 0xCu, 0u);
  EXPECT_FALSE(g.restOnActorValid);

  COutStreamMemory out;
  {
    CWriter writer(out);
    ASSERT_TRUE(g.writeText(writer, error)) << static_cast<const char*>(error);
  }
  const std::string written(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
  const size_t at = written.find("size");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(written.find('4', at), std::string::npos);
}

// Each enabled mirror adds one reference to its gizmo. A gizmo is listed once, however many
// mirrors refer to it, and leaves when its last reference goes. Later entries then move up.
TEST_F(MirrorTest, MirrorsBringTheirGizmoIntoTheManagersList) {
  CMirrorGizmo a, b;
  CMirror m1, m2;
  ASSERT_TRUE(setUp(m1, "framed"));
  ASSERT_TRUE(setUp(m2, "framed"));
  m1.hMirrorGizmo = HActor(&a);
  m2.hMirrorGizmo = HActor(&a);
  CMirrorGizmoManager& mgr = theMirrorGizmoManager;
  m1.onEnabled(true);
  m2.onEnabled(true);
  EXPECT_EQ(a.referenceCount, 2);
  ASSERT_EQ(mgr.gizmoCount, 1);
  b.addActorReference(&m1);
  ASSERT_EQ(mgr.gizmoCount, 2);
  m1.onEnabled(false);
  EXPECT_EQ(mgr.gizmoCount, 2);   // one mirror left
  m2.onEnabled(false);
  ASSERT_EQ(mgr.gizmoCount, 1);
  EXPECT_EQ(mgr.gizmos[0], &b);   // moved up
  // Disabling a gizmo removes it from the list even though it still has a reference, and enabling
  // it lists it again.
  b.onEnabled(false);              // a disabled gizmo leaves
  EXPECT_EQ(mgr.gizmoCount, 0);
  b.onEnabled(true);
  EXPECT_EQ(mgr.gizmoCount, 1);
  b.renderTextureIndex = 4;
  CDisplayList list;
  list.reset();
  EXPECT_EQ(mgr.addScenesToDisplayList(list), 0);
  // reset empties the list and gives each gizmo's render texture back, setting its index to -1.
  mgr.reset();
  EXPECT_EQ(b.renderTextureIndex, -1);
  EXPECT_EQ(mgr.gizmoCount, 0);
}

// setupSpecialTextures takes the next free render-texture slot, here 3, and makes it 256 by 256.
// With 63 slots already in use it adds none.
TEST_F(MirrorTest, TheManagerReservesOneSquareTextureWhileThereIsRoom) {
  CMirrorGizmoManager& mgr = theMirrorGizmoManager;
  const int saved = mgr.textureIndex;
  gSpecialTextures.renderTextureCount = 3;
  mgr.setupSpecialTextures();
  EXPECT_EQ(mgr.textureIndex, 3);
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 4);
  EXPECT_EQ(gSpecialTextures.renderTextureSize[3][0], 256);
  EXPECT_EQ(gSpecialTextures.renderTextureSize[3][1], 256);
  gSpecialTextures.renderTextureCount = 63;
  mgr.setupSpecialTextures();
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 63);
  // textureIndex belongs to the global manager, so it is put back by hand.
  mgr.textureIndex = saved;
}

TEST_F(MirrorTest, TheDisplayListBlockPointsAtOneStatusBytePerPart) {
  CMirror m;
  ASSERT_TRUE(setUp(m, "framed"));
  m.modelInstance.setPartStatus(0, false);
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  ASSERT_TRUE(m.addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  // The node's second user-data word points to a block that starts with a pointer to the status
  // bytes stored just after it. There is one byte per part, and part 0 shows 0 because it was
  // hidden.
  void* words[2];
  std::memcpy(words, list.nodes[0].userData, sizeof words);
  const uint8_t* block = static_cast<const uint8_t*>(words[1]);
  const uint8_t* status = nullptr;
  std::memcpy(&status, block, sizeof status);
  EXPECT_EQ(status, block + sizeof status);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(status), 4), std::string("\0\1\1\1", 4));
}

TEST_F(MirrorTest, ReflectionFogIsBlackFromFogStartToTheFarClip) {
  CMirrorGizmo g;
  g.fogStart = 12.0f;
  g.farClip = 40.0f;
  CMini3D::fogFlag = 0;
  CMini3D::setFog(255, 255, 255, 0, 1, 0.5f);
  // applyFog replaces the white fog set above. The fog is black, runs from fogStart to farClip and
  // reaches full strength.
  g.applyFog();
  EXPECT_EQ(CMini3D::fogFlag, 1);
  EXPECT_EQ(CMini3D::fogRed + CMini3D::fogGreen + CMini3D::fogBlue, 0.0f);
  EXPECT_EQ(CMini3D::fogMin, 12.0f);
  EXPECT_EQ(CMini3D::fogMax, 40.0f);
  EXPECT_EQ(CMini3D::fogMaxValue, 1.0f);
  CMini3D::fogFlag = 0;
}

// A CMirrorGizmo made through the registry starts with its defaults. It has no render texture yet,
// so the index is -1.
TEST(MirrorClass, RegistersWithItsDefaults) {
  CEntityClassTypeRegistry registry(4);
  CMirrorGizmo::initClass(&registry);
  CMirror::initClass(&registry);
  String error;
  CEntity* made = registry.createByClassName("CMirrorGizmo", error);
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  auto* g = static_cast<CMirrorGizmo*>(made);
  EXPECT_EQ(g->farClip, 50.0f);
  EXPECT_EQ(g->fogStart, 30.0f);
  EXPECT_EQ(g->size, CVector(2, 2, 0.5f));
  EXPECT_EQ(g->renderTextureIndex, -1);
  delete made;
  made = registry.createByClassName("CMirror", error);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(static_cast<CMirror*>(made)->modelInstance.modelName, "nmmirrors.smf");
  delete made;
}

}  // namespace
