/*
 * Gives each entity a slot in a global handle table and a script object reference, and it provides
 * type tests plus text reading and writing of the properties its class type lists. The handle
 * table keeps its free list inside the slot words: odd words link free slots, and even words hold
 * entity pointers. A handle resolves only while its serial equals the entity's. Copies travel as
 * that same text: copyProperties writes one entity into a memory block and reads it back into
 * another of the same class, and createFromTemplate builds that other entity by class name. The
 * pack helpers send three floats as six bytes of half floats.
 */
#include "framework/entity.h"

#include <cstdio>
#include <cstring>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/text_depot.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/script_event.h"
#include "framework/script_vm.h"
#include "render/model_instance.h"
#include "render/texture.h"

int CEntity::fileVersion = 1;
bool CEntity::editorMode = false;
CEntityClassType CEntity::registryEntry("CEntity", nullptr, &CEntity::fileVersion, 1, nullptr, int(sizeof(CEntity)),
                                        nullptr);

namespace {

using Row = CEntityProperty;

// Scans type->properties linearly. The case-insensitive hash rules out most rows before the string
// compare, and the first matching row wins.
const Row* findRow(const CEntityClassType* type, const char* key) {
  const int hash = computeStringHashIgnoreCase(key, 0);
  for (int i = 0; i < type->propertyCount; ++i) {
    const Row& row = type->properties[i];
    if (row.keyHash == hash && row.key && __qel_stricmp(row.key, key) == 0) return &row;
  }
  return nullptr;
}

// Writes text truncated to size - 1 characters and terminated. Null text gives an empty string; a
// null buffer or a size of 0 or less gets nothing.
void copyError(char* buffer, int size, const char* text) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, size_t(size), "%s", text ? text : "");
}

constexpr const char* kUnhandledType = "Some one forgot to handle one of the new types. Please report!";

}  // namespace

// ---- construction ------------------------------------------------------------------

CEntity::CEntity() { CEntityHandleBase::getFactory()->allocate(this, m_handleIndex, m_handleSerial); }

// Releases the script reference first, then the handle. An index and serial of zero mean the
// handle is already gone, as after unregisterMe, because release zeroes both; the slot is
// therefore not freed twice. existingFactory is used so that a destructor running after the
// table's static teardown creates no new table.
CEntity::~CEntity() {
  releaseScriptReference();
  if (m_handleIndex || m_handleSerial)
    if (CEntityHandleFactory* factory = CEntityHandleBase::existingFactory())
      factory->release(m_handleIndex, m_handleSerial);
}

void CEntity::unregisterMe() {
  releaseScriptReference();
  if (m_handleIndex || m_handleSerial)
    if (CEntityHandleFactory* factory = CEntityHandleBase::existingFactory())
      factory->release(m_handleIndex, m_handleSerial);
}

void CEntity::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  VelmorVirtualMachine::exportClass("CEntity", nullptr, -1);
}

// Reuses the stored reference only while the machine still maps it to this entity. Otherwise it
// registers again and keeps the new value.
uint32_t CEntity::scriptReference() {
  // A reference from an earlier run of the machine may name another object now.
  if (m_scriptReference && VelmorVirtualMachine::entityFromReference(m_scriptReference) == this)
    return m_scriptReference;
  m_scriptReference = VelmorVirtualMachine::registerObject(this, 0, this);
  return m_scriptReference;
}

// Unregisters only a reference that still names this entity, so a stale one cannot remove another
// object. The field is zeroed either way.
void CEntity::releaseScriptReference() {
  if (m_scriptReference && VelmorVirtualMachine::entityFromReference(m_scriptReference) == this)
    VelmorVirtualMachine::unregisterObject(m_scriptReference);
  m_scriptReference = 0;
}

CEntityHandleBase CEntity::handle() const { return CEntityHandleBase(this); }

// ---- virtual defaults -----------------------------------------------------------------

int CEntity::getMemorySizeInBytes() { return getClassType()->instanceSize; }
int CEntity::getLocalRole() const { return m_localRole; }
float CEntity::getNetworkPriority(SNetViewerInfo&) { return m_networkPriority; }
bool CEntity::needNetworking() { return true; }
void CEntity::onNetworkCreated(bool) {}
void CEntity::onNetworkDestroyed() {}
void CEntity::sendJoinProgressUpdate() {}
void CEntity::createNetworkEntity(ENetCreateMode, CEntity*) {}
void CEntity::sync(float, unsigned int) {}
void CEntity::onSyncFrameBegin(float) {}
void CEntity::onSyncFrameEnd() {}

