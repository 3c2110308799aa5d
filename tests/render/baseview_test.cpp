// The render view: scenes and their order, sort keys and passes, view
// settings, frame lights and the shadow passes, driven through a small view
// over the recording back end and an empty level.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "recording_back_end.h"
#include "render/baseview.h"
#include "render/dynamic_light_queue.h"
#include "world/portal.h"

namespace {

std::vector<std::string> gDrawn;  // node callbacks in call order, "name:mode"
std::vector<int> gSilhouetteBlends;  // the multi-texture blend each pass-1 (silhouette) draw found

struct STag {
  const char* name;
};
void drawTagged(SDisplayListCallbackInfo* info) {
  if (info->mode == 1) gSilhouetteBlends.push_back(CMini3D::getMultiTextureBlend());
  gDrawn.push_back(std::string(static_cast<STag*>(info->node->userData)->name) + ":" + std::to_string(info->mode));
}

class TestView : public CBaseView {
public:
  std::vector<int> renderedKinds;
  void renderCheapShadowGen2(SDisplayListCallbackInfo& info) override {
    gDrawn.push_back(std::string(static_cast<STag*>(info.node->userData)->name) + ":cheap");
  }
  void renderOneScene(CDisplayList& list, CDisplayListScene* scene) override {
    renderedKinds.push_back(scene->kind);
    CBaseView::renderOneScene(list, scene);
  }
};

CBoundingBox3D boxAround(const CVector& c, float half) {
  CBoundingBox3D b;
  b.min = c - CVector(half, half, half);
  b.max = c + CVector(half, half, half);
  return b;
}

class BaseViewTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    list = std::make_unique<CDisplayList>();
    view = std::make_unique<TestView>();
    view->setWindow(0, 0, 640, 480);
    gPortalSet->setBounds = boxAround(CVector(0, 0, 0), 100);
    gDynamicLightQueue->count = 0;
    gPortalSet->fogEnabled = 0;
    gDrawn.clear();
    gSilhouetteBlends.clear();
  }
  void TearDown() override {
    gDynamicLightQueue->count = 0;
    g_bLateDraw = false;
    gPortalSet->fogEnabled = 1;
    gPortalSet->setBounds = CBoundingBox3D{};
    RenderApiTest::TearDown();
  }
  CDisplayListNode* add(const char* name, const CVector& at, int flags) {
    tags.push_back(std::make_unique<STag>(STag{name}));
    return list->addNodeNoTrivialReject(boxAround(at, 1), drawTagged, flags, nullptr, 0, tags.back().get());
  }
  // A frame whose moon casts node shadows, lit by a glow ahead; the
  // casters added next stand ten units ahead too, under the list's instance
  // (until instanceRestore).
  void castingFrame() {
    const CVector glow(0, 0, 5);
    gDynamicLightQueue->addGlowNextFrame(&glow, 40, 0xFFFFFF, 2, 1, 0);
    CStrList missing, warnings;
    ASSERT_TRUE(view->cache(missing, warnings));
    view->createDisplayList(*list);
    list->moonLight.castActorShadows = list->moonLight.castSetShadows = 1;
    CMatrix turn;
    turn.identity();
    list->instance(CVector(0, 0, 10), turn);
  }
  std::unique_ptr<CDisplayList> list;
  std::unique_ptr<TestView> view;
  std::vector<std::unique_ptr<STag>> tags;
};

TEST_F(BaseViewTest, AFrameHasMainShadowAndDistortionScenesRenderedInThatOrder) {
  view->createDisplayList(*list);
  ASSERT_EQ(list->sceneCount, 3);
  EXPECT_EQ(list->scenes[0].kind, 1);
  EXPECT_EQ(list->scenes[1].kind, 2);
  EXPECT_EQ(list->scenes[1].shadowLight, &list->moonLight);
  EXPECT_EQ(list->scenes[2].kind, 12);
  view->renderDisplayList(*list);
  EXPECT_EQ(view->renderedKinds, (std::vector<int>{1, 2, 12}));
  // With a render-to-texture scene after the main one: it goes first.
  list->scenes[3] = list->scenes[2];
  list->scenes[2] = list->scenes[1];
  list->scenes[1].reset();
  list->scenes[1].kind = 4;
  list->sceneCount = 4;
  view->computeSceneRenderList(*list);
  const int order[4] = {4, 1, 2, 12};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list->renderOrder[i]->kind, order[i]) << i;
}

