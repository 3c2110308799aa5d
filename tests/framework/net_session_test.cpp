// The inert network session layer: the state machine's class record and
// script global, the event queue and its listeners, value histories, network
// handles, the dead-reckoning helpers, and the session protocol driven on a
// recording transport (the program itself never creates one).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/fatal.h"
#include "framework/game_base.h"
#include "framework/net_state_machine.h"
#include "framework/net_utils.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "render/debug_draw_tools.h"

using VM = VelmorVirtualMachine;

namespace {

using Sent = std::tuple<int, int, int>;   // station slot, state, argument

// A transport with four station slots, slot 0 this station's.
class RecordingTransport : public CNetworkBase {
public:
  // The host flag is read live on every call, so a load step in SessionGame can flip it while the
  // machine is running and the test can see which value the machine kept.
  bool isHost() const override { return host; }
  // Returns null for a slot outside 0..kMaxStations-1 or one still in eState_Unused, so only the
  // slots a test has given a state count as stations.
  CStationInfo* getStation(int slot) override {
    return slot >= 0 && slot < kMaxStations && stations[slot].m_eState != CStationInfo::eState_Unused ? &stations[slot]
                                                                                                       : nullptr;
  }
  CStationInfo* getLocalStation() override { return &stations[0]; }
  void sendStateCommand(CStationInfo* station, const SServerCommand_GameState& command) override {
    // The slot is recovered by pointer difference from the stations array, so each record reads as
    // (slot, state, argument), the same order as Sent.
    sent.emplace_back(int(station - stations), command.m_nState, command.m_nArgument);
  }
  // Only the checksum is kept; the tests compare it with the machine's m_nLevelChecksum to see
  // which level a client reported.
  void sendClientEvent(const SClientEvent_FinishLoading& event) override { finished.push_back(event.m_nChecksum); }
  void addStationToGame(CStationInfo* station) override { added.push_back(int(station - stations)); }
  void onSessionStateChanged(int state) override { told.push_back(state); }

  // Defaults to host, so a test that wants a client must clear it after useTransport.
  bool host = true;
  CStationInfo stations[kMaxStations];
  std::vector<Sent> sent;
  std::vector<int> finished, added, told;
};

// A game object whose frame and level steps are recorded.
class SessionGame : public CGameBase {
public:
  void gameLoopBegin() override { calls.push_back("begin"); }
  void gameLoopEnd() override { calls.push_back("end"); }
  // Returning true while loopResult is negative keeps the loop going; any value from 0 up is
  // written to result and false is returned. For example, loopResult 3 makes the machine move to
  // state 8 in the queue test.
  bool gameLoopProcess(EGameLoopResult* result) override {
    calls.push_back("process");
    if (loopResult < 0) return true;
    *result = EGameLoopResult(loopResult);
    return false;
  }
  void unloadEverything() override { calls.push_back("unload"); }
  // Records isServer() before flipping the transport's host flag. TheHostFlagHoldsWhileLoading
  // uses this order: the flag seen during the load is the one from before the flip. On failure the
  // error text set here is what the machine's loadLevel puts into its error list.
  bool loadLevel(const char* name, String& error) override {
    calls.push_back(std::string("load ") + name);
    hostWhileLoading = gNetworkStateMachine->isServer();
    if (transport) transport->host = !transport->host;   // the session's host changes meanwhile
    if (failLoad) error = "no such level";
    return !failLoad;
  }
  bool getReady(CStrList& errors, CStrList& warnings, bool) override {
    calls.push_back("ready");
    return true;
  }

