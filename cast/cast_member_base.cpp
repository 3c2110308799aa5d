// The cast member base: entity class, level text, set-up, the per-frame step,
// cursor, click and pickup, talking, inventory and the timed turn.

#include "cast/cast_member_base.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <cstddef>
#include <cstring>

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "cast/cast_member.h"
#include "cast/cast_model_shared.h"
#include "actors/emitter.h"
#include "anim/skeleton.h"
#include "cast/songmoveblockactor.h"
#include "framework/dialog_database.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/mathutil.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "framework/sound_script.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/mini3d.h"
#include "cast/flash_event.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

// initClass registers this entry, inherits CCharacterBase's properties into it, then adds its own
// rows; the byte size given is the full CCastMemberBase object.
int CCastMemberBase::fileVersion = 1;
CEntityClassType CCastMemberBase::registryEntry("CCastMemberBase", nullptr, &CCastMemberBase::fileVersion, 1,
                                                &CCharacterBase::registryEntry, int(sizeof(CCastMemberBase)),
                                                nullptr);

namespace {

using VM = VelmorVirtualMachine;

// inWorld rejects any coordinate outside ±32767. A NaN coordinate also fails, because every
// comparison with NaN is false.
constexpr float kWorldLimit = 32767.0f;
// resetScreenBox puts every minimum at 1e37 and every maximum at -1e37. The box then reads as
// empty (min above max) until vUpdateScreenSpaceBoundingBox fills it.
constexpr float kEmptyBoxMin = 1e37f;

// This is strictly between the two bounds, so eInventoryNothing itself is rejected. Every
// inventory method checks this before it indexes m_anItemCounts with the item.
bool validItem(int item) { return item > eInventoryNothing && item < kMaxInventoryItems; }

// Gives "NULL" both for a null actor and for one with an empty name, so the error reports always
// have some text to print.
const char* nameOf(const CActor* actor) { return actor && actor->getName()[0] ? actor->getName() : "NULL"; }

// The extra level keys that name an actor, and where each goes.
CActor* CCastMemberBase::*actorKey(const char* key) {
  // Keys match without regard to case. The result is a pointer-to-member, so readPropertyText can
  // store the looked-up actor through this->*slot. Any other key gives null.
  if (__qel_stricmp(key, "mouseOver_Actor") == 0) return &CCastMemberBase::m_poMouseOverActor;
  if (__qel_stricmp(key, "Attach_Actor") == 0) return &CCastMemberBase::m_poAttachActor;
  if (__qel_stricmp(key, "Attach_Actor2") == 0) return &CCastMemberBase::m_poAttachActor2;
  return nullptr;
}

String CCastMemberBase::*tagKey(const char* key) {
  // Each of these String fields is read straight from the text through the returned member
  // pointer. writeText writes charInfoVariantName on its own, ahead of the others.
  if (__qel_stricmp(key, "charInfoVariantName") == 0) return &CCastMemberBase::m_szCharInfoVariantName;
  if (__qel_stricmp(key, "mouseOver_Tag") == 0) return &CCastMemberBase::m_szMouseOverTag;
  if (__qel_stricmp(key, "Attach_Actor_Tag") == 0) return &CCastMemberBase::m_szAttachActorTag;
  if (__qel_stricmp(key, "Attach_Actor_Tag2") == 0) return &CCastMemberBase::m_szAttachActorTag2;
  if (__qel_stricmp(key, "Shell_Actor_Bone") == 0) return &CCastMemberBase::m_szShellActorBone;
  return nullptr;
}

bool writeKey(CWriter& writer, const char* key, const char* value, String& error) {
  COutStream* out = writer.beginProperty(key, error);
  if (!out) return false;
  const bool written = CRWBase::writeText_cstring(*out, value, error);
  // endProperty is called even after a failed write. The key counts as written only when both
  // steps succeeded.
  const bool closed = writer.endProperty(error);
  return written && closed;
}

// ---- script natives -----------------------------------------------------------------------
// Natives with a result take it at 0 and the object at 4; the others take the
// object at 0 and their arguments after it.
using M = CCastMemberBase;

// Reads the object from the frame. The offset is 4 in natives that return a result and 0 in the
// others. Every proxy below does nothing when this gives null.
M* self(uint8_t* f, int offset, const char* name) { return frameThis<M>(f, offset, name); }

void vAllowClick_proxy(uint8_t* f) {
  // The flag argument follows the object at offset 4. It is the flag that bAllowedToClick reports
  // back.
  if (M* m = self(f, 0, "vAllowClick")) m->m_bAllowClick = frameBool(f, 4);
}
void bAllowedToClick_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "bAllowedToClick")) setFrameBool(f, 0, m->m_bAllowClick);
}
void bPickMeup_proxy(uint8_t* f) {
  // The actor argument sits at 8, after the result slot (0) and the object (4). The proxy returns
  // bPickMeUpToActor's outcome.
  if (M* m = self(f, 4, "bPickMeup")) setFrameBool(f, 0, m->bPickMeUpToActor(frameEntityAs<CActor>(f, 8)));
}
void bNavigateTo_proxy(uint8_t* f) {
  // The result is false when no path could be solved; bNavigateToActorAndSetup reports the reason
  // itself.
  if (M* m = self(f, 4, "bNavigateTo")) setFrameBool(f, 0, m->bNavigateToActorAndSetup(frameEntityAs<CActor>(f, 8)));
}
void vTurnTo_proxy(uint8_t* f) {
  // The target is at 4 and the turn time at 8. vTurnTo turns at once when the time is zero or
  // less, and a null target stops any turn in progress.
  if (M* m = self(f, 0, "vTurnTo")) m->vTurnTo(frameEntityAs<CActor>(f, 4), frameFloat(f, 8));
}
void vHide_proxy(uint8_t* f) {
  // Only the flag changes. addToDisplayList skips the body while it is set, unless the member's
  // mouse-over actor is the one hiding it.
  if (M* m = self(f, 0, "vHide")) m->m_bHidden = true;
}
void vShow_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vShow")) m->m_bHidden = false;
}
void velmor_startTalking_proxy(uint8_t* f) {
  // fromScript is always true here. The float returned is the line's duration, or 0 when the tag
  // has no dialog entry.
  if (M* m = self(f, 4, "velmor_startTalking")) setFrameFloat(f, 0, m->startTalking(frameString(f, 8), true));
}
void vAttachActorToMe_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vAttachActorToMe")) {
    m->m_poAttachActor = frameEntityAs<CActor>(f, 4);
    const char* tag = frameString(f, 8);
    // A null tag is stored as empty. processPresentationPostPose then puts the actor at the
    // member's own position instead of at a model tag.
    m->m_szAttachActorTag = tag ? tag : "";
  }
}
void vAttachActorToMe2_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vAttachActorToMe2")) {
    m->m_poAttachActor2 = frameEntityAs<CActor>(f, 4);
    const char* tag = frameString(f, 8);
    m->m_szAttachActorTag2 = tag ? tag : "";
  }
}
void setAnimation_proxy(uint8_t* f) {
  // An end mode of -1 makes bSetAnimation play by name. The -2 and -3 variants below look the
  // index up first and pass their value as the end mode.
  if (M* m = self(f, 0, "setAnimation")) m->bSetAnimation(frameString(f, 4), -1);
}
void setAnimationPlayOnce_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "setAnimationPlayOnce")) m->bSetAnimation(frameString(f, 4), -2);
}
void setAnimationPlayLoop_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "setAnimationPlayLoop")) m->bSetAnimation(frameString(f, 4), -3);
}
void vStartWaving_proxy(uint8_t* f) {
  // The animation name is at 4, followed by the minimum and maximum times at 8 and 12.
  if (M* m = self(f, 0, "vStartWaving")) m->vStartWaving(frameString(f, 4), frameFloat(f, 8), frameFloat(f, 12));
}
void vStopWaving_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vStopWaving")) m->vStopWaving();
}
void vSetMyEmitter1_proxy(uint8_t* f) {
  // Emitter slot 0 takes the emitter at 4 and the bone name at 8. The clear proxies pass nulls,
  // which also empties the slot's bone name.
  if (M* m = self(f, 0, "vSetMyEmitter1")) m->vSetMyEmitter(0, frameEntityAs<CEmitter>(f, 4), frameString(f, 8));
}
void vClearMyEmitter1_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vClearMyEmitter1")) m->vSetMyEmitter(0, nullptr, nullptr);
}
void vSetMyEmitter2_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vSetMyEmitter2")) m->vSetMyEmitter(1, frameEntityAs<CEmitter>(f, 4), frameString(f, 8));
}
void vClearMyEmitter2_proxy(uint8_t* f) {
  if (M* m = self(f, 0, "vClearMyEmitter2")) m->vSetMyEmitter(1, nullptr, nullptr);
}
void vSetScale_proxy(uint8_t* f) {
  // processPresentationPostPose scales the model from its root whenever this is not exactly 1.
  if (M* m = self(f, 0, "vSetScale")) m->m_fScale = frameFloat(f, 4);
}
void fGetScale_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "fGetScale")) setFrameFloat(f, 0, m->m_fScale);
}
void eGetCurrentReadyItem_proxy(uint8_t* f) {
  if (M* m = self(f, 4, "eGetCurrentReadyItem")) setFrameInt(f, 0, m->eGetCurrentReadyItem());
}
void vSetCurrentReadyItem_proxy(uint8_t* f) {
  // Any int reaches vSetCurrentReadyItem unchecked; this proxy does not test it against the
  // inventory.
  if (M* m = self(f, 0, "vSetCurrentReadyItem")) m->vSetCurrentReadyItem(frameInt(f, 4));
}
void queryItemInInventory_proxy(uint8_t* f) {
  // Invalid items are reported and read as 0, the same as an item that is simply not held.
  if (M* m = self(f, 4, "queryItemInInventory")) setFrameInt(f, 0, m->queryItemInInventory(frameInt(f, 8)));
}
void addItemToInventory_proxy(uint8_t* f) {
  M* m = self(f, 0, "addItemToInventory");
  if (!m) return;
  const int item = frameInt(f, 4);
  // The second argument is skipFeedback. Adding fails only for an item outside validItem's range,
  // since counts have no upper limit here.
  if (!m->bAddToInventory(item, frameBool(f, 8)))
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR adding item(%d) to the Inventory", item);
}
void removeItemFromInventory_proxy(uint8_t* f) {
  M* m = self(f, 0, "removeItemFromInventory");
  if (!m) return;
  const int item = frameInt(f, 4);
  // A successful removal also sets the ready item to eInventoryNothing, whatever item was ready
  // before. Removal fails for invalid items or for a count already at 0.
  if (m->bRemoveFromInventory(item))
    m->vSetCurrentReadyItem(eInventoryNothing);
  else
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR removing item(%d) from the Inventory", item);
}

}  // namespace

