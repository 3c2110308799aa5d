// Character infos: part rules, the manager's requests and chunks, variant
// picks and the animation index table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/skeleton_modelinstance.h"
#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "fatal_capture.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/material.h"
#include "tools/bfm_writer.h"
#include "tools/cib_writer.h"
#include "tools/skb_writer.h"

namespace {

// The rule is written into a one-rule variant block and read back with the variant loader, so
// every rule tested here has gone through the real binary format.
CCharacterInfoRule ruleFrom(const SCibRule& r) {
  SCibVariant v;
  v.rules = {r};
  const std::vector<uint8_t> block = writeCibVariant(v);
  CInStreamMemory in(block.data(), int(block.size()));
  CCharacterInfoVariant variant;
  variant.loadBinary(in);
  return std::move(variant.rules[0]);
}

SCibRule rule(int kind, std::vector<int16_t> parts, std::vector<int16_t> masters = {}) {
  SCibRule r;
  r.kind = kind;
  r.parts = std::move(parts);
  r.masters = std::move(masters);
  return r;
}

// A fixed seed makes the random picks repeat from run to run.
TEST(CharacterInfoRules, RandomKindsDrawFromTheSeedAndKindTwoMayShowNone) {
  gRandomNumber = 12345;
  const CCharacterInfoRule two = ruleFrom(rule(2, {4, 5, 6}));
  int shown[4] = {};  // parts 4, 5, 6, none
  // A fresh instance is used each time, and the kind 2 rule leaves at most one of its parts shown.
  // Over 4000 draws, the three parts and no part each come up near 1000 times.
  for (int i = 0; i < 4000; ++i) {
    CDeformableModelInstance instance;
    two.apply(&instance);
    int which = 3, count = 0;
    for (int p = 0; p < 3; ++p)
      if (instance.getPartStatus(4 + p)) which = p, ++count;
    ASSERT_LE(count, 1);
    ++shown[which];
  }
  for (int n : shown) EXPECT_NEAR(n, 1000, 120);  // none shown one time in four

  const CCharacterInfoRule one = ruleFrom(rule(1, {4, 5}));
  CDeformableModelInstance instance;
  one.apply(&instance);
  EXPECT_NE(instance.getPartStatus(4), instance.getPartStatus(5));  // exactly one shown

  // Kind 1 without parts does nothing and draws nothing.
  const CCharacterInfoRule empty = ruleFrom(rule(1, {}));
  // The seed is read before the call, so it shows whether a random number was drawn.
  const int32_t seed = gRandomNumber;
  empty.apply(&instance);
  EXPECT_EQ(gRandomNumber, seed);
}

TEST(CharacterInfoRules, MasterKindsTestEveryMasterUpToTheFirstNegative) {
  // A fresh instance shows every part. The listed parts are hidden first, and then parts 1 and 2
  // are read back.
  const auto run = [](const SCibRule& r, std::vector<int> hiddenBefore) {
    CDeformableModelInstance instance;
    for (int p : hiddenBefore) instance.setPartStatus(p, false);
    ruleFrom(r).apply(&instance);
    return std::vector<bool>{instance.getPartStatus(1), instance.getPartStatus(2)};
  };
  // In these rows, kind 3 shows the parts only when every master before the first negative is
  // shown, and hides them otherwise. Kind 4 hides the parts when its master is shown. Kind 5 shows
  // the parts when its master is shown. When their master is hidden, kinds 4 and 5 leave the parts
  // as they were.
  const struct {
    SCibRule r;
    std::vector<int> hidden;
    std::vector<bool> expected;
  } cases[] = {
      {rule(3, {1, 2}, {-1, 7}), {}, {false, false}},          // the list starts at -1: hide all
      {rule(3, {1, 2}, {7, 8}), {1, 2}, {true, true}},         // masters shown: show
      {rule(3, {1, 2}, {7, -1, 8}), {1, 2, 8}, {true, true}},  // 8 lies past the end
      {rule(3, {1, 2}, {7, 8}), {8}, {false, false}},
      {rule(3, {1, 2}, {}), {}, {false, false}},               // no masters: hide
      {rule(4, {1, 2}, {7}), {}, {false, false}},
      {rule(4, {1, 2}, {7}), {7}, {true, true}},               // unchanged
      {rule(5, {1, 2}, {7}), {1, 2}, {true, true}},
      {rule(5, {1, 2}, {7}), {1, 2, 7}, {false, false}},       // unchanged
      {rule(9, {1, 2}, {7}), {1}, {false, true}},              // unknown kinds do nothing
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.r, c.hidden), c.expected) << c.r.kind;
}

