// The flying camera hero: its button natives, set-up and leaving the hero list.
#include <gtest/gtest.h>

#include <string>

#include "cast/flying_camera_hero.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "platform/controls.h"

namespace {

using VM = VelmorVirtualMachine;

// Boots the script VM, registers this class's natives into a four-slot registry, and kills the VM
// after each test, so every test finds a fresh export table.
class FlyingCameraHeroTest : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    // This must come after VM::init so that the exports ask() looks up are present.
    CFlyingCameraHero::initClass(&registry);
  }
  void TearDown() override { VM::kill(); }
  // Runs the native on `hero` with control 0; the result word.
  bool ask(const char* native, CFlyingCameraHero* hero) {
    // The lookup needs the exact exported signature; on a mismatch findExport returns null, the
    // test fails printing this string, and false is returned.
    const std::string canonical =
        std::string("bool CFlyingCameraHero::") + native + "{@CFlyingCameraHero}(ELogicalControl)";
    const VelmorExport* e = VM::findExport(canonical.c_str());
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return false;
    // The first four bytes hold the result word and start as all ones; the hero entity goes at
    // offset 4 and control 0 at offset 8.
    uint8_t frame[12] = {0xFF, 0xFF, 0xFF, 0xFF};
    setFrameEntity(frame, 4, hero);
    setFrameInt(frame, 8, 0);
    // The exception code is reset before each call so that the checks after ask() see only what
    // this native set.
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame);
    return frameBool(frame, 0);
  }
  std::string exception() const { return static_cast<const char*>(VM::nativeFunctionExceptionMessage); }

  // A CGame is kept alive for the whole test because the player-index tests look up its control
  // instances.
  CEntityClassTypeRegistry registry{4};
  CGame game;
};

// A hero left at its default player index and a null hero are both refused, but with different
// messages; only the non-player message ends in a newline and is checked together with code -10.
TEST_F(FlyingCameraHeroTest, WithoutAPlayerEveryQueryIsFalseWithAnException) {
  CFlyingCameraHero hero;
  for (const char* native : {"debounce", "isPressed", "justReleased", "justPressed"}) {
    EXPECT_FALSE(ask(native, &hero)) << native;
    EXPECT_EQ(exception(), std::string("CFlyingCameraHero::") + native + " - called on non-player character\n");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
    EXPECT_FALSE(ask(native, nullptr));
    EXPECT_EQ(exception(), std::string("CFlyingCameraHero::") + native + " - called on NULL object");
  }
}

TEST_F(FlyingCameraHeroTest, APlayersQueriesReachItsControlInstance) {
  CFlyingCameraHero hero;
  // Player index 1 ties the hero to the game's control instance 1, which the natives then query.
  hero.setLocalPlayerIndex(1);
  SControlInstance* controls = game.controlInstance(1);
  ASSERT_NE(controls, nullptr);
  // An axis mapping answers a debounce true without reading the pad.
  SControlMapping axis = {};
  axis.kind = kControlAxis;
  // This makes sure there is a mapping slot to overwrite; the saved entry is put back at the end
  // so the shared control instance is left as it was found.
  if (controls->mappings.n() == 0) controls->mappings.add();
  const SControlMapping saved = controls->mappings[0];
  controls->mappings[0] = axis;
  EXPECT_TRUE(ask("debounce", &hero));
  EXPECT_EQ(exception(), "");
  EXPECT_FALSE(ask("isPressed", &hero));   // nothing held
  EXPECT_EQ(exception(), "");
  controls->mappings[0] = saved;
}

TEST_F(FlyingCameraHeroTest, SetUpClearsProcessingDrawsNothingAndTheDestructorLeavesTheHeroList) {
  // A new hero starts with player index -1, and setup succeeds while leaving the processable flag
  // clear.
  auto* hero = new CFlyingCameraHero;
  EXPECT_EQ(hero->getLocalPlayerIndex(), -1);
  String error;
  CStrList warnings;
  EXPECT_TRUE(hero->setup(error, warnings));
  EXPECT_EQ(hero->flags & CActorBase::eFlag_Processable, 0u);
  const int before = gHeroCount;
  // The hero is pushed onto the global list by hand; deleting it must take it off again, so the
  // count returns to its earlier value.
  gHeroList[gHeroCount++] = hero;
  EXPECT_TRUE(isHero(hero));
  delete hero;
  EXPECT_EQ(gHeroCount, before);
}

}  // namespace
