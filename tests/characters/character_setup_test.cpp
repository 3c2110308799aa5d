// The character's set-up and frame steps, and its animation: ranges,
// requests, signals, who controls it, locomotion slots and the hand-over
// from cinematics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/instance_fixture.h"
#include "anim/skeletal_cache.h"
#include "physics/softbody.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "game/game.h"
#include "game/game_view.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "tools/cib_writer.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "world/ground.h"
#include "tools/material_writer.h"
#include "tools/skeletal_sim_writer.h"

namespace {

using namespace instance_fixture;

// Range identifiers of the test skeleton; 0 is a real identifier too.
constexpr int kTurnRange = 3, kNoGravityRange = 4, kJumpRange = 0;

// The fixture's rig with character ranges: "base" turns in frames 0-5 and
// jumps in 6-10; "walk" floats (no gravity) throughout.
std::vector<uint8_t> rangedSkeleton() {
  // The blend class registry must be filled before its entries can be copied into the file.
  initAnimationSystemClasses();
  SSkbFile f;
  // Each registered blend class is recorded with its latest file version.
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  for (int i = 0; i < 9; ++i) {
    SSkbBone b;
    b.name = kBoneNames[i];
    b.hash = computeStringHashIgnoreCase(kBoneNames[i], 0);
    // Bones 0 to 2 form a chain, and bones 3 to 8 all hang from bone 2.
    b.parent = i == 0 ? -1 : i <= 2 ? i - 1 : 2;
    // Bones 0 to 2 have every later bone below them, so their last descendant is 8; bones 3 to 8
    // are leaves.
    b.lastDescendant = i <= 2 ? 8 : i;
    f.bones.push_back(b);
  }
  f.headBone = 2;
  // Keyword names map to range identifiers; jumpAni uses 0, which is a valid identifier and not an
  // empty slot.
  f.ranges = {{"turnAni", kTurnRange}, {"noGravity", kNoGravityRange}, {"jumpAni", kJumpRange}};
  SSkbGraph base = graph("base", "walk.ani");
  // Frames 0 to 5 of base count as turning and frames 6 to 10 as jumping, which the range test
  // probes at frames 2 and 7.
  base.record.ranges = {{kTurnRange, 0.0f, 5.0f}, {kJumpRange, 6.0f, 10.0f}};
  SSkbGraph walk = graph("walk", "walk.ani");
  walk.record.ranges = {{kNoGravityRange, 0.0f, 10.0f}};
  SSkbGraph jog = graph("jog", "jog.ani");
  // The kinematic signal 250 fires at jog's frame 4, which the poser test reaches on its second
  // 0.1 s step.
  jog.record.events = {{4, 0, 250}};   // signal: kinematic
  f.outputs = {base, walk, graph("run", "run.ani"), jog};
  return writeSkbFile(f);
}

SCibVariant variant(const char* name) {
  SCibVariant v;
  v.modelName = "hero";
  v.variantName = name;
  // The voice name becomes the footstep base name and the root of every voice and footstep sound
  // path.
  v.voiceName = "hero_voice";
  for (const char* part : {"body", "head"}) {
    SCibPart p;
    p.name = part;
    // Two parts, body and head, each with a single variant named after the part.
    p.flags = 0x2000 | 2;
    p.variants = {SCibPartVariant{}};
    p.variants[0].name = part;
    v.parts.push_back(p);
  }
  return v;
}

class CTestCharacter : public CCharacter {
public:
  CTestCharacter() {
    capsuleRadius = 1.0f;
    capsuleHeight = 6.0f;
  }
  // Records the signal and bone instead of playing a sound, so tests can check which steps fire.
  bool playFootstep(int signal, int bone) override {
    footsteps.push_back({signal, bone});
    return true;
  }
  std::vector<std::pair<int, int>> footsteps;
};

class CharacterSetup : public testing::Test {
protected:
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    // GX runs in manual GPU mode on a 0x40000 byte (256 KiB) fifo kept alive by the fixture.
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initSkeletalSystem();
    tree.add("skeletal/hero.skb", rangedSkeleton());
    tree.add("skeletal/hero.bfm", model("hero.skl"));
    tree.add("animations/walk.ani", rootFile(0));
    tree.add("animations/run.ani", rootFile(100));
    tree.add("animations/jog.ani", rootFile(300));
    tree.add("materials/stock/placeholder.mtb", writeMaterialRecord(SMaterialRecord{}));
    SCibFile hero;
    hero.name = "hero";
    // Two variants, so both a named and a random pick have something to choose from.
    hero.variants = {variant("standard"), variant("Other")};
    tree.add("data/hero.cib", writeCibFile(hero));
    // The hook runs before mount, so a subclass's files are part of the mounted tree.
    addFiles();
    ASSERT_TRUE(tree.mount());
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    savedSeed = gRandomNumber.load();
    // A fixed seed makes the random draws made during set-up repeat from run to run.
    gRandomNumber = 4242;
  }
  void TearDown() override {
    // Characters are freed first, before the physics world and the caches they use are torn down.
    characters.clear();
    gRandomNumber = savedSeed;
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    CCharacterInfoManager::kill();
    // Reference counts are forced to zero so removeUnused drops every cached entry and the next
    // test loads afresh.
    for (auto* e : CDeformableModelCache::cacheList)
      if (e) e->refCount = 0;
    CDeformableModelCache::removeUnused(0);
    for (auto* e : CSkeletonCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletonCache::removeUnused(0);
    for (auto* e : CSkeletalAnimationFileCache::cacheList)
      if (e) e->refCount = 0;
    CSkeletalAnimationFileCache::removeUnused(0);
    CMaterialCache::removeUnused();
    hostGXShutdown();
  }
  virtual void addFiles() {}
  CTestCharacter& character() {
    characters.push_back(std::make_unique<CTestCharacter>());
    return *characters.back();
  }
  bool setUp(CCharacter& c) {
    // Clears the output of earlier set-ups so each check sees only this call's error and warnings.
    warnings.removeAll();
    error = "";
    return c.setup(error, warnings);
  }
  // A character of the model, set up, playing `animation` at `frame` on channel 0.
  CTestCharacter& modelled(int animation = kBase, float frame = 0.0f) {
    CTestCharacter& c = character();
    c.modelInstance.setModelName("hero");
    EXPECT_TRUE(setUp(c)) << static_cast<const char*>(error);
    // Channel 0 is set after set-up, replacing whatever set-up started.
    c.modelInstance.setAnimation(animation, frame, 0.0f, 0);
    return c;
  }

  CGame game;
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
  int32_t savedSeed = 0;
  std::vector<std::unique_ptr<CTestCharacter>> characters;
  String error;
  CStrList warnings;
};

TEST_F(CharacterSetup, WithoutACharacterInfoNothingIsCachedAndTheBoxIsTheCapsule) {
  CTestCharacter& c = character();
  c.capsuleHeight = 0.0f;
  // A voice line is flagged, yet no sound is cached, because there is no character info to name
  // one.
  c.voiceHasLines[3] = true;
  // The seed is recorded before set-up so its one random draw can be replayed below.
  const int32_t seed = gRandomNumber.load();
  ASSERT_TRUE(setUp(c)) << static_cast<const char*>(error);
  EXPECT_EQ(c.charInfoVariant, nullptr);
  EXPECT_STREQ(c.getFootstepBaseName(), "none");
  for (const HSound& s : c.voiceSounds) EXPECT_FALSE(bool(s));
  for (const HSound& s : c.footstepSounds) EXPECT_FALSE(bool(s));
  EXPECT_EQ(c.localBox.min, CVector(-1, 0, -1));
  // The capsule of radius 1 gives a box from -1 to 1 in x and z and from 0 to 6 ft in height, even
  // with capsuleHeight zeroed beforehand.
  EXPECT_EQ(c.localBox.max, CVector(1, 6, 1));
  EXPECT_EQ(c.headBone, -1);
  EXPECT_TRUE(c.flags & CActorBase::eFlag_Collision);
  // init ran inside set-up: one draw for the animation speed.
  gRandomNumber = seed;
  // Replaying the seed reproduces the draw: the speed scale is 0.8 plus 0.2 times that one draw.
  EXPECT_FLOAT_EQ(c.animSpeedScale, 0.8f + 0.2f * randomUnit());
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);
  EXPECT_EQ(c.modelInstance.getPoser(), static_cast<IDeformableModelPoser*>(&c));
}

