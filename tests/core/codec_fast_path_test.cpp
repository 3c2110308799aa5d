// The codecs' fast decoding paths against their plain byte-at-a-time forms:
// the same input fed in seeded pieces into seeded small outputs must give the
// same result, input taken and bytes at every call, on incompressible and
// patterned data and on raw bytes no encoder wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "core/codec_bwt.h"
#include "core/fibonacci.h"
#include "core/huffman.h"
#include "core/lzw.h"
#include "core/rle.h"
#include "tests/core/codec_test_util.h"

namespace {

Bytes patterned(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const size_t run = 1 + rng() % (rng() % 4 == 0 ? 300 : 6);
    const uint8_t v = uint8_t(rng() % 5);
    for (size_t i = 0; i < run && b.size() < n; ++i) b.push_back(rng() % 3 == 0 ? uint8_t(i) : v);
  }
  return b;
}

Bytes encodeWith(CCodec& c, const Bytes& in) {
  c.start();
  CInStreamMemory input(in.data(), int(in.size()));
  CBytesOut out;
  EXPECT_EQ(c.convertData(&input, &out), 1);
  EXPECT_EQ(c.end(&out), 1);
  return out.bytes;
}

Bytes rleEncode(int unit, const Bytes& in) {
  CRLECompress c(unit);
  return encodeWith(c, in);
}

// Streams that are not memory streams: a decoder can neither take their
// bytes in place nor know the output's room.
class CForwardingIn : public CInStream {
public:
  explicit CForwardingIn(CInStream& in) : m_in(in) {}
  int close() override { return m_in.close(); }
  int getChar() override { return m_in.getChar(); }
  int getCharAt(int position) override { return m_in.getCharAt(position); }
  int ungetChar(int character) override { return m_in.ungetChar(character); }
  int peek() override { return m_in.peek(); }
  int read(void* destination, int count) override { return m_in.read(destination, count); }
  int seek(int offset, int origin) override { return m_in.seek(offset, origin); }
  int tell() override { return m_in.tell(); }
  int ok() override { return m_in.ok(); }
  int eof() override { return m_in.eof(); }

private:
  CInStream& m_in;
};

class CForwardingOut : public COutStream {
public:
  explicit CForwardingOut(COutStream& out) : m_out(out) {}
  int putChar(uint8_t character) override { return m_out.putChar(character); }
  int write(const void* source, int count) override { return m_out.write(source, count); }
  int tell() override { return m_out.tell(); }

private:
  COutStream& m_out;
};

// Decodes `packed` with both forms under one seeded schedule of input pieces
// and output sizes; every call's result, input taken and output must agree.
// With `forwarded` the fast form gets its streams through the forwarding
// wrappers above.
template <class Decoder>
void compareForms(Decoder& fast, Decoder& plain, const Bytes& packed, uint32_t seed, bool forwarded = false) {
  fast.start();
  plain.start();
  std::mt19937 rng(seed);
  Bytes fastOut, plainOut;
  size_t offset = 0;
  for (int call = 0; call < 1000000; ++call) {
    const int piece = int(std::min<size_t>(packed.size() - offset, 1 + rng() % 300));
    const int room = 1 + int(rng() % 700);
    Bytes a(static_cast<size_t>(room)), b(static_cast<size_t>(room));
    CInStreamMemory inA(packed.data() + offset, piece), inB(packed.data() + offset, piece);
    COutStreamMemory outA(a.data(), room), outB(b.data(), room);
    CForwardingIn wrappedIn(inA);
    CForwardingOut wrappedOut(outA);
    const int32_t ra = forwarded ? fast.convertData(&wrappedIn, &wrappedOut) : fast.convertData(&inA, &outA);
    const int32_t rb = plain.convertDataPlain(&inB, &outB);
    ASSERT_EQ(ra, rb) << "call " << call;
    ASSERT_EQ(inA.tell(), inB.tell()) << "call " << call;
    ASSERT_EQ(outA.length(), outB.length()) << "call " << call;
    fastOut.insert(fastOut.end(), a.begin(), a.begin() + outA.length());
    plainOut.insert(plainOut.end(), b.begin(), b.begin() + outB.length());
    offset += size_t(inA.tell());
    if (ra == 0) break;
    if (ra == 1 && offset == packed.size()) break;
  }
  ASSERT_EQ(fastOut, plainOut);
  CBytesOut endA, endB;
  EXPECT_EQ(fast.end(&endA), plain.end(&endB));
  EXPECT_EQ(endA.bytes, endB.bytes);
}