TEST(CharacterInfoRules, NegativeOrOversizedCountsStopTheLoad) {
  SCibRule negative = rule(3, {1});
  // The override writes that count in place of the real one, so the loader reads -2 and aborts
  // with a fatal report.
  negative.masterCountOverride = -2;
  EXPECT_EQ(fatalMessageOf([&] { ruleFrom(negative); }), "CCharacterInfoRule::loadBinary - bad master count -2");
  SCibRule huge = rule(3, {});
  // 0x40000000 is 1073741824 parts, far more than the block holds.
  huge.partCountOverride = 0x40000000;
  EXPECT_EQ(fatalMessageOf([&] { ruleFrom(huge); }), "CCharacterInfoRule::loadBinary - bad part count 1073741824");
}

// One skeleton with graphs "walk" and "run", a model on it, and the
// character "hero" with variants "Plain" and "Fancy" of that model.
class CharacterInfos : public testing::Test {
protected:
  // A 256 KiB FIFO (0x40000 bytes) backs GXInit. The animation classes and the skeletal system are
  // set up before the skeleton file is built, because skeleton() reads their registry. "lost"
  // names the model "nomodel", which has no file, while "old" and "oldv" carry a file version and
  // a variant version the loader refuses. Every file is added before mount.
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initAnimationSystemClasses();
    initSkeletalSystem();
    tree.add("skeletal/hero.skb", skeleton());
    SBfmFile model;
    model.skeletonName = "hero.skl";
    model.bones.resize(1);
    tree.add("skeletal/hero.bfm", writeBfmFile(model));
    tree.add("data/hero.cib", writeCibFile(info("hero", "hero")));
    tree.add("data/lost.cib", writeCibFile(info("lost", "nomodel")));
    SCibFile old = info("old", "hero");
    old.version = 15;
    tree.add("data/old.cib", writeCibFile(old));
    SCibFile oldVariant = info("oldv", "hero");
    oldVariant.variantVersion = 12;
    tree.add("data/oldv.cib", writeCibFile(oldVariant));
    ASSERT_TRUE(tree.mount());
  }
  // The manager is killed, and every cached model and skeleton is forced to a zero reference count
  // so that removeUnused(0) drops them before GX shuts down.
  void TearDown() override {
    CCharacterInfoManager::kill();
    for (CDeformableModelCacheEntry* e : CDeformableModelCache::cacheList)
      if (e) e->refCount = 0;
    CDeformableModelCache::removeUnused(0);
    for (CSkeletonCacheEntry* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    CMaterialCache::removeUnused();
    hostGXShutdown();
  }
  // The skeleton lists every registered blend class with its hash and latest version, one bone,
  // and the graphs "walk" at index 0 and "run" at index 1.
  static std::vector<uint8_t> skeleton() {
    SSkbFile f;
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
      f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                           gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
    SSkbBone b;
    b.name = "pelvis";
    b.hash = computeStringHashIgnoreCase("pelvis", 0);
    f.bones = {b};
    for (const char* name : {"walk", "run"}) {
      SSkbGraph g;
      g.record.classHash = CSkeletalAnimationHierarchyOutput::registryEntry.nameHash;
      g.record.classVersion = CSkeletalAnimationHierarchyOutput::registryEntry.latestFileVersion;
      g.record.name = name;
      f.outputs.push_back(g);
    }
    return writeSkbFile(f);
  }
  // Each of the two variants has a Head part with one "Bald" variant that swaps to "skin", a
  // variant-wide swap to "cloth" and one kind 3 rule.
  static SCibFile info(const char* name, const char* model) {
    SCibFile f;
    f.name = name;
    for (const char* variantName : {"Plain", "Fancy"}) {
      SCibVariant v;
      v.modelName = model;
      v.variantName = variantName;
      SCibPart part;
      part.name = "Head";
      SCibPartVariant pv;
      pv.name = "Bald";
      pv.materials = {{"", "skin"}};
      part.variants = {pv};
      v.parts = {part};
      v.materials = {{"", "cloth"}};
      v.voiceName = "hero_voice";
      v.rules = {rule(3, {0}, {1})};
      f.variants.push_back(v);
    }
    return f;
  }
  // Returns the info or null, and copies the error text out when asked for it.
  static CCharacterInfo* request(const char* name, std::vector<const char*> animations, String* errorOut = nullptr) {
    String error;
    CStrList warnings;
    CCharacterInfo* i = CCharacterInfoManager::getCharacterInfo(name, animations.data(), int(animations.size()),
                                                                error, warnings);
    if (errorOut) *errorOut = error;
    return i;
  }
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
};

