/*
 * Tests a barrier actor that builds one static box geom around its bounds and decides, per query
 * purpose and per asking actor, whether rays and bodies are stopped. Two bare actor subclasses
 * give the filters a distinct class and distinct names. The fixture registers the barrier class,
 * places the barrier at x = 10 and frees its geoms before the base fixture tears down. Each test
 * sets the filter fields before calling setup, since setup reads them to decide whether to install
 * a contact filter. The helpers then probe the result through collideWithMe and the geom's
 * collideFilter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actor_fixture.h"
#include "actors/barrier.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "physics/collision_std.h"
#include "physics/geomutil.h"

namespace {

// Minimal actor that exists to have a class of its own, so it can be listed in the barrier's
// ignored classes; its registry entry names CActor's entry as parent.
class CCrate : public CActor {
public:
  static int fileVersion;
  static CEntityClassType registryEntry;
  // The name buffer is filled with strcpy, so the given name must fit in it.
  explicit CCrate(const char* actorName) { std::strcpy(name, actorName); }
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CCrate::fileVersion = 1;
CEntityClassType CCrate::registryEntry("CCrate", nullptr, &CCrate::fileVersion, 1, &CActor::registryEntry,
                                       int(sizeof(CCrate)), nullptr);

class CBall : public CActor {
public:
  static int fileVersion;
  static CEntityClassType registryEntry;
  explicit CBall(const char* actorName) { std::strcpy(name, actorName); }
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CBall::fileVersion = 1;
CEntityClassType CBall::registryEntry("CBall", nullptr, &CBall::fileVersion, 1, &CActor::registryEntry,
                                      int(sizeof(CBall)), nullptr);

class BarrierTest : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    // The flag is static, so the barrier class is registered once per test process however many
    // tests run.
    static bool registered = false;
    if (!registered) {
      CEntityClassTypeRegistry registry(8);
      CBarrier::initClass(&registry);
      registered = true;
    }
    barrier.pos.set(10, 0, 0);
  }
  void TearDown() override {
    // The hero is unregistered first, since some tests set it as the game's hero.
    removeHero(&hero);
    delete barrier.geoms;   // before the physics world goes
    barrier.geoms = nullptr;
    ActorFixture::TearDown();
  }
  // Fails the calling test with setup's error text; the filter fields must already be set.
  void setUpBarrier() {
    String error;
    CStrList warnings;
    ASSERT_TRUE(barrier.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // A ray down through the middle of the barrier, asked by `asker`.
  bool hit(int purpose, CActor* asker) {
    CCollisionInfo q;
    // The barrier sits at x = 10 with a local box from y = -0.1 to 2.1, so this vertical segment
    // from y = 8 to y = -2 crosses it.
    q.setupRay(CVector(10, 8, 0), CVector(10, -2, 0));
    q.purpose = purpose;
    q.sourceActor = asker;
    return barrier.collideWithMe(q);
  }
  // Whether a body of `actor` touching the barrier's geom makes a contact.
  bool contacts(CActor* actor) {
    dxGeom* mine = barrier.geoms->getGeom(0);
    // With no filter installed the geom collides with everything, so that counts as a contact.
    if (!mine->collideFilter) return true;
    // A throwaway sphere stands in for the other body; only its actor field matters to the filter,
    // and it is destroyed before returning.
    dxGeom* other = CreateSphere(gPhysics->mainSpace, 1.0f);
    other->actor = actor;
    const bool made = mine->collideFilter(mine->notifyContext, mine, other);
    GeomDestroy(other);
    return made;
  }
  CBarrier barrier;
  CCrate crate{"Crate_01"};
  CBall hero{"Hero"}, ball{"Ball"};
};

}  // namespace

TEST_F(BarrierTest, SetupBuildsAStaticFilteredBoxAroundItsBounds) {
  barrier.size.set(4, 2, 6);
  // 0x9 & 0xD is 0x9, so the check below shows that setup clears both of these bits and sets 0x4.
  barrier.flags = 0x9;
  setUpBarrier();
  EXPECT_EQ(barrier.flags & 0xD, 0x4u);
  // The box is centred in x and z (half of 4 and of 6) and runs up from the base in y with 0.1
  // added below and above: size (4, 2, 6) gives (-2, -0.1, -3) to (2, 2.1, 3).
  EXPECT_EQ(barrier.localBox.min, CVector(-2, -0.1f, -3));
  EXPECT_EQ(barrier.localBox.max, CVector(2, 2.1f, 3));
  ASSERT_NE(barrier.geoms, nullptr);
  dxGeom* g = barrier.geoms->getGeom(0);
  EXPECT_EQ(g->categoryBits, 0x80u);
  EXPECT_EQ(g->collideBits, 0xFFFFFFFEu);
  EXPECT_EQ(g->actor, &barrier);
  EXPECT_EQ(g->collideFilter, nullptr);   // no filter set: none installed
  EXPECT_TRUE(GeomIsEnabled(g));
  const float* at = GeomGetPosition(g);
  // The geom sits at the box's middle: pos (10, 0, 0) plus half the height of 2 gives y = 1.
  EXPECT_NEAR(at[0], 10.0f, 1e-5f);
  EXPECT_NEAR(at[1], 1.0f, 1e-5f);
  // The geom follows the barrier, and goes with it when it is disabled.
  const CVector to(0, 5, 0);
  barrier.setPos(&to, nullptr);
  // Moving to y = 5 puts the geom at 5 + 1.
  EXPECT_NEAR(GeomGetPosition(g)[1], 6.0f, 1e-5f);
  barrier.onEnabled(false);
  EXPECT_FALSE(GeomIsEnabled(g));
  barrier.onEnabled(true);
  EXPECT_TRUE(GeomIsEnabled(g));
}

TEST_F(BarrierTest, QueriesByPurposeAndFilter) {
  game.setHero(&hero, 0);
  barrier.ignoredClasses = "CCrate";
  // Matching ignores case and '*' is a wildcard: "b*" matches "Ball" but not "Crate_01" or "Hero",
  // and an actor whose name does not match passes.
  barrier.filterBaseName = "b*";
  barrier.ignoreHeroes = true;
  setUpBarrier();
  // Ball matches the name and no other filter: stopped. The crate's class and
  // the hero pass; an unnamed asker passes the class and name filters.
  const struct {
    int purpose;
    bool ball, crate, hero, nobody;
  } rows[] = {
      {0, true, false, false, true},  {2, true, false, false, true},    {5, true, false, false, true},
      {8, true, false, false, true},  {12, true, false, false, true},   {4, false, false, false, false},
      {7, false, false, false, false}, {1, false, false, false, false}, {10, false, false, false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hit(r.purpose, &ball), r.ball) << r.purpose;
    EXPECT_EQ(hit(r.purpose, &crate), r.crate) << r.purpose;
    EXPECT_EQ(hit(r.purpose, &hero), r.hero) << r.purpose;
    EXPECT_EQ(hit(r.purpose, nullptr), r.nobody) << r.purpose;
  }
  // The camera push ignores the filters.
  barrier.pushCamera = 1;
  // With pushCamera set, purpose 4 hits even for the crate and the hero, which the filters let
  // through above.
  EXPECT_TRUE(hit(4, &crate));
  EXPECT_TRUE(hit(4, &hero));
  // Bodies: the same three filters, and a geom without an actor collides.
  EXPECT_TRUE(contacts(&ball));
  EXPECT_FALSE(contacts(&crate));
  EXPECT_FALSE(contacts(&hero));
  EXPECT_TRUE(contacts(nullptr));
  // Called with null context and geoms, the static filter reports a contact.
  EXPECT_TRUE(CBarrier::collideFilter(nullptr, nullptr, nullptr));
}

TEST_F(BarrierTest, EachFilterAloneInstallsTheContactFilter) {
  game.setHero(&hero, 0);
  const struct {
    const char* classes;
    const char* names;
    bool heroes;
    bool crate, heroStopped, ball;
  } rows[] = {
      {"CCrate", "", false, false, true, true},
      {"", "crate_??", false, true, false, false},
      {"", "", true, true, false, true},
  };
  for (const auto& r : rows) {
    barrier.ignoredClasses = r.classes;
    barrier.filterBaseName = r.names;
    barrier.ignoreHeroes = r.heroes;
    // Setup runs again on the same barrier for each row, and each row expects a contact filter
    // because one filter is set.
    setUpBarrier();
    EXPECT_NE(barrier.geoms->getGeom(0)->collideFilter, nullptr);
    EXPECT_EQ(contacts(&crate), r.crate) << r.classes << r.names;
    EXPECT_EQ(contacts(&hero), r.heroStopped) << r.classes << r.names;
    EXPECT_EQ(contacts(&ball), r.ball) << r.classes << r.names;
    // A purpose 0 ray from the crate gets the same verdict as the crate's body contact.
    EXPECT_EQ(hit(0, &crate), r.crate) << r.classes << r.names;
  }
}

TEST_F(BarrierTest, TheLegacyClassKeyFillsIgnoredClasses) {
  CBarrier written;
  written.ignoredClasses = "CCrate|CBall";
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("CBarrier", error));
    ASSERT_TRUE(written.writeText(writer, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(writer.endBlock(error));
  }
  std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  // The written text uses the current key; renaming its first occurrence makes the input carry the
  // older key, which readText still accepts.
  const size_t at = text.find("ignoredClasses");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, std::strlen("ignoredClasses"), "filterIgnoredClasses");
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  ASSERT_TRUE(reader.beginBlock(nullptr, error));
  ASSERT_TRUE(barrier.readText(reader, error)) << static_cast<const char*>(error);
  EXPECT_STREQ(barrier.ignoredClasses, "CCrate|CBall");
}

TEST_F(BarrierTest, TheEnabledByteSurvivesASaveAndLoad) {
  setUpBarrier();
  // The barrier's saved state adds one byte after the base actor's bytes.
  EXPECT_EQ(barrier.getSaveStateSize(), CActorBase::kSaveStateBytes + 1);
  for (const bool enabled : {false, true}) {
    barrier.createStatus = enabled ? CActorBase::kCreateStatusEnabled : CActorBase::kCreateStatusDisabled;
    COutStreamMemory out;
    barrier.saveState(out);
    ASSERT_EQ(out.length(), CActorBase::kSaveStateBytes + 1);
    // The extra byte is 1 when the create status is enabled and 0 otherwise.
    EXPECT_EQ(out.buffer()[CActorBase::kSaveStateBytes], enabled ? 1 : 0);

    CBarrier loaded;
    loaded.pos.set(10, 0, 0);
    String error;
    CStrList warnings;
    ASSERT_TRUE(loaded.setup(error, warnings));
    // The loaded barrier starts with the opposite status, so the checks below pass only if
    // loadState applies the byte to both the flag and the geom.
    loaded.createStatus = enabled ? CActorBase::kCreateStatusDisabled : CActorBase::kCreateStatusEnabled;
    CInStreamMemory in(out.buffer(), out.length());
    ASSERT_TRUE(loaded.loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(loaded.isEnabled(), enabled);
    EXPECT_EQ(GeomIsEnabled(loaded.geoms->getGeom(0)) != 0, enabled);

    // A record cut before the byte fails with the field's message.
    CInStreamMemory cut(out.buffer(), CActorBase::kSaveStateBytes);
    EXPECT_FALSE(loaded.loadState(cut, error));
    EXPECT_STREQ(error, "CBarrier::loadState - error reading bIsEnabled");
  }
}
