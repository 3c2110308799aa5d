// The trigger volume: its test, filters, set-up, damage and collision
// answers, natives and saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "physics/softbody.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "framework/script_entity.h"
#include "trigger_fixture.h"
#include "world/level_fixture.h"

namespace {

using namespace triggertest;
using VM = VelmorVirtualMachine;

// Each row puts a point in the trigger's own frame and expects codePoint to give 0 for inside and
// ±1 for outside. With triggerSize (10, 4, 6) the box spans x −5..5, y 0..4 and z −3..3, so faces
// and corners count as inside, and y −0.009 still does while y −0.02 does not. An outside point's
// sign follows its local x: x 0.5 or 0.2 gives 1, and x −5.01 gives −1. For shape 1 the same size
// gives an ellipse of radii 5 and 3 in x–z, so (4, 2.5) is outside (0.64 + 0.69 > 1) while (0, 3)
// lies on its edge.
TEST_F(TriggerTest, CodePointTestsTheBoxOrTheCylinderAndGivesTheSide) {
  const struct {
    int shape;
    CVector local;
    int code;
  } rows[] = {
      {0, {5, 4, 3}, 0},         {0, {-5, 0, -3}, 0},       {0, {0, -0.009f, 0}, 0},   {0, {0, 4.009f, 0}, 0},
      {0, {0.5f, -0.02f, 0}, 1}, {0, {-5.01f, 1, 0}, -1},   {0, {0.2f, 1, 3.01f}, 1},     {1, {4, 1, 0}, 0},
      {1, {4, 1, 2.5f}, 1},      {1, {-4, 1, 2.5f}, -1},    {1, {0, 1, 3}, 0},         {1, {-5, 1, 0}, 0},
  };
  for (const auto& r : rows) {
    CTrigger t;
    t.shape = r.shape;
    t.triggerSize.set(10, 4, 6);
    t.pos.set(3, 2, 1);
    t.orient = CEulerAngles{0, 1.5707963f, 0};   // a quarter turn: local x is world -z
    setUp(t);
    // xformB2I carries the local point into world space, so codePoint receives a world position
    // and has to undo the trigger's offset and quarter turn itself.
    EXPECT_EQ(t.codePoint(t.pos + t.rotation.xformB2I(r.local)), r.code)
        << r.shape << " (" << r.local.x << ", " << r.local.y << ", " << r.local.z << ")";
  }
}

TEST_F(TriggerTest, FiltersByClassNameHeroDeathAndSoftBody) {
  CMover mover;
  std::strcpy(mover.name, "Crate_07");
  CStandInCharacter person;
  std::strcpy(person.name, "Ben");
  CSoftBodySim body;
  const struct {
    const char* classes;
    const char* nameFilter;
    int hero, dead, sbs;
    bool moverHero, personDead, personHasBody, personBodyRuns;
    bool mover, person;
  } rows[] = {
      {"CActor", "*", 2, 2, 2, false, false, false, false, true, true},
      {"CMover", "*", 2, 2, 2, false, false, false, false, true, false},
      {"CActor & !CCharacter", "*", 2, 2, 2, false, false, false, false, true, false},
      {"CActor", "crate*", 2, 2, 2, false, false, false, false, true, false},   // case-insensitive
      {"CActor", "B?n", 2, 2, 2, false, false, false, false, false, true},
      {"CActor", "*", 1, 2, 2, true, false, false, false, true, false},        // heroes only
      {"CActor", "*", 0, 2, 2, true, false, false, false, false, true},        // no heroes
      {"CActor", "*", 2, 0, 2, false, true, false, false, true, false},        // living only
      {"CActor", "*", 2, 1, 2, false, true, false, false, true, true},         // dead only
      {"CActor", "*", 2, 1, 2, false, false, false, false, true, false},
      {"CActor", "*", 2, 2, 1, false, false, true, true, true, true},          // soft body running only
      {"CActor", "*", 2, 2, 1, false, false, true, false, true, false},
      {"CActor", "*", 2, 2, 1, false, false, false, true, true, false},        // no body: refused
      {"CActor", "*", 2, 2, 0, false, false, true, true, true, false},
      {"CActor", "*", 2, 2, 0, false, false, true, false, true, true},
  };
  for (const auto& r : rows) {
    CTrigger t;
    t.allowedActorClasses = r.classes;
    // Name matching is case-insensitive and understands * and ?, so "crate*" matches Crate_07 and
    // "B?n" matches Ben.
    std::strcpy(t.filterBaseName, r.nameFilter);
    t.filterHeroExclusive = r.hero;
    t.filterDeadExclusive = r.dead;
    t.filterSBSActiveExclusive = r.sbs;
    setUp(t);
    // The hero list is emptied for each row, so the mover is a hero only in the rows that ask for
    // it.
    gHeroCount = 0;
    if (r.moverHero) makeHero(mover);
    person.dead = r.personDead ? 1 : 0;
    // With the soft-body filter at 1, a character with no body is refused whatever body.active
    // says; at 0, only a running body refuses it.
    person.softBody = r.personHasBody ? &body : nullptr;
    body.active = r.personBodyRuns ? 1 : 0;
    SCOPED_TRACE(testing::Message() << r.classes << " " << r.nameFilter << " " << r.hero << r.dead << r.sbs);
    EXPECT_EQ(t.isValidOriginator(&mover), r.mover);
    EXPECT_EQ(t.isValidOriginator(&person), r.person);
  }
  // Cleared because body is declared after person and is destroyed first, which would otherwise
  // leave person pointing at a dead object.
  person.softBody = nullptr;
  gHeroCount = 0;
}

// Each row sets the type, shape, one-shot flag and damage mask, names some callbacks, and then
// checks three things: the warnings set-up adds and their order, which callbacks are still set,
// and what became of the type, period and flags. Type 1 drops the flow callbacks such as enterUp,
// type 3 keeps only onEvent, type 9 drops the falling edge, and type 4 is warned about only when
// none of its flow or edge callbacks is named.
TEST_F(TriggerTest, SetUpPlacesTheBoxCleansTheNamesAndWarns) {
  const char* const flowWarning =
      "Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' trigger?";
  const char* const noEvents =
      "Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the 'none' type";
  const char* const oneShotMany = "One-shot trigger specifies multiple events that can be raised.";
  const char* const noDamageTypes = "Damage trigger doesn't have any allowed damage types.  Will never be activated.";
  const char* const cylinderDamage =
      "Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a box";
  const struct {
    int type, shape;
    bool oneShot;
    uint32_t damageTypes;
    std::initializer_list<const char*> named;
    std::initializer_list<const char*> warned;
    std::initializer_list<const char*> kept;
  } rows[] = {
      {0, 0, false, ~0u, {}, {}, {}},
      {1, 0, false, ~0u, {}, {noEvents}, {}},
      {1, 0, false, ~0u, {"enter", "enterUp"}, {}, {"enter"}},
      {2, 1, false, ~0u, {"enter"}, {}, {"enter"}},   // read as 1: no cylinder warning
      {4, 0, false, ~0u, {"enter"}, {flowWarning}, {"enter"}},
      {4, 0, false, ~0u, {"leaveDown", "rise"}, {}, {"rise", "leaveDown"}},
      {1, 0, true, ~0u, {"enter", "inside"}, {oneShotMany}, {"enter", "inside"}},
      {3, 0, false, 0u, {"event", "enter"}, {noDamageTypes}, {"event"}},
      {3, 1, false, ~0u, {"event"}, {cylinderDamage}, {"event"}},
      {3, 0, false, ~0u, {"rise"}, {noEvents}, {}},   // emptied first, then counted
      {9, 0, false, ~0u, {"fall", "event"}, {}, {"event"}},
  };
  for (const auto& r : rows) {
    CTrigger t;
    t.activationType = r.type;
    t.shape = r.shape;
    t.oneShot = r.oneShot;
    t.damageTypes = r.damageTypes;
    t.onEventPeriod = 0.5f;
    // The warning list is shared across rows, so it is emptied before each set-up to count only
    // that row's warnings.
    warnings.removeAll();
    setUp(t, r.named);
    SCOPED_TRACE(testing::Message() << "type " << r.type << " shape " << r.shape);
    ASSERT_EQ(warnings.count, int(r.warned.size()));
    int w = 0;
    for (const char* text : r.warned) EXPECT_STREQ(warnings[w++], text);
    std::string kept;
    for (int i = 0; i < CTrigger::kCallbackCount; ++i)
      if (CTrigger::isSet(t.*CTrigger::kCallbacks[i])) kept += std::string(kept.empty() ? "" : " ") + kCallbackNames[i];
    std::string expected;
    for (const char* k : r.kept) expected += std::string(expected.empty() ? "" : " ") + k;
    EXPECT_EQ(kept, expected);
    // Set-up rewrites type 2 as type 1, which is also why that row's shape 1 draws no cylinder
    // warning.
    EXPECT_EQ(t.activationType, r.type == 2 ? 1 : r.type);
    // The period stays only for a repeating onEvent of a type that keeps it.
    const bool periodic = CTrigger::isSet(t.onEvent) && !r.oneShot && r.type != 3 && r.type != 0 && r.type != 9;
    EXPECT_EQ(t.onEventPeriod, periodic ? 0.5f : 0.0f);
    // For these rows set-up leaves eFlag_Enabled off, and only the damage type gains
    // eFlag_Collision; type 7, below, is shown keeping eFlag_Enabled.
    const uint32_t drawnAndCollidable = t.flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision);
    EXPECT_EQ(drawnAndCollidable, r.type == 3 ? uint32_t(CActorBase::eFlag_Collision) : 0u);
  }

