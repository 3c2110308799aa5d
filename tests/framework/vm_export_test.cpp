/*
 * Checks the VM's export table and the host services beside it: canonical names made from function
 * declarations, the native program's sorted table, the errors and capacity limit of adding
 * exports, persistent globals, range checks in the VM-to-host address map, shared string handles
 * and native window mapping. Every call goes through the static VelmorVirtualMachine interface, so
 * an entry added earlier in a test, such as the EColour value, is what later lookups in that test
 * find.
 */
#include <cstring>

#include "core/string_utils.h"
#include "core/fatal_capture.h"
#include "framework/script_vm.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

// Each row is an optional class, a declaration, its expected canonical name and its frame value.
// Parameter names, defaults and spacing are dropped, and a class adds Class:: and {@Class}. The
// expected frames fit 4 bytes per int, float, string or callback and 12 per vector, plus a
// non-void return and, for a member, the object: display is 4+4+4 = 12, crossProduct 12+12+12 =
// 36, getKeyPos 12+4+4 = 20.
TEST(VmCanonicalName, DeclarationsGiveTheirCanonicalNames) {
  struct Row { const char* cls; const char* decl; const char* name; int frame; } rows[] = {
    {nullptr, "void display(string text, float duration = -1.0, int slot = 0)", "void display(string,float,int)", 12},
    {nullptr, "void f(  )", "void f()", 0},
    {nullptr, "int findThreadByFunction((void()) threadProc, int searchStartHandle=0)", "int findThreadByFunction((void()),int)", 12},
    {nullptr, "void on( ( void ( @CCharacter ) ) cb );", "void on((void(@CCharacter)))", 4},
    {"CSplinePath", "Vector getKeyPos(int keyIndex)", "Vector CSplinePath::getKeyPos{@CSplinePath}(int)", 20},
    {nullptr, "vector crossProduct(vector a, vector b)", "vector crossProduct(vector,vector)", 36},
    // Blanks after the list or after the ";" belong to no parameter.
    {nullptr, "void idle() ", "void idle()", 0},
    {nullptr, "void   f ( int a , float b ) ; ", "void f(int,float)", 8},
    {nullptr, "int g(int a)\t\n", "int g(int)", 8},
  };
  for (const Row& r : rows) {
    char out[256];
    int frame = -1;
    ASSERT_TRUE(velmorCanonicalFunctionName(r.cls, r.decl, out, sizeof out, &frame)) << r.decl;
    EXPECT_STREQ(out, r.name);
    EXPECT_EQ(frame, r.frame) << r.decl;
  }
  // Refused forms: no parameter list, no return type, a parameter with no name, an unclosed list
  // or callback type, and text after the list or after one trailing semicolon.
  for (const char* bad : {"void", "void f", "f()", "void f(int)", "void f(int a", "void f(int a) x", "void f((void() a)", "void f() ; x",
                          "void f() ;;"}) {
    char out[256];
    EXPECT_FALSE(velmorCanonicalFunctionName(nullptr, bad, out, sizeof out, nullptr)) << bad;
  }
}

TEST_F(VmTest, NativeProgramExportsItsTable) {
  EXPECT_EQ(VM::findProgramByName("_NATIVE"), 0);
  const VelmorExport* e = VM::findExport("int String::length{@String}()");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, 'N');
  // Native function values lie above 65536, while a 'C' export at 0x10000 is refused further down.
  EXPECT_GT(e->value, 65536);
  EXPECT_EQ(VM::findExport("sizeof(Vector)")->value, 12);
  EXPECT_EQ(VM::findExport("float vector::Y")->value, 4);
  // A global's export value is a VM address, and vmToHost gives a host pointer only when all 4
  // bytes are mapped.
  float* huge = reinterpret_cast<float*>(VM::vmToHost(uint32_t(VM::findExport("float kHugeFloat")->value), 4));
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(*huge, 1.0e32f);
  // Sorted by signed hash.
  for (int i = 1; i < VM::exportCount(); ++i) EXPECT_LT(VM::exportTable()[i - 1].hash, VM::exportTable()[i].hash);
}

