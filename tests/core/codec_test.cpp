/*
 * Checks the codec layer end to end. Every compression type must round-trip a corpus whether the
 * decoder gets its input in bulk, one input byte per call or one output byte per call, and
 * compressing byte by byte must match bulk output. Results follow one convention throughout: 1
 * means finished, 2 means stopped with the output full and able to resume, and 0 means failed.
 * Fatal reports become exceptions through an exit hook installed per test. The tests also drive
 * the decompressing pipe stream through reads, seeks and ungets, and check the codec heap for
 * overlap between threads, for exhaustion and for leaks by comparing used bytes before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>
#include <string>

#include "core/codec.h"
#include "core/codec_heap.h"
#include "core/codec_stream.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"
#include "tests/core/codec_test_util.h"

namespace {

// RLE2 and RLE4 work on 2- and 4-byte units; a length that is not a multiple makes compressing
// fail, which the round-trip test expects.
bool unitsFit(int32_t type, size_t n) {
  if (type == kCompressRLE2) return n % 2 == 0;
  if (type == kCompressRLE4) return n % 4 == 0;
  return true;
}

// Huffman streams can decode padding into extra bytes: compare the known length.
bool needsLength(int32_t type) { return type == kCompressHuffman || type == kCompressBZipHuffman; }

Bytes decodeBulk(int32_t type, const Bytes& packed, int32_t& result) {
  CCodec* d = getCompressor(type, false);
  d->start();
  Bytes out;
  result = runCodec(d, packed, out);
  releaseCodec(d);
  return out;
}

// Feeds the input one byte per call.
Bytes decodeBytewiseInput(int32_t type, const Bytes& packed, int32_t& result) {
  CCodec* d = getCompressor(type, false);
  d->start();
  CBytesOut sink;
  result = 1;
  for (uint8_t b : packed) {
    CInStreamMemory in(&b, 1);
    result = d->convertData(&in, &sink);
    if (result != 1) break;
    // Each call must take its byte: a decoder that left it unread would lose it, since the next
    // call gets a new stream.
    EXPECT_EQ(in.tell(), 1);
  }
  // end runs only when every byte was accepted; a failure keeps its 0 as the result.
  if (result == 1) result = d->end(&sink);
  releaseCodec(d);
  return sink.bytes;
}

// Gives the decoder an output of one byte per call.
Bytes decodeBytewiseOutput(int32_t type, const Bytes& packed, int32_t& result) {
  CCodec* d = getCompressor(type, false);
  d->start();
  // Gives the memory stream a non-null pointer even when the packed input is empty.
  static const uint8_t nothing = 0;
  CInStreamMemory in(packed.empty() ? &nothing : packed.data(), int(packed.size()));
  Bytes out;
  bool ending = false;
  // Result 2 means the one-byte output filled, so the loop calls again. The first 1 switches from
  // convertData to end, and a second 1 or any 0 stops; the guard bounds a decoder that never
  // finishes.
  for (int guard = 0; guard < 1000000; ++guard) {
    uint8_t b;
    COutStreamMemory one(&b, 1);
    result = ending ? d->end(&one) : d->convertData(&in, &one);
    if (one.tell() == 1) out.push_back(b);
    if (result == 0) break;
    if (result == 1) {
      if (ending) break;
      ending = true;
    }
  }
  releaseCodec(d);
  return out;
}

}  // namespace

// The name table is indexed by type number, so this fixes the numbering other tests rely on, such
// as 8 for BZip-Huffman and 6 and 7 for RLE2 and RLE4.
TEST(Codec, NamesFollowTheTypeOrder) {
  const char* expected[] = {"None", "LZW", "RLE", "DBC", "Huffman", "Fibonacci",
                            "RLE2", "RLE4", "BZip-Huffman", "BZip-LZW", "BZip-Fibonacci"};
  for (int t = 0; t < kNumCompressionTypes; ++t) EXPECT_STREQ(compressorNames[t], expected[t]);
}

// Every type, on every corpus input: compress, then decode in bulk, with the
// input one byte per call and with the output one byte per call.
TEST(Codec, EveryTypeRoundTripsTheCorpusFedAnyWay) {
  const int used = codecHeapUsedBytes();
  for (int32_t type = 0; type < kNumCompressionTypes; ++type) {
    for (const auto& c : codecCorpus()) {
      SCOPED_TRACE(std::string(compressorNames[type]) + " / " + c.name);
      Bytes packed;
      int32_t r = compressWith(type, c.data, packed);
      if (!unitsFit(type, c.data.size())) {
        EXPECT_EQ(r, 0);
        continue;
      }
      ASSERT_EQ(r, 1);
      int32_t rb, ri, ro;
      Bytes bulk = decodeBulk(type, packed, rb);
      Bytes byIn = decodeBytewiseInput(type, packed, ri);
      Bytes byOut = decodeBytewiseOutput(type, packed, ro);
      // Huffman types may decode padding into extra bytes, so their bulk output is cut to the
      // known length and their results go unchecked; every other type must finish with 1 in all
      // three modes.
      if (needsLength(type)) {
        ASSERT_GE(bulk.size(), c.data.size());
        bulk.resize(c.data.size());
      } else {
        EXPECT_EQ(rb, 1);
        EXPECT_EQ(ri, 1);
        EXPECT_EQ(ro, 1);
      }
      EXPECT_EQ(bulk, c.data);
      // The bytewise outputs are cut to at most 16 bytes past the data, bounding any padding they
      // decode.
      byIn.resize(std::min(byIn.size(), bulk.size() + 16));
      byOut.resize(std::min(byOut.size(), bulk.size() + 16));
      // A fresh, uncut bulk decode is the reference: if 100 data bytes decode to 103, byIn must
      // also be 103 long and hold the same bytes.
      Bytes bulkAgain = decodeBulk(type, packed, rb);
      EXPECT_EQ(byIn, Bytes(bulkAgain.begin(), bulkAgain.begin() + std::min(bulkAgain.size(), byIn.size())));
      EXPECT_EQ(byIn.size(), std::min(bulkAgain.size(), bulk.size() + 16));
      EXPECT_EQ(byOut, byIn);
    }
  }
  EXPECT_EQ(codecHeapUsedBytes(), used);
}

TEST(Codec, CompressingFedOneByteAtATimeMatchesBulk) {
  Bytes data = codecCorpus()[5].data;  // 20,000 bytes
  for (int32_t type : {0, 1, 2, 3, 4, 5, 8, 9, 10}) {
    SCOPED_TRACE(compressorNames[type]);
    Bytes bulk;
    ASSERT_EQ(compressWith(type, data, bulk), 1);
    CCodec* c = getCompressor(type, true);
    c->start();
    CBytesOut sink;
    for (uint8_t b : data) {
      CInStreamMemory in(&b, 1);
      // Every one-byte call must succeed; with end flushing, the output must equal bulk
      // compression byte for byte, so the encoder's output does not depend on how its input
      // arrives.
      ASSERT_EQ(c->convertData(&in, &sink), 1);
    }
    ASSERT_EQ(c->end(&sink), 1);
    releaseCodec(c);
    EXPECT_EQ(sink.bytes, bulk);
  }
}

TEST(Codec, CopyCodecStopsWhenTheOutputIsFullAndContinues) {
  CCodec* c = getCodec(kCodecCopy, true);
  const char text[] = "abcdef";
  CInStreamMemory in(text, 6);
  char buf[4];
  COutStreamMemory out(buf, 4);
  // Six bytes into four: the copy stops with 2, and the fifth byte it read but could not write is
  // put back, so the input position is 4, not 5.
  EXPECT_EQ(c->convertData(&in, &out), 2);
  EXPECT_EQ(in.tell(), 4);  // the refused byte went back
  COutStreamMemory rest(buf, 4);
  EXPECT_EQ(c->convertData(&in, &rest), 1);
  EXPECT_EQ(std::string(buf, 2), "ef");
  releaseCodec(c);
}

TEST(Codec, ConvertToBufferTooSmallFailsWithNoRoomLeft) {
  CCodec* c = getCodec(kCodecCopy, true);
  const char text[] = "abcdef";
  CInStreamMemory in(text, 6);
  char buf[3];
  int32_t size = 3;
  // The size argument is the room left: with 3 bytes the copy fails and reports 0 left, and with
  // 10 it writes 6 and reports 4.
  EXPECT_EQ(c->convertToBuffer(&in, buf, size, true), 0);
  EXPECT_EQ(size, 0);

  CInStreamMemory again(text, 6);
  char big[10];
  size = 10;
  EXPECT_EQ(c->convertToBuffer(&again, big, size, true), 1);
  EXPECT_EQ(size, 4);
  releaseCodec(c);
}

TEST(Codec, BufferFormsReportWhatIsLeft) {
  Bytes data = textBytes(3000), packed;
  ASSERT_EQ(compressWith(kCompressLZW, data, packed), 1);
  CCodec* d = getCompressor(kCompressLZW, false);
  d->start();
  Bytes out(5000);
  int32_t src = int32_t(packed.size()), dst = int32_t(out.size());
  // src and dst come back as what is left: all of the packed input was taken, and 5000 - 3000 =
  // 2000 bytes of room are unused.
  EXPECT_EQ(d->convertBufferToBuffer(packed.data(), src, out.data(), dst, true), 1);
  EXPECT_EQ(src, 0);
  EXPECT_EQ(dst, 2000);
  out.resize(3000);
  EXPECT_EQ(out, data);

  // A destination too small stops with 2 and keeps the rest for the next call.
  d->start();
  Bytes part(1000);
  src = int32_t(packed.size());
  dst = 1000;
  EXPECT_EQ(d->convertBufferToBuffer(packed.data(), src, part.data(), dst, false), 2);
  EXPECT_EQ(dst, 0);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 1000), part);

  CBytesOut sink;
  int32_t left = int32_t(packed.size());
  d->start();
  EXPECT_EQ(d->convertFromBuffer(packed.data(), left, &sink), 1);
  EXPECT_EQ(left, 0);
  // dst is set to 10 inside the call; ending after a full decode must succeed.
  EXPECT_TRUE(d->endToBuffer(out.data(), dst = 10));
  releaseCodec(d);
}

TEST(Codec, PipeOfOneCodecBehavesLikeThatCodec) {
  Bytes data = textBytes(4000), viaPipe, direct;
  CPipeCodec* pipe = static_cast<CPipeCodec*>(getCodec(kCodecPipe, true));
  pipe->setCodecs(1, kCodecLZW, 1);
  pipe->start();
  // A pipe holding just the LZW encoder must produce exactly the stream that compressWith gives.
  EXPECT_EQ(runCodec(pipe, data, viaPipe), 1);
  releaseCodec(pipe);
  EXPECT_EQ(compressWith(kCompressLZW, data, direct), 1);
  EXPECT_EQ(viaPipe, direct);

  // A pipe with no codecs set, used without start, passes its input through unchanged.
  CPipeCodec* empty = static_cast<CPipeCodec*>(getCodec(kCodecPipe, false));
  Bytes copied;
  EXPECT_EQ(runCodec(empty, data, copied), 1);
  EXPECT_EQ(copied, data);
  releaseCodec(empty);
}

TEST(Codec, TextScramblerIsReversible) {
  Bytes data = textBytes(500), scrambled, back;
  CCodec* s = getCodec(kCodecTextScramble, true);
  CCodec* u = getCodec(kCodecTextScramble, false);
  s->start();
  u->start();
  EXPECT_EQ(runCodec(s, data, scrambled), 1);
  EXPECT_NE(scrambled, data);
  EXPECT_EQ(runCodec(u, scrambled, back), 1);
  EXPECT_EQ(back, data);
  releaseCodec(s);
  releaseCodec(u);
}

// ---------------------------------------------------------------------------
// Fatal reports

namespace {
struct HostExitCalled {
  std::string text;
};
// Installed as the host exit hook, so a fatal report throws its text instead of ending the
// process; a null text becomes empty.
[[noreturn]] void throwingExit(int, const char* text) { throw HostExitCalled{text ? text : ""}; }

class CodecFatal : public ::testing::Test {
protected:
  // The hook is swapped in for each test and the previous one restored afterwards; gtfoCalled is
  // zeroed before, after and on every caught report.
  void SetUp() override {
    gtfoCalled = 0;
    previous_ = hostSetExitHook(&throwingExit);
  }
  void TearDown() override {
    hostSetExitHook(previous_);
    gtfoCalled = 0;
  }
  // Returns the fatal text raised by f, or an empty string when f returns normally.
  std::string fatalOf(void (*f)()) {
    try {
      f();
    } catch (const HostExitCalled& e) {
      gtfoCalled = 0;
      return e.text;
    }
    return "";
  }
  HostExitHook previous_ = nullptr;
};
}  // namespace

TEST_F(CodecFatal, InvalidKindsAndTypesAreFatal) {
  // 11 equals the count of named compression types, one past the last valid one.
  EXPECT_NE(fatalOf([] { getCodec(11, true); }).find("Invalid codec type specified for getCodec"), std::string::npos);
  EXPECT_NE(fatalOf([] { getCompressor(11, false); }).find("Invalid compression type specified for getCompressor"),
            std::string::npos);
}

TEST_F(CodecFatal, SeekFromTheEndNeedsTheLength) {
  // Static because the lambdas must capture nothing to convert to the function pointer that
  // fatalOf takes.
  static Bytes packed;
  ASSERT_EQ(compressWith(kCompressLZW, textBytes(100), packed), 1);
  EXPECT_NE(fatalOf([] {
              CInStreamMemory src(packed.data(), int(packed.size()));
              CInStreamPipe pipe;
              CCodec* d = getCompressor(kCompressLZW, false);
              pipe.open(d, &src, false, 2048);
              // The codec is released only when the fatal report throws, and the catch rethrows so
              // fatalOf still gets the text.
              try {
                pipe.seek(-1, 2);
              } catch (...) {
                releaseCodec(d);
                throw;
              }
            }).find("Tried to SEEK_END on a CInStreamPipe without giving it the logical file size"),
            std::string::npos);
}

TEST_F(CodecFatal, CodecFailureInThePipeStreamIsFatal) {
  EXPECT_NE(fatalOf([] {
              static const uint8_t bad[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // Fibonacci: no code ends
              CInStreamMemory src(bad, sizeof(bad));
              CInStreamPipe pipe;
              CCodec* d = getCompressor(kCompressFibonacci, false);
              pipe.open(d, &src, false, 2048);
              try {
                pipe.getChar();
              } catch (...) {
                releaseCodec(d);
                throw;
              }
            }).find("Codec failure in CInStreamPipe"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Decompressing stream

class PipeStream : public ::testing::TestWithParam<int32_t> {};

TEST_P(PipeStream, ReadsSeeksAndRedecodesFromTheStart) {
  const int32_t type = GetParam();
  Bytes data = codecCorpus()[5].data;  // 20,000 bytes
  Bytes packed;
  ASSERT_EQ(compressWith(type, data, packed), 1);
  auto* src = new CInStreamMemory(packed.data(), int(packed.size()));
  CInStreamPipe pipe;
  // Opened with true over a heap source; the test frees neither the source nor the codec.
  pipe.open(getCompressor(type, false), src, true, 2048);
  // The logical length: getLength reports it, and seeks from the end need it.
  pipe.length = int32_t(data.size());
  EXPECT_TRUE(pipe.ok());
  EXPECT_EQ(pipe.getLength(), 20000);

  Bytes first(5000);
  ASSERT_EQ(pipe.read(first.data(), 5000), 5000);
  EXPECT_EQ(first, Bytes(data.begin(), data.begin() + 5000));
  EXPECT_EQ(pipe.tell(), 5000);

  // Back to the start: the codec restarts and decodes the same bytes.
  ASSERT_TRUE(pipe.seek(0, 0));
  Bytes again(5000);
  ASSERT_EQ(pipe.read(again.data(), 5000), 5000);
  EXPECT_EQ(again, first);

  // Forward past the buffer: decode and discard.
  ASSERT_TRUE(pipe.seek(12345, 0));
  EXPECT_EQ(pipe.getChar(), data[12345]);
  EXPECT_EQ(pipe.peek(), data[12346]);
  // getCharAt reads an absolute offset without moving the position: after getChar at 12345, the
  // position stays 12346.
  EXPECT_EQ(pipe.getCharAt(100), data[100]);
  EXPECT_EQ(pipe.tell(), 12346);

  // Whence 2 counts from the length: 20000 - 10 = 19990, so a 100-byte read returns only the last
  // 10.
  ASSERT_TRUE(pipe.seek(-10, 2));
  Bytes tail(10);
  EXPECT_EQ(pipe.read(tail.data(), 100), 10);
  EXPECT_EQ(tail, Bytes(data.end() - 10, data.end()));
  EXPECT_EQ(pipe.getChar(), -1);
  EXPECT_EQ(pipe.eof(), 1);
  // A seek past the end is refused, and so is the unknown whence 3.
  EXPECT_FALSE(pipe.seek(1, 2));
  EXPECT_FALSE(pipe.seek(0, 3));
}

INSTANTIATE_TEST_SUITE_P(Types, PipeStream, ::testing::Values(0, 1, 2, 3, 5, 9, 10),
                         [](const auto& info) { return std::string("type") + std::to_string(info.param); });

TEST(PipeStreamEdges, UngetCharRightAfterARefillFails) {
  Bytes data = textBytes(100), packed;
  ASSERT_EQ(compressWith(kCompressLZW, data, packed), 1);
  CInStreamMemory src(packed.data(), int(packed.size()));
  CInStreamPipe pipe;
  CCodec* d = getCompressor(kCompressLZW, false);
  pipe.open(d, &src, false, 16);
  Bytes buf(16);
  ASSERT_EQ(pipe.read(buf.data(), 16), 16);
  // ungetChar steps back in the buffer rather than storing its argument: 'x' is accepted, but the
  // next read gives data[15].
  EXPECT_EQ(pipe.ungetChar('x'), 1);
  EXPECT_EQ(pipe.getChar(), data[15]);
  EXPECT_EQ(pipe.getChar(), data[16]);  // refills
  // One byte has come from the new buffer, so stepping back still works.
  EXPECT_EQ(pipe.ungetChar(data[16]), 1);
  EXPECT_EQ(pipe.getChar(), data[16]);
  ASSERT_EQ(pipe.read(buf.data(), 15), 15);  // the buffer is used up
  // peek has refilled the buffer with bytes 32 to 47 and none has been read, so there is no byte
  // to step back to and unget returns 0.
  EXPECT_EQ(pipe.peek(), data[32]);             // refills, nothing read from it yet
  EXPECT_EQ(pipe.ungetChar(data[31]), 0);
  pipe.close();
  releaseCodec(d);
  EXPECT_EQ(pipe.getChar(), -2);
}

TEST(PipeStreamEdges, TruncatedSourceReadsAsAnEarlyEnd) {
  Bytes data = textBytes(5000), packed;
  ASSERT_EQ(compressWith(kCompressLZW, data, packed), 1);
  // With half the stream, the pipe must hand over a correct prefix and then report -1.
  packed.resize(packed.size() / 2);
  CInStreamMemory src(packed.data(), int(packed.size()));
  CInStreamPipe pipe;
  CCodec* d = getCompressor(kCompressLZW, false);
  pipe.open(d, &src, false, 2048);
  Bytes out(5000);
  int n = pipe.read(out.data(), 5000);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 5000);
  out.resize(size_t(n));
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + n));
  EXPECT_EQ(pipe.read(out.data(), 10), -1);
  pipe.close();
  releaseCodec(d);
}

TEST(CodecHeap, ThreadsAllocatingAndFreeingAtOnceNeverShareABlock) {
  const int before = codecHeapUsedBytes();
  // Each thread fills its blocks with its own tag and checks them before freeing; a block handed
  // to two threads at once would show another thread's tag.
  auto churn = [](uint8_t tag, bool& clean) {
    std::vector<std::pair<uint8_t*, int>> held;
    uint32_t seed = tag;
    for (int round = 0; round < 20000; ++round) {
      seed = seed * 1664525u + 1013904223u;
      // A linear congruential sequence drives the choice: a top nibble below 9 allocates (9 of 16
      // values) while fewer than 40 blocks are held, each 16 to 315 bytes.
      if (held.size() < 40 && (seed >> 28) < 9) {
        const int size = 16 + int((seed >> 8) % 300);
        uint8_t* p = static_cast<uint8_t*>(codecHeapAlloc(size));
        if (!p) continue;
        std::memset(p, tag, size_t(size));
        held.push_back({p, size});
      } else if (!held.empty()) {
        auto [p, size] = held[(seed >> 4) % held.size()];
        for (int i = 0; i < size; ++i) clean = clean && p[i] == tag;
        codecHeapFree(p);
        held.erase(std::find(held.begin(), held.end(), std::make_pair(p, size)));
      }
    }
    for (auto [p, size] : held) codecHeapFree(p);
  };
  bool clean[3] = {true, true, true};
  std::thread second([&] { churn(0xA5, clean[1]); });
  std::thread third([&] { churn(0x3C, clean[2]); });
  churn(0x5A, clean[0]);
  second.join();
  third.join();
  EXPECT_TRUE(clean[0] && clean[1] && clean[2]);
  EXPECT_EQ(codecHeapUsedBytes(), before);
}

TEST(CodecHeap, ProbeTellsWhenACodecCouldNotBeHadAndReleasesCleanly) {
  const int before = codecHeapUsedBytes();
  std::vector<void*> filler;
  while (void* p = codecHeapAlloc(16384)) filler.push_back(p);
  {
    CCodecHeapProbe probe;
    CCodec* codec = getCompressor(kCompressLZW, false);
    // The probe records the failed allocation made by start, and releasing the half-built codec
    // must still work.
    codec->start();  // the dictionary: no room left
    EXPECT_TRUE(probe.failed());
    releaseCodec(codec);
  }
  for (void* p : filler) codecHeapFree(p);
  EXPECT_EQ(codecHeapUsedBytes(), before);
  // With the heap restored, the same steps allocate without failure and free everything.
  CCodecHeapProbe probe;
  CCodec* codec = getCompressor(kCompressLZW, false);
  codec->start();
  EXPECT_FALSE(probe.failed());
  releaseCodec(codec);
  EXPECT_EQ(codecHeapUsedBytes(), before);
}
