// The cinematic skeleton model: class and level text, set-up with the
// evolution list and cloth, the per-frame step (attachments, animation or
// sync, cloth, scaling), drawing, evolution, talking with the jaw, sync,
// animation events and the script natives.

#include "cast/cinematic_skeletal_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "cast/cast_model_shared.h"
#include "framework/dialog_database.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "framework/property_converter.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "effects/particle_fx.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_tweaks.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "cast/flash_event.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;
using CSM = CCinematicSkeletonModel;

int CSM::fileVersion = 2;
CEntityClassType CSM::registryEntry("CCinematicSkeletonModel", &CSM::CreateFunc, &CSM::fileVersion, 2,
                                    &CActor::registryEntry, int(sizeof(CSM)), nullptr);

namespace {

// Builds the actor's local-to-world transform from its position and Euler orientation;
// placeAttachment and syncWithMaster multiply a tag or bone matrix by it to reach world space.
CXForm localToWorld(const CActorBase& actor) {
  CXForm x;
  x.setupLocalToParent(actor.pos, actor.orient);
  return x;
}

// ---- script natives -----------------------------------------------------------------------
// Natives with a result take it at 0 and the object at 4; the others take the
// object at 0 and their arguments after it.

CSM* self(uint8_t* f, int offset, const char* name) { return frameThis<CSM>(f, offset, name); }

// The object is at 0 and the name at 4; setAnimationEx also reads the frame at 8, the channel at
// 12 and the entry and exit tweens at 16 and 20.
void setAnimation_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "setAnimation")) m->setAnimation(frameString(f, 4));
}
void setAnimationEx_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "setAnimationEx"))
    m->setAnimationEx(frameString(f, 4), frameFloat(f, 8), frameInt(f, 12), frameFloat(f, 16), frameFloat(f, 20));
}

}  // namespace

// ---- class --------------------------------------------------------------------------------

CSM::CCinematicSkeletonModel() {
  // These defaults stand until the level text sets them: the model path, and the variant name that
  // setup looks up in the character info file.
  modelInstance = "props\\pot_plant_vase.dfm";
  charInfoVariantName = "standard";
  m_oTalkSound.stop();
  m_oTalkSound.release();
}

CSM::~CCinematicSkeletonModel() {
  m_oTalkSound.stop();
  m_oTalkSound.release();
  // The object owns the cloth simulation and deletes it here.
  delete m_poClothSim;
  m_poClothSim = nullptr;
}

CEntity* CSM::CreateFunc() { return new (std::nothrow) CSM; }

// The slot must lie in 0 to kSlots-1; an empty slot yields null, which process skips.
CVolLite* CSM::getVollite(int slot) const { return m_ahVolLites[slot].ptr(); }
CEmitter* CSM::getEmitter(int slot) const { return m_ahEmitters[slot].ptr(); }

// Replaces the base's sizeof count for the model instance with the instance's reported usage, and
// adds the cloth simulation's size when one exists.
int CSM::getMemorySizeInBytes() {
  return CActor::getMemorySizeInBytes() - int(sizeof(CGameDefModelInstance)) + m_oModelInstance.getMemoryUsage() +
         (m_poClothSim ? int(sizeof(CClothSim)) : 0);
}

// The properties are declared even without a VM, so level text still loads; the script class and
// natives are exported only when the VM is running.
void CSM::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCinematicSkeletonModel", "CActor", -1);
  initClass_IMPL();
}

// Each declaration ties a level-text key to the member's offset, with its data type and editor
// label.
void CSM::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CSM, modelInstance, eDataType_String, "Model file");
  DECLARE_ACTOR_PROPERTY(t, CSM, charInfoFilename, eDataType_String, "Character info file");
  DECLARE_ACTOR_PROPERTY(t, CSM, useCollision, eDataType_int, "Collides ?");
  DECLARE_ACTOR_PROPERTY(t, CSM, eventToRaiseAtSignal, eDataType_CEventCommand,
                         "Event to raise at end of animation signal");
}

