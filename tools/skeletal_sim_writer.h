#pragma once
// Writer of the payload of "_jug" and "_sbs" package chunks (little-endian):
// header version (1), the text size, then the setup file's text unchanged.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<uint8_t> writeSkeletalSimChunkPayload(const std::string& text, int32_t version = 1,
                                                  int32_t sizeOverride = -1);

// One bone of a soft-body setup text, version 13 (one field per line, each
// after a caption line).
struct SSoftBodyBoneText {
  std::string name;
  float tip[3] = {0, 0, 1};
  float limits[3][2] = {{-0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, 0.5f}};
  float offset[3] = {0, 0, 0};
  float sizes[3] = {0.5f, 0.5f, 0.0f};
  float mass = 16.0f;
  int32_t jointType = 0, hingeAxis = 1, shape = 0, pinned = 0, motor = 0;
  float fixed[2] = {0.5f, 0.1f};
};

// A version-13 ".sbs" text with the bones and the welded pairs (bone names).
std::string writeSoftBodyText(const std::vector<SSoftBodyBoneText>& bones,
                              const std::vector<std::pair<std::string, std::string>>& pairs = {});