// Only local creation sets anything: the entity becomes its own template source and caches its
// local role.
void CEntity::setupNetworking(ENetCreateMode mode) {
  if (mode != eNetCreateMode_Local) return;
  m_templateSource = this;
  m_localRole = getLocalRole();
}

// ---- class tests -----------------------------------------------------------------------

bool CEntity::isOfType(const char* expression) const {
  // A null expression matches nothing. isOfTypeExp reads the expression through cursor, and only a
  // positive return counts as a match.
  if (!expression) return false;
  const char* cursor = expression;
  return CEntityClassTypeRegistry::isOfTypeExp(getClassType(), cursor) > 0;
}

bool CEntity::isOfTypeHash(int classHash) const { return getClassType()->isOfTypeHash(classHash); }

// Null for a null entity or for one whose class type fails the hash test. The const overload
// follows the same rule.
CEntity* CEntity::cast(CEntity* entity, int classHash) {
  return entity && entity->isOfTypeHash(classHash) ? entity : nullptr;
}

const CEntity* CEntity::cast(const CEntity* entity, int classHash) {
  return entity && entity->isOfTypeHash(classHash) ? entity : nullptr;
}

// ---- copies -----------------------------------------------------------------------------

CEntity* CEntity::createFromTemplate(char* error, int errorSize) {
  // Creates a new entity of this one's class by name and copies the registry's message into the
  // caller's buffer whatever the outcome. It then copies the properties and points the copy's
  // template source at this entity. The copy is returned even if the property copy fails.
  String message;
  CEntity* copy = gActorClassRegistry->createByClassName(getClassName(), message);
  copyError(error, errorSize, message);
  if (copy) {
    copyProperties(copy);
    copy->m_templateSource = this;
  }
  return copy;
}

CEntity* CEntity::createDynamic(CEntity* source, char* error, int errorSize) {
  // A null source gives an empty error and null. The copy's local role is reset to 0 after the
  // template copy.
  if (!source) {
    copyError(error, errorSize, "");
    return nullptr;
  }
  CEntity* copy = source->createFromTemplate(error, errorSize);
  if (copy) copy->m_localRole = 0;
  return copy;
}

bool CEntity::copyProperties(CEntity* destination) {
  // Both entities must have the very same class type. Any other destination returns false and is
  // left untouched.
  if (!destination || destination->getClassType() != getClassType()) return false;
  String error;
  CInStreamMemory in;
  {
    COutStreamMemory out;
    CWriter writer(out);
    // If beginBlock fails nothing is open yet, so returning here leaves the writer balanced.
    if (!writer.beginBlock("CopyEntity", error)) return false;
    const bool written = writeText(writer, error);
    // Close what is open either way: a writer dying with open levels is fatal.
    bool closed = writer.endBlock(error);
    if (!written || !closed) return false;
    // The written bytes are handed to in before this scope ends the writer and out.
    out.detachToInStreamMemory(in);
  }
  CReader reader(in);
  // The copy starts with the block tag: enter it, or readText would skip it whole.
  if (!reader.beginBlock("CopyEntity", error)) return false;
  return destination->readText(reader, error);
}

// ---- property text --------------------------------------------------------------------------

bool CEntity::readText(CReader& reader, String& error) {
  // Reads tagged items until a block end or the end of the data. Sub-blocks go to readBlockText,
  // which by default skips them. Properties are opened, read through readPropertyText and closed.
  // The first failure returns false, so ok is still true whenever an end marker is reached.
  bool ok = true;
  for (;;) {
    // One extra byte holds the tag's terminator.
    char tag[kRWMaxTagLength + 1] = {};
    const int kind = reader.peek(tag, error);
    if (kind == eTaggedBlockStart) {
      ok = readBlockText(tag, reader, error);
    } else if (kind == eTaggedProperty) {
      CInStream* value = reader.beginProperty(error);
      if (!value) {
        error.printf("Failed to read property with tag (%s).", tag);
        ok = false;
      } else {
        ok = readPropertyText(tag, *value, error);
        if (ok) ok = reader.endProperty(error);
      }
    } else if (kind == eTaggedBlockEnd || kind == eTaggedEnd) {
      return ok;
    } else {
      error = "Unknown data in middle of actor definition";
      ok = false;
    }
    if (!ok) return false;
  }
}

bool CEntity::readBlockText(const char*, CReader& reader, String& error) { return reader.skip(error); }

