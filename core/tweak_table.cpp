/*
 * Keeps a fixed pool of tuning variables, each bound to outside storage by a category and a name,
 * and lets callers find, set and drop them by those names. insert takes or reuses a slot in the
 * table's categories array, then claims the first entry of variableTable whose pointer is null.
 * Entries hold the slot's own text pointer, so remove and freeUnusedCategories match categories by
 * pointer identity, not by string. set converts a float into the variable's own type, writes
 * through the pointer and then runs the callback. loadIni reads the tweak file into memory and
 * feeds it line by line to set, touching only persistent variables.
 */
#include "core/tweak_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/stream.h"
#include "core/string_utils.h"

CGlobalVarTable globalVarTable;
// Only another name for globalVarTable; both reach the same table.
CGlobalVarTable& gGVars = globalVarTable;
// The entries live in this one array, which every CGlobalVarTable method scans; the table object
// itself holds only the category slots.
CGlobalVariable variableTable[kGlobalVariables];
uint8_t gTweakFileInUse = 0;

namespace {

bool isPersistent(const CGlobalVariable& v) { return (v.flags & 1) != 0; }

// Float to int toward zero, saturating; NaN gives 0.
int truncateToInt(float value) {
  // The bounds are compared in float, where 2147483647.0f rounds to 2^31, so anything at or above
  // 2^31 saturates: 3e9 gives 2147483647, while -2.7 truncates to -2.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return int(-2147483647 - 1);
  return int(value);
}

int8_t truncateToSignedByte(float value) {
  int v = truncateToInt(value);
  // Clamped after the int truncation, so 300.5 gives 127 and -1000.9 gives -128.
  return int8_t(v < -128 ? -128 : v > 127 ? 127 : v);
}

// Reads the present value through the typed pointer, used to seed savedValue; an unknown type
// reads as 0.
float currentValue(const CGlobalVariable& v) {
  switch (v.type) {
    case eGlobalVarInt: return float(*static_cast<int*>(v.pointer));
    case eGlobalVarFloat: return *static_cast<float*>(v.pointer);
    case eGlobalVarBool: return *static_cast<bool*>(v.pointer) ? 1.0f : 0.0f;
    case eGlobalVarSignedByte: return float(*static_cast<int8_t*>(v.pointer));
    default: return 0.0f;
  }
}

// Copies text[0 .. n) trimmed into buffer (kTweakNameLength + 1 bytes), cut
// at kTweakNameLength characters.
void copyName(char* buffer, const char* text, int n) {
  if (n > kTweakNameLength) n = kTweakNameLength;
  std::memcpy(buffer, text, size_t(n));
  buffer[n] = 0;
  trimSpace(buffer);
}

}  // namespace

// Returns the entry to the free state: the null pointer is what insert and findMember test. The
// category points at an empty literal again, dropping the link to the slot's text.
void CGlobalVariable::clear() {
  category = "";
  name.empty();
  type = 0;
  pointer = nullptr;
  flags = 0;
  minimum = maximum = savedValue = increment = 0.0f;
  flag = 0;
  unit = eUnitNone;
  callback = nullptr;
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, void* pointer, int32_t type,
                                         float minimum, float maximum, float increment, bool persistent,
                                         EUnitDimension unit, GlobalVarCallback callback) {
  // First pass: a used slot with the same category, compared case-insensitively, so "Camera" and
  // "camera" share one slot.
  SCategory* slot = nullptr;
  for (SCategory& c : categories) {
    if (!c.name.isEmpty() && __qel_stricmp(c.name, category) == 0) {
      slot = &c;
      break;
    }
  }
  // Second pass: the first free slot takes the category's text. If no entry is free below, this
  // slot stays taken with no entry until freeUnusedCategories runs.
  if (!slot) {
    for (SCategory& c : categories) {
      if (c.name.isEmpty()) {
        c.name = category;
        slot = &c;
        break;
      }
    }
  }
  if (!slot) return nullptr;

  // A repeat registration only rebinds the storage; type, range, flags, unit and callback keep
  // their first values.
  if (CGlobalVariable* existing = findMember(slot->name, name)) {
    existing->pointer = pointer;
    return existing;
  }
  for (CGlobalVariable& v : variableTable) {
    if (v.pointer) continue;
    // Stores the slot's text pointer rather than a copy, which is what the pointer comparisons in
    // remove and freeUnusedCategories rely on.
    v.category = slot->name;
    v.name = name;
    v.pointer = pointer;
    v.type = type;
    v.minimum = minimum;
    v.maximum = maximum;
    v.increment = increment;
    v.flags = persistent ? 1 : 0;
    // Read after type and pointer are set, so the storage is decoded with the new type.
    v.savedValue = currentValue(v);
    // Booleans always step by 1 whatever increment was passed; unit is written only for floats.
    if (type == eGlobalVarBool) v.increment = 1.0f;
    if (type == eGlobalVarFloat) v.unit = unit;
    v.callback = callback;
    return &v;
  }
  return nullptr;
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, bool* pointer) {
  return insertBool(category, name, pointer);
}

