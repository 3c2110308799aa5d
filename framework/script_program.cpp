// Compiled script programs: the record, the object-file loader, linking,
// the initialisation function and unloading.
#include "framework/script_program.h"

#include "framework/dialog_database.h"
#include "core/file_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_opcodes.h"
#include "framework/script_vm.h"

// freeMemory calls this with the program's index, after its threads are killed and its strings
// released, and before its exports are removed.
void velmorRemoveSpecialVariablesOfProgram(int program);

namespace {

// ---- small text readers (hostile text: every number is range-checked) ----

const char* skipBlanks(const char* p) {
  while (*p && isWhiteSpace(uint8_t(*p))) ++p;
  // Stops on the terminating zero as well, so callers test `*skipBlanks(p)` to require that
  // nothing but blanks is left on the line.
  return p;
}

// Reads hex digits of either case, leaving p on the first non-digit; fails when no digit was read
// or the value passes 32 bits, so "1A" gives 26 and "100000000" fails.
bool readHex(const char*& p, uint32_t& out) {
  uint64_t v = 0;
  const char* start = p;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    v = v * 16 + uint64_t(d);
    // Checked after every digit, so the 64-bit accumulator goes at most one digit past 0xFFFFFFFF
    // before the read is refused.
    if (v > 0xFFFFFFFFull) return false;
  }
  out = uint32_t(v);
  return p != start;
}

// Accepts an optional sign and decimal digits within int32 range; "-2147483648" passes, while
// "2147483648" and "+2147483648" fail at the later check.
bool readDec(const char*& p, int32_t& out) {
  bool negative = false;
  // Only '-' makes the value negative; '+' is just skipped, and a lone sign with no digits then
  // fails the empty-digits test.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t v = 0;
  const char* start = p;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // The bound is 2^31 rather than 2^31 - 1 so the most negative int32 can still be read; the
    // positive case is cut back after the sign is applied.
    if (v > 0x80000000ll) return false;
  }
  if (p == start) return false;
  v = negative ? -v : v;
  if (v > 0x7FFFFFFFll) return false;
  out = int32_t(v);
  return true;
}

// A quoted symbol with no escapes: `"` text `"`; false when unterminated.
bool readQuoted(const char*& p, char* out, int outSize) {
  // Text longer than outSize - 1 characters is truncated but still consumed up to the closing
  // quote; on success p ends just past that quote.
  if (*p != '"') return false;
  ++p;
  int n = 0;
  while (*p && *p != '"') {
    if (n < outSize - 1) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
  if (*p != '"') return false;
  ++p;
  return true;
}

// Matches two case-insensitive words with at least one blank after the first and only blanks after
// the second, so "  end   program " matches but "ENDPROGRAM" and "BEGIN CODEX" do not.
bool isKeywordLine(const char* line, const char* first, const char* second) {
  const char* p = skipBlanks(line);
  int n = int(std::strlen(first));
  if (__qel_strnicmp(p, first, n) != 0 || !isWhiteSpace(uint8_t(p[n]))) return false;
  p = skipBlanks(p + n);
  n = int(std::strlen(second));
  if (__qel_strnicmp(p, second, n) != 0) return false;
  return *skipBlanks(p + n) == 0;
}

// Reads the next line into `line`; false at the end of the stream or at an
// empty line (both end the file for the loader).
bool nextLine(CInStream& in, char* line, int& number) {
  // The line counter moves only when a line was read; an empty line is counted but still returns
  // false.
  int got = in.getLine(line, VelmorProgram::kMaxLineLength + 1);
  if (got < 0) return false;
  ++number;
  return got > 0;
}

// kNone is the state between sections, where only a BEGIN line or END PROGRAM is valid; each
// section returns to it on its matching END line.
enum Section { kNone, kStrings, kAssumptions, kExports, kCode, kFixups };

}  // namespace

// ---- the record -----------------------------------------------------------------

VelmorProgram::VelmorProgram() : dialogDatabase(new CDialogDatabase) {
  // Both names start empty; the file name, the data symbol and the init symbol are all built from
  // name, so it must be set before load.
  name[0] = 0;
  parentName[0] = 0;
}

// Only the destructor deletes the database; freeMemory just empties it, so a program record can be
// unloaded and loaded again.
VelmorProgram::~VelmorProgram() { delete dialogDatabase; }

uint32_t VelmorProgram::dataAddress() const {
  // Returns 0 while dataOffset is -1, which is the case when the header gave a data size of 0.
  return dataOffset >= 0 ? VelmorVirtualMachine::kDataBase + uint32_t(dataOffset) : 0;
}

