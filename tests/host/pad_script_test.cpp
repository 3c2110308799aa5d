// The Remote stand-in: reads, connection, motor, and the scripted source.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/os/os_fatal.h"
#include "host/os/os_reset.h"
#include "host/os/os_time.h"
#include "host/pad/pad_script.h"
#include "host/pad/wpad.h"
#include "host/trace/trace.h"
#include "host/vi/vi.h"

namespace {

// Every test starts from a pad state reset before WPADInit and KPADInit, so no channel holds a
// device until a test connects one; TearDown resets again and lifts any frozen time base, so a
// test that froze the clock leaves the next one the real one.
class PadTest : public ::testing::Test {
protected:
  void SetUp() override {
    hostPadReset();
    WPADInit();
    KPADInit();
  }
  void TearDown() override {
    hostPadReset();
    // Without this, a test that froze the time base would leave every later test reading that
    // frozen value from OSGetTime.
    hostClearTimeBaseOverride();
  }
  // Fails the test unless KPADRead reports exactly one sample, yet still returns the status, which
  // stays zeroed if nothing was written.
  static KPADStatus read(int channel = 0) {
    KPADStatus s{};
    EXPECT_EQ(KPADRead(channel, &s, 1), 1);
    return s;
  }
};

// Holds (channel, reason) pairs in arrival order; it is global because the connect callback is a
// plain function pointer and cannot capture.
std::vector<std::pair<int, int>> gConnectEvents;
void recordConnect(int32_t channel, int32_t reason) { gConnectEvents.emplace_back(channel, reason); }

}  // namespace

TEST_F(PadTest, ReadsReportNoControllerUntilADeviceConnectsAndNothingWhileHeld) {
  KPADStatus s = read();
  EXPECT_EQ(s.wpad_err, WPAD_ERR_NO_CONTROLLER);
  // 99 is not WPAD_DEV_FREESTYLE, so the later check shows the successful probe really wrote the
  // type.
  uint32_t type = 99;
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NO_CONTROLLER);

  gConnectEvents.clear();
  // Registered before the connect, so both the connect and the later disconnect land here; the
  // size of 2 asserted below depends on this order.
  KPADSetConnectCallback(0, &recordConnect);
  hostPadConnect(0, WPAD_DEV_FREESTYLE);
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
  EXPECT_EQ(type, uint32_t(WPAD_DEV_FREESTYLE));
  s = read();
  EXPECT_EQ(s.wpad_err, WPAD_ERR_NONE);
  EXPECT_EQ(s.dev_type, WPAD_DEV_FREESTYLE);
  EXPECT_NEAR(s.acc_value, 1.0f, 1e-6f);  // at rest: 1 g

  // While samples are held, KPADRead returns 0 samples, so the zeroed status passed in is left as
  // it was.
  hostPadHoldSamples(true);
  KPADStatus untouched{};
  EXPECT_EQ(KPADRead(0, &untouched, 1), 0);
  hostPadHoldSamples(false);

  // A disconnect both flags the request on the channel and reports WPAD_ERR_NO_CONTROLLER through
  // the connect callback, after the WPAD_ERR_NONE of the connect.
  WPADDisconnect(0);
  EXPECT_TRUE(hostPadChannelInfo(0).disconnectRequested);
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NO_CONTROLLER);
  ASSERT_EQ(gConnectEvents.size(), 2u);
  EXPECT_EQ(gConnectEvents[0], std::make_pair(0, int(WPAD_ERR_NONE)));
  EXPECT_EQ(gConnectEvents[1], std::make_pair(0, int(WPAD_ERR_NO_CONTROLLER)));

  EXPECT_EQ(WPADProbe(7, &type), WPAD_ERR_NO_CONTROLLER) << "channels past 3 hold nothing";
  EXPECT_EQ(KPADRead(-1, &untouched, 1), 0);
}

