// The program's command line: a value that is not what its option takes is
// refused with the usage text and status 2 before anything starts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
  int status = -1;
  std::string output;   // stdout and stderr together
};

// A value taken as something else starts the program, which has no disc here
// and no frame limit: the time limit ends it, and the status says so.
ProgramRun runProgram(const std::string& arguments) {
  ProgramRun r;
  FILE* pipe = popen(("env -u HOST_DISC_DIR timeout 300 " + std::string(PROGRAM_PATH) + " --headless " + arguments +
                      " 2>&1").c_str(),
                     "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

TEST(ProgramOptions, ValuesThatAreNotWholeNumbersInRangeGetTheUsage) {
  const char* const rows[] = {"--frames abc", "--frames -1", "--frames 12x", "--frames ''", "--frames 1.5",
                              "--frames 99999999999999999999", "--scale 0", "--scale -2", "--scale abc",
                              "--scale 99999999"};
  for (const char* arguments : rows) {
    const ProgramRun r = runProgram(arguments);
    EXPECT_EQ(r.status, 2) << arguments << "\n" << r.output;
    EXPECT_NE(r.output.find("usage: "), std::string::npos) << arguments << "\n" << r.output;
    EXPECT_NE(r.output.find("bad value for --"), std::string::npos) << arguments << "\n" << r.output;
  }
}

// 0 frames is no limit, and a scale of 1 the smallest window: both are taken,
// so the run goes on to the next option (refused here, before anything starts).
TEST(ProgramOptions, ZeroFramesAndScaleOneAreTaken) {
  for (const char* arguments : {"--frames 0 --bogus", "--scale 1 --bogus", "--frames 300 --scale 2 --bogus"}) {
    const ProgramRun r = runProgram(arguments);
    EXPECT_EQ(r.status, 2) << arguments << "\n" << r.output;
    EXPECT_NE(r.output.find("unknown option or missing value: --bogus"), std::string::npos) << arguments << "\n"
                                                                                          << r.output;
    EXPECT_EQ(r.output.find("bad value"), std::string::npos) << arguments << "\n" << r.output;
  }
}
