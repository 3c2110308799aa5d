// The cast object: entity class and level text, set-up and evolution levels,
// the frame step, drawing, animation events, cursor, pick-up and talking,
// attached lights and emitters, the song camera, master sync and the script
// natives.

#include "cast/cast_object.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "cast/cast_model_shared.h"
#include "cast/cast_object_shared.h"
#include "cast/cast_object_simple.h"
#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "effects/particle_fx.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CCastObject::fileVersion = 2;
// Registers the class under its script name with its factory, the address of fileVersion, CActor's
// entry as parent and the full object size.
CEntityClassType CCastObject::registryEntry("CCastObject", &CCastObject::CreateFunc, &CCastObject::fileVersion, 2,
                                            &CActor::registryEntry, int(sizeof(CCastObject)), nullptr);

namespace {

using VM = VelmorVirtualMachine;
using O = CCastObject;
using cast_object::writeKey;

// A handle counts as set when it differs from a default-built one; it can be set while ptr()
// yields null, which syncWithMaster handles by calling stopSync.
template <class T>
bool isSet(const CEntityHandle<T>& handle) {
  return !(handle == CEntityHandle<T>());
}

using cast_model::findBone;

// Returns -1 when there is no skeleton or the name is null or empty, otherwise the skeleton's own
// lookup result; every caller treats a negative index as not found.
int findAnimation(const CGameDefModelInstance& model, const char* name) {
  const CSkeleton* skeleton = model.getSkeletonPtr();
  return skeleton && name && name[0] ? skeleton->findAnimationByName(name) : -1;
}

// ---- script natives -----------------------------------------------------------------------
// Natives with a result take it at 0 and the object at 4; the others take the
// object at 0 and their arguments after it.

O* self(uint8_t* f, int offset, const char* name) { return frameThis<O>(f, offset, name); }

// Script string argument sits at offset 4, just after the object; nothing happens when self yields
// no object.
void vSetVariant_proxy(uint8_t* f) {
  if (O* o = self(f, 0, "vSetVariant")) o->vSetVariant(frameString(f, 4));
}

void setAnimation_proxy(uint8_t* f) {
  if (O* o = self(f, 0, "setAnimation")) o->vSetAnimationByName(frameString(f, 4));
}
// Arguments follow the script signature in 4-byte steps: name at 4, frame at 8, channel at 12,
// entry tween at 16, exit tween at 20.
void setAnimationEx_proxy(uint8_t* f) {
  if (O* o = self(f, 0, "setAnimationEx"))
    o->vSetAnimationByNameEx(frameString(f, 4), frameFloat(f, 8), frameInt(f, 12), frameFloat(f, 16),
                             frameFloat(f, 20));
}

}  // namespace

// ---- class --------------------------------------------------------------------------------

CEntity* CCastObject::CreateFunc() { return new (std::nothrow) CCastObject; }

// The model name set here is only a default; setup applies modelInstance again, because level text
// or the property table may replace it first.
CCastObject::CCastObject() {
  modelInstance = "props\\pot_plant_vase.dfm";
  m_oModel.setModelName(modelInstance);
  m_szVariantName = kDefaultVariantName;
  m_oScreenBox.setEmpty();
  m_oVoice.stop();
  m_oVoice.release();
}

// Tears down both sync directions so no partner keeps a handle to this object, putting a slave
// back to the priority syncWith saved; the cloth simulation is owned here and deleted.
CCastObject::~CCastObject() {
  cast_object::unlinkShell(*this);
  // A partner that outlives this object is left unlinked and in its own order.
  if (CCastObject* slave = m_hSyncSlave.ptr()) {
    slave->processPriority = slave->m_nSavedProcessPriority;
    slave->m_hSyncMaster = CEntityHandle<CCastObject>();
  }
  if (CCastObject* master = m_hSyncMaster.ptr()) master->m_hSyncSlave = CEntityHandle<CCastObject>();
  m_oMouseOverFx.kill();
  m_oPickupFx.kill();
  m_oVoice.stop();
  m_oVoice.release();
  delete m_poClothSim;
  m_poClothSim = nullptr;
}

int CCastObject::getMemorySizeInBytes() {
  // Swaps the model instance's static size, counted in the base figure, for the model's reported
  // usage; cloth adds only its struct size.
  int size = CActor::getMemorySizeInBytes() - int(sizeof(CGameDefModelInstance)) + m_oModel.getMemoryUsage();
  if (m_poClothSim) size += int(sizeof(CClothSim));
  return size;
}

// Registration, inheritance and properties run always; the class and its natives are exported only
// once the script machine is up.
void CCastObject::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCastObject", "CActor", -1);
  initClass_IMPL();
}