void compareRle(int unit, const Bytes& packed, uint32_t seed) {
  CRLEDecompress fast(unit), plain(unit);
  compareForms(fast, plain, packed, seed);
}

TEST(CodecFastPath, LzwMatchesPlainFormInPiecesAndSmallOutputs) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const Bytes& data : {randomBytes(30000, seed), patterned(30000, seed), textBytes(30000)}) {
      CLZWCompress encoder;
      const Bytes packed = encodeWith(encoder, data);
      auto fast = std::make_unique<CLZWDecompress>(), plain = std::make_unique<CLZWDecompress>();
      compareForms(*fast, *plain, packed, seed, seed % 2 == 0);
    }
    auto fast = std::make_unique<CLZWDecompress>(), plain = std::make_unique<CLZWDecompress>();
    compareForms(*fast, *plain, randomBytes(3001, seed + 200), seed + 300);   // raw bytes: bad codes
  }
}

// Raw bytes are codes too: every width and reset, and runs of one bits (the
// longest prefixes matching the largest code). Long compressible data makes
// dictionaries outlive the window of recent output, so strings are rebuilt
// from their prefixes as well as copied.
TEST(CodecFastPath, LzwMatchesPlainFormOnRawCodesAndLongDictionaries) {
  Bytes ones = randomBytes(20000, 5);
  for (size_t i = 0; i < ones.size(); ++i) ones[i] |= (i / 100) % 2 ? 0xFF : 0xF7;
  Bytes longMix = patterned(400000, 8);
  const Bytes text = textBytes(100000);
  longMix.insert(longMix.end(), text.begin(), text.end());
  CLZWCompress encoder;
  const Bytes packed = encodeWith(encoder, longMix);
  int seed = 40;
  const Bytes* inputs[] = {&ones, &packed};
  for (const Bytes* data : inputs) {
    for (bool forwarded : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      auto fast = std::make_unique<CLZWDecompress>(), plain = std::make_unique<CLZWDecompress>();
      compareForms(*fast, *plain, *data, uint32_t(seed++), forwarded);
    }
  }
  CLZWDecompress whole;   // and in one call into one large output
  Bytes out(longMix.size());
  int32_t sourceSize = int32_t(packed.size()), destinationSize = int32_t(out.size());
  whole.start();
  EXPECT_EQ(whole.convertBufferToBuffer(packed.data(), sourceSize, out.data(), destinationSize, true), 1);
  EXPECT_EQ(destinationSize, 0);
  EXPECT_EQ(out, longMix);
}

// The code reader a bit at a time, as the economical code is defined: the
// whole-buffer reader must give the same codes and take the same input bytes.
int32_t readCodeBitByBit(const CLZWDictionary& d, CBitStream& bits, CInStream* input) {
  const uint32_t largest = uint32_t(d.usedEntries - 1);
  uint32_t code = 0;
  int n = 0;
  bool tight = true;
  for (int b = d.codeBits - 1; b >= 0; --b) {
    if (tight && ((largest >> b) & 1u) == 0) continue;
    if (n >= bits.bitCount) {
      const int32_t r = bits.need(n + 1, input);
      if (r < 0) return r;
    }
    const uint32_t bit = bits.peekBit(n++);
    code |= bit << b;
    if (bit == 0) tight = false;
  }
  bits.drop(n);
  return int32_t(code);
}

TEST(CodecFastPath, LzwCodeReaderTakesTheSameCodesAndBytesAsBitByBit) {
  CLZWDictionary dict;
  dict.init();
  // Every width and largest code shape: sizes just past a power of two, just
  // below one, and between; raw random bytes (incompressible) and runs of
  // ones and zeros (the longest tight prefixes).
  for (int32_t used : {256, 257, 300, 511, 512, 513, 1000, 1024, 2047, 4095, 4096, 4097, 6000, 8191}) {
    dict.reset();
    while (dict.usedEntries < used) dict.add('x', 0);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("entries " + std::to_string(used) + " seed " + std::to_string(seed));
      Bytes data = randomBytes(3000, seed);
      if (seed == 2) for (size_t i = 0; i < data.size(); ++i) data[i] = (i / 7) % 2 ? 0xFF : (i % 5 ? 0xFF : 0x00);
      if (seed == 3) for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(data[i] | 0xF7);
      CInStreamMemory a(data.data(), int(data.size())), b(data.data(), int(data.size()));
      CBitStream fast, plain;
      for (;;) {
        const int32_t got = dict.readCode(fast, &a), want = readCodeBitByBit(dict, plain, &b);
        ASSERT_EQ(got, want);
        ASSERT_EQ(a.tell(), b.tell());
        ASSERT_EQ(fast.bitCount, plain.bitCount);
        ASSERT_EQ(fast.bits, plain.bits);
        if (got < 0) break;
      }
    }
  }
}

