/*
 * Loads skeletons from the binary ".skb" format and the optional ".atb" transition table, then
 * wires up the animation graphs the skeleton file carries. loadStreamBinary checks the version and
 * the blend class registry, reads bones, ranges, variables and the head and eye bones with bounds
 * checks, creates and loads the library and output graphs, and finally resolves node references
 * between them. Bones, ranges, variables and animations are looked up by case-insensitive name or
 * by hash; a miss answers -1 (0 for ranges) and can write an optional message. The skeleton owns
 * its graphs and deletes them in freeMemory and the destructor.
 */
#include "core/asset_build_deps.h"
#include "anim/skeleton.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <new>

#include "anim/skeleton_graph.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "render/texture.h"

namespace {

// Compares byte by byte through tolower, casting to unsigned char so bytes above 127 are valid
// arguments; the strings are equal only when both end at the same position.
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
  // Assembled least significant byte first, so a file reads the same on any host byte order. A
  // short read returns false and leaves f unchanged; most callers here ignore the result and keep
  // their defaults.
  const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  std::memcpy(&f, &u, 4);
  return true;
}

bool readInt(CInStream& in, int32_t& v) {
  float f;
  if (!readFloat(in, f)) return false;
  // Integers are stored as the same four little-endian bytes and copied bit for bit, not converted
  // from a float value.
  std::memcpy(&v, &f, 4);
  return true;
}

// A name in a fixed 128-byte field, then two parameters (0.2 when cut off).
void readTransitionCell(CInStream& in, CAnimTransitionNode& node) {
  // One cell is 128 + 4 + 4 = 136 bytes, the size loadStreamBinary_ATB checks against.
  node.name.readBinary(in, 128);
  readFloat(in, node.parameters[0]);
  readFloat(in, node.parameters[1]);
}

}  // namespace

void CSkeleton::computeBoneMatchupLists() {
  for (int i = 0; i < boneCount; ++i) {
    // Each entry pairs a bone's hash and canonical matrix with a bone index.
    matchupList[i] = {bones[i].hash, i, bones[i].canonical};
    // A mirror outside the bones, such as -1, maps a bone to itself.
    const int m = bones[i].mirror >= 0 && bones[i].mirror < boneCount ? bones[i].mirror : i;
    // The mirror list keeps this bone's index but takes the mirror's hash and canonical matrix. If
    // bone 3 mirrors bone 7, the entry {hash of 7, 3, canonical of 7} lets a lookup by bone 7's
    // hash reach bone 3.
    mirrorMatchupList[i] = {bones[m].hash, i, bones[m].canonical};
  }
  const auto byHash = [](const SBoneMatchup& a, const SBoneMatchup& b) { return a.hash < b.hash; };
  // Stable sorts keep bones with equal hashes in bone order.
  std::stable_sort(matchupList, matchupList + boneCount, byHash);
  std::stable_sort(mirrorMatchupList, mirrorMatchupList + boneCount, byHash);
}

int CSkeleton::findBoneByName(const char* boneName, char* error, int errorSize) const {
  // Returns the first bone whose name matches case-insensitively; error is filled only on a miss,
  // and only when it is given.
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
  // A miss returns 0, not -1.
  for (const RangeDef& r : ranges)
    if (sameIgnoringCase(r.name, rangeName)) return r.identifier;
  if (error) std::snprintf(error, size_t(errorSize), "Can't find range \"%s\" in skeleton '%s'", rangeName, name);
  return 0;
}

const RangeDef* CSkeleton::getRangeDefByValue(int identifier) const {
  // The pointer points into ranges and lasts only until ranges is resized or cleared, as loading,
  // freeMemory and the destructor do.
  for (const RangeDef& r : ranges)
    if (r.identifier == identifier) return &r;
  return nullptr;
}

SAnimationVarDef* CSkeleton::getVariableDefByName(const char* varName) const {
  // A null or empty name finds nothing.
  if (!varName || !*varName) return nullptr;
  for (const auto& v : variables)
    if (sameIgnoringCase(v->name, varName)) return v.get();
  return nullptr;
}

SAnimationVarDef* CSkeleton::addVariableDef(const String&) {
  // The name argument is not used; the caller writes the name into the returned definition, which
  // the variables vector owns.
  variables.push_back(std::make_unique<SAnimationVarDef>());
  return variables.back().get();
}

