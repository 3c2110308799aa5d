// Machine start-up and shut-down, the program list, the 32-bit address space
// and string handles.
#include "framework/script_vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/string_utils.h"
#include "framework/entity.h"
#include "framework/script_program.h"
#include "framework/script_string_refs.h"
#include "framework/script_thread.h"

uint16_t* VelmorVirtualMachine::code = nullptr;
uint8_t* VelmorVirtualMachine::data = nullptr;
CRemoteHeap VelmorVirtualMachine::vmCodeHeap;
CRemoteHeap VelmorVirtualMachine::vmDataHeap;
VelmorProgram* VelmorVirtualMachine::programList[kMaxPrograms] = {};
int VelmorVirtualMachine::programCount = 0;
VelmorThread* VelmorVirtualMachine::threadList = nullptr;
int VelmorVirtualMachine::currentThreadIndex = -1;
float VelmorVirtualMachine::zeroTimeSlice = 0.0f;
float* VelmorVirtualMachine::gTimeSlice = &VelmorVirtualMachine::zeroTimeSlice;
uint32_t VelmorVirtualMachine::gTimeSliceReference = 0;
uint32_t VelmorVirtualMachine::zeroTimeSliceAddress = 0;
int32_t VelmorVirtualMachine::nextHandle = 0;
int32_t VelmorVirtualMachine::nativeFunctionCallDepth = 0;
int32_t VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
FastString VelmorVirtualMachine::nativeFunctionExceptionMessage;

// Defined in script_export.cpp and script_thread.cpp.
void velmorAllocExportTable();
void velmorFreeExportTable();
void velmorInitNativeProgram();
void velmorResetScratch();
void velmorRenumberProgramExports(int from, int to);
uint8_t* velmorScratchHost(uint32_t offset, uint32_t bytes);
extern const uint32_t kVelmorScratchBytes;
void velmorAllocStringRefs();
void velmorFreeStringRefs();
void velmorAllocDecoded();
void velmorFreeDecoded();

namespace {

struct NativeWindow {
  uint32_t address;
  uint32_t bytes;
  uint8_t* host;    // null once unmapped
};
struct NativeSlot {
  VelmorNativeFunction fn;
  int frameBytes;
};
struct ObjectSlot {
  void* host;       // null when free
  uint32_t bytes;
  CEntity* entity;
};

NativeWindow* gWindows = nullptr;   // sorted by address (handed out in rising order)
int gWindowCount = 0;
uint32_t gNextWindowAddress = VelmorVirtualMachine::kWindowBase;
NativeSlot* gNatives = nullptr;
int gNativeCount = 0;
ObjectSlot* gObjects = nullptr;     // slot 0 unused; slot i is reference kObjectBase | i << 16
int* gFreeObjects = nullptr;        // FIFO of free slots, so a released slot is reused last
int gFreeHead = 0, gFreeCount = 0;
bool gInitialized = false;

template <class T>
T* allocTable(int count) {
  T* table = new (std::nothrow) T[size_t(count)]();
  if (!table) GTFO("Out of memory");
  return table;
}

bool sameName(const char* a, const char* b) { return __qel_stricmp(a, b) == 0; }

// Base name of a path relative to the world folder: folders and extension dropped.
void baseName(const char* path, char* out, int outSize) {
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') start = p + 1;
  int n = 0;
  for (const char* p = start; *p && n < outSize - 1; ++p) out[n++] = *p;
  out[n] = 0;
  char* dot = std::strrchr(out, '.');
  if (dot && dot != out) *dot = 0;
}

}  // namespace

// ---- start-up and shut-down --------------------------------------------------

