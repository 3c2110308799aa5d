/*
 * Tests the game's memory usage reports: the per-class actor report, the cinematic report, the
 * order of the sections in the combined report, and the report files written for a level. The
 * fixture starts a fresh script machine for each test and adds actors whose reported size the test
 * chooses. It captures a report by calling the chosen report member of the game on a memory stream
 * over a zeroed buffer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/memory_stream.h"
#include "core/message_table.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "game_base_test_classes.h"

namespace {

// Reports a byte count fixed by the test, so the report's average and total can be worked out in
// advance.
class SizedThing : public CLevelThing {
public:
  explicit SizedThing(int bytes) : bytes_(bytes) {}
  int getMemorySizeInBytes() override { return bytes_; }

private:
  int bytes_;
};

class MemoryReport : public ::testing::Test {
protected:
  void SetUp() override {
    VelmorVirtualMachine::init();
    registerGameBaseTestClasses();
  }
  void TearDown() override {
    game.unloadLevel();
    VelmorVirtualMachine::kill();
  }
  // The stream gets one byte less than the buffer, so the buffer's last zero byte is never written
  // over. Only the bytes counted by tell() are returned.
  std::string report(bool verbose, void (CGameBase::*part)(COutStream&, bool)) {
    std::vector<char> buffer(1 << 20, 0);
    COutStreamMemory out(buffer.data(), int(buffer.size()) - 1);
    (game.*part)(out, verbose);
    return std::string(buffer.data(), size_t(out.tell()));
  }
  // snprintf cuts a name that is too long to the size of the actor's name field.
  void add(const char* name, int bytes) {
    SizedThing* actor = new SizedThing(bytes);
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    game.addActorToList(actor);
  }
  CGameBase game;
};

}  // namespace

TEST_F(MemoryReport, ActorsByClassWithAverageAndTotal) {
  add("a", 1000);
  add("b", 1000);
  add("c", 1001);
  // Worked numbers: 1000 + 1000 + 1001 = 3001 bytes, and 3001 / 3 shows as 1000 each, cut down to
  // a whole number. In the short form, 3001 / 1024 is about 2.93, shown as 2.9K.
  EXPECT_EQ(report(true, &CGameBase::getActorMemoryUsageReport),
            "Memory usage for actors by type\n"
            "CLevelThing                       3 @   1000ea =    3001 bytes\n"
            "---------------------------------------\n"
            "TOTAL                             3                 3001 bytes\n");
  EXPECT_EQ(report(false, &CGameBase::getActorMemoryUsageReport), "3 actors: 2.9K\n");
}

TEST_F(MemoryReport, NoCinematicsReportsZero) {
  EXPECT_EQ(report(false, &CGameBase::getCinematMemoryUsageReport), "0 cinemats: 0.0K\n");
  EXPECT_EQ(report(true, &CGameBase::getCinematMemoryUsageReport),
            "Memory usage for cinemats\n---------------------------------------\n"
            "TOTAL                             0                    0 bytes\n");
}

TEST_F(MemoryReport, SectionsInOrder) {
  const std::string text = report(false, &CGameBase::getMemoryUsageReport);
  size_t at = 0;
  // Each header is searched for from the end of the previous match, so a missing or moved section
  // fails the test.
  for (const char* header :
       {"\n\n-- Memory 1 Stats ----------------------------------\nLargest available block: ",
        "Largest available block at program startup: ", "Code, stack, static data, OS overhead, etc: ",
        "\n-- Memory 2 Stats ----------------------------------\n", "Actual available memory (64MB budget) (MEM2): ",
        "\n-- Set geometry ------------------------------------\n", "\n-- Textures ----------------------------------------\n",
        "\n-- Skeletal models and animations ------------------\n", "\n-- Simple models -----------------------------------\n",
        "\n-- Actors ------------------------------------------\n0 actors: 0.0K\n",
        "\n-- Particle FX effects --------------------------------\n",
        "\n-- POD ---------------------------------------------\n", "\n-- Sound -------------------------------------------\n",
        "\n-- Cinemat -----------------------------------------\n0 cinemats: 0.0K\n",
        "\n-- Fonts -----------------------------------\n", "\n-- Scaleform -----------------------------------\n",
        "Stack Trace: 0 bytes, 0.0K\n"}) {
    const size_t found = text.find(header, at);
    ASSERT_NE(found, std::string::npos) << header << "\n" << text;
    at = found + std::strlen(header);
  }
  // A "Misc" header appears only in the verbose report.
  EXPECT_EQ(text.find("\n-- Misc"), std::string::npos);   // headers of the verbose report only
}

TEST_F(MemoryReport, DumpFileNamesWithAndWithoutSuffix) {
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  // The dump writes into the current directory, so the test moves to a temporary directory named
  // after the process id.
  const auto dir = std::filesystem::temp_directory_path() / ("h68_memdump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  std::snprintf(game.levelName, sizeof game.levelName, "test");
  const std::string code = getPlatformCode(ePlatformWII);
  EXPECT_TRUE(game.dumpMemoryReports(nullptr));
  EXPECT_TRUE(game.dumpMemoryReports("a"));
  EXPECT_TRUE(std::filesystem::exists("level_mem_" + code + "_test.txt"));
  EXPECT_TRUE(std::filesystem::exists("level_mem_" + code + "_test_a.txt"));
  std::ifstream in("level_mem_" + code + "_test_a.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The suffixed dump holds a "Misc" header, so it contains the verbose report.
  EXPECT_NE(text.find("\r\n-- Misc --------------------------------------------\r\n"), std::string::npos);   // text mode
  // A level name whose folder does not exist makes the file impossible to create, and the dump
  // returns false.
  std::snprintf(game.levelName, sizeof game.levelName, "no_such_dir/test");
  EXPECT_FALSE(game.dumpMemoryReports(nullptr));
  // The old directory is restored before the temporary one is removed, so that removing it does
  // not delete the working directory.
  ASSERT_EQ(::chdir(here), 0);
  std::filesystem::remove_all(dir);
}
