#pragma once
// Helpers shared by the codec tests.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/memory_stream.h"

using Bytes = std::vector<uint8_t>;

// Output that grows without limit, so a codec never sees it full.
class CBytesOut : public COutStream {
public:
  int putChar(uint8_t c) override {
    bytes.push_back(c);
    return 0;
  }
  int write(const void* source, int count) override {
    if (count <= 0) return 0;
    auto* p = static_cast<const uint8_t*>(source);
    bytes.insert(bytes.end(), p, p + count);
    return count;
  }
  int tell() override { return int(bytes.size()); }
  Bytes bytes;
};

inline Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

inline Bytes textBytes(size_t n) {
  static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ", "\n"};
  std::mt19937 rng(7);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 9];
    while (*w && b.size() < n) b.push_back(uint8_t(*w++));
  }
  return b;
}

struct SCorpusCase {
  std::string name;
  Bytes data;
};

// Edge inputs every codec must carry: empty, one byte, runs, random, text,
// and a 20,000-byte mix; all of even length 4k where noted for RLE2/RLE4.
inline std::vector<SCorpusCase> codecCorpus() {
  std::vector<SCorpusCase> c;
  c.push_back({"empty", {}});
  c.push_back({"one", {0x41}});
  c.push_back({"run300", Bytes(300, 0x55)});
  Bytes mixed = textBytes(6000);
  Bytes rnd = randomBytes(6000, 3);
  mixed.insert(mixed.end(), rnd.begin(), rnd.end());
  mixed.insert(mixed.end(), 8000, 0);
  c.push_back({"random", randomBytes(4096, 1)});
  c.push_back({"text", textBytes(5000)});
  c.push_back({"mix20000", mixed});
  Bytes all;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
  all.push_back(0);  // 772 bytes: a multiple of 4
  all.push_back(0);
  all.push_back(0);
  all.push_back(0);
  c.push_back({"allbytes", all});
  return c;
}

// Runs a started codec over the whole input and ends it; the result of the
// last step that did not give 1, or 1.
inline int32_t runCodec(CCodec* codec, const Bytes& in, Bytes& out) {
  static const uint8_t nothing = 0;  // an open stream even for empty input
  CInStreamMemory input(in.empty() ? &nothing : in.data(), int(in.size()));
  CBytesOut sink;
  int32_t r = codec->convertData(&input, &sink);
  if (r == 1) r = codec->end(&sink);
  out = sink.bytes;
  return r;
}

inline int32_t compressWith(int32_t type, const Bytes& in, Bytes& out) {
  CCodec* c = getCompressor(type, true);
  c->start();
  int32_t r = runCodec(c, in, out);
  releaseCodec(c);
  return r;
}
