#include "world/portal_light.h"

#include <cmath>

uint32_t sampleAmbientCube(const uint32_t* texels, CVector d) {
  if (!texels) return 0;
  d.normalize();
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  int face;
  float u, v;
  if (ax >= ay && ax >= az) {
    face = d.x >= 0.0f ? 0 : 1;
    u = d.x >= 0.0f ? -d.z : d.z;
    v = d.y;
  } else if (ay >= az) {
    face = d.y >= 0.0f ? 2 : 3;
    u = d.x;
    v = d.y >= 0.0f ? -d.z : d.z;
  } else {
    face = d.z >= 0.0f ? 4 : 5;
    u = d.z >= 0.0f ? d.x : -d.x;
    v = d.y;
  }
  int column = int(4.0f * (0.5f + 0.5f * u)) & 3;
  int row = int(4.0f * (0.5f + 0.5f * v)) & 3;
  return texels[face * 16 + row * 4 + column];
}

uint32_t packLightColor(float r, float g, float b) {
  auto channel = [](float c) { return uint32_t((c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c)) * 255.0f); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

float clampLightIntensity(float intensity) {
  return intensity < -4.0f ? -4.0f : (intensity > 4.0f ? 4.0f : intensity);
}
