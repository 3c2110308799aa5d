// The character class: registration, level text and the script interface.

#include "characters/character.h"
#include "characters/ai_controller_base.h"
#include "characters/character_net.h"

#include <cstddef>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "framework/dialog_database.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "characters/logical_control.h"
#include "platform/controls.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

// The network property table for this class. initProperties resets and fills it, and registryEntry
// below points at it.
CNetEntityClassType NetCCharacter_networkPropertyList;
int CCharacter::fileVersion = 1;
// The class record. It has no create function (nullptr), fileVersion receives the version of the
// data being read, 32 is the latest version, CCharacterBase is the parent, and it carries the
// object's size and the network table filled by initProperties.
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion,
                                           CCharacter::kLatestFileVersion, &CCharacterBase::registryEntry,
                                           int(sizeof(CCharacter)), &NetCCharacter_networkPropertyList);

// Tweak variables. initClass registers them under "Character" and " GB AI".
bool sGVarDebugAINodeStage = false;
bool sGVarAllowPhysicsCollisionDamage = false;
bool sGVarDebugAnimation = false;
bool sGVarDebugAnimationChannels = false;
// Registered with a range of 0.01 to 1 in steps of 0.01, so the default of 0.5 lies inside it.
float sGVarAIDamageDealtScalar = 0.5f;

