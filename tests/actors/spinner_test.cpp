// The spinner: ramps and states, the angle and the three axis frames, the
// attachment kept across the turn, the light, collision, set-up and natives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../anim/fatal_capture.h"
#include "actors/spinner.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "model_fixture.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"

using VM = VelmorVirtualMachine;

namespace {

class SpinnerTest : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    STestModel wheel;   // a visible part, then its collision part on the left half only
    wheel.parts = {{"rim", {-2, 0, -2}, {2, 1, 2}}};
    wheel.collision = {{"hub", {-2, 0, -2}, {0, 1, 2}}};
    wheel.tags = {{"hook", CVector(0, 3, 0)}};
    STestModel ghost;   // a collision part and no visible parts
    ghost.parts = {};
    ghost.collision = {{"hub", {-2, 0, -2}, {0, 1, 2}}};
    STestModel plain;
    mount({{"wheel", wheel}, {"ghost", ghost}, {"plain", plain}});
    gDynamicLightQueue->count = 0;
  }
  void TearDown() override {
    gDynamicLightQueue->count = 0;
    ModelFixture::TearDown();
  }
  // No model unless one is named.
  std::unique_ptr<CSpinner> make(const char* model = nullptr, int collisionType = 1) {
    auto s = std::make_unique<CSpinner>();
    if (model)
      s->modelInstance.setModelName(model);
    else
      s->modelType = 2;
    s->collisionType = collisionType;
    EXPECT_TRUE(s->setup(error, warnings)) << static_cast<const char*>(error);
    return s;
  }
  String error;
  CStrList warnings;
};

}  // namespace

TEST_F(SpinnerTest, RampsAndStates) {
  auto s = make();
  s->rpm = 60.0f;   // one turn a second
  s->spinUpTime = 2.0f;
  s->spinDownTime = 1.0f;
  s->process(0.5f);   // placed with a speed, still until switched on
  EXPECT_EQ(s->spinState, 0);
  EXPECT_EQ(s->spinAngle, 0.0f);
  s->enableSpin(false);   // still: nothing
  EXPECT_EQ(s->spinState, 0);

  struct Step {
    char action;   // + on, - off, r set rpm to value, p process value seconds
    float value;
    int wantState;
    float wantSpeed;   // < 0: not checked
  } steps[] = {
      {'+', 0, 1, -1},      {'p', 0.5f, 1, 15.0f},  // a quarter of the way up
      {'p', 1.5f, 2, 60.0f},                        // the time used up
      {'+', 0, 2, -1},                              // at full speed: nothing
      {'-', 0, 3, -1},      {'p', 0.5f, 3, 30.0f},
      {'+', 0, 1, -1},      {'p', 0.5f, 1, 15.0f},  // on again: up from nothing
      {'-', 0, 3, -1},      {'p', 0.1f, 3, 54.0f},  // off during the ramp up: down from full speed
      {'r', 0, 3, -1},      {'p', 5.0f, 3, -1},     // rpm 0: no state changes
      {'r', 60, 3, -1},     {'p', 0.1f, 0, -1},     // time used up meanwhile
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.action << ' ' << st.value);
    const float angleBefore = s->spinAngle;
    if (st.action == '+') s->enableSpin(true);
    if (st.action == '-') s->enableSpin(false);
    if (st.action == 'r') s->rpm = st.value;
    if (st.action == 'p') s->process(st.value);
    EXPECT_EQ(s->spinState, st.wantState);
    if (st.wantSpeed >= 0.0f) {
      EXPECT_NEAR(s->currentSpeed, st.wantSpeed, 1e-3f);
    }
    if (st.action == 'r' && st.value == 0) {
      EXPECT_EQ(s->spinAngle, angleBefore);
    }
  }
  // Ramp times of 0: full speed in the first frame, still in the next frame after off.
  s->spinUpTime = s->spinDownTime = 0.0f;
  s->enableSpin(true);
  s->process(0.1f);
  EXPECT_EQ(s->spinState, 2);
  EXPECT_EQ(s->currentSpeed, 60.0f);
  s->enableSpin(false);
  s->process(0.1f);
  EXPECT_EQ(s->spinState, 0);
}