// The shared cast_model proxies are instantiated for this class; for the numbered light and
// emitter setters and clearers, the template argument binds names 1 to 4 to slots 0 to 3.
void CSM::initClass_IMPL() {
  const cast_model::SNative natives[] = {
      {"float velmor_startTalking(string dbEntryTag)", cast_model::velmor_startTalking_proxy<CSM>},
      {"int nGetEvolutionLevel()", cast_model::nGetEvolutionLevel_proxy<CSM>},
      {"int nGetEvolutionCount()", cast_model::nGetEvolutionCount_proxy<CSM>},
      {"void vIncreaseEvolutionLevel()", cast_model::vIncreaseEvolutionLevel_proxy<CSM>},
      {"void vResetEvolutionLevel()", cast_model::vResetEvolutionLevel_proxy<CSM>},
      {"void vSetScale(float fScale)", cast_model::vSetScale_proxy<CSM>},
      {"float fGetScale()", cast_model::fGetScale_proxy<CSM>},
      {"void vSetMyVollite1(@CVolLite poVollite, string szTagToAttachTo)", cast_model::vSetMyVollite_proxy<CSM, 0>},
      {"void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", cast_model::vSetMyVollite_proxy<CSM, 1>},
      {"void vSetMyVollite3(@CVolLite poVollite, string szTagToAttachTo)", cast_model::vSetMyVollite_proxy<CSM, 2>},
      {"void vSetMyVollite4(@CVolLite poVollite, string szTagToAttachTo)", cast_model::vSetMyVollite_proxy<CSM, 3>},
      {"void vClearMyVollite1()", cast_model::vClearMyVollite_proxy<CSM, 0>},
      {"void vClearMyVollite2()", cast_model::vClearMyVollite_proxy<CSM, 1>},
      {"void vClearMyVollite3()", cast_model::vClearMyVollite_proxy<CSM, 2>},
      {"void vClearMyVollite4()", cast_model::vClearMyVollite_proxy<CSM, 3>},
      {"void vSetMyEmitter1(@CEmitter poEmitter, string szTagToAttachTo)", cast_model::vSetMyEmitter_proxy<CSM, 0>},
      {"void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", cast_model::vSetMyEmitter_proxy<CSM, 1>},
      {"void vSetMyEmitter3(@CEmitter poEmitter, string szTagToAttachTo)", cast_model::vSetMyEmitter_proxy<CSM, 2>},
      {"void vSetMyEmitter4(@CEmitter poEmitter, string szTagToAttachTo)", cast_model::vSetMyEmitter_proxy<CSM, 3>},
      {"void vClearMyEmitter1()", cast_model::vClearMyEmitter_proxy<CSM, 0>},
      {"void vClearMyEmitter2()", cast_model::vClearMyEmitter_proxy<CSM, 1>},
      {"void vClearMyEmitter3()", cast_model::vClearMyEmitter_proxy<CSM, 2>},
      {"void vClearMyEmitter4()", cast_model::vClearMyEmitter_proxy<CSM, 3>},
      {"string szGetAnimationCurrent()", cast_model::szGetAnimationCurrent_proxy<CSM>},
      {"void setAnimation(string animationName)", setAnimation_proxy},
      {"void setAnimationEx(string animationName, float framenumber, int channelNum, float entryTweenOverride, "
       "float exitTweenOverride)",
       setAnimationEx_proxy},
      {"float getAnimationPct()", cast_model::getAnimationPct_proxy<CSM>},
      {"void vHide()", cast_model::vHide_proxy<CSM>},
      {"void vShow()", cast_model::vShow_proxy<CSM>},
      {"bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)", cast_model::syncWith_proxy<CSM>},
      {"void stopSync()", cast_model::stopSync_proxy<CSM>},
  };
  cast_model::exportNatives("CCinematicSkeletonModel", natives);
}

// ---- level text ---------------------------------------------------------------------------

bool CSM::readPropertyText(const char* key, CInStream& in, String& error) {
  // charInfoVariantName is handled here rather than in the property table; the key is matched
  // without regard to case, and every other key goes to the base reader.
  if (__qel_stricmp(key, "charInfoVariantName") == 0) return CRWBase::readText_String(in, &charInfoVariantName, error);
  return CActorBase::readPropertyText(key, in, error);
}

bool CSM::writeText(CWriter& writer, String& error) {
  if (!CActorBase::writeText(writer, error)) return false;
  COutStream* out = writer.beginProperty("charInfoVariantName", error);
  if (!out) return false;
  // The property is closed even when writing its value fails; either failure makes the whole write
  // fail.
  const bool written = CRWBase::writeText_cstring(*out, charInfoVariantName, error);
  const bool closed = writer.endProperty(error);
  return written && closed;
}

// ---- set-up -------------------------------------------------------------------------------