void VelmorVirtualMachine::init() {
  if (gInitialized) return;
  String::initFastHeap();
  velmorAllocExportTable();
  code = allocTable<uint16_t>(kCodeWords);
  data = allocTable<uint8_t>(kDataBytes);
  threadList = allocTable<VelmorThread>(kMaxThreads);
  gWindows = allocTable<NativeWindow>(kMaxWindows);
  gNatives = allocTable<NativeSlot>(kMaxNatives);
  gObjects = allocTable<ObjectSlot>(kMaxObjects + 1);
  gFreeObjects = allocTable<int>(kMaxObjects);
  gWindowCount = 0;
  gNextWindowAddress = kWindowBase;
  gNativeCount = 0;
  gFreeHead = 0;
  gFreeCount = kMaxObjects;
  for (int i = 0; i < kMaxObjects; ++i) gFreeObjects[i] = i + 1;
  vmCodeHeap.init(1, kCodeWords - 1, 1, 10);
  vmDataHeap.init(4, kDataBytes - 4, 4, 10);
  velmorAllocStringRefs();
  velmorAllocDecoded();
  velmorResetScratch();
  gInitialized = true;
  for (int i = 0; i < kMaxThreads; ++i) {
    threadList[i].setFree();
    threadList[i].timeSliceAddress = mapNativeWindow(&threadList[i].timeSlice, 4);
  }
  zeroTimeSlice = 0.0f;
  zeroTimeSliceAddress = mapNativeWindow(&zeroTimeSlice, 4);
  gTimeSliceReference = zeroTimeSliceAddress;
  currentThreadIndex = -1;
  gTimeSlice = &zeroTimeSlice;
  nextHandle = 0;
  nativeFunctionCallDepth = 0;
  nativeFunctionExceptionCode = 0;
  nativeFunctionExceptionMessage.empty();
  programCount = 0;
  // The string destructor takes native slot 0, so its address is fixed.
  registerNative(&stringDestructor, 4);
  velmorInitNativeProgram();
}

void VelmorVirtualMachine::kill() {
  if (!gInitialized) return;
  while (programCount > 0) unloadProgramByIndex(programCount - 1);
  killAllThreads();
  velmorFreeExportTable();
  velmorFreeStringRefs();
  velmorFreeDecoded();
  nativeFunctionExceptionMessage.empty();
  vmCodeHeap.kill();
  vmDataHeap.kill();
  delete[] code;
  delete[] data;
  delete[] threadList;
  delete[] gWindows;
  delete[] gNatives;
  delete[] gObjects;
  delete[] gFreeObjects;
  code = nullptr;
  data = nullptr;
  threadList = nullptr;
  gWindows = nullptr;
  gNatives = nullptr;
  gObjects = nullptr;
  gFreeObjects = nullptr;
  currentThreadIndex = -1;
  gTimeSlice = &zeroTimeSlice;
  gInitialized = false;
}

bool VelmorVirtualMachine::isInitialized() { return gInitialized; }

// ---- programs ----------------------------------------------------------------

VelmorProgram* VelmorVirtualMachine::createProgram(const char* name, const char* parentName, String& error) {
  if (!name || !*name) {
    error = "Program must have a name";
    return nullptr;
  }
  char base[256];
  baseName(name, base, sizeof base);
  if (findProgramByName(base) >= 0) {
    error = "Program already loaded";
    return nullptr;
  }
  const char* parent = (parentName && *parentName) ? parentName : "_native";
  if (programCount > 0 && findProgramByName(parent) < 0) {
    error.printf("Parent program '%s' not loaded", parent);
    return nullptr;
  }
  if (programCount >= kMaxPrograms) {
    error.printf("Max number of programs (%d) reached", kMaxPrograms);
    return nullptr;
  }
  VelmorProgram* program = new (std::nothrow) VelmorProgram;
  if (!program) {
    error = "Out of memory";
    return nullptr;
  }
  // Both always terminated: the base name fits the field exactly; a longer
  // parent name keeps its first 255 characters.
  std::snprintf(program->name, sizeof program->name, "%s", base);
  std::snprintf(program->parentName, sizeof program->parentName, "%.*s", int(sizeof program->parentName - 1), parent);
  program->index = programCount;
  programList[programCount++] = program;
  return program;
}

int VelmorVirtualMachine::findProgramByName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < programCount; ++i)
    if (sameName(programList[i]->name, name)) return i;
  return -1;
}

