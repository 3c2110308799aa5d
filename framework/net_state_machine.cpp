// The network session's state machine.
#include "framework/net_state_machine.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "render/debug_draw_tools.h"
#include "render/mini3d.h"
#include "render/texture.h"

using VM = VelmorVirtualMachine;

// The registry entry links this class to CEntity's entry, its size, and the network description
// that initClass fills.
int CNetworkStateMachine::fileVersion = 1;
CNetEntityClassType CNetworkStateMachine::networkDescription;
CEntityClassType CNetworkStateMachine::registryEntry{"CNetworkStateMachine",
                                                     nullptr,
                                                     &CNetworkStateMachine::fileVersion,
                                                     1,
                                                     &CEntity::registryEntry,
                                                     int(sizeof(CNetworkStateMachine)),
                                                     &CNetworkStateMachine::networkDescription};
// The demo machine's parent entry is the base machine, and it shares the base network description,
// so its only synchronised row is the round time.
int CDemoNetworkStateMachine::fileVersion = 1;
CEntityClassType CDemoNetworkStateMachine::registryEntry{"CDemoNetworkStateMachine",
                                                         nullptr,
                                                         &CDemoNetworkStateMachine::fileVersion,
                                                         1,
                                                         &CNetworkStateMachine::registryEntry,
                                                         int(sizeof(CDemoNetworkStateMachine)),
                                                         &CNetworkStateMachine::networkDescription};

// Set by the constructor and cleared by the destructor. At most one machine may exist at a time.
CNetworkStateMachine* gNetworkStateMachine = nullptr;
const char* loadScreenFilename = "ui\\splash_001.tga";

namespace {

// The word mapped to the script global, copied from the machine's scriptReference in initClass.
uint32_t gNetworkStateMachineReference = 0;   // the script word of "@CNetworkStateMachine gNetworkStateMachine"
// Stays -1 until initClass adds the row. Every place that marks the round time for sending checks
// for this first.
int gRoundTimeIndex = -1;                     // the "roundTime" row

// The levels the demo machine's session plays in order. State 6 advances the index, and an index
// past the end ends the session in state 7.
const char* const kDemoLevels[] = {"mp_test.lvl", "mp_stress_test.lvl", "demo_church.lvl"};

// Casts by the class's name hash, so an entity of any other class yields null and the round-time
// callbacks then do nothing.
CNetworkStateMachine* machineOf(CEntity* entity) {
  return static_cast<CNetworkStateMachine*>(CEntity::cast(entity, CNetworkStateMachine::registryEntry.nameHash));
}

// A new value is due once the round time has passed into another second.
bool roundTime_shouldUpdate(CEntity* entity, const CSynchronizedProperty*, float, unsigned int, float, int) {
  const CNetworkStateMachine* machine = machineOf(entity);
  // Only the whole seconds are compared. A last sent value of 4.2 and a current value of 4.9 are
  // both 4, so no update is sent; at 5.0 one is.
  return machine && int(machine->m_fRoundTime) != int(machine->m_fLastSentRoundTime);
}
void roundTime_send(CEntity* entity, const CSynchronizedProperty*) {
  // Recording the sent value is what lets the next shouldUpdate hold back until another second has
  // passed.
  if (CNetworkStateMachine* machine = machineOf(entity)) machine->m_fLastSentRoundTime = machine->m_fRoundTime;
}
void roundTime_receive(CEntity*, const CSynchronizedProperty*) {}

// Feeds the most significant byte first, so the checksum does not depend on host byte order. For
// example, 0x01020304 is fed as 01, 02, 03, 04.
void calcIntBigEndian(CCrcCalc& crc, int32_t value) {
  const uint32_t v = uint32_t(value);
  crc.calcByte(uint8_t(v >> 24));
  crc.calcByte(uint8_t(v >> 16));
  crc.calcByte(uint8_t(v >> 8));
  crc.calcByte(uint8_t(v));
}

// Without a transport there is no local station, and the station loops that compare against it are
// skipped.
CStationInfo* localStation() { return gNetwork ? gNetwork->getLocalStation() : nullptr; }

}  // namespace

CDemoNetworkStateMachine& theNetworkStateMachine() {
  // Made on first use, so static construction order never matters; never
  // destroyed, so no exit-time teardown touches it.
  static CDemoNetworkStateMachine* machine = new CDemoNetworkStateMachine;
  return *machine;
}