// A key that no row names is accepted and ignored, so text holding properties this class lacks
// still loads. The row gives the member's address in this entity, and its data type picks the
// reader. Both texture struct types share one reader, and a char array is bounded by the row's
// size.
bool CEntity::readPropertyText(const char* key, CInStream& in, String& error) {
  const Row* row = findRow(getClassType(), key);
  if (!row) return true;
  void* value = row->getAs_void(this);
  switch (row->dataType) {
    case Row::eDataType_int: return CRWBase::readText_int(in, static_cast<int*>(value), error);
    case Row::eDataType_unsigned: return CRWBase::readText_unsigned(in, static_cast<unsigned*>(value), error);
    case Row::eDataType_float: return CRWBase::readText_float(in, static_cast<float*>(value), error);
    case Row::eDataType_bool: return CRWBase::readText_bool(in, static_cast<bool*>(value), error);
    case Row::eDataType_charArray: return CRWBase::readText_cstring(in, static_cast<char*>(value), row->size, error);
    case Row::eDataType_HActor: return CRWBase::readText_HActor(in, static_cast<HActor*>(value), error);
    case Row::eDataType_String: return CRWBase::readText_String(in, static_cast<String*>(value), error);
    case Row::eDataType_CVector: return CRWBase::readText_CVector(in, static_cast<CVector*>(value), error);
    case Row::eDataType_CEulerAngles:
      return CRWBase::readText_CEulerAngles(in, static_cast<CEulerAngles*>(value), error, true);
    case Row::eDataType_CEventCommand:
      return CRWBase::readText_CEventCommand(in, static_cast<CEventCommand*>(value), error);
    case Row::eDataType_CEventCondition:
      return CRWBase::readText_CEventCondition(in, static_cast<CEventCondition*>(value), error);
    case Row::eDataType_CModelInstance:
      return CRWBase::readText_CModelInstance(in, static_cast<CModelInstance*>(value), error);
    case Row::eDataType_CDeformableModelInstance:
      return CRWBase::readText_CDFMInstance(in, static_cast<CDeformableModelInstance*>(value), error);
    case Row::eDataType_textureStruct:
    case Row::eDataType_textureStruct2:
      return CRWBase::readText_textureStruct(in, static_cast<textureStruct*>(value), error);
    case Row::eDataType_CKeyFramedARGB:
      return CRWBase::readText_CKeyFramedARGB(in, static_cast<CKeyFramedARGB*>(value), error);
    case Row::eDataType_CTextDepotTag:
      return CRWBase::readText_CTextDepotTag(in, static_cast<CTextDepotTag*>(value), error);
    default:
      error = kUnhandledType;
      return false;
  }
}

// Mirrors readPropertyText: an unknown key writes nothing and succeeds, and the row's data type
// picks the writer.
bool CEntity::writePropertyText(const char* key, COutStream& out, String& error) {
  const Row* row = findRow(getClassType(), key);
  if (!row) return true;
  const void* value = row->getAs_void(this);
  switch (row->dataType) {
    case Row::eDataType_int: return CRWBase::writeText_int(out, static_cast<const int*>(value), error);
    case Row::eDataType_unsigned: return CRWBase::writeText_unsigned(out, static_cast<const unsigned*>(value), error);
    case Row::eDataType_float: return CRWBase::writeText_float(out, static_cast<const float*>(value), error);
    case Row::eDataType_bool: return CRWBase::writeText_bool(out, static_cast<const bool*>(value), error);
    case Row::eDataType_charArray: return CRWBase::writeText_cstring(out, static_cast<const char*>(value), error);
    case Row::eDataType_HActor: return CRWBase::writeText_HActor(out, static_cast<const HActor*>(value), error);
    case Row::eDataType_String: return CRWBase::writeText_String(out, static_cast<const String*>(value), error);
    case Row::eDataType_CVector: return CRWBase::writeText_CVector(out, static_cast<const CVector*>(value), error);
    case Row::eDataType_CEulerAngles:
      return CRWBase::writeText_CEulerAngles(out, static_cast<const CEulerAngles*>(value), error);
    case Row::eDataType_CEventCommand:
      return CRWBase::writeText_CEventCommand(out, static_cast<const CEventCommand*>(value), error);
    case Row::eDataType_CEventCondition:
      return CRWBase::writeText_CEventCondition(out, static_cast<const CEventCondition*>(value), error);
    case Row::eDataType_CModelInstance:
      return CRWBase::writeText_CModelInstance(out, static_cast<const CModelInstance*>(value), error);
    case Row::eDataType_CDeformableModelInstance:
      return CRWBase::writeText_CDFMInstance(out, static_cast<const CDeformableModelInstance*>(value), error);
    case Row::eDataType_textureStruct:
    case Row::eDataType_textureStruct2:
      return CRWBase::writeText_textureStruct(out, static_cast<const textureStruct*>(value), error);
    case Row::eDataType_CKeyFramedARGB:
      return CRWBase::writeText_CKeyFramedARGB(out, static_cast<const CKeyFramedARGB*>(value), error);
    case Row::eDataType_CTextDepotTag:
      return CRWBase::writeText_CTextDepotTag(out, static_cast<const CTextDepotTag*>(value), error);
    default:
      error = kUnhandledType;
      return false;
  }
}

