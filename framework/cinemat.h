#pragma once
// Cinematic timelines: a CCinemat is a named list of events declared in the
// level file, each an entity of a cinematic event class with a start time and
// a duration. The game base plays, advances and skips them (game_base.h);
// the event classes live in their own class registry (gCinematEventRegistry).
//
// Timeline invariants: `events` is in level-file order (ascending start
// time) and every slot up to events.n() holds an event; nextEvent <= number
// of events; the active list holds only executed events, each once, in the
// order they started, linked through CCinematEventBase::next (null at the
// end and for unlinked events). While `blocked` the clock stands still and no
// event starts. Times are seconds.
//
// Results of execute and process: 1 running and holding the timeline, 2
// running, 3 finished. Only 3 from process unlinks an event; any execute
// result but 1 and 2 means it finished at once.

#include <cstdint>

#include "core/qlarray.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/vector.h"
#include "framework/entity.h"
#include "framework/script_event.h"
#include "platform/sound_handle.h"

class CReader;
class COutStream;
class CCinemat;

inline constexpr int kCinematNameSize = 64;
inline constexpr int kCinematEventNameSize = 32;
inline constexpr int kCinematEventRegistryCapacity = 15;
inline constexpr float kCinematPreExecuteLead = 2.0f;   // seconds before an event's start

enum ECinematEventResult : int {
  eCinematEvent_Holding = 1,
  eCinematEvent_Running = 2,
  eCinematEvent_Done = 3,
};

class CCinematEventBase : public CEntity {
public:
  static CEntityClassType registryEntry;   // "CCinematEventBase": abstract, parent CEntity
  static int fileVersion;
  static int s_NextCinematEventID;         // names "CE%d"; every constructed event takes one

  CCinematEventBase();
  ~CCinematEventBase() override {}
  const CEntityClassType* getClassType() const override { return &registryEntry; }

  virtual int execute() = 0;
  virtual int executePreview() { return eCinematEvent_Done; }
  virtual int process(float dt) { return eCinematEvent_Done; }
  virtual int processPreview(float dt) { return eCinematEvent_Done; }
  virtual void preExecute() {}
  virtual bool setup(CCinemat* cinemat, int index) { return true; }
  virtual void prepareForPreview(CCinemat* cinemat, int index) {}
  virtual void onSkip() {}
  virtual void startup() {}
  virtual void restart() {}

  static void initClass(CEntityClassTypeRegistry* registry);

  CCinematEventBase* next = nullptr;     // the owning cinematic's active list
  char eventName[kCinematEventNameSize] = "";
  float startTime = 0.0f;                // from the start of the cinematic
  float duration = 0.0f;
  float elapsed = 0.0f;                  // since the event's start
};

class CCinemat {
public:
  CCinemat() {}
  ~CCinemat() { freeMemory(); }
  CCinemat(const CCinemat&) = delete;
  CCinemat& operator=(const CCinemat&) = delete;

  // The body of the cinematic's level block; the block end is left for the
  // caller. Events beyond numEvents grow the array; a block end that closes
  // neither "properties" nor the cinematic is an error.
  bool readText(CReader& reader, String& error);
  // Every event's setup in order; the first failure gives "Error setting up cinemat %s".
  bool setup(String& error, CStrList& warnings);
  bool begin(String& error);             // clock 0, nothing active, startup on every event
  bool process(float dt);                // one frame; true while the clock is below the duration
  void processActiveEvents(float step);
  // Every event's onSkip, clock 0, blocked, then the skip subroutine as
  // "void skipCinemat()" (failures into error); the active list stays.
  bool onSkip(String& error);
  bool end(String& error) { return true; }
  void freeMemory();
  int getMemoryUsageReport(COutStream& out, bool verbose);

  void setName(const char* text);          // at most 63 characters kept
  int eventCount() const { return events.n(); }
  CCinematEventBase* event(int index) const;   // null outside 0 .. eventCount() - 1
  bool isEventActive(const CCinematEventBase* e) const;

  char name[kCinematNameSize] = "";
  Array<CCinematEventBase*> events;
  float time = 0.0f;
  char skipSubroutine[kCinematNameSize] = "";
  bool failed = false;
  float duration = 0.0f;
  CCinematEventBase* activeList = nullptr;
  int nextEvent = 0;
  bool blocked = false;
  bool processing = false;

private:
  void appendActive(CCinematEventBase* e);
};

// ---- the engine's event classes ---------------------------------------------------

class CCinematEventScript : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventScript; }
  static void initClass(CEntityClassTypeRegistry* registry);
  int execute() override;   // calls the command once; 3

  CEventCommand command{"void <actor>_cinematEvent()", 0};
};

// Levels cannot place it (no create function).
class CCinematEventSound : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static void initClass(CEntityClassTypeRegistry* registry);
  int execute() override { return eCinematEvent_Done; }
};

class CCinematEventPlaySound : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventPlaySound; }
  static void initClass(CEntityClassTypeRegistry* registry);
  bool setup(CCinemat* cinemat, int index) override;
  int execute() override;
  int executePreview() override { return execute(); }
  void onSkip() override;

  String soundFileName;
  HActor actor;
  HSound sound;
  HSoundInstance instance;
};

class CCinematEventFade : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventFade; }
  static void initClass(CEntityClassTypeRegistry* registry);
  int execute() override;
  int executePreview() override { return execute(); }
  int process(float dt) override;
  int processPreview(float dt) override;
  void onSkip() override;

  int fadeType = 0;          // 0 from the colour to clear, else from clear to the colour
  uint32_t fadeColor = 0;    // 0xRRGGBB in the low 24 bits
};

class CCinematEventDOF : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventDOF; }
  static void initClass(CEntityClassTypeRegistry* registry);
  CCinematEventDOF() { saveState(); }
  int execute() override;
  int executePreview() override { return execute(); }
  int process(float dt) override;
  int processPreview(float dt) override;
  void onSkip() override { restoreState(); }

  float nearStartDepthBegin = 0, nearEndDepthBegin = 0, farStartDepthBegin = 0, farEndDepthBegin = 0;
  float nearStartDepthEnd = 0, nearEndDepthEnd = 0, farStartDepthEnd = 0, farEndDepthEnd = 0;
  bool savedEnable = false;
  float savedPlanes[4] = {};

private:
  void saveState();
  void restoreState();
};

class CCinematMaxMaya : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematMaxMaya; }
  static void initClass(CEntityClassTypeRegistry* registry);
  bool setup(CCinemat* cinemat, int index) override;
  void startup() override;
  int execute() override;
  void onSkip() override { stop(); }
  void restart() override { stop(); }

  String cinematFileName;
  char fileName[256] = "";   // the name as set up

private:
  void stop();
};

// The registry of the event classes (capacity 15), reached through
// gCinematEventRegistry.
// Registers an event class (any folder's) in the cinematic event registry, has
// it inherit its parent's properties and, with the script machine running,
// exports it to scripts as a kind of CCinematEventBase.
void registerCinematEventClass(CEntityClassTypeRegistry* registry, CEntityClassType& entry, const char* name);

extern CEntityClassTypeRegistry theCinematEventRegistry;
extern CEntityClassTypeRegistry* gCinematEventRegistry;

// The framework's first five event classes (base, script call, sound, played
// sound, fade), each with its property table and script class. The game
// registers them with the others in the registry's order: initCinematClasses,
// game/cinemat_game_events.h.
void initCinematBaseClasses();
