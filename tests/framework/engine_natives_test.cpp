// The game base's script natives called through the export table as a
// script would reach them: letterbox only from thread 0, actor look-ups,
// tweak variables in "Velmor", animation caching failures, cinematic and
// video natives, and CMaterialSystem on a null object and a missing material.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/skeletal_cache.h"
#include "core/tweak_table.h"
#include "entity_test_classes.h"
#include "framework/actor_group.h"
#include "framework/cinemat.h"
#include "framework/engine_natives.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "host/disc_test_tree.h"
#include "render/material.h"
#include "render/wavectrl.h"
#include "tools/material_writer.h"

using VM = VelmorVirtualMachine;

namespace {

// Each test gets a fresh VM with the waveform, material-system and game-base classes registered,
// and a CGameBase whose fields the natives change. TearDown resets the thread index and the
// exception code and message, because these are VM statics that would otherwise carry into the
// next test.
class EngineNatives : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    SWaveformControl::initClass();
    WaveformControlGlobals::initClass();
    CMaterialSystem::initClass();
    GameBaseGlobals::initClass();
  }
  void TearDown() override {
    VM::currentThreadIndex = -1;
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage = "";
    VM::kill();
  }
  // Calls the native of `declaration` (class or global) with `frame`; the
  // exception text it raised, "" when none.
  std::string call(const char* className, const char* declaration, std::vector<uint8_t>& frame) {
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(className, declaration, canonical, sizeof canonical, &bytes)) << declaration;
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "not exported";
    VelmorNativeFunction native = VM::nativeFromAddress(e->value);
    // A frame that is too short is zero-extended and its existing bytes are kept, so a 4-byte
    // frame for an 8-byte declaration becomes 8 bytes. The native therefore never reads past the
    // buffer.
    if (frame.size() < size_t(bytes)) frame.resize(size_t(bytes), 0);
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage = "";
    native(frame.data());
    return VM::nativeFunctionExceptionCode ? std::string(VM::nativeFunctionExceptionMessage) : std::string();
  }
  CGameBase game;
};

}  // namespace

TEST_F(EngineNatives, LetterboxOnlyFromThreadZero) {
  std::vector<uint8_t> f(4, 0);
  setFrameBool(f.data(), 0, true);
  // From thread 1 the native raises nothing and changes nothing; only thread 0 sets letterboxMode
  // to 1 and turns hero controls off.
  VM::currentThreadIndex = 1;
  EXPECT_EQ(call(nullptr, "void letterbox(bool flag)", f), "");
  EXPECT_EQ(game.letterboxMode, 0);
  EXPECT_TRUE(game.allowHeroControls);
  VM::currentThreadIndex = 0;
  call(nullptr, "void letterbox(bool flag)", f);
  EXPECT_EQ(game.letterboxMode, 1);
  EXPECT_FALSE(game.allowHeroControls);
}

TEST_F(EngineNatives, AMissingActorIsNullWithoutAnException) {
  // The result slot at 0 is filled with 0xEE bytes, so reading 0 proves the native wrote a null
  // result rather than leaving the slot alone. The name sits at offset 4.
  std::vector<uint8_t> f(8, 0xEE);
  setFrameString(f.data(), 4, "nobody");
  EXPECT_EQ(call(nullptr, "@CActor findActorByName(string actorName)", f), "");
  EXPECT_EQ(frameInt(f.data(), 0), 0);
  // The slot is filled with nonzero bytes again so the second look-up must also write its own
  // zero.
  setFrameInt(f.data(), 0, -1);
  EXPECT_EQ(call(nullptr, "@CActor tryFindActorByName(string actorName)", f), "");
  EXPECT_EQ(frameInt(f.data(), 0), 0);
}

