// The movie player: the sandboxed Lua state of a view, the bridge between
// GFxValue and Lua values, the display tree and what movie authors call.
//
// Lua is C: its errors longjmp. Every host entry is a lua_pcall; functions
// that Lua calls check their arguments (which may raise) before they make any
// C++ object, and raise only after those objects are gone.
#include "host/flashkit/gfx_player.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "host/flashkit/gfx_movie_file.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/os_fatal.h"
#include "host/trace/trace.h"

namespace {

size_t gMovieBudget = size_t(2) << 20;
int gFailAllocationIn = 0;   // test control: from the Nth movie allocation from now on, all fail

enum NodeKind : uint8_t { kClip, kRect, kImage, kText };
enum Align : uint8_t { kAlignLeft, kAlignCenter, kAlignRight };
enum AutoSize : uint8_t { kAutoNone, kAutoLeft, kAutoCenter, kAutoRight };

const char* const kClipMeta = "gfx.clip";
const char* const kMemoryError = "not enough memory";
char gNullSentinel;   // its address is the movie's `null`

struct ClipRef {
  uint32_t node, generation;
};

}  // namespace

// Test and tuning controls of the player.
void hostFlashKitSetMovieBudget(size_t bytes) { gMovieBudget = bytes; }
size_t hostFlashKitMovieBudget() { return gMovieBudget; }
void hostFlashKitFailMovieAllocation(int n) { gFailAllocationIn = n; }

struct GFxPlayer::Impl {
  struct Subst {
    GKitString marker;
    int32_t image = -1;
    float width = 0, height = 0;
  };
  struct Node {
    uint32_t generation = 0;
    bool live = false;
    uint8_t kind = kClip;
    int32_t parent = -1;
    int32_t level = -1;   // a level's root: its number
    int32_t treeDepth = 0;   // below its level's root
    GKitVector<int32_t> children;
    float x = 0, y = 0, scale = 1, alpha = 1;
    bool visible = true;
    float width = 0, height = 0;
    uint32_t color = 0xFFFFFF;
    GKitString name, text, font, src;
    int32_t image = -1;
    float size = 16;
    uint8_t autoSize = kAutoNone, align = kAlignLeft;
    bool wrap = false;
    int ref = LUA_NOREF;   // the node's userdata in the registry
    int32_t handle = -1;   // its GFxValue handle, when one was made
    GKitVector<Subst> substitutions;
  };
  struct Image {
    GKitString name;
    int width = 0, height = 0;
    GKitVector<uint8_t> rgba;   // top row first
    GKitVector<uint8_t> tiles;  // the same as GPU tiles
    bool ok = false;
  };

  GFxPlayer* player = nullptr;
  GFxMovieView* view = nullptr;
  GFxMovieDef* def = nullptr;
  lua_State* L = nullptr;
  size_t used = 0, budget = 0;
  int32_t account = 0;   // the view's kit memory besides its Lua state
  uint32_t accountGeneration = 0;
  bool memoryShort = false;   // a value could not be made for the program: raise once C++ is done
  size_t churn = 0;   // bytes allocated in this host entry
  int64_t instructions = 0;
  int hookStep = 0;   // instructions between two runs of the count hook, as last chosen
  uint32_t hookSeed = 1;
  bool longStrings = false;   // a long string was made: the count hook looks at the running function's strings
  int64_t sinceSample = 0;    // instructions since the count hook last looked at them
  lua_State* running = nullptr;   // the thread running the movie's code, while an entry runs
  // The longest strings alive (their blocks), and the longest one made that
  // is not among them (never lowered): what one instruction comparing or
  // converting strings may work on.
  struct LongString {
    void* block;
    size_t size;
  };
  LongString longest[8] = {};
  size_t longestUntracked = 0;
  // The CPU watch of the running entry: the thread's CPU time used since
  // its first reading, that reading's clock, and the steady clock when it
  // was last read (the entry's start before that).
  int64_t cpuUsed = 0, cpuMark = -1, cpuWall = 0;
  int depth = 0;
  bool spent = false;
  bool drawn = false;   // the GPU may still read the images
  char* scratch = nullptr;   // a movie's text while it compiles (kit heap)
  GKitVector<Node> nodes;
  GKitVector<int32_t> levels;   // level number -> root node, -1 when none
  GKitVector<Image> images;
  int internalsRef = LUA_NOREF, handlesRef = LUA_NOREF, handleOfRef = LUA_NOREF, anchorsRef = LUA_NOREF;
  int methodsRef = LUA_NOREF, envMetaRef = LUA_NOREF;

  // ---- entries ----
  bool run(lua_CFunction fn, void* data);
  void fail(const char* message);

  // ---- nodes ----
  Node* node(uint32_t index, uint32_t generation) {
    if (index >= nodes.size() || !nodes[index].live || nodes[index].generation != generation) return nullptr;
    return &nodes[index];
  }
  int32_t newNode(uint8_t kind, int32_t parent);   // pushes its userdata; -1 (nothing pushed) when out of memory
  void removeNode(int32_t index);
  void clearChildren(int32_t index);
  int32_t levelRoot(int32_t index) const;
  int32_t nodeOf(int idx);                      // the live node of a clip userdata at idx, or -1
  void pushNode(int32_t index) { lua_rawgeti(L, LUA_REGISTRYINDEX, nodes[size_t(index)].ref); }
  int32_t ensureLevel(int level);               // -1 when out of memory
  GKitString pathOf(int32_t index) const;       // "_root.a.b", "_level2.c"; unnamed clips "instance<node>"

  // ---- values ----
  GFxValue toValue(int idx, bool anchor);
  void pushValue(const GFxValue& v);
  int32_t handleFor(int idx);

  // ---- text ----
  bool setText(int32_t index, const char* text);   // false: no memory for it
  int32_t loadImage(const char* name);

  // ---- geometry ----
  struct Box {
    float x0, y0, x1, y1;
    bool any;
  };
  void worldTransform(int32_t index, float& ox, float& oy, float& scale) const;
  Box bounds(int32_t index);   // counts the clips it walks as instructions
  void addBounds(int32_t index, float ox, float oy, float s, Box& box);
  void textSize(const Node& n, float& w, float& h) const;
};

namespace {

using Impl = GFxPlayer::Impl;

Impl* implOf(lua_State* L) { return *static_cast<Impl**>(lua_getextraspace(L)); }

// ---- Memory ---------------------------------------------------------------------------------------

// Strings at least this long make the count hook look at the strings the
// running function holds (countHook).
constexpr size_t kLongString = 256;

void countHook(lua_State* L, lua_Debug* ar);
void noteLongString(Impl* impl, void* block, size_t size);

void* movieAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  Impl* impl = static_cast<Impl*>(ud);
  const size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    if (ptr) {
      if (old >= kLongString)
        for (Impl::LongString& l : impl->longest)
          if (l.block == ptr) l = Impl::LongString{};
      GMemory::Free(ptr);
      impl->used -= old;
    }
    return nullptr;
  }
  if (nsize <= old) {   // shrinking never fails: keep the block
    impl->used -= old - nsize;
    return ptr;
  }
  if (!ptr && osize == LUA_TSTRING && nsize >= kLongString) impl->longStrings = true;
  if (impl->used - old + nsize > impl->budget) return nullptr;
  // Copying in C (concatenation, buffers) runs out of the hook's sight; it
  // allocates what it copies, so the bytes allocated bound it.
  impl->churn += nsize - old;
  if (impl->churn > kGfxAllocationPerEntry) return nullptr;
  if (gFailAllocationIn > 0 && --gFailAllocationIn == 0) {
    gFailAllocationIn = 1;   // and every one after it
    return nullptr;
  }
  void* p = gfxAllocUncharged(nsize);   // the budget above is the state's account
  if (!p) return nullptr;
  if (ptr) {
    std::memcpy(p, ptr, old);
    GMemory::Free(ptr);
  }
  impl->used += nsize - old;
  if (!ptr && osize == LUA_TSTRING && nsize >= kLongString) noteLongString(impl, p, nsize);
  return p;
}

// ---- Budgets --------------------------------------------------------------------------------------

constexpr int kHookStep = 1000;
// Work done in C on strings counts an instruction for this many bytes
// compared (memcmp, strcoll), and for this many parsed one at a time
// (numbers, UTF-8, pack formats).
constexpr double kComparedBytesPerInstruction = 16;
constexpr double kParsedBytesPerInstruction = 4;
// The count hook's estimate (countHook) supposes the worst, that every other
// instruction worked on the longest string in sight; it counts those bytes
// at a rate nearer what comparing them costs (several bytes a nanosecond), so
// a loop that only carries a long string (one grown by concatenation, whose
// copying the allocation cap bounds) is not stopped for it first.
constexpr double kSampledBytesPerInstruction = 128;
// The CPU watch reads the thread's CPU clock (a system call) at most once
// per this much steady time (a cheap read), so a plain movie never pays it
// and a costly one is seen within that much of the limit.
constexpr int64_t kCpuReadingNanoseconds = 1000000;
// While long strings live, the count hook runs at most every this many bytes
// of the longest one: one instruction may compare it in a call of strcoll
// per NUL-separated piece, about a nanosecond a byte at its worst, so the
// CPU watch sees such a loop within a few milliseconds.
constexpr size_t kHookStringBytes = size_t(1) << 20;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t threadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The CPU watch of a host entry (Impl::cpuUsed, cpuMark, cpuWall).
struct CpuWatch {
  int64_t used, mark, wall;
};

CpuWatch startCpuWatch(Impl* impl) {
  const CpuWatch outer{impl->cpuUsed, impl->cpuMark, impl->cpuWall};
  impl->cpuUsed = 0, impl->cpuMark = -1, impl->cpuWall = steadyNanoseconds();
  return outer;
}

void restoreCpuWatch(Impl* impl, const CpuWatch& w) { impl->cpuUsed = w.used, impl->cpuMark = w.mark, impl->cpuWall = w.wall; }

// Run by the count hook: true once the entry has used more of the thread's
// CPU than kGfxEntryCpuNanoseconds. The time before the first reading is not
// counted: it is less than one reading's interval.
bool cpuSpent(Impl* impl) {
  const int64_t wall = steadyNanoseconds();
  if (wall - impl->cpuWall < kCpuReadingNanoseconds) return false;   // no more CPU than this has passed
  impl->cpuWall = wall;
  const int64_t cpu = threadCpuNanoseconds();
  if (impl->cpuMark >= 0) impl->cpuUsed += cpu - impl->cpuMark;
  impl->cpuMark = cpu;
  return impl->cpuUsed > kGfxEntryCpuNanoseconds;
}

// Time the watch leaves out: the program's callbacks, and the player's own
// work that is charged as instructions by its size (reading and compiling
// movies, reading and decoding images). The steady clock's mark moves on by
// it, and a running count of CPU time stops before it and goes on after.
// Only where nothing raises in between.
struct CpuWatchPause {
  explicit CpuWatchPause(Impl* impl)
      : m_impl(impl), m_wall(steadyNanoseconds()), m_cpu(impl->cpuMark >= 0 ? threadCpuNanoseconds() : 0) {}
  ~CpuWatchPause() {
    m_impl->cpuWall += steadyNanoseconds() - m_wall;
    if (m_impl->cpuMark >= 0) {
      m_impl->cpuUsed += m_cpu - m_impl->cpuMark;
      m_impl->cpuMark = threadCpuNanoseconds();
    }
  }
  Impl* m_impl;
  int64_t m_wall, m_cpu;
};

size_t longestLiveString(const Impl* impl) {
  size_t longest = impl->longestUntracked;
  for (const Impl::LongString& l : impl->longest) longest = std::max(longest, l.size);
  return longest;
}

// The count hook's step while the state's strings are what they are.
int stringHookStep(const Impl* impl) {
  const size_t longest = longestLiveString(impl);
  return longest <= kHookStringBytes / kHookStep ? kHookStep : int(std::max<size_t>(1, kHookStringBytes / longest));
}

// Re-arms a thread's count hook with `step` when it is armed with a much
// longer one. The instructions it ran since its last run are not known: they
// are counted as the whole of its old step.
void rearmHook(Impl* impl, lua_State* thread, int step) {
  const int armed = lua_gethookcount(thread);
  if (step * 2 >= armed) return;
  impl->instructions += armed;
  lua_sethook(thread, countHook, LUA_MASKCOUNT, step);
}

// A new long string: kept among the longest when it is one of them, and the
// running thread's hook brought closer when the string is too long for the
// step it runs with, so the first instructions that work on it are soon seen.
void noteLongString(Impl* impl, void* block, size_t size) {
  impl->longStrings = true;
  Impl::LongString* shortest = &impl->longest[0];
  for (Impl::LongString& l : impl->longest) {
    if (!l.block) {
      shortest = &l;
      break;
    }
    if (l.size < shortest->size) shortest = &l;
  }
  if (!shortest->block || shortest->size < size) {
    impl->longestUntracked = std::max(impl->longestUntracked, shortest->size);
    *shortest = Impl::LongString{block, size};
  } else {
    impl->longestUntracked = std::max(impl->longestUntracked, size);
  }
  if (impl->running) rearmHook(impl, impl->running, stringHookStep(impl));
}

