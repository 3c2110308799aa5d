#pragma once
// COutStreamFile: writes a file through the runtime library's file functions,
// for development output (memory reports, logs, codec conversions). Output is
// gathered in one of four shared 512-byte buffers; a fifth file open at the
// same time is refused. On the host, '\' in a name is written as '/'.

#include <cstdio>

#include "core/message_table.h"
#include "core/stream.h"

inline constexpr int kOutStreamFileBuffers = 4;
inline constexpr int kOutStreamFileBufferSize = 512;

class COutStreamFile : public COutStream {
public:
  COutStreamFile() {}
  // Fatal "Can't open '%s' for writing" when the open fails.
  COutStreamFile(const char* name, const char* mode);
  ~COutStreamFile() override { close(); }

  virtual bool isOpen() { return m_pFile != nullptr; }
  virtual bool ok() { return m_pFile != nullptr; }
  // Flushes and closes; the flush result (1/0), 1 when nothing was open.
  virtual int close();
  // Mode text: 't' writes "\r\n" for each '\n', 'a' appends, otherwise the
  // file is truncated; '+' is fatal ("COutStreamFile::open: Sorry, '+' mode
  // specifier not supported"). The shared buffer is taken before the file is
  // touched, so an open refused for want of a buffer leaves the file as it was.
  virtual bool open(const char* name, const char* mode);
  virtual bool open(const char* name, const char* mode, EPlatform platform);  // the platform has no effect
  virtual bool open(const char* directory, const char* name, const char* mode);  // joined with mergeFilename

  int putChar(uint8_t character) override;  // 0; -2 not open or the flush failed
  // Text mode: each byte through putChar (-2 on the first failure), else the
  // count. Binary: buffered when it fits after the buffered bytes, otherwise
  // written directly; the number the file accepted.
  int write(const void* source, int count) override;
  int seek(int offset, int origin) override;  // origins 0 and 1; 0 when not open or the flush fails
  int tell() override { return m_pFile ? m_nPos : -1; }

  // Writes the buffered bytes at their position; false (bytes kept) when the
  // file takes fewer, or when not open.
  bool flush();

  const char* name() const { return m_szName; }

private:
  FILE* m_pFile = nullptr;
  bool m_bText = false;
  int m_nBufStart = 0;  // file position of the first buffered byte
  int m_nPos = 0;
  int m_nCount = 0;     // buffered bytes
  int m_nBuffer = -1;   // which shared buffer, or -1
  char m_szName[256] = "";
};

extern unsigned char outStreamFileBufferList[kOutStreamFileBuffers][kOutStreamFileBufferSize];
extern bool outStreamFileBufferUsed[kOutStreamFileBuffers];  // guarded by the buffer lock
