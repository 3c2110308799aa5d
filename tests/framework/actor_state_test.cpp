/*
 * Tests CActorBase's saved-state record, collision responses, contact notices, the damage filter
 * and ray queries. The tests use CThing, an actor with a fixed mass and a "hand" tag, and Level, a
 * game that collects queued collision notices instead of delivering them. The record is compared
 * byte for byte against big-endian fields built with be32, beFloat and name32. Loading finds the
 * attach parent and the resting actor by name in the game's actor list, so setActors must run
 * before loadState. The collision tests check impulses, threshold cases and contact-group
 * conversion with worked numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/fatal_trap.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "entity_test_classes.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "physics/collision_std.h"
#include "physics/joint.h"

using VM = VelmorVirtualMachine;

namespace {

// A test actor whose mass is set by its constructor and whose only tag, "hand", sits 2 units up
// the body's y axis.
class CThing : public CActor {
public:
  explicit CThing(const char* actorName, float actorMass = 0.0f) : mass(actorMass) { std::strcpy(name, actorName); }
  float getMass() override { return mass; }
  bool getTagToBodyMatrix(const char* tag, CXForm* out) override {
    if (std::strcmp(tag, "hand") != 0) return false;
    out->setupTranslate(CVector(0, 2, 0));
    return true;
  }
  float mass;
};

// A level's actors by name, and the notices queued.
class Level : public CGameBase {
public:
  // Notices are kept in queued instead of going through the game's real queue, so tests can
  // inspect them.
  void queueCollisionNotify(const SCollisionNotify& notice) override { queued.push_back(notice); }
  // The level's actors: exactly these, in the game's actor list.
  void setActors(std::initializer_list<CActor*> list) {
    while (firstActor) removeActorFromList(firstActor);
    for (CActor* actor : list) addActorToList(actor);
  }
  std::vector<SCollisionNotify> queued;
};

// Runs saveState into memory and copies the written bytes out.
std::vector<uint8_t> saved(CActorBase& actor) {
  COutStreamMemory out;
  actor.saveState(out);
  return std::vector<uint8_t>(out.buffer(), out.buffer() + out.length());
}

// Appends x most significant byte first; 0x19 becomes 00 00 00 19.
void be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(uint8_t(x >> shift));
}
void beFloat(std::vector<uint8_t>& v, float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  be32(v, x);
}
// Writes a fixed 32-byte name field holding at most 31 characters, zero padded, so the field
// always ends in a zero byte.
void name32(std::vector<uint8_t>& v, const char* text) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < 32; ++i) v.push_back(i < n && i < 31 ? uint8_t(text[i]) : 0);
}

}  // namespace

TEST(ActorState, GoldenRecordAndReattachmentAtATag) {
  registerTestEntityClasses();
  std::vector<uint8_t> record;
  {
    Level level;
    CThing parent("Parent"), child("Child"), floor("Floor"), crate("Crate_with_a_name_longer_than_31");
    level.setActors({&parent, &floor});
    child.pos.set(1, 2, 3);
    child.orient.set(0.5f, -0.25f, 0.125f);
    child.flags = 0x19;
    parent.attachActorToTag(&child, "hand", true);
    record = saved(child);
    // Layout: a 4-byte marker, position, orientation, flags, 32 bytes of velocities, then three
    // 32-byte names (parent, tag, resting actor) and a final rest word. That totals 4 + 12 + 12 +
    // 4 + 32 + 96 + 4 = 164 bytes.
    std::vector<uint8_t> expected;
    be32(expected, 0x0078A123);
    for (float f : {child.pos.x, child.pos.y, child.pos.z}) beFloat(expected, f);
    for (float f : {child.orient.pitch, child.orient.heading, child.orient.bank}) beFloat(expected, f);
    be32(expected, 0x19);
    for (int i = 0; i < 8; ++i) be32(expected, 0);   // no physics body: zero velocities
    name32(expected, "Parent");
    name32(expected, "hand");
    name32(expected, "");
    // When the actor is resting on nothing, the rest word is all ones.
    be32(expected, uint32_t(-1));
    ASSERT_EQ(record.size(), 164u);
    EXPECT_EQ(record, expected);

    crate.restOnActor(&floor, 5);
    std::vector<uint8_t> resting = saved(crate);
    // The resting actor's name starts at byte 4 + 12 + 12 + 4 + 32 + 32 + 32 = 128.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&resting[128])), "Floor");
    // Byte 163 is the low byte of the big-endian rest word, so it holds 5.
    EXPECT_EQ(resting[163], 5);
    floor.name[0] = 0;
    std::strcpy(floor.name, "Crate_with_a_name_longer_than_31");   // names are cut to 31 characters
    resting = saved(crate);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&resting[128])), "Crate_with_a_name_longer_than_3");
  }
  // A fresh level: the child comes back attached at the same tag, placed on it.
  Level level;
  CThing parent("Parent"), child("Child");
  parent.pos.set(10, 0, 0);
  level.setActors({&parent});
  CInStreamMemory in(record.data(), int(record.size()));
  String error;
  ASSERT_TRUE(child.loadState(in, error)) << error;
  EXPECT_EQ(child.attachParent, &parent);
  EXPECT_STREQ(child.attachTag, "hand");
  // The saved position (1, 2, 3) is not used; the child is placed at the parent's (10, 0, 0) plus
  // the tag's (0, 2, 0).
  EXPECT_EQ(child.pos, CVector(10, 2, 0));
  EXPECT_EQ(child.flags, 0x19u);
  EXPECT_EQ(child.createStatus, CActorBase::kCreateStatusEnabled);
}

TEST(ActorState, ShortRecordsAndMissingActors) {
  Level level;
  CThing parent("Parent"), child("Child");
  parent.attachActor(&child);
  std::vector<uint8_t> record = saved(child);
  level.setActors({&parent});
  // Each cut ends the stream inside the named field. For example, 30 bytes falls inside the flags
  // word at bytes 28 to 31, and 162 falls inside the final rest word.
  struct { int bytes; const char* field; } cuts[] = {{2, "ct"}, {10, "p"}, {20, "o"}, {30, "flgs"}, {40, "lvel"},
                                                     {60, "avel"}, {70, "attachParentName"}, {100, "attachedToTagName"},
                                                     {140, "restingOnActorName"}, {162, "restPart"}};
  for (auto& cut : cuts) {
    CThing fresh("Fresh");
    CInStreamMemory in(record.data(), cut.bytes);
    String error;
    EXPECT_FALSE(fresh.loadState(in, error));
    EXPECT_EQ(std::string(error), std::string("CActorBase::loadState - error reading ") + cut.field);
  }
  level.setActors({});
  CThing orphan("Child");
  CInStreamMemory in(record.data(), int(record.size()));
  String error;
  // The saved parent is no longer in the actor list, so loading stops with a fatal message naming
  // both actors.
  EXPECT_EQ(fatalMessageOf([&] { orphan.loadState(in, error); }), "Unable to find actor Parent to attach to actor Child\n");

  CThing floor("Floor"), crate("Crate");
  crate.restOnActor(&floor, 2);
  record = saved(crate);
  CThing lost("Crate");
  CInStreamMemory restIn(record.data(), int(record.size()));
  EXPECT_EQ(fatalMessageOf([&] { lost.loadState(restIn, error); }), "Unable to find actor Floor to rest actor Crate on\n");
  level.setActors({&floor});
  CThing found("Crate");
  CInStreamMemory again(record.data(), int(record.size()));
  ASSERT_TRUE(found.loadState(again, error));
  EXPECT_EQ(found.restingOn, &floor);
  EXPECT_EQ(found.restPart, 2);
}

TEST(ActorState, CollisionResponses) {
  Level level;
  CThing massless("Massless"), heavy("Heavy", 1.0f);
  SCollisionNotify notice;
  notice.reset();
  notice.result.position.set(0, 0, 0);
  notice.result.normal.set(0, 0, 1);
  // The impulse is j = v(1 + e) / (sum of inverse masses); with heavy's inverse mass 1, this gives
  // j = 2 × 1.5 / 1 = 3 along -z.
  notice.vectors[0].set(0, 0, -2);   // the other side approaching at 2
  notice.values[1] = 0.5f;            // restitution
  CVector impulse(9, 9, 9);
  // An actor with zero mass gets no response, and the result is false.
  EXPECT_FALSE(massless.computeCollisionResponse(notice, &impulse));
  ASSERT_TRUE(heavy.computeCollisionResponse(notice, &impulse));   // j = 2 x 1.5 = 3
  EXPECT_EQ(impulse, CVector(0, 0, -3));
  // The other side's inverse mass adds to the denominator, so j = 3 / 2 = 1.5.
  notice.values[0] = 1.0f;            // the other side's inverse mass
  ASSERT_TRUE(heavy.computeCollisionResponse(notice, &impulse));
  EXPECT_EQ(impulse, CVector(0, 0, -1.5f));
  // With no normal and a very small relative velocity, no impulse is produced.
  notice.result.normal.zero();
  notice.vectors[0].set(0.00005f, 0, 0);
  EXPECT_FALSE(heavy.computeCollisionResponse(notice, &impulse));
  notice.vectors[0].set(0, 0, -0.02f);   // j = 0.03: below the threshold
  EXPECT_FALSE(heavy.computeCollisionResponse(notice, &impulse));
  notice.vectors[0].set(3, 0, 0);        // no normal: along the relative velocity
  ASSERT_TRUE(heavy.computeCollisionResponse(notice, &impulse));
  // Without a normal, the impulse follows the relative velocity: 3 × 1.5 / 2 = 2.25 along x.
  EXPECT_NEAR(impulse.x, 3.0f * 1.5f / 2.0f, 1e-6);

  EXPECT_EQ(heavy.getPointVelocity(CVector(5, 5, 5)), CVector(0, 0, 0));
  EXPECT_EQ(heavy.getLookAtPoint(), CVector(0, 0.25f, 0));
  EXPECT_EQ(heavy.getWTargetPos(), heavy.worldCenter);
  CBoundingBox3D box;
  EXPECT_EQ(heavy.getObstacleBoxCount(&box, 4), 1);
  EXPECT_EQ(box.max, CVector(4, 8, 4));

  SDamageInfo damage;
  // Damage converts to a collision only when carriesCollision is set; the converted notice is then
  // queued with its depth.
  EXPECT_FALSE(heavy.convertDamageToCollision(damage));
  damage.carriesCollision = 1;
  damage.collisionNotify.result.depth = 0.75f;
  EXPECT_TRUE(heavy.convertDamageToCollision(damage));
  ASSERT_EQ(level.queued.size(), 1u);
  EXPECT_EQ(level.queued[0].result.depth, 0.75f);
}

// A pair's contacts become notices for the actor on either side; the normal
// turns round when the actor's geom is the first, the other side's body gives
// the velocity at each contact point.
TEST(ActorState, ContactGroupsBecomeNotices) {
  Level level;
  CThing me("Me"), them("Them");
  dxWorld* world = WorldCreate();
  dxBody* body = BodyCreate(world);
  BodySetLinearVel(body, 1, 2, 3);
  BodySetAngularVel(body, 0, 0, 1);
  dxGeom* mine = CreateSphere(nullptr, 1.0f);
  dxGeom* theirs = CreateSphere(nullptr, 1.0f);
  mine->actor = &me;
  theirs->actor = &them;
  GeomSetBody(theirs, body);

  // The group header is padded to the object-stack alignment and followed by two contact joints,
  // each one stride apart. The uint64 storage keeps the buffer aligned, and two spare words are
  // added at the end.
  const int stride = contactJointStride();
  const int header = objectStackAlign(int(sizeof(dxJointContactGroup)));
  std::vector<uint64_t> storage((header + 2 * stride) / 8 + 2, 0);
  auto* group = new (storage.data()) dxJointContactGroup{mine, 2, theirs, 0};
  for (int i = 0; i < 2; ++i) {
    dxJointContact* joint = new (contactGroupJoint(group, i)) dxJointContact{};
    ContactGeom& c = joint->contact.geom;
    c.pos[0] = float(i);   // the second contact one foot off the body's axis
    c.normal[1] = 1.0f;
    c.depth = 0.25f + float(i);
  }

  // Me owns the group's first geom, so the notices use the flipped normal and the velocity of
  // their body.
  CActorBase::standardActorODEContactNotify(&me, group);
  ASSERT_EQ(level.queued.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const SCollisionNotify& n = level.queued[i];
    EXPECT_EQ(n.result.context.actor, &me);
    EXPECT_EQ(n.other.actor, &them);
    EXPECT_EQ(n.result.position, CVector(float(i), 0, 0));
    EXPECT_EQ(n.result.normal, CVector(0, -1, 0));   // my geom is first
    EXPECT_EQ(n.result.depth, 0.25f + float(i));
    EXPECT_EQ(n.flags[0], 1);
    EXPECT_EQ(n.flags[1], 1);
    EXPECT_EQ(n.flags[2], 1);   // valid: delivered
  }
  EXPECT_EQ(level.queued[0].vectors[0], CVector(1, 2, 3));
  // The spin (0, 0, 1) crossed with the offset (1, 0, 0) is (0, 1, 0), which added to (1, 2, 3)
  // gives (1, 3, 3).
  EXPECT_EQ(level.queued[1].vectors[0], CVector(1, 3, 3));   // spin about z adds x-offset in y

  level.queued.clear();
  CActorBase::standardActorODEContactNotify(&them, group);   // second of the pair, no body on my side
  ASSERT_EQ(level.queued.size(), 2u);
  EXPECT_EQ(level.queued[0].result.normal, CVector(0, 1, 0));
  EXPECT_EQ(level.queued[0].vectors[0], CVector(0, 0, 0));
  // My geom has no body, so the other-side velocity and inverse mass are both zero.
  EXPECT_EQ(level.queued[0].values[0], 0.0f);

  level.queued.clear();
  CThing stranger("Stranger");
  // An actor that is neither geom's actor gets no notices.
  CActorBase::standardActorODEContactNotify(&stranger, group);
  EXPECT_TRUE(level.queued.empty());

  // Through the real queue: the pair's two contacts reach the actor in one call.
  {
    struct CHearing : CThing {
      CHearing() : CThing("Hearing") {}
      void collisionNotify(int count, SCollisionNotify*) override { counts.push_back(count); }
      std::vector<int> counts;
    } hearing;
    mine->actor = &hearing;
    // A plain CGameBase uses the real queue, so the queued notices are delivered to
    // collisionNotify when processCollisionNotify runs.
    CGameBase game;
    game.resetCollisionNotifyQueue();
    CActorBase::standardActorODEContactNotify(&hearing, group);
    game.processCollisionNotify();
    EXPECT_EQ(hearing.counts, std::vector<int>{2});
    mine->actor = &me;
  }

  GeomDestroy(mine);
  GeomDestroy(theirs);
  WorldDestroy(world);
}

namespace {
int gFilterCalls = 0;
uint32_t gFilterActor = 0;
}  // namespace

// The filter sees the actor and the record's script image, and what it changes comes back.
TEST(ActorState, DamageFilterRunsOnlyWhileEnabled) {
  registerTestEntityClasses();
  VM::init();
  CThing target("Target");
  // The filter frame holds the actor reference at byte 0 and the damage image reference at byte 4.
  // The filter halves the strength in that image, and the halved value is copied back into damage.
  target.damageFilterEvent.setNativeFunction([](uint8_t* frame) {
    ++gFilterCalls;
    gFilterActor = frameWord(frame, 0);
    uint8_t* image = VM::vmToHost(frameWord(frame, 4), kDamageScriptBytes);
    ASSERT_NE(image, nullptr);
    setFrameFloat(image, kDamageStrength, frameFloat(image, kDamageStrength) * 0.5f);
  });
  SDamageInfo damage;
  damage.strength = 10.0f;
  damage.collisionNotify.result.depth = 2.0f;
  gFilterCalls = 0;
  EXPECT_TRUE(target.getHurt(damage));
  EXPECT_EQ(gFilterCalls, 1);
  EXPECT_EQ(gFilterActor, target.scriptReference());
  EXPECT_EQ(damage.strength, 5.0f);
  // The filter changes only the strength; the collision depth comes back as it was.
  EXPECT_EQ(damage.collisionNotify.result.depth, 2.0f);
  // Once the actor is disabled, getHurt still returns true but skips the filter, so the call count
  // stays at 1.
  target.createStatus = CActorBase::kCreateStatusDisabled;
  EXPECT_TRUE(target.getHurt(damage));
  EXPECT_EQ(gFilterCalls, 1);
  VM::kill();
}

TEST(ActorState, QueriesOfCategorySevenHitTheBox) {
  CThing actor("Boxed");
  actor.pos.set(10, 0, 0);
  const CEulerAngles quarter(0, kPi / 2, 0);
  actor.setPosEulerAngles(nullptr, &quarter);   // the box (-4..4, 0..8, -4..4) turned about y: same extent
  CCollisionInfo query;
  query.setupRay(CVector(10, 4, -20), CVector(10, 4, 20));
  // A query of purpose 0 does not hit the box.
  EXPECT_FALSE(actor.collideWithMe(query));   // category 0
  query.purpose = 7;
  ASSERT_TRUE(actor.collideWithMe(query));
  // The ray runs 40 units along z from -20, and the box spans z -4 to 4, so the ray enters after
  // 16 units: t = 0.4.
  EXPECT_NEAR(query.t, 16.0f / 40.0f, 1e-4);
  ASSERT_EQ(query.getResultCount(), 1);
  EXPECT_NEAR(query.getResult()->position.z, -4.0f, 1e-3);
  CCollisionInfo miss;
  miss.purpose = 7;
  miss.setupRay(CVector(20, 4, -20), CVector(20, 4, 20));
  // At x = 20 the ray passes outside the box's x range of 6 to 14.
  EXPECT_FALSE(actor.collideWithMe(miss));
  actor.pos.set(3, 50, 1);
  EXPECT_EQ(actor.getFloorHeight(), 50.0f + 2.0f - 100.0f);   // no world loaded: nothing hit
}