TEST_F(CharacterSetup, VariantsByNameOrAtRandom) {
  // An empty name and any case of "random" pick a variant at random; both variants share the model
  // and the voice, so the checks hold whichever is chosen.
  for (const char* name : {"", "random", "RANDOM", "Random"}) {
    CTestCharacter& c = character();
    c.charInfoFilename = "hero";
    c.charInfoVariantName = name;
    ASSERT_TRUE(setUp(c)) << name << ": " << static_cast<const char*>(error);
    ASSERT_NE(c.charInfoVariant, nullptr) << name;
    EXPECT_STREQ(c.modelInstance.modelName, "hero");
    EXPECT_STREQ(c.getFootstepBaseName(), "hero_voice");
  }
  CTestCharacter& other = character();
  other.charInfoFilename = "hero";
  other.charInfoVariantName = "Other";
  ASSERT_TRUE(setUp(other)) << static_cast<const char*>(error);
  EXPECT_STREQ(static_cast<const char*>(other.charInfoVariant->variantName), "Other");
  // The model is cached and its head found under its own name only.
  EXPECT_NE(other.modelInstance.getModelPtr(), nullptr);
  EXPECT_EQ(other.headBone, -1);

  CTestCharacter& lost = character();
  lost.charInfoFilename = "hero";
  lost.charInfoVariantName = "Nope";
  // An unknown variant fails set-up with an error naming both the variant and the file.
  EXPECT_FALSE(setUp(lost));
  EXPECT_NE(std::string(static_cast<const char*>(error)).find("Error finding variant 'Nope' in cit file 'hero'"),
            std::string::npos)
      << static_cast<const char*>(error);
}

