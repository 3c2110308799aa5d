#include <cstring>
#include <string>

#include "framework/script_frame.h"
#include "framework/script_natives.h"
#include "framework/script_thread.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

class VmRun : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    VelmorGlobals::initClass();
  }
  // Loads program "t" whose "void main()" is `body`; [D"__t_data"+4] is the
  // result word r. Runs main synchronously; returns the result code.
  int run(const std::string& body, std::string& error) {
    std::string listing = ".data 16\n.export C main \"void main()\"\nmain:\n" + body + "\n";
    std::string loadError = loadListing("t", listing);
    EXPECT_EQ(loadError, "");
    String e;
    int index = VM::createThread("void main()", 0, VM::programList[1], e);
    EXPECT_GE(index, 0);
    int result = VM::processThreadSynchronously(index, e);
    stoppedAt = VM::thread(index).isActive() ? VM::thread(index).pc - VM::programList[1]->codeOffset : -1;
    stoppedFp = VM::thread(index).fp;
    if (VM::thread(index).isActive()) VM::killThread(index);
    error = std::string(e);
    return result;
  }
  int stoppedAt = -1, stoppedFp = 0;   // where a thread that did not finish was left
  uint8_t* r() { return VM::data + VM::programList[1]->dataOffset + 4; }
};

}  // namespace

#define R "[D\"__t_data\"+4]"
// "truetrue9" built from B2S, I2S and ADDS, compared by OP with the table's TABLE: r is 2 when taken, else 1.
#define CMP9(TABLE, OP)                                                                                              \
  ".string \"" TABLE "\"\nB2S fp[8], one\nI2S fp[12], #9\nCONSTRUCTSTR fp[16]\nCONSTRUCTSTR fp[20]\n"                 \
  "ADDS fp[16], fp[8], fp[8]\nADDS fp[20], fp[16], fp[12]\n" OP " #@eq, fp[20], [D\"__t_data\"+0]\nMOV " R ", #1\n"    \
  "JEQI #@end, zero, zero\neq:\nMOV " R ", #2\nend:\nDESTRUCTSTR fp[20]\nDESTRUCTSTR fp[16]\nRET"