bool CSM::setup(String& error, CStrList& warnings) {
  // The level's model name is set first; a character info file, when one is named, replaces it
  // with its variant's model.
  m_oModelInstance.setModelName(modelInstance);
  if (!CActorBase::setup(error, warnings)) return false;
  if (charInfoFilename[0]) {
    // A character info file that cannot be loaded fails set-up, as does a variant name the file
    // lacks.
    m_poCharacterInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
    if (!m_poCharacterInfo) return false;
    m_poVariant = m_poCharacterInfo->getVariant(static_cast<const char*>(charInfoVariantName));
    if (!m_poVariant) {
      error += FastString("Error finding variant '%s' in cit file '%s'", static_cast<const char*>(charInfoVariantName),
                          static_cast<const char*>(charInfoFilename));
      return false;
    }
    if (!m_poVariant->cache(error, warnings)) return false;
    m_oModelInstance.setModelName(m_poVariant->modelName);
  }
  if (!m_oModelInstance.setup(this, error, warnings)) return false;
  // vInit runs after the instance is set up but before it is cached; it builds the evolution list
  // and caches every variant of the file.
  vInit();
  if (!m_oModelInstance.cache(error, warnings, true)) return false;
  // The configured variant dresses the model and chooses the cloth; its
  // evolution level is applied at the end.
  if (m_poVariant) {
    if (!m_poCharacterInfo->setupVariantModelInstance(m_poVariant, &m_oModelInstance, error)) return false;
    m_nClothFidelity = m_poVariant->clothFlag;
    // clothFlag is the fidelity level: 0 means no cloth, and any other value must build the
    // simulation or set-up fails.
    if (m_nClothFidelity != 0 &&
        !setupModelCloth(m_poClothSim, m_oModelInstance, "CCinematicSkeletonModel::setup", error))
      return false;
  }
  // A model with a skeleton starts animation 1 from frame 0, unless channel 0 already plays it.
  if (m_oModelInstance.getSkeletonPtr() && m_oModelInstance.channel(0).animation != 1)
    m_oModelInstance.setAnimation(1, 0.0f, -1.0f, 0);
  // Every part whose name begins with "c_" is switched off.
  if (const CDeformableModel* model = m_oModelInstance.getModelPtr())
    for (int i = 0; i < model->partCount; ++i)
      if (std::strncmp(model->parts[i].name, "c_", 2) == 0) m_oModelInstance.setPartStatus(i, false);
  if (m_oModelInstance.getModelPtr()) setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  if (useCollision != 0) flags |= eFlag_Collision;
  // The signal event command is resolved during set-up, and a command that fails to resolve fails
  // set-up.
  if (!eventToRaiseAtSignal.setup(error)) return false;
  // The evolution level, which vInit set to the configured variant's index, is applied last. A
  // failure here is only logged, and set-up still succeeds.
  applyEvolutionLevel("setup");
  // Jaw and talk state start over: the jaw is not ready, its bone index is -1, no talk time is
  // left and no length is pending.
  m_bJawReady = false;
  m_fJawDirection = 1.0f;
  m_fJawAngle = 0.0f;
  m_nJawBone = -1;
  m_fTalkTimeLeft = 0.0f;
  m_bTalkLengthPending = false;
  return true;
}

void CSM::vInit() {
  // Everything is cleared first, so without character info the count stays 0 and
  // vIncreaseEvolutionLevel never changes the level.
  m_nEvolutionCount = 0;
  m_nEvolutionLevel = 0;
  for (const char*& name : m_aszEvolutionNames) name = nullptr;
  if (!m_poCharacterInfo || !charInfoFilename[0]) return;
  m_nEvolutionCount = m_poCharacterInfo->variantCount;
  // The configured variant (whose model the instance was given) stays the
  // one that dresses the model and starts the evolution list: dressing with
  // whichever variant was cached last would fail on another variant's model
  // ("Model name mismatch") and start every model at the file's first look.
  CCharacterInfoVariant* configured = m_poVariant;
  // Only the first kMaxEvolutions variants get names, while the count keeps the file's full total.
  // With 12 variants and a limit of 10, the count is 12 and names exist for levels 0 to 9, so
  // levels 10 and 11 fail in applyEvolutionLevel.
  for (int i = 0; i < m_nEvolutionCount && i < kMaxEvolutions; ++i) {
    CCharacterInfoVariant* variant = m_poCharacterInfo->getVariant(i);
    // A variant that cannot be fetched ends the list early, and the later names stay null.
    if (!variant) break;
    m_aszEvolutionNames[i] = variant->variantName;
    // The starting level is the configured variant's index; a configured third variant gives level
    // 2.
    if (variant == configured) m_nEvolutionLevel = i;
    String ignored;
    CStrList ignoredWarnings;
    // Every listed variant is cached so that evolution can switch to it later; caching errors and
    // warnings are discarded.
    variant->cache(ignored, ignoredWarnings);
  }
  m_poVariant = configured;
}

