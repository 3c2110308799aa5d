// The effect emitter: its timelines by type, release and kill, the glow and
// its flicker, the camera pin, its collision answer, natives, remote calls,
// registration and saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../framework/vm_test_util.h"
#include "actors/emitter.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "framework/script_entity.h"
#include "game/game_view.h"
#include "render/dynamic_light_queue.h"
#include "tools/pyb_writer.h"

namespace {

using VM = VelmorVirtualMachine;

// Starts the effect system, clears the light queue, fixes the seed at 4242, and registers a
// 2-second effect under the name spark. TearDown resets effect instances and cache, and restores
// the light count, main view and seed.
class EmitterTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gPyrelle->init();
    savedSeed = gRandomNumber.load();
    gRandomNumber = 4242;
    savedMainView = gMainView;
    gDynamicLightQueue->count = 0;
    SPybEffect effect;
    effect.duration = 2.0f;
    const PybBytes bytes = writePyb(effect);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    // The written effect bytes are registered under the name spark, so an emitter with fxName
    // spark can cache it in setup.
    CPyrelle::packageHandler__pyl(0, "spark", in);
  }
  void TearDown() override {
    gPyrelle->resetEffectInstances();
    gPyrelle->resetEffectCache();
    gDynamicLightQueue->count = 0;
    gMainView = savedMainView;
    gRandomNumber = savedSeed;
    VmTest::TearDown();
  }
  void setUp(CEmitter& e) {
    String error;
    ASSERT_TRUE(e.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // Processes one frame; true when it queued the glow (the emitter emitted).
  bool frame(CEmitter& e, float dt = 0.1f) {
    // Clearing the count first makes count == 1 mean that this frame queued exactly the glow's
    // light.
    gDynamicLightQueue->count = 0;
    e.process(dt);
    return gDynamicLightQueue->count == 1;
  }
  std::string frames(CEmitter& e, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += frame(e) ? '1' : '0';
    return s;
  }
  static CEffectInstance* instance(int handle) { return gPyrelle->getEffectInstance(handle); }
  CStrList warnings;
  int32_t savedSeed = 0;
  CBaseView* savedMainView = nullptr;
};

// A glowing emitter of the type, with the given emit and wait ranges.
void glowing(CEmitter& e, int type, float maxEmit = 0.0f) {
  e.emitterActiveType = type;
  e.maxEmitTime = maxEmit;
  // Radius 4 becomes the queued light's fall-off.
  e.addGlow = 1;
  e.glowRadius = 4.0f;
}

TEST_F(EmitterTest, EachTypeFollowsItsTimeline) {
  const struct {
    int type;
    float maxEmit;
    const char* emits;
  } rows[] = {
      {0, 0.0f, "10000"},    // placed one-shot: its first frame only
      {0, 0.25f, "11000"},   // while the emit timer lasts
      {1, 0.0f, "01010"},    // all times 0: one emitting frame, one waiting
      {2, 0.0f, "11111"},
      {3, 0.0f, "00000"},
  };
  // Each row sets up a fresh glowing emitter and reads five 0.1 s frames as a string of 1 for
  // emitting and 0 for quiet.
  for (const auto& r : rows) {
    CEmitter e;
    glowing(e, r.type, r.maxEmit);
    setUp(e);
    EXPECT_EQ(frames(e, 5), r.emits) << r.type << " " << r.maxEmit;
  }
  // A one-shot with only a glow flashes once on each start.
  CEmitter once;
  glowing(once, 0);
  setUp(once);
  EXPECT_EQ(frames(once, 2), "10");
  // Each activate(true) restarts the one-shot, which again emits for its first frame only.
  once.activate(true);
  EXPECT_EQ(frames(once, 2), "10");
  once.activate(true);
  EXPECT_EQ(frames(once, 2), "10");
  // Master switch off: nothing, and the state follows.
  CEmitter off;
  glowing(off, 2);
  // With the switch cleared before setup, type 2 never emits and emitterState stays 0.
  off.emitterActive = 0;
  setUp(off);
  EXPECT_EQ(frames(off, 2), "00");
  EXPECT_EQ(off.emitterState, 0);
}

TEST_F(EmitterTest, CyclingDrawsItsEmitAndWaitPeriods) {
  // The first emit period is 0.5 s at 0.125 s a step: three frames leave 0.125 on the timer, and
  // the fourth reaches 0 and starts the wait.
  const float dt = 0.125f;
  CEmitter e;
  glowing(e, 1, 0.5f);
  e.minEmitTime = 0.2f;
  e.minWaitTime = 0.3f;
  e.maxWaitTime = 0.7f;
  setUp(e);
  EXPECT_EQ(e.emitTimer, 0.5f);   // the first period is the longest
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame(e, dt)) << i;
  // The seed is taken just before the frame that draws the wait, so the test can redo that single
  // draw.
  const int32_t seed = gRandomNumber.load();
  EXPECT_FALSE(frame(e, dt));   // the emit timer reached 0: the wait begins with one draw
  // One step of the linear congruential formula, scaled into [0,1). The wait is minWait plus that
  // fraction of maxWait - minWait, e.g. r = 0.5 gives 0.3 + 0.2 = 0.5 s.
  const float r = float(int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7FFFFFFFu)) / 2147483648.0f;
  const float wait = 0.3f + r * 0.4f;
  EXPECT_FLOAT_EQ(e.waitTimer, wait);
  // During the wait the switch stays on while emitterState reads 0.
  EXPECT_EQ(e.emitterActive, 1);
  EXPECT_EQ(e.emitterState, 0);
  int frames = 1;
  while (!frame(e, dt) && frames < 20) ++frames;
  EXPECT_EQ(frames, int(std::ceil(wait / dt)));
  EXPECT_EQ(e.emitterState, 1);
  // The next emit period is drawn between minEmitTime 0.2 and maxEmitTime 0.5.
  EXPECT_GE(e.emitTimer, 0.2f - 1e-6f);
  EXPECT_LE(e.emitTimer, 0.5f);
}

