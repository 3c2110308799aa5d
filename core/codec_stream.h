#pragma once
// CInStreamPipe: an input stream that decompresses on the fly. It reads the
// stored bytes from a source stream through a codec into a buffer in the codec
// heap. Seeking forward decodes and discards; seeking back restarts the codec
// from the start of the source and decodes up to the target.
// A codec failure while reading is fatal ("Codec failure in CInStreamPipe");
// a source that ends early reads as an early end.

#include <cstdint>

#include "core/stream.h"

class CCodec;

class CInStreamPipe : public CInStream {
public:
  CInStreamPipe() {}
  ~CInStreamPipe() override { close(); }

  // Closes first, takes a buffer of `bufferSize` bytes from the codec heap
  // (fatal when there is none), resets the counters (length -1) and starts
  // the codec. With `owns`, close releases the codec and deletes the source.
  void open(CCodec* codec, CInStream* source, bool owns, int32_t bufferSize);

  int close() override;
  int getChar() override;
  int getCharAt(int position) override;
  int ungetChar(int character) override;  // 1 when a buffered byte lies behind
  int peek() override;
  int read(void* destination, int count) override;
  int seek(int offset, int origin) override;  // origin 2 needs a known length (fatal otherwise)
  int tell() override { return position; }
  int ok() override;
  int eof() override;
  int getLength() override { return length; }

  // The decoded length when the caller knows it (the file's uncompressed
  // size); -1 for unknown.
  int32_t length = -1;

private:
  int fillBuffer();  // 0 filled, -1 end, -2 codec failure

  CCodec* codec = nullptr;
  CInStream* source = nullptr;
  int32_t ownsCodecAndSource = 0;
  uint8_t* buffer = nullptr;
  int32_t bufferSize = 0;
  int32_t bufferFill = 0;
  int32_t bufferPos = 0;
  int32_t position = 0;
  int32_t codecFinished = 0;
};
