// The table of back-end operations: which slots the back end fills, and the
// fixed results of the operations this console does not support.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "render/render_packets.h"
#include "render/render_table.h"

// Binds a fresh table and checks, slot by slot, that the empty slots are exactly the expected
// ones. It then checks that the filled count matches kAPIDLLFilledSlots, and that unbinding
// empties every slot.
TEST(RenderTable, BindingLeavesExactlyTheUnsupportedSlotsNull) {
  SAPIDLLTable table;
  bindAPIDLLTable(table);
  // 1-based slot numbers of the operations this back end does not provide.
  std::set<int> expectedNull = {6, 29, 102, 103, 104, 105, 110, 111, 81, 82, 83};
  // Slots 67 to 76 add ten to the eleven listed, so the set should hold 21; the assert below
  // catches a duplicate in the list, which would quietly shrink the set.
  for (int n = 67; n <= 76; ++n) expectedNull.insert(n);
  ASSERT_EQ(expectedNull.size(), 21u);
  int filled = 0;
  for (int i = 0; i < kAPIDLLSlotCount; ++i) {
    const bool isNull = !isAPIDLLSlotFilled(table, i);
    // The loop index is zero-based and the set is one-based, hence i + 1 in the lookup and the
    // message.
    EXPECT_EQ(isNull, expectedNull.count(i + 1) == 1) << "slot " << i + 1 << " " << kAPIDLLSlotNames[i];
    filled += isNull ? 0 : 1;
  }
  EXPECT_EQ(filled, kAPIDLLFilledSlots);
  EXPECT_STREQ(kAPIDLLSlotNames[3], "toggle");
  EXPECT_STREQ(kAPIDLLSlotNames[110], "setCustomClipPlane");

  // After unbinding, no slot may report filled, so a stale pointer left in any slot fails here.
  unbindAPIDLLTable(table);
  for (int i = 0; i < kAPIDLLSlotCount; ++i) EXPECT_FALSE(isAPIDLLSlotFilled(table, i)) << i;
}

// Calls go through the bound pointers, so this checks what the table holds, not just the free
// functions.
TEST(RenderTable, UnsupportedOperationsReturnTheirFixedResults) {
  SAPIDLLTable t;
  bindAPIDLLTable(t);
  EXPECT_EQ(t.pAPIDLLlockFrame(), 0);
  EXPECT_EQ(t.pAPIDLLcreateDynamicMeshBasis(), -1);
  EXPECT_EQ(t.pAPIDLLdotListD3DTL(), 0);
  EXPECT_EQ(t.pAPIDLLbeginShadowMapRender(), -1);
  EXPECT_EQ(t.pAPIDLLgetVertexBuffer(), nullptr);
  EXPECT_EQ(t.pAPIDLLunregisterIndexBuffer(), -1);
  EXPECT_EQ(t.pAPIDLLsetStencilFunc(), 0);
  EXPECT_EQ(t.pAPIDLLsetWaterConstants(), -1);
  EXPECT_EQ(t.pAPIDLLbeginScene(), 1);
  EXPECT_EQ(t.pAPIDLLendScene(), 1);
  char message[80] = {};
  EXPECT_EQ(t.pAPIDLLinitCard(0, nullptr, message), -1);
  EXPECT_STREQ(message, "You should not call initCard on the GC if you can avoid it.");
  // A null message buffer must still give -1.
  EXPECT_EQ(t.pAPIDLLinitCard(0, nullptr, nullptr), -1);
}

TEST(RenderTable, GlowIsClampedToAByte) {
  struct {
    float in;
    int out;
  } cases[] = {{1.5f, 255}, {-1.0f, 0}, {0.5f, 127}};
  // 1.5 and -1.0 show clamping at both ends; 0.5 gives 127.
  for (auto c : cases) {
    APIDLLsetGlow(c.in);
    EXPECT_EQ(glowStrength, c.out) << c.in;
  }
  // Puts glow back at 1.0 so later tests do not start from the last case's value.
  APIDLLsetGlow(1.0f);
}