  std::vector<std::string> calls;
  // A value of 0 or more ends the loop on the next process step and is passed on as the loop's
  // result.
  int loopResult = -1;   // -1: the loop goes on
  bool failLoad = false;
  bool hostWhileLoading = false;
  // When set, loadLevel flips this transport's host flag; it stays null unless useTransport is
  // called.
  RecordingTransport* transport = nullptr;
};

std::vector<std::string> gRedLines;
// Every red-text echo is kept as "channel: text", so a test can count debug lines. The queue
// overflow test expects one line for each command it drops.
void captureRedText(const char* channel, const char* text) { gRedLines.push_back(std::string(channel) + ": " + text); }

class NetSessionTest : public ::testing::Test {
protected:
  // Every test gets the same singleton machine, so SetUp puts it into a known state. It also saves
  // gEd and the hero list, which the demo test changes, and re-registers the class so the
  // round-time row exists.
  void SetUp() override {
    gRedLines.clear();
    gRedTextEcho = captureRedText;
    savedEd = gEd;
    gEd = nullptr;   // the failure report's message screen waits for a player
    savedHeroCount = gHeroCount;
    for (int i = 0; i < kMaxHeroes; ++i) savedHeroes[i] = gHeroList[i];
    CNetworkStateMachine::initClass(&registry);   // the "roundTime" row
    machine.reset();
    // The list is emptied before the three names are added, so indexes 0, 1 and 2 map to a.lvl,
    // b.lvl and c.lvl, and index 3 or more is outside it.
    machine.m_levelNames.n(0);
    for (const char* name : {"a.lvl", "b.lvl", "c.lvl"}) machine.m_levelNames.add() = name;
  }
  // Puts the shared machine back in order for the next test. It kills the machine, registers the
  // class again and resets it, then clears by hand each field the tests set directly. Last, it
  // restores the saved globals.
  void TearDown() override {
    // Cleared before the fixture's transport member is destroyed, so the global never points at a
    // transport that no longer exists.
    gNetwork = nullptr;
    gMultiplayer = false;
    machine.kill();
    CNetworkStateMachine::initClass(&registry);   // the "roundTime" row
    machine.reset();
    machine.m_levelNames.n(0);
    machine.m_fRoundTime = machine.m_fLastSentRoundTime = machine.m_fLoadTimer = 0.0f;
    machine.m_bHostWhileLoading = false;
    machine.m_localRole = 0;
    // Clears the sync bit that the command test checks for the round time, so that mark does not
    // carry into another test.
    for (uint32_t& word : machine.m_syncBits) word = 0;
    gHeroCount = savedHeroCount;
    for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = savedHeroes[i];
    gEd = savedEd;
    gRedTextEcho = nullptr;
  }
  // Stations 1.. in the given states, slot 0 this station in the game.
  void useTransport(std::vector<int> others) {
    transport.stations[0].m_eState = CStationInfo::eState_InGame;
    for (size_t i = 0; i < others.size(); ++i) transport.stations[i + 1].m_eState = others[i];
    gNetwork = &transport;
    gMultiplayer = true;
    game.transport = &transport;
  }
  // Delivers a command as if it came from the server, with no station. The queue test shows that
  // only header 0 is taken as a state command and queued.
  static void queue(int state, int argument, int header = 0) {
    SServerCommand_GameState command(state, argument);
    command.m_nHeader = header;
    gNetworkStateMachine->onServerCommand(nullptr, command);
  }

