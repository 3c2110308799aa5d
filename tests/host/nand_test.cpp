#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/nand/nand.h"
#include "host/trace/trace.h"

namespace {

// A fresh save root per test, removed afterwards.
class NandHost : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/nand_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    hostNANDSetQuota(8192, 64);
    hostNANDSetSystemShortage(0);
    ASSERT_TRUE(hostNANDMount(root.c_str()));
    ASSERT_EQ(NANDChangeDir("/title/stagelight/data"), 0);
  }
  void TearDown() override {
    hostNANDHoldAsync(false);
    hostNANDWaitAsync();
    hostNANDClearInjections();
    hostNANDSetQuota(8192, 64);
    EXPECT_EQ(hostNANDOpenFileCount(), 0);
    std::filesystem::remove_all(root);
  }

  std::string hostFile(const char* name) { return std::string(hostNANDHomePath()) + "/" + name; }
  std::string contents(const char* name) {
    std::ifstream in(hostFile(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Creates `name` holding `text`.
  void put(const char* name, const std::string& text) {
    ASSERT_EQ(NANDCreate(name, 0x34, 0), 0);
    NANDFileInfo info{};
    ASSERT_EQ(NANDOpen(name, &info, kNANDAccessReadWrite), 0);
    std::memcpy(buffer, text.data(), text.size());
    ASSERT_EQ(NANDWrite(&info, buffer, uint32_t(text.size())), int32_t(text.size()));
    ASSERT_EQ(NANDClose(&info), 0);
  }

  std::string root;
  alignas(32) uint8_t buffer[65536] = {};
};

TEST_F(NandHost, HomeAndCurrentDirectory) {
  char path[kNANDMaxPath];
  ASSERT_TRUE(hostNANDMount(root.c_str()));
  ASSERT_EQ(NANDGetHomeDir(path), 0);
  EXPECT_STREQ(path, "/title/stagelight/data");
  ASSERT_EQ(NANDGetCurrentDir(path), 0);
  EXPECT_STREQ(path, "/");
  EXPECT_EQ(NANDChangeDir("title"), 0);
  EXPECT_EQ(NANDChangeDir("stagelight/data"), 0);
  ASSERT_EQ(NANDGetCurrentDir(path), 0);
  EXPECT_STREQ(path, "/title/stagelight/data");
  EXPECT_EQ(NANDChangeDir("/title/other"), kNANDResultNoExists);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/title/stagelight/data"));
}

TEST_F(NandHost, CreateWriteReadSeekRoundTrip) {
  put("GAME4.SAV", "hello, flash");
  EXPECT_EQ(contents("GAME4.SAV"), "hello, flash");
  NANDFileInfo info{};
  ASSERT_EQ(NANDOpen("GAME4.SAV", &info, kNANDAccessRead), 0);
  EXPECT_EQ(NANDSeek(&info, 7, 0), 7);
  EXPECT_EQ(NANDRead(&info, buffer, 64), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "flash");
  EXPECT_EQ(NANDRead(&info, buffer, 64), 0);
  EXPECT_EQ(NANDSeek(&info, 13, 0), kNANDResultInvalid);  // past the end
  EXPECT_EQ(NANDSeek(&info, -1, 0), kNANDResultInvalid);
  EXPECT_EQ(NANDWrite(&info, buffer, 4), kNANDResultInvalid);  // read-only
  EXPECT_EQ(NANDRead(&info, buffer + 1, 4), kNANDResultInvalid);  // unaligned
  EXPECT_EQ(NANDClose(&info), 0);
  EXPECT_EQ(info.handle, 0);
  EXPECT_EQ(NANDClose(&info), kNANDResultInvalid);
}

TEST_F(NandHost, CreateDeleteAndMissingFiles) {
  NANDFileInfo info{};
  EXPECT_EQ(NANDOpen("NONE", &info, kNANDAccessRead), kNANDResultNoExists);
  EXPECT_EQ(NANDDelete("NONE"), kNANDResultNoExists);
  EXPECT_EQ(NANDCreate("A", 0x34, 0), 0);
  EXPECT_EQ(NANDCreate("A", 0x34, 0), kNANDResultExists);
  EXPECT_EQ(NANDDelete("A"), 0);
  EXPECT_FALSE(std::filesystem::exists(hostFile("A")));
  // Absolute names reach the same directory.
  EXPECT_EQ(NANDCreate("/title/stagelight/data/B", 0x34, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(hostFile("B")));
}

TEST_F(NandHost, NamesThatCouldLeaveTheRootAreInvalid) {
  std::ofstream(root + "/outside") << "x";
  NANDFileInfo info{};
  for (const char* name : {"../../../../outside", "..", "a/../b", "/../outside", ".hidden", "thirteen_char",
                           "a\\b", "", "tab\there"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NANDOpen(name, &info, kNANDAccessRead), kNANDResultInvalid);
    EXPECT_EQ(NANDCreate(name, 0x34, 0), kNANDResultInvalid);
    EXPECT_EQ(NANDDelete(name), kNANDResultInvalid);
  }
  EXPECT_TRUE(std::filesystem::exists(root + "/outside"));
  EXPECT_EQ(NANDCreate("twelve_chars", 0x34, 0), 0);
}

TEST_F(NandHost, ReadDirCountsThenListsSortedNames) {
  put("b", "1");
  put("a", "22");
  put("twelve_chars", "");
  uint32_t count = 0;
  ASSERT_EQ(NANDReadDir("./", nullptr, &count), 0);
  ASSERT_EQ(count, 3u);
  char names[3 * kNANDMaxName] = {};
  count = 2;
  ASSERT_EQ(NANDReadDir("./", names, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names, "a");
  EXPECT_STREQ(names + 2, "b");
  count = 3;
  ASSERT_EQ(NANDReadDir("./", names, &count), 0);
  EXPECT_STREQ(names + 4, "twelve_chars");
}

TEST_F(NandHost, CheckAnswersAgainstTheQuota) {
  put("A", std::string(16385, 'x'));  // two blocks
  hostNANDSetQuota(4, 2);
  uint32_t answer = 99;
  ASSERT_EQ(NANDCheck(2, 1, &answer), 0);
  EXPECT_EQ(answer, 0u);
  ASSERT_EQ(NANDCheck(3, 1, &answer), 0);
  EXPECT_EQ(answer, kNANDCheckHomeBlocks);
  ASSERT_EQ(NANDCheck(1, 2, &answer), 0);
  EXPECT_EQ(answer, kNANDCheckHomeFiles);
  hostNANDSetSystemShortage(kNANDCheckSysBlocks);
  ASSERT_EQ(NANDCheck(0, 0, &answer), 0);
  EXPECT_EQ(answer, kNANDCheckSysBlocks);
  hostNANDSetSystemShortage(0);
  // Writing past the block quota or creating past the file quota fails.
  NANDFileInfo info{};
  ASSERT_EQ(NANDOpen("A", &info, kNANDAccessReadWrite), 0);
  EXPECT_EQ(NANDSeek(&info, 0, 2), 16385);
  EXPECT_EQ(NANDWrite(&info, buffer, 3 * 16384), kNANDResultMaxBlocks);
  EXPECT_EQ(NANDClose(&info), kNANDResultMaxBlocks);
  ASSERT_EQ(NANDOpen("A", &info, kNANDAccessReadWrite), 0);
  EXPECT_EQ(NANDSeek(&info, 0, 2), 16385);
  EXPECT_EQ(NANDWrite(&info, buffer, 16384), 16384);
  EXPECT_EQ(NANDClose(&info), 0);
  EXPECT_EQ(NANDCreate("B", 0x34, 0), 0);
  EXPECT_EQ(NANDCreate("C", 0x34, 0), kNANDResultMaxFiles);
}

TEST_F(NandHost, WritesReplaceTheFileOnlyAtClose) {
  put("SAVE", "old contents");
  NANDFileInfo info{};
  ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
  std::memcpy(buffer, "NEW", 3);
  ASSERT_EQ(NANDWrite(&info, buffer, 3), 3);
  EXPECT_EQ(contents("SAVE"), "old contents");  // not yet replaced
  ASSERT_EQ(NANDSeek(&info, 0, 0), 0);
  ASSERT_EQ(NANDRead(&info, buffer, 64), 12);  // the open sees its own writes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), "NEW contents");
  ASSERT_EQ(NANDClose(&info), 0);
  EXPECT_EQ(contents("SAVE"), "NEW contents");
}

TEST_F(NandHost, CrashBeforeRenameLeavesThePreviousFile) {
  put("SAVE", "old contents");
  NANDFileInfo info{};
  ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
  std::memcpy(buffer, "NEW", 3);
  ASSERT_EQ(NANDWrite(&info, buffer, 3), 3);
  hostNANDInjectCrashBeforeRename();
  EXPECT_EQ(NANDClose(&info), kNANDResultAccess);
  EXPECT_EQ(contents("SAVE"), "old contents");
  // The temporary file is no entry of the directory, and a remount drops it.
  uint32_t count = 0;
  ASSERT_EQ(NANDReadDir("./", nullptr, &count), 0);
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(hostNANDMount(root.c_str()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostNANDHomePath()), {}), 1);
}

TEST_F(NandHost, InjectedFailuresHitTheChosenCallOnce) {
  put("A", "abc");
  NANDFileInfo info{};
  hostNANDInjectFailure(eNANDHostOpOpen, kNANDResultDamaged, 1);
  EXPECT_EQ(NANDOpen("A", &info, kNANDAccessRead), 0);
  EXPECT_EQ(NANDClose(&info), 0);
  EXPECT_EQ(NANDOpen("A", &info, kNANDAccessRead), kNANDResultDamaged);
  EXPECT_EQ(NANDOpen("A", &info, kNANDAccessRead), 0);
  hostNANDInjectFailure(eNANDHostOpRead, kNANDResultCorrupt);
  EXPECT_EQ(NANDRead(&info, buffer, 3), kNANDResultCorrupt);
  EXPECT_EQ(NANDRead(&info, buffer, 3), 3);
  EXPECT_EQ(NANDClose(&info), 0);
  hostNANDInjectFailure(eNANDHostOpCreate, kNANDResultMaxFiles);
  EXPECT_EQ(NANDCreate("B", 0x34, 0), kNANDResultMaxFiles);
  EXPECT_FALSE(std::filesystem::exists(hostFile("B")));
}

// The host's file system refuses a call: a full disk is the memory's lack of
// blocks, every other refusal an access error; either way the file keeps what
// it held and no stray file is left. (Tests run as root, whom permission bits
// do not refuse, so the refusal is set through the stand-in.)
TEST_F(NandHost, HostRefusalsBecomeTheMemorysCodes) {
  const struct {
    int error;
    int32_t code;
  } cases[] = {{ENOSPC, kNANDResultMaxBlocks}, {EDQUOT, kNANDResultMaxBlocks}, {EACCES, kNANDResultAccess},
               {EPERM, kNANDResultAccess},     {EROFS, kNANDResultAccess},     {EIO, kNANDResultAccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    put("SAVE", "old contents");
    std::memcpy(buffer, "NEW", 3);
    NANDFileInfo info{};

    // The data write, and the close that follows it.
    ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
    ASSERT_EQ(NANDWrite(&info, buffer, 3), 3);
    hostNANDInjectErrno(eNANDHostOpWrite, c.error);
    EXPECT_EQ(NANDWrite(&info, buffer, 3), c.code);
    EXPECT_EQ(NANDClose(&info), c.code);
    EXPECT_EQ(contents("SAVE"), "old contents");

    // The flush at close.
    ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
    ASSERT_EQ(NANDWrite(&info, buffer, 3), 3);
    hostNANDInjectErrno(eNANDHostOpClose, c.error);
    EXPECT_EQ(NANDClose(&info), c.code);
    EXPECT_EQ(contents("SAVE"), "old contents");

    // The making of a new file.
    hostNANDInjectErrno(eNANDHostOpCreate, c.error);
    EXPECT_EQ(NANDCreate("NEW", 0x34, 0), c.code);
    EXPECT_FALSE(std::filesystem::exists(hostFile("NEW")));

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostNANDHomePath()), {}), 1);
    ASSERT_EQ(NANDDelete("SAVE"), 0);
  }

  // Refusals before the data reaches the disk fail the open file as well, so
  // a write accepted before them is dropped: the caller's bad arguments (a
  // misaligned buffer, a length of 2^31 or more), the quota, and the stored
  // file that can no longer be looked up (turned into a link to itself).
  put("SAVE", "old contents");
  NANDFileInfo info{};
  for (const auto& bad : {std::pair<int, uint32_t>{1, 32}, std::pair<int, uint32_t>{0, 0x80000000u}}) {
    SCOPED_TRACE(bad.second);
    ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
    ASSERT_EQ(NANDWrite(&info, buffer, 32), 32);
    EXPECT_EQ(NANDWrite(&info, buffer + bad.first, bad.second), kNANDResultInvalid);
    EXPECT_EQ(NANDClose(&info), kNANDResultAccess);
    EXPECT_EQ(contents("SAVE"), "old contents");
  }
  hostNANDSetQuota(1, 64);
  ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
  ASSERT_EQ(NANDWrite(&info, buffer, 96), 96);
  EXPECT_EQ(NANDWrite(&info, buffer, kNANDFSBlockSize), kNANDResultMaxBlocks);
  EXPECT_EQ(NANDClose(&info), kNANDResultMaxBlocks);
  EXPECT_EQ(contents("SAVE"), "old contents");
  hostNANDSetQuota(8192, 64);

  ASSERT_EQ(NANDOpen("SAVE", &info, kNANDAccessReadWrite), 0);
  ASSERT_EQ(NANDWrite(&info, buffer, 96), 96);
  ASSERT_TRUE(std::filesystem::remove(hostFile("SAVE")));
  ASSERT_EQ(symlink("SAVE", hostFile("SAVE").c_str()), 0);
  EXPECT_EQ(NANDWrite(&info, buffer, 96), kNANDResultAccess);
  EXPECT_EQ(NANDClose(&info), kNANDResultAccess);
  EXPECT_TRUE(std::filesystem::is_symlink(hostFile("SAVE"))) << "nothing renamed over it";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostNANDHomePath()), {}), 1);
}

