#pragma once
// Block best-of codec (compression type "DBC"): the data is cut into blocks of
// at most 8192 bytes, each stored with whichever of the types 0-7 (never 3)
// makes it smallest, ties going to the lower type. Each block is a 12-byte
// header of three little-endian uint32 fields followed by the stored bytes:
//   type (0..7), stored size, uncompressed size (>= stored size; equal for
//   type 0; never above the block size).

#include <cstdint>

#include "core/codec.h"
#include "core/memory_stream.h"

inline constexpr int32_t kDBCHeaderSize = 12;

class CDBCCompress : public CCodec {
public:
  static constexpr int32_t kDefaultBlockSize = 8192;
  static constexpr int32_t kCandidates = 7;  // types 0-7 except 3

  explicit CDBCCompress(int32_t blockSize = kDefaultBlockSize);
  ~CDBCCompress() override;
  void start() override;
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;

private:
  void compressBlock();
  int32_t emit(COutStream* output);  // 1 all out, 2 output full, 0 error

  int32_t blockSize;
  uint8_t* blockBuffer = nullptr;
  int32_t blockLength = 0;
  CCodec* compressors[kCandidates] = {};
  uint8_t* outputBuffers[kCandidates] = {};
  const uint8_t* emitting = nullptr;  // the chosen block, header included
  int32_t emitLength = 0;
  int32_t emitPos = 0;
};

class CDBCDecompress : public CCodec {
public:
  static constexpr int32_t kMaxBlockSize = CDBCCompress::kDefaultBlockSize;

  CDBCDecompress() {}
  ~CDBCDecompress() override;
  void start() override;
  // A malformed header (type above 7 or 3, a type 0 block whose sizes differ,
  // an uncompressed size below the stored size or above the block size) or a
  // block that does not decode to its uncompressed size gives 0, and so does
  // every later call until start.
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;
  // Passes over whole blocks before the target when the input can seek.
  int32_t skipData(CInStream* input, int32_t count, bool finish) override;
  // Whole blocks from memory: 1 when fewer than 12 source bytes remain at a
  // block boundary; 0 when a block is incomplete, does not fit the room left
  // or fails to decode.
  int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                int32_t& destinationSize, bool finish) override;
  // Takes now everything later blocks could want: both block buffers at the
  // largest block size and a decoder of every block type, kept until the
  // codec is released. From then on no block allocates, so a caller that
  // must know its memory before decoding starts (the load manager, which
  // waits for room in the codec heap) has it all. Without the room it is
  // fatal ("Out of memory"), as block decoding is.
  void takeWorkingMemory();

private:
  bool parseHeader(const uint8_t* header);
  int32_t emit(COutStream* output);
  bool decodeBlock();
  CCodec* decoderFor(int32_t type);

  uint8_t* buffer = nullptr;  // the stored bytes of the current block
  int32_t capacity = 0;
  uint8_t* decoded = nullptr;  // the decoded block being emitted
  const uint8_t* emitting = nullptr;
  int32_t type = 0;
  int32_t uncompressedSize = 0;  // of the current block; then bytes still to emit
  int32_t storedMissing = 0;
  int32_t storedRead = 0;
  int32_t skipTarget = 0;
  uint8_t header[kDBCHeaderSize];
  int32_t headerFill = 0;
  bool inBlock = false;
  bool failed = false;
  CCodec* decoder = nullptr;  // kept for consecutive blocks of one type
  int32_t decoderType = -1;
  bool ownsWorkingMemory = false;    // takeWorkingMemory ran
  CCodec* decoders[8] = {};          // then: one per block type other than 0 and 3
};
