#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "physics/sweep.h"

namespace {

TEST(SweepKey, UnsignedOrderFollowsFloatOrderAndRoundTrips) {
  const float values[] = {-1.0e31f, -5.0f, -1.0f, -0.0f, 0.0f,
                          std::numeric_limits<float>::denorm_min(), 1.0f, 2.5f, 1.0e31f};
  for (size_t i = 0; i + 1 < std::size(values); ++i) {
    EXPECT_LE(sweepKey(values[i]), sweepKey(values[i + 1])) << values[i];
    EXPECT_EQ(std::bit_cast<uint32_t>(sweepKeyToFloat(sweepKey(values[i]))), std::bit_cast<uint32_t>(values[i]));
  }
  EXPECT_LT(sweepKey(-0.0f), sweepKey(0.0f));
  EXPECT_EQ(sweepKey(std::bit_cast<float>(0xF2FC6F7Cu)), ~0xF2FC6F7Cu);
  EXPECT_EQ(sweepKey(std::bit_cast<float>(0x72FC6F7Cu)), 0xF2FC6F7Cu);
}

std::vector<int> partners(const CPairManager& pm, int slot) {
  std::vector<int> out;
  for (uint16_t i = pm.head(slot); i; i = CPairManager::nextFor(pm.item(i), slot)) {
    const auto& it = pm.item(i);
    out.push_back(it.lower == slot ? it.higher : it.lower);
  }
  return out;
}

TEST(PairManager, ListsStaySortedByPartnerAndDuplicatesAreIgnored) {
  auto pm = std::make_unique<CPairManager>();
  pm->addPair(5, 9);
  pm->addPair(5, 2);
  pm->addPair(7, 5);
  pm->addPair(5, 0);
  pm->addPair(9, 5);  // already held
  pm->addPair(4, 4);  // a slot never pairs with itself
  EXPECT_EQ(pm->pairCount, 4);
  EXPECT_EQ(partners(*pm, 5), (std::vector<int>{0, 2, 7, 9}));
  EXPECT_EQ(partners(*pm, 9), (std::vector<int>{5}));
  EXPECT_TRUE(pm->hasPair(2, 5));

  pm->removePair(7, 5);
  EXPECT_EQ(partners(*pm, 5), (std::vector<int>{0, 2, 9}));
  EXPECT_TRUE(partners(*pm, 7).empty());
  pm->removePair(7, 5);     // not held: nothing changes
  pm->removePair(800, 801);  // slots never initialised
  EXPECT_EQ(pm->pairCount, 3);

  pm->removePairsContainingId(5);
  EXPECT_EQ(pm->pairCount, 0);
  for (int s : {0, 2, 5, 9}) EXPECT_TRUE(partners(*pm, s).empty()) << s;
}

TEST(PairManager, PoolHolds1199PairsAndReusesFreedItems) {
  auto pm = std::make_unique<CPairManager>();
  int added = 0;
  for (int a = 0; a < 40 && added < 1199; ++a)
    for (int b = a + 1; b < 1024 && added < 1199; ++b, ++added) pm->addPair(a, b);
  ASSERT_EQ(pm->pairCount, 1199);
  pm->addPair(1000, 1023);  // the pool is full: not recorded
  EXPECT_EQ(pm->pairCount, 1199);
  EXPECT_FALSE(pm->hasPair(1000, 1023));
  pm->removePair(0, 1);
  pm->addPair(1000, 1023);
  EXPECT_TRUE(pm->hasPair(1000, 1023));
  EXPECT_EQ(pm->pairCount, 1199);
}

TEST(SweepTable, FreedSlotIsReusedFirstAndRemovalDropsItsPairs) {
  auto so = std::make_unique<CSweepObjects>();
  int32_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = so->takeSlot(nullptr);
  EXPECT_EQ(s[3], 3);
  so->pairs.addPair(s[1], s[2]);
  so->pairs.addPair(s[1], s[3]);
  int32_t freed = s[1];
  EXPECT_EQ(so->removeObject(&s[1]), 1);
  EXPECT_EQ(s[1], -1);
  EXPECT_EQ(so->pairs.pairCount, 0);
  EXPECT_EQ(so->objectCount, 3);
  EXPECT_EQ(so->removeObject(&s[1]), -2);  // -1: not in the table
  int32_t bad = 1024;
  EXPECT_EQ(so->removeObject(&bad), -2);
  EXPECT_EQ(bad, 1024);
  EXPECT_EQ(so->takeSlot(nullptr), freed);
}

TEST(SweepTable, GeomPastTheTableIsLeftOut) {
  auto so = std::make_unique<CSweepObjects>();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(so->takeSlot(nullptr), i);
  EXPECT_EQ(so->takeSlot(nullptr), -1);
  int32_t last = 1023;
  EXPECT_EQ(so->removeObject(&last), 1);
  EXPECT_EQ(so->takeSlot(nullptr), 1023);
}

}  // namespace
