#pragma once
// CGameBase: the engine half of the one game object (the game's CGame derives
// from it).
//
// not yet built: the rest of the game base (actor lists, level loading,
// start-up and shut-down, the game-loop steps); what exists is the file-system
// set-up, frame timing, the script slice, contact notices, the attack history
// and what the script machine reaches.

#include <cstdint>

#include "core/ql_string.h"

class CDialogDatabaseEntry;
class CActor;
class CActorBase;
class CVideoPlayer;
class CCinemat;
struct textureStruct;
extern CVideoPlayer gVideoPlayer;   // the engine's one video player, made at static initialisation
struct SCollisionNotify;

inline constexpr int kMaxHeroes = 4;
inline constexpr int kMaxSetActors = 7000;

class CGameBase {
public:
  CGameBase();                 // stores itself in gGameBase
  virtual ~CGameBase();        // clears gGameBase

  // True when the loose disc file "staging.yes" exists: the development
  // staging area then replaces the archives.
  virtual bool checkUseStagingArea();

  // Sets up the file lookup chain (see file_system_setup.h). Called once
  // during start-up, before any asset is read.
  void initFileSystem();

  // Keeps the first script exception message and sets the flag; later
  // reports are ignored while the flag is set.
  void reportScriptException(const String& message);
  virtual CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag);   // not yet built: UI text database
  // The actor of that name (case-insensitive), or null.
  virtual CActor* findActorByName(const char* name);   // not yet built: the actor lists
  // Called before an actor leaves a list: when it is the last of the actor
  // list, the last pointer moves to the actor before it (null when none).
  void updatePointerToLastActorInList(CActorBase* actor);   // not yet built: the recycler list
  // Appends the actor to the actor list (a nameless one is named first).
  void addActorToList(CActor* actor);   // not yet built: naming, the changed mark and the name index
  void giveActorUniqueName(CActor* actor);   // not yet built: unique names from the class name
  // Detaches the actor from the actor list when it is in it.
  void removeActorFromList(CActor* actor);   // not yet built: the changed mark and the name index
  // Removes the actor from every actor group.
  virtual void aboutToRemoveActor(CActor* actor);   // not yet built: actor groups
  // ---- contact notices, delivered once per frame after physics ----
  // Drops a notice without an actor, one whose non-zero normal is not unit
  // length (within 0.001 of 1 squared) and any beyond 8 in the frame; the
  // copy's velocity becomes the touched geom's body velocity at the contact.
  virtual void queueCollisionNotify(const SCollisionNotify& notice);
  // Groups the notices by actor and calls each actor's collisionNotify once
  // with its run of valid notices; the queue is empty afterwards.
  virtual void processCollisionNotify();
  virtual void resetCollisionNotifyQueue();
  // Clears the valid flag of the actor's queued notices; true when any.
  virtual bool removeActorFromCollisionNotifyQueue(CActor* actor);
  static constexpr int kCollisionNotifyQueueSize = 8;
  static SCollisionNotify collisionNotifyQueueList[kCollisionNotifyQueueSize];
  static int collisionNotifyQueueCount;
  static bool preventCollisionQueue;   // set while the queue is being delivered

  // ---- attack history: a ring of the last 400 (actor, attack id) hits ----
  // False when the pair is already in the ring; else records it and is true.
  bool actorDamagedByAttack(CActor* actor, int attackId);
  void resetActorAttackHistory();
  static constexpr int kAttackHistorySize = 400;
  struct SAttackHit {
    CActor* actor;
    int attackId;
  };
  SAttackHit attackHistory[kAttackHistorySize] = {};
  int attackHistoryPos = 0;
  // Enables or disables an actor: onEnabled runs when the status changes.
  void enableActor(CActorBase* actor, bool enable);    // not yet built: the actor lists' bookkeeping

  // ---- frame timing: the engine clock (getTime) at 1,179,648 ticks a second ----
  // Starts timing: deltaT 2,184, prevDeltaT clipDeltaT, every frame time 1/30 s.
  void initFrameTime();
  // Busy-waits until 1,179,648 / maxFps ticks have passed since the last frame
  // (no wait for a maxFps that is not positive), then sets deltaT (clamped to
  // clipDeltaT; 2,186 with movie capture), the frame times and the material
  // clock. A clock that runs backwards restarts the measurement: never a
  // negative frame time.
  virtual void computeFrameTime(float maxFps);
  void setMovieCaptureEnable(bool enable) { m_bMovieCapture = enable; }
  // One time slice of the frame time for every script thread; a thread that
  // fails is reported (by the machine) and killed, the others run next frame.
  void processScript();
  int m_iLastFrameTicks = 0;              // engine clock at the end of the last frame's wait
  float m_fFrameTime = 1.0f / 30.0f;      // seconds; every per-frame step uses it
  float m_fRealFrameTime = 1.0f / 30.0f;  // seconds the last frame really took, not clamped
  float m_fUnscaledFrameTime = 1.0f / 30.0f;   // seconds, before the game's time factor
  float m_fFifteenth = 1.0f / 15.0f;      // read only by the game object
  bool m_bMovieCapture = false;           // every frame lasts 2,186 / 65,536 s
  FastString m_scriptExceptionMessage;    // the first reported script exception
  bool m_bScriptExceptionReported = false;

  // Registers every package chunk handler, in the engine's fixed order (see
  // package_handlers.h). Called once at start-up, before the first package.
  void registerPackageLoadHandlers();
  // Unless the staging area is in use: the packages "common.pkg",
  // "<lang>_common.pkg", "<lang>_<levelName>.pkg" and "<levelName>.pkg", each
  // skipped when missing; stops after a load that ends with the quit flag or
  // a fatal report raised.
  virtual void loadLevelPackages();

  bool actorListChanged = false;  // the actor list or an actor's enabling changed
  // The set actors (the level's actors; the enabled ones once the frame's list is built).
  CActor* setActorList[kMaxSetActors] = {};   // not yet built: building the set list
  int setActorCount = 0;
  void removeFromSetActorList(CActor* actor);   // compacts the list
  CActor* firstActor = nullptr;   // the level's actor list (CActorBase::addToEndOfList)
  CActor* lastActor = nullptr;
  char levelName[64] = "";  // the level file's base name (no folder, no extension)

  // ==== Videos, cinematic control and screen overlays ========================
  // (bodies in framework/video_queue.cpp, framework/game_base_cinemat.cpp and
  // framework/overlays.cpp)
  static constexpr int kMaxQueuedVideos = 8;
  static constexpr int kMaxVideoPathLength = 64;   // "video\<base name>", terminator included
  static constexpr int kMaxCinemats = 48;          // the level's cinematic table
  static constexpr int kMaxActiveCinemats = 5;
  // Fatal "CGame::queueVideo - too many" with 8 queued; else appends
  // "video\<base name of name>". Flag bit 0: background music off meanwhile.
  virtual void queueVideo(const char* name, uint32_t flags);
  virtual void queueCredits();   // "credits", flag 1
  // Plays and empties the queue (see video_queue.cpp); the exit-input delay
  // is 0 afterwards.
  virtual void playQueuedVideos(bool keepMusicStopped, bool manageSound, bool loop, uint32_t flags);
  void playQueuedVideos(bool keepMusicStopped, bool manageSound) {
    playQueuedVideos(keepMusicStopped, manageSound, false, 0);
  }
  // Full-screen playback to the end (or a skip); false when it cannot open.
  virtual bool playVideo(const char* path, bool loop, uint32_t flags);
  bool playVideo(const char* path) { return playVideo(path, false, 0); }
  virtual void processPlayVideo(CVideoPlayer* player) {}   // every video frame
  virtual void vSetVideoLanguage() {}
  virtual void vClearVideoLanguage() {}
  virtual float getVideoExitInputDelay() { return m_fVideoExitInputDelay; }
  virtual void setVideoExitInputDelay(float seconds) { m_fVideoExitInputDelay = seconds; }
  // Tests and clears the nine skip controls on every port; true at the first
  // one pressed (the rest stay latched).
  virtual bool checkForExitVideo();
  virtual bool copyVideoCheck(const char* name, int platform) { return true; }
  virtual void postDiskErrorFunction() {}              // after the disc-error screens
  // Errors come back as text; only a cinematic whose set-up failed is also
  // reported on the debug channel "GENERAL".
  bool playCinemat(const char* name, String& error);
  bool stopCinemat(const char* name, String& error);
  // Each active cinematic in start order; one whose process ends is ended
  // and removed, and the one after it still runs this call.
  void processCinemats(float dt);
  virtual bool canSkipCinematic();
  // onSkip on every active cinematic with a duration, then none is active
  // (they are not ended); false when none could be skipped.
  virtual bool skipCinematic();
  CCinemat* findCinematByName(const char* name);   // case-insensitive; null when none
  // Mode 0 is off; any other mode blocks hero damage, enemy attacks and hero controls.
  virtual void setLetterboxMode(int mode);
  virtual void renderLetterbox();   // bars grow or shrink over 0.35 s, with the frame time
  virtual void renderSafeArea();
  int getSafeAreaSizeX();           // 95% of the window width, whole pixels
  int getSafeAreaSizeY();           // 84% of the window height
  int getSafeAreaBorderX();
  int getSafeAreaBorderY();
  virtual void renderScreenSaver();
  virtual void renderBrightness();  // nothing within 0.05 of 0.5
  void renderLoadScreen(textureStruct* texture, float unused);
  virtual void setSubtitle(const char* text, float duration) {}
  virtual void renderPerformanceMeters() {}
  virtual void renderMessages() {}
  virtual void renderScreenFade() {}
  // The hero switches a letterbox turns off (the game-loop steps own them).
  virtual void setAllowHeroDamageEnable(bool enable) { allowHeroDamage = enable; }
  virtual void setAllowEnemyAttackEnable(bool enable) { allowEnemyAttack = enable; }
  virtual void setAllowHeroControlsEnable(bool enable) { allowHeroControls = enable; }
  bool allowHeroDamage = true;
  bool allowEnemyAttack = true;
  bool allowHeroControls = true;

  struct SQueuedVideo {
    char fileName[kMaxVideoPathLength];
    uint32_t flags;
  };
  SQueuedVideo videoQueue[kMaxQueuedVideos] = {};
  int videoQueueCount = 0;
  CVideoPlayer* vidPlayer = &gVideoPlayer;                             // the engine's one video player
  float m_fVideoExitInputDelay = 0.0f;                 // seconds before input may end a video
  CCinemat* cinematList[kMaxCinemats] = {};            // the level's cinematics (owned by the level)
  int cinematCount = 0;
  CCinemat* activeCinematList[kMaxActiveCinemats] = {};   // in start order
  int activeCinematCount = 0;
  int letterboxMode = 0;                               // 0 off
  float letterboxAmount = 0.0f;                        // 0..1 of the full bars
  bool showSafeArea = false;                           // debug: renderScreenSaver outlines it
  // ==== end of videos, cinematics and overlays ================================
};

extern CGameBase* gGameBase;
extern bool gFrapsMode;   // frame-capture mode: every frame measures 39,360 ticks

extern CActor* gHeroList[kMaxHeroes];   // the player characters, first gHeroCount in use
extern int gHeroCount;
// Keeps, in order, every hero other than `actor` at the front; the count follows.
void removeHero(CActor* actor);
bool isHero(const CActor* actor);

float gameBaseFrameTime();

extern bool gSkipAllCinemats;       // start a cinematic that has a skip subroutine as skipped
extern float gameBrightness;        // 0.5 neutral   // gGameBase's frame time, 0.0 without a game object
