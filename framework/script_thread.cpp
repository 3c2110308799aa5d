// Script threads, scheduling and the interpreter loop.
#include "framework/script_thread.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/debug_stream.h"
#include "core/fatal.h"
#include "core/qlarray.h"
#include "core/string_utils.h"
#include "framework/entity.h"
#include "framework/game_base.h"
#include "framework/script_opcodes.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

void velmorResetScratch();
uint8_t* velmorScratchHost(uint32_t offset, uint32_t bytes);
extern const uint32_t kVelmorScratchBytes;
const uint32_t kVelmorScratchBytes = 64;

namespace {

// Operand scratch, mapped at kScratchBase: `zero` (16 bytes of zeros), `one`,
// then workDest, workSrc1, workSrc2, then zeros so that a 12-byte read from
// any word stays inside.
constexpr uint32_t kZeroOffset = 0, kOneOffset = 16, kWorkOffset = 20;
uint8_t gScratch[kVelmorScratchBytes];

constexpr uint32_t kMarkerAddress = 0xFFFFFFF0u;
constexpr uint32_t kTryHandlerMarker = 0xFFFFFFFFu;   // -1
constexpr uint32_t kTryFrameMarker = 0xFFFFFFFEu;     // -2

// Bytes each operand of each opcode reads or writes (dest, src1, src2); 0: unused.
struct OperandSizes { uint8_t size[3]; };
constexpr OperandSizes sizesOf(int op) {
  switch (op) {
    case VOP_RET: case VOP_INVALID2: return {{0, 0, 0}};
    case VOP_FRAME: case VOP_DESTRUCT: case VOP_DESTRUCTSTR: case VOP_TRY: case VOP_ENDTRY: return {{4, 0, 0}};
    case VOP_MOV: case VOP_MOVS: case VOP_F2I: case VOP_I2F: case VOP_I2S: case VOP_F2S: case VOP_B2S: return {{4, 4, 0}};
    case VOP_MOVV: return {{12, 12, 0}};
    case VOP_V2S: return {{4, 12, 0}};
    case VOP_LEA: return {{4, 0, 0}};
    case VOP_ADDV: case VOP_SUBV: return {{12, 12, 12}};
    case VOP_MULVF: case VOP_DIVVF: return {{12, 12, 4}};
    case VOP_DOT: case VOP_JEQV: case VOP_JNEV: case VOP_SEQV: case VOP_SNEV: return {{4, 12, 12}};
    case VOP_CONSTRUCTSTR: return {{4, 4, 0}};
    case VOP_ALLOCTHREAD: return {{8, 4, 4}};
    default: return {{4, 4, 4}};
  }
}

const char* const kOperandName[3] = {"dest", "src1", "src2"};

int fail(String& error, int code, const char* message) {
  error = message;
  return code;
}

int32_t loadInt(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
uint32_t loadWord(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
float loadFloat(const uint8_t* p) { float v; std::memcpy(&v, p, 4); return v; }
void storeInt(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void storeFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
bool loadBool(const uint8_t* p) { return p[0] != 0; }   // low 8 bits of the little-endian word

// floor, then to int; NaN gives 0 and values beyond the int range saturate.
int32_t floatToInt(float f) {
  if (std::isnan(f)) return 0;
  double d = std::floor(double(f));
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// The message for the first source operand that holds no string handle, or null.
const char* badStrings(const uint8_t* s1, const uint8_t* s2) {
  if (!VelmorVirtualMachine::isStringHandle(loadWord(s1))) return "Invalid string in src1 operand";
  if (!VelmorVirtualMachine::isStringHandle(loadWord(s2))) return "Invalid string in src2 operand";
  return nullptr;
}

void pushDestructor(VelmorDestructorStackEntry* stack, int32_t& count, int capacity, uint32_t address, int32_t destructor,
                    const char* fullMessage, const char* programName) {
  if (count >= capacity) {
    if (programName) GTFO(fullMessage, programName);
    GTFO("%s", fullMessage);
  }
  stack[count++] = {address, destructor};
}

}  // namespace

void velmorResetScratch() {
  std::memset(gScratch, 0, sizeof gScratch);
  storeInt(gScratch + kOneOffset, 1);
}

uint8_t* velmorScratchHost(uint32_t offset, uint32_t bytes) { return gScratch + offset; }

void VelmorThread::setFree() {
  program = nullptr;
  pc = -1;
  fp = 0;
  timeSlice = 0.0f;
  destructorCount = 0;
  handle = 0;
  startFunction = -1;
}

VelmorThread& VM::thread(int index) { return threadList[index]; }

// ---- thread table ---------------------------------------------------------------

void VM::setCurrentThread(int index) {
  currentThreadIndex = index;
  if (index < 0) {
    zeroTimeSlice = 0.0f;
    gTimeSlice = &zeroTimeSlice;
    gTimeSliceReference = zeroTimeSliceAddress;
  } else {
    gTimeSlice = &threadList[index].timeSlice;
    gTimeSliceReference = threadList[index].timeSliceAddress;
  }
}

int VM::createThread(int address, int argumentSize, VelmorProgram* program, String& error) {
  int index = -1;
  for (int i = 0; i < kMaxThreads && index < 0; ++i)
    if (!threadList[i].isActive()) index = i;
  if (index < 0) {
    for (int i = 0; i < kMaxThreads; ++i) {
      Array<VelmorCallStackEntry> lines;
      getCallStack(i, lines);
      for (int l = 0; l < lines.n(); ++l) gOutStreamDebug.printf("%s\n", lines[l].text);
    }
    error = "Too many threads already active.  (See debug output for list of active threads)";
    return -1;
  }
  if (argumentSize < 0 || argumentSize >= kMaxFrameStart) {
    error.printf("Invalid argument frame size %d", argumentSize);
    return -1;
  }
  VelmorThread& t = threadList[index];
  t.program = program;
  t.pc = address;
  t.startFunction = address;
  t.fp = argumentSize;
  std::memset(t.stack, 0, size_t(argumentSize));
  storeInt(t.stack + argumentSize, -1);
  storeInt(t.stack + argumentSize + 4, -1);
  t.timeSlice = 0.0f;
  t.destructorCount = 0;
  t.handle = ++nextHandle;
  return index;
}

int VM::createThread(const char* functionName, int argumentSize, VelmorProgram* program, String& error) {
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
  if (index < 0 || index >= kMaxThreads) return;
  VelmorThread& t = threadList[index];
  while (t.destructorCount > 0) destructVariable(t.destructors[--t.destructorCount]);
  t.setFree();
}

void VM::killAllThreads() {
  if (!threadList) return;
  for (int i = 0; i < kMaxThreads; ++i)
    if (threadList[i].isActive()) killThread(i);
}

int VM::findThreadByHandle(int handle) {
  if (handle == 0 || !threadList) return -1;
  for (int i = 0; i < kMaxThreads; ++i)
    if (threadList[i].handle == handle) return i;
  return -1;
}

void VM::beginTick(float frameTime) {
  setCurrentThread(-1);
  for (int i = 0; i < kMaxThreads; ++i)
    if (threadList[i].isActive()) threadList[i].timeSlice = frameTime;
}

void VM::getCallStack(int index, Array<VelmorCallStackEntry>& lines) {
  const VelmorThread& t = threadList[index];
  int pc = t.pc, fp = t.fp;
  for (int depth = 0; fp >= 0 && (fp & 3) == 0 && fp + 8 <= kStackBytes && pc >= 0 && depth < kStackBytes / 8; ++depth) {
    VelmorCallStackEntry& line = lines.add();
    VelmorExport* e = getExportForCodeAddress(pc);
    const char* owner = e && e->program < programCount ? programList[e->program]->name : "???";
    std::snprintf(line.text, sizeof line.text, "%04X: %.240s", unsigned(pc), owner);
    pc = loadInt(t.stack + fp);
    fp = loadInt(t.stack + fp + 4);
  }
}

// ---- running ----------------------------------------------------------------------

int VM::processTick(String& error) {
  int start = currentThreadIndex < 0 ? 0 : currentThreadIndex;
  for (;;) {
    setCurrentThread(-1);
    int found = -1;
    for (int k = 0; k < kMaxThreads && found < 0; ++k) {
      int i = (start + k) % kMaxThreads;
      if (threadList[i].isActive() && threadList[i].timeSlice > 0.0f) found = i;
    }
    if (found < 0) return 0;
    setCurrentThread(found);
    int result = processCurrentThread(error);
    if (result >= 0) {
      start = found;
      continue;
    }
    Array<VelmorCallStackEntry> lines;
    getCallStack(found, lines);
    for (int l = 0; l < lines.n(); ++l) gOutStreamDebug.printf("%s\n", lines[l].text);
    error += "\n";
    if (lines.n() > 0) error += lines[0].text;
    if (gGameBase) gGameBase->reportScriptException(error);
    return result;
  }
}

int VM::processThreadSynchronously(int index, String& error) {
  int previous = currentThreadIndex;
  setCurrentThread(index);
  threadList[index].timeSlice = gameBaseFrameTime();
  int result = processCurrentThread(error);
  setCurrentThread(previous);
  if (result == 0) error = "Thread did not complete immediately, idle() was called.";
  return result;
}

void VM::destructVariable(const VelmorDestructorStackEntry& entry) {
  if (entry.address >= kMarkerAddress) return;
  if (entry.destructor > 65536) {
    VelmorNativeFunction fn = nativeFromAddress(entry.destructor);
    if (!fn) return;   // a value that names no native destroys nothing
    uint8_t frame[4 + kVelmorStackGuard] = {};
    std::memcpy(frame, &entry.address, 4);
    fn(frame);
    return;
  }
  String error;
  int index = createThread(entry.destructor, 4, nullptr, error);
  if (index < 0) GTFO("VelmorProgram::destructVariable - can't create thread.  %s", static_cast<const char*>(error));
  std::memcpy(threadList[index].stack, &entry.address, 4);
  int handle = threadList[index].handle;
  int result = processThreadSynchronously(index, error);
  if (threadList[index].handle == handle) killThread(index);
  if (result == 0) GTFO("VelmorProgram::destructVariable - thread didn't finish immediately, and entered idle state");
  if (result < 0) GTFO("VelmorProgram::destructVariable - thread didn't complete successfully.  %s", static_cast<const char*>(error));
}

int VM::processCurrentThread(String& error) {
  if (currentThreadIndex < 0) return 0;
  const int ti = currentThreadIndex;
  VelmorThread& t = threadList[ti];
  const int32_t handle = t.handle;
  char message[300];
  for (int executed = 0;; ++executed) {
    if (!(t.timeSlice > 0.0f) || t.pc < 0) return 0;
    if (executed >= kInstructionLimit) return fail(error, eProcessTick_InstructionLimit, "Infinite loop.  (Missing idle() call?)");
    const int pc = t.pc;
    if (pc >= kCodeWords) {
      std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(pc));
      return fail(error, eProcessTick_InvalidPointer, message);
    }
    const uint16_t word = code[pc];
    const int op = word & 0x7F;
    const int length = velmorInstructionLength(word);
    if (op >= VOP_COUNT || op == VOP_INVALID2) {
      std::snprintf(message, sizeof message, "Invalid opcode %d", op);
      return fail(error, eProcessTick_InvalidOpcode, message);
    }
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
      const uint16_t w0 = extra >= 1 ? code[w] : 0, w1 = extra == 2 ? code[w + 1] : 0;
      const uint32_t wide = uint32_t(w0) << 16 | w1;
      int64_t stackOffset = -1;
      bool onStack = false;
      switch (mode[k]) {
        case 0: a = kScratchBase + kZeroOffset; break;
        case 1: a = kScratchBase + kOneOffset; break;
        case 2: storeInt(gScratch + kWorkOffset + 4 * k, int16_t(w0)); a = kScratchBase + kWorkOffset + 4 * k; break;
        case 3: stackOffset = int64_t(t.fp) + int16_t(w0); onStack = true; break;
        case 4: storeInt(gScratch + kWorkOffset + 4 * k, int32_t(wide)); a = kScratchBase + kWorkOffset + 4 * k; break;
        case 5: a = wide; break;
        case 6: stackOffset = int64_t(t.fp) + int32_t(wide); onStack = true; break;
        case 7: stackOffset = int64_t(t.fp) + int16_t(w0); break;
      }
      if (mode[k] == 7 || onStack) {
        int64_t bytes = mode[k] == 7 ? 4 : (sizes.size[k] ? sizes.size[k] : 4);
        if (stackOffset < 0) {
          std::snprintf(message, sizeof message, "Stack underflow in %s operand", kOperandName[k]);
          return fail(error, eProcessTick_StackOverflow, message);
        }
        if (stackOffset + bytes > kStackBytes) {
          std::snprintf(message, sizeof message, "Stack overflow in %s operand", kOperandName[k]);
          return fail(error, eProcessTick_StackOverflow, message);
        }
        a = stackAddress(ti, int(stackOffset));
        if (mode[k] == 7) {
          uint32_t pointer = loadWord(t.stack + stackOffset);
          a = pointer ? pointer + uint32_t(int32_t(int16_t(w1))) : 0;
        }
      }
      addr[k] = a;
      w += kVelmorModeExtraWords[mode[k]];
    }
    // Host views of every operand the opcode uses; an unmapped address fails.
    uint8_t* p[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k) {
      if (!sizes.size[k]) continue;
      p[k] = addr[k] >= kFirstValidAddress ? vmToHost(addr[k], sizes.size[k]) : nullptr;
      if (!p[k]) {
        std::snprintf(message, sizeof message, "Invalid pointer in %s operand", kOperandName[k]);
        return fail(error, eProcessTick_InvalidPointer, message);
      }
    }
    uint8_t* d = p[0];
    const uint8_t* s1 = p[1];
    const uint8_t* s2 = p[2];
    int64_t next = pc + length;
    auto jump = [&](bool taken) {
      if (taken) next = int64_t(pc) + loadInt(d);
    };
    auto vec = [](const uint8_t* v, int i) { return loadFloat(v + 4 * i); };

    switch (op) {
      case VOP_RET: {
        if (t.fp < 0 || t.fp + 8 > kStackBytes)
          return fail(error, eProcessTick_StackOverflow, t.fp < 0 ? "Stack underflow" : "Stack overflow");
        int32_t ret = loadInt(t.stack + t.fp);
        int32_t saved = loadInt(t.stack + t.fp + 4);
        if (ret < 0) {
          killThread(ti);
          return eProcessTick_Finished;
        }
        t.fp = saved;
        next = ret;
        break;
      }
      case VOP_FRAME:
        if (int64_t(t.fp) + loadInt(d) >= kMaxFrameStart) return fail(error, eProcessTick_StackOverflow, "Stack overflow");
        break;
      case VOP_DESTRUCT:
      case VOP_DESTRUCTSTR: {
        if (op == VOP_DESTRUCTSTR) assignStringSlotHandle(d, 0);
        VelmorDestructorStackEntry entry;
        if (mode[0] == 5) {
          if (!t.program) break;
          VelmorProgram& prog = *t.program;
          if (prog.staticDestructorCount <= 0 || prog.staticDestructors[prog.staticDestructorCount - 1].address != addr[0])
            GTFO("Program %s destructor stack mismatch", prog.name);
          entry = prog.staticDestructors[--prog.staticDestructorCount];
        } else {
          if (t.destructorCount <= 0 || t.destructors[t.destructorCount - 1].address != addr[0])
            GTFO("Thread destructor stack mismatch");
          entry = t.destructors[--t.destructorCount];
        }
        t.pc = int32_t(next);   // a script destructor runs other threads; keep this one consistent
        if (op == VOP_DESTRUCT) destructVariable(entry);
        if (t.handle != handle) return eProcessTick_Yielded;
        break;
      }
      case VOP_TRY:
        if (t.destructorCount + 2 > kVelmorThreadDestructors) GTFO("Thread destructor stack full.");
        t.destructors[t.destructorCount++] = {kTryHandlerMarker, int32_t(pc + int64_t(loadInt(d)))};
        t.destructors[t.destructorCount++] = {kTryFrameMarker, t.fp};
        break;
      case VOP_ENDTRY: {
        int n = t.destructorCount;
        if (n < 2 || t.destructors[n - 1].address != kTryFrameMarker || t.destructors[n - 1].destructor != t.fp ||
            t.destructors[n - 2].address != kTryHandlerMarker ||
            t.destructors[n - 2].destructor != int32_t(pc + int64_t(loadInt(d))))
          GTFO("Thread destructor stack mismatch on ENDTRY");
        t.destructorCount -= 2;
        break;
      }
      case VOP_MOV: std::memmove(d, s1, 4); break;
      case VOP_MOVV: std::memmove(d, s1, 12); break;
      case VOP_MOVS:
        if (!isStringHandle(loadWord(s1))) return fail(error, eProcessTick_InvalidPointer, "Invalid string in src1 operand");
        assignStringSlotHandle(d, loadWord(s1));
        break;
      case VOP_F2I: storeInt(d, floatToInt(loadFloat(s1))); break;
      case VOP_I2F: storeFloat(d, float(loadInt(s1))); break;
      case VOP_I2S: assignStringSlot(d, FastString("%d", loadInt(s1))); break;
      case VOP_F2S: assignStringSlot(d, FastString("%g", double(loadFloat(s1)))); break;
      case VOP_B2S: assignStringSlot(d, loadBool(s1) ? "true" : "false"); break;
      case VOP_V2S:
        assignStringSlot(d, FastString("{%g, %g, %g}", double(vec(s1, 0)), double(vec(s1, 1)), double(vec(s1, 2))));
        break;
      case VOP_LEA: storeInt(d, int32_t(addr[1])); break;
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
        if (op == VOP_MULVF) scale = loadFloat(s2);
        if (op == VOP_DIVVF) {
          if (loadFloat(s2) == 0.0f) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
          scale = 1.0f / loadFloat(s2);
        }
        for (int i = 0; i < 3; ++i)
          r[i] = op == VOP_ADDV ? vec(s1, i) + vec(s2, i) : op == VOP_SUBV ? vec(s1, i) - vec(s2, i) : vec(s1, i) * scale;
        std::memcpy(d, r, 12);
        break;
      }
      case VOP_ADDS: {
        if (const char* bad = badStrings(s1, s2)) return fail(error, eProcessTick_InvalidPointer, bad);
        FastString sum;
        sum = stringText(loadWord(s1));
        sum += stringText(loadWord(s2));
        assignStringSlot(d, sum);
        break;
      }
      case VOP_DOT:
        storeFloat(d, vec(s1, 0) * vec(s2, 0) + vec(s1, 1) * vec(s2, 1) + vec(s1, 2) * vec(s2, 2));
        break;
      case VOP_DIVI: {
        int32_t a = loadInt(s1), b = loadInt(s2);
        if (b == 0) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        storeInt(d, (a == INT32_MIN && b == -1) ? INT32_MIN : a / b);   // the quotient wraps
        break;
      }
      case VOP_DIVF:
        if (loadFloat(s2) == 0.0f) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        storeFloat(d, loadFloat(s1) / loadFloat(s2));
        break;
      case VOP_MODI: {
        int64_t a = loadInt(s1), b = loadInt(s2);
        if (b == 0) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
        if (a < 0) a = b - ((-a) % b);
        storeInt(d, int32_t(a % b));
        break;
      }
      case VOP_MODF: {
        float a = loadFloat(s1), b = loadFloat(s2);
        if (b == 0.0f) return fail(error, eProcessTick_DivideByZero, "Divide by zero");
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
        int type = (op >= VOP_SEQI) ? (op >= VOP_SNEI ? op - VOP_SNEI : op - VOP_SEQI) : (op >= VOP_JNEI ? op - VOP_JNEI : op - VOP_JEQI);
        bool equal = false;
        switch (type) {
          case 0: equal = loadInt(s1) == loadInt(s2); break;
          case 1: equal = loadFloat(s1) == loadFloat(s2); break;
          case 2: equal = vec(s1, 0) == vec(s2, 0) && vec(s1, 1) == vec(s2, 1) && vec(s1, 2) == vec(s2, 2); break;
          case 3:
            if (const char* bad = badStrings(s1, s2)) return fail(error, eProcessTick_InvalidPointer, bad);
            equal = __qel_stricmp(stringText(loadWord(s1)), stringText(loadWord(s2))) == 0;
            break;
          default: equal = loadBool(s1) == loadBool(s2); break;
        }
        bool wantEqual = (op >= VOP_JEQI && op < VOP_JNEI) || (op >= VOP_SEQI && op < VOP_SNEI);
        if (op < VOP_SLTI) jump(equal == wantEqual);
        else storeInt(d, equal == wantEqual ? 1 : 0);
        break;
      }
      case VOP_SLTI: storeInt(d, loadInt(s1) < loadInt(s2)); break;
      case VOP_SLTF: storeInt(d, loadFloat(s1) < loadFloat(s2)); break;
      case VOP_SLEI: storeInt(d, loadInt(s1) <= loadInt(s2)); break;
      case VOP_SLEF: storeInt(d, loadFloat(s1) <= loadFloat(s2)); break;
      case VOP_CALL: {  // may call a native: other threads can run, and this one can be killed
        uint32_t function = loadWord(d);
        if (function == 0) return fail(error, eProcessTick_InvalidPointer, "Call of NULL function");
        if (function <= 65536) {
          int64_t frame = int64_t(t.fp) + loadInt(s1);
          if (frame >= kMaxFrameStart) return fail(error, eProcessTick_StackOverflow, "Stack overflow calling VM function");
          if (frame < 0) return fail(error, eProcessTick_StackOverflow, "Stack underflow calling VM function");
          if (function >= uint32_t(kCodeWords)) {
            std::snprintf(message, sizeof message, "Invalid code address 0x%X", function);
            return fail(error, eProcessTick_InvalidPointer, message);
          }
          storeInt(t.stack + frame, int32_t(next));
          storeInt(t.stack + frame + 4, t.fp);
          t.fp = int32_t(frame);
          next = function;
          break;
        }
        int frameBytes = 0;
        VelmorNativeFunction native = nativeFromAddress(int32_t(function), &frameBytes);
        if (!native) {
          std::snprintf(message, sizeof message, "Invalid native function address 0x%X", function);
          return fail(error, eProcessTick_InvalidPointer, message);
        }
        int32_t offset = loadInt(s2);
        uint8_t* frame = nullptr;
        if (offset >= 0) {
          int64_t start = int64_t(t.fp) + offset;
          if (start >= kMaxFrameStart || start + frameBytes > kStackBytes)
            return fail(error, eProcessTick_StackOverflow, "Stack overflow calling native function");
          if (start < 0) return fail(error, eProcessTick_StackOverflow, "Stack underflow calling native function");
          frame = t.stack + start;
        } else if (frameBytes > 0) {
          // Its declaration gives it arguments or a result: it would read through nothing.
          return fail(error, eProcessTick_InvalidPointer, "Invalid pointer in src2 operand");
        }
        t.pc = int32_t(next);
        ++nativeFunctionCallDepth;
        native(frame);
        --nativeFunctionCallDepth;
        if (nativeFunctionExceptionCode != 0) {
          int code = nativeFunctionExceptionCode;
          error = nativeFunctionExceptionMessage;
          nativeFunctionExceptionCode = 0;
          nativeFunctionExceptionMessage.empty();
          if (t.handle == handle) t.pc = pc;
          return code;
        }
        if (t.handle != handle || t.pc < 0) return eProcessTick_Yielded;   // the native ended this thread
        next = t.pc;
        break;
      }
      case VOP_PUSHDTOR:
      case VOP_CONSTRUCTSTR: {
        int32_t destructor = op == VOP_PUSHDTOR ? loadInt(s2) : stringDestructorAddress();
        if (op == VOP_CONSTRUCTSTR) storeInt(d, 0);   // fresh storage: nothing to release
        if (mode[0] == 5) {
          if (!t.program) break;
          VelmorProgram& prog = *t.program;
          pushDestructor(prog.staticDestructors, prog.staticDestructorCount, VelmorProgram::kMaxStaticDestructors, addr[0],
                         destructor, "Program %s destructor stack full.  Too many statically-allocated variables", prog.name);
          break;
        }
        int32_t target = loadInt(s1);
        int index = target == 0 ? ti : findThreadByHandle(target);
        if (index < 0) {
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
        storeInt(d, entity && entity->isOfTypeHash(loadInt(s2)) ? int32_t(reference) : 0);
        break;
      }
      case VOP_ALLOCTHREAD: {
        String threadError;
        int index = createThread(loadInt(s1), loadInt(s2), t.program, threadError);
        if (index < 0) {
          error.printf("ALLOCTHREAD failed.  %s", static_cast<const char*>(threadError));
          return eProcessTick_ThreadFailure;
        }
        storeInt(d, threadList[index].handle);
        storeInt(d + 4, int32_t(stackAddress(index, 0)));
        break;
      }
      default:
        break;
    }
    if (mode[0] <= 1) velmorResetScratch();   // a store into the constants must not stick
    if (next < 0 || next >= kCodeWords) {
      std::snprintf(message, sizeof message, "Invalid code address 0x%X", unsigned(next));
      return fail(error, eProcessTick_InvalidPointer, message);
    }
    t.pc = int32_t(next);
  }
}
