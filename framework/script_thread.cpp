// Script threads, scheduling and the interpreter loop.
#include "framework/script_thread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/debug_stream.h"
#include "core/fatal.h"
#include "core/qlarray.h"
#include "core/string_utils.h"
#include "framework/entity.h"
#include "framework/script_string_refs.h"
#include "framework/game_base.h"
#include "framework/script_opcodes.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

void velmorResetScratch();
uint8_t* velmorScratchHost(uint32_t offset, uint32_t bytes);
extern const uint32_t kVelmorScratchBytes;
// 64 bytes: the zero block at 0–15, the one word at 16–19, the work words at 20–31, then zeros, so
// a 12-byte vector read from the last work word (28) ends at 40, still inside.
const uint32_t kVelmorScratchBytes = 64;

namespace {

// Operand scratch, mapped at kScratchBase: `zero` (16 bytes of zeros), `one`,
// then workDest, workSrc1, workSrc2, then zeros so that a 12-byte read from
// any word stays inside.
constexpr uint32_t kZeroOffset = 0, kOneOffset = 16, kWorkOffset = 20;
// Shared by every thread and by both dispatch paths; a work word holds the current instruction's
// immediate only until a later instruction writes there.
uint8_t gScratch[kVelmorScratchBytes];

// Destructor entries whose address is at or above this are markers, not variables:
// destructVariable skips them, so killing a thread inside a try block runs only real destructors.
constexpr uint32_t kMarkerAddress = 0xFFFFFFF0u;
// Pushed by TRY with the handler's code address (pc plus the dest offset) as its destructor value.
constexpr uint32_t kTryHandlerMarker = 0xFFFFFFFFu;   // -1
// Pushed right after the handler marker, carrying the fp current at TRY; ENDTRY requires this pair
// on top with both values unchanged.
constexpr uint32_t kTryFrameMarker = 0xFFFFFFFEu;     // -2

// Bytes each operand of each opcode reads or writes (dest, src1, src2); 0: unused.
struct OperandSizes { uint8_t size[3]; };
// Drives stepInstruction's checks: a size of 0 skips the host-view mapping, though a stack operand
// is still bounds-checked as 4 bytes.
constexpr OperandSizes sizesOf(int op) {
  switch (op) {
    // RET reads its frame through fp, not through operands.
    case VOP_RET: case VOP_INVALID2: return {{0, 0, 0}};
    case VOP_FRAME: case VOP_DESTRUCT: case VOP_DESTRUCTSTR: case VOP_TRY: case VOP_ENDTRY: return {{4, 0, 0}};
    case VOP_MOV: case VOP_MOVS: case VOP_F2I: case VOP_I2F: case VOP_I2S: case VOP_F2S: case VOP_B2S: return {{4, 4, 0}};
    // 12 bytes: a vector of three floats.
    case VOP_MOVV: return {{12, 12, 0}};
    case VOP_V2S: return {{4, 12, 0}};
    // LEA stores the address of src1 and never reads it, so src1 needs no host view.
    case VOP_LEA: return {{4, 0, 0}};
    case VOP_ADDV: case VOP_SUBV: return {{12, 12, 12}};
    case VOP_MULVF: case VOP_DIVVF: return {{12, 12, 4}};
    // Vector compares read 12 bytes per source but branch on, or write, a single word.
    case VOP_DOT: case VOP_JEQV: case VOP_JNEV: case VOP_SEQV: case VOP_SNEV: return {{4, 12, 12}};
    // Only dest is written (zeroed) and registered; src1 picks the thread that owns the
    // destructor.
    case VOP_CONSTRUCTSTR: return {{4, 4, 0}};
    // The 8-byte dest receives the new thread's handle, then its stack's VM address.
    case VOP_ALLOCTHREAD: return {{8, 4, 4}};
    // Everything else, integer and float arithmetic, calls, casts and pushes included, uses one
    // word per operand.
    default: return {{4, 4, 4}};
  }
}

// Indexed by operand position for failure messages.
const char* const kOperandName[3] = {"dest", "src1", "src2"};

// Sets the message and returns the code, so each failing check is a single return statement.
int fail(String& error, int code, const char* message) {
  error = message;
  return code;
}

// Loads and stores go through memcpy because operand pointers into stack, data and scratch carry
// no alignment promise.
int32_t loadInt(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
uint32_t loadWord(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
float loadFloat(const uint8_t* p) { float v; std::memcpy(&v, p, 4); return v; }
void storeInt(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void storeFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
// Only the first byte decides: a word of 0x100 reads as false.
bool loadBool(const uint8_t* p) { return p[0] != 0; }   // low 8 bits of the little-endian word

// floor, then to int; NaN gives 0 and values beyond the int range saturate.
int32_t floatToInt(float f) {
  // NaN first, since every comparison with it below is false and converting NaN to int is
  // undefined.
  if (std::isnan(f)) return 0;
  // Flooring rounds toward minus infinity: -1.5 becomes -2, 2.7 becomes 2.
  double d = std::floor(double(f));
  // Clamping before the cast avoids an out-of-range conversion: 3e9 gives INT32_MAX, -3e9 gives
  // INT32_MIN.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// The message for the first source operand that holds no string handle, or null.
const char* badStrings(const uint8_t* s1, const uint8_t* s2) {
  // src1 is checked first, so when both are bad the message names src1.
  if (!VelmorVirtualMachine::isStringHandle(loadWord(s1))) return "Invalid string in src1 operand";
  if (!VelmorVirtualMachine::isStringHandle(loadWord(s2))) return "Invalid string in src2 operand";
  return nullptr;
}

// Pushes onto a fixed-size destructor stack (a program's static one or a thread's); when it is
// full it reports through GTFO, formatting in the program name when one is given.
void pushDestructor(VelmorDestructorStackEntry* stack, int32_t& count, int capacity, uint32_t address, int32_t destructor,
                    const char* fullMessage, const char* programName) {
  if (count >= capacity) {
    if (programName) GTFO(fullMessage, programName);
    GTFO("%s", fullMessage);
  }
  // Entries pop in reverse order, and DESTRUCT insists that the top entry's address matches.
  stack[count++] = {address, destructor};
}

}  // namespace

// Zeroes the whole block, work words included, then sets the one word.
void velmorResetScratch() {
  std::memset(gScratch, 0, sizeof gScratch);
  // The one word at offset 16 holds integer 1, the value operand mode 1 reads.
  storeInt(gScratch + kOneOffset, 1);
}

// Neither offset nor byte count is checked here.
uint8_t* velmorScratchHost(uint32_t offset, uint32_t bytes) { return gScratch + offset; }

// The state of a slot with no thread: pc -1 ends the reference loop at once, and handle 0 is never
// matched by findThreadByHandle.
void VelmorThread::setFree() {
  program = nullptr;
  pc = -1;
  fp = 0;
  timeSlice = 0.0f;
  destructorCount = 0;
  handle = 0;
  startFunction = -1;
}

// No bounds check: callers pass an index below kMaxThreads.
VelmorThread& VM::thread(int index) { return threadList[index]; }

// ---- thread table ---------------------------------------------------------------

void VM::setCurrentThread(int index) {
  // Points gTimeSlice and gTimeSliceReference at the running thread's slice; with no thread, at a
  // slice forced to 0.
  currentThreadIndex = index;
  if (index < 0) {
    // Reset on every switch, so a store made through it while no thread ran does not last.
    zeroTimeSlice = 0.0f;
    gTimeSlice = &zeroTimeSlice;
    gTimeSliceReference = zeroTimeSliceAddress;
  } else {
    gTimeSlice = &threadList[index].timeSlice;
    gTimeSliceReference = threadList[index].timeSliceAddress;
  }
}

// Takes the first inactive slot in index order and builds a root frame there.
int VM::createThread(int address, int argumentSize, VelmorProgram* program, String& error) {
  int index = -1;
  for (int i = 0; i < kMaxThreads && index < 0; ++i)
    if (!threadList[i].isActive()) index = i;
  // On a full table every thread's call stack goes to the debug stream, showing what holds the
  // slots.
  if (index < 0) {
    for (int i = 0; i < kMaxThreads; ++i) {
      Array<VelmorCallStackEntry> lines;
      getCallStack(i, lines);
      for (int l = 0; l < lines.n(); ++l) gOutStreamDebug.printf("%s\n", lines[l].text);
    }
    error = "Too many threads already active.  (See debug output for list of active threads)";
    return -1;
  }
  // The arguments must leave room below kMaxFrameStart for the frame words that follow them.
  if (argumentSize < 0 || argumentSize >= kMaxFrameStart) {
    error.printf("Invalid argument frame size %d", argumentSize);
    return -1;
  }
  VelmorThread& t = threadList[index];
  t.program = program;
  t.pc = address;
  t.startFunction = address;
  // fp sits just past the arguments, which the function reads at negative fp offsets: with
  // argumentSize 4 the argument is stack[0..4) and fp is 4.
  t.fp = argumentSize;
  // Arguments start zeroed; the creator writes them afterwards, as destructVariable does and as
  // ALLOCTHREAD's returned stack address allows.
  std::memset(t.stack, 0, size_t(argumentSize));
  // Return address -1 and saved fp -1: a RET at this level sees a negative return address and ends
  // the thread, and getCallStack stops there.
  storeInt(t.stack + argumentSize, -1);
  storeInt(t.stack + argumentSize + 4, -1);
  t.timeSlice = 0.0f;
  t.destructorCount = 0;
  // A fresh handle per creation, so a reused slot no longer matches handles saved for its previous
  // thread.
  t.handle = ++nextHandle;
  return index;
}

int VM::createThread(const char* functionName, int argumentSize, VelmorProgram* program, String& error) {
  // Only kind 'C' exports are accepted, and their value is the start address.
  VelmorExport* e = findExport(functionName);
  if (!e) {
    error.printf("'%s' not found", functionName);
    return -1;
  }
  if (e->kind != 'C') {
    error.printf("'%s' is not a VM function", functionName);
    return -1;
  }
  return createThread(e->value, argumentSize, program, error);
}

void VM::killThread(int index) {
  // Out-of-range indexes are ignored.
  if (index < 0 || index >= kMaxThreads) return;
  VelmorThread& t = threadList[index];
  while (t.destructorCount > 0) destructVariable(t.destructors[--t.destructorCount]);
  t.setFree();
}

void VM::killAllThreads() {
  // Does nothing when the thread table was never allocated.
  if (!threadList) return;
  for (int i = 0; i < kMaxThreads; ++i)
    if (threadList[i].isActive()) killThread(i);
}

int VM::findThreadByHandle(int handle) {
  // Handle 0 is what free slots carry, so it is rejected up front instead of matching a free slot.
  if (handle == 0 || !threadList) return -1;
  for (int i = 0; i < kMaxThreads; ++i)
    if (threadList[i].handle == handle) return i;
  return -1;
}

// Every active thread gets the frame's time, replacing whatever it had left; no thread is current
// afterwards.
void VM::beginTick(float frameTime) {
  setCurrentThread(-1);
  for (int i = 0; i < kMaxThreads; ++i)
    if (threadList[i].isActive()) threadList[i].timeSlice = frameTime;
}

// Walks the frame chain from the thread's pc and fp: each frame holds the caller's return address
// at fp and the caller's fp at fp+4.
void VM::getCallStack(int index, Array<VelmorCallStackEntry>& lines) {
  const VelmorThread& t = threadList[index];
  int pc = t.pc, fp = t.fp;
  // Stops at a negative, misaligned or out-of-range fp, at a negative pc (the root frame's -1), or
  // after kStackBytes/8 frames, so a chain that loops cannot run forever.
  for (int depth = 0; fp >= 0 && (fp & 3) == 0 && fp + 8 <= kStackBytes && pc >= 0 && depth < kStackBytes / 8; ++depth) {
    VelmorCallStackEntry& line = lines.add();
    VelmorExport* e = getExportForCodeAddress(pc);
    const char* owner = e && e->program < programCount ? programList[e->program]->name : "???";
    // For example pc 0x1A3 in a program named main gives "01A3: main".
    std::snprintf(line.text, sizeof line.text, "%04X: %.240s", unsigned(pc), owner);
    pc = loadInt(t.stack + fp);
    fp = loadInt(t.stack + fp + 4);
  }
}

// ---- running ----------------------------------------------------------------------

int VM::processTick(String& error) {
  // Resumes at the thread that ran last, so a tick continues where it stopped.
  int start = currentThreadIndex < 0 ? 0 : currentThreadIndex;
  for (;;) {
    setCurrentThread(-1);
    int found = -1;
    // Round-robin from start: with 8 slots and start 6 the order is 6, 7, 0, 1 and so on; the
    // first active thread with slice left runs.
    for (int k = 0; k < kMaxThreads && found < 0; ++k) {
      int i = (start + k) % kMaxThreads;
      if (threadList[i].isActive() && threadList[i].timeSlice > 0.0f) found = i;
    }
    // The tick ends once no active thread has time left.
    if (found < 0) return 0;
    setCurrentThread(found);
    int result = processCurrentThread(error);
    if (result >= 0) {
      // The scan restarts at the same thread, so it runs again at once if it still has time,
      // before later ones.
      start = found;
      continue;
    }
    // On a failure the thread's call stack goes to the debug stream, and its top line, the failing
    // pc, is appended to the message.
    Array<VelmorCallStackEntry> lines;
    getCallStack(found, lines);
    for (int l = 0; l < lines.n(); ++l) gOutStreamDebug.printf("%s\n", lines[l].text);
    error += "\n";
    if (lines.n() > 0) error += lines[0].text;
    if (gGameBase) gGameBase->reportScriptException(error);
    // The remaining threads get no more time this tick.
    return result;
  }
}

// Runs one thread outside the tick with a full frame's slice, then restores the thread that was
// current.
int VM::processThreadSynchronously(int index, String& error) {
  int previous = currentThreadIndex;
  setCurrentThread(index);
  threadList[index].timeSlice = gameBaseFrameTime();
  int result = processCurrentThread(error);
  // Restoring also repoints the slice globals at the previous thread.
  setCurrentThread(previous);
  // Result 0 means the slice ran out or was spent before the thread finished.
  if (result == 0) error = "Thread did not complete immediately, idle() was called.";
  return result;
}

// Markers are ignored, values above 65536 are natives, and the rest are code addresses of script
// functions.
void VM::destructVariable(const VelmorDestructorStackEntry& entry) {
  if (entry.address >= kMarkerAddress) return;
  if (entry.destructor > 65536) {
    VelmorNativeFunction fn = nativeFromAddress(entry.destructor);
    if (!fn) return;   // a value that names no native destroys nothing
    // The native gets a frame whose first word is the variable's address, followed by zeroed guard
    // bytes.
    uint8_t frame[4 + kVelmorStackGuard] = {};
    std::memcpy(frame, &entry.address, 4);
    fn(frame);
    return;
  }
  String error;
  // A script destructor runs on a thread of its own, with no program and a 4-byte argument area
  // holding the address.
  int index = createThread(entry.destructor, 4, nullptr, error);
  if (index < 0) GTFO("VelmorProgram::destructVariable - can't create thread.  %s", static_cast<const char*>(error));
  std::memcpy(threadList[index].stack, &entry.address, 4);
  int handle = threadList[index].handle;
  // It must finish within this single run; an idle or failing destructor is fatal.
  int result = processThreadSynchronously(index, error);
  // The slot may already be free or reused by the time the destructor finished; the handle check
  // keeps another thread from being killed.
  if (threadList[index].handle == handle) killThread(index);
  if (result == 0) GTFO("VelmorProgram::destructVariable - thread didn't finish immediately, and entered idle state");
  if (result < 0) GTFO("VelmorProgram::destructVariable - thread didn't complete successfully.  %s", static_cast<const char*>(error));
}

// One instruction at t.pc, exactly as the instruction set defines it: the
// reference path, and where the decoded form hands
// everything it does not execute itself.
int VM::stepInstruction(VelmorThread& t, int ti, int32_t handle, String& error) {
  char message[300];
  {
    const int pc = t.pc;
    // Callers stop on a negative pc before stepping, so only the upper bound is checked.
    if (pc >= kCodeWords) {
      std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(pc));
      return fail(error, eProcessTick_InvalidPointer, message);
    }
    const uint16_t word = code[pc];
    // Opcode in the low 7 bits; the three 3-bit operand modes follow at bits 7, 10 and 13.
    const int op = word & 0x7F;
    const int length = velmorInstructionLength(word);
    if (op >= VOP_COUNT || op == VOP_INVALID2) {
      std::snprintf(message, sizeof message, "Invalid opcode %d", op);
      return fail(error, eProcessTick_InvalidOpcode, message);
    }
    // Reported at kCodeWords, the first word past the code heap, not at pc.
    if (pc + length > kCodeWords) {   // its operand words would lie past the code heap
      std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(kCodeWords));
      return fail(error, eProcessTick_InvalidPointer, message);
    }
    // Resolve the three operands to VM addresses.
    const OperandSizes sizes = sizesOf(op);
    uint32_t addr[3];
    int mode[3];
    int w = pc + 1;
    for (int k = 0; k < 3; ++k) {
      mode[k] = (word >> (7 + 3 * k)) & 7;
      uint32_t a = 0;
      const int extra = kVelmorModeExtraWords[mode[k]];
      // Operand words follow in dest, src1, src2 order; for the wide modes w0 is the high half, so
      // words 0x0001 and 0x0002 give 0x00010002.
      const uint16_t w0 = extra >= 1 ? code[w] : 0, w1 = extra == 2 ? code[w + 1] : 0;
      const uint32_t wide = uint32_t(w0) << 16 | w1;
      int64_t stackOffset = -1;
      bool onStack = false;
      switch (mode[k]) {
        // Modes 0 and 1 address the scratch's zero block and one word.
        case 0: a = kScratchBase + kZeroOffset; break;
        case 1: a = kScratchBase + kOneOffset; break;
        // Immediates are written into the operand's own work word and addressed there, so the
        // opcode reads them like any memory operand.
        case 2: storeInt(gScratch + kWorkOffset + 4 * k, int16_t(w0)); a = kScratchBase + kWorkOffset + 4 * k; break;
        // Mode 3: a stack slot at fp plus a signed 16-bit offset; mode 6 takes a 32-bit offset.
        case 3: stackOffset = int64_t(t.fp) + int16_t(w0); onStack = true; break;
        case 4: storeInt(gScratch + kWorkOffset + 4 * k, int32_t(wide)); a = kScratchBase + kWorkOffset + 4 * k; break;
        // Mode 5: an absolute VM address.
        case 5: a = wide; break;
        case 6: stackOffset = int64_t(t.fp) + int32_t(wide); onStack = true; break;
        // Mode 7: fp plus w0 locates a stored pointer, to which w1 is added below.
        case 7: stackOffset = int64_t(t.fp) + int16_t(w0); break;
      }
      if (mode[k] == 7 || onStack) {
        // A member operand's own stack read is its 4-byte pointer; other stack operands are
        // checked for their full size, 4 when unused.
        int64_t bytes = mode[k] == 7 ? 4 : (sizes.size[k] ? sizes.size[k] : 4);
        // 64-bit, so fp plus a large negative offset is caught: fp 100 with offset -104 gives -4,
        // an underflow.
        if (stackOffset < 0) {
          std::snprintf(message, sizeof message, "Stack underflow in %s operand", kOperandName[k]);
          return fail(error, eProcessTick_StackOverflow, message);
        }
        if (stackOffset + bytes > kStackBytes) {
          std::snprintf(message, sizeof message, "Stack overflow in %s operand", kOperandName[k]);
          return fail(error, eProcessTick_StackOverflow, message);
        }
        // Stack operands are addressed by VM address too and mapped back below, with their size
        // checked.
        a = stackAddress(ti, int(stackOffset));
        if (mode[k] == 7) {
          uint32_t pointer = loadWord(t.stack + stackOffset);
          // A null pointer yields address 0 whatever the member offset.
          a = pointer ? pointer + uint32_t(int32_t(int16_t(w1))) : 0;
        }
      }
      addr[k] = a;
      // Steps past this operand's words to the next operand's.
      w += kVelmorModeExtraWords[mode[k]];
    }
    // Host views of every operand the opcode uses; an unmapped address fails.
    uint8_t* p[3] = {nullptr, nullptr, nullptr};
    // Operands the opcode does not use are not mapped, so their addresses are never checked.
    for (int k = 0; k < 3; ++k) {
      if (!sizes.size[k]) continue;
      // Addresses below kFirstValidAddress are refused without calling vmToHost.
      p[k] = addr[k] >= kFirstValidAddress ? vmToHost(addr[k], sizes.size[k]) : nullptr;
      if (!p[k]) {
        std::snprintf(message, sizeof message, "Invalid pointer in %s operand", kOperandName[k]);
        return fail(error, eProcessTick_InvalidPointer, message);
      }
    }
    uint8_t* d = p[0];
    const uint8_t* s1 = p[1];
    const uint8_t* s2 = p[2];
    // By default execution falls through to the word after the instruction.
    int64_t next = pc + length;
    // Branch offsets are relative to the instruction's own address and held in dest: at pc 0x200
    // an offset of -16 goes to 0x1F0.
    auto jump = [&](bool taken) {
      if (taken) next = int64_t(pc) + loadInt(d);
    };
    // Component i of a 12-byte vector.
    auto vec = [](const uint8_t* v, int i) { return loadFloat(v + 4 * i); };

    switch (op) {
      case VOP_RET: {
        // The frame's two words must lie wholly inside the stack.
        if (t.fp < 0 || t.fp + 8 > kStackBytes)
          return fail(error, eProcessTick_StackOverflow, t.fp < 0 ? "Stack underflow" : "Stack overflow");
        int32_t ret = loadInt(t.stack + t.fp);
        int32_t saved = loadInt(t.stack + t.fp + 4);
        // A negative return address is the root frame's -1: the thread is finished, and killThread
        // runs its pending destructors.
        if (ret < 0) {
          killThread(ti);
          return eProcessTick_Finished;
        }
        t.fp = saved;
        next = ret;
        break;
      }
      case VOP_FRAME:
        // FRAME only checks that fp plus the size stays below kMaxFrameStart; nothing is reserved
        // or cleared.
        if (int64_t(t.fp) + loadInt(d) >= kMaxFrameStart) return fail(error, eProcessTick_StackOverflow, "Stack overflow");
        break;
      case VOP_DESTRUCT:
      case VOP_DESTRUCTSTR: {
        // DESTRUCTSTR releases the string by storing the empty handle 0, and pops its entry
        // without running it.
        if (op == VOP_DESTRUCTSTR) assignStringSlotHandle(d, 0);
        VelmorDestructorStackEntry entry;
        // An absolute-address dest is a static variable, kept on the program's stack; a thread
        // without a program has none, and the instruction does nothing.
        if (mode[0] == 5) {
          if (!t.program) break;
          VelmorProgram& prog = *t.program;
          // The popped entry must be for this very address; a mismatch means pushes and pops are
          // out of order, which is fatal.
          if (prog.staticDestructorCount <= 0 || prog.staticDestructors[prog.staticDestructorCount - 1].address != addr[0])
            GTFO("Program %s destructor stack mismatch", prog.name);
          entry = prog.staticDestructors[--prog.staticDestructorCount];
        } else {
          if (t.destructorCount <= 0 || t.destructors[t.destructorCount - 1].address != addr[0])
            GTFO("Thread destructor stack mismatch");
          entry = t.destructors[--t.destructorCount];
        }
        // destructVariable may run a script destructor on another thread or kill this one, so pc
        // already points past the instruction.
        t.pc = int32_t(next);   // a script destructor runs other threads; keep this one consistent
        if (op == VOP_DESTRUCT) destructVariable(entry);
        // A different handle means this slot was killed or reused while the destructor ran.
        if (t.handle != handle) return eProcessTick_Yielded;
        break;
      }
      case VOP_TRY:
        // Two slots are needed: the handler marker and the frame marker.
        if (t.destructorCount + 2 > kVelmorThreadDestructors) GTFO("Thread destructor stack full.");
        // The handler address is pc plus the dest offset, like a branch target.
        t.destructors[t.destructorCount++] = {kTryHandlerMarker, int32_t(pc + int64_t(loadInt(d)))};
        t.destructors[t.destructorCount++] = {kTryFrameMarker, t.fp};
        break;
      case VOP_ENDTRY: {
        int n = t.destructorCount;
        // ENDTRY's own dest offset, from its own pc, must lead to the same handler address, and fp
        // must be the one saved at TRY.
        if (n < 2 || t.destructors[n - 1].address != kTryFrameMarker || t.destructors[n - 1].destructor != t.fp ||
            t.destructors[n - 2].address != kTryHandlerMarker ||
            t.destructors[n - 2].destructor != int32_t(pc + int64_t(loadInt(d))))
          GTFO("Thread destructor stack mismatch on ENDTRY");
        t.destructorCount -= 2;
        break;
      }
      // memmove, since dest and src1 may be the same slot.
      case VOP_MOV: std::memmove(d, s1, 4); break;
      case VOP_MOVV: std::memmove(d, s1, 12); break;
      case VOP_MOVS:
        // 0, the empty string, passes the check as well.
        if (!velmorIsStringHandle(loadWord(s1))) return fail(error, eProcessTick_InvalidPointer, "Invalid string in src1 operand");
        assignStringSlotHandle(d, loadWord(s1));
        break;
      // For example 2.9 stores 2 and -0.5 stores -1.
      case VOP_F2I: storeInt(d, floatToInt(loadFloat(s1))); break;
      case VOP_I2F: storeFloat(d, float(loadInt(s1))); break;
      case VOP_I2S: assignStringSlot(d, FastString("%d", loadInt(s1))); break;
      // %g keeps six significant digits: 1234567.0f becomes "1.23457e+06".
      case VOP_F2S: assignStringSlot(d, FastString("%g", double(loadFloat(s1)))); break;
      case VOP_B2S: assignStringSlot(d, loadBool(s1) ? "true" : "false"); break;
      case VOP_V2S:
        assignStringSlot(d, FastString("{%g, %g, %g}", double(vec(s1, 0)), double(vec(s1, 1)), double(vec(s1, 2))));
        break;
      // The VM address of src1, not its contents: for a stack operand, the thread stack's VM
      // address plus the offset.
      case VOP_LEA: storeInt(d, int32_t(addr[1])); break;
      // Arithmetic through uint32_t wraps instead of overflowing: INT32_MAX + 1 stores INT32_MIN.
      case VOP_ADDI: storeInt(d, int32_t(uint32_t(loadInt(s1)) + uint32_t(loadInt(s2)))); break;
      case VOP_SUBI: storeInt(d, int32_t(uint32_t(loadInt(s1)) - uint32_t(loadInt(s2)))); break;
      case VOP_MULI: storeInt(d, int32_t(uint32_t(loadInt(s1)) * uint32_t(loadInt(s2)))); break;
      case VOP_ADDF: storeFloat(d, loadFloat(s1) + loadFloat(s2)); break;
      case VOP_SUBF: storeFloat(d, loadFloat(s1) - loadFloat(s2)); break;
      case VOP_MULF: storeFloat(d, loadFloat(s1) * loadFloat(s2)); break;
      case VOP_ADDV:
      case VOP_SUBV:
      case VOP_MULVF:
      case VOP_DIVVF: {
        float r[3];
        float scale = 0.0f;
        // MULVF scales by src2; DIVVF below multiplies by its reciprocal.
        if (op == VOP_MULVF) scale = loadFloat(s2);
        if (op == VOP_DIVVF) {
          // A zero divisor is an error; -0.0f compares equal to 0 and fails too.
          if (loadFloat(s2) == 0.0f) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
          scale = 1.0f / loadFloat(s2);
        }
        // Results go to r first, so dest may overlap either source.
        for (int i = 0; i < 3; ++i)
          r[i] = op == VOP_ADDV ? vec(s1, i) + vec(s2, i) : op == VOP_SUBV ? vec(s1, i) - vec(s2, i) : vec(s1, i) * scale;
        std::memcpy(d, r, 12);
        break;
      }
      case VOP_ADDS: {
        // Both handles must be live strings or 0 before they are joined.
        if (const char* bad = badStrings(s1, s2)) return fail(error, eProcessTick_InvalidPointer, bad);
        assignStringSlotJoined(d, loadWord(s1), loadWord(s2));
        break;
      }
      case VOP_DOT:
        storeFloat(d, vec(s1, 0) * vec(s2, 0) + vec(s1, 1) * vec(s2, 1) + vec(s1, 2) * vec(s2, 2));
        break;
      case VOP_DIVI: {
        int32_t a = loadInt(s1), b = loadInt(s2);
        if (b == 0) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        // INT32_MIN / -1 has no int result and yields INT32_MIN; otherwise division truncates
        // toward zero, so -7 / 2 is -3.
        storeInt(d, (a == INT32_MIN && b == -1) ? INT32_MIN : a / b);   // the quotient wraps
        break;
      }
      case VOP_DIVF:
        if (loadFloat(s2) == 0.0f) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        storeFloat(d, loadFloat(s1) / loadFloat(s2));
        break;
      case VOP_MODI: {
        // 64 bits, so negating INT32_MIN cannot overflow.
        int64_t a = loadInt(s1), b = loadInt(s2);
        if (b == 0) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        // A negative dividend becomes b minus its remainder: -7 mod 3 is 3 - 1 = 2, and -6 mod 3
        // is 3 % 3 = 0.
        if (a < 0) a = b - ((-a) % b);
        storeInt(d, int32_t(a % b));
        break;
      }
      case VOP_MODF: {
        float a = loadFloat(s1), b = loadFloat(s2);
        if (b == 0.0f) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        // Floor-based, so with a positive divisor the result is never negative: -7.5 mod 2 gives
        // -7.5 - 2 * -4 = 0.5.
        storeFloat(d, a - b * std::floor(a / b));
        break;
      }
      case VOP_JLTI: jump(loadInt(s1) < loadInt(s2)); break;
      case VOP_JLTF: jump(loadFloat(s1) < loadFloat(s2)); break;
      case VOP_JLEI: jump(loadInt(s1) <= loadInt(s2)); break;
      case VOP_JLEF: jump(loadFloat(s1) <= loadFloat(s2)); break;
      case VOP_JEQI: case VOP_JNEI: case VOP_SEQI: case VOP_SNEI:
      case VOP_JEQF: case VOP_JNEF: case VOP_SEQF: case VOP_SNEF:
      case VOP_JEQV: case VOP_JNEV: case VOP_SEQV: case VOP_SNEV:
      case VOP_JEQS: case VOP_JNES: case VOP_SEQS: case VOP_SNES:
      case VOP_JEQB: case VOP_JNEB: case VOP_SEQB: case VOP_SNEB: {
        // The data type is the opcode's distance from the first of its group; the JEQ, JNE, SEQ
        // and SNE groups each list int, float, vector, string, bool in that order, so VOP_SNEF,
        // one past VOP_SNEI, is type 1, float.
        int type = (op >= VOP_SEQI) ? (op >= VOP_SNEI ? op - VOP_SNEI : op - VOP_SEQI) : (op >= VOP_JNEI ? op - VOP_JNEI : op - VOP_JEQI);
        bool equal = false;
        switch (type) {
          case 0: equal = loadInt(s1) == loadInt(s2); break;
          case 1: equal = loadFloat(s1) == loadFloat(s2); break;
          case 2: equal = vec(s1, 0) == vec(s2, 0) && vec(s1, 1) == vec(s2, 1) && vec(s1, 2) == vec(s2, 2); break;
          case 3:
            if (const char* bad = badStrings(s1, s2)) return fail(error, eProcessTick_InvalidPointer, bad);
            // Strings compare ignoring case, as velmorStringsEqual does in the decoded form.
            equal = __qel_stricmp(stringText(loadWord(s1)), stringText(loadWord(s2))) == 0;
            break;
          default: equal = loadBool(s1) == loadBool(s2); break;
        }
        // JEQ and SEQ opcodes want equality; JNE and SNE want inequality.
        bool wantEqual = (op >= VOP_JEQI && op < VOP_JNEI) || (op >= VOP_SEQI && op < VOP_SNEI);
        // Opcodes below VOP_SLTI branch; the rest set dest to 1 or 0.
        if (op < VOP_SLTI) jump(equal == wantEqual);
        else storeInt(d, equal == wantEqual ? 1 : 0);
        break;
      }
      case VOP_SLTI: storeInt(d, loadInt(s1) < loadInt(s2)); break;
      case VOP_SLTF: storeInt(d, loadFloat(s1) < loadFloat(s2)); break;
      case VOP_SLEI: storeInt(d, loadInt(s1) <= loadInt(s2)); break;
      case VOP_SLEF: storeInt(d, loadFloat(s1) <= loadFloat(s2)); break;
      case VOP_CALL: {  // may call a native: other threads can run, and this one can be killed
        // 1 to 65536 is a VM function's code address; above that, a native's address.
        uint32_t function = loadWord(d);
        if (function == 0) return fail(error, eProcessTick_InvalidPointer, "Call of NULL function");
        if (function <= 65536) {
          // The callee's frame starts src1 bytes past the current fp; its first two words get the
          // return address and the caller's fp.
          int64_t frame = int64_t(t.fp) + loadInt(s1);
          if (frame >= kMaxFrameStart) return fail(error, eProcessTick_StackOverflow, "Stack overflow calling VM function");
          if (frame < 0) return fail(error, eProcessTick_StackOverflow, "Stack underflow calling VM function");
          if (function >= uint32_t(kCodeWords)) {
            std::snprintf(message, sizeof message, "Invalid code address 0x%X", function);
            return fail(error, eProcessTick_InvalidPointer, message);
          }
          // The return address is the instruction after the CALL; RET restores both words.
          storeInt(t.stack + frame, int32_t(next));
          storeInt(t.stack + frame + 4, t.fp);
          t.fp = int32_t(frame);
          next = function;
          break;
        }
        int frameBytes = 0;
        // frameBytes receives the native's declared argument and result bytes.
        VelmorNativeFunction native = nativeFromAddress(int32_t(function), &frameBytes);
        if (!native) {
          std::snprintf(message, sizeof message, "Invalid native function address 0x%X", function);
          return fail(error, eProcessTick_InvalidPointer, message);
        }
        // src2 is the native's frame offset from fp; a negative one means no frame.
        int32_t offset = loadInt(s2);
        uint8_t* frame = nullptr;
        if (offset >= 0) {
          int64_t start = int64_t(t.fp) + offset;
          // The whole frame must fit in the stack and start below kMaxFrameStart.
          if (start >= kMaxFrameStart || start + frameBytes > kStackBytes)
            return fail(error, eProcessTick_StackOverflow, "Stack overflow calling native function");
          if (start < 0) return fail(error, eProcessTick_StackOverflow, "Stack underflow calling native function");
          frame = t.stack + start;
        } else if (frameBytes > 0) {
          // Its declaration gives it arguments or a result: it would read through nothing.
          return fail(error, eProcessTick_InvalidPointer, "Invalid pointer in src2 operand");
        }
        // Already past the CALL, so the thread's saved state points at the return point while the
        // native runs.
        t.pc = int32_t(next);
        ++nativeFunctionCallDepth;
        native(frame);
        --nativeFunctionCallDepth;
        // A native reports failure through nativeFunctionExceptionCode; it is taken and cleared
        // here, so the next native starts clean.
        if (nativeFunctionExceptionCode != 0) {
          int code = nativeFunctionExceptionCode;
          error = nativeFunctionExceptionMessage;
          nativeFunctionExceptionCode = 0;
          nativeFunctionExceptionMessage.empty();
          // pc goes back to the CALL so the failure points at it, unless the slot now holds
          // another thread.
          if (t.handle == handle) t.pc = pc;
          return code;
        }
        if (t.handle != handle || t.pc < 0) return eProcessTick_Yielded;   // the native ended this thread
        // The native may have moved pc; execution continues there after the range check below.
        next = t.pc;
        break;
      }
      case VOP_PUSHDTOR:
      case VOP_CONSTRUCTSTR: {
        // CONSTRUCTSTR registers the VM's string destructor; PUSHDTOR takes the destructor from
        // src2.
        int32_t destructor = op == VOP_PUSHDTOR ? loadInt(s2) : stringDestructorAddress();
        if (op == VOP_CONSTRUCTSTR) storeInt(d, 0);   // fresh storage: nothing to release
        // As with DESTRUCT, an absolute dest is a static variable and goes on the program's stack.
        if (mode[0] == 5) {
          if (!t.program) break;
          VelmorProgram& prog = *t.program;
          pushDestructor(prog.staticDestructors, prog.staticDestructorCount, VelmorProgram::kMaxStaticDestructors, addr[0],
                         destructor, "Program %s destructor stack full.  Too many statically-allocated variables", prog.name);
          break;
        }
        int32_t target = loadInt(s1);
        // src1 names the owning thread by handle, 0 meaning this one, so a variable can be tied to
        // another thread, such as one made by ALLOCTHREAD.
        int index = target == 0 ? ti : findThreadByHandle(target);
        if (index < 0) {
          // An unknown handle, e.g. one of a thread that has already finished, fails this thread.
          std::snprintf(message, sizeof message, "Invalid thread handle %d for CTR", target);
          return fail(error, eProcessTick_ThreadFailure, message);
        }
        VelmorThread& owner = threadList[index];
        pushDestructor(owner.destructors, owner.destructorCount, kVelmorThreadDestructors, addr[0], destructor,
                       "Thread destructor stack full.", nullptr);
        break;
      }
      case VOP_CAST: {
        uint32_t reference = loadWord(s1);
        CEntity* entity = entityFromReference(reference);
        // dest gets the reference back when it names an entity of the type whose hash is in src2,
        // else 0.
        storeInt(d, entity && entity->isOfTypeHash(loadInt(s2)) ? int32_t(reference) : 0);
        break;
      }
      case VOP_ALLOCTHREAD: {
        String threadError;
        // The new thread runs the same program; its slice starts at 0, so processTick does not run
        // it before the next beginTick.
        int index = createThread(loadInt(s1), loadInt(s2), t.program, threadError);
        if (index < 0) {
          error.printf("ALLOCTHREAD failed.  %s", static_cast<const char*>(threadError));
          return eProcessTick_ThreadFailure;
        }
        storeInt(d, threadList[index].handle);
        // The second dest word is the VM address of the new thread's stack start, where the caller
        // writes its arguments.
        storeInt(d + 4, int32_t(stackAddress(index, 0)));
        break;
      }
      default:
        break;
    }
    // A dest of mode 0 or 1 addresses the zero block or the one word; any store there is wiped
    // before the next instruction.
    if (mode[0] <= 1) velmorResetScratch();   // a store into the constants must not stick
    // Branch, call and return targets are all checked once here: next must be a code address.
    if (next < 0 || next >= kCodeWords) {
      std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(next));
      return fail(error, eProcessTick_InvalidPointer, message);
    }
    t.pc = int32_t(next);
  }
  return kStepContinue;
}

// Runs the current thread until its slice is spent, it ends, it fails or kInstructionLimit
// instructions have run, through the decoded form or the reference loop of stepInstruction.
int VM::processCurrentThread(String& error) {
  if (currentThreadIndex < 0) return 0;
  const int ti = currentThreadIndex;
  VelmorThread& t = threadList[ti];
  // One budget per call: a thread still holding slice after kInstructionLimit instructions fails
  // as an infinite loop.
  int budget = kInstructionLimit;
  int result;
  if (decodedDispatch) {
    result = runDecoded(t, ti, error, budget);
  } else {
    const int32_t handle = t.handle;
    for (;;) {
      // Written as !(x > 0) so a NaN slice also stops.
      if (!(t.timeSlice > 0.0f) || t.pc < 0) { result = 0; break; }
      if (budget == 0) { result = fail(error, eProcessTick_InstructionLimit, "Infinite loop.  (Missing idle() call?)"); break; }
      --budget;
      result = stepInstruction(t, ti, handle, error);
      if (result != kStepContinue) break;
    }
  }
  // How many instructions this call ran, whichever path counted them.
  lastInstructionCount = kInstructionLimit - budget;
  return result;
}

// ---- the decoded form ---------------------------------------------------------------
//
// decodeCode reads a loaded program's code once, instruction after
// instruction from its first word, into a stream of entries: a handler for
// the opcode and the kinds of its operands (stack: an fp offset; constant: a
// word of the operand scratch), the immediates, the instruction's address and,
// for branches and calls, the target. The entries of one program lie one after
// the other, so the next instruction is the next entry; `gWordEntry` maps a
// code address to its entry for calls, returns and thread starts. An
// instruction gets a handler of its own only when the handler gives exactly
// its effect; the rest (handler 0), any address with no entry (the middle of
// an instruction, words of no program) and any operand check that fails go
// through stepInstruction, which reports exactly as the instruction set says.
// A loaded program's code words do not change until it is unloaded, so its
// entries stay true until forgetDecodedCode.

void velmorAllocDecoded();
// Allocation and release of the stream and the word map, each kCodeWords entries.
void velmorFreeDecoded();

namespace {

// One decoded instruction; a program's entries are contiguous, so the next instruction is the next
// element.
struct DecodedInstruction {
  uint16_t handler;   // 0: through stepInstruction
  // Handlers read immediates from the scratch, so these are copied there first, as stepInstruction
  // does while resolving.
  uint8_t mirror;     // bit k: operand k is an immediate that its scratch word must hold
  uint8_t unused;
  uint8_t kind[3];    // OperandKind of each operand
  uint8_t unused2;
  int32_t pc;         // the instruction's code address
  int32_t offset[3];  // stack and member operands: bytes from fp; constants: bytes into gScratch; memory: the address
  int32_t imm[3];     // immediates (modes 2 and 4); member operands: the member's offset
  // After decodeCode's fixup, a branch's entry index; a call's stays a code address or native
  // value.
  int32_t target;     // branches: the entry taken; calls: the function value
};

// Opcodes with handlers of their own, each in four variants by the kinds of
// src1 and src2 (S stack, K constant); the arithmetic, moves and branches also
// in a general variant G for memory and member operands.
#define VELMOR_BINARY(X) X(ADDI) X(SUBI) X(MULI) X(ADDF) X(SUBF) X(MULF)
#define VELMOR_STRINGS(X) X(ADDS)
// Branch handlers need an immediate dest so the target is fixed at decode time.
#define VELMOR_BRANCH(X) X(JLTI) X(JLEI) X(JEQI) X(JNEI) X(JLTF) X(JLEF) X(JEQF) X(JNEF)
enum DecodedHandler : uint16_t {
  // The special handlers; their order must match the labels table in runDecoded.
  hStep = 0, hMovS, hMovK, hMovG, hMovsG, hModiG, hDiviG, hJeqsG, hJnesG, hJeqsSD, hJnesSD, hCall, hCallNative, hRet, hJump, hSkip, hModiSK, hSubiJnei,
// The order SS, SK, KS, KK matches variant = 2 * (src1 constant) + (src2 constant), added to the
// _SS handler.
#define VELMOR_H4(N) h##N##_SS, h##N##_SK, h##N##_KS, h##N##_KK,
  VELMOR_BINARY(VELMOR_H4) VELMOR_STRINGS(VELMOR_H4) VELMOR_BRANCH(VELMOR_H4)
#undef VELMOR_H4
#define VELMOR_HG(N) h##N##_G,
  VELMOR_BINARY(VELMOR_HG) VELMOR_STRINGS(VELMOR_HG) VELMOR_BRANCH(VELMOR_HG)
#undef VELMOR_HG
  hCount
};

// A program whose code starts at word w has its entries from index w on (at
// most one per word; entry 0 is never used).
DecodedInstruction* gStream = nullptr;   // VM::kCodeWords entries
// Zero means no entry starts at that address, so execution there goes through stepInstruction.
uint32_t* gWordEntry = nullptr;          // VM::kCodeWords: entry of the instruction starting there, 0: none

// kKindData: a fixed address inside the data segment, whose place in host
// memory never moves.
enum OperandKind : uint8_t { kKindStack, kKindConst, kKindData, kKindMemory, kKindMember, kKindOther };

// Host view of operand k (4 bytes), or null when the reference step must
// decide (it then fails exactly as the instruction set says).
inline uint8_t* resolveOperand(const DecodedInstruction* e, int k, int32_t fp, uint8_t* stack) {
  // Constants and data need no check; stack offsets are tested with one unsigned compare that also
  // rejects negatives.
  switch (e->kind[k]) {
    case kKindStack: {
      const int64_t o = int64_t(fp) + e->offset[k];
      // An offset of -4 becomes a huge unsigned value and fails like one past kStackBytes - 4.
      return uint64_t(o) > uint64_t(VM::kStackBytes - 4) ? nullptr : stack + o;
    }
    case kKindConst:
      return gScratch + e->offset[k];
    case kKindData:
      // Decode placed all 4 bytes of a data operand inside the data segment.
      return VM::data + e->offset[k];
    case kKindMemory:
      // Other absolute addresses are mapped on every use.
      return VM::vmToHost(uint32_t(e->offset[k]), 4);
    case kKindMember: {
      const int64_t o = int64_t(fp) + e->offset[k];
      if (uint64_t(o) > uint64_t(VM::kStackBytes - 4)) return nullptr;
      const uint32_t pointer = loadWord(stack + o);
      // A null member base goes to the reference step, which reports it.
      return pointer ? VM::vmToHost(pointer + uint32_t(e->imm[k]), 4) : nullptr;
    }
    default:
      return nullptr;
  }
}

// Leaves the scratch holding what stepInstruction would have stored there for the same
// instruction.
void mirrorImmediates(const DecodedInstruction* e) {
  if (e->mirror & 1) storeInt(gScratch + kWorkOffset, e->imm[0]);
  if (e->mirror & 2) storeInt(gScratch + kWorkOffset + 4, e->imm[1]);
  if (e->mirror & 4) storeInt(gScratch + kWorkOffset + 8, e->imm[2]);
}

// Relies on the jump opcodes from JLTI to JNEB being contiguous.
bool isBranch(int op) { return op >= VOP_JLTI && op <= VOP_JNEB; }

}  // namespace

bool VM::decodedDispatch = true;
int VM::lastInstructionCount = 0;

void velmorAllocDecoded() {
  // Value-initialized: every entry starts with handler 0, and no word has an entry.
  gStream = new (std::nothrow) DecodedInstruction[VM::kCodeWords]();
  gWordEntry = new (std::nothrow) uint32_t[VM::kCodeWords]();
  if (!gStream || !gWordEntry) GTFO("Out of memory");
}

void velmorFreeDecoded() {
  delete[] gStream;
  delete[] gWordEntry;
  gStream = nullptr;
  gWordEntry = nullptr;
}

void VM::forgetDecodedCode(int first, int count) {
  // Entries are indexed from the program's first code word, so one range clears both arrays; a
  // range starting at 0 or running past the heap is ignored.
  if (!gStream || first < 1 || count <= 0 || first + count > kCodeWords) return;
  std::memset(static_cast<void*>(gStream + first), 0, sizeof(DecodedInstruction) * size_t(count));
  std::memset(gWordEntry + first, 0, sizeof(uint32_t) * size_t(count));
}

void VM::decodeCode(int first, int count) {
  // Word 0 belongs to no program: entry 0 doubles as "no entry" in gWordEntry.
  if (!gStream || first < 1 || count <= 0 || first + count > kCodeWords) return;
  // Clearing first matters: mirror bits are ORed in, and a handler never chosen must read as 0.
  forgetDecodedCode(first, count);
  const int end = first + count;
  // Entry n never passes pc, since each instruction takes at least one word and one entry, so a
  // program's entries stay within its own range.
  int n = first;   // next entry
  int pc = first;
  while (pc < end) {
    const uint16_t word = code[pc];
    const int op = word & 0x7F;
    const int length = velmorInstructionLength(word);
    // An instruction that runs past the program ends decoding; the sentinel below sends execution
    // there through the reference step.
    if (pc + length > end) break;   // runs past the program: no entry
    DecodedInstruction& e = gStream[n];
    gWordEntry[pc] = uint32_t(n++);
    e.pc = pc;
    int kind[3], mode[3];
    for (int k = 0, w = pc + 1; k < 3; ++k) {
      mode[k] = (word >> (7 + 3 * k)) & 7;
      const int extra = kVelmorModeExtraWords[mode[k]];
      const uint16_t w0 = extra >= 1 ? code[w] : 0, w1 = extra == 2 ? code[w + 1] : 0;
      const int32_t wide = int32_t(uint32_t(w0) << 16 | w1);
      w += extra;
      kind[k] = kKindConst;
      switch (mode[k]) {
        case 0: e.offset[k] = kZeroOffset; break;
        case 1: e.offset[k] = kOneOffset; break;
        case 2: case 4:
          // Immediates get their work word and a mirror bit; handlers copy them in before reading.
          e.offset[k] = int32_t(kWorkOffset + 4 * k);
          e.imm[k] = mode[k] == 2 ? int16_t(w0) : wide;
          e.mirror |= uint8_t(1 << k);
          break;
        case 3: kind[k] = kKindStack; e.offset[k] = int16_t(w0); break;
        case 5:
          // Data only when all 4 bytes lie in the data segment; any other address is mapped
          // through vmToHost on each use.
          if (uint32_t(wide) >= kDataBase && uint64_t(uint32_t(wide)) + 4 <= uint64_t(kDataBase) + kDataBytes) {
            kind[k] = kKindData;
            e.offset[k] = int32_t(uint32_t(wide) - kDataBase);
          } else {
            kind[k] = kKindMemory;
            e.offset[k] = wide;
          }
          break;
        case 6: kind[k] = kKindStack; e.offset[k] = wide; break;
        // Mode 7: w0 the pointer's fp offset, w1 the member offset.
        default: kind[k] = kKindMember; e.offset[k] = int16_t(w0); e.imm[k] = int16_t(w1); break;
      }
      e.kind[k] = uint8_t(kind[k]);
    }
    pc += length;
    // The canonical check of the following address is not repeated by the handlers.
    if (pc >= kCodeWords) continue;
    // Both sources on the stack or constant: the case the four S/K variants cover.
    const bool sources = kind[1] <= kKindConst && kind[2] <= kKindConst;
    // For example src1 on the stack and src2 constant gives variant 1, the _SK handler.
    const int variant = (kind[1] == kKindConst ? 2 : 0) + (kind[2] == kKindConst ? 1 : 0);
    uint16_t handler = hStep;
    switch (op) {
      case VOP_RET:
        // RET gets its handler only without operand words; its dest is then a constant.
        if (mode[0] <= 1 && mode[1] <= 1 && mode[2] <= 1) handler = hRet;
        break;
      case VOP_MOV:
        // The reference step still checks a stack or member src2 and stores an immediate one,
        // which the MOV handlers do not, so src2 must be mode 0 or 1.
        if (mode[2] > 1) break;
        // A constant dest is left to the reference step, which resets the scratch after the store.
        if (kind[0] == kKindStack && kind[1] <= kKindConst) handler = kind[1] == kKindStack ? hMovS : hMovK;
        else if (kind[0] != kKindConst) handler = hMovG;
        break;
// A stack dest with stack or constant sources gets a variant; any other non-constant dest gets the
// general handler.
#define VELMOR_CASE(N)                                                \
      case VOP_##N:                                                   \
        if (kind[0] == kKindStack && sources) handler = uint16_t(h##N##_SS + variant); \
        else if (kind[0] != kKindConst) handler = h##N##_G;          \
        break;
      VELMOR_BINARY(VELMOR_CASE)
#undef VELMOR_CASE
#define VELMOR_CASE(N)                                                \
      case VOP_##N:                                                   \
        if (kind[0] == kKindStack && sources) handler = uint16_t(h##N##_SS + variant); \
        else if (kind[0] != kKindConst) handler = h##N##_G;          \
        break;
      VELMOR_STRINGS(VELMOR_CASE)
#undef VELMOR_CASE
#define VELMOR_CASE(N)                                                       \
      case VOP_##N:                                                          \
        if (mode[0] == 2 || mode[0] == 4) handler = uint16_t(sources ? h##N##_SS + variant : h##N##_G); \
        break;
      VELMOR_BRANCH(VELMOR_CASE)
#undef VELMOR_CASE
    }
    // An integer branch comparing the zero block's or the one word's first word
    // with itself ("JEQI #@x, zero, zero": a script's plain jump) always or never
    // goes, whatever the word holds.
    if (handler != hStep && mode[1] == mode[2] && mode[1] <= 1) {
      // x == x and x <= x always hold, so JEQI and JLEI always jump, and JNEI and JLTI never do.
      if (op == VOP_JEQI || op == VOP_JLEI) handler = hJump;
      else if (op == VOP_JNEI || op == VOP_JLTI) handler = hSkip;
    }
    // These get general or specific handlers whatever the first switch chose.
    switch (op) {
      case VOP_MOVS:
        // As with MOV, src2 must have no operand words.
        if (mode[2] <= 1 && kind[0] != kKindConst) handler = hMovsG;
        break;
      case VOP_MODI:
      case VOP_DIVI:
        // "MODI stack, stack, constant" gets its own handler; a zero constant still steps.
        if (op == VOP_MODI && kind[0] == kKindStack && kind[1] == kKindStack && kind[2] == kKindConst) handler = hModiSK;
        else if (kind[0] != kKindConst) handler = op == VOP_MODI ? hModiG : hDiviG;
        break;
      case VOP_JEQS:
      case VOP_JNES:
        // A local against a string of the data segment: what level scripts compare most.
        if (mode[0] != 2 && mode[0] != 4) break;
        if (kind[1] == kKindStack && kind[2] == kKindData) handler = op == VOP_JEQS ? hJeqsSD : hJnesSD;
        else handler = op == VOP_JEQS ? hJeqsG : hJnesG;
        break;
      case VOP_CALL: {
        // The function is a fixed immediate, the frame offsets constants.
        const uint32_t function = uint32_t(e.imm[0]);
        // Only a 32-bit immediate function with constant frame offsets; function 0 stays with the
        // reference step, which reports the null call.
        if (mode[0] != 4 || kind[1] != kKindConst || kind[2] != kKindConst || function == 0) break;
        // A value at or above kCodeWords but not above 65536 is neither, and the reference step
        // reports it.
        if (function < uint32_t(kCodeWords)) handler = hCall;
        else if (function > 65536) handler = hCallNative;
        e.target = int32_t(function);
        break;
      }
      default:
        break;
    }
    e.handler = handler;
  }
  // What follows the last entry: the next instruction, run by the reference
  // step. When every word already has its entry, the last one steps instead.
  if (n < end) {
    // The sentinel carries the following address, so falling off the last entry and L_call's
    // e[1].pc both find it: for a 3-word program of 1- and 2-word instructions it is entry first +
    // 2 with pc first + 3.
    gStream[n] = {};
    gStream[n].pc = pc;
  } else {
    // With one entry per word, gStream[end] belongs to the next program, so the last instruction
    // steps and finds its successor itself.
    gStream[n - 1].handler = hStep;
  }
  // Branches go to an entry of this program, or through the reference step.
  for (int i = first; i < n; ++i) {
    DecodedInstruction& e = gStream[i];
    // Only branches that got a handler need a target; hJump and hSkip count as branches.
    if (e.handler == hStep || !isBranch(code[e.pc] & 0x7F)) continue;
    const int64_t target = int64_t(e.pc) + e.imm[0];
    // The target must start an instruction of this program; a jump elsewhere, or into the middle
    // of one, steps.
    if (target >= first && target < end && gWordEntry[target]) e.target = int32_t(gWordEntry[target]);
    else e.handler = hStep;
  }
  // A counter stepped down and tested against a constant ("SUBI fp[x], fp[y],
  // one" then "JNEI #@loop, fp[x], zero"): a loop's closing pair, run in one
  // dispatch. The branch keeps its own entry, for jumps that land on it.
  for (int i = first; i + 1 < n; ++i) {
    DecodedInstruction& e = gStream[i];
    const DecodedInstruction& b = gStream[i + 1];
    // The JNEI's src1 is the SUBI's dest slot; this runs after the branch fixup, so a JNEI that
    // lost its handler there is not fused.
    if (e.handler == hSUBI_SK && b.handler == hJNEI_SK && b.offset[1] == e.offset[0]) e.handler = hSubiJnei;
  }
}

// GCC would otherwise merge the handlers' dispatches back into one indirect
// branch, which the predictor cannot learn.
#if defined(__GNUC__) && !defined(__clang__)
#define VELMOR_KEEP_DISPATCHES __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define VELMOR_KEEP_DISPATCHES
#endif
// Threads the entries with computed gotos; handlers work on locals pc, fp and e and write them
// back to t only when leaving, stepping or calling a native.
VELMOR_KEEP_DISPATCHES int VM::runDecoded(VelmorThread& t, int ti, String& error, int& budgetLeft) {
  // Indexed by DecodedHandler: the order must match the enum item for item.
  static void* const labels[hCount] = {
    &&L_step, &&L_movS, &&L_movK, &&L_movG, &&L_movsG, &&L_modiG, &&L_diviG, &&L_jeqsG, &&L_jnesG, &&L_jeqsSD, &&L_jnesSD,
    &&L_call, &&L_callNative, &&L_ret, &&L_jump, &&L_skip, &&L_modiSK, &&L_subiJnei,
#define VELMOR_L4(N) &&L_##N##_SS, &&L_##N##_SK, &&L_##N##_KS, &&L_##N##_KK,
    VELMOR_BINARY(VELMOR_L4) VELMOR_STRINGS(VELMOR_L4) VELMOR_BRANCH(VELMOR_L4)
#undef VELMOR_L4
#define VELMOR_LG(N) &&L_##N##_G,
    VELMOR_BINARY(VELMOR_LG) VELMOR_STRINGS(VELMOR_LG) VELMOR_BRANCH(VELMOR_LG)
#undef VELMOR_LG
  };
  // Written back through VELMOR_RETURN on every exit, so lastInstructionCount stays right.
  int budget = budgetLeft;   // kept in a register; written back on the way out
  const int32_t handle = t.handle;
  uint8_t* const stack = t.stack;
  // Local copies; t.pc and t.fp are stale while handlers run.
  int32_t pc, fp;
  const DecodedInstruction* e;
  char message[64];

#define VELMOR_RETURN(value) \
  do {                       \
    budgetLeft = budget;     \
    return value;            \
  } while (0)
// Every handler ends in a dispatch of its own, so each has its own indirect
// branch for the predictor to learn.
#define VELMOR_NEXT()                                   \
  do {                                                  \
    if (__builtin_expect(budget == 0, 0)) goto limit;   \
    --budget;                                           \
    goto *labels[e->handler];                           \
  } while (0)
// Continue at code address `address` (below kCodeWords).
#define VELMOR_GOTO(address)                            \
  do {                                                  \
    const uint32_t entry = gWordEntry[address];         \
    if (!entry) {                                       \
      pc = (address);                                   \
      if (budget == 0) goto limitAtPc;                  \
      --budget;                                         \
      goto stepAtPc;                                    \
    }                                                   \
    e = &gStream[entry];                                \
    VELMOR_NEXT();                                      \
  } while (0)
// After a store that may have reached the running thread's slice: the
// reference loop's check before the next instruction.
#define VELMOR_SLICE()                                  \
  do {                                                  \
    if (__builtin_expect(!(t.timeSlice > 0.0f), 0)) {   \
      t.pc = e->pc;                                     \
      t.fp = fp;                                        \
      VELMOR_RETURN(0);                                 \
    }                                                   \
  } while (0)
// A stack operand's offset, or to the reference step when the 4 bytes are not
// wholly inside the stack (it then reports the exact failure).
#define VELMOR_STACK(k)                                       \
  const int64_t o##k = int64_t(fp) + e->offset[k];            \
  if (uint64_t(o##k) > uint64_t(kStackBytes - 4)) goto L_step;
// Only entries with immediates pay for the copy.
#define VELMOR_MIRROR() \
  if (e->mirror) mirrorImmediates(e);
// Valid only after VELMOR_STACK(k) has checked o##k.
#define VELMOR_S(k) (stack + o##k)
// For an immediate, valid only after VELMOR_MIRROR.
#define VELMOR_K(k) (gScratch + e->offset[k])

// Entry point, and the resume point after a step or a native call, which may have changed pc, fp
// or the slice.
reenter:
  pc = t.pc;
  fp = t.fp;
  // The reference loop's checks before each instruction: no slice left, or finished.
  if (!(t.timeSlice > 0.0f) || pc < 0) VELMOR_RETURN(0);
  // Outside the code heap: the reference step reports it.
  if (pc >= kCodeWords) {
    if (budget == 0) goto limitAtPc;
    --budget;
    goto stepAtPc;
  }
  VELMOR_GOTO(pc);

// The budget ran out before the instruction at e ran; that instruction becomes the resume pc.
limit:
  pc = e->pc;
limitAtPc:
  t.pc = pc;
  t.fp = fp;
  VELMOR_RETURN(fail(error, eProcessTick_InstructionLimit, "Infinite loop.  (Missing idle() call?)"));

// Any check a handler cannot settle lands here; stepInstruction redoes the whole instruction and
// reports exactly.
L_step:
  pc = e->pc;
stepAtPc: {
  t.pc = pc;
  t.fp = fp;
  const int result = stepInstruction(t, ti, handle, error);
  if (result != kStepContinue) VELMOR_RETURN(result);
  // Back through reenter, since the step may have moved pc anywhere or ended the slice.
  goto reenter;
}

// Stack to stack: both slots checked, memmove for the same slot.
L_movS: {
  VELMOR_STACK(0) VELMOR_STACK(1)
  std::memmove(VELMOR_S(0), VELMOR_S(1), 4);
  ++e;
  VELMOR_NEXT();
}
L_movG: {  // a store through memory may reach a thread's time slice: checked as the reference loop does
  VELMOR_MIRROR()
  uint8_t* d = resolveOperand(e, 0, fp, stack);
  const uint8_t* s1 = resolveOperand(e, 1, fp, stack);
  // A null view covers every case the reference step rejects, and it then reports it.
  if (!d || !s1) goto L_step;
  std::memmove(d, s1, 4);
  ++e;
  // e was advanced first, so a stop here resumes at the next instruction.
  VELMOR_SLICE();
  VELMOR_NEXT();
}
L_movsG: {
  VELMOR_MIRROR()
  uint8_t* d = resolveOperand(e, 0, fp, stack);
  const uint8_t* s1 = resolveOperand(e, 1, fp, stack);
  // An invalid handle goes to the step for the exact message.
  if (!d || !s1 || !velmorIsStringHandle(loadWord(s1))) goto L_step;
  assignStringSlotHandle(d, loadWord(s1));
  ++e;
  VELMOR_SLICE();
  VELMOR_NEXT();
}
L_modiG:
L_diviG: {  // a zero divisor goes to the reference step, which fails the thread
  VELMOR_MIRROR()
  uint8_t* d = resolveOperand(e, 0, fp, stack);
  const uint8_t* p1 = resolveOperand(e, 1, fp, stack);
  const uint8_t* p2 = resolveOperand(e, 2, fp, stack);
  if (!d || !p1 || !p2) goto L_step;
  const int32_t a = loadInt(p1), b = loadInt(p2);
  if (b == 0) goto L_step;
  // One body serves both; the handler picks the operation.
  if (e->handler == hModiG) {
    int64_t wide = a;
    // The same rule as the reference step: -7 mod 3 gives 3 - 1 = 2.
    if (wide < 0) wide = b - ((-wide) % b);
    storeInt(d, int32_t(wide % b));
  } else {
    storeInt(d, (a == INT32_MIN && b == -1) ? INT32_MIN : a / b);   // the quotient wraps
  }
  ++e;
  VELMOR_SLICE();
  VELMOR_NEXT();
}
L_jeqsG:
L_jnesG: {
  VELMOR_MIRROR()
  const uint8_t* p1 = resolveOperand(e, 1, fp, stack);
  const uint8_t* p2 = resolveOperand(e, 2, fp, stack);
  if (!p1 || !p2) goto L_step;
  // -1 when either handle is no live string.
  const int equal = velmorStringsEqual(loadWord(p1), loadWord(p2));
  if (equal < 0) goto L_step;
  // JEQS jumps on 1, JNES on 0.
  e = (equal == (e->handler == hJeqsG)) ? &gStream[e->target] : e + 1;
  VELMOR_NEXT();
}
// The data operand needs no check, since decode placed its 4 bytes in the data segment, and the
// immediate dest has no view.
L_jeqsSD:
L_jnesSD: {
  VELMOR_STACK(1)
  VELMOR_MIRROR()
  const int equal = velmorStringsEqual(loadWord(VELMOR_S(1)), loadWord(data + e->offset[2]));
  if (equal < 0) goto L_step;
  e = (equal == (e->handler == hJeqsSD)) ? &gStream[e->target] : e + 1;
  VELMOR_NEXT();
}
L_modiSK: {  // "MODI fp[x], fp[y], #n": i % n; a zero divisor goes to the reference step
  VELMOR_STACK(0) VELMOR_STACK(1) VELMOR_MIRROR()
  const int32_t a = loadInt(VELMOR_S(1)), b = loadInt(VELMOR_K(2));
  if (b == 0) goto L_step;
  int64_t wide = a;
  if (wide < 0) wide = b - ((-wide) % b);
  storeInt(VELMOR_S(0), int32_t(wide % b));
  ++e;
  VELMOR_NEXT();
}
L_subiJnei: {  // SUBI (stack, stack, constant), then the JNEI on its dest: counted as two
  VELMOR_STACK(0) VELMOR_STACK(1) VELMOR_MIRROR()
  const int32_t value = int32_t(uint32_t(loadInt(VELMOR_S(1))) - uint32_t(loadInt(VELMOR_K(2))));
  storeInt(VELMOR_S(0), value);
  ++e;
  // The budget counts the JNEI too; if it runs out, limit resumes at the JNEI's own entry.
  if (__builtin_expect(budget == 0, 0)) goto limit;
  --budget;
  VELMOR_MIRROR()
  e = value != loadInt(VELMOR_K(2)) ? &gStream[e->target] : e + 1;
  VELMOR_NEXT();
}
// Mirrors even though nothing reads the immediates, leaving the scratch as the step would.
L_jump: {
  VELMOR_MIRROR()
  e = &gStream[e->target];
  VELMOR_NEXT();
}
// A never-taken branch: on to the next entry.
L_skip: {
  VELMOR_MIRROR()
  ++e;
  VELMOR_NEXT();
}
// A constant into a stack slot: mode 0 stores 0, mode 1 stores 1, an immediate its value.
L_movK: {
  VELMOR_STACK(0)
  VELMOR_MIRROR()
  std::memcpy(VELMOR_S(0), VELMOR_K(1), 4);
  ++e;
  VELMOR_NEXT();
}

// General arithmetic: any operand kinds through resolveOperand, then the slice check, since a
// store through memory may reach it.
#define VELMOR_GEN(N, T, LOAD, STORE, EXPR)                                                              \
  L_##N##_G: { VELMOR_MIRROR()                                                                           \
    uint8_t* d = resolveOperand(e, 0, fp, stack);                                                        \
    const uint8_t* p1 = resolveOperand(e, 1, fp, stack);                                                 \
    const uint8_t* p2 = resolveOperand(e, 2, fp, stack);                                                 \
    if (!d || !p1 || !p2) goto L_step;                                                                   \
    const T a = LOAD(p1), b = LOAD(p2); STORE(d, EXPR); ++e; VELMOR_SLICE(); VELMOR_NEXT(); }
// Stack dest with stack or constant sources; the stores stay inside this thread's stack, so no
// slice check follows.
#define VELMOR_BIN(N, T, LOAD, STORE, EXPR)                                                              \
  L_##N##_SS: { VELMOR_STACK(0) VELMOR_STACK(1) VELMOR_STACK(2) VELMOR_MIRROR()                          \
    const T a = LOAD(VELMOR_S(1)), b = LOAD(VELMOR_S(2)); STORE(VELMOR_S(0), EXPR); ++e; VELMOR_NEXT(); } \
  L_##N##_SK: { VELMOR_STACK(0) VELMOR_STACK(1) VELMOR_MIRROR()                                          \
    const T a = LOAD(VELMOR_S(1)), b = LOAD(VELMOR_K(2)); STORE(VELMOR_S(0), EXPR); ++e; VELMOR_NEXT(); } \
  L_##N##_KS: { VELMOR_STACK(0) VELMOR_STACK(2) VELMOR_MIRROR()                                          \
    const T a = LOAD(VELMOR_K(1)), b = LOAD(VELMOR_S(2)); STORE(VELMOR_S(0), EXPR); ++e; VELMOR_NEXT(); } \
  L_##N##_KK: { VELMOR_STACK(0) VELMOR_MIRROR()                                                          \
    const T a = LOAD(VELMOR_K(1)), b = LOAD(VELMOR_K(2)); STORE(VELMOR_S(0), EXPR); ++e; VELMOR_NEXT(); }

  VELMOR_BIN(ADDI, int32_t, loadInt, storeInt, int32_t(uint32_t(a) + uint32_t(b)))
  VELMOR_GEN(ADDI, int32_t, loadInt, storeInt, int32_t(uint32_t(a) + uint32_t(b)))
  VELMOR_GEN(SUBI, int32_t, loadInt, storeInt, int32_t(uint32_t(a) - uint32_t(b)))
  VELMOR_GEN(MULI, int32_t, loadInt, storeInt, int32_t(uint32_t(a) * uint32_t(b)))
  VELMOR_GEN(ADDF, float, loadFloat, storeFloat, a + b)
  VELMOR_GEN(SUBF, float, loadFloat, storeFloat, a - b)
  VELMOR_GEN(MULF, float, loadFloat, storeFloat, a * b)
#undef VELMOR_GEN
  VELMOR_BIN(SUBI, int32_t, loadInt, storeInt, int32_t(uint32_t(a) - uint32_t(b)))
  VELMOR_BIN(MULI, int32_t, loadInt, storeInt, int32_t(uint32_t(a) * uint32_t(b)))
  VELMOR_BIN(ADDF, float, loadFloat, storeFloat, a + b)
  VELMOR_BIN(SUBF, float, loadFloat, storeFloat, a - b)
  VELMOR_BIN(MULF, float, loadFloat, storeFloat, a * b)
#undef VELMOR_BIN

// Strings: a handle that is no string goes to the reference step, which fails the thread.
#define VELMOR_STR(N, JOIN)                                                                              \
  L_##N##_SS: { VELMOR_STACK(0) VELMOR_STACK(1) VELMOR_STACK(2) VELMOR_MIRROR()                          \
    const uint32_t a = loadWord(VELMOR_S(1)), b = loadWord(VELMOR_S(2)); JOIN; ++e; VELMOR_NEXT(); }     \
  L_##N##_SK: { VELMOR_STACK(0) VELMOR_STACK(1) VELMOR_MIRROR()                                          \
    const uint32_t a = loadWord(VELMOR_S(1)), b = loadWord(VELMOR_K(2)); JOIN; ++e; VELMOR_NEXT(); }     \
  L_##N##_KS: { VELMOR_STACK(0) VELMOR_STACK(2) VELMOR_MIRROR()                                          \
    const uint32_t a = loadWord(VELMOR_K(1)), b = loadWord(VELMOR_S(2)); JOIN; ++e; VELMOR_NEXT(); }     \
  L_##N##_KK: { VELMOR_STACK(0) VELMOR_MIRROR()                                                          \
    const uint32_t a = loadWord(VELMOR_K(1)), b = loadWord(VELMOR_K(2)); JOIN; ++e; VELMOR_NEXT(); }

  VELMOR_STR(ADDS, if (!velmorIsStringHandle(a) || !velmorIsStringHandle(b)) goto L_step; assignStringSlotJoined(VELMOR_S(0), a, b))
