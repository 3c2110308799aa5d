/*
 * Loads object files in the VM's text format and checks what the loader keeps or reports. A file
 * starts with a version, the data size in bytes and the code size in words, followed by optional
 * STRINGS, ASSUMPTIONS, EXPORTS, CODE and FIXUPS sections and then END PROGRAM. After loading, the
 * program's __<name>_init export is looked up and must be a VM function. The tests use loadText,
 * loadListing and the VmTest fixture, and each test unloads the programs it loads.
 */
#include <string>

#include "framework/script_thread.h"
#include "core/temp_disc.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {
// A minimal valid body: one RET as the init function of program "t".
const std::string kInit = "BEGIN EXPORTS\nC 0 \"void __t_init()\"\nEND EXPORTS\n";
}  // namespace

TEST_F(VmTest, BrokenObjectFilesGiveTheirErrors) {
  struct Row { std::string text; std::string error; } rows[] = {
    {"2\n0\n0\n", "Can't load t.velmor.  Incorrect version 2, current version is 1\n\n"},
    {"1\n-4\n0\n", "Can't load t.velmor.  Corrupt near line 2\n\n"},
    {"1\n0\n", "Can't load t.velmor.  Corrupt near line 3\n\n"},
    {"1\n0\n0\nBEGIN CODE\nEND CODE\n\nEND PROGRAM\n", "Can't load t.velmor.  Corrupt near line 6\n\n"},
    {"1\n0\n0\nNONSENSE\n", "Can't load t.velmor.  Corrupt near line 4\n\n"},
    {"1\n0\n70000\n", "Can't load t.velmor.  Can't allocate 70000 instructions from VM code heap\n\n"},
    {"1\n20000\n0\n", "Can't load t.velmor.  Can't allocate 20000 bytes from VM data heap\n\n"},
    {"1\n8\n0\nBEGIN STRINGS\n4 \"a\"\n", "Can't load t.velmor.  Corrupt reading STRING near line 5.  Address was 4, expected 0\n\n"},
    {"1\n8\n0\nBEGIN STRINGS\n0 \"a\\qb\"\n", "Can't load t.velmor.  Corrupt reading STRING near line 5.  Invalid escape sequence \\q\n\n"},
    {"1\n8\n0\nBEGIN STRINGS\n0 \"open\n", "Can't load t.velmor.  Corrupt reading STRING near line 5\n\n"},
    {"1\n4\n0\nBEGIN STRINGS\n0 \"a\"\n4 \"b\"\n", "Can't load t.velmor.  Corrupt reading STRING near line 6\n\n"},
    {"1\n0\n0\nBEGIN ASSUMPTIONS\nS \"sizeof(Nope)\" 4\n",
     "Can't load t.velmor.  Assumption sizeof(Nope)=4 at line 5 cannot be verified, symbol 'sizeof(Nope)' not found\n\n"},
    {"1\n0\n0\nBEGIN ASSUMPTIONS\ns \"sizeof(Vector)\" 16\n",
     "Can't load t.velmor.  Script is out of date and must be recompiled.  Assumption sizeof(Vector)=16 at line 5 failed\n\n"},
    {"1\n0\n0\nBEGIN ASSUMPTIONS\nS sizeof 12\n", "Can't load t.velmor.  Corrupt reading ASSUMPTION near line 5\n\n"},
    {"1\n0\n0\nBEGIN EXPORTS\nX 0 \"a\"\n", "Can't load t.velmor.  Invalid EXPORT code 'X' near line 5\n\n"},
    {"1\n0\n0\nBEGIN EXPORTS\nI 0 \"float kHugeFloat\"\n", "Can't load t.velmor.  EXPORT 'float kHugeFloat' on line 5 was multiply defined\n\n"},
    {"1\n0\n1\nBEGIN EXPORTS\nC 5 \"void f()\"\n", "Can't load t.velmor.  Corrupt reading EXPORT near line 5\n\n"},
    {"1\n8\n0\nBEGIN EXPORTS\nD 2 \"int x\"\n", "Can't load t.velmor.  Corrupt reading EXPORT near line 5\n\n"},
    {"1\n0\n2\nBEGIN CODE\n1 : 0\n", "Can't load t.velmor.  Expected CODE address 00000000 but read 00000001 near line 5\n\n"},
    {"1\n0\n2\nBEGIN CODE\n0 : 0\nEND CODE\n", "Can't load t.velmor.  Premature END CODE near line 6\n\n"},
    {"1\n0\n1\nBEGIN CODE\n0 : 0\n1 : 0\n", "Can't load t.velmor.  Expected END CODE near line 6\n\n"},
    {"1\n0\n2\nBEGIN CODE\n0 : 0 1\n", "Can't load t.velmor.  Corrupt reading CODE address 00000000 near line 5\n\n"},
    {"1\n0\n2\nBEGIN CODE\n0 : 100\n", "Can't load t.velmor.  Corrupt reading CODE address 00000000 near line 5\n\n"},
    {"1\n0\n2\nBEGIN CODE\n0 : 0\n1 : 10000\n", "Can't load t.velmor.  Corrupt reading CODE address 00000001 near line 6\n\n"},
    {"1\n0\n0\nBEGIN FIXUPS\n@0\n", "Can't load t.velmor.  Corrupt reading FIXUP near line 5\n\n"},
    {"1\n0\n0\nBEGIN FIXUPS\nD \"int nothing\"\n", "Can't load t.velmor.  'int nothing' referenced but not defined at line 5\n\n"},
    {"1\n0\n0\nBEGIN FIXUPS\nN \"float kHugeFloat\"\n",
     "Can't load t.velmor.  'float kHugeFloat' referenced as type 'N', but not exported as 'D' line 5\n\n"},
    {"1\n0\n2\nBEGIN CODE\n0 : 0\n1 : 0\nEND CODE\nBEGIN FIXUPS\nS \"sizeof(Vector)\"\n@1.8\n",
     "Can't load t.velmor.  Corrupt reading FIXUP near line 10\n\n"},
    {"1\n0\n2\nBEGIN CODE\n0 : 0\n1 : 0\nEND CODE\nBEGIN FIXUPS\nS \"sizeof(Vector)\"\n@1\n",
     "Can't load t.velmor.  Code address 00000001 is out of range.  The program's code size is 00000002  (FIXUP error near line 10.)\n"},
    {"1\n0\n0\n", "Error calling initialization function.  'void __t_init()' not found"},
    {"1\n0\n0\nBEGIN EXPORTS\nI 0 \"void __t_init()\"\nEND EXPORTS\nEND PROGRAM\n",
     "Error calling initialization function.  'void __t_init()' is not a VM function"},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    // The first init row's file is only the header, so END PROGRAM is appended to let the load
    // reach the init lookup.
    if (row.error.rfind("Error calling", 0) == 0 && text == "1\n0\n0\n") text += "END PROGRAM\n";
    EXPECT_EQ(loadText("t", text), row.error) << row.text;
    VM::unloadProgramByName("t");
    // Whether the load failed early or late, unloading leaves only the native program.
    EXPECT_EQ(VM::programCount, 1);
  }
}

