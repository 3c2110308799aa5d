#pragma once
// Entity handles: a slot index and the serial of that use of the slot, so a
// reference to a destroyed entity reads as empty instead of dangling.
//
// The handle table (kMaxEntities pointer-sized words): an even word is the
// entity of a slot in use; an odd word 2n + 1 marks a free slot whose
// successor in the free list is slot n; -1 ends the list. Slot 0 is never
// handed out (index 0 is the null handle), so at most kMaxEntities - 1
// entities live at once. The next serial is never 0. Main thread only.
//
// Lookups check range, then the free mark, then the serial: a stale handle
// resolves to null, never to another entity.

#include <cstdint>

#include "framework/net_entity.h"

class CEntity;
class CActor;
class CVector;

inline constexpr int kMaxEntities = 8000;

class CEntityHandleFactory {
public:
  CEntityHandleFactory();

  // Takes a slot for `entity`; fatal "Out of handle slots - increase
  // kMaxEntities" when none is free.
  void allocate(CEntity* entity, uint16_t& index, uint16_t& serial);
  void release(uint16_t& index, uint16_t& serial);   // both become 0
  CEntity* resolve(uint16_t index, uint16_t serial) const;
  int usedSlots() const;                              // entities holding a slot

  int32_t slotCount = kMaxEntities;
  intptr_t slots[kMaxEntities];
  uint16_t freeHead = 1;
  uint16_t nextSerial = 1;
  uint16_t reserved[2] = {0, 0};
};

class CEntityHandleBase {
public:
  CEntityHandleBase() {}
  explicit CEntityHandleBase(const CEntity* entity);   // null: index and serial 0

  // The table, built on first call; freed at exit.
  static CEntityHandleFactory* getFactory();
  // The table when it exists, else null (never builds it).
  static CEntityHandleFactory* existingFactory();

  CEntity* ptr() const;
  bool operator==(const CEntityHandleBase& other) const { return index == other.index && serial == other.serial; }

  uint16_t index = 0;
  uint16_t serial = 0;
  CNetHandleBase netHandle;   // invalid without a transport
};

// Typed handle: resolves to null when the entity is not of class T.
template <class T>
class CEntityHandle : public CEntityHandleBase {
public:
  CEntityHandle() {}
  explicit CEntityHandle(const T* entity) : CEntityHandleBase(entity) {}
  T* ptr() const;
  T* operator->() const { return ptr(); }
};

// The handle to an actor, written in level text as the actor's name.
class HActor : public CEntityHandle<CActor> {
public:
  HActor() {}
  explicit HActor(const CActor* actor);
};

// An actor handle as it travels in remote calls: index * 65,536 + serial and
// a network-handle flag (0 for a local handle).
class NetHActor {
public:
  NetHActor() {}
  explicit NetHActor(const CActor* actor);
  CActor* getPtr() const;

  int32_t packed = 0;
  uint8_t isNetHandle = 0;
};

// Releases the handle table at exit.
class CKludgeDeleteMyStatic {
public:
  ~CKludgeDeleteMyStatic();
};

// ---- packing of synchronised properties ------------------------------------------
// Vectors and Euler angles travel as three 16-bit half floats (little-endian,
// storage order): 6 bytes each way. The row is the property's index in the
// entity's class table (fatal "%s Property Index %d Out of Bounds").
int CVector_16BitPack(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes);
int CVector_16BitUnpack(CEntity* entity, const CSynchronizedProperty* property, const uint8_t* bytes, void* destination);
int CEulerAngles_16BitPack(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes);
int CEulerAngles_16BitUnpack(CEntity* entity, const CSynchronizedProperty* property, const uint8_t* bytes,
                             void* destination);
// False without a transport (always, in this program).
bool vector_generic_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float time, unsigned int tick,
                                 float threshold, int rate);