TEST_F(SpinnerTest, TheAngleStaysInItsTurnAndTheAxisFramesDiffer) {
  auto s = make();
  s->rpm = 60.0f;
  s->enableSpin(true);
  s->spinAngle = 3.0f;
  s->process(0.125f);   // + pi/4
  EXPECT_NEAR(s->spinAngle, 3.0f + kPi / 4 - 2 * kPi, 1e-4f);
  EXPECT_GE(s->spinAngle, -kPi);
  EXPECT_LT(s->spinAngle, kPi);
  // World Y: a turn of the heading only.
  s->spinAngle = 0.0f;
  s->process(0.125f);
  EXPECT_NEAR(std::fabs(s->orient.heading), kPi / 4, 1e-4f);
  EXPECT_NEAR(s->orient.pitch, 0.0f, 1e-4f);
  EXPECT_NEAR(s->orient.bank, 0.0f, 1e-4f);

  // Its own axes: the turn is added to the initial angles.
  auto own = make();
  own->orient = CEulerAngles(0.0f, 0.5f, 0.0f);
  own->buildRotation();
  ASSERT_TRUE(own->setup(error, warnings));
  own->axisOfRotationType = 1;
  own->rpm = 60.0f;
  own->enableSpin(true);
  own->process(0.125f);
  const CEulerAngles turn = quat2euler_L2P(quatRotAxis(kPi / 4, CVector(0, 1, 0)));
  EXPECT_NEAR(own->orient.heading, 0.5f + turn.heading, 1e-4f);

  // An unknown frame is fatal when it turns and when asked for its angular velocity.
  s->axisOfRotationType = 3;
  EXPECT_EQ(fatalMessageOf([&] { s->process(0.1f); }), "Bogus axis of rotation type");
  EXPECT_EQ(fatalMessageOf([&] { s->getAngularVel(); }), "Bogus axis of rotation type");
  s->axisOfRotationType = 0;
  EXPECT_NEAR(s->getAngularVel().y, 2 * kPi, 1e-4f);   // full speed whatever the state
}

TEST_F(SpinnerTest, AnAttachedSpinnerKeepsItsParentAndTag) {
  auto parent = make("wheel");
  parent->pos.set(5, 0, 0);
  parent->buildRotation();
  auto s = make();
  s->axisOfRotationType = 2;
  s->axisOfRotation = CVector(0, 0, 1);
  parent->attachActorToTag(s.get(), "hook", false);
  ASSERT_EQ(s->attachParent, parent.get());
  EXPECT_EQ(s->getPivotPoint(), parent->pos);
  s->rpm = 30.0f;
  s->enableSpin(true);
  for (int i = 0; i < 3; ++i) {
    s->process(0.1f);
    EXPECT_EQ(s->attachParent, parent.get());
    EXPECT_STREQ(s->attachTag, "hook");
  }
  EXPECT_NEAR(std::fabs(s->orient.bank), 2 * kPi / 60 * 30 * 0.3f, 1e-3f);   // about the parent's z
  s->detachMe();
  EXPECT_EQ(s->getPivotPoint(), s->pos);
}

TEST_F(SpinnerTest, TheLightIsQueuedEveryFrameEvenWhenStill) {
  auto s = make();
  s->emitLight = 1;   // the texture was not asked for at set-up
  s->blendMode = 0;
  s->process(0.1f);
  ASSERT_EQ(gDynamicLightQueue->count, 1);
  EXPECT_EQ(gDynamicLightQueue->lights[0].blendMode, 1);   // code 5: added
  EXPECT_EQ(gDynamicLightQueue->lights[0].goboTexture, &s->spotTex);
  EXPECT_EQ(gDynamicLightQueue->lights[0].fallOff, 255.0f);
  s->enableLight(false);
  s->process(0.1f);
  EXPECT_EQ(gDynamicLightQueue->count, 1);
  EXPECT_STREQ(CSpinner().spotTex.name, "lights\\default_light.tga");
}

