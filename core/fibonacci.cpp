#include "core/fibonacci.h"

#include "core/fatal.h"

const int32_t fibonacciNums[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

namespace {
constexpr int32_t kMaxCodeLength = 13;  // 12 coefficients and the closing 1

// The first code of every window of 13 bits (the first bit in bit 0, bits
// not yet read as 0, which cannot complete a code): kWhole | its length << 8
// | its byte, kBad | its length << 8 when it sums outside 1..256, or 0 when
// the window holds no closing pair of 1 bits.
constexpr uint16_t kWhole = 0x8000, kBad = 0x4000;
struct WindowTable {
  uint16_t entry[1 << kMaxCodeLength];
  WindowTable() {
    for (uint32_t w = 0; w < (1u << kMaxCodeLength); ++w) {
      entry[w] = 0;
      for (int32_t k = 1; k < kMaxCodeLength; ++k) {
        if (((w >> (k - 1)) & 3u) != 3u) continue;
        int32_t v = 0;
        for (int32_t i = 0; i < k; ++i)
          if ((w >> i) & 1u) v += fibonacciNums[i];
        const uint32_t length = uint32_t(k + 1) << 8;
        entry[w] = uint16_t(v >= 1 && v <= 256 ? kWhole | length | uint32_t(v - 1) : kBad | length);
        break;
      }
    }
  }
};
const WindowTable& windowTable() {
  static const WindowTable table;
  return table;
}
}  // namespace

void fibonacciCode(uint8_t byte, uint32_t& bits, int32_t& length) {
  int32_t v = int32_t(byte) + 1;
  bits = 0;
  int32_t highest = 0;
  for (int32_t i = 11; i >= 0 && v > 0; --i) {
    if (fibonacciNums[i] <= v) {
      v -= fibonacciNums[i];
      bits |= 1u << i;
      if (i > highest) highest = i;
      --i;  // the lower neighbour is never used with it
    }
  }
  bits |= 1u << (highest + 1);
  length = highest + 2;
}

int32_t CFiboCompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int c = input->peek();
    if (c == -1) return 1;
    if (c < 0) return 0;
    uint32_t bits;
    int32_t length;
    fibonacciCode(uint8_t(c), bits, length);
    int32_t r = bitStream.put(length, bits, output);
    if (r == -1) return 2;  // the byte stays unread
    if (r == -3) return 0;
    if (input->getChar() != c) GTFO("Hell froze - peek and getChar returned different values");
    if (r == -2) return 2;
  }
}

void CFiboDecompress::start() {
  bitStream.reset();
  codeAccumulator = 0;
  codeLength = 0;
  pendingByte = -1;
}

// Whole codes at a time from a table, reading a byte exactly when the bit
// loop below would (its buffered bits hold no closing pair yet), so every
// call takes the same input and leaves the same state as that loop
// (convertDataPlain, kept for the tests).
int32_t CFiboDecompress::convertData(CInStream* input, COutStream* output) {
  const WindowTable& table = windowTable();
  for (;;) {
    if (pendingByte >= 0) {
      int r = output->putChar(uint8_t(pendingByte));
      if (r == -1) return 2;
      if (r != 0) return 0;
      pendingByte = -1;
    }
    if (codeLength != 0) {  // a code an earlier call began: its rest bit by bit
      const int32_t bit = bitStream.get(1, input);
      if (bit == -1) return 1;
      if (bit < 0) return 0;
      codeAccumulator = (codeAccumulator << 1) | bit;
      ++codeLength;
      if (codeLength >= 2 && (codeAccumulator & 3) == 3) {
        int32_t v = 0;
        for (int32_t i = 0; i < codeLength - 1; ++i)
          if ((codeAccumulator >> (codeLength - 1 - i)) & 1) v += fibonacciNums[i];
        codeAccumulator = 0;
        codeLength = 0;
        if (v < 1 || v > 256) return 0;
        pendingByte = v - 1;
      } else if (codeLength >= kMaxCodeLength) {
        return 0;
      }
      continue;
    }
    for (;;) {
      const uint16_t e = table.entry[bitStream.bits & ((1u << kMaxCodeLength) - 1u)];
      if (e & kWhole) {
        bitStream.drop((e >> 8) & 15);
        pendingByte = e & 255;
        break;
      }
      if (e & kBad) return 0;
      if (bitStream.bitCount >= kMaxCodeLength) return 0;  // 13 bits and no code
      const int c = input->getChar();
      if (c < 0) {
        // As the bit loop leaves it: the buffered bits taken into the code.
        for (int32_t i = 0; i < bitStream.bitCount; ++i)
          codeAccumulator = (codeAccumulator << 1) | int32_t(bitStream.peekBit(i));
        codeLength = bitStream.bitCount;
        bitStream.drop(bitStream.bitCount);
        return c == -1 ? 1 : 0;
      }
      bitStream.bits |= uint32_t(c) << bitStream.bitCount;
      bitStream.bitCount += 8;
    }
  }
}

int32_t CFiboDecompress::convertDataPlain(CInStream* input, COutStream* output) {
  for (;;) {
    if (pendingByte >= 0) {
      int r = output->putChar(uint8_t(pendingByte));
      if (r == -1) return 2;
      if (r != 0) return 0;
      pendingByte = -1;
    }
    int32_t bit = bitStream.get(1, input);
    if (bit == -1) return 1;
    if (bit < 0) return 0;
    codeAccumulator = (codeAccumulator << 1) | bit;
    ++codeLength;
    if (codeLength >= 2 && (codeAccumulator & 3) == 3) {
      int32_t v = 0;
      for (int32_t i = 0; i < codeLength - 1; ++i)
        if ((codeAccumulator >> (codeLength - 1 - i)) & 1) v += fibonacciNums[i];
      codeAccumulator = 0;
      codeLength = 0;
      if (v < 1 || v > 256) return 0;
      pendingByte = v - 1;
    } else if (codeLength >= kMaxCodeLength) {
      return 0;  // no valid code is this long: the sum would run past the table
    }
  }
}

int32_t CFiboDecompress::end(COutStream* output) {
  if (pendingByte >= 0) {
    int r = output->putChar(uint8_t(pendingByte));
    if (r == -1) return 2;
    if (r != 0) return 0;
    pendingByte = -1;
  }
  return 1;
}

int32_t CFiboDecompress::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                               int32_t& destinationSize, bool finish) {
  int32_t r = convertBufferToBufferThroughStreams(this, source, sourceSize, destination, destinationSize, finish);
  if (destinationSize < 0)
    GTFO("CFiboDecompress::convertBufferToBuffer decompressed %d too many bytes", -destinationSize);
  return r;
}
