/*
 * Registers the blend-graph node classes and reads them from a skeleton's binary stream into a
 * graph. initAnimationSystemClasses fills the blend registry once and exports each class to the
 * script machine. A graph's loadStreamBinary creates each node from its class hash and lets it
 * read its record through loadBaseRecord, which stores input links as integer indices in pointer
 * slots. Once every node exists, the graph turns those indices into node pointers, refuses input
 * cycles and reads its root index. Each node keeps ownerGraph so its destructor can leave the
 * graph's list, and malformed data ends in reallyGTFO.
 */
#include "anim/skeleton_graph.h"

#include "anim/skeletal_cache.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anim/skeleton.h"
#include "core/fatal.h"
#include "core/stream.h"
#include "effects/particle_fx.h"
#include "framework/script_vm.h"

// The blend-node registry. Code reaches it through the pointer below, which
// initAnimationSystemClasses and the graph loader use for registration, hash lookup and creation.
CEntityClassTypeRegistry theSkeletalBlendClassTypeRegistry(10);
CEntityClassTypeRegistry* gSkeletalBlendClassTypeRegistry = &theSkeletalBlendClassTypeRegistry;

namespace {

// True only when every one of the n bytes arrived; the readers below use this to choose their
// fallback.
bool readBytes(CInStream& in, void* out, int n) { return in.read(out, n) == n; }

// Bytes are put together least significant first whatever the host order, so 01 02 00 00 gives
// 513. A short read returns the fallback, so a truncated record keeps a field's previous value
// wherever the caller passes that value in.
int32_t readInt(CInStream& in, int32_t fallback = 0) {
  uint8_t b[4];
  if (!readBytes(in, b, 4)) return fallback;
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Same byte order as readInt. The 32 bits are copied into the float unchanged rather than
// converted from an integer.
float readFloat(CInStream& in, float fallback) {
  uint8_t b[4];
  if (!readBytes(in, b, 4)) return fallback;
  const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Has no fallback. The buffer starts at zero, so bytes a short read leaves unfilled count as 0,
// and an exhausted stream gives 0.
int16_t readShort(CInStream& in) {
  uint8_t b[2] = {0, 0};
  readBytes(in, b, 2);
  return int16_t(uint16_t(b[0] | b[1] << 8));
}

// A fixed character field, kept terminated.
void readChars(CInStream& in, char* out, int size) {
  // Zeroed first so that a short read leaves the rest empty. The last byte is then forced to 0, so
  // a 64-byte field holds at most 63 characters; size must be at least 1.
  std::memset(out, 0, size_t(size));
  readBytes(in, out, size);
  out[size - 1] = 0;
}

// Messages about a missing skeleton print an empty name instead of dereferencing null.
const char* skeletonName(const CSkeleton* s) { return s ? s->name : ""; }

// Each stored input index must name a node of the graph.
CSkeletalAnimation* nodeAt(const CSkeletalAnimationHierarchyOutput& graph, intptr_t index, const CSkeleton* s) {
  // The signed compare rejects negative indices too: with 3 nodes, -1 and 3 both end in
  // reallyGTFO, while 0 to 2 pass.
  if (index < 0 || index >= intptr_t(graph.nodes.size()))
    reallyGTFO("Animation input %d of graph %s is not a node of skeleton %s", int(index), (const char*)graph.name,
               skeletonName(s));
  return graph.nodes[size_t(index)];
}

// Evaluating and caching a node walks its inputs depth first, so a node that
// is its own input, directly or through others, would recurse for ever.
// Inputs shared by several nodes are fine. The walk keeps its own stack: a
// hostile graph may be deep.
void refuseInputCycles(const CSkeletalAnimationHierarchyOutput& graph, const CSkeleton* s) {
  // Depth-first walk with three states per node. Example: if A takes B and B takes A, then A goes
  // on the path, B goes on the path, and B's input A is found on the path, so loading stops. In a
  // diamond where A takes B and C and both take D, D is done after B's walk, so C skips it without
  // error.
  const size_t count = graph.nodes.size();
  std::unordered_map<const CSkeletalAnimation*, size_t> indexOf;
  for (size_t i = 0; i < count; ++i) indexOf.emplace(graph.nodes[i], i);
  enum : uint8_t { kUnseen, kOnPath, kDone };
  std::vector<uint8_t> state(count, kUnseen);
  std::vector<std::pair<size_t, int>> path;   // node, next input to follow
  for (size_t start = 0; start < count; ++start) {
    if (state[start] != kUnseen) continue;
    state[start] = kOnPath;
    path.emplace_back(start, 0);
    while (!path.empty()) {
      // index and next are references into the back of path. next is advanced before any push,
      // because emplace_back below can move the vector's storage; the loop binds the names again
      // on each turn.
      auto& [index, next] = path.back();
      CSkeletalAnimation* node = graph.nodes[index];
      // Once all its inputs have been followed, the node leaves the path, so a later visit from
      // another node is not mistaken for a cycle.
      if (next >= node->getAnimationInputCount()) {
        state[index] = kDone;
        path.pop_back();
        continue;
      }
      const auto found = indexOf.find(node->getAnimationInput(next++));
      if (found == indexOf.end()) continue;   // unset, or a node of no graph here
      if (state[found->second] == kOnPath)
        reallyGTFO("Animation %s of graph %s takes itself as an input in skeleton %s", (const char*)node->name,
                   (const char*)graph.name, skeletonName(s));
      if (state[found->second] == kDone) continue;
      state[found->second] = kOnPath;
      path.emplace_back(found->second, 0);
    }
  }
}

}  // namespace

// The base class has no create function, so the registry cannot make a bare node. Its properties
// are added in CSkeletalAnimation::initClass.
int CSkeletalAnimation::fileVersion = 3;
CEntityClassType CSkeletalAnimation::registryEntry("CSkeletalAnimation", nullptr, &CSkeletalAnimation::fileVersion, 3,
                                                   &CEntity::registryEntry, int(sizeof(CSkeletalAnimation)), nullptr);

// Gives a node class its version, a registry entry chained to Parent's, a create function the
// registry calls by class, and an initClass that registers the entry and then inherits from the
// parent.
#define DEFINE_NODE_CLASS(Class, Parent, Version)                                                            \
  int Class::fileVersion = Version;                                                                         \
  CEntityClassType Class::registryEntry(#Class, &Class::create, &Class::fileVersion, Version,               \
                                        &Parent::registryEntry, int(sizeof(Class)), nullptr);              \
  CEntity* Class::create() { return new Class; }                                                           \
  void Class::initClass(CEntityClassTypeRegistry* registry) {                                             \
    registry->registerEntityClassType(&registryEntry);                                                    \
    registryEntry.inheritFromParent();                                                                    \
  }

DEFINE_NODE_CLASS(CSkeletalAnimationHierarchyOutput, CSkeletalAnimation, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationOutput, CSkeletalAnimation, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationRaw, CSkeletalAnimation, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationCrossfade, CSkeletalAnimation, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationSingleFrame, CSkeletalAnimation, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationLibraryOutput, CSkeletalAnimationOutput, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationInstance, CSkeletalAnimation, 1)
DEFINE_NODE_CLASS(CSkeletalAnimationHierarchyInstance, CSkeletalAnimation, 1)

int CSkeletalAnimationLayer::fileVersion = 2;
// Written out by hand because the layer's initClass also adds its layerType property, which the
// shared macro cannot do.
CEntityClassType CSkeletalAnimationLayer::registryEntry("CSkeletalAnimationLayer", &CSkeletalAnimationLayer::create,
                                                        &CSkeletalAnimationLayer::fileVersion, 2,
                                                        &CSkeletalAnimation::registryEntry,
                                                        int(sizeof(CSkeletalAnimationLayer)), nullptr);
CEntity* CSkeletalAnimationLayer::create() { return new CSkeletalAnimationLayer; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Each property binds an external name and a member name to a byte offset into the node. The
// offsetof warning is silenced around these two functions because the node classes have virtual
// functions and so are not standard-layout. The external name "Loop" is stored in nextAnimation.
void CSkeletalAnimation::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  using P = CEntityProperty;
  registryEntry.add(P::eDataType_String, "name", "name", offsetof(CSkeletalAnimation, name), true, 4);
  registryEntry.add(P::eDataType_String, "filename", "filename", offsetof(CSkeletalAnimation, filename), true, 4);
  registryEntry.add(P::eDataType_float, "enter-tween-time", "entryTweenTime",
                    offsetof(CSkeletalAnimation, entryTweenTime), true, 4);
  registryEntry.add(P::eDataType_float, "exit-tween-time", "exitTweenTime", offsetof(CSkeletalAnimation, exitTweenTime),
                    true, 4);
  registryEntry.add(P::eDataType_float, "enter-frame", "entryFrame", offsetof(CSkeletalAnimation, entryFrame), true, 4);
  registryEntry.add(P::eDataType_int, "Loop", "nextAnimation", offsetof(CSkeletalAnimation, nextAnimation), true, 4);
  registryEntry.add(P::eDataType_float, "fps", "fps", offsetof(CSkeletalAnimation, fps), true, 4);
}

void CSkeletalAnimationLayer::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  registryEntry.add(CEntityProperty::eDataType_int, "type", "layerType", offsetof(CSkeletalAnimationLayer, layerType),
                    true, 4);
}
#pragma GCC diagnostic pop

// The static flag makes later calls return at once, so each class is registered only once. Each
// parent is registered before its children: the base comes first, and CSkeletalAnimationOutput
// comes before CSkeletalAnimationLibraryOutput.
void initAnimationSystemClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  CEntityClassTypeRegistry* r = gSkeletalBlendClassTypeRegistry;
  CSkeletalAnimation::initClass(r);
  CSkeletalAnimationHierarchyOutput::initClass(r);
  CSkeletalAnimationOutput::initClass(r);
  CSkeletalAnimationRaw::initClass(r);
  CSkeletalAnimationCrossfade::initClass(r);
  CSkeletalAnimationLayer::initClass(r);
  CSkeletalAnimationSingleFrame::initClass(r);
  CSkeletalAnimationLibraryOutput::initClass(r);
  CSkeletalAnimationInstance::initClass(r);
  CSkeletalAnimationHierarchyInstance::initClass(r);
  for (int i = 0; i < r->count; ++i)
    VelmorVirtualMachine::exportClass(r->types[i]->name, r->types[i]->parent ? r->types[i]->parent->name : nullptr, -1);
}

