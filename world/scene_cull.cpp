// A display-list scene's full cull: its clip volume's sphere test, then the
// node's box against the rooms and doorways the scene's camera sees.

#include "render/display_list.h"
#include "world/portal.h"

bool CDisplayListScene::cullNode(const CDisplayListNode* node) const {
  if (cullNodeFast(node)) return true;
  if (noPortalCulling) return false;
  return gPortalSet->cullOrientedBoxWithPortalVisibility(node->centre, node->rotation, node->halfExtents, node->radius,
                                                         visibility);
}