TEST_F(PadTest, PointerNeedsTheCameraOnAndAShakeSpikesOneRead) {
  hostPadConnect(0, WPAD_DEV_CORE);
  // The sample is edited and written back whole. C is set without a Nunchuk, so the read must mask
  // it out.
  KPADStatus sample = hostPadGetSample(0);
  sample.dpd_valid_fg = 1;
  sample.pos = {0.25f, -0.5f};
  sample.hold = KPAD_BUTTON_A | KPAD_BUTTON_C;  // no Nunchuk: C cannot be held
  hostPadSetSample(0, sample);
  KPADStatus s = read();
  EXPECT_EQ(s.dpd_valid_fg, 0) << "the pointer camera is off";
  EXPECT_EQ(s.hold, uint32_t(KPAD_BUTTON_A));
  // trig holds the buttons newly pressed since the last read: A appears here, and the next read,
  // with A still held, reports none.
  EXPECT_EQ(s.trig, uint32_t(KPAD_BUTTON_A));
  KPADEnableDPD(0);
  s = read();
  EXPECT_EQ(s.dpd_valid_fg, 1);
  EXPECT_EQ(s.pos.x, 0.25f);
  EXPECT_EQ(s.trig, 0u);

  // Taken from an at-rest read so the third read after the shake can be compared exactly.
  // acc_speed follows the change between reads, so it is high both going up to the spike and
  // coming back to 1 g.
  const float restSpeed = s.acc_speed;
  hostPadShake(0);
  s = read();
  EXPECT_GT(s.acc_value, 3.0f);
  EXPECT_GT(s.acc_speed, 3.0f);
  s = read();
  EXPECT_NEAR(s.acc_value, 1.0f, 1e-6f) << "the spike lasts one read";
  EXPECT_GT(s.acc_speed, 3.0f) << "coming back down is fast too";
  s = read();
  EXPECT_EQ(s.acc_speed, restSpeed);
}

TEST_F(PadTest, MotorCommandsReachTheListener) {
  // Static because a lambda that converts to a function pointer cannot capture; motorCommands
  // counts both the rumble and the stop command.
  static std::vector<std::pair<int, bool>> events;
  events.clear();
  hostPadSetMotorListener([](int32_t channel, bool on) { events.emplace_back(channel, on); });
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  EXPECT_TRUE(hostPadChannelInfo(0).motorOn);
  WPADControlMotor(0, WPAD_MOTOR_STOP);
  EXPECT_FALSE(hostPadChannelInfo(0).motorOn);
  EXPECT_EQ(hostPadChannelInfo(0).motorCommands, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].second);
  EXPECT_FALSE(events[1].second);
}

TEST_F(PadTest, ScriptAppliesTimedSamplesInOrderCarryingStateOver) {
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("# a short session\n"
                           "0.0 connect=nunchuk\n"
                           "0.5 buttons=A+DOWN pointer=0.5,-0.25 stick=0.5,1\n"
                           "0.5 ch=1 connect=remote\n"
                           "1.0 acc=0,0,-1   # tilted\n"
                           "1.5 buttons=none pointer=off shake\n"
                           "2.0 disconnect\n",
                           error))
      << error;
  // Six sample lines: five for channel 0 and one with ch=1. The comment line is not a sample.
  EXPECT_EQ(script.size(), 5u + 1u);
  // Enabled before any line plays, so the pointer set at 0.5 s shows up as dpd_valid_fg.
  KPADEnableDPD(0);

  // Only the 0.0 line applies. connect=nunchuk reads back as WPAD_DEV_FREESTYLE, and channel 1 is
  // still empty.
  script.advanceTo(0.0);
  KPADStatus s = read();
  EXPECT_EQ(s.dev_type, WPAD_DEV_FREESTYLE);
  EXPECT_EQ(s.hold, 0u);
  EXPECT_EQ(read(1).wpad_err, WPAD_ERR_NO_CONTROLLER);

  // 0.9 s takes in both 0.5 s lines, the channel 0 buttons, pointer and stick and the channel 1
  // connect=remote, which reads back as WPAD_DEV_CORE.
  script.advanceTo(0.9);
  s = read();
  EXPECT_EQ(s.hold, uint32_t(KPAD_BUTTON_A | KPAD_BUTTON_DOWN));
  EXPECT_EQ(s.dpd_valid_fg, 1);
  EXPECT_EQ(s.pos.y, -0.25f);
  EXPECT_GT(s.dist, 0.0f);
  EXPECT_EQ(s.ex_status.fs.stick.y, 1.0f);
  EXPECT_EQ(read(1).dev_type, WPAD_DEV_CORE);

  // The 1.0 line sets only acc. Fields a line leaves out keep the values of earlier lines.
  script.advanceTo(1.0);
  s = read();
  EXPECT_EQ(s.acc.z, -1.0f);
  EXPECT_EQ(s.hold, uint32_t(KPAD_BUTTON_A | KPAD_BUTTON_DOWN)) << "buttons carry over";

  // One line clears the buttons, turns the pointer off and shakes; the shake spike shows in this
  // one read.
  script.advanceTo(1.5);
  s = read();
  EXPECT_EQ(s.hold, 0u);
  EXPECT_EQ(s.dpd_valid_fg, 0);
  EXPECT_GT(s.acc_value, 3.0f);
  EXPECT_FALSE(script.finished());
  // 5.0 s passes the last line, the 2.0 disconnect, so the script is finished and channel 0 is
  // empty again.
  script.advanceTo(5.0);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(read().wpad_err, WPAD_ERR_NO_CONTROLLER);
}

