/*
 * Serializes render-packet descriptions into byte vectors. The packet header, the mesh header and
 * the packet data are written by separate calls, which append to the caller's buffer. The caller
 * sets the order, normally header first and data after it. Counts that are left negative are taken
 * from the description's own vectors.
 */
#include "tools/rendpkt_writer.h"

#include <cstring>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  // The float's bit pattern is copied into an integer, so the value is stored exactly and not
  // converted.
  std::memcpy(&v, &f, 4);
  put32(out, v);
}

}  // namespace

void appendRenderPacketHeader(std::vector<uint8_t>& out, const SRenderPacketDesc& p) {
  put32(out, p.version);
  // Any negative dataSize falls back to the GPU block's length. A value of zero or more is written
  // as given, even if it does not match gpuData.
  put32(out, uint32_t(p.dataSize >= 0 ? p.dataSize : int32_t(p.gpuData.size())));
  put32(out, uint32_t(p.vertexType));
  put32(out, uint32_t(p.vertexCount));
  put32(out, uint32_t(p.faceCount));
  put32(out, uint32_t(p.packetInfo));
  // The same fallback applies to the morph count, so a test can write a count that disagrees with
  // the morphs that follow.
  put32(out, uint32_t(p.morphCount >= 0 ? p.morphCount : int32_t(p.morphs.size())));
  for (const SMorphTargetDesc& m : p.morphs) {
    // The index takes two bytes, low byte first. With the two 32-bit fields, each morph header is
    // 2 + 4 + 4 = 10 bytes.
    out.push_back(uint8_t(uint16_t(m.index)));
    out.push_back(uint8_t(uint16_t(m.index) >> 8));
    put32(out, uint32_t(m.vertexChannel));
    put32(out, uint32_t(m.vertexCount));
  }
}

void appendRenderPacketData(std::vector<uint8_t>& out, const SRenderPacketDesc& p) {
  out.insert(out.end(), p.gpuData.begin(), p.gpuData.end());
  // Morph records follow the GPU block in morph order, with no check of their length against
  // vertexCount.
  for (const SMorphTargetDesc& m : p.morphs) out.insert(out.end(), m.records.begin(), m.records.end());
}

void appendMeshHeader(std::vector<uint8_t>& out, const SRenderPacketDesc& p, const float boxMin[3],
                      const float boxMax[3], uint32_t version) {
  put32(out, version);
  for (int i = 0; i < 3; ++i) putFloat(out, boxMin[i]);
  for (int i = 0; i < 3; ++i) putFloat(out, boxMax[i]);
  appendRenderPacketHeader(out, p);
}
