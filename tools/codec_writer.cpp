/*
 * Runs a whole in-memory buffer through the codec that getCompressor gives for a type and
 * direction, collecting the output in a vector through a stream that appends to it. Both entry
 * points go through run, which calls start, convertData and end in that order and then releases
 * the codec.
 */
#include "tools/codec_writer.h"

#include "core/codec.h"
#include "core/memory_stream.h"

namespace {

class CVectorOut : public COutStream {
public:
  explicit CVectorOut(std::vector<uint8_t>& v) : m_v(v) {}
  int putChar(uint8_t c) override {
    m_v.push_back(c);
    return 0;
  }
  int write(const void* source, int count) override {
    if (count <= 0) return 0;
    auto* p = static_cast<const uint8_t*>(source);
    m_v.insert(m_v.end(), p, p + count);
    return count;
  }
  int tell() override { return int(m_v.size()); }

private:
  std::vector<uint8_t>& m_v;
};

bool run(CCodec* codec, const void* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  // An empty vector's data() may be null, which a memory stream takes for
  // "not open": an empty input is still an input.
  static const uint8_t nothing = 0;
  CInStreamMemory in(size ? data : &nothing, int(size));
  CVectorOut sink(out);
  codec->start();
  // end is reached only when convertData returned 1, and both must return 1 for success.
  bool ok = codec->convertData(&in, &sink) == 1 && codec->end(&sink) == 1;
  // Released on failure too, so each call takes a fresh codec.
  releaseCodec(codec);
  return ok;
}

}  // namespace

bool compressBytes(int32_t type, const void* data, size_t size, std::vector<uint8_t>& out) {
  return run(getCompressor(type, true), data, size, out);
}

bool decompressBytes(int32_t type, const void* data, size_t size, std::vector<uint8_t>& out, int32_t knownLength) {
  bool ok = run(getCompressor(type, false), data, size, out);
  // Trims even when decoding failed, and never lengthens short output.
  if (knownLength >= 0 && out.size() > size_t(knownLength)) out.resize(size_t(knownLength));
  return ok;
}
