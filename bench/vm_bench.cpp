// The same small programs on the script machine and on Lua 5.4: an integer
// loop, recursive calls, native calls, string concatenation, an actor's
// members read and written through member access and member natives, and a
// level script's string comparisons in a chain of ifs. Each run starts a
// thread and runs it to completion (the Lua side calls a global function), so
// the figures compare whole calls; both sides leave a result that is checked
// against the same expected value. Sizes stay under the machine's
// 10,001-instruction limit per run. After the runs a table gives, per
// program, both times, their ratio and this machine's ns per instruction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/memory_stream.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_thread.h"
#include "framework/script_vm.h"
#include "tools/velmor_assembler.h"

namespace {

using VM = VelmorVirtualMachine;

// Each size appears again as a literal in the listing and the Lua source; these constants only
// feed the expected results, so changing one alone makes both rows skip with "wrong result".
constexpr int kLoopCount = 3000;
constexpr int kNativeCalls = 1000;
constexpr int kAppends = 200;
constexpr int kActorSteps = 500;
constexpr int kChainRounds = 400;

// The strings sit in 4-byte slots of the data block: "ab" at +0 and the eight names at +4 to +32,
// which chain indexes as +4 + 4 * (i % 8). Every function leaves its result in the word at +40,
// which vmResult reads. A called function sees its argument at fp[-4] and its result slot at
// fp[-8], the caller's fp[operand - 4] and fp[operand - 8]: CALL #16 passes fp[12] and gets fp[8]
// back.
const char* const kListing = R"asm(
.data 48
.string "ab"
.string "idle"
.string "walk"
.string "run"
.string "jump"
.string "talk"
.string "dance"
.string "sit"
.string "wave"
.export C loop "void loop()"
.export C fibMain "void fibMain()"
.export C fib "int fib(int)"
.export C natives "void natives()"
.export C concat "void concat()"
.export C actors "void actors()"
.export C chain "void chain()"
loop:
 MOV fp[8], #3000
 MOV fp[12], zero
loopBody:
 ADDI fp[12], fp[12], fp[8]
 SUBI fp[8], fp[8], one
 JNEI #@loopBody, fp[8], zero
 MOV [D"__b_data"+40], fp[12]
 RET
fibMain:
 MOV fp[12], #14
 CALL #C"int fib(int)", #16
 MOV [D"__b_data"+40], fp[8]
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
 MOV [D"__b_data"+40], fp[12]
 RET
concat:
 CONSTRUCTSTR fp[12]
 MOV fp[8], #200
concatBody:
 ADDS fp[12], fp[12], [D"__b_data"+0]
 SUBI fp[8], fp[8], one
 JNEI #@concatBody, fp[8], zero
 LEA fp[20], fp[12]
 CALL #N"int String::length{@String}()", zero, #16
 MOV [D"__b_data"+40], fp[16]
 DESTRUCTSTR fp[12]
 RET
; hero.health and hero.distance are members at 0 and 4; getSpeed and
; setHealth are member natives.
actors:
 MOV fp[8], #500
 MOV fp[12], [D"CActor gHero"+0]
 MOV fp[12]->0, #990
 MOV fp[12]->4, zero
actorBody:
 ADDI fp[12]->0, fp[12]->0, one
 MOV fp[28], fp[12]
 CALL #N"float CActor::getSpeed{@CActor}()", zero, #24
 ADDF fp[12]->4, fp[12]->4, fp[24]
 JLTI #@actorNext, fp[12]->0, #1000
 MOV fp[32], fp[12]
 MOV fp[36], zero
 CALL #N"void CActor::setHealth{@CActor}(int)", zero, #32
actorNext:
 SUBI fp[8], fp[8], one
 JNEI #@actorBody, fp[8], zero
 F2I fp[16], fp[12]->4
 MULI fp[16], fp[16], #10000
 ADDI [D"__b_data"+40], fp[16], fp[12]->0
 RET
; name = names[i % 8], then a chain of ifs on it as a level script writes it.
chain:
 CONSTRUCTSTR fp[12]
 MOV fp[8], #400
 MOV fp[16], zero
chainBody:
 MODI fp[20], fp[8], #8
 MULI fp[20], fp[20], #4
 ADDI fp[20], fp[20], #D"__b_data"
 MOVS fp[12], fp[20]->4
 JNES #@c1, fp[12], [D"__b_data"+4]
 ADDI fp[16], fp[16], #1
 JEQI #@chainNext, zero, zero
c1:
 JNES #@c2, fp[12], [D"__b_data"+8]
 ADDI fp[16], fp[16], #2
 JEQI #@chainNext, zero, zero
c2:
 JNES #@c3, fp[12], [D"__b_data"+12]
 ADDI fp[16], fp[16], #3
 JEQI #@chainNext, zero, zero
c3:
 JNES #@c4, fp[12], [D"__b_data"+16]
 ADDI fp[16], fp[16], #4
 JEQI #@chainNext, zero, zero
c4:
 JNES #@c5, fp[12], [D"__b_data"+20]
 ADDI fp[16], fp[16], #5
 JEQI #@chainNext, zero, zero
c5:
 JNES #@c6, fp[12], [D"__b_data"+24]
 ADDI fp[16], fp[16], #6
 JEQI #@chainNext, zero, zero
c6:
 JNES #@c7, fp[12], [D"__b_data"+28]
 ADDI fp[16], fp[16], #7
 JEQI #@chainNext, zero, zero
c7:
 ADDI fp[16], fp[16], #8
chainNext:
 SUBI fp[8], fp[8], one
 JNEI #@chainBody, fp[8], zero
 DESTRUCTSTR fp[12]
 MOV [D"__b_data"+40], fp[16]
 RET
__init:
 RET
.export C __init "void __b_init()"
)asm";

