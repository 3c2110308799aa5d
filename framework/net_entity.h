#pragma once
// The network layer as the entity classes see it: network descriptions of
// entity classes, synchronised properties, value histories, network handles
// and remote calls.
//
// No transport exists in this program: gNetwork stays null, so every network
// handle packs as invalid, no entity is ever found through one, and no
// history is ever filled by a peer.

#include <cstdint>
#include <vector>

class CEntity;
class CEntityClassType;
class CNetworkBase;
class CNetworkHistory;
class CSynchronizedProperty;

extern CNetworkBase* gNetwork;   // the transport; never assigned in this program

enum ENetCreateMode : int32_t {
  eNetCreateMode_Local = 0,      // the entity becomes its own template source
  eNetCreateMode_Remote = 1,
};

// The viewers of a peer, for network priorities; none without a transport.
struct SNetViewerInfo {
  static constexpr int kMaxViewers = 4;
  int32_t count = 0;
  float position[kMaxViewers][3] = {};   // feet
  float facing[kMaxViewers][3] = {};     // facing direction
};

// A network handle: one int, -1 invalid. Without a transport nothing is
// ever registered under one, so packing gives -1.
class CNetHandleBase {
public:
  int32_t pack() const { return -1; }
  void unpack(int32_t packed) { m_value = packed; }
  bool isValid() const { return false; }

  int32_t m_value = -1;
};

class CNetEntityHandle : public CNetHandleBase {
public:
  CEntity* ptr() const { return nullptr; }   // no entity is reachable by network handle
};

class CNetStationHandle : public CNetHandleBase {
public:
  // The station's name as text: "-1" while no transport names stations.
  const char* toString() const { return "-1"; }
};

class CNetPlayerHandle : public CNetHandleBase {};

// Callbacks of a synchronised property (registered by the entity classes).
using NetInterpFunction = void (*)(CEntity* entity, const CSynchronizedProperty* property, float dt);
using NetSendFunction = void (*)(CEntity* entity, const CSynchronizedProperty* property);
using NetReceiveFunction = void (*)(CEntity* entity, const CSynchronizedProperty* property);
using NetShouldUpdateFunction = bool (*)(CEntity* entity, const CSynchronizedProperty* property, float time,
                                         unsigned int tick, float threshold, int rate);
// Packing writes and unpacking reads `bytes`; both return the bytes used.
using NetPackFunction = int (*)(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes);
using NetUnpackFunction = int (*)(CEntity* entity, const CSynchronizedProperty* property, const uint8_t* bytes,
                                  void* destination);

// A ring of values of one property per slot (one slot per peer): each slot
// keeps its last `depth` values.
class CNetworkHistory {
public:
  CNetworkHistory() = default;
  CNetworkHistory(int valueSize, int slots, int depth);
  // Appends a value of the value size to the slot (the oldest is dropped
  // when the slot is full); a slot outside the history is ignored.
  void push(int slot, const void* value);
  // The slot's latest value; null when the history or the slot is empty or
  // the slot is outside it.
  const void* getCurrentHistory(int slot) const;

  int32_t m_valueSize = 0;
  int32_t m_slots = 0;
  int32_t m_depth = 0;
  std::vector<uint8_t> m_buffer;       // slot-major, depth values per slot
  std::vector<int32_t> m_writePosition;   // per slot: where the next value goes
  std::vector<int32_t> m_count;           // per slot: values stored, at most depth
};

class CSynchronizedProperty {
public:
  // No property keeps a history in this system.
  CNetworkHistory* getAs_networkHistory(const CEntity*) const { return nullptr; }

  int32_t index = -1;            // row of the owning class's property table
  uintptr_t offset = 0;          // the row's member offset
  const CEntityClassType* owner = nullptr;
  bool reliable = false;
  NetInterpFunction interpolate = nullptr;
  NetSendFunction send = nullptr;
  NetReceiveFunction receive = nullptr;
  NetShouldUpdateFunction shouldUpdate = nullptr;
  float threshold = 0.0f;        // dead-reckoning threshold
  int32_t priority = 0;
  NetPackFunction pack = nullptr;
  NetUnpackFunction unpack = nullptr;
};

// The network description of one entity class: its synchronised properties.
class CNetEntityClassType {
public:
  static constexpr int kMaxProperties = 128;

  int32_t count = 0;             // synchronised properties of this class (not its ancestors)
  CSynchronizedProperty properties[kMaxProperties];
  CEntityClassType* classType = nullptr;
  int32_t rpcCount = 0;          // remote-call rows among them
};

// A remote procedure call member of an entity (a property row of type 18):
// offered to the transport, then run locally for the roles the call names.
class CRPC {
public:
  explicit CRPC(int bytes = 0) : payloadBytes(bytes) {}
  virtual ~CRPC() {}
  virtual void unpack_exec_local(void* payload) {}   // the call's effect on this machine

  int32_t payloadBytes;
};
