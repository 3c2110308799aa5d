/*
 * Loads breakable objects from binary data, turns accumulated damage into a discrete damage level,
 * and switches the rooms' render and collision parts so the geometry matching that level is shown.
 * loadBinary reads the properties, the logical parts and the references from logical parts to room
 * parts, and checks every reference before slamDamageLevelStuff fixes the level numbers. getHurt
 * and setCurrentDamage change the damage, deriveLevel maps it to currentLevel, and setPartStatus
 * maps that level to each part's status and then to room part flags. The script proxies find the
 * breaker through the reference stored in the call frame.
 */
#include "world/portbrek.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/fatal.h"
#include "core/random.h"
#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "framework/actor.h"
#include "framework/damage_info.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/portal.h"
#include "core/block_reader.h"

using blockio::BlockReader;

// Returns false when there is no portal set or the index is out of range, so callers may pass an
// unchecked index.
bool breakerMasterEnabled(int breakerIndex) {
  if (!gPortalSet || breakerIndex < 0 || breakerIndex >= int(gPortalSet->breakers.size())) return false;
  return gPortalSet->breakers[size_t(breakerIndex)]->masterEnable;
}

bool CRoom::isBreakerMasterEnabled(int breakerIndex) const { return breakerMasterEnabled(breakerIndex); }

// Fields are read in a fixed order: version, three reals, two events, three names and one unused
// integer. A wrong version is fatal through GTFO, while a short read returns false. Sounds cached
// earlier are released before caching by the newly read names.
bool CBreakerProperties::loadBinary(CInStream& stream) {
  BlockReader r{stream};
  int32_t version = r.integer();
  if (!r.ok) return false;
  if (version != kBreakerPropertiesVersion)
    GTFO("CBreakerProperties::loadBinary - Bad version %d must be %d", version, kBreakerPropertiesVersion);
  maxHitPoints = r.real();
  damageThreshold = r.real();
  weightInLbs = r.real();
  if (!r.ok) return false;
  hurtEvent.loadBinary(stream);
  brokenEvent.loadBinary(stream);
  breakSoundName.readBinary(stream, -4);
  breakEffectName.readBinary(stream, -4);
  chunkSoundName.readBinary(stream, -4);
  r.integer();   // not used
  if (!r.ok) return false;
  breakSound.release();
  chunkSound.release();
  breakSound.cache(breakSoundName);
  chunkSound.cache(chunkSoundName);
  return true;
}

// Unregisters only while the VM still maps the stored reference to this object, so a reference
// that now belongs to another object is left alone.
CBreaker::~CBreaker() {
  if (m_scriptReference && VelmorVirtualMachine::objectFromReference(m_scriptReference) == this)
    VelmorVirtualMachine::unregisterObject(m_scriptReference);
}

// Lists stay empty for zero or negative counts. Clearing lastAttack means that an attack whose ID
// is 0 is then refused by getHurt's repeat check.
void CBreaker::allocPartLists(int logicalPartCount, int referenceCount) {
  logicalParts.clear();
  references.clear();
  if (logicalPartCount > 0) logicalParts.resize(size_t(logicalPartCount));
  if (referenceCount > 0) references.resize(size_t(referenceCount));
  lastAttack = 0;
}