// Only the host's word that a file, or a folder on its path, is not there
// makes it missing; a look-up that fails for any other reason may hide a
// save. (Root is refused by no permission bits, so the refusal is set through
// the stand-in.)
TEST_F(NandHost, OnlyTheHostsNoSuchFileMakesAFileMissing) {
  const struct {
    int error;
    int32_t code;
  } cases[] = {{ENOENT, kNANDResultNoExists}, {ENOTDIR, kNANDResultNoExists}, {EACCES, kNANDResultAccess},
               {EIO, kNANDResultAccess},      {ELOOP, kNANDResultAccess}};
  put("SAVE", "old contents");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    NANDFileInfo info{};
    hostNANDInjectErrno(eNANDHostOpOpen, c.error);  // the look-up
    EXPECT_EQ(NANDOpen("SAVE", &info, kNANDAccessRead), c.code);
    hostNANDInjectErrno(eNANDHostOpOpen, c.error, 1);  // the opening
    EXPECT_EQ(NANDOpen("SAVE", &info, kNANDAccessRead), c.code);
    hostNANDInjectErrno(eNANDHostOpDelete, c.error);
    EXPECT_EQ(NANDDelete("SAVE"), c.code);
    uint32_t count = 99;
    hostNANDInjectErrno(eNANDHostOpReadDir, c.error);
    EXPECT_EQ(NANDReadDir("./", nullptr, &count), c.code);
    // The quota count: a folder that cannot be listed is no empty one, and
    // the check has not run.
    uint32_t answer = 99;
    hostNANDInjectErrno(eNANDHostOpCheck, c.error);
    EXPECT_EQ(NANDCheck(1, 1, &answer), kNANDResultAccess);
    EXPECT_EQ(hostNANDOpenFileCount(), 0);
    EXPECT_EQ(contents("SAVE"), "old contents");
  }
}

