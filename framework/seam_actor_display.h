#pragma once
// not yet built: the actor base's display-list operations prepareRender,
// setMipDemand and addToDisplayList. Until they come an actor prepares
// nothing and adds no nodes.

class CActorBase;
class CDisplayList;

inline void actorPrepareRender(CActorBase&, bool) {}
inline void actorSetMipDemand(CActorBase&, int) {}
inline bool actorAddToDisplayList(CActorBase&, CDisplayList&) { return false; }
