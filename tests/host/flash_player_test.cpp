// The player's bridge and what movie authors get: paths, values and handles,
// the external interface and its first-frame queue, re-entrant invokes, deferred
// movie loads, labels, tweens and timers on the Advance clock, text through the
// translator and font map, focus groups driven by keys and the pointer.
#include <array>
#include <cmath>

#include "flash_player_fixture.h"
#include "host/flashkit/gfx_player.h"
#include "host/trace/trace.h"
#include "tools/targa_writer.h"

namespace {

// Answers "$tag" with "<tag>!" so translated text is easy to see.
class Translator : public GFxTranslator {
public:
  // Asks the kit to strip trailing new lines from each result, which turns "tag!\n\n" into "tag!".
  unsigned GetCaps() const override { return Cap_StripTrailingNewLines; }
  // Each wide character is narrowed to a char, which suits the ASCII keys used here. Only keys of
  // two or more characters beginning with '$' get a result, so "$" alone stays as it is.
  void Translate(TranslateInfo* info) override {
    std::string key;
    for (const GFxWChar* k = info->GetKey(); *k; ++k) key += char(*k);
    if (key.size() >= 2 && key[0] == '$') info->SetResult((key.substr(1) + "!\n\n").c_str());
  }
};

}  // namespace

// Values cross from the program to the movie and back: argument types, tables handed out and
// returned, records read by member, and paths with and without a root. Lookups that miss are plain
// answers and do not stop the view.
TEST_F(PlayerTest, PathsValuesAndReturnsCrossBothWays) {
  GFxMovieView* view = play(R"(
    this.menu = this:addClip{name = "menu"}
    function this.menu:vEcho(...) return select("#", ...), ... end
    function this.menu:vKinds(b, n, s, nothing, none, t)
      return string.format("%s %s %s %s %s %s", type(b), type(n), type(s), type(nothing), tostring(none == null), type(t))
    end
    function this:vMake() this.made = {1, 2, 3} return this.made end
    function this:vRecord() return {name = "x"} end
    function this:vSum(t) return t[1] + t[2] + t[3] end
    this.count = 3
  )");
  ASSERT_NE(view, nullptr);
  GFxValue result;
  GFxValue args[] = {GFxValue(true), GFxValue(2.5), GFxValue("text"), GFxValue(), GFxValue(GFxValue::VT_Null)};
  // The count is 3, not 5, so only the first three arguments are passed. vEcho returns select("#",
  // ...) first, and self is not counted.
  ASSERT_TRUE(view->Invoke("_root.menu.vEcho", &result, args, 3));
  EXPECT_EQ(result.GetNumber(), 3.0) << "the clip is self; the program's arguments follow";
  // The first five values are copied, and slot 5 is filled by vMake's returned table.
  GFxValue withTable[6] = {args[0], args[1], args[2], args[3], args[4]};
  ASSERT_TRUE(view->Invoke("_root.vMake", &withTable[5]));
  EXPECT_TRUE(withTable[5].IsArray());
  // The movie sees a default GFxValue as nil and VT_Null as its own null; the table comes back as
  // a table.
  ASSERT_TRUE(view->Invoke("menu.vKinds", &result, withTable, 6)) << "a path without a root starts at _root";
  EXPECT_STREQ(result.GetString(), "boolean number string nil true table");
  // The table handed out earlier is passed back, and its values sum to 1 + 2 + 3 = 6.
  ASSERT_TRUE(view->Invoke("_root.vSum", &result, &withTable[5], 1));
  EXPECT_EQ(result.GetNumber(), 6.0) << "a table handed out comes back as itself";
  GFxValue record;
  ASSERT_TRUE(view->Invoke("_root.vRecord", &record));
  EXPECT_TRUE(record.IsObject());
  GFxValue name;
  EXPECT_TRUE(record.GetMember("name", &name));
  EXPECT_STREQ(name.GetString(), "x");

  GFxValue count;
  // _level0 names the same root as _root.
  EXPECT_TRUE(view->GetVariable(&count, "_level0.count"));
  EXPECT_EQ(count.GetNumber(), 3.0);
  // A member the movie never set can still be written on an existing clip and read back.
  EXPECT_TRUE(view->SetVariable("_root.menu.m_nDefaultSelection", GFxValue(0)));
  EXPECT_TRUE(view->GetVariable(&count, "_root.menu.m_nDefaultSelection"));
  EXPECT_EQ(count.GetNumber(), 0.0);
  // A path through a missing clip returns false and leaves the out value undefined.
  EXPECT_FALSE(view->GetVariable(&count, "_root.nothing.here"));
  EXPECT_TRUE(count.IsUndefined());
  EXPECT_FALSE(view->SetVariable("_root.nothing.here", GFxValue(1)));
  EXPECT_FALSE(view->Invoke("_root.menu.vMissing"));
  // No movie is loaded at level 3.
  EXPECT_FALSE(view->Invoke("_level3.vEcho")) << "no such level";
  EXPECT_FALSE(view->IsStopped()) << "missing things are answers, not failures";
}

// A program handle to a clip works while the clip lives: members, methods and display info. Once
// the movie removes the clip, the handle reads undefined and every call on it fails.
TEST_F(PlayerTest, ClipHandlesGoStaleWhenTheClipIsRemoved) {
  GFxMovieView* view = play(R"(
    local item = this:addClip{name = "item", x = 5}
    function item:vHide() self.visible = false end
    function this:vDrop() item:remove() end
    function this:vProbe(c) return c == nil end
    function this:vReport() return item.x, this.item end
  )");
  ASSERT_NE(view, nullptr);
  GFxValue item;
  ASSERT_TRUE(view->GetVariable(&item, "_root.item"));
  ASSERT_TRUE(item.IsDisplayObject());
  GFxValue x;
  EXPECT_TRUE(item.GetMember("x", &x));
  EXPECT_EQ(x.GetNumber(), 5.0);
  EXPECT_TRUE(item.SetMember("x", GFxValue(9)));
  EXPECT_TRUE(item.Invoke("vHide"));
  GFxValue::DisplayInfo info;
  // Display info reflects vHide's write of visible, and is then written back with visible set
  // again.
  ASSERT_TRUE(item.GetDisplayInfo(&info));
  EXPECT_FALSE(info.GetVisible());
  info.SetVisible(true);
  EXPECT_TRUE(item.SetDisplayInfo(info));

  ASSERT_TRUE(view->Invoke("_root.vDrop"));
  EXPECT_TRUE(item.IsUndefined()) << "the program's handle reads undefined";
  // Calls through the stale handle fail instead of reaching a removed clip.
  EXPECT_FALSE(item.Invoke("vHide"));
  EXPECT_FALSE(item.GetMember("x", &x));
  GFxValue gone;
  // The stale handle passed into the movie arrives as nil.
  ASSERT_TRUE(view->Invoke("_root.vProbe", &gone, &item, 1));
  EXPECT_TRUE(gone.GetBool()) << "and the movie gets nil for it";
  GFxValue after;
  ASSERT_TRUE(view->Invoke("_root.vReport", &after));
  // Only the first result, item.x of the removed clip, is kept, and it comes back undefined.
  EXPECT_TRUE(after.IsUndefined()) << "the movie's own reference reads nothing";
  EXPECT_FALSE(view->IsStopped());
}