// ---- class --------------------------------------------------------------------------------

CCastMemberBase::CCastMemberBase() {
  // This model name is only the default. setup replaces it with the character variant's model
  // whenever charInfoFilename is set.
  m_oModelInstance.setModelName("Nelka\\Nelka.dfm");
  // This is the variant name setup looks up in the character info file. Level text can replace it
  // through the charInfoVariantName key.
  m_szCharInfoVariantName = "standard";
  resetScreenBox();
  // The voice instance starts out stopped and released, so the check on m_bVoicePlaying in process
  // finds nothing left over.
  m_oVoiceInstance.stop();
  m_oVoiceInstance.release();
}

CCastMemberBase::~CCastMemberBase() {
  // A member that is another actor's shell must not outlive that link.
  if (CActor* owner = getShellOwner()) {
    if (owner->getShellActor() == this) owner->setShellActor(nullptr);
    setShellOwner(nullptr);
  }
  m_oPickupEffect.kill();
  m_oVoiceInstance.stop();
  m_oVoiceInstance.release();
  // The cloth simulation is owned by the member and deleted here. The pointer is nulled so that
  // nothing reads a freed object afterwards.
  delete m_poClothSim;
  m_poClothSim = nullptr;
}

void CCastMemberBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Properties are registered even without a script VM, but the class and its natives are exported
  // only when the VM has been initialised.
  if (!VM::isInitialized()) return;
  VM::exportClass("CCastMemberBase", "CCharacterBase", -1);
  initClass_IMPL();
}

void CCastMemberBase::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // The rows go in this order: head rows, click rows, pickup rows, tail rows, shell rows. Each row
  // gives its field's offset and byte size, so the property table reads and writes the field in
  // place.
  const cast_model::SPropertyRow head[] = {
      {R::eDataType_int, "Inventory item type", "m_eInventoryItemType", offsetof(M, m_eInventoryItemType), 4},
      {R::eDataType_CVector, "Box Min x,y,z", "boxmin_xyz", offsetof(M, boxmin_xyz), int(sizeof(CVector))},
      {R::eDataType_CVector, "Box Max x,y,z", "boxmax_xyz", offsetof(M, boxmax_xyz), int(sizeof(CVector))},
      {R::eDataType_bool, "disableSphereTest", "disableSphereTest", offsetof(M, disableSphereTest), 1},
      {R::eDataType_bool, "ignoreMissingAnims", "ignoreMissingAnims", offsetof(M, ignoreMissingAnims), 1},
  };
  cast_model::addProperties(t, head);
  cast_model::addClickProperties<M>(t);
  cast_model::addPickupProperties<M>(t);
  const cast_model::SPropertyRow tail[] = {
      {R::eDataType_String, "Character info file", "charInfoFilename", offsetof(M, charInfoFilename),
       int(sizeof(String))},
      {R::eDataType_String, "default animation", "defAnimation", offsetof(M, defAnimation), int(sizeof(String))},
      {R::eDataType_bool, "Disable Shadow", "bDisableShadow", offsetof(M, bDisableShadow), 1},
  };
  cast_model::addProperties(t, tail);
  cast_model::addShellProperties<M>(t);
}

void CCastMemberBase::initClass_IMPL() {
  // Each declaration must list its arguments in the same order as the frame offsets its proxy
  // reads. For example, vTurnTo expects an actor at 4 and a float at 8.
  const struct {
    const char* declaration;
    VelmorNativeFunction proxy;
  } natives[] = {
      {"void vAllowClick(bool bAllow)", vAllowClick_proxy},
      {"bool bAllowedToClick()", bAllowedToClick_proxy},
      {"bool bPickMeup(@CActor poActorToGiveMeTo)", bPickMeup_proxy},
      {"bool bNavigateTo(@CActor poActorToNavigateTo)", bNavigateTo_proxy},
      {"void vTurnTo(@CActor poActorToTurnTo, float fTimeInSecondsForTurn)", vTurnTo_proxy},
      {"void vHide()", vHide_proxy},
      {"void vShow()", vShow_proxy},
      {"void setAnimation(string animationName)", setAnimation_proxy},
      {"void setAnimationPlayOnce(string animationName)", setAnimationPlayOnce_proxy},
      {"void setAnimationPlayLoop(string animationName)", setAnimationPlayLoop_proxy},
      {"void vStartWaving(string animationName, float minTime, float maxTime)", vStartWaving_proxy},
      {"void vStopWaving()", vStopWaving_proxy},
      {"float velmor_startTalking(String dbEntryTag)", velmor_startTalking_proxy},
      {"void vAttachActorToMe(@CActor poActorToAttach, string szAttachTag)", vAttachActorToMe_proxy},
      {"void vAttachActorToMe2(@CActor poActorToAttach, string szAttachTag)", vAttachActorToMe2_proxy},
      {"void vSetMyEmitter1(@CEmitter poEmitter, string szBoneToAttachTo)", vSetMyEmitter1_proxy},
      {"void vClearMyEmitter1()", vClearMyEmitter1_proxy},
      {"void vSetMyEmitter2(@CEmitter poEmitter, string szBoneToAttachTo)", vSetMyEmitter2_proxy},
      {"void vClearMyEmitter2()", vClearMyEmitter2_proxy},
      {"void vSetScale(float fScale)", vSetScale_proxy},
      {"float fGetScale()", fGetScale_proxy},
      {"EInventoryItem eGetCurrentReadyItem()", eGetCurrentReadyItem_proxy},
      {"void vSetCurrentReadyItem(EInventoryItem eItem)", vSetCurrentReadyItem_proxy},
      {"int queryItemInInventory(EInventoryItem eInventoryItem)", queryItemInInventory_proxy},
      {"void addItemToInventory(EInventoryItem eInventoryItem, bool bSkipPlayerFeedback = false)",
       addItemToInventory_proxy},
      {"void removeItemFromInventory(EInventoryItem eInventoryItem)", removeItemFromInventory_proxy},
  };
  // Every native is exported under the class name CCastMemberBase, so scripts see them on this
  // class and its children.
  for (const auto& n : natives) VM::exportNativeFunction("CCastMemberBase", n.declaration, n.proxy);
}

// ---- level text ---------------------------------------------------------------------------

bool CCastMemberBase::readPropertyText(const char* key, CInStream& in, String& error) {
  // Tag keys are tried first, then actor keys, the facial source and the shell; any other key goes
  // to CActorBase.
  if (String CCastMemberBase::*tag = tagKey(key)) return CRWBase::readText_String(in, &(this->*tag), error);
  CActor* CCastMemberBase::*slot = actorKey(key);
  const bool facial = __qel_stricmp(key, "castmember_facial_animation") == 0;
  const bool shell = __qel_stricmp(key, "Shell_Actor") == 0;
  if (slot || facial || shell) {
    String actorName;
    if (!CRWBase::readText_String(in, &actorName, error)) return false;
    // A name is looked up only when the game base exists and the name is not empty. Otherwise null
    // is stored, which clears the link, and reading still succeeds.
    CActor* actor = gGameBase && actorName[0] ? gGameBase->findActorByName(actorName) : nullptr;
    if (slot)
      this->*slot = actor;
    else if (shell)
      setShellActor(actor);
    else
      m_poFacialAnimSource = static_cast<CCastMember*>(CEntity::cast(actor, CCastMember::registryEntry.nameHash));
    return true;
  }
  return CActorBase::readPropertyText(key, in, error);
}

