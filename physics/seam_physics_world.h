#pragma once
// not yet built: the physics world manager (CPhysics, gPhysics), its contact
// processing and the inverse effective mass at a contact; bodies themselves
// are physics/rigid_body.h.

#include <cstdint>

#include "physics/rigid_body.h"

struct dxJointGroup;
struct dxGeom;
struct dxSpace;
struct ContactGeom;

// The record handed through SpaceCollide to the near callback.
struct SPhysicsContext {
  dxWorld* world;
  dxSpace* space;
  dxJointGroup* contactGroup;
};

// The inverse effective mass of the body at a contact.
inline float computeInvEffectiveMass(const dxBody*, const float* /*position*/, const float* /*normal*/) { return 0.0f; }

class CPhysics {
public:
  struct SGeomList {
    int32_t count = 0;
    dxGeom* geoms[600] = {};
  };
  void activateIsland(dxBody*) {}   // wakes the body's island
  void addSetContactsToNonMovingBodies(SPhysicsContext*) {}
  void processContacts(SPhysicsContext*, dxGeom*, dxGeom*, ContactGeom*, int) {}
  dxWorld* mainWorld = nullptr;
  SGeomList wakeList, jointedContactList;
};
inline CPhysics* gPhysics = nullptr;
