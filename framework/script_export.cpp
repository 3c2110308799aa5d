// The export table, declaration parsing and canonical names, and the native
// program "_native" with its String and Vector natives.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"

// Fixed-capacity list of persistent special variables. Entries [0, specialVariableCount) are live:
// exportGlobalVariable appends to it and velmorRemoveSpecialVariablesOfProgram compacts it.
VelmorSpecialVariable VelmorVirtualMachine::specialVariableList[VELMOR_MAX_SPECIAL_VARIABLES];
int VelmorVirtualMachine::specialVariableCount = 0;

void velmorAllocExportTable();
void velmorFreeExportTable();
void velmorInitNativeProgram();
void velmorRenumberProgramExports(int from, int to);
void velmorRemoveSpecialVariablesOfProgram(int program);

namespace {

// The export table, kept sorted by hash. It is null until velmorAllocExportTable runs and again
// after velmorFreeExportTable; lookups treat null as an empty table.
VelmorExport* gExports = nullptr;
int gExportCount = 0;
// Host storage that velmorInitNativeProgram maps into VM space and exports as kHugeFloat, so
// scripts read these bytes.
float gHugeFloat = 1.0e32f;

// Truncating copy into a caller buffer. snprintf always terminates when errorSize is positive, so
// a 4-byte buffer gets the first 3 characters. Passing the text through "%s" keeps any '%' in it
// literal.
void copyError(char* error, int errorSize, const char* text) {
  if (!error || errorSize <= 0) return;
  std::snprintf(error, size_t(errorSize), "%s", text);
}

// The cast to uint8_t keeps bytes above 127 from reaching isWhiteSpace as negative values.
bool isBlank(char c) { return isWhiteSpace(uint8_t(c)); }
const char* skipBlanks(const char* p) {
  while (*p && isBlank(*p)) ++p;
  return p;
}
// Only the 6-letter word "vector", in any case, counts ("Vector" matches, "vectors" does not,
// because the length is checked first). Vector results and parameters take 12 frame bytes instead
// of 4.
bool isVectorType(const char* type, int length) {
  return length == 6 && __qel_strnicmp(type, "vector", 6) == 0;
}

// Small bounded text builder for canonical names.
struct NameBuilder {
  // Caller's buffer and its total size in bytes, terminator included.
  char* out;
  int size;
  int n = 0;
  bool overflow = false;
  // Copies at most size-1 characters in total and keeps the last byte for the terminator. Once the
  // buffer is full it sets overflow and drops the rest. With size 8, adding "float " and then
  // "length" leaves "float l".
  void add(const char* s, int length) {
    for (int i = 0; i < length; ++i) {
      if (n >= size - 1) { overflow = true; break; }
      out[n++] = s[i];
    }
    // Terminates after every call, even one that copied nothing, so out is a valid string at each
    // step.
    out[n] = 0;
  }
  void add(const char* s) { add(s, int(std::strlen(s))); }
};

// Lowest index whose hash is >= hash.
int lowerBound(int32_t hash) {
  // Returns gExportCount when every hash is smaller, which is the insertion point at the end. With
  // hashes {-5, 3, 9}: hash 4 gives 2 and hash 3 gives 1. The comparison is signed, matching the
  // table's order.
  int lo = 0, hi = gExportCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (gExports[mid].hash < hash) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace

// The () value-initializes every entry to zero, and nothrow new lets a failed allocation reach
// GTFO with a message. Special variables are reset too, because their exportHash values refer to
// this table.
void velmorAllocExportTable() {
  gExports = new (std::nothrow) VelmorExport[VELMOR_MAX_EXPORTS]();
  if (!gExports) GTFO("Out of memory");
  gExportCount = 0;
  VelmorVirtualMachine::specialVariableCount = 0;
}

void velmorFreeExportTable() {
  delete[] gExports;
  gExports = nullptr;
  gExportCount = 0;
  VelmorVirtualMachine::specialVariableCount = 0;
}

// Moves exports owned by program index `from` to `to` in place. Only the program field changes, so
// the hash order stays valid.
void velmorRenumberProgramExports(int from, int to) {
  for (int i = 0; i < gExportCount; ++i)
    if (gExports[i].program == from) gExports[i].program = to;
}

// Compacts in order, dropping each special variable whose export belongs to `program`. A variable
// whose export can no longer be found is kept. So this must run before removeExportsOfProgram for
// the same program; afterwards the lookup returns null and nothing is dropped.
void velmorRemoveSpecialVariablesOfProgram(int program) {
  int kept = 0;
  for (int i = 0; i < VelmorVirtualMachine::specialVariableCount; ++i) {
    VelmorSpecialVariable& v = VelmorVirtualMachine::specialVariableList[i];
    VelmorExport* e = VelmorVirtualMachine::findExportByHash(v.exportHash);
    if (e && e->program == program) continue;
    VelmorVirtualMachine::specialVariableList[kept++] = v;
  }
  VelmorVirtualMachine::specialVariableCount = kept;
}

// ---- canonical names -------------------------------------------------------------

bool velmorCanonicalFunctionName(const char* className, const char* declaration, char* out, int outSize,
                                 int* frameBytes) {
  // Builds "<type> <name>(<types>)", or for a class "<type> <Class>::<name>{@<Class>}(<types>)",
  // dropping parameter names, defaults and blanks. Example: class "String" with "String
  // substring(int start, int run)" gives "String String::substring{@String}(int,int)" and a
  // 16-byte frame: 4 for the result, 4 for the object and 4 for each int.
  if (!declaration || !out || outSize < 2) return false;
  NameBuilder name{out, outSize};
  out[0] = 0;
  int frame = 0;
  const char* p = skipBlanks(declaration);
  const char* type = p;
  while (*p && !isBlank(*p) && *p != '(') ++p;
  int typeLength = int(p - type);
  const char* open = std::strchr(p, '(');
  // The type word ends at the first blank or '('. A declaration with no type word or no '(' fails,
  // and so does one with nothing between the type and '('.
  if (typeLength == 0 || !open) return false;
  const char* nameStart = skipBlanks(p);
  const char* nameEnd = open;
  while (nameEnd > nameStart && isBlank(nameEnd[-1])) --nameEnd;
  if (nameEnd <= nameStart) return false;
  // Result slot: none for void (in any case), 12 bytes for vector, otherwise 4.
  if (!(typeLength == 4 && __qel_strnicmp(type, "void", 4) == 0)) frame += isVectorType(type, typeLength) ? 12 : 4;
  name.add(type, typeLength);
  name.add(" ");
  if (className) {
    name.add(className);
    name.add("::");
    name.add(nameStart, int(nameEnd - nameStart));
    name.add("{@");
    name.add(className);
    name.add("}(");
    // The object reference word follows the result slot in the frame.
    frame += 4;
  } else {
    name.add(nameStart, int(nameEnd - nameStart));
    name.add("(");
  }
  // Parameters, the text after "(" with blanks trimmed at both ends.
  p = skipBlanks(open + 1);
  const char* end = p + std::strlen(p);
  while (end > p && isBlank(end[-1])) --end;
  // An immediate ')' is an empty list. Otherwise each parameter must be "<type> <name>",
  // optionally followed by "=default", with commas between parameters.
  if (p < end && *p == ')') {
    ++p;
  } else {
    for (;;) {
      if (p >= end) return false;
      // A parenthesized type such as "(void())" is a function-value parameter. It is copied with
      // its blanks removed and gets a 4-byte slot; unbalanced parentheses or a bare "()" fail.
      // "int beginThread((void()) threadProc, bool b=false)" gives "int
      // beginThread((void()),bool)" and a 12-byte frame.
      if (*p == '(') {
        const char* start = p;
        int depth = 0;
        do {
          if (*p == '(') ++depth;
          else if (*p == ')') --depth;
          ++p;
        } while (p < end && depth > 0);
        if (depth != 0 || p - start < 2) return false;
        for (const char* q = start; q < p; ++q)
          if (!isBlank(*q)) name.add(q, 1);
        frame += 4;
      } else {
        const char* t = p;
        while (p < end && !isBlank(*p) && *p != ',' && *p != ')' && *p != '=') ++p;
        // A plain type must be followed by a blank, so a parameter with no name, such as "int)",
        // fails.
        if (p == t || p >= end || !isBlank(*p)) return false;
        name.add(t, int(p - t));
        frame += isVectorType(t, int(p - t)) ? 12 : 4;
      }
      p = skipBlanks(p);
      const char* n = p;
      while (p < end && *p != ')' && *p != ',' && *p != '=') ++p;
      // Requires a non-empty parameter name. Default text is skipped up to the next ',' or ')', so
      // a default cannot contain either character.
      if (p == n || p >= end) return false;
      if (*p == '=') {
        while (p < end && *p != ',' && *p != ')') ++p;
        if (p >= end) return false;
      }
      if (*p == ')') { ++p; break; }
      if (*p != ',') return false;
      name.add(",");
      p = skipBlanks(p + 1);
    }
  }
  // Blanks after the list were trimmed into `end`: skip only up to it.
  while (p < end && isBlank(*p)) ++p;
  // At most one ';' may follow the list; any other trailing text fails.
  if (p < end && *p == ';') ++p;
  while (p < end && isBlank(*p)) ++p;
  if (p != end) return false;
  name.add(")");
  // Overflow is checked only at the end. The truncated text stays in out, but the call reports
  // failure and leaves frameBytes untouched.
  if (name.overflow) return false;
  if (frameBytes) *frameBytes = frame;
  return true;
}

// ---- the table ------------------------------------------------------------------------

VelmorExport* VelmorVirtualMachine::addExport(int program, int kind, const char* name, int32_t value, char* error,
                                              int errorSize) {
  // These value checks are fatal even when an error buffer is given. 'C' must be 1..65535, 'D' and
  // 'M' must be multiples of 4, and 'S' must be a non-negative multiple of 4; other kinds are not
  // checked.
  switch (kind) {
    case 'C':
      if (value < 1 || value > 65535) GTFO("Invalid VM code address 0x%X for symbol '%s'", unsigned(value), name);
      break;
    case 'D':
      if (value & 3) GTFO("Invalid data address 0x%X for symbol '%s'", unsigned(value), name);
      break;
    case 'M':
      if (value & 3) GTFO("Invalid member variable offset %d for symbol '%s'", value, name);
      break;
    case 'S':
      if (value < 0 || (value & 3)) GTFO("Invalid class size %d for symbol '%s'", value, name);
      break;
    default:
      break;
  }
  char message[512];
  message[0] = 0;
  int32_t hash = computeStringHashIgnoreCase(name, 0);
  // One binary search gives both the duplicate check and the insertion point.
  int at = lowerBound(hash);
  if (!gExports) std::snprintf(message, sizeof message, "Export table full.  Need to increase VELMOR_MAX_EXPORTS.");
  else if (at < gExportCount && gExports[at].hash == hash) std::snprintf(message, sizeof message, "Symbol %s already exported", name);
  else if (gExportCount >= VELMOR_MAX_EXPORTS)
    std::snprintf(message, sizeof message, "Export table full.  Need to increase VELMOR_MAX_EXPORTS.");
  // With an error buffer a failure returns null; without one it is fatal.
  if (message[0]) {
    if (error) {
      copyError(error, errorSize, message);
      return nullptr;
    }
    GTFO("VelmorVirtualMachine::addExport - %s", message);
  }
  // Shifts the tail up one slot to keep hash order: with 3 entries and at = 1, entries 1..2 move
  // to 2..3. The capacity check above guarantees slot gExportCount exists.
  std::memmove(&gExports[at + 1], &gExports[at], sizeof(VelmorExport) * size_t(gExportCount - at));
  gExports[at] = {kind, program, hash, value};
  ++gExportCount;
  return &gExports[at];
}

VelmorExport* VelmorVirtualMachine::findExportByHash(int32_t hash) {
  if (!gExports) return nullptr;
  int at = lowerBound(hash);
  return (at < gExportCount && gExports[at].hash == hash) ? &gExports[at] : nullptr;
}

VelmorExport* VelmorVirtualMachine::findExport(const char* name) {
  return name ? findExportByHash(computeStringHashIgnoreCase(name, 0)) : nullptr;
}

// Takes the first program from index 1 upward whose code contains the address; index 0 is never
// tested. It then returns that program's 'C' export with the largest value not above the address.
// With exports at 100 and 250, address 260 gives the 250 entry and 90 gives null. The scan is
// linear because the table is ordered by hash, not by value.
VelmorExport* VelmorVirtualMachine::getExportForCodeAddress(int address) {
  for (int p = 1; p < programCount; ++p) {
    if (!programList[p]->containsCodeAddress(address)) continue;
    VelmorExport* best = nullptr;
    for (int i = 0; i < gExportCount; ++i) {
      VelmorExport& e = gExports[i];
      if (e.program == p && e.kind == 'C' && e.value <= address && (!best || e.value > best->value)) best = &e;
    }
    return best;
  }
  return nullptr;
}

// Compacts in order, so the hash sort stays valid without re-sorting.
void VelmorVirtualMachine::removeExportsOfProgram(int program) {
  int kept = 0;
  for (int i = 0; i < gExportCount; ++i)
    if (gExports[i].program != program) gExports[kept++] = gExports[i];
  gExportCount = kept;
}

int VelmorVirtualMachine::exportCount() { return gExportCount; }
const VelmorExport* VelmorVirtualMachine::exportTable() { return gExports; }

// ---- what native code exports -------------------------------------------------------------

void VelmorVirtualMachine::exportNativeFunction(const char* className, const char* declaration, VelmorNativeFunction fn) {
  char name[512];
  int frameBytes = 0;
  // The frame size is derived from the declaration and used to register the native. The export's
  // value is the native address returned, owned by program 0. A malformed declaration is fatal.
  if (!velmorCanonicalFunctionName(className, declaration, name, sizeof name, &frameBytes))
    GTFO("Invalid native function declaration '%s'", declaration ? declaration : "");
  addExport(0, 'N', name, registerNative(fn, frameBytes));
}

void VelmorVirtualMachine::exportClass(const char* className, const char* parentClassName, int size) {
  // Sizes of zero or less export nothing. Otherwise the name is "sizeof(<class>)", e.g.
  // "sizeof(Vector)" with value 12.
  if (size <= 0) return;
  char name[300];
  std::snprintf(name, sizeof name, "sizeof(%s)", className);
  addExport(0, 'S', name, size);
}

void VelmorVirtualMachine::exportEnumValue(const char* enumName, const char* valueName, int value) {
  char name[300];
  std::snprintf(name, sizeof name, "%s %s", enumName, valueName);
  addExport(0, 'I', name, value);
}

void VelmorVirtualMachine::exportMemberVariable(const char* className, const char* declaration, int offset) {
  char type[128], member[128], extra[8];
  // Exactly two words are required; the third %7s read makes "float x y" count 3 words and fail.
  // "float x" in class Vector becomes "float Vector::x".
  int words = std::sscanf(declaration ? declaration : "", "%127s %127s %7s", type, member, extra);
  if (words != 2) GTFO("Invalid member variable declaration '%s'", declaration ? declaration : "");
  char name[300];
  std::snprintf(name, sizeof name, "%s %s::%s", type, className, member);
  addExport(0, 'M', name, offset);
}

VelmorExport* VelmorVirtualMachine::exportGlobalVariable(const char* declaration, uint32_t address, VelmorProgram* program,
                                                         char* error, int errorSize) {
  char message[600];
  message[0] = 0;
  int owner = program ? program->index : 0;
  int type = -1;
  char name[64] = {};
  // A declaration containing "persistent" must read exactly "persistent <bool|int|float> <name>".
  // It also gets a special-variable record named by the third word, truncated to 63 characters.
  if (stristr(declaration, "persistent")) {
    char word[3][64], extra[8];
    int words = std::sscanf(declaration, "%63s %63s %63s %7s", word[0], word[1], word[2], extra);
    if (words != 3 || __qel_stricmp(word[0], "persistent") != 0)
      std::snprintf(message, sizeof message, "Error parsing persistent value declaration: '%s'", declaration);
    else if (specialVariableCount >= VELMOR_MAX_SPECIAL_VARIABLES)
      std::snprintf(message, sizeof message, "Too many Velmor special variables.  Increase VELMOR_MAX_SPECIAL_VARIABLES");
    else {
      // Type codes 0, 1 and 2 match VelmorSpecialVariable::type.
      type = !__qel_stricmp(word[1], "bool") ? 0 : !__qel_stricmp(word[1], "int") ? 1 : !__qel_stricmp(word[1], "float") ? 2 : -1;
      if (type < 0)
        std::snprintf(message, sizeof message, "Invalid data type '%s' in Velmor special variable declaration '%s'",
                      word[1], declaration);
      std::snprintf(name, sizeof name, "%s", word[2]);
    }
  }
  VelmorExport* e = nullptr;
  if (!message[0]) {
    char addError[512];
    // The whole declaration text, not a canonical name, is hashed as the export name. It is owned
    // by the program's index, or 0 without a program. The 'D' alignment check in addExport stays
    // fatal even here.
    e = addExport(owner, 'D', declaration, int32_t(address), addError, sizeof addError);
    if (!e) std::snprintf(message, sizeof message, "%s", addError);
  }
  if (message[0]) {
    if (error) {
      copyError(error, errorSize, message);
      return nullptr;
    }
    GTFO("Error exporting global variable declaration '%s'.  %s", declaration, message);
  }
  // The record is appended only after the export succeeded, so its exportHash names a live entry;
  // capacity was checked before the export was made.
  if (type >= 0) {
    VelmorSpecialVariable& v = specialVariableList[specialVariableCount++];
    // Copies the whole 64-byte array. name was zero-filled, so the bytes after its terminator are
    // zero.
    std::memcpy(v.name, name, sizeof v.name);
    v.exportHash = e->hash;
    v.type = type;
    v.valid = true;
  }
  return e;
}

// Records a pending exception for the VM to act on; a null message is stored as "".
void VelmorVirtualMachine::nativeFunctionException(const char* message, int code) {
  nativeFunctionExceptionCode = code;
  nativeFunctionExceptionMessage = message ? message : "";
}

// ---- the native program ---------------------------------------------------------------------

namespace {

// String natives: object = VM address of a string slot. A null object gives 0 or "".
const char* objectText(uint8_t* f, int offset) {
  // The frame word at `offset` is the VM address of a 4-byte string slot. A null or unmapped
  // address gives null, which the natives turn into 0 or "".
  uint8_t* slot = frameObject(f, offset, 4);
  return slot ? VelmorVirtualMachine::slotText(slot) : nullptr;
}
int textLength(const char* t) { return t ? int(std::strlen(t)) : 0; }

// Frame layout: the result at 0 and the object at 4, as the class form of
// velmorCanonicalFunctionName sizes it.
void String_length_proxy(uint8_t* f) { setFrameInt(f, 0, textLength(objectText(f, 4))); }
void String_getCharacter_proxy(uint8_t* f) {
  const char* t = objectText(f, 4);
  String s;
  if (t) s = String(FastString(t)).substring(frameInt(f, 8), 1);
  setFrameString(f, 0, s);
}
void String_substring_proxy(uint8_t* f) {
  const char* t = objectText(f, 4);
  String s;
  if (t) s = String(FastString(t)).substring(frameInt(f, 8), frameInt(f, 12));
  setFrameString(f, 0, s);
}
void String_left_proxy(uint8_t* f) {
  const char* t = objectText(f, 4);
  int n = frameInt(f, 8);
  String s;
  // A count of zero or less gives "" without calling substring.
  if (t && n > 0) s = String(FastString(t)).substring(0, n);
  setFrameString(f, 0, s);
}
// "hello" with n = 2 returns t + 3, i.e. "lo"; any n of 5 or more returns the whole text.
void String_right_proxy(uint8_t* f) {
  const char* t = objectText(f, 4);
  int n = frameInt(f, 8), length = textLength(t);
  if (!t || n <= 0) setFrameString(f, 0, "");
  else if (n >= length) setFrameString(f, 0, t);
  else setFrameString(f, 0, t + (length - n));
}
// Skips blanks, reads one optional sign, then digits up to the first non-digit; no digits gives 0.
// Unsigned arithmetic wraps modulo 2^32: "-12" gives 0u - 12, read back as -12, and "4294967297"
// gives 1.
void String_atoi_proxy(uint8_t* f) {
  const char* t = objectText(f, 4);
  uint32_t value = 0;
  bool negative = false;
  if (t) {
    t = skipBlanks(t);
    if (*t == '-' || *t == '+') negative = *t++ == '-';
    while (*t >= '0' && *t <= '9') value = value * 10u + uint32_t(*t++ - '0');   // wraps like the console
  }
  setFrameInt(f, 0, int32_t(negative ? 0u - value : value));
}
void String_atof_proxy(uint8_t* f) {
  const char* t = objectText(f, 4);
  float value = 0.0f;
  if (t) {
    t = skipBlanks(t);
    bool negative = false;
    if (*t == '-' || *t == '+') negative = *t++ == '-';
    // A second sign, as in "+-3" or "--3", leaves 0. Otherwise the rest is parsed, and " -2.5"
    // gives 2.5 negated to -2.5.
    if (*t != '-') value = float(atof_local(t));
    if (negative) value = -value;
  }
  setFrameFloat(f, 0, value);
}

// Vector natives: object = VM address of 12 bytes.
void Vector_zero_proxy(uint8_t* f) {
  if (uint8_t* v = frameObject(f, 0, 12)) setFrameVector(v, 0, CVector(0.0f, 0.0f, 0.0f));
}
void Vector_length_proxy(uint8_t* f) {
  uint8_t* v = frameObject(f, 4, 12);
  setFrameFloat(f, 0, v ? frameVector(v, 0).length() : 0.0f);
}
void Vector_normalize_proxy(uint8_t* f) {
  uint8_t* v = frameObject(f, 0, 12);
  if (!v) return;
  CVector value = frameVector(v, 0);
  float length = value.length();
  // A zero-length vector is left unchanged rather than divided by zero.
  if (length > 0.0f) setFrameVector(v, 0, CVector(value.x / length, value.y / length, value.z / length));
}

}  // namespace

void velmorInitNativeProgram() {
  String error;
  // All exports below use owner 0, the native program's index.
  VelmorVirtualMachine::createProgram("_native", nullptr, error);
  using VM = VelmorVirtualMachine;
  VM::exportNativeFunction("String", "int length()", &String_length_proxy);
  VM::exportNativeFunction("String", "String getCharacter(int N)", &String_getCharacter_proxy);
  VM::exportNativeFunction("String", "String substring(int start, int run)", &String_substring_proxy);
  VM::exportNativeFunction("String", "String left(int n)", &String_left_proxy);
  VM::exportNativeFunction("String", "String right(int n)", &String_right_proxy);
  VM::exportNativeFunction("String", "int atoi()", &String_atoi_proxy);
  VM::exportNativeFunction("String", "float atof()", &String_atof_proxy);
  // Size 12 and members at 0, 4 and 8 match the 12-byte objects the Vector natives read.
  VM::exportClass("Vector", nullptr, 12);
  VM::exportMemberVariable("Vector", "float x", 0);
  VM::exportMemberVariable("Vector", "float y", 4);
  VM::exportMemberVariable("Vector", "float z", 8);
  VM::exportNativeFunction("Vector", "void zero()", &Vector_zero_proxy);
  VM::exportNativeFunction("Vector", "float length()", &Vector_length_proxy);
  VM::exportNativeFunction("Vector", "void normalize()", &Vector_normalize_proxy);
  // mapNativeWindow returns the VM address where the host variable's 4 bytes appear, and that
  // address becomes the export's value.
  VM::exportGlobalVariable("@float gTimeSlice", VM::mapNativeWindow(&VM::gTimeSliceReference, 4));
  // Reset before it is exported, so scripts see 1e32 after every init.
  gHugeFloat = 1.0e32f;
  VM::exportGlobalVariable("float kHugeFloat", VM::mapNativeWindow(&gHugeFloat, 4));
}
