// The game's movies (built from data/ as the disc carries them) on one core:
// the player's time for one frame of the front end and one of the HUD, with
// everything the program does in a frame: its per-frame invokes, a pointer
// move, Advance and Display (the null renderer: drawing is the GPU's time).
//
//   FrontEndFrame  the container with the main menu pushed and active, the
//                  front-end cursor, and a dialog box over them
//   HudFrame       the HUD container with its seven controls (a conversation
//                  showing options, the bag, a subtitle), the cursor with its
//                  popup, and the tutorial showing a lesson
//
// The budget is 1 ms of player time per frame for each; it is reported as
// the counter "budget_ms" beside the measured time, not enforced.
//
//   CostlyInstructionLoop/N  a movie method looping on one instruction that
//                  works long in C (a read or write through a chain of 1,990
//                  metatables, select('#', ...) over 20,000 values, next on
//                  30,000 empty array slots, `<` on two 200 KB strings of NUL
//                  bytes; row 0 a plain loop): the thread CPU time the player
//                  takes to stop it, and "x_plain", that time over the time
//                  of a plain loop spending the whole instruction budget,
//                  measured beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "host/flashkit/gfx_kit.h"
#include "tools/flash_data_builder.h"
#include "tools/gfx_movie_writer.h"

namespace {

class MemoryFile : public GFile {
public:
  explicit MemoryFile(const std::vector<uint8_t>* bytes) : m_bytes(bytes) {}
  const char* GetFilePath() override { return ""; }
  bool IsValid() override { return true; }
  bool IsWritable() override { return false; }
  int Tell() override { return int(m_at); }
  int64_t LTell() override { return int64_t(m_at); }
  int GetLength() override { return int(m_bytes->size()); }
  int64_t LGetLength() override { return int64_t(m_bytes->size()); }
  int GetErrorCode() override { return 0; }
  int Write(const uint8_t*, int) override { return -1; }
  int Read(uint8_t* buffer, int count) override {
    const size_t n = std::min(size_t(count < 0 ? 0 : count), m_bytes->size() - m_at);
    if (n) std::memcpy(buffer, m_bytes->data() + m_at, n);
    m_at += n;
    return int(n);
  }
  int SkipBytes(int count) override { return Seek(int(m_at) + count, 0); }
  int BytesAvailable() override { return int(m_bytes->size() - m_at); }
  bool Flush() override { return false; }
  int Seek(int offset, int) override {
    m_at = size_t(std::clamp(offset, 0, int(m_bytes->size())));
    return int(m_at);
  }
  int64_t LSeek(int64_t offset, int origin) override { return Seek(int(offset), origin); }
  bool ChangeSize(int) override { return false; }
  int CopyFromStream(GFile*, int) override { return -1; }
  bool Close() override { return true; }

private:
  const std::vector<uint8_t>* m_bytes;
  size_t m_at = 0;
};

class MemoryOpener : public GFxFileOpenerBase {
public:
  explicit MemoryOpener(const std::map<std::string, std::vector<uint8_t>>* files) : m_files(files) {}
  GFile* OpenFile(const char* name, int flags, int mode) override { return OpenFileEx(name, nullptr, flags, mode); }
  int64_t GetFileModifyTime(const char*) override { return 0; }
  GFile* OpenFileEx(const char* name, GFxLog*, int, int) override {
    auto it = m_files->find(name);
    return it == m_files->end() ? nullptr : new MemoryFile(&it->second);
  }

private:
  const std::map<std::string, std::vector<uint8_t>>* m_files;
};

// Answers every callback at once, as the program's handlers do.
class Sink : public GFxExternalInterface {
public:
  void Callback(GFxMovieView*, const char*, const GFxValue*, unsigned) override { ++calls; }
  long calls = 0;
};

// The kit over a block of its own, the movies from the manifest.
class Kit {
public:
  Kit() : m_block(new uint8_t[kBlock]), m_alloc(m_block.get(), kBlock) {
    std::string error;
    if (!buildManifestFlashFiles(GAME_DATA_MANIFEST, m_files, error)) m_error = error;
    GSystem::Init(GMemoryHeapDesc(), &m_alloc);
    m_opener = new MemoryOpener(&m_files);
    m_loader = new GFxLoader(m_opener);
    m_renderer = GRendererWii::CreateRenderer();
    m_config = new GFxRenderConfig(m_renderer);
    m_loader->SetRenderConfig(m_config);
    m_sink = new Sink();
  }
  ~Kit() {
    for (GFxMovieView* v : m_views) v->Release();
    for (GFxMovieDef* d : m_defs) d->Release();
    m_sink->Release();
    m_config->Release();
    m_renderer->Release();
    delete m_loader;
    m_opener->Release();
    GSystem::Destroy();
  }
  const std::string& error() const { return m_error; }

