#pragma once
// A render packet with the bounding box that clipping and culling need.

#include "core/bounding_box.h"
#include "render/render_records.h"

class CInStream;

class CMesh : public CRenderPacket {
public:
  static constexpr uint32_t kCurrentCMeshVersionBinary = 2;
  static constexpr int kHeaderBytes = 28;  // before the packet header

  CBoundingBox3D box;  // empty (1e37 / -1e37) while nothing is loaded

  CMesh() { box.setEmpty(); }
  ~CMesh() { freeMemory(); }

  void freeMemory();
  void loadHeader(CInStream& in);  // fatal on a bad version
  void loadData(CInStream& in) { CRenderPacket::loadData(in); }
  // One packet with the current render state; the caller has selected the
  // material and the transform.
  void render();
  // The box's 24 bytes as the header, and the data size.
  void getMemoryUsage(int& headerBytes, int& dataBytes, int flags) const;
};
