/*
 * Opens and buffers files for writing and reading. COutStreamFile writes through the C library via
 * one of a fixed pool of shared buffers, claimed at open and returned at close, so at most
 * kOutStreamFileBuffers writers are open at once. CInStreamRawFile opens the physical disc file of
 * a resolved SFileInfo. It holds one disc-file slot while open and serves the bytes of the info's
 * window from a buffer aligned to 32 bytes. CInStreamFile resolves a name through getFileInfo and
 * uses either an embedded memory stream or a raw disc stream as its source. For compressed entries
 * it places a decompression pipe over that source, and in text mode it reads "\r\n" as '\n'.
 */
#include "core/file_stream.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/codec.h"
#include "core/codec_stream.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/disc_read.h"
#include "core/thread.h"

// Each open writer owns one row. takeBuffer and giveBackBuffer change the used flags only under
// bufferLock.
unsigned char outStreamFileBufferList[kOutStreamFileBuffers][kOutStreamFileBufferSize];
bool outStreamFileBufferUsed[kOutStreamFileBuffers];

namespace {

std::mutex& bufferLock() {
  static std::mutex lock;
  return lock;
}

int takeBuffer() {
  std::lock_guard<std::mutex> guard(bufferLock());
  for (int i = 0; i < kOutStreamFileBuffers; ++i)
    if (!outStreamFileBufferUsed[i]) {
      outStreamFileBufferUsed[i] = true;
      return i;
    }
  // Returns -1 when every buffer is taken; open then fails without creating or emptying the file.
  return -1;
}

void giveBackBuffer(int index) {
  // A stream with no buffer holds -1, which is ignored here, so close can give its buffer back
  // unconditionally.
  if (index < 0) return;
  std::lock_guard<std::mutex> guard(bufferLock());
  outStreamFileBufferUsed[index] = false;
}

}  // namespace

COutStreamFile::COutStreamFile(const char* name, const char* mode) {
  if (!open(name, mode)) GTFO("Can't open '%s' for writing", name ? name : "");
}

bool COutStreamFile::open(const char* name, const char* mode) { return open(name, mode, EPlatform(0)); }

bool COutStreamFile::open(const char* name, const char* mode, EPlatform platform) {
  close();
  if (!mode) mode = "";
  // Mode 't' turns each '\n' into "\r\n" on output. Mode 'a' opens for appending; any other mode
  // empties the file.
  if (std::strchr(mode, '+')) GTFO("COutStreamFile::open: Sorry, '+' mode specifier not supported");
  if (!name) return false;
  const bool text = std::strchr(mode, 't') != nullptr;
  const bool append = std::strchr(mode, 'a') != nullptr;

  // The buffer comes first: opening with "wb" empties the file.
  int buffer = takeBuffer();
  if (buffer < 0) return false;

  char hostName[256];
  // The host path uses '/' and is cut to 255 characters; m_szName keeps the name as it was given.
  std::snprintf(hostName, sizeof hostName, "%s", name);
  for (char* p = hostName; *p; ++p)
    if (*p == '\\') *p = '/';
  FILE* file = std::fopen(hostName, append ? "ab" : "wb");
  if (!file) {
    giveBackBuffer(buffer);
    return false;
  }
  m_pFile = file;
  m_nBuffer = buffer;
  m_bText = text;
  std::snprintf(m_szName, sizeof m_szName, "%s", name);
  return true;
}

bool COutStreamFile::open(const char* directory, const char* name, const char* mode) {
  // An empty directory opens the name as it stands. Otherwise the two are joined with '\' and cut
  // to 255 characters.
  if (!directory || !*directory) return open(name, mode);
  char path[kPathComponentSize];
  mergeFilename(path, nullptr, directory, name, nullptr, sizeof path);
  return open(path, mode);
}

