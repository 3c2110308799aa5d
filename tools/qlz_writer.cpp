/*
 * Compresses the input with the given type and puts a 12-byte little-endian header (magic,
 * version, type, uncompressed size) before the compressed body.
 */
#include "tools/qlz_writer.h"

#include "tools/codec_writer.h"

bool writeQLZFile(int32_t type, const void* data, size_t size, std::vector<uint8_t>& out, uint16_t version) {
  std::vector<uint8_t> body;
  // On failure `out` is returned untouched, because nothing is written to it before this point.
  if (!compressBytes(type, data, size, body)) return false;
  out.assign({'q', 'l', 'z', 0});
  auto put16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  put16(version);
  put16(uint32_t(type));
  put16(uint32_t(size));
  // The 32-bit size is written as two 16-bit halves, the low half first.
  put16(uint32_t(size) >> 16);
  out.insert(out.end(), body.begin(), body.end());
  return true;
}