bool CCastMemberBase::writeText(CWriter& writer, String& error) {
  // The variant name is always written, even when it is the default "standard" given by the
  // constructor.
  if (!CActorBase::writeText(writer, error)) return false;
  if (!writeKey(writer, "charInfoVariantName", m_szCharInfoVariantName, error)) return false;
  const struct {
    const char* key;
    const CActor* actor;
  } actors[] = {{"mouseOver_Actor", m_poMouseOverActor},
                {"castmember_facial_animation", static_cast<const CActor*>(m_poFacialAnimSource)},
                {"Attach_Actor", m_poAttachActor},
                {"Attach_Actor2", m_poAttachActor2},
                {"Shell_Actor", getShellActor()}};
  const struct {
    const char* key;
    const String* tag;
  } tags[] = {{"mouseOver_Tag", &m_szMouseOverTag},
              {"Attach_Actor_Tag", &m_szAttachActorTag},
              {"Attach_Actor_Tag2", &m_szAttachActorTag2},
              {"Shell_Actor_Bone", &m_szShellActorBone}};
  // In the order of the key list: the mouse-over actor and its tag, the
  // facial source, the attached actors, their tags, the shell and its bone.
  if (actors[0].actor && !writeKey(writer, actors[0].key, actors[0].actor->getName(), error)) return false;
  if (actors[1].actor && !writeKey(writer, actors[1].key, actors[1].actor->getName(), error)) return false;
  // Actors are written only when set, and tags only when not empty. A member read back from this
  // text keeps its constructor values for any field left out.
  if ((*tags[0].tag)[0] && !writeKey(writer, tags[0].key, *tags[0].tag, error)) return false;
  for (int i = 2; i < 4; ++i)
    if (actors[i].actor && !writeKey(writer, actors[i].key, actors[i].actor->getName(), error)) return false;
  for (int i = 1; i < 3; ++i)
    if ((*tags[i].tag)[0] && !writeKey(writer, tags[i].key, *tags[i].tag, error)) return false;
  if (actors[4].actor && !writeKey(writer, actors[4].key, actors[4].actor->getName(), error)) return false;
  if ((*tags[3].tag)[0] && !writeKey(writer, tags[3].key, *tags[3].tag, error)) return false;
  return true;
}

// ---- set-up and the per-frame step --------------------------------------------------------

void CCastMemberBase::resetScreenBox() {
  // Slots 0..2 are the box minimum and slots 3..5 its maximum, as oGetScreenSpaceBoundingBox reads
  // them.
  m_aScreenBox[0] = m_aScreenBox[1] = m_aScreenBox[2] = kEmptyBoxMin;
  m_aScreenBox[3] = m_aScreenBox[4] = -kEmptyBoxMin;
  m_aScreenBox[5] = -kEmptyBoxMin;
}

bool CCastMemberBase::setup(String& error, CStrList& warnings) {
  // The mouse-over actor shows only while the member is hovered.
  if (m_poMouseOverActor && m_poMouseOverActor->isEnabled()) m_poMouseOverActor->enable(false);
  // adoptShell runs here before anything else is set up, and again after every pose in
  // processPresentationPostPose.
  adoptShell();
  // The effect name is set even when it is empty. The effect is cached further down only when
  // pickupFxName has text.
  m_oPickupEffect.setEffectName(pickupFxName);
  if (charInfoFilename[0]) {
    // The character info path runs only when a file is named. Without one, the model keeps
    // whatever name the constructor or level text gave it.
    m_poCharacterInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
    if (!m_poCharacterInfo) return false;
    // A variant name the file lacks adds the message to error and fails setup. The model is not
    // set up in that case.
    m_poCharacterVariant = m_poCharacterInfo->getVariant(static_cast<const char*>(m_szCharInfoVariantName));
    if (!m_poCharacterVariant) {
      error += FastString("Error finding variant '%s' in cit file '%s'",
                          static_cast<const char*>(m_szCharInfoVariantName),
                          static_cast<const char*>(charInfoFilename));
      return false;
    }
    // The variant is cached, and only then does its model name replace the default before the
    // model instance is set up.
    if (!m_poCharacterVariant->cache(error, warnings)) return false;
    m_oModelInstance.setModelName(m_poCharacterVariant->modelName);
    if (!m_oModelInstance.setup(this, error, warnings)) return false;
  }
  // The base setup runs after the model has been chosen but before the model is cached.
  if (!CActorBase::setup(error, warnings)) return false;
  if (!m_oModelInstance.cache(error, warnings, true)) return false;
  if (pickupFxName[0]) {
    if (!m_oPickupEffect.cache(error, warnings)) return false;
    // m_bPickupEffectCached gates both the effect's per-frame follow in process and its start in
    // bPickMeUpToActor.
    m_bPickupEffectCached = true;
  }
  if (m_bShadowEnabled && !m_oShadow.cache(error, warnings)) return false;
  if (!m_poCharacterVariant) {
    String ignored;
    // Without a character variant the model is set up again, with its error text discarded: a
    // failure here never fails setup, though warnings are still collected.
    m_oModelInstance.setup(this, ignored, warnings);
  } else {
    if (!m_poCharacterInfo->setupVariantModelInstance(m_poCharacterVariant, &m_oModelInstance, error)) return false;
    m_oModelInstance.vSetActor(this);
    // A clothFlag of zero means no cloth. Any other value needs setupModelCloth to succeed, and it
    // is also the fidelity processClothSim steps with.
    m_nClothFidelity = m_poCharacterVariant->clothFlag;
    if (m_nClothFidelity != 0 &&
        !setupModelCloth(m_poClothSim, m_oModelInstance, "CCastMemberBase::setup", error))
      return false;
  }
  setMyBoundingBox();
  // m_bOnClickBound stays true even if setting up onArrivalEvent then fails, and vOnCursorClick
  // calls the click event only while it is set.
  if (!onClickEvent.setup(error)) return false;
  m_bOnClickBound = true;
  if (!onArrivalEvent.setup(error)) return false;
  // The extra channels exist only for a model with a skeleton; without one, the channel indices
  // keep their earlier values.
  if (m_oModelInstance.getSkeletonPtr()) {
    // Weights 0.1 and 0.2 order the two channels behind the body's channel 0.
    m_oModelInstance.addChannel(0.1f, -1, "Torso Only", eChannelDifference);
    m_oModelInstance.addChannel(0.2f, -1, "Face Only", eChannelDifference);
    m_nTorsoChannel = m_oModelInstance.findChannelByName("Torso Only");
    m_nFaceChannel = m_oModelInstance.findChannelByName("Face Only");
  }
  defAnimation = "";
  // Hover state and the screen box start fresh, so a member set up again begins unhovered, with an
  // empty box.
  m_bHovered = m_bHoverReacted = false;
  resetScreenBox();
  flags |= 0x1u;
  flags &= ~uint32_t(eFlag_Collision);
  // A member with disableSphereTest set is marked as never culled; collision is cleared for every
  // member.
  if (disableSphereTest) flags |= eFlag_NeverCulled;
  return true;
}

// A member with no character variant always reports 0, which makes processClothSim return at once.
int CCastMemberBase::getClothFidelity() { return m_poCharacterVariant ? m_nClothFidelity : 0; }

void CCastMemberBase::setMyBoundingBox() {
  // The box is taken from the model only once the model is loaded; before that the bounding box is
  // left unchanged.
  if (m_oModelInstance.getModelPtr()) setBoundingBox(m_oModelInstance.getGoodBoundingBox());
}

void CCastMemberBase::processClothSim(float dt) {
  const int fidelity = getClothFidelity();
  if (fidelity == 0 || !m_poClothSim) return;
  // The motion is the distance moved since processAutonomy or processInterpolation saved
  // m_vLastPos. For example, a step from (0,0,0) to (1,0,0) with body axes matching world axes
  // gives (1,0,0).
  const CVector motion = rotation.xformI2B(pos - m_vLastPos);   // the transpose turns world into body axes
  stepClothByFidelity(*m_poClothSim, fidelity, dt, m_oModelInstance, motion, &pos, &rotation, 0);
}

