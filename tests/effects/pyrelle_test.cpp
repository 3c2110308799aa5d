// The effects manager: handles and their serials, the instance pool and the
// display-list hazard, the cache and its loaders, placement, the instance's
// process order, the render order and culling, the sound and camera-shake
// modules, and the facade's script natives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "anim/skeleton_modelinstance.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects_test_support.h"
#include "game/game.h"
#include "game/game_view.h"
#include "render/display_list.h"
#include "tests/core/temp_disc.h"
#include "tools/pyb_writer.h"

namespace {

using pyltest::fatalMessageOf;

// A drawing module whose box, flags and draws the test sets and reads.
class CProbeModule : public CPyrelleModule {
public:
  // Sets bit 0x10 of classFlags when the probe is built, so each probe carries it before probe()
  // appends it to an effect.
  CProbeModule() { classFlags |= 0x10; }
  int getType() const override { return 90; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  uint32_t getDisplayListFlags() const override { return flags; }
  void calculateBoundingBox(CBoundingBox3D& b, CEffectInstance*) override { b = box; }
  // Records each dt it is given, so a test can count how often the instance processed this module
  // and with what step: the pre-warm slices, or none while hibernating.
  void process(float dt, CEffectInstance* instance) override { steps.push_back(dt); }
  // Pushes its own moduleIndex into the vector that probe() points drawn at; a node's draw order
  // is read back from that vector.
  void render(SDisplayListCallbackInfo*, CEffectInstance*) override { drawn->push_back(moduleIndex); }

  // Returned as-is as the module's display-list flags; tests replace it with 0x42 or 0x1 | 0x80 to
  // see how node flags are combined.
  uint32_t flags = 0x2;
  // Returned verbatim as the module's bounds, whatever the instance's position; tests build it
  // with boxAt.
  CBoundingBox3D box;
  std::vector<float> steps;
  std::vector<int>* drawn = nullptr;
};

// A cube around centre with half-extent half on each axis; for example, boxAt((0,0,-5), 1) gives
// min (-1,-1,-6) and max (1,1,-4).
CBoundingBox3D boxAt(const CVector& centre, float half) {
  CBoundingBox3D b;
  b.min = centre - CVector(half, half, half);
  b.max = centre + CVector(half, half, half);
  return b;
}

// Each test starts from a fresh init() and puts back the global serial, view position, view angles
// and screen frame it saved, so no test sees another's placement or serials.
class Pyrelle : public ::testing::Test {
protected:
  void SetUp() override {
    gPyrelle->init();
    // Saved because some tests write m_nLastSerial directly to force the wrap.
    m_savedSerial = gPyrelle->m_nLastSerial;
    m_savedViewPos = gPYLCurrentViewPos;
    m_savedViewAngles = gPYLCurrentViewOrient;
    m_savedScreen = *gPylScreenFrameInstance;
  }
  void TearDown() override {
    // Cleared before the cache reset because a kill made while this flag is set only marks the
    // instance and leaves its slot live (see the pending-kill test).
    game.m_bDisplayListPending = false;
    gPyrelle->resetEffectCache();
    gPyrelle->m_nLastSerial = m_savedSerial;
    // The camera-shake test registers views that live on its stack; they are dropped here so no
    // later code reaches them.
    gGameViewCount = 0;
    gGameViewList[0] = gGameViewList[1] = nullptr;
    gPYLCurrentViewPos = m_savedViewPos;
    gPYLCurrentViewOrient = m_savedViewAngles;
    *gPylScreenFrameInstance = m_savedScreen;
  }
  // Loads the effect as a package entry would, then caches it by name.
  CEffect* load(const char* name, const SPybEffect& e = {}, bool cache = true) {
    // The effect is serialised and handed to the package handler as an entry called name; the
    // handler skips a name it already holds and skips everything once the cache is full.
    const PybBytes bytes = writePyb(e);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CPyrelle::packageHandler__pyl(0, name, in);
    // With cache false the effect stays loaded but uncached, so a test can append probes first and
    // cache it with cacheEffectUngracefully itself.
    if (cache) {
      EXPECT_TRUE(gPyrelle->cacheEffectUngracefully(name));
    }
    // Null when the handler refused the entry.
    return gPyrelle->getEffect(name);
  }
  // Appends a probe to a loaded, not yet cached effect as a top-level module.
  CProbeModule* probe(CEffect* effect, int sortKey = 1) {
    // Must run before the effect is cached; the probe takes the next module slot, so its
    // moduleIndex equals its place in modules, which is what render() reports.
    auto* m = new CProbeModule;
    m->moduleIndex = effect->moduleCount;
    m->owner = effect;
    m->sortKey = sortKey;
    m->drawn = &drawn;
    effect->modules[effect->moduleCount++] = m;
    // Adding it as a child of the effect makes it a top-level module, so it is processed and
    // placed like the written ones.
    effect->addChild(m);
    return m;
  }
  // Owns the m_bDisplayListPending flag that the kill-deferral tests switch on and off.
  CGame game;
  std::vector<int> drawn;
  int m_savedSerial = 0;
  CVector m_savedViewPos;
  CEulerAngles m_savedViewAngles;
  SPylFrameInstance m_savedScreen;
};

// Handles put the pool slot above bit 16 and the serial in the low 16 bits; for example, 256 << 16
// | 1 is slot 256 with serial 1.
int slotOf(int handle) { return handle >> 16; }
int serialOf(int handle) { return handle & 0xFFFF; }

// ---- handles ---------------------------------------------------------------------------

TEST_F(Pyrelle, SerialsStartAtOneWrapAfter65535AndSkipThoseInUse) {
  load("spark");
  // The next serial after 65535 wraps to 1, never 0.
  gPyrelle->m_nLastSerial = 65535;
  const int first = gPyrelle->startEffect("spark", 0, true);
  EXPECT_EQ(serialOf(first), 1);
  // The next serial is 65535; the one after that wraps to 1, which first still holds, so 2 is
  // given instead.
  gPyrelle->m_nLastSerial = 65534;
  const int top = gPyrelle->startEffect("spark", 0, true);
  EXPECT_EQ(serialOf(top), 65535);
  const int wrapped = gPyrelle->startEffect("spark", 0, true);   // 1 is taken
  EXPECT_EQ(serialOf(wrapped), 2);
  EXPECT_TRUE(gPyrelle->isEffectActive(first) && gPyrelle->isEffectActive(top) && gPyrelle->isEffectActive(wrapped));
}

// Killing a frees its slot at once (no display list is pending), so the next start reuses that
// slot under a new serial.
TEST_F(Pyrelle, AFreedSlotIsReusedWithANewSerialAndTheOldHandleGoesStale) {
  load("spark");
  const int a = gPyrelle->startEffect("spark", 0, true);
  ASSERT_NE(a, 0);
  EXPECT_TRUE(gPyrelle->killEffect(a));
  const int b = gPyrelle->startEffect("spark", 0, true);
  EXPECT_EQ(slotOf(b), slotOf(a));
  EXPECT_NE(serialOf(b), serialOf(a));
  EXPECT_TRUE(gPyrelle->isEffectActive(b));

  const CVector p(1, 2, 3);
  const CMatrix m{};
  CXForm x;
  x.identity();
  // The old handle, zero, a slot number beyond the tested ones, the live slot with serial 0, and
  // -1; every entry point below must refuse each of them.
  for (int stale : {a, 0, 256 << 16 | 1, slotOf(b) << 16, -1}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(gPyrelle->getEffectInstance(stale), nullptr);
    EXPECT_FALSE(gPyrelle->killEffect(stale));
    EXPECT_FALSE(gPyrelle->releaseEffect(stale));
    EXPECT_FALSE(gPyrelle->isEffectActive(stale));
    EXPECT_FALSE(gPyrelle->setEffectPosition(stale, p));
    EXPECT_FALSE(gPyrelle->setEffectOrientation(stale, CEulerAngles(0, 1, 0)));
    EXPECT_FALSE(gPyrelle->setEffectOrientation(stale, m));
    EXPECT_FALSE(gPyrelle->setEffectPositionAndOrientation(stale, x));
    EXPECT_FALSE(gPyrelle->setEffectPositionAndOrientation(stale, p, CEulerAngles(0, 0, 0)));
    EXPECT_FALSE(gPyrelle->setEffectPositionAndOrientation(stale, p, m));
    EXPECT_FALSE(gPyrelle->setEffectDuration(stale, 1.0f));
    EXPECT_FALSE(gPyrelle->setEffectSetupDisplayListChainDataCallback(stale, nullptr, nullptr));
    EXPECT_FALSE(gPyrelle->attachEffectPositionAndOrientation(stale, &p, &m));
    EXPECT_FALSE(gPyrelle->attachEffectToDeformableModelTag(stale, nullptr, &p, &m, "null"));
    EXPECT_FALSE(gPyrelle->attachEffectToDeformableModelBone(stale, nullptr, &p, &m, 0));
    EXPECT_FALSE(gPyrelle->attachEffectSkeletalEmitterToDeformableModel(stale, nullptr, &p, &m));
    EXPECT_FALSE(gPyrelle->detachEffect(stale));
  }
  // Proves that the stale handle sharing b's slot changed nothing on b.
  EXPECT_TRUE(gPyrelle->isEffectActive(b));   // nothing reached the live one
}

TEST_F(Pyrelle, TheFullPoolAndUnknownNamesStartNothing) {
  load("spark");
  // An unknown name gives handle 0 rather than a fatal stop.
  EXPECT_EQ(gPyrelle->startEffect("nothing", 0, true), 0);
  // Fills the pool exactly; each of these starts must succeed.
  for (int i = 0; i < kPyrelleMaxInstances; ++i) ASSERT_NE(gPyrelle->startEffect("spark", 0, true), 0) << i;
  EXPECT_EQ(gPyrelle->startEffect("spark", 0, true), 0);
  // Resetting the instances frees every slot, so the live count drops back to zero.
  gPyrelle->resetEffectInstances();
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 0);
}

TEST_F(Pyrelle, AKillWhileTheDisplayListIsPendingWaitsForTheNextPass) {
  load("spark");
  const int h = gPyrelle->startEffect("spark", 0, true);
  game.m_bDisplayListPending = true;
  // The kill still reports success and makes the handle inactive, but the slot is not freed while
  // the flag is set.
  EXPECT_TRUE(gPyrelle->killEffect(h));
  EXPECT_FALSE(gPyrelle->isEffectActive(h));
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 1);   // nodes may still point into it
  game.m_bDisplayListPending = false;
  // The first pass after the flag clears frees the marked instance.
  gPyrelle->process(0.1f, 0);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 0);
}

