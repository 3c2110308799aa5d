/*
 * Encodes render packets as big-endian GPU byte blobs: a fixed-size header, a display list padded
 * to 32 bytes, interleaved vertex records and, for skinned packets, skin records after that.
 * planFor turns a layout's flag word into a set of optional attributes and their encodings.
 * putRecord and attributeCount both follow that plan, so record bytes, record size and per-vertex
 * index count stay in step. writeGCPacket and writeSkinnedPacket each build a display list and
 * vertex data, then hand both to assemble, which fills in the header sizes and joins the parts.
 * appendBoxFaces generates box geometry in the vertex form these writers take.
 */
#include "tools/packet_writer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/vertex_formats.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian, high byte first: 0x1234 becomes 12 34.
void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
// Writes the float's IEEE bit pattern, most significant byte first; the bits are copied through
// memcpy rather than a pointer cast.
void putFloat(Bytes& b, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  b.push_back(uint8_t(w >> 24));
  b.push_back(uint8_t(w >> 16));
  b.push_back(uint8_t(w >> 8));
  b.push_back(uint8_t(w));
}
// Fixed point with frac fraction bits: scales by 2^frac, rounds to nearest, then saturates to the
// int16 range instead of wrapping. With frac 10, 1.5 gives 1536, and 40.0 (40960) clamps to 32767.
int16_t fixed16(float v, int frac) {
  const float scaled = std::round(std::ldexp(v, frac));
  return int16_t(scaled < -32768.0f ? -32768.0f : scaled > 32767.0f ? 32767.0f : scaled);
}
int8_t fixed8(float v, int frac) {
  const float scaled = std::round(std::ldexp(v, frac));
  return int8_t(scaled < -128.0f ? -128.0f : scaled > 127.0f ? 127.0f : scaled);
}
// Float when fracBits is -1, else signed 16-bit.
void putCoords(Bytes& b, const float* v, int n, int8_t fracBits) {
  // Each value takes 4 bytes as a float or 2 as fixed point; any fracBits other than -1, negative
  // ones included, selects the 16-bit form.
  for (int i = 0; i < n; ++i) {
    if (fracBits == -1)
      putFloat(b, v[i]);
    else
      put16(b, uint16_t(fixed16(v[i], fracBits)));
  }
}
// Keeps the top 4 bits of R, G, B and A in that order: (255, 128, 0, 255) packs to 0xF80F.
uint16_t rgba4(const uint8_t* c) { return uint16_t((c[0] >> 4) << 12 | (c[1] >> 4) << 8 | (c[2] >> 4) << 4 | c[3] >> 4); }
// Keeps the top 5, 6 and 5 bits of R, G and B; alpha is dropped, and white packs to 0xFFFF.
uint16_t rgb565(const uint8_t* c) { return uint16_t((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3); }

// The attributes a GPU packet's record holds, in order (vertex record table).
struct SRecordPlan {
  // Which optional attributes a record carries and how colour 0 is packed: RGBA8 when color0Rgba8,
  // else RGB565 when color0Rgb565, else RGBA4.
  bool color0, color0Rgba8, color0Rgb565, color1, uv1, uvA, uvB;
};
// Colour 0 is present with either the colour-0 or the alpha flag. Colour plus alpha gives RGBA8.
// Colour alone gives RGB565, and so does alpha together with the light-map set. Alpha alone
// without the light map falls through to RGBA4. Colour 1 needs its own flag plus colour 0, or
// alpha without the light map.
SRecordPlan planFor(uint32_t f) {
  SRecordPlan p{};
  const bool c0 = f & kVtxFlagColor0, alpha = f & kVtxFlagAlpha, lightMap = f & kVtxFlagLightMapUV;
  p.color0 = c0 || alpha;
  p.color0Rgba8 = c0 && alpha;
  p.color0Rgb565 = (c0 && !alpha) || (lightMap && alpha && !c0);
  p.color1 = (f & kVtxFlagColor1) && (c0 || (alpha && !lightMap));
  p.uv1 = lightMap;
  p.uvA = f & kVtxFlagUVSetA;
  p.uvB = f & kVtxFlagUVSetB;
  return p;
}

// The write order fixes the record layout: position, normal (always three signed bytes), colour 0,
// colour 1, then the base texture set and the optional light-map, A and B sets, each with its own
// fraction-bit count.
void putRecord(Bytes& b, const SPacketLayout& l, const SPacketVertex& v) {
  const SRecordPlan p = planFor(l.flags);
  putCoords(b, v.position, 3, l.posFracBits);
  for (float n : v.normal) b.push_back(uint8_t(fixed8(n, 6)));
  if (p.color0) {
    if (p.color0Rgba8)
      b.insert(b.end(), v.color0, v.color0 + 4);
    else
      put16(b, p.color0Rgb565 ? rgb565(v.color0) : rgba4(v.color0));
  }
  if (p.color1) put16(b, rgba4(v.color1));
  putCoords(b, v.uv0, 2, l.uv0FracBits);
  if (p.uv1) putCoords(b, v.uv1, 2, l.uv1FracBits);
  if (p.uvA) putCoords(b, v.uvA, 2, l.uv2FracBits);
  if (p.uvB) putCoords(b, v.uvB, 2, l.uv3FracBits);
}

// Position, normal and the base texture set are always present, hence the 3; each true bool adds
// one, so colour 0 plus set A gives 5.
int attributeCount(const SRecordPlan& p) { return 3 + p.color0 + p.color1 + p.uv1 + p.uvA + p.uvB; }

// Every attribute of a vertex takes the same index, repeated once per attribute; type 2 writes 16
// bits, any other type only the index's low byte.
void putIndices(Bytes& b, uint16_t index, int count, uint8_t indexType) {
  for (int i = 0; i < count; ++i) {
    if (indexType == 2)
      put16(b, index);
    else
      b.push_back(uint8_t(index));
  }
}

// Header, display list (padded to 32 bytes) and vertex data.
Bytes assemble(SGCPacketHeader h, const Bytes& list, const Bytes& vertexData, size_t tailBytes = 0) {
  // Works on a copy, so the caller's list keeps its length; zero bytes pad it to the next multiple
  // of 32, so 37 bytes become 64.
  Bytes dl = list;
  while (dl.size() % 32) dl.push_back(0);
  // Records the padded list size, so the vertex data starts at the header size plus
  // displayListSize.
  h.displayListSize = uint32_t(dl.size());
  h.vertexDataSize = uint32_t(vertexData.size());
  h.version = kPacketDataVersion;
  // The header field by field, big-endian; bytes 23-31 zero.
  Bytes out;
  // The three 32-bit words fill bytes 0-11; the eleven single-byte fields follow at bytes 12-22,
  // with fraction-bit counts cast so that -1 appears as 0xFF.
  for (uint32_t w : {h.displayListSize, h.vertexDataFlags, h.vertexDataSize})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(w >> shift));
  for (uint8_t v : {h.vertexStride, uint8_t(h.posFracBits), uint8_t(h.uv0FracBits), h.indexType, h.vertexFormat,
                    h.version, uint8_t(h.uv1FracBits), uint8_t(h.uv2FracBits), uint8_t(h.uv3FracBits),
                    h.indicesPerVertex, h.skinOffsetUnits})
    out.push_back(v);
  // Grows to the fixed header size with zeros, because the display list must start exactly there.
  out.resize(kSGCPacketHeaderSize, 0);
  out.insert(out.end(), dl.begin(), dl.end());
  out.insert(out.end(), vertexData.begin(), vertexData.end());
  // Only reserves capacity for bytes the caller appends later; the contents are unchanged.
  out.reserve(out.size() + tailBytes);
  return out;
}

}  // namespace

