#include "core/lzw.h"

#include <bit>

#include "core/codec_heap.h"
#include "core/fatal.h"

CLZWDictionary::~CLZWDictionary() { codecHeapFree(entries); }

void CLZWDictionary::init() {
  if (!entries || allocatedEntries != maxEntries) {
    codecHeapFree(entries);
    entries = static_cast<SLZWEntry*>(codecHeapAlloc(int(sizeof(SLZWEntry)) * maxEntries));
    if (!entries) GTFO("CLZWDictionary::init - out of memory");
    allocatedEntries = maxEntries;
  }
  reset();
}

void CLZWDictionary::reset() {
  const int32_t roots = 1 << initialBits;
  for (int32_t i = 0; i < roots; ++i) entries[i] = SLZWEntry{i, -1, -1, -1};
  usedEntries = roots;
  codeBits = initialBits;
}

bool CLZWDictionary::add(int32_t character, int32_t prefix) {
  if (usedEntries >= maxEntries) {
    reset();
    return false;
  }
  if ((usedEntries & (usedEntries - 1)) == 0) ++codeBits;
  SLZWEntry& e = entries[usedEntries];
  e.character = character;
  e.prefix = prefix;
  e.firstChild = -1;
  e.nextSibling = entries[prefix].firstChild;
  entries[prefix].firstChild = usedEntries;
  ++usedEntries;
  return true;
}

int32_t CLZWDictionary::firstCharacter(int32_t code) const {
  while (entries[code].prefix >= 0) code = entries[code].prefix;
  return entries[code].character;
}

int32_t CLZWDictionary::writeCode(CBitStream& bitStream, int32_t code, COutStream* output) const {
  const uint32_t largest = uint32_t(usedEntries - 1);
  uint32_t value = 0;
  int n = 0;
  bool tight = true;  // every bit sent so far equals the largest code's
  for (int b = codeBits - 1; b >= 0; --b) {
    uint32_t cb = (uint32_t(code) >> b) & 1u;
    if (tight) {
      if (((largest >> b) & 1u) == 0) continue;
      if (cb == 0) tight = false;
    }
    value |= cb << n++;
  }
  return bitStream.put(n, value, output);
}

