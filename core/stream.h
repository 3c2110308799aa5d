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

  // Engine scanf (not the runtime library's): see stream.cpp for the grammar.
  // Result: number of assignments, or -1. Unbounded %s and %[ write at most
  // `fieldLimit` bytes (terminator included) when a limit is set; 0 means the
  // caller promises the buffer fits the longest field.
  int scanf(const char* format, ...);
  int vscanf(const char* format, va_list args);
  // As scanf, but every %s and %[ without a width is bounded by `fieldSize`
  // bytes including the terminator. Use this on text from outside.
  int scanfBounded(int fieldSize, const char* format, ...);
  int vscanfBounded(int fieldSize, const char* format, va_list args);

  int getLine(char* buffer, int size);                 // chars stored, -1 at end, -2 error
  int skipLine(int lines);                             // lines, -1 at end, -2 error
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

  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int vprintf(const char* format, va_list args);
};

// Parses an optional '-', digits, '.', digits, then e/E, optional '-', digits.
// No white-space skipping, no '+'. Text with no digits gives 0.
double atof_local(const char* text);

void initStreams();
void killStreams();
