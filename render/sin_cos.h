#pragma once
// The sine-and-cosine helper of keyframe animation, which
// texture-coordinate animation shares.

#include <cmath>

// Both values of one angle (radians) through double-precision sine and
// cosine, each rounded to float.
inline void sinCos(float& s, float& c, float angle) {
  s = float(std::sin(double(angle)));
  c = float(std::cos(double(angle)));
}