TEST_F(EmitterTest, TheEffectRunsWhileEmittingReleaseLetsItDieKillRemovesIt) {
  CEmitter e;
  e.fxName = "spark";
  e.pos.set(1, 2, 3);
  setUp(e);   // continuous
  // Setup gives the emitter a unit box centred on its origin.
  EXPECT_EQ(e.localBox.min, CVector(-0.5f, -0.5f, -0.5f));
  e.process(0.1f);
  const int first = e.effectHandle;
  ASSERT_TRUE(gFx->isEffectActive(first));
  EXPECT_EQ(instance(first)->duration, 0.0f);   // no time limit
  EXPECT_EQ(instance(first)->position, CVector(1, 2, 3));
  // The same handle survives a second frame, because a new effect is started only when the held
  // one is no longer active.
  e.process(0.1f);
  EXPECT_EQ(e.effectHandle, first);
  // An effect that ended is started again while the emitter emits.
  gFx->killEffect(first);
  e.process(0.1f);
  const int second = e.effectHandle;
  EXPECT_NE(second, first);
  EXPECT_TRUE(gFx->isEffectActive(second));
  // Moving the emitter moves the effect.
  const CVector to(5, 0, 5);
  e.setPos(&to, nullptr);
  EXPECT_EQ(instance(second)->position, to);

  // release puts the effect into its released state, forgets the handle and clears the switch, but
  // the effect itself stays active.
  e.release();
  EXPECT_EQ(e.effectHandle, 0);
  EXPECT_EQ(e.emitterActive, 0);
  EXPECT_EQ(instance(second)->state, CEffectInstance::eReleased);
  EXPECT_TRUE(gFx->isEffectActive(second));   // dies out on its own

  // activate(true) starts an effect at once without waiting for process; activate(false) kills it
  // and clears the handle.
  e.activate(true);
  const int third = e.effectHandle;
  ASSERT_TRUE(gFx->isEffectActive(third));
  e.activate(false);
  EXPECT_FALSE(gFx->isEffectActive(third));
  EXPECT_EQ(e.effectHandle, 0);

  // Type 3 never emits and kills whatever it holds each frame.
  e.emitterActiveType = 3;
  e.emitterActive = 1;
  e.effectHandle = gFx->startEffect("spark", 0, true);
  const int held = e.effectHandle;
  e.process(0.1f);
  EXPECT_FALSE(gFx->isEffectActive(held));
  EXPECT_EQ(e.effectHandle, 0);

  // Stopping the processing kills the effect but keeps the stale handle.
  e.emitterActiveType = 2;
  e.process(0.1f);
  const int running = e.effectHandle;
  e.stopProcessing(CActorBase::eStopProcessing_Default);
  EXPECT_FALSE(gFx->isEffectActive(running));
  EXPECT_EQ(e.effectHandle, running);
}