namespace {

using VM = VelmorVirtualMachine;
using C = CCharacter;

// The script's "@CActor gLocalHero": the first hero's object reference.
uint32_t gLocalHeroReference = 0;

// Reads the object argument at the given frame offset as a character. Every native below returns
// at once when this yields null.
C* self(uint8_t* f, int offset, const char* name) { return frameThis<C>(f, offset, name); }

// Reads the entity at the offset as a character, for the global natives that take no object.
CCharacter* characterAt(const uint8_t* f, int offset) { return frameEntityAs<CCharacter>(f, offset); }

// ---- natives: those with a result take it at 0 and the object at 4; the
// others take the object at 0 and their arguments after it. ----

void velmor_startTalking_proxy(uint8_t* f) {
  // The result is at 0 and the object at 4, so the tag string is at 8.
  C* c = self(f, 4, "velmor_startTalking");
  if (!c) return;
  const CDialogDatabaseEntry* line = VM::findDialogEntryByTag(frameString(f, 8));
  // An unknown tag plays nothing and reports a duration of 0 seconds.
  if (!line) {
    setFrameFloat(f, 0, 0.0f);
    return;
  }
  // The line's sound and text go to the character, and its recorded duration is the default
  // result.
  c->startTalking(line->sound, static_cast<const char*>(line->text));
  float duration = line->getDuration();
  // A line with no voice playing (none recorded, or the character cannot
  // talk) still lasts as long as its text takes to read.
  if (!c->voiceInstance.isActive()) {
    duration = line->estimateDurationBasedOnText();
    c->talkTimeLeft = duration;
  }
  // The script receives the recorded length, or the reading-time estimate for a silent line.
  setFrameFloat(f, 0, duration);
}
void stopTalking_proxy(uint8_t* f) {
  // This native has no result, so the object is at 0.
  C* c = self(f, 0, "stopTalking");
  if (!c) return;
  // A lip-synced line stops with its controller.
  if (!c->lipSync) c->voiceInstance.stop();
  // Released whether or not the voice was stopped above.
  c->voiceInstance.release();
  // Clears the silent-line timer too, so isTalking reports false from now on.
  c->talkTimeLeft = 0.0f;
  c->setProcessRadius(250.0f);
}
void velmor_isTalking_proxy(uint8_t* f) {
  // True while a voice plays, or while a silent line's reading time is still running.
  if (C* c = self(f, 4, "velmor_isTalking")) setFrameBool(f, 0, c->voiceInstance.isActive() || c->talkTimeLeft > 0.0f);
}
void setScriptAnimationControl_proxy(uint8_t* f) {
  // The flag is the only argument, at 4.
  if (C* c = self(f, 0, "setScriptAnimationControl")) c->scriptAnimationControl = frameBool(f, 4);
}
// Returns the index of the named animation, or -1. It also returns -1 when there is no skeleton or
// no name, or when the model instance has no animation at the index the skeleton gave.
int findAnimation(const C& c, const char* name) {
  const CSkeleton* skeleton = c.modelInstance.getSkeletonPtr();
  if (!skeleton || !name) return -1;
  const int index = skeleton->findAnimationByName(name);
  return c.modelInstance.getAnimationPtr(index) ? index : -1;
}
void velmor_setAnimation_proxy(uint8_t* f) {
  C* c = self(f, 0, "velmor_setAnimation");
  if (!c) return;
  const int index = findAnimation(*c, frameString(f, 4));
  // An unknown name leaves scriptAnimation and useSkelFileExit unchanged.
  if (index < 0) return;
  c->scriptAnimation = index;
  c->useSkelFileExit = frameBool(f, 8);
  // If channel 0 is already playing this animation, the forced values are recorded but the
  // animation is not restarted.
  if (c->modelInstance.getChannelCount() > 0 && c->modelInstance.channel(0).animation == index) return;
  // Same arguments as the four-argument setAnimation: the animation, start frame 0, tween -1 and
  // channel 0.
  CAnimInfo request(index, 0.0f, -1.0f, 0);
  c->setAnimation(request);
}
void setDefaultAnimation_proxy(uint8_t* f) {
  if (C* c = self(f, 0, "setDefaultAnimation")) {
    c->scriptAnimation = -1;
    c->useSkelFileExit = false;
  }
}
void getAnimationLength_proxy(uint8_t* f) {
  C* c = self(f, 4, "getAnimationLength");
  if (!c) return;
  float seconds = 0.0f;
  const int index = findAnimation(*c, frameString(f, 8));
  // The length counts frame gaps, not frames. For example, 31 frames at 30 fps give 30 / 30 = 1
  // second. Zero fps, or a name that is not found, gives 0.
  if (const CSkeletalAnimation* a = index < 0 ? nullptr : c->modelInstance.getAnimationPtr(index))
    if (a->fps > 0.0f) seconds = float(a->frameCount - 1) / a->fps;
  setFrameFloat(f, 0, seconds);
}
void setSimEnable_proxy(uint8_t* f) {
  if (C* c = self(f, 0, "setSimEnable"))
    c->setPhysicsMode(frameInt(f, 4) != 0 ? ePhysicsMode_Simulated : ePhysicsMode_Kinematic);
}
void isDead_proxy(uint8_t* f) {
  // Any nonzero dead state counts. A disabled character reports 2 through getDeadState, so it
  // reads as dead.
  if (C* c = self(f, 4, "isDead")) setFrameBool(f, 0, c->getDeadState() != 0);
}
void setDeathEvent_proxy(uint8_t* f) {
  // The script function's address goes into the death event.
  if (C* c = self(f, 0, "setDeathEvent")) c->deathEvent.setFunctionAddress(frameInt(f, 4));
}
void velmor_canSeeActor_proxy(uint8_t* f) {
  // 360 degrees means any direction, so only rooms and world geometry can hide the actor.
  if (C* c = self(f, 4, "velmor_canSeeActor")) setFrameInt(f, 0, c->canSeeActor(frameEntityAs<CActor>(f, 8), 360.0f));
}
void faceActor_proxy(uint8_t* f) { self(f, 0, "faceActor"); }
void isFacing_proxy(uint8_t* f) {
  if (self(f, 4, "isFacing")) setFrameInt(f, 0, -1);
}
void isPlayingTurnAni_proxy(uint8_t* f) {
  // A character without a model never reports a turn animation.
  if (C* c = self(f, 4, "isPlayingTurnAni")) setFrameBool(f, 0, c->hasModel() && c->isPlayingTurnAni());
}
void lookAt_proxy(uint8_t* f) {
  // The target actor is at 4. It is passed on as read.
  if (C* c = self(f, 0, "lookAt")) c->lookAt(frameEntityAs<CActor>(f, 4));
}

// The control natives: only a player's character reads the controls.
template <bool (SControlInstance::*Read)(int)>
void controlNative(uint8_t* f, const char* name, const char* refusal) {
  C* c = self(f, 4, name);
  if (!c) return;
  // False is written first, so a refused call, or one without controls, leaves false as the
  // result.
  setFrameBool(f, 0, false);
  // localPlayerIndex below 0 means the character is not a player. The script gets an exception
  // with code -10 instead of a reading.
  if (c->getLocalPlayerIndex() < 0) {
    VM::nativeFunctionException(refusal, -10);
    return;
  }
  // Takes the control instance of this player's index. There are no controls when there is no game
  // base.
  SControlInstance* controls = gGameBase ? static_cast<SControlInstance*>(gGameBase->getControlInstance(c->localPlayerIndex)) : nullptr;
  // The button is the argument at 8.
  if (controls) setFrameBool(f, 0, (controls->*Read)(frameInt(f, 8)));
}
void debounce_proxy(uint8_t* f) {
  controlNative<&SControlInstance::debounce>(f, "debounce", "CCharacter::debounce - called on non-player character\n");
}
void isPressed_proxy(uint8_t* f) {
  controlNative<&SControlInstance::isPressed>(f, "isPressed",
                                              "CCharacter::isPressed - called on non-player character\n");
}
void justReleased_proxy(uint8_t* f) {
  controlNative<&SControlInstance::justReleased>(f, "justReleased",
                                                 "CCharacter::justReleased - called on non-player character\n");
}
void justPressed_proxy(uint8_t* f) {
  controlNative<&SControlInstance::justPressed>(f, "justPressed",
                                                "CCharacter::justPressed - called on non-player character\n");
}
void setAIInitEvent_proxy(uint8_t* f) {
  // The function address is stored in the AI-initialisation event.
  if (C* c = self(f, 0, "setAIInitEvent")) c->aiInitEvent.setFunctionAddress(frameInt(f, 4));
}
void setScriptAiControl_proxy(uint8_t* f) {
  // Without an AI controller, the flag is dropped.
  if (C* c = self(f, 0, "setScriptAiControl"))
    if (c->aiController) c->aiController->scriptControl = frameBool(f, 4);
}
void beginWalkTo_proxy(uint8_t* f) { self(f, 0, "beginWalkTo"); }
void queueWalkTo_proxy(uint8_t* f) { self(f, 0, "queueWalkTo"); }
SScriptWalkInfo* walkInfoAt(const uint8_t* f, int offset) {
  // Views the frame object at the offset as a walk request of 48 bytes. Callers receive a pointer
  // into script-owned memory.
  return reinterpret_cast<SScriptWalkInfo*>(frameObject(f, offset, sizeof(SScriptWalkInfo)));
}
void setFollowSplineInfo_proxy(uint8_t* f) {
  C* c = self(f, 0, "setFollowSplineInfo");
  if (!c) return;
  // Nothing happens without a walk request. shouldWalk is at 8.
  if (SScriptWalkInfo* info = walkInfoAt(f, 4)) c->setFollowSplineInfo(info, frameBool(f, 8));
}
void setFollowActor_proxy(uint8_t* f) {
  if (C* c = self(f, 0, "setFollowActor"))
    if (c->aiController) c->aiController->setFollowActor(frameEntityAs<CActor>(f, 4));
}
void clearFollowActor_proxy(uint8_t* f) {
  // Passing null makes the AI controller stop following.
  if (C* c = self(f, 0, "clearFollowActor"))
    if (c->aiController) c->aiController->setFollowActor(nullptr);
}
void setCommandIdle_proxy(uint8_t* f) {
  C* c = self(f, 0, "setCommandIdle");
  if (!c || !c->aiController) return;
  // Command type 0 (idle) may not attack, belongs to no squad (-1) and carries the command flag.
  SCommand command;
  command.type = 0;
  command.mayAttack = false;
  command.squad = -1;
  command.commandFlag = true;
  // setCommand receives the command built on the stack.
  c->aiController->setCommand(command);
}
void setCommandGoToPoint_proxy(uint8_t* f) {
  if (C* c = self(f, 0, "setCommandGoToPoint")) c->setCommandGoToPoint(walkInfoAt(f, 4), frameInt(f, 8));
}
void setCommandFollowActor_proxy(uint8_t* f) {
  C* c = self(f, 0, "setCommandFollowActor");
  if (!c) return;
  // Arguments are 4 bytes each: the target at 4, posture at 8, the x and z offsets at 12 and 16,
  // run at 20, attack at 24 and squad at 28.
  CActor* target = frameEntityAs<CActor>(f, 4);
  // A missing target or AI controller issues no command.
  if (!target || !c->aiController) return;
  SCommand command;
  // Type 1 follows the target.
  command.type = 1;
  command.posture = frameInt(f, 8);
  command.xOffset = frameFloat(f, 12);
  command.zOffset = frameFloat(f, 16);
  // Only exactly 1 turns run or attack on, so 2 counts as false.
  command.run = frameInt(f, 20) == 1;
  command.mayAttack = frameInt(f, 24) == 1;
  command.squad = frameInt(f, 28);
  command.commandFlag = true;
  command.target = target;
  c->aiController->setCommand(command);
}
void clearCommand_proxy(uint8_t* f) {
  if (C* c = self(f, 0, "clearCommand"))
    if (c->aiController) c->aiController->clearCommand(true, "CCharacter::clearCommand");
}
void clearAITaskList_proxy(uint8_t* f) {
  if (C* c = self(f, 0, "clearAITaskList"))
    if (c->aiController) c->aiController->removeAllGoals();
}
void setPatrolRoute_proxy(uint8_t* f) {
  C* c = self(f, 0, "setPatrolRoute");
  if (!c) return;
  const char* route = frameString(f, 4);
  // A null or empty route name sets up no patrol.
  if (route && route[0] && c->aiController) c->aiController->setupPatrolRoute(route);
}
void setNewSpawnName_proxy(uint8_t* f) {
  C* c = self(f, 0, "setNewSpawnName");
  if (!c) return;
  // The name is cleared first, so without a game base the character is left nameless.
  c->name[0] = '\0';
  if (!gGameBase) return;
  // nameIndexCount is set to -1 on both sides of makeUniqueActorName. A null prefix becomes an
  // empty one.
  gGameBase->nameIndexCount = -1;
  const char* prefix = frameString(f, 4);
  gGameBase->makeUniqueActorName(c->name, prefix ? prefix : "");
  gGameBase->nameIndexCount = -1;
}
void getSyncMasterPtr_proxy(uint8_t* f) {
  // Returns the master character, or null when the character is not a slave.
  if (C* c = self(f, 4, "getSyncMasterPtr")) setFrameEntity(f, 0, c->syncMaster);
}
void getSyncSlavePtr_proxy(uint8_t* f) {
  if (C* c = self(f, 4, "getSyncSlavePtr")) setFrameEntity(f, 0, c->syncSlave);
}

// ---- CharacterGlobals ----
void startSyncingAnimation_proxy(uint8_t* f) {
  // These natives have no object, so the master is at 0 and the slave at 4.
  CCharacter* master = characterAt(f, 0);
  CCharacter* slave = characterAt(f, 4);
  // Either one missing raises exception -10 without trying to sync.
  if (!master || !slave) {
    VM::nativeFunctionException("CCharacter::startSyncingAnimation - called on a NULL object", -10);
    return;
  }
  String error;
  // The reason that startSyncingAnimation writes into `error` becomes the exception message.
  if (!CCharacter::startSyncingAnimation(master, slave, frameString(f, 8), error))
    VM::nativeFunctionException(error, -10);
}
// Both characters are passed on as read, including nulls.
void stopSyncingAnimation_proxy(uint8_t* f) { CCharacter::stopSyncing(characterAt(f, 0), characterAt(f, 4)); }

// ---- SScriptWalkInfo ----
void walkInfoConstructor_proxy(uint8_t* f) {
  // Resets the script's memory to the defaults: a 3 ft arrival tolerance, 1e30 run and facing
  // tolerances, and no actor or function.
  if (SScriptWalkInfo* info = walkInfoAt(f, 0)) *info = SScriptWalkInfo();
}
// The request holds only values and 4-byte references, so there is nothing to free.
void walkInfoDestructor_proxy(uint8_t*) {}

}  // namespace

