// Decoders given broken or hostile streams return their error and stop.
#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/codec_heap.h"
#include "tests/core/codec_test_util.h"

namespace {

// Packs the three fields as little-endian 32-bit words, 12 bytes in all: header(8, 1, 1) gives 08
// 00 00 00 01 00 00 00 01 00 00 00.
Bytes header(uint32_t type, uint32_t stored, uint32_t uncompressed) {
  Bytes h;
  for (uint32_t v : {type, stored, uncompressed})
    for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
  return h;
}

// Opens a decoder of the given type, runs the whole input through runCodec into out and releases
// the decoder, returning runCodec's result.
int32_t decode(int32_t type, const Bytes& in, Bytes& out) {
  CCodec* d = getCompressor(type, false);
  d->start();
  int32_t r = runCodec(d, in, out);
  releaseCodec(d);
  return r;
}

}  // namespace

TEST(CodecMalformed, BlockHeadersThatLieAreRejected) {
  struct {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"type above 7", header(8, 1, 1)},
      {"nested best-of block", header(3, 12, 12)},
      {"uncompressed below stored", header(1, 4, 2)},
      {"stored block growing when decoded", header(0, 2, 9000)},
      {"stored block shorter when decoded", header(0, 4, 2)},
      {"uncompressed above the block size", header(1, 4, 100000)},
      {"negative stored size", header(1, 0x80000000u, 0xFFFFFFFFu)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sixteen filler bytes follow each header, so each rejection comes from the header's fields
    // and not from a stream cut off right after it.
    c.stream.insert(c.stream.end(), 16, 'z');
    Bytes out;
    EXPECT_EQ(decode(kCompressDBC, c.stream, out), 0);
    EXPECT_TRUE(out.empty());
    // The same stream through the buffer-to-buffer form must fail too, even with a 100-byte
    // destination.
    CCodec* d = getCompressor(kCompressDBC, false);
    Bytes room(100);
    int32_t src = int32_t(c.stream.size()), dst = 100;
    EXPECT_EQ(d->convertBufferToBuffer(c.stream.data(), src, room.data(), dst, true), 0);
    releaseCodec(d);
  }
}

TEST(CodecMalformed, BlockThatDecodesShortFails) {
  // An RLE block announcing 100 bytes whose packets give 3.
  Bytes s = header(2, 2, 100);
  s.push_back(0x82);
  s.push_back('a');
  Bytes out;
  // The three bytes the packet could give are not handed over: a block that falls short leaves the
  // output empty.
  EXPECT_EQ(decode(kCompressDBC, s, out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(CodecMalformed, FibonacciCodeLongerThanThirteenBitsFails) {
  Bytes out;
  // 0x00 0x10: twelve zeros, then a 1 and three zeros: no code ends within 13 bits.
  EXPECT_EQ(decode(kCompressFibonacci, Bytes{0x00, 0x10}, out), 0);
  // 233 + 89 = 322 is above 256: bits 9 and 11 set, then the closing 1.
  Bytes big = {0x00, 0x1A};  // bits 9, 11, 12
  EXPECT_EQ(decode(kCompressFibonacci, big, out), 0);
}

TEST(CodecMalformed, RunLengthPacketsThatNeverArriveFail) {
  Bytes out;
  // A count byte below 0x80 announces count+1 literals, and one with the high bit announces
  // (count-0x80)+1 repeats: 0x05 promises 6 literals, and 0x83 gives 4 copies of 'a'.
  EXPECT_EQ(decode(kCompressRLE, Bytes{0x05, 'a', 'b'}, out), 0);  // 6 literals promised
  EXPECT_EQ(decode(kCompressRLE4, Bytes{0x85, 1, 2}, out), 0);     // run unit cut short
  EXPECT_EQ(decode(kCompressRLE, Bytes{0x83, 'a'}, out), 1);
  EXPECT_EQ(out, Bytes(4, 'a'));
}

// Any bytes at all: every decoder ends, with any result, inside its buffers.
TEST(CodecMalformed, RandomStreamsNeverHangOrOverrun) {
  // Heap usage before the loop, so the final check shows every decoder freed what it allocated,
  // even after failing.
  const int used = codecHeapUsedBytes();
  for (int32_t type = 0; type < kNumCompressionTypes; ++type) {
    for (uint32_t seed = 0; seed < 12; ++seed) {
      Bytes junk = randomBytes(200 + seed * 300, seed * 31 + uint32_t(type));
      // Seeds 0, 3, 6 and 9 put a 12-byte header of type 0, 3, 6 or 1 in front, with 64 stored and
      // 64 plus seed uncompressed bytes.
      if (seed % 3 == 0) {  // a plausible header in front
        Bytes h = header(seed % 8, 64, 64 + seed);
        junk.insert(junk.begin(), h.begin(), h.end());
      }
      CCodec* d = getCompressor(type, false);
      d->start();
      CInStreamMemory in(junk.data(), int(junk.size()));
      std::vector<uint8_t> room(4096);
      int32_t r;
      int rounds = 0;
      // Result 2 means the 4096-byte output is full: each round gives a fresh output and
      // continues, capped at 2000 rounds so a decoder stuck on 2 cannot hang the test.
      do {
        COutStreamMemory out(room.data(), int(room.size()));
        r = d->convertData(&in, &out);
      } while (r == 2 && ++rounds < 2000);
      // Only a decoder that accepted all of its input is ended; end also returns 2 while it has
      // more to write, and the same buffer is reopened for it.
      if (r == 1) {
        COutStreamMemory out(room.data(), int(room.size()));
        rounds = 0;
        while (d->end(&out) == 2 && ++rounds < 2000) out.open(room.data(), int(room.size()));
      }
      EXPECT_LT(rounds, 2000) << compressorNames[type];
      releaseCodec(d);
    }
  }
  EXPECT_EQ(codecHeapUsedBytes(), used);
}
