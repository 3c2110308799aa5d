/*
 * Exposes SDamageInfo to the script VM as a raw record of kDamageScriptBytes bytes. A native
 * constructor marks the record constructed and resets its fields by byte offset, and the
 * destructor does nothing. Six fields are exported as script members at their offsets.
 * GamesysGlobals exports the EDamageType values from a name table, and both initClass functions
 * declare the enum.
 */
#include "game/damage_info.h"

#include <cstring>

#include "framework/actor.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"

namespace {

using VM = VelmorVirtualMachine;

// Copies four bytes by memcpy, so the offset need not be aligned; the value keeps host byte order.
void putWord(uint8_t* image, int offset, const void* value) { std::memcpy(image + offset, value, 4); }

// The reset of the image: the values of a reset record; the constructed flag is left alone.
void resetImage(uint8_t* image) {
  // Each reset draws a new attack id and sets the type back to eDamageGeneric.
  const int32_t id = SDamageInfo::getNextAttackId();
  const int32_t type = eDamageGeneric;
  putWord(image, kDamageAttackId, &id);
  putWord(image, kDamageType, &type);
  // Everything from strength up to the notify block is zeroed, which needs kDamageNotify to be at
  // or above kDamageStrength.
  std::memset(image + kDamageStrength, 0, size_t(kDamageNotify - kDamageStrength));
  std::memset(image + kDamageNotify, 0, size_t(kDamageNotifyBytes));
  image[kDamageFlag292] = 0;
  image[kDamageCarriesCollision] = 0;
  image[kDamageFlag296] = 0;
}

void SDamageInfo_constructor_proxy(uint8_t* frame) {
  // Frame word 0 holds the record's VM address; with a null frame, or an address vmToHost maps to
  // null, nothing is written.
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
  // One enum value per table row, in table order.
  for (const auto& type : kDamageTypes) VM::exportEnumValue("EDamageType", type.name, type.value);
}
