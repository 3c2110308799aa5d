// A disc whose script archive was cut short inside the yard's program: the
// archive mounts, a new game's first level chains to the yard, the yard cannot
// get ready and its error box waits; A dismisses it and the front end's menus
// come back, in lockstep, where nothing but presents and sleeps moves the clock.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "road.h"
#include "tools/pod_writer.h"

namespace {

// Cuts the archive at `path` in the middle of the member named `member`; false
// when the archive is not a POD4 written member after member or has no such
// member.
bool cutInsideMember(const road::fs::path& path, const std::string& member) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (bytes.size() < podHeaderSize(400) || std::string(bytes.begin(), bytes.begin() + 4) != "POD4") return false;
  const uint32_t count = getLE32(bytes, kPodOffsetEntryCount);
  const size_t names = podEntryPosition(400, count);
  if (names > bytes.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = podEntryPosition(400, i);
    const size_t name = names + getLE32(bytes, entry);
    if (name >= bytes.size() || std::string(reinterpret_cast<const char*>(bytes.data() + name)) != member) continue;
    const size_t size = getLE32(bytes, entry + 4), offset = getLE32(bytes, entry + 8);
    if (size < 2 || offset + size > bytes.size()) return false;
    bytes.resize(offset + size / 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
    return true;
  }
  return false;
}

// A new game on slot 0 of an empty flash memory, the first level's story
// played to the Door's map and the yard chosen there; then the yard's error
// box. Nothing marks the box in the trace: its preparation ends by leaving the
// map's menu, and the loading screen may present (and read the Remote) once
// more before the box comes up, while the wait for it to stop runs the
// lockstep clock up to a minute ahead in sleeps. A pressed at that read would
// be taken there and cleared by the box, so it goes down well past that
// minute, when only the box reads the Remote (at a sixtieth of a second a
// frame), and is held until the front end loads.
std::string yardBoxPadScript() {
  std::string story = road::storyPadScript();
  const std::string yard = road::yardPadScript();
  if (story.size() < yard.size() || story.compare(story.size() - yard.size(), yard.size(), yard) != 0) return "";
  story.resize(story.size() - yard.size());
  const std::string connect = "0 connect=remote\n";
  if (story.compare(0, connect.size(), connect) != 0) return "";
  story.erase(0, connect.size());
  return connect + R"(@vPushScreen("SplashScreen.swf")
@set_screen_state(1)
0 buttons=A
@set_screen_state(2)
0 buttons=none
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 0)
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
@world/E1A1.lvl
)" + story + R"(@disc-open world/E1A2.lvl
@vUnloadDependencies()
150 buttons=A
@disc-open flash/FrontEndMouseCursor.gfx
0 buttons=none
@vPushScreen("SplashScreen.swf")
@screen_loaded(
1 capture=title_after_box
1.5 power
)";
}

}  // namespace

TEST(RoadCutArchive, ALevelThatCannotGetReadyShowsItsBoxAndAGoesBackToTheFrontEnd) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("cut_archive");
  const road::fs::path disc = work / "disc";
  road::fs::copy(road::discRoot() / "disc", disc, road::fs::copy_options::recursive);
  ASSERT_TRUE(cutInsideMember(disc / "WIISET.POD", "world\\E1A2.velmor"));

  road::Play p;
  p.disc = disc;
  p.work = work / "run";
  p.nand = work / "nand";
  p.capture = true;
  p.frames = 20000;
  p.padScript = yardBoxPadScript();
  ASSERT_FALSE(p.padScript.empty()) << "the story's script no longer ends with the yard's";
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("no frame presented"), std::string::npos) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/E1A2.lvl", "_root.vUnloadDependencies()",
                                             "disc-open flash/FrontEndMouseCursor.gfx",
                                             "flash-invoke _root.vPushScreen(\"SplashScreen.swf\")",
                                             "screen_loaded(clip(_root.screens.screen1))", "capture title_after_box"}),
            "");
  // The title is on the screen again.
  EXPECT_GT(road::inkRuns(p.work / "captures" / "title_after_box.png", 150, 130, 490, 200), 5);
}