int CSkeleton::boneBranchLevel(int bone, int ancestor) const {
  // Counts parent steps from bone up to ancestor. With parents 5 to 2, 2 to 0 and 0 to -1, (5, 0)
  // gives 2, while (5, -1) runs off the root and gives 3, the depth. A non-negative ancestor that
  // is not on the path gives -1.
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
  // A version mismatch is fatal.
  if (version != kAtbVersion)
    reallyGTFO("CSkeleton::loadStreamBinary_ATB - Bad version %d must be %d", int(version), kAtbVersion);
  readInt(in, rows);
  // With fewer than one row nothing more is read, and hasTransitions keeps its value.
  if (rows < 1) return;
  // Each row holds rows + 1 cells of 136 bytes: a count the stream cannot
  // hold is a broken file, not an allocation to attempt.
  const int length = in.getLength(), position = in.tell();
  // For example, 3 rows need 3 x 4 = 12 cells, or 1632 bytes after the current position; a stream
  // that reports no length skips the check.
  if (length >= 0 && position >= 0 && int64_t(rows) * (int64_t(rows) + 1) > (int64_t(length) - position) / 136)
    reallyGTFO("CSkeleton::loadStreamBinary_ATB - %d rows do not fit in the file", int(rows));
  // Each row is a header cell followed by one child cell per row, giving a square table of rows by
  // rows children.
  for (int r = 0; r < rows; ++r) {
    transitionTable.emplace_back();
    CAnimTransitionNode& row = transitionTable.back();
    readTransitionCell(in, row);
    row.children.resize(size_t(rows));
    for (int c = 0; c < rows; ++c) readTransitionCell(in, row.children[size_t(c)]);
    hasTransitions = true;
  }
}

// ---- skeleton files -------------------------------------------------------------------------------

const char* const CSkeleton::kSkeletonDirectory = "skeletal";

namespace {

// Name 24, hash, parent, mirror, the 3 x 3 canonical matrix, last descendant.
constexpr int kBoneRecordBytes = 24 + 3 * 4 + 9 * 4 + 4;

void readSkeletonChars(CInStream& in, char* out, int size) {
  // Zeroing first means a short read leaves zeros; the forced terminator in the last byte limits a
  // 24-byte field to 23 characters.
  std::memset(out, 0, size_t(size));
  in.read(out, size);
  out[size - 1] = 0;
}

}  // namespace

CSkeleton::~CSkeleton() {
  ranges.clear();
  freeAnimationList();
  variables.clear();
}

void CSkeleton::freeAnimationList() {
  // Graphs in both lists are owned by the skeleton and deleted here.
  for (CSkeletalAnimationHierarchyOutput* g : animationOutputs) delete g;
  for (CSkeletalAnimationHierarchyOutput* g : animationLibrary) delete g;
  animationOutputs.clear();
  animationLibrary.clear();
}

void CSkeleton::freeMemory() {
  ranges.clear();
  freeAnimationList();
  // Resets to an empty skeleton so a reload starts clean; head and eye bones go back to -1,
  // meaning none.
  boneCount = 0;
  name[0] = 0;
  variables.clear();
  headBone = eyeBones[0] = eyeBones[1] = -1;
}

