#include "core/asset_build_deps.h"

#include <cstdint>

#include "core/fatal.h"
#include "core/stream.h"

bool skipAssetBuildDependencyList(CInStream& in) {
  for (;;) {
    uint8_t record[16];
    if (in.read(record, 16) != 16) return false;   // the caller reports its own short file
    int length = 0;
    for (;;) {
      const int c = in.getChar();
      if (c < 0) reallyGTFO("Corrupt skipping asset build dependency list");
      if (c == 0) break;
      ++length;
    }
    if (length == 0) break;
  }
  const int at = in.tell();
  if (at < 0) return false;
  for (int pad = (4 - at % 4) % 4; pad > 0; --pad)
    if (in.getChar() < 0) return false;
  return true;
}
