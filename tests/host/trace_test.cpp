// The event trace the stand-ins write: its line format, values set every
// frame written only on change, and the kits' edges that write it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/disc/dvd.h"
#include "host/os/host_allocator.h"
#include "host/trace/trace.h"
#include "host/vi/vi.h"
#include "tests/host/disc_test_tree.h"
#include "tests/host/flash_player_fixture.h"

namespace {

std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> tracedLines() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < hostTraceLineCount(); ++i) lines.push_back(hostTraceLine(i));
  return lines;
}

class TraceTest : public ::testing::Test {
protected:
  void SetUp() override { path = (std::filesystem::temp_directory_path() / ("trace-" + std::to_string(getpid()) + ".txt")).string(); }
  void TearDown() override {
    hostTraceStop();
    hostVIShutdown();
    hostVISetClock(kVIClockReal);
    std::filesystem::remove(path);
  }
  std::string path;
};

}  // namespace

TEST_F(TraceTest, LinesCarryTheRetraceKindAndOneLineTextInFileAndMemory) {
  hostTrace("sound", "before the start is lost");
  EXPECT_FALSE(hostTraceOn());
  ASSERT_TRUE(hostTraceStart(path.c_str()));
  hostVISetClock(kVIClockVirtual);
  VIInit();
  hostTrace("sound", "Play_Pim_Hello_01");
  hostVIRetrace(3);
  hostTrace("flash-invoke", "_root.vShow(\"two\nlines\r\")");
  for (int i = 0; i < 3; ++i) hostTraceOnChange("flash-set", "view _root.score", "_root.score = 5");
  hostTraceOnChange("flash-set", "other _root.score", "_root.score = 5");
  hostTraceOnChange("flash-set", "view _root.score", "_root.score = 6");
  hostTraceOnChange("flash-set", "view _root.score", "_root.score = 5");
  const std::vector<std::string> expected = {
      "0 sound Play_Pim_Hello_01",
      "3 flash-invoke _root.vShow(\"two\\nlines\\r\")",
      "3 flash-set _root.score = 5",
      "3 flash-set _root.score = 5",
      "3 flash-set _root.score = 6",
      "3 flash-set _root.score = 5",
  };
  EXPECT_EQ(fileLines(path), expected);
  EXPECT_EQ(tracedLines(), expected);

  EXPECT_EQ(hostTraceFind("Pim_Hello", 0), 0);
  EXPECT_EQ(hostTraceFind("Pim_Hello", 1), -1) << "a search starts where asked";
  EXPECT_EQ(hostTraceFind("score = 6", 0), 4);
  EXPECT_EQ(hostTraceFind("3 flash", 0), -1) << "the frame number is not part of the text searched";
  EXPECT_EQ(hostTraceFind("flash-set _root", 0), 2) << "the kind is";

  ASSERT_TRUE(hostTraceStart(nullptr));
  EXPECT_EQ(hostTraceLineCount(), 0u) << "a new start forgets the lines";
  EXPECT_FALSE(hostTraceStart("/nonexistent-dir/trace.txt"));
}

