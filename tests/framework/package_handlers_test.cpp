/*
 * Checks that the game base registers its package chunk handlers in a fixed order and that the
 * loader sends each chunk in a package to its tag's handler. The handler table is a process-wide
 * global. The tests overwrite its _bnk entry with bankHandler, which records each chunk name in
 * gBanks and sets gQuitFlag when the name is "quit". loadLevelPackages is tested on a mounted
 * TempDisc: it reads package/common.pkg, then the current language's prefixed copy, then the
 * level's package, skipping any file that is absent. The fixture resets the handler table, the
 * file-system state and gBanks before each test, and clears the quit flag afterwards, because
 * these globals outlive a single test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_trap.h"
#include "core/file_info.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "core/package.h"
#include "core/temp_disc.h"
#include "anim/bonesim.h"
#include "framework/game_base.h"
#include "render/material.h"
#include "tools/material_writer.h"
#include "framework/package_handlers.h"
#include "framework/subtitle.h"
#include "platform/sound_engine.h"
#include "render/texture.h"
#include "platform/program_entry.h"
#include "tools/package_writer.h"
#include "tools/skeletal_sim_writer.h"

namespace {

// Chunk names in the order the loader delivered them. The list is global because the handler is a
// plain function pointer with no context to carry it.
std::vector<std::string> gBanks;
void bankHandler(int32_t, const char* name, CInStream&) {
  gBanks.push_back(name);
  // Setting the global quit flag here is what lets a test see the level loader stop partway
  // through.
  if (gBanks.back() == "quit") gQuitFlag = true;
}

// Returns the tags of all registered handlers in table order. The five-byte buffer holds the four
// tag characters and a terminating zero.
std::vector<std::string> registeredTags() {
  std::vector<std::string> tags;
  for (int i = 0; i < packageLoadHandlerCount; ++i) {
    char text[5];
    unpackPackageTag(packageLoadHandlerTagList[i], text);
    tags.push_back(text);
  }
  return tags;
}

class PackageHandlers : public ::testing::Test {
protected:
  void SetUp() override {
    resetPackageLoadHandlers();
    resetFileSystemState();
    gBanks.clear();
  }
  void TearDown() override {
    resetPackageLoadHandlers();
    gQuitFlag = false;
    // resetFileSystemState also runs after the test, so a disc mounted by one test is not seen by
    // the next.
    resetFileSystemState();
  }
  CGameBase game_;
};

}  // namespace

// Installs the test's double in the loader's table in place of the sound
// engine's bank handler.
static void registerWithBankDouble(CGameBase& game) {
  game.registerPackageLoadHandlers();
  // Slot 7 holds _bnk in the registration order that the first test checks.
  packageLoadHandlerFuncList[7] = &bankHandler;
}

TEST_F(PackageHandlers, RegisteredInTheEngineOrderWithTheOwnersHandlers) {
  game_.registerPackageLoadHandlers();
  EXPECT_EQ(registeredTags(),
            (std::vector<std::string>{"1tex", "_smf", "ssmf", "_skl", "_dfm", "sdfm", "_ani", "_bnk", "_mat", "_cin",
                                      "_cib", "phy2", "_sub", "_ccf", "_cch", "_pyl", "_sbs", "_jug"}));
  // The count constant must match the 18 tags listed above.
  EXPECT_EQ(int(registeredTags().size()), kGamePackageHandlerCount);
  EXPECT_EQ(packageLoadHandlerFuncList[0], &packageHandler_1tex);
  EXPECT_EQ(packageLoadHandlerFuncList[7], &packageHandler__bnk);
  EXPECT_EQ(packageLoadHandlerFuncList[8], &CMaterialCache::packageHandler__mat);
  EXPECT_EQ(packageLoadHandlerFuncList[12], &CSubtitleCache::packageHandler__sub);
  // The real bank handler is swapped out only after the identity checks, so the package load below
  // calls the double instead.
  packageLoadHandlerFuncList[7] = &bankHandler;

  // A package of handled and not-yet-handled chunks loads end to end.
  std::vector<uint8_t> bytes;
  // One chunk each for materials, banks and the _jug tag; the _jug payload is built with the
  // skeletal-sim chunk writer.
  ASSERT_TRUE(writePackage({{"_mat", "stone", writeMaterialRecord(SMaterialRecord{})}, {"_bnk", "music", {1, 2, 3}},
                            {"_jug", "juggle", writeSkeletalSimChunkPayload("cloth text")}},
                           bytes));
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  char error[kPackageErrorSize];
  // Other tests of this program may have left materials cached.
  const int materialsBefore = CMaterialCache::cacheUsedCount;
  EXPECT_TRUE(loadPackage(&in, error)) << error;
  EXPECT_EQ(gBanks, std::vector<std::string>{"music"});
  ASSERT_EQ(CMaterialCache::cacheUsedCount, materialsBefore + 1);
  // The new material is appended right after the ones already cached, at index materialsBefore.
  EXPECT_STREQ(CMaterialCache::cacheList[materialsBefore]->name, "stone");
  // The skeletal-sim cache is expected to hold only this chunk; reset() below empties it again for
  // later tests.
  ASSERT_EQ(CSkeletalSimFileCache::usedCount, 1);
  EXPECT_STREQ(CSkeletalSimFileCache::entries[0].name, "juggle");
  CSkeletalSimFileCache::reset();
  CMaterialCache::materialCacheInitted = true;  // the sweep frees the unreferenced chunk material
  CMaterialCache::removeUnused();
  // The flag is cleared again once the sweep has run.
  CMaterialCache::materialCacheInitted = false;
}

TEST_F(PackageHandlers, LevelPackagesLoadCommonThenLevelEachPlainAndLocalised) {
  registerWithBankDouble(game_);
  TempDisc disc;
  auto pkg = [&](const char* file) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writePackage({{"_bnk", file, {}}}, bytes));
    disc.file(std::string("package/") + file, bytes);
  };
  pkg("common.pkg");
  pkg("fr_common.pkg");
  pkg("level1.pkg");  // no fr_level1.pkg: skipped
  disc.mount();
  // The language is a global, so it is saved here and put back at the end of the test.
  const ELanguage language = currentLanguage;
  currentLanguage = eLanguageFrench;
  std::snprintf(game_.levelName, sizeof game_.levelName, "level1");
  game_.loadLevelPackages();
  EXPECT_EQ(gBanks, (std::vector<std::string>{"common.pkg", "fr_common.pkg", "level1.pkg"}));

  gBanks.clear();
  gUseStagingArea = true;  // the staging area holds loose files: no packages
  game_.loadLevelPackages();
  EXPECT_TRUE(gBanks.empty());
  currentLanguage = language;
}

TEST_F(PackageHandlers, LevelPackagesStopOnceTheQuitFlagIsSet) {
  registerWithBankDouble(game_);
  TempDisc disc;
  std::vector<uint8_t> quits, other;
  // common.pkg is read first and its "quit" chunk sets the flag, so en_common.pkg is never opened
  // and "later" never reaches gBanks. TearDown clears the flag.
  ASSERT_TRUE(writePackage({{"_bnk", "quit", {}}}, quits));
  ASSERT_TRUE(writePackage({{"_bnk", "later", {}}}, other));
  disc.file("package/common.pkg", quits);
  disc.file("package/en_common.pkg", other);
  disc.mount();
  const ELanguage language = currentLanguage;
  currentLanguage = eLanguageEnglish;
  game_.loadLevelPackages();
  EXPECT_EQ(gBanks, std::vector<std::string>{"quit"});
  currentLanguage = language;
}
