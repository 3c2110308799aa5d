#pragma once
// VelmorVirtualMachine: the script virtual machine, static members only.
//
// The 32-bit VM address space. Scripts were compiled for 4-byte addresses, so
// every address a script holds (operand mode 5, fixup values, pointers in
// variables, `D` export values, object references, destructor and function
// values) is a 32-bit VM address, never a host pointer. vmToHost() is the
// only way from one to the other and checks the range of every access:
//   0x00000000-0x0000FFFF  invalid (null and small offsets from null)
//   kScratchBase           operand scratch: zeros (12 bytes), the word 1, immediates
//   kDataBase              the data segment, 16,384 bytes
//   kStackBase             the 32 thread stacks, 4,096 bytes each, back to back
//   kWindowBase            windows onto native variables (mapNativeWindow)
//   kObjectBase and up     object references: bit 31 set, bits 16-30 a slot of
//                          the object table, bits 0-15 the offset in the object
// Function values: 1..65,535 are code-heap word addresses; 65,537 + i is the
// native function of slot i of the native table. Strings sit in 4-byte slots
// as string handles (0 is the empty text): each names one reference to a text
// of String::fastMemoryPool that the machine handed to one slot. Any slot may
// read a live handle; only the slot it was handed to gives the reference back.
// A handle that names no live reference (made up, or released) reads as empty
// through the native API and fails a thread that uses it as a string.
//
// Running: a loaded program's code is decoded once, at the end of its load,
// into a stream of entries that the interpreter dispatches on; whatever an
// entry cannot do exactly goes through the reference step, which reads the
// canonical code words. So the code words of a loaded program are read-only
// until it is unloaded.
//
// Machine-wide invariants: programList[0] is "_native" from init to kill; the
// export table stays sorted by signed hash; a thread slot is free exactly
// when its pc is -1.

#include <cstdint>

#include "core/ql_string.h"
#include "core/remote_heap.h"
#include "framework/script_export.h"

class CInStream;
class CEntity;
class CDialogDatabaseEntry;
class VelmorProgram;
struct VelmorThread;
struct VelmorDestructorStackEntry;
struct VelmorCallStackEntry;
template <class T>
class Array;

// Results of running a thread.
enum EProcessTickResult {
  eProcessTick_Finished = 1,
  eProcessTick_Yielded = 0,
  eProcessTick_InvalidPointer = -2,
  eProcessTick_InstructionLimit = -3,
  eProcessTick_DivideByZero = -4,
  eProcessTick_StackOverflow = -5,
  eProcessTick_InvalidOpcode = -7,
  eProcessTick_ThreadFailure = -8,
  eProcessTick_NativeException = -10,
};

class VelmorVirtualMachine {
public:
  static constexpr int kMaxPrograms = 5;
  static constexpr int kMaxThreads = 32;
  static constexpr int kCodeWords = 65536;
  static constexpr int kDataBytes = 16384;
  static constexpr int kStackBytes = 4096;
  static constexpr int kMaxFrameStart = 4080;          // frames start below this stack offset
  static constexpr int kInstructionLimit = 10001;      // per processCurrentThread call
  static constexpr int kMaxNatives = 4096;
  static constexpr int kMaxWindows = 4096;
  static constexpr int kMaxObjects = 32767;
  static constexpr uint32_t kFirstValidAddress = 0x10000;
  static constexpr uint32_t kScratchBase = 0x00010000;
  static constexpr uint32_t kDataBase = 0x00020000;
  static constexpr uint32_t kStackBase = 0x00100000;
  static constexpr uint32_t kWindowBase = 0x01000000;
  static constexpr uint32_t kWindowEnd = 0x7FFF0000;
  static constexpr uint32_t kObjectBase = 0x80000000;
  static constexpr int32_t kFirstNativeAddress = 65537;

  // ---- start-up, programs (compiled programs) ----
  static void init();                                  // fatal "Out of memory" when a table fails
  static void kill();
  static bool isInitialized();
  static VelmorProgram* createProgram(const char* name, const char* parentName, String& error);
  static int findProgramByName(const char* name);      // index or -1, case-insensitive
  static void unloadProgramByIndex(int index);
  static int unloadProgramByName(const char* name);    // 1 unloaded, 0 none
  static void unloadAllUserPrograms();

  // ---- exports and native binding ----
  static VelmorExport* addExport(int program, int kind, const char* name, int32_t value, char* error = nullptr,
                                 int errorSize = 0);   // error buffer of errorSize bytes, or fatal
  static VelmorExport* findExport(const char* name);
  static VelmorExport* findExportByHash(int32_t hash);
  static VelmorExport* getExportForCodeAddress(int address);
  static void removeExportsOfProgram(int program);
  static void exportNativeFunction(const char* className, const char* declaration, VelmorNativeFunction fn);
  static void exportClass(const char* className, const char* parentClassName, int size);
  static void forwardDeclareClass(const char* className) {}
  static void exportEnum(const char* enumName) {}
  static void exportEnumValue(const char* enumName, const char* valueName, int value);
  // `address` is a VM address (mapNativeWindow gives one for native storage).
  static VelmorExport* exportGlobalVariable(const char* declaration, uint32_t address, VelmorProgram* program = nullptr,
                                            char* error = nullptr, int errorSize = 0);
  static void exportMemberVariable(const char* className, const char* declaration, int offset);
  static void nativeFunctionException(const char* message, int code);
  static CDialogDatabaseEntry* findDialogEntryByTag(const char* tag);
  static int exportCount();
  static const VelmorExport* exportTable();