TEST_F(CharacterInfos, RequestsLoadOnceAndKeepTheLatestAnimationTable) {
  // The index table follows the order of the names: "run" maps to graph 1, the unknown "jump" maps
  // to -1, and "WALK" matches "walk" at 0 regardless of case.
  CCharacterInfo* hero = request("hero", {"run", "jump", "WALK"});
  ASSERT_NE(hero, nullptr);
  EXPECT_STREQ(hero->name, "hero");
  EXPECT_EQ(hero->variantCount, 2);
  EXPECT_STREQ(hero->variants[1].variantName, "Fancy");
  EXPECT_EQ(hero->variants[1].rules.n(), 1);
  ASSERT_EQ(hero->animationCount, 3);
  EXPECT_EQ(hero->animationIndices[0], 1);
  EXPECT_EQ(hero->animationIndices[1], -1);
  EXPECT_EQ(hero->animationIndices[2], 0);
  // The model stays cached without a reference until the next sweep.
  EXPECT_EQ(CDeformableModelCache::cacheList[0]->refCount, 0);

  // The name matches without regard to case, so the same info is returned and its table is
  // replaced by the new one-entry table.
  EXPECT_EQ(request("HERO", {"walk"}), hero);
  EXPECT_EQ(CCharacterInfoManager::infoCount, 1);
  ASSERT_EQ(hero->animationCount, 1);
  EXPECT_EQ(hero->animationIndices[0], 0);
  EXPECT_EQ(request("hero", {}), hero);  // no names: the table stays
  EXPECT_EQ(hero->animationCount, 1);

  String error;
  EXPECT_EQ(request("ghost", {}, &error), nullptr);
  EXPECT_STREQ(error, "Can't open ghost.cib");
  EXPECT_EQ(request("../data/hero", {}, &error), nullptr);  // no name leaves the folder
  EXPECT_EQ(request("old", {}, &error), nullptr);
  EXPECT_STREQ(error, "CCharacterInfo::loadBinary - Bad version 15 must be 16");
  EXPECT_EQ(request("oldv", {}, &error), nullptr);
  EXPECT_STREQ(error, "CCharacterInfo::loadBinary - Bad variant version 12 must be 13");
  EXPECT_EQ(CCharacterInfoManager::infoCount, 1);
}

TEST_F(CharacterInfos, AFailedAnimationSetUpKeepsTheInfoListedWithoutATable) {
  String error;
  // The info itself loads and is listed, but setting up its animations fails on the missing model.
  // The request returns null and the info is left with no table.
  EXPECT_EQ(request("lost", {"walk"}, &error), nullptr);
  EXPECT_STREQ(error, "Can't open file 'nomodel.bfm'");
  ASSERT_EQ(CCharacterInfoManager::infoCount, 1);
  CCharacterInfo* lost = CCharacterInfoManager::infoList[0];
  EXPECT_EQ(lost->animationCount, 0);
  EXPECT_EQ(lost->animationIndices, nullptr);
  EXPECT_EQ(request("lost", {}), lost);  // still there, still usable
}

