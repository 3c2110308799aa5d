// The HOME-button menu glue: the prohibited icon, opening the menu on a new
// press, its results, and what it restores.
#include <gtest/gtest.h>

#include "core/engine_globals.h"
#include "framework/game_base.h"
#include "host/audio/ax.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/os/os_fatal.h"
#include "host/os/os_reset.h"
#include "host/pad/wpad.h"
#include "host/vi/vi.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/system_dialog.h"
#include "pad_reads.h"
#include "render_fixture.h"
#include "render/mini3d.h"

namespace {

struct ExitCalled {
  int code;
};
void throwingExit(int code, const char*) { throw ExitCalled{code}; }

int gReads = 0;

class HomeMenuTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    hostPadReset();
    initControls();
    hostHomeMenuReset();
    previousExit = hostSetExitHook(&throwingExit);
    hostPadConnect(0, WPAD_DEV_CORE);
    pollControls();
  }
  void TearDown() override {
    hostSetExitHook(previousExit);
    hostPadSetPump(nullptr);
    hostHomeMenuReset();
    killControls();
    hostPadReset();
    RenderDeviceTest::TearDown();
  }
  static void hold(uint32_t bits) {
    KPADStatus s = hostPadGetSample(0);
    s.hold = bits;
    hostPadSetSample(0, s);
    pollControls();
  }
  HostExitHook previousExit = nullptr;
};

TEST_F(HomeMenuTest, StateWordTransitions) {
  EXPECT_TRUE(wiiGetHomeMenuEnabled());
  wiiProhibitHomeMenu();
  EXPECT_EQ(homeDisableAlpha, -1);
  homeDisableAlpha = 5;
  wiiProhibitHomeMenu();
  EXPECT_EQ(homeDisableAlpha, 5) << "prohibit only acts on allowed";
  wiiResetHomeButtonIcon();
  EXPECT_EQ(homeDisableAlpha, -1);
  homeDisableAlpha = 7;
  wiiEnableHomeMenu();
  EXPECT_EQ(homeDisableAlpha, -2);
  EXPECT_EQ(kHomeIconAlpha[0], 16);
  EXPECT_EQ(kHomeIconAlpha[6], 200);
  EXPECT_EQ(kHomeIconAlpha[7], 255);
  EXPECT_EQ(kHomeIconAlpha[36], 255);
  EXPECT_EQ(kHomeIconAlpha[37], 200);
  EXPECT_EQ(kHomeIconAlpha[43], 16);
}

TEST_F(HomeMenuTest, ForbiddenPressShowsTheIconForExactly44Frames) {
  wiiProhibitHomeMenu();
  hold(KPAD_BUTTON_HOME);
  EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
  EXPECT_EQ(homeDisableAlpha, 0);
  int frames = 0;
  hold(0);
  for (int i = 0; i < 60 && homeDisableAlpha >= 0 && homeDisableAlpha < kHomeIconFrames; ++i) {
    if (i == 10) hold(KPAD_BUTTON_HOME);  // a second press during the animation does not restart it
    ++frames;
    EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
  }
  EXPECT_EQ(frames, 44);
  EXPECT_EQ(homeDisableAlpha, 44);
  // The next call turns 44 back into forbidden.
  hold(0);
  EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
  EXPECT_EQ(homeDisableAlpha, -1);
  // No icon file here: the cache's placeholder stands in for it.
  EXPECT_NE(findScreenTexture(kHomeIconTexture), nullptr) << "the icon texture is loaded into the cache";
}

