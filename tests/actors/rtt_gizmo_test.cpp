// The render-to-texture camera: its lens setters, the border checks, the
// references' skip flag, and the manager's choice of gizmo and the scene it
// adds (camera, window, clip plane).
#include <gtest/gtest.h>

#include <cmath>

#include "actor_fixture.h"
#include "actors/rtt_gizmo.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "world/portal.h"

namespace {

// Each test starts with a world box of plus or minus 1000 and two render textures already in the
// table. It also has a main scene of kind 1 bound to a 640 x 480 view with a field of view of 36.
// So the manager reserves texture index 2, and any scene it adds lands in slot 1.
class RTTGizmoTest : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    // Both globals are saved here because the tests change them, and TearDown puts them back.
    savedTable = gSpecialTextures;
    savedBounds = gPortalSet->setBounds;
    gPortalSet->setBounds = CBoundingBox3D{{-1000, -1000, -1000}, {1000, 1000, 1000}};
    gSpecialTextures.renderTextureCount = 2;
    // This runs after the count is set to 2, so the reserved slot is index 2 and the count rises
    // to 3, as the last test checks.
    theRTTGizmoManager.setupSpecialTextures();
    view.fieldOfView = 36.0f;
    view.window[2] = 640.0f;
    view.window[3] = 480.0f;
    list.reset();
    list.view = &view;
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
  }
  void TearDown() override {
    // Reset empties the gizmo list and puts each listed gizmo's texture index back to -1. The
    // manager's own index goes back to -1, the value it reports when nothing is reserved.
    theRTTGizmoManager.reset();
    theRTTGizmoManager.textureIndex = -1;
    gSpecialTextures = savedTable;
    gPortalSet->setBounds = savedBounds;
    ActorFixture::TearDown();
  }
  // Runs the manager as the render view does; the scene it added, or null.
  CDisplayListScene* frame() {
    // Going back to one scene drops the scene added by the previous call, so each call is judged
    // on slot 1 alone.
    list.sceneCount = 1;
    const int added = theRTTGizmoManager.addScenesToDisplayList(list);
    // A nonzero count is taken to mean exactly one scene, appended after the main scene.
    return added ? &list.scenes[1] : nullptr;
  }
  SSpecialTextures savedTable{};
  CBoundingBox3D savedBounds{};
  CBaseView view;
  CDisplayList list;
  CActor screenA, screenB;
};

TEST_F(RTTGizmoTest, LensSettersAndTheirFallbacks) {
  CRTTGizmo g;
  EXPECT_NEAR(g.focalLength, 22.86f, 1e-5f);
  // 36 / 18 gives a zoom of 2, and setting a focal length of its own sets bit 0x2.
  g.vSetOwnFocalLength(36.0f);
  EXPECT_EQ(g.settings, 0x2u);
  EXPECT_NEAR(g.zoom, 2.0f, 1e-5f);
  // A focal length of 0 clears the settings and falls back to -1 with a zoom of 1.27. The level's
  // lens test below shows the same 1.27.
  g.vSetOwnFocalLength(0.0f);
  EXPECT_EQ(g.settings, 0u);
  EXPECT_EQ(g.focalLength, -1.0f);
  EXPECT_EQ(g.zoom, 1.27f);
  // A far clip of -3 is replaced by 64, and a near clip of 0 by 0.25.
  g.vSetOwnFarClip(-3.0f);
  EXPECT_EQ(g.farClip, 64.0f);
  g.vSetOwnNearClip(0.0f);
  EXPECT_EQ(g.nearClip, 0.25f);
  g.vSetClearToColor(0x11223344);
  EXPECT_TRUE(g.bClearToColor());
  EXPECT_EQ(g.clearColour, 0x11223344u);

  String error;
  CStrList warnings;
  // Setup gives a box one unit wide and two deep. Of the bits in 0xD, only 0x1 is left set.
  ASSERT_TRUE(g.setup(error, warnings));
  EXPECT_EQ(g.localBox.min, CVector(-0.5f, -0.5f, 0));
  EXPECT_EQ(g.localBox.max, CVector(0.5f, 0.5f, 2));
  EXPECT_EQ(g.flags & 0xDu, 0x1u);
}

// Each row holds one value out of range. EXPECT_DEATH runs the block in a child process and
// matches the message as a regular expression, which is why the parenthesis is escaped.
TEST_F(RTTGizmoTest, BorderValuesOutsideTheirRangesAreFatal) {
  const struct {
    float size, x, y;
    const char* message;
  } rows[] = {
      {-0.1f, 0, 0, "Border size must be >= 0.0f"},
      {1.5f, 0, 0, "Border size must be <= 1.0f"},
      {0.0f, -0.5f, 0, "Border size offsets must be >= 0.0f"},
      {0.0f, 0, 1.5f, "Border size offsets must be <= 1.0f"},
      {0.5f, 0.6f, 0, "Border size and offsets are relative \\(0.0 - 1.0f MAX!"},
  };
  // In the last row each value is in range on its own; only together (0.5 + 0.6 = 1.1) do they
  // pass 1.
  for (const auto& r : rows) {
    EXPECT_DEATH(
        {
          CRTTGizmo g;
          g.vSetBorderSize(r.size);
          g.vSetBorderSizeOffsets(r.x, r.y);
        },
        r.message);
  }
}

