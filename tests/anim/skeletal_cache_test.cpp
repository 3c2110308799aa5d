/*
 * Tests the skeleton cache and the animation-file cache, each a list of entries with a refCount
 * and a cacheIndex, filled by disc loads or package chunks. Names match regardless of case, a
 * reference is dropped with removeReference, and a removeUnused sweep frees unreferenced entries
 * and packs the survivors to the front. A skeleton's raw graph node holds a reference on its
 * ".ani" file, so skeletons are swept before files. The fixture inits the class registry and the
 * skeletal system, then empties both caches before and after each test. Fatal paths are caught
 * with fatalMessageOf.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "fatal_capture.h"
#include "host/disc_test_tree.h"
#include "tools/ani_writer.h"
#include "tools/skb_writer.h"

namespace {

// Every test starts and ends with empty, initted caches.
class SkeletalCaches : public testing::Test {
protected:
  // Classes are registered before the system is initted, and removeUnused frees nothing until
  // initted is set, so the sweep in emptyAll must come last.
  void SetUp() override {
    initAnimationSystemClasses();
    initSkeletalSystem();
    emptyAll();
  }
  void TearDown() override { emptyAll(); }

  // Zeroing every refCount forces each entry out whatever holds it. The list can contain null
  // slots, hence the check.
  static void emptyAll() {
    for (CSkeletonCacheEntry* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    for (CSkeletalAnimationFileCacheEntry* e : CSkeletalAnimationFileCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletalAnimationFileCache::removeUnused(0);
  }

  // A node is named by its class's name hash and latest file version, which the skeleton loader
  // matches against the file's class table.
  static SSkbNode node(const CEntityClassType& type, const char* name) {
    SSkbNode n;
    n.classHash = type.nameHash;
    n.classVersion = type.latestFileVersion;
    n.name = name;
    return n;
  }

  // One bone; graph "walk" holds one raw node playing walk.ani (manual
  // cache when asked).
  static std::vector<uint8_t> skeletonBytes(int rawFlags) {
    SSkbFile f;
    // The class table lists every registered blend class, so each node record in the file
    // resolves.
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
      f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                           gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
    SSkbBone b;
    b.name = "pelvis";
    // Bones are hashed ignoring case with seed 0, the same hash the skeleton lookups compute.
    b.hash = computeStringHashIgnoreCase("pelvis", 0);
    f.bones = {b};
    SSkbGraph g;
    g.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, "walk");
    g.record.filename = "walk_graph.ani";
    SSkbNode raw = node(CSkeletalAnimationRaw::registryEntry, "raw");
    raw.filename = "walk.ani";
    // 0 binds walk.ani while the skeleton loads. eManualCache leaves the node unbound until the
    // file arrives in a package.
    raw.flags = rawFlags;
    g.nodes = {raw};
    g.root = 0;
    f.outputs = {g};
    return writeSkbFile(f);
  }

  static std::vector<uint8_t> aniBytes(int frames) {
    SAniFile ani;
    ani.frameCount = frames;
    // One pelvis track with a single default key. frames becomes the frameCount that a bound raw
    // node reports.
    ani.tracks.push_back({"pelvis", {0, {SAniKey()}, -1}});
    return writeAniFile(ani);
  }

  static CSkeletalAnimationFileCacheEntry* aniEntry(int i) { return CSkeletalAnimationFileCache::cacheList[i]; }
  static CSkeletalAnimationRaw* rawOf(CSkeleton* s) {
    // at() throws if the graph or node is missing, instead of reading out of range.
    return static_cast<CSkeletalAnimationRaw*>(s->animationOutputs.at(0)->nodes.at(0));
  }
};

TEST_F(SkeletalCaches, OneFileSharedByTwoLoadsSurvivesSweepsUntilBothLetGo) {
  DiscTestTree tree;
  tree.add("animations/walk.ani", aniBytes(12));
  tree.add("animations/run.ani", aniBytes(8));
  ASSERT_TRUE(tree.mount());
  String error;
  CStrList warnings;

  CSkeletalAnimationFile* a = CSkeletalAnimationFileCache::load("walk.ani", error, warnings);
  // Both names resolve to one entry, so its refCount is 2.
  CSkeletalAnimationFile* b = CSkeletalAnimationFileCache::load("WALK.ANI", error, warnings);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 1);
  EXPECT_EQ(aniEntry(0)->refCount, 2);
  EXPECT_EQ(CSkeletalAnimationFileCache::findByName("Walk.ani"), a);

  // A failed load keeps its empty slot, unreferenced, until the sweep.
  EXPECT_EQ(CSkeletalAnimationFileCache::load("missing.ani", error, warnings), nullptr);
  // The disc path is the "animations" folder joined with a backslash.
  EXPECT_STREQ(error, "Can't open 'animations\\missing.ani'");
  CSkeletalAnimationFile* run = CSkeletalAnimationFileCache::load("run.ani", error, warnings);
  // Three slots: walk, the empty slot for missing, and run.
  ASSERT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 3);

  // Survivors are packed to the front in their order with new indices.
  CSkeletalAnimationFileCache::removeReference(a);
  CSkeletalAnimationFileCache::removeUnused(0);
  ASSERT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 2);
  EXPECT_EQ(aniEntry(0), a);
  EXPECT_EQ(aniEntry(1), run);
  EXPECT_EQ(aniEntry(1)->cacheIndex, 1);
  CSkeletalAnimationFileCache::removeReference(a);
  CSkeletalAnimationFileCache::removeUnused(0);
  ASSERT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 1);
  EXPECT_EQ(aniEntry(0), run);
  EXPECT_EQ(aniEntry(0)->cacheIndex, 0);

  // Before the system is up (or after it went down) a sweep frees nothing.
  CSkeletalAnimationFileCache::removeReference(run);
  // While initted is false a sweep frees nothing. Re-initting lets TearDown sweep.
  CSkeletalAnimationFileCache::initted = false;
  CSkeletalAnimationFileCache::removeUnused(0);
  EXPECT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 1);
  initSkeletalSystem();

  // Note that the skeleton message reads "SkeletonCache", without the C.
  EXPECT_EQ(fatalMessageOf([] { CSkeletalAnimationFileCache::addReference(nullptr); }),
            "CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
  EXPECT_EQ(fatalMessageOf([] { CSkeletonCache::addReference(nullptr); }),
            "SkeletonCache::addReference - can't add reference to NULL skeleton!");
}

TEST_F(SkeletalCaches, AFullCacheFailsTheLoadAndStaysAsItWas) {
  String error;
  CStrList warnings;
  // Each file is missing, and a failed load keeps its slot, so 700 failures fill the cache.
  for (int i = 0; i < CSkeletalAnimationFileCache::kCapacity; ++i)
    CSkeletalAnimationFileCache::load(FastString("none%d.ani", i), error, warnings);
  ASSERT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 700);
  EXPECT_EQ(CSkeletalAnimationFileCache::load("one_more.ani", error, warnings), nullptr);
  EXPECT_STREQ(error, "Animation file cache full. The cache can store a maximum of 700 files.\n");
  EXPECT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 700);
  EXPECT_EQ(CSkeletalAnimationFileCache::findByName("one_more.ani"), nullptr);

  std::vector<uint8_t> bytes = aniBytes(4);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  // A package chunk arriving at a full cache is fatal, where a named load only returns an error.
  EXPECT_EQ(fatalMessageOf([&] { CSkeletalAnimationFileCache::packageHandler__ani(0, "pkg.ani", in); }),
            "Can't load pkg.ani because animation file cache is full.  (Size is 700)");
}

TEST_F(SkeletalCaches, RawNodesBindTheirFilesOnLoadOrWhenTheFileArrivesLater) {
  DiscTestTree tree;
  tree.add("skeletal/hero.skb", skeletonBytes(0));
  tree.add("animations/walk.ani", aniBytes(12));
  ASSERT_TRUE(tree.mount());
  String error;
  CStrList warnings;

  // Loading the skeleton loads the raw node's file; the node holds the only
  // reference, the skeleton's load one of its own.
  CSkeleton* hero = CSkeletonCache::load("hero", error, warnings);
  ASSERT_NE(hero, nullptr);
  EXPECT_STREQ(hero->name, "hero.skl");
  EXPECT_EQ(CSkeletonCache::load("HERO.skl", error, warnings), hero);
  // Two loads give 2. walk.ani's single reference comes from the raw node alone.
  EXPECT_EQ(CSkeletonCache::cacheList[0]->refCount, 2);
  ASSERT_NE(rawOf(hero)->animationFile, nullptr);
  EXPECT_EQ(rawOf(hero)->frameCount, 12);
  EXPECT_EQ(aniEntry(0)->refCount, 1);
  CStrList names;
  // The query ignores case and yields the graph record's filename, not the raw node's walk.ani.
  CSkeletonCache::getSkeletalAnimationFilenameList("WALK", names);
  ASSERT_EQ(names.count, 1);
  EXPECT_STREQ(names[0], "walk_graph.ani");

  // Sweeping skeletons first lets a freed skeleton release its file.
  CSkeletonCache::removeReference(hero);
  CSkeletonCache::removeReference(hero);
  // Both counts reach zero: freeing the skeleton released the file before the file sweep ran.
  resetSkeletalCaches();
  EXPECT_EQ(CSkeletonCache::cacheUsedCount, 0);
  EXPECT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 0);

  // A manually cached node waits for its file and binds it from the package.
  std::vector<uint8_t> skb = skeletonBytes(CSkeletalAnimation::eManualCache);
  CInStreamMemory skbIn(skb.data(), int(skb.size()));
  CSkeletonCache::packageHandler__skl(0, "pkg.skl", skbIn);
  ASSERT_EQ(CSkeletonCache::cacheUsedCount, 1);
  CSkeleton* pkg = CSkeletonCache::findByName("PKG.SKL");
  ASSERT_NE(pkg, nullptr);
  // A chunk-loaded entry starts unreferenced.
  EXPECT_EQ(CSkeletonCache::cacheList[0]->refCount, 0);
  EXPECT_EQ(rawOf(pkg)->animationFile, nullptr);
  EXPECT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 0);

  // A second chunk of the same name is skipped: the cached skeleton stays.
  std::vector<uint8_t> junk(16, 0xEE);
  CInStreamMemory junkIn(junk.data(), int(junk.size()));
  // The name matches ignoring case, so the junk bytes are never parsed.
  CSkeletonCache::packageHandler__skl(0, "Pkg.skl", junkIn);
  EXPECT_EQ(CSkeletonCache::cacheUsedCount, 1);
  EXPECT_EQ(CSkeletonCache::findByName("pkg.skl"), pkg);

  std::vector<uint8_t> ani = aniBytes(20);
  CInStreamMemory aniIn(ani.data(), int(ani.size()));
  // When the file arrives, it binds the waiting node: frameCount 20 and the node's reference.
  CSkeletalAnimationFileCache::packageHandler__ani(0, "walk.ani", aniIn);
  ASSERT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 1);
  EXPECT_EQ(rawOf(pkg)->animationFile, aniEntry(0));
  EXPECT_EQ(rawOf(pkg)->frameCount, 20);
  EXPECT_EQ(aniEntry(0)->refCount, 1);  // the node's
  CInStreamMemory junkAni(junk.data(), int(junk.size()));
  CSkeletalAnimationFileCache::packageHandler__ani(0, "WALK.ani", junkAni);  // skipped
  EXPECT_EQ(CSkeletalAnimationFileCache::cacheUsedCount, 1);

  CInStreamMemory badAni(junk.data(), int(junk.size()));
  const std::string report =
      fatalMessageOf([&] { CSkeletalAnimationFileCache::packageHandler__ani(0, "bad.ani", badAni); });
  // rfind at position 0 tests for a prefix, since the report goes on past it.
  EXPECT_EQ(report.rfind("**ERROR** Failed to load animation bad.ani from package.  ", 0), 0u) << report;
}

TEST_F(SkeletalCaches, AMissingFileIsAWarningAndShutDownReportsWhatIsLeft) {
  DiscTestTree tree;
  tree.add("skeletal/hero.skb", skeletonBytes(0));
  ASSERT_TRUE(tree.mount());
  String error;
  CStrList warnings;
  // The load still succeeds without walk.ani, leaving the node unbound with 0 frames.
  CSkeleton* hero = CSkeletonCache::load("hero.skl", error, warnings);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(rawOf(hero)->animationFile, nullptr);
  EXPECT_EQ(rawOf(hero)->frameCount, 0);
  // A retry also fails to bind and adds the one warning, with the disc error appended.
  EXPECT_EQ(rawOf(hero)->cacheAnimations(hero, error, warnings), 0);
  ASSERT_EQ(warnings.count, 1);
  EXPECT_STREQ(warnings[0],
               "**WARNING** Unable to cache animation file walk.ani in skeleton hero.skl.  "
               "Can't open 'animations\\walk.ani'\n");

  // A skeleton left in the cache makes shutdown fatal. The re-init lets TearDown run.
  EXPECT_EQ(fatalMessageOf([] { killSkeletalSystem(); }),
            "1 skeleton(s) left in the cache.  See debug output for more info.");
  initSkeletalSystem();
}

TEST_F(SkeletalCaches, ReportsListEntriesByNameInKilobytes) {
  const auto report = [](bool verbose) {
    // The buffer is zeroed before each report, and the stream gets one byte less, so the text
    // always ends in a zero.
    static char text[8192];
    std::memset(text, 0, sizeof text);
    COutStreamMemory out(text, int(sizeof text) - 1);
    skeletalModelMemoryUsageReport(out, verbose);
    return std::string(text);
  };
  EXPECT_EQ(report(false), "0 animations: 0.0K\n0 skeletons: 0.0K\n0 skeletal models: 0.0K\n");

  std::vector<uint8_t> b = aniBytes(4), a = aniBytes(9);
  CInStreamMemory bIn(b.data(), int(b.size())), aIn(a.data(), int(a.size()));
  CSkeletalAnimationFileCache::packageHandler__ani(0, "b.ani", bIn);
  CSkeletalAnimationFileCache::packageHandler__ani(0, "A.ani", aIn);
  // b.ani takes slot 0 yet is listed after A.ani, so the verbose report is sorted by name.
  const std::string verbose = report(true);
  // Sorted by name whatever the slot order; a dash line, then the total.
  const size_t first = verbose.find("A.ani"), second = verbose.find("b.ani");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(verbose.rfind(std::string("Animation") + std::string(61, ' ') + "   overhead       data      total\n", 0), 0u);
  EXPECT_NE(verbose.find("--------------\nTOTAL for 2 animations"), std::string::npos);
  EXPECT_NE(verbose.find("TOTAL for 0 skeletons"), std::string::npos);
  EXPECT_EQ(report(false).rfind("2 animations: ", 0), 0u);
}

}  // namespace
