/*
 * Packs data into self-describing blocks and unpacks them. CDBCCompress gathers input into a block
 * of blockSize bytes, runs every candidate compressor on it, and writes the smallest result behind
 * a header of three little-endian 32-bit fields: type, stored size and uncompressed size.
 * CDBCDecompress reads a header, gathers the stored bytes, decodes them with a decoder for that
 * type, and writes the result; a partial write or a short read resumes on the next call. With
 * takeWorkingMemory, buffers and one started decoder per type are made once; otherwise they are
 * made and released per block.
 */
#include "core/codec_dbc.h"

#include <cstring>

#include "core/codec_heap.h"
#include "core/fatal.h"
#include "core/huffman.h"

namespace {

// Candidate i's type is written in its header; when two outputs are the same size, the earlier
// entry wins.
constexpr int32_t kCandidateTypes[CDBCCompress::kCandidates] = {
    kCompressNone, kCompressLZW, kCompressRLE, kCompressHuffman, kCompressFibonacci, kCompressRLE2, kCompressRLE4,
};

void putLE32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

uint32_t getLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Each candidate writes into a buffer of its own, starting past the header room, with blockSize
// bytes of payload space; any failed allocation is fatal.
CDBCCompress::CDBCCompress(int32_t blockSize) : blockSize(blockSize) {
  blockBuffer = static_cast<uint8_t*>(codecHeapAlloc(blockSize));
  if (!blockBuffer) GTFO("CDBCCompress - out of memory");
  for (int32_t i = 0; i < kCandidates; ++i) {
    outputBuffers[i] = static_cast<uint8_t*>(codecHeapAlloc(blockSize + kDBCHeaderSize));
    compressors[i] = getCompressor(kCandidateTypes[i], true);
    if (!outputBuffers[i] || !compressors[i]) GTFO("CDBCCompress - out of memory");
  }
}

CDBCCompress::~CDBCCompress() {
  for (int32_t i = 0; i < kCandidates; ++i) {
    releaseCodec(compressors[i]);
    codecHeapFree(outputBuffers[i]);
  }
  codecHeapFree(blockBuffer);
}

void CDBCCompress::start() {
  blockLength = 0;
  emitting = nullptr;
  emitLength = 0;
  emitPos = 0;
}

// Compresses the block with each candidate. A candidate that does not finish with 1, for example
// because its output does not fit in blockSize bytes, is passed over. Example: if LZW gives 900
// bytes, Huffman gives 1100 and RLE fails on a 2048-byte block, LZW's buffer goes out with the
// fields (LZW, 900, 2048).
void CDBCCompress::compressBlock() {
  int32_t best = -1;
  int32_t bestSize = 0;
  for (int32_t i = 0; i < kCandidates; ++i) {
    CCodec* codec = compressors[i];
    codec->start();
    CInStreamMemory in(blockBuffer, blockLength);
    COutStreamMemory out(outputBuffers[i] + kDBCHeaderSize, blockSize);
    int32_t r = codec->convertData(&in, &out);
    if (r == 1) r = codec->end(&out);
    if (r != 1) continue;
    if (best < 0 || out.tell() < bestSize) {
      best = i;
      bestSize = out.tell();
    }
  }
  if (best < 0) GTFO("Hell froze");
  uint8_t* chosen = outputBuffers[best];
  putLE32(chosen, uint32_t(kCandidateTypes[best]));
  putLE32(chosen + 4, uint32_t(bestSize));
  putLE32(chosen + 8, uint32_t(blockLength));
  emitting = chosen;
  emitLength = kDBCHeaderSize + bestSize;
  emitPos = 0;
  blockLength = 0;
}

// A write that takes nothing gives 2 and leaves emitPos where it is, so the next call goes on from
// there.
int32_t CDBCCompress::emit(COutStream* output) {
  while (emitting && emitPos < emitLength) {
    int r = output->write(emitting + emitPos, emitLength - emitPos);
    if (r == -1 || r == 0) return 2;
    if (r < 0) return 0;
    emitPos += r;
  }
  emitting = nullptr;
  return 1;
}

// Input that runs out before a block is full stays in blockBuffer; only end compresses such a
// short block.
int32_t CDBCCompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int32_t r = emit(output);
    if (r != 1) return r;
    while (blockLength < blockSize) {
      int n = input->read(blockBuffer + blockLength, blockSize - blockLength);
      if (n == -1 || n == 0) return 1;
      if (n < 0) return 0;
      blockLength += n;
    }
    compressBlock();
  }
}

int32_t CDBCCompress::end(COutStream* output) {
  int32_t r = emit(output);
  if (r != 1) return r;
  if (blockLength > 0) {
    compressBlock();
    return emit(output);
  }
  return 1;
}

