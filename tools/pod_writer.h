#pragma once
// Writer of pod archives (POD3, POD4, POD5; little-endian), for fixtures, the
// sample disc and the datatool front end.
//
// Layout written: the header (288 bytes, 368 for POD5), the directory right
// after it (20-byte POD3 or 28-byte POD4/5 entries, in member order), the name
// table, `recordCount` zeroed 264-byte records, then each member's stored
// bytes. Members with a compression type are stored compressed with it (POD4
// and POD5 only; POD3 has no compression field).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SPodMember {
  std::string name;            // as the engine names files, e.g. "world\\level1.txt"
  std::vector<uint8_t> data;   // the uncompressed bytes
  int32_t compression = 0;     // ECompressionType
};

struct SPodWriterOptions {
  int version = 400;           // 300, 400 or 500
  int32_t priority = 1000;     // header offset 100
  std::string nextArchive;     // POD5: the next archive of the set
  std::string comment;         // header text at offset 8
  uint32_t recordCount = 0;    // 264-byte records after the name table
  // Each member starts at a multiple of this (zero fill before it), as a disc
  // image is mastered: readers that go to the disc directly (the sound
  // banks') need member offsets that the drive accepts. 1: back to back.
  uint32_t memberAlignment = 1;
};

// Header and directory offsets the tests patch to build broken archives.
inline constexpr size_t kPodOffsetEntryCount = 88;
inline constexpr size_t kPodOffsetPriority = 100;
inline constexpr size_t kPodOffsetDirectory = 264;
inline constexpr size_t kPodOffsetNameTableSize = 272;
inline constexpr size_t kPodOffsetNextArchive = 288;

// False when the version is unknown, a name is 256 characters or longer, a
// POD3 member asks for compression, or the compressor fails.
bool writePodArchive(const std::vector<SPodMember>& members, const SPodWriterOptions& options,
                     std::vector<uint8_t>& out, std::string* error = nullptr);

// Header size for the version (288 or 368).
size_t podHeaderSize(int version);
// The position of entry i's first byte in an archive written by writePodArchive.
size_t podEntryPosition(int version, size_t index);

void putLE32(std::vector<uint8_t>& bytes, size_t position, uint32_t value);
uint32_t getLE32(const std::vector<uint8_t>& bytes, size_t position);