// Writes the property rows in the class type's order. It skips RPC rows, network-only rows, the
// data types from noStorage21 through staticPointer, and rows flagged notWritten. Each written
// property is opened, filled and closed, and the first failure stops the loop.
bool CEntity::writeText(CWriter& writer, String& error) {
  const CEntityClassType* type = getClassType();
  for (int i = 0; i < type->propertyCount; ++i) {
    const Row& row = type->properties[i];
    if (row.dataType == Row::eDataType_RPC || row.dataType == Row::eDataType_netOnly ||
        (row.dataType >= Row::eDataType_noStorage21 && row.dataType <= Row::eDataType_staticPointer))
      continue;
    if (row.flags & Row::eFlag_notWritten) continue;
    COutStream* value = writer.beginProperty(row.key, error);
    if (!value) return false;
    const bool written = writePropertyText(row.key, *value, error);
    // The property is closed even when its value failed, so the writer stays balanced.
    const bool closed = writer.endProperty(error);
    if (!written || !closed) return false;
  }
  return true;
}

// ---- the handle table ---------------------------------------------------------------------------

namespace {
CEntityHandleFactory* gHandleFactory = nullptr;
CKludgeDeleteMyStatic gDeleteHandleFactory;
}  // namespace

// Runs at static teardown. Deleting the table and nulling the pointer means later existingFactory
// and ptr calls see no table and resolve nothing.
CKludgeDeleteMyStatic::~CKludgeDeleteMyStatic() {
  delete gHandleFactory;
  gHandleFactory = nullptr;
}

CEntityHandleFactory::CEntityHandleFactory() {
  // Slot i, for i from 1 to kMaxEntities - 2, holds (i + 1) * 2 + 1, an odd word naming slot i +
  // 1. The last slot holds -1 as the list's end. Slot 0 also holds -1, so index 0 never resolves.
  slots[0] = -1;
  for (int i = 1; i < kMaxEntities - 1; ++i) slots[i] = intptr_t(i + 1) * 2 + 1;
  slots[kMaxEntities - 1] = -1;
}

void CEntityHandleFactory::allocate(CEntity* entity, uint16_t& index, uint16_t& serial) {
  // A free head at or past slotCount means no slot is free, and the program stops fatally.
  if (freeHead >= slotCount) GTFO("Out of handle slots - increase kMaxEntities");
  index = freeHead;
  // Serials count up and skip 0, since a serial of 0 never resolves. Example: slot 1 holds 5, so 5
  // >> 1 makes slot 2 the next free head, and slot 1 then holds the entity pointer.
  serial = nextSerial;
  if (++nextSerial == 0) ++nextSerial;
  freeHead = uint16_t(slots[index] >> 1);   // -1 at the end of the list gives 65535
  slots[index] = reinterpret_cast<intptr_t>(entity);
}

void CEntityHandleFactory::release(uint16_t& index, uint16_t& serial) {
  // Only a slot holding a pointer (an even word) goes back on the free list, so a second release
  // of the same index changes nothing. Index and serial are zeroed either way, which stops the
  // entity's destructor from releasing again.
  if (index && index < slotCount && !(slots[index] & 1)) {
    slots[index] = intptr_t(freeHead) * 2 + 1;
    freeHead = index;
  }
  index = 0;
  serial = 0;
}

CEntity* CEntityHandleFactory::resolve(uint16_t index, uint16_t serial) const {
  // A freed slot holds an odd word and gives null. A reused slot gives null unless the new
  // entity's serial equals the handle's.
  if (index == 0 || index >= slotCount || serial == 0) return nullptr;
  const intptr_t word = slots[index];
  if (word & 1) return nullptr;
  CEntity* entity = reinterpret_cast<CEntity*>(word);
  return entity && entity->m_handleSerial == serial ? entity : nullptr;
}

