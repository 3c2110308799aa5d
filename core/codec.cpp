#include "core/codec.h"

#include <cstdarg>
#include <cstring>
#include <typeinfo>

#include "core/armour.h"
#include "core/codec_bwt.h"
#include "core/codec_dbc.h"
#include "core/codec_heap.h"
#include "core/fatal.h"
#include "core/fibonacci.h"
#include "core/file_stream.h"
#include "core/huffman.h"
#include "core/lzw.h"
#include "core/memory_stream.h"
#include "core/rle.h"

const char* const compressorNames[kNumCompressionTypes] = {
    "None", "LZW", "RLE", "DBC", "Huffman", "Fibonacci", "RLE2", "RLE4", "BZip-Huffman", "BZip-LZW", "BZip-Fibonacci",
};

namespace {

// Output that keeps nothing and accepts at most `limit` bytes; it can be
// moved forward, which is how the block decoder passes over whole blocks
// while skipping. Same contract as the file layer's count stream.
class CSkipCounter : public COutStream {
public:
  explicit CSkipCounter(int limit) : m_nLimit(limit) {}
  int putChar(uint8_t) override {
    if (m_nPos >= m_nLimit) return -1;
    ++m_nPos;
    return 0;
  }
  int write(const void*, int count) override {
    if (count < 1) return 0;
    if (m_nPos >= m_nLimit) return -1;
    if (count > m_nLimit - m_nPos) count = m_nLimit - m_nPos;
    m_nPos += count;
    return count;
  }
  int seek(int offset, int origin) override {
    long long target = origin == 0 ? offset : origin == 1 ? (long long)m_nPos + offset : -1;
    if (target < 0 || target > m_nLimit) return 0;
    m_nPos = int(target);
    return 1;
  }
  int tell() override { return m_nPos; }
  int limit() const { return m_nLimit; }

private:
  int m_nLimit;
  int m_nPos = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// CCodec base forms

namespace {

constexpr int kCopyBlock = 4096;  // bytes a block copy moves through its own buffer

// A lower bound on what `output` takes before it reports itself full, for
// the outputs whose room is known; -1 for any other. A growable memory
// stream takes at least what its block still holds.
int knownRoom(COutStream* output) {
  if (COutStreamMemory* memory = plainMemoryOutput(output)) return memory->capacity() - memory->tell();
  if (output && typeid(*output) == typeid(CSkipCounter)) {
    CSkipCounter* counter = static_cast<CSkipCounter*>(output);
    return counter->limit() - counter->tell();
  }
  return -1;
}

// One byte through getChar and putChar: 1 the input ended, 0 an error, 2 the
// output is full (the byte goes back to the input), -1 a byte was copied.
int32_t copyOneByte(CInStream* input, COutStream* output) {
  int c = input->getChar();
  if (c == -1) return 1;
  if (c < 0) return 0;
  int r = output->putChar(uint8_t(c));
  if (r == 0) return -1;
  input->ungetChar(c);
  return r == -1 ? 2 : 0;
}

}  // namespace

// Moves blocks where no byte can be lost by it: from a memory input, whose
// position moves on by exactly what the output took, or into an output whose
// room is known, so that a block read is a block written. Every other case,
// and whatever a block could not settle (an output full or failing part way,
// an input that gave no block), goes a byte at a time; so the results, the
// bytes each stream has taken and where the input stands afterwards are
// those of the byte-at-a-time copy.
int32_t CCodec::convertData(CInStream* input, COutStream* output) {
  if (CInStreamMemory* memory = plainMemoryInput(input)) {
    const uint8_t* data = memory->data();
    const int length = memory->getLength();
    for (;;) {
      const int at = memory->tell(), left = length - at;
      if (left <= 0) return 1;
      int taken = output->write(data + at, left);
      if (taken > left) taken = left;
      if (taken > 0) memory->seek(taken, 1);
      if (taken == left) return 1;
      const int32_t r = copyOneByte(input, output);
      if (r >= 0) return r;
    }
  }
  uint8_t block[kCopyBlock];
  for (;;) {
    const int room = knownRoom(output);
    if (room > 0) {
      // The end of the input or a failed read is left to the byte copy,
      // which reports it as getChar sees it.
      const int n = input->read(block, room < kCopyBlock ? room : kCopyBlock);
      if (n > 0) {
        // Within the room the output takes all of it; a memory stream that
        // could not is broken, and the bytes read are gone either way.
        if (output->write(block, n) != n) return 0;
        continue;
      }
    }
    const int32_t r = copyOneByte(input, output);
    if (r >= 0) return r;
  }
}

int32_t CCodec::skipData(CInStream* input, int32_t count, bool finish) {
  CSkipCounter counter(count < 0 ? 0 : count);
  int32_t r = convertData(input, &counter);
  if (r == 1 && finish) r = end(&counter);
  return r == 0 ? -1 : counter.tell();
}

int32_t CCodec::convertToBuffer(CInStream* input, void* buffer, int32_t& size, bool finish) {
  COutStreamMemory out(buffer, size);
  int32_t r = convertData(input, &out);
  if (r == 1 && finish && end(&out) != 1) r = 0;
  size -= out.tell();
  return r == 1 ? 1 : 0;
}

int32_t CCodec::convertFromBuffer(const void* buffer, int32_t& size, COutStream* output) {
  CInStreamMemory in(buffer, size);
  int32_t r = convertData(&in, output);
  size -= in.tell();
  return r == 1 ? 1 : 0;
}

int32_t CCodec::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                      int32_t& destinationSize, bool finish) {
  CInStreamMemory in(source, sourceSize);
  int32_t r = convertToBuffer(&in, destination, destinationSize, finish);
  sourceSize -= in.tell();
  return r;
}

bool CCodec::convertFileToFile(const char* sourcePath, const char* destinationPath) {
  CInStreamFile source;
  if (!source.open(sourcePath, eFileModeBinary)) return false;
  COutStreamFile destination;
  if (!destination.open(destinationPath, "wb")) return false;
  start();
  if (convertData(&source, &destination) != 1) return false;
  if (end(&destination) != 1) return false;
  return destination.close() == 1;
}

bool CCodec::endToBuffer(void* buffer, int32_t& size) {
  COutStreamMemory out(buffer, size);
  int32_t r = end(&out);
  size -= out.tell();
  return r == 1;
}

CInStreamMemory* plainMemoryInput(CInStream* input) {
  if (!input || typeid(*input) != typeid(CInStreamMemory)) return nullptr;
  CInStreamMemory* memory = static_cast<CInStreamMemory*>(input);
  return memory->ok() ? memory : nullptr;
}

COutStreamMemory* plainMemoryOutput(COutStream* output) {
  return output && typeid(*output) == typeid(COutStreamMemory) ? static_cast<COutStreamMemory*>(output) : nullptr;
}

int32_t convertBufferToBufferThroughStreams(CCodec* codec, const void* source, int32_t& sourceSize,
                                            void* destination, int32_t& destinationSize, bool finish) {
  CInStreamMemory in(source, sourceSize);
  COutStreamMemory out(destination, destinationSize);
  int32_t r = codec->convertData(&in, &out);
  if (r == 1 && finish) r = codec->end(&out);
  sourceSize -= in.tell();
  destinationSize -= out.tell();
  return r;
}

// ---------------------------------------------------------------------------
// Factories

namespace {

template <class T, class... Args>
CCodec* makeCodec(Args&&... args) {
  T* codec = codecHeapNew<T>(std::forward<Args>(args)...);
  if (!codec) GTFO("Out of memory allocating codec");
  return codec;
}

CCodec* makeRLE(int32_t unitSize, bool compress) {
  CCodec* codec = compress ? static_cast<CCodec*>(codecHeapNew<CRLECompress>(unitSize))
                           : static_cast<CCodec*>(codecHeapNew<CRLEDecompress>(unitSize));
  if (!codec) GTFO("Out of codec memory");
  return codec;
}

CPipeCodec* makePipe() {
  CPipeCodec* pipe = codecHeapNew<CPipeCodec>();
  if (!pipe) GTFO("Out of codec memory");
  return pipe;
}

}  // namespace

CCodec* getCodec(int32_t kind, bool compress) {
  CCodec* codec = nullptr;
  switch (kind) {
    case kCodecCopy: codec = makeCodec<CCodec>(); break;
    case kCodecLZW:
      codec = compress ? makeCodec<CLZWCompress>() : makeCodec<CLZWDecompress>();
      break;
    case kCodecRLE:
      codec = compress ? makeCodec<CRLECompress>(1) : makeCodec<CRLEDecompress>(1);
      break;
    case kCodecBurrowsWheeler:
      codec = compress ? makeCodec<CBurrowsWheeler>() : makeCodec<CUnBurrowsWheeler>();
      break;
    case kCodecMoveToFront:
      codec = compress ? makeCodec<CMoveToFront>() : makeCodec<CUnMoveToFront>();
      codec->start();
      break;
    case kCodecAsciiArmor:
      codec = compress ? makeCodec<CAsciiArmor>() : makeCodec<CAsciiUnarmor>();
      break;
    case kCodecPipe:
      codec = makeCodec<CPipeCodec>();
      codec->start();
      break;
    case kCodecTextScramble: codec = makeCodec<CTextScrambler>(compress); break;
    case kCodecFibonacci:
      codec = compress ? makeCodec<CFiboCompress>() : makeCodec<CFiboDecompress>();
      break;
    case kCodecDBC:
      if (compress) {
        codec = makeCodec<CDBCCompress>(CDBCCompress::kDefaultBlockSize);
      } else {
        codec = makeCodec<CDBCDecompress>();
        codec->start();
      }
      break;
    case kCodecHuffman:
      codec = compress ? makeCodec<CHuffmanCompress>() : makeCodec<CHuffmanDecompress>();
      break;
    default: GTFO("Invalid codec type specified for getCodec");
  }
  return codec;
}

CCodec* getCompressor(int32_t type, bool compress) {
  const int c = compress ? 1 : 0;
  switch (type) {
    case kCompressNone: return getCodec(kCodecCopy, compress);
    case kCompressLZW: return getCodec(kCodecLZW, compress);
    case kCompressRLE: return makeRLE(1, compress);
    case kCompressDBC: return getCodec(kCodecDBC, compress);
    case kCompressHuffman: return getCodec(kCodecHuffman, compress);
    case kCompressFibonacci: return getCodec(kCodecFibonacci, compress);
    case kCompressRLE2: return makeRLE(2, compress);
    case kCompressRLE4: return makeRLE(4, compress);
    case kCompressBZipHuffman: {
      CPipeCodec* pipe = makePipe();
      if (compress) {
        pipe->setCodecs(5, kCodecRLE, c, kCodecBurrowsWheeler, c, kCodecMoveToFront, c, kCodecRLE, c, kCodecHuffman, c);
      } else {
        pipe->setCodecs(5, kCodecHuffman, c, kCodecRLE, c, kCodecMoveToFront, c, kCodecBurrowsWheeler, c, kCodecRLE, c);
        // The Huffman stream has no end mark and the zero padding of its last
        // byte can decode as up to seven stray bytes after the last block:
        // the stages they reach drop such an incomplete or malformed tail.
        static_cast<CRLEDecompress*>(pipe->getStage(1))->setAcceptTrailingPadding(true);
        static_cast<CUnBurrowsWheeler*>(pipe->getStage(3))->setAcceptTrailingPadding(true);
      }
      return pipe;
    }
    case kCompressBZipLZW: {
      CPipeCodec* pipe = makePipe();
      if (compress)
        pipe->setCodecs(3, kCodecBurrowsWheeler, c, kCodecMoveToFront, c, kCodecLZW, c);
      else
        pipe->setCodecs(3, kCodecLZW, c, kCodecMoveToFront, c, kCodecBurrowsWheeler, c);
      return pipe;
    }
    case kCompressBZipFibonacci: {
      CPipeCodec* pipe = makePipe();
      if (compress)
        pipe->setCodecs(5, kCodecRLE, c, kCodecBurrowsWheeler, c, kCodecMoveToFront, c, kCodecRLE, c, kCodecFibonacci, c);
      else
        pipe->setCodecs(5, kCodecFibonacci, c, kCodecRLE, c, kCodecMoveToFront, c, kCodecBurrowsWheeler, c, kCodecRLE, c);
      return pipe;
    }
    default: GTFO("Invalid compression type specified for getCompressor");
  }
}

void releaseCodec(CCodec* codec) {
  if (!codec) return;
  void* block = dynamic_cast<void*>(codec);  // the object's start, whatever its bases
  codec->~CCodec();
  codecHeapFree(block);
}

// ---------------------------------------------------------------------------
// CPipeCodec

CPipeCodec::~CPipeCodec() { setCodecs(0); }

void CPipeCodec::releaseChain() {
  for (int32_t i = 0; i < codecCount; ++i) {
    releaseCodec(codecs[i]);
    codecs[i] = nullptr;
  }
}

void CPipeCodec::setCodecs(int32_t count, ...) {
  if (count < 0) count = 0;
  if (codecs) releaseChain();
  if (count != codecCount || count == 0) {
    codecHeapFree(codecs);
    codecs = nullptr;
  }
  if (count != codecCount || count < 2) {
    if (stageBuffers) {
      for (int32_t i = 0; i < codecCount - 1; ++i) codecHeapFree(stageBuffers[i]);
      codecHeapFree(stageBuffers);
    }
    codecHeapFree(stageFill);
    stageBuffers = nullptr;
    stageFill = nullptr;
  }
  codecCount = count;
  finishedCount = 0;
  fusedStage = -1;
  if (count == 0) return;

  if (!codecs) {
    codecs = static_cast<CCodec**>(codecHeapAlloc(int(sizeof(CCodec*)) * count));
    if (!codecs) GTFO("Out of codec memory");
    for (int32_t i = 0; i < count; ++i) codecs[i] = nullptr;
  }
  if (count >= 2 && !stageBuffers) {
    stageBuffers = static_cast<uint8_t**>(codecHeapAlloc(int(sizeof(uint8_t*)) * (count - 1)));
    stageFill = static_cast<int32_t*>(codecHeapAlloc(int(sizeof(int32_t)) * (count - 1)));
    if (!stageBuffers || !stageFill) GTFO("Out of codec memory");
    for (int32_t i = 0; i < count - 1; ++i) {
      stageBuffers[i] = static_cast<uint8_t*>(codecHeapAlloc(kStageBufferSize));
      if (!stageBuffers[i]) GTFO("Out of codec memory");
      stageFill[i] = 0;
    }
  }
  va_list args;
  va_start(args, count);
  for (int32_t i = 0; i < count; ++i) {
    int kind = va_arg(args, int);
    int flag = va_arg(args, int);
    codecs[i] = getCodec(kind, flag != 0);
    if (!codecs[i]) GTFO("Error allocating codec type %d", kind);
  }
  va_end(args);
  fusedStage = -1;
  for (int32_t i = 1; i + 1 < count && fusedStage < 0; ++i)
    if (typeid(*codecs[i]) == typeid(CUnMoveToFront) && typeid(*codecs[i + 1]) == typeid(CUnBurrowsWheeler))
      fusedStage = i;
}

void CPipeCodec::start() {
  for (int32_t i = 0; i < codecCount; ++i) codecs[i]->start();
  for (int32_t i = 0; i + 1 < codecCount; ++i) stageFill[i] = 0;
  finishedCount = 0;
}

int32_t CPipeCodec::convertData(CInStream* input, COutStream* output) {
  if (codecCount == 0) return CCodec::convertData(input, output);
  if (codecCount == 1) return codecs[0]->convertData(input, output);
  for (;;) {
    bool inputUsedUp = false;
    int32_t wrote = 0;
    if (stageFill[0] < kStageBufferSize) {
      COutStreamMemory stage(stageBuffers[0] + stageFill[0], kStageBufferSize - stageFill[0]);
      int32_t r = codecs[0]->convertData(input, &stage);
      if (r == 0) return 0;
      inputUsedUp = r == 1;
      wrote = stage.tell();
      stageFill[0] += wrote;
    }
    int32_t before = stageFill[0];
    int32_t r = pipeData(output, false);
    if (r != 1) return r;
    if (inputUsedUp) return 1;
    // A full first stage that nothing downstream will drain would spin forever.
    if (wrote == 0 && stageFill[0] == before && stageFill[0] == kStageBufferSize) return 0;
  }
}

int32_t CPipeCodec::end(COutStream* output) {
  if (codecCount == 0) return 1;
  if (codecCount == 1) return codecs[0]->end(output);
  return pipeData(output, true);
}

int32_t CPipeCodec::pipeData(COutStream* output, bool finishing) {
  const int32_t last = codecCount - 1;
  bool progress = true;
  while (finishedCount < codecCount && progress) {
    progress = false;
    if (finishing && finishedCount == 0 && stageFill[0] < kStageBufferSize) {
      COutStreamMemory stage(stageBuffers[0] + stageFill[0], kStageBufferSize - stageFill[0]);
      int32_t r = codecs[0]->end(&stage);
      if (r == 0) return 0;
      if (r == 1) {
        finishedCount = 1;
        progress = true;
      }
      if (stage.tell() > 0) progress = true;
      stageFill[0] += stage.tell();
    }
    for (int32_t k = finishedCount > 1 ? finishedCount : 1; k <= last - 1; ++k) {
      if (k == fusedStage) {
        // Stage k's buffer stays empty; the next stage, run on it below,
        // only finishes what it holds.
        int32_t r;
        if (k + 1 == last) {
          r = runFusedPair(k, output, progress);
          if (r == 2) return 2;
        } else {
          if (stageFill[k + 1] >= kStageBufferSize) continue;
          COutStreamMemory stage(stageBuffers[k + 1] + stageFill[k + 1], kStageBufferSize - stageFill[k + 1]);
          r = runFusedPair(k, &stage, progress);
          if (stage.tell() > 0) progress = true;
          stageFill[k + 1] += stage.tell();
        }
        if (r == 0) return 0;
        if (finishedCount == k && r == 1 && stageFill[k - 1] == 0) {
          ++finishedCount;   // the move-to-front stage holds nothing to finish
          progress = true;
        }
        continue;
      }
      if (stageFill[k] >= kStageBufferSize) continue;
      CInStreamMemory in(stageBuffers[k - 1], stageFill[k - 1]);
      COutStreamMemory stage(stageBuffers[k] + stageFill[k], kStageBufferSize - stageFill[k]);
      // Run even with nothing buffered: the codec may hold output of its own.
      int32_t r = codecs[k]->convertData(&in, &stage);
      if (r == 0) return 0;
      int32_t used = in.tell();
      if (used > 0) {
        std::memmove(stageBuffers[k - 1], stageBuffers[k - 1] + used, size_t(stageFill[k - 1] - used));
        stageFill[k - 1] -= used;
        progress = true;
      }
      if (finishedCount == k && r == 1 && stageFill[k - 1] == 0) {
        int32_t e = codecs[k]->end(&stage);
        if (e == 0) return 0;
        if (e == 1) {
          ++finishedCount;
          progress = true;
        }
      }
      if (stage.tell() > 0) progress = true;
      stageFill[k] += stage.tell();
    }
    if (finishedCount <= last) {
      CInStreamMemory in(stageBuffers[last - 1], stageFill[last - 1]);
      int32_t r = codecs[last]->convertData(&in, output);
      if (r == 0) return 0;
      int32_t used = in.tell();
      if (used > 0) {
        std::memmove(stageBuffers[last - 1], stageBuffers[last - 1] + used, size_t(stageFill[last - 1] - used));
        stageFill[last - 1] -= used;
        progress = true;
      }
      if (r == 2) return 2;
      if (finishedCount == last && stageFill[last - 1] == 0) {
        int32_t e = codecs[last]->end(output);
        if (e == 0) return 0;
        if (e == 2) return 2;
        finishedCount = codecCount;
        progress = true;
      }
    }
  }
  if (finishing && finishedCount < codecCount) GTFO("Weirdness in piped decompression");
  return 1;
}

int32_t CPipeCodec::runFusedPair(int32_t k, COutStream* output, bool& progress) {
  int32_t used = 0;
  const int32_t r = static_cast<CUnBurrowsWheeler*>(codecs[k + 1])
                        ->convertFromPositions(*static_cast<CUnMoveToFront*>(codecs[k]), stageBuffers[k - 1],
                                               stageFill[k - 1], used, output);
  if (used > 0) {
    std::memmove(stageBuffers[k - 1], stageBuffers[k - 1] + used, size_t(stageFill[k - 1] - used));
    stageFill[k - 1] -= used;
    progress = true;
  }
  return r;
}

// ---------------------------------------------------------------------------
// CTextScrambler

int32_t CTextScrambler::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int c = input->peek();
    if (c == -1) return 1;
    if (c < 0) return 0;
    uint8_t out = uint8_t(c) ^ m_nKey;
    int r = output->putChar(out);
    if (r != 0) return r == -1 ? 2 : 0;
    input->getChar();
    uint8_t scrambled = m_bScramble ? out : uint8_t(c);
    m_nKey = uint8_t(m_nKey * 33u + scrambled + 1u);
  }
}
