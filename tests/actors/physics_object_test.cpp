// The physics object's set-up from a definition, its part statuses, rolling
// part and roll sound curves, waking, collision queries and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "collision/collide_main.h"
#include "physics/collision_kernel.h"
#include "physics/physics_object_props.h"
#include "physics/rigid_body.h"
#include "physics_object_fixture.h"
#include "render/display_list.h"

namespace {

using PhysicsObjectTest = PhysicsObjectFixture;

TEST_F(PhysicsObjectTest, SetUpGivesOneBodyAndOneGeomPerCollisionPartAsleep) {
  put("row", rowFile({1, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  ASSERT_NE(o->body, nullptr);
  // A freshly set-up body starts disabled until something wakes it.
  EXPECT_FALSE(BodyIsEnabled(o->body));
  EXPECT_EQ(o->body->actor, o);
  ASSERT_EQ(o->childGeoms.n(), 3);
  // Each collision part gets one geom on the object's body, tagged with the object so collision
  // results lead back to it.
  for (int i = 0; i < 3; ++i) {
    dxGeom* g = o->childGeoms[i];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GeomGetBody(g), o->body);
    // Every geom gets these same category and collide masks.
    EXPECT_EQ(g->categoryBits, 0x4u);
    EXPECT_EQ(g->collideBits, 0xFFFDFFFFu);
    EXPECT_EQ(g->actor, o);
    // No damage factor and no contact sounds: no contact callback.
    EXPECT_EQ(g->notifyContactCallback, nullptr);
    EXPECT_EQ(o->logicalPartStatus[i], 0x2u);   // collides, nothing drawn
    EXPECT_EQ(o->componentStatus[i].enabled, 1);
    EXPECT_EQ(o->componentStatus[i].hitPoints, 10.0f);
  }
  // The total is the sum of the three components' 10 hit points, and against the reference it
  // gives a percentage of 1.
  EXPECT_EQ(o->hitPoints, 30.0f);
  EXPECT_EQ(o->getHitPointsPct(), 1.0f);
  EXPECT_TRUE(o->flags & CActorBase::eFlag_Collision);
  EXPECT_FALSE(o->flags & CActorBase::eFlag_Processable);   // nothing to process
  // The row's parts are boxes, which never roll, so no rolling part is chosen.
  EXPECT_EQ(o->rollingPart, -1);
  // The box is the union of the live parts' boxes; the body sits at the centre of mass.
  EXPECT_EQ(o->localBox.min, CVector(-0.5f, -0.5f, -0.5f));
  // Unit parts sit at x = 0, 2 and 4, spanning -0.5 to 4.5. Three equal masses put the centre of
  // mass, and so the body, at x = 2.
  EXPECT_EQ(o->localBox.max, CVector(4.5f, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(o->centerOfMassOffset.x, 2.0f);
  EXPECT_FLOAT_EQ(o->body->position[0], 2.0f);
}

TEST_F(PhysicsObjectTest, ContactNotificationsAreWantedForDamageOrContactSounds) {
  SPhys2bFile f = rowFile({1});
  // A nonzero damage factor alone installs the contact callback, even with no contact sounds.
  f.properties[0].firstValue = 0.5f;   // the collision-damage factor
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  EXPECT_EQ(o->childGeoms[0]->notifyContactCallback, &CActorBase::standardActorODEContactNotify);
  // Contacts are reported to the object itself, above a threshold of 5.
  EXPECT_EQ(o->childGeoms[0]->notifyContactThreshold, 5.0f);
  EXPECT_EQ(o->childGeoms[0]->notifyContext, o);
}

TEST_F(PhysicsObjectTest, SetUpFailsWithTheReason) {
  SPhys2bFile noGeoms = rowFile({1});
  // definitions[1] is the object's own definition in rowFile. The renamed copy is stored as
  // bare.phys2b with no collision parts.
  noGeoms.definitions[1].name = "bare";
  noGeoms.definitions[1].collisionParts.clear();
  SPhys2bFile tiny = rowFile({1});
  // A size of 0.1 along x makes geom creation fail. The part and model names in the message are
  // empty here.
  tiny.definitions[1].collisionParts[0].info.size[0] = 0.1f;
  tree.add("physics/bare.phys2b", writePhys2bFile(noGeoms));
  put("tiny", tiny);
  const struct {
    const char* file;
    const char* error;
  } rows[] = {
      {"bare", "Object 'bare' doesn't have any geoms.  For now, we require every chunk to have a collision part"},
      {"tiny", "Error creating geom for collision part  in model .  Invalid size: 0.1,1,1"},
      {"", "CPhysicsObjectBase::setup - no physics object definition"},
  };
  for (const auto& r : rows) {
    TestPhysicsObject o;
    o.definitionName = r.file;
    String error;
    CStrList warnings;
    EXPECT_FALSE(o.setup(error, warnings)) << r.file;
    EXPECT_STREQ(error, r.error) << r.file;
  }
  // A name with no file also fails, and only the presence of an error text is checked.
  TestPhysicsObject missing;
  missing.definitionName = "nowhere";
  String error;
  CStrList warnings;
  EXPECT_FALSE(missing.setup(error, warnings));
  EXPECT_FALSE(error.isEmpty());
}

// One core (10 hit points, two damage states) drawn by logical parts of
// every kind, each with its own collision part.
SPhys2bFile partKindsFile(int32_t mergeValue) {
  SPhys2bFile f;
  SPhys2bDefinition d;
  d.name = "kinds";
  SPhys2bComponent c;
  c.type = 1;
  c.hitPoints = 10.0f;
  c.propertiesIndex = 0;
  c.damageStages = 2;
  c.auxIndex = mergeValue;
  d.components.push_back(c);
  const struct {
    int kind, stage;
  } parts[] = {{1, -1}, {2, -1}, {3, 0}, {3, 1}, {4, 2}, {5, -1}};
  // Each entry pairs a kind from 1 to 5 with the damage stage it is tied to, -1 for none. Each
  // gets its own collision part indexed to it.
  for (const auto& p : parts) {
    SPhys2bLogicalPart lp;
    lp.type = p.kind;
    lp.componentIndex = 0;
    lp.damageStage = p.stage;
    lp.mass = unitMass(1.0f);
    d.logicalParts.push_back(lp);
    SPhys2bCollisionPart cp;
    cp.logicalPartIndex = int32_t(d.logicalParts.size() - 1);
    d.collisionParts.push_back(cp);
  }
  // The reference hit points equal the single component's 10.
  d.hitPointThreshold = 10.0f;
  f.definitions.push_back(d);
  f.properties.resize(1);
  return f;
}

TEST_F(PhysicsObjectTest, PartStatusesFollowTheKindsTheDamageStateAndWholeness) {
  put("kinds", partKindsFile(-1));
  CPhysicsObjectBase* o = make("kinds");
  // When whole, the kind 1, 2 and 5 parts and the stage-0 part collide (2), while the stage-1 and
  // stage-2 parts are hidden (8).
  const uint32_t whole[] = {2, 2, 2, 8, 8, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(o->logicalPartStatus[i], whole[i]) << "whole, part " << i;

  o->componentStatus[0].hitPoints = 4.0f;   // 2 - ceil(2 x 4 / 10) = damage state 1, not whole
  o->updatePartStatus();
  EXPECT_EQ(o->componentStatus[0].damageState, 1);
  // At damage state 1 the kind-2 and kind-5 parts drop to 0 and the stage-0 part is hidden. The
  // stage-1 part now collides, and the stage-2 part stays hidden.
  const uint32_t damaged[] = {2, 0, 8, 2, 8, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(o->logicalPartStatus[i], damaged[i]) << "damaged, part " << i;
  // Parts of status 0 lose their geoms for good; hidden ones keep them disabled.
  EXPECT_EQ(o->childGeoms[1], nullptr);
  ASSERT_NE(o->childGeoms[2], nullptr);
  EXPECT_FALSE(GeomIsEnabled(o->childGeoms[2]));
  // A part of status 2 keeps its geom enabled.
  EXPECT_TRUE(GeomIsEnabled(o->childGeoms[3]));
}

TEST_F(PhysicsObjectTest, AWholeComponentWithAMergeValueIsDrawnByTheWholeObject) {
  put("kinds", partKindsFile(0));
  CPhysicsObjectBase* o = make("kinds");
  // With merge value 0 and the component whole, the kind 1 and 2 parts are hidden (8) instead of
  // colliding.
  EXPECT_EQ(o->logicalPartStatus[0], 8u);
  EXPECT_EQ(o->logicalPartStatus[1], 8u);
}

TEST_F(PhysicsObjectTest, NoLivePartLeavesAHalfFootBoxAndTheObjectDies) {
  put("kinds", partKindsFile(-1));
  CPhysicsObjectBase* o = make("kinds");
  o->componentStatus[0].enabled = 0;
  o->updatePartStatus();
  // Disabling the only component puts parts 0 to 4 at status 4 and the kind-5 part at 0.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o->logicalPartStatus[i], 4u) << i;
  EXPECT_EQ(o->logicalPartStatus[5], 0u);   // not whole
  // With no live part the box falls back to a unit cube about the origin, and updatePartStatus
  // kills the object.
  EXPECT_EQ(o->localBox.min, CVector(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(o->localBox.max, CVector(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(o->dieCalled, 1);
  EXPECT_FALSE(o->isEnabled());
}

TEST_F(PhysicsObjectTest, HitPointsPercentOfAZeroReferenceIsZero) {
  SPhys2bFile f = rowFile({1});
  f.definitions[1].hitPointThreshold = 0.0f;
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  // A zero reference gives 0 rather than a division by zero.
  EXPECT_EQ(o->getHitPointsPct(), 0.0f);
}

// Round parts of the given shapes and diameters, with a roll loop sound.
SPhys2bFile roundFile(const std::vector<std::pair<int, float>>& shapes) {
  // Starts with one row part per shape, with every size set to the diameter.
  SPhys2bFile f = rowFile(std::vector<int>(shapes.size(), 1));
  for (size_t i = 0; i < shapes.size(); ++i) {
    SPhys2bGeomInfo& info = f.definitions[1].collisionParts[i].info;
    info.type = shapes[i].first;
    for (float& s : info.size) s = shapes[i].second;
    if (info.type == 3) info.size[2] = 2.0f * shapes[i].second;   // a capsule longer than wide
  }
  f.properties[0].names[5] = "Roll_Loop";
  f.properties[0].names[4] = "Roll_Stop";   // N5: the roll stop sound
  return f;
}

TEST_F(PhysicsObjectTest, TheRollingPartIsTheFirstOfTheLargestRadius) {
  // The parts are a box of 4, a sphere and a cylinder of 1, then a sphere and a capsule of 2.
  put("equal", roundFile({{1, 4.0f}, {2, 1.0f}, {4, 1.0f}, {2, 2.0f}, {3, 2.0f}}));
  CPhysicsObjectBase* o = make("equal");
  EXPECT_EQ(o->rollingPart, 3);   // the box does not roll; the capsule of equal radius comes later
  // Having a rolling part makes the object processable.
  EXPECT_TRUE(o->flags & CActorBase::eFlag_Processable);
  o->componentStatus[3].enabled = 0;
  o->updatePartStatus();
  // Once part 3 is gone, the capsule of the same radius takes over as the rolling part.
  EXPECT_EQ(o->rollingPart, 4);
}

TEST_F(PhysicsObjectTest, RollSoundCurvesAreStraightLinesWithoutClamping) {
  // Pitch is a line in the spin's magnitude, from 0.85 at π/6 to 1.15 at 12π (12π − π/6 =
  // 37.175514). At 0 it falls below 0.85 with no clamp.
  EXPECT_FLOAT_EQ(CPhysicsObjectBase::rollPitch(0.5235988f), 0.85f);
  EXPECT_NEAR(CPhysicsObjectBase::rollPitch(-12.0f * 3.14159265f), 1.15f, 1e-5f);
  EXPECT_NEAR(CPhysicsObjectBase::rollPitch(0.0f), 0.85f - 0.5235988f / 37.175514f * 0.29999995f, 1e-6f);
  // Volume is a line in the magnitude of the product of its arguments, from 0.1 at 0.2 to 1.0 at
  // 6. So 0.4 × 0.5 gives 0.1, |−3 × 2| gives 1.0, and 12 runs past 1.0.
  EXPECT_FLOAT_EQ(CPhysicsObjectBase::rollVolume(0.4f, 0.5f), 0.1f);
  EXPECT_FLOAT_EQ(CPhysicsObjectBase::rollVolume(-3.0f, 2.0f), 1.0f);
  EXPECT_NEAR(CPhysicsObjectBase::rollVolume(12.0f, 1.0f), 0.1f + 11.8f / 5.8f * 0.9f, 1e-5f);
}

TEST_F(PhysicsObjectTest, SpinIsTakenAboutTheRollingShapesOwnAxis) {
  tree.add("physics/capsule.phys2b", writePhys2bFile(roundFile({{3, 2.0f}})));
  tree.add("physics/sphere.phys2b", writePhys2bFile(roundFile({{2, 2.0f}})));
  put("shapes", roundFile({{4, 2.0f}}));
  CPhysicsObjectBase* cylinder = make("shapes");
  CPhysicsObjectBase* capsule = make("capsule");
  CPhysicsObjectBase* sphere = make("sphere");
  // Each body gets angular velocity (1, 2, 3). The cylinder reads the y part, the capsule the z
  // part, and the sphere 6.
  for (CPhysicsObjectBase* o : {cylinder, capsule, sphere}) {
    ASSERT_EQ(o->rollingPart, 0);
    BodySetAngularVel(o->body, 1, 2, 3);
  }
  EXPECT_EQ(cylinder->rollingSpin(), 2.0f);
  EXPECT_EQ(capsule->rollingSpin(), 3.0f);
  EXPECT_EQ(sphere->rollingSpin(), 6.0f);
  // Turned a quarter about z: the world's y is the object's x.
  CMatrix quarter;
  quarter.identity();
  quarter.m[0][0] = 0, quarter.m[1][0] = 1, quarter.m[0][1] = -1, quarter.m[1][1] = 0;
  for (CPhysicsObjectBase* o : {cylinder, sphere}) {
    o->setPos(nullptr, &quarter);
    BodySetAngularVel(o->body, 0, 1, 0);
  }
  // After the turn, world y spin lies about the object's x axis. The cylinder's value is 0 and the
  // sphere's is 1.
  EXPECT_NEAR(cylinder->rollingSpin(), 0.0f, 1e-6f);
  EXPECT_NEAR(sphere->rollingSpin(), 1.0f, 1e-6f);
}

TEST_F(PhysicsObjectTest, ASpinOfExactlyASixthOfPiCountsAsSlow) {
  put("sphere", roundFile({{2, 2.0f}}));
  CPhysicsObjectBase* o = make("sphere");
  // A spin of exactly kSlowSpin while touching counts as slow. The timer goes negative by dt and
  // the contact state clears.
  BodySetAngularVel(o->body, CPhysicsObjectBase::kSlowSpin, 0, 0);
  o->contactState = 1;
  o->process(0.1f);
  EXPECT_FLOAT_EQ(o->rollTimer, -0.1f);
  EXPECT_EQ(o->contactState, 0);
  // A spin of 0.6 exceeds π/6 ≈ 0.5236.
  BodySetAngularVel(o->body, 0, 0, -0.6f);   // fast either way: the timer restarts at dt
  o->contactState = 1;
  o->process(0.1f);
  EXPECT_FLOAT_EQ(o->rollTimer, 0.1f);
  o->contactState = 1;
  o->process(0.05f);
  EXPECT_FLOAT_EQ(o->rollTimer, 0.15f);
  o->process(0.1f);   // not touching: shrinks
  EXPECT_FLOAT_EQ(o->rollTimer, 0.05f);
}

TEST_F(PhysicsObjectTest, ProcessingStopsOnceNothingNeedsIt) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  // The cooldown counts down by dt and keeps processing on while above zero. The second step
  // clamps it to 0 and clears the processable flag.
  o->impactCooldown = 0.5f;
  o->flags |= CActorBase::eFlag_Processable;
  o->process(0.3f);
  EXPECT_FLOAT_EQ(o->impactCooldown, 0.2f);
  EXPECT_TRUE(o->flags & CActorBase::eFlag_Processable);
  o->process(0.3f);
  EXPECT_EQ(o->impactCooldown, 0.0f);
  EXPECT_FALSE(o->flags & CActorBase::eFlag_Processable);
  // A death timer runs out into death.
  o->deathTimer = 0.2f;
  // A 0.2 timer under a 0.25 step runs out and calls die.
  o->process(0.25f);
  EXPECT_EQ(o->dieCalled, 1);
}

TEST_F(PhysicsObjectTest, FallingBelowTheWorldKeepsTheObjectProcessedUntilItDies) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  // The body drops below the world floor, and notifyBodyMoved copies the pose and sets both bits
  // of 0x28. process then kills the object.
  BodySetPosition(o->body, 0, -1001.0f, 0);
  o->notifyBodyMoved();
  EXPECT_FLOAT_EQ(o->pos.y, -1001.0f);
  EXPECT_EQ(o->flags & 0x28u, 0x28u);
  o->process(0.1f);
  EXPECT_EQ(o->dieCalled, 1);
}

TEST_F(PhysicsObjectTest, WakesDuringAPassWaitForItsEndAndTheThousandAndFirstRunsAtOnce) {
  put("row", rowFile({1}));
  std::vector<CPhysicsObjectBase*> all;
  // One object more than the wake list holds.
  for (int i = 0; i < CPhysicsObjectBase::kWakeUpListSize + 1; ++i) all.push_back(make("row"));
  {
    CPhysicsObjectBase::CDeferWakes pass;
    // Inside a CDeferWakes scope wakes are queued. Once the list holds kWakeUpListSize, the next
    // object is woken at once.
    for (CPhysicsObjectBase* o : all) o->wakeUp();
    EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, CPhysicsObjectBase::kWakeUpListSize);
    EXPECT_FALSE(BodyIsEnabled(all[0]->body));
    EXPECT_FALSE(BodyIsEnabled(all[999]->body));
    EXPECT_TRUE(BodyIsEnabled(all[1000]->body));
  }
  // Leaving the scope wakes every queued body, empties the list and sets wakeUpNow.
  EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, 0);
  EXPECT_EQ(CPhysicsObjectBase::wakeUpNow, 1);
  for (CPhysicsObjectBase* o : all) EXPECT_TRUE(BodyIsEnabled(o->body));
}

TEST_F(PhysicsObjectTest, LockInPlaceFalseOnAnAnchoredObjectHoldsOnlyUntilTheNextEnable) {
  SPhys2bFile f = rowFile({1});
  // Component flag 1 anchors the object, so lockFlags is kLockAnchored and the body starts locked.
  f.definitions[1].components[0].flags = 1;   // always anchored
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  EXPECT_EQ(o->lockFlags, CPhysicsObjectBase::kLockAnchored);
  EXPECT_TRUE(BodyIsLocked(o->body));
  // Unlocking frees the body only until enableBodyAndGeoms applies the anchor again.
  o->lockInPlace(false);
  EXPECT_FALSE(BodyIsLocked(o->body));
  o->enableBodyAndGeoms();
  EXPECT_TRUE(BodyIsLocked(o->body));
  o->lockInPlace(true);
  // Locking from a script adds kLockScript to the anchor bit.
  EXPECT_EQ(o->lockFlags, CPhysicsObjectBase::kLockAnchored | CPhysicsObjectBase::kLockScript);
}

TEST_F(PhysicsObjectTest, ImpulsesAreGatheredForTheNextStepAndWakeTheObject) {
  put("row", rowFile({1, 1}));
  CPhysicsObjectBase* o = make("row");   // centre of mass at x = 1
  const CVector point(1, 1, 0);
  // The point is offset (0, 1, 0) from the centre of mass at x = 1. Its cross product with the
  // impulse is (0, 0, −2).
  o->receiveImpulseForce(CVector(2, 0, 0), &point);
  EXPECT_TRUE(BodyIsEnabled(o->body));
  EXPECT_EQ(o->angularImpulse, CVector(0, 0, -2));   // (0, 1, 0) x (2, 0, 0)
  const CVector far(1000000.0f, 0, 0);
  // The far point gives no usable turn, so only the linear part (0, 3, 0) is added.
  o->receiveImpulseForce(CVector(0, 3, 0), &far);   // no usable point: no turn
  float force[3], torque[3];
  // The impulses are turned into force and torque for a step of 0.5: (2, 3, 0) / 0.5 = (4, 6, 0)
  // and (0, 0, −2) / 0.5 = (0, 0, −4). They are then cleared.
  o->calculateFM(force, torque, 0.5f);
  EXPECT_EQ(CVector(force[0], force[1], force[2]), CVector(4, 6, 0));
  EXPECT_EQ(CVector(torque[0], torque[1], torque[2]), CVector(0, 0, -4));
  EXPECT_EQ(o->linearImpulse, CVector(0, 0, 0));
}

// A vertical ray at the given x, from y = 5 down to y = −5.
CCollisionInfo rayDown(float x) {
  CCollisionInfo q;
  q.setupRay(CVector(x, 5, 0), CVector(x, -5, 0));
  return q;
}

TEST_F(PhysicsObjectTest, QueriesHitTheLiveGeomsByPurpose) {
  put("row", rowFile({1, 1}));
  CPhysicsObjectBase* o = make("row");
  CPhysicsObjectBase* parent = make("row", CVector(0, 20, 0));
  CCollisionInfo plain = rayDown(2.0f);
  EXPECT_TRUE(o->collideWithMe(plain));
  // Unit parts sit at x = 0 and 2, so the ray at x = 2 hits part 1.
  EXPECT_EQ(plain.results[0].context.part, 1);
  EXPECT_EQ(plain.context.part, -1);   // the query's own words are put back
  CCollisionInfo between = rayDown(1.0f);
  // x = 1 passes through the gap between the two unit boxes.
  EXPECT_FALSE(o->collideWithMe(between));

  CCollisionInfo camera = rayDown(2.0f);
  // A query with purpose 4 never hits the object. Purpose 1 hits only once blockLineOfSight is
  // set.
  camera.purpose = 4;
  EXPECT_FALSE(o->collideWithMe(camera));
  CCollisionInfo sight = rayDown(2.0f);
  sight.purpose = 1;
  EXPECT_FALSE(o->collideWithMe(sight));
  o->blockLineOfSight = true;
  CCollisionInfo sight2 = rayDown(2.0f);
  sight2.purpose = 1;
  EXPECT_TRUE(o->collideWithMe(sight2));

  // A query whose source is the actor the object is attached to passes through it.
  parent->attachActor(o);
  CCollisionInfo fromParent = rayDown(2.0f);
  fromParent.sourceActor = parent;
  EXPECT_FALSE(o->collideWithMe(fromParent));
  o->detachMe();

  // The disabled component's part loses its geom, so nothing is hit.
  o->componentStatus[1].enabled = 0;
  o->updatePartStatus();
  CCollisionInfo gone = rayDown(2.0f);
  EXPECT_FALSE(o->collideWithMe(gone));
}

TEST_F(PhysicsObjectTest, AFadingObjectDrawsEveryPartTranslucentWithoutTheShadowBit) {
  SPhys2bFile f = rowFile({1});
  f.models = {"crate"};
  // One render part on model 0 makes part 0 drawn as well as colliding, which is status 3.
  f.definitions[1].renderParts.push_back(SPhys2bRenderPart{0, 0, 0});
  STestModel crate;
  put("row", f, {{"crate", crate}});
  CPhysicsObjectBase* o = make("row");
  ASSERT_EQ(o->logicalPartStatus[0], 3u);
  CDisplayList list;
  list.reset();
  // One scene of kind 1 to receive the node.
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  ASSERT_TRUE(o->addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  EXPECT_EQ(list.nodes[0].flags & 0x7u, 0x5u);   // opaque, casts shadows
  EXPECT_EQ(list.nodes[0].callback, &SModelDisplayListData::displayListCallback);

  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  // With a running death timer the node loses the shadow bit and uses the chained callback, and
  // the instance depth ends back at 0.
  o->deathTimer = 0.5f;
  ASSERT_TRUE(o->addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  EXPECT_EQ(list.nodes[0].flags & 0x7u, 0x2u);
  EXPECT_EQ(list.nodes[0].callback, &CPhysicsObjectBase::physicsObjectBaseChainCallback);
  EXPECT_EQ(list.instanceDepth, 0);
}

}  // namespace