// ---- the node base ----------------------------------------------------------------------------

CSkeletalAnimation::CSkeletalAnimation() {
  unregisterMe();
  reset();
}

// Leaving the owner's list first keeps the graph from holding a pointer to a deleted node. The
// graph's own destructor walks a copy of its list for the same reason.
CSkeletalAnimation::~CSkeletalAnimation() {
  if (ownerGraph) ownerGraph->removeNode(this);
  freeMemory();
}

// Clears ownerGraph as well, which is why freeMemory saves and restores it.
void CSkeletalAnimation::reset() {
  name = "";
  filename = "";
  fps = 30.0f;
  entryTweenTime = 0.2f;
  exitTweenTime = 0.0f;
  entryFrame = 0.0f;
  nextAnimation = -3;
  flags = 0;
  ownerGraph = nullptr;
  events.clear();
  soundEvents.clear();
  effectEvents.clear();
  ranges.clear();
}

// Drops the node's records and its file reference and returns the fields to their defaults, but
// keeps the node attached to its graph.
void CSkeletalAnimation::freeMemory() {
  events.clear();
  soundEvents.clear();
  soundEvents.shrink_to_fit();
  effectEvents.clear();
  effectEvents.shrink_to_fit();
  ranges.clear();
  // The node's reference goes back to the animation file cache, which owns the file.
  CSkeletalAnimationFileCache::removeReference(animationFile);
  animationFile = nullptr;
  // reset clears ownerGraph; restoring it keeps a node that loadBaseRecord reloads attached to its
  // graph.
  CSkeletalAnimationHierarchyOutput* graph = ownerGraph;
  reset();
  ownerGraph = graph;
}