TEST_F(Pyrelle, APassFreesInactiveInstancesOfEveryGroupButProcessesOnlyItsOwn) {
  load("spark");
  const int mine = gPyrelle->startEffect("spark", 0, true);
  const int other = gPyrelle->startEffect("spark", 1, true);
  const int otherDead = gPyrelle->startEffect("spark", 1, true);
  game.m_bDisplayListPending = true;
  // Killed while the list is pending, so it stays in its slot, inactive, until a pass.
  gPyrelle->killEffect(otherDead);
  game.m_bDisplayListPending = false;
  // The pass is for group 0: only mine ages by 0.5, yet otherDead in group 1 is freed too, which
  // leaves two live instances.
  gPyrelle->process(0.5f, 0);
  EXPECT_FLOAT_EQ(gPyrelle->getEffectInstance(mine)->age, 0.5f);
  EXPECT_FLOAT_EQ(gPyrelle->getEffectInstance(other)->age, 0.0f);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 2);
}

// ---- the cache ---------------------------------------------------------------------------

TEST_F(Pyrelle, WispenAndEmptyNamesSucceedWithoutCaching) {
  // Any name ending in .wsp, in any letter case, returns true with one warning naming the file and
  // caches nothing.
  for (const char* name : {"old.wsp", "OLD.WSP", "old.Wsp"}) {
    String error;
    CStrList warnings;
    EXPECT_TRUE(gPyrelle->cacheEffect(name, error, warnings));
    ASSERT_EQ(warnings.count, 1);
    EXPECT_EQ(std::string(warnings[0]),
              std::string("Wispen no longer supported.  Please replace '") + name + "' with a Pyrelle effect.");
  }
  String error;
  CStrList warnings;
  // An empty name and a null name both succeed without a warning.
  EXPECT_TRUE(gPyrelle->cacheEffect("", error, warnings));
  EXPECT_TRUE(gPyrelle->cacheEffect(nullptr, error, warnings));
  EXPECT_EQ(warnings.count, 0);
  EXPECT_EQ(gPyrelle->getCachedEffectCount(), 0);
}

TEST_F(Pyrelle, APackagedEffectIsUsableOnlyOnceCachedAndNamesMatchWithoutExtensionInAnyCase) {
  // The ._pyl name is stored without its extension, so "SPARKS.pyb" finds the same entry
  // regardless of case and extension.
  CEffect* e = load("Sparks._pyl", {}, false);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->cached);
  EXPECT_EQ(gPyrelle->getEffect("SPARKS.pyb"), e);
  // Starting an effect that is loaded but not cached is fatal, and the message uses the stored
  // name ("Sparks").
  EXPECT_EQ(fatalMessageOf([] { gPyrelle->startEffect("sparks", 0, true); }),
            "PYRELLE: Trying to start effect Sparks but it hasn't been cached.");
  load("sparks", {}, false);   // already held: the entry is skipped
  // The second entry was skipped, so only one effect is held.
  EXPECT_EQ(gPyrelle->getCachedEffectCount(), 1);
  // Caching by a name with a .pyb extension reaches the held effect; after that, starts succeed.
  EXPECT_TRUE(gPyrelle->cacheEffectUngracefully("sparks.pyb"));
  EXPECT_TRUE(e->cached);
  EXPECT_NE(gPyrelle->startEffect("sparks", 0, true), 0);
}

