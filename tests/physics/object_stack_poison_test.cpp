// Under AddressSanitizer the joint arena shows the checker what it has not
// handed out: a read past an object into its rounding or the unused rest of
// the block, or of an object after a rewind, is reported.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/memory_poison.h"
#include "physics/object_stack.h"

namespace {
uint8_t touch(const void* p, size_t at) { return static_cast<const volatile uint8_t*>(p)[at]; }
}  // namespace

TEST(ObjectStackPoison, RoundingUnusedSpaceAndRewoundObjectsAreReported) {
  if (!kEngineAsan) GTEST_SKIP() << "only the address-checker build poisons";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dxObjectStack stack{};
  auto* a = static_cast<uint8_t*>(stack.alloc(20));
  auto* b = static_cast<uint8_t*>(stack.alloc(48));
  std::memset(a, 1, 20);
  std::memset(b, 2, 48);
  EXPECT_DEATH(touch(a, 20), "use-after-poison");
  EXPECT_DEATH(touch(b, 48), "use-after-poison");
  stack.rewind();
  EXPECT_DEATH(touch(a, 0), "use-after-poison");
  EXPECT_EQ(stack.alloc(20), a);
  EXPECT_EQ(touch(a, 19), 1);
  stack.freeAll();
}
