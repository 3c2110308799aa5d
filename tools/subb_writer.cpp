/*
 * Serialises a subtitle set into one little-endian byte buffer. The dependency list and each text
 * are padded by the buffer's total length, not by their own length, so every later word starts at
 * a multiple of 4. Each line's two times are stored as the raw bit patterns of their floats.
 */
#include "tools/subb_writer.h"

#include <cstring>

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Pads to a multiple of 4 of the whole buffer, not of the text: at buffer size 8, "Hi" plus its
// NUL reaches 11, and one zero brings it to 12.
void putText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
}

}  // namespace

SSubbLine subbLine(float start, float end, const std::string& text) {
  SSubbLine line;
  // Copies the same string into all 16 language slots.
  for (std::string& t : line.text) t = text;
  line.startTime = start;
  line.endTime = end;
  return line;
}

std::vector<uint8_t> writeSubbFile(const SSubbFile& file) {
  std::vector<uint8_t> out;
  putU32(out, file.version);
  for (const std::string& name : file.dependencies) {
    out.insert(out.end(), 16, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  out.insert(out.end(), 16, 0);  // the record and empty name that end the list
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
  // A negative override, such as the default -1, writes the real line count; otherwise only the
  // override's low 32 bits are written.
  putU32(out, file.countOverride >= 0 ? uint32_t(file.countOverride) : uint32_t(file.lines.size()));
  for (const SSubbLine& line : file.lines) {
    for (const std::string& t : line.text) putText(out, t);
    uint32_t bits;
    // memcpy takes the float's bit pattern without converting its value.
    std::memcpy(&bits, &line.startTime, 4);
    putU32(out, bits);
    std::memcpy(&bits, &line.endTime, 4);
    putU32(out, bits);
  }
  return out;
}