// Defines the same six programs as globals with the same sizes; each stores its outcome in the
// global result, which runLua reads as an integer after its runs.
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
function actors()
  local hero = hero
  hero.health = 990
  hero.distance = 0.0
  for i = 500, 1, -1 do
    hero.health = hero.health + 1
    hero.distance = hero.distance + hero:getSpeed()
    if hero.health >= 1000 then hero:setHealth(0) end
  end
  result = math.floor(hero.distance) * 10000 + hero.health
end
local names = {"idle", "walk", "run", "jump", "talk", "dance", "sit", "wave"}
function chain()
  local score = 0
  for i = 400, 1, -1 do
    local name = names[i % 8 + 1]
    if name == "idle" then score = score + 1
    elseif name == "walk" then score = score + 2
    elseif name == "run" then score = score + 3
    elseif name == "jump" then score = score + 4
    elseif name == "talk" then score = score + 5
    elseif name == "dance" then score = score + 6
    elseif name == "sit" then score = score + 7
    else score = score + 8 end
  end
  result = score
end
)lua";

// The actor both machines work on: health and distance are members scripts
// read and write; speed only the natives see.
struct BenchActor {
  // Health must stay at offset 0 and distance at 4, the offsets the listing's actors function
  // reads and writes through the hero reference.
  int32_t health;
  float distance;
  float speed;
};
// Speed 0.5 is what expectedActors adds each step. Only gLuaHero's speed is read, by getSpeedLua;
// the Lua script's hero is a table that holds its own health and distance.
BenchActor gVmHero{0, 0.0f, 0.5f};
// The reference registerObject hands out for gVmHero, exported as the script global gHero and
// turned back into the pointer by the natives.
uint32_t gVmHeroReference = 0;
BenchActor gLuaHero{0, 0.0f, 0.5f};

// A native's frame starts at the caller's fp plus the CALL's last operand: the result goes at
// offset 0 and the argument at 4, so natives' call with #24 reads fp[28] and returns into fp[24].
// Example: argument 1000 gives 1001.
void addOneNative(uint8_t* frame) { setFrameInt(frame, 0, frameInt(frame, 4) + 1); }
void getSpeedNative(uint8_t* frame) {
  // The hero reference arrives at offset 4; a reference with no object yields speed 0.
  const BenchActor* actor = reinterpret_cast<const BenchActor*>(VM::objectFromReference(frameWord(frame, 4)));
  setFrameFloat(frame, 0, actor ? actor->speed : 0.0f);
}
void setHealthNative(uint8_t* frame) {
  // The void native has no result slot: the reference is at 0 and the new health at 4, the
  // listing's fp[32] and fp[36].
  if (BenchActor* actor = static_cast<BenchActor*>(VM::objectFromReference(frameWord(frame, 0))))
    actor->health = frameInt(frame, 4);
}