TEST_F(BaseViewTest, SortKeysPutOpaqueNearestFirstAndTransparentFarthestFirst) {
  view->setupViewSettings(*list);  // camera at the origin looking along +z, far 2048 at least
  CDisplayListScene& scene = list->scenes[0];
  const float far = scene.visibility.farDistance;
  ASSERT_GE(far, 2048.0f);
  struct Case {
    CVector at;
    int flags, sortType;
    float bias, key;
  } cases[] = {
      {{0, 0, 11}, 0x1, 0, 0, -(far - 10)},        // nearest point of its box
      {{0, 0, 21}, 0x1, 0, 0, -(far - 20)},
      {{0, 0, 21}, 0x3, 0, 0, far - 20},           // transparent keeps the key
      {{0, 0, 5000}, 0x1, 0, 0, -1.0f},            // beyond the far distance
      {{0, 0, 5000}, 0x2, 0, 0, 1.0f},
      {{0, 0, 11}, 0x1, 0, 7, -(far - 10)},        // sort type 0 ignores the bias
      {{0, 0, 11}, 0x1, 1, 7, -(far - 17)},
      {{0, 0, 11}, 0x1, 2, 0, -(far - 11)},        // centre distance
      {{3, 0, 11}, 0x2001, 0, 0, -(far - 11)},     // view depth
      {{0, 0, 11}, 0x2001, 1, 0, -(far - 11 + std::sqrt(3.0f))},
  };
  for (const Case& c : cases) {
    CDisplayListNode* n = add("n", c.at, c.flags);
    n->sortType = c.sortType;
    n->sortBias = c.bias;
    EXPECT_NEAR(CBaseView::sortKey(*n, scene), c.key, 1e-3f) << c.at.z << " " << c.flags << " " << c.sortType;
  }
}

TEST_F(BaseViewTest, PassesDrawOpaqueThenTransparentAndSkipLateNodes) {
  view->createDisplayList(*list);
  add("farOpaque", CVector(0, 0, 30), 0x1);
  add("nearOpaque", CVector(0, 0, 10), 0x1);
  add("both", CVector(0, 0, 20), 0x3);
  add("nearGlass", CVector(0, 0, 10), 0x2);
  add("farGlass", CVector(0, 0, 30), 0x2);
  add("late", CVector(0, 0, 15), 0x1 | 0x20000000);
  add("distortion", CVector(0, 0, 15), 0x1 | 0x80000000);
  view->renderDisplayList(*list);
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"nearOpaque:3", "farOpaque:3", "farGlass:3", "both:3", "nearGlass:3"}));
  EXPECT_EQ(list->scenes[2].sortedNodeCount, 1);  // the distortion scene took its node, and drew nothing
  gDrawn.clear();
  g_bLateDraw = true;
  view->renderedKinds.clear();
  view->renderDisplayList(*list);
  EXPECT_EQ(gDrawn, std::vector<std::string>{"late:3"});
  EXPECT_EQ(view->renderedKinds, (std::vector<int>{1, 2, 12}));
}

TEST_F(BaseViewTest, SceneKindsTakeTheirOwnNodes) {
  view->createDisplayList(*list);
  add("opaque", CVector(0, 0, 10), 0x1);
  add("glass", CVector(0, 0, 12), 0x2);
  add("distortion", CVector(0, 0, 14), 0x1 | 0x80000000);
  view->cullAndSortOneSceneDisplayList(*list, &list->scenes[0]);
  EXPECT_EQ(list->scenes[0].sortedNodeCount, 2);  // the distortion node is the distortion scene's alone
  CDisplayListScene copy;
  for (int kind : {7, 10}) {
    copy.reset();
    copy.kind = kind;
    view->cullAndSortOneSceneDisplayList(*list, &copy);
    ASSERT_EQ(copy.sortedNodeCount, 1) << kind;  // the main scene's opaque entries
    EXPECT_EQ(copy.sortedNodes[0].key, list->scenes[0].sortedNodes[0].key);
  }
  copy.reset();
  copy.kind = 12;
  view->cullAndSortOneSceneDisplayList(*list, &copy);
  ASSERT_EQ(copy.sortedNodeCount, 1);
  EXPECT_EQ(copy.sortedNodes[0].node->flags & 0x80000000u, 0x80000000u);
  copy.reset();
  copy.kind = 8;
  view->cullAndSortOneSceneDisplayList(*list, &copy);
  EXPECT_EQ(copy.sortedNodeCount, 0);
  copy.reset();
  copy.kind = 5;
  EXPECT_NE(fatalText([&] { view->beginRenderRTTScene(*list, &copy); }).find("Invalid Scene Type"), std::string::npos);
}

