#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "core/async_load_manager.h"
#include "core/codec.h"
#include "core/codec_dbc.h"
#include "core/codec_heap.h"
#include "core/pod.h"
#include "core/temp_disc.h"
#include "core/disc_read.h"
#include "host/os/os_fatal.h"
#include "tools/codec_writer.h"
#include "tools/pod_writer.h"

namespace {

// Members whose packed size is about their own (random bytes), patterned and
// mixed ones, an empty one and a tiny one; every length a whole number of 4-byte units so
// that RLE2 and RLE4 can pack them. The random one comes last.
std::vector<std::pair<std::string, std::vector<uint8_t>>> mixedMembers() {
  std::mt19937 random(53);
  auto noise = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(random());
    return v;
  };
  std::vector<uint8_t> pattern(30000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i / 97);
  std::vector<uint8_t> mixed;
  while (mixed.size() < 9000) {
    std::vector<uint8_t> part = noise(random() % 700);
    mixed.insert(mixed.end(), part.begin(), part.end());
    mixed.insert(mixed.end(), random() % 900, uint8_t(random()));
  }
  mixed.resize(9004);
  return {{"pattern.bin", pattern}, {"empty.bin", {}}, {"mixed.bin", mixed}, {"tiny.bin", noise(8)},
          {"random.bin", noise(20012)}};
}

// Text-like bytes (words of a small vocabulary in a seeded order): the
// block codec stores every block of it with LZW.
std::vector<uint8_t> wordyBytes(size_t size, unsigned seed) {
  static const char* const kWords[] = {"the ", "dancer ", "moves ", "under ", "a ", "spotlight ", "while ",
                                       "music ", "plays ", "on ", "stage ", "tonight "};
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    const char* word = kWords[random() % 12];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
  }
  bytes.resize(size);
  return bytes;
}

std::vector<int> gDone;
void onDone(const SAsyncLoadRequest& r) { gDone.push_back(r.id); }

class AsyncLoad : public ::testing::Test {
protected:
  void SetUp() override {
    resetFileSystemState();
    gDone.clear();
    file_ = patternBytes(40000);
    std::vector<uint8_t> pod;
    std::string text = patternBytes(30000);
    ASSERT_TRUE(writePodArchive({{"packed.bin", std::vector<uint8_t>(text.begin(), text.end()), 1},
                                 {"small.bin", std::vector<uint8_t>(text.begin(), text.begin() + 100), 1}},
                                SPodWriterOptions{}, pod));
    packed_ = text;
    disc_.file("data/plain.bin", file_);
    disc_.file("data.pod", pod);
    // One archive per compression type; the incompressible member is the
    // archive's last, at whatever unaligned offset the packed sizes give it.
    for (int type = 0; type <= 10; ++type) {
      std::vector<SPodMember> members;
      for (const auto& [name, bytes] : mixedMembers())
        members.push_back({"c" + std::to_string(type) + "\\" + name, bytes, type});
      std::vector<uint8_t> archive;
      ASSERT_TRUE(writePodArchive(members, SPodWriterOptions{}, archive)) << type;
      disc_.file("c" + std::to_string(type) + ".pod", archive);
    }
    std::vector<SPodMember> four;
    for (int i = 0; i < 4; ++i)
      four.push_back({"four\\m" + std::to_string(i) + ".bin", wordyBytes(60000, 7u + unsigned(i)),
                      i < 3 ? kCompressLZW : kCompressDBC});
    std::vector<uint8_t> fourArchive;
    ASSERT_TRUE(writePodArchive(four, SPodWriterOptions{}, fourArchive));
    disc_.file("four.pod", fourArchive);
    // Two members whose directory entries give compression types no codec
    // exists for: 11, one past the last, and 0xFFFFFFFF, negative as read.
    std::vector<uint8_t> badArchive;
    ASSERT_TRUE(writePodArchive({{"bad\\eleven.bin", wordyBytes(3000, 3u), 0},
                                 {"bad\\negative.bin", wordyBytes(3000, 4u), 0}},
                                SPodWriterOptions{}, badArchive));
    putLE32(badArchive, podEntryPosition(400, 0) + 16, 11u);
    putLE32(badArchive, podEntryPosition(400, 1) + 16, 0xFFFFFFFFu);
    disc_.file("bad.pod", badArchive);
    disc_.mount();
    char error[kPodErrorSize];
    ASSERT_TRUE(gPod->mountPodSet("data.pod", error, false)) << error;
    ASSERT_TRUE(gPod->mountPodSet("four.pod", error, false)) << error;
    ASSERT_TRUE(gPod->mountPodSet("bad.pod", error, false)) << error;
    for (int type = 0; type <= 10; ++type) {
      std::string name = "c" + std::to_string(type) + ".pod";
      ASSERT_TRUE(gPod->mountPodSet(name.c_str(), error, false)) << error;
    }
    addGetFileInfoHook(&getFileInfoPod);
    addGetFileInfoHook(&getLocalFileInfo);
    initAsyncIO();
  }
  void TearDown() override {
    gAsyncLoadManager->kill();
    hostDiscResetTroubles();
    killAsyncIO();
    gPod->kill();
    resetFileSystemState();
  }