// ---- construction and registration -------------------------------------------------------------

CNetworkStateMachine::CNetworkStateMachine() {
  // A second machine is rejected through GTFO. theNetworkStateMachine creates the one instance
  // that is expected.
  if (gNetworkStateMachine) GTFO("There can only be one");
  gNetworkStateMachine = this;
  // The call is qualified, so only the base fields are cleared here, even when a derived machine
  // is being built.
  CNetworkStateMachine::reset();
  m_fLoadTimer = 0.0f;
  m_bHostWhileLoading = false;
  m_fRoundTime = 0.0f;
}

CNetworkStateMachine::~CNetworkStateMachine() {
  // Unsubscribes before the object goes away, so the event manager never calls into a destroyed
  // machine.
  gNetEventManager.removeListener(this);
  if (gNetworkStateMachine == this) gNetworkStateMachine = nullptr;
}

void CNetworkStateMachine::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  {
    using R = CEntityProperty;
    CEntityProperty* row = registryEntry.add(R::eDataType_float, "Round Time", "roundTime",
                                             offsetof(CNetworkStateMachine, m_fRoundTime), true, 4);
    row->setFlag(R::eFlag_synchronized, true);
    gRoundTimeIndex = row->index;
    CNetEntityClassType& net = networkDescription;
    net.classType = &registryEntry;
    // The count is rebuilt from zero, so calling initClass again replaces the round-time row
    // instead of appending a duplicate.
    net.count = 0;
    CSynchronizedProperty& p = net.properties[net.count++];
    p.index = row->index;
    p.offset = row->offset;
    p.owner = &registryEntry;
    // Sent unreliably. roundTime_shouldUpdate already limits sends to one per whole second of
    // round time.
    p.reliable = false;
    p.shouldUpdate = roundTime_shouldUpdate;
    p.send = roundTime_send;
    p.receive = roundTime_receive;
  }
  // The machine is created before the script check, so it exists whether or not the virtual
  // machine runs.
  CDemoNetworkStateMachine& machine = theNetworkStateMachine();
  if (!VM::isInitialized()) return;
  VM::exportClass("CNetworkStateMachine", "CEntity", -1);
  gNetworkStateMachineReference = machine.scriptReference();
  VM::exportGlobalVariable("@CNetworkStateMachine gNetworkStateMachine",
                           VM::mapNativeWindow(&gNetworkStateMachineReference, 4));
}

// Adds no rows of its own. The demo class relies on the rows inherited from the base machine,
// including the round time.
void CDemoNetworkStateMachine::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (VM::isInitialized()) VM::exportClass("CDemoNetworkStateMachine", "CNetworkStateMachine", -1);
}

void CNetworkStateMachine::createNetworkEntity(ENetCreateMode, CEntity*) {
  // Without a transport, creating the network entity does nothing.
  if (gNetwork) gNetwork->createNetworkEntity(this);
}

// ---- life of a session -------------------------------------------------------------------------

void CNetworkStateMachine::init() {
  // Subscribing is what lets onServerCommand, onClientEvent and the station callbacks run. kill
  // undoes it.
  reset();
  gNetEventManager.addListener(this);
}

void CNetworkStateMachine::kill() {
  // An index of -1 makes state 1 in think end the session with reason 0 instead of loading a
  // level.
  m_levelNames.n(0);
  m_nLevelIndex = -1;
  gNetEventManager.removeListener(this);
}

// Leaves the load timer, round time and level list alone. The level index returns to 0, the first
// level.
void CNetworkStateMachine::reset() {
  m_nState = 0;
  m_nQueueCount = 0;
  m_nLevelChecksum = 0;
  m_nPendingReason = 0;
  m_szLoadingLevel[0] = 0;
  m_nLevelIndex = 0;
}

void CNetworkStateMachine::initSession() { m_localRole = getLocalRole(); }

// Without a transport the local machine acts as server. During a load (state 3) the answer comes
// from the value captured when the load began, not from the transport's current answer.
bool CNetworkStateMachine::isServer() const {
  if (!gNetwork) return true;
  if (m_nState == 3) return m_bHostWhileLoading;
  return gNetwork->isHost();
}

// Commands are removed from the front of the queue, which shifts the rest down, so the order of
// arrival is kept.
bool CNetworkStateMachine::popCommand(SServerCommand_GameState& command) {
  if (m_nQueueCount == 0) return false;
  command = m_aQueue[0];
  for (int i = 1; i < m_nQueueCount; ++i) m_aQueue[i - 1] = m_aQueue[i];
  --m_nQueueCount;
  return true;
}