#undef VELMOR_STR
L_ADDS_G: {
  // Any operand kinds; a null view or a bad handle goes to the step.
  VELMOR_MIRROR()
  uint8_t* d = resolveOperand(e, 0, fp, stack);
  const uint8_t* p1 = resolveOperand(e, 1, fp, stack);
  const uint8_t* p2 = resolveOperand(e, 2, fp, stack);
  if (!d || !p1 || !p2) goto L_step;
  const uint32_t a = loadWord(p1), b = loadWord(p2);
  if (!velmorIsStringHandle(a) || !velmorIsStringHandle(b)) goto L_step;
  assignStringSlotJoined(d, a, b);
  ++e;
  VELMOR_SLICE();
  VELMOR_NEXT();
}

// General branches: the dest offset was fixed at decode, so only the sources are resolved.
#define VELMOR_JUMPG(N, T, LOAD, TEST)                                                                   \
  L_##N##_G: { VELMOR_MIRROR()                                                                           \
    const uint8_t* p1 = resolveOperand(e, 1, fp, stack);                                                 \
    const uint8_t* p2 = resolveOperand(e, 2, fp, stack);                                                 \
    if (!p1 || !p2) goto L_step;                                                                         \
    const T a = LOAD(p1), b = LOAD(p2); e = (TEST) ? &gStream[e->target] : e + 1; VELMOR_NEXT(); }
