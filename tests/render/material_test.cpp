/*
 * Checks the material cache and material selection against a mounted test disc tree and a back end
 * that records each API call into gCalls. The fixture writes white textures and a few material
 * records, including one naming eleven textures and one file under each of five stock names. It
 * mounts the tree and then starts the cache. Each test loads through CMaterialCache::loadByName
 * and drops its references before TearDown kills the cache. Loading is checked by name, by inline
 * and named stream references and by package chunk, with missing, overlong, path-like,
 * wrong-version and randomly damaged input. select() is checked through the calls it records for
 * stages, clamps, blending, fog, alpha reference, culling and texture transforms.
 */
#include <cstring>

#include "core/memory_stream.h"
#include "host/disc_test_tree.h"
#include "recording_back_end.h"
#include "render/material.h"
#include "tools/material_writer.h"
#include "tools/tex_file_writer.h"

namespace {

using Calls = std::vector<std::string>;

// A 4 by 4 texture of type 3, filled with 64 bytes of 0xFF, which is four bytes per texel.
std::vector<uint8_t> whiteTex() {
  STexFileHeader h;
  h.type = 3;
  h.width = h.height = 4;
  return writeTexFile(h, std::vector<uint8_t>(64, 0xFF));
}

class MaterialTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    // The 'all' record below names b2, but b2 gets no file here.
    for (const char* t : {"d0", "s0", "b0", "aux", "d1", "s1", "b1", "d2", "s2", "sphere"})
      tree.add(std::string("art/") + t + ".tex", whiteTex());
    SMaterialRecord all;
    const char* names[11] = {"d0", "s0", "b0", "d1", "s1", "b1", "d2", "s2", "b2", "aux", "sphere"};
    for (int i = 0; i < 11; ++i) all.textures[i] = names[i];
    all.dependencies = {"src\\all.mat"};
    tree.add("materials/all.mtb", writeMaterialRecord(all));
    SMaterialRecord vertexAlpha;
    // This record pairs flag 0x80000 with alphaMode 1, and the loader is expected to replace that
    // mode with 8.
    vertexAlpha.flags = 0x80000;
    vertexAlpha.alphaMode = 1;
    vertexAlpha.textures[0] = "d0";
    tree.add("materials/valpha.mtb", writeMaterialRecord(vertexAlpha));
    SMaterialRecord placeholder;
    placeholder.textures[0] = "d0";
    tree.add("materials/placeholder.mtb", writeMaterialRecord(placeholder));
    // Each stock material is a copy of the placeholder record, which names only d0.
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(placeholder));
    // The tree is mounted before the cache starts. gCalls is cleared so each test sees only its
    // own calls.
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    gCalls.clear();
  }
  void TearDown() override {
    CMaterialCache::kill();
    // Tests switch these map flags off, so they are reset to 1 and the next test starts with all
    // maps enabled.
    gDiffuseMapFlag = gSpecMapFlag = gBumpMapFlag = 1;
    RenderApiTest::TearDown();
  }
  // types is the requested geometry-type mask, 0x3F by default. The error text is copied out only
  // when the caller asks for it.
  CMaterial* load(const char* name, int types = 0x3F, String* errorOut = nullptr) {
    String error;
    CMaterial* m = CMaterialCache::loadByName(name, types, error);
    if (errorOut) *errorOut = error;
    return m;
  }
  DiscTestTree tree;
};

