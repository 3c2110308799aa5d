/*
 * Buffers bits least significant first in one 32-bit word: need appends input bytes above the
 * buffered bits, get masks off and drops the lowest n, and writeBytes, put and flush emit whole
 * bytes from the low end. A putChar result of -1 means the output is full; any other non-zero
 * result is an error.
 */
#include "core/bit_stream.h"

int32_t CBitStream::need(int n, CInStream* input) {
  while (bitCount < n) {
    int c = input->getChar();
    if (c < 0) return c;
    bits |= uint32_t(c) << bitCount;
    bitCount += 8;
  }
  return 1;
}

void CBitStream::drop(int n) {
  // Shifting a 32-bit value by 32 is undefined, so a drop that large clears the word directly.
  bits = n >= 32 ? 0 : bits >> n;
  bitCount -= n;
}

int32_t CBitStream::get(int n, CInStream* input) {
  int32_t r = need(n, input);
  if (r < 0) return r;
  uint32_t value = bits & ((1u << n) - 1u);
  drop(n);
  return int32_t(value);
}

int32_t CBitStream::writeBytes(COutStream* output) {
  while (bitCount >= 8) {
    int r = output->putChar(uint8_t(bits));
    if (r == -1) return 2;
    if (r != 0) return 0;
    drop(8);
  }
  return 1;
}

int32_t CBitStream::put(int n, uint32_t value, COutStream* output) {
  int32_t w = writeBytes(output);
  if (w == 0) return -3;
  if (n <= 0) return w == 2 ? -2 : 0;
  if (bitCount + n > 32) return -1;
  bits |= (value & ((1u << n) - 1u)) << bitCount;
  bitCount += n;
  return w == 2 ? -2 : 0;
}

int32_t CBitStream::flush(COutStream* output) {
  int32_t w = writeBytes(output);
  if (w != 1) return w;
  if (bitCount > 0) {
    int r = output->putChar(uint8_t(bits));
    if (r == -1) return 2;
    if (r != 0) return 0;
    reset();
  }
  return 1;
}