// Properties go in a fixed order: identity rows, ignoreMissingAnims, shared rows, then this
// class's tail; every row points at a member through offsetof.
void CCastObject::initProperties() {
  using R = CEntityProperty;
  cast_object::addIdentityProperties<O>(registryEntry);
  registryEntry.add(R::eDataType_bool, "ignoreMissingAnims", "ignoreMissingAnims", offsetof(O, ignoreMissingAnims),
                    true, 1);
  cast_object::addSharedProperties<O>(registryEntry);
  const cast_model::SPropertyRow tail[] = {
      {R::eDataType_String, "Model file", "modelInstance", offsetof(O, modelInstance), int(sizeof(String))},
      {R::eDataType_String, "Character info file", "charInfoFilename", offsetof(O, charInfoFilename),
       int(sizeof(String))},
      {R::eDataType_int, "Collides ?", "useCollision", offsetof(O, useCollision), 4},
      {R::eDataType_CEventCommand, "Event to raise at end of animation signal", "eventToRaiseAtSignal",
       offsetof(O, eventToRaiseAtSignal), int(sizeof(CEventCommand))},
  };
  cast_model::addProperties(registryEntry, tail);
}

// Natives export in three groups, in order: the head list, the slot natives, then the tail list;
// each string is the signature scripts see.
void CCastObject::initClass_IMPL() {
  const cast_model::SNative head[] = {
      {"void vPlayerHover()", cast_object::vPlayerHover_proxy<O>},
      {"bool bPickMeup(@CActor poActorToGiveMeTo)", cast_object::bPickMeup_proxy<O>},
      {"float velmor_startTalking(string dbEntryTag)", cast_model::velmor_startTalking_proxy<O>},
      {"void vSetVariant(string variantname)", vSetVariant_proxy},
      {"int nGetEvolutionLevel()", cast_model::nGetEvolutionLevel_proxy<O>},
      {"int nGetEvolutionCount()", cast_model::nGetEvolutionCount_proxy<O>},
      {"void vIncreaseEvolutionLevel()", cast_model::vIncreaseEvolutionLevel_proxy<O>},
      {"void vResetEvolutionLevel()", cast_model::vResetEvolutionLevel_proxy<O>},
      {"void vSetScale(float fScale)", cast_model::vSetScale_proxy<O>},
      {"float fGetScale()", cast_model::fGetScale_proxy<O>},
  };
  cast_model::exportNatives("CCastObject", head);
  cast_model::exportSlotNatives<O>("CCastObject");
  const cast_model::SNative tail[] = {
      {"string szGetAnimationCurrent()", cast_model::szGetAnimationCurrent_proxy<O>},
      {"void setAnimation(string animationName)", setAnimation_proxy},
      {"void setAnimationEx(string animationName, float framenumber, int channelNum, float entryTweenOverride, "
       "float exitTweenOverride)",
       setAnimationEx_proxy},
      {"float getAnimationPct()", cast_model::getAnimationPct_proxy<O>},
      {"void vHide()", cast_model::vHide_proxy<O>},
      {"void vShow()", cast_model::vShow_proxy<O>},
      {"bool syncWith(@CCastObject withWhom, string animationName)", cast_model::syncWith_proxy<O>},
      {"void stopSync()", cast_model::stopSync_proxy<O>},
  };
  cast_model::exportNatives("CCastObject", tail);
}

// ---- level text ---------------------------------------------------------------------------

bool CCastObject::readPropertyText(const char* key, CInStream& in, String& error) {
  // The four text keys are read straight into their strings; all keys compare case-insensitively.
  String* text = nullptr;
  if (__qel_stricmp(key, "charInfoVariantName") == 0) text = &m_szVariantName;
  if (__qel_stricmp(key, "mouseOver_Tag") == 0) text = &m_szMouseOverTag;
  if (__qel_stricmp(key, "Attach_Actor_Tag") == 0) text = &m_szAttachTag;
  if (__qel_stricmp(key, "Shell_Actor_Bone") == 0) text = &m_szShellBone;
  if (text) return CRWBase::readText_String(in, text, error);
  const bool mouseOver = __qel_stricmp(key, "mouseOver_Actor") == 0;
  const bool attach = __qel_stricmp(key, "Attach_Actor") == 0;
  const bool shell = __qel_stricmp(key, "Shell_Actor") == 0;
  // Any key that is not an actor key falls through to the base reader.
  if (!mouseOver && !attach && !shell) return CActorBase::readPropertyText(key, in, error);
  String actorName;
  if (!CRWBase::readText_String(in, &actorName, error)) return false;
  // The actor is looked up once, while the text is read; an empty name or no game base stores
  // null, clearing the field.
  CActor* actor = gGameBase && actorName[0] ? gGameBase->findActorByName(actorName) : nullptr;
  if (mouseOver)
    m_poMouseOverActor = actor;
  else if (attach)
    m_poAttachActor = actor;
  else
    setShellActor(actor);
  return true;
}

// Writes the variant name always and every other key only when set; actor keys are saved as names,
// which readPropertyText resolves back. The first failing write stops the rest.
bool CCastObject::writeText(CWriter& writer, String& error) {
  if (!CActorBase::writeText(writer, error)) return false;
  if (!writeKey(writer, "charInfoVariantName", m_szVariantName, error)) return false;
  if (m_poMouseOverActor && !writeKey(writer, "mouseOver_Actor", m_poMouseOverActor->getName(), error)) return false;
  if (m_szMouseOverTag[0] && !writeKey(writer, "mouseOver_Tag", m_szMouseOverTag, error)) return false;
  if (m_poAttachActor && !writeKey(writer, "Attach_Actor", m_poAttachActor->getName(), error)) return false;
  if (m_szAttachTag[0] && !writeKey(writer, "Attach_Actor_Tag", m_szAttachTag, error)) return false;
  if (CActor* shell = getShellActor())
    if (!writeKey(writer, "Shell_Actor", shell->getName(), error)) return false;
  if (m_szShellBone[0] && !writeKey(writer, "Shell_Actor_Bone", m_szShellBone, error)) return false;
  return true;
}