void CCastMemberBase::process(float dt) {
  // The order each frame is: turn, mouse-over actor, pickup effect, disappearing, animation pose,
  // shadow, voice end, then cloth. The cloth steps last, against the new pose.
  processTurn(dt);
  // The mouse-over actor: a hover-on before a hover-off, the other waits a step.
  if (m_poMouseOverActor) {
    if (m_bHoverOnPending) {
      m_bHoverOnPending = false;
      // Only a disabled mouse-over actor is taken over. One already shown keeps its current owner,
      // and the pending flag is still cleared.
      if (!m_poMouseOverActor->isEnabled()) {
        m_poMouseOverActor->setMouseOverOwner(this);
        m_poMouseOverActor->enable(true);
        if (m_mouseOverAttachedActorHideMe) m_bHidden = true;
      }
    } else if (m_bHoverOffPending) {
      m_bHoverOffPending = false;
      if (m_poMouseOverActor->isEnabled()) {
        // The actor is disabled only by its own owner. This member un-hides itself whenever the
        // actor was shown.
        if (m_poMouseOverActor->getMouseOverOwner() == this) {
          m_poMouseOverActor->setMouseOverOwner(nullptr);
          m_poMouseOverActor->enable(false);
        }
        if (m_mouseOverAttachedActorHideMe) m_bHidden = false;
      }
    }
  }
  // A running pickup effect follows the member until its kill time.
  if (m_bPickupEffectCached && pickupEnable && m_oPickupEffect.bIsActive()) {
    m_oPickupEffect.setPosOrient(pos + pickupOffset, orient);
    m_fPickupEffectTime += dt;
    // The effect is killed once pickupKillTime seconds have passed since bPickMeUpToActor started
    // it.
    if (m_fPickupEffectTime > pickupKillTime) m_oPickupEffect.kill();
  }
  // After a pickup the member disappears once its kill time has passed.
  if (onArrivalAutoPickup && m_fDisappearTimer > 0.0f) {
    m_fDisappearTimer += dt;
    if (m_fDisappearTimer > onArrivalKillTime) {
      m_oPickupEffect.kill();
      m_fDisappearTimer = 0.0f;
      // The member is disabled, its click lock is released, its shell actor is disabled and any
      // mouse-over actor it owns is taken down. The member is then gone, not just hidden.
      onEnabled(false);
      m_bClickInProgress = 0;
      if (CActor* shellActor = getShellActor()) shellActor->onEnabled(false);
      if (m_poMouseOverActor && m_poMouseOverActor->isEnabled() && m_poMouseOverActor->getMouseOverOwner() == this) {
        m_poMouseOverActor->setMouseOverOwner(nullptr);
        m_poMouseOverActor->enable(false);
      }
    }
  }
  if (m_oModelInstance.getSkeletonPtr()) {
    // The animation advances and the pose is taken only when the model has a skeleton.
    m_oModelInstance.advance(dt);
    m_oModelInstance.poseToAnimation();
  }
  if (!bDisableShadow) {
    // Bone 0 counts as missing: the root says nothing about the body's middle.
    CVector root = pos, head = pos;
    const bool posed = m_oModelInstance.getSkeletonPtr() != nullptr;
    const int rootBone = posed ? m_oModelInstance.nBone_GetIndex("d_root") : -1;
    const int headBone = posed ? m_oModelInstance.nBone_GetIndex("d_Head") : -1;
    if (rootBone > 0) root = m_oModelInstance.vecBone_GetPos(rootBone);
    if (headBone > 0) head = m_oModelInstance.vecBone_GetPos(headBone);
    // The body centre is the midpoint of the root and head bones. For example, a root at y=1 and a
    // head at y=3 give y=2. A missing bone uses the member's position instead.
    m_vBodyCentre = (root + head) * 0.5f;
    if (m_bShadowEnabled) {
      // The shadow circle sits on the plane y=0 under the member's x and z, and fades with the
      // member.
      m_oShadow.setCirclePos(CVector(pos.x, 0.0f, pos.z), m_vShadowNormal, 0.0f);
      m_oShadow.alpha = m_fFadeAlpha;
      m_oShadow.owner = this;
    }
  }
  // The voice counts as ended when its instance is inactive or no longer playing. Both talking
  // flags that startTalking set are then cleared.
  if (m_bVoicePlaying && (!m_oVoiceInstance.isActive() || !m_oVoiceInstance.isPlaying())) {
    m_bVoicePlaying = false;
    m_bTalking = false;
  }
  processClothSim(dt);
}

void CCastMemberBase::processAutonomy(float dt) {
  // The position is saved before the base moves the member, so processClothSim sees only this
  // frame's motion.
  m_vLastPos = pos;
  m_oLastAngles = orient;
  CActorBase::processAutonomy(dt);
}

void CCastMemberBase::processInterpolation(float dt) {
  // Interpolation saves the position too, so the cloth's motion stays one step long whichever path
  // moved the member.
  m_vLastPos = pos;
  m_oLastAngles = orient;
  CActorBase::processInterpolation(dt);
}

void CCastMemberBase::onCinematApplied(bool applied) {
  CActorBase::onCinematApplied(applied);
  // After a cinematic is applied, the cloth is stepped once with the game's frame time against the
  // new placement.
  processClothSim(gameBaseFrameTime());
}

// ---- presentation ------------------------------------------------------------------------

using cast_model::findBone;

void CCastMemberBase::adoptShell() {
  cast_model::adoptShell(*this, m_oModelInstance, m_szShellActorBone, m_bShouldShellRelocate);
}

void CCastMemberBase::processPresentationPostPose(float) {
  // Scaling happens after the pose, so it acts on the posed bones. A scale of exactly 1 skips it.
  if (m_fScale != 1.0f)
    cast_model::scaleFromRoot(*this, m_oModelInstance, m_fScale, m_fScale, m_fBoxScale,
                              "CCastMemberBase::processPresentationPostPose()");
  adoptShell();
  // A shell hands its clicks and collisions to its owner.
  if (m_bIsShell) {
    boxmin_xyz = CVector(0, 0, 0);
    boxmax_xyz = CVector(0, 0, 0);
    flags &= ~uint32_t(eFlag_Collision);
  }
  CActor* const attached[2] = {m_poAttachActor, m_poAttachActor2};
  const String* const tags[2] = {&m_szAttachActorTag, &m_szAttachActorTag2};
  for (int i = 0; i < 2; ++i) {
    if (!attached[i]) continue;
    // An empty tag puts the attached actor at the member's position and rotation. A tag goes
    // through the model's tag-to-world matrix instead.
    if (!(*tags[i])[0]) {
      attached[i]->setPos(&pos, &rotation);
      continue;
    }
    CXForm world;
    // A tag the model lacks leaves the actor where it is.
    if (m_oModelInstance.bTag_GetTagToWorldMatrix(*tags[i], world)) attached[i]->setPosObjectToWorld(world);
  }
  // The mouse-over actor is placed only while it is shown and owned by this member. Another
  // hovered member that shares it places it instead.
  if (m_poMouseOverActor && m_poMouseOverActor->isEnabled() && m_poMouseOverActor->getMouseOverOwner() == this) {
    if (!m_szMouseOverTag[0]) {
      m_poMouseOverActor->setPosEulerAngles(&pos, &orient);
    } else {
      CXForm world;
      if (m_oModelInstance.bTag_GetTagToWorldMatrix(m_szMouseOverTag, world))
        m_poMouseOverActor->setPosObjectToWorld(world);
    }
  }
  for (int i = 0; i < 2; ++i) {
    CEmitter* emitter = m_apoEmitter[i];
    if (!emitter) continue;
    CVector at = pos;
    CEulerAngles angles = orient;
    // With a bone name, the emitter follows that bone's position and its +Z orientation. A name
    // the model lacks is reported every frame, and the emitter then stays at the member's
    // position.
    if (m_aszEmitterBone[i][0]) {
      const int bone = findBone(m_oModelInstance, m_aszEmitterBone[i]);
      if (bone < 0) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::processPresentationPostPose() bone %s not found in actor %s",
                m_aszEmitterBone[i], getName());
      } else {
        at = m_oModelInstance.vecBone_GetPos(bone);
        angles = m_oModelInstance.oBone_GetOrient(bone, eAxisPosZ);
      }
    }
    emitter->setPosEulerAngles(&at, &angles);
  }
}

// ---- drawing ------------------------------------------------------------------------------

bool CCastMemberBase::addToDisplayList(CDisplayList& list) {
  // A member hidden by its own mouse-over actor goes on past this point. It draws nothing below,
  // but its screen box is still updated.
  if (m_bHidden && !m_mouseOverAttachedActorHideMe) return false;
  // Each axis is clamped so the maximum is never below the minimum. For example, min y 2 and max y
  // 1 become max y 2.
  for (int a = 0; a < 3; ++a)
    if (boxmax_xyz[a] < boxmin_xyz[a]) boxmax_xyz[a] = boxmin_xyz[a];
  if (sGVarGameDebugGreenBoxes)
    cast_model::addClickBox(list, *this, boxmin_xyz, boxmax_xyz, m_bHovered ? 0x80787878u : 0x80007800u);
  if (sGVarGameDebugGreenNavPaths) renderPath(list, 0x80007800u);
  CDisplayListNode* node = nullptr;
  if (!m_bHidden) {
    instance(list);
    node = addDfmInstanceToDisplayList(list, m_oModelInstance, this, nullptr, nullptr);
    if (node) {
      // The record keeps the node's own callback and data along with the member's fade and depth
      // bias. The node then calls vChainDataCallBack, which applies the fade and bias around the
      // original callback.
      auto* record = static_cast<SChainRecord*>(list.allocUserData(int(sizeof(SChainRecord)), nullptr));
      record->callback = node->callback;
      record->userData = node->userData;
      record->opacity = m_fFadeAlpha;
      record->depthBias = m_fDepthBias;
      node->callback = &vChainDataCallBack;
      node->userData = record;
      if (m_fFadeAlpha < 1.0f)
        node->flags |= 0x2u;
      else
        node->flags &= ~0x2u;
      if (m_bShadowEnabled && !bDisableShadow) {
        // The circle shadow stands in for the engine's cast shadow.
        node->flags &= ~(0x4u | 0x800u);
        m_oShadow.addToDisplayList(list);
      }
    }
    // This restores the instance state pushed by the instance(list) call above; both run only for
    // a visible member.
    list.instanceRestore();
  }
  vUpdateScreenSpaceBoundingBox();
  // The result is true only when the model's node was added. A hidden member returns false after
  // its screen box is updated.
  return node != nullptr;
}

