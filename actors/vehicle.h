#pragma once
// CVehicle: the base of actors driven by one rigid body of their own (the
// game's ball, boat and car). It owns the body and the container of its
// collision geoms, keeps the actor and the body in step both ways, wakes the
// body when it is touched or queried, pushes it when a character walks into
// it and reports its speed. Subclasses create the body and geoms in their
// set-up and set the centre-of-mass offset.

#include <cstdint>

class SControlInstance;

#include "core/vector.h"
#include "framework/actor.h"
#include "physics/geomutil.h"

struct dxBody;

class CVehicle : public CActor {
public:
  static CEntityClassType registryEntry;   // "CVehicle": abstract, version 1, parent CActor
  static int fileVersion;
  static constexpr float kFreezeHeight = -1000.0f;   // ft: below it the vehicle stops simulating

  CVehicle();
  ~CVehicle() override;   // leaves the hero list, destroys the body and the geoms

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  // The body follows a given position; its rotation always follows the
  // actor's (no centre-of-mass offset is applied here).
  void setPos(const CVector* position, const CMatrix* rotation) override;
  int getLocalPlayerIndex() const override { return localPlayerIndex; }
  void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
  // The logical controls of the local player driving it; null when no local
  // player does or the game has no control instance for that player.
  SControlInstance* localControls() const;
  // No hit for line-of-sight (1) and camera (4) queries; otherwise the
  // actor's box, and a default-purpose (0) hit wakes the body and geoms.
  bool collideWithMe(CCollisionInfo& query) override;
  bool isAIObstacle(CActor*) override { return true; }
  // Wakes the vehicle; a character walking into it pushes it.
  void collisionNotify(int count, SCollisionNotify* notices) override;

  using CActorBase::warpTo;
  virtual void warpTo(const CVector& position, const CMatrix& rotation);   // velocities kept
  virtual void simUpdate();                                               // the actor to the body's pose
  virtual float getSpeed() const;                                         // ft/s; 0 without a body
  // (desired velocity - body velocity) x impulse scalar x body mass.
  virtual void calcInertialForce(const CVector& desiredVelocity, CVector& force);

  static void initClass(CEntityClassTypeRegistry* registry);

  CGeomContainer geomContainer;
  dxBody* body = nullptr;
  CVector centerOfMassOffset{0, 0, 0};   // where the body's origin lies in actor space
  int32_t lastAttackId = 0;              // the last damage record taken; the same id again is ignored
  int32_t localPlayerIndex = -1;         // -1: nobody controls the vehicle

protected:
  void wake();                           // enables the body and every geom
};