bool CBreaker::loadBinary(CInStream& stream, String& error, const CPortalSet& set) {
  BlockReader r{stream};
  auto cut = [&] {
    error.printf("Breakers: breaker %d cut short", index);
    return false;
  };
  int32_t version = r.integer();
  if (!r.ok) return cut();
  if (version != kBreakerVersion) GTFO("CBreaker::loadBinary - Bad version %d must be %d", version, kBreakerVersion);
  r.text(name, 32);
  if (!r.ok || !properties.loadBinary(stream)) return cut();
  r.integer();
  orientation.pitch = r.real();
  orientation.heading = r.real();
  orientation.bank = r.real();
  r.integer();
  boundingBox.min = r.vector();
  boundingBox.max = r.vector();
  int32_t partCount = r.integer(), referenceCount = r.integer();
  if (!r.ok) return cut();
  // The byte count matches what the loops below read: 2 integers, 3 reals and 2 vectors per part
  // (44 bytes), and 3 halves per reference (6 bytes). For example, 10 parts and 4 references need
  // 464 bytes. Counts taken from a corrupt file are refused before anything is allocated.
  if (partCount < 0 || referenceCount < 0 || !r.mayHold(int64_t(partCount) * 44 + int64_t(referenceCount) * 6)) {
    error.printf("Breakers: breaker %s has more parts than the file holds", name);
    return false;
  }
  allocPartLists(partCount, referenceCount);
  for (SBreakerLogicalPart& p : logicalParts) {
    p.kind = r.integer();
    p.level = r.integer();
    p.orientation.pitch = r.real();
    p.orientation.heading = r.real();
    p.orientation.bank = r.real();
    p.position = r.vector();
    p.size = r.vector();
  }
  for (SBreakerPartReference& ref : references) {
    ref.logicalPart = r.half();
    ref.room = r.half();
    ref.part = r.half();
  }
  if (!r.ok) return cut();
  // Each reference must name an existing logical part, an existing room, and a part index below
  // that room's collision or render part count, depending on its kind. getHurt later indexes
  // logicalParts and renderParts through these references without checking them again.
  for (size_t i = 0; i < references.size(); ++i) {
    const SBreakerPartReference& ref = references[i];
    const CRoom* room = set.getRoom(ref.room);
    const int parts = !room ? 0 : (ref.isCollisionPart() ? room->getCollisionPartCount() : room->getRenderPartCount());
    if (ref.logicalPart < 0 || ref.logicalPart >= partCount || !room || ref.partIndex() >= parts) {
      error.printf("Breakers: breaker %s reference %d names logical part %d, room %d, part 0x%04X, which are not there",
                   name, int(i), ref.logicalPart, ref.room, unsigned(uint16_t(ref.part)));
      return false;
    }
  }
  slamDamageLevelStuff();
  return true;
}

// damageLevels is one more than the highest level number among the level parts. Intact parts are
// pinned to level 0 and broken parts to damageLevels + 1. For example, level parts 0 to 2 give
// damageLevels 3 and broken level 4. With no level parts, damageLevels is 0 and broken parts get
// level 1.
void CBreaker::slamDamageLevelStuff() {
  int highest = -1;
  for (const SBreakerLogicalPart& p : logicalParts)
    if (p.kind == eBreakerPartLevel && p.level > highest) highest = p.level;
  damageLevels = highest + 1;
  hasIntactParts = false;
  for (SBreakerLogicalPart& p : logicalParts) {
    if (p.kind == eBreakerPartIntact) {
      p.level = 0;
      hasIntactParts = true;
    } else if (p.kind == eBreakerPartBroken) {
      p.level = damageLevels + 1;
    }
  }
}

// Clamps damage into 0..maxHitPoints. For example, with damageLevels 3 and a maximum of 100,
// damage 40 gives ceil(1.2) = 2, and damage 1 already gives level 1. Only full damage reaches
// damageLevels + 1. With no level parts the level stays 0 until the breaker breaks.
void CBreaker::deriveLevel() {
  const float maximum = properties.maxHitPoints;
  if (currentDamage <= 0.0f) {
    currentDamage = 0.0f;
    currentLevel = 0;
  } else if (currentDamage >= maximum) {
    currentDamage = maximum;
    currentLevel = damageLevels + 1;
  } else if (damageLevels < 1) {
    currentLevel = 0;
  } else {
    currentLevel = int32_t(std::ceil(float(damageLevels) * currentDamage / maximum));
  }
}

// Sets damage directly, without getHurt's threshold, events, chunks or broken flag.
void CBreaker::setCurrentDamage(float damage) {
  currentDamage = damage;
  deriveLevel();
  setPartStatus();
}