// The longest string in the registers of the function the hook stopped.
size_t longestRegisterString(lua_State* L, lua_Debug* ar) {
  size_t longest = 0;
  for (int i = 1; i <= 255; ++i) {
    if (!lua_getlocal(L, ar, i)) break;
    if (lua_type(L, -1) == LUA_TSTRING) longest = std::max(longest, size_t(lua_rawlen(L, -1)));
    lua_pop(L, 1);
  }
  return longest;
}

void countHook(lua_State* L, lua_Debug* ar) {
  Impl* impl = implOf(L);
  impl->running = L;
  const int ran = lua_gethookcount(L);
  impl->instructions += ran;
  if (impl->longStrings) {
    // The VM compares strings (<, ==) and turns them into numbers (a for
    // loop's bounds) in one instruction however long they are, and the
    // operands sit in the running function's registers. So the instructions
    // since the last look are charged as if every other one worked on the
    // longest string found there now; the runs come at varying counts, so
    // no loop keeps its long strings out of sight in step with them.
    impl->sinceSample += ran;
    if (impl->sinceSample >= kHookStep - 100) {
      const size_t longest = longestRegisterString(L, ar);
      if (longest >= kLongString)
        impl->instructions += int64_t(double(impl->sinceSample) / 2 * double(longest) / kSampledBytesPerInstruction);
      impl->sinceSample = 0;
    }
    const int step = stringHookStep(impl);
    impl->hookSeed = impl->hookSeed * 1103515245u + 12345u;
    impl->hookStep = step - step / 10 + int((impl->hookSeed >> 16) % uint32_t(step / 5 + 1));
    lua_sethook(L, countHook, LUA_MASKCOUNT, impl->hookStep);
  }
  if (impl->player->inert()) luaL_error(L, "the movie has stopped");
  if (impl->instructions > kGfxInstructionBudget || impl->spent || cpuSpent(impl)) {
    impl->spent = true;
    luaL_error(L, "instruction budget of %d spent", int(kGfxInstructionBudget));
  }
}

// Whether an error caught inside the movie must go on out of it: a spent
// budget, memory, or a view already stopped.
bool mustPropagate(lua_State* L, int status, int messageIndex) {
  Impl* impl = implOf(L);
  if (impl->spent || impl->player->inert() || status == LUA_ERRMEM) return true;
  size_t n = 0;
  const char* m = lua_type(L, messageIndex) == LUA_TSTRING ? lua_tolstring(L, messageIndex, &n) : nullptr;
  return m && n >= std::strlen(kMemoryError) && std::strcmp(m + n - std::strlen(kMemoryError), kMemoryError) == 0;
}

// Work done in C, counted as instructions: raises when it spends the
// budget. Called only where no C++ object is alive.
void chargeWork(lua_State* L, Impl* impl, double units) {
  const double room = double(kGfxInstructionBudget) + 1 - double(impl->instructions);
  impl->instructions += units >= room ? int64_t(room) : int64_t(units);
  if (impl->instructions > kGfxInstructionBudget) {
    impl->spent = true;
    luaL_error(L, "instruction budget of %d spent", int(kGfxInstructionBudget));
  }
}

// pcall with a continuation, so a coroutine may yield inside it.
int finishPcall(lua_State* L, int status, lua_KContext extra) {
  if (status != LUA_OK && status != LUA_YIELD) {
    if (mustPropagate(L, status, -1)) return lua_error(L);
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    return 2;
  }
  return lua_gettop(L) - int(extra);
}

int sandboxPcall(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushboolean(L, 1);   // the first result when all goes well
  lua_insert(L, 1);
  const int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, finishPcall);
  return finishPcall(L, status, 0);
}

// The message handler of a movie's xpcall. Lua calls it where the error was
// raised, which for a spent budget is inside the count hook, where hooks are
// off: the movie's handler would run unbounded there. An error that must go
// on out of the movie reaches no movie code; any other runs the movie's
// handler under the budget as usual.
int xpcallHandler(lua_State* L) {
  lua_settop(L, 1);
  if (mustPropagate(L, LUA_ERRRUN, 1)) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

int sandboxXpcall(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, xpcallHandler, 1);
  lua_replace(L, 2);
  lua_pushvalue(L, 1);   // f
  lua_copy(L, 2, 1);     // the handler in slot 1
  lua_replace(L, 2);     // f in slot 2
  const int status = lua_pcall(L, n - 2, LUA_MULTRET, 1);
  if (status != LUA_OK && mustPropagate(L, status, -1)) return lua_error(L);
  lua_pushboolean(L, status == LUA_OK);
  lua_replace(L, 1);
  return lua_gettop(L);
}

// Calls the wrapped function (upvalue 1) with the arguments as they are,
// protected, while `thread` runs the movie's code (Impl::running, where a new
// long string brings the hook closer). The thread's hook is re-armed first
// when the state's step has become much shorter than the one it keeps from
// before. Returns the call's status, the error on top when it failed.
int callIntoThread(lua_State* L, lua_State* thread) {
  Impl* impl = implOf(L);
  if (thread) {
    rearmHook(impl, thread, impl->hookStep);
    impl->running = thread;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  impl->running = L;
  return status;
}

// coroutine.resume, passing on what must not be caught.
int sandboxResume(lua_State* L) {
  if (callIntoThread(L, lua_tothread(L, 1)) != LUA_OK) return lua_error(L);
  if (lua_gettop(L) >= 2 && lua_isboolean(L, 1) && !lua_toboolean(L, 1) && mustPropagate(L, LUA_OK, 2)) {
    lua_pushvalue(L, 2);
    return lua_error(L);
  }
  return lua_gettop(L);
}

// Raises the error on top with the caller's position before it, as the
// wrapped function gives it when the movie calls it directly.
int raiseFromCaller(lua_State* L) {
  if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), kMemoryError) != 0) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

// The function coroutine.wrap made (upvalue 1), run as resume is; its
// coroutine is upvalue 2.
int wrappedCoroutine(lua_State* L) {
  if (callIntoThread(L, lua_tothread(L, lua_upvalueindex(2))) != LUA_OK) return raiseFromCaller(L);
  return lua_gettop(L);
}

// coroutine.close runs the coroutine's pending to-be-closed variables in it.
int sandboxClose(lua_State* L) {
  if (callIntoThread(L, lua_tothread(L, 1)) != LUA_OK) return raiseFromCaller(L);
  return lua_gettop(L);
}

int sandboxWrap(lua_State* L) {
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  lua_getupvalue(L, 1, 1);   // its coroutine
  lua_pushcclosure(L, wrappedCoroutine, 2);
  return 1;
}

// Patterns run in C, out of the hook's sight: subjects are capped, and each
// call is charged as instructions with the most steps the matcher can take,
// known before it starts. A repetition item ('*', '+', '-') may take as many
// lengths as the longest run of subject bytes its class matches, '?' two,
// "%b" up to the whole subject; they multiply, once per start in the
// subject. A step costs as much as the costliest item's test: a set
// "[...]" is scanned whole for each byte it tests, a frontier "%f[...]"
// twice. Each start may also walk every item once. A call whose bound alone
// is over the budget is refused; reading the pattern is charged either way.
bool classMatch(uint8_t c, uint8_t cl) {
  bool m;
  switch (cl | 0x20) {
    case 'a': m = std::isalpha(c); break;
    case 'c': m = std::iscntrl(c); break;
    case 'd': m = c >= '0' && c <= '9'; break;
    case 'g': m = std::isgraph(c); break;
    case 'l': m = c >= 'a' && c <= 'z'; break;
    case 'p': m = std::ispunct(c); break;
    case 's': m = std::isspace(c); break;
    case 'u': m = c >= 'A' && c <= 'Z'; break;
    case 'w': m = std::isalnum(c); break;
    case 'x': m = std::isxdigit(c); break;
    default: return cl == c;
  }
  return (cl >= 'A' && cl <= 'Z') ? !m : m;
}

// The item [p, end) of a pattern: one byte, '.', "%x" or a set "[...]"
// (end just past its ']').
bool itemMatch(uint8_t c, const char* p, const char* end) {
  if (*p == '.') return true;
  if (*p == '%') return classMatch(c, uint8_t(p[1]));
  if (*p != '[') return uint8_t(*p) == c;
  const char* q = p + 1;
  const char* close = end - 1;
  bool in = true;
  if (*q == '^') in = false, ++q;
  for (; q < close; ++q) {
    if (*q == '%' && q + 1 < close) {
      if (classMatch(c, uint8_t(*++q))) return in;
    } else if (q + 2 < close && q[1] == '-') {
      if (uint8_t(q[0]) <= c && c <= uint8_t(q[2])) return in;
      q += 2;
    } else if (uint8_t(*q) == c) {
      return in;
    }
  }
  return !in;
}

// Just past the item at p, or null for a pattern Lua itself refuses.
const char* itemEnd(const char* p, const char* end) {
  if (*p == '%') return p + 1 < end ? p + 2 : nullptr;
  if (*p != '[') return p + 1;
  ++p;
  if (p < end && *p == '^') ++p;
  do {
    if (p >= end) return nullptr;
    if (*p++ == '%' && p < end) ++p;
  } while (p >= end || *p != ']');
  return p + 1;
}

struct PatternCost {
  double work;   // the bound of the call
  double read;   // what working it out took
};

