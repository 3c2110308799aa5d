// Golden frame: a three-bone skinned strip posed half way through a tween
// (its tip bone 2 feet right in one animation, 4 in the other), added to a
// display list by its instance and drawn by the node's callback through the
// back end's CPU skinning and the software GPU; and the strip drawn lit on its
// material, with and without the material's use of the vertex colour.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "anim/skeleton_modelinstance.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "platform/vertex_formats.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "tools/ani_writer.h"
#include "tools/bfm_writer.h"
#include "tools/packet_writer.h"
#include "tools/skb_writer.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr float kDepth = 10.0f;
constexpr uint32_t kClear = 0x203040u;

// The tip bone's track: x = tipX at every frame.
std::vector<uint8_t> tipFile(float tipX) {
  SAniFile f;
  f.frameCount = 2;
  SAniTrack tip{"tip", {0, {}, -1}};
  SAniKey key;
  key.frame = 0;
  key.vec[0] = tipX;
  tip.list.keys.push_back(key);
  f.tracks.push_back(tip);
  return writeAniFile(f);
}

std::vector<uint8_t> strandSkeleton() {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  const char* names[3] = {"root", "mid", "tip"};
  for (int i = 0; i < 3; ++i) {
    SSkbBone b;
    b.name = names[i];
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    b.parent = i - 1;
    b.lastDescendant = 2;
    f.bones.push_back(b);
  }
  for (const char* name : {"none", "A", "B"}) {
    SSkbGraph g;
    g.record.classHash = CSkeletalAnimationHierarchyOutput::registryEntry.nameHash;
    g.record.classVersion = CSkeletalAnimationHierarchyOutput::registryEntry.latestFileVersion;
    g.record.name = name;
    g.record.frameCount = 2;
    g.record.nextAnimation = -2;
    SSkbNode raw;
    raw.classHash = CSkeletalAnimationRaw::registryEntry.nameHash;
    raw.classVersion = CSkeletalAnimationRaw::registryEntry.latestFileVersion;
    raw.name = "raw";
    raw.filename = std::string(name) + ".ani";
    raw.frameCount = 2;
    g.nodes = {raw};
    g.root = 0;
    f.outputs.push_back(g);
  }
  return writeSkbFile(f);
}

// A strip of two quads, 2 feet wide: its bottom row (red) on the root at y
// -3, its middle row (green) on "mid" at 0, its top row (blue) on "tip" at 3.
// Its one material is two-sided, with `materialFlags` besides.
std::vector<uint8_t> strandModel(uint32_t materialFlags = 0) {
  std::vector<SPacketVertex> v(6);
  std::vector<SPacketSkin> skins(6);
  for (int row = 0; row < 3; ++row)
    for (int side = 0; side < 2; ++side) {
      SPacketVertex& p = v[size_t(row * 2 + side)];
      p.position[0] = side ? 1.0f : -1.0f;
      p.position[1] = -3.0f + 3.0f * float(row);
      p.normal[2] = -1.0f;
      const uint8_t rowColour[3][4] = {{255, 40, 40, 255}, {40, 255, 40, 255}, {40, 40, 255, 255}};
      for (int k = 0; k < 4; ++k) p.color0[k] = rowColour[row][k];
      skins[size_t(row * 2 + side)].bones[0] = uint8_t(row);
    }
  const std::vector<uint16_t> triangles = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
  SBfmFile f;
  f.skeletonName = "strand.skl";
  SBfmPartDesc part;
  part.name = "strand";
  for (int i = 0; i < 3; ++i) {
    part.boxMin[i] = -3;
    part.boxMax[i] = 3;
  }
  f.parts = {part};
  f.bones.resize(3);
  f.bones[0].offset[1] = -3.0f;
  f.bones[1].offset[1] = 3.0f;
  f.bones[2].offset[1] = 3.0f;
  f.materials.resize(1);
  f.materials[0].flags = 0x200000 | materialFlags;  // two-sided
  f.palettes = {{0, 1, 2}};
  SBfmPacketDesc packet;
  packet.showParts = {0};
  packet.paletteIndex = 0;
  packet.packet.vertexType = 4;
  packet.packet.vertexCount = 6;
  packet.packet.faceCount = 4;
  packet.packet.gpuData = writeSkinnedPacket(kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0 | kVtxFlagAlpha, 8, v, skins, triangles);
  SBfmLodDesc lod;
  lod.packets = {packet};
  f.lods = {lod};
  return writeBfmFile(f);
}

class InstanceGolden : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    resetRenderStateOps();
    initSkeletalSystem();
    tree.add("skeletal/strand.skb", strandSkeleton());
    tree.add("skeletal/strand.bfm", strandModel());
    tree.add("skeletal/strand_coloured.bfm", strandModel(CMaterialGen2::kVertexColor));
    tree.add("animations/none.ani", tipFile(0.0f));
    tree.add("animations/A.ani", tipFile(2.0f));
    tree.add("animations/B.ani", tipFile(4.0f));
    ASSERT_TRUE(tree.mount());
  }
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      if (hostWritePNG("InstanceGolden.png", rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to InstanceGolden.png";
    }
    APIDLLfinishDMA();
    freeAllTextureSlots();
    clearSkeletalRenderCache();
    resetRenderStateOps();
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
    RenderDeviceTest::TearDown();
  }
  static uint32_t at(float x, float y) {
    const int px = int((x / kDepth + 1) / 2 * kEfbW), py = int((1 - y / kDepth) / 2 * kEfbH);
    return hostGXEfbColor(uint32_t(px), uint32_t(py)) >> 8;
  }
  DiscTestTree tree;
};

