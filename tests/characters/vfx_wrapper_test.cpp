// The effect wrapper: naming, starting, restarting, releasing on
// destruction, and the per-wrapper draw switch on the effect's nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "characters/vfx_wrapper.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "render/display_list.h"
#include "tests/effects/effects_test_support.h"
#include "tools/pyb_writer.h"

namespace {

class VFXWrapper : public ::testing::Test {
protected:
  void SetUp() override {
    gPyrelle->init();
    savedSerial = gPyrelle->m_nLastSerial;
    for (const char* name : {"spark", "flare"}) {
      const PybBytes bytes = writePyb(SPybEffect{});
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      CPyrelle::packageHandler__pyl(0, name, in);
      ASSERT_TRUE(gPyrelle->cacheEffectUngracefully(name));
    }
  }
  void TearDown() override {
    gPyrelle->resetEffectInstances();
    gPyrelle->resetEffectCache();
    gPyrelle->m_nLastSerial = savedSerial;
  }
  int savedSerial = 0;
};

TEST_F(VFXWrapper, NamingStartsAndRestarts) {
  CVFXWrapper w;
  static const char kSpark[] = "spark";
  w.setEffectName(kSpark);
  EXPECT_EQ(w.effectHandle, 0);   // only the name, nothing runs
  EXPECT_FALSE(w.bIsActive());
  w.start();
  const int first = w.effectHandle;
  ASSERT_NE(first, 0);
  EXPECT_TRUE(w.bIsActive());
  w.setEffectName(kSpark);        // the same pointer
  EXPECT_EQ(w.effectHandle, first);
  EXPECT_TRUE(gFx->isEffectActive(first));

  static const char kFlare[] = "flare";
  w.setEffectName(kFlare);        // running: killed and started anew
  EXPECT_FALSE(gFx->isEffectActive(first));
  EXPECT_NE(w.effectHandle, first);
  EXPECT_TRUE(w.bIsActive());
  EXPECT_EQ(gPyrelle->getEffectInstance(w.effectHandle)->effect, gPyrelle->getEffect("flare"));

  const int second = w.effectHandle;
  w.start();                      // a running instance is released, not killed
  EXPECT_EQ(gPyrelle->getEffectInstance(second)->state, CEffectInstance::eReleased);
  w.kill();
  EXPECT_FALSE(w.bIsActive());
  EXPECT_NE(w.effectHandle, 0);   // the handle stays stored
  w.setEffectName(kSpark);        // not running: only the name changes
  EXPECT_FALSE(w.bIsActive());
  EXPECT_EQ(w.effectName, kSpark);

  CVFXWrapper unnamed;
  String error;
  CStrList warnings;
  EXPECT_FALSE(unnamed.cache(error, warnings));
  EXPECT_TRUE(error.isEmpty());
  unnamed.start();
  EXPECT_EQ(unnamed.effectHandle, 0);
}

TEST_F(VFXWrapper, DestructionReleasesAndDetachesWithoutKilling) {
  static CVector at(1, 2, 3);
  int handle = 0;
  {
    CVFXWrapper w;
    w.offsetPosition = &at;
    w.setEffectName("spark");
    w.start();
    handle = w.effectHandle;
    ASSERT_EQ(gPyrelle->getEffectInstance(handle)->attachmentKind, 1);
  }
  CEffectInstance* instance = gPyrelle->getEffectInstance(handle);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->state, CEffectInstance::eReleased);
  EXPECT_EQ(instance->attachmentKind, 0);
}

int gDrawn = 0;
void countDraw(SDisplayListCallbackInfo* info) { gDrawn += *static_cast<int*>(info->node->userData); }

TEST_F(VFXWrapper, TheDrawFlagWhenANodeIsAddedSilencesOnlyThatNode) {
  CDisplayList list;
  list.reset();
  CVFXWrapper w;
  int one = 1, ten = 10;
  CDisplayListNode silent{}, heard{};
  silent.callback = heard.callback = &countDraw;
  silent.userData = &one;
  heard.userData = &ten;
  w.draw = false;
  CVFXWrapper::setupFxChainData(list, &silent, &w);
  w.draw = true;
  CVFXWrapper::setupFxChainData(list, &heard, &w);
  CVFXWrapper::setupFxChainData(list, nullptr, &w);
  EXPECT_EQ(list.arenaUsed, 2 * int((sizeof(CVFXWrapper::SChainRecord) + 7) & ~size_t(7)));
  gDrawn = 0;
  for (CDisplayListNode* node : {&silent, &heard}) {
    SDisplayListCallbackInfo info;
    info.node = node;
    EXPECT_EQ(node->callback, &CVFXWrapper::vfxRenderCallback);
    node->callback(&info);
  }
  EXPECT_EQ(gDrawn, 10);
  EXPECT_EQ(heard.userData, list.arena + ((sizeof(CVFXWrapper::SChainRecord) + 7) & ~size_t(7)));
}

// A system of one particle (a burst every 100 s, variable 0) drawn as a
// quad, its particle carrying `carried` when named.
SPybEffect oneParticle(const char* carried) {
  SPybEffect e;
  SPybModuleHeader system;
  system.children = {1, 2};
  if (carried) system.children.push_back(3);
  e.modules.push_back(pybParticleSystem({}, system));
  SPybEmitter once;
  once.alongNormal = false;
  once.burst = true;
  once.burstCount = -3;
  once.burstInterval = 0;
  e.modules.push_back(pybEmitter(once));
  e.modules.push_back(pybQuadRenderer({}));
  if (carried) e.modules.push_back(pybMetaEffect(carried, -2, true));
  e.variables = {pybFloatConstant(100.0f)};
  e.own.children = {0};
  return e;
}

// The wrapper's effect and the child its particle started draw on after the
// wrapper is gone, without calling back into it. In a child: reading the
// freed wrapper is the failure.
TEST_F(VFXWrapper, ADestroyedWrapperIsNoLongerCalledByItsEffectsNodes) {
  for (auto [name, carried] : {std::pair{"child", (const char*)nullptr}, std::pair{"carrier", "child"}}) {
    const PybBytes bytes = writePyb(oneParticle(carried));
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CPyrelle::packageHandler__pyl(0, name, in);
    ASSERT_TRUE(gPyrelle->cacheEffectUngracefully(name));
  }
  pyltest::expectInChildWithin(30, "a released effect with a child draws", [] {
    auto* w = new CVFXWrapper;
    w->setEffectName("carrier");
    w->start();
    gPyrelle->process(0.1f, 0);   // the carrier's particle starts the child, which copies the hook
    gPyrelle->process(0.1f, 0);   // the child's own particle
    const int hooked = gPyrelle->getLiveInstanceCount();
    delete w;
    CDisplayList list;
    CBoundingBox3D around;
    around.min = CVector(-10, -10, -10);
    around.max = CVector(10, 10, 10);
    list.visibleClipVolume.setToBox(around);
    list.masterClipVolume.setToBox(around);
    gPyrelle->addToDisplayList(list, 0);
    bool unhooked = true;
    for (int i = 0; i < list.nodeCount; ++i)
      unhooked = unhooked && list.nodes[i].callback != &CVFXWrapper::vfxRenderCallback;
    if (hooked != 2 || !unhooked || list.nodeCount != 2)
      std::fprintf(stderr, "%d instances, unhooked %d, %d nodes\n", hooked, int(unhooked), list.nodeCount);
    return hooked == 2 && unhooked && list.nodeCount == 2;
  });
}

}  // namespace