CGlobalVariable* CGlobalVarTable::insertInt(const char* category, const char* name, int* pointer, int minimum,
                                            int maximum, int increment) {
  return insert(category, name, pointer, eGlobalVarInt, float(minimum), float(maximum), float(increment), false,
                eUnitNone, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertPersistentInt(const char* category, const char* name, int* pointer,
                                                      int minimum, int maximum, int increment) {
  return insert(category, name, pointer, eGlobalVarInt, float(minimum), float(maximum), float(increment), true,
                eUnitNone, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertFloat(const char* category, const char* name, float* pointer, float minimum,
                                              float maximum, float increment, EUnitDimension unit) {
  return insert(category, name, pointer, eGlobalVarFloat, minimum, maximum, increment, false, unit, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertPersistentFloat(const char* category, const char* name, float* pointer,
                                                        float minimum, float maximum, float increment,
                                                        EUnitDimension unit) {
  return insert(category, name, pointer, eGlobalVarFloat, minimum, maximum, increment, true, unit, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertBool(const char* category, const char* name, bool* pointer) {
  return insert(category, name, pointer, eGlobalVarBool, 0.0f, 1.0f, 1.0f, false, eUnitNone, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertPersistentBool(const char* category, const char* name, bool* pointer) {
  return insert(category, name, pointer, eGlobalVarBool, 0.0f, 1.0f, 1.0f, true, eUnitNone, nullptr);
}

// Linear scan of all kGlobalVariables entries; free entries are skipped by their null pointer
// before any string compare.
CGlobalVariable* CGlobalVarTable::findMember(const char* category, const char* name) {
  for (CGlobalVariable& v : variableTable) {
    if (v.pointer && __qel_stricmp(v.category, category) == 0 && __qel_stricmp(v.name, name) == 0) return &v;
  }
  return nullptr;
}

void CGlobalVarTable::set(const char* category, const char* name, float value, bool alsoSaved) {
  CGlobalVariable* v = findMember(category, name);
  if (!v) return;
  // Tracks what actually landed in the variable: an int given 3.9 stores 3 and, with alsoSaved,
  // savedValue 3.0; a bool given 0.5 stores true and 1.0.
  float stored = value;
  switch (v->type) {
    case eGlobalVarInt: {
      int i = truncateToInt(value);
      *static_cast<int*>(v->pointer) = i;
      stored = float(i);
      break;
    }
    case eGlobalVarFloat: *static_cast<float*>(v->pointer) = value; break;
    case eGlobalVarBool: {
      bool b = value != 0.0f;
      *static_cast<bool*>(v->pointer) = b;
      stored = b ? 1.0f : 0.0f;
      break;
    }
    case eGlobalVarSignedByte: {
      int8_t s = truncateToSignedByte(value);
      *static_cast<int8_t*>(v->pointer) = s;
      stored = float(s);
      break;
    }
    // An unknown type writes nothing, yet savedValue and the callback still follow.
    default: break;
  }
  if (alsoSaved) v->savedValue = stored;
  // Runs after the write, so the callback sees the new value.
  if (v->callback) v->callback(v);
}

void CGlobalVarTable::freeUnusedCategories() {
  for (SCategory& c : categories) {
    if (c.name.isEmpty()) continue;
    bool used = false;
    for (const CGlobalVariable& v : variableTable) {
      // Identity comparison of text pointers, matching how insert shares the slot's text.
      if (v.pointer && v.category == static_cast<const char*>(c.name)) {
        used = true;
        break;
      }
    }
    if (!used) c.name.empty();
  }
}

void CGlobalVarTable::remove(const char* category, const char* name) {
  CGlobalVariable* v = findMember(category, name);
  if (!v) return;
  // Kept before clear(), which resets the entry's category, so the other entries can still be
  // matched against the slot's text.
  const char* text = v->category;
  v->clear();
  for (const CGlobalVariable& other : variableTable) {
    // Another live entry still names this category, so its slot stays.
    if (other.pointer && other.category == text) return;
  }
  for (SCategory& c : categories) {
    if (static_cast<const char*>(c.name) == text) c.name.empty();
  }
}

void CGlobalVarTable::removeAll(bool all) {
  for (CGlobalVariable& v : variableTable) {
    if (all || !isPersistent(v)) v.clear();
  }
  freeUnusedCategories();
}

void CGlobalVarTable::loadIni() {
  static const char kTweakFile[] = "data\\tweak.txt";
  // Set to 1 when the file's info can be read, then back to 0 if the file cannot be opened.
  gTweakFileInUse = 0;
  SFileInfo info{};
  info.setName(nullptr, kTweakFile);
  if (getFileInfo(&info)) gTweakFileInUse = 1;
  CInStreamFile file;
  if (!file.open(kTweakFile, eFileModeBinary)) {
    gTweakFileInUse = 0;
    return;
  }
  // Measures the length as the position after seeking to the end, then rewinds for the read.
  file.seek(0, 2);
  int length = file.tell();
  file.seek(0, 0);
  // An empty file, or one whose length reads as the int maximum, parses nothing; the flag keeps
  // the value getFileInfo gave it.
  if (length < 1 || length == 0x7fffffff) return;
  // One byte more than the file for the NUL written after the data.
  char* block = static_cast<char*>(ourMalloc2(length + 1));
  if (!block) GTFO("Out of memory");
  // A read that comes up short parses what arrived, not the block's old bytes.
  int n = file.read(block, length);
  // A negative read count is taken as nothing read.
  if (n < 0) n = 0;
  block[n] = 0;
  CInStreamMemory text;
  // Only the n bytes actually read are exposed to the parser.
  text.attach(block, n);
  loadIni(text);
}

void CGlobalVarTable::loadIni(CInStream& in) {
  char line[kTweakLineLength + 1];
  // Empty until the first [Category] line; name lines before it are skipped.
  char category[kTweakNameLength + 1] = "";
  for (;;) {
    int n = in.getLine(line, sizeof line);
    // A negative count from getLine ends the text.
    if (n < 0) break;
    trimSpace(line);
    if (line[0] == '[') {
      const char* close = std::strchr(line, ']');
      // Text between '[' and the first ']', trimmed and cut to 63 characters: "[ Camera ]" makes
      // the category "Camera"; anything after ']' is ignored.
      if (close) copyName(category, line + 1, int(close - line - 1));
      continue;
    }
    // "%[^=]=%f" with the name bounded: a longer name stops the scan before
    // its '=' and the line is ignored.
    char name[kTweakNameLength + 1];
    float value;
    // A line with no '=' or no number after it yields fewer than 2 fields and is skipped: "; note"
    // gives 1, while "fov = 1.5" gives name "fov " and 1.5.
    if (std::sscanf(line, "%63[^=]=%f", name, &value) != 2) continue;
    trimSpace(name);
    if (!category[0]) continue;
    CGlobalVariable* v = findMember(category, name);
    // Only persistent variables take file values, and they also go into savedValue; unknown names
    // and other variables are passed over silently.
    if (v && isPersistent(*v)) set(category, name, value, true);
  }
}