// ---- class --------------------------------------------------------------------------------

void CCharacter::initClass(CEntityClassTypeRegistry* registry) {
  // Registration comes first. inheritFromParent then copies the parent's properties before
  // initProperties adds this class's own.
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Properties are registered even without a script machine. Everything below needs one.
  if (!VM::isInitialized()) return;
  VM::exportClass("CCharacter", "CCharacterBase", -1);
  VM::forwardDeclareClass("CAiEntity");
  VM::forwardDeclareClass("CWayPoint");
  // This is a file-local copy of the first hero's reference taken at this moment, so scripts see
  // the hero who was first when the class was set up. It is 0 when there is none.
  gLocalHeroReference = gHeroList[0] ? gHeroList[0]->scriptReference() : 0;
  // The 4 bytes of the copy are mapped so that scripts read gLocalHero from it.
  VM::exportGlobalVariable("@CActor gLocalHero", VM::mapNativeWindow(&gLocalHeroReference, 4));
  gGVars.insertBool("Character", "Display AI Node Stage", &sGVarDebugAINodeStage);
  gGVars.insertBool("Character", "Allow Physics Collision Damage", &sGVarAllowPhysicsCollisionDamage);
  gGVars.insertBool("Character", "Show Animations Info", &sGVarDebugAnimation);
  gGVars.insertBool("Character", "Show Animation Channels Info", &sGVarDebugAnimationChannels);
  gGVars.insertFloat(" GB AI", "Damage dealt scalar", &sGVarAIDamageDealtScalar, 0.01f, 1.0f, 0.01f, eUnitNone);
  insertBaseAIGVars();
  VM::forwardDeclareClass("CDialogDatabaseEntry");
  // The 35 natives are exported last, after every class they name has been declared.
  initClass_IMPL();
}