// ---- set-up and evolution levels -----------------------------------------------------------

bool CCastObject::setup(String& error, CStrList& warnings) {
  // Order matters: the variant's model name overrides modelInstance, vInitVariants needs the
  // character info loaded above, and the variant model instance is set up only after the model is
  // cached.
  m_oModel.setModelName(modelInstance);
  m_oMouseOverFx.setEffectName(mouseOverFxName);
  m_oPickupFx.setEffectName(pickupFxName);
  // The mouse-over actor shows only while the object is hovered.
  if (m_poMouseOverActor && m_poMouseOverActor->isEnabled()) m_poMouseOverActor->enable(false);
  // Mouse-over effect names and the hidden mouse-over actor are in place before the base setup
  // runs.
  if (!CActorBase::setup(error, warnings)) return false;
  if (charInfoFilename[0]) {
    m_poCharInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
    if (!m_poCharInfo) return false;
    m_poVariant = m_poCharInfo->getVariant(static_cast<const char*>(m_szVariantName));
    if (!m_poVariant) {
      // The message is appended, so earlier errors already in the string are kept.
      error += FastString("Error finding variant '%s' in cit file '%s'", static_cast<const char*>(m_szVariantName),
                          static_cast<const char*>(charInfoFilename));
      return false;
    }
    if (!m_poVariant->cache(error, warnings)) return false;
    m_oModel.setModelName(m_poVariant->modelName);
  }
  if (!m_oModel.setup(this, error, warnings)) return false;
  vInitVariants();
  if (!m_oModel.cache(error, warnings, true)) return false;
  if (!cast_object::cacheEffects(*this, error, warnings)) return false;
  if (m_poVariant) {
    if (!m_poCharInfo->setupVariantModelInstance(m_poVariant, &m_oModel, error)) return false;
    m_nClothFidelity = m_poVariant->clothFlag;
    // Cloth is built only for a character-info variant whose cloth flag is non-zero.
    if (m_nClothFidelity != 0 && !setupModelCloth(m_poClothSim, m_oModel, "CCastObject::setup", error)) return false;
  }
  // Only a skinned model gets the start animation, and only when channel 0 is not already on index
  // 1, so a repeated setup does not restart it.
  if (m_oModel.getSkeletonPtr() && m_oModel.nAnimation_GetAnimationIndexCurrent(0) != 1)
    m_oModel.setAnimation(1, 0.0f, -1.0f, 0);
  // Parts named "c_..." are collision helpers, never drawn; the prefix is exact.
  for (int part = 0; part < m_oModel.getPartCount(); ++part) {
    const char* partName = m_oModel.getModelPtr()->part(part).name;
    // The comparison is case-sensitive: a part named "C_box" stays drawn.
    if (std::strncmp(partName, "c_", 2) == 0) m_oModel.setPartStatus(part, false);
  }
  if (m_oModel.getModelPtr()) setBoundingBox(m_oModel.getGoodBoundingBox());
  if (useCollision != 0) flags |= eFlag_Collision;
  if (!onClickEvent.setup(error)) return false;
  // The click event counts as ready only after its setup succeeds.
  m_bClickEventReady = true;
  if (!onArrivalEvent.setup(error)) return false;
  if (!eventToRaiseAtSignal.setup(error)) return false;
  // Failing to apply the evolution variant only logs; setup still succeeds. The name is read only
  // when at least one level exists.
  if (!bApplyEvolutionVariant())
    REDTEXT(DEBUG_CHANNEL_GENERAL, "setup:Unable to set evo(%d) variant to %s", m_nEvolutionLevel,
            m_nEvolutionCount > 0 ? m_aszEvolutionNames[m_nEvolutionLevel] : "");
  // Talking, jaw and hover state restart from rest on every setup.
  m_bJawReady = false;
  m_fJawDirection = 1.0f;
  m_fJawAngle = 0.0f;
  m_nJawBone = -1;
  m_fTalkTime = 0.0f;
  m_bTalkPending = false;
  m_bHovered = false;
  m_oScreenBox.setEmpty();
  // The shell is placed once here so it starts at its bone before the first frame.
  if (getShellActor()) {
    placeShell();
    m_bOwnsShell = true;
  }
  return true;
}

// Builds the evolution list from the character info's variants in order, capped at kMaxEvolutions
// and stopping at the first null one, so levels stay contiguous. Example: variants A, B, C with
// current name "b" gives count 3 and level 1; a name that matches none leaves level 0.
void CCastObject::vInitVariants() {
  m_nEvolutionCount = 0;
  m_nEvolutionLevel = 0;
  if (!m_poCharInfo || !charInfoFilename[0]) return;
  for (int i = 0; i < m_poCharInfo->variantCount && i < kMaxEvolutions; ++i) {
    CCharacterInfoVariant* variant = m_poCharInfo->getVariant(i);
    if (!variant) break;
    m_aszEvolutionNames[i] = variant->variantName;
    String ignored;
    CStrList warnings;
    // Each variant is cached now; its errors and warnings are discarded.
    variant->cache(ignored, warnings);
    if (__qel_stricmp(variant->variantName, m_szVariantName) == 0) m_nEvolutionLevel = i;
    m_nEvolutionCount = i + 1;
  }
}

