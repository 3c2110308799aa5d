// Feeds arbitrary bytes to the script object-file loader as the text of one
// program, then unloads it. A load that succeeds also runs the program's init
// function, so hostile code reaches the interpreter too. The loader must end
// with a result (or a fatal report, which the machine's own rules allow) and
// never touch memory outside the VM address space.
#include <cstddef>
#include <cstdint>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "framework/game_base.h"
#include "framework/script_program.h"
#include "framework/script_thread.h"
#include "framework/script_vm.h"
#include "host/os/os_fatal.h"

namespace {

struct FatalReport {};

[[noreturn]] void throwingExit(int, const char*) { throw FatalReport{}; }

CGameBase* game() {
  static CGameBase* base = new CGameBase;   // the frame time lets init code run
  return base;
}

// After a fatal report the machine may be mid-run: drop every thread and
// static destructor without running it, then start afresh.
void restartMachine() {
  for (int i = 0; i < VelmorVirtualMachine::kMaxThreads; ++i) VelmorVirtualMachine::thread(i).setFree();
  for (int i = 0; i < VelmorVirtualMachine::programCount; ++i) VelmorVirtualMachine::programList[i]->staticDestructorCount = 0;
  VelmorVirtualMachine::nativeFunctionCallDepth = 0;
  VelmorVirtualMachine::kill();
  VelmorVirtualMachine::init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    game();
    VelmorVirtualMachine::init();
    return true;
  }();
  (void)started;
  try {
    String error;
    VelmorProgram* program = VelmorVirtualMachine::createProgram("fuzz", nullptr, error);
    if (program) {
      CInStreamMemory in(data, int(size));
      program->loadFromStream(in, error);
    }
    VelmorVirtualMachine::unloadAllUserPrograms();
    VelmorVirtualMachine::killAllThreads();
  } catch (const FatalReport&) {
    gtfoCalled = 0;
    restartMachine();
  }
  return 0;
}
