// The first level's story, played on the unattended disc up to the chain into
// the rhythm level: Pim's voiced, subtitled greeting and his question with its
// two answers, the answer chosen with the Remote and his reply to it, then
// the Door's map and its theatre, which warps on to the rhythm level.
//
// The clicks on Pim and the Door are the level program's click handlers run
// by the automation's "call" (they take no arguments for that reason); the
// conversation and the map are played with the Remote, each step waiting on
// what the program showed.

#include <gtest/gtest.h>

#include <fstream>

#include "road.h"

namespace {

TEST(Road, TheFirstLevelsStoryPlaysUpToTheRhythmLevel) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("story");
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A1.lvl)\n"
                                                             "wait(time=2)\n"
                                                             "call(signature=void Pim_onClick())\n"
                                                             "wait(time=8)\n"
                                                             "call(signature=void Door_onClick())\n"
                                                             "wait(time=20)\n"
                                                             "exitGame()\n";
  p.nand = work / "nand";
  // The question's options show at once: Down to the second answer, A to give
  // it; A again once Pim's reply shows ends the conversation; on the map the
  // theatre is the first place shown, and A chooses it. The frame limit,
  // reached while the rhythm level loads, lets its continue prompt go by
  // (the prompt reads no Remote yet), and the automation ends the run there.
  p.padScript =
      "0 connect=remote\n"
      "@conversation_text_intro_over\n"
      "1 buttons=DOWN\n"
      "1.3 buttons=none\n"
      "2 buttons=A\n"
      "2.3 buttons=none\n"
      "@conversation_text_intro_over\n"
      "3 buttons=A\n"
      "3.3 buttons=none\n"
      "@vAddMapLocation(true, \"back\"\n"
      "2 buttons=A\n"
      "2.3 buttons=none\n";
  p.frames = 1800;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output.substr(out.run.output.size() > 4000 ? out.run.output.size() - 4000 : 0);
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report";
  EXPECT_EQ(road::missingInOrder(out.trace, {"sound Play_Pim_Hello_01",
                                             "vSetText(\"Nelka! Have you seen my book anywhere?\")",
                                             "sound Play_Pim_Ask_01",
                                             "vSetTitleText(\"Will you help me look for it?\")",
                                             "vAddOptionText(\"I'll find your book, Pim.\")",
                                             "vAddOptionText(\"Maybe later, Pim.\")",
                                             "flash-callback list_focus_gained(",
                                             "sound Play_Pim_Later_01",
                                             "vSetBodyText(\"Oh. Come back when you can.\")",
                                             "vAddMapLocation(true, \"blackbox_theater\", \"unlocked\")",
                                             "disc-open world/Rhythm_Mardrake.lvl"}),
            "");
  EXPECT_EQ(road::count(out.trace, "vAddOptionText("), 2u);
  EXPECT_EQ(road::count(out.trace, "sound Play_Pim_Where_01"), 0u) << "the answer not chosen has no reply";
}

}  // namespace
