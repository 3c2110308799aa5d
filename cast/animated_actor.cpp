/*
 * Registers the animated actor class, declares its model and character-info properties, and keeps
 * the appearance variant name under an extra level-file key. In setup it builds the one model
 * instance the actor draws. The model comes either from the plain model file or from a variant of
 * the character-info file. setup then prepares the base actor and the model instance, sizes the
 * bounding box and poses the model. readPropertyText and writeText must use the same
 * charInfoVariantName key for the variant choice to survive a save and reload.
 */
#include "cast/animated_actor.h"

#include <new>

#include "actors/actor_helpers.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/mini3d.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CAnimatedActor::fileVersion = 1;
CEntityClassType CAnimatedActor::registryEntry("CAnimatedActor", &CAnimatedActor::CreateFunc,
                                               &CAnimatedActor::fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CAnimatedActor)), nullptr);

// The variant defaults to "standard". An empty name or "Random" in the file makes setup ask for
// variant -1 instead.
CAnimatedActor::CAnimatedActor() { m_szCharInfoVariantName = "standard"; }

// The new actor gets init before it is returned, and a failed allocation returns null without
// calling it.
CEntity* CAnimatedActor::CreateFunc() {
  CAnimatedActor* actor = new (std::nothrow) CAnimatedActor;
  if (actor) actor->init();
  return actor;
}

void CAnimatedActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CAnimatedActor", "CActor", -1);
}

void CAnimatedActor::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CAnimatedActor, modelFileName, eDataType_String, "Model file");
  DECLARE_ACTOR_PROPERTY(t, CAnimatedActor, charInfoFilename, eDataType_String, "Character info file");
}

// Only the variant-name key is claimed here; every other key goes to the base reader.
bool CAnimatedActor::readPropertyText(const char* key, CInStream& in, String& error) {
  if (__qel_stricmp(key, "charInfoVariantName") == 0) return CRWBase::readText_String(in, &m_szCharInfoVariantName, error);
  return CActorBase::readPropertyText(key, in, error);
}

// endProperty runs even when the value failed to write, so an opened property is always closed.
// The result is true only when both steps succeeded.
bool CAnimatedActor::writeText(CWriter& writer, String& error) {
  if (!CActorBase::writeText(writer, error)) return false;
  COutStream* out = writer.beginProperty("charInfoVariantName", error);
  if (!out) return false;
  const bool written = CRWBase::writeText_cstring(*out, m_szCharInfoVariantName, error);
  const bool closed = writer.endProperty(error);
  return written && closed;
}

bool CAnimatedActor::setup(String& error, CStrList& warnings) {
  m_poCharacterVariant = nullptr;
  // An empty character-info name means the model file names the model directly, and no variant is
  // chosen.
  if (!charInfoFilename[0]) {
    m_oModelInstance.setModelName(modelFileName);
  } else {
    m_poCharacterInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
    if (!m_poCharacterInfo) return false;
    // Every variant is cached, though only one is shown.
    for (int i = 0; i < m_poCharacterInfo->variantCount; ++i) {
      const CCharacterInfoVariant* variant = m_poCharacterInfo->getVariant(i);
      if (!variant) {
        error += FastString("Error finding valid variant in cit file '%s'", static_cast<const char*>(charInfoFilename));
        return false;
      }
      if (!variant->cache(error, warnings)) return false;
    }
    const char* wanted = m_szCharInfoVariantName;
    // An empty name or "Random" in any case asks for index -1. Any other name must match a
    // variant, or setup fails with both names in the error.
    if (!wanted[0] || __qel_stricmp(wanted, "Random") == 0) {
      m_poCharacterVariant = m_poCharacterInfo->getVariant(-1);
      if (!m_poCharacterVariant) {
        error += FastString("Error finding valid variant in cit file '%s'", static_cast<const char*>(charInfoFilename));
        return false;
      }
    } else {
      m_poCharacterVariant = m_poCharacterInfo->getVariant(wanted);
      if (!m_poCharacterVariant) {
        error += FastString("Error finding variant '%s' in cit file '%s'", wanted,
                            static_cast<const char*>(charInfoFilename));
        return false;
      }
    }
    // The chosen variant is cached once more before its model name goes to the model instance.
    if (!m_poCharacterVariant->cache(error, warnings)) return false;
    m_oModelInstance.setModelName(m_poCharacterVariant->modelName);
  }
  // The base setup runs only once the model name is known. The instance is set up only when a name
  // is set, and a chosen variant then also configures it.
  if (!CActorBase::setup(error, warnings)) return false;
  if (m_oModelInstance.modelName[0]) {
    if (!m_oModelInstance.setup(this, error, warnings)) return false;
    m_oModelInstance.vUseDFMAsPoser();
    if (m_poCharacterVariant &&
        !m_poCharacterInfo->setupVariantModelInstance(m_poCharacterVariant, &m_oModelInstance, error))
      return false;
  }
  // Without a loaded model, the box comes from the collision radius and capsule height, using 6 ft
  // when the height is zero or less. For example, radius 1 and height 0 give a box from (-1, 0,
  // -1) to (1, 6, 1).
  if (m_oModelInstance.getModelPtr()) {
    setBoundingBox(m_oModelInstance.getGoodBoundingBox());
  } else {
    const float r = getCollisionRadius();
    float h = getCapsuleHeight();
    if (h <= 0.0f) h = kFallbackHeight;
    setBoundingBox(CBoundingBox3D{{-r, 0.0f, -r}, {r, h, r}});
  }
  if (m_oModelInstance.getModelPtr()) m_oModelInstance.poseToAnimation();
  // init resets opacity to 1 at the end of each successful setup.
  init();
  return true;
}

// Nothing is drawn without a model. The instance transform is restored after adding the model,
// whatever the outcome. lastVisibleFrame moves only when a display node was produced.
bool CAnimatedActor::addToDisplayList(CDisplayList& list) {
  if (!m_oModelInstance.getModelPtr()) return false;
  instance(list);
  CDisplayListNode* node = addDfmInstanceToDisplayList(list, m_oModelInstance, this, nullptr, nullptr);
  if (node) lastVisibleFrame = gFrameNumber;
  list.instanceRestore();
  return node != nullptr;
}
