#pragma once
// The streams over files.
//
// CInStreamRawFile reads a byte window of a physical disc file (a loose file,
// or a member inside an archive) through a 128 KB buffer refilled with
// 32-byte-aligned synchronous disc reads. Each open stream holds one of ten
// disc-file slots shared by every thread; an open waits, 0.1 s at a time,
// while all ten are taken.
//
// CInStreamFile is what loaders open: it resolves a name through the file
// lookup chain, reads the window (or a file held in memory), decompresses
// compressed entries, and in text mode reads "\r\n" and a lone '\r' as '\n'.
//
// COutStreamFile writes a file through the runtime library's file functions,
// for development output (memory reports, logs, codec conversions). Output is
// gathered in one of four shared 512-byte buffers; a fifth file open at the
// same time is refused. On the host, '\' in a name is written as '/'.

#include <atomic>
#include <cstdio>

#include "core/message_table.h"
#include "core/stream.h"
#include "host/disc/dvd.h"

struct SFileInfo;
class CCodec;
class CInStreamPipe;

inline constexpr int kMaxOpenFiles = 10;
inline constexpr int kFileBufferSize = 0x20000;  // 128 KB per refill

// The disc-file slots, guarded by one lock: the open file record, the entry
// number it was opened by, whether the slot is taken and the first 64
// characters of the logical name opened in it.
extern DVDFileInfo fileStructList[kMaxOpenFiles];
extern int32_t fileStructEntryNum[kMaxOpenFiles];
extern bool fileStructInUse[kMaxOpenFiles];
extern char filenameInUse[kMaxOpenFiles][64];
extern int g_nMaxFilesInUse;                  // the most slots ever taken at once
extern std::atomic<int> g_nFileSlotWaits;     // 0.1 s waits for a free slot so far

class CInStreamRawFile : public CInStream {
public:
  CInStreamRawFile() {}
  ~CInStreamRawFile() override { close(); }

  virtual bool open(const char* name);
  virtual bool open(const char* directory, const char* name);  // resolved with getFileInfo
  // Opens the window offset/size of physicalName, ignoring the compression.
  // False when the file is not on the disc or the window does not lie inside
  // it. Fatal: "Opening file %s synchronously!" while gShouldNotHitTheDisk is
  // set, "Out of memory for file buffer".
  virtual bool open(const SFileInfo& info);

  // Releases the slot (fatal "Tried to close a file we didn't open!" when it
  // is not taken) and the buffer; 1.
  int close() override;
  int getChar() override;
  int getCharAt(int position) override;  // -1 outside the window or when the read fails
  int ungetChar(int character) override;
  int peek() override;
  int read(void* destination, int count) override;  // -2 when a refill fails (bytes before it are consumed)
  int seek(int offset, int origin) override;
  int tell() override;
  int ok() override { return m_nSlot >= 0; }
  int eof() override;
  FileHandle getHandle() override;
  int getFilePos0() override { return m_nWindowOffset; }
  int getLength() override { return m_nSlot >= 0 ? m_nLength : -1; }

  const char* name() const { return m_szName; }

private:
  bool fillBuf(int position);

  char m_szName[256] = "";
  int m_nSlot = -1;
  int m_nLength = 0;
  int m_nWindowOffset = 0;
  int m_nPos = 0;
  uint8_t* m_pBufferBlock = nullptr;  // 128 KB + 31 from MEM2
  uint8_t* m_pBuffer = nullptr;       // its first 32-byte-aligned address
  int m_nBufStart = 0;                // window position of the buffer's first byte (may be below 0)
  int m_nBufLength = 0;
};

enum EFileMode : int {
  eFileModeText = 0,
  eFileModeBinary = 1,
};

class CInStreamFile : public CInStream {
public:
  CInStreamFile() {}
  // Fatal "Can't open '%s' for reading" when the open fails.
  CInStreamFile(const char* name, EFileMode mode);
  ~CInStreamFile() override { close(); }

  virtual bool open(const char* name, EFileMode mode);
  virtual bool open(const char* directory, const char* name, EFileMode mode);
  // A compressed entry is read through a decompressing stream whose length is
  // the entry's uncompressedSize; an unknown compression type does not open.
  // Fatal: "Out of memory", "Out of memory allocating decompression codec",
  // "Out of memory allocation decompression pipe".
  virtual bool open(const SFileInfo& info, EFileMode mode);

  int close() override;  // the source's close result, 1 when nothing was open
  int getChar() override;
  int getCharAt(int position) override;
  int ungetChar(int character) override;
  int peek() override;
  int read(void* destination, int count) override;
  int seek(int offset, int origin) override;
  int tell() override;
  int ok() override;
  int eof() override;
  FileHandle getHandle() override;
  int getFilePos0() override;
  int getLength() override;

private:
  CInStream* in() const;  // the pipe, else the source
  bool pastPipeEnd(int position);

  CInStream* m_pSource = nullptr;
  CInStreamPipe* m_pPipe = nullptr;
  CCodec* m_pCodec = nullptr;
  EFileMode m_eMode = eFileModeBinary;
};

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
