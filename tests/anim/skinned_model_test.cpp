// Skinned models: the ".bfm" reader and its limits, levels of detail, the
// packet selection of drawing, the part-box queries, and the skinned-model
// cache with its package chunks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "anim/skeleton_model.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "fatal_capture.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "tools/bfm_writer.h"
#include "tools/skb_writer.h"

namespace {

// Three bones in a chain: root, spine, head.
std::vector<uint8_t> chainSkeleton() {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  const char* names[3] = {"root", "spine", "head"};
  for (int i = 0; i < 3; ++i) {
    SSkbBone b;
    b.name = names[i];
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    b.parent = i - 1;
    b.lastDescendant = 2;
    f.bones.push_back(b);
  }
  return writeSkbFile(f);
}

// A bone-vertex packet whose vertex count is past what the back end skins,
// so drawing it counts its faces and draws nothing; the face counts are
// powers of two, so the frame's primitive count names the packets drawn.
SBfmPacketDesc packet(int faces, std::vector<int16_t> show, std::vector<int16_t> hide, int palette, int material = 0) {
  SBfmPacketDesc p;
  p.showParts = std::move(show);
  p.hideParts = std::move(hide);
  p.paletteIndex = palette;
  p.materialIndex = material;
  p.packet.vertexType = 4;
  p.packet.vertexCount = 5000;
  p.packet.faceCount = faces;
  p.packet.gpuData.assign(32, 0);
  p.packet.gpuData[17] = 7;
  return p;
}

SBfmPartDesc part(const char* name, int bone, float lo, float hi) {
  SBfmPartDesc p;
  p.name = name;
  p.bone = bone;
  for (int i = 0; i < 3; ++i) {
    p.boxMin[i] = lo;
    p.boxMax[i] = hi;
  }
  return p;
}

// Parts body (root), head (head bone), hat (head bone); an opaque and a
// blended material; palettes {0, 1} and {2}.
SBfmFile heroModel() {
  SBfmFile f;
  f.skeletonName = "hero.skl";
  f.parts = {part("body", 0, -1, 1), part("head", 2, -0.5f, 0.5f), part("Hat", 2, 0.5f, 1.0f)};
  f.bones.resize(3);
  f.bones[0].offset[1] = 1;
  f.bones[1].offset[1] = 2;
  f.bones[2].offset[1] = 0.5f;
  f.bones[0].firstChild = 1;
  f.bones[1].firstChild = 2;
  f.materials.resize(2);
  f.materials[1].blendMode = 1;
  f.tags.resize(1);
  f.tags[0].name = "Hand";
  f.tags[0].bone = 1;
  f.palettes = {{0, 1}, {2}};
  f.morphNames = {"smile"};
  SBfmLodDesc lod;
  lod.packets = {packet(1, {0}, {}, 0),       packet(2, {1}, {2}, 0), packet(4, {2}, {}, 1),
                 packet(8, {}, {}, 0),        packet(16, {0}, {}, 0, 1), packet(32, {0, 1}, {}, 0)};
  f.lods = {lod};
  return f;
}

class SkinnedModels : public testing::Test {
protected:
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initAnimationSystemClasses();
    initSkeletalSystem();
    tree.add("skeletal/hero.skb", chainSkeleton());
    tree.add("skeletal/hero.bfm", writeBfmFile(heroModel()));
    CMini3D::stats.reset();
  }
  void TearDown() override {
    for (CDeformableModelCacheEntry* e : CDeformableModelCache::cacheList)
      if (e) e->refCount = 0;
    CDeformableModelCache::removeUnused(0);
    for (CSkeletonCacheEntry* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    CMaterialCache::removeUnused();
    hostGXShutdown();
  }
  CDeformableModel* load(const char* name, String* errorOut = nullptr) {
    String error;
    CStrList warnings;
    CDeformableModel* m = CDeformableModelCache::load(name, false, error, warnings);
    if (errorOut) *errorOut = error;
    return m;
  }
  // Primitives drawn by renderCommon with these switches.
  uint32_t drawn(CDeformableModel* m, std::vector<bool> parts, int mode = 0, bool opaque = true,
                 bool transparent = true) {
    bool enable[CDeformableModel::kMaxParts] = {};
    for (size_t i = 0; i < parts.size(); ++i) enable[i] = parts[i];
    // As the instance holds them: one matrix per skeleton bone, no more.
    std::vector<CXForm> bones(size_t(m->getSkeletonPtr()->boneCount));
    for (CXForm& x : bones) x.identity();
    SDeformableModelRenderOptions options;
    options.renderOpaque = opaque;
    options.renderTransparent = transparent;
    SRenderContext context;
    context.mode = mode;
    CMini3D::stats.reset();
    m->renderCommon(bones.data(), enable, nullptr, options, context);
    return CMini3D::stats.primitives;
  }
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
};

TEST_F(SkinnedModels, FileFieldsLoadAndTheSkeletonGivesPivotsParentFirst) {
  ASSERT_TRUE(tree.mount());
  CDeformableModel* m = load("HERO");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "HERO");
  EXPECT_EQ(m->lodCount, 1);
  EXPECT_EQ(m->partCount, 3);
  EXPECT_EQ(m->findPartByName("hat"), 2);
  char error[256];
  EXPECT_EQ(m->findPartByName("cape", error), -1);
  EXPECT_STREQ(error, "Can't find part cape in model HERO");
  EXPECT_EQ(m->findTagByName("HAND"), 0);
  EXPECT_EQ(m->tags[0].boneIndex, 1);
  EXPECT_EQ(m->materialCount, 2);
  EXPECT_EQ(m->materialPal[1]->blendMode, 1);
  ASSERT_EQ(m->paletteCount, 2);
  EXPECT_EQ(m->palettes[0].count, 2);
  EXPECT_EQ(m->palettes[1].bones[0], 2);
  EXPECT_STREQ(m->morphName(0), "smile");
  EXPECT_EQ(m->boneValuesB[1], 2);
  EXPECT_EQ(m->lods[0].packetCount, 6);
  EXPECT_EQ(m->lods[0].packets[1].hideParts[0], 2);
  EXPECT_EQ(m->headerSize % 16, 0);
  EXPECT_EQ(m->lods[0].threshold, 100);
  ASSERT_NE(m->peekSkeletonPtr(), nullptr);
  EXPECT_STREQ(m->peekSkeletonPtr()->name, "hero.skl");
  // Pivots: each offset plus the parent's pivot.
  EXPECT_FLOAT_EQ(m->bonePivots[0].y, 1.0f);
  EXPECT_FLOAT_EQ(m->bonePivots[1].y, 3.0f);
  EXPECT_FLOAT_EQ(m->bonePivots[2].y, 3.5f);
  CDeformableModelCache::removeReference(m);
}

