// The setup-file cache of the bone simulations: package chunks, loose
// files, one entry per name, its capacity and its chunk header.

#include <gtest/gtest.h>

#include <string>

#include "anim/bonesim.h"
#include "core/memory_stream.h"
#include "core/package.h"
#include "core/ql_string.h"
#include "fatal_capture.h"
#include "host/disc_test_tree.h"
#include "tools/package_writer.h"
#include "tools/skeletal_sim_writer.h"

namespace {

class SimFileCache : public testing::Test {
protected:
  // The cache is static, so it is emptied before and after each test to keep entries from leaking
  // between tests.
  void SetUp() override { CSkeletalSimFileCache::reset(); }
  void TearDown() override { CSkeletalSimFileCache::reset(); }
  static std::string textOf(CInStreamMemory& in) {
    std::string text;
    // Reads until getChar returns a negative value at the end of the stream.
    for (int c = in.getChar(); c >= 0; c = in.getChar()) text += char(c);
    return text;
  }
};

TEST_F(SimFileCache, ChunkTextsAreFoundByTheirNamesWithoutTheDisc) {
  // Only the cache's handlers receive the chunks; they are reset again at the end for the same
  // reason.
  resetPackageLoadHandlers();
  CSkeletalSimFileCache::addPackageLoadHandlers();
  std::vector<uint8_t> package;
  ASSERT_TRUE(writePackage({{"_jug", "hero.jug", writeSkeletalSimChunkPayload("cloth\n17\n")},
                            {"_sbs", "hero.sbs", writeSkeletalSimChunkPayload("soft\n13\n")},
                            {"_jug", "HERO.JUG", writeSkeletalSimChunkPayload("again\n")}},
                           package));
  CInStreamMemory packageIn(package.data(), int(package.size()));
  char error[kPackageErrorSize];
  ASSERT_TRUE(loadPackage(&packageIn, error)) << error;
  EXPECT_EQ(CSkeletalSimFileCache::usedCount, 2);  // the second "hero.jug" is skipped

  // No disc is mounted with these files: the texts come from the chunks.
  String failure;
  CInStreamMemory cloth, soft;
  ASSERT_TRUE(CSkeletalSimFileCache::cache("Hero.jug", cloth, failure));
  EXPECT_EQ(textOf(cloth), "cloth\n17\n");
  ASSERT_TRUE(CSkeletalSimFileCache::cache("hero.sbs", soft, failure));
  EXPECT_EQ(textOf(soft), "soft\n13\n");
  resetPackageLoadHandlers();
}

TEST_F(SimFileCache, LooseFilesAreReadOnceAndMissingOnesReportTheirName) {
  DiscTestTree tree;
  const std::string text = "caption\n8\n";
  tree.add("skeletal/villain.jug", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(tree.mount());
  String error;
  CInStreamMemory a, b;
  ASSERT_TRUE(CSkeletalSimFileCache::cache("villain.jug", a, error));
  // A lookup that differs only in case hits the existing entry instead of reading the disc again.
  ASSERT_TRUE(CSkeletalSimFileCache::cache("VILLAIN.jug", b, error));
  EXPECT_EQ(CSkeletalSimFileCache::usedCount, 1);
  EXPECT_EQ(textOf(b), text);
  CInStreamMemory missing;
  // A missing file fails and adds no entry.
  EXPECT_FALSE(CSkeletalSimFileCache::cache("ghost.sbs", missing, error));
  EXPECT_STREQ(error, "Can't find file ghost.sbs");
  EXPECT_EQ(CSkeletalSimFileCache::usedCount, 1);
}

TEST_F(SimFileCache, TheSixtyFifthEntryAndBadHeadersStop) {
  for (int i = 0; i < CSkeletalSimFileCache::kMaxEntries; ++i) {
    const std::vector<uint8_t> payload = writeSkeletalSimChunkPayload("x");
    CInStreamMemory in(payload.data(), int(payload.size()));
    // Fills every slot through the handler directly, without building a package.
    CSkeletalSimFileCache::packageHandler(0, ("c" + std::to_string(i) + ".jug").c_str(), in);
  }
  const std::vector<uint8_t> payload = writeSkeletalSimChunkPayload("x");
  CInStreamMemory in(payload.data(), int(payload.size()));
  EXPECT_EQ(fatalMessageOf([&] { CSkeletalSimFileCache::packageHandler(0, "late.jug", in); }),
            "CSkeletalSimFileCache - FULL");
  String error;
  CInStreamMemory out;
  // A lookup of a name not yet cached also needs a new slot, so it reports the same fatal error.
  EXPECT_EQ(fatalMessageOf([&] { CSkeletalSimFileCache::cache("late.jug", out, error); }),
            "CSkeletalSimFileCache - FULL");
  // Emptied so that the bad-header cases below have room.
  CSkeletalSimFileCache::reset();

  const struct {
    std::vector<uint8_t> payload;
    const char* message;
  } bad[] = {
      {writeSkeletalSimChunkPayload("x", 2), "Incorrect skeletal sim file package header version 2 should be 1"},
      {writeSkeletalSimChunkPayload("short", 1, 99), "Error reading file"},
      {writeSkeletalSimChunkPayload("x", 1, 0x7FFFFFFF), "Error reading file"},
  };
  for (const auto& b : bad) {
    CInStreamMemory chunk(b.payload.data(), int(b.payload.size()));
    EXPECT_EQ(fatalMessageOf([&] { CSkeletalSimFileCache::packageHandler(0, "bad.sbs", chunk); }), b.message);
  }
}

}  // namespace