TEST_F(EngineNatives, ScriptTweakVariablesLiveInVelmorUntilRemoved) {
  // The variables sit in the script data segment; the natives get their VM addresses.
  const uint32_t intAddress = VM::kDataBase + 64, floatAddress = VM::kDataBase + 68, boolAddress = VM::kDataBase + 72;
  std::vector<uint8_t> f(20, 0);
  setFrameString(f.data(), 0, "Jump Height");
  setFrameInt(f.data(), 4, int32_t(intAddress));
  // min 0, max 10 and increment 1 go at offsets 8, 12 and 16.
  setFrameInt(f.data(), 8, 0), setFrameInt(f.data(), 12, 10), setFrameInt(f.data(), 16, 1);
  call(nullptr, "void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)", f);
  CGlobalVariable* v = gGVars.findMember("Velmor", "Jump Height");
  ASSERT_NE(v, nullptr);
  // The table is set with the float 7.0, and the script's int at intAddress then reads 7.
  gGVars.set("Velmor", "Jump Height", 7.0f, false);
  int32_t stored;
  std::memcpy(&stored, VM::vmToHost(intAddress, 4), 4);
  EXPECT_EQ(stored, 7);   // the table writes the script's own variable

  setFrameString(f.data(), 0, "Gravity");
  setFrameInt(f.data(), 4, int32_t(floatAddress));
  setFrameFloat(f.data(), 8, 0.0f), setFrameFloat(f.data(), 12, 64.0f), setFrameFloat(f.data(), 16, 0.5f);
  call(nullptr, "void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float increment)",
       f);
  setFrameString(f.data(), 0, "Cheat");
  setFrameInt(f.data(), 4, int32_t(boolAddress));
  call(nullptr, "void insertTweakVarBool(string label, @bool variablePtr)", f);
  EXPECT_NE(gGVars.findMember("Velmor", "Gravity"), nullptr);
  EXPECT_NE(gGVars.findMember("Velmor", "Cheat"), nullptr);

  setFrameString(f.data(), 0, "Nowhere");   // an address that maps to nothing inserts nothing
  setFrameInt(f.data(), 4, 0x40);
  call(nullptr, "void insertTweakVarBool(string label, @bool variablePtr)", f);
  EXPECT_EQ(gGVars.findMember("Velmor", "Nowhere"), nullptr);

  // Each label is removed through the native with a 4-byte frame holding only the string, and the
  // lookup must then fail.
  for (const char* label : {"Jump Height", "Gravity", "Cheat"}) {
    std::vector<uint8_t> r(4, 0);
    setFrameString(r.data(), 0, label);
    call(nullptr, "void removeTweakVar(string label)", r);
    EXPECT_EQ(gGVars.findMember("Velmor", label), nullptr) << label;
  }
}

// No skeleton contains the animation, so the native raises code -10 with a message naming it.
TEST_F(EngineNatives, CachingAnAnimationNoSkeletonUsesRaises) {
  std::vector<uint8_t> f(4, 0);
  setFrameString(f.data(), 0, "wave_hello");
  EXPECT_EQ(call(nullptr, "void cacheSkeletalAnimationByName(string animationName)", f),
            "cacheSkeletalAnimationByName: wave_hello not found in any skeleton");
  EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
}

TEST_F(EngineNatives, CinematVideoAndSwitchNatives) {
  CCinemat intro;
  std::snprintf(intro.name, sizeof intro.name, "intro");
  intro.duration = 1.0f;
  game.cinematList[0] = &intro;
  game.cinematCount = 1;
  std::vector<uint8_t> f(4, 0);
  // The upper-case "INTRO" finds the cinemat named "intro", so look-up by name ignores case.
  setFrameString(f.data(), 0, "INTRO");
  call(nullptr, "void beginCinemat(string name)", f);
  EXPECT_EQ(game.activeCinematCount, 1);
  call(nullptr, "void beginCinemat(string name)", f);   // already active: the error text is dropped
  EXPECT_EQ(game.activeCinematCount, 1);
  call(nullptr, "void endCinemat(string name)", f);
  EXPECT_EQ(game.activeCinematCount, 0);

  // Queuing a video clears the looping flag. The stored file name swaps the "movies" directory and
  // ".bik" extension of "movies\\ending.bik" for "video\\ending" and flags 1. rollCredits then
  // appends "video\\credits", making two entries.
  gbVideoIsLooping = true;
  setFrameString(f.data(), 0, "movies\\ending.bik");
  call(nullptr, "void queueVideo(string name)", f);
  EXPECT_FALSE(gbVideoIsLooping);
  call(nullptr, "void rollCredits()", f);
  ASSERT_EQ(game.videoQueueCount, 2);
  EXPECT_STREQ(game.videoQueue[0].fileName, "video\\ending");
  EXPECT_EQ(game.videoQueue[0].flags, 1u);
  EXPECT_STREQ(game.videoQueue[1].fileName, "video\\credits");

  // Clearing enemy attack and hero damage leaves hero controls as they were.
  setFrameBool(f.data(), 0, false);
  call(nullptr, "void allowEnemyAttack(bool flag)", f);
  call(nullptr, "void allowHeroDamage(bool flag)", f);
  EXPECT_FALSE(game.allowEnemyAttack);
  EXPECT_FALSE(game.allowHeroDamage);
  EXPECT_TRUE(game.allowHeroControls);
  setFrameBool(f.data(), 0, true);
  call(nullptr, "void setMovieCaptureEnable(bool flag)", f);
  EXPECT_TRUE(game.m_bMovieCapture);
  for (const char* query : {"bool isRunningOnGen3Platform()", "bool isDemoBuild()"}) {
    // A 1 is written before each query, so reading 0 shows the native wrote false.
    setFrameInt(f.data(), 0, 1);
    call(nullptr, query, f);
    EXPECT_EQ(frameInt(f.data(), 0), 0) << query;
  }
  // The list slot points at a local cinemat, so it is cleared before that object is destroyed
  // while the fixture's game lives on.
  game.cinematList[0] = nullptr;
}

