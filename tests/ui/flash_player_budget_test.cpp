// Movies on the disc that would hang the game or empty the kit's blocks fail
// alone, played as the game plays them: loaded by the glue, over its
// allocator in blocks of the game's sizes. Each runs in a child process,
// since a hang, a crash or the glue's fatal report is the failure; after it,
// another movie loads and runs in the same kit.
#include <string>
#include <vector>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "host/flash_player_fixture.h"
#include "host/flashkit/gfx_movie_file.h"
#include "platform/scaleform_gfx.h"
#include "tools/targa_writer.h"

namespace {

// One colour all over: run-length coding packs 128 pixels in five bytes.
std::vector<uint8_t> solidTarga(int width, int height, bool rle) {
  STargaWriteOptions options;
  options.rle = rle;
  return buildTarga(width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0x80), options);
}

class GlueBudgetTest : public ::testing::Test {
protected:
  void SetUp() override { resetFileSystemState(); }
  void TearDown() override {
    CScaleformGFx::kill();
    resetFileSystemState();
  }

  void start() {
    disc.file("flash/alive.gfx", buildGfxMovie("function this:vAlive() return true end"));
    disc.mount();
    ASSERT_TRUE(CScaleformGFx::init(kFlashHeapMem1, kFlashHeapMem2));
  }

  // The glue's load and the game's view of it; null when it does not load.
  static GFxMovieView* view(const char* name) {
    String error;
    CStrList warnings;
    GFxMovieDef* def = CScaleformGFx::load(name, kScaleformLoadMovie, error, warnings);
    if (!def) return nullptr;
    GFxMovieView* view = def->CreateInstance(CScaleformGFx::movieMemoryParams(), true);
    def->Release();
    return view;
  }

  // Another movie still loads and runs.
  static void expectKitAlive() {
    GFxMovieView* alive = view("flash\\alive");
    ASSERT_NE(alive, nullptr);
    GFxValue answer;
    EXPECT_TRUE(alive->Invoke("_root.vAlive", &answer));
    EXPECT_TRUE(answer.GetBool());
    alive->Release();
  }

  // Everything the movies took goes back when the kit stops.
  static void expectKitEmptied() {
    CScaleformGFx::kill();
    EXPECT_EQ(hostFlashKitLiveAllocations(), 0);
  }

  TempDisc disc;
};

// Each row: the files it needs beside the movie, the movie's vRun, and a
// word of the view's stop reason (null: the view plays on and sets `ok`).
struct Bad {
  const char* what;
  std::function<void(TempDisc&)> files;
  const char* source;
  const char* reason;
};

const std::vector<Bad>& badMovies() {
  static const std::vector<Bad> rows = {
      {"an xpcall handler that never ends", nullptr,
       "function this:vRun() xpcall(function() while true do end end, function() while true do end end) end",
       "instruction budget"},
      {"a 40-byte Targa that claims 2048 x 2048",
       [](TempDisc& disc) {
         std::vector<uint8_t> bytes = solidTarga(2048, 2048, true);
         bytes.resize(40);
         disc.file("flash/claims.tga", bytes);
       },
       "function this:vRun() this.ok = not this:addImage{src = 'flash\\\\claims.tga'}.loaded end", nullptr},
      {"an image file larger than a kit block",
       [](TempDisc& disc) { disc.file("flash/large.tga", solidTarga(1536, 1536, false)); },
       "function this:vRun() this.ok = not this:addImage{src = 'flash\\\\large.tga'}.loaded end", nullptr},
      {"small run-length images that expand past the view's memory",
       [](TempDisc& disc) {
         for (int i = 1; i <= 3; ++i) disc.file("flash/wide" + std::to_string(i) + ".tga", solidTarga(1024, 1024, true));
       },
       "function this:vRun() for i = 1, 3 do this:addImage{src = 'flash\\\\wide' .. i .. '.tga'} end end",
       "not enough memory"},
      {"one long text set on many fields", nullptr,
       "function this:vRun() local s = string.rep('x', 700000) for i = 1, 48 do this:addText{}.text = s end end",
       "not enough memory"},
      {"a pattern of optional items", nullptr,
       "function this:vRun() ('a'):rep(40):match(('a?'):rep(40) .. ('a'):rep(40)) end", "too costly"},
      {"a cheap loop of costly patterns", nullptr,
       "function this:vRun() local s = ('a'):rep(1000) for i = 1, 100000 do s:find('.-b') end end",
       "instruction budget"},
      {"sizes read on a deep chain of clips", nullptr,
       R"(function this:vRun()
            local c = this
            for i = 1, 6000 do
              local ok, child = pcall(c.addClip, c, {x = 1})
              if not ok then break end
              c = child
            end
            for i = 1, 100000 do local w = this.width + c.width end
          end)",
       "instruction budget"},
      {"many loads of the largest movie in one frame",
       [](TempDisc& disc) {
         disc.file("flash/part.gfx", buildGfxMovie("this.part = true\n--" + std::string(kGfxMovieMaxText - 64, 'x')));
       },
       "function this:vRun() for i = 1, 200 do loadMovie('part.swf', 1) end end", "instruction budget"},
      {"removing a deep chain of clips", nullptr,
       R"(function this:vRun()
            local top = this:addClip{}
            local c = top
            for i = 1, 14000 do
              local ok, child = pcall(c.addClip, c, {})
              if not ok then break end
              c = child
            end
            top:remove()
            this.ok = tostring(c) == 'clip(removed)'
          end)",
       nullptr},
  };
  return rows;
}

}  // namespace

TEST_F(GlueBudgetTest, BadMoviesStopAloneAndTheKitGoesOn) {
  for (const Bad& bad : badMovies()) {
    SCOPED_TRACE(bad.what);
    expectInChild(120, [&] {
      if (bad.files) bad.files(disc);
      disc.file("flash/bad.gfx", buildGfxMovie(bad.source));
      start();
      GFxMovieView* movie = view("flash\\bad");
      ASSERT_NE(movie, nullptr);
      movie->Invoke("_root.vRun");
      for (int frame = 0; frame < 3; ++frame) movie->Advance(0.1f);
      if (bad.reason) {
        EXPECT_TRUE(movie->IsStopped());
        EXPECT_NE(movie->StopReason().find(bad.reason), std::string::npos) << movie->StopReason();
      } else {
        EXPECT_FALSE(movie->IsStopped()) << movie->StopReason();
        GFxValue ok;
        EXPECT_TRUE(movie->GetVariable(&ok, "_root.ok") && ok.GetBool());
      }
      expectKitAlive();
      movie->Release();
      expectKitEmptied();
    });
  }
}

TEST_F(GlueBudgetTest, AMovieFileLargerThanAnyMovieIsRefusedBeforeItIsRead) {
  expectInChild(120, [&] {
    disc.file("flash/twelve.gfx", buildGfxMovie(std::string(size_t(12) << 20, ' ')));
    start();
    String error;
    CStrList warnings;
    EXPECT_EQ(CScaleformGFx::load("flash\\twelve", kScaleformLoadMovie, error, warnings), nullptr);
    EXPECT_STRNE(error, "");
    expectKitAlive();
    expectKitEmptied();
  });
}
