#pragma once
// Opaque meshes with fixed transforms gathered into one display-list node, so
// that the mesh renderer draws them in one call. Reset by the render view each
// frame before the world adds its geometry, added after it.

#include <cstdint>

#include "core/matrix.h"

class CDisplayList;
class CMesh;
class CMaterial;
struct SDisplayListCallbackInfo;

class CStaticOpaqueMeshList {
public:
  static constexpr int kBuckets = 1024;

  struct SEntry {
    CMesh* mesh;
    CMaterial* material;
    CXForm transform;
    SEntry* next;  // the next entry of the same bucket
  };

  // The node's data: the count and three parallel arrays, which follow the
  // record in the display list's arena.
  struct SNodeData {
    int32_t count;
    CMesh** meshes;
    CMaterial** materials;
    CXForm* transforms;
  };

  int32_t count = 0;
  SEntry* buckets[kBuckets] = {};

  void reset();
  void addToDisplayList(CDisplayList& displayList) const;
  static void displayListCallback(SDisplayListCallbackInfo* info);
};

extern CStaticOpaqueMeshList ourMeshList;
extern CStaticOpaqueMeshList* gStaticOpaqueMeshList;