TEST_F(InstanceGolden, MidTweenStrandDrawnThroughItsDisplayListNode) {
  CDeformableModelInstance strand;
  String error;
  CStrList warnings;
  strand.setModelName("strand");
  ASSERT_TRUE(strand.cache(error, warnings)) << (const char*)error;
  strand.setAnimation(1, 0.0f, 0.0f, 0);
  strand.setAnimation(2, 0.0f, 1.0f, 0);
  strand.advance(0.5f);  // half way: the tip 3 feet right
  strand.poseToAnimation();
  ASSERT_FLOAT_EQ(strand.getBoneOrgInBodySpace(2).x, 3.0f);

  CDisplayList list;
  list.reset();
  SDeformableModelRenderOptions options;
  CDisplayListNode* node = strand.addToDisplayListNoTrivialReject(list, 0x1, nullptr, options);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->ownerWord, strand.getIdentity());

  SViewStack view{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) view.unzoomedMatrix[r][c] = r == c ? 1.0f : 0.0f;
  view.unzoomedMatrix[3][2] = kDepth;
  APIDLLsetViewport(0, 0, 640, 480);
  APIDLLsetProjection(1.0f, 1.0f, 1.0f, 1000.0f, 0);
  APIDLLclear(3, kClear);
  APIDLLsetTransform(&view);
  APIDLLenableCulling(0);
  APIDLLsetAmbientLightColor(1.0f, 1.0f, 1.0f);
  APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
  CMini3D::newMatrixFlag = 0;  // keep the view loaded above
  SDisplayListCallbackInfo info;
  info.node = node;
  info.mode = 11;  // the flat pass: the packets with the state set above, no material
  node->callback(&info);
  APIDLLfinishDMA();

  EXPECT_NE(at(0.0f, -2.0f), kClear);  // the lower quad stays put
  EXPECT_NE(at(3.0f, 2.8f), kClear);   // the tip row moved 3 right
  EXPECT_EQ(at(-0.9f, 2.8f), kClear);  // and left its home
  EXPECT_EQ(at(-5.0f, 0.0f), kClear);
  // A hash of the covered pixels of a 64 x 48 sampling of the frame: the
  // shape the skinning gives, whatever shading the packet gets.
  uint32_t hash = 2166136261u;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      hash ^= (hostGXEfbColor(uint32_t(x * 10 + 5), uint32_t(y * 9 + 4)) >> 8) != kClear ? 1u : 0u;
      hash *= 16777619u;
    }
  EXPECT_EQ(hash, 138355179u) << hash;
}

// The skinned packet's colour comes with its alpha; drawn lit through its
// material, each row shows its own colour when the material asks for the
// vertex colour, and the material's plain white otherwise.
TEST_F(InstanceGolden, LitStrandShowsItsVertexColoursWhenItsMaterialAsks) {
  struct Case {
    const char* model;
    bool coloured;
  };
  for (const Case& c : {Case{"strand_coloured", true}, Case{"strand", false}}) {
    SCOPED_TRACE(c.model);
    CDeformableModelInstance strand;
    String error;
    CStrList warnings;
    strand.setModelName(c.model);
    ASSERT_TRUE(strand.cache(error, warnings)) << (const char*)error;
    strand.setAnimation(1, 0.0f, 0.0f, 0);
    strand.poseToAnimation();

    CDisplayList list;
    list.reset();
    SDeformableModelRenderOptions options;
    CDisplayListNode* node = strand.addToDisplayListNoTrivialReject(list, 0x1, nullptr, options);
    ASSERT_NE(node, nullptr);
    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLsetProjection(1.0f, 1.0f, 1.0f, 1000.0f, 0);
    APIDLLclear(3, kClear);
    APIDLLenableCulling(0);
    APIDLLsetAmbientLightColor(1.0f, 1.0f, 1.0f);
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t savedLighting = CMini3D::useLighting;
    CMini3D::setLightEnable(1);
    // Selecting a material loads the render API's own view: the strip 10 ahead.
    CMini3D::setViewPosition(CVector(0, 0, -kDepth));
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setOrigin(CVector(0, 0, 0));
    SDisplayListCallbackInfo info;
    info.node = node;
    info.mode = 3;  // the lit pass: each run of packets on its material
    node->callback(&info);
    APIDLLfinishDMA();
    CMini3D::setLightEnable(savedLighting);
    CMini3D::setViewPosition(CVector(0, 0, 0));

    // The lower quad, still at rest ("none" folds the tip onto "mid"): red at
    // its foot, green at its head.
    const uint32_t foot = at(0.0f, -2.5f), head = at(0.0f, -0.5f);
    const auto channel = [](uint32_t rgb, int k) { return int(rgb >> (16 - 8 * k) & 255); };
    ASSERT_NE(foot, kClear);
    ASSERT_NE(head, kClear);
    if (c.coloured) {
      EXPECT_GT(channel(foot, 0), channel(foot, 1) + 64) << std::hex << foot;
      EXPECT_GT(channel(head, 1), channel(head, 0) + 64) << std::hex << head;
    } else {
      EXPECT_EQ(foot, 0xFFFFFFu) << std::hex << foot;
      EXPECT_EQ(head, 0xFFFFFFu) << std::hex << head;
    }
  }
}

}  // namespace
