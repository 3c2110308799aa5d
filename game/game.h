#pragma once
// The game object CGame: the game's layer over the engine's CGameBase, by way
// of CGameState (cast/game_state.h: the state the cast and the screens share).
// One object, reached through gGame (and gGameState, gGameBase); ourGame()
// makes it on first use, so nothing depends on the order of static
// initialisation. Tests make their own object on the stack; the latest
// constructed one is gGame until it is destroyed.
//
// What lives here: the logical-control table and the four players' control
// mappings, the drawing of the six message slots and the screen fade's steps,
// the eight script lights, the fonts, the developer displays, and the game's
// plain globals that later parts of the application hang their work on.
//
// Main thread only.

#include <atomic>
#include <cstdint>

#include "cast/game_state.h"
#include "cast/game_tweaks.h"
#include "cast/level_globals.h"
#include "characters/logical_control.h"
#include "core/engine_globals.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "framework/game_base.h"
#include "platform/controls.h"
#include "platform/program_entry.h"
#include "core/thread.h"
#include "render/chudpoly.h"
#include "render/debug_draw_tools.h"
#include "render/font.h"
#include "render/tagged_text.h"

class CBitFont;
class CDialogBox;
class CGameDialogBox;
class CCastMember;
class CCastObject;
class CCastObjectSimple;
class CDisplayList;
struct textureStruct;

// ---- presentation ---------------------------------------------------------------------------
inline constexpr int kLightSlots = 8;

// The fonts (gTitleFont, ... and gEdFont, all seven the same font once
// loaded) are declared in render/font.h and render/debug_draw_tools.h.
inline constexpr const char kTitleFontName[] = "ui\\font_small";

// The level-2 meters: frame time, vertices and polygons against these; the
// bar is green under its limit and red over it.
inline constexpr float kMeterFrameTimeLimit = 0.0337838f;   // seconds (1 / 29.6)
inline constexpr float kMeterVertexLimit = 130000.0f;
inline constexpr float kMeterPolygonLimit = 250000.0f;
inline constexpr uint32_t kMeterUnderColour = 0xFF00B000u;
inline constexpr uint32_t kMeterOverColour = 0xFFB00000u;

extern int renderPerformanceMeterLevel;   // 0..2, initially 1

// ---- the game's globals (plain data for the later parts) ------------------------------------
// The screen threads' hand-shakes, polled by both sides (the main thread every
// 0.1 s, a screen thread every 1/30 s); atomics, as they cross threads.
extern std::atomic<bool> legalscreenThreadActive, legalscreenThreadQuit, gbLegalScreenRunning;
extern std::atomic<bool> NoHomeMenuscreenThreadActive, NoHomeMenuscreenThreadQuit, NoHomeMenuscreenRunning;
extern bool bHomeMenuEnabledAtStart;
extern std::atomic<bool> loadThreadActive, loadThreadQuit, bNeedToKillLoadThread;
extern std::atomic<bool> gLoadingThreadCrudeLockHack;   // true while any screen thread may draw
extern ThreadHandle legalscreenThread, NoHomeMenuscreenThread, loadThread;
extern int gVideoFrameTexture;                // the video frame's special render texture, -1 before the first set-up
inline constexpr const char loadScreenFilenameGen2[] = "ui\\splash_001.tga";
inline constexpr const char kLegalScreenImageNA[] = "ui\\LegalScreen_na.tga";
inline constexpr const char kLegalScreenImageEU[] = "ui\\LegalScreen_eu.tga";
inline constexpr const char kStrapReminderFolder[] = "ui\\Strap_Reminder\\";
inline constexpr unsigned kFlashHeapMem1 = 8808038;   // bytes
inline constexpr unsigned kFlashHeapMem2 = 8388608;
inline constexpr int kGameTextureSlots = 768;
inline constexpr double kScreenThreadPollSeconds = 0.1;   // the main thread's hand-shake poll
inline constexpr double kScreenThreadTickSeconds = 1.0 / 30.0;
inline constexpr float kLegalScreenMinimumSeconds = 4.0f;
inline constexpr float kLegalScreenFadeSpeed = 4.0f;  // opacity per second, in and out