// Reads the current variant, so the value follows evolution, while processClothSim keeps using the
// fidelity chosen at set-up.
int CSM::getClothFidelity() { return m_poVariant ? m_poVariant->clothFlag : 0; }

// ---- evolution ----------------------------------------------------------------------------

bool CSM::applyEvolutionLevel(const char* caller) {
  // With no character info there is nothing to apply, and this counts as success.
  if (!m_poCharacterInfo) return true;
  const int level = m_nEvolutionLevel;
  // Only the first ten variants have a name: a level beyond them fails
  // rather than apply a name it does not have.
  const char* name = level >= 0 && level < kMaxEvolutions ? m_aszEvolutionNames[level] : nullptr;
  bool applied = false;
  if (name) {
    // The name is written back to charInfoVariantName, so writeText saves the evolved look rather
    // than the configured one.
    charInfoVariantName = name;
    m_poVariant = m_poCharacterInfo->getVariant(name);
    String ignored;
    // Set-up errors from dressing the model are dropped; only the log line below reports the
    // failure.
    applied = m_poVariant && m_poCharacterInfo->setupVariantModelInstance(m_poVariant, &m_oModelInstance, ignored);
  }
  if (!applied)
    REDTEXT(DEBUG_CHANNEL_GENERAL, "%s:Unable to set evo(%d) variant to %s", caller, level, name ? name : "");
  return applied;
}

void CSM::vIncreaseEvolutionLevel() {
  // Stops at the last level: with 3 evolutions, level 2 gives 2 + 1 = 3, which is at least 3, so
  // nothing changes.
  if (m_nEvolutionLevel + 1 >= m_nEvolutionCount) return;
  ++m_nEvolutionLevel;
  applyEvolutionLevel("vIncreaseEvolutionLevel");
}

void CSM::vResetEvolutionLevel() {
  // Level 0 is the file's first variant, which may differ from the configured variant that vInit
  // started from.
  m_nEvolutionLevel = 0;
  applyEvolutionLevel("vResetEvolutionLevel");
}

// ---- the frame ----------------------------------------------------------------------------

void CSM::setPos(const CVector* position, const CMatrix* newRotation) {
  // Every path that moves the actor records the old position first, so processClothSim can turn
  // the frame's movement into a displacement.
  m_vLastPos = pos;
  CActorBase::setPos(position, newRotation);
}

void CSM::processAutonomy(float dt) {
  m_vLastPos = pos;
  CActorBase::processAutonomy(dt);
}

void CSM::processInterpolation(float dt) {
  m_vLastPos = pos;
  CActorBase::processInterpolation(dt);
}

// Tries a tag of the model first, then a skeleton bone of the same name. If neither exists,
// including an empty tag, the attachment takes the actor's own position and orientation, and the
// miss is logged with kind ('V' or 'E') as its label.
void CSM::placeAttachment(CActor* attached, const char* tag, char kind) {
  CXForm tagToBody;
  if (tag[0] && getTagToBodyMatrix(tag, &tagToBody)) {
    attached->setPosObjectToWorld(tagToBody * localToWorld(*this));
    return;
  }
  const CSkeleton* skeleton = m_oModelInstance.getSkeletonPtr();
  const int bone = skeleton && tag[0] ? skeleton->findBoneByName(tag) : -1;
  CVector at = pos;
  CEulerAngles angles = orient;
  if (bone >= 0) {
    // The bone's world position comes from its canonical-to-world transform, and its orientation
    // from its canonical-to-body matrix carried to world space.
    at = m_oModelInstance.getCanonicalToWorldTransform(bone, pos, rotation).getTrans();
    CXForm canonicalToBody;
    m_oModelInstance.getBoneCanonicalToBodyMatrix(bone, canonicalToBody);
    angles = (canonicalToBody * localToWorld(*this)).extractPBH_L2P();
  } else {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCinematicSkeletonModel::process() tag and bone %c %s not found in actor %s", kind,
            tag, getName());
  }
  attached->setPosEulerAngles(&at, &angles);
}