// Loading accepts CRLF line ends, text after a string's closing quote, escapes inside strings and
// several code words on one line after its address.
TEST_F(VmTest, LoadsStringsExportsCodeAndFixups) {
  std::string text =
      "1\r\n16\n6\nBEGIN STRINGS\n0 \"a\\\"b\" trailing\n4 \"tab\\there\"\nEND STRINGS\n"
      "BEGIN EXPORTS\nC 5 \"void __t_init()\"\nD 8 \"int gValue\"\nI fffffffe \"E minusTwo\"\nEND EXPORTS\n"
      "BEGIN CODE\n0 : 200 1 FFFF\n3 : 100 7FFE\n5 : 0\nEND CODE\n"
      "BEGIN FIXUPS\nI \"E minusTwo\"\n@1\n@4.16\nEND FIXUPS\nEND PROGRAM\n";
  // The path's folder and extension are dropped, so the program is named T.
  ASSERT_EQ(loadText("world/T.velmor", text), "");
  VelmorProgram* p = VM::programList[1];
  EXPECT_STREQ(p->name, "T");
  EXPECT_EQ(p->stringCount, 2);
  EXPECT_STREQ(VM::slotText(VM::data + p->dataOffset), "a\"b");
  EXPECT_STREQ(VM::slotText(VM::data + p->dataOffset + 4), "tab\there");
  // Data exports are offsets into the program's data block and code exports are offsets into its
  // code, both turned into absolute values on load. The data block itself is exported as __T_data.
  EXPECT_EQ(VM::findExport("int gValue")->value, int32_t(p->dataAddress() + 8));
  EXPECT_EQ(VM::findExport("__T_data")->value, int32_t(p->dataAddress()));
  EXPECT_EQ(VM::findExport("void __t_init()")->value, p->codeOffset + 5);
  // 0x0001FFFF + (-2) across the word boundary; 0x7FFE + (-2) in 16 bits.
  EXPECT_EQ(VM::code[p->codeOffset + 1], 0x0001);
  EXPECT_EQ(VM::code[p->codeOffset + 2], 0xFFFD);
  EXPECT_EQ(VM::code[p->codeOffset + 4], 0x7FFC);
  // The same program name in another case is refused.
  String error;
  // Program names compare without case, so "t" clashes with the loaded "T".
  EXPECT_EQ(VM::createProgram("t", nullptr, error), nullptr);
  EXPECT_STREQ(error, "Program already loaded");
  VM::unloadProgramByName("t");
  EXPECT_EQ(VM::findExport("int gValue"), nullptr);
  // Unloading removes the program's exports and gives back every data and code heap byte it took.
  EXPECT_EQ(VM::vmDataHeap.usedBytes, 0);
  EXPECT_EQ(VM::vmCodeHeap.usedBytes, 0);
}