TEST(CodecFastPath, RleMatchesPlainFormInPiecesAndSmallOutputs) {
  for (int unit : {1, 2, 4}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("unit " + std::to_string(unit) + " seed " + std::to_string(seed));
      const size_t n = 20000 - 20000 % size_t(unit);
      compareRle(unit, rleEncode(unit, randomBytes(n, seed)), seed);
      compareRle(unit, rleEncode(unit, patterned(n, seed)), seed + 100);
      compareRle(unit, randomBytes(5001, seed + 200), seed + 300);   // raw bytes: units cut short at the end
    }
  }
}

// Fibonacci codes whole from a table: the same results, input taken and
// output as bit by bit, on incompressible and patterned data, on raw bytes
// (bad codes, thirteen bits without a closing pair) and on a stream cut
// inside its codes at every call; from memory streams read in place and
// through forwarding streams.
TEST(CodecFastPath, FibonacciMatchesPlainFormInPiecesAndSmallOutputs) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const Bytes& data : {randomBytes(20000, seed), patterned(20000, seed), textBytes(20000)}) {
      CFiboCompress encoder;
      const Bytes packed = encodeWith(encoder, data);
      CFiboDecompress fast, plain;
      compareForms(fast, plain, packed, seed, seed % 2 == 0);
    }
    CFiboDecompress fast, plain;
    compareForms(fast, plain, randomBytes(3001, seed + 200), seed + 300);
    Bytes zeros(40, 0);
    zeros[0] = 0x0B;  // two codes, then nothing closes
    compareForms(fast, plain, zeros, seed + 400);
  }
}

// The adaptive Huffman decoder with its bits in a register: the same
// results, input taken and output as through the bit packer, on
// incompressible data (every byte an escape at first, then a full tree),
// patterned and text data, raw bytes (any bits are codes), with an output
// limit that ends it mid-stream, and through forwarding streams.
TEST(CodecFastPath, HuffmanMatchesPlainFormInPiecesAndSmallOutputs) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const Bytes& data : {randomBytes(20000, seed), patterned(20000, seed), textBytes(20000)}) {
      CHuffmanCompress encoder;
      const Bytes packed = encodeWith(encoder, data);
      auto fast = std::make_unique<CHuffmanDecompress>(), plain = std::make_unique<CHuffmanDecompress>();
      compareForms(*fast, *plain, packed, seed, seed == 2);
      // An output limit ends it mid-stream, inside a byte of the input.
      fast->start();
      plain->start();
      fast->setOutputLimit(12345);
      plain->setOutputLimit(12345);
      std::mt19937 rng(seed + 50);
      size_t offset = 0, produced = 0;
      while (produced < 12345) {
        const int piece = int(std::min<size_t>(packed.size() - offset, 1 + rng() % 300));
        const int room = 1 + int(rng() % 700);
        Bytes a(size_t(room), 0), b(size_t(room), 0);
        CInStreamMemory inA(packed.data() + offset, piece), inB(packed.data() + offset, piece);
        COutStreamMemory outA(a.data(), room), outB(b.data(), room);
        const int32_t ra = fast->convertData(&inA, &outA), rb = plain->convertDataPlain(&inB, &outB);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(inA.tell(), inB.tell());
        ASSERT_EQ(a, b);
        ASSERT_EQ(outA.length(), outB.length());
        ASSERT_NE(ra, 0);
        offset += size_t(inA.tell());
        produced += size_t(outA.length());
      }
      EXPECT_EQ(produced, 12345u);
      EXPECT_LT(offset, packed.size());
    }
    auto fast = std::make_unique<CHuffmanDecompress>(), plain = std::make_unique<CHuffmanDecompress>();
    compareForms(*fast, *plain, randomBytes(3001, seed + 200), seed + 300);
  }
}