void CNetworkStateMachine::sendTo(CStationInfo* station, const SServerCommand_GameState& command) {
  if (gNetwork && station) gNetwork->sendStateCommand(station, command);
}

void CNetworkStateMachine::executeLocalStateCommand(const SServerCommand_GameState& given) {
  // Leaving a running game (state 5) ends the game loop before the new state is entered.
  if (m_nState == 5 && gGameBase) gGameBase->gameLoopEnd();
  SServerCommand_GameState command = given;
  m_nState = command.m_nState;
  switch (command.m_nState) {
    case 1: initSession(); break;
    case 3: {
      // Only the last of a run of queued loads is worth loading.
      while (m_nQueueCount > 0 && m_aQueue[0].m_nState == 3) popCommand(command);
      m_bHostWhileLoading = !gNetwork || gNetwork->isHost();
      // Example: if two more loads of levels 1 and 2 are queued behind a load of level 0, the loop
      // leaves the load of level 2 in command and the index becomes 2.
      m_nLevelIndex = command.m_nArgument;
      if (gNetwork) gNetwork->onSessionStateChanged(3);
      CStrList errors, warnings;
      // An index outside the level list counts as an error and takes the failure path with an
      // empty name.
      const bool known = m_nLevelIndex >= 0 && m_nLevelIndex < m_levelNames.n();
      const char* name = known ? static_cast<const char*>(m_levelNames[m_nLevelIndex]) : "";
      if (!known) errors.addf("No level %d in the session's list", int(m_nLevelIndex));
      if (known && loadLevel(name, errors, warnings)) {
        // The load timer restarts here, and state 4 measures its ready timeout from this point.
        // stationReadyToGo then moves the machine into state 4.
        m_fLoadTimer = 0.0f;
        stationReadyToGo();
      } else {
        const String report = formatLoadFailure(name, errors, warnings);
        if (gEd) gEd->error("%s", static_cast<const char*>(report));
        // A failed load ends the session (state 8) with the pending reason if one is set,
        // otherwise with reason 4. It recurses through this same method.
        executeLocalStateCommand(SServerCommand_GameState(8, m_nPendingReason ? m_nPendingReason : 4));
      }
      break;
    }
    case 5: {
      if (gNetwork) gNetwork->onSessionStateChanged(5);
      if (gGameBase) gGameBase->gameLoopBegin();
      const bool changed = m_fRoundTime != 0.0f;
      m_fRoundTime = 0.0f;
      // The round time is marked for sending only when the reset actually changed it, so a reset
      // from 0 to 0 sends nothing.
      if (changed && gRoundTimeIndex >= 0) setEntityPropertyBit(m_syncBits, gRoundTimeIndex);
      break;
    }
    case 6:
      // The server moves on to the next level unless the argument is 2, which think sends for
      // game-loop result 1. In that case state 7 reloads the same index.
      if (isServer() && command.m_nArgument != 2) ++m_nLevelIndex;
      // All script threads are stopped between levels.
      if (VM::isInitialized()) VM::killAllThreads();
      break;
    case 7:
      if (gNetwork) gNetwork->onSessionStateChanged(7);
      break;
    // Ending the session points the index back at the first level.
    case 8: m_nLevelIndex = 0; break;
    default: break;
  }
}

void CNetworkStateMachine::executeRemoteStateCommand(const SServerCommand_GameState& command, int executeType) {
  // The command goes to every other in-game station, which also records it as that station's last
  // command. A joining station receives it only when executeType is 0, and updateJIPStation then
  // tracks it. The command always runs locally afterwards.
  if (gMultiplayer && gNetwork) {
    CStationInfo* self = localStation();
    for (CNetworkBase::CStationIterator it(gNetwork, CNetworkBase::CStationIterator::eKind_All); !it.end(); it.next()) {
      CStationInfo* station = *it;
      if (station == self) continue;
      if (station->m_eState == CStationInfo::eState_InGame) {
        sendTo(station, command);
        station->m_lastStateCommand = command;
      } else if (station->m_eState == CStationInfo::eState_Joining && executeType == 0) {
        sendTo(station, command);
        updateJIPStation(station, command);
      }
    }
  }
  executeLocalStateCommand(command);
}