TEST_F(CharacterSetup, VoiceSituationNames) {
  CTestCharacter& c = character();
  const struct {
    int situation;
    const char* name;
  } rows[] = {{0, "unknownSituation"}, {1, "ambient"},          {2, "ambient_loop"},     {6, "combat_success"},
              {7, "unknownSituation"}, {8, "unknownSituation"}, {9, "environmental"},    {18, "hurt_ally"},
              {19, "unknownSituation"}, {20, "unknownSituation"}, {21, "die"},           {22, "unknownSituation"},
              {-1, "unknownSituation"}};
  // The gaps in the table (7, 8, 19, 20, 22), 0 and -1 all fall back to unknownSituation.
  for (const auto& r : rows) EXPECT_STREQ(c.getVoiceSituationName(EVoice(r.situation)), r.name) << r.situation;
}

TEST_F(CharacterSetup, RotateToFaceAsksForAtMostTheTurnRate) {
  CTestCharacter& c = character();
  c.pos.set(0, 0, 0);
  c.orient.set(0, 0, 0);
  c.buildRotation();
  // Before a turn rate is given, no turn is asked for and the call reports false, even with a
  // tolerance of 10.
  EXPECT_FALSE(c.rotateToFace(CVector(0, 0, -10), 10.0f));
  EXPECT_EQ(c.deltaHeading, 0.0f);
  c.turnRate = 0.5f;
  EXPECT_FALSE(c.rotateToFace(CVector(0, 0, -10), 3.0f));
  // The target lies behind, beyond the 3 rad tolerance, so the request is capped at the 0.5 rate
  // and the rate is used up.
  EXPECT_FLOAT_EQ(std::fabs(c.deltaHeading), 0.5f);
  EXPECT_EQ(c.turnRate, 0.0f);
  // A target slightly to the side within tolerance.
  c.turnRate = 0.5f;
  EXPECT_TRUE(c.rotateToFace(CVector(1, 0, 10), 0.2f));
  // atan2(1, 10) is about 0.0997 rad, inside both the 0.2 tolerance and the 0.5 rate, so the full
  // angle is asked for and the call succeeds.
  EXPECT_NEAR(std::fabs(c.deltaHeading), std::atan2(1.0f, 10.0f), 1e-5f);
}

TEST_F(CharacterSetup, AnimationMinusOneStartsAnimation1) {
  CTestCharacter& c = modelled(kRun);
  c.setAnimation(-1, 0.0f, 0.0f, 0);
  // -1 is replaced by animation 1 before it starts.
  EXPECT_EQ(c.modelInstance.channel(0).animation, 1);
  c.modelInstance.setAnimation(kRun, 0.0f, 0.0f, 0);
  CAnimInfo request(-1, 0.0f, 0.0f, 0);
  c.setAnimation(request);
  // The request object is rewritten too, so the caller sees the index actually played.
  EXPECT_EQ(request.animationIndex, 1);
  EXPECT_EQ(c.modelInstance.channel(0).animation, 1);
}

