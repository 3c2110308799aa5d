/*
 * Tests the host disc layer against a temporary directory mounted as the disc: name lookup, entry
 * numbering, directory listing, reads on the worker, and hooks that inject drive statuses, failed
 * reads, held reads and a wrong disc. gtest builds a new fixture for each test, so each test
 * starts with its own freshly mounted tree, and TearDown calls hostDiscResetTroubles after it.
 * Read tests queue a request, call hostDiscWaitIdle, then check the result recorded by the
 * callback and the command block's status.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include "host/disc/dvd.h"
#include "host/disc_test_tree.h"

namespace {

class HostDisc : public ::testing::Test {
protected:
  // The tree has a root file, a file two levels down, one in World and an empty directory, so
  // lookup, numbering and listing each meet every shape. Mounting comes last, once every file
  // exists.
  void SetUp() override {
    tree_.add("icon.tga", DiscTestTree::pattern(40));
    tree_.add("World/Level1/Data.BIN", DiscTestTree::pattern(300, 1));
    tree_.add("World/readme.txt", DiscTestTree::pattern(5, 2));
    tree_.addDirectory("empty");
    ASSERT_TRUE(tree_.mount());
  }
  void TearDown() override { hostDiscResetTroubles(); }
  DiscTestTree tree_;
};

// Atomic because the completion callback may run on the worker thread while the test thread reads
// the value.
std::atomic<int32_t> gLastResult{0};
void recordResult(int32_t result, DVDFileInfo*) { gLastResult = result; }

}  // namespace

// Every spelling should reach the same entry: case is folded, backslashes count as separators, and
// '.', doubled separators and a '..' that stays inside the disc all collapse.
TEST_F(HostDisc, NamesMatchWithoutCaseAndWithEitherSeparator) {
  int32_t entry = DVDConvertPathToEntrynum("/World/Level1/Data.BIN");
  ASSERT_GT(entry, 0);
  for (const char* name : {"world/level1/data.bin", "\\WORLD\\LEVEL1\\DATA.bin", "world/./level1//data.bin",
                           "world/level1/../level1/data.bin"})
    EXPECT_EQ(DVDConvertPathToEntrynum(name), entry) << name;
}

// "world/readme.txt/.." is refused even though it would fold back to World, because a file cannot
// be walked through as if it were a directory.
TEST_F(HostDisc, NothingOutsideTheDiscCanBeReached) {
  for (const char* name : {"../icon.tga", "/../icon.tga", "world/../../icon.tga", "c:/icon.tga", "missing.txt",
                           "icon.tga/x", "world/readme.txt/.."})
    EXPECT_EQ(DVDConvertPathToEntrynum(name), -1) << name;
  // The host path of the disc directory itself is not a disc name either.
  std::string hostPath = tree_.root() + "/icon.tga";
  EXPECT_EQ(DVDConvertPathToEntrynum(hostPath.c_str()), -1);
}

// Names sort case-folded ("empty" < "icon.tga" < "world"), and each directory is followed at once
// by its own contents.
TEST_F(HostDisc, EntryNumbersAreStableAndDepthFirstInFoldedOrder) {
  // Root 0; "empty" 1, "icon.tga" 2, "World" 3, "Level1" 4, "Data.BIN" 5, "readme.txt" 6.
  EXPECT_EQ(DVDConvertPathToEntrynum("/"), 0);
  EXPECT_EQ(DVDConvertPathToEntrynum("empty"), 1);
  EXPECT_EQ(DVDConvertPathToEntrynum("icon.tga"), 2);
  EXPECT_EQ(DVDConvertPathToEntrynum("world/level1/data.bin"), 5);
  EXPECT_EQ(DVDConvertPathToEntrynum("world/readme.txt"), 6);
  // Mounting the same tree again must give the same numbers.
  ASSERT_TRUE(tree_.mount());
  EXPECT_EQ(DVDConvertPathToEntrynum("world/readme.txt"), 6);

  DVDFileInfo file;
  // Entry 3 is World, a directory, so a fast open refuses it.
  EXPECT_FALSE(DVDFastOpen(3, &file));  // a directory
  ASSERT_TRUE(DVDFastOpen(5, &file));
  EXPECT_EQ(file.length, 300u);
  EXPECT_TRUE(DVDClose(&file));
}

TEST_F(HostDisc, DirectoriesListTheirEntries) {
  DVDDir dir;
  ASSERT_TRUE(DVDOpenDir("/WORLD", &dir));
  std::set<std::string> names;
  DVDDirEntry entry;
  while (DVDReadDir(&dir, &entry)) names.insert(std::string(entry.name) + (entry.isDir ? "/" : ""));
  DVDCloseDir(&dir);
  EXPECT_EQ(names, (std::set<std::string>{"Level1/", "readme.txt"}));
  EXPECT_FALSE(DVDOpenDir("icon.tga", &dir));
  EXPECT_FALSE(DVDOpenDir("nowhere", &dir));
}

TEST_F(HostDisc, ReadsCompleteOnTheWorkerWithZerosPastTheEndAndNothingBeyondIt) {
  DVDFileInfo file;
  // 40 bytes rounded up to the 32-byte read unit gives 64 readable bytes, and bytes 40..63 read as
  // zeros.
  ASSERT_TRUE(DVDOpen("icon.tga", &file));  // 40 bytes: readable up to 64
  alignas(32) uint8_t buffer[96];
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 64, 0, &recordResult, 2));
  hostDiscWaitIdle();
  EXPECT_EQ(gLastResult.load(), 64);
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 0);
  std::vector<uint8_t> expected = DiscTestTree::pattern(40);
  EXPECT_EQ(std::memcmp(buffer, expected.data(), 40), 0);
  for (int i = 40; i < 64; ++i) EXPECT_EQ(buffer[i], 0) << i;

  // Started inside the file, a read runs past its end however far its
  // rounding takes it; started at the end or after, it reads nothing.
  std::memset(buffer, 0xEE, sizeof buffer);
  // Offset 36 lies inside the file, so all 96 bytes arrive: 4 file bytes, then 92 zeros, with a
  // result of 96.
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 96, 36, &recordResult, 2));
  hostDiscWaitIdle();
  EXPECT_EQ(gLastResult.load(), 96);
  EXPECT_EQ(std::memcmp(buffer, expected.data() + 36, 4), 0);
  for (int i = 4; i < 96; ++i) ASSERT_EQ(buffer[i], 0) << i;
  for (int offset : {40, 64}) {
    // Presetting -7 proves the callback really ran and reported 0 for a read starting at or past
    // the end.
    gLastResult = -7;
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 32, offset, &recordResult, 2));
    hostDiscWaitIdle();
    EXPECT_EQ(gLastResult.load(), 0) << offset;
  }

  // The disc's alignment rules.
  EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer + 1, 32, 0, &recordResult, 2));
  // A length of 33 and an offset of 2 are refused. Offset 36 above was accepted, so offsets need
  // not be multiples of 32.
  EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer, 33, 0, &recordResult, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer, 32, 2, &recordResult, 2));
  DVDClose(&file);
  EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer, 32, 0, &recordResult, 2));
}

TEST_F(HostDisc, InjectedDriveStatusLastsItsPollsAndHoldsReads) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("icon.tga", &file));
  alignas(32) uint8_t buffer[64];
  // Status 4 begins after one ordinary poll and lasts three polls. A read queued in the meantime
  // stays at block status 2 until those polls are used up, then completes.
  hostDiscInjectDriveStatus(4, 3, 1);
  EXPECT_EQ(DVDGetDriveStatus(), 0);  // the delay: one ordinary poll
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 32, 0, &recordResult, 2));
  hostDiscWaitIdle();
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 2);  // waits for the drive
  EXPECT_EQ(DVDGetDriveStatus(), 4);
  EXPECT_EQ(DVDGetDriveStatus(), 4);
  EXPECT_EQ(DVDGetDriveStatus(), 4);
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
  hostDiscWaitIdle();
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 0);
  EXPECT_EQ(DVDGetDriveStatus(), 0);
  DVDClose(&file);
}

TEST_F(HostDisc, FailedReadEndsWithItsStatusAndCancelStopsAQueuedRead) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("icon.tga", &file));
  alignas(32) uint8_t buffer[32];
  // The callback gets -1 while the block keeps the injected status 10.
  hostDiscFailNextRead(10);
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 32, 0, &recordResult, 2));
  hostDiscWaitIdle();
  EXPECT_EQ(gLastResult.load(), -1);
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 10);

  // Holding keeps the read queued, so a second request on the same block is refused, the drive
  // reports 1, and the cancel wins. The callback never runs (12345 stays) and the buffer is left
  // untouched.
  hostDiscHoldReads(true);
  gLastResult = 12345;
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 32, 0, &recordResult, 2));
  EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer, 32, 0, &recordResult, 2));  // its block is in use
  EXPECT_EQ(DVDGetDriveStatus(), 1);
  EXPECT_TRUE(DVDCancel(&file.cb));
  hostDiscHoldReads(false);
  hostDiscWaitIdle();
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 10);
  EXPECT_EQ(gLastResult.load(), 12345);
  EXPECT_EQ(buffer[0], 0xEE);
  DVDClose(&file);
}

TEST_F(HostDisc, WrongDiscAbandonsQueuedReadsUntilReplaced) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("icon.tga", &file));
  alignas(32) uint8_t buffer[32];
  hostDiscHoldReads(true);
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 32, 0, &recordResult, 2));
  // For two polls the queued read's block and the drive both report 6. After that the read is
  // abandoned as canceled and the drive returns to 0.
  hostDiscSimulateWrongDisc(2);
  hostDiscHoldReads(false);
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 6);
  EXPECT_EQ(DVDGetDriveStatus(), 6);
  EXPECT_EQ(DVDGetDriveStatus(), 6);
  hostDiscWaitIdle();
  EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), 10);
  EXPECT_EQ(gLastResult.load(), kDVDResultCanceled);
  EXPECT_EQ(DVDGetDriveStatus(), 0);
  DVDClose(&file);
}

TEST_F(HostDisc, DiscCheckReportsADisc) {
  // Static so the captureless lambda, which converts to a plain function pointer, can still reach
  // it.
  static std::atomic<int32_t> seen{-5};
  DVDCommandBlock block;
  ASSERT_TRUE(DVDCheckDiskAsync(&block, [](int32_t result, DVDCommandBlock*) { seen = result; }));
  hostDiscWaitIdle();
  EXPECT_EQ(seen.load(), 1);
}