String CNetworkStateMachine::formatLoadFailure(const char* name, const CStrList& errors, const CStrList& warnings) {
  // Each section is the title, then one line per entry, then a blank line. An empty list
  // contributes nothing.
  auto part = [](const char* title, const CStrList& list) {
    std::string text;
    if (list.count == 0) return text;
    text = title;
    for (int i = 0; i < list.count; ++i) (text += list[i]) += "\n";
    return text + "\n";
  };
  std::string report = "NETWORK: failed to load map '";
  report += name ? name : "";
  // Example: name "a.lvl", one error "x" and no warnings give "NETWORK: failed to load map
  // 'a.lvl'", two newlines, "Errors:", "x", then three newlines.
  report += "'\n\n" + part("Errors:\n", errors) + part("Warnings:\n", warnings) + "\n";
  DynamicString text;
  text = report.c_str();
  return text;
}

int32_t CNetworkStateMachine::levelChecksum() {
  CCrcCalc crc;
  if (!gGameBase) return 0;
  // The CRC covers each set actor's handle serial and index plus its class name, in list order,
  // with at most kMaxSetActors actors. Stations report this value in their state-4 arguments, and
  // any difference gets them sent state 8 with reason 3.
  for (int i = 0; i < gGameBase->setActorCount && i < kMaxSetActors; ++i) {
    const CActor* actor = gGameBase->setActorList[i];
    if (!actor) continue;
    calcIntBigEndian(crc, actor->m_handleSerial);
    calcIntBigEndian(crc, actor->m_handleIndex);
    const char* className = actor->getClassName();
    if (className && className[0]) crc.calcString(className);
  }
  return int32_t(crc.crcValue);
}

bool CNetworkStateMachine::loadLevel(const char* name, CStrList& errors, CStrList& warnings) {
  const bool savedDiskFlag = gShouldNotHitTheDisk.load();
  // Disk access is allowed during the load. The saved flag is restored on every path, because
  // nothing returns before the restore.
  gShouldNotHitTheDisk = false;
  bool loaded = false;
  if (!gGameBase) {
    errors.add("No game object to load the level");
  } else {
    // Everything from the previous level is unloaded before the new one is read.
    gGameBase->unloadEverything();
    if (gNetwork) gNetwork->clearEntitiesToRemove();
    String error;
    if (!gGameBase->loadLevel(name, error)) {
      errors.add(error);
    } else {
      if (gNetwork) gNetwork->onSessionStateChanged(3);
      // The level can load and still fail getReady. loaded then stays false, and errors and
      // warnings carry the reasons.
      if (gGameBase->getReady(errors, warnings, false)) {
        m_nLevelChecksum = levelChecksum();
        // The name is copied and truncated to the buffer's size. A null name is stored as empty.
        std::snprintf(m_szLoadingLevel, sizeof m_szLoadingLevel, "%s", name ? name : "");
        loaded = true;
      }
    }
  }
  gShouldNotHitTheDisk = savedDiskFlag;
  return loaded;
}

bool CNetworkStateMachine::onHeroActorLoaded(bool&, HActor actor, int index) {
  // Hero indices outside 0 to kMaxHeroes-1 are refused.
  if (index < 0 || index >= kMaxHeroes) return false;
  if (gGameBase) gGameBase->setHero(actor.ptr(), index);
  return true;
}

// ---- readiness ---------------------------------------------------------------------------------

bool CNetworkStateMachine::stationReadyToGo() {
  // Only reason 7, host migration with players remaining, lets a station go ready while a reason
  // is pending.
  if (m_nPendingReason != 0 && m_nPendingReason != 7) return false;
  executeLocalStateCommand(SServerCommand_GameState(4, 0));
  const bool loadQueued = m_nQueueCount > 0 && m_aQueue[0].m_nState == 3;
  // A client reports its checksum only when no further load is queued behind this one. A queued
  // load would replace the level it just finished.
  if (!isServer() && !loadQueued && gNetwork) gNetwork->sendClientEvent(SClientEvent_FinishLoading(m_nLevelChecksum));
  return true;
}

