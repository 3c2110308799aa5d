// The character class: registration, level text and the script interface.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "anim/instance_fixture.h"
#include "anim/skeleton_graph.h"
#include "characters/character.h"
#include "recording_controller.h"
#include "framework/dialog_database.h"
#include "core/memory_stream.h"
#include "framework/tagged_text.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

namespace {

// No class of the program derives from the character; the tests do.
class CTestCharacter : public CCharacter {
public:
  // This gives the test class a factory like those used for registry entries.
  static CEntity* create() { return new CTestCharacter; }
  // Each mode change is counted and then passed on, so tests can tell whether the character's code
  // switched modes.
  void setPhysicsMode(EPhysicsMode mode) override {
    ++modeChanges;
    CCharacter::setPhysicsMode(mode);
  }
  int modeChanges = 0;
};

// A started script machine and the class chain registered into a registry of
// the test's own; the tweak variables the registration adds are taken out.
class Character : public testing::Test {
protected:
  // The VM starts first, and the classes are initialised in order from CEntity down to CCharacter
  // into the fixture's own registry; the globals and the walk-info struct are initialised after
  // them.
  void SetUp() override {
    VM::init();
    CEntity::initClass(&registry);
    CActorBase::initClass(&registry);
    CActor::initClass(&registry);
    CCharacterBase::initClass(&registry);
    CCharacter::initClass(&registry);
    CharacterGlobals::initClass();
    SScriptWalkInfo::initClass();
  }
  // Removing the tweak variables that registration added keeps them from carrying over into the
  // next test's registration; the VM is shut down last.
  void TearDown() override {
    for (const char* name : {"Display AI Node Stage", "Allow Physics Collision Damage", "Show Animations Info",
                             "Show Animation Channels Info"})
      gGVars.remove("Character", name);
    gGVars.remove(" GB AI", "Damage dealt scalar");
    gGVars.remove("Base AI", "Render NavMesh Path");
    gGVars.remove("Base AI", "Render Full Obstacle Avoidance");
    VM::kill();
  }
  // Calls the native of `declaration` (class null: a global one) with `frame`;
  // the exception text.
  static std::string call(const char* className, const char* declaration, uint8_t* frame) {
    // The class and declaration are turned into the canonical export name, which is then looked up
    // in the VM; the byte count that is written back is not used.
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(className, declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    // A missing export fails the EXPECT_NE above and then returns a string that no expected
    // message equals, so the native is never called.
    if (!e) return "no export";
    return run(e, frame);
  }
  // The exception message and code are cleared both before and after the call, so one native's
  // error never shows up in the next; an empty result means no exception was raised.
  static std::string run(const VelmorExport* e, uint8_t* frame) {
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFromAddress(e->value)(frame);
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }

  CEntityClassTypeRegistry registry{8};
};

// CCharacter has no create function, so the registry finds it by name but cannot create one. Its
// nine own rows follow the inherited ones, and the last four are both synchronized and not written
// to text.
TEST_F(Character, RegistersVersion32WithItsPropertiesAndNetworkRows) {
  const CEntityClassType& t = CCharacter::registryEntry;
  EXPECT_EQ(t.createFunction, nullptr);
  EXPECT_EQ(t.parent, &CCharacterBase::registryEntry);
  EXPECT_EQ(t.latestFileVersion, 32);
  EXPECT_EQ(registry.findByClassName("CCharacter"), &t);
  String error;
  EXPECT_EQ(registry.createByClassName("CCharacter", error), nullptr);

  const struct {
    const char* key;
    bool network;
  } rows[] = {{"modelInstance", false},   {"charInfoFilename", false}, {"deathEvent", false},
              {"aiInitEvent", false},     {"spawnType", false},        {"modelNetData", true},
              {"PositionData", true},     {"OrientData", true},        {"movementRequestNet", true}};
  const int inherited = CCharacterBase::registryEntry.propertyCount;
  ASSERT_EQ(t.propertyCount, inherited + 9);
  for (int i = 0; i < 9; ++i) {
    const CEntityProperty* row = t.getPropertyByIndex(inherited + i);
    EXPECT_STREQ(row->key, rows[i].key) << i;
    EXPECT_EQ((row->flags & CEntityProperty::eFlag_synchronized) != 0, rows[i].network) << rows[i].key;
    EXPECT_EQ((row->flags & CEntityProperty::eFlag_notWritten) != 0, rows[i].network) << rows[i].key;
  }
  // The network list maps its four entries to property indices inherited+5 through inherited+8
  // (modelNetData to movementRequestNet), and only the first is reliable.
  const CNetEntityClassType& net = NetCCharacter_networkPropertyList;
  ASSERT_EQ(net.count, 4);
  EXPECT_EQ(net.classType, &t);
  const bool reliable[] = {true, false, false, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(net.properties[i].reliable, reliable[i]) << i;
    EXPECT_EQ(net.properties[i].index, inherited + 5 + i);
  }
  // The actor's own position and orientation travel inside the two values.
  const CEntityProperty* pos = t.getPropertyByIndex(0);
  for (int i = 0; i < inherited; ++i) {
    const CEntityProperty* row = &t.properties[i];
    if (row->offset == offsetof(CActorBase, pos)) pos = row;
  }
  EXPECT_TRUE(pos->flags & CEntityProperty::eFlag_netReplaced);
  EXPECT_EQ(pos->index, inherited + 6);
  // The parent's rows are untouched.
  for (int i = 0; i < CCharacterBase::registryEntry.propertyCount; ++i)
    EXPECT_FALSE(CCharacterBase::registryEntry.properties[i].flags & CEntityProperty::eFlag_netReplaced &&
                 CCharacterBase::registryEntry.properties[i].offset == offsetof(CActorBase, pos) &&
                 CCharacterBase::registryEntry.properties[i].index == inherited + 6);
}

// The group name includes a leading space: " GB AI" finds the scalar and "GB AI" does not.
TEST_F(Character, TweakVariablesInTheirGroups) {
  for (const char* name : {"Display AI Node Stage", "Allow Physics Collision Damage", "Show Animations Info",
                           "Show Animation Channels Info"})
    EXPECT_NE(gGVars.findMember("Character", name), nullptr) << name;
  EXPECT_NE(gGVars.findMember(" GB AI", "Damage dealt scalar"), nullptr);
  EXPECT_EQ(gGVars.findMember("GB AI", "Damage dealt scalar"), nullptr);
  EXPECT_EQ(sGVarAIDamageDealtScalar, 0.5f);
  // gGVars.set writes through to the C++ variable, which is then put back to 0.5 so later tests
  // start from the default.
  gGVars.set(" GB AI", "Damage dealt scalar", 0.25f, false);
  EXPECT_EQ(sGVarAIDamageDealtScalar, 0.25f);
  sGVarAIDamageDealtScalar = 0.5f;
  EXPECT_NE(gGVars.findMember("Base AI", "Render NavMesh Path"), nullptr);
  EXPECT_NE(gGVars.findMember("Base AI", "Render Full Obstacle Avoidance"), nullptr);
  EXPECT_FALSE(sGVarAllowPhysicsCollisionDamage);
}

// With a zeroed frame the self reference is 0 whatever slot it occupies, so each of the 35 natives
// must raise "CCharacter::<name> - called on NULL object". The names show that some natives report
// themselves with a velmor_ prefix.
TEST_F(Character, EveryNativeOnANullObjectRaisesItsOwnText) {
  const struct {
    const char* declaration;
    const char* name;
  } natives[] = {
      {"float startTalking(String dbEntryTag)", "velmor_startTalking"},
      {"void stopTalking(bool now)", "stopTalking"},
      {"bool isTalking()", "velmor_isTalking"},
      {"void setScriptAnimationControl(bool flag)", "setScriptAnimationControl"},
      {"void setAnimation(String animationName, bool useSkelFileExit = false)", "velmor_setAnimation"},
      {"void setDefaultAnimation()", "setDefaultAnimation"},
      {"float getAnimationLength(string animationName)", "getAnimationLength"},
      {"void setSimEnable(int flag)", "setSimEnable"},
      {"bool isDead()", "isDead"},
      {"void setDeathEvent((void(@CCharacter)) eventFunction)", "setDeathEvent"},
      {"int canSeeActor(@CActor actorToSee)", "velmor_canSeeActor"},
      {"void faceActor(@CActor actorToFace)", "faceActor"},
      {"int isFacing(vector posToCheck, float tolerance)", "isFacing"},
      {"bool isPlayingTurnAni()", "isPlayingTurnAni"},
      {"void lookAt(@CActor target)", "lookAt"},
      {"bool debounce(ELogicalControl button)", "debounce"},
      {"bool isPressed(ELogicalControl button)", "isPressed"},
      {"bool justReleased(ELogicalControl button)", "justReleased"},
      {"bool justPressed(ELogicalControl button)", "justPressed"},
      {"void setAIInitEvent((void(@CCharacter)) eventFunction)", "setAIInitEvent"},
      {"void setScriptAiControl(bool flag)", "setScriptAiControl"},
      {"void beginWalkTo(@SScriptWalkInfo info)", "beginWalkTo"},
      {"void queueWalkTo(@SScriptWalkInfo info)", "queueWalkTo"},
      {"void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", "setFollowSplineInfo"},
      {"void setFollowActor(@CActor actor)", "setFollowActor"},
      {"void clearFollowActor()", "clearFollowActor"},
      {"void setCommandIdle()", "setCommandIdle"},
      {"void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", "setCommandGoToPoint"},
      {"void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
       "int run, int canAttack, int squad)",
       "setCommandFollowActor"},
      {"void clearCommand()", "clearCommand"},
      {"void clearAITaskList()", "clearAITaskList"},
      {"void setPatrolRoute(string route)", "setPatrolRoute"},
      {"void setNewSpawnName(string prefix)", "setNewSpawnName"},
      {"@CCharacter getSyncMasterPtr()", "getSyncMasterPtr"},
      {"@CCharacter getSyncSlavePtr()", "getSyncSlavePtr"},
  };
  // The count check makes any change to the table's size fail the test.
  ASSERT_EQ(std::size(natives), 35u);
  for (const auto& n : natives) {
    uint8_t frame[64] = {};
    EXPECT_EQ(call("CCharacter", n.declaration, frame),
              std::string("CCharacter::") + n.name + " - called on NULL object");
  }
}

// Natives that return a value read self from offset 4 and write their result at offset 0; void
// natives read self from offset 0 and their arguments from offset 4 onward.
TEST_F(Character, NativesOnACharacter) {
  CTestCharacter c;
  const uint32_t self = c.scriptReference();
  uint8_t frame[64] = {};

  // isFacing: always -1.
  setFrameInt(frame, 4, int32_t(self));
  EXPECT_EQ(call("CCharacter", "int isFacing(vector posToCheck, float tolerance)", frame), "");
  // isFacing is called with its position and tolerance left at zero.
  EXPECT_EQ(frameInt(frame, 0), -1);

  // Control natives refuse a character that is no player.
  const struct {
    const char* declaration;
    const char* refusal;
  } controls[] = {{"bool debounce(ELogicalControl button)", "CCharacter::debounce - called on non-player character\n"},
                  {"bool isPressed(ELogicalControl button)",
                   "CCharacter::isPressed - called on non-player character\n"},
                  {"bool justReleased(ELogicalControl button)",
                   "CCharacter::justReleased - called on non-player character\n"},
                  {"bool justPressed(ELogicalControl button)",
                   "CCharacter::justPressed - called on non-player character\n"}};
  for (const auto& control : controls) {
    std::memset(frame, 0, sizeof frame);
    // The return slot is set to 1 first, so reading 0 afterwards proves the refusing native wrote
    // false; the refusal texts end with a newline, unlike the null-object texts.
    setFrameInt(frame, 0, 1);
    setFrameInt(frame, 4, int32_t(self));
    EXPECT_EQ(call("CCharacter", control.declaration, frame), control.refusal);
    EXPECT_EQ(frameInt(frame, 0), 0);
  }

  // Without a skeleton an animation name finds nothing: nothing recorded, no length.
  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 0, int32_t(self));
  setFrameString(frame, 4, "walk");
  // The exit flag is passed as 1, yet useSkelFileExit stays false, because an animation that is
  // not found records nothing.
  setFrameInt(frame, 8, 1);
  EXPECT_EQ(call("CCharacter", "void setAnimation(String animationName, bool useSkelFileExit = false)", frame), "");
  EXPECT_EQ(c.scriptAnimation, -1);
  EXPECT_FALSE(c.useSkelFileExit);
  // The test releases the script string it placed in the frame.
  VM::stringDestructor(frame + 4);

