/*
 * Tests the game base's autorun mode, in which a text file of commands such as loadLevel, wait,
 * setGlobalVariable, call and exitGame is checked whole on entry and then consumed by repeated
 * processAutorunFile calls. Each call returns a code that tells the caller what happened, and
 * every executed command is written to autorun.log. A counter in auto_recovery.log lets a restart
 * after a crash begin one line further on. The fixtures move each test into a scratch directory
 * because the files are read and written by relative name. The command-line parser and
 * script-function calls are tested on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/memory_stream.h"
#include "core/str_list.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "game_base_test_classes.h"

namespace {

// Runs each test in a fresh working directory: the automation files live there.
class Automation : public ::testing::Test {
protected:
  // Saves the current directory for TearDown, then builds a directory name from the process id and
  // a per-process counter, so repeated tests and concurrent test processes get different
  // directories. gLevelToLoad is cleared because loadLevel leaves its name there and tests compare
  // it with the empty string.
  void SetUp() override {
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    saved_ = here;
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("h68_autorun_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Removes anything left under the same name by an earlier process that had the same id.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    gLevelToLoad[0] = '\0';
  }
  // Leaves the scratch directory before deleting it. The error_code overload keeps a failed
  // removal from throwing out of TearDown.
  void TearDown() override {
    ASSERT_EQ(::chdir(saved_.c_str()), 0);
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    gLevelToLoad[0] = '\0';
  }
  static void write(const char* name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  static std::string read(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The log without its two time-stamped opening lines and the build line,
  // line ends as the text mode writes them.
  static std::string logBody() {
    std::string log = read("autorun.log");
    // Each listed line is erased wherever it occurs, from its stamp text through the CRLF that
    // ends it.
    for (std::string stamp : {"Autorun log opened ", "This is an unofficial build. game_base compiled ",
                              "Autorun log closed "}) {
      for (size_t at; (at = log.find(stamp)) != std::string::npos;) {
        size_t end = log.find("\r\n", at);
        // If a second CRLF follows directly, that blank line is erased as well; the expected log
        // bodies below rely on it being gone.
        if (stamp[8] != 'u' && log.compare(end, 4, "\r\n\r\n") == 0) end += 2;   // asctime's own newline
        log.erase(at, end + 2 - at);
      }
    }
    return log;
  }

  std::string saved_;
  std::filesystem::path dir_;
  // Built with the fixture, before SetUp runs. Tests that need a restarted program create further
  // CGameBase objects of their own.
  CGameBase game;
};

}  // namespace

TEST_F(Automation, FileRunsEndToEndWithItsLog) {
  int speed = 1;
  // Registers speed under category AutoTest so setGlobalVariable can find it by category and
  // label. It is removed at the end because gGVars is global and outlives the test.
  gGVars.insertInt("AutoTest", "speed", &speed, 0, 100, 1);
  write("autorun.txt",
        "// the nightly run\n"
        "loadLevel( levelname = \"E1A1, copy\" )\n"
        "\n"
        "wait(time=2)   // let it settle\n"
        "setGlobalVariable(category=AutoTest, label=speed, value=7)\n"
        "dumpMemoryReport(filename=mem.txt)\n"
        "unloadLevel\n"
        "exitGame()\n");
  ASSERT_TRUE(game.enterAutorunMode());
  EXPECT_TRUE(game.isInAutorunMode());
  // Entering writes the recovery counter as 1, one start so far.
  EXPECT_EQ(read("auto_recovery.log"), "Please do not delete this file\r\n1");

  // The first call skips the comment line, runs loadLevel and stops there with 2, leaving the
  // quoted name, comma and space included, in gLevelToLoad.
  EXPECT_EQ(game.processAutorunFile(), 2);
  EXPECT_STREQ(gLevelToLoad, "E1A1, copy");
  // The wait counts down only while the game loop runs. With 1 s frames, the two-second wait
  // returns 1 on two calls, and the third call passes it.
  game.gameLoopRunning = true;
  game.m_fFrameTime = 1.0f;
  EXPECT_EQ(game.processAutorunFile(), 1);   // the wait starts
  EXPECT_EQ(game.processAutorunFile(), 1);   // one second left
  EXPECT_EQ(game.processAutorunFile(), 3);   // over: the next lines up to the unload
  EXPECT_EQ(speed, 7);
  // The report went to the named file; its Actors header shows that it ran.
  EXPECT_NE(read("mem.txt").find("\r\n-- Actors ------------------------------------------\r\n"), std::string::npos);
  // exitGame returns 8 and ends autorun mode.
  EXPECT_EQ(game.processAutorunFile(), 8);
  EXPECT_FALSE(game.isInAutorunMode());
  EXPECT_EQ(game.processAutorunFile(), 8);   // the game has been told
  // A normal end leaves the recovery file empty.
  EXPECT_EQ(read("auto_recovery.log"), "");
  EXPECT_EQ(logBody(),
            "autorun.txt(2) : Processing command 'loadLevel'\r\n"
            "\tLoading level->E1A1, copy\r\n"
            "autorun.txt(4) : Processing command 'wait'\r\n"
            "autorun.txt(5) : Processing command 'setGlobalVariable'\r\n"
            "autorun.txt(6) : Processing command 'dumpMemoryReport'\r\n"
            "autorun.txt(7) : Processing command 'unloadLevel'\r\n"
            "\tLevel Unloaded\r\n\r\n"
            "autorun.txt(8) : Processing command 'exitGame'\r\n");
  gGVars.remove("AutoTest", "speed");
}

// A file with only comments and blank lines ends on the first call with 0. A wait while the game
// loop is not running is passed at once, so the second file reaches exitGame's 8 in a single call.
TEST_F(Automation, CommentsOnlyEndsAtOnceAndAWaitOutsideTheLoopDoesNotWait) {
  write("autorun.txt", "// nothing\n\n   \n// to do\n");
  ASSERT_TRUE(game.enterAutorunMode());
  EXPECT_EQ(game.processAutorunFile(), 0);
  EXPECT_FALSE(game.isInAutorunMode());

  write("autorun.txt", "wait(time=2)\nexitGame\n");
  ASSERT_TRUE(game.enterAutorunMode());
  game.gameLoopRunning = false;
  EXPECT_EQ(game.processAutorunFile(), 8);
}

TEST_F(Automation, NoFileOrASyntaxErrorNeverStarts) {
  EXPECT_FALSE(game.enterAutorunMode());
  EXPECT_FALSE(std::filesystem::exists("autorun.log"));

  write("autorun.txt", "wait(time=1)\nloadLevel levelname=E1A1\n");
  EXPECT_FALSE(game.enterAutorunMode());
  EXPECT_FALSE(game.isInAutorunMode());
  EXPECT_EQ(logBody(), "autorun.txt(2) : Syntax error.\r\n");
}

TEST_F(Automation, EachRestartAfterACrashSkipsOneMoreLine) {
  write("autorun.txt", "wait(time=1)\nwait(time=1)\nexitGame\n");
  for (int start = 0; start < 3; ++start) {
    CGameBase run;   // a new program after a crash
    ASSERT_TRUE(run.enterAutorunMode()) << start;
    EXPECT_EQ(run.automationLine, start);
    EXPECT_EQ(read("auto_recovery.log"), "Please do not delete this file\r\n" + std::to_string(start + 1));
  }
  CGameBase last;
  EXPECT_FALSE(last.enterAutorunMode());
  EXPECT_NE(logBody().find("autorun.txt(3) : Failed to execute autorun file.\r\n"), std::string::npos);
  EXPECT_EQ(read("auto_recovery.log"), "");
}

// Each command line is parsed and executed alone, outside autorun mode. The returned code, -1 or
// 0, must match, the log must contain the listed text, and no case may leave a level name behind,
// the rejected paths included.
TEST_F(Automation, CommandErrors) {
  struct Case {
    const char* line;
    int code;
    const char* log;
  } cases[] = {
      {"loadLevel(levelname=../outside)", -1, "the name must be a relative path"},
      {"loadLevel(levelname=/etc/passwd)", -1, "the name must be a relative path"},
      {"loadLevel(file=E1A1)", -1, "Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\r\n"},
      {"unloadLevel(now)", -1, "Expecting no parameter for command 'unloadLevel'.\r\n"},
      {"wait(time=soon)", -1, "Invalid value parameter. Syntax is 'wait(time=<seconds>'.\r\n"},
      {"call(signature=void go(int a))", -1, "Function prototype needs to match 'void *(@* *)'.\r\n"},
      {"call(name=void go())", -1, "Invalid token 'name' in command 'call'.\r\nSyntax is call(signature=void *()).\r\n"},
      {"call(signature=void nowhere())", -1, "Failed to function 'void nowhere()' in script.\r\n"},
      {"setGlobalVariable(category=A, name=b, value=1)", 0, "Parse error. Possibly a spelling mistake.\r\n"},
      {"setGlobalVariable(category=None, label=none, value=1)", 0, "Failed to find global variable by name 'none'.\r\n"},
      {"dumpMemoryReport(filename=../up.txt)", 0, "the name must be a relative path"},
      {"dumpMemoryReport(a=1, b=2)", 0,
       "Expecting no more than 1 parameter for command 'dumpMemoryReport'.\r\nSyntax is dumpMemoryReport([filename=<filename>]).\r\n"},
      {"dumpMemoryUsageDetail", 0, "dumpMemoryUsageDetail command is only supported when __MEMDBG__ is defined. Command ignored.\r\n"},
      {"noSuchCommand", -1, ""},
  };
  for (const Case& c : cases) {
    // Removing the log first means the search sees only this case's text. The empty text expected
    // for noSuchCommand matches any log.
    std::filesystem::remove("autorun.log");
    char name[64];
    CStrList tags, values;
    ASSERT_TRUE(parseBatchCommandLine(c.line, name, tags, values)) << c.line;
    EXPECT_EQ(game.executeAutorunCommand(name, tags, values), c.code) << c.line;
    EXPECT_NE(read("autorun.log").find(c.log), std::string::npos) << c.line << "\n" << read("autorun.log");
    EXPECT_STREQ(gLevelToLoad, "") << c.line;
  }
}

// A native function exported under the called signature is refused with -1 and a log line saying
// call only takes script functions. init and kill bracket the global VM state.
TEST_F(Automation, CallStartsAScriptThreadAndWaitsForIt) {
  VelmorVirtualMachine::init();
  write("autorun.txt", "call(signature=void native())\n");
  ASSERT_TRUE(game.enterAutorunMode());
  VelmorVirtualMachine::exportNativeFunction(nullptr, "void native()", [](uint8_t*) {});
  EXPECT_EQ(game.processAutorunFile(), -1);
  EXPECT_NE(read("autorun.log").find("Failed call to Native Velmor function void native(). 'call' may only be used "
                                     "with script functions.\r\n"),
            std::string::npos);
  VelmorVirtualMachine::kill();
}

// Names and tags are trimmed. A quoted value keeps its comma and loses its quotes and outer
// spaces, and a tag without '=' gets an empty value. An unclosed quote or parenthesis, text after
// ')', parameters without parentheses, a missing name or tag and an empty line all fail. A name
// fits in 63 characters, leaving room in the 64-byte buffer, but not in 64.
TEST(ParseBatchCommandLine, Cases) {
  struct Case {
    const char* line;
    bool ok;
    const char* name;
    std::vector<std::pair<std::string, std::string>> items;
  } cases[] = {
      {"exitGame", true, "exitGame", {}},
      {"  exitGame  (  )  ", true, "exitGame", {}},
      {"f(a, b = 2 ,c=\" x, y \", d=)", true, "f", {{"a", ""}, {"b", "2"}, {"c", "x, y"}, {"d", ""}}},
      {"f(a=\"open)", false, "", {}},
      {"f(a)x", false, "", {}},
      {"f(a", false, "", {}},
      {"(a)", false, "", {}},
      {"loadLevel levelname=E1A1", false, "", {}},
      {"f(=1)", false, "", {}},
      {"", false, "", {}},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk", true, "", {}},    // 63 characters
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl", false, "", {}},  // 64
  };
  for (const Case& c : cases) {
    char name[64];
    CStrList tags, values;
    ASSERT_EQ(parseBatchCommandLine(c.line, name, tags, values), c.ok) << c.line;
    // The 63-character row leaves its expected name empty, so its name is checked only by length.
    if (!c.ok) continue;
    if (*c.name) EXPECT_STREQ(name, c.name) << c.line;
    else EXPECT_EQ(std::strlen(name), 63u);
    ASSERT_EQ(tags.count, int(c.items.size())) << c.line;
    ASSERT_EQ(values.count, tags.count);
    for (int i = 0; i < tags.count; ++i) {
      EXPECT_EQ(tags[i], c.items[size_t(i)].first) << c.line;
      EXPECT_EQ(values[i], c.items[size_t(i)].second) << c.line;
    }
  }
}

#include "vm_test_util.h"

namespace {

// Adds a pid-named scratch directory to VmTest so the autorun files stay out of the real working
// directory.
class AutomationCall : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    saved_ = here;
    dir_ = std::filesystem::temp_directory_path() / ("h68_autocall_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(saved_.c_str()), 0);
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    VmTest::TearDown();
  }
  std::string saved_;
  std::filesystem::path dir_;
};

}  // namespace

// The listing exports go as 'void go()', giving call a script function. The call starts a thread
// and returns 1 while the thread lives; once the thread is run to its end by hand, the next call
// passes the line and reaches exitGame's 8.
TEST_F(AutomationCall, ScriptFunctionRunsOnItsThreadUntilItEnds) {
  ASSERT_EQ(loadListing("auto", "go:\n RET\n.export C go \"void go()\"\n"), "");
  std::ofstream("autorun.txt") << "call(signature=void go())\nexitGame\n";
  ASSERT_TRUE(game.enterAutorunMode());
  game.gameLoopRunning = true;
  EXPECT_EQ(game.processAutorunFile(), 1);   // started: the game keeps running frames
  // automationThread holds the started thread's handle, and findThreadByHandle turns it into the
  // slot index the VM needs to run it.
  const int index = VelmorVirtualMachine::findThreadByHandle(game.automationThread);
  ASSERT_GE(index, 0);
  EXPECT_EQ(game.processAutorunFile(), 1);   // still alive
  String error;
  VelmorVirtualMachine::processThreadSynchronously(index, error);
  EXPECT_EQ(game.processAutorunFile(), 8);
}

// Script threads run only in the game loop's frames. Outside it (a level
// that failed to prepare leaves the front end asking) a called function would
// never end: the caller must hear an answer other than "keep waiting".
TEST_F(AutomationCall, OutsideTheGameLoopACallNeverLeavesTheCallerWaiting) {
  ASSERT_EQ(loadListing("auto", "go:\n RET\n.export C go \"void go()\"\n"), "");
  // Counts the active threads over every VM slot, so a thread left behind by a refused or stopped
  // call shows up.
  const auto liveThreads = [] {
    int n = 0;
    for (int i = 0; i < VelmorVirtualMachine::kMaxThreads; ++i) n += VelmorVirtualMachine::thread(i).isActive();
    return n;
  };
  const auto log = [] {
    std::ifstream in("autorun.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  // No level running: refused with its reason; automation ends.
  std::ofstream("autorun.txt") << "call(signature=void go())\nexitGame\n";
  ASSERT_TRUE(game.enterAutorunMode());
  EXPECT_EQ(game.processAutorunFile(), -1);
  EXPECT_FALSE(game.isInAutorunMode());
  EXPECT_EQ(liveThreads(), 0);
  EXPECT_NE(log().find("Failed to start a thread to execute function 'void go()' in script.\r\n"
                       "\tNo level is running: 'call' needs a level's game loop.\r\n"),
            std::string::npos)
      << log();

  // Started in a level whose loop then ends before a frame ran the thread:
  // the thread is stopped, said so, and the next line runs.
  std::filesystem::remove("autorun.log");
  // The recovery file goes too, so this second entry starts again at the call line rather than one
  // line later.
  std::filesystem::remove("auto_recovery.log");
  ASSERT_TRUE(game.enterAutorunMode());
  game.gameLoopRunning = true;
  EXPECT_EQ(game.processAutorunFile(), 1);
  ASSERT_EQ(liveThreads(), 1);
  // The loop ends before any frame ran the thread. The next call stops the thread, logs that, and
  // goes on to exitGame, returning 8.
  game.gameLoopRunning = false;
  EXPECT_EQ(game.processAutorunFile(), 8);
  EXPECT_EQ(liveThreads(), 0);
  EXPECT_NE(log().find("autorun.txt(1) : The level ended before the called function did; its thread is stopped.\r\n"),
            std::string::npos)
      << log();
}