TEST_F(HomeMenuTest, BackToTheGameRestoresAndDoesNotReopen) {
  static int before, after;
  before = after = 0;
  gController[0].setPointerOn(false);
  const uint8_t usePointer = wiiUsePointer;
  hold(KPAD_BUTTON_HOME);
  pad_reads::holdByRead({0, KPAD_BUTTON_B, 0});
  EXPECT_TRUE(wiiHandleHomeButton(false, [] { ++before; }, [] { ++after; }));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(hostHBMState().deletes, 1);
  EXPECT_EQ(hostHBMState().info.memSize, kHomeButtonMemSize);
  EXPECT_EQ(hostHBMState().soundMemSize, kHomeButtonSoundBufSize);
  EXPECT_TRUE(hostHBMState().adjustFlag);
  EXPECT_EQ(gHomeButtonMenuThread.load(), nullptr);
  EXPECT_FALSE(hostPadChannelInfo(0).pointerEnabled) << "the pointer was off before";
  EXPECT_EQ(wiiUsePointer, usePointer);
  EXPECT_EQ(AXGetMasterVolume(), 0x8000);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(homeButtonLast[p], 1);
  EXPECT_EQ(sbuf, nullptr) << "not cached: freed";
  hostPadSetPump(nullptr);
  hold(KPAD_BUTTON_HOME);
  EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr)) << "the same press does not reopen it";
}

// A HOME press held as a person holds it (a tenth of a second and more): the
// Remote's processing is reset as the menu opens, so the held button reads as
// a new press, which must not close the menu it opened.
TEST_F(HomeMenuTest, AHeldHomePressOpensTheMenuAndItStays) {
  hold(KPAD_BUTTON_HOME);
  // Held through the menu's first 30 reads, let go, then pressed again.
  std::vector<uint32_t> reads(30, KPAD_BUTTON_HOME);
  reads.insert(reads.end(), {0, 0, 0, KPAD_BUTTON_HOME, 0});
  pad_reads::holdByRead({0});
  pad_reads::gHolds = reads;
  EXPECT_TRUE(wiiHandleHomeButton(false, nullptr, nullptr));
  EXPECT_GE(hostHBMState().calcCount, 34) << "closed while the opening press was still held";
  EXPECT_EQ(hostHBMState().result, HBM_SELECT_HOMEBTN);
}

TEST_F(HomeMenuTest, ConsoleMenuAndResetEndTheProgram) {
  // The first read may be the poll before the menu opens, and a button held
  // at the menu's own first read waits for its release: the presses start
  // after two empty reads.
  struct Case { std::initializer_list<uint32_t> presses; int code; } cases[] = {
      {{0, 0, KPAD_BUTTON_DOWN, 0, KPAD_BUTTON_A}, kHostExitReturnToMenu},
      {{0, 0, KPAD_BUTTON_UP, 0, KPAD_BUTTON_A}, kHostExitRestart},
  };
  for (const Case& c : cases) {
    pad_reads::holdByRead(c.presses);
    int code = 0;
    try {
      wiiHandleHomeButton(true, nullptr, nullptr);
    } catch (const ExitCalled& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.code);
    hostHomeMenuReset();
  }
}

// The menu's present meets the held button first and restarts; the menu's
// own black-out only catches a press that lands between present and check.
TEST_F(HomeMenuTest, HeldResetWhileTheMenuIsOpenRestarts) {
  gReads = 0;
  hostPadSetPump([] {
    if (++gReads == 2) hostSetResetButton(true);  // pressed once the menu runs
  });
  int code = 0;
  try {
    wiiHandleHomeButton(true, nullptr, nullptr);
  } catch (const ExitCalled& e) {
    code = e.code;
  }
  hostSetResetButton(false);
  EXPECT_EQ(code, kHostExitRestart);
  EXPECT_TRUE(hostHBMState().created) << "it happened with the menu open";
  // The present the restart left from let go of the back end's lock: a
  // screen thread can draw.
  bool lockFree = false;
  std::thread([&] {
    lockFree = OSTryLockMutex(&renderMutex);
    if (lockFree) OSUnlockMutex(&renderMutex);
  }).join();
  EXPECT_TRUE(lockFree);
}

TEST_F(HomeMenuTest, MasterVolumeDuringTheMenuAndPowerPress) {
  static uint16_t during;
  // The game object's hook after the menu reads the master volume back.
  struct VolumeGame : CGameBase {
    void postHBMFunction() override { during = AXGetMasterVolume(); }
  } game;
  during = 0;
  pad_reads::holdByRead({0, KPAD_BUTTON_HOME, 0});
  EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
  // postHBMFunction runs after the volume is put back.
  EXPECT_EQ(during, 0x8000);
  pad_reads::holdByRead({0});
  shouldPowerOff = true;
  mainProgramStarted = true;
  int code = 0;
  try {
    wiiHandleHomeButton(true, nullptr, nullptr);
  } catch (const ExitCalled& e) {
    code = e.code;
  }
  shouldPowerOff = false;
  mainProgramStarted = false;
  EXPECT_EQ(code, kHostExitShutdown);
}

