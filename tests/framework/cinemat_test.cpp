// Cinematic timelines: the frame step (pre-execution, equal start times, a
// holding event, late events), skipping, reading a cinematic's level block,
// the event registry, the game base's cinematic control and the engine's
// fade, depth-of-field and camera-path events.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "actors/camera_path_actor.h"
#include "actors/cinemat_camera_path_event.h"
#include "core/fatal.h"
#include "effects/cinemat_effect_event.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle_effect.h"
#include "game/cinemat_game_events.h"
#include "tools/pyb_writer.h"
#include "core/memory_stream.h"
#include "framework/tagged_text.h"
#include "entity_test_classes.h"
#include "framework/cinemat.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "game/game_view.h"
#include "world/post_process_fx.h"

using VM = VelmorVirtualMachine;

namespace {

// Every CLogEvent appends here; SetUp clears it for each test.
std::vector<std::string> gLog;

// An event that logs what the timeline asks of it, with the clock it saw.
class CLogEvent : public CCinematEventBase {
public:
  static inline int fileVersion = 1;
  // getClassType returns this entry, which names CCinematEventBase's entry as its parent, so the
  // timeline handles CLogEvent like a registered cinematic event.
  static inline CEntityClassType registryEntry{"CLogEvent", nullptr, &fileVersion, 1,
                                               &CCinematEventBase::registryEntry, int(sizeof(CCinematEventBase)),
                                               nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }

  // owner lets log read the cinemat's clock at the moment of each call.
  CLogEvent(std::string tagText, float start, const CCinemat* owner) : tag(std::move(tagText)), cinemat(owner) {
    startTime = start;
  }
  int execute() override {
    log("exec");
    return executeResult;
  }
  // Pops the scripted results in order; once they run out, the event keeps returning Running.
  int process(float dt) override {
    log("proc");
    if (processResults.empty()) return eCinematEvent_Running;
    const int r = processResults.front();
    processResults.pop_front();
    return r;
  }
  void preExecute() override { log("pre"); }
  void onSkip() override { log("skip"); }
  bool setup(CCinemat*, int) override { return setupResult; }
  void log(const char* what) {
    char text[64];
    // %g prints 0.25 as 0.25 and 0 as 0, matching the expected strings.
    std::snprintf(text, sizeof text, "%s:%s@%g", tag.c_str(), what, double(cinemat->time));
    gLog.push_back(text);
  }

  std::string tag;
  const CCinemat* cinemat;
  int executeResult = eCinematEvent_Done;
  std::deque<int> processResults;
  bool setupResult = true;
};

CLogEvent* addEvent(CCinemat& c, const char* tag, float start) {
  auto* e = new CLogEvent(tag, start, &c);
  c.events.add() = e;
  return e;
}

// Keeps only the log lines that contain piece, in their original order.
std::vector<std::string> logWith(const std::string& piece) {
  std::vector<std::string> out;
  for (const std::string& line : gLog)
    if (line.find(piece) != std::string::npos) out.push_back(line);
  return out;
}

// Counts calls to the native mySkip.
int gSkipCalls = 0;

class Cinemat : public ::testing::Test {
protected:
  void SetUp() override {
    gLog.clear();
    registerTestEntityClasses();
    initCinematClasses();
  }
  // Resets the two globals some tests set, so a skip-all flag or an echo hook never carries into
  // the next test.
  void TearDown() override {
    gSkipAllCinemats = false;
    gRedTextEcho = nullptr;
  }
};

}  // namespace

TEST_F(Cinemat, WithoutEventsTheClockRunsToTheDuration) {
  CCinemat empty;
  // An empty cinemat stops after its first frame because its duration is 0.
  EXPECT_FALSE(empty.process(1.0f / 30.0f));   // duration 0: finished after the first frame
  CCinemat timed;
  timed.duration = 1.0f;
  String error;
  timed.begin(error);
  int frames = 0;
  while (timed.process(0.25f)) ++frames;
  // Frames of 0.25 bring the clock to 0.25, 0.5 and 0.75 with process returning true, then to 1.0
  // with false: three counted frames.
  EXPECT_EQ(frames, 3);
  EXPECT_FLOAT_EQ(timed.time, 1.0f);
}

