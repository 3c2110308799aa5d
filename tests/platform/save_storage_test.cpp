/*
 * Tests the save storage layer against a temporary flash root. It covers the checksum and block
 * arithmetic and the mapping of raw error codes to program codes. It checks the on-disk layout of
 * a save: a 2,560-byte header, then the data padded to 32 bytes. It also covers corruption checks,
 * rewrites, failed writes, name checks, listing, random names and asynchronous reads. Each TEST_F
 * gets a fresh root from SaveRoot, and the SaveStorage helpers save and read back through nand.
 * Host-layer quotas and injected faults drive the failure paths, and TearDown clears them.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal_capture.h"
#include "core/random.h"
#include "host/os/os_time.h"
#include "platform/save_test_root.h"
#include "platform/storage_device.h"
#include "tools/save_banner_writer.h"
#include "tools/tga_writer.h"

namespace {

// The payload size most tests use. With the 2,560-byte header it makes 5,140 bytes, stored as
// 5,152 after rounding up to 32, and saveFileFSBlocks still counts it as one block.
constexpr int kSaveBytes = 2580;

// A fixed pattern where byte i is (i*7 + seed) mod 256: seed 1 gives 1, 8, 15, ... Two seeds
// differ in every byte, so an old save is never mistaken for a new one.
std::vector<uint8_t> pattern(int size, int seed) {
  std::vector<uint8_t> out(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) out[size_t(i)] = uint8_t(i * 7 + seed);
  return out;
}

// The one file record every helper save uses. Tests later find its description and both extra
// texts again in the header and in listFiles output.
SConsoleFileInfo saveInfo(const char* name, int size) {
  SConsoleFileInfo info{};
  std::strcpy(info.fileName, name);
  std::strcpy(info.description, "Chapter 3: the lighthouse");
  std::strcpy(info.extraText1, "first");
  std::strcpy(info.extraText2, "second");
  info.fileSize = size;
  return info;
}

class SaveStorage : public SaveRoot {
protected:
  // Creates and writes a save the way the save system does.
  void save(const char* name, const std::vector<uint8_t>& data) {
    SConsoleFileInfo info = saveInfo(name, int(data.size()));
    SConsoleFileIcon icon;
    // The icon bytes count 0, 1, 2, ..., so RoundTripIsByteExact can rebuild them by the same
    // rule.
    for (int i = 0; i < kFileIconSize; ++i) icon.data[i] = uint8_t(i);
    // createFile comes first. A later writeFile of the same size keeps the texts and icon it
    // wrote.
    ASSERT_EQ(nand.createFile(info, icon), 0);
    ASSERT_EQ(nand.writeFile(name, data.data(), int(data.size())), 0);
  }
  // Reads exactly data.size() bytes back. A file holding fewer data bytes gives kStorageCorrupt,
  // so a passing comparison proves both the count and the content.
  void expectSave(const char* name, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(nand.readFile(name, back.data(), int(back.size())), 0);
    EXPECT_EQ(back, data);
  }
};

// The checksum can be built up in pieces. An empty begin/end run leaves 0, and "abc" fed whole or
// as "a" then "bc" gives the same value as the one-shot saveFileCrc.
TEST(SaveFileCrc, KnownValuesAndRuns) {
  SConsoleSaveFileCrc crc;
  crc.begin();
  crc.end();
  EXPECT_EQ(crc.value, 0u);
  crc.update("abc", 3);
  EXPECT_EQ(crc.value, 0x2C17398Cu);
  crc.begin();
  crc.update("a", 1);
  crc.update("bc", 2);
  EXPECT_EQ(crc.value, 0x2C17398Cu);
  EXPECT_EQ(saveFileCrc(reinterpret_cast<const uint8_t*>("abc"), 3), 0x2C17398Cu);
}

// Both conversions round up, with 16,384 bytes per file-system block and 131,072 per user block.
// So 16,385 bytes need 2 FS blocks, 131,073 need 9 FS blocks and 2 user blocks, and zero or
// negative sizes give 0.
TEST(SaveBlocks, CeilingDivisions) {
  struct Case {
    int bytes, fs, user;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {16384, 1, 1}, {16385, 2, 1}, {131072, 8, 1}, {131073, 9, 2}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(bytes2FSBlocks(c.bytes), c.fs);
    EXPECT_EQ(bytes2UserBlocks(c.bytes), c.user);
  }
  // 0x7FFFFFFF is 2^31 - 1, whose ceiling over 16,384 is 131,072. Adding 16,383 first would pass
  // the int range.
  EXPECT_EQ(bytes2FSBlocks(0x7FFFFFFF), 131072);  // no overflow
  // saveFileFSBlocks adds the 2,560-byte header before rounding. So 13,824 data bytes fill exactly
  // one block, and one more byte needs a second.
  EXPECT_EQ(saveFileFSBlocks(kSaveBytes), 1);
  EXPECT_EQ(saveFileFSBlocks(16384 - 2560), 1);
  EXPECT_EQ(saveFileFSBlocks(16384 - 2560 + 1), 2);
}

TEST(SaveErrors, RawCodesMapOntoProgramCodes) {
  struct Case {
    int32_t raw;
    int program;
  } cases[] = {{5, 0},   {0, 0},   {-1, 0},   {-6, 0},   {-8, 0},    {-10, 0},  {-12, 0},  {-13, 0},
               {-14, 0}, {-2, -6}, {-3, -6},  {-64, -6}, {-128, -6}, {-4, -8},  {-5, -7},  {-15, -7},
               {-9, -3}, {-11, -11}};
  // Codes listed here map to fixed program codes, and several map to 0 as success does. Any raw
  // code outside the table is fatal, and fatalMessageOf returns the fatal text naming that code.
  for (const Case& c : cases) EXPECT_EQ(checkNandErrors(c.raw), c.program) << c.raw;
  for (int32_t raw : {-7, -16, -63, -65, -127, -129}) {
    EXPECT_EQ(fatalMessageOf([&] { checkNandErrors(raw); }), "Unknown NAND error code " + std::to_string(raw))
        << raw;
  }
}

TEST_F(SaveStorage, RoundTripIsByteExact) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 1);
  save("GAME4.SAV", data);
  expectSave("GAME4.SAV", data);

  // bytes reads the stored file directly from the host directory, past the save layer.
  std::vector<uint8_t> file = bytes("GAME4.SAV");
  ASSERT_EQ(file.size(), 5152u);  // 2,560 + 2,580 rounded up to 32
  SSaveFileImage image;
  image.extraText1 = "first";
  image.extraText2 = "second";
  image.description = "Chapter 3: the lighthouse";
  for (int i = 0; i < kFileIconSize; ++i) image.icon.push_back(uint8_t(i));
  // The stamp depends on the clock at write time, so it is taken from the file: big-endian at
  // offset 2116.
  image.time = big32(file, 2116);
  image.data = data;
  std::vector<uint8_t> expected = buildSaveFile(image);
  // The texts are copied as strings over the header buffer: what follows a
  // terminator is whatever lay there, covered by the checksum as it stands.
  for (auto [at, length] : {std::pair{0, 32}, std::pair{2120, 128}}) {
    // end is one past the text's terminator. Only the tail up to the field's end comes from the
    // file, so the text itself must still match.
    size_t end = size_t(at) + std::strlen(reinterpret_cast<const char*>(&file[size_t(at)])) + 1;
    std::copy(file.begin() + long(end), file.begin() + at + length, expected.begin() + long(end));
  }
  // Replacing those tails changes the header. The checksum over bytes 0 to 2247 is therefore
  // recomputed and stored big-endian at 2248, or those four bytes alone would fail the comparison.
  uint32_t crc = saveFileCrc(expected.data(), 2248);
  for (int i = 0; i < 4; ++i) expected[size_t(2248 + i)] = uint8_t(crc >> (24 - 8 * i));
  std::copy(file.begin() + 2252, file.begin() + 2560, expected.begin() + 2252);  // reserved
  EXPECT_EQ(file, expected);
}

TEST_F(SaveStorage, AnyChangedHeaderByteIsCorrupt) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 2);
  save("GAME4.SAV", data);
  std::vector<uint8_t> good = bytes("GAME4.SAV");
  // Flips bit 0x20 at offsets from the start through the checksum, including 2247, the last byte
  // it covers. Each flip must make readFile return kStorageCorrupt and listFiles show "Corrupt
  // File".
  for (size_t at : {size_t(0), size_t(40), size_t(100), size_t(2113), size_t(2117), size_t(2130), size_t(2247),
                    size_t(2250)}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x20;
    store("GAME4.SAV", bad);
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(nand.readFile("GAME4.SAV", back.data(), kSaveBytes), kStorageCorrupt);
    SConsoleFileInfo listed[4];
    ASSERT_EQ(nand.listFiles(nullptr, listed, 4), 1);
    EXPECT_STREQ(listed[0].description, "Corrupt File");
  }
  // The reserved bytes are not checked.
  std::vector<uint8_t> reserved = good;
  // Offset 2300 lies in 2252 to 2559, outside the checksum, so the save still reads back whole.
  reserved[2300] ^= 0xFF;
  store("GAME4.SAV", reserved);
  expectSave("GAME4.SAV", data);
}

TEST_F(SaveStorage, SameSizeSaveKeepsTextsAndIconAndRenewsStampAndChecksum) {
  // Pins the time base. The save is made at 1000 clock units and rewritten at 5000, so the stamp
  // must grow by exactly 4000.
  hostSetTimeBaseOverride(OSTime(1000) * kOSTimerClock);
  save("GAME4.SAV", pattern(kSaveBytes, 3));
  std::vector<uint8_t> before = bytes("GAME4.SAV");
  hostSetTimeBaseOverride(OSTime(5000) * kOSTimerClock);
  std::vector<uint8_t> data = pattern(kSaveBytes, 4);
  // Same length as the stored data. writeFile keeps bytes 0 to 2115 and 2120 to 2247 and renews
  // only the stamp, the checksum and the data.
  ASSERT_EQ(nand.writeFile("GAME4.SAV", data.data(), kSaveBytes), 0);
  hostClearTimeBaseOverride();
  std::vector<uint8_t> after = bytes("GAME4.SAV");
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2116, after.begin()));      // texts, icon, size
  EXPECT_TRUE(std::equal(before.begin() + 2120, before.begin() + 2248, after.begin() + 2120));
  EXPECT_EQ(big32(after, 2116) - big32(before, 2116), 4000u);
  // The checksum covers the stamp, so a new stamp must change it.
  EXPECT_NE(big32(after, 2248), big32(before, 2248));
  expectSave("GAME4.SAV", data);
}

// A size change makes writeFile rewrite the file, both growing it to 20,000 bytes and shrinking it
// to 100. The texts still survive, and the listed 2660 is the 2,560-byte header plus 100 data
// bytes.
TEST_F(SaveStorage, OtherSizeSaveRewritesTheFile) {
  save("GAME4.SAV", pattern(kSaveBytes, 5));
  std::vector<uint8_t> bigger = pattern(20000, 6);
  ASSERT_EQ(nand.writeFile("GAME4.SAV", bigger.data(), int(bigger.size())), 0);
  expectSave("GAME4.SAV", bigger);
  std::vector<uint8_t> smaller = pattern(100, 7);
  ASSERT_EQ(nand.writeFile("GAME4.SAV", smaller.data(), int(smaller.size())), 0);
  expectSave("GAME4.SAV", smaller);
  SConsoleFileInfo listed[1];
  ASSERT_EQ(nand.listFiles("GAME*", listed, 1), 1);
  EXPECT_EQ(listed[0].fileSize, 2660);
  EXPECT_STREQ(listed[0].description, "Chapter 3: the lighthouse");
}

TEST_F(SaveStorage, WriteCreatesAMissingFileWithAZeroHeader) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 8);
  save("OTHER", pattern(10, 0));  // leaves texts in the shared header buffer
  ASSERT_EQ(nand.writeFile("GAME4.SAV", data.data(), kSaveBytes), 0);
  expectSave("GAME4.SAV", data);
  std::vector<uint8_t> file = bytes("GAME4.SAV");
  // The first 2112 header bytes must all be zero, not OTHER's texts. The stamp and checksum from
  // 2116 on are not checked here.
  EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 2112, [](uint8_t b) { return b == 0; }));
}

// Each failure returns an error and leaves the old save readable. The failures are a crash
// injected before the rename, a damaged write, a quota refusal and an access error on a larger
// write.
TEST_F(SaveStorage, FailedSavesLeaveThePreviousSaveIntact) {
  std::vector<uint8_t> old = pattern(kSaveBytes, 9);
  save("GAME4.SAV", old);
  std::vector<uint8_t> fresh = pattern(kSaveBytes, 10);
  std::vector<uint8_t> larger = pattern(40000, 11);

  hostNANDInjectCrashBeforeRename();
  EXPECT_EQ(nand.writeFile("GAME4.SAV", fresh.data(), kSaveBytes), kStorageAccess);
  ASSERT_TRUE(hostNANDMount(root_.c_str()));  // as after the power comes back
  expectSave("GAME4.SAV", old);

  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultDamaged);
  EXPECT_EQ(nand.writeFile("GAME4.SAV", fresh.data(), kSaveBytes), kStorageDamaged);
  expectSave("GAME4.SAV", old);

  // Another size with no room: refused before anything changes.
  hostNANDSetQuota(2, 64);
  // 40,000 + 2,560 bytes need 3 FS blocks, more than the first quota argument's 2. writeFile
  // refuses before touching the file and leaves -9 in lastError, which the error table maps to -3.
  EXPECT_EQ(nand.writeFile("GAME4.SAV", larger.data(), int(larger.size())), kStorageNoSpace);
  EXPECT_EQ(nand.lastError, -9);
  expectSave("GAME4.SAV", old);
  // Restores SetUp's quota so the next write fails only through the injected access error.
  hostNANDSetQuota(8192, 64);

  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultAccess);
  EXPECT_EQ(nand.writeFile("GAME4.SAV", larger.data(), int(larger.size())), kStorageAccess);
  expectSave("GAME4.SAV", old);
}

// With the file quota at 1 and A already stored, writeFile and createFile both refuse a new name
// as kStorageTooManyFiles. With room for 64 files but a block quota of 1, createFile fails for
// space instead, and B is never made.
TEST_F(SaveStorage, NewFileBeyondTheQuotaIsRefused) {
  hostNANDSetQuota(8192, 1);
  save("A", pattern(10, 0));
  std::vector<uint8_t> data = pattern(kSaveBytes, 1);
  EXPECT_EQ(nand.writeFile("B", data.data(), kSaveBytes), kStorageTooManyFiles);
  EXPECT_FALSE(exists("B"));
  SConsoleFileInfo info = saveInfo("B", kSaveBytes);
  EXPECT_EQ(nand.createFile(info, SConsoleFileIcon()), kStorageTooManyFiles);
  hostNANDSetQuota(1, 64);
  EXPECT_EQ(nand.createFile(info, SConsoleFileIcon()), kStorageNoSpace);
  EXPECT_FALSE(exists("B"));
}

TEST_F(SaveStorage, ReadsThatDidNotHappenNeverReportSuccess) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 12);
  std::vector<uint8_t> back(kSaveBytes + 100);
  // A missing file is an access error, and lastError keeps the raw kNANDResultNoExists.
  EXPECT_EQ(nand.readFile("MISSING", back.data(), kSaveBytes), kStorageAccess);
  EXPECT_EQ(nand.lastError, kNANDResultNoExists);
  save("GAME4.SAV", data);
  // The file holds fewer data bytes than asked for.
  EXPECT_EQ(nand.readFile("GAME4.SAV", back.data(), kSaveBytes + 1), kStorageCorrupt);
  // A header that says more than the file holds.
  std::vector<uint8_t> cut = bytes("GAME4.SAV");
  cut.resize(3000);
  store("GAME4.SAV", cut);
  EXPECT_EQ(nand.readFile("GAME4.SAV", back.data(), kSaveBytes), kStorageCorrupt);
  cut.resize(2000);  // not even a header
  store("GAME4.SAV", cut);
  EXPECT_EQ(nand.readFile("GAME4.SAV", back.data(), kSaveBytes), kStorageCorrupt);
  save("OK", data);
  struct Case {
    ENANDHostOp op;
    int32_t raw;
    int expected;
  } cases[] = {{eNANDHostOpOpen, kNANDResultDamaged, kStorageDamaged},
               {eNANDHostOpRead, kNANDResultCorrupt, kStorageCorrupt},
               {eNANDHostOpSeek, kNANDResultInvalid, kStorageAccess},
               {eNANDHostOpRead, kNANDResultBusy, kStorageAccess}};
  for (const Case& c : cases) {
    // The busy case skips one read, so it fails the read after the first. The other cases fail the
    // first matching operation.
    hostNANDInjectFailure(c.op, c.raw, c.op == eNANDHostOpRead && c.raw == kNANDResultBusy ? 1 : 0);
    EXPECT_EQ(nand.readFile("OK", back.data(), kSaveBytes), c.expected) << c.op << " " << c.raw;
  }
  // The injections do not persist: after the cases, OK still reads back whole.
  expectSave("OK", data);
}

TEST_F(SaveStorage, UnsafeAndOverlongNamesNeverReachTheFileSystem) {
  std::vector<uint8_t> data = pattern(64, 0);
  // Separators, dot-dot, absolute paths, backslashes and the empty name are refused as access
  // errors for both write and read, before any file operation. A 64-character name is fatal
  // instead.
  for (const char* name : {"../escape", "a/b", "..", "/title/stagelight/data/X", "back\\slash", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nand.writeFile(name, data.data(), 64), kStorageAccess);
    EXPECT_EQ(nand.readFile(name, data.data(), 64), kStorageAccess);
  }
  // "../escape" would land here if it left the home directory.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/title/stagelight/escape"));
  std::string longName(64, 'x');
  EXPECT_EQ(fatalMessageOf([&] { nand.writeFile(longName.c_str(), data.data(), 64); }),
            "Filename too long 64 characters.");
  EXPECT_EQ(fatalMessageOf([&] { nand.readFile(longName.c_str(), data.data(), 64); }),
            "Filename too long 64 characters.");
}

TEST_F(SaveStorage, ListFilesFiltersCountsAndFills) {
  save("GAME4.SAV", pattern(kSaveBytes, 0));
  save("GAME5.SAV", pattern(10, 0));
  save("OTHER", pattern(10, 0));
  // With a null array, listFiles only counts matches: 3 with no pattern, 2 for "GAME*" and 1 for
  // "5*". With an array of 2 it fills both entries, and the listed size is header plus data.
  EXPECT_EQ(nand.listFiles(nullptr, nullptr, 0), 3);
  EXPECT_EQ(nand.listFiles("GAME*", nullptr, 0), 2);
  EXPECT_EQ(nand.listFiles("5*", nullptr, 0), 1);
  SConsoleFileInfo listed[2];
  ASSERT_EQ(nand.listFiles("*", listed, 2), 2);
  EXPECT_STREQ(listed[0].fileName, "GAME4.SAV");
  EXPECT_EQ(listed[0].fileSize, 2560 + kSaveBytes);
  EXPECT_STREQ(listed[0].extraText1, "first");
  EXPECT_STREQ(listed[0].description, "Chapter 3: the lighthouse");
  EXPECT_NE(listed[0].saveTime, 0u);
  EXPECT_STREQ(listed[1].fileName, "GAME5.SAV");
  hostNANDInjectFailure(eNANDHostOpReadDir, kNANDResultDamaged);
  // A failed directory read returns the mapped error instead of a count.
  EXPECT_EQ(nand.listFiles(nullptr, nullptr, 0), kStorageDamaged);
}

// The names the generator will make from `seed`, in order.
std::vector<std::string> candidates(int32_t seed, int count) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) {
    std::string name;
    for (int i = 0; i < 7; ++i) {
      // Each step keeps 31 bits of seed*1103515245 + 12345. Seeds near 2^31 round to 2^31 as a
      // float, so the quotient reaches 1.0 and the index reaches 36, the final '-'.
      seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7FFFFFFFu);
      float quotient = float(seed) / 2147483648.0f;
      name += alphabet[int(36.0f * quotient)];
    }
    names.push_back(name);
  }
  return names;
}

TEST_F(SaveStorage, RandomNamesAvoidEveryExistingNameAndGiveUpAfter100) {
  const int32_t seed = 12345;
  std::vector<std::string> names = candidates(seed, 101);
  hostNANDSetQuota(8192, 200);
  // The names below are created without a directory, so the home directory is made current first.
  makeNandHomeDirCurrent();
  // The first 99 candidates exist (more than 64 files): the 100th is used.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(NANDCreate(names[size_t(i)].c_str(), 0x34, 0), 0);
  char output[32];
  // generateRandomName draws from gRandomNumber, so resetting it replays the same candidate
  // sequence.
  gRandomNumber = seed;
  ASSERT_TRUE(generateRandomName(0, "???????", output));
  EXPECT_EQ(output, names[99]);
  // All 100 attempts clash: no name.
  ASSERT_EQ(NANDCreate(names[99].c_str(), 0x34, 0), 0);
  gRandomNumber = seed;
  EXPECT_FALSE(generateRandomName(0, "???????", output));
  EXPECT_STREQ(output, "");
  // Fixed characters stay; the last alphabet entry is reachable.
  gRandomNumber = 0x7FFFFFFF;
  ASSERT_TRUE(generateRandomName(0, "S?", output));
  EXPECT_EQ(output[0], 'S');
  // Only '?' positions take a draw. "S?" uses one step, so its second character is the first one
  // candidates makes from the same seed.
  EXPECT_EQ(std::string(output), "S" + candidates(0x7FFFFFFF, 1)[0].substr(0, 1));
}

// A home directory that cannot be listed is no empty one: no name is guessed
// that may clash, and a save asked to name itself says the memory could not
// be reached, not that it holds too many files.
TEST_F(SaveStorage, ARandomNameIsNeverGuessedWhenTheFolderCannotBeListed) {
  const std::vector<std::string> names = candidates(777, 1);
  // Creates the one file the generator would try first from seed 777. The count of 1 checked at
  // the end relies on it.
  ASSERT_EQ(NANDCreate(("/title/stagelight/data/" + names[0]).c_str(), 0x34, 0), 0);
  char output[32];
  for (int skip : {0, 1}) {   // the count, then the names
    SCOPED_TRACE(skip);
    gRandomNumber = 777;
    nand.lastError = 0;
    // EACCES hits the directory read, skipping 0 or 1 reads. Either way no name is returned, the
    // output is emptied and lastError is kNANDResultAccess.
    hostNANDInjectErrno(eNANDHostOpReadDir, EACCES, skip);
    EXPECT_FALSE(generateRandomName(0, "???????", output));
    EXPECT_STREQ(output, "");
    EXPECT_EQ(nand.lastError, kNANDResultAccess);
  }
  hostNANDInjectErrno(eNANDHostOpReadDir, EIO);
  SConsoleFileInfo info{};
  info.fileSize = 64;
  SConsoleFileIcon icon;
  std::vector<uint8_t> data(64, 1);
  // With the listing failing on EIO, beginning this save returns kStorageAccess. The count of 1
  // afterwards shows no file was created.
  EXPECT_EQ(createStorageDeviceFileBegin(0, info, icon, data.data(), 0), kStorageAccess);
  uint32_t count = 0;
  ASSERT_EQ(NANDReadDir("/title/stagelight/data", nullptr, &count), 0);
  EXPECT_EQ(count, 1u) << "nothing made";
}

TEST_F(SaveStorage, AsyncReadDeliversAfterTheCallback) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 13);
  save("GAME4.SAV", data);
  std::vector<uint8_t> back(100, 0xEE);
  // Holding async work keeps the read pending. The in-progress flag stays 1 and the buffer
  // untouched until the hold is released and the wait returns.
  hostNANDHoldAsync(true);
  ASSERT_EQ(nand.readFileAsync("GAME4.SAV", back.data(), 1000, 100), 0);
  EXPECT_EQ(nandReadWriteInProgress, 1);
  EXPECT_EQ(back[0], 0xEE);
  hostNANDHoldAsync(false);
  hostNANDWaitAsync();
  EXPECT_EQ(nandReadWriteInProgress, 0);
  EXPECT_EQ(callBackError, 0);
  // The 100 delivered bytes are data bytes 1000 to 1099, so the offset counts from the start of
  // the data, not the file.
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 1000));
  EXPECT_EQ(nand.readBuffer, nullptr);
}

TEST_F(SaveStorage, AsyncReadChecksOffsetLengthAndShortFiles) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 14);
  save("GAME4.SAV", data);
  std::vector<uint8_t> back(kSaveBytes);
  // 2000 + 581 ends at 2581, one past the 2,580 data bytes, so the call refuses it up front. A
  // negative offset and a missing file are access errors, and none of these leaves a read in
  // progress.
  EXPECT_EQ(nand.readFileAsync("GAME4.SAV", back.data(), 2000, 581), kStorageCorrupt);  // past the data
  EXPECT_EQ(nand.readFileAsync("GAME4.SAV", back.data(), -1, 10), kStorageAccess);
  EXPECT_EQ(nandReadWriteInProgress, 0);
  EXPECT_EQ(nand.readFileAsync("MISSING", back.data(), 1, 10), kStorageAccess);
  // A file cut short behind a whole header: the callback reports it.
  std::vector<uint8_t> cut = bytes("GAME4.SAV");
  cut.resize(3000);
  store("GAME4.SAV", cut);
  std::fill(back.begin(), back.end(), 0xEE);
  // The 3000-byte file keeps a whole header that still claims 2,580 data bytes. The call is
  // therefore accepted, and the shortage shows only in callBackError.
  ASSERT_EQ(nand.readFileAsync("GAME4.SAV", back.data(), 100, 1000), 0);
  hostNANDWaitAsync();
  EXPECT_EQ(nandReadWriteInProgress, 0);
  EXPECT_EQ(callBackError, kStorageCorrupt);
  EXPECT_EQ(back[0], 0xEE);  // nothing half-delivered
}

TEST_F(SaveStorage, AsyncReadFailureReportedThroughTheCallback) {
  save("GAME4.SAV", pattern(kSaveBytes, 15));
  std::vector<uint8_t> back(10);
  // A read failure after the call is accepted reaches the caller only through callBackError.
  hostNANDInjectFailure(eNANDHostOpRead, kNANDResultCorrupt, 1);  // the header read works
  ASSERT_EQ(nand.readFileAsync("GAME4.SAV", back.data(), 1, 10), 0);
  hostNANDWaitAsync();
  EXPECT_EQ(callBackError, kStorageCorrupt);
  hostNANDInjectFailure(eNANDHostOpReadAsync, kNANDResultDamaged);
  // A failure starting the async read is returned directly, and it leaves no read in progress and
  // no readBuffer.
  EXPECT_EQ(nand.readFileAsync("GAME4.SAV", back.data(), 1, 10), kStorageDamaged);
  EXPECT_EQ(nandReadWriteInProgress, 0);
  EXPECT_EQ(nand.readBuffer, nullptr);
}

}  // namespace
