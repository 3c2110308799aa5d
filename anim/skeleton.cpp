#include "anim/skeleton.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/stream.h"

namespace {

bool sameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

bool readFloat(CInStream& in, float& f) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  std::memcpy(&f, &u, 4);
  return true;
}

bool readInt(CInStream& in, int32_t& v) {
  float f;
  if (!readFloat(in, f)) return false;
  std::memcpy(&v, &f, 4);
  return true;
}

// A name in a fixed 128-byte field, then two parameters (0.2 when cut off).
void readTransitionCell(CInStream& in, CAnimTransitionNode& node) {
  node.name.readBinary(in, 128);
  readFloat(in, node.parameters[0]);
  readFloat(in, node.parameters[1]);
}

}  // namespace

void CSkeleton::computeBoneMatchupLists() {
  for (int i = 0; i < boneCount; ++i) {
    matchupList[i] = {bones[i].hash, i, bones[i].canonical};
    const int m = bones[i].mirror >= 0 && bones[i].mirror < boneCount ? bones[i].mirror : i;
    mirrorMatchupList[i] = {bones[m].hash, i, bones[m].canonical};
  }
  const auto byHash = [](const SBoneMatchup& a, const SBoneMatchup& b) { return a.hash < b.hash; };
  std::stable_sort(matchupList, matchupList + boneCount, byHash);
  std::stable_sort(mirrorMatchupList, mirrorMatchupList + boneCount, byHash);
}

int CSkeleton::findBoneByName(const char* boneName, char* error, int errorSize) const {
  for (int i = 0; i < boneCount; ++i)
    if (sameIgnoringCase(bones[i].name, boneName)) return i;
  if (error) std::snprintf(error, size_t(errorSize), "Can't find bone %s in skeleton %s!", boneName, name);
  return -1;
}

int CSkeleton::findBoneByNameHash(int hash, char* error, int errorSize) const {
  for (int i = 0; i < boneCount; ++i)
    if (bones[i].hash == hash) return i;
  if (error)
    std::snprintf(error, size_t(errorSize), "Can't find bone with hash %x in skeleton %s!", unsigned(hash), name);
  return -1;
}

int CSkeleton::findRangeByName(const char* rangeName, char* error, int errorSize) const {
  for (const RangeDef& r : ranges)
    if (sameIgnoringCase(r.name, rangeName)) return r.identifier;
  if (error) std::snprintf(error, size_t(errorSize), "Can't find range \"%s\" in skeleton '%s'", rangeName, name);
  return 0;
}

const RangeDef* CSkeleton::getRangeDefByValue(int identifier) const {
  for (const RangeDef& r : ranges)
    if (r.identifier == identifier) return &r;
  return nullptr;
}

SAnimationVarDef* CSkeleton::getVariableDefByName(const char* varName) const {
  if (!varName || !*varName) return nullptr;
  for (const auto& v : variables)
    if (sameIgnoringCase(v->name, varName)) return v.get();
  return nullptr;
}

SAnimationVarDef* CSkeleton::addVariableDef(const String&) {
  variables.push_back(std::make_unique<SAnimationVarDef>());
  return variables.back().get();
}

int CSkeleton::boneBranchLevel(int bone, int ancestor) const {
  int steps = 0;
  while (bone >= 0 && bone < boneCount) {
    if (bone == ancestor) return steps;
    bone = bones[bone].parent;
    ++steps;
  }
  return ancestor >= 0 ? -1 : steps;
}

void CSkeleton::loadStreamBinary_ATB(CInStream& in, const char*) {
  int32_t version = 0, rows = 0;
  readInt(in, version);
  if (version != kAtbVersion)
    reallyGTFO("CSkeleton::loadStreamBinary_ATB - Bad version %d must be %d", int(version), kAtbVersion);
  readInt(in, rows);
  if (rows < 1) return;
  // Each row holds rows + 1 cells of 136 bytes: a count the stream cannot
  // hold is a broken file, not an allocation to attempt.
  const int length = in.getLength(), position = in.tell();
  if (length >= 0 && position >= 0 && int64_t(rows) * (int64_t(rows) + 1) > (int64_t(length) - position) / 136)
    reallyGTFO("CSkeleton::loadStreamBinary_ATB - %d rows do not fit in the file", int(rows));
  for (int r = 0; r < rows; ++r) {
    transitionTable.emplace_back();
    CAnimTransitionNode& row = transitionTable.back();
    readTransitionCell(in, row);
    row.children.resize(size_t(rows));
    for (int c = 0; c < rows; ++c) readTransitionCell(in, row.children[size_t(c)]);
    hasTransitions = true;
  }
}
