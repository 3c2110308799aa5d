// Hostile movies fail alone: endless loops wherever they start, greedy
// memory, the libraries a movie must not reach, costly patterns, and every
// allocation of a movie failing in turn. The view stops (invokes false,
// nothing drawn); the program and the other views go on. Each movie runs in
// a child process, since a hang or the glue's fatal report is the failure.
#include <string>

#include "host/flash_player_fixture.h"
#include "platform/scaleform_gfx.h"

namespace {

// The kit over the glue's allocator, as the game runs it.
class GluePlayerTest : public PlayerTest {
protected:
  // Hands the kit two static memory regions wrapped by the glue's allocator, so each movie in
  // these tests allocates through the same path the game uses.
  GSysAllocStatic* newAllocator(void* mem1, size_t size1, void* mem2, size_t size2) override {
    return new GSysAllocStaticWrapper(mem1, size1, mem2, size2);
  }
};

// Each row: the movie's source, where it fails (first frame, a method, a
// timer), and a word its stop reason holds.
struct Hostile {
  // Label only; it reaches the output through SCOPED_TRACE so a failing row can be told apart.
  const char* what;
  // Movie source passed to play; every row must compile, because the test asserts a non-null view
  // before driving it.
  const char* source;
  // Chooses how the test drives the movie before expecting it stopped: kFirstFrame needs nothing
  // after play, kMethod invokes _root.vInitialize, kTimer advances 0.05 then 0.1 seconds so a 0.1
  // second timer fires on the second step only.
  enum { kFirstFrame, kMethod, kTimer } where;
  // Matched as a substring of StopReason, not the whole text, so the row names only the word that
  // identifies the cause.
  const char* reason;
};

// Each row runs in its own child, so no row can leave state behind for the next one. The "empty
// rep" row sets this.ok and then raises 'reached' on purpose, which shows the call returned at
// once, and lets the later GetVariable check that an inert view exposes nothing. The "huge rep"
// row (8,000,000 bytes) is refused up front as "too large", while the "big rep" row (3,200,000
// bytes) gets past that check and fails while allocating.
const Hostile kHostile[] = {
    {"loop in the first frame", "while true do end", Hostile::kFirstFrame, "instruction budget"},
    {"loop in a method", "function this:vInitialize() local i = 0 while true do i = i + 1 end end", Hostile::kMethod,
     "instruction budget"},
    {"loop in a timer", "after(0.1, function() repeat until false end)", Hostile::kTimer, "instruction budget"},
    {"loop in an xpcall handler",
     "function this:vInitialize() xpcall(function() while true do end end, function() while true do end end) end",
     Hostile::kMethod, "instruction budget"},
    {"loop caught by pcall", "function this:vInitialize() while true do pcall(function() while true do end end) end end",
     Hostile::kMethod, "instruction budget"},
    {"loop in a coroutine",
     "function this:vInitialize() while true do coroutine.resume(coroutine.create(function() while true do end end)) end end",
     Hostile::kMethod, "instruction budget"},
    {"recursion", "local function f() return 1 + f() end function this:vInitialize() f() end", Hostile::kMethod,
     "not enough memory"},
    {"huge string", "local s = 'x' while true do s = s .. s end", Hostile::kFirstFrame, "not enough memory"},
    {"string grown a byte at a time", "local s = 'x' while true do s = 2 .. s end", Hostile::kFirstFrame,
     "not enough memory"},
    {"huge rep", "function this:vInitialize() local s = string.rep('abcdefgh', 1000000) end", Hostile::kMethod,
     "too large"},
    {"big rep", "function this:vInitialize() local s = string.rep('abcdefgh', 400000) end", Hostile::kMethod,
     "not enough memory"},
    {"empty rep", "local s = string.rep('', math.maxinteger) this.ok = (s == '') error('reached')", Hostile::kFirstFrame,
     "reached"},
    {"growing table", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end", Hostile::kFirstFrame,
     "not enough memory"},
    {"memory caught by pcall", "local t = {} while true do pcall(function() t[#t + 1] = string.rep('y', 4096) .. #t end) end",
     Hostile::kFirstFrame, "not enough memory"},
    {"table.move", "function this:vInitialize() table.move({}, 1, math.maxinteger, 2) end", Hostile::kMethod,
     "too many elements"},
    {"io", "function this:vInitialize() io.open('/etc/passwd') end", Hostile::kMethod, "io"},
    {"os", "function this:vInitialize() os.execute('true') end", Hostile::kMethod, "os"},
    {"require", "require('socket')", Hostile::kFirstFrame, "require"},
    {"dofile", "dofile('/etc/passwd')", Hostile::kFirstFrame, "dofile"},
    {"loadfile", "loadfile('/etc/passwd')", Hostile::kFirstFrame, "loadfile"},
    {"load", "function this:vInitialize() load('return 1')() end", Hostile::kMethod, "load"},
    {"string.dump", "function this:vInitialize() string.dump(function() end) end", Hostile::kMethod, "dump"},
    {"debug", "debug.sethook()", Hostile::kFirstFrame, "debug"},
    {"collectgarbage", "collectgarbage('stop')", Hostile::kFirstFrame, "collectgarbage"},
    {"finalizer", "setmetatable({}, {__gc = function() while true do end end})", Hostile::kFirstFrame, "finalizers"},
    {"long pattern subject", "function this:vInitialize() string.rep('a', 5000):find('b') end", Hostile::kMethod,
     "pattern subject"},
    // Refused alone when one call could take more than a budget (optional
    // items too), charged by its worst case when allowed, so a cheap loop of
    // costly calls spends the budget.
    {"costly pattern", R"(function this:vInitialize()
       for _, call in ipairs({{string.rep('a', 4000), '.-.-.-b'}, {('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40)}}) do
         local ok, message = pcall(string.match, call[1], call[2])
         assert(not ok and message:find('too costly'), message)
       end
       local s = string.rep('a', 1000)
       for i = 1, 100000 do s:find('.-b') end
     end)",
     Hostile::kMethod, "instruction budget"},
    {"pattern as method", "function this:vInitialize() local s = string.rep('a', 4097) s:match('a') end",
     Hostile::kMethod, "pattern subject"},
};

// Work done in C that one instruction starts: each row sets up, then loops
// on one cheap call or operator whose work grows with its arguments. Charged
// by that work, the budget ends the loop in a few turns; charged as the one
// instruction it looks like, the loop would run on for tens of seconds and
// reaches its own bound first. (Calls that spread values stay under their
// cap of 4,096.)
struct CostlyCall {
  // Label shown through SCOPED_TRACE.
  const char* what;
  // Runs once before the loop and builds the large arguments, so each turn costs one cheap-looking
  // instruction.
  const char* setup;
  // Spliced into a while loop that raises 'escaped the budget' after 1000 turns, so a call charged
  // as a single instruction fails with the wrong reason.
  const char* turn;
};

// Sizes are large enough that a few turns of real work exhaust the instruction budget. Cases that
// spread results, such as table.unpack with 4,000 values or s:byte over 4,000 bytes, stay under
// the 4,096-value cap, so they reach the budget rather than that limit.
const CostlyCall kCostlyCalls[] = {
    {"table.move", "local t = {} for i = 1, 30000 do t[i] = i end", "table.move(t, 1, 30000, 1)"},
    {"table.sort", "local t = {} for i = 1, 30000 do t[i] = i end", "table.sort(t)"},
    {"table.insert at a position", "local t = {} for i = 1, 30000 do t[i] = i end", "table.insert(t, 1, 0)"},
    {"table.remove at a position", "local t = {} for i = 1, 30000 do t[i] = i end", "table.remove(t, 1)"},
    {"table.unpack", "local t = {} for i = 1, 4000 do t[i] = i end", "table.unpack(t)"},
    {"table.concat of empty strings", "local t = {} for i = 1, 30000 do t[i] = '' end", "table.concat(t)"},
    {"string.byte over a range", "local s = ('x'):rep(4000)", "s:byte(1, -1)"},
    {"utf8.codepoint", "local s = ('x'):rep(4000)", "utf8.codepoint(s, 1, -1)"},
    {"utf8.len", "local s = ('x'):rep(100000)", "utf8.len(s)"},
    {"utf8.offset", "local s = ('x'):rep(100000)", "utf8.offset(s, 100000)"},
    {"string.unpack with a long format", "local f, d = ('b'):rep(20000), ('x'):rep(20000)", "string.unpack(f, d)"},
    {"string.packsize with a long format", "local f = ('<'):rep(100000)", "string.packsize(f)"},
    {"tonumber of a long string", "local s = ('0'):rep(100000)", "tonumber(s)"},
    {"arithmetic on a long string", "local s = ('0'):rep(100000)", "local _ = s + 0"},
    {"a loop bound given as a long string", "local s = ('0'):rep(399999) .. '1'", "for i = 1, s do end"},
    {"< on long strings", "local a, b = ('x'):rep(400000), ('x'):rep(399999) .. 'y'", "local _ = a < b"},
    {"== on long strings", "local a, b = ('x'):rep(400000), ('x'):rep(399999) .. 'y'", "local _ = a == b"},
    {"rawequal on long strings", "local a, b = ('x'):rep(300000), ('x'):rep(299999) .. 'y'", "rawequal(a, b)"},
    {"a pattern set", "local s, p = ('a'):rep(1000), '[' .. ('b'):rep(200) .. ']'", "s:find(p)"},
    {"a pattern frontier", "local s, p = ('a'):rep(1000), '%f[' .. ('b'):rep(100) .. ']'", "s:find(p)"},
    {"a long replacement read at each match", "local s, r = ('a'):rep(1000), ('%0'):rep(1000)", "s:gsub('', r)"},
};

}  // namespace

TEST_F(GluePlayerTest, HostileMoviesStopAloneWithOneReason) {
  // Played in the parent before any row and checked from inside each child, to show that a hostile
  // view's stop and release leave another view running.
  GFxMovieView* bystander = play(R"(function this:vAlive() return true end)");
  ASSERT_NE(bystander, nullptr);
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.what);
    // expectInChild isolates the row, so a hang or a fatal report from the glue fails this row
    // alone.
    expectInChild(120, [&] {
      // Only views created during this play become strict, and strict views collect their failure
      // reports in strictFailures. The hook is cleared right after, so the bystander (made
      // earlier) and later views are untouched.
      GFxMovieView::onCreate = [](GFxMovieView& v) { v.setStrict(true); };
      GFxMovieView* view = play(h.source);
      GFxMovieView::onCreate = nullptr;
      ASSERT_NE(view, nullptr) << "the movie compiles; it fails when it runs";
      // For a method row the first frame must run cleanly; the fault lies inside vInitialize,
      // which must report failure.
      if (h.where == Hostile::kMethod) {
        EXPECT_FALSE(view->IsStopped());
        EXPECT_FALSE(view->Invoke("_root.vInitialize"));
      }
      // Timer row: after 0.05 seconds the clock is short of the 0.1 second timer, so the view
      // still runs; the next 0.1 seconds brings it to 0.15 and fires the looping callback.
      if (h.where == Hostile::kTimer) {
        view->Advance(0.05f);
        EXPECT_FALSE(view->IsStopped());
        view->Advance(0.1f);
      }
      EXPECT_TRUE(view->IsStopped());
      EXPECT_NE(view->StopReason().find(h.reason), std::string::npos) << view->StopReason();
      // Rows that use pcall, xpcall or coroutines keep trying after the first fault; exactly one
      // report shows that the stop cannot be caught and retried.
      EXPECT_EQ(view->strictFailures().size(), 1u) << "one report, however the loop tried to go on";
      // Inert from then on.
      EXPECT_FALSE(view->Invoke("_root.vInitialize"));
      GFxValue v;
      EXPECT_FALSE(view->GetVariable(&v, "_root.ok"));
      view->Advance(1.0f);
      view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
      EXPECT_EQ(view->DumpDisplayList(), "");
      GFxValue alive;
      EXPECT_TRUE(bystander->Invoke("_root.vAlive", &alive));
      EXPECT_TRUE(alive.GetBool());
      // Its memory goes back with it.
      views.pop_back();
      view->Release();
      EXPECT_FALSE(bystander->IsStopped());
      // Runs the fixture's teardown inside the child, where it sees only this row's state.
      TearDown();
    });
  }
}

TEST_F(GluePlayerTest, AMovieMayNotReachAroundTheSandbox) {
  // "rawequal_nothing" is never a global, so it only checks that the loop tolerates an absent
  // name. The asserts after the scan confirm that the sandbox keeps what authors use: utf8,
  // coroutines, gsub, pcall, a yield across pcall, and xpcall handlers that loop and catch.
  GFxMovieView* view = play(R"(
    this.found = {}
    for _, name in ipairs({"io", "os", "require", "dofile", "loadfile", "load", "debug", "collectgarbage", "package",
                           "loadstring", "module", "rawequal_nothing"}) do
      if _G[name] ~= nil then this.found[#this.found + 1] = name end
    end
    if string.dump then this.found[#this.found + 1] = "string.dump" end
    this.count = #this.found
    -- what authors keep
    assert(table.concat({utf8.char(72, 105)}) == "Hi")
    assert(coroutine.wrap(function() coroutine.yield(5) end)() == 5)
    assert(("a,b"):gsub(",", ";") == "a;b")
    assert(pcall(error, "x") == false)
    assert(select(2, pcall(error, "x", 0)) == "x")
    assert(select(2, pcall(function(a) return a end, 3)) == 3)
    local co = coroutine.wrap(function() return pcall(function() coroutine.yield(1) return 2 end) end)
    assert(co() == 1 and select(2, co()) == 2)
    assert(select(2, xpcall(function() error("y", 0) end, function(m) return m .. "!" end)) == "y!")
    -- a handler is movie code like any other: it may loop, call and catch
    assert(select(2, xpcall(function() error("y", 0) end, function(m)
      local n = 0
      for i = 1, 1000 do n = n + i end
      return m .. select(2, pcall(error, n, 0))
    end)) == "y500500")
    this.ok = true
  )");
  ASSERT_NE(view, nullptr);
  GFxValue count, ok;
  // _root.ok exists only if every assert passed; otherwise the stop reason explains which one
  // failed.
  ASSERT_TRUE(view->GetVariable(&ok, "_root.ok")) << view->StopReason();
  ASSERT_TRUE(view->GetVariable(&count, "_root.count"));
  // Zero means none of the listed globals, nor string.dump, was reachable.
  EXPECT_EQ(count.GetNumber(), 0.0);
}

TEST_F(GluePlayerTest, TheMemoryBudgetIsTheViewsOwn) {
  // Budget is 262,144 bytes; a 50,000-entry table does not fit, so this movie stops.
  hostFlashKitSetMovieBudget(256 << 10);
  GFxMovieView* small = play("this.t = {} for i = 1, 50000 do this.t[i] = i end");
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(small->IsStopped());
  EXPECT_NE(small->StopReason().find("not enough memory"), std::string::npos);
  // At 4,194,304 bytes the same table fits. The budget in force when a view is created is the one
  // that view keeps.
  hostFlashKitSetMovieBudget(4 << 20);
  GFxMovieView* large = play("this.t = {} for i = 1, 50000 do this.t[i] = i end");
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(large->IsStopped()) << large->StopReason();
}

TEST_F(GluePlayerTest, EveryAllocationFailingInTurnFailsCleanly) {
  // Part.gfx is the movie that Whole's vLoad pulls in with loadMovie, so its loading also falls
  // under the sweep.
  addMovie("Part.gfx", "this:addText{name = 't', text = 'part'}");
  const std::string source = R"(
    local list = this:addClip{name = "list"}
    for i = 1, 3 do list:addText{name = "row" .. i, text = "$row" .. i} end
    function this:vLoad() loadMovie("Part.swf", 1, function(c) ExternalInterface.call("loaded", c) end) end
    ExternalInterface.call("ready", {1, 2})
  )";
  addMovie("Whole.gfx", source);
  int outcomes[3] = {0, 0, 0};   // refused, stopped, ran
  // Fails the n-th movie allocation on each round. Outcome 0 means CreateMovie refused, 1 means
  // the view stopped while running, and 2 means it ran through because it never made an n-th
  // allocation.
  for (int n = 1;; ++n) {
    hostFlashKitFailMovieAllocation(n);
    GFxMovieDef* def = loader->CreateMovie("Whole.gfx");
    GFxMovieView* view = def ? def->CreateInstance(GFxMovieDef::MemoryParams(), true) : nullptr;
    if (view) {
      // Drives every path that allocates: the first frame, vLoad, and two advances so the loaded
      // part reaches its callback.
      view->SetExternalInterface(iface);
      view->Advance(0.0f);
      view->Invoke("_root.vLoad");
      view->Advance(0.1f);
      view->Advance(0.1f);
    }
    const int outcome = !def ? 0 : view->IsStopped() ? 1 : 2;
    ++outcomes[outcome];
    if (view) view->Release();
    if (def) def->Release();
    // Zero turns the injected failure off before the next round or the end of the test.
    hostFlashKitFailMovieAllocation(0);
    if (outcome == 2) break;   // n is past the last allocation the movie makes
    ASSERT_LT(n, 100000) << "the sweep does not end";
    // Past 400, each round adds 7 in all (6 here plus the loop's ++n), so n goes 400, 401, 408,
    // 415 and so on.
    if (n > 400) n += 6;   // the state's start-up is swept one by one, the rest more thinly
  }
  EXPECT_GT(outcomes[0], 0) << "some failures land while the movie is checked";
  EXPECT_GT(outcomes[1], 0) << "some land while it runs";
  // The final, unfailed round must reach the loadMovie callback, proving the sweep ended on a full
  // run.
  EXPECT_EQ(iface->calls.back(), "loaded(clip)") << "the last run went through";
}

TEST_F(GluePlayerTest, WorkDoneInCIsChargedToTheBudget) {
  for (const CostlyCall& call : kCostlyCalls) {
    SCOPED_TRACE(call.what);
    expectInChild(120, [&] {
      // The setup runs once; then each turn counts toward 1000 and makes one costly call, so only
      // charging that call's real work can stop the loop first.
      const std::string source = std::string("function this:vInitialize() ") + call.setup +
                                 " local n = 0 while true do n = n + 1 if n > 1000 then error('escaped the budget') end " +
                                 call.turn + " end end";
      GFxMovieView* view = play(source);
      ASSERT_NE(view, nullptr);
      EXPECT_FALSE(view->Invoke("_root.vInitialize"));
      EXPECT_TRUE(view->IsStopped());
      EXPECT_NE(view->StopReason().find("instruction budget"), std::string::npos) << view->StopReason();
      views.pop_back();
      view->Release();
      TearDown();
    });
  }
}