// Returns the last frame minus the exit tween in frames, unless the hold flag is set. Example: 31
// frames, exitTweenTime 0.2 and 30 fps give 30 - 6 = 24; with eHoldWhileTweening the result is 30.
float CSkeletalAnimation::getEndFrame() const {
  if (flags & eHoldWhileTweening) return float(frameCount - 1);
  return float(frameCount - 1) - exitTweenTime * fps;
}

// Walks every block of the bone set, from first to last inclusive, writing unit orientation, unit
// scale and zero position at each bone index of request.pose.
void setIdentityPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  const CBoneSet* set = request.boneSet ? request.boneSet : &skeleton->allBones;
  for (int b = 0; b < set->blockCount(); ++b) {
    for (int i = set->block(b).first; i <= set->block(b).last; ++i) {
      request.pose[i].orientation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
      request.pose[i].scale = CVector(1.0f, 1.0f, 1.0f);
      request.pose[i].position = CVector(0.0f, 0.0f, 0.0f);
    }
  }
}

void CSkeletalAnimation::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  setIdentityPose(request, skeleton);
}
float CSkeletalAnimation::getFPS(const CAnimationVarContext*, const CSkeleton*) { return 30.0f; }
int CSkeletalAnimation::sumCanceledMovement(float, float, CVector&, CQuat&, bool, const CAnimationVarContext*,
                                            const CSkeleton*) {
  return 0;
}
bool CSkeletalAnimation::getTagToBodyMatrix(const CDeformableModelInstance*, const char*, CXForm&, float, bool,
                                            const CAnimationVarContext*, const CSkeleton*) {
  return false;
}