TEST_F(SkinnedModels, MissingModelsFallBackOnThePlaceholderAndLongNamesFail) {
  SBfmFile stand = heroModel();
  stand.parts[0].name = "stand-in";
  tree.add("skeletal/placeholder.bfm", writeBfmFile(stand));
  tree.add("hero.bfm", writeBfmFile(heroModel()));
  ASSERT_TRUE(tree.mount());
  CDeformableModel* ghost = load("ghost");
  ASSERT_NE(ghost, nullptr);
  EXPECT_STREQ(ghost->parts[0].name, "stand-in");
  CDeformableModel* outside = load("../hero");
  ASSERT_NE(outside, nullptr);
  EXPECT_STREQ(outside->parts[0].name, "stand-in");  // no name leaves the folder

  String error;
  EXPECT_EQ(load(std::string(80, 'n').c_str(), &error), nullptr);
  EXPECT_STREQ(error, "name too long");
  CDeformableModel direct;
  EXPECT_TRUE(direct.load(std::string(79, 'n').c_str(), error));  // 79 characters fit
}

TEST_F(SkinnedModels, WithoutAPlaceholderAMissingModelFails) {
  ASSERT_TRUE(tree.mount());
  String error;
  CDeformableModel m;
  EXPECT_FALSE(m.load("ghost", error));
  EXPECT_STREQ(error, "Can't open file 'ghost.bfm'");
}