// Branches only read, so there is no dest to check and no slice check.
#define VELMOR_JUMP(N, T, LOAD, TEST)                                                                    \
  L_##N##_SS: { VELMOR_STACK(1) VELMOR_STACK(2) VELMOR_MIRROR()                                          \
    const T a = LOAD(VELMOR_S(1)), b = LOAD(VELMOR_S(2)); e = (TEST) ? &gStream[e->target] : e + 1; VELMOR_NEXT(); } \
  L_##N##_SK: { VELMOR_STACK(1) VELMOR_MIRROR()                                                          \
    const T a = LOAD(VELMOR_S(1)), b = LOAD(VELMOR_K(2)); e = (TEST) ? &gStream[e->target] : e + 1; VELMOR_NEXT(); } \
  L_##N##_KS: { VELMOR_STACK(2) VELMOR_MIRROR()                                                          \
    const T a = LOAD(VELMOR_K(1)), b = LOAD(VELMOR_S(2)); e = (TEST) ? &gStream[e->target] : e + 1; VELMOR_NEXT(); } \
  L_##N##_KK: { VELMOR_MIRROR()                                                                          \
    const T a = LOAD(VELMOR_K(1)), b = LOAD(VELMOR_K(2)); e = (TEST) ? &gStream[e->target] : e + 1; VELMOR_NEXT(); }

  VELMOR_JUMPG(JLTI, int32_t, loadInt, a < b)
  VELMOR_JUMPG(JLEI, int32_t, loadInt, a <= b)
  VELMOR_JUMPG(JEQI, int32_t, loadInt, a == b)
  VELMOR_JUMPG(JNEI, int32_t, loadInt, a != b)
  VELMOR_JUMPG(JLTF, float, loadFloat, a < b)
  VELMOR_JUMPG(JLEF, float, loadFloat, a <= b)
  VELMOR_JUMPG(JEQF, float, loadFloat, a == b)
  VELMOR_JUMPG(JNEF, float, loadFloat, a != b)