TEST_F(EngineNatives, MaterialSystemOnANullObjectAndAMissingMaterial) {
  const char* const set =
      "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)";
  const char* const get =
      "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)";
  // Frame layout: object at 0, name at 4, slot at 8, wave address at 12. The object slot is still
  // zero here, so both natives raise the null-object message.
  std::vector<uint8_t> f(16, 0);
  setFrameString(f.data(), 4, "missing");
  EXPECT_EQ(call("CMaterialSystem", set, f), "CMaterialSystem::setMaterialAnimation - called on NULL object");
  EXPECT_EQ(call("CMaterialSystem", get, f), "CMaterialSystem::getMaterialAnimation - called on NULL object");
  // The global object, a wave in script data and a material that does not load.
  const VelmorExport* global = VM::findExport("CMaterialSystem gMaterialSystem");
  ASSERT_NE(global, nullptr);
  setFrameInt(f.data(), 0, global->value);
  const uint32_t waveAddress = VM::kDataBase + 128;
  setFrameInt(f.data(), 12, int32_t(waveAddress));
  uint8_t* wave = VM::vmToHost(waveAddress, sizeof(SWaveformControl));
  // The wave is filled with 0x11 bytes and the cache is marked initialised, so a load is really
  // attempted. When "missing" does not load, get raises nothing and leaves every byte of the wave
  // alone.
  std::memset(wave, 0x11, sizeof(SWaveformControl));
  CMaterialCache::materialCacheInitted = true;
  EXPECT_EQ(call("CMaterialSystem", get, f), "");
  for (size_t i = 0; i < sizeof(SWaveformControl); ++i) EXPECT_EQ(wave[i], 0x11) << i;
}

TEST_F(EngineNatives, MaterialAnimationIsSetAndReadThroughTheGlobalObject) {
  // A mounted disc tree holding one default material record lets "water" load through the cache.
  DiscTestTree tree;
  tree.add("materials/water.mtb", writeMaterialRecord(SMaterialRecord{}));
  ASSERT_TRUE(tree.mount());
  CMaterialCache::materialCacheInitted = true;
  const char* const set =
      "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)";
  const char* const get =
      "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)";
  const uint32_t waveAddress = VM::kDataBase + 256;
  auto* wave = reinterpret_cast<SWaveformControl*>(VM::vmToHost(waveAddress, sizeof(SWaveformControl)));
  *wave = SWaveformControl{eWaveType_Saw, 0.25f, 3.0f, 0.5f, 0.0f};
  std::vector<uint8_t> f(16, 0);
  setFrameInt(f.data(), 0, VM::findExport("CMaterialSystem gMaterialSystem")->value);
  setFrameString(f.data(), 4, "water");
  // The VTrans slot lands in controllers[5].
  setFrameInt(f.data(), 8, e2DTransformController_VTrans);
  setFrameInt(f.data(), 12, int32_t(waveAddress));
  // Kept cached between the calls, as a level's materials are.
  String error;
  // The reference taken here keeps the material cached, so set and get act on the same object,
  // which held shows directly. It is released, then unused entries are purged.
  CMaterial* held = CMaterialCache::loadByName("water", 0, error);
  ASSERT_NE(held, nullptr) << (const char*)error;
  EXPECT_EQ(call("CMaterialSystem", set, f), "");
  EXPECT_FLOAT_EQ(held->transform.controllers[5].amplitude, 3.0f);
  EXPECT_TRUE(held->transform.hasTranslation());
  *wave = SWaveformControl{eWaveType_Constant, 0, 0, 0, 0};
  EXPECT_EQ(call("CMaterialSystem", get, f), "");
  EXPECT_EQ(wave->type, eWaveType_Saw);
  EXPECT_FLOAT_EQ(wave->bias, 0.25f);
  CMaterialCache::removeReference(held);
  CMaterialCache::removeUnused();
}

