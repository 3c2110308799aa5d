/*
 * Tests event objects that bind a name or address to something callable, run it synchronously, and
 * report failures. SetUp exports natives that work on the argument block and loads program t with
 * script functions for a condition, idling, failing, calling a native and reentering. An event
 * gets its name through setData, resolves in setup or, with late binding on, at its first call,
 * and call runs it over the caller's block. TearDown restores late binding, the event call stack
 * pointer and the native call depth, which failing or fatal cases leave changed.
 */
#include <cstring>
#include <string>

#include "../core/fatal_capture.h"
#include "core/memory_stream.h"
#include "framework/script_event.h"
#include "framework/script_thread.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

// memcpy keeps these helpers independent of the block's alignment.
int32_t word(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void setWord(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// No event call should leave a thread running, so tests check this after each case.
bool anyThreadActive() {
  for (int i = 0; i < VM::kMaxThreads; ++i)
    if (VM::thread(i).isActive()) return true;
  return false;
}

// The event that the reenter native calls again, which makes recurse nest event calls.
CEventBase* gReentered = nullptr;

class VmEvent : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    // Natives work on their raw frame: addTwo adds 2 in place, sum writes word 4 plus word 8 into
    // word 0, and boom raises a native exception with the message "boom".
    VM::exportNativeFunction(nullptr, "void addTwo(int value)", [](uint8_t* f) { setWord(f, word(f) + 2); });
    VM::exportNativeFunction(nullptr, "int sum(int a, int b)", [](uint8_t* f) { setWord(f, word(f + 4) + word(f + 8)); });
    VM::exportNativeFunction(nullptr, "void boom()", [](uint8_t*) { VM::nativeFunctionException("boom", -10); });
    VM::exportNativeFunction(nullptr, "void nothing()", [](uint8_t*) {});
    VM::exportNativeFunction(nullptr, "void idle()", [](uint8_t*) { *VM::gTimeSlice = 0.0f; });
    // gReentered must be set before any script calls reenter.
    VM::exportNativeFunction(nullptr, "void reenter()", [](uint8_t*) { gReentered->call(nullptr, 0, nullptr); });
    // isBig: the condition's result word is fp[-8], its argument fp[-4].
    std::string listing =
        ".data 16\n.export D 4 \"int gValue\"\n"
        ".export C isBig \"bool isBig(int)\"\nisBig:\nSLTI fp[-8], #10, fp[-4]\nRET\n"
        ".export C sleepy \"void sleepy()\"\nsleepy:\nCALL #N\"void idle()\", zero, #-1\nRET\n"
        ".export C bad \"void bad()\"\nbad:\nDIVI fp[0], one, zero\nRET\n"
        ".export C callsNothing \"void callsNothing()\"\ncallsNothing:\nCALL #N\"void nothing()\", zero, #-1\nRET\n"
        ".export C recurse \"void recurse()\"\nrecurse:\nCALL #N\"void reenter()\", zero, #-1\nRET\n";
    ASSERT_EQ(loadListing("t", listing), "");
  }
  void TearDown() override {
    CEventBase::allowLateBinding = true;
    CEventBase::eventCallStackPtr = 0;
    VM::nativeFunctionCallDepth = 0;
    VmTest::TearDown();
  }
};

}  // namespace