void CSM::process(float dt) {
  for (int i = 0; i < kSlots; ++i)
    if (CActor* light = getVollite(i)) placeAttachment(light, m_aszVolLiteTags[i], 'V');
  for (int i = 0; i < kSlots; ++i)
    if (CActor* emitter = getEmitter(i)) placeAttachment(emitter, m_aszEmitterTags[i], 'E');
  // Under cinematic control, the attachments are still placed but animation, sync, cloth and
  // scaling are skipped; onCinematApplied refreshes the box and steps the cloth instead.
  if (flags & eFlag_CinematControl) return;
  // Root motion never moves the actor.
  m_oModelInstance.accumulatedMovement = CVector(0, 0, 0);
  m_oModelInstance.accumulatedRotation = CQuat(1, 0, 0, 0);
  const bool posed = m_oModelInstance.getSkeletonPtr() != nullptr;
  // A slave takes its master's frame rather than advancing its own clock; a handle index of 0
  // means no master.
  if (m_hMaster.index != 0)
    syncWithMaster(dt);
  else if (posed)
    m_oModelInstance.advance(dt);
  // The pose is rebuilt and the box is taken from it each frame, for both an advanced and a synced
  // animation.
  if (posed) {
    m_oModelInstance.poseToAnimation();
    setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  }
  positionAttachedActors();
  processClothSim(dt);
  // The box, taken from the pose, is scaled only when the scale takes a new value.
  if (m_fScale != 1.0f)
    cast_model::scaleFromRoot(*this, m_oModelInstance, m_fScale, m_fScale, m_fBoxScale,
                              "CCinematicSkeletonModel::process()");
}

// After a cinematic pose, the box is refreshed and the cloth steps by the game's frame time, or by
// 0 when there is no game object.
void CSM::onCinematApplied(bool last) {
  CActorBase::onCinematApplied(last);
  if (m_oModelInstance.getModelPtr()) setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  processClothSim(gGameBase ? gGameBase->m_fFrameTime : 0.0f);
}

void CSM::processClothSim(float dt) {
  // Does nothing unless set-up chose a non-zero fidelity and a simulation exists.
  if (m_nClothFidelity == 0 || !m_poClothSim) return;
  // Each component is the displacement along one of the body's axes.
  const CVector motion = rotation.xformI2B(pos - m_vLastPos);
  stepClothByFidelity(*m_poClothSim, m_nClothFidelity, dt, m_oModelInstance, motion, &pos, &rotation, 1);
}

// ---- drawing ------------------------------------------------------------------------------

bool CSM::addToDisplayList(CDisplayList& list) {
  // A model whose visibility has dropped to zero or below is not drawn and reports nothing added.
  if (m_fVisibility <= 0.0f) return false;
  instance(list);
  const int modelFlags = m_oModelInstance.getDisplayListFlags();
  CDisplayListNode* node = nullptr;
  // When the masked box test gives none of the accepted bits, the model counts as culled and no
  // node is added.
  if (list.checkBox(localBox, modelFlags) & 0x807) {
    SDeformableModelRenderOptions opaque;
    opaque.renderTransparent = false;
    // Without castShadows, only the opaque pass is added. With it, the first node is kept for
    // shadows and loses its transparent flag, and a second, translucent-only node that loses its
    // opaque flag is chained to it.
    node = m_oModelInstance.addToDisplayListNoTrivialReject(list, modelFlags, this, opaque);
    if (node && castShadows) {
      node->flags = (node->flags | kNodeKeepForShadows) & ~uint32_t(kNodeTransparent);
      SDeformableModelRenderOptions translucent;
      translucent.renderOpaque = false;
      if (CDisplayListNode* second = m_oModelInstance.addToDisplayListNoTrivialReject(list, modelFlags, this,
                                                                                     translucent)) {
        second->flags &= ~uint32_t(kNodeOpaque);
        node->chainedNode = second;
      }
    }
    if (node) lastVisibleFrame = gFrameNumber;
  }
  // The instance state set by instance() is restored on both paths, culled or drawn.
  list.instanceRestore();
  return node != nullptr;
}

// ---- scripted animation and attachments ---------------------------------------------------

void CSM::setAnimation(const char* name) { setAnimationEx(name, 0.0f, 0, -1.0f, -1.0f); }

