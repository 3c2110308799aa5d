#pragma once
// The tweak-variable table: tuning globals registered by category and name,
// found and set by name, and the persistent ones set from the tweak file
// "data\tweak.txt" at start-up.
//
// Invariants: an entry is free exactly when its pointer is null; a used
// entry's category is the text of a used category slot (shared, not copied);
// a category slot is used while any entry names it, or from the insert that
// took it. Names and categories compare case-insensitively.
//
// Tweak-file text, line by line (at most 511 characters a line), trimmed:
//   [Category]        the current category (at most 63 characters); "[" with no "]" changes nothing
//   name = number     sets a persistent variable of the current category (names of at most 63 characters)
// Anything else, unknown names and variables that are not persistent are
// ignored.

#include <cstdint>

#include "core/ql_string.h"

class CInStream;

inline constexpr int kGlobalVarCategories = 128;
inline constexpr int kGlobalVariables = 1280;
inline constexpr int kTweakLineLength = 511;
inline constexpr int kTweakNameLength = 63;

enum EGlobalVarType : int32_t {
  eGlobalVarInt = 1,
  eGlobalVarFloat = 2,
  eGlobalVarBool = 3,
  eGlobalVarSignedByte = 5,
};

enum EUnitDimension : int32_t {
  eUnitNone = 0,   // the other values belong to the code that displays the variables
};

struct CGlobalVariable;
using GlobalVarCallback = void (*)(CGlobalVariable* variable);

struct CGlobalVariable {
  const char* category = "";// the category slot's text; "" when free
  FastString name;
  int32_t type = 0;         // EGlobalVarType; 0 when free
  void* pointer = nullptr;  // the variable's storage; null when free
  int32_t flags = 0;        // bit 0: persistent
  float minimum = 0;
  float maximum = 0;
  float savedValue = 0;     // the value when registered, or the last value set with "also saved"
  float increment = 0;
  uint8_t flag = 0;         // 0
  EUnitDimension unit = eUnitNone;// unit of a float variable
  GlobalVarCallback callback = nullptr; // after each set, or null

  void clear();
};

struct SCategory {
  FastString name;   // empty when the slot is free
  uint8_t flag = 1;
};

class CGlobalVarTable {
public:
  // Registers a variable; null when the category slots or the entries are
  // full. A second registration of a category and name only rebinds the
  // storage, keeping the first range.
  CGlobalVariable* insert(const char* category, const char* name, void* pointer, int32_t type, float minimum,
                          float maximum, float increment, bool persistent, EUnitDimension unit,
                          GlobalVarCallback callback);
  CGlobalVariable* insert(const char* category, const char* name, bool* pointer);   // as insertBool
  CGlobalVariable* insertInt(const char* category, const char* name, int* pointer, int minimum, int maximum,
                             int increment);
  CGlobalVariable* insertPersistentInt(const char* category, const char* name, int* pointer, int minimum,
                                       int maximum, int increment);
  CGlobalVariable* insertFloat(const char* category, const char* name, float* pointer, float minimum,
                               float maximum, float increment, EUnitDimension unit);
  CGlobalVariable* insertPersistentFloat(const char* category, const char* name, float* pointer, float minimum,
                                         float maximum, float increment, EUnitDimension unit);
  CGlobalVariable* insertBool(const char* category, const char* name, bool* pointer);
  CGlobalVariable* insertPersistentBool(const char* category, const char* name, bool* pointer);

  // Stores value in the variable's type (int and signed byte truncate toward
  // zero, saturating at the type's range, NaN as 0; bool: value != 0); with
  // alsoSaved also into savedValue; then the callback. Unknown names: nothing.
  void set(const char* category, const char* name, float value, bool alsoSaved);
  CGlobalVariable* findMember(const char* category, const char* name);
  void remove(const char* category, const char* name);   // frees the category when no entry is left in it
  void removeAll(bool all);                              // all, or only those not persistent
  void init() {}
  void kill() { removeAll(true); }
  void loadIni();                    // the tweak file, when there is one
  void loadIni(CInStream& in);       // tweak-file text

  SCategory categories[kGlobalVarCategories];

private:
  void freeUnusedCategories();
};

extern CGlobalVarTable globalVarTable;
extern CGlobalVarTable& gGVars;
extern CGlobalVariable variableTable[kGlobalVariables];
extern uint8_t gTweakFileInUse;   // a tweak file was found at the last loadIni