TEST_F(Pyrelle, The257thEffectIsRefused) {
  // Fills the table to kPyrelleMaxCachedEffects without caching any of them; the test expects that
  // to be 256.
  for (int i = 0; i < kPyrelleMaxCachedEffects; ++i) load(("e" + std::to_string(i)).c_str(), {}, false);
  EXPECT_EQ(gPyrelle->getCachedEffectCount(), 256);
  // The handler drops the entry silently, so the name is unknown afterwards.
  load("one_more", {}, false);   // the handler ignores a full cache
  EXPECT_EQ(gPyrelle->getEffect("one_more"), nullptr);
  String error;
  CStrList warnings;
  // A fresh name fails with an error stating the limit.
  EXPECT_FALSE(gPyrelle->cacheEffect("one_more", error, warnings));
  EXPECT_STREQ(error, "Too many effects already cached (256)");
  // A name already in the table needs no new entry, so it can still be cached.
  EXPECT_TRUE(gPyrelle->cacheEffect("e255", error, warnings));   // a held one still caches
}

TEST_F(Pyrelle, FilesComeFromTheEffectDirectoryWithThePlaceholderStandingIn) {
  std::vector<std::string> lines;
  // gRedTextEcho is a plain function pointer, so the lambda cannot capture lines; it reaches them
  // through this static.
  static std::vector<std::string>* sink;
  sink = &lines;
  auto* saved = gRedTextEcho;
  gRedTextEcho = [](const char* channel, const char* text) { sink->push_back(std::string(channel) + "|" + text); };
  {
    TempDisc disc;
    SPybEffect real;
    real.duration = 2.5f;
    disc.file("fx/burst.pyb", writePyb(real));
    // Mounts a disc holding only fx/burst.pyb.
    disc.mount();
    String error;
    CStrList warnings;
    // The .pyb extension is added to the bare name before the file is opened, and a missing file
    // caches nothing.
    EXPECT_FALSE(gPyrelle->cacheEffect("missing", error, warnings));
    EXPECT_STREQ(error, "Can't open 'missing.pyb'");
    EXPECT_EQ(gPyrelle->getCachedEffectCount(), 0);
    ASSERT_TRUE(gPyrelle->cacheEffect("burst.pyb", error, warnings)) << error;
    // The duration read back is the one written to the file, which shows the effect was loaded
    // from fx/.
    EXPECT_FLOAT_EQ(gPyrelle->getEffect("burst")->duration, 2.5f);
  }
  {
    TempDisc disc;
    // This disc has only the placeholder file, so any name that is not found falls back to it.
    disc.file("fx/placeholder.pyb", writePyb(SPybEffect{}));
    disc.mount();
    String error;
    CStrList warnings;
    // The missing effect still caches successfully, as the placeholder under the requested name,
    // and the not-found line goes to the Pyrelle debug channel.
    ASSERT_TRUE(gPyrelle->cacheEffect("gone", error, warnings)) << error;
    EXPECT_TRUE(gPyrelle->getEffect("gone")->cached);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(DEBUG_CHANNEL_PYRELLE) + "|PYRELLE: *ERROR* 'gone.pyb' was NOT FOUND! - using placeholder.\n");
  }
  // Restores the echo hook before lines goes out of scope.
  gRedTextEcho = saved;
}