#undef VELMOR_JUMPG
  VELMOR_JUMP(JLTI, int32_t, loadInt, a < b)
  VELMOR_JUMP(JLEI, int32_t, loadInt, a <= b)
  VELMOR_JUMP(JEQI, int32_t, loadInt, a == b)
  VELMOR_JUMP(JNEI, int32_t, loadInt, a != b)
  VELMOR_JUMP(JLTF, float, loadFloat, a < b)
  VELMOR_JUMP(JLEF, float, loadFloat, a <= b)
  VELMOR_JUMP(JEQF, float, loadFloat, a == b)
  VELMOR_JUMP(JNEF, float, loadFloat, a != b)
#undef VELMOR_JUMP

L_call: {
  VELMOR_MIRROR()
  const int64_t frame = int64_t(fp) + loadInt(VELMOR_K(1));
  // An out-of-range frame goes to the reference step, which reports underflow or overflow.
  if (frame < 0 || frame >= kMaxFrameStart) goto L_step;
  // e[1] is the next entry or the sentinel, whose pc is the address after the CALL.
  storeInt(stack + frame, e[1].pc);   // the next instruction's address
  storeInt(stack + frame + 4, fp);
  fp = int32_t(frame);
  // Decode chose hCall only for a target below kCodeWords.
  VELMOR_GOTO(e->target);
}