TEST_F(Cinemat, EqualStartTimesExecuteInOrderInOneFrame) {
  CCinemat c;
  c.duration = 5.0f;
  addEvent(c, "a", 0.5f);
  addEvent(c, "b", 0.5f);
  addEvent(c, "c", 0.7f);
  // The clock goes from 0 to 0.25 and no start falls in this frame.
  c.process(0.25f);
  EXPECT_TRUE(logWith(":exec").empty());
  // This frame spans 0.25 to 0.75. a runs with the clock at 0.25 and steps to 0.5. b, also due at
  // 0.5, takes a zero step. c logs 0.5, steps to its 0.7, and the remaining 0.05 ends the frame at
  // 0.75.
  c.process(0.5f);
  // Each logs the clock before its step: b after a zero step, c before its own.
  EXPECT_EQ(logWith(":exec"), (std::vector<std::string>{"a:exec@0.25", "b:exec@0.5", "c:exec@0.5"}));
  EXPECT_FLOAT_EQ(c.time, 0.75f);
}

// Once a Holding event starts at the end of frame two, the clock stays at 0.25 and blocked is set.
// r is still processed in every frame, while late at 0.6 waits. When h returns Done, the clock
// moves a whole frame to 0.5, and late runs in the next frame with the clock logged at 0.5.
TEST_F(Cinemat, AHoldingEventStopsTheClockUntilItLetsGo) {
  CCinemat c;
  c.duration = 10.0f;
  CLogEvent* running = addEvent(c, "r", 0.0f);
  running->executeResult = eCinematEvent_Running;
  CLogEvent* hold = addEvent(c, "h", 0.5f);
  hold->executeResult = eCinematEvent_Holding;
  hold->processResults = {eCinematEvent_Holding, eCinematEvent_Holding, eCinematEvent_Done};
  CLogEvent* late = addEvent(c, "late", 0.6f);
  c.process(0.25f);   // r starts
  c.process(0.25f);   // h starts at the end of this frame and holds
  EXPECT_TRUE(c.blocked);
  EXPECT_FLOAT_EQ(c.time, 0.25f);
  c.process(0.25f);
  c.process(0.25f);
  EXPECT_FLOAT_EQ(c.time, 0.25f);              // the clock stood still
  EXPECT_EQ(logWith("r:proc").size(), 4u);     // while running events went on
  EXPECT_TRUE(logWith("late:exec").empty());
  c.process(0.25f);                            // h finishes: the clock moves by the frame
  EXPECT_FALSE(c.blocked);
  EXPECT_FLOAT_EQ(c.time, 0.5f);
  c.process(0.25f);                            // late starts inside this frame
  c.process(0.25f);
  EXPECT_EQ(logWith("late:exec"), (std::vector<std::string>{"late:exec@0.5"}));
  // late's elapsed is that frame's end, 0.75, minus its 0.6 start.
  EXPECT_FLOAT_EQ(late->elapsed, 0.5f + 0.25f - 0.6f);
  EXPECT_FLOAT_EQ(c.time, 1.0f);
  EXPECT_FALSE(c.isEventActive(hold));
  EXPECT_TRUE(c.isEventActive(running));
}

// h holds at 0 in the first frame. When it lets go in the second frame, the clock jumps a whole
// frame to 0.25, already past late's 0.1.
TEST_F(Cinemat, ALateEventStepsTheClockBackAndKeepsTheFrame) {
  // An event passed while the timeline was held fires with a negative gap.
  CCinemat c;
  c.duration = 10.0f;
  CLogEvent* hold = addEvent(c, "h", 0.0f);
  hold->executeResult = eCinematEvent_Holding;
  hold->processResults = {eCinematEvent_Holding, eCinematEvent_Done};
  CLogEvent* late = addEvent(c, "late", 0.1f);
  c.process(0.25f);   // h holds at clock 0
  EXPECT_FLOAT_EQ(c.time, 0.0f);
  c.process(0.25f);   // h lets go: clock 0.25, past late's start
  EXPECT_FLOAT_EQ(c.time, 0.25f);
  EXPECT_TRUE(logWith("late:exec").empty());
  c.process(0.25f);
  EXPECT_EQ(logWith("late:exec"), (std::vector<std::string>{"late:exec@0.25"}));
  // The clock steps back from 0.25 to 0.1 for late, a gap of -0.15, then on by 0.25 + 0.15 = 0.4,
  // ending at 0.5. late's elapsed is that same 0.4.
  EXPECT_FLOAT_EQ(late->elapsed, 0.25f + 0.25f - 0.1f);
  EXPECT_FLOAT_EQ(c.time, 0.5f);   // stepped back to 0.1, then on by the rest of the frame
}

TEST_F(Cinemat, PreExecutionLeadsByTwoSeconds) {
  CCinemat c;
  c.duration = 6.0f;
  addEvent(c, "a", 0.0f);
  addEvent(c, "b", 3.1f);
  addEvent(c, "c", 5.0f);
  String error;
  c.begin(error);
  while (c.process(0.25f)) {
  }
  // a before its execution in the first frame; b in the first frame and at
  // its lead time 1.1 (the frame beginning at 1.25); c once, at 3.0.
  EXPECT_EQ(logWith(":pre"), (std::vector<std::string>{"a:pre@0", "b:pre@0", "b:pre@1.25", "c:pre@3"}));
  // a's pre-execution is the very first entry in the whole log, ahead of any execution.
  EXPECT_EQ(gLog[0], "a:pre@0");
  EXPECT_EQ(logWith("a:exec"), (std::vector<std::string>{"a:exec@0"}));
}