TEST_F(VmRun, ProgramTable) {
  struct Row { const char* body; int result; const char* error; int value; const char* text; } rows[] = {
    {"ADDI " R ", #0x7FFFFFFF, one\nRET", 1, "", INT32_MIN, nullptr},
    {"MULI " R ", #0x10000, #0x10000\nRET", 1, "", 0, nullptr},
    {"MODI " R ", #-1, #3\nRET", 1, "", 2, nullptr},
    {"MODI " R ", #-3, #3\nRET", 1, "", 0, nullptr},
    {"MODI " R ", #0x80000000, #-1\nRET", 1, "", 0, nullptr},
    {"DIVI " R ", #0x80000000, #-1\nRET", 1, "", INT32_MIN, nullptr},
    {"DIVI " R ", #-7, #2\nRET", 1, "", -3, nullptr},
    {"F2I " R ", #0xBF000000\nRET", 1, "", -1, nullptr},          // -0.5
    {"F2I " R ", #0x7FC00000\nRET", 1, "", 0, nullptr},           // NaN
    {"F2I " R ", #0x7F000000\nRET", 1, "", INT32_MAX, nullptr},   // 1.7e38
    {"SEQS " R ", fp[8], fp[12]\nRET", 1, "", 1, nullptr},        // two empty strings
    {"SLTI " R ", #-1, zero\nRET", 1, "", 1, nullptr},
    {"MOV fp[12], #41\nCALL #C\"void inc()\", #16\nMOV " R ", fp[12]\nRET\ninc:\nADDI fp[-4], fp[-4], one\nRET\n"
     ".export C inc \"void inc()\"", 1, "", 42, nullptr},
    {"MOV fp[8], #5\nloop:\nSUBI fp[8], fp[8], one\nADDI " R ", " R ", #2\nJNEI #@loop, fp[8], zero\nRET", 1, "", 10, nullptr},
    {"I2S fp[8], #12345\nLEA fp[20], fp[8]\nCALL #N\"int String::length{@String}()\", zero, #16\nMOV " R ", fp[16]\nRET",
     1, "", 5, nullptr},
    {"I2S fp[8], #-12\nB2S fp[12], one\nADDS " R ", fp[8], fp[12]\nRET", 1, "", 0, "-12true"},
    {"F2S " R ", #0x3FC00000\nRET", 1, "", 0, "1.5"},
    {"MOV fp[8], #0x3F800000\nMOV fp[12], #0x40000000\nMOV fp[16], #0xC0400000\nV2S " R ", fp[8]\nRET", 1, "", 0,
     "{1, 2, -3}"},
    {"I2S fp[8], #7\nB2S fp[12], zero\nJEQS #@same, fp[8], fp[12]\nMOV " R ", #3\nsame:\nRET", 1, "", 3, nullptr},
    // Failures.
    {"DIVI " R ", one, zero\nRET", -4, "Divide by zero", 0, nullptr},
    {"MODF " R ", one, zero\nRET", -4, "Divide by zero", 0, nullptr},
    {"loop:\nJEQI #@loop, zero, zero", -3, "Infinite loop.  (Missing idle() call?)", 0, nullptr},
    {"MOV [0x12345678], one\nRET", -2, "Invalid pointer in dest operand", 0, nullptr},
    {"MOV [0xFFF0], one\nRET", -2, "Invalid pointer in dest operand", 0, nullptr},
    {"MOV fp[8], zero\nMOV " R ", fp[8]->4\nRET", -2, "Invalid pointer in src1 operand", 0, nullptr},
    {"MOV fp[8], #0x7FFFFFF0\nCALL fp[8]\nRET", -2, "Invalid native function address 0x7FFFFFF0", 0, nullptr},
    {"CALL zero\nRET", -2, "Call of NULL function", 0, nullptr},
    {"CALL #C\"void main()\", #4080", -5, "Stack overflow calling VM function", 0, nullptr},
    {"CALL #C\"void ok()\", #4076\nRET\nok:\nRET\n.export C ok \"void ok()\"", 1, "", 0, nullptr},
    {"again:\nCALL #C\"void main()\", #8\nRET", -5, "Stack overflow calling VM function", 0, nullptr},
    {"MOV fp[4093], one\nRET", -5, "Stack overflow in dest operand", 0, nullptr},
    {"MOV " R ", fp[-4]\nRET", -5, "Stack underflow in src1 operand", 0, nullptr},
    {"FRAME #4080\nRET", -5, "Stack overflow", 0, nullptr},
    {".raw 42\nRET", -7, "Invalid opcode 66", 0, nullptr},
    {".raw 2\nRET", -7, "Invalid opcode 2", 0, nullptr},
    {"ALLOCTHREAD fp[8], #5, #5000\nRET", -8, "ALLOCTHREAD failed.  Invalid argument frame size 5000", 0, nullptr},
    {"PUSHDTOR fp[8], #99, zero\nRET", -8, "Invalid thread handle 99 for CTR", 0, nullptr},
    {"JEQI #-100, zero, zero", -2, "Invalid code address 0x", 0, nullptr},
    {"I2S fp[8], #0\nCALL #N\"void GTFO(String)\", zero, #8\nRET", -10, "0", 0, nullptr},
    // String handles: a copy only borrows; made-up and released handles are not strings.
    {"I2S fp[8], #12\nMOV fp[12], fp[8]\nADDS " R ", fp[12], fp[12]\nRET", 1, "", 0, "1212"},
    {"I2S fp[8], #12345\nCONSTRUCTSTR fp[12]\nMOV fp[12], fp[8]\nDESTRUCTSTR fp[12]\nMOVS " R ", fp[8]\nRET", 1, "", 0,
     "12345"},
    {"MOV fp[8], #0x12345\nMOVS " R ", fp[8]\nRET", -2, "Invalid string in src1 operand", 0, nullptr},
    {"I2S fp[8], #12\nMOV fp[12], zero\nADDS fp[12], fp[8], zero\nADDS fp[12], fp[12], fp[8]\nMOVS " R ", fp[12]\nRET", 1, "",
     0, "1212"},
    {"I2S fp[8], #12\nMOV fp[12], #0xFFFF4321\nADDS fp[16], fp[8], fp[12]\nRET", -2, "Invalid string in src2 operand", 0,
     nullptr},
    {"MOV fp[8], #3\nADDS " R ", zero, fp[8]\nRET", -2, "Invalid string in src2 operand", 0, nullptr},
    {"I2S fp[8], #7\nMOV fp[12], fp[8]\nMOVS fp[8], zero\nJEQS #@x, fp[12], zero\nx:\nRET", -2,
     "Invalid string in src1 operand", 0, nullptr},
    // The limit point: 2 + 2 x 4,999 + 1 instructions finish, one more loop fails at the last instruction.
    {"MOV fp[8], #4999\nMOV " R ", #7\nloop:\nSUBI fp[8], fp[8], one\nJNEI #@loop, fp[8], zero\nRET", 1, "", 7, nullptr},
    {"MOV fp[8], #5000\nMOV " R ", #7\nloop:\nSUBI fp[8], fp[8], one\nJNEI #@loop, fp[8], zero\nRET", -3,
     "Infinite loop.", 0, nullptr},
    // A loop's closing pair runs as one: the limit falling on its first half, and each half's immediate in its own scratch word.
    {"MOV fp[8], #5001\nloop:\nSUBI fp[8], fp[8], one\nJNEI #@loop, fp[8], zero\nRET", -3, "Infinite loop.", 0, nullptr},
    {"MOV fp[8], #10\nloop:\nSUBI fp[8], fp[8], #2\nJNEI #@loop, fp[8], #4\nMOV " R ", fp[8]\nRET", 1, "", 4, nullptr},
    {"MOV fp[8], #3\nloop:\nSUBI fp[12], fp[8], one\nMOV fp[8], fp[12]\nJNEI #@loop, fp[8], zero\nSUBI fp[8], fp[8], #-9\n"
     "JNEI #@done, fp[8], #9\nMOV " R ", #1\nRET\ndone:\nMOV " R ", fp[8]\nRET", 1, "", 1, nullptr},
    // Operands at the stack's ends, on both sides of every position.
    {"MOV fp[4092], #2\nADDI fp[4092], fp[4092], one\nMULI " R ", fp[4092], #3\nRET", 1, "", 9, nullptr},
    {"ADDI fp[4093], fp[8], one\nRET", -5, "Stack overflow in dest operand", 0, nullptr},
    {"SUBI fp[8], fp[-8], one\nRET", -5, "Stack underflow in src1 operand", 0, nullptr},
    {"MULF fp[8], one, fp[0x7FFFFFF0]\nRET", -5, "Stack overflow in src2 operand", 0, nullptr},
    {"JLEI #2, fp[4094], zero\nRET", -5, "Stack overflow in src1 operand", 0, nullptr},
    {"JNEF #2, one, fp[-0x80000000]\nRET", -5, "Stack underflow in src2 operand", 0, nullptr},
    // Float branches and arithmetic.
    {"MOV fp[8], #0x3FC00000\nADDF fp[8], fp[8], fp[8]\nJLTF #@no, fp[8], #0x40400000\nJEQF #@yes, fp[8], #0x40400000\n"
     "no:\nRET\nyes:\nMOV " R ", #1\nRET", 1, "", 1, nullptr},
    // The operand scratch: immediates land in their position's word, a store into the constants lasts until an
    // instruction whose dest is a constant ends.
    {"ADDI fp[8], #5, #0x12345\nMOV " R ", [0x10018]\nADDI " R ", " R ", [0x1001C]\nRET", 1, "", 5 + 0x12345, nullptr},
    {"MOV [0x10010], #5\nADDI " R ", one, zero\nRET", 1, "", 5, nullptr},
    {"MOV [0x10010], #5\nCALL #C\"void f()\", #16\nADDI " R ", one, zero\nRET\nf:\nRET\n.export C f \"void f()\"", 1, "",
     1, nullptr},
    // Case-insensitive string equality, from the stack and from the string table.
    {".string \"TRUE\"\nB2S fp[8], one\nJEQS #@eq, fp[8], [D\"__t_data\"+0]\nMOV " R ", #1\nRET\neq:\nMOV " R ", #2\nRET", 1,
     "", 2, nullptr},
    {".string \"TRUE\"\nB2S fp[8], zero\nJNES #@ne, [D\"__t_data\"+0], fp[8]\nMOV " R ", #1\nRET\nne:\nMOV " R ", #2\nRET", 1,
     "", 2, nullptr},
    {".string \"TRUX\"\nB2S fp[8], one\nJEQS #@eq, fp[8], [D\"__t_data\"+0]\nMOV " R ", #1\nRET\neq:\nMOV " R ", #2\nRET", 1,
     "", 1, nullptr},
    // Texts longer than 8 bytes ("truetrue9" made at run time against the table's): equal ignoring case, differing
    // only after the 8th byte, differing within the first 8.
    {CMP9("trueTRUE9", "JEQS"), 1, "", 2, nullptr},
    {CMP9("TRUETRUE9", "JNES"), 1, "", 1, nullptr},
    {CMP9("trueTRUE8", "JEQS"), 1, "", 1, nullptr},
    {CMP9("trueTRUX9", "JEQS"), 1, "", 1, nullptr},
    {".string \"TRUE\"\nB2S fp[8], one\nMOVS fp[12], fp[8]\nCONSTRUCTSTR fp[16]\nADDS fp[16], fp[12], [D\"__t_data\"+0]\nMOVS " R ", fp[16]\n"
     "DESTRUCTSTR fp[16]\nRET", 1, "", 0, "trueTRUE"},
    // Member and memory operands; a store through gTimeSlice ends the run before the next instruction.
    {"LEA fp[8], fp[16]\nMOV fp[8]->4, #5\nADDI " R ", fp[8]->4, one\nJLTI #@x, fp[8]->4, " R "\nMOV " R ", #0\nx:\nRET", 1,
     "", 6, nullptr},
    {"MOV " R ", #3\nMOV fp[8], [D\"@float gTimeSlice\"+0]\nMOV fp[8]->0, zero\nMOV " R ", #9\nRET", 0,
     "Thread did not complete immediately", 3, nullptr},
    {"MOV fp[8], #0x7FFFFFF0\nSUBF " R ", fp[8]->0, one\nRET", -2, "Invalid pointer in src1 operand", 0, nullptr},
    // Control reaching words that start no decoded instruction.
    {"MOV " R ", #4\nJEQI #1, zero, zero\nRET", 1, "", 4, nullptr},   // its own offset word: FRAME zero
    {"JEQI #2, zero, zero\n.raw 2\nRET", -7, "Invalid opcode 2", 0, nullptr},
    {"MOV fp[0], #0x11170\nRET", -2, "Invalid code address 0x11170", 0, nullptr},
    {"MOV fp[4], #-12\nMOV fp[0], #C\"void g()\"\nRET\ng:\nMOV fp[8], one\nRET\n.export C g \"void g()\"", -5,
     "Stack underflow in dest operand", 0, nullptr},
    {"CALL #N\"int String::length{@String}()\", zero, #4090\nRET", -5, "Stack overflow calling native function", 0, nullptr},
    {"CALL #C\"void h()\", #-12\nRET\nh:\nRET\n.export C h \"void h()\"", -5, "Stack underflow calling VM function", 0,
     nullptr},
    // Last: these leave numbers in locals the rows above read as empty strings.    {"MOV fp[8], #-7\nMODI fp[12], fp[8], #3\nMOV " R ", fp[12]\nRET", 1, "", 2, nullptr},   // a local by a constant
    {"MOV fp[8], #5\nMODI fp[12], fp[8], zero\nRET", -4, "Divide by zero", 0, nullptr},
    // Integer branches comparing a constant word with itself go (or not) whatever the word holds.
    {"MOV [0x10010], #5\nJLTI #@x, one, one\nMOV " R ", #2\nRET\nx:\nMOV " R ", #3\nRET", 1, "", 2, nullptr},
    {"MOV [0x10010], #5\nJLEI #@x, one, one\nMOV " R ", #2\nRET\nx:\nMOV " R ", #3\nRET", 1, "", 3, nullptr},
  };
  // Each program runs from the decoded form and through the reference step
  // alone: the same result, message, value, instruction count and stopping point.
  for (const Row& row : rows) {
    struct Outcome { int result; std::string error; int32_t value; std::string text; int count, pc, fp; } seen[2];
    for (int path = 0; path < 2; ++path) {
      VM::decodedDispatch = path == 0;
      Outcome& o = seen[path];
      o.result = run(row.body, o.error);
      o.count = VM::lastInstructionCount;
      o.pc = stoppedAt;
      o.fp = stoppedFp;
      std::memcpy(&o.value, r(), 4);
      o.text = VM::slotText(r());
      const char* name = path == 0 ? " (decoded)" : " (reference)";
      EXPECT_EQ(o.result, row.result) << row.body << name;
      EXPECT_EQ(o.error.rfind(row.error, 0), 0u) << row.body << name << "\n got: " << o.error;
      if (row.text) {
        EXPECT_EQ(o.text, row.text) << row.body << name;
      } else if (row.result == 1) {
        EXPECT_EQ(o.value, row.value) << row.body << name;
      }
      VM::assignStringSlotHandle(r(), 0);
      VM::unloadProgramByName("t");
    }
    VM::decodedDispatch = true;
    EXPECT_EQ(seen[0].error, seen[1].error) << row.body;
    EXPECT_EQ(seen[0].count, seen[1].count) << row.body;
    EXPECT_EQ(seen[0].pc, seen[1].pc) << row.body;
    EXPECT_EQ(seen[0].fp, seen[1].fp) << row.body;
    if (!row.text) {
      EXPECT_EQ(seen[0].value, seen[1].value) << row.body;
    }
  }
}

