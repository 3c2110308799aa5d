#pragma once
// Payload writers of the colour-curve package chunks: "_ccf" (version, then
// 16 tables of 256 bytes) and "_cch" (version, then 16 tables of 1024 16-bit
// entries, little-endian as the package stores them). Tables are ordered
// input x 4 + output, entries in order.

#include <cstdint>
#include <vector>

// entries: 4,096 values (0..255) for "_ccf".
std::vector<uint8_t> writeColorCurveChunk(const std::vector<uint8_t>& entries, int32_t version = 1);
// entries: 16,384 values for "_cch".
std::vector<uint8_t> writeColorCurveHDRChunk(const std::vector<uint16_t>& entries, int32_t version = 1);
// The identity curve of either size, as entries.
std::vector<uint8_t> identityColorCurve();
std::vector<uint16_t> identityColorCurveHDR();
