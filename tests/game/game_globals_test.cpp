// GameGlobals: the natives from assembled scripts, the fade and colour
// rules, level chaining against the progress record, and the level index.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../framework/vm_test_util.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "ui/game_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "cast/ombrel_globals.h"
#include "physics/physics.h"
#include "platform/render_device.h"
#include "ui/menu_wrapper.h"

using VM = VelmorVirtualMachine;

namespace {

std::string floatWord(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  char text[16];
  std::snprintf(text, sizeof text, "#0x%X", bits);
  return text;
}

// Natives called by these scripts write to process-wide globals. The fixture copies those globals
// before each test and writes them back afterwards, so one test's chaining, quitting or colour
// changes never reach the next.
class GameGlobalsTest : public VmTest {
protected:
  // The copies are taken after the base setup and before the reset below. TearDown therefore
  // restores the values that held before the test, not the reset ones.
  void SetUp() override {
    VmTest::SetUp();
    GameGlobals::initClass();
    savedPersist = *gPersistentData;
    savedSession = *gSessionData;
    std::memcpy(savedLevel, gLevelToLoad, sizeof savedLevel);
    std::memcpy(savedNext, gNextLevelToLoad, sizeof savedNext);
    // Each test starts from a freshly reset progress record.
    gPersistentData->resetData();
    // The chaining test expects this counter to be zero after a chain, so it has to start at zero.
    gSessionData->m_nProgressWrite = 0;
  }
  void TearDown() override {
    *gPersistentData = savedPersist;
    *gSessionData = savedSession;
    std::memcpy(gLevelToLoad, savedLevel, sizeof savedLevel);
    std::memcpy(gNextLevelToLoad, savedNext, sizeof savedNext);
    // -1 is the value quitLevel and restartLevel leave in these ids, per the expectations below.
    // Restoring it here keeps later tests from seeing an id set by a test.
    gSaveGameId = -1;
    gCheckpointId = -1;
    gUseMotionBlur = savedBlur;
    // The menu controller or its container may be absent. The same guard protects the capture in
    // the member initializer.
    if (gMenuController && gMenuController->m_pContainer)
      gMenuController->m_pContainer->m_nSelectionValue = savedSelection;
    VmTest::TearDown();
  }
  // One exported function calling a global native with the given argument words.
  static std::string call(const std::string& name, const std::string& native, const std::vector<std::string>& args) {
    // Prefixed: a test function never shares a native's name.
    std::string s = ".export C t_" + name + " \"void t_" + name + "()\"\nt_" + name + ":\n";
    // Argument words go to frame offsets 16, 20, 24 and so on, four bytes apart. A vector takes
    // three words, so addLight's eleven words fill fp[16] through fp[56].
    int at = 16;
    for (const std::string& a : args) {
      s += "MOV fp[" + std::to_string(at) + "], " + a + "\n";
      at += 4;
    }
    // The native is named by its full declaration, so overloads and signatures such as "void
    // enableHUD(int)" must match exactly.
    return s + "CALL #N\"" + native + "\", zero, #16\nRET\n";
  }
  // Starts the exported t_name function from the first loaded program and runs it to completion.
  // -999 marks a thread that could not be created, which can never be mistaken for the 1 every
  // test expects.
  int run(const char* name) {
    String e;
    const int index = VM::createThread((std::string("void t_") + name + "()").c_str(), 0, VM::programList[1], e);
    if (index < 0) return -999;
    return VM::processThreadSynchronously(index, e);
  }
  // Operand for the index-th four-byte word of listing "t"'s data block. For example, str(2) gives
  // "[D\"__t_data\"+8]", the third string in the chaining test.
  static std::string str(int index) { return "[D\"__t_data\"+" + std::to_string(4 * index) + "]"; }

