// Breakable world parts on writer-built levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "tools/world_writer.h"
#include "world/chunkable.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "world_test_support.h"

using VM = VelmorVirtualMachine;
using worldtest::fatalText;

namespace {

// Builds a box from its two corners.
CBoundingBox3D box(float x0, float y0, float z0, float x1, float y1, float z1) {
  CBoundingBox3D b;
  b.min = CVector(x0, y0, z0);
  b.max = CVector(x1, y1, z1);
  return b;
}

// Reset in SetUp; both event natives store the first frame word, the breaker's script reference,
// which the tests compare against scriptReference().
int hurtCalls = 0, brokenCalls = 0;
uint32_t lastBreakerReference = 0;
void onHurt(uint8_t* frame) {
  ++hurtCalls;
  lastBreakerReference = frameWord(frame, 0);
}
void onBroken(uint8_t* frame) {
  ++brokenCalls;
  lastBreakerReference = frameWord(frame, 0);
}

// One room (not streamed) with a render part per logical part and a
// collision part for the first; the breaker's parts are of the kinds given,
// each a 0.5 ft cube at x = its index.
SWorldDesc breakerWorld(const std::vector<int>& kinds, const std::vector<int>& levels = {}) {
  SWorldDesc world;
  SRoomDesc room;
  room.name = "shop";
  room.bounds = box(-10, 0, -10, 40, 10, 10);
  room.streamed = false;
  SBreakerDesc b;
  b.name = "window";
  b.box = box(0, 0, 0, 20, 2, 1);
  for (size_t i = 0; i < kinds.size(); ++i) {
    SRenderPartDesc part;
    part.name = "glass" + std::to_string(i);
    part.box = box(float(i), 0, 0, float(i) + 0.5f, 0.5f, 0.5f);
    room.renderParts.push_back(part);
    SBreakerPartDesc p;
    p.kind = kinds[i];
    // Parts past the end of `levels` get -1.
    p.level = i < levels.size() ? levels[i] : -1;
    p.position = CVector(float(i) + 0.25f, 0.25f, 0.25f);
    p.size = CVector(0.5f, 0.5f, 0.5f);
    b.parts.push_back(p);
    // A reference is {logical part, room, part}: logical part i draws render part i of room 0.
    b.references.push_back({int16_t(i), 0, int16_t(i)});
  }
  SCollisionPartDesc pane;
  pane.name = "pane";
  pane.bounds = box(0, 0, 0, 1, 1, 1);
  room.collisionParts.push_back(pane);
  room.triangles = {{CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), 0}};
  // The pane belongs to the first intact piece (else to the first part).
  int16_t pane_part = 0;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == 1) {
      pane_part = int16_t(i);
      break;
    }
  // A part index with the high bit set names a collision part, here collision part 0; 0x8001 would
  // name a second one, which the room does not have.
  b.references.push_back({pane_part, 0, int16_t(0x8000)});
  world.rooms.push_back(room);
  world.breakers.push_back(b);
  return world;
}

class BreakerTest : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    CBreaker::initClass();
    // Cleared so each test sees only the exceptions its own native calls raise.
    VM::nativeFunctionExceptionCode = 0;
    hurtCalls = brokenCalls = 0;
  }
  void TearDown() override {
    thePortalSet.unload();
    VM::kill();
  }
  bool load(const SWorldDesc& world, String& error) {
    TempDisc disc;
    // The world is written as sets/test.bst on a fresh temporary disc and loaded by the set name
    // "test".
    disc.file("sets/test.bst", writeWorldFile(world));
    disc.mount();
    CStrList warnings;
    return thePortalSet.load("test", error, warnings);
  }
  CBreaker* loadOne(const SWorldDesc& world) {
    String error;
    EXPECT_TRUE(load(world, error)) << error;
    // A load that fails or builds no breaker gives null; otherwise both events are bound to the
    // counting natives.
    if (thePortalSet.breakers.empty()) return nullptr;
    CBreaker* b = thePortalSet.breakers[0].get();
    b->properties.hurtEvent.setNativeFunction(onHurt);
    b->properties.brokenEvent.setNativeFunction(onBroken);
    return b;
  }
  // Each call gives its own attack id, since a second hit with the same id is refused.
  static SDamageInfo hit(float strength, int attack, CVector at = CVector(0, 0, 0)) {
    SDamageInfo d;
    d.attackId = attack;
    d.strength = strength;
    d.collisionNotify.result.position = at;
    return d;
  }
  uint32_t renderFlags(int part) const { return thePortalSet.getRoom(0)->renderParts[part].flags; }
  // Builds the canonical CBreaker name of the declaration, finds its export and returns the native
  // at that address, or null when the export is missing.
  VelmorNativeFunction native(const char* declaration) {
    char name[256];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CBreaker", declaration, name, sizeof name, &frame));
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  }
};