TEST_F(BaseViewTest, TheCheapShadowLightSitsAboveThePointAheadAndPointsDown) {
  view->position = CVector(10.3f, 2.0f, -4.0f);
  view->setupViewSettings(*list);  // looking along +z
  CDynamicLightInfo rocks;
  view->makeCheapShadowLight(rocks);
  EXPECT_STREQ(rocks.name, "rocks_cheap_shadow");
  EXPECT_EQ(rocks.lightType, eLightParallel);
  EXPECT_EQ(rocks.color, 0xff000000u);
  EXPECT_EQ(rocks.size, CVector(512, 512, 512));
  EXPECT_TRUE(rocks.cheapShadowFlag && rocks.castActorShadows && !rocks.castSetShadows);
  EXPECT_EQ(rocks.position, CVector(10, 258, 252));  // rounded, then raised
  EXPECT_NEAR(rocks.rotation.m[1][2], -1.0f, 1e-5f);  // its z axis points down
}

TEST_F(BaseViewTest, ViewSettingsLetterboxAndFarClip) {
  view->fieldOfView = 36.0f;
  view->setupViewSettings(*list);
  EXPECT_EQ(list->view, view.get());
  EXPECT_FLOAT_EQ(CMini3D::nearClip, 0.25f);
  EXPECT_FLOAT_EQ(CMini3D::farClip, 2048.0f);  // a small world still sees 2,048 far
  gPortalSet->setBounds = boxAround(CVector(0, 0, 0), 100000);
  view->setupViewSettings(*list);
  EXPECT_FLOAT_EQ(CMini3D::farClip, 128000.0f);
  // Fog that ends sooner brings the far clip in.
  gPortalSet->fogEnabled = 1;
  gPortalSet->fogEnd = 900;
  gPortalSet->fogMaximum = 1.0f;
  view->setupViewSettings(*list);
  EXPECT_FLOAT_EQ(CMini3D::farClip, 900.0f);
  gPortalSet->fogEnd = 255;

  CMini3D::renderToTextureFlag = 1;  // pixel aspect 1
  CMini3D::setWindow(0, 0, 640, 448);
  EXPECT_EQ(view->getLetterboxBorderThickness(), 44);
  CMini3D::setWindow(0, 0, 640, 300);
  EXPECT_EQ(view->getLetterboxBorderThickness(), 0);
  CMini3D::renderToTextureFlag = 0;
}

TEST_F(BaseViewTest, FrameLightsTakeQueuedLightsUnderTheSwitches) {
  view->setupViewSettings(*list);
  const CVector at(0, 0, 20);
  gDynamicLightQueue->addGlowNextFrame(&at, 10, 0xFFFFFF, 0, 1, 0);
  gDynamicLightQueue->addGlowNextFrame(&at, 10, 0xFFFFFF, 0, 1, 0);
  gDynamicLightQueue->lights[1].staticLightSwitch1 = gDynamicLightQueue->lights[1].staticLightSwitch2 = 1;
  gDynamicLightQueue->lights[0].boxOnlyFlag = gDynamicLightQueue->lights[1].boxOnlyFlag = 1;
  view->computeVisibility(*list);
  // A box-only light is accepted by its box; the static switches keep the second out.
  ASSERT_EQ(list->activeLightCount, 1);
  EXPECT_EQ(list->activeLights[0].shadowMapIndex, -1);
  // A box-only light's light and caster volumes are its world box.
  EXPECT_EQ(list->activeLights[0].shadowCasterVolume.count, 3);
  EXPECT_FLOAT_EQ(list->activeLights[0].lightVolume.slabs[2].max, 30);
  gDynamicLightQueue->lights[0].boxOnlyFlag = 0;
  view->computeVisibleLightList(*list);
  EXPECT_EQ(list->activeLightCount, 0);  // not box-only and no room sees it
  list->renderOptions.staticLightTest = false;
  for (int i = 0; i < 130; ++i) view->checkAddVisibleLight(*list, &gDynamicLightQueue->lights[1]);
  EXPECT_EQ(list->activeLightCount, CDisplayList::kMaxActiveLights);
}

