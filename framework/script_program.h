#pragma once
// VelmorProgram: one loaded compiled script program and its object-file loader.
//
// Invariants: the parent is loaded before the program and has a lower index;
// the string table fills the first 4 x stringCount bytes of the data block,
// one string handle per string; every export the program adds carries its
// index. A failed load leaves what was loaded registered until unloading.

#include <cstdint>

#include "core/ql_string.h"
#include "framework/script_thread.h"

class CInStream;
class CDialogDatabase;

struct VelmorLinkageFixup {
  int32_t address;       // code word address relative to the program's code
  int16_t flag;          // width in bits: 16 or 32
  const char* symbol;
};

class VelmorProgram {
public:
  static constexpr int kMaxStaticDestructors = 256;
  static constexpr int kMaxLineLength = 511;

  VelmorProgram();
  ~VelmorProgram();

  bool load(String& error);                              // "<name>.velmor" in the world folder
  bool loadFromStream(CInStream& in, String& error);     // reads, links and initialises
  bool loadDialogDatabase(String& error);
  bool allocVmMemory(String& error);
  bool applyOneFixup(const VelmorLinkageFixup& fixup, int32_t value, String& error);
  bool runInitializationFunction(String& error);
  void getDataSegmentLinkageFixupName(char* out, int outSize) const;   // "__%s_data"
  void getInitFunctionName(char* out, int outSize, bool withSignature) const;
  void freeMemory();
  bool containsCodeAddress(int address) const { return codeOffset >= 0 && address >= codeOffset && address < codeOffset + codeSize; }
  uint32_t dataAddress() const;                          // VM address of the data block, 0 when none

  char name[256];
  char parentName[256];
  int32_t index = -1;
  int32_t codeOffset = -1;
  int32_t codeSize = 0;
  int32_t dataOffset = -1;
  int32_t dataSize = 0;
  int32_t stringCount = 0;
  CDialogDatabase* dialogDatabase;                       // owned; its entries are the program's "CDialogDatabaseEntry <tag>" globals
  VelmorDestructorStackEntry staticDestructors[kMaxStaticDestructors];
  int32_t staticDestructorCount = 0;

private:
  bool loadBody(CInStream& in, String& inner, int& line);
};
