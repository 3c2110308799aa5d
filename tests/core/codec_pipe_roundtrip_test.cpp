// Every compression type read back through the decompressing stream, as the
// file stream reads archive members: compressed by the fixture writer, read
// through CInStreamPipe over a memory source with the known length, at many
// sizes around the stage and block boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/codec_bwt.h"
#include "core/codec_stream.h"
#include "core/memory_stream.h"
#include "core/rle.h"
#include "tests/core/codec_test_util.h"
#include "tests/core/fatal_capture.h"
#include "tools/codec_writer.h"

namespace {

size_t unitOf(int32_t type) { return type == kCompressRLE2 ? 2 : type == kCompressRLE4 ? 4 : 1; }

// Bytes with long runs and short repeats, as bitmaps and tables have.
Bytes runBytes(size_t n, uint32_t seed) {
  Bytes random = randomBytes(n, seed);
  Bytes b;
  for (size_t i = 0; b.size() < n; ++i) {
    size_t run = 1 + random[i % random.size()] % 40;
    for (size_t k = 0; k < run && b.size() < n; ++k) b.push_back(random[(i * 7) % random.size()] & 0x0F);
  }
  return b;
}

struct SDataKind {
  const char* name;
  Bytes (*make)(size_t n);
};

const SDataKind kDataKinds[] = {
    {"random", [](size_t n) { return randomBytes(n, uint32_t(n) * 2654435761u + 1); }},
    {"text", [](size_t n) { return textBytes(n); }},
    {"runs", [](size_t n) { return runBytes(n, uint32_t(n) + 11); }},
    {"zeros", [](size_t n) { return Bytes(n, 0); }},
};

// Around the pipe's stage buffers and the block sizes (2048 Burrows-Wheeler,
// 8192 best-of), plus the 503 bytes of an archive member that once failed.
const size_t kSizes[] = {0,   1,    2,    3,    4,    5,    7,    8,    9,    13,   16,   31,   64,    100,
                         127, 128,  129,  255,  256,  257,  500,  501,  502,  503,  504,  511,  512,   777,
                         1000, 1023, 1024, 1500, 2047, 2048, 2049, 2050, 3000, 4095, 4096, 4097, 6143, 6144,
                         8191, 8192, 8193, 10007, 16384, 20000};

// Reads `expected.size()` bytes through a pipe over the packed bytes, in
// pieces of `chunk` (0: byte by byte with getChar); a fatal report fails.
std::string readBack(int32_t type, const Bytes& packed, const Bytes& expected, int chunk, int32_t pipeBuffer) {
  Bytes got;
  std::string fatal = fatalMessageOf([&] {
    static const uint8_t nothing = 0;
    auto* source = new CInStreamMemory(packed.empty() ? &nothing : packed.data(), int(packed.size()));
    CInStreamPipe pipe;
    pipe.open(getCompressor(type, false), source, true, pipeBuffer);
    pipe.length = int32_t(expected.size());
    while (got.size() < expected.size()) {
      if (chunk == 0) {
        int c = pipe.getChar();
        if (c < 0) break;
        got.push_back(uint8_t(c));
      } else {
        int want = int(std::min(expected.size() - got.size(), size_t(chunk)));
        Bytes piece(static_cast<size_t>(want));
        int n = pipe.read(piece.data(), want);
        if (n <= 0) break;
        got.insert(got.end(), piece.begin(), piece.begin() + n);
      }
    }
  });
  if (!fatal.empty()) return "fatal: " + fatal;
  if (got.size() != expected.size()) return "short read: " + std::to_string(got.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != expected[i]) return "differs at " + std::to_string(i);
  return "";
}

class CodecPipeRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(CodecPipeRoundTrip, EverySizeReadsBackThroughThePipeStream) {
  const int32_t type = GetParam();
  const size_t unit = unitOf(type);
  for (const SDataKind& kind : kDataKinds) {
    for (size_t size : kSizes) {
      size_t n = size / unit * unit;
      Bytes data = kind.make(n);
      Bytes packed;
      ASSERT_TRUE(compressBytes(type, data.data(), n, packed)) << kind.name << " " << n;  // null when empty
      // The file stream's own reads: 2048-byte pipe buffer, read in blocks;
      // then a small pipe buffer read byte by byte.
      EXPECT_EQ(readBack(type, packed, data, 4096, 2048), "") << kind.name << " size " << n;
      EXPECT_EQ(readBack(type, packed, data, 0, 61), "") << kind.name << " size " << n;
    }
  }
}

std::string typeName(const ::testing::TestParamInfo<int32_t>& info) {
  std::string s = compressorNames[info.param];
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Types, CodecPipeRoundTrip, ::testing::Range(0, int32_t(kNumCompressionTypes)), typeName);


// The BZip-Huffman decoder's stages after the Huffman stage: the padding of
// the Huffman stream's last byte decodes as stray bytes, which must end the
// stream quietly when they are a tail and stay an error anywhere else.
TEST(BZipHuffmanTail, RunLengthStageDropsAnIncompletePacketOnlyWhenAskedTo) {
  const Bytes packed = {0x81, 'A', 0x05, 'B'};  // run of 2 'A', then 6 literals of which 1 arrived
  for (bool accept : {false, true}) {
    CCodec* codec = getCodec(kCodecRLE, false);
    static_cast<CRLEDecompress*>(codec)->setAcceptTrailingPadding(accept);
    codec->start();  // the setting survives a restart
    Bytes out;
    EXPECT_EQ(runCodec(codec, packed, out), accept ? 1 : 0);
    EXPECT_EQ(out, (Bytes{'A', 'A', 'B'}));
    releaseCodec(codec);
  }
}

TEST(BZipHuffmanTail, BlockStageDropsAMalformedTailUpToItsBound) {
  // The block of "ab", then a tail of bytes that read as an impossible count.
  const Bytes block = {0, 0, 0, 3, 0x3F, 'a', 'b', 0, 0, 0, 1, 0, 0, 0, 0};
  struct SCase {
    bool accept;
    size_t tail;
    int32_t result;
  } cases[] = {
      {false, 4, 0},                                           // strict: a bad count fails
      {true, 4, 1},                                            // the count alone
      {true, size_t(CUnBurrowsWheeler::kPaddingTail), 1},      // the longest tail padding can make
      {true, size_t(CUnBurrowsWheeler::kPaddingTail) + 1, 0},  // longer: corruption, not padding
  };
  for (const SCase& c : cases) {
    Bytes packed = block;
    for (size_t i = 0; i < c.tail; ++i) packed.push_back(i % 2 ? 0x7F : 0x00);
    CCodec* codec = getCodec(kCodecBurrowsWheeler, false);
    static_cast<CUnBurrowsWheeler*>(codec)->setAcceptTrailingPadding(c.accept);
    codec->start();
    Bytes out;
    EXPECT_EQ(runCodec(codec, packed, out), c.result) << c.accept << " " << c.tail;
    EXPECT_EQ(out, (Bytes{'a', 'b'}));
    // A restart forgets the tail: the same codec decodes a clean stream.
    codec->start();
    EXPECT_EQ(runCodec(codec, block, out), 1);
    EXPECT_EQ(out, (Bytes{'a', 'b'}));
    releaseCodec(codec);
  }
}

TEST(BZipHuffmanTail, AMalformedBlockInTheMiddleStaysAnError) {
  Bytes data = textBytes(6000), packed;
  ASSERT_TRUE(compressBytes(kCompressBZipHuffman, data.data(), data.size(), packed));
  Bytes out;
  EXPECT_TRUE(decompressBytes(kCompressBZipHuffman, packed.data(), packed.size(), out, int32_t(data.size())));
  EXPECT_EQ(out, data);
  // Damage near the start: the decoder must not take the rest for padding.
  for (size_t at : {size_t(1), size_t(2), size_t(3)}) {
    Bytes damaged = packed;
    damaged[at] ^= 0x5A;
    Bytes got;
    bool ok = decompressBytes(kCompressBZipHuffman, damaged.data(), damaged.size(), got, int32_t(data.size()));
    EXPECT_FALSE(ok) << at;
  }
}

}  // namespace
