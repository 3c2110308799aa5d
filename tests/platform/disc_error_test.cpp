// The disc-error screens: messages, black first frames, the HOME icon, the
// resume of the game's video, and a disc removed while the HOME menu is open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/message_table.h"
#include "host/audio/ak_bank_format.h"
#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "host/disc_test_tree.h"
#include "tools/sound_bank_writer.h"
#include "tools/tex_file_writer.h"
#include "host/os/os_fatal.h"
#include "host/os/os_time.h"
#include "host/pad/wpad.h"
#include "framework/game_base.h"
#include "game/game.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/render_textures.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "render/render_records.h"
#include "platform/system_font.h"
#include "platform/video_player.h"
#include "pad_reads.h"
#include "render_fixture.h"
#include "screen_compose.h"

namespace {

struct ExitCalled {
  int code;
  std::string text;
};
[[noreturn]] void throwingExit(int code, const char* text) { throw ExitCalled{code, text ? text : ""}; }

std::vector<std::string> gEvents;
std::vector<int> gPollsLeftAtQuad;
std::vector<OSTime> gSleeps;  // of the test thread, 10 ms or longer
std::thread::id gTestThread;

// A global video whose reopening fails a given number of times.
class ScriptedPlayer : public CVideoPlayer {
public:
  bool bReOpen() override {
    ++reopens;
    return reopens > failures;
  }
  bool setLooping(bool on) override {
    looping = on;
    return true;
  }
  void setExitInputDelay(float seconds) override { delay = seconds; }
  int failures = 0, reopens = 0;
  bool looping = false;
  float delay = 0.0f;
};
ScriptedPlayer* gPlayer = nullptr;

// The sound events played so far, by name, onto the event list.
void takeSoundEvents() {
  for (AkUniqueID id : hostAudioTakePostedEvents()) {
    if (id == AK::SoundEngine::GetIDFromString("Pause_Audio")) gEvents.push_back("Pause_Audio");
    else if (id == AK::SoundEngine::GetIDFromString("Unpause_Audio")) gEvents.push_back("Unpause_Audio");
    else gEvents.push_back("sound " + std::to_string(id));
  }
}

// Loose disc files of the test tree, by path.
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

// The game object: says when the disc-error handling has finished.
class EventGame : public CGameBase {
public:
  void postDiskErrorFunction() override {
    takeSoundEvents();
    gEvents.push_back("postDiskError");
  }
};

class DiscErrorScreens : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    tree_.add("icon.tga", DiscTestTree::pattern(64, 3));
    // The sound engine with the two events the screens post.
    CSoundBankWriter globals("Global");
    globals.actionEvent("Pause_Audio", kAkActionPauseAll).actionEvent("Unpause_Audio", kAkActionResumeAll);
    tree_.add("sound/GeneratedSoundBanks/Wii/English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    tree_.add("sound/GeneratedSoundBanks/Wii/Global.bnk", globals.bytes());
    tree_.add("sound/GeneratedSoundBanks/Wii/Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    ASSERT_TRUE(tree_.mount());
    gSoundGetFileInfo = lookUpLooseFile;
    hostAudioSetManualClock(true);
    ASSERT_TRUE(gSound->init(nullptr, false));
    hostAudioTakePostedEvents();
    hostPadReset();
    initControls();
    hostHomeMenuReset();
    gEvents.clear();
    gPollsLeftAtQuad.clear();
    gSleeps.clear();
    gbPastLegalScreen = true;
    gSystemFontQuadHook = [](const SFontQuad&) { gPollsLeftAtQuad.push_back(hostDiscInjectedPollsLeft()); };
    gTestThread = std::this_thread::get_id();
    previousSleep_ = hostSetSleepHook([](OSTime t) {
      // The render device waits for the GPU in short sleeps; only the
      // handling's own pauses are of interest (and are not slept).
      if (std::this_thread::get_id() == gTestThread && t >= kOSTimerClock / 100) gSleeps.push_back(t);
      else hostSleepTicksUnhooked(t);
    });
    previousExit_ = hostSetExitHook(&throwingExit);
    hostPadConnect(0, WPAD_DEV_CORE);
    pollControls();
  }
  void TearDown() override {
    gSound->pause(false, false);   // a screen left by a fatal report leaves the engine paused
    gSound->kill();
    hostAudioSetManualClock(false);
    gSoundGetFileInfo = &getFileInfo;
    hostSetExitHook(previousExit_);
    hostSetSleepHook(previousSleep_);
    gtfoCalled = 0;
    gSystemFontQuadHook = nullptr;
    gDiscErrorFrameDrawnHook = nullptr;
    hostPadSetPump(nullptr);
    gbPastLegalScreen = false;
    bPastLogoParade = false;
    gbVideoIsLooping = false;
    hostHomeMenuReset();
    killControls();
    hostPadReset();
    hostDiscResetTroubles();
    currentLanguage = eLanguageEnglish;
    RenderDeviceTest::TearDown();
  }
  DiscTestTree tree_;
  EventGame game;
  HostSleepHook previousSleep_ = nullptr;
  HostExitHook previousExit_ = nullptr;
};

TEST(DiscErrorMessages, InsertDiscMessageByLanguageWithTheTitle) {
  const char* saved[kDiscErrorLanguages];
  for (int i = 0; i < kDiscErrorLanguages; ++i) {
    saved[i] = productTitles[i];
    productTitles[i] = i == 3 ? "Title: Other" : "Title";
  }
  const struct {
    int language;
    const char* text;
  } cases[] = {
      {0, "Please insert the \nTitle disc."},
      {1, "Veuillez ins\xE9rer le disque \nTitle."},
      {2, "Inserisci il disco di \nTitle."},
      {3, "Inserta el disco de \nTitle: Other."},
      {4, "Bitte schiebe die \nTitle-Disc ein."},
      {7, "Voer de disk van \nTitle in."},
      {15, "Please insert the \nTitle disc."},
      {99, "Please insert the \nTitle disc."},
  };
  for (const auto& c : cases) {
    char out[192];
    formatInsertDiscMessage(c.language, out, int(sizeof out));
    EXPECT_STREQ(out, c.text) << c.language;
  }
  EXPECT_EQ(std::strlen(kUnreadableDiscMessages[4]), 115u);
  EXPECT_NE(std::strstr(kFatalDiscMessages[4], "Dr\xFC" "cke den"), nullptr);
  EXPECT_NE(std::strstr(kFatalDiscMessages[2], "Si \xE8 verificato"), nullptr);
  for (int i = 0; i < kDiscErrorLanguages; ++i) productTitles[i] = saved[i];
}

TEST_F(DiscErrorScreens, FirstThreeFramesAreBlackThenTheMessageDrawsUntilTheDiscIsBack) {
  hostDiscInjectDriveStatus(4, 6);
  EXPECT_EQ(checkDVDStatusCode(4, nullptr), 0);
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
  // Six passes; the text is drawn on passes 3 to 5, before their polls.
  ASSERT_FALSE(gPollsLeftAtQuad.empty());
  EXPECT_EQ(gPollsLeftAtQuad.front(), 3);
  EXPECT_LE(gPollsLeftAtQuad.back(), 1);
  EXPECT_FALSE(gWiiDVDRetry.load());
  takeSoundEvents();
  // The retry's own events around the sound engine's pause and resume, which
  // post the same two events.
  const std::vector<std::string> expected = {"Pause_Audio", "Pause_Audio", "Unpause_Audio", "Unpause_Audio",
                                             "postDiskError"};
  EXPECT_EQ(gEvents, expected);
}

TEST_F(DiscErrorScreens, WrongDiscReturnsOneAndOtherStatusesNone) {
  hostDiscInjectDriveStatus(6, 2);
  EXPECT_EQ(checkDVDStatusCode(6, nullptr), 1);
  hostAudioTakePostedEvents();
  gEvents.clear();
  EXPECT_EQ(checkDVDStatusCode(0, nullptr), 0);
  EXPECT_EQ(checkDVDStatusCode(2, nullptr), 0);
  takeSoundEvents();
  EXPECT_TRUE(gEvents.empty()) << "no screen, nothing paused or resumed";
}

TEST_F(DiscErrorScreens, FatalStatusAndEmptyMessageAreReported) {
  currentLanguage = eLanguageFrench;
  try {
    checkDVDStatusCode(-1, nullptr);
    ADD_FAILURE() << "returned";
  } catch (const ExitCalled& e) {
    EXPECT_NE(e.text.find("Une erreur est survenue."), std::string::npos) << e.text;
  }
  gtfoCalled = 0;
  try {
    wiiDVDRetry("", 4, nullptr);
    ADD_FAILURE() << "returned";
  } catch (const ExitCalled& e) {
    EXPECT_NE(e.text.find("Empty message passed to wiiDVDRetry"), std::string::npos) << e.text;
  }
  gWiiDVDRetry = false;
}

TEST_F(DiscErrorScreens, HomePressShowsOnlyTheIconAndKeepsTheHomeState) {
  pad_reads::holdByRead({0, KPAD_BUTTON_HOME, 0});
  hostDiscInjectDriveStatus(4, 60);
  EXPECT_EQ(checkDVDStatusCode(4, nullptr), 0);
  EXPECT_EQ(hostHBMState().creates, 0) << "the menu never opens over a disc-error screen";
  EXPECT_EQ(homeDisableAlpha, -2) << "the allowed state is back";
}

TEST_F(DiscErrorScreens, UnreopenableGlobalVideoRetriesAfterASleepUntilTheDriveDecides) {
  static ScriptedPlayer player;
  player = ScriptedPlayer();
  gPlayer = &player;
  bPastLogoParade = true;
  gbVideoIsLooping = true;
  game.vidPlayer = gPlayer;
  game.setVideoExitInputDelay(2.5f);
  // Reopening fails; the drive is ready by then.
  player.failures = 2;
  hostDiscInjectDriveStatus(4, 2);
  EXPECT_EQ(checkDVDStatusCode(4, nullptr), 0);
  EXPECT_EQ(player.reopens, 1) << "ready drive after the failed reopen: the handling stops retrying";
  ASSERT_EQ(gSleeps.size(), 1u);
  EXPECT_EQ(gSleeps[0], kOSTimerClock / 10);
  EXPECT_TRUE(player.looping);
  game.vidPlayer = nullptr;
}

TEST_F(DiscErrorScreens, DiscRemovedWhileTheHomeMenuIsOpenShowsTheScreenRightAfterItCloses) {
  hostDiscInjectDriveStatus(4, 3);
  pad_reads::holdByRead({0, KPAD_BUTTON_B, 0});
  EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
  takeSoundEvents();
  // The menu's pause, then the screens' (the retry's own and the sound
  // engine's), their resumes and the game's hook, and last the menu's resume.
  const std::vector<std::string> expected = {"Pause_Audio",   "Pause_Audio",   "Pause_Audio", "Unpause_Audio",
                                             "Unpause_Audio", "postDiskError", "Unpause_Audio"};
  EXPECT_EQ(gEvents, expected) << "the disc-error screen runs inside the menu's close, before the game resumes";
}

}  // namespace

