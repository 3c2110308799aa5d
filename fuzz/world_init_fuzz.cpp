// Arbitrary bytes as a world file read for its initialisation block, as a
// level being made ready reads it: the header, the dependency list and the
// streaming heap sizes; the one-view size then sizes the streaming heap.
// The first byte chooses the framing: even, the rest follows a good header
// and dependency list; odd, the rest is the whole file. The reader ends with
// its sizes, an error or the fatal report it makes for a broken dependency
// list; a size from the file must never end the program or overrun.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/ql_string.h"
#include "fuzz/fuzz_support.h"
#include "tools/tex_file_writer.h"
#include "tools/world_writer.h"
#include "world/portal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  static const bool folder = std::filesystem::create_directories(fuzzsupport::discRoot("world_init_fuzz") / "sets");
  (void)folder;
  std::vector<uint8_t> file;
  if (size > 0 && (data[0] & 1) == 0) {
    writeWorldHeader(file);
    writeAssetBuildDependencyList(file, {});
    file.insert(file.end(), data + 1, data + size);
  } else {
    file.assign(data, data + size);
  }
  fuzzsupport::writeDiscFile("world_init_fuzz", "sets/fuzz.bst", file.data(), file.size());
  // Mounted once the file is there: the disc lists its files as it mounts.
  static const bool mounted = hostDiscMount(fuzzsupport::discRoot("world_init_fuzz").string().c_str());
  if (!mounted) return 0;
  String path;
  CPortalSet::worldFilePath("fuzz", path);
  int heapOneView = 0, heapTwoViews = 0;
  bool outdoorShadows = false;
  bool loaded = false;
  String error;
  fuzzsupport::endsInFatal([&] {
    loaded = CPortalSet::loadInitializationData(path, &heapOneView, &heapTwoViews, &outdoorShadows, error);
  });
  if (!loaded || heapOneView == 0) return 0;
  if (gPortalSet->initStreamingHeap(heapOneView, error)) gPortalSet->unload();
  return 0;
}