PatternCost patternWork(const uint8_t* s, size_t n, const char* p, size_t pn, bool search) {
  const char* const end = p + pn;
  const bool anchored = pn > 0 && *p == '^';
  const double starts = anchored || !search ? 1 : double(n + 1);
  const double limit = double(kGfxInstructionBudget) * 2;
  double branches = 1, scans = double(pn) + 1, step = 1, walk = 0, read = double(pn);
  // The bound only grows as items are read: once it is past the limit the
  // rest of the pattern cannot bring it back, and the call is refused.
  auto bound = [&] { return starts * (branches * step + walk) + scans; };
  for (const char* q = p + (anchored ? 1 : 0); q < end;) {
    if (bound() > limit) return {bound(), read};
    if (*q == '(' || *q == ')' || (*q == '$' && q + 1 == end)) {
      ++q;
      continue;
    }
    if (*q == '%' && q + 1 < end && (q[1] == 'b' || q[1] == 'f' || (q[1] >= '0' && q[1] <= '9'))) {
      if (q[1] == 'b') {
        branches *= double(n + 1), q += 4, walk += 1;
      } else if (q[1] == 'f') {
        const char* set = q + 2;
        q = set < end ? itemEnd(set, end) : nullptr;
        if (q) {
          step = std::max(step, 2.0 * double(q - set));
          walk += 2.0 * double(q - set);
        }
      } else {
        scans += double(n), q += 2;   // a back reference compares up to the subject
      }
      if (!q) break;
      continue;
    }
    const char* next = itemEnd(q, end);
    if (!next) break;
    const double cost = *q == '[' ? double(next - q) : 1;
    step = std::max(step, cost);
    walk += cost;
    const char op = next < end ? *next : 0;
    if (op == '*' || op == '+' || op == '-') {
      scans += double(n) * cost;
      if (bound() > limit) return {bound(), read};
      read += double(n) * cost;
      size_t run = 0, longest = 0;
      for (size_t i = 0; i < n; ++i) {
        run = itemMatch(s[i], q, next) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      branches *= double(longest + 1);
      ++next;
    } else if (op == '?') {
      branches *= 2;
      ++next;
    }
    q = next;
  }
  return {bound(), read};
}

void checkPattern(lua_State* L, int subjectIndex, int patternIndex, bool find) {
  size_t n = 0, pn = 0;
  const char* s = luaL_checklstring(L, subjectIndex, &n);
  const char* p = luaL_checklstring(L, patternIndex, &pn);
  if (n > kGfxPatternSubjectMax)
    luaL_error(L, "pattern subject of %d bytes over the limit of %d", int(n), int(kGfxPatternSubjectMax));
  const PatternCost cost = patternWork(reinterpret_cast<const uint8_t*>(s), n, p, pn, find);
  if (cost.work > double(kGfxInstructionBudget)) {
    chargeWork(L, implOf(L), cost.read);
    luaL_error(L, "pattern too costly for a subject of %d bytes", int(n));
  }
  chargeWork(L, implOf(L), cost.work);
}

int guardedFind(lua_State* L) {
  checkPattern(L, 1, 2, true);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// string.find, whose fourth argument asks for a plain search: one scan.
int guardedStringFind(lua_State* L) {
  if (!lua_toboolean(L, 4)) return guardedFind(L);
  size_t n = 0, pn = 0;
  luaL_checklstring(L, 1, &n);
  luaL_checklstring(L, 2, &pn);
  if (n > kGfxPatternSubjectMax)
    return luaL_error(L, "pattern subject of %d bytes over the limit of %d", int(n), int(kGfxPatternSubjectMax));
  // Each start may compare up to the whole pattern.
  const double compares = pn <= n ? double(n - pn + 1) * double(pn) / kComparedBytesPerInstruction : 0;
  chargeWork(L, implOf(L), double(n) + double(pn) + compares);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int guardedRep(lua_State* L) {
  size_t l = 0, ls = 0;
  luaL_checklstring(L, 1, &l);
  const lua_Integer n = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &ls);
  if (n <= 0 || l + ls == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  if (double(l + ls) * double(n) > double(kGfxMovieMaxText) * 4) return luaL_error(L, "resulting string too large");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// ---- Library calls charged by their work ----------------------------------------------------------
// A call is one instruction to the hook, whatever it does in C: those whose
// work grows with their arguments are charged for it before they run
// (elements moved, sorted, inserted or unpacked; bytes compared or parsed).

// Calls the wrapped function (upvalue 1) with the arguments as they are.
int callWrapped(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// The bytes of a string range [i, j] as string.byte and the utf8 functions
// read it: negative positions count from the end, and the range is clamped
// to the string.
double rangeBytes(lua_Integer i, lua_Integer j, size_t length) {
  const lua_Integer l = lua_Integer(std::min(length, size_t(1) << 40));
  if (i < 0) i = i < -l ? 1 : l + i + 1;
  else if (i == 0) i = 1;
  if (j < 0) j = j < -l ? 0 : l + j + 1;
  else if (j > l) j = l;
  return i > j ? 0 : double(j - i + 1);
}

// Elements from i to j, none when j < i.
double elements(lua_Integer i, lua_Integer j) { return j < i ? 0 : double(j) - double(i) + 1; }

int guardedMove(lua_State* L) {
  const lua_Integer f = luaL_checkinteger(L, 2), e = luaL_checkinteger(L, 3);
  if (e >= f && (e - f) > (lua_Integer(1) << 22)) return luaL_error(L, "table.move: too many elements");
  chargeWork(L, implOf(L), elements(f, e));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// table.insert(t, pos, v) moves the elements from pos up.
int chargedInsert(lua_State* L) {
  if (lua_gettop(L) == 3 && lua_type(L, 1) == LUA_TTABLE) {
    const lua_Integer n = luaL_len(L, 1);
    chargeWork(L, implOf(L), elements(luaL_checkinteger(L, 2), n));
  }
  return callWrapped(L);
}

// table.remove(t, pos) moves the elements above pos down.
int chargedRemove(lua_State* L) {
  if (!lua_isnoneornil(L, 2) && lua_type(L, 1) == LUA_TTABLE) {
    const lua_Integer n = luaL_len(L, 1);
    chargeWork(L, implOf(L), elements(luaL_checkinteger(L, 2), n));
  }
  return callWrapped(L);
}

// Values one call spreads are copied again by every call they are passed
// on to (`...`, select), each in one instruction: capped.
void checkSpread(lua_State* L, double values) {
  if (values > kGfxCallValuesMax) luaL_error(L, "more than %d values from one call", kGfxCallValuesMax);
}

// table.unpack(t, i, j) and table.concat(t, sep, i, j): the elements from i to j.
int chargedUnpack(lua_State* L) {
  const lua_Integer i = luaL_optinteger(L, 2, 1);
  const lua_Integer j = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
  checkSpread(L, elements(i, j));
  chargeWork(L, implOf(L), elements(i, j));
  return callWrapped(L);
}

int chargedConcat(lua_State* L) {
  const lua_Integer i = luaL_optinteger(L, 3, 1);
  const lua_Integer j = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : luaL_checkinteger(L, 4);
  chargeWork(L, implOf(L), elements(i, j));
  return callWrapped(L);
}

// The comparison table.sort makes, charged one at a time: the movie's
// order function (upvalue 1, when it gave one) runs under the hook, the
// default one compares strings in C.
int chargedLess(lua_State* L) {
  double units = 1;
  if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING)
    units += double(std::min(lua_rawlen(L, 1), lua_rawlen(L, 2))) / kComparedBytesPerInstruction;
  chargeWork(L, implOf(L), units);
  if (lua_isnil(L, lua_upvalueindex(1))) {
    lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 2, 1);
  return 1;
}

int chargedSort(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  lua_pushcclosure(L, chargedLess, 1);
  return callWrapped(L);
}

// string.byte(s, i, j) and utf8.codepoint(s, i, j): a value for each byte of the range.
int chargedByteRange(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 1, &n);
  const lua_Integer i = luaL_optinteger(L, 2, 1);
  const double values = rangeBytes(i, luaL_optinteger(L, 3, i), n);
  checkSpread(L, values);
  chargeWork(L, implOf(L), values);
  return callWrapped(L);
}

// utf8.len(s, i, j) decodes the range, by default the whole string.
int chargedUtf8Len(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 1, &n);
  chargeWork(L, implOf(L), rangeBytes(luaL_optinteger(L, 2, 1), luaL_optinteger(L, 3, -1), n) /
                               kParsedBytesPerInstruction);
  return callWrapped(L);
}

// A call that may scan its first string argument whole: utf8.offset, tonumber.
int chargedScanFirst(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) chargeWork(L, implOf(L), double(lua_rawlen(L, 1)) / kParsedBytesPerInstruction);
  return callWrapped(L);
}

// string.pack, string.packsize, string.unpack: each byte of the format is
// an option read, and many make or read a value.
int chargedPackFormat(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 1, &n);
  chargeWork(L, implOf(L), double(n));
  return callWrapped(L);
}

// rawequal compares two long strings of one length byte by byte.
int chargedRawequal(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING && lua_rawlen(L, 1) == lua_rawlen(L, 2))
    chargeWork(L, implOf(L), double(lua_rawlen(L, 1)) / kComparedBytesPerInstruction);
  return callWrapped(L);
}

// The strings' arithmetic metamethods turn their operands into numbers.
int chargedStringArith(lua_State* L) {
  double bytes = 0;
  for (int i = 1; i <= 2; ++i)
    if (lua_type(L, i) == LUA_TSTRING) bytes += double(lua_rawlen(L, i));
  chargeWork(L, implOf(L), bytes / kParsedBytesPerInstruction);
  return callWrapped(L);
}

// string.gsub with a replacement string reads it once for each match.
int guardedGsub(lua_State* L) {
  checkPattern(L, 1, 2, true);
  if (lua_type(L, 3) == LUA_TSTRING) chargeWork(L, implOf(L), double(lua_rawlen(L, 1) + 1) * double(lua_rawlen(L, 3)));
  return callWrapped(L);
}

void wrapField(lua_State* L, const char* table, const char* name, lua_CFunction guard) {
  lua_getglobal(L, table);
  lua_getfield(L, -1, name);
  lua_pushcclosure(L, guard, 1);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

// The tables a read (`__index`) or write (`__newindex`) passes once the
// value at `target` has the metatable at `meta`, as the VM walks them in one
// instruction; counted up to one past the limit (a chain that loops is long).
int chainLength(lua_State* L, int target, int meta, const char* event) {
  const int top = lua_gettop(L);
  int length = 0;
  lua_pushvalue(L, meta);
  while (length <= kGfxMetatableChainMax) {
    lua_pushstring(L, event);
    const int next = lua_rawget(L, -2);
    if (next == LUA_TNIL || next == LUA_TFUNCTION) break;
    ++length;
    if (lua_rawequal(L, -1, target)) lua_pushvalue(L, meta);
    else if (!lua_getmetatable(L, -1)) break;
    lua_replace(L, -3);   // the next metatable in place of this one
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  return length;
}

// Finalizers would run movie code whenever the collector (or the view's
// end) pleases, outside every budget: refused. So are metatable chains
// longer than a movie needs, each of whose reads would walk them all.
int sandboxSetmetatable(lua_State* L) {
  if (lua_istable(L, 2)) {
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "finalizers are not allowed in movies");
    lua_pop(L, 1);
    int walked = 0;
    for (const char* event : {"__index", "__newindex"}) {
      const int length = chainLength(L, 1, 2, event);
      if (length > kGfxMetatableChainMax)
        return luaL_error(L, "%s chain longer than %d tables", event, kGfxMetatableChainMax);
      walked += length;
    }
    chargeWork(L, implOf(L), walked);
  }
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 2, 1);
  return 1;
}

int luaTrace(lua_State* L) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, ' ');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  OSReport("flash: %s\n", lua_tostring(L, -1));
  return 0;
}

// ---- Clip userdata ----------------------------------------------------------------------------------

int32_t checkNode(lua_State* L, int idx) {
  Impl* impl = implOf(L);
  const int32_t n = impl->nodeOf(idx);
  if (n < 0 && !luaL_testudata(L, idx, kClipMeta)) luaL_typeerror(L, idx, "clip");
  return n;
}

float fieldNumber(lua_State* L, int fields, const char* key, float fallback) {
  lua_getfield(L, fields, key);
  const float v = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : fallback;
  lua_pop(L, 1);
  return v;
}

bool fieldBool(lua_State* L, int fields, const char* key, bool fallback) {
  lua_getfield(L, fields, key);
  const bool v = lua_isnil(L, -1) ? fallback : lua_toboolean(L, -1);
  lua_pop(L, 1);
  return v;
}

// A string field; the pointer stays valid while the fields table holds it.
const char* fieldString(lua_State* L, int fields, const char* key) {
  lua_getfield(L, fields, key);
  const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  lua_pop(L, 1);
  return s;
}

uint8_t alignOf(const char* s) {
  if (!s) return kAlignLeft;
  if (!std::strcmp(s, "center")) return kAlignCenter;
  if (!std::strcmp(s, "right")) return kAlignRight;
  return kAlignLeft;
}

uint8_t autoSizeOf(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? kAutoLeft : kAutoNone;
  const char* s = lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : "none";
  if (!std::strcmp(s, "left") || !std::strcmp(s, "true")) return kAutoLeft;
  if (!std::strcmp(s, "center")) return kAutoCenter;
  if (!std::strcmp(s, "right")) return kAutoRight;
  return kAutoNone;
}

const char* const kAutoNames[] = {"none", "left", "center", "right"};
const char* const kAlignNames[] = {"left", "center", "right"};

// Property reads; false when the key is not a property.
bool pushProperty(lua_State* L, Impl* impl, int32_t index, const char* key) {
  const Impl::Node& n = impl->nodes[size_t(index)];
  switch (key[0]) {
    case 'x': if (!std::strcmp(key, "x")) return lua_pushnumber(L, n.x), true; break;
    case 'y': if (!std::strcmp(key, "y")) return lua_pushnumber(L, n.y), true; break;
    case 's':
      if (!std::strcmp(key, "scale")) return lua_pushnumber(L, n.scale), true;
      if (!std::strcmp(key, "size") && n.kind == kText) return lua_pushnumber(L, n.size), true;
      if (!std::strcmp(key, "src") && n.kind == kImage) return lua_pushstring(L, n.src.c_str()), true;
      break;
    case 'a':
      if (!std::strcmp(key, "alpha")) return lua_pushnumber(L, n.alpha), true;
      if (!std::strcmp(key, "autoSize") && n.kind == kText) return lua_pushstring(L, kAutoNames[n.autoSize]), true;
      if (!std::strcmp(key, "align") && n.kind == kText) return lua_pushstring(L, kAlignNames[n.align]), true;
      break;
    case 'v': if (!std::strcmp(key, "visible")) return lua_pushboolean(L, n.visible), true; break;
    case 'w':
      if (!std::strcmp(key, "width") || !std::strcmp(key, "height")) break;
      if (!std::strcmp(key, "wrap") && n.kind == kText) return lua_pushboolean(L, n.wrap), true;
      break;
    case 'c': if (!std::strcmp(key, "color") && n.kind != kClip) return lua_pushinteger(L, n.color), true; break;
    case 'n': if (!std::strcmp(key, "name")) return lua_pushstring(L, n.name.c_str()), true; break;
    case 't':
      if (n.kind != kText) break;
      if (!std::strcmp(key, "text")) return lua_pushstring(L, n.text.c_str()), true;
      if (!std::strcmp(key, "textWidth") || !std::strcmp(key, "textHeight")) {
        float w, h;
        impl->textSize(n, w, h);
        return lua_pushnumber(L, key[4] == 'W' ? w : h), true;
      }
      break;
    case 'f': if (!std::strcmp(key, "font") && n.kind == kText) return lua_pushstring(L, n.font.c_str()), true; break;
    case 'l':
      if (!std::strcmp(key, "loaded") && n.kind == kImage)
        return lua_pushboolean(L, n.image >= 0 && impl->images[size_t(n.image)].ok), true;
      break;
    case '_':
      if (!std::strcmp(key, "_parent")) {
        if (n.parent < 0) return lua_pushnil(L), true;
        impl->pushNode(n.parent);
        return true;
      }
      break;
    default: break;
  }
  if (!std::strcmp(key, "width") || !std::strcmp(key, "height")) {
    const bool w = key[0] == 'w';
    if (n.kind == kClip) {
      const float s = n.scale != 0 ? n.scale : 1;
      const Impl::Box b = impl->bounds(index);
      chargeWork(L, impl, 0);
      return lua_pushnumber(L, b.any ? (w ? b.x1 - b.x0 : b.y1 - b.y0) / s : 0), true;
    }
    return lua_pushnumber(L, w ? n.width : n.height), true;
  }
  return false;
}