// Writes the buffered run at the file position where it began. On success the buffer is empty and
// the next run starts at m_nPos. A failed seek or a short write returns false with the bytes still
// buffered.
bool COutStreamFile::flush() {
  if (!m_pFile) return false;
  if (m_nCount > 0) {
    if (std::fseek(m_pFile, m_nBufStart, SEEK_SET) != 0) return false;
    size_t written = std::fwrite(outStreamFileBufferList[m_nBuffer], 1, size_t(m_nCount), m_pFile);
    if (written < size_t(m_nCount)) return false;
    m_nCount = 0;
  }
  m_nBufStart = m_nPos;
  return true;
}

int COutStreamFile::close() {
  // Returns 1 when nothing was open or the final flush succeeded, 0 when it failed. The file is
  // closed and the buffer given back either way.
  int result = 1;
  if (m_pFile) {
    result = flush() ? 1 : 0;
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  m_bText = false;
  m_nBufStart = m_nPos = m_nCount = 0;
  giveBackBuffer(m_nBuffer);
  m_nBuffer = -1;
  m_szName[0] = 0;
  return result;
}

int COutStreamFile::putChar(uint8_t character) {
  if (!m_pFile) return -2;
  // The '\r' goes through this same function, so one '\n' adds two buffered bytes. If the '\r'
  // fails, the '\n' is not written.
  if (m_bText && character == '\n') {
    int result = putChar('\r');
    if (result != 0) return result;
  }
  // The buffered run is written out first when it does not end at m_nPos or the buffer is full.
  // The new byte then starts a fresh run at m_nPos. Returns 0 on success, -2 on failure.
  if (m_nCount > 0 && (m_nBufStart + m_nCount != m_nPos || m_nCount == kOutStreamFileBufferSize)) {
    if (!flush()) return -2;
  }
  if (m_nCount == 0) m_nBufStart = m_nPos;
  outStreamFileBufferList[m_nBuffer][m_nCount++] = character;
  ++m_nPos;
  return 0;
}

int COutStreamFile::write(const void* source, int count) {
  if (!m_pFile) return -2;
  if (count <= 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  // Text mode goes byte by byte for the conversion and returns `count`, the bytes given, not
  // counting the added '\r's.
  if (m_bText) {
    for (int i = 0; i < count; ++i)
      if (putChar(bytes[i]) != 0) return -2;
    return count;
  }
  // Bytes that continue the buffered run and still fit are only copied into the buffer. Anything
  // else flushes the run and is written straight to the file at m_nPos, and a short write returns
  // fewer than count.
  if ((m_nCount == 0 || m_nBufStart + m_nCount == m_nPos) && m_nCount + count <= kOutStreamFileBufferSize) {
    if (m_nCount == 0) m_nBufStart = m_nPos;
    std::memcpy(outStreamFileBufferList[m_nBuffer] + m_nCount, bytes, size_t(count));
    m_nCount += count;
    m_nPos += count;
    return count;
  }
  if (!flush()) return -2;
  if (std::fseek(m_pFile, m_nPos, SEEK_SET) != 0) return -2;
  int written = int(std::fwrite(bytes, 1, size_t(count), m_pFile));
  m_nPos += written;
  m_nBufStart = m_nPos;
  return written;
}

int COutStreamFile::seek(int offset, int origin) {
  // Flushes first so buffered bytes land at their old position. Origin 0 is absolute and 1 is
  // relative; any other origin, including the end, returns 0. The new position is not checked
  // against the file's size.
  if (!m_pFile || !flush()) return 0;
  if (origin == 0) m_nPos = offset;
  else if (origin == 1) m_nPos += offset;
  else return 0;
  m_nBufStart = m_nPos;
  return 1;
}

// ---------------------------------------------------------------------------
// Disc-file slots

DVDFileInfo fileStructList[kMaxOpenFiles];
// The entry number of each slot's open file, kept so fillBuf can reopen it.
int32_t fileStructEntryNum[kMaxOpenFiles];
bool fileStructInUse[kMaxOpenFiles];
// Each slot's name, kept for reports.
char filenameInUse[kMaxOpenFiles][64];
// The most slots seen in use at a take attempt.
int g_nMaxFilesInUse = 0;
// Counts takeSlot's waits while every slot was busy.
std::atomic<int> g_nFileSlotWaits{0};

namespace {

std::mutex& slotLock() {
  static std::mutex lock;
  return lock;
}

// Counting the slots and taking a free one is one step under the lock, so a
// slot seen free cannot be taken by another thread before this one gets it.
int tryTakeSlot(const char* logicalName) {
  std::lock_guard<std::mutex> guard(slotLock());
  int inUse = 0, free = -1;
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (fileStructInUse[i]) ++inUse;
    else if (free < 0) free = i;
  }
  // Slots are counted before this one is marked, so the mark reaches kMaxOpenFiles only on a try
  // that finds no free slot.
  if (inUse > g_nMaxFilesInUse) g_nMaxFilesInUse = inUse;
  if (free < 0) return -1;
  fileStructInUse[free] = true;
  // The slot keeps the name for reports only: its first 63 characters.
  std::snprintf(filenameInUse[free], sizeof filenameInUse[free], "%.*s", int(sizeof filenameInUse[free] - 1),
                logicalName);
  return free;
}

// Never fails: while every slot is busy it counts a wait, sleeps and tries again, so an open
// blocks until another stream closes.
int takeSlot(const char* logicalName) {
  for (;;) {
    int slot = tryTakeSlot(logicalName);
    if (slot >= 0) return slot;
    g_nFileSlotWaits.fetch_add(1);
    sleepThread(0.1);
  }
}

void releaseSlot(int slot) {
  std::lock_guard<std::mutex> guard(slotLock());
  // A slot out of range or already free is fatal, which also catches a second release of the same
  // slot.
  if (slot < 0 || slot >= kMaxOpenFiles || !fileStructInUse[slot]) GTFO("Tried to close a file we didn't open!");
  fileStructInUse[slot] = false;
  filenameInUse[slot][0] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// CInStreamRawFile

bool CInStreamRawFile::open(const char* name) { return open(nullptr, name); }

bool CInStreamRawFile::open(const char* directory, const char* name) {
  close();
  SFileInfo info{};
  info.setName(directory, name);
  if (!getFileInfo(&info)) return false;
  return open(info);
}

bool CInStreamRawFile::open(const SFileInfo& info) {
  close();
  // Checked before a slot is taken, so the fatal report comes even for a file that would not be
  // found.
  if (gShouldNotHitTheDisk) GTFO("Opening file %s synchronously!", info.name);

  int slot = takeSlot(info.name);
  // The disc entry is found from physicalName. An entry of -1 or a failed open gives the slot back
  // and returns false.
  int32_t entryNum = DVDConvertPathToEntrynum(info.physicalName);
  DVDFileInfo& file = fileStructList[slot];
  if (entryNum < 0 || !DVDFastOpen(entryNum, &file)) {
    releaseSlot(slot);
    return false;
  }
  // A window from a damaged archive directory that reaches outside the file
  // would make every refill fail.
  if (info.offset < 0 || info.size < 0 || int64_t(info.offset) + info.size > int64_t(file.length)) {
    // Example: offset 100 and size 50 in a 120-byte file end at 150 and are refused. The sum is
    // formed in 64 bits so a large offset cannot wrap round.
    DVDClose(&file);
    releaseSlot(slot);
    return false;
  }
  fileStructEntryNum[slot] = entryNum;

  m_nSlot = slot;
  // From here on positions are relative to the window: 0 is the byte at info.offset, and m_nLength
  // is info.size.
  m_nLength = info.size;
  m_nWindowOffset = info.offset;
  m_nPos = 0;
  std::snprintf(m_szName, sizeof m_szName, "%s", info.physicalName);
  // The 31 spare bytes let the buffer start be rounded up to a multiple of 32; a block at 0x1004
  // gives 0x1020. The unrounded block is kept for ourFree2.
  m_pBufferBlock = static_cast<uint8_t*>(ourMalloc2(kFileBufferSize + 31));
  if (!m_pBufferBlock) GTFO("Out of memory for file buffer");
  m_pBuffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_pBufferBlock) + 31) & ~uintptr_t(31));
  m_nBufStart = 0;
  // The buffer starts empty, so the first read fills it.
  m_nBufLength = 0;
  return true;
}

