// The same four small programs on the script machine and on Lua 5.4: an
// integer loop, recursive calls, native calls and string concatenation. Each
// run starts a thread and runs it to completion (the Lua side calls a global
// function), so the figures compare whole calls. Sizes stay under the
// machine's 10,001-instruction limit per run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/memory_stream.h"
#include "framework/game_base.h"
#include "framework/script_program.h"
#include "framework/script_thread.h"
#include "framework/script_vm.h"
#include "tools/velmor_assembler.h"

namespace {

using VM = VelmorVirtualMachine;

constexpr int kLoopCount = 3000;
constexpr int kNativeCalls = 1000;
constexpr int kAppends = 200;

const char* const kListing = R"asm(
.data 16
.string "ab"
.export C loop "void loop()"
.export C fibMain "void fibMain()"
.export C fib "int fib(int)"
.export C natives "void natives()"
.export C concat "void concat()"
loop:
 MOV fp[8], #3000
 MOV fp[12], zero
loopBody:
 ADDI fp[12], fp[12], fp[8]
 SUBI fp[8], fp[8], one
 JNEI #@loopBody, fp[8], zero
 MOV [D"__b_data"+4], fp[12]
 RET
fibMain:
 MOV fp[12], #14
 CALL #C"int fib(int)", #16
 MOV [D"__b_data"+4], fp[8]
 RET
fib:
 JLTI #@fibBase, fp[-4], #2
 SUBI fp[12], fp[-4], one
 CALL #C"int fib(int)", #16
 SUBI fp[20], fp[-4], #2
 CALL #C"int fib(int)", #24
 ADDI fp[-8], fp[8], fp[16]
 RET
fibBase:
 MOV fp[-8], fp[-4]
 RET
natives:
 MOV fp[8], #1000
 MOV fp[12], zero
nativeBody:
 MOV fp[28], fp[8]
 CALL #N"int addOne(int)", zero, #24
 ADDI fp[12], fp[12], fp[24]
 SUBI fp[8], fp[8], one
 JNEI #@nativeBody, fp[8], zero
 MOV [D"__b_data"+4], fp[12]
 RET
concat:
 CONSTRUCTSTR fp[12]
 MOV fp[8], #200
concatBody:
 ADDS fp[12], fp[12], [D"__b_data"+0]
 SUBI fp[8], fp[8], one
 JNEI #@concatBody, fp[8], zero
 DESTRUCTSTR fp[12]
 RET
__init:
 RET
.export C __init "void __b_init()"
)asm";

const char* const kLua = R"lua(
function loop()
  local s = 0
  for i = 3000, 1, -1 do s = s + i end
  result = s
end
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function fibMain() result = fib(14) end
function natives()
  local s = 0
  for i = 1000, 1, -1 do s = s + addOne(i) end
  result = s
end
function concat()
  local s = ""
  for i = 1, 200 do s = s .. "ab" end
  result = #s
end
)lua";

void addOneNative(uint8_t* frame) {
  int32_t v;
  std::memcpy(&v, frame + 4, 4);
  v += 1;
  std::memcpy(frame, &v, 4);
}

int addOneLua(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
  return 1;
}

struct Machines {
  CGameBase game;
  lua_State* lua = nullptr;

  Machines() {
    VM::init();
    VM::exportNativeFunction(nullptr, "int addOne(int x)", &addOneNative);
    std::string object, error;
    if (!velmorAssemble(kListing, object, error)) fail(error.c_str());
    String loadError;
    VelmorProgram* program = VM::createProgram("b", nullptr, loadError);
    CInStreamMemory in(object.data(), int(object.size()));
    if (!program || !program->loadFromStream(in, loadError)) fail(loadError);
    lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "addOne", &addOneLua);
    if (luaL_dostring(lua, kLua) != LUA_OK) fail(lua_tostring(lua, -1));
  }
  [[noreturn]] static void fail(const char* message) {
    std::fprintf(stderr, "vm_bench: %s\n", message);
    std::exit(1);
  }
  int32_t vmResult() const {
    int32_t v;
    std::memcpy(&v, VM::data + VM::programList[1]->dataOffset + 4, 4);
    return v;
  }
};

Machines& machines() {
  static Machines m;
  return m;
}

void runVm(benchmark::State& state, const char* function, int32_t expected) {
  Machines& m = machines();
  String error;
  for (auto _ : state) {
    int index = VM::createThread(function, 0, VM::programList[1], error);
    if (VM::processThreadSynchronously(index, error) != 1) {
      state.SkipWithError(static_cast<const char*>(error));
      return;
    }
  }
  if (expected && m.vmResult() != expected) state.SkipWithError("wrong result");
}

void runLua(benchmark::State& state, const char* function, int64_t expected) {
  lua_State* L = machines().lua;
  for (auto _ : state) {
    lua_getglobal(L, function);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      return;
    }
  }
  lua_getglobal(L, "result");
  int64_t got = lua_tointeger(L, -1);
  lua_pop(L, 1);
  if (got != expected) state.SkipWithError("wrong result");
}

constexpr int32_t kLoopSum = kLoopCount * (kLoopCount + 1) / 2;
constexpr int32_t kFib = 377;   // fib(14)
constexpr int32_t kNativeSum = kNativeCalls * (kNativeCalls + 1) / 2 + kNativeCalls;

void BM_Vm_IntegerLoop(benchmark::State& s) { runVm(s, "void loop()", kLoopSum); }
void BM_Lua_IntegerLoop(benchmark::State& s) { runLua(s, "loop", kLoopSum); }
void BM_Vm_RecursiveCalls(benchmark::State& s) { runVm(s, "void fibMain()", kFib); }
void BM_Lua_RecursiveCalls(benchmark::State& s) { runLua(s, "fibMain", kFib); }
void BM_Vm_NativeCalls(benchmark::State& s) { runVm(s, "void natives()", kNativeSum); }
void BM_Lua_NativeCalls(benchmark::State& s) { runLua(s, "natives", kNativeSum); }
void BM_Vm_StringConcat(benchmark::State& s) { runVm(s, "void concat()", 0); }
void BM_Lua_StringConcat(benchmark::State& s) { runLua(s, "concat", 2 * kAppends); }

}  // namespace

BENCHMARK(BM_Vm_IntegerLoop);
BENCHMARK(BM_Lua_IntegerLoop);
BENCHMARK(BM_Vm_RecursiveCalls);
BENCHMARK(BM_Lua_RecursiveCalls);
BENCHMARK(BM_Vm_NativeCalls);
BENCHMARK(BM_Lua_NativeCalls);
BENCHMARK(BM_Vm_StringConcat);
BENCHMARK(BM_Lua_StringConcat);
