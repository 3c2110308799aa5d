// The animated actor: its model from a file or from a character info's named
// or random variant, every variant cached, the fallback box, drawing and the
// variant key of the level text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/instance_fixture.h"
#include "cast/animated_actor.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "host/disc_test_tree.h"
#include "render/display_list.h"
#include "render/texture.h"
#include "tools/cib_writer.h"
#include "tools/material_writer.h"

namespace {

// Each variant gets two parts, Body and Head, each with flags 0x2000 | 2 and a single part variant
// named after the part.
SCibVariant variant(const char* name, const char* model) {
  SCibVariant v;
  v.modelName = model;
  v.variantName = name;
  for (const char* part : {"Body", "Head"}) {
    SCibPart p;
    p.name = part;
    p.flags = 0x2000 | 2;
    p.variants = {SCibPartVariant{}};
    p.variants[0].name = part;
    v.parts.push_back(p);
  }
  return v;
}

class AnimatedActorTest : public testing::Test {
protected:
  // Mounts a disc holding a skeleton, a model, an animation, a stock material and two character
  // files. It then starts GX in manual mode on a 0x40000-byte FIFO and brings up the skeletal and
  // texture systems.
  void SetUp() override {
    tree.add("skeletal/hero.skb", instance_fixture::skeleton(true));
    tree.add("skeletal/hero.bfm", instance_fixture::model("hero.skl"));
    tree.add("animations/walk.ani", instance_fixture::rootFile(0));
    tree.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    SCibFile crowd;
    crowd.name = "crowd";
    // All three variants use the same "hero" model and differ only in name.
    crowd.variants = {variant("standard", "hero"), variant("Other", "hero"), variant("Third", "hero")};
    tree.add("data/crowd.cib", writeCibFile(crowd));
    SCibFile broken;
    broken.name = "broken";
    broken.variants = {variant("standard", "hero"), variant("Lost", "hero")};
    // Its skin names a texture the disc lacks: caching that variant fails.
    SMaterialRecord skin;
    skin.textures[9] = "no_such_texture";
    tree.add("materials/lost_skin.mtb", writeMaterialRecord(skin));
    // Only the Lost variant's Body part uses the skin whose texture is missing.
    broken.variants[1].materials = {SCibMaterial{"lost_skin", "Body"}};
    tree.add("data/broken.cib", writeCibFile(broken));
    ASSERT_TRUE(tree.mount());
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    initTexture(64);
    // gRandomNumber is shared, so it is saved here and restored in TearDown to stop random draws
    // from shifting later tests.
    savedSeed = gRandomNumber.load();
    actor = std::make_unique<CAnimatedActor>();
  }
  void TearDown() override {
    // The actor is released first, so its references drop before each cache's counts are zeroed
    // and removeUnused(0) empties that cache.
    actor.reset();
    gRandomNumber = savedSeed;
    CCharacterInfoManager::kill();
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
    killTexture();
    hostGXShutdown();
  }
  bool setUp(CAnimatedActor& a) {
    // error is cleared before each setup, so any message checked afterwards comes from this call.
    error = "";
    return a.setup(error, warnings);
  }
  const char* variantName() const {
    // Returns an empty string when no variant was chosen, such as for a model file or an actor
    // that was never set up.
    return actor->m_poCharacterVariant ? static_cast<const char*>(actor->m_poCharacterVariant->variantName) : "";
  }