void CSkeletalAnimation::setManualCacheFlag(bool on) {
  if (on) flags |= eManualCache;
  else flags &= ~eManualCache;
}

// Caches inputs depth first, skipping null ones. The first input that returns non-zero stops the
// walk and makes this return 1. Afterwards the node takes input 0's frame count.
int CSkeletalAnimation::cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings) {
  const int n = getAnimationInputCount();
  for (int i = 0; i < n; ++i) {
    CSkeletalAnimation* input = getAnimationInput(i);
    if (input && input->cacheAnimations(skeleton, error, warnings)) return 1;
  }
  if (n > 0 && getAnimationInput(0)) frameCount = getAnimationInput(0)->frameCount;
  return 0;
}

// File figures are written, not added, and only when a file is bound. memory is an estimate: the
// class's instance size, each string's length plus 4, and the element sizes of the four record
// lists. duration counts frame intervals, so 31 frames at 30 fps give 1 second.
void CSkeletalAnimation::getStats(SAnimationStats& stats) {
  if (animationFile) {
    SSkeletalAnimationFileStats f;
    animationFile->getStats(f);
    stats.fileObjectBytes = f.objectBytes;
    stats.keyCount = f.keyCount;
    stats.keyBytes = f.keyBytes;
  }
  stats.memory = int(registryEntry.instanceSize) + int(std::strlen(filename)) + 4 + int(std::strlen(name)) + 4 +
                 int(events.size() * sizeof(SAnimationEvent) + soundEvents.size() * sizeof(SSoundEventRecord) +
                     effectEvents.size() * sizeof(SEffectEventRecord) + ranges.size() * sizeof(SAnimationRange));
  stats.duration = float(frameCount - 1) / fps;
}

// Always returns true. A sound is cached without checking the result, and an effect that fails to
// cache adds its error text to warnings.
bool CSkeletalAnimation::cacheSoundsAndEffects(String& error, CStrList& warnings) {
  for (SSoundEventRecord& s : soundEvents) s.sound.cache(s.name, true);
  for (SEffectEventRecord& e : effectEvents)
    if (!gFx->cacheEffect(e.name, error, warnings)) warnings.add(error);
  return true;
}