TEST_F(CharacterInfos, VariantsByIndexNameAndAtRandom) {
  CCharacterInfo* hero = request("hero", {});
  ASSERT_NE(hero, nullptr);
  // An index past the last variant gives null, and names match regardless of case.
  EXPECT_EQ(hero->getVariant(1), &hero->variants[1]);
  EXPECT_EQ(hero->getVariant(2), nullptr);
  EXPECT_EQ(hero->getVariant("fancy"), &hero->variants[1]);
  EXPECT_EQ(hero->getVariant("Shabby"), nullptr);
  // "RANDOM" and -1 each draw a variant from gRandomNumber. With seed 99, 40 draws reach both
  // variants. An info with no variants gives null for both.
  gRandomNumber = 99;
  bool seen[2] = {};
  for (int i = 0; i < 40; ++i) {
    CCharacterInfoVariant* v = hero->getVariant("RANDOM");
    ASSERT_NE(v, nullptr);
    seen[v - hero->variants] = true;
    EXPECT_NE(hero->getVariant(-1), nullptr);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  CCharacterInfo none;
  EXPECT_EQ(none.getVariant(-1), nullptr);
  EXPECT_EQ(none.getVariant("random"), nullptr);

  CDeformableModelInstance instance;
  String error;
  // The instance has no model name yet, so it does not match the variant's model, and set-up fails
  // with that message as it stands.
  EXPECT_FALSE(hero->setupVariantModelInstance(hero->getVariant(0), &instance, error));
  EXPECT_STREQ(error, "Model name mismatch  - hero");
  instance.setModelName("hero");
  EXPECT_TRUE(hero->setupVariantModelInstance(hero->getVariant(0), &instance, error));
  EXPECT_STREQ(instance.modelName, "hero");
  EXPECT_FALSE(hero->setupVariantModelInstance(nullptr, &instance, error));
  EXPECT_FALSE(hero->setupVariantModelInstance(hero->getVariant(0), nullptr, error));
}

TEST_F(CharacterInfos, ChunksSkipKnownInfosAndTheManagerHoldsSixtyFour) {
  // The chunk named "Hero" matches the loaded "hero" regardless of case, so it is skipped and the
  // one-variant info in it is never used.
  ASSERT_NE(request("hero", {}), nullptr);
  SCibFile other = info("hero", "hero");
  other.variants.resize(1);
  const std::vector<uint8_t> bytes = writeCibFile(other);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CCharacterInfoManager::packageHandler__cib(0, "Hero", in);
  EXPECT_EQ(CCharacterInfoManager::infoCount, 1);
  EXPECT_EQ(CCharacterInfoManager::infoList[0]->variantCount, 2);  // the file's info kept

  // kMaxInfos is 64, so starting from 1 adds 63 chunk infos and fills the manager.
  for (int i = 1; i < CCharacterInfoManager::kMaxInfos; ++i) {
    const std::string name = "extra" + std::to_string(i);
    const std::vector<uint8_t> chunk = writeCibFile(info(name.c_str(), "hero"));
    CInStreamMemory chunkIn(chunk.data(), int(chunk.size()));
    CCharacterInfoManager::packageHandler__cib(0, name.c_str(), chunkIn);
  }
  ASSERT_EQ(CCharacterInfoManager::infoCount, 64);
  String error;
  // A full manager refuses a file it would have to load, but it still answers names it already
  // holds.
  EXPECT_EQ(request("lost", {}, &error), nullptr);
  EXPECT_STREQ(error, "Character info manager is full.  (Size is 64)");
  EXPECT_EQ(request("extra63", {}), CCharacterInfoManager::infoList[63]);  // found ones still answer

  const std::vector<uint8_t> chunk = writeCibFile(info("late", "hero"));
  CInStreamMemory lateIn(chunk.data(), int(chunk.size()));
  // A chunk that arrives while the manager is full is a fatal report, not a returned error.
  EXPECT_EQ(fatalMessageOf([&] { CCharacterInfoManager::packageHandler__cib(0, "late", lateIn); }),
            "Character info manager is full.  (Size is 64)");
  CCharacterInfoManager::reset();
  EXPECT_EQ(CCharacterInfoManager::infoCount, 0);

  SCibFile bad = info("bad", "hero");
  bad.variantVersion = 14;
  const std::vector<uint8_t> badBytes = writeCibFile(bad);
  CInStreamMemory badIn(badBytes.data(), int(badBytes.size()));
  // A chunk that fails to load is a fatal report, wrapped with the chunk's name and the loader's
  // message, and nothing is added to the manager.
  EXPECT_EQ(fatalMessageOf([&] { CCharacterInfoManager::packageHandler__cib(0, "bad", badIn); }),
            "Character info manager - can't load bad: CCharacterInfo::loadBinary - Bad variant version 14 must be 13");
  EXPECT_EQ(CCharacterInfoManager::infoCount, 0);
}

}  // namespace