// Property writes; false when the key is not a writable property (it then
// becomes a member). May raise for a value of the wrong kind.
bool setProperty(lua_State* L, Impl* impl, int32_t index, const char* key, int v) {
  Impl::Node* n = &impl->nodes[size_t(index)];
  auto number = [&]() { return float(luaL_checknumber(L, v)); };
  if (!std::strcmp(key, "x")) return n->x = number(), true;
  if (!std::strcmp(key, "y")) return n->y = number(), true;
  if (!std::strcmp(key, "scale")) return n->scale = number(), true;
  if (!std::strcmp(key, "alpha")) return n->alpha = std::clamp(number(), 0.0f, 1.0f), true;
  if (!std::strcmp(key, "visible")) return n->visible = lua_toboolean(L, v), true;
  if (n->kind != kClip && (!std::strcmp(key, "width") || !std::strcmp(key, "height"))) {
    const float f = std::max(0.0f, number());
    (key[0] == 'w' ? n->width : n->height) = f;
    return true;
  }
  if (n->kind != kClip && !std::strcmp(key, "color")) return n->color = uint32_t(luaL_checkinteger(L, v)) & 0xFFFFFF, true;
  if (n->kind != kText) return false;
  if (!std::strcmp(key, "text")) {
    const char* s = lua_isnil(L, v) ? "" : luaL_tolstring(L, v, nullptr);
    if (!impl->setText(index, s)) luaL_error(L, kMemoryError);   // nodes may move: n is stale from here
    return true;
  }
  if (!std::strcmp(key, "size")) return n->size = std::max(1.0f, number()), true;
  if (!std::strcmp(key, "autoSize")) return n->autoSize = autoSizeOf(L, v), true;
  if (!std::strcmp(key, "wrap")) return n->wrap = lua_toboolean(L, v), true;
  if (!std::strcmp(key, "align")) return n->align = alignOf(lua_tostring(L, v)), true;
  return false;
}

int clipIndex(lua_State* L) {
  Impl* impl = implOf(L);
  const int32_t index = impl->nodeOf(1);
  if (index < 0) return 0;
  if (lua_type(L, 2) == LUA_TSTRING && pushProperty(L, impl, index, lua_tostring(L, 2))) return 1;
  lua_getiuservalue(L, 1, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TNIL) return 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, impl->methodsRef);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

int clipNewIndex(lua_State* L) {
  Impl* impl = implOf(L);
  const int32_t index = impl->nodeOf(1);
  if (index < 0) return 0;
  if (lua_type(L, 2) == LUA_TSTRING && setProperty(L, impl, index, lua_tostring(L, 2), 3)) return 0;
  lua_getiuservalue(L, 1, 1);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, -3);
  return 0;
}

int clipToString(lua_State* L) {
  Impl* impl = implOf(L);
  const int32_t index = impl->nodeOf(1);
  if (index < 0) lua_pushliteral(L, "clip(removed)");
  else lua_pushfstring(L, "clip(%s)", impl->nodes[size_t(index)].name.c_str());
  return 1;
}