// An unknown name or a model without a skeleton leaves the current animation alone. Channel -1 is
// treated as 0, and the index is stored for getAnimationPct; setAnimation("x") plays from frame 0
// on channel 0 with both tweens at -1.
void CSM::setAnimationEx(const char* name, float frame, int channel, float entryTween, float exitTween) {
  const CSkeleton* skeleton = m_oModelInstance.getSkeletonPtr();
  const int index = skeleton && name ? skeleton->findAnimationByName(name) : -1;
  if (index < 0) return;
  m_nScriptAnimation = index;
  m_oModelInstance.setAnimation(index, frame, channel == -1 ? 0 : channel, entryTween, exitTween);
}

const char* CSM::szGetAnimationCurrent() const {
  const CSkeleton* skeleton = m_oModelInstance.getSkeletonPtr();
  if (!skeleton) return "";
  const int index = m_oModelInstance.channel(0).animation;
  // An index outside the skeleton's animation list gives an empty name rather than an invalid
  // read.
  if (index < 0 || index >= int(skeleton->animationOutputs.size())) return "";
  return skeleton->animationOutputs[size_t(index)]->name;
}

float CSM::getAnimationPct() const {
  // Reports 1.0 until a script has set an animation; after that, it reads that animation's
  // progress on channel 0.
  if (m_nScriptAnimation == -1) return 1.0f;
  return m_oModelInstance.getAnimationPct(m_nScriptAnimation, 0);
}

void CSM::vSetMyVollite(int slot, CVolLite* light, const char* tag) {
  cast_model::setSlot(m_ahVolLites, m_aszVolLiteTags, slot, light, tag);
}

void CSM::vSetMyEmitter(int slot, CEmitter* emitter, const char* tag) {
  cast_model::setSlot(m_ahEmitters, m_aszEmitterTags, slot, emitter, tag);
}

// ---- talking ------------------------------------------------------------------------------

float CSM::startTalking(const char* tag) {
  // The shared helper works on this object's talk sound, time left and pending flag;
  // processPresentationPostPose steps the jaw from the same three members.
  return cast_model::startTalking(*this, {m_oTalkSound, m_fTalkTimeLeft, m_bTalkLengthPending}, tag);
}

void CSM::processPresentationPostPose(float dt) {
  const cast_model::SJaw jaw{m_bJawReady, m_fJawAngle, m_nJawBone, m_fJawDirection};
  cast_model::stepTalkingJaw(m_oModelInstance, {m_oTalkSound, m_fTalkTimeLeft, m_bTalkLengthPending}, jaw, dt);
}

// ---- sync ---------------------------------------------------------------------------------

bool CSM::syncWith(CCinematicSkeletonModel* slave, const char* animationName) {
  // This object becomes the master and the argument the slave. Both skeletons need the named
  // animation; on any miss nothing changes and false is returned.
  if (!slave || !animationName) return false;
  CDeformableModelInstance* slaveModel = slave->getDFMInstancePtr();
  if (!slaveModel) return false;
  const CSkeleton* mine = m_oModelInstance.getSkeletonPtr();
  const CSkeleton* theirs = slaveModel->getSkeletonPtr();
  const int masterAnimation = mine ? mine->findAnimationByName(animationName) : -1;
  const int slaveAnimation = theirs ? theirs->findAnimationByName(animationName) : -1;
  if (masterAnimation < 0 || slaveAnimation < 0) return false;
  // Both models restart the shared animation from frame 0 so that their frames line up from the
  // start.
  m_oModelInstance.setAnimation(masterAnimation, 0.0f, 0.0f, 0);
  slaveModel->setAnimation(slaveAnimation, 0.0f, 0.0f, 0);
  m_hSlave = CEntityHandle<CSM>(slave);
  slave->m_hMaster = CEntityHandle<CSM>(this);
  // The slave's own priority is saved so that stopSync, when the master calls it, can put it back.
  slave->m_nSavedProcessPriority = slave->processPriority;
  slave->processPriority = processPriority + 1;   // processed after its master
  return true;
}