// Without character info there is nothing to apply, so it reports success; a level outside
// 0..count-1 fails, e.g. count 0 with character info loaded. Setup errors from the variant are
// discarded.
bool CCastObject::bApplyEvolutionVariant() {
  if (!m_poCharInfo) return true;
  if (m_nEvolutionLevel < 0 || m_nEvolutionLevel >= m_nEvolutionCount) return false;
  m_szVariantName = m_aszEvolutionNames[m_nEvolutionLevel];
  m_poVariant = m_poCharInfo->getVariant(static_cast<const char*>(m_szVariantName));
  String scratch;
  return m_poVariant && m_poCharInfo->setupVariantModelInstance(m_poVariant, &m_oModel, scratch);
}

// Matches names case-sensitively, unlike vInitVariants; the loop does not stop, so with duplicate
// names the last match wins. An unknown or null name leaves the level unchanged.
void CCastObject::vSetVariant(const char* name) {
  if (!name) return;
  for (int i = 0; i < m_nEvolutionCount; ++i) {
    if (std::strcmp(m_aszEvolutionNames[i], name) != 0) continue;
    m_nEvolutionLevel = i;
    if (!bApplyEvolutionVariant())
      REDTEXT(DEBUG_CHANNEL_GENERAL, "vSetVariant:Unable to set variant to %s", m_aszEvolutionNames[i]);
  }
}

void CCastObject::vIncreaseEvolutionLevel() {
  // Stays at the top level: with count 3 and level 2 nothing changes.
  if (m_nEvolutionLevel + 1 >= m_nEvolutionCount) return;
  ++m_nEvolutionLevel;
  if (!bApplyEvolutionVariant())
    REDTEXT(DEBUG_CHANNEL_GENERAL, "vIncreaseEvolutionLevel:Unable to set evo(%d) variant to %s", m_nEvolutionLevel,
            m_aszEvolutionNames[m_nEvolutionLevel]);
}

// With character info but no levels, applying level 0 fails and logs with an empty name.
void CCastObject::vResetEvolutionLevel() {
  m_nEvolutionLevel = 0;
  if (!bApplyEvolutionVariant())
    REDTEXT(DEBUG_CHANNEL_GENERAL, "vResetEvolutionLevel:Unable to set evo(%d) variant to %s", m_nEvolutionLevel,
            m_nEvolutionCount > 0 ? m_aszEvolutionNames[0] : "");
}

// Reads the current variant's flag live, whereas m_nClothFidelity keeps the value taken at setup.
int CCastObject::getClothFidelity() { return m_poVariant ? m_poVariant->clothFlag : 0; }

// ---- the frame ----------------------------------------------------------------------------

void CCastObject::setPos(const CVector* position, const CMatrix* matrix) {
  // Recording the target as the previous position makes the next cloth step measure motion from
  // the new place, not from before the jump.
  if (position) m_vPrevPosition = *position;
  CActorBase::setPos(position, matrix);
}

void CCastObject::processAutonomy(float dt) {
  // Saving the pose before the base moves the actor lets processClothSim measure exactly this
  // frame's displacement.
  m_vPrevPosition = pos;
  m_oPrevAngles = orient;
  CActorBase::processAutonomy(dt);
}

void CCastObject::processInterpolation(float dt) {
  m_vPrevPosition = pos;
  m_oPrevAngles = orient;
  CActorBase::processInterpolation(dt);
}

void CCastObject::placeShell() { cast_model::adoptShell(*this, m_oModel, m_szShellBone, m_bShouldShellRelocate); }

// Hover, song camera, shell, attached actor, effects and attachments update first; under cinematic
// control the method stops before animation, and onCinematApplied then refreshes the box and cloth
// instead.
void CCastObject::process(float dt) {
  cast_object::hoverCountdown(*this, dt);
  songCameraStep();
  placeShell();
  // A shell hands its clicks and collisions to its owner.
  if (m_bIsShell) {
    // A shell has no box or collision while it is one, so clicks and collisions reach its owner,
    // and this is redone every frame.
    boxmin_xyz = CVector(0, 0, 0);
    boxmax_xyz = CVector(0, 0, 0);
    flags &= ~uint32_t(eFlag_Collision);
  }
  if (m_poAttachActor) {
    if (!m_szAttachTag[0]) {
      // Without a tag the attached actor takes this object's position and rotation matrix
      // directly.
      m_poAttachActor->setPos(&pos, &rotation);
    } else {
      CXForm world;
      // A tag the model lacks leaves the actor where it is.
      if (m_oModel.bTag_GetTagToWorldMatrix(m_szAttachTag, world)) m_poAttachActor->setPosObjectToWorld(world);
    }
  }
  cast_object::followMouseOverFx(*this, dt);
  cast_object::applyHoverPending(*this);
  cast_object::followPickupFx(*this, dt);
  cast_object::fadeAfterPickup(*this, dt);
  placeAttachments();
  if (flags & eFlag_CinematControl) return;
  // Movement and rotation are cleared before advancing so they hold only this frame's
  // contribution.
  m_oModel.accumulatedMovement = CVector(0, 0, 0);
  m_oModel.accumulatedRotation = quatIdentity;
  if (m_oModel.getSkeletonPtr()) {
    // A slave takes its frame from its master instead of advancing its own clock.
    if (isSet(m_hSyncMaster))
      syncWithMaster(dt);
    else
      m_oModel.advance(dt);
    m_oModel.poseToAnimation();
  }
  if (m_oModel.getModelPtr()) setBoundingBox(m_oModel.getGoodBoundingBox());
  positionAttachedActors();
  processClothSim(dt);
  scaleStep();
}