// Returns 1 whether or not anything was open.
int CInStreamRawFile::close() {
  if (m_nSlot >= 0) {
    DVDClose(&fileStructList[m_nSlot]);
    releaseSlot(m_nSlot);
    m_nSlot = -1;
  }
  if (m_pBufferBlock) ourFree2(m_pBufferBlock);
  m_pBufferBlock = m_pBuffer = nullptr;
  m_nLength = m_nWindowOffset = m_nPos = 0;
  m_nBufStart = m_nBufLength = 0;
  m_szName[0] = 0;
  return 1;
}

bool CInStreamRawFile::fillBuf(int position) {
  m_nBufLength = 0;
  // Reads start on a 32-byte boundary of the physical file. Trace: window offset 100 and position
  // 0 give fileStart 96 and m_nBufStart -4, so the buffer begins 4 bytes before the window. With
  // m_nLength 50 the length is 54, rounded up to 64.
  int fileStart = int((int64_t(position) + m_nWindowOffset) & ~int64_t(31));
  m_nBufStart = fileStart - m_nWindowOffset;
  int length = m_nLength - m_nBufStart;
  if (length > kFileBufferSize) length = kFileBufferSize;
  // Rounding up can read past the end of the window. Those bytes sit in the buffer, but getCharAt
  // and read never return them.
  length = (length + 31) & ~31;

  DVDFileInfo& file = fileStructList[m_nSlot];
  // The file is closed and opened again by entry number before every read. A failed reopen returns
  // false with the buffer left empty.
  DVDClose(&file);
  if (!DVDFastOpen(fileStructEntryNum[m_nSlot], &file)) return false;
  // Drive problems are shown and the read repeated until the drive is ready;
  // a read that keeps failing with the drive ready ends in a fatal report.
  int got = errorCheckDVDReadRepeat(&file, m_pBuffer, length, fileStart);
  if (got < 1) return false;
  m_nBufLength = got;
  return true;
}