// Measures rather than computes: it encodes one default vertex with the real putRecord and returns
// the length, so the size cannot drift from the encoder. With flags 0 and all fraction bits -1,
// that is 12 + 3 + 8 = 23 bytes.
int packetVertexRecordSize(const SPacketLayout& l) {
  Bytes b;
  putRecord(b, l, SPacketVertex());
  return int(b.size());
}

Bytes writeGCPacket(const SPacketLayout& l, const std::vector<SPacketVertex>& vertices,
                    const std::vector<uint16_t>& triangles) {
  const SRecordPlan plan = planFor(l.flags);
  // Opens with 0x08 and a triangle draw in vertex format 7. The 16-bit count that follows is the
  // number of entries in triangles, i.e. vertices drawn, three per triangle.
  Bytes list = {0x08, uint8_t(0x88 | 7)};
  put16(list, uint16_t(triangles.size()));
  Bytes vertexData;
  // Direct packets put the full record of every referenced vertex inline in the list, repeating
  // shared vertices, and leave the vertex data empty. Indexed packets put indices in the list and
  // each vertex's record once, in vector order, in the vertex data.
  if (l.indexType == 0) {
    for (uint16_t i : triangles) putRecord(list, l, vertices[i]);
  } else {
    for (uint16_t i : triangles) putIndices(list, i, attributeCount(plan), l.indexType);
    for (const SPacketVertex& v : vertices) putRecord(vertexData, l, v);
  }
  SGCPacketHeader h;
  h.vertexDataFlags = l.flags;
  // Stride is zero for direct packets; otherwise it is the record size truncated to a byte.
  h.vertexStride = uint8_t(l.indexType == 0 ? 0 : packetVertexRecordSize(l));
  h.posFracBits = l.posFracBits;
  h.uv0FracBits = l.uv0FracBits;
  h.uv1FracBits = l.uv1FracBits;
  h.uv2FracBits = l.uv2FracBits;
  h.uv3FracBits = l.uv3FracBits;
  h.indexType = l.indexType;
  h.vertexFormat = 7;
  // Must equal the number of indices putIndices wrote per vertex into the list.
  h.indicesPerVertex = uint8_t(attributeCount(plan));
  return assemble(h, list, vertexData);
}

