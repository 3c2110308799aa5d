#pragma once
// The network session layer as the entity classes see it: network
// descriptions of entity classes, synchronised properties, network handles.
//
// not yet built: the network session layer (transport, value histories, event
// queue, state machine). No transport exists in this program: gNetwork stays
// null, every network handle is invalid, every history is empty.

#include <cstdint>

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

// A network handle: one int, -1 invalid.
class CNetHandleBase {
public:
  int32_t pack() const { return -1; }
  void unpack(int32_t packed) { m_value = packed; }
  bool isValid() const { return false; }

  int32_t m_value = -1;
};

// Callbacks of a synchronised property (registered by the actor classes).
using NetInterpFunction = void (*)(CEntity* entity, const CSynchronizedProperty* property, float dt);
using NetSendFunction = void (*)(CEntity* entity, const CSynchronizedProperty* property);
using NetReceiveFunction = void (*)(CEntity* entity, const CSynchronizedProperty* property);
using NetShouldUpdateFunction = bool (*)(CEntity* entity, const CSynchronizedProperty* property, float time,
                                         unsigned int tick, float threshold, int rate);
// Packing writes and unpacking reads `bytes`; both return the bytes used.
using NetPackFunction = int (*)(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes);
using NetUnpackFunction = int (*)(CEntity* entity, const CSynchronizedProperty* property, const uint8_t* bytes,
                                  void* destination);

// A ring of values of one property per slot; none is ever filled here.
class CNetworkHistory {
public:
  const void* getCurrentHistory(int slot) const { return nullptr; }   // the latest value, or null
};

class CSynchronizedProperty {
public:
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
