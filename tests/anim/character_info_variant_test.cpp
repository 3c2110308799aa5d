// Appearance variants: reading variant blocks written by the ".cib" writer,
// and dressing a wardrobe model part by part with its exclusion groups,
// fallback outfits and the ponytail pairing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/character_info_variant.h"
#include "anim/fatal_capture.h"
#include "anim/instance_fixture.h"
#include "core/memory_stream.h"
#include "render/material.h"
#include "tools/bfm_writer.h"
#include "tools/cib_writer.h"

namespace {

using namespace instance_fixture;

// The wardrobe's parts, in model order, with their flags in the variant.
enum : int { kBody, kDress, kJeans, kShirt, kPants, kHatA, kHatB, kHatC, kHair, kPony, kPartCount };
// The 2 bit is the shown bit that shownBit reads. Parts that share a higher bit act as one group
// in the tests below, such as the three hats with 0x1000. Dressing the jeans over the dress shows
// the 0x0100 shirt and hides the other 0x0200 part.
const struct {
  const char* modelPart;
  const char* name;
  uint32_t flags;
  std::vector<const char*> variants;
} kParts[kPartCount] = {
    {"part_body", "Body", 0x2000 | 2, {"Plain"}},
    {"part_dress", "Dress", 0x8000 | 0x0400 | 2, {"RedDress"}},
    {"part_jeans", "Jeans", 0x0200, {"BlueJeans"}},
    {"part_longsleeveshirt", "Shirt", 0x0100, {"LongSleeveGreen", "LongSleevePink"}},
    {"part_tightpants", "Pants", 0x0200, {"SkinnyDarkBlue"}},
    {"part_hat_a", "HatA", 0x1000 | 2, {"A1", "A2"}},
    {"part_hat_b", "HatB", 0x1000, {"B1"}},
    {"part_hat_c", "HatC", 0x1000, {"C1"}},
    {"part_longhair", "LongHair", 0x0800 | 2, {"GingerLongHair", "GingerPony"}},
    {"part_ponytail", "Ponytail", 0x0800, {"BlondePony", "GingerPony"}},
};

// The model keeps the first partCount parts in enum order. Without the shirt, that part gets a
// name the variant does not know.
std::vector<uint8_t> wardrobeModel(int partCount, bool withShirt) {
  SBfmFile f;
  f.skeletonName = "hero.skl";
  for (int i = 0; i < partCount; ++i) {
    SBfmPartDesc p;
    p.name = kParts[i].modelPart;
    if (i == kShirt && !withShirt) p.name = "part_vest";
    f.parts.push_back(p);
  }
  f.bones.resize(9);
  f.materials.resize(2);
  f.materialNames = {"skin", "cloth"};
  f.palettes = {{0}};
  SBfmLodDesc lod;
  lod.packets = {packet(1, {0})};
  f.lods = {lod};
  return writeBfmFile(f);
}

// The variant lists the parts in enum order. The dress's one variant swaps "cloth" for "Red" and
// then "Blue", and the variant-wide list swaps "skin" for an empty name and then "Tan".
SCibVariant wardrobeVariant() {
  SCibVariant v;
  v.modelName = "wardrobe";
  v.variantName = "Everyday";
  for (const auto& p : kParts) {
    SCibPart part;
    part.name = p.name;
    part.flags = p.flags;
    for (const char* name : p.variants) {
      SCibPartVariant pv;
      pv.name = name;
      pv.flags = 1;  // whatever the file says, loading selects only the first of a shown part
      part.variants.push_back(pv);
    }
    v.parts.push_back(part);
  }
  v.parts[kDress].variants[0].materials = {{"Red", "cloth"}, {"Blue", "cloth"}};
  v.materials = {{"", "skin"}, {"Tan", "skin"}};
  v.voiceName = "voice";
  v.lipSyncName = "lips";
  return v;
}

class Variants : public InstanceTest {
protected:
  // A material file is written for each name the variants use, as well as "stock/placeholder". The
  // wardrobe model is bound before the variant is loaded.
  void SetUp() override {
    InstanceTest::SetUp();
    SMaterialRecord plain;
    for (const char* name : {"skin", "cloth", "Red", "Blue", "Tan", "stock/placeholder"})
      tree.add(std::string("materials/") + name + ".mtb", writeMaterialRecord(plain));
    tree.add("skeletal/wardrobe.bfm", wardrobeModel(kPartCount, true));
    tree.add("skeletal/short.bfm", wardrobeModel(kHatA, true));
    tree.add("skeletal/noshirt.bfm", wardrobeModel(kPartCount, false));
    ASSERT_TRUE(tree.mount());
    bind(dressed, "wardrobe");
    variant = load(wardrobeVariant());
  }
  // The variant and the model pointer are released before the base teardown.
  void TearDown() override {
    variant.reset();
    dressed.setModelPtr(nullptr);
    InstanceTest::TearDown();
  }
  static std::unique_ptr<CCharacterInfoVariant> load(const SCibVariant& v) {
    const std::vector<uint8_t> block = writeCibVariant(v);
    CInStreamMemory in(block.data(), int(block.size()));
    auto out = std::make_unique<CCharacterInfoVariant>();
    out->loadBinary(in);
    return out;
  }
  // Bit 1 of a part variant's flags marks it as selected.
  bool selected(int part, int v) const { return (variant->parts[part].variants[v].flags & 1) != 0; }
  bool shownBit(int part) const { return (variant->parts[part].flags & 2) != 0; }
  // Each call passes true as the last argument.
  bool dress(int part, int v) { return variant->setupPartVariant(&dressed, part, v, error, true); }
  const char* slotName(int slot) const { return dressed.getMaterialPalette()[slot]->name; }

