#include <gtest/gtest.h>

#include <vector>

#include "anim/skeletal_cache.h"
#include "core/fatal_capture.h"
#include "core/memory_stream.h"
#include "core/package.h"
#include "core/temp_disc.h"
#include "framework/game_base.h"
#include "framework/package_handlers.h"
#include "framework/script_vm.h"
#include "framework/subtitle.h"
#include "render/font.h"
#include "render/model.h"
#include "tools/tex_file_writer.h"

using VM = VelmorVirtualMachine;

// Start-up brings each service up and registers the handlers and the script
// variable; shut-down takes them down again. "hidestats.yes" stops the
// statistics print.
TEST(GameBaseStartUp, InitBringsTheServicesUpAndKillTakesThemDown) {
  resetFileSystemState();
  resetPackageLoadHandlers();
  TempDisc disc;
  disc.file("hidestats.yes", "");
  {
    CGameBase game;
    EXPECT_TRUE(game.init());
    EXPECT_TRUE(VM::isInitialized());
    EXPECT_TRUE(CModelCache::initted);
    EXPECT_TRUE(CFontCache::initialised);
    EXPECT_TRUE(CSkeletonCache::initted);
    EXPECT_TRUE(CSubtitleCache::initted);
    EXPECT_EQ(packageLoadHandlerCount, kGamePackageHandlerCount);
    EXPECT_NE(VM::findExport("int subtitleMode"), nullptr);
    EXPECT_TRUE(gDebugPrintPerformanceStatistics);   // no marker on the disc yet
    EXPECT_NE(game.vidPlayer, nullptr);
    game.kill();
    EXPECT_FALSE(VM::isInitialized());
    EXPECT_FALSE(CModelCache::initted);
    EXPECT_FALSE(CFontCache::initialised);
    EXPECT_FALSE(CSkeletonCache::initted);
    EXPECT_FALSE(CSubtitleCache::initted);
  }
  disc.mount();
  CGameBase game;
  game.checkDebugPrintPerformanceStatistics();
  EXPECT_FALSE(gDebugPrintPerformanceStatistics);
  resetPackageLoadHandlers();
  resetFileSystemState();
  gDebugPrintPerformanceStatistics = true;
}

// One record and the empty name: 17 bytes read, then 3 of padding; a list
// cut inside a name is fatal.
TEST(GameBaseStartUp, DependencyListsAreSkippedToTheNextWord) {
  std::vector<uint8_t> bytes;
  writeAssetBuildDependencyList(bytes, {});
  bytes.resize(24, 0xAB);
  CInStreamMemory one(bytes.data(), int(bytes.size()));
  EXPECT_TRUE(skipAssetBuildDependencyList(one));
  EXPECT_EQ(one.tell(), 20);

  bytes.clear();
  writeAssetBuildDependencyList(bytes, {"art/door.tga", "art/wall.tga"});
  const size_t whole = bytes.size();
  bytes.push_back(0x5A);
  CInStreamMemory two(bytes.data(), int(bytes.size()));
  EXPECT_TRUE(skipAssetBuildDependencyList(two));
  EXPECT_EQ(two.tell(), int(whole));
  EXPECT_EQ(whole % 4, 0u);

  CInStreamMemory cut(bytes.data(), 16 + 5);   // inside "art/door.tga"
  EXPECT_EQ(fatalMessageOf([&] { skipAssetBuildDependencyList(cut); }), "Corrupt skipping asset build dependency list");
  CInStreamMemory header(bytes.data(), 10);   // inside the first record header: the caller's error
  EXPECT_FALSE(skipAssetBuildDependencyList(header));
}