// The movie budget is 512 KB. 20000 tables with 200 bytes of padding each make about 4 MB over the
// loop, near eight times the budget, so results handed out must not all stay alive.
TEST_F(PlayerTest, FreshTablesHandedOutEveryCallDoNotPileUp) {
  hostFlashKitSetMovieBudget(512 << 10);
  GFxMovieView* view = play("function this:vPoint(i) return {x = i, y = 2, pad = string.rep('p', 200)} end");
  ASSERT_NE(view, nullptr);
  GFxValue point, x;
  for (int i = 0; i < 20000; ++i) {
    GFxValue arg(i);
    ASSERT_TRUE(view->Invoke("_root.vPoint", &point, &arg, 1)) << i << ": " << view->StopReason();
    ASSERT_TRUE(point.GetMember("x", &x));
    ASSERT_EQ(x.GetNumber(), double(i));
    // The clock is advanced one 1/30 s frame for every 30 calls, as frames would pass between such
    // calls.
    if (i % 30 == 0) view->Advance(1 / 30.0f);
  }
}

// A call from the first frame and one from an invoke before the first Advance are held back. They
// are delivered in order on that Advance, and later calls arrive at once.
TEST_F(PlayerTest, CallsOfTheFirstFrameWaitForTheFirstAdvance) {
  GFxMovieView* view = play(R"(
    ExternalInterface.call("screen_loaded", this, 1, "two", true)
    function this:vPing(n) ExternalInterface.call("pong", n) end
  )");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(iface->calls.empty());
  // Even an invoke made before the first Advance has its callback queued behind the first frame's.
  view->Invoke("_root.vPing", nullptr, std::vector<GFxValue>{GFxValue(7)}.data(), 1);
  EXPECT_TRUE(iface->calls.empty()) << "still before the first Advance";
  view->Advance(0.0f);
  // `this` is described as "clip"; the queued calls keep their order.
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"screen_loaded(clip, 1, \"two\", true)", "pong(7)"}));
  view->Invoke("_root.vPing", nullptr, std::vector<GFxValue>{GFxValue(8)}.data(), 1);
  EXPECT_EQ(iface->calls.back(), "pong(8)") << "afterwards calls arrive at once";
}