TEST_F(Pyrelle, TheMemoryReportListsEachEffect) {
  load("alpha");
  load("beta");
  COutStreamMemory out;
  // The report opens with a header, then a column title, one row per held effect, and a total
  // naming the effect count (two here).
  gPyrelle->getMemoryUsageReport(out, true);
  const std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  EXPECT_EQ(text.rfind("-- Pyrelle ---------------------------------------\n", 0), 0u);
  EXPECT_NE(text.find("Name                                           Bytes\n"), std::string::npos);
  EXPECT_NE(text.find("alpha    "), std::string::npos);
  EXPECT_NE(text.find("Total for 2 Pyrelle (.PYL) particle effects"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// ---- placement -----------------------------------------------------------------------------

TEST_F(Pyrelle, PositionsOutOfRangeAreIgnoredYetTheCallSucceeds) {
  load("spark");
  const int h = gPyrelle->startEffect("spark", 0, true);
  CEffectInstance* fx = gPyrelle->getEffectInstance(h);
  // ±32767 on an axis is inside the accepted range and is stored.
  EXPECT_TRUE(gPyrelle->setEffectPosition(h, CVector(32767, -32767, 0)));
  EXPECT_EQ(fx->position, CVector(32767, -32767, 0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 32767.5 and a NaN component are both outside it: the call reports success and the position
  // keeps its old value.
  EXPECT_TRUE(gPyrelle->setEffectPosition(h, CVector(32767.5f, 0, 0)));
  EXPECT_TRUE(gPyrelle->setEffectPosition(h, CVector(0, nan, 0)));
  EXPECT_EQ(fx->position, CVector(32767, -32767, 0));
  CXForm x;
  // x of 40000 is out of range, so the transform form rejects the whole call and keeps the
  // orientation as well.
  x.setupLocalToParent(CVector(40000, 0, 0), CEulerAngles(0, 1, 0));
  const CMatrix before = fx->orientation;
  EXPECT_TRUE(gPyrelle->setEffectPositionAndOrientation(h, x));
  EXPECT_EQ(fx->orientation, before);   // the transform form stores nothing
  x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0, 1, 0));
  EXPECT_TRUE(gPyrelle->setEffectPositionAndOrientation(h, x));
  EXPECT_EQ(fx->position, CVector(1, 2, 3));
  // The stored orientation is the transpose of the transform's rotation, so row 0 column 2 equals
  // the transform's row 2 column 0.
  EXPECT_FLOAT_EQ(fx->orientation.m[0][2], x.m[2][0]);   // rotation rows transposed
  EXPECT_NE(fx->orientation.m[0][2], 0.0f);
  // The vector-and-angles form still turns it when the position is ignored.
  EXPECT_TRUE(gPyrelle->setEffectPositionAndOrientation(h, CVector(nan, 0, 0), CEulerAngles(0, 0, 0)));
  // A zero rotation gives an identity orientation, while the NaN position is ignored.
  EXPECT_FLOAT_EQ(fx->orientation.m[0][0], 1.0f);
  EXPECT_EQ(fx->position, CVector(1, 2, 3));
}

TEST_F(Pyrelle, PlacementAndAttachCallsWakeAHibernatingInstance) {
  load("spark");
  const int h = gPyrelle->startEffect("spark", 0, true);
  CEffectInstance* fx = gPyrelle->getEffectInstance(h);
  const CVector p(0, 0, 0);
  const CMatrix m = fx->orientation;
  CXForm x;
  x.identity();
  // Each placement or attach form must wake the instance when it succeeds; the tag form is left
  // out of this list.
  const std::vector<std::function<bool()>> calls = {
      [&] { return gPyrelle->setEffectPosition(h, p); },
      [&] { return gPyrelle->setEffectOrientation(h, CEulerAngles(0, 0, 0)); },
      [&] { return gPyrelle->setEffectOrientation(h, m); },
      [&] { return gPyrelle->setEffectPositionAndOrientation(h, x); },
      [&] { return gPyrelle->attachEffectPositionAndOrientation(h, &p, nullptr); },
      [&] { return gPyrelle->attachEffectToDeformableModelBone(h, nullptr, &p, &m, 0); },
      [&] { return gPyrelle->attachEffectSkeletalEmitterToDeformableModel(h, nullptr, &p, &m); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    // Put back to hibernating before each call, so each call is judged on its own.
    fx->state = CEffectInstance::eHibernating;
    EXPECT_TRUE(calls[i]());
    EXPECT_EQ(fx->state, int(CEffectInstance::eActive)) << i;
  }
  fx->state = CEffectInstance::eHibernating;
  // An out-of-range position is dropped before the wake-up, so the instance keeps hibernating.
  EXPECT_TRUE(gPyrelle->setEffectPosition(h, CVector(1e6f, 0, 0)));   // ignored: it sleeps on
  EXPECT_EQ(fx->state, int(CEffectInstance::eHibernating));
}

TEST_F(Pyrelle, LongTagNamesAreCutTo23Characters) {
  load("spark");
  const int h = gPyrelle->startEffect("spark", 0, true);
  const CVector p(0, 0, 0);
  CMatrix m;
  m.identity();
  // The 26-letter tag is cut to its first 23 letters, which leaves room for a terminator.
  EXPECT_TRUE(gPyrelle->attachEffectToDeformableModelTag(h, nullptr, &p, &m, "abcdefghijklmnopqrstuvwxyz"));
  EXPECT_STREQ(gPyrelle->getEffectInstance(h)->tagName, "abcdefghijklmnopqrstuvw");
}

// ---- instances ------------------------------------------------------------------------------

TEST_F(Pyrelle, AStartDelayRunsOutInTheSecondPassThenAgeCounts) {
  SPybEffect e;
  e.startDelay = 0.25f;
  load("late", e);
  const int h = gPyrelle->startEffect("late", 0, true);
  CEffectInstance* fx = gPyrelle->getEffectInstance(h);
  // A start delay keeps the new instance queued.
  EXPECT_EQ(fx->state, int(CEffectInstance::eQueued));
  // After the first pass 0.125 of the delay is left, so the instance stays queued and does not
  // age.
  gPyrelle->process(0.125f, 0);
  EXPECT_EQ(fx->state, int(CEffectInstance::eQueued));
  EXPECT_EQ(fx->age, 0.0f);
  // The delay runs out in this pass; the instance turns active and its age equals this pass's
  // 0.125.
  gPyrelle->process(0.125f, 0);
  EXPECT_EQ(fx->state, int(CEffectInstance::eActive));
  EXPECT_FLOAT_EQ(fx->age, 0.125f);
}

TEST_F(Pyrelle, PreWarmRunsWholeSlicesThenOneRemainder) {
  struct Case {
    float preWarm;
    int slices;          // calls of exactly one slice before the remainder
    float remainder;
  };
  // Case s counts as zero whole slices plus a remainder of s, so a slice is whole only while more
  // than one slice is left. The third case therefore holds only if 0.1 lies above two slices and
  // at most three.
  const float s = kPyrellePrerunDT;
  for (const Case& c : {Case{s, 0, s}, Case{2.5f * s, 2, 0.5f * s}, Case{0.1f, 2, 0.1f - s - s}}) {
    SCOPED_TRACE(c.preWarm);
    SPybEffect e;
    e.preWarmTime = c.preWarm;
    // The probe has to be added before caching, so the pre-warm steps at start reach it.
    CEffect* effect = load("warm", e, false);
    CProbeModule* m = probe(effect);
    gPyrelle->cacheEffectUngracefully("warm");
    ASSERT_NE(gPyrelle->startEffect("warm", 0, true), 0);
    // Pre-warm runs inside startEffect, so every step is recorded before the first process call.
    ASSERT_EQ(m->steps.size(), size_t(c.slices + 1));
    for (int i = 0; i < c.slices; ++i) EXPECT_EQ(m->steps[i], s);
    EXPECT_NEAR(m->steps.back(), c.remainder, 1e-6f);
    // Clears the cache so the next case's load of "warm" is not skipped as already held.
    gPyrelle->resetEffectCache();
  }

  // Times no real effect holds run as the longest pre-warm, at the start and
  // when a queued instance becomes active. In a child: a start that never
  // returns is the failure.
  const float longest = s * float(kPyrellePrerunMaxSlices);
  // Infinite and huge pre-warm times must each be cut to the longest pre-warm, both with a start
  // delay and without one.
  for (float huge : {std::numeric_limits<float>::infinity(), 3e38f, 1e9f, 1e5f})
    for (float delay : {0.0f, 0.05f}) {
      // Runs in a child process with a 30-second limit, so a start that loops forever fails the
      // test instead of hanging it.
      pyltest::expectInChildWithin(30, "pre-warm " + std::to_string(huge) + " after " + std::to_string(delay), [&] {
        SPybEffect e;
        e.preWarmTime = huge;
        e.startDelay = delay;
        CEffect* effect = load("warm", e, false);
        CProbeModule* m = probe(effect);
        gPyrelle->cacheEffectUngracefully("warm");
        if (gPyrelle->startEffect("warm", 0, true) == 0) return false;
        if (delay > 0.0f) {
          // When the delay runs out in this pass, the pre-warm runs first and then the pass's own
          // 0.1 step, which is removed before the slices are checked.
          gPyrelle->process(0.1f, 0);   // the delay runs out: pre-warm, then this pass's own step
          if (m->steps.empty() || m->steps.back() != 0.1f) return false;
          m->steps.pop_back();
        }
        float sum = 0.0f;
        for (float step : m->steps) {
          // Each slice has to be positive and no longer than one slice, allowing a small float
          // margin.
          if (!(step > 0.0f && step <= s * 1.0001f)) return false;
          sum += step;
        }
        const size_t most = size_t(kPyrellePrerunMaxSlices);
        // A cut pre-warm has to come out as the maximum number of slices, or one more for a
        // remainder, summing to the longest time within 0.05.
        return m->steps.size() >= most && m->steps.size() <= most + 1 && std::fabs(sum - longest) < 0.05f;
      });
    }
}

TEST_F(Pyrelle, ReleasedWithEmptySystemsEndsNextPassAndNoDurationNeverEnds) {
  SPybEffect e;
  // A particle system with no children never emits, so the effect has no particles to outlive a
  // release.
  e.modules.push_back(pybParticleSystem({}));
  e.own.children = {0};
  load("endless", e);
  const int h = gPyrelle->startEffect("endless", 0, true);
  // With no duration the instance stays active through 500 simulated seconds.
  for (int i = 0; i < 50; ++i) gPyrelle->process(10.0f, 0);
  EXPECT_EQ(gPyrelle->getEffectInstance(h)->state, int(CEffectInstance::eActive));
  // A release takes effect on the next pass, so the handle is still active right after it.
  EXPECT_TRUE(gPyrelle->releaseEffect(h));
  EXPECT_TRUE(gPyrelle->isEffectActive(h));
  // Once released, an effect whose systems are empty ends in the next pass and its slot is freed.
  gPyrelle->process(0.1f, 0);
  EXPECT_FALSE(gPyrelle->isEffectActive(h));
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 0);

  SPybEffect timed;
  timed.duration = 0.2f;
  load("timed", timed);
  const int t = gPyrelle->startEffect("timed", 0, true);
  // The 0.25 pass exceeds the 0.2 duration, so the instance is released within that pass and freed
  // on the following one.
  gPyrelle->process(0.25f, 0);   // runs out: Released for the rest of the pass
  EXPECT_EQ(gPyrelle->getEffectInstance(t)->state, int(CEffectInstance::eReleased));
  gPyrelle->process(0.1f, 0);
  EXPECT_EQ(gPyrelle->getEffectInstance(t), nullptr);
}

TEST_F(Pyrelle, AttachmentsPlaceTheInstanceEachPass) {
  SPybEffect framed;
  // One frame is needed so that frame 0's instance can be checked against the placement below.
  framed.frames = {pybEffectFrame()};
  load("spark", framed);
  const int h = gPyrelle->startEffect("spark", 0, true);
  CEffectInstance* fx = gPyrelle->getEffectInstance(h);
  CVector owner(4, 5, 6);
  CXForm turn;
  turn.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0, 0.5f, 0));
  CMatrix ownerRotation;
  // Builds the owner's rotation as the transpose of the transform, the same convention that
  // setEffectPositionAndOrientation stores.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) ownerRotation.m[r][c] = turn.m[c][r];
  // The effect keeps the pointers, so the owner's current values are copied on each pass rather
  // than when attaching.
  ASSERT_TRUE(gPyrelle->attachEffectPositionAndOrientation(h, &owner, &ownerRotation));
  gPyrelle->process(0.1f, 0);
  EXPECT_EQ(fx->position, owner);
  EXPECT_EQ(fx->orientation, ownerRotation);

  // The "null" tag is the model's own placement; a missing tag leaves it put.
  CDeformableModelInstance model;
  CVector modelPos(-1, 2, 7);
  // "NULL" matches the null tag regardless of case, so the instance follows the model's own
  // position and rotation pointers.
  ASSERT_TRUE(gPyrelle->attachEffectToDeformableModelTag(h, &model, &modelPos, &ownerRotation, "NULL"));
  gPyrelle->process(0.1f, 0);
  EXPECT_EQ(fx->position, modelPos);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fx->orientation.m[r][c], ownerRotation.m[r][c], 1e-6f);
  // The default model has no "hand" tag, so the pass leaves the last placement in place instead of
  // taking owner's (4,5,6).
  ASSERT_TRUE(gPyrelle->attachEffectToDeformableModelTag(h, &model, &owner, &ownerRotation, "hand"));
  gPyrelle->process(0.1f, 0);
  EXPECT_EQ(fx->position, modelPos);
  // Frame 0 carries the instance's placement.
  ASSERT_EQ(fx->frameInstances.count, 1);
  // Frame 0 carries the instance's translation, while the shared world frame stays at the origin.
  EXPECT_EQ(fx->frameInstances.getFrameInstance(0)->localToParent.getTrans(), modelPos);
  EXPECT_EQ(gPylWorldFrameInstance->localToParent.getTrans(), CVector(0, 0, 0));
}

