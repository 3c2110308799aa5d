#pragma once
// Script events: named callbacks that engine or game code raises and that a
// level or script binds to a function by its canonical name.
//
// CEventCommand is only run; CEventCondition's result word (the first word of
// the argument block) is read as a yes/no answer. A call runs the bound
// function to completion before returning: a script function on a thread of
// its own (run synchronously, then freed), a native function directly.
//
// Addresses are VM function values, never host pointers: below 65,536 a code
// address, above it a registered native (VelmorVirtualMachine::registerNative).
//
// Main thread only. Script calls nest up to kMaxEventCallDepth deep.

#include <cstdint>

#include "core/ql_string.h"
#include "framework/script_export.h"

class CInStream;

enum EEventKind : int32_t {
  eEventKind_Unresolved = 0,
  eEventKind_Nop = 1,
  eEventKind_ConstantFalse = 2,
  eEventKind_ConstantTrue = 3,
  eEventKind_Native = 4,
  eEventKind_Script = 5,
};

class CEventBase {
public:
  static constexpr int kMaxEventCallDepth = 8;
  static constexpr int32_t kBinaryVersion = 1;

  struct EventCallRecord {
    CEventBase* event;
    int32_t threadIndex;
  };

  explicit CEventBase(int frameSize);
  CEventBase(const CEventBase& other) = default;
  CEventBase& operator=(const CEventBase& other);   // frame size, name, kind and address
  virtual ~CEventBase() {}

  // Resolves the name through the export table. Unknown names succeed and stay
  // unresolved while late binding is allowed.
  virtual bool setup(String& error);
  // Binds directly to a function value and empties the name.
  virtual void setFunctionAddress(int32_t address);
  // Registers `fn` as a native (frame of the event's size) and binds to it.
  void setNativeFunction(VelmorNativeFunction fn);

  void setData(const char* name);   // new name; the binding returns to unresolved
  // Calls the bound function with `block` (exactly the frame size, the bound
  // function's argument frame) and leaves its results there. False on any
  // failure; with `error` the failure is "Call of event <name> failed.<message>".
  bool call(void* block, int blockSize, String* error);
  // Version word (must be 1, else fatal), then the name, NUL-terminated and
  // padded to a multiple of 4 bytes. Leaves the event unresolved.
  void loadBinary(CInStream& in);

  int32_t frameSize() const { return m_frameSize; }
  const char* functionName() const { return m_functionName; }
  int32_t kind() const { return m_kind; }
  int32_t address() const { return m_address; }

  // The constant functions (natives taking the argument block).
  static void nopFunction(uint8_t* frame);
  static void constantTrueFunction(uint8_t* frame);    // first word 1
  static void constantFalseFunction(uint8_t* frame);   // first word 0

  static bool allowLateBinding;   // initially true; cleared once the level's scripts are loaded
  static EventCallRecord eventCallStackList[kMaxEventCallDepth];
  static int32_t eventCallStackPtr;

protected:
  void bind(int32_t kind, VelmorNativeFunction constant);   // kinds 1..3 by name

  int32_t m_frameSize;
  DynamicString m_functionName;
  int32_t m_kind = eEventKind_Unresolved;
  int32_t m_address = 0;

private:
  bool fail(String* error, const char* message, bool ran);
  bool callScript(uint8_t* block, String* error);
};

class CEventCommand : public CEventBase {
public:
  // `declaration` describes the callback's parameters for the reader; not kept.
  CEventCommand(const char* /*declaration*/, int frameSize) : CEventBase(frameSize) {}
  ~CEventCommand() override {}

  // Empty name: the no-op. "true"/"false" are refused.
  bool setup(String& error) override;
  // The same, with the error text copied into `buffer` (bufferSize bytes, terminated).
  bool setup(char* buffer, int bufferSize);
};

class CEventCondition : public CEventBase {
public:
  CEventCondition(const char* /*declaration*/, int frameSize) : CEventBase(frameSize) {}
  ~CEventCondition() override {}

  // Empty name or "false": constant false; "true": constant true.
  bool setup(String& error) override;
  void setFunctionAddress(int32_t address) override;   // 0 binds the constant false
};