TEST_F(PadTest, MalformedScriptsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"abc buttons=A", "line 1: a line starts with its time in seconds"},
      {"-1 buttons=A", "line 1: a line starts with its time in seconds"},
      {"nan buttons=A", "line 1: a line starts with its time in seconds"},
      {"1 buttons=A\n0.5 buttons=B", "line 2: times must not go backwards"},
      {"0 buttons=A+X", "line 1: unknown button in 'A+X'"},
      {"0 buttons=", "line 1: unknown button in ''"},
      {"0 pointer=1", "line 1: pointer needs x,y or off"},
      {"0 pointer=1,2,3", "line 1: pointer needs x,y or off"},
      {"0 acc=1,2", "line 1: acc needs x,y,z"},
      {"0 acc=1,inf,2", "line 1: acc needs x,y,z"},
      {"0 ch=4 shake", "line 1: channel must be 0-3"},
      {"0 connect=gamecube", "line 1: unknown device 'gamecube'"},
      {"\n\n0", "line 3: a sample needs at least one field"},
      {"0 jump", "line 1: unknown field 'jump'"},
      {"0 shake=1", "line 1: unknown field 'shake=1'"},
      {"0 power=1", "line 1: unknown field 'power=1'"},
      {"0 capture=", "line 1: capture needs a name of letters, digits, '_', '-' or '.'"},
      {"0 capture=../up", "line 1: capture needs a name of letters, digits, '_', '-' or '.'"},
      {"0 capture=.hidden", "line 1: capture needs a name of letters, digits, '_', '-' or '.'"},
      {"0 buttons=A\n  @  # nothing to wait for", "line 2: an anchor needs its text"},
  };
  for (const Case& c : cases) {
    HostPadScript script;
    std::string error;
    ASSERT_TRUE(script.parse("0 buttons=A", error));
    EXPECT_FALSE(script.parse(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(script.size(), 0u) << "nothing of a refused script is kept";
  }
  HostPadScript script;
  std::string error;
  // A path that cannot be opened makes load return false.
  EXPECT_FALSE(script.load("/nonexistent/pad.txt", error));
}

TEST_F(PadTest, RunningScriptFollowsTheTimeBaseAtEachRead) {
  // The frozen time base at the moment the run begins is the script's zero: at 100 s, a line at 1
  // s comes due when the time base reads 101 s.
  hostSetTimeBaseOverride(kOSTimerClock * 100);
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("0 connect=remote\n1 buttons=B\n", error));
  hostPadRunScript(script);
  // Each KPADRead moves the running script up to the current time base, so freezing the clock at
  // 101 s and reading again is what plays the buttons=B line.
  EXPECT_EQ(read().hold, 0u);
  hostSetTimeBaseOverride(kOSTimerClock * 101);
  EXPECT_EQ(read().hold, uint32_t(KPAD_BUTTON_B));
  hostPadStopScript();
}

