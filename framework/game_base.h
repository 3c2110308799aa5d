#pragma once
// CGameBase: the engine half of the one game object (the game's CGame derives
// from it; the single object is gGameBase). It brings the engine services up
// and down, decides where files come from, registers the package handlers,
// loads and unloads levels, keeps the level's actor lists and process list,
// measures frame time, provides the base game-loop steps, plays videos and
// cinematics and runs the automation mode.
//
// The virtual operations below are in the slot order of the game object's
// table (0 the destructor .. 135); the game object's own follow. Most are
// hooks, empty in the base.
//
// Actor lists: the actor list holds every actor of the level in creation
// order; the transient recycler holds removed dynamic actors. The name index
// is valid exactly when nameIndexCount >= 0; any change to names or to the
// actor list sets it to -1 (rebuilt by the next look-up). The set list and the
// per-class lists are rebuilt from the actor list (buildSetActorList,
// buildActiveSetActorList); the process list every frame.
//
// Videos, cinematics and overlays (slots 86-99, 108-116) live in their own
// files; memory reports (100-105) and automation are elsewhere too.

#include <cstdint>
#include <cstdio>

#include "core/qlarray.h"
#include "core/ql_string.h"
#include "core/message_table.h"
#include "core/vector.h"
#include "core/asset_build_deps.h"
#include "core/frame_times.h"

class CDialogDatabaseEntry;
class CActor;
class CActorBase;
class CActorGroup;
class CCinemat;
class CVideoPlayer;
struct textureStruct;
extern CVideoPlayer theVideoPlayer;   // the engine's one video player
class CStrList;
class CInStream;
class COutStream;
class CDevMenuNode;
class CRoom;
class CDisplayList;
class VelmorProgram;
struct SCollisionNotify;
enum EGameControl : int32_t { eMouseAndKeyboard = 0, eGamepad = 1 };

inline constexpr int kMaxHeroes = 4;
inline constexpr int kMaxSetActors = 7000;       // actor, name index, set, display and character lists
inline constexpr int kMaxWaterActors = 800;
inline constexpr int kMaxWindActors = 64;
inline constexpr int kMaxTriggerActors = 256;
inline constexpr int kMaxLevelSections = 4;
inline constexpr int kMaxCinemats = 48;
inline constexpr int kMaxActiveCinemats = 5;
inline constexpr int kMaxQueuedVideos = 8;
// Every hero (at most four) plus the one competing character.
inline constexpr int kMaxSimulatedCharacters = kMaxHeroes + 1;
inline constexpr const char kLvlDirectory[] = "world";
inline constexpr const char kGlobalProgramName[] = "global";
inline constexpr int kLatestLevelVersion = 19;
inline constexpr int kOldestLevelVersion = 9;
inline constexpr float kDefaultKillHeight = -999.9f;   // feet

class CGameBase : public CFrameTimes {   // the frame's times: core/frame_times.h
public:
  enum EGameLoopResult : int32_t { eGameLoopResult_Continue = 0, eGameLoopResult_Quit = 1 };

