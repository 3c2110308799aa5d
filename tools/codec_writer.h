#pragma once
// Compressed-data writer for fixtures, archives and packages: runs the
// compressing chain of a compression type over a whole buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

// The compressed bytes of `data` under `type` (0-10). False when the
// compressor fails (RLE2/RLE4 of a length that is not a whole number of units).
bool compressBytes(int32_t type, const void* data, size_t size, std::vector<uint8_t>& out);

// The whole decompressed stream of `data` under `type`, fed at once; for
// Huffman streams pass the known length, since the padding can decode as
// extra bytes (-1: everything). False when the decoder reports an error.
bool decompressBytes(int32_t type, const void* data, size_t size, std::vector<uint8_t>& out,
                     int32_t knownLength = -1);