void CCastMemberBase::vChainDataCallBack(SDisplayListCallbackInfo* info) {
  const auto* record = static_cast<const SChainRecord*>(info->node->userData);
  // The current global opacity (0..255, scaled to 0..1) and depth bias are saved, so the chained
  // draw changes them for this node only.
  const float opacity = float(gOpacity) / 255.0f;
  const float depthBias = CMini3D::depthBias;
  // The stored fade is clamped to 0..1; for example, 1.3 draws as 1.
  CMini3D::setOpacity(std::fmin(1.0f, std::fmax(0.0f, record->opacity)));
  CMini3D::setDepthBias(record->depthBias);
  SDisplayListChainData chain{record->callback, record->userData};
  chain.chain(info);
  CMini3D::setDepthBias(depthBias);
  CMini3D::setOpacity(opacity);
}

// ---- cursor, click and pickup -------------------------------------------------------------

CBoundingBox3D CCastMemberBase::oGetScreenSpaceBoundingBox() {
  CBoundingBox3D box;
  box.min = CVector(m_aScreenBox[0], m_aScreenBox[1], m_aScreenBox[2]);
  box.max = CVector(m_aScreenBox[3], m_aScreenBox[4], m_aScreenBox[5]);
  return box;
}

void CCastMemberBase::vUpdateScreenSpaceBoundingBox() {
  // The depth is the squared horizontal distance from camera 0. For example, a camera at x=3, z=4
  // and a member at the origin give 25. Without a view it is 0.
  float depth = 0.0f;
  if (gGameViewList[0]) {
    const CVector& camera = gGameViewList[0]->position;
    depth = (camera.x - pos.x) * (camera.x - pos.x) + (camera.z - pos.z) * (camera.z - pos.z);
  }
  // If every corner is behind the near plane, these starting values stay, leaving a box with its
  // minimum above its maximum.
  float minX = 9999.9f, minY = 9999.9f, maxX = -9999.9f, maxY = -9999.9f;
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of the corner number choose max or min for x, y and z. For example, corner 5
    // (binary 101) is (max x, min y, max z).
    const CVector local(corner & 1 ? boxmax_xyz.x : boxmin_xyz.x, corner & 2 ? boxmax_xyz.y : boxmin_xyz.y,
                        corner & 4 ? boxmax_xyz.z : boxmin_xyz.z);
    const CVector world = pos + rotation.xformB2I(local);
    const float p[3] = {world.x, world.y, world.z};
    // A corner off to a side of the view still bounds the box (an actor
    // reaching past the screen's edge is picked where it shows); one behind
    // the near plane has no screen position and is left out.
    STVertex screen{};
    CMini3D::rotatePoint(p, screen);
    if (screen.outcode & 0x10) continue;
    minX = std::fmin(minX, screen.sx);
    minY = std::fmin(minY, screen.sy);
    maxX = std::fmax(maxX, screen.sx);
    maxY = std::fmax(maxY, screen.sy);
  }
  m_aScreenBox[0] = minX;
  m_aScreenBox[1] = minY;
  m_aScreenBox[2] = depth;
  m_aScreenBox[3] = maxX;
  m_aScreenBox[4] = maxY;
  // Slot 2 holds the camera depth and slot 5 the member's world z, not screen extents.
  m_aScreenBox[5] = pos.z;
}

void CCastMemberBase::vOnCursorHoverOn() {
  m_bHovered = true;
  m_bHoverReacted = false;
  // The mouse-over actor is not shown here. process picks up the pending flag on its next step.
  if (m_poMouseOverActor) m_bHoverOnPending = true;
}

void CCastMemberBase::vOnCursorHoverOff() {
  m_bHovered = false;
  m_bHoverReacted = false;
  if (m_poMouseOverActor) m_bHoverOffPending = true;
}

void CCastMemberBase::vOnCursorClick() {
  CActor* hero = gHeroList[0];
  // Clicks are ignored while fading, on the hero itself, or when there is no hero.
  if (m_bFading || isHero(this) || !hero) return;
  auto* heroMember = static_cast<CCastMemberBase*>(CEntity::cast(hero, registryEntry.nameHash));
  // Only a hero that is a CCastMemberBase can have a ready item. Any other hero counts as holding
  // nothing.
  const bool itemReady = heroMember && heroMember->m_eReadyItem != eInventoryNothing;
  // The accept sound plays for interactive types from Hand to Feet, or for any click made while
  // the hero has an item ready.
  if ((m_eInteractiveType >= eInteractiveType_Hand && m_eInteractiveType <= eInteractiveType_Feet) || itemReady)
    soundEventGlobal("Play_Accept");
  if (m_bOnClickBound) callEventCommandPassingThis(onClickEvent);
  // The hero walks to this member. With auto pickup on, the member locks further clicks whether or
  // not a path was found.
  if (onClickAutoNavigate && heroMember) {
    heroMember->bNavigateToActorAndSetup(this);
    // The actor's click-in-progress flag (the byte the cursor sets and
    // clears): locked against further clicks until the cursor clicks another
    // actor, whether or not a path was found.
    if (onArrivalAutoPickup) m_bClickInProgress = 1;
  }
}

void CCastMemberBase::vSendNavPathArrivalEvent() {
  // bNavigateToActorAndSetup leaves at most one of these targets set. The arrival event receives
  // this navigating member, and auto pickup hands the target to it.
  if (CCastObject* object = m_poTargetCastObject) {
    callEventCommandPassingThis(object->onArrivalEvent);
    if (object->onArrivalAutoPickup) object->bPickMeUpToActor(this);
  } else if (CCastMemberBase* target = m_poTargetCastMember) {
    callEventCommandPassingThis(target->onArrivalEvent);
    if (target->onArrivalAutoPickup) target->bPickMeUpToActor(this);
  } else if (CCastObjectSimple* simple = m_poTargetCastObjectSimple) {
    callEventCommandPassingThis(simple->onArrivalEvent);
    if (simple->onArrivalAutoPickup) simple->bPickMeUpToActor(this);
  }
}

bool CCastMemberBase::bPickMeUpToActor(CActor* receiver) {
  // The flag is set before any check. Every later call returns true at once, even when this first
  // attempt fails below.
  if (m_bPickedUp) return true;
  m_bPickedUp = true;
  // The receiver must be a CCastMemberBase, since the item goes into its inventory. Any other
  // actor is reported and refused.
  auto* member = static_cast<CCastMemberBase*>(CEntity::cast(receiver, registryEntry.nameHash));
  if (!member) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bPickMeup() unable to give to actor type %s", nameOf(receiver));
    return false;
  }
  if (m_eInventoryItemType == eInventoryNothing) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bPickMeup() cannot give type eInventoryNothing to %s",
            nameOf(receiver));
    return false;
  }
  if (!member->bAddToInventory(m_eInventoryItemType, false)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bPickMeup() unable to give to castmember %s", nameOf(receiver));
    return false;
  }
  // A nonzero value arms the disappear countdown in process. The member disables itself once
  // onArrivalKillTime is passed.
  m_fDisappearTimer = 0.1f;
  if (m_bPickupEffectCached && pickupEnable) {
    // With an effect, the member hides at once and the effect starts at its offset. Without one,
    // the member stays visible until the countdown ends.
    m_bHidden = true;
    m_oPickupEffect.setPosOrient(pos + pickupOffset, orient);
    m_oPickupEffect.start();
    m_fPickupEffectTime = 0.0f;
  }
  return true;
}

// ---- talking ------------------------------------------------------------------------------

void CCastMemberBase::buildSubtitleEvent(const char* tag, FlashEvent& event) {
  // The event is reset before filling, so no data from an earlier use survives. Slot 0 carries the
  // tag, which may be null, and slot 9 carries the voice instance.
  event = FlashEvent();
  event.m_eType = eFlashEvent_SubtitleType;
  event.m_apData[0] = const_cast<char*>(tag);
  event.m_apData[9] = &m_oVoiceInstance;
}

float CCastMemberBase::startTalking(const char* tag, bool) {
  float duration = 0.0f;
  // A null or unknown tag starts no voice and gives a duration of 0. The subtitle event below is
  // still sent either way.
  if (const CDialogDatabaseEntry* entry = tag ? VM::findDialogEntryByTag(tag) : nullptr) {
    // A voice still playing is stopped and released first, so the member plays only one line at a
    // time.
    if (m_bVoicePlaying && m_oVoiceInstance.isActive()) {
      m_bVoicePlaying = false;
      m_oVoiceInstance.stop();
      m_oVoiceInstance.release();
    }
    entry->sound.startNotified(pos, m_oVoiceInstance, this);
    duration = entry->getDuration();
    m_bVoicePlaying = true;
    m_bTalking = true;
  }
  // The HUD shows the line's text while the voice plays.
  FlashEvent event;
  buildSubtitleEvent(tag, event);
  // The HUD event is sent even when no dialog entry was found for the tag.
  sendHudEvent(event);
  return duration;
}