// The first draw after `seed` in [0, 1).
float drawAfter(int32_t seed) {
  // One linear congruential step masked to 31 bits, divided by 2^31 so the draw lies in [0, 1);
  // the tests search seeds with it.
  return float(int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7fffffffu)) * (1.0f / 2147483648.0f);
}

}  // namespace

TEST_F(BreakerTest, IntactBreakerGoesThroughItsLevelsThenBreaks) {
  // Kinds: chance chunk first (its draw is the first of the break), intact,
  // four level pieces, broken, chunk, fixed, and an unknown kind.
  CBreaker* b = loadOne(breakerWorld({5, 1, 2, 2, 2, 2, 3, 4, 6, 9}, {-1, -1, 0, 1, 2, 3}));
  ASSERT_NE(b, nullptr);
  // Hits weaker than 5 are ignored: 4.9 is refused, 5.0 counts.
  b->properties.damageThreshold = 5.0f;
  EXPECT_STREQ(b->name, "window");
  EXPECT_EQ(b->damageLevels, 4);
  EXPECT_TRUE(b->hasIntactParts);
  EXPECT_EQ(b->logicalParts[6].level, 5);   // broken pieces sit above the damage levels
  EXPECT_EQ(thePortalSet.getRoom(0)->collisionParts[0].breakerIndex, 0);
  // Lookup by name ignores case, and an unknown name gives -1.
  EXPECT_EQ(thePortalSet.findBreakerByName("WINDOW"), 0);
  EXPECT_EQ(thePortalSet.findBreakerByName("door"), -1);
  // Intact: the intact and fixed pieces show, the chunks wait hidden.
  EXPECT_EQ(renderFlags(1) & kRoomPartOff, 0u);
  EXPECT_NE(renderFlags(7) & kRoomPartOff, 0u);
  EXPECT_NE(renderFlags(9) & kRoomPartOff, 0u);
  EXPECT_EQ(thePortalSet.getRoom(0)->collisionParts[0].flags & kRoomPartOff, 0u);

  SDamageInfo d = hit(30.0f, 1);
  EXPECT_TRUE(b->getHurt(d));
  EXPECT_EQ(b->currentLevel, 2);   // ceil(4 x 0.3)
  EXPECT_EQ(hurtCalls, 1);
  EXPECT_EQ(lastBreakerReference, b->scriptReference());
  EXPECT_EQ(b->logicalParts[4].status, eBreakerPartShown);   // the level 2 piece
  EXPECT_EQ(b->logicalParts[1].status, eBreakerPartHidden);
  EXPECT_NE(thePortalSet.getRoom(0)->collisionParts[0].flags & kRoomPartOff, 0u);   // the intact pane's
  EXPECT_EQ(b->logicalParts[7].status, eBreakerPartHidden);   // no chunk goes before the break

  SDamageInfo again = hit(30.0f, 1), weak = hit(4.9f, 2);
  // The repeated attack id and the weak hit both fail and fire no hurt event.
  EXPECT_FALSE(b->getHurt(again));
  EXPECT_FALSE(b->getHurt(weak));
  EXPECT_EQ(hurtCalls, 1);
  SDamageInfo threshold = hit(5.0f, 3);
  EXPECT_TRUE(b->getHurt(threshold));
  // The two counted hits add up: 30 + 5 = 35.
  EXPECT_FLOAT_EQ(b->currentDamage, 35.0f);

  // The chance chunk's draw decides: find a seed whose first draw stays.
  int32_t seed = 1;
  while (drawAfter(seed) < 0.5f) ++seed;
  gRandomNumber.store(seed);
  SDamageInfo last = hit(65.0f, 4);
  // 35 + 65 = 100 breaks it: level 5, one broken event, and the chunk becomes debris.
  EXPECT_TRUE(b->getHurt(last));
  EXPECT_TRUE(b->broken);
  EXPECT_EQ(b->currentLevel, 5);
  EXPECT_EQ(brokenCalls, 1);
  EXPECT_EQ(b->logicalParts[0].status, eBreakerPartShown);   // drew 0.5 or more: stays
  EXPECT_EQ(b->logicalParts[7].status, eBreakerPartDebris);
  // The flying chunk's render part now follows the logical part's own transform.
  EXPECT_EQ(thePortalSet.getRoom(0)->renderParts[7].transform, &b->logicalParts[7].transform);
  EXPECT_EQ(b->logicalParts[6].status, eBreakerPartShown);
  SDamageInfo more = hit(10.0f, 5);
  EXPECT_FALSE(b->getHurt(more));   // broken: nothing more

  // resetState restores the intact state: level 0, intact piece shown, chance chunk hidden, debris
  // transform detached, pane collision back on.
  thePortalSet.resetState();
  EXPECT_FALSE(b->broken);
  EXPECT_EQ(b->currentLevel, 0);
  EXPECT_EQ(b->logicalParts[1].status, eBreakerPartShown);
  EXPECT_EQ(b->logicalParts[0].status, eBreakerPartHidden);
  EXPECT_EQ(thePortalSet.getRoom(0)->renderParts[7].transform, nullptr);
  EXPECT_EQ(thePortalSet.getRoom(0)->collisionParts[0].flags & kRoomPartOff, 0u);

  // A draw below 0.5 sends the chance chunk off too, first; with one debris
  // slot it vanishes when the chunk after it breaks off.
  seed = 1;
  while (drawAfter(seed) >= 0.5f) ++seed;
  gRandomNumber.store(seed);
  SDamageInfo kill = hit(100.0f, 6);
  // A single hit of 100 breaks it at once, skipping the damage levels.
  EXPECT_TRUE(b->getHurt(kill));
  EXPECT_EQ(b->logicalParts[0].status, eBreakerPartHidden);
  EXPECT_NE(renderFlags(0) & kRoomPartOff, 0u);
  EXPECT_EQ(b->logicalParts[7].status, eBreakerPartDebris);
}