// onSkip tells every event, including b, which has not executed yet. It calls the named subroutine
// through the VM and rewinds the cinemat: blocked set, clock 0 and next event 0.
TEST_F(Cinemat, SkippingTellsEveryEventAndRunsTheSkipSubroutine) {
  VM::init();
  VM::exportNativeFunction(nullptr, "void mySkip()", [](uint8_t*) { ++gSkipCalls; });
  gSkipCalls = 0;
  CCinemat c;
  c.duration = 10.0f;
  addEvent(c, "a", 0.0f)->executeResult = eCinematEvent_Running;
  addEvent(c, "b", 5.0f);
  c.process(0.5f);
  std::snprintf(c.skipSubroutine, sizeof c.skipSubroutine, "mySkip");
  String error;
  EXPECT_TRUE(c.onSkip(error));
  EXPECT_EQ(logWith(":skip").size(), 2u);   // b had not executed yet
  EXPECT_EQ(gSkipCalls, 1);
  EXPECT_TRUE(c.blocked);
  EXPECT_EQ(c.time, 0.0f);
  EXPECT_EQ(c.nextEvent, 0);
  c.skipSubroutine[0] = 0;
  EXPECT_TRUE(c.onSkip(error));
  EXPECT_EQ(gSkipCalls, 1);                 // an empty name calls nothing
  VM::kill();
}

// Registration order is fixed, and calling initCinematClasses again adds no duplicates. Event
// names come from one counter shared by all classes, so a fade and then a dialog get CE<n> and
// CE<n+1>.
TEST_F(Cinemat, RegistryHoldsTheTwelveClassesInOrderAndEventsAreNamedFromOneCounter) {
  const char* const expected[] = {"CCinematEventBase",      "CCinematEventScript",    "CCinematEventSound",
                                  "CCinematEventPlaySound", "CCinematEventFade",      "CCinematEventCameraPath",
                                  "CCinematEventDOF",       "CCinematEventPyrelleEffect", "CCinematEventDialog",
                                  "CCinematEventAnimation", "CCinematEventLookat",    "CCinematMaxMaya"};
  ASSERT_EQ(gCinematEventRegistry->count, 12);
  EXPECT_EQ(gCinematEventRegistry->capacity, 15);
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(gCinematEventRegistry->types[i]->name, expected[i]);
  initCinematClasses();
  EXPECT_EQ(gCinematEventRegistry->count, 12);
  const int first = CCinematEventBase::s_NextCinematEventID;
  CCinematEventFade fade;
  CCinematEventDialog dialog;
  EXPECT_EQ(std::string(fade.eventName), "CE" + std::to_string(first));
  EXPECT_EQ(std::string(dialog.eventName), "CE" + std::to_string(first + 1));
}

namespace {

// Reads "<name> body </name>" with CCinemat::readText; the error text, "" on success.
std::string readCinemat(CCinemat& c, const std::string& body) {
  // Wraps the body in an intro block, the shape readText meets in a level file.
  const std::string text = "<intro>\n" + body + "</intro>\n";
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  String error;
  if (!reader.beginBlock("intro", error)) return "begin failed";
  std::snprintf(c.name, sizeof c.name, "intro");
  if (!c.readText(reader, error)) return std::string(error);
  char tag[kRWMaxTagLength + 1];
  // After a good read the block's own end must come next: readText has to stop in front of it
  // without consuming it.
  return reader.peek(tag, error) == eTaggedBlockEnd ? "" : "block end not left";
}

}  // namespace