TEST_F(VmEvent, ConstantsAndEmptyNames) {
  // An empty name makes a condition constant false and a command a no-op. The words true and false
  // match in any case, but only for conditions; commands refuse them at setup and at call. 55
  // marks a block word the call left untouched.
  struct Row { const char* name; bool condition; bool setupOk; int kind; int32_t result; } rows[] = {
    {"", true, true, eEventKind_ConstantFalse, 0},
    {"FaLsE", true, true, eEventKind_ConstantFalse, 0},
    {"TRUE", true, true, eEventKind_ConstantTrue, 1},
    {"", false, true, eEventKind_Nop, 55},
    {"false", false, false, eEventKind_Unresolved, 55},
    {"True", false, false, eEventKind_Unresolved, 55},
  };
  for (const Row& r : rows) {
    CEventCommand command("void ()", 4);
    CEventCondition condition("bool ()", 4);
    CEventBase& e = r.condition ? static_cast<CEventBase&>(condition) : command;
    e.setData(r.name);
    FastString error;
    EXPECT_EQ(e.setup(error), r.setupOk) << r.name;
    EXPECT_EQ(e.kind(), r.kind) << r.name;
    if (!r.setupOk) {
      EXPECT_STREQ(error, "'true' or 'false' constants are only allowed for event conditions, not event commands.");
    }
    uint8_t block[4];
    setWord(block, 55);
    // A failed setup also makes call fail and leaves the block untouched.
    EXPECT_EQ(e.call(block, 4, &error), r.setupOk) << r.name;
    EXPECT_EQ(word(block), r.result) << r.name;
  }
  CEventCommand command("void ()", 0);
  command.setData("false");
  // The sized overload cuts the message to fit the 16-byte buffer: 15 characters and the
  // terminator.
  char buffer[16];
  EXPECT_FALSE(command.setup(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "'true' or 'fals");
  EXPECT_FALSE(anyThreadActive());
}

TEST_F(VmEvent, ScriptAndNativeFunctionsRunSynchronously) {
  CEventCondition isBig("bool (int value)", 8);
  isBig.setData("bool isBig(int)");
  FastString error;
  ASSERT_TRUE(isBig.setup(error));
  EXPECT_EQ(isBig.kind(), eEventKind_Script);
  uint8_t block[8];
  // isBig computes 10 < value, so 3 gives 0 and 11 gives 1.
  for (int32_t value : {3, 11}) {
    // 77 in the result word shows that the call really overwrites it.
    setWord(block, 77);
    setWord(block + 4, value);
    ASSERT_TRUE(isBig.call(block, 8, &error)) << error;
    EXPECT_EQ(word(block), value > 10 ? 1 : 0);
  }
  EXPECT_EQ(CEventBase::eventCallStackPtr, 0);
  EXPECT_FALSE(anyThreadActive());
  // A copy keeps the binding.
  CEventCondition copy("bool (int)", 0);
  // Assignment takes the frame size, address and name of the bound event, replacing the copy's own
  // frame size of 0.
  copy = isBig;
  EXPECT_EQ(copy.frameSize(), 8);
  EXPECT_EQ(copy.address(), isBig.address());
  EXPECT_STREQ(copy.functionName(), "bool isBig(int)");

  CEventCommand add("void (int)", 4);
  add.setData("void addTwo(int)");
  setWord(block, 40);
  ASSERT_TRUE(add.call(block, 4, &error));
  EXPECT_EQ(add.kind(), eEventKind_Native);
  EXPECT_EQ(word(block), 42);
  // A native whose frame is longer than the event's block reads zeros beyond it.
  CEventCondition sum("bool ()", 4);
  sum.setData("int sum(int,int)");
  setWord(block, 9);
  // sum adds words 4 and 8, both beyond the 4-byte block, so 0 + 0 = 0 replaces the 9.
  ASSERT_TRUE(sum.call(block, 4, &error));
  EXPECT_EQ(word(block), 0);
  // Bound directly to a native of the host.
  CEventCondition direct("bool ()", 4);
  // A host function is registered and the event keeps a VM value for it above 65536, not the host
  // pointer.
  direct.setNativeFunction([](uint8_t* f) { setWord(f, 7); });
  EXPECT_EQ(direct.kind(), eEventKind_Native);
  EXPECT_GT(direct.address(), 65536);
  ASSERT_TRUE(direct.call(block, 4, nullptr));
  EXPECT_EQ(word(block), 7);
}

TEST_F(VmEvent, FailuresGiveTheirMessages) {
  // Every row makes call fail. The message is "Call of event <name> failed." followed directly by
  // the cause, and the 4080-byte frame fails at thread creation before recurse can run.
  struct Row { const char* name; int frame; int blockSize; bool lateBinding; const char* message; } rows[] = {
    {"void addTwo(int)", 4, 8, true,
     "Call of event void addTwo(int) failed.STACK FRAME SIZE MISMATCH!!  Expected stack frame to be 4 bytes, received 8 bytes"},
    {"void later()", 0, 0, true, "Call of event void later() failed."},
    {"void nope()", 0, 0, false, "Call of event void nope() failed.Function 'void nope()' not found"},
    {"int gValue", 0, 0, true,
     "Call of event int gValue failed.'int gValue' is not a function.  (It is a symbol of kind #68.)"},
    {"void sleepy()", 0, 0, true,
     "Call of event void sleepy() failed.Event call became idle - the function did not complete in one frame."},
    {"void bad()", 0, 0, true, "Call of event void bad() failed.Divide by zero"},
    {"void boom()", 0, 0, true, "Call of event void boom() failed.boom"},
    {"void recurse()", 4080, 4080, true, "Call of event void recurse() failed.Can't create thread.  Invalid argument frame size 4080"},
  };
  for (const Row& r : rows) {
    CEventBase::allowLateBinding = r.lateBinding;
    CEventCommand e("void ()", r.frame);
    e.setData(r.name);
    uint8_t block[4096] = {};
    FastString error;
    EXPECT_FALSE(e.call(block, r.blockSize, &error)) << r.name;
    EXPECT_STREQ(error, r.message);
    // After each failure no thread, event call entry or native exception code is left behind.
    EXPECT_FALSE(anyThreadActive()) << r.name;
    EXPECT_EQ(CEventBase::eventCallStackPtr, 0);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, 0) << r.name;
  }
  EXPECT_FALSE(game.m_bScriptExceptionReported);   // every failure went to the caller's text
}