  CTrigger looks;
  looks.activationType = 7;
  setUp(looks, {"enter"});
  EXPECT_EQ(looks.flags & CActorBase::eFlag_Enabled, uint32_t(CActorBase::eFlag_Enabled));
  // The local box is centred in x and z but rests on y = 0, so the default size (10, 10, 9) gives
  // half-widths of 5 and 4.5 and a height of 10.
  EXPECT_EQ(looks.localBox.min, CVector(-5, 0, -4.5f));
  EXPECT_EQ(looks.localBox.max, CVector(5, 10, 4.5f));
  // boundingRadius runs from the trigger's origin to a far top corner, not from the box centre:
  // √(25 + 100 + 20.25) ≈ 12.05.
  EXPECT_NEAR(looks.boundingRadius, std::sqrt(25.0f + 100.0f + 20.25f), 1e-4f);
  // Hit points start at the default maximum of 100.
  EXPECT_EQ(looks.hitPoints, 100.0f);

  // Names lose surrounding blanks and trailing semicolons; a long one is cut to the buffer.
  CTrigger named;
  named.activationType = 1;
  // Leading blanks and tab, the semicolons with the blank between them, and the newline are all
  // stripped, leaving "onEnter".
  named.actorEnterEvent.setData("  \tonEnter ; ;\n");
  named.actorInsideEvent.setData(std::string(600, 'x').c_str());
  // Nothing is left after trimming, so this callback counts as unset.
  named.actorLeaveEvent.setData(" ;");
  String error;
  ASSERT_TRUE(named.setup(error, warnings));
  EXPECT_STREQ(named.actorEnterEvent.functionName(), "onEnter");
  // The 600-character name is cut to 511 characters plus its terminator.
  EXPECT_EQ(std::string(named.actorInsideEvent.functionName()), std::string(511, 'x'));
  EXPECT_STREQ(named.actorLeaveEvent.functionName(), "");

