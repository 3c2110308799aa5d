#pragma once
// Writer of stand-alone compressed files (".qlz"): a 12-byte header (the
// characters "qlz", a NUL, u16 version, u16 compression type, u32
// uncompressed size, little-endian) and the body compressed with that type.

#include <cstddef>
#include <cstdint>
#include <vector>

// False when the compressor fails. `version` other than 0 makes a file the
// engine must refuse.
bool writeQLZFile(int32_t type, const void* data, size_t size, std::vector<uint8_t>& out, uint16_t version = 0);
