/*
 * Runs asynchronous and synchronous disc reads against a mounted test tree that holds a 1000-byte
 * patterned file and a 40-byte icon. What lands in memory is compared with the same pattern kept
 * in file_. An asynchronous read is begun for a handle, polled with asyncLoadGetStatus until it
 * leaves 2 (in progress), then closed; tests expect 3 on success, -1 on failure and 0 for a closed
 * or out-of-range handle. Host drive hooks hold reads, fail them or inject drive statuses for a
 * set number of polls. TearDown clears these, shuts the asynchronous reader down and waits for the
 * drive to go idle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/file_info.h"
#include "host/disc_test_tree.h"
#include "host/os/os_fatal.h"
#include "platform/disc_error.h"
#include "core/disc_read.h"

namespace {

// This is the size of Level.bin, and infoFor derives each request's file size from it.
constexpr int kFileSize = 1000;

struct HostExitCalled {
  int code;
  std::string text;
};
// It is thrown in place of the host exiting, so a test can catch the exit code and report text and
// carry on.
[[noreturn]] void throwingExit(int code, const char* text) { throw HostExitCalled{code, text ? text : ""}; }

class DiscReads : public ::testing::Test {
protected:
  void SetUp() override {
    // file_ is filled by the same pattern call below and is the reference for every byte read.
    tree_.add("Data/Level.bin", DiscTestTree::pattern(kFileSize));
    tree_.add("icon.tga", DiscTestTree::pattern(40, 9));
    ASSERT_TRUE(tree_.mount());
    initAsyncIO();
    file_ = DiscTestTree::pattern(kFileSize);
  }
  void TearDown() override {
    hostDiscResetTroubles();
    killAsyncIO();
    hostDiscWaitIdle();
    gUseStagingArea = false;
  }

  // Describes the file as a read sees it: its data starts dataOffset bytes into the disc file, and
  // its size is what remains of the 1000 bytes.
  static SFileInfo infoFor(const char* path, int dataOffset = 0) {
    SFileInfo info;
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.physicalName, sizeof info.physicalName, "%s", path);
    info.physical.entryNum = DVDConvertPathToEntrynum(path);
    info.offset = dataOffset;
    info.size = kFileSize - dataOffset;
    return info;
  }

  // Polls until the read leaves "in progress"; the drive is let run between polls.
  static int finish(int handle) {
    // After 1000 polls a read still in progress is returned as 2, which fails every check for 3.
    for (int i = 0; i < 1000; ++i) {
      int status = asyncLoadGetStatus(handle);
      if (status != 2) return status;
      hostDiscWaitIdle();
    }
    return 2;
  }

  DiscTestTree tree_;
  std::vector<uint8_t> file_;
};

}  // namespace

TEST_F(DiscReads, UnalignedRequestsAreDeliveredByteExactThroughTheBounceBuffer) {
  const struct {
    int dataOffset, offset, length, misalign;
  } cases[] = {
      {0, 37, 100, 0},   // unaligned offset
      {0, 64, 100, 3},   // unaligned destination
      {0, 3, 1, 1},      // both, one byte
      {5, 0, 100, 0},    // aligned request, but the data starts at an odd disc position
      {100, 900 - 100 - 50, 50, 0},  // up to the file's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataOffset << " " << c.offset << " " << c.length << " " << c.misalign);
    alignas(32) uint8_t buffer[512];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint8_t* destination = buffer + c.misalign;
    // In the last case the data starts at 100, which leaves a 900-byte file, and 750 + 50 reaches
    // exactly its end.
    int handle = asyncLoadBegin(infoFor("data/level.bin", c.dataOffset), c.offset, c.length, destination);
    ASSERT_GE(handle, 1);
    ASSERT_LE(handle, 15);
    // These requests go through a separate buffer first, so readBuffer must differ from the
    // destination.
    EXPECT_NE(loadList[handle].readBuffer, destination);
    EXPECT_EQ(finish(handle), 3);
    EXPECT_EQ(std::memcmp(destination, file_.data() + c.dataOffset + c.offset, size_t(c.length)), 0);
    // Bytes after and before the requested range must keep their 0xEE fill, which shows only the
    // requested bytes were copied out.
    for (int i = c.misalign + c.length; i < int(sizeof buffer); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    for (int i = 0; i < c.misalign; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    asyncLoadClose(handle);
    EXPECT_EQ(asyncLoadGetStatus(handle), 0);
  }
}

TEST_F(DiscReads, AlignedRequestReadsTheRoundedLengthStraightIntoTheDestination) {
  alignas(32) uint8_t buffer[256];
  std::memset(buffer, 0xEE, sizeof buffer);
  int handle = asyncLoadBegin(infoFor("data/level.bin"), 64, 100, buffer);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(loadList[handle].readBuffer, buffer);
  // Offset 64 and the destination are both 32-aligned, so 100 rounds up to 128 and the read goes
  // straight in. Bytes 100 to 127 hold file data too, while byte 128 stays untouched.
  EXPECT_EQ(loadList[handle].readLength, 128);
  EXPECT_EQ(finish(handle), 3);
  EXPECT_EQ(std::memcmp(buffer, file_.data() + 64, 128), 0);
  EXPECT_EQ(buffer[128], 0xEE);
  asyncLoadClose(handle);

  // An archive's last member at a 4-aligned, not 32-aligned, position: the
  // rounded direct read runs 28 bytes past the end of the file and reads zeros
  // there.
  alignas(32) uint8_t tail[1024 + 32];
  std::memset(tail, 0xEE, sizeof tail);
  // 996 bytes from disc position 4 round up to 1024, so the read runs to position 1028.
  handle = asyncLoadBegin(infoFor("data/level.bin", 4), 0, kFileSize - 4, tail);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(loadList[handle].readBuffer, tail);
  EXPECT_EQ(finish(handle), 3);
  EXPECT_EQ(std::memcmp(tail, file_.data() + 4, kFileSize - 4), 0);
  for (int i = kFileSize - 4; i < 1024; ++i) ASSERT_EQ(tail[i], 0) << i;
  EXPECT_EQ(tail[1024], 0xEE);
  asyncLoadClose(handle);
}

TEST_F(DiscReads, InFlightReadsAreInProgressAndFifteenSlotsRunOut) {
  // Held reads stay in flight, so all 15 slots are still taken when the sixteenth begin is refused
  // with 0.
  hostDiscHoldReads(true);
  static uint8_t buffers[16][64];
  std::vector<int> handles;
  for (int i = 0; i < 15; ++i) {
    int handle = asyncLoadBegin(infoFor("data/level.bin"), i, 10, buffers[i]);
    ASSERT_EQ(handle, i + 1);
    handles.push_back(handle);
  }
  EXPECT_EQ(asyncLoadBegin(infoFor("data/level.bin"), 0, 10, buffers[15]), 0);
  EXPECT_EQ(asyncLoadGetStatus(handles[0]), 2);
  hostDiscHoldReads(false);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(finish(handles[size_t(i)]), 3);
    EXPECT_EQ(std::memcmp(buffers[i], file_.data() + i, 10), 0);
    asyncLoadClose(handles[size_t(i)]);
  }
  // Handles outside 1 to 15 report 0.
  EXPECT_EQ(asyncLoadGetStatus(0), 0);
  EXPECT_EQ(asyncLoadGetStatus(16), 0);
}

TEST_F(DiscReads, FilesNotOnTheDiscOrNotOpenableGiveNoHandle) {
  uint8_t buffer[64];
  SFileInfo missing = infoFor("data/nothing.bin");
  EXPECT_EQ(missing.physical.entryNum, -1);
  // A file with no entry number is refused before any slot is taken.
  EXPECT_EQ(asyncLoadBegin(missing, 0, 10, buffer), 0);

  gUseStagingArea = true;  // opened by path
  SFileInfo renamed = infoFor("data/level.bin");
  std::snprintf(renamed.physicalName, sizeof renamed.physicalName, "data/gone.bin");
  // With the staging area on, the read opens physicalName, so a name missing from the tree gives
  // no handle even though its entry number is valid.
  EXPECT_EQ(asyncLoadBegin(renamed, 0, 10, buffer), 0);
  // The upper-case name still opens the file, so lookup by path here ignores case.
  int handle = asyncLoadBegin(infoFor("DATA/LEVEL.BIN"), 10, 10, buffer);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(finish(handle), 3);
  EXPECT_EQ(std::memcmp(buffer, file_.data() + 10, 10), 0);
  asyncLoadClose(handle);
  // Neither refused begin nor the closed read may leave a slot in a nonzero state.
  for (int i = 1; i < kMaxAsyncLoads; ++i) EXPECT_EQ(loadList[i].state.load(), 0);
}

TEST_F(DiscReads, CommandsEndedWithoutDataFailTheRead) {
  // Each injected status ends the next command with no data, and the read must report -1.
  for (int status : {7, 9, 10}) {
    uint8_t buffer[64];
    hostDiscFailNextRead(status);
    int handle = asyncLoadBegin(infoFor("data/level.bin"), 1, 10, buffer);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(finish(handle), -1) << status;
    asyncLoadClose(handle);
  }
  uint8_t buffer[64];
  // The file has 1000 bytes, so a read starting at 1030 has nothing to return.
  int handle = asyncLoadBegin(infoFor("data/level.bin"), 1030, 30, buffer);  // starts past the file's end
  EXPECT_EQ(finish(handle), -1);
  asyncLoadClose(handle);
}

TEST_F(DiscReads, NoDiscStatusRunsTheErrorHandlingAndTheReadResumes) {
  uint8_t buffer[64];
  hostDiscInjectDriveStatusOnNextRead(4, 5);
  int handle = asyncLoadBegin(infoFor("data/level.bin"), 7, 40, buffer);
  ASSERT_NE(handle, 0);
  hostDiscWaitIdle();  // the drive has met the read and reports no disc
  // All five polls of no-disc status are still queued, so the first poll below meets the whole
  // outage.
  ASSERT_EQ(hostDiscInjectedPollsLeft(), 5);
  // One poll hands the status to the disc-error handling, which waits out
  // the whole outage.
  EXPECT_EQ(asyncLoadGetStatus(handle), 2);
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
  // The retry flag must be false again once the outage is over.
  EXPECT_FALSE(gWiiDVDRetry.load());
  EXPECT_EQ(finish(handle), 3);
  EXPECT_EQ(std::memcmp(buffer, file_.data() + 7, 40), 0);
  asyncLoadClose(handle);
}

TEST_F(DiscReads, ReadCutOffByAWrongDiscIsReissuedOnceItIsReplaced) {
  uint8_t buffer[64];
  hostDiscHoldReads(true);
  int handle = asyncLoadBegin(infoFor("data/level.bin"), 9, 30, buffer);
  ASSERT_NE(handle, 0);
  // The wrong disc is reported for three polls while the read is still held.
  hostDiscSimulateWrongDisc(3);
  hostDiscHoldReads(false);
  // The reissued read may already have completed by the time the poll returns.
  int status = asyncLoadGetStatus(handle);
  EXPECT_TRUE(status == 2 || status == 3) << status;
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
  EXPECT_EQ(finish(handle), 3);
  EXPECT_EQ(std::memcmp(buffer, file_.data() + 9, 30), 0);
  asyncLoadClose(handle);
}

TEST_F(DiscReads, ClosingAReadInFlightStopsIt) {
  for (int misalign : {0, 1}) {
    alignas(32) uint8_t buffer[128];
    std::memset(buffer, 0xEE, sizeof buffer);
    hostDiscHoldReads(true);
    int handle = asyncLoadBegin(infoFor("data/level.bin"), 0, 64, buffer + misalign);
    ASSERT_NE(handle, 0);
    // The read is closed while still held. Once the drive runs, neither the direct read (misalign
    // 0) nor the separate-buffer read (misalign 1) may write to the buffer.
    asyncLoadClose(handle);
    hostDiscHoldReads(false);
    hostDiscWaitIdle();
    for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xEE) << misalign;
  }
}

TEST_F(DiscReads, SynchronousReadRoundsTheLengthDownTo32) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("data/level.bin", &file));
  alignas(32) uint8_t buffer[128];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The arguments are length then offset: 100 rounds down to 96, read from offset 32, and byte 96
  // stays untouched. A length under 32 reads nothing.
  EXPECT_EQ(errorCheckDVDRead(&file, buffer, 100, 32), 96);
  EXPECT_EQ(std::memcmp(buffer, file_.data() + 32, 96), 0);
  EXPECT_EQ(buffer[96], 0xEE);
  EXPECT_EQ(errorCheckDVDRead(&file, buffer, 31, 0), 0);
  DVDClose(&file);
}

TEST_F(DiscReads, FailedSynchronousReadWritesNothingAfterItReturns) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("data/level.bin", &file));
  alignas(32) uint8_t buffer[64];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The drive loses the disc once the read is queued (after the two status
  // checks made before issuing it); the read is held so it cannot slip through.
  hostDiscHoldReads(true);
  hostDiscInjectDriveStatus(4, 2, 2);
  // The failure comes back as -1. The buffer is checked after the drive idles to show the cut-off
  // read wrote nothing later.
  EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1);
  hostDiscHoldReads(false);
  hostDiscWaitIdle();
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xEE);
  // The caller repeats it, and now it works.
  EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), 64);
  EXPECT_EQ(std::memcmp(buffer, file_.data(), 64), 0);
  DVDClose(&file);
}

TEST_F(DiscReads, SynchronousReadFailsOnCommandsEndedWithoutData) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("data/level.bin", &file));
  alignas(32) uint8_t buffer[64];
  for (int status : {7, 9, 10}) {
    hostDiscFailNextRead(status);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1) << status;
  }
  // With no trouble injected, the repeating read succeeds at once.
  EXPECT_EQ(errorCheckDVDReadRepeat(&file, buffer, 64, 0), 64);
  DVDClose(&file);
}

TEST_F(DiscReads, ReadThatKeepsFailingWithAQuietDriveStopsWithAFatalReport) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("data/level.bin", &file));
  alignas(32) uint8_t buffer[64];
  gtfoCalled = 0;
  // throwingExit replaces the exit hook so the fatal stop returns control here, and the previous
  // hook is restored before any check.
  HostExitHook previous = hostSetExitHook(&throwingExit);
  std::string report;
  try {
    errorCheckDVDReadRepeat(&file, buffer, 64, 1024);  // the file ends at 1000
  } catch (const HostExitCalled& e) {
    report = e.text;
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  // The report must begin with this text, which names the length and offset; the entry number that
  // follows is not checked.
  EXPECT_EQ(report.rfind("Msg: Disc read keeps failing: 64 bytes at 1024 in entry ", 0), 0u) << report;
  DVDClose(&file);
}

TEST_F(DiscReads, DiscProbeWaitsOutAMissingDisc) {
  // Four polls of no-disc status are queued, and the probe must use them all up before returning.
  hostDiscInjectDriveStatus(4, 4);
  readDVDAndCheckStatus();
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
}

TEST_F(DiscReads, MissingProbeFileIsReportedOnceAndNotRetried) {
  DiscTestTree bare;
  bare.add("other.bin", DiscTestTree::pattern(10));
  ASSERT_TRUE(bare.mount());
  gDiscProbeMissingReported = false;  // other tests may have probed a bare disc first
  // These are static so the capture-free lambda given to gRedTextEcho can reach them; it counts
  // lines and keeps the last one.
  static int lines;
  static std::string text;
  lines = 0;
  text.clear();
  gRedTextEcho = [](const char*, const char* line) { ++lines, text = line; };
  readDVDAndCheckStatus();
  // A second probe of the same bare disc must add no further line.
  readDVDAndCheckStatus();
  gRedTextEcho = nullptr;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(text, "Disc probe file /icon.tga is missing from the disc\n");
}