TEST_F(MaterialTest, CacheSharesNamesAndSweepsUnused) {
  CMaterial* a = load("all");
  ASSERT_NE(a, nullptr);
  // Names are matched without regard to case, so the second load returns the same entry and raises
  // its count to 2.
  CMaterial* b = load("ALL");
  EXPECT_EQ(a, b);
  EXPECT_EQ(static_cast<CMaterialCacheEntry*>(a)->refCount, 2);
  EXPECT_STREQ(a->bumpMap[2].name, "b2");
  EXPECT_EQ(a->geometryTypes, 0x3Fu);

  String error;
  // 0x40 lies outside the record's 0x3F, so the load fails with an error instead of returning a
  // material.
  EXPECT_EQ(load("all", 0x40, &error), nullptr);
  EXPECT_NE(std::string((const char*)error).find("doesn't support the requested geometry types"), std::string::npos);

  // A name with no file falls back to the placeholder material, with an error naming the path
  // tried. The name itself is not cached, so a second load gives a different object.
  CMaterial* missing = load("nothing_here", 0x3F, &error);
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(missing->name, "placeholder");
  EXPECT_STREQ((const char*)error, "Can't open 'materials\\nothing_here.mtb'");
  EXPECT_NE(load("nothing_here"), missing) << "the missing name is never cached";

  const int before = CMaterialCache::cacheUsedCount;
  // Stock materials hold a refCount of -999, which removeReference leaves unchanged.
  CMaterialCache::removeReference(CMaterialCache::getStockMaterial(eStockMaterial_Black));
  EXPECT_EQ(static_cast<CMaterialCacheEntry*>(CMaterialCache::getStockMaterial(eStockMaterial_Black))->refCount, -999);
  // Two removals bring 'all' from 2 to 0, so removeUnused drops it. The list is then packed, with
  // each cacheIndex equal to its position and a null after the last entry.
  CMaterialCache::removeReference(a);
  CMaterialCache::removeReference(a);
  CMaterialCache::removeUnused();
  EXPECT_LT(CMaterialCache::cacheUsedCount, before);
  for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) EXPECT_EQ(CMaterialCache::cacheList[i]->cacheIndex, i);
  EXPECT_EQ(CMaterialCache::cacheList[CMaterialCache::cacheUsedCount], nullptr);
  EXPECT_EQ(CMaterialCache::getStockMaterial(eStockMaterial_Black),
            CMaterialCache::cacheList[eStockMaterial_Black]) << "stock entries stay";
  // The five stock entries sit at indices 0 to 4. Any entry above them that is still referenced is
  // zeroed so later sweeps can remove it.
  for (int i = 5; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
}

TEST_F(MaterialTest, HostileAndLongNamesFailCleanly) {
  String error;
  // A 300-character name is rejected outright rather than truncated.
  EXPECT_EQ(load(std::string(300, 'm').c_str(), 0x3F, &error), nullptr);
  EXPECT_NE(std::string((const char*)error).find("material name is too long"), std::string::npos);
  tree.add("secret.mtb", writeMaterialRecord(SMaterialRecord{}));
  ASSERT_TRUE(tree.mount());
  // Each path-like name loads the placeholder rather than secret.mtb at the tree's root, and its
  // reference is dropped afterwards.
  for (const char* hostile : {"..\\secret", "../secret", "\\secret", "c:\\secret"}) {
    CMaterial* m = load(hostile, 0x3F, &error);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "placeholder") << hostile;
    CMaterialCache::removeReference(m);
  }
  SMaterialRecord bad;
  // 0x6001B is the 393243 in the message, one above the 393242 the loader accepts.
  bad.version = 0x6001B;
  const std::vector<uint8_t> bytes = writeMaterialRecord(bad);
  EXPECT_NE(fatalText([&] {
              CInStreamMemory in(bytes.data(), int(bytes.size()));
              CMaterialGen2 m;
              m.loadBinary(in);
            }).find("CMaterialGen2::loadBinary - Wrong version 393243.  Should be 393242"),
            std::string::npos);
}

TEST_F(MaterialTest, ReferencesInlineAndByName) {
  SMaterialRecord inl;
  inl.textures[0] = "d1";
  inl.flags = 0x80000;
  std::vector<uint8_t> bytes;
  writeInlineMaterialReference(bytes, inl);
  writeNamedMaterialReference(bytes, "valpha");
  writeNamedMaterialReference(bytes, "all");
  // 0xEE follows the three references. Reading it next proves that each loadBinary call consumed
  // exactly its own bytes.
  bytes.push_back(0xEE);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CMaterial* a = CMaterialCache::loadBinary(in, 0x3F);
  CMaterial* b = CMaterialCache::loadBinary(in, 0x3F);
  CMaterial* c = CMaterialCache::loadBinary(in, 0x3F);
  EXPECT_EQ(in.getChar(), 0xEE) << "every reference consumed exactly";
  // An inline material has no name, and its display name is its first texture in brackets.
  EXPECT_STREQ((const char*)a->getDisplayName(), "(d1)");
  EXPECT_EQ(a->alphaMode, 8);
  EXPECT_STREQ(b->name, "valpha");
  EXPECT_EQ(b->alphaMode, 8) << "vertex alpha forces mode 8";
  EXPECT_STREQ(c->name, "all");
  // copyToAnonymous gives an unnamed material that keeps the source's textures, here the sphere
  // map.
  CMaterial* copy = CMaterialCache::copyToAnonymous(c);
  EXPECT_EQ(copy->name[0], 0);
  EXPECT_STREQ(copy->sphereMap.name, "sphere");
  for (CMaterial* m : {a, b, c, copy}) CMaterialCache::removeReference(m);

  // A "_mat" chunk: cached with no references, named after the chunk.
  const std::vector<uint8_t> chunk = writeMaterialRecord(inl);
  CInStreamMemory ci(chunk.data(), int(chunk.size()));
  // The chunk name keeps its .mtb extension, yet the entry is found by the bare name in any case.
  // The handler caches it with no references, so this load makes the count 1.
  CMaterialCache::packageHandler__mat(0, "chunky.mtb", ci);
  CMaterial* found = load("CHUNKY");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<CMaterialCacheEntry*>(found)->refCount, 1);
  CMaterialCache::removeReference(found);
}

