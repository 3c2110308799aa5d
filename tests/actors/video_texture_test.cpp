// The video texture model: its set-up over a cached model, its references on
// the gizmo while enabled, and the chained node it adds.
#include <gtest/gtest.h>

#include "actors/video_gizmo.h"
#include "actors/video_texture.h"
#include "model_fixture.h"
#include "render/display_list.h"

namespace {

class VideoTextureTest : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // Mounts one cached test model under the name "screen" for setup to find.
    mount({{"screen", STestModel()}});
  }
  void TearDown() override {
    // The manager can still point at gizmos made inside a test, so it is emptied before the
    // fixture ends.
    theVideoToTextureGizmoManager.reset();
    ModelFixture::TearDown();
  }
  bool setUp(CVideoToTexture& m, const char* model) {
    m.modelInstance.setModelName(model);
    error = "";
    return m.setup(error, warnings);
  }
  String error;
  CStrList warnings;
};

TEST_F(VideoTextureTest, SetupLeavesOnlyTheDrawnFlagAndAMissingModelFails) {
  CVideoToTexture m;
  m.flags = 0xFFFFu;
  ASSERT_TRUE(setUp(m, "screen")) << static_cast<const char*>(error);
  // Setup clears every flag except 0x1, and the fade starts at 1.
  EXPECT_EQ(m.flags, 0x1u);
  EXPECT_EQ(m.fade, 1.0f);
  CVideoToTexture missing;
  EXPECT_FALSE(setUp(missing, "absent"));
  // A model that is not mounted makes setup fail and leaves error text.
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(VideoTextureTest, TwoModelsKeepTheGizmoListedUntilBothAreDisabled) {
  CVideoToTextureGizmo g;
  CVideoToTexture a, b;
  ASSERT_TRUE(setUp(a, "screen"));
  ASSERT_TRUE(setUp(b, "screen"));
  a.hVideoToTextureGizmo = HActor(&g);
  b.hVideoToTextureGizmo = HActor(&g);
  a.onEnabled(true);
  // Each enabled model adds a reference to the shared gizmo, but the gizmo is listed only once.
  b.onEnabled(true);
  EXPECT_EQ(theVideoToTextureGizmoManager.gizmoCount, 1);
  a.onEnabled(false);
  EXPECT_EQ(theVideoToTextureGizmoManager.gizmoCount, 1);
  b.onEnabled(false);
  // The gizmo leaves only when the last enabled model is disabled.
  EXPECT_EQ(theVideoToTextureGizmoManager.gizmoCount, 0);
  EXPECT_TRUE(a.bDone());   // the gizmo has no player
}

TEST_F(VideoTextureTest, TheNodeRunsThroughTheChainRecord) {
  CVideoToTextureGizmo g;
  CVideoToTexture m;
  ASSERT_TRUE(setUp(m, "screen"));
  m.hVideoToTextureGizmo = HActor(&g);
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  // One scene of kind 1, so addToDisplayList has a scene to add its node to.
  list.scenes[0].kind = 1;
  ASSERT_TRUE(m.addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  EXPECT_EQ(list.instanceDepth, 0);   // the instance is dropped again
  const CDisplayListNode& node = list.nodes[0];
  // The node's callback is replaced by chainCallback, and the model's own callback is moved into
  // the record.
  EXPECT_EQ(node.callback, &CVideoToTexture::chainCallback);
  const auto* record = static_cast<const CVideoToTexture::SChainRecord*>(node.userData);
  EXPECT_EQ(record->gizmo, &g);
  EXPECT_NE(record->chain.callback, nullptr);
  // The chained callback is not chainCallback itself, so running the chain does not call it again.
  EXPECT_NE(record->chain.callback, &CVideoToTexture::chainCallback);
}

}  // namespace
