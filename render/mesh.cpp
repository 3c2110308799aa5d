// Meshes: a packet and its box.

#include "core/fatal.h"
#include "core/math_io.h"
#include "core/stream.h"
#include "render/mesh.h"
#include "render/rendpkt_io.h"

void CMesh::freeMemory() {
  CRenderPacket::freeMemory();
  box.setEmpty();
}

void CMesh::loadHeader(CInStream& in) {
  int32_t version = 0;
  if (!rendpkt_io::readI32(in, version)) GTFO("CMesh::loadHeader - unable to read the header.");
  if (uint32_t(version) != kCurrentCMeshVersionBinary)
    GTFO("CMesh::loadHeader - Bad version %d must be %d", version, int(kCurrentCMeshVersionBinary));
  if (!readLittleEndian(in, box)) GTFO("CMesh::loadHeader - unable to read the header.");
  CRenderPacket::loadHeader(in);
}

void CMesh::render() {
  CRenderPacket* self = this;
  renderPacketList(&self, 1);
}

void CMesh::getMemoryUsage(int& headerBytes, int& dataBytes, int flags) const {
  CRenderPacket::getMemoryUsage(headerBytes, dataBytes, flags);
  headerBytes = int(sizeof(float) * 6);
}