  CTrigger broken;
  broken.allowedActorClasses = "CActor & #";
  // The '#' cannot be parsed in a class expression, so set-up fails with an error rather than a
  // warning.
  EXPECT_FALSE(broken.setup(error, warnings));
  EXPECT_STREQ(error, "Invalid character in allowedActorClasses string. Only class name and logical operators allowed");

  // A callback that cannot be bound fails set-up once late binding is over.
  CTrigger unbound;
  unbound.activationType = 1;
  unbound.actorEnterEvent.setData("noSuchFunction");
  // The late-binding flag is global, so its value is saved and put back afterwards, and later
  // tests bind as before.
  const bool late = CEventBase::allowLateBinding;
  CEventBase::allowLateBinding = false;
  error = "";
  EXPECT_FALSE(unbound.setup(error, warnings));
  EXPECT_FALSE(error.isEmpty());
  CEventBase::allowLateBinding = late;
}

// Sixty-four movers and the trigger itself are listed. The hero at index 5 is skipped, which
// leaves 63 candidates kept in list order, so slot 5 holds movers[6].
TEST_F(TriggerTest, SetUpCollectsUpToSixtyFourCandidatesThatAreNotHeroes) {
  std::vector<std::unique_ptr<CMover>> movers;
  for (int i = 0; i < 64; ++i) {
    movers.push_back(std::make_unique<CMover>());
    game.addActorToList(movers.back().get());
  }
  makeHero(*movers[5]);
  CTrigger t;
  game.addActorToList(&t);
  t.allowedActorClasses = "CMover";
  setUp(t);
  EXPECT_EQ(t.candidateCount, 63);
  EXPECT_EQ(t.candidates[5].ptr(), movers[6].get());

  // A 65th empties the list.
  movers.push_back(std::make_unique<CMover>());
  // Two more movers make 65 non-heroes, one over the limit, and the list is given up entirely
  // rather than cut to 64. Running set-up again on the same trigger collects the list afresh.
  game.addActorToList(movers.back().get());
  movers.push_back(std::make_unique<CMover>());
  game.addActorToList(movers.back().get());
  setUp(t);
  EXPECT_EQ(t.candidateCount, 0);
  t.filterHeroExclusive = 1;
  // Switching to heroes only still collects nothing.
  setUp(t);
  EXPECT_EQ(t.candidateCount, 0);
  // They are taken off the game's list before the unique pointers free them.
  for (auto& m : movers) game.removeActorFromList(m.get());
  game.removeActorFromList(&t);
}

