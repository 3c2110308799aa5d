/*
 * Tests how the virtual machine runs registered destructors. Entries that PUSHDTOR places on a
 * thread are run by DESTRUCT, by the thread ending or by killThread, last registered first.
 * Entries for data addresses go on the program's own stack, and CONSTRUCTSTR and DESTRUCTSTR
 * manage strings. A native dtor records each address it is given in gDestroyed, so tests compare
 * order and addresses against VM::stackAddress. Each test loads its listing as program "t" through
 * start, runs it with run and reads results from the data block with r.
 */
#include <cstring>
#include <string>
#include <vector>

#include "../core/fatal_capture.h"
#include "framework/script_thread.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

std::vector<uint32_t> gDestroyed;   // addresses the native destructor was given, in order

class VmDestructor : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gDestroyed.clear();
    // The first four bytes of the native's frame are the address to destroy, read with memcpy so
    // no alignment is assumed.
    VM::exportNativeFunction(nullptr, "void dtor(int address)", [](uint8_t* f) {
      uint32_t address;
      std::memcpy(&address, f, 4);
      gDestroyed.push_back(address);
    });
    // Zeroing the time slice makes the thread go idle, so run returns 0 and the thread stays alive
    // to be resumed or killed.
    VM::exportNativeFunction(nullptr, "void idle()", [](uint8_t*) { *VM::gTimeSlice = 0.0f; });
  }
  // Loads program "t" with "void main()" = body (plus `extra` lines) and
  // starts main on a thread; returns its index.
  int start(const std::string& body, const std::string& extra = "") {
    // The data block declared here is where R, S and offset 12 point.
    std::string listing = ".data 16\n.export C main \"void main()\"\nmain:\n" + body + "\n" + extra + "\n";
    EXPECT_EQ(loadListing("t", listing), "");
    String error;
    // The program is expected at programList[1]; only the index is checked, not the error text.
    int index = VM::createThread("void main()", 0, VM::programList[1], error);
    EXPECT_GE(index, 0);
    return index;
  }
  // Returns 1 when the thread completed, 0 when it went idle and a negative code when it failed
  // (-4 in the divide-by-zero row below).
  int run(int index, std::string& error) {
    String e;
    int result = VM::processThreadSynchronously(index, e);
    error = std::string(e);
    return result;
  }
  // Reads one 32-bit word at offset bytes into program t's data block; the default offset 4 is R.
  int32_t r(int offset = 4) {
    int32_t v;
    std::memcpy(&v, VM::data + VM::programList[1]->dataOffset + offset, 4);
    return v;
  }
};

}  // namespace

// R and S are words 4 and 8 of program t's data; DTOR is the native destructor operand.
#define R "[D\"__t_data\"+4]"
#define S "[D\"__t_data\"+8]"
#define DTOR "#N\"void dtor(int)\""

TEST_F(VmDestructor, ThreadVariablesAreDestroyedByDestructOrWhenTheThreadEnds) {
  int ti = start("PUSHDTOR fp[8], zero, " DTOR "\nPUSHDTOR fp[12], zero, " DTOR "\nPUSHDTOR fp[16], zero, " DTOR
                 "\nDESTRUCT fp[16]\nRET");
  std::string error;
  EXPECT_EQ(run(ti, error), 1) << error;
  // DESTRUCT took the top; the end of the thread unwound the rest last first.
  std::vector<uint32_t> expected = {VM::stackAddress(ti, 16), VM::stackAddress(ti, 12), VM::stackAddress(ti, 8)};
  EXPECT_EQ(gDestroyed, expected);
  // Each entry is popped as it runs, so none remain.
  EXPECT_EQ(VM::thread(ti).destructorCount, 0);
}

TEST_F(VmDestructor, KillingAThreadUnwindsItsDestructors) {
  int ti = start("PUSHDTOR fp[8], zero, " DTOR "\nCALL #N\"void idle()\", zero, #-1\nRET");
  std::string error;
  // 0 means the thread idled inside idle() with its entry still registered.
  EXPECT_EQ(run(ti, error), 0);
  EXPECT_TRUE(gDestroyed.empty());
  VM::killThread(ti);
  ASSERT_EQ(gDestroyed.size(), 1u);
  EXPECT_EQ(gDestroyed[0], VM::stackAddress(ti, 8));
  EXPECT_FALSE(VM::thread(ti).isActive());
}

