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
#include "core/dialog_database.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/property_converter.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "core/tagged_text.h"
#include "effects/particle_fx.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game_tweaks.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "ui/flash_event.h"
#include "ui/overlay.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;
using CSM = CCinematicSkeletonModel;

int CSM::fileVersion = 2;
CEntityClassType CSM::registryEntry("CCinematicSkeletonModel", &CSM::CreateFunc, &CSM::fileVersion, 2,
                                    &CActor::registryEntry, int(sizeof(CSM)), nullptr);

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// The jaw's fold into [0, max] takes a step or two per frame; a frame time
// or tweak far out of range must not spin here.
constexpr int kMaxJawFolds = 1000;

void copyTag(char (&slot)[CSM::kTagSize], const char* tag) {
  std::snprintf(slot, sizeof slot, "%s", tag ? tag : "");
}

CXForm localToWorld(const CActorBase& actor) {
  CXForm x;
  x.setupLocalToParent(actor.pos, actor.orient);
  return x;
}

// ---- script natives -----------------------------------------------------------------------
// Natives with a result take it at 0 and the object at 4; the others take the
// object at 0 and their arguments after it.

CSM* self(uint8_t* f, int offset, const char* name) { return frameThis<CSM>(f, offset, name); }

void velmor_startTalking_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "velmor_startTalking")) setFrameFloat(f, 0, m->startTalking(frameString(f, 8)));
}
void nGetEvolutionLevel_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "nGetEvolutionLevel")) setFrameInt(f, 0, m->m_nEvolutionLevel);
}
void nGetEvolutionCount_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "nGetEvolutionCount")) setFrameInt(f, 0, m->m_nEvolutionCount);
}
void vIncreaseEvolutionLevel_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "vIncreaseEvolutionLevel")) m->vIncreaseEvolutionLevel();
}
void vResetEvolutionLevel_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "vResetEvolutionLevel")) m->vResetEvolutionLevel();
}
void vSetScale_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "vSetScale")) m->m_fScale = frameFloat(f, 4);
}
void fGetScale_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "fGetScale")) setFrameFloat(f, 0, m->m_fScale);
}

template <int N>
void vSetMyVollite_proxy(uint8_t* f) {
  static const char* const names[] = {"vSetMyVollite1", "vSetMyVollite2", "vSetMyVollite3", "vSetMyVollite4"};
  if (CSM* m = self(f, 0, names[N])) m->vSetMyVollite(N, frameEntityAs<CVolLite>(f, 4), frameString(f, 8));
}
template <int N>
void vClearMyVollite_proxy(uint8_t* f) {
  static const char* const names[] = {"vClearMyVollite1", "vClearMyVollite2", "vClearMyVollite3", "vClearMyVollite4"};
  if (CSM* m = self(f, 0, names[N])) m->vSetMyVollite(N, nullptr, nullptr);
}
template <int N>
void vSetMyEmitter_proxy(uint8_t* f) {
  static const char* const names[] = {"vSetMyEmitter1", "vSetMyEmitter2", "vSetMyEmitter3", "vSetMyEmitter4"};
  if (CSM* m = self(f, 0, names[N])) m->vSetMyEmitter(N, frameEntityAs<CEmitter>(f, 4), frameString(f, 8));
}
template <int N>
void vClearMyEmitter_proxy(uint8_t* f) {
  static const char* const names[] = {"vClearMyEmitter1", "vClearMyEmitter2", "vClearMyEmitter3", "vClearMyEmitter4"};
  if (CSM* m = self(f, 0, names[N])) m->vSetMyEmitter(N, nullptr, nullptr);
}