// ---- damage ---------------------------------------------------------------------------------

TEST_F(TriggerTest, DamageTriggerTakesItsTypesAboveTheThresholdAndFiresAtZero) {
  // With a threshold of 5, a hit is taken only if its strength is at least 5 (4.9 is refused, 5 is
  // taken) and its damage type's bit is set in damageTypes. A mask of ~0u admits every type.
  CTrigger t;
  t.activationType = 3;
  t.maxHitPoints = 100;
  t.damageThreshold = 5;
  setUp(t, {"event"});
  CMover shooter;
  const struct {
    uint32_t mask;
    int type;
    float strength;
    bool taken;
  } rows[] = {
      {~0u, eDamageGeneric, 10, true}, {~0u, eDamageSilent, 10, true},  {2u, eDamageBullet, 10, false},
      {2u, eDamageFire, 10, true},     {2u, eDamageGeneric, 10, false}, {15u, eDamageBlunt, 10, true},
      {~0u, eDamageBullet, 4.9f, false}, {~0u, eDamageBullet, 5, true},
  };
  for (const auto& r : rows) {
    t.damageTypes = r.mask;
    // Reset on every row so that no row drives the hit points to 0 and raises onEvent.
    t.hitPoints = 100;
    SDamageInfo damage;
    damage.damageType = r.type;
    damage.strength = r.strength;
    damage.whoFired = HActor(&shooter);
    damage.flag292 = 1;
    EXPECT_EQ(t.getHurt(damage), r.taken) << r.mask << " " << r.type << " " << r.strength;
    // getHurt clears flag292 whether or not it takes the hit.
    EXPECT_EQ(damage.flag292, 0);
    EXPECT_EQ(t.hitPoints, r.taken ? 100 - r.strength : 100) << r.type;
  }

  // The same attack again counts only its continuous part.
  t.damageTypes = ~0u;
  t.hitPoints = 100;
  // The same SDamageInfo is passed twice. The first call takes strength plus continuousStrength,
  // 100 − 30 − 2 = 68. The second takes only the continuous part, 68 − 2 = 66, and zeroes
  // strength.
  SDamageInfo hit;
  hit.strength = 30;
  hit.continuousStrength = 2;
  EXPECT_TRUE(t.getHurt(hit));
  EXPECT_EQ(t.hitPoints, 68);
  hit.strength = 30;
  EXPECT_TRUE(t.getHurt(hit));
  EXPECT_EQ(hit.strength, 0.0f);
  EXPECT_EQ(t.hitPoints, 66);
  // The hit points are still above 0, so nothing has been raised.
  EXPECT_EQ(raised(), "");

  // The hit that reaches 0 fires onEvent with the shooter and restores the hit points.
  SDamageInfo finish;
  // 66 brings the 66 remaining hit points exactly to 0, and that counts as reaching zero.
  finish.strength = 66;
  finish.whoFired = HActor(&shooter);
  EXPECT_TRUE(t.getHurt(finish));
  ASSERT_EQ(gRaised.size(), 1u);
  EXPECT_EQ(gRaised[0].name, "event");
  EXPECT_EQ(gRaised[0].trigger, t.scriptReference());
  EXPECT_EQ(gRaised[0].actor, shooter.scriptReference());
  // The hit points are restored to maxHitPoints after firing.
  EXPECT_EQ(t.hitPoints, 100);
  gRaised.clear();

  // Source filter: 0 only from actors, 1 only without one.
  const struct {
    int environment;
    bool withSource, taken;
  } sources[] = {{0, false, false}, {0, true, true}, {1, true, false}, {1, false, true}, {2, false, true}};
  for (const auto& s : sources) {
    t.causedByEnvironment = s.environment;
    t.hitPoints = 100;
    SDamageInfo damage;
    damage.strength = 10;
    if (s.withSource) damage.whoFired = HActor(&shooter);
    EXPECT_EQ(t.getHurt(damage), s.taken) << s.environment << s.withSource;
  }
  // A source that fails the filters is refused.
  t.causedByEnvironment = 2;
  // The class filter applies to a damage source too, and the mover is not a CTrigger.
  t.allowedActorClasses = "CTrigger";
  SDamageInfo damage;
  damage.strength = 10;
  damage.whoFired = HActor(&shooter);
  EXPECT_FALSE(t.getHurt(damage));

  // Not a damage trigger: refused.
  CTrigger plain;
  // Type 1 is not a damage trigger, so even a 50-strength hit is refused.
  plain.activationType = 1;
  setUp(plain);
  SDamageInfo other;
  other.strength = 50;
  EXPECT_FALSE(plain.getHurt(other));
}

