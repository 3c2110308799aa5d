#pragma once
// Writer of character-info files (".cib", "_cib" chunk bodies),
// little-endian: version 16, variant block version 13, the dependency list,
// the 80-byte character name, the variant count, then whole variant blocks:
// version 13; part, material, decal and rule counts; part records (variant
// count, flags, four ints, name, variant records: material count, flags,
// name, second name, material entries); model name; variant name; cloth
// flag; voice name; second text; voice bone; lip-sync name; material
// entries; decal entries; rule records (kind, part count, int16 parts,
// master count, int16 masters). Strings are NUL-terminated, unpadded; a
// material entry is the material's name and the target's name.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

struct SCibMaterial {
  std::string material, target;
};

struct SCibPartVariant {
  uint32_t flags = 0;
  std::string name, secondName;
  std::vector<SCibMaterial> materials;
};

struct SCibPart {
  uint32_t flags = 2;
  int32_t values[4] = {-1, -1, 0, 0};
  std::string name;
  std::vector<SCibPartVariant> variants;
};

struct SCibRule {
  int32_t kind = 0;
  std::vector<int16_t> parts, masters;
  int32_t partCountOverride = INT32_MIN, masterCountOverride = INT32_MIN;  // written in place of the sizes when set
};

struct SCibVariant {
  int32_t version = 13;
  std::vector<SCibPart> parts;
  std::string modelName, variantName;
  int32_t cloth = 0;
  std::string voiceName, secondText, voiceBone, lipSyncName;
  std::vector<SCibMaterial> materials, decals;
  std::vector<SCibRule> rules;
};

struct SCibFile {
  int32_t version = 16;
  int32_t variantVersion = 13;
  std::vector<std::string> dependencies;
  std::string name;
  std::vector<SCibVariant> variants;
  int32_t variantCountOverride = -1;  // written in place of the count when >= 0
};

std::vector<uint8_t> writeCibVariant(const SCibVariant& variant);
std::vector<uint8_t> writeCibFile(const SCibFile& file);
