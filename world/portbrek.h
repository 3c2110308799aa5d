#pragma once
// Breakable world parts: named groups of room parts that take damage, show a
// different set of parts at each damage level, shed chunks as debris and
// break, raising script events, a sound, an effect and a geometry notice.
//
// World file record (little-endian): version 11, name 32, the properties
// (version 3, hit points, threshold, weight, the hurt and broken event
// commands, three padded strings: break sound, break effect, chunk sound, an
// unused word), an unused word, orientation, an unused word, box, the logical
// part count and reference count, 44-byte logical parts (kind, level,
// orientation, position, size), 6-byte references (logical part, room, part
// index; bit 15 of the part index names a collision part).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/script_event.h"
#include "platform/sound_handle.h"

class CInStream;
class CStrList;
class CGeomContainer;
struct SDamageInfo;

inline constexpr int32_t kBreakerVersion = 11;
inline constexpr int32_t kBreakerPropertiesVersion = 3;

// Whether breaker `breakerIndex` of the loaded level has its master enable on
// (false for an index that names no breaker).
bool breakerMasterEnabled(int breakerIndex);

class CBreakerProperties {
public:
  float maxHitPoints = 100.0f;
  float damageThreshold = 0.0f;
  float weightInLbs = 50.0f;
  CEventCommand hurtEvent{"void <breaker>_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", 8};
  CEventCommand brokenEvent{"void <breaker>_onBroken(@CBreaker breaker)", 4};
  DynamicString breakSoundName;
  HSound breakSound;
  DynamicString breakEffectName;
  DynamicString chunkSoundName;
  HSound chunkSound;

  // Fatal on a wrong version (its own or an event command's); false when the
  // block is cut short.
  bool loadBinary(CInStream& stream);
};

enum EBreakerPartKind : int32_t {
  eBreakerPartIntact = 1, eBreakerPartLevel = 2, eBreakerPartBroken = 3, eBreakerPartChunk = 4,
  eBreakerPartChanceChunk = 5, eBreakerPartFixed = 6,
};
enum EBreakerPartStatus : int32_t { eBreakerPartHidden = 0, eBreakerPartShown = 1, eBreakerPartDebris = 2 };

struct SBreakerLogicalPart {
  int32_t kind = 0;
  int32_t level = -1;
  int32_t status = eBreakerPartHidden;
  CXForm transform;   // the debris pose while broken off
  CEulerAngles orientation{0.0f, 0.0f, 0.0f};
  CVector position{0.0f, 0.0f, 0.0f};
  CVector size{0.0f, 0.0f, 0.0f};
  CGeomContainer* geomContainer = nullptr;   // the part's collision geometry; none is made here
  SBreakerLogicalPart() { transform.identity(); }
};

struct SBreakerPartReference {
  int16_t logicalPart = -1;
  int16_t room = -1;
  int16_t part = -1;   // bit 15: collision part (low 15 bits), else a render part
  bool isCollisionPart() const { return (uint16_t(part) & 0x8000u) != 0; }
  int partIndex() const { return int(uint16_t(part) & 0x7FFFu); }
};

class CBreaker {
public:
  char name[32] = {};
  CBreakerProperties properties;
  std::vector<SBreakerLogicalPart> logicalParts;
  std::vector<SBreakerPartReference> references;
  int32_t lastAttack = 0;
  CBoundingBox3D boundingBox;
  CEulerAngles orientation{0.0f, 0.0f, 0.0f};
  int32_t damageLevels = 0;
  float currentDamage = 0.0f;
  bool broken = false;
  int32_t currentLevel = 0;
  bool masterEnable = true;
  bool hasIntactParts = false;
  int32_t index = -1;   // place in the level's breakers

  CBreaker() { boundingBox.setEmpty(); }
  ~CBreaker();
  CBreaker(const CBreaker&) = delete;
  CBreaker& operator=(const CBreaker&) = delete;

  // The record; a wrong version is fatal. A record cut short, or references
  // naming a logical part, room or part that is not there, fail with the
  // reason in error. `set` gives the rooms the references must name.
  bool loadBinary(CInStream& stream, String& error, const class CPortalSet& set);
  void allocPartLists(int logicalPartCount, int referenceCount);
  void slamDamageLevelStuff();
  bool getHurt(SDamageInfo& damage);
  void resetState();
  void setPartStatus();
  // Sets the damage and derives the level; no events, no chunks.
  void setCurrentDamage(float damage);
  void die();
  bool cache(String& error, CStrList& warnings);
  int getMemoryUsage(int* withReferences) const;
  CVector getCenter() const { return boundingBox.center(); }

  uint32_t scriptReference();
  static void initClass();

private:
  void deriveLevel();
  uint32_t m_scriptReference = 0;
  bool m_appliedMasterEnable = true;   // the master enable the room trees' caches were filled under
};