  // ---- the address space ----
  static uint8_t* vmToHost(uint32_t address, uint32_t bytes);   // null when not wholly mapped
  static uint32_t mapNativeWindow(void* host, int bytes);       // fatal when the window table is full
  static void unmapNativeWindow(uint32_t address);
  static uint32_t registerObject(void* host, int bytes, CEntity* entity = nullptr);  // 0 when the table is full
  static void unregisterObject(uint32_t reference);            // the reference then maps to nothing
  static void* objectFromReference(uint32_t reference);        // null for null or stale references
  static CEntity* entityFromReference(uint32_t reference);
  static int32_t registerNative(VelmorNativeFunction fn, int frameBytes);   // the native's address
  static VelmorNativeFunction nativeFromAddress(int32_t address, int* frameBytes = nullptr);
  static uint32_t stackAddress(int threadIndex, int offset) { return kStackBase + uint32_t(threadIndex) * kStackBytes + uint32_t(offset); }

  // ---- string handles ----
  static bool isStringHandle(uint32_t handle);                 // 0 or a live handle
  static const char* stringText(uint32_t handle);              // "" for 0 or a handle naming no live text
  static uint32_t acquireString(const char* text);             // a handle held by native code (one reference)
  static void releaseString(uint32_t handle);                  // only a handle from acquireString
  // Slots: host view of a 4-byte slot. Assigning gives back the slot's old
  // reference when the machine handed it to this slot; a copied handle only borrows.
  static void assignStringSlot(uint8_t* slot, const char* text);
  static void assignStringSlotHandle(uint8_t* slot, uint32_t handle);  // a new reference to handle's text
  static void assignStringSlotJoined(uint8_t* slot, uint32_t first, uint32_t second);  // first's text + second's
  static const char* slotText(const uint8_t* slot);
  // 1 when the texts are equal ignoring letter case, 0 when not, -1 when
  // either handle is no string.
  static int stringsEqual(uint32_t first, uint32_t second);
  static void stringDestructor(uint8_t* frame);                // native: frame holds the VM address

  // ---- threads and the interpreter ----
  static int createThread(int address, int argumentSize, VelmorProgram* program, String& error);
  static int createThread(const char* functionName, int argumentSize, VelmorProgram* program, String& error);
  static void killThread(int index);
  static void killAllThreads();
  static int findThreadByHandle(int handle);
  static void beginTick(float frameTime);
  static int processTick(String& error);
  static int processCurrentThread(String& error);
  static int processThreadSynchronously(int index, String& error);
  static void destructVariable(const VelmorDestructorStackEntry& entry);
  static void setCurrentThread(int index);                     // -1: none (gTimeSlice to zeroTimeSlice)
  static void getCallStack(int index, Array<VelmorCallStackEntry>& lines);  // "%04X: %s", innermost first
  static VelmorThread& thread(int index);
  // The interpreter's two paths. stepInstruction runs the one instruction at
  // t.pc from the canonical code words and returns kStepContinue or a result;
  // runDecoded runs the thread from the decoded form,
  // handing stepInstruction whatever it does not execute itself. `budget`:
  // instructions left before the instruction limit fails the run.
  static constexpr int kStepContinue = 2;
  static int stepInstruction(VelmorThread& t, int index, int32_t handle, String& error);
  static int runDecoded(VelmorThread& t, int index, String& error, int& budget);
  static void decodeCode(int first, int count);   // after a load: the program's words as they now stand
  static void forgetDecodedCode(int first, int count);
  static bool decodedDispatch;                 // false: every instruction through stepInstruction
  static int lastInstructionCount;             // instructions the last processCurrentThread ran
  static int32_t stringDestructorAddress();

  // ---- machine state ----
  static uint16_t* code;                       // kCodeWords words
  static uint8_t* data;                        // kDataBytes bytes
  static CRemoteHeap vmCodeHeap;
  static CRemoteHeap vmDataHeap;
  static VelmorProgram* programList[kMaxPrograms];
  static int programCount;
  static VelmorThread* threadList;             // kMaxThreads
  static int currentThreadIndex;
  static float* gTimeSlice;                    // host view of the running thread's slice
  static uint32_t gTimeSliceReference;         // the same as a VM address (the "@float gTimeSlice" word)
  static float zeroTimeSlice;
  static uint32_t zeroTimeSliceAddress;        // VM address of zeroTimeSlice
  static int32_t nextHandle;
  static int32_t nativeFunctionCallDepth;
  static int32_t nativeFunctionExceptionCode;
  static FastString nativeFunctionExceptionMessage;
  static VelmorSpecialVariable specialVariableList[VELMOR_MAX_SPECIAL_VARIABLES];
  static int specialVariableCount;
};