TEST_F(VmRun, InstructionWordLayoutMatchesTheExample) {
  std::string object, error;
  ASSERT_TRUE(velmorAssemble("ADDI fp[8], fp[4], one", object, error)) << error;
  EXPECT_NE(object.find("0 : 2D91 8 4\n"), std::string::npos) << object;
}

TEST_F(VmRun, RoundRobinWithIdleAndAFailingThreadKillsOnlyItself) {
  std::string listing =
      ".data 16\n.export C counter \"void counter()\"\n.export C spin \"void spin()\"\n"
      "counter:\nADDI [D\"__t_data\"+4], [D\"__t_data\"+4], one\nCALL #N\"void idle()\", zero, #-1\nJEQI #@counter, zero, zero\n"
      "spin:\nJEQI #@spin, zero, zero\n";
  ASSERT_EQ(loadListing("t", listing), "");
  String error;
  int a = VM::createThread("void counter()", 0, VM::programList[1], error);
  int b = VM::createThread("void spin()", 0, VM::programList[1], error);
  ASSERT_GE(b, 0);
  // Reading the slice with no thread running gives 0.0.
  EXPECT_EQ(*VM::gTimeSlice, 0.0f);
  for (int frame = 0; frame < 3; ++frame) {
    VM::beginTick(1.0f / 30.0f);
    error.empty();
    int result;
    while ((result = VM::processTick(error)) < 0) {
      EXPECT_EQ(result, -3);
      EXPECT_EQ(VM::currentThreadIndex, b);
      EXPECT_NE(std::string(error).find("Infinite loop.  (Missing idle() call?)\n"), std::string::npos);
      VM::killThread(VM::currentThreadIndex);
    }
  }
  int32_t count;
  std::memcpy(&count, VM::data + VM::programList[1]->dataOffset + 4, 4);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(VM::thread(a).isActive());
  EXPECT_FALSE(VM::thread(b).isActive());
  EXPECT_TRUE(game.m_bScriptExceptionReported);
  // Unloading the program ends its threads.
  VM::unloadProgramByName("t");
  EXPECT_FALSE(VM::thread(a).isActive());
}

