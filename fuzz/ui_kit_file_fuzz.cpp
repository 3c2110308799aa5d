// The Flash kit's file (CGFxQELFile) over fuzzer-chosen bytes, read through
// the engine's file stream and from the asset cache, with fuzzer-chosen
// reads, seeks and skips; and the built-level list over the same bytes as
// "world\level_list.txt". Nothing may crash, overrun or hang.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/file_info.h"
#include "core/str_list.h"
#include "fuzz/fuzz_support.h"
#include "platform/scaleform_gfx.h"
#include "ui/flash_utils.h"

using namespace fuzzsupport;

namespace {

constexpr const char* kTarget = "ui_kit_file_fuzz";

void exercise(GFile* file, Cursor& ops) {
  uint8_t buffer[512];
  for (int step = 0; step < 64 && ops.left() > 0; ++step) {
    switch (ops.take(7)) {
      case 0: file->Read(buffer, int(ops.take(sizeof(buffer) + 1))); break;
      case 1: file->Seek(int(ops.take(1u << 24)) - (1 << 23), int(ops.take(3))); break;
      case 2: file->SkipBytes(int(ops.take(1u << 24)) - (1 << 23)); break;
      case 3: file->LSeek((int64_t(ops.take(1u << 24)) << 20) - (int64_t(1) << 40), 0); break;
      case 4: file->BytesAvailable(); file->GetLength(); file->Tell(); break;
      case 5: file->Read(buffer, -int(ops.take(100))); break;
      default: file->IsValid(); file->LTell(); break;
    }
  }
  file->Close();
  file->Read(buffer, 16);
  file->SkipBytes(4);
  file->Seek(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const bool started = [] {
    std::filesystem::create_directories(discRoot(kTarget) / "flash");
    std::filesystem::create_directories(discRoot(kTarget) / "world");
    writeDiscFile(kTarget, "world/present.lvl", "x", 1);
    return CScaleformGFx::init(1 << 20, 1 << 20);
  }();
  if (!started) return 0;
  // The first half is the file, the rest the operations.
  const size_t split = size / 2;
  writeDiscFile(kTarget, "flash/fuzz.bin", data, split);
  writeDiscFile(kTarget, "world/level_list.txt", data, split);
  if (!hostDiscMount(discRoot(kTarget).string().c_str())) return 0;
  gUsePods = false;

  CGFxQELFileOpener* opener = static_cast<CGFxQELFileOpener*>(loader->GetFileOpener());
  for (int cached = 0; cached < 2; ++cached) {
    if (cached) {
      CScaleformGFx::addAssetCache("flash\\FUZZ.bin");
      CScaleformGFx::loadAssetCache();
    }
    Cursor ops(data + split, size - split);
    if (GFile* file = opener->OpenFile("flash\\fuzz.bin", GFileConstants::Open_Read, 0)) {
      exercise(file, ops);
      file->Release();
    }
  }
  CScaleformGFx::unloadAssetCache();

  for (int pods = 0; pods < 2; ++pods) {
    gUsePods = pods != 0;
    CStrList levels;
    getBuiltLevels(levels);
  }
  gUsePods = true;
  return 0;
}