TEST_F(BreakerTest, WithoutIntactPiecesChunksNearestTheHitGoFirst) {
  CBreaker* b = loadOne(breakerWorld(std::vector<int>(10, 4)));
  ASSERT_NE(b, nullptr);
  // With no level pieces there are no damage levels and every chunk starts shown.
  EXPECT_EQ(b->damageLevels, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b->logicalParts[size_t(i)].status, eBreakerPartShown);
  SDamageInfo d = hit(50.0f, 1, CVector(10, 0, 0));   // beyond the last chunk
  EXPECT_TRUE(b->getHurt(d));
  EXPECT_EQ(b->currentLevel, 0);   // no damage levels: 0 until broken
  int shown = 0;
  for (int i = 0; i < 10; ++i) shown += b->logicalParts[size_t(i)].status == eBreakerPartShown;
  EXPECT_EQ(shown, 5);   // floor(0.5 + 10 x 0.5) stay
  // The hit at x = 10 is nearest the high indices, so parts 9 down to 5 are shed and 0 to 4 stay.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b->logicalParts[size_t(i)].status, eBreakerPartShown) << i;
  // The last one shed flies; the earlier ones lost the one debris slot.
  EXPECT_EQ(b->logicalParts[5].status, eBreakerPartDebris);
  EXPECT_EQ(b->logicalParts[9].status, eBreakerPartHidden);

  // The flying chunk moves its part; it hits nothing here and ends with its lifetime.
  const int savedDeltaT = deltaT;
  deltaT = 6554;   // 0.1 s of frame time
  const float y0 = b->logicalParts[5].transform.m[3][1];
  thePortalSet.processChunks(0.1f);
  // One step moves the flying chunk's height; the 200 further steps outlast its lifetime.
  EXPECT_NE(b->logicalParts[5].transform.m[3][1], y0);
  for (int i = 0; i < 200; ++i) thePortalSet.processChunks(0.1f);
  deltaT = savedDeltaT;
  EXPECT_EQ(b->logicalParts[5].status, eBreakerPartDebris);   // ends where it ended
}