TEST_F(VmRun, ThreadTableLimitsAndHandles) {
  ASSERT_EQ(loadListing("t", ".export C f \"void f()\"\nf:\nCALL #N\"void idle()\", zero, #-1\nRET"), "");
  String error;
  int handles[32];
  for (int i = 0; i < 32; ++i) {
    int index = VM::createThread("void f()", 0, VM::programList[1], error);
    ASSERT_GE(index, 0);
    handles[i] = VM::thread(index).handle;
  }
  EXPECT_EQ(handles[1], handles[0] + 1);   // handles only grow (the init thread took one)
  EXPECT_EQ(VM::createThread("void f()", 0, VM::programList[1], error), -1);
  EXPECT_STREQ(error, "Too many threads already active.  (See debug output for list of active threads)");
  EXPECT_EQ(VM::findThreadByHandle(0), -1);
  // Without a frame time a synchronous run executes nothing.
  game.m_fFrameTime = 0.0f;
  EXPECT_EQ(VM::processThreadSynchronously(0, error), 0);
  EXPECT_STREQ(error, "Thread did not complete immediately, idle() was called.");
  EXPECT_EQ(VM::thread(0).pc, VM::thread(0).startFunction);
}

TEST_F(VmRun, BuiltInNatives) {
  std::string listing =
      ".export C f \"void f()\"\n.export C quick \"void quick()\"\n"
      "f:\nCALL #N\"void idle()\", zero, #-1\nRET\nquick:\nRET\n";
  ASSERT_EQ(loadListing("t", listing), "");
  int f = VM::findExport("void f()")->value, quick = VM::findExport("void quick()")->value;
  EXPECT_EQ(VelmorGlobals::beginThread(quick, false), 0);   // ended during the call
  int h1 = VelmorGlobals::beginThread(f, false);
  EXPECT_GT(h1, 0);
  EXPECT_EQ(VelmorGlobals::beginThread(f, false), 0);
  int h2 = VelmorGlobals::beginThread(f, true);
  EXPECT_GT(h2, h1);
  auto call = [](const char* name, uint8_t* frame) {
    int bytes;
    VM::nativeFromAddress(VM::findExport(name)->value, &bytes)(frame);
  };
  uint8_t frame[64] = {};
  std::memcpy(frame + 4, &f, 4);
  int found[3];
  for (int i = 0, after = 0; i < 3; ++i) {
    std::memcpy(frame + 8, &after, 4);
    call("int findThreadByFunction((void()),int)", frame);
    std::memcpy(&found[i], frame, 4);
    after = found[i];
  }
  EXPECT_EQ(found[0], h1);
  EXPECT_EQ(found[1], h2);
  EXPECT_EQ(found[2], 0);
  call("int killThreadByFunction((void()))", frame);
  int32_t killed;
  std::memcpy(&killed, frame, 4);
  EXPECT_EQ(killed, 2);
  struct Limit { float lo, value, hi, want; } limits[] = {{0, 5, 3, 3}, {0, -1, 3, 0}, {5, 4, 3, 3}};
  for (const Limit& l : limits) {
    float in[3] = {l.lo, l.value, l.hi}, out;
    std::memcpy(frame + 4, in, 12);
    call("float limit(float,float,float)", frame);
    std::memcpy(&out, frame, 4);
    EXPECT_EQ(out, l.want);
  }
  float minusFour = -4.0f, out;
  std::memcpy(frame + 4, &minusFour, 4);
  call("float sqrt(float)", frame);
  std::memcpy(&out, frame, 4);
  EXPECT_EQ(out, 0.0f);
  float zeroOdds = 0.0f;
  for (int i = 0; i < 50; ++i) {
    std::memcpy(frame + 4, &zeroOdds, 4);
    call("bool randBool(float)", frame);
    EXPECT_EQ(frame[0], 0);
  }
  float pitch[8] = {0, 0, 0, 10, 0, 0, 0, 90};
  std::memcpy(frame + 12, pitch, 32);
  frame[0] = 1;
  call("vector calcLaunchVelocityPitch(vector,vector,float,float)", frame);
  EXPECT_EQ(std::memcmp(frame, "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
  EXPECT_STREQ(VelmorGlobals::formatFloat(3.14159f, 2), "3.14");
}

namespace {
void addOneNative(uint8_t* f) { setFrameInt(f, 0, frameInt(f, 4) + 1); }
}  // namespace

// Each case runs in a child process: a crash there is the failure.
TEST_F(VmRun, HostileCodeFailsOnlyItsThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // earlier tests leave threads running
  VM::exportNativeFunction(nullptr, "int addOne(int x)", &addOneNative);
  struct Program { const char* body; int result; const char* error; } programs[] = {
    {"CALL #N\"int addOne(int)\", zero, #-1\nRET", -2, "Invalid pointer in src2 operand"},
    {"CALL #N\"void idle()\", zero, #-1\nRET", 0, "Thread did not complete immediately, idle() was called."},
  };
  for (const Program& row : programs) {
    EXPECT_EXIT({
      std::string error;
      int result = run(row.body, error);
      std::exit(result == row.result && error == row.error ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "") << row.body;
  }
  // Instructions on the last words of the code heap: the next word does not exist.
  struct Tail { uint16_t words[2]; int count; } tails[] = {
    {{0x0006}, 1},            // MOV zero, zero on word 65,535
    {{0x0106}, 1},            // its immediate would be word 65,536
    {{0x0106, 0x0005}, 2},    // fits exactly
  };
  for (const Tail& tail : tails) {
    EXPECT_EXIT({
      int at = VM::kCodeWords - tail.count;
      for (int i = 0; i < tail.count; ++i) VM::code[at + i] = tail.words[i];
      String e;
      int index = VM::createThread(at, 0, nullptr, e);
      int result = VM::processThreadSynchronously(index, e);
      std::exit(result == -2 && std::string(e) == "Invalid code address 0x10000" ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "") << tail.words[0];
  }
}

namespace {
void unloadAndRaise(uint8_t*) {
  VM::unloadProgramByName("u");
  VM::nativeFunctionException("gone", -10);
}
}  // namespace

// A native that unloads the code it was called from and then raises: the
// thread (of another program) stops at the call, through either path.
TEST_F(VmRun, NativeUnloadingItsCallersCodeStopsAtTheCall) {
  VM::exportNativeFunction(nullptr, "void unloadAndRaise()", &unloadAndRaise);
  for (bool decoded : {true, false}) {
    VM::decodedDispatch = decoded;
    ASSERT_EQ(loadListing("u", ".export C uf \"void uf()\"\nuf:\nMOV fp[8], one\nCALL #N\"void unloadAndRaise()\", zero, #-1\nRET"),
              "");
    const int call = VM::findExport("void uf()")->value + 2;
    ASSERT_EQ(loadListing("t", ".export C main \"void main()\"\nmain:\nCALL #C\"void uf()\", #8\nRET"), "");
    String e;
    int index = VM::createThread("void main()", 0, VM::programList[2], e);
    EXPECT_EQ(VM::processThreadSynchronously(index, e), -10);
    EXPECT_STREQ(e, "gone");
    ASSERT_TRUE(VM::thread(index).isActive());
    EXPECT_EQ(VM::thread(index).pc, call) << decoded;
    VM::killThread(index);
    VM::unloadProgramByName("t");
  }
  VM::decodedDispatch = true;
}
