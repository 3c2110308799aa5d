// The actor's model hooks with real models: collision against its skinned
// model and its rigid model's collision meshes, its skinned model's display
// passes, the basic callback node, the debug box and the debug name labels.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "anim/instance_fixture.h"
#include "collision/collide_main.h"
#include "core/scratch_memory.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/world_writer.h"

namespace {

using namespace instance_fixture;

class CThing : public CActor {
public:
  explicit CThing(const char* actorName) { std::strcpy(name, actorName); }
  void basicDisplayListCallback(SDisplayListCallbackInfo*, void* data) override { received = data; }
  void* received = nullptr;
};

// A skinned model with a blended material, drawn in the translucent pass,
// and with an opaque one too when asked.
std::vector<uint8_t> glassModel(bool withOpaque) {
  SBfmFile f;
  f.skeletonName = "hero.skl";
  SBfmPartDesc body;
  body.name = "body";
  body.bone = 0;
  for (int i = 0; i < 3; ++i) {
    body.boxMin[i] = -1;
    body.boxMax[i] = 1;
  }
  f.parts = {body};
  f.bones.resize(9);
  f.materials.resize(withOpaque ? 2 : 1);
  f.materials.back().alphaMode = 8;
  f.palettes = {{0, 1, 2}};
  SBfmLodDesc lod;
  lod.packets = {packet(1, {0})};
  if (withOpaque) {
    lod.packets.push_back(packet(1, {0}));
    lod.packets[1].materialIndex = 1;
  }
  f.lods = {lod};
  return writeBfmFile(f);
}

// The fixture's "hero": a body part (+-1 about the root at the origin) and a
// head part (+-0.25 about y = 2), on an actor at (10, 0, 0) turned a quarter
// about y.
class ActorSkinnedModelTest : public InstanceTest {
protected:
  void SetUp() override {
    if (!gScratchMemory) initScratchMemory();
    tree.add("skeletal/glass.bfm", glassModel(false));
    tree.add("skeletal/mixed.bfm", glassModel(true));
    InstanceTest::SetUp();
    actor.pos = CVector(10, 0, 0);
    actor.orient = CEulerAngles(0, 1.5707964f, 0);
    actor.buildRotation();
  }
  CThing actor{"hero"};
};

TEST_F(ActorSkinnedModelTest, RaysAndSpheresUseTheApproximateModelAndKeepANearerHit) {
  CCollisionInfo ray;
  ray.setupRay(CVector(10, 0.5f, -5), CVector(10, 0.5f, 5));
  ASSERT_TRUE(actor.collideWithMySkeletalModel(ray, instance));
  EXPECT_GT(ray.t, 0.3f);
  EXPECT_LT(ray.t, 0.45f);
  ASSERT_EQ(ray.getResultCount(), 1);
  EXPECT_NEAR(ray.results[0].position.z, -5 + 10 * ray.t, 1e-3f);   // back in world space
  EXPECT_NEAR(ray.results[0].position.x, 10, 1e-3f);

  CCollisionInfo nearer;
  nearer.setupRay(CVector(10, 0.5f, -5), CVector(10, 0.5f, 5));
  nearer.t = 0.1f;   // something nearer was hit already
  EXPECT_FALSE(actor.collideWithMySkeletalModel(nearer, instance) && nearer.t > 0.1f);
  EXPECT_FLOAT_EQ(nearer.t, 0.1f);

  CCollisionInfo away;
  away.setupRay(CVector(30, 0.5f, -5), CVector(30, 0.5f, 5));
  EXPECT_FALSE(actor.collideWithMySkeletalModel(away, instance));
  EXPECT_EQ(away.getResultCount(), 0);

  CCollisionInfo sphere;
  sphere.setupSphereODE(CVector(10, 0.5f, -1.5f), 1.0f);
  EXPECT_TRUE(actor.collideWithMySkeletalModel(sphere, instance));
  EXPECT_LE(sphere.t, 1.0f);
  CCollisionInfo far;
  far.setupSphereODE(CVector(10, 0.5f, -4), 1.0f);
  EXPECT_FALSE(actor.collideWithMySkeletalModel(far, instance));
}

TEST_F(ActorSkinnedModelTest, OtherQueriesMeetTheBoxesOfVisiblePartsOnly) {
  // A sphere swept along z through the body at the height of the body only.
  auto sweep = [&](float y) {
    CCollisionInfo q;
    q.setupMovingSphere(CVector(10, y, -5), 0.25f, CVector(0, 0, 10));
    const bool hit = actor.collideWithMySkeletalModel(q, instance);
    return hit ? q.t : -1.0f;
  };
  const float t = sweep(0.5f);
  EXPECT_NEAR(t, (5 - 1 - 0.25f) / 10, 0.01f);   // the body box's face at z = -1
  EXPECT_GT(sweep(2.0f), 0.0f);                   // the head, the last part
  instance.setPartStatus(0, false);
  EXPECT_LT(sweep(0.5f), 0.0f);
  EXPECT_GT(sweep(2.0f), 0.0f);
  instance.setPartStatus(1, false);
  EXPECT_LT(sweep(2.0f), 0.0f);
}

TEST_F(ActorSkinnedModelTest, AModelWithoutASkeletonFallsBackToTheActorsBox) {
  CDeformableModelInstance bare;
  CCollisionInfo q;
  q.setupRay(CVector(10, 4, -10), CVector(10, 4, 10));   // through the default 8-foot box
  EXPECT_TRUE(actor.collideWithMySkeletalModel(q, bare));
  CCollisionInfo above;
  above.setupRay(CVector(10, 9, -10), CVector(10, 9, 10));
  EXPECT_FALSE(actor.collideWithMySkeletalModel(above, bare));
}

TEST_F(ActorSkinnedModelTest, SkinnedPassesCallBackAndChainAndATranslucentModelGivesItsNode) {
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  struct Seen {
    std::vector<CDisplayListNode*> nodes;
    std::vector<void*> data;
  } seen;
  auto callback = [](CDisplayList&, CDisplayListNode* node, void* nodeData, void* caller) {
    auto* s = static_cast<Seen*>(caller);
    s->nodes.push_back(node);
    s->data.push_back(nodeData);
  };
  CDisplayListNode* first = CActor::addDfmInstanceToDisplayList(*list, instance, &actor, callback, &seen);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(seen.nodes.size(), 1u);   // the fixture's model is opaque only
  EXPECT_EQ(seen.nodes[0], first);
  EXPECT_EQ(seen.data[0], first->userData);
  EXPECT_EQ(first->chainedNode, nullptr);

  CDeformableModelInstance glass;
  bind(glass, "glass");
  seen = {};
  CDisplayListNode* node = CActor::addDfmInstanceToDisplayList(*list, glass, &actor, callback, &seen);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(seen.nodes.size(), 1u);
  EXPECT_EQ(seen.nodes[0], node);
  EXPECT_TRUE(node->flags & kNodeTransparent);

  // Both passes add a node, chained; uncull, the opaque pass casts shadows.
  CDeformableModelInstance mixed;
  bind(mixed, "mixed");
  seen = {};
  CDisplayListNode* culled = CActor::addDfmInstanceToDisplayList(*list, mixed, &actor, callback, &seen);
  ASSERT_EQ(seen.nodes.size(), 2u);
  EXPECT_EQ(culled, seen.nodes[0]);
  EXPECT_EQ(culled->chainedNode, seen.nodes[1]);
  seen = {};
  CDisplayListNode* both = CActor::addDfmInstanceToDisplayListNoTrivialReject(*list, mixed, &actor, callback, &seen);
  ASSERT_EQ(seen.nodes.size(), 2u);
  EXPECT_EQ(both, seen.nodes[0]);
  EXPECT_EQ(both->chainedNode, seen.nodes[1]);
  EXPECT_TRUE(both->flags & kNodeCastsShadows);
  EXPECT_FALSE(seen.nodes[1]->flags & kNodeCastsShadows);
  glass.setModelPtr(nullptr);
  mixed.setModelPtr(nullptr);
}

TEST_F(ActorSkinnedModelTest, BasicCallbackNodesCarryTheActorAndACopyOrTheWord) {
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  int word = 7;
  CDisplayListNode* plain = actor.addBasicCallbackToDisplayList(*list, kNodeOpaque, 0, &word, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(list->instanceDepth, 0);   // the actor's transform was popped
  EXPECT_NEAR(plain->centre.x, 10, 1e-4f);   // box centre (0, 4, 0) placed by the actor
  EXPECT_NEAR(plain->centre.y, 4, 1e-4f);
  SDisplayListCallbackInfo info;
  info.node = plain;
  plain->callback(&info);
  EXPECT_EQ(actor.received, &word);

  char bytes[5] = "abcd";
  CDisplayListNode* copied = actor.addBasicCallbackToDisplayList(*list, kNodeOpaque, 5, bytes, false);
  ASSERT_NE(copied, nullptr);
  bytes[0] = 'z';
  info.node = copied;
  copied->callback(&info);
  ASSERT_NE(actor.received, static_cast<void*>(bytes));
  EXPECT_STREQ(static_cast<const char*>(actor.received), "abcd");

  const int before = list->nodeCount;
  actor.addMyBoxToDisplayList(*list, 0xFF00FF00u);
  ASSERT_EQ(list->nodeCount, before + 1);
  EXPECT_NEAR(list->nodes[before].centre.x, 10, 1e-3f);
  EXPECT_NEAR(list->nodes[before].centre.y, 4, 1e-3f);
}

// Labels: one per actor that passes the box test, the last actor of the list included.
class NameLevel : public CGameBase {};

TEST_F(ActorSkinnedModelTest, DebugNamesLabelEveryListedActorInOneNode) {
  auto game = std::make_unique<NameLevel>();
  CThing a("first"), b("last_of_the_list");
  a.pos = CVector(1, 2, 3);
  b.pos = CVector(-5, 0, 0);
  game->addActorToList(&a);
  game->addActorToList(&b);
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  game->addDebugActorName3DToDisplayList(*list);
  ASSERT_EQ(list->nodeCount, 1);
  const CDisplayListNode& node = list->nodes[0];
  EXPECT_EQ(node.flags & 0x42u, 0x42u);
  struct Label {
    char name[32];
    float x, y, z;
    uint32_t colour;
  };
  struct Header {
    int32_t count;
    Label* labels;
  };
  const auto* header = static_cast<const Header*>(node.userData);
  ASSERT_EQ(header->count, 2);
  EXPECT_STREQ(header->labels[1].name, "last_of_the_list");
  EXPECT_FLOAT_EQ(header->labels[0].y, 2 + 8 + 0.75f);
  EXPECT_EQ(header->labels[0].colour, 0xFF00FF00u);
  game->removeActorFromList(&a);
  game->removeActorFromList(&b);
}

// A rigid model of one collision part (a triangle facing up over x, z in
// 0..4) that its two frames move 9 feet along z, and one tag.
class ActorRigidModelTest : public testing::Test {
protected:
  void SetUp() override {
    if (!gScratchMemory) initScratchMemory();
    SModelDesc desc;
    SCollisionMeshDesc c;
    c.name = "ramp";
    c.vertices = {0, 0, 0, 0, 0, 4, 4, 0, 0};
    c.indices = {0, 1, 2};
    c.flags = {0};
    c.treeRecord = writeTreeBlock({STreeTriangle{CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 0), 0}});
    desc.collision.push_back(c);
    desc.tags = {"grip"};
    desc.partTree.assign(2, 0xFFFF);
    desc.frameCount = 2;
    desc.frames.assign(2, std::vector<SModelFrameNode>(2));
    desc.frames[0][0].pos[2] = desc.frames[1][0].pos[2] = 9;
    desc.boxMin[0] = desc.boxMin[2] = 0;
    desc.boxMax[0] = desc.boxMax[2] = 4;
    tree.add("models/ramp.smb", writeModelFile(desc));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CModelCache::init();
    model.setModelName("ramp");
    String error;
    CStrList warnings;
    ASSERT_TRUE(model.cache(error, warnings)) << (const char*)error;
    actor.pos = CVector(100, 0, 0);
    actor.buildRotation();
  }
  void TearDown() override {
    model.releaseAssets();
    CModelCache::kill();
    CMaterialCache::kill();
  }
  float drop(float x, float z) {
    CCollisionInfo q;
    q.setupRay(CVector(x, 5, z), CVector(x, -5, z));
    return actor.collideWithMyModelCollisionMeshes(q, model) ? q.t : -1.0f;
  }
  DiscTestTree tree;
  CModelInstance model;
  CThing actor{"crate"};
};

TEST_F(ActorRigidModelTest, RaysMeetTheMovedMeshOfAVisibleCollisionPart) {
  EXPECT_NEAR(drop(101, 10), 0.5f, 1e-4f);   // the mesh at z 9..13 in the model
  EXPECT_LT(drop(101, 1), 0.0f);             // where the unmoved mesh would be
  EXPECT_LT(drop(1, 10), 0.0f);              // the actor's placement counts
  CCollisionInfo q;
  q.setupRay(CVector(101, 5, 10), CVector(101, -5, 10));
  ASSERT_TRUE(actor.collideWithMyModelCollisionMeshes(q, model));
  ASSERT_GE(q.getResultCount(), 1);
  EXPECT_NEAR(q.results[0].position.x, 101, 1e-3f);
  EXPECT_NEAR(q.results[0].position.z, 10, 1e-3f);
  model.setPartStatus(0, false);
  EXPECT_LT(drop(101, 10), 0.0f);
}

}  // namespace