// Position and normal as three 16-bit values each, plus the bone-count byte, make 13; each bone
// adds a 16-bit weight and a one-byte index. Counts outside 1-3 are treated as 4, so 0 or 9 give
// 25, as in writeSkinnedPacket.
int skinRecordSize(int boneCount) { return 13 + 3 * (boneCount >= 1 && boneCount <= 3 ? boneCount : 4); }

Bytes writeSkinnedPacket(uint32_t flags, int posFracBits, const std::vector<SPacketVertex>& vertices,
                         const std::vector<SPacketSkin>& skins, const std::vector<uint16_t>& triangles,
                         uint8_t indexType, uint8_t skinOffsetUnits) {
  // Here colour 0 follows only the alpha flag, colour 1 also requires colour 0, and the light-map
  // set is never written.
  const bool c0 = flags & kVtxFlagAlpha, c1 = c0 && (flags & kVtxFlagColor1);
  const bool a = flags & kVtxFlagUVSetA, b = flags & kVtxFlagUVSetB;
  // Three always-present attributes plus one per optional attribute; the list repeats each index
  // this many times.
  const int attributes = 3 + c0 + c1 + a + b;
  // Same list opening as writeGCPacket but in vertex format 6; skinned packets are always indexed.
  Bytes list = {0x08, uint8_t(0x88 | 6)};
  put16(list, uint16_t(triangles.size()));
  for (uint16_t i : triangles) putIndices(list, i, attributes, indexType);
  Bytes vertexData;
  // Records hold only colours (RGBA4) and texture coordinates with 10 fraction bits; positions and
  // normals go in the skin records instead.
  for (const SPacketVertex& v : vertices) {
    if (c0) put16(vertexData, rgba4(v.color0));
    if (c1) put16(vertexData, rgba4(v.color1));
    putCoords(vertexData, v.uv0, 2, 10);
    if (a) putCoords(vertexData, v.uvA, 2, 10);
    if (b) putCoords(vertexData, v.uvB, 2, 10);
  }
  SGCPacketHeader h;
  h.vertexDataFlags = flags;
  // Every record has the same length, so total size over vertex count is the stride; an empty
  // vertex list gives 0 rather than dividing by zero.
  h.vertexStride = uint8_t(vertices.empty() ? 0 : vertexData.size() / vertices.size());
  h.posFracBits = int8_t(posFracBits);
  h.uv0FracBits = 10;
  h.indexType = indexType;
  h.vertexFormat = 6;
  h.indicesPerVertex = uint8_t(attributes);
  h.skinOffsetUnits = skinOffsetUnits;
  Bytes out = assemble(h, list, vertexData);
  // A gap of 8 × skinOffsetUnits zero bytes between the vertex data and the first skin record.
  out.insert(out.end(), 8u * skinOffsetUnits, 0);
  for (size_t i = 0; i < vertices.size(); ++i) {
    const SPacketVertex& v = vertices[i];
    // Vertices beyond the end of skins get the default skin: one bone, weight 1, bone 0.
    const SPacketSkin s = i < skins.size() ? skins[i] : SPacketSkin();
    // As in skinRecordSize, any count outside 1-3 writes four weights and bones, but the byte
    // written before them is the count as given.
    const int n = s.boneCount >= 1 && s.boneCount <= 3 ? s.boneCount : 4;
    for (float p : v.position) put16(out, uint16_t(fixed16(p, posFracBits)));
    // Normals use 15 fraction bits, so 1.0 (32768) saturates to 32767 while -1.0 stays -32768.
    for (float q : v.normal) put16(out, uint16_t(fixed16(q, 15)));
    out.push_back(uint8_t(s.boneCount));
    // Weights share the positions' fraction bits, and all weights come before all bone indices.
    for (int k = 0; k < n; ++k) put16(out, uint16_t(fixed16(s.weights[k], posFracBits)));
    for (int k = 0; k < n; ++k) out.push_back(s.bones[k]);
  }
  return out;
}