TEST_F(CharacterSetup, RangesAreFoundByKeywordAndPlayedByChannel0) {
  // Frame 2 of base lies inside the turn range, frames 0 to 5.
  CTestCharacter& c = modelled(kBase, 2.0f);
  EXPECT_EQ(c.ranges[CCharacter::eRange_Turn], kTurnRange);
  EXPECT_EQ(c.ranges[CCharacter::eRange_NoGravity], kNoGravityRange);
  EXPECT_EQ(c.ranges[CCharacter::eRange_Jump], kJumpRange);
  for (int r : {CCharacter::eRange_Stand, CCharacter::eRange_Dodge, CCharacter::eRange_MasterSync,
                CCharacter::eRange_NoCodeLookAt})
    EXPECT_EQ(c.ranges[r], -1) << CCharacter::kRangeNames[r];
  EXPECT_TRUE(c.isPlayingTurnAni());
  EXPECT_FALSE(c.isJumping());
  // base has no noGravity range, so gravity is added.
  EXPECT_TRUE(c.shouldAddGravity());
  c.modelInstance.setAnimation(kBase, 7.0f, 0.0f, 0);
  EXPECT_FALSE(c.isPlayingTurnAni());
  // Frame 7 falls inside jump (6 to 10) and outside turn.
  EXPECT_TRUE(c.isJumping());
  c.modelInstance.setAnimation(kWalk, 3.0f, 0.0f, 0);
  // walk carries noGravity over frames 0 to 10, so frame 3 turns gravity off.
  EXPECT_FALSE(c.shouldAddGravity());
  EXPECT_FALSE(c.isCollisionDisabled());
}

TEST_F(CharacterSetup, FootstepSignalsPlayOnlyNearTheFloor) {
  CTestCharacter& c = character();
  // The feet are at y = 10, so floorHeight sets the gap below them directly.
  c.pos.set(0, 10, 0);
  SAnimationEvent left;
  left.kind = 0;
  left.data = 1;
  SAnimationEvent right;
  right.kind = 0;
  right.data = 7;
  c.floorHeight = 9.7f;   // 0.3 ft below the feet
  c.animationEventHandler(&left);
  // A gap of 0.3 ft plays nothing; 0.2 ft plays, so the cut-off lies between the two.
  EXPECT_TRUE(c.footsteps.empty());
  c.floorHeight = 9.8f;   // 0.2 ft
  c.animationEventHandler(&left);
  c.animationEventHandler(&right);
  ASSERT_EQ(c.footsteps.size(), 2u);
  EXPECT_EQ(c.footsteps[0], std::make_pair(1, -1));
  // Both steps pass their signal number through with bone -1.
  EXPECT_EQ(c.footsteps[1], std::make_pair(7, -1));
}

TEST_F(CharacterSetup, SignalsSwitchThePhysicsModeAndShakeEveryView) {
  CTestCharacter& c = character();
  ASSERT_TRUE(setUp(c));
  SAnimationEvent signal;
  signal.kind = 0;
  const struct {
    int number;
    EPhysicsMode mode;
  } rows[] = {{250, ePhysicsMode_Kinematic}, {251, ePhysicsMode_Simulated}, {252, ePhysicsMode_Animated}};
  for (const auto& r : rows) {
    signal.data = r.number;
    c.animationEventHandler(&signal);
    EXPECT_EQ(c.physicsMode, r.mode) << r.number;
  }

  CGameView views[2];
  CBaseView* const savedFirst = gGameViewList[0];
  CBaseView* const savedSecond = gGameViewList[1];
  // The global view list is saved because it is pointed at two stack views and must be restored
  // before they go.
  const int savedCount = gGameViewCount;
  gGameViewList[0] = &views[0];
  gGameViewList[1] = &views[1];
  gGameViewCount = 2;
  signal.data = 903;
  // Signal 903 with no user data shakes every view at strength 0.1 for 1 s.
  c.animationEventHandler(&signal);
  for (const CGameView& v : views) {
    EXPECT_FLOAT_EQ(v.gameShaker.strength, 0.1f);
    EXPECT_FLOAT_EQ(v.gameShaker.duration, 1.0f);
  }
  signal.userData.n(2);
  // User data items are matched by the case-insensitive hash of their name.
  signal.userData.items[0].nameHash = uint32_t(computeStringHashIgnoreCase("strength", 0));
  signal.userData.items[0].type = CUserDataItem::kFloat;
  signal.userData.items[0].value.floatValue = 3.5f;
  signal.userData.items[1].nameHash = uint32_t(computeStringHashIgnoreCase("duration", 0));
  signal.userData.items[1].type = CUserDataItem::kFloat;
  signal.userData.items[1].value.floatValue = 2.5f;
  c.animationEventHandler(&signal);
  for (const CGameView& v : views) {
    // A strength of 3.5 arrives as 1.0, and the duration also sets the ramp-down time.
    EXPECT_FLOAT_EQ(v.gameShaker.strength, 1.0f);
    EXPECT_FLOAT_EQ(v.gameShaker.duration, 2.5f);
    EXPECT_FLOAT_EQ(v.gameShaker.rampDownTime, 2.5f);
  }
  gGameViewList[0] = savedFirst;
  gGameViewList[1] = savedSecond;
  gGameViewCount = savedCount;
}