void VelmorProgram::getDataSegmentLinkageFixupName(char* out, int outSize) const {
  // For a program named "town" this gives "__town_data", the symbol allocVmMemory exports with the
  // data block's VM address.
  std::snprintf(out, size_t(outSize), "__%s_data", name);
}

void VelmorProgram::getInitFunctionName(char* out, int outSize, bool withSignature) const {
  // The signature form, e.g. "void __town_init()", is the one runInitializationFunction looks up
  // in the export table.
  if (withSignature) std::snprintf(out, size_t(outSize), "void __%s_init()", name);
  else std::snprintf(out, size_t(outSize), "__%s_init", name);
}

bool VelmorProgram::load(String& error) {
  char fileName[300];
  // Opened in text mode from the "world" folder; a failed open is reported before any parsing
  // starts.
  std::snprintf(fileName, sizeof fileName, "%s.velmor", name);
  CInStreamFile in;
  if (!in.open("world", fileName, eFileModeText)) {
    error.printf("Can't open '%s'", fileName);
    return false;
  }
  return loadFromStream(in, error);
}

bool VelmorProgram::loadDialogDatabase(String& error) {
  using VM = VelmorVirtualMachine;
  if (!dialogDatabase->load(name, error)) return false;
  for (int i = 0; i < dialogDatabase->count; ++i) {
    const CDialogDatabaseEntry& entry = dialogDatabase->entries[i];
    char declaration[300];
    std::snprintf(declaration, sizeof declaration, "CDialogDatabaseEntry %s", static_cast<const char*>(entry.tag));
    // A zero reference means the entry could not be given a script reference, and the load stops
    // at that entry.
    const uint32_t reference = entry.scriptReference();
    if (!reference) {
      error.printf("Error exporting global variable declaration '%s'.  Out of script object references", declaration);
      return false;
    }
    // Added as the variable's export directly: a tag holding the word
    // "persistent" must not be read as a special-variable declaration. A tag
    // exported twice fails the load instead of stopping the program.
    char message[512];
    if (!VM::addExport(index, 'D', declaration, int32_t(reference), message, sizeof message)) {
      error.printf("Error exporting global variable declaration '%s'.  %s", declaration, message);
      return false;
    }
  }
  return true;
}

CDialogDatabaseEntry* VelmorVirtualMachine::findDialogEntryByTag(const char* tag) {
  if (!tag) return nullptr;
  // Programs are searched from index 1 upward, so when two loaded programs share a tag the
  // lower-indexed one wins; the game's UI database is only tried after every program misses.
  for (int i = 1; i < programCount; ++i)
    if (const CDialogDatabase* database = programList[i]->dialogDatabase)
      if (const CDialogDatabaseEntry* entry = database->find(tag)) return const_cast<CDialogDatabaseEntry*>(entry);
  return gGameBase ? gGameBase->poFindUIDatabaseEntry(tag) : nullptr;
}

bool VelmorProgram::allocVmMemory(String& error) {
  using VM = VelmorVirtualMachine;
  // codeSize counts 16-bit words (hence the doubled memset) and dataSize counts bytes; with a size
  // of 0 no block is taken and the offset stays -1.
  if (codeSize > 0) {
    uintptr_t block = VM::vmCodeHeap.allocMemory(codeSize);
    // A zero block is treated as failure; a code block already taken stays recorded in codeOffset
    // and is released by freeMemory.
    if (!block) {
      error.printf("Can't allocate %d instructions from VM code heap\n", codeSize);
      return false;
    }
    codeOffset = int32_t(block);
    std::memset(VM::code + codeOffset, 0, size_t(codeSize) * 2);
  }
  if (dataSize > 0) {
    uintptr_t block = VM::vmDataHeap.allocMemory(dataSize);
    if (!block) {
      error.printf("Can't allocate %d bytes from VM data heap\n", dataSize);
      return false;
    }
    dataOffset = int32_t(block);
    std::memset(VM::data + dataOffset, 0, size_t(dataSize));
    char symbol[300];
    getDataSegmentLinkageFixupName(symbol, sizeof symbol);
    char addError[400];
    // Exported under this program's index so removeExportsOfProgram drops it at unload; FIXUPS
    // lines can then patch the data address into the code.
    if (!VM::addExport(index, 'D', symbol, int32_t(dataAddress()), addError, sizeof addError)) {
      error.printf("%s\n", addError);
      return false;
    }
  }
  return true;
}