// Without an error text, an unresolved name fails quietly, and so does a block size of 0 against a
// frame of 4.
TEST_F(VmEvent, FailuresWithoutErrorTextReportOnlyFunctionsThatRan) {
  CEventCommand unresolved("void ()", 0);
  unresolved.setData("void later()");
  EXPECT_FALSE(unresolved.call(nullptr, 0, nullptr));
  CEventCommand mismatch("void ()", 4);
  EXPECT_FALSE(mismatch.call(nullptr, 0, nullptr));
  EXPECT_FALSE(game.m_bScriptExceptionReported);

  // A function that ran and failed is reported through the game, with a newline between the prefix
  // and the cause.
  CEventCommand bad("void ()", 0);
  bad.setData("void bad()");
  EXPECT_FALSE(bad.call(nullptr, 0, nullptr));
  EXPECT_TRUE(game.m_bScriptExceptionReported);
  EXPECT_STREQ(game.m_scriptExceptionMessage, "Call of event void bad() failed.\nDivide by zero");
}

TEST_F(VmEvent, NativeExceptionIsConsumedByTheEventCall) {
  CEventCommand boom("void ()", 0);
  boom.setData("void boom()");
  EXPECT_FALSE(boom.call(nullptr, 0, nullptr));
  EXPECT_STREQ(game.m_scriptExceptionMessage, "Call of event void boom() failed.\nboom");
  EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);
  // The next script calling an unrelated native is not failed by it.
  String error;
  int index = VM::createThread("void callsNothing()", 0, VM::programList[1], error);
  ASSERT_GE(index, 0);
  EXPECT_EQ(VM::processThreadSynchronously(index, error), 1) << error;
}

TEST_F(VmEvent, LateBindingBindsOnFirstCallOnceExported) {
  CEventCommand later("void ()", 4);
  later.setData("void later(int)");
  FastString error;
  // With late binding on, a name not yet exported passes setup and stays unresolved.
  EXPECT_TRUE(later.setup(error));
  EXPECT_EQ(later.kind(), eEventKind_Unresolved);
  // Once program u exports later, the first call binds it and runs it: 1 + 5 = 6.
  ASSERT_EQ(loadListing("u", ".export C later \"void later(int)\"\nlater:\nADDI fp[-4], fp[-4], #5\nRET\n", "t"), "");
  uint8_t block[4];
  setWord(block, 1);
  ASSERT_TRUE(later.call(block, 4, &error)) << error;
  EXPECT_EQ(later.kind(), eEventKind_Script);
  EXPECT_EQ(word(block), 6);
  // setData returns the binding to unresolved; with late binding off a missing name fails setup.
  CEventBase::allowLateBinding = false;
  later.setData("void missing(int)");
  EXPECT_EQ(later.kind(), eEventKind_Unresolved);
  EXPECT_FALSE(later.setup(error));
  EXPECT_STREQ(error, "Function 'void missing(int)' not found");
}

