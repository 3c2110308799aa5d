// not yet built: the actors' vicinity search through the BSP (its descent
// by the nodes' planes). Until it comes every node's list is searched with
// the same test an actor must pass.
#include "framework/actor.h"
#include "world/portal.h"

int CPortalSet::findActorsInVicinity(const CVector& centre, float radius, CActor** out, int maxCount,
                                     unsigned int flagMask, bool (*predicate)(CActor*)) {
  if (bspRoot < 0) return 0;
  int count = 0;
  for (int n = 0; n < bspNodeCount && count < maxCount; ++n)
    for (const SBspNode::SActorPosRad& entry : bspNodeList[n].actors) {
      if (count >= maxCount) break;
      const float reach = radius + entry.radius;
      if (!(distanceSq(entry.centre, centre) < reach * reach)) continue;
      if (flagMask != 0xFFFFFFFFu && (entry.actor->flags & flagMask) == 0) continue;
      if (predicate && !predicate(entry.actor)) continue;
      out[count++] = entry.actor;
    }
  return count;
}
