// The queue of named, timed debug draws.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/display_list.h"
#include "render/editor_tools_queue.h"
#include "render/debug_draw_tools.h"

namespace {

// Tests the global queue of named, timed debug draws (queuedRenderCalls, queuedRenderCallCount),
// filled through gEd's queue methods. They cover replacement by name, capacity, per-frame
// countdown and emission into a display list. The queue is shared global state, so SetUp and
// TearDown both clear it.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { gEd->clearQueuedRenderCalls(); }
  void TearDown() override { gEd->clearQueuedRenderCalls(); }
  // Linear, case-sensitive scan that returns the first entry with exactly this name, or null.
  static const SQueuedRenderCall* find(const char* name) {
    for (int i = 0; i < queuedRenderCallCount; ++i)
      if (std::strcmp(queuedRenderCalls[i].name, name) == 0) return &queuedRenderCalls[i];
    return nullptr;
  }
};

// A second call whose name matches ignoring case replaces the entry's shape and frame count
// instead of adding one.
TEST_F(QueueTest, NamesReplaceIgnoringCaseAndAFullQueueStillRefreshes) {
  gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 0xFFFF0000u, 10, "Probe");
  gEd->queueLine(CVector(0, 0, 0), CVector(2, 0, 0), 0xFF00FF00u, 20, "PROBE");
  ASSERT_EQ(queuedRenderCallCount, 1);
  EXPECT_EQ(queuedRenderCalls[0].framesLeft, 20);
  EXPECT_EQ(queuedRenderCalls[0].line.point2, CVector(2, 0, 0));
  gEd->queueSphere(CVector(0, 0, 0), 1, 4, 0xFFFFFFFFu, 5, nullptr);  // unnamed: never matches
  // An empty name also adds a new entry, so the count goes from 1 to 3.
  gEd->queueSphere(CVector(0, 0, 0), 1, 4, 0xFFFFFFFFu, 5, "");
  EXPECT_EQ(queuedRenderCallCount, 3);

  // Fills the remaining slots with names "n3" onward, so the last slot is named "n" followed by
  // kMaxQueuedRenderCalls - 1.
  for (int i = queuedRenderCallCount; i < kMaxQueuedRenderCalls; ++i)
    gEd->queueSphere(CVector(0, 0, 0), 1, 0, 0, 5, ("n" + std::to_string(i)).c_str());
  ASSERT_EQ(queuedRenderCallCount, kMaxQueuedRenderCalls);
  // In a full queue, a name that matches nothing is rejected with null and leaves no entry.
  EXPECT_EQ(gEd->queueText2D("dropped", 1, 2, 0, 5, "new"), nullptr);
  EXPECT_EQ(find("new"), nullptr);
  // "N249" matches the last slot's "n249" ignoring case, so even a full queue overwrites that
  // entry in place.
  SQueuedRenderCall* last = gEd->queueText2D("refreshed", 1, 2, 0, 9, "N249");
  ASSERT_EQ(last, &queuedRenderCalls[kMaxQueuedRenderCalls - 1]);  // in its place
  EXPECT_EQ(last->text2D.kind, ePrimText2D);
  EXPECT_STREQ(last->text2D.text, "refreshed");
  EXPECT_EQ(queuedRenderCallCount, kMaxQueuedRenderCalls);
}

// Each process call counts every entry down by one frame and drops entries that reach zero. The
// survivors keep their order.
TEST_F(QueueTest, EntriesLiveTheirCountDownsAndLongTextIsCut) {
  gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 0, 1, "a");
  gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 0, 3, "b");
  gEd->queueLine(CVector(0, 0, 0), CVector(1, 0, 0), 0, 2, "c");
  const std::string longText(300, 'x');
  gEd->queueText3D(longText.c_str(), CVector(0, 0, 0), 0, 3, std::string(40, 'L').c_str());
  // Text longer than kQueuedTextBytes is cut to that length, and the 40-character name is cut to
  // 32.
  EXPECT_EQ(std::strlen(queuedRenderCalls[3].text3D.text), size_t(kQueuedTextBytes));
  EXPECT_EQ(std::strlen(queuedRenderCalls[3].name), 32u);
  gEd->processQueuedRenderCalls();
  ASSERT_EQ(queuedRenderCallCount, 3);
  EXPECT_STREQ(queuedRenderCalls[0].name, "b");  // order kept
  EXPECT_STREQ(queuedRenderCalls[1].name, "c");
  gEd->processQueuedRenderCalls();
  ASSERT_EQ(queuedRenderCallCount, 2);
  EXPECT_STREQ(queuedRenderCalls[0].name, "b");
  // Live entries go into the display list: a 3D line and a 2D text.
  auto list = std::make_unique<CDisplayList>();
  // After two passes, line "b" and the text entry (three frames each) remain. They give one 3D
  // node and one 2D node.
  gEd->addQueuedRenderCallsToDisplayList(*list);
  EXPECT_EQ(list->nodeCount, 1);
  EXPECT_EQ(list->node2DCount, 1);
  // The third pass ends both three-frame entries.
  gEd->processQueuedRenderCalls();
  EXPECT_EQ(queuedRenderCallCount, 0);
}

}  // namespace
