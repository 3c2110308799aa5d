/*
 * Exercises the binary skeleton loader on files built in memory by the .skb writer: bones, ranges,
 * variables, output and library graphs, and how node inputs, events and variable references turn
 * into pointers. A fixture registers the node classes and supplies a consistent four-bone file and
 * a four-node graph; each test copies these and alters one part, then loads the bytes through a
 * memory stream. Inconsistent files are expected to end in a fatal report, caught as text by the
 * fatal capture helper, and cut or corrupted files must end either in a load or in such a report.
 * One case runs in a child process so that a runaway load cannot take down the test run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "fatal_capture.h"
#include "tools/skb_writer.h"

namespace {

class SkeletonFile : public testing::Test {
protected:
  // Each test needs the class registry filled before building a file, since the file's class table
  // is copied from it.
  void SetUp() override { initAnimationSystemClasses(); }

  static int hashOf(const CEntityClassType& t) { return t.nameHash; }

  // Builds a node record stamped with its class's hash and latest file version, as the loader
  // expects for a known class.
  static SSkbNode node(const CEntityClassType& type, const char* name) {
    SSkbNode n;
    n.classHash = type.nameHash;
    n.classVersion = type.latestFileVersion;
    n.name = name;
    return n;
  }

  // Four bones: root, spine, and two arms under spine that mirror each other (2 and 3). Each
  // lastDescendant is the index closing that bone's subtree: root and spine end at 3, each arm at
  // itself. The second range's 40-character name checks truncation on load, and the head is bone
  // 1.
  static SSkbFile baseFile() {
    SSkbFile f;
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i) {
      const CEntityClassType* t = gSkeletalBlendClassTypeRegistry->types[i];
      f.classes.push_back({t->nameHash, t->latestFileVersion});
    }
    f.dependencies = {"art/skin.tex", "x"};
    const char* names[] = {"root", "spine", "lArm", "rArm"};
    const int parents[] = {-1, 0, 1, 1};
    const int mirrors[] = {-1, -1, 3, 2};
    const int last[] = {3, 3, 2, 3};
    for (int i = 0; i < 4; ++i) {
      SSkbBone b;
      b.name = names[i];
      b.hash = computeStringHashIgnoreCase(names[i], 0);
      b.parent = parents[i];
      b.mirror = mirrors[i];
      b.lastDescendant = last[i];
      f.bones.push_back(b);
    }
    f.ranges = {{"walk", 5}, {std::string(40, 'r'), 6}};
    f.variables = {{"speed", 0.5f, 0.0f, 2.0f}};
    f.headBone = 1;
    return f;
  }

  // One output "run": a cross-fade of two raw nodes by "speed", the root.
  static SSkbGraph runGraph() {
    SSkbGraph g;
    g.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, "run");
    // Node indices here are the ones inputs refer to: 0 is a, 1 is b, 2 is mix, 3 is layer. In
    // each event the second field picks the record kind (1 sound, 2 effect) and the third is an
    // index into that list; kind 7 keeps 1234 as raw data. Range 5 exists in the file and 99 does
    // not.
    SSkbNode a = node(CSkeletalAnimationRaw::registryEntry, "a");
    a.filename = "run_a.ani";
    a.entryTweenTime = -1.0f;
    a.exitTweenTime = 0.0f;
    a.sounds = {{"step", "", 0.5f, 2}};
    a.effects = {{"dust", "foot", 1.0f, -1, 1}};
    a.events = {{3, 1, 0}, {4, 2, 0}, {5, 7, 1234}};
    a.ranges = {{5, 0.0f, 10.0f}, {99, 1.0f, 2.0f}};
    SSkbNode b = node(CSkeletalAnimationRaw::registryEntry, "b");
    SSkbNode x = node(CSkeletalAnimationCrossfade::registryEntry, "mix");
    x.inputs = {0, 1};
    x.variables = {0};
    SSkbNode layer = node(CSkeletalAnimationLayer::registryEntry, "layer");
    // The layer takes mix, a and b, and its extra value becomes the layer type 1.
    layer.inputs = {2, 0, 1};
    layer.extra = {1};
    g.nodes = {a, b, x, layer};
    g.root = 2;
    return g;
  }

  struct Loaded {
    std::vector<uint8_t> bytes;
    CSkeleton skeleton;
  };

  // Writes and loads the file inside the capture, returning the fatal message, or an empty string
  // if the load finished without one.
  static std::string fatalOf(const SSkbFile& f) {
    const std::vector<uint8_t> bytes = writeSkbFile(f);
    CSkeleton s;
    return fatalMessageOf([&] {
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      s.loadStreamBinary(in, "hero.skb");
    });
  }
};

// The fixture's file builders, for tests outside it.
struct SkeletonFileAccess : SkeletonFile {
  using SkeletonFile::baseFile;
  using SkeletonFile::node;
  // An empty body keeps the struct from being abstract; it exists only to re-export the fixture's
  // protected builders.
  void TestBody() override {}
};

TEST_F(SkeletonFile, LoadsBonesRangesVariablesAndGraphs) {
  SSkbFile f = baseFile();
  SSkbGraph lib;
  lib.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, "libIdle");
  lib.nodes = {node(CSkeletalAnimationLibraryOutput::registryEntry, "out")};
  lib.root = 0;
  f.library = {lib};
  SSkbGraph idle;
  idle.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, "idle");
  // The instance node finds the library graph by a case-insensitive name ("LIBIDLE" against
  // "libIdle"), and the hierarchy instance finds the output graph "run"; idle has no root (-1).
  idle.nodes = {node(CSkeletalAnimationInstance::registryEntry, "LIBIDLE"),
                node(CSkeletalAnimationHierarchyInstance::registryEntry, "run")};
  idle.root = -1;
  f.outputs = {idle, runGraph()};
  const std::vector<uint8_t> bytes = writeSkbFile(f);
  CSkeleton s;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  s.loadStreamBinary(in, "hero.skb");

  // The loaded name gets the .skl extension in place of the file's .skb.
  EXPECT_STREQ(s.name, "hero.skl");
  EXPECT_EQ(s.boneCount, 4);
  EXPECT_TRUE(s.allBones.isAllBones());
  EXPECT_EQ(s.bones[3].mirror, 2);
  // Range lookup ignores case and yields the range's value, 5; an unknown name yields 0.
  EXPECT_EQ(s.findRangeByName("WALK"), 5);
  EXPECT_EQ(s.findRangeByName("missing"), 0);
  EXPECT_EQ(s.ranges[1].name, std::string(31, 'r').c_str());  // byte 32 forced to 0
  ASSERT_EQ(s.getVariableDefinitionCount(), 1);
  EXPECT_EQ(s.getVariableDefByName("speed")->maximum, 2.0f);
  EXPECT_EQ(s.headBone, 1);
  EXPECT_EQ(s.eyeBones[0], -1);
  ASSERT_EQ(s.animationOutputs.size(), 2u);
  // Animation lookup ignores case and returns the output's index, here 1 for "run".
  EXPECT_EQ(s.findAnimationByName("RUN"), 1);
  EXPECT_EQ(s.findAnimationByName("libIdle"), -1);  // the library is not searched

  CSkeletalAnimationHierarchyOutput* run = s.animationOutputs[1];
  ASSERT_EQ(run->nodes.size(), 4u);
  auto* a = static_cast<CSkeletalAnimationRaw*>(run->nodes[0]);
  EXPECT_EQ(a->entryTweenTime, 0.2f);  // -1 in the file
  EXPECT_EQ(a->exitTweenTime, 0.0f);
  EXPECT_STREQ(a->filename, "run_a.ani");
  ASSERT_EQ(a->events.size(), 3u);
  // Sound and effect events have their index replaced by a pointer to the matching loaded record.
  EXPECT_EQ(reinterpret_cast<SSoundEventRecord*>(a->events[0].data), &a->soundEvents[0]);
  EXPECT_EQ(reinterpret_cast<SEffectEventRecord*>(a->events[1].data), &a->effectEvents[0]);
  EXPECT_EQ(a->events[2].data, 1234);
  EXPECT_EQ(a->soundEvents[0].bone, 2);
  EXPECT_EQ(a->effectEvents[0].attach, 1);
  EXPECT_STREQ(a->effectEvents[0].tag, "foot");
  EXPECT_EQ(a->ranges[0].definition, s.getRangeDefByValue(5));
  // Range 99 has no definition in the skeleton, so its pointer stays null.
  EXPECT_EQ(a->ranges[1].definition, nullptr);
  auto* mix = static_cast<CSkeletalAnimationCrossfade*>(run->nodes[2]);
  EXPECT_EQ(run->root, mix);
  ASSERT_EQ(mix->getAnimationInputCount(), 2);
  EXPECT_EQ(mix->getAnimationInput(1), run->nodes[1]);
  EXPECT_EQ(mix->getVariableInput(0), s.getVariableDefByName("speed"));
  auto* layer = static_cast<CSkeletalAnimationLayer*>(run->nodes[3]);
  EXPECT_EQ(layer->layerType, 1);
  EXPECT_EQ(layer->inputs[0], mix);
  EXPECT_EQ(layer->inputs[2], run->nodes[1]);
  // Every node of the graph points back at the graph that owns it.
  for (CSkeletalAnimation* n : run->nodes) EXPECT_EQ(n->ownerGraph, run);

  CSkeletalAnimationHierarchyOutput* idleGraph = s.animationOutputs[0];
  auto* instance = static_cast<CSkeletalAnimationInstance*>(idleGraph->nodes[0]);
  EXPECT_EQ(instance->target, s.animationLibrary[0]->root);
  EXPECT_EQ(static_cast<CSkeletalAnimationLibraryOutput*>(s.animationLibrary[0]->root)->libraryGraph,
            s.animationLibrary[0]);
  EXPECT_EQ(static_cast<CSkeletalAnimationHierarchyInstance*>(idleGraph->nodes[1])->hierarchy, run);
}

TEST_F(SkeletonFile, AGraphWithoutRootIsTheIdentityPoseAt30FramesWithoutMovement) {
  SSkbFile f = baseFile();
  SSkbGraph g;
  g.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, "still");
  f.outputs = {g};
  const std::vector<uint8_t> bytes = writeSkbFile(f);
  CSkeleton s;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  s.loadStreamBinary(in, "hero");
  SPoseBone pose[4];
  // The pose is filled with non-identity values first, so the test can see that the rootless graph
  // overwrites each of the four bones, whatever the frame.
  for (SPoseBone& b : pose) b = {CQuat(0, 1, 0, 0), CVector(5, 5, 5), CVector(1, 2, 3)};
  SGetPoseInfo request;
  request.animation = 0;
  request.frame = 17.0f;
  request.pose = pose;
  s.getPoseFrame(request);
  for (const SPoseBone& b : pose) {
    EXPECT_EQ(b.orientation, CQuat(1, 0, 0, 0));
    EXPECT_EQ(b.scale, CVector(1, 1, 1));
    EXPECT_EQ(b.position, CVector(0, 0, 0));
  }
  CVector m(9, 9, 9);
  CQuat r;
  EXPECT_EQ(s.animationOutputs[0]->getFPS(nullptr, &s), 30.0f);
  EXPECT_EQ(s.animationOutputs[0]->sumCanceledMovement(0, 10, m, r, false, nullptr, &s), 0);
  // The skeleton has a single output, so animation 1 is out of range and stops with a report.
  request.animation = 1;
  EXPECT_EQ(fatalMessageOf([&] { s.getPoseFrame(request); }),
            "CSkeleton::getPoseFrame - bogus animation 1 requested from skeleton 'hero.skl'");
}

// A hostile file: no bones at all. Its every-bone set must be empty, not the
// 256 bones that 0 .. -1 wraps to, so that the identity pose of a rootless
// graph writes nothing (a pose of MAX_BONES entries overflowed before).
TEST_F(SkeletonFile, ASkeletonWithoutBonesPosesNoBone) {
  SSkbFile f = baseFile();
  f.bones.clear();
  f.headBone = -1;
  SSkbGraph g;
  g.record = node(CSkeletalAnimationHierarchyOutput::registryEntry, "still");
  f.outputs = {g};
  const std::vector<uint8_t> bytes = writeSkbFile(f);
  CSkeleton s;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  s.loadStreamBinary(in, "empty");
  ASSERT_EQ(s.boneCount, 0);
  EXPECT_EQ(s.allBones.blockCount(), 0);
  EXPECT_TRUE(s.allBones.isAllBones());
  // A pose of MAX_BONES junk entries; the unchanged first entry shows nothing was written.
  std::vector<SPoseBone> pose(MAX_BONES, {CQuat(0, 1, 0, 0), CVector(5, 5, 5), CVector(1, 2, 3)});
  SGetPoseInfo request;
  request.animation = 0;
  request.pose = pose.data();
  s.getPoseFrame(request);
  EXPECT_EQ(pose[0].scale, CVector(5, 5, 5));
}

TEST_F(SkeletonFile, EndFrameLeavesTheExitTweenUnlessHeld) {
  CSkeletalAnimationRaw raw;
  raw.frameCount = 31;
  raw.exitTweenTime = 0.2f;
  raw.fps = 30.0f;
  // 0.2 s at 30 fps is 6 frames, so the end is the last frame 30 less 6, giving 24; holding keeps
  // the end at 30.
  EXPECT_FLOAT_EQ(raw.getEndFrame(), 24.0f);
  raw.flags = CSkeletalAnimation::eHoldWhileTweening;
  EXPECT_FLOAT_EQ(raw.getEndFrame(), 30.0f);
}

TEST_F(SkeletonFile, DeletingANodeKeepsTheOthersInOrder) {
  SSkbFile f = baseFile();
  f.outputs = {runGraph()};
  const std::vector<uint8_t> bytes = writeSkbFile(f);
  CSkeleton s;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  s.loadStreamBinary(in, "hero");
  CSkeletalAnimationHierarchyOutput* g = s.animationOutputs[0];
  std::vector<CSkeletalAnimation*> before = g->nodes;
  // Deleting a node removes it from its owning graph's list, leaving a, mix and layer in their
  // order.
  delete before[1];
  ASSERT_EQ(g->nodes.size(), 3u);
  EXPECT_EQ(g->nodes[0], before[0]);
  EXPECT_EQ(g->nodes[1], before[2]);
  EXPECT_EQ(g->nodes[2], before[3]);
}

TEST_F(SkeletonFile, InconsistentFilesStopWithTheirReports) {
  struct Case {
    const char* what;
    SSkbFile file;
    const char* message;
  };
  std::vector<Case> cases;
  {
    SSkbFile f = baseFile();
    // The same classes in another order still fail, so the loader checks order as well as count.
    std::swap(f.classes[3], f.classes[4]);
    cases.push_back({"class table in another order", f, "CSkeleton::loadStreamBinary - class registry data mismatch."});
  }
  {
    SSkbFile f = baseFile();
    f.classes.pop_back();
    cases.push_back({"class count", f, "CSkeleton::loadStreamBinary - class registry count mismatch.  9 must be 10"});
  }
  {
    SSkbFile f = baseFile();
    f.version = 35;
    cases.push_back({"version", f, "CSkeleton::loadStreamBinary - Bad version 35 must be 36"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    // The unknown hash is printed in hex with no prefix.
    g.nodes[1].classHash = 0x1234567;
    f.outputs = {g};
    cases.push_back({"unknown class", f, "Error loading skeleton hero.skb, Unknown class hash 1234567"});
  }
  {
    SSkbFile f = baseFile();
    // One more bone than the 75 allowed.
    f.boneCountOverride = 76;
    cases.push_back({"too many bones", f, "CSkeleton::loadStreamBinary - 76 bones in skeleton hero.skb, at most 75"});
  }
  {
    SSkbFile f = baseFile();
    // A parent must come before its child; bone 2 naming bone 3 is out of range.
    f.bones[2].parent = 3;
    cases.push_back({"parent after child", f,
                     "CSkeleton::loadStreamBinary - bone 2 of skeleton hero.skb has indices out of range"});
  }
  {
    SSkbFile f = baseFile();
    f.bones[3].lastDescendant = 4;
    cases.push_back({"last descendant past the end", f,
                     "CSkeleton::loadStreamBinary - bone 3 of skeleton hero.skb has indices out of range"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    // Inputs may only index the graph's four nodes, 0 to 3.
    g.nodes[2].inputs = {0, 4};
    f.outputs = {g};
    cases.push_back({"input past the nodes", f, "Animation input 4 of graph run is not a node of skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    // An out-of-range root gets the same report as an out-of-range input.
    g.root = 9;
    f.outputs = {g};
    cases.push_back({"root past the nodes", f, "Animation input 9 of graph run is not a node of skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    // Four inputs are one more than a layer accepts; the three-input layers elsewhere in this file
    // load.
    g.nodes[3].inputs = {0, 1, 2, 0};
    f.outputs = {g};
    cases.push_back({"layer with four inputs", f,
                     "Animation layer has 4 inputs, more than its kind takes, in skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    g.nodes[0].events = {{1, 1, 1}};  // one sound record only
    f.outputs = {g};
    cases.push_back({"event past its records", f, "Event 0 of animation a names record 1 of 1 in skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    // The file defines only one variable, index 0.
    g.nodes[2].variables = {1};
    f.outputs = {g};
    cases.push_back({"variable past the list", f,
                     "Variable input 1 of animation mix is not a variable of skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    f.headBone = 4;
    cases.push_back({"head past the bones", f,
                     "CSkeleton::loadStreamBinary - head and eye bones 4, -1, -1 of skeleton hero.skb are not all among "
                     "its 4 bones"});
  }
  {
    SSkbFile f = baseFile();
    // 75 is not below the bone count of 4, so the eye bone fails even though 75 bones is the
    // limit.
    f.eyeBones[0] = 2;
    f.eyeBones[1] = 75;
    cases.push_back({"eye past the bones", f,
                     "CSkeleton::loadStreamBinary - head and eye bones 1, 2, 75 of skeleton hero.skb are not all among "
                     "its 4 bones"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    g.nodes[2].inputs = {0, 2};
    f.outputs = {g};
    cases.push_back({"node its own input", f, "Animation mix of graph run takes itself as an input in skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    g.nodes[2].inputs = {0, 3};   // mix takes the layer, whose base is mix
    f.outputs = {g};
    cases.push_back({"cycle through another node", f,
                     "Animation layer of graph run takes itself as an input in skeleton hero.skb"});
  }
  {
    SSkbFile f = baseFile();
    SSkbGraph g = runGraph();
    // A single-frame node in a library graph naming itself is caught as well; the report uses the
    // graph record's name, run.
    g.nodes[0] = node(CSkeletalAnimationSingleFrame::registryEntry, "hold");
    g.nodes[0].inputs = {0};
    f.library = {g};
    cases.push_back({"library node its own input", f,
                     "Animation hold of graph run takes itself as an input in skeleton hero.skb"});
  }
  // Streaming c.what labels which case failed.
  for (const Case& c : cases) EXPECT_EQ(fatalOf(c.file), c.message) << c.what;
}

// A layer's slots past those its record filled stay unset (no reference for a
// type-1 layer with two inputs, rather than node 0, here the layer itself);
// inputs shared by several nodes, and a layer whose layer input is also its
// reference, load. Runs in a child process: a node taking itself as input
// recursed until the stack ran out.
bool layersKeepTheirUnsetSlotsUnset() {
  // Runs in the child process, where the fixture's SetUp does not run, so it registers the classes
  // itself.
  initAnimationSystemClasses();
  SSkbFile f = SkeletonFileAccess::baseFile();
  SSkbGraph g;
  g.record = SkeletonFileAccess::node(CSkeletalAnimationHierarchyOutput::registryEntry, "stack");
  SSkbNode twoInputs = SkeletonFileAccess::node(CSkeletalAnimationLayer::registryEntry, "twoInputs");
  // twoInputs fills only the first two of its slots; shared names raw twice, and mix takes raw for
  // both of its inputs.
  twoInputs.inputs = {1, 2};
  twoInputs.extra = {1};
  SSkbNode shared = SkeletonFileAccess::node(CSkeletalAnimationLayer::registryEntry, "shared");
  shared.inputs = {2, 3, 3};
  shared.extra = {1};
  SSkbNode mix = SkeletonFileAccess::node(CSkeletalAnimationCrossfade::registryEntry, "mix");
  mix.inputs = {3, 3};
  g.nodes = {twoInputs, shared, mix, SkeletonFileAccess::node(CSkeletalAnimationRaw::registryEntry, "raw")};
  g.root = 0;
  f.outputs = {g};
  const std::vector<uint8_t> bytes = writeSkbFile(f);
  CSkeleton s;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  s.loadStreamBinary(in, "hero.skb");
  const auto& nodes = s.animationOutputs[0]->nodes;
  const auto* first = static_cast<CSkeletalAnimationLayer*>(nodes[0]);
  const auto* second = static_cast<CSkeletalAnimationLayer*>(nodes[1]);
  return first->inputs[0] == nodes[1] && first->inputs[1] == nodes[2] && first->inputs[2] == nullptr &&
         second->inputs[1] == nodes[3] && second->inputs[2] == nodes[3];
}

TEST(SkeletonFileLayers, UnsetSlotsStayUnsetAndSharedInputsLoad) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style re-runs the test binary for the child; the previous style is saved and
  // put back so later tests keep it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if every slot check holds; a crash or stack overflow in the load fails
  // the expectation.
  EXPECT_EXIT(std::exit(layersKeepTheirUnsetSlotsUnset() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(SkeletonFile, NodeClassesAreRegisteredInTheirFixedOrder) {
  const char* expected[] = {"CSkeletalAnimation", "CSkeletalAnimationHierarchyOutput", "CSkeletalAnimationOutput",
                            "CSkeletalAnimationRaw", "CSkeletalAnimationCrossfade", "CSkeletalAnimationLayer",
                            "CSkeletalAnimationSingleFrame", "CSkeletalAnimationLibraryOutput",
                            "CSkeletalAnimationInstance", "CSkeletalAnimationHierarchyInstance"};
  // Layer is the only class at file version 2, and it adds exactly one property to the base
  // node's.
  const int versions[] = {3, 1, 1, 1, 1, 2, 1, 1, 1, 1};
  initAnimationSystemClasses();  // a second call changes nothing
  ASSERT_EQ(gSkeletalBlendClassTypeRegistry->count, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(gSkeletalBlendClassTypeRegistry->types[i]->name, expected[i]);
    EXPECT_EQ(gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion, versions[i]);
  }
  EXPECT_EQ(CSkeletalAnimationLayer::registryEntry.propertyCount,
            CSkeletalAnimation::registryEntry.propertyCount + 1);
  // Nodes take no entity handle slot.
  CSkeletalAnimationRaw raw;
  // A node starts with nextAnimation at -3 and a playback rate of 30.
  EXPECT_EQ(raw.nextAnimation, -3);
  EXPECT_EQ(raw.playbackRate, 30.0f);
}

}  // namespace

namespace {

// Cut-off and corrupted skeleton files end in a load or a fatal report,
// never in a read outside the data.
TEST(SkeletonFileHostile, PrefixesAndFlippedBytesNeverReadOutside) {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  // Two bones with the same name; bone 1 is a child of bone 0 and closes both subtrees.
  SSkbBone b;
  b.name = "root";
  f.bones = {b, b};
  f.bones[1].parent = 0;
  f.bones[1].lastDescendant = 1;
  f.bones[0].lastDescendant = 1;
  f.variables = {{"v", 0, 0, 1}};
  SSkbGraph g;
  g.record.classHash = CSkeletalAnimationHierarchyOutput::registryEntry.nameHash;
  SSkbNode raw;
  raw.classHash = CSkeletalAnimationRaw::registryEntry.nameHash;
  // The raw node has one sound record on bone -1 and one event naming record 1 of that kind, which
  // is its only record.
  raw.sounds = {{"s", "", 1.0f, -1}};
  raw.events = {{1, 1, 0}};
  SSkbNode mix;
  mix.classHash = CSkeletalAnimationCrossfade::registryEntry.nameHash;
  // The cross-fade reads node 0 twice and the file's only variable, so a single changed byte can
  // push either index out of range.
  mix.inputs = {0, 0};
  mix.variables = {0};
  g.nodes = {raw, mix};
  g.root = 1;
  f.outputs = {g};
  const std::vector<uint8_t> good = writeSkbFile(f);
  // The message is thrown away: a case passes as long as the load returns or ends in a report.
  const auto run = [](const std::vector<uint8_t>& bytes) {
    fatalMessageOf([&] {
      CSkeleton s;
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      s.loadStreamBinary(in, "hostile");
    });
  };
  // Every third prefix length, from no bytes up to just short of the full file.
  for (size_t n = 0; n < good.size(); n += 3) run(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
  // Each byte in turn is set to five values, giving five loads per byte of the file.
  for (size_t at = 0; at < good.size(); ++at) {
    // 0 and 1 also turn an input index into the node's own.
    for (uint8_t v : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x7F), uint8_t(0x00), uint8_t(0x01)}) {
      std::vector<uint8_t> bad = good;
      bad[at] = v;
      run(bad);
    }
  }
}

}  // namespace