// ---- inventory ----------------------------------------------------------------------------

int CCastMemberBase::queryItemInInventory(int item) {
  // Out-of-range items are reported and give 0; otherwise the stored count is returned.
  if (!validItem(item)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR querying item(%d) in the Inventory", item);
    return 0;
  }
  return m_anItemCounts[item];
}

bool CCastMemberBase::bQueryInInventory(int item, int* count) const {
  // This is the silent form: an invalid item gives false without a report, and the count pointer
  // may be null.
  if (!validItem(item)) return false;
  if (count) *count = m_anItemCounts[item];
  return true;
}

bool CCastMemberBase::bAddToInventory(int item, bool skipFeedback) {
  if (!validItem(item)) return false;
  // Counts have no cap. The dirty flag is set on every change, and the HUD status icon shows for 3
  // seconds unless skipFeedback is set.
  ++m_anItemCounts[item];
  m_bInventoryDirty = true;
  if (!skipFeedback) hudPlayStatusUpdate(eStatusIcon_Inventory, "", 3.0f, EInventoryItem(item));
  return true;
}

bool CCastMemberBase::bRemoveFromInventory(int item) {
  // A count never goes below 0: removing an item not held fails and leaves everything unchanged.
  if (!validItem(item) || m_anItemCounts[item] <= 0) return false;
  --m_anItemCounts[item];
  m_bInventoryDirty = true;
  return true;
}

int CCastMemberBase::nGetNumItemsInInventory() const {
  int total = 0;
  // Every slot is summed. Slots outside validItem's range are never changed by adding or removing.
  for (int count : m_anItemCounts) total += count;
  return total;
}

// ---- navigation ---------------------------------------------------------------------------

namespace {

bool inWorld(const CVector& p) {
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= -kWorldLimit && p[a] <= kWorldLimit)) return false;
  return true;
}

float horizontalDistance(const CVector& a, const CVector& b) {
  // Height is ignored, so a point straight above another is at distance 0.
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The point itself when a polygon holds it, else the closest point within the
// search radius; the point as given (and the report) when there is none.
CVector ontoMesh(const CVector& point, const char* report) {
  // A point already inside a polygon is kept as it is. Otherwise the closest polygon within
  // kMaxSearchDist supplies the point. If there is none, the report is printed and the point is
  // returned unchanged for the solver to judge.
  if (gNavMesh->getPolyContaining(point, 5, false)) return point;
  SNavPoly* poly = nullptr;
  CVector closest = point;
  gNavMesh->findClosestPoly(point, CCastMemberBase::kMaxSearchDist, -1, &poly, &closest, -1, false, nullptr, nullptr);
  if (poly) return closest;
  REDTEXT(DEBUG_CHANNEL_GENERAL, "%s", report);
  return point;
}

}  // namespace

bool CCastMemberBase::bNavigateToActorAndSetup(CActor* target) {
  // A failed navigation leaves the previous targets and arrival point as they were.
  if (!bNavigateToActor(target)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bNavigateTo() unable to navigate to actor %s", nameOf(target));
    return false;
  }
  // All four targets are cleared, so that after the checks below exactly one is set.
  m_poTargetCastMember = nullptr;
  m_poTargetCastObject = nullptr;
  m_poTargetCastObjectSimple = nullptr;
  m_poTargetActor = nullptr;
  // CCastMember is tried first, then CCastObject, then CCastObjectSimple. Each takes its arrival
  // distance from the target, and any other actor gets 1.
  if (auto* member = static_cast<CCastMember*>(CEntity::cast(target, CCastMember::registryEntry.nameHash))) {
    m_poTargetCastMember = member;
    m_fArrivalDistance = member->onArrivalDistance;
  } else if (auto* object = static_cast<CCastObject*>(CEntity::cast(target, CCastObject::registryEntry.nameHash))) {
    m_poTargetCastObject = object;
    m_fArrivalDistance = object->onArrivalDistance;
  } else if (auto* simple =
                 static_cast<CCastObjectSimple*>(CEntity::cast(target, CCastObjectSimple::registryEntry.nameHash))) {
    m_poTargetCastObjectSimple = simple;
    m_fArrivalDistance = simple->onArrivalDistance;
  } else {
    m_poTargetActor = target;
    m_fArrivalDistance = 1.0f;
  }
  // The arrival point is the target's own position, not the offset goal the path was solved to.
  m_vArrivalPoint = target->pos;
  return true;
}

bool CCastMemberBase::bNavigateToActor(CActor* target) {
  if (!gNavMesh) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR CastMemberBase::bNavigateToActor: gNavMesh is NULL\n");
    return false;
  }
  if (!target) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR CastMemberBase::bNavigateToActor: poActor is NULL\n");
    return false;
  }
  if (!inWorld(target->pos)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR CastMemberBase::bNavigateToActor: poActor pos is invalid\n");
    return false;
  }
  // The offset is cleared first, so a plain actor target never reuses the offset of an earlier
  // target.
  navigateOffset = CVector(0, 0, 0);
  CVector goal = target->pos;
  if (auto* member = static_cast<CCastMemberBase*>(CEntity::cast(target, registryEntry.nameHash))) {
    // Cast members are approached from the front. For example, a target at (10,0,0) facing +z,
    // with a front distance of 3, gives a goal of (10,0,3) before its offset is added.
    goal = goal + member->rotation.getBodyZAxisInInertialSpace() * sGVar_fNavPathInFrontActorDistance;
    navigateOffset = member->navigateOffset;
  } else if (auto* object = static_cast<CCastObject*>(CEntity::cast(target, CCastObject::registryEntry.nameHash))) {
    navigateOffset = object->navigateOffset;
  } else if (auto* simple =
                 static_cast<CCastObjectSimple*>(CEntity::cast(target, CCastObjectSimple::registryEntry.nameHash))) {
    navigateOffset = simple->navigateOffset;
  }
  goal = goal + navigateOffset;
  // The member's own position is checked only after the goal is known; an invalid position fails
  // before any mesh search.
  if (!inWorld(pos)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR CastMemberBase::bNavigateToActor: our pos is invalid\n");
    return false;
  }
  const CVector start =
      ontoMesh(pos, "ERROR CastMemberBase::bNavigateToActor: START is NOT on the nav mesh and NO poly found\n");
  goal = ontoMesh(goal, "ERROR CastMemberBase::bNavigateToActor: END is NOT on the nav mesh and NO poly found\n");
  m_oPathQuery.setDefaults();
  // Every path point is zeroed, so no point from an earlier path survives past the new count.
  for (CVector& p : m_oPathQuery.pathPoints) p = CVector(0, 0, 0);
  m_oPathQuery.mode = 0;
  m_oPathQuery.start = start;
  m_oPathQuery.goal = goal;
  m_oPathQuery.closestPolyInfo.hDistTol = 2.0f;
  m_oPathQuery.desiredRadius = 1.0f;
  m_oPathQuery.minimumRadius = 0.0f;
  gNavMesh->solve(&m_oPathQuery);
  // On failure the walking state is left untouched, so an ongoing walk's flags stay as they were.
  if (m_oPathQuery.status != eSolveSuccess) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR CastMemberBase::bNavigateToActor: solve status(%d) is not success\n",
            m_oPathQuery.status);
    return false;
  }
  m_bWalking = m_bWalkStartPending = false;
  m_fWalkBlend = 0.0f;
  // Obstacle avoidance may move interior path points and insert new ones, so it runs before the
  // path index restarts at 0.
  if (sGVar_bNavPathObstacleAvoidEnable) avoidPathObstacles();
  m_nPathPoint = 0;
  m_vPathAim = CVector(0, 0, 0);
  return true;
}

// An actor is close when its horizontal squared distance is under the larger of its scaled radius
// squared and the given minimum. For example, a radius of 1.5 (2.25) against a minimum of 4 uses
// 4, so an actor at dx=1, dz=1 (distance² 2) is close.
bool CCastMemberBase::bActorIsClose(const CVector& point, float minimumSquaredRadius) {
  if (!gGameState) return false;
  // The loop is bounded by both the active count and the list's capacity.
  for (int i = 0; i < gGameState->activeCastCount && i < CGameState::kMaxActiveCast; ++i) {
    CActor* actor = gGameState->activeCastList[i];
    if (!actor || actor == this || actor->m_bNavPathIgnore) continue;
    const float radius = actor->m_fNavPathColAdj * actor->boundingRadius * sGVar_fNavPathCollisionAdjustmentActorRadius;
    const float squared = std::fmax(radius * radius, minimumSquaredRadius);
    const float dx = actor->pos.x - point.x, dz = actor->pos.z - point.z;
    if (dx * dx + dz * dz < squared) return true;
  }
  return false;
}