  CEntityClassTypeRegistry registry{kEntityClassRegistryCapacity};
  // A reference to the process-wide machine, so changes made in one test stay unless TearDown
  // undoes them.
  CDemoNetworkStateMachine& machine = theNetworkStateMachine();
  SessionGame game;
  RecordingTransport transport;
  CEditorTools* savedEd = nullptr;
  int savedHeroCount = 0;
  CActor* savedHeroes[kMaxHeroes] = {};
};

// ---- class record, script global and the one machine -------------------------------------------

TEST(NetStateMachineClass, RegistersRoundTimeAndTheScriptGlobal) {
  // A registration without the script machine (tools), then the program's:
  // the second registers the same table.
  CEntityClassTypeRegistry registry{kEntityClassRegistryCapacity};
  // The first registration runs before VM::init, as a tool would do it. The later one must
  // register the same table again, not grow it, which the property count below checks.
  CNetworkStateMachine::initClass(&registry);
  VM::init();
  CEntity::initClass(&registry);
  CNetworkStateMachine::initClass(&registry);
  CDemoNetworkStateMachine::initClass(&registry);
  const CEntityClassType& type = CNetworkStateMachine::registryEntry;
  // Exactly one row more than CEntity's, so the second registration did not add a second
  // round-time row.
  ASSERT_EQ(type.propertyCount, CEntity::registryEntry.propertyCount + 1);
  const CEntityProperty& row = type.properties[type.propertyCount - 1];
  EXPECT_STREQ(row.key, "roundTime");
  EXPECT_EQ(row.dataType, CEntityProperty::eDataType_float);
  EXPECT_TRUE(row.flags & CEntityProperty::eFlag_synchronized);
  const CNetEntityClassType& net = CNetworkStateMachine::networkDescription;
  // The round time is the only networked property, and it is sent unreliably.
  ASSERT_EQ(net.count, 1);
  EXPECT_EQ(net.properties[0].index, row.index);
  EXPECT_FALSE(net.properties[0].reliable);
  EXPECT_EQ(type.createFunction, nullptr);
  EXPECT_EQ(CDemoNetworkStateMachine::registryEntry.createFunction, nullptr) << "not creatable from level data";
  EXPECT_EQ(CDemoNetworkStateMachine::registryEntry.parent, &type);
  EXPECT_EQ(registry.findByClassName("CDemoNetworkStateMachine"), &CDemoNetworkStateMachine::registryEntry);
  EXPECT_NE(VM::findExport("@CNetworkStateMachine gNetworkStateMachine"), nullptr);
  EXPECT_EQ(gNetworkStateMachine, &theNetworkStateMachine());
  EXPECT_TRUE(theNetworkStateMachine().isOfType("CNetworkStateMachine"));

  // A new value of the round time is due once its whole second changes.
  CDemoNetworkStateMachine& machine = theNetworkStateMachine();
  // Due when the whole second changes. 1.9 against 1.2 is second 1 against second 1, so not due.
  // 2.0 against 1.9 is 2 against 1, so due. 0 against 0 is not due.
  const struct {
    float now, sent;
    bool due;
  } cases[] = {{1.9f, 1.2f, false}, {2.0f, 1.9f, true}, {0.0f, 0.0f, false}};
  for (const auto& c : cases) {
    machine.m_fRoundTime = c.now;
    machine.m_fLastSentRoundTime = c.sent;
    EXPECT_EQ(net.properties[0].shouldUpdate(&machine, &net.properties[0], 0.0f, 0, 0.0f, 0), c.due) << c.now;
  }
  net.properties[0].send(&machine, &net.properties[0]);
  EXPECT_EQ(machine.m_fLastSentRoundTime, 0.0f);
  // Resets both times so later tests start from a zero round time.
  machine.m_fRoundTime = machine.m_fLastSentRoundTime = 0.0f;
  VM::kill();
}

// Touching theNetworkStateMachine() first makes sure the singleton exists. Building a second
// machine inside EXPECT_DEATH must then end the child process with that message.
TEST(NetStateMachineClassDeathTest, ThereCanOnlyBeOne) {
  theNetworkStateMachine();
  EXPECT_DEATH({ CDemoNetworkStateMachine second; }, "There can only be one");
}

// ---- events and listeners ----------------------------------------------------------------------

struct RecordingListener : INetEventListener {
  explicit RecordingListener(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  void onNetworkError(int error) override { log.push_back(name + ":" + std::to_string(error)); }
  std::vector<std::string>& log;
  std::string name;
};

// Each destruction adds one to a counter the test owns, so the test can tell when the manager has
// deleted an event.
struct ErrorEvent : CNetEvent {
  ErrorEvent(int error, int& destroyed, CNetEventManager* requeue = nullptr)
      : error(error), destroyed(destroyed), requeue(requeue) {}
  ~ErrorEvent() override { ++destroyed; }
  void deliver(INetEventListener& listener) override {
    listener.onNetworkError(error);
    // Queueing from a listener must not wait on the queue's own lock.
    if (requeue) requeue->postEvent(new ErrorEvent(error + 100, destroyed));
    // deliver runs once per listener. Clearing requeue means one event posts a single follow-up
    // event (error + 100), not one for each listener.
    requeue = nullptr;
  }
  int error;
  int& destroyed;
  CNetEventManager* requeue;
};

TEST(NetEventManager, ListenersAreCheckedAndEventsGoOutInOrderOutsideTheLock) {
  std::vector<std::string> log;
  RecordingListener a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d"), e(log, "e");
  int destroyed = 0;
  {
    CNetEventManager events;
    // Null is refused, a listener already in the list is refused, and a fifth is refused because
    // the table holds four.
    EXPECT_FALSE(events.addListener(nullptr));
    for (RecordingListener* l : {&a, &b, &c, &d}) EXPECT_TRUE(events.addListener(l));
    EXPECT_FALSE(events.addListener(&a)) << "already present";
    EXPECT_FALSE(events.addListener(&e)) << "four at most";
    EXPECT_TRUE(events.removeListener(&b));
    EXPECT_FALSE(events.removeListener(&b));
    EXPECT_EQ(events.listenerCount(), 3);

    EXPECT_FALSE(events.broadcastOne()) << "nothing queued";
    // The event posts event 101 while it is being delivered. The test expects this to work without
    // deadlock, and the new event to be queued behind it.
    EXPECT_TRUE(events.postEvent(new ErrorEvent(1, destroyed, &events)));
    EXPECT_TRUE(events.broadcastOne());
    // With b removed, delivery goes to a, c and d in the order they were added.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "c:1", "d:1"})) << "the others keep their order";
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(events.queuedCount(), 1) << "queued by a listener";
    // Delivers event 101, so destroyed goes to 2.
    EXPECT_TRUE(events.broadcastOne());
    log.clear();

    // The ring holds 24; past it an event is refused and destroyed. Read
    // positions wrap.
    for (int i = 0; i < CNetEventManager::kQueueSize; ++i) EXPECT_TRUE(events.postEvent(new ErrorEvent(i, destroyed)));
    // The ring is full, so the 25th post fails and that event is destroyed, which makes 3.
    EXPECT_FALSE(events.postEvent(new ErrorEvent(99, destroyed)));
    EXPECT_EQ(destroyed, 3);
    // Delivering event 0 frees one place (destroyed is 4), and posting event 24 fills the ring
    // again. The write position has now wrapped past the end.
    EXPECT_TRUE(events.broadcastOne());
    EXPECT_TRUE(events.postEvent(new ErrorEvent(24, destroyed)));
    EXPECT_EQ(events.queuedCount(), 24);
    // Only listener a remains, so the destructor's deliveries log one line per event: events 1 to
    // 24, which is 24 lines. destroyed ends at 3 + 1 + 24 = 28.
    events.removeListener(&c);
    events.removeListener(&d);
    log.clear();
  }
  // The destructor delivered the rest, oldest first, and destroyed them.
  ASSERT_EQ(log.size(), 24u);
  EXPECT_EQ(log.front(), "a:1");
  EXPECT_EQ(log.back(), "a:24");
  EXPECT_EQ(destroyed, 3 + 1 + 24);
}

// ---- histories, handles, stations --------------------------------------------------------------

TEST(NetHistory, LatestValueWrapsAndEmptyIsNull) {
  // Both a default history and a fresh one with nothing pushed return null.
  EXPECT_EQ(CNetworkHistory().getCurrentHistory(0), nullptr);
  CNetworkHistory history(4, 2, 3);
  EXPECT_EQ(history.getCurrentHistory(0), nullptr);
  // Reads the int32 at the returned pointer and uses -1 for null, so an empty slot and a slot that
  // does not exist both read as -1.
  auto latest = [&](int slot) {
    const void* value = history.getCurrentHistory(slot);
    return value ? *static_cast<const int32_t*>(value) : -1;
  };
  for (int32_t v : {10, 11}) history.push(0, &v);
  EXPECT_EQ(latest(0), 11);
  for (int32_t v : {12, 13}) history.push(0, &v);   // the fourth wraps to the first place
  EXPECT_EQ(latest(0), 13);
  EXPECT_EQ(latest(1), -1);
  const int32_t other = 7;
  history.push(1, &other);
  // Slot 2 is outside the history, so this push must leave slot 1's 7 untouched.
  history.push(2, &other);   // no such slot
  EXPECT_EQ(latest(1), 7);
  EXPECT_EQ(history.getCurrentHistory(-1), nullptr);
  EXPECT_EQ(history.getCurrentHistory(2), nullptr);
}

TEST(NetHandles, PackInvalidPrintMinusOneAndPointNowhere) {
  CNetEntityHandle entity;
  // Stores 5, but the test expects pack to give -1 and ptr to give null for this handle.
  entity.unpack(5);
  EXPECT_EQ(entity.m_value, 5);
  EXPECT_EQ(entity.pack(), -1);
  EXPECT_EQ(entity.ptr(), nullptr);
  EXPECT_STREQ(CNetStationHandle().toString(), "-1");
  EXPECT_FALSE(CPlayerNetInfo().isPlayerValid());
  EXPECT_EQ(CStationInfo().getPlayerCount(), 0);
  // Holds the network-thread lock for the station walks below.
  CNetworkBase::SScopedNetThreadCS lock;

  RecordingTransport transport;
  // Slot states are 2, 1, 0 and 2. Kind 0 gives only the state-1 slot (1). Kind 1 gives the
  // state-2 slots (0 and 3). Kind 2 gives every slot not in state 0 (0, 1 and 3).
  const int states[4] = {2, 1, 0, 2};
  for (int i = 0; i < 4; ++i) transport.stations[i].m_eState = states[i];
  const struct {
    int kind;
    std::vector<int> slots;
  } kinds[] = {{0, {1}}, {1, {0, 3}}, {2, {0, 1, 3}}};
  for (const auto& k : kinds) {
    std::vector<int> slots;
    for (CNetworkBase::CStationIterator it(&transport, k.kind); !it.end(); it.next())
      slots.push_back(int(*it - transport.stations));
    EXPECT_EQ(slots, k.slots) << k.kind;
  }
  // An iterator with no network starts at its end.
  EXPECT_TRUE(CNetworkBase::CStationIterator(nullptr, 2).end());
}

// ---- dead reckoning ----------------------------------------------------------------------------

TEST(NetUtilsPrediction, PositionRotationAndSpin) {
  const CVector zero(0, 0, 0);
  const struct {
    CVector position, velocity, sentVelocity;
    float threshold, scale;
    bool due;
  } positions[] = {
      {CVector(2, 0.5f, 0), zero, CVector(1, 0, 0), 0.2f, 0.0f, true},       // 0.25 off the prediction (2, 0, 0)
      {CVector(2, 0.5f, 0), zero, CVector(1, 0, 0), 0.3f, 0.0f, false},
      {CVector(2, 0.5f, 0), CVector(0, 2, 0), CVector(1, 0, 0), 0.2f, 0.1f, false},   // 0.2 + 0.1 x min(4, 1)
      {CVector(2, 0, 0), zero, CVector(1, 0, 0), 0.0f, 0.0f, true},          // exactly on it: at least 0
  };
  // Each case starts from position zero and predicts 2 s ahead at the sent velocity, so the
  // prediction is (2, 0, 0). The table's comments show that the squared distance from it is
  // compared with the threshold. In the third case, the squared length 4 of the current velocity
  // is capped at 1 before it is scaled.
  for (const auto& p : positions)
    EXPECT_EQ(NetUtils::shouldUpdatePos(p.position, p.velocity, 2.0f, zero, p.sentVelocity, p.threshold, p.scale),
              p.due)
        << p.threshold << " " << p.scale;

  // The same difference is due with 1.0 and not due with 2.0, so a larger second argument needs a
  // larger difference.
  const CQuat difference(0.99f, 0.1f, 0.0f, 0.0f);   // vector part squared: 0.01
  EXPECT_TRUE(NetUtils::shouldUpdateRot(difference, 1.0f, 0.005f, 0.005f));
  EXPECT_FALSE(NetUtils::shouldUpdateRot(difference, 2.0f, 0.005f, 0.005f));

  const CQuat identity(1, 0, 0, 0);
  const float pi = 3.14159265f;
  auto near = [](const CQuat& a, const CQuat& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f &&
           std::fabs(a.w - b.w) < 1e-4f;
  };
  const CQuat quarter = quatRotAxis(pi / 2, CVector(0, 0, 1));
  // Spinning at pi rad/s about z for 0.5 s gives a quarter turn from identity. The time -0.5 gives
  // the same result. With 2.5 s the turn is 2.5 pi, which is a quarter turn after removing one
  // full turn.
  EXPECT_TRUE(near(NetUtils::calcOrientDR(identity, CVector(0, 0, pi), 0.5f), quarter));
  EXPECT_TRUE(near(NetUtils::calcOrientDR(identity, CVector(0, 0, pi), -0.5f), quarter)) << "the size of the turn";
  EXPECT_TRUE(near(NetUtils::calcOrientDR(identity, CVector(0, 0, pi), 2.5f), quarter)) << "less than a full turn";
  // With zero spin, or a spin too small to give an axis, the start orientation comes back
  // unchanged.
  EXPECT_TRUE(near(NetUtils::calcOrientDR(quarter, zero, 1.0f), quarter));
  EXPECT_TRUE(near(NetUtils::calcOrientDR(quarter, CVector(0, 0, 1e-8f), 1.0f), quarter));
}

// ---- the session's commands --------------------------------------------------------------------

TEST_F(NetSessionTest, WithoutMultiplayerASentCommandRunsHereOnly) {
  // No transport is set up here, so every command runs on this station alone. In the steps, state
  // 5 begins the loop. State 6 with argument 2 ends it and keeps level 1. State 6 with 0 moves on
  // to level 2. State 8 sets the index back to 0.
  machine.m_nLevelIndex = 1;
  machine.m_fRoundTime = 3.0f;
  const struct {
    int state, argument;
    int levelIndex;
    std::vector<std::string> calls;
  } steps[] = {
      {1, 0, 1, {}},
      {2, 0, 1, {}},
      {5, 0, 1, {"begin"}},
      {6, 2, 1, {"end"}},   // replay: the same level
      {6, 0, 2, {}},
      {7, 0, 2, {}},
      {4, 0, 2, {}},
      {8, 5, 0, {}},
  };
  for (const auto& s : steps) {
    game.calls.clear();
    machine.executeRemoteStateCommand(SServerCommand_GameState(s.state, s.argument), 0);
    EXPECT_EQ(machine.m_nState, s.state);
    EXPECT_EQ(machine.m_nLevelIndex, s.levelIndex) << s.state;
    EXPECT_EQ(game.calls, s.calls) << s.state;
  }
  EXPECT_EQ(machine.m_fRoundTime, 0.0f);
  // The round-time row is the last property, so its sync bit is at index propertyCount - 1.
  EXPECT_TRUE(entityPropertyBit(machine.m_syncBits, CNetworkStateMachine::registryEntry.propertyCount - 1))
      << "the changed round time is marked";
  EXPECT_EQ(machine.m_localRole, 0) << "the session's start takes the host's role";
  EXPECT_TRUE(machine.isServer());
}

TEST_F(NetSessionTest, QueuedLoadsKeepTheLastAndAClientReportsItsChecksum) {
  useTransport({2});
  // Without the game's transport, the load does not flip the host flag, so this station stays a
  // client the whole time.
  game.transport = nullptr;
  transport.host = false;
  queue(3, 1);
  queue(3, 2);
  queue(4, 0);
  queue(5, 0, 1);   // a header other than 0 is not a state command
  // The three state commands are queued; the one with header 1 is not.
  ASSERT_EQ(machine.queuedCommandCount(), 3);
  machine.m_fLoadTimer = 4.0f;
  // Loads are folded in: of the queued loads for indexes 1 and 2 the later one wins, so c.lvl is
  // loaded. The load timer is cleared, the client reports its checksum, and only the queued state
  // 4 remains.
  machine.executeLocalStateCommand(SServerCommand_GameState(3, 0));
  EXPECT_EQ(game.calls, (std::vector<std::string>{"unload", "load c.lvl", "ready"}));
  EXPECT_STREQ(machine.m_szLoadingLevel, "c.lvl");
  EXPECT_EQ(machine.m_nLevelIndex, 2);
  EXPECT_EQ(machine.m_nState, 4);
  EXPECT_EQ(machine.m_fLoadTimer, 0.0f);
  EXPECT_FALSE(game.hostWhileLoading);
  EXPECT_EQ(transport.finished, std::vector<int>{machine.m_nLevelChecksum});
  ASSERT_EQ(machine.queuedCommandCount(), 1);
  EXPECT_EQ(machine.queuedCommand(0).m_nState, 4);

  // A client runs the queue a command a frame.
  machine.think(0.1f);
  // One think runs a single queued command: state 4, with nothing left in the queue.
  EXPECT_EQ(machine.m_nState, 4);
  EXPECT_EQ(machine.queuedCommandCount(), 0);
  queue(5, 0);
  game.calls.clear();
  machine.think(0.1f);
  // State 5 begins the loop and runs one process step in the same frame.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"begin", "process"}));
  game.loopResult = 3;
  machine.think(0.1f);
  EXPECT_EQ(machine.m_nState, 8) << "the game ended the loop";

  // More than 64 waiting commands: the rest are dropped with a debug line.
  for (int i = 0; i < CNetworkStateMachine::kMaxQueuedCommands + 2; ++i) queue(2, i);
  EXPECT_EQ(machine.queuedCommandCount(), CNetworkStateMachine::kMaxQueuedCommands);
  EXPECT_EQ(gRedLines.size(), 2u);
}

TEST_F(NetSessionTest, TheHostFlagHoldsWhileLoading) {
  useTransport({2});
  transport.host = true;
  // Loading flips the transport to client partway through. The machine still reports host during
  // the load, and it sends its checksum once, after the load.
  machine.executeLocalStateCommand(SServerCommand_GameState(3, 0));
  EXPECT_TRUE(game.hostWhileLoading);
  EXPECT_FALSE(transport.host) << "the transport changed its mind during the load";
  EXPECT_EQ(transport.finished.size(), 1u) << "once loaded, the transport answers again";
}

TEST_F(NetSessionTest, AFailedLoadIsReportedAndEndsTheSession) {
  const struct {
    std::vector<const char*> errors, warnings;
    const char* report;
  } reports[] = {
      {{"e1", "e2"}, {"w1"}, "NETWORK: failed to load map 'x.lvl'\n\nErrors:\ne1\ne2\n\nWarnings:\nw1\n\n\n"},
      {{"e1"}, {}, "NETWORK: failed to load map 'x.lvl'\n\nErrors:\ne1\n\n\n"},
      {{}, {"w1"}, "NETWORK: failed to load map 'x.lvl'\n\nWarnings:\nw1\n\n\n"},
      {{}, {}, "NETWORK: failed to load map 'x.lvl'\n\n\n"},
  };
  // Each report is built from a heading line, then an Errors or Warnings section only when its
  // list has entries, with one entry per line. Every report ends in two extra newlines. For
  // example, errors {e1} gives "Errors:\ne1" between them.
  for (const auto& r : reports) {
    CStrList errors, warnings;
    for (const char* e : r.errors) errors.add(e);
    for (const char* w : r.warnings) warnings.add(w);
    EXPECT_STREQ(CNetworkStateMachine::formatLoadFailure("x.lvl", errors, warnings), r.report);
  }

  game.failLoad = true;
  machine.m_nLevelIndex = 2;
  // The load fails, so the session ends in state 8 and the level index goes back to 0.
  machine.executeLocalStateCommand(SServerCommand_GameState(3, 1));
  EXPECT_EQ(machine.m_nState, 8);
  EXPECT_EQ(machine.m_nLevelIndex, 0);
  CStrList errors, warnings;
  // The machine's loadLevel gives false and passes on the game's error text as its only error.
  EXPECT_FALSE(machine.loadLevel("b.lvl", errors, warnings));
  ASSERT_EQ(errors.count, 1);
  EXPECT_STREQ(errors[0], "no such level");
  // A level index the list does not have fails the same way.
  game.failLoad = false;
  game.calls.clear();
  // Index 7 is past the three-name list, so the session ends without the game being asked to load
  // anything.
  machine.executeLocalStateCommand(SServerCommand_GameState(3, 7));
  EXPECT_EQ(machine.m_nState, 8);
  EXPECT_TRUE(game.calls.empty());
}

// ---- the host's protocol on a recording transport ----------------------------------------------

TEST_F(NetSessionTest, HostSendsTheRoundOnlyWhenStationsAreReadyOrTimedOut) {
  // Slots 1 to 3 are stations in state 2. Slot 1 reports the current checksum 77, slot 2 reports
  // another level's checksum, and slot 3 reports that it is still loading.
  useTransport({2, 2, 2});
  machine.executeLocalStateCommand(SServerCommand_GameState(4, 0));
  machine.m_nLevelChecksum = 77;
  transport.stations[1].m_lastStateCommand = SServerCommand_GameState(4, 77);
  transport.stations[2].m_lastStateCommand = SServerCommand_GameState(4, 99);   // another level
  transport.stations[3].m_lastStateCommand = SServerCommand_GameState(3, 0);    // still loading
  machine.think(1.0f);
  // After 1 s only the mismatched slot 2 is sent state 8 with reason 3. The host stays in state 4,
  // waiting on slot 3.
  EXPECT_EQ(transport.sent, (std::vector<Sent>{{2, 8, 3}}));
  EXPECT_EQ(machine.m_nState, 4);
  transport.sent.clear();
  machine.think(9.5f);   // ten seconds since loading finished
  // By 10.5 s slot 2 is sent its end again and slot 3 is ended with reason 5. Then state 5 goes to
  // slots 1, 2 and 3 in order, and the host begins its own loop.
  EXPECT_EQ(transport.sent, (std::vector<Sent>{{2, 8, 3}, {3, 8, 5}, {1, 5, 0}, {2, 5, 0}, {3, 5, 0}}));
  EXPECT_EQ(machine.m_nState, 5);
  EXPECT_EQ(game.calls, std::vector<std::string>{"begin"});

  // Playing: the round time grows; the loop's end decides what comes next.
  const struct {
    int result;
    Sent next;
  } ends[] = {{1, {1, 6, 2}}, {0, {1, 6, 0}}, {2, {1, 8, 0}}};
  // Each pass restarts play, so the round time starts at 0 and one 0.5 s frame brings it to 0.5.
  // Loop result 1 sends state 6 with argument 2, result 0 sends state 6 with 0, and result 2 sends
  // state 8.
  for (const auto& e : ends) {
    machine.executeLocalStateCommand(SServerCommand_GameState(5, 0));
    transport.sent.clear();
    game.loopResult = -1;
    machine.think(0.5f);
    EXPECT_FLOAT_EQ(machine.m_fRoundTime, 0.5f);
    game.loopResult = e.result;
    machine.think(0.5f);
    ASSERT_FALSE(transport.sent.empty());
    EXPECT_EQ(transport.sent.front(), e.next) << e.result;
  }
}

TEST_F(NetSessionTest, LateJoinersAreBroughtUpToDate) {
  useTransport({2, 1});
  machine.m_nLevelIndex = 1;
  machine.executeLocalStateCommand(SServerCommand_GameState(4, 0));
  machine.m_nLevelChecksum = 42;
  CStationInfo* joiner = &transport.stations[2];
  // A joiner during loading is sent state 1 and then a load (state 3) of the current level index,
  // 1.
  machine.onStationJoined(joiner);
  EXPECT_EQ(transport.sent, (std::vector<Sent>{{2, 1, 0}, {2, 3, 1}}));
  // A matching checksum, 42, puts the joiner in the game and stores the checksum as the argument
  // of its last state command.
  machine.onClientEvent(joiner, SClientEvent_FinishLoading(42));
  EXPECT_EQ(joiner->m_eState, CStationInfo::eState_InGame) << "it loaded the current level";
  EXPECT_EQ(joiner->getLastStateCommand().m_nArgument, 42);

  // A joiner with another level is ended with reason 3.
  joiner->m_eState = CStationInfo::eState_Joining;
  transport.sent.clear();
  // Checksum 41 does not match, so the joiner is ended with reason 3.
  machine.onClientEvent(joiner, SClientEvent_FinishLoading(41));
  EXPECT_EQ(transport.sent, (std::vector<Sent>{{2, 8, 3}}));

  // During play it joins the round; after the round it waits for the next
  // level, or is ended with reason 11 after the last.
  machine.executeLocalStateCommand(SServerCommand_GameState(5, 0));
  // During play a matching joiner is added to the running game through the transport.
  machine.onClientEvent(joiner, SClientEvent_FinishLoading(42));
  EXPECT_EQ(transport.added, std::vector<int>{2});
  const struct {
    int levelIndex;
    Sent last;
  } rounds[] = {{1, {2, 2, 0}}, {2, {2, 8, 11}}};
  // After a round, the joiner gets state 1 and then either state 2 (level 1 of three has a next
  // level) or state 8 with reason 11 (level 2 is the last).
  for (const auto& r : rounds) {
    machine.executeLocalStateCommand(SServerCommand_GameState(7, 0));
    machine.m_nLevelIndex = r.levelIndex;
    transport.sent.clear();
    machine.onStationJoined(joiner);
    EXPECT_EQ(transport.sent, (std::vector<Sent>{{2, 1, 0}, r.last})) << r.levelIndex;
  }
}

TEST_F(NetSessionTest, EndReasonsFromTheTransport) {
  useTransport({});   // nobody else
  // With only this station in the session, one think in state 2 ends the session.
  machine.executeLocalStateCommand(SServerCommand_GameState(2, 0));
  machine.think(0.1f);
  EXPECT_EQ(machine.m_nState, 8) << "no other station left";

  useTransport({2});
  const struct {
    int error, reason;
  } errors[] = {{0, 9}, {2, 12}, {1, 0}};
  // Transport errors map to pending end reasons: 0 gives 9, 2 gives 12, and 1 gives no reason.
  for (const auto& e : errors) {
    machine.m_nPendingReason = 0;
    machine.onNetworkError(e.error);
    EXPECT_EQ(machine.m_nPendingReason, e.reason) << e.error;
  }
  machine.executeLocalStateCommand(SServerCommand_GameState(4, 0));
  // A host migration with no players sets reason 6. While a reason is pending the station is not
  // ready, and the next think ends the session and clears the reason.
  machine.onHostMigration();
  EXPECT_EQ(machine.m_nPendingReason, 6) << "no player remains";
  EXPECT_FALSE(machine.stationReadyToGo()) << "an end reason is pending";
  machine.think(0.1f);
  EXPECT_EQ(machine.m_nState, 8);
  EXPECT_EQ(machine.m_nPendingReason, 0);

  // A migrated host tells the others to choose the next level.
  machine.executeLocalStateCommand(SServerCommand_GameState(4, 0));
  // With pending reason 7, the next think sends state 7 to slot 1 and moves this machine to state
  // 7.
  machine.m_nPendingReason = 7;
  transport.sent.clear();
  machine.think(0.1f);
  EXPECT_EQ(transport.sent, (std::vector<Sent>{{1, 7, 0}}));
  EXPECT_EQ(machine.m_nState, 7);
}

// ---- the demo machine --------------------------------------------------------------------------

TEST_F(NetSessionTest, DemoListNoTemplatesNoHeroAndTheBaseHeroSlots) {
  // init replaces the fixture's a/b/c list with the demo's three levels, starts at index 0 and
  // registers the machine as an event listener, so a second add fails.
  machine.init();
  ASSERT_EQ(machine.m_levelNames.n(), 3);
  EXPECT_STREQ(machine.m_levelNames[0], "mp_test.lvl");
  EXPECT_STREQ(machine.m_levelNames[1], "mp_stress_test.lvl");
  EXPECT_STREQ(machine.m_levelNames[2], "demo_church.lvl");
  EXPECT_EQ(machine.m_nLevelIndex, 0);
  EXPECT_FALSE(gNetEventManager.addListener(&machine)) << "init made it a listener";

  // With no heroes and no hero templates, getting ready succeeds, creates no hero and moves the
  // machine to state 4.
  gHeroCount = 0;
  EXPECT_EQ(machine.m_nHeroTemplateCount, 0);
  EXPECT_TRUE(machine.stationReadyToGo());
  EXPECT_EQ(gHeroCount, 0) << "no template, no hero";
  EXPECT_EQ(machine.m_nState, 4);

  bool flag = false;
  // The qualified call reaches the base version, which accepts indexes 0 to 3 only. The demo's
  // override accepts 9. A null actor adds no template either way.
  for (int index : {0, 3}) EXPECT_TRUE(machine.CNetworkStateMachine::onHeroActorLoaded(flag, HActor(), index));
  for (int index : {-1, 4}) EXPECT_FALSE(machine.CNetworkStateMachine::onHeroActorLoaded(flag, HActor(), index));
  EXPECT_TRUE(machine.onHeroActorLoaded(flag, HActor(), 9)) << "the demo takes any";
  EXPECT_EQ(machine.m_nHeroTemplateCount, 0) << "no actor, no template";

  // kill empties the level list, sets the index to -1 and removes the listener, so adding it again
  // succeeds. It is removed at once so the global manager keeps no pointer to it.
  machine.kill();
  EXPECT_EQ(machine.m_levelNames.n(), 0);
  EXPECT_EQ(machine.m_nLevelIndex, -1);
  EXPECT_TRUE(gNetEventManager.addListener(&machine)) << "kill stopped listening";
  gNetEventManager.removeListener(&machine);
}

}  // namespace