// luaL_checkinteger raises a Lua error for an argument that is not an integer, which pcall turns
// into a skipped row.
int addOneLua(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
  return 1;
}
// Ignores its self argument and always returns gLuaHero's speed.
int getSpeedLua(lua_State* L) {
  lua_pushnumber(L, gLuaHero.speed);
  return 1;
}
// Argument 1 is the hero table and 2 the new health; the metatable has only __index, so the field
// is set on hero itself.
int setHealthLua(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_setfield(L, 1, "health");
  return 0;
}

// The programs' expected results, computed here once.
int32_t expectedActors() {
  int32_t health = 990;
  float distance = 0.0f;
  // Trace: steps 1 to 10 take health from 991 to 1000, which resets it to 0; the other 490 steps
  // leave it at 490 and distance at 250, so the result is 2,500,490.
  for (int i = 0; i < kActorSteps; ++i) {
    ++health;
    distance += 0.5f;
    if (health >= 1000) health = 0;
  }
  return int32_t(distance) * 10000 + health;
}
// Eight consecutive values of i cover every residue, adding 1 to 8, so 400 rounds are 50 cycles of
// 36: 1800.
int32_t expectedChain() {
  int32_t score = 0;
  for (int i = kChainRounds; i >= 1; --i) score += i % 8 + 1;
  return score;
}

// Builds both interpreters with the same natives and programs. The natives and the gHero global
// are exported before the program that names them is loaded.
struct Machines {
  CGameBase game;
  lua_State* lua = nullptr;

  Machines() {
    VM::init();
    VM::exportNativeFunction(nullptr, "int addOne(int x)", &addOneNative);
    VM::exportNativeFunction("CActor", "float getSpeed()", &getSpeedNative);
    VM::exportNativeFunction("CActor", "void setHealth(int health)", &setHealthNative);
    gVmHeroReference = VM::registerObject(&gVmHero, sizeof gVmHero);
    VM::exportGlobalVariable("CActor gHero", VM::mapNativeWindow(&gVmHeroReference, 4));
    std::string object, error;
    // Any assembly or load error ends the process, so no row runs on a half-built machine.
    if (!velmorAssemble(kListing, object, error)) fail(error.c_str());
    String loadError;
    // vmResult, runVm and runsOnly all take programList[1] to be this program.
    VelmorProgram* program = VM::createProgram("b", nullptr, loadError);
    CInStreamMemory in(object.data(), int(object.size()));
    if (!program || !program->loadFromStream(in, loadError)) fail(loadError);
    lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "addOne", &addOneLua);
    lua_newtable(lua);                          // hero
    lua_newtable(lua);                          // its metatable
    lua_newtable(lua);                          // its methods
    lua_pushcfunction(lua, &getSpeedLua);
    lua_setfield(lua, -2, "getSpeed");
    lua_pushcfunction(lua, &setHealthLua);
    lua_setfield(lua, -2, "setHealth");
    // Pops the methods table into the metatable's __index, so hero:getSpeed() finds its function
    // while health and distance stay plain fields of hero.
    lua_setfield(lua, -2, "__index");
    // Pops the metatable onto hero, leaving hero alone on the stack for lua_setglobal.
    lua_setmetatable(lua, -2);
    lua_setglobal(lua, "hero");
    // Running the chunk defines the global functions; on failure the error message is on top of
    // the stack.
    if (luaL_dostring(lua, kLua) != LUA_OK) fail(lua_tostring(lua, -1));
  }
  // Exits the whole process, not just the current row.
  [[noreturn]] static void fail(const char* message) {
    std::fprintf(stderr, "vm_bench: %s\n", message);
    std::exit(1);
  }
  // Reads the word at +40 of this program's data, the one every listed function writes; memcpy
  // makes no assumption about its alignment.
  int32_t vmResult() const {
    int32_t v;
    std::memcpy(&v, VM::data + VM::programList[1]->dataOffset + 40, 4);
    return v;
  }
};

// The function-local static builds both machines once, on the first call, outside any timed loop.
Machines& machines() {
  static Machines m;
  return m;
}

// Each iteration runs a new thread to completion; processThreadSynchronously must return 1. The
// result is checked once, after all iterations, from the last run's write.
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
  // The instruction count of the last run, which printTable divides into the time for ns per
  // instruction.
  state.counters["instructions"] = VM::lastInstructionCount;
  if (m.vmResult() != expected) state.SkipWithError("wrong result");
}

// Calls the global with no arguments and no results; the program's outcome comes back through the
// global result.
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