// numEvents = 1 undercounts, yet both event blocks are read, and the list ends after the two read.
// fadeColor 16711680 reads as 0xFF0000.
TEST_F(Cinemat, ReadsPropertiesAndEventsPastAnUndercountingNumEvents) {
  CCinemat c;
  ASSERT_EQ(readCinemat(c,
                        "<properties>\npreviewSetupSubroutine = prep\nskipSubroutine = onSkipIntro\n"
                        "autoComputeDurationBasedOnLastEvent = 1\nduration = 4.5\nnumEvents = 1\n</properties>\n"
                        "<CCinematEventFade>\nstartTime = 1\nduration = 2\nfadeType = 1\nfadeColor = 16711680\n"
                        "</CCinematEventFade>\n<CCinematEventDOF>\nstartTime = 2\nfarEndDepthEnd = 7\n"
                        "</CCinematEventDOF>\n"),
            "");
  EXPECT_STREQ(c.skipSubroutine, "onSkipIntro");
  EXPECT_FLOAT_EQ(c.duration, 4.5f);
  ASSERT_EQ(c.eventCount(), 2);
  auto* fade = static_cast<CCinematEventFade*>(c.event(0));
  EXPECT_STREQ(fade->getClassName(), "CCinematEventFade");
  EXPECT_FLOAT_EQ(fade->startTime, 1.0f);
  EXPECT_EQ(fade->fadeColor, 0xFF0000u);
  EXPECT_FLOAT_EQ(static_cast<CCinematEventDOF*>(c.event(1))->farEndDepthEnd, 7.0f);
  EXPECT_EQ(c.event(2), nullptr);

  // Five slots declared, one event read: the count is what was read, and set-up finds no empty
  // slot to fail on.
  CCinemat overcounted;   // more slots declared than events: no empty slot is left
  ASSERT_EQ(readCinemat(overcounted, "<properties>\nnumEvents = 5\n</properties>\n<CCinematEventDOF>\n</CCinematEventDOF>\n"), "");
  EXPECT_EQ(overcounted.eventCount(), 1);
  String error;
  CStrList warnings;
  EXPECT_TRUE(overcounted.setup(error, warnings));
}

// Each body fails with its listed text: an unknown property, a property outside the properties
// block, an unknown class, an abstract class and a stray block end.
TEST_F(Cinemat, ReadErrors) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"<properties>\nbogus = 1\n</properties>\n", "Unknown Cinemat Property"},
      {"duration = 3\n", "Unknown Cinemat Property"},
      {"<CNoSuchEvent>\n</CNoSuchEvent>\n", "Can't create entity of unknown class type: CNoSuchEvent"},
      {"<CCinematEventSound>\n</CCinematEventSound>\n", "Can't create instance of abstract type CCinematEventSound"},
      {"<properties>\n</properties>\n</stray>\n<CCinematEventDOF>\n</CCinematEventDOF>\n",
       "Unexpected block end (stray) in cinemat intro"},
  };
  for (const auto& row : cases) {
    CCinemat c;
    EXPECT_EQ(readCinemat(c, row.body), row.error) << row.body;
  }
}

// Feeds every prefix of the block, cut at each byte. A prefix may fail to begin or to read;
// anything that does read must set up and play. 90 frames of 1/30 s cover more than the 2 s
// duration, and then a skip follows.
TEST_F(Cinemat, EveryCutOfABlockReadsOrFailsAndWhatIsReadPlays) {
  const std::string whole =
      "<intro>\n<properties>\nskipSubroutine = s\nduration = 2\nnumEvents = 2\n</properties>\n"
      "<CCinematEventFade>\nstartTime = 0.5\nduration = 1\n</CCinematEventFade>\n"
      "<CCinematEventDOF>\nstartTime = 1\nduration = 0.5\n</CCinematEventDOF>\n</other>\n</intro>\n";
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    CInStreamMemory in(whole.data(), int(cut));
    CReader reader(in);
    String error;
    if (!reader.beginBlock("intro", error)) continue;
    CCinemat c;
    std::snprintf(c.name, sizeof c.name, "intro");
    if (!c.readText(reader, error)) continue;
    CStrList warnings;
    ASSERT_TRUE(c.setup(error, warnings)) << cut;
    c.begin(error);
    for (int frame = 0; frame < 90 && c.process(1.0f / 30.0f); ++frame) {
    }
    c.onSkip(error);
  }
}

// Set-up stops at b, whose setup returns false, and the error names the cinemat.
TEST_F(Cinemat, SetupStopsAtTheFirstFailingEvent) {
  CCinemat c;
  std::snprintf(c.name, sizeof c.name, "intro");
  addEvent(c, "a", 0.0f);
  addEvent(c, "b", 1.0f)->setupResult = false;
  String error;
  CStrList warnings;
  EXPECT_FALSE(c.setup(error, warnings));
  EXPECT_STREQ(error, "Error setting up cinemat intro");
}

