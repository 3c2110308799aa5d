#pragma once
// Writer of packages (little-endian): per chunk a 96-byte header (magic
// 0x596F6461, the packed tag, the payload size, an 84-byte NUL-padded name),
// the payload and zero padding to the next multiple of 32 from the package
// start; then the end chunk "NoMo".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SPackageChunk {
  std::string tag;               // four characters, e.g. "_bnk"
  std::string name;              // at most 84 bytes are written (the loader keeps 83)
  std::vector<uint8_t> payload;
};

// False when a tag is not four characters.
bool writePackage(const std::vector<SPackageChunk>& chunks, std::vector<uint8_t>& out, bool endChunk = true);
// Appends one chunk (header, payload, padding); `reverseTag` false writes the
// tag's characters in reading order, which the loader must not recognise.
void appendPackageChunk(std::vector<uint8_t>& out, const std::string& tag, const std::string& name,
                        const std::vector<uint8_t>& payload, bool reverseTag = true);

// The chunks of a package, for listing: tag, name, payload size and payload
// position. False (with what was read so far) when the bytes are not a
// well-formed package ending in "NoMo".
struct SPackageChunkInfo {
  std::string tag;
  std::string name;
  uint32_t size;
  size_t position;
};
bool listPackage(const std::vector<uint8_t>& bytes, std::vector<SPackageChunkInfo>& chunks);