// 3000 * 3001 / 2 = 4,501,500; kNativeSum is the sum of i + 1 for i from 1 to 1000, 500,500 + 1000
// = 501,500; 200 appends of "ab" make 400 characters.
constexpr int32_t kLoopSum = kLoopCount * (kLoopCount + 1) / 2;
constexpr int32_t kFib = 377;   // fib(14)
constexpr int32_t kNativeSum = kNativeCalls * (kNativeCalls + 1) / 2 + kNativeCalls;
constexpr int32_t kConcatLength = 2 * kAppends;

void BM_Vm_IntegerLoop(benchmark::State& s) { runVm(s, "void loop()", kLoopSum); }
void BM_Lua_IntegerLoop(benchmark::State& s) { runLua(s, "loop", kLoopSum); }
void BM_Vm_RecursiveCalls(benchmark::State& s) { runVm(s, "void fibMain()", kFib); }
void BM_Lua_RecursiveCalls(benchmark::State& s) { runLua(s, "fibMain", kFib); }
void BM_Vm_NativeCalls(benchmark::State& s) { runVm(s, "void natives()", kNativeSum); }
void BM_Lua_NativeCalls(benchmark::State& s) { runLua(s, "natives", kNativeSum); }
void BM_Vm_StringConcat(benchmark::State& s) { runVm(s, "void concat()", kConcatLength); }
void BM_Lua_StringConcat(benchmark::State& s) { runLua(s, "concat", kConcatLength); }
void BM_Vm_ActorMembers(benchmark::State& s) { runVm(s, "void actors()", expectedActors()); }
void BM_Lua_ActorMembers(benchmark::State& s) { runLua(s, "actors", expectedActors()); }
void BM_Vm_StringIfChain(benchmark::State& s) { runVm(s, "void chain()", expectedChain()); }
void BM_Lua_StringIfChain(benchmark::State& s) { runLua(s, "chain", expectedChain()); }

// Console output as usual, and the times kept for the closing table: the
// least CPU time over the repetitions (--benchmark_repetitions=N), the
// steadiest figure on a shared machine; the median when only aggregates are
// reported.
class TableReporter : public benchmark::ConsoleReporter {
public:
  // fromRun marks a figure taken from a single repetition, which a median aggregate never
  // replaces.
  struct Figures { double ns = 0; double instructions = 0; bool fromRun = false; };
  std::map<std::string, Figures> figures;   // by "Vm_<program>" / "Lua_<program>"

  // Errored runs are ignored; a median counts only when no single repetition has been seen for
  // that row, and a single repetition replaces a median or any larger repetition time.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      std::string key = run.run_name.function_name.substr(3);   // "BM_Vm_X" -> "Vm_X"
      Figures& f = figures[key];
      // Per-iteration CPU time in the row's unit, nanoseconds here, since no row sets a unit.
      const double ns = run.GetAdjustedCPUTime();
      if (aggregate) {
        if (f.fromRun) continue;
        f.ns = ns;
      } else if (!f.fromRun || ns < f.ns) {
        f.ns = ns;
        f.fromRun = true;
      }
      // Only machine rows carry the counter, so Lua figures keep 0 instructions.
      auto it = run.counters.find("instructions");
      if (it != run.counters.end()) f.instructions = it->second.value;
    }
  }
  // One line per machine row in key order; the ratio is machine time over Lua time, so 2.00 means
  // the machine took twice as long. A missing Lua figure prints 0 for its time and ratio.
  void printTable() const {
    std::printf("\n%-16s %12s %12s %8s %10s\n", "program", "machine ns", "Lua ns", "ratio", "ns/instr");
    for (const auto& [key, vm] : figures) {
      if (key.rfind("Vm_", 0) != 0) continue;
      std::string program = key.substr(3);
      auto lua = figures.find("Lua_" + program);
      double luaNs = lua == figures.end() ? 0 : lua->second.ns;
      std::printf("%-16s %12.0f %12.0f %8.2f %10.2f\n", program.c_str(), vm.ns, luaNs, luaNs > 0 ? vm.ns / luaNs : 0.0,
                  vm.instructions > 0 ? vm.ns / vm.instructions : 0.0);
    }
  }
};

}  // namespace

