// scripts/play, the window's way in: after a reset or a restart of the console
// it starts the game again with the same options; any other end is passed on.
// A stand-in program takes the game's place (PLAY_PROGRAM), so nothing is
// built: it logs each start and ends with the next status of its list.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "road.h"

namespace {

// The checkout: data/disc.manifest's grandparent.
road::fs::path checkout() { return road::fs::path(DISC_MANIFEST).parent_path().parent_path(); }

std::string readAll(const road::fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A program that appends "<its arguments> | <HOST_DISC_DIR>" to work/starts and
// exits with the first status left in work/statuses (one a line), which it
// takes off the list; "wait" instead waits for SIGTERM and ends as the game
// does on the power button (0).
road::fs::path writeStandIn(const road::fs::path& work) {
  const road::fs::path program = work / "stand_in";
  std::ofstream out(program);
  out << "#!/usr/bin/env bash\n"
         "work=$(dirname \"$0\")\n"
         "echo \"$* | ${HOST_DISC_DIR:-}\" >> \"$work/starts\"\n"
         "status=$(head -n 1 \"$work/statuses\")\n"
         "tail -n +2 \"$work/statuses\" > \"$work/statuses.next\"\n"
         "mv \"$work/statuses.next\" \"$work/statuses\"\n"
         "if [ \"$status\" = wait ]; then\n"
         "  trap 'exit 0' TERM\n"
         "  touch \"$work/waiting\"\n"
         "  while :; do sleep 0.05; done\n"
         "fi\n"
         "exit \"$status\"\n";
  out.close();
  road::fs::permissions(program, road::fs::perms::owner_all);
  return program;
}

std::string playCommand(const road::fs::path& program) {
  return "cd '" + checkout().string() + "' && exec env -u DISPLAY -u WAYLAND_DISPLAY PLAY_PROGRAM='" + program.string() +
         "' scripts/play --lockstep --frames 9";
}

}  // namespace

TEST(PlayScript, AResetOrARestartStartsTheGameAgainWithTheSameOptions) {
  struct Case {
    const char* statuses;   // the stand-in's ends, in order
    int starts;             // how many times the script starts it
    int status;             // what the script ends with
  } cases[] = {
      {"5\n4\n7\n", 3, 7},   // restart, reset, then the console menu: ended
      {"5\n0\n", 2, 0},      // restart, then the power button
      {"3\n5\n", 1, 3},      // the fatal screen ends it
      {"8\n", 1, 8},         // the data-management screen too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statuses);
    const road::fs::path work = road::scratch("play_script");
    std::ofstream(work / "statuses") << c.statuses;
    const road::Run run = road::shell(playCommand(writeStandIn(work)));
    EXPECT_EQ(run.status, c.status) << run.output;
    std::string expected;
    for (int i = 0; i < c.starts; ++i) expected += "--lockstep --frames 9 | build/disc\n";
    EXPECT_EQ(readAll(work / "starts"), expected);
  }
}

// SIGTERM sent to the script is the power button of the game it runs: the game
// ends (no window left behind) and the script with it.
TEST(PlayScript, SigtermReachesTheGame) {
  const road::fs::path work = road::scratch("play_script_term");
  std::ofstream(work / "statuses") << "wait\n5\n";
  const std::string command = "(" + playCommand(writeStandIn(work)) + ") & pid=$!; " +
                              "for i in $(seq 400); do [ -e '" + (work / "waiting").string() +
                              "' ] && break; sleep 0.05; done; kill -TERM $pid; wait $pid";
  const road::Run run = road::shell(command);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readAll(work / "starts"), "--lockstep --frames 9 | build/disc\n") << "not started again";
}