TEST_F(PlayerTest, ACallbackMayInvokeTheMovieAgain) {
  GFxMovieView* view = play(R"(
    this.log = ""
    function this:vStart() self.log = self.log .. "a"; ExternalInterface.call("ask"); self.log = self.log .. "c" end
    function this:vAnswer() self.log = self.log .. "b" end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  // The callback invokes the movie again while vStart is still running, so vAnswer's "b" lands
  // between "a" and "c".
  iface->react = [](GFxMovieView* v, const char* name, const GFxValue*, unsigned) {
    if (!std::strcmp(name, "ask")) EXPECT_TRUE(v->Invoke("_root.vAnswer"));
  };
  ASSERT_TRUE(view->Invoke("_root.vStart"));
  GFxValue log;
  view->GetVariable(&log, "_root.log");
  EXPECT_STREQ(log.GetString(), "abc");
}

TEST_F(PlayerTest, AViewReleasedInsideItsCallbackIsNotTouchedAgain) {
  GFxMovieView* view = play(R"(function this:vClose() ExternalInterface.call("closing") end)");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  // The fixture's list is emptied so TearDown does not release the view a second time; the
  // callback's Release is the last one.
  views.clear();   // the callback drops the program's only reference
  iface->react = [](GFxMovieView* v, const char*, const GFxValue*, unsigned) { v->Release(); };
  // Invoke is expected to return true even though the view's last reference went during its own
  // callback.
  EXPECT_TRUE(view->Invoke("_root.vClose"));
  EXPECT_EQ(iface->calls.back(), "closing()");
}

// loadMovie only schedules the load: the file is read and the callback runs on the next Advance. A
// ".swf" name is read as ".gfx", a level target makes the child its own _root, and a missing file
// is reported to the callback as an error.
TEST_F(PlayerTest, LoadsFinishOnALaterAdvance) {
  addMovie("Child.gfx", R"(
    this:addRect{name = "box", width = 10, height = 10}
    function this:vInitialize() ExternalInterface.call("child_ready", _root == _level1) end
  )");
  GFxMovieView* view = play(R"(
    function this:vLoadHudControlIntoLevel(file, level)
      loadMovie(file, level, function(clip, err) ExternalInterface.call("control_loaded", level, clip) end)
    end
    function this:vLoadInto(file, name)
      local target = this:addClip{name = name}
      loadMovie(file, target, function(clip, err) ExternalInterface.call("loaded", clip ~= nil, err) end)
    end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  GFxValue args[] = {GFxValue("Child.swf"), GFxValue(1)};
  ASSERT_TRUE(view->Invoke("_root.vLoadHudControlIntoLevel", nullptr, args, 2));
  EXPECT_TRUE(iface->calls.empty());
  // The one file opened so far is the movie itself, opened by play.
  EXPECT_EQ(opener->opened.size(), 1u) << "nothing read before the next Advance";
  view->Advance(1 / 30.0f);
  ASSERT_EQ(iface->calls, std::vector<std::string>{"control_loaded(1, clip)"});
  // The child asked for as "Child.swf" is opened as "Child.gfx".
  EXPECT_EQ(opener->opened.back(), "Child.gfx") << ".swf names are read as .gfx";
  // Code in the child movie sees _root as _level1.
  ASSERT_TRUE(view->Invoke("_level1.vInitialize"));
  EXPECT_EQ(iface->calls.back(), "child_ready(true)");

  GFxValue missing[] = {GFxValue("Absent.swf"), GFxValue("slot")};
  ASSERT_TRUE(view->Invoke("_root.vLoadInto", nullptr, missing, 2));
  view->Advance(1 / 30.0f);
  // The error names the file under its ".gfx" name, and the view keeps running.
  EXPECT_EQ(iface->calls.back(), "loaded(false, \"cannot open 'Absent.gfx'\")");
  EXPECT_FALSE(view->IsStopped());
}

// A movie inside "flash\" names an image and a movie without a folder, and both are opened from
// the same folder.
TEST_F(PlayerTest, NamesWithoutAFolderAreReadBesideTheMovie) {
  addMovie("flash\\Part.gfx", "this.part = true");
  std::vector<uint8_t> rgba(4, 255);
  addFile("flash\\dot.tga", buildTarga(1, 1, rgba));
  addMovie("flash\\Hud.gfx", R"(
    this:addImage{name = "dot", src = "dot.tga"}
    loadMovie("Part.swf", 2, function(c, err) ExternalInterface.call("loaded", c ~= nil, err) end)
  )");
  GFxMovieDef* def = load("flash\\Hud.gfx");
  ASSERT_NE(def, nullptr);
  // The movie is created directly rather than through play, which names its movies without a
  // folder.
  GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
  views.push_back(view);
  view->SetExternalInterface(iface);
  view->Advance(0.0f);
  // The first frame's load finishes on the first Advance, and on success err is undefined.
  EXPECT_EQ(iface->calls, std::vector<std::string>{"loaded(true, undefined)"});
  // Opening order: the movie, then the image it adds, then the part loaded on the Advance.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"flash\\Hud.gfx", "flash\\dot.tga", "flash\\Part.gfx"}));
  // The part goes into level 2 and lists as an empty clip there, since its code only sets a
  // member.
  EXPECT_EQ(view->DumpDisplayList(), "clip _level0 at 0,0\n  image dot at 0,0 1x1 dot.tga\nclip _level2 at 0,0\n");
}

// One clock drives everything. Timeline: at 0.2 s nothing has happened and the tween is at 20; at
// 0.3 s both timers fire in the order they were made; at 0.5 s the label ends; at 1.0 s the tween
// ends at exactly 100.
TEST_F(PlayerTest, LabelsTweensAndTimersRunOnTheAdvanceClock) {
  GFxMovieView* view = play(R"(
    local panel = this:addClip{name = "panel"}
    panel:label("intro", 0.5, function(c) ExternalInterface.call("set_screen_state", 1) end)
    function this:vSlide() panel:tween{x = 100, alpha = 0, seconds = 1, onEnd = function() ExternalInterface.call("slid") end} end
    after(0.25, function() ExternalInterface.call("quarter") end)
    after(0.25, function() ExternalInterface.call("quarter again") end)
  )");
  ASSERT_NE(view, nullptr);
  GFxValue panel;
  ASSERT_TRUE(view->GetVariable(&panel, "_root.panel"));
  EXPECT_TRUE(panel.GotoAndPlay("intro"));
  EXPECT_TRUE(view->Invoke("_root.vSlide"));
  view->Advance(0.2f);
  EXPECT_TRUE(iface->calls.empty());
  GFxValue x;
  panel.GetMember("x", &x);
  // The tween runs 0 to 100 in one second, so at 0.2 seconds x is 20.
  EXPECT_NEAR(x.GetNumber(), 20.0, 1e-4);
  view->Advance(0.1f);
  // Both timers are due at 0.25 s, and 0.2 + 0.1 passes it; they fire in registration order.
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"quarter()", "quarter again()"}));
  view->Advance(0.2f);
  // 0.3 + 0.2 reaches the label's 0.5 s, and its end callback sends set_screen_state(1).
  EXPECT_EQ(iface->calls.back(), "set_screen_state(1)");
  view->Advance(0.5f);
  // 0.5 + 0.5 reaches the tween's one second; onEnd runs and x sits exactly at its target.
  EXPECT_EQ(iface->calls.back(), "slid()");
  panel.GetMember("x", &x);
  EXPECT_EQ(x.GetNumber(), 100.0);
  const size_t n = iface->calls.size();
  EXPECT_TRUE(panel.GotoAndStop("intro"));
  view->Advance(1.0f);
  EXPECT_EQ(iface->calls.size(), n) << "a stopped label ends nothing";
}

// A translator answers "$" keys and a font map renames one font. Translated text has its trailing
// new lines stripped, and measuring uses the built-in font's 8-unit cells at size 16.
TEST_F(PlayerTest, TextGoesThroughTheTranslatorAndTheFontMap) {
  Translator* translator = new Translator();
  loader->SetTranslator(translator);
  translator->Release();
  GFxFontMap* map = new GFxFontMap();
  // Only "$GameFont2" is mapped; the field without a font keeps "$GameFont1", as the dump shows.
  map->MapFont("$GameFont2", "FuturistExtrabold", GFxFontMap::MFF_Original);
  loader->SetFontMap(map);
  map->Release();
  GFxMovieView* view = play(R"(
    this.help = this:addText{name = "help", text = "$ui_helptext_8", font = "$GameFont2", size = 16, autoSize = "left"}
    this.plain = this:addText{name = "plain", text = "$", y = 20}
    function this:vWidth() return self.help.textWidth end
  )");
  ASSERT_NE(view, nullptr);
  GFxValue help;
  ASSERT_TRUE(view->GetVariable(&help, "_root.help.text"));
  EXPECT_STREQ(help.GetString(), "ui_helptext_8!") << "translated, trailing new lines stripped";
  // Text written from the program goes through the translator too: "$ok" becomes "ok!", three
  // cells of 8 at size 16, so 24.
  ASSERT_TRUE(view->SetVariable("_root.help.text", GFxValue("$ok")));
  GFxValue width;
  ASSERT_TRUE(view->Invoke("_root.vWidth", &width));
  EXPECT_EQ(width.GetNumber(), 3 * 8.0) << "three cells of the built-in font";
  // The field "plain" keeps "$" as it is, since a one-character key gets no result from the
  // translator.
  EXPECT_EQ(view->DumpDisplayList(),
            "clip _level0 at 0,0\n"
            "  text help at 0,0 \"ok!\" FuturistExtrabold 16 #FFFFFF\n"
            "  text plain at 0,20 \"$\" $GameFont1 16 #FFFFFF\n");
}