int CEntityHandleFactory::usedSlots() const {
  // Counts even words from slot 1 upward; slot 0 is never counted.
  int used = 0;
  for (int i = 1; i < slotCount; ++i)
    if (!(slots[i] & 1)) ++used;
  return used;
}

CEntityHandleFactory* CEntityHandleBase::getFactory() {
  // The table is created on first use, when the first entity is constructed.
  if (!gHandleFactory) gHandleFactory = new CEntityHandleFactory;
  return gHandleFactory;
}

CEntityHandleFactory* CEntityHandleBase::existingFactory() { return gHandleFactory; }

CEntityHandleBase::CEntityHandleBase(const CEntity* entity) {
  if (entity) {
    index = entity->m_handleIndex;
    serial = entity->m_handleSerial;
  }
}

// With no table, before any entity exists or after teardown, every handle resolves to null.
CEntity* CEntityHandleBase::ptr() const { return gHandleFactory ? gHandleFactory->resolve(index, serial) : nullptr; }

HActor::HActor(const CActor* actor) : CEntityHandle<CActor>(actor) {}

NetHActor::NetHActor(const CActor* actor) {
  // Packs the index into the high 16 bits and the serial into the low 16, so index 3 with serial 7
  // gives 0x00030007. A null actor leaves packed unchanged.
  if (actor) packed = int32_t(uint32_t(actor->m_handleIndex) << 16 | actor->m_handleSerial);
}

CActor* NetHActor::getPtr() const {
  // Unpacks the same split and resolves it through the table. The result is null unless the entity
  // passes the CActor type test.
  if (packed == 0 || isNetHandle) return nullptr;   // a network handle unpacks to index 0 here
  CEntity* entity = gHandleFactory ? gHandleFactory->resolve(uint16_t(packed >> 16), uint16_t(packed & 0xFFFF)) : nullptr;
  return static_cast<CActor*>(CEntity::cast(entity, CActor::registryEntry.nameHash));
}

// ---- packing ---------------------------------------------------------------------------------------

namespace {

void putHalf(uint8_t* bytes, float value) {
  // Each half float is stored low byte first, then high byte.
  const uint16_t h = floatToHalf(value);
  bytes[0] = uint8_t(h);
  bytes[1] = uint8_t(h >> 8);
}
float getHalf(const uint8_t* bytes) { return halfToFloat(uint16_t(bytes[0] | bytes[1] << 8)); }

// The property's row, found by index, gives the address of its floats within the entity.
const float* propertyFloats(CEntity* entity, const CSynchronizedProperty* property) {
  const CEntityProperty* row = entity->getClassType()->getPropertyByIndex(property->index);
  return static_cast<const float*>(row->getAs_void(entity));
}

// Reads the property's three floats and writes them as six bytes of halves, so precision is lost
// on the way. It returns the byte count.
int packThree(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes) {
  float v[3];
  std::memcpy(v, propertyFloats(entity, property), sizeof v);
  for (int i = 0; i < 3; ++i) putHalf(bytes + 2 * i, v[i]);
  return 6;
}

// Rebuilds three floats from six bytes into destination and returns 6, the number of bytes
// consumed.
int unpackThree(const uint8_t* bytes, void* destination) {
  float v[3] = {getHalf(bytes), getHalf(bytes + 2), getHalf(bytes + 4)};
  std::memcpy(destination, v, sizeof v);
  return 6;
}

}  // namespace

// Both types are packed as exactly three floats, so each must be 12 bytes.
static_assert(sizeof(CVector) == 12 && sizeof(CEulerAngles) == 12);

int CVector_16BitPack(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes) {
  return packThree(entity, property, bytes);
}
int CVector_16BitUnpack(CEntity* entity, const CSynchronizedProperty* property, const uint8_t* bytes, void* destination) {
  entity->getClassType()->getPropertyByIndex(property->index);
  return unpackThree(bytes, destination);
}
int CEulerAngles_16BitPack(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes) {
  return packThree(entity, property, bytes);
}
int CEulerAngles_16BitUnpack(CEntity* entity, const CSynchronizedProperty* property, const uint8_t* bytes,
                             void* destination) {
  entity->getClassType()->getPropertyByIndex(property->index);
  return unpackThree(bytes, destination);
}

bool vector_generic_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int, float,
                                 int) {
  // With no network, or with this property's sync bit unset for the entity, the result is false at
  // once.
  if (!gNetwork) return false;
  if (!entityPropertyBit(entity->m_syncBits, property->index)) return false;
  // The distance and age tests read the value history, which only a transport keeps.
  return false;
}