// Runs on every frame the target and applied scale differ, passing the target and the ratio
// target/applied; the applied value catches up only when the target is back at 1.0. Example:
// applied 1, target 2 passes ratio 2 on each such frame.
void CCastObject::scaleStep() {
  if (m_fAppliedScale == m_fScale) return;
  cast_model::scaleFromRoot(*this, m_oModel, m_fScale, m_fScale / m_fAppliedScale, m_fBoxScale,
                            "CCastObject::process()");
  if (m_fScale == 1.0f) m_fAppliedScale = m_fScale;
}

// Does nothing without cloth fidelity or a simulation.
void CCastObject::processClothSim(float dt) {
  if (m_nClothFidelity == 0 || !m_poClothSim) return;
  // Example: with an identity rotation, a move of one unit along world x gives motion (1, 0, 0).
  const CVector motion = rotation.xformI2B(pos - m_vPrevPosition);   // the transpose turns world into body axes
  stepClothByFidelity(*m_poClothSim, m_nClothFidelity, dt, m_oModel, motion, &pos, &rotation, 0);
}

// Under cinematic control process returns early, so the box and cloth are refreshed here, with a
// zero time step when there is no game base.
void CCastObject::onCinematApplied(bool applied) {
  CActorBase::onCinematApplied(applied);
  if (m_oModel.getModelPtr()) setBoundingBox(m_oModel.getGoodBoundingBox());
  processClothSim(gGameBase ? gGameBase->m_fFrameTime : 0.0f);
}

// ---- drawing ------------------------------------------------------------------------------

bool CCastObject::addToDisplayList(CDisplayList& list) {
  // An invisible object still runs the click box, hover handling and screen box when the hide-me
  // flag is set; otherwise it returns at once.
  if (!(m_fVisibility > 0.0f) && !m_mouseOverAttachedActorHideMe) return false;
  cast_object::repairClickBox(*this);
  CActor* shell = getShellActor();
  auto* shellSimple =
      static_cast<CCastObjectSimple*>(CEntity::cast(shell, CCastObjectSimple::registryEntry.nameHash));
  const uint32_t colour = cast_object::hoverHandling(*this, shellSimple, cast_object::kDebugColourIdle);
  if (sGVarGameDebugGreenBoxes) cast_model::addClickBox(list, *this, boxmin_xyz, boxmax_xyz, colour);
  CDisplayListNode* first = nullptr;
  if (m_fVisibility > 0.0f) {
    instance(list);
    int nodeFlags = m_oModel.getDisplayListFlags();
    // Without shadows bit 0x4 is removed, and unless the object always renders, flags are culled
    // against its local box.
    if (!castShadows) nodeFlags &= ~0x4;
    if (!bRenderAlways) nodeFlags = list.checkBox(localBox, nodeFlags);
    // Nothing is added unless one of the bits in 0x807 survives culling; lastVisibleFrame changes
    // only in that case.
    if (nodeFlags & 0x807) {
      SDeformableModelRenderOptions options;
      options.renderOpaque = true;
      options.renderTransparent = false;
      first = m_oModel.addToDisplayListNoTrivialReject(list, nodeFlags, this, options);
      // With shadows, an opaque node and a second transparent node are both made, and the second
      // is chained from the first.
      if (first && castShadows) {
        first->flags = (first->flags | 0x800u) & ~0x2u;
        first->ownerWord = reinterpret_cast<intptr_t>(m_hSyncMaster.ptr());
        options.renderOpaque = false;
        options.renderTransparent = true;
        if (CDisplayListNode* second = m_oModel.addToDisplayListNoTrivialReject(list, nodeFlags, this, options)) {
          second->flags &= ~0x1u;
          first->chainedNode = second;
        }
      }
      lastVisibleFrame = gFrameNumber;
    }
    list.instanceRestore();
  }
  // The screen box refreshes on every drawn or hide-me frame; the result is true only when the
  // first node was added.
  vUpdateScreenSpaceBoundingBox();
  return first != nullptr;
}

// ---- animation events ---------------------------------------------------------------------

void CCastObject::processAnimationSignal(const SAnimationEvent* event) {
  cast_model::raiseAnimationSignal(*this, eventToRaiseAtSignal, event);
}