void VelmorVirtualMachine::unloadProgramByIndex(int index) {
  if (index < 0 || index >= programCount) return;
  VelmorProgram* program = programList[index];
  // Children first, each with its own descendants; the list shifts as they go.
  for (int i = index + 1; i < programCount;) {
    if (sameName(programList[i]->parentName, program->name)) unloadProgramByIndex(i);
    else ++i;
  }
  index = program->index;
  program->freeMemory();
  delete program;
  for (int i = index; i + 1 < programCount; ++i) {
    programList[i] = programList[i + 1];
    velmorRenumberProgramExports(i + 1, i);   // exports follow their program's new index
    programList[i]->index = i;
  }
  programList[--programCount] = nullptr;
}

int VelmorVirtualMachine::unloadProgramByName(const char* name) {
  int index = findProgramByName(name);
  if (index < 0) return 0;
  unloadProgramByIndex(index);
  return 1;
}

void VelmorVirtualMachine::unloadAllUserPrograms() {
  while (programCount > 1) unloadProgramByIndex(programCount - 1);
}

// ---- the address space -----------------------------------------------------------

uint8_t* VelmorVirtualMachine::vmToHost(uint32_t address, uint32_t bytes) {
  if (!gInitialized || address < kFirstValidAddress) return nullptr;
  uint64_t end = uint64_t(address) + bytes;
  if (address >= kObjectBase) {
    uint32_t slot = (address >> 16) & 0x7FFF;
    uint32_t offset = address & 0xFFFF;
    if (slot == 0 || slot > uint32_t(kMaxObjects)) return nullptr;
    const ObjectSlot& object = gObjects[slot];
    if (!object.host || uint64_t(offset) + bytes > object.bytes) return nullptr;
    return static_cast<uint8_t*>(object.host) + offset;
  }
  if (address >= kWindowBase) {
    int lo = 0, hi = gWindowCount - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      const NativeWindow& w = gWindows[mid];
      if (address < w.address) hi = mid - 1;
      else if (address >= w.address + w.bytes) lo = mid + 1;
      else {
        if (!w.host || end > uint64_t(w.address) + w.bytes) return nullptr;
        return w.host + (address - w.address);
      }
    }
    return nullptr;
  }
  if (address >= kStackBase) {
    uint32_t offset = address - kStackBase;
    uint32_t index = offset / kStackBytes;
    if (index >= uint32_t(kMaxThreads)) return nullptr;
    uint32_t inStack = offset % kStackBytes;
    if (uint64_t(inStack) + bytes > uint64_t(kStackBytes)) return nullptr;
    return threadList[index].stack + inStack;
  }
  if (address >= kDataBase) {
    if (end > uint64_t(kDataBase) + kDataBytes) return nullptr;
    return data + (address - kDataBase);
  }
  if (end > uint64_t(kScratchBase) + kVelmorScratchBytes) return nullptr;
  return velmorScratchHost(address - kScratchBase, bytes);
}

uint32_t VelmorVirtualMachine::mapNativeWindow(void* host, int bytes) {
  if (!gInitialized || !host || bytes <= 0) return 0;
  uint64_t size = (uint64_t(bytes) + 15) & ~uint64_t(15);
  if (gWindowCount >= kMaxWindows || uint64_t(gNextWindowAddress) + size > kWindowEnd)
    GTFO("VelmorVirtualMachine::mapNativeWindow - window table full");
  NativeWindow& w = gWindows[gWindowCount++];
  w.address = gNextWindowAddress;
  w.bytes = uint32_t(bytes);
  w.host = static_cast<uint8_t*>(host);
  gNextWindowAddress += uint32_t(size);
  return w.address;
}

void VelmorVirtualMachine::unmapNativeWindow(uint32_t address) {
  // The entry leaves the table, so windows made and dropped with every level
  // never fill it; addresses are never handed out twice, so a script that
  // kept the old address still reads nothing there.
  for (int i = 0; i < gWindowCount; ++i)
    if (gWindows[i].address == address) {
      std::memmove(&gWindows[i], &gWindows[i + 1], size_t(gWindowCount - i - 1) * sizeof(NativeWindow));
      --gWindowCount;
      return;
    }
}

