#pragma once
// Trees and levels for the collision tests, built with the world writer:
// walls of one big triangle, raw tree nodes whose shape a test controls, and
// a level of rooms with trees and a BSP over them.
#include <memory>
#include <vector>

#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "tools/world_writer.h"
#include "world/portal.h"

namespace leveltest {

// One triangle in the plane x = X covering y + z <= 0 within +-10, facing -x
// (a ray moving +x meets its front), or +x when `facingPlusX`.
inline STreeTriangle wallX(float x, int part = 0, bool facingPlusX = false) {
  CVector a(x, -10, -10), b(x, -10, 10), c(x, 10, -10);
  return facingPlusX ? STreeTriangle{a, c, b, part} : STreeTriangle{a, b, c, part};
}
// A floor triangle at height y facing up, covering x + z <= 0 within +-10 of (cx, cz).
inline STreeTriangle floorY(float y, float cx = 0, float cz = 0, int part = 0) {
  return {CVector(cx - 10, y, cz - 10), CVector(cx - 10, y, cz + 10), CVector(cx + 10, y, cz - 10), part};
}

inline CBoundingBox3D boxOf(const CVector& a, const CVector& b) {
  CBoundingBox3D r;
  r.min = a;
  r.max = b;
  return r;
}

// A leaf holding the triangles in order (three vertices each).
inline std::unique_ptr<STreeNodeData> leafOf(const std::vector<STreeTriangle>& tris) {
  auto n = std::make_unique<STreeNodeData>();
  n->box.setEmpty();
  for (size_t i = 0; i < tris.size(); ++i) {
    for (const CVector& v : {tris[i].a, tris[i].b, tris[i].c}) {
      n->vertices.push_back(v);
      n->box.add(v);
    }
    int k = int(3 * i);
    n->faces.push_back(makeFaceWord(k, k + 1, k + 2, 0, tris[i].part));
  }
  return n;
}

inline std::unique_ptr<STreeNodeData> pairOf(std::unique_ptr<STreeNodeData> left, std::unique_ptr<STreeNodeData> right) {
  auto n = std::make_unique<STreeNodeData>();
  n->box.setEmpty();
  n->box.add(left->box);
  n->box.add(right->box);
  n->left = std::move(left);
  n->right = std::move(right);
  return n;
}

// Loads the tree into `tree` under `room` and gives every node the room, as
// the set tree's build does once a level has loaded.
inline void loadTree(CBoundingVolumeTree& tree, const STreeNodeData* root, CRoom* room) {
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, root);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  tree.loadBinary(in, room);
  if (tree.root && room) CBoundingVolumeNode::setNodeRoom(tree.root, room);
}

inline void loadTree(CBoundingVolumeTree& tree, const std::vector<STreeTriangle>& tris, CRoom* room) {
  loadTree(tree, buildTriangleTree(tris).get(), room);
}

inline SBspNodeRecord planeNode(CVector n, float d, int16_t front, int16_t back, int16_t room = -1) {
  SBspNodeRecord r;
  r.normal = n;
  r.distance = d;
  r.front = front;
  r.back = back;
  r.room = room;
  r.box = boxOf({-100, -100, -100}, {100, 100, 100});
  return r;
}
inline SBspNodeRecord leafNode(int16_t room) { return planeNode({0, 0, 0}, 0, -1, -1, room); }

// A level in the one portal set (actors reach it through gPortalSet): rooms
// with parts and trees, a BSP. Emptied again on destruction.
class CTestLevel {
public:
  explicit CTestLevel(int rooms) {
    set.allocRoomMemory(rooms);
    for (int i = 0; i < rooms; ++i) set.rooms[i]->collisionParts.resize(4);
  }
  ~CTestLevel() {
    CBoundingVolumeNode::freeSetBVT();
    set.resetBsp();
    set.freeRoomMemory();
  }
  CRoom& room(int i) { return *set.rooms[i]; }
  void roomTree(int i, const std::vector<STreeTriangle>& tris) {
    loadTree(room(i).collisionTree, tris, &room(i));
    room(i).boundingBox = room(i).collisionTree.root->box;
  }
  bool bsp(const std::vector<SBspNodeRecord>& nodes, int root = 0) {
    std::vector<uint8_t> bytes;
    writeBspBlock(bytes, nodes, root);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    String error;
    return set.loadBspBinary(in, &error);
  }
  CPortalSet& set = *gPortalSet;
};

}  // namespace leveltest
