#pragma once
// Per-vertex offsets attached to a render packet. Loaded and kept; nothing
// in this system draws them. The 28-byte vertex records are stored as the
// file has them.

#include <cstdint>

class CInStream;

class CMorphTarget {
public:
  static constexpr int kVertexRecordBytes = 28;

  int16_t index = -1;
  int32_t vertexChannel = -1;
  uint8_t* vertexList = nullptr;  // vertexCount records, MEM2
  int32_t vertexCount = 0;

  CMorphTarget() {}
  ~CMorphTarget();
  CMorphTarget(const CMorphTarget&) = delete;
  CMorphTarget& operator=(const CMorphTarget&) = delete;

  // Both report a failed read fatally and return false.
  bool loadHeader(CInStream& in);
  bool loadData(CInStream& in);
  int getVertexCount() const { return vertexCount; }
  // Fatal for a negative count. Grows the list (new records zeroed); a
  // smaller count keeps the larger list.
  bool setMorphCount(int count);
};
