#pragma once
// The game's movies as the disc carries them (built from data/ by the
// tools' builder), played in strict views: a missing method or a failing
// movie fails the test.
#include "flash_player_fixture.h"
#include "tools/flash_data_builder.h"

namespace game_movies {

inline const std::string kManifest = GAME_DATA_MANIFEST;

// Every file of the manifest's "flash" folder, built once for the suite.
inline const std::map<std::string, std::vector<uint8_t>>& builtFlashFiles() {
  static const std::map<std::string, std::vector<uint8_t>> files = [] {
    std::map<std::string, std::vector<uint8_t>> out;
    std::string error;
    EXPECT_TRUE(buildManifestFlashFiles(kManifest, out, error)) << error;
    return out;
  }();
  return files;
}

// "%s%i%b%f" -> arguments of those kinds.
inline std::vector<GFxValue> argsOf(const char* format) {
  std::vector<GFxValue> args;
  for (const char* f = format; *f; ++f) {
    if (*f != '%' || !f[1]) continue;
    switch (*++f) {
      case 's': args.emplace_back("text"); break;
      case 'i': args.emplace_back(1); break;
      case 'f': args.emplace_back(0.5); break;
      case 'b': args.emplace_back(true); break;
      default: break;
    }
  }
  return args;
}

}  // namespace game_movies

using game_movies::argsOf;
using game_movies::builtFlashFiles;

class GameMovieTest : public PlayerTest {
protected:
  void SetUp() override {
    PlayerTest::SetUp();
    for (const auto& [name, bytes] : builtFlashFiles()) files[name] = bytes;
    GFxMovieView::onCreate = [](GFxMovieView& v) { v.setStrict(true); };
    hostFlashKitUseBuiltInFont(true);   // frames and sizes stay apart from the font rasteriser
  }
  void TearDown() override {
    for (GFxMovieView* v : views) {
      EXPECT_FALSE(v->IsStopped()) << v->StopReason();
      EXPECT_TRUE(v->strictFailures().empty()) << v->strictFailures().front();
    }
    hostFlashKitUseBuiltInFont(false);
    PlayerTest::TearDown();
  }

  // A strict view of "flash\<name>.gfx", its first Advance done unless not `advance`.
  GFxMovieView* open(const std::string& name, bool advance = true) {
    GFxMovieDef* def = load(("flash\\" + name + ".gfx").c_str());
    if (!def) return nullptr;
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
    if (!view) return nullptr;
    view->SetExternalInterface(iface);
    view->SetViewport(GViewport(854, 448, 0, 0, 854, 448));
    views.push_back(view);
    if (advance) view->Advance(0.0f);
    return view;
  }
  bool call(GFxMovieView* view, const std::string& path, std::vector<GFxValue> args = {}, GFxValue* result = nullptr) {
    return view->Invoke(path.c_str(), result, args.data(), unsigned(args.size()));
  }
  void key(GFxMovieView* view, int code) {
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, code));
    view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, code));
  }
  void click(GFxMovieView* view, float x, float y) {
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, x, y));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, x, y));
  }
  // The calls since the last take.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(iface->calls);
    return out;
  }
  GFxValue variable(GFxMovieView* view, const char* path) {
    GFxValue v;
    view->GetVariable(&v, path);
    return v;
  }
};

