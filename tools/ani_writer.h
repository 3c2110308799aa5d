#pragma once
// Writer of keyframe animation files (".ani", versions 3 to 7, all eleven key
// types), little-endian, laid out as the loader reads them: header, one key
// block (each list on a 4-byte boundary, in the order tracks, root
// translation, root rotation, then per tag translation, rotation, scale),
// track records, the two root counts and the tag records.

#include <cstdint>
#include <string>
#include <vector>

struct SAniKey {
  int32_t frame = 0;
  float vec[3] = {0, 0, 0};      // types 0 and 1
  int16_t raw[4] = {0, 0, 0, 0};  // angles (types 2-8) or quaternion components (9, 10)
  int missing = 0;               // type 10: the component left out (0 = w .. 3 = z)
};

struct SAniList {
  int type = 0;
  std::vector<SAniKey> keys;
  int64_t countOverride = -1;  // its low 32 bits written in place of the key count when >= 0
};

struct SAniTrack {
  std::string boneName;
  SAniList list;
};

struct SAniTag {
  std::string name, boneName;
  SAniList translation{0, {}, -1}, rotation{8, {}, -1}, scale{1, {}, -1};
};

struct SAniFile {
  int32_t version = 7;
  int32_t frameCount = 1;
  std::vector<SAniTrack> tracks;
  SAniList rootTranslation{0, {}, -1}, rootRotation{8, {}, -1};
  std::vector<SAniTag> tags;
  int32_t keyDataSizeOverride = -1;  // written in place of the key block size when >= 0
};

int aniKeySize(int type);
std::vector<uint8_t> writeAniFile(const SAniFile& file);
