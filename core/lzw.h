#pragma once
// LZW with an economical variable-width code. The dictionary starts with the
// 256 single-byte entries, grows one entry per code (added one code later than
// plain LZW, so a code never names the entry being built) and resets when it
// reaches its maximum (8192). A code is sent in at most the current width,
// most significant first, leaving out the bits that the largest possible code
// forces to 0 (see writeCode). No end code: the stream ends with the data.

#include <cstdint>

#include "core/bit_stream.h"
#include "core/codec.h"

struct SLZWEntry {
  int32_t character;    // last byte of the entry's string
  int32_t prefix;       // entry of the string without its last byte; -1 for single bytes
  int32_t firstChild;   // most recently added extension of this entry; -1 none
  int32_t nextSibling;  // next entry with the same prefix; -1 none
};

class CLZWDictionary {
public:
  explicit CLZWDictionary(int32_t maxEntries = 8192, int32_t initialBits = 8)
      : maxEntries(maxEntries), initialBits(initialBits) {}
  ~CLZWDictionary();

  // Resets to the 256 single-byte entries; takes the entry array from the
  // codec heap the first time (fatal "CLZWDictionary::init - out of memory").
  void init();
  void reset();
  // Adds (character, prefix); false when the dictionary was full and has been
  // reset instead.
  bool add(int32_t character, int32_t prefix);
  int32_t firstCharacter(int32_t code) const;

  // Writes a code economically for the current size: the result of
  // CBitStream::put.
  int32_t writeCode(CBitStream& bitStream, int32_t code, COutStream* output) const;
  // Reads a code economically: the code, or the input's negative result with
  // every bit kept (-1: not enough bits yet).
  int32_t readCode(CBitStream& bitStream, CInStream* input) const;

  int32_t maxEntries;
  int32_t initialBits;
  int32_t codeBits = 8;
  int32_t usedEntries = 0;
  SLZWEntry* entries = nullptr;

private:
  int32_t allocatedEntries = 0;
};

class CLZWCompress : public CCodec {
public:
  void start() override;
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;

  CLZWDictionary dictionary;

private:
  int32_t writeWaiting(COutStream* output);

  int32_t match = -1;         // entry of the current match
  int32_t waitingCode = -1;   // a code to write before anything else
  int32_t endingByte = 0;     // the byte that ended the waiting code's match
  int32_t previousCode = -1;  // the code written before, for the next addition
  bool lastCodeWritten = false;
  CBitStream bitStream;
};

// Decodes with tables of its own rather than the linked entries: nothing
// searches them, but each entry keeps its string's length and where in a
// window of recent output the string was last written, so a code's string is
// one copy. An entry whose string has left the window is rebuilt from the
// nearest prefix still in it and becomes recent again.
//
// Invariants between calls: every entry below usedEntries has its prefix at
// a lower index (a walk down prefixes ends at a single byte) and a length one
// more than its prefix's; an entry whose position lies in the window
// [windowBase, windowBase + windowFill) has its whole string there; the last
// `unwritten` bytes of the window are decoded but not yet out.
class CLZWDecompress : public CCodec {
public:
  static constexpr int32_t kMaxEntries = 8192;
  static constexpr int32_t kInitialBits = 8;
  static constexpr int32_t kMaxStringLength = kMaxEntries - 256 + 1;  // each addition is one longer at most

  ~CLZWDecompress() override;
  // Takes the tables from the codec heap the first time (fatal
  // "CLZWDictionary::init - out of memory"), the same 128 KB the linked
  // dictionary takes.
  void start() override;
  // Decodes as many codes as the output takes at once and writes them in one
  // write when the output is a memory stream (it knows its room), a code at a
  // time otherwise; reads a memory stream's bytes in place. Each call takes
  // exactly the input, gives the same result and leaves the same bytes as the
  // plain form.
  int32_t convertData(CInStream* input, COutStream* output) override;
  // The simple form: codes a bit at a time, strings walked down their
  // prefixes and put a byte at a time. Either form may follow the other.
  int32_t convertDataPlain(CInStream* input, COutStream* output);
  int32_t end(COutStream* output) override;
  int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                int32_t& destinationSize, bool finish) override;

  int32_t codeBits = kInitialBits;
  int32_t usedEntries = 256;

private:
  static constexpr int32_t kTablesSize = 131072;
  static constexpr int32_t kWindowSlack = 16;                   // copies run up to 15 bytes past a string
  static constexpr int32_t kEntryBytes = 4 + 2 + 2 + 1;        // position, length, prefix, character
  static constexpr int32_t kWindowSize = kTablesSize - kMaxEntries * kEntryBytes - kWindowSlack;
  static constexpr int32_t kWindowKeep = kWindowSize / 2;       // kept when the window moves on

  // The entry (prefix, first character) whose string starts at `position`;
  // false when the dictionary was full and has been reset instead.
  bool add(int32_t prefix, int32_t firstCharacter, uint32_t position);
  // The string of a code whose own copy has left the window, into `to`.
  void rebuild(int32_t code, int32_t length, uint8_t* to) const;
  int32_t flush(COutStream* output);                            // 1 all out, 2 output full, 0 error
  int32_t writeStringPlain(COutStream* output);                 // 1 written, 2 output full, 0 error
  bool inWindow(uint32_t position) const { return position - windowBase < uint32_t(windowFill); }

  int32_t previousCode = -1;
  uint32_t previousPosition = 0;   // where the previous code's string starts, if in the window
  int32_t writingCode = -1;        // plain form: the code whose string is being written
  int32_t writtenChars = 0;        // plain form: characters of that string already written
  CBitStream bitStream;

  uint8_t* tables = nullptr;       // one codec heap block holding the arrays below
  uint32_t* entryPosition = nullptr;
  uint16_t* entryLength = nullptr;
  uint16_t* entryPrefix = nullptr;
  uint8_t* entryCharacter = nullptr;
  uint8_t* window = nullptr;       // kWindowSize + kWindowSlack bytes
  uint32_t windowBase = 0;         // stream position of window[0]; positions wrap at 4 GB, far more than a dictionary's life
  int32_t windowFill = 0;
  int32_t unwritten = 0;
};
