#pragma once
// Writers for the flash-memory save files: the banner "banner.bin" and a save
// file (header and data), laid out byte by byte, big-endian.
//
// banner.bin (29,344 bytes): 0 signature "WIBN"; 4 flags 0x00000010; 8 icon
// animation speed 0; 10 zero (22 bytes); 32 title and 96 second line, 32
// UTF-16 units each, zero-padded (one blank when empty); 160 the 192 x 64
// banner texels (24,576 bytes); 24,736 the 48 x 48 icon texels (4,608 bytes).
// Missing pictures are 0xFF bytes.
//
// Save file: 0 extra text 1 [32]; 32 extra text 2 [32]; 64 icon [2,048];
// 2,112 data size; 2,116 time stamp; 2,120 description [128]; 2,248 CRC-32
// (0x04C11DB7, MSB first, initial 0, no final XOR) of bytes 0-2,247; 2,252
// reserved [308]; 2,560 the data; zeros to a multiple of 32 bytes.

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> buildSaveBanner(const std::u16string& title, const std::u16string& secondLine,
                                     const std::vector<uint8_t>* bannerTexels, const std::vector<uint8_t>* iconTexels);

struct SSaveFileImage {
  std::string extraText1;
  std::string extraText2;
  std::string description;
  std::vector<uint8_t> icon;   // up to 2,048 bytes, zero-padded
  uint32_t time = 0;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> buildSaveFile(const SSaveFileImage& image);

// The save checksum over a byte run.
uint32_t saveFileCrc(const uint8_t* bytes, size_t count);