// The golden disc-error screen: pass 20 (the message and the prohibited icon
// at full opacity, here a plain white 64 x 64 texture of which 58 x 58 lands
// at (550, 388)), read back from the software GPU before it is presented,
// against the same screen composed on the CPU. Failing frames are written as PNG.
namespace {

constexpr int kGoldenPass = 20;
std::vector<uint8_t> gCaptured;
std::vector<SFontQuad> gPassQuads, gCapturedQuads;

TEST_F(DiscErrorScreens, GoldenImageOfTheScreenWithTheIcon) {
  // The icon file: white, 64 x 64, in the GPU's 32-bit layout.
  STexFileHeader icon;
  icon.type = 17;
  icon.width = icon.height = 64;
  tree_.add("art/nohome.tex", writeTexFile(icon, texPayloadGC32Bit(std::vector<uint8_t>(64 * 64 * 4, 0xFF), 64, 64, 0)));
  ASSERT_TRUE(tree_.mount());
  ASSERT_NE(loadScreenTexture(kHomeIconTexture), nullptr);
  gCaptured.clear();
  gPassQuads.clear();
  gSystemFontQuadHook = [](const SFontQuad& q) { gPassQuads.push_back(q); };
  gDiscErrorFrameDrawnHook = [](int pass) {
    if (pass == kGoldenPass) {
      APIDLLfinishDMA();
      gCaptured.assign(size_t(640) * 448 * 4, 0);
      for (uint32_t y = 0; y < 448; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
          const uint32_t c = hostGXEfbColor(x, y);
          for (int k = 0; k < 4; ++k) gCaptured[(size_t(y) * 640 + x) * 4 + size_t(k)] = uint8_t(c >> (24 - 8 * k));
        }
      gCapturedQuads = gPassQuads;
    }
    gPassQuads.clear();
  };
  pad_reads::holdByRead({KPAD_BUTTON_HOME, 0});
  hostDiscInjectDriveStatus(4, kGoldenPass + 2);
  checkDVDStatusCode(4, nullptr);
  gDiscErrorFrameDrawnHook = nullptr;
  APIDLLfinishDMA();  // the last frames may still be drawing the icon
  removeScreenTexture(kHomeIconTexture);
  ASSERT_EQ(gCaptured.size(), size_t(640) * 448 * 4);

  const screen_compose::Composed want =
      screen_compose::compose(gCapturedQuads, {{550.0f, 388.0f, 608.0f, 446.0f, 0xFFFFFFFFu}}, 640, 448);
  const screen_compose::Difference d = screen_compose::compare(gCaptured, want);
  EXPECT_GT(d.inked, 2000);  // the icon alone lights about 3,100 pixels
  EXPECT_LT(d.bad, d.inked / 50);
  EXPECT_LT(d.meanError, 1.5);
  if (HasFailure()) {
    hostWritePNG("DiscErrorScreens.golden.got.png", gCaptured.data(), 640, 448);
    hostWritePNG("DiscErrorScreens.golden.want.png", want.rgba.data(), 640, 448);
    ADD_FAILURE() << "frames written to DiscErrorScreens.golden.got.png and .want.png";
  }
}

}  // namespace
