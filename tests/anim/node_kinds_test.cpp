/*
 * Tests the animation graph's node kinds on a two-bone skeleton whose bones mirror each other: raw
 * file playback with clamping, reversal and mirroring, crossfades driven by one variable, layers,
 * reference nodes and a single-frame hold. The fixture builds the skeleton for each test. It makes
 * animation files by writing them to bytes and loading them back. Every file and node is kept in
 * an owning vector, so the raw pointers the helpers return stay valid until the test ends. play()
 * fills the pose with fixed values before each request, so any bone a node leaves untouched shows
 * up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/string_utils.h"
#include "tools/ani_writer.h"

namespace {

// Two bones, "left" and "right", mirrors of each other.
class NodeKinds : public testing::Test {
protected:
  void SetUp() override {
    initAnimationSystemClasses();
    const char* names[] = {"left", "right"};
    skeleton.boneCount = 2;
    for (int i = 0; i < 2; ++i) {
      std::snprintf(skeleton.bones[i].name, 24, "%s", names[i]);
      skeleton.bones[i].hash = computeStringHashIgnoreCase(names[i], 0);
      skeleton.bones[i].parent = -1;
      // Bone 0 mirrors bone 1 and bone 1 mirrors bone 0, so a mirrored request reads the other
      // bone's track.
      skeleton.bones[i].mirror = 1 - i;
      skeleton.bones[i].lastDescendant = i;
      skeleton.bones[i].canonical.identity();
    }
    skeleton.computeBoneMatchupLists();
    skeleton.allBones.reset(&skeleton, -1, 1.0f);
    // The variable is added with an empty name, which is then written into its name buffer.
    speed = skeleton.addVariableDef(String());
    std::snprintf(speed->name, 24, "speed");
  }

  // Translation x of "left" = frame + offset, of "right" = -(frame + offset);
  // the root moves `move` per frame along z.
  CSkeletalAnimationFile& file(int frames, float offset, float move = 0.0f) {
    SAniFile f;
    f.frameCount = frames;
    SAniTrack left{"left", {0, {}, -1}}, right{"right", {0, {}, -1}};
    // Only two keys, at the first and last frame, so frames in between are interpolated. For
    // example, file(10, 100) gives "left" x 100 at frame 0 and 109 at frame 9.
    for (int k : {0, frames - 1}) {
      SAniKey a;
      a.frame = k;
      a.vec[0] = float(k) + offset;
      left.list.keys.push_back(a);
      // The "right" key is the negated "left" value, so a swap of tracks shows up as a change of
      // sign.
      a.vec[0] = -a.vec[0];
      right.list.keys.push_back(a);
      SAniKey r;
      r.frame = k;
      // With move 1 and 11 frames, the root travels 10 along z from frame 0 to frame 10.
      r.vec[2] = move * float(k);
      f.rootTranslation.keys.push_back(r);
    }
    f.tracks = {left, right};
    // The vector owns the file. The reference returned below stays valid as the vector grows,
    // because the file itself does not move.
    files.push_back(std::make_unique<CSkeletalAnimationFile>());
    const std::vector<uint8_t> bytes = writeAniFile(f);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    String error;
    // EXPECT rather than ASSERT, because this helper returns a reference and a fatal assertion
    // needs a void function.
    EXPECT_TRUE(files.back()->loadStreamBinary(in, error));
    return *files.back();
  }

  CSkeletalAnimationRaw* raw(CSkeletalAnimationFile& f) {
    auto* n = new CSkeletalAnimationRaw;
    n->animationFile = &f;
    n->frameCount = f.frameCount;
    n->boneCount = skeleton.boneCount;
    nodes.emplace_back(n);
    return n;
  }

  // The node's own frame count can differ from its inputs'. The conversion test below shows it
  // scaling frame requests and rates onto the inputs.
  CSkeletalAnimationCrossfade* crossfade(std::vector<CSkeletalAnimation*> inputs, int frames) {
    auto* n = new CSkeletalAnimationCrossfade;
    n->initAnimationInputList(int(inputs.size()), inputs.data());
    const SAnimationVarDef* v = speed;
    n->initVariableInputList(1, &v);
    n->frameCount = frames;
    nodes.emplace_back(n);
    return n;
  }

  SPoseBone pose[2];
  float play(CSkeletalAnimation* node, float frame, bool mirrored = false, int bone = 0) {
    // The fixed values are overwritten only for the bones the node actually poses.
    for (SPoseBone& b : pose) b = {CQuat(0, 1, 0, 0), CVector(7, 7, 7), CVector(99, 99, 99)};
    SGetPoseInfo request;
    request.frame = frame;
    request.mirrored = mirrored;
    request.pose = pose;
    request.context = &context;
    node->getPose(request, &skeleton);
    return pose[bone].position.x;
  }

  CSkeleton skeleton;
  SAnimationVarDef* speed = nullptr;
  CAnimationVarContext context;
  std::vector<std::unique_ptr<CSkeletalAnimationFile>> files;
  std::vector<std::unique_ptr<CSkeletalAnimation>> nodes;
};

TEST_F(NodeKinds, RawNodeClampsReversesAndMirrors) {
  CSkeletalAnimationRaw* r = raw(file(10, 0.0f));
  // Frames outside 0..9 are clamped: -5 reads frame 0, and 13 reads frame 9.
  EXPECT_FLOAT_EQ(play(r, -5), 0.0f);
  EXPECT_FLOAT_EQ(play(r, 13), 9.0f);
  EXPECT_FLOAT_EQ(play(r, 4.5f), 4.5f);
  EXPECT_EQ(pose[0].scale, CVector(1, 1, 1));
  // Mirrored: "left" plays the right track, x negated.
  EXPECT_FLOAT_EQ(play(r, 3, true), 3.0f);
  EXPECT_FLOAT_EQ(pose[0].orientation.w, -1.0f);
  // Reversed playback maps frame 0 onto the last frame, whose value is 9.
  r->flags = CSkeletalAnimation::eReversed;
  EXPECT_FLOAT_EQ(play(r, 0), 9.0f);
  r->flags = CSkeletalAnimation::eMirrored;
  EXPECT_FLOAT_EQ(play(r, 3, true), 3.0f);  // mirrored twice: plain
  EXPECT_FLOAT_EQ(pose[0].orientation.w, 1.0f);
  EXPECT_FLOAT_EQ(play(r, 3, true, 1), -3.0f);
  EXPECT_EQ(r->getFPS(&context, &skeleton), 30.0f);
  // A bone set leaves the other bones alone.
  CBoneSet right;
  // A bone set holding only bone 1, so bone 0 keeps the 55 written below.
  right.reset(&skeleton, 1, 1.0f);
  SGetPoseInfo request;
  request.frame = 2;
  request.pose = pose;
  request.boneSet = &right;
  pose[0].position.x = 55;
  r->flags = 0;
  r->getPose(request, &skeleton);
  EXPECT_EQ(pose[0].position.x, 55.0f);
  EXPECT_FLOAT_EQ(pose[1].position.x, -2.0f);
}

TEST_F(NodeKinds, CrossfadeSelectsAndBlendsByTheVariable) {
  CSkeletalAnimationCrossfade* x =
      crossfade({raw(file(10, 100)), raw(file(10, 200)), raw(file(10, 300))}, 10);
  struct Case {
    float value, expect;
  } cases[] = {{0.5f, 200}, {0.75f, 250}, {1.0f, 300}, {0.0f, 100}, {5.0f, 300}, {-3.0f, 100}};
  for (const Case& c : cases) {
    context.clear();
    context.entries[0] = {speed, c.value};  // unclamped, as a hostile caller could leave it
    context.count = 1;
    EXPECT_NEAR(play(x, 0), c.expect, 1e-3f) << c.value;
  }
  // A NaN value, and any value of a variable ranging -inf..inf (which
  // normalises to NaN), select the first input. In a child process: a NaN
  // index would read far outside the inputs.
  const auto nanSelectsTheFirst = [&] {
    context.clear();
    context.entries[0] = {speed, NAN};
    context.count = 1;
    bool ok = std::fabs(play(x, 0) - 100.0f) < 1e-3f;
    speed->setRange(-INFINITY, INFINITY);
    context.clear();
    context.setValue(speed, 5.0f);
    return ok && std::fabs(play(x, 0) - 100.0f) < 1e-3f;
  };
  // The threadsafe style re-runs the test binary for the child. The previous style is restored
  // afterwards so later tests keep it.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if both NaN cases select the first input. A crash or a wrong value
  // fails this expectation without ending the whole run.
  EXPECT_EXIT(std::exit(nanSelectsTheFirst() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  // With a single input, every value selects it: offset 40 plus frame 2 gives 42.
  CSkeletalAnimationCrossfade* one = crossfade({raw(file(10, 40))}, 10);
  for (float v : {0.0f, 0.3f, 1.0f}) {
    context.setValue(speed, v);
    EXPECT_FLOAT_EQ(play(one, 2), 42.0f);
  }
}

TEST_F(NodeKinds, CrossfadeConvertsFramesAndRatesToItsInputs) {
  // 31 node frames over a 61-frame input: frame 10 becomes 10 × 60 / 30 = 20, and the rate 30
  // becomes 30 × 30 / 60 = 15.
  CSkeletalAnimationCrossfade* x = crossfade({raw(file(61, 0))}, 31);
  EXPECT_FLOAT_EQ(play(x, 10), 20.0f);
  EXPECT_FLOAT_EQ(x->getFPS(&context, &skeleton), 15.0f);
  // A node of one frame asks frame 0 instead of dividing by zero.
  CSkeletalAnimationCrossfade* single = crossfade({raw(file(61, 0))}, 1);
  EXPECT_FLOAT_EQ(play(single, 0), 0.0f);
  EXPECT_FALSE(std::isnan(single->getFPS(&context, &skeleton)));
}

TEST_F(NodeKinds, CanceledMovementOfAMovingAndAStandingInputScalesByWeight) {
  CSkeletalAnimationCrossfade* x = crossfade({raw(file(11, 0, 1.0f)), raw(file(11, 0, 0.0f))}, 11);
  // 0.25 puts three quarters of the weight on the moving input. Its 10 units over frames 0..10
  // therefore sum to 7.5 along z.
  context.setValue(speed, 0.25f);
  CVector m;
  CQuat q;
  EXPECT_EQ(x->sumCanceledMovement(0, 10, m, q, false, &context, &skeleton), 1);
  EXPECT_NEAR(m.z, 7.5f, 1e-4f);
  EXPECT_NEAR(m.x, 0.0f, 1e-6f);
}

TEST_F(NodeKinds, LayerAddsTheLayersDifferenceFromItsReference) {
  CSkeletalAnimationRaw* base = raw(file(10, 0));
  CSkeletalAnimationRaw* same = raw(file(10, 50));
  auto* layer = new CSkeletalAnimationLayer;
  nodes.emplace_back(layer);
  // With layer type 1, the inputs are base, layer and reference, and the pose is base plus layer
  // minus reference.
  layer->layerType = 1;
  CSkeletalAnimation* in[3] = {base, same, same};
  layer->initAnimationInputList(3, in);
  EXPECT_FLOAT_EQ(play(layer, 4), 4.0f);  // layer equals reference: nothing added
  CSkeletalAnimationRaw* reference = raw(file(10, 20));
  CSkeletalAnimation* in2[3] = {base, same, reference};
  layer->initAnimationInputList(3, in2);
  // Base 4 plus 50 - 20 gives 34.
  EXPECT_FLOAT_EQ(play(layer, 4), 34.0f);  // base 4 + (50 - 20) at frame 0
}

TEST_F(NodeKinds, ReferenceNodesWithoutTargetsOrInCyclesGiveTheIdentity) {
  CSkeletalAnimationInstance lost;
  // With no target, the node gives position 0 and the rate 30.
  EXPECT_EQ(play(&lost, 3), 0.0f);
  EXPECT_EQ(lost.getFPS(&context, &skeleton), 30.0f);
  CSkeletalAnimationHierarchyOutput graph;
  auto* loop = new CSkeletalAnimationHierarchyInstance;
  graph.nodes.push_back(loop);
  loop->ownerGraph = &graph;
  // The instance points at its own graph, so the graph is a cycle, and playing it still gives the
  // identity.
  loop->setHierarchy(&graph);
  graph.root = loop;
  EXPECT_EQ(play(&graph, 3), 0.0f);
  CSkeletalAnimationSingleFrame hold;
  CSkeletalAnimation* in[1] = {raw(file(11, 0))};
  hold.initAnimationInputList(1, in);
  const SAnimationVarDef* v = speed;
  hold.initVariableInputList(1, &v);
  context.setValue(speed, 0.5f);
  // The variable picks the frame, not the request: 0.5 × (11 - 1) = 5.
  EXPECT_FLOAT_EQ(play(&hold, 9), 5.0f);
}

}  // namespace