// A wrapped line ends at its last space, in the drawing and in the size the
// movie reads alike; only a word wider than the field is cut at its edge.
TEST_F(PlayerTest, WrappedLinesEndAtTheirLastSpace) {
  // At size 16 the cells are 8 by 16, so a width of 80 holds 10 cells. "aaaa bbbbbb" breaks after
  // the space, while twelve c's have no space and are cut after ten.
  GFxMovieView* view = play(R"(
    this.t = this:addText{name = "t", text = "aaaa bbbbbb", size = 16, width = 80, wrap = true}
    this.long = this:addText{name = "long", text = "cccccccccccc", size = 16, width = 80, wrap = true, y = 100}
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  std::vector<std::pair<float, float>> words, cut;   // the pieces' x and y (8 x 16 cells)
  gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& item) {
    // Pieces are gathered from every item of kind 3: those named "t" go to words, the rest to cut.
    if (item.kind != 3) return;
    auto& out = std::string(item.name) == "t" ? words : cut;
    gfxLayoutText(item, [&](const GFxTextPiece& p) { out.push_back({p.x, p.y}); });
  });
  EXPECT_EQ(words, (std::vector<std::pair<float, float>>{{0, 0}, {8, 0}, {16, 0}, {24, 0}, {32, 0}, {0, 16},
                                                         {8, 16}, {16, 16}, {24, 16}, {32, 16}, {40, 16}}));
  GFxValue v;
  ASSERT_TRUE(view->GetVariable(&v, "_root.t.textWidth"));
  // Six cells of 8 make 48; the first line's four letters make 32.
  EXPECT_EQ(v.GetNumber(), 48) << "the second line, the wider";
  ASSERT_TRUE(view->GetVariable(&v, "_root.t.textHeight"));
  EXPECT_EQ(v.GetNumber(), 32);
  ASSERT_EQ(cut.size(), 12u);
  // Cut piece 9, the tenth c, ends the first line at x 72, the last cell that fits in 80.
  EXPECT_EQ(cut[9], std::make_pair(72.0f, 0.0f));
  EXPECT_EQ(cut[10], std::make_pair(0.0f, 16.0f)) << "a word wider than the field is cut";
  ASSERT_TRUE(view->GetVariable(&v, "_root.long.textHeight"));
  EXPECT_EQ(v.GetNumber(), 32);
}

// Rows lie at stage y 40, 80 and 120, each 30 high and spanning x 100 to 300, and focus starts on
// row 1. Keys move, choose and cancel, and the pointer focuses and chooses. Reported indexes are
// zero-based, one less than the row's.
TEST_F(PlayerTest, FocusGroupsFollowKeysAndThePointer) {
  GFxMovieView* view = play(R"(
    local items = {}
    for i = 1, 3 do items[i] = this:addRect{name = "row" .. i, x = 100, y = 40 * i, width = 200, height = 30} end
    focusGroup{items = items,
      onFocus = function(g, i) ExternalInterface.call("list_focus_gained", 0, i - 1) end,
      onSelect = function(g, i) ExternalInterface.call("list_select_finished", 0, i - 1) end,
      onCancel = function(g) ExternalInterface.call("back") end,
      onKey = function(g, code, i) ExternalInterface.call("arrow_focus_gained", i - 1, code == 39 and 1 or -1) end}
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  auto key = [&](int code) {
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, code));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, code));
  };
  // 40 is down: row 2, then row 3, then nothing, since focus stays on the last row.
  key(40);
  key(40);
  key(40);   // the last row stays
  // 39, right, goes to onKey with the current index and +1; 38, up, returns to row 2.
  key(39);
  key(38);
  // 13 chooses row 2 and 27 cancels.
  key(13);
  key(27);
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"list_focus_gained(0, 1)", "list_focus_gained(0, 2)",
                                                    "arrow_focus_gained(2, 1)", "list_focus_gained(0, 1)",
                                                    "list_select_finished(0, 1)", "back()"}));
  iface->calls.clear();
  // Stage and viewport the same size: view pixels are stage units.
  view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
  // (150, 45) lies in row 1, y 40..70, and focuses it.
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 150, 45));
  // (150, 125) lies in row 3, y 120..150; this press and release focus it and then choose it.
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, 150, 125));
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, 150, 125));
  // The second press already has row 3 focused, so it adds no focus call.
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, 150, 125));
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, 50, 125));   // released off the row: no select
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"list_focus_gained(0, 0)", "list_focus_gained(0, 2)",
                                                    "list_select_finished(0, 2)"}));
}