void CSM::stopSync() {
  // Keeps only the heading, clearing the pitch and roll that the slave may have taken from the
  // master's sync tag.
  auto levelOut = [](CSM* model) {
    const CEulerAngles upright(0.0f, model->orient.heading, 0.0f);
    model->setPosEulerAngles(&model->pos, &upright);
  };
  if (CSM* slave = getSlave()) {
    slave->processPriority = slave->m_nSavedProcessPriority;
    levelOut(slave);
    slave->m_hMaster = CEntityHandle<CSM>();
    m_hSlave = CEntityHandle<CSM>();
  } else if (CSM* master = getMaster()) {
    // The slave ends it: its raised priority stays.
    levelOut(this);
    master->m_hSlave = CEntityHandle<CSM>();
    m_hMaster = CEntityHandle<CSM>();
  } else {
    // A partner that was destroyed leaves only a stale handle.
    m_hSlave = CEntityHandle<CSM>();
    m_hMaster = CEntityHandle<CSM>();
  }
}

// Each step sets the slave's channel-0 animation to the master's current frame, then puts the
// slave on the master's "sync" tag when one exists. A master that has gone ends the sync from the
// slave's side.
void CSM::syncWithMaster(float) {
  CSM* master = getMaster();
  if (!master) {
    stopSync();
    return;
  }
  CDeformableModelInstance& theirs = master->m_oModelInstance;
  // A master without a skeleton gives frame 0.
  const float frame = theirs.getSkeletonPtr() ? theirs.channel(0).frame : 0.0f;
  if (m_oModelInstance.getSkeletonPtr())
    m_oModelInstance.setAnimation(m_oModelInstance.channel(0).animation, frame, 0.0f, 0);
  CXForm tagToBody;
  if (theirs.getSkeletonPtr() && theirs.getTagToBodyMatrix("sync", &tagToBody, nullptr, -1)) {
    const CXForm world = tagToBody * localToWorld(*master);
    const CVector at = world.getTrans();
    const CEulerAngles angles = world.extractPBH_L2P();
    setPosEulerAngles(&at, &angles);
  }
}

// ---- animation events ---------------------------------------------------------------------

void CSM::animationEventHandler(const SAnimationEvent* event) {
  if (!event) return;
  // Kinds 0, 1 and 2 go to signal, sound and effect; any other kind is ignored.
  switch (event->kind) {
    case 0: processAnimationSignal(event); break;
    case 1: playSoundEvent(event); break;
    case 2: playEffectEvent(event); break;
    default: break;
  }
}

void CSM::processAnimationSignal(const SAnimationEvent* event) {
  cast_model::raiseAnimationSignal(*this, eventToRaiseAtSignal, event);
}

void CSM::playSoundEvent(const SAnimationEvent* event) {
  const auto* record = reinterpret_cast<const SSoundEventRecord*>(event->data);
  // Each time the event fires, a new random value is compared with the record's probability, so
  // repeated events can play on some passes and not on others.
  if (!record || !record->sound || !(randomUnit() < record->probability)) return;
  const CXForm bodyToWorld = xformFromColumnRotation(pos, rotation);
  HSoundInstance playing;
  // The sound's position comes from a bone index first, then from a tag (falling back to the
  // bounds centre when the tag is missing), and otherwise from the actor itself.
  if (record->bone >= 0) {
    if (record->bone >= m_oModelInstance.getBoneCount()) return;   // a bone the skeleton lacks
    playing = record->sound.start(m_oModelInstance.getBoneOrgInBodySpace(record->bone) * bodyToWorld, this);
  } else if (record->tag[0]) {
    CXForm tagToBody;
    const CVector at = m_oModelInstance.getTagToBodyMatrix(record->tag, &tagToBody, nullptr, -1)
                           ? tagToBody.getTrans() * bodyToWorld
                           : getBoundsCenter();
    playing = record->sound.start(at, this);
  } else {
    playing = record->sound.start(this);
  }
  // The sound plays on by itself.
  playing.release();
}

void CSM::playEffectEvent(const SAnimationEvent* event) {
  const auto* record = reinterpret_cast<const SEffectEventRecord*>(event->data);
  if (!record || !(randomUnit() < record->probability)) return;
  // An effect needs a bone or a tag, so a record with neither does nothing. The effect is attached
  // with pointers to the actor's pos and rotation.
  if (record->bone >= 0) {
    if (record->bone >= m_oModelInstance.getBoneCount()) return;
    const int handle = gFx->startEffect(record->name, 0, true);
    gFx->attachEffectToDeformableModelBone(handle, &m_oModelInstance, &pos, &rotation, record->bone);
  } else if (record->tag[0]) {
    const int handle = gFx->startEffect(record->name, 0, true);
    gFx->attachEffectToDeformableModelTag(handle, &m_oModelInstance, &pos, &rotation, record->tag);
  }
}
