/*
 * Holds a model's collision triangles as flat arrays and fills them from a binary record.
 * allocMemory sizes the vertex, index and flag arrays and creates the triangle tree, and
 * freeMemory drops all of it. loadBinary checks the version and the counts against the stream, and
 * allocates only while the mesh is empty. It then reads the vertices, three 16-bit indices per
 * triangle and one flag byte per triangle, then the tree block, and rebuilds the box from the
 * vertices.
 */
#include "collision/collision_mesh.h"

#include <cstring>

#include "collision/portbvt.h"
#include "core/fatal.h"
#include "core/block_reader.h"
#include "core/ql_string.h"
#include "core/stream.h"

using blockio::countFits;
using blockio::readF32;
using blockio::readI32;
using blockio::readU16;
using blockio::readVector;
using blockio::remaining;

void CCollisionMesh::allocMemory(int nVertices, int nTriangles) {
  freeMemory();
  // A count below one leaves the mesh empty and without a tree, and loadBinary relies on that to
  // skip the tree block.
  if (nVertices < 1 || nTriangles < 1) return;
  vertexCount = nVertices;
  triangleCount = nTriangles;
  vertices.assign(size_t(nVertices), CVector(0, 0, 0));
  indices.assign(size_t(nTriangles) * 3, 0);
  triangleFlags.assign(size_t(nTriangles), 255);
  tree = new CBoundingVolumeTree();
}

void CCollisionMesh::freeMemory() {
  delete tree;
  tree = nullptr;
  vertexCount = triangleCount = 0;
  vertices.clear();
  indices.clear();
  triangleFlags.clear();
  boundingBox.setEmpty();
}

bool CCollisionMesh::loadBinary(CInStream& in, String& error) {
  int32_t version = 0;
  if (!readI32(in, version)) {
    error.printf("CCollisionMesh::loadBinary - unexpected end of file");
    return false;
  }
  if (version != kVersion) GTFO("CCollisionMesh::loadBinary - Bad version %d must be %d", version, kVersion);
  int32_t nVertices = 0, nTriangles = 0;
  readI32(in, surface);
  // Each vertex takes 12 bytes and each triangle 7 (three 16-bit indices and a flag byte), so 10
  // vertices and 4 triangles need 148 bytes. A stream whose remaining length is negative, meaning
  // unknown, skips that total check.
  if (!readI32(in, nVertices) || !readI32(in, nTriangles) || !countFits(in, nVertices, 12) ||
      !countFits(in, nTriangles, 7) ||
      (remaining(in) >= 0 && (long long)nVertices * 12 + (long long)nTriangles * 7 > remaining(in))) {
    error.printf("CCollisionMesh::loadBinary - counts %d, %d do not fit the file", nVertices, nTriangles);
    return false;
  }
  // A mesh being completed keeps its arrays.
  if (vertexCount == 0) allocMemory(nVertices, nTriangles);
  if (nVertices != vertexCount || nTriangles != triangleCount) {
    if (nVertices >= 1 && nTriangles >= 1) {
      error.printf("CCollisionMesh::loadBinary - counts %d, %d differ from the loaded mesh", nVertices, nTriangles);
      return false;
    }
  }
  // When either count is below one, the records are still read so the stream stays in step, but
  // nothing is stored.
  const int nv = (nVertices >= 1 && nTriangles >= 1) ? nVertices : 0;
  const int nt = (nVertices >= 1 && nTriangles >= 1) ? nTriangles : 0;
  for (int i = 0; i < nVertices; ++i) {
    CVector v(0, 0, 0);
    if (!readVector(in, v)) {
      error.printf("CCollisionMesh::loadBinary - unexpected end of file");
      return false;
    }
    if (i < nv) vertices[size_t(i)] = v;
  }
  for (int i = 0; i < nTriangles * 3; ++i) {
    uint16_t index = 0;
    if (!readU16(in, index)) {
      error.printf("CCollisionMesh::loadBinary - unexpected end of file");
      return false;
    }
    // Each index must name a vertex of this record: with 10 vertices, index 10 fails.
    if (index >= nVertices) {
      error.printf("CCollisionMesh::loadBinary - index %d past vertex count %d", int(index), int(nVertices));
      return false;
    }
    if (i < nt * 3) indices[size_t(i)] = index;
  }
  for (int i = 0; i < nTriangles; ++i) {
    uint8_t flag = 0;
    if (in.read(&flag, 1) != 1) {
      error.printf("CCollisionMesh::loadBinary - unexpected end of file");
      return false;
    }
    if (i < nt) triangleFlags[size_t(i)] = flag;
  }
  // The tree block follows only for a non-empty mesh, and a model tree has no owning room.
  if (nVertices >= 1 && nTriangles >= 1) tree->loadBinary(in, nullptr);
  boundingBox.setEmpty();
  for (const CVector& v : vertices) boundingBox.add(v);
  return true;
}

