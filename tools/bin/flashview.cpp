// flashview MOVIE.gfx [SECONDS [OUT.png]]: plays one Flash movie with the
// kit's player, without the game. The movie and what it loads are read from
// the folder the movie is in (names with "\" or "/" below it). It runs the
// first frame, then SECONDS (default 1) of frames at 30 a second; prints the
// movie's external-interface calls and its display list; with OUT.png, draws
// the last frame on the software GPU at 640 x 480 and writes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/flashkit/gfx_kit.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"

namespace {

// Serves a file held wholly in memory to the kit's player. It is read-only: writes, copies and
// resizes fail, and the position always stays within 0 to the length.
class BufferFile : public GFile {
public:
  explicit BufferFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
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
    // The count is clamped to the bytes left, so a read at the end returns 0 and a negative count
    // reads nothing.
    const size_t n = count <= 0 ? 0 : std::min(size_t(count), m_bytes.size() - m_at);
    if (n) std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return int(n);
  }
  // A skip is a seek from the current position and is clamped the same way.
  int SkipBytes(int count) override { return Seek(int(m_at) + count, 0); }
  int BytesAvailable() override { return int(m_bytes.size() - m_at); }
  bool Flush() override { return false; }
  // Every seek counts from the start of the file whatever the origin, and the offset is clamped to
  // 0 to the length. An offset of 100 on a 40-byte file gives 40.
  int Seek(int offset, int) override {
    m_at = offset < 0 ? 0 : std::min(size_t(offset), m_bytes.size());
    return int(m_at);
  }
  // The 64-bit offset is narrowed to int before the seek.
  int64_t LSeek(int64_t offset, int origin) override { return Seek(int(offset), origin); }
  bool ChangeSize(int) override { return false; }
  int CopyFromStream(GFile*, int) override { return -1; }
  bool Close() override { return true; }

private:
  std::vector<uint8_t> m_bytes;
  size_t m_at = 0;
};

// Files below one folder; absolute names and ".." are refused.
class FolderOpener : public GFxFileOpenerBase {
public:
  std::filesystem::path root;
  GFile* OpenFile(const char* name, int flags, int mode) override { return OpenFileEx(name, nullptr, flags, mode); }
  int64_t GetFileModifyTime(const char*) override { return 0; }
  GFile* OpenFileEx(const char* name, GFxLog*, int flags, int) override {
    // Any open for writing, truncating or creating gets null.
    if (flags & (GFileConstants::Open_Write | GFileConstants::Open_Truncate | GFileConstants::Open_Create)) return nullptr;
    std::string relative(name);
    // Backslashes become slashes, so a name such as "ui\menu.swf" resolves to a folder below root.
    for (char& c : relative)
      if (c == '\\') c = '/';
    const std::filesystem::path path(relative);
    if (path.is_absolute()) return nullptr;
    // Any ".." part is refused, even one that would stay inside root, such as "a/../b".
    for (const auto& part : path)
      if (part == "..") return nullptr;
    std::ifstream in(root / path, std::ios::binary);
    if (!in) {
      std::printf("open failed: %s\n", name);
      return nullptr;
    }
    // The whole file is read when it is opened. The new BufferFile is handed to the caller.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return new BufferFile(std::move(bytes));
  }
};