// Field order in the record: class hash, version, 64-byte name, 128-byte filename, fps, frame
// count, the two tweens, entry frame, next animation and flags. Then come the counted lists of
// sounds, effects, events, ranges, animation inputs and variable inputs. freeMemory runs first, so
// the previous record's lists and file reference are gone before anything is read.
void CSkeletalAnimation::loadBaseRecord(CInStream& in, CSkeleton* skeleton, const CEntityClassType& expected) {
  freeMemory();
  boneCount = skeleton ? skeleton->boneCount : 0;
  if (readInt(in) != expected.nameHash) reallyGTFO("Hash code mismatch in skeleton %s", skeletonName(skeleton));
  if (readInt(in) != *expected.fileVersion) reallyGTFO("File version mismatch in skeleton %s", skeletonName(skeleton));
  name.readBinary(in, 64);
  filename.readBinary(in, 128);
  fps = readFloat(in, fps);
  frameCount = readInt(in, frameCount);
  entryTweenTime = readFloat(in, entryTweenTime);
  // A negative tween time becomes 0.2 for both tweens, even though exitTweenTime otherwise starts
  // at 0.
  if (entryTweenTime < 0.0f) entryTweenTime = 0.2f;
  exitTweenTime = readFloat(in, exitTweenTime);
  if (exitTweenTime < 0.0f) exitTweenTime = 0.2f;
  entryFrame = readFloat(in, entryFrame);
  nextAnimation = readInt(in, nextAnimation);
  flags = readInt(in, flags);

  // Every count is bounded by what the stream still holds (each entry takes
  // at least 4 bytes), so a hostile count cannot ask for a huge allocation.
  const auto fits = [&](int32_t count, int entryBytes) {
    const int length = in.getLength(), position = in.tell();
    if (length < 0 || position < 0) return count <= 1 << 20;
    return int64_t(count) * entryBytes <= int64_t(length) - position;
  };
  // A zero or negative count reads as an empty list.
  const auto checkedCount = [&](int entryBytes, const char* what) {
    const int32_t n = readInt(in);
    if (n <= 0) return 0;
    if (!fits(n, entryBytes))
      reallyGTFO("%d %s of animation %s do not fit in skeleton %s", int(n), what, (const char*)name,
                 skeletonName(skeleton));
    return int(n);
  };

  // Each sound record takes 100 bytes: name 64, probability 4, bone 4, tag 24, and 4 more.
  soundEvents.resize(size_t(checkedCount(100, "sound events")));
  for (SSoundEventRecord& s : soundEvents) {
    readChars(in, s.name, 64);
    s.probability = readFloat(in, 0.0f);
    s.bone = readInt(in, -1);
    readChars(in, s.tag, 24);
    s.unused = readInt(in);
  }
  // Each effect record takes 80 bytes: name 44, probability 4, bone 4, tag 24, and 4 trailing
  // bytes of which only the first is kept.
  effectEvents.resize(size_t(checkedCount(80, "effect events")));
  for (SEffectEventRecord& e : effectEvents) {
    readChars(in, e.name, 44);
    e.probability = readFloat(in, 0.0f);
    e.bone = readInt(in, -1);
    readChars(in, e.tag, 24);
    uint8_t tail[4] = {0, 0, 0, 0};
    readBytes(in, tail, 4);
    e.attach = tail[0];
  }
  // Each event takes at least 8 bytes (frame 2, kind 2, index 4) before its user data.
  const int nEvents = checkedCount(8, "events");
  for (int i = 0; i < nEvents; ++i) {
    SAnimationEvent& ev = events.emplace_back();
    ev.frame = readShort(in);
    ev.kind = readShort(in);
    const int32_t index = readInt(in);
    ev.userData.loadBinary(in);
    // Kinds 1 and 2 name a sound or effect record by index. The index is checked against the lists
    // read above and stored as a pointer into them, so those lists must be read before the events
    // and not resized afterwards. Example: with 2 sound records, a kind-1 index of 2 is fatal.
    if (ev.kind == 1 || ev.kind == 2) {
      const int32_t limit = ev.kind == 1 ? getSoundEventCount() : getEffectEventCount();
      if (index < 0 || index >= limit)
        reallyGTFO("Event %d of animation %s names record %d of %d in skeleton %s", i, (const char*)name, int(index),
                   int(limit), skeletonName(skeleton));
      ev.data = ev.kind == 1 ? reinterpret_cast<intptr_t>(&soundEvents[size_t(index)])
                             : reinterpret_cast<intptr_t>(&effectEvents[size_t(index)]);
    } else {
      ev.data = index;
    }
  }
  const int nRanges = checkedCount(12, "ranges");
  for (int i = 0; i < nRanges; ++i) {
    SAnimationRange& r = ranges.emplace_back();
    const int32_t id = readInt(in);
    // Each range points at the skeleton's definition for its stored id; without a skeleton the
    // definition stays null.
    r.definition = skeleton ? skeleton->getRangeDefByValue(id) : nullptr;
    r.startFrame = readFloat(in, -1.0f);
    r.endFrame = readFloat(in, 1.0f);
    r.userData.loadBinary(in);
  }
  // Inputs are stored as node indices inside pointer slots. Only the graph, after reading every
  // node, turns them into pointers.
  const int nInputs = checkedCount(4, "animation inputs");
  // A layer holds three inputs in place; its type is read after this record.
  const int capacity = getClassType() == &CSkeletalAnimationLayer::registryEntry ? 3 : 128;
  if (nInputs > capacity)
    reallyGTFO("Animation %s has %d inputs, more than its kind takes, in skeleton %s", (const char*)name, nInputs,
               skeletonName(skeleton));
  std::vector<CSkeletalAnimation*> inputs(size_t(nInputs), nullptr);
  for (int i = 0; i < nInputs; ++i) inputs[size_t(i)] = reinterpret_cast<CSkeletalAnimation*>(intptr_t(readInt(in)));
  if (nInputs > 0) initAnimationInputList(nInputs, inputs.data());
  const int nVariables = checkedCount(4, "variable inputs");
  std::vector<const SAnimationVarDef*> variables(size_t(nVariables), nullptr);
  for (int i = 0; i < nVariables; ++i) {
    const int32_t index = readInt(in);
    // Each variable index must name a skeleton variable; with no skeleton, any variable input is
    // fatal.
    if (!skeleton || index < 0 || index >= skeleton->getVariableDefinitionCount())
      reallyGTFO("Variable input %d of animation %s is not a variable of skeleton %s", int(index), (const char*)name,
                 skeletonName(skeleton));
    variables[size_t(i)] = skeleton->getVariableDefByIndex(index);
  }
  if (nVariables > 0) initVariableInputList(nVariables, variables.data());
}

