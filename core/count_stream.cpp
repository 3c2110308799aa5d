/*
 * Counts bytes without storing them: every call moves a position capped at the limit (INT_MAX when
 * there is none) and raises the high-water length, while seek checks its target in 64 bits before
 * narrowing.
 */
#include "core/count_stream.h"

#include <climits>

int COutStreamCount::putChar(uint8_t) {
  if ((m_nLimit >= 0 && m_nPos >= m_nLimit) || m_nPos == INT_MAX) return -1;
  if (++m_nPos > m_nLength) m_nLength = m_nPos;
  return 0;
}

int COutStreamCount::write(const void*, int count) {
  if (count < 1) return 0;
  // Without a limit the position still stops at the largest int.
  int room = (m_nLimit >= 0 ? m_nLimit : INT_MAX) - m_nPos;
  if (room <= 0) return -1;
  // With limit 10 at position 8, a write of 5 is cut to 2, leaves the position at 10 and returns
  // 2.
  if (count > room) count = room;
  m_nPos += count;
  if (m_nPos > m_nLength) m_nLength = m_nPos;
  return count;
}

int COutStreamCount::seek(int offset, int origin) {
  long long target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = (long long)m_nPos + offset; break;
    case 2: target = (long long)m_nLength + offset; break;
    default: return 0;
  }
  if (target < 0 || target > INT_MAX || (m_nLimit >= 0 && target > m_nLimit)) return 0;
  m_nPos = int(target);
  return 1;
}