  // The natives' effects are read back from this object's fields.
  CGame theGame;
  // Captured at construction. SetUp takes these two copies again, but savedBlur and savedSelection
  // are captured only here.
  CPersistData savedPersist = *gPersistentData;
  CSessionData savedSession = *gSessionData;
  char savedLevel[sizeof gLevelToLoad] = {};
  char savedNext[sizeof gNextLevelToLoad] = {};
  bool savedBlur = gUseMotionBlur;
  int savedSelection = gMenuController && gMenuController->m_pContainer ? gMenuController->m_pContainer->m_nSelectionValue : 0;
};

TEST_F(GameGlobalsTest, TheEnumAndTheNativesResolveByTheirDeclarations) {
  std::string listing = ".data 16\n";
  listing += call("debugBits", "void animation()", {});
  listing += call("goal", "void goal()", {});
  listing += call("channels", "void channels()", {});
  listing += call("team", "void team()", {});
  listing += call("clear", "void clearDebug()", {});
  listing += call("hide", "void enableHUD(int)", {"zero"});
  listing += call("show", "void enableHUD(int)", {"#3"});
  listing += call("noCursor", "void enableCURSOR(int)", {"zero"});
  listing += call("blur", "void setMotionBlur(int)", {"#1"});
  listing += call("player", "void setActiveRhythmGamePlayer(int)", {"#1"});
  listing += call("quit", "void quitLevel()", {});
  listing += call("restart", "void restartLevel()", {});
  listing += call("credits", "void vSetPlayCredits()", {});
  // A null function and a null string. Only the call's completion is checked, so this uses EXPECT
  // rather than ASSERT.
  listing += call("hotKey", "void addHotKeyEvent((void()),String)", {"zero", "zero"});
  // Slot 0 with red 1.0, green 0.5 and blue 0. This is expected to give opaque 0xFFFF7F00, since
  // 0.5 × 255 = 127.5 truncates to 0x7F.
  listing += call("red", "void setDisplayColor(int,float,float,float)",
                  {"zero", floatWord(1.0f), floatWord(0.5f), "zero"});
  // Slot 6 lies past the six message slots.
  listing += call("slot6", "void setDisplayColor(int,float,float,float)", {"#6", "zero", "zero", "zero"});
  // Slot 1 with alpha 0.5, red 300, green −2 and blue 1. The products are 127.5, 76500, −510 and
  // 255. After clamping to 0..255 and truncating, they give 0x7F, 0xFF, 0x00 and 0xFF, which makes
  // 0x7FFF00FF.
  listing += call("argb", "void setDisplayARGB(int,float,float,float,float)",
                  {"#1", floatWord(0.5f), floatWord(300.0f), floatWord(-2.0f), floatWord(1.0f)});
  listing += call("size", "void setDisplaySize(int,float)", {"#2", floatWord(1.5f)});
  // An opacity of 300 lies outside 0..255, so this fade must be ignored.
  listing += call("fadeBad", "void fade(float,float,float,float,float)",
                  {floatWord(300.0f), "zero", "zero", "zero", "zero"});
  // The last argument, −1, is the negative duration that must be ignored.
  listing += call("fadeBack", "void fade(float,float,float,float,float)",
                  {floatWord(255.0f), "zero", "zero", "zero", floatWord(-1.0f)});
  // Full opacity in black with a zero duration. The target changes at once and no time is left.
  listing += call("fadeBlack", "void fade(float,float,float,float,float)",
                  {floatWord(255.0f), "zero", "zero", "zero", "zero"});
  ASSERT_EQ(loadListing("t", listing), "");
  // The enum's members are exported under "ELogicalControl <member>". kGameControlCount, at 42, is
  // one past the last member checked, eControlAccept at 41.
  for (const auto& [name, value] : {std::pair{"ELogicalControl eControlFireWeapon", 0},
                                    {"ELogicalControl eControlOk", 24}, {"ELogicalControl eControlCancel", 25},
                                    {"ELogicalControl eControlAccept", 41}, {"ELogicalControl kGameControlCount", 42}}) {
    ASSERT_NE(VM::findExport(name), nullptr) << name;
    EXPECT_EQ(VM::findExport(name)->value, value) << name;
  }

  // Each of the four debug natives ORs in its own bit. After all four the mask is
  // 0x40|0x04|0x20|0x80 = 0xE4, and clearDebug zeroes it.
  ASSERT_EQ(run("debugBits"), 1);
  ASSERT_EQ(run("goal"), 1);
  ASSERT_EQ(run("channels"), 1);
  ASSERT_EQ(run("team"), 1);
  EXPECT_EQ(theGame.debugDisplayMask, 0x40u | 0x04u | 0x20u | 0x80u);
  ASSERT_EQ(run("clear"), 1);
  EXPECT_EQ(theGame.debugDisplayMask, 0u);

  // enableHUD(0) hides the HUD, and a non-zero argument (here 3) shows it again.
  ASSERT_EQ(run("hide"), 1);
  EXPECT_TRUE(theGame.hudHidden);
  ASSERT_EQ(run("show"), 1);
  EXPECT_FALSE(theGame.hudHidden);
  ASSERT_EQ(run("noCursor"), 1);
  EXPECT_FALSE(theGame.cursorEnabled);
  // The flag is forced off first, so the true value read afterwards can only come from the native.
  gUseMotionBlur = false;
  ASSERT_EQ(run("blur"), 1);
  EXPECT_TRUE(gUseMotionBlur);
  ASSERT_EQ(run("player"), 1);
  EXPECT_EQ(theGame.activeRhythmPlayer, 1);

  // Both are given values before quitLevel runs, so their clearing to "" and −1 is observable.
  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "E1A2.lvl");
  gSaveGameId = 2;
  ASSERT_EQ(run("quit"), 1);
  EXPECT_TRUE(theGame.endLevelRequest);
  EXPECT_STREQ(gLevelToLoad, "");
  EXPECT_EQ(gSaveGameId, -1);
  if (gMenuController && gMenuController->m_pContainer) EXPECT_EQ(gMenuController->m_pContainer->m_nSelectionValue, 2);
  // A checkpoint id set beforehand shows that restartLevel resets it to −1.
  gCheckpointId = 4;
  ASSERT_EQ(run("restart"), 1);
  EXPECT_TRUE(theGame.restartRequest);
  EXPECT_EQ(gCheckpointId, -1);
  ASSERT_EQ(run("credits"), 1);
  EXPECT_TRUE(theGame.creditsRequest);
  EXPECT_EQ(run("hotKey"), 1);