// The code word holds 0 or 1 and the symbol is 32766. A sum of 32766 loads, while a sum of 32767
// is reported as overflow.
TEST_F(VmTest, SixteenBitFixupsOverflowAt32767) {
  VM::exportEnumValue("E", "big", 32766);
  const char* base = "1\n0\n2\nBEGIN EXPORTS\nC 1 \"void __t_init()\"\nEND EXPORTS\nBEGIN CODE\n0 : %s\n1 : 0\nEND CODE\n"
                     "BEGIN FIXUPS\nI \"E big\"\n@0.16\nEND FIXUPS\nEND PROGRAM\n";
  char text[400];
  std::snprintf(text, sizeof text, base, "0");
  EXPECT_EQ(loadText("t", text), "");
  VM::unloadProgramByName("t");
  std::snprintf(text, sizeof text, base, "1");
  EXPECT_EQ(loadText("t", text),
            "Can't load t.velmor.  16-bit fixup overflow involving symbol 'E big' (address or offset is 32767)  "
            "(FIXUP error near line 13.)\n");
}

// Parent programs and the five-program limit are checked here. The native program counts toward
// the limit, so global, level1, other and fifth fill it.
TEST_F(VmTest, ProgramListRulesAndParentUnloading) {
  String error;
  EXPECT_EQ(VM::createProgram("", nullptr, error), nullptr);
  EXPECT_STREQ(error, "Program must have a name");
  EXPECT_EQ(VM::createProgram("level1", "global", error), nullptr);
  EXPECT_STREQ(error, "Parent program 'global' not loaded");
  ASSERT_EQ(loadListing("global", ".data 8\n.export D 4 \"int gShared\""), "");
  ASSERT_EQ(loadListing("level1", "", "global"), "");
  ASSERT_EQ(loadListing("other", ""), "");
  ASSERT_NE(VM::createProgram("fifth", nullptr, error), nullptr);
  EXPECT_EQ(VM::createProgram("sixth", nullptr, error), nullptr);
  EXPECT_STREQ(error, "Max number of programs (5) reached");
  // Unloading global returns 1 and takes its child level1 with it, and other moves down to index
  // 1. Unloading the absent global again returns 0.
  EXPECT_EQ(VM::unloadProgramByName("global"), 1);
  EXPECT_EQ(VM::findProgramByName("level1"), -1);
  EXPECT_EQ(VM::findProgramByName("other"), 1);
  EXPECT_EQ(VM::programList[1]->index, 1);
  EXPECT_EQ(VM::findExport("void __other_init()")->program, 1);   // exports follow the new index
  EXPECT_EQ(VM::unloadProgramByName("global"), 0);
  // Only the native program at index 0 remains afterwards.
  VM::unloadAllUserPrograms();
  EXPECT_EQ(VM::programCount, 1);
}

