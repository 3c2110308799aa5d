#include "core/file_stream.h"

#include <cstring>
#include <mutex>

#include "core/fatal.h"
#include "core/file_name.h"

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
  return -1;
}

void giveBackBuffer(int index) {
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
  if (std::strchr(mode, '+')) GTFO("COutStreamFile::open: Sorry, '+' mode specifier not supported");
  if (!name) return false;
  const bool text = std::strchr(mode, 't') != nullptr;
  const bool append = std::strchr(mode, 'a') != nullptr;

  // The buffer comes first: opening with "wb" empties the file.
  int buffer = takeBuffer();
  if (buffer < 0) return false;

  char hostName[256];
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
  if (!directory || !*directory) return open(name, mode);
  char path[kPathComponentSize];
  mergeFilename(path, nullptr, directory, name, nullptr, sizeof path);
  return open(path, mode);
}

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
  if (m_bText && character == '\n') {
    int result = putChar('\r');
    if (result != 0) return result;
  }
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
  if (m_bText) {
    for (int i = 0; i < count; ++i)
      if (putChar(bytes[i]) != 0) return -2;
    return count;
  }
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
  if (!m_pFile || !flush()) return 0;
  if (origin == 0) m_nPos = offset;
  else if (origin == 1) m_nPos += offset;
  else return 0;
  m_nBufStart = m_nPos;
  return 1;
}