int CInStreamRawFile::getCharAt(int position) {
  if (m_nSlot < 0) return -2;
  // Returns -2 when closed and -1 outside the window. Otherwise it returns the byte (0 to 255),
  // refilling the buffer when the position is not in it.
  if (position < 0 || position >= m_nLength) return -1;
  if (position < m_nBufStart || position - m_nBufStart >= m_nBufLength) {
    if (!fillBuf(position)) return -1;
  }
  return m_pBuffer[position - m_nBufStart];
}

int CInStreamRawFile::getChar() {
  int c = getCharAt(m_nPos);
  if (c >= 0) ++m_nPos;
  return c;
}

int CInStreamRawFile::peek() { return getCharAt(m_nPos); }

int CInStreamRawFile::ungetChar(int character) {
  // Only moves the position back one byte: the next byte read is the file's own, and `character`
  // is only range-checked. Returns 0 when closed, when the character is out of range or when the
  // position is 0.
  if (m_nSlot < 0 || character < 0 || character > 255 || m_nPos <= 0) return 0;
  --m_nPos;
  return 1;
}

int CInStreamRawFile::read(void* destination, int count) {
  if (m_nSlot < 0) return -2;
  // Returns -1 at or past the end. Otherwise count is cut to what is left of the window, and a
  // count of 0 or less copies nothing and returns 0.
  if (m_nPos >= m_nLength) return -1;
  if (count > m_nLength - m_nPos) count = m_nLength - m_nPos;
  uint8_t* out = static_cast<uint8_t*>(destination);
  int copied = 0;
  while (copied < count) {
    if (m_nPos < m_nBufStart || m_nPos - m_nBufStart >= m_nBufLength) {
      // A failed refill returns -2 even after a partial copy, with m_nPos already counting the
      // bytes copied.
      if (!fillBuf(m_nPos)) return -2;
    }
    int available = m_nBufLength - (m_nPos - m_nBufStart);
    int n = count - copied < available ? count - copied : available;
    std::memcpy(out + copied, m_pBuffer + (m_nPos - m_nBufStart), size_t(n));
    copied += n;
    m_nPos += n;
  }
  return copied;
}

