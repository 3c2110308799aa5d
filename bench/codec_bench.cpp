// Compression ratio, encode and decode throughput of every compression type,
// beside zlib's deflate and inflate on the same corpus; and the decoders with
// fast forms beside the simple forms they are tested against, stage by stage. Counters: "ratio" =
// stored bytes / input bytes. Before timing, every row decodes once and
// checks the return codes and that the bytes are the corpus exactly; a row
// that disagrees fails with what went wrong.
// Measured 2026-12-14 15:10 (load 17-28, best of three runs of three, the
// builds before and after in one run): Huffman 5.1-5.9 -> 3.2-3.4 ms
// (bits from a memory stream in a register), BZip-Huffman 3.1-3.5 -> 2.4;
// BZip-LZW 0.33-0.35 against inflate's 0.10 (3.3x), by its profile: 28% LZW
// (a serial chain through each code's length, a code per byte in the random
// eighth), 28% counting and placing the block's rows (counters in memory,
// one chain per part through a run of one byte), 21% the move-to-front
// (deep positions, mostly the random eighth), 13% the walk (two chains of
// dependent loads a block).
// Measured 2026-12-14 18:07 (load 53-56, medians of 40 runs, the builds
// before and after in one run): Huffman 3.80 -> 3.76 ms, BZip-Huffman 2.82 ->
// 2.46 (a code's first eight bits through a table from the root, the update
// climbing by the walked positions). Its profile: the walk fell from about 40%
// of the samples to 14%, the table's refills take 8%, and the update after
// every byte takes the rest: about seven steps up the tree a byte, a slide
// every other byte, a leader swap every seventh, each step waiting on the last.
// Measured 2026-12-14 20:43 (load 60-64, CPU time, fastest and median of 27
// runs, the builds before and after in one run): Fibonacci 0.58 -> 0.22 ms
// (0.64 -> 0.24 median; about 300 MB/s: a memory stream's bytes read in place
// eight at a time, bytes out a batch at a time), BZip-Fibonacci 0.81 -> 0.74
// (about 88 MB/s), Huffman 3.11 -> 2.87 (21 -> 23 MB/s: bytes out a batch at
// a time, the path from the root filled to a fixed depth), BZip-Huffman 2.30
// -> 2.27; BZip-LZW 0.32 against inflate's 0.10 (3.2x), the other
// dictionary and run-length rows unchanged and within 2x (LZW 0.11, DBC 0.08,
// RLE 0.03, RLE2 0.015, RLE4 0.009).
// Measured 2026-12-15 00:00 (load 6-8, fastest and median of 50 runs, the
// builds before and after in one run): Huffman decode 2.79 -> 2.00 ms fastest,
// 3.29 -> 2.19 median (22 -> 31 MB/s fastest); BZip-Huffman 2.17 -> 1.85
// fastest, 2.60 -> 2.06 median; Huffman encode 3.12 -> 2.70, BZip-Huffman
// encode 10.9 -> 10.7 (unchanged). The tree's weights, parents and children
// in arrays of their own, with a weight past the root that bounds every
// comparison with a right neighbour; slides out of line, so the climb's
// common step keeps its registers; the climb along the walked path in a loop
// of its own, its next node taken from the path (the compiler had been using
// the parent it had just loaded instead, so each step waited on the last
// one's loads); the walked path's table levels copied in one move from a row
// kept with each table entry; table refills writing the entries by a walk
// down the moved subtree that carries that row.
// Measured 2026-12-15 07:22 (load 38-43, CPU time, medians of five, the
// builds before and after in turn, two rounds): None decode 0.36-0.37 ms ->
// 0.001 (about 170 MB/s -> 80 GB/s: a memory input's bytes go to the output
// in one write, where they went a getChar and a putChar a byte; inflate
// takes 0.10), None encode 0.27-0.28 -> 0.002 (into a growable stream).
// Where the goals (within 2x of inflate, 50 MB/s for the bit-serial codes)
// are not reached:
// - BZip-LZW: every stage is near its own limit, so the 2x needs the stages to
//   overlap. LZW takes about 18 cycles a code, a chain through each code's
//   length (the next code's bits are known only once this one's length is); a
//   single byte copied like any other string, with no branch on the kind of
//   code, and a build for AVX2, BMI2 and LZCNT both gained nothing. Placing the
//   block's rows takes about 2.5 cycles a row: three stores a row (counter,
//   successor, predecessor) against two store ports; one index for the four
//   parts (fewer registers spilled) gained nothing measurable. The walk takes
//   about 2 cycles a byte, two chains of dependent loads; the move-to-front
//   about 2.5, a chain through the table in registers, 8-10 cycles for each
//   deep position of the random eighth. Two blocks at a time (four chains in
//   the walk, one block's walk hidden under the next one's placing) need two
//   blocks' positions in one call, but the chain hands the pair 2048 bytes at a
//   time, less than a block's 2061: the buffer before the pair would have to
//   hold two blocks (4122 bytes). The move-to-front cannot take two blocks side
//   by side: each block's table starts where the last one's ended.
// - Huffman: about 70 cycles a byte (31 MB/s), from about 100. On the corpus
//   each byte's update climbs 7 steps, slides 0.68 nodes, swaps a leader 0.21
//   times (scanning 3.3 nodes of its block) and refills the table 0.13 times
//   (3 nodes, 10 entries a refill). The profile: the climb about 30% (its
//   common step now 17 instructions with no wait on the last step's loads),
//   the walk with its table look-up and the output about 30%, slides 12%, table
//   refills 11%, leader swaps 4%. Before these changes, decoded alone from an
//   empty tree, the text half took about 46 ns a byte, the table quarter 100,
//   the random eighth 160 (codes 8-9 bits deep, longer climbs with more slides
//   and leader scans a dozen nodes long under a young tree). What remains is
//   mostly branches guessed wrong, two or three a byte at 15-20 cycles each:
//   the end of the climb (its length is the code's), the slide test (true at
//   about one step in ten, with no pattern) and the end of the walk past the
//   table. Tried and dropped: raising the whole path at once whenever no node
//   on it would slide or swap, as fixed lanes with no branch on the tree (67%
//   of the bytes qualify, yet 25% slower: the check costs about 100 operations
//   a byte, as much as the climb it replaces; an earlier form with a loop to
//   the depth was 8% slower); a 6, 7 or 9-bit table (slower, as 10 was);
//   slides specialised for an owner that ignores reports, and their repairs
//   from registers rather than reloaded (no measurable change). 50 MB/s (about
//   42 cycles a byte) wants those branches gone rather than cheaper steps: the
//   whole-path check in a few vector operations (gathered weights, parents and
//   right neighbours, eight levels at a time, on a build that may assume AVX2)
//   so that two bytes in three skip the climb's loop and slide tests, with
//   leaders kept by weight (an index per weight block, no scan) so that the
//   leaf's swap needs no loop either. The update itself cannot change: the
//   encoder and every stored stream depend on it node for node.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/codec_bwt.h"
#include "core/lzw.h"
#include "core/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 64 KB: English-like text, a structured table, random bytes and runs.
const Bytes& corpus() {
  static Bytes data = [] {
    static const char* words[] = {"the ", "level ", "actor ", "spawns ", "a ", "light ", "over ", "water ", "\n"};
    std::mt19937 rng(1);
    Bytes b;
    while (b.size() < 32768) {
      const char* w = words[rng() % 9];
      while (*w) b.push_back(uint8_t(*w++));
    }
    b.resize(32768);
    for (int i = 0; i < 16384; ++i) b.push_back(uint8_t((i % 16) * (i / 256)));
    for (int i = 0; i < 8192; ++i) b.push_back(uint8_t(rng()));
    b.insert(b.end(), 8192, 0);
    return b;
  }();
  return data;
}

