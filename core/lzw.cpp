#include "core/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/codec_heap.h"
#include "core/byte_order.h"
#include "core/fatal.h"
#include "core/memory_stream.h"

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

namespace {

uint64_t reverseBits64(uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Copies in 16-byte steps, up to 15 bytes past the end. The source ends at
// or before the destination, so the bytes of the string itself are read
// before anything lands on them.
void copyString(uint8_t* to, const uint8_t* from, int32_t length) {
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
    to += 16;
    from += 16;
    length -= 16;
  } while (length > 0);
}

// Where each 7-bit value's one bits are, highest first (8 where it has no
// more), and how many it has.
struct SOneBits {
  uint8_t at[128][8];
  uint8_t count[128];
  constexpr SOneBits() : at(), count() {
    for (int x = 0; x < 128; ++x) {
      int n = 0;
      for (int b = 6; b >= 0; --b)
        if (x >> b & 1) at[x][n++] = uint8_t(b);
      count[x] = uint8_t(n);
      for (int k = n; k < 8; ++k) at[x][k] = 8;
    }
  }
};
constexpr SOneBits kOneBits;

// The place of the code's (n + 1)th highest one bit, for a code below 2^14
// with more than n of them: from the top seven bits or the low seven by
// table, with no loop whose end the branch predictor must guess.
inline int32_t nthHighestOne(uint32_t code, int32_t n) {
  const uint32_t high = code >> 7, low = code & 127;
  const int32_t highOnes = kOneBits.count[high];
  const int32_t fromHigh = 7 + kOneBits.at[high][n & 7];
  const int32_t fromLow = kOneBits.at[low][(n - highOnes) & 7];
  return n < highOnes ? fromHigh : fromLow;
}

// Without assuming a population-count instruction.
int32_t countOnes(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  return int32_t((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

}  // namespace

CLZWDecompress::~CLZWDecompress() { codecHeapFree(tables); }

void CLZWDecompress::start() {
  if (!tables) {
    tables = static_cast<uint8_t*>(codecHeapAlloc(kTablesSize));
    if (!tables) GTFO("CLZWDictionary::init - out of memory");
    entryPosition = reinterpret_cast<uint32_t*>(tables);
    entryLength = reinterpret_cast<uint16_t*>(tables + 4 * kMaxEntries);
    entryPrefix = reinterpret_cast<uint16_t*>(tables + 6 * kMaxEntries);
    entryCharacter = tables + 8 * kMaxEntries;
    window = tables + kEntryBytes * kMaxEntries;
  }
  codeBits = kInitialBits;
  usedEntries = 1 << kInitialBits;
  previousCode = -1;
  writingCode = -1;
  writtenChars = 0;
  bitStream.reset();
  windowBase = 0;
  windowFill = 0;
  unwritten = 0;
  previousPosition = windowBase - 1u;
}

bool CLZWDecompress::add(int32_t prefix, int32_t firstCharacter, uint32_t position) {
  if (usedEntries >= kMaxEntries) {
    codeBits = kInitialBits;
    usedEntries = 1 << kInitialBits;
    return false;
  }
  if ((usedEntries & (usedEntries - 1)) == 0) ++codeBits;
  const int32_t e = usedEntries++;
  entryPrefix[e] = uint16_t(prefix);
  entryCharacter[e] = uint8_t(firstCharacter);
  entryLength[e] = uint16_t(prefix < 256 ? 2 : entryLength[prefix] + 1);
  entryPosition[e] = position;
  return true;
}

void CLZWDecompress::rebuild(int32_t code, int32_t length, uint8_t* to) const {
  // Down the prefixes to one still in the window (or a single byte), that
  // one copied exactly, then the characters after it.
  int32_t e = entryPrefix[code];
  while (e >= 256 && !inWindow(entryPosition[e])) e = entryPrefix[e];
  if (e < 256)
    *to = uint8_t(e);
  else
    std::memcpy(to, window + (entryPosition[e] - windowBase), size_t(entryLength[e]));
  const int32_t known = e < 256 ? 1 : entryLength[e];
  for (int32_t f = code, i = length - 1; i >= known; f = entryPrefix[f], --i) to[i] = entryCharacter[f];
}

int32_t CLZWDecompress::flush(COutStream* output) {
  if (unwritten == 0) return 1;
  const int w = output->write(window + windowFill - unwritten, unwritten);
  if (w < -1) return 0;
  if (w > 0) unwritten -= w;
  return unwritten == 0 ? 1 : 2;
}

int32_t CLZWDecompress::convertData(CInStream* input, COutStream* output) {
  if (writingCode >= 0) {   // left by the plain form
    const int32_t r = writeStringPlain(output);
    if (r != 1) return r;
  }
  if (const int32_t r = flush(output); r != 1) return r;

  // The bits as a word, the oldest at the top: a code's bits, most
  // significant first, read straight down from it.
  int32_t bitCount = bitStream.bitCount;
  uint64_t bits = bitCount ? reverseBits64(uint64_t(bitStream.bits)) & (~0ull << (64 - bitCount)) : 0;
  CInStreamMemory* const memory = plainMemoryInput(input);
  const uint8_t* next = memory ? memory->data() + memory->tell() : nullptr;
  const uint8_t* const last = memory ? memory->data() + memory->getLength() : nullptr;
  COutStreamMemory* const room = plainMemoryOutput(output);
  const auto roomLeft = [room]() -> int64_t {
    return room ? std::max<int64_t>(0, int64_t(room->capacity()) - room->tell()) : 0;
  };
  int64_t batchRoom = roomLeft();   // bytes the output takes for certain

  // The state the loop changes lives in locals that nothing else sees, so
  // they stay in registers (stores into the window would otherwise make the
  // compiler read every member again); the members are brought up to date
  // before each flush and on the way out.
  uint8_t* const text = window;
  uint32_t* const positions = entryPosition;
  uint16_t* const lengths = entryLength;
  uint16_t* const prefixes = entryPrefix;
  uint8_t* const characters = entryCharacter;
  int32_t used = usedEntries, width = codeBits, previous = previousCode, fill = windowFill, waiting = unwritten;
  uint32_t base = windowBase, previousAt = previousPosition;
  uint32_t largest = uint32_t(used - 1);
  int32_t ones = countOnes(largest);
  int32_t result;
  bool inputUsedUp = false;
  for (;;) {
    // A code is 13 bits at most: the word is topped up once it holds fewer
    // than 16, every third code or so rather than at each one.
    if (memory && bitCount < 16) {
      if (last - next >= 8) {
        bits |= reverseBits64(loadLittle64(next)) >> bitCount;
        next += (63 - bitCount) >> 3;
        bitCount |= 56;
      } else {
        while (bitCount <= 56 && next < last) {
          bits |= reverseBits64(*next++) >> bitCount;
          bitCount += 8;
        }
      }
    }
    // The economical code: while its bits match the largest code's, only
    // that code's one bits are sent; the first of them read as 0 is followed
    // by every lower bit.
    const int32_t tight = std::countl_one(bits);
    int32_t length, code;
    if (tight >= ones) {
      length = ones;
      code = int32_t(largest);
    } else {
      const int32_t low = nthHighestOne(largest, tight);
      length = tight + 1 + low;
      code = int32_t(((largest >> low) & ~1u) << low);
      if (low > 0) code |= int32_t((bits << (tight + 1)) >> (64 - low));
    }
    if (length > bitCount) {
      inputUsedUp = true;
      if (memory) {
        result = 1;
        break;
      }
      const int c = input->getChar();
      if (c < 0) {
        result = c == -1 ? 1 : 0;
        break;
      }
      bits |= reverseBits64(uint64_t(c)) >> bitCount;
      bitCount += 8;
      inputUsedUp = false;
      continue;
    }

    const int32_t stringLength = code < 256 ? 1 : lengths[code];
    if (fill + stringLength > kWindowSize) {
      // Only bytes known to fit wait unwritten, so they all go out here.
      windowFill = fill;
      unwritten = waiting;
      result = flush(output);
      waiting = unwritten;
      if (result != 1) break;
      batchRoom = roomLeft();
      const int32_t keep = std::min(fill, kWindowKeep);
      std::memmove(text, text + fill - keep, size_t(keep));
      base += uint32_t(fill - keep);
      fill = keep;
      windowBase = base;
      windowFill = fill;
    }
    bits <<= length;
    bitCount -= length;
    uint8_t* const string = text + fill;
    const uint32_t at = base + uint32_t(fill);
    uint8_t first;   // taken from where the string comes from, not read back from where it went
    if (code < 256) {
      first = uint8_t(code);
      *string = first;
    } else {
      const uint32_t from = positions[code] - base;
      if (from < uint32_t(fill)) {
        first = text[from];
        copyString(string, text + from, stringLength);
      } else {
        rebuild(code, stringLength, string);
        first = *string;
      }
      positions[code] = at;   // the newest copy stays in the window longest
    }
    if (previous < 0) {
      previous = code;
    } else if (used >= kMaxEntries) {   // full: reset, and this code starts no entry
      used = 1 << kInitialBits;
      width = kInitialBits;
      previous = -1;
      largest = uint32_t(used - 1);
      ones = kInitialBits;
    } else {
      if ((used & (used - 1)) == 0) ++width;
      prefixes[used] = uint16_t(previous);
      characters[used] = first;
      lengths[used] = uint16_t(previous < 256 ? 2 : lengths[previous] + 1);
      positions[used] = previousAt;
      ++used;
      previous = code;
      ones += 1 - std::countr_one(largest);   // the carry of largest + 1 clears its low ones
      ++largest;
    }
    previousAt = at;
    fill += stringLength;
    waiting += stringLength;
    if (waiting > batchRoom) {
      windowFill = fill;
      unwritten = waiting;
      result = flush(output);
      waiting = unwritten;
      if (result != 1) break;
      batchRoom = roomLeft();
    }
  }

  usedEntries = used;
  codeBits = width;
  previousCode = previous;
  windowFill = fill;
  unwritten = waiting;
  windowBase = base;
  previousPosition = previousAt;
  // Bytes read ahead go back, so every return leaves the input where reading
  // a byte only when a code needs it would: after a whole code fewer than 8
  // bits are left over.
  if (memory) {
    if (!inputUsedUp) {
      next -= bitCount >> 3;
      bitCount &= 7;
    }
    memory->seek(int(next - memory->data()), 0);
  }
  bitStream.bits = uint32_t(reverseBits64(bits) & ((1ull << bitCount) - 1u));   // fewer than 32 here
  bitStream.bitCount = bitCount;
  return result == 1 ? flush(output) : result;   // what fits the room waits for no one
}

// ---------------------------------------------------------------------------
// The plain form

int32_t CLZWDecompress::writeStringPlain(COutStream* output) {
  uint8_t string[kMaxStringLength];
  int32_t length = 0;
  for (int32_t e = writingCode; ; e = entryPrefix[e]) {
    string[length++] = uint8_t(e < 256 ? e : entryCharacter[e]);
    if (e < 256) break;
  }
  while (writtenChars < length) {
    const int r = output->putChar(string[length - 1 - writtenChars]);
    if (r == -1) return 2;
    if (r != 0) return 0;
    ++writtenChars;
  }
  if (previousCode >= 0)
    previousCode = add(previousCode, string[length - 1], windowBase - 1u) ? writingCode : -1;
  else
    previousCode = writingCode;
  previousPosition = windowBase - 1u;   // this string is not in the window
  writingCode = -1;
  writtenChars = 0;
  return 1;
}

int32_t CLZWDecompress::convertDataPlain(CInStream* input, COutStream* output) {
  if (const int32_t r = flush(output); r != 1) return r;
  for (;;) {
    if (writingCode >= 0) {
      const int32_t r = writeStringPlain(output);
      if (r != 1) return r;
    }
    // A bit at a time: while the code's bits match the largest code's, that
    // code's zero bits are not sent.
    const uint32_t largest = uint32_t(usedEntries - 1);
    uint32_t code = 0;
    int32_t taken = 0;
    bool tight = true;
    for (int32_t b = codeBits - 1; b >= 0; --b) {
      if (tight && ((largest >> b) & 1u) == 0) continue;
      if (taken >= bitStream.bitCount) {
        const int32_t r = bitStream.need(taken + 1, input);
        if (r == -1) return 1;
        if (r < 0) return 0;
      }
      const uint32_t bit = bitStream.peekBit(taken++);
      code |= bit << b;
      if (bit == 0) tight = false;
    }
    bitStream.drop(taken);
    writingCode = int32_t(code);
  }
}

int32_t CLZWDecompress::end(COutStream* output) {
  if (writingCode >= 0) {
    const int32_t r = writeStringPlain(output);
    if (r != 1) return r;
  }
  return flush(output);
}

int32_t CLZWDecompress::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                              int32_t& destinationSize, bool finish) {
  int32_t r = convertBufferToBufferThroughStreams(this, source, sourceSize, destination, destinationSize, finish);
  if (destinationSize < 0)
    GTFO("CLZWDecompress::convertBufferToBuffer decompressed %d too many bytes", -destinationSize);
  return r;
}