// ---- render order, culling and the display list ---------------------------------------------

TEST_F(Pyrelle, RenderGroupsFollowSortKeysWithSixteenOfEach) {
  SPybEffect e;
  // Groups are built in ascending key order, and modules that share a key keep their module order.
  for (int key : {5, 1, 1}) {
    SPybModuleHeader h;
    h.sortKey = key;
    e.modules.push_back(pybDefaultModule(16, h));
  }
  CEffect* effect = load("keys", e);
  EXPECT_EQ(effect->renderGroups[0].count, 2);
  EXPECT_EQ(effect->renderGroups[0].moduleIndices[0], 1);
  EXPECT_EQ(effect->renderGroups[0].moduleIndices[1], 2);
  EXPECT_EQ(effect->renderGroups[1].count, 1);
  EXPECT_EQ(effect->renderGroups[1].moduleIndices[0], 0);
  // A count of -1 marks a group that is not used.
  EXPECT_EQ(effect->renderGroups[2].count, -1);

  SPybEffect same;
  // A group holds at most 16 modules, so the 17th module with the same key (index 16) is left out.
  for (int i = 0; i < 17; ++i) same.modules.push_back(pybDefaultModule(17));
  CEffect* full = load("same", same);
  EXPECT_EQ(full->renderGroups[0].count, 16);
  EXPECT_EQ(full->renderGroups[0].moduleIndices[15], 15);   // the 17th is left out
  EXPECT_EQ(full->renderGroups[1].count, -1);

  SPybEffect many;
  // Keys 20 down to 4 give 17 distinct keys; group g gets key 4 + g, which is module 16 - g, and
  // only 16 groups exist.
  for (int i = 0; i < 17; ++i) {
    SPybModuleHeader h;
    h.sortKey = 20 - i;
    many.modules.push_back(pybDefaultModule(20, h));
  }
  CEffect* keys = load("many", many);
  for (int g = 0; g < 16; ++g) EXPECT_EQ(keys->renderGroups[g].moduleIndices[0], 16 - g);   // key 4 upward
  // Key 20 (module 0), the 17th distinct key, is in no group.
  for (int g = 0; g < 16; ++g) EXPECT_NE(keys->renderGroups[g].moduleIndices[0], 0);
}

// The visible clip box spans ±10 and the master box ±50 around the origin, with the view 20 units
// back along -z; a box at x = 30 is therefore inside the master box but not visible.
class PyrelleDraw : public Pyrelle {
protected:
  void SetUp() override {
    Pyrelle::SetUp();
    list.visibleClipVolume.setToBox(boxAt(CVector(0, 0, 0), 10));
    list.masterClipVolume.setToBox(boxAt(CVector(0, 0, 0), 50));
    list.view = &view;
    view.position = CVector(0, 0, -20);
  }
  CDisplayList list;
  CBaseView view;
};

// Calls the node's draw callback the way the display list would when it reaches the node.
void runNode(CDisplayListNode* node) {
  SDisplayListCallbackInfo info;
  info.node = node;
  node->callback(&info);
}

TEST_F(PyrelleDraw, VisibleModulesAreDrawnFarthestFirstThroughTwoNodes) {
  CEffect* effect = load("draw", {}, false);
  CProbeModule* near = probe(effect);
  CProbeModule* far = probe(effect);
  CProbeModule* second = probe(effect);
  CProbeModule* hidden = probe(effect);
  // Seen from z = -20, near (centre z = -5) is closer than far (centre z = 5).
  near->box = boxAt(CVector(0, 0, -5), 1);
  far->box = boxAt(CVector(0, 0, 5), 1);
  second->box = boxAt(CVector(1, 0, 0), 1);
  // A module with different flags gets a node of its own, so the instance produces two nodes.
  second->flags = 0x1 | 0x80;
  // Outside the visible box, so it is neither placed nor drawn, yet its box still counts toward
  // the instance's bounds.
  hidden->box = boxAt(CVector(30, 0, 0), 1);
  gPyrelle->cacheEffectUngracefully("draw");
  // The effect's nodeKey is copied into the sortBias of each of its nodes.
  effect->nodeKey = 7.5f;
  const int h = gPyrelle->startEffect("draw", 0, true);
  int chained = 0;
  gPyrelle->setEffectSetupDisplayListChainDataCallback(
      h, [](CDisplayList&, CDisplayListNode*, void* user) { ++*static_cast<int*>(user); }, &chained);
  gPyrelle->addToDisplayList(list, 0);
  ASSERT_EQ(list.nodeCount, 2);
  // The chain-data callback runs once for each node the instance adds.
  EXPECT_EQ(chained, 2);
  // The mask drops kNodeNoInstance and the top three bits, which these checks leave aside.
  const uint32_t mask = ~uint32_t(kNodeNoInstance | 0xE0000000u);
  // The placed modules lack 0x40; the second-pass module's 0x80 reaches both nodes.
  EXPECT_EQ(list.nodes[0].flags & mask, 0x2082u);
  EXPECT_EQ(list.nodes[1].flags & mask, 0x2081u);
  EXPECT_EQ(list.nodes[0].sortBias, 7.5f);
  runNode(&list.nodes[0]);
  // Within a node the modules are drawn farthest from the view first.
  EXPECT_EQ(drawn, (std::vector<int>{far->moduleIndex, near->moduleIndex}));
  drawn.clear();
  runNode(&list.nodes[1]);
  EXPECT_EQ(drawn, std::vector<int>{second->moduleIndex});
  // The bounds take every box, seen or not.
  const CBoundingBox3D& b = gPyrelle->getEffectInstance(h)->bounds;
  // The bounds merge all four boxes: max.x 31 comes from the hidden box and min.z -6 from the near
  // one.
  EXPECT_EQ(b.max.x, 31.0f);
  EXPECT_EQ(b.min.z, -6.0f);
}