// Intact parts show only at level 0, a level part shows only at its own level, and broken parts
// show once past damageLevels. Chunks reset only at zero damage, shown just when there are no
// intact parts, and a shown chunk is hidden once broken. Chance chunks change only at zero damage.
// Statuses not assigned here are kept.
void CBreaker::setPartStatus() {
  for (SBreakerLogicalPart& p : logicalParts) {
    switch (p.kind) {
      case eBreakerPartIntact: p.status = currentLevel == 0 ? eBreakerPartShown : eBreakerPartHidden; break;
      case eBreakerPartLevel: p.status = currentLevel == p.level ? eBreakerPartShown : eBreakerPartHidden; break;
      case eBreakerPartBroken: p.status = currentLevel > damageLevels ? eBreakerPartShown : eBreakerPartHidden; break;
      case eBreakerPartChunk:
        if (currentDamage <= 0.0f)
          p.status = hasIntactParts ? eBreakerPartHidden : eBreakerPartShown;
        else if (currentLevel > damageLevels && p.status == eBreakerPartShown)
          p.status = eBreakerPartHidden;
        break;
      case eBreakerPartChanceChunk:
        if (currentDamage <= 0.0f) p.status = hasIntactParts ? eBreakerPartHidden : eBreakerPartShown;
        break;
      case eBreakerPartFixed: p.status = eBreakerPartShown; break;
      default: p.status = eBreakerPartHidden; break;
    }
  }
  // Part statuses are updated even without a portal set; only the room flags need one.
  if (!gPortalSet) return;
  // Room trees cache each leaf's filtered triangles; a switched collision part
  // or a changed master enable (the damage walks' filter) makes them stale.
  bool collisionChanged = masterEnable != m_appliedMasterEnable;
  // Remembers the applied switch so the next call sees a change even if no part flag moved.
  m_appliedMasterEnable = masterEnable;
  for (const SBreakerPartReference& ref : references) {
    CRoom* room = gPortalSet->getRoom(ref.room);
    if (!room || ref.logicalPart < 0 || size_t(ref.logicalPart) >= logicalParts.size()) continue;
    SBreakerLogicalPart& p = logicalParts[size_t(ref.logicalPart)];
    if (ref.isCollisionPart()) {
      if (ref.partIndex() >= room->getCollisionPartCount()) continue;
      CCollisionPart& c = room->collisionParts[size_t(ref.partIndex())];
      const uint32_t before = c.flags;
      // A collision part is on only while the master switch is on and its logical part is shown.
      // Comparing the old and new flags detects a change.
      if (masterEnable && p.status == eBreakerPartShown) c.flags &= ~kRoomPartOff;
      else c.flags |= kRoomPartOff;
      collisionChanged |= c.flags != before;
      continue;
    }
    if (ref.partIndex() >= room->getRenderPartCount()) continue;
    CRenderPart& part = room->renderParts[ref.partIndex()];
    // A hidden or disabled part is turned off and loses its transform. Debris points at the
    // logical part's own transform, which stays valid only until allocPartLists rebuilds the list.
    if (!masterEnable || p.status == eBreakerPartHidden) {
      part.flags |= kRoomPartOff;
      part.transform = nullptr;
    } else {
      part.flags &= ~kRoomPartOff;
      part.transform = p.status == eBreakerPartDebris ? &p.transform : nullptr;
    }
  }
  // The cache is invalidated only when a collision flag or the master switch actually changed.
  if (collisionChanged) invalidateCollisionCache();
}