  static int queue(const char* name, void* destination, int offset, int size, int priority = 0) {
    SAsyncLoadRequest r;
    r.fileName = name;
    r.destination = destination;
    r.offset = offset;
    r.size = size;
    r.priority = priority;
    r.callback = &onDone;
    return gAsyncLoadManager->request(r);
  }

  // Steps (letting the drive run) until `count` requests have completed; the steps taken.
  static int runUntilDone(size_t count, int bound = 4000) {
    int steps = 0;
    while (gDone.size() < count && steps < bound) {
      gAsyncLoadManager->process();
      hostDiscWaitIdle();
      ++steps;
    }
    return steps;
  }

  TempDisc disc_;
  std::string file_;
  std::string packed_;
};

}  // namespace

TEST_F(AsyncLoad, PlainRequestsLandByteExactAroundTheirBuffers) {
  struct Case {
    int offset, size, misalign;
  } cases[] = {{24, 28, 0}, {24, 28, 5}, {0, 32, 0}, {5, 1000, 3}, {100, 20000, 7}, {33, 129, 1}};
  for (const Case& c : cases) {
    gDone.clear();
    std::vector<uint8_t> buffer(size_t(c.size) + 64, 0xEE);
    uint8_t* destination = buffer.data() + 16 + c.misalign;
    int id = queue("data\\plain.bin", destination, c.offset, c.size);
    ASSERT_GT(id, 0);
    runUntilDone(1);
    ASSERT_EQ(gDone, std::vector<int>{id}) << c.offset << "+" << c.size;
    EXPECT_EQ(std::memcmp(destination, file_.data() + c.offset, size_t(c.size)), 0) << c.offset << "+" << c.size;
    for (uint8_t* p = buffer.data(); p < destination; ++p) ASSERT_EQ(*p, 0xEE);
    for (uint8_t* p = destination + c.size; p < buffer.data() + buffer.size(); ++p) ASSERT_EQ(*p, 0xEE);
  }
}

TEST_F(AsyncLoad, CompressedRequestsDecodeInPlaceWithOffsets) {
  struct Case {
    const char* name;
    int offset, size;
  } cases[] = {{"packed.bin", 0, 30000}, {"packed.bin", 1000, 15000}, {"packed.bin", 29990, 10},
               {"small.bin", 0, 100}, {"small.bin", 40, 50}};
  for (const Case& c : cases) {
    gDone.clear();
    std::vector<uint8_t> buffer(size_t(c.size) + 64, 0xEE);
    uint8_t* destination = buffer.data() + 32;
    int id = queue(c.name, destination, c.offset, c.size);
    runUntilDone(1);
    ASSERT_EQ(gDone, std::vector<int>{id}) << c.name << " " << c.offset;
    EXPECT_EQ(std::memcmp(destination, packed_.data() + c.offset, size_t(c.size)), 0) << c.name << " " << c.offset;
    for (uint8_t* p = destination + c.size; p < buffer.data() + buffer.size(); ++p) ASSERT_EQ(*p, 0xEE);
  }
}

TEST_F(AsyncLoad, QueueLimitsCancelAndPriority) {
  uint8_t buffer[64];
  EXPECT_EQ(queue("", buffer, 0, 10), 0);
  EXPECT_EQ(queue("data\\plain.bin", nullptr, 0, 10), 0);
  EXPECT_EQ(queue("data\\plain.bin", buffer, 0, 0), 0);
  std::vector<int> ids;
  for (int i = 0; i < kAsyncLoadQueueSize; ++i) ids.push_back(queue("data\\plain.bin", buffer, 0, 10, i));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
  EXPECT_EQ(queue("data\\plain.bin", buffer, 0, 10), 0);  // the 197th
  EXPECT_FALSE(gAsyncLoadManager->cancelPending(-5));
  EXPECT_TRUE(gAsyncLoadManager->cancelPending(ids[3]));
  EXPECT_FALSE(gAsyncLoadManager->cancelPending(ids[3]));
  EXPECT_EQ(gAsyncLoadManager->queuedCount(), kAsyncLoadQueueSize - 1);
  gAsyncLoadManager->kill();

  // Raising to the maximum starts it next; a large relative raise caps instead of wrapping.
  int low = queue("data\\plain.bin", buffer, 0, 10, 1);
  int high = queue("data\\plain.bin", buffer + 16, 0, 10, 1000);
  gAsyncLoadManager->increasePriority(low, 0x7fffff00, false);
  gAsyncLoadManager->increasePriority(low, 0x7fffff00, false);
  runUntilDone(2);
  EXPECT_EQ(gDone, (std::vector<int>{low, high}));
}