// ---------------------------------------------------------------------------

CDBCDecompress::~CDBCDecompress() {
  for (CCodec* kept : decoders) releaseCodec(kept);
  releaseCodec(decoder);
  codecHeapFree(decoded);
  codecHeapFree(buffer);
}

// Owned working memory is kept for the next stream; otherwise the decoded block is freed here.
void CDBCDecompress::start() {
  if (!ownsWorkingMemory) {
    codecHeapFree(decoded);
    decoded = nullptr;
  }
  emitting = nullptr;
  type = 0;
  uncompressedSize = 0;
  storedMissing = 0;
  storedRead = 0;
  skipTarget = 0;
  headerFill = 0;
  inBlock = false;
  failed = false;
}

// Rejects any header this decoder cannot hold. Example: type 0 with stored 100 and uncompressed
// 100 passes, but stored 100 with uncompressed 120 fails the type-0 check.
bool CDBCDecompress::parseHeader(const uint8_t* h) {
  uint32_t t = getLE32(h);
  uint32_t stored = getLE32(h + 4);
  uint32_t unc = getLE32(h + 8);
  // Type 3 would nest this decoder inside itself; the compressor never writes it.
  if (t > 7 || t == kCompressDBC) return false;
  // The stored bytes may never exceed the decoded size, which also bounds the buffer that holds
  // them.
  if (stored > 0x7fffffffu || unc < stored) return false;
  // The decoded block is allocated at this size: no block is larger.
  if (unc > uint32_t(kMaxBlockSize)) return false;
  // Type 0 is emitted straight from the stored bytes.
  if (t == kCompressNone && unc != stored) return false;
  type = int32_t(t);
  storedMissing = int32_t(stored);
  uncompressedSize = int32_t(unc);
  return true;
}

// Sizes both buffers for the largest block, so later blocks allocate nothing. Each decoder is
// started once here.
void CDBCDecompress::takeWorkingMemory() {
  if (ownsWorkingMemory) return;
  if (capacity < kMaxBlockSize) {
    codecHeapFree(buffer);
    buffer = static_cast<uint8_t*>(codecHeapAlloc(kMaxBlockSize));
    if (!buffer) GTFO("Out of memory!");
    capacity = kMaxBlockSize;
  }
  codecHeapFree(decoded);
  decoded = static_cast<uint8_t*>(codecHeapAlloc(kMaxBlockSize));
  if (!decoded) GTFO("Out of memory!");
  // A decoder's tables are taken when it starts (the LZW dictionary).
  for (int32_t t = kCompressLZW; t <= kCompressRLE4; ++t) {
    if (t == kCompressDBC) continue;
    decoders[t] = getCompressor(t, false);
    if (!decoders[t]) GTFO("Out of memory");
    decoders[t]->start();
  }
  ownsWorkingMemory = true;
}

// Without working memory, one decoder is kept and is replaced only when the block type changes.
CCodec* CDBCDecompress::decoderFor(int32_t blockType) {
  if (ownsWorkingMemory) return decoders[blockType];
  if (decoder && decoderType == blockType) return decoder;
  releaseCodec(decoder);
  decoder = getCompressor(blockType, false);
  if (!decoder) GTFO("Out of memory");
  decoderType = blockType;
  return decoder;
}

// Stored blocks are emitted straight from buffer. Others are decoded into decoded, which is
// exactly uncompressedSize bytes here unless it is owned at full size.
bool CDBCDecompress::decodeBlock() {
  if (type == kCompressNone) {
    emitting = buffer;
    return true;
  }
  if (!ownsWorkingMemory) {
    codecHeapFree(decoded);
    decoded = static_cast<uint8_t*>(codecHeapAlloc(uncompressedSize > 0 ? uncompressedSize : 1));
    if (!decoded) GTFO("Out of memory!");
  }
  CCodec* codec = decoderFor(type);
  codec->start();
  if (type == kCompressHuffman) static_cast<CHuffmanDecompress*>(codec)->setOutputLimit(uncompressedSize);
  int32_t source = storedRead;
  int32_t room = uncompressedSize;
  // room counts down from the block's size; it must reach zero, and the Huffman limit set above
  // keeps the decoder from going past it.
  int32_t r = codec->convertBufferToBuffer(buffer, source, decoded, room, true);
  if (!ownsWorkingMemory) {
    releaseCodec(decoder);
    decoder = nullptr;
    decoderType = -1;
  }
  // A block that fails or comes out short would emit bytes never decoded.
  if (r == 0 || room != 0) return false;
  emitting = decoded;
  return true;
}

