#pragma once
// not yet built: the render context and its options (SRenderContext,
// SRenderOptions); only the pass mode that node callbacks compare, and the
// options' reset.

#include <cstdint>

struct SRenderOptions {
  void setDefaults() {}
};

struct SRenderContext {
  int32_t mode = 0;  // the pass: 0 direct, 1 shadow scene, 3 lit colour, 8 depth, 11 flat
  SRenderOptions options;
};