// Each call appends 24 vertices and 36 indices, offset from the current vertices.size(), so
// earlier geometry is kept; the indices are 16-bit, so they are exact only while the total vertex
// count stays within 65536.
void appendBoxFaces(const float lo[3], const float hi[3], std::vector<SPacketVertex>& vertices,
                    std::vector<uint16_t>& triangles) {
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      // u and v are the other two axes in cyclic order; for example, axis 2 gives u = 0 and v = 1.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const uint16_t first = uint16_t(vertices.size());
      for (int corner = 0; corner < 4; ++corner) {
        SPacketVertex p;
        // Corners 0-3 walk the face as (lo,lo), (hi,lo), (hi,hi), (lo,hi) in (u, v), with texture
        // coordinates (0,1), (1,1), (1,0), (0,0).
        const int cu = corner == 1 || corner == 2, cv = corner >= 2;
        p.position[axis] = (side ? hi : lo)[axis];
        p.position[u] = (cu ? hi : lo)[u];
        p.position[v] = (cv ? hi : lo)[v];
        for (int c = 0; c < 3; ++c) p.normal[c] = c == axis ? (side ? 1.0f : -1.0f) : 0.0f;
        p.uv0[0] = float(cu);
        p.uv0[1] = float(1 - cv);
        vertices.push_back(p);
      }
      // (u, v, axis) is right-handed, so the far side turns the other way.
      const int order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
      // Two triangles per face, offset by first: the lo side uses 0,2,1 and 0,3,2.
      for (int i : order[side]) triangles.push_back(uint16_t(first + i));
    }
}
