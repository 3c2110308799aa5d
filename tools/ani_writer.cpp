/*
 * Serialises an animation description into a little-endian byte file. All key lists are encoded
 * first into one block, then the header is written with zero words gated by version, then the
 * block's size and the block itself. Per-track and per-tag records follow, giving each list's key
 * count in the same order as the block.
 */
#include "tools/ani_writer.h"

#include <cstring>

namespace {

void put16(std::vector<uint8_t>& o, int v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void putFloat(std::vector<uint8_t>& o, float f) {
  uint32_t u;
  static_assert(sizeof u == sizeof f);
  std::memcpy(&u, &f, 4);
  put32(o, u);
}
// Writes exactly `size` bytes and keeps at most size - 1 characters, so the last byte is always
// zero; a 30-character name in 24 bytes keeps 23.
void putName(std::vector<uint8_t>& o, const std::string& s, size_t size) {
  for (size_t i = 0; i < size; ++i) o.push_back(i < s.size() && i + 1 < size ? uint8_t(s[i]) : 0);
}

// Pads the block to a 4-byte boundary after each list, not once at the end.
void putKeys(std::vector<uint8_t>& o, const SAniList& l) {
  for (const SAniKey& k : l.keys) {
    switch (l.type) {
      case 0:
      case 1:
        put32(o, uint32_t(k.frame));
        for (float f : k.vec) putFloat(o, f);
        break;
      case 10:
        // Packs the frame into the low 14 bits and `missing` into the top 2; frame 5 with missing
        // 1 gives 0x4005.
        put16(o, (k.frame & 0x3FFF) | (k.missing & 3) << 14);
        for (int i = 0; i < 3; ++i) put16(o, k.raw[i]);
        break;
      default: {
        put16(o, k.frame);
        // Types 2–4 carry one raw value, 5–7 two, 8 three, 9 four; with the 2-byte frame this
        // matches aniKeySize.
        const int n = l.type <= 4 ? 1 : l.type <= 7 ? 2 : l.type == 8 ? 3 : 4;
        for (int i = 0; i < n; ++i) put16(o, k.raw[i]);
        break;
      }
    }
  }
  while (o.size() % 4) o.push_back(0);
}

// A non-negative override replaces the real key count in the records.
uint32_t countOf(const SAniList& l) { return l.countOverride >= 0 ? uint32_t(l.countOverride) : uint32_t(l.keys.size()); }

}  // namespace

int aniKeySize(int type) {
  static const int sizes[11] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
  return type >= 0 && type < 11 ? sizes[type] : 0;
}

std::vector<uint8_t> writeAniFile(const SAniFile& f) {
  std::vector<uint8_t> keys;
  for (const SAniTrack& t : f.tracks) putKeys(keys, t.list);
  putKeys(keys, f.rootTranslation);
  putKeys(keys, f.rootRotation);
  for (const SAniTag& t : f.tags) {
    putKeys(keys, t.translation);
    putKeys(keys, t.rotation);
    putKeys(keys, t.scale);
  }
  std::vector<uint8_t> o;
  put32(o, uint32_t(f.version));
  if (f.version >= 5) put32(o, 0);
  put32(o, uint32_t(f.frameCount));
  put32(o, uint32_t(f.tracks.size()));
  put32(o, uint32_t(f.tags.size()));
  if (f.version >= 4) {
    put32(o, 0);
    put32(o, 0);
  }
  // An override replaces the real size of the key block.
  put32(o, f.keyDataSizeOverride >= 0 ? uint32_t(f.keyDataSizeOverride) : uint32_t(keys.size()));
  o.insert(o.end(), keys.begin(), keys.end());
  for (const SAniTrack& t : f.tracks) {
    putName(o, t.boneName, 24);
    put32(o, uint32_t(t.list.type));
    put32(o, countOf(t.list));
  }
  put32(o, countOf(f.rootTranslation));
  put32(o, countOf(f.rootRotation));
  for (const SAniTag& t : f.tags) {
    putName(o, t.name, 24);
    putName(o, t.boneName, 24);
    put32(o, countOf(t.translation));
    put32(o, countOf(t.rotation));
    put32(o, countOf(t.scale));
  }
  return o;
}