void CSkeleton::loadStreamBinary(CInStream& in, const char* skeletonName) {
  freeMemory();
  int32_t version = 0;
  readInt(in, version);
  if (version != kVersion) reallyGTFO("CSkeleton::loadStreamBinary - Bad version %d must be %d", int(version), kVersion);
  // The file must list the same classes as the registry, in the same order, with matching name
  // hashes and latest file versions; any difference is fatal.
  CEntityClassTypeRegistry* registry = gSkeletalBlendClassTypeRegistry;
  registry->goLatestFileVersions();
  int32_t classes = 0;
  readInt(in, classes);
  if (classes != registry->count)
    reallyGTFO("CSkeleton::loadStreamBinary - class registry count mismatch.  %d must be %d", int(classes),
               registry->count);
  for (int i = 0; i < registry->count; ++i) {
    int32_t hash = 0, fileVersion = 0;
    readInt(in, hash);
    readInt(in, fileVersion);
    if (hash != registry->types[i]->nameHash || fileVersion != registry->types[i]->latestFileVersion)
      reallyGTFO("CSkeleton::loadStreamBinary - class registry data mismatch.");
  }
  if (!skipAssetBuildDependencyList(in)) reallyGTFO("Corrupt skipping asset build dependency list");

  // A table of n entries must fit in what is left of the stream (when the
  // stream knows its length).
  const auto mustFit = [&](int32_t n, int entryBytes, const char* what) {
    const int length = in.getLength(), position = in.tell();
    if (length >= 0 && position >= 0 && int64_t(n) * entryBytes > int64_t(length) - position)
      reallyGTFO("CSkeleton::loadStreamBinary - %d %s do not fit in skeleton %s", int(n), what, skeletonName);
  };
  int32_t bonesRead = 0;
  readInt(in, bonesRead);
  // Checked before reading, because bones are written straight into the fixed bones array.
  if (bonesRead < 0 || bonesRead > MAX_BONES)
    reallyGTFO("CSkeleton::loadStreamBinary - %d bones in skeleton %s, at most %d", int(bonesRead), skeletonName,
               MAX_BONES);
  mustFit(bonesRead, kBoneRecordBytes, "bones");
  for (int i = 0; i < bonesRead; ++i) {
    SSkeletonBone& b = bones[i];
    readSkeletonChars(in, b.name, 24);
    readInt(in, b.hash);
    readInt(in, b.parent);
    readInt(in, b.mirror);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) readFloat(in, b.canonical.m[r][c]);
    readInt(in, b.lastDescendant);
  }
  // Depth-first order is what the pose passes index by: parents before
  // children, subtrees inside the skeleton.
  for (int i = 0; i < bonesRead; ++i) {
    const SSkeletonBone& b = bones[i];
    // For example, bone 4 with parent 4, or with lastDescendant 3, is rejected; the root has
    // parent -1.
    if (b.parent < -1 || b.parent >= i || b.mirror < -1 || b.mirror >= bonesRead || b.lastDescendant < i ||
        b.lastDescendant >= bonesRead)
      reallyGTFO("CSkeleton::loadStreamBinary - bone %d of skeleton %s has indices out of range", i, skeletonName);
  }
  // boneCount is set only once every bone has passed, so the matchup lists and allBones see only
  // checked bones.
  boneCount = bonesRead;
  computeBoneMatchupLists();
  allBones.reset(this, -1, 1.0f);

  const auto count = [&](int entryBytes, const char* what) {
    int32_t n = 0;
    readInt(in, n);
    // A zero or negative count reads as an empty table.
    if (n <= 0) return 0;
    mustFit(n, entryBytes, what);
    return int(n);
  };
  // 36 bytes per range: a 32-byte name and a 4-byte identifier.
  ranges.resize(size_t(count(36, "ranges")));
  for (RangeDef& r : ranges) {
    char text[32];
    readSkeletonChars(in, text, 32);
    r.name = text;
    int32_t id = 0;
    readInt(in, id);
    r.identifier = id;
  }
  // 36 bytes per variable: a 24-byte name, then the default, minimum and maximum as floats.
  const int nVariables = count(36, "variables");
  for (int i = 0; i < nVariables; ++i) {
    SAnimationVarDef* v = addVariableDef(String());
    readSkeletonChars(in, v->name, 24);
    // These stay 0 and 1 if the stream runs short.
    float min = 0.0f, max = 1.0f;
    readFloat(in, v->defaultValue);
    readFloat(in, min);
    readFloat(in, max);
    v->setRange(min, max);
  }
  int32_t head = -1, eye0 = -1, eye1 = -1;
  readInt(in, head);
  readInt(in, eye0);
  readInt(in, eye1);
  // -1 is "none"; the look-at reads the pose of any other index.
  for (const int32_t bone : {head, eye0, eye1})
    if (bone >= boneCount)
      reallyGTFO("CSkeleton::loadStreamBinary - head and eye bones %d, %d, %d of skeleton %s are not all among its %d bones",
                 int(head), int(eye0), int(eye1), skeletonName, boneCount);
  headBone = head;
  eyeBones[0] = eye0;
  eyeBones[1] = eye1;

  std::snprintf(name, sizeof name, "%s", skeletonName);  // for the graphs' messages while they load
  const auto readGraphs = [&](std::vector<CSkeletalAnimationHierarchyOutput*>& list, const char* message) {
    // Every graph in a list is allocated before any of them loads, and library graphs are read
    // before output graphs, matching the file order.
    const int n = count(4, "graphs");
    for (int i = 0; i < n; ++i) {
      auto* g = new (std::nothrow) CSkeletalAnimationHierarchyOutput;
      if (!g) reallyGTFO(message, skeletonName);
      list.push_back(g);
    }
    for (CSkeletalAnimationHierarchyOutput* g : list) g->loadStreamBinary(in, this);
  };
  readGraphs(animationLibrary, "Out of Memory allocating animation library for skeleton %s");
  readGraphs(animationOutputs, "Out of Memory allocating animation outputs for skeleton %s");

  // Errors and warnings from resolving are not reported further.
  String error;
  CStrList warnings;
  postLoadResolveReferences(error, warnings);
  // The final name is the load name with ".skl" as its extension, the name the skeleton cache
  // looks skeletons up by.
  std::snprintf(name, sizeof name, "%s", skeletonName);
  changeExtension(name, ".skl", int(sizeof name));
}