  CGameBase();                 // stores itself in gGameBase; empties gLevelToLoad
  // ---- slots 0 .. 135 ----
  virtual ~CGameBase();                                              // 0: groups destroyed, gGameBase cleared
  virtual bool init();                                               // 1: engine start-up; true
  virtual void kill();                                               // 2: engine shut-down
  virtual void run() {}                                              // 3
  virtual bool bGamePaused() { return paused; }                      // 4
  virtual void unloadEverything();                                   // 5
  virtual void resetCaches();                                        // 6
  virtual bool cache(CStrList& errors, CStrList& warnings);          // 7
  virtual void releaseAssets() {}                                    // 8
  virtual bool setWantsOutdoorShadowMaps() { return wantsOutdoorShadowMaps; }   // 9
  virtual void createSpecialTextures();                              // 10
  virtual void unloadLevel();                                        // 11
  virtual void unloadAllMissions() {}                                // 12
  virtual void loadLevelBegin(const char*) {}                        // 13
  virtual bool loadLevel(const char* name, String& error);           // 14
  virtual void loadLevelEnd() {}                                     // 15
  virtual bool loadLevelFromStream(CInStream& in, String& error);    // 16
  virtual bool loadMission(const char* name, String& error);         // 17: fatal, not supported
  virtual bool loadSet(String& error, CStrList& warnings);           // 18
  // Unless the staging area is in use: "common", the language's "common",
  // the language's level package and the level's own, stopping after a load
  // that ends with the quit flag or a fatal report raised.
  virtual void loadLevelPackages();                                  // 19
  virtual bool loadLevelScript(String& error);                       // 20
  virtual bool loadScript(const char* name, String& error);          // 21
  virtual void presetupLevel() {}                                    // 22
  virtual bool scriptInitializeLevel(String& error);                 // 23
  virtual VelmorProgram* createProgram(const char* name, String& error);   // 24
  virtual bool exportGlobalsForScript(VelmorProgram* program, String& error, bool unused);   // 25
  virtual void activateWarpRoom();                                   // 26
  virtual void unloadLevelScript();                                  // 27
  virtual bool getReady(CStrList& errors, CStrList& warnings, bool reload);   // 28
  virtual bool setupActors(CStrList& errors, CStrList& warnings);    // 29
  virtual bool setupCinemats(CStrList& errors, CStrList& warnings);  // 30
  virtual void updateLevelIndicator(const char*) {}                  // 31
  virtual void readIni() {}                                          // 32
  virtual void writeIni() {}                                         // 33
  virtual void getStoredMainWindowPosSizeSettings(int&, int&, int&, int&) {}   // 34
  virtual void saveUserProfile() {}                                  // 35
  virtual void loadUserProfile() {}                                  // 36
  virtual CDialogDatabaseEntry* poFindFlashDialogDatabaseEntry(const char*) { return nullptr; }   // 37
  virtual CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) { return poFindFlashDialogDatabaseEntry(tag); }   // 38
  // The game object's simulation step and loop. Empty here (not abstract) so
  // that stand-in programs and tests can hold the base alone.
  virtual void simulate() {}                                         // 39
  virtual void simBeginFrame() {}                                    // 40
  virtual void simStepPrePhysics() {}                                // 41
  virtual void simStepPostPhysics();                                 // 42
  virtual void simEndFrame() {}                                      // 43
  virtual void simStuffThatCannotRunParallelWithRendering();         // 44
  virtual bool gameLoopStart(bool flag, String& error);              // 45
  virtual void gameLoopGo(bool, bool);                               // 46
  virtual void gameLoopPause(bool, bool) {}                          // 47
  virtual void gameLoopStop(bool);                                   // 48
  virtual void gameLoop() {}                                         // 49 (the game object's)
  virtual void gameLoopBegin() {}                                    // 50
  virtual void gameLoopEnd() {}                                      // 51
  virtual bool gameLoopProcess(EGameLoopResult*) { return false; }   // 52
  // Waits until 1,179,648 / maxFps ticks have passed since the last frame (no
  // wait for a maxFps that is not positive; most of the wait asleep while the
  // clock keeps pace with real time, the rest on the clock), then sets deltaT (clamped to
  // clipDeltaT; 2,186 with movie capture), the frame times and the material
  // clock. A clock that runs backwards restarts the measurement: never a
  // negative frame time.
  virtual void computeFrameTime(float maxFps);                       // 53
  virtual void processProfiling() {}                                 // 54
  virtual void processRequestProfile() {}                            // 55
  virtual void profilerMenu() {}                                     // 56
  virtual void setupAI();                                            // 57
  virtual void processAI();                                          // 58
  virtual void resetAI() { setupAI(); }                              // 59
  virtual void debugAI() {}                                          // 60
  virtual void buildDefaultMenuPage(CDevMenuNode*) {}                // 61
  virtual void addDebugVars(CDevMenuNode*) {}                        // 62
  virtual void resetCheats();                                        // 63
  virtual void aboutToRemoveActor(CActor* actor);                    // 64: leaves every level group
  virtual void buildSetActorList();                                  // 65
  virtual bool setHero(CActor* actor, int index);                    // 66: false at four heroes
  virtual void buildActorProcessList();                              // 67
  virtual void processActorProcessList();                            // 68
  virtual void installController(int) {}                            // 69
  virtual void defaultControls() {}                                  // 70
  virtual void debounceControls(bool) {}                             // 71
  virtual void resetControls() {}                                    // 72
  virtual int getPlayerPhysicalControllerPort(int) { return 0; }     // 73
  virtual void setPlayerPhysicalControllerPort(int, int) {}          // 74
  virtual EGameControl getPlayerControllerType(int) const { return eGamepad; }   // 75
  virtual void setPlayerControllerType(int, EGameControl) {}         // 76
  virtual int getLogicalControlCount() const { return 0; }           // 77
  virtual const char* getLogicalControlDisplayName(int) const { return "Unknown"; }   // 78
  virtual const char* getLogicalControlParserTag(int) const { return "Unknown"; }     // 79
  virtual int getAxisMappingForLogicalControl(const char*, int) const { return -1; }  // 80
  virtual int getButtonMappingForLogicalControl(const char*, int) const { return -1; }   // 81
  virtual int getKeyMappingForLogicalControl(const char*, int) const { return -1; }   // 82
  virtual void* getControlInstance(int) { return nullptr; }          // 83
  virtual int translateNatalIntoControllerInput(int) { return 0; }   // 84
  virtual bool canReset() { return true; }                           // 85
  virtual void queueVideo(const char* name, unsigned int flags);     // 86
  virtual void playQueuedVideos(bool a, bool b) { playQueuedVideos(a, b, false, 0); }   // 87
  virtual void playQueuedVideos(bool, bool, bool, unsigned int);     // 88
  virtual bool playVideo(const char* name) { return playVideo(name, false, 0); }   // 89
  virtual bool playVideo(const char* name, bool, unsigned int);      // 90
  virtual void processPlayVideo(CVideoPlayer*) {}                    // 91
  virtual void vSetVideoLanguage() {}                                // 92
  virtual void vClearVideoLanguage() {}                              // 93
  virtual void setVideoExitInputDelay(float seconds) { m_fVideoExitInputDelay = seconds; }   // 94
  virtual float getVideoExitInputDelay() { return m_fVideoExitInputDelay; }   // 95
  virtual bool checkForExitVideo();                                  // 96: a skip button since last asked
  virtual bool copyVideoCheck(const char*, EPlatform) { return true; }   // 97
  virtual void setMovieCaptureEnable(bool enable) { m_bMovieCapture = enable; }   // 98
  virtual void queueCredits();                                       // 99
  virtual void getMemoryUsageReport(COutStream&, bool);              // 100
  virtual void createMemoryUsageHeader();                            // 101
  virtual bool dumpMemoryReports(const char* suffix);               // 102: false when the file cannot be made
  virtual void getActorMemoryUsageReport(COutStream&, bool);         // 103
  virtual void getCinematMemoryUsageReport(COutStream&, bool);       // 104
  virtual void getFixedMemoryOverhead(int, int*, int*) const;        // 105
  virtual void setTrashEnable(bool) {}                               // 106
  virtual void setOverlayEnable(bool) {}                             // 107
  virtual void setLetterboxMode(int mode);                           // 108
  virtual void renderLetterbox();                                    // 109
  virtual void setSubtitle(const char*, float) {}                    // 110
  virtual void renderPerformanceMeters() {}                          // 111
  virtual void renderMessages() {}                                   // 112
  virtual void renderScreenFade() {}                                 // 113
  virtual void renderSafeArea();                                     // 114
  virtual bool canSkipCinematic();                                   // 115
  virtual bool skipCinematic();                                      // 116
  virtual bool supportsLanguage(ELanguage, EPlatform) { return true; }   // 117
  virtual void postHBMFunction() {}                                  // 118
  virtual void postDiskErrorFunction() {}                            // 119
  virtual void setAllowHeroDamageEnable(bool on) { allowHeroDamage = on; }     // 120
  virtual void setAllowEnemyAttackEnable(bool on) { allowEnemyAttack = on; }   // 121
  virtual void setAllowHeroControlsEnable(bool on) { allowHeroControls = on; } // 122
  virtual bool consoleHasInputFocus() { return false; }              // 123
  virtual void notifySetGeometryPartStatusChanged(CRoom*, bool, bool) {}   // 124
  virtual void registerPackageLoadHandlers();                        // 125: the 18 chunk tags in order
  virtual void initLowLevelSystems();                                // 126
  virtual void initLowLevelControls();                               // 127
  virtual void killLowLevelSystems();                                // 128
  // Drops a notice without an actor, one whose non-zero normal is not unit
  // length (within 0.001 of 1 squared) and any beyond 8 in the frame; the
  // copy's velocity becomes the touched geom's body velocity at the contact.
  virtual void queueCollisionNotify(const SCollisionNotify& notice);     // 129
  // Groups the notices by actor and calls each actor's collisionNotify once
  // with its run of valid notices; the queue is empty afterwards.
  virtual void processCollisionNotify();                             // 130
  virtual void resetCollisionNotifyQueue();                          // 131
  // Clears the valid flag of the actor's queued notices (true when any) and
  // takes it out of the other party of the rest; the actor's destructor calls it.
  virtual bool removeActorFromCollisionNotifyQueue(CActor* actor);   // 132
  virtual void populateLocalAchievement(int, bool) {}                // 133
  // True when the loose disc file "staging.yes" exists: the development
  // staging area then replaces the archives.
  virtual bool checkUseStagingArea();                                // 134
  // gDebugPrintPerformanceStatistics: true unless "hidestats.yes" exists.
  virtual void checkDebugPrintPerformanceStatistics();               // 135

  // ---- the screen fade the cinematics' fade events drive; the game draws it ----
  // A fade from `from` to `to` (ARGB) over `seconds`.
  virtual void startScreenFade(uint32_t /*from*/, uint32_t /*to*/, float /*seconds*/) {}
  // The fade's present colour and the seconds left, for a previewed fade.
  virtual void setScreenFade(uint32_t /*current*/, float /*secondsLeft*/) {}
  virtual void processScreenFade() {}
  virtual void resetScreenFade() {}

  // ---- start-up ----
  void initFileSystem();       // the file look-up chain (file_system_setup.h)

  // ---- level files (level.cpp) ----
  // Keeps the first script exception message and sets the flag; later
  // reports are ignored while the flag is set.
  void reportScriptException(const String& message);
  CCinemat* findCinematByName(const char* name);
  void destroyActorGroups();   // last first; their script windows closed first

  // ---- actor lists, names, heroes (actor_lists.cpp) ----
  // Appends the actor to the actor list (a nameless one is named first).
  void addActorToList(CActor* actor);
  // Detaches the actor from the actor list when it is in it.
  void removeActorFromList(CActor* actor);
  // Called before an actor leaves a list: when it is the last of the actor
  // list (or else of the recycler), the last pointer moves to the one before it.
  void updatePointerToLastActorInList(CActorBase* actor);
  // Enables or disables an actor: onEnabled runs when the status changes.
  void enableActor(CActorBase* actor, bool enable);
  void enableActorsInLevelSection(const char* sectionName, bool enable);
  void giveActorUniqueName(CActor* actor);
  // `out` holds 32 bytes: the base's first characters then the lowest free
  // number above every "<base><n>" in the lists; at most 31 characters.
  void makeUniqueActorName(char* out, const char* base);
  // The actor of that name (case-insensitive, not the recycler), or null.
  CActor* findActorByName(const char* name);
  // Adds to the group every actor whose name matches the pattern (after its
  // literal prefix); a pattern starting with a wildcard finds nothing.
  int findActorsByWildcard(CActorGroup* group, const char* pattern);
  void addActorToTransientRecycler(CActor* actor);   // dynamic actors only
  CActor* getActorFromTransientRecycler(const char* className);
  CActor* spawnDynamicActor(CActor* templateActor, const CVector& position, const CVector& angles);
  bool despawnDynamicActor(CActor* actor);
  void buildActiveSetActorList();
  // One label per actor of the actor list whose box passes the list's box
  // test (at most 256): its name above the top of its box, drawn as
  // camera-facing text in the debug font by one uncull node.
  void addDebugActorName3DToDisplayList(CDisplayList& list);
  void buildCharacterList();
  bool getWindVel(const CVector& point, CVector& velocity);
  void removeFromSetActorList(CActor* actor);   // compacts the list

  // ---- loop steps (game_base.cpp) ----
  // One time slice of the frame time for every script thread; a thread that
  // fails is reported (by the machine) and killed, the others run next frame.
  void processScript();
  // False when the pair is already in the ring; else records it and is true.
  bool actorDamagedByAttack(CActor* actor, int attackId);
  void resetActorAttackHistory();

  // ---- videos, cinematics and overlays (framework/video_queue.cpp,
  // game_base_cinemat.cpp, overlays.cpp) ----
  // Errors come back as text; only a cinematic whose set-up failed is also
  // reported on the debug channel "GENERAL".
  bool playCinemat(const char* name, String& error);
  bool stopCinemat(const char* name, String& error);
  // Each active cinematic in start order; one whose process ends is ended
  // and removed, and the one after it still runs this call. Whatever the
  // events stop or start meanwhile, every other cinematic still listed is
  // processed exactly once.
  void processCinemats(float dt);
  void removeActiveCinemat(int index);   // keeps processCinemats' walk on its entry
  int getSafeAreaSizeX();           // 95% of the window width, whole pixels
  int getSafeAreaSizeY();           // 84% of the window height
  int getSafeAreaBorderX();
  int getSafeAreaBorderY();
  void renderScreenSaver();
  void renderBrightness();          // nothing within 0.05 of 0.5
  void renderLoadScreen(textureStruct* texture, float unused);
  bool showSafeArea = false;        // debug: renderScreenSaver outlines it

  // ---- level identity ----
  char levelName[64] = "";         // the level file's base name (no folder, no extension)
  char levelDescription[64] = "";  // levelName once "version" is read; scripts may replace it
  char setFilename[64] = "";       // the world set
  int currentSection = 0;          // 0 in the main file; +1 per section entry, never restored
  bool wantsOutdoorShadowMaps = false;
  bool levelRestartInPlace = false;   // set by the game object
  float killHeight = kDefaultKillHeight;   // feet: below it characters are out of the world
  static char levelSections[kMaxLevelSections][64];   // entry k: the section numbered k + 1

  // ---- actors ----
  CActor* firstActor = nullptr;    // the level's actor list
  CActor* lastActor = nullptr;
  CActor* firstRecycledActor = nullptr;   // the transient recycler
  CActor* lastRecycledActor = nullptr;
  bool actorListChanged = false;   // the actor list or an actor's enabling changed
  int nameIndexCount = -1;         // -1: stale
  CActor* nameIndex[kMaxSetActors] = {};   // sorted by name, case-insensitive
  CActor* setActorList[kMaxSetActors] = {};
  int setActorCount = 0;
  CActor* activeSetActorList[kMaxSetActors] = {};   // the display list: enabled with flag 0x01
  int activeSetActorCount = 0;
  CActor* characterList[kMaxSetActors] = {};
  int characterCount = 0;
  CActor* waterActorList[kMaxWaterActors] = {};
  int waterActorCount = 0;
  CActor* windActorList[kMaxWindActors] = {};
  int windActorCount = 0;
  CActor* triggerActorList[kMaxTriggerActors] = {};
  int triggerActorCount = 0;
  struct SSimulatedCharacter {
    CActor* actor;
    float key;                     // squared distance to the nearest hero (feet^2)
  };
  SSimulatedCharacter simulatedCharacters[kMaxSimulatedCharacters] = {};
  int simulatedCharacterCount = 0;
  Array<CActor*> actorProcessList;
  int actorProcessWalk = -1;   // the entry processActorProcessList is at; -1 when not walking

  // ---- groups and cinematics ----
  Array<CActorGroup*> actorGroups;   // the level's groups; each record owned here
  Array<uint32_t> actorGroupWindows;  // the script windows onto them, unmapped with the groups
  CCinemat* cinematList[kMaxCinemats] = {};
  int cinematCount = 0;
  CCinemat* activeCinematList[kMaxActiveCinemats] = {};
  int activeCinematCount = 0;
  int activeCinematWalk = -1;   // the entry processCinemats is at; -1 (before the first) when not walking

  // ---- videos ----
  static constexpr int kMaxVideoPathLength = 64;   // "video\<base name>", terminator included
  struct SQueuedVideo {
    char fileName[kMaxVideoPathLength];
    uint32_t flags;
  };
  SQueuedVideo videoQueue[kMaxQueuedVideos] = {};
  int videoQueueCount = 0;
  float m_fVideoExitInputDelay = 0.0f;   // seconds before input may end a video
  CVideoPlayer* vidPlayer = nullptr;     // the engine's one video player

  // ---- frame timing: the members of CFrameTimes (core/frame_times.h) ----

  // ---- switches ----
  bool allowHeroDamage = true;
  bool allowEnemyAttack = true;
  bool allowHeroControls = true;
  bool m_bMovieCapture = false;           // every frame lasts 2,186 / 65,536 s
  int letterboxMode = 0;
  float letterboxAmount = 0.0f;
  int subtitleMode = 0;                   // "int subtitleMode" for scripts
  bool paused = false;
  bool gameLoopRunning = false;
  bool hudHidden = false;                 // the HUD's controls hide while set (the script's enableHUD)
  // Set by the game object from createDisplayList to the end of
  // renderDisplayList: display-list nodes may point into effect instances.
  bool m_bDisplayListPending = false;
  int shadowMapSetting = 3;               // read by the render view's shadow-map set-up
  uint8_t cheatFlags[16] = {};            // cleared by resetCheats
  // Cleared or set by gameLoopGo, read by the game object's frame.
  bool gameLoopFlags[3] = {};
  float gameLoopTimer = 0.0f;
  int gameLoopCounter = 0;
  // Read by other pieces: debris chunks live 8 s; physics debugging; the
  // special render-texture indices.
  float debrisChunkLifetime = 8.0f;
  bool physicsDebug = false;
  int specialRenderTextures[4] = {-1, -1, -1, -1};

  // ---- automation (framework/automation.cpp) ----
  // The command file "autorun.txt", its log "autorun.log" and the resume
  // point "auto_recovery.log" live in the working directory. Result codes:
  // 0 done, 1 wait, 2 load gLevelToLoad, 3 unload the level, 4 a script
  // thread runs, 8 exit the game, -1 error (automation has ended).
  bool enterAutorunMode();           // true: the file checked out, automation is on
  void exitAutorunMode();            // ends automation when it is on
  bool isInAutorunMode() const { return automationLine >= 0; }
  void updateAutorunLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int processAutorunFile();          // once per front-end or level frame
  int executeAutorunCommand(const char* name, const CStrList& tags, const CStrList& values);
  // Checks every command line of the file (syntax, tag and value counts),
  // logging the first fault; lineCount gets the number of lines read.
  bool checkAutorunFile(std::FILE* file, int& lineCount);
  void endAutorun();

  int automationLine = -1;                // -1: automation off; else the command lines consumed
  int automationState = 0;
  float automationWait = -2147483648.0f;  // seconds left of a wait
  int automationThread = 0;               // the handle of the script thread a "call" started
  bool automationRecoveryLog = false;

  // ---- script exceptions ----
  FastString m_scriptExceptionMessage;    // the first reported script exception
  bool m_bScriptExceptionReported = false;

  // ---- contact notices and attack history (static queue of 8) ----
  static constexpr int kCollisionNotifyQueueSize = 8;
  static SCollisionNotify collisionNotifyQueueList[kCollisionNotifyQueueSize];
  static int collisionNotifyQueueCount;
  static bool preventCollisionQueue;      // set while the queue is being delivered
  static constexpr int kAttackHistorySize = 400;
  struct SAttackHit {
    CActor* actor;
    int attackId;
  };
  SAttackHit attackHistory[kAttackHistorySize] = {};
  int attackHistoryPos = 0;
};

