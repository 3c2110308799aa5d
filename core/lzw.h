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

class CLZWDecompress : public CCodec {
public:
  void start() override;
  // Each code's string goes out in one write; the plain form puts a byte at
  // a time. Both leave the same bytes, results and state.
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t convertDataPlain(CInStream* input, COutStream* output);
  int32_t end(COutStream* output) override;
  int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                int32_t& destinationSize, bool finish) override;

  CLZWDictionary dictionary;

private:
  int32_t writeString(COutStream* output);  // 1 written, 2 output full, 0 error

  bool plainWrites = false;

  int32_t previousCode = -1;
  int32_t writingCode = -1;  // the code whose string is being written
  int32_t writtenChars = 0;  // characters of that string already written
  CBitStream bitStream;
};
