#pragma once
// An output stream that keeps nothing: it counts the bytes written, for sizing
// a text or a record before it is written for real. With a limit it reports
// itself full (-1) once the position reaches the limit.

#include "core/stream.h"

class COutStreamCount : public COutStream {
public:
  explicit COutStreamCount(int limit = -1) : m_nLimit(limit) {}  // limit < 0: none

  int putChar(uint8_t character) override;     // 0; -1 when the position is at the limit
  int write(const void* source, int count) override;  // count cut to the limit; 0 for count < 1; -1 at the limit
  int seek(int offset, int origin) override;   // origin 2 counts from the high-water length; 1 or 0
  int tell() override { return m_nPos; }

  int getLength() const { return m_nLength; }  // the largest position reached

private:
  int m_nPos = 0;
  int m_nLength = 0;
  int m_nLimit;
};