TEST_F(SpinnerTest, CollisionByTypeAndPurpose) {
  SCollisionResult results[4];
  const auto ray = [&](CSpinner& s, float x, int purpose, int* surfaceAfter = nullptr) {
    CCollisionInfo q;
    q.setResultList(results, 0, 4);
    q.purpose = purpose;
    q.setupRay(CVector(x, 5, 0), CVector(x, -5, 0));
    const bool hit = s.collideWithMe(q);
    if (surfaceAfter) *surfaceAfter = q.context.surface;
    if (hit) {
      EXPECT_EQ(q.results[q.getResultCount() - 1].context.surface, s.groundType);
    }
    return hit;
  };
  auto mesh = make("wheel", 2);
  mesh->groundType = 6;
  EXPECT_EQ(mesh->collisionPartIndex, 1);
  int after = -1;
  EXPECT_TRUE(ray(*mesh, -1.0f, 0, &after));   // the hub
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(ray(*mesh, 1.0f, 0));           // the rim has no collision part
  for (int purpose : {1, 4, 7}) EXPECT_TRUE(ray(*mesh, 1.0f, purpose)) << purpose;   // the box

  // A collision part but no visible part: index 0, collided as the box.
  auto ghost = make("ghost", 2);
  EXPECT_EQ(ghost->collisionPartIndex, 0);
  ghost->setBoundingBox(CBoundingBox3D{{-3, 0, -3}, {3, 1, 3}});   // a model without visible parts has no box of its own
  EXPECT_TRUE(ray(*ghost, 1.0f, 0));
  // No collision part: a warning and box collision.
  auto plain = make("plain", 2);
  EXPECT_EQ(plain->collisionType, 1);
  EXPECT_STREQ(warnings.get(warnings.count - 1), "plain does not have a 'collision' part!  Forcing box collision.");
  // Collision type none: only bounding-box queries.
  auto none = make("wheel", 0);
  EXPECT_FALSE(ray(*none, -1.0f, 0));
  EXPECT_TRUE(ray(*none, -1.0f, 7));
  EXPECT_EQ(none->flags & 0x5u, 0x1u);
}

TEST_F(SpinnerTest, SetupErrorsAndDisplay) {
  CSpinner s;
  std::strcpy(s.name, "fan");
  s.modelInstance.setModelName("wheel");
  s.modelType = 1;
  s.collisionType = 0;
  EXPECT_FALSE(s.setup(error, warnings));
  EXPECT_STREQ(error, "CSpinner 'fan' is model type 'collision only' but is set to collision type none - this will not work.");
  s.axisOfRotation = CVector(0, 0, 0);
  s.collisionType = 1;
  ASSERT_TRUE(s.setup(error, warnings));
  EXPECT_EQ(s.flags & 0x5u, 0x4u);
  EXPECT_EQ(s.axisOfRotation, CVector(0, 1, 0));
  EXPECT_EQ(s.processPriority, 50);
  EXPECT_EQ(*CSpinner::registryEntry.fileVersion, 10);

  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  auto drawn = make("wheel");
  ASSERT_TRUE(drawn->addToDisplayList(list));
  EXPECT_EQ(list.instanceDepth, 0);
  EXPECT_EQ(list.nodes[list.nodeCount - 1].flags & 0x3u, uint32_t(drawn->modelInstance.getDisplayListFlags()) & 0x3u);
  auto none = make();
  EXPECT_FALSE(none->addToDisplayList(list));
}

TEST_F(SpinnerTest, NativesAndTheirNullObjectTexts) {
  VM::init();
  CEntityClassTypeRegistry registry(8);
  CSpinner::initClass(&registry);
  const auto call = [](const char* declaration, uint8_t* frame) {
    const VelmorExport* e = VM::findExport(declaration);
    EXPECT_NE(e, nullptr) << declaration;
    if (e) VM::nativeFromAddress(e->value)(frame);
  };
  auto s = make();
  const int32_t self = int32_t(s->scriptReference());
  uint8_t args[20] = {};
  setFrameInt(args, 0, self);
  setFrameVector(args, 4, CVector(0, 2, 0));
  call("void CSpinner::setAxisOfRotation{@CSpinner}(vector)", args);
  EXPECT_EQ(s->axisOfRotation, CVector(0, 2, 0));   // stored as given
  setFrameInt(args, 12, self);
  call("vector CSpinner::getAxisOfRotation{@CSpinner}()", args);
  EXPECT_EQ(frameVector(args, 0), CVector(0, 2, 0));
  setFrameInt(args, 0, self);
  setFrameInt(args, 4, 1);
  call("void CSpinner::enableSpin{@CSpinner}(bool)", args);
  EXPECT_EQ(s->spinState, 1);

  const struct {
    const char* declaration;
    const char* name;
  } natives[] = {
      {"float CSpinner::getRPM{@CSpinner}()", "getRPM"},
      {"void CSpinner::setRPM{@CSpinner}(float)", "setRPM"},
      {"vector CSpinner::getAxisOfRotation{@CSpinner}()", "getAxisOfRotation"},
      {"void CSpinner::setAxisOfRotation{@CSpinner}(vector)", "setAxisOfRotation"},
      {"void CSpinner::enableSpin{@CSpinner}(bool)", "enableSpin"},
      {"void CSpinner::enableLight{@CSpinner}(bool)", "enableLight"},
  };
  for (const auto& n : natives) {
    uint8_t null[20] = {};
    VM::nativeFunctionExceptionMessage.empty();
    call(n.declaration, null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage), std::string("CSpinner::") + n.name + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
  s.reset();
  VM::kill();
}