// clip:addClip{name=, x=, y=, scale=, alpha=, visible=} and the other makers.
int makeNode(lua_State* L, uint8_t kind) {
  Impl* impl = implOf(L);
  const int32_t parent = checkNode(L, 1);
  if (lua_isnoneornil(L, 2)) lua_newtable(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  if (parent < 0) return 0;
  const char* name = fieldString(L, 2, "name");
  const char* src = kind == kImage ? fieldString(L, 2, "src") : nullptr;
  if (kind == kImage && !src) return luaL_error(L, "addImage: no src");
  if (impl->nodes[size_t(parent)].treeDepth >= kGfxClipDepthMax)
    return luaL_error(L, "clips nest deeper than %d levels", kGfxClipDepthMax);
  const int32_t index = impl->newNode(kind, parent);
  if (index < 0) return luaL_error(L, kMemoryError);
  const int self = lua_gettop(L);
  bool ok = true;
  try {
    Impl::Node* n = &impl->nodes[size_t(index)];
    if (name) n->name = name;
    n->x = fieldNumber(L, 2, "x", 0);
    n->y = fieldNumber(L, 2, "y", 0);
    n->scale = fieldNumber(L, 2, "scale", 1);
    n->alpha = std::clamp(fieldNumber(L, 2, "alpha", 1), 0.0f, 1.0f);
    n->visible = fieldBool(L, 2, "visible", true);
    n->width = std::max(0.0f, fieldNumber(L, 2, "width", 0));
    n->height = std::max(0.0f, fieldNumber(L, 2, "height", 0));
    lua_getfield(L, 2, "color");
    if (lua_isinteger(L, -1)) n->color = uint32_t(lua_tointeger(L, -1)) & 0xFFFFFF;
    lua_pop(L, 1);
    if (kind == kImage) {
      n->src = src;
      const int32_t image = impl->loadImage(src);
      n = &impl->nodes[size_t(index)];
      n->image = image;
      if (image >= 0 && impl->images[size_t(image)].ok) {
        if (n->width == 0) n->width = float(impl->images[size_t(image)].width);
        if (n->height == 0) n->height = float(impl->images[size_t(image)].height);
      }
    }
    if (kind == kText) {
      const char* font = fieldString(L, 2, "font");
      n->font = font ? font : "$GameFont1";
      n->size = std::max(1.0f, fieldNumber(L, 2, "size", 16));
      n->wrap = fieldBool(L, 2, "wrap", false);
      n->align = alignOf(fieldString(L, 2, "align"));
      lua_getfield(L, 2, "autoSize");
      n->autoSize = autoSizeOf(L, -1);
      lua_pop(L, 1);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) return luaL_error(L, kMemoryError);
  chargeWork(L, impl, 0);   // reading and decoding an image counted
  if (name) {   // a named child is a member of its parent
    impl->pushNode(parent);
    lua_getiuservalue(L, -1, 1);
    lua_pushvalue(L, self);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
  }
  if (kind == kText) {
    const char* text = fieldString(L, 2, "text");
    if (text && !impl->setText(index, text)) return luaL_error(L, kMemoryError);
  }
  lua_settop(L, self);
  return 1;
}

int addClip(lua_State* L) { return makeNode(L, kClip); }
int addRect(lua_State* L) { return makeNode(L, kRect); }
int addImage(lua_State* L) { return makeNode(L, kImage); }
int addText(lua_State* L) { return makeNode(L, kText); }

int removeClip(lua_State* L) {
  const int32_t index = checkNode(L, 1);
  if (index >= 0) implOf(L)->removeNode(index);
  return 0;
}

// Stage coordinates.
int hitTest(lua_State* L) {
  const int32_t index = checkNode(L, 1);
  const float x = float(luaL_checknumber(L, 2)), y = float(luaL_checknumber(L, 3));
  if (index < 0) return lua_pushboolean(L, false), 1;
  const Impl::Box b = implOf(L)->bounds(index);
  chargeWork(L, implOf(L), 0);
  lua_pushboolean(L, b.any && x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
  return 1;
}

int clipBounds(lua_State* L) {
  const int32_t index = checkNode(L, 1);
  if (index < 0) return 0;
  const Impl::Box b = implOf(L)->bounds(index);
  chargeWork(L, implOf(L), 0);
  if (!b.any) return 0;
  lua_pushnumber(L, b.x0);
  lua_pushnumber(L, b.y0);
  lua_pushnumber(L, b.x1 - b.x0);
  lua_pushnumber(L, b.y1 - b.y0);
  return 4;
}

int alive(lua_State* L) {
  lua_pushboolean(L, implOf(L)->nodeOf(1) >= 0);
  return 1;
}

// text:setImageSubstitutions{{subString="<WII_A>", image="icon.tga", width=, height=}, ...}
// Also takes a list of such lists, or a clip whose image children are named
// by their markers; anything else clears the substitutions.
int setImageSubstitutions(lua_State* L) {
  Impl* impl = implOf(L);
  const int32_t index = checkNode(L, 1);
  if (index < 0) return 0;
  impl->nodes[size_t(index)].substitutions.clear();
  // A clip of images (a button-icon library's bitmaps): each image child
  // named by its marker.
  if (const int32_t library = impl->nodeOf(2); library >= 0) {
    try {
      for (const int32_t child : impl->nodes[size_t(library)].children) {
        const Impl::Node& c = impl->nodes[size_t(child)];
        if (c.kind != kImage || c.name.empty()) continue;
        Impl::Subst s;
        s.marker = c.name;
        s.image = c.image;
        s.width = c.width;
        s.height = c.height;
        impl->nodes[size_t(index)].substitutions.push_back(s);
      }
    } catch (const std::bad_alloc&) {
      return luaL_error(L, kMemoryError);
    }
    return 0;
  }
  if (!lua_istable(L, 2)) return 0;
  bool ok = true;
  const lua_Integer count = std::min<lua_Integer>(luaL_len(L, 2), 256);
  for (lua_Integer i = 1; ok && i <= count; ++i) {
    lua_geti(L, 2, i);
    const int entry = lua_gettop(L);
    if (lua_istable(L, entry)) {
      const char* marker = fieldString(L, entry, "subString");
      const char* image = fieldString(L, entry, "image");
      const float width = fieldNumber(L, entry, "width", 0), height = fieldNumber(L, entry, "height", 0);
      if (marker && image) {
        try {
          Impl::Subst s;
          s.marker = marker;
          s.image = impl->loadImage(image);
          s.width = width;
          s.height = height;
          impl->nodes[size_t(index)].substitutions.push_back(s);
        } catch (const std::bad_alloc&) {
          ok = false;
        }
      }
    }
    lua_settop(L, entry - 1);
  }
  if (!ok) return luaL_error(L, kMemoryError);
  chargeWork(L, impl, 0);   // reading and decoding images counted
  return 0;
}

// ---- Host functions given to the runtime --------------------------------------------------------------

// host.call(name, ...): the view's external interface, now.
int hostCall(lua_State* L) {
  Impl* impl = implOf(L);
  luaL_checkstring(L, 1);
  const int n = std::min(lua_gettop(L) - 1, 32);
  GFxExternalInterface* handler = impl->view->GetExternalInterface();
  if (!handler) return 0;
  bool ok = true;
  {
    GFxValue args[32];
    for (int i = 0; i < n; ++i) args[i] = impl->toValue(2 + i, false);
    try {
      if (hostTraceOn() && !impl->memoryShort)
        hostTrace("flash-callback", (lua_tostring(L, 1) + impl->view->describeArgs(args, unsigned(n))).c_str());
    } catch (const std::bad_alloc&) {
      impl->memoryShort = true;
    }
    if (!impl->memoryShort) {
      // The program's own work is not the movie's.
      GfxChargeScope program(0, 0);
      CpuWatchPause watch(impl);
      try {
        handler->Callback(impl->view, lua_tostring(L, 1), args, unsigned(n));
      } catch (...) {
        ok = false;
      }
    }
  }
  if (impl->memoryShort) return impl->memoryShort = false, luaL_error(L, kMemoryError);
  if (!ok) return luaL_error(L, "the program's callback failed");
  if (impl->player->inert()) return luaL_error(L, "the movie has stopped");
  return 0;
}

// host.target(clip or level): the clip a movie loads into, emptied.
int hostTarget(lua_State* L) {
  Impl* impl = implOf(L);
  int32_t index = -1;
  if (lua_type(L, 1) == LUA_TNUMBER) {   // the program's numbers arrive as floats
    const lua_Number n = lua_tonumber(L, 1);
    const lua_Integer level = n >= 0 && n <= 255 && n == std::floor(n) ? lua_Integer(n) : -1;
    if (level < 0) {
      lua_pushnil(L);
      lua_pushliteral(L, "level out of range");
      return 2;
    }
    index = impl->ensureLevel(int(level));
    if (index < 0) return luaL_error(L, kMemoryError);
  } else {
    index = impl->nodeOf(1);
    if (index < 0) {
      lua_pushnil(L);
      lua_pushliteral(L, "no target clip");
      return 2;
    }
  }
  impl->clearChildren(index);
  impl->pushNode(index);
  lua_newtable(L);
  lua_setiuservalue(L, -2, 1);
  return 1;
}

GFxFileOpenerBase* openerOf(Impl* impl);

// A name without a folder is read beside the movie that asks for it, as a
// relative URL is: "Part.swf" asked by "flash\Hud.gfx" is "flash\Part.swf".
GKitString besideMovie(GFxMovieDef* def, const char* name) {
  if (std::strchr(name, '\\') || std::strchr(name, '/') || !def) return GKitString(name);
  const GKitString url(def->GetFileURL());
  const size_t slash = url.find_last_of("\\/");
  return slash == GKitString::npos ? GKitString(name) : url.substr(0, slash + 1) + name;
}

// Reads a movie file through the kit's opener; an error text on failure.
bool readMovie(Impl* impl, const char* name, GKitString& text, GKitString& error, size_t& work) {
  try {
    GKitString path = besideMovie(impl->def, name);
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("\\/");
    if (dot != GKitString::npos && (slash == GKitString::npos || dot > slash)) {
      const GKitString ext = path.substr(dot);
      if (ext == ".swf" || ext == ".SWF") path = path.substr(0, dot) + ".gfx";
    }
    GFxFileOpenerBase* opener = openerOf(impl);
    GFile* file = opener ? opener->OpenFile(path.c_str(), GFileConstants::Open_Read, 0) : nullptr;
    if (!file) {
      error = GKitString("cannot open '") + path + "'";
      return false;
    }
    const int length = file->GetLength();
    GKitVector<uint8_t> bytes;
    bool ok = length >= 0 && size_t(length) <= kGfxMovieMaxText + kGfxMovieHeaderSize;
    if (ok) bytes.resize(size_t(length));
    for (int got = 0; ok && got < length;) {
      const int r = file->Read(bytes.data() + got, length - got);
      if (r <= 0) ok = false;
      else got += r;
    }
    file->Close();
    file->Release();
    if (!ok) {
      error = GKitString("cannot read '") + path + "'";
      return false;
    }
    work += bytes.size();
    std::string source, reason;
    if (!gfxReadMovieFile(bytes.data(), bytes.size(), source, reason)) {
      error = GKitString(path) + ": " + reason.c_str();
      return false;
    }
    text.assign(source.data(), source.size());
    return true;
  } catch (const std::bad_alloc&) {
    error = kMemoryError;
    return false;
  }
}

// Compiles source text with the environment of the movie rooted at `clip`
// (at -1 on entry... given by index): pushes the function, or nil and the message.
void compileFor(lua_State* L, Impl* impl, const char* chunkName, const char* text, size_t size, int clipIdx) {
  clipIdx = lua_absindex(L, clipIdx);
  char name[128];
  std::snprintf(name, sizeof(name), "=%s", chunkName);
  int status;
  {
    CpuWatchPause counted(impl);   // charged by its bytes
    status = luaL_loadbufferx(L, text, size, name, "t");
  }
  if (status != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return;
  }
  // _ENV: this (the movie's root clip), _root (its level's root), the
  // globals behind.
  lua_createtable(L, 0, 2);
  lua_pushvalue(L, clipIdx);
  lua_setfield(L, -2, "this");
  const int32_t root = impl->levelRoot(impl->nodeOf(clipIdx));
  if (root >= 0) impl->pushNode(root);
  else lua_pushnil(L);
  lua_setfield(L, -2, "_root");
  lua_rawgeti(L, LUA_REGISTRYINDEX, impl->envMetaRef);
  lua_setmetatable(L, -2);
  lua_setupvalue(L, -2, 1);
}

// host.compile(file, clip) -> function, or nil and the message.
int hostCompile(lua_State* L) {
  Impl* impl = implOf(L);
  const char* file = luaL_checkstring(L, 1);
  if (impl->nodeOf(2) < 0) {
    lua_pushnil(L);
    lua_pushliteral(L, "no target clip");
    return 2;
  }
  // The text goes to a plain kit block before Lua runs again: nothing with a
  // destructor may be alive when Lua raises.
  char* text = nullptr;
  size_t size = 0, work = 0;
  char error[300] = "";
  {
    CpuWatchPause counted(impl);   // charged by its bytes
    GKitString source, reason;
    if (readMovie(impl, file, source, reason, work)) {
      text = static_cast<char*>(GMemory::Alloc(source.size() + 1));
      if (text) std::memcpy(text, source.data(), size = source.size());
      else std::snprintf(error, sizeof(error), "%s", kMemoryError);
    } else {
      std::snprintf(error, sizeof(error), "%s", reason.c_str());
    }
  }
  // Kept by the player until compiled: compiling may raise (memory, the
  // budget), and the player frees what a raise left behind.
  GMemory::Free(impl->scratch);
  impl->scratch = text;
  // Reading and compiling count: an instruction for each byte compiled and
  // for each four bytes read, so a movie of the largest size loads in half a
  // budget.
  chargeWork(L, impl, double(size) + double(work) / 4);
  if (!text) {
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
  }
  const int top = lua_gettop(L);
  compileFor(L, impl, file, text, size, 2);
  GMemory::Free(impl->scratch);
  impl->scratch = nullptr;
  return lua_gettop(L) - top;
}

// _levelN through the environment.
int envIndex(lua_State* L) {
  Impl* impl = implOf(L);
  const char* key = lua_tostring(L, 2);
  if (key && std::strncmp(key, "_level", 6) == 0 && key[6] >= '0' && key[6] <= '9') {
    const int level = std::atoi(key + 6);
    if (level >= 0 && size_t(level) < impl->levels.size() && impl->levels[size_t(level)] >= 0) {
      impl->pushNode(impl->levels[size_t(level)]);
      return 1;
    }
    return 0;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

// ---- Setting up a state -----------------------------------------------------------------------------

int setupState(lua_State* L) {
  Impl* impl = static_cast<Impl*>(lua_touserdata(L, 1));
  static const luaL_Reg libs[] = {{LUA_GNAME, luaopen_base},        {LUA_STRLIBNAME, luaopen_string},
                                  {LUA_TABLIBNAME, luaopen_table},  {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_UTF8LIBNAME, luaopen_utf8},  {LUA_COLIBNAME, luaopen_coroutine}};
  for (const luaL_Reg& lib : libs) {
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  for (const char* name : {"dofile", "loadfile", "load", "collectgarbage", "require"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "string");
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  lua_pop(L, 1);
  lua_pushcfunction(L, sandboxPcall);
  lua_setglobal(L, "pcall");
  lua_pushcfunction(L, sandboxXpcall);
  lua_setglobal(L, "xpcall");
  lua_pushcfunction(L, luaTrace);
  lua_setglobal(L, "print");
  lua_pushcfunction(L, luaTrace);
  lua_setglobal(L, "trace");
  wrapField(L, "coroutine", "resume", sandboxResume);
  wrapField(L, "coroutine", "wrap", sandboxWrap);
  wrapField(L, "coroutine", "close", sandboxClose);
  lua_getglobal(L, "setmetatable");
  lua_pushcclosure(L, sandboxSetmetatable, 1);
  lua_setglobal(L, "setmetatable");
  for (const char* f : {"match", "gmatch"}) wrapField(L, "string", f, guardedFind);
  wrapField(L, "string", "gsub", guardedGsub);
  wrapField(L, "string", "find", guardedStringFind);
  wrapField(L, "string", "rep", guardedRep);
  wrapField(L, "string", "byte", chargedByteRange);
  for (const char* f : {"pack", "packsize", "unpack"}) wrapField(L, "string", f, chargedPackFormat);
  wrapField(L, "table", "move", guardedMove);
  wrapField(L, "table", "insert", chargedInsert);
  wrapField(L, "table", "remove", chargedRemove);
  wrapField(L, "table", "unpack", chargedUnpack);
  wrapField(L, "table", "concat", chargedConcat);
  wrapField(L, "table", "sort", chargedSort);
  wrapField(L, "utf8", "codepoint", chargedByteRange);
  wrapField(L, "utf8", "len", chargedUtf8Len);
  wrapField(L, "utf8", "offset", chargedScanFirst);
  wrapField(L, LUA_GNAME, "tonumber", chargedScanFirst);
  wrapField(L, LUA_GNAME, "rawequal", chargedRawequal);
  // The strings' metatable: arithmetic on strings goes through it.
  lua_pushliteral(L, "");
  lua_getmetatable(L, -1);
  for (const char* f : {"__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm", "__idiv"}) {
    if (lua_getfield(L, -1, f) != LUA_TFUNCTION) {
      lua_pop(L, 1);
      continue;
    }
    lua_pushcclosure(L, chargedStringArith, 1);
    lua_setfield(L, -2, f);
  }
  lua_pop(L, 2);
  // The same random numbers on every run.
  lua_getglobal(L, "math");
  lua_getfield(L, -1, "randomseed");
  lua_pushinteger(L, 1234567);
  lua_call(L, 1, 0);
  lua_pop(L, 1);
  lua_pushlightuserdata(L, &gNullSentinel);
  lua_setglobal(L, "null");

  // The program's handles keep nothing alive: a table the movie drops goes,
  // and its handle reads as nothing (the ref is reused only after the kit
  // forgot the handle). Clips stay while they are in the tree.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  impl->handlesRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  impl->handleOfRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  impl->anchorsRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_pushcfunction(L, envIndex);
  lua_setfield(L, -2, "__index");
  impl->envMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);

  luaL_newmetatable(L, kClipMeta);
  lua_pushcfunction(L, clipIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, clipNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, clipToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushboolean(L, false);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);

  static const luaL_Reg methods[] = {{"addClip", addClip},   {"addRect", addRect},   {"addImage", addImage},
                                     {"addText", addText},   {"remove", removeClip}, {"hitTest", hitTest},
                                     {"bounds", clipBounds}, {"setImageSubstitutions", setImageSubstitutions},
                                     {nullptr, nullptr}};
  luaL_newlib(L, methods);
  lua_pushvalue(L, -1);
  impl->methodsRef = luaL_ref(L, LUA_REGISTRYINDEX);
  const int methodsIdx = lua_gettop(L);

  if (impl->ensureLevel(0) < 0) return luaL_error(L, kMemoryError);

  static const luaL_Reg host[] = {{"call", hostCall},       {"target", hostTarget}, {"compile", hostCompile},
                                  {"alive", alive},         {"hitTest", hitTest},   {nullptr, nullptr}};
  if (luaL_loadbufferx(L, kGfxPlayerPrelude, std::strlen(kGfxPlayerPrelude), "=runtime", "t") != LUA_OK)
    return lua_error(L);
  luaL_newlib(L, host);
  lua_pushnumber(L, kGfxStageWidth);
  lua_setfield(L, -2, "stageWidth");
  lua_pushnumber(L, kGfxStageHeight);
  lua_setfield(L, -2, "stageHeight");
  lua_pushvalue(L, methodsIdx);
  lua_call(L, 2, 1);
  impl->internalsRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

struct FirstFrameArgs {
  const char* name;
  const GKitString* text;
};

int firstFrameEntry(lua_State* L) {
  Impl* impl = implOf(L);
  const FirstFrameArgs* a = static_cast<const FirstFrameArgs*>(lua_touserdata(L, 1));
  impl->pushNode(impl->levels[0]);
  compileFor(L, impl, a->name, a->text->data(), a->text->size(), -1);
  if (lua_isnil(L, -2)) return lua_error(L);
  lua_call(L, 0, 0);
  return 0;
}

// Resolves a dotted path: pushes the value (nil when missing); with `parent`
// pushes the parent object then the value.
void resolve(lua_State* L, Impl* impl, const char* path, bool parent) {
  const char* seg = path;
  const char* dot = std::strchr(seg, '.');
  size_t len = dot ? size_t(dot - seg) : std::strlen(seg);
  char key[256];
  auto take = [&](size_t n) {
    n = std::min(n, sizeof(key) - 1);
    std::memcpy(key, seg, n);
    key[n] = 0;
  };
  take(len);
  int32_t start = impl->levels[0];
  bool consumed = false;
  if (!std::strcmp(key, "_root")) consumed = true;
  else if (!std::strncmp(key, "_level", 6) && key[6] >= '0' && key[6] <= '9') {
    const int level = std::atoi(key + 6);
    start = level >= 0 && size_t(level) < impl->levels.size() ? impl->levels[size_t(level)] : -1;
    consumed = true;
  }
  if (start >= 0) impl->pushNode(start);
  else lua_pushnil(L);
  if (consumed) {
    if (!dot) {
      if (parent) lua_pushnil(L), lua_insert(L, -2);
      return;
    }
    seg = dot + 1;
  }
  for (;;) {
    dot = std::strchr(seg, '.');
    len = dot ? size_t(dot - seg) : std::strlen(seg);
    take(len);
    const bool last = !dot;
    const int t = lua_type(L, -1);
    if (last && parent) {
      if (t == LUA_TTABLE || t == LUA_TUSERDATA) lua_getfield(L, -1, key);
      else lua_pushnil(L);
      return;
    }
    if (t == LUA_TTABLE || t == LUA_TUSERDATA) lua_getfield(L, -1, key);
    else lua_pushnil(L);
    lua_remove(L, -2);
    if (last) return;
    seg = dot + 1;
  }
}

struct InvokeArgs {
  const char* path;
  const GFxValue* args;
  unsigned count;
  GFxValue* result;
  bool found;
  int32_t ref;   // >= 0: the path starts at this handle instead
};

void pushHandle(lua_State* L, Impl* impl, int32_t ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, impl->handlesRef);
  lua_rawgeti(L, -1, ref);
  lua_remove(L, -2);
}

int invokeEntry(lua_State* L) {
  Impl* impl = implOf(L);
  InvokeArgs* a = static_cast<InvokeArgs*>(lua_touserdata(L, 1));
  if (a->ref >= 0) {
    pushHandle(L, impl, a->ref);
    const int t = lua_type(L, -1);
    if (t == LUA_TTABLE || t == LUA_TUSERDATA) lua_getfield(L, -1, a->path);
    else lua_pushnil(L);
  } else {
    resolve(L, impl, a->path, true);
  }
  if (!lua_isfunction(L, -1)) return 0;
  a->found = true;
  lua_pushvalue(L, -2);   // self
  const unsigned n = std::min(a->count, 32u);
  luaL_checkstack(L, int(n) + 4, "arguments");
  for (unsigned i = 0; i < n; ++i) impl->pushValue(a->args[i]);
  lua_call(L, int(n) + 1, 1);
  if (a->result) *a->result = impl->toValue(-1, true);
  if (impl->memoryShort) return impl->memoryShort = false, luaL_error(L, kMemoryError);
  return 0;
}

struct VariableArgs {
  const char* path;
  const GFxValue* value;
  GFxValue* out;
  bool found;
  int32_t ref;
  bool visible;
  int op;   // 0 get, 1 set
};

int variableEntry(lua_State* L) {
  Impl* impl = implOf(L);
  VariableArgs* a = static_cast<VariableArgs*>(lua_touserdata(L, 1));
  if (a->ref >= 0) {
    pushHandle(L, impl, a->ref);
    const int t = lua_type(L, -1);
    if (t != LUA_TTABLE && t != LUA_TUSERDATA) return 0;
    if (impl->nodeOf(-1) < 0 && t == LUA_TUSERDATA) return 0;
    a->found = true;
    if (a->op == 1) {
      impl->pushValue(*a->value);
      lua_setfield(L, -2, a->path);
    } else {
      lua_getfield(L, -1, a->path);
      *a->out = impl->toValue(-1, true);
      if (impl->memoryShort) return impl->memoryShort = false, luaL_error(L, kMemoryError);
    }
    return 0;
  }
  if (a->op == 1) {
    resolve(L, impl, a->path, true);
    lua_pop(L, 1);
    const int t = lua_type(L, -1);
    if (t != LUA_TTABLE && t != LUA_TUSERDATA) return 0;
    const char* last = std::strrchr(a->path, '.');
    last = last ? last + 1 : a->path;
    impl->pushValue(*a->value);
    lua_setfield(L, -2, last);
    a->found = true;
  } else {
    resolve(L, impl, a->path, false);
    a->found = !lua_isnil(L, -1);
    *a->out = impl->toValue(-1, true);
    if (impl->memoryShort) return impl->memoryShort = false, luaL_error(L, kMemoryError);
  }
  return 0;
}

struct EventArgs {
  const char* fn;
  int a;
  double x, y;
  bool down;
  int32_t ref;
  const char* label;
  bool result;
};

int eventEntry(lua_State* L) {
  Impl* impl = implOf(L);
  EventArgs* e = static_cast<EventArgs*>(lua_touserdata(L, 1));
  lua_rawgeti(L, LUA_REGISTRYINDEX, impl->internalsRef);
  lua_getfield(L, -1, e->fn);
  if (!std::strcmp(e->fn, "advance")) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, impl->anchorsRef);
    for (lua_Integer i = luaL_len(L, -1); i > 0; --i) lua_pushnil(L), lua_rawseti(L, -2, i);
    lua_pop(L, 1);
    lua_pushnumber(L, e->x);
    lua_call(L, 1, 0);
  } else if (!std::strcmp(e->fn, "key")) {
    lua_pushinteger(L, e->a);
    lua_pushboolean(L, e->down);
    lua_call(L, 2, 0);
  } else if (!std::strcmp(e->fn, "mouse")) {
    lua_pushinteger(L, e->a);
    lua_pushnumber(L, e->x);
    lua_pushnumber(L, e->y);
    lua_call(L, 3, 0);
  } else if (!std::strcmp(e->fn, "play")) {
    pushHandle(L, impl, e->ref);
    lua_pushstring(L, e->label);
    lua_pushboolean(L, e->down);
    lua_call(L, 3, 1);
    e->result = lua_toboolean(L, -1);
  }
  return 0;
}

}  // namespace

// ---- GFxPlayer::Impl --------------------------------------------------------------------------------

GFxFileOpenerBase* gfxMovieOpener(GFxMovieDef* def);
GFxFontMap* gfxMovieFontMap(GFxMovieDef* def);
const GKitString& gfxMovieSource(GFxMovieDef* def);

namespace {
GFxFileOpenerBase* openerOf(Impl* impl) { return gfxMovieOpener(impl->def); }
}  // namespace

bool Impl::run(lua_CFunction fn, void* data) {
  if (player->inert() || !L) return false;
  if (depth++ == 0) instructions = 0, churn = 0;
  // An entry inside another (the program invoking the movie from its
  // callback) is watched on its own: the outer one's watch leaves out the
  // callback's time.
  const CpuWatch outer = startCpuWatch(this);
  lua_State* const outerRunning = running;
  running = L;
  const int base = lua_gettop(L);
  lua_pushcfunction(L, fn);
  lua_pushlightuserdata(L, data);
  int status;
  {
    GfxChargeScope charge(account, accountGeneration);
    status = lua_pcall(L, 1, 0, 0);
  }
  running = outerRunning;
  restoreCpuWatch(this, outer);
  --depth;
  if (status != LUA_OK) {
    const char* m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
    char line[512];
    std::snprintf(line, sizeof(line), "%s", status == LUA_ERRMEM ? kMemoryError : m);
    lua_settop(L, base);
    fail(line);
    return false;
  }
  lua_settop(L, base);
  return true;
}

void Impl::fail(const char* message) {
  if (player->m_bInert) return;
  player->m_bInert = true;
  try {
    player->m_sFailure = message;
  } catch (const std::bad_alloc&) {
  }
  OSReport("Flash movie '%s' stopped: %s\n", def ? def->GetFileURL() : "", message);
  gfxNoteStrictFailure(view, message);
}

int32_t Impl::newNode(uint8_t kind, int32_t parent) {
  // The userdata first: it may raise (out of memory) before the tree changes.
  ClipRef* ref = static_cast<ClipRef*>(lua_newuserdatauv(L, sizeof(ClipRef), 1));
  lua_newtable(L);
  lua_setiuservalue(L, -2, 1);
  luaL_setmetatable(L, kClipMeta);
  int32_t index = -1;
  try {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (!nodes[i].live && nodes[i].ref == LUA_NOREF) {
        index = int32_t(i);
        break;
      }
    if (index < 0) {
      nodes.push_back(Node());
      index = int32_t(nodes.size() - 1);
    }
    if (parent >= 0) nodes[size_t(parent)].children.push_back(index);
  } catch (const std::bad_alloc&) {
    lua_pop(L, 1);
    return -1;
  }
  Node& n = nodes[size_t(index)];
  const uint32_t generation = n.generation + 1;
  n = Node();
  n.generation = generation;
  n.live = true;
  n.kind = kind;
  n.parent = parent;
  n.treeDepth = parent >= 0 && nodes[size_t(parent)].level < 0 ? nodes[size_t(parent)].treeDepth + 1 : parent >= 0;
  ref->node = uint32_t(index);
  ref->generation = generation;
  lua_pushvalue(L, -1);
  n.ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return index;
}

void Impl::clearChildren(int32_t index) {
  while (!nodes[size_t(index)].children.empty()) removeNode(nodes[size_t(index)].children.back());
}

void Impl::removeNode(int32_t index) {
  if (nodes[size_t(index)].level >= 0) {   // a level's root: level 0 stays, others go
    const int32_t level = nodes[size_t(index)].level;
    clearChildren(index);
    if (level == 0) return;
    levels[size_t(level)] = -1;
  } else {
    clearChildren(index);
  }
  Node& n = nodes[size_t(index)];
  if (n.parent >= 0) {
    GKitVector<int32_t>& siblings = nodes[size_t(n.parent)].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), index), siblings.end());
    if (!n.name.empty()) {   // its name in the parent stops naming it
      pushNode(n.parent);
      lua_getiuservalue(L, -1, 1);
      lua_getfield(L, -1, n.name.c_str());
      pushNode(index);
      if (lua_rawequal(L, -1, -2)) {
        lua_pushnil(L);
        lua_setfield(L, -4, n.name.c_str());
      }
      lua_pop(L, 4);
    }
  }
  if (n.handle >= 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handleOfRef);
    pushNode(index);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, handlesRef);
    lua_pushnil(L);
    lua_rawseti(L, -2, n.handle);
    lua_pop(L, 1);
    gfxDropPlayerHandle(view, n.handle);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, n.ref);
  const uint32_t generation = n.generation;
  n = Node();
  n.generation = generation + 1;   // the userdata still held by the movie reads as removed
}

