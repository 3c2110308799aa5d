// Arbitrary text as a pad script: the parser (which refuses a malformed
// script whole), then a script that parses is played: its lines applied
// through the host's Remote controls at a few times, its anchors met by a
// trace line or left to time out. Nothing may crash, overrun or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/pad/pad_script.h"
#include "host/trace/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  HostPadScript script;
  std::string error;
  if (!script.parse(text, error)) return 0;
  script.setStart(0);
  script.namesCaptures();
  hostTraceStart(nullptr);   // afresh, in memory: one line for the anchors to meet
  hostTrace("fuzz", "ready");
  for (double seconds : {0.0, 0.5, 2.0, 60.0, 1e4, 1e12}) {
    script.waitingFor();
    if (!script.advanceTo(seconds)) break;
  }
  script.finished();
  hostTraceStop();
  for (int channel = 0; channel < 4; ++channel) hostPadDisconnect(channel);
  return 0;
}
