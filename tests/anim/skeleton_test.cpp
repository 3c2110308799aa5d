/*
 * Tests CSkeleton on a hand-built six-bone rig: the hash-sorted matchup lists, bone, range and
 * variable lookups, and the parent-step count between a bone and an ancestor. It also loads ".atb"
 * transition tables written by the test writer, which append to the skeleton's table, and ".skb"
 * files cut short inside the bone table. Bad versions, impossible counts and short files are
 * checked through the fatal report text captured by fatalMessageOf.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "fatal_capture.h"
#include "tools/atb_writer.h"
#include "tools/skb_writer.h"

namespace {

// root(0) - spine(1) - { lArm(2) - lHand(3), rArm(4), Spine(5) }, arms mirrored.
void buildRig(CSkeleton& s) {
  // The hash ignores case, so "spine" and "Spine" collide. This lets the tests cover duplicate
  // names and stable ordering among them.
  const char* names[] = {"root", "spine", "lArm", "lHand", "rArm", "Spine"};
  const int parents[] = {-1, 0, 1, 2, 1, 1};
  const int mirrors[] = {-1, -1, 4, -1, 2, -1};
  // Bones are ordered depth-first, so bone i's subtree is the index range i to last[i]. For
  // example, spine's subtree runs from 1 to 5.
  const int last[] = {5, 5, 3, 3, 4, 5};
  s.boneCount = 6;
  std::snprintf(s.name, sizeof s.name, "rig.skl");
  for (int i = 0; i < 6; ++i) {
    SSkeletonBone& b = s.bones[i];
    std::snprintf(b.name, sizeof b.name, "%s", names[i]);
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    b.parent = parents[i];
    b.mirror = mirrors[i];
    b.lastDescendant = last[i];
    b.canonical.identity();
    // Storing i + 1 here shows which bone's canonical matrix a matchup copied.
    b.canonical.m[0][0] = float(i + 1);  // tells the matrices apart
  }
}

TEST(Skeleton, MatchupListsAreSortedAndTheMirrorListKeepsTheBonesOwnIndex) {
  CSkeleton s;
  buildRig(s);
  // Each list is sorted by hash. A mirror-list entry takes its hash and matrix from the bone's
  // mirror, if it has one, but keeps its own bone index.
  s.computeBoneMatchupLists();
  for (int i = 1; i < 6; ++i) {
    EXPECT_LE(s.matchupList[i - 1].hash, s.matchupList[i].hash);
    EXPECT_LE(s.mirrorMatchupList[i - 1].hash, s.mirrorMatchupList[i].hash);
  }
  for (int i = 0; i < 6; ++i) {
    const SBoneMatchup& m = s.matchupList[i];
    EXPECT_EQ(m.hash, s.bones[m.bone].hash);
    EXPECT_EQ(m.canonical.m[0][0], float(m.bone + 1));
    const SBoneMatchup& r = s.mirrorMatchupList[i];
    const int source = s.bones[r.bone].mirror >= 0 ? s.bones[r.bone].mirror : r.bone;
    EXPECT_EQ(r.hash, s.bones[source].hash) << r.bone;
    EXPECT_EQ(r.canonical.m[0][0], float(source + 1));
  }
  // "spine" and "Spine" share a hash: bone order is kept among them.
  int seen = 0;
  for (int i = 0; i < 6; ++i)
    if (s.matchupList[i].hash == s.bones[1].hash) {
      EXPECT_EQ(s.matchupList[i].bone, seen++ == 0 ? 1 : 5);
    }
}

TEST(Skeleton, LookupsFindTheFirstMatchAndMissWithTheirOwnAnswers) {
  CSkeleton s;
  buildRig(s);
  char error[256] = "";
  EXPECT_EQ(s.findBoneByName("SPINE"), 1);  // duplicate names: the lower index
  // With a buffer given, a miss writes its message there.
  EXPECT_EQ(s.findBoneByName("tail", error, sizeof error), -1);
  EXPECT_STREQ(error, "Can't find bone tail in skeleton rig.skl!");
  EXPECT_EQ(s.findBoneByNameHash(s.bones[4].hash), 4);
  EXPECT_EQ(s.findBoneByNameHash(0x1234, error, sizeof error), -1);
  // The hash is printed in hex without a prefix: 0x1234 gives "1234".
  EXPECT_STREQ(error, "Can't find bone with hash 1234 in skeleton rig.skl!");
  s.ranges.resize(2);
  s.ranges[0].name = "Walk";
  s.ranges[0].identifier = 7;
  s.ranges[1].name = "run";
  s.ranges[1].identifier = 9;
  EXPECT_EQ(s.findRangeByName("RUN"), 9);
  // A range miss returns 0, not -1.
  EXPECT_EQ(s.findRangeByName("jump", error, sizeof error), 0);
  EXPECT_STREQ(error, "Can't find range \"jump\" in skeleton 'rig.skl'");
  EXPECT_EQ(s.getRangeDefByValue(7), &s.ranges[0]);
  EXPECT_EQ(s.getRangeDefByValue(8), nullptr);
  // An empty name gets defaults 0 and maximum 1. Lookups ignore case, and an empty or null name
  // finds nothing.
  SAnimationVarDef* v = s.addVariableDef(String());
  EXPECT_EQ(v->defaultValue, 0.0f);
  EXPECT_EQ(v->maximum, 1.0f);
  std::snprintf(v->name, sizeof v->name, "lookAtPosX");
  EXPECT_EQ(s.getVariableDefByName("LOOKATPOSX"), v);
  EXPECT_EQ(s.getVariableDefByName(""), nullptr);
  EXPECT_EQ(s.getVariableDefByName(nullptr), nullptr);
  EXPECT_EQ(s.getVariableDefByIndex(0), v);
}

TEST(Skeleton, BoneBranchLevelCountsParentSteps) {
  CSkeleton s;
  buildRig(s);
  // Steps are counted from the bone up to the ancestor. For 3 to -1, the path lHand, lArm, spine,
  // root, past the root is 4 steps. Root to -1 is 1.
  EXPECT_EQ(s.boneBranchLevel(0, -1), 1);
  EXPECT_EQ(s.boneBranchLevel(3, 3), 0);
  EXPECT_EQ(s.boneBranchLevel(3, 1), 2);
  EXPECT_EQ(s.boneBranchLevel(3, -1), 4);
  // rArm (4) is not on lHand's chain, so the answer is -1.
  EXPECT_EQ(s.boneBranchLevel(3, 4), -1);  // not an ancestor
}

TEST(TransitionTable, RowsOfHeaderAndCellsAreAppended) {
  std::vector<SAtbRow> rows(2);
  rows[0].header.name = "idle";
  rows[0].header.parameters[0] = 0.5f;
  rows[1].header.name = "walk";
  for (auto& r : rows) r.cells = {{"a", {1.0f, 2.0f}}, {"b", {3.0f, 4.0f}}};
  const std::vector<uint8_t> bytes = writeAtbFile(rows);
  // Two rows, each a header with two cells, make 824 bytes.
  EXPECT_EQ(bytes.size(), 824u);
  CSkeleton s;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  s.loadStreamBinary_ATB(in, "rig");
  ASSERT_EQ(s.transitionTable.size(), 2u);
  EXPECT_TRUE(s.hasTransitions);
  EXPECT_STREQ(s.transitionTable[0].name, "idle");
  EXPECT_EQ(s.transitionTable[0].parameters[0], 0.5f);
  // Only parameters[0] was set, yet parameters[1] reads 0.2.
  EXPECT_EQ(s.transitionTable[0].parameters[1], 0.2f);
  ASSERT_EQ(s.transitionTable[1].children.size(), 2u);
  EXPECT_STREQ(s.transitionTable[1].children[1].name, "b");
  EXPECT_EQ(s.transitionTable[1].children[1].parameters[1], 4.0f);

  // A second table appends; an empty one changes nothing.
  CInStreamMemory again(bytes.data(), int(bytes.size()));
  // A second load appends its rows, taking the table from 2 to 4.
  s.loadStreamBinary_ATB(again, "rig");
  EXPECT_EQ(s.transitionTable.size(), 4u);
  const std::vector<uint8_t> empty = writeAtbFile({});
  CSkeleton t;
  CInStreamMemory none(empty.data(), int(empty.size()));
  t.loadStreamBinary_ATB(none, "rig");
  EXPECT_FALSE(t.hasTransitions);
}

TEST(TransitionTable, WrongVersionsAndImpossibleRowCountsAreFatal) {
  // The second argument is the written version, and the loader accepts only 1.
  const std::vector<uint8_t> wrong = writeAtbFile({}, 2);
  CSkeleton s;
  EXPECT_EQ(fatalMessageOf([&] {
              CInStreamMemory in(wrong.data(), int(wrong.size()));
              s.loadStreamBinary_ATB(in, "rig");
            }),
            "CSkeleton::loadStreamBinary_ATB - Bad version 2 must be 1");
  std::vector<uint8_t> huge = writeAtbFile({});
  // These bytes become 0x7FFFFFFF read little-endian, a row count the file cannot hold. The load
  // is fatal, and the table stays empty.
  huge[4] = 0xFF;
  huge[5] = 0xFF;
  huge[6] = 0xFF;
  huge[7] = 0x7F;
  EXPECT_NE(fatalMessageOf([&] {
              CInStreamMemory in(huge.data(), int(huge.size()));
              s.loadStreamBinary_ATB(in, "rig");
            }),
            "");
  EXPECT_TRUE(s.transitionTable.empty());
}

TEST(SkeletonBoneTable, ACutInsideItIsAShortFileNotBadIndices) {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  // A file with no bones ends in 28 bytes, so the bone table starts that far before the end.
  const size_t tableStart = writeSkbFile(f).size() - 28;   // the empty tail: counts, head and eyes
  SSkbBone root, spine, head;
  root.name = "root";
  root.lastDescendant = 2;
  spine.name = "spine";
  spine.parent = 0;
  spine.lastDescendant = 2;
  head.name = "head";
  head.parent = 1;
  head.lastDescendant = 2;
  f.bones = {root, spine, head};
  const std::vector<uint8_t> good = writeSkbFile(f);
  constexpr size_t kBoneBytes = 76;
  ASSERT_EQ(good.size(), tableStart + 3 * kBoneBytes + 28);
  const auto loadCut = [&](size_t n) {
    return fatalMessageOf([&] {
      CSkeleton s;
      CInStreamMemory in(good.data(), int(n));
      s.loadStreamBinary(in, "rig");
    });
  };
  // Every cut that lands inside the third 76-byte bone record is reported as bones that do not
  // fit, not read as partial indices.
  for (size_t n = tableStart + 2 * kBoneBytes; n < tableStart + 3 * kBoneBytes; ++n)
    ASSERT_EQ(loadCut(n), "CSkeleton::loadStreamBinary - 3 bones do not fit in skeleton rig") << n;
  // Whole bones with the rest of the file missing read as empty tables.
  EXPECT_EQ(loadCut(tableStart + 3 * kBoneBytes), "");
  EXPECT_EQ(loadCut(good.size()), "");
}

}  // namespace
