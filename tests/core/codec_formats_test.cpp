// Exact stream formats of each codec, from known inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/armour.h"
#include "core/bit_stream.h"
#include "core/codec.h"
#include "core/codec_dbc.h"
#include "core/codec_heap.h"
#include "core/crc.h"
#include "core/fibonacci.h"
#include "core/huffman.h"
#include "core/lzw.h"
#include "tests/core/codec_test_util.h"

namespace {

// Runs a freshly started codec of the given kind over the whole input and releases it; the return
// code is reported only when result is given, for tests that check failures rather than output.
Bytes runKind(int32_t kind, bool compress, const Bytes& in, int32_t* result = nullptr) {
  CCodec* c = getCodec(kind, compress);
  c->start();
  Bytes out;
  int32_t r = runCodec(c, in, out);
  if (result) *result = r;
  releaseCodec(c);
  return out;
}

Bytes bytesOf(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Little-endian 32-bit read at offset at, used to walk the 12-byte DBC block headers.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(BitStream, PacksLeastSignificantBitFirst) {
  CBytesOut out;
  CBitStream bits;
  EXPECT_EQ(bits.put(3, 0b101, &out), 0);
  EXPECT_EQ(bits.put(9, 0x1FF, &out), 0);
  EXPECT_EQ(bits.flush(&out), 1);
  // Bits fill each byte from bit 0: 101 takes bits 0 to 2 and the nine ones take bits 3 to 11,
  // giving 1111 1101 = 0xFD and a partial 0x0F that flush writes.
  EXPECT_EQ(out.bytes, (Bytes{0xFD, 0x0F}));
  CInStreamMemory in(out.bytes.data(), 2);
  CBitStream back;
  EXPECT_EQ(back.get(3, &in), 0b101);
  EXPECT_EQ(back.get(9, &in), 0x1FF);
  EXPECT_EQ(back.get(5, &in), -1);  // only 4 bits left: kept for later
  EXPECT_EQ(back.bitCount, 4);
}

TEST(BitStream, PutIntoAFullOutputKeepsOrRefusesTheBits) {
  uint8_t byte;
  COutStreamMemory out(&byte, 0);
  CBitStream bits;
  EXPECT_EQ(bits.put(20, 1, &out), 0);  // no whole byte waited, nothing written
  EXPECT_EQ(bits.put(8, 1, &out), -2);  // a byte could not go out, the bits still fit
  EXPECT_EQ(bits.put(8, 1, &out), -1);  // no room anywhere: nothing added
  // 28 is the first two puts, 20 plus 8 bits; the refused third put added none.
  EXPECT_EQ(bits.bitCount, 28);
}

TEST(LZW, CodeWidthsGrowAndTheDictionaryResetsAtTheSameCodeOnBothSides) {
  CLZWDictionary dict;
  dict.init();
  EXPECT_EQ(dict.codeBits, 8);
  EXPECT_EQ(dict.usedEntries, 256);
  EXPECT_TRUE(dict.add('a', 'b'));  // the 257th entry widens the code
  EXPECT_EQ(dict.codeBits, 9);

  // With width 9 and largest code 256: code 256 is the single bit 1, code 65 a 0 then 8 bits.
  CBytesOut out;
  CBitStream bits;
  EXPECT_EQ(dict.writeCode(bits, 256, &out), 0);
  EXPECT_EQ(dict.writeCode(bits, 65, &out), 0);
  EXPECT_EQ(bits.flush(&out), 1);
  // Stream bits: 1, 0, then 0100 0001 most significant first, packed from bit 0.
  EXPECT_EQ(out.bytes, (Bytes{0b00001001, 0b00000010}));
  CInStreamMemory in(out.bytes.data(), 2);
  CBitStream back;
  EXPECT_EQ(dict.readCode(back, &in), 256);
  EXPECT_EQ(dict.readCode(back, &in), 65);

  while (dict.usedEntries < 8192) dict.add('x', 0);
  EXPECT_EQ(dict.codeBits, 13);
  // At 8192 entries, 2 to the 13th, codes are 13 bits wide; the next add returns false and resets
  // the dictionary to 256 entries and 8-bit codes.
  EXPECT_FALSE(dict.add('x', 0));
  EXPECT_EQ(dict.usedEntries, 256);
  EXPECT_EQ(dict.codeBits, 8);
}

TEST(LZW, FirstCodeIsEightBitsAndTheDictionaryResetRoundTrips) {
  // 'a' (0110 0001) in 8 bits, most significant first, packed from bit 0.
  EXPECT_EQ(runKind(kCodecLZW, true, Bytes{'a'}), Bytes{0b10000110});
  // Random data fills the dictionary several times over.
  Bytes data = randomBytes(60000, 9), packed, back;
  ASSERT_EQ(compressWith(kCompressLZW, data, packed), 1);
  CCodec* d = getCompressor(kCompressLZW, false);
  d->start();
  // The decoder must pass every reset at the same code as the encoder to give the 60000 bytes
  // back.
  EXPECT_EQ(runCodec(d, packed, back), 1);
  releaseCodec(d);
  EXPECT_EQ(back, data);
}

TEST(RLE, PacketsOfRunsAndLiterals) {
  Bytes run = runKind(kCodecRLE, true, Bytes(300, 'x'));
  // A header with bit 7 set is a run of its low seven bits plus one copies of the next byte,
  // otherwise that many literal bytes follow: 300 'x' become runs of 128, 128 and 44 (0x80 + 43 =
  // 0xAB).
  EXPECT_EQ(run, (Bytes{0xFF, 'x', 0xFF, 'x', 0xAB, 'x'}));
  // Only 3, 3, 3 forms a run (0x82, three copies); 1 and 2 go as a literal packet of two (0x01).
  EXPECT_EQ(runKind(kCodecRLE, true, Bytes{1, 2, 3, 3, 3}), (Bytes{0x01, 1, 2, 0x82, 3}));
  Bytes literal = runKind(kCodecRLE, true, Bytes{1, 2, 3});
  EXPECT_EQ(literal, (Bytes{0x02, 1, 2, 3}));
}

TEST(RLE, WiderUnitsNeedWholeUnits) {
  Bytes packed;
  EXPECT_EQ(compressWith(kCompressRLE2, Bytes{1, 2, 3}, packed), 0);
  Bytes quads = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 9};
  ASSERT_EQ(compressWith(kCompressRLE4, quads, packed), 1);
  // Units are four bytes: 0x82 repeats 1, 2, 3, 4 three times and 0x00 is one literal unit, even
  // though its four bytes are equal.
  EXPECT_EQ(packed, (Bytes{0x82, 1, 2, 3, 4, 0x00, 9, 9, 9, 9}));
}

TEST(Fibonacci, CodesOfEveryByte) {
  uint32_t bits;
  int32_t length;
  // Bits are stored lowest first and close with an extra 1; the expected codes write value plus
  // one as a sum of 1, 2, 3, 5, 8, ...: 255 + 1 = 256 = 2 + 21 + 233, bits 1, 6 and 11, then
  // closing bit 12.
  fibonacciCode(0, bits, length);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(bits, 0b11u);
  fibonacciCode(1, bits, length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(bits, 0b110u);
  fibonacciCode(255, bits, length);  // 0,1,0,0,0,0,1,0,0,0,0,1,1
  EXPECT_EQ(length, 13);
  EXPECT_EQ(bits, (1u << 1) | (1u << 6) | (1u << 11) | (1u << 12));

  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
  Bytes packed = runKind(kCodecFibonacci, true, all);
  EXPECT_EQ(runKind(kCodecFibonacci, false, packed), all);
}

TEST(Fibonacci, OnesDecodeToZerosAndPaddingToNothing) {
  int32_t r;
  // Sixteen ones are eight 11 pairs, each the code for 0.
  EXPECT_EQ(runKind(kCodecFibonacci, false, Bytes{0xFF, 0xFF}, &r), Bytes(8, 0));
  EXPECT_EQ(r, 1);
  // A zero byte holds no closing 11, so it is padding and yields nothing while still succeeding.
  EXPECT_EQ(runKind(kCodecFibonacci, false, Bytes{0x00}, &r), Bytes{});
  EXPECT_EQ(r, 1);
}

TEST(Huffman, FirstBytesGoOutAsTheirOwnBits) {
  // The first byte needs no code before it, so one 'A' packs to the byte 'A' itself.
  EXPECT_EQ(runKind(kCodecHuffman, true, Bytes{'A'}), Bytes{'A'});
  // A's 8 bits, then A's one-bit code 1, padded.
  EXPECT_EQ(runKind(kCodecHuffman, true, Bytes{'A', 'A'}), (Bytes{'A', 0x01}));
}

TEST(Huffman, AllByteValuesThenRepeatsNeedNoEscape) {
  Bytes data;
  for (int i = 0; i < 256; ++i) data.push_back(uint8_t(255 - i));
  data.push_back(7);
  data.push_back(200);
  Bytes packed = runKind(kCodecHuffman, true, data);
  CHuffmanDecompress* d = static_cast<CHuffmanDecompress*>(getCodec(kCodecHuffman, false));
  d->start();
  // Limiting output to the real length keeps padding bits in the last byte from being read as more
  // symbols.
  d->setOutputLimit(int32_t(data.size()));
  Bytes back;
  EXPECT_EQ(runCodec(d, packed, back), 1);
  releaseCodec(d);
  EXPECT_EQ(back, data);  // exactly the limit, padding or not
}

TEST(Huffman, EncoderAndDecoderTreesStayIdenticalAfterEveryByte) {
  Bytes data = randomBytes(200, 5);
  Bytes text = textBytes(300);
  data.insert(data.end(), text.begin(), text.end());
  auto sameTree = [](const CHuffmanTree& a, const CHuffmanTree& b) {
    for (int i = 0; i < CHuffmanTree::kNodes; ++i) {
      const SHuffmanNode x = a.nodeAt(i), y = b.nodeAt(i);
      if (x.up != y.up || x.weight != y.weight || x.down != y.down) return false;
    }
    return true;
  };
  CHuffmanCompress* enc = static_cast<CHuffmanCompress*>(getCodec(kCodecHuffman, true));
  CHuffmanDecompress* dec = static_cast<CHuffmanDecompress*>(getCodec(kCodecHuffman, false));
  // Every prefix from 1 to 500 bytes is coded and decoded from a fresh start and the trees
  // compared node by node, so a divergence shows the first byte causing it.
  for (size_t n = 1; n <= data.size(); ++n) {
    Bytes prefix(data.begin(), data.begin() + long(n)), packed, back;
    enc->start();
    ASSERT_EQ(runCodec(enc, prefix, packed), 1);
    dec->start();
    dec->setOutputLimit(int32_t(n));
    ASSERT_EQ(runCodec(dec, packed, back), 1);
    ASSERT_EQ(back, prefix);
    ASSERT_TRUE(sameTree(*enc, *dec)) << "after byte " << n;
  }
  releaseCodec(enc);
  releaseCodec(dec);
}

TEST(BurrowsWheeler, BlockOfABAndItsInverse) {
  Bytes out = runKind(kCodecBurrowsWheeler, true, bytesOf("ab"));
  // The first four bytes are a big-endian count, 3 for this two-byte input, and the later 0, 0, 0,
  // 1 is a row within the block.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 3, 0x3F, 'a', 'b', 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(runKind(kCodecBurrowsWheeler, false, out), bytesOf("ab"));
}

TEST(BurrowsWheeler, CountsOutsideTheBlockFail) {
  int32_t r;
  runKind(kCodecBurrowsWheeler, false, Bytes{0, 0, 0x08, 0x02}, &r);  // 2050
  EXPECT_EQ(r, 0);
  runKind(kCodecBurrowsWheeler, false, Bytes{0, 0, 0, 0}, &r);
  EXPECT_EQ(r, 0);
  // A row past the block.
  runKind(kCodecBurrowsWheeler, false, Bytes{0, 0, 0, 3, 0x3F, 'a', 'b', 0, 0, 0, 3, 0, 0, 0, 0}, &r);
  EXPECT_EQ(r, 0);
}

TEST(MoveToFront, PositionsInTheMovingTable) {
  // The table starts as 0 to 255 in order and each byte moves to the front: 1 is at position 1,
  // then at 0.
  EXPECT_EQ(runKind(kCodecMoveToFront, true, Bytes{1, 1, 1}), (Bytes{1, 0, 0}));
  // 255 is at position 255 and moves to the front, which pushes 0 to position 1; the decoder
  // reverses this.
  EXPECT_EQ(runKind(kCodecMoveToFront, true, Bytes{255, 0}), (Bytes{255, 1}));
  EXPECT_EQ(runKind(kCodecMoveToFront, false, Bytes{255, 1}), (Bytes{255, 0}));
}

TEST(Armour, SixBitsPerCharacter) {
  // Eight bits need two six-bit characters, the second holding only the last two.
  EXPECT_EQ(runKind(kCodecAsciiArmor, true, Bytes{0xFF}), bytesOf("z*"));
  EXPECT_EQ(runKind(kCodecAsciiArmor, false, bytesOf("z*")), Bytes{0xFF});
  Bytes data = randomBytes(100, 2);
  Bytes armoured = runKind(kCodecAsciiArmor, true, data);
  for (uint8_t c : armoured) EXPECT_GE(lookupArmorChar(c), 0);
  // Look-alikes read as digits; anything else is skipped.
  for (uint8_t& c : armoured) {
    if (c == '0') c = 'O';
    if (c == '1') c = 'l';
  }
  armoured.insert(armoured.begin() + 10, {' ', '\n', '-'});
  EXPECT_EQ(runKind(kCodecAsciiArmor, false, armoured), data);
}

TEST(Crc, StringAddsItsTerminator) {
  CCrcCalc a, b;
  a.calcString("a");
  b.calcByte(0x61);
  b.calcByte(0x00);
  EXPECT_EQ(a.crcValue, b.crcValue);
  CCrcCalc one;
  one.calcByte(0x01);
  // With one byte 0x01 the CRC equals the CRC-32 generator polynomial, as an unreflected register
  // starting at zero gives.
  EXPECT_EQ(one.crcValue, 0x04C11DB7u);
  CCrcCalc i, bytes;
  i.calcInt(0x04030201);
  for (uint8_t x : {1, 2, 3, 4}) bytes.calcByte(x);
  EXPECT_EQ(i.crcValue, bytes.crcValue);
}

TEST(DBC, TwentyThousandBytesMakeThreeBlocks) {
  Bytes data = textBytes(8192);
  Bytes rnd = randomBytes(8192, 11);
  data.insert(data.end(), rnd.begin(), rnd.end());
  // 8192 text, 8192 random and 3616 'q' make 20000 bytes, cut into blocks of at most 8192.
  data.insert(data.end(), 3616, 'q');
  Bytes packed;
  ASSERT_EQ(compressWith(kCompressDBC, data, packed), 1);
  size_t at = 0;
  std::vector<uint32_t> types, sizes;
  // Each header is three little-endian words, type, stored length and original length, followed by
  // the stored bytes, so the next header lies 12 plus the stored length on.
  while (at + 12 <= packed.size()) {
    types.push_back(le32(packed, at));
    sizes.push_back(le32(packed, at + 8));
    EXPECT_LE(le32(packed, at + 4), le32(packed, at + 8));
    EXPECT_NE(le32(packed, at), 3u);
    at += 12 + le32(packed, at + 4);
  }
  EXPECT_EQ(at, packed.size());
  EXPECT_EQ(sizes, (std::vector<uint32_t>{8192, 8192, 3616}));
  EXPECT_EQ(types[1], 0u);  // random bytes are stored as they are
  // The second header follows the first block's 12 header bytes and stored bytes; its stored
  // length is the full 8192.
  EXPECT_EQ(le32(packed, 12 + le32(packed, 4) + 4), 8192u);
  EXPECT_EQ(types[2], 7u);  // a run: RLE4 packs 128 units of 4 bytes per packet
}

TEST(DBC, SkippingPassesOverWholeBlocksOfASeekableInput) {
  Bytes data = randomBytes(8192 * 3, 13);
  // A repeating 0, 1, 2 pattern makes the first block compressible, so its type is not 0.
  for (size_t i = 0; i < 8192; ++i) data[i] = uint8_t(i % 3);  // block 1 compresses
  Bytes packed;
  ASSERT_EQ(compressWith(kCompressDBC, data, packed), 1);
  ASSERT_NE(le32(packed, 0), 0u);
  // Spoil the first block's stored bytes: skipping must not decode them.
  for (uint32_t i = 0; i < le32(packed, 4); ++i) packed[12 + i] = 0x7F;
  CCodec* d = getCompressor(kCompressDBC, false);
  d->start();
  CInStreamMemory in(packed.data(), int(packed.size()));
  // 10000 lies past the first 8192-byte block, so that block and its spoiled bytes are passed over
  // whole and the next 1808 bytes come from block 2.
  EXPECT_EQ(d->skipData(&in, 10000, false), 10000);
  uint8_t next[100];
  COutStreamMemory out(next, 100);
  // Return 2 means the 100-byte output filled before the input ran out.
  EXPECT_EQ(d->convertData(&in, &out), 2);
  EXPECT_EQ(Bytes(next, next + 100), Bytes(data.begin() + 10000, data.begin() + 10100));
  releaseCodec(d);
}

TEST(DBC, BufferFormDecodesWholeBlocks) {
  Bytes data = textBytes(20000), packed;
  ASSERT_EQ(compressWith(kCompressDBC, data, packed), 1);
  CCodec* d = getCompressor(kCompressDBC, false);
  Bytes out(20000);
  int32_t src = int32_t(packed.size()), dst = 20000;
  EXPECT_EQ(d->convertBufferToBuffer(packed.data(), src, out.data(), dst, true), 1);
  EXPECT_EQ(src, 0);
  EXPECT_EQ(dst, 0);
  EXPECT_EQ(out, data);
  Bytes small(100);
  src = int32_t(packed.size());
  dst = 100;
  EXPECT_EQ(d->convertBufferToBuffer(packed.data(), src, small.data(), dst, true), 0);
  releaseCodec(d);
}

// With its working memory taken, the block decoder allocates nothing more:
// blocks of every kind (text, random, a run), fed a few bytes at a time into
// a small output, skipped over and started again, leave the codec heap's use
// where taking the memory put it, and the bytes come back.
TEST(DBC, TakenWorkingMemoryCoversEveryLaterBlock) {
  Bytes data = textBytes(8192);
  Bytes rnd = randomBytes(8192, 17);
  data.insert(data.end(), rnd.begin(), rnd.end());
  data.insert(data.end(), 5000, 'q');
  Bytes tail = textBytes(3000);
  data.insert(data.end(), tail.begin(), tail.end());
  Bytes packed;
  ASSERT_EQ(compressWith(kCompressDBC, data, packed), 1);
  CDBCDecompress* d = static_cast<CDBCDecompress*>(getCompressor(kCompressDBC, false));
  d->start();
  d->takeWorkingMemory();
  const int used = codecHeapUsedBytes();
  for (int32_t skip : {0, 10000}) {
    d->start();
    CInStreamMemory whole(packed.data(), int(packed.size()));
    size_t fed = 0;
    if (skip) {
      // Skipping 10000 bytes passes over whole blocks; tell then gives where decoding resumes in
      // the packed stream.
      ASSERT_EQ(d->skipData(&whole, skip, false), skip);
      fed = size_t(whole.tell());
    }
    Bytes out;
    while (fed < packed.size()) {
      // Feeding at most 37 bytes at a time splits headers and blocks across calls.
      const size_t n = std::min<size_t>(37, packed.size() - fed);
      CInStreamMemory in(packed.data() + fed, int(n));
      int32_t r;
      do {
        uint8_t piece[100];
        COutStreamMemory o(piece, 100);
        r = d->convertData(&in, &o);
        out.insert(out.end(), piece, piece + o.tell());
        ASSERT_NE(r, 0);
        ASSERT_EQ(codecHeapUsedBytes(), used);
      } while (r == 2);
      // Only the bytes the codec consumed count as fed; the next slice starts there.
      fed += size_t(in.tell());
    }
    uint8_t rest[8192];
    COutStreamMemory o(rest, int(sizeof rest));
    // end flushes what is still held, up to 8192 bytes, and must succeed.
    ASSERT_EQ(d->end(&o), 1);
    out.insert(out.end(), rest, rest + o.tell());
    EXPECT_EQ(out, Bytes(data.begin() + skip, data.end())) << skip;
    EXPECT_EQ(codecHeapUsedBytes(), used);
  }
  releaseCodec(d);
}
