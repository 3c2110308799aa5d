// The attachable prop: parking without an actor, riding an actor or one of
// its bones, the script's re-attachment, and the colour native that does
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/instance_fixture.h"
#include "cast/attachable_object_simple.h"
#include "cast/game_def_model_instance.h"
#include "core/fatal.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

#include "../actors/model_fixture.h"

namespace {

using VM = VelmorVirtualMachine;

// Collects every line sent through gRedTextEcho while a test runs, each as "channel: text" plus a
// newline, so said() can search it. SetUp clears it, and TearDown puts the previous echo back.
std::string gLines;
// Has the same signature as gRedTextEcho's target, so it can be swapped in for the length of each
// test.
void captureLine(const char* channel, const char* text) {
  gLines += channel;
  gLines += ": ";
  gLines += text;
  gLines += '\n';
}

// An actor with the fixture rig ("hero", its bones include "head") as its
// game model.
class CRiggedActor : public CActor {
public:
  // The object looks up its attach bone through this model. A plain CActor, as used later, yields
  // no model, and the object then reports "DFM not found".
  void* poGetGameModelInstance() override { return &rig; }
  CGameDefModelInstance rig;
};

class AttachableTest : public ModelFixture {
protected:
  // The skeleton and model files go onto the tree before the rig's setup loads them. The echo is
  // redirected before any setup runs, so messages from setup are captured.
  void SetUp() override {
    ModelFixture::SetUp();
    tree.add("skeletal/hero.skb", instance_fixture::skeleton(true));
    tree.add("skeletal/hero.bfm", instance_fixture::model("hero.skl"));
    tree.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    mount({{"lamp", STestModel{}}});
    initSkeletalSystem();
    savedEcho = gRedTextEcho;
    gRedTextEcho = captureLine;
    gLines.clear();
    actor = std::make_unique<CRiggedActor>();
    std::snprintf(actor->name, sizeof actor->name, "Fred");
    actor->rig.setModelName("hero");
    // The rig must be set up here so that nBone_GetIndex("head") and vecBone_GetPos answer in the
    // tests.
    ASSERT_TRUE(actor->rig.setup(actor.get(), error, warnings)) << static_cast<const char*>(error);
    actor->pos.set(10, 2, 5);
    actor->orient = CEulerAngles(0.0f, 0.5f, 0.0f);
    object.modelInstance.setModelName("lamp");
    std::snprintf(object.name, sizeof object.name, "Lamp");
  }
  void TearDown() override {
    object.modelInstance.releaseAssets();   // before the model cache goes
    actor.reset();
    gRedTextEcho = savedEcho;
    // Each cache entry's refCount is forced to zero so that removeUnused(0) empties the caches
    // between tests, whatever references are left.
    for (auto* e : CDeformableModelCache::cacheList)
      if (e) e->refCount = 0;
    CDeformableModelCache::removeUnused(0);
    for (auto* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    ModelFixture::TearDown();
  }
  // Tests call this after setting hActor or m_szAttachBone, because setup reads both. It can be
  // called again to look the bone up afresh.
  void setUp() { ASSERT_TRUE(object.setup(error, warnings)) << static_cast<const char*>(error); }
  bool said(const char* text) const { return gLines.find(text) != std::string::npos; }
  CVector headAt() { return actor->rig.vecBone_GetPos(actor->rig.nBone_GetIndex("head")); }

  void (*savedEcho)(const char*, const char*) = nullptr;
  std::unique_ptr<CRiggedActor> actor;
  CAttachableObjectSimple object;
  String error;
  CStrList warnings;
};

// Compares each axis within 1e-4 because bone positions come from float pose maths; a failure
// names the axis.
void expectAt(const CVector& a, const CVector& b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << "axis " << i;
}

TEST_F(AttachableTest, WithoutAnActorItParksAndStays) {
  object.pos.set(1, 2, 3);
  setUp();
  EXPECT_TRUE(object.m_bSetUp);
  EXPECT_NE(object.m_poModel, nullptr);
  EXPECT_NE(object.flags & CActorBase::eFlag_Processable, 0u);
  const CVector parked(-10000, -10000, -10000);
  for (int i = 0; i < 3; ++i) {
    // Several frames in a row show that process keeps the object parked on every step, not only
    // once.
    object.process(1.0f / 30.0f);
    EXPECT_EQ(object.pos, parked);
  }
  EXPECT_STREQ(object.m_szVariableName, "spotlight_rgba");
  EXPECT_EQ(CAttachableObjectSimple::fileVersion, 1);
  EXPECT_STREQ(CAttachableObjectSimple::registryEntry.name, "CAttachableObjectSimple");
}

TEST_F(AttachableTest, RidesTheActorOrItsBoneAndParksOnceTheActorIsGone) {
  object.hActor = HActor(actor.get());
  setUp();   // no bone: placed on the actor at once
  expectAt(object.pos, actor->pos);
  EXPECT_NEAR(object.orient.heading, 0.5f, 1e-5f);

  // Setup runs again with a bone name, so m_nAttachBone is resolved from the rig.
  std::snprintf(object.m_szAttachBone, sizeof object.m_szAttachBone, "head");
  setUp();
  EXPECT_EQ(object.m_nAttachBone, actor->rig.nBone_GetIndex("head"));
  ASSERT_GE(object.m_nAttachBone, 0);
  // The actor moves after setup. The object must follow the head bone on process, and the check
  // that it differs from the actor's position shows the bone was used.
  actor->pos.set(-4, 1, 7);
  object.process(0.1f);
  expectAt(object.pos, headAt());
  EXPECT_NE(object.pos, actor->pos);

  // Destroying the actor leaves the HActor handle pointing at nothing; the next process parks the
  // object.
  actor.reset();
  object.process(0.1f);
  EXPECT_EQ(object.pos, CVector(-10000, -10000, -10000));
}

TEST_F(AttachableTest, AnUnknownBoneFollowsTheActorItself) {
  object.hActor = HActor(actor.get());
  std::snprintf(object.m_szAttachBone, sizeof object.m_szAttachBone, "tail");
  setUp();
  EXPECT_TRUE(said("CAttachableObjectSimple::setup() bone tail not found in actor Fred")) << gLines;
  // An unknown name leaves the index at -1, so process falls back to the actor's own position.
  EXPECT_EQ(object.m_nAttachBone, -1);
  object.process(0.1f);
  expectAt(object.pos, actor->pos);

  // An actor without a game model: reported, and the object rides the actor.
  CActor plain;
  std::snprintf(plain.name, sizeof plain.name, "Post");
  plain.pos.set(3, 0, 3);
  gLines.clear();
  // The plain actor has no game model, so the bone cannot be resolved and the object rides the
  // actor's position instead.
  object.vSetAttachActor(&plain, "head");
  EXPECT_TRUE(said("CAttachableObjectSimple::setup() DFM not found for actor Post")) << gLines;
  object.process(0.1f);
  expectAt(object.pos, plain.pos);
}

TEST_F(AttachableTest, ReattachingKeepsOrDropsTheBone) {
  setUp();
  object.vSetAttachActor(actor.get(), "head");
  EXPECT_STREQ(object.m_szAttachBone, "head");
  const int head = object.m_nAttachBone;
  ASSERT_GE(head, 0);
  // "none" (any case) and "" keep the stored name and look it up again.
  for (const char* keep : {"NONE", "none", ""}) {
    object.vSetAttachActor(actor.get(), keep);
    EXPECT_STREQ(object.m_szAttachBone, "head") << keep;
    EXPECT_EQ(object.m_nAttachBone, head) << keep;
  }
  object.process(0.1f);
  expectAt(object.pos, headAt());

  // A stored empty bone: a new actor drops what was found on the old one.
  object.m_szAttachBone[0] = '\0';
  CActor plain;
  plain.pos.set(-2, 0, 8);
  object.vSetAttachActor(&plain, "");
  // The plain actor has no model, so both the bone index and the attach model end up cleared.
  EXPECT_EQ(object.m_nAttachBone, -1);
  EXPECT_EQ(object.m_poAttachModel, nullptr);
  object.process(0.1f);
  expectAt(object.pos, plain.pos);

  // A 200-character name is cut to 127 characters when stored. With a null actor the next process
  // parks the object.
  const std::string longBone(200, 'b');
  object.vSetAttachActor(nullptr, longBone.c_str());
  EXPECT_EQ(std::string(object.m_szAttachBone), longBone.substr(0, 127));
  object.process(0.1f);
  EXPECT_EQ(object.pos, CVector(-10000, -10000, -10000));
}

TEST_F(AttachableTest, TheNativesReachTheObjectAndTheColourNeverChanges) {
  VM::init();
  // The class chain is registered down to CAttachableObjectSimple before the exports are searched
  // for by their full declarations.
  CEntityClassTypeRegistry registry{8};
  CEntity::initClass(&registry);
  CActorBase::initClass(&registry);
  CActor::initClass(&registry);
  CProp::initClass(&registry);
  CAttachableObjectSimple::initClass(&registry);
  object.hActor = HActor(actor.get());
  setUp();
  const VelmorExport* colour = VM::findExport(
      "void CAttachableObjectSimple::vSetColorRGBAT{@CAttachableObjectSimple}(float,float,float,float,float)");
  const VelmorExport* attach =
      VM::findExport("void CAttachableObjectSimple::vSetAttachActor{@CAttachableObjectSimple}(@CActor,string)");
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(attach, nullptr);

  // The colour native's frame: the object at offset 0 and five floats at offsets 4 to 20, all zero
  // here.
  uint8_t f[24] = {};
  setFrameEntity(f, 0, &object);
  for (int i = 1; i < 6; ++i) setFrameFloat(f, 4 * i, 0.0f);
  VM::nativeFromAddress(colour->value)(f);
  object.vSetColorRGBAT(0.2f, 0.3f, 0.4f, 0.5f, 1.0f);
  object.process(0.5f);
  // Neither the native nor the direct call with other values changes anything: the colour stays at
  // 1 and its time at 0.
  for (float c : object.m_aColour) EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(object.m_fColourTime, 0.0f);

  // The attach native's frame: the object at 0, the actor at 4 and the bone name at 8.
  uint8_t g[12] = {};
  setFrameEntity(g, 0, &object);
  setFrameEntity(g, 4, actor.get());
  setFrameString(g, 8, "head");
  VM::nativeFromAddress(attach->value)(g);
  EXPECT_STREQ(object.m_szAttachBone, "head");
  EXPECT_GE(object.m_nAttachBone, 0);
  setFrameString(g, 8, nullptr);

  // An all-zero frame puts a null object in slot 0. Each native must then set the message and code
  // -10 instead of running.
  for (const auto& [x, native] : {std::pair<const VelmorExport*, const char*>{colour, "vSetColorRGBAT"},
                                  {attach, "vSetAttachActor"}}) {
    uint8_t null[24] = {};
    VM::nativeFunctionExceptionMessage.empty();
    // The code is zeroed before each call, so the -10 checked afterwards comes from this call.
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFromAddress(x->value)(null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage),
              std::string("CAttachableObjectSimple::") + native + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
  VM::kill();
}

}  // namespace