// ---- input operations of the kinds ----------------------------------------------------------------

void CSkeletalAnimationOutput::initAnimationInputList(int count, CSkeletalAnimation** list) {
  // Keeps only the first input and caps the count at 1; any further inputs are dropped.
  inputCount = count > 1 ? 1 : count;
  input = count > 0 ? list[0] : nullptr;
}

// Replaces any earlier list with a copy it owns, which the destructor frees. A count of zero or
// less leaves no list.
void CSkeletalAnimationCrossfade::initAnimationInputList(int count, CSkeletalAnimation** list) {
  delete[] inputs;
  inputs = nullptr;
  inputCount = 0;
  if (count <= 0) return;
  inputs = new CSkeletalAnimation*[size_t(count)];
  std::copy(list, list + count, inputs);
  inputCount = count;
}
void CSkeletalAnimationCrossfade::initVariableInputList(int count, const SAnimationVarDef** list) {
  variable = count > 0 ? list[0] : nullptr;
}

// Fills at most three slots in order and records how many in storedInputs. Slots past that count
// are not written here.
void CSkeletalAnimationLayer::initAnimationInputList(int count, CSkeletalAnimation** list) {
  storedInputs = 0;
  for (int i = 0; i < count && i < 3; ++i) inputs[storedInputs++] = list[i];
}
void CSkeletalAnimationLayer::initVariableInputList(int count, const SAnimationVarDef** list) {
  variable = count > 0 ? list[0] : nullptr;
}