TEST_F(EmitterTest, AOneShotStartedByScriptPlaysOutAndClearsItsSwitch) {
  CEmitter e;
  glowing(e, 0);
  e.fxName = "spark";
  setUp(e);
  // A placed one-shot keeps its switch on through setup so it fires on its first frame, with the
  // effect's own 2 s duration.
  EXPECT_EQ(e.emitterActive, 1);
  EXPECT_TRUE(frame(e));   // the placed one-shot fires
  const int placed = e.effectHandle;
  ASSERT_TRUE(gFx->isEffectActive(placed));
  EXPECT_EQ(instance(placed)->duration, 2.0f);   // its own length
  // The handle is dropped by hand so the scripted start makes a fresh effect. A scripted one-shot
  // clears emitterActive at once, so the next frame queues no glow.
  e.effectHandle = 0;
  e.activate(true);
  EXPECT_EQ(e.emitterActive, 0);
  const int started = e.effectHandle;
  ASSERT_TRUE(gFx->isEffectActive(started));
  EXPECT_FALSE(frame(e));   // no glow
  e.activate(false);
  // For this one-shot, a kill forgets the handle but leaves the effect running to its end.
  EXPECT_TRUE(gFx->isEffectActive(started));   // kill leaves it to its end
  EXPECT_EQ(e.effectHandle, 0);

  // Set-up kills a running effect and forgets the handle.
  e.effectHandle = started;
  setUp(e);
  EXPECT_FALSE(gFx->isEffectActive(started));
  EXPECT_EQ(e.effectHandle, 0);
  // An effect that cannot be cached fails set-up.
  CEmitter missing;
  missing.fxName = "no_such_effect";
  String error;
  // An fxName absent from the effect cache makes setup return false with a non-empty error.
  EXPECT_FALSE(missing.setup(error, warnings));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(EmitterTest, TheGlowFlickersWithinTheColoursAndIsQueuedEachFrame) {
  CEmitter e;
  glowing(e, 2);
  e.pos.set(7, 8, 9);
  e.shouldFlicker = 1;
  e.flickerAmount = 50;
  e.startColor = 0x102030;
  e.endColor = 0x405060;
  e.currentColor = 0x203040;
  setUp(e);
  for (int f = 0; f < 20; ++f) {
    // The reference: three draws in the order red, green, blue, each held to its channel's range.
    const int32_t seed = gRandomNumber.load();
    // The flickered colour always has alpha 0xFF.
    uint32_t expected = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
      // Bounds come per channel from startColor and endColor: red 0x10..0x40, green 0x20..0x50,
      // blue 0x30..0x60. For example, red 0x20 plus a draw of 45 gives 0x4D, which is held to
      // 0x40.
      const int low = (0x102030 >> shift) & 0xFF, high = (0x405060 >> shift) & 0xFF;
      int v = int((e.currentColor >> shift) & 0xFF) + iRand(-50, 50);
      v = v < low ? low : v > high ? high : v;
      expected |= uint32_t(v) << shift;
    }
    // Rewinds the generator so process makes the same three draws the reference used.
    gRandomNumber = seed;
    ASSERT_TRUE(frame(e));
    EXPECT_EQ(e.currentColor, expected) << f;
    const CDynamicLightInfo& light = gDynamicLightQueue->lights[0];
    EXPECT_EQ(light.color, expected);
    EXPECT_EQ(light.position, CVector(7, 8, 9));
    // The light sits at the emitter's position with the glow radius as fall-off.
    EXPECT_EQ(light.fallOff, 4.0f);
  }
  // Equal bounds hold the colour.
  e.startColor = e.endColor = 0x336699;
  // With equal bounds each channel clamps to its single value whatever it drew, giving 0xFF336699.
  frame(e);
  EXPECT_EQ(e.currentColor, 0xFF336699u);
  // Without flicker the colour is queued as it is.
  e.shouldFlicker = 0;
  // Without flicker the colour, including its zero alpha byte, is queued unchanged.
  e.currentColor = 0x00ABCDEF;
  frame(e);
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x00ABCDEFu);

  // A negative range is taken as 0, with a warning.
  CEmitter negative;
  glowing(negative, 2);
  negative.shouldFlicker = 1;
  // Setup sets a negative flickerAmount to 0 with one warning. Flicker still draws random numbers,
  // but the zero range leaves 0x808080 with alpha 0xFF.
  negative.flickerAmount = -5;
  negative.startColor = 0x000000;
  negative.endColor = 0xFFFFFF;
  negative.currentColor = 0x808080;
  warnings.removeAll();
  setUp(negative);
  EXPECT_EQ(negative.flickerAmount, 0);
  EXPECT_EQ(warnings.count, 1);
  const int32_t before = gRandomNumber.load();
  frame(negative);
  EXPECT_EQ(negative.currentColor, 0xFF808080u);
  EXPECT_NE(gRandomNumber.load(), before);
}