class CGame : public CGameState {
public:
  struct SLight {
    int32_t type = 1;
    CVector position{0, 0, 0};
    CVector extents{0, 0, 0};               // 2 x radius on each axis
    CMatrix orientation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};   // identity
    uint32_t color = 0;                     // 0x00RRGGBB
    float intensity = 0.0f;
    float duration = 0.0f;                  // seconds
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float life = 0.0f;                      // the slot is free at 0 or below
    int32_t flags[2] = {0, 0};
    // Counts the life down; while alive, queues the light for the next frame
    // at intensity x the fade factor. Returns that factor (0 once it is gone).
    float process(float dt);
  };

  struct SLogicalControl {
    const char* displayName;   // null where the table has none
    const char* parserTag;     // null where the table has none
  };

  CGame();
  ~CGame() override;

  // ---- start-up and shut-down (game_startup.cpp) ----
  // Brings every service up in its fixed order behind the legal screen;
  // unrecoverable errors stop the program through the fatal report. True.
  bool init() override;
  void kill() override;                   // every service down, in its own order
  void createSpecialTextures() override;
  // The no-HOME-menu screen: a thread presenting cleared frames while the
  // main thread loads. Starting it while it runs does nothing; stopping it
  // waits for the thread and re-enables the HOME menu if it was enabled.
  void startNoHomeMenuScreenThread();
  void stopNoHomeMenuScreenThread();

  // ---- controls ----
  void installController(int) override {}
  void defaultControls() override;
  void setDefaultControlMapping(SControlInstance& instance);
  void debounceControls(bool keepLatches) override;
  void resetControls() override;
  void postHBMFunction() override;        // the menu's closing press stays the menu's
  int getPlayerPhysicalControllerPort(int player) override;           // -1 above player 3
  void setPlayerPhysicalControllerPort(int player, int port) override; // players above 3 ignored
  EGameControl getPlayerControllerType(int) const override { return EGameControl(controllerType); }
  int getLogicalControlCount() const override { return eNumLogicalControls; }
  const char* getLogicalControlDisplayName(int index) const override;   // null outside the table or where none
  const char* getLogicalControlParserTag(int index) const override;
  int findLogicalControlByTag(const char* tag) const;                   // -1 when none
  int getAxisMappingForLogicalControl(const char* tag, int player) const override;
  int getButtonMappingForLogicalControl(const char* tag, int player) const override;
  int getKeyMappingForLogicalControl(const char* tag, int player) const override;
  void* getControlInstance(int player) override { return controlInstance(player); }

  bool canReset() override;               // not while a save runs (ui/save_manager.cpp)

  // ---- messages, fade, fonts, lights, developer displays (messages.cpp) ----
  void resetMessages();
  void renderMessages() override;
  void processScreenFade() override;
  void renderScreenFade() override;
  void resetScreenFade() override;
  void startScreenFade(uint32_t from, uint32_t to, float seconds) override {
    fadeCurrentColor = from;
    fadeTargetColor = to;
    fadeTimeLeft = seconds;
  }
  void setScreenFade(uint32_t current, float secondsLeft) override {
    fadeCurrentColor = current;
    fadeTimeLeft = secondsLeft;
  }
  void initFonts();
  void killFonts();
  CBitFont* loadFont(const char* name);
  void setOverlayEnable(bool enable) override;
  void renderPerformanceMeters() override;
  void initDebugInfo();
  void addCharacterAniDebugToDisplayList(CDisplayList& list);
  void addCharacterDebugToDisplayList(CDisplayList& list);
  void addCharacterAIDebugToDisplayList(CDisplayList& list);
  void getMemoryUsageReport(COutStream& out, bool detail) override;
  // ---- the views (game_view.cpp) ----
  void buildGameViewList();      // the first game view active: gGameViewList, gMainView, gRenderView
  void processSlewControls();    // the debug slew controls: nothing to do yet; guarded against re-entry

  // ---- front end, level chain and pause (front_end.cpp) ----
  void run() override;
  void loadStateAndRun();
  bool getReady(CStrList& errors, CStrList& warnings, bool reload) override;
  bool cache(CStrList& errors, CStrList& warnings) override;
  void releaseAssets() override;
  void playQueuedVideos(bool flag);
  void processPlayVideo(CVideoPlayer*) override {}
  void vHandleDialogCallback(int returnCode);   // the rhythm pause dialog's answers: 4, 5, 1
  CDialogDatabaseEntry* poFindFlashDialogDatabaseEntry(const char* name) override;
  void actOnPausePress();                       // the pause menu, or the rhythm pause dialog
  // The front end's full-screen video: one frame of it inside a begun scene;
  // a non-looping video that ends is closed and reported to the screens.
  void renderFullScreenVideo();

  // ---- one game frame (game_loop.cpp) ----
  void gameLoop() override;
  void gameLoopBegin() override;
  bool gameLoopProcess(EGameLoopResult* result) override;
  void gameLoopEnd() override;
  bool gameLoopStart(bool flag, String& error) override;
  void gameLoopGo(bool a, bool b) override;
  void gameLoopPause(bool a, bool b) override;
  void gameLoopStop(bool final) override;
  void simulate() override;
  void simStepPrePhysics() override;
  void simStepPostPhysics() override;
  void simEndFrame() override;
  void simStuffThatCannotRunParallelWithRendering() override;
  virtual void processActors(float dt);
  virtual void processCharacterPresentation(float) {}
  virtual void buildActiveCastList();
  virtual void createDisplayList();
  virtual void renderDisplayList();
  void computeFrameTime(float maxFps) override;   // also scales the frame time by the time factors
  virtual void processKeys();
  virtual void processNetworkDebugKeys() {}
  virtual void processPlayerControls();
  virtual void processSound();
  virtual bool processGameMenu(EGameLoopResult* result);
  virtual void processPointer();
  void resetCheats() override;
  CActor* activeHero(int* player = nullptr) const;   // the first hero with a player index 0..3, or null

  float m_fUnPauseTimer = 2.0f;           // seconds since the last pause was acted on
  bool m_bPauseWasPressed = false;        // a press waits for the timer
  float m_fCinematicSkipTimer = 0.0f;     // seconds a cinematic has played
  bool m_bRestartingLevel = false;        // the level chain restarts the current level

  // ---- fields (constructor defaults; the cast's and the screens' in CGameState) ----
  int controllerType = 1;
  bool fixedFrameRateOn = false;
  float fixedFrameRate = 60.0f;           // frames per second
  int menuResult = 0;
  int returnScreen = -1;
  SLight lights[kLightSlots];
  SLogicalControl logicalControls[eNumLogicalControls] = {};
  CGameDialogBox* pauseDialog = nullptr;
  int pauseResult = -1;
  float playClockSinceStart = 0.0f;       // seconds since started from the menu
  float playClockSinceLoop = 0.0f;        // seconds since the level loop began
  int firstFramesCountdown = 5;
  bool inSlewControls = false;
};