// Returns false for a repeated attack ID, an already broken breaker, or strength below the
// threshold; every other path returns true.
bool CBreaker::getHurt(SDamageInfo& damage) {
  if (damage.attackId == lastAttack || broken || damage.strength < properties.damageThreshold) return false;
  {
    // The event sees the record as its script image; what it changes comes back.
    using VM = VelmorVirtualMachine;
    // The hurt event gets an 8-byte frame holding the self reference and the registered damage
    // image. When registration succeeded, the image is read back so script edits such as strength
    // take effect, but collisionNotify is restored from before the call.
    uint8_t image[kDamageScriptBytes];
    damage.writeScriptImage(image);
    const uint32_t reference = VM::registerObject(image, kDamageScriptBytes);
    uint8_t frame[8];
    const uint32_t self = scriptReference();
    std::memcpy(frame, &self, 4);
    std::memcpy(frame + 4, &reference, 4);
    properties.hurtEvent.call(frame, sizeof frame, nullptr);
    if (reference) {
      VM::unregisterObject(reference);
      const SCollisionNotify notice = damage.collisionNotify;
      damage.readScriptImage(image);
      damage.collisionNotify = notice;
    }
  }
  lastAttack = damage.attackId;
  // Damage grows by the strength as it stands after the event.
  currentDamage += damage.strength;
  deriveLevel();
  const float maximum = properties.maxHitPoints;

  // Partial chunking applies only to breakers without intact parts that are not yet at full
  // damage. keep rounds chunks × remaining fraction: 8 chunks, maximum 100, damage 30 give
  // floor(0.5 + 5.6) = 6, so at most 2 chunks are spawned. The shown chunk whose render box centre
  // is nearest to the hit goes first.
  if (currentDamage < maximum && !hasIntactParts && gPortalSet) {
    int chunks = 0, present = 0;
    for (const SBreakerLogicalPart& p : logicalParts)
      if (p.kind == eBreakerPartChunk) {
        ++chunks;
        present += p.status == eBreakerPartShown;
      }
    const int keep = int(std::floor(0.5f + float(chunks) * (1.0f - currentDamage / maximum)));
    const CVector hit = damage.collisionNotify.result.position;
    bool first = true;
    while (keep < present) {
      float best = 1e30f;
      int bestPart = -1;
      for (const SBreakerPartReference& ref : references) {
        if (ref.isCollisionPart()) continue;
        const SBreakerLogicalPart& p = logicalParts[size_t(ref.logicalPart)];
        if (p.kind != eBreakerPartChunk || p.status != eBreakerPartShown) continue;
        const CRoom* room = gPortalSet->getRoom(ref.room);
        const CVector d = room->renderParts[ref.partIndex()].box.center() - hit;
        if (d * d < best) {
          best = d * d;
          bestPart = ref.logicalPart;
        }
      }
      if (bestPart < 0) break;
      gPortalSet->createChunkFromBreaker(this, bestPart, damage.collisionNotify.vectors[1]);
      --present;
      // The chunk sound plays once per hit, with the first chunk.
      if (first && properties.chunkSound) properties.chunkSound.start(getCenter());
      first = false;
    }
  }

  // On breaking, every chunk part that is not already debris is spawned. When intact parts exist,
  // each chance chunk either stays shown or is spawned, with even odds. The broken event then gets
  // a 4-byte frame with the self reference.
  if (currentDamage >= maximum) {
    broken = true;
    for (size_t i = 0; i < logicalParts.size(); ++i) {
      SBreakerLogicalPart& p = logicalParts[i];
      if (p.status == eBreakerPartDebris) continue;
      bool goes = p.kind == eBreakerPartChunk;
      if (hasIntactParts && p.kind == eBreakerPartChanceChunk) {
        if (randomUnit() >= 0.5f) p.status = eBreakerPartShown;
        else goes = true;
      }
      if (goes && gPortalSet) gPortalSet->createChunkFromBreaker(this, int(i), damage.collisionNotify.vectors[1]);
    }
    uint8_t frame[4];
    const uint32_t self = scriptReference();
    std::memcpy(frame, &self, 4);
    properties.brokenEvent.call(frame, sizeof frame, nullptr);
    const CVector centre = getCenter();
    if (properties.breakSound) properties.breakSound.start(centre);
    if (properties.breakEffectName[0]) {
      const int effect = gFx->startEffect(properties.breakEffectName, 0, true);
      CXForm pose;
      // The effect's rotation is the upper 3×3 of the pose built from the centre and orientation.
      pose.setupLocalToParent(centre, orientation);
      CMatrix rotation;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation.m[i][j] = pose.m[i][j];
      gFx->setEffectPosition(effect, centre);
      gFx->setEffectOrientation(effect, rotation);
    }
    // Actors are notified within half the box diagonal of the centre.
    if (gPortalSet) gPortalSet->notifyActorsGeometryChanged(centre, 0.5f * (boundingBox.max - boundingBox.min).length());
  }
  // Runs last so the new level and the chunk statuses reach the room parts.
  setPartStatus();
  return true;
}

