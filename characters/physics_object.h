#pragma once
// The game's placeable rigid-body prop. On top of the engine's physics object
// it soaks up damage below a threshold (from the definition's game
// properties) until the running total passes it, raises a script event for
// every chunk that breaks off, and lets scripts push it.

#include "actors/physics_object_base.h"

class CPhysicsObject : public CPhysicsObjectBase {
public:
  static CEntityClassType registryEntry;   // "CPhysicsObject", parent CPhysicsObjectBase, version 1
  static int fileVersion;
  static CEntity* CreateFunc();

  CPhysicsObject();
  ~CPhysicsObject() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CPhysicsObjectBase::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList& list) override { return CPhysicsObjectBase::addToDisplayList(list); }
  bool getHurt(SDamageInfo& damage) override;
  bool isAIObstacle(CActor*) override { return true; }
  void onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage) override;

  // Pushes the object: J = velocity x mass, applied at `point` when given.
  void addVelocity(const CVector& velocity, const CVector* point);

  // The damage threshold of the object's game properties; 0 without them.
  float damageThreshold() const;

  static void initClass(CEntityClassTypeRegistry* registry);
  static void cache() {}

  CEventCommand chunkCreatedEvent{"void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)", 8};
  float m_fAccumulatedDamage = 0.0f;   // only grows; not part of the saved state
};