BENCHMARK(BM_Vm_IntegerLoop);
BENCHMARK(BM_Lua_IntegerLoop);
BENCHMARK(BM_Vm_RecursiveCalls);
BENCHMARK(BM_Lua_RecursiveCalls);
BENCHMARK(BM_Vm_NativeCalls);
BENCHMARK(BM_Lua_NativeCalls);
BENCHMARK(BM_Vm_StringConcat);
BENCHMARK(BM_Lua_StringConcat);
BENCHMARK(BM_Vm_ActorMembers);
BENCHMARK(BM_Lua_ActorMembers);
BENCHMARK(BM_Vm_StringIfChain);
BENCHMARK(BM_Lua_StringIfChain);

// "vm_bench --runs=<side>_<program>:<n>" (say Vm_IntegerLoop:1000) runs one
// side's program n times outside the benchmark library and prints this
// thread's CPU time per run: a steadier figure on a loaded machine, and one
// that A/B builds can be compared by.
int runsOnly(const char* request) {
  // The lookup checks the requested name and gives the name printed with the result.
  static const std::map<std::string, void (*)(benchmark::State&)> kRows = {
    {"Vm_IntegerLoop", BM_Vm_IntegerLoop}, {"Lua_IntegerLoop", BM_Lua_IntegerLoop},
    {"Vm_RecursiveCalls", BM_Vm_RecursiveCalls}, {"Lua_RecursiveCalls", BM_Lua_RecursiveCalls},
    {"Vm_NativeCalls", BM_Vm_NativeCalls}, {"Lua_NativeCalls", BM_Lua_NativeCalls},
    {"Vm_StringConcat", BM_Vm_StringConcat}, {"Lua_StringConcat", BM_Lua_StringConcat},
    {"Vm_ActorMembers", BM_Vm_ActorMembers}, {"Lua_ActorMembers", BM_Lua_ActorMembers},
    {"Vm_StringIfChain", BM_Vm_StringIfChain}, {"Lua_StringIfChain", BM_Lua_StringIfChain},
  };
  // The name runs up to the colon; without a colon the whole request is the name and n defaults to
  // 1.
  const char* colon = std::strchr(request, ':');
  auto row = kRows.find(std::string(request, colon ? size_t(colon - request) : std::strlen(request)));
  if (row == kRows.end()) {
    std::fprintf(stderr, "vm_bench: no program %s\n", request);
    return 1;
  }
  machines();
  // A count atol cannot read comes out 0, which runs nothing and prints 0 ns.
  const long n = colon ? std::atol(colon + 1) : 1;
  String error;
  const bool vm = std::strncmp(request, "Vm_", 3) == 0;
  static const std::map<std::string, const char*> kNames = {
    {"IntegerLoop", "loop"}, {"RecursiveCalls", "fibMain"}, {"NativeCalls", "natives"},
    {"StringConcat", "concat"}, {"ActorMembers", "actors"}, {"StringIfChain", "chain"},
  };
  static const std::map<std::string, const char*> kSignatures = {
    {"IntegerLoop", "void loop()"}, {"RecursiveCalls", "void fibMain()"}, {"NativeCalls", "void natives()"},
    {"StringConcat", "void concat()"}, {"ActorMembers", "void actors()"}, {"StringIfChain", "void chain()"},
  };
  // Strips "Vm_" (3 characters) or "Lua_" (4) to get the program name both tables are keyed by.
  const std::string program = row->first.substr(vm ? 3 : 4);
  timespec start{}, stop{};
  // The clock starts after machines() has built both interpreters, so only the runs are timed.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  for (long i = 0; i < n; ++i) {
    if (vm) {
      const int index = VM::createThread(kSignatures.at(program), 0, VM::programList[1], error);
      if (VM::processThreadSynchronously(index, error) != 1) Machines::fail(error);
    } else {
      lua_State* L = machines().lua;
      lua_getglobal(L, kNames.at(program));
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) Machines::fail(lua_tostring(L, -1));
    }
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop);
  const double ns = double(stop.tv_sec - start.tv_sec) * 1e9 + double(stop.tv_nsec - start.tv_nsec);
  // The n > 0 test keeps a zero count from dividing by zero.
  std::printf("%s %.0f ns a run (thread CPU time, %ld runs)\n", row->first.c_str(), n > 0 ? ns / double(n) : 0.0, n);
  return 0;
}

// --runs is looked for before the benchmark library sees the arguments; the first one found
// decides, and the library is then never started.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--runs=", 7) == 0) return runsOnly(argv[i] + 7);
  benchmark::Initialize(&argc, argv);
  // Leftover arguments the library does not know end the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints the table after every selected row has run and been reported.
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
