#pragma once
// CInStreamFileAsync: reads a file ahead of the reader with asynchronous disc
// reads into the two halves (chunks) of one buffer, so that a stream can be
// consumed bit by bit without stalling. At most one read is in flight; it
// refills the chunk behind the reader at a 32-byte-aligned file position.
// Chunk contents change only inside poll. The stored bytes are read as they
// are: the stream serves uncompressed files, and its length is the entry's
// uncompressedSize.
//
// The owner calls poll every frame and checks getLookahead before reading:
// data that has not arrived reads as -1 from peek/getChar and a short count
// from read.

#include "core/file_info.h"
#include "core/stream.h"

class CInStreamFileAsync : public CInStream {
public:
  CInStreamFileAsync() {}
  ~CInStreamFileAsync() override { close(); }

  // Without a buffer one of bufferSize bytes is taken from MEM2 (fatal "Out
  // of memory") and owned. Each chunk is half the buffer, rounded down to a
  // multiple of 32 bytes so that no aligned disc read can pass its chunk.
  // No read starts yet; check ok afterwards.
  void open(const SFileInfo& info, int bufferSize, void* buffer, int margin);
  // Collects a finished read and starts the next one when the data ahead of
  // the position is short. Fatal: "Error with async read request from '%s' in
  // '%s'", "Error issuing async read request from '%s' in '%s'".
  void poll();

  int close() override;  // ends a read in flight, frees an owned buffer; 1
  int getChar() override;
  int peek() override;
  int read(void* destination, int count) override;
  int seek(int offset, int origin) override;
  int tell() override { return m_nPos; }
  int ok() override { return m_info.physicalName[0] != 0; }
  int eof() override;
  int getLength() override { return ok() ? m_info.uncompressedSize : -1; }
  int getCharAt(int position) override;  // fatal "CInStreamFileAsync does not support getCharAt"

  // Bytes available contiguously from the position across the two chunks.
  int getLookahead() const { return m_nLookahead; }
  // The read in flight (or the last one issued): file position, size and the
  // chunk it fills (-1 when none is in flight).
  int requestedPosition() const { return m_nRequestPos; }
  int requestedSize() const { return m_nRequestSize; }
  int loadingChunk() const { return m_nRequest ? m_nLoadingChunk : -1; }

private:
  struct SChunk {
    uint8_t* data = nullptr;
    int count = 0;    // bytes held; below 1 means empty
    int filePos = 0;  // file position of data[0]
  };

  void computeLookahead();
  const SChunk* chunkHolding(int position) const;

  SFileInfo m_info{};
  int m_nPos = 0;
  int m_nChunkSize = 0;
  int m_nMargin = 0;
  uint8_t* m_pOwnedBuffer = nullptr;
  SChunk m_chunks[2];
  int m_nRequest = 0;  // read handle, 0 when none
  int m_nLoadingChunk = -1;
  int m_nRequestPos = 0;
  int m_nRequestSize = 0;
  int m_nLookahead = 0;
};
