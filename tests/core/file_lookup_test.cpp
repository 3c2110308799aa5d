/*
 * Exercises name resolution against a temporary mounted disc. getFileInfo tries the registered
 * hooks in order and stops at the first that reports success. getLocalFileInfo finds loose files,
 * getQLZFileInfo finds a ".qlz" sibling and reads its header, and getStagingAreaFileInfo looks in
 * the platform staging folders. Each test resets the file-system state before and after, so hooks,
 * flags and slots from one test never leak into the next. Also covered: path folding, name-length
 * limits and wildcard search through CFileFinder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_finder.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "fatal_trap.h"
#include "temp_disc.h"
#include "tools/qlz_writer.h"

namespace {

class FileLookup : public ::testing::Test {
protected:
  void SetUp() override { resetFileSystemState(); }
  void TearDown() override { resetFileSystemState(); }

  // Builds the name from directory and file name, then asks the full hook chain. The success flag
  // is optional, so callers that only want the filled info can pass nothing.
  static SFileInfo lookup(const char* directory, const char* name, bool* found = nullptr) {
    SFileInfo info{};
    info.setName(directory, name);
    bool ok = getFileInfo(&info);
    if (found) *found = ok;
    return info;
  }

  TempDisc disc_;
};

// Records which hooks ran, in order, so tests can check that the chain stops at the first success.
std::vector<std::string> gCalls;
bool hookA(SFileInfo*) { gCalls.push_back("A"); return false; }
bool hookB(SFileInfo* info) {
  gCalls.push_back("B");
  if (std::strcmp(info->name, "b") != 0) return false;
  std::strcpy(info->physicalName, "from-b");
  info->size = 42;
  info->uncompressedSize = 7;  // stored plain: the lookup makes it the size
  return true;
}
bool hookC(SFileInfo*) { gCalls.push_back("C"); return false; }

// Counts calls so a test can prove getQLZFileInfo never asked the resolver at all.
int gResolverCalls = 0;
bool countingResolver(SFileInfo* info) {
  ++gResolverCalls;
  return getLocalFileInfo(info);
}

}  // namespace

TEST_F(FileLookup, LooseFilesWithoutHooks) {
  disc_.file("data/X.txt", "hello");
  disc_.file("world/a.txt", "abc");
  disc_.mount();

  bool found = false;
  SFileInfo info = lookup("DATA", "x.TXT", &found);
  ASSERT_TRUE(found);
  // The lookup is case-insensitive: the disc holds data/X.txt, yet name keeps the caller's
  // spelling. physicalName turns the backslash into a slash but keeps that case too.
  EXPECT_STREQ(info.name, "DATA\\x.TXT");
  EXPECT_STREQ(info.physicalName, "DATA/x.TXT");
  EXPECT_EQ(info.offset, 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.uncompressedSize, 5);
  EXPECT_EQ(info.compression, 0);
  EXPECT_EQ(info.location, kFileLocationDisc);
  // The entry number equals the one for the all-lowercase path, so the disc match is made without
  // regard to case.
  EXPECT_EQ(info.physical.entryNum, DVDConvertPathToEntrynum("data/x.txt"));

  info = lookup(nullptr, "world\\..\\data\\x.txt", &found);
  ASSERT_TRUE(found);
  // The ".." removes "world", and the folded path starts with a slash once nothing is left before
  // it.
  EXPECT_STREQ(info.physicalName, "/data/x.txt");

  lookup("world", "missing.txt", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(dosFileLength("world", "a.txt"), 3);
  EXPECT_EQ(dosFileLength("world", "b.txt"), -1);
  EXPECT_EQ(getFileTime("world", "a.txt"), 0);
  EXPECT_EQ(getFileTime("world", "b.txt"), 0);
  // An empty directory with the name "world" matches a folder, and folders are not reported as
  // found.
  lookup("", "world", &found);  // a directory is not a file
  EXPECT_FALSE(found);
}

TEST_F(FileLookup, NamesThatLeaveTheDiscOrOverflowAreNotFound) {
  disc_.file("x.txt", "x");
  disc_.file("sub/x.txt", "y");
  disc_.mount();
  bool found = true;
  // A name that folds to above the disc root is not found, even though a file with that last name
  // exists at the root.
  lookup(nullptr, "..\\x.txt", &found);
  EXPECT_FALSE(found);
  lookup("sub", "..\\..\\x.txt", &found);
  EXPECT_FALSE(found);
  lookup("sub", "..\\x.txt", &found);
  EXPECT_TRUE(found);

  std::string longName(250, 'n');
  SFileInfo info{};
  // "sub" + "\\" + 250 characters is 254 and fits. "subdir" makes it 257, so setName leaves an
  // empty name, and getFileInfo then fails.
  info.setName("sub", longName.c_str());  // 254 characters: fits
  EXPECT_EQ(std::strlen(info.name), 254u);
  info.setName("subdir", longName.c_str());  // 257: does not
  EXPECT_STREQ(info.name, "");
  EXPECT_FALSE(getFileInfo(&info));
}

TEST_F(FileLookup, SetNameJoinsWithABackslash) {
  SFileInfo info{};
  info.setName("world", "a.txt");
  EXPECT_STREQ(info.name, "world\\a.txt");
  info.setName("", "a.txt");
  EXPECT_STREQ(info.name, "a.txt");
  info.setName(nullptr, "a.txt");
  EXPECT_STREQ(info.name, "a.txt");
}

// handleRelativePathTokens rewrites the path in place and reports whether it stays inside the
// root. A path that climbs past the root still gets folded text, but returns false.
TEST_F(FileLookup, FoldingRelativeSegments) {
  const struct {
    const char* path;
    const char* folded;
    bool inside;
  } cases[] = {
      {"a/b/../c", "a/c", true},
      {"a/b/c/../../d", "a/d", true},
      {"a/./b", "a/b", true},
      {"x/../y", "/y", true},
      {"name./x", "/x", true},
      {"a\\b\\..\\c", "a\\c", true},
      {"plain/path.txt", "plain/path.txt", true},
      {"../x", "/x", false},
      {"a/../../x", "/x", false},
  };
  for (const auto& c : cases) {
    char path[256];
    std::strcpy(path, c.path);
    EXPECT_EQ(handleRelativePathTokens(path), c.inside) << c.path;
    EXPECT_STREQ(path, c.folded) << c.path;
  }
}

TEST_F(FileLookup, HooksRunInOrderAndASixthIsFatal) {
  gCalls.clear();
  addGetFileInfoHook(&hookA);
  addGetFileInfoHook(&hookB);
  addGetFileInfoHook(&hookC);
  SFileInfo info{};
  info.setName(nullptr, "b");
  ASSERT_TRUE(getFileInfo(&info));
  // hookB succeeds for "b", so hookC is never asked. For "z" every hook runs and the lookup fails.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"A", "B"}));
  EXPECT_STREQ(info.physicalName, "from-b");
  EXPECT_EQ(info.uncompressedSize, 42);

  gCalls.clear();
  info.setName(nullptr, "z");
  EXPECT_FALSE(getFileInfo(&info));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"A", "B", "C"}));

  // Removing a hook that was never added is ignored, and the count stays at three.
  removeGetFileInfoHook(&getLocalFileInfo);  // not installed: nothing changes
  EXPECT_EQ(getFileInfoHookCount, 3);
  removeGetFileInfoHook(&hookB);
  ASSERT_EQ(getFileInfoHookCount, 2);
  // Removing a middle hook closes the gap while keeping the order of the others.
  EXPECT_EQ(getFileInfoHookList[0], &hookA);
  EXPECT_EQ(getFileInfoHookList[1], &hookC);

  // The same hook may be added more than once. The list holds five, and a sixth add is reported
  // fatally without changing the count.
  addGetFileInfoHook(&hookB);
  addGetFileInfoHook(&hookB);
  addGetFileInfoHook(&hookB);
  EXPECT_EQ(getFileInfoHookCount, 5);
  EXPECT_EQ(fatalMessageOf([] { addGetFileInfoHook(&hookC); }), "addGetFileInfoHook - too many!");
  EXPECT_EQ(getFileInfoHookCount, 5);
}

TEST_F(FileLookup, CompressedStandAloneFileIsFoundAndRead) {
  std::string text = patternBytes(5000);
  std::vector<uint8_t> qlz, version1;
  ASSERT_TRUE(writeQLZFile(kCompressLZW, text.data(), text.size(), qlz));
  // The last argument writes a header version that getQLZFileInfo refuses, giving the v1.bin case
  // below.
  ASSERT_TRUE(writeQLZFile(kCompressLZW, text.data(), text.size(), version1, 1));
  disc_.file("data/big.bin.qlz", qlz);
  disc_.file("data/v1.bin.qlz", version1);
  disc_.file("data/magic.bin.qlz", "QLZ\0" + std::string(20, '\0'));
  disc_.file("data/short.bin.qlz", std::string("qlz\0\0\0", 6));
  disc_.file("data/type.bin.qlz", std::string("qlz\0\0\0\x63\0\x10\0\0\0", 12) + "body");
  disc_.mount();

  SFileInfo info{};
  info.setName("data", "big.bin");
  ASSERT_TRUE(getQLZFileInfo(&info, &getLocalFileInfo));
  EXPECT_STREQ(info.name, "data\\big.bin");
  EXPECT_STREQ(info.physicalName, "data/big.bin.qlz");
  EXPECT_EQ(info.compression, kCompressLZW);
  EXPECT_EQ(info.uncompressedSize, 5000);
  // The data starts after a 12-byte header, so offset is 12 and size is the file's length minus
  // those 12 bytes.
  EXPECT_EQ(info.offset, 12);
  EXPECT_EQ(info.size, int(qlz.size()) - 12);

  CInStreamFile in;
  ASSERT_TRUE(in.open(info, eFileModeBinary));
  EXPECT_EQ(in.getLength(), 5000);
  std::string back(5000, 0);
  EXPECT_EQ(in.read(back.data(), 5000), 5000);
  EXPECT_EQ(back, text);
  EXPECT_EQ(in.getChar(), -1);
  in.close();

  // Each candidate has a header the reader refuses, or has no ".qlz" file at all. In every case
  // name is left exactly as the caller set it.
  for (const char* bad : {"v1.bin", "magic.bin", "short.bin", "type.bin", "absent.bin"}) {
    info.setName("data", bad);
    EXPECT_FALSE(getQLZFileInfo(&info, &getLocalFileInfo)) << bad;
    EXPECT_EQ(std::string(info.name), std::string("data\\") + bad);
  }

  // A name whose ".qlz" form would not fit is not probed at all.
  gResolverCalls = 0;
  // 252 characters plus the four of ".qlz" make 256, too long for the name, so the resolver is
  // never called. One character fewer gives 255, and the file is probed once.
  std::string name252(252, 'q');
  std::strcpy(info.name, name252.c_str());
  EXPECT_FALSE(getQLZFileInfo(&info, &countingResolver));
  EXPECT_EQ(gResolverCalls, 0);
  EXPECT_EQ(std::string(info.name), name252);
  std::strcpy(info.name, name252.substr(1).c_str());
  EXPECT_FALSE(getQLZFileInfo(&info, &countingResolver));
  EXPECT_EQ(gResolverCalls, 1);
}

// A staged name is lowercased and looked up first under the platform folder, then under its common
// folder. The loose-file hook is only reached when neither holds the file.
TEST_F(FileLookup, StagingAreaTriesThePlatformThenItsCommonFolder) {
  disc_.file("editdata/staging/wii/data/tweak.txt", "platform");
  disc_.file("editdata/staging/wiicommon/data/tweak.txt", "common");
  disc_.file("editdata/staging/wiicommon/data/only.txt", "only-common");
  disc_.file("data/loose.txt", "loose");
  disc_.mount();
  addGetFileInfoHook(&getStagingAreaFileInfo);
  addGetFileInfoHook(&getLocalFileInfo);

  // gShouldNotHitTheDisk staying true shows that the staging lookups never tripped the
  // synchronous-open guard.
  gShouldNotHitTheDisk = true;
  bool found = false;
  SFileInfo info = lookup("Data", "Tweak.txt", &found);
  ASSERT_TRUE(found);
  EXPECT_STREQ(info.name, "Data\\Tweak.txt");
  EXPECT_STREQ(info.physicalName, "editdata/staging/wii/data/tweak.txt");
  EXPECT_TRUE(gShouldNotHitTheDisk);

  info = lookup("Data", "Only.txt", &found);
  ASSERT_TRUE(found);
  EXPECT_STREQ(info.physicalName, "editdata/staging/wiicommon/data/only.txt");
  EXPECT_TRUE(gShouldNotHitTheDisk);
  gShouldNotHitTheDisk = false;

  // The guard is cleared first, because the loose-file path would otherwise count as a synchronous
  // disc hit.
  info = lookup("data", "loose.txt", &found);  // not staged: the loose-file hook finds it
  ASSERT_TRUE(found);
  EXPECT_STREQ(info.physicalName, "data/loose.txt");

  // A 240-character name plus the staging prefix overflows the platform path buffer, which is
  // reported fatally rather than cut.
  std::string longName(240, 'x');
  EXPECT_EQ(fatalMessageOf([&] { lookup(nullptr, longName.c_str()); }),
            "getStagingAreaFileInfo: Tried to copy too many characters into the buffer when building a platform "
            "specific path");
}

TEST_F(FileLookup, CompressedStagingAreaPrefersTheQlzForm) {
  std::string text = "compressed staging text";
  std::vector<uint8_t> qlz;
  ASSERT_TRUE(writeQLZFile(kCompressHuffman, text.data(), text.size(), qlz));
  disc_.file("editdata/staging/wii/a.txt.qlz", qlz);
  disc_.file("editdata/staging/wii/a.txt", "plain");
  disc_.mount();
  addGetFileInfoHook(&getStagingAreaFileInfo);
  // With the flag set, the staging hook prefers the ".qlz" form over the plain file beside it. The
  // stream then decodes it, so the read returns just the original text's length even with a larger
  // buffer.
  gCompressedStagingArea = true;
  CInStreamFile in;
  ASSERT_TRUE(in.open("A.txt", eFileModeBinary));
  char buffer[64] = {};
  EXPECT_EQ(in.read(buffer, sizeof buffer), int(text.size()));
  EXPECT_EQ(std::string(buffer), text);
}

TEST_F(FileLookup, FinderWalksTwoPatterns) {
  disc_.file("data/b.pod", "1");
  disc_.file("data/A.POD", "2");
  disc_.file("data/c.txt", "3");
  disc_.directory("data/sub.pod");
  disc_.file("other/z.bin", "4");
  disc_.mount();

  CFileFinder finder;
  std::vector<std::string> names;
  // Patterns are split at ';' and each is searched in turn. "?" matches a single character, and
  // the folder sub.pod is skipped even though its name matches.
  for (bool more = finder.open("data\\*.pod; other\\?.bin"); more; more = finder.next()) names.push_back(finder.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.POD", "b.pod", "z.bin"}));
  // Once the last pattern runs out, wildcardIndex becomes -1 and name is emptied.
  EXPECT_EQ(finder.wildcardIndex, -1);
  EXPECT_STREQ(finder.name, "");

  // After ',' the entry reuses the first entry's directory, so "*.txt" is searched in "nowhere"
  // too and nothing is found.
  EXPECT_FALSE(finder.open("nowhere\\*.pod, *.txt"));
  EXPECT_STREQ(finder.name, "");
  // ';' starts a fresh group, so "data\\*.txt" is searched as written and finds c.txt after the
  // first pattern comes up empty.
  EXPECT_TRUE(finder.open("nowhere\\*.x; data\\*.txt"));
  EXPECT_STREQ(finder.name, "c.txt");
  finder.close();

  CFileFinder idle;
  // Calling next without a successful open is reported fatally.
  EXPECT_EQ(fatalMessageOf([&] { idle.next(); }), "CFileFinder::open - search not opened!");
}