// Clears damage and the broken flag and turns the master switch back on; setPartStatus then shows
// the intact geometry again.
void CBreaker::resetState() {
  currentDamage = 0.0f;
  currentLevel = 0;
  broken = false;
  masterEnable = true;
  setPartStatus();
}

// Strength is the larger of the maximum and the threshold, so the hit clears the threshold and
// reaches full damage in one call.
void CBreaker::die() {
  SDamageInfo damage;
  damage.reset();
  damage.strength = properties.maxHitPoints > properties.damageThreshold ? properties.maxHitPoints
                                                                         : properties.damageThreshold;
  getHurt(damage);
}

bool CBreaker::cache(String& error, CStrList& warnings) {
  if (!properties.breakEffectName[0]) return true;
  return gFx->cacheEffect(properties.breakEffectName, error, warnings);
}

// Counts each reference at 6 bytes, the same as its size in the file.
int CBreaker::getMemoryUsage(int* withReferences) const {
  const int bytes = int(sizeof(CBreaker) + logicalParts.size() * sizeof(SBreakerLogicalPart));
  if (withReferences) *withReferences = bytes + int(references.size() * 6);
  return bytes;
}

// Reuses the cached reference while the VM still maps it to this object; otherwise registers the
// whole object again. The destructor relies on the same check.
uint32_t CBreaker::scriptReference() {
  using VM = VelmorVirtualMachine;
  if (m_scriptReference && VM::objectFromReference(m_scriptReference) == this) return m_scriptReference;
  m_scriptReference = VM::registerObject(this, int(sizeof(CBreaker)));
  return m_scriptReference;
}

// ---------------------------------------------------------------- script class

namespace {

using VM = VelmorVirtualMachine;

// Reads the reference word at the given frame offset. Methods with a return value keep it at 0 and
// self at 4, or at 12 after a vector. Void methods keep self at 0 and their arguments from 4. On
// null it raises a VM exception and returns null, so every proxy skips the call.
CBreaker* self(const uint8_t* f, int offset, const char* operation) {
  auto* b = static_cast<CBreaker*>(VM::objectFromReference(frameWord(f, offset)));
  if (!b) {
    FastString message;
    message.printf("CBreaker::%s - called on NULL object", operation);
    VM::nativeFunctionException(message, -10);
  }
  return b;
}

void getCurrentDamage_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 4, "getCurrentDamage")) setFrameFloat(f, 0, b->currentDamage);
}
void setCurrentDamage_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 0, "setCurrentDamage")) b->setCurrentDamage(frameFloat(f, 4));
}
void fixIt_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 0, "resetState")) b->resetState();
}
void isEnabled_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 4, "getMasterEnableSwitch")) setFrameBool(f, 0, b->masterEnable);
}
void enable_proxy(uint8_t* f) {
  CBreaker* b = self(f, 0, "setMasterEnableSwitch");
  if (!b) return;
  b->masterEnable = frameInt(f, 4) != 0;
  b->setPartStatus();
}
void getDistanceFromActor_proxy(uint8_t* f) {
  CBreaker* b = self(f, 4, "getDistanceFromActor");
  if (!b) return;
  CActor* a = frameEntityAs<CActor>(f, 8);
  if (!a) {
    VM::nativeFunctionException("CBreaker::getDistanceFromActor() called with NULL pointer", -10);
    // After raising the exception, the result slot is still written as 0.
    setFrameFloat(f, 0, 0.0f);
    return;
  }
  setFrameFloat(f, 0, (b->getCenter() - a->pos).length());
}
void getPosAtCenter_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 12, "getPosAtCenter")) setFrameVector(f, 0, b->getCenter());
}
void getName_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 4, "getName")) setFrameString(f, 0, b->name);
}
void die_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 0, "die")) b->die();
}
void getHurt_proxy(uint8_t* f) {
  CBreaker* b = self(f, 0, "velmor_getHurt");
  if (!b) return;
  // The damage record is copied out of the script image, passed through getHurt, and written back,
  // so the script caller sees the changes made during the hit.
  uint8_t* image = frameObject(f, 4, kDamageScriptBytes);
  if (!image) {
    VM::nativeFunctionException("CBreaker::getHurt() called with NULL pointer", -10);
    return;
  }
  SDamageInfo damage;
  damage.readScriptImage(image);
  b->getHurt(damage);
  damage.writeScriptImage(image);
}
void getHealth_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 4, "getHealth")) setFrameFloat(f, 0, b->properties.maxHitPoints - b->currentDamage);
}
void getHealthPct_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 4, "getHealthPct"))
    setFrameFloat(f, 0, (b->properties.maxHitPoints - b->currentDamage) / b->properties.maxHitPoints);
}
void getOrient_proxy(uint8_t* f) {
  if (CBreaker* b = self(f, 12, "getOrient"))
    setFrameVector(f, 0, CVector(b->orientation.pitch, b->orientation.heading, b->orientation.bank));
}