namespace {

struct ExitCalled {
  int code;
  std::string text;
};
// Throwing turns an exit into something the test can catch. A null text becomes an empty string,
// since building a std::string from a null pointer is undefined.
[[noreturn]] void throwingExit(int code, const char* text) { throw ExitCalled{code, text ? text : ""}; }

// A plain global so the capture-less power callback can reach it.
int gPowerPresses = 0;

// A trace in memory, the time base frozen, captures into a fresh directory.
class PadAnchorTest : public PadTest {
protected:
  // Captures go to a directory named after the process id under the system temp directory, so
  // concurrent test processes do not share one. The previous power callback is kept for TearDown.
  void SetUp() override {
    PadTest::SetUp();
    ASSERT_TRUE(hostTraceStart(nullptr));
    captures = std::filesystem::temp_directory_path() / ("pad-captures-" + std::to_string(getpid()));
    std::filesystem::create_directories(captures);
    hostVISetCaptureDir(captures.c_str());
    gPowerPresses = 0;
    previousPower = OSSetPowerCallback([] { ++gPowerPresses; });
  }
  // The script stops first, before the power callback it may press is restored and the capture
  // directory it may write to is removed.
  void TearDown() override {
    hostPadStopScript();
    OSSetPowerCallback(previousPower);
    hostVISetCaptureDir(nullptr);
    std::filesystem::remove_all(captures);
    hostTraceStop();
    PadTest::TearDown();
  }
  // Freezes the time base at a number of seconds: at(150.5) sets 150.5 × kOSTimerClock ticks.
  static void at(double seconds) { hostSetTimeBaseOverride(OSTime(seconds * double(kOSTimerClock))); }

  std::filesystem::path captures;
  OSPowerCallback previousPower = nullptr;
};

}  // namespace

// Anchors pause the script until a matching trace line. The first names kind and text, while the
// second, vSetMedalInfo, is met by an invoke line containing it. Lines after an anchor are timed
// from the moment it was met: coin_earned at 150 s puts 0.5 buttons=A at 150.5 s, and the medal
// line at 160 s puts the 1-second lines at 161 s.
TEST_F(PadAnchorTest, AnchorsWaitForTraceLinesAndTimeTheLinesAfterThemFromThere) {
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("0 connect=remote\n"
                           "@flash-callback coin_earned  # kind and text\n"
                           "0.5 buttons=A\n"
                           "@vSetMedalInfo\n"
                           "1 buttons=B capture=after_medal\n"
                           "1 power\n",
                           error))
      << error;
  at(100);
  hostPadRunScript(script);
  EXPECT_EQ(read().wpad_err, WPAD_ERR_NONE);
  at(101);
  // Traced while the script is still before its first anchor. The read at 160.9 s shows this line
  // did not meet the second anchor.
  hostTrace("flash-invoke", "_root.vSetMedalInfo(false, 3)");  // before the anchor that waits for it
  at(150);
  EXPECT_EQ(read().hold, 0u) << "nothing after an anchor not met";
  hostTrace("flash-callback", "coin_earned(1)");
  at(150.4);
  EXPECT_EQ(read().hold, 0u);
  at(150.5);
  EXPECT_EQ(read().hold, uint32_t(KPAD_BUTTON_A));
  EXPECT_EQ(read().hold, uint32_t(KPAD_BUTTON_A)) << "a medal line before the first anchor was met is not the second's";
  at(160);
  hostTrace("flash-invoke", "_root.vSetMedalInfo(false, 3)");
  at(160.9);
  EXPECT_EQ(read().hold, uint32_t(KPAD_BUTTON_A));
  // At 160.9 s neither the capture nor the power press has come; both belong to the 1-second lines
  // due at 161 s.
  EXPECT_TRUE(std::filesystem::is_empty(captures));
  EXPECT_EQ(gPowerPresses, 0);
  at(161);
  EXPECT_EQ(read().hold, uint32_t(KPAD_BUTTON_B));
  EXPECT_EQ(gPowerPresses, 1);
  const std::filesystem::path png = captures / "after_medal.png";
  ASSERT_TRUE(std::filesystem::exists(png));
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // Bytes 1 to 3 of the PNG file signature spell "PNG".
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_GE(hostTraceFind("capture after_medal", 0), 0) << "captures are traced";
}

