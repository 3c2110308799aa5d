#pragma once
// The two abstract byte streams every loader, writer and report works through.
//
// Return codes shared by every stream (32-bit signed):
//   0..255  a character (the unsigned byte value)
//   -1      end of stream, or "unknown" for tell() and getLength()
//   -2      error, or the stream is not open
//   1 / 0   success / failure for seek(), ungetChar(), close() and ok()
//
// The formatted operations (scanf, getLine, skipLine, readToDel, printf) are
// non-virtual and work only through the virtual operations, so they behave the
// same on every stream that keeps the contract.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using FileHandle = const void*;              // the physical file a stream reads
inline constexpr FileHandle kInvalidFileHandle = nullptr;

class CInStream {
public:
  virtual ~CInStream() {}
  virtual int close() = 0;                             // 1; the stream is then not open
  virtual int getChar() = 0;                           // byte and advance; -1 end; -2 error/not open
  virtual int getCharAt(int position) = 0;             // byte at an absolute position, no move
  virtual int ungetChar(int character) { return 0; }   // step back one byte; 1 or 0
  virtual int peek() = 0;                              // what getChar would return, no move
  virtual int read(void* destination, int count) = 0; // bytes copied; -1 at end; -2 error
  virtual int seek(int offset, int origin) { return 0; } // origin 0 start, 1 current, 2 end
  virtual int tell() { return -1; }
  virtual int ok() = 0;                                // non-zero while open and usable
  virtual int eof() = 0;                               // 1 at end, 0 before, -1 not open
  virtual FileHandle getHandle() { return kInvalidFileHandle; }
  virtual int getFilePos0() { return 0; }              // offset of position 0 in the physical file
  virtual int getLength() { return -1; }

  // Engine scanf (not the runtime library's; grammar in stream.cpp): a '\n' in
  // the format drops the rest of the input line; white space skips white
  // space; %d %u %o %x %p %i store int (short with 'h'); %e %f %g store float
  // (double with 'l'/'L'); %s %c %[ store characters; %n the count consumed.
  // A conversion that matches nothing assigns nothing and the scan goes on.
  // Result: assignments made; -1 on a stream error, or when the stream ended
  // before any conversion matched. Needs a working ungetChar (else -1).
  // %s and %[ without a width are bounded only by the caller's buffer: use
  // these two only on text whose longest field the caller knows.
  int scanf(const char* format, ...);
  int vscanf(const char* format, va_list args);
  // As scanf, but every %s and %[ without a width stores at most
  // fieldSize - 1 characters and the terminator (fieldSize below 1 counts
  // as 1); the rest of a longer field stays in the stream. Use this on text
  // from outside.
  int scanfBounded(int fieldSize, const char* format, ...);
  int vscanfBounded(int fieldSize, const char* format, va_list args);

  // Reads one line: at most size - 1 characters are kept (the rest of the
  // line is read and dropped), '\r' is dropped, '\n' ends the line and is not
  // stored; the buffer is always terminated. Result: characters stored; at the
  // end of the stream those stored so far, or -1 when nothing was read; -2 on
  // an error, or for a null buffer or a size below 1.
  int getLine(char* buffer, int size);
  int skipLine(int lines);                             // lines (0 for <= 0), -1 at end, -2 error
  // Stores characters until a delimiter (or NUL) is next, the stream ends or
  // size - 1 are stored; terminates. With consumeDelimiter the delimiter met
  // is read and reported in *delimiterMet (0 otherwise). Result: stored count.
  int readToDel(char* buffer, unsigned size, const char* delimiters,
                char* delimiterMet = nullptr, bool consumeDelimiter = false);
};

class COutStream {
public:
  virtual ~COutStream() {}
  virtual int putChar(uint8_t character) = 0;          // 0; -1 full; -2 error
  virtual int write(const void* source, int count) = 0; // bytes written, or negative error
  virtual int seek(int offset, int origin) { return 0; }
  virtual int tell() { return -1; }

  // Conversions: % c C d D o O u x X p s e E f F g G n, with flags, width,
  // precision and the sizes hh h l ll L j z t. No 'i' and no '*': such a
  // directive is written out as it stands and takes no argument. Text of
  // any length is written whole (a long conversion is formatted into a larger
  // temporary). Result: characters written, or the first negative (or, from
  // putChar, non-zero) result of the stream.
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int vprintf(const char* format, va_list args);
};

// Parses an optional '-', digits, '.', digits, then e/E, optional '-', digits.
// No white-space skipping, no '+'. Text with no digits gives 0. Exponents
// beyond 1000 count as 1000 (the double is already 0 or infinite by then).
double atof_local(const char* text);

void initStreams();
void killStreams();