// A long run's trace: the file gets every line, memory keeps the newest
// ones in a ring taken at the start, so the host's memory does not grow with
// the run. Lines keep their numbers; the forgotten read as "" and a search
// from one of them says so. Lines of many lengths, so the ring wraps at every
// offset.
TEST_F(TraceTest, ALongTraceKeepsItsNewestLinesInMemoryThatDoesNotGrow) {
  ASSERT_TRUE(hostTraceStart(path.c_str()));
  auto text = [](int i) { return "line " + std::to_string(i) + " " + std::string(size_t(i % 97), char('a' + i % 26)); };
  hostTrace("sound", text(0));
  const int64_t atStart = hostAllocatorBytesInUse();
  constexpr int kLines = 40000;   // about 3 MB: several times round the ring
  for (int i = 1; i < kLines; ++i) hostTrace("sound", text(i));
  EXPECT_EQ(hostAllocatorBytesInUse(), atStart) << "the lines in memory took more memory as they came";
  ASSERT_EQ(hostTraceLineCount(), size_t(kLines));
  EXPECT_EQ(fileLines(path).size(), size_t(kLines)) << "the file has every line";
  EXPECT_EQ(fileLines(path)[7], "0 sound " + text(7));

  EXPECT_EQ(hostTraceLine(0), "") << "the oldest are forgotten";
  EXPECT_EQ(hostTraceLine(kLines), "");
  size_t kept = 0;
  for (size_t i = 0; i < size_t(kLines); ++i)
    if (!hostTraceLine(i).empty()) ++kept;
  EXPECT_GT(kept, 4000u) << "the newest thousands are kept";
  for (size_t i = kLines - kept; i < size_t(kLines); ++i)
    ASSERT_EQ(hostTraceLine(i), "0 sound " + text(int(i))) << "line " << i;
  EXPECT_EQ(hostTraceFind("line " + std::to_string(kLines - 1) + " ", kLines - kept), kLines - 1);
  EXPECT_EQ(hostTraceFind("sound line ", kLines - kept), long(kLines - kept));
  EXPECT_EQ(hostTraceFind("sound line ", 0), kHostTraceDropped) << "from a forgotten line";
  EXPECT_EQ(hostTraceFind("line 5 ", kLines - kept), kHostTraceNotFound) << "a forgotten line is found no more";

  // A line longer than the whole ring: the file has it, memory a part.
  const std::string huge(700 * 1024, 'h');
  hostTrace("sound", huge);
  EXPECT_EQ(hostTraceLine(kLines).substr(0, 10), "0 sound hh");
  hostTrace("sound", "after");
  EXPECT_EQ(hostTraceLine(kLines + 1), "0 sound after");
  EXPECT_EQ(hostTraceFind("after", kLines + 1), kLines + 1);
  EXPECT_EQ(fileLines(path)[kLines], "0 sound " + huge);

  ASSERT_TRUE(hostTraceStart(nullptr));
  EXPECT_EQ(hostTraceLineCount(), 0u);
  EXPECT_EQ(hostTraceLine(0), "");
  hostTrace("sound", "anew");
  EXPECT_EQ(hostTraceLine(0), "0 sound anew");
}

// A search must not start at the oldest kept line in place of a forgotten
// one: it would pass over what was dropped and meet a later copy of the text
// (a level's "heap" line comes again at the next level's start).
TEST_F(TraceTest, ASearchFromAForgottenLineSaysSoInsteadOfStartingLater) {
  ASSERT_TRUE(hostTraceStart(nullptr));
  hostTrace("heap", "1 mem1 free");
  hostTrace("sound", "only at the start");
  const std::string filler(100, 'f');
  for (int i = 0; i < 10000; ++i) hostTrace("sound", filler);   // about twice the ring
  const size_t copy = hostTraceLineCount();
  hostTrace("heap", "1 mem1 free");
  ASSERT_EQ(hostTraceLine(0), "") << "the first lines must be forgotten for this test";
  size_t oldest = 0;
  while (hostTraceLine(oldest).empty()) ++oldest;
  ASSERT_LT(oldest, copy);

  struct Case {
    const char* what;
    const char* needle;
    size_t from;
    long expected;
  } const cases[] = {
      {"start kept: the copy after it", "heap 1", oldest, long(copy)},
      {"start kept, the text only in forgotten lines", "only at the start", oldest, kHostTraceNotFound},
      {"start forgotten, a copy of the text kept", "heap 1", 0, kHostTraceDropped},
      {"start forgotten, just before the oldest kept", "heap 1", oldest - 1, kHostTraceDropped},
      {"start forgotten, the text only in forgotten lines", "only at the start", 1, kHostTraceDropped},
  };
  for (const Case& c : cases) {
    OSTime when = 12345;
    EXPECT_EQ(hostTraceFind(c.needle, c.from, &when), c.expected) << c.what;
    if (c.expected < 0) {
      EXPECT_EQ(when, 12345) << c.what << ": no time for no line";
    }
  }
}

TEST_F(TraceTest, DiscOpensAreTracedInTheDiscsSpelling) {
  DiscTestTree tree;
  tree.add("world/E1A3.lvl", DiscTestTree::pattern(64));
  ASSERT_TRUE(tree.mount());
  ASSERT_TRUE(hostTraceStart(nullptr));
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("WORLD/e1a3.LVL", &file));
  DVDClose(&file);
  EXPECT_FALSE(DVDOpen("world/missing.lvl", &file));
  EXPECT_EQ(tracedLines(), (std::vector<std::string>{"0 disc-open world/E1A3.lvl"}))
      << "the disc's own spelling, failed opens left out";
}

