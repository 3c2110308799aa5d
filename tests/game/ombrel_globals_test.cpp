// The game's script vocabulary: its enums and natives as scripts see them,
// the HUD requests they send, token awards, side quests, the saved progress
// applied to a level, and the name helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../platform/sound_fixture.h"
#include "../ui/hud_event_recorder.h"
#include "cast/cast_object_simple.h"
#include "cast/conversation_controller.h"
#include "core/memory_stream.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "tools/velmor_assembler.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_screen_container.h"
#include "world/portal.h"

using VM = VelmorVirtualMachine;

namespace {

// Gives the float's raw bit pattern as an assembler immediate, so a float argument can be stored
// in a frame word unchanged. The memcpy avoids type punning. For example, 2.5f has bits 0x40200000
// and becomes "#0x40200000".
std::string floatWord(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  char text[16];
  std::snprintf(text, sizeof text, "#0x%X", bits);
  return text;
}

// Strings of the test program, by index: their handles sit in the data block
// at 4 x index.
const char* const kStrings[] = {"Status_Nelka_01", "InventoryIcon_Book.swf", "Hat.swf", "Well done!",
                                "Found_Map_01", "InventoryIcon_x;/Hat.swf"};
// The six string handles fill bytes 0 to 23 of the 128-byte data block that load declares. Results
// therefore start at byte 64 and have room for 16 words before the block ends.
constexpr int kResults = 64;   // result words from here

// The module's tables, as a test found them.
struct STables {
  // Each field is sized by the same constant as the module's table. take and put copy exactly
  // sizeof each field between the field and its global.
  int32_t mood[kSpeakerCount], headShot[kSpeakerCount], emoticon[kSpeakerCount], quest[kSpeakerCount];
  char status[kSpeakerCount][kFlurbStatusTextBytes];
  int32_t lockers[kSideQuestCount], sparkle;