uint32_t VelmorVirtualMachine::registerObject(void* host, int bytes, CEntity* entity) {
  if (!gInitialized || !host || bytes < 0 || gFreeCount == 0) return 0;
  int slot = gFreeObjects[gFreeHead];
  gFreeHead = (gFreeHead + 1) % kMaxObjects;
  --gFreeCount;
  gObjects[slot] = {host, uint32_t(bytes > 0xFFFF ? 0x10000 : bytes), entity};
  return kObjectBase | (uint32_t(slot) << 16);
}

void VelmorVirtualMachine::unregisterObject(uint32_t reference) {
  if (!gInitialized || reference < kObjectBase || (reference & 0xFFFF)) return;
  uint32_t slot = (reference >> 16) & 0x7FFF;
  if (slot == 0 || !gObjects[slot].host) return;
  gObjects[slot] = {nullptr, 0, nullptr};
  gFreeObjects[(gFreeHead + gFreeCount) % kMaxObjects] = int(slot);
  ++gFreeCount;
}

void* VelmorVirtualMachine::objectFromReference(uint32_t reference) {
  if (!gInitialized || reference < kObjectBase || (reference & 0xFFFF)) return nullptr;
  uint32_t slot = (reference >> 16) & 0x7FFF;
  return slot ? gObjects[slot].host : nullptr;
}

CEntity* VelmorVirtualMachine::entityFromReference(uint32_t reference) {
  if (!objectFromReference(reference)) return nullptr;
  return gObjects[(reference >> 16) & 0x7FFF].entity;
}

int32_t VelmorVirtualMachine::registerNative(VelmorNativeFunction fn, int frameBytes) {
  for (int i = 0; i < gNativeCount; ++i)
    if (gNatives[i].fn == fn) {
      if (frameBytes > gNatives[i].frameBytes) gNatives[i].frameBytes = frameBytes;
      return kFirstNativeAddress + i;
    }
  if (gNativeCount >= kMaxNatives) GTFO("VelmorVirtualMachine::registerNative - native table full");
  gNatives[gNativeCount] = {fn, frameBytes};
  return kFirstNativeAddress + gNativeCount++;
}

VelmorNativeFunction VelmorVirtualMachine::nativeFromAddress(int32_t address, int* frameBytes) {
  int64_t index = int64_t(address) - kFirstNativeAddress;
  if (!gInitialized || index < 0 || index >= gNativeCount) return nullptr;
  if (frameBytes) *frameBytes = gNatives[index].frameBytes;
  return gNatives[index].fn;
}

int32_t VelmorVirtualMachine::stringDestructorAddress() { return kFirstNativeAddress; }

// ---- string handles ------------------------------------------------------------------