TEST_F(AsyncLoad, FailedReadIsRetriedAheadOfEverythingQueued) {
  uint8_t a[64], b[64], c[64], d[64], e[64];
  hostDiscFailNextRead(7);
  int first = queue("data\\plain.bin", a, 0, 10, 50);
  queue("data\\plain.bin", b, 0, 10, 40);
  queue("data\\plain.bin", c, 0, 10, 30);
  queue("data\\plain.bin", d, 0, 10, 20);
  for (int i = 0; i < 4; ++i) {  // one request started per slot
    gAsyncLoadManager->process();
    hostDiscWaitIdle();
  }
  int urgent = queue("data\\plain.bin", e, 0, 10, 1000);
  gAsyncLoadManager->process();  // slot 0: its read failed; it starts again at once
  EXPECT_EQ(gAsyncLoadManager->queuedCount(), 1);  // the urgent one still waits
  EXPECT_EQ(gAsyncLoadManager->retryCount(), 0);
  runUntilDone(5);
  ASSERT_EQ(gDone.size(), 5u);
  EXPECT_NE(std::find(gDone.begin(), gDone.end(), first), gDone.end());
  EXPECT_NE(std::find(gDone.begin(), gDone.end(), urgent), gDone.end());
  EXPECT_EQ(std::memcmp(a, file_.data(), 10), 0);
}

TEST_F(AsyncLoad, EveryCodecLandsByteExactWhateverTheRatioUpToTheArchivesLastMember) {
  const auto members = mixedMembers();
  for (int type = 0; type <= 10; ++type) {
    for (const auto& [member, bytes] : members) {
      const int length = int(bytes.size());
      struct Range {
        int offset, size;
      } ranges[] = {{0, length}, {length / 3 + 1, length / 2}, {length - 10, 10}, {length - 1, 1}};
      for (const Range& range : ranges) {
        if (range.size <= 0 || range.offset < 0) continue;
        const std::string name = "c" + std::to_string(type) + "\\" + member;
        gDone.clear();
        std::vector<uint8_t> buffer(size_t(range.size) + 96, 0xEE);
        uint8_t* destination = buffer.data() + 32 + range.offset % 7;
        int id = queue(name.c_str(), destination, range.offset, range.size);
        ASSERT_GT(id, 0);
        runUntilDone(1);
        ASSERT_EQ(gDone, std::vector<int>{id}) << name << " " << range.offset;
        EXPECT_EQ(std::memcmp(destination, bytes.data() + range.offset, size_t(range.size)), 0)
            << name << " " << range.offset << "+" << range.size;
        for (uint8_t* p = buffer.data(); p < destination; ++p) ASSERT_EQ(*p, 0xEE) << name;
        for (uint8_t* p = destination + range.size; p < buffer.data() + buffer.size(); ++p) ASSERT_EQ(*p, 0xEE) << name;
      }
    }
  }
}

// A request that can never start must not hold the queue: the one behind it
// would wait for ever. Its start ends the program with the codec factory's
// report, as a direct open of the member does. Each case runs in a child.
TEST_F(AsyncLoad, AnUnknownCompressionTypeIsFatalRatherThanWaitingAheadOfTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto badAheadOfGood = [](const char* member) {
    std::vector<uint8_t> bad(3000), good(1000);
    queue(member, bad.data(), 0, int(bad.size()), 2);
    queue("data\\plain.bin", good.data(), 0, int(good.size()), 1);
    runUntilDone(2, 400);
    // Reached when the bad request waits out the bound (or is passed over):
    // an ordinary exit fails the expectation.
    std::fprintf(stderr, "%zu requests done\n", gDone.size());
    std::exit(0);
  };
  for (const char* member : {"bad\\eleven.bin", "bad\\negative.bin"})
    EXPECT_EXIT(badAheadOfGood(member), ::testing::ExitedWithCode(kHostExitFatal),
                "Msg: Invalid compression type specified for getCompressor")
        << member;
}