// Enter chooses when it comes up, and only in the group that saw it go down:
// a press held over from an earlier group chooses nothing in a newer one.
TEST_F(PlayerTest, EnterChoosesOnReleaseInTheGroupThatSawItGoDown) {
  // Each call to group makes a new group over a fresh rect. vNewGroup removes the first group and
  // makes a second, so a press can start under one group and end under another.
  GFxMovieView* view = play(R"(
    local function group(name)
      return focusGroup{items = {this:addRect{width = 10, height = 10}},
        onSelect = function() ExternalInterface.call("chosen", name) end}
    end
    local first = group("first")
    function this:vNewGroup() first:remove(); group("second") end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  iface->calls.clear();
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
  EXPECT_TRUE(iface->calls.empty()) << "nothing while the key is down";
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
  EXPECT_EQ(iface->calls, std::vector<std::string>{"chosen(\"first\")"});
  iface->calls.clear();
  // The key goes down while the first group is current and comes up after the second replaced it.
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
  ASSERT_TRUE(view->Invoke("_root.vNewGroup"));
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
  EXPECT_TRUE(iface->calls.empty()) << "the new group never saw the press";
  // A second release with no press before it is ignored.
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
  EXPECT_TRUE(iface->calls.empty()) << "a release without its press";
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
  EXPECT_EQ(iface->calls, std::vector<std::string>{"chosen(\"second\")"});
}

// One press of A (Enter and the pointer's button, in either order) does one
// thing, and the last of the pointer and the directions to move decides what.
// The pointer is reported every frame where it rests; a faded one far off. A
// screen just shown (a new view, a screen pushed into an open one, a question
// over one) starts with the pointer's place as the last move: keys moved on
// an earlier one never decide.
TEST_F(PlayerTest, APressChoosesByWhicheverOfThePointerAndTheKeysMovedLast) {
  // Rows lie at stage y 40, 80 and 120, each 30 high, over x 100 to 300, and focus starts on row
  // 1. For example, "the keys moved last, the pointer resting on another row": the pointer focuses
  // row 3, up moves to row 2, and the rest reports do not count, so row 2 is chosen.
  enum { kPointer, kKey, kNewView, kNewScreen, kQuestion, kQuestionAnswered };
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> steps;   // {kPointer, x, y} the pointer reported there; {kKey, key, 0} a key
                                             // pressed; {kNewView..}: the screen changes
    const char* chosen;                      // "" for nothing
  };
  // -1000 is far off the 854 by 448 stage, so a pointer there rests on no row.
  constexpr int kOff = -1000;   // a faded pointer
  const Case cases[] = {
      {"the pointer moved onto a row", {{kPointer, 150, 45}, {kPointer, 150, 125}, {kPointer, 150, 125}}, "chosen(3)"},
      {"the pointer moved onto no row", {{kPointer, 150, 45}, {kPointer, 150, 10}, {kPointer, 150, 10}}, ""},
      {"between the rows", {{kPointer, 150, 45}, {kPointer, 150, 75}}, ""},
      {"the keys moved last, the pointer resting off the rows",
       {{kPointer, 50, 10}, {kKey, 40, 0}, {kPointer, 50, 10}},
       "chosen(2)"},
      {"the keys moved last, the pointer resting on another row",
       {{kPointer, 150, 125}, {kKey, 38, 0}, {kPointer, 150, 125}, {kPointer, 150, 125}},
       "chosen(2)"},
      {"the pointer moved after the keys", {{kKey, 40, 0}, {kKey, 40, 0}, {kPointer, 150, 10}}, ""},
      {"no pointer ever", {{kPointer, kOff, kOff}, {kPointer, kOff, kOff}}, "chosen(1)"},
      {"the pointer faded off the rows", {{kPointer, 150, 85}, {kPointer, 50, 10}, {kPointer, kOff, kOff}}, "chosen(2)"},
      {"the pointer came back onto a row", {{kPointer, kOff, kOff}, {kKey, 40, 0}, {kPointer, 150, 125}}, "chosen(3)"},
      // The keys moved on the screen before; the pointer rests where it was.
      {"a new view, the pointer resting off the rows",
       {{kPointer, 50, 10}, {kKey, 40, 0}, {kNewView, 0, 0}, {kPointer, 50, 10}},
       ""},
      {"a new view, the pointer resting on a row",
       {{kPointer, 150, 125}, {kKey, 38, 0}, {kNewView, 0, 0}, {kPointer, 150, 125}},
       "chosen(3)"},
      {"a screen pushed into the open view, the pointer resting off the rows",
       {{kPointer, 50, 10}, {kKey, 40, 0}, {kNewScreen, 0, 0}, {kPointer, 50, 10}},
       ""},
      {"a screen pushed into the open view, the pointer resting on a row",
       {{kPointer, 150, 125}, {kKey, 38, 0}, {kNewScreen, 0, 0}, {kPointer, 150, 125}},
       "chosen(3)"},
      {"a question over the screen, the pointer resting off the rows",
       {{kPointer, 50, 10}, {kKey, 40, 0}, {kQuestion, 0, 0}, {kPointer, 50, 10}},
       ""},
      {"a question over the screen, the pointer resting on a row",
       {{kPointer, 150, 125}, {kKey, 38, 0}, {kQuestion, 0, 0}, {kPointer, 150, 125}},
       "chosen(3)"},
      {"the keys moved on the screen just shown",
       {{kPointer, 50, 10}, {kKey, 40, 0}, {kNewScreen, 0, 0}, {kPointer, 50, 10}, {kKey, 40, 0}, {kPointer, 50, 10}},
       "chosen(2)"},
      {"the keys moved on a question since answered",
       {{kPointer, 50, 10}, {kQuestion, 0, 0}, {kKey, 40, 0}, {kQuestionAnswered, 0, 0}, {kPointer, 50, 10}},
       ""},
      {"the keys moved on the screen before a question came and went",
       {{kPointer, 50, 10}, {kKey, 40, 0}, {kQuestion, 0, 0}, {kQuestionAnswered, 0, 0}, {kPointer, 50, 10}},
       "chosen(2)"},
  };
  // Every screen shares one set of rows. vNewScreen replaces the shown group, vQuestion puts a
  // second group over it, and vAnswered removes that question.
  const char* const source = R"(
    local items = {}
    for i = 1, 3 do items[i] = this:addRect{x = 100, y = 40 * i, width = 200, height = 30} end
    local function screen() return focusGroup{items = items, onSelect = function(g, i) ExternalInterface.call("chosen", i) end} end
    local shown, question = screen(), nil
    function this:vNewScreen() shown:remove(); shown = screen() end
    function this:vQuestion() question = screen() end
    function this:vAnswered() question:remove() end
  )";
  for (const Case& c : cases) {
    // Each case runs twice: Enter's press before the button's, and then the reverse.
    for (bool enterFirst : {true, false}) {
      // Each view gets its first Advance, so first-frame calls are out, and a viewport equal to
      // the stage, so pointer events are in stage units.
      auto open = [&] {
        GFxMovieView* view = play(source);
        if (!view) return view;
        view->Advance(0.0f);
        view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
        return view;
      };
      GFxMovieView* view = open();
      ASSERT_NE(view, nullptr);
      // x and y keep the pointer's last reported place, and the button is pressed there. Starting
      // at kOff means there has been no pointer yet.
      float x = kOff, y = kOff;
      for (const auto& s : c.steps) {
        if (s[0] == kPointer) {
          x = float(s[1]), y = float(s[2]);
          view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));
        } else if (s[0] == kKey) {
          view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, s[1]));
          view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, s[1]));
        } else if (s[0] == kNewView) {
          // A new view of the same movie replaces the old one, which stays in the fixture's list
          // until TearDown. x and y carry over, so the next report gives the new view the same
          // resting place.
          view = open();
          ASSERT_NE(view, nullptr);
        } else {
          ASSERT_TRUE(view->Invoke(s[0] == kNewScreen ? "_root.vNewScreen" : s[0] == kQuestion ? "_root.vQuestion"
                                                                                                : "_root.vAnswered"));
        }
      }
      iface->calls.clear();
      const GFxKeyEvent enterDown(GFxEvent::KeyDown, 13), enterUp(GFxEvent::KeyUp, 13);
      const GFxMouseEvent buttonDown(GFxEvent::MouseDown, 0, x, y), buttonUp(GFxEvent::MouseUp, 0, x, y);
      // Both events of a press go down before either comes up, as one press of A gives both Enter
      // and the button.
      const GFxEvent* order[] = {&enterDown, &buttonDown, &enterUp, &buttonUp};
      if (!enterFirst) std::swap(order[0], order[1]), std::swap(order[2], order[3]);
      for (const GFxEvent* e : order) view->HandleEvent(*e);
      std::vector<std::string> chosen;
      // Only "chosen" calls count; any other callbacks are left out.
      for (const std::string& call : iface->calls)
        if (call.rfind("chosen", 0) == 0) chosen.push_back(call);
      // A case with an empty expectation must choose nothing.
      EXPECT_EQ(chosen, *c.chosen ? std::vector<std::string>{c.chosen} : std::vector<std::string>{})
          << c.what << (enterFirst ? ", Enter first" : ", the button first");
    }
  }
}

