#include "game/damage_info.h"

#include <cstring>

#include "framework/actor.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"

int nextAttackId = 0;

namespace {

using VM = VelmorVirtualMachine;

void putWord(uint8_t* image, int offset, const void* value) { std::memcpy(image + offset, value, 4); }

uint32_t actorReference(const HActor& handle) {
  CActor* actor = handle.ptr();
  return actor ? actor->scriptReference() : 0;
}

HActor actorFromReference(uint32_t reference) {
  return HActor(static_cast<CActor*>(CEntity::cast(VM::entityFromReference(reference), CActor::registryEntry.nameHash)));
}

// The reset of the image: the values of a reset record; the constructed flag is left alone.
void resetImage(uint8_t* image) {
  const int32_t id = SDamageInfo::getNextAttackId();
  const int32_t type = eDamageGeneric;
  putWord(image, kDamageAttackId, &id);
  putWord(image, kDamageType, &type);
  std::memset(image + kDamageStrength, 0, size_t(kDamageNotify - kDamageStrength));
  std::memset(image + kDamageNotify, 0, size_t(kDamageNotifyBytes));
  image[kDamageFlag292] = 0;
  image[kDamageCarriesCollision] = 0;
  image[kDamageFlag296] = 0;
}

void SDamageInfo_constructor_proxy(uint8_t* frame) {
  uint8_t* image = frame ? VM::vmToHost(frameWord(frame, 0), kDamageScriptBytes) : nullptr;
  if (!image) return;
  image[kDamageConstructed] = 1;
  resetImage(image);
}

void SDamageInfo_destructor_proxy(uint8_t*) {}

const struct {
  const char* name;
  EDamageType value;
} kDamageTypes[] = {
    {"eDeathGeneric", eDeathGeneric},       {"eDeathCrushed", eDeathCrushed},   {"eDeathFallApart", eDeathFallApart},
    {"eDeathElectrocute", eDeathElectrocute}, {"eDamageGeneric", eDamageGeneric}, {"eDamageBullet", eDamageBullet},
    {"eDamageFire", eDamageFire},           {"eDamageExplosion", eDamageExplosion}, {"eDamageBlunt", eDamageBlunt},
    {"eDamageWater", eDamageWater},         {"eDamageCrush", eDamageCrush},     {"eDamageSilent", eDamageSilent},
    {"eDamageElectrocute", eDamageElectrocute}, {"eDamageNone", eDamageNone},
};

}  // namespace

SDamageInfo::SDamageInfo() {
  collisionNotify.reset();
  constructed = 1;
  reset();
}

int SDamageInfo::getNextAttackId() {
  // Wraps through the negative numbers; 0 is skipped.
  nextAttackId = int32_t(uint32_t(nextAttackId) + 1u);
  if (nextAttackId == 0) nextAttackId = 1;
  return nextAttackId;
}

void SDamageInfo::reset() {
  attackId = getNextAttackId();
  damageType = eDamageGeneric;
  strength = 0.0f;
  continuousStrength = 0.0f;
  wSourceOfDamage.zero();
  weapon = HActor();
  whoFired = HActor();
  collisionNotify.reset();
  flag292 = 0;
  carriesCollision = 0;
  flag296 = 0;
}

void SDamageInfo::writeScriptImage(uint8_t* image) const {
  std::memset(image, 0, size_t(kDamageScriptBytes));
  putWord(image, kDamageAttackId, &attackId);
  putWord(image, kDamageType, &damageType);
  putWord(image, kDamageStrength, &strength);
  putWord(image, kDamageContinuousStrength, &continuousStrength);
  putWord(image, kDamageSource, &wSourceOfDamage.x);
  putWord(image, kDamageSource + 4, &wSourceOfDamage.y);
  putWord(image, kDamageSource + 8, &wSourceOfDamage.z);
  const uint32_t weaponReference = actorReference(weapon), whoFiredReference = actorReference(whoFired);
  putWord(image, kDamageWeapon, &weaponReference);
  putWord(image, kDamageWhoFired, &whoFiredReference);
  image[kDamageFlag292] = flag292;
  image[kDamageCarriesCollision] = carriesCollision;
  image[kDamageConstructed] = constructed;
  image[kDamageFlag296] = flag296;
}

void SDamageInfo::readScriptImage(const uint8_t* image) {
  attackId = frameInt(image, kDamageAttackId);
  damageType = frameInt(image, kDamageType);
  strength = frameFloat(image, kDamageStrength);
  continuousStrength = frameFloat(image, kDamageContinuousStrength);
  wSourceOfDamage = frameVector(image, kDamageSource);
  weapon = actorFromReference(frameWord(image, kDamageWeapon));
  whoFired = actorFromReference(frameWord(image, kDamageWhoFired));
  collisionNotify.reset();
  flag292 = image[kDamageFlag292];
  carriesCollision = image[kDamageCarriesCollision];
  constructed = image[kDamageConstructed];
  flag296 = image[kDamageFlag296];
}

void SDamageInfo::initClass() {
  VM::exportClass("SDamageInfo", nullptr, kDamageScriptBytes);
  VM::exportEnum("EDamageType");
  VM::exportNativeFunction("SDamageInfo", "void constructor()", SDamageInfo_constructor_proxy);
  VM::exportNativeFunction("SDamageInfo", "void destructor()", SDamageInfo_destructor_proxy);
  VM::exportMemberVariable("SDamageInfo", "EDamageType damageType", kDamageType);
  VM::exportMemberVariable("SDamageInfo", "float strength", kDamageStrength);
  VM::exportMemberVariable("SDamageInfo", "float continuousStrength", kDamageContinuousStrength);
  VM::exportMemberVariable("SDamageInfo", "vector wSourceOfDamage", kDamageSource);
  VM::exportMemberVariable("SDamageInfo", "@CActor weapon", kDamageWeapon);
  VM::exportMemberVariable("SDamageInfo", "@CActor whoFired", kDamageWhoFired);
}

void GamesysGlobals::initClass() { initClass_IMPL(); }

void GamesysGlobals::initClass_IMPL() {
  VM::exportEnum("EDamageType");
  for (const auto& type : kDamageTypes) VM::exportEnumValue("EDamageType", type.name, type.value);
}