  // setSimEnable: non-zero simulated, zero kinematic.
  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 0, int32_t(self));
  setFrameInt(frame, 4, 0);
  // Flag 0 gives kinematic, and 7 gives simulated, so any non-zero value counts as enabling the
  // sim.
  call("CCharacter", "void setSimEnable(int flag)", frame);
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Kinematic);
  setFrameInt(frame, 4, 7);
  call("CCharacter", "void setSimEnable(int flag)", frame);
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);

  // stopTalking drops the line and restores the process radius.
  c.talkTimeLeft = 2.0f;
  c.processRadius = 40.0f;
  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 4, int32_t(self));
  call("CCharacter", "bool isTalking()", frame);
  EXPECT_EQ(frameInt(frame, 0), 1);
  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 0, int32_t(self));
  call("CCharacter", "void stopTalking(bool now)", frame);
  EXPECT_EQ(c.talkTimeLeft, 0.0f);
  EXPECT_EQ(c.processRadius, 250.0f);

  // An unknown dialog tag: 0 and nothing started.
  std::memset(frame, 0, sizeof frame);
  // The return slot is set to 9 first, so reading 0 proves the native wrote its result for the
  // unknown tag.
  setFrameFloat(frame, 0, 9.0f);
  setFrameInt(frame, 4, int32_t(self));
  setFrameString(frame, 8, "NO_SUCH_LINE");
  call("CCharacter", "float startTalking(String dbEntryTag)", frame);
  EXPECT_EQ(frameFloat(frame, 0), 0.0f);
  EXPECT_FALSE(c.voiceInstance.isActive());
  VM::stringDestructor(frame + 8);
}

