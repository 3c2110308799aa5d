#pragma once
// The network session's transport side: the messages of the session
// protocol, the stations, the transport interface, the listeners of network
// events and the event queue.
//
// No transport is built in this program: gNetwork stays null and the
// operations below keep their inert defaults. A transport derives from
// CNetworkBase and names its stations, sends messages and records what each
// station last reported.

#include <cstdint>

#include "framework/net_entity.h"
#include "core/thread.h"

class CEntity;

// ---- messages ----------------------------------------------------------------------------------

struct SNetMessageBase {
  explicit SNetMessageBase(int16_t kind) : m_nKind(kind) {}
  virtual ~SNetMessageBase() {}
  int16_t m_nKind;
  int32_t m_nHeader = 0;   // 0 for every command of the session protocol
};

struct SServerCommandBase : SNetMessageBase {
  using SNetMessageBase::SNetMessageBase;
};

struct SServerCommand_GameState : SServerCommandBase {
  static constexpr int16_t kKind = 20;
  SServerCommand_GameState(int32_t state = 0, int32_t argument = 0)
      : SServerCommandBase(kKind), m_nState(state), m_nArgument(argument) {}
  int32_t m_nState;
  int32_t m_nArgument;
};

struct SClientEventBase : SNetMessageBase {
  using SNetMessageBase::SNetMessageBase;
};

struct SClientEvent_FinishLoading : SClientEventBase {
  static constexpr int16_t kKind = 16;
  explicit SClientEvent_FinishLoading(int32_t checksum = 0) : SClientEventBase(kKind), m_nChecksum(checksum) {}
  int32_t m_nChecksum;
};

// ---- stations ----------------------------------------------------------------------------------

class CPlayerNetInfo {
public:
  bool isPlayerValid() const { return false; }   // no player has a network identity here
  CNetPlayerHandle m_handle;
};

class CStationInfo {
public:
  static constexpr int kMaxPlayers = 4;
  enum EState : int32_t { eState_Unused = 0, eState_Joining = 1, eState_InGame = 2 };

  int getPlayerCount() const;   // the valid players: none here
  const SServerCommand_GameState& getLastStateCommand() const { return m_lastStateCommand; }

  int32_t m_eState = eState_Unused;
  CNetStationHandle m_handle;
  SServerCommand_GameState m_lastStateCommand;   // state 0 until the station reports
  CPlayerNetInfo m_aPlayers[kMaxPlayers];
};

// ---- the transport -----------------------------------------------------------------------------

class CNetworkBase {
public:
  static constexpr int kMaxStations = 4;

  // The stations of the session by kind: 0 joining (state 1), 1 in the game
  // (state 2), 2 every used station.
  class CStationIterator {
  public:
    enum EKind : int32_t { eKind_Joining = 0, eKind_InGame = 1, eKind_All = 2 };
    CStationIterator(CNetworkBase* network, int kind);
    bool end() const { return m_nSlot >= kMaxStations; }
    void next();
    CStationInfo* operator*() const;
    CStationInfo* operator->() const { return **this; }

  private:
    bool selects(int slot) const;
    CNetworkBase* m_pNetwork;
    int32_t m_eKind;
    int32_t m_nSlot;
  };

  // The network thread's lock; there is no network thread here.
  struct SScopedNetThreadCS {
    SScopedNetThreadCS() {}
    ~SScopedNetThreadCS() {}
  };

  virtual ~CNetworkBase() {}
  virtual bool isHost() const { return true; }
  virtual CStationInfo* getStation(int slot) { return nullptr; }   // slots 0..3; null when unused
  virtual CStationInfo* getLocalStation() { return nullptr; }
  // A command to one station (never this one) and an event to the host.
  virtual void sendStateCommand(CStationInfo* station, const SServerCommand_GameState& command) {}
  virtual void sendClientEvent(const SClientEvent_FinishLoading& event) {}
  virtual void setStationState(CStationInfo* station, int state) {
    if (station) station->m_eState = state;
  }
  virtual void addStationToGame(CStationInfo* station) {}   // a late joiner enters the running round
  virtual void onSessionStateChanged(int state) {}          // the session entered state 3, 5 or 7
  virtual void onHostMigrated() {}
  virtual void clearEntitiesToRemove() {}
  virtual void createNetworkEntity(CEntity* entity) {}
};

// ---- events and their listeners ----------------------------------------------------------------

class INetEventListener {
public:
  virtual ~INetEventListener() {}
  virtual void onServerCommand(CStationInfo* from, const SServerCommandBase& command) {}
  virtual void onClientEvent(CStationInfo* from, const SClientEventBase& event) {}
  virtual void onStationInfoUpdate(CStationInfo* station) {}
  virtual void onStationJoined(CStationInfo* station) {}
  virtual void onPlayerJoined(CStationInfo* station, CPlayerNetInfo* player) {}
  virtual void onStationLeft(CStationInfo* station) {}
  virtual void onPlayerLeft(CStationInfo* station, CPlayerNetInfo* player) {}
  virtual void onSessionTerminated() {}
  virtual void onHostMigration() {}
  virtual void onNetworkError(int error) {}
};

// A queued network event: handed to each listener, then destroyed.
class CNetEvent {
public:
  virtual ~CNetEvent() {}
  virtual void deliver(INetEventListener& listener) = 0;
};

class CNetEventManager {
public:
  static constexpr int kQueueSize = 24;
  static constexpr int kMaxListeners = 4;

  ~CNetEventManager();   // broadcasts until the queue is empty
  // False for null, for a listener already present, or with four listeners.
  bool addListener(INetEventListener* listener);
  bool removeListener(INetEventListener* listener);   // keeps the order of the others
  // Queues an event, which the queue then owns; a full queue destroys it and
  // answers false.
  bool postEvent(CNetEvent* event);
  // The oldest event to every listener, outside the lock, then destroyed;
  // false when the queue is empty.
  bool broadcastOne();
  int listenerCount() const { return m_nListenerCount; }
  int queuedCount();

private:
  static MutexHandle mutex();   // made on first use

  CNetEvent* m_apQueue[kQueueSize] = {};
  int32_t m_nReadPosition = 0;
  INetEventListener* m_apListeners[kMaxListeners] = {};
  int32_t m_nListenerCount = 0;
};

extern CNetEventManager gNetEventManager;
