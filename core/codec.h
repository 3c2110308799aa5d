#pragma once
// Codec framework: the common codec interface, the factories that make a codec
// of a kind or the codec chain of a compression type, and the chaining codec.
//
// Result convention of convertData and end (int32):
//   0  error (malformed input, an input or output error)
//   1  done: convertData has used up its input (the codec keeps any partial
//      item, so feeding more input later continues the stream); end has
//      emitted everything
//   2  the output is full; the codec keeps what it could not write and a later
//      call with more room continues
// Codec objects live in the codec heap (codec_heap.h): obtain them from
// getCodec/getCompressor and give them back with releaseCodec.

#include <cstdint>

#include "core/stream.h"

enum ECodec : int32_t {
  kCodecCopy = 0,
  kCodecLZW = 1,
  kCodecRLE = 2,
  kCodecBurrowsWheeler = 3,
  kCodecMoveToFront = 4,
  kCodecAsciiArmor = 5,
  kCodecPipe = 6,
  kCodecTextScramble = 7,
  kCodecFibonacci = 8,
  kCodecDBC = 9,
  kCodecHuffman = 10,
};

enum ECompressionType : int32_t {
  kCompressNone = 0,
  kCompressLZW = 1,
  kCompressRLE = 2,
  kCompressDBC = 3,
  kCompressHuffman = 4,
  kCompressFibonacci = 5,
  kCompressRLE2 = 6,
  kCompressRLE4 = 7,
  kCompressBZipHuffman = 8,
  kCompressBZipLZW = 9,
  kCompressBZipFibonacci = 10,
  kNumCompressionTypes = 11,
};

// Display names in ECompressionType order: "None" ... "BZip-Fibonacci".
extern const char* const compressorNames[kNumCompressionTypes];

class CCodec {
public:
  virtual ~CCodec() {}
  virtual void start() {}
  // Converts and discards up to `count` output bytes; the number produced,
  // or -1 on error. With `finish` and the input used up, also runs end.
  virtual int32_t skipData(CInStream* input, int32_t count, bool finish);
  // The base codec copies the input unchanged: in blocks where no byte can be
  // lost by it, else a byte at a time, with the byte-at-a-time results
  // either way (1 the input ended, 2 the output is full and the byte it
  // refused is still the input's next, 0 an error).
  virtual int32_t convertData(CInStream* input, COutStream* output);
  virtual int32_t end(COutStream* output) { return 1; }
  // Converts into `buffer`; `size` comes in as its room and goes back as the
  // room left. Result 1, or 0 when convertData (or end, with `finish`) did not
  // give 1 (a buffer too small among others).
  virtual int32_t convertToBuffer(CInStream* input, void* buffer, int32_t& size, bool finish);
  // Converts from `buffer`; `size` goes back as the bytes not consumed.
  // Result: whether convertData gave 1.
  virtual int32_t convertFromBuffer(const void* buffer, int32_t& size, COutStream* output);
  // Memory to memory. Both sizes go back as what is left (bytes not consumed,
  // room not used). Decompressors override it: there 1 means the source is
  // used up, 2 the destination is full, 0 an error.
  virtual int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                        int32_t& destinationSize, bool finish);
  virtual bool convertFileToFile(const char* sourcePath, const char* destinationPath);
  // end into a buffer; `size` goes back as the room left.
  virtual bool endToBuffer(void* buffer, int32_t& size);
};

// Makes a codec of a kind (0-10) in the codec heap. The move-to-front codecs,
// the block best-of decompressor and the pipe come started; start the others
// before use. A kind outside 0-10 (negative too) or no memory is fatal.
CCodec* getCodec(int32_t kind, bool compress);
// Makes the codec chain of a compression type (0-10); fatal outside 0-10
// (negative too) or without memory. Start it before use.
CCodec* getCompressor(int32_t type, bool compress);
// Destroys a codec and returns its memory to the codec heap; null is ignored.
void releaseCodec(CCodec* codec);

// The stream itself when it is a plain memory stream (not a stream built on
// one, which may read or write otherwise), else null: decoders take such an
// input's bytes in place and know such an output's room.
class CInStreamMemory;
class COutStreamMemory;
CInStreamMemory* plainMemoryInput(CInStream* input);
COutStreamMemory* plainMemoryOutput(COutStream* output);

// Decoder-side buffer forms share this: runs convertData from the source
// into the destination (and end, with `finish`, once the source is used up).
// Result 1 source used up, 2 destination full, 0 error; sizes as above.
int32_t convertBufferToBufferThroughStreams(CCodec* codec, const void* source, int32_t& sourceSize,
                                            void* destination, int32_t& destinationSize, bool finish);

// A chain of codecs, data flowing from the first to the last through buffers
// of 2048 bytes between neighbours. An inverse move-to-front stage followed by
// the inverse block transform (not at the head of the chain) runs as one
// pass, the buffer between them unused.
class CPipeCodec : public CCodec {
public:
  static constexpr int32_t kStageBufferSize = 2048;

  CPipeCodec() {}
  ~CPipeCodec() override;
  // `count` codecs, then `count` pairs of (kind, compress flag) as ints.
  void setCodecs(int32_t count, ...);
  void start() override;
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;

  int32_t getCodecCount() const { return codecCount; }
  CCodec* getStage(int32_t index) const { return codecs[index]; }

private:
  int32_t pipeData(COutStream* output, bool finishing);
  void releaseChain();
  // The pair from stage k on: stage k-1's buffer into `output`.
  int32_t runFusedPair(int32_t k, COutStream* output, bool& progress);

  int32_t codecCount = 0;
  CCodec** codecs = nullptr;
  uint8_t** stageBuffers = nullptr;
  int32_t* stageFill = nullptr;
  int32_t finishedCount = 0;
  int32_t fusedStage = -1;  // the move-to-front stage run together with the next, if any
};

// Reversible byte scrambler for text (codec kind 7): each byte is XORed with
// a running key that follows the scrambled bytes. No compression type uses it.
class CTextScrambler : public CCodec {
public:
  explicit CTextScrambler(bool scramble) : m_bScramble(scramble) {}
  void start() override { m_nKey = 0x5A; }
  int32_t convertData(CInStream* input, COutStream* output) override;

private:
  bool m_bScramble;
  uint8_t m_nKey = 0x5A;
};