TEST_F(HomeMenuTest, LoadingThreadKeepsOthersOut) {
  gWiiLoadingThread = reinterpret_cast<ThreadHandle>(uintptr_t(0x10));
  EXPECT_FALSE(wiiHandleHomeButton(true, nullptr, nullptr));
  EXPECT_EQ(hostHBMState().creates, 0);
}

// A loading screen's thread registers itself while the main thread takes
// HOME presses: the main thread sees the registration and stays out of the
// menu; the thread's clearing is seen too. Nothing but the two globals
// orders the threads, so the thread checker sees any unsynchronised access.
TEST_F(HomeMenuTest, TheLoadingThreadsRegistrationIsSeenAcrossThreads) {
  std::atomic<bool> pressed{false};
  std::thread loader([&] {
    gWiiLoadingThread = getCurrentThread();
    for (long i = 0; i < 200000000 && !pressed.load(); ++i) std::this_thread::yield();
    gWiiLoadingThread = nullptr;
  });
  bool seen = false;
  for (long i = 0; i < 200000000 && !seen; ++i) {
    seen = gWiiLoadingThread.load() != nullptr;
    if (!seen) std::this_thread::yield();
  }
  if (!seen) {
    pressed = true;
    loader.join();
    FAIL() << "the registration was never seen";
  }
  EXPECT_FALSE(wiiHandleHomeButton(true, nullptr, nullptr));
  pressed = true;
  loader.join();
  EXPECT_EQ(hostHBMState().creates, 0);
  EXPECT_EQ(gWiiLoadingThread.load(), nullptr);
}

// The disc-error handling of one thread waits while another thread shows
// the menu: it reads the menu's thread as that thread sets and clears it.
TEST_F(HomeMenuTest, DiscErrorHandlingWaitsForTheMenuOfAnotherThread) {
  std::atomic<bool> seen{false};
  std::thread shower([&] {
    gHomeButtonMenuThread = getCurrentThread();
    for (long i = 0; i < 200000000 && !seen.load(); ++i) std::this_thread::yield();
    gHomeButtonMenuThread = nullptr;
  });
  bool set = false;
  for (long i = 0; i < 200000000 && !set; ++i) {
    set = gHomeButtonMenuThread.load() != nullptr;
    if (!set) std::this_thread::yield();
  }
  EXPECT_TRUE(set);
  seen = true;
  EXPECT_EQ(checkDVDStatusCode(0, nullptr), 0);
  EXPECT_EQ(gHomeButtonMenuThread.load(), nullptr) << "the handling went on only once the menu had closed";
  shower.join();
}

TEST_F(HomeMenuTest, TheSystemDialogOpensTheMenuOnAHomePress) {
  // Reads: the dialog's first frame sees HOME, the menu closes on B, the
  // dialog's next frames confirm.
  pad_reads::holdByRead({KPAD_BUTTON_HOME, 0, KPAD_BUTTON_B, 0, KPAD_BUTTON_A, 0, KPAD_BUTTON_A, KPAD_BUTTON_A});
  EXPECT_EQ(wiiRunDialog("Message", "Yes", "No", nullptr, 0, 1), 1);
  EXPECT_EQ(hostHBMState().creates, 1);
  EXPECT_EQ(hostHBMState().deletes, 1);
}

// The menu over the game: the picture the game last drew (here a warm left
// half and a cool right half) stays on screen dimmed, and the three choices
// are written on it, readable, the one under the cursor in yellow.
std::vector<uint8_t> gMenuScreen;
uint32_t gMenuScreenWidth = 0, gMenuScreenHeight = 0;

