// The HUD overlay: its five natives from an assembled script, the game-loop
// switches, the debug toggle key, render outside the loop and caching in the
// front end.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../framework/vm_test_util.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "platform/controls.h"
#include "render/mini3d.h"
#include "render/model_instance.h"
#include "ui/overlay.h"

using VM = VelmorVirtualMachine;

namespace {

// Writes a float's IEEE bits as a hex immediate for the assembler: 1.0f gives "#0x3F800000" and
// 0.5f gives "#0x3F000000".
std::string floatWord(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  char text[16];
  std::snprintf(text, sizeof text, "#0x%X", bits);
  return text;
}

// Assembles small scripts on the VM and calls the overlay's script natives through them, resetting
// the overlay's globals around each test.
class Overlay : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    OverlayGlobals::initClass();
    theOverlay.root.reset();
    theOverlay.hudShown = false;
    theOverlay.inventoryRequest = false;
    theOverlay.inventoryCloseDelay = 0.0f;
  }
  void TearDown() override {
    theOverlay.root.reset();
    theOverlay.hudShown = false;
    theOverlay.inventoryRequest = false;
    theOverlay.inventoryCloseDelay = 0.0f;
    gAllowEditorMouseAndKeyboardInput = savedAllow;
    keyset[COverlay::kToggleKey] = 0;
    VmTest::TearDown();
  }
  // One exported function calling a global native with the given argument words.
  static std::string call(const std::string& name, const std::string& native, const std::vector<std::string>& args) {
    // Arguments are stored four bytes apart starting at fp[16]: three arguments go to fp[16],
    // fp[20] and fp[24]. The native is then called with #16 and the function returns.
    std::string s = ".export C " + name + " \"void " + name + "()\"\n" + name + ":\n";
    int at = 16;
    for (const std::string& a : args) {
      s += "MOV fp[" + std::to_string(at) + "], " + a + "\n";
      at += 4;
    }
    return s + "CALL #N\"" + native + "\", zero, #16\nRET\n";
  }
  // Threads are made from programList[1], the listing loaded by the test. -999 marks a thread that
  // could not be created; otherwise the synchronous run's status is returned, which the tests
  // expect to be 1.
  int run(const char* name) {
    String e;
    const int index = VM::createThread((std::string("void ") + name + "()").c_str(), 0, VM::programList[1], e);
    if (index < 0) return -999;
    return VM::processThreadSynchronously(index, e);
  }
  uint8_t savedAllow = gAllowEditorMouseAndKeyboardInput;
};