extern CGameBase* gGameBase;
extern bool gMultiplayer;   // a networked game; the game's front end sets it
extern bool gFrapsMode;   // frame-capture mode: every frame measures 39,360 ticks
extern char gLevelToLoad[256];
extern bool gDebugPrintPerformanceStatistics;
extern CActor* gSimActor;   // the actor whose process is running, else null

extern CActor* gHeroList[kMaxHeroes];   // the player characters, first gHeroCount in use
extern int gHeroCount;
// Keeps, in order, every hero other than `actor` at the front; the count follows.
void removeHero(CActor* actor);
bool isHero(const CActor* actor);


// An automation command line: the name (1 to 63 characters; `name` holds 64
// bytes), then optionally "(tag, tag=value, tag=\"quoted, value\")". False
// on a syntax error. Tags and values get one entry per item.
bool parseBatchCommandLine(const char* line, char* name, CStrList& tags, CStrList& values);   // gGameBase's frame time, 0.0 without a game object

extern bool gSkipAllCinemats;       // start a cinematic that has a skip subroutine as skipped
extern float gameBrightness;        // 0.5 neutral
// Comparisons: by address (never a pointer difference), by priority, by name.
int compareCollisionNotifyByActor(const void* a, const void* b);
int actorSortByProcessPriority(const void* a, const void* b);
int actorNameListCmpFunc(const void* a, const void* b);