Bytes compress(int32_t type, const Bytes& in, int32_t* status = nullptr) {
  CCodec* c = getCompressor(type, true);
  c->start();
  CInStreamMemory input(in.data(), int(in.size()));
  COutStreamMemory out;
  const int32_t converted = c->convertData(&input, &out);
  const int32_t ended = c->end(&out);
  releaseCodec(c);
  if (status) *status = converted == 1 && ended == 1 ? 1 : converted != 1 ? converted : ended;
  return Bytes(out.buffer(), out.buffer() + out.length());
}

int32_t gLastDecodeCodes[2];  // convertData's and end's results of the last decode

// One decode of `packed` into `out`; returns the decoded length, or -1 when a
// call did not report done. A Huffman stream has no end of its own (its zero
// padding decodes as further symbols), so its reader stops at the size it
// knows: there "output full" (2) with the buffer exactly full is done.
int decode(int32_t type, const Bytes& packed, Bytes& out) {
  CCodec* d = getCompressor(type, false);
  d->start();
  CInStreamMemory in(packed.data(), int(packed.size()));
  COutStreamMemory sink(out.data(), int(out.size()));
  const int32_t converted = d->convertData(&in, &sink);
  const int32_t ended = d->end(&sink);
  releaseCodec(d);
  gLastDecodeCodes[0] = converted;
  gLastDecodeCodes[1] = ended;
  const auto done = [&](int32_t r) {
    return r == 1 || (type == kCompressHuffman && r == 2 && size_t(sink.length()) == out.size());
  };
  return done(converted) && done(ended) ? sink.length() : -1;
}

