#include "core/random.h"

std::atomic<int32_t> gRandomNumber{0};

int iRand(int a, int b) {
  float span = float(int64_t(b) - int64_t(a)) + 0.99999f;
  float x = float(a) + span * randomUnit();
  // x lies within a few units of [a, b + 1], so the 64-bit truncation is defined.
  int64_t r = int64_t(x);
  if (r < a) return a;
  if (r > b) return b;
  return int(r);
}

int randChoice(int n, const float* weights) {
  int pick = 0;
  if (n <= 1) return pick;
  float sum = weights[0];
  for (int i = 1; i < n; ++i) {
    if (weights[i] <= 0.0f) continue;
    sum += weights[i];
    if (randomUnit() < weights[i] / sum) pick = i;
  }
  return pick;
}
