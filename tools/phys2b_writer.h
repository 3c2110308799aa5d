#pragma once
// Writer of physics definition files (".phys2b", "phy2" package entries),
// little-endian: the three versions (7, 4, 1), the asset-build dependency
// list, then four sections, each a count and its records: models (padded
// names), gib sets, definitions (in file order: the last one written is the
// one a reader finds as definition 0) and property records (base block, then
// game block). Padded strings are followed by filler so that string, NUL and
// filler take a multiple of 4 bytes; a toss name is not padded.
//
// Every count can be overridden (-1: the length of its list; any other
// value, negative ones included, is written as given) so that tests
// and fuzz seeds can write files that lie about their contents.

#include <cstdint>
#include <string>
#include <vector>

struct SPhys2bGeomInfo {   // the 72-byte shape record
  int32_t type = 1;
  float centre[3] = {0, 0, 0};
  float size[3] = {1, 1, 1};
  float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};   // row by row
  int32_t groundType = 0;
  int32_t material = 0;
};

struct SPhys2bMass {       // the 80-byte mass record
  float mass = 0.0f;
  uint8_t filler[12] = {};
  float centre[3] = {0, 0, 0};
  uint32_t fourth = 0;
  float inertia[12] = {};   // three rows of four
};

struct SPhys2bComponent {
  int32_t type = 0;
  std::string tossName;     // empty: none
  int32_t flags = 0;
  float hitPoints = 0.0f;
  int32_t propertiesIndex = -1;
  int32_t auxIndex = -1;
  int32_t damageStages = 1;
  int32_t gibSetIndex = -1;
  int32_t neighbourCount = -1;   // -1: neighbours.size()
  std::vector<int32_t> neighbours;
};

struct SPhys2bLogicalPart {
  int32_t type = 0;
  int32_t componentIndex = 0;
  int32_t damageStage = -1;
  SPhys2bMass mass;
};

struct SPhys2bRenderPart {
  int32_t logicalPartIndex = 0;
  int32_t modelIndex = 0;
  int32_t modelPartIndex = 0;
};

struct SPhys2bCollisionPart {
  int32_t logicalPartIndex = 0;
  int32_t modelIndex = -1;
  int32_t collisionPartHandle = -1;
  SPhys2bGeomInfo info;
};

struct SPhys2bDefinition {
  std::string name;
  int32_t propertiesIndex = 0;
  int32_t componentCount = -1, logicalPartCount = -1, renderPartCount = -1, collisionPartCount = -1;
  std::vector<SPhys2bComponent> components;
  std::vector<SPhys2bLogicalPart> logicalParts;
  std::vector<SPhys2bRenderPart> renderParts;
  std::vector<SPhys2bCollisionPart> collisionParts;
  float hitPointThreshold = 0.0f;
  SPhys2bMass mass;
  int32_t gibSelector = -1;
};

struct SPhys2bProperties {
  // Base block.
  float firstValue = 0.0f;
  float chance = 0.0f;
  std::string names[10];            // N1 .. N10
  float damageThreshold = 1.0e30f;
  float contactValue = 0.0f;
  float gravityScale = 1.0f;
  uint32_t flags = 10;
  float forceFactor = 0.0f;
  // Game block.
  float hurtValue = 0.0f;
  int32_t gameFlags = 0;
  std::string gameEffect;
  float secondValue = 0.0f;
  std::string secondName;
  float thirdValue = -1.0f;
};

struct SPhys2bGib {
  int32_t modelIndex = 0;
  int32_t modelPartIndex = 0;
};

struct SPhys2bFile {
  uint32_t versions[3] = {7, 4, 1};
  std::vector<std::string> dependencies;
  int32_t modelCount = -1, gibSetCount = -1, definitionCount = -1, propertiesCount = -1;
  std::vector<std::string> models;
  std::vector<std::vector<SPhys2bGib>> gibSets;
  std::vector<SPhys2bDefinition> definitions;   // file order
  std::vector<SPhys2bProperties> properties;
};

std::vector<uint8_t> writePhys2bFile(const SPhys2bFile& file);

// One definition with a single box collision part on one logical part of one
// component, and one default property record: the smallest file that loads.
SPhys2bFile makeSimplePhys2b(const std::string& definitionName);