void CCastMemberBase::renderPath(CDisplayList& list, uint32_t colour) {
  const SNavMeshPathQuery& q = m_oPathQuery;
  if (q.status != eSolveSuccess || q.pathPointCount < 2) return;
  // Everything is drawn 2 units above the path, so it shows over the ground.
  const CVector raise(0, 2.0f, 0);
  const float threshold = sGVar_fNavPathCollisionThreshold;
  for (int i = 0; i + 1 < q.pathPointCount; ++i) {
    union {
      CDisplayListPrim prim;
      CDisplayListPrim_Cylinder cylinder;
    } record;
    record.cylinder.setDefaults();
    record.cylinder.kind = ePrimCylinder;
    record.cylinder.end1 = q.pathPoints[i] + raise;
    record.cylinder.end2 = q.pathPoints[i + 1] + raise;
    record.cylinder.radius = 0.25f;
    record.cylinder.colour = colour;
    list.addPrim(&record.prim);
  }
  // The first point gets no sphere. A point gets the other colour when an actor is close, using
  // the same threshold as avoidPathObstacles.
  for (int i = 1; i < q.pathPointCount; ++i) {
    union {
      CDisplayListPrim prim;
      CDisplayListPrim_Sphere sphere;
    } record;
    record.sphere.setDefaults();
    record.sphere.kind = ePrimSphere;
    record.sphere.centre = q.pathPoints[i] + raise;
    record.sphere.radius = 0.5f;
    record.sphere.colour = bActorIsClose(record.sphere.centre, threshold * threshold) ? 0x80780000u : colour;
    list.addPrim(&record.prim);
  }
  if (!gGameState) return;
  // Each other active actor is drawn as the radius paths steer around, coloured by whether paths
  // ignore it, with its name optionally shown above.
  for (int i = 0; i < gGameState->activeCastCount && i < CGameState::kMaxActiveCast; ++i) {
    CActor* actor = gGameState->activeCastList[i];
    if (!actor || actor == this) continue;
    // The radius the path steers round (see bActorIsClose).
    const float radius = std::fmax(
        actor->m_fNavPathColAdj * actor->boundingRadius * sGVar_fNavPathCollisionAdjustmentActorRadius, threshold);
    union {
      CDisplayListPrim prim;
      CDisplayListPrim_Sphere sphere;
      CDisplayListPrim_Text3DPos text;
    } record;
    record.sphere.setDefaults();
    record.sphere.kind = ePrimSphere;
    record.sphere.centre = actor->pos;
    record.sphere.radius = radius;
    record.sphere.colour = actor->m_bNavPathIgnore ? 0x80000078u : 0x80780000u;
    list.addPrim(&record.prim);
    if (sGVarGameDebugNameNavPaths) {
      record.text.setDefaults();
      record.text.kind = ePrimText3DPos;
      record.text.position = actor->pos + CVector(0, radius * 0.5f, 0);
      // Names longer than the text field are cut to fit.
      std::snprintf(record.text.text, sizeof record.text.text, "%s", actor->getName());
      list.addPrim(&record.prim);
    }
  }
}

// Only interior points are tested; the start and the goal never move. Each point near an actor may
// get a midpoint inserted after it and is then pushed sideways until clear.
void CCastMemberBase::avoidPathObstacles() {
  SNavMeshPathQuery& q = m_oPathQuery;
  if (q.status != eSolveSuccess || q.pathPointCount < 2) return;
  const CVector raise(0, 2.0f, 0);
  const float minimum = sGVar_fNavPathCollisionThreshold * sGVar_fNavPathCollisionThreshold;
  // After a free choice, the chosen side is held for sGVar_nNavPathCollisionAdjustmentDirCount
  // clear points, so points near the same obstacle are pushed the same way. The holds count down
  // only on clear points.
  int holdMinus = 0, holdPlus = 0;
  bool insertedLast = false;
  CVector previous = q.pathPoints[0] + raise;
  for (int i = 1; i < q.pathPointCount; ++i) {
    const CVector current = q.pathPoints[i] + raise;
    if (i < q.pathPointCount - 1) {
      if (!bActorIsClose(current, minimum)) {
        if (holdMinus > 0) --holdMinus;
        if (holdPlus > 0) --holdPlus;
      } else {
        // insertedLast makes a point straight after an insertion skip inserting, so the new
        // midpoint itself never gets another midpoint.
        if (insertedLast) {
          insertedLast = false;
        } else {
          insertedLast = true;
          // Inserting needs room in the path and at least two points after i. For example, A,B,C,D
          // with B close becomes A,B,M,C,D with M=(B+C)/2, taken from B before B is moved below.
          if (q.pathPointCount < kNavMaxPath && i + 1 < q.pathPointCount - 1) {
            for (int k = q.pathPointCount; k > i + 1; --k) q.pathPoints[k] = q.pathPoints[k - 1];
            ++q.pathPointCount;
            q.pathPoints[i + 1] = (q.pathPoints[i] + q.pathPoints[i + 2]) * 0.5f;
          }
        }
        // The side direction is the horizontal part of the cross product of the two raised points,
        // scaled to unit length when its length is above zero.
        const CVector cross = crossProduct(current, previous);
        CVector side(cross.x, 0, cross.z);
        const float length = std::sqrt(side.x * side.x + side.z * side.z);
        if (length > 0.0f) side = side * (1.0f / length);
        // The search steps from the raised point along one side by the adjustment distance. It
        // always takes at least one step, and stops once clear or at the iteration limit.
        auto search = [&](float sign, int& steps) {
          CVector p = current;
          steps = 0;
          do {
            p = p + side * (sign * sGVar_fNavPathCollisionAdjustment);
            ++steps;
          } while (steps < sGVar_nNavPathCollisionAdjustmentMaxIteration && bActorIsClose(p, minimum));
          return p;
        };
        int minusSteps = 0, plusSteps = 0;
        const CVector minusEnd = search(-1.0f, minusSteps), plusEnd = search(1.0f, plusSteps);
        bool takeMinus;
        // With no hold, the side needing fewer steps wins, ties going to plus, and that side gets
        // the hold. A held minus side is checked before a held plus side.
        if (holdMinus < 1 && holdPlus < 1) {
          takeMinus = minusSteps < plusSteps;
          (takeMinus ? holdMinus : holdPlus) = sGVar_nNavPathCollisionAdjustmentDirCount;
          (takeMinus ? holdPlus : holdMinus) = 0;
        } else if (holdMinus >= 1) {
          takeMinus = true;
          holdPlus = 0;
        } else {
          takeMinus = false;
          holdMinus = 0;
        }
        const CVector& end = takeMinus ? minusEnd : plusEnd;
        // Only x and z are copied back, so the point keeps its original mesh height rather than
        // the raised search height.
        q.pathPoints[i].x = end.x;
        q.pathPoints[i].z = end.z;
      }
    }
    // previous keeps the point as it was before the move, so the next side direction uses unmoved
    // positions.
    previous = current;
  }
}

float CCastMemberBase::fGetNavPathLengthRemaining() const {
  const SNavMeshPathQuery& q = m_oPathQuery;
  // The result is 0 without a solved path or with a path index outside the point list.
  if (q.status != eSolveSuccess || q.pathPointCount < 1 || m_nPathPoint < 0 || m_nPathPoint >= q.pathPointCount)
    return 0.0f;
  // The member's distance to its next point is added to the rest of the path, all measured
  // horizontally. For example, pos (0,0,0), next point (3,0,4), then (3,0,10) gives 5 + 6 = 11.
  float length = horizontalDistance(pos, q.pathPoints[m_nPathPoint]);
  for (int i = m_nPathPoint; i + 1 < q.pathPointCount; ++i)
    length += horizontalDistance(q.pathPoints[i], q.pathPoints[i + 1]);
  return length;
}

// ---- dancing to the song block -------------------------------------------------------------

namespace {

// The coming measure, and whether its failure variant applies; null past the list.
const SSongMoveBlock* comingMeasure(const CCastMemberBase& m, int* index, bool* failing) {
  // The coming measure is the song block's current measure plus one. For example, currentMeasure 4
  // reads the member's measure 5. No song block, no measure list, or an index past the list gives
  // null.
  if (!wg_poSongMoveBlock || !m.m_poSongMeasures) return nullptr;
  const int n = wg_poSongMoveBlock->currentMeasure + 1;
  if (n < 0 || n >= m.m_nSongMeasureCount) return nullptr;
  const SSongMoveBlock& measure = m.m_poSongMeasures[n];
  if (index) *index = n;
  *failing = measure.bCheckEnd && wg_poSongMoveBlock->m_bFailing;
  return &measure;
}

}  // namespace

int CCastMemberBase::nGetAnimationIndexFromName(const char* name) {
  const CSkeleton* skeleton = m_oModelInstance.getSkeletonPtr();
  // The result is -1 without a skeleton or a name; otherwise it is the skeleton's lookup result.
  if (!skeleton || !name) return -1;
  return skeleton->findAnimationByName(name);
}