// The Huffman decoder takes its bits eight bytes at a time and works out the
// bit packer's state from the bits used when it returns; a code's first bits
// go through a table from the root that slides and adds keep up to date. Whole streams in one
// call, cut at every length near the start and the end (mid-code, inside an
// escaped byte, right after the last code; for some cuts the output fills
// first), then resumed with the rest: the same result, input taken, output and
// state as the plain form. Skewed counts give codes past 16 bits, longer than
// the table; a stream whose common byte changes halfway reshapes the tree's
// top; raw bytes are hostile input. The input sits in a buffer of its exact
// size, so a read past it shows under the sanitizer.
TEST(CodecFastPath, HuffmanWholeStreamsCutAnywhereMatchPlainForm) {
  Bytes skewed;  // counts 1, 1, 2, 3, 5, ...: the rarest symbols 20 bits deep
  for (int symbol = 0, a = 1, b = 1; symbol < 21; ++symbol, std::swap(a, b), b += a)
    skewed.insert(skewed.end(), size_t(a), uint8_t(symbol * 11));
  std::shuffle(skewed.begin(), skewed.end(), std::mt19937(7));
  const struct {
    const char* name;
    Bytes packed;
  } cases[] = {
      {"incompressible", [] { CHuffmanCompress e; return encodeWith(e, randomBytes(6000, 3)); }()},
      {"patterned", [] { CHuffmanCompress e; return encodeWith(e, patterned(6000, 4)); }()},
      {"text", [] { CHuffmanCompress e; return encodeWith(e, textBytes(6000)); }()},
      {"skewed", [&] { CHuffmanCompress e; return encodeWith(e, skewed); }()},
      {"shifting",
       [] {
         Bytes b = randomBytes(6000, 5);
         for (size_t i = 0; i < b.size(); ++i)
           if (b[i] % 8 != 0) b[i] = i < 3000 ? 'a' : 'b';
         CHuffmanCompress e;
         return encodeWith(e, b);
       }()},
      {"raw bytes", randomBytes(2000, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t size = c.packed.size();
    for (size_t cut = 0; cut <= size; cut = cut == 40 && size > 80 ? size - 40 : cut + 1) {
      SCOPED_TRACE("cut " + std::to_string(cut));
      auto fast = std::make_unique<CHuffmanDecompress>(), plain = std::make_unique<CHuffmanDecompress>();
      size_t offset = 0;
      for (int call = 0; call < 2; ++call) {
        // The first call's output fills mid-stream for some cuts.
        const size_t piece = call == 0 ? cut : size - offset;
        const int room = call == 0 && cut % 3 == 0 ? int(1 + cut % 400) : 100000;
        const auto head = std::make_unique<uint8_t[]>(piece + 1);  // never empty
        std::copy_n(c.packed.data() + offset, piece, head.get());
        Bytes a(size_t(room), 0), b(size_t(room), 0);
        CInStreamMemory inA(head.get(), int(piece)), inB(head.get(), int(piece));
        COutStreamMemory outA(a.data(), room), outB(b.data(), room);
        const int32_t ra = fast->convertData(&inA, &outA), rb = plain->convertDataPlain(&inB, &outB);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(inA.tell(), inB.tell());
        ASSERT_EQ(outA.length(), outB.length());
        ASSERT_EQ(a, b);
        if (ra == 0) break;
        offset += size_t(inA.tell());
      }
      CBytesOut endA, endB;
      EXPECT_EQ(fast->end(&endA), plain->end(&endB));
      EXPECT_EQ(endA.bytes, endB.bytes);
    }
  }
  // The right bytes, not only the same ones: the skewed stream decodes back.
  CHuffmanCompress e;
  const Bytes packed = encodeWith(e, skewed);
  CHuffmanDecompress d;
  d.setOutputLimit(int32_t(skewed.size()));
  Bytes out(skewed.size() + 16, 0);
  CInStreamMemory in(packed.data(), int(packed.size()));
  COutStreamMemory sink(out.data(), int(out.size()));
  EXPECT_EQ(d.convertData(&in, &sink), 1);
  out.resize(size_t(sink.length()));
  EXPECT_EQ(out, skewed);
  // And into a memory output that grows: no room at first, more than its
  // first growth in all.
  d.start();
  d.setOutputLimit(int32_t(skewed.size()));
  CInStreamMemory again(packed.data(), int(packed.size()));
  COutStreamMemory grown;
  EXPECT_EQ(d.convertData(&again, &grown), 1);
  EXPECT_EQ(Bytes(grown.buffer(), grown.buffer() + grown.length()), skewed);
}

// The inverse block transform and move-to-front of the BZip chains: the same
// results, input taken and output as a byte at a time, on blocks of
// incompressible, patterned and text data (the last one short), on raw bytes
// (counts and rows outside the block) and through forwarding streams.
TEST(CodecFastPath, BurrowsWheelerAndMoveToFrontMatchPlainForms) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const Bytes& data : {randomBytes(9000, seed), patterned(9000, seed), textBytes(9000)}) {
      CBurrowsWheeler transform;
      const Bytes blocks = encodeWith(transform, data);
      CMoveToFront mtf;
      const Bytes positions = encodeWith(mtf, blocks);
      for (bool forwarded : {false, true}) {
        auto fast = std::make_unique<CUnBurrowsWheeler>(), plain = std::make_unique<CUnBurrowsWheeler>();
        compareForms(*fast, *plain, blocks, seed, forwarded);
        CUnMoveToFront fastMtf, plainMtf;
        compareForms(fastMtf, plainMtf, positions, seed + 10, forwarded);
      }
    }
    // Any last column with rows inside the block decodes: two such blocks,
    // then a count in range whose rows are not.
    Bytes raw;
    for (uint32_t row : {5u, 17u}) {
      const Bytes column = randomBytes(1000, seed + row);
      raw.insert(raw.end(), {0, 0, 0x03, 0xE8});
      raw.insert(raw.end(), column.begin(), column.end());
      raw.insert(raw.end(), {0, 0, 0, uint8_t(row), 0, 0, 0x03, 0x00});
    }
    const Bytes tail = randomBytes(900, seed + 20);
    raw.insert(raw.end(), {0, 0, 0x02, 0x00});
    raw.insert(raw.end(), tail.begin(), tail.end());
    auto fast = std::make_unique<CUnBurrowsWheeler>(), plain = std::make_unique<CUnBurrowsWheeler>();
    compareForms(*fast, *plain, raw, seed + 30);
    CUnMoveToFront fastMtf, plainMtf;
    compareForms(fastMtf, plainMtf, raw, seed + 40);
  }
}