TEST_F(PyrelleDraw, NodeFlag0x40StaysOnlyWhileEveryPlacedModuleHasIt) {
  CEffect* effect = load("opts", {}, false);
  CProbeModule* m = probe(effect);
  m->box = boxAt(CVector(0, 0, 0), 1);
  // 0x40 stays on the node only while every placed module's flags have it.
  m->flags = 0x42;
  CProbeModule* unseen = probe(effect);
  unseen->box = boxAt(CVector(30, 0, 0), 1);   // not placed: does not count
  gPyrelle->cacheEffectUngracefully("opts");
  gPyrelle->startEffect("opts", 0, true);
  gPyrelle->addToDisplayList(list, 0);
  ASSERT_EQ(list.nodeCount, 1);
  EXPECT_EQ(list.nodes[0].flags & 0x3FF7u, 0x2042u);
  // Now inside the visible box, the second probe is placed; its flags of 0x2 lack 0x40, so the
  // node drops it.
  unseen->box = boxAt(CVector(2, 0, 0), 1);
  list.reset();
  gPyrelle->addToDisplayList(list, 0);
  ASSERT_EQ(list.nodeCount, 1);
  EXPECT_EQ(list.nodes[0].flags & 0x3FF7u, 0x2002u);
}

TEST_F(PyrelleDraw, AnUnseenEndlessEffectHibernatesAndWakesWhenSeenOrMoved) {
  CEffect* effect = load("sleepy", {}, false);
  CProbeModule* m = probe(effect);
  // Outside the visible box, so no module is placed and the instance has no duration; it meets the
  // hibernation test.
  m->box = boxAt(CVector(30, 0, 0), 1);
  gPyrelle->cacheEffectUngracefully("sleepy");
  const int h = gPyrelle->startEffect("sleepy", 0, true);
  CEffectInstance* fx = gPyrelle->getEffectInstance(h);
  gPyrelle->setEffectPosition(h, CVector(100, 0, 0));
  gPyrelle->addToDisplayList(list, 0);
  EXPECT_EQ(fx->state, int(CEffectInstance::eHibernating));
  EXPECT_EQ(list.nodeCount, 0);
  const size_t steps = m->steps.size();
  gPyrelle->process(0.1f, 0);
  // A hibernating instance is skipped by process: the probe gets no step and the age stays 0.
  EXPECT_EQ(m->steps.size(), steps);   // not processed while asleep
  EXPECT_EQ(fx->age, 0.0f);
  gPyrelle->addToDisplayList(list, 0);
  EXPECT_EQ(fx->state, int(CEffectInstance::eHibernating));
  // The module's box moved into view, but the stored bounds are not recomputed while the instance
  // sleeps, so it stays asleep.
  m->box = boxAt(CVector(0, 0, 0), 1);   // the module moves, the old bounds are still unseen
  gPyrelle->addToDisplayList(list, 0);
  EXPECT_EQ(fx->state, int(CEffectInstance::eHibernating));
  // Visibility is judged on the stored bounds; once these are in view the instance wakes and draws
  // in the same call.
  fx->bounds = boxAt(CVector(0, 0, 0), 1);   // bounds in view wake it and it draws
  gPyrelle->addToDisplayList(list, 0);
  EXPECT_EQ(fx->state, int(CEffectInstance::eActive));
  EXPECT_EQ(list.nodeCount, 1);
}

TEST_F(PyrelleDraw, OnlyEndlessUnattachedUnseenInstancesWithoutCodeInputsHibernate) {
  // Each case changes one thing from the plain setup (an unseen probe, the instance moved to x =
  // 100), so any difference in state comes from that change alone.
  auto outcome = [&](const char* name, const SPybEffect& e, auto prepare) {
    CEffect* effect = load(name, e, false);
    probe(effect)->box = boxAt(CVector(30, 0, 0), 1);
    gPyrelle->cacheEffectUngracefully(name);
    const int h = gPyrelle->startEffect(name, 0, true);
    gPyrelle->setEffectPosition(h, CVector(100, 0, 0));
    prepare(h);
    gPyrelle->addToDisplayList(list, 0);
    return gPyrelle->getEffectInstance(h)->state;
  };
  const CVector p(100, 0, 0);
  SPybEffect timed;
  timed.duration = 5.0f;
  EXPECT_EQ(outcome("timed", timed, [](int) {}), int(CEffectInstance::eActive));
  EXPECT_EQ(outcome("attached", {}, [&](int h) { gPyrelle->attachEffectPositionAndOrientation(h, &p, nullptr); }),
            int(CEffectInstance::eActive));
  SPybEffect input;
  input.variables = {pybFloatCodeInput("heat", 1.0f, 0.0f, 2.0f)};
  EXPECT_EQ(outcome("input", input, [](int) {}), int(CEffectInstance::eActive));
  EXPECT_EQ(outcome("inview", {}, [](int h) { gPyrelle->setEffectPosition(h, CVector(0, 0, 0)); }),
            int(CEffectInstance::eActive));
  // A released instance keeps the released state instead of hibernating.
  EXPECT_EQ(outcome("released", {}, [](int h) { gPyrelle->releaseEffect(h); }), int(CEffectInstance::eReleased));
  // Only the unchanged setup hibernates.
  EXPECT_EQ(outcome("plain", {}, [](int) {}), int(CEffectInstance::eHibernating));
}