TEST_F(BaseViewTest, NodeShadowsFadeWithDistanceAndCheapShadowsWin) {
  view->createDisplayList(*list);
  CBasicLightInfo moon;
  moon.setDefaults();
  std::snprintf(moon.name, sizeof moon.name, "%s", "MOON");
  moon.lightType = eLightParallel;
  moon.precomputeStuff();
  SDisplayListCallbackInfo info;
  info.displayList = list.get();
  struct Case {
    float distance;
    bool drawn;
    uint32_t colour;
  } cases[] = {{1 + 25, true, 0xFF4C4C4Cu}, {1 + 50, true, 0xFF000000u}, {1 + 50.5f, false, 0}};
  for (const Case& c : cases) {
    list->reset();
    view->createDisplayList(*list);
    info.node = add("caster", CVector(0, 0, c.distance), 0x5);
    info.node->radius = 1;
    info.node->origin = CVector(0, 0, c.distance);
    CBasicLightInfo copy(moon);
    EXPECT_EQ(view->beginRenderNodeShadowGen2(&copy, info, &list->scenes[0]), c.drawn) << c.distance;
    if (c.drawn) {
      EXPECT_EQ(CMini3D::constantColorARGB, c.colour) << std::hex << CMini3D::constantColorARGB;
      view->endRenderNodeShadowGen2(info);
    }
  }
}

TEST_F(BaseViewTest, ShadowSceneCastsFromTheStrongestLightOntoOtherReceivers) {
  castingFrame();
  add("caster", CVector(0, 0, 0), 0x1 | 0x4 | 0x1000);
  list->instanceRestore();
  add("receiver", CVector(0, -2, 10), 0x1 | 0x1000);
  add("cheap", CVector(3, 0, 10), 0x1 | 0x4 | 0x800);
  add("set", CVector(-3, 0, 10), 0x1 | 0x4 | 0x20);
  view->renderDisplayList(*list);
  std::vector<std::string> shadowPass;
  for (const std::string& d : gDrawn)
    if (d.find(":3") == std::string::npos) shadowPass.push_back(d);
  // The caster draws its silhouette, then the receiver (not the caster) takes it.
  EXPECT_EQ(shadowPass, (std::vector<std::string>{"caster:1", "receiver:11", "cheap:cheap"}));
}

// Each silhouette is drawn plain: neither the blend mode the main scene left
// nor the gobo blend of the previous caster's projection (whose stage still
// holds the texture the silhouette is drawn into) may shade it.
TEST_F(BaseViewTest, EverySilhouetteIsDrawnWithoutTheProjectionsGoboBlend) {
  castingFrame();
  add("first", CVector(-2, 0, 0), 0x1 | 0x4 | 0x1000);
  add("second", CVector(2, 0, 0), 0x1 | 0x4 | 0x1000);
  list->instanceRestore();
  add("receiver", CVector(0, -2, 10), 0x1 | 0x1000);
  CMini3D::setMultiTextureBlend(41);  // as a lit model leaves it
  view->renderDisplayList(*list);
  std::vector<std::string> silhouettes;
  for (const std::string& d : gDrawn)
    if (d.size() > 2 && d.compare(d.size() - 2, 2, ":1") == 0) silhouettes.push_back(d);
  ASSERT_EQ(silhouettes, (std::vector<std::string>{"first:1", "second:1"}));
  EXPECT_EQ(gSilhouetteBlends, (std::vector<int>{0, 0}));
}

// The receivers' pass gives back the blend mode it found: its gobo blend
// left on would project whatever draws next (the HUD, the HOME menu's
// labels) through the light.
TEST_F(BaseViewTest, TheShadowPassLeavesNoGoboBlendBehind) {
  castingFrame();
  add("caster", CVector(0, 0, 0), 0x1 | 0x4 | 0x1000);
  list->instanceRestore();
  add("receiver", CVector(0, -2, 10), 0x1 | 0x1000);
  CMini3D::setMultiTextureBlend(0);
  view->renderDisplayList(*list);
  ASSERT_NE(std::find(gDrawn.begin(), gDrawn.end(), "receiver:11"), gDrawn.end());
  EXPECT_EQ(CMini3D::getMultiTextureBlend(), 0);
}

}  // namespace