// Each other in-game station counts as ready once its last command is state 4. A station with a
// mismatched checksum is sent state 8 with reason 3 but still does not block. Before the timeout
// the first unready station makes the answer false. After it, each unready station is sent state 8
// with reason 5 and the answer is true.
bool CNetworkStateMachine::areStationsReady(bool timedOut) {
  if (!gNetwork) return true;
  CStationInfo* self = localStation();
  for (CNetworkBase::CStationIterator it(gNetwork, CNetworkBase::CStationIterator::eKind_InGame); !it.end();
       it.next()) {
    CStationInfo* station = *it;
    if (station == self) continue;
    const SServerCommand_GameState& last = station->getLastStateCommand();
    if (last.m_nState == 4) {
      if (last.m_nArgument != m_nLevelChecksum) sendTo(station, SServerCommand_GameState(8, 3));
      continue;
    }
    if (!timedOut) return false;
    sendTo(station, SServerCommand_GameState(8, 5));
  }
  return true;
}

void CNetworkStateMachine::updateJIPStation(CStationInfo* station, const SServerCommand_GameState& command) {
  if (!station) return;
  const SServerCommand_GameState previous = station->m_lastStateCommand;
  station->m_lastStateCommand = command;
  // Only a "finished loading" command (state 4, carrying the station's checksum) changes what
  // happens to a joining station.
  if (command.m_nState != 4) return;
  // While ready or running, a joiner whose checksum differs from the server's is sent state 8 with
  // reason 3.
  if (m_nState >= 4 && command.m_nArgument != m_nLevelChecksum) {
    sendTo(station, SServerCommand_GameState(8, 3));
  } else if (m_nState == 3 || m_nState == 4) {
    // The joiner becomes in-game only if the command it last received was the load of the level
    // being loaded now.
    if (previous.m_nState == 3 && previous.m_nArgument == m_nLevelIndex && gNetwork)
      gNetwork->setStationState(station, CStationInfo::eState_InGame);
  } else if (m_nState == 5) {
    // Once the game is running, the joiner is added to it at once.
    if (gNetwork) gNetwork->addStationToGame(station);
  } else {
    // In every other state the joiner is sent state 2 when laterLevelExists answers true,
    // otherwise state 8 with reason 11.
    sendTo(station, laterLevelExists() ? SServerCommand_GameState(2, 0) : SServerCommand_GameState(8, 11));
  }
}

// ---- network events ----------------------------------------------------------------------------

void CNetworkStateMachine::onServerCommand(CStationInfo*, const SServerCommandBase& command) {
  // Only game-state commands with header 0 are queued. All others are ignored here.
  if (command.m_nKind != SServerCommand_GameState::kKind || command.m_nHeader != 0) return;
  // When the queue is full, the newest command is dropped and the queued ones are kept.
  if (m_nQueueCount >= kMaxQueuedCommands) {
    REDTEXT("GENERAL", "NETWORK: %d state commands already queued; one dropped\n", kMaxQueuedCommands);
    return;
  }
  m_aQueue[m_nQueueCount++] = static_cast<const SServerCommand_GameState&>(command);
}

void CNetworkStateMachine::onClientEvent(CStationInfo* from, const SClientEventBase& event) {
  if (!isServer() || !from || event.m_nKind != SClientEvent_FinishLoading::kKind) return;
  // The finish event becomes a state-4 command carrying the station's checksum. areStationsReady
  // and updateJIPStation read that value.
  const SServerCommand_GameState finished(4, static_cast<const SClientEvent_FinishLoading&>(event).m_nChecksum);
  if (from->m_eState == CStationInfo::eState_Joining)
    updateJIPStation(from, finished);
  else
    from->m_lastStateCommand = finished;
}

void CNetworkStateMachine::onStationJoined(CStationInfo* station) {
  // The server welcomes joiners only while a session is between states 1 and 7.
  if (!station || !isServer() || m_nState < 1 || m_nState > 7) return;
  const SServerCommand_GameState start(1, 0);
  sendTo(station, start);
  updateJIPStation(station, start);
  // During load, ready or run, the joiner is sent the start command and then the current level's
  // load. In states 6 and 7 it is sent the next step or the end.
  if (m_nState >= 3 && m_nState <= 5) {
    const SServerCommand_GameState load(3, m_nLevelIndex);
    sendTo(station, load);
    updateJIPStation(station, load);
  } else if (m_nState == 6 || m_nState == 7) {
    sendTo(station, laterLevelExists() ? SServerCommand_GameState(2, 0) : SServerCommand_GameState(8, 11));
  }
}