TEST_F(CharacterSetup, LocomotionSlotsForDirections) {
  CTestCharacter& c = character();
  const struct {
    int set;
    CVector direction;
    bool strafe;
    int slot;
  } rows[] = {
      {3, {0, 0, 1}, false, 3},      {3, {1, 0, 0}, true, 5},       {3, {1, 0, 0}, false, 2},
      {3, {-1, 0, 0}, false, 1},     {3, {0.05f, 0, 0}, false, 0},  {3, {0, 0, -1}, false, 7},
      {3, {-1, 0, 0}, true, 9},      {3, {1, 0, 1}, false, 4},      {3, {-1, 0, -1}, false, 8},
      {0, {0, 0, -1}, false, 3},     {1, {0, 0, -1}, false, 7},     {1, {0.5f, 0, 1}, false, 3},
      {2, {1, 0, 0.5f}, false, 5},   {2, {-1, 0, 0.5f}, false, 9},  {2, {0.2f, 0, -1}, false, 7},
      {7, {0, 0, 1}, false, 0},      {3, {0, 0, 0}, false, 0},
  };
  for (const auto& r : rows) {
    // Strafing comes from movementFlags rather than from an argument.
    c.movementFlags = r.strafe ? CCharacter::kMoveStrafe : 0;
    EXPECT_EQ(c.animationForControls(r.set, r.direction), r.slot)
        << r.set << " (" << r.direction.x << ", " << r.direction.z << ") " << r.strafe;
  }
}

TEST_F(CharacterSetup, TheModelsEventsReachTheCharacterAsItsPoser) {
  CTestCharacter& c = modelled(kJog, 0.0f);
  // A speed scale of 1 advances 3 frames in each 0.1 s step at 30 frames a second.
  c.animSpeedScale = 1.0f;
  ASSERT_EQ(c.physicsMode, ePhysicsMode_Simulated);
  c.processAutonomy(0.1f);   // frames 0 to 3
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);
  c.processAutonomy(0.1f);   // past frame 4
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Kinematic);
}

TEST_F(CharacterSetup, WhoControlsTheCharacter) {
  CTestCharacter& c = modelled(kRun);
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_AI);
  // A script animation holds while it plays; once channel 0 moves on it is
  // dropped and the later rules decide in the same call.
  c.scriptAnimation = kRun;
  // The script animation holds control while channel 0 still plays it.
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_ScriptAnimation);
  c.modelInstance.setAnimation(kJog, 0.0f, 0.0f, 0);
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_AI);
  EXPECT_EQ(c.scriptAnimation, -1);
  c.scriptAnimation = kRun;
  c.useSkelFileExit = true;
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_ScriptAnimation);
  // With useSkelFileExit, the animation channel 0 moved on to becomes the new script animation,
  // and control stays scripted.
  EXPECT_EQ(c.scriptAnimation, kJog);
  c.scriptAnimation = -1;

  c.localPlayerIndex = 0;
  // A local player index hands control to the player when no higher rule applies.
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_Player);
  auto brain = std::make_unique<CAiControllerBase>(&c);
  brain->setup();
  brain->currentGoal = 1;   // follow, go to a point, patrol, idle
  ASSERT_TRUE(brain->isInGoal(eGoalGoToPoint));
  c.aiController = brain.get();
  // An AI controller in a go-to-point goal takes control from the player.
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_AI);
  c.aiController = nullptr;
  CTestCharacter& master = character();
  c.syncMaster = &master;
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_Synced);
  c.followSpline = &master;
  // Each rule outranks the one before it: a spline beats a sync master, and cinematic control
  // beats both.
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_SplineFollow);
  c.flags |= CActorBase::eFlag_CinematControl;
  EXPECT_EQ(c.processControlOverride(0.0f), eControl_Cinematic);
  c.flags &= ~uint32_t(CActorBase::eFlag_CinematControl);
  // Cleared so nothing points at master once the test's characters are freed.
  c.syncMaster = nullptr;
  c.followSpline = nullptr;
}

