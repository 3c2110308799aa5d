/*
 * Builds the rig's files in memory with the tool writers and serves them from a mounted
 * DiscTestTree, so the instance loads them as it would from disc. SetUp starts the GX host on a
 * fixture-owned fifo, initialises the skeletal system, then adds and mounts the files; it binds
 * `instance` to "hero" last, since binding reads the mounted files. TearDown detaches the model,
 * then forces and purges every cache, so each test starts with nothing loaded.
 */
#pragma once
// A small rig for the deformable model instance: nine bones (root, spine,
// head, two eyes, four eyelids), keyframe files whose root moves along x by
// a fixed base plus the frame, graphs over them, and a skinned model with a
// body part (root) and a head part (head bone), written to a disc tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "anim/skeleton_modelinstance.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/material.h"
#include "tools/ani_writer.h"
#include "tools/bfm_writer.h"
#include "tools/skb_writer.h"

namespace instance_fixture {

// Graph indices of the fixture's skeleton.
enum : int { kBase = 0, kWalk, kRun, kJog, kWave, kLoop, kHold, kShort, kDiff, kEyeMoves, kBlink, kBlink2 };
// Array position is bone index: 0 to 2 form the chain root, spine, head, and 3 to 8 hang off the
// head; rootFile takes entries 5 to 8 as its lid tracks.
inline const char* const kBoneNames[9] = {"root", "spine", "head", "eye_L", "eye_R",
                                           "bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid",
                                           "bone_R_eye_uplid"};

// 11 frames; the root's x is base + frame; every lid sits at x = lid.
inline std::vector<uint8_t> rootFile(float base, float lid = 0.0f) {
  SAniFile f;
  f.frameCount = 11;
  SAniTrack root{"root", {0, {}, -1}};
  // Keys at frames 0 and 10 are blended by the fractional frame, so rootFile(100) gives x = 100 at
  // frame 0, 105 at frame 5 and 110 at frame 10.
  for (int k : {0, 10}) {
    SAniKey key;
    key.frame = k;
    key.vec[0] = base + float(k);
    root.list.keys.push_back(key);
  }
  f.tracks.push_back(root);
  // One key per lid track, so each lid holds `lid` at every frame; only lids.ani passes a non-zero
  // value, 7.
  for (int i = 5; i < 9; ++i) {
    SAniTrack t{kBoneNames[i], {0, {}, -1}};
    SAniKey key;
    key.frame = 0;
    key.vec[0] = lid;
    t.list.keys.push_back(key);
    f.tracks.push_back(t);
  }
  return writeAniFile(f);
}

inline SSkbNode node(const CEntityClassType& type, const char* name) {
  SSkbNode n;
  n.classHash = type.nameHash;
  n.classVersion = type.latestFileVersion;
  n.name = name;
  return n;
}

// One 11-frame output whose single raw node, index 0, is its root and reads `file`; `next` goes to
// nextAnimation, -2 unless given, and only "loop" passes -3.
inline SSkbGraph graph(const char* name, const char* file, int next = -2) {
  SSkbGraph g;
  g.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, name);
  g.record.frameCount = 11;
  g.record.nextAnimation = next;
  SSkbNode raw = node(CSkeletalAnimationRaw::registryEntry, "raw");
  raw.filename = file;
  raw.frameCount = 11;
  g.nodes = {raw};
  g.root = 0;
  return g;
}

inline std::vector<uint8_t> skeleton(bool withBlink2) {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  for (int i = 0; i < 9; ++i) {
    SSkbBone b;
    b.name = kBoneNames[i];
    b.hash = computeStringHashIgnoreCase(kBoneNames[i], 0);
    // Root gets parent -1, spine and head chain to the bone before, and every later bone hangs off
    // head (2); lastDescendant is 8 for the chain, which holds all bones, and a leaf's own index
    // otherwise.
    b.parent = i == 0 ? -1 : i <= 2 ? i - 1 : 2;
    b.lastDescendant = i <= 2 ? 8 : i;
    f.bones.push_back(b);
  }
  f.headBone = 2;
  f.eyeBones[0] = 3;
  f.eyeBones[1] = 4;
  f.ranges = {{"grab", 5}};
  SSkbGraph base = graph("base", "walk.ani");
  base.record.ranges = {{5, 0.0f, 5.0f}};
  SSkbGraph wave = graph("wave", "walk.ani");
  wave.record.events = {{0, 0, 10}, {2, 0, 20}, {5, 0, 50}};
  SSkbGraph hold = graph("hold", "walk.ani");
  hold.record.flags = 0x20;
  hold.record.exitTweenTime = 0.1f;
  hold.record.events = {{1, 0, 1}};
  SSkbGraph shortEnd = graph("short", "walk.ani");
  shortEnd.record.exitTweenTime = 0.1f;
  // This order fixes each graph's index and must match the enum at the top: base is 0, eye_moves
  // 9, blink 10.
  f.outputs = {base, graph("walk", "walk.ani"), graph("run", "run.ani"), graph("jog", "jog.ani"), wave,
               graph("loop", "walk.ani", -3), hold, shortEnd, graph("diff", "run.ani"),
               graph("eye_moves", "lids.ani"), graph("blink", "walk.ani")};
  // Only hero.skb gets blink2, so kBlink2 is in range on hero but not on plain's 11 graphs.
  if (withBlink2) f.outputs.push_back(graph("blink2", "run.ani"));
  return writeSkbFile(f);
}