TEST_F(BreakerTest, MasterEnableDieAndScriptNatives) {
  CBreaker* b = loadOne(breakerWorld({1, 6}));
  ASSERT_NE(b, nullptr);
  b->properties.damageThreshold = 500.0f;
  uint32_t self = b->scriptReference();
  // Frame layout for "enable": the self reference in bytes 0 to 3, the bool in byte 4.
  uint8_t frame[16] = {};
  std::memcpy(frame, &self, 4);
  frame[4] = 0;
  native("void enable(bool flag)")(frame);
  EXPECT_FALSE(b->masterEnable);
  // Disabling hides the render parts of every piece and the pane's collision part.
  EXPECT_NE(renderFlags(0) & kRoomPartOff, 0u);
  EXPECT_NE(renderFlags(1) & kRoomPartOff, 0u);
  EXPECT_NE(thePortalSet.getRoom(0)->collisionParts[0].flags & kRoomPartOff, 0u);
  frame[4] = 1;
  native("void enable(bool flag)")(frame);
  EXPECT_EQ(renderFlags(1) & kRoomPartOff, 0u);

  // die hits with the larger of hit points and threshold.
  native("void die()")(frame);
  EXPECT_TRUE(b->broken);
  // Natives with a return value read self after the result slot: offset 4 for scalars, 12 for
  // vectors, as the table below also gives.
  std::memset(frame, 0, sizeof frame);
  std::memcpy(frame + 4, &self, 4);
  native("float getHealth()")(frame);
  EXPECT_EQ(frameFloat(frame, 0), 0.0f);
  // A void native reads self at its frame's start, hence frame + 4 here.
  native("void fixIt()")(frame + 4);
  EXPECT_FALSE(b->broken);
  native("float getHealthPct()")(frame);
  EXPECT_EQ(frameFloat(frame, 0), 1.0f);

  struct Native {
    const char* declaration;
    const char* operation;
    int selfOffset;
  } natives[] = {
      {"float getCurrentDamage()", "getCurrentDamage", 4}, {"void setCurrentDamage(float amount)", "setCurrentDamage", 0},
      {"void fixIt()", "resetState", 0},                     {"bool isEnabled()", "getMasterEnableSwitch", 4},
      {"void enable(bool flag)", "setMasterEnableSwitch", 0}, {"float getDistanceFromActor(@CActor a)", "getDistanceFromActor", 4},
      {"vector getPosAtCenter()", "getPosAtCenter", 12},     {"string getName()", "getName", 4},
      {"void die()", "die", 0},                              {"void velmor_getHurt(@SDamageInfo info)", "velmor_getHurt", 0},
      {"float getHealth()", "getHealth", 4},                 {"float getHealthPct()", "getHealthPct", 4},
      {"vector getOrient()", "getOrient", 12},
  };
  for (const Native& n : natives) {
    uint8_t null[32] = {};
    VM::nativeFunctionExceptionCode = 0;
    // An all-zero frame gives a null self; each native must raise code -10 with a message naming
    // its operation.
    native(n.declaration)(null);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10) << n.declaration;
    EXPECT_EQ(std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)),
              std::string("CBreaker::") + n.operation + " - called on NULL object");
  }
  // The events' frames: the breaker and the damage record, the breaker alone.
  EXPECT_EQ(b->properties.hurtEvent.frameSize(), 8);
  EXPECT_EQ(b->properties.brokenEvent.frameSize(), 4);
  for (const char* member : {"float CBreaker::maxHitPoints", "float CBreaker::damageThreshold",
                             "float CBreaker::weightInLbs"})
    EXPECT_NE(VM::findExport(member), nullptr) << member;
  uint8_t hurt[8] = {};
  std::memcpy(hurt, &self, 4);
  VM::nativeFunctionExceptionCode = 0;
  // A valid self with a null damage record raises a different message from the null-self one.
  native("void velmor_getHurt(@SDamageInfo info)")(hurt);
  EXPECT_EQ(std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)),
            "CBreaker::getHurt() called with NULL pointer");
}