  CDeformableModelInstance dressed;
  std::unique_ptr<CCharacterInfoVariant> variant;
  String error;
};

TEST_F(Variants, LoadingSelectsOnlyTheFirstVariantOfShownParts) {
  EXPECT_STREQ(variant->modelName, "wardrobe");
  EXPECT_STREQ(variant->getVoiceName(), "voice");
  EXPECT_TRUE(variant->hasLipsync());
  for (int p = 0; p < kPartCount; ++p)
    for (int v = 0; v < variant->parts[p].variants.n(); ++v)
      EXPECT_EQ(selected(p, v), v == 0 && (kParts[p].flags & 2)) << p << "/" << v;
  // The empty-named entry loads with no material but keeps its target "skin".
  EXPECT_EQ(variant->materials[0].material, nullptr);
  EXPECT_STREQ(variant->materials[0].target, "skin");
  ASSERT_NE(variant->materials[1].material, nullptr);
  EXPECT_STREQ(variant->parts[kDress].variants[0].materials[1].material->name, "Blue");
  CStrList warnings;
  EXPECT_TRUE(variant->cache(error, warnings));
}

TEST_F(Variants, OtherVersionsStopTheProgram) {
  for (int version : {12, 14}) {
    SCibVariant v = wardrobeVariant();
    v.version = version;
    const std::string message = fatalMessageOf([&] { load(v); });
    EXPECT_EQ(message, "CCharacterInfoVariant::loadBinary - Bad version " + std::to_string(version) + " should be 13");
  }
  SCibVariant huge;
  huge.parts.resize(1);
  std::vector<uint8_t> block = writeCibVariant(huge);
  block[4] = 0xFF;  // a part count far beyond the block
  block[5] = 0xFF;
  // The message only has to contain "does not fit", because the rest of the report is not checked.
  EXPECT_NE(fatalMessageOf([&] {
              CInStreamMemory in(block.data(), int(block.size()));
              CCharacterInfoVariant v;
              v.loadBinary(in);
            }).find("does not fit"),
            std::string::npos);
}

TEST_F(Variants, EveryTruncationIsAFatalReportNeverARead) {
  const std::vector<uint8_t> block = writeCibVariant(wardrobeVariant());
  // Every prefix from 0 bytes up to one byte short of the full block must end in a non-empty fatal
  // message.
  for (size_t length = 0; length < block.size(); ++length) {
    const std::vector<uint8_t> cut(block.begin(), block.begin() + long(length));
    const std::string message = fatalMessageOf([&] {
      CInStreamMemory in(cut.data(), int(cut.size()));
      CCharacterInfoVariant v;
      v.loadBinary(in);
    });
    EXPECT_FALSE(message.empty()) << length;
  }
}

TEST_F(Variants, SetupShowsThePartsSwapsMaterialsAndChecksTheModel) {
  ASSERT_TRUE(variant->setupModelInstance(&dressed, error)) << (const char*)error;
  // "GingerLongHair" also puts on its ponytail.
  for (int p = 0; p < kPartCount; ++p)
    EXPECT_EQ(dressed.getPartStatus(p), (kParts[p].flags & 2) != 0 || p == kPony) << p;
  // The empty-named "skin" entry has no material, so "Tan" takes slot 0.
  EXPECT_STREQ(slotName(0), "Tan");
  EXPECT_STREQ(slotName(1), "Red");  // the first-listed entry wins the slot

  CCharacterInfoVariant empty;
  EXPECT_FALSE(empty.setupModelInstance(&dressed, error));
  EXPECT_STREQ(error, "No model or parts");
  EXPECT_FALSE(variant->setupModelInstance(nullptr, error));
  EXPECT_STREQ(error, "No model or parts");

  CDeformableModelInstance other;
  bind(other, "hero");
  EXPECT_FALSE(variant->setupModelInstance(&other, error));
  EXPECT_STREQ(error, "Model name mismatch hero - wardrobe");
  other.setModelPtr(nullptr);

  // A model with fewer parts than records: only its parts are dressed.
  CDeformableModelInstance few;
  bind(few, "short");
  SCibVariant v = wardrobeVariant();
  v.modelName = "short";
  auto forShort = load(v);
  ASSERT_TRUE(forShort->setupModelInstance(&few, error)) << (const char*)error;
  // The short model has only five parts (kBody to kHatC), so dressing stops there and the dress,
  // shown in the variant, is still put on.
  EXPECT_EQ(few.getPartCount(), kHatA);
  EXPECT_TRUE(few.getPartStatus(kDress));
  forShort.reset();
  few.setModelPtr(nullptr);
}

TEST_F(Variants, AGroupOfThreeShowsOneAndPonytailHidesNothing) {
  ASSERT_TRUE(variant->setupModelInstance(&dressed, error));
  // Dressing HatB hides HatA and HatC. It also clears HatA's shown bit and both of HatA's
  // selections in the variant.
  ASSERT_TRUE(dress(kHatB, 0)) << (const char*)error;
  EXPECT_FALSE(dressed.getPartStatus(kHatA));
  EXPECT_FALSE(dressed.getPartStatus(kHatC));
  EXPECT_TRUE(dressed.getPartStatus(kHatB));
  EXPECT_FALSE(shownBit(kHatA));
  EXPECT_FALSE(selected(kHatA, 0) || selected(kHatA, 1));
  EXPECT_TRUE(shownBit(kHatB) && selected(kHatB, 0));

  ASSERT_TRUE(dress(kPony, 0));
  EXPECT_TRUE(dressed.getPartStatus(kPony));
  EXPECT_TRUE(dressed.getPartStatus(kHair));  // same group, but the ponytail hides nothing
}

TEST_F(Variants, TrousersOverAnOutfitPutOnTheShirt) {
  ASSERT_TRUE(variant->setupModelInstance(&dressed, error));
  ASSERT_TRUE(dressed.getPartStatus(kDress));
  // The dress is hidden and the shirt is shown with its second variant selected. Pants share
  // jeans' 0x0200 group, so they stay hidden.
  ASSERT_TRUE(dress(kJeans, 0)) << (const char*)error;
  EXPECT_FALSE(dressed.getPartStatus(kDress));
  EXPECT_TRUE(dressed.getPartStatus(kJeans));
  EXPECT_TRUE(dressed.getPartStatus(kShirt));
  EXPECT_TRUE(selected(kShirt, 1));   // "LongSleevePink"
  EXPECT_FALSE(selected(kShirt, 0));
  EXPECT_FALSE(dressed.getPartStatus(kPants));

  CDeformableModelInstance bare;
  bind(bare, "noshirt");
  SCibVariant v = wardrobeVariant();
  v.modelName = "noshirt";
  auto noShirt = load(v);
  ASSERT_TRUE(noShirt->setupModelInstance(&bare, error));
  // The shirt that the jeans call for is missing from this model, so dressing fails and the error
  // names the model part.
  EXPECT_FALSE(noShirt->setupPartVariant(&bare, kJeans, 0, error, true));
  EXPECT_STREQ(error, "CCharacterInfoVariant::setupPartVariant: part not found: part_longsleeveshirt\n");
  noShirt.reset();
  bare.setModelPtr(nullptr);
}

TEST_F(Variants, LongHairPairsItsPonytail) {
  ASSERT_TRUE(variant->setupModelInstance(&dressed, error));
  // "GingerLongHair" is selected at load, which shows the ponytail with its matching "GingerPony"
  // at index 1.
  EXPECT_TRUE(dressed.getPartStatus(kPony));   // set up with "GingerLongHair" selected
  EXPECT_TRUE(selected(kPony, 1));
  ASSERT_TRUE(dress(kHair, 1)) << (const char*)error;  // "GingerPony" on the hair itself
  EXPECT_TRUE(dressed.getPartStatus(kHair));
  EXPECT_FALSE(dressed.getPartStatus(kPony));
  ASSERT_TRUE(dress(kHair, 0));
  EXPECT_TRUE(dressed.getPartStatus(kPony));
  EXPECT_TRUE(selected(kPony, 1));
  EXPECT_FALSE(selected(kPony, 0));
  // A part index of kPartCount, or a variant index past the part's variant list, makes the call
  // fail.
  EXPECT_FALSE(variant->setupPartVariant(&dressed, kPartCount, 0, error, true));
  EXPECT_FALSE(variant->setupPartVariant(&dressed, kHair, 2, error, true));
}

}  // namespace