  GFxMovieView* open(const char* name) {
    GFxMovieDef* def = m_loader->CreateMovie((std::string("flash\\") + name + ".gfx").c_str());
    if (!def) return nullptr;
    m_defs.push_back(def);
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
    if (!view) return nullptr;
    m_views.push_back(view);
    view->SetExternalInterface(m_sink);
    view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
    view->Advance(0.0f);
    return view;
  }
  static bool call(GFxMovieView* v, const std::string& path, std::vector<GFxValue> args = {}) {
    return v->Invoke(path.c_str(), nullptr, args.data(), unsigned(args.size()));
  }
  static void settle(GFxMovieView* v, float seconds) {
    for (float t = 0; t < seconds; t += 1 / 30.0f) v->Advance(1 / 30.0f);
  }
  const std::vector<GFxMovieView*>& views() const { return m_views; }

  void addMovie(const char* name, const std::string& source) {
    m_files[std::string("flash\\") + name + ".gfx"] = buildGfxMovie(source);
  }
  // The thread CPU time of the movie's vRun, which must stop it; -1 when it
  // did not. The view goes with it.
  double stopSeconds(const char* name) {
    GFxMovieDef* def = m_loader->CreateMovie((std::string("flash\\") + name + ".gfx").c_str());
    if (!def) return -1;
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
    double seconds = -1;
    if (view) {
      view->Advance(0.0f);
      const double start = threadSeconds();
      const bool returned = view->Invoke("_root.vRun");
      seconds = threadSeconds() - start;
      if (returned || !view->IsStopped()) seconds = -1;
      view->Release();
    }
    def->Release();
    return seconds;
  }
  static double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

private:
  static constexpr size_t kBlock = size_t(24) << 20;
  std::map<std::string, std::vector<uint8_t>> m_files;
  std::string m_error;
  std::unique_ptr<uint8_t[]> m_block;
  GSysAllocStatic m_alloc;
  MemoryOpener* m_opener = nullptr;
  GFxLoader* m_loader = nullptr;
  GRendererWii* m_renderer = nullptr;
  GFxRenderConfig* m_config = nullptr;
  Sink* m_sink = nullptr;
  std::vector<GFxMovieDef*> m_defs;
  std::vector<GFxMovieView*> m_views;
};

void frame(benchmark::State& state, Kit& kit, const std::function<void(int)>& perFrame) {
  for (GFxMovieView* v : kit.views())
    if (!v || v->IsStopped()) return state.SkipWithError("a movie did not play");
  int n = 0;
  float x = 100;
  for (auto _ : state) {
    perFrame(n++);
    x = x > 700 ? 100 : x + 3;
    for (GFxMovieView* v : kit.views()) {
      v->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, 200));
      v->Advance(1 / 30.0f);
      v->Display();
    }
  }
  state.counters["budget_ms"] = 1.0;
}