  ASSERT_EQ(run("red"), 1);
  EXPECT_EQ(theGame.messages[0].color, 0xFFFF7F00u);
  ASSERT_EQ(run("slot6"), 1);   // outside the six slots: nothing to change, nothing broken
  ASSERT_EQ(run("argb"), 1);
  EXPECT_EQ(theGame.messages[1].color, 0x7FFF00FFu) << "products outside 0..255 clamp before truncating";
  ASSERT_EQ(run("size"), 1);
  EXPECT_EQ(theGame.messages[2].scale, 1.5f);

  // A sentinel colour. Any fade that is not ignored would overwrite it.
  theGame.fadeTargetColor = 0x12345678u;
  ASSERT_EQ(run("fadeBad"), 1);
  ASSERT_EQ(run("fadeBack"), 1);
  EXPECT_EQ(theGame.fadeTargetColor, 0x12345678u) << "opacity 300 or a negative duration: ignored";
  // A zero-duration fade sets the target and leaves no time. A single processScreenFade step then
  // brings the current colour to the target.
  ASSERT_EQ(run("fadeBlack"), 1);
  EXPECT_EQ(theGame.fadeTargetColor, 0xFF000000u);
  EXPECT_EQ(theGame.fadeTimeLeft, 0.0f);
  theGame.processScreenFade();
  EXPECT_EQ(theGame.fadeCurrentColor, 0xFF000000u) << "black after the next fade step";
}