TEST_F(EmitterTest, TheCameraPinFollowsTheMainView) {
  CEmitter e;
  e.fxName = "spark";
  e.pos.set(1, 1, 1);
  setUp(e);
  e.attachToCamera(true);
  // With the camera pin on but no main view, process leaves the position as it was.
  gMainView = nullptr;
  e.process(0.1f);
  EXPECT_EQ(e.pos, CVector(1, 1, 1));
  CGameView view;
  view.position.set(4, 5, 6);
  view.orientation = CEulerAngles{0.1f, 0.2f, 0.3f};
  gMainView = &view;
  // With a main view set, each frame copies its position and orientation to the emitter, and the
  // held effect moves with it.
  e.process(0.1f);
  EXPECT_EQ(e.pos, CVector(4, 5, 6));
  EXPECT_EQ(e.orient, view.orientation);
  view.position.set(-2, 0, 0);
  e.process(0.1f);
  EXPECT_EQ(instance(e.effectHandle)->position, CVector(-2, 0, 0));
  // Unpinning leaves the emitter where the camera last put it.
  e.attachToCamera(false);
  view.position.set(9, 9, 9);
  e.process(0.1f);
  EXPECT_EQ(e.pos, CVector(-2, 0, 0));
}

TEST_F(EmitterTest, CollidesOnlyWithBoundingBoxQueries) {
  CEmitter e;
  e.pos.set(10, 0, 0);
  setUp(e);
  // Only purpose 7 collides: the ray at x 10.4 is inside the 0.5 half-width box around x 10 and
  // adds one result. Every other purpose returns false with no results.
  for (int purpose = 0; purpose <= 12; ++purpose) {
    CCollisionInfo q;
    q.setupRay({10.4f, -5, 0}, {10.4f, 5, 0});
    q.purpose = purpose;
    EXPECT_EQ(e.collideWithMe(q), purpose == 7) << purpose;
    EXPECT_EQ(q.getResultCount(), purpose == 7 ? 1 : 0) << purpose;
  }
  CCollisionInfo miss;
  // At x 10.6 the ray passes outside the box, so even purpose 7 misses.
  miss.setupRay({10.6f, -5, 0}, {10.6f, 5, 0});
  miss.purpose = 7;
  EXPECT_FALSE(e.collideWithMe(miss));
}

