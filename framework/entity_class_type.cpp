/*
 * Builds the class-type records, their property tables and the registry that finds and creates
 * entity classes. A class's record gets its name hash at construction, takes its parent's rows
 * through inheritFromParent and then appends its own with add, so each table lists inherited rows
 * first. The registry keeps plain pointers in a fixed array and answers every look-up by a linear
 * hash comparison. Class-type expressions are parsed by isOfTypeExp and isOfTypeUnary calling each
 * other, tested against a type's ancestor chain. File versions are written through each record's
 * pointer to its class's static variable.
 */
#include "framework/entity_class_type.h"

#include <cstring>

#include "core/fatal.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/entity.h"
#include "framework/net_entity.h"

namespace {

constinit CEntityClassTypeRegistry theRegistry(kEntityClassRegistryCapacity);

bool isAsciiLetterOrDigit(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Worked number: for 'a' or 'A' from h = 0 the result is 97 * 0x20001 = 12714081.
uint32_t hashStep(uint32_t h, uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
  uint32_t value = uint32_t(int32_t(int8_t(c)));   // the character as a signed byte
  return value * 0x20001u + ((h << 7) | (h >> 25));
}

void skipWhiteSpace(const char*& text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
}

}  // namespace

CEntityClassTypeRegistry* gActorClassRegistry = &theRegistry;

// ---- properties -----------------------------------------------------------------

void CEntityProperty::setDefaults() {
  // Index and key are left as they are; add sets both right after.
  dataType = -1;
  size = -1;
  flags = 0;
  keyHash = 0;
  offset = 0;
}

void CEntityProperty::setFlag(EFlags flag, bool on) {
  if (on) flags |= flag;
  else flags &= ~uint32_t(flag);
}

void* CEntityProperty::getAs_void(const CEntity* entity) const {
  // The no-storage range is tested before the member flag, so a member row of types 21-25 still
  // yields all-ones rather than an entity address.
  if (dataType >= eDataType_noStorage21 && dataType <= eDataType_noStorage25) return reinterpret_cast<void*>(~uintptr_t(0));
  if (dataType == eDataType_staticPointer) return reinterpret_cast<void*>(offset);
  if (flags & eFlag_member) return reinterpret_cast<uint8_t*>(const_cast<CEntity*>(entity)) + offset;
  return reinterpret_cast<void*>(offset);
}

// ---- class types ------------------------------------------------------------------

CEntityClassType::CEntityClassType(const char* className, CreateFunction create, int* fileVersionVariable,
                                   int latestVersion, CEntityClassType* parentType, int size,
                                   const CNetEntityClassType* netDescription)
    : name(className),
      instanceSize(size),
      createFunction(create),
      nameHash(CEntityClassTypeRegistry::computeHash(className)),
      parent(parentType),
      fileVersion(fileVersionVariable),
      latestFileVersion(latestVersion),
      networkDescription(netDescription) {}

CEntityProperty* CEntityClassType::add(int dataType, const char* label, const char* key, uintptr_t offset,
                                       bool isMember, int size) {
  // Checked before the array grows, so a table never holds more than kMaxEntityProperties rows;
  // null comes back only if GTFO returns.
  if (propertyCount >= kMaxEntityProperties) {
    GTFO("CEntityClassType::addMember - Too many entity properties!");
    return nullptr;
  }
  // Sizing the array to propertyCount + 1 before filling the row keeps properties.n() equal to
  // propertyCount once the count is bumped below.
  properties.n(propertyCount + 1);
  CEntityProperty& row = properties[propertyCount];
  row.setDefaults();
  row.dataType = dataType;
  row.size = size;
  row.index = propertyCount;
  row.key = key;
  // The label is dropped here; only the key and its hash stay in the row.
  row.keyHash = computeStringHashIgnoreCase(key, 0);
  row.offset = offset;
  row.setFlag(CEntityProperty::eFlag_member, isMember);
  ++propertyCount;
  return &row;
}

// First match wins, and inherited rows come first, so a parent's row shadows a child's row at the
// same offset.
CEntityProperty* CEntityClassType::findPropertyByOffset(uintptr_t offset) {
  for (int i = 0; i < propertyCount; ++i)
    if (properties[i].offset == offset) return &properties[i];
  return nullptr;
}

const CEntityProperty* CEntityClassType::getPropertyByIndex(int index) const {
  if (index < 0 || index >= propertyCount) {
    GTFO("%s Property Index %d Out of Bounds", name, index);
    return nullptr;
  }
  return &properties[index];
}

int CEntityClassType::getNumNetworkProperties() const {
  // Cumulative down the chain: a parent with 3 network properties of its own and a child with 2
  // gives the child 5.
  return (networkDescription ? networkDescription->count : 0) + inheritedNetworkProperties;
}

void CEntityClassType::inheritFromParent() {
  if (!parent) return;
  // The table is replaced, not merged: rows added before this call are lost, so inheritFromParent
  // must come before any add.
  properties.n(parent->propertyCount);
  for (int i = 0; i < parent->propertyCount; ++i) properties[i] = parent->properties[i];
  propertyCount = parent->propertyCount;
  // Only bit 0, the deprecated bit, passes to the child.
  flags |= parent->flags & 1;
  inheritedNetworkProperties = parent->getNumNetworkProperties();
}

bool CEntityClassType::isOfTypeHash(int hash) const {
  // Walks the parent chain, so a class matches its own hash and every ancestor's.
  for (const CEntityClassType* type = this; type; type = type->parent)
    if (type->nameHash == hash) return true;
  return false;
}

// ---- the registry -----------------------------------------------------------------

void CEntityClassTypeRegistry::registerEntityClassType(CEntityClassType* type) {
  // A dropped type's record still works directly but findByHash and findByClassName never return
  // it.
  if (count < capacity) types[count++] = type;
}

int CEntityClassTypeRegistry::computeHash(const char* name) {
  uint32_t h = 0;
  // Characters other than ASCII letters and digits are skipped, so "Foo_Bar", "foo bar" and
  // "FOOBAR" share one hash.
  if (name)
    for (const char* p = name; *p; ++p)
      if (isAsciiLetterOrDigit(uint8_t(*p))) h = hashStep(h, uint8_t(*p));
  return int32_t(h);
}

CEntityClassType* CEntityClassTypeRegistry::findByHash(int hash) const {
  for (int i = 0; i < count; ++i)
    if (types[i]->nameHash == hash) return types[i];
  return nullptr;
}

CEntityClassType* CEntityClassTypeRegistry::findByClassName(const char* name) const {
  // A name longer than kMaxEntityClassNameLength is rejected before hashing, even if its hash
  // would match a class.
  if (!name || std::strlen(name) > size_t(kMaxEntityClassNameLength)) return nullptr;
  return findByHash(computeHash(name));
}

CEntity* CEntityClassTypeRegistry::createByClassType(const CEntityClassType* type, String& error) {
  if (!type) return nullptr;
  if (!type->createFunction) {
    error.printf("Can't create instance of abstract type %s", type->name);
    return nullptr;
  }
  // A null result from the create function is reported as lack of memory.
  CEntity* entity = type->createFunction();
  if (!entity) error.printf("Not enough memory to create an instance of %s", type->name);
  return entity;
}

CEntity* CEntityClassTypeRegistry::createByClassName(const char* name, String& error) {
  if (!name) return nullptr;
  const CEntityClassType* type = findByClassName(name);
  if (!type) {
    error.printf("Can't create entity of unknown class type: %s", name);
    return nullptr;
  }
  return createByClassType(type, error);
}

// ---- class-type expressions -----------------------------------------------------------

int CEntityClassTypeRegistry::isOfTypeUnary(const CEntityClassType* type, const char*& text, int depth) {
  skipWhiteSpace(text);
  const uint8_t c = uint8_t(*text);
  // Only the operators that recurse are depth-checked; a plain name or '*' at the limit is still
  // read.
  if ((c == '!' || c == '~' || c == '(') && depth >= kMaxClassTypeExpDepth) {
    // Scripts pass these strings: each level costs stack.
    redText("GENERAL", "Class type expression nested deeper than %d levels", kMaxClassTypeExpDepth);
    return -1;
  }
  if (c == '!' || c == '~') {
    ++text;
    int r = isOfTypeUnary(type, text, depth + 1);
    // A syntax error passes up unchanged; otherwise 1 becomes 0 and 0 becomes 1.
    return r < 0 ? -1 : !r;
  }
  if (c == '(') {
    ++text;
    int r = isOfTypeExp(type, text, depth + 1);
    skipWhiteSpace(text);
    // A missing ')' makes the whole group a syntax error.
    if (*text != ')') return -1;
    ++text;
    return r;
  }
  if (c == '*') {
    ++text;
    return 1;
  }
  if (c == '_' || isAsciiLetterOrDigit(c)) {
    // The name's hash takes every character read, a leading underscore included.
    uint32_t h = hashStep(0, c);
    ++text;
    while (isAsciiLetterOrDigit(uint8_t(*text))) h = hashStep(h, uint8_t(*text++));
    // With a null type every name evaluates to 0, though its syntax is still checked.
    return type && type->isOfTypeHash(int32_t(h)) ? 1 : 0;
  }
  return -1;
}

int CEntityClassTypeRegistry::isOfTypeExp(const CEntityClassType* type, const char*& text, int depth) {
  // Operands fold left to right with no precedence and a leading operand ORs into 0: "A & B | C"
  // is ((0 || A) && B) || C, and "A B" with no operator is A || B.
  int result = 0;
  for (;;) {
    skipWhiteSpace(text);
    // The ')' is left unread for the caller in isOfTypeUnary to check.
    if (!*text || *text == ')') return result;
    bool isAnd = false;
    if (*text == '|') {
      ++text;
      if (*text == '|') ++text;
    } else if (*text == '&') {
      isAnd = true;
      ++text;
      if (*text == '&') ++text;
    }
    int operand = isOfTypeUnary(type, text, depth);
    if (operand < 0) return -1;   // the whole expression is in error
    result = isAnd ? (result && operand) : (result || operand);
  }
}

bool CEntityClassTypeRegistry::isValidClassTypeExp(const char* text) {
  if (!text || !*text) return false;
  int version = 1;
  // A stack record that is never registered, a child of CEntity; only whether the result is -1
  // matters.
  CEntityClassType dummy("dummy", nullptr, &version, 1, &CEntity::registryEntry, 0, nullptr);
  return isOfTypeExp(&dummy, text) != -1;
}

// ---- file versions ---------------------------------------------------------------------

void CEntityClassTypeRegistry::goLatestFileVersions() {
  // Writes go through each record's pointer into its class's static fileVersion.
  for (int i = 0; i < count; ++i) *types[i]->fileVersion = types[i]->latestFileVersion;
}

void CEntityClassTypeRegistry::goOriginalFileVersions() {
  for (int i = 0; i < count; ++i) *types[i]->fileVersion = 1;
}

bool CEntityClassTypeRegistry::readClassTypeVersions(CReader& reader, String& error) {
  bool ok = true;
  while (ok) {
    char tag[kRWMaxTagLength + 1] = {};
    const int kind = reader.peek(tag, error);
    if (kind == eTaggedBlockStart) {
      ok = reader.beginBlock(nullptr, error);
      // Opening the block resets every class to 1, so classes absent from the list are read as
      // version 1.
      if (ok) goOriginalFileVersions();
    } else if (kind == eTaggedProperty) {
      int version = 0;
      ok = reader.read_int(tag, &version, error);
      if (!ok) break;
      CEntityClassType* type = findByClassName(tag);
      // Unknown class names are skipped and reading goes on.
      if (!type) continue;
      if (version > type->latestFileVersion) {
        // ok stays true here, so the remaining entries are still read.
        error.printf("Class type %s is saved in version %d, but the latest version this .EXE supports is %d!", tag,
                     version, type->latestFileVersion);
        *type->fileVersion = 1;
      } else {
        *type->fileVersion = version;
      }
    } else if (kind == eTaggedBlockEnd) {
      ok = reader.endBlock(error);
      break;
    } else if (kind == eTaggedEnd) {
      break;
    } else {
      // Any other tag kind ends the read with failure.
      ok = false;
    }
  }
  return ok;
}
