#pragma once
// Writer of render-packet GPU data: the 32-byte SGCPacketHeader (big-endian),
// the display list in the encoding of host/gx/README.md (0x08, a triangle
// draw in the packet's vertex format, its count, then per vertex one index per
// described attribute, or the attribute values themselves for a direct
// packet; padded with 0x00 to a multiple of 32 bytes), the interleaved vertex
// records and, for skinned packets, the skin records.
//
// GPU packets use attribute format 7 (from the header): positions float
// (posFracBits -1) or signed 16-bit, normals signed 8-bit with 6 fraction
// bits, colour 0 RGBA8 (0x20000 with 0x40000) or RGB565 / RGBA4 (two bytes),
// colour 1 RGBA4, texture coordinates float (-1) or signed 16-bit.
// Skinned packets use attribute format 6: the skinned positions and normals
// are floats the back end makes; the records carry colours (RGBA4) and
// texture coordinates (signed 16-bit, 10 fraction bits).

#include <cstdint>
#include <vector>

struct SPacketVertex {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 1};
  uint8_t color0[4] = {255, 255, 255, 255};  // R, G, B, A
  uint8_t color1[4] = {255, 255, 255, 255};
  float uv0[2] = {0, 0};
  float uv1[2] = {0, 0};  // light-map set (0x400)
  float uvA[2] = {0, 0};  // set A (0x20)
  float uvB[2] = {0, 0};  // set B (0x40)
};

struct SPacketSkin {
  int boneCount = 1;  // 1-4
  float weights[4] = {1, 0, 0, 0};
  uint8_t bones[4] = {0, 0, 0, 0};
};

struct SPacketLayout {
  uint32_t flags = 0;        // kVtxFlag... of vertex_formats.h
  int8_t posFracBits = -1;   // -1: float
  int8_t uv0FracBits = -1;
  int8_t uv1FracBits = -1;
  int8_t uv2FracBits = -1;
  int8_t uv3FracBits = -1;
  uint8_t indexType = 2;     // 0 direct, 1 8-bit indices, 2 16-bit indices
};

// Bytes of one interleaved vertex record of a GPU packet.
int packetVertexRecordSize(const SPacketLayout& layout);
// A GPU packet of `triangles` (three vertex indices each, into `vertices`).
std::vector<uint8_t> writeGCPacket(const SPacketLayout& layout, const std::vector<SPacketVertex>& vertices,
                                   const std::vector<uint16_t>& triangles);

// The six faces of the box lo..hi appended: each four corners of its own
// (normal outward, texture coordinates spanning the whole face, u from 0 to 1
// and v from 1 to 0) and two triangles counter-clockwise seen from outside.
void appendBoxFaces(const float lo[3], const float hi[3], std::vector<SPacketVertex>& vertices,
                    std::vector<uint16_t>& triangles);

// Bytes of one skin record with `boneCount` bones (16, 19, 22, 25).
int skinRecordSize(int boneCount);
// A skinned packet: flags among 0x40000 (colour 0), 0x80000 (colour 1), 0x20
// (set A), 0x40 (set B); positions and weights with `posFracBits` fraction
// bits in the skin records, which start 8 x skinOffsetUnits bytes after the
// vertex data. `indexType` 1 or 2.
std::vector<uint8_t> writeSkinnedPacket(uint32_t flags, int posFracBits, const std::vector<SPacketVertex>& vertices,
                                        const std::vector<SPacketSkin>& skins, const std::vector<uint16_t>& triangles,
                                        uint8_t indexType = 2, uint8_t skinOffsetUnits = 0);