// Adds value to the code word or words at fixup.address; a 32-bit field is stored high word first
// and wraps, so words 0x0001 0xFFFF plus 1 become 0x0002 0x0000.
bool VelmorProgram::applyOneFixup(const VelmorLinkageFixup& fixup, int32_t value, String& error) {
  int words = fixup.flag == 16 ? 1 : 2;
  // The 64-bit sum keeps a huge address from wrapping; with codeSize 10, a 32-bit fixup at word 9
  // is refused because its second word would be word 10.
  if (fixup.address < 0 || int64_t(fixup.address) + words > codeSize) {
    error.printf("Code address %08X is out of range.  The program's code size is %08X", unsigned(fixup.address),
                 unsigned(codeSize));
    return false;
  }
  uint16_t* at = VelmorVirtualMachine::code + codeOffset + fixup.address;
  if (words == 2) {
    uint32_t v = (uint32_t(at[0]) << 16 | at[1]) + uint32_t(value);
    at[0] = uint16_t(v >> 16);
    at[1] = uint16_t(v);
    return true;
  }
  // The stored word is sign-extended before adding; a sum or a value whose magnitude reaches 32767
  // is refused, e.g. 32752 + 20 reports 32772, and -30000 + 40000 reports 40000 although the sum
  // is 10000.
  int64_t sum = int64_t(int16_t(at[0])) + value;
  int64_t bad = (sum >= 32767 || sum <= -32767) ? sum : (value >= 32767 || value <= -32767) ? value : 0;
  if (bad) {
    error.printf("16-bit fixup overflow involving symbol '%s' (address or offset is %d)", fixup.symbol, int(bad));
    return false;
  }
  at[0] = uint16_t(int16_t(sum));
  return true;
}

bool VelmorProgram::runInitializationFunction(String& error) {
  using VM = VelmorVirtualMachine;
  char symbol[300];
  getInitFunctionName(symbol, sizeof symbol, true);
  String inner;
  VelmorExport* e = VM::findExport(symbol);
  if (!e) inner.printf("'%s' not found", symbol);
  else if (e->kind != 'C') inner.printf("'%s' is not a VM function", symbol);
  else {
    // On failure createThread leaves its reason in inner, which becomes the reported error.
    int index = VM::createThread(e->value, 0, this, inner);
    if (index >= 0) {
      // The handle is noted before running so the slot is killed afterwards only if it still holds
      // this same thread and it is still active.
      int handle = VM::thread(index).handle;
      String threadError;
      int result = VM::processThreadSynchronously(index, threadError);
      if (VM::thread(index).handle == handle && VM::thread(index).isActive()) VM::killThread(index);
      if (result == 0) inner = "Initialization function thread didn't finish immediately, and entered idle state??";
      else if (result < 0) inner.printf("Thread didn't complete successfully.  %s", static_cast<const char*>(threadError));
      else return true;
    }
  }
  error.printf("Error calling initialization function.  %s", static_cast<const char*>(inner));
  return false;
}

// ---- loading ------------------------------------------------------------------------

bool VelmorProgram::loadFromStream(CInStream& in, String& error) {
  String inner;
  int line = 0;
  if (loadBody(in, inner, line)) {
    // Decoding happens only after loadBody has applied every fixup, so the decoded code sees the
    // patched words; the init function runs after that, and any failure is returned without the
    // "Can't load" prefix.
    if (codeOffset >= 0) VelmorVirtualMachine::decodeCode(codeOffset, codeSize);
    return runInitializationFunction(error);
  }
  error.printf("Can't load %s.velmor.  %s\n", name, static_cast<const char*>(inner));
  return false;
}