extern CGame* gGame;   // the latest constructed game object, null when none
CGame* ourGame();      // the program's game object, made on first call

// mainProgram (platform/program_entry.h) runs init on gGame (ourGame when
// none was made); when it succeeds, run and then kill.
// The game's own entity and script classes, after the engine's.
void InitClass_ProjectSpecific();
// Every class of the program once, parents first (CGame::init's step 16).
void registerAllClasses();
// The screen threads' bodies; the argument is not used.
int LegalScreenThreadProc(void*);
int NoHomeMenuScreenThreadProc(void*);
// Host only, for tests: presents made by the legal-screen thread since it last started.
extern std::atomic<int> gLegalScreenFramesPresented;


// Free functions behind the script natives and the screens.
void display(const char* text, float duration, int slot);
void setDisplayPosition(int slot, float x, float y, int alignX);
void addLight(const CVector& position, float radius, const CVector& color, float intensity, float duration,
              float fadeIn, float fadeOut);

// ---- front end, level chain and the game frame (front_end.cpp, game_loop.cpp) ----
extern int inTheGame;                  // 1 while a game started from the menu runs
extern bool showingPrompt, showingContinueEnabledPrompt, gNeedResetSwipe;
extern CDisplayList theDisplayList[2]; // one per possible view
extern textureStruct loadingTexture;   // the loading screen's background
extern CJobListener animCapBusy, renderBusy;
// A level whose name holds "rhythm" or "RomeoJuliet", in any case.
bool isRhythmLevel(const char* name);
void gameDialogCallBack(int returnCode);
int loadThreadProc(void* unused);
void processCharacterPresentationPostPose(float dt);
void renderDisplayListJobCallback(void* unused);
// The loading screen's stars: how far a frame-time step moves them.
// Frame 0..3 advances once its timer reaches 0.5, 1.0, 1.5, 2.0 s.
struct SLoadingStars {
  int frame = 0;
  float timer = 0.0f;
  void advance(float seconds);
};
