#pragma once
// The game's screen container over the recording movie, for the screen tests:
// the movie's callbacks are delivered as the container movie would, Back and
// accept go through the key table, dialog boxes are answered as the dialog
// movie reports a choice, the UI sounds are recorded by name and saves go to
// the flash-memory stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/message_table.h"
#include "framework/game_base.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "host/nand/nand.h"
#include "kit_fixture.h"
#include "platform/controls.h"
#include "platform/save_banner.h"
#include "platform/save_storage.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "core/thread.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "ui/front_end_screen.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_screen_container.h"
#include "ui/rhythm_select_screen.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kSoundNames[] = {"Play_ChooseItem", "Play_QuickMapIn", "Play_QuickMapOut", "Play_Change",
                                   "Play_Cancel",     "Play_Select",     "Play_LevelFlipUI", "Play_BuyLocker",
                                   "Play_LockerSkinSwitch", "Play_MusicSlider", "Play_VO_Slider", "Play_MenuMusic",
                                   "Play_IntroStingers", "Play_ShineTokenTier1_AA", "Play_FlurbStatusIn",
                                   "Play_FlurbStatusOut", "Play_Accept", "Play_InvalidOperation",
                                   "Stop_VelqJokeVO_01"};

std::string clipOf(const char* movie) {
  std::string name = movie;
  return "_root." + name.substr(0, name.find('.'));
}

void frontEndMovie(GFxMovieView& view) {
  view.respond("_root.vPushScreen", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    v.queue("screen_loaded", {v.clip(clipOf(args[0].GetString()).c_str())});
  });
  view.respond("_root.vLoadDependencyIntoObject", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    v.queue("dependency_loaded", {args[2], v.clip((std::string("_root.") + args[1].GetString()).c_str())});
  });
  view.respond("_root.vLoadDependencyIntoLevel", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    v.queue("dependency_loaded", {args[2], v.clip("_level100")});
  });
}

std::vector<std::string> gRedLines;
void captureRedText(const char* channel, const char* text) { gRedLines.push_back(std::string(channel) + ": " + text); }

bool looseFile(SFileInfo* info) {
  const int32_t entry = DVDConvertPathToEntrynum(info->name);
  DVDFileInfo file;
  if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
  info->physical.entryNum = entry;
  info->offset = 0;
  info->size = info->uncompressedSize = int32_t(file.length);
  DVDClose(&file);
  return true;
}

// Polls until `done` holds: another thread's progress ends it, not the clock,
// so a busy machine only makes it slower (a hang is the test runner's timeout).
template <class Condition>
bool pollUntil(Condition done) {
  while (!done()) std::this_thread::yield();
  return true;
}

class FrontEndTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    game.vidPlayer = nullptr;   // no render device to play on: the screens' video requests are only recorded
    gRedLines.clear();
    gRedTextEcho = captureRedText;
    // The flash memory the saves go to.
    char pattern[] = "/tmp/front_end_nand_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    nandRoot = pattern;
    hostNANDSetQuota(8192, 64);
    hostNANDSetSystemShortage(0);
    ASSERT_TRUE(hostNANDMount(nandRoot.c_str()));
    nand = CNAND();
    nandReadWriteInProgress = 0;
    callBackError = 0;
    // The disc: the container movie and the sound banks with the menu events.
    disc.file("flash/FrontEndContainer.gfx", "container");
    const std::string platform = "sound/GeneratedSoundBanks/Wii/";
    CSoundBankWriter global("Global");
    for (const char* name : kSoundNames) global.playEvent(name, writeToneWav(880, 0.05, 0.5, 24000));
    disc.file(platform + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    disc.file(platform + "Global.bnk", global.bytes());
    disc.file(platform + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    for (int i = 0; i < 40; ++i)
      disc.file(platform + "Level" + std::to_string(i) + ".bnk", CSoundBankWriter("Level" + std::to_string(i)).bytes());
    GFxMovieView::onCreate = frontEndMovie;
    start();
    DVDInit();
    gSoundGetFileInfo = looseFile;
    hostAudioSetManualClock(true);
    ASSERT_TRUE(gSound->init(nullptr, false));
    hostAudioTakePostedEvents();
    // The records: three new slots, written by the manager's first frame.
    savedSession = *gSessionData;
    savedLanguage = currentLanguage;
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
    saveFrame();
    ASSERT_EQ(manager.state(), 4);
    savedContainer = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &container;
    savedAllow = gAllowEditorMouseAndKeyboardInput;
    gAllowEditorMouseAndKeyboardInput = 1;
    std::memset(keyset, 0, sizeof keyset);
    gLevelToLoad[0] = gNextLevelToLoad[0] = 0;
    gRhythmGameHardDifficultyEnabled = false;
    gCameFromRhythmSelectScreen = false;
  }
  void TearDown() override {
    container.vRelease();
    container.vShutdown();
    gMenuController->m_pContainer = savedContainer;
    gDialogSystem.resetAllDialogs();
    EXPECT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    gSaveGameManager = &saveGameManager;
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
    *gSessionData = savedSession;
    currentLanguage = savedLanguage;
    gAllowEditorMouseAndKeyboardInput = savedAllow;
    std::memset(keyset, 0, sizeof keyset);
    setMenuControlMode(0);
    gLevelToLoad[0] = gNextLevelToLoad[0] = 0;
    gRhythmGameHardDifficultyEnabled = false;
    gCameFromRhythmSelectScreen = false;
    gPastStartMenu = false;
    gRedTextEcho = nullptr;
    gSound->kill();
    hostAudioSetManualClock(false);
    gSoundGetFileInfo = &getFileInfo;
    hostNANDHoldAsync(false);
    hostNANDWaitAsync();
    hostNANDClearInjections();
    unloadWiiSaveImages();
    std::filesystem::remove_all(nandRoot);
    KitTest::TearDown();
  }

  // The save manager's frame, then any save it started is waited for.
  void saveFrame() {
    manager.process(1.0f / 30.0f);
    ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    // Finished save threads give their slots back.
    ASSERT_TRUE(pollUntil([] {
      reclaimThreadStacks();
      for (const SThreadData& slot : threadList)
        if (slot.stack.load()) return false;
      return true;
    }));
  }
  // The three slots of GAME4.SAV as the game reads them.
  static std::vector<SSlot> fileSlots() {
    std::ifstream in(std::string(hostNANDHomePath()) + "/GAME4.SAV", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::vector<SSlot> slots(kSaveSlots);
    if (file.size() < size_t(kFileHeaderSize + kSaveFileBytes)) return {};
    for (int i = 0; i < kSaveSlots; ++i) slots[i].read(file.data() + kFileHeaderSize + i * kSlotBytes);
    return slots;
  }

  GFxMovieView* view() { return container.m_pMovieView; }
  int update() {
    const int result = container.eUpdate(1.0f / 30.0f);
    saveFrame();
    return result;
  }
  void fire(const char* command, const std::vector<GFxValue>& args = {}) { view()->fire(command, args); }
  // The intro has played: the screen is active.
  void introDone() { fire("set_screen_state", {GFxValue(1)}); }
  void outroDone() { fire("set_screen_state", {GFxValue(2)}); }
  void pressBack() {
    keyset[kMenuBackKey] = 1;
    update();
    keyset[kMenuBackKey] = 0;
  }
  // Shows the title screen, active.
  FlashScreenBase* showTitle() {
    container.m_eRequestedScreen = 1;
    container.vActivate();
    for (int frames = 0; container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30;
         ++frames)
      update();
    EXPECT_EQ(container.m_eTransition, OmbrelScreenContainer::eTransition_Running);
    introDone();
    return container.topScreen();
  }
  // Opens `screen` as the child of the screen shown, and makes it active.
  template <class T>
  T* show(T* screen) {
    if (!container.topScreen()) showTitle();
    view()->clearLog();
    vOpenChildScreen(*container.topScreen(), screen);
    update();   // the movie reports it loaded
    introDone();
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
    hostAudioTakePostedEvents();
    return screen;
  }
  // The calls made on a screen clip (or its members) of the given method.
  Lines calls(const char* method) {
    Lines out;
    const std::string tail = std::string(".") + method + "(";
    for (const std::string& line : view()->log("invoke _root."))
      if (line.find(tail) != std::string::npos) out.push_back(line.substr(line.find(tail) + 1));
    return out;
  }
  // The UI sounds posted since the last call, by name (the menu music aside).
  static Lines sounds() {
    Lines out;
    for (AkUniqueID id : hostAudioTakePostedEvents())
      for (const char* name : kSoundNames)
        if (id == AK::SoundEngine::GetIDFromString(name) && std::strcmp(name, "Play_MenuMusic") != 0)
          out.push_back(name);
    return out;
  }
  // The open dialog box: "title|body" then "option=code" for each option.
  static Lines dialog() {
    Lines texts;
    CGameDialogBox* box = gDialogSystem.m_pCurrent;
    if (!box) return texts;
    texts.push_back(std::string(box->m_szTitle) + "|" + box->m_szBody);
    for (int i = 0; i < box->m_nOptionCount; ++i)
      texts.push_back(std::string(box->m_aOptions[i].text) + "=" + std::to_string(box->m_aOptions[i].returnCode));
    return texts;
  }
  // The player's answer, as the dialog movie reports a choice.
  static void answer(int row) {
    CGameDialogBox* box = gDialogSystem.m_pCurrent;
    ASSERT_NE(box, nullptr);
    const GFxValue args[2] = {GFxValue(), GFxValue(row)};
    box->vFlashCallback(nullptr, "list_select_finished", args, 2);
    box->vFlashCallback(nullptr, "outro_finished", nullptr, 0);
  }
  static void setHighestLevel(CPersistData& data, const char* level) {
    std::memset(data.m_szHighestLevel, 0, sizeof data.m_szHighestLevel);
    std::snprintf(data.m_szHighestLevel, sizeof data.m_szHighestLevel, "%s", level);
  }

  CGame game;
  CSaveGame_Wii manager;
  OmbrelScreenContainer container;
  FlashScreenContainerBase* savedContainer = nullptr;
  CSessionData savedSession;
  ELanguage savedLanguage = eLanguageEnglish;
  uint8_t savedAllow = 0;
  std::string nandRoot;
};

}  // namespace
