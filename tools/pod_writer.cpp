/*
 * Builds POD3, POD4 and POD5 archives in memory. writePodArchive first validates and, where asked,
 * compresses every member. It then writes the header, directory, name table, reserved records and
 * member data in one pass. putLE32 and getLE32 are the little-endian field accessors, and
 * podHeaderSize and podEntryPosition give the offsets this writer uses.
 */
#include "tools/pod_writer.h"

#include <cstring>

#include "tools/codec_writer.h"

// Grows the vector with zeros when the word would run past its end, so fields can be placed beyond
// the current size.
void putLE32(std::vector<uint8_t>& bytes, size_t position, uint32_t value) {
  if (bytes.size() < position + 4) bytes.resize(position + 4);
  for (int i = 0; i < 4; ++i) bytes[position + size_t(i)] = uint8_t(value >> (8 * i));
}

// No bounds check: position + 4 must not exceed bytes.size().
uint32_t getLE32(const std::vector<uint8_t>& bytes, size_t position) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(bytes[position + size_t(i)]) << (8 * i);
  return value;
}

// Any version other than 500 gets 288.
size_t podHeaderSize(int version) { return version == 500 ? 368 : 288; }

// For version 400, entry 2 is at 288 + 2 × 28 = 344.
size_t podEntryPosition(int version, size_t index) {
  return podHeaderSize(version) + index * (version == 300 ? 20 : 28);
}

namespace {

// Copies at most field - 1 bytes into an area that must already be zero, so the field's last byte
// stays a terminator; a 100-character comment in the 80-byte field keeps 79.
void putText(std::vector<uint8_t>& bytes, size_t position, const std::string& text, size_t field) {
  std::memcpy(bytes.data() + position, text.data(), text.size() < field ? text.size() : field - 1);
}

}  // namespace

bool writePodArchive(const std::vector<SPodMember>& members, const SPodWriterOptions& options,
                     std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (options.version != 300 && options.version != 400 && options.version != 500) return fail("unknown version");
  const size_t headerSize = podHeaderSize(options.version);
  const size_t entrySize = options.version == 300 ? 20 : 28;

  // All members are prepared before anything is written, so a failure returns with out untouched.
  std::vector<std::vector<uint8_t>> stored(members.size());
  std::string names;
  std::vector<uint32_t> nameOffsets;
  for (size_t i = 0; i < members.size(); ++i) {
    const SPodMember& m = members[i];
    if (m.name.size() > 255) return fail("name too long: " + m.name);
    if (m.compression != 0) {
      if (options.version == 300) return fail("POD3 cannot hold compressed members");
      if (!compressBytes(m.compression, m.data.data(), m.data.size(), stored[i]))
        return fail("compression failed for " + m.name);
    } else {
      stored[i] = m.data;
    }
    // Offsets are relative to the start of the name table, and each name ends in NUL.
    nameOffsets.push_back(uint32_t(names.size()));
    names += m.name;
    names += '\0';
  }

  out.assign(headerSize, 0);
  std::memcpy(out.data(), options.version == 300 ? "POD3" : options.version == 400 ? "POD4" : "POD5", 4);
  putText(out, 8, options.comment, 80);
  putLE32(out, 88, uint32_t(members.size()));
  putLE32(out, 96, 1000);
  putLE32(out, 100, uint32_t(options.priority));
  putLE32(out, 264, uint32_t(headerSize));
  putLE32(out, 272, uint32_t(names.size()));
  putLE32(out, 276, options.recordCount);
  if (options.version == 500) putText(out, 288, options.nextArchive, 80);

  const size_t directory = headerSize;
  // Data begins after the directory, the names and the zeroed records: POD4 with names a and bc
  // gives 288 + 56 + 5 = 349.
  size_t dataPosition = directory + entrySize * members.size() + names.size() + 264 * size_t(options.recordCount);
  out.resize(dataPosition, 0);
  std::memcpy(out.data() + directory + entrySize * members.size(), names.data(), names.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const size_t e = directory + entrySize * i;
    // Pads before each member, so with alignment 2048 the first member starts at 2048 instead of
    // 349; the entry's offset is taken after the padding.
    if (const size_t a = options.memberAlignment; a > 1) out.resize((out.size() + a - 1) / a * a, 0);
    putLE32(out, e, nameOffsets[i]);
    // Stored (possibly compressed) size, then offset; POD4 and POD5 add the original size and the
    // compression type, while the rest of a POD3 entry stays zero.
    putLE32(out, e + 4, uint32_t(stored[i].size()));
    putLE32(out, e + 8, uint32_t(out.size()));
    if (options.version != 300) {
      putLE32(out, e + 12, uint32_t(members[i].data.size()));
      putLE32(out, e + 16, uint32_t(members[i].compression));
    }
    out.insert(out.end(), stored[i].begin(), stored[i].end());
  }
  return true;
}
