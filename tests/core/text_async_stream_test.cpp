/*
 * Tests two reading streams. CInStreamText reads another stream line by line, turning CR LF into
 * LF, optionally trimming, dropping comments and skipping empty lines, and tracking the source
 * line number. CInStreamFileAsync reads a file from the mounted temporary disc into a buffer split
 * into chunks, which are requested ahead of the reader. The async tests step each disc read by
 * hand: a poll or read starts a request, hostDiscWaitIdle lets it finish, and the next read
 * collects it, so position, size and chunk can be checked after each step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/async_file_stream.h"
#include "core/file_info.h"
#include "core/memory_stream.h"
#include "core/text_stream.h"
#include "fatal_trap.h"
#include "temp_disc.h"

namespace {

// Collects characters until getChar returns a negative value, which covers both the end and a
// closed stream.
std::string readAll(CInStream& in) {
  std::string out;
  for (int c; (c = in.getChar()) >= 0;) out += char(c);
  return out;
}

}  // namespace

TEST(TextStream, FlagsTrimCommentsAndSkipEmptyLinesKeepingLineNumbers) {
  const char* text = "abc // comment\n\n  x  ";
  CInStreamMemory source(text, int(std::strlen(text)));
  CInStreamText lines(&source, 23, 64);
  EXPECT_EQ(lines.getLineNumber(), 1);
  std::string first;
  for (int i = 0; i < 4; ++i) first += char(lines.getChar());
  EXPECT_EQ(first, "abc\n");
  EXPECT_EQ(lines.getLineNumber(), 3);
  EXPECT_EQ(lines.getChar(), 'x');
  EXPECT_EQ(lines.getChar(), '\n');  // added to a last line without one
  EXPECT_EQ(lines.peek(), -1);
  EXPECT_EQ(lines.eof(), 1);
  EXPECT_EQ(lines.getChar(), -1);
}

// Flags 0 keep every space but still turn CR LF into LF. After reopening with both trims,
// ungetChar can put back the character just read, a newline included. The line count moves on only
// when that newline is read again.
TEST(TextStream, RawLinesUngetAndShortBuffers) {
  const char* text = "  one \r\ntwo\n";
  CInStreamMemory source(text, int(std::strlen(text)));
  CInStreamText lines(&source, 0, 64);
  EXPECT_EQ(readAll(lines), "  one \ntwo\n");

  source.seek(0, 0);
  lines.open(&source, eTextStreamTrimLeading | eTextStreamTrimTrailing, 8);
  EXPECT_EQ(lines.getChar(), 'o');
  EXPECT_EQ(lines.ungetChar('o'), 1);
  EXPECT_EQ(lines.getChar(), 'o');
  char buffer[16] = {};
  EXPECT_EQ(lines.read(buffer, 3), 3);
  EXPECT_STREQ(buffer, "ne\n");
  EXPECT_EQ(lines.ungetChar('\n'), 1);
  EXPECT_EQ(lines.getLineNumber(), 1);
  EXPECT_EQ(lines.getChar(), '\n');
  EXPECT_EQ(lines.getLineNumber(), 2);
  EXPECT_EQ(lines.scanf("%s", buffer), 1);
  EXPECT_STREQ(buffer, "two");
  EXPECT_EQ(lines.read(buffer, 10), 1);  // the '\n'
  EXPECT_EQ(lines.read(buffer, 10), -1);

  EXPECT_EQ(fatalMessageOf([&] { lines.getCharAt(0); }), "CInStreamText::getCharAt not supported");
  EXPECT_EQ(fatalMessageOf([&] { lines.tell(); }), "seek/tell not supported for CInStreamText");
  EXPECT_EQ(fatalMessageOf([&] { lines.seek(0, 0); }), "seek/tell not supported for CInStreamText");
  source.seek(0, 0);
  lines.open(&source, 0, 64);
  EXPECT_EQ(fatalMessageOf([&] { lines.ungetChar('a'); }), "CInStreamText::ungetChar- not supported at end of line");

  CInStreamMemory longLine("abcdef\ng", 8);
  lines.open(&longLine, 0, 5);  // at most 3 characters a line
  EXPECT_EQ(readAll(lines), "abc\ng\n");

  // A closed stream reports -2 from peek and -1 from eof, apart from the -1 that marks the end of
  // an open one.
  lines.close();
  EXPECT_EQ(lines.peek(), -2);
  EXPECT_EQ(lines.ok(), 0);
  EXPECT_EQ(lines.eof(), -1);
  EXPECT_EQ(lines.getLineNumber(), 0);
}

// The 65536-byte buffer works as two 32768-byte chunks that take turns. A chunk is filled again
// only once the reader has passed it entirely. The last request is cut to the file's end: 100000 -
// 98304 = 1696 bytes.
TEST(AsyncFileStream, RequestsFollowTheReaderThroughA100000ByteFile) {
  resetFileSystemState();
  TempDisc disc;
  std::string bytes = patternBytes(100000);
  disc.file("cine/stream.bin", bytes);
  disc.mount();
  SFileInfo info{};
  info.setName("cine", "stream.bin");
  ASSERT_TRUE(getFileInfo(&info));

  CInStreamFileAsync in;
  in.open(info, 65536, nullptr, 0);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in.getLength(), 100000);
  EXPECT_EQ(in.loadingChunk(), -1);  // nothing starts before the first poll

  auto expectRequest = [&](int position, int size, int chunk) {
    EXPECT_EQ(in.requestedPosition(), position);
    EXPECT_EQ(in.requestedSize(), size);
    EXPECT_EQ(in.loadingChunk(), chunk);
  };
  std::string got;
  auto take = [&](int count) {
    std::string part(size_t(count), 0);
    int n = in.read(part.data(), count);
    ASSERT_EQ(n, count);
    got += part;
  };

  in.poll();
  expectRequest(0, 32768, 0);
  hostDiscWaitIdle();
  got += char(in.getChar());  // collects chunk 0: the lookahead is a whole chunk, no request
  EXPECT_EQ(in.getLookahead(), 32767);
  got += char(in.getChar());  // now short of a chunk: the next one is asked for
  expectRequest(32768, 32768, 1);

  take(32766);  // to the end of chunk 0, while chunk 1 is in flight
  hostDiscWaitIdle();
  take(1);  // collects chunk 1
  EXPECT_EQ(in.loadingChunk(), -1);
  take(1);
  expectRequest(65536, 32768, 0);  // chunk 0 lies wholly behind the reader

  take(32766);
  hostDiscWaitIdle();
  take(1);  // collects chunk 0 again
  take(1);
  expectRequest(98304, 1696, 1);
  hostDiscWaitIdle();
  take(100000 - int(got.size()));
  EXPECT_EQ(in.loadingChunk(), -1);
  EXPECT_EQ(in.requestedPosition(), 98304);  // no further request
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(in.eof(), 1);
  EXPECT_EQ(in.getChar(), -1);
  EXPECT_EQ(in.read(&got[0], 1), -1);

  EXPECT_EQ(in.seek(5, 0), 1);  // back: neither chunk holds it; the later one is refilled
  expectRequest(0, 32768, 1);
  hostDiscWaitIdle();
  EXPECT_EQ(in.getChar(), uint8_t(bytes[5]));
  // A seek past the length, 100001 here, fails with 0.
  EXPECT_EQ(in.seek(100001, 0), 0);
  EXPECT_EQ(fatalMessageOf([&] { in.getCharAt(0); }), "CInStreamFileAsync does not support getCharAt");
  EXPECT_EQ(in.close(), 1);
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.getChar(), -2);
  EXPECT_EQ(in.getLength(), -1);
}

// With disc reads held, the request started by peek cannot finish, so peek reports -1 and read
// returns 0 bytes instead of waiting. Once reads are released and the disc is idle, the same read
// gets the first 10 bytes.
TEST(AsyncFileStream, DataNotYetArrivedReadsAsMissing) {
  resetFileSystemState();
  TempDisc disc;
  std::string bytes = patternBytes(1000);
  disc.file("s.bin", bytes);
  disc.mount();
  SFileInfo info{};
  info.setName(nullptr, "s.bin");
  ASSERT_TRUE(getFileInfo(&info));

  alignas(32) uint8_t buffer[512];
  CInStreamFileAsync in;
  in.open(info, sizeof buffer, buffer, 0);
  hostDiscHoldReads(true);
  EXPECT_EQ(in.peek(), -1);  // the read is in flight
  char part[10];
  EXPECT_EQ(in.read(part, 10), 0);
  hostDiscHoldReads(false);
  hostDiscWaitIdle();
  EXPECT_EQ(in.read(part, 10), 10);
  EXPECT_EQ(std::string(part, 10), bytes.substr(0, 10));
  in.close();  // also with a read in flight
  in.open(info, sizeof buffer, buffer, 0);
  in.poll();
  in.close();
  hostDiscResetTroubles();
}
