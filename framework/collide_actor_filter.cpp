// The actors a collision query leaves out: those named one by one (only
// actors that take part in collision) and those of the named classes.

#include "collision/collide_main.h"
#include "framework/actor.h"

void CCollisionInfo::ignoreActor(CActor* actor) {
  if (!actor || !(actor->flags & CActorBase::eFlag_Collision)) return;
  if (isActorIgnored(actor)) return;
  if (ignoredActorCount < kMaxIgnoredActors) ignoredActors[ignoredActorCount++] = actor;
}

bool CCollisionInfo::isActorIgnored(const CActor* actor) const {
  if (ignoredActorCount < 0) return true;
  for (int i = 0; i < ignoredActorCount; ++i)
    if (ignoredActors[i] == actor) return true;
  return ignoredClasses[0] != '\0' && actor && actor->isOfType(ignoredClasses);
}
