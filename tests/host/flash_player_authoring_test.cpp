// What the game's movies need of the player beyond drawing: a label that
// says when it starts, focus groups that go with the clip that owns them,
// every pointer event for a movie that follows the pointer, and whether an
// image loaded.
#include "flash_player_fixture.h"
#include "host/flashkit/gfx_player.h"
#include "tools/targa_writer.h"

TEST_F(PlayerTest, LabelsReportTheirStartAndTheirEnd) {
  GFxMovieView* view = play(R"(
    local c = this:addClip{name = "screen"}
    c:label("intro", 0.5, function() ExternalInterface.call("ended") end,
      function(clip) ExternalInterface.call("started", clip == c) end)
  )");
  ASSERT_NE(view, nullptr);
  // Advancing once first delivers what the first frame queued; calls made before the first Advance
  // wait for it, so without this the start below would not be recorded at once.
  view->Advance(0.0f);
  GFxValue screen;
  ASSERT_TRUE(view->GetVariable(&screen, "_root.screen"));
  // The fourth argument of label is the start callback and receives the clip played. It runs
  // inside GotoAndPlay, so "started(true)" is expected before any further Advance.
  ASSERT_TRUE(screen.GotoAndPlay("intro"));
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"started(true)"}));
  view->Advance(0.25f);
  // Together the two quarter seconds reach the label's 0.5 seconds, and its end callback, the
  // third argument, records "ended()".
  view->Advance(0.25f);
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"started(true)", "ended()"}));
  iface->calls.clear();
  // Only the calls after the restart are checked, with the earlier start and end cleared away.
  ASSERT_TRUE(screen.GotoAndStop("intro"));
  view->Advance(1.0f);
  EXPECT_TRUE(iface->calls.empty()) << "a stopped label neither starts nor ends";
}

// Two focus groups each hold one 50 by 50 rect: the first has no owner and reports pointer events,
// and the second is owned by the clip "top". Enter goes first to the later group, and after "top"
// is removed it goes to the group beneath.
TEST_F(PlayerTest, FocusGroupsGoWithTheirOwnerAndSeeEveryPointerEvent) {
  GFxMovieView* view = play(R"(
    local under = this:addClip{name = "under"}
    local a = under:addRect{name = "a", width = 50, height = 50}
    focusGroup{items = {a}, onSelect = function() ExternalInterface.call("under") end,
      onPointer = function(_, kind, x, y) ExternalInterface.call("pointer", kind, x, y) end}
    local top = this:addClip{name = "top"}
    local b = top:addRect{name = "b", width = 50, height = 50}
    focusGroup{items = {b}, owner = top, onSelect = function() ExternalInterface.call("top") end}
    function this:vDropTop() top:remove() end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  // The viewport matches the 854 by 448 stage, so the pointer's view pixels are stage units.
  view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
  // Choosing happens on the key's release, so each Enter sends both the press and the release.
  auto enter = [&] {
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 13));
  };
  enter();
  // Removing the owner clip is expected to take its focus group with it, so the second Enter
  // reaches the group under it.
  ASSERT_TRUE(view->Invoke("_root.vDropTop"));
  enter();
  // The pointer at (10, 20) reaches the remaining group's onPointer as kind 1 with those
  // coordinates.
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 10, 20));
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"top()", "under()", "pointer(1, 10, 20)"}));
}

