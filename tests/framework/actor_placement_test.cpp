/*
 * Tests how actors are placed and how they move together. The cases are moves out of the world,
 * the change marks and world centre that setPos leaves, and parent and child attachment, including
 * at a tag. They also cover actors resting on a support and the release of all these links when an
 * actor is destroyed or disabled. CMover can claim a physics body and has one tag, "hand", one
 * foot up and a quarter turn about y. childCount walks the parent's sibling chain to count
 * attachments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "../core/fatal_trap.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/str_list.h"
#include "entity_test_classes.h"
#include "framework/actor.h"

namespace {

class CMover : public CActor {
public:
  explicit CMover(const char* actorName, bool body = false) : hasBody(body) { std::strcpy(name, actorName); }
  // The flag decides which out-of-world path setPos takes: a null body makes the move fatal, and a
  // body drops the actor below the world.
  dxBody* getODEBody(CVector*) override { return hasBody ? reinterpret_cast<dxBody*>(this) : nullptr; }   // never dereferenced
  // One tag, "hand", one foot up and rotated a quarter turn about y.
  bool getTagToBodyMatrix(const char* tag, CXForm* out) override {
    if (std::strcmp(tag, "hand") != 0) return false;
    out->setupLocalToParent(CVector(0, 1, 0), CEulerAngles(0, kPi / 2, 0));
    return true;
  }
  // Counts every notification, so a repeat attach shows up even when the list is unchanged.
  void attachNotify() override { ++attachNotices; }
  bool hasBody;
  int attachNotices = 0;
};

void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Children are linked through nextAttachedSibling, starting at firstAttachedChild.
int childCount(const CActorBase& parent) {
  int n = 0;
  for (CActor* c = parent.firstAttachedChild; c; c = c->nextAttachedSibling) ++n;
  return n;
}

}  // namespace

TEST(ActorPlacement, PositionsOutsideTheWorld) {
  CMover plain("Plain");
  plain.pos.set(1, 2, 3);
  const CVector far(40000, 0, 0);
  EXPECT_EQ(fatalMessageOf([&] { plain.setPos(&far, nullptr); }),
            "\n**WARNING**\nActor Plain tried to move to invalid position 40000,0,0 actor pos 1,2,3\n\n");

  CMover body("Body", true);
  body.pos.set(5, 10, 7);
  // Twenty moves check the range: x and z are kept and y lands between -3000 and -2000.
  for (int i = 0; i < 20; ++i) {
    body.pos.set(5, 10, 7);
    body.setPos(&far, nullptr);
    EXPECT_EQ(body.pos.x, 5.0f);
    EXPECT_EQ(body.pos.z, 7.0f);
    EXPECT_GE(body.pos.y, -3000.0f);
    EXPECT_LE(body.pos.y, -2000.0f);
  }
  gRandomNumber = 0x7FFFFFF0;   // the next draw, reduced to 31 bits
  body.pos.set(5, -1000, 7);
  body.setPos(&far, nullptr);
  // The expected draw repeats the generator step on the seed, and the result is scaled into a drop
  // of 0 to 1000 feet below -2000.
  const int32_t r = int32_t((uint32_t(0x7FFFFFF0) * 1103515245u + 12345u) & 0x7FFFFFFF);
  EXPECT_FLOAT_EQ(body.pos.y, -2000.0f + (-1000.0f + 1000.0f * float(r) / 2147483648.0f));
  body.pos.set(5, -1500, 7);   // already below: keeps its height
  body.setPos(&far, nullptr);
  EXPECT_EQ(body.pos, CVector(5, -1500, 7));
}

TEST(ActorPlacement, SetPosMarksChangesAndMovesTheWorldCentre) {
  registerTestEntityClasses();   // the property table names the marked rows
  CMover actor("A");
  const CVector to(10, 0, -5);
  actor.setPos(&to, nullptr);
  // The world centre is the box centre, 4 feet above the position.
  EXPECT_EQ(actor.worldCenter, CVector(10, 4, -5));
  const int posRow = 10, orientRow = 11;
  EXPECT_TRUE(entityPropertyBit(actor.m_syncBits, posRow));
  EXPECT_FALSE(entityPropertyBit(actor.m_syncBits, orientRow));
  CMatrix turned;
  CActorBase::rotationFromAngles(CEulerAngles(0, kPi / 2, 0), turned);
  actor.setPos(nullptr, &turned);
  EXPECT_NEAR(actor.orient.heading, kPi / 2, 1e-5);
  EXPECT_TRUE(entityPropertyBit(actor.m_propertyBits2, orientRow));
  expectNear(actor.worldCenter, CVector(10, 4, -5));   // the box centre lies on the axis

  CBoundingBox3D flat;
  flat.min.set(-1, 2, -1);
  flat.max.set(1, 2, 1);
  actor.setBoundingBox(flat);
  // A box with no height is widened by 0.005 above and below its y of 2.
  EXPECT_NEAR(actor.localBox.min.y, 1.995f, 1e-6);
  EXPECT_NEAR(actor.localBox.max.y, 2.005f, 1e-6);
}

TEST(ActorPlacement, AttachedChildrenFollowTheirParent) {
  CMover parent("Parent"), child("Child"), other("Other");
  parent.pos.set(10, 0, 0);
  child.pos.set(12, 1, 0);
  parent.attachActor(&child);
  // The second attach leaves one entry in the list, but attachNotify still runs each time, hence
  // the count of 2.
  parent.attachActor(&child);   // twice: still once in the list
  EXPECT_EQ(childCount(parent), 1);
  EXPECT_EQ(child.attachParent, &parent);
  EXPECT_EQ(child.attachNotices, 2);
  parent.attachActor(&other);
  EXPECT_EQ(parent.firstAttachedChild, &other);   // newest first
  EXPECT_EQ(childCount(parent), 2);

  parent.warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, kPi / 2, 0));   // back to the origin, turned
  // (2, 1, 0) from the parent, turned a quarter about y: x -> -z.
  expectNear(child.pos, CVector(0, 1, -2));
  EXPECT_NEAR(child.orient.heading, kPi / 2, 1e-5);

  // The child already carries the parent, so attaching the parent to it would close a loop and is
  // fatal.
  EXPECT_EQ(fatalMessageOf([&] { child.attachActor(&parent); }),
            "CActorBase::attachActor - circular involving 'Child' and 'Parent'");

  child.detachMe();
  EXPECT_EQ(child.attachParent, nullptr);
  EXPECT_EQ(childCount(parent), 1);
  child.attachTag = "leftover";
  child.detachMe();   // no parent: only the tag goes
  EXPECT_TRUE(child.attachTag.isEmpty());

  // With the list emptied behind its back, other cannot be found under its parent when it
  // detaches.
  other.nextAttachedSibling = nullptr;
  parent.firstAttachedChild = nullptr;   // corrupt the list
  EXPECT_EQ(fatalMessageOf([&] { other.detachMe(); }), "Attach list corruption detected detaching 'Other'");
  // Clearing the parent leaves no link for the actor's later teardown to follow.
  other.attachParent = nullptr;
}

TEST(ActorPlacement, AttachingAtATag) {
  CMover parent("Parent"), keep("Keep"), snap("Snap"), lost("Lost");
  parent.pos.set(5, 0, 0);
  keep.pos.set(7, 0, 0);
  parent.attachActorToTag(&keep, "hand", true);
  expectNear(keep.pos, CVector(7, 0, 0));   // stays where it was
  EXPECT_STREQ(keep.attachTag, "hand");
  // Without keeping its position, snap goes to the parent at (5, 0, 0) plus the tag's (0, 1, 0)
  // and takes the tag's quarter turn.
  parent.attachActorToTag(&snap, "hand", false);
  expectNear(snap.pos, CVector(5, 1, 0));   // moved onto the tag
  EXPECT_NEAR(snap.orient.heading, kPi / 2, 1e-5);
  parent.attachActorToTag(&lost, "foot", true);   // no such tag: identity, reported on the debug channel
  EXPECT_EQ(lost.attachParent, &parent);
  EXPECT_TRUE(lost.relativeTransform == kXFormIdentity);

  // Raising the parent by 3 raises both children by 3, whether they were snapped or kept in place.
  const CVector up(5, 3, 0);
  parent.setPos(&up, nullptr);
  expectNear(keep.pos, CVector(7, 3, 0));
  expectNear(snap.pos, CVector(5, 4, 0));
}

TEST(ActorPlacement, RestingActorsRideTheirSupport) {
  CMover platform("Platform"), a("BoxA"), b("BoxB"), hanging("Hanging");
  a.pos.set(1, 1, 0);
  b.pos.set(-1, 1, 2);
  a.restOnActor(&platform, 3);
  b.restOnActor(&platform, 4);
  EXPECT_EQ(platform.firstRestingOnMe, &b);   // newest first
  EXPECT_EQ(a.restPart, 3);
  platform.attachActor(&hanging);
  hanging.restOnActor(&platform, 0);          // an attached actor never rests
  EXPECT_EQ(hanging.restingOn, nullptr);
  a.restOnActor(&a, 0);                       // nor on itself
  EXPECT_EQ(a.restingOn, &platform);

  const CEulerAngles halfTurn(0, kPi, 0);   // about y
  // A half turn about y maps (x, y, z) to (-x, y, -z) about the platform at the origin: A (1, 1,
  // 0) goes to (-1, 1, 0) and B (-1, 1, 2) to (1, 1, -2).
  platform.setPosEulerAngles(nullptr, &halfTurn);
  expectNear(a.pos, CVector(-1, 1, 0));
  expectNear(b.pos, CVector(1, 1, -2));
  EXPECT_NEAR(std::fabs(a.orient.heading), kPi, 1e-5);

  a.restOnActor(&platform, 3);
  b.restOnActor(&platform, 4);
  // With restOnActorValid false, the platform's next move releases every actor resting on it
  // instead of carrying them.
  platform.restOnActorValid = false;
  const CVector moved(0, 5, 0);
  platform.setPos(&moved, nullptr);
  EXPECT_EQ(platform.firstRestingOnMe, nullptr);
  EXPECT_EQ(a.restingOn, nullptr);
  EXPECT_EQ(b.restingOn, nullptr);
  expectNear(a.pos, CVector(-1, 1, 0));   // stopped, not carried
  EXPECT_EQ(a.restPart, 3);               // the part stays
}

TEST(ActorPlacement, DestroyingOrDisablingAnActorReleasesItsRelations) {
  CMover platform("Platform"), box("Box"), child("Child");
  {
    CMover middle("Middle");
    platform.attachActor(&middle);
    middle.attachActor(&child);
    box.restOnActor(&middle, 1);
    middle.restOnActor(&platform, 2);   // attached: refused
  }
  EXPECT_EQ(platform.firstAttachedChild, nullptr);
  EXPECT_EQ(child.attachParent, nullptr);
  EXPECT_EQ(box.restingOn, nullptr);

  box.restOnActor(&platform, 1);
  // Disabling the support releases the actors resting on it.
  platform.onEnabled(false);
  EXPECT_EQ(box.restingOn, nullptr);
  EXPECT_EQ(platform.firstRestingOnMe, nullptr);
}

TEST(ActorPlacement, SetupAttachesToAParentGivenBeforehand) {
  registerTestEntityClasses();
  CMover parent("Parent"), byPointer("ByPointer"), atTag("AtTag");
  parent.pos.set(0, 10, 0);
  byPointer.attachParent = &parent;   // given by a subclass, not linked
  atTag.attachParent = &parent;
  atTag.attachTag = "hand";
  String error;
  CStrList warnings;
  // Setup links each preset parent, and atTag moves onto the hand tag at (0, 10, 0) plus (0, 1,
  // 0).
  ASSERT_TRUE(byPointer.setupGracefully(error, warnings));
  ASSERT_TRUE(atTag.setupGracefully(error, warnings));
  EXPECT_EQ(childCount(parent), 2);
  EXPECT_STREQ(atTag.attachTag, "hand");
  expectNear(atTag.pos, CVector(0, 11, 0));   // moved onto the tag
}