// A dialog line with no voice recorded lasts as long as its text takes to
// read: the native returns that, and the character talks for that long.
TEST_F(Character, AnUnvoicedLineTalksForItsTextsReadingTime) {
  // The game object answers dialog lookups only for its one line's tag and returns null for any
  // other tag.
  struct LineGame : CGameBase {
    CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
      return std::strcmp(tag, line.tag) == 0 ? &line : nullptr;
    }
    CDialogDatabaseEntry line;
  } game;
  game.line.tag = "Pim_Hello_01";
  game.line.text = "Hello there, Nelka!";   // 19 characters
  CTestCharacter c;
  uint8_t frame[64] = {};
  setFrameInt(frame, 4, int32_t(c.scriptReference()));
  setFrameString(frame, 8, "Pim_Hello_01");
  EXPECT_EQ(call("CCharacter", "float startTalking(String dbEntryTag)", frame), "");
  // The line has 19 characters, so 1 + 0.04 × 19 = 1.76 seconds, which is both returned and stored
  // as talkTimeLeft.
  EXPECT_FLOAT_EQ(frameFloat(frame, 0), 1.0f + 0.04f * 19);
  EXPECT_FLOAT_EQ(c.talkTimeLeft, 1.0f + 0.04f * 19);
  EXPECT_FALSE(c.voiceInstance.isActive());
  VM::stringDestructor(frame + 8);
  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 4, int32_t(c.scriptReference()));
  call("CCharacter", "bool isTalking()", frame);
  EXPECT_EQ(frameInt(frame, 0), 1);
}