void CCharacter::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  CNetEntityClassType& net = NetCCharacter_networkPropertyList;
  // Both counts restart at 0, so the table holds only what the calls below add.
  net.count = 0;
  net.rpcCount = 0;
  net.classType = &t;
  // Each row gives the type, the label, the key, the member's offset within the character, a flag
  // and the size in bytes.
  t.add(R::eDataType_CDeformableModelInstance, "Model", "modelInstance", offsetof(C, modelInstance), true,
        int(sizeof(CDeformableModelInstance)));
  t.add(R::eDataType_String, "Character info file", "charInfoFilename", offsetof(C, charInfoFilename), true,
        int(sizeof(String)));
  t.add(R::eDataType_CEventCommand, "On Death Event", "deathEvent", offsetof(C, deathEvent), true,
        int(sizeof(CEventCommand)));
  t.add(R::eDataType_CEventCommand, "AI initialization event", "aiInitEvent", offsetof(C, aiInitEvent), true,
        int(sizeof(CEventCommand)));
  t.add(R::eDataType_int, "Spawn Type", "spawnType", offsetof(C, spawnType), true, 4);

  // Adds a row flagged synchronized and notWritten, and appends a network entry that copies the
  // row's index and offset. The reliable flag decides how the value is sent.
  const auto synchronized = [&](int type, const char* label, const char* key, size_t offset, int size,
                                bool reliable) {
    CEntityProperty* row = t.add(type, label, key, offset, true, size);
    row->setFlag(R::eFlag_synchronized, true);
    row->setFlag(R::eFlag_notWritten, true);
    CSynchronizedProperty& p = net.properties[net.count++];
    p.index = row->index;
    p.offset = row->offset;
    p.owner = &t;
    p.reliable = reliable;
    return row;
  };
  // Fills the most recently appended network entry (count - 1), so it must directly follow its
  // synchronized call. It returns the row's index for the CNetVar static.
  const auto callbacks = [&](const CEntityProperty* row, NetSendFunction send, NetReceiveFunction receive,
                             NetShouldUpdateFunction shouldUpdate, int priority, float threshold,
                             NetInterpFunction interpolate, NetPackFunction pack, NetUnpackFunction unpack) {
    CSynchronizedProperty& p = net.properties[net.count - 1];
    p.send = send;
    p.receive = receive;
    p.shouldUpdate = shouldUpdate;
    p.priority = priority;
    p.threshold = threshold;
    p.interpolate = interpolate;
    p.pack = pack;
    p.unpack = unpack;
    return row->index;
  };
  // The 36 bytes of modelNetData, sent reliably with priority -1.
  C::CNetVar_modelNetData::propertyIndex = callbacks(
      synchronized(R::eDataType_netData, "Model net data", "modelNetData", offsetof(C, modelNetData),
                   kModelNetDataBytes, true),
      CCharacter_modelNetData_send, CCharacter_modelNetData_recv, CCharacter_modelNetData_shouldUpdate, -1, 0.0f,
      CCharacter_modelNetData_interp, CCharacter_modelNetData_pack, CCharacter_modelNetData_unpack);
  const CEntityProperty* position =
      synchronized(R::eDataType_netOnly, "NULL", "PositionData",
                   offsetof(C, PositionData) + offsetof(C::CNetVar_PositionData, position), kSyncedValueBytes, false);
  C::CNetVar_PositionData::propertyIndex = callbacks(
      position, CCharacter_PositionData_send, CCharacter_PositionData_recv, CCharacter_PositionData_shouldUpdate, -1,
      0.0f, CCharacter_PositionData_interp, CCharacter_PositionData_pack, CCharacter_PositionData_unpack);
  const CEntityProperty* orientation =
      synchronized(R::eDataType_netOnly, "NULL", "OrientData",
                   offsetof(C, OrientData) + offsetof(C::CNetVar_OrientData, orientation), kSyncedValueBytes, false);
  C::CNetVar_OrientData::propertyIndex = callbacks(
      orientation, CCharacter_OrientData_send, CCharacter_OrientData_recv, CCharacter_OrientData_shouldUpdate, -1,
      0.0f, CCharacter_OrientData_interp, CCharacter_OrientData_pack, CCharacter_OrientData_unpack);
  // Has no send or interpolate callback. It uses priority 15, a threshold of 0.01, and 16-bit
  // packing of the vector.
  C::CNetVar_movementRequestNet::propertyIndex = callbacks(
      synchronized(R::eDataType_CVector, "movement request data", "movementRequestNet",
                   offsetof(C, movementRequestNet), int(sizeof(CVector)), false),
      nullptr, CCharacter_movementRequest_recv, vector_generic_shouldUpdate, 15, 0.01f, nullptr, CVector_16BitPack,
      CVector_16BitUnpack);
  // The actor's position and orientation travel inside the two values.
  const struct {
    uintptr_t member;
    int index;
  } replaced[] = {{offsetof(CActorBase, pos), position->index}, {offsetof(CActorBase, orient), orientation->index}};
  for (const auto& r : replaced) {
    // A row that is not found by its offset is left unchanged.
    if (CEntityProperty* row = t.findPropertyByOffset(r.member)) {
      row->setFlag(R::eFlag_netReplaced, true);
      // The base row takes the network value's index and is flagged as replaced.
      row->index = r.index;
    }
  }
}

