// The cloth (".jug") and soft-body (".sbs") setup texts, version by version.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "anim/bonesim.h"
#include "physics/softbody.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "tools/skeletal_sim_writer.h"

namespace {

// A stream over a copy of the text that lives to the end of the program.
CInStreamMemory over(const std::string& text) {
  // A deque never moves its existing elements on push_back, so the pointer held by each earlier
  // stream stays valid as later texts are added; a vector could reallocate and leave those streams
  // reading freed memory.
  static std::deque<std::string> kept;
  kept.push_back(text);
  return CInStreamMemory(kept.back().data(), int(kept.back().size()));
}

// In version 7 each bone's name line is read and dropped, so boneName stays empty. Ten columns
// follow, starting with the bone index. Version 7 has a collide section but no links section.
TEST(ClothSetup, VersionSevenNamesNoBonesAndHasCollideBonesButNoLinks) {
  const std::string text =
      "version\n7\ncount\n2\nbones\n"
      "skipped name\n3,0.5,0.9,30,0.2,1,0.1,0.2,0.3,4\n"
      "skipped name\n5,0.6,0.8,31,0.3,0,0,0,1,5\n"
      "collide\n1\n\"spine\",0.5,0.25, 1,2,3, 0.1,0.2,0.3, 4\n";
  CInStreamMemory in = over(text);
  CClothSim cloth;
  cloth.load(in);
  // load records the version it read in this static, so the value is the 7 from the text.
  EXPECT_EQ(CClothSim::currentVersion, 7);
  ASSERT_EQ(cloth.boneSimCount, 2);
  const SBoneSim& a = cloth.boneSims[0];
  EXPECT_STREQ(a.boneName, "");
  EXPECT_EQ(a.boneIndex, 3);
  EXPECT_FLOAT_EQ(a.gravity, 30.0f);
  EXPECT_FLOAT_EQ(a.coupling, 0.2f);
  EXPECT_EQ(a.collide, 1);
  EXPECT_FLOAT_EQ(a.tipOffset.z, 0.3f);
  EXPECT_EQ(a.spareInt, 4);
  // The tenth column is spareInt (4). tipRadius has no column in this version.
  EXPECT_FLOAT_EQ(a.tipRadius, 0.0625f);  // not in this version: the default
  EXPECT_EQ(cloth.boneSims[1].boneIndex, 5);
  ASSERT_EQ(cloth.collideBoneCount, 1);
  const SCollideBone& c = cloth.collideBones[0];
  EXPECT_STREQ(c.boneName, "spine");
  // The two radius columns 0.5 and 0.25 are averaged: (0.5 + 0.25) / 2 = 0.375.
  EXPECT_FLOAT_EQ(c.averageRadius, 0.375f);
  EXPECT_FLOAT_EQ(c.offset.y, 2.0f);
  EXPECT_FLOAT_EQ(c.angles.pitch, 0.1f);  // pitch, bank, heading in column order
  EXPECT_FLOAT_EQ(c.angles.bank, 0.2f);
  EXPECT_FLOAT_EQ(c.angles.heading, 0.3f);
  EXPECT_FLOAT_EQ(c.lengthOverride, 4.0f);
  // Without a links section the link list stays empty and the scale keeps 1.
  EXPECT_EQ(cloth.linkCount, 0);
  EXPECT_FLOAT_EQ(cloth.linkScale, 1.0f);
}

// From version 8 the name line is kept and the bone-index column is gone, so boneIndex is -1.
// Version 8 has nine columns, version 13 seventeen plus links, and version 17 twenty plus spare
// and scale sections.
TEST(ClothSetup, LaterVersionsNameBonesLinkThemAndAddColumns) {
  const std::string v8 =
      "version\n8\ncount\n1\nbones\nhair_1\n0.5,0.9,32,0.1,1,0,0,0.5,2\ncollide\n0\n";
  CInStreamMemory in8 = over(v8);
  CClothSim cloth;
  cloth.load(in8);
  ASSERT_EQ(cloth.boneSimCount, 1);
  EXPECT_STREQ(cloth.boneSims[0].boneName, "hair_1");
  EXPECT_EQ(cloth.boneSims[0].boneIndex, -1);
  EXPECT_FLOAT_EQ(cloth.boneSims[0].tipOffset.z, 0.5f);

  const std::string v13 =
      "version\n13\ncount\n2\nbones\n"
      "tail_1\n0.5,0.9,32,0.1,1,0,0,0.5,2,0.1,-1,1,-2,2,0.4,0.7,1\n"
      "tail_2\n0.5,0.9,32,0.1,1,0,0,0.5,2,0.1,-1,1,-2,2,0.4,0.7,0\n"
      "collide\n0\nlinks\n1\n\"tail_1\",\"tail_2\",0.75\n";
  CInStreamMemory in13 = over(v13);
  // The same object is reloaded, and the count goes from 1 to 2, so a load replaces the earlier
  // bones instead of appending to them.
  cloth.load(in13);
  ASSERT_EQ(cloth.boneSimCount, 2);
  // Columns 13 and 14 (-2, 2) are secondLimit, column 15 (0.4) is groundFriction, and column 17
  // (1) is angleLimitsOn.
  EXPECT_FLOAT_EQ(cloth.boneSims[0].secondLimit[1], 2.0f);
  EXPECT_FLOAT_EQ(cloth.boneSims[0].groundFriction, 0.4f);
  EXPECT_EQ(cloth.boneSims[0].angleLimitsOn, 1);
  ASSERT_EQ(cloth.linkCount, 1);
  EXPECT_STREQ(cloth.links[0].firstName, "tail_1");
  EXPECT_STREQ(cloth.links[0].secondName, "tail_2");
  EXPECT_FLOAT_EQ(cloth.links[0].length, 0.75f);

  const std::string v17 =
      "version\n17\ncount\n1\nbones\n"
      "skirt\n0.5,0.9,32,0.1,1,0,0,0.5,2,0.1,-1,1,-2,2,0.4,0.7,1,1,0.2,1\n"
      "collide\n0\nlinks\n0\nspare\n9\nscale\n1.5\n";
  CInStreamMemory in17 = over(v17);
  cloth.load(in17);
  EXPECT_EQ(cloth.boneSims[0].segmentCollisionsOn, 1);
  EXPECT_FLOAT_EQ(cloth.boneSims[0].segmentRadius, 0.2f);
  EXPECT_EQ(cloth.boneSims[0].verlet, 1);
  EXPECT_EQ(cloth.spareInt, 9);
  EXPECT_FLOAT_EQ(cloth.linkScale, 1.5f);

  // A count the text cannot hold reads as none.
  CInStreamMemory huge = over("version\n8\ncount\n2000000000\nbones\n");
  // The previous load left one bone, and this load ends with none, so nothing from the earlier
  // load survives it.
  cloth.load(huge);
  EXPECT_EQ(cloth.boneSimCount, 0);
}

// Version 1 packs a bone into one line of 20 columns and version 5 into 19. Versions 11 and later
// give each field its own labelled line.
TEST(SoftBodySetup, VersionsOneFiveElevenAndThirteen) {
  String error;
  CSoftBodySim soft;
  CInStreamMemory v1 = over(
      "version\n1\ncount\n1\ncaption\npelvis\n"
      "0,0,0,0,7,3,4,0,7,0,-0.5,0.5,-1,1,0,0,7,0.2,0.3,0.4\n");
  ASSERT_TRUE(soft.load(v1, error));
  ASSERT_EQ(soft.bodyCount, 1);
  const CSoftBodyBone& p = *soft.bones[0];
  EXPECT_STREQ(p.name, "pelvis");
  EXPECT_FLOAT_EQ(p.tipOffset.x, 3.0f);
  EXPECT_FLOAT_EQ(p.limits[1][1], 1.0f);
  EXPECT_FLOAT_EQ(p.sizes[2], 0.4f);
  // The tip columns 3, 4 and 0 make a length of 5, and half of that is 2.5.
  EXPECT_FLOAT_EQ(p.bodyOffset.z, 2.5f);  // half the tip offset's length

  CInStreamMemory v5 = over(
      "version\n5\ncount\n1\ncaption\nthigh\n"
      "0,-1,0,3,-0.5,0.5,-1,1,0,-0.5,0,0.3,0.3,1,20,1,0,0.7,2\n");
  ASSERT_TRUE(soft.load(v5, error));
  const CSoftBodyBone& t = *soft.bones[0];
  EXPECT_FLOAT_EQ(t.tipOffset.y, -1.0f);
  // Version 5 reads the body offset from its own columns instead of deriving it from the tip.
  EXPECT_FLOAT_EQ(t.bodyOffset.y, -0.5f);
  EXPECT_FLOAT_EQ(t.mass, 20.0f);
  EXPECT_EQ(t.jointType, 1);
  EXPECT_EQ(t.hingeAxis, 0);
  EXPECT_EQ(t.shape, 2);

  const std::string bone13 =
      "tip\n0,0,1\nl1\n-1,1\nl2\n-2,2\nl3\n-3,3\noffset\n0,0,0.5\nsizes\n0.2,0.2,1\nmass\n12\n"
      "joint\n2,0\nshape\n3\npinned\n1\nmotor\n1\n";
  // bone13 is reused for versions 11, 13 and 8, so any difference in the results comes from the
  // version alone.
  CInStreamMemory v11 = over("version\n11\ncount\n1\ncaption\nhead\n" + bone13);
  ASSERT_TRUE(soft.load(v11, error));
  EXPECT_EQ(soft.pairCount, 0);  // no pairs before version 12
  EXPECT_FLOAT_EQ(soft.bones[0]->limits[2][0], -3.0f);
  EXPECT_FLOAT_EQ(soft.bones[0]->mass, 12.0f);
  EXPECT_EQ(soft.bones[0]->pinned, 1);
  EXPECT_EQ(soft.bones[0]->motorOn, 1);
  EXPECT_FLOAT_EQ(soft.bones[0]->fixedJointParameters[0], 0.5f);  // the default before version 13

  CInStreamMemory v13 = over("version\n13\ncount\n1\ncaption\nhead\n" + bone13 +
                             "fixed\n0.25,0.05\npairs\n1\ncaption\nfirst\nhand_L\nsecond\nhand_R\n");
  ASSERT_TRUE(soft.load(v13, error));
  EXPECT_FLOAT_EQ(soft.bones[0]->fixedJointParameters[1], 0.05f);
  ASSERT_EQ(soft.pairCount, 1);
  EXPECT_STREQ(soft.pairs[0]->first, "hand_L");
  EXPECT_STREQ(soft.pairs[0]->second, "hand_R");

  CInStreamMemory v8 = over("version\n8\ncount\n1\ncaption\nhead\n" + bone13);
  ASSERT_TRUE(soft.load(v8, error));
  // The text still says 12, so the value comes from the version and not from the file.
  EXPECT_FLOAT_EQ(soft.bones[0]->mass, 16.0f);  // version 8 forces 16 pounds
}

TEST(SoftBodySetup, FilesPastTheBodyAndPairLimitsAreRejected) {
  String error;
  CSoftBodySim soft;
  // The body count is checked before any body is read. A refusal names the count found and leaves
  // the count at zero.
  CInStreamMemory bodies = over("version\n11\ncount\n33\ncaption\n");
  EXPECT_FALSE(soft.load(bodies, error));
  EXPECT_STREQ(error, "CSoftBodySim::load - 33 bodies, at most 32");
  EXPECT_EQ(soft.bodyCount, 0);
  // Version 12 adds the pairs section. With zero bodies, the pairs limit of 10 is reached
  // directly.
  CInStreamMemory pairs = over("version\n12\ncount\n0\ncaption\npairs\n11\ncaption\n");
  EXPECT_FALSE(soft.load(pairs, error));
  EXPECT_STREQ(error, "CSoftBodySim::load - 11 welded pairs, at most 10");
  EXPECT_EQ(soft.pairCount, 0);
}

// Sizes written by the exporter's writer, then made hostile: a size the
// writer gives as 777 becomes the text in `hostile`. The bad bone is the
// last of two, so the one before it has been built when the refusal comes.
TEST(SoftBodySetup, NegativeOrInfiniteSizesOfTheBonesShapeAreRefused) {
  // One row per shape and size triple, with the message a refusal must give.
  struct Case {
    int shape;
    float sizes[3];
    const char* hostile;   // replaces "777.000000"
    const char* error;     // empty: the file loads
  };
  // By these rows, shape 0 refuses a negative or infinite value at any index but accepts 0 at
  // index 2. Shape 1 refuses a negative size 0 and an infinite size 2 but loads with -1 at indices
  // 1 and 2. Shapes 2 and 3 refuse negatives at indices 0 and 2. Shape 2 accepts a negative index
  // 1.
  const Case cases[] = {
      {0, {0.4f, -0.5f, 1.0f}, "", "CSoftBodySim::load - bone 'hand' has size 1 of -0.5"},
      {0, {0.4f, 0.4f, -1.0f}, "", "CSoftBodySim::load - bone 'hand' has size 2 of -1"},
      {0, {0.4f, 0.4f, 0.0f}, "", ""},   // size 2 of 0: the tip length
      {0, {0.4f, 777.0f, 1.0f}, "1e999", "CSoftBodySim::load - bone 'hand' has size 1 of inf"},
      {0, {777.0f, 0.4f, 1.0f}, "-1e999", "CSoftBodySim::load - bone 'hand' has size 0 of -inf"},
      {1, {-0.2f, 0.2f, 0.2f}, "", "CSoftBodySim::load - bone 'hand' has size 0 of -0.2"},
      {1, {0.2f, -1.0f, -1.0f}, "", ""},   // a sphere has a diameter only
      {1, {0.2f, 0.2f, 777.0f}, "1e999", "CSoftBodySim::load - bone 'hand' has size 2 of inf"},   // the box mass
      {2, {-0.4f, 0.4f, 1.2f}, "", "CSoftBodySim::load - bone 'hand' has size 0 of -0.4"},
      {2, {0.4f, -0.4f, 1.2f}, "", ""},
      {2, {0.4f, 0.4f, -1.2f}, "", "CSoftBodySim::load - bone 'hand' has size 2 of -1.2"},
      {3, {0.3f, 0.3f, -0.6f}, "", "CSoftBodySim::load - bone 'hand' has size 2 of -0.6"},
      {3, {-0.3f, 0.3f, 0.6f}, "", "CSoftBodySim::load - bone 'hand' has size 0 of -0.3"},
  };
  for (const Case& c : cases) {
    SSoftBodyBoneText arm, hand;
    arm.name = "arm";
    hand.name = "hand";
    hand.shape = c.shape;
    for (int i = 0; i < 3; ++i) hand.sizes[i] = c.sizes[i];
    // The writer prints sizes with six decimals, so 777 appears as "777.000000", which is 10
    // characters. "1e999" overflows a float, so it reads as inf.
    std::string text = writeSoftBodyText({arm, hand});
    if (c.hostile[0]) text.replace(text.find("777.000000"), 10, c.hostile);
    CInStreamMemory in = over(text);
    CSoftBodySim soft;
    String error;
    const bool loaded = soft.load(in, error);
    const std::string why = static_cast<const char*>(error);
    EXPECT_EQ(loaded, !c.error[0]) << c.shape << ": " << why;
    if (c.error[0]) {
      EXPECT_EQ(why, c.error);
      // The refusal also drops "arm", which was already built, so no bone is left at all.
      EXPECT_EQ(soft.bodyCount, 0);
      EXPECT_EQ(soft.bones[0], nullptr);
    } else {
      EXPECT_EQ(soft.bodyCount, 2);
    }
  }
}

TEST(SoftBodySetup, LoadsThroughTheSetupCacheByName) {
  // Resetting at both ends keeps this chunk from reaching other tests.
  CSkeletalSimFileCache::reset();
  const std::vector<uint8_t> payload =
      writeSkeletalSimChunkPayload("version\n12\ncount\n0\ncaption\npairs\n0\ncaption\n");
  CInStreamMemory chunk(payload.data(), int(payload.size()));
  CSkeletalSimFileCache::packageHandler(0, "hero.sbs", chunk);
  String error;
  CSoftBodySim soft;
  // The chunk was registered as "hero.sbs", and lookup ignores case.
  EXPECT_TRUE(soft.load("HERO.sbs", error));
  EXPECT_EQ(CSoftBodySim::currentVersion, 12);
  EXPECT_FALSE(soft.isSBSActive());
  CClothSim cloth;
  // A name the cache lacks fails with the error text and does not fall through to a disc read.
  EXPECT_FALSE(cloth.load("hero.jug", error));
  EXPECT_STREQ(error, "Can't find file hero.jug");
  CSkeletalSimFileCache::reset();
}

}  // namespace