void CSkeletalAnimationSingleFrame::initAnimationInputList(int count, CSkeletalAnimation** list) {
  inputCount = count > 1 ? 1 : count;
  input = count > 0 ? list[0] : nullptr;
}
void CSkeletalAnimationSingleFrame::initVariableInputList(int count, const SAnimationVarDef** list) {
  variable = count > 0 ? list[0] : nullptr;
}

// ---- records of the kinds -----------------------------------------------------------------------

void CSkeletalAnimationOutput::loadStreamBinary(CInStream& in, CSkeleton* s) { loadBaseRecord(in, s, registryEntry); }
void CSkeletalAnimationLibraryOutput::loadStreamBinary(CInStream& in, CSkeleton* s) {
  loadBaseRecord(in, s, registryEntry);
}
void CSkeletalAnimationRaw::loadStreamBinary(CInStream& in, CSkeleton* s) { loadBaseRecord(in, s, registryEntry); }
void CSkeletalAnimationCrossfade::loadStreamBinary(CInStream& in, CSkeleton* s) { loadBaseRecord(in, s, registryEntry); }
void CSkeletalAnimationSingleFrame::loadStreamBinary(CInStream& in, CSkeleton* s) {
  loadBaseRecord(in, s, registryEntry);
}
void CSkeletalAnimationInstance::loadStreamBinary(CInStream& in, CSkeleton* s) { loadBaseRecord(in, s, registryEntry); }
void CSkeletalAnimationHierarchyInstance::loadStreamBinary(CInStream& in, CSkeleton* s) {
  loadBaseRecord(in, s, registryEntry);
}
// layerType follows the base record in the stream, so the input count the layer reports is correct
// only after this returns.
void CSkeletalAnimationLayer::loadStreamBinary(CInStream& in, CSkeleton* s) {
  loadBaseRecord(in, s, registryEntry);
  layerType = readInt(in, layerType);
}

// ---- the graph ------------------------------------------------------------------------------------

CSkeletalAnimationHierarchyOutput::CSkeletalAnimationHierarchyOutput() { name = "Unnamed State"; }

// Deleting a node calls removeNode on this graph, which erases it from nodes, so the loop walks a
// copy.
CSkeletalAnimationHierarchyOutput::~CSkeletalAnimationHierarchyOutput() {
  const std::vector<CSkeletalAnimation*> copy = nodes;
  for (CSkeletalAnimation* n : copy) delete n;
  nodes.clear();
  nodes.shrink_to_fit();
  root = nullptr;
}

// A node not in the list leaves the list unchanged. Clearing root when that node is removed stops
// evaluation from reaching a deleted node.
void CSkeletalAnimationHierarchyOutput::removeNode(CSkeletalAnimation* node) {
  auto it = std::find(nodes.begin(), nodes.end(), node);
  if (it != nodes.end()) nodes.erase(it);
  if (nodes.empty()) nodes.shrink_to_fit();
  if (root == node) root = nullptr;
}

