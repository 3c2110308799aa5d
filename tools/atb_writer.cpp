/*
 * Serializes a transition table little-endian. It writes the version, then the row count, then for
 * each row its header cell followed by its cells. Each cell is a 128-byte name field plus the bit
 * patterns of two floats.
 */
#include "tools/atb_writer.h"

#include <cstring>

namespace {

void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}

void putCell(std::vector<uint8_t>& o, const SAtbCell& c) {
  // At most 127 name bytes are copied and the rest are zero, so the field always ends in a NUL. A
  // 200-character name keeps its first 127.
  for (size_t i = 0; i < 128; ++i) o.push_back(i < c.name.size() && i < 127 ? uint8_t(c.name[i]) : 0);
  for (float f : c.parameters) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(o, u);
  }
}

}  // namespace

std::vector<uint8_t> writeAtbFile(const std::vector<SAtbRow>& rows, int32_t version) {
  std::vector<uint8_t> o;
  put32(o, uint32_t(version));
  put32(o, uint32_t(rows.size()));
  for (const SAtbRow& r : rows) {
    putCell(o, r.header);
    for (const SAtbCell& c : r.cells) putCell(o, c);
  }
  return o;
}