namespace {

class CinematControl : public Cinemat {
protected:
  void SetUp() override {
    Cinemat::SetUp();
    makeCinemats();
  }
  // Seven 1 s cinemats, Cine0 to Cine6, each with one event at 0, go into the game base's list.
  // The unique_ptrs own them and the list only points at them, so calling this again replaces and
  // frees the previous set.
  void makeCinemats() {
    for (int i = 0; i < 7; ++i) {
      cinemats[i] = std::make_unique<CCinemat>();
      std::snprintf(cinemats[i]->name, kCinematNameSize, "Cine%d", i);
      cinemats[i]->duration = 1.0f;
      addEvent(*cinemats[i], ("e" + std::to_string(i)).c_str(), 0.0f);
      game.cinematList[i] = cinemats[i].get();
    }
    game.cinematCount = 7;
  }
  CGameBase game;
  std::unique_ptr<CCinemat> cinemats[7];
  String error;
};

std::vector<std::string> gRed;
// Captures red-text echo lines as "channel: text".
void captureRed(const char* channel, const char* text) { gRed.push_back(std::string(channel) + ": " + text); }

}  // namespace

// Names match without regard to case, so 'cine0' plays Cine0. At most five are active. Stopping
// Cine2 shifts the later ones down in order, and Cine5 then takes the last place. The errors name
// both the function and the cinemat.
TEST_F(CinematControl, FiveMayPlayAndStoppingOneFreesAPlace) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(game.playCinemat(("cine" + std::to_string(i)).c_str(), error)) << i;
  EXPECT_FALSE(game.playCinemat("Cine5", error));
  EXPECT_STREQ(error, "CGameBase::playCinemat() failed - Too Many active cinemats, max is 5. Can't start 'Cine5'");
  EXPECT_TRUE(game.stopCinemat("Cine2", error));
  EXPECT_EQ(game.activeCinematList[2], cinemats[3].get());   // later ones move down in order
  EXPECT_TRUE(game.playCinemat("Cine5", error));
  EXPECT_EQ(game.activeCinematList[4], cinemats[5].get());
  EXPECT_FALSE(game.stopCinemat("Cine2", error));
  EXPECT_STREQ(error, "CGameBase::endCinemat() failed - cinemat \"Cine2\" not active");
  EXPECT_FALSE(game.stopCinemat("Nope", error));
  EXPECT_STREQ(error, "CGameBase::endCinemat() failed - cinemat \"Nope\" not found");
}

// Playing an active cinemat again fails without restarting it, and its clock stays at 0.25.
TEST_F(CinematControl, StartErrors) {
  ASSERT_TRUE(game.playCinemat("Cine0", error));
  game.processCinemats(0.25f);
  EXPECT_FALSE(game.playCinemat("CINE0", error));
  EXPECT_STREQ(error, "CGameBase::playCinemat() failed - cinemat \"CINE0\" already active");
  EXPECT_FLOAT_EQ(cinemats[0]->time, 0.25f);   // still running where it was
  EXPECT_FALSE(game.playCinemat("Missing", error));
  EXPECT_STREQ(error, "CGameBase::playCinemat() failed - cinemat \"Missing\" not found");
  gRed.clear();
  gRedTextEcho = captureRed;
  // A cinemat marked failed is refused with a red-text line, and error is left unchanged.
  cinemats[1]->failed = true;
  error = "";
  EXPECT_FALSE(game.playCinemat("Cine1", error));
  EXPECT_EQ(gRed, (std::vector<std::string>{"GENERAL: CINEMAT: *ERROR* Unable to play 'Cine1'\n"}));
  EXPECT_STREQ(error, "");
}

// With gSkipAllCinemats set, a cinemat with a skip subroutine is skipped at once, its events told,
// and it never becomes active. One without a skip subroutine plays as usual.
TEST_F(CinematControl, SkipAllSkipsOnlyCinematicsWithASkipSubroutine) {
  gSkipAllCinemats = true;
  std::snprintf(cinemats[0]->skipSubroutine, kCinematNameSize, "whatever");
  EXPECT_TRUE(game.playCinemat("Cine0", error));
  EXPECT_EQ(game.activeCinematCount, 0);
  EXPECT_EQ(logWith(":skip"), (std::vector<std::string>{"e0:skip@0"}));
  EXPECT_TRUE(game.playCinemat("Cine1", error));   // no skip subroutine: plays
  EXPECT_EQ(game.activeCinematCount, 1);
}

// Cine0's 0.1 s duration runs out in this 0.25 s call, so it is removed. The same walk still
// processes Cine1 and Cine2 once each, and they move to indices 0 and 1.
TEST_F(CinematControl, AFinishedCinematicEndsAndTheNextStillRunsInTheSameCall) {
  cinemats[0]->duration = 0.1f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(game.playCinemat(("Cine" + std::to_string(i)).c_str(), error));
  game.processCinemats(0.25f);
  EXPECT_EQ(game.activeCinematCount, 2);
  EXPECT_EQ(game.activeCinematList[0], cinemats[1].get());
  EXPECT_EQ(logWith(":exec"), (std::vector<std::string>{"e0:exec@0", "e1:exec@0", "e2:exec@0"}));
  EXPECT_FLOAT_EQ(cinemats[1]->time, 0.25f);
  EXPECT_FLOAT_EQ(cinemats[2]->time, 0.25f);
}

