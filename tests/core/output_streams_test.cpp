/*
 * Tests two output streams that store no bytes. COutStreamCount tracks a position and a high-water
 * length up to an optional limit. COutStreamDebug gathers characters into one line buffer shared
 * by every instance and passes each finished line to gDebugLineEcho.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/count_stream.h"
#include "core/debug_stream.h"

TEST(OutStreamCount, StopsAtItsLimit) {
  COutStreamCount out(10);
  char bytes[15] = {};
  EXPECT_EQ(out.write(bytes, 15), 10);
  EXPECT_EQ(out.putChar('x'), -1);
  EXPECT_EQ(out.write(bytes, 1), -1);
  EXPECT_EQ(out.tell(), 10);
  EXPECT_EQ(out.write(bytes, 0), 0);
  // Seeks are refused beyond the limit, before 0, or with an unknown origin.
  EXPECT_EQ(out.seek(11, 0), 0);  // beyond the limit
  EXPECT_EQ(out.seek(-11, 1), 0);
  EXPECT_EQ(out.seek(0, 7), 0);
  // Origin 2 counts from the length of 10, so -4 gives 6.
  EXPECT_EQ(out.seek(-4, 2), 1);  // from the high-water length
  EXPECT_EQ(out.tell(), 6);
  EXPECT_EQ(out.putChar('x'), 0);
  EXPECT_EQ(out.getLength(), 10);
}

TEST(OutStreamCount, WithoutLimitCountsEverything) {
  COutStreamCount out;
  EXPECT_EQ(out.printf("%s=%d\n", "speed", 300), 10);
  // Without a limit, seeking far ahead is allowed, but the length grows only once a byte is
  // written there: 1000 + 1.
  EXPECT_EQ(out.seek(1000, 0), 1);
  EXPECT_EQ(out.tell(), 1000);
  EXPECT_EQ(out.getLength(), 10);
  EXPECT_EQ(out.putChar('a'), 0);
  EXPECT_EQ(out.getLength(), 1001);
}

TEST(OutStreamDebug, CollectsLinesOfAtMost256Characters) {
  static std::vector<std::string> lines;
  // This flushes any partial line left by earlier use before the echo is hooked in.
  gOutStreamDebug.putChar('\n');  // start from an empty shared line
  lines.clear();
  gDebugLineEcho = [](const char* line) { lines.emplace_back(line); };
  gOutStreamDebug.printf("frame %d\nsecond", 12);
  EXPECT_EQ(lines, std::vector<std::string>{"frame 12"});
  gOutStreamDebug.printf(" line\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "second line");
  std::string longLine(300, 'x');
  COutStreamDebug other;  // every instance shares the one line buffer
  EXPECT_EQ(other.write(longLine.data(), int(longLine.size())), 300);
  EXPECT_EQ(other.putChar('\n'), 0);
  ASSERT_EQ(lines.size(), 4u);
  // A line longer than 256 characters is passed on in 256-character pieces: 300 becomes 256, then
  // 44 at the line feed.
  EXPECT_EQ(lines[2], std::string(256, 'x'));
  EXPECT_EQ(lines[3], std::string(44, 'x'));
  EXPECT_EQ(other.tell(), -1);
  EXPECT_EQ(other.seek(0, 0), 0);
  gDebugLineEcho = nullptr;
}