void CNetworkStateMachine::onHostMigration() {
  if (m_nState < 1 || m_nState > 7) return;
  bool playersRemain = false;
  CStationInfo* self = localStation();
  if (gNetwork)
    for (CNetworkBase::CStationIterator it(gNetwork, CNetworkBase::CStationIterator::eKind_All); !it.end(); it.next())
      if (*it != self && it->getPlayerCount() > 0) playersRemain = true;
  // Reason 7 lets think hand the session to the new host. Reason 6 makes think end the session.
  m_nPendingReason = playersRemain ? 7 : 6;
}

void CNetworkStateMachine::onNetworkError(int error) {
  // Only errors 0 and 2 set a reason, 9 and 12 respectively. Any other value leaves the pending
  // reason unchanged.
  if (error == 0)
    m_nPendingReason = 9;
  else if (error == 2)
    m_nPendingReason = 12;
}

// ---- one frame ---------------------------------------------------------------------------------

void CNetworkStateMachine::think(float frameTime) {
  // The timer runs every frame and is reset only by a successful load, so state 4's timeout counts
  // from that load.
  m_fLoadTimer += frameTime;
  // A new host announces the migration, and unless the session is already in state 6 or later it
  // jumps to state 7 to continue from the current level. A client only clears the reason. The
  // frame ends here either way.
  if (m_nPendingReason == 7) {
    m_nPendingReason = 0;
    if (isServer()) {
      if (gNetwork) gNetwork->onHostMigrated();
      if (m_nState < 6) executeRemoteStateCommand(SServerCommand_GameState(7, 0), 1);
    }
    return;
  }
  // Any other pending reason ends the session locally with that reason, and the rest of the frame
  // still runs.
  if (m_nPendingReason != 0) {
    const int reason = m_nPendingReason;
    m_nPendingReason = 0;
    executeLocalStateCommand(SServerCommand_GameState(8, reason));
  }

  CGameBase::EGameLoopResult result = CGameBase::eGameLoopResult_Continue;
  // A client applies at most one queued command per frame and drives its own game loop. Loop
  // result 3 ends the session locally.
  if (!isServer()) {
    SServerCommand_GameState command;
    if (popCommand(command)) executeLocalStateCommand(command);
    if (m_nState == 5 && gGameBase && !gGameBase->gameLoopProcess(&result) && int(result) == 3)
      executeLocalStateCommand(SServerCommand_GameState(8, 0));
    return;
  }

  // A multiplayer server left with no other station ends the session with reason 8.
  if (gMultiplayer && gNetwork && m_nState != 8) {
    int others = 0;
    CStationInfo* self = localStation();
    for (CNetworkBase::CStationIterator it(gNetwork, CNetworkBase::CStationIterator::eKind_All); !it.end(); it.next())
      if (*it != self) ++others;
    if (others == 0) executeRemoteStateCommand(SServerCommand_GameState(8, 8), 1);
  }

  switch (m_nState) {
    case 1:
      if (m_nLevelIndex < 0)
        executeRemoteStateCommand(SServerCommand_GameState(8, 0), 1);
      else
        executeRemoteStateCommand(SServerCommand_GameState(3, m_nLevelIndex), 0);
      break;
    case 4:
      // The server starts the game once every station is ready, or once kReadyTimeoutSeconds have
      // passed since the load, whichever comes first.
      if (areStationsReady(m_fLoadTimer >= kReadyTimeoutSeconds))
        executeRemoteStateCommand(SServerCommand_GameState(5, 0), 1);
      break;
    case 5:
      m_fRoundTime += frameTime;
      // The row is marked every frame. roundTime_shouldUpdate then limits actual sends to one per
      // whole second.
      if (gRoundTimeIndex >= 0) setEntityPropertyBit(m_syncBits, gRoundTimeIndex);
      // A true result means the game loop keeps running. On false, result picks the transition
      // below.
      if (!gGameBase || gGameBase->gameLoopProcess(&result)) break;
      // Result 3 ends the session only locally, result 2 ends it for all stations, result 1
      // replays the current level, and any other result moves on to the next level.
      switch (int(result)) {
        case 3: executeLocalStateCommand(SServerCommand_GameState(8, 0)); break;
        case 2: executeRemoteStateCommand(SServerCommand_GameState(8, 0), 0); break;
        case 1: executeRemoteStateCommand(SServerCommand_GameState(6, 2), 1); break;
        default: executeRemoteStateCommand(SServerCommand_GameState(6, 0), 1); break;
      }
      break;
    case 6: executeRemoteStateCommand(SServerCommand_GameState(7, 0), 1); break;
    case 7:
      // An index past the end of the level list ends the session instead of loading.
      if (m_nLevelIndex >= 0 && m_nLevelIndex < m_levelNames.n())
        executeRemoteStateCommand(SServerCommand_GameState(3, m_nLevelIndex), 0);
      else
        executeRemoteStateCommand(SServerCommand_GameState(8, 0), 0);
      break;
    default: break;
  }
}