TEST_F(EngineNatives, ControllerTypeDescriptionSectionsAndGroups) {
  // The 0xEE fill shows that the controller type, eGamepad here, was written by the native.
  std::vector<uint8_t> f(12, 0xEE);
  call(nullptr, "EGameControl getPlayerControllerType()", f);
  EXPECT_EQ(frameInt(f.data(), 0), int(eGamepad));
  setFrameString(f.data(), 0, "The Long Corridor");
  call(nullptr, "void setLevelDescription(string name)", f);
  EXPECT_STREQ(game.levelDescription, "The Long Corridor");

  registerTestEntityClasses();
  std::vector<CTestActor*> actors;
  // "door*" matches "Door1" and "door2" whatever their case, but not "Window", so the count is 2
  // both in the result and in the group.
  for (const char* name : {"Door1", "door2", "Window"}) {
    auto* actor = new CTestActor;
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    game.addActorToList(actor);
    actors.push_back(actor);
  }
  // A group the script made in its own memory, reached through its address.
  const uint32_t groupAddress = VM::mapNativeWindow(new CActorGroup, int(sizeof(CActorGroup)));
  auto* scriptGroup = reinterpret_cast<CActorGroup*>(VM::vmToHost(groupAddress, sizeof(CActorGroup)));
  setFrameInt(f.data(), 4, int32_t(groupAddress));
  setFrameString(f.data(), 8, "door*");
  call(nullptr, "int findActorsByWildcard(@CActorGroup groupName, string wildcard)", f);
  EXPECT_EQ(frameInt(f.data(), 0), 2);
  EXPECT_EQ(scriptGroup->n(), 2);
  // A group address of 0 adds nothing and returns 0.
  setFrameInt(f.data(), 4, 0);   // no group: none added
  call(nullptr, "int findActorsByWildcard(@CActorGroup groupName, string wildcard)", f);
  EXPECT_EQ(frameInt(f.data(), 0), 0);

  // The level's groups answer with their script windows, by name in any case.
  auto* guards = new CActorGroup;
  guards->setName("Guards");
  game.actorGroups.add() = guards;
  game.actorGroupWindows.add() = VM::mapNativeWindow(guards, int(sizeof(CActorGroup)));
  setFrameString(f.data(), 4, "GUARDS");
  call(nullptr, "@CActorGroup findActorGroupByName(string groupName)", f);
  EXPECT_EQ(uint32_t(frameInt(f.data(), 0)), game.actorGroupWindows[0]);
  setFrameString(f.data(), 4, "thieves");
  call(nullptr, "@CActorGroup findActorGroupByName(string groupName)", f);
  EXPECT_EQ(frameInt(f.data(), 0), 0);

  // Naming levelSections[0] "Wing" makes "wing" select the actors whose levelSection is 1.
  // actors[2] is disabled, while actors[0], left in its default section, stays enabled.
  std::snprintf(CGameBase::levelSections[0], 64, "Wing");
  actors[2]->levelSection = 1;
  setFrameString(f.data(), 0, "wing");
  setFrameBool(f.data(), 4, false);
  call(nullptr, "void enableActorsInLevelSection(string levelSection, bool flag)", f);
  EXPECT_EQ(actors[2]->createStatus, CActorBase::kCreateStatusDisabled);
  EXPECT_EQ(actors[0]->createStatus, CActorBase::kCreateStatusEnabled);

  // Teardown order: windows are unmapped before their objects are deleted, and actors leave the
  // game's list before they are deleted.
  CGameBase::levelSections[0][0] = 0;
  VM::unmapNativeWindow(game.actorGroupWindows[0]);
  game.actorGroupWindows.n(0);
  game.actorGroups.n(0);
  delete guards;
  VM::unmapNativeWindow(groupAddress);
  delete scriptGroup;
  for (CTestActor* actor : actors) {
    game.removeActorFromList(actor);
    delete actor;
  }
}

// Setting the UTrans slot writes controllers[4] and recomputes hasTranslation, and reading raw
// slot 4 gives the wave back. Slots 6 and -1 leave the transform equal to its copy, and reading
// slot 9 leaves out as it was, with phaseShift still 0.25.
TEST(TransformSlots, CopyIntoAndOutOfOneControllerAndIgnoreOtherSlots) {
  C2DTransform transform;
  SWaveformControl wave{eWaveType_Sine, 0.5f, 2.0f, 1.0f, 0.25f};
  setTransformSlot(transform, e2DTransformController_UTrans, wave);
  EXPECT_EQ(transform.controllers[4].type, eWaveType_Sine);
  EXPECT_FLOAT_EQ(transform.controllers[4].amplitude, 2.0f);
  EXPECT_TRUE(transform.hasTranslation());   // recomputed
  SWaveformControl out{eWaveType_Constant, 0, 0, 0, 0};
  getTransformSlot(transform, 4, out);
  EXPECT_FLOAT_EQ(out.phaseShift, 0.25f);
  const C2DTransform before = transform;
  setTransformSlot(transform, 6, wave);
  setTransformSlot(transform, -1, wave);
  EXPECT_TRUE(transform == before);
  getTransformSlot(transform, 9, out);
  EXPECT_FLOAT_EQ(out.phaseShift, 0.25f);
}
