#pragma once
// CInStreamText: a line filter over another stream. It reads whole lines
// (each delivered with exactly one '\n' at its end, also the last line of a
// source without one), can cut "//" comments, trim white space and skip empty
// lines, and counts line numbers for error messages. Lines longer than the
// buffer size - 2 characters are cut (the rest of the line is dropped).

#include "core/stream.h"

enum : int {
  eTextStreamTrimLeading = 1,
  eTextStreamTrimTrailing = 2,
  eTextStreamRemoveComments = 4,   // everything from the first "//" on
  eTextStreamSkipEmptyLines = 16,  // lines left empty are skipped; their numbers still count
};

class CInStreamText : public CInStream {
public:
  CInStreamText() {}
  CInStreamText(CInStream* source, int flags, int bufferSize) { open(source, flags, bufferSize); }
  ~CInStreamText() override { close(); }

  // The source is not owned. Fatal "CInStreamText::open - out of memory for
  // %d-byte line buffer". Buffer sizes below 2 count as 2.
  virtual void open(CInStream* source, int flags, int bufferSize);

  int close() override;  // forgets the source, frees the line; 1
  int getChar() override;
  int peek() override;   // -1 at the end of the source, -2 on its error or without a line buffer
  // Steps back within the current line only; at its first character it is
  // fatal ("CInStreamText::ungetChar- not supported at end of line").
  int ungetChar(int character) override;
  int read(void* destination, int count) override;  // count so far at the end (-1 when none), -2 on an error
  // Fatal: "CInStreamText::getCharAt not supported", "seek/tell not supported for CInStreamText".
  int getCharAt(int position) override;
  int seek(int offset, int origin) override;
  int tell() override;
  int ok() override;
  int eof() override;

  // The number of the line the next character comes from (reads the next
  // line first when the current one is used up); 0 without a line buffer.
  int getLineNumber();

private:
  int readNextLine();  // 1 read, 0 end of the source, -1 error

  CInStream* m_pSource = nullptr;
  int m_nFlags = 0;
  char* m_pLine = nullptr;
  int m_nSize = 0;
  int m_nLineNumber = 0;
  int m_nIndex = 0;
};
