// Morph targets: headers, vertex records, counts.

#include <climits>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"
#include "render/morph.h"
#include "render/rendpkt_io.h"

using namespace rendpkt_io;

// Releases the record list that setMorphCount grew.
CMorphTarget::~CMorphTarget() {
  if (vertexList) ourFree(vertexList);
  vertexList = nullptr;
  vertexCount = 0;
}

bool CMorphTarget::setMorphCount(int count) {
  // The upper bound keeps count * 28 within an int, so the byte sizes below cannot overflow.
  if (count < 0 || count > INT_MAX / kVertexRecordBytes) GTFO("CMorphTarget::setMorphCount - %d is not valid", count);
  // An equal count also reallocates, to the same size with nothing to zero; a count of zero never
  // allocates.
  if (count >= vertexCount && count != 0) {
    auto* grown = static_cast<uint8_t*>(ourRealloc2(vertexList, count * kVertexRecordBytes));
    if (!grown) GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", count);
    vertexList = grown;
    // Only the added records are zeroed: growing from 2 to 5 clears bytes 56 to 139, which are the
    // 3 new 28-byte records.
    std::memset(vertexList + vertexCount * kVertexRecordBytes, 0, size_t(count - vertexCount) * kVertexRecordBytes);
  }
  vertexCount = count;
  return true;
}

bool CMorphTarget::loadHeader(CInStream& in) {
  // Header fields are read in file order: a 16-bit index, a 32-bit channel, then a 32-bit count.
  if (!readI16(in, index)) GTFO("CMorphTarget::loadHeader - unable to read index.");
  if (!readI32(in, vertexChannel)) GTFO("CMorphTarget::loadHeader - unable to read vertexChannel.");
  int32_t count = 0;
  if (!readI32(in, count)) GTFO("CMorphTarget::loadHeader - unable to read vertexCount.");
  // The records follow later in the same file: a count larger than the rest
  // of it cannot be read and is not allocated.
  if (count > 0 && int64_t(count) * kVertexRecordBytes > bytesLeft(in))
    GTFO("CMorphTarget::setMorphCount - %d is not valid", count);
  return setMorphCount(count);
}

bool CMorphTarget::loadData(CInStream& in) {
  // An empty target has no record bytes in the stream, so nothing is read.
  if (vertexCount < 1) return true;
  const int bytes = vertexCount * kVertexRecordBytes;
  // Reads straight into the list sized by loadHeader, so loadHeader has to run first.
  if (!vertexList || in.read(vertexList, bytes) != bytes) GTFO("CMorphTarget::loadData - unable to read vertexList.");
  return true;
}