// A stream built on a memory stream reads through its own calls: the fast
// forms must not take its bytes in place past a failure it reports.
class CFailingIn : public CInStreamMemory {
public:
  CFailingIn(const Bytes& bytes, int failAt) : CInStreamMemory(bytes.data(), int(bytes.size())), m_failAt(failAt) {}
  int getChar() override { return tell() >= m_failAt ? -2 : CInStreamMemory::getChar(); }
  int peek() override { return tell() >= m_failAt ? -2 : CInStreamMemory::peek(); }
  int read(void* destination, int count) override {
    return tell() >= m_failAt ? -2 : CInStreamMemory::read(destination, std::min(count, m_failAt - tell()));
  }

private:
  int m_failAt;
};

TEST(CodecFastPath, StreamsBuiltOnMemoryStreamsReadThroughTheirOwnCalls) {
  const Bytes data = textBytes(20000);
  CLZWCompress encoder;
  const Bytes packed = encodeWith(encoder, data);
  CMoveToFront mtf;
  const Bytes positions = encodeWith(mtf, data);
  for (bool plain : {false, true}) {
    auto lzw = std::make_unique<CLZWDecompress>();
    lzw->start();
    CFailingIn in(packed, 100);
    CBytesOut out;
    EXPECT_EQ(plain ? lzw->convertDataPlain(&in, &out) : lzw->convertData(&in, &out), 0);
    EXPECT_EQ(in.tell(), 100);
    CUnMoveToFront unMtf;
    unMtf.start();
    CFailingIn positionsIn(positions, 100);
    CBytesOut bytes;
    EXPECT_EQ(plain ? unMtf.convertDataPlain(&positionsIn, &bytes) : unMtf.convertData(&positionsIn, &bytes), 0);
    EXPECT_EQ(bytes.bytes, Bytes(data.begin(), data.begin() + 100));
  }
}

}  // namespace