TEST_F(PadAnchorTest, AnAnchorUnmetFor120SecondsEndsTheRunWithItsText) {
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("0 connect=remote\n2 buttons=A\n@never seen\n0 buttons=B\n", error));
  script.setStart(0);
  // The anchor's line before it is at 2 s, and 2 + 120 = 122, so at 122.0 s the wait has not yet
  // run out; at 122.5 s it has, and advanceTo returns false.
  EXPECT_TRUE(script.advanceTo(122.0)) << "the wait counts from the line before the anchor";
  EXPECT_FALSE(script.advanceTo(122.5));
  EXPECT_EQ(script.failure(), "pad script: anchor 'never seen' not reached");
  EXPECT_FALSE(script.finished());

  HostExitHook previous = hostSetExitHook(&throwingExit);
  // Parsing again replaces the script's lines. With no line before the anchor, the wait counts
  // from the run's start at 10 s, so the read at 131 s is 121 s in and exits through the hook.
  ASSERT_TRUE(script.parse("@never seen\n", error));
  at(10);
  hostPadRunScript(script);
  read();
  at(131);
  try {
    read();
    ADD_FAILURE() << "the run goes on";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitScriptFailed);
    EXPECT_EQ(e.text, "pad script: anchor 'never seen' not reached");
  }
  hostSetExitHook(previous);
}

// More trace lines between an anchor's moment and the script's look for it
// than the trace keeps: the moment is gone, and a later copy of its text (the
// next level's "heap" line) is not it. A long wait polled all along is no such
// case: the lines it has looked at need not be kept.
TEST_F(PadAnchorTest, AnAnchorWhoseLinesTheTraceDroppedEndsTheRunWithItsText) {
  HostExitHook previous = hostSetExitHook(&throwingExit);
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("0 connect=remote\n@heap 1\n5 buttons=A\n@heap 2\n0 buttons=B\n", error)) << error;
  at(10);
  hostPadRunScript(script);
  const std::string filler(100, 'f');
  // Reads every 100 lines. No read may show buttons yet: during the first fill nothing has been
  // played, and during the second the A line is not due until 16 s.
  auto fill = [&] {   // about twice what the trace keeps, the Remote read all along
    for (int i = 0; i < 10000; ++i) {
      hostTrace("sound", filler);
      if (i % 100 == 0) {
        EXPECT_EQ(read().hold, 0u);
      }
    }
  };
  fill();
  at(11);
  // Meets '@heap 1' at 11 s, so the 5-second buttons=A line is due at 16 s.
  hostTrace("heap", "1 mem1 free");
  at(12);
  EXPECT_EQ(read().hold, 0u);
  // The script is still timing the line before '@heap 2', so it cannot look for it yet; the second
  // fill then pushes this line out of the trace.
  hostTrace("heap", "2 mem1 free");   // the moment, while the script plays the lines before it
  fill();
  hostTrace("heap", "2 mem1 free");   // the next level's
  at(16);
  try {
    read();
    ADD_FAILURE() << "the run goes on";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitScriptFailed);
    EXPECT_EQ(e.text, "pad script: anchor 'heap 2' lost: more trace lines came since the line before it than the trace keeps");
  }
  // At 16 s the A line plays, then the lost anchor ends the run before the B line after it.
  EXPECT_EQ(hostPadGetSample(0).hold, uint32_t(KPAD_BUTTON_A)) << "the line after the anchor met is played, the one after the lost not";
  hostSetExitHook(previous);
}