TEST_F(GameGlobalsTest, EveryNativeResolvesFromAScript) {
  static const char* const kNatives[] = {
      "void debugPrintUserInfo()", "void vSetPlayCredits()", "bool bIsNorthAmericanBuild()",
      "void vSetNorthAmericanBuild(bool)", "void vSetScriptReady()", "void allowPlayerControls(bool)",
      "bool bShake(int)", "bool bCreatingPackageFiles()", "void animation()", "void goal()", "void channels()",
      "void team()", "void clearDebug()", "void display(string,float,int)",
      "void setDisplayColor(int,float,float,float)", "void setDisplayARGB(int,float,float,float,float)",
      "void setDisplayPosition(int,int,int,ETextAlignX)", "void setDisplaySize(int,float)",
      "void setDisplayBoxed(int,bool)", "void setDisplayMaxWidth(int,float)", "void awardAchievement(int)",
      "void enableHUD(int)", "void enableCURSOR(int)", "void setMotionBlur(int)", "void quitLevel()",
      "void restartLevel()", "void chainToLevel(String,String)", "void chainToRhythmLevel(String,String,String)",
      "bool isStoryModeActive()", "bool is2PlayerRhythmGameActive()", "int getActiveRhythmGamePlayer()",
      "void setActiveRhythmGamePlayer(int)", "void cancelWalkToOnAllCharacters()",
      "void addLight(vector,float,vector,float,float,float,float)", "void setGravity(vector)",
      "void resetGravity()", "void fade(float,float,float,float,float)",
      "void addHotKeyEvent((void()),String)", "void setWorkerThreadCount(int)", "float getFPS()",
      "@CActor test_createDynamicActor(@CActor,vector,vector)", "void test_removeDynamicActor(@CActor)",
      "bool bCanPlayFrontEndMusic()"};
  // Guards the list's length, so any entry that is dropped or added must be reflected here.
  static_assert(std::size(kNatives) == 43);
  std::string listing = ".data 16\n.export C t_all \"void t_all()\"\nt_all:\n";
  // All 43 calls share one function and are only assembled, never run. An empty result from
  // loadListing means every declaration resolved.
  for (const char* native : kNatives) listing += std::string("CALL #N\"") + native + "\", zero, #16\n";
  EXPECT_EQ(loadListing("t", listing + "RET\n"), "");

  // A few with results and strings, run.
  std::string run2 = ".data 16\n.string \"hello\"\n";
  // Displays the first data word of listing "u" (the "hello" string) in slot 3 for 2 seconds. Slot
  // 3 is the one checked below.
  run2 += call("show", "void display(string,float,int)", {"[D\"__u_data\"+0]", floatWord(2.0f), "#3"});
  // Slot 3 at x 100 and y 50, with alignment value 2.
  run2 += call("where", "void setDisplayPosition(int,int,int,ETextAlignX)", {"#3", "#100", "#50", "#2"});
  run2 += call("boxed", "void setDisplayBoxed(int,bool)", {"#3", "one"});
  run2 += call("width", "void setDisplayMaxWidth(int,float)", {"#3", floatWord(200.0f)});
  // Eleven words: two vectors of three words each plus five floats.
  run2 += call("light", "void addLight(vector,float,vector,float,float,float,float)",
                {"zero", "zero", "zero", floatWord(4.0f), floatWord(1.0f), "zero", "zero", floatWord(2.0f),
                 floatWord(3.0f), "zero", "zero"});
  ASSERT_EQ(loadListing("u", run2), "");
  // Uses programList[2], the second listing loaded in this test, whereas run uses the first.
  auto runIn = [](const char* name) {
    String e;
    const int index = VM::createThread((std::string("void t_") + name + "()").c_str(), 0, VM::programList[2], e);
    return index < 0 ? -999 : VM::processThreadSynchronously(index, e);
  };
  ASSERT_EQ(runIn("show"), 1);
  ASSERT_EQ(runIn("where"), 1);
  ASSERT_EQ(runIn("boxed"), 1);
  ASSERT_EQ(runIn("width"), 1);
  const CGame::SMessage& m = theGame.messages[3];
  EXPECT_STREQ(m.text, "hello");
  EXPECT_FLOAT_EQ(m.timeLeft, 2.0f);
  EXPECT_EQ(m.x, 100.0f);
  EXPECT_EQ(m.y, 50.0f);
  EXPECT_EQ(m.alignX, 2);
  EXPECT_TRUE(m.background);
  EXPECT_EQ(m.width, 200.0f);
  ASSERT_EQ(runIn("light"), 1);
  int lit = 0;
  // Counts lights with positive life. Exactly one shows that addLight added a single light.
  for (const CGame::SLight& light : theGame.lights) lit += light.life > 0.0f;
  EXPECT_EQ(lit, 1);
}

TEST_F(GameGlobalsTest, GravityAndFramesPerSecondFromAScript) {
  std::string listing = ".data 16\n";
  // Gravity (0, 3, 4) has magnitude √(9 + 16) = 5. resetGravity brings it back to 32.
  listing += call("gravity", "void setGravity(vector)", {"zero", floatWord(3.0f), floatWord(4.0f)});
  listing += call("reset", "void resetGravity()", {});
  ASSERT_EQ(loadListing("t", listing), "");
  // Physics is brought up only for these two calls and killed afterwards.
  gPhysics->init();
  ASSERT_EQ(run("gravity"), 1);
  EXPECT_FLOAT_EQ(gPhysics->gravityMagnitude, 5.0f);
  ASSERT_EQ(run("reset"), 1);
  EXPECT_FLOAT_EQ(gPhysics->gravityMagnitude, 32.0f);
  gPhysics->kill();

  // A zero frame time must give 0 rather than a division by zero. A frame time of 0.025 s gives 1
  // / 0.025 = 40.
  theGame.m_fFrameTime = 0.0f;
  EXPECT_EQ(getFPS(), 0.0f) << "before the first frame";
  theGame.m_fFrameTime = 0.025f;
  EXPECT_FLOAT_EQ(getFPS(), 40.0f);
}

