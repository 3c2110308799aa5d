/*
 * Tests CGameBase::initFileSystem on a temporary disc. With the five archives present and no
 * marker file, it turns pods on and staging off and chains pod lookup before loose files, dropping
 * any lookup hook set earlier. With staging.yes, the staging area is looked up before loose files,
 * and skipmip.yes sets gForceSkipFirstMIP. The fixture resets the file system state and the MIP
 * flag before and after each test, because both are globals that later tests would see.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/pod.h"
#include "core/temp_disc.h"
#include "framework/file_system_setup.h"
#include "render/texture.h"
#include "tools/pod_writer.h"

namespace {

class FileSystemSetup : public ::testing::Test {
protected:
  void SetUp() override {
    resetFileSystemState();
    gForceSkipFirstMIP = false;
  }
  void TearDown() override {
    resetFileSystemState();
    gForceSkipFirstMIP = false;
  }

  static std::string readAll(const char* name) {
    CInStreamFile in(name, eFileModeBinary);
    std::string text;
    // Reads one byte at a time until getChar returns a negative value.
    for (int c; (c = in.getChar()) >= 0;) text += char(c);
    return text;
  }

  TempDisc disc_;
  CGameBase game_;
};

}  // namespace

TEST_F(FileSystemSetup, ShippedChainIsArchivesThenLooseFiles) {
  disc_.file("data/tweak.txt", "loose");
  for (const char* name : {"WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"}) {
    std::vector<uint8_t> pod;  // the required archives, empty
    // Written with no entries, so a lookup in them finds nothing and falls through to the loose
    // file.
    ASSERT_TRUE(writePodArchive({}, SPodWriterOptions{}, pod));
    disc_.file(name, pod);
  }
  disc_.mount();
  addGetFileInfoHook(&getStagingAreaFileInfo);  // whatever was there goes
  // Set the opposite way from the expected result, to show that initFileSystem sets both flags
  // itself.
  gUsePods = false;
  gUseStagingArea = true;

  game_.initFileSystem();
  EXPECT_FALSE(game_.checkUseStagingArea());
  EXPECT_TRUE(gUsePods);
  EXPECT_FALSE(gUseStagingArea);
  ASSERT_EQ(getFileInfoHookCount, 2);
  EXPECT_EQ(getFileInfoHookList[0], &getFileInfoPod);
  EXPECT_EQ(getFileInfoHookList[1], &getLocalFileInfo);
  EXPECT_FALSE(gForceSkipFirstMIP);
  // A different case and a backslash still find data/tweak.txt.
  EXPECT_EQ(readAll("Data\\Tweak.txt"), "loose");

  game_.initFileSystem();  // may run again
  EXPECT_EQ(getFileInfoHookCount, 2);
  // A second run mounts no archive twice: the count stays at 5.
  EXPECT_EQ(gPod->podCount, 5);
  gPod->kill();
}

TEST_F(FileSystemSetup, StagingMarkerPutsTheStagingAreaFirst) {
  disc_.file("staging.yes", "");
  disc_.file("skipmip.yes", "");
  disc_.file("data/tweak.txt", "loose");
  disc_.file("data/common.txt", "loose common");
  disc_.file("editdata/staging/wii/data/tweak.txt", "staged");
  disc_.file("editdata/staging/wiicommon/data/common.txt", "staged common");
  disc_.mount();

  game_.initFileSystem();
  EXPECT_TRUE(game_.checkUseStagingArea());
  EXPECT_FALSE(gUsePods);
  EXPECT_TRUE(gUseStagingArea);
  ASSERT_EQ(getFileInfoHookCount, 2);
  EXPECT_EQ(getFileInfoHookList[0], &getStagingAreaFileInfo);
  EXPECT_EQ(getFileInfoHookList[1], &getLocalFileInfo);
  EXPECT_TRUE(gForceSkipFirstMIP) << "textures drop their top level";

  // Files under the platform's staging folders, wii and wiicommon, are found before the loose
  // copies.
  EXPECT_EQ(readAll("Data\\Tweak.txt"), "staged");
  EXPECT_EQ(readAll("Data\\Common.txt"), "staged common");
  EXPECT_EQ(readAll("staging.yes"), "");  // not staged: the loose file
}