namespace {

// One reference to a text of the string pool, handed to one slot. The handle
// is the entry's index (high 16 bits) and its serial (low 16 bits); the serial
// moves on whenever the entry is freed, so a released handle and any value a
// script made up name no entry. Only the slot an entry was handed to gives its
// reference back, so a handle copied elsewhere (MOV, memcpy) only borrows.
// A string assigned from slot to slot gets an entry of its own that leans on
// the entry holding the pool's count (script_string_refs.h): the counts move
// here, on the machine's thread, with no atomic operation.
using StringRef = VelmorStringRef;
constexpr uint32_t kMaxStringRefs = kVelmorMaxStringRefs;
uint16_t* gFreeStringRefs = nullptr;        // stack of free entries
uint32_t gFreeStringRefCount = 0;

inline StringRef* liveRef(uint32_t handle) { return velmorLiveRef(handle); }

// A new entry holding one more reference to `fastText` (a text of the pool).
uint32_t adoptRef(const char* fastText, size_t length, const uint8_t* owner);
uint32_t adoptRef(const char* fastText, size_t length, const uint8_t* owner, uint64_t foldKey);
uint32_t newRef(const char* fastText, size_t length, const uint8_t* owner) {
  String::addFastRef(fastText);
  return adoptRef(fastText, length, owner);
}

// The same, taking over a reference already counted for `fastText`.
uint32_t adoptRef(const char* fastText, size_t length, const uint8_t* owner) {
  return adoptRef(fastText, length, owner, velmorFoldKey(fastText, uint32_t(length)));
}
// The same for a text whose fold key is known (another entry of the same text).
uint32_t adoptRef(const char* fastText, size_t length, const uint8_t* owner, uint64_t foldKey) {
  if (gFreeStringRefCount == 0) GTFO("VelmorVirtualMachine - string handle table full");
  uint32_t index = gFreeStringRefs[--gFreeStringRefCount];
  StringRef& r = gVelmorStringRefs[index];
  r.owner = owner;
  r.text = uint32_t(fastText - String::fastMemoryPool);
  r.length = uint32_t(length);
  r.foldKey = foldKey;
  ++r.serial;
  r.lender = 0;
  r.borrowers = 0;
  r.live = true;
  return index << 16 | r.serial;
}

// A new entry for `owner` leaning on the entry that holds `source`'s count.
uint32_t lendRef(const StringRef& source, const uint8_t* owner) {
  if (gFreeStringRefCount == 0) GTFO("VelmorVirtualMachine - string handle table full");
  const uint32_t index = gFreeStringRefs[--gFreeStringRefCount];
  const uint16_t holder = source.lender ? source.lender : uint16_t(&source - gVelmorStringRefs);
  StringRef& r = gVelmorStringRefs[index];
  r.owner = owner;
  r.text = source.text;
  r.length = source.length;
  r.foldKey = source.foldKey;
  ++r.serial;
  r.lender = holder;
  r.borrowers = 0;
  r.live = true;
  ++gVelmorStringRefs[holder].borrowers;
  return index << 16 | r.serial;
}

// Two texts joined into one new block of the pool (count 1): one copy of each.
struct PoolJoin : String {
  static char* join(const char* a, size_t la, const char* b, size_t lb) {
    char* block = newFastBlock(int(la + lb));
    std::memcpy(block, a, la);
    std::memcpy(block + la, b, lb);
    block[la + lb] = 0;
    return block;
  }
};

void freeEntry(StringRef& r) { gFreeStringRefs[gFreeStringRefCount++] = uint16_t(&r - gVelmorStringRefs); }

void freeHolder(StringRef& r) {
  String::decFastRef(String::fastMemoryPool + r.text);
  freeEntry(r);
}

// The owner lets go: the entry dies at once (its handle names nothing from
// now on); a holder with entries leaning on it keeps the text for them.
void freeSharedRef(StringRef& r);
inline void freeRef(StringRef& r) {
  const bool shared = r.lender != 0 || r.borrowers != 0;   // read before the store below: it would stall the read
  r.live = false;
  if (shared)
    freeSharedRef(r);
  else
    freeHolder(r);
}
void freeSharedRef(StringRef& r) {
  if (r.lender == 0) return;   // a holder others lean on: it stays for them
  StringRef& holder = gVelmorStringRefs[r.lender];
  r.lender = 0;
  freeEntry(r);
  if (--holder.borrowers == 0 && !holder.live) freeHolder(holder);
}

// Gives back the reference in `slot` when the machine handed it to that slot.
void releaseSlotValue(const uint8_t* slot, uint32_t handle) {
  StringRef* r = liveRef(handle);
  if (r && r->owner == slot) freeRef(*r);
}

}  // namespace

void velmorAllocStringRefs() {
  gVelmorStringRefs = allocTable<StringRef>(kMaxStringRefs + 1);
  gFreeStringRefs = allocTable<uint16_t>(kMaxStringRefs);
  gFreeStringRefCount = 0;
  for (uint32_t i = kMaxStringRefs; i >= 1; --i) gFreeStringRefs[gFreeStringRefCount++] = uint16_t(i);
}