namespace {

// Positions through the inverse move-to-front and the inverse block
// transform in one pass, against the plain move-to-front over the whole
// stream (one byte out per position, whatever follows) and the plain block
// stage fed its bytes under one seeded schedule of pieces and output sizes:
// every call's result, positions taken, and bytes must agree.
void compareFusedPair(const Bytes& positions, uint32_t seed, bool acceptPadding) {
  CUnMoveToFront plainMtf;
  plainMtf.start();
  CInStreamMemory all(positions.data(), int(positions.size()));
  CBytesOut decoded;
  ASSERT_EQ(plainMtf.convertDataPlain(&all, &decoded), 1);
  const Bytes& bytes = decoded.bytes;
  ASSERT_EQ(bytes.size(), positions.size());

  CUnMoveToFront mtf;
  auto fused = std::make_unique<CUnBurrowsWheeler>(), plain = std::make_unique<CUnBurrowsWheeler>();
  mtf.start();
  fused->start();
  plain->start();
  fused->setAcceptTrailingPadding(acceptPadding);
  plain->setAcceptTrailingPadding(acceptPadding);
  std::mt19937 rng(seed);
  Bytes fusedOut, plainOut;
  size_t offset = 0;
  for (int call = 0; call < 1000000; ++call) {
    const int piece = int(std::min<size_t>(positions.size() - offset, 1 + rng() % 3000));
    const int room = 1 + int(rng() % (rng() % 4 == 0 ? 5000 : 700));
    Bytes a(static_cast<size_t>(room)), b(static_cast<size_t>(room));
    COutStreamMemory outA(a.data(), room), outB(b.data(), room);
    CInStreamMemory inB(bytes.data() + offset, piece);
    int32_t taken = -1;
    const int32_t ra = fused->convertFromPositions(mtf, positions.data() + offset, piece, taken, &outA);
    const int32_t rb = plain->convertDataPlain(&inB, &outB);
    ASSERT_EQ(ra, rb) << "call " << call;
    ASSERT_EQ(taken, inB.tell()) << "call " << call;
    ASSERT_EQ(outA.length(), outB.length()) << "call " << call;
    fusedOut.insert(fusedOut.end(), a.begin(), a.begin() + outA.length());
    plainOut.insert(plainOut.end(), b.begin(), b.begin() + outB.length());
    offset += size_t(taken);
    if (ra == 0) break;
    if (ra == 1 && offset == positions.size()) break;
  }
  ASSERT_EQ(fusedOut, plainOut);
  CBytesOut endA, endB;
  EXPECT_EQ(fused->end(&endA), plain->end(&endB));
  EXPECT_EQ(endA.bytes, endB.bytes);
}

Bytes blockPositions(const Bytes& data) {
  CBurrowsWheeler transform;
  const Bytes blocks = encodeWith(transform, data);
  CMoveToFront mtf;
  return encodeWith(mtf, blocks);
}

}  // namespace

// Incompressible data moves bytes from deep in the table, patterned and text
// data mostly from its first sixteen places; the last block is short. Raw
// positions make counts and rows outside the block, and with padding allowed
// a bad header starts a tail that is dropped up to its bound and fails past it.
TEST(CodecFastPath, MoveToFrontAndBlockTransformInOnePassMatchTheTwoStages) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes mixed = patterned(3000, seed);
    const Bytes noise = randomBytes(2500, seed + 50);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    for (const Bytes& data : {randomBytes(9000, seed), patterned(9000, seed), textBytes(9000), mixed})
      compareFusedPair(blockPositions(data), seed, false);
    compareFusedPair(randomBytes(3001, seed + 200), seed + 300, false);
    for (size_t tail : {size_t(1), size_t(CUnBurrowsWheeler::kPaddingTail), size_t(CUnBurrowsWheeler::kPaddingTail) + 1,
                        size_t(CUnBurrowsWheeler::kPaddingTail) + 40}) {
      SCOPED_TRACE("tail " + std::to_string(tail));
      Bytes stream = blockPositions(textBytes(5000));
      const Bytes junk = randomBytes(tail, seed + uint32_t(tail));
      stream.insert(stream.end(), junk.begin(), junk.end());
      stream[stream.size() - tail] = 0xF0;   // a count far outside the block (the table is not at rest here)
      compareFusedPair(stream, seed + 400, true);
    }
  }
}