// The same for a name the host really cannot resolve, a link to itself (which
// root cannot follow either): create makes nothing in its place, and the
// folder holding it cannot be counted.
TEST_F(NandHost, ANameTheHostCannotResolveIsNoMissingFile) {
  ASSERT_EQ(symlink("LOOP", hostFile("LOOP").c_str()), 0);
  NANDFileInfo info{};
  EXPECT_EQ(NANDOpen("LOOP", &info, kNANDAccessRead), kNANDResultAccess);
  EXPECT_EQ(NANDCreate("LOOP", 0x34, 0), kNANDResultAccess);
  uint32_t count = 99;
  EXPECT_EQ(NANDReadDir("./", nullptr, &count), kNANDResultAccess);
  uint32_t answer = 99;
  EXPECT_EQ(NANDCheck(1, 1, &answer), kNANDResultAccess);
  EXPECT_EQ(NANDCreate("OTHER", 0x34, 0), kNANDResultAccess);
  EXPECT_TRUE(std::filesystem::is_symlink(hostFile("LOOP")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(hostFile("OTHER"))));
}

// A root that cannot be mounted (its folder closed to the user, a lost
// mount): every call says the memory could not be reached, none says a file
// is missing, the current directory stays, and no other root (the default
// one) is mounted in its place; once the root opens, the next call mounts it.
TEST_F(NandHost, ARootThatCannotBeMountedAnswersAccessAndIsTheOnlyRootTried) {
  put("SAVE", "old contents");
  const char* saved = std::getenv("HOST_NAND_DIR");
  const std::string savedDir = saved ? saved : "";
  const std::string other = root + "-default";
  setenv("HOST_NAND_DIR", other.c_str(), 1);
  hostNANDRefuseMount(EACCES);
  EXPECT_FALSE(hostNANDMount(root.c_str()));

  char path[kNANDMaxPath] = "unchanged";
  NANDFileInfo info{};
  uint32_t count = 0;
  uint32_t answer = 0;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(NANDGetHomeDir(path), kNANDResultAccess);
    EXPECT_EQ(NANDGetCurrentDir(path), kNANDResultAccess);
    EXPECT_STREQ(path, "unchanged");
    EXPECT_EQ(NANDChangeDir("/title/stagelight/data"), kNANDResultAccess);
    EXPECT_EQ(NANDOpen("SAVE", &info, kNANDAccessRead), kNANDResultAccess);
    EXPECT_EQ(NANDOpen("/title/stagelight/data/SAVE", &info, kNANDAccessRead), kNANDResultAccess);
    EXPECT_EQ(NANDOpen("/title/stagelight/data/NONE", &info, kNANDAccessRead), kNANDResultAccess);
    EXPECT_EQ(NANDCreate("/title/stagelight/data/NEW", 0x34, 0), kNANDResultAccess);
    EXPECT_EQ(NANDDelete("/title/stagelight/data/SAVE"), kNANDResultAccess);
    EXPECT_EQ(NANDReadDir("/title/stagelight/data", nullptr, &count), kNANDResultAccess);
    EXPECT_EQ(NANDCheck(1, 1, &answer), kNANDResultAccess);
  }
  EXPECT_EQ(std::string(hostNANDHomePath()), root + "/title/stagelight/data");
  EXPECT_FALSE(std::filesystem::exists(other)) << "the default root is never mounted in its place";

  hostNANDRefuseMount(0);
  ASSERT_EQ(NANDGetCurrentDir(path), 0);
  EXPECT_STREQ(path, "/") << "as the mount left it";
  ASSERT_EQ(NANDOpen("/title/stagelight/data/SAVE", &info, kNANDAccessRead), 0);
  ASSERT_EQ(NANDRead(&info, buffer, 64), 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 12), "old contents");
  EXPECT_EQ(NANDClose(&info), 0);
  EXPECT_FALSE(std::filesystem::exists(other));
  if (saved)
    setenv("HOST_NAND_DIR", savedDir.c_str(), 1);
  else
    unsetenv("HOST_NAND_DIR");
}

