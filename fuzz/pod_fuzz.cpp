// Mounts arbitrary bytes as a pod archive, looks every member up and reads
// every member through the file stream (through the decompressing stream when
// its entry says it is compressed): hostile directories, offsets and sizes
// past the file, and stored bytes that are no valid stream. A damaged stream
// may end in the decompressing stream's fatal report (trapped here); nothing
// may crash, overrun or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/pod.h"
#include "fuzz/fuzz_support.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeDiscFile("pod_fuzz", "fuzz.pod", data, size);
  if (!hostDiscMount(discRoot("pod_fuzz").string().c_str())) return 0;
  gPod->kill();
  resetGetFileInfoHooks();
  char error[kPodErrorSize];
  if (gPod->mountPodSet("fuzz.pod", error, size % 2 == 1)) {
    addGetFileInfoHook(&getFileInfoPod);
    std::vector<std::string> names;
    for (int p = 0; p < gPod->podCount; ++p)
      for (int i = 0; i < gPod->pods[p]->entryCount && names.size() < 64; ++i)
        if (const char* name = gPod->pods[p]->entryName(i)) {
          gPod->pods[p]->find(name);
          names.push_back(name);
        }
    SPodFileSearch search;
    for (bool more = gPod->findFirstFile("*", &search); more; more = gPod->findNextFile(&search)) {
    }
    for (const std::string& name : names) {
      endsInFatal([&] {
        CInStreamFile file;
        if (!file.open(name.c_str(), eFileModeBinary)) return;
        uint8_t buffer[4096];
        size_t total = 0;
        for (int n; total < (1u << 20) && (n = file.read(buffer, int(sizeof buffer))) > 0;) total += size_t(n);
        file.seek(0, 0);
        file.getChar();
      });
    }
  }
  gPod->kill();
  resetGetFileInfoHooks();
  return 0;
}