TEST_F(SkinnedModels, LevelOfDetailFollowsThresholdsFromTheLastLevelDown) {
  CDeformableModel m;
  m.lodCount = 4;
  int size = 0;
  // An orthographic projection with zoom 1 and half height 1: the pixel
  // height of a box is its height.
  const float zoom = CMini3D::zoomY, half = CMini3D::screenSizeY;
  const int32_t projection = CMini3D::projectionMode;
  CMini3D::zoomY = 1.0f;
  CMini3D::screenSizeY = -2.0f;
  CMini3D::projectionMode = 1;
  const auto lodFor = [&](float height) {
    CBoundingBox3D box;
    box.min = CVector(0, 0, 0);
    box.max = CVector(1, height, 1);
    return m.determineLod(box, size);
  };
  const struct { float size; int level; } cases[] = {{30, 1}, {20, 2}, {10, 3}, {120, 0}, {50, 0}, {49.9f, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(lodFor(c.size), c.level) << c.size;
    EXPECT_EQ(size, int(c.size));
  }
  m.lods[3].disabled = 1;
  EXPECT_EQ(lodFor(10), 2);
  m.lodCount = 1;
  EXPECT_EQ(lodFor(10), 0);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(m.determineLod(static_cast<const CActorDrawInfo*>(nullptr), size), 0);
  CMini3D::zoomY = zoom;
  CMini3D::screenSizeY = half;
  CMini3D::projectionMode = projection;
}

TEST_F(SkinnedModels, DrawingSelectsPacketsByPartsPassAndMode) {
  ASSERT_TRUE(tree.mount());
  CDeformableModel* m = load("hero");
  ASSERT_NE(m, nullptr);
  // Packets: 1 shows body; 2 shows head unless hat; 4 shows hat; 8 shows
  // nothing; 16 body, blended; 32 body or head.
  const struct {
    std::vector<bool> parts;
    int mode;
    bool opaque, transparent;
    uint32_t primitives;
  } cases[] = {
      {{true, false, false}, 0, true, true, 1 + 16 + 32},
      {{false, true, false}, 0, true, true, 2 + 32},
      {{false, true, true}, 0, true, true, 4 + 32},  // the hat hides packet 2
      {{false, false, false}, 0, true, true, 0},
      {{true, true, true}, 13, true, true, 0},       // mode 13 draws nothing
      {{true, false, false}, 0, false, true, 16},
      {{true, false, false}, 0, true, false, 1 + 32},
      {{true, true, true}, 3, false, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(drawn(m, c.parts, c.mode, c.opaque, c.transparent), c.primitives);
  // A group loads its palette into the render API's bone table under a
  // cleared cache id: bone 1 (palette 0's second entry) moved up 5 from its
  // pivot at 3.
  CMini3D::boneCacheID = 77;
  bool enable[3] = {true, false, false};
  CXForm bones[MAX_BONES];
  for (CXForm& x : bones) x.identity();
  bones[1].setTrans(CVector(0, 5, 0));
  SDeformableModelRenderOptions options;
  SRenderContext context;
  m->renderCommon(bones, enable, nullptr, options, context);
  EXPECT_EQ(CMini3D::boneCacheID, 0);
  EXPECT_FLOAT_EQ(CMini3D::theBoneList[1][1][3], 2.0f);
  CDeformableModelCache::removeReference(m);
}

TEST_F(SkinnedModels, PartBoxQueriesUseEnabledCountingParts) {
  ASSERT_TRUE(tree.mount());
  CDeformableModel* m = load("hero");
  ASSERT_NE(m, nullptr);
  CXForm bones[MAX_BONES];
  for (CXForm& x : bones) x.identity();
  bones[2].setTrans(CVector(0, 10, 0));  // the head bone up at y 10
  bool all[3] = {true, true, true};
  CBoundingBox3D box;
  m->calcBoundingBox(box, bones, all);
  EXPECT_FLOAT_EQ(box.min.y, -1.0f);
  EXPECT_FLOAT_EQ(box.max.y, 11.0f);
  bool bodyOnly[3] = {true, false, false};
  m->calcBoundingBox(box, bones, bodyOnly);
  EXPECT_FLOAT_EQ(box.max.y, 1.0f);
  m->partFlags[0] = 0;  // bit 0 clear: the part does not count
  m->calcBoundingBox(box, bones, bodyOnly);
  EXPECT_FLOAT_EQ(box.max.x, 1.0f);  // empty: the one-foot box around the origin
  EXPECT_FLOAT_EQ(box.min.z, -1.0f);
  m->partFlags[0] = 1;

  // Rays: a miss, a hit on the head from above, and a start inside the body.
  CDeformableModel::intersectedPart = -7;
  EXPECT_FLOAT_EQ(m->approxRayTrace(CVector(5, 5, 5), CVector(1, 0, 0), bones, all), 1.01f);
  EXPECT_EQ(CDeformableModel::intersectedPart, -7);
  const float t = m->approxRayTrace(CVector(0.75f, 20, 0.75f), CVector(0, -20, 0), bones, all);
  EXPECT_NEAR(t, (20.0f - 11.0f) / 20.0f, 1e-5f);  // the hat's top at 11
  EXPECT_EQ(CDeformableModel::intersectedPart, 2);
  EXPECT_FLOAT_EQ(CDeformableModel::intersectionNormal.y, 1.0f);
  EXPECT_FLOAT_EQ(m->approxRayTrace(CVector(0, 0, 0), CVector(0, -5, 0), bones, bodyOnly), 1.01f);

  CVector closest;
  EXPECT_FLOAT_EQ(m->approxFindDistanceToPoint(CVector(4, 0, 0), bones, all, &closest), 3.0f);
  EXPECT_EQ(CDeformableModel::intersectedPart, 0);
  EXPECT_FLOAT_EQ(closest.x, 1.0f);
  bool none[3] = {false, false, false};
  EXPECT_FLOAT_EQ(m->approxFindDistanceToPoint(CVector(4, 0, 0), bones, none, &closest), 1e15f);
  EXPECT_EQ(CDeformableModel::intersectedPart, -1);

  // A head bone whose canonical frame is turned a quarter about z (its x axis
  // along body y; a CMatrix keeps the axes in its columns) turns the hat's box
  // [0.5, 1] to x [-1, -0.5], as the instance's canonical-to-body matrix does.
  CMatrix& canonical = m->peekSkeletonPtr()->bones[2].canonical;
  const CMatrix saved = canonical;
  canonical.identity();
  canonical.m[0][0] = canonical.m[1][1] = 0.0f;
  canonical.m[1][0] = 1.0f;
  canonical.m[0][1] = -1.0f;
  bool hatOnly[3] = {false, false, true};
  m->calcBoundingBox(box, bones, hatOnly);
  EXPECT_NEAR(box.min.x, -1.0f, 1e-5f);
  EXPECT_NEAR(box.max.x, -0.5f, 1e-5f);
  EXPECT_NEAR(box.min.y, 10.5f, 1e-5f);
  EXPECT_NEAR(box.max.y, 11.0f, 1e-5f);
  EXPECT_NEAR(m->approxRayTrace(CVector(-0.75f, 20, 0.75f), CVector(0, -20, 0), bones, hatOnly), 9.0f / 20.0f, 1e-5f);
  EXPECT_EQ(CDeformableModel::intersectedPart, 2);
  EXPECT_NEAR(m->approxFindDistanceToPoint(CVector(-0.75f, 11.5f, 0.75f), bones, hatOnly, &closest), 0.5f, 1e-5f);
  canonical = saved;
  CDeformableModelCache::removeReference(m);
}

TEST_F(SkinnedModels, FilesPastTheLimitsStopWithTheirReports) {
  const auto fatalFor = [](const SBfmFile& f) {
    const std::vector<uint8_t> bytes = writeBfmFile(f);
    return fatalMessageOf([&] {
      CInStreamMemory in;
      in.open(bytes.data(), int(bytes.size()));
      CDeformableModel m;
      m.loadHeader(in, "bad");
    });
  };
  SBfmFile parts = heroModel();
  parts.parts.assign(201, part("p", 0, 0, 1));
  EXPECT_EQ(fatalFor(parts), "Too many parts in CDeformableModel::allocMemory.  Max is 200, requested 201.");
  SBfmFile version = heroModel();
  version.versions[3] = 5;
  EXPECT_EQ(fatalFor(version), "Error loading 'bad'.  Incorrect bone packet version 5 - current version is 6");
  SBfmFile bones = heroModel();
  bones.bones.resize(76);
  EXPECT_EQ(fatalFor(bones), "Error loading 'bad'.  76 bones, max is 75");
  SBfmFile palette = heroModel();
  palette.palettes[1].assign(129, 0);
  EXPECT_EQ(fatalFor(palette), "Error loading 'bad'.  palette 1 has 129 bones, max is 128");
  SBfmFile paletteBone = heroModel();
  for (int bone : {75, 3, -1}) {   // the model has 3 bones
    paletteBone.palettes[1] = {0, bone};
    EXPECT_EQ(fatalFor(paletteBone), "Error loading 'bad'.  palette 1 names bone " + std::to_string(bone));
  }
  SBfmFile show = heroModel();
  show.lods[0].packets[5].showParts.assign(13, 0);
  EXPECT_EQ(fatalFor(show), "CBonePacket::loadHeader - 13 show-parts, max is 12");
  SBfmFile hide = heroModel();
  hide.lods[0].packets[5].hideCountOverride = 0x7FFFFFFF;
  EXPECT_EQ(fatalFor(hide), "CBonePacket::loadHeader - 2147483647 hide-parts, max is 12");
  SBfmFile paletteIndex = heroModel();
  paletteIndex.lods[0].packets[5].paletteIndex = 2;
  EXPECT_EQ(fatalFor(paletteIndex), "Error loading 'bad'.  packet 5 of LOD 0 uses palette 2 of 2");
  SBfmFile lods = heroModel();
  lods.lods.resize(5);
  EXPECT_EQ(fatalFor(lods), "Too many LODs in CDeformableModel::allocMemory.  Max is 4, requested 5.");
  SBfmFile tags = heroModel();
  tags.countOverrides[4] = 0x1000000;
  EXPECT_EQ(fatalFor(tags).rfind("Error loading 'bad'.  counts (16777216 tags", 0), 0u);
  SBfmFile noMaterial = heroModel();
  noMaterial.materials.clear();
  for (SBfmPacketDesc& p : noMaterial.lods[0].packets) p.materialIndex = 0;
  EXPECT_EQ(fatalFor(noMaterial), "CDeformableModel::allocMemory - must have one texture");
  EXPECT_EQ(fatalMessageOf([] {
              const std::vector<uint8_t> bytes = writeBfmFile(heroModel());
              CInStreamMemory in;
              in.open(bytes.data(), int(bytes.size()));
              CDeformableModel m;
              m.loadHeader(in, std::string(80, 'n').c_str());
            }),
            "Error loading '" + std::string(80, 'n') + "'.  name too long");
  CMaterialCache::removeUnused();
}

TEST_F(SkinnedModels, CacheSharesEntriesAndSweepsInOrder) {
  tree.add("skeletal/villain.bfm", writeBfmFile(heroModel()));
  ASSERT_TRUE(tree.mount());
  CDeformableModel* a = load("hero");
  CDeformableModel* b = load("Hero");
  CDeformableModel* v = load("villain");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(CDeformableModelCache::cacheList[0]->refCount, 2);
  EXPECT_EQ(CSkeletonCache::cacheUsedCount, 1);  // both hold the one skeleton
  EXPECT_EQ(CSkeletonCache::cacheList[0]->refCount, 2);

  CDeformableModelCache::removeReference(a);
  CDeformableModelCache::removeReference(a);
  CDeformableModelCache::removeUnused(0);
  ASSERT_EQ(CDeformableModelCache::cacheUsedCount, 1);
  EXPECT_EQ(CDeformableModelCache::cacheList[0], v);
  EXPECT_EQ(CDeformableModelCache::cacheList[0]->cacheIndex, 0);
  EXPECT_EQ(CSkeletonCache::cacheList[0]->refCount, 1);  // the freed model let its skeleton go

  // The report: name, kilobytes and the skeleton's bone count ("%10.2d").
  static char text[4096];
  std::memset(text, 0, sizeof text);
  COutStreamMemory out(text, int(sizeof text) - 1);
  CDeformableModelCache::memoryUsageReport(out, true);
  const std::string report = text;
  EXPECT_EQ(report.rfind(std::string("model") + std::string(65, ' ') + "      bytes      bones\n", 0), 0u);
  EXPECT_NE(report.find("K        03\n"), std::string::npos);
  EXPECT_NE(report.find("--------------\nTOTAL for 1 models"), std::string::npos);

  // Full: the 41st model fails with the cache's message.
  // Failed loads keep their empty slots until the sweep.
  for (int i = 1; i < CDeformableModelCache::kCapacity; ++i) EXPECT_EQ(load(("m" + std::to_string(i)).c_str()), nullptr);
  EXPECT_EQ(CDeformableModelCache::cacheUsedCount, 40);
  String error;
  EXPECT_EQ(load("one_more", &error), nullptr);
  EXPECT_STREQ(error, "Deformable Model cache full. The cache can store a maximum of 40 files.");
  EXPECT_EQ(fatalMessageOf([] { killSkeletalSystem(); }),
            "1 model(s) left in the dfm cache.  See debug output for more info.");
  initSkeletalSystem();
}

TEST_F(SkinnedModels, HeaderChunkThenFullChunkCompletesTheModel) {
  tree.add("skeletal/placeholder.skb", chainSkeleton());
  ASSERT_TRUE(tree.mount());
  SBfmFile header = heroModel();
  header.headerOnly = true;
  const std::vector<uint8_t> head = writeBfmFile(header), whole = writeBfmFile(heroModel());
  CInStreamMemory in;
  in.open(head.data(), int(head.size()));
  CDeformableModelCache::packageHandler__sdfm(0, "hero", in);
  ASSERT_EQ(CDeformableModelCache::cacheUsedCount, 1);
  CDeformableModel* m = CDeformableModelCache::cacheList[0];
  EXPECT_TRUE(m->headerOnly);
  EXPECT_EQ(m->lods[0].packets[0].data, nullptr);
  EXPECT_EQ(int(in.tell()), int(head.size()));

  CInStreamMemory full;
  full.open(whole.data(), int(whole.size()));
  CDeformableModelCache::packageHandler__dfm(0, "HERO", full);
  EXPECT_FALSE(m->headerOnly);
  EXPECT_NE(m->lods[0].packets[5].data, nullptr);
  EXPECT_NE(m->peekSkeletonPtr(), nullptr);  // cached on arrival
  EXPECT_EQ(CDeformableModelCache::cacheList[0]->refCount, 0);

  // A second full chunk is skipped; the model keeps its packets.
  const uint8_t* kept = m->lods[0].packets[0].data;
  CInStreamMemory again;
  again.open(whole.data(), int(whole.size()));
  CDeformableModelCache::packageHandler__dfm(0, "hero", again);
  EXPECT_EQ(m->lods[0].packets[0].data, kept);
  EXPECT_EQ(CDeformableModelCache::cacheUsedCount, 1);
}

// Drawing reads a matrix per model bone from an instance that holds one per
// skeleton bone: a skeleton with fewer bones than the model fails the cache.
TEST_F(SkinnedModels, ASkeletonWithFewerBonesThanTheModelFailsTheCache) {
  SBfmFile wide = heroModel();
  wide.bones.resize(4);
  wide.palettes[1] = {3};
  tree.add("skeletal/wide.bfm", writeBfmFile(wide));
  ASSERT_TRUE(tree.mount());
  String error;
  EXPECT_EQ(load("wide", &error), nullptr);
  EXPECT_STREQ(error, "Skeleton hero.skl has 3 bones, model wide needs 4");
}

// An entry naming a bone past the transforms given is the identity.
bool paletteReadsOnlyTheTransformsGiven() {
  std::vector<CXForm> bones(3);
  std::vector<CVector> offsets(3, CVector(0, 0, 1));
  for (int b = 0; b < 3; ++b) {
    bones[size_t(b)].identity();
    bones[size_t(b)].setTrans(CVector(float(b + 1), 0, 0));
  }
  SBonePalette palette{};
  palette.count = 4;
  const int named[4] = {2, 3, -1, 0};
  for (int i = 0; i < 4; ++i) palette.bones[i] = named[i];
  CMini3D::setBoneMatrixPalette(bones.data(), 3, &palette, offsets.data());
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    const bool given = named[i] >= 0 && named[i] < 3;
    for (int j = 0; j < 3; ++j) {
      // p maps to (p - offset) + translation.
      const float want = given ? (j == 0 ? float(named[i] + 1) : 0.0f) - (j == 2 ? 1.0f : 0.0f) : 0.0f;
      ok = ok && CMini3D::theBoneList[i][j][j] == 1.0f && CMini3D::theBoneList[i][j][3] == want;
    }
  }
  return ok;
}

// Runs in a child process, where reading past the three transforms stops the child.
TEST(SkinnedModelPalette, TheTableNeverReadsPastTheTransformsGiven) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(paletteReadsOnlyTheTransformsGiven() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(SkinnedModels, AFoundModelWhoseCachingFailsIsFreedByTheNextSweep) {
  ASSERT_TRUE(tree.mount());
  SBfmFile orphan = heroModel();
  orphan.skeletonName = "nobody.skl";  // no skeleton and no placeholder
  const std::vector<uint8_t> bytes = writeBfmFile(orphan);
  CInStreamMemory in;
  in.open(bytes.data(), int(bytes.size()));
  CDeformableModelCache::packageHandler__dfm(0, "orphan", in);
  ASSERT_EQ(CDeformableModelCache::cacheUsedCount, 1);

  String error;
  EXPECT_EQ(load("orphan", &error), nullptr);
  EXPECT_STREQ(error, "Can't cache skeleton nobody.skl.  Can't open 'skeletal\\nobody.skb'");
  EXPECT_EQ(CDeformableModelCache::cacheList[0]->refCount, 0);
  CDeformableModelCache::removeUnused(0);
  EXPECT_EQ(CDeformableModelCache::cacheUsedCount, 0);

  // Before the system is up a sweep frees nothing.
  CInStreamMemory again;
  again.open(bytes.data(), int(bytes.size()));
  CDeformableModelCache::packageHandler__dfm(0, "orphan", again);
  CDeformableModelCache::initted = false;
  CDeformableModelCache::removeUnused(0);
  EXPECT_EQ(CDeformableModelCache::cacheUsedCount, 1);
  CDeformableModelCache::initted = true;
}

}  // namespace
