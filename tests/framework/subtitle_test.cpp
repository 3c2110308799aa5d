/*
 * Tests the subtitle cache, where sets come either from package chunks through packageHandler__sub
 * or from .subb files on a mounted disc. Sets are shared by name, ignoring case, and read through
 * a CSubtitleSetInstance cursor whose update reports whether the current line changed. Each test
 * gets a fresh cache with French as its language, and TearDown kills it so cached sets do not
 * carry into the next test. The tests also cover the slot limit, compaction after a release, and
 * how truncated, oversized or wrong-version files are refused or reported as fatal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_capture.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/subtitle.h"
#include "tools/subb_writer.h"

namespace {

struct SubtitleCacheFixture : ::testing::Test {
  // The language is set right after init and before any chunk is added, because loading keeps only
  // that language's text, as the first test checks.
  void SetUp() override {
    CSubtitleCache::init();
    CSubtitleCache::language = eLanguageFrench;
  }
  void TearDown() override { CSubtitleCache::kill(); }

  // A package chunk of the given lines, read through the package handler.
  static void addChunk(const char* name, const SSubbFile& file) {
    std::vector<uint8_t> bytes = writeSubbFile(file);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CSubtitleCache::packageHandler__sub(0, name, in);
  }
};

// Every language gets distinct text so a test can tell which one survived loading. The lines span
// [1, 2) and [2, 3.5), and the dependency list gives loadBinary something to skip.
SSubbFile twoLines() {
  SSubbFile file;
  file.dependencies = {"sound\\a.wav", "x"};
  SSubbLine first = subbLine(1.0f, 2.0f, "");
  SSubbLine second = subbLine(2.0f, 3.5f, "");
  for (int l = 0; l < 16; ++l) {
    first.text[size_t(l)] = "one-" + std::to_string(l);
    second.text[size_t(l)] = "second line, language " + std::to_string(l);  // crosses several 4-byte steps
  }
  file.lines = {first, second};
  return file;
}

}  // namespace

TEST_F(SubtitleCacheFixture, UpdateFollowsHalfOpenSpansAndReportsOnlyChanges) {
  addChunk("talk", twoLines());
  CSubtitleSetInstance cursor;
  String error;
  CStrList warnings;
  // Finds the set already loaded as "talk" despite the different case, and takes the first
  // reference.
  ASSERT_TRUE(cursor.cache("TALK", error, warnings));  // case-insensitive reuse, no disc read
  EXPECT_EQ(cursor.set->refCount, 1);
  ASSERT_EQ(cursor.set->lines.size(), 2u);
  // Only the cache's language keeps its text.
  EXPECT_TRUE(cursor.set->lines[1].text[0].isEmpty());
  // The expected strings show that eLanguageFrench indexes slot 1.
  EXPECT_STREQ(cursor.set->lines[1].text[eLanguageFrench], "second line, language 1");
  EXPECT_TRUE(cursor.set->lines[1].text[15].isEmpty());

  // The duration is preset to -1 to prove getCurrentText writes 0 when no line is current.
  float duration = -1;
  EXPECT_FALSE(cursor.update(0.5f));
  EXPECT_EQ(cursor.getCurrentText(&duration), nullptr);
  EXPECT_EQ(duration, 0.0f);
  // A line's start time is inclusive, so 1.0 enters the first line and update reports the change.
  EXPECT_TRUE(cursor.update(1.0f));
  EXPECT_STREQ(cursor.getCurrentText(&duration), "one-1");
  // At 2.0 the first line's exclusive end and the second's start meet. The duration comes out as
  // 3.5 - 2.0 = 1.5.
  EXPECT_TRUE(cursor.update(2.0f));
  EXPECT_EQ(cursor.currentIndex, 1);
  EXPECT_STREQ(cursor.getCurrentText(&duration), "second line, language 1");
  EXPECT_FLOAT_EQ(duration, 1.5f);
  // The end time is excluded, so 3.5 leaves every line and sets index -1. Repeating the same time
  // changes nothing and returns false.
  EXPECT_TRUE(cursor.update(3.5f));
  EXPECT_EQ(cursor.currentIndex, -1);
  EXPECT_FALSE(cursor.update(3.5f));

  // The pointer is saved before freeMemory so the released set's count can still be read; the
  // cache itself holds the set until TearDown.
  CSubtitleSet* set = cursor.set;
  cursor.freeMemory();
  EXPECT_EQ(set->refCount, 0);
  EXPECT_FALSE(cursor.update(1.0f));
}

TEST_F(SubtitleCacheFixture, OverlappingLinesGiveTheFirstInFileOrder) {
  SSubbFile file;
  file.lines = {subbLine(0.0f, 10.0f, "long"), subbLine(2.0f, 3.0f, "short")};
  addChunk("overlap", file);
  CSubtitleSetInstance cursor;
  String error;
  CStrList warnings;
  ASSERT_TRUE(cursor.cache("overlap", error, warnings));
  // At 2.5 both lines cover the time; the earlier line in the file wins even though the later one
  // is shorter.
  cursor.update(2.5f);
  EXPECT_STREQ(cursor.getCurrentText(nullptr), "long");
}

TEST_F(SubtitleCacheFixture, AFullCacheFailsUnlessOneSetIsUnreferenced) {
  // One cursor per slot keeps every set referenced, so none can be evicted.
  std::vector<CSubtitleSetInstance> cursors(kSubtitleCacheSize);
  String error;
  CStrList warnings;
  for (int i = 0; i < kSubtitleCacheSize; ++i) {
    std::string name = "set" + std::to_string(i);
    SSubbFile file;
    file.lines = {subbLine(0, 1, name)};
    addChunk(name.c_str(), file);
    ASSERT_TRUE(cursors[size_t(i)].cache(name.c_str(), error, warnings));
  }
  CSubtitleSetInstance extra;
  // The cache fails and leaves the count unchanged, because every set still has a reference.
  EXPECT_FALSE(extra.cache("set32", error, warnings));
  EXPECT_STREQ(error, "Subtitle cache full. The cache can store a maximum of 32 files.");
  EXPECT_EQ(CSubtitleCache::cacheUsedCount, kSubtitleCacheSize);

  // Releasing the fifth set lets the next one in after compaction; the others
  // keep their order and learn their new slots, the last one included.
  cursors[4].freeMemory();
  SSubbFile file;
  file.lines = {subbLine(0, 1, "late")};
  addChunk("set32", file);
  // The freed slot is reused: set4 is gone, later sets have each moved down one slot, and the new
  // set takes the last slot.
  EXPECT_EQ(CSubtitleCache::cacheUsedCount, kSubtitleCacheSize);
  EXPECT_EQ(CSubtitleCache::find("set4"), nullptr);
  EXPECT_EQ(CSubtitleCache::cacheList[4], cursors[5].set);
  EXPECT_EQ(cursors[5].set->slotIndex, 4);
  EXPECT_EQ(cursors[31].set->slotIndex, 30);
  ASSERT_NE(CSubtitleCache::find("SET32"), nullptr);
  EXPECT_EQ(CSubtitleCache::find("set32")->slotIndex, 31);
  // Re-caching by name through the moved cursor still reaches the right text.
  ASSERT_TRUE(cursors[31].cache("set31", error, warnings));
  cursors[31].update(0.5f);
  EXPECT_STREQ(cursors[31].getCurrentText(nullptr), "set31");
}

TEST_F(SubtitleCacheFixture, ASubNameReadsTheSubbFileFromTheSubtitleFolder) {
  // The file system is reset before mounting the temporary disc.
  resetFileSystemState();
  TempDisc disc;
  // A ".sub" name is looked up as the matching ".subb" file under data/subtitle, while the set
  // keeps the name as asked.
  disc.file("data/subtitle/intro.subb", writeSubbFile(twoLines()));
  disc.mount();
  CSubtitleSetInstance cursor;
  String error;
  CStrList warnings;
  ASSERT_TRUE(cursor.cache("intro.sub", error, warnings)) << static_cast<const char*>(error);
  EXPECT_STREQ(cursor.set->name, "intro.sub");
  cursor.update(1.5f);
  EXPECT_STREQ(cursor.getCurrentText(nullptr), "one-1");

  CSubtitleSetInstance missing;
  // A missing file reports its name in the error and leaves the cursor's set null.
  EXPECT_FALSE(missing.cache("absent.sub", error, warnings));
  EXPECT_STREQ(error, "CSubtitleSet - unable to open file absent.sub");
  EXPECT_EQ(missing.set, nullptr);
}

TEST_F(SubtitleCacheFixture, BrokenFilesAreRefusedAndABadVersionIsFatal) {
  const std::vector<uint8_t> whole = writeSubbFile(twoLines());
  // Every cut of the file, the last byte of the last time included; a cut
  // inside the dependency list's name is the fatal report of every asset.
  for (size_t cut = 8; cut < whole.size(); ++cut) {
    CSubtitleSet set;
    CInStreamMemory in(whole.data(), int(cut));
    String error;
    bool loaded = true;
    // fatalMessageOf runs the call and returns any fatal report, or an empty string if there was
    // none. Either way a cut file must leave no lines behind.
    const std::string fatal = fatalMessageOf([&] { loaded = set.loadBinary(in, error); });
    if (fatal.empty()) EXPECT_FALSE(loaded) << cut;
    else EXPECT_EQ(fatal, "Corrupt skipping asset build dependency list") << cut;
    EXPECT_TRUE(set.lines.empty());
  }
  SSubbFile huge = twoLines();
  // A line count of 0xFFFFFFFF is far beyond the data that follows; loadBinary returns false for
  // it.
  huge.countOverride = 0xFFFFFFFF;
  std::vector<uint8_t> bytes = writeSubbFile(huge);
  CSubtitleSet set;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  String error;
  EXPECT_FALSE(set.loadBinary(in, error));

  SSubbFile wrong = twoLines();
  // A wrong version is not a soft failure: it is a fatal report that names the expected version 3.
  wrong.version = 2;
  bytes = writeSubbFile(wrong);
  EXPECT_EQ(fatalMessageOf([&] {
              CInStreamMemory stream(bytes.data(), int(bytes.size()));
              set.loadBinary(stream, error);
            }),
            "CSubtitleSet::loadBinary - Bad version 2 must be 3");
  // A chunk one byte short, fed through the package handler, gives a fatal report naming the chunk
  // and is not left in the cache.
  bytes = writeSubbFile(twoLines());
  bytes.resize(bytes.size() - 1);
  EXPECT_NE(fatalMessageOf([&] {
              CInStreamMemory stream(bytes.data(), int(bytes.size()));
              CSubtitleCache::packageHandler__sub(0, "broken", stream);
            }).find("Subtitle 'broken' in package is corrupt."),
            std::string::npos);
  EXPECT_EQ(CSubtitleCache::find("broken"), nullptr);
}
