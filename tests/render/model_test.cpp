/*
 * Tests of the model cache and of model instances, run on model files written in memory into a
 * disc test tree. SetUp writes the stock materials and several models before anything is mounted,
 * so a test can still add its own files; mount() then mounts the tree and starts the material and
 * model caches, and TearDown kills them only when mount() ran. Every load goes through
 * CModelCache::load, and each test drops the references it took, because killing a cache that
 * still holds a reference is fatal (see the death test). The cases cover loading, names, frame
 * blending, cache overflow, streamed package chunks, malformed files, collision meshes, memory
 * reports and instances feeding display lists.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "recording_back_end.h"
#include "collision/portbvt.h"
#include "render/material.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/world_writer.h"
#include "render/display_list.h"
#include "render/render_context.h"

namespace {

// One triangle whose vertex i lies at `hi` on axis i and at zero on the others, in a box spanning
// lo..hi on all three axes. For example, part("lid", 0, 0, 2) has vertices (2,0,0), (0,2,0) and
// (0,0,2) and the box 0..2, which is why the tests expect 0 as the lid's min x and 1 as its
// centre.
SModelPartDesc part(const char* name, int material, float lo, float hi) {
  SModelPartDesc p;
  p.name = name;
  p.materialIndex = material;
  std::vector<SPacketVertex> v(3);
  for (int i = 0; i < 3; ++i) {
    p.boxMin[i] = lo;
    p.boxMax[i] = hi;
    v[size_t(i)].position[i] = hi;
  }
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = 3;
  p.packet.faceCount = 1;
  p.packet.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2});
  return p;
}

// Body spans -1..1 and lid spans 0..2, both on material 0. The first test expects -1 and 2 from
// calcBoundingBox, so the result follows the part boxes, not this -5..5 model box.
SModelDesc twoPartModel() {
  SModelDesc m;
  m.materials.resize(1);
  m.parts = {part("body", 0, -1, 1), part("lid", 0, 0, 2)};
  m.boxMin[0] = -5;
  m.boxMax[0] = 5;
  return m;
}

// Four frames of one part and one tag: frame f turns nothing and moves the
// part to (f, 2f, 0).
SModelDesc animatedModel(int frames, std::vector<std::string> tags) {
  // Only the body is kept. There is one node for it and one for each tag. Node n at frame f sits
  // at (f, 2f + 100n, 0), so a tag (n = 1) is 100 above the part: that is the y of 100 and 109 the
  // tag tests expect.
  SModelDesc m = twoPartModel();
  m.parts.resize(1);
  m.tags = tags;
  m.frameCount = frames;
  const size_t nodes = 1 + tags.size();
  m.partTree.assign(nodes, 0xFFFF);
  m.frames.assign(size_t(frames), std::vector<SModelFrameNode>(nodes));
  for (int f = 0; f < frames; ++f)
    for (size_t n = 0; n < nodes; ++n) {
      m.frames[size_t(f)][n].pos[0] = float(f);
      m.frames[size_t(f)][n].pos[1] = float(2 * f) + float(n) * 100;
    }
  return m;
}

// Each test gets a fresh tree. Files added after SetUp are still seen if they are added before
// mount(). FullCacheSweeps instead mounts the tree a second time.
class ModelTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    // Loading a part invalidates the GPU's vertex cache: a GPU with a FIFO to take it.
    hostGXSetGpuMode(kGXGpuManual);
    // The FIFO is a fixture member, so the buffer handed to GXInit stays alive until
    // hostGXShutdown in TearDown.
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SMaterialRecord plain;
    // Every stock material, and shared.mtb (which the streaming test names instead of inlining),
    // gets the same default record.
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    tree.add("materials/shared.mtb", writeMaterialRecord(plain));
    tree.add("models/box.smb", writeModelFile(twoPartModel()));
    tree.add("models/anim.smb", writeModelFile(animatedModel(4, {})));
    tree.add("models/tagged.smb", writeModelFile(animatedModel(1, {"Hand"})));
    // A 47-character name, the longest the length test expects to load; 48 fails with "Max is 47".
    tree.add("models/" + std::string(47, 'n') + ".smb", writeModelFile(twoPartModel()));
    SModelDesc badCollision = twoPartModel();
    // The version check expects "collision mesh file version 6 - current version is 7" for this
    // file, so slot 4 carries the collision mesh version.
    badCollision.versions[4] = 6;
    tree.add("models/oldcol.smb", writeModelFile(badCollision));
    mounted = false;
  }
  // The tree must be mounted before the caches start. The flag tells TearDown that there are
  // caches to kill.
  void mount() {
    ASSERT_TRUE(tree.mount());
    mounted = true;
    CMaterialCache::init();
    CModelCache::init();
  }
  void TearDown() override {
    if (mounted) {
      CModelCache::kill();
      CMaterialCache::kill();
    }
    hostGXShutdown();
    RenderApiTest::TearDown();
  }
  // Warnings are dropped, and the error is copied out only when asked for. A null result means the
  // load failed.
  CModel* load(const std::string& name, String* errorOut = nullptr) {
    String error;
    CStrList warnings;
    CModel* m = CModelCache::load(name.c_str(), error, warnings);
    if (errorOut) *errorOut = error;
    return m;
  }
  DiscTestTree tree;
  bool mounted = false;
  std::vector<uint8_t> fifo;
};

TEST_F(ModelTest, LoadsPartsNamesBoxesAndMaterials) {
  mount();
  CModel* m = load("box");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->partCount(), 2);
  EXPECT_STREQ(m->partName(1), "lid");
  EXPECT_EQ(m->parts[1].materialIndex, 0);
  ASSERT_NE(m->materialPal[0], nullptr);
  // The loaded header size is expected to be a multiple of 16.
  EXPECT_EQ(m->headerSize % 16, 0);
  EXPECT_FALSE(m->isAnimated());
  EXPECT_TRUE(m->partTree.empty());
  CBoundingBox3D box;
  m->calcBoundingBox(box);
  EXPECT_FLOAT_EQ(box.min.x, -1);
  EXPECT_FLOAT_EQ(box.max.y, 2);
  const bool onlyLid[2] = {false, true};
  // The mask has one flag per part, so only the lid's box counts and min.x becomes 0.
  m->calcBoundingBox(box, nullptr, onlyLid);
  EXPECT_FLOAT_EQ(box.min.x, 0);
  const bool none[2] = {false, false};
  m->calcBoundingBox(box, nullptr, none);  // nothing enabled: the unit box
  EXPECT_FLOAT_EQ(box.min.z, -1);
  EXPECT_FLOAT_EQ(box.max.z, 1);
  EXPECT_EQ(load("BOX"), m);  // names match case-insensitively
  // Both loads returned the same entry, so it holds two references; the two removeReference calls
  // below balance them.
  EXPECT_EQ(m->refCount, 2);
  // An unanimated model gives the identity for a part: unit diagonal, zero translation.
  CXForm x = m->getPartToWorldMatrix(1, 0);
  EXPECT_FLOAT_EQ(x.m[0][0], 1);
  EXPECT_FLOAT_EQ(x.m[3][0], 0);
  CModelCache::removeReference(m);
  CModelCache::removeReference(m);
}

TEST_F(ModelTest, NameLengthMissingFilesAndVersions) {
  // With placeholder.smb on the disc, a missing name loads as a copy of it that still carries the
  // asked name ("missing") and the placeholder's two parts.
  tree.add("models/placeholder.smb", writeModelFile(twoPartModel()));
  mount();
  String error;
  CModel* m = load(std::string(47, 'n'));
  ASSERT_NE(m, nullptr);
  CModelCache::removeReference(m);
  EXPECT_EQ(load(std::string(48, 'n'), &error), nullptr);
  EXPECT_STREQ(error, ("Name " + std::string(48, 'n') + " is 48 characters long. Max is 47").c_str());
  m = load("missing");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "missing");
  EXPECT_EQ(m->partCount(), 2);
  CModelCache::removeReference(m);
  EXPECT_EQ(load("oldcol", &error), nullptr);
  EXPECT_STREQ(error, "CModel - Incorrect collision mesh file version 6 - current version is 7");
}

TEST_F(ModelTest, WithoutPlaceholderTheErrorNamesTheFolderAndAFailedNameIsNotKept) {
  mount();
  String error;
  EXPECT_EQ(load("missing", &error), nullptr);
  // The error names the path with a backslash separator and the .smb extension.
  EXPECT_STREQ(error, "Can't open file models\\missing.smb");
  // The failed entry must not be handed out as an empty model.
  EXPECT_EQ(load("missing", &error), nullptr);
  // A name that climbs out of the models folder does not load.
  EXPECT_EQ(load("../models/box", &error), nullptr);
}

TEST_F(ModelTest, FractionalFramesBlendAndClamp) {
  mount();
  CModel* m = load("anim");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->isAnimated());
  const struct {
    float frame, x;
  } cases[] = {{2.5f, 2.5f}, {7.0f, 3.0f}, {-1.0f, 0.0f}, {0.00005f, 0.0f}, {1.25f, 1.25f}};
  for (const auto& c : cases) {
    const CXForm x = m->getPartToWorldMatrix(0, c.frame);
    EXPECT_FLOAT_EQ(x.m[3][0], c.x) << c.frame;
    EXPECT_FLOAT_EQ(x.m[3][1], 2 * c.x) << c.frame;
  }
  EXPECT_FLOAT_EQ(m->getPartToWorldMatrix(0, 3).m[3][0], 3.0f);
  CModelCache::removeReference(m);

  m = load("tagged");  // one frame, one tag: the tree and frame 0 are read
  ASSERT_NE(m, nullptr);
  // Two tree entries: the body and the Hand tag.
  EXPECT_EQ(m->partTree.size(), 2u);
  CXForm x;
  // The tag was written as "Hand", so lookup ignores case. Frame 0 puts tag node 1 at y = 0 + 100.
  EXPECT_TRUE(m->getTagToBodyMatrix("hand", x, 0));
  EXPECT_FLOAT_EQ(x.m[3][1], 100);
  EXPECT_FALSE(m->getTagToBodyMatrix("body", x, 0));  // visible parts are not tags
  CModelCache::removeReference(m);
}

TEST_F(ModelTest, FullCacheSweepsUnreferencedAndKeepsOrder) {
  mount();
  std::vector<CModel*> held;
  // Fills the cache with m0..m255 (256 entries, as the next assertion checks). The tree is then
  // mounted again so the new files are seen.
  for (int i = 0; i < CModelCache::kMaxModels; ++i) {
    const std::string name = "m" + std::to_string(i);
    tree.add("models/" + name + ".smb", writeModelFile(twoPartModel()));
  }
  ASSERT_TRUE(tree.mount());
  for (int i = 0; i < CModelCache::kMaxModels; ++i) held.push_back(load("m" + std::to_string(i)));
  ASSERT_EQ(CModelCache::cacheUsedCount, 256);
  String error;
  // All entries are referenced, so there is nothing to sweep and the load fails with the capacity
  // in the message.
  EXPECT_EQ(load("box", &error), nullptr);
  EXPECT_STREQ(error, "Model cache full. The cache can store a maximum of 256 files.");
  // Dropping m10's reference leaves exactly one unreferenced entry. The next load sweeps it: later
  // entries shift down one place, in order, and their cacheIndex is rewritten (m11 moves to 10),
  // and box takes the last slot.
  CModelCache::removeReference(held[10]);
  CModel* box = load("box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(CModelCache::cacheList[255], box);
  EXPECT_STREQ(CModelCache::cacheList[10]->name, "m11");
  EXPECT_EQ(CModelCache::cacheList[10]->cacheIndex, 10);
  CModelCache::removeReference(box);
  // held[10] was already released above, so it is skipped here.
  for (int i = 0; i < CModelCache::kMaxModels; ++i)
    if (i != 10) CModelCache::removeReference(held[size_t(i)]);
}

TEST_F(ModelTest, HeaderChunkThenWholeChunkKeepsOneEntryAndMaterialCounts) {
  mount();
  SModelDesc desc = twoPartModel();
  // The material is named ("shared"), not inlined, so both chunks resolve it through the material
  // cache.
  desc.materials[0].inlineRecord = false;
  desc.materials[0].name = "shared";
  std::vector<uint8_t> whole = writeModelFile(desc);
  desc.headerOnly = true;
  std::vector<uint8_t> header = writeModelFile(desc);
  CInStreamMemory h(header.data(), int(header.size()));
  // The header-only chunk creates the entry under the package name ("pkg") and marks it
  // headerOnly.
  CModelCache::packageHandler__ssmf(int(header.size()), "pkg", h);
  ASSERT_EQ(CModelCache::cacheUsedCount, 1);
  CModel* m = CModelCache::cacheList[0];
  EXPECT_TRUE(m->headerOnly);
  CMaterial* shared = m->materialPal[0];
  ASSERT_NE(shared, nullptr);
  const int refs = static_cast<CMaterialCacheEntry*>(shared)->refCount;
  CInStreamMemory w(whole.data(), int(whole.size()));
  // The whole chunk fills in that same entry instead of adding another. The test checks the
  // material pointer and its reference count are unchanged, so the second chunk takes no extra
  // material reference.
  CModelCache::packageHandler__smf(int(whole.size()), "pkg", w);
  EXPECT_EQ(CModelCache::cacheUsedCount, 1);
  EXPECT_FALSE(m->headerOnly);
  EXPECT_EQ(m->materialPal[0], shared);
  EXPECT_EQ(static_cast<CMaterialCacheEntry*>(shared)->refCount, refs);
  // The streamed entry is found by the package name, case-insensitively.
  EXPECT_EQ(load("PKG"), m);
  CModelCache::removeReference(m);
}

TEST_F(ModelTest, HostileFilesFailWithAnError) {
  SModelDesc huge = twoPartModel();
  // Each file below breaks one limit: an enormous part count, 1<<28 frames, a triangle index equal
  // to the vertex count, an enormous collision vertex count, a material index past the one
  // material, and a file cut 20 bytes short.
  huge.partCount = 0x7FFFFFFF;
  tree.add("models/huge.smb", writeModelFile(huge));
  SModelDesc frames = animatedModel(4, {});
  frames.frameCount = 1 << 28;
  tree.add("models/frames.smb", writeModelFile(frames));
  SModelDesc badIndex = twoPartModel();
  SCollisionMeshDesc c;
  c.name = "hull";
  c.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  c.indices = {0, 1, 3};
  c.flags = {0};
  badIndex.collision.push_back(c);
  tree.add("models/badindex.smb", writeModelFile(badIndex));
  SModelDesc bigMesh = twoPartModel();
  // Reuses the hull mesh, with its bad index, but claims far more vertices than are written.
  c.vertexCount = 0x10000000;
  bigMesh.collision.push_back(c);
  tree.add("models/bigmesh.smb", writeModelFile(bigMesh));
  SModelDesc badMaterial = twoPartModel();
  badMaterial.parts[1].materialIndex = 5;
  tree.add("models/badmaterial.smb", writeModelFile(badMaterial));
  SModelDesc cutDesc = animatedModel(4, {"Hand"});
  cutDesc.headerOnly = true;
  std::vector<uint8_t> cut = writeModelFile(cutDesc);
  cut.resize(cut.size() - 20);  // inside the last frame
  tree.add("models/cut.smb", cut);
  mount();
  for (const char* name : {"huge", "frames", "badindex", "bigmesh", "badmaterial", "cut"}) {
    String error;
    EXPECT_EQ(load(name, &error), nullptr) << name;
    EXPECT_NE(std::strlen(error), 0u) << name;
  }
  String error;
  // Loaded again to check the exact text: index 3 is one past the last of 3 vertices (0..2).
  load("badindex", &error);
  EXPECT_STREQ(error, "CCollisionMesh::loadBinary - index 3 past vertex count 3");
}

TEST_F(ModelTest, CollisionMeshWithoutTreeLoadsAndCountsItsMemory) {
  SModelDesc desc = twoPartModel();
  SCollisionMeshDesc c;
  c.name = "floor";
  c.surface = 77;
  c.vertices = {0, 0, 0, 4, 0, 0};
  c.triangleCount = 0;
  desc.collision.push_back(c);
  tree.add("models/floor.smb", writeModelFile(desc));
  mount();
  CModel* m = load("floor");
  ASSERT_NE(m, nullptr);
  // The two visible parts plus the collision mesh make three nodes; the mesh takes index 2 and its
  // name.
  EXPECT_EQ(m->nodeCount(), 3);
  EXPECT_STREQ(m->partName(2), "floor");
  // The test expects a mesh for index -1 as well as for the mesh's own index 2.
  ASSERT_NE(m->getCollisionPart(-1), nullptr);
  EXPECT_EQ(m->getCollisionPart(2)->surface, 77);
  EXPECT_GT(m->getMemoryUsage(0, false), 52 * 3 + 4);
  CModelCache::removeReference(m);
}

}  // namespace

namespace {

TEST_F(ModelTest, MemoryReportListsReferencedModelsByName) {
  mount();
  CModel* b = load("box");
  CModel* a = load("anim");
  std::vector<char> buffer(4096, 0);
  // One byte is held back, so the zero-filled buffer stays a terminated string for the
  // comparisons.
  COutStreamMemory out(buffer.data(), int(buffer.size()) - 1);
  CModelCache::memoryUsageReport(out, false);
  char expected[64];
  // The short report is one line: the model count, then the summed getMemoryUsage in kilobytes
  // with one decimal.
  std::snprintf(expected, sizeof expected, "2 simple models: %.1fK\n",
                double(a->getMemoryUsage(0, false) + b->getMemoryUsage(0, false)) / 1024.0);
  EXPECT_STREQ(buffer.data(), expected);
  COutStreamMemory verbose(buffer.data(), int(buffer.size()) - 1);
  std::fill(buffer.begin(), buffer.end(), 0);
  CModelCache::memoryUsageReport(verbose, true);
  const std::string text = buffer.data();
  // anim is listed before box even though box was loaded first, so the verbose list is not in load
  // order.
  EXPECT_LT(text.find("\nanim "), text.find("\nbox "));
  EXPECT_NE(text.find("TOTAL for 2 models"), std::string::npos);
  CModelCache::removeReference(a);
  CModelCache::removeReference(b);
}

using ModelDeathTest = ModelTest;

TEST_F(ModelDeathTest, MismatchedWholeChunkAndLeftReferencesAreFatal) {
  // The threadsafe style re-runs the test binary for each death statement instead of forking the
  // running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mount();
  std::vector<uint8_t> header = [] {
    SModelDesc s = twoPartModel();
    s.headerOnly = true;
    return writeModelFile(s);
  }();
  SModelDesc onePart = twoPartModel();
  onePart.parts.resize(1);
  std::vector<uint8_t> whole = writeModelFile(onePart);
  // The header chunk announces two parts and the whole chunk brings one; filling the same entry
  // with a different part count is fatal.
  EXPECT_DEATH(
      {
        CInStreamMemory h(header.data(), int(header.size()));
        CModelCache::packageHandler__ssmf(0, "pkg", h);
        CInStreamMemory w(whole.data(), int(whole.size()));
        CModelCache::packageHandler__smf(0, "pkg", w);
      },
      "Streaming, but part counts do not match");
  // One box reference is still held when the cache is killed.
  EXPECT_DEATH(
      {
        load("box");
        CModelCache::kill();
      },
      "1 model left in the smf cache");
}

}  // namespace

namespace {

TEST_F(ModelTest, InstanceHoldsOneReferenceAndSwitchesParts) {
  tree.add("models/ten.smb", writeModelFile(animatedModel(10, {"Hand"})));
  mount();
  String error;
  CStrList warnings;
  CModelInstance empty;
  // An instance with no name fails to cache with its own error.
  EXPECT_FALSE(empty.cache(error, warnings));
  EXPECT_STREQ(error, "No model name specified");
  {
    CModelInstance inst;
    inst.setModelName("box");
    ASSERT_TRUE(inst.cache(error, warnings));
    CModel* m = inst.getModelPtr();
    EXPECT_EQ(m->refCount, 1);
    // Caching again must not take a second reference.
    ASSERT_TRUE(inst.cache(error, warnings));  // again: still one
    EXPECT_EQ(m->refCount, 1);
    EXPECT_EQ(inst.findPartByName("LID"), 1);
    inst.setPartStatus(-1, false);  // nothing
    EXPECT_TRUE(inst.getPartStatus(0));
    EXPECT_FLOAT_EQ(inst.getBoundingBox().min.x, -1);
    // "B*" matches "body" only, case-insensitively; the return value counts the parts switched.
    EXPECT_EQ(inst.enablePartsByNamePattern("B*", false), 1);
    EXPECT_FALSE(inst.getPartStatus(0));
    EXPECT_FLOAT_EQ(inst.getBoundingBox().min.x, 0);  // the box follows the switched-off part
    // box has a single frame, so neither setToFrame nor setToPercent moves currentFrame off 0.
    inst.setToFrame(5);  // one frame: nothing moves
    inst.setToPercent(0.5f);
    EXPECT_FLOAT_EQ(inst.currentFrame, 0);
    EXPECT_FLOAT_EQ(inst.getCurrentPercent(), 0);
    // Setting a name again releases the held model, dropping its count to 0.
    inst.setModelName("box");
    EXPECT_EQ(m->refCount, 0);
  }
  CModelInstance inst;
  inst.setModelName("ten");
  ASSERT_TRUE(inst.cache(error, warnings));
  EXPECT_EQ(inst.findPartByName("hand"), -1);  // tags are not parts
  CXForm x;
  EXPECT_TRUE(inst.getTagToBodyMatrix("HAND", &x));
  EXPECT_FLOAT_EQ(x.m[3][1], 100);
  const struct {
    float frame, stored;
  } frames[] = {{12, 9}, {-3, 0}, {2.5f, 2.5f}};
  for (const auto& f : frames) {
    inst.setToFrame(f.frame);
    EXPECT_FLOAT_EQ(inst.currentFrame, f.stored) << f.frame;
  }
  inst.setToPercent(0.5f);
  // The percent is taken against the end frame: 0.5 × 9 = 4.5.
  EXPECT_FLOAT_EQ(inst.currentFrame, 4.5f);
  EXPECT_FLOAT_EQ(inst.getCurrentPercent(), 0.5f);
  EXPECT_FLOAT_EQ(inst.getEndFrame(), 9);
  EXPECT_TRUE(inst.getTagToBodyMatrix("hand", &x));  // between frames, uncached
  EXPECT_FLOAT_EQ(x.m[3][0], 4.5f);
  // At frame 4.5 the body is moved 4.5 along x, so its -1 edge becomes 3.5.
  EXPECT_FLOAT_EQ(inst.getBoundingBox().min.x, 4.5f - 1);
  EXPECT_TRUE(inst.getTagToBodyMatrix("hand", &x));  // from the cached transforms
  // At frame 4.5 the tag's y is 2 × 4.5 + 100 = 109.
  EXPECT_FLOAT_EQ(x.m[3][1], 109);
}

TEST_F(ModelTest, CollisionMeshWithGeometryReadsItsTree) {
  SModelDesc desc = twoPartModel();
  SCollisionMeshDesc c;
  c.name = "ramp";
  c.vertices = {0, 0, 0, 4, 0, 0, 0, 0, 4};
  c.indices = {0, 1, 2};
  c.flags = {3};
  // A one-triangle tree matching the mesh, giving a tree box that reaches x = 4.
  c.treeRecord = writeTreeBlock({STreeTriangle{CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 0, 4), 0}});
  desc.collision.push_back(c);
  desc.tags = {"Grip"};  // the tree and frames come after the collision part's own tree
  desc.partTree.assign(4, 0xFFFF);
  desc.frames.assign(1, std::vector<SModelFrameNode>(4));
  // Node 3 is the tag, after the two parts and the collision mesh (node 2); its z of 9 is what the
  // last check reads.
  desc.frames[0][3].pos[2] = 9;
  tree.add("models/ramp.smb", writeModelFile(desc));
  mount();
  CModel* m = load("ramp");
  ASSERT_NE(m, nullptr);
  const CCollisionMesh* mesh = m->getCollisionPart(2);
  ASSERT_NE(mesh->tree, nullptr);
  ASSERT_NE(mesh->tree->getTree(), nullptr);
  EXPECT_FLOAT_EQ(mesh->tree->getTree()->box.max.x, 4);
  EXPECT_EQ(mesh->triangleFlags[0], 3);
  EXPECT_FLOAT_EQ(m->getPartToWorldMatrix(3, 0).m[3][2], 9);
  CModelCache::removeReference(m);
}

// Two parts: "body" opaque, "lid" blended.
SModelDesc mixedModel() {
  SModelDesc m = twoPartModel();
  m.materials.resize(2);
  // The next tests treat alphaMode 8 as blending: the lid falls out when transparent rendering is
  // off.
  m.materials[1].record.alphaMode = 8;
  m.parts[1].materialIndex = 1;
  return m;
}

TEST_F(ModelTest, InstanceAddsOneNodeOfItsEnabledPartsAndPasses) {
  tree.add("models/mixed.smb", writeModelFile(mixedModel()));
  tree.add("models/ten.smb", writeModelFile(animatedModel(10, {})));
  mount();
  String error;
  CStrList warnings;
  CModelInstance mixed, opaque, animated;
  mixed.setModelName("mixed");
  opaque.setModelName("box");
  animated.setModelName("ten");
  ASSERT_TRUE(mixed.cache(error, warnings) && opaque.cache(error, warnings) && animated.cache(error, warnings));
  auto list = std::make_unique<CDisplayList>();
  SModelRenderOptions options;
  // With renderTransparent off, only bit 0x1 and the opaque body remain, so 0x1 is the opaque pass
  // and 0x2 the blended one.
  EXPECT_EQ(mixed.getDisplayListFlags(), 0x3);
  CDisplayListNode* n = mixed.addToDisplayList(*list, nullptr, options);
  ASSERT_NE(n, nullptr);
  // The node carries kNodeNoInstance on top of the pass bits, and an unanimated model passes no
  // transforms.
  EXPECT_EQ(n->flags, 0x3u | kNodeNoInstance);
  auto* data = static_cast<SModelDisplayListData*>(n->userData);
  ASSERT_EQ(data->meshCount, 2);
  EXPECT_EQ(data->transforms, nullptr);
  EXPECT_EQ(data->meshes[1], mixed.getModelPtr()->parts[1].mesh.get());

  options.renderTransparent = false;
  n = mixed.addToDisplayList(*list, nullptr, options);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->flags, 0x1u | kNodeNoInstance);
  EXPECT_EQ(static_cast<SModelDisplayListData*>(n->userData)->meshCount, 1);

  // Opaque off and nothing but opaque parts: no node.
  options.setDefaults();
  options.renderOpaque = false;
  const int before = list->nodeCount;
  EXPECT_EQ(opaque.addToDisplayList(*list, nullptr, options), nullptr);
  // Skipping the trivial reject does not help: with no part in an allowed pass, no node is added,
  // and nodeCount stays unchanged.
  EXPECT_EQ(opaque.addToDisplayListNoTrivialReject(*list, 0x1, nullptr, options), nullptr);
  EXPECT_EQ(list->nodeCount, before);

  // A switched-off part is left out; kept transforms go with the parts drawn.
  options.setDefaults();
  mixed.setPartStatus(0, false);
  // The given flags (0x5) go onto the node as they are, and only the lid's mesh is listed.
  n = mixed.addToDisplayListNoTrivialReject(*list, 0x5, nullptr, options);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->flags, 0x5u | kNodeNoInstance);
  data = static_cast<SModelDisplayListData*>(n->userData);
  ASSERT_EQ(data->meshCount, 1);
  EXPECT_EQ(data->meshes[0], mixed.getModelPtr()->parts[1].mesh.get());
  EXPECT_FLOAT_EQ(n->centre.x, 1);  // the lid's box
  animated.setToFrame(3);
  n = animated.addToDisplayList(*list, nullptr, options);
  ASSERT_NE(n, nullptr);
  data = static_cast<SModelDisplayListData*>(n->userData);
  ASSERT_NE(data->transforms, nullptr);
  // Frame 3 moves the part to x = 3, and that transform goes with the node.
  EXPECT_FLOAT_EQ(data->transforms[0].m[3][0], 3);

  // The node's callback draws its meshes in the pass's mode.
  SDisplayListCallbackInfo info;
  info.mode = 14;
  info.node = n;
  info.displayList = list.get();
  const uint32_t drawn = CMini3D::stats.drawCalls;
  n->callback(&info);
  // The node holds one mesh, and the callback issues one draw call for it.
  EXPECT_EQ(CMini3D::stats.drawCalls - drawn, 1u);
}

TEST_F(ModelTest, RenderTakesThePassFromThePaletteAndDrawsTheOverride) {
  tree.add("models/mixed.smb", writeModelFile(mixedModel()));
  mount();
  String error;
  CStrList warnings;
  CModelInstance inst;
  inst.setModelName("mixed");
  ASSERT_TRUE(inst.cache(error, warnings));
  CModel* m = inst.getModelPtr();
  SRenderContext context;
  context.mode = 14;
  SModelRenderOptions options;
  const auto drawCalls = [&] {
    const uint32_t before = CMini3D::stats.drawCalls;
    inst.render(context, options);
    return int(CMini3D::stats.drawCalls - before);
  };
  // Mode 14 draws both parts, one call each.
  EXPECT_EQ(drawCalls(), 2);
  options.renderTransparent = false;
  // The override swaps the two materials: the body gets the blended one and the lid the opaque
  // one.
  CMaterial* swapped[2] = {m->materialPal[1], m->materialPal[0]};
  options.materialOverride = swapped;
  EXPECT_EQ(drawCalls(), 1);  // the body: opaque in the palette, blended in the override
  inst.setPartStatus(0, false);
  // With the body switched off nothing is drawn. So the single draw above was the body: its pass
  // comes from the palette (opaque), while the lid, blended in the palette, is skipped with
  // transparent off.
  EXPECT_EQ(drawCalls(), 0);
  inst.render();  // mode 0 with its own context: selects the palette's materials
}

TEST_F(ModelDeathTest, InstanceMisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mount();
  // Using an instance whose model has not been cached is fatal and names the model.
  EXPECT_DEATH(
      {
        CModelInstance inst;
        inst.setModelName("box");
        inst.getEndFrame();
      },
      "Tried to do something with model box, but modelPtr not set");
  // A part index outside 0..partCount-1 is fatal, and the message gives the part count.
  EXPECT_DEATH(
      {
        CModelInstance inst;
        inst.setModelName("box");
        String error;
        CStrList warnings;
        inst.cache(error, warnings);
        inst.getPartStatus(-1);
      },
      "Invalid part index -1.\nModel box only has 2 parts.");
}

}  // namespace