// End mode -1 plays by name. Any other value looks up the index, fails on -1, and passes the value
// on as the end mode. Only a started animation marks it as set by script.
bool CCastMemberBase::bSetAnimation(const char* name, int endMode) {
  bool started;
  if (endMode == -1) {
    started = m_oModelInstance.bAnimation_PlayByName(name, 0, true, -1.0f, 0.0f, true, 1.0f, -1);
  } else {
    const int index = nGetAnimationIndexFromName(name);
    started = index >= 0 && m_oModelInstance.bAnimation_PlayByIndex(index, 0, true, -1.0f, 0.0f, 1.0f, endMode);
  }
  if (started) m_bAnimationSetByScript = true;
  return started;
}

void CCastMemberBase::vStartWaving(const char* name, float minTime, float maxTime) {
  const int index = nGetAnimationIndexFromName(name);
  // A name the model lacks is reported and leaves m_nWaveAnimation at -1.
  if (index < 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR CCastMemberBase %s with model %s does not have animation %s", getName(),
            m_oModelInstance.modelName, name ? name : "NULL");
    m_nWaveAnimation = -1;
    return;
  }
  m_nWaveAnimation = index;
  // A valid wave animation resets the state timer and stores the time range.
  m_fStateTimer = 0.0f;
  m_fWaveMinTime = minTime;
  m_fWaveMaxTime = maxTime;
}

void CCastMemberBase::vSetMyEmitter(int slot, CEmitter* emitter, const char* bone) {
  m_apoEmitter[slot] = emitter;
  // The bone name is cut to fit the slot. It is empty whenever the emitter or the bone is null.
  std::snprintf(m_aszEmitterBone[slot], sizeof m_aszEmitterBone[slot], "%s", emitter && bone ? bone : "");
}

int CCastMemberBase::nGetAnimFromSongBlock() {
  int n = 0;
  bool failing = false;
  const SSongMoveBlock* measure = comingMeasure(*this, &n, &failing);
  if (!measure) return -1;
  // Only the member in dance slot 0 makes the script calls; the others just take the measure's
  // animation.
  if (m_nDanceSlot == 0) {
    vCallVelmor("void MeasureBeat(int)", n);
    if (measure->bCheckOn) {
      if (const VelmorExport* e = VM::findExport("void RhythmContinue()")) {
        String error;
        // RhythmContinue starts as a new script thread only when its export's kind is 'C'. A
        // thread error is dropped.
        if (e->kind == 'C') VM::createThread(e->value, 0, VM::programList[e->program], error);
      }
    }
    // A measure that checks its end reports success or failure with its check index, following the
    // block's failing flag.
    if (measure->bCheckEnd)
      vCallVelmor(failing ? "void RhythmFailure(int)" : "void RhythmSuccess(int)", measure->nCheckIndex);
  }
  // The value -2 means the animation is looked up by name. Any other value is used as given, so -1
  // plays nothing.
  int index = failing ? measure->nFailAnimation : measure->nAnimation;
  if (index == -2) index = nGetAnimationIndexFromName(failing ? measure->szFailAnimation : measure->szAnimation);
  if (index >= 0) {
    const float base = wg_poSongMoveBlock->fGetBaseAnimSpeed();
    const float own = failing ? measure->fFailAnimationBaseAnimSpeed : measure->fBaseAnimSpeed;
    // The rate is the measure's BPM (or the song's base speed) over its own base speed (or the
    // song's, when it is -1 or less). For example, BPM 120 over own 100 gives 1.2; BPM 120 with
    // own -1 and a song base of 60 gives 2.
    const float divisor = own > -1.0f ? own : base;
    const float numerator = measure->fBPM > 0.0f ? measure->fBPM : base;
    // A song and a measure without a base speed give no rate: the last one stays.
    if (divisor > 0.0f) m_fSongAnimRate = numerator / divisor;
  }
  return index;
}

float CCastMemberBase::fGetAnimBlendInTimeFromSongBlock() {
  bool failing = false;
  const SSongMoveBlock* measure = comingMeasure(*this, nullptr, &failing);
  // Past the measure list, the blend-in time is 0.
  if (!measure) return 0.0f;
  return failing ? measure->fFailAnimationBlendIn : measure->fAnimationBlendTime;
}

int CCastMemberBase::nGetMaleFacialAnimFromSongBlock() {
  bool failing = false;
  const SSongMoveBlock* measure = comingMeasure(*this, nullptr, &failing);
  if (!measure) return -1;
  // As with the body animation, -2 means a lookup by the measure's name for the male face.
  const int index = failing ? measure->nFailMaleFacialAnimation : measure->nMaleFacialAnimation;
  if (index != -2) return index;
  return nGetAnimationIndexFromName(failing ? measure->szFailMaleFacialAnimation : measure->szMaleFacialAnimation);
}

float CCastMemberBase::fGetMaleFacialAnimBlendInTimeFromSongBlock() {
  bool failing = false;
  const SSongMoveBlock* measure = comingMeasure(*this, nullptr, &failing);
  // Past the measure list, the male face blends in over 0.
  if (!measure) return 0.0f;
  return failing ? measure->fFailMaleFacialAnimationBlendIn : measure->fMaleFacialAnimationBlendIn;
}

int CCastMemberBase::nGetFemaleFacialAnimFromSongBlock() {
  bool failing = false;
  const SSongMoveBlock* measure = comingMeasure(*this, nullptr, &failing);
  if (!measure) return -1;
  // The female face follows the same -2 name rule, with its own failure variant.
  const int index = failing ? measure->nFailFemaleFacialAnimation : measure->nFemaleFacialAnimation;
  if (index != -2) return index;
  return nGetAnimationIndexFromName(failing ? measure->szFailFemaleFacialAnimation
                                            : measure->szFemaleFacialAnimation);
}

float CCastMemberBase::fGetFemaleFacialAnimBlendInTimeFromSongBlock() {
  bool failing = false;
  const SSongMoveBlock* measure = comingMeasure(*this, nullptr, &failing);
  // Past the measure list, the female face blends in over 0.
  if (!measure) return 0.0f;
  return failing ? measure->fFailFemaleFacialAnimationBlendIn : measure->fFemaleFacialAnimationBlendIn;
}

// ---- timed turn ---------------------------------------------------------------------------

void CCastMemberBase::vTurnTo(CActor* target, float seconds) {
  // A null target only ends any turn in progress, since processTurn returns while the target is
  // null.
  m_fTurnDuration = m_fTurnTimeLeft = seconds;
  m_poTurnTarget = target;
  if (!target) return;
  // The heading is atan2(dx, dz), so facing +z is 0. For example, a target straight along +x gives
  // π/2.
  const float heading = wrapPi(std::atan2(target->pos.x - pos.x, target->pos.z - pos.z));
  if (seconds > 0.0f) {
    m_fTurnStartHeading = orient.heading;
    m_fTurnTargetHeading = heading;
    return;
  }
  // An immediate turn keeps pitch and bank and ends the turn straight away.
  const CEulerAngles angles(orient.pitch, heading, orient.bank);
  setPosEulerAngles(&pos, &angles);
  m_poTurnTarget = nullptr;
}

void CCastMemberBase::processTurn(float dt) {
  if (!m_poTurnTarget) return;
  bool ended = false;
  if (m_fTurnDuration <= 0.0f) {
    ended = true;
    m_fTurnTimeLeft = 0.0f;
  } else if (m_fTurnTimeLeft > 0.0f) {
    m_fTurnTimeLeft -= dt;
    if (m_fTurnTimeLeft <= 0.0f) {
      m_fTurnTimeLeft = 0.0f;
      ended = true;
    }
  } else {
    // A turn with no time left ends at the target heading, with the fraction at 1.
    ended = true;
  }
  // The fraction done is 1 minus time left over duration. For example, a 2-second turn with 1.5 s
  // left is a quarter done.
  const float fraction = m_fTurnDuration > 0.0f ? 1.0f - m_fTurnTimeLeft / m_fTurnDuration : 1.0f;
  const float heading =
      m_fTurnStartHeading + wrapPi(m_fTurnTargetHeading - m_fTurnStartHeading) * fraction;
  const CEulerAngles angles(orient.pitch, heading, orient.bank);
  setPosEulerAngles(&pos, &angles);
  // The target is cleared only after the final heading is applied, so the last step lands exactly
  // on it.
  if (ended) m_poTurnTarget = nullptr;
}

// ---- script calls -------------------------------------------------------------------------

void CCastMemberBase::vCallVelmor(const char* declaration, int value) {
  // The call is made only when a script exports this declaration. The int goes in a 4-byte frame
  // at offset 0.
  if (!VM::findExport(declaration)) return;
  CEventCommand call(declaration, 4);
  call.setData(declaration);
  String error;
  if (!call.setup(error)) return;
  uint8_t frame[4];
  setFrameInt(frame, 0, value);
  call.call(frame, 4, nullptr);
}

void CCastMemberBase::vCallVelmorS(const char* declaration, const char* value) {
  if (!VM::findExport(declaration)) return;
  CEventCommand call(declaration, 4);
  call.setData(declaration);
  String error;
  if (!call.setup(error)) return;
  uint8_t frame[4] = {};
  // A null string is passed as empty. The slot's string handle is released after the call, so the
  // frame holds no string afterwards.
  VM::assignStringSlot(frame, value ? value : "");
  call.call(frame, 4, nullptr);
  VM::assignStringSlotHandle(frame, 0);
}
