#pragma once
// CEntity: the root of every object the class registry can create (actors,
// triggers, path points, conversation nodes, animation-graph nodes, cinematic
// events). It holds the entity's class type, its handle slot, its network
// role and priority, and reads and writes its declared properties as tagged
// text.
//
// Scripts see an entity as a 32-bit object reference of the script machine,
// registered when it is first handed to a script (scriptReference) and
// unregistered when the entity is destroyed or unregisterMe'd, so a reference
// a script kept reads as null afterwards.

#include <cstdint>

#include "core/ql_string.h"
#include "framework/entity_class_type.h"
#include "framework/entity_handle.h"
#include "framework/net_entity.h"

class CReader;
class CWriter;
class CInStream;
class COutStream;

inline constexpr int kEntityErrorSize = 256;   // bytes of createFromTemplate's error buffer by default

class CEntity {
public:
  static CEntityClassType registryEntry;   // "CEntity": abstract, version 1, no parent
  static int fileVersion;
  static bool editorMode;   // true while the entity editor runs; this program has none, so false

  CEntity();   // takes a handle slot; fatal "Out of handle slots - increase kMaxEntities"
  CEntity(const CEntity&) = delete;
  CEntity& operator=(const CEntity&) = delete;

  virtual const CEntityClassType* getClassType() const = 0;
  virtual int getMemorySizeInBytes();
  virtual int getLocalRole() const;
  virtual float getNetworkPriority(SNetViewerInfo& viewer);
  virtual bool needNetworking();
  virtual void onNetworkCreated(bool local);
  virtual void onNetworkDestroyed();
  virtual void sendJoinProgressUpdate();
  virtual void createNetworkEntity(ENetCreateMode mode, CEntity* source);
  // A new instance of this entity's class with this entity's properties, or
  // null; the error text (empty on success) goes to `error` (errorSize bytes,
  // cut to fit) when it is not null.
  virtual CEntity* createFromTemplate(char* error, int errorSize = kEntityErrorSize);
  virtual void sync(float time, unsigned int tick);
  virtual void onSyncFrameBegin(float time);
  virtual void onSyncFrameEnd();
  // Reads properties until the end of the enclosing block (left for the
  // caller) or of the input.
  virtual bool readText(CReader& reader, String& error);
  virtual bool writeText(CWriter& writer, String& error);
  // One property by key; an unknown key is ignored (true).
  virtual bool readPropertyText(const char* key, CInStream& in, String& error);
  virtual bool writePropertyText(const char* key, COutStream& out, String& error);
  virtual bool readBlockText(const char* name, CReader& reader, String& error);   // skips the block
  virtual ~CEntity();

  static void initClass(CEntityClassTypeRegistry* registry);
  const char* getClassName() const { return getClassType()->name; }
  bool isOfType(const char* expression) const;     // a syntax error counts as false
  bool isOfTypeHash(int classHash) const;
  static CEntity* cast(CEntity* entity, int classHash);
  static const CEntity* cast(const CEntity* entity, int classHash);
  static CEntity* createDynamic(CEntity* source, char* error, int errorSize = kEntityErrorSize);
  bool copyProperties(CEntity* destination);
  void setupNetworking(ENetCreateMode mode);
  void unregisterMe();                              // frees the handle slot now

  // The entity as a script object reference; 0 when the script machine is
  // not running or its object table is full.
  uint32_t scriptReference();
  CEntityHandleBase handle() const;

  int32_t m_localRole = 0;
  CEntity* m_templateSource = nullptr;
  uint8_t m_flagByte = 0;
  float m_networkPriority = 100.0f;
  CNetHandleBase m_netHandle;
  uint16_t m_handleIndex = 0;
  uint16_t m_handleSerial = 0;
  uint32_t m_syncBits[4] = {};        // bit for property i: bit 31 - i % 32 of word i / 32
  uint32_t m_propertyBits2[4] = {};

private:
  void releaseScriptReference();

  uint32_t m_scriptReference = 0;
};

// Bit of property `index` in one of the entity's 128-bit sets.
inline bool entityPropertyBit(const uint32_t bits[4], int index) {
  return (bits[(index / 32) & 3] >> (31 - index % 32)) & 1u;
}
inline void setEntityPropertyBit(uint32_t bits[4], int index) { bits[(index / 32) & 3] |= 1u << (31 - index % 32); }

template <class T>
T* CEntityHandle<T>::ptr() const {
  return static_cast<T*>(CEntity::cast(CEntityHandleBase::ptr(), T::registryEntry.nameHash));
}