// The BZip-LZW chain runs those two stages as one: its whole result and
// bytes, on streams an encoder wrote (whole and cut short) and on raw bytes,
// must be those of its three stages run one after another over whole buffers.
TEST(CodecFastPath, BZipLzwChainMatchesItsStagesRunInTurn) {
  const auto stagesInTurn = [](const Bytes& packed, int32_t& result) {
    Bytes data = packed;
    result = 1;
    for (int32_t kind : {int32_t(kCodecLZW), int32_t(kCodecMoveToFront), int32_t(kCodecBurrowsWheeler)}) {
      CCodec* stage = getCodec(kind, false);
      stage->start();
      CInStreamMemory in(data.data(), int(data.size()));
      CBytesOut out;
      int32_t r = stage->convertData(&in, &out);
      if (r == 1) r = stage->end(&out);
      releaseCodec(stage);
      data = out.bytes;
      if (r != 1) {
        result = r;
        break;
      }
    }
    return data;
  };
  std::vector<Bytes> streams;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    for (const Bytes& data : {randomBytes(7000, seed), patterned(7000, seed), textBytes(7000)}) {
      CCodec* encoder = getCompressor(kCompressBZipLZW, true);
      const Bytes packed = encodeWith(*encoder, data);
      releaseCodec(encoder);
      streams.push_back(packed);
      streams.push_back(Bytes(packed.begin(), packed.begin() + long(packed.size() * (seed + 2) / 7)));
    }
    streams.push_back(randomBytes(4000, seed + 60));
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    int32_t want = 0;
    const Bytes expected = stagesInTurn(streams[i], want);
    CCodec* chain = getCompressor(kCompressBZipLZW, false);
    chain->start();
    CInStreamMemory in(streams[i].data(), int(streams[i].size()));
    CBytesOut out;
    int32_t got = chain->convertData(&in, &out);
    if (got == 1) got = chain->end(&out);
    releaseCodec(chain);
    EXPECT_EQ(got, want);
    EXPECT_EQ(out.bytes, expected);
  }
}

// Each inverse move-to-front loop this machine runs, against the plain form:
// positions from the table's first sixteen places, from deep in it (the last
// place included), and a mix, in one call and in pieces; the bytes and the
// table left must agree.
TEST(CodecFastPath, EveryMoveToFrontKernelMatchesThePlainForm) {
  std::mt19937 rng(11);
  Bytes shallow(6000), deep(6000), mixed(6000);
  for (auto& p : shallow) p = uint8_t(rng() % 4 == 0 ? rng() % 16 : 0);
  for (auto& p : deep) p = uint8_t(rng() % 3 == 0 ? 255 : 16 + rng() % 240);
  for (auto& p : mixed) p = uint8_t(rng() % 2 ? rng() % 20 : rng() % 256);
  for (auto kernel : {kMoveToFrontScalar, kMoveToFrontSsse3, kMoveToFrontAvx512}) {
    if (!moveToFrontKernelRuns(kernel)) continue;
    SCOPED_TRACE("kernel " + std::to_string(int(kernel)));
    for (const Bytes* positions : {&shallow, &deep, &mixed}) {
      CUnMoveToFront plain;
      plain.start();
      CInStreamMemory in(positions->data(), int(positions->size()));
      CBytesOut want;
      ASSERT_EQ(plain.convertDataPlain(&in, &want), 1);
      uint8_t table[256];
      for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
      Bytes got(positions->size());
      for (size_t at = 0, piece = 1; at < positions->size(); at += piece, piece = piece * 3 + 1) {
        piece = std::min(piece, positions->size() - at);
        moveToFrontDecode(kernel, table, positions->data() + at, int32_t(piece), got.data() + at);
      }
      ASSERT_EQ(got, want.bytes);
      // Position 255 over and over reads the whole table out, last place first.
      Bytes probe(256, 255), fromPlain(256);
      moveToFrontDecode(kMoveToFrontScalar, table, probe.data(), 256, fromPlain.data());
      CInStreamMemory probeIn(probe.data(), 256);
      CBytesOut plainProbe;
      ASSERT_EQ(plain.convertDataPlain(&probeIn, &plainProbe), 1);
      EXPECT_EQ(fromPlain, plainProbe.bytes);
    }
  }
}
