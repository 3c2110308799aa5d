/*
 * Collects opaque meshes with fixed transforms in a table of bucket chains and, each frame, copies
 * them into one display-list node. The node's callback hands three parallel arrays to the mesh
 * renderer in a single call. reset empties the table. addToDisplayList walks the buckets in order
 * and writes the entries into memory taken from the display list, so the node's data lasts only as
 * long as that list.
 */
#include "render/static_opaque_mesh.h"

#include "render/display_list.h"

CStaticOpaqueMeshList ourMeshList;
CStaticOpaqueMeshList* gStaticOpaqueMeshList = &ourMeshList;

void CStaticOpaqueMeshList::reset() {
  count = 0;
  for (SEntry*& head : buckets) head = nullptr;
}

void CStaticOpaqueMeshList::addToDisplayList(CDisplayList& displayList) const {
  // An empty list adds no node and pushes no instance.
  if (count <= 0) return;
  displayList.instance(kXFormIdentity);
  CBoundingBox3D everywhere;
  // A box of ±9999.9 on each axis stands in for the whole world, so no bounds test drops the node.
  everywhere.min = CVector(-9999.9f, -9999.9f, -9999.9f);
  everywhere.max = CVector(9999.9f, 9999.9f, 9999.9f);
  CDisplayListNode* node = displayList.addNodeNoTrivialReject(everywhere, &displayListCallback, 5, nullptr, 0, nullptr);
  if (node) {
    // The arrays follow the record, each on its own 8-byte boundary.
    const int head = (int(sizeof(SNodeData)) + 7) & ~7;
    const int pointers = int(sizeof(void*)) * count;
    // On a 64-bit build with count 3, SNodeData is 32 bytes, so head is 32 and pointers is 24. The
    // materials then start 24 bytes after the meshes, and the transforms 48 bytes after them.
    const int bytes = head + 2 * pointers + int(sizeof(CXForm)) * count;
    auto* data = static_cast<SNodeData*>(displayList.allocUserData(bytes, nullptr));
    auto* p = reinterpret_cast<uint8_t*>(data) + head;
    data->count = count;
    data->meshes = reinterpret_cast<CMesh**>(p);
    data->materials = reinterpret_cast<CMaterial**>(p + pointers);
    data->transforms = reinterpret_cast<CXForm*>(p + 2 * pointers);
    int at = 0;
    // at stops at count, so chains holding more entries than count cannot write past the arrays;
    // count is then reset to the number copied.
    for (const SEntry* head0 : buckets)
      for (const SEntry* e = head0; e && at < count; e = e->next, ++at) {
        data->meshes[at] = e->mesh;
        data->materials[at] = e->material;
        data->transforms[at] = e->transform;
      }
    data->count = at;
    node->userData = data;
  }
  displayList.instanceRestore();
}

void CStaticOpaqueMeshList::displayListCallback(SDisplayListCallbackInfo* info) {
  const auto* data = static_cast<const SNodeData*>(info->node->userData);
  info->renderMesh(data->meshes, data->materials, data->count, data->transforms);
}