TEST_F(HomeMenuTest, TheMenuShowsItsChoicesOverTheGamesPicture) {
  drawScreenImage(nullptr, 0.0f, 0.0f, 320.0f, 480.0f, 0, 0, 1, 1, 0xFFC04020u);
  drawScreenImage(nullptr, 320.0f, 0.0f, 640.0f, 480.0f, 0, 0, 1, 1, 0xFF2040C0u);
  APIDLLtoggle();
  gMenuScreen.clear();
  gReads = 0;
  hostPadSetPump([] {
    // By the sixth read the menu has shown several frames of its own.
    if (++gReads == 6) hostVIReadDisplayedFrame(gMenuScreen, gMenuScreenWidth, gMenuScreenHeight);
    KPADStatus s = hostPadGetSample(0);
    s.hold = gReads >= 8 && gReads < 10 ? KPAD_BUTTON_B : 0u;
    hostPadSetSample(0, s);
  });
  ASSERT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
  hostPadSetPump(nullptr);
  ASSERT_EQ(gMenuScreen.size(), size_t(gMenuScreenWidth) * gMenuScreenHeight * 4);
  ASSERT_GT(gMenuScreenHeight, 100u);
  auto pixel = [](uint32_t x, uint32_t y) { return &gMenuScreen[(size_t(y) * gMenuScreenWidth + x) * 4]; };
  // Above the choices' band: the game's halves at half their brightness.
  const uint8_t* left = pixel(80, 30);
  const uint8_t* right = pixel(gMenuScreenWidth - 80, 30);
  EXPECT_NEAR(left[0], 0xC0 / 2, 16);
  EXPECT_NEAR(left[1], 0x40 / 2, 16);
  EXPECT_NEAR(left[2], 0x20 / 2, 16);
  EXPECT_NEAR(right[0], 0x20 / 2, 16);
  EXPECT_NEAR(right[1], 0x40 / 2, 16);
  EXPECT_NEAR(right[2], 0xC0 / 2, 16);
  // The letters: white ones and the cursor's yellow ones, in the middle third.
  int white = 0, yellow = 0;
  for (uint32_t y = gMenuScreenHeight / 3; y < gMenuScreenHeight * 2 / 3; ++y)
    for (uint32_t x = 0; x < gMenuScreenWidth; ++x) {
      const uint8_t* p = pixel(x, y);
      white += p[0] > 160 && p[1] > 160 && p[2] > 160;
      yellow += p[0] > 160 && p[1] > 140 && p[2] < 100;
    }
  EXPECT_GT(white, 150) << "the two other choices";
  EXPECT_GT(yellow, 60) << "the choice under the cursor";
  if (HasFailure()) {
    hostWritePNG("HomeMenu.over_the_game.png", gMenuScreen.data(), gMenuScreenWidth, gMenuScreenHeight);
    ADD_FAILURE() << "the screen written to HomeMenu.over_the_game.png";
  }
}

std::vector<uint8_t> gOverReset, gBeside;

