#pragma once
// The program's one shared pseudo-random generator.
//
// Every draw in every subsystem advances the same seed with the same step:
//   seed := (seed * 1103515245 + 12345) mod 2^31
// (the product taken mod 2^32, then the top bit cleared), and reads the new
// seed as seed * 2^-31 (in [0, 1], computed in single precision, so the largest
// seeds round up to 1.0) or seed * 2^-30 - 1 (in [-1, 1]).
//
// The main and save threads both draw. The seed is atomic and each step is one
// compare-and-swap, so a draw never loses or repeats a step; the sequence seen
// by one thread is that of the plain generator. Program entry seeds it from the
// clock; nothing else should store into it.

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> gRandomNumber;

int32_t nextRandomNumber();        // advances the seed; returns the new seed (0 .. 2^31 - 1)
float randomUnit();                // one draw: seed * 2^-31
float randomSigned();              // one draw: seed * 2^-30 - 1

// One draw: a + (b - a + 0.99999) * unit, truncated toward zero, held to [a, b].
int iRand(int a, int b);
// Weighted index: for i = 1 .. n-1 with weight > 0, one draw each; i replaces the
// pick when the draw < w[i] / (running sum). Index 0 is never skipped; n <= 1
// gives 0 without a draw.
int randChoice(int n, const float* weights);

// ---- inline bodies ---------------------------------------------------------

inline int32_t nextRandomNumber() {
  int32_t seed = gRandomNumber.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7fffffffu);
  } while (!gRandomNumber.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  return next;
}

inline float randomUnit() { return float(nextRandomNumber()) * (1.0f / 2147483648.0f); }
inline float randomSigned() { return float(nextRandomNumber()) * (1.0f / 1073741824.0f) - 1.0f; }