// The check also answers for the host's disk, which may fill up long before
// the title's quota.
TEST_F(NandHost, CheckAnswersForTheHostDisksFreeSpace) {
  hostNANDSetQuota(0xFFFFFFFFu, 64);
  struct statvfs disk;
  ASSERT_EQ(statvfs(hostNANDHomePath(), &disk), 0);
  const uint64_t freeBlocks = uint64_t(disk.f_bavail) * disk.f_frsize / kNANDFSBlockSize;
  ASSERT_GT(freeBlocks, 1u) << "the test's disk is full";
  ASSERT_LT(freeBlocks, 0x40000000u);
  uint32_t answer = 99;
  ASSERT_EQ(NANDCheck(1, 1, &answer), 0);
  EXPECT_EQ(answer, 0u);
  // Twice what is free now, so that others writing meanwhile change nothing.
  ASSERT_EQ(NANDCheck(uint32_t(2 * freeBlocks + 2), 1, &answer), 0);
  EXPECT_EQ(answer, kNANDCheckSysBlocks);

  // Given figures: a file system that reports 0 blocks in all (a tmpfs
  // without a size limit, many FUSE ones) gives none, and the quota alone
  // answers.
  const struct {
    int64_t total, available;
    uint32_t blocks, answer;
  } figures[] = {{0, 0, 1, 0},
                 {0, 0, 0x10000, 0},
                 {int64_t(1) << 30, kNANDFSBlockSize, 1, 0},
                 {int64_t(1) << 30, kNANDFSBlockSize, 2, kNANDCheckSysBlocks},
                 {int64_t(1) << 30, 0, 1, kNANDCheckSysBlocks}};
  for (const auto& f : figures) {
    SCOPED_TRACE(testing::Message() << f.total << " total, " << f.available << " available, " << f.blocks);
    hostNANDSetDiskFigures(f.total, f.available);
    ASSERT_EQ(NANDCheck(f.blocks, 1, &answer), 0);
    EXPECT_EQ(answer, f.answer);
  }
}

