#pragma once
// Writer of render-packet and mesh files (little-endian): the packet header
// (version 9, data size, vertex type, vertex count, face count, packet info,
// morph count, then 10-byte morph headers: index, channel, vertex count),
// the mesh header (version 2, box min and max, packet header) and the packet
// data (the GPU block as it is, then each morph target's 28-byte records).
// GPU blocks come from packet_writer.h.

#include <cstdint>
#include <vector>

struct SMorphTargetDesc {
  int16_t index = 0;
  int32_t vertexChannel = 0;
  int32_t vertexCount = 0;
  std::vector<uint8_t> records;  // vertexCount x 28 bytes, written as given
};

struct SRenderPacketDesc {
  uint32_t version = 9;
  int32_t dataSize = -1;  // -1: the size of gpuData
  int32_t vertexType = 6;
  int32_t vertexCount = 0;
  int32_t faceCount = 0;
  int32_t packetInfo = 0;
  int32_t morphCount = -1;  // -1: the number of morphs
  std::vector<SMorphTargetDesc> morphs;
  std::vector<uint8_t> gpuData;
};

void appendRenderPacketHeader(std::vector<uint8_t>& out, const SRenderPacketDesc& packet);
void appendRenderPacketData(std::vector<uint8_t>& out, const SRenderPacketDesc& packet);
// Mesh header: version, box, packet header.
void appendMeshHeader(std::vector<uint8_t>& out, const SRenderPacketDesc& packet, const float boxMin[3],
                      const float boxMax[3], uint32_t version = 2);
