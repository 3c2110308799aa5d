#pragma once
// Writer of skeleton files (".skb", version 36), little-endian: the graph
// class table (hash and file version per class, in the reader's registry
// order), an asset-build dependency list, bones (76 bytes each), ranges,
// variables, head and eye bones, then the library graphs and the animation
// outputs, each a graph record followed by its node records.

#include <cstdint>
#include <string>
#include <vector>

struct SSkbClass {
  int32_t hash = 0;
  int32_t version = 1;
};

struct SSkbBone {
  std::string name;
  int32_t hash = 0;  // stored as given: the exporter's hash of the name
  int32_t parent = -1, mirror = -1;
  float canonical[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t lastDescendant = 0;
};

struct SSkbSoundEvent {
  std::string name, tag;
  float probability = 1.0f;
  int32_t bone = -1;
};

struct SSkbEffectEvent {
  std::string name, tag;
  float probability = 1.0f;
  int32_t bone = -1;
  uint8_t attach = 0;
};

struct SSkbEvent {
  int16_t frame = 0, kind = 0;
  int32_t data = 0;
};

struct SSkbRange {
  int32_t identifier = 0;
  float start = 0.0f, end = 1.0f;
};

// One node record (the fixed part at 0-224, then the lists); `extra` words
// follow the record (a layer's type).
struct SSkbNode {
  int32_t classHash = 0, classVersion = 1;
  std::string name, filename;
  float fps = 30.0f;
  int32_t frameCount = 0;
  float entryTweenTime = 0.2f, exitTweenTime = 0.0f, entryFrame = 0.0f;
  int32_t nextAnimation = -3, flags = 0;
  std::vector<SSkbSoundEvent> sounds;
  std::vector<SSkbEffectEvent> effects;
  std::vector<SSkbEvent> events;
  std::vector<SSkbRange> ranges;
  std::vector<int32_t> inputs, variables, extra;
};

struct SSkbGraph {
  SSkbNode record;  // the graph's own record
  std::vector<SSkbNode> nodes;
  int32_t root = -1;
};

struct SSkbVariable {
  std::string name;
  float defaultValue = 0.0f, minimum = 0.0f, maximum = 1.0f;
};

struct SSkbFile {
  int32_t version = 36;
  std::vector<SSkbClass> classes;
  std::vector<std::string> dependencies;
  std::vector<SSkbBone> bones;
  int32_t boneCountOverride = -1;  // written in place of the bone count when >= 0
  std::vector<std::pair<std::string, int32_t>> ranges;
  std::vector<SSkbVariable> variables;
  int32_t headBone = -1, eyeBones[2] = {-1, -1};
  std::vector<SSkbGraph> library, outputs;
};

std::vector<uint8_t> writeSkbNodeRecord(const SSkbNode& node);
std::vector<uint8_t> writeSkbFile(const SSkbFile& file);