int32_t CLZWDictionary::readCode(CBitStream& bitStream, CInStream* input) const {
  // Reads from the buffered bits as a whole and takes one more input byte only
  // when the code runs past them: the same bytes a bit at a time would take.
  // While the code's bits equal the largest code's, the largest code's zero
  // bits are left out; the first one bit of it read as 0 ends that, and every
  // lower bit follows as sent (most significant first).
  const uint32_t largest = uint32_t(usedEntries - 1) & ((1u << codeBits) - 1u);
  // The largest code's one bits, counted in parallel (no popcount instruction assumed).
  uint32_t x = largest - ((largest >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  const int ones = int((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
  for (;;) {
    const uint32_t w = bitStream.bits;
    const int avail = bitStream.bitCount;
    const int tight = std::countr_one(w);   // bits above bitCount are 0, so tight <= avail
    if (tight >= ones) {
      if (ones <= avail) {
        bitStream.drop(ones);
        return int32_t(largest);
      }
    } else if (tight < avail) {
      uint32_t above = largest;   // the largest code's one bits matched so far, then the one read as 0
      for (int i = 0; i < tight; ++i) above &= ~(0x80000000u >> std::countl_zero(above));
      const int p = 31 - std::countl_zero(above);
      const int n = tight + 1 + p;
      if (n <= avail) {
        const uint32_t sent = (w >> (tight + 1)) & ((1u << p) - 1u);   // oldest first: most significant
        uint32_t low = sent;   // reversed in 32 bits, then moved down to p bits
        low = ((low >> 1) & 0x55555555u) | ((low & 0x55555555u) << 1);
        low = ((low >> 2) & 0x33333333u) | ((low & 0x33333333u) << 2);
        low = ((low >> 4) & 0x0F0F0F0Fu) | ((low & 0x0F0F0F0Fu) << 4);
        low = ((low >> 8) & 0x00FF00FFu) | ((low & 0x00FF00FFu) << 8);
        low = p > 0 ? ((low >> 16) | (low << 16)) >> (32 - p) : 0u;
        bitStream.drop(n);
        return int32_t((largest & (~0u << (p + 1))) | low);
      }
    }
    const int32_t r = bitStream.need(avail + 1, input);
    if (r < 0) return r;
  }
}

// ---------------------------------------------------------------------------

void CLZWCompress::start() {
  dictionary.init();
  match = -1;
  waitingCode = -1;
  endingByte = 0;
  previousCode = -1;
  lastCodeWritten = false;
  bitStream.reset();
}

// Writes the waiting code and makes the addition it completes. 1 written,
// 2 output full (the code may already count as written), 0 error.
int32_t CLZWCompress::writeWaiting(COutStream* output) {
  int32_t r = dictionary.writeCode(bitStream, waitingCode, output);
  if (r == -1) return 2;
  if (r == -3) return 0;
  if (previousCode >= 0) {
    int32_t first = dictionary.firstCharacter(waitingCode);
    previousCode = dictionary.add(first, previousCode) ? waitingCode : -1;
  } else {
    previousCode = waitingCode;
  }
  waitingCode = -1;
  match = endingByte;
  return r == -2 ? 2 : 1;
}

int32_t CLZWCompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    if (waitingCode >= 0) {
      int32_t r = writeWaiting(output);
      if (r != 1) return r;
    }
    int c = input->getChar();
    if (c == -1) return 1;
    if (c < 0) return 0;
    if (match < 0) {
      match = c;
      continue;
    }
    int32_t child = dictionary.entries[match].firstChild;
    while (child >= 0 && dictionary.entries[child].character != c) child = dictionary.entries[child].nextSibling;
    if (child >= 0) {
      match = child;
      continue;
    }
    waitingCode = match;
    endingByte = c;
  }
}

int32_t CLZWCompress::end(COutStream* output) {
  if (waitingCode >= 0) {
    int32_t r = writeWaiting(output);
    if (r != 1) return r;
  }
  if (match >= 0 && !lastCodeWritten) {
    int32_t r = dictionary.writeCode(bitStream, match, output);
    if (r == -1) return 2;
    if (r == -3) return 0;
    lastCodeWritten = true;
    match = -1;
    if (r == -2) return 2;
  }
  return bitStream.flush(output);
}

// ---------------------------------------------------------------------------

void CLZWDecompress::start() {
  dictionary.init();
  previousCode = -1;
  writingCode = -1;
  writtenChars = 0;
  bitStream.reset();
}

int32_t CLZWDecompress::writeString(COutStream* output) {
  // The links run from the string's end to its root: the string fills the
  // buffer from its end backwards and comes out in reading order.
  uint8_t buffer[8192];
  int32_t start = int32_t(sizeof(buffer));
  for (int32_t e = writingCode; e >= 0 && start > 0; e = dictionary.entries[e].prefix)
    buffer[--start] = uint8_t(dictionary.entries[e].character);
  const uint8_t* string = buffer + start;
  const int32_t depth = int32_t(sizeof(buffer)) - start;
  if (plainWrites) {
    while (writtenChars < depth) {
      int r = output->putChar(string[writtenChars]);
      if (r == -1) return 2;
      if (r != 0) return 0;
      ++writtenChars;
    }
  } else if (writtenChars < depth) {
    const int32_t left = depth - writtenChars;
    const int w = output->write(string + writtenChars, left);
    if (w < -1) return 0;
    if (w < left) {   // the output filled part-way, as a byte at a time would find it
      if (w > 0) writtenChars += w;
      return 2;
    }
    writtenChars = depth;
  }
  if (previousCode >= 0)
    previousCode = dictionary.add(string[0], previousCode) ? writingCode : -1;
  else
    previousCode = writingCode;
  writingCode = -1;
  writtenChars = 0;
  return 1;
}

int32_t CLZWDecompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    if (writingCode >= 0) {
      int32_t r = writeString(output);
      if (r != 1) return r;
    }
    int32_t code = dictionary.readCode(bitStream, input);
    if (code == -1) return 1;
    if (code < 0) return 0;
    writingCode = code;
  }
}

int32_t CLZWDecompress::convertDataPlain(CInStream* input, COutStream* output) {
  plainWrites = true;
  const int32_t r = convertData(input, output);
  plainWrites = false;
  return r;
}

int32_t CLZWDecompress::end(COutStream* output) {
  if (writingCode >= 0) {
    int32_t r = writeString(output);
    if (r != 1) return r;
  }
  return 1;
}

int32_t CLZWDecompress::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                              int32_t& destinationSize, bool finish) {
  int32_t r = convertBufferToBufferThroughStreams(this, source, sourceSize, destination, destinationSize, finish);
  if (destinationSize < 0)
    GTFO("CLZWDecompress::convertBufferToBuffer decompressed %d too many bytes", -destinationSize);
  return r;
}
