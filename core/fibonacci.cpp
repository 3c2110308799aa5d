#include "core/fibonacci.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/byte_order.h"
#include "core/fatal.h"
#include "core/memory_stream.h"

const int32_t fibonacciNums[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

namespace {
constexpr int32_t kMaxCodeLength = 13;  // 12 coefficients and the closing 1
constexpr int32_t kOutputBatch = 256;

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
// (convertDataPlain, kept for the tests). A memory stream's bytes are read in
// place once any code left by an earlier call is finished.
int32_t CFiboDecompress::convertData(CInStream* input, COutStream* output) {
  const WindowTable& table = windowTable();
  CInStreamMemory* const memory = plainMemoryInput(input);
  for (;;) {
    if (memory && codeLength == 0 && pendingByte < 0) return convertFromMemory(*memory, output);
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

int32_t CFiboDecompress::convertFromMemory(CInStreamMemory& memory, COutStream* output) {
  // The bits in a word, the first lowest, eight bytes at a time; the bit
  // packer's state is worked out from the bits used on the way out: it would
  // hold the fewest whole bytes that cover them.
  const WindowTable& table = windowTable();
  const uint8_t* const data = memory.data();
  const uint8_t* next = data + memory.tell();
  const uint8_t* const last = data + memory.getLength();
  uint64_t word = bitStream.bits;
  int32_t wordBits = bitStream.bitCount;
  const uint8_t* load = next;
  // Bytes go out a batch at a time while a memory output's room is known to
  // take them, so no code is decoded that the bit loop would have left pending.
  COutStreamMemory* const room = plainMemoryOutput(output);
  const auto roomLeft = [room]() -> int32_t {
    return room ? std::clamp(room->capacity() - room->tell(), 0, kOutputBatch) : 0;
  };
  uint8_t batch[kOutputBatch];
  int32_t batched = 0, batchRoom = roomLeft();
  int32_t result = 1;
  for (;;) {
    if (wordBits < kMaxCodeLength) refillLowFirst(word, wordBits, load, last);
    const uint16_t e = table.entry[word & ((1u << kMaxCodeLength) - 1u)];
    if ((e & (kWhole | kBad)) == 0) {
      if (wordBits >= kMaxCodeLength) {   // 13 bits and no code
        word >>= kMaxCodeLength;
        wordBits -= kMaxCodeLength;
        result = 0;
        break;
      }
      // The input ends inside a code: its bits wait as the bit loop holds them.
      for (int32_t i = 0; i < wordBits; ++i) codeAccumulator = (codeAccumulator << 1) | int32_t((word >> i) & 1u);
      codeLength = wordBits;
      word = 0;
      wordBits = 0;
      break;
    }
    const int32_t length = (e >> 8) & 15;   // a closing pair lies within the bits read
    word >>= length;
    wordBits -= length;
    if (e & kBad) {
      result = 0;
      break;
    }
    const uint8_t byte = uint8_t(e);
    if (batched == batchRoom) {
      if (batched > 0 && output->write(batch, batched) != batched) {
        batched = 0;
        pendingByte = byte;
        result = 0;
        break;
      }
      batched = 0;
      batchRoom = roomLeft();
      if (batchRoom == 0) {
        const int r = output->putChar(byte);
        if (r != 0) {
          pendingByte = byte;
          result = r == -1 ? 2 : 0;
          break;
        }
        continue;
      }
    }
    batch[batched++] = byte;
  }
  if (batched > 0 && output->write(batch, batched) != batched) result = 0;
  const int64_t loaded = load - next;
  int32_t count;
  if (wordBits >= 8 * loaded) {
    count = int32_t(wordBits - 8 * loaded);
  } else {
    next = load - (wordBits >> 3);
    count = wordBits & 7;
  }
  bitStream.bits = uint32_t(word & ((1ull << count) - 1));
  bitStream.bitCount = count;
  memory.seek(int(next - data), 0);
  return result;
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
