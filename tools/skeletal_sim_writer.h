#pragma once
// Writer of the payload of "_jug" and "_sbs" package chunks (little-endian):
// header version (1), the text size, then the setup file's text unchanged.

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> writeSkeletalSimChunkPayload(const std::string& text, int32_t version = 1,
                                                  int32_t sizeOverride = -1);