namespace {

// An event whose execution stops a cinematic, as a script's endCinemat does.
class CStopEvent : public CLogEvent {
public:
  CStopEvent(const CCinemat* owner, CGameBase& gameBase, std::string targetName)
      : CLogEvent("stop", 0.0f, owner), game(gameBase), target(std::move(targetName)) {}
  // Stops the target during the timeline's own walk, then reports Done.
  int execute() override {
    String discarded;
    game.stopCinemat(target.c_str(), discarded);
    return eCinematEvent_Done;
  }
  CGameBase& game;
  std::string target;
};

}  // namespace

// A stop from inside processCinemats must neither skip nor repeat any other cinemat. A target
// after the stopper in start order never executes, while one at or before it has already run. What
// stays active are the cinemats neither targeted nor finished, in start order, each advanced by
// 0.25 exactly once. The rest of the list is nulled, and activeCinematWalk is back at -1.
TEST_F(CinematControl, ACinematicStoppedFromInsideTheWalkLeavesEveryOtherProcessedOnce) {
  struct Case {
    const char* what;
    int active;      // Cine0.. started in order
    int stopper;     // whose event stops
    int target;      // the one stopped
    bool finishes;   // the stopper's clock also passes its duration this frame
  };
  const Case cases[] = {
      {"itself", 4, 1, 1, false},
      {"itself as it finishes", 4, 1, 1, true},
      {"the only one, itself as it finishes", 1, 0, 0, true},
      {"an earlier one", 4, 2, 0, false},
      {"a later one", 4, 1, 3, false},
      {"the last, itself as it finishes", 4, 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeCinemats();
    CCinemat& stopper = *cinemats[c.stopper];
    stopper.events.add() = new CStopEvent(&stopper, game, "Cine" + std::to_string(c.target));
    if (c.finishes) stopper.duration = 0.1f;
    for (int i = 0; i < c.active; ++i) ASSERT_TRUE(game.playCinemat(("Cine" + std::to_string(i)).c_str(), error));
    game.processCinemats(0.25f);

    EXPECT_EQ(game.cinematCount, 7);
    std::vector<std::string> executed;
    std::vector<CCinemat*> stillActive;
    for (int i = 0; i < c.active; ++i) {
      // For example, with stopper 1 and target 3, only e3 is missing from the exec log.
      if (i < c.target || i > c.target || c.target <= c.stopper) executed.push_back("e" + std::to_string(i) + ":exec@0");
      if (i != c.target && !(c.finishes && i == c.stopper)) stillActive.push_back(cinemats[i].get());
    }
    EXPECT_EQ(logWith(":exec"), executed);
    ASSERT_EQ(game.activeCinematCount, int(stillActive.size()));
    for (int i = 0; i < game.activeCinematCount; ++i) {
      EXPECT_EQ(game.activeCinematList[i], stillActive[i]) << i;
      EXPECT_FLOAT_EQ(game.activeCinematList[i]->time, 0.25f) << i;   // once, not twice or never
    }
    for (int i = game.activeCinematCount; i < kMaxActiveCinemats; ++i) EXPECT_EQ(game.activeCinematList[i], nullptr);
    EXPECT_EQ(game.activeCinematWalk, -1);
    while (game.activeCinematCount > 0) game.removeActiveCinemat(0);
    gLog.clear();
  }
}

// Neither skip works until an active cinemat has a skip subroutine. skipCinematic then ends all of
// them, but Cine0, with duration 0 and no subroutine, ends without its event being told.
TEST_F(CinematControl, SkippingNeedsADurationAndASkipSubroutine) {
  ASSERT_TRUE(game.playCinemat("Cine0", error));
  ASSERT_TRUE(game.playCinemat("Cine1", error));
  EXPECT_FALSE(game.canSkipCinematic());
  EXPECT_FALSE(game.skipCinematic());
  std::snprintf(cinemats[1]->skipSubroutine, kCinematNameSize, "x");
  cinemats[0]->duration = 0.0f;
  EXPECT_TRUE(game.skipCinematic());
  EXPECT_EQ(game.activeCinematCount, 0);
  EXPECT_EQ(logWith(":skip"), (std::vector<std::string>{"e1:skip@0"}));   // only the one with a duration
}

// ---- the engine's events -----------------------------------------------------------

TEST_F(Cinemat, FadeTypeZeroGoesFromOpaqueColourToClear) {
  // Executing advances the fade once by the 0.25 s frame time, so alpha goes from 255 to 255 - 255
  // × 0.25 / 1 = 191.25, stored as 0xBF, with 0.75 s left.
  CGame game;
  game.m_fFrameTime = 0.25f;
  CCinematEventFade fade;
  fade.duration = 1.0f;
  fade.fadeColor = 0x000000;
  EXPECT_EQ(fade.execute(), eCinematEvent_Running);
  EXPECT_EQ(game.fadeTargetColor, 0x00000000u);
  EXPECT_EQ(game.fadeCurrentColor, 0xBF000000u);   // opaque black, advanced once by a quarter
  EXPECT_FLOAT_EQ(game.fadeTimeLeft, 0.75f);
  uint32_t previous = game.fadeCurrentColor;
  // Each step must lower the alpha. Once the event is done, processScreenFade runs out the time
  // left to reach fully clear.
  for (float elapsed = 0.0f; fade.process(0.25f) == eCinematEvent_Running; elapsed += 0.25f) {
    fade.elapsed += 0.25f;
    EXPECT_LT(game.fadeCurrentColor >> 24, previous >> 24);
    previous = game.fadeCurrentColor;
  }
  while (game.fadeTimeLeft > 0.0f) game.processScreenFade();
  EXPECT_EQ(game.fadeCurrentColor, 0u);   // clear
  // Type 1 aims at the colour made opaque, and onSkip clears the fade and its time at once.
  fade.fadeType = 1;
  fade.fadeColor = 0x123456;
  fade.execute();
  EXPECT_EQ(game.fadeTargetColor, 0xFF123456u);
  fade.onSkip();
  EXPECT_EQ(game.fadeCurrentColor, 0u);
  EXPECT_EQ(game.fadeTimeLeft, 0.0f);
}

TEST_F(Cinemat, DepthOfFieldPlanesAreInterpolatedAndRestored) {
  // The DOF event turns DOF on at the begin planes and moves toward the end planes by elapsed /
  // duration. A skip or the end restores the four earlier planes and turns DOF off. For plane 0,
  // 10 to 20 gives 12.5 at a quarter and 15 at half; plane 3 at half is 40 + 0.5 × 40 = 60.
  CPostProcessFx::enableDOF = false;
  const float before[4] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) CPostProcessFx::dofPlanes[i] = before[i];
  CCinemat c;
  c.duration = 3.0f;
  auto* dof = new CCinematEventDOF;
  dof->duration = 1.0f;
  dof->nearStartDepthBegin = 10, dof->nearEndDepthBegin = 20, dof->farStartDepthBegin = 30, dof->farEndDepthBegin = 40;
  dof->nearStartDepthEnd = 20, dof->nearEndDepthEnd = 40, dof->farStartDepthEnd = 60, dof->farEndDepthEnd = 80;
  c.events.add() = dof;
  dof->execute();
  EXPECT_TRUE(CPostProcessFx::enableDOF);
  EXPECT_FLOAT_EQ(CPostProcessFx::dofPlanes[3], 40.0f);   // the begin planes
  dof->onSkip();
  EXPECT_FALSE(CPostProcessFx::enableDOF);
  EXPECT_FLOAT_EQ(CPostProcessFx::dofPlanes[3], 4.0f);
  c.process(0.25f);  // executes with elapsed 0.25, then a quarter of the way
  EXPECT_TRUE(CPostProcessFx::enableDOF);
  EXPECT_FLOAT_EQ(CPostProcessFx::dofPlanes[0], 12.5f);
  c.process(0.25f);  // elapsed 0.5 before this step: half way
  EXPECT_FLOAT_EQ(CPostProcessFx::dofPlanes[0], 15.0f);
  EXPECT_FLOAT_EQ(CPostProcessFx::dofPlanes[3], 60.0f);
  c.process(0.25f);  // reaches the end
  EXPECT_FALSE(CPostProcessFx::enableDOF);
  EXPECT_EQ((std::vector<float>{CPostProcessFx::dofPlanes[0], CPostProcessFx::dofPlanes[1],
                                 CPostProcessFx::dofPlanes[2], CPostProcessFx::dofPlanes[3]}),
            std::vector<float>(before, before + 4));
}