// Enum values are exported as "Type Name", and both lookups and duplicate checks ignore case:
// "ecolour ERED" finds 7, and "EColour eRED" and "EColour ERed" both clash with it.
TEST_F(VmTest, ExportRulesAndFailures) {
  VM::exportEnumValue("EColour", "eRed", 7);
  EXPECT_EQ(VM::findExport("ecolour ERED")->value, 7);
  VM::exportClass("CNothing", nullptr, 0);
  VM::exportClass("CEntityish", nullptr, -1);
  EXPECT_EQ(VM::findExport("sizeof(CNothing)"), nullptr);
  EXPECT_EQ(VM::findExport("sizeof(CEntityish)"), nullptr);
  char error[128];
  // With an error buffer, a duplicate makes addExport return null and fill the buffer. The helper
  // below has no buffer, so the same duplicate is fatal there, with the function name in front.
  EXPECT_EQ(VM::addExport(0, 'I', "EColour eRED", 1, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "Symbol EColour eRED already exported");
  EXPECT_EQ(fatalMessageOf([] { VM::exportEnumValue("EColour", "ERed", 1); }),
            "VelmorVirtualMachine::addExport - Symbol EColour ERed already exported");
  EXPECT_EQ(fatalMessageOf([] { VM::exportNativeFunction(nullptr, "void broken(", nullptr); }),
            "Invalid native function declaration 'void broken('");
  EXPECT_EQ(fatalMessageOf([] { VM::addExport(0, 'C', "void f()", 0x10000); }),
            "Invalid VM code address 0x10000 for symbol 'void f()'");
  EXPECT_EQ(fatalMessageOf([] { VM::exportMemberVariable("C", "int", 4); }), "Invalid member variable declaration 'int'");
  int count = VM::exportCount();
  char name[64];
  // Fill up to VELMOR_MAX_EXPORTS; every filler must succeed so that the next add is exactly one
  // over the limit.
  for (int i = count; i < VELMOR_MAX_EXPORTS; ++i) {
    std::snprintf(name, sizeof name, "int filler%d", i);
    ASSERT_NE(VM::addExport(0, 'I', name, i, error, sizeof error), nullptr);
  }
  EXPECT_EQ(VM::addExport(0, 'I', "int oneTooMany", 0, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "Export table full.  Need to increase VELMOR_MAX_EXPORTS.");
}

// The persistent prefix also records the variable under its bare name in the special list. A
// string type is refused, and a declaration that ends in the keyword does not parse.
TEST_F(VmTest, PersistentGlobalsEnterTheSpecialList) {
  static int value;
  uint32_t address = VM::mapNativeWindow(&value, 4);
  ASSERT_NE(VM::exportGlobalVariable("persistent int gScore", address), nullptr);
  EXPECT_EQ(VM::specialVariableCount, 1);
  EXPECT_STREQ(VM::specialVariableList[0].name, "gScore");
  char error[256];
  EXPECT_EQ(VM::exportGlobalVariable("persistent string gName", address, nullptr, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "Invalid data type 'string' in Velmor special variable declaration 'persistent string gName'");
  EXPECT_EQ(VM::exportGlobalVariable("int persistent", address, nullptr, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "Error parsing persistent value declaration: 'int persistent'");
}

// vmToHost answers only when the whole range lies inside one mapped region: a native window, the
// data heap, a single thread stack or a registered object.
TEST_F(VmTest, AddressMapChecksEveryRange) {
  int value[2] = {};
  uint32_t window = VM::mapNativeWindow(value, 8);
  EXPECT_EQ(VM::vmToHost(window + 4, 4), reinterpret_cast<uint8_t*>(&value[1]));
  EXPECT_EQ(VM::vmToHost(window + 4, 8), nullptr);
  EXPECT_EQ(VM::vmToHost(0, 4), nullptr);
  EXPECT_EQ(VM::vmToHost(0xFFFC, 4), nullptr);
  EXPECT_EQ(VM::vmToHost(VM::kDataBase + VM::kDataBytes - 4, 8), nullptr);
  // Stack 0's last word is at 4092, so 8 bytes from there would cross into stack 1; stack 31 is
  // the last one that maps.
  EXPECT_EQ(VM::vmToHost(VM::stackAddress(0, 4092), 8), nullptr);   // never into the next stack
  EXPECT_NE(VM::vmToHost(VM::stackAddress(31, 4092), 4), nullptr);
  EXPECT_EQ(VM::vmToHost(VM::stackAddress(32, 0), 4), nullptr);
  char object[24];
  uint32_t ref = VM::registerObject(object, sizeof object);
  // Reads may end exactly at the 24-byte object's end, and one byte further is refused. After
  // unregistering, the reference neither maps nor resolves.
  EXPECT_EQ(VM::vmToHost(ref + 20, 4), reinterpret_cast<uint8_t*>(object + 20));
  EXPECT_EQ(VM::vmToHost(ref + 21, 4), nullptr);
  VM::unregisterObject(ref);
  EXPECT_EQ(VM::vmToHost(ref, 4), nullptr);
  EXPECT_EQ(VM::objectFromReference(ref), nullptr);
  EXPECT_EQ(VM::nativeFromAddress(65536), nullptr);
  EXPECT_EQ(VM::nativeFromAddress(0x7FFFFFFF), nullptr);
}

TEST_F(VmTest, StringHandlesShareTextAndIgnoreForgedHandles) {
  uint8_t slot[4] = {}, other[4] = {};
  // Copying a handle into another slot gives that slot a new handle naming the same text. A handle
  // that is not the start of a text reads as empty.
  VM::assignStringSlot(slot, "hello");
  EXPECT_STREQ(VM::slotText(slot), "hello");
  uint32_t handle;
  std::memcpy(&handle, slot, 4);
  VM::assignStringSlotHandle(other, handle);
  uint32_t copy;
  std::memcpy(&copy, other, 4);
  EXPECT_NE(copy, handle);
  const char* text = VM::stringText(handle);
  EXPECT_EQ(VM::stringText(copy), text);          // one text, one count for both slots
  EXPECT_EQ(String::fastRefCount(text), 1);
  EXPECT_STREQ(VM::stringText(handle + 1), "");   // not the start of a text
  VM::releaseString(handle + 1);                   // ignored
  VM::assignStringSlotHandle(slot, 0);
  EXPECT_STREQ(VM::stringText(handle), "");        // the first slot's handle dies with its value
  EXPECT_STREQ(VM::slotText(other), "hello");     // the copy keeps the text
  VM::assignStringSlotHandle(other, 0);
  EXPECT_STREQ(VM::stringText(copy), "");
}

// Copies of copies, the holder given back first or last, a slot assigned its
// own holder's copy: the text stays while any slot names it and its count
// goes back with the last.
TEST_F(VmTest, StringCopiesKeepTheirTextUntilTheLastGoes) {
  uint8_t slots[4][4] = {};
  auto handleOf = [&](int i) {
    uint32_t h;
    std::memcpy(&h, slots[i], 4);
    return h;
  };
  const int before = String::fastHeap().usedBytes;
  VM::assignStringSlot(slots[0], "lantern");
  const char* text = VM::slotText(slots[0]);
  VM::assignStringSlotHandle(slots[1], handleOf(0));
  VM::assignStringSlotHandle(slots[2], handleOf(1));   // a copy of a copy
  VM::assignStringSlotHandle(slots[0], 0);             // the holder goes first
  EXPECT_STREQ(VM::slotText(slots[1]), "lantern");
  EXPECT_EQ(VM::slotText(slots[2]), text);
  EXPECT_EQ(String::fastRefCount(text), 1);
  VM::assignStringSlotHandle(slots[3], handleOf(2));
  VM::assignStringSlotHandle(slots[2], handleOf(3));   // a slot given a copy of its own value's copy
  VM::assignStringSlotHandle(slots[1], 0);
  VM::assignStringSlotHandle(slots[3], 0);
  EXPECT_STREQ(VM::slotText(slots[2]), "lantern");
  // stringsEqual ignores case and returns 1. The acquired handle is released so that only the
  // slot's text is left to free.
  const uint32_t held = VM::acquireString("LANTERN");
  EXPECT_EQ(VM::stringsEqual(handleOf(2), held), 1);
  VM::releaseString(held);
  VM::assignStringSlotHandle(slots[2], 0);
  EXPECT_EQ(String::fastHeap().usedBytes, before);   // the text went with the last slot
  // Many rounds of copying leave no entry and no pool memory behind.
  for (int round = 0; round < 70000; ++round) {
    // Round 0: slot 0 gets "b", slot 2 copies it, then slot 0 takes a copy of the still-empty slot
    // 3. Round 1 puts "a" in slot 1, copies it to slot 3 and hands slot 1 slot 2's "b".
    VM::assignStringSlot(slots[round % 2], round % 3 ? "a" : "b");
    VM::assignStringSlotHandle(slots[2 + round % 2], handleOf(round % 2));
    VM::assignStringSlotHandle(slots[round % 2], handleOf(2 + (round + 1) % 2));
  }
  for (auto& slot : slots) VM::assignStringSlotHandle(slot, 0);
  EXPECT_EQ(String::fastHeap().usedBytes, before);
}

TEST_F(VmTest, UnmappedWindowsLeaveTheTableAndTheirAddressesStayDead) {
  // Far more windows than the table holds, made and dropped as levels come
  // and go, with one window kept throughout.
  int kept = 7;
  const uint32_t keptWindow = VM::mapNativeWindow(&kept, 4);
  uint32_t first = 0, last = 0;
  // Every mapping must succeed even though the loop makes three times the table's size. Addresses
  // keep rising, so the first one stays dead.
  for (int i = 0; i < 3 * VM::kMaxWindows; ++i) {
    int value = i;
    const uint32_t w = VM::mapNativeWindow(&value, 4);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(VM::vmToHost(w, 4), reinterpret_cast<uint8_t*>(&value));
    if (i == 0) first = w;
    last = w;
    VM::unmapNativeWindow(w);
    EXPECT_EQ(VM::vmToHost(w, 4), nullptr);
  }
  EXPECT_GT(last, first);
  EXPECT_EQ(VM::vmToHost(first, 4), nullptr);
  EXPECT_EQ(VM::vmToHost(keptWindow, 4), reinterpret_cast<uint8_t*>(&kept));
  VM::unmapNativeWindow(keptWindow);
}