// A single 150-strength hit exceeds the 100 hit points. The recorded enabledDuring shows the
// trigger was already disabled inside onEvent, and the actor word is 0 because no whoFired was
// set.
TEST_F(TriggerTest, OneShotDamageTriggerDisablesItselfBeforeOnEvent) {
  CTrigger t;
  t.activationType = 3;
  t.oneShot = true;
  setUp(t, {"event"});
  SDamageInfo damage;
  damage.strength = 150;
  EXPECT_TRUE(t.getHurt(damage));
  ASSERT_EQ(gRaised.size(), 1u);
  EXPECT_FALSE(gRaised[0].enabledDuring);
  EXPECT_EQ(gRaised[0].actor, 0u);
  EXPECT_FALSE(t.isEnabled());
}

// The maximum is truncated toward zero and saturates: 12.7 becomes 12, −3.9 becomes −3 and 1e20
// becomes INT32_MAX. hitPoints takes the value without truncation.
TEST_F(TriggerTest, SetMaxHitPointsTruncatesTheMaximumOnly) {
  CTrigger t;
  t.setMaxHitPoints(12.7f);
  EXPECT_EQ(t.maxHitPoints, 12);
  EXPECT_EQ(t.hitPoints, 12.7f);
  t.setMaxHitPoints(-3.9f);
  EXPECT_EQ(t.maxHitPoints, -3);
  t.setMaxHitPoints(1e20f);
  EXPECT_EQ(t.maxHitPoints, INT32_MAX);
}