bool CSkeleton::load(const char* skeletonName, String& error, CStrList&) {
  char file[128];
  std::snprintf(file, sizeof file, "%s", skeletonName ? skeletonName : "");
  changeExtension(file, ".skb", int(sizeof file));
  CInStreamFile in;
  // A name that leaves the folder, or a file that fails to open, falls back to placeholder.skb
  // with a warning; load fails only when the placeholder is missing too.
  if (!isNameInsideFolder(file) || !in.open(kSkeletonDirectory, file, eFileModeBinary)) {
    if (!in.open(kSkeletonDirectory, "placeholder.skb", eFileModeBinary)) {
      error.printf("Can't open '%s\\%s'", kSkeletonDirectory, file);
      return false;
    }
    redText(DEBUG_CHANNEL_SKELETON, "SKELETON: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", skeletonName);
  }
  loadStreamBinary(in, skeletonName);
  in.close();
  // The transition table shares the base name, with ".atb"; without it load still returns true,
  // and only error carries the message.
  changeExtension(file, ".atb", int(sizeof file));
  CInStreamFile atb;
  if (isNameInsideFolder(file) && atb.open(kSkeletonDirectory, file, eFileModeBinary)) {
    loadStreamBinary_ATB(atb, skeletonName);
    atb.close();
  } else {
    error.printf("Can't open '%s\\%s'", kSkeletonDirectory, file);
  }
  return true;
}

bool CSkeleton::postLoadResolveReferences(String& error, CStrList& warnings) {
  // Records each node's graph and binds nodes by name: hierarchy-instance nodes to the first
  // output graph of that name, and animation-instance nodes to the root of the first library graph
  // of that name.
  const auto nodeStep = [&](CSkeletalAnimationHierarchyOutput* graph) {
    for (CSkeletalAnimation* node : graph->nodes) {
      node->ownerGraph = graph;
      if (CEntity* e = CEntity::cast(node, CSkeletalAnimationHierarchyInstance::registryEntry.nameHash)) {
        for (CSkeletalAnimationHierarchyOutput* out : animationOutputs) {
          if (sameIgnoringCase(out->name, node->name)) {
            static_cast<CSkeletalAnimationHierarchyInstance*>(e)->setHierarchy(out);
            break;
          }
        }
      }
      if (CEntity* e = CEntity::cast(node, CSkeletalAnimationInstance::registryEntry.nameHash)) {
        for (CSkeletalAnimationHierarchyOutput* lib : animationLibrary) {
          if (sameIgnoringCase(lib->name, node->name)) {
            static_cast<CSkeletalAnimationInstance*>(e)->target = lib->root;
            break;
          }
        }
      }
    }
  };
  for (CSkeletalAnimationHierarchyOutput* g : animationLibrary) {
    // A library graph whose root is a library output gets a pointer back to its graph.
    if (CEntity* r = CEntity::cast(g->root, CSkeletalAnimationLibraryOutput::registryEntry.nameHash))
      static_cast<CSkeletalAnimationLibraryOutput*>(r)->libraryGraph = g;
    nodeStep(g);
  }
  for (CSkeletalAnimationHierarchyOutput* g : animationOutputs) nodeStep(g);
  // Output graphs are marked and cached before library graphs. The loop returns true as soon as
  // one graph's cacheAnimations reports true, and false when none does.
  for (auto* list : {&animationOutputs, &animationLibrary}) {
    for (CSkeletalAnimationHierarchyOutput* g : *list) {
      g->markManualCacheAnimations(this);
      if (g->cacheAnimations(this, error, warnings)) return true;
    }
  }
  return false;
}

bool CSkeleton::cache(String& error, CStrList& warnings) {
  // Stops at the first output graph that fails to cache its sounds and effects.
  for (CSkeletalAnimationHierarchyOutput* g : animationOutputs)
    if (g && !g->cacheSoundsAndEffects(error, warnings)) return false;
  return true;
}

int CSkeleton::findAnimationByName(const char* animationName, char* error, int errorSize) const {
  // The returned index is the one that getPoseFrame's request.animation takes.
  for (size_t i = 0; i < animationOutputs.size(); ++i)
    if (sameIgnoringCase(animationOutputs[i]->name, animationName)) return int(i);
  if (error)
    std::snprintf(error, size_t(errorSize), "Can't find animation \"%s\" in skeleton \"%s\"", animationName, name);
  return -1;
}

void CSkeleton::getPoseFrame(const SGetPoseInfo& request) const {
  // An index outside the output graphs is fatal.
  if (request.animation < 0 || request.animation >= int(animationOutputs.size()))
    reallyGTFO("CSkeleton::getPoseFrame - bogus animation %d requested from skeleton '%s'", request.animation, name);
  animationOutputs[size_t(request.animation)]->getPose(request, this);
}

void CSkeleton::getStats(SStats& s) const {
  s = SStats();
  s.objectBytes = int(sizeof(*this));
  // Totals cover the output graphs only; objectBytes is the size of the skeleton object itself.
  for (CSkeletalAnimationHierarchyOutput* g : animationOutputs) {
    SAnimationStats a;
    g->getStats(a);
    s.fileObjectBytes += a.fileObjectBytes;
    s.keyCount += a.keyCount;
    s.keyBytes += a.keyBytes;
    s.memory += a.memory;
    s.duration += a.duration;
  }
}