int CInStreamRawFile::seek(int offset, int origin) {
  if (m_nSlot < 0) return 0;
  int64_t target;
  if (origin == 0) target = offset;
  else if (origin == 1) target = int64_t(m_nPos) + offset;
  else if (origin == 2) target = int64_t(m_nLength) + offset;
  else return 0;
  // The end itself is a valid position. The buffer is left as it is, and the next read refills it
  // only if needed.
  if (target < 0 || target > m_nLength) return 0;
  m_nPos = int(target);
  return 1;
}

int CInStreamRawFile::tell() { return m_nSlot >= 0 ? m_nPos : -1; }

int CInStreamRawFile::eof() {
  if (m_nSlot < 0) return -1;
  return m_nPos >= m_nLength ? 1 : 0;
}

FileHandle CInStreamRawFile::getHandle() {
  // The handle points at the slot's DVDFileInfo and stays valid until close.
  return m_nSlot >= 0 ? static_cast<FileHandle>(&fileStructList[m_nSlot]) : kInvalidFileHandle;
}

// ---------------------------------------------------------------------------
// CInStreamFile

CInStreamFile::CInStreamFile(const char* name, EFileMode mode) {
  if (!open(name, mode)) GTFO("Can't open '%s' for reading", name ? name : "");
}

bool CInStreamFile::open(const char* name, EFileMode mode) { return open(nullptr, name, mode); }

bool CInStreamFile::open(const char* directory, const char* name, EFileMode mode) {
  close();
  SFileInfo info{};
  info.setName(directory, name);
  if (!getFileInfo(&info)) return false;
  return open(info, mode);
}

bool CInStreamFile::open(const SFileInfo& info, EFileMode mode) {
  close();
  m_eMode = mode;
  // A type no codec knows comes from a damaged directory: not a file we can read.
  if (info.compression < 0 || info.compression >= kNumCompressionTypes) return false;

  // Memory entries are looked up by name in the embedded-file table; every other location opens
  // the physical disc file.
  if (info.location == kFileLocationMemory) {
    CInStreamMemory* memory = new (std::nothrow) CInStreamMemory;
    if (!memory) GTFO("Out of memory");
    if (!getEmbeddedFile(info.name, *memory)) {
      delete memory;
      close();
      return false;
    }
    m_pSource = memory;
  } else {
    CInStreamRawFile* raw = new (std::nothrow) CInStreamRawFile;
    if (!raw) GTFO("Out of memory");
    if (!raw->open(info)) {
      delete raw;
      close();
      return false;
    }
    m_pSource = raw;
  }
  // Entries stored plain are read straight from the source.
  if (info.compression == 0) return true;

  // Compressed entries are read through a pipe that pulls from the source through the codec. The
  // pipe's length is set to the uncompressed size so reads stop there.
  m_pCodec = getCompressor(info.compression, false);
  if (!m_pCodec) GTFO("Out of memory allocating decompression codec");
  m_pPipe = new (std::nothrow) CInStreamPipe;
  if (!m_pPipe) GTFO("Out of memory allocation decompression pipe");
  m_pPipe->open(m_pCodec, m_pSource, false, 2048);
  m_pPipe->length = info.uncompressedSize;
  return true;
}

// The pipe and codec are released before the source they read from. The result is the source's
// close, or 1 when nothing was open.
int CInStreamFile::close() {
  if (m_pPipe) {
    m_pPipe->close();
    delete m_pPipe;
    m_pPipe = nullptr;
  }
  if (m_pCodec) {
    releaseCodec(m_pCodec);
    m_pCodec = nullptr;
  }
  int result = 1;
  if (m_pSource) {
    result = m_pSource->close();
    delete m_pSource;
    m_pSource = nullptr;
  }
  return result;
}

