/*
 * Wraps a source stream and hands its text out one character at a time from a line buffer that
 * readNextLine refills whenever the reader reaches its terminator. Each refill strips comments and
 * white space as the flags ask, may skip empty lines, and appends '\n'. peek, eof and
 * getLineNumber refill lazily, while getChar and ungetChar keep m_nLineNumber in step with
 * consumed newlines. open must come first; it calls close, so reopening frees the old buffer.
 */
#include "core/text_stream.h"

#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/string_utils.h"

void CInStreamText::open(CInStream* source, int flags, int bufferSize) {
  close();
  if (bufferSize < 2) bufferSize = 2;
  m_pSource = source;
  m_nFlags = flags;
  m_nSize = bufferSize;
  m_pLine = new (std::nothrow) char[size_t(bufferSize)];
  if (!m_pLine) GTFO("CInStreamText::open - out of memory for %d-byte line buffer", bufferSize);
  m_pLine[0] = 0;
  m_nIndex = 0;
  m_nLineNumber = 1;
}

int CInStreamText::close() {
  m_pSource = nullptr;
  delete[] m_pLine;
  m_pLine = nullptr;
  m_nSize = m_nIndex = m_nLineNumber = 0;
  return 1;
}

int CInStreamText::readNextLine() {
  for (;;) {
    m_nIndex = 0;
    // One byte less than the buffer is offered so the '\n' appended below fits beside the
    // terminator. A null source counts as an error (-2), while the source's -1 means its end.
    int n = m_pSource ? m_pSource->getLine(m_pLine, m_nSize - 1) : -2;
    if (n < 0) {
      m_pLine[0] = 0;
      return n == -1 ? 0 : -1;
    }
    if (m_nFlags & eTextStreamRemoveComments) removeCPlusPlusComments(m_pLine);
    size_t length = std::strlen(m_pLine);
    if (m_nFlags & eTextStreamTrimTrailing) {
      while (length > 0 && isWhiteSpace(uint8_t(m_pLine[length - 1]))) --length;
      m_pLine[length] = 0;
    }
    if (m_nFlags & eTextStreamTrimLeading) {
      size_t start = 0;
      while (start < length && isWhiteSpace(uint8_t(m_pLine[start]))) ++start;
      std::memmove(m_pLine, m_pLine + start, length - start + 1);
      length -= start;
    }
    if (length == 0 && (m_nFlags & eTextStreamSkipEmptyLines)) {
      // A skipped line's '\n' never reaches getChar, so its number is counted here.
      ++m_nLineNumber;
      continue;
    }
    m_pLine[length] = '\n';
    m_pLine[length + 1] = 0;
    return 1;
  }
}

int CInStreamText::peek() {
  if (!m_pLine) return -2;
  if (!m_pLine[m_nIndex]) {
    int result = readNextLine();
    if (result == 0) return -1;
    if (result < 0) return -2;
  }
  // Read as unsigned so bytes 128..255 stay positive and distinct from -1 and -2.
  return uint8_t(m_pLine[m_nIndex]);
}

int CInStreamText::getChar() {
  int c = peek();
  if (c < 0) return c;
  ++m_nIndex;
  if (c == '\n') ++m_nLineNumber;
  return c;
}

int CInStreamText::ungetChar(int character) {
  if (!m_pLine || character < 0 || character > 255) return 0;
  if (m_nIndex == 0) GTFO("CInStreamText::ungetChar- not supported at end of line");
  --m_nIndex;
  // The byte is only stepped over, not rewritten; stepping back over '\n' undoes getChar's line
  // count.
  if (m_pLine[m_nIndex] == '\n') --m_nLineNumber;
  return 1;
}

int CInStreamText::read(void* destination, int count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  int copied = 0;
  while (copied < count) {
    int c = getChar();
    if (c == -1) return copied > 0 ? copied : -1;
    if (c < 0) return -2;
    out[copied++] = uint8_t(c);
  }
  return copied;
}

int CInStreamText::getCharAt(int position) { GTFO("CInStreamText::getCharAt not supported"); }
int CInStreamText::seek(int offset, int origin) { GTFO("seek/tell not supported for CInStreamText"); }
int CInStreamText::tell() { GTFO("seek/tell not supported for CInStreamText"); }

int CInStreamText::ok() { return m_pSource && m_pLine && m_pSource->ok() ? 1 : 0; }

int CInStreamText::eof() {
  if (!ok()) return -1;
  // Answering may read the next source line, which then waits for getChar.
  if (m_pLine[m_nIndex]) return 0;
  int result = readNextLine();
  if (result == 1) return 0;
  return result == 0 ? 1 : -1;
}

int CInStreamText::getLineNumber() {
  if (!m_pLine) return 0;
  if (!m_pLine[m_nIndex]) readNextLine();
  return m_nLineNumber;
}