TEST_F(EmitterTest, NativesAndRemoteCallsActLocallyAndRefuseANullObject) {
  CEntityClassTypeRegistry registry(4);
  CEmitter::initClass(&registry);
  CEmitter e;
  glowing(e, 2);
  e.fxName = "spark";
  setUp(e);
  // Looks up an export by its full script declaration and turns its address into a callable
  // native; a missing export fails the check and yields null.
  const auto native = [](const char* declaration) {
    const VelmorExport* x = VM::findExport(declaration);
    EXPECT_NE(x, nullptr) << declaration;
    return x ? VM::nativeFromAddress(x->value) : nullptr;
  };
  const VelmorNativeFunction start = native("void CEmitter::start{@CEmitter}()");
  const VelmorNativeFunction kill = native("void CEmitter::kill{@CEmitter}()");
  const VelmorNativeFunction release = native("void CEmitter::release{@CEmitter}()");
  const VelmorNativeFunction attach = native("void CEmitter::attachToCamera{@CEmitter}(bool)");
  ASSERT_TRUE(start && kill && release && attach);
  // The frame holds the emitter's script reference in bytes 0-3; attachToCamera reads its bool at
  // offset 4.
  uint8_t f[8] = {};
  setFrameInt(f, 0, int32_t(e.scriptReference()));
  // kill clears the switch so the next frame emits nothing. start sets it and starts the effect at
  // once.
  kill(f);
  EXPECT_EQ(e.emitterActive, 0);
  EXPECT_FALSE(frame(e));
  start(f);
  EXPECT_EQ(e.emitterActive, 1);
  EXPECT_TRUE(gFx->isEffectActive(e.effectHandle));
  const int handle = e.effectHandle;
  release(f);
  EXPECT_EQ(e.effectHandle, 0);
  EXPECT_EQ(instance(handle)->state, CEffectInstance::eReleased);
  setFrameBool(f, 4, true);
  attach(f);
  EXPECT_TRUE(e.attachedToCamera);
  uint8_t no = 0;
  // The RPC bodies run locally here: attachToCamera unpacks a single byte flag, while start and
  // kill take no argument.
  e.attachToCameraRPC.unpack_exec_local(&no);
  EXPECT_FALSE(e.attachedToCamera);
  e.startRPC.unpack_exec_local(nullptr);
  EXPECT_EQ(e.emitterActive, 1);
  e.killRPC.unpack_exec_local(nullptr);
  EXPECT_EQ(e.emitterActive, 0);
  // A joining player gets a start while the emitter is active.
  e.emitterActive = 1;
  e.emitterState = 0;
  // Besides the start for the joining player, the update sets the local emitterState from 0 to 1.
  e.sendJoinProgressUpdate();
  EXPECT_EQ(e.emitterState, 1);

  // Each native called with a null reference reports "CEmitter::" plus its name plus " - called on
  // NULL object", with code -10.
  for (const auto& [fn, name] : {std::pair<VelmorNativeFunction, const char*>{start, "start"}, {kill, "kill"},
                                 {release, "release"}, {attach, "attachToCamera"}}) {
    uint8_t null[8] = {};
    VM::nativeFunctionExceptionMessage.empty();
    fn(null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage),
              std::string("CEmitter::") + name + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  VM::nativeFunctionExceptionMessage.empty();
  // The code is a shared VM static, so it is set back to 0 for the tests that follow.
  VM::nativeFunctionExceptionCode = 0;

  const CEntityClassType& t = CEmitter::registryEntry;
  const int base = CActor::registryEntry.propertyCount;
  // CEmitter adds 25 properties after CActor's, at file version 32 with 4 RPCs. start is property
  // base+21, attachToCamera the last at base+24 (an RPC property with a class-prefixed key), and
  // soundName is base+15.
  EXPECT_EQ(t.propertyCount, base + 25);
  EXPECT_EQ(t.latestFileVersion, 32);
  EXPECT_EQ(t.networkDescription, &NetCEmitter_networkPropertyList);
  EXPECT_EQ(NetCEmitter_networkPropertyList.rpcCount, 4);
  EXPECT_EQ(CEmitter::CRPC_start::propertyIndex, base + 21);
  EXPECT_EQ(CEmitter::CRPC_attachToCamera::propertyIndex, base + 24);
  EXPECT_STREQ(t.getPropertyByIndex(base + 24)->key, "CEmitter_CRPC_attachToCamera");
  EXPECT_EQ(t.getPropertyByIndex(base + 24)->dataType, CEntityProperty::eDataType_RPC);
  EXPECT_STREQ(t.getPropertyByIndex(base + 15)->key, "soundName");
  String error;
  CEntity* made = registry.createByClassName("CEmitter", error);
  ASSERT_NE(made, nullptr);
  auto* fresh = static_cast<CEmitter*>(made);
  // A registry-made emitter carries the class defaults: continuous type 2, state and switch on,
  // flicker 50, colour 0xFF8040 and not pinned to the camera.
  EXPECT_EQ(fresh->emitterActiveType, 2);
  EXPECT_EQ(fresh->emitterState, 1);
  EXPECT_EQ(fresh->emitterActive, 1);
  EXPECT_EQ(fresh->flickerAmount, 50);
  EXPECT_EQ(fresh->startColor, 0xFF8040u);
  EXPECT_EQ(fresh->currentColor, 0xFF8040u);
  EXPECT_FALSE(fresh->attachedToCamera);
  delete made;
}

TEST_F(EmitterTest, TheLegacySoundKeyFillsSoundName) {
  CEntityClassTypeRegistry registry(4);
  CEmitter::initClass(&registry);
  CEmitter written;
  written.soundName = "Play_Bell";
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("CEmitter", error));
    ASSERT_TRUE(written.writeText(writer, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(writer.endBlock(error));
  }
  std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  const size_t at = text.find("soundName");
  ASSERT_NE(at, std::string::npos) << text;
  // Renaming the written key to wavName leaves only the legacy key in the text, and reading it
  // still fills soundName.
  text.replace(at, std::strlen("soundName"), "wavName");
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  ASSERT_TRUE(reader.beginBlock(nullptr, error));
  CEmitter read;
  ASSERT_TRUE(read.readText(reader, error)) << static_cast<const char*>(error);
  EXPECT_STREQ(read.soundName, "Play_Bell");
}

TEST_F(EmitterTest, TheEnabledByteSurvivesASaveAndLoad) {
  CEmitter e;
  setUp(e);
  // The save state is the base actor's bytes plus one byte for whether the emitter is enabled; the
  // emitter lists no aim points.
  EXPECT_EQ(e.getSaveStateSize(), CActorBase::kSaveStateBytes + 1);
  EXPECT_EQ(e.getAimPointList(nullptr), 0);
  for (const bool enabled : {false, true}) {
    e.createStatus = enabled ? CActorBase::kCreateStatusEnabled : CActorBase::kCreateStatusDisabled;
    COutStreamMemory out;
    e.saveState(out);
    ASSERT_EQ(out.length(), CActorBase::kSaveStateBytes + 1);
    EXPECT_EQ(out.buffer()[CActorBase::kSaveStateBytes], enabled ? 1 : 0);
    CEmitter loaded;
    setUp(loaded);
    // The loaded emitter starts in the opposite state, so a match shows that loadState set it.
    loaded.createStatus = enabled ? CActorBase::kCreateStatusDisabled : CActorBase::kCreateStatusEnabled;
    String error;
    CInStreamMemory in(out.buffer(), out.length());
    ASSERT_TRUE(loaded.loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(loaded.isEnabled(), enabled);
    // A stream cut just before the extra byte makes loadState fail with an error naming
    // bIsEnabled.
    CInStreamMemory cut(out.buffer(), CActorBase::kSaveStateBytes);
    EXPECT_FALSE(loaded.loadState(cut, error));
    EXPECT_STREQ(error, "CEmitter::loadState - error reading bIsEnabled");
  }
}

}  // namespace