TEST_F(CharacterSetup, FrameStepsAdvanceTheAnimationByTheSpeedScale) {
  CTestCharacter& c = modelled(kRun, 0.0f);
  c.animSpeedScale = 0.5f;
  // The cooldown is shorter than the step, so it stops at 0 instead of going negative.
  c.voiceCooldowns[3] = 0.02f;
  const float frame0 = c.modelInstance.channel(0).frame;
  c.processAutonomy(1.0f / 3.0f);
  // 30 frames a second at half speed: 5 frames in a third of a second.
  EXPECT_NEAR(c.modelInstance.channel(0).frame - frame0, 5.0f, 1e-3f);
  EXPECT_EQ(c.voiceCooldowns[3], 0.0f);
  // A sync slave does not advance its own animation.
  CTestCharacter& master = character();
  c.syncMaster = &master;
  c.processAutonomy(1.0f / 3.0f);
  // The frame offset is still 5, so the slave did not advance.
  EXPECT_NEAR(c.modelInstance.channel(0).frame - frame0, 5.0f, 1e-3f);
  c.syncMaster = nullptr;

  c.talkTimeLeft = 0.05f;
  c.processPresentationPostPose(0.1f);
  // Talk time is counted down and stops at 0.
  EXPECT_EQ(c.talkTimeLeft, 0.0f);
}

TEST_F(CharacterSetup, TalkingWhileDeadStartsNothing) {
  CTestCharacter& c = character();
  ASSERT_TRUE(setUp(c));
  c.deadState = 2;
  HSound line;
  line.id = 77;
  // A dead character returns a talk length of 0 and starts no voice.
  EXPECT_EQ(c.startTalking(line, "hello"), 0.0f);
  EXPECT_FALSE(c.voiceInstance.isActive());
}

TEST_F(CharacterSetup, ADeadCharacterWithASoftBodyGoesLimpWhenACinematicReleasesIt) {
  CTestCharacter& c = modelled(kBase);
  SSoftBodyBoneText root;
  root.name = "root";
  root.sizes[0] = root.sizes[1] = 0.4f;
  root.tip[2] = 1.5f;
  SSoftBodyBoneText spine;
  spine.name = "spine";
  spine.shape = 2;
  spine.sizes[0] = spine.sizes[1] = 0.4f;
  spine.sizes[2] = 1.2f;
  // A two-bone soft body, root and spine, written as text and loaded onto the character's model.
  const std::string text = writeSoftBodyText({root, spine}, {});
  CInStreamMemory in(text.data(), int(text.size()));
  c.softBody = new CSoftBodySim;
  ASSERT_TRUE(c.softBody->load(in, error)) << static_cast<const char*>(error);
  ASSERT_TRUE(c.softBody->setup(c.modelInstance, error)) << static_cast<const char*>(error);

  // Alive: the cinematic ends and nothing happens.
  c.beginCinematControl();
  EXPECT_TRUE(c.flags & CActorBase::eFlag_CinematControl);
  c.endCinematControl();
  // While alive, the end of a cinematic leaves the soft body inactive and clears the flag.
  EXPECT_FALSE(c.softBody->isSBSActive());
  EXPECT_FALSE(c.flags & CActorBase::eFlag_CinematControl);

  c.deadState = 2;
  c.beginCinematControl();
  c.endCinematControl();
  // With deadState 2, the release starts the soft body, so the character goes limp.
  EXPECT_TRUE(c.softBody->isSBSActive());
  EXPECT_TRUE(c.isSoftBodyActive());
  // Limp: the geoms of the capsule step aside.
  EXPECT_FALSE(c.shouldGeomsBeEnabled());
  // Stopped so no simulation runs on past the test.
  c.softBody->stopSBS();
}

