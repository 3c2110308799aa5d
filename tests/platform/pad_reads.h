#pragma once
// Scripted Remote reads: the n-th read of channel 0 holds the n-th bits given,
// the last of them after that.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "host/pad/wpad.h"

namespace pad_reads {

inline std::vector<uint32_t> gHolds;
inline int gReads = 0;

inline void holdByRead(std::initializer_list<uint32_t> bits) {
  gHolds.assign(bits);
  gReads = 0;
  hostPadSetPump([] {
    KPADStatus s = hostPadGetSample(0);
    s.hold = gHolds.empty() ? 0u : gHolds[std::min(size_t(gReads), gHolds.size() - 1)];
    ++gReads;
    hostPadSetSample(0, s);
  });
}

}  // namespace pad_reads