// Kind 0 raises the signal event, kind 1 plays a sound, kind 2 starts an effect, and any other
// kind is ignored.
void CCastObject::animationEventHandler(const SAnimationEvent* event) {
  if (!event) return;
  if (event->kind == 0) {
    processAnimationSignal(event);
    return;
  }
  if (event->kind != 1 && event->kind != 2) return;
  // Built once from position and rotation matrix and shared by the bone and tag cases.
  const CXForm toWorld = xformFromColumnRotation(pos, rotation);
  if (event->kind == 1) {
    const auto* record = reinterpret_cast<const SSoundEventRecord*>(event->data);
    // The record plays only when the random draw falls below its probability, so a probability of
    // 0 never plays.
    if (!record || !(randomUnit() < record->probability) || !record->sound) return;
    if (record->bone >= 0) {
      if (record->bone >= m_oModel.getBoneCount()) return;   // a bone the skeleton does not have
      record->sound.start(m_oModel.getBoneOrgInBodySpace(record->bone) * toWorld, this);
    } else if (record->tag[0]) {
      CXForm tagToBody;
      const CVector at = m_oModel.getTagToBodyMatrix(record->tag, &tagToBody, nullptr, -1)
                             ? tagToBody.getTrans() * toWorld
                             : getBoundsCenter();
      record->sound.start(at, this);
    } else {
      record->sound.start(this);
    }
    return;
  }
  // Effects need a bone in range or a tag; a record with neither starts nothing.
  const auto* record = reinterpret_cast<const SEffectEventRecord*>(event->data);
  if (!record || !(randomUnit() < record->probability)) return;
  if (record->bone >= 0) {
    if (record->bone >= m_oModel.getBoneCount()) return;
    const int handle = gFx->startEffect(record->name, 0, true);
    gFx->attachEffectToDeformableModelBone(handle, &m_oModel, &pos, &rotation, record->bone);
  } else if (record->tag[0]) {
    const int handle = gFx->startEffect(record->name, 0, true);
    gFx->attachEffectToDeformableModelTag(handle, &m_oModel, &pos, &rotation, record->tag);
  }
}

// ---- cursor, pick-up and talking ----------------------------------------------------------

void CCastObject::vUpdateScreenSpaceBoundingBox() { cast_object::updateScreenBox(*this); }

void CCastObject::vOnCursorHoverOn() { cast_object::hoverOn(*this); }

void CCastObject::vOnCursorHoverOff() { cast_object::hoverOff(*this); }

void CCastObject::vOnCursorClick() { cast_object::click(*this); }

bool CCastObject::bPickMeUpToActor(CActor* receiver) { return cast_object::pickUp(*this, receiver); }

// The reply timing comes from the shared line timer that jawStep also reads.
float CCastObject::startTalking(const char* tag) {
  return cast_model::startTalking(*this, cast_object::lineTimer(*this), tag);
}

// Runs after posing, so the mouse-over actor follows the final pose, and only while it is enabled
// and owned by this object; this path uses Euler angles, whereas process uses the rotation matrix.
void CCastObject::processPresentationPostPose(float dt) {
  CActor* actor = m_poMouseOverActor;
  if (actor && actor->isEnabled() && actor->getMouseOverOwner() == this) {
    if (!m_szMouseOverTag[0]) {
      actor->setPosEulerAngles(&pos, &orient);
    } else {
      CXForm world;
      // A tag the model lacks leaves the actor where it is.
      if (m_oModel.bTag_GetTagToWorldMatrix(m_szMouseOverTag, world)) actor->setPosObjectToWorld(world);
    }
  }
  jawStep(dt);
}

void CCastObject::jawStep(float dt) {
  const cast_model::SJaw jaw{m_bJawReady, m_fJawAngle, m_nJawBone, m_fJawDirection};
  cast_model::stepTalkingJaw(m_oModel, cast_object::lineTimer(*this), jaw, dt);
}

// ---- script animations --------------------------------------------------------------------

const char* CCastObject::szGetAnimationCurrent() const {
  // Returns an empty string for no skeleton, an index outside the outputs array or a null output
  // slot; only then is the model asked for the name.
  const CSkeleton* skeleton = m_oModel.getSkeletonPtr();
  if (!skeleton) return "";
  const int index = m_oModel.nAnimation_GetAnimationIndexCurrent(0);
  if (index < 0 || index >= int(skeleton->animationOutputs.size()) || !skeleton->animationOutputs[size_t(index)])
    return "";
  return m_oModel.szAnimation_GetAnimationCurrent(0);
}

// An unknown name changes nothing; m_nCurrentAnimation is what getAnimationPct reads.
void CCastObject::vSetAnimationByName(const char* name) {
  const int index = findAnimation(m_oModel, name);
  if (index < 0) return;
  m_nCurrentAnimation = index;
  m_oModel.setAnimation(index, 0.0f, -1.0f, 0);
}

void CCastObject::vSetAnimationByNameEx(const char* name, float frame, int channel, float entryTween,
                                        float exitTween) {
  const int index = findAnimation(m_oModel, name);
  if (index < 0) return;
  // The index is stored before the channel check, so a rejected channel still changes what
  // getAnimationPct reports.
  m_nCurrentAnimation = index;
  // -1 selects channel 0, and any other value outside 0..2 is ignored.
  if (channel == -1) channel = 0;
  if (channel < 0 || channel > 2) return;   // the model has three channels
  m_oModel.setAnimation(index, frame, channel, entryTween, exitTween);
}

