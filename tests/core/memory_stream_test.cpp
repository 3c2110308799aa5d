/*
 * Tests the memory streams. CInStreamMemory reads over a fixed byte range. COutStreamMemory writes
 * either into a fixed caller buffer or into its own heap block, which grows and can be handed over
 * to a CInStreamMemory. The cases pin down the return codes: seek gives 1 or 0, end of data or a
 * full buffer gives -1, and a stream that is not open or a growth that fails gives -2.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"

TEST(InStreamMemory, SeekAndEndEdges) {
  const char data[] = "abcde";
  CInStreamMemory in(data, 5);
  // Seeking exactly to the length, 5, is allowed and leaves the stream at its end; one byte
  // further, at 6, is refused.
  EXPECT_EQ(in.seek(5, 0), 1);
  EXPECT_EQ(in.eof(), 1);
  EXPECT_EQ(in.getChar(), -1);
  EXPECT_EQ(in.read(nullptr, 1), -1);
  EXPECT_EQ(in.seek(6, 0), 0);
  EXPECT_EQ(in.tell(), 5);  // a failed seek leaves the position
  // Origin 2 counts from the end, so -1 lands on index 4, 'e'; an origin of 3 is not accepted.
  EXPECT_EQ(in.seek(-1, 2), 1);
  EXPECT_EQ(in.getChar(), 'e');
  EXPECT_EQ(in.seek(0, 3), 0);
  // getCharAt takes an absolute index; a negative index gives -1, like reading at the end.
  EXPECT_EQ(in.getCharAt(-1), -1);
  EXPECT_EQ(in.getCharAt(0), 'a');
  EXPECT_EQ(in.seek(0, 0), 1);
  EXPECT_EQ(in.ungetChar('a'), 0);  // nothing read yet
  EXPECT_EQ(in.getChar(), 'a');
  EXPECT_EQ(in.ungetChar('z'), 1);  // the byte there is read again, whatever was passed
  // The previous unget already moved the position back to 0, so this one fails the same way as the
  // unget at position 0 earlier.
  EXPECT_EQ(in.ungetChar(300), 0);
  EXPECT_EQ(in.getChar(), 'a');
  char buffer[8];
  // The position is 1, so only the 4 remaining bytes are read even though 8 were asked for.
  EXPECT_EQ(in.read(buffer, 8), 4);
  EXPECT_EQ(std::memcmp(buffer, "bcde", 4), 0);
}

TEST(InStreamMemory, NotOpen) {
  CInStreamMemory in;
  char c;
  EXPECT_EQ(in.ok(), 0);
  EXPECT_EQ(in.eof(), -1);
  EXPECT_EQ(in.tell(), -1);
  EXPECT_EQ(in.getLength(), -1);
  EXPECT_EQ(in.read(&c, 1), -2);
  EXPECT_EQ(in.seek(0, 0), -2);
  EXPECT_EQ(in.getChar(), -1);
  EXPECT_EQ(in.close(), 1);
}

TEST(OutStreamMemory, GrowsGeometricallyAndDetaches) {
  COutStreamMemory out;
  EXPECT_EQ(out.putChar(0), 0);
  // The first byte written allocates a 16384-byte block.
  EXPECT_EQ(out.capacity(), 16384);
  for (int i = 1; i < 20000; ++i) ASSERT_EQ(out.putChar(uint8_t(i)), 0);
  // Writing byte 16384 grew the block by half its size, 16384 to 40960, which still holds all
  // 20000 bytes.
  EXPECT_EQ(out.capacity(), 16384 + 24576);
  EXPECT_EQ(out.tell(), 20000);
  CInStreamMemory in;
  // Detaching hands the block and its written length to in; out is left empty, with a null buffer
  // and position 0.
  out.detachToInStreamMemory(in);
  EXPECT_EQ(out.buffer(), nullptr);
  EXPECT_EQ(out.tell(), 0);
  EXPECT_EQ(in.getLength(), 20000);
  // Byte i holds i & 0xFF, so index 19999 holds 31.
  EXPECT_EQ(in.getCharAt(19999), 19999 & 0xFF);
  // `in` frees the block (the leak checker would notice otherwise).
}

TEST(OutStreamMemory, WriteGrowsToPositionPlusCountPlusSlack) {
  COutStreamMemory out;
  char block[100] = {};
  EXPECT_EQ(out.write(block, 100), 100);
  // The first growth is position plus count plus 16384 spare bytes: 0 + 100 + 16384.
  EXPECT_EQ(out.capacity(), 100 + 16384);
  EXPECT_EQ(out.write(block, 0), 0);
}

TEST(OutStreamMemory, FixedBufferCutsThenReportsFull) {
  char buffer[4];
  COutStreamMemory out(buffer, 4);
  // A write to a fixed buffer is cut to the 4 bytes that fit and returns that count; once the
  // buffer is full, writes and putChar return -1.
  EXPECT_EQ(out.write("abcdef", 6), 4);
  EXPECT_EQ(out.write("g", 1), -1);
  EXPECT_EQ(out.putChar('h'), -1);
  EXPECT_EQ(std::memcmp(buffer, "abcd", 4), 0);
  EXPECT_EQ(out.seek(5, 0), 0);  // no seeking past a fixed buffer
  // From the end of the 4 filled bytes, -1 gives position 3.
  EXPECT_EQ(out.seek(-1, 2), 1);
  EXPECT_EQ(out.tell(), 3);
}

TEST(OutStreamMemory, DetachedLengthIsTheHighestPositionWritten) {
  COutStreamMemory out;
  out.write("hello", 5);
  // Writing 'J' again at 0 does not shorten the stream; the detached length stays at the highest
  // position written, 5.
  EXPECT_EQ(out.seek(0, 0), 1);
  out.putChar('J');
  CInStreamMemory in;
  out.detachToInStreamMemory(in);
  EXPECT_EQ(in.getLength(), 5);
  EXPECT_EQ(std::memcmp(in.data(), "Jello", 5), 0);
}

TEST(OutStreamMemory, SeekPastTheEndLeavesZeroesNotHeapContents) {
  COutStreamMemory out;
  out.write("ab", 2);
  // The bytes between the old end and the new position read as zero, and the length becomes
  // position plus one after the putChar: 20001.
  EXPECT_EQ(out.seek(20000, 0), 1);  // beyond the capacity: accepted for a growable stream
  EXPECT_EQ(out.putChar('z'), 0);
  EXPECT_EQ(out.length(), 20001);
  for (int i = 2; i < 20000; ++i) ASSERT_EQ(out.buffer()[i], 0) << i;
  EXPECT_EQ(out.buffer()[20000], 'z');
}

TEST(OutStreamMemory, GrowthPastTheIntRangeFailsAndKeepsTheBuffer) {
  COutStreamMemory out;
  out.write("keep", 4);
  // Growing to this position plus the count plus the spare bytes goes past the int range, so
  // putChar and write return -2, and the old block and its length of 4 stay as they were.
  EXPECT_EQ(out.seek(INT_MAX - 10, 0), 1);
  EXPECT_EQ(out.putChar('x'), -2);
  EXPECT_EQ(out.write("xyz", 3), -2);
  ASSERT_NE(out.buffer(), nullptr);
  EXPECT_EQ(std::memcmp(out.buffer(), "keep", 4), 0);
  EXPECT_EQ(out.length(), 4);
  // A negative absolute position is refused.
  EXPECT_EQ(out.seek(-1, 0), 0);
}

TEST(OutStreamMemory, ReopenOverACallerBufferFreesTheOwnBlock) {
  COutStreamMemory out;
  out.write("abc", 3);
  char buffer[8];
  // Reopening over a caller buffer gives up the stream's own block, and the capacity becomes the
  // caller's 8 bytes.
  out.open(buffer, 8);
  EXPECT_EQ(out.capacity(), 8);
  EXPECT_EQ(out.close(), 0);
}

TEST(OutStreamMemoryDeath, DetachingACallerBufferIsFatal) {
  char buffer[8];
  COutStreamMemory out(buffer, 8);
  CInStreamMemory in;
  // A caller buffer is not the stream's to hand over to an input stream that frees its block, so
  // detaching one ends in a fatal exit with code kHostExitFatal.
  EXPECT_EXIT(out.detachToInStreamMemory(in), ::testing::ExitedWithCode(kHostExitFatal), "not ours to give");
}