void szGetAnimationCurrent_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "szGetAnimationCurrent")) setFrameString(f, 0, m->szGetAnimationCurrent());
}
void setAnimation_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "setAnimation")) m->setAnimation(frameString(f, 4));
}
void setAnimationEx_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "setAnimationEx"))
    m->setAnimationEx(frameString(f, 4), frameFloat(f, 8), frameInt(f, 12), frameFloat(f, 16), frameFloat(f, 20));
}
void getAnimationPct_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "getAnimationPct")) setFrameFloat(f, 0, m->getAnimationPct());
}
void vHide_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "vHide")) m->m_fVisibility = 0.0f;
}
void vShow_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "vShow")) m->m_fVisibility = 1.0f;
}
void syncWith_proxy(uint8_t* f) {
  if (CSM* m = self(f, 4, "syncWith")) setFrameBool(f, 0, m->syncWith(frameEntityAs<CSM>(f, 8), frameString(f, 12)));
}
void stopSync_proxy(uint8_t* f) {
  if (CSM* m = self(f, 0, "stopSync")) m->stopSync();
}

}  // namespace

// ---- class --------------------------------------------------------------------------------

CSM::CCinematicSkeletonModel() {
  modelInstance = "props\\pot_plant_vase.dfm";
  charInfoVariantName = "standard";
  m_oTalkSound.stop();
  m_oTalkSound.release();
}

CSM::~CCinematicSkeletonModel() {
  m_oTalkSound.stop();
  m_oTalkSound.release();
  delete m_poClothSim;
  m_poClothSim = nullptr;
}

CEntity* CSM::CreateFunc() { return new (std::nothrow) CSM; }

CVolLite* CSM::getVollite(int slot) const { return m_ahVolLites[slot].ptr(); }
CEmitter* CSM::getEmitter(int slot) const { return m_ahEmitters[slot].ptr(); }

int CSM::getMemorySizeInBytes() {
  return CActor::getMemorySizeInBytes() - int(sizeof(CGameDefModelInstance)) + m_oModelInstance.getMemoryUsage() +
         (m_poClothSim ? int(sizeof(CClothSim)) : 0);
}

void CSM::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCinematicSkeletonModel", "CActor", -1);
  initClass_IMPL();
}

void CSM::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CSM, modelInstance, eDataType_String, "Model file");
  DECLARE_ACTOR_PROPERTY(t, CSM, charInfoFilename, eDataType_String, "Character info file");
  DECLARE_ACTOR_PROPERTY(t, CSM, useCollision, eDataType_int, "Collides ?");
  DECLARE_ACTOR_PROPERTY(t, CSM, eventToRaiseAtSignal, eDataType_CEventCommand,
                         "Event to raise at end of animation signal");
}