// The pointer placed (the HOME menu gave the Remote back with it where the
// menu's choice was) has not moved: the open screen keeps its focus and what
// moved last, hears nothing of the pointer at rest, and A decides as before,
// until the pointer moves from there. A screen shown since counts the place.
TEST_F(PlayerTest, APointerPlacedIsNoMoveUntilItMovesAgain) {
  // A MousePlace event puts the pointer at a spot without a move. onPointer reports kinds other
  // than 2 and 3, so a placing shows as kind 7 and a move as kind 1. For example, "placed, then
  // moved onto a row" hears the placing, nothing for the rest report, then the move to row 1 with
  // its focus, and chooses row 1.
  enum { kPointer, kKey, kPlace, kNewScreen };
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> before;   // up to the placing, as the table above
    std::array<int, 2> placed;
    std::vector<std::array<int, 3>> after;    // the pointer reported at rest, or moving, or a new screen
    std::vector<std::string> heard;           // focus and onPointer calls after the placing
    const char* chosen;
  };
  constexpr int kOff = -1000;
  const Case cases[] = {
      {"the pointer led onto a row, placed on another",
       {{kPointer, 150, 85}}, {150, 125}, {{kPointer, 150, 125}, {kPointer, 150, 125}},
       {"pointer(7, 150, 125)"}, "chosen(2)"},
      {"the pointer led onto a row, placed on none",
       {{kPointer, 150, 85}}, {50, 10}, {{kPointer, 50, 10}}, {"pointer(7, 50, 10)"}, "chosen(2)"},
      {"the pointer led onto none, placed on a row",
       {{kPointer, 50, 10}}, {150, 125}, {{kPointer, 150, 125}}, {"pointer(7, 150, 125)"}, ""},
      {"the keys led, placed on a row",
       {{kPointer, 50, 10}, {kKey, 40, 0}}, {150, 125}, {{kPointer, 150, 125}}, {"pointer(7, 150, 125)"},
       "chosen(2)"},
      {"no pointer before, placed on a row",
       {{kPointer, kOff, kOff}}, {150, 125}, {{kPointer, 150, 125}}, {"pointer(7, 150, 125)"}, "chosen(1)"},
      {"placed where it was", {{kPointer, 150, 85}}, {150, 85}, {{kPointer, 150, 85}},
       {"pointer(7, 150, 85)", "pointer(1, 150, 85)"}, "chosen(2)"},
      {"placed, then moved onto a row",
       {{kPointer, 150, 85}}, {150, 125}, {{kPointer, 150, 125}, {kPointer, 150, 45}},
       {"pointer(7, 150, 125)", "pointer(1, 150, 45)", "focus(1)"}, "chosen(1)"},
      {"placed, then a new screen",
       {{kPointer, 150, 85}, {kKey, 40, 0}}, {150, 45}, {{kNewScreen, 0, 0}, {kPointer, 150, 45}},
       {"pointer(7, 150, 45)", "pointer(1, 150, 45)", "focus(1)"}, "chosen(1)"},
  };
  // Each case gets its own view. vNewScreen makes a new group with focus on row 2 through index =
  // 2.
  for (const Case& c : cases) {
    GFxMovieView* view = play(R"(
      local items = {}
      for i = 1, 3 do items[i] = this:addRect{x = 100, y = 40 * i, width = 200, height = 30} end
      local function screen()
        return focusGroup{items = items,
          onFocus = function(g, i) ExternalInterface.call("focus", i) end,
          onSelect = function(g, i) ExternalInterface.call("chosen", i) end,
          onPointer = function(g, kind, x, y) if kind ~= 2 and kind ~= 3 then ExternalInterface.call("pointer", kind, x, y) end end}
      end
      local shown = screen()
      function this:vNewScreen() shown:remove(); shown = screen(); shown.index = 2 end
    )");
    ASSERT_NE(view, nullptr);
    view->Advance(0.0f);
    view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
    float x = kOff, y = kOff;
    // Steps before and after the placing run the same way: reports, key presses and a new screen.
    auto run = [&](const std::vector<std::array<int, 3>>& steps) {
      for (const auto& s : steps) {
        if (s[0] == kPointer) {
          x = float(s[1]), y = float(s[2]);
          view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));
        } else if (s[0] == kKey) {
          view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, s[1]));
          view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, s[1]));
        } else {
          ASSERT_TRUE(view->Invoke("_root.vNewScreen"));
        }
      }
    };
    run(c.before);
    // Only what is heard after the placing is compared, so focus changes from the earlier steps
    // are cleared.
    iface->calls.clear();
    // The placing also moves the spot where the press is later made, unless a step after it
    // reports another.
    x = float(c.placed[0]), y = float(c.placed[1]);
    view->HandleEvent(GFxMouseEvent(GFxEvent::MousePlace, 0, x, y));
    run(c.after);
    EXPECT_EQ(iface->calls, c.heard) << c.what;
    iface->calls.clear();
    // A press of A gives Enter and the button together; which row it chooses depends only on what
    // moved last.
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, x, y));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, x, y));
    std::vector<std::string> chosen;
    for (const std::string& call : iface->calls)
      if (call.rfind("chosen", 0) == 0) chosen.push_back(call);
    EXPECT_EQ(chosen, *c.chosen ? std::vector<std::string>{c.chosen} : std::vector<std::string>{}) << c.what;
  }
}