// References still held (slots never destroyed) go back to the pool with the machine.
void velmorFreeStringRefs() {
  if (!gVelmorStringRefs) return;
  for (uint32_t i = 1; i <= kMaxStringRefs; ++i) {
    const StringRef& r = gVelmorStringRefs[i];
    if ((r.live || r.borrowers) && !r.lender) String::decFastRef(String::fastMemoryPool + r.text);
  }
  delete[] gVelmorStringRefs;
  delete[] gFreeStringRefs;
  gVelmorStringRefs = nullptr;
  gFreeStringRefs = nullptr;
  gFreeStringRefCount = 0;
}

bool VelmorVirtualMachine::isStringHandle(uint32_t handle) { return velmorIsStringHandle(handle); }

const char* VelmorVirtualMachine::stringText(uint32_t handle) {
  const StringRef* r = liveRef(handle);
  return r ? String::fastMemoryPool + r->text : String::fastEmptyString;
}

uint32_t VelmorVirtualMachine::acquireString(const char* text) {
  if (!text || !*text || !gVelmorStringRefs) return 0;
  FastString s;
  s = text;
  return newRef(s, std::strlen(s), nullptr);
}

void VelmorVirtualMachine::releaseString(uint32_t handle) { releaseSlotValue(nullptr, handle); }

void VelmorVirtualMachine::assignStringSlot(uint8_t* slot, const char* text) {
  uint32_t old;
  std::memcpy(&old, slot, 4);
  uint32_t handle = 0;
  if (text && *text && gVelmorStringRefs) {
    FastString s;
    s = text;   // `text` may be the old value's own text: copied before the old reference goes
    handle = newRef(s, std::strlen(s), slot);
  }
  std::memcpy(slot, &handle, 4);
  releaseSlotValue(slot, old);
}

// The new entry leans on the holder of the text's count, so neither it nor
// the old entry's release moves a count in the pool (unless the old entry was
// the last to use its text).
void VelmorVirtualMachine::assignStringSlotHandle(uint8_t* slot, uint32_t handle) {
  uint32_t old;
  std::memcpy(&old, slot, 4);
  if (old == handle) return;
  const StringRef* r = liveRef(handle);
  StringRef* owned = liveRef(old);
  if (owned && owned->owner != slot) owned = nullptr;
  const uint32_t fresh = r ? lendRef(*r, slot) : 0;   // may fail fatally: before anything changes
  std::memcpy(slot, &fresh, 4);
  if (owned) freeRef(*owned);
}
void VelmorVirtualMachine::assignStringSlotJoined(uint8_t* slot, uint32_t first, uint32_t second) {
  uint32_t old;
  std::memcpy(&old, slot, 4);
  const StringRef* a = liveRef(first);
  const StringRef* b = liveRef(second);
  const size_t la = a ? a->length : 0, lb = b ? b->length : 0;
  uint32_t handle = 0;
  if (la + lb > 0) {
    if (la + lb > size_t(String::kFastPoolSize)) GTFO("Unable to allocate %d bytes.  String heap full", int(la + lb + 5));
    const char* ta = a ? String::fastMemoryPool + a->text : "";
    const char* tb = b ? String::fastMemoryPool + b->text : "";
    char* joined = PoolJoin::join(ta, la, tb, lb);
    // From 8 bytes on the first text decides the key (an appended-to string)
    const uint64_t key = la >= 8 ? a->foldKey : velmorFoldKey(joined, uint32_t(la + lb));
    handle = adoptRef(joined, la + lb, slot, key);
  }
  std::memcpy(slot, &handle, 4);
  releaseSlotValue(slot, old);
}

int VelmorVirtualMachine::stringsEqual(uint32_t first, uint32_t second) { return velmorStringsEqual(first, second); }

const char* VelmorVirtualMachine::slotText(const uint8_t* slot) {
  uint32_t handle;
  std::memcpy(&handle, slot, 4);
  return stringText(handle);
}

void VelmorVirtualMachine::stringDestructor(uint8_t* frame) {
  if (!frame) return;
  uint32_t address;
  std::memcpy(&address, frame, 4);
  if (!address) return;
  if (uint8_t* slot = vmToHost(address, 4)) assignStringSlotHandle(slot, 0);
}
