#pragma once
// Writer of subtitle sets (".subb", version 3), little-endian, as the loader
// reads them: version, asset-build dependency list, line count, then per line
// 16 texts (each NUL-terminated and zero-padded to a multiple of 4) and the
// start and end times.

#include <cstdint>
#include <string>
#include <vector>

struct SSubbLine {
  std::string text[16];
  float startTime = 0, endTime = 0;
};

struct SSubbFile {
  uint32_t version = 3;
  std::vector<std::string> dependencies;   // one 16-byte zero record before each name (and the final empty one)
  std::vector<SSubbLine> lines;
  int64_t countOverride = -1;              // its low 32 bits written in place of the line count when >= 0
};

// A line whose text is `text` in every language.
SSubbLine subbLine(float start, float end, const std::string& text);
std::vector<uint8_t> writeSubbFile(const SSubbFile& file);