void FrontEndFrame(benchmark::State& state) {
  Kit kit;
  if (!kit.error().empty()) return state.SkipWithError(kit.error().c_str());
  GFxMovieView* container = kit.open("FrontEndContainer");
  GFxMovieView* cursor = kit.open("FrontEndMouseCursor");
  GFxMovieView* dialog = kit.open("Dialog");
  if (!container || !cursor || !dialog) return state.SkipWithError("a movie did not load");
  Kit::call(container, "_root.vLoadDependencyIntoObject",
            {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons"), GFxValue(0)});
  Kit::call(container, "_root.vLoadDependencyIntoLevel",
            {GFxValue("OverlayDependency.swf"), GFxValue(100), GFxValue(3)});
  Kit::call(container, "_root.vPushScreen", {GFxValue("GenericListScreen.swf")});
  container->Advance(1 / 30.0f);
  const std::string menu = "_root.screens.screen1";
  Kit::call(container, menu + ".vSetHeaderText", {GFxValue("$ui_mainmenu_header")});
  for (const char* row : {"$Main_Choice_01", "$Main_Choice_02", "$ui_mainmenu_list_3", "$ui_mainmenu_list_5"})
    Kit::call(container, menu + ".r_list.vAdd", {GFxValue(row), GFxValue(true)});
  container->SetVariable((menu + ".m_nDefaultSelection").c_str(), GFxValue(0));
  Kit::call(container, menu + ".vInitialize");
  Kit::call(container, menu + ".vShowNelkaOverlay");
  GFxValue clip;
  container->GetVariable(&clip, menu.c_str());
  clip.GotoAndPlay("intro");
  Kit::settle(container, 0.5f);
  Kit::call(cursor, "_root.vInitialize");
  Kit::call(dialog, "_root.vLoadDependencyIntoObject",
            {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons"), GFxValue(0)});
  dialog->Advance(1 / 30.0f);
  Kit::call(dialog, "_root.vReset");
  Kit::call(dialog, "_root.vSetText", {GFxValue("Save"), GFxValue("Overwrite the saved game?")});
  Kit::call(dialog, "_root.list.vAdd", {GFxValue("Yes"), GFxValue(true)});
  Kit::call(dialog, "_root.list.vAdd", {GFxValue("No"), GFxValue(true)});
  Kit::call(dialog, "_root.vInitialize");
  Kit::settle(dialog, 0.5f);
  frame(state, kit, [&](int) {
    Kit::call(cursor, "_root.vSetCursorIcon", {GFxValue("standard")});
    Kit::call(cursor, "_root.vSetCursorAlpha", {GFxValue(1.0)});
  });
}
BENCHMARK(FrontEndFrame)->Unit(benchmark::kMicrosecond);

void HudFrame(benchmark::State& state) {
  Kit kit;
  if (!kit.error().empty()) return state.SkipWithError(kit.error().c_str());
  GFxMovieView* hud = kit.open("HudContainer");
  GFxMovieView* cursor = kit.open("MouseCursor");
  GFxMovieView* tutorial = kit.open("TutorialOverlay");
  if (!hud || !cursor || !tutorial) return state.SkipWithError("a movie did not load");
  Kit::call(hud, "_root.vLoadHudControlIntoObject", {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons")});
  hud->Advance(1 / 30.0f);
  const char* controls[] = {"ConversationControl.swf", "PhoneControl.swf", "InventoryControl.swf",
                            "StatusUpdateControl.swf", "CurrencyControl.swf", "CompletionControl.swf",
                            "SubtitleControl.swf"};
  for (int i = 0; i < 7; ++i) Kit::call(hud, "_root.vLoadHudControlIntoLevel", {GFxValue(controls[i]), GFxValue(i + 1)});
  hud->Advance(1 / 30.0f);
  for (int level = 1; level <= 7; ++level) Kit::call(hud, "_level" + std::to_string(level) + ".vInitialize");
  Kit::call(hud, "_level1.vPlayIntro");
  Kit::call(hud, "_level1.vSetTitleText", {GFxValue("Coming to the show?")});
  for (const char* option : {"Of course.", "Not tonight.", "Who is playing?"})
    Kit::call(hud, "_level1.vAddOptionText", {GFxValue(option)});
  Kit::call(hud, "_level1.vSetTextDisplayState_NPC_Options");
  Kit::call(hud, "_level3.vGotoFrameLabel", {GFxValue("inactive")});
  Kit::call(hud, "_level3.vAddInventoryItem", {GFxValue(1), GFxValue("InventoryIcon_Book.swf"), GFxValue(true)});
  Kit::call(hud, "_level7.vSetText", {GFxValue("Coming to the show?")});
  Kit::call(hud, "_level7.vPlayTextIntro", {GFxValue(false)});
  Kit::settle(hud, 0.5f);
  Kit::call(cursor, "_root.vInitialize");
  Kit::call(tutorial, "_root.vLoadDependencyIntoObject",
            {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons"), GFxValue(0)});
  frame(state, kit, [&](int n) {
    Kit::call(cursor, "_root.vSetCursorIcon", {GFxValue(n % 60 < 30 ? "hand" : "mouth")});
    Kit::call(cursor, "_root.vSetPopupPos", {GFxValue(300.0), GFxValue(120.0)});
    Kit::call(cursor, "_root.bSetPortraitFrame", {GFxValue(1), GFxValue("headshot_nelka_talk_neutral")});
    Kit::call(cursor, "_root.vSetCursorAlpha", {GFxValue(1.0)});
    GFxValue debug;
    tutorial->GetVariable(&debug, "_root._DEBUG");
    Kit::call(tutorial, "_root.vSetTutorialState",
              {GFxValue("inventory_bag"), GFxValue("Tutorial_Inventory_Bag_01"), GFxValue("")});
  });
}
BENCHMARK(HudFrame)->Unit(benchmark::kMicrosecond);

// Each row: what the movie's chunk sets up, and one turn of vRun's endless
// loop. The chains are linked after setmetatable, past its limit on them.
struct CostlyLoop {
  const char* setup;
  const char* turn;
};
const CostlyLoop kCostlyLoops[] = {
    {"", ""},
    {"local t = {f = 1} for i = 1, 1990 do local mt = {} local u = setmetatable({}, mt) mt.__index = t t = u end",
     "local x = t.f"},
    {"local t = {} for i = 1, 1990 do local mt = {} local u = setmetatable({}, mt) mt.__newindex = t t = u end",
     "t.f = n"},
    {"local fmt, data = ('b'):rep(20000), ('\\0'):rep(20000) "
     "local function spread(...) local m = 0 while true do m = m + 1 local k = select('#', ...) end end",
     "spread(string.unpack(fmt, data))"},
    {"local t = {} for i = 1, 30000 do t[i] = i end for i = 1, 30000 do t[i] = nil end", "local k = next(t)"},
    {"local a, b = ('\\0'):rep(200000), ('\\0'):rep(200000)", "local x = a < b"},
};

std::string costlyLoopSource(const CostlyLoop& loop) {
  return std::string(loop.setup) + "\nfunction this:vRun() local n = 0 while true do n = n + 1 " + loop.turn +
         " end end";
}

void CostlyInstructionLoop(benchmark::State& state) {
  const CostlyLoop& loop = kCostlyLoops[state.range(0)];
  Kit kit;
  kit.addMovie("Plain", costlyLoopSource(kCostlyLoops[0]));
  kit.addMovie("Costly", costlyLoopSource(loop));
  double plain = 0, costly = 0, worst = 0;
  for (auto _ : state) {
    const double p = kit.stopSeconds("Plain"), c = kit.stopSeconds("Costly");
    if (p < 0 || c < 0) return state.SkipWithError("a loop was not stopped");
    plain += p, costly += c, worst = std::max(worst, c / p);
    state.SetIterationTime(c);
  }
  state.counters["plain_ms"] = plain * 1000 / double(state.iterations());
  state.counters["x_plain"] = costly / plain;
  state.counters["x_plain_worst"] = worst;
}
BENCHMARK(CostlyInstructionLoop)->DenseRange(0, 5)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