// No animation chosen reports 1.0, as if done; progress is always read from channel 0.
float CCastObject::getAnimationPct() const {
  if (m_nCurrentAnimation < 0) return 1.0f;
  return m_oModel.getAnimationPct(m_nCurrentAnimation, 0);
}

// ---- attachments --------------------------------------------------------------------------

void CCastObject::vSetMyVollite(int slot, CVolLite* light, const char* tag) {
  cast_model::setSlot(m_ahVolLites, m_aszVolLiteTags, slot, light, tag);
}

void CCastObject::vSetMyEmitter(int slot, CEmitter* emitter, const char* tag) {
  cast_model::setSlot(m_ahEmitters, m_aszEmitterTags, slot, emitter, tag);
}

// Each light and emitter goes to its tag on this object if found, else to a bone of the same name,
// else to the object's origin with a log line; lights are placed before emitters.
void CCastObject::placeAttachments() {
  auto place = [this](CActor* actor, const char* tag, const char* kind) {
    CXForm tagToBody;
    tagToBody.identity();
    // An empty tag skips the tag lookup and goes on to the bone search.
    if (tag[0] && getTagToBodyMatrix(tag, &tagToBody)) {
      CXForm localToWorld;
      localToWorld.setupLocalToParent(pos, orient);
      actor->setPosObjectToWorld(tagToBody * localToWorld);
      return;
    }
    const int bone = findBone(m_oModel, tag);
    if (bone >= 0) {
      cast_model::placeAtBone(*actor, m_oModel, bone, *this);
      return;
    }
    actor->setPosEulerAngles(&pos, &orient);
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastObject::process() tag and bone %s %s not found in actor %s", kind, tag,
            getName());
  };
  for (int i = 0; i < kAttachSlots; ++i)
    if (CVolLite* light = m_ahVolLites[i].ptr()) place(light, m_aszVolLiteTags[i], "V");
  for (int i = 0; i < kAttachSlots; ++i)
    if (CEmitter* emitter = m_ahEmitters[i].ptr()) place(emitter, m_aszEmitterTags[i], "E");
}

// ---- the song camera ----------------------------------------------------------------------

void CCastObject::vControlBySong(bool controlled) {
  // Turning song control off drops the measure array; the array is the song block's own, not a
  // copy.
  if (!controlled) {
    m_bControlledBySong = false;
    m_nSongMeasureCount = 0;
    m_poSongMeasures = nullptr;
    return;
  }
  m_bControlledBySong = true;
  // With no song block the flag is set but there are no measures, so nGetCameraAnimFromSongBlock
  // returns -1.
  if (!wg_poSongMoveBlock) return;
  m_nSongMeasureCount = wg_poSongMoveBlock->m_nNumMeasures;
  m_poSongMeasures = wg_poSongMoveBlock->m_poMeasures;
  // The first camera pose the skeleton knows holds, frozen, until the song moves it.
  for (int i = 0; m_poSongMeasures && i < m_nSongMeasureCount; ++i) {
    const int index = findAnimation(m_oModel, m_poSongMeasures[i].szCameraAnimation);
    if (index < 0) continue;
    // Played at speed 0, so the pose holds until songCameraStep starts a measure's camera
    // animation.
    m_oModel.bAnimation_PlayByIndex(index, 0, true, 0.0f, 0.0f, 0.0f, -2);
    break;
  }
}

// Looks at the next measure, currentMeasure + 1; the fail camera is used only when that measure
// checks its end and the song is failing.
int CCastObject::nGetCameraAnimFromSongBlock() {
  if (!wg_poSongMoveBlock || !m_poSongMeasures) return -1;
  const int n = wg_poSongMoveBlock->currentMeasure + 1;
  if (n < 0 || n >= m_nSongMeasureCount) return -1;
  const SSongMoveBlock& measure = m_poSongMeasures[n];
  const bool failing = measure.bCheckEnd && wg_poSongMoveBlock->m_bFailing;
  int index = failing ? measure.nFailCameraAnimation : measure.nCameraAnimation;
  // The name resolves on this skeleton each time; the measure keeps its mark.
  if (index == kSongAnimationNamed)
    index = findAnimation(m_oModel, failing ? measure.szFailCameraAnimation : measure.szCameraAnimation);
  if (index >= 0) {
    const float base = wg_poSongMoveBlock->fGetBaseAnimSpeed();
    const float own = failing ? measure.fFailCameraAnimationBaseAnimSpeed : measure.fCameraAnimationBaseAnimSpeed;
    // A measure's own speed counts only above -1, otherwise the block's base speed is used; the
    // same goes for BPM above 0. Example: BPM 120, own -1, base 60 gives 120 / 60 = 2.
    const float divisor = own > -1.0f ? own : base;
    const float beats = measure.fBPM > 0.0f ? measure.fBPM : base;
    // No speed to divide by gives no rate: the last one stays.
    if (divisor > 0.0f) m_fCameraAnimSpeed = beats / divisor;
  }
  return index;
}

