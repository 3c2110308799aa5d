// Mounts arbitrary bytes as a pod archive and looks every member up.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/pod.h"
#include "host/disc/dvd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("pod_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  {
    std::ofstream out(root / "fuzz.pod", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  if (!hostDiscMount(root.string().c_str())) return 0;
  CPod pods;
  char error[kPodErrorSize];
  if (pods.mountPodSet("fuzz.pod", error, size % 2 == 1)) {
    for (int p = 0; p < pods.podCount; ++p)
      for (int i = 0; i < pods.pods[p]->entryCount; ++i)
        if (const char* name = pods.pods[p]->entryName(i)) pods.pods[p]->find(name);
    SPodFileSearch search;
    for (bool more = pods.findFirstFile("*", &search); more; more = pods.findNextFile(&search)) {
    }
  }
  return 0;
}