TEST_F(VmEvent, FunctionAddressesAreVmValuesNeverHostPointers) {
  // setFunctionAddress clears the name and picks the kind from the value: 0 gives a no-op for a
  // command and constant false for a condition, 100 a script, and 65537 and -5 natives.
  struct Row { int32_t address; bool condition; int kind; } rows[] = {
    {0, false, eEventKind_Nop},
    {0, true, eEventKind_ConstantFalse},
    {100, false, eEventKind_Script},
    {65537, true, eEventKind_Native},
    {-5, false, eEventKind_Native},
  };
  for (const Row& r : rows) {
    CEventCommand command("void ()", 4);
    CEventCondition condition("bool ()", 4);
    CEventBase& e = r.condition ? static_cast<CEventBase&>(condition) : command;
    e.setData("void addTwo(int)");
    e.setFunctionAddress(r.address);
    EXPECT_EQ(e.kind(), r.kind) << r.address;
    EXPECT_STREQ(e.functionName(), "");
  }
  // A value that names no registered native is refused, whatever it would mean on the host.
  CEventCommand wild("void ()", 4);
  // This value is taken as a native address, but no native is registered under it, so call refuses
  // it; the empty name shows in the message.
  wild.setFunctionAddress(0x7FFFFFF0);
  uint8_t block[4] = {};
  FastString error;
  EXPECT_FALSE(wild.call(block, 4, &error));
  EXPECT_STREQ(error, "Call of event  failed.Invalid native function address 0x7FFFFFF0");
  // A code address runs as a script function.
  CEventCondition byAddress("bool (int)", 8);
  // The export's value is a code address, so the event runs isBig: 50 > 10 gives 1.
  byAddress.setFunctionAddress(VM::findExport("bool isBig(int)")->value);
  uint8_t pair[8];
  setWord(pair, 0);
  setWord(pair + 4, 50);
  ASSERT_TRUE(byAddress.call(pair, 8, &error)) << error;
  EXPECT_EQ(word(pair), 1);
}

TEST_F(VmEvent, NestingBeyondEightCallsIsFatal) {
  CEventCommand recurse("void ()", 0);
  recurse.setData("void recurse()");
  gReentered = &recurse;
  // reenter calls the same event from inside its own function, so each level opens a new call
  // entry on a new thread; the ninth beginCall is fatal.
  EXPECT_EQ(fatalMessageOf([&] { recurse.call(nullptr, 0, nullptr); }),
            "CEventBase::beginCall - call stack overflow calling 'void recurse()'.  (Check debug output for call stack - "
            "somebody probably forgot to end() their call)");
  // The fatal exit left all eight entries in place, recording threads 0 to 7; TearDown resets the
  // pointer.
  EXPECT_EQ(CEventBase::eventCallStackPtr, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(CEventBase::eventCallStackList[i].event, &recurse);
    EXPECT_EQ(CEventBase::eventCallStackList[i].threadIndex, i);
  }
  gReentered = nullptr;
}

TEST_F(VmEvent, BinaryFormPadsTheNameToFourBytes) {
  // Version word 1, then the name: 8 characters plus the terminator make 9 bytes, padded with
  // zeros to 12. Z must be the next byte read.
  const char bytes[] = "\x01\x00\x00\x00" "abcdefgh\0\0\0\0" "Z";
  CInStreamMemory in(bytes, 17);
  CEventCondition e("bool ()", 4);
  e.setFunctionAddress(5);
  e.loadBinary(in);
  EXPECT_STREQ(e.functionName(), "abcdefgh");
  // Loading replaces the address set earlier with an unresolved name.
  EXPECT_EQ(e.kind(), eEventKind_Unresolved);
  EXPECT_EQ(in.getChar(), 'Z');

  const char wrong[] = "\x02\x00\x00\x00" "a\0\0\0";
  CInStreamMemory bad(wrong, 8);
  // Any version other than 1 is fatal.
  EXPECT_EQ(fatalMessageOf([&] { e.loadBinary(bad); }), "CEventBase::loadBinary - Bad version 2 must be 1");
}