TEST_F(Overlay, ScriptsReachTheFiveNatives) {
  std::string listing = ".data 16\n";
  listing += call("showForever", "void displayHudModel(EHudModel,float)", {"#1", floatWord(-1.0f)});
  listing += call("light", "void setHudModelLight(vector,float,float,float,int)",
                  {floatWord(1), "zero", "zero", floatWord(0.5f), floatWord(0.25f), floatWord(0.125f), "#2"});
  listing += call("badLight", "void setHudModelLight(vector,float,float,float,int)",
                  {"zero", floatWord(1), "zero", "zero", "zero", "zero", "#3"});
  listing += call("ambient", "void setHudModelAmbient(float,float,float)",
                  {floatWord(0.5f), floatWord(0.25f), floatWord(0.75f)});
  listing += call("window", "void setHudModelWindowPosition(float,float,float,float)",
                  {floatWord(0.1f), floatWord(0.2f), floatWord(0.6f), floatWord(0.7f)});
  listing += call("crossed", "void setHudModelWindowPosition(float,float,float,float)",
                  {floatWord(0.5f), "zero", floatWord(0.4f), floatWord(1.0f)});
  listing += call("wide", "void setHudModelWindowPosition(float,float,float,float)",
                  {"zero", "zero", floatWord(1.2f), floatWord(1.0f)});
  listing += call("inventory", "void vOpenInventory(float)", {floatWord(2.5f)});
  ASSERT_EQ(loadListing("t", listing), "");

  CHudModel& m = theOverlay.root.model;
  // Deactivated first, so the Activating state checked below can only come from the script call.
  m.deactivate(0.0f);
  ASSERT_EQ(run("showForever"), 1);
  EXPECT_EQ(m.model, theOverlay.models[1]);
  // A display time of -1 becomes 10 s.
  EXPECT_FLOAT_EQ(m.displayTimeLeft, 10.0f);
  EXPECT_EQ(m.state, CHudElement::eActivating);
  EXPECT_FLOAT_EQ(m.stateDuration, 0.2f);

  ASSERT_EQ(run("light"), 1);
  EXPECT_EQ(m.lightDirection[2].x, 1.0f);
  EXPECT_EQ(m.lightColor[2][2], 0.125f);
  // Light index 3 is outside 0 to 2; the checks that lights 0 and 1 still point along z show that
  // nothing was written.
  ASSERT_EQ(run("badLight"), 1);   // outside the three lights: nothing changes
  EXPECT_EQ(m.lightDirection[0].z, 1.0f);
  EXPECT_EQ(m.lightDirection[1].z, 1.0f);

  ASSERT_EQ(run("ambient"), 1);
  EXPECT_EQ(m.ambient[1], 0.25f);

  ASSERT_EQ(run("window"), 1);
  EXPECT_FLOAT_EQ(m.x1, 0.1f);
  EXPECT_FLOAT_EQ(m.y2, 0.7f);
  ASSERT_EQ(run("crossed"), 1);
  ASSERT_EQ(run("wide"), 1);
  // "crossed" has x1 0.5 above x2 0.4 and "wide" has x2 1.2, so both leave the window set by
  // "window".
  EXPECT_FLOAT_EQ(m.x1, 0.1f) << "x1 not below x2, or x2 above 1: ignored";
  EXPECT_FLOAT_EQ(m.x2, 0.6f);

  ASSERT_EQ(run("inventory"), 1);
  EXPECT_TRUE(theOverlay.inventoryRequest);
  EXPECT_EQ(theOverlay.inventoryCloseDelay, 2.5f);
}

TEST_F(Overlay, AModelShownForNoTimeGoesOnTheNextFrameAndSpinsWhileShown) {
  CHudModel& m = theOverlay.root.model;
  theOverlay.onGameLoopStart();
  EXPECT_TRUE(theOverlay.hudShown);
  EXPECT_EQ(m.modelPosition.z, 1000.0f);
  EXPECT_EQ(m.spin[1], 0.05f);

  m.deactivate(0.0f);
  theOverlay.displayHudModel(0, 5.0f);
  // Two process steps of 0.1 s give heading 0.1, which is twice spin[1] (0.05), not 0.05 per
  // second.
  m.process(0.1f);
  m.process(0.1f);
  EXPECT_FLOAT_EQ(m.orientation.heading, 0.1f);   // per frame, not per second
  EXPECT_TRUE(m.isActive());

  m.deactivate(0.0f);
  // With no display time the model is still active straight away and goes on the first process
  // step.
  theOverlay.displayHudModel(0, 0.0f);
  EXPECT_TRUE(m.isActive());
  m.process(1.0f / 60);
  EXPECT_FALSE(m.isActive());

  theOverlay.displayHudModel(7, 1.0f);   // no such model: nothing to show or count down
  EXPECT_EQ(m.model, nullptr);
}

