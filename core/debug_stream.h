#pragma once
// The sink for debug text. Every instance feeds one shared line buffer of 256
// characters: a line ends at '\n' (not kept) or when 256 characters are
// collected. Complete lines go to gDebugLineEcho when one is installed (the
// program sends them to stderr); without one the text is dropped. Shared
// without a lock: debug text from several threads may mix.

#include "core/stream.h"

class COutStreamDebug : public COutStream {
public:
  int putChar(uint8_t character) override;           // 0
  int write(const void* source, int count) override; // each byte through putChar; the count
  int seek(int offset, int origin) override { return 0; }
  int tell() override { return -1; }
};

extern COutStreamDebug gOutStreamDebug;  // the program's one instance

// Where each complete debug line goes (NUL-terminated, at most 256
// characters); null until the program installs one.
extern void (*gDebugLineEcho)(const char* line);