// Finds the byte offset of a float property inside a CBreaker by measuring a static probe object.
// Script member variables then read the right bytes of the object that scriptReference registers.
int memberOffset(const float CBreakerProperties::*member) {
  static const CBreaker probe;
  return int(reinterpret_cast<const uint8_t*>(&(probe.properties.*member)) - reinterpret_cast<const uint8_t*>(&probe));
}

}  // namespace

// Script names differ from the C++ ones: fixIt calls resetState, isEnabled and enable read and set
// the master switch, and velmor_getHurt calls getHurt. The three properties are exported as
// members at their measured offsets.
void CBreaker::initClass() {
  VM::exportClass("CBreaker", nullptr, 0);
  VM::forwardDeclareClass("SDamageInfo");
  VM::exportNativeFunction("CBreaker", "float getCurrentDamage()", getCurrentDamage_proxy);
  VM::exportNativeFunction("CBreaker", "void setCurrentDamage(float amount)", setCurrentDamage_proxy);
  VM::exportNativeFunction("CBreaker", "void fixIt()", fixIt_proxy);
  VM::exportNativeFunction("CBreaker", "bool isEnabled()", isEnabled_proxy);
  VM::exportNativeFunction("CBreaker", "void enable(bool flag)", enable_proxy);
  VM::exportMemberVariable("CBreaker", "float maxHitPoints", memberOffset(&CBreakerProperties::maxHitPoints));
  VM::exportMemberVariable("CBreaker", "float damageThreshold", memberOffset(&CBreakerProperties::damageThreshold));
  VM::exportMemberVariable("CBreaker", "float weightInLbs", memberOffset(&CBreakerProperties::weightInLbs));
  VM::exportNativeFunction("CBreaker", "float getDistanceFromActor(@CActor a)", getDistanceFromActor_proxy);
  VM::exportNativeFunction("CBreaker", "vector getPosAtCenter()", getPosAtCenter_proxy);
  VM::exportNativeFunction("CBreaker", "string getName()", getName_proxy);
  VM::exportNativeFunction("CBreaker", "void die()", die_proxy);
  VM::exportNativeFunction("CBreaker", "void velmor_getHurt(@SDamageInfo info)", getHurt_proxy);
  VM::exportNativeFunction("CBreaker", "float getHealth()", getHealth_proxy);
  VM::exportNativeFunction("CBreaker", "float getHealthPct()", getHealthPct_proxy);
  VM::exportNativeFunction("CBreaker", "vector getOrient()", getOrient_proxy);
}