CInStream* CInStreamFile::in() const { return m_pPipe ? static_cast<CInStream*>(m_pPipe) : m_pSource; }

// A decoder may produce more than the entry holds (a Huffman stream's padding
// decodes as bytes): the pipe is read no further than the uncompressed size.
bool CInStreamFile::pastPipeEnd(int position) { return m_pPipe && position >= m_pPipe->length; }

int CInStreamFile::getChar() {
  if (!m_pSource) return -2;
  // Without a pipe the position tested is 0 and the test is false.
  if (pastPipeEnd(m_pPipe ? m_pPipe->tell() : 0)) return -1;
  int c = in()->getChar();
  // Text mode reads "\r\n" and a lone '\r' as one '\n': bytes 'a', '\r', '\n', 'b' read as 'a',
  // '\n', 'b'.
  if (c == '\r' && m_eMode == eFileModeText) {
    if (in()->peek() == '\n') in()->getChar();
    return '\n';
  }
  return c;
}

int CInStreamFile::peek() {
  if (!m_pSource) return -2;
  if (pastPipeEnd(m_pPipe ? m_pPipe->tell() : 0)) return -1;
  int c = in()->peek();
  // Nothing is consumed: a '\r' shows as '\n' without looking at the byte after it.
  return (c == '\r' && m_eMode == eFileModeText) ? '\n' : c;
}

int CInStreamFile::ungetChar(int character) {
  if (!m_pSource || character < 0 || character > 255) return 0;
  if (!in()->ungetChar(character)) return 0;
  // After getChar has returned the '\n' of "a\r\nb", the position is 3. ungetChar steps to 2,
  // finds '\n' there and '\r' at 1, and steps back to 1, so the next getChar reads the pair as
  // '\n' again. With a pipe only one step is taken.
  if (m_eMode == eFileModeText && !m_pPipe && character == '\n') {
    int position = m_pSource->tell();
    if (position > 0 && m_pSource->getCharAt(position) == '\n' && m_pSource->getCharAt(position - 1) == '\r')
      m_pSource->ungetChar('\r');
  }
  return 1;
}

int CInStreamFile::getCharAt(int position) {
  if (!m_pSource) return -2;
  // Positions are absolute and get no text conversion. With a pipe, positions at or past the
  // uncompressed size give -1.
  if (pastPipeEnd(position)) return -1;
  return in()->getCharAt(position);
}

int CInStreamFile::read(void* destination, int count) {
  if (!m_pSource) return -2;
  // Compressed reads are cut to the uncompressed bytes that are left, and return -1 once none
  // remain. read does no text conversion in either case.
  if (m_pPipe) {
    int left = m_pPipe->length - m_pPipe->tell();
    if (left <= 0) return -1;
    if (count > left) count = left;
  }
  return in()->read(destination, count);
}
int CInStreamFile::seek(int offset, int origin) { return m_pSource ? in()->seek(offset, origin) : -2; }
int CInStreamFile::tell() { return m_pSource ? in()->tell() : -2; }
int CInStreamFile::getLength() { return m_pSource ? in()->getLength() : -1; }

int CInStreamFile::ok() {
  if (!m_pSource) return 0;
  // Returns 0 when the pipe reports trouble; otherwise the source decides.
  if (m_pPipe && !m_pPipe->ok()) return 0;
  return m_pSource->ok();
}

int CInStreamFile::eof() {
  if (!m_pSource) return -1;
  if (pastPipeEnd(m_pPipe ? m_pPipe->tell() : 0)) return 1;
  return in()->eof();
}
// The handle and file position come from the source even for a compressed entry.
FileHandle CInStreamFile::getHandle() { return m_pSource ? m_pSource->getHandle() : kInvalidFileHandle; }
int CInStreamFile::getFilePos0() { return m_pSource ? m_pSource->getFilePos0() : 0; }
