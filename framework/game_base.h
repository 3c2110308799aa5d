#pragma once
// CGameBase: the engine half of the one game object (the game's CGame derives
// from it).
//
// not yet built: the rest of the game base (actor lists, level loading,
// start-up and shut-down, the game-loop steps); what exists is the file-system
// set-up, frame timing, the script slice, contact notices, the attack history
// and what the script machine reaches.

#include "core/ql_string.h"

class CDialogDatabaseEntry;
class CActor;
class CActorBase;
class CVideoPlayer;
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

  // ---- Videos and the disc-error resume (read by the platform layer) ----
  // not yet built: the skip-button latches of checkForExitVideo, and the
  // game object's own video player (vidPlayer stays null until then).
  virtual bool checkForExitVideo() { return false; }   // a skip button pressed since last asked
  virtual void postDiskErrorFunction() {}              // after the disc-error screens
  virtual float getVideoExitInputDelay() { return m_fVideoExitInputDelay; }
  virtual void setVideoExitInputDelay(float seconds) { m_fVideoExitInputDelay = seconds; }
  CVideoPlayer* vidPlayer = nullptr;                   // the full-screen video player
  float m_fVideoExitInputDelay = -1.0f;                // seconds before input may end a video
};

extern CGameBase* gGameBase;
extern bool gFrapsMode;   // frame-capture mode: every frame measures 39,360 ticks

extern CActor* gHeroList[kMaxHeroes];   // the player characters, first gHeroCount in use
extern int gHeroCount;
// Keeps, in order, every hero other than `actor` at the front; the count follows.
void removeHero(CActor* actor);
bool isHero(const CActor* actor);

float gameBaseFrameTime();   // gGameBase's frame time, 0.0 without a game object