// Fires only on the frame a beat is crossed into the last beat of the measure, e.g. beat 3 of 4,
// so the next measure's camera starts during the current one.
void CCastObject::songCameraStep() {
  const CSongMoveBlockActor* song = wg_poSongMoveBlock;
  if (!m_bControlledBySong || !song || !song->m_bBeatCrossed || song->currentBeat != song->beatsPerMeasure - 1)
    return;
  const int index = nGetCameraAnimFromSongBlock();
  if (index < 0) return;
  const int n = song->currentMeasure + 1;
  float tween = 0.0f;
  if (m_poSongMeasures && n >= 0 && n < m_nSongMeasureCount) {
    const SSongMoveBlock& measure = m_poSongMeasures[n];
    tween = measure.bCheckEnd && song->m_bFailing ? measure.fFailCameraAnimationBlendIn
                                                  : measure.fCameraAnimationBlendIn;
  }
  // The rate from nGetCameraAnimFromSongBlock is scaled by the slow-motion value.
  m_oModel.bAnimation_PlayByIndex(index, 0, true, tween, 0.0f, m_fCameraAnimSpeed * sGVar_fSlowMotion, -2);
}

// ---- master sync --------------------------------------------------------------------------

bool CCastObject::syncWith(CCastObject* slave, const char* animation) {
  // Refuses a null slave, one without a model, a loop or a name either skeleton lacks; on success
  // both start the named animation at frame 0.
  if (!slave || !slave->m_oModel.getModelPtr()) return false;
  // A slave that is this object or one of its masters would follow itself
  // round the circle, climbing its own sync tag every frame.
  int depth = 0;
  // Example: if A is B's master, B.syncWith(A) walks B then A, meets the slave and refuses; the
  // walk stops after 1024 steps.
  for (const CCastObject* master = this; master && depth < 1024; master = master->getSyncMaster(), ++depth)
    if (master == slave) return false;
  const int own = findAnimation(m_oModel, animation);
  const int theirs = findAnimation(slave->m_oModel, animation);
  if (own < 0 || theirs < 0) return false;
  m_oModel.setAnimation(own, 0.0f, 0.0f, 0);
  slave->m_oModel.setAnimation(theirs, 0.0f, 0.0f, 0);
  m_hSyncSlave = CEntityHandle<CCastObject>(slave);
  slave->m_hSyncMaster = CEntityHandle<CCastObject>(this);
  // The slave's priority is saved before it is set to one above the master's, so stopSync and the
  // destructor can restore it.
  slave->m_nSavedProcessPriority = slave->processPriority;
  slave->processPriority = processPriority + 1;
  return true;
}

// Works from either side: the slave, this object or its partner, is stood upright on its heading
// with its position kept, and both links are cleared.
void CCastObject::stopSync() {
  if (CCastObject* slave = m_hSyncSlave.ptr()) {
    slave->processPriority = slave->m_nSavedProcessPriority;
    const CEulerAngles upright(0.0f, slave->orient.heading, 0.0f);
    slave->setPosEulerAngles(nullptr, &upright);
    slave->m_hSyncMaster = CEntityHandle<CCastObject>();
    m_hSyncSlave = CEntityHandle<CCastObject>();
  } else if (CCastObject* master = m_hSyncMaster.ptr()) {
    const CEulerAngles upright(0.0f, orient.heading, 0.0f);
    setPosEulerAngles(nullptr, &upright);
    master->m_hSyncSlave = CEntityHandle<CCastObject>();
    m_hSyncMaster = CEntityHandle<CCastObject>();
  }
  // A partner that is gone leaves nothing to undo but the link.
  if (!m_hSyncSlave.ptr()) m_hSyncSlave = CEntityHandle<CCastObject>();
  if (!m_hSyncMaster.ptr()) m_hSyncMaster = CEntityHandle<CCastObject>();
}

// A master that is gone ends the sync through stopSync; otherwise the slave copies the master's
// channel 0 frame into its own current animation.
void CCastObject::syncWithMaster(float) {
  CCastObject* master = m_hSyncMaster.ptr();
  if (!master) {
    stopSync();
    return;
  }
  const float frame = master->m_oModel.getModelPtr() ? master->m_oModel.channel(0).frame : 0.0f;
  const int animation = m_oModel.nAnimation_GetAnimationIndexCurrent(0);
  if (animation >= 0) m_oModel.setAnimation(animation, frame, 0.0f, 0);
  CXForm tagToBody;
  // Without a "sync" tag on the master the slave keeps its position and orientation.
  if (master->m_oModel.getModelPtr() && master->m_oModel.getTagToBodyMatrix("sync", &tagToBody, nullptr, -1)) {
    CXForm masterToWorld;
    masterToWorld.setupLocalToParent(master->pos, master->orient);
    const CXForm world = tagToBody * masterToWorld;
    const CVector at = world.getTrans();
    const CEulerAngles angles = world.extractPBH_L2P();
    setPosEulerAngles(&at, &angles);
  }
}

// Slot must lie in 0..kAttachSlots-1; there is no range check here.
CVolLite* CCastObject::getVollite(int slot) const { return m_ahVolLites[slot].ptr(); }

CEmitter* CCastObject::getEmitter(int slot) const { return m_ahEmitters[slot].ptr(); }