// uncompressedSize counts down the bytes not yet written and emitting moves forward, so a partial
// write resumes where it stopped.
int32_t CDBCDecompress::emit(COutStream* output) {
  while (emitting && uncompressedSize > 0) {
    int r = output->write(emitting, uncompressedSize);
    if (r == -1 || r == 0) return 2;
    if (r < 0) return 0;
    emitting += r;
    uncompressedSize -= r;
  }
  if (emitting) {
    emitting = nullptr;
    inBlock = false;
  }
  return 1;
}

// Works through each block in order: header, stored bytes, decode, emit. The state is kept in
// fields, so input or output running short returns and resumes at the same step.
int32_t CDBCDecompress::convertData(CInStream* input, COutStream* output) {
  if (failed) return 0;
  for (;;) {
    int32_t r = emit(output);
    if (r != 1) return r;
    if (inBlock) {
      while (storedMissing > 0) {
        int n = input->read(buffer + storedRead, storedMissing);
        if (n == -1 || n == 0) return 1;
        if (n < 0) return 0;
        storedRead += n;
        storedMissing -= n;
      }
      if (!decodeBlock()) {
        failed = true;
        return 0;
      }
      if (uncompressedSize == 0) {
        emitting = nullptr;
        inBlock = false;
      }
      continue;
    }
    // headerFill survives across calls, so a header split between two inputs is put together here.
    while (headerFill < kDBCHeaderSize) {
      int c = input->getChar();
      if (c == -1) return 1;
      if (c < 0) return 0;
      header[headerFill++] = uint8_t(c);
    }
    headerFill = 0;
    // A bad header sets failed, and every later call then returns 0.
    if (!parseHeader(header)) {
      failed = true;
      return 0;
    }
    // While skipping, a block is seeked over on both sides without being decoded, provided it ends
    // at or before the target. Example: output at 1000 and a 500-byte block with a target of 2000
    // is skipped, since 1500 <= 2000; a target of 1200 decodes it instead.
    if (skipTarget > 0) {
      int here = output->tell();
      if (here >= 0 && (long long)here + uncompressedSize <= skipTarget && input->seek(storedMissing, 1) == 1) {
        output->seek(uncompressedSize, 1);
        continue;
      }
    }
    // The stored-bytes buffer only ever grows.
    if (capacity < storedMissing) {
      codecHeapFree(buffer);
      buffer = static_cast<uint8_t*>(codecHeapAlloc(storedMissing));
      if (!buffer) GTFO("Out of memory!");
      capacity = storedMissing;
    }
    storedRead = 0;
    inBlock = true;
  }
}

int32_t CDBCDecompress::end(COutStream* output) {
  if (failed) return 0;
  return emit(output);
}

// skipTarget lets convertData seek over whole blocks while the base class skips; it is cleared
// again before returning.
int32_t CDBCDecompress::skipData(CInStream* input, int32_t count, bool finish) {
  skipTarget = count;
  int32_t r = CCodec::skipData(input, count, false);
  skipTarget = 0;
  return r;
}

// Decodes whole blocks from one buffer into another. Each block must fit in both the source and
// the destination space left. It stops, with sourceSize left over, once fewer than a header's
// bytes remain.
int32_t CDBCDecompress::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                              int32_t& destinationSize, bool finish) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  uint8_t* dst = static_cast<uint8_t*>(destination);
  int32_t result = 1;
  while (sourceSize >= kDBCHeaderSize) {
    if (!parseHeader(src)) {
      result = 0;
      break;
    }
    const int32_t stored = storedMissing;
    const int32_t unc = uncompressedSize;
    // Clearing these keeps the streaming path from seeing counts left over from this call.
    storedMissing = 0;
    uncompressedSize = 0;
    if (stored > sourceSize - kDBCHeaderSize || unc > destinationSize) {
      result = 0;
      break;
    }
    const uint8_t* payload = src + kDBCHeaderSize;
    if (type == kCompressNone) {
      std::memcpy(dst, payload, size_t(stored));
    } else {
      CCodec* codec = decoderFor(type);
      codec->start();
      if (type == kCompressHuffman) static_cast<CHuffmanDecompress*>(codec)->setOutputLimit(unc);
      int32_t in = stored;
      int32_t room = unc;
      int32_t r = codec->convertBufferToBuffer(payload, in, dst, room, true);
      if (r == 0 || room != 0) {
        result = 0;
        break;
      }
    }
    src += kDBCHeaderSize + stored;
    sourceSize -= kDBCHeaderSize + stored;
    dst += unc;
    destinationSize -= unc;
  }
  releaseCodec(decoder);
  decoder = nullptr;
  decoderType = -1;
  if (destinationSize < 0)
    GTFO("CDBCDecompress::convertBufferToBuffer decompressed %d too many bytes", -destinationSize);
  return result;
}