// As many visible one-particle instances as the effect heap holds, more than
// the arena takes of their records: those that would cut into the reserve
// are not drawn in this view, and another caller's allocation of the whole
// reserve in the same frame still succeeds. In a child: the arena's fatal
// report is the failure.
TEST_F(PyrelleDraw, EffectNodesLeaveTheArenaReserveToTheFramesOtherCallers) {
  pyltest::expectInChildWithin(60, "a full heap of visible instances", [&] {
    SPybEffect e;
    SPybModuleHeader system;
    system.children = {1, 2, 3};
    e.modules.push_back(pybParticleSystem({}, system));
    SPybEmitter once;
    once.alongNormal = false;
    once.burst = true;
    once.burstCount = -3;      // one particle
    once.burstInterval = 0;    // every 100 s
    e.modules.push_back(pybEmitter(once));
    e.modules.push_back(pybQuadRenderer({}));
    e.modules.push_back(pybLifetime(1));   // 10 s: room for two particles
    e.variables = {pybFloatConstant(100.0f), pybFloatConstant(10.0f)};
    e.own.children = {0};
    load("dot", e);
    int started = 0;
    while (gPyrelle->startEffect("dot", 0, true) != 0) ++started;
    gPyrelle->process(0.1f, 0);
    gPyrelle->addToDisplayList(list, 0);
    // The average arena bytes taken per node.
    const int record = list.nodeCount > 0 ? list.arenaUsed / list.nodeCount : 0;
    const int left = CDisplayList::kArenaBytes - list.arenaUsed;
    // Holds when more instances started than the arena fits at 2128 bytes each, and some, but not
    // all, got nodes, each costing at least that much.
    const bool refusedSome = started > CDisplayList::kArenaBytes / 2128 && list.nodeCount > 0 &&
                             list.nodeCount < started && record >= 2128;
    // Nodes were added only until one more would have reached into the reserve, so what is left is
    // at least the reserve and less than the reserve plus one node.
    const bool keptReserve = left >= kPyrelleDisplayListArenaReserve && left < kPyrelleDisplayListArenaReserve + record;
    // The whole reserve has to be allocatable in the same frame; in the child, the arena's fatal
    // report on failure fails the test.
    list.allocUserData(kPyrelleDisplayListArenaReserve, nullptr);
    if (!refusedSome || !keptReserve)
      std::fprintf(stderr, "%d started, %d nodes of %d bytes, %d bytes left\n", started, list.nodeCount, record, left);
    return refusedSome && keptReserve;
  });
}

// ---- camera shake --------------------------------------------------------------------------

TEST_F(Pyrelle, ACameraShakeFiresOnceForInstancesStartedTogether) {
  // Both views live on the stack; TearDown removes them from the global list.
  CGameView a, b;
  gGameViewList[0] = &a;
  gGameViewList[1] = &b;
  gGameViewCount = 2;
  SPybEffect e;
  e.modules = {pybCameraShakeModule({0.0f, 1.0f, 2.0f, 0.1f, 0.1f, 1.0f})};
  e.own.children = {0};
  CEffect* effect = load("shake", e);
  // fired belongs to the effect's module, so every instance of "shake" shares it.
  auto* shake = static_cast<CPyrelleCameraShake*>(effect->modules[0]);
  gPyrelle->startEffect("shake", 0, true);
  gPyrelle->startEffect("shake", 0, true);
  EXPECT_FALSE(shake->fired);
  // A pass of zero length leaves age at 0, which is not past the start time, so nothing fires yet.
  gPyrelle->process(0.0f, 0);   // age 0 is not past a start time of 0
  EXPECT_EQ(a.scriptShaker.timeLeft, 0.0f);
  gPyrelle->process(0.1f, 0);
  // The views' shakers are not processed here: a second start would show as
  // a shaker put back to its full time after the tick below.
  a.scriptShaker.timeLeft -= 0.25f;
  gPyrelle->process(0.1f, 0);
  // 1.0 - 0.25 = 0.75 shows the shake was not started again, even though two instances run.
  EXPECT_FLOAT_EQ(a.scriptShaker.timeLeft, 0.75f);
  // The firing reached every registered view, with the duration, strength and ramp-up taken from
  // the module's values.
  EXPECT_EQ(b.scriptShaker.duration, 1.0f);
  EXPECT_EQ(a.scriptShaker.strength, 2.0f);
  EXPECT_EQ(a.scriptShaker.rampUpTime, 0.1f);

  SPybEffect quiet;
  quiet.modules = {pybCameraShakeModule({0.0f, 1.0f, 0.0f, 0.1f, 0.1f, 1.0f})};
  quiet.own.children = {0};
  CEffect* silent = load("quiet", quiet);
  gPyrelle->startEffect("quiet", 0, true);
  gPyrelle->process(0.1f, 0);
  EXPECT_TRUE(static_cast<CPyrelleCameraShake*>(silent->modules[0])->fired);
  // The module is marked fired, but a strength of 0 starts no shake, so the earlier strength of 2
  // remains.
  EXPECT_EQ(a.scriptShaker.strength, 2.0f);   // a shake of strength 0 starts nothing
}

// ---- script natives ------------------------------------------------------------------------

TEST_F(Pyrelle, TheLodAlphaTableRampsEachRow) {
  // Row 0 is a step: 0 at 0 and 255 for every other input.
  EXPECT_EQ(CPyrelle::lodAlpha[0][0], 0);
  EXPECT_EQ(CPyrelle::lodAlpha[0][1], 255);
  EXPECT_EQ(CPyrelle::lodAlpha[0][255], 255);
  for (int c : {1, 7, 128, 255}) {
    EXPECT_EQ(CPyrelle::lodAlpha[c][0], 0) << c;
    EXPECT_EQ(CPyrelle::lodAlpha[c][255], 255) << c;
    const float x = 100.0f;
    // Each row raises the remaining fraction to the power 255/c; for row 255 the exponent is 1, so
    // 255 * (100/255) + 0.5 = 100.5 truncates to 100.
    const float v = 255.0f * (1.0f - float(std::pow(double(1.0f - x / 255.0f), double(255.0f / float(c))))) + 0.5f;
    EXPECT_EQ(CPyrelle::lodAlpha[c][100], uint8_t(int(v))) << c;
  }
  EXPECT_EQ(CPyrelle::lodAlpha[255][100], 100);
}

}  // namespace

// ---- the sound module ---------------------------------------------------------------------

#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "platform/sound_handle.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