void CCharacter::initClass_IMPL() {
  const struct {
    const char* declaration;
    // Each declaration's argument order must match the frame offsets its proxy reads.
    VelmorNativeFunction proxy;
  } natives[] = {
      {"float startTalking(String dbEntryTag)", velmor_startTalking_proxy},
      {"void stopTalking(bool now)", stopTalking_proxy},
      {"bool isTalking()", velmor_isTalking_proxy},
      {"void setScriptAnimationControl(bool flag)", setScriptAnimationControl_proxy},
      {"void setAnimation(String animationName, bool useSkelFileExit = false)", velmor_setAnimation_proxy},
      {"void setDefaultAnimation()", setDefaultAnimation_proxy},
      {"float getAnimationLength(string animationName)", getAnimationLength_proxy},
      {"void setSimEnable(int flag)", setSimEnable_proxy},
      {"bool isDead()", isDead_proxy},
      {"void setDeathEvent((void(@CCharacter)) eventFunction)", setDeathEvent_proxy},
      {"int canSeeActor(@CActor actorToSee)", velmor_canSeeActor_proxy},
      {"void faceActor(@CActor actorToFace)", faceActor_proxy},
      {"int isFacing(vector posToCheck, float tolerance)", isFacing_proxy},
      {"bool isPlayingTurnAni()", isPlayingTurnAni_proxy},
      {"void lookAt(@CActor target)", lookAt_proxy},
      {"bool debounce(ELogicalControl button)", debounce_proxy},
      {"bool isPressed(ELogicalControl button)", isPressed_proxy},
      {"bool justReleased(ELogicalControl button)", justReleased_proxy},
      {"bool justPressed(ELogicalControl button)", justPressed_proxy},
      {"void setAIInitEvent((void(@CCharacter)) eventFunction)", setAIInitEvent_proxy},
      {"void setScriptAiControl(bool flag)", setScriptAiControl_proxy},
      {"void beginWalkTo(@SScriptWalkInfo info)", beginWalkTo_proxy},
      {"void queueWalkTo(@SScriptWalkInfo info)", queueWalkTo_proxy},
      {"void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", setFollowSplineInfo_proxy},
      {"void setFollowActor(@CActor actor)", setFollowActor_proxy},
      {"void clearFollowActor()", clearFollowActor_proxy},
      {"void setCommandIdle()", setCommandIdle_proxy},
      {"void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", setCommandGoToPoint_proxy},
      {"void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
       "int run, int canAttack, int squad)",
       setCommandFollowActor_proxy},
      {"void clearCommand()", clearCommand_proxy},
      {"void clearAITaskList()", clearAITaskList_proxy},
      {"void setPatrolRoute(string route)", setPatrolRoute_proxy},
      {"void setNewSpawnName(string prefix)", setNewSpawnName_proxy},
      {"@CCharacter getSyncMasterPtr()", getSyncMasterPtr_proxy},
      {"@CCharacter getSyncSlavePtr()", getSyncSlavePtr_proxy},
  };
  // Exported under CCharacter, in table order.
  for (const auto& n : natives) VM::exportNativeFunction("CCharacter", n.declaration, n.proxy);
}