// Empty when `got` is the corpus exactly, else what differs.
std::string mismatch(const Bytes& got, int length) {
  const Bytes& want = corpus();
  if (length < 0)
    return "decoding reported " + std::to_string(gLastDecodeCodes[0]) + " from convertData and " +
           std::to_string(gLastDecodeCodes[1]) + " from end (1 is done)";
  if (size_t(length) != want.size())
    return "decoded " + std::to_string(length) + " bytes of " + std::to_string(want.size());
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i]) return "first wrong byte at " + std::to_string(i);
  return "";
}

bool check(benchmark::State& state, const std::string& problem) {
  if (problem.empty()) return true;
  std::fprintf(stderr, "row %lld: %s\n", static_cast<long long>(state.range(0)), problem.c_str());
  state.SkipWithError(problem.c_str());
  for (auto _ : state) {}
  return false;
}

void BM_Decode(benchmark::State& state) {
  const int32_t type = int32_t(state.range(0));
  const Bytes& data = corpus();
  int32_t status = 0;
  const Bytes packed = compress(type, data, &status);
  if (!check(state, status == 1 ? "" : "encoding did not report done")) return;
  Bytes out(data.size());
  if (!check(state, mismatch(out, decode(type, packed, out)))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode(type, packed, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(compressorNames[type]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(packed.size()) / double(data.size());
}
BENCHMARK(BM_Decode)->DenseRange(0, kNumCompressionTypes - 1)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  const int32_t type = int32_t(state.range(0));
  const Bytes& data = corpus();
  int32_t status = 0;
  const Bytes packed = compress(type, data, &status);
  Bytes out(data.size());
  if (!check(state, status == 1 ? mismatch(out, decode(type, packed, out)) : "encoding did not report done")) return;
  for (auto _ : state) benchmark::DoNotOptimize(compress(type, data));
  state.SetLabel(compressorNames[type]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Encode)->DenseRange(0, kNumCompressionTypes - 1)->Unit(benchmark::kMillisecond);

void BM_ZlibDecode(benchmark::State& state) {
  const Bytes& data = corpus();
  uLongf packedSize = compressBound(data.size());
  Bytes packed(packedSize);
  if (!check(state, compress2(packed.data(), &packedSize, data.data(), data.size(), int(state.range(0))) == Z_OK
                         ? ""
                         : "compress2 failed"))
    return;
  Bytes out(data.size());
  uLongf outSize = out.size();
  const int rc = uncompress(out.data(), &outSize, packed.data(), packedSize);
  if (!check(state, rc == Z_OK ? mismatch(out, int(outSize)) : "uncompress failed")) return;
  for (auto _ : state) {
    outSize = out.size();
    benchmark::DoNotOptimize(uncompress(out.data(), &outSize, packed.data(), packedSize));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("zlib");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(packedSize) / double(data.size());
}
BENCHMARK(BM_ZlibDecode)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_ZlibEncode(benchmark::State& state) {
  const Bytes& data = corpus();
  Bytes packed(compressBound(data.size()));
  uLongf packedSize = packed.size();
  if (!check(state, compress2(packed.data(), &packedSize, data.data(), data.size(), int(state.range(0))) == Z_OK
                         ? ""
                         : "compress2 failed"))
    return;
  for (auto _ : state) {
    packedSize = packed.size();
    benchmark::DoNotOptimize(compress2(packed.data(), &packedSize, data.data(), data.size(), int(state.range(0))));
  }
  state.SetLabel("zlib");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(packedSize) / double(data.size());
}
BENCHMARK(BM_ZlibEncode)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

// The stages of the LZW and BZip-LZW decoders, each in its fast form and in
// the simple byte-at-a-time form (odd arguments), on the corpus as that stage
// sees it: LZW on the corpus, LZW on the BZip chain's move-to-front output,
// inverse move-to-front, inverse block transform, and the last two in one
// pass as the chain runs them. Each row checks its output against the
// stage's input before timing.
struct SStageData {
  Bytes blocks, positions, lzw, bzipLzw;
};
const SStageData& stageData() {
  static SStageData d = [] {
    SStageData s;
    const auto run = [](CCodec&& codec, const Bytes& in) {
      codec.start();
      CInStreamMemory input(in.data(), int(in.size()));
      COutStreamMemory out;
      const bool done = codec.convertData(&input, &out) == 1 && codec.end(&out) == 1;
      return done ? Bytes(out.buffer(), out.buffer() + out.length()) : Bytes();
    };
    s.blocks = run(CBurrowsWheeler(), corpus());
    s.positions = run(CMoveToFront(), s.blocks);
    s.lzw = run(CLZWCompress(), corpus());
    s.bzipLzw = run(CLZWCompress(), s.positions);
    return s;
  }();
  return d;
}

template <class Decoder>
void stageRow(benchmark::State& state, const Bytes& packed, const Bytes& want, const char* label) {
  const bool plain = state.range(0) % 2 == 1;
  auto decoder = std::make_unique<Decoder>();
  Bytes out(want.size());
  const auto decodeOnce = [&] {
    decoder->start();
    CInStreamMemory in(packed.data(), int(packed.size()));
    COutStreamMemory sink(out.data(), int(out.size()));
    int32_t r = plain ? decoder->convertDataPlain(&in, &sink) : decoder->convertData(&in, &sink);
    if (r == 1) r = decoder->end(&sink);
    return r == 1 ? sink.length() : -1;
  };
  const int length = decodeOnce();
  std::string problem = length < 0 ? "decoding did not report done" : "";
  if (problem.empty() && (size_t(length) != want.size() || out != want)) problem = "decoded bytes differ";
  if (packed.empty()) problem = "no stage input";
  if (!check(state, problem)) return;
  for (auto _ : state) benchmark::DoNotOptimize(decodeOnce());
  state.SetLabel(std::string(label) + (plain ? " (simple form)" : ""));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(want.size()));
}

// The move-to-front and block stages as the BZip chains run them, in one
// pass; the simple form runs both plain forms one after the other.
void pairRow(benchmark::State& state, const Bytes& positions) {
  const bool plain = state.range(0) % 2 == 1;
  auto mtf = std::make_unique<CUnMoveToFront>();
  auto blocks = std::make_unique<CUnBurrowsWheeler>();
  Bytes between(positions.size()), out(corpus().size());
  const auto decodeOnce = [&] {
    mtf->start();
    blocks->start();
    COutStreamMemory sink(out.data(), int(out.size()));
    int32_t r;
    if (plain) {
      CInStreamMemory in(positions.data(), int(positions.size()));
      COutStreamMemory middle(between.data(), int(between.size()));
      r = mtf->convertDataPlain(&in, &middle);
      CInStreamMemory middleIn(between.data(), middle.length());
      if (r == 1) r = blocks->convertDataPlain(&middleIn, &sink);
    } else {
      int32_t taken = 0;
      r = blocks->convertFromPositions(*mtf, positions.data(), int32_t(positions.size()), taken, &sink);
    }
    if (r == 1) r = blocks->end(&sink);
    return r == 1 ? sink.length() : -1;
  };
  const int length = decodeOnce();
  std::string problem = length < 0 ? "decoding did not report done" : "";
  if (problem.empty() && (size_t(length) != corpus().size() || out != corpus())) problem = "decoded bytes differ";
  if (!check(state, problem)) return;
  for (auto _ : state) benchmark::DoNotOptimize(decodeOnce());
  state.SetLabel(std::string("move-to-front and block transform in one pass") + (plain ? " (simple forms)" : ""));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

void BM_DecodeStage(benchmark::State& state) {
  const SStageData& d = stageData();
  switch (state.range(0) / 2) {
    case 0: stageRow<CLZWDecompress>(state, d.lzw, corpus(), "LZW"); break;
    case 1: stageRow<CLZWDecompress>(state, d.bzipLzw, d.positions, "LZW of BZip-LZW"); break;
    case 2: stageRow<CUnMoveToFront>(state, d.positions, d.blocks, "move-to-front of BZip-LZW"); break;
    case 3: stageRow<CUnBurrowsWheeler>(state, d.blocks, corpus(), "block transform of BZip-LZW"); break;
    default: pairRow(state, d.positions); break;
  }
}
BENCHMARK(BM_DecodeStage)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace
