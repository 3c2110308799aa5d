// What keeps a played movie from holding the game longer than its instruction
// budget stands for: a pattern whose worst case is too large is refused
// before it runs, and instructions that work long in C meet the CPU watch of
// the host entry or a cap at their source. The loops run in a child process
// each, since running on is the failure.
#include <ctime>
#include <string>

#include "host/flash_player_fixture.h"

namespace {

// Each row: what the movie's chunk sets up, vRun's body (a loop of far fewer
// turns than its instruction budget would allow, which errors when it runs
// them all), and a word of the reason the view stops.
struct CostlyLoop {
  const char* what;
  const char* setup;
  const char* run;
  const char* reason;
};

const CostlyLoop kCostlyLoops[] = {
    {"a read through 1,990 __index tables, linked after setmetatable",
     "local t = {f = 1} for i = 1, 1990 do local mt = {} local u = setmetatable({}, mt) mt.__index = t t = u end",
     "for n = 1, 50000 do local x = t.f end", "instruction budget"},
    {"a write through 1,990 __newindex tables, linked after setmetatable",
     "local t = {} for i = 1, 1990 do local mt = {} local u = setmetatable({}, mt) mt.__newindex = t t = u end",
     "for n = 1, 50000 do t.f = n end", "instruction budget"},
    {"select('#', ...) over 20,000 values (string.unpack)",
     "local fmt, data = ('b'):rep(20000), ('\\0'):rep(20000) "
     "local function spread(...) for n = 1, 50000 do local k = select('#', ...) end end",
     "spread(string.unpack(fmt, data))", "instruction budget"},
    {"next on 30,000 empty array slots",
     "local t = {} for i = 1, 30000 do t[i] = i end for i = 1, 30000 do t[i] = nil end",
     "for n = 1, 50000 do local k = next(t) end", "instruction budget"},
    {"< on two 200 KB strings of NUL bytes, made in an earlier entry",
     "local a, b = ('\\0'):rep(200000), ('\\0'):rep(200000)", "local a, b = a, b for n = 1, 300 do local x = a < b end",
     "instruction budget"},
    {"< on two 200 KB strings of NUL bytes, made in a coroutine that loops on them", "",
     "coroutine.wrap(function() local a, b = ('\\0'):rep(200000), ('\\0'):rep(200000) "
     "for n = 1, 300 do local x = a < b end end)()",
     "instruction budget"},
    // The caps stop the same loops where they start.
    {"an __index chain linked by setmetatable", "",
     "local t = {f = 1} for i = 1, 1990 do t = setmetatable({}, {__index = t}) end for n = 1, 50000 do local x = t.f end",
     "__index chain longer than 64 tables"},
    {"a __newindex chain linked by setmetatable", "",
     "local t = {} for i = 1, 1990 do t = setmetatable({}, {__newindex = t}) end for n = 1, 50000 do t.f = n end",
     "__newindex chain longer than 64 tables"},
    {"a table made its own __index through its metatable", "",
     "local t = {} setmetatable(t, {__index = t}) for n = 1, 50000 do local x = t.f end",
     "__index chain longer than 64 tables"},
    {"select('#', ...) over 20,000 values (table.unpack)", "local t = {} for i = 1, 20000 do t[i] = i end",
     "local function spread(...) for n = 1, 50000 do local k = select('#', ...) end end spread(table.unpack(t))",
     "more than 4096 values from one call"},
    {"select('#', ...) over 20,000 values (string.byte)", "local s = ('x'):rep(20000)",
     "local function spread(...) for n = 1, 50000 do local k = select('#', ...) end end spread(s:byte(1, -1))",
     "more than 4096 values from one call"},
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

TEST_F(PlayerTest, InstructionsThatWorkLongInCStopTheMovieWithinItsBudgetsTime) {
  for (const CostlyLoop& loop : kCostlyLoops) {
    SCOPED_TRACE(loop.what);
    expectInChild(120, [&] {
      GFxMovieView* view =
          play(std::string(loop.setup) + "\nfunction this:vRun() " + loop.run + " error('ran out its loop') end");
      ASSERT_NE(view, nullptr);
      view->Advance(0.0f);
      ASSERT_FALSE(view->IsStopped()) << view->StopReason();
      EXPECT_FALSE(view->Invoke("_root.vRun"));
      EXPECT_TRUE(view->IsStopped());
      EXPECT_NE(view->StopReason().find(loop.reason), std::string::npos) << view->StopReason();
      TearDown();
    });
  }
}

// Within the caps, and through the wrappers that follow which coroutine
// runs, movie code behaves as Lua's own.
TEST_F(PlayerTest, MovieCodeWithinTheCapsRunsAsBefore) {
  GFxMovieView* view = play(R"(
    local Base = {}
    Base.__index = Base
    function Base.name() return 'base' end
    local Derived = setmetatable({}, Base)
    Derived.__index = Derived
    local t = {f = 1}
    for i = 1, 64 do t = setmetatable({}, {__index = t}) end
    local values = {}
    for i = 1, 4096 do values[i] = i end
    local gen = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    local failing = coroutine.wrap(function() error('boom') end)
    local _, message = pcall(function() failing() end)
    local co = coroutine.create(function(x) return coroutine.yield(x) end)
    local _, first = coroutine.resume(co, 7)
    local _, second = coroutine.resume(co, 8)
    local closed = {}
    local pending = coroutine.create(function()
      local guard <close> = setmetatable({}, {__close = function() closed[#closed + 1] = 'closed' end})
      coroutine.yield()
    end)
    coroutine.resume(pending)
    local closedOk = coroutine.close(pending)
    local _, closeMessage = pcall(function() coroutine.close(coroutine.running()) end)
    this.ok = setmetatable({}, Derived).name() == 'base' and t.f == 1 and
              select('#', table.unpack(values)) == 4096 and select('#', ('x'):rep(4096):byte(1, -1)) == 4096 and
              gen(1) == 2 and gen(5) == 10 and first == 7 and second == 8 and
              select(2, message:gsub('gfx:%d+: ', '')) == 2 and message:sub(-4) == 'boom' and
              closedOk and closed[1] == 'closed' and closeMessage:find('^movie%d+%.gfx:%d+: cannot close') ~= nil
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  GFxValue ok;
  ASSERT_TRUE(view->GetVariable(&ok, "_root.ok")) << view->StopReason();
  EXPECT_TRUE(ok.GetBool());
}

// The program's callback may take long: the time is the program's, not the
// movie's, and the movie's entry goes on after it.
TEST_F(PlayerTest, TheProgramsCallbackIsNotTheMoviesTime) {
  iface->react = [](GFxMovieView*, const char*, const GFxValue*, unsigned) {
    const double start = threadSeconds();
    while (threadSeconds() - start < 0.4) {
    }
  };
  GFxMovieView* view = play(R"(
    function this:vRun()
      local n = 0
      for i = 1, 400000 do n = n + i end
      ExternalInterface.call("busy")
      for i = 1, 400000 do n = n + i end
      this.done = true
    end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  EXPECT_TRUE(view->Invoke("_root.vRun")) << view->StopReason();
  GFxValue done;
  EXPECT_TRUE(view->GetVariable(&done, "_root.done") && done.GetBool());
}

TEST_F(PlayerTest, APatternWhoseWorstCaseIsTooLargeIsRefusedBeforeItRuns) {
  const char* source = R"(
    local s = ('a'):rep(4000)
    function this:vCheck()
      local out = {}
      for _, p in ipairs({'^.-.-b', '^(.-)(.-)b', '^a*.-b', '^.-.-.-b'}) do
        local ok, m = pcall(string.find, s, p)
        out[#out + 1] = (not ok and m:find('pattern too costly for a subject of 4000 bytes', 1, true)) and 'refused' or 'ran'
      end
      -- Patterns whose work is linear run on 4,000 bytes, of one byte or of words.
      local text = ('word '):rep(800)
      out[#out + 1] = select(2, (s:sub(2) .. 'b'):find('^.-b'))
      out[#out + 1] = #s:match('^(.-)%s*$')
      out[#out + 1] = #text:match('^(.-)%s*$')
      out[#out + 1] = tostring(s:find('^.-b'))
      return table.concat(out, ' ')
    end
    function this:vLoop() for i = 1, 100000 do s:find('^.-.-b') end end
  )";
  GFxMovieView* view = play(source);
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  GFxValue result;
  ASSERT_TRUE(view->Invoke("_root.vCheck", &result)) << view->StopReason();
  EXPECT_EQ(text(result), "\"refused refused refused refused 4000 4000 3999 nil\"");
  EXPECT_FALSE(view->IsStopped()) << "a refused pattern is charged what was read";
  expectInChild(120, [&] {
    EXPECT_FALSE(view->Invoke("_root.vLoop"));
    EXPECT_NE(view->StopReason().find("pattern too costly for a subject of 4000 bytes"), std::string::npos)
        << view->StopReason();
  });
}