// Gives short text for one external-interface argument. Numbers use %g, so 0.5 prints as 0.5 and
// 1e20 as 1e+20, and any kind not listed prints as "clip".
std::string describe(const GFxValue& v) {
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

class PrintingInterface : public GFxExternalInterface {
public:
  void Callback(GFxMovieView*, const char* name, const GFxValue* args, unsigned count) override {
    std::string line = std::string(name) + "(";
    // Arguments are joined in order with ", ", giving a line such as "call name(1, "a")".
    for (unsigned i = 0; i < count; ++i) line += (i ? ", " : "") + describe(args[i]);
    std::printf("call %s)\n", line.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: flashview MOVIE.gfx [SECONDS [OUT.png]]\n");
    return 2;
  }
  const std::filesystem::path movie(argv[1]);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  const char* png = argc > 3 ? argv[3] : nullptr;

  // The kit allocates only from this fixed 32 MB block. The block is freed when main returns,
  // after GSystem::Destroy.
  const size_t blockSize = size_t(32) << 20;
  std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
  GSysAllocStatic alloc(block.get(), blockSize);
  GSystem::Init(GMemoryHeapDesc(), &alloc);
  FolderOpener* opener = new FolderOpener();
  // A movie given without a folder is read from the current directory, and the loader is then
  // asked only for its file name below root.
  opener->root = movie.has_parent_path() ? movie.parent_path() : std::filesystem::path(".");
  GFxLoader* loader = new GFxLoader(opener);
  GRendererWii* renderer = GRendererWii::CreateRenderer();
  GFxRenderConfig* config = new GFxRenderConfig(renderer);
  loader->SetRenderConfig(config);
  PrintingInterface* iface = new PrintingInterface();

  int status = 0;
  GFxMovieDef* def = loader->CreateMovie(movie.filename().string().c_str());
  GFxMovieView* view = def ? def->CreateInstance(GFxMovieDef::MemoryParams(), true) : nullptr;
  if (!view) {
    std::fprintf(stderr, "flashview: cannot load %s (set HOST_DEBUG_OUTPUT=1 for the reason)\n", argv[1]);
    status = 1;
  } else {
    view->SetExternalInterface(iface);
    view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
    view->SetViewScaleMode(GFxMovieView::SM_ExactFit);
    // The frame count is rounded: 1 second gives 30 frames, and 0.55 gives 16.5 + 0.5, so 17.
    // Zero, negative or unparsable seconds (atof gives 0) run only the first frame.
    const int frames = seconds > 0 ? int(seconds * 30 + 0.5) : 0;
    // Advance(0) runs the first frame before any time passes.
    view->Advance(0.0f);
    for (int i = 0; i < frames; ++i) view->Advance(1.0f / 30);
    // A stopped movie still has its display list printed and may still be drawn, but the exit
    // status becomes 1.
    if (view->IsStopped()) {
      std::printf("stopped: %s\n", view->StopReason().c_str());
      status = 1;
    }
    std::printf("%s", view->DumpDisplayList().c_str());
    if (png) {
      hostGXSetGpuMode(kGXGpuManual);
      // GXCopyDisp with its clear flag set clears the frame buffer to the copy-clear color, opaque
      // black, so the movie is drawn over a known background.
      std::vector<uint8_t> fifo(0x40000), scratch(640 * 480 * 2);
      GXInit(fifo.data(), uint32_t(fifo.size()));
      GXSetViewport(0, 0, 640, 480, 0, 1);
      GXSetScissor(0, 0, 640, 480);
      GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
      GXSetDispCopySrc(0, 0, 640, 480);
      GXSetDispCopyDst(640, 480);
      GXCopyDisp(scratch.data(), true);
      view->Display();
      GXDrawDone();
      std::vector<uint8_t> rgba(640 * 480 * 4);
      for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
          // The color is unpacked red from the top byte down. Alpha is forced to 255 in the PNG.
          const uint32_t c = hostGXEfbColor(x, y);
          uint8_t* p = &rgba[(size_t(y) * 640 + x) * 4];
          p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = 255;
        }
      // The view is released and the GPU shut down before the PNG is written. view is set to null
      // so the cleanup below does not release it again.
      view->Release();
      view = nullptr;
      hostGXShutdown();
      if (!hostWritePNG(png, rgba.data(), 640, 480)) {
        std::fprintf(stderr, "flashview: cannot write %s\n", png);
        status = 1;
      }
    }
  }
  // Objects are released roughly in reverse order of creation, and GSystem::Destroy comes last,
  // after every kit object is gone.
  if (view) view->Release();
  if (def) def->Release();
  iface->Release();
  config->Release();
  renderer->Release();
  delete loader;
  opener->Release();
  GSystem::Destroy();
  return status;
}