// The pointer is drawn where the Remote points, mapped to the screen as the
// game maps it, and the choice it passes over is the lit one.
TEST_F(HomeMenuTest, ThePointerIsDrawnAndTheChoiceUnderItIsLit) {
  gOverReset.clear();
  gBeside.clear();
  gReads = 0;
  hostPadSetPump([] {
    ++gReads;
    if (gReads == 6) hostVIReadDisplayedFrame(gOverReset, gMenuScreenWidth, gMenuScreenHeight);
    if (gReads == 11) hostVIReadDisplayedFrame(gBeside, gMenuScreenWidth, gMenuScreenHeight);
    KPADStatus s = hostPadGetSample(0);
    const HBMItemArea reset = hostHBMItemArea(2);
    s.dpd_valid_fg = 1;
    s.pos = gReads < 7 ? Vec2{(reset.left + reset.right) / 2.0f, (reset.top + reset.bottom) / 2.0f}
                       : Vec2{0.6f, -0.6f};
    s.hold = gReads >= 13 && gReads < 15 ? KPAD_BUTTON_B : 0u;
    hostPadSetSample(0, s);
  });
  ASSERT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
  hostPadSetPump(nullptr);
  const size_t size = size_t(gMenuScreenWidth) * gMenuScreenHeight * 4;
  ASSERT_EQ(gOverReset.size(), size);
  ASSERT_EQ(gBeside.size(), size);
  // A point of the pointer's space on the displayed picture (the screen's
  // 640 x 480 logical pixels shown in the display buffer's size).
  const auto at = [](const std::vector<uint8_t>& screen, float px, float py, float dx = 0.0f, float dy = 0.0f) {
    const float x = (float(PIXX) / 2.0f + px * float(PIXX) / 2.0f + dx) * float(gMenuScreenWidth) / float(PIXX);
    const float y = (float(PIXY) / 2.0f + py * float(PIXY) / 2.0f + dy) * float(gMenuScreenHeight) / float(PIXY);
    return &screen[(size_t(y) * gMenuScreenWidth + size_t(x)) * 4];
  };
  const auto yellowIn = [&](const std::vector<uint8_t>& screen, int item) {
    const HBMItemArea a = hostHBMItemArea(item);
    int yellow = 0;
    for (float y = a.top; y < a.bottom; y += 0.01f)
      for (float x = a.left; x < a.right; x += 0.005f) {
        const uint8_t* p = at(screen, x, y);
        yellow += p[0] > 160 && p[1] > 140 && p[2] < 100;
      }
    return yellow;
  };
  EXPECT_GT(yellowIn(gOverReset, 2), 30) << "Reset, under the pointer, is lit";
  EXPECT_EQ(yellowIn(gOverReset, 0), 0);
  EXPECT_GT(yellowIn(gBeside, 2), 30) << "the pointer moved beside the choices leaves the cursor";
  // The mark on its point: a white ring with dark edges; nothing there before.
  const auto sum = [](const uint8_t* p) { return p[0] + p[1] + p[2]; };
  EXPECT_GT(sum(at(gBeside, 0.6f, -0.6f, 8.5f, 0.0f)), 3 * 220);
  EXPECT_GT(sum(at(gBeside, 0.6f, -0.6f, -8.5f, 0.0f)), 3 * 220);
  EXPECT_LT(sum(at(gBeside, 0.6f, -0.6f, 11.0f, 0.0f)), 3 * 40);
  EXPECT_LT(sum(at(gBeside, 0.6f, -0.6f, 6.0f, 0.0f)), 3 * 40);
  EXPECT_LT(sum(at(gOverReset, 0.6f, -0.6f, 8.5f, 0.0f)), 3 * 150) << "the pointer drawn where it was not";
  if (HasFailure()) {
    hostWritePNG("HomeMenu.pointer_over_reset.png", gOverReset.data(), gMenuScreenWidth, gMenuScreenHeight);
    hostWritePNG("HomeMenu.pointer_beside.png", gBeside.data(), gMenuScreenWidth, gMenuScreenHeight);
    ADD_FAILURE() << "the screens written to HomeMenu.pointer_over_reset.png and HomeMenu.pointer_beside.png";
  }
}

// The menu over one game picture, as shown by its third frame; closed with B.
std::vector<uint8_t> menuOverTheGame() {
  static std::vector<uint8_t> screen;
  screen.clear();
  drawScreenImage(nullptr, 0.0f, 0.0f, 640.0f, 480.0f, 0, 0, 1, 1, 0xFF306090u);
  APIDLLtoggle();
  gReads = 0;
  hostPadSetPump([] {
    if (++gReads == 6) hostVIReadDisplayedFrame(screen, gMenuScreenWidth, gMenuScreenHeight);
    KPADStatus s = hostPadGetSample(0);
    s.hold = gReads >= 8 && gReads < 10 ? KPAD_BUTTON_B : 0u;
    hostPadSetSample(0, s);
  });
  EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
  hostPadSetPump(nullptr);
  return screen;
}