// A zero data size gets no data block: dataOffset stays -1 and no __e_data export is made. The
// program still sits at index 1 after its init is refused.
TEST_F(VmTest, EmptyProgramAllocatesNothing) {
  std::string text = "1\n0\n0\nEND PROGRAM\n";
  VM::exportNativeFunction(nullptr, "void __e_init()", [](uint8_t*) {});
  // A native init is not a VM function.
  EXPECT_EQ(loadText("e", text), "Error calling initialization function.  'void __e_init()' is not a VM function");
  EXPECT_EQ(VM::programList[1]->dataOffset, -1);
  EXPECT_EQ(VM::findExport("__e_data"), nullptr);
}

// load reads the file from the mounted disc's world folder; the file is named Disk.velmor while
// the program is "disk".
TEST_F(VmTest, LoadReadsTheObjectFileFromTheWorldFolder) {
  TempDisc disc;
  disc.file("world/Disk.velmor",
            "1\n0\n1\nBEGIN EXPORTS\nC 0 \"void __disk_init()\"\nEND EXPORTS\n"
            "BEGIN CODE\n0 : 0\nEND CODE\nEND PROGRAM\n");
  disc.mount();
  String error;
  VelmorProgram* p = VM::createProgram("disk", nullptr, error);
  ASSERT_NE(p, nullptr) << error;
  EXPECT_TRUE(p->load(error)) << error;
  VM::unloadProgramByName("disk");

  // createProgram succeeds without any file, and only load reports that the file is missing.
  VelmorProgram* missing = VM::createProgram("absent", nullptr, error);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->load(error));
  EXPECT_STREQ(error, "Can't open 'absent.velmor'");
  VM::unloadProgramByName("absent");
}

TEST_F(VmTest, FullExportTableDuringALoadIsReportedAsFull) {
  // The data block's own export takes the last entry; the file's first export then finds the table full.
  char name[32];
  // Fill the table to one below its limit with program-0 entries, so the data block's export is
  // the last one that fits.
  for (int i = 0; VM::exportCount() < VELMOR_MAX_EXPORTS - 1; ++i) {
    std::snprintf(name, sizeof name, "Filler f%d", i);
    ASSERT_NE(VM::addExport(0, 'I', name, i, nullptr, 0), nullptr);
  }
  EXPECT_EQ(loadText("t", "1\n4\n0\nBEGIN EXPORTS\nI 1 \"Fresh one\"\nEND EXPORTS\nEND PROGRAM\n"),
            "Can't load t.velmor.  Export table full.  Need to increase VELMOR_MAX_EXPORTS.\n\n");
  VM::unloadProgramByName("t");
  // With the data block's export refused too, the load stops there with the same text.
  ASSERT_NE(VM::addExport(0, 'I', "Filler last", 0, nullptr, 0), nullptr);
  EXPECT_EQ(loadText("t", "1\n4\n0\nEND PROGRAM\n"),
            "Can't load t.velmor.  Export table full.  Need to increase VELMOR_MAX_EXPORTS.\n\n");
  VM::unloadProgramByName("t");
  // A duplicate in a table with room keeps its own message.
  VM::removeExportsOfProgram(0);
  EXPECT_EQ(loadText("t", "1\n0\n0\nBEGIN EXPORTS\nI 1 \"Dup x\"\nI 2 \"dup X\"\n"),
            "Can't load t.velmor.  EXPORT 'dup X' on line 6 was multiply defined\n\n");
  VM::unloadProgramByName("t");
}