bool CCharacter::readPropertyText(const char* key, CInStream& in, String& error) {
  // The key is compared without regard to case. Every other key goes straight to CActorBase.
  if (__qel_stricmp(key, "charInfoVariantName") == 0) return CRWBase::readText_String(in, &charInfoVariantName, error);
  return CActorBase::readPropertyText(key, in, error);
}

bool CCharacter::writeText(CWriter& writer, String& error) {
  // The base's properties come first. If they fail, charInfoVariantName is not written.
  if (!CActorBase::writeText(writer, error)) return false;
  COutStream* out = writer.beginProperty("charInfoVariantName", error);
  if (!out) return false;
  const bool written = CRWBase::writeText_cstring(*out, charInfoVariantName, error);
  // The property is closed even when the write failed. The result is true only if both steps
  // succeed.
  const bool closed = writer.endProperty(error);
  return written && closed;
}

// ---- global natives and the walk request ----------------------------------------------------

void CharacterGlobals::initClass() {
  // Without a script machine, nothing is exported.
  if (!VM::isInitialized()) return;
  VM::forwardDeclareClass("CCharacter");
  // A null class name exports the functions as globals that take no object.
  VM::exportNativeFunction(nullptr,
                           "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
                           startSyncingAnimation_proxy);
  VM::exportNativeFunction(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)",
                           stopSyncingAnimation_proxy);
}