inline SBfmPacketDesc packet(int faces, std::vector<int16_t> show) {
  SBfmPacketDesc p;
  p.showParts = std::move(show);
  p.paletteIndex = 0;
  p.packet.vertexType = 4;
  p.packet.vertexCount = 5000;  // past what the back end skins: counted, not drawn
  p.packet.faceCount = faces;
  p.packet.gpuData.assign(32, 0);
  p.packet.gpuData[17] = 7;
  return p;
}

inline std::vector<uint8_t> model(const char* skeletonName) {
  SBfmFile f;
  f.skeletonName = skeletonName;
  SBfmPartDesc body, head;
  body.name = "body";
  body.bone = 0;
  head.name = "head";
  head.bone = 2;
  for (int i = 0; i < 3; ++i) {
    body.boxMin[i] = -1;
    body.boxMax[i] = 1;
    head.boxMin[i] = -0.25f;
    head.boxMax[i] = 0.25f;
  }
  f.parts = {body, head};
  f.bones.resize(9);
  f.bones[1].offset[1] = 1.0f;
  f.bones[2].offset[1] = 1.0f;
  f.materials.resize(1);
  SBfmTagDesc hand;
  hand.name = "hand";
  hand.bone = 1;
  hand.offset[12] = 0.5f;
  f.tags = {hand};
  f.palettes = {{0, 1, 2}};
  SBfmLodDesc lod;
  // The body packet shows part 0 and the head packet part 1; both LODs share them and only the
  // second gets threshold 50.
  lod.packets = {packet(1, {0}), packet(2, {1})};
  f.lods = {lod, lod};
  f.lods[1].threshold = 50;
  return writeBfmFile(f);
}

class InstanceTest : public testing::Test {
protected:
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    tree.add("skeletal/hero.skb", skeleton(true));
    tree.add("skeletal/plain.skb", skeleton(false));
    tree.add("skeletal/hero.bfm", model("hero.skl"));
    tree.add("skeletal/plain.bfm", model("plain.skl"));
    tree.add("animations/walk.ani", rootFile(0));
    tree.add("animations/run.ani", rootFile(100));
    tree.add("animations/jog.ani", rootFile(300));
    tree.add("animations/lids.ani", rootFile(0, 7.0f));
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(tree.mount());
    bind(instance, "hero");
  }
  void TearDown() override {
    // The instance lets go of its model before the caches are purged.
    instance.setModelPtr(nullptr);
    // Counts are forced to zero so removeUnused(0) frees every entry, even ones a failed test left
    // referenced.
    for (auto* e : CDeformableModelCache::cacheList)
      if (e) e->refCount = 0;
    CDeformableModelCache::removeUnused(0);
    for (auto* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    for (auto* e : CSkeletalAnimationFileCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletalAnimationFileCache::removeUnused(0);
    CMaterialCache::removeUnused();
    hostGXShutdown();
  }
  // Static so a test can bind another instance; an ASSERT failure here returns only from bind, not
  // from the calling test.
  static void bind(CDeformableModelInstance& i, const char* name) {
    String error;
    CStrList warnings;
    i.setModelName(name);
    ASSERT_TRUE(i.cache(error, warnings)) << (const char*)error;
  }
  // Poses to the current animation first; walk at frame 5 gives 5, run at frame 5 gives 105.
  float rootX() {
    instance.poseToAnimation();
    return instance.getPoseBuffer()[0].position.x;
  }
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
  CDeformableModelInstance instance;
};

}  // namespace instance_fixture