TEST_F(Cinemat, CameraPathEventDrivesTheMainView) {
  // Run with and without cinematKeepsCamera. The first 0.5 s frame puts the main view on the path
  // with a 0.5 s blend in. After three frames, at 1.5 s, the view has left cinematic mode only
  // when the camera is not kept.
  CGameView view;
  gMainView = &view;
  CCameraPathActor path;
  CTestActor notAPath;
  for (bool keeps : {false, true}) {
    CCinemat c;
    c.duration = 5.0f;
    auto* cam = new CCinematEventCameraPath;
    cam->actor = HActor(&path);
    cam->duration = 2.0f;
    cam->transitionIn = 0.5f;
    cam->transitionOut = 0.75f;
    cam->cinematKeepsCamera = keeps;
    c.events.add() = cam;
    String error;
    CStrList warnings;
    ASSERT_TRUE(c.setup(error, warnings));
    // Resets the view each round so the second case starts from a plain view.
    view = CGameView();
    c.process(0.5f);
    EXPECT_EQ(view.cameraPath, &path);
    EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_CameraPath);
    EXPECT_EQ(view.transition, CGameView::eTransition_Blend);   // blended in over 0.5 s
    EXPECT_FLOAT_EQ(view.transitionTime, 0.5f);
    c.process(0.5f);
    EXPECT_EQ(view.cinematicMode, CGameView::eCinematic_CameraPath);
    c.process(0.5f);
    EXPECT_EQ(view.cinematicMode == CGameView::eCinematic_None, !keeps) << keeps;
  }
  CCinematEventCameraPath other;
  other.actor = HActor(&notAPath);
  CCinemat none;
  other.setup(&none, 0);
  EXPECT_EQ(other.execute(), eCinematEvent_Done);   // not a camera path: finished at once
  gMainView = nullptr;
}