// The member initialisers supply every default.
SScriptWalkInfo::SScriptWalkInfo() {}

void SScriptWalkInfo::initClass() {
  if (!VM::isInitialized()) return;
  // Scripts see a 48-byte object.
  VM::exportClass("SScriptWalkInfo", nullptr, int(sizeof(SScriptWalkInfo)));
  VM::exportNativeFunction("SScriptWalkInfo", "void constructor()", walkInfoConstructor_proxy);
  VM::exportNativeFunction("SScriptWalkInfo", "void destructor()", walkInfoDestructor_proxy);
  const struct {
    const char* declaration;
    int offset;
  } members[] = {
      {"vector wDest", int(offsetof(SScriptWalkInfo, wDest))},
      {"vector orient", int(offsetof(SScriptWalkInfo, orient))},
      {"@CActor destActor", int(offsetof(SScriptWalkInfo, destActor))},
      {"float atDestTol", int(offsetof(SScriptWalkInfo, atDestTol))},
      {"float runDistTol", int(offsetof(SScriptWalkInfo, runDistTol))},
      {"float facingTolInRadians", int(offsetof(SScriptWalkInfo, facingTolInRadians))},
      {"(void(@CCharacter,String)) eventFunction", int(offsetof(SScriptWalkInfo, eventFunction))},
      {"bool cancelScriptControl", int(offsetof(SScriptWalkInfo, cancelScriptControl))},
  };
  // Each member is exported at its byte offset within the request.
  for (const auto& m : members) VM::exportMemberVariable("SScriptWalkInfo", m.declaration, m.offset);
}

// The exported offsets must match the header's layout: 0, 12, 24, 28, 32, 36, 40 and 44.
// Reordering the members fails to compile.
static_assert(offsetof(SScriptWalkInfo, orient) == 12 && offsetof(SScriptWalkInfo, destActor) == 24 &&
              offsetof(SScriptWalkInfo, atDestTol) == 28 && offsetof(SScriptWalkInfo, runDistTol) == 32 &&
              offsetof(SScriptWalkInfo, facingTolInRadians) == 36 &&
              offsetof(SScriptWalkInfo, eventFunction) == 40 &&
              offsetof(SScriptWalkInfo, cancelScriptControl) == 44);
