/*
 * Builds a bone-simulation actor that can take its model from a character-info file. setup loads
 * the file, picks a variant, caches it and names its model before the base setup caches the model.
 * Only after the base has built the model instance is the variant applied to it.
 */
#include "characters/bonesim_actor.h"

#include <cstddef>
#include <new>

#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;

int CBoneSimActor::fileVersion = 4;
CEntityClassType CBoneSimActor::registryEntry("CBoneSimActor", &CBoneSimActor::CreateFunc, &CBoneSimActor::fileVersion,
                                              4, &CBoneSimActorBase::registryEntry, int(sizeof(CBoneSimActor)),
                                              nullptr);

CEntity* CBoneSimActor::CreateFunc() { return new (std::nothrow) CBoneSimActor; }

void CBoneSimActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  // The file name is saved and loaded through this entry at the member's offset.
  registryEntry.add(CEntityProperty::eDataType_String, "Character info file", "charInfoFilename",
                    offsetof(CBoneSimActor, charInfoFilename), true, int(sizeof(String)));
  if (!VM::isInitialized()) return;
  VM::exportClass("CBoneSimActor", "CBoneSimActorBase", -1);
}

// A new actor asks for a random variant unless a level names one.
CBoneSimActor::CBoneSimActor() { variantName = kRandomVariantName; }

CBoneSimActor::~CBoneSimActor() {
  charInfoFilename = "";
  variantName = "";
}

bool CBoneSimActor::setup(String& error, CStrList& warnings) {
  if (!charInfoFilename.isEmpty()) {
    // Without a file the base actor is set up with its own model. A failed load returns false with
    // the manager's message in error.
    charInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
    if (!charInfo) return false;
    const char* wanted = variantName;
    // The name check ignores case, so "random" also picks variant -1.
    if (!wanted[0] || __qel_stricmp(wanted, kRandomVariantName) == 0) {
      charInfoVariant = charInfo->getVariant(-1);
      if (!charInfoVariant) {
        // Messages are appended, so earlier text in error is kept.
        error += FastString("Error finding valid variant in cit file '%s'", (const char*)charInfoFilename);
        return false;
      }
    } else {
      charInfoVariant = charInfo->getVariant(wanted);
      if (!charInfoVariant) {
        error += FastString("Error finding variant '%s' in cit file '%s'", wanted, (const char*)charInfoFilename);
        return false;
      }
    }
    if (!charInfoVariant->cache(error, warnings)) return false;
    // The model name is set before the base setup, so the base caches this variant's model.
    modelInstance.setModelName(charInfoVariant->modelName);
  }
  if (!CBoneSimActorBase::setup(error, warnings)) return false;
  // Dressing needs the model instance the base just set up, so it comes last.
  if (charInfoVariant && !charInfo->setupVariantModelInstance(charInfoVariant, &modelInstance, error)) return false;
  return true;
}