// ---- the demo machine --------------------------------------------------------------------------

void CDemoNetworkStateMachine::init() {
  CNetworkStateMachine::init();
  // The base init runs first, then the list is refilled with the demo levels, so the session
  // starts at the first of them.
  m_levelNames.n(0);
  for (const char* name : kDemoLevels) m_levelNames.add() = name;
  m_nLevelIndex = 0;
}

void CDemoNetworkStateMachine::reset() {
  CNetworkStateMachine::reset();
  // The hero templates are cleared along with the base state.
  for (CActor*& hero : m_apHeroTemplates) hero = nullptr;
  m_nHeroTemplateCount = 0;
}

bool CDemoNetworkStateMachine::onHeroActorLoaded(bool&, HActor handle, int) {
  CActor* actor = handle.ptr();
  // Each loaded hero actor is flagged and kept as a template up to kMaxHeroTemplates, and any
  // beyond that are ignored. The index is not checked, and the answer is always true.
  if (actor) {
    actor->m_flagByte = 1;
    actor->m_localRole = 1;
    if (m_nHeroTemplateCount < kMaxHeroTemplates) m_apHeroTemplates[m_nHeroTemplateCount++] = actor;
  }
  return true;
}

bool CDemoNetworkStateMachine::loadLevel(const char* name, CStrList& errors, CStrList& warnings) {
  // The previous level's actors are unloaded by the load, so their template pointers are cleared
  // first.
  for (CActor*& hero : m_apHeroTemplates) hero = nullptr;
  m_nHeroTemplateCount = 0;
  // Drawn only by the thread that owns rendering, once the texture cache exists.
  if (gGameBase && loadScreenFilename && CMini3D::isOkToRender() && slotCountTotal > 0) {
    static textureStruct loadScreen;
    // A slot of 0 means the texture has not been cached yet, so it is cached once and reused by
    // later loads.
    if (loadScreen.slot == 0) {
      loadScreen.setName(loadScreenFilename);
      String error;
      CStrList textureWarnings;
      CMini3D::cacheTexture(&loadScreen, error, textureWarnings);
    }
    // The load screen is drawn and presented three times before the level load begins.
    for (int frame = 0; frame < 3; ++frame) {
      CMini3D::beginScene();
      gGameBase->renderLoadScreen(&loadScreen, 0.0f);
      CMini3D::endScene();
      CMini3D::toggle();
    }
  }
  return CNetworkStateMachine::loadLevel(name, errors, warnings);
}

bool CDemoNetworkStateMachine::stationReadyToGo() {
  // The local hero is created only after the base machine has accepted readiness.
  if (!CNetworkStateMachine::stationReadyToGo()) return false;
  createLocalHero();
  return true;
}

void CDemoNetworkStateMachine::createLocalHero() {
  // Without templates no hero is made.
  if (m_nHeroTemplateCount == 0) return;
  // Stations whose names do not sort after this one's own.
  int count = 0;
  // Without a transport, count stays 0 and the first template is used. With one, every station's
  // name reads "-1", so every station counts.
  if (gNetwork) {
    CStationInfo* self = localStation();
    const char* own = self ? self->m_handle.toString() : "-1";
    for (CNetworkBase::CStationIterator it(gNetwork, CNetworkBase::CStationIterator::eKind_All); !it.end(); it.next())
      if (std::strcmp(it->m_handle.toString(), own) <= 0) ++count;
  }
  if (gHeroCount >= kMaxHeroes) {
    REDTEXT("GENERAL", "NETWORK: the hero list is full; no local hero made\n");
    return;
  }
  // Example: 3 counted stations and 2 templates pick template 3 % 2 = 1.
  CActor* hero = m_apHeroTemplates[count % m_nHeroTemplateCount];
  char error[kEntityErrorSize] = "";
  // A new actor is created from the template, and any failure message goes into the error buffer.
  // A null result means no hero is set.
  CActor* copy = CActor::createDynamic(hero, error, int(sizeof error));
  if (copy && gGameBase) gGameBase->setHero(copy, -1);
}