TEST_F(BreakerTest, RecordsAreCheckedOnLoad) {
  // fatalText returns the message of the fatal error raised inside the lambda.
  EXPECT_EQ(fatalText([&] {
              SWorldDesc w = breakerWorld({1});
              w.breakers[0].version = 10;
              String error;
              load(w, error);
            }),
            "CBreaker::loadBinary - Bad version 10 must be 11");
  thePortalSet.unload();
  EXPECT_EQ(fatalText([&] {
              SWorldDesc w = breakerWorld({1});
              w.breakers[0].propertiesVersion = 4;
              String error;
              load(w, error);
            }),
            "CBreakerProperties::loadBinary - Bad version 4 must be 3");
  thePortalSet.unload();
  // Each reference names a logical part, room or part that does not exist; the load fails with the
  // reference in its message and leaves no breaker behind.
  struct Case {
    SBreakerReferenceDesc reference;
    const char* message;
  } cases[] = {
      {{1, 0, 0}, "logical part 1, room 0, part 0x0000"},
      {{0, 1, 0}, "logical part 0, room 1, part 0x0000"},
      {{0, 0, 1}, "logical part 0, room 0, part 0x0001"},
      {{0, 0, int16_t(0x8001)}, "logical part 0, room 0, part 0x8001"},
  };
  for (const Case& c : cases) {
    SWorldDesc w = breakerWorld({1});
    w.breakers[0].references = {c.reference};
    String error;
    EXPECT_FALSE(load(w, error));
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
    EXPECT_EQ(thePortalSet.breakers.size(), 0u);
  }
}

TEST_F(BreakerTest, SetupEventsBindsTheSecondEventFirst) {
  SWorldDesc w = breakerWorld({1});
  w.breakers[0].hurtEvent = "true";
  w.breakers[0].brokenEvent = "false";
  String error;
  ASSERT_TRUE(load(w, error)) << error;
  CStrList errors;
  // Both event texts fail to bind; the broken event's error ("false") comes first, starting with
  // the breaker's name and a tab.
  EXPECT_FALSE(thePortalSet.setupEvents(errors));
  ASSERT_EQ(errors.count, 2);
  EXPECT_EQ(std::string(errors.get(0)).rfind("window\t", 0), 0u) << errors.get(0);
  EXPECT_NE(std::string(errors.get(0)).find("false"), std::string::npos) << errors.get(0);
  EXPECT_NE(std::string(errors.get(1)).find("true"), std::string::npos) << errors.get(1);
}

#include "tools/world_writer_scene.h"

TEST_F(BreakerTest, SceneTextBreakersBecomeRoomPartsAndRecords) {
  // A room with its box, a breaker in that room with hit points, threshold and effect, then pieces
  // with a kind and a box each.
  const char* text = R"(room hall 0 0 0 20 12 20
breaker crates hall hp=40 threshold=2 effect=dust
piece intact 5 0 5 7 2 7
piece chunk 5 0 5 6 1 6
piece chunk 6 0 6 7 1 7
piece broken 5 0 5 7 0.5 7
)";
  SSceneDesc scene;
  std::string parseError;
  ASSERT_TRUE(parseSceneText(text, scene, parseError)) << parseError;
  CBreaker* b = loadOne(buildSceneWorld(scene));
  ASSERT_NE(b, nullptr);
  CRoom* hall = thePortalSet.getRoom(0);
  // Each piece adds one render and one collision part to the room's own.
  EXPECT_EQ(hall->getRenderPartCount(), 3 + 4);
  EXPECT_EQ(hall->getCollisionPartCount(), 1 + 4);
  // Piece collision parts carry breaker index 0; the room's own collision part has -1.
  EXPECT_EQ(hall->collisionParts[1].breakerIndex, 0);
  EXPECT_EQ(hall->collisionParts[0].breakerIndex, -1);
  EXPECT_EQ(b->properties.maxHitPoints, 40.0f);
  EXPECT_STREQ(b->properties.breakEffectName, "dust");
  EXPECT_EQ(b->logicalParts[3].level, 1);   // broken: above the (no) damage levels
  // The breaker's box reaches the largest piece corner.
  EXPECT_EQ(b->boundingBox.max, CVector(7, 2, 7));
  // Intact: the intact box stands, its collision part is on, the chunks wait.
  EXPECT_EQ(hall->renderParts[3].flags & kRoomPartOff, 0u);
  EXPECT_NE(hall->renderParts[4].flags & kRoomPartOff, 0u);
  EXPECT_NE(hall->collisionParts[2].flags & kRoomPartOff, 0u);
  // die breaks it at once: the intact piece hides, the broken piece shows and the last chunk
  // flies.
  b->die();
  EXPECT_TRUE(b->broken);
  EXPECT_NE(hall->renderParts[3].flags & kRoomPartOff, 0u);
  EXPECT_EQ(hall->renderParts[6].flags & kRoomPartOff, 0u);    // the broken piece shows
  EXPECT_EQ(b->logicalParts[2].status, eBreakerPartDebris);    // the last chunk flies
  EXPECT_EQ(hall->renderParts[5].transform, &b->logicalParts[2].transform);

  SSceneDesc bad;
  EXPECT_FALSE(parseSceneText("piece chunk 0 0 0 1 1 1\n", bad, parseError));
  // A parse error gives the line number and the reason.
  EXPECT_EQ(parseError, "1: piece before any breaker");
}

