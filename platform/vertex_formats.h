#pragma once
// Vertex formats of the render back end: the GPU attribute formats of the
// render API's own vertex structures and of pre-built render packets, and the
// vertex description set before every draw.
//
// Attribute format tables 0-6 are fixed (setupVertexDescs); table 7 is set
// from a packet's header whenever the packet names it. The render API's own
// vertex records are always sent directly in format 0.

#include <cstdint>

enum EWiiVertexType : int {
  eWiiVertexLit = 0,         // position, normal, uv set 0 (SVertex)
  eWiiVertexColored = 1,     // position, colour, uv set 0 (SD3DLVertex, SD3DTLVertex, clears, screen quads)
  eWiiVertexLitColored = 2,  // position, normal, colour, uv set 0 (SVertexBasis, particles)
  eWiiVertexPacket = 3,      // as the packet header says
};

// Vertex-data flags: which attributes the vertices carry.
enum : uint32_t {
  kVtxFlagPosition = 0x1,
  kVtxFlagNormal = 0x8,
  kVtxFlagUV0 = 0x10,
  kVtxFlagUVSetA = 0x20,
  kVtxFlagUVSetB = 0x40,
  kVtxFlagNBT = 0x80,          // the normal is a normal-binormal-tangent triple
  kVtxFlagLightMapUV = 0x400,  // texture coordinate 1 for light maps
  kVtxFlagColor0 = 0x20000,
  kVtxFlagAlpha = 0x40000,     // colour 0 carries alpha
  kVtxFlagColor1 = 0x80000,    // a second colour (blend weights)
};

// The fixed flags of vertex types 0-2.
extern const uint32_t vtxFlagList[3];

inline constexpr int kSGCPacketHeaderSize = 32;
inline constexpr uint8_t kPacketDataVersion = 7;  // header byte 17

// The first 32 bytes of a render packet's GPU data, big-endian in memory; the
// display list follows at byte 32, the vertex data after the display list.
// Decoded field by field (read), never by casting the bytes.
struct SGCPacketHeader {
  uint32_t displayListSize = 0;  // bytes of display list after the header
  uint32_t vertexDataFlags = 0;  // kVtxFlag...
  uint32_t vertexDataSize = 0;   // bytes of interleaved vertex data after the display list
  uint8_t vertexStride = 0;      // bytes per interleaved vertex record
  int8_t posFracBits = 0;        // fraction bits of 16-bit positions; -1 = float
  int8_t uv0FracBits = 0;        // the same for uv set 0
  uint8_t indexType = 0;         // 0 direct, 1 8-bit indices, 2 16-bit indices
  uint8_t vertexFormat = 0;      // attribute format table of the display list; 7 = from this header
  uint8_t version = 0;           // packet data version (byte 17)
  int8_t uv1FracBits = 0;        // light-map uv set (kVtxFlagLightMapUV)
  int8_t uv2FracBits = 0;        // uv set A (kVtxFlagUVSetA)
  int8_t uv3FracBits = 0;        // uv set B (kVtxFlagUVSetB)
  uint8_t indicesPerVertex = 0;  // attribute indices per vertex in the display list
  uint8_t skinOffsetUnits = 0;   // skinned packets: 8-byte units from the vertex data's end to the skin records

  // Decodes the 32 bytes at `bytes` (bytes 23-31 are not read).
  static SGCPacketHeader read(const uint8_t* bytes);
  // Encodes into 32 bytes at `bytes` (bytes 23-31 zero), for writers and tests.
  void write(uint8_t* bytes) const;
  // Points the GPU's vertex arrays at an indexed packet's vertex data (none for
  // a direct packet) and calls its display list. `packet` is the header's
  // first byte; it must stay valid until the GPU has drawn it.
  void render(const uint8_t* packet) const;
};

// Why a packet's GPU data of `size` bytes cannot be drawn as render() draws
// it, or null when it can: the header, the display list and, for an indexed
// packet, the vertex data must lie inside the data, a vertex record's
// attributes inside its stride, and every index the display list names (as
// the GPU walks it) a whole record of the vertex data.
const char* gcPacketDataFault(const uint8_t* data, int64_t size);

// Set while the skinned path sends positions and normals of a packet itself;
// consumed (cleared) by the next type-3 setVertexType.
extern bool directSkeletalPosNormMode;

// Fills attribute formats 0-6 and the three fixed vertex descriptions
// (vtxDescList). Run by setupGX and after the Flash and video kits drew.
void setupVertexDescs();

// Makes the GPU's vertex description match the vertices about to be sent.
// Types 0-2 use the fixed descriptions; type 3 the packet header (nothing
// happens without one). Called by the render-state set-up only.
void setVertexType(EWiiVertexType vertexType, const SGCPacketHeader* packetHeader);

// Forgets the last vertex description set, so the next setVertexType sends
// it again. Test use and start-up.
void resetVertexTypeCache();