TEST_F(Character, AICommandsReachTheController) {
  CTestCharacter c;
  CTestCharacter target;
  // The controller is attached later by assigning aiController; before that, the call below has
  // nothing to send the command to.
  auto aiOwned = std::make_unique<CRecordingController>(&c);
  CRecordingController& ai = *aiOwned;
  uint8_t frame[64] = {};
  setFrameInt(frame, 0, int32_t(c.scriptReference()));
  setFrameInt(frame, 4, int32_t(target.scriptReference()));
  const char* follow =
      "void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
      "int run, int canAttack, int squad)";
  call("CCharacter", follow, frame);   // no controller: nothing
  c.aiController = &ai;
  // Posture 2, offsets 1.5 and -2, run 1, canAttack 2 and squad 4 should come out as a follow
  // command of type 1 with run set and mayAttack clear.
  setFrameInt(frame, 8, 2);
  setFrameFloat(frame, 12, 1.5f);
  setFrameFloat(frame, 16, -2.0f);
  setFrameInt(frame, 20, 1);
  setFrameInt(frame, 24, 2);   // not 1: may not attack
  setFrameInt(frame, 28, 4);
  call("CCharacter", follow, frame);
  EXPECT_EQ(ai.lastCommand.type, 1);
  EXPECT_EQ(ai.lastCommand.target, &target);
  EXPECT_EQ(ai.lastCommand.posture, 2);
  EXPECT_EQ(ai.lastCommand.xOffset, 1.5f);
  EXPECT_EQ(ai.lastCommand.zOffset, -2.0f);
  EXPECT_TRUE(ai.lastCommand.run);
  EXPECT_FALSE(ai.lastCommand.mayAttack);
  EXPECT_EQ(ai.lastCommand.squad, 4);
  EXPECT_TRUE(ai.lastCommand.commandFlag);

  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 0, int32_t(c.scriptReference()));
  // An idle command is type 0 with squad -1 and no attack, and it still sets commandFlag.
  call("CCharacter", "void setCommandIdle()", frame);
  EXPECT_EQ(ai.lastCommand.type, 0);
  EXPECT_EQ(ai.lastCommand.squad, -1);
  EXPECT_FALSE(ai.lastCommand.mayAttack);
  EXPECT_TRUE(ai.lastCommand.commandFlag);
  setFrameInt(frame, 4, int32_t(target.scriptReference()));
  // Follow-actor natives take the actor from offset 4; clearFollowActor ignores that slot and
  // resets the target to null.
  call("CCharacter", "void setFollowActor(@CActor actor)", frame);
  EXPECT_EQ(ai.followTarget(), &target);
  call("CCharacter", "void clearFollowActor()", frame);
  EXPECT_EQ(ai.followTarget(), nullptr);
}

