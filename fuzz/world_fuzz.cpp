// Feeds arbitrary bytes to the triangle-tree block loader and the BSP loader, once for a room
// (whose parts the faces must name) and once for a model, then filters every
// leaf's faces through the triangle cache and builds the set tree over the
// loaded rooms; last it reads them as the world file's scene blocks. The
// loaders must end with a result or a fatal report and never read or write
// outside the block they sized.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory_stream.h"
#include "fuzz/fuzz_support.h"
#include "world/portal.h"
#include "world/portbvt.h"

namespace {

void touchLeaves(CBoundingVolumeNode* node) {
  std::vector<CBoundingVolumeNode*> pending{node};
  while (!pending.empty()) {
    CBoundingVolumeNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (n->isLeaf()) {
      n->leaf->cacheTriList(nullptr);
      continue;
    }
    pending.push_back(n->left);
    pending.push_back(n->right);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  CRoom rooms[2];
  for (CRoom& r : rooms) {
    r.collisionParts.resize(3);
    r.collisionParts[1].flags = kRoomPartOff;
  }
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    for (CRoom& r : rooms) {
      r.collisionTree.loadBinary(in, &r);
      if (r.collisionTree.root) r.boundingBox = r.collisionTree.root->box;
      testRoom = &r;
      bvt_setRoomPartFlagsToIgnore(0x1000);
      touchLeaves(r.collisionTree.root);
    }
    testRoom = nullptr;
    CRoom* list[] = {&rooms[0], &rooms[1]};
    CBoundingVolumeNode::buildSetBVT(list, 2);
  });
  testRoom = nullptr;
  CBoundingVolumeNode::freeSetBVT();
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    CBoundingVolumeTree model;
    model.loadBinary(in, nullptr);
    touchLeaves(model.root);
  });
  // The same bytes as a BSP block, then lookups through whatever loaded.
  static CPortalSet set;
  set.roomCount = 3;
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    if (!set.loadBspBinary(in)) return;
    int rooms[kMaxRooms];
    CBoundingBox3D box;
    box.min = CVector(-100.0f, -100.0f, -100.0f);
    box.max = CVector(100.0f, 100.0f, 100.0f);
    set.findRoomsForBoundingBox(box, rooms, kMaxRooms);
    set.findRoomForPoint(CVector(1.0f, 2.0f, 3.0f));
  });
  set.resetBsp();
  // And as the lighting defaults and scene parameters blocks.
  {
    CInStreamMemory in(data, int(size));
    String error;
    if (set.loadLightingDefaultsBinary(in, error)) set.loadSceneParametersBinary(in, error);
  }
  return 0;
}
