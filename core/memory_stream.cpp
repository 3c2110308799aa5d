/*
 * Byte streams over memory. The input stream reads a buffer that it either borrows (open) or owns
 * and frees on close (attach). The output stream writes either into a caller's fixed buffer, cut
 * short at its end, or into a heap buffer that it reallocates; it tracks the write position apart
 * from the length, which is the highest position written. detachToInStreamMemory hands a growable
 * buffer to an input stream, which then owns it.
 */
#include "core/memory_stream.h"

#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"

void CInStreamMemory::open(const void* data, int size) {
  // Closing first frees any attached buffer before it is replaced.
  close();
  m_pData = static_cast<const uint8_t*>(data);
  m_nSize = data ? (size < 0 ? 0 : size) : 0;
  m_nPos = 0;
  m_bOwned = false;
}

void CInStreamMemory::attach(void* data, int size) {
  open(data, size);
  m_bOwned = data != nullptr;
}

int CInStreamMemory::close() {
  if (m_bOwned) ourFree(const_cast<uint8_t*>(m_pData));
  m_pData = nullptr;
  m_nSize = 0;
  m_nPos = 0;
  m_bOwned = false;
  return 1;
}

int CInStreamMemory::getCharAt(int position) {
  if (position < 0 || position >= m_nSize) return -1;
  // Bytes come back as 0-255 through uint8_t, so -1 never collides with data.
  return m_pData[position];
}

int CInStreamMemory::getChar() {
  int c = getCharAt(m_nPos);
  if (c >= 0) ++m_nPos;
  return c;
}

int CInStreamMemory::peek() { return getCharAt(m_nPos); }

int CInStreamMemory::ungetChar(int character) {
  // Only the position steps back; the character is not stored, so the next read returns the
  // buffer's own byte.
  if (!m_pData || character < 0 || character > 255 || m_nPos <= 0) return 0;
  --m_nPos;
  return 1;
}

int CInStreamMemory::read(void* destination, int count) {
  if (!m_pData) return -2;
  // End is tested before count, so a zero-count read at the end returns -1, not 0.
  if (m_nPos >= m_nSize) return -1;
  if (count <= 0) return 0;
  int n = m_nSize - m_nPos;
  if (count < n) n = count;
  std::memcpy(destination, m_pData + m_nPos, size_t(n));
  m_nPos += n;
  return n;
}

int CInStreamMemory::seek(int offset, int origin) {
  if (!m_pData) return -2;
  // long long keeps position plus offset from overflowing; for example, size 10 with seek(-3, 2)
  // lands on 7, and the end itself is allowed.
  long long target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = (long long)m_nPos + offset; break;
    case 2: target = (long long)m_nSize + offset; break;
    default: return 0;
  }
  if (target < 0 || target > m_nSize) return 0;
  m_nPos = int(target);
  return 1;
}

int CInStreamMemory::tell() { return m_pData ? m_nPos : -1; }
int CInStreamMemory::ok() { return m_pData != nullptr; }
int CInStreamMemory::eof() { return m_pData ? (m_nPos >= m_nSize ? 1 : 0) : -1; }
int CInStreamMemory::getLength() { return m_pData ? m_nSize : -1; }

void COutStreamMemory::open(void* buffer, int size) {
  close();
  m_pBuffer = static_cast<uint8_t*>(buffer);
  m_nCapacity = buffer ? (size < 0 ? 0 : size) : 0;
  m_nPos = 0;
  m_nLength = 0;
  m_bGrowable = false;
}

int COutStreamMemory::close() {
  if (m_bGrowable && m_pBuffer) ourFree(m_pBuffer);
  m_pBuffer = nullptr;
  m_nCapacity = 0;
  m_nPos = 0;
  m_nLength = 0;
  m_bGrowable = true;
  return 0;
}

bool COutStreamMemory::grow(long long required) {
  // A position near the top of the int range cannot grow further; realloc
  // must not be asked for a wrapped (negative) size, which would free the block.
  if (required > 0x7fffffff) return false;
  void* p = ourRealloc2(m_pBuffer, int(required));
  if (!p) return false;
  m_pBuffer = static_cast<uint8_t*>(p);
  m_nCapacity = int(required);
  return true;
}

void COutStreamMemory::clearGap() {
  // Bytes skipped by a seek past the end read as 0, not as old heap contents.
  if (m_bGrowable && m_nPos > m_nLength) std::memset(m_pBuffer + m_nLength, 0, size_t(m_nPos - m_nLength));
}

int COutStreamMemory::putChar(uint8_t character) {
  if (m_nPos >= m_nCapacity) {
    if (!m_bGrowable) return -1;
    // For example, capacity 0 grows to pos + 16384, 100000 to pos + 150000, and 2000000 to pos +
    // 1048576.
    int growth = m_nCapacity * 3 / 2;
    if (growth < 16384) growth = 16384;
    if (growth > 1048576) growth = 1048576;
    if (!grow((long long)m_nPos + growth)) return -2;
  }
  clearGap();
  m_pBuffer[m_nPos++] = character;
  if (m_nPos > m_nLength) m_nLength = m_nPos;
  return 0;
}

int COutStreamMemory::write(const void* source, int count) {
  if (count <= 0) return 0;
  if (count > m_nCapacity - m_nPos) {
    if (m_bGrowable) {
      if (!grow((long long)m_nPos + count + 16384)) return -2;
    } else {
      if (m_nPos >= m_nCapacity) return -1;
      // A fixed buffer takes what fits and returns that shorter count.
      count = m_nCapacity - m_nPos;
    }
  }
  clearGap();
  std::memcpy(m_pBuffer + m_nPos, source, size_t(count));
  m_nPos += count;
  if (m_nPos > m_nLength) m_nLength = m_nPos;
  return count;
}

int COutStreamMemory::seek(int offset, int origin) {
  long long target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = (long long)m_nPos + offset; break;
    // Origin 2 counts from the capacity, not the written length.
    case 2: target = (long long)m_nCapacity + offset; break;
    default: return 0;
  }
  if (target < 0 || target > 0x7fffffff) return 0;
  // A growable stream may seek past its capacity; the next write grows from there, and clearGap
  // zeroes the skipped bytes.
  if (target > m_nCapacity && !m_bGrowable) return 0;
  m_nPos = int(target);
  return 1;
}

void COutStreamMemory::detachToInStreamMemory(CInStreamMemory& in) {
  if (!m_bGrowable) GTFO("COutStreamMemory::detachToInStreamMemory - buffer is not ours to give");
  if (!m_pBuffer) {
    in.close();
    return;
  }
  // The input stream gets only the written length; clearing the pointer first stops close from
  // freeing what the input stream now owns.
  in.attach(m_pBuffer, m_nLength);
  m_pBuffer = nullptr;
  close();
}