// These are global natives (no class): stopping with two null characters raises nothing, while
// starting raises "called on a NULL object".
TEST_F(Character, SyncingNatives) {
  uint8_t frame[16] = {};
  EXPECT_EQ(call(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)", frame), "");
  EXPECT_EQ(call(nullptr, "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
                 frame),
            "CCharacter::startSyncingAnimation - called on a NULL object");

  CTestCharacter master, slave;
  master.syncSlave = &slave;
  slave.syncMaster = &master;
  // The saved priority 7 and saved kinematic mode differ from the current values, so the restore
  // is visible after stopping.
  slave.savedProcessPriority = 7;
  slave.processPriority = 300;
  slave.savedPhysicsMode = ePhysicsMode_Kinematic;
  slave.disableCharacterCollision(true);
  const CEulerAngles tilted(0.5f, 1.0f, 0.25f);   // pitch, heading, bank
  slave.setPosEulerAngles(nullptr, &tilted);
  std::memset(frame, 0, sizeof frame);
  setFrameInt(frame, 0, int32_t(master.scriptReference()));
  setFrameInt(frame, 4, int32_t(slave.scriptReference()));
  // Stopping unlinks both sides and restores the slave's priority, physics mode and character
  // collision. It keeps only the heading of the tilted orientation and zeroes pitch and bank.
  EXPECT_EQ(call(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)", frame), "");
  EXPECT_EQ(master.syncSlave, nullptr);
  EXPECT_EQ(slave.syncMaster, nullptr);
  EXPECT_EQ(slave.processPriority, 7);
  EXPECT_EQ(slave.physicsMode, ePhysicsMode_Kinematic);
  EXPECT_FALSE(slave.characterCollisionDisabled);
  EXPECT_FLOAT_EQ(slave.orient.heading, 1.0f);
  EXPECT_EQ(slave.orient.pitch, 0.0f);
  EXPECT_EQ(slave.orient.bank, 0.0f);
}

// The fields are preset to values that differ from the defaults, so the constructor's writes show.
// The struct is mapped into the VM as a native window and passed as self at offset 0, and the
// window is unmapped before the checks.
TEST_F(Character, WalkInfoDefaultsAndLayout) {
  SScriptWalkInfo info;
  info.atDestTol = 0.0f;
  info.runDistTol = 0.0f;
  info.facingTolInRadians = 0.0f;
  info.cancelScriptControl = true;
  const uint32_t address = VM::mapNativeWindow(&info, int(sizeof info));
  uint8_t frame[4] = {};
  setFrameInt(frame, 0, int32_t(address));
  EXPECT_EQ(call("SScriptWalkInfo", "void constructor()", frame), "");
  VM::unmapNativeWindow(address);
  EXPECT_EQ(info.atDestTol, 3.0f);
  EXPECT_EQ(info.runDistTol, 1.0e30f);
  EXPECT_EQ(info.facingTolInRadians, 1.0e30f);
  EXPECT_FALSE(info.cancelScriptControl);
  EXPECT_EQ(info.destActor, 0u);
  // The script side sees this struct through the window, so its size is fixed at 48 bytes.
  EXPECT_EQ(sizeof(SScriptWalkInfo), 48u);
}

// The property key is read in upper case and its value is a quoted string; the written text must
// contain charInfoVariantName followed by "blue", and the name "Hero" must come earlier in the
// text.
TEST_F(Character, VariantNameReadInAnyCaseAndWrittenAfterTheBase) {
  CTestCharacter c;
  std::snprintf(c.name, sizeof c.name, "Hero");
  const std::string text = "\"blue\"";
  {
    CInStreamMemory in(text.data(), int(text.size()));
    String error;
    EXPECT_TRUE(c.readPropertyText("CHARINFOVARIANTNAME", in, error)) << static_cast<const char*>(error);
  }
  COutStreamMemory out;
  {
    CWriter writer(out);
    String error;
    EXPECT_TRUE(c.writeText(writer, error)) << static_cast<const char*>(error);
  }
  // tell() gives the number of bytes written, which bounds the buffer copied into the string.
  const std::string written(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
  const size_t variant = written.find("charInfoVariantName");
  ASSERT_NE(variant, std::string::npos) << written;
  EXPECT_NE(written.find("blue", variant), std::string::npos) << written;
  EXPECT_LT(written.find("Hero"), variant) << written;
}

// The model-backed natives on the fixture's skeleton (11-frame animations at
// 30 frames a second).
class CharacterModel : public instance_fixture::InstanceTest {
protected:
  // The natives are registered through initClass_IMPL, with no registry chain, and the character's
  // model is bound to the fixture's "hero" skeleton.
  void SetUp() override {
    InstanceTest::SetUp();
    VM::init();
    CCharacter::initClass_IMPL();
    bind(c.modelInstance, "hero");
  }
  void TearDown() override {
    c.modelInstance.setModelPtr(nullptr);
    VM::kill();
    InstanceTest::TearDown();
  }
  // Unlike the Character fixture's call, a missing export returns "no export" without a separate
  // expectation, so only the caller's comparison catches it.
  std::string call(const char* declaration, uint8_t* frame) {
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CCharacter", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    if (!e) return "no export";
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame);
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  }
  // setAnimation is void, so self goes at offset 0, the name at 4 and the exit flag at 8.
  void setAnimation(const char* name, bool exitFlag) {
    uint8_t frame[16] = {};
    setFrameInt(frame, 0, int32_t(c.scriptReference()));
    setFrameString(frame, 4, name);
    setFrameBool(frame, 8, exitFlag);
    EXPECT_EQ(call("void setAnimation(String animationName, bool useSkelFileExit = false)", frame), "");
    VM::stringDestructor(frame + 4);
  }
  // getAnimationLength returns a float at offset 0, with self at 4 and the name at 8.
  float length(const char* name) {
    uint8_t frame[16] = {};
    setFrameInt(frame, 4, int32_t(c.scriptReference()));
    setFrameString(frame, 8, name);
    EXPECT_EQ(call("float getAnimationLength(string animationName)", frame), "");
    VM::stringDestructor(frame + 8);
    return frameFloat(frame, 0);
  }
  CTestCharacter c;
};

TEST_F(CharacterModel, AnimationLengthIsFramesLessOneOverTheRate) {
  // 11 frames give 10 intervals, and 10 / 30 is about 0.333 seconds; an unknown name gives 0.
  EXPECT_FLOAT_EQ(length("walk"), 10.0f / 30.0f);
  EXPECT_EQ(length("no_such_animation"), 0.0f);
}

TEST_F(CharacterModel, SetAnimationStartsOnceAndRecordsEachTime) {
  // An unknown name records nothing and leaves channel 0 on animation 0, even with the exit flag
  // set.
  setAnimation("no_such_animation", true);
  EXPECT_EQ(c.scriptAnimation, -1);
  EXPECT_EQ(c.modelInstance.channel(0).animation, 0);

  setAnimation("walk", false);
  EXPECT_EQ(c.scriptAnimation, instance_fixture::kWalk);
  EXPECT_FALSE(c.useSkelFileExit);
  ASSERT_EQ(c.modelInstance.channel(0).animation, instance_fixture::kWalk);
  // Advancing 0.2 seconds moves the frame past 0, so a restart would show as the frame going back.
  c.modelInstance.advance(0.2f);
  const float playedTo = c.modelInstance.channel(0).frame;
  ASSERT_GT(playedTo, 0.0f);
  // The one already playing is recorded, not restarted.
  c.scriptAnimation = -1;
  setAnimation("walk", true);
  EXPECT_EQ(c.scriptAnimation, instance_fixture::kWalk);
  EXPECT_TRUE(c.useSkelFileExit);
  EXPECT_EQ(c.modelInstance.channel(0).frame, playedTo);

  uint8_t frame[8] = {};
  setFrameInt(frame, 0, int32_t(c.scriptReference()));
  // setDefaultAnimation clears both the recorded animation and the exit flag.
  call("void setDefaultAnimation()", frame);
  EXPECT_EQ(c.scriptAnimation, -1);
  EXPECT_FALSE(c.useSkelFileExit);
}

}  // namespace
