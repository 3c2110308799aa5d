#pragma once
// The Flash kit started over two blocks of the game's sizes, with an
// in-memory disc behind the loader's file opener, a recording external
// interface, and helpers that build movies with the tools' writer.
// Everything the kit holds is released and checked for leaks after each
// test. The allocator is the kit's own; a test that links the glue gives it
// the glue's (newAllocator), where running out is the glue's fatal report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/game.h"
#include "host/flashkit/gfx_kit.h"
#include "tools/gfx_movie_writer.h"

// Runs `body` in a child process given `seconds`: a hang, a crash, the kit
// glue's fatal report or a failed expectation inside fails the test.
template <class Body>
void expectInChild(unsigned seconds, Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // the GPU stand-in may run threads
  EXPECT_EXIT(
      {
        alarm(seconds);
        body();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file over bytes copied from the test's disc.
class MemoryFile : public GFile {
public:
  explicit MemoryFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  const char* GetFilePath() override { return ""; }
  bool IsValid() override { return true; }
  bool IsWritable() override { return false; }
  int Tell() override { return int(m_at); }
  int64_t LTell() override { return int64_t(m_at); }
  int GetLength() override { return int(m_bytes.size()); }
  int64_t LGetLength() override { return int64_t(m_bytes.size()); }
  int GetErrorCode() override { return 0; }
  int Write(const uint8_t*, int) override { return -1; }
  int Read(uint8_t* buffer, int count) override {
    const size_t n = std::min(size_t(count < 0 ? 0 : count), m_bytes.size() - m_at);
    if (n) std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return int(n);
  }
  int SkipBytes(int count) override { return Seek(int(m_at) + count, 0); }
  int BytesAvailable() override { return int(m_bytes.size() - m_at); }
  bool Flush() override { return false; }
  int Seek(int offset, int) override {   // from the start, whatever the origin (as the program's files)
    m_at = size_t(std::clamp(offset, 0, int(m_bytes.size())));
    return int(m_at);
  }
  int64_t LSeek(int64_t offset, int origin) override { return Seek(int(offset), origin); }
  bool ChangeSize(int) override { return false; }
  int CopyFromStream(GFile*, int) override { return -1; }
  bool Close() override { return true; }

private:
  std::vector<uint8_t> m_bytes;
  size_t m_at = 0;
};

class MemoryOpener : public GFxFileOpenerBase {
public:
  explicit MemoryOpener(std::map<std::string, std::vector<uint8_t>>* files) : m_files(files) {}
  GFile* OpenFile(const char* name, int flags, int mode) override { return OpenFileEx(name, nullptr, flags, mode); }
  int64_t GetFileModifyTime(const char*) override { return 0; }
  GFile* OpenFileEx(const char* name, GFxLog*, int flags, int) override {
    opened.push_back(name);
    auto it = m_files->find(name);
    if (it == m_files->end()) return nullptr;
    return new MemoryFile(it->second);
  }
  std::vector<std::string> opened;

private:
  std::map<std::string, std::vector<uint8_t>>* m_files;
};

// Records every callback as "name(arg, ...)"; `react` runs after recording.
class RecordingInterface : public GFxExternalInterface {
public:
  void Callback(GFxMovieView* view, const char* name, const GFxValue* args, unsigned count) override {
    std::string line = std::string(name) + "(";
    for (unsigned i = 0; i < count; ++i) {
      if (i) line += ", ";
      line += describe(args[i]);
    }
    calls.push_back(line + ")");
    if (react) react(view, name, args, count);
  }
  static std::string describe(const GFxValue& v) {
    char buffer[64];
    switch (v.GetType()) {
      case GFxValue::VT_Undefined: return "undefined";
      case GFxValue::VT_Null: return "null";
      case GFxValue::VT_Boolean: return v.GetBool() ? "true" : "false";
      case GFxValue::VT_Number: std::snprintf(buffer, sizeof(buffer), "%g", v.GetNumber()); return buffer;
      case GFxValue::VT_String: return std::string("\"") + v.GetString() + "\"";
      case GFxValue::VT_Array: return "array";
      case GFxValue::VT_Object: return "object";
      default: return "clip";
    }
  }
  std::vector<std::string> calls;
  std::function<void(GFxMovieView*, const char*, const GFxValue*, unsigned)> react;
};

class PlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    block.reset(new uint8_t[kFlashHeapMem1]);
    block2.reset(new uint8_t[kFlashHeapMem2]);
    alloc.reset(newAllocator(block.get(), kFlashHeapMem1, block2.get(), kFlashHeapMem2));
    GMemoryHeapDesc desc;
    GSystem::Init(desc, alloc.get());
    opener = new MemoryOpener(&files);
    loader = new GFxLoader(opener);
    renderer = GRendererWii::CreateRenderer();
    config = new GFxRenderConfig(renderer);
    loader->SetRenderConfig(config);
    iface = new RecordingInterface();
    baseline = hostFlashKitLiveAllocations();
  }

  void TearDown() override {
    for (GFxMovieView* v : views) v->Release();
    views.clear();
    for (GFxMovieDef* d : defs) d->Release();
    defs.clear();
    hostFlashKitFailMovieAllocation(0);
    hostFlashKitSetMovieBudget(size_t(2) << 20);
    GFxMovieView::onCreate = nullptr;
    iface->Release();
    config->Release();
    renderer->Release();
    delete loader;
    opener->Release();
    GSystem::Destroy();
    EXPECT_EQ(hostFlashKitLiveAllocations(), 0) << "the kit heap leaked";
  }

  virtual GSysAllocStatic* newAllocator(void* mem1, size_t size1, void* mem2, size_t size2) {
    return new GSysAllocStatic(mem1, size1, mem2, size2);
  }

  void addFile(const std::string& name, const std::vector<uint8_t>& bytes) { files[name] = bytes; }
  void addMovie(const std::string& name, const std::string& source, bool compress = false) {
    SGfxMovieWriteOptions o;
    o.compress = compress;
    files[name] = buildGfxMovie(source, o);
  }

  GFxMovieDef* load(const char* name) {
    GFxMovieDef* def = loader->CreateMovie(name);
    if (def) defs.push_back(def);
    return def;
  }

  // A strict view of a movie made from `source`, with the recording
  // interface; null when the movie does not load.
  GFxMovieView* play(const std::string& source, bool firstFrame = true) {
    const std::string name = "movie" + std::to_string(files.size()) + ".gfx";
    addMovie(name, source);
    GFxMovieDef* def = load(name.c_str());
    if (!def) return nullptr;
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), firstFrame);
    if (!view) return nullptr;
    view->SetExternalInterface(iface);
    views.push_back(view);
    return view;
  }

  static std::string text(const GFxValue& v) { return RecordingInterface::describe(v); }

  std::unique_ptr<uint8_t[]> block, block2;
  std::unique_ptr<GSysAllocStatic> alloc;
  std::map<std::string, std::vector<uint8_t>> files;
  MemoryOpener* opener = nullptr;
  GFxLoader* loader = nullptr;
  GRendererWii* renderer = nullptr;
  GFxRenderConfig* config = nullptr;
  RecordingInterface* iface = nullptr;
  std::vector<GFxMovieDef*> defs;
  std::vector<GFxMovieView*> views;
  int baseline = 0;
};
