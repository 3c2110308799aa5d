// Script event callbacks: binding by name and synchronous calls.
#include "framework/script_event.h"

#include <cstring>

#include "core/debug_stream.h"
#include "core/fatal.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_thread.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;

// When true, a name with no export is not an error at setup: the event stays unresolved and each
// call retries the lookup, so a function exported later still binds.
bool CEventBase::allowLateBinding = true;
// One record per script event call in progress, innermost last, kept so that an overflow can print
// the chain.
CEventBase::EventCallRecord CEventBase::eventCallStackList[kMaxEventCallDepth] = {};
// The number of records in use; callScript raises and lowers it around each call.
int32_t CEventBase::eventCallStackPtr = 0;

namespace {

// Copies rather than casts, so the frame needs no alignment; the word is in host byte order.
void storeWord(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Case-insensitive, so "TRUE" and "False" count as the constants.
bool isConstantName(const char* name, const char* constant) { return __qel_stricmp(name, constant) == 0; }

}  // namespace

CEventBase::CEventBase(int frameSize) : m_frameSize(frameSize) {}

// Copies the binding as well as the name, so the copy calls the same function without resolving
// again.
CEventBase& CEventBase::operator=(const CEventBase& other) {
  if (this == &other) return *this;
  m_frameSize = other.m_frameSize;
  m_functionName = other.m_functionName;
  m_kind = other.m_kind;
  m_address = other.m_address;
  return *this;
}

void CEventBase::nopFunction(uint8_t* /*frame*/) {}
// Writes the condition's result into the frame's first word.
void CEventBase::constantTrueFunction(uint8_t* frame) { if (frame) storeWord(frame, 1); }
void CEventBase::constantFalseFunction(uint8_t* frame) { if (frame) storeWord(frame, 0); }

void CEventBase::bind(int32_t kind, VelmorNativeFunction constant) {
  m_kind = kind;
  // The fixed function is registered only once the machine exists; call() runs the Nop and
  // constant kinds without reading the address.
  m_address = VM::isInitialized() ? VM::registerNative(constant, m_frameSize) : 0;
}

void CEventBase::setData(const char* name) {
  // A new name drops the binding; resolution happens again at setup or at the next call.
  m_functionName = name;
  m_kind = eEventKind_Unresolved;
  m_address = 0;
}

bool CEventBase::setup(String& error) {
  // Reset first so that a failed lookup leaves no address from an earlier binding.
  m_kind = eEventKind_Unresolved;
  m_address = 0;
  VelmorExport* e = VM::isInitialized() ? VM::findExport(m_functionName) : nullptr;
  if (!e) {
    if (allowLateBinding) return true;
    error.printf("Function '%s' not found", functionName());
    return false;
  }
  // Export kind 'C' is script code and 'N' is a registered native; any other symbol kind fails
  // with its number in the message.
  if (e->kind == 'C') {
    m_kind = eEventKind_Script;
  } else if (e->kind == 'N') {
    m_kind = eEventKind_Native;
  } else {
    error.printf("'%s' is not a function.  (It is a symbol of kind #%d.)", functionName(), e->kind);
    return false;
  }
  m_address = e->value;
  return true;
}

// Clears the name, so the event is written back as the empty text.
void CEventBase::setFunctionAddress(int32_t address) {
  m_functionName = "";
  m_address = address;
  // The address range picks the kind: 0 is Nop, 1 to 65535 is script code, and anything else, e.g.
  // 70000 or -5, is a native.
  if (address == 0) m_kind = eEventKind_Nop;
  else if (address > 0 && address < 65536) m_kind = eEventKind_Script;
  else m_kind = eEventKind_Native;
}

void CEventBase::setNativeFunction(VelmorNativeFunction fn) {
  // A null function, or a machine not yet running, gives address 0, the empty binding.
  setFunctionAddress(fn && VM::isInitialized() ? VM::registerNative(fn, m_frameSize) : 0);
}

void CEventBase::loadBinary(CInStream& in) {
  uint8_t bytes[4] = {};
  in.read(bytes, 4);
  // Assembled byte by byte as little-endian, so the version reads the same on any host.
  int32_t version = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
  // A wrong version stops the program rather than failing the load.
  if (version != kBinaryVersion) GTFO("CEventBase::loadBinary - Bad version %d must be %d", version, kBinaryVersion);
  m_functionName.readBinary(in, -4);
  // Only the name is kept; binding is redone at the first call.
  m_kind = eEventKind_Unresolved;
  m_address = 0;
}

bool CEventBase::fail(String* error, const char* message, bool ran) {
  // With an error string, the message goes there and nothing is reported. Without one, only
  // failures after the function ran reach the game as script exceptions, and earlier failures are
  // silent.
  if (error) {
    error->printf("Call of event %s failed.%s", functionName(), message);
  } else if (ran && gGameBase) {
    FastString report;
    report.printf("Call of event %s failed.\n%s", functionName(), message);
    gGameBase->reportScriptException(report);
  }
  return false;
}

bool CEventBase::call(void* blockIn, int blockSize, String* error) {
  uint8_t* block = static_cast<uint8_t*>(blockIn);
  FastString message;
  // Sizes must match exactly: an event with an 8-byte frame refuses a 12-byte block.
  if (blockSize != m_frameSize) {
    message.printf("STACK FRAME SIZE MISMATCH!!  Expected stack frame to be %d bytes, received %d bytes", m_frameSize,
                   blockSize);
    return fail(error, message, false);
  }
  if (blockSize > 0 && !block) return fail(error, "Null argument block", false);
  // Resolved lazily. If setup leaves the event unresolved, the failure carries setup's error text,
  // which is empty when late binding allowed the missing export.
  if (m_kind == eEventKind_Unresolved) {
    FastString setupError;
    setup(setupError);
    if (m_kind == eEventKind_Unresolved) return fail(error, setupError, false);
  }
  switch (m_kind) {
    case eEventKind_Nop:
      return true;
    case eEventKind_ConstantFalse:
    case eEventKind_ConstantTrue:
      // A block under 4 bytes gets no result, but the call still succeeds.
      if (blockSize >= 4) storeWord(block, m_kind == eEventKind_ConstantTrue ? 1 : 0);
      return true;
    case eEventKind_Native: {
      int nativeBytes = 0;
      VelmorNativeFunction native = VM::nativeFromAddress(m_address, &nativeBytes);
      if (!native) {
        message.printf("Invalid native function address 0x%X", unsigned(m_address));
        return fail(error, message, false);
      }
      // The native reads the frame its declaration implies, which may be longer
      // than the owner's block: it gets a zero-filled frame of both sizes.
      uint8_t frame[VelmorVirtualMachine::kStackBytes + kVelmorStackGuard];
      // Example: the native declares 12 bytes and the block has 8. Then 12 bytes plus the guard
      // are zeroed and 8 are copied in, so the native sees zeros in its last word.
      int bytes = nativeBytes > blockSize ? nativeBytes : blockSize;
      // Capped at the machine's stack size, which is the size of the local frame.
      if (bytes > VelmorVirtualMachine::kStackBytes) bytes = VelmorVirtualMachine::kStackBytes;
      std::memset(frame, 0, size_t(bytes) + kVelmorStackGuard);
      if (blockSize > 0) std::memcpy(frame, block, size_t(blockSize));
      ++VM::nativeFunctionCallDepth;
      native(frame);
      --VM::nativeFunctionCallDepth;
      // Only the owner's bytes are copied back; anything the native wrote beyond the block is
      // dropped.
      if (blockSize > 0) std::memcpy(block, frame, size_t(blockSize));
      // The interpreter consumes a native's exception after each call; an event
      // must too, or it would fail the next unrelated native call.
      if (VM::nativeFunctionExceptionCode != 0) {
        message = VM::nativeFunctionExceptionMessage;
        VM::nativeFunctionExceptionCode = 0;
        VM::nativeFunctionExceptionMessage.empty();
        return fail(error, message, true);
      }
      return true;
    }
    case eEventKind_Script:
      return callScript(block, error);
    default:
      return fail(error, "Unknown type", false);
  }
}

bool CEventBase::callScript(uint8_t* block, String* error) {
  // At the depth limit, the chain is printed to the debug stream, innermost first, and then the
  // program stops.
  if (eventCallStackPtr >= kMaxEventCallDepth) {
    for (int i = eventCallStackPtr - 1; i >= 0; --i)
      gOutStreamDebug.printf("%d: %s (thread %d)\n", i, eventCallStackList[i].event->functionName(),
                             int(eventCallStackList[i].threadIndex));
    GTFO("CEventBase::beginCall - call stack overflow calling '%s'.  (Check debug output for call stack - somebody "
         "probably forgot to end() their call)",
         functionName());
  }
  EventCallRecord& record = eventCallStackList[eventCallStackPtr++];
  // Pushed before the thread exists, so a dump taken meanwhile shows thread -1.
  record = {this, -1};
  FastString threadError, message;
  int index = VM::createThread(m_address, m_frameSize, nullptr, threadError);
  if (index < 0) {
    // Pops the record, so a failed creation leaves the depth unchanged.
    --eventCallStackPtr;
    message.printf("Can't create thread.  %s", static_cast<const char*>(threadError));
    return fail(error, message, false);
  }
  record.threadIndex = index;
  VelmorThread& t = VM::thread(index);
  // The handle is kept so that the kill below touches only this call's thread, never another
  // thread that has since reused the slot.
  const int32_t handle = t.handle;
  if (m_frameSize > 0) std::memcpy(t.stack, block, size_t(m_frameSize));
  int result = VM::processThreadSynchronously(index, threadError);
  // A thread that finished, or whose slot now holds another thread, is left alone.
  if (t.handle == handle && t.isActive()) VM::killThread(index);
  // Results come back from the thread's stack into the caller's block, on failure as well.
  if (m_frameSize > 0) std::memcpy(block, t.stack, size_t(m_frameSize));
  --eventCallStackPtr;
  // A yield counts as a failure because an event call must finish within this one synchronous run.
  if (result == eProcessTick_Yielded)
    return fail(error, "Event call became idle - the function did not complete in one frame.", true);
  if (result < 0) return fail(error, threadError, true);
  return true;
}

bool CEventCommand::setup(String& error) {
  // An empty name gives a command that does nothing.
  if (m_functionName.isEmpty()) {
    bind(eEventKind_Nop, &nopFunction);
    return true;
  }
  // Commands refuse the constant names in any mix of case and stay unresolved.
  if (isConstantName(m_functionName, "true") || isConstantName(m_functionName, "false")) {
    m_kind = eEventKind_Unresolved;
    m_address = 0;
    error = "'true' or 'false' constants are only allowed for event conditions, not event commands.";
    return false;
  }
  return CEventBase::setup(error);
}

bool CEventCommand::setup(char* buffer, int bufferSize) {
  FastString error;
  bool ok = setup(error);
  if (buffer && bufferSize > 0) {
    // The error text is truncated: a 16-byte buffer keeps at most 15 characters plus the
    // terminator. A null buffer or a non-positive size skips the copy.
    std::strncpy(buffer, error, size_t(bufferSize - 1));
    buffer[bufferSize - 1] = 0;
  }
  return ok;
}

bool CEventCondition::setup(String& error) {
  // For conditions, an empty name or "false" means always false.
  if (m_functionName.isEmpty() || isConstantName(m_functionName, "false")) {
    bind(eEventKind_ConstantFalse, &constantFalseFunction);
    return true;
  }
  if (isConstantName(m_functionName, "true")) {
    bind(eEventKind_ConstantTrue, &constantTrueFunction);
    return true;
  }
  return CEventBase::setup(error);
}

void CEventCondition::setFunctionAddress(int32_t address) {
  CEventBase::setFunctionAddress(address);
  // A cleared condition becomes constant false rather than Nop, so calling it writes 0 to the
  // result word.
  if (address == 0) m_kind = eEventKind_ConstantFalse;
}
