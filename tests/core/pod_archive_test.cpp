/*
 * Tests the POD archive reader from archive bytes built in memory by writePodArchive and placed on
 * a TempDisc. CPodFile mounts one archive and reports its version, sorted entries and name
 * lookups, while CPod, and the global gPod, hold an ordered set built by mountPodSet, including
 * archives reached through each archive's next-archive name. Each test places its files and then
 * calls the disc's mount() before mounting any archive, and calls it again after adding more
 * files. Several tests mount into gPod and register getFileInfo hooks, so the fixture resets the
 * file system state around every test and kills gPod on teardown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/fatal_trap.h"
#include "core/file_stream.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "core/pod.h"
#include "core/temp_disc.h"
#include "tools/pod_writer.h"

namespace {

// Copies each character of the text into one byte, with no terminator added, so "abc" gives
// exactly 3 bytes.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A writer failure is reported through EXPECT rather than ASSERT, so the test is marked failed but
// carries on with whatever bytes were written.
std::vector<uint8_t> archive(std::vector<SPodMember> members, SPodWriterOptions options = {}) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(writePodArchive(members, options, out, &error)) << error;
  return out;
}

// The tests use versions 300, 400 and 500, and priority 1000 unless a test orders archives by
// priority; an empty next name is what the archives that end a chain use.
SPodWriterOptions withVersion(int version, int32_t priority = 1000, std::string next = "") {
  SPodWriterOptions o;
  o.version = version;
  o.priority = priority;
  o.nextArchive = next;
  return o;
}

class PodArchive : public ::testing::Test {
protected:
  void SetUp() override { resetFileSystemState(); }
  // gPod is killed before the file system state is reset, so archives mounted by one test never
  // answer lookups in the next.
  void TearDown() override {
    gPod->kill();
    resetFileSystemState();
  }

  std::string mountError(const std::vector<uint8_t>& bytes) {
    disc_.file("bad.pod", bytes);
    disc_.mount();
    CPodFile pod;
    char error[kPodErrorSize] = "unchanged";
    EXPECT_FALSE(pod.mount("bad.pod", error));
    EXPECT_EQ(pod.version, 0);
    EXPECT_EQ(pod.entries, nullptr);
    return error;
  }

  // Returns "<missing>" when the open fails, so an absent member is told apart from an empty one;
  // reading stops at the first negative getChar, which covers both end of stream and errors.
  static std::string readMember(const char* name) {
    CInStreamFile in;
    if (!in.open(name, eFileModeBinary)) return "<missing>";
    std::string text;
    for (int c; (c = in.getChar()) >= 0;) text += char(c);
    return text;
  }

  // Lists the mounted archives in their current order, index 0 first, under the name each was
  // mounted with, so "A.POD" keeps the caller's case.
  static std::vector<std::string> podNames(const CPod& pods) {
    std::vector<std::string> names;
    for (int i = 0; i < pods.podCount; ++i) names.push_back(pods.pods[i]->physicalName);
    return names;
  }

  TempDisc disc_;
};

}  // namespace

// Version 300 stores members as they are, while versions 400 and 500 hold the 300 repeated bytes
// compressed with type 1.
TEST_F(PodArchive, EveryVersionMountsAndReportsItsEntries) {
  std::vector<SPodMember> plain = {{"b\\two.txt", bytesOf("second"), 0}, {"A\\One.txt", bytesOf("first"), 0}};
  std::vector<SPodMember> packed = {{"A\\One.txt", bytesOf(std::string(300, 'x')), 1}};
  disc_.file("v3.pod", archive(plain, withVersion(300)));
  disc_.file("v4.pod", archive(packed, withVersion(400)));
  disc_.file("v5.pod", archive(packed, withVersion(500)));
  disc_.mount();

  CPodFile v3, v4, v5;
  char error[kPodErrorSize];
  ASSERT_TRUE(v3.mount("v3.pod", error)) << error;
  // The file was placed as "v4.pod", so archive file names are matched without regard to case.
  ASSERT_TRUE(v4.mount("V4.POD", error)) << error;
  ASSERT_TRUE(v5.mount("v5.pod", error)) << error;
  EXPECT_EQ(v3.version, 300);
  EXPECT_EQ(v4.version, 400);
  EXPECT_EQ(v5.version, 500);
  ASSERT_EQ(v3.entryCount, 2);
  EXPECT_STREQ(v3.entryName(0), "A\\One.txt");  // sorted by name
  EXPECT_EQ(v3.entries[0].uncompressedSize, 5);  // POD3: the stored size, no compression
  EXPECT_EQ(v3.entries[0].compressionType, 0);
  // Lookup ignores case and returns the index in sorted order: "A\\One.txt" sorts before
  // "b\\two.txt", so the second member is index 1.
  EXPECT_EQ(v3.find("b\\TWO.TXT"), 1);
  EXPECT_EQ(v3.find("b/two.txt"), -1);  // separators must match the archive's
  for (CPodFile* pod : {&v4, &v5}) {
    EXPECT_EQ(pod->entries[0].uncompressedSize, 300);
    EXPECT_EQ(pod->entries[0].compressionType, 1);
    EXPECT_LT(pod->entries[0].size, 300);
  }
  // Dismounting clears the version and the entries but keeps the priority read from the archive.
  v3.dismount();
  EXPECT_EQ(v3.version, 0);
  EXPECT_EQ(v3.priority, 1000);
  EXPECT_EQ(v3.find("A\\One.txt"), -1);
}

// Each case edits a copy of a valid two-entry archive and expects the mount to fail with that
// exact error text and the version left at 0.
TEST_F(PodArchive, BrokenArchivesAreRefusedWithTheirErrors) {
  const std::vector<uint8_t> good = archive({{"a.txt", bytesOf("abc"), 0}, {"b.txt", bytesOf("de"), 0}});
  // The names "a.txt" and "b.txt" with their terminators fill 12 bytes, so table + 11 is the final
  // NUL, a table size of 1 is below the 2 entries, 513 is above 2 × 256, and a name offset of 12
  // points just past the table.
  const size_t table = podEntryPosition(400, 2);  // the name table follows the directory
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* error;
  } cases[] = {
      {"magic POD2", [](auto& b) { b[3] = '2'; }, "File is corrupt"},
      {"magic POD6", [](auto& b) { b[3] = '6'; }, "File is corrupt"},
      {"magic QOD4", [](auto& b) { b[0] = 'Q'; }, "File is corrupt"},
      {"10,000,000 entries", [](auto& b) { putLE32(b, kPodOffsetEntryCount, 10000000); }, "File is corrupt"},
      {"name table below the entry count", [](auto& b) { putLE32(b, kPodOffsetNameTableSize, 1); }, "File is corrupt"},
      {"name table above 256 per entry", [](auto& b) { putLE32(b, kPodOffsetNameTableSize, 513); }, "File is corrupt"},
      {"name offset at the table's end", [](auto& b) { putLE32(b, podEntryPosition(400, 1), 12); }, "File is corrupt"},
      {"name table without a final NUL", [table](auto& b) { b[table + 11] = 'x'; }, "File is corrupt"},
      {"truncated header", [](auto& b) { b.resize(200); }, "I/O Error accessing file, or file is corrupt"},
      {"truncated directory", [](auto& b) { b.resize(podEntryPosition(400, 1) + 4); },
       "I/O Error accessing file, or file is corrupt"},
      {"directory past the end", [](auto& b) { putLE32(b, kPodOffsetDirectory, 0x7ffffff0); },
       "I/O Error accessing file, or file is corrupt"},
  };
  // Each case gets its own TempDisc, so no edit can leak into the next case.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.edit(bytes);
    TempDisc disc;
    disc.file("bad.pod", bytes);
    disc.mount();
    CPodFile pod;
    char error[kPodErrorSize];
    EXPECT_FALSE(pod.mount("bad.pod", error)) << c.what;
    EXPECT_STREQ(error, c.error) << c.what;
    EXPECT_EQ(pod.version, 0) << c.what;
  }
  // A name that is not on the disc at all gives "File not found" rather than the corrupt-file
  // messages above.
  disc_.mount();
  CPodFile pod;
  char error[kPodErrorSize];
  EXPECT_FALSE(pod.mount("missing.pod", error));
  EXPECT_STREQ(error, "File not found");
}

TEST_F(PodArchive, EmptyArchiveMountsWithNoEntries) {
  disc_.file("empty.pod", archive({}));
  disc_.mount();
  CPodFile pod;
  char error[kPodErrorSize];
  ASSERT_TRUE(pod.mount("empty.pod", error)) << error;
  EXPECT_EQ(pod.entryCount, 0);
  EXPECT_EQ(pod.find("anything"), -1);
}

// The archive hook is added before the local-file hook, so archive members answer first and a name
// missing from every archive falls through to the local file.
TEST_F(PodArchive, LookupHookReadsMembersThroughTheChainCaseInsensitively) {
  disc_.file("data.pod", archive({{"WORLD\\LEVEL1.TXT", bytesOf("level one"), 0},
                                  {"world\\packed.txt", bytesOf(std::string(500, 'q') + "end"), 9}},
                                 withVersion(500)));
  disc_.file("loose.txt", "loose");
  disc_.mount();
  char error[kPodErrorSize];
  ASSERT_TRUE(gPod->mountPodSet("data.pod", error, false)) << error;
  addGetFileInfoHook(&getFileInfoPod);
  addGetFileInfoHook(&getLocalFileInfo);

  SFileInfo info{};
  // The request differs in case from the stored "WORLD\\LEVEL1.TXT" and still finds it; its size
  // of 9 is the length of "level one".
  info.setName("world", "Level1.txt");
  ASSERT_TRUE(getFileInfo(&info));
  EXPECT_EQ(info.location, kFileLocationArchive);
  EXPECT_STREQ(info.physicalName, gPod->pods[0]->physicalName);
  EXPECT_EQ(info.size, 9);
  EXPECT_EQ(readMember("world\\Level1.txt"), "level one");
  // The 503-byte member stored with type 9 comes back whole when read through the stream.
  EXPECT_EQ(readMember("WORLD\\PACKED.TXT"), std::string(500, 'q') + "end");
  EXPECT_EQ(readMember("loose.txt"), "loose");  // not in an archive: the next hook answers
}

// Mounting "A.POD" again drops the earlier copy of a.pod and appends the new one, so the order
// becomes b.pod and then A.POD.
TEST_F(PodArchive, SameArchiveMountedTwiceLeavesOneCopyAtTheEnd) {
  disc_.file("a.pod", archive({{"x", bytesOf("a"), 0}}));
  disc_.file("b.pod", archive({{"y", bytesOf("b"), 0}}));
  disc_.mount();
  CPod pods;
  char error[kPodErrorSize];
  ASSERT_TRUE(pods.mountPodSet("a.pod", error, false));
  ASSERT_TRUE(pods.mountPodSet("b.pod", error, false));
  ASSERT_TRUE(pods.mountPodSet("A.POD", error, false));
  EXPECT_EQ(podNames(pods), (std::vector<std::string>{"b.pod", "A.POD"}));
}

// one → two → three leads back to "ONE.POD", which is already mounted, so the loop stops after
// three archives, and self.pod naming itself adds only one more.
TEST_F(PodArchive, NextArchiveChainsMountTogetherAndLoopsStop) {
  disc_.file("one.pod", archive({{"1", bytesOf("1"), 0}}, withVersion(500, 1000, "two.pod")));
  disc_.file("two.pod", archive({{"2", bytesOf("2"), 0}}, withVersion(500, 1000, "three.pod")));
  disc_.file("three.pod", archive({{"3", bytesOf("3"), 0}}, withVersion(500, 1000, "ONE.POD")));  // back to the first
  disc_.file("self.pod", archive({{"s", bytesOf("s"), 0}}, withVersion(500, 1000, "self.pod")));
  disc_.file("broken.pod", archive({{"b", bytesOf("b"), 0}}, withVersion(500, 1000, "missing.pod")));
  disc_.mount();
  CPod pods;
  char error[kPodErrorSize];
  ASSERT_TRUE(pods.mountPodSet("one.pod", error, false)) << error;
  EXPECT_EQ(podNames(pods), (std::vector<std::string>{"one.pod", "two.pod", "three.pod"}));
  ASSERT_TRUE(pods.mountPodSet("self.pod", error, false)) << error;
  EXPECT_EQ(pods.podCount, 4);
  // broken.pod mounts first and its next archive is then missing, so the call fails while
  // broken.pod stays, raising the count from 4 to 5.
  EXPECT_FALSE(pods.mountPodSet("broken.pod", error, false));
  EXPECT_STREQ(error, "File not found");
  EXPECT_EQ(pods.podCount, 5);  // what mounted before the failure stays
}

// p0 to p100 each name the next archive, so following the chain to p101 would need 102 mounts; the
// set stops at kMaxPods, keeps what it has mounted and fails.
TEST_F(PodArchive, ChainPastOneHundredArchivesIsRefused) {
  for (int i = 0; i < 101; ++i)
    disc_.file("p" + std::to_string(i) + ".pod",
               archive({{"m", bytesOf("m"), 0}}, withVersion(500, 1000, "p" + std::to_string(i + 1) + ".pod")));
  disc_.file("p101.pod", archive({{"m", bytesOf("m"), 0}}));
  disc_.mount();
  CPod pods;
  char error[kPodErrorSize];
  EXPECT_FALSE(pods.mountPodSet("p0.pod", error, false));
  EXPECT_STREQ(error, "Too many PODs already mounted");
  EXPECT_EQ(pods.podCount, kMaxPods);
}

// Priorities 5, 3, 5, 3 sort ascending to b and d and then a and c, with equal priorities kept in
// mount order, and the first archive in the list answers a name held by all four.
TEST_F(PodArchive, PriorityOrderIsAscendingAndStableAndDecidesWhoAnswers) {
  disc_.file("a.pod", archive({{"same.txt", bytesOf("a"), 0}}, withVersion(400, 5)));
  disc_.file("b.pod", archive({{"same.txt", bytesOf("b"), 0}}, withVersion(400, 3)));
  disc_.file("c.pod", archive({{"same.txt", bytesOf("c"), 0}}, withVersion(400, 5)));
  disc_.file("d.pod", archive({{"same.txt", bytesOf("d"), 0}}, withVersion(400, 3)));
  disc_.mount();
  char error[kPodErrorSize];
  for (const char* name : {"a.pod", "b.pod", "c.pod", "d.pod"}) ASSERT_TRUE(gPod->mountPodSet(name, error, false));
  gPod->enforceMountPriority();
  EXPECT_EQ(podNames(*gPod), (std::vector<std::string>{"b.pod", "d.pod", "a.pod", "c.pod"}));
  addGetFileInfoHook(&getFileInfoPod);
  EXPECT_EQ(readMember("same.txt"), "b");
}

// Mounted with the hashed flag, an archive keeps no name table, yet lookup by name still finds its
// member.
TEST_F(PodArchive, HashedArchivesAnswerLookupsButNotWildcardSearches) {
  disc_.file("named.pod", archive({{"art\\b.tex", bytesOf("1"), 0}, {"art\\a.tex", bytesOf("2"), 0},
                                   {"art\\c.txt", bytesOf("3"), 0}}));
  disc_.file("hashed.pod", archive({{"art\\h.tex", bytesOf("h"), 0}}));
  disc_.mount();
  char error[kPodErrorSize];
  ASSERT_TRUE(gPod->mountPodSet("named.pod", error, false));
  ASSERT_TRUE(gPod->mountPodSet("hashed.pod", error, true));
  EXPECT_EQ(gPod->pods[1]->nameTable, nullptr);
  SFileInfo info{};
  info.setName(nullptr, "ART\\H.TEX");
  EXPECT_TRUE(getFileInfoPod(&info));

  SPodFileSearch search;
  std::vector<std::string> found;
  // The pattern text holds two comma-separated patterns; only named.pod's members are listed, in
  // sorted order, and "*.txt" matches "art\\c.txt", so the star here reaches across the backslash.
  for (bool more = gPod->findFirstFile("art\\*.tex, *.txt", &search); more; more = gPod->findNextFile(&search)) {
    found.push_back(search.info.name);
    EXPECT_EQ(search.info.location, kFileLocationArchive);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"art\\a.tex", "art\\b.tex", "art\\c.txt"}));
  // When the search ends, the name is left empty, and an empty pattern finds nothing at all.
  EXPECT_STREQ(search.info.name, "");
  EXPECT_FALSE(gPod->findFirstFile("", &search));
}

TEST_F(PodArchive, MemoryReportLines) {
  disc_.file("x.pod", archive({{"ab", bytesOf("1"), 0}, {"cde", bytesOf("2"), 0}}));
  disc_.mount();
  CPod pods;
  char error[kPodErrorSize];
  ASSERT_TRUE(pods.mountPodSet("x.pod", error, false));
  // The expected size is two entries, one CPodFile and the name table, where "ab" and "cde" with
  // their terminators take 3 + 4 bytes; the sum is shown in kilobytes.
  const double kb = double(2 * sizeof(fileEntryStruct) + sizeof(CPodFile) + 3 + 4) / 1024.0;
  char buffer[512] = {};
  // One byte is held back so that the zeroed last byte always ends the text for the string
  // comparison.
  COutStreamMemory out(buffer, sizeof buffer - 1);
  pods.getMemoryUsageReport(&out, false);
  char expected[512];
  std::snprintf(expected, sizeof expected, "1 PODs, 2 files, %.1fK\n", kb);
  EXPECT_STREQ(buffer, expected);

  char detailed[512] = {};
  COutStreamMemory out2(detailed, sizeof detailed - 1);
  pods.getMemoryUsageReport(&out2, true);
  // The detailed report gives one line per archive and then a TOTAL line, both with fixed-width
  // columns.
  std::snprintf(expected, sizeof expected, "%-20s %6d files %7.1fK\n%-20s %6d files %7.1fK\n", "x.pod", 2, kb, "TOTAL", 2,
                kb);
  EXPECT_STREQ(detailed, expected);
}

TEST_F(PodArchive, DefaultSetMountsPackagesOrTestArchiveAndRequiresTheRest) {
  const auto pod = [&](const char* name) { disc_.file(name, archive({{name, bytesOf(name), 0}})); };
  for (const char* name : {"WIIPKGEN.POD", "WIIPKG.POD", "WIIPKGART.POD", "WIIENSND.POD", "WIIMUSND.POD",
                           "WIISOUND.POD", "WIISET.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"})
    pod(name);
  disc_.mount();
  const ELanguage language = currentLanguage;
  currentLanguage = eLanguageFrench;  // no French archives: the English ones stand in
  // With no French archives on the disc, init mounts the English sound archive instead, and the
  // ten archives appear in the order init tries them.
  gPod->init();
  EXPECT_EQ(podNames(*gPod), (std::vector<std::string>{"WIIPKGEN.POD", "WIIPKG.POD", "WIIPKGART.POD",
                                                        "WIIENSND.POD", "WIIMUSND.POD", "WIISOUND.POD", "WIISET.POD",
                                                        "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD"}));

  // With TEST.POD the package archives are not tried and the art archive is required.
  pod("TEST.POD");
  disc_.mount();
  // Once TEST.POD is present, init needs the art archive, and a missing one is a fatal error whose
  // message names the file and the mount error.
  std::string message = fatalMessageOf([] { gPod->init(); });
  EXPECT_EQ(message, "Can't mount WIIART.POD: File not found");
  pod("WIIART.POD");
  disc_.mount();
  // This init starts a fresh set: the package archives from the first init are gone from the list.
  gPod->init();
  EXPECT_EQ(podNames(*gPod), (std::vector<std::string>{"TEST.POD", "WIIENSND.POD", "WIIMUSND.POD", "WIISOUND.POD",
                                                        "WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD",
                                                        "WIICOMMON.POD"}));
  // The language is global, so it is put back for later tests.
  currentLanguage = language;
}
