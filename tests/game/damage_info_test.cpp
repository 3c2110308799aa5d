/*
 * Checks the damage record from both sides of the script boundary. A fixture script builds two
 * records on its stack and copies them into its data block, so the tests can read what the native
 * constructor leaves in script memory. The export table is checked for the damage-type constants,
 * the record's size and its member offsets. Native tests cover attack-id numbering, reset, and the
 * conversion to and from the script image, including how actor handles cross it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "../framework/vm_test_util.h"
#include "framework/actor.h"
#include "framework/script_frame.h"
#include "game/damage_info.h"

using VM = VelmorVirtualMachine;

namespace {

class CShooter : public CActor {};   // a concrete actor

class DamageScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    GamesysGlobals::initClass();
    SDamageInfo::initClass();
    // make: constructs records at fp[16] and fp[320] (300 bytes each), then
    // copies both into the data block at 4 and 304.
    std::string listing = ".data 608\n.export C make \"void make()\"\nmake:\n";
    // Each pass puts the address of a record slot into fp[640] and calls the native constructor
    // with zero and 640, so the record is built where the later MOVs read it.
    for (int record : {16, 320}) {
      listing += "LEA fp[640], fp[" + std::to_string(record) + "]\n";
      listing += "CALL #N\"void SDamageInfo::constructor{@SDamageInfo}()\", zero, #640\n";
    }
    // 75 words make one 300-byte record. Record 1 is read from fp[320] but written at data offset
    // 304: its last word (word 74) goes from fp[616] to data offset 600, which ends inside the
    // 608-byte block.
    for (int word = 0; word < 75; ++word)
      for (int record = 0; record < 2; ++record)
        listing += "MOV [D\"__t_data\"+" + std::to_string(4 + 300 * record + 4 * word) + "], fp[" +
                   std::to_string(16 + 304 * record + 4 * word) + "]\n";
    // The destructor runs only after both copies are taken, so the data block keeps the state the
    // constructor left.
    listing += "LEA fp[640], fp[16]\nCALL #N\"void SDamageInfo::destructor{@SDamageInfo}()\", zero, #640\nRET\n";
    // An empty string back means the listing assembled and loaded.
    ASSERT_EQ(loadListing("t", listing), "");
  }
  // Record i sits past the block's first 4 bytes: offset 4 for the first record, 304 for the
  // second.
  const uint8_t* record(int i) { return VM::data + VM::programList[1]->dataOffset + 4 + 300 * i; }
};

}  // namespace

TEST_F(DamageScript, ScriptMadeRecordsAreResetWithConsecutiveIds) {
  // With the block filled with 0xAB, any zero read later must have come from the copied records.
  std::memset(VM::data + VM::programList[1]->dataOffset, 0xAB, 608);
  // The counter is advanced before use: starting at 41, the two records get 42 and 43, and the
  // counter ends at 43.
  nextAttackId = 41;
  String error;
  int index = VM::createThread("void make()", 0, VM::programList[1], error);
  // The records start as stack garbage: fill the frame first.
  std::memset(VM::thread(index).stack + VM::thread(index).fp + 16, 0xCD, 620);
  // A result of 1 is taken as success; otherwise error carries the reason.
  ASSERT_EQ(VM::processThreadSynchronously(index, error), 1) << error;
  for (int i = 0; i < 2; ++i) {
    const uint8_t* r = record(i);
    EXPECT_EQ(frameInt(r, kDamageAttackId), 42 + i);
    EXPECT_EQ(frameInt(r, kDamageType), eDamageGeneric);
    EXPECT_EQ(frameFloat(r, kDamageStrength), 0.0f);
    EXPECT_EQ(frameFloat(r, kDamageContinuousStrength), 0.0f);
    EXPECT_EQ(frameVector(r, kDamageSource), CVector(0, 0, 0));
    EXPECT_EQ(frameWord(r, kDamageWeapon), 0u);
    EXPECT_EQ(frameWord(r, kDamageWhoFired), 0u);
    // Of the byte flags, only the constructed flag is set by construction.
    EXPECT_EQ(r[kDamageConstructed], 1);
    EXPECT_EQ(r[kDamageCarriesCollision], 0);
    EXPECT_EQ(r[kDamageFlag292], 0);
    EXPECT_EQ(r[kDamageFlag296], 0);
  }
  EXPECT_EQ(nextAttackId, 43);
}

TEST_F(DamageScript, ExportsTheRecordAndTheDamageTypes) {
  const char* names[] = {"eDeathGeneric", "eDeathCrushed",  "eDeathFallApart", "eDeathElectrocute", "eDamageGeneric",
                         "eDamageBullet", "eDamageFire",    "eDamageExplosion", "eDamageBlunt",     "eDamageWater",
                         "eDamageCrush",  "eDamageSilent",  "eDamageElectrocute", "eDamageNone"};
  // The death kinds take 0 to 3 and the damage kinds start at 100.
  const int values[] = {0, 1, 2, 3, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
  for (int i = 0; i < 14; ++i) {
    const VelmorExport* e = VM::findExport((std::string("EDamageType ") + names[i]).c_str());
    ASSERT_NE(e, nullptr) << names[i];
    EXPECT_EQ(e->value, values[i]);
  }
  EXPECT_EQ(VM::findExport("sizeof(SDamageInfo)")->value, 300);
  // The vector member spans 12 bytes (16 to 28), and no member listed here sits at offset 0.
  struct { const char* name; int offset; } members[] = {
      {"EDamageType SDamageInfo::damageType", 4}, {"float SDamageInfo::strength", 8},
      {"float SDamageInfo::continuousStrength", 12}, {"vector SDamageInfo::wSourceOfDamage", 16},
      {"@CActor SDamageInfo::weapon", 28},          {"@CActor SDamageInfo::whoFired", 32}};
  for (auto& m : members) {
    const VelmorExport* e = VM::findExport(m.name);
    ASSERT_NE(e, nullptr) << m.name;
    EXPECT_EQ(e->kind, 'M');
    EXPECT_EQ(e->value, m.offset);
  }
}

TEST(DamageInfo, AttackIdsSkipZeroAndResetKeepsTheConstructedFlag) {
  // -1 steps to 0, which is skipped, so the call returns 1.
  nextAttackId = -1;
  EXPECT_EQ(SDamageInfo::getNextAttackId(), 1);
  // INT_MAX wraps to INT_MIN with no clamp; zero is the only value skipped.
  nextAttackId = INT_MAX;
  EXPECT_EQ(SDamageInfo::getNextAttackId(), INT_MIN);
  nextAttackId = 0;
  // The constructor draws from the same counter, so starting from 0 it takes id 1.
  SDamageInfo damage;
  EXPECT_EQ(damage.attackId, 1);
  EXPECT_EQ(damage.constructed, 1);
  damage.constructed = 0;
  damage.strength = 5.0f;
  // Reset draws a fresh id (2) and clears the fields, but leaves the constructed flag as it was
  // set.
  damage.reset();
  EXPECT_EQ(damage.attackId, 2);
  EXPECT_EQ(damage.constructed, 0);
  EXPECT_EQ(damage.strength, 0.0f);
  // The collision result's position resets to FLT_MAX, not to zero.
  EXPECT_EQ(damage.collisionNotify.result.position.x, FLT_MAX);
}

// Actors cross as object references; a record read back from a script names
// the same actors, and a destroyed actor reads as none.
TEST(DamageInfo, ScriptImageRoundTripsFieldByField) {
  VM::init();
  // The shooter is held by a unique_ptr so it can be destroyed partway through, while the gun
  // lives to the end.
  auto shooter = std::make_unique<CShooter>();
  CShooter gun;
  SDamageInfo damage;
  damage.damageType = eDamageFire;
  damage.strength = 2.5f;
  damage.continuousStrength = 0.25f;
  damage.wSourceOfDamage.set(1, 2, 3);
  damage.weapon = HActor(&gun);
  damage.whoFired = HActor(shooter.get());
  damage.carriesCollision = 1;
  damage.collisionNotify.result.depth = 7.0f;
  uint8_t image[kDamageScriptBytes];
  damage.writeScriptImage(image);
  EXPECT_EQ(frameWord(image, kDamageWeapon), gun.scriptReference());
  // The notify region is zero in the image even though a depth of 7 was set.
  for (int i = kDamageNotify; i < kDamageNotify + kDamageNotifyBytes; ++i) ASSERT_EQ(image[i], 0) << i;

  SDamageInfo back;
  back.readScriptImage(image);
  EXPECT_EQ(back.attackId, damage.attackId);
  EXPECT_EQ(back.damageType, eDamageFire);
  EXPECT_EQ(back.strength, 2.5f);
  EXPECT_EQ(back.continuousStrength, 0.25f);
  EXPECT_EQ(back.wSourceOfDamage, CVector(1, 2, 3));
  EXPECT_EQ(back.weapon.ptr(), &gun);
  EXPECT_EQ(back.whoFired.ptr(), shooter.get());
  EXPECT_EQ(back.carriesCollision, 1);
  // The depth comes back as 0 because the collision notify does not travel through the image.
  EXPECT_EQ(back.collisionNotify.result.depth, 0.0f);
  shooter.reset();
  // The same image read again after the shooter is gone gives an empty handle for whoFired.
  back.readScriptImage(image);
  EXPECT_EQ(back.whoFired.ptr(), nullptr);
  VM::kill();
}