// A level leaves the render API as its last shadow pass left it, the
// projected gobo blend on, and its textures gone with it. The menu shown in
// the front end afterwards writes its choices as on a fresh start, and the
// blend the game had is the game's again once the menu closes.
TEST_F(HomeMenuTest, TheChoicesReadAsOnAFreshStartAfterALevelLeftTheGoboBlendOn) {
  const std::vector<uint8_t> fresh = menuOverTheGame();
  CMini3D::setMultiTextureBlend(1);
  const std::vector<uint8_t> afterLevel = menuOverTheGame();
  EXPECT_EQ(CMini3D::getMultiTextureBlend(), 1);
  CMini3D::setMultiTextureBlend(0);
  ASSERT_EQ(fresh.size(), size_t(gMenuScreenWidth) * gMenuScreenHeight * 4);
  ASSERT_EQ(afterLevel.size(), fresh.size());
  int letters = 0, differ = 0;
  for (int item = 0; item < 3; ++item) {
    const HBMItemArea a = hostHBMItemArea(item);
    const auto sx = [](float x) { return uint32_t((320.0f + x * 320.0f) * float(gMenuScreenWidth) / 640.0f); };
    const auto sy = [](float y) { return uint32_t((240.0f + y * 240.0f) * float(gMenuScreenHeight) / 480.0f); };
    for (uint32_t y = sy(a.top); y < sy(a.bottom); ++y)
      for (uint32_t x = sx(a.left); x < sx(a.right); ++x) {
        const size_t at = (size_t(y) * gMenuScreenWidth + x) * 4;
        letters += fresh[at] > 160 && fresh[at + 1] > 140;
        differ += std::memcmp(&fresh[at], &afterLevel[at], 3) != 0;
      }
  }
  EXPECT_GT(letters, 400) << "the choices' letters on a fresh start";
  EXPECT_EQ(differ, 0) << "pixels of the choices' boxes differ after the level";
  if (HasFailure()) {
    hostWritePNG("HomeMenu.fresh.png", fresh.data(), gMenuScreenWidth, gMenuScreenHeight);
    hostWritePNG("HomeMenu.after_level.png", afterLevel.data(), gMenuScreenWidth, gMenuScreenHeight);
    ADD_FAILURE() << "the screens written to HomeMenu.fresh.png and HomeMenu.after_level.png";
  }
}

}  // namespace

TEST_F(HomeMenuTest, LetterboxWindowAlphaReferenceAndPolygonFlagsComeBackAfterTheMenu) {
  enableWidescreen();  // a 16:9 game letterboxed on the 4:3 set
  ASSERT_TRUE(isWidescreenEnabled());
  CMini3D::setWindow(10.0f, 20.0f, 300.0f, 200.0f);
  CMini3D::alphaRef = 77;
  CMini3D::polyFlag = 0x1234;
  static std::vector<bool> letterboxByRead;
  static int reads;
  letterboxByRead.clear();
  reads = 0;
  hold(KPAD_BUTTON_HOME);
  // Each read inside the menu also stands for the menu's own drawing, which
  // leaves the render API's window and states as it likes.
  hostPadSetPump([] {
    letterboxByRead.push_back(isWidescreenEnabled());
    CMini3D::alphaRef = 0;
    CMini3D::polyFlag = 0;
    CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    KPADStatus s = hostPadGetSample(0);
    s.hold = reads++ == 1 ? KPAD_BUTTON_B : 0u;
    hostPadSetSample(0, s);
  });
  EXPECT_TRUE(wiiHandleHomeButton(false, nullptr, nullptr));
  hostPadSetPump(nullptr);
  ASSERT_GE(letterboxByRead.size(), 2u);
  EXPECT_FALSE(letterboxByRead[1]) << "no bars while the menu is open";
  EXPECT_TRUE(isWidescreenEnabled()) << "the bars come back with the game";
  EXPECT_EQ(CMini3D::wideScreenFlag, 1);
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  EXPECT_FLOAT_EQ(x1, 10.0f);
  EXPECT_FLOAT_EQ(y1, 20.0f);
  EXPECT_FLOAT_EQ(x2, 300.0f);
  EXPECT_FLOAT_EQ(y2, 200.0f);
  EXPECT_EQ(CMini3D::alphaRef, 77);
  EXPECT_EQ(CMini3D::polyFlag, 0x1234);
  configureGXRenderMode(getGXRenderModeObj(), false);
  setupGXviewport(false);
  CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
}