// Adding a reference registers the gizmo with the manager. Among the gizmos that qualify, the one
// registered first takes the reserved texture, and the other keeps -1.
TEST_F(RTTGizmoTest, OnlyTheFirstQualifyingGizmoRenders) {
  CRTTGizmo a, b;
  a.addActorReference(&screenA, true);
  b.addActorReference(&screenB, true);
  ASSERT_EQ(theRTTGizmoManager.gizmoCount, 2);
  a.vSetNoRenderSetting(true);
  CDisplayListScene* scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->kind, 4);
  EXPECT_EQ(scene->renderToTextureGizmo, &b);
  EXPECT_EQ(b.renderTextureIndex, 2);
  EXPECT_EQ(a.renderTextureIndex, -1);

  a.vSetNoRenderSetting(false);
  scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->renderToTextureGizmo, &a);
  EXPECT_EQ(a.renderTextureIndex, 2);
  EXPECT_EQ(b.renderTextureIndex, -1);   // qualifies too, but second

  // A far clip of 0 disqualifies a gizmo. With both gizmos set to 0, no scene is added.
  a.farClip = 0.0f;   // never rendered
  b.farClip = 0.0f;
  EXPECT_EQ(frame(), nullptr);
}

// The main view looks along +z from the origin (a level without a BSP: a
// box is culled only when it lies wholly beyond one side of the view).
TEST_F(RTTGizmoTest, AReferenceOutOfTheMainViewRejectsTheGizmo) {
  // The main scene's visibility is set up by hand, with the camera at the origin and an identity
  // orientation, so culling depends only on where the screens are placed.
  CPortalVisibility& v = list.scenes[0].visibility;
  v.setWindow(0, 0, 640, 480);
  v.setProjection(0, 1.0f, 4.0f / 3.0f, 1.0f, 2000.0f);
  CMatrix ahead;
  ahead.identity();
  v.setView(CVector(0, 0, 0), ahead);
  v.setVisPos(CVector(0, 0, 0));
  v.setDefaultClipRegion2D();
  // Each screen is a 2 x 2 box, 0.2 thick in z, centred on the given point.
  auto place = [](CActor& a, const CVector& at) {
    a.setPos(&at, nullptr);
    a.setBoundingBox(CBoundingBox3D{{-1, -1, -0.1f}, {1, 1, 0.1f}});
  };
  place(screenA, CVector(0, 0, 20));
  place(screenB, CVector(300, 0, 20));   // far to the right
  CRTTGizmo g;
  g.addActorReference(&screenA, true);
  g.addActorReference(&screenB, true);   // two references: the test applies
  // screenA is in view but screenB is not, and one culled reference is enough to reject the gizmo.
  EXPECT_EQ(frame(), nullptr);
  EXPECT_EQ(g.renderTextureIndex, -1);
  place(screenB, CVector(3, 0, 20));
  CDisplayListScene* scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->renderToTextureGizmo, &g);

  // A single reference without the skip flag is tested as well; with it, not.
  CRTTGizmo lone;
  CActor screenC;
  place(screenC, CVector(-300, 0, 20));
  lone.addActorReference(&screenC, false);
  g.vSetNoRenderSetting(true);
  EXPECT_EQ(frame(), nullptr);
  // skipping's reference is just as far out of view as lone's. It still wins because its single
  // reference carries the skip flag, even though lone is listed first.
  CRTTGizmo skipping;
  skipping.addActorReference(&screenC, true);
  scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->renderToTextureGizmo, &skipping);
}

// Bit 0x100 is set only while the gizmo has exactly one reference that was added with the flag. A
// second, distinct reference clears it, and a duplicate is ignored.
TEST_F(RTTGizmoTest, TheSkipFlagHoldsOnlyForASingleReference) {
  CRTTGizmo g;
  g.addActorReference(&screenA, true);
  EXPECT_EQ(g.settings & 0x100u, 0x100u);
  g.addActorReference(&screenB, true);
  EXPECT_EQ(g.settings & 0x100u, 0u);
  g.addActorReference(&screenB, true);   // already listed: nothing changes
  EXPECT_EQ(g.referenceCount, 2);
  EXPECT_EQ(g.settings & 0x100u, 0u);
}

