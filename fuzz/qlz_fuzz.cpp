// Reads arbitrary bytes as a stand-alone compressed file ("<name>.qlz": the
// 12-byte header, then one codec's stream) through the file stream: whole, in
// pieces, after a seek back and from an offset. A header that names no codec
// or a stream that is no valid one may end early or in the decompressing
// stream's fatal report (trapped here); nothing may crash, overrun or hang.
#include <cstddef>
#include <cstdint>

#include "core/file_info.h"
#include "core/file_stream.h"
#include "fuzz/fuzz_support.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  writeDiscFile("qlz_fuzz", "fuzz.bin.qlz", data, size);
  static const bool mounted = hostDiscMount(discRoot("qlz_fuzz").string().c_str());
  if (!mounted) return 0;
  SFileInfo info{};
  info.setName(nullptr, "fuzz.bin");
  if (!getQLZFileInfo(&info, &getLocalFileInfo)) return 0;
  const int piece = size > 0 ? 1 + data[size - 1] % 200 : 1;
  endsInFatal([&] {
    CInStreamFile in;
    if (!in.open(info, eFileModeBinary)) return;
    uint8_t buffer[256];
    size_t total = 0;
    for (int n; total < (1u << 20) && (n = in.read(buffer, piece)) > 0;) total += size_t(n);
    if (in.seek(0, 0)) in.getChar();
    if (in.seek(int(total / 2), 0)) {
      for (int n, k = 0; k < 64 && (n = in.read(buffer, int(sizeof buffer))) > 0; ++k) {
      }
    }
    in.close();
  });
  return 0;
}
