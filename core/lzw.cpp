#include "core/lzw.h"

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
  const uint32_t largest = uint32_t(usedEntries - 1);
  uint32_t code = 0;
  int n = 0;
  bool tight = true;
  for (int b = codeBits - 1; b >= 0; --b) {
    if (tight && ((largest >> b) & 1u) == 0) continue;
    if (n >= bitStream.bitCount) {
      int32_t r = bitStream.need(n + 1, input);
      if (r < 0) return r;
    }
    uint32_t bit = bitStream.peekBit(n++);
    code |= bit << b;
    if (bit == 0) tight = false;
  }
  bitStream.drop(n);
  return int32_t(code);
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
  // The string reads from the root down; the links run the other way.
  uint8_t reversed[8192];
  int32_t depth = 0;
  for (int32_t e = writingCode; e >= 0 && depth < int32_t(sizeof(reversed)); e = dictionary.entries[e].prefix)
    reversed[depth++] = uint8_t(dictionary.entries[e].character);
  if (plainWrites) {
    while (writtenChars < depth) {
      int r = output->putChar(reversed[depth - 1 - writtenChars]);
      if (r == -1) return 2;
      if (r != 0) return 0;
      ++writtenChars;
    }
  } else if (writtenChars < depth) {
    uint8_t forward[sizeof reversed];
    const int32_t left = depth - writtenChars;
    for (int32_t i = 0; i < left; ++i) forward[i] = reversed[depth - 1 - writtenChars - i];
    const int w = output->write(forward, left);
    if (w < -1) return 0;
    if (w < left) {   // the output filled part-way, as a byte at a time would find it
      if (w > 0) writtenChars += w;
      return 2;
    }
    writtenChars = depth;
  }
  if (previousCode >= 0)
    previousCode = dictionary.add(reversed[depth - 1], previousCode) ? writingCode : -1;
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
