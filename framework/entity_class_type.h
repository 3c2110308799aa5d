#pragma once
// Entity class types and the class registry.
//
// Every entity class owns one static CEntityClassType (`registryEntry`): its
// name, create function, parent, property table and file version. The
// registry collects the records at start-up (each class's initClass, parent
// before child) and creates entities by class name, finds classes by name or
// hash, evaluates class-type expressions and switches file versions.
//
// Class hash: h = c * 0x20001 + rotl(h, 7) over the ASCII letters and digits
// of the name only, c the lower-cased character as a signed byte, 32-bit
// arithmetic. Two names with one hash are one class: look-ups compare hashes
// only.
//
// Static initialisation order never matters: a record's constructor reads
// nothing but its arguments, the registry is constant-initialised, and the
// tables are filled by the explicit initClass calls.
//
// Invariants: a registered class's table holds its parent's rows first, with
// their indices, keys, offsets and flags; row i has index i; propertyCount ==
// properties.n() <= kMaxEntityProperties.

#include <cstdint>

#include "core/qlarray.h"
#include "core/ql_string.h"

class CEntity;
class CReader;
class CNetEntityClassType;

inline constexpr int kMaxEntityProperties = 128;
inline constexpr int kMaxEntityClassNameLength = 64;
inline constexpr int kEntityClassRegistryCapacity = 170;

class CEntityProperty {
public:
  enum EDataType : int32_t {
    eDataType_int = 0,
    eDataType_unsigned = 1,
    eDataType_float = 2,
    eDataType_bool = 3,                 // one byte; text > 0 is true, written 0 or 1
    eDataType_charArray = 4,            // `size` characters, terminator included
    eDataType_HActor = 5,               // written as the actor's name
    eDataType_String = 6,
    eDataType_CVector = 7,
    eDataType_CEulerAngles = 8,         // text in degrees (heading, pitch, bank), read wrapped
    eDataType_CEventCommand = 9,
    eDataType_CEventCondition = 10,
    eDataType_CModelInstance = 11,
    eDataType_CDeformableModelInstance = 12,
    eDataType_textureStruct = 13,
    eDataType_textureStruct2 = 14,
    eDataType_CKeyFramedARGB = 15,
    eDataType_none = 16,                // no text form
    eDataType_netData = 17,             // network data block; no text form
    eDataType_RPC = 18,                 // remote call; never written
    eDataType_netOnly = 19,             // network-only value; never written
    eDataType_CTextDepotTag = 20,
    eDataType_noStorage21 = 21,
    eDataType_groupStart = 22,
    eDataType_groupEnd = 23,
    eDataType_noStorage24 = 24,
    eDataType_noStorage25 = 25,
    eDataType_staticPointer = 26,       // the offset field is the value's address
  };
  enum EFlags : uint32_t {
    eFlag_member = 1,                   // value at entity + offset
    eFlag_notWritten = 2,               // read but never written
    eFlag_synchronized = 4,
    eFlag_netReplaced = 8,              // index overwritten with the replacing row's
    eFlag_rpc = 16,
  };

  void setDefaults();                   // type -1, size -1, flags 0, key hash 0, offset 0
  void setFlag(EFlags flag, bool on);
  // Address of the value for `entity`: all-ones for types 21-25, the offset
  // itself for type 26 and for statics, entity + offset for members.
  void* getAs_void(const CEntity* entity) const;

  int32_t dataType = -1;
  int32_t size = -1;          // capacity of a char array, byte size otherwise; -1 for markers
  uint32_t flags = 0;
  int32_t index = 0;          // row in its class's table
  const char* key = nullptr;  // level-text key, compared without case
  int32_t keyHash = 0;        // computeStringHashIgnoreCase(key)
  uintptr_t offset = 0;       // member offset, or a static's absolute address
};

class CEntityClassType {
public:
  using CreateFunction = CEntity* (*)();   // null: abstract

  CEntityClassType(const char* className, CreateFunction create, int* fileVersionVariable, int latestVersion,
                   CEntityClassType* parentType, int instanceSize, const CNetEntityClassType* netDescription);
  CEntityClassType(const CEntityClassType&) = delete;
  CEntityClassType& operator=(const CEntityClassType&) = delete;

  // Appends a row (the label is the editor's caption and is not kept); the
  // 129th row is fatal "CEntityClassType::addMember - Too many entity properties!".
  CEntityProperty* add(int dataType, const char* label, const char* key, uintptr_t offset, bool isMember, int size);
  CEntityProperty* findPropertyByOffset(uintptr_t offset);
  // Fatal "%s Property Index %d Out of Bounds" outside 0 .. propertyCount - 1.
  const CEntityProperty* getPropertyByIndex(int index) const;
  int getNumNetworkProperties() const;
  // Steps 2-4 of registration: the parent's rows copied, its deprecated bit
  // and network count inherited. Each initClass calls it after registering.
  void inheritFromParent();
  bool isOfTypeHash(int hash) const;      // this class or an ancestor has the hash

  const char* name;
  int32_t instanceSize;
  int32_t flags = 0;                      // bit 0: deprecated
  CreateFunction createFunction;
  int32_t nameHash;
  CEntityClassType* parent;
  int32_t propertyCount = 0;
  Array<CEntityProperty> properties;
  int* fileVersion;                       // the class's static `fileVersion`
  int32_t latestFileVersion;
  const CNetEntityClassType* networkDescription;
  int32_t inheritedNetworkProperties = 0;
};

class CEntityClassTypeRegistry {
public:
  // Capacity above kEntityClassRegistryCapacity is clamped to it.
  explicit constexpr CEntityClassTypeRegistry(int capacityWanted)
      : capacity(capacityWanted < kEntityClassRegistryCapacity ? capacityWanted : kEntityClassRegistryCapacity) {}

  void registerEntityClassType(CEntityClassType* type);   // a full registry drops it silently
  static int computeHash(const char* name);               // 0 for null
  CEntityClassType* findByHash(int hash) const;
  CEntityClassType* findByClassName(const char* name) const;   // null for names over 64 characters
  // Null with the error "Can't create entity of unknown class type: %s",
  // "Can't create instance of abstract type %s" or "Not enough memory to
  // create an instance of %s"; a null name or type gives null silently.
  CEntity* createByClassType(const CEntityClassType* type, String& error);
  CEntity* createByClassName(const char* name, String& error);
  // Class-type expressions: 1 true, 0 false, -1 syntax error; the cursor
  // advances over what was read (an expression stops before a ')'). Each
  // '(', '!' or '~' nests one level; past kMaxClassTypeExpDepth levels the
  // expression is a syntax error (with a debug line), whatever follows.
  static constexpr int kMaxClassTypeExpDepth = 256;
  static int isOfTypeExp(const CEntityClassType* type, const char*& text, int depth = 0);
  static int isOfTypeUnary(const CEntityClassType* type, const char*& text, int depth = 0);
  static bool isValidClassTypeExp(const char* text);
  void goLatestFileVersions();
  void goOriginalFileVersions();                          // every class at version 1
  // Reads a level's class-version block; a version above a class's latest
  // leaves "Class type %s is saved in version %d, but the latest version
  // this .EXE supports is %d!" in error, the class at 1, and goes on.
  bool readClassTypeVersions(CReader& reader, String& error);

  int count = 0;
  int capacity;
  CEntityClassType* types[kEntityClassRegistryCapacity] = {};
};

extern CEntityClassTypeRegistry* gActorClassRegistry;   // the program's registry, capacity 170
