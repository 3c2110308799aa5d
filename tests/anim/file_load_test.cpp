/*
 * Builds small skeleton, transition-table and animation files in a test disc tree, mounts it, and
 * checks what the skeleton and animation loaders find there. It also checks what they do when a
 * file is missing or a path tries to leave its folder. Each file is written by a tools writer and
 * added under the folder the loader searches, and the tree is mounted before any load.
 */
#include <gtest/gtest.h>

#include "anim/skeleton.h"
#include "anim/skeleton_animation.h"
#include "anim/skeleton_graph.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "host/disc_test_tree.h"
#include "tools/ani_writer.h"
#include "tools/atb_writer.h"
#include "tools/skb_writer.h"

namespace {

// Registers the node classes, then copies the class registry's hash and latest version in registry
// order, so the file's class table matches what the loader compares it with.
SSkbFile oneBoneSkeleton(const char* bone) {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  SSkbBone b;
  b.name = bone;
  // Bones carry a case-insensitive hash of their name alongside the name itself.
  b.hash = computeStringHashIgnoreCase(bone, 0);
  f.bones = {b};
  return f;
}

TEST(AssetFiles, SkeletonsKeyframesAndTheirMissingFiles) {
  DiscTestTree tree;
  // A load asks for "hero.skl" but reads the binary skeleton "skeletal/hero.skb" and its table
  // "skeletal/hero.atb".
  tree.add("skeletal/hero.skb", writeSkbFile(oneBoneSkeleton("pelvis")));
  std::vector<SAtbRow> rows(1);
  rows[0].header.name = "idle";
  rows[0].cells = {{"idle", {0.1f, 0.3f}}};
  tree.add("skeletal/hero.atb", writeAtbFile(rows));
  tree.add("skeletal/placeholder.skb", writeSkbFile(oneBoneSkeleton("stand-in")));
  SAniFile ani;
  ani.frameCount = 12;
  ani.tracks.push_back({"pelvis", {0, {SAniKey()}, -1}});
  tree.add("animations/walk.ani", writeAniFile(ani));
  ASSERT_TRUE(tree.mount());

  String error;
  CStrList warnings;
  CSkeleton hero;
  EXPECT_TRUE(hero.load("hero.skl", error, warnings));
  EXPECT_STREQ(hero.name, "hero.skl");
  EXPECT_STREQ(hero.bones[0].name, "pelvis");
  ASSERT_EQ(hero.transitionTable.size(), 1u);
  // The second parameter of the only cell, 0.3, comes through from the table row written above.
  EXPECT_EQ(hero.transitionTable[0].children[0].parameters[1], 0.3f);

  // A missing skeleton is the placeholder under the requested name; its
  // missing transition table is reported but not a failure.
  CSkeleton ghost;
  String ghostError;
  EXPECT_TRUE(ghost.load("ghost", ghostError, warnings));
  EXPECT_STREQ(ghost.name, "ghost.skl");
  EXPECT_STREQ(ghost.bones[0].name, "stand-in");
  EXPECT_STREQ(ghostError, "Can't open 'skeletal\\ghost.atb'");
  CSkeleton outside;
  // A relative path that climbs out of the skeletal folder is not followed: the load still
  // succeeds, but with the placeholder's bones.
  EXPECT_TRUE(outside.load("../skeletal/hero", error, warnings));
  EXPECT_STREQ(outside.bones[0].name, "stand-in");  // no path leaves the folder

  CSkeletalAnimationFile walk;
  EXPECT_TRUE(walk.loadBinary("walk.ani", error));
  EXPECT_STREQ(walk.name, "walk.ani");
  EXPECT_EQ(walk.frameCount, 12);
  CSkeletalAnimationFile run;
  // A missing animation fails the load, names the file it tried in the error, and leaves the name
  // empty.
  EXPECT_FALSE(run.loadBinary("run.ani", error));
  EXPECT_STREQ(error, "Can't open 'animations\\run.ani'");
  EXPECT_STREQ(run.name, "");
}

}  // namespace
