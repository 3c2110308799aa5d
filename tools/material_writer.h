#pragma once
// Writer of material records (".mtb" files, "_mat" chunk bodies, inline
// references), little-endian.
//
// A reference inside another file is either the 32-bit marker word 0 followed
// by a whole record with its own version (an anonymous material), or the
// material's name, NUL-terminated and padded with zeros to a multiple of 4
// bytes from its first byte. A name never starts with a 0 byte, so the first
// byte tells the two apart.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/waveform_writer.h"

struct SMaterialRecord {
  uint32_t version = 0x0006001A;
  std::vector<std::string> dependencies;
  // diffuse 0, specular 0, bump 0, diffuse 1, specular 1, bump 1, diffuse 2, specular 2, bump 2, aux, sphere
  std::string textures[11];
  int32_t alphaMode = 0, clampMode = 0;
  uint32_t flags = 0, polyFlags = 6;
  float maxSpecularPower = 128.0f, embossTexelOffset = 0.01f;
  uint32_t uvChannels = 0x29500;
  int32_t alphaRef = 0, alphaCompareFunc = 0, blendMode = 0, cullMode = 0;
  int32_t selfIlluminationColor = -1;
  int32_t cached = 1;
  S2DTransformRecord transform;
};

std::vector<uint8_t> writeMaterialRecord(const SMaterialRecord& m);
void writeInlineMaterialReference(std::vector<uint8_t>& out, const SMaterialRecord& m);
void writeNamedMaterialReference(std::vector<uint8_t>& out, const std::string& name);
