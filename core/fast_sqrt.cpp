#include <cmath>

#include "core/platform_startup.h"

// The console takes the processor's reciprocal-square-root estimate and
// refines it once. This host has no estimate whose bits agree across
// processors, so it starts from the correctly rounded 1/sqrt(x): that keeps
// results identical on every IEEE machine (no fast-math, no rsqrt
// instruction), and the single refinement then leaves the result within an
// ulp or two of the true root.
float sqrtfWii(float x) {
  if (x <= 0.0f) return 0.0f;  // a NaN falls through and stays NaN
  float y = 1.0f / std::sqrt(x);
  // (x*y)*y rather than x*(y*y): y*y overflows for the smallest subnormals.
  y = 0.5f * y * (3.0f - x * y * y);
  return x * y;
}
