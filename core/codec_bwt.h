#pragma once
// Burrows-Wheeler block transform and move-to-front, the first stages of the
// BZip chains.
//
// Burrows-Wheeler block (32-bit fields big-endian):
//   count (4)           n + 1, where n (1..2048) is the number of data bytes
//   last column (n + 1) per row of the sorted suffixes, the byte before the
//                       suffix; the row of the whole block holds 0x3F
//   firstRow (4)        row of the suffix that starts at position 1
//   primaryRow (4)      row of the suffix that starts at position 0
// Suffixes compare byte by byte as unsigned values; a suffix that is a prefix
// of another sorts after it (so the empty suffix is last).

#include <cstdint>

#include "core/codec.h"

class CUnMoveToFront;

class CBurrowsWheeler : public CCodec {
public:
  static constexpr int32_t kBlockSize = 2048;

  void start() override;
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;

private:
  void sortBlock();
  int32_t emit(COutStream* output);  // 1 block out, 2 output full, 0 error
  uint8_t emitByte(int32_t at) const;

  int32_t blockSize = kBlockSize;
  uint8_t block[kBlockSize];
  int32_t rows[kBlockSize + 1];
  int32_t blockLength = 0;
  int32_t outputPos = -1;  // -1: no block being emitted
  int32_t firstRow = 0;
  int32_t primaryRow = 0;
};

class CUnBurrowsWheeler : public CCodec {
public:
  static constexpr int32_t kBlockSize = 2048;

  void start() override;
  // A count below 1 or above 2049, or a row outside the block, gives 0.
  // Builds the successor table counting four quarters of the block side by
  // side and writes the block's bytes in one write.
  int32_t convertData(CInStream* input, COutStream* output) override;
  // The simple form: one count at a time, a byte at a time out. Same
  // results, input taken and bytes.
  int32_t convertDataPlain(CInStream* input, COutStream* output);
  // The move-to-front stage that feeds this one, run in the same pass: its
  // `available` positions are decoded straight into the block (no buffer
  // between the two).
  // `taken` goes back as the positions used, which is what this stage would
  // take of the decoded bytes; the result and the output are the two stages'
  // in a row.
  int32_t convertFromPositions(CUnMoveToFront& positions, const uint8_t* input, int32_t available, int32_t& taken,
                               COutStream* output);
  // Finishes a block being emitted; a block whose bytes never arrived is
  // dropped (the stream ended early).
  int32_t end(COutStream* output) override;

  // For the BZip-Huffman chain: the zero padding of the Huffman stream's last
  // byte can decode as up to seven stray symbols, which the run-length stage
  // before this one expands to at most kPaddingTail bytes after the last
  // block. With this set, a malformed header starts such a tail: its bytes
  // are dropped, and it is an error only if the stream goes on past that
  // bound. Kept across start.
  static constexpr int32_t kPaddingTail = 3 * 128;
  void setAcceptTrailingPadding(bool accept) { acceptTrailingPadding = accept; }

private:
  // The block is counted and placed in this many parts side by side, each
  // with counters of its own: a run of one byte would otherwise wait on a
  // single counter at every step.
  static constexpr int32_t kParts = 4;

  bool buildSuccessors();
  void buildSuccessorsPlain();
  void countColumn(uint16_t (*halves)[2][256]) const;
  // A header field in: -1 go on, 0 error, 1 a padding tail begins.
  int32_t takeField(uint32_t value);
  int32_t emitBlock(COutStream* output);       // 1 done, 2 output full, 0 error
  int32_t emitBlockPlain(COutStream* output);
  // A malformed header: 0, or 1 when it may begin a padding tail whose first
  // `used` bytes are already read.
  int32_t malformed(int32_t used);
  int32_t skipTail(CInStream* input);  // 1 input used up, 0 the tail is too long
  int32_t skipTailPositions(CUnMoveToFront& positions, const uint8_t* input, int32_t available, int32_t& taken);

  int32_t blockSize = kBlockSize;
  bool plainForm = false;
  bool acceptTrailingPadding = false;
  int32_t tailLeft = -1;  // bytes of a padding tail still allowed; -1 none
  int32_t count = 0;
  int32_t received = 0;     // bytes of the current block part read so far
  int32_t phase = 0;        // 0 count, 1 last column, 2 firstRow, 3 primaryRow, 4 emitting
  uint8_t field[4];
  uint8_t lastColumn[kBlockSize + 1];
  uint16_t successor[kBlockSize + 1];
  uint16_t predecessor[kBlockSize + 1];  // the inverse of successor
  int32_t partLength = 1;
  int32_t outputPos = 0;    // bytes of the block emitted
  int32_t row = 0;
  int32_t firstRow = -1;
  int32_t primaryRow = -1;
};

class CMoveToFront : public CCodec {
public:
  void start() override;
  int32_t convertData(CInStream* input, COutStream* output) override;

private:
  uint8_t table[256];
};

class CUnMoveToFront : public CCodec {
public:
  void start() override;
  // From a memory stream's bytes in place, a chunk at a time in one write;
  // other input goes the simple way.
  int32_t convertData(CInStream* input, COutStream* output) override;
  // The simple form: a byte at a time. Same results, input taken and bytes.
  int32_t convertDataPlain(CInStream* input, COutStream* output);

  // `count` positions into bytes, the table moving on as it goes.
  void decode(const uint8_t* positions, int32_t count, uint8_t* bytes);

private:
  static constexpr int32_t kChunk = 2048;

  uint8_t table[256];
};

// The inverse move-to-front's inner loops: CUnMoveToFront runs the widest
// one this machine has; tests hold each to the plain form.
enum EMoveToFrontKernel : int32_t {
  kMoveToFrontScalar = 0,
  kMoveToFrontSsse3 = 1,    // the table's first 16 entries in a register
  kMoveToFrontAvx512 = 2,   // the whole table in registers (needs VBMI)
};
bool moveToFrontKernelRuns(EMoveToFrontKernel kernel);
// `n` positions into bytes with the 256-byte table given, which moves on.
void moveToFrontDecode(EMoveToFrontKernel kernel, uint8_t* table, const uint8_t* positions, int32_t n,
                       uint8_t* bytes);