int32_t Impl::levelRoot(int32_t index) const {
  while (index >= 0 && nodes[size_t(index)].level < 0) index = nodes[size_t(index)].parent;
  return index;
}

int32_t Impl::nodeOf(int idx) {
  const ClipRef* ref = static_cast<const ClipRef*>(luaL_testudata(L, idx, kClipMeta));
  if (!ref || !node(ref->node, ref->generation)) return -1;
  return int32_t(ref->node);
}

int32_t Impl::ensureLevel(int level) {
  if (size_t(level) < levels.size() && levels[size_t(level)] >= 0) return levels[size_t(level)];
  try {
    if (size_t(level) >= levels.size()) levels.resize(size_t(level) + 1, -1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int32_t index = newNode(kClip, -1);
  if (index < 0) return -1;
  lua_pop(L, 1);
  nodes[size_t(index)].level = level;
  char name[16];
  std::snprintf(name, sizeof(name), "_level%d", level);
  try {
    nodes[size_t(index)].name = name;
  } catch (const std::bad_alloc&) {
  }
  levels[size_t(level)] = index;
  return index;
}

GKitString Impl::pathOf(int32_t index) const {
  GKitString path;
  for (int depth = 0; index >= 0 && size_t(index) < nodes.size() && depth < 256; ++depth) {
    const Node& n = nodes[size_t(index)];
    GKitString name;
    if (n.level == 0) name = "_root";
    else if (!n.name.empty()) name = n.name;
    else {
      char unnamed[24];
      std::snprintf(unnamed, sizeof unnamed, "instance%d", int(index));
      name = unnamed;
    }
    path = path.empty() ? name : name + "." + path;
    if (n.level >= 0) break;
    index = n.parent;
  }
  return path;
}

int32_t Impl::handleFor(int idx) {
  idx = lua_absindex(L, idx);
  lua_rawgeti(L, LUA_REGISTRYINDEX, handleOfRef);
  lua_pushvalue(L, idx);
  lua_rawget(L, -2);
  if (lua_isinteger(L, -1)) {
    const int32_t ref = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 2);
    return ref;
  }
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, handlesRef);
  const int32_t ref = int32_t(lua_rawlen(L, -1) + 1);   // a border: that ref is free
  gfxDropPlayerHandle(view, ref);   // a handle of a collected value must not name this one
  lua_pushvalue(L, idx);
  lua_rawseti(L, -2, ref);
  lua_pop(L, 1);
  lua_pushvalue(L, idx);
  lua_pushinteger(L, ref);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return ref;
}

