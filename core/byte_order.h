#pragma once
// Multi-byte loads from byte streams in a fixed byte order, whatever the
// host's (the decoders read eight stream bytes as one word).

#include <bit>
#include <cstdint>
#include <cstring>

// Eight bytes as one word, the first byte lowest.
inline uint64_t loadLittle64(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}