TEST_F(GameGlobalsTest, ChainingSavesAndMovesTheHighestLevelOnlyForward) {
  // str(0) to str(4) address these five strings in the order they are declared.
  std::string listing = ".data 32\n.string \"E2A1.lvl\"\n.string \"E1A3.lvl\"\n.string \"Rhythm_ZELKA.lvl\"\n"
                        ".string \"E3A1.lvl\"\n.string \"rhythm_nowhere.lvl\"\n";
  listing += call("toE2A1", "void chainToLevel(String,String)", {str(0), "zero"});
  listing += call("toE1A3", "void chainToLevel(String,String)", {str(1), "zero"});
  // Loads the rhythm level now and leaves E3A1 queued in gNextLevelToLoad.
  listing += call("toZelka", "void chainToRhythmLevel(String,String,String)", {str(2), str(3), "zero"});
  listing += call("toNowhere", "void chainToRhythmLevel(String,String,String)", {str(4), str(3), "zero"});
  ASSERT_EQ(loadListing("t", listing), "");
  CPersistData& p = *gPersistentData;
  // An empty highest level lets the first chain record its level unconditionally.
  p.m_szHighestLevel[0] = '\0';

  gSaveGameId = 1;
  ASSERT_EQ(run("toE2A1"), 1);
  EXPECT_STREQ(p.m_szHighestLevel, "E2A1.lvl") << "nothing recorded yet";
  EXPECT_STREQ(gLevelToLoad, "E2A1.lvl");
  EXPECT_STREQ(gNextLevelToLoad, "");
  EXPECT_EQ(gSaveGameId, -1);
  EXPECT_TRUE(theGame.endLevelRequest);
  EXPECT_EQ(gSessionData->m_nProgressWrite, 0) << "cleared before the save";
  EXPECT_EQ(p.m_bNewGame, 0) << "the save stamped the record";

  ASSERT_EQ(run("toE1A3"), 1);
  // E1A3 comes before E2A1 in the level index, so the recorded highest level does not move back.
  EXPECT_STREQ(p.m_szHighestLevel, "E2A1.lvl") << "an earlier level leaves it";
  EXPECT_STREQ(gLevelToLoad, "E1A3.lvl");

  ASSERT_EQ(run("toZelka"), 1);
  // The rhythm level is stored in lower case even though the script passed "Rhythm_ZELKA.lvl". It
  // opens exactly flags 3 and 11 of those checked.
  EXPECT_STREQ(p.m_szRhythmLevel, "rhythm_zelka.lvl");
  EXPECT_EQ(p.m_bRhythmGameAvailable[3], 1);
  EXPECT_EQ(p.m_bRhythmGameAvailable[11], 1);
  for (int i : {0, 1, 2, 4, 10, 12, 15}) EXPECT_EQ(p.m_bRhythmGameAvailable[i], 0) << i;
  EXPECT_STREQ(gLevelToLoad, "Rhythm_ZELKA.lvl");
  EXPECT_STREQ(gNextLevelToLoad, "E3A1.lvl");
  EXPECT_STREQ(p.m_szHighestLevel, "E2A1.lvl") << "Rhythm_HardZelka (30) contains no 'rhythm_zelka' entry before it";

  ASSERT_EQ(run("toNowhere"), 1);
  // An unknown rhythm level opens no further flag, so the total stays at the two set by the Zelka
  // chain.
  EXPECT_STREQ(p.m_szRhythmLevel, "rhythm_nowhere.lvl") << "unknown: stored all the same";
  int open = 0;
  for (uint8_t flag : p.m_bRhythmGameAvailable) open += flag;
  EXPECT_EQ(open, 2);
  EXPECT_STREQ(p.m_szHighestLevel, "E2A1.lvl") << "not in the list: unchanged";

  // Chaining to a plain level clears the current rhythm level.
  ASSERT_EQ(run("toE2A1"), 1);
  EXPECT_STREQ(p.m_szRhythmLevel, "");
}