#include "collision/collide_main.h"
#include "framework/actor.h"

namespace {

struct Target : CActor {
  int hurts = 0;
  CVector hitAt{0, 0, 0};
  // Reports one hit at hitAt so damageWorld has a result to pass on.
  bool collideWithMe(CCollisionInfo& query) override {
    SCollisionResult r;
    r.reset();
    r.position = hitAt;
    query.results[0] = r;
    query.resultCount = 1;
    return true;
  }
  bool getHurt(SDamageInfo& damage) override {
    ++hurts;
    // Keeps the position from the damage notice, so the test can check that the collision result
    // was passed along.
    hitAt = damage.collisionNotify.result.position;
    return true;
  }
};

// Counts each offer in the int behind context and refuses it, so nobody is hurt.
bool refuseAll(const CCollisionInfo&, SDamageInfo*, void* context) {
  ++*static_cast<int*>(context);
  return false;
}

}  // namespace

TEST_F(BreakerTest, TheDamagePassHurtsActorsOnTheSidesTheQueryReaches) {
  SWorldDesc world;
  // Two rooms side by side give the tree a root split with front and back children.
  for (float x : {0.0f, 10.0f}) {
    SRoomDesc room;
    room.name = "r";
    room.bounds = box(x, 0, 0, x + 10, 10, 10);
    world.rooms.push_back(room);
  }
  String error;
  ASSERT_TRUE(load(world, error)) << error;
  CPortalSet& set = thePortalSet;
  const SBspNode& root = set.bspNodeList[set.bspRoot];
  ASSERT_GE(root.front, 0);
  Target inFront, behind, bystander;
  inFront.flags |= CActorBase::eFlag_Collision;
  behind.flags |= CActorBase::eFlag_Collision;
  // bystander sits behind the split with collision off, so the ray must pass it over.
  bystander.flags &= ~uint32_t(CActorBase::eFlag_Collision);   // takes no part in collision
  set.bspNodeList[root.front].actors.push_back({&inFront, CVector(15, 5, 5), 1.0f});
  set.bspNodeList[root.back].actors.push_back({&behind, CVector(5, 5, 5), 1.0f});
  set.bspNodeList[root.back].actors.push_back({&bystander, CVector(5, 5, 5), 1.0f});
  behind.hitAt = CVector(5, 5, 5);

  SDamageInfo damage;
  damage.strength = 10.0f;
  CCollisionInfo ray;
  ray.setupRay(CVector(1, 5, 5), CVector(9, 5, 5));   // stays behind the split
  // The return value is the number of actors hurt: only behind.
  EXPECT_EQ(set.damageWorld(ray, damage, nullptr, nullptr), 1);
  EXPECT_EQ(behind.hurts, 1);
  EXPECT_EQ(behind.hitAt, CVector(5, 5, 5));   // the result travels in the notice
  EXPECT_EQ(inFront.hurts, 0);
  EXPECT_EQ(bystander.hurts, 0);

  CCollisionInfo across;
  across.setupRay(CVector(1, 5, 5), CVector(19, 5, 5));
  // A ray crossing the split reaches both sides; with refuseAll both are offered and neither is
  // hurt.
  EXPECT_EQ(set.damageWorld(across, damage, nullptr, nullptr), 2);
  int asked = 0;
  EXPECT_EQ(set.damageWorld(across, damage, &refuseAll, &asked), 0);
  EXPECT_EQ(asked, 2);
  CCollisionInfo particle;   // only the root's own list for the other primitives
  particle.setupParticle(CVector(1, 5, 5), CVector(1, 0, 0), CVector(0, 0, 0), 1.0f);
  // The particle starts behind the split, yet the root's own list is empty, so nobody is hurt.
  EXPECT_EQ(set.damageWorld(particle, damage, nullptr, nullptr), 0);
  // Emptied so the set keeps no pointers to these stack actors.
  for (int n = 0; n < set.bspNodeCount; ++n) set.bspNodeList[n].actors.clear();
}

