#pragma once
// A whole frame drawn three times: on the plain reference rasteriser at one
// worker, then on the fast path at one worker and at the most. The EFB's
// colour and depth must agree byte for byte; the first differing pixel is
// reported. The frame function draws a complete frame (clearing first) and
// waits for the GPU. A scene whose second frame differs from its first (its
// set-up leaves lights or render targets behind) passes `restart`, which
// puts the fixture back to its start before each later run (TearDown, then
// SetUp), so every run draws a first frame. The fast path at the most
// workers is left selected, so the test's own checks then read that frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/gx/gx_host.h"

inline std::vector<uint32_t> efbColourAndDepth() {
  std::vector<uint32_t> out;
  out.reserve(size_t(640) * 528 * 2);
  for (uint32_t y = 0; y < 528; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      out.push_back(hostGXEfbColor(x, y));
      out.push_back(hostGXEfbDepth(x, y));
    }
  return out;
}

inline void expectSameFrameOnEveryPathAndWorkerCount(const std::function<void()>& frame,
                                                     const std::function<void()>& restart = {}) {
  struct Run {
    bool reference;
    uint32_t workers;
  };
  std::vector<uint32_t> first;
  for (Run r : {Run{true, 1}, Run{false, 1}, Run{false, hostGXMaxWorkers()}}) {
    if (!first.empty() && restart) restart();
    hostGXSetReferenceRaster(r.reference);
    hostGXSetWorkers(r.workers);
    frame();
    std::vector<uint32_t> efb = efbColourAndDepth();
    if (first.empty()) {
      first = std::move(efb);
      continue;
    }
    for (size_t i = 0; i < efb.size(); ++i)
      if (efb[i] != first[i]) {
        ADD_FAILURE() << (r.reference ? "reference" : "fast") << " path at " << r.workers << " workers: "
                      << (i % 2 ? "depth" : "colour") << " of pixel (" << (i / 2) % 640 << ", " << (i / 2) / 640
                      << ") is " << std::hex << efb[i] << ", on the reference path at one worker " << first[i];
        break;
      }
  }
}

// Puts back the default path and worker count (a fixture's TearDown).
inline void restoreDefaultRasterAndWorkers() {
  hostGXSetReferenceRaster(false);
  hostGXSetWorkers(0);
}
