/*
 * Builds and lists chunked packages. appendPackageChunk writes one 96-byte header, the payload and
 * padding. writePackage chains the chunks and adds an end chunk. listPackage walks the same layout
 * back, stepping from header to header by the same padding rule.
 */
#include "tools/package_writer.h"

#include <cstring>

namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(in[at + size_t(i)]) << (8 * i);
  return value;
}

}  // namespace

void appendPackageChunk(std::vector<uint8_t>& out, const std::string& tag, const std::string& name,
                        const std::vector<uint8_t>& payload, bool reverseTag) {
  const size_t at = out.size();
  // Reserves a zeroed header, so unused name bytes stay zero.
  out.resize(at + 96, 0);
  put32(out, at, 0x596F6461);
  uint32_t packed = 0;
  for (size_t i = 0; i < 4 && i < tag.size(); ++i) {
    // With the tag reversed, its first character lands in the high byte: "_bnk" puts '_' in byte 3
    // of the little-endian word.
    const size_t slot = reverseTag ? 3 - i : i;
    packed |= uint32_t(uint8_t(tag[i])) << (8 * slot);
  }
  put32(out, at + 4, packed);
  put32(out, at + 8, uint32_t(payload.size()));
  std::memcpy(out.data() + at + 12, name.data(), name.size() < 84 ? name.size() : 84);
  out.insert(out.end(), payload.begin(), payload.end());
  // Rounds the total up to a multiple of 32 from the start of out: 96 + 10 payload bytes = 106
  // becomes 128.
  out.resize((out.size() + 31) / 32 * 32, 0);
}

bool writePackage(const std::vector<SPackageChunk>& chunks, std::vector<uint8_t>& out, bool endChunk) {
  out.clear();
  for (const SPackageChunk& c : chunks) {
    // A bad tag stops at once, leaving out with the chunks written before it.
    if (c.tag.size() != 4) return false;
    appendPackageChunk(out, c.tag, c.name, c.payload);
  }
  if (endChunk) appendPackageChunk(out, "NoMo", "", {});
  return true;
}

bool listPackage(const std::vector<uint8_t>& bytes, std::vector<SPackageChunkInfo>& chunks) {
  chunks.clear();
  size_t at = 0;
  while (at + 96 <= bytes.size()) {
    if (get32(bytes, at) != 0x596F6461) return false;
    const uint32_t tag = get32(bytes, at + 4);
    SPackageChunkInfo info;
    // Reads the characters from the high byte down, which recovers tags written with reverseTag.
    for (int i = 0; i < 4; ++i) info.tag += char(uint8_t(tag >> (24 - 8 * i)));
    const char* name = reinterpret_cast<const char*>(bytes.data() + at + 12);
    info.name.assign(name, strnlen(name, 83));
    info.size = get32(bytes, at + 8);
    info.position = at + 96;
    if (info.tag == "NoMo") return true;
    chunks.push_back(info);
    // The next header position follows the writer's rounding to 32.
    at = (at + 96 + size_t(info.size) + 31) / 32 * 32;
  }
  // Running out of bytes before "NoMo" gives false.
  return false;
}