// Reads three header lines (version, which must be 1, data size in bytes, code size in words),
// each holding only one number, then sections in any order until END PROGRAM; number tracks the
// line for error messages.
bool VelmorProgram::loadBody(CInStream& in, String& e, int& number) {
  using VM = VelmorVirtualMachine;
  char line[kMaxLineLength + 1];
  int32_t header[3];
  for (int i = 0; i < 3; ++i) {
    int got = in.getLine(line, sizeof line);
    if (got >= 0) ++number;
    const char* p = skipBlanks(line);
    // When getLine fails, number was not advanced, so the reported line is one past the last line
    // read; negative sizes are refused here.
    if (got < 0 || !readDec(p, header[i]) || *skipBlanks(p) || (i > 0 && header[i] < 0)) {
      e.printf("Corrupt near line %d\n", number + (got < 0 ? 1 : 0));
      return false;
    }
    if (i == 0 && header[0] != 1) {
      e.printf("Incorrect version %d, current version is %d\n", header[0], 1);
      return false;
    }
  }
  dataSize = header[1];
  codeSize = header[2];
  // Memory is taken before any section so STRINGS and CODE can write straight into the blocks and
  // EXPORTS can compute absolute values.
  if (!allocVmMemory(e)) return false;

  Section section = kNone;
  int codeCount = 0;
  const VelmorExport* fixupSymbol = nullptr;
  char fixupName[kMaxLineLength + 1] = {};
  for (;;) {
    bool got = nextLine(in, line, number);
    if (section == kNone) {
      if (!got) { e.printf("Corrupt near line %d\n", number); return false; }
      if (isKeywordLine(line, "END", "PROGRAM")) return true;
      if (isKeywordLine(line, "BEGIN", "STRINGS")) section = kStrings;
      else if (isKeywordLine(line, "BEGIN", "ASSUMPTIONS")) section = kAssumptions;
      else if (isKeywordLine(line, "BEGIN", "EXPORTS")) section = kExports;
      else if (isKeywordLine(line, "BEGIN", "CODE")) { section = kCode; codeCount = 0; }
      else if (isKeywordLine(line, "BEGIN", "FIXUPS")) { section = kFixups; fixupSymbol = nullptr; }
      else { e.printf("Corrupt near line %d\n", number); return false; }
      continue;
    }
    const char* p = skipBlanks(line);
    switch (section) {
      case kStrings: {
        if (got && isKeywordLine(line, "END", "STRINGS")) { section = kNone; break; }
        uint32_t address;
        // Each string line is "<hex address> \"text\"" and the addresses must run 0, 4, 8, … in
        // order, so the third string must be at 8.
        if (!got || !readHex(p, address)) { e.printf("Corrupt reading STRING near line %d\n", number); return false; }
        uint32_t expected = uint32_t(stringCount) * 4;
        if (address != expected) {
          e.printf("Corrupt reading STRING near line %d.  Address was %x, expected %x\n", number, address, expected);
          return false;
        }
        p = skipBlanks(p);
        // Each 4-byte slot must fit in the data block, so a dataSize of 8 allows two strings.
        if (*p != '"' || int64_t(expected) + 4 > dataSize) { e.printf("Corrupt reading STRING near line %d\n", number); return false; }
        char text[kMaxLineLength + 1];
        int n = 0;
        for (++p; *p && *p != '"'; ++p) {
          char c = *p;
          if (c == '\\') {
            ++p;
            switch (*p) {
              case 't': c = '\t'; break;
              case 'n': c = '\n'; break;
              case '"': c = '"'; break;
              case '\'': c = '\''; break;
              case '\\': c = '\\'; break;
              case 0: e.printf("Corrupt reading STRING near line %d\n", number); return false;
              default:
                e.printf("Corrupt reading STRING near line %d.  Invalid escape sequence \\%c\n", number, *p);
                return false;
            }
          }
          text[n++] = c;
        }
        if (*p != '"') { e.printf("Corrupt reading STRING near line %d\n", number); return false; }
        text[n] = 0;
        // The slot receives a string handle; freeMemory later clears the slots from the last one
        // down.
        VM::assignStringSlot(VM::data + dataOffset + expected, text);
        ++stringCount;
        break;
      }
      case kAssumptions: {
        if (got && isKeywordLine(line, "END", "ASSUMPTIONS")) { section = kNone; break; }
        char symbol[kMaxLineLength + 1];
        int32_t value;
        char kind = got ? char(gCharToUpperTable[uint8_t(*p)]) : 0;
        // An assumption line is "<kind letter> \"symbol\" <decimal>", for example `c "foo" 120`,
        // and it passes only if an export foo already exists with kind 'C' and value 120.
        if (!got || !*p || isWhiteSpace(uint8_t(p[1])) == false) { e.printf("Corrupt reading ASSUMPTION near line %d\n", number); return false; }
        p = skipBlanks(p + 1);
        if (!readQuoted(p, symbol, sizeof symbol) || (p = skipBlanks(p), !readDec(p, value)) || *skipBlanks(p)) {
          e.printf("Corrupt reading ASSUMPTION near line %d\n", number);
          return false;
        }
        const VelmorExport* x = VM::findExport(symbol);
        if (!x) {
          e.printf("Assumption %s=%d at line %d cannot be verified, symbol '%s' not found\n", symbol, value, number, symbol);
          return false;
        }
        if (x->kind != kind || x->value != value) {
          e.printf("Script is out of date and must be recompiled.  Assumption %s=%d at line %d failed\n", symbol, value, number);
          return false;
        }
        break;
      }
      case kExports: {
        if (got && isKeywordLine(line, "END", "EXPORTS")) { section = kNone; break; }
        char symbol[kMaxLineLength + 1];
        uint32_t raw;
        // An export line is "<kind letter> <hex> \"symbol\"" with the kind upper-cased; the hex
        // value is then relocated or checked according to the kind.
        if (!got || !*p || !isWhiteSpace(uint8_t(p[1]))) { e.printf("Corrupt reading EXPORT near line %d\n", number); return false; }
        char kind = char(gCharToUpperTable[uint8_t(*p)]);
        p = skipBlanks(p + 1);
        if (!readHex(p, raw) || (p = skipBlanks(p), !readQuoted(p, symbol, sizeof symbol))) {
          e.printf("Corrupt reading EXPORT near line %d\n", number);
          return false;
        }
        // The raw bits are reinterpreted as int32, so an 'I' export of FFFFFFFF has the value -1.
        int64_t value = int32_t(raw);
        bool fits = true;
        switch (kind) {
          // 'C' values become absolute word indexes into VM::code (codeOffset 0x200 plus raw 0x1F
          // gives 0x21F), and 'D' values become data addresses; 'M' and 'S' must be multiples of
          // 4, and 'S' must not be negative.
          case 'C': fits = raw < uint32_t(codeSize); value = int64_t(codeOffset) + raw; break;
          case 'D': fits = raw < uint32_t(dataSize) && (raw & 3) == 0; value = int64_t(dataAddress()) + raw; break;
          case 'M': fits = (raw & 3) == 0; break;
          case 'S': fits = int32_t(raw) >= 0 && (raw & 3) == 0; break;
          case 'I': break;
          default: e.printf("Invalid EXPORT code '%c' near line %d\n", kind, number); return false;
        }
        // Values the export table would refuse outright (outside the program's
        // blocks, misaligned) are a broken file, not a broken engine.
        if (!fits) { e.printf("Corrupt reading EXPORT near line %d\n", number); return false; }
        char addError[600];
        if (!VM::addExport(index, kind, symbol, int32_t(value), addError, sizeof addError)) {
          // A full table is not this file's fault: say so rather than blame the symbol.
          if (VM::exportCount() >= VELMOR_MAX_EXPORTS) e.printf("%s\n", addError);
          else e.printf("EXPORT '%s' on line %d was multiply defined\n", symbol, number);
          return false;
        }
        break;
      }
      case kCode: {
        if (got && isKeywordLine(line, "END", "CODE")) {
          // END CODE is accepted only once exactly codeSize words have been read.
          if (codeCount != codeSize) { e.printf("Premature END CODE near line %d\n", number); return false; }
          section = kNone;
          break;
        }
        uint32_t address, word;
        // A code line is "<hex address>: <word> <extra words>", with the address equal to the
        // count of words read so far and exactly one instruction per line.
        if (!got || !readHex(p, address)) { e.printf("Corrupt reading CODE address %08X near line %d\n", codeCount, number); return false; }
        if (address != uint32_t(codeCount)) {
          e.printf("Expected CODE address %08X but read %08X near line %d\n", codeCount, address, number);
          return false;
        }
        p = skipBlanks(p);
        if (*p != ':' || (p = skipBlanks(p + 1), !readHex(p, word)) || word > 0xFFFF) {
          e.printf("Corrupt reading CODE address %08X near line %d\n", codeCount, number);
          return false;
        }
        // For example, word 1186 is opcode 6 (MOV) with dest mode 3 and src1 mode 4, so its length
        // is 1 + 1 + 2 = 4 words.
        int length = velmorInstructionLength(uint16_t(word));
        if (codeCount + length > codeSize) { e.printf("Expected END CODE near line %d\n", number); return false; }
        // Seven words is the longest instruction: one word plus two extra words for each of the
        // three operands.
        uint16_t words[7];
        words[0] = uint16_t(word);
        for (int i = 1; i < length; ++i) {
          const char* before = p;
          p = skipBlanks(p);
          // Each extra word must be preceded by at least one blank, and each must fit in 16 bits
          // because readHex accepts 32.
          if (p == before || !readHex(p, word) || word > 0xFFFF) {
            e.printf("Corrupt reading CODE address %08X near line %d\n", codeCount, number);
            return false;
          }
          words[i] = uint16_t(word);
        }
        if (*skipBlanks(p)) { e.printf("Corrupt reading CODE address %08X near line %d\n", codeCount, number); return false; }
        // The words are copied only once the whole line has been checked, so a bad line writes
        // nothing to the code block.
        std::memcpy(VM::code + codeOffset + codeCount, words, size_t(length) * 2);
        codeCount += length;
        break;
      }
      case kFixups: {
        if (got && isKeywordLine(line, "END", "FIXUPS")) { section = kNone; break; }
        if (!got) { e.printf("Corrupt reading FIXUP near line %d\n", number); return false; }
        // A symbol line "<kind> \"name\"" selects an export, and the "@<hex address>[.16|.32]"
        // lines after it add that export's value to the code; for example `D "__town_data"` then
        // `@1A.16`. An @ line before any symbol line is corrupt.
        if (*p == '@') {
          uint32_t address;
          int32_t width = 32;
          ++p;
          if (!fixupSymbol || !readHex(p, address) || (*p == '.' && (++p, !readDec(p, width))) || *skipBlanks(p) ||
              (width != 16 && width != 32)) {
            e.printf("Corrupt reading FIXUP near line %d\n", number);
            return false;
          }
          // Addresses above 0x7FFFFFFF are clamped so applyOneFixup reports them as out of range
          // instead of seeing a negative address.
          VelmorLinkageFixup fixup{int32_t(address > 0x7FFFFFFF ? 0x7FFFFFFF : address), int16_t(width), fixupName};
          String message;
          if (!applyOneFixup(fixup, fixupSymbol->value, message)) {
            e.printf("%s  (FIXUP error near line %d.)", static_cast<const char*>(message), number);
            return false;
          }
          break;
        }
        if (!*p || !isWhiteSpace(uint8_t(p[1]))) { e.printf("Corrupt reading FIXUP near line %d\n", number); return false; }
        char kind = char(gCharToUpperTable[uint8_t(*p)]);
        p = skipBlanks(p + 1);
        if (!readQuoted(p, fixupName, sizeof fixupName) || *skipBlanks(p)) {
          e.printf("Corrupt reading FIXUP near line %d\n", number);
          return false;
        }
        // Only exports added so far are found, so a fixup of this program's own symbol needs its
        // EXPORTS section earlier in the file.
        fixupSymbol = VM::findExport(fixupName);
        if (!fixupSymbol) { e.printf("'%s' referenced but not defined at line %d\n", fixupName, number); return false; }
        if (fixupSymbol->kind != kind) {
          char exported[2] = {char(fixupSymbol->kind), 0};
          e.printf("'%s' referenced as type '%c', but not exported as '%s' line %d\n", fixupName, kind, exported, number);
          return false;
        }
        break;
      }
      case kNone:
        break;
    }
  }
}

