// The Flash player over fuzzer-chosen movie files: the header and body
// reader, the sandboxed compile, the first frame and a few frames of
// Advance, invokes, keys and the pointer, under the movie budgets. The
// first byte chooses the framing: odd, the rest is Lua source given a sound
// header here (so mutations reach the compiler and the runtime); even, the
// rest is the whole movie file (seeds from tools' writer). A movie that
// loads may also load itself again by name. The kit runs as the game runs
// it: over the glue's allocator in two blocks of the game's sizes, so a
// movie that would empty them ends the run through the glue's fatal report.
// Nothing may crash, overrun, end the run, leak the kit heap or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/game.h"
#include "host/flashkit/gfx_kit.h"
#include "platform/scaleform_gfx.h"

namespace {

class BytesFile : public GFile {
public:
  BytesFile(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  const char* GetFilePath() override { return ""; }
  bool IsValid() override { return true; }
  bool IsWritable() override { return false; }
  int Tell() override { return int(m_at); }
  int64_t LTell() override { return int64_t(m_at); }
  int GetLength() override { return int(m_size); }
  int64_t LGetLength() override { return int64_t(m_size); }
  int GetErrorCode() override { return 0; }
  int Write(const uint8_t*, int) override { return -1; }
  int Read(uint8_t* buffer, int count) override {
    const size_t n = count <= 0 ? 0 : std::min(size_t(count), m_size - m_at);
    if (n) std::memcpy(buffer, m_data + m_at, n);
    m_at += n;
    return int(n);
  }
  int SkipBytes(int count) override { return Seek(int(m_at) + count, 0); }
  int BytesAvailable() override { return int(m_size - m_at); }
  bool Flush() override { return false; }
  int Seek(int offset, int) override {
    m_at = offset < 0 ? 0 : std::min(size_t(offset), m_size);
    return int(m_at);
  }
  int64_t LSeek(int64_t offset, int origin) override { return Seek(int(offset), origin); }
  bool ChangeSize(int) override { return false; }
  int CopyFromStream(GFile*, int) override { return -1; }
  bool Close() override { return true; }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Every name opens the input: a movie may load itself, or read itself as an image.
class InputOpener : public GFxFileOpenerBase {
public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  GFile* OpenFile(const char* name, int flags, int mode) override { return OpenFileEx(name, nullptr, flags, mode); }
  int64_t GetFileModifyTime(const char*) override { return 0; }
  GFile* OpenFileEx(const char*, GFxLog*, int, int) override { return new BytesFile(data, size); }
};

class Answering : public GFxExternalInterface {
public:
  void Callback(GFxMovieView* view, const char*, const GFxValue* args, unsigned count) override {
    // Re-enter the movie once per callback depth, with what it sent.
    if (depth > 2) return;
    ++depth;
    GFxValue result;
    view->Invoke("_root.vAnswer", &result, args, count);
    if (count > 0 && args[0].IsDisplayObject()) {
      GFxValue clip = args[0], member;
      clip.GetMember("x", &member);
      clip.Invoke("vInitialize");
      clip.GotoAndPlay("intro");
    }
    --depth;
  }
  int depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize < 1 || inputSize > (1 << 20) + 64) return 0;
  std::vector<uint8_t> framed;
  const uint8_t* data = input + 1;
  size_t size = inputSize - 1;
  if (input[0] & 1) {
    const uint32_t n = uint32_t(size);
    framed = {'L', 'M', 'O', 'V', 1, 0, 0, 0};
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 4; ++i) framed.push_back(uint8_t(n >> (8 * i)));
    framed.insert(framed.end(), data, data + size);
    data = framed.data();
    size = framed.size();
  }
  static std::unique_ptr<uint8_t[]> block(new uint8_t[kFlashHeapMem1]), block2(new uint8_t[kFlashHeapMem2]);
  GSysAllocStaticWrapper alloc(block.get(), kFlashHeapMem1, block2.get(), kFlashHeapMem2);
  GSystem::Init(GMemoryHeapDesc(), &alloc);
  hostFlashKitSetMovieBudget(size_t(1) << 20);
  InputOpener* opener = new InputOpener();
  opener->data = data;
  opener->size = size;
  GFxLoader* loader = new GFxLoader(opener);
  GRendererWii* renderer = GRendererWii::CreateRenderer();
  renderer->SetNullRenderer(true);
  GFxRenderConfig* config = new GFxRenderConfig(renderer);
  loader->SetRenderConfig(config);
  Answering* answering = new Answering();
  if (GFxMovieDef* def = loader->CreateMovie("movie.gfx")) {
    if (GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true)) {
      view->SetExternalInterface(answering);
      view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
      const GFxValue args[] = {GFxValue(1), GFxValue("two"), GFxValue(true)};
      for (int frame = 0; frame < 4; ++frame) {
        view->Advance(0.25f);
        view->Invoke("_root.vInitialize", nullptr, args, 3);
        view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 40));
        view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 13));
        view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, 100, 100));
        view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, 100, 100));
        view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, 100, 100));
        view->Display();
      }
      (void)view->DumpDisplayList();
      view->Release();
    }
    def->Release();
  }
  answering->Release();
  config->Release();
  renderer->Release();
  delete loader;
  opener->Release();
  GSystem::Destroy();
  if (hostFlashKitLiveAllocations() != 0) __builtin_trap();   // the kit heap leaked
  return 0;
}
