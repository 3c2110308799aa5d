#pragma once
// Writer of streamed cinematics (".cinemat", versions 8 to 10), little-endian,
// field by field as the engine reads them:
//   u16 version, u16 source-list flag, u32 frame count, f32 frames per second;
//   with the flag >= 1: u32 entry count and the 520-byte source entries;
//   version 8 only: two vectors of three f32 (24 bytes);
//   the 64-byte room mask (bit j of byte i: room 8i + j);
//   u32 element count, then per element its name (NUL-terminated, zero-padded
//   to a multiple of 4), u32 part count and per part u32 bone name hash and
//   u32 bone index hint;
//   the frames: versions 9 and 10 begin each with 24 bytes (two vectors);
//   then per element: for the camera element 68 bytes (u16 focal value in
//   1/2048, u16 not used, 64-byte room mask), the root sample and one sample
//   per part. A sample is 20 bytes: three f32 positions (feet), three s16
//   angles (pitch, heading, bank; value x pi/32767 radians), two zero bytes.

#include <cstdint>
#include <string>
#include <vector>

struct SCinematSampleDesc {
  float position[3] = {0, 0, 0};
  int16_t angles[3] = {0, 0, 0};   // pitch, heading, bank, in units of pi/32767 radians
};

struct SCinematElementDesc {
  std::string name;                  // "camera" for the camera element
  std::vector<uint32_t> boneHashes;  // one part per bone
  std::vector<uint32_t> boneHints;   // index hints, parallel to boneHashes (0 where missing)
  bool camera() const { return name == "camera"; }
};

// One frame: per element the root sample, then its part samples.
struct SCinematFrameDesc {
  float vectors[6] = {0, 0, 0, 0, 0, 0};  // versions 9 and 10
  uint16_t focal = 0;                     // the camera's focal value x 2048
  uint8_t roomMask[64] = {};              // the camera's room mask
  std::vector<std::vector<SCinematSampleDesc>> samples;   // [element][0 root, 1.. parts]
};

struct SStreamingCinematFile {
  uint16_t version = 10;
  uint16_t sourceFlag = 0;
  float fps = 30.0f;
  std::vector<std::string> sources;       // written when sourceFlag >= 1, one 520-byte entry each
  float version8Vectors[6] = {0, 0, 0, 0, 0, 0};
  uint8_t roomMask[64] = {};
  std::vector<SCinematElementDesc> elements;
  std::vector<SCinematFrameDesc> frames;
  int64_t frameCountOverride = -1;        // written in place of frames.size() when >= 0
  int64_t elementCountOverride = -1;      // written in place of elements.size() when >= 0
};

// An angle in radians as the file's 16-bit value (rounded, clamped).
int16_t cinematAngle(float radians);
// Bytes per frame of the file's elements, as the engine counts them once every
// element is resolved ("camera" adding 68).
int streamingCinematFrameSize(const SStreamingCinematFile& file);
// A frame for the file's elements whose samples are all zero.
SCinematFrameDesc blankCinematFrame(const SStreamingCinematFile& file);
std::vector<uint8_t> writeStreamingCinematFile(const SStreamingCinematFile& file);