TEST_F(Overlay, LoopSwitchesAndTheDebugKeyShowAndHide) {
  theOverlay.onGameLoopStart();
  EXPECT_TRUE(theOverlay.hudShown);
  theOverlay.onGameLoopPause();
  EXPECT_FALSE(theOverlay.hudShown);
  theOverlay.onGameLoopStart();
  theOverlay.onGameLoopStop();
  EXPECT_FALSE(theOverlay.hudShown);

  // The toggle key counts only while editor mouse and keyboard input is allowed.
  gAllowEditorMouseAndKeyboardInput = 1;
  keyset[COverlay::kToggleKey] = 1;
  theOverlay.process(0.016f);
  EXPECT_TRUE(theOverlay.hudShown);
  theOverlay.process(0.016f);   // debounced: no second toggle
  EXPECT_TRUE(theOverlay.hudShown);
  keyset[COverlay::kToggleKey] = 1;
  theOverlay.process(0.016f);
  EXPECT_FALSE(theOverlay.hudShown);

  // A disabled overlay ignores the loop.
  theOverlay.enabled = false;
  theOverlay.onGameLoopStart();
  EXPECT_FALSE(theOverlay.hudShown);
  theOverlay.enabled = true;
}

TEST_F(Overlay, RenderOutsideTheLoopTouchesNoRenderState) {
  game.gameLoopRunning = false;
  theOverlay.hudShown = true;
  // The Mini3D render flags are saved, set to marked values, checked after render and restored, so
  // a render outside the loop is shown to leave them as they were.
  const int32_t poly = CMini3D::polyFlag, fog = CMini3D::fogFlag, blend = CMini3D::blendFlag;
  const int mtb = CMini3D::mtb;
  CMini3D::polyFlag = 5;
  CMini3D::fogFlag = 1;
  CMini3D::blendFlag = 0;
  CMini3D::mtb = 7;
  theOverlay.render();
  EXPECT_EQ(CMini3D::polyFlag, 5);
  EXPECT_EQ(CMini3D::fogFlag, 1);
  EXPECT_EQ(CMini3D::blendFlag, 0);
  EXPECT_EQ(CMini3D::mtb, 7);
  CMini3D::polyFlag = poly;
  CMini3D::fogFlag = fog;
  CMini3D::blendFlag = blend;
  CMini3D::mtb = mtb;
}

TEST_F(Overlay, TheFrontEndCachesNothing) {
  CGame gameObject;
  gameObject.m_bFrontEndLevel = true;
  String error;
  CStrList warnings;
  EXPECT_TRUE(theOverlay.cache(error, warnings));
  // In the front end, cache succeeds and leaves both models without a loaded model pointer.
  EXPECT_EQ(theOverlay.models[0]->modelPtr, nullptr);
  EXPECT_EQ(theOverlay.models[1]->modelPtr, nullptr);
  EXPECT_TRUE(error.isEmpty());
  // In a level the placeholder model is wanted, and a disc without it fails.
  gameObject.m_bFrontEndLevel = false;
  // Outside the front end the same cache call fails and fills the error text.
  EXPECT_FALSE(theOverlay.cache(error, warnings));
  EXPECT_FALSE(error.isEmpty());
}

// An AI node's context line reaches the player: the game's last message
// slot shows it for as long as its text needs; without a game nothing happens.
TEST_F(Overlay, AMessageIsShownInTheGamesLastSlot) {
  // With no CGame alive the call returns without writing anything.
  theOverlay.displayMessage(EHudMessage(1), "A bench to rest on.", -1.0f);  // no game: nothing
  CGame gameObject;
  theOverlay.displayMessage(EHudMessage(1), "A bench to rest on.", -1.0f);
  const CGame::SMessage& m = gameObject.messages[kMessageSlots - 1];
  EXPECT_STREQ(m.text, "A bench to rest on.");
  // A duration of -1 gives the message 1 s on screen.
  EXPECT_EQ(m.timeLeft, 1.0f);
  EXPECT_LT(m.x, 0.0f) << "placed by the game: centred at the bottom";
  EXPECT_TRUE(m.background) << "a dark box under it: it stands over the scene";
  // A null text leaves the slot as it was.
  theOverlay.displayMessage(EHudMessage(1), nullptr, -1.0f);
  EXPECT_STREQ(m.text, "A bench to rest on.");
}

}  // namespace
