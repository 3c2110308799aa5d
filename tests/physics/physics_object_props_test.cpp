/*
 * Tests CPhysicsObjectProperties: its defaults, reading one record with loadBinary, and cache().
 * Input bytes come from the writer tool, so the reader and the writer must agree on the field
 * order. cache() looks up a handle for each named sound and effect. It returns true with a warning
 * when a base-block effect is missing, and false when the game effect is missing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "physics/physics_object_props.h"
#include "tools/phys2b_writer.h"

namespace {

// The property records of a written file, from the byte after the section's
// count.
std::vector<uint8_t> recordBytes(const SPhys2bProperties& record) {
  // Writes two files, one with no property records and one with a single record, and returns the
  // bytes the second has beyond the first. This relies on the property records ending the file.
  SPhys2bFile empty, one;
  one.properties = {record};
  const std::vector<uint8_t> a = writePhys2bFile(empty), b = writePhys2bFile(one);
  return std::vector<uint8_t>(b.begin() + long(a.size()), b.end());
}

bool readRecord(CPhysicsObjectProperties& p, const std::vector<uint8_t>& bytes) {
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  // loadBinary returns false when the bytes run out partway through the record.
  return p.loadBinary(in);
}

TEST(PhysicsObjectProperties, DefaultsAndTheGameBlockInItsFileOrder) {
  CPhysicsObjectProperties p;
  uint32_t bits;
  // The default damage threshold is checked by its bit pattern, copied with memcpy.
  std::memcpy(&bits, &p.damageThreshold, 4);
  EXPECT_EQ(bits, 0x7149F2CAu);
  EXPECT_EQ(p.flags, 10u);
  EXPECT_EQ(p.gravityScale, 1.0f);
  EXPECT_EQ(p.thirdValue, -1.0f);
  EXPECT_EQ(p.gameFlags, 0);

  SPhys2bProperties r;
  r.firstValue = 1.5f;
  r.chance = 0.25f;
  // The names grow in length: name i is "n", then i+1, then i 'x' characters. For example, i = 7
  // gives "n8xxxxxxx", so a name read into the wrong field is obvious.
  for (int i = 0; i < 10; ++i) r.names[i] = "n" + std::to_string(i + 1) + std::string(size_t(i), 'x');
  r.damageThreshold = 40.0f;
  r.contactValue = 2.0f;
  r.gravityScale = 0.5f;
  r.flags = 0x81;
  r.forceFactor = 3.0f;
  r.hurtValue = 9.0f;
  r.gameFlags = 7;
  r.secondValue = 4.0f;
  r.secondName = "second";
  r.thirdValue = 6.0f;
  ASSERT_TRUE(readRecord(p, recordBytes(r)));
  EXPECT_EQ(p.firstValue, 1.5f);
  EXPECT_EQ(p.chance, 0.25f);
  EXPECT_STREQ(p.damageSoundName, "n1");
  // Names 8, 9 and 10 land in effectName8, chunkSoundName and chunkEffectName.
  EXPECT_STREQ(p.effectName8, "n8xxxxxxx");
  EXPECT_STREQ(p.chunkSoundName, "n9xxxxxxxx");
  EXPECT_STREQ(p.chunkEffectName, "n10xxxxxxxxx");
  EXPECT_EQ(p.damageThreshold, 40.0f);
  EXPECT_EQ(p.contactValue, 2.0f);
  EXPECT_EQ(p.gravityScale, 0.5f);
  EXPECT_EQ(p.flags, 0x81u);          // flags before the force factor
  EXPECT_EQ(p.forceFactor, 3.0f);
  EXPECT_EQ(p.hurtValue, 9.0f);
  // gameFlags is read after an empty game-effect name.
  EXPECT_EQ(p.gameFlags, 7);          // the game block's second word, with an empty effect
  EXPECT_TRUE(p.gameEffectName.isEmpty());
  EXPECT_EQ(p.secondValue, 4.0f);
  EXPECT_STREQ(p.secondName, "second");
  EXPECT_EQ(p.thirdValue, 6.0f);

  // Every cut of the record is reported.
  const std::vector<uint8_t> bytes = recordBytes(r);
  // Every prefix fails, including the empty one.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CPhysicsObjectProperties q;
    EXPECT_FALSE(readRecord(q, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)))) << cut;
  }
}

TEST(PhysicsObjectProperties, CachingFillsTheHandlesOfNamedSoundsOnly) {
  CPhysicsObjectProperties none;
  String error;
  CStrList warnings;
  // With no names set, caching succeeds, adds no warnings and leaves every sound handle empty.
  EXPECT_TRUE(none.cache(error, warnings));
  EXPECT_EQ(warnings.count, 0);
  for (const HSound* h : {&none.damageSound, &none.sound2, &none.sound3, &none.sound4, &none.chunkSound, &none.sound6,
                          &none.sound7})
    EXPECT_FALSE(*h);

  CPhysicsObjectProperties chunk;
  chunk.chunkSoundName = "debris_crack";
  EXPECT_TRUE(chunk.cache(error, warnings));
  // Only the chunk sound's handle is filled.
  EXPECT_TRUE(chunk.chunkSound);
  EXPECT_FALSE(chunk.damageSound);

  // Member pointers pair each name field with the handle that cache() fills from it. The numbers
  // in the names do not match those of the handles; for example, soundName7 fills sound4.
  const struct {
    DynamicString CPhysicsObjectPropertiesBase::*name;
    HSound CPhysicsObjectPropertiesBase::*handle;
  } routes[] = {{&CPhysicsObjectPropertiesBase::damageSoundName, &CPhysicsObjectPropertiesBase::damageSound},
                {&CPhysicsObjectPropertiesBase::soundName3, &CPhysicsObjectPropertiesBase::sound2},
                {&CPhysicsObjectPropertiesBase::soundName4, &CPhysicsObjectPropertiesBase::sound3},
                {&CPhysicsObjectPropertiesBase::soundName7, &CPhysicsObjectPropertiesBase::sound4},
                {&CPhysicsObjectPropertiesBase::soundName6, &CPhysicsObjectPropertiesBase::sound6},
                {&CPhysicsObjectPropertiesBase::soundName5, &CPhysicsObjectPropertiesBase::sound7}};
  for (const auto& r : routes) {
    CPhysicsObjectProperties p;
    // Only this one name is set, through the member pointer.
    p.*r.name = "thud";
    EXPECT_TRUE(p.cache(error, warnings));
    EXPECT_TRUE(p.*r.handle);
    // The chunk sound stays empty because its name was never set.
    EXPECT_FALSE(p.chunkSound);
  }
}

TEST(PhysicsObjectProperties, AMissingBaseEffectWarnsAndAMissingGameEffectFails) {
  CPhysicsObjectProperties base;
  base.breakEffectName = "fx_break";
  base.chunkEffectName = "fx_chunk";
  String error;
  CStrList warnings;
  // Both missing base effects add a warning, in field order, and caching still succeeds.
  EXPECT_TRUE(base.cache(error, warnings));
  ASSERT_EQ(warnings.count, 2);
  EXPECT_EQ(std::string(warnings[0]).rfind("Can't cache 'fx_break'.  ", 0), 0u) << warnings[0];
  EXPECT_EQ(std::string(warnings[1]).rfind("Can't cache 'fx_chunk'.  ", 0), 0u) << warnings[1];

  CPhysicsObjectProperties game;
  game.gameEffectName = "fx_break";
  // A new warning list, so anything left from earlier calls cannot mix in.
  CStrList none;
  // A missing game effect fails caching and leaves a message in error.
  EXPECT_FALSE(game.cache(error, none));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