// ---- unloading ---------------------------------------------------------------------

void VelmorProgram::freeMemory() {
  using VM = VelmorVirtualMachine;
  // Threads running this program are killed first, then static destructors run in reverse
  // registration order and string slots are cleared from the last down, before the special
  // variables, exports and heap blocks are released.
  if (VM::threadList)
    for (int i = 0; i < VM::kMaxThreads; ++i)
      if (VM::thread(i).isActive() && VM::thread(i).program == this) VM::killThread(i);
  while (staticDestructorCount > 0) VM::destructVariable(staticDestructors[--staticDestructorCount]);
  while (stringCount > 0) {
    --stringCount;
    VM::assignStringSlotHandle(VM::data + dataOffset + stringCount * 4, 0);
  }
  velmorRemoveSpecialVariablesOfProgram(index);
  VM::removeExportsOfProgram(index);
  if (codeOffset >= 0) {
    VM::forgetDecodedCode(codeOffset, codeSize);
    VM::vmCodeHeap.freeMemory(uintptr_t(codeOffset));
  }
  if (dataOffset >= 0) VM::vmDataHeap.freeMemory(uintptr_t(dataOffset));
  // With these reset, containsCodeAddress and dataAddress report no blocks, and a second call
  // leaves the heaps alone.
  codeOffset = dataOffset = -1;
  codeSize = dataSize = 0;
  // Only the entries are freed; the database object is kept for a later load and deleted by the
  // destructor.
  if (dialogDatabase) dialogDatabase->freeMemory();
}