// For each type, probes with several purposes are cast along z at x = 4.9, inside the default
// box's half-width of 5. Only the damage type answers, and only for purposes 2 and 5.
TEST_F(TriggerTest, OnlyADamageTriggerAnswersTheDamageProbesAsABox) {
  for (int type : {3, 1}) {
    CTrigger t;
    t.activationType = type;
    t.shape = 1;   // answers as a box all the same
    t.pos.set(0, 0, 0);
    setUp(t, {"event"});
    for (int purpose : {0, 1, 2, 4, 5, 7, 8}) {
      CCollisionInfo q;
      q.setupRay({4.9f, 5, -20}, {4.9f, 5, 20});   // through a corner of the box, outside the ellipse
      q.purpose = purpose;
      const bool expected = type == 3 && (purpose == 2 || purpose == 5);
      EXPECT_EQ(t.collideWithMe(q), expected) << type << " " << purpose;
      // The query's own context.surface stays 0; surface 1 is written into the result entry
      // instead.
      EXPECT_EQ(q.context.surface, 0);
      if (expected) {
        ASSERT_GE(q.getResultCount(), 1);
        EXPECT_EQ(q.getResult()->context.surface, 1);
      }
    }
    CCollisionInfo miss;
    // At x = 20 the ray passes wholly outside the box, so even purpose 2 misses.
    miss.setupRay({20, 5, -20}, {20, 5, 20});
    miss.purpose = 2;
    EXPECT_FALSE(t.collideWithMe(miss));
  }
}

// ---- natives and saved state ---------------------------------------------------------------