void CSM::initClass_IMPL() {
  const struct {
    const char* declaration;
    VelmorNativeFunction proxy;
  } natives[] = {
      {"float velmor_startTalking(string dbEntryTag)", velmor_startTalking_proxy},
      {"int nGetEvolutionLevel()", nGetEvolutionLevel_proxy},
      {"int nGetEvolutionCount()", nGetEvolutionCount_proxy},
      {"void vIncreaseEvolutionLevel()", vIncreaseEvolutionLevel_proxy},
      {"void vResetEvolutionLevel()", vResetEvolutionLevel_proxy},
      {"void vSetScale(float fScale)", vSetScale_proxy},
      {"float fGetScale()", fGetScale_proxy},
      {"void vSetMyVollite1(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<0>},
      {"void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<1>},
      {"void vSetMyVollite3(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<2>},
      {"void vSetMyVollite4(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<3>},
      {"void vClearMyVollite1()", vClearMyVollite_proxy<0>},
      {"void vClearMyVollite2()", vClearMyVollite_proxy<1>},
      {"void vClearMyVollite3()", vClearMyVollite_proxy<2>},
      {"void vClearMyVollite4()", vClearMyVollite_proxy<3>},
      {"void vSetMyEmitter1(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<0>},
      {"void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<1>},
      {"void vSetMyEmitter3(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<2>},
      {"void vSetMyEmitter4(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<3>},
      {"void vClearMyEmitter1()", vClearMyEmitter_proxy<0>},
      {"void vClearMyEmitter2()", vClearMyEmitter_proxy<1>},
      {"void vClearMyEmitter3()", vClearMyEmitter_proxy<2>},
      {"void vClearMyEmitter4()", vClearMyEmitter_proxy<3>},
      {"string szGetAnimationCurrent()", szGetAnimationCurrent_proxy},
      {"void setAnimation(string animationName)", setAnimation_proxy},
      {"void setAnimationEx(string animationName, float framenumber, int channelNum, float entryTweenOverride, "
       "float exitTweenOverride)",
       setAnimationEx_proxy},
      {"float getAnimationPct()", getAnimationPct_proxy},
      {"void vHide()", vHide_proxy},
      {"void vShow()", vShow_proxy},
      {"bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)", syncWith_proxy},
      {"void stopSync()", stopSync_proxy},
  };
  for (const auto& n : natives) VM::exportNativeFunction("CCinematicSkeletonModel", n.declaration, n.proxy);
}

// ---- level text ---------------------------------------------------------------------------

bool CSM::readPropertyText(const char* key, CInStream& in, String& error) {
  if (__qel_stricmp(key, "charInfoVariantName") == 0) return CRWBase::readText_String(in, &charInfoVariantName, error);
  return CActorBase::readPropertyText(key, in, error);
}

bool CSM::writeText(CWriter& writer, String& error) {
  if (!CActorBase::writeText(writer, error)) return false;
  COutStream* out = writer.beginProperty("charInfoVariantName", error);
  if (!out) return false;
  const bool written = CRWBase::writeText_cstring(*out, charInfoVariantName, error);
  const bool closed = writer.endProperty(error);
  return written && closed;
}

// ---- set-up -------------------------------------------------------------------------------

bool CSM::setup(String& error, CStrList& warnings) {
  m_oModelInstance.setModelName(modelInstance);
  if (!CActorBase::setup(error, warnings)) return false;
  if (charInfoFilename[0]) {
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
  vInit();
  if (!m_oModelInstance.cache(error, warnings, true)) return false;
  // The configured variant dresses the model and chooses the cloth; its
  // evolution level is applied at the end.
  if (m_poVariant) {
    if (!m_poCharacterInfo->setupVariantModelInstance(m_poVariant, &m_oModelInstance, error)) return false;
    m_nClothFidelity = m_poVariant->clothFlag;
    if (m_nClothFidelity != 0) {
      if (!m_poClothSim) m_poClothSim = new (std::nothrow) CClothSim;
      if (!m_poClothSim) GTFO("CCinematicSkeletonModel::setup - Out of memory allocating cloth sim");
      char clothName[sizeof m_oModelInstance.modelName];
      std::snprintf(clothName, sizeof clothName, "%s", m_oModelInstance.modelName);
      changeExtension(clothName, ".jug", int(sizeof clothName));
      if (!m_poClothSim->load(clothName, error)) return false;
      if (!m_poClothSim->setup(m_oModelInstance, error)) return false;
    }
  }
  if (m_oModelInstance.getSkeletonPtr() && m_oModelInstance.channel(0).animation != 1)
    m_oModelInstance.setAnimation(1, 0.0f, -1.0f, 0);
  if (const CDeformableModel* model = m_oModelInstance.getModelPtr())
    for (int i = 0; i < model->partCount; ++i)
      if (std::strncmp(model->parts[i].name, "c_", 2) == 0) m_oModelInstance.setPartStatus(i, false);
  if (m_oModelInstance.getModelPtr()) setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  if (useCollision != 0) flags |= eFlag_Collision;
  if (!eventToRaiseAtSignal.setup(error)) return false;
  applyEvolutionLevel("setup");
  m_bJawReady = false;
  m_fJawDirection = 1.0f;
  m_fJawAngle = 0.0f;
  m_nJawBone = -1;
  m_fTalkTimeLeft = 0.0f;
  m_bTalkLengthPending = false;
  return true;
}

void CSM::vInit() {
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
  for (int i = 0; i < m_nEvolutionCount && i < kMaxEvolutions; ++i) {
    CCharacterInfoVariant* variant = m_poCharacterInfo->getVariant(i);
    if (!variant) break;
    m_aszEvolutionNames[i] = variant->variantName;
    if (variant == configured) m_nEvolutionLevel = i;
    String ignored;
    CStrList ignoredWarnings;
    variant->cache(ignored, ignoredWarnings);
  }
  m_poVariant = configured;
}

int CSM::getClothFidelity() { return m_poVariant ? m_poVariant->clothFlag : 0; }

// ---- evolution ----------------------------------------------------------------------------

bool CSM::applyEvolutionLevel(const char* caller) {
  if (!m_poCharacterInfo) return true;
  const int level = m_nEvolutionLevel;
  // Only the first ten variants have a name: a level beyond them fails
  // rather than apply a name it does not have.
  const char* name = level >= 0 && level < kMaxEvolutions ? m_aszEvolutionNames[level] : nullptr;
  bool applied = false;
  if (name) {
    charInfoVariantName = name;
    m_poVariant = m_poCharacterInfo->getVariant(name);
    String ignored;
    applied = m_poVariant && m_poCharacterInfo->setupVariantModelInstance(m_poVariant, &m_oModelInstance, ignored);
  }
  if (!applied)
    REDTEXT(DEBUG_CHANNEL_GENERAL, "%s:Unable to set evo(%d) variant to %s", caller, level, name ? name : "");
  return applied;
}

void CSM::vIncreaseEvolutionLevel() {
  if (m_nEvolutionLevel + 1 >= m_nEvolutionCount) return;
  ++m_nEvolutionLevel;
  applyEvolutionLevel("vIncreaseEvolutionLevel");
}

void CSM::vResetEvolutionLevel() {
  m_nEvolutionLevel = 0;
  applyEvolutionLevel("vResetEvolutionLevel");
}

// ---- the frame ----------------------------------------------------------------------------

void CSM::setPos(const CVector* position, const CMatrix* newRotation) {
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
  if (flags & eFlag_CinematControl) return;
  // Root motion never moves the actor.
  m_oModelInstance.accumulatedMovement = CVector(0, 0, 0);
  m_oModelInstance.accumulatedRotation = CQuat(1, 0, 0, 0);
  const bool posed = m_oModelInstance.getSkeletonPtr() != nullptr;
  if (m_hMaster.index != 0)
    syncWithMaster(dt);
  else if (posed)
    m_oModelInstance.advance(dt);
  if (posed) {
    m_oModelInstance.poseToAnimation();
    setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  }
  positionAttachedActors();
  processClothSim(dt);
  if (m_fScale == 1.0f) return;
  // The pose is rebuilt from the animations each frame, so the root is
  // scaled after every pose; the box, taken from the pose, only when the
  // scale takes a new value.
  const int root = posed ? m_oModelInstance.getSkeletonPtr()->findBoneByName("d_root") : -1;
  if (root < 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCinematicSkeletonModel::process() bone %s not found in actor %s for Scaling",
            "d_root", getName());
    return;
  }
  m_oModelInstance.setBoneScale(root, CVector(m_fScale, m_fScale, m_fScale));
  m_oModelInstance.setBoneOrgInParentBoneSpace(root, m_oModelInstance.getBoneOrgInParentBoneSpace(root) * m_fScale);
  if (m_fBoxScale != m_fScale) {
    CBoundingBox3D box = localBox;
    box.scale(m_fScale);
    setBoundingBox(box);
    m_fBoxScale = m_fScale;
  }
}

void CSM::onCinematApplied(bool last) {
  CActorBase::onCinematApplied(last);
  if (m_oModelInstance.getModelPtr()) setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  processClothSim(gGameBase ? gGameBase->m_fFrameTime : 0.0f);
}

void CSM::processClothSim(float dt) {
  if (m_nClothFidelity == 0 || !m_poClothSim) return;
  m_poClothSim->pump();
  // Each component is the displacement along one of the body's axes.
  const CVector motion = rotation.xformI2B(pos - m_vLastPos);
  switch (m_nClothFidelity) {
    case 1:
      m_poClothSim->process(dt, m_oModelInstance, &motion, &pos, &rotation, 1);
      break;
    case 2:
      m_poClothSim->process(dt * 0.5f, m_oModelInstance, &motion, &pos, &rotation, 1);
      m_poClothSim->process(dt * 0.5f, m_oModelInstance, &motion, &pos, &rotation, 1);
      break;
    case 3:
      m_poClothSim->process(dt, 2, m_oModelInstance, &motion, &pos, &rotation, 1);
      break;
    default:
      GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
  }
}

// ---- drawing ------------------------------------------------------------------------------

bool CSM::addToDisplayList(CDisplayList& list) {
  if (m_fVisibility <= 0.0f) return false;
  instance(list);
  const int modelFlags = m_oModelInstance.getDisplayListFlags();
  CDisplayListNode* node = nullptr;
  if (list.checkBox(localBox, modelFlags) & 0x807) {
    SDeformableModelRenderOptions opaque;
    opaque.renderTransparent = false;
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
  list.instanceRestore();
  return node != nullptr;
}

// ---- scripted animation and attachments ---------------------------------------------------

void CSM::setAnimation(const char* name) { setAnimationEx(name, 0.0f, 0, -1.0f, -1.0f); }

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
  if (index < 0 || index >= int(skeleton->animationOutputs.size())) return "";
  return skeleton->animationOutputs[size_t(index)]->name;
}

float CSM::getAnimationPct() const {
  if (m_nScriptAnimation == -1) return 1.0f;
  return m_oModelInstance.getAnimationPct(m_nScriptAnimation, 0);
}

void CSM::vSetMyVollite(int slot, CVolLite* light, const char* tag) {
  m_ahVolLites[slot] = CEntityHandle<CVolLite>(light);
  copyTag(m_aszVolLiteTags[slot], tag);
}

void CSM::vSetMyEmitter(int slot, CEmitter* emitter, const char* tag) {
  m_ahEmitters[slot] = CEntityHandle<CEmitter>(emitter);
  copyTag(m_aszEmitterTags[slot], tag);
}

// ---- talking ------------------------------------------------------------------------------

void CSM::buildSubtitleEvent(const char* tag, FlashEvent& event) {
  event = FlashEvent();
  event.m_eType = eFlashEvent_Subtitle;
  event.m_apData[0] = const_cast<char*>(tag);
  event.m_apData[9] = &m_oTalkSound;
}

float CSM::startTalking(const char* tag) {
  float length = 0.0f;
  if (const CDialogDatabaseEntry* entry = tag ? VM::findDialogEntryByTag(tag) : nullptr) {
    if (m_oTalkSound.isActive()) {
      m_oTalkSound.stop();
      m_oTalkSound.release();
    }
    entry->sound.startNotified(pos, m_oTalkSound, this);
    length = m_oTalkSound.getLengthInSeconds();
  }
  if (!(flags & eFlag_CinematControl)) {
    m_fTalkTimeLeft = length;
    m_bTalkLengthPending = true;
  }
  if (gOverlay && gOverlay->container) {
    FlashEvent event;
    buildSubtitleEvent(tag, event);
    gOverlay->container->vHandleEvent(event);
  }
  return length;
}

void CSM::processPresentationPostPose(float dt) {
  if (!m_bJawReady) {
    m_bJawReady = true;
    m_fJawAngle = 0.0f;
    m_fJawDirection = 1.0f;
    const CSkeleton* skeleton = m_oModelInstance.getSkeletonPtr();
    m_nJawBone = skeleton ? skeleton->findBoneByName("d_jaw") : -1;
  }
  if (!(m_fTalkTimeLeft > 0.0f)) {
    // A line whose length was not known when it started is picked up here.
    if (m_bTalkLengthPending) {
      m_fTalkTimeLeft = m_oTalkSound.getLengthInSeconds();
      if (m_fTalkTimeLeft > 0.0f) m_bTalkLengthPending = false;
    }
    return;
  }
  m_fTalkTimeLeft -= dt;
  if (!m_oTalkSound.isPlaying()) m_fTalkTimeLeft = 0.0f;
  if (m_nJawBone < 0) return;
  SPoseBone pose = m_oModelInstance.getOneBonePose(m_nJawBone);
  if (m_fTalkTimeLeft <= 0.0f) {
    m_fTalkTimeLeft = 0.0f;
    m_fJawAngle = 0.0f;
    m_fJawDirection = 1.0f;
  } else {
    const float maximum = sGVar_fLipSyncMaxRotationDegrees * kDegreesToRadians;
    const float speed = sGVar_fLipSyncOpenCloseSpeed;
    m_fJawAngle += dt * m_fJawDirection * speed * maximum;
    int folds = 0;
    while (m_fJawAngle > maximum || m_fJawAngle < 0.0f) {
      if (!(maximum > 0.0f) || ++folds > kMaxJawFolds) {
        m_fJawAngle = 0.0f;
        break;
      }
      if (m_fJawAngle > maximum)
        m_fJawAngle = maximum - (m_fJawAngle - maximum);
      else
        m_fJawAngle = -m_fJawAngle;
      m_fJawDirection = -m_fJawDirection;
    }
  }
  pose.orientation = pose.orientation * quatRotX(m_fJawAngle);
  m_oModelInstance.setOneBonePose(m_nJawBone, pose);
}

// ---- sync ---------------------------------------------------------------------------------

bool CSM::syncWith(CCinematicSkeletonModel* slave, const char* animationName) {
  if (!slave || !animationName) return false;
  CDeformableModelInstance* slaveModel = slave->getDFMInstancePtr();
  if (!slaveModel) return false;
  const CSkeleton* mine = m_oModelInstance.getSkeletonPtr();
  const CSkeleton* theirs = slaveModel->getSkeletonPtr();
  const int masterAnimation = mine ? mine->findAnimationByName(animationName) : -1;
  const int slaveAnimation = theirs ? theirs->findAnimationByName(animationName) : -1;
  if (masterAnimation < 0 || slaveAnimation < 0) return false;
  m_oModelInstance.setAnimation(masterAnimation, 0.0f, 0.0f, 0);
  slaveModel->setAnimation(slaveAnimation, 0.0f, 0.0f, 0);
  m_hSlave = CEntityHandle<CSM>(slave);
  slave->m_hMaster = CEntityHandle<CSM>(this);
  slave->m_nSavedProcessPriority = slave->processPriority;
  slave->processPriority = processPriority + 1;   // processed after its master
  return true;
}

void CSM::stopSync() {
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

void CSM::syncWithMaster(float) {
  CSM* master = getMaster();
  if (!master) {
    stopSync();
    return;
  }
  CDeformableModelInstance& theirs = master->m_oModelInstance;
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
  switch (event->kind) {
    case 0: processAnimationSignal(event); break;
    case 1: playSoundEvent(event); break;
    case 2: playEffectEvent(event); break;
    default: break;
  }
}

void CSM::processAnimationSignal(const SAnimationEvent* event) {
  if (!event || event->kind != 0) return;
  if (event->data == kSignalRaiseEvent) {
    callEventCommandPassingThis(eventToRaiseAtSignal);
  } else if (event->data == kSignalEndLoop) {
    const VelmorExport* e = VM::findExport("void EndLoop()");
    if (e && e->kind == 'C') {
      String error;
      VM::createThread(e->value, 0, VM::programList[e->program], error);
    }
  }
}

void CSM::playSoundEvent(const SAnimationEvent* event) {
  const auto* record = reinterpret_cast<const SSoundEventRecord*>(event->data);
  if (!record || !record->sound || !(randomUnit() < record->probability)) return;
  const CXForm bodyToWorld = xformFromColumnRotation(pos, rotation);
  HSoundInstance playing;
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
  if (record->bone >= 0) {
    if (record->bone >= m_oModelInstance.getBoneCount()) return;
    const int handle = gFx->startEffect(record->name, 0, true);
    gFx->attachEffectToDeformableModelBone(handle, &m_oModelInstance, &pos, &rotation, record->bone);
  } else if (record->tag[0]) {
    const int handle = gFx->startEffect(record->name, 0, true);
    gFx->attachEffectToDeformableModelTag(handle, &m_oModelInstance, &pos, &rotation, record->tag);
  }
}
