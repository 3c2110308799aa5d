// The HOME menu's choices in the front end after a level: a save standing
// in the yard continued, paused and quit to the main menu, and HOME pressed
// there. Its three labels read letter for letter as on a fresh front end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cast/save_data.h"
#include "host/homemenu/hbm.h"
#include "road.h"

namespace {

// HOME held as a hand holds it, the menu captured, B back to the game, the
// power button.
std::string homeMenuCaptured() {
  return "1 buttons=HOME\n1.25 buttons=none\n@sound Pause_Audio\n1 capture=home\n"
         "1.5 buttons=B\n1.7 buttons=none\n@sound Unpause_Audio\n1 power\n";
}

// The light pixels of a choice's box in a capture: its letters (white, or
// the cursor's yellow), whatever the dimmed picture behind the box shows.
std::vector<bool> letters(const road::Picture& p, int item) {
  const HBMItemArea a = hostHBMItemArea(item);
  const auto px = [](float x) { return int(320.0f + x * 320.0f); };
  const auto py = [](float y) { return int((240.0f + y * 240.0f) * 448.0f / 480.0f); };
  std::vector<bool> mask;
  if (p.width != 640 || p.height != 448) return mask;
  for (int y = py(a.top) + 1; y < py(a.bottom) - 1; ++y)
    for (int x = px(a.left) + 1; x < px(a.right) - 1; ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      mask.push_back(c[0] >= 160 && c[1] >= 140);
    }
  return mask;
}

}  // namespace

TEST(RoadHomeLabels, TheHomeMenusLabelsReadInTheFrontEndAfterTheYard) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("home_labels");
  const auto run = [&](const std::string& name, const std::string& script) {
    road::Play p;
    p.disc = road::discRoot() / "disc";
    p.work = work / name;
    p.nand = work / "nand";
    p.frames = 20000;
    p.capture = true;
    p.padScript = script;
    return road::play(p);
  };
  ASSERT_TRUE(road::storeStorySave(work / "nand", "E1A2.lvl", [](CPersistData&) {}));
  // The menu on a fresh front end, then in a new run after the yard: the
  // first menu of that run, as a player meets it.
  const road::Played fresh = run("fresh", road::kToMainMenu + homeMenuCaptured());
  ASSERT_EQ(road::missingInOrder(fresh.trace, {"capture home"}), "") << road::traceText(fresh.trace);
  const road::Played yard =
      run("yard", road::kToMainMenu + road::mainMenuRow(0) +
                      "@disc-open world/E1A2.lvl\n@inventory_arrived_at_state(\"inactive\")\n"
                      "1 buttons=PLUS\n@vPushScreen(\"FlurbScreen.swf\")\n0 buttons=none\n@set_screen_state(1)\n"
                      "1 buttons=MINUS\n1.2 buttons=none\n@vSetText(\"\", \"Are you sure you want to quit?\")\n"
                      "@list_focus_gained\n1 buttons=A\n1.2 buttons=none\n"
                      "@vPushScreen(\"GenericListScreen.swf\")\n"
                      "@list_focus_gained(clip(_root.screens.screen1.r_list), 0)\n" +
                      homeMenuCaptured());
  EXPECT_EQ(yard.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << yard.run.output;
  ASSERT_EQ(road::missingInOrder(yard.trace, {"disc-open world/E1A2.lvl", "vSetText(\"\", \"Are you sure you want to quit?\")",
                                              "vPushScreen(\"GenericListScreen.swf\")", "capture home"}),
            "")
      << road::traceText(yard.trace);
  const road::Picture before = road::readPicture(work / "fresh" / "captures" / "home.png");
  const road::Picture after = road::readPicture(work / "yard" / "captures" / "home.png");
  for (int item = 0; item < 3; ++item) {
    const std::vector<bool> a = letters(before, item), b = letters(after, item);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    size_t ink = 0, differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      ink += a[i];
      differ += a[i] != b[i];
    }
    // The letters' soft edges lie over the dimmed menu behind them, whose
    // background video runs on: a few of their pixels may cross the line.
    EXPECT_GT(ink, 150u) << "choice " << item << " has no letters on a fresh front end";
    EXPECT_LE(differ, ink / 50) << "choice " << item << ": " << differ << " of its " << ink
                                << " letter pixels differ after the yard (" << (work / "yard" / "captures" / "home.png")
                                << ")";
  }
}