TEST_F(MaterialTest, SelectProgramsStagesBlendAndCull) {
  CMaterial* m = load("all");
  ASSERT_NE(m, nullptr);
  // With specular maps off, cache skips them. bumpMap[2] also stays uncached, so both slots read
  // 0.
  gSpecMapFlag = 0;
  String error;
  CStrList warnings;
  ASSERT_TRUE(m->cache(error, warnings));
  EXPECT_EQ(m->specMap[0].slot, 0) << "specular maps off: not cached";
  EXPECT_EQ(m->bumpMap[2].slot, 0) << "the third bump map is never cached";
  gCalls.clear();
  // With blend mode 3, the source blend is set before the destination blend, fog is black and
  // blendFlag becomes 1. Cull mode 3 ends the recorded calls with enableCulling(2).
  m->clampMode = 1;
  m->blendMode = 3;
  m->cullMode = 3;
  m->select();
  for (const char* stage : {"disableTextureStage(6)", "disableTextureStage(20)", "disableTextureStage(23)"})
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), stage), gCalls.end()) << stage;
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setTextureClamp(1,39)"), gCalls.end());
  auto at = [&](const std::string& c) { return std::find(gCalls.begin(), gCalls.end(), c) - gCalls.begin(); };
  EXPECT_LT(at("setSrcBlend(1)"), at("setDestBlend(5)"));
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setFog(0,0,0,100,1000,1)"), gCalls.end());
  EXPECT_EQ(gCalls.back(), "enableCulling(2)");
  EXPECT_EQ(CMini3D::blendFlag, 1);

  // Alpha reference of a cut-out, and each cull override.
  CMini3D::blendFlag = 0;
  m->alphaMode = 1;
  m->blendMode = 0;
  // An alpha of 0.5 with alphaMode 1 and no blending yields an alpha reference of 124.
  CMini3D::setARGB(0.5f, 1, 1, 1);
  for (int cull : {1, 2}) {
    m->cullMode = cull;
    gCalls.clear();
    m->select();
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setAlphaRef(124)"), gCalls.end());
    // Cull modes 1 and 2 map to enableCulling(0) and enableCulling(1), which is the mode minus
    // one.
    EXPECT_EQ(gCalls.back(), "enableCulling(" + std::to_string(cull - 1) + ")");
  }
  // select stops with a fatal report naming the material when its cached flag is clear.
  m->cached = 0;
  EXPECT_NE(fatalText([&] { m->select(); }).find("Material 'all' selected for rendering before being cached."),
            std::string::npos);
  m->cached = 1;
  CMaterialCache::removeReference(m);
}

TEST_F(MaterialTest, AnimatedTransformReachesTheTextureMatrix) {
  CMaterial* m = load("all");
  String error;
  CStrList warnings;
  ASSERT_TRUE(m->cache(error, warnings));
  // A bias of 0.25 on the U-translation controller, applied at once by slam, makes select load a
  // matrix for stage 0. After reset, select passes null and -1 instead.
  m->transform.controllers[e2DTransformController_UTrans].bias = 0.25f;
  m->transform.slam();
  gCalls.clear();
  m->select();
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setTextureTransform(m,0)"), gCalls.end());
  m->transform.reset();
  gCalls.clear();
  m->select();
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setTextureTransform(null,-1)"), gCalls.end());
  CMaterialCache::removeReference(m);
}

}  // namespace