namespace {

// Lets the sound engine resolve a file by its disc path and get its length from the opened file;
// it returns false when the path has no entry or cannot be opened.
bool lookUpLooseFile(SFileInfo* info) {
  int32_t entry = DVDConvertPathToEntrynum(info->name);
  DVDFileInfo file;
  if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
  info->physical.entryNum = entry;
  info->offset = 0;
  info->size = info->uncompressedSize = int32_t(file.length);
  DVDClose(&file);
  return true;
}

// Builds the sound banks on a temporary disc (Global holds the start and end play events as short
// tones), starts the engine with a manual clock, and loads "noisy", whose one sound module names
// those two events.
class PyrelleSound : public Pyrelle {
protected:
  void SetUp() override {
    Pyrelle::SetUp();
    const std::string banks = "sound/GeneratedSoundBanks/Wii/";
    CSoundBankWriter globals("Global");
    globals.playEvent("Play_Start", writeToneWav(440, 0.1, 0.5, 24000));
    globals.playEvent("Play_End", writeToneWav(880, 0.1, 0.5, 24000));
    disc.file(banks + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    disc.file(banks + "Global.bnk", globals.bytes());
    disc.file(banks + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    disc.mount();
    DVDInit();
    // Points the resolver at the loose files on the temporary disc; TearDown puts back the normal
    // resolver.
    gSoundGetFileInfo = lookUpLooseFile;
    hostAudioSetManualClock(true);
    ASSERT_TRUE(gSound->init(nullptr, false));
    ASSERT_TRUE(startId.find("Play_Start"));
    ASSERT_TRUE(endId.find("Play_End"));
    SPybEffect e;
    e.modules = {pybSoundModule("Play_Start", "Play_End")};
    e.own.children = {0};
    load("noisy", e);
    // Drains the events posted during setup, so each test sees only its own.
    hostAudioTakePostedEvents();
  }
  void TearDown() override {
    // The instances are ended first, so any end sound is posted while the engine still runs; only
    // then is the engine killed.
    Pyrelle::TearDown();   // ends the instances while the engine still runs
    gSound->kill();
    hostAudioSetManualClock(false);
    gSoundGetFileInfo = &getFileInfo;
  }
  // Returns and clears the events posted since the last call.
  std::vector<AkUniqueID> played() { return hostAudioTakePostedEvents(); }
  std::vector<AkUniqueID> ids(std::initializer_list<const HSound*> sounds) {
    std::vector<AkUniqueID> out;
    for (const HSound* s : sounds) out.push_back(AkUniqueID(s->id));
    return out;
  }
  TempDisc disc;
  HSound startId, endId;
};

TEST_F(PyrelleSound, StartThenEndSoundOnceEachAtTheInstance) {
  const int h = gPyrelle->startEffect("noisy", 0, true);
  // Starting the effect registers an audio object for the instance.
  EXPECT_EQ(hostAudioRegisteredObjectCount() > 0, true);
  gPyrelle->setEffectPosition(h, CVector(3, 4, 5));
  gPyrelle->process(0.1f, 0);
  // The first pass posts the start event once, on an object placed at the instance's position.
  EXPECT_EQ(played(), ids({&startId}));
  HostAudioObjectInfo info{};
  ASSERT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &info));
  EXPECT_FLOAT_EQ(info.position.Position.X, 3.0f);
  EXPECT_FLOAT_EQ(info.position.Position.Z, 5.0f);
  gPyrelle->process(0.1f, 0);
  // The start event does not repeat on later passes.
  EXPECT_TRUE(played().empty());
  gPyrelle->releaseEffect(h);
  gPyrelle->process(0.1f, 0);
  // The pass after the release posts the end event.
  EXPECT_EQ(played(), ids({&endId}));
  gPyrelle->killEffect(h);
  // The end event is posted only once, so the kill adds none.
  EXPECT_TRUE(played().empty());   // the end sound played already
}

TEST_F(PyrelleSound, ReleasedBeforeItsFirstPassPlaysNeitherAndAKillPlaysTheEnd) {
  const int quiet = gPyrelle->startEffect("noisy", 0, true);
  // Released before any pass has run: the start event was never posted, so no end event follows
  // either.
  gPyrelle->releaseEffect(quiet);
  gPyrelle->process(0.1f, 0);
  gPyrelle->process(0.1f, 0);
  EXPECT_TRUE(played().empty());

  const int killed = gPyrelle->startEffect("noisy", 0, true);
  gPyrelle->process(0.1f, 0);
  EXPECT_EQ(played(), ids({&startId}));
  // A kill posts the end event at once, without waiting for a pass.
  gPyrelle->killEffect(killed);
  EXPECT_EQ(played(), ids({&endId}));
}

// This uses the base fixture, so no sound engine was started; the sound module must neither stop
// the effect nor block its end.
TEST_F(Pyrelle, ASoundEffectWithoutASoundEngineRunsSilently) {
  SPybEffect e;
  e.modules = {pybSoundModule("Play_Start", "Play_End")};
  e.own.children = {0};
  load("mute", e);
  const int h = gPyrelle->startEffect("mute", 0, true);
  ASSERT_NE(h, 0);
  gPyrelle->process(0.1f, 0);
  gPyrelle->releaseEffect(h);
  gPyrelle->process(0.1f, 0);
  EXPECT_FALSE(gPyrelle->isEffectActive(h));   // released with no systems: ended
}

// ---- script natives -------------------------------------------------------------------------

class PyrelleNatives : public Pyrelle {
protected:
  void SetUp() override {
    Pyrelle::SetUp();
    // The VM is set up before the facade's class init, and the exception code is zeroed so each
    // test reads only the raises it causes.
    VelmorVirtualMachine::init();
    ParticleFxGlobals::initClass();
    VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  }
  void TearDown() override {
    VelmorVirtualMachine::kill();
    Pyrelle::TearDown();
  }
  // Turns a script declaration into its canonical name, looks up the exported native and returns
  // its function; if the export is missing it returns null after a failed expectation.
  VelmorNativeFunction native(const char* declaration) {
    char name[256];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(nullptr, declaration, name, sizeof name, &frame));
    const VelmorExport* e = VelmorVirtualMachine::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VelmorVirtualMachine::nativeFromAddress(e->value) : nullptr;
  }
  // Lays out the call frame: an int at 0, the name at 4, the position vector at 8 and the angles
  // vector at 20; the native writes its returned handle over offset 0.
  int start(const char* name, const CVector& position, const CVector& angles) {
    uint8_t frame[32] = {};
    // Seeded with 77, so reading 0 afterwards shows the native wrote a result of 0.
    setFrameInt(frame, 0, 77);
    setFrameString(frame, 4, name);
    setFrameVector(frame, 8, position);
    setFrameVector(frame, 20, angles);
    native("int startEffect(string effectName, vector position, vector orientation)")(frame);
    return frameInt(frame, 0);
  }
};

TEST_F(PyrelleNatives, StartingBeforeCachingRaisesAndGivesNoHandle) {
  // An unknown name raises -10 with a message about caching and returns handle 0.
  EXPECT_EQ(start("flare", CVector(1, 2, 3), CVector(0, 0, 0)), 0);
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  EXPECT_STREQ(VelmorVirtualMachine::nativeFunctionExceptionMessage, "Cannot find effect 'flare', did you cache it?");

  // Loaded from a package but not cached: the same, where the engine would stop.
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  load("flare", {}, false);
  // Loaded from a package but not cached, the effect is refused the same way and no instance is
  // created.
  EXPECT_EQ(start("flare", CVector(1, 2, 3), CVector(0, 0, 0)), 0);
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 0);

  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  uint8_t cache[4] = {};
  setFrameString(cache, 0, "flare");
  // After the cache native runs, starting succeeds without raising.
  native("void cacheEffect(string effectName)")(cache);
  const int h = start("flare", CVector(1, 2, 3), CVector(0, 0.5f, 0));
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, 0);
  CEffectInstance* fx = gPyrelle->getEffectInstance(h);
  ASSERT_NE(fx, nullptr);
  // The position vector is stored as given, and the angles' y turns the orientation, which gives
  // sin(0.5) in row 0 column 2.
  EXPECT_EQ(fx->position, CVector(1, 2, 3));
  EXPECT_NEAR(fx->orientation.m[0][2], std::sin(0.5f), 1e-5f);   // y is the heading

  uint8_t kill[4] = {};
  setFrameInt(kill, 0, h);
  native("void killEffect(int handle)")(kill);
  EXPECT_FALSE(gPyrelle->isEffectActive(h));
  // The handle's serial no longer matches, so the second kill is ignored without raising.
  native("void killEffect(int handle)")(kill);   // stale now: nothing raised
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, 0);
}

}  // namespace
