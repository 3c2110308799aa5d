#pragma once
// A model's collision part: its triangles as read from the model file and
// the triangle tree collision queries walk over them.

#include <cstdint>
#include <vector>

#include "core/bounding_box.h"
#include "core/vector.h"

class CInStream;
class String;
class CBoundingVolumeTree;

class CCollisionMesh {
public:
  static constexpr int kVersion = 7;
  // The triangle tree collision queries walk; made by allocMemory, so only
  // meshes with vertices and triangles have one.
  CBoundingVolumeTree* tree = nullptr;
  int32_t vertexCount = 0;
  std::vector<CVector> vertices;
  int32_t triangleCount = 0;
  std::vector<uint16_t> indices;
  std::vector<uint8_t> triangleFlags;
  CBoundingBox3D boundingBox;
  int32_t surface = 0;

  CCollisionMesh() { boundingBox.setEmpty(); }
  ~CCollisionMesh() { freeMemory(); }
  CCollisionMesh(const CCollisionMesh&) = delete;
  CCollisionMesh& operator=(const CCollisionMesh&) = delete;
  void allocMemory(int vertices, int triangles);
  void freeMemory();
  // False with a message when the record is cut short, its counts exceed the
  // stream or an index is past the vertices; a broken tree record is fatal.
  bool loadBinary(CInStream& in, String& error);
};