TEST_F(CharacterSetup, TheAnimationDebugDisplayAddsOneNodeOverAVisibleCharacter) {
  CTestCharacter& c = modelled(kRun, 4.0f);
  c.pos.set(0, 0, 0);
  c.orient.set(0, 0, 0);
  c.buildRotation();
  CMini3D::setProjectionMode(0);
  // The camera stands 100 ft back on -z at height 3, facing +z toward the character at the origin.
  CMini3D::setViewPosition(CVector(0, 3, -100));
  CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
  CMini3D::setOrigin(CVector(0, 0, 0));
  auto list = std::make_unique<CDisplayList>();
  c.addDebugAniToDisplayList(*list);
  // With sGVarDebugAnimation off, nothing is added.
  EXPECT_EQ(list->node2DCount, 0);   // both switches off

  sGVarDebugAnimation = true;
  c.addDebugAniToDisplayList(*list);
  ASSERT_EQ(list->node2DCount, 1);
  EXPECT_EQ(list->nodes2D[0].layer, 10000);
  EXPECT_EQ(list->nodes2D[0].callback, &CCharacter::debugAniDisplayListCallback);
  const auto* words = static_cast<const uint8_t*>(list->nodes2D[0].userData);
  const CCharacter* owner;
  // The node's data begins with the owning character's pointer.
  std::memcpy(&owner, words, sizeof owner);
  EXPECT_EQ(owner, &c);
  int32_t count;
  // A 32-bit count sits 8 bytes past the pointer; it is 1 here.
  std::memcpy(&count, words + sizeof(void*) + 8, 4);
  EXPECT_EQ(count, 1);

  // Behind the camera: nothing.
  CMini3D::setViewOrientation(CEulerAngles(0, float(M_PI), 0));
  // Turned by pi, the camera faces away, so no second node is added.
  c.addDebugAniToDisplayList(*list);
  EXPECT_EQ(list->node2DCount, 1);
  sGVarDebugAnimation = false;
  CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
}

TEST_F(CharacterSetup, DestroyingTheCharacterLeavesTheHeroListAndItsViewBehind) {
  auto c = std::make_unique<CTestCharacter>();
  ASSERT_TRUE(setUp(*c));
  CActor* const savedHeroes[2] = {gHeroList[0], gHeroList[1]};
  const int savedCount = gHeroCount;
  CTestCharacter other;
  // c and other are listed as the only two heroes; the previous entries are restored at the end.
  gHeroList[0] = c.get();
  gHeroList[1] = &other;
  gHeroCount = 2;
  CGameView& view = theGameViews()[0];
  view.reset(c.get());
  ASSERT_EQ(c->followingView, &view);
  // Set to None so the Cut checked later can only come from the character's destruction.
  view.transition = CGameView::eTransition_None;   // the view's reset cuts
  // Destroying c cuts the view, clears its reference actor and removes c from the hero list,
  // moving other to index 0.
  c.reset();
  EXPECT_EQ(view.transition, CGameView::eTransition_Cut);
  EXPECT_EQ(view.referenceActor.ptr(), nullptr);
  EXPECT_EQ(gHeroList[0], &other);
  EXPECT_EQ(gHeroCount, 1);
  view.reset();
  gHeroList[0] = savedHeroes[0];
  gHeroList[1] = savedHeroes[1];
  gHeroCount = savedCount;
}

// ---- sounds: the voice and footstep names cached at set-up, and footsteps played ----

std::string footstepName(int ground) {
  // The footstep event path for a ground type under the hero_voice voice.
  return std::string("character/hero_voice/footstep/footstep_") + getGroundTypeCode(ground);
}

// Unlike CTestCharacter, it keeps the real footstep code, so footsteps go through the sound
// engine.
class CPlainCharacter : public CCharacter {
public:
  CPlainCharacter() {
    capsuleRadius = 1.0f;
    capsuleHeight = 6.0f;
  }
};

bool lookUpLooseSoundFile(SFileInfo* info) {
  // Sound files are looked up as loose disc files by name; a missing entry or a failed open
  // reports false.
  int32_t entry = DVDConvertPathToEntrynum(info->name);
  DVDFileInfo file;
  if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
  info->physical.entryNum = entry;
  info->offset = 0;
  // The size and the uncompressed size both take the file's length; the file is closed once that
  // is read.
  info->size = info->uncompressedSize = int32_t(file.length);
  DVDClose(&file);
  return true;
}

