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

// Tops up a bit buffer read first bit lowest: `word` holds `wordBits` bits
// and `load` is the next byte not yet in it. With eight bytes left it takes
// whole bytes up to 56..63 bits in one load; near the end, byte by byte.
inline void refillLowFirst(uint64_t& word, int32_t& wordBits, const uint8_t*& load, const uint8_t* last) {
  if (last - load >= 8) {
    word |= loadLittle64(load) << wordBits;
    load += (63 - wordBits) >> 3;
    wordBits |= 56;
  } else {
    while (wordBits <= 56 && load < last) {
      word |= uint64_t(*load++) << wordBits;
      wordBits += 8;
    }
  }
}
