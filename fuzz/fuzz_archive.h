#pragma once
// Builds a pod archive from fuzz input with the engine's own writer: a few
// members, each stored with a compression type the input picks (every codec
// is reached), holding input bytes, runs or an empty body. The archive is put
// on this process's disc folder and mounted as the only archive set.

#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_info.h"
#include "core/pod.h"
#include "fuzz/fuzz_support.h"
#include "tools/pod_writer.h"

namespace fuzzsupport {

struct SFuzzArchive {
  std::vector<SPodMember> members;
  std::vector<uint8_t> bytes;  // the archive file
};

inline bool buildArchive(Cursor& in, SFuzzArchive& archive) {
  const int count = 1 + int(in.take(5));
  for (int i = 0; i < count; ++i) {
    SPodMember m;
    m.name = "f\\m" + std::to_string(i) + ".bin";
    m.compression = int32_t(in.take(kNumCompressionTypes));
    const uint32_t kind = in.take(4);
    const size_t length = in.take(70000);
    if (kind == 0) {
      m.data = in.bytes(length);
    } else if (kind == 1) {
      const uint8_t value = uint8_t(in.take(256));
      m.data.assign(length, value);
    } else if (kind == 2) {
      std::vector<uint8_t> seed = in.bytes(1 + in.take(64));
      for (size_t k = 0; k < length && !seed.empty(); ++k) m.data.push_back(uint8_t(seed[k % seed.size()] + k / 4096));
    }
    const size_t unit = m.compression == kCompressRLE2 ? 2 : m.compression == kCompressRLE4 ? 4 : 1;
    m.data.resize(m.data.size() / unit * unit);
    archive.members.push_back(std::move(m));
  }
  SPodWriterOptions options;
  options.version = in.take(2) ? 500 : 400;
  return writePodArchive(archive.members, options, archive.bytes);
}

inline bool mountArchive(const char* target, const SFuzzArchive& archive) {
  gPod->kill();
  resetGetFileInfoHooks();
  writeDiscFile(target, "fuzz.pod", archive.bytes.data(), archive.bytes.size());
  if (!hostDiscMount(discRoot(target).string().c_str())) return false;
  char error[kPodErrorSize];
  if (!gPod->mountPodSet("fuzz.pod", error, false)) return false;
  addGetFileInfoHook(&getFileInfoPod);
  return true;
}

inline void unmountArchive() {
  gPod->kill();
  resetGetFileInfoHooks();
}

}  // namespace fuzzsupport
