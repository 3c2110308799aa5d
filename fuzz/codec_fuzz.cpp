// Feeds arbitrary bytes to every decompressing chain, through the stream form
// (in pieces of varying size, into small outputs) and the buffer form. Every
// decoder must end with a result and stay inside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/codec.h"
#include "core/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t type = data[0] % kNumCompressionTypes;
  const int piece = 1 + data[1] % 64;
  data += 2;
  size -= 2;

  CCodec* d = getCompressor(type, false);
  d->start();
  std::vector<uint8_t> room(1 + piece * 7);
  int32_t r = 1;
  for (size_t at = 0; at < size && r != 0;) {
    size_t n = size - at < size_t(piece) ? size - at : size_t(piece);
    CInStreamMemory in(data + at, int(n));
    int rounds = 0;
    do {
      COutStreamMemory out(room.data(), int(room.size()));
      r = d->convertData(&in, &out);
    } while (r == 2 && ++rounds < 100000);
    if (r == 2) __builtin_trap();  // no progress: a hang
    at += size_t(in.tell());
    if (r == 1 && in.tell() < int(n)) break;  // a codec that put bytes back at the very end
  }
  if (r == 1) {
    int rounds = 0;
    do {
      COutStreamMemory out(room.data(), int(room.size()));
      r = d->end(&out);
    } while (r == 2 && ++rounds < 100000);
    if (r == 2) __builtin_trap();
  }

  d->start();
  std::vector<uint8_t> dst(65536);
  int32_t src = int32_t(size), dstSize = int32_t(dst.size());
  static const uint8_t nothing = 0;
  d->convertBufferToBuffer(size ? data : &nothing, src, dst.data(), dstSize, true);
  releaseCodec(d);
  return 0;
}