GFxValue Impl::toValue(int idx, bool anchor) {
  idx = lua_absindex(L, idx);
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN: return GFxValue(bool(lua_toboolean(L, idx)));
    case LUA_TNUMBER: return GFxValue(double(lua_tonumber(L, idx)));
    case LUA_TSTRING:
      if (anchor) {   // kept until the next Advance
        lua_rawgeti(L, LUA_REGISTRYINDEX, anchorsRef);
        lua_pushvalue(L, idx);
        lua_rawseti(L, -2, luaL_len(L, -2) + 1);
        lua_pop(L, 1);
      }
      return GFxValue(lua_tostring(L, idx));
    case LUA_TLIGHTUSERDATA:
      return lua_touserdata(L, idx) == &gNullSentinel ? GFxValue(GFxValue::VT_Null) : GFxValue();
    case LUA_TUSERDATA: {
      const int32_t n = nodeOf(idx);
      if (n < 0) return GFxValue();
      const int32_t ref = handleFor(idx);
      nodes[size_t(n)].handle = ref;
      GFxValue v;
      try {
        v = gfxPlayerHandle(view, GFxValue::VT_DisplayObject, ref, pathOf(n).c_str());
      } catch (const std::bad_alloc&) {
        memoryShort = true;
      }
      return v;
    }
    case LUA_TTABLE: {
      const bool array = lua_rawlen(L, idx) > 0;
      return gfxPlayerHandle(view, array ? GFxValue::VT_Array : GFxValue::VT_Object, handleFor(idx));
    }
    default: return GFxValue();
  }
}

void Impl::pushValue(const GFxValue& v) {
  switch (v.GetType()) {
    case GFxValue::VT_Null: lua_pushlightuserdata(L, &gNullSentinel); break;
    case GFxValue::VT_Boolean: lua_pushboolean(L, v.GetBool()); break;
    case GFxValue::VT_Number: lua_pushnumber(L, v.GetNumber()); break;
    case GFxValue::VT_String: lua_pushstring(L, v.GetString()); break;
    case GFxValue::VT_Object:
    case GFxValue::VT_Array:
    case GFxValue::VT_DisplayObject: {
      const int32_t ref = gfxPlayerRef(v, view);
      if (ref < 0) lua_pushnil(L);
      else pushHandle(L, this, ref);
      break;
    }
    default: lua_pushnil(L); break;
  }
}