namespace {

// Truncations and seeded noise of a record and of references: each load ends
// with a material or a fatal report, inside its data.
TEST_F(MaterialTest, HostileRecordsEndCleanly) {
  SMaterialRecord r;
  r.textures[0] = "d0";
  r.dependencies = {"x"};
  // The record carries a dependency and two transform keys, so damage can also land in those
  // sections.
  r.transform.keys = {{1, 1.0f}, {2, 2.0f}};
  std::vector<uint8_t> good;
  writeInlineMaterialReference(good, r);
  uint32_t seed = 99;
  // Each buffer goes through both entry points, the stream reference reader and the chunk handler.
  // Each call runs inside fatalText, so a fatal report ends only that run.
  auto feed = [&](const std::vector<uint8_t>& bytes) {
    fatalText([&] {
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      CMaterialCache::loadBinary(in, 0x3F);
    });
    fatalText([&] {
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      CMaterialCache::packageHandler__mat(0, "hostile", in);
    });
  };
  // Prefixes taken every 7 bytes, starting from empty, cut the record at many points.
  for (size_t n = 0; n < good.size(); n += 7) feed(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int k = 0; k < 3; ++k) {
      // A linear congruential step with the well-known 1103515245 and 12345 constants picks the
      // position from bits 8 and up and the new byte from the top 8 bits. Because the seed starts
      // at 99, every run damages the same bytes.
      seed = seed * 1103515245u + 12345u;
      bytes[(seed >> 8) % bytes.size()] = uint8_t(seed >> 24);
    }
    feed(bytes);
  }
  feed(std::vector<uint8_t>(600, 'a'));  // a name with no end
  // Loads that succeeded leave references behind. Zeroing every entry past the five stock ones
  // lets the cache sweep them.
  for (int i = 5; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
}

}  // namespace

namespace {

TEST_F(MaterialTest, BlendModesPickTheirCodesAndFog) {
  CMaterial* m = load("all");
  String error;
  CStrList warnings;
  ASSERT_TRUE(m->cache(error, warnings));
  // Mode 0 keeps the saved blend codes 2 and 3 and leaves blendFlag at 0. Modes 0, 1 and 4 keep
  // the saved fog colour 0x102030, which appears as 16, 32 and 48 over 255, while modes 2 and 3
  // fog to black.
  CMini3D::saveSrcBlend = 2;
  CMini3D::saveDestBlend = 3;
  CMini3D::saveFogColor = 0x102030;
  struct Case {
    int mode;
    const char *src, *dest, *fog;
    int blend;
  } cases[] = {
      {1, "setSrcBlend(0)", "setDestBlend(0)", "setFog(0.0627451,0.12549,0.188235,100,1000,1)", 1},
      {2, "setSrcBlend(1)", "setDestBlend(1)", "setFog(0,0,0,100,1000,1)", 1},
      {3, "setSrcBlend(1)", "setDestBlend(5)", "setFog(0,0,0,100,1000,1)", 1},
      {4, "setSrcBlend(1)", "setDestBlend(4)", "setFog(0.0627451,0.12549,0.188235,100,1000,1)", 1},
      {0, "setSrcBlend(2)", "setDestBlend(3)", "setFog(0.0627451,0.12549,0.188235,100,1000,1)", 0},
  };
  for (const Case& c : cases) {
    m->blendMode = c.mode;
    CMini3D::blendFlag = 0;
    gCalls.clear();
    m->select();
    for (const char* call : {c.src, c.dest, c.fog})
      EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), call), gCalls.end()) << c.mode << " " << call;
    EXPECT_EQ(CMini3D::blendFlag, c.blend) << c.mode;
  }
  // With material render-state changes disallowed, select issues no source-blend call at all.
  CMini3D::allowMaterialRenderStateChanges = 0;
  gCalls.clear();
  m->select();
  EXPECT_EQ(std::count_if(gCalls.begin(), gCalls.end(), [](const std::string& s) { return s.rfind("setSrcBlend", 0) == 0; }),
            0);
  // These globals are shared with the other tests, so they are set back to 1 and 0.
  CMini3D::allowMaterialRenderStateChanges = 1;
  CMini3D::saveSrcBlend = CMini3D::saveDestBlend = 0;
  CMini3D::saveFogColor = 0;
  CMaterialCache::removeReference(m);
}

}  // namespace