// Each addImage result is asked for its loaded field: one file decodes, one exists but does not
// decode, and one is absent. A rect, for comparison, has no such field.
TEST_F(PlayerTest, ImagesTellWhetherTheyLoaded) {
  // 16 bytes are 2 by 2 pixels of four channels each, all set to 255.
  addFile("flash\\there.tga", buildTarga(2, 2, std::vector<uint8_t>(16, 255)));
  // Three bytes cannot hold a Targa header, so this file opens but does not decode.
  addFile("flash\\broken.tga", {1, 2, 3});
  GFxMovieView* view = play(R"(
    local out = {}
    for _, name in ipairs({"flash\\there.tga", "flash\\broken.tga", "flash\\none.tga"}) do
      out[#out + 1] = tostring(this:addImage{src = name}.loaded)
    end
    out[#out + 1] = tostring(this:addRect{width = 1, height = 1}.loaded)
    this.report = table.concat(out, " ")
  )");
  ASSERT_NE(view, nullptr);
  GFxValue report;
  ASSERT_TRUE(view->GetVariable(&report, "_root.report"));
  // The results come in the loop's order, and tostring of the rect's absent field gives "nil".
  EXPECT_STREQ(report.GetString(), "true false false nil");
}

// The library clip is hidden and holds a named image, an unnamed image and a named rect. The text
// "<A> go <B>" marks two places where an icon could go.
TEST_F(PlayerTest, ImageSubstitutionsFromAClipOfImagesNamedByTheirMarkers) {
  addFile("a.tga", buildTarga(2, 2, std::vector<uint8_t>(16, 255)));
  GFxMovieView* view = play(R"(
    local lib = this:addClip{name = "lib", visible = false}
    lib:addImage{name = "<A>", src = "a.tga", width = 12, height = 10}
    lib:addImage{src = "a.tga"}
    lib:addRect{name = "<B>", width = 4, height = 4}
    this:addText{name = "entry", text = "<A> go <B>"}
  )");
  ASSERT_NE(view, nullptr);
  GFxValue lib, entry;
  ASSERT_TRUE(view->GetVariable(&lib, "_root.lib"));
  ASSERT_TRUE(view->GetVariable(&entry, "_root.entry"));
  ASSERT_TRUE(entry.Invoke("setImageSubstitutions", nullptr, &lib, 1));
  std::vector<std::string> icons;
  // Each item's icons are gathered as marker, size and "missing" when the icon has no pixels.
  gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& item) {
    for (const GFxPlayerItem::Icon& i : item.icons)
      icons.push_back(std::string(i.marker) + " " + std::to_string(int(i.width)) + "x" +
                      std::to_string(int(i.height)) + (i.pixels ? "" : " missing"));
  });
  // The rect named "<B>" is not an image, and the unnamed image has no marker. The icon takes the
  // 12 by 10 size given to addImage, not the file's 2 by 2.
  EXPECT_EQ(icons, std::vector<std::string>{"<A> 12x10"}) << "only named images count";
  GFxValue none;
  // A default GFxValue reaches the movie as nil, and passing it is expected to clear the icons.
  ASSERT_TRUE(entry.Invoke("setImageSubstitutions", nullptr, &none, 1));
  icons.clear();
  // Only the number of icons matters here, so the vector is grown by each item's icon count.
  gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& item) { icons.resize(icons.size() + item.icons.size()); });
  EXPECT_TRUE(icons.empty()) << "anything else clears them";
}

// The load is given a name that is not a string, once as null and once as no argument. Each
// failure waits for the next Advance and is reported to its own callback.
TEST_F(PlayerTest, ALoadOfANameThatIsNoStringFailsAloneOnTheNextAdvance) {
  GFxMovieView* view = play(R"(
    function this:vLoad(name)
      loadMovie(name, this:addClip{name = "slot"}, function(clip, err) ExternalInterface.call("loaded", clip, err) end)
    end
  )");
  ASSERT_NE(view, nullptr);
  view->Advance(0.0f);
  GFxValue nothing(GFxValue::VT_Null);
  ASSERT_TRUE(view->Invoke("_root.vLoad", nullptr, &nothing, 1));
  // With no argument the name reaches loadMovie as nil.
  ASSERT_TRUE(view->Invoke("_root.vLoad"));
  // Neither failure is reported inside the Invoke; like a real load, each waits for the clock.
  EXPECT_TRUE(iface->calls.empty());
  view->Advance(0.1f);
  EXPECT_EQ(iface->calls, (std::vector<std::string>{"loaded(undefined, \"the movie name is not a string\")",
                                                    "loaded(undefined, \"the movie name is not a string\")"}));
  // A load that fails this way is expected to leave the view running.
  EXPECT_FALSE(view->IsStopped()) << view->StopReason();
}