TEST_F(TriggerTest, NativesActOnTheActorsInsideAndRefuseANullObject) {
  // The class is registered so its natives' exports can be looked up, and the one-leaf level
  // supplies the BSP the actors are put into.
  CEntityClassTypeRegistry registry(4);
  CTrigger::initClass(&registry);
  leveltest::CTestLevel level(1);
  ASSERT_TRUE(level.bsp({leveltest::leafNode(0)}));
  CTrigger t;
  // A size of 4 gives a box with x and z from −2 to 2 and y from 0 to 4.
  t.triggerSize.set(4, 4, 4);
  game.addActorToList(&t);
  setUp(t);
  CMover inside, outside, sleeping;
  std::strcpy(inside.name, "Box_A");
  std::strcpy(sleeping.name, "Box_B");
  inside.moveTo({0, 1, 0});
  outside.moveTo({2.6f, 1, 0});   // within the search radius, outside the box
  // Sleeping lies inside the box but is disabled below, so the enabling natives have something to
  // switch on.
  sleeping.moveTo({1, 3, 1});
  for (CMover* m : {&inside, &outside, &sleeping}) {
    // The three actors are marked set up, listed and put into the BSP, and setActorCount covers
    // all four listed actors.
    m->setupState = 2;
    game.addActorToList(m);
    gPortalSet->putActorIntoBsp(m);
  }
  game.setActorCount = 4;
  sleeping.createStatus = CActorBase::kCreateStatusDisabled;

  // The native is looked up by its declaration string; a missing one records a failure and yields
  // null instead of being called.
  const auto find = [](const char* declaration) {
    const VelmorExport* e = VM::findExport(declaration);
    EXPECT_NE(e, nullptr) << declaration;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  };
  const auto containsActor = find("bool CTrigger::containsActor{@CTrigger}(@CActor)");
  const auto hurt = find("void CTrigger::hurtActorsInsideMe{@CTrigger}(String,EDamageType,float)");
  const auto del = find("void CTrigger::deleteAllActorsInside{@CTrigger}(String)");
  const auto enableInside = find("void CTrigger::enableActorsInsideMe{@CTrigger}(String)");
  const auto enableNamed = find("void CTrigger::enableActorsInsideMeNameFilter{@CTrigger}(String,String)");
  const auto setMax = find("void CTrigger::setMaxHitPoints{@CTrigger}(float)");
  ASSERT_TRUE(containsActor && hurt && del && enableInside && enableNamed && setMax);

  // A 16-byte argument frame. For containsActor the result sits at 0, the trigger at 4 and the
  // actor at 8; the void natives take the trigger at 0 and their arguments from 4 on.
  uint8_t f[16] = {};
  const int32_t self = int32_t(t.scriptReference());
  // A null actor answers false, just as one outside the box does.
  for (auto [actor, expected] : {std::pair<CActor*, bool>{&inside, true}, {&outside, false}, {nullptr, false}}) {
    setFrameInt(f, 4, self);
    setFrameEntity(f, 8, actor);
    containsActor(f);
    EXPECT_EQ(frameInt(f, 0), expected ? 1 : 0);
  }

  // Only inside is hurt: outside's 1-foot cube spans x 2.1 to 3.1, clear of the box's edge at 2.
  setFrameInt(f, 0, self);
  setFrameString(f, 4, "CMover");
  setFrameInt(f, 8, eDamageFire);
  setFrameFloat(f, 12, 7.5f);
  hurt(f);
  EXPECT_EQ(inside.hurts, 1);
  EXPECT_EQ(inside.lastDamage, 7.5f);
  EXPECT_EQ(outside.hurts, 0);

  // The name filter picks Box_B; the plain form would too.
  setFrameInt(f, 0, self);
  setFrameString(f, 4, "CMover");
  // "box_c*" does not match Box_B, while "box_b" does despite the difference in case.
  setFrameString(f, 8, "box_c*");
  enableNamed(f);
  EXPECT_FALSE(sleeping.isEnabled());
  setFrameString(f, 8, "box_b");
  enableNamed(f);
  EXPECT_TRUE(sleeping.isEnabled());
  // Disabled again so the class-only form starts from the same state; "CTrigger" matches no mover,
  // so nothing changes.
  sleeping.createStatus = CActorBase::kCreateStatusDisabled;
  setFrameString(f, 4, "CTrigger");
  enableInside(f);
  EXPECT_FALSE(sleeping.isEnabled());
  setFrameString(f, 4, "CActor");
  enableInside(f);
  EXPECT_TRUE(sleeping.isEnabled());

  setFrameString(f, 4, "CMover");
  // Deleting leaves the inside actor reading as disabled; outside is untouched because it lies
  // outside the box.
  del(f);
  EXPECT_FALSE(inside.isEnabled());
  EXPECT_TRUE(outside.isEnabled());
  EXPECT_TRUE(t.isEnabled());

  // The native truncates the maximum the same way the method does.
  setFrameFloat(f, 4, 12.7f);
  setMax(f);
  EXPECT_EQ(t.maxHitPoints, 12);

  // The names used in the null-object messages differ from the exported declarations for several
  // of the natives.
  const struct {
    VelmorNativeFunction native;
    const char* engineName;
  } natives[] = {{containsActor, "containsActor"},      {del, "deleteActorsInsideMe"},
                 {enableInside, "enableActorsInsideMe"}, {enableNamed, "enableActorsInsideMeNameFilter"},
                 {setMax, "velmor_setMaxHitPoints"},     {hurt, "velmor_hurtActorsInsideMe"}};
  for (const auto& n : natives) {
    // A zeroed frame gives each native a null trigger reference.
    uint8_t null[16] = {};
    VM::nativeFunctionExceptionMessage.empty();
    n.native(null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage),
              std::string("CTrigger::") + n.engineName + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  // The exception message and code are global, so they are cleared for later tests. The actors are
  // then taken out of the BSP and the list before they go out of scope.
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
  for (CMover* m : {&inside, &outside, &sleeping}) {
    m->removeFromBsp();
    game.removeActorFromList(m);
  }
  game.removeActorFromList(&t);
  game.setActorCount = 0;
}

TEST_F(TriggerTest, TheEnabledByteSurvivesASaveAndLoadAndAimsAtTheBoxCentre) {
  CTrigger t;
  setUp(t);
  // The saved state is the actor's base state plus one byte for the enabled state, written as 1 or
  // 0.
  EXPECT_EQ(t.getSaveStateSize(), CActorBase::kSaveStateBytes + 1);
  for (const bool enabled : {false, true}) {
    t.createStatus = enabled ? CActorBase::kCreateStatusEnabled : CActorBase::kCreateStatusDisabled;
    COutStreamMemory out;
    t.saveState(out);
    ASSERT_EQ(out.length(), CActorBase::kSaveStateBytes + 1);
    EXPECT_EQ(out.buffer()[CActorBase::kSaveStateBytes], enabled ? 1 : 0);
    CTrigger loaded;
    setUp(loaded);
    // The loaded trigger starts in the opposite state, so only the load can set the expected one.
    loaded.createStatus = enabled ? CActorBase::kCreateStatusDisabled : CActorBase::kCreateStatusEnabled;
    String error;
    CInStreamMemory in(out.buffer(), out.length());
    ASSERT_TRUE(loaded.loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(loaded.isEnabled(), enabled);
    // A stream that ends before the extra byte makes loadState fail with an error naming that
    // field.
    CInStreamMemory cut(out.buffer(), CActorBase::kSaveStateBytes);
    EXPECT_FALSE(loaded.loadState(cut, error));
    EXPECT_STREQ(error, "CTrigger::loadState - error reading bIsEnabled");
  }
  CVector aim[2];
  // There is a single aim point at the box centre: the default height of 10 puts it at y 5 above a
  // trigger at the origin.
  EXPECT_EQ(t.getAimPointList(aim), 1);
  EXPECT_EQ(aim[0], CVector(0, 5, 0));
}

TEST(TriggerClass, IsPlacedByNameWithItsDefaultsAndProperties) {
  CEntityClassTypeRegistry registry(4);
  CTrigger::initClass(&registry);
  String error;
  // The registry builds the trigger from its class name, and the test owns the result and deletes
  // it.
  CEntity* made = registry.createByClassName("CTrigger", error);
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  EXPECT_EQ(made->getClassType()->latestFileVersion, 35);
  auto* t = static_cast<CTrigger*>(made);
  EXPECT_EQ(t->triggerSize, CVector(10, 10, 9));
  EXPECT_STREQ(t->allowedActorClasses, "CActor");
  EXPECT_STREQ(t->filterBaseName, "*");
  EXPECT_EQ(t->filterHeroExclusive, 2);
  EXPECT_EQ(t->filterDeadExclusive, 2);
  EXPECT_EQ(t->filterSBSActiveExclusive, 2);
  EXPECT_EQ(t->damageTypes, 0xFFFFFFFFu);
  EXPECT_EQ(t->maxHitPoints, 100);
  EXPECT_EQ(t->causedByEnvironment, 2);
  EXPECT_EQ(t->playerFocusDistance, 3.0f);
  // onEvent's frame holds two words, the trigger and the actor, while the edge events hold only
  // the trigger, which is why the recorder reads an actor word only for non-edge callbacks.
  EXPECT_EQ(t->onEvent.frameSize(), 8);
  EXPECT_EQ(t->risingEdgeEvent.frameSize(), 4);
  EXPECT_EQ(t->fallingEdgeEvent.frameSize(), 4);
  delete made;
  const CEntityClassType& type = CTrigger::registryEntry;
  const int base = CActor::registryEntry.propertyCount;
  // The trigger adds 26 properties after CActor's, so the indices below are counted from the base
  // count.
  EXPECT_EQ(type.propertyCount, base + 26);
  EXPECT_STREQ(type.getPropertyByIndex(base)->key, "shape");
  EXPECT_STREQ(type.getPropertyByIndex(base + 3)->key, "filterBaseName");
  // filterBaseName is a 32-byte field, so a name filter fits 31 characters plus its terminator.
  EXPECT_EQ(type.getPropertyByIndex(base + 3)->size, 32);
  EXPECT_STREQ(type.getPropertyByIndex(base + 17)->key, "actorLeaveEvent");
  EXPECT_STREQ(type.getPropertyByIndex(base + 25)->key, "playerFocusDistance");
}

}  // namespace
