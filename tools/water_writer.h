#pragma once
// Writes ".wdf" water files: "WDF2", two unused words, the frame count, the
// size, the height multiplier, then the frames of size x size signed bytes
// (rows by z, then x). Little-endian.

#include <cstdint>
#include <vector>

struct SWaterFileDesc {
  int32_t unused[2] = {0, 0};
  int32_t frameCount = 1;
  int32_t size = 4;
  float heightMultiplier = 0.1f;
  std::vector<int8_t> frames;   // frameCount * size * size; written as given
  char magic[4] = {'W', 'D', 'F', '2'};
};

std::vector<uint8_t> writeWaterFile(const SWaterFileDesc& water);