TEST_F(PadAnchorTest, InLockstepAnAnchorWaitsFor120SecondsOfRetracesNotOfSleeps) {
  // A screen thread sleeping through a load runs the lockstep time base far
  // ahead of the frames shown; the wait must not end on that.
  hostVISetLockstep(true);
  // Lockstep is switched on before VIInit.
  VIInit();
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("@never seen\n", error));
  // Starting at the current time base makes advanceTo's argument the seconds elapsed since here.
  script.setStart(OSGetTime());
  const double start = double(OSGetTime()) / double(kOSTimerClock);
  OSSleepTicks(OSTime(500) * kOSTimerClock);
  EXPECT_TRUE(script.advanceTo(double(OSGetTime()) / double(kOSTimerClock) - start)) << "500 s of sleeps, no frame";
  // 7200 retraces bring the wait to its 120 s limit without passing it; one more retrace passes
  // it.
  hostVIRetrace(7200);
  EXPECT_TRUE(script.advanceTo(double(OSGetTime()) / double(kOSTimerClock) - start));
  hostVIRetrace(1);
  EXPECT_FALSE(script.advanceTo(double(OSGetTime()) / double(kOSTimerClock) - start));
  EXPECT_EQ(script.failure(), "pad script: anchor 'never seen' not reached");
  hostVIShutdown();
  hostVISetLockstep(false);
}

TEST_F(PadAnchorTest, InLockstepSleepsRunTheClockAtMostAMinutePastTheLastFrame) {
  // A thread polling another that waits for real must not run the clock days
  // past the frames: a frame clock of 32-bit ticks reads that as going back.
  hostVISetLockstep(true);
  VIInit();
  const OSTime minute = OSTime(60) * kOSTimerClock;
  const OSTime start = OSGetTime();
  // In lockstep, a 500 s sleep moves the time base exactly one minute, the cap past the last
  // frame.
  OSSleepTicks(OSTime(500) * kOSTimerClock);
  EXPECT_EQ(OSGetTime() - start, minute);
  OSSleepTicks(kOSTimerClock);
  EXPECT_EQ(OSGetTime() - start, minute) << "no further without a frame";
  hostVIRetrace(1);
  const OSTime afterFrame = OSGetTime();
  EXPECT_GT(afterFrame, start + minute) << "a frame moves it still";
  // 30 s after a frame is under the cap, so the whole sleep counts. The next 500 s sleep stops at
  // a minute past that frame.
  OSSleepTicks(OSTime(30) * kOSTimerClock);
  EXPECT_EQ(OSGetTime() - afterFrame, OSTime(30) * kOSTimerClock);
  OSSleepTicks(OSTime(500) * kOSTimerClock);
  EXPECT_EQ(OSGetTime() - afterFrame, minute);
  hostVIShutdown();
  hostVISetLockstep(false);
  // Setting a null hook returns the hook that was set before; null shows lockstep left none
  // installed once VI shut down.
  EXPECT_EQ(hostSetSleepHook(nullptr), nullptr) << "the sleeps are the OS's again once the clock stops";
}

TEST_F(PadAnchorTest, NoFramesForLongEndAScriptWaitingOnAnAnchorWithItsText) {
  HostExitHook previous = hostSetExitHook(&throwingExit);
  // With no script running, a frame stall must return normally; an exit here would throw out of
  // the test.
  hostPadFramesStalled();   // no script
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse("0 connect=remote\n@never seen\n0 buttons=A\n", error)) << error;
  at(10);
  hostPadRunScript(script);
  // The first read applies connect=remote and leaves the script waiting on the anchor, which the
  // stall then ends.
  read();
  try {
    hostPadFramesStalled();
    ADD_FAILURE() << "the run goes on";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitScriptFailed);
    EXPECT_EQ(e.text, "pad script: anchor 'never seen' not reached");
  }
  ASSERT_TRUE(script.parse("0 connect=remote\n", error));
  hostPadRunScript(script);
  // This read plays the script's only line, so the script is finished before the stall.
  read();
  EXPECT_NO_THROW(hostPadFramesStalled()) << "a finished script waits for nothing";
  ASSERT_TRUE(script.parse("@never seen\n", error));
  hostPadRunScript(script);
  hostPadStopScript();
  EXPECT_NO_THROW(hostPadFramesStalled()) << "a stopped script waits for nothing";
  hostSetExitHook(previous);
}
