/*
 * Converts damage records between the host SDamageInfo and the 300-byte script image, and hands
 * out attack ids. Values are copied to and from the image at the fixed kDamage offsets, and the
 * two actor handles travel as script object references, zero for an empty handle. reset draws a
 * fresh id on every call, including the one in the constructor.
 */
#include "framework/damage_info.h"

#include <cstring>

#include "framework/actor.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"

int nextAttackId = 0;

namespace {

using VM = VelmorVirtualMachine;

// memcpy writes the four bytes without needing the offset to be aligned for the value's type.
void putWord(uint8_t* image, int offset, const void* value) { std::memcpy(image + offset, value, 4); }

uint32_t actorReference(const HActor& handle) {
  CActor* actor = handle.ptr();
  // An empty handle becomes reference 0.
  return actor ? actor->scriptReference() : 0;
}

HActor actorFromReference(uint32_t reference) {
  // The reference is turned into an entity and passed through CEntity::cast with CActor's name
  // hash before being wrapped in a handle.
  return HActor(static_cast<CActor*>(CEntity::cast(VM::entityFromReference(reference), CActor::registryEntry.nameHash)));
}

}  // namespace

SDamageInfo::SDamageInfo() {
  collisionNotify.reset();
  // constructed is set before reset because reset leaves that flag unchanged.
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
  // Zeroing first leaves the notice bytes and the bytes around the flags at zero.
  std::memset(image, 0, size_t(kDamageScriptBytes));
  putWord(image, kDamageAttackId, &attackId);
  putWord(image, kDamageType, &damageType);
  putWord(image, kDamageStrength, &strength);
  putWord(image, kDamageContinuousStrength, &continuousStrength);
  putWord(image, kDamageSource, &wSourceOfDamage.x);
  putWord(image, kDamageSource + 4, &wSourceOfDamage.y);
  putWord(image, kDamageSource + 8, &wSourceOfDamage.z);
  // Handles aren't written into script memory; each actor goes in as its script reference.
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
  // The image carries no notice, so reading one resets it.
  collisionNotify.reset();
  flag292 = image[kDamageFlag292];
  carriesCollision = image[kDamageCarriesCollision];
  constructed = image[kDamageConstructed];
  flag296 = image[kDamageFlag296];
}
