#pragma once
// The network session's state machine: an entity that steps every station
// through starting a session, loading a level, readiness, play, the end of a
// round and the choice of the next level, until the session ends with a
// reason. The demo machine adds the demo's level list and its heroes.
//
// Session states: 0 reset, 1 start, 2 joined and waiting, 3 load level n,
// 4 loaded and waiting, 5 playing, 6 round over, 7 next level, 8 ended.
// End reasons: 0 no more levels (or the game ended it), 3 checksum differs
// from the host's, 4 the level failed to load, 5 not ready in time, 6 the
// host migrated with no other player left, 8 no other station left, 9 and
// 12 network errors 0 and 2, 11 joined after the last level.
//
// In this game nothing drives it: no transport exists and the one machine's
// init and think are never called. Main thread only.

#include <cstdint>

#include "core/ql_string.h"
#include "core/qlarray.h"
#include "core/str_list.h"
#include "framework/entity.h"
#include "framework/entity_handle.h"
#include "framework/net_transport.h"

class CActor;
class CEntityClassTypeRegistry;

class CNetworkStateMachine : public CEntity, public INetEventListener {
public:
  static constexpr int kMaxQueuedCommands = 64;
  static constexpr float kReadyTimeoutSeconds = 10.0f;
  static CEntityClassType registryEntry;   // "CNetworkStateMachine", not creatable from level data
  static int fileVersion;
  static CNetEntityClassType networkDescription;

  // The program has one; a second is fatal "There can only be one".
  CNetworkStateMachine();
  ~CNetworkStateMachine() override;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getLocalRole() const override { return isServer() ? 0 : 1; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override;
  void sync(float time, unsigned int tick) override { CEntity::sync(time, tick); }

  virtual void init();    // reset, then listens to the network events
  virtual void kill();    // no level list, level index -1, no longer listening
  virtual void reset();
  virtual void initSession();
  virtual bool stationReadyToGo();
  // Unloads, loads and prepares the level; its checksum is taken over the
  // set actors. False with the reasons in `errors`.
  virtual bool loadLevel(const char* name, CStrList& errors, CStrList& warnings);
  virtual bool onHeroActorLoaded(bool& flag, HActor actor, int index);
  void onServerCommand(CStationInfo* from, const SServerCommandBase& command) override;
  void onClientEvent(CStationInfo* from, const SClientEventBase& event) override;
  void onStationJoined(CStationInfo* station) override;
  void onHostMigration() override;
  void onNetworkError(int error) override;
  virtual void think(float frameTime);

  static void initClass(CEntityClassTypeRegistry* registry);

  bool isServer() const;
  // Runs a command on this station only.
  void executeLocalStateCommand(const SServerCommand_GameState& command);
  // Sends a command to the stations in the game (execute type 0: the joining
  // ones too), then runs it here.
  void executeRemoteStateCommand(const SServerCommand_GameState& command, int executeType);
  bool areStationsReady(bool timedOut);
  void updateJIPStation(CStationInfo* station, const SServerCommand_GameState& command);
  // The text of a failed load's report.
  static String formatLoadFailure(const char* name, const CStrList& errors, const CStrList& warnings);
  static int32_t levelChecksum();   // over the game object's set actors
  int queuedCommandCount() const { return m_nQueueCount; }
  const SServerCommand_GameState& queuedCommand(int i) const { return m_aQueue[i]; }

  float m_fRoundTime = 0.0f;          // synchronised as "roundTime"
  float m_fLastSentRoundTime = 0.0f;
  bool m_bHostWhileLoading = false;
  int32_t m_nLevelChecksum = 0;
  int32_t m_nLevelIndex = 0;
  Array<FastString> m_levelNames;
  int32_t m_nState = 0;
  int32_t m_nPendingReason = 0;       // 0 none
  float m_fLoadTimer = 0.0f;          // seconds since loading finished
  char m_szLoadingLevel[64] = "";

protected:
  bool laterLevelExists() const { return m_nLevelIndex + 1 < m_levelNames.n(); }
  void sendTo(CStationInfo* station, const SServerCommand_GameState& command);
  bool popCommand(SServerCommand_GameState& command);

  SServerCommand_GameState m_aQueue[kMaxQueuedCommands];
  int32_t m_nQueueCount = 0;
};

class CDemoNetworkStateMachine : public CNetworkStateMachine {
public:
  static constexpr int kMaxHeroTemplates = 4;
  static CEntityClassType registryEntry;   // "CDemoNetworkStateMachine", not creatable from level data
  static int fileVersion;

  CDemoNetworkStateMachine() { m_nHeroTemplateCount = 0; }
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CNetworkStateMachine::createNetworkEntity(mode, source);
  }
  void init() override;    // the base's, then the demo's level list from its start
  void reset() override;   // the base's, and no hero templates
  bool stationReadyToGo() override;
  bool loadLevel(const char* name, CStrList& errors, CStrList& warnings) override;
  bool onHeroActorLoaded(bool& flag, HActor actor, int index) override;

  static void initClass(CEntityClassTypeRegistry* registry);

  CActor* m_apHeroTemplates[kMaxHeroTemplates] = {};
  int32_t m_nHeroTemplateCount = 0;

private:
  void createLocalHero();
};

// The program's one machine (a demo machine), made on first use.
CDemoNetworkStateMachine& theNetworkStateMachine();
extern CNetworkStateMachine* gNetworkStateMachine;
extern const char* loadScreenFilename;   // the loading image of the demo's level load