TEST_F(Cinemat, EffectEventPlacesItsInstanceAtTheActorAndReleasesIt) {
  // Packages an empty effect as 'sparks', which set-up finds from the .pyb name. The instance sits
  // at position plus rotation times offset: (1,2,3) + (0,1,0) = (1,3,3). It then follows the actor
  // to (5,1,0). On finishing it is released but stays active; onSkip removes it and resets
  // instance to -1.
  gPyrelle->init();
  const PybBytes bytes = writePyb(SPybEffect{});
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CPyrelle::packageHandler__pyl(0, "sparks._pyl", in);
  // Resets the effect cache on every exit from the test, early assertion returns included, so the
  // packaged effect never reaches later tests.
  struct SCacheDown {
    ~SCacheDown() { gPyrelle->resetEffectCache(); }
  } cacheDown;
  CTestActor actor;
  actor.pos = CVector(1.0f, 2.0f, 3.0f);
  actor.rotation.identity();
  CCinemat c;
  CCinematEventPyrelleEffect e;
  e.effectFileName = "sparks.pyb";
  e.hActor = HActor(&actor);
  e.posOffset = CVector(0.0f, 1.0f, 0.0f);
  e.duration = 1.0f;
  ASSERT_TRUE(e.setup(&c, 0));   // caches the packaged effect
  EXPECT_EQ(e.execute(), eCinematEvent_Running);
  CEffectInstance* fx = gPyrelle->getEffectInstance(e.instance);
  ASSERT_NE(fx, nullptr);
  EXPECT_STREQ(fx->effect->getName(), "sparks");
  EXPECT_EQ(fx->position, CVector(1.0f, 3.0f, 3.0f));   // position + rotation x offset
  actor.pos = CVector(5.0f, 0.0f, 0.0f);
  EXPECT_EQ(e.process(0.25f), eCinematEvent_Running);     // follows the actor
  EXPECT_EQ(fx->position, CVector(5.0f, 1.0f, 0.0f));
  const int instance = e.instance;
  e.elapsed = 0.9f;
  EXPECT_EQ(e.process(0.25f), eCinematEvent_Done);
  EXPECT_EQ(fx->state, int(CEffectInstance::eReleased));
  EXPECT_TRUE(gPyrelle->isEffectActive(instance));
  EXPECT_EQ(e.process(0.25f), eCinematEvent_Done);        // no instance left
  e.execute();
  const int second = e.instance;
  EXPECT_TRUE(gPyrelle->isEffectActive(second));
  e.onSkip();
  EXPECT_FALSE(gPyrelle->isEffectActive(second));
  EXPECT_EQ(e.instance, -1);
}

// The baked animation's file cannot be found. Set-up fails with the cinemat's error, and a
// red-text line names the missing file.
TEST_F(Cinemat, ABakedAnimationWhoseFileIsMissingFailsTheSetUp) {
  gRed.clear();
  gRedTextEcho = captureRed;
  CCinemat c;
  c.setName("intro");
  auto* baked = new CCinematMaxMaya;
  baked->cinematFileName = "intro_camera";
  c.events.add() = baked;
  String error;
  CStrList warnings;
  EXPECT_FALSE(c.setup(error, warnings));
  EXPECT_STREQ(error, "Error setting up cinemat intro");
  EXPECT_EQ(gRed, (std::vector<std::string>{"GENERAL: CINEMAT: *ERROR* 'intro_camera' was NOT FOUND!\n"}));
}