// A view that has seen no pointer has no place to hold a placing at: a
// placing as its first pointer event counts as the pointer's place, as a
// move there would, and the pointer resting on a row leads.
TEST_F(PlayerTest, APlacingAsAViewsFirstPointerEventIsThePointersPlace) {
  // Both kinds of first pointer event must give the same result, focus and choice of row 3.
  for (const GFxEvent::EventType first : {GFxEvent::MouseMove, GFxEvent::MousePlace}) {
    GFxMovieView* view = play(R"(
      local items = {}
      for i = 1, 3 do items[i] = this:addRect{x = 100, y = 40 * i, width = 200, height = 30} end
      focusGroup{items = items,
        onFocus = function(g, i) ExternalInterface.call("focus", i) end,
        onSelect = function(g, i) ExternalInterface.call("chosen", i) end}
    )");
    ASSERT_NE(view, nullptr);
    view->Advance(0.0f);
    view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
    iface->calls.clear();
    const float x = 150, y = 125;   // on row 3
    view->HandleEvent(GFxMouseEvent(first, 0, x, y));
    // A second report at the same place is the pointer at rest, not a move.
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));   // reported at rest
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, x, y));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, x, y));
    EXPECT_EQ(iface->calls, (std::vector<std::string>{"focus(3)", "chosen(3)"}))
        << (first == GFxEvent::MousePlace ? "a placing first" : "a move first");
  }
}

// The 10 by 10 box sits at stage (427, 224), and index = 1 starts focus on the 1 by 1 rect at the
// origin. Only a pointer mapped back into stage units can focus the box.
TEST_F(PlayerTest, TheStageIsFittedToTheViewportForThePointer) {
  GFxMovieView* view = play(R"(
    local box = this:addRect{x = 427, y = 224, width = 10, height = 10}
    focusGroup{items = {this:addRect{width = 1, height = 1}, box}, index = 1,
      onFocus = function(g, i) ExternalInterface.call("focus", i) end}
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
  view->SetViewScaleMode(GFxMovieView::SM_ExactFit);
  // Stage (430, 228) is view (430 * 640 / 854, 228 * 480 / 448).
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 430.0f * 640 / 854, 228.0f * 480 / 448));
  EXPECT_EQ(iface->calls, std::vector<std::string>{"focus(2)"});
}

TEST_F(PlayerTest, ImagesComeThroughTheOpenerAsTarga) {
  // 4 by 3 pixels of four channels make 48 bytes, each 0x80.
  std::vector<uint8_t> rgba(4 * 3 * 4, 0x80);
  addFile("flash\\icon.tga", buildTarga(4, 3, rgba));
  GFxMovieView* view = play(R"(
    this:addImage{name = "icon", src = "flash\\icon.tga", x = 1}
    this:addImage{name = "lost", src = "flash\\none.tga"}
  )");
  ASSERT_NE(view, nullptr);
  // The loaded image lists its file's 4 by 3 size at x 1; the absent one lists 0x0 and
  // "(missing)".
  EXPECT_EQ(view->DumpDisplayList(),
            "clip _level0 at 0,0\n"
            "  image icon at 1,0 4x3 flash\\icon.tga\n"
            "  image lost at 0,0 0x0 flash\\none.tga (missing)\n");
}

TEST_F(PlayerTest, StrictViewsReportMissingMethodsAndFailures) {
  // The hook runs for each view made while it is set, so the view below is strict. TearDown clears
  // it.
  GFxMovieView::onCreate = [](GFxMovieView& v) { v.setStrict(true); };
  GFxMovieView* view = play("function this:vBoom() error('boom') end");
  ASSERT_NE(view, nullptr);
  // In a strict view a missing method is a recorded failure, not the plain answer it is in the
  // non-strict view earlier.
  EXPECT_FALSE(view->Invoke("_root.vMissing"));
  EXPECT_FALSE(view->Invoke("_root.vBoom"));
  ASSERT_EQ(view->strictFailures().size(), 2u);
  EXPECT_EQ(view->strictFailures()[0], "no method _root.vMissing");
  EXPECT_NE(view->strictFailures()[1].find("boom"), std::string::npos);
  EXPECT_TRUE(view->IsStopped());
  // The stop reason is the error's failure, the second one recorded.
  EXPECT_EQ(view->StopReason(), view->strictFailures()[1]);
}

TEST_F(PlayerTest, RandomNumbersAreTheSameInEveryView) {
  // Two views of the same source draw one number each, and the two must be equal.
  const char* source = "this.r = math.random(1, 1000000)";
  GFxMovieView* a = play(source);
  GFxMovieView* b = play(source);
  ASSERT_TRUE(a && b);
  GFxValue ra, rb;
  a->GetVariable(&ra, "_root.r");
  b->GetVariable(&rb, "_root.r");
  EXPECT_EQ(ra.GetNumber(), rb.GetNumber());
}

