// Render packets: header and data loaders, streamed blocks, memory report.

#include <climits>
#include <cstdint>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"
#include "host/gx/gx.h"
#include "host/os/os_cache.h"
#include "render/render_geometry.h"
#include "platform/vertex_formats.h"
#include "render/morph.h"
#include "render/render_records.h"
#include "render/rendpkt_io.h"

namespace rendpkt_io {

// Builds the value from little-endian bytes whatever the host order, so 01 00 00 00 gives 1. On a
// short read it returns false and leaves value untouched.
bool readI32(CInStream& in, int32_t& value) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  return true;
}

bool readI16(CInStream& in, int16_t& value) {
  uint8_t b[2];
  if (in.read(b, 2) != 2) return false;
  value = int16_t(uint16_t(b[0] | b[1] << 8));
  return true;
}

// An unknown length or position gives INT_MAX, so the size checks pass. A position past the end
// gives 0.
int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

}  // namespace rendpkt_io

using namespace rendpkt_io;

void CRenderPacket::loadHeader(CInStream& in) {
  int32_t version = 0;
  // A short header would leave the fields as whatever came before: nothing
  // sound can be drawn from it.
  if (!readI32(in, version)) GTFO("CRenderPacket::loadHeader - unable to read the header.");
  if (uint32_t(version) != kRenderPacketVersion) GTFO("CRenderPacket::loadBinary - Unknown version : %d", version);
  if (!readI32(in, dataSize) || !readI32(in, vertexType)) GTFO("CRenderPacket::loadHeader - unable to read the header.");
  if (vertexType != kGCPacket && vertexType != kBonePacket)
    GTFO("Unsupported vertex type.  Please rebuild assets non-incrementally.");
  int32_t morphs = 0;
  if (!readI32(in, vertexCount) || !readI32(in, faceCount) || !readI32(in, packetInfo) || !readI32(in, morphs))
    GTFO("CRenderPacket::loadHeader - unable to read the header.");
  // Old morph targets go first, so reloading a packet does not leak them.
  delete[] morphTargets;
  morphTargets = nullptr;
  morphTargetCount = morphs;
  if (morphs < 1) return;
  // The 64-bit product keeps a huge count from overflowing past the check.
  if (int64_t(morphs) * kMorphHeaderBytes > bytesLeft(in))
    GTFO("CRenderPacket::loadHeader - %d morph targets do not fit the file", morphs);
  morphTargets = new CMorphTarget[size_t(morphs)];
  for (int i = 0; i < morphs; ++i) morphTargets[i].loadHeader(in);
}

// The GPU reads a packet's display list and the vertex records it names
// without bounds, and the skinning reads a bone-vertex packet's lists where
// its header says they are: a packet whose lists or indices reach past its
// data stops here, before anything draws it.
void CRenderPacket::checkDrawable() const {
  const char* fault = vertexType == kGCPacket ? gcPacketDataFault(data, dataSize)
                                              : bonePacketDataFault(data, dataSize, vertexCount);
  if (fault) GTFO("Render packet data is broken: %s.", fault);
}

// Must follow loadHeader, which sets dataSize, vertexType and the morph targets whose data follow
// the packet's here.
void CRenderPacket::loadData(CInStream& in) {
  if (dataSize >= 1) {
    if (dataSize > bytesLeft(in)) GTFO("CRenderPacket::loadData - %d bytes of data do not fit the file", dataSize);
    if (data) ourFree(data);
    // Bone packets take ourMemAlign, GC packets ourMemAlign2.
    data = static_cast<uint8_t*>(vertexType == kBonePacket ? ourMemAlign(64, dataSize) : ourMemAlign2(64, dataSize));
    if (!data) GTFO("Out of memory");
    if (in.read(data, dataSize) != dataSize) GTFO("CRenderPacket::loadData - unable to read the data.");
    indices = nullptr;
    // Byte 17 of the data holds the packet version, so 17 bytes or fewer cannot pass.
    if (dataSize <= 17 || data[17] != kGCPacketVersion)
      GTFO("Render packet version out of date.  Rebuild all sets/model non-incrementally!");
    checkDrawable();
    // The CPU cache is flushed so the GPU reads the loaded bytes, and the vertex cache is
    // invalidated so stale vertices are not reused.
    DCFlushRange(data, uint32_t(dataSize));
    GXInvalidateVtxCache();
  } else {
    GTFO("No data has been stored. Plonk!!");
  }
  for (int i = 0; i < morphTargetCount && morphTargets; ++i) morphTargets[i].loadData(in);
}

void CRenderPacket::loadStreamingData(void* block) {
  // The packet takes the caller's block as its data; dataSize must already come from loadHeader.
  data = static_cast<uint8_t*>(block);
  indices = nullptr;
  if (!data || dataSize <= 17 || data[17] != kGCPacketVersion)
    GTFO("Render packet version out of date.  Rebuild all sets/model non-incrementally!");
  checkDrawable();
  DCFlushRange(data, uint32_t(dataSize));
  GXInvalidateVtxCache();
}

void* CRenderPacket::allocPacketMemory(int size) {
  void* block = ourMemAlign2(64, size);
  if (!block) GTFO("CRenderPacket::allocPacketMemory - Out of memory for %d bytes", size);
  return block;
}

void CRenderPacket::freePacketMemory(void* block) {
  if (block) ourFree(block);
}

void CRenderPacket::freeMemory() {
  if (data) ourFree(data);
  data = nullptr;
  indices = nullptr;
  delete[] morphTargets;
  morphTargets = nullptr;
  // Zeroing the counts leaves the packet as if never loaded, so the loaders can run again.
  morphTargetCount = vertexCount = faceCount = dataSize = 0;
}

// Only the object itself counts as header bytes, not the morph targets; the third argument is not
// used.
void CRenderPacket::getMemoryUsage(int& headerBytes, int& dataBytes, int) const {
  headerBytes = int(sizeof(CRenderPacket));
  dataBytes = dataSize;
}
