/*
 * Tests loadPackage. It walks a stream of chunks, each with a 96-byte header giving a tag, a name
 * and a payload size, and the payloads are padded to multiples of 32. For each chunk it calls the
 * first handler registered for the chunk's tag and then goes on to the next header. An unknown
 * tag, a bad magic value or a stream that ends early stops the load with an error text.
 * recordingHandler logs each call and reads gReadCount payload bytes, and the fixture clears the
 * handler table, quit flag and load callback around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_trap.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "core/package.h"
#include "core/temp_disc.h"
#include "platform/program_entry.h"
#include "tools/package_writer.h"

namespace {

struct SCall {
  std::string tag;
  std::string name;
  std::string payload;   // what the handler read
  int positionAfter;     // stream position once the loader moved on (next handler's start)
};

std::vector<SCall> gCalls;
int gReadCount = 0;  // bytes each handler reads; -1: all of the payload it is told about
std::vector<int> gPositions;

void recordingHandler(int32_t tag, const char* name, CInStream& stream) {
  char text[5];
  // text receives the four tag characters plus a terminator.
  unpackPackageTag(tag, text);
  gPositions.push_back(stream.tell());
  std::string payload;
  const int count = std::string(name) == "empty" ? 0 : gReadCount;  // never past a 0-byte payload
  for (int i = 0; i < count; ++i) {
    int c = stream.getChar();
    // Stops at the end of the stream, so a large gReadCount just reads what is left.
    if (c < 0) break;
    payload += char(c);
  }
  gCalls.push_back({text, name, payload, 0});
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class Package : public ::testing::Test {
protected:
  void SetUp() override {
    resetPackageLoadHandlers();
    gCalls.clear();
    gPositions.clear();
    gReadCount = 0;
  }
  void TearDown() override {
    resetPackageLoadHandlers();
    gQuitFlag = false;
    gLoadCallback = nullptr;
  }

  static bool load(const std::vector<uint8_t>& bytes, std::string& error) {
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    // The buffer is filled with "stale" first, so the test can tell whether loadPackage clears it
    // on success.
    char buffer[kPackageErrorSize] = "stale";
    bool ok = loadPackage(&in, buffer);
    error = buffer;
    return ok;
  }
};

}  // namespace

TEST_F(Package, OnlyTheEndChunkLoadsAndCallsNoHandler) {
  addPackageLoadHandler("_bnk", &recordingHandler);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writePackage({}, bytes));
  // An empty list writes only the closing chunk: one 96-byte header.
  EXPECT_EQ(bytes.size(), 96u);
  std::string error;
  EXPECT_TRUE(load(bytes, error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Package, PayloadsArePaddedTo32AndEveryHeaderIsFound) {
  addPackageLoadHandler("_smf", &recordingHandler);
  addPackageLoadHandler("_bnk", &recordingHandler);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writePackage({{"_smf", "empty", {}},
                            {"_bnk", "one", bytesOf("x")},
                            {"_smf", "thirty-two", bytesOf(std::string(32, 'y'))},
                            {"_bnk", "long", bytesOf(std::string(100, 'z'))}},
                           bytes));
  // Headers at 0, 96 (size 0), 224 (size 1 + 31 padding), 352 (size 32, no padding), 576 (end).
  EXPECT_EQ(bytes.size(), 576u + 96u);
  for (int readCount : {0, 1}) {  // nothing, or part of the payload
    gCalls.clear();
    gPositions.clear();
    gReadCount = readCount;
    std::string error;
    ASSERT_TRUE(load(bytes, error)) << error;
    ASSERT_EQ(gCalls.size(), 4u) << readCount;
    // Each payload starts 96 bytes after its header: 0+96, 96+96, 224+96, 352+96. The next chunk
    // is found at the same place whether the handler read 0 bytes or 1.
    EXPECT_EQ(gPositions, (std::vector<int>{96, 192, 320, 448}));
    EXPECT_EQ(gCalls[1].tag, "_bnk");
    EXPECT_EQ(gCalls[2].name, "thirty-two");
    EXPECT_EQ(gCalls[1].payload, readCount ? "x" : "");
  }
}

TEST_F(Package, HandlerThatReadsPastItsChunkIsNotSkippedBack) {
  addPackageLoadHandler("_bnk", &recordingHandler);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writePackage({{"_bnk", "a", bytesOf("a")}, {"_bnk", "b", bytesOf("b")}}, bytes));
  gReadCount = 32 + 96 + 32;  // through chunk "b" to the end chunk's header
  std::string error;
  EXPECT_TRUE(load(bytes, error)) << error;  // the loader goes on from where the handler stopped
  // The header of chunk "b" was consumed by the first handler, so only one chunk is handled.
  EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(Package, ErrorsNameTheirCause) {
  addPackageLoadHandler("_bnk", &recordingHandler);
  std::vector<uint8_t> reversed;
  // With the last argument false the tag characters are stored unreversed, so the loader reads
  // "_bnk" as "knb_" and reports it as unknown.
  appendPackageChunk(reversed, "_bnk", "forward", bytesOf("p"), false);  // characters not reversed
  appendPackageChunk(reversed, "NoMo", "", {});
  std::vector<uint8_t> unknown;
  ASSERT_TRUE(writePackage({{"_bnk", "first", {}}, {"zzzz", "level1", {}}}, unknown));
  std::vector<uint8_t> badMagic;
  ASSERT_TRUE(writePackage({{"_bnk", "x", {}}}, badMagic));
  // This flips the lowest bit of the first byte of the closing chunk's header, which the loader
  // reports as a magic value mismatch.
  badMagic[96] ^= 1;
  std::vector<uint8_t> truncated;
  // Built with the last argument false; the load handles the one chunk and then fails with the I/O
  // error text.
  ASSERT_TRUE(writePackage({{"_bnk", "x", bytesOf("1234")}}, truncated, false));

  struct {
    const std::vector<uint8_t>& bytes;
    const char* error;
    size_t calls;
  } cases[] = {
      {reversed, "Unknown tag 'knb_', name 'forward'", 0},
      {unknown, "Unknown tag 'zzzz', name 'level1'", 1},  // chunks before the failure stay handled
      {badMagic, "File is corrupt - magic value mismatch in chunk head", 1},
      {truncated, "I/O error or file is corrupt", 1},
  };
  // calls counts the handler runs made before the failure, which are not undone.
  for (const auto& c : cases) {
    gCalls.clear();
    std::string error;
    EXPECT_FALSE(load(c.bytes, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(gCalls.size(), c.calls) << c.error;
  }
}

TEST_F(Package, LongNamesAreCutTo83AndTheFirstRegistrationAnswers) {
  static int second = 0;
  addPackageLoadHandler("_sub", &recordingHandler);
  addPackageLoadHandler("_sub", [](int32_t, const char*, CInStream&) { ++second; });
  std::vector<uint8_t> bytes;
  // An 84-character name reaches the handler cut to 83 characters, and only the first "_sub"
  // handler is called.
  ASSERT_TRUE(writePackage({{"_sub", std::string(84, 'n'), {}}}, bytes));
  std::string error;
  ASSERT_TRUE(load(bytes, error));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, std::string(83, 'n'));
  EXPECT_EQ(second, 0);
}

TEST_F(Package, RegistrationLimitsAreFatal) {
  // A tag must be exactly four characters; three or five is fatal.
  EXPECT_EQ(fatalMessageOf([] { addPackageLoadHandler("abc", &recordingHandler); }),
            "addPackageLoadHandler - Invalid tag name 'abc'");
  EXPECT_EQ(fatalMessageOf([] { addPackageLoadHandler("abcde", &recordingHandler); }),
            "addPackageLoadHandler - Invalid tag name 'abcde'");
  // Once all kMaxPackageLoadHandlers slots are filled, another registration is fatal and the count
  // stays at the maximum.
  for (int i = 0; i < kMaxPackageLoadHandlers; ++i) addPackageLoadHandler("abcd", &recordingHandler);
  EXPECT_EQ(fatalMessageOf([] { addPackageLoadHandler("abcd", &recordingHandler); }),
            "addPackageLoadHandler - too many!");
  EXPECT_EQ(packageLoadHandlerCount, kMaxPackageLoadHandlers);
}

TEST_F(Package, QuitFlagAndCallbackBetweenChunks) {
  static std::vector<std::string> callbacks;
  callbacks.clear();
  addPackageLoadHandler("_bnk", [](int32_t, const char* name, CInStream&) {
    if (std::string(name) == "stop") gQuitFlag = true;
  });
  // The callback runs for each chunk with its name and a progress value, which is 0 for both
  // chunks here.
  gLoadCallback = [](const char* name, float progress) { callbacks.push_back(name + std::to_string(progress)); };
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writePackage({{"_bnk", "go", {}}, {"_bnk", "stop", {}}, {"zzzz", "never", {}}}, bytes));
  std::string error;
  // Once "stop" sets gQuitFlag, the loader stops before the "zzzz" chunk, so the unknown tag never
  // raises an error.
  EXPECT_TRUE(load(bytes, error));  // cut short by quitting: not an error
  EXPECT_EQ(callbacks, (std::vector<std::string>{"go0.000000", "stop0.000000"}));
}

TEST_F(Package, FileFormFromThePackageFolderAndNames) {
  addPackageLoadHandler("_bnk", &recordingHandler);
  TempDisc disc;
  std::vector<uint8_t> good, bad;
  ASSERT_TRUE(writePackage({{"_bnk", "bank", {}}}, good));
  ASSERT_TRUE(writePackage({{"zzzz", "what", {}}}, bad));
  disc.file("package/common.pkg", good);
  disc.file("package/broken.pkg", bad);
  disc.mount();
  // The file system state is reset so the mounted disc is seen; "COMMON.PKG" then finds
  // package/common.pkg whatever its case.
  resetFileSystemState();
  EXPECT_TRUE(loadPackage("COMMON.PKG"));
  EXPECT_EQ(gCalls.size(), 1u);
  // A missing file returns false, while a file that fails to load is fatal, with its name put
  // before the error text.
  EXPECT_FALSE(loadPackage("missing.pkg"));
  EXPECT_EQ(fatalMessageOf([] { loadPackage("broken.pkg"); }),
            "Error loading broken.pkg: Unknown tag 'zzzz', name 'what'");

  char name[256];
  getPackageName("level1", name);
  EXPECT_STREQ(name, "level1.pkg");
  const ELanguage language = currentLanguage;
  currentLanguage = eLanguageFrench;
  // The localized name is prefixed with the current language's code and an underscore.
  getLocalizedPackageName("level1", name);
  EXPECT_STREQ(name, "fr_level1.pkg");
  currentLanguage = language;
}