TEST_F(BreakerTest, ABrokenPaneStopsBlockingTheVeryNextSweep) {
  // The first sweep fills the pane's leaf cache; breaking must not leave the
  // pane standing in it.
  CBreaker* b = loadOne(breakerWorld({1, 3}));
  ASSERT_NE(b, nullptr);
  auto sweepHits = [] {
    CCollisionInfo q;
    // A small sphere falls along -z through the pane at x = y = 0.25.
    q.setupMovingSphere(CVector(0.25f, 0.25f, 2), 0.1f, CVector(0, 0, -4));
    return thePortalSet.collisionDetection(q);
  };
  EXPECT_TRUE(sweepHits());
  b->die();
  ASSERT_TRUE(b->broken);
  EXPECT_FALSE(sweepHits());
  b->resetState();
  // After resetState the pane blocks again.
  EXPECT_TRUE(sweepHits());
}

#include "core/memory_stream.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle_effect.h"
#include "tools/pyb_writer.h"

namespace {

struct Listener : CActor {
  int notices = 0;
  CVector centre{0, 0, 0};
  float radius = 0.0f;
  // Counts geometry-change notices and keeps the last centre and radius.
  void notifySetGeometryChanged(const CVector& c, float r) override {
    ++notices;
    centre = c;
    radius = r;
  }
};

}  // namespace

TEST_F(BreakerTest, BreakingStartsTheEffectAndTellsNearbyActorsOnce) {
  SWorldDesc w = breakerWorld({1, 2}, {-1, 0});
  w.breakers[0].breakEffect = "glass_burst";
  w.breakers[0].orientation[1] = 1.0f;   // heading
  CBreaker* b = loadOne(w);
  ASSERT_NE(b, nullptr);
  gPyrelle->init();
  const PybBytes bytes = writePyb(SPybEffect{});
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CPyrelle::packageHandler__pyl(0, "glass_burst", in);
  ASSERT_TRUE(gPyrelle->cacheEffectUngracefully("glass_burst"));
  Listener near;
  // Placed in the root's list at the box centre, the point the notice is expected to name.
  thePortalSet.bspNodeList[thePortalSet.bspRoot].actors.push_back({&near, CVector(10, 1, 0.5f), 1.0f});

  SDamageInfo d = hit(40.0f, 1);
  EXPECT_TRUE(b->getHurt(d));   // a damage level: nothing starts yet
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), 0);
  EXPECT_EQ(near.notices, 0);
  SDamageInfo last = hit(60.0f, 2);
  EXPECT_TRUE(b->getHurt(last));
  ASSERT_TRUE(b->broken);
  ASSERT_EQ(gPyrelle->getLiveInstanceCount(), 1);
  CEffectInstance* fx = nullptr;
  // An instance handle puts the slot in the bits above 16 and the serial below, so trying each
  // slot with the last serial finds the new instance.
  for (int slot = 0; slot < 256 && !fx; ++slot) fx = gPyrelle->getEffectInstance(slot << 16 | gPyrelle->m_nLastSerial);
  ASSERT_NE(fx, nullptr);
  EXPECT_STREQ(fx->effect->getName(), "glass_burst");
  // The centre of the breaker's box from 0,0,0 to 20,2,1.
  const CVector centre(10, 1, 0.5f);
  EXPECT_EQ(fx->position, centre);
  CXForm pose;
  pose.setupLocalToParent(centre, b->orientation);
  EXPECT_FLOAT_EQ(fx->orientation.m[0][2], pose.m[0][2]);
  EXPECT_NE(fx->orientation.m[0][2], 0.0f);   // turned by the heading
  EXPECT_EQ(near.notices, 1);
  EXPECT_EQ(near.centre, centre);
  // The radius is half the box diagonal: 0.5 x length(20, 2, 1) = 0.5 x sqrt(405), about 10.06.
  EXPECT_FLOAT_EQ(near.radius, 0.5f * CVector(20, 2, 1).length());

  // Emptied so the set keeps no pointer to the stack listener.
  thePortalSet.bspNodeList[thePortalSet.bspRoot].actors.clear();
  gPyrelle->resetEffectCache();
}

