// The set tree over the level's rooms: interior nodes of its own over the
// rooms' boxes, split at the mean of their centres, and the rooms' tree roots
// as its leaves.

#include <new>
#include <vector>

#include "collision/portbvt.h"
#include "core/fatal.h"
#include "world/portal.h"

namespace {

// The node's box becomes the union of the rooms' boxes, and the rooms are split by their centres
// against the mean centre; a count below 1 leaves the node as it is.
void buildFromRoomListRecursive(CBoundingVolumeNode* node, CRoom** rooms, int count, int depth) {
  if (count < 1) return;
  if (CBoundingVolumeNode::maxDepth < depth) CBoundingVolumeNode::maxDepth = depth;
  CBoundingBox3D& box = node->box;
  box.setEmpty();
  CVector mean(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < count; ++i) {
    box.add(rooms[i]->boundingBox);
    mean += rooms[i]->boundingBox.center();
  }
  mean /= float(count);
  CVector extent = box.max - box.min;
  // Longest axis first; ties go to the later axis, so equal x and y extents pick y or z.
  int axis = (extent.x > extent.y && extent.x > extent.z) ? 0 : (extent.y > extent.z ? 1 : 2);

  std::vector<CRoom*> sides[2];
  bool split = false;
  for (int attempt = 0; attempt < 3 && !split; ++attempt, axis = (axis + 1) % 3) {
    sides[0].clear();
    sides[1].clear();
    for (int i = 0; i < count; ++i)
      sides[rooms[i]->boundingBox.center()[axis] >= mean[axis] ? 1 : 0].push_back(rooms[i]);
    // Up to three axes are tried from it. A single room counts as split, landing on side 1 since
    // its centre equals the mean, while rooms whose centres all match fail every axis and are
    // fatal.
    split = (!sides[0].empty() && !sides[1].empty()) || count == 1;
  }
  if (!split) GTFO("CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node");
  for (int s = 0; s < 2; ++s) {
    CBoundingVolumeNode*& child = s == 0 ? node->left : node->right;
    if (sides[s].size() == 1) {
      // A side of one room links that room's own tree root, tagged with the room, and counts one
      // leaf for the check in buildSetBVT.
      child = sides[s][0]->collisionTree.root;
      CBoundingVolumeNode::setNodeRoom(child, sides[s][0]);
      ++CBoundingVolumeNode::leafCount;
    } else if (sides[s].size() > 1) {
      child = new (std::nothrow) CBoundingVolumeNode;
      if (!child) GTFO("CBoundingVolumeTree::buildFromRoomListRecursive - Out of memory");
      child->setTreeNode = true;
      buildFromRoomListRecursive(child, sides[s].data(), int(sides[s].size()), depth + 1);
    }
  }
}

}  // namespace

void CBoundingVolumeNode::buildSetBVT(CRoom* const* rooms, int roomCount) {
  freeSetBVT();
  root = new (std::nothrow) CBoundingVolumeNode;
  if (!root) GTFO("CBoundingVolumeTree::buildSetBVT - Out of memory");
  root->setTreeNode = true;
  std::vector<CRoom*> list;
  for (int i = 0; i < roomCount; ++i)
    if (rooms[i] && rooms[i]->collisionTree.root) list.push_back(rooms[i]);
  maxDepth = 0;
  leafCount = 0;
  buildFromRoomListRecursive(root, list.data(), int(list.size()), 0);
  if (leafCount != int(list.size())) GTFO("CBoundingVolumeTree::buildSetBVT - Bad room count");
}
