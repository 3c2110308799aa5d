#include "core/fibonacci.h"

#include "core/fatal.h"

const int32_t fibonacciNums[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

namespace {
constexpr int32_t kMaxCodeLength = 13;  // 12 coefficients and the closing 1
}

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

int32_t CFiboDecompress::convertData(CInStream* input, COutStream* output) {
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
