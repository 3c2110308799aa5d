// The bone-sim actor that wears an appearance variant: the file, the pick,
// the model name given before the base's setup, and the dressing.
#include <gtest/gtest.h>

#include <new>

#include "actors/bone_sim_fixture.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "characters/bonesim_actor.h"
#include "core/random.h"
#include "core/str_list.h"
#include "tools/cib_writer.h"

namespace {

// Builds a 'hero' variant with a Body and a Head part, each with one part-variant and flags 0x2000
// | 2; the head's flags are then replaced by headFlags, which the tests use to show or hide the
// head.
SCibVariant heroVariant(const char* name, uint32_t headFlags) {
  SCibVariant v;
  v.modelName = "hero";
  v.variantName = name;
  for (const char* part : {"Body", "Head"}) {
    SCibPart p;
    p.name = part;
    p.flags = 0x2000 | 2;
    SCibPartVariant pv;
    pv.name = part;
    p.variants = {pv};
    v.parts.push_back(p);
  }
  v.parts[1].flags = headFlags;
  return v;
}

class BoneSimVariant : public BoneSimFixture {
protected:
  void SetUp() override {
    BoneSimFixture::SetUp();
    // The global random seed is saved here and restored in TearDown, because the random-pick test
    // overwrites it.
    savedSeed = gRandomNumber.load();
    SCibFile hero;
    hero.name = "hero";
    hero.variants = {heroVariant("Plain", 0x4000 | 2), heroVariant("Bald", 0x4000)};
    tree.add("data/hero.cib", writeCibFile(hero));
    // A cib file with no variants, used to reach the no-valid-variant error.
    SCibFile empty;
    empty.name = "empty";
    tree.add("data/empty.cib", writeCibFile(empty));
    ASSERT_TRUE(tree.mount());
  }
  void TearDown() override {
    gRandomNumber = savedSeed;
    CCharacterInfoManager::kill();
    BoneSimFixture::TearDown();
  }
  // Sets an actor up and tears it down before the caches go; the variant chosen.
  bool setUp(const char* file, const char* variant, const CCharacterInfoVariant** chosen = nullptr,
             bool* headShown = nullptr) {
    // The actor lives only inside this call, so the chosen variant pointer, part 1's status and
    // the model name are copied out before it is destroyed.
    CBoneSimActor actor;
    actor.charInfoFilename = file;
    if (variant) actor.variantName = variant;
    // Cleared so that each call's error message stands alone.
    error = "";
    const bool ok = actor.setup(error, warnings);
    if (chosen) *chosen = actor.charInfoVariant;
    if (headShown) *headShown = actor.modelInstance.getPartStatus(1);
    modelName = actor.modelInstance.modelName;
    return ok;
  }
  int32_t savedSeed = 0;
  String error;
  CStrList warnings;
  std::string modelName;
};

TEST_F(BoneSimVariant, TheVariantsModelIsSetUpAndDressed) {
  const CCharacterInfoVariant* chosen = nullptr;
  bool head = true;
  // The variant lookup ignores case: 'bald' finds the variant named 'Bald'.
  ASSERT_TRUE(setUp("hero", "bald", &chosen, &head)) << (const char*)error;
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen->variantName, "Bald");
  EXPECT_EQ(modelName, "hero");
  EXPECT_FALSE(head);
  ASSERT_TRUE(setUp("hero", "Plain", &chosen, &head));
  EXPECT_TRUE(head);

  EXPECT_FALSE(setUp("hero", "Striped"));
  EXPECT_STREQ(error, "Error finding variant 'Striped' in cit file 'hero'");
  EXPECT_FALSE(setUp("empty", nullptr));
  EXPECT_STREQ(error, "Error finding valid variant in cit file 'empty'");
  // A file that is not in the tree also makes setup fail.
  EXPECT_FALSE(setUp("missing_file", nullptr));
}

TEST_F(BoneSimVariant, RandomPicksAnewEachSetup) {
  gRandomNumber = 4242;
  bool seen[2] = {false, false};
  for (int i = 0; i < 16; ++i) {
    const CCharacterInfoVariant* chosen = nullptr;
    // Odd passes give an empty name and even passes give 'RANDOM'; both must pick at random, and
    // with the fixed seed, 16 picks must hit both variants.
    ASSERT_TRUE(setUp("hero", i % 2 ? "" : "RANDOM", &chosen)) << (const char*)error;
    // Slot 1 records a Bald pick and slot 0 a Plain pick.
    seen[__qel_stricmp(chosen->variantName, "Bald") == 0] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(BoneSimVariant, WithoutAFileOnlyTheBaseRuns) {
  CBoneSimActor actor;
  // Without a charInfoFilename, the variant name defaults to 'Random', and setup leaves charInfo
  // and the variant null while keeping the model name set beforehand.
  EXPECT_STREQ(actor.variantName, "Random");
  actor.modelInstance.setModelName("hero");
  ASSERT_TRUE(actor.setup(error, warnings)) << (const char*)error;
  EXPECT_EQ(actor.charInfo, nullptr);
  EXPECT_EQ(actor.charInfoVariant, nullptr);
  EXPECT_STREQ(actor.modelInstance.modelName, "hero");
}

}  // namespace