  CGameBase game;
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
  int32_t savedSeed = 0;
  std::unique_ptr<CAnimatedActor> actor;
  String error;
  CStrList warnings;
};

TEST_F(AnimatedActorTest, AModelFileIsShownAndPosed) {
  actor->modelFileName = "hero";
  ASSERT_TRUE(setUp(*actor)) << static_cast<const char*>(error);
  ASSERT_NE(actor->m_oModelInstance.getModelPtr(), nullptr);
  EXPECT_EQ(actor->m_poCharacterVariant, nullptr);
  // With a plain model file, the instance acts as its own poser and holds a handle back to the
  // actor.
  EXPECT_EQ(actor->m_oModelInstance.getPoser(), static_cast<IDeformableModelPoser*>(&actor->m_oModelInstance));
  EXPECT_EQ(actor->m_oModelInstance.m_hActor_This.ptr(), actor.get());
  EXPECT_EQ(actor->getDFMInstancePtr(), &actor->m_oModelInstance);
  const CBoundingBox3D box = actor->m_oModelInstance.getGoodBoundingBox();
  // The actor's local box is copied from the model's good bounding box.
  EXPECT_EQ(actor->localBox.min, box.min);
  EXPECT_EQ(actor->localBox.max, box.max);
  actor->process(0.1f);
  EXPECT_EQ(actor->m_fOpacity, 1.0f);
}

TEST_F(AnimatedActorTest, NeitherFileGivesTheFallbackBoxAndDrawsNothing) {
  // Opacity is preset to 0.25 to show that setup resets it to 1 even when there is no model.
  actor->m_fOpacity = 0.25f;
  ASSERT_TRUE(setUp(*actor)) << static_cast<const char*>(error);
  // No width (the box keeps its least thickness) and the height of 6.
  for (int a : {0, 2}) {
    EXPECT_NEAR(actor->localBox.min[a], 0.0f, 0.01f);
    EXPECT_NEAR(actor->localBox.max[a], 0.0f, 0.01f);
  }
  EXPECT_EQ(actor->localBox.min.y, 0.0f);
  EXPECT_EQ(actor->localBox.max.y, 6.0f);
  EXPECT_EQ(actor->m_fOpacity, 1.0f);
  actor->process(0.1f);   // nothing to pose
  CDisplayList list;
  EXPECT_FALSE(actor->addToDisplayList(list));
  // With no model, both the collision radius and the capsule height come out as 0.
  EXPECT_EQ(actor->getCollisionRadius(), 0.0f);
  EXPECT_EQ(actor->getCapsuleHeight(), 0.0f);
}

TEST_F(AnimatedActorTest, NamedVariantsAndTheirErrors) {
  actor->charInfoFilename = "crowd";
  // "other" finds "Other", so the variant lookup ignores case.
  actor->m_szCharInfoVariantName = "other";
  ASSERT_TRUE(setUp(*actor)) << static_cast<const char*>(error);
  EXPECT_STREQ(variantName(), "Other");
  EXPECT_STREQ(actor->m_oModelInstance.modelName, "hero");
  ASSERT_NE(actor->m_oModelInstance.getModelPtr(), nullptr);

  CAnimatedActor missing;
  missing.charInfoFilename = "crowd";
  missing.m_szCharInfoVariantName = "Nobody";
  // An unknown variant fails setup, and the message names both the variant and the file.
  EXPECT_FALSE(setUp(missing));
  EXPECT_EQ(std::string(error), "Error finding variant 'Nobody' in cit file 'crowd'");

  // Every variant is cached though one is shown: the texture of the second
  // variant's skin is in the texture cache after the first is set up.
  CAnimatedActor shown;
  shown.charInfoFilename = "broken";
  // Setup succeeds with the default "standard" variant even though the Lost variant's texture is
  // missing from the disc.
  ASSERT_TRUE(setUp(shown)) << static_cast<const char*>(error);
  EXPECT_STREQ(static_cast<const char*>(shown.m_poCharacterVariant->variantName), "standard");
  std::string names;
  // Joins the names of the used texture cache slots so the missing texture's name can be searched
  // for.
  for (int i = 0; i < slotCountUsed; ++i) names += std::string(slotList[i].name) + ";";
  EXPECT_NE(names.find("no_such_texture"), std::string::npos) << names;
}

TEST_F(AnimatedActorTest, RandomOrEmptyNamesDrawTheSharedSeed) {
  bool seen[3] = {};
  uint32_t seed = 12345;
  // "random" in any case and an empty name both take the random path.
  for (const char* name : {"random", "RANDOM", "", "Random", "random", "", "random", "random"}) {
    // What the shared draw gives from this seed decides the variant.
    gRandomNumber = int32_t(seed & 0x7FFFFFFF);
    CCharacterInfo* info = CCharacterInfoManager::getCharacterInfo("crowd", nullptr, 0, error, warnings);
    ASSERT_NE(info, nullptr);
    const CCharacterInfoVariant* expected = info->getVariant(-1);
    gRandomNumber = int32_t(seed & 0x7FFFFFFF);
    CAnimatedActor a;
    a.charInfoFilename = "crowd";
    a.m_szCharInfoVariantName = name;
    ASSERT_TRUE(setUp(a)) << name << ": " << static_cast<const char*>(error);
    EXPECT_EQ(a.m_poCharacterVariant, expected) << name;
    for (int i = 0; i < 3; ++i) seen[i] |= a.m_poCharacterVariant == info->getVariant(i);
    // Advances the seed with the classic C rand constants, wrapping modulo 2^32 through uint32_t.
    seed = seed * 1103515245u + 12345u;
  }
  EXPECT_TRUE(seen[0] || seen[1] || seen[2]);
  // Across eight draws, at least two different variants must appear.
  EXPECT_GE(int(seen[0]) + int(seen[1]) + int(seen[2]), 2) << "the draw never varied";
}

TEST_F(AnimatedActorTest, TheVariantKeyRoundTripsInLevelText) {
  // setup is never called; writeText works from the fields alone.
  actor->m_szCharInfoVariantName = "Other";
  COutStreamMemory out;
  {
    CWriter writer(out);
    ASSERT_TRUE(actor->writeText(writer, error)) << static_cast<const char*>(error);
  }
  // The text's length is taken from out.tell(), the writer's position after it was destroyed.
  const std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
  EXPECT_NE(text.find("charInfoVariantName = Other"), std::string::npos) << text;
  CAnimatedActor back;
  // A freshly made actor starts with "standard" before the text is read.
  EXPECT_STREQ(back.m_szCharInfoVariantName, "standard");
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  ASSERT_TRUE(back.readText(reader, error)) << static_cast<const char*>(error);
  EXPECT_STREQ(back.m_szCharInfoVariantName, "Other");
  EXPECT_EQ(CAnimatedActor::fileVersion, 1);
  EXPECT_STREQ(CAnimatedActor::registryEntry.name, "CAnimatedActor");
}

}  // namespace