class CharacterSounds : public CharacterSetup {
protected:
  void addFiles() override {
    const std::string platform = "sound/GeneratedSoundBanks/Wii/";
    CSoundBankWriter globals("Global");
    const std::vector<uint8_t> tone = writeToneWav(440, 0.05, 0.5, 24000);
    for (const std::string& name : {std::string("character/hero_voice/alerted"), footstepName(2), footstepName(7)})
      globals.playEvent(name, tone);
    tree.add(platform + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    tree.add(platform + "Global.bnk", globals.bytes());
    // Init and Global_VO are written with no events.
    tree.add(platform + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
  }
  void SetUp() override {
    CharacterSetup::SetUp();
    DVDInit();
    // Routes the sound engine's file lookups through the loose-file lookup above.
    gSoundGetFileInfo = lookUpLooseSoundFile;
    // A manual audio clock keeps the posting of events under the test's control.
    hostAudioSetManualClock(true);
    ASSERT_TRUE(gSound->init(nullptr, false));
  }
  void TearDown() override {
    gSound->kill();
    hostAudioSetManualClock(false);
    // Restored in the reverse order of SetUp before the base tear-down.
    gSoundGetFileInfo = &getFileInfo;
    CharacterSetup::TearDown();
  }
};

TEST_F(CharacterSounds, SetupCachesTheVoiceLinesItHasAndEveryFootstepTheBanksKnow) {
  CPlainCharacter c;
  c.charInfoFilename = "hero";
  c.charInfoVariantName = "standard";
  c.voiceHasLines[3] = true;   // "alerted"
  c.voiceHasLines[4] = true;   // "attack": no such sound, a warning at most
  ASSERT_TRUE(setUp(c)) << static_cast<const char*>(error);
  EXPECT_EQ(c.voiceSounds[3].id, AK::SoundEngine::GetIDFromString("character/hero_voice/alerted"));
  EXPECT_EQ(c.voiceSounds[4].id, AK::SoundEngine::GetIDFromString("character/hero_voice/attack"));
  EXPECT_FALSE(bool(c.voiceSounds[1]));   // no lines for it
  // Each ground type g gets the id of footstepName(g).
  for (int g = 0; g < CCharacter::kGroundTypeCount; ++g)
    EXPECT_EQ(c.footstepSounds[g].id, AK::SoundEngine::GetIDFromString(footstepName(g).c_str())) << g;

  // Footsteps: ground 0 plays as 2, ground 1 plays nothing; only near the floor.
  SAnimationEvent step;
  step.kind = 0;
  step.data = 1;
  const struct {
    int ground;
    float above;
    const char* expected;   // null: nothing plays
  } rows[] = {{0, 0.2f, "2"}, {7, 0.2f, "7"}, {1, 0.2f, nullptr}, {7, 0.3f, nullptr}};
  for (const auto& r : rows) {
    c.floorGroundType = r.ground;
    c.floorHeight = c.pos.y - r.above;
    // Drains events posted earlier so each row sees only its own step.
    hostAudioTakePostedEvents();
    c.animationEventHandler(&step);
    const std::vector<AkUniqueID> posted = hostAudioTakePostedEvents();
    if (!r.expected) {
      EXPECT_TRUE(posted.empty()) << r.ground << " " << r.above;
      continue;
    }
    ASSERT_EQ(posted.size(), 1u) << r.ground;
    EXPECT_EQ(posted[0], AK::SoundEngine::GetIDFromString(footstepName(std::atoi(r.expected)).c_str())) << r.ground;
  }

  // No foot bones: the step sounds at bone 0, carried by the character's
  // placement (the root of "walk" lies 5 ft along x at frame 5).
  c.pos.set(3, 0, 4);
  c.orient.set(0, 1.5707964f, 0);
  c.buildRotation();
  // 0.1 ft below the feet at y = 0, inside the distance at which steps play.
  c.floorHeight = -0.1f;
  c.floorGroundType = 7;
  c.modelInstance.setAnimation(kWalk, 5.0f, 0.0f, 0);
  c.modelInstance.poseToAnimation();
  // Bone 0's origin, taken from body space into the world by the character's rotation and
  // position.
  const CVector foot = c.pos + c.rotation.xformB2I(c.modelInstance.getBoneOrgInBodySpace(0));
  // More than 4 ft from c.pos, so a step sounded at the character's origin would fail the position
  // checks below.
  ASSERT_GT((foot - c.pos).length(), 4.0f);
  c.animationEventHandler(&step);
  HostAudioObjectInfo stepped, direct;
  ASSERT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &stepped));
  // Starts the same sound directly at foot, giving the reference position to compare against.
  c.footstepSounds[7].start(foot, &c);
  ASSERT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &direct));
  EXPECT_NEAR(stepped.position.Position.X, direct.position.Position.X, 1e-4f);
  EXPECT_NEAR(stepped.position.Position.Y, direct.position.Position.Y, 1e-4f);
  EXPECT_NEAR(stepped.position.Position.Z, direct.position.Position.Z, 1e-4f);
}

}  // namespace
