// The game's physics object: damage soaked below its threshold, the
// chunk-created event, the push native and its class defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actors/physics_object_fixture.h"
#include "characters/physics_object.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "physics/rigid_body.h"

namespace {

class GamePhysicsObject : public PhysicsObjectFixture {
protected:
  void SetUp() override {
    PhysicsObjectFixture::SetUp();
    VelmorVirtualMachine::init();
  }
  void TearDown() override {
    PhysicsObjectFixture::TearDown();
    VelmorVirtualMachine::kill();
  }
  // A hit under an attack id of its own, drawn as the game draws them: a
  // fixed id could be the one the soaked damage is later passed under.
  static SDamageInfo hit(float strength, float continuous = 0.0f) {
    SDamageInfo d;
    d.strength = strength;
    d.continuousStrength = continuous;
    return d;
  }
  // A one-core object of 100 hit points whose game threshold is `threshold`.
  CPhysicsObject* object(float threshold) {
    SPhys2bFile f = rowFile({1}, 100.0f);
    f.properties[0].hurtValue = threshold;
    put("row", f);
    return static_cast<CPhysicsObject*>(make("row"));
  }
};

TEST_F(GamePhysicsObject, ClassDefaults) {
  CPhysicsObject o;
  EXPECT_STREQ(static_cast<const char*>(o.definitionName), "50Gallondrumgreen.phys2");
  EXPECT_TRUE(o.isAIObstacle(nullptr));
  EXPECT_EQ(o.chunkCreatedEvent.frameSize(), 8);
  EXPECT_EQ(o.m_fAccumulatedDamage, 0.0f);
  EXPECT_STREQ(CPhysicsObject::registryEntry.name, "CPhysicsObject");
  EXPECT_EQ(CPhysicsObject::fileVersion, 1);
}

TEST_F(GamePhysicsObject, DamageBelowTheThresholdIsSoakedThenPassedAsOneHitWithANewAttack) {
  CPhysicsObject* o = object(10.0f);
  SDamageInfo first = hit(4), second = hit(4), third = hit(4);
  EXPECT_FALSE(o->getHurt(first));
  EXPECT_EQ(first.flag292, 1);
  EXPECT_FALSE(o->getHurt(second));
  EXPECT_EQ(o->hitPoints, 100.0f);
  EXPECT_EQ(o->m_fAccumulatedDamage, 8.0f);
  // The id the pass will draw: drawn here, then the counter is put back.
  const int counter = nextAttackId;
  const int nextId = SDamageInfo::getNextAttackId();
  nextAttackId = counter;
  EXPECT_TRUE(o->getHurt(third));
  EXPECT_EQ(o->hitPoints, 88.0f);   // one hit of 12
  EXPECT_EQ(third.strength, 4.0f);  // the caller's record is left alone
  // The pass went out under its own attack: delivering it again is refused.
  EXPECT_FALSE(game.actorDamagedByAttack(o, nextId));
  // From now on every hit goes straight through.
  SDamageInfo fourth = hit(1);
  EXPECT_TRUE(o->getHurt(fourth));
  EXPECT_EQ(o->hitPoints, 87.0f);
}

TEST_F(GamePhysicsObject, ARepeatedAttackCountsItsStrengthOnceAndItsContinuousStrengthTwice) {
  CPhysicsObject* o = object(10.0f);
  SDamageInfo a = hit(3, 1.0f);
  EXPECT_FALSE(o->getHurt(a));
  SDamageInfo again = hit(3, 1.0f);
  again.attackId = a.attackId;
  EXPECT_FALSE(o->getHurt(again));
  EXPECT_EQ(again.strength, 0.0f);
  EXPECT_EQ(o->m_fAccumulatedDamage, 5.0f);
}

TEST_F(GamePhysicsObject, WithoutAThresholdOrOnceDamagedEveryHitGoesStraightThrough) {
  CPhysicsObject* o = object(0.0f);
  SDamageInfo d = hit(4);
  EXPECT_TRUE(o->getHurt(d));
  EXPECT_EQ(o->hitPoints, 96.0f);
  EXPECT_EQ(o->m_fAccumulatedDamage, 0.0f);

  CPhysicsObject* damaged = object(10.0f);
  damaged->hitPoints = 50.0f;   // already hurt
  SDamageInfo e = hit(4);
  damaged->getHurt(e);
  EXPECT_EQ(damaged->m_fAccumulatedDamage, 0.0f);
}

struct SChunkCall {
  uint32_t object, chunk;
};
std::vector<SChunkCall> gChunkCalls;
void onChunk(uint8_t* f) { gChunkCalls.push_back({frameWord(f, 0), frameWord(f, 4)}); }

TEST_F(GamePhysicsObject, EveryChunkRaisesTheEventAndCarriesItsBinding) {
  gChunkCalls.clear();
  put("row", rowFile({2, 2, 2}));
  auto* o = static_cast<CPhysicsObject*>(make("row"));
  o->chunkCreatedEvent.setNativeFunction(onChunk);
  SDamageInfo d = hit(10);
  o->getHurt(d);
  CActor* made = game.findActorByName("TPO0");
  ASSERT_NE(made, nullptr);
  auto* chunk = static_cast<CPhysicsObject*>(CEntity::cast(made, CPhysicsObject::registryEntry.nameHash));
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(gChunkCalls.size(), 1u);
  EXPECT_EQ(VelmorVirtualMachine::entityFromReference(gChunkCalls[0].object), o);
  EXPECT_EQ(VelmorVirtualMachine::entityFromReference(gChunkCalls[0].chunk), chunk);
  EXPECT_EQ(chunk->chunkCreatedEvent.kind(), o->chunkCreatedEvent.kind());
  EXPECT_EQ(chunk->chunkCreatedEvent.address(), o->chunkCreatedEvent.address());
  gChunkCalls.clear();
}

TEST_F(GamePhysicsObject, AnUnboundChunkEventStillMakesChunks) {
  put("row", rowFile({2, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  SDamageInfo d = hit(10);
  o->getHurt(d);
  EXPECT_NE(game.findActorByName("TPO0"), nullptr);
}

TEST_F(GamePhysicsObject, AddVelocityPushesByTheMassAndANullObjectIsIgnored) {
  CEntityClassTypeRegistry scratch{4};
  CPhysicsObject::initClass(&scratch);
  const VelmorExport* e =
      VelmorVirtualMachine::findExport("void CPhysicsObject::addVelocity{@CPhysicsObject}(vector,@vector)");
  ASSERT_NE(e, nullptr);
  VelmorNativeFunction native = VelmorVirtualMachine::nativeFromAddress(e->value);
  ASSERT_NE(native, nullptr);

  uint8_t frame[20] = {};
  setFrameVector(frame, 4, CVector(1, 0, 0));
  native(frame);   // null object: nothing, and no exception pending

  CPhysicsObject* o = object(0.0f);
  const float mass = o->getMass();
  ASSERT_GT(mass, 0.0f);
  setFrameEntity(frame, 0, o);
  setFrameVector(frame, 4, CVector(0, 2, 0));
  native(frame);
  EXPECT_FLOAT_EQ(o->linearImpulse.y, 2.0f * mass);
}

}  // namespace