// The first frame takes the main view's lens (36 / 18 = 2) and sets 0x2. From the next frame the
// fallback zoom of 1.27 applies, with zoomY = 1.27 x 640 / 480 = 1.693.
TEST_F(RTTGizmoTest, TheLevelsLensTakesEffectFromTheSecondFrame) {
  CRTTGizmo g;
  g.addActorReference(&screenA, true);
  CDisplayListScene* scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_NEAR(scene->visibility.zoomX, 2.0f, 1e-5f);   // the main view's 36 / 18
  EXPECT_EQ(g.settings & 0x2u, 0x2u);
  scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_NEAR(scene->visibility.zoomX, 1.27f, 1e-5f);
  EXPECT_NEAR(scene->visibility.zoomY, 1.27f * (640.0f / 480.0f), 1e-4f);
}

// With 854 / 480 = 1.779, zoomY = 2 x 4/3 = 2.667 and zoomX = 2.667 / 1.779 = 1.499, which keeps
// the vertical field a 4:3 view would have.
TEST_F(RTTGizmoTest, AWideMainViewKeepsTheVerticalFieldOfFourByThree) {
  CRTTGizmo g;
  g.focalLength = -1.0f;
  g.addActorReference(&screenA, true);
  view.window[2] = 854.0f;
  CDisplayListScene* scene = frame();
  ASSERT_NE(scene, nullptr);
  const float aspect = 854.0f / 480.0f;
  EXPECT_NEAR(scene->visibility.zoomX, 2.0f * 1.3333334f / aspect, 1e-5f);
  EXPECT_NEAR(scene->visibility.zoomY, 2.0f * 1.3333334f, 1e-4f);

  g.vUseDerivedAspectRatio(true);   // the texture's 1:1, no correction
  scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_NEAR(scene->visibility.zoomX, 2.0f, 1e-5f);
  EXPECT_NEAR(scene->visibility.zoomY, 2.0f, 1e-5f);
}

// On the 256-pixel texture a border of 0.125 is 32 px on every edge. The x offset of 0.125 takes
// another 32 px from both x edges, giving 64..192 by 32..224.
TEST_F(RTTGizmoTest, TheSceneHasTheBorderWindowAndTheForwardClipPlane) {
  CRTTGizmo g;
  g.pos.set(3, 4, 5);
  g.orient.heading = 0.5f;
  g.buildRotation();
  g.vSetBorderSize(0.125f);
  g.vSetBorderSizeOffsets(0.125f, 0.0f);
  g.addActorReference(&screenA, true);
  CDisplayListScene* scene = frame();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->visibility.windowX1, 64.0f);
  EXPECT_EQ(scene->visibility.windowY1, 32.0f);
  EXPECT_EQ(scene->visibility.windowX2, 192.0f);
  EXPECT_EQ(scene->visibility.windowY2, 224.0f);
  EXPECT_EQ(scene->visibility.viewPosition, g.pos);
  // The clip normal is the third column of the rotation. Its distance is minus the dot product of
  // that normal with the position (3, 4, 5), so the plane passes through the gizmo.
  const CVector n(g.rotation.m[0][2], g.rotation.m[1][2], g.rotation.m[2][2]);
  EXPECT_EQ(g.clipPlaneNormal, n);
  EXPECT_NEAR(g.clipPlaneDistance, -(n.x * 3 + n.y * 4 + n.z * 5), 1e-5f);

  // Writing the field directly skips the setters' range checks. The check made while building the
  // frame then stops the process.
  g.borderOffsetX = 0.9f;   // past the setters' checks
  EXPECT_DEATH(frame(), "Border size too large \\(w*");
}

// At x = 5000 the gizmo lies outside the world box of plus or minus 1000, so it adds no scene and
// gets no texture.
TEST_F(RTTGizmoTest, AFrustumOutsideTheWorldAddsNoScene) {
  CRTTGizmo g;
  g.pos.set(5000, 0, 0);
  g.addActorReference(&screenA, true);
  EXPECT_EQ(frame(), nullptr);
  EXPECT_EQ(g.renderTextureIndex, -1);
}

// The reserved texture is 256 wide. With a count of 63, setupSpecialTextures reserves nothing and
// leaves the count as it is.
TEST_F(RTTGizmoTest, TheManagerReservesOneTextureAndResetEmptiesTheList) {
  EXPECT_EQ(theRTTGizmoManager.textureIndex, 2);
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 3);
  EXPECT_EQ(gSpecialTextures.renderTextureSize[2][0], 256);
  gSpecialTextures.renderTextureCount = 63;
  theRTTGizmoManager.setupSpecialTextures();
  EXPECT_EQ(theRTTGizmoManager.textureIndex, -1);
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 63);

  CRTTGizmo g;
  g.addActorReference(&screenA, false);
  g.renderTextureIndex = 7;
  theRTTGizmoManager.reset();
  EXPECT_EQ(g.renderTextureIndex, -1);
  EXPECT_EQ(theRTTGizmoManager.gizmoCount, 0);
}

}  // namespace