// Reading order: base record, node count, then each node's class hash and record, then the root
// index. Old nodes are deleted first through a copy, as in the destructor.
void CSkeletalAnimationHierarchyOutput::loadStreamBinary(CInStream& in, CSkeleton* skeleton) {
  loadBaseRecord(in, skeleton, registryEntry);
  const std::vector<CSkeletalAnimation*> old = nodes;
  for (CSkeletalAnimation* n : old) delete n;
  nodes.clear();
  root = nullptr;
  int32_t count = readInt(in);
  // A negative count reads as no nodes.
  if (count < 0) count = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t hash = readInt(in);
    const CEntityClassType* type = gSkeletalBlendClassTypeRegistry->findByHash(hash);
    // An unknown class hash or a failed creation ends loading.
    if (!type) reallyGTFO("Error loading skeleton %s, Unknown class hash %x", skeletonName(skeleton), unsigned(hash));
    String error;
    CEntity* created = gSkeletalBlendClassTypeRegistry->createByClassType(type, error);
    if (!created)
      reallyGTFO("Out of memory allocating animation %s for skeleton %s", (const char*)name, skeletonName(skeleton));
    CSkeletalAnimation* node = static_cast<CSkeletalAnimation*>(created);
    // The node is in the list with its owner set before its record is read; the freeMemory call
    // inside loadBaseRecord keeps ownerGraph.
    node->ownerGraph = this;
    nodes.push_back(node);
    node->loadStreamBinary(in, skeleton);
    node->ownerGraph = this;
  }
  // Links are resolved only after every node exists, because an input may name a node read later.
  // Indices are positions in nodes in record order, so index 2 becomes the third node read.
  for (CSkeletalAnimation* node : nodes) {
    int n = node->getAnimationInputCount();
    // A layer answers its full slot count; only the slots its record filled
    // hold indices (an empty slot would otherwise read as node 0).
    if (node->getClassType() == &CSkeletalAnimationLayer::registryEntry)
      n = static_cast<CSkeletalAnimationLayer*>(node)->storedInputs;
    CSkeletalAnimation** list = node->getAnimationInputList();
    // list is null for kinds without inputs, which ends the loop at once.
    for (int i = 0; i < n && list; ++i) list[i] = nodeAt(*this, reinterpret_cast<intptr_t>(list[i]), skeleton);
  }
  // Cycles are checked after every link is a pointer, so the walk can match inputs against the
  // node list.
  refuseInputCycles(*this, skeleton);
  // -1, or a missing value, means no root; any other value must name a node.
  const int32_t rootIndex = readInt(in, -1);
  if (rootIndex != -1) root = nodeAt(*this, rootIndex, skeleton);
}

// Without a root, the graph gives the base defaults: identity pose, 30 fps, no movement and no
// tag.
void CSkeletalAnimationHierarchyOutput::getPose(const SGetPoseInfo& request, const CSkeleton* skeleton) {
  if (root) root->getPose(request, skeleton);
  else setIdentityPose(request, skeleton);
}
float CSkeletalAnimationHierarchyOutput::getFPS(const CAnimationVarContext* c, const CSkeleton* s) {
  return root ? root->getFPS(c, s) : 30.0f;
}
int CSkeletalAnimationHierarchyOutput::sumCanceledMovement(float from, float to, CVector& movement, CQuat& rotation,
                                                           bool mirrored, const CAnimationVarContext* c,
                                                           const CSkeleton* s) {
  return root ? root->sumCanceledMovement(from, to, movement, rotation, mirrored, c, s) : 0;
}
bool CSkeletalAnimationHierarchyOutput::getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm& out,
                                                           float frame, bool mirrored, const CAnimationVarContext* c,
                                                           const CSkeleton* s) {
  return root ? root->getTagToBodyMatrix(instance, tag, out, frame, mirrored, c, s) : false;
}

// Caches every node in list order and returns the first non-zero result. Nodes also cache their
// own inputs, so a node used as an input is visited again when its own turn comes. The graph then
// takes the root's frame count.
int CSkeletalAnimationHierarchyOutput::cacheAnimations(CSkeleton* skeleton, String& error, CStrList& warnings) {
  for (CSkeletalAnimation* n : nodes) {
    const int r = n->cacheAnimations(skeleton, error, warnings);
    if (r) return r;
  }
  if (root) frameCount = root->frameCount;
  return 0;
}

// All nodes write into the same stats, in list order.
void CSkeletalAnimationHierarchyOutput::getStats(SAnimationStats& stats) {
  for (CSkeletalAnimation* n : nodes) n->getStats(stats);
}

// Binds the file to each node that has none and whose file name equals the file's name, taking one
// cache reference per bound node; freeMemory gives each reference back.
void CSkeletalAnimationHierarchyOutput::notifyAnimationFileCached(CSkeleton* skeleton, CSkeletalAnimationFile* file) {
  for (CSkeletalAnimation* n : nodes) {
    if (n->animationFile || !(n->getRawFileName(skeleton) == file->name)) continue;
    n->boneCount = skeleton ? skeleton->boneCount : 0;
    CSkeletalAnimationFileCache::addReference(file);
    n->animationFile = file;
    n->frameCount = file->frameCount;
  }
}
