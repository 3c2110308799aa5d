#include "core/stream.h"

#include <cstdio>
#include <string>

// not yet built: the engine's own scanf/printf family; a runtime-library
// formatter serves printf until then.
int COutStream::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}

int COutStream::vprintf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return n;
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  return write(text.data(), n);
}

void initStreams() {}
void killStreams() {}
