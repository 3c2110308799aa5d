/*
 * Runs the fatal-report path with the host exit hook replaced by one that throws, so each test can
 * read the report text and exit code without leaving the process. Death tests then check the real
 * exit through the fatal screen and the abort on re-entry. gtfoCalled is cleared around each test,
 * because a nonzero value makes the next reallyGTFO abort instead of reporting. REDTEXT output is
 * captured through the gRedTextEcho hook.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/fatal.h"
#include "host/os/os_fatal.h"

namespace {

struct HostExitCalled {
  int code;
  std::string text;
};

// Throwing means control never returns into the reporting code after the hook runs, and the test's
// catch receives the exit code and full report.
[[noreturn]] void throwingExit(int code, const char* text) { throw HostExitCalled{code, text ? text : ""}; }

class FatalReport : public ::testing::Test {
protected:
  void SetUp() override {
    gtfoCalled = 0;
    // The previous hook is kept so TearDown can restore it for later tests.
    previous_ = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  }
  void TearDown() override {
    hostSetExitHook(previous_);
    gtfoCalled = 0;
  }
  HostExitHook previous_ = nullptr;
};

}  // namespace

TEST_F(FatalReport, ReportHasMessageFileLineTimeAndBuildLine) {
  std::string report;
  try {
    gtfoSourceFile = "c:\\src\\engine\\heap.cpp";
    gtfoSourceLine = 42;
    reallyGTFO("Out of memory allocating %d bytes", 100);
  } catch (const HostExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitFatal);
    report = e.text;
  }
  EXPECT_EQ(report.rfind("Msg: Out of memory allocating 100 bytes\nFile: heap.cpp\nLine: 42\nTime: ", 0), 0u) << report;
  EXPECT_NE(report.find("This is an unofficial build.  "), std::string::npos);
  // The report cuts gtfoSourceFile in place down to its base name.
  EXPECT_EQ(std::string(gtfoSourceFile), "heap.cpp");
}

TEST_F(FatalReport, LongMessageIsCutAndStillTerminated) {
  std::string huge(20000, 'x');
  try {
    GTFO("%s", huge.c_str());
  } catch (const HostExitCalled& e) {
    // A 20000-character message is cut so the text and its terminator fill exactly
    // kFatalReportSize bytes, both in the exit text and in the stored report.
    EXPECT_EQ(e.text.size(), size_t(kFatalReportSize - 1));
    EXPECT_EQ(std::strlen(fatalReportText()), size_t(kFatalReportSize - 1));
  }
}

TEST(FatalReportDeath, SecondReportDuringTheFirstAborts) {
  gtfoCalled = 1;  // as if a report were already being made
  EXPECT_DEATH(reallyGTFO("again"), "");
  gtfoCalled = 0;
}

TEST(FatalReportDeath, ReportEndsTheProgramThroughTheFatalScreen) {
  EXPECT_EXIT(GTFO("Too many messages in %s", "msglist.txt"), ::testing::ExitedWithCode(kHostExitFatal),
              "Msg: Too many messages in msglist.txt");
}

TEST(RedText, KeepsAtMost127CharactersAndAppendsNewlineToShortLines) {
  static std::string seen;
  gRedTextEcho = [](const char*, const char* text) { seen = text; };
  REDTEXT(DEBUG_CHANNEL_GENERAL, "%s", std::string(300, 'a').c_str());
  EXPECT_EQ(seen, std::string(127, 'a'));
  REDTEXT(DEBUG_CHANNEL_SOUND, "abc");
  EXPECT_EQ(seen, "abc\n");
  REDTEXT(DEBUG_CHANNEL_SOUND, "ends\n");
  EXPECT_EQ(seen, "ends\n");
  gRedTextEcho = nullptr;
}
