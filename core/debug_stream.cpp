#include "core/debug_stream.h"

namespace {

constexpr int kDebugLineLength = 256;

// One byte more than the longest line, so that a full line can be terminated.
char debugBuf[kDebugLineLength + 1];
int debugBufFilled = 0;

}  // namespace

COutStreamDebug gOutStreamDebug;
void (*gDebugLineEcho)(const char* line) = nullptr;

int COutStreamDebug::putChar(uint8_t character) {
  if (character != '\n') debugBuf[debugBufFilled++] = char(character);
  if (character == '\n' || debugBufFilled >= kDebugLineLength) {
    debugBuf[debugBufFilled] = 0;
    debugBufFilled = 0;
    if (gDebugLineEcho) gDebugLineEcho(debugBuf);
  }
  return 0;
}

int COutStreamDebug::write(const void* source, int count) {
  if (count <= 0 || !source) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  for (int i = 0; i < count; ++i) putChar(bytes[i]);
  return count;
}