// Views of recording movies: setters written when their value changes, other
// invokes each time, callbacks as the program receives them.
TEST_F(PlayerTest, FlashInvokesSettersAndCallbacksAreTraced) {
  ASSERT_TRUE(hostTraceStart(nullptr));
  GFxMovieDef* def = hostFlashKitCreateMovie("hud.gfx", loader);
  ASSERT_NE(def, nullptr);
  defs.push_back(def);
  GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
  ASSERT_NE(view, nullptr);
  views.push_back(view);
  view->SetExternalInterface(iface);
  for (int frame = 0; frame < 3; ++frame) {
    const GFxValue meter[] = {GFxValue(0.5), GFxValue(true)};
    view->Invoke("_root.hud.vSetMeter", nullptr, meter, 2);
    view->SetVariable("_root.hud.visible", GFxValue(true));
  }
  const GFxValue option[] = {GFxValue("Hello")};
  view->Invoke("_root.vAddOptionText", nullptr, option, 1);
  view->Invoke("_root.vAddOptionText", nullptr, option, 1);
  const GFxValue fuller[] = {GFxValue(0.75), GFxValue(true)};
  view->Invoke("_root.hud.vSetMeter", nullptr, fuller, 2);
  view->queue("coin_earned", {GFxValue(3)});
  view->Advance(1.0f / 30, 0);
  EXPECT_EQ(tracedLines(), (std::vector<std::string>{
                               "0 flash-invoke _root.hud.vSetMeter(0.5, true)",
                               "0 flash-set _root.hud.visible = true",
                               "0 flash-invoke _root.vAddOptionText(\"Hello\")",
                               "0 flash-invoke _root.vAddOptionText(\"Hello\")",
                               "0 flash-invoke _root.hud.vSetMeter(0.75, true)",
                               "0 flash-callback coin_earned(3)",
                           }));
  hostTraceStop();
}

// A Lua movie: a call on a clip the program holds is traced like a call by
// path, and a callback the movie makes while running is traced as the
// program receives it.
TEST_F(PlayerTest, CallsOnHeldClipsAndTheMoviesOwnCallbacksAreTraced) {
  GFxMovieView* view = play(
      "local clip = this\n"
      "function clip:vAddOptionText(text) ExternalInterface.call(\"option_added\", text) end\n");
  ASSERT_NE(view, nullptr);
  view->Advance(1.0f / 30, 0);
  GFxValue root;
  ASSERT_TRUE(view->GetVariable(&root, "_root"));
  ASSERT_TRUE(hostTraceStart(nullptr));
  const GFxValue option[] = {GFxValue("Maybe later")};
  EXPECT_TRUE(root.Invoke("vAddOptionText", nullptr, option, 1));
  std::vector<std::string> lines = tracedLines();
  hostTraceStop();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" flash-invoke "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(".vAddOptionText(\"Maybe later\")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" flash-callback option_added(\"Maybe later\")"), std::string::npos) << lines[1];
}

// Capturing every frame: each frame handed over is written once, numbered in
// the order given, at the display buffer's size; retraces write nothing.
TEST_F(TraceTest, EveryFrameHandedOverIsWrittenOnceAtTheDisplayBuffersSize) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("frames-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  hostVISetClock(kVIClockVirtual);
  VIInit();
  GXRenderModeObj mode{};
  mode.fbWidth = 640;
  mode.efbHeight = 448;
  mode.xfbHeight = 448;
  VIConfigure(&mode);
  std::vector<uint8_t> buffers[2];
  for (auto& b : buffers) b.assign(size_t(640) * 448 * 2, 0x80);
  EXPECT_FALSE(hostVIFrameCaptureOn());
  hostVISetFrameCaptureDir(dir.string().c_str());
  EXPECT_TRUE(hostVIFrameCaptureOn());
  for (int i = 0; i < 5; ++i) {
    VISetNextFrameBuffer(buffers[i % 2].data());
    VISetBlack(false);
    VIFlush();
    hostVIRetrace(1);
    hostVICaptureFrame(buffers[i % 2].data());
  }
  hostVIRetrace(3);
  hostVISetFrameCaptureDir(nullptr);
  hostVICaptureFrame(buffers[0].data());
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().extension() == ".png";
  EXPECT_EQ(files, 5u);
  // The PNG's header: width and height, big-endian, at bytes 16 and 20.
  std::ifstream png(dir / "frame_00004.png", std::ios::binary);
  uint8_t header[24] = {};
  png.read(reinterpret_cast<char*>(header), sizeof header);
  EXPECT_EQ((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19], 640);
  EXPECT_EQ((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23], 448);
  std::filesystem::remove_all(dir);
}