  // Snapshots every table and the sparkle override by value. SetUp takes it before writing stale
  // values, and TearDown restores it through put, so no test's writes reach the next test.
  static STables take() {
    STables t;
    std::memcpy(t.mood, gCharacterMoodTable, sizeof t.mood);
    std::memcpy(t.headShot, gCharacterHeadShotTable, sizeof t.headShot);
    std::memcpy(t.emoticon, gFlurbScreenEmoticon, sizeof t.emoticon);
    std::memcpy(t.quest, gFlurbQuestStatus, sizeof t.quest);
    std::memcpy(t.status, gFlurbScreenStatusText, sizeof t.status);
    std::memcpy(t.lockers, gLockerSkinTable, sizeof t.lockers);
    t.sparkle = gInventorySparkleOverride;
    return t;
  }
  void put() const {
    std::memcpy(gCharacterMoodTable, mood, sizeof mood);
    std::memcpy(gCharacterHeadShotTable, headShot, sizeof headShot);
    std::memcpy(gFlurbScreenEmoticon, emoticon, sizeof emoticon);
    std::memcpy(gFlurbQuestStatus, quest, sizeof quest);
    std::memcpy(gFlurbScreenStatusText, status, sizeof status);
    std::memcpy(gLockerSkinTable, lockers, sizeof lockers);
    gInventorySparkleOverride = sparkle;
  }
};

// A sound engine whose global bank has the vocabulary's sounds, a started
// script machine with the vocabulary exported, a game object, a HUD event
// recorder and a disc with three icon images; everything the natives touch is
// put back afterwards.
class Vocabulary : public ::testing::Test {
protected:
  // Mounts the disc tree before DVDInit and the sound init, with file lookup redirected to loose
  // files. This lets the sound init find the Init, Global and Global_VO banks.
  void SetUp() override {
    CSoundBankWriter globals("Global");
    // These are the only two events the tests count. Each gets a short tone, so posting the event
    // has something to play.
    for (const char* name : {"Play_QuestCleared", "Play_UpdateBar"})
      globals.playEvent(name, writeToneWav(440, 0.05, 0.5, 24000));
    tree.add(kLanguage + "Init.bnk", CSoundBankWriter("Init").bytes());
    tree.add(kPlatform + "Global.bnk", globals.bytes());
    tree.add(kPlatform + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    // Three icon names start with InventoryIcon_Book and one is the hat. The caching test expects
    // all three book images to load and the hat image never to load. Each image is 40 bytes.
    for (const char* icon : {"InventoryIcon_Book_01.tga", "InventoryIcon_Book_02.tga", "InventoryIcon_Bookend.tga",
                             "InventoryIcon_Hat.tga"})
      tree.add(std::string("flash/") + icon, DiscTestTree::pattern(40));
    ASSERT_TRUE(tree.mount());
    DVDInit();
    gSoundGetFileInfo = lookUpLooseFile;
    // Debug lines are captured into gRedLines, which redLine searches. The list is cleared here so
    // only this test's lines count.
    gRedTextEcho = captureRedText;
    gRedLines.clear();
    hostAudioSetManualClock(true);
    gSound->nextRoundRobinObject = kFirstRoundRobinObject;
    ASSERT_TRUE(gSound->init(nullptr, false));
    // Drains the events posted during the sound init, so the first posted() in a test sees only
    // events posted by natives.
    hostAudioTakePostedEvents();

    VM::init();
    // Taken before the stale values below are written, so TearDown restores the state from before
    // the test rather than the stale values.
    saved = STables::take();
    // Left over from an earlier start: initClass starts the tables afresh.
    gLockerSkinTable[kSideQuestCount - 1] = 5;
    gCharacterMoodTable[3] = eMood_Sad;
    gCharacterHeadShotTable[kSpeakerCount - 1] = eHeadShotVariant_Wig;
    std::snprintf(gFlurbScreenStatusText[4], kFlurbStatusTextBytes, "old");
    gFlurbScreenEmoticon[0] = eEmoticon_Cool;
    gFlurbQuestStatus[25] = eQuestStatus_QuestFailed;
    // StartingClearsTheSpeakerTablesAndUnmapsEveryLocker checks that this call wiped the stale
    // values written just above.
    OmbrelGlobals::initClass();
    // The records are copied before resetData. Each test then starts with a fresh persistent
    // record and a progress-write counter of 0, and the counter's changes show how many saves a
    // native made.
    savedPersist = *gPersistentData;
    savedSession = *gSessionData;
    gPersistentData->resetData();
    gSessionData->m_nProgressWrite = 0;
    // Saved because the ambient-light test changes both the target and the current colour.
    std::memcpy(savedAmbient, gPortalSet->ambientTarget, sizeof savedAmbient);
    std::memcpy(savedAmbientNow, gPortalSet->ambientCurrent, sizeof savedAmbientNow);
    // Saved because the rumble test changes a force-feedback slot and a controller's type.
    savedSlots = *gForceFeedback;
    for (int i = 0; i < kMaxControllers; ++i) savedControllers[i] = gController[i];
  }
  // Tokens are unlinked from the game's actor list first, so the list points at no member objects
  // once the fixture is destroyed.
  void TearDown() override {
    for (CCastObjectSimple& token : tokens) token.detachFromList();
    saved.put();
    // HeadshotNames changes the current speaker, so it is set back to none here.
    gConversationController->m_eCurrentSpeaker = eConversationSpeaker_None;
    *gPersistentData = savedPersist;
    *gSessionData = savedSession;
    std::memcpy(gPortalSet->ambientTarget, savedAmbient, sizeof savedAmbient);
    std::memcpy(gPortalSet->ambientCurrent, savedAmbientNow, sizeof savedAmbientNow);
    *gForceFeedback = savedSlots;
    for (int i = 0; i < kMaxControllers; ++i) gController[i] = savedControllers[i];
    // displayRhythmGameAAR sets a requested screen on the container, so the container is replaced
    // with a fresh one.
    delete gMenuController->m_pContainer;
    gMenuController->m_pContainer = new OmbrelScreenContainer;
    // The caching test registers images. Unloading the cache and zeroing its maximum returns both
    // to the state the test asserts at its start.
    CScaleformGFx::unloadAssetCache();
    g_nScaleformAssetCacheMax = 0;
    // Teardown runs in the reverse of SetUp's order: the script machine is killed before the sound
    // engine, then the manual clock is turned off.
    VM::kill();
    gSound->kill();
    hostAudioSetManualClock(false);
    // Restores the default file lookup and stops echoing debug lines to the capture.
    gSoundGetFileInfo = &getFileInfo;
    gRedTextEcho = nullptr;
  }

  // One exported function per name, calling natives with argument words at
  // fp[16] onwards (after the result word when `result`); a result goes to
  // the next result word.
  struct Call {
    // The native's full declaration, which CALL #N"..." resolves by exact text.
    std::string native;
    // Assembler operand text, one per argument, such as "#3", "zero", "one", str(i) or
    // floatWord(f).
    std::vector<std::string> args;
    // When true, the arguments start at fp[20] so the native can return into fp[16], which is then
    // copied out.
    bool result = false;
  };
  // Appends an exported function "void t_<name>()" to the listing. For each call it moves the
  // arguments into frame words 4 bytes apart and emits CALL. When the call has a result, it copies
  // fp[16] into the next result word. resultCount spans every add in one test, so the first result
  // lands at byte 64, the second at 68, and so on.
  void add(const std::string& name, const std::vector<Call>& calls) {
    listing += ".export C t_" + name + " \"void t_" + name + "()\"\nt_" + name + ":\n";
    for (const Call& call : calls) {
      int at = call.result ? 20 : 16;
      for (const std::string& a : call.args) {
        listing += "MOV fp[" + std::to_string(at) + "], " + a + "\n";
        at += 4;
      }
      listing += "CALL #N\"" + call.native + "\", zero, #16\n";
      if (call.result) listing += "MOV [D\"__t_data\"+" + std::to_string(kResults + 4 * resultCount++) + "], fp[16]\n";
    }
    listing += "RET\n";
  }
  // Must run once, after every add and before any run. The string directives are emitted in
  // kStrings order, which puts string i's handle at byte 4 x i as str expects. An exported __init
  // that only returns is also added.
  void load() {
    std::string full = ".data 128\n";
    for (const char* s : kStrings) full += std::string(".string \"") + s + "\"\n";
    full += listing + "__init:\n RET\n.export C __init \"void __t_init()\"\n";
    std::string object, error;
    ASSERT_TRUE(velmorAssemble(full, object, error)) << error;
    String loadError;
    // run, result and resultFloat all read VM::programList[1], and the tests take that to be the
    // program created here.
    VelmorProgram* program = VM::createProgram("t", nullptr, loadError);
    ASSERT_NE(program, nullptr) << loadError;
    CInStreamMemory in(object.data(), int(object.size()));
    ASSERT_TRUE(program->loadFromStream(in, loadError)) << loadError;
  }
  // Starts a thread on the exported declaration and runs it to completion. A return value other
  // than 1 fails the test and shows the function name and the error.
  void run(const std::string& name) {
    String error;
    const int index = VM::createThread(("void t_" + name + "()").c_str(), 0, VM::programList[1], error);
    ASSERT_GE(index, 0) << error;
    EXPECT_EQ(VM::processThreadSynchronously(index, error), 1) << name << ": " << error;
  }
  // Operand for the data word at byte 4 x index, which holds the handle of kStrings[index].
  static std::string str(int index) { return "[D\"__t_data\"+" + std::to_string(4 * index) + "]"; }
  // Reads result word i from this program's data block at offset kResults + 4 x i.
  int32_t result(int i) { return frameInt(VM::data + VM::programList[1]->dataOffset, kResults + 4 * i); }
  float resultFloat(int i) { return frameFloat(VM::data + VM::programList[1]->dataOffset, kResults + 4 * i); }
  // Each call takes the events posted since the previous call, so the counts in consecutive runs
  // do not add up.
  static std::vector<AkUniqueID> posted() { return hostAudioTakePostedEvents(); }
  // Compares each id with the engine's hash of the name. The bool comparison adds 0 or 1.
  static int postedCount(const std::vector<AkUniqueID>& events, const char* name) {
    int n = 0;
    for (AkUniqueID id : events) n += id == AK::SoundEngine::GetIDFromString(name);
    return n;
  }
  // True if any captured debug line contains the text as a substring.
  static bool redLine(const char* text) {
    for (const std::string& line : gRedLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  DiscTestTree tree;
  CGame theGame;
  HudEventRecorder hud;
  CCastObjectSimple tokens[4];
  std::string listing;
  int resultCount = 0;
  STables saved;
  // This default copy is overwritten in SetUp, after initClass and before resetData.
  CPersistData savedPersist = *gPersistentData;
  CSessionData savedSession = *gSessionData;
  float savedAmbient[3] = {}, savedAmbientNow[3] = {};
  CForceFeedbackManager savedSlots;
  SController savedControllers[kMaxControllers];
};

// Each name carries its enum type as a prefix. Rows with literal numbers pin the values scripts
// see. Rows with C++ enumerators check that the script's values agree with the code's.
TEST_F(Vocabulary, EnumsExportEveryValueUnderItsName) {
  const struct {
    const char* name;
    int value;
  } rows[] = {
      {"EInventoryItem eInventoryNothing", eInventoryNothing},
      {"EInventoryItem eInventoryitem_Book_of_Poems", 11},
      {"EInventoryItem eInventoryItem_Script_Half_6", eInventoryItem_Script_Half_6},
      {"EInventoryItem eInventoryItem_Diary_05", eInventoryItem_Diary_05},
      {"EInventoryItem eInventoryItem_Music_Sheet", 154},
      {"EInventoryItem kMaxInventoryItems", 159},
      {"ELocation eLocation_TassiroRestaurant", 10},       {"ELocation eLocation_Total", 11},
      {"ELocationState eLocationState_Total", 4},          {"EConversationSpeaker eConversationSpeaker_None", 14},
      {"EConversationSpeaker eConversationSpeaker_GenericMale2", 25},
      {"EConversationSpeaker eConversationSpeaker_Total", 26},
      {"EMood eMood_NoChange", 18},                        {"EMood eMood_MAX", 19},
      {"EMoveState eMove_MAX", 7},                         {"ERandomType eRandom_MAX", 5},
      {"EHeadShotVariants eHeadShotVariant_Wig", 3},       {"EHeadShotVariants eHeadShotVariant_MAX", 10},
      {"EEmoticon eEmoticon_Starvane", 16},                {"EEmoticon eEmoticon_MAX", 23},
      {"ERhythmMedal eRhythmMedal_MAX", 4},                {"EQuestStatus eQuestStatus_QuestComplete", 3},
      {"EQuestStatus eQuestStatus_MAX", 4},                {"EStatusIcon eStatusIcon_Inventory", 4},
      {"EStatusIcon eStatusIcon_MAX", 5},                  {"ETokenTier eTokenTier_MAX", 3},
      {"ESideQuest eSideQuest_GoingGreen", 36},            {"ESideQuest eSideQuest_MAX", 37},
      {"EScoreLevel eScoreLevel_MAX", 5},                  {"ETutorialState eTutorialState_ShineToken", 11},
      {"ETutorialState eTutorialState_Max", 14},
  };
  for (const auto& row : rows) {
    const VelmorExport* e = VM::findExport(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(e->value, row.value) << row.name;
  }
}

// Checks that initClass wiped SetUp's stale values: every speaker entry is zero, every status is
// empty and every locker is -1, meaning unmapped.
TEST_F(Vocabulary, StartingClearsTheSpeakerTablesAndUnmapsEveryLocker) {
  const STables now = STables::take();
  for (int i = 0; i < kSpeakerCount; ++i) {
    EXPECT_EQ(now.mood[i], 0) << i;
    EXPECT_EQ(now.headShot[i], 0) << i;
    EXPECT_EQ(now.emoticon[i], 0) << i;
    EXPECT_EQ(now.quest[i], 0) << i;
    EXPECT_STREQ(now.status[i], "") << i;
  }
  for (int q = 0; q < kSideQuestCount; ++q) EXPECT_EQ(now.lockers[q], -1) << q;
}

// Compiles each declaration into its own function n0 to n21. The ASSERTs in load fail if any
// declaration does not resolve.
TEST_F(Vocabulary, EveryNativeResolvesByItsDeclaration) {
  static const char* const kNatives[] = {
      "EScoreLevel eGetRhythmScoreLevel()", "float fGetRhythmScoreLevel()", "int nGetRhythmResult(int)",
      "void setFlurbStatus(EConversationSpeaker,string)", "void setFlurbEmoticon(EConversationSpeaker,EEmoticon)",
      "void setFlurbQuest(EConversationSpeaker,EQuestStatus,ESideQuest)", "bool isFlurbQuestCompleted(ESideQuest)",
      "void cacheSwf(string)", "void hudPlayCompletion(bool)", "void hudPlayRhythmCompletion()",
      "void hudPlayCompletionText(string)", "void hudPlayPhoneRing()",
      "void hudPlayStatusUpdate(EStatusIcon,string,float,EInventoryItem)", "void gainToken(ETokenTier)",
      "void rumbleController(int,float)", "void setAmbientLight(int,int,int)", "void applySaveGameData()",
      "void mapSideQuestToLockSkin(ESideQuest,int)", "void hudSetRhythmIntroBeat(int,int)",
      "void hudSetRhythmOutroBeat(int,int)", "void displayRhythmGameAAR()",
      "void setInventorySparkleOverride(EInventoryItem)"};
  // Keeps the list and the stated count of natives in step.
  static_assert(std::size(kNatives) == 22);
  int n = 0;
  for (const char* native : kNatives) add("n" + std::to_string(n++), {{native, {}}});
  load();
}

// Both completion variants are sent using the one and zero operands. The status update sends icon
// 4, string 4, the bits of 2.5f and item 154.
TEST_F(Vocabulary, HudRequestsCarryTheirFields) {
  add("hud", {{"void hudPlayPhoneRing()", {}},
              {"void hudPlayCompletion(bool)", {"one"}},
              {"void hudPlayCompletion(bool)", {"zero"}},
              {"void hudPlayRhythmCompletion()", {}},
              {"void hudSetRhythmIntroBeat(int,int)", {"#3", "#2"}},
              {"void hudSetRhythmOutroBeat(int,int)", {"#7", "#1"}},
              {"void hudPlayCompletionText(string)", {str(3)}},
              {"void hudPlayStatusUpdate(EStatusIcon,string,float,EInventoryItem)",
               {"#4", str(4), floatWord(2.5f), "#154"}}});
  load();
  run("hud");
  std::vector<int> types;
  for (const auto& e : hud.events) types.push_back(e.event.m_eType);
  // One event per call, in the order of the calls.
  EXPECT_EQ(types, (std::vector<int>{35, 49, 50, 51, 52, 53, 60, 36}));
  EXPECT_EQ(hud.last(eFlashEvent_RhythmIntroBeat)->event.m_nParam1, 3);
  EXPECT_EQ(hud.last(eFlashEvent_RhythmIntroBeat)->event.m_nParam2, 2);
  EXPECT_EQ(hud.last(eFlashEvent_RhythmOutroBeat)->event.m_nParam1, 7);
  EXPECT_EQ(hud.last(eFlashEvent_RhythmOutroBeat)->event.m_nParam2, 1);
  EXPECT_EQ(hud.last(eFlashEvent_CompletionText)->text, "Well done!");
  const FlashEvent& status = hud.last(eFlashEvent_StatusUpdate)->event;
  EXPECT_EQ(status.m_nParam1, eStatusIcon_Inventory);
  EXPECT_EQ(status.m_nParam2, eInventoryItem_Music_Sheet);
  EXPECT_EQ(status.m_fParam1, 2.5f);
  EXPECT_EQ(hud.last(eFlashEvent_StatusUpdate)->text, "Found_Map_01");
  // Of the eight requests, only the status update posts this sound, and it posts it once.
  EXPECT_EQ(postedCount(posted(), "Play_UpdateBar"), 1);
}

// Tiers 0, 1 and 2 add 1, 3 and 5 tokens. Tier 3 equals eTokenTier_MAX, so it adds nothing but
// still sends a count event.
TEST_F(Vocabulary, TokensByTierAndTheRhythmLevelSave) {
  add("tiers", {{"void gainToken(ETokenTier)", {"zero"}},
                {"void gainToken(ETokenTier)", {"one"}},
                {"void gainToken(ETokenTier)", {"#3"}}});
  add("top", {{"void gainToken(ETokenTier)", {"#2"}}});
  load();
  CPersistData& p = *gPersistentData;
  p.m_nShineTokenCount = 10;
  gSessionData->vSetCurrentLevel("E2A3.lvl");
  std::snprintf(p.m_szRhythmLevel, sizeof p.m_szRhythmLevel, "rhythm_pim.lvl");
  p.m_bNewGame = 1;
  run("tiers");
  ASSERT_EQ(hud.count(eFlashEvent_TokenCount), 3);
  // Traced from 10 tokens: tier 0 gives 10+1=11, tier 1 gives 11+3=14, and tier 3 gives 14+0=14.
  const int expected[][3] = {{11, 1, 10}, {14, 3, 11}, {14, 0, 14}};   // new, amount, previous
  for (int i = 0; i < 3; ++i) {
    const FlashEvent& e = hud.events[size_t(i)].event;
    EXPECT_EQ(e.m_nParam1, expected[i][0]) << i;
    EXPECT_EQ(e.m_nParam2, expected[i][1]) << i;
    EXPECT_EQ(e.m_nParam3, expected[i][2]) << i;
  }
  EXPECT_EQ(gSessionData->m_nProgressWrite, 1);

  // In E2A3.lvl, tier 2 only adds: 14+5=19.
  run("top");
  EXPECT_EQ(p.m_nShineTokenCount, 19) << "outside a rhythm level tier 3 only adds";
  EXPECT_STREQ(p.m_szRhythmLevel, "rhythm_pim.lvl");
  EXPECT_EQ(p.m_bNewGame, 1) << "no save";

  // This level name is gOrderedLevelFileNames[38], as the last test shows. In it, tier 2 adds 5 to
  // reach 24, clears the stored rhythm level name, zeroes the progress-write counter and saves.
  gSessionData->vSetCurrentLevel("RomeoJuliet_Finale.lvl");
  run("top");
  EXPECT_EQ(p.m_nShineTokenCount, 24);
  EXPECT_STREQ(p.m_szRhythmLevel, "");
  EXPECT_EQ(gSessionData->m_nProgressWrite, 0) << "cleared before the save";
  EXPECT_EQ(p.m_bNewGame, 0) << "the save stamped the record";
  EXPECT_EQ(hud.last(eFlashEvent_TokenCount)->event.m_nParam1, 24);

  // Adding 5 to INT32_MAX - 2 would overflow, so the sum is held at INT32_MAX.
  p.m_nShineTokenCount = INT32_MAX - 2;
  gainToken(eTokenTier_3);
  EXPECT_EQ(p.m_nShineTokenCount, INT32_MAX) << "an edited save's count stops at the largest";
}

// Status 3 is eQuestStatus_QuestComplete in each call here, and speaker numbers index
// gFlurbQuestStatus.
TEST_F(Vocabulary, SideQuestsMarkProgressUnlockSkinsAndPlayTheSound) {
  add("none", {{"void setFlurbQuest(EConversationSpeaker,EQuestStatus,ESideQuest)", {"#2", "#3", "zero"}}});
  add("map", {{"void mapSideQuestToLockSkin(ESideQuest,int)", {"#5", "#41"}},
              {"void setFlurbQuest(EConversationSpeaker,EQuestStatus,ESideQuest)", {"#6", "#3", "#5"}},
              {"bool isFlurbQuestCompleted(ESideQuest)", {"#5"}, true},
              {"bool isFlurbQuestCompleted(ESideQuest)", {"#37"}, true}});
  add("again", {{"void setFlurbQuest(EConversationSpeaker,EQuestStatus,ESideQuest)", {"#8", "#1", "#5"}}});
  add("text", {{"void setFlurbStatus(EConversationSpeaker,string)", {"#25", str(0)}},
               {"void setFlurbEmoticon(EConversationSpeaker,EEmoticon)", {"#25", "#16"}}});
  load();
  CPersistData& p = *gPersistentData;

  // Side quest 0 still sets the speaker's entry and plays the sound. It is never marked completed
  // and causes no progress write.
  run("none");
  EXPECT_EQ(gFlurbQuestStatus[2], eQuestStatus_QuestComplete);
  EXPECT_EQ(p.m_bQuestCompleted[0], 0) << "the none quest is never marked";
  EXPECT_EQ(gSessionData->m_nProgressWrite, 0);
  EXPECT_EQ(postedCount(posted(), "Play_QuestCleared"), 1);

  // Side quest 5 is mapped to locker 41, so completing it marks the quest and makes wallpaper 41
  // available. The isFlurbQuestCompleted checks query 5, which is true, and 37, which equals
  // eSideQuest_MAX and so is false. Only the low byte of each bool result is compared.
  run("map");
  EXPECT_EQ(gLockerSkinTable[5], 41);
  EXPECT_EQ(gFlurbQuestStatus[6], eQuestStatus_QuestComplete);
  EXPECT_EQ(p.m_bQuestCompleted[5], 1);
  EXPECT_EQ(p.m_bWallpaperAvailable[41], 1) << "the last locker";
  EXPECT_EQ(gSessionData->m_nProgressWrite, 1);
  EXPECT_EQ(result(0) & 0xFF, 1);
  EXPECT_EQ(result(1) & 0xFF, 0) << "outside the side quests: false";
  EXPECT_EQ(postedCount(posted(), "Play_QuestCleared"), 1);

  // Status 1 given for an already completed quest still shows complete, but the sound plays only
  // when status 3 is given.
  run("again");
  EXPECT_EQ(gFlurbQuestStatus[8], eQuestStatus_QuestComplete) << "an already completed quest forces complete";
  EXPECT_EQ(postedCount(posted(), "Play_QuestCleared"), 0) << "only a given complete plays it";

  // Speaker 25 is the last speaker entry. Emoticon 16 is eEmoticon_Starvane, as the enum test
  // pins.
  run("text");
  EXPECT_STREQ(gFlurbScreenStatusText[25], "Status_Nelka_01");
  EXPECT_EQ(gFlurbScreenEmoticon[25], eEmoticon_Starvane);
}

// Each case passes an index one past or below a table's range and expects the named debug line.
// Afterwards the tables must be untouched and no sound posted. The lambdas capture nothing so they
// convert to function pointers, which is why longTag is used outside the cases.
TEST_F(Vocabulary, ScriptValuesOutsideTheTablesAreIgnoredWithADebugLine) {
  const std::string longTag(300, 't');
  const struct {
    const char* what;
    void (*call)();
    const char* line;
  } cases[] = {
      {"status speaker 26", [] { setFlurbStatus(26, "x"); }, "setFlurbStatus: speaker 26"},
      {"emoticon speaker -1", [] { setFlurbEmoticon(-1, 3); }, "setFlurbEmoticon: speaker -1"},
      {"quest speaker 26", [] { setFlurbQuest(26, 3, 5); }, "setFlurbQuest: speaker 26"},
      {"side quest 37", [] { setFlurbQuest(2, 3, 37); }, "setFlurbQuest: side quest 37"},
      {"side quest -1", [] { setFlurbQuest(2, 3, -1); }, "setFlurbQuest: side quest -1"},
      {"completed 40", [] { EXPECT_FALSE(isFlurbQuestCompleted(40)); }, "isFlurbQuestCompleted: side quest 40"},
      {"map quest 37", [] { mapSideQuestToLockSkin(37, 1); }, "mapSideQuestToLockSkin: side quest 37"},
      {"map locker 42", [] { mapSideQuestToLockSkin(3, 42); }, "mapSideQuestToLockSkin: locker 42"},
      {"map locker -2", [] { mapSideQuestToLockSkin(3, -2); }, "mapSideQuestToLockSkin: locker -2"},
      {"headshot 26", [] {
         char name[64] = "old";
         // An unknown speaker still overwrites the buffer, here with an empty string in place of
         // "old".
         vGetHeadshotIcon(name, sizeof name, 26, false, false, false);
         EXPECT_STREQ(name, "");
       },
       "vGetHeadshotIcon: speaker 26"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRedLines.clear();
    c.call();
    EXPECT_TRUE(redLine(c.line));
  }
  for (int i = 0; i < kSpeakerCount; ++i) EXPECT_EQ(gFlurbQuestStatus[i], 0) << i;
  for (int q = 0; q < kSideQuestCount; ++q) EXPECT_EQ(gLockerSkinTable[q], -1) << q;
  EXPECT_EQ(postedCount(posted(), "Play_QuestCleared"), 0);

  // A locker of -1 is accepted and unmaps the quest's skin.
  mapSideQuestToLockSkin(3, 7);
  mapSideQuestToLockSkin(3, -1);
  EXPECT_EQ(gLockerSkinTable[3], -1) << "-1 takes the skin away again";
  // 300 characters go in and only 255 are kept.
  setFlurbStatus(0, longTag.c_str());
  EXPECT_EQ(std::strlen(gFlurbScreenStatusText[0]), 255u) << "kept to 255 characters";
}

// Item 158 sets the override. Items 159 (kMaxInventoryItems) and 0 both clear it to 0.
TEST_F(Vocabulary, SparkleOverrideAmbientLightAndRumble) {
  add("sparkle", {{"void setInventorySparkleOverride(EInventoryItem)", {"#158"}}});
  add("clear", {{"void setInventorySparkleOverride(EInventoryItem)", {"#159"}}});
  add("light", {{"void setAmbientLight(int,int,int)", {"#300", "#-5", "zero"}}});
  add("rumble", {{"void rumbleController(int,float)", {"#3", floatWord(2.5f)}}});
  add("score", {{"EScoreLevel eGetRhythmScoreLevel()", {}, true},
                {"float fGetRhythmScoreLevel()", {}, true}});
  load();
  run("sparkle");
  EXPECT_EQ(gInventorySparkleOverride, 158);
  run("clear");
  EXPECT_EQ(gInventorySparkleOverride, 0);
  setInventorySparkleOverride(12);
  setInventorySparkleOverride(0);
  EXPECT_EQ(gInventorySparkleOverride, 0);

  // Ambient values are ints over 255. 300 becomes 1.0, 0 becomes 0.0, and -5 is refused, so the
  // channel keeps its earlier 0.4.
  gPortalSet->setAmbientLight(0.2f, 0.4f, 0.6f, 0.0f);
  run("light");
  EXPECT_FLOAT_EQ(gPortalSet->ambientCurrent[0], 1.0f);
  EXPECT_FLOAT_EQ(gPortalSet->ambientCurrent[1], 0.4f) << "-5/255 is refused by the portal set";
  EXPECT_FLOAT_EQ(gPortalSet->ambientCurrent[2], 0.0f);

  // Player 0 uses physical port 2, which is set to a Remote. The native is called with player 3,
  // yet the rumble lands on slot 2 for 2.5 seconds.
  theGame.setPlayerPhysicalControllerPort(0, 2);
  gController[2].type = kControllerRemote;
  run("rumble");
  const CForceFeedback& slot = gForceFeedback->slots[2];
  EXPECT_EQ(slot.port, 2) << "the first player's Remote, whichever player is named";
  EXPECT_TRUE(slot.motorOn);
  EXPECT_FLOAT_EQ(slot.timeLeft, 2.5f);

  // The score natives read back these two game fields, the first into result word 0 and the second
  // into result word 1.
  theGame.rhythmScoreLevel = eScoreLevel_Starvane;
  theGame.rhythmScoreRatio = 0.75f;
  run("score");
  EXPECT_EQ(result(0), eScoreLevel_Starvane);
  EXPECT_FLOAT_EQ(resultFloat(1), 0.75f);
}

// A rhythm level's result is the active slot's own: its medal, which outlives
// the run, else this run's failure recorded for that slot, else not known.
TEST_F(Vocabulary, ARhythmResultIsTheActiveSlotsMedalOrThisRunsFailure) {
  // The argument #5 selects rhythm level 5.
  add("result", {{"int nGetRhythmResult(int)", {"#5"}, true}});
  load();
  const int slot = gActiveSaveSlot;
  // A neighbouring slot. A failure recorded for it must not leak into the active slot's result.
  const int other = (slot + 1) % kSaveSlots;
  const struct {
    const char* what;
    int medal;         // the active slot's medal on level 5
    int8_t recorded;   // this run's record for the active slot
    int8_t elsewhere;  // this run's record for another slot
    int result;
  } cases[] = {
      {"nothing known", eRhythmMedal_None, eRhythmResult_Unknown, eRhythmResult_Unknown, eRhythmResult_Unknown},
      {"failed in this run", eRhythmMedal_None, eRhythmResult_Failed, eRhythmResult_Unknown, eRhythmResult_Failed},
      {"another slot's failure", eRhythmMedal_None, eRhythmResult_Unknown, eRhythmResult_Failed,
       eRhythmResult_Unknown},
      {"a saved bronze", eRhythmMedal_Bronze, eRhythmResult_Unknown, eRhythmResult_Unknown, eRhythmResult_Passed},
      {"a medal, then a replay failed", eRhythmMedal_Gold, eRhythmResult_Failed, eRhythmResult_Unknown,
       eRhythmResult_Passed},
  };
  // Each case writes the medal and both slots' records for level 5, then reads the result back
  // through the script.
  for (const auto& c : cases) {
    gPersistentData->m_nRhythmGameMedal[5] = c.medal;
    theGame.rhythmResults[slot][5] = c.recorded;
    theGame.rhythmResults[other][5] = c.elsewhere;
    run("result");
    EXPECT_EQ(result(0), c.result) << c.what;
  }
  // Indices below 0 or at kRhythmLevels give unknown, and recording at kRhythmLevels changes
  // nothing.
  for (int index : {-1, kRhythmLevels}) EXPECT_EQ(nGetRhythmResult(index), eRhythmResult_Unknown) << index;
  vRecordRhythmResult(kRhythmLevels, false);   // ignored, not written past the table
  vRecordRhythmResult(7, false);
  EXPECT_EQ(theGame.rhythmResults[slot][7], eRhythmResult_Failed);
}

// Uses string 1 for the book, string 2 for the plain hat name and string 5 for the escaping name.
TEST_F(Vocabulary, CachingAnInventoryIconLoadsItsImages) {
  add("book", {{"void cacheSwf(string)", {str(1)}}});
  add("hat", {{"void cacheSwf(string)", {str(2)}}});
  add("escape", {{"void cacheSwf(string)", {str(5)}}});
  load();
  // Neither the hat name nor the escaping name sends a cache event or registers any image.
  run("hat");
  run("escape");
  EXPECT_EQ(hud.count(eFlashEvent_CacheSwf), 0);
  EXPECT_EQ(g_nScaleformAssetCacheMax, 0) << "nothing registered";
  EXPECT_TRUE(redLine("not a plain movie name"));

  run("book");
  ASSERT_EQ(hud.count(eFlashEvent_CacheSwf), 1);
  EXPECT_EQ(hud.last(eFlashEvent_CacheSwf)->text, "InventoryIcon_Book.swf");
  for (const char* name : {"flash\\InventoryIcon_Book_01.tga", "flash\\InventoryIcon_Book_02.tga",
                           "flash\\InventoryIcon_Bookend.tga"}) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(CScaleformGFx::getAssetCache(name, &data, &size)) << name;
    EXPECT_NE(data, nullptr) << name << " loaded";
    EXPECT_EQ(size, 40u) << name;
  }
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\InventoryIcon_Hat.tga", &data, &size));
}

// Level E2A3.lvl sets act 7, so only quests of act 7 are applied. Token flags are indexed by token
// id minus 100: id 100 uses flag 0 and id 249 uses flag 149. Id 250 has no flag, and id 0 marks an
// ordinary prop.
TEST_F(Vocabulary, SavedProgressCompletesTheActsQuestsAndHidesCollectedTokens) {
  CPersistData& p = *gPersistentData;
  for (int q : {9, 10, 11, 12}) p.m_bQuestCompleted[q] = 1;   // acts 6, 7, 7, 8
  gSessionData->vSetCurrentLevel("E2A3.lvl");
  ASSERT_EQ(gSessionData->m_nActIndex, 7);
  const int ids[] = {100, 249, 250, 0};
  for (int i = 0; i < 4; ++i) {
    tokens[i].m_nShineTokenID = ids[i];
    theGame.addActorToList(&tokens[i]);
  }
  // Tokens 2 and 3 start disabled. The apply must enable the token with no flag and leave the prop
  // disabled.
  tokens[2].enable(false);
  tokens[3].enable(false);
  p.m_bShineTokenClicked[0] = 1;     // token 100
  p.m_bShineTokenClicked[149] = 0;   // token 249
  add("apply", {{"void applySaveGameData()", {}}});
  load();
  run("apply");
  EXPECT_EQ(gFlurbQuestStatus[8], eQuestStatus_QuestComplete) << "quest 10 of act 7";
  EXPECT_EQ(gFlurbQuestStatus[9], eQuestStatus_QuestComplete) << "quest 11 of act 7";
  // Quest 9's speaker entry 1 stays 0.
  EXPECT_EQ(gFlurbQuestStatus[1], 0) << "quest 9 belongs to act 6";
  EXPECT_FALSE(tokens[0].isEnabled()) << "token 100 collected";
  EXPECT_TRUE(tokens[1].isEnabled()) << "token 249 not collected";
  EXPECT_TRUE(tokens[2].isEnabled()) << "no flag for 250: never collected";
  EXPECT_FALSE(tokens[3].isEnabled()) << "an ordinary prop is left alone";

  // The flags are swapped and the act is cleared. A second apply must re-enable token 100, hide
  // token 249 and complete no quest.
  p.m_bShineTokenClicked[149] = 1;
  p.m_bShineTokenClicked[0] = 0;
  gSessionData->m_nActIndex = -1;
  gFlurbQuestStatus[8] = 0;
  applySaveGameData();
  EXPECT_TRUE(tokens[0].isEnabled());
  EXPECT_FALSE(tokens[1].isEnabled());
  EXPECT_EQ(gFlurbQuestStatus[8], 0) << "no act: no quest";
}

// One call pauses the game, requests screen 7 and opens the menus.
TEST_F(Vocabulary, TheAfterActionReviewPausesAndOpensTheMenus) {
  add("aar", {{"void displayRhythmGameAAR()", {}}});
  load();
  run("aar");
  EXPECT_TRUE(theGame.paused);
  EXPECT_EQ(gMenuController->m_pContainer->m_eRequestedScreen, 7);
  EXPECT_TRUE(gMenuController->isMenuActive());
}

// Speaker 0's mood is happy with the wig variant, and speaker 0 is speaking. neutral forces the
// neutral mood, ignoreTalking gives idle instead of talk, and noVariant drops the variant suffix.
TEST_F(Vocabulary, HeadshotNames) {
  gCharacterMoodTable[0] = eMood_Happy;
  gCharacterHeadShotTable[0] = eHeadShotVariant_Wig;
  gCharacterMoodTable[11] = eMood_Grandma_Paranoid;
  gConversationController->m_eCurrentSpeaker = eConversationSpeaker_Nelka;
  const struct {
    int speaker;
    bool neutral, ignoreTalking, noVariant;
    const char* name;
  } rows[] = {
      {0, false, false, false, "headshot_nelka_talk_happy_wig"},
      {0, true, false, false, "headshot_nelka_talk_neutral_wig"},
      {0, false, true, false, "headshot_nelka_idle_happy_wig"},
      {0, false, false, true, "headshot_nelka_talk_happy"},
      {11, false, false, false, "headshot_mrsquarne_idle_paranoid"},
      {13, false, false, false, "headshot_nomvan"},
      {14, false, false, false, ""},
      {15, false, false, false, "headshot_male01_idle_neutral"},
      {16, false, false, false, "headshot_female01_idle_neutral"},
      {20, false, false, false, "headshot_combination_lock"},
      {22, false, false, false, "headshot_nomvan"},
      {24, false, false, false, "headshot_recording_device"},
      {25, false, false, false, "headshot_male02_idle_neutral"},
  };
  // Each row starts from "old", so an empty result shows the buffer was written.
  for (const auto& row : rows) {
    char name[kHeadshotIconBytes] = "old";
    vGetHeadshotIcon(name, sizeof name, row.speaker, row.neutral, row.ignoreTalking, row.noVariant);
    EXPECT_STREQ(name, row.name) << row.speaker;
  }
  // With speaker 15 now the current speaker, it gets talk instead of idle.
  gConversationController->m_eCurrentSpeaker = eConversationSpeaker_GenericMale;
  char name[kHeadshotIconBytes];
  vGetHeadshotIcon(name, sizeof name, 15, false, false, false);
  EXPECT_STREQ(name, "headshot_male01_talk_neutral");
  // A 10-byte buffer holds nine characters and the terminator.
  char shortName[10];
  vGetHeadshotIcon(shortName, sizeof shortName, 15, false, false, false);
  EXPECT_STREQ(shortName, "headshot_") << "cut to the buffer";
}

// Out-of-range moods fall back to "neutral", and other out-of-range names give an empty string.
// Descriptive emoticon names count from 1, so 0 gives mood_01 and 22 gives mood_23.
TEST(VocabularyNames, MoodVariantEmoticonQuestAndInventoryWords) {
  const struct {
    int mood;
    const char* word;
  } moods[] = {{0, "neutral"}, {5, "nervous"}, {11, "nervous"}, {14, "angry"}, {15, "neutral"},
               {18, "No Change"}, {19, "neutral"}, {-1, "neutral"}};
  for (const auto& m : moods) EXPECT_STREQ(szGetMoodName(m.mood), m.word) << m.mood;
  EXPECT_STREQ(szGetHeadShotVariantName(0), "");
  EXPECT_STREQ(szGetHeadShotVariantName(9), "romeo_red");
  EXPECT_STREQ(szGetHeadShotVariantName(10), "");
  EXPECT_STREQ(szGetEmoticonIconName(0), "emoticon_away");
  EXPECT_STREQ(szGetEmoticonIconName(16), "emoticon_starvane");
  EXPECT_STREQ(szGetEmoticonIconName(22), "emoticon_scared");
  EXPECT_STREQ(szGetEmoticonIconName(23), "");
  EXPECT_STREQ(szGetEmoticonDescriptiveName(0), "mood_01");
  EXPECT_STREQ(szGetEmoticonDescriptiveName(22), "mood_23");
  EXPECT_STREQ(szGetEmoticonDescriptiveName(-1), "");
  EXPECT_STREQ(szGetQuestStatusName(0), "no_quest");
  EXPECT_STREQ(szGetQuestStatusName(3), "quest_complete");
  EXPECT_STREQ(szGetQuestStatusName(4), "");

  const struct {
    int item;
    SInventoryProp row;
  } props[] = {{0, {"Empty", "InventoryIcon_Absent.swf", "Empty Examine Text"}},
               {1, {"Hat", "InventoryIcon_Hat.swf", "Hat Examine Text"}},
               {2, {"Inv_Name_Book_01", "InventoryIcon_Book.swf", "Examine_Book_01"}},
               {5, {"Inv_Name_Janitor_Keys_01", "InventoryIcon_Janitor_Keys.swf", "Examine_Keys_01"}},
               {158, {"Inv_Name_MusicHint_E4A4_01", "InventoryIcon_MusicHint_E4A4.swf", "Examine_MusicHint_E4A4_01"}}};
  // Checks all three tags of each inventory row, including item 0 and item 158, the last item
  // before kMaxInventoryItems.
  for (const auto& p : props) {
    EXPECT_STREQ(gInventoryProps[p.item].szNameTag, p.row.szNameTag) << p.item;
    EXPECT_STREQ(gInventoryProps[p.item].szIconSwf, p.row.szIconSwf) << p.item;
    EXPECT_STREQ(gInventoryProps[p.item].szExamineTag, p.row.szExamineTag) << p.item;
  }
  // Entry 29 of the quest table and level 38 are the values the apply and token tests rely on.
  EXPECT_EQ(gQuestLookupTable[29].nAct, 14);
  EXPECT_EQ(gQuestLookupTable[29].eSpeaker, 11);
  EXPECT_STREQ(gOrderedLevelFileNames[38], "RomeoJuliet_Finale.lvl");
}

}  // namespace