struct AsyncProbe {
  std::atomic<int> calls{0};
  std::atomic<int32_t> result{0};
};

void recordAsync(int32_t result, NANDCommandBlock* block) {
  AsyncProbe* probe = static_cast<AsyncProbe*>(block->userData);
  probe->result = result;
  NANDClose(block->info);  // the callback may call back in
  probe->calls++;
}

TEST_F(NandHost, AsyncReadCallsBackOnTheWorker) {
  put("A", "0123456789");
  static NANDFileInfo info;
  info = NANDFileInfo{};
  ASSERT_EQ(NANDOpen("A", &info, kNANDAccessRead), 0);
  ASSERT_EQ(NANDSeek(&info, 4, 0), 4);
  AsyncProbe probe;
  NANDCommandBlock block{&probe, nullptr};
  hostNANDHoldAsync(true);
  ASSERT_EQ(NANDReadAsync(&info, buffer, 32, recordAsync, &block), 0);
  hostNANDWaitAsync();
  EXPECT_EQ(probe.calls, 0);  // held
  hostNANDHoldAsync(false);
  hostNANDWaitAsync();
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.result, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "456789");
  EXPECT_EQ(hostNANDOpenFileCount(), 0);
}

TEST(NandBanner, InitWritesSignatureFlagsAndTexts) {
  static NANDBanner banner;
  std::memset(banner.bytes, 0xAB, sizeof banner.bytes);
  const uint16_t title[] = {'H', 0x2122, 0};
  std::vector<uint16_t> longText(40, 'x');
  longText.push_back(0);
  NANDInitBanner(&banner, 0x10, title, nullptr);
  const uint8_t head[] = {'W', 'I', 'B', 'N', 0, 0, 0, 0x10};
  EXPECT_EQ(std::memcmp(banner.bytes, head, 8), 0);
  EXPECT_EQ(banner.bytes[32], 0);
  EXPECT_EQ(banner.bytes[33], 'H');
  EXPECT_EQ(banner.bytes[34], 0x21);
  EXPECT_EQ(banner.bytes[35], 0x22);
  EXPECT_EQ(banner.bytes[96], 0);
  EXPECT_EQ(banner.bytes[97], ' ');  // empty second line: one blank
  EXPECT_EQ(banner.bytes[kNANDBannerSize - 1], 0);
  NANDInitBanner(&banner, 0, longText.data(), longText.data());
  EXPECT_EQ(banner.bytes[32 + 63], 'x');
  EXPECT_EQ(banner.bytes[96 + 63], 'x');
  EXPECT_EQ(banner.bytes[160], 0);  // at most 32 units each
}

}  // namespace

TEST_F(NandHost, OnlyCommittedWritesAreTraced) {
  ASSERT_TRUE(hostTraceStart(nullptr));
  put("GAME4.SAV", "first");
  NANDFileInfo info{};
  ASSERT_EQ(NANDOpen("GAME4.SAV", &info, kNANDAccessRead), 0);
  ASSERT_EQ(NANDClose(&info), 0);  // read only: nothing committed
  hostNANDInjectCrashBeforeRename();
  ASSERT_EQ(NANDOpen("GAME4.SAV", &info, kNANDAccessReadWrite), 0);
  ASSERT_EQ(NANDWrite(&info, buffer, 32), 32);
  EXPECT_NE(NANDClose(&info), 0);
  ASSERT_EQ(hostTraceLineCount(), 1u);
  EXPECT_EQ(hostTraceLine(0), "0 nand-commit GAME4.SAV");
  hostTraceStop();
}