TEST_F(PlayerTest, ClipCallsAndCallbacksOfAPlayedMovieAreTraced) {
  // A played movie's clips are called through their values, not the view:
  // the trace must still show both directions.
  GFxMovieView* view = play(R"(
    local list = this:addClip{name = "list"}
    function list:vAdd(text, on) ExternalInterface.call("row_added", text, on) end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  GFxValue list;
  ASSERT_TRUE(view->GetVariable(&list, "_root.list"));
  // Tracing starts after the first Advance, so only this one invoke and its callback are recorded.
  ASSERT_TRUE(hostTraceStart(nullptr));
  const GFxValue args[2] = {GFxValue("Slot one"), GFxValue(true)};
  EXPECT_TRUE(list.Invoke("vAdd", nullptr, args, 2));
  std::vector<std::string> lines;
  // The lines are read before hostTraceStop.
  for (size_t i = 0; i < hostTraceLineCount(); ++i) lines.push_back(hostTraceLine(i));
  hostTraceStop();
  ASSERT_EQ(lines.size(), 2u);
  // The first line is the invoke and the second the callback, which carries the same two
  // arguments.
  EXPECT_NE(lines[0].find(" flash-invoke "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(".vAdd(\"Slot one\", true)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" flash-callback row_added(\"Slot one\", true)"), std::string::npos) << lines[1];
}

// The path a played clip's calls and values are traced under: its names from
// the root down, whichever way the program came by the value.
TEST_F(PlayerTest, APlayedClipIsTracedUnderItsPath) {
  // The clip "list" is reached two ways: by its path, and as a value the movie returns. The row
  // beneath it has no name.
  GFxMovieView* view = play(R"(
    local menu = this:addClip{name = "menu"}
    local list = menu:addClip{name = "list"}
    local row = list:addClip{}
    function list:vAdd(text) ExternalInterface.call("row_added", list, row, text) end
    function this:vGiveList() return list end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  GFxValue byPath, byResult;
  ASSERT_TRUE(view->GetVariable(&byPath, "_root.menu.list"));
  ASSERT_TRUE(view->Invoke("_root.vGiveList", &byResult, nullptr, 0));
  ASSERT_TRUE(hostTraceStart(nullptr));
  const GFxValue arg("Slot one");
  EXPECT_TRUE(byPath.Invoke("vAdd", nullptr, &arg, 1));
  EXPECT_TRUE(byResult.Invoke("vAdd", nullptr, &arg, 1));
  std::vector<std::string> lines;
  // Everything up to the first space is dropped, so lines compare from their kind onward.
  for (size_t i = 0; i < hostTraceLineCount(); ++i) lines.push_back(hostTraceLine(i).substr(hostTraceLine(i).find(' ') + 1));
  hostTraceStop();
  const std::string invoke = "flash-invoke _root.menu.list.vAdd(\"Slot one\")";
  const std::string callback = "flash-callback row_added(clip(_root.menu.list), clip(_root.menu.list.instance";
  ASSERT_EQ(lines.size(), 4u);
  // Both handles trace the invoke under the same path, "_root.menu.list".
  for (size_t i : {0u, 2u}) EXPECT_EQ(lines[i], invoke);
  // Only the start is compared: the unnamed row's name follows "instance" and is not fixed here.
  for (size_t i : {1u, 3u}) EXPECT_EQ(lines[i].rfind(callback, 0), 0u) << lines[i];
}

// A clearing call the program makes every frame shows once per change: a
// repeat is hidden until something else of the view was written; setters
// repeat only on a new value; other calls show every time.
TEST_F(PlayerTest, AClearMadeEveryFrameIsTracedOnlyAfterAChange) {
  // Three no-op methods play the parts of a clear, a setter and a portrait change, so only the
  // trace's choice of what to show is tested.
  GFxMovieView* view = play(R"(
    function this:vClearPopup() end
    function this:vSetPopupPos(x) end
    function this:bSetPortraitFrame(n) return true end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> calls;   // method, argument (NaN: none)
    std::vector<std::string> traced;
  };
  // NaN marks a call made with no argument.
  const double none = std::nan("");
  const Case cases[] = {
      {"every frame, nothing else", {{"vClearPopup", none}, {"vClearPopup", none}, {"vClearPopup", none}},
       {"_root.vClearPopup()"}},
      {"a portrait shown between",
       {{"vClearPopup", none}, {"bSetPortraitFrame", 1}, {"vClearPopup", none}, {"vClearPopup", none}},
       {"_root.vClearPopup()", "_root.bSetPortraitFrame(1)", "_root.vClearPopup()"}},
      {"a setter repeating its value is not a change",
       {{"vSetPopupPos", 5}, {"vClearPopup", none}, {"vSetPopupPos", 5}, {"vClearPopup", none}},
       {"_root.vSetPopupPos(5)", "_root.vClearPopup()"}},
      {"a setter's new value is",
       {{"vClearPopup", none}, {"vSetPopupPos", 5}, {"vClearPopup", none}, {"vSetPopupPos", 6}, {"vClearPopup", none}},
       {"_root.vClearPopup()", "_root.vSetPopupPos(5)", "_root.vClearPopup()", "_root.vSetPopupPos(6)",
        "_root.vClearPopup()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts its own trace. Its first clear is expected to show even though the case
    // before ended on one.
    ASSERT_TRUE(hostTraceStart(nullptr));
    for (const auto& [method, value] : c.calls) {
      const GFxValue arg(value);
      const std::string path = std::string("_root.") + method;
      EXPECT_TRUE(std::isnan(value) ? view->Invoke(path.c_str()) : view->Invoke(path.c_str(), nullptr, &arg, 1));
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < hostTraceLineCount(); ++i) {
      const std::string line = hostTraceLine(i);
      const size_t kind = line.find(" flash-invoke ");
      // 14 is the length of " flash-invoke ". Lines of any other kind are left out.
      if (kind != std::string::npos) lines.push_back(line.substr(kind + 14));
    }
    hostTraceStop();
    EXPECT_EQ(lines, c.traced);
  }
}