#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "platform/sound_handle.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"

namespace {

// Loose disc files, resolved by path, for the sound engine's banks.
bool lookUpLooseFile(SFileInfo* info) {
  // Unknown paths and files that fail to open give false; a found file is described from offset 0,
  // with both sizes its whole length.
  int32_t entry = DVDConvertPathToEntrynum(info->name);
  DVDFileInfo file;
  if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
  info->physical.entryNum = entry;
  info->offset = 0;
  info->size = info->uncompressedSize = int32_t(file.length);
  DVDClose(&file);
  return true;
}

}  // namespace

TEST_F(BreakerTest, ChunkAndBreakSoundsPlayAtTheBoxCentre) {
  // Four chunk pieces and no intact piece, so a hit sheds chunks before the break.
  SWorldDesc w = breakerWorld({4, 4, 4, 4});
  w.breakers[0].chunkSound = "Play_Chunk";
  w.breakers[0].breakSound = "Play_Glass";
  const std::string banks = "sound/GeneratedSoundBanks/Wii/";
  CSoundBankWriter globals("Global");
  globals.playEvent("Play_Chunk", writeToneWav(440, 0.1, 0.5, 24000));
  globals.playEvent("Play_Glass", writeToneWav(880, 0.1, 0.5, 24000));
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(w));
  disc.file(banks + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
  disc.file(banks + "Global.bnk", globals.bytes());
  disc.file(banks + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
  disc.mount();
  DVDInit();
  gSoundGetFileInfo = lookUpLooseFile;
  hostAudioSetManualClock(true);
  // Its destructor restores the sound hooks and clock on every exit, failed ASSERTs included.
  struct SSoundDown {
    ~SSoundDown() {
      gSound->kill();
      hostAudioSetManualClock(false);
      gSoundGetFileInfo = &getFileInfo;
    }
  } soundDown;
  ASSERT_TRUE(gSound->init(nullptr, false));
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  CBreaker* b = thePortalSet.breakers[0].get();
  HSound chunk, glass;
  ASSERT_TRUE(chunk.find("Play_Chunk"));
  ASSERT_TRUE(glass.find("Play_Glass"));
  // Both sounds are expected at the breaker's centre.
  const CVector centre = b->getCenter();
  auto postedAtCentre = [&] {
    HostAudioObjectInfo info{};
    EXPECT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &info));
    EXPECT_FLOAT_EQ(info.position.Position.X, centre.x);
    EXPECT_FLOAT_EQ(info.position.Position.Y, centre.y);
    EXPECT_FLOAT_EQ(info.position.Position.Z, centre.z);
  };

  // Drains the events posted during setup so only those from the hits are compared.
  hostAudioTakePostedEvents();
  SDamageInfo half = hit(50.0f, 1);
  EXPECT_TRUE(b->getHurt(half));   // two chunks go, one sound
  // The chunks that go in one hit post the chunk event once.
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{AkUniqueID(chunk.id)});
  postedAtCentre();
  SDamageInfo last = hit(50.0f, 2);
  EXPECT_TRUE(b->getHurt(last));
  ASSERT_TRUE(b->broken);
  // Breaking posts the glass event alone.
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{AkUniqueID(glass.id)});
  postedAtCentre();
}
