/*
 * Tests the behaviour shared by every actor: constructor defaults, the ordered property table and
 * its level-text round trip, set-up, enabling, dynamic copies, list links and cleanup on
 * destruction. The write and read helpers run an actor through a memory stream inside one named
 * block, so tests can search the exact text produced. Tests change globals such as gFrameNumber,
 * gPortalSet, CEntity::editorMode and registry flags, and reset them before returning so later
 * tests start from the usual state. Each test that looks classes up first calls
 * registerActorClasses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../core/fatal_capture.h"
#include "core/memory_stream.h"
#include "core/mathutil.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "entity_test_classes.h"
#include "framework/game_base.h"
#include "render/mini3d.h"
#include "platform/sound_engine.h"
#include "tools/world_writer.h"
#include "world/portal_set.h"

namespace {

// A concrete actor class of its own, registered beside the test classes.
class CPlainActor : public CActor {
public:
  // Class record returned by getClassType; its parent is CActor's record, so inheritFromParent
  // gives it the base's property rows and then CActor's (18 + 7 rows).
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CPlainActor::fileVersion = 1;
// The factory lambda returns the new actor as a CEntity*, the type the class record stores.
CEntityClassType CPlainActor::registryEntry("CPlainActor", [] { return static_cast<CEntity*>(new CPlainActor); },
                                            &CPlainActor::fileVersion, 1, &CActor::registryEntry,
                                            int(sizeof(CPlainActor)), nullptr);
// A class the sound engine ignores.
class CProp : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CProp::fileVersion = 1;
// Unlike CPlainActor, this record has no create function.
CEntityClassType CProp::registryEntry("CProp", nullptr, &CProp::fileVersion, 1, &CActor::registryEntry, int(sizeof(CProp)),
                                      nullptr);

// Test classes are registered on every call, but the static flag stops the two local classes from
// being registered or inherited twice when several tests call this. Each record inherits only
// after it is registered.
void registerActorClasses() {
  registerTestEntityClasses();
  static bool done = false;
  if (done) return;
  done = true;
  for (CEntityClassType* type : {&CPlainActor::registryEntry, &CProp::registryEntry}) {
    gActorClassRegistry->registerEntityClassType(type);
    type->inheritFromParent();
  }
}

// The writer lives in an inner scope, so its destructor runs before the buffer is copied out; the
// text is the entity's properties inside one block named after its class.
std::string write(CEntity& entity) {
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    EXPECT_TRUE(writer.beginBlock(entity.getClassName(), error));
    EXPECT_TRUE(entity.writeText(writer, error)) << error;
    EXPECT_TRUE(writer.endBlock(error));
  }
  // The buffer holds bytes rather than a terminated string, so its length must be passed
  // explicitly.
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

// A failure to open the block only marks the test as failed; the return value is the result of
// readText alone.
bool read(CEntity& entity, const std::string& text, String& error) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  EXPECT_TRUE(reader.beginBlock(nullptr, error));
  return entity.readText(reader, error);
}

// Scans every sound-engine entry for one whose owner is this actor.
bool soundRegistered(const CActorBase* actor) {
  for (const SGameObjectEntry& entry : gSound->actorObjects)
    if (entry.owner == actor) return true;
  return false;
}

}  // namespace

// With gFrameNumber at 5000, lastVisibleFrame starts at 5000 - 999 = 4001. So wasVisible(999)
// holds and wasVisible(998) does not.
TEST(ActorBase, ConstructionDefaults) {
  registerActorClasses();
  gFrameNumber = 5000;
  CPlainActor actor;
  EXPECT_EQ(actor.flags, 9u);
  EXPECT_EQ(actor.createStatus, 0x0078A123u);
  EXPECT_EQ(actor.localBox.min, CVector(-4, 0, -4));
  EXPECT_EQ(actor.localBox.max, CVector(4, 8, 4));
  EXPECT_EQ(actor.worldCenter, CVector(0, 4, 0));
  // The default box runs from (-4,0,-4) to (4,8,4). Its diagonal is sqrt(8² + 8² + 8²) =
  // sqrt(192), and the radius is half of that.
  EXPECT_NEAR(actor.boundingRadius, 0.5f * std::sqrt(192.0f), 1e-5);
  EXPECT_EQ(actor.processRadius, 250.0f);
  EXPECT_EQ(actor.processPriority, 100);
  EXPECT_EQ(actor.lastVisibleFrame, 5000 - 999);
  EXPECT_EQ(actor.effectGroup, 0xFFFFFFFFu);
  EXPECT_EQ(actor.bspLeaf, -1);
  EXPECT_EQ(actor.setupState, 0);
  EXPECT_EQ(actor.damageFilterEvent.frameSize(), 8);
  EXPECT_TRUE(actor.castShadows);
  EXPECT_TRUE(actor.inMirrorScene);
  EXPECT_TRUE(actor.restOnActorValid);
  EXPECT_TRUE(actor.wasVisible(999));
  EXPECT_FALSE(actor.wasVisible(998));
  // A negative radius is ignored and the old 250 stays, while zero is accepted.
  actor.setProcessRadius(-1.0f);
  EXPECT_EQ(actor.processRadius, 250.0f);
  actor.setProcessRadius(0.0f);
  EXPECT_EQ(actor.processRadius, 0.0f);
  // startProcessing adds 0x10 and beginCinematControl adds 0x80; their counterparts clear exactly
  // those bits, leaving the original 9.
  actor.startProcessing();
  actor.beginCinematControl();
  EXPECT_EQ(actor.flags, 9u | 0x10u | 0x80u);
  actor.stopProcessing(CActorBase::eStopProcessing_Default);
  actor.endCinematControl();
  EXPECT_EQ(actor.flags, 9u);
  // Reset so later tests do not inherit the frame number.
  gFrameNumber = 0;
}

TEST(ActorBase, PropertiesInOrderAndCreateStatusAsOneOrZero) {
  registerActorClasses();
  const char* keys[] = {"name", "levelSection", "createStatus", "sortType", "sortBias", "castShadows",
                        "allowRimLighting", "lateScene", "inMirrorScene", "networked", "pos", "orient",
                        "CActorBase_CRPC_net_warpToProxy", "CActorBase_CRPC_net_enableProxy", "effectGroup",
                        "processRadius", "damageFilterEvent", "restOnActorValid"};
  // The base table has exactly 18 rows, in the order of keys. Row 11 is "orient", which the set-up
  // test relies on.
  ASSERT_EQ(CActorBase::registryEntry.propertyCount, 18);
  for (int i = 0; i < 18; ++i) EXPECT_STREQ(CActorBase::registryEntry.getPropertyByIndex(i)->key, keys[i]);
  EXPECT_EQ(CPlainActor::registryEntry.propertyCount, 18 + 7);   // the base's rows, then CActor's

  // The rows show the rule: zero or negative reads as disabled, any positive value as enabled.
  // Written text holds only 1 or 0.
  struct { const char* text; uint32_t status; } rows[] = {
      {"0", CActorBase::kCreateStatusDisabled}, {"-5", CActorBase::kCreateStatusDisabled},
      {"1", CActorBase::kCreateStatusEnabled},  {"7", CActorBase::kCreateStatusEnabled}};
  for (auto& row : rows) {
    CPlainActor actor;
    String error;
    // The upper-case key is accepted, so key matching ignores case.
    EXPECT_TRUE(read(actor, std::string("<CPlainActor>\n CREATESTATUS = ") + row.text + "\n</CPlainActor>\n", error));
    EXPECT_EQ(actor.createStatus, row.status) << row.text;
    std::string text = write(actor);
    EXPECT_NE(text.find(std::string("createStatus = ") + (row.status == CActorBase::kCreateStatusEnabled ? "1" : "0")),
              std::string::npos);
  }
  CPlainActor bad;
  String error;
  // A non-numeric value makes the whole read fail.
  EXPECT_FALSE(read(bad, "<CPlainActor>\n createStatus = x\n</CPlainActor>\n", error));

  // Level text round trip; keys in table order, levelSection and the remote calls never written.
  CPlainActor original;
  std::strcpy(original.name, "Crate_01");
  original.levelSection = 4;
  original.createStatus = CActorBase::kCreateStatusDisabled;
  original.sortType = 2;
  original.sortBias = 1.5f;
  original.castShadows = false;
  original.pos.set(10, 20, -30);
  original.orient.set(0.25f, -0.5f, 0.125f);
  original.effectGroup = 6;
  original.processRadius = 80;
  original.damageFilterEvent.setData("void onHurt(@CActor,@SDamageInfo)");
  original.restOnActorValid = false;
  const std::string text = write(original);
  // Each key must appear later than the one before, proving the writer follows table order.
  size_t last = 0;
  for (const char* key : keys) {
    size_t at = text.find(std::string("\t") + key + " = ");
    // 15 is the length of "CActorBase_CRPC", so every remote-call row is skipped.
    if (!std::strcmp(key, "levelSection") || !std::strncmp(key, "CActorBase_CRPC", 15)) {
      EXPECT_EQ(at, std::string::npos) << key;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << key << "\n" << text;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  CPlainActor copy;
  ASSERT_TRUE(read(copy, text, error)) << error;
  EXPECT_STREQ(copy.name, "Crate_01");
  // levelSection was never written, so the copy keeps its default of 0 rather than 4.
  EXPECT_EQ(copy.levelSection, 0);
  EXPECT_EQ(copy.createStatus, CActorBase::kCreateStatusDisabled);
  EXPECT_EQ(copy.sortBias, 1.5f);
  EXPECT_FALSE(copy.castShadows);
  EXPECT_EQ(copy.pos, CVector(10, 20, -30));
  EXPECT_NEAR(copy.orient.heading, -0.5f, 1e-6);
  EXPECT_EQ(copy.effectGroup, 6u);
  EXPECT_EQ(copy.processRadius, 80.0f);
  EXPECT_STREQ(copy.damageFilterEvent.functionName(), "void onHurt(@CActor,@SDamageInfo)");
  EXPECT_FALSE(copy.restOnActorValid);
}

// Heading 4 is past pi, so set-up wraps it to 4 - 2π ≈ -2.283. It then flags the orient row (index
// 11) in both property bit sets so the change is synced.
TEST(ActorBase, SetupWrapsTheOrientationAndBuildsTheRotation) {
  registerActorClasses();
  CPlainActor actor;
  actor.orient.set(0.0f, 4.0f, 0.0f);   // heading 4
  actor.pos.set(1, 2, 3);
  String error;
  CStrList warnings;
  ASSERT_TRUE(actor.setupGracefully(error, warnings)) << error;
  EXPECT_NEAR(actor.orient.heading, 4.0f - kTwoPi, 1e-6);
  const int orientRow = 11;
  EXPECT_TRUE(entityPropertyBit(actor.m_syncBits, orientRow));
  EXPECT_TRUE(entityPropertyBit(actor.m_propertyBits2, orientRow));
  EXPECT_EQ(actor.setupState, 2);
  EXPECT_EQ(warnings.count, 0);
  // Heading h about y: row 0 = (cos h, 0, sin h), row 2 = (-sin h, 0, cos h).
  const float h = actor.orient.heading;
  EXPECT_NEAR(actor.rotation.m[0][0], std::cos(h), 1e-6);
  EXPECT_NEAR(actor.rotation.m[0][2], std::sin(h), 1e-6);
  EXPECT_NEAR(actor.rotation.m[2][0], -std::sin(h), 1e-6);
  EXPECT_NEAR(actor.rotation.m[1][1], 1.0f, 1e-6);
  // A rotation about y leaves the box centre (0,4,0) unchanged, so the y value is pos.y 2 + 4 = 6.
  EXPECT_NEAR(actor.worldCenter.y, 6.0f, 1e-6);   // position + rotated box centre (0, 4, 0)

  CEulerAngles angles(0.3f, -1.1f, 0.7f);   // pitch, heading, bank
  CMatrix r;
  // With pitch 0.3 and bank 0.7, row 1 holds (sin bank·cos pitch, …, -sin pitch). A determinant of
  // 1 shows the result is a proper rotation with no scale.
  CActorBase::rotationFromAngles(angles, r);
  EXPECT_NEAR(r.m[1][2], -std::sin(0.3f), 1e-6);
  EXPECT_NEAR(r.m[1][0], std::sin(0.7f) * std::cos(0.3f), 1e-6);
  EXPECT_NEAR(r.determinant(), 1.0f, 1e-5);
}

TEST(ActorBase, FailedSetupAndDeprecatedClasses) {
  registerActorClasses();
  CPlainActor actor;
  std::strcpy(actor.name, "Broken");
  actor.damageFilterEvent.setData("false");   // refused by event commands
  String error;
  CStrList warnings;
  // A failed set-up leaves setupState at -1 and replaces the default box with a cube from -3 to 3.
  EXPECT_FALSE(actor.setupGracefully(error, warnings));
  EXPECT_EQ(actor.setupState, -1);
  EXPECT_EQ(actor.localBox.min, CVector(-3, -3, -3));
  EXPECT_EQ(actor.localBox.max, CVector(3, 3, 3));
  // setupUngracefully reports the same failure as a fatal error, with the actor's name in the
  // message; fatalMessageOf captures it.
  EXPECT_EQ(fatalMessageOf([&] { actor.setupUngracefully(); }),
            "Cant' setup actor Broken.  'true' or 'false' constants are only allowed for event conditions, not event "
            "commands.");

  // Bit 1 of the class record marks the class deprecated. Set-up still succeeds but adds one
  // warning. The bit is cleared straight away so other tests see a normal class.
  CPlainActor::registryEntry.flags |= 1;
  CPlainActor old;
  EXPECT_TRUE(old.setupGracefully(error, warnings));
  CPlainActor::registryEntry.flags &= ~1;
  ASSERT_EQ(warnings.count, 1);
  EXPECT_STREQ(warnings[0], "Actor class 'CPlainActor' is deprecated.  Please find another solution.");
}

TEST(ActorBase, EnablingFollowsTheSoundEngineAndTheBsp) {
  registerActorClasses();
  CPortalSet portals;
  // Actors are filed in the global portal set, so a local one-room set replaces it until the test
  // ends.
  gPortalSet = &portals;
  // A world of one room: actors are filed in its only node.
  portals.allocRoomMemory(1);
  std::vector<uint8_t> bsp;
  SBspNodeRecord leaf;
  leaf.room = 0;
  writeBspBlock(bsp, {leaf});
  CInStreamMemory bspIn(bsp.data(), int(bsp.size()));
  ASSERT_TRUE(portals.loadBspBinary(bspIn));
  CGameBase game;
  {
    CPlainActor actor;
    std::strcpy(actor.name, "Speaker");
    CProp prop;
    String error;
    CStrList warnings;
    ASSERT_TRUE(actor.setupGracefully(error, warnings));
    ASSERT_TRUE(prop.setupGracefully(error, warnings));
    EXPECT_TRUE(soundRegistered(&actor));
    // Both set-ups succeed, but the sound engine registers only the plain actor.
    EXPECT_FALSE(soundRegistered(&prop));   // in the ignore expression
    EXPECT_GE(actor.bspLeaf, 0);
    actor.startProcessing();
    // Disabling sets createStatus to disabled, clears the processing flag and drops the sound
    // entry. It also takes the actor out of the BSP, setting both leaf and room to -1; enabling
    // puts it back.
    actor.enable(false);
    EXPECT_EQ(actor.createStatus, CActorBase::kCreateStatusDisabled);
    EXPECT_EQ(actor.flags & CActorBase::eFlag_Processing, 0u);
    EXPECT_FALSE(soundRegistered(&actor));
    EXPECT_EQ(actor.bspLeaf, -1);
    EXPECT_EQ(actor.room, -1);
    actor.enable(true);
    EXPECT_TRUE(actor.isEnabled());
    EXPECT_GE(actor.bspLeaf, 0);
    // In the editor a disabled actor stays in place.
    CEntity::editorMode = true;
    actor.enable(false);
    EXPECT_EQ(actor.createStatus, CActorBase::kCreateStatusDisabled);
    EXPECT_GE(actor.bspLeaf, 0);
    CEntity::editorMode = false;
    actor.enable(true);
    // An actor never set up leaves the BSP when disabled, without error.
    CPlainActor fresh;
    fresh.onEnabled(false);
    EXPECT_EQ(fresh.bspLeaf, -1);
    fresh.onEnabled(true);
    EXPECT_EQ(fresh.bspLeaf, -1);   // not set up: not placed
  }
  // Once the actors are destroyed, no sound entry still names an owner.
  for (const SGameObjectEntry& entry : gSound->actorObjects) EXPECT_EQ(entry.owner, nullptr);   // destroyed actors leave
  gPortalSet = &thePortalSet;
}

TEST(ActorBase, DynamicCopiesAreMarked) {
  registerActorClasses();
  CPlainActor original;
  original.pos.set(4, 5, 6);
  // createDynamic copies the source's position and marks only the copy as dynamic; the unique_ptr
  // deletes the copy.
  std::unique_ptr<CActor> copy(CActorBase::createDynamic(&original, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->flags & CActorBase::eFlag_Dynamic);
  EXPECT_EQ(copy->pos, CVector(4, 5, 6));
  EXPECT_FALSE(original.flags & CActorBase::eFlag_Dynamic);
}

TEST(ActorBase, ActorListLinksBothWays) {
  registerActorClasses();
  CGameBase game;
  auto a = std::make_unique<CPlainActor>();
  auto b = std::make_unique<CPlainActor>();
  auto c = std::make_unique<CPlainActor>();
  // Each call appends at the tail through the game's last and first pointers: nextActor links
  // forward and getPrevActorInSituation walks back.
  for (CPlainActor* actor : {a.get(), b.get(), c.get()}) actor->addToEndOfList(&game.lastActor, &game.firstActor);
  EXPECT_EQ(game.firstActor, a.get());
  EXPECT_EQ(game.lastActor, c.get());
  EXPECT_EQ(a->nextActor, b.get());
  EXPECT_EQ(b->getPrevActorInSituation(), a.get());
  EXPECT_EQ(c->getPrevActorInSituation(), b.get());
  EXPECT_EQ(a->getPrevActorInSituation(), nullptr);

  // Detaching also clears prevLink, so the detached actor holds no link into the list.
  c->detachFromList();   // the last: the game's last pointer moves back
  EXPECT_EQ(game.lastActor, b.get());
  EXPECT_EQ(b->nextActor, nullptr);
  EXPECT_EQ(c->prevLink, nullptr);
  a.reset();             // the first, by its destructor: the next becomes the head
  EXPECT_EQ(game.firstActor, b.get());
  EXPECT_EQ(b->getPrevActorInSituation(), nullptr);
  c->addToEndOfList(&game.lastActor, &game.firstActor);
  // Adding an actor already in the list unlinks it first, so it moves to the end rather than
  // appearing twice.
  b->addToEndOfList(&game.lastActor, &game.firstActor);   // moves to the end
  EXPECT_EQ(game.firstActor, c.get());
  EXPECT_EQ(game.lastActor, b.get());
  EXPECT_EQ(b->getPrevActorInSituation(), c.get());
  b.reset();
  c.reset();
  // Destroying the last two members leaves both game pointers null.
  EXPECT_EQ(game.firstActor, nullptr);
  EXPECT_EQ(game.lastActor, nullptr);
}

TEST(ActorBase, DestructionLeavesTheHeroAndSetLists) {
  registerActorClasses();
  CGameBase game;
  auto a = std::make_unique<CPlainActor>();
  auto b = std::make_unique<CPlainActor>();
  CPlainActor c;
  gHeroList[0] = a.get();
  gHeroList[1] = b.get();
  gHeroList[2] = &c;
  gHeroCount = 3;
  game.setActorList[0] = b.get();
  game.setActorList[1] = &c;
  game.setActorCount = 2;
  // Destroying b removes it from the hero list and the game's set list. Later entries shift down
  // in order, the freed slot is nulled and both counts drop by one.
  b.reset();
  EXPECT_EQ(gHeroCount, 2);
  EXPECT_EQ(gHeroList[0], a.get());
  EXPECT_EQ(gHeroList[1], &c);   // compacted, in order
  EXPECT_EQ(gHeroList[2], nullptr);
  EXPECT_EQ(game.setActorCount, 1);
  EXPECT_EQ(game.setActorList[0], &c);
  EXPECT_TRUE(isHero(&c));
  EXPECT_FALSE(isHero(nullptr));
  a.reset();
  // c lives on the stack, so it is removed by hand and the hero list holds no pointer to it once
  // the test returns.
  removeHero(&c);
  EXPECT_EQ(gHeroCount, 0);
}

TEST(ActorBase, InstancePlacesTheRenderersOrigin) {
  CPlainActor actor;
  actor.pos.set(3, 4, 5);
  const CVector before = CMini3D::getOrigin();
  // instance moves the renderer origin to the actor's position; instanceRestore puts back the
  // origin saved before.
  actor.instance();
  const CVector origin = CMini3D::getOrigin();
  EXPECT_NEAR(origin.x, 3, 1e-4);
  EXPECT_NEAR(origin.y, 4, 1e-4);
  EXPECT_NEAR(origin.z, 5, 1e-4);
  actor.instanceRestore();
  EXPECT_EQ(CMini3D::getOrigin(), before);
}