TEST_F(VmDestructor, ScriptDestructorRunsOnItsOwnThreadWithTheAddress) {
  int ti = start("PUSHDTOR fp[8], zero, #C\"void sdtor(int)\"\nDESTRUCT fp[8]\nRET",
                 ".export C sdtor \"void sdtor(int)\"\nsdtor:\nMOV " R ", fp[-4]\nRET");
  std::string error;
  EXPECT_EQ(run(ti, error), 1) << error;
  // The script destructor received the variable's stack address at fp[-4] and stored it in R.
  EXPECT_EQ(uint32_t(r()), VM::stackAddress(ti, 8));
  // The destructor's own thread has finished, and so has the main thread.
  for (int i = 0; i < VM::kMaxThreads; ++i) EXPECT_FALSE(VM::thread(i).isActive());
}

TEST_F(VmDestructor, FailingScriptDestructorIsFatal) {
  int ti = start("PUSHDTOR fp[8], zero, #C\"void sdtor(int)\"\nDESTRUCT fp[8]\nRET",
                 ".export C sdtor \"void sdtor(int)\"\nsdtor:\nDIVI " R ", one, zero\nRET");
  std::string error;
  EXPECT_EQ(fatalMessageOf([&] { run(ti, error); }),
            "VelmorProgram::destructVariable - thread didn't complete successfully.  Divide by zero");
}

TEST_F(VmDestructor, StaticVariablesUseTheProgramStack) {
  // S is a data address, so its entry goes on the program's destructor stack rather than the
  // thread's.
  int ti = start("PUSHDTOR " S ", zero, " DTOR "\nCALL #N\"void idle()\", zero, #-1\nDESTRUCT " S "\nRET");
  VelmorProgram& program = *VM::programList[1];
  std::string error;
  EXPECT_EQ(run(ti, error), 0);
  // While idle, the program stack holds the entry for data address + 8 and the thread stack is
  // empty.
  ASSERT_EQ(program.staticDestructorCount, 1);
  EXPECT_EQ(program.staticDestructors[0].address, program.dataAddress() + 8);
  EXPECT_EQ(VM::thread(ti).destructorCount, 0);
  // Resuming runs DESTRUCT S, which pops the program entry and calls dtor once.
  EXPECT_EQ(run(ti, error), 1) << error;
  EXPECT_EQ(program.staticDestructorCount, 0);
  ASSERT_EQ(gDestroyed.size(), 1u);
  EXPECT_EQ(gDestroyed[0], program.dataAddress() + 8);
}

TEST_F(VmDestructor, MismatchesAndOverflowsAreFatal) {
  // A TRY also takes room on the thread destructor stack: 63 entries followed by a TRY overflow it
  // just as 65 plain entries do. The last row fails because inner runs ENDTRY with no TRY of its
  // own, even though main has one open.
  struct Row { const char* body; const char* message; } rows[] = {
    {"PUSHDTOR fp[8], zero, " DTOR "\nDESTRUCT fp[12]\nRET", "Thread destructor stack mismatch"},
    {"DESTRUCTSTR fp[8]\nRET", "Thread destructor stack mismatch"},
    {"PUSHDTOR " S ", zero, " DTOR "\nDESTRUCT [D\"__t_data\"+12]\nRET", "Program t destructor stack mismatch"},
    {"MOV fp[24], #65\nloop:\nPUSHDTOR fp[8], zero, " DTOR "\nSUBI fp[24], fp[24], one\nJNEI #@loop, fp[24], zero\nRET",
     "Thread destructor stack full."},
    {"MOV fp[24], #63\nloop:\nPUSHDTOR fp[8], zero, " DTOR "\nSUBI fp[24], fp[24], one\nJNEI #@loop, fp[24], zero\n"
     "TRY #@loop\nRET",
     "Thread destructor stack full."},
    {"MOV fp[24], #257\nloop:\nCONSTRUCTSTR " S "\nSUBI fp[24], fp[24], one\nJNEI #@loop, fp[24], zero\nRET",
     "Program t destructor stack full.  Too many statically-allocated variables"},
    {"TRY #@h\nENDTRY #@other\nother:\nRET\nh:\nRET", "Thread destructor stack mismatch on ENDTRY"},
    {"ENDTRY zero\nRET", "Thread destructor stack mismatch on ENDTRY"},
    {"TRY #@h\nCALL #C\"void inner()\", #16\nh:\nRET", "Thread destructor stack mismatch on ENDTRY"},
  };
  // inner is added to every row's listing, but only the last row calls it.
  const std::string inner = ".export C inner \"void inner()\"\ninner:\nENDTRY #@ih\nRET\nih:\nRET";
  for (const Row& row : rows) {
    int ti = start(row.body, inner);
    std::string error;
    EXPECT_EQ(fatalMessageOf([&] { run(ti, error); }), row.message) << row.body;
    // The fatal report left the thread mid-run; free it without running destructors.
    VM::thread(ti).setFree();
    VM::setCurrentThread(-1);
    // Static entries left by a failing row are dropped without running them before the program is
    // unloaded.
    VM::programList[1]->staticDestructorCount = 0;
    // Unloaded so that the next row's start loads a fresh "t".
    VM::unloadProgramByName("t");
  }
}

TEST_F(VmDestructor, StringsAreConstructedEmptyAndReleased) {
  // r = handle of the text; r2 = the slot after DESTRUCTSTR.
  int ti = start("MOV fp[8], #-1\nCONSTRUCTSTR fp[8]\nMOV [D\"__t_data\"+12], fp[8]\nI2S fp[8], #12345\nMOV " R
                 ", fp[8]\nDESTRUCTSTR fp[8]\nMOV " S ", fp[8]\nCONSTRUCTSTR fp[16]\nI2S fp[16], #678\nMOV fp[20], fp[16]\n"
                 "RET");
  std::string error;
  EXPECT_EQ(run(ti, error), 1) << error;
  EXPECT_EQ(r(12), 0);                          // constructed empty
  EXPECT_NE(r(4), 0);                           // the text existed...
  EXPECT_STREQ(VM::stringText(uint32_t(r(4))), "");   // ...and was released
  EXPECT_EQ(r(8), 0);
  // The string still registered when the thread ended was released by the unwinding.
  uint32_t unwound;
  // Reads the thread's stack memory directly: the unwinding zeroed fp[16], and the handle copied
  // to fp[20] now has empty text.
  std::memcpy(&unwound, VM::thread(ti).stack + 16, 4);
  EXPECT_EQ(unwound, 0u);
  std::memcpy(&unwound, VM::thread(ti).stack + 20, 4);
  EXPECT_STREQ(VM::stringText(unwound), "");
}

TEST_F(VmDestructor, DestructorsCanBeRegisteredOnAnotherThread) {
  // ALLOCTHREAD puts the new thread's handle in fp[8]. PUSHDTOR names that handle, so the entry
  // goes on the other thread's destructor stack while the address stays on this thread's stack.
  int ti = start("ALLOCTHREAD fp[8], #C\"void f()\", #4\nPUSHDTOR fp[16], fp[8], " DTOR "\nMOV " R ", fp[8]\nRET",
                 ".export C f \"void f()\"\nf:\nRET");
  std::string error;
  EXPECT_EQ(run(ti, error), 1) << error;
  EXPECT_TRUE(gDestroyed.empty());   // the entry went with the new thread
  // R holds the handle, which findThreadByHandle turns into an index.
  int other = VM::findThreadByHandle(r());
  ASSERT_GE(other, 0);
  EXPECT_EQ(VM::thread(other).destructorCount, 1);
  VM::killThread(other);
  ASSERT_EQ(gDestroyed.size(), 1u);
  EXPECT_EQ(gDestroyed[0], VM::stackAddress(ti, 16));
}

TEST_F(VmDestructor, TryBlocksOnlyRecordTheirHandler) {
  // value is R after the run; destroyed is the number of dtor calls, checked again after any kill.
  struct Row { const char* body; int result; int32_t value; size_t destroyed; } rows[] = {
    // Balanced, with a variable destroyed inside.
    {"TRY #@h\nPUSHDTOR fp[8], zero, " DTOR "\nDESTRUCT fp[8]\nENDTRY #@h\nMOV " R ", #1\nh:\nRET", 1, 1, 1},
    // Ending the thread inside a TRY destroys no marker.
    {"TRY #@h\nPUSHDTOR fp[8], zero, " DTOR "\nRET\nh:\nMOV " R ", #9\nRET", 1, 0, 1},
    // A failure does not transfer to the handler: the thread fails.
    {"TRY #@h\nDIVI " R ", one, zero\nENDTRY #@h\nRET\nh:\nMOV " R ", #9\nRET", -4, 0, 0},
    // Nested blocks.
    {"TRY #@a\nTRY #@b\nENDTRY #@b\nENDTRY #@a\nMOV " R ", #3\na:\nb:\nRET", 1, 3, 0},
  };
  for (const Row& row : rows) {
    gDestroyed.clear();
    int ti = start(row.body);
    std::string error;
    EXPECT_EQ(run(ti, error), row.result) << row.body << "\n" << error;
    EXPECT_EQ(r(), row.value) << row.body;
    EXPECT_EQ(gDestroyed.size(), row.destroyed) << row.body;
    // A thread that is still active kept its TRY markers. killThread removes them without calling
    // dtor again, as the next check shows.
    if (VM::thread(ti).isActive()) {
      EXPECT_EQ(VM::thread(ti).destructorCount, 2);   // the markers stay until the thread is killed
      VM::killThread(ti);
    }
    EXPECT_EQ(gDestroyed.size(), row.destroyed) << row.body;
    // Unloaded so the next row loads a fresh "t".
    VM::unloadProgramByName("t");
  }
}