// Text set on a field: "$tag" goes through the translator.
bool Impl::setText(int32_t index, const char* text) {
  GFxTranslator* translator = def ? def->GetTranslator() : nullptr;
  try {
    GKitString shown(text ? text : "");
    if (translator && shown.size() >= 2 && shown[0] == '$') {
      GKitVector<GFxWChar> key;
      for (size_t i = 0; i < shown.size() && key.size() < 1024;) {   // UTF-8 to 16-bit
        const uint8_t c = uint8_t(shown[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0) cp = c & 0x07, len = 4;
        else if (c >= 0xE0) cp = c & 0x0F, len = 3;
        else if (c >= 0xC0) cp = c & 0x1F, len = 2;
        for (size_t k = 1; k < len && i + k < shown.size(); ++k) cp = cp << 6 | (uint8_t(shown[i + k]) & 0x3F);
        key.push_back(GFxWChar(cp > 0xFFFF ? '?' : cp));
        i += len;
      }
      key.push_back(0);
      GFxTranslator::TranslateInfo info(key.data());
      translator->Translate(&info);
      if (info.IsTranslated()) {
        shown = info.GetResult();
        if (translator->GetCaps() & GFxTranslator::Cap_StripTrailingNewLines)
          while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
      }
    }
    nodes[size_t(index)].text = shown;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Impl::textSize(const Node& n, float& w, float& h) const {
  GFxFontMap* map = gfxMovieFontMap(def);
  const GFxFontMap::Entry* mapped = map ? map->GetFontMapping(n.font.c_str()) : nullptr;
  if (const GFxAtlasFont* atlas = gfxMovieAtlasFont(def, mapped ? mapped->to.c_str() : n.font.c_str())) {
    // The atlas's advances and kerning, wrapped as the drawing wraps.
    const bool wrap = n.wrap && n.autoSize == kAutoNone && n.width > 0;
    float widest = 0, x = 0, spaceX = 0, breakX = -1;   // a line ends at its last space when it can
    int lines = n.text.empty() ? 0 : 1;
    uint32_t prev = 0;
    for (const char* t = n.text.c_str(); *t;) {
      const uint32_t code = gfxNextCodePoint(t);
      if (code == '\n') {
        widest = std::max(widest, x);
        x = 0, prev = 0, breakX = -1;
        ++lines;
        continue;
      }
      float step = gfxAtlasStep(*atlas, prev, code, n.size);
      if (wrap && x > 0 && x + step > n.width + 0.01f && breakX > 0) {
        widest = std::max(widest, spaceX);
        x -= breakX, breakX = -1;
        ++lines;
      } else if (wrap && x > 0 && x + step > n.width + 0.01f) {
        widest = std::max(widest, x);
        x = 0;
        ++lines;
        step = gfxAtlasStep(*atlas, 0, code, n.size);
      }
      if (code == ' ') spaceX = x, breakX = x + step;
      x += step;
      prev = code;
    }
    w = std::max(widest, x);
    h = float(lines) * float(atlas->lineHeight) * n.size / float(atlas->pixelSize);
    return;
  }
  // Lines of the built-in font (8 x 16 cells at size 16), wrapped at the
  // field's width when asked.
  const float cell = n.size / 16.0f * 8.0f, line = n.size;
  float widest = 0, x = 0, spaceX = 0, breakX = -1;
  int lines = n.text.empty() ? 0 : 1;
  const bool wrap = n.wrap && n.autoSize == kAutoNone && n.width > 0;
  for (char c : n.text) {
    if (c == '\n') {
      widest = std::max(widest, x);
      x = 0, breakX = -1;
      ++lines;
      continue;
    }
    if (wrap && x + cell > n.width + 0.01f && x > 0 && breakX > 0) {
      widest = std::max(widest, spaceX);
      x -= breakX, breakX = -1;
      ++lines;
    } else if (wrap && x + cell > n.width + 0.01f && x > 0) {
      widest = std::max(widest, x);
      x = 0;
      ++lines;
    }
    if (c == ' ') spaceX = x, breakX = x + cell;
    x += cell;
  }
  w = std::max(widest, x);
  h = float(lines) * line;
}

void Impl::worldTransform(int32_t index, float& ox, float& oy, float& scale) const {
  ox = 0, oy = 0, scale = 1;
  // Walk up: each ancestor scales and moves what is below it. Clips nest at
  // most kGfxClipDepthMax deep below a level's root.
  int32_t chain[kGfxClipDepthMax + 2];
  int count = 0;
  for (int32_t i = index; i >= 0 && count < int(std::size(chain)); i = nodes[size_t(i)].parent) chain[count++] = i;
  while (count-- > 0) {
    const Node& n = nodes[size_t(chain[count])];
    ox += n.x * scale;
    oy += n.y * scale;
    scale *= n.scale;
  }
}

// The node's box at its world place (ox, oy, s) joined to its visible
// children's, each placed from its parent's: one step a node.
void Impl::addBounds(int32_t index, float ox, float oy, float s, Box& box) {
  ++instructions;
  const Node& n = nodes[size_t(index)];
  auto add = [&](float x0, float y0, float x1, float y1) {
    if (!box.any) box = Box{x0, y0, x1, y1, true};
    else box = Box{std::min(box.x0, x0), std::min(box.y0, y0), std::max(box.x1, x1), std::max(box.y1, y1), true};
  };
  if (n.kind == kText) {
    float w, h;
    textSize(n, w, h);
    instructions += int64_t(n.text.size() / 16);
    const float bw = n.autoSize != kAutoNone ? w : std::max(n.width, 0.0f);
    const float bh = n.autoSize != kAutoNone ? h : std::max(n.height, h);
    float left = 0;
    if (n.autoSize == kAutoCenter) left = (n.width - w) / 2;
    if (n.autoSize == kAutoRight) left = n.width - w;
    add(ox + left * s, oy, ox + (left + bw) * s, oy + bh * s);
  } else if (n.kind != kClip) {
    add(ox, oy, ox + n.width * s, oy + n.height * s);
  }
  for (int32_t c : n.children) {
    const Node& child = nodes[size_t(c)];
    if (!child.visible) continue;
    Box b{0, 0, 0, 0, false};
    addBounds(c, ox + child.x * s, oy + child.y * s, s * child.scale, b);
    if (b.any) add(b.x0, b.y0, b.x1, b.y1);
  }
}

Impl::Box Impl::bounds(int32_t index) {
  Box box{0, 0, 0, 0, false};
  float ox, oy, s;
  worldTransform(index, ox, oy, s);
  instructions += nodes[size_t(index)].treeDepth;
  addBounds(index, ox, oy, s, box);
  return box;
}

// ---- GFxPlayer --------------------------------------------------------------------------------------

GFxPlayer* GFxPlayer::create(GFxMovieView* view, GFxMovieDef* def) {
  GFxPlayer* player = new GFxPlayer();
  if (!player) return nullptr;
  void* mem = GMemory::Alloc(sizeof(Impl));
  if (!mem) {
    delete player;
    return nullptr;
  }
  Impl* impl = new (mem) Impl();
  player->m_pImpl = impl;
  impl->player = player;
  impl->view = view;
  impl->def = def;
  impl->budget = gMovieBudget;
  impl->account = gfxOpenAccount(gMovieBudget * kGfxNativeBudgetPerMovieBudget, impl->accountGeneration);
  if (!impl->account) {
    impl->fail("too many movie views");
    return player;
  }
  impl->L = lua_newstate(movieAlloc, impl);
  if (!impl->L) {
    impl->fail("no memory for the movie's state");
    return player;
  }
  *static_cast<Impl**>(lua_getextraspace(impl->L)) = impl;
  impl->hookStep = kHookStep;
  impl->cpuWall = steadyNanoseconds();
  lua_sethook(impl->L, countHook, LUA_MASKCOUNT, kHookStep);
  lua_pushcfunction(impl->L, setupState);
  lua_pushlightuserdata(impl->L, impl);
  ++impl->depth;
  int status;
  {
    GfxChargeScope charge(impl->account, impl->accountGeneration);
    status = lua_pcall(impl->L, 1, 0, 0);
  }
  --impl->depth;
  if (status != LUA_OK) impl->fail(status == LUA_ERRMEM ? kMemoryError : "the runtime did not start");
  lua_settop(impl->L, 0);
  return player;
}

void gfxPlayerMarkDrawn(GFxPlayer* player) { player->m_pImpl->drawn = true; }

GFxPlayer::~GFxPlayer() {
  if (!m_pImpl) return;
  // The GPU may still read the images. A player may close on a thread that
  // does not hold the render lock while a screen thread draws: wait without
  // writing to the FIFO, which that thread is writing.
  if (m_pImpl->drawn && GXGetCPUFifo()) hostGXWaitWritten();
  m_bInert = true;   // nothing the state runs while it closes reaches the program
  m_pImpl->spent = true;
  if (m_pImpl->L) lua_close(m_pImpl->L);   // the kit handles die with the view
  GMemory::Free(m_pImpl->scratch);
  const int32_t account = m_pImpl->account;
  const uint32_t generation = m_pImpl->accountGeneration;
  m_pImpl->~Impl();
  GMemory::Free(m_pImpl);
  gfxCloseAccount(account, generation);
}

void GFxPlayer::firstFrame() {
  if (m_bFirstFrameDone) return;
  m_bFirstFrameDone = true;
  FirstFrameArgs a{m_pImpl->def->GetFileURL(), &gfxMovieSource(m_pImpl->def)};
  m_pImpl->run(firstFrameEntry, &a);
}

bool GFxPlayer::invoke(const char* path, GFxValue* result, const GFxValue* args, unsigned argCount) {
  if (result) result->SetUndefined();
  if (!path || m_bInert) return false;
  InvokeArgs a{path, args, argCount, result, false, -1};
  const bool ok = m_pImpl->run(invokeEntry, &a);
  if (ok && !a.found) {
    char line[300];
    std::snprintf(line, sizeof(line), "no method %s", path);
    gfxNoteStrictFailure(m_pImpl->view, line);
  }
  return ok && a.found;
}

bool GFxPlayer::setVariable(const char* path, const GFxValue& value) {
  if (!path) return false;
  VariableArgs a{path, &value, nullptr, false, -1, false, 1};
  return m_pImpl->run(variableEntry, &a) && a.found;
}

bool GFxPlayer::getVariable(GFxValue* out, const char* path) {
  out->SetUndefined();
  if (!path) return false;
  VariableArgs a{path, nullptr, out, false, -1, false, 0};
  return m_pImpl->run(variableEntry, &a) && a.found;
}

void GFxPlayer::advance(float seconds) {
  if (!m_bFirstFrameDone) firstFrame();
  EventArgs e{"advance", 0, std::max(0.0, double(seconds)), 0, false, -1, nullptr, false};
  m_pImpl->run(eventEntry, &e);
}

bool GFxPlayer::handleEvent(const GFxEvent& event) {
  if (m_bInert) return false;
  if (event.Type == GFxEvent::KeyDown || event.Type == GFxEvent::KeyUp) {
    const GFxKeyEvent& k = static_cast<const GFxKeyEvent&>(event);
    EventArgs e{"key", k.KeyCode, 0, 0, event.Type == GFxEvent::KeyDown, -1, nullptr, false};
    return m_pImpl->run(eventEntry, &e);
  }
  if (event.Type == GFxEvent::MouseMove || event.Type == GFxEvent::MouseDown || event.Type == GFxEvent::MouseUp ||
      event.Type == GFxEvent::MousePlace) {
    const GFxMouseEvent& m = static_cast<const GFxMouseEvent&>(event);
    float sx, sy;
    gfxViewToStage(m_pImpl->view, m.x, m.y, sx, sy);
    EventArgs e{"mouse", int(event.Type), sx, sy, false, -1, nullptr, false};
    return m_pImpl->run(eventEntry, &e);
  }
  return false;
}

bool GFxPlayer::handleGetMember(int32_t ref, const char* name, GFxValue* out) {
  out->SetUndefined();
  VariableArgs a{name, nullptr, out, false, ref, false, 0};
  return m_pImpl->run(variableEntry, &a) && a.found;
}

bool GFxPlayer::handleSetMember(int32_t ref, const char* name, const GFxValue& value) {
  VariableArgs a{name, &value, nullptr, false, ref, false, 1};
  return m_pImpl->run(variableEntry, &a) && a.found;
}

bool GFxPlayer::handleInvoke(int32_t ref, const char* method, GFxValue* result, const GFxValue* args,
                             unsigned argCount) {
  if (result) result->SetUndefined();
  if (m_bInert) return false;
  InvokeArgs a{method, args, argCount, result, false, ref};
  const bool ok = m_pImpl->run(invokeEntry, &a);
  if (ok && !a.found) {
    char line[300];
    std::snprintf(line, sizeof(line), "no method %s", method);
    gfxNoteStrictFailure(m_pImpl->view, line);
  }
  return ok && a.found;
}

namespace {
int32_t liveNodeOfHandle(Impl* impl, int32_t ref) {
  if (!impl->L || impl->player->inert()) return -1;
  pushHandle(impl->L, impl, ref);
  const int32_t n = impl->nodeOf(-1);
  lua_pop(impl->L, 1);
  return n;
}
}  // namespace

bool GFxPlayer::handleSetVisible(int32_t ref, bool visible) {
  const int32_t n = liveNodeOfHandle(m_pImpl, ref);
  if (n < 0) return false;
  m_pImpl->nodes[size_t(n)].visible = visible;
  return true;
}

bool GFxPlayer::handleGetVisible(int32_t ref, bool* visible) {
  const int32_t n = liveNodeOfHandle(m_pImpl, ref);
  if (n < 0) return false;
  *visible = m_pImpl->nodes[size_t(n)].visible;
  return true;
}

bool GFxPlayer::handleGoto(int32_t ref, const char* label, bool play) {
  if (liveNodeOfHandle(m_pImpl, ref) < 0) return false;
  EventArgs e{"play", 0, 0, 0, play, ref, label, false};
  return m_pImpl->run(eventEntry, &e);
}

bool gfxCheckMovieSource(const char* name, const GKitString& text, GKitString& error) {
  Impl probe;   // only its allocator budget is used
  probe.budget = gMovieBudget;
  lua_State* L = lua_newstate(movieAlloc, &probe);
  if (!L) {
    error = "no memory to compile the movie";
    return false;
  }
  char chunk[128];
  std::snprintf(chunk, sizeof(chunk), "=%s", name);
  const int status = luaL_loadbufferx(L, text.data(), text.size(), chunk, "t");
  bool ok = status == LUA_OK;
  if (!ok) {
    const char* m = status == LUA_ERRMEM ? kMemoryError : lua_tostring(L, -1);
    try {
      error = m ? m : "cannot compile";
    } catch (const std::bad_alloc&) {
    }
  }
  lua_close(L);
  return ok;
}

namespace {

void fontListHook(lua_State* L, lua_Debug*) {
  Impl* probe = implOf(L);
  probe->instructions += kHookStep;
  if (probe->instructions > kGfxInstructionBudget || cpuSpent(probe))
    luaL_error(L, "instruction budget of %d spent", int(kGfxInstructionBudget));
}

int fontListNothing(lua_State*) { return 0; }

// Runs the font movie's chunk: a base library without loaders, `table`,
// `math`; `this` a table and ExternalInterface calls going nowhere.
int fontListRun(lua_State* L) {
  luaL_requiref(L, "_G", luaopen_base, 1);
  luaL_requiref(L, "table", luaopen_table, 1);
  luaL_requiref(L, "math", luaopen_math, 1);
  lua_settop(L, 1);
  for (const char* name : {"dofile", "loadfile", "load", "collectgarbage", "require"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_newtable(L);
  lua_setglobal(L, "this");
  lua_newtable(L);
  lua_pushcfunction(L, fontListNothing);
  lua_setfield(L, -2, "call");
  lua_setglobal(L, "ExternalInterface");
  lua_call(L, 0, 0);
  // The list read raw (no metatables) into one array of strings, three an
  // entry, so the caller copies them without asking Lua for memory.
  lua_newtable(L);
  const int out = lua_gettop(L);
  lua_pushglobaltable(L);
  lua_pushstring(L, "this");
  if (lua_rawget(L, -2) != LUA_TTABLE) return 1;
  lua_pushstring(L, "fonts");
  if (lua_rawget(L, -2) != LUA_TTABLE) return 1;
  const int list = lua_gettop(L);
  lua_Integer n = 0;
  for (lua_Integer i = 1; i <= 16; ++i) {
    if (lua_rawgeti(L, list, i) != LUA_TTABLE) break;
    const int entry = lua_gettop(L);
    bool whole = true;
    for (const char* field : {"name", "page", "metrics"}) {
      lua_pushstring(L, field);
      whole = lua_rawget(L, entry) == LUA_TSTRING && whole;
    }
    if (whole)
      for (int f = 1; f <= 3; ++f) {
        lua_pushvalue(L, entry + f);
        lua_rawseti(L, out, ++n);
      }
    lua_settop(L, list);
  }
  lua_settop(L, out);
  return 1;
}

}  // namespace

bool gfxReadFontList(const char* name, const GKitString& source, GKitVector<GKitString>& triples) {
  Impl probe;   // only its allocator, instruction count and CPU watch are used
  probe.budget = gMovieBudget;
  startCpuWatch(&probe);
  lua_State* L = lua_newstate(movieAlloc, &probe);
  if (!L) return false;
  *static_cast<Impl**>(lua_getextraspace(L)) = &probe;
  lua_sethook(L, fontListHook, LUA_MASKCOUNT, kHookStep);
  char chunk[128];
  std::snprintf(chunk, sizeof(chunk), "=%s", name ? name : "fonts");
  bool ok = false;
  lua_pushcfunction(L, fontListRun);
  if (luaL_loadbufferx(L, source.data(), source.size(), chunk, "t") == LUA_OK && lua_pcall(L, 1, 1, 0) == LUA_OK &&
      lua_istable(L, -1)) {
    try {
      for (lua_Integer i = 1; lua_rawgeti(L, -1, i) == LUA_TSTRING; ++i) {
        triples.push_back(GKitString(lua_tostring(L, -1)));
        lua_pop(L, 1);
      }
      ok = true;
    } catch (const std::bad_alloc&) {
    }
  }
  lua_close(L);
  return ok;
}

// ---- Drawing hooks (gfx_player_draw.cpp) --------------------------------------------------------------

void gfxPlayerWalk(const GFxPlayer* player, const std::function<void(const GFxPlayerItem&)>& visit) {
  const Impl* impl = player->m_pImpl;
  if (!impl || player->inert()) return;
  // Substitutions set on a clip serve the text fields below it that have
  // none of their own (a help entry's label, say).
  struct Frame {
    int32_t node;
    float ox, oy, scale, alpha;
    int depth;
    int32_t substitutions;   // the node whose substitutions apply, or -1
  };
  GKitVector<Frame> stack;
  for (size_t l = impl->levels.size(); l-- > 0;)
    if (impl->levels[l] >= 0) stack.push_back(Frame{impl->levels[l], 0, 0, 1, 1, 0, -1});
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    const Impl::Node& n = impl->nodes[size_t(f.node)];
    if (!n.visible) continue;
    const float ox = f.ox + n.x * f.scale, oy = f.oy + n.y * f.scale, s = f.scale * n.scale, a = f.alpha * n.alpha;
    GFxPlayerItem item;
    item.kind = n.kind;
    item.depth = f.depth;
    item.x = ox;
    item.y = oy;
    item.scale = s;
    item.alpha = a;
    item.width = n.width;
    item.height = n.height;
    item.color = n.color;
    item.name = n.name.c_str();
    item.text = n.text.c_str();
    item.src = n.src.c_str();
    item.size = n.size;
    item.wrap = n.wrap;
    item.align = n.align;
    item.autoSize = n.autoSize;
    const GFxFontMap::Entry* mapped = nullptr;
    if (n.kind == kText) {
      GFxFontMap* map = gfxMovieFontMap(impl->def);
      mapped = map ? map->GetFontMapping(n.font.c_str()) : nullptr;
      item.font = mapped ? mapped->to.c_str() : n.font.c_str();
      item.atlas = gfxMovieAtlasFont(impl->def, item.font);
      item.fontFlags = mapped ? mapped->flags : 0;
      if (mapped) item.size *= mapped->scale;
    }
    if (n.image >= 0 && impl->images[size_t(n.image)].ok) {
      const Impl::Image& img = impl->images[size_t(n.image)];
      item.pixels = img.rgba.data();
      item.tiles = img.tiles.data();
      item.pixelWidth = img.width;
      item.pixelHeight = img.height;
    }
    const int32_t substitutions = n.substitutions.empty() ? f.substitutions : f.node;
    for (const Impl::Subst& s : substitutions < 0 ? n.substitutions : impl->nodes[size_t(substitutions)].substitutions) {
      GFxPlayerItem::Icon icon;
      icon.marker = s.marker.c_str();
      if (s.image >= 0 && impl->images[size_t(s.image)].ok) {
        const Impl::Image& img = impl->images[size_t(s.image)];
        icon.pixels = img.rgba.data();
        icon.tiles = img.tiles.data();
        icon.pixelWidth = img.width;
        icon.pixelHeight = img.height;
      }
      icon.width = s.width > 0 ? s.width : float(icon.pixelWidth);
      icon.height = s.height > 0 ? s.height : float(icon.pixelHeight);
      item.icons.push_back(icon);
    }
    if (n.kind == kText) {
      float w, h;
      impl->textSize(n, w, h);
      item.textWidth = w;
      item.textHeight = h;
    }
    visit(item);
    for (size_t c = n.children.size(); c-- > 0;)
      stack.push_back(Frame{n.children[c], ox, oy, s, a, f.depth + 1, substitutions});
  }
}

int32_t GFxPlayer::Impl::loadImage(const char* name) {
  for (size_t i = 0; i < images.size(); ++i)
    if (images[i].name == name) return int32_t(i);
  images.push_back(Image());
  Image& img = images.back();
  img.name = name;
  GFxFileOpenerBase* opener = gfxMovieOpener(def);
  const GKitString path = besideMovie(def, name);
  GFile* file = opener ? opener->OpenFile(path.c_str(), GFileConstants::Open_Read, 0) : nullptr;
  if (file) {
    CpuWatchPause counted(this);   // charged by its bytes
    // Read whole: the program's files may not seek from anywhere but the start.
    const int length = file->GetLength();
    GKitVector<uint8_t> bytes;
    bool ok = length > 0 && size_t(length) <= kGfxImageFileMax;
    if (ok) bytes.resize(size_t(length));
    for (int got = 0; ok && got < length;) {
      const int r = file->Read(bytes.data() + got, length - got);
      if (r <= 0) ok = false;
      else got += r;
    }
    file->Close();
    file->Release();
    Image& im = images.back();
    instructions += ok ? length : 0;   // read, and decoded below
    if (ok && gfxDecodeTarga(bytes.data(), bytes.size(), im.width, im.height, im.rgba)) {
      instructions += int64_t(im.rgba.size() / 2);
      gfxTileRGBA(im.rgba.data(), im.width, im.height, im.tiles);
      im.ok = true;
    }
  }
  if (!images.back().ok) OSReport("Flash movie '%s': cannot show image '%s'\n", def->GetFileURL(), name);
  return int32_t(images.size() - 1);
}