TEST_F(AsyncLoad, LoadsWaitForCodecMemoryInsteadOfStoppingTheProgram) {
  // Each LZW decoder holds a 128 KB dictionary: four at once and an open
  // decompressing stream are more than the codec heap holds.
  const std::vector<uint8_t> random = mixedMembers().back().second;
  std::vector<std::vector<uint8_t>> buffers(6, std::vector<uint8_t>(random.size()));
  const char* names[] = {"c1\\random.bin", "c9\\random.bin", "c1\\random.bin",
                         "c9\\random.bin", "c1\\random.bin", "c1\\random.bin"};
  std::vector<int> ids;
  for (size_t i = 0; i < buffers.size(); ++i) ids.push_back(queue(names[i], buffers[i].data(), 0, int(random.size())));
  const int used = codecHeapUsedBytes();
  runUntilDone(ids.size(), 40000);
  ASSERT_EQ(gDone.size(), ids.size());
  for (size_t i = 0; i < buffers.size(); ++i) EXPECT_EQ(buffers[i], random) << i;
  EXPECT_EQ(codecHeapUsedBytes(), used);
}

// Three LZW members and a block-codec one whose blocks are LZW, all asked
// for at once: three LZW dictionaries and the block codec's own (made per
// block, after its request has started) are more than the codec heap holds.
// The block codec's request waits for all of it before it starts.
TEST_F(AsyncLoad, ABlockCodecRequestWaitsForTheDecodersItsBlocksWillMake) {
  const std::vector<uint8_t> last = wordyBytes(60000, 10u);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(compressBytes(kCompressDBC, last.data(), last.size(), packed));
  int blocks = 0;
  for (size_t at = 0; at + kDBCHeaderSize <= packed.size(); ++blocks) {
    const uint32_t type = packed[at] | packed[at + 1] << 8;
    const uint32_t stored = packed[at + 4] | packed[at + 5] << 8 | uint32_t(packed[at + 6]) << 16;
    ASSERT_EQ(type, uint32_t(kCompressLZW)) << "block " << blocks;
    at += kDBCHeaderSize + stored;
  }
  ASSERT_EQ(blocks, 8);
  std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(60000));
  std::vector<int> ids;
  const int used = codecHeapUsedBytes();
  for (int i = 0; i < 4; ++i) {
    const std::string name = "four\\m" + std::to_string(i) + ".bin";
    ids.push_back(queue(name.c_str(), buffers[size_t(i)].data(), 0, 60000, 4 - i));
  }
  runUntilDone(ids.size(), 40000);
  ASSERT_EQ(gDone.size(), ids.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffers[size_t(i)], wordyBytes(60000, 7u + unsigned(i))) << i;
  EXPECT_EQ(codecHeapUsedBytes(), used);
}

TEST_F(AsyncLoad, SteppingWhileAnotherThreadDecodesKeepsBothByteExact) {
  const auto members = mixedMembers();
  const std::vector<uint8_t>& mixed = members[2].second;
  ASSERT_EQ(members[2].first, "mixed.bin");
  std::vector<uint8_t> lzw, bzip;
  ASSERT_TRUE(compressBytes(kCompressLZW, mixed.data(), mixed.size(), lzw));
  ASSERT_TRUE(compressBytes(kCompressBZipFibonacci, mixed.data(), mixed.size(), bzip));
  std::atomic<bool> stop{false};
  std::atomic<int> decoded{0}, wrong{0};
  std::thread decoder([&] {
    while (!stop.load()) {
      std::vector<uint8_t> out;
      const bool ok = (decoded.load() % 2 ? decompressBytes(kCompressLZW, lzw.data(), lzw.size(), out)
                                          : decompressBytes(kCompressBZipFibonacci, bzip.data(), bzip.size(), out));
      if (!ok || out != mixed) ++wrong;
      ++decoded;
    }
  });
  for (int round = 0; round < 3; ++round) {
    for (int type = 1; type <= 10; ++type) {
      for (const auto& [member, bytes] : members) {
        if (bytes.empty()) continue;
        const std::string name = "c" + std::to_string(type) + "\\" + member;
        gDone.clear();
        std::vector<uint8_t> buffer(bytes.size());
        int id = queue(name.c_str(), buffer.data(), 0, int(bytes.size()));
        runUntilDone(1);
        ASSERT_EQ(gDone, std::vector<int>{id}) << name;
        ASSERT_EQ(buffer, bytes) << name;
      }
    }
  }
  stop = true;
  decoder.join();
  EXPECT_GT(decoded.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}