TEST_F(GameGlobalsTest, OverlongNamesAreChainedWithoutRecordOrRefused) {
  CPersistData& p = *gPersistentData;
  p.m_szHighestLevel[0] = '\0';
  // At 70 characters this fits the level-to-load buffer but not the 64-byte highest-level field.
  const std::string long70 = "E4A5" + std::string(66, 'x');   // holds no list entry: index -1
  chainToLevel(long70.c_str());
  EXPECT_EQ(std::string(gLevelToLoad), long70) << "chained";
  EXPECT_STREQ(p.m_szHighestLevel, "") << "too long for the 64-byte field: not recorded";

  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "before");
  theGame.endLevelRequest = false;
  // At 300 characters the chain is refused outright. The level name stays "before" and no
  // end-of-level request is raised.
  const std::string huge(300, 'a');
  chainToLevel(huge.c_str());
  EXPECT_STREQ(gLevelToLoad, "before");
  EXPECT_FALSE(theGame.endLevelRequest);
  // A refused rhythm chain also opens no availability flag, which is checked here at index 2.
  chainToRhythmLevel("rhythm_pim.lvl", huge.c_str());
  EXPECT_STREQ(gLevelToLoad, "before");
  EXPECT_EQ(p.m_bRhythmGameAvailable[2], 0);
}

// An edited save whose checksum holds: the last slot's text fields and
// everything after them are non-zero to the end of the slots, so a field read
// up to a NUL leaves them. Both chains read the highest level through it (a
// child process: a read past the slots is a crash of the sanitizer).
TEST_F(GameGlobalsTest, TextFieldsThatFillTheirWidthAreReadWithinThem) {
  uint8_t image[kSaveFileBytes];
  writeSaveImage(image);
  // Offset of a text field in slot index 2, found by adding the layout constants of the fields
  // that precede it in the persist data.
  const int fieldAt = 2 * kSlotBytes + kPersistDataOffset + 4 + 1 + kSideQuests + 2 * kWallpapers + kShineTokens +
                      2 * kRhythmLevels;
  // Fills from that field to the end of the image with 'E', so no NUL follows the field anywhere
  // within the slots.
  std::memset(image + fieldAt, 'E', size_t(kSaveFileBytes - fieldAt));
  // Runs in a child process. Exit codes 2 to 5 name the step that failed, and alarm(20) ends a run
  // that hangs. The checksum is recomputed so the edited slot still passes isGood.
  EXPECT_EXIT(
      {
        alarm(20);
        if (!readSaveImage(image, kSaveFileBytes)) std::_Exit(2);
        SSlot& slot = gSaveFile[2];
        slot.checksum = slot.computeChecksum();
        if (!slot.isGood() || slot.persistData.m_szHighestLevel[kLevelNameBytes - 1] != 'E') std::_Exit(3);
        CSaveGame::setActiveSlot(2);
        chainToLevel("E2A1.lvl");
        if (std::strcmp(gPersistentData->m_szHighestLevel, "E2A1.lvl") != 0) std::_Exit(4);
        std::memset(gPersistentData->m_szHighestLevel, 'E', kLevelNameBytes);
        chainToRhythmLevel("rhythm_pim.lvl", "E3A1.lvl");
        std::_Exit(std::strcmp(gLevelToLoad, "rhythm_pim.lvl") == 0 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

// The match ignores case and takes the first entry containing the name. "e2a1" finds 9 and "Hard"
// finds 16, while an empty name, a null name and an absent "E5A1" all give −1.
TEST(LevelIndex, FindsTheFirstEntryHoldingTheNameInAnyCase) {
  const struct {
    const char* name;
    int index;
  } rows[] = {{"E4A5", 37}, {"Hard", 16}, {"", -1}, {nullptr, -1}, {"e2a1", 9},
              {"rhythm_brack.lvl", 6}, {"RomeoJuliet_Finale.lvl", 38}, {"E1A1.lvl", 0}, {"E5A1", -1}};
  for (const auto& row : rows) EXPECT_EQ(nGetLevelIndex(row.name), row.index) << (row.name ? row.name : "null");
}

}  // namespace
