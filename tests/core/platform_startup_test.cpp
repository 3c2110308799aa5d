/*
 * Tests platform start-up helpers against a fake heap. probeLargestBlock searches for the largest
 * allocatable block in whole kilobytes, and dumpMemoryFragmentationReport lists the blocks it
 * finds, largest first, with their addresses. Further tests cover the runtime allocation hooks,
 * the mapping from the console language setting to an engine language with its cache, and the
 * revision banner. FakeHeap gives each request the smallest free region that fits, records every
 * trial, and builds an address from the region's index so that release can find the region again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "host/settings/sc_settings.h"
#include "core/platform_startup.h"

namespace {

// A heap of fixed free regions: an allocation takes the smallest region that
// fits, whole; the address is made up from the region's index.
struct FakeHeap {
  std::vector<int> sizes;
  std::vector<bool> held;
  int trials = 0;
  // This is the smallest size requested, which shows where a search starts.
  int smallestTrial = 0x7FFFFFFF;
};
FakeHeap gFake;

void* fakeAllocate(int size) {
  ++gFake.trials;
  if (size < gFake.smallestTrial) gFake.smallestTrial = size;
  int best = -1;
  for (size_t i = 0; i < gFake.sizes.size(); ++i)
    if (!gFake.held[i] && gFake.sizes[i] >= size && (best < 0 || gFake.sizes[i] < gFake.sizes[size_t(best)])) best = int(i);
  if (best < 0) return nullptr;
  gFake.held[size_t(best)] = true;
  // Region i gets address 0x10000 + 0x100 * i, so region 1 appears as 0x10100 in the report.
  return reinterpret_cast<void*>(uintptr_t(0x10000 + 0x100 * best));
}

// Reverses the address formula to find the region to free.
void fakeRelease(void* block) { gFake.held[(reinterpret_cast<uintptr_t>(block) - 0x10000) / 0x100] = false; }

SProbeHeap fakeHeap(std::vector<int> regions, int upperBound = 536870912) {
  gFake = FakeHeap{};
  gFake.sizes = std::move(regions);
  gFake.held.assign(gFake.sizes.size(), false);
  return SProbeHeap{&fakeAllocate, &fakeRelease, upperBound};
}

std::string reportOf(int minimum, const SProbeHeap& heap) {
  COutStreamMemory out;
  dumpMemoryFragmentationReport(out, minimum, heap);
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

}  // namespace

TEST(MemoryProbe, FindsTheLargestAllocatableKilobyteMultiple) {
  const struct {
    int largest, minimum, upperBound, expected;
  } cases[] = {
      {307200, 32768, 536870912, 307200},      // an exact kilobyte multiple
      {100000, 32768, 536870912, 99328},       // rounded down to 97 K
      {64 << 20, 32768, 64 << 20, (64 << 20) - 1024},  // the bound itself is never tried
      {1500, 0, 536870912, 0},                 // 1 K is the floor and is never tried
      {0, 0, 536870912, 0},                    // full heap
      {100000, 200000, 536870912, 0},          // nothing as large as the minimum
  };
  // Take 100000 bytes: 97 K (99328) fits but 98 K (100352) does not, so 99328 is returned. The
  // upper bound is exclusive, so 64 MiB gives 64 MiB minus 1 K, and anything below both 1 K and
  // the minimum gives 0.
  for (const auto& c : cases) {
    EXPECT_EQ(probeLargestBlock(fakeHeap({c.largest}, c.upperBound), c.minimum), c.expected) << c.largest;
    EXPECT_EQ(gFake.held, std::vector<bool>{false}) << "every trial is freed";
  }
  probeLargestBlock(fakeHeap({0}), 100);
  // With a minimum of 100, the search still starts above 1024.
  EXPECT_GT(gFake.smallestTrial, 1024);  // a minimum below 1 K searches from 1 K
}

TEST(MemoryProbe, FragmentationReportListsBlocksLargestFirstAndFreesThemAll) {
  // Each block found stays held while the next probe runs, so the same region is not found again.
  // The regions at index 1 (300K), 3 (100K) and 0 (50K) are listed, and the 20K region, below the
  // 32768 minimum, is left out.
  std::string report = reportOf(32768, fakeHeap({50 * 1024, 300 * 1024, 20 * 1024, 100 * 1024}));
  EXPECT_EQ(report,
            "Largest available memory blocks:\n\n"
            "-- Size --   Address\n"
            "      300K   0x10100\n"
            "      100K   0x10300\n"
            "       50K   0x10000\n"
            "----------   --------\n");
  EXPECT_EQ(gFake.held, std::vector<bool>(4, false));
}

TEST(MemoryProbe, ReportOnAHeapWithNothingLargeEnoughHasOnlyItsFrame) {
  const std::string frame = "Largest available memory blocks:\n\n-- Size --   Address\n----------   --------\n";
  EXPECT_EQ(reportOf(32768, fakeHeap({16 * 1024})), frame);
  COutStreamMemory out;
  // The two-argument form probes the real heap, and a 600 MiB minimum is above its bound.
  dumpMemoryFragmentationReport(out, 600 << 20);  // above the MEM1 bound: nothing is tried
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length())), frame);
}

TEST(MemoryProbe, RuntimeMemorySourceGivesAlignedEngineBlocks) {
  void* block = __sys_alloc(100);
  ASSERT_NE(block, nullptr);
  // Blocks are 8-byte aligned, freeing null is accepted, and a 1 TiB request returns null.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
  __sys_free(block);
  __sys_free(nullptr);
  EXPECT_EQ(__sys_alloc(size_t(1) << 40), nullptr);
}

TEST(InitialLanguage, MapsTheConsoleLanguageAndCachesIt) {
  const struct {
    uint8_t console;
    int engine;
  } cases[] = {{SC_LANG_JAPANESE, 5}, {SC_LANG_ENGLISH, 0}, {SC_LANG_GERMAN, 4}, {SC_LANG_FRENCH, 1},
               {SC_LANG_SPANISH, 3}, {SC_LANG_ITALIAN, 2}, {SC_LANG_DUTCH, 0}, {SC_LANG_SIMP_CHINESE, 0},
               {SC_LANG_TRAD_CHINESE, 0}, {SC_LANG_KOREAN, 0}, {200, 0}};
  HostSettings saved = hostSettingsGet();
  for (const auto& c : cases) {
    HostSettings settings = saved;
    settings.language = c.console;
    hostSettingsSet(settings);
    // The cache is set back to -1 so each setting is mapped afresh. Japanese maps to 5, German to
    // 4, French to 1, Spanish to 3 and Italian to 2; every other value, including 200, maps to 0.
    gInitialLanguage = -1;
    EXPECT_EQ(getInitialLanguage(), c.engine) << int(c.console);
  }
  // A later change of the setting is not seen.
  HostSettings german = saved;
  german.language = SC_LANG_GERMAN;
  hostSettingsSet(german);
  // The cached 0 from the last case is still returned, so the German setting is not seen.
  EXPECT_EQ(getInitialLanguage(), 0);
  hostSettingsSet(saved);
  // The settings are restored and the cache cleared, so later tests start fresh.
  gInitialLanguage = -1;
}

TEST(RevisionInfo, BuildLineHasTwoSpacesAndTheSourceName) {
  COutStreamMemory out;
  printRevisionInfo(out);
  std::string line(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  // rfind with position 0 matches only at the start, so this checks that the line begins with the
  // banner.
  EXPECT_EQ(line.rfind("This is an unofficial build.  platform_startup.cpp compiled ", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
}
