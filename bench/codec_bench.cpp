// Compression ratio and decode throughput of every compression type, beside
// zlib on the same corpus. Counters: "ratio" = stored bytes / input bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/codec.h"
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

Bytes compress(int32_t type, const Bytes& in) {
  CCodec* c = getCompressor(type, true);
  c->start();
  CInStreamMemory input(in.data(), int(in.size()));
  COutStreamMemory out;
  c->convertData(&input, &out);
  c->end(&out);
  releaseCodec(c);
  return Bytes(out.buffer(), out.buffer() + out.length());
}

void BM_Decode(benchmark::State& state) {
  const int32_t type = int32_t(state.range(0));
  const Bytes& data = corpus();
  const Bytes packed = compress(type, data);
  Bytes out(data.size());
  for (auto _ : state) {
    CCodec* d = getCompressor(type, false);
    d->start();
    CInStreamMemory in(packed.data(), int(packed.size()));
    COutStreamMemory sink(out.data(), int(out.size()));
    d->convertData(&in, &sink);
    d->end(&sink);
    releaseCodec(d);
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
  for (auto _ : state) benchmark::DoNotOptimize(compress(type, data));
  state.SetLabel(compressorNames[type]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Encode)->DenseRange(0, kNumCompressionTypes - 1)->Unit(benchmark::kMillisecond);

void BM_ZlibDecode(benchmark::State& state) {
  const Bytes& data = corpus();
  uLongf packedSize = compressBound(data.size());
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, data.data(), data.size(), int(state.range(0)));
  Bytes out(data.size());
  for (auto _ : state) {
    uLongf outSize = out.size();
    uncompress(out.data(), &outSize, packed.data(), packedSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("zlib");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(packedSize) / double(data.size());
}
BENCHMARK(BM_ZlibDecode)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