L_callNative: {  // calls a native: other threads can run, and this one can be killed
  VELMOR_MIRROR()
  int frameBytes = 0;
  VelmorNativeFunction native = nativeFromAddress(e->target, &frameBytes);
  // Any failure here steps, and the reference step reports it exactly.
  if (!native) goto L_step;
  const int32_t offset = loadInt(VELMOR_K(2));
  uint8_t* frame = nullptr;
  if (offset >= 0) {
    const int64_t start = int64_t(fp) + offset;
    if (start < 0 || start >= kMaxFrameStart || start + frameBytes > kStackBytes) goto L_step;
    frame = stack + start;
  } else if (frameBytes > 0) {
    goto L_step;
  }
  const int32_t callPc = e->pc;   // the native may unload the program, and with it this entry
  // Set before the call, as the reference step does.
  t.pc = e[1].pc;
  t.fp = fp;
  ++nativeFunctionCallDepth;
  native(frame);
  --nativeFunctionCallDepth;
  if (nativeFunctionExceptionCode != 0) {
    const int code = nativeFunctionExceptionCode;
    error = nativeFunctionExceptionMessage;
    nativeFunctionExceptionCode = 0;
    nativeFunctionExceptionMessage.empty();
    if (t.handle == handle) t.pc = callPc;
    VELMOR_RETURN(code);
  }
  if (t.handle != handle || t.pc < 0) VELMOR_RETURN(eProcessTick_Yielded);   // the native ended this thread
  // The reference loop catches this address when it next steps; here it is checked before the
  // gWordEntry lookup.
  if (t.pc >= kCodeWords) {
    std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(t.pc));
    VELMOR_RETURN(fail(error, eProcessTick_InvalidPointer, message));
  }
  // Through reenter: the native may have unloaded this program and cleared its entries, or moved
  // fp.
  goto reenter;
}

L_ret: {
  // A frame outside the stack goes to the reference step for its message.
  if (fp < 0 || int64_t(fp) + 8 > kStackBytes) goto L_step;
  const int32_t ret = loadInt(stack + fp), saved = loadInt(stack + fp + 4);
  // The root frame's -1: the thread is finished.
  if (ret < 0) {
    t.pc = e->pc;
    t.fp = fp;
    killThread(ti);
    VELMOR_RETURN(eProcessTick_Finished);
  }
  velmorResetScratch();   // its dest is a constant
  // Leaves t as the reference step would: pc at the RET, fp already restored.
  if (ret >= kCodeWords) {
    t.pc = e->pc;
    t.fp = saved;
    std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(ret));
    VELMOR_RETURN(fail(error, eProcessTick_InvalidPointer, message));
  }
  fp = saved;
  VELMOR_GOTO(ret);
}
#undef VELMOR_RETURN
#undef VELMOR_NEXT
#undef VELMOR_SLICE
#undef VELMOR_GOTO
#undef VELMOR_STACK
#undef VELMOR_MIRROR
#undef VELMOR_S
#undef VELMOR_K
}
