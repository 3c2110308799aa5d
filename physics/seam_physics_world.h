#pragma once
// not yet built: the physics world manager (CPhysics, gPhysics) and the
// inverse effective mass at a contact; bodies themselves are physics/rigid_body.h.

#include "physics/rigid_body.h"

// The inverse effective mass of the body at a contact.
inline float computeInvEffectiveMass(const dxBody*, const float* /*position*/, const float* /*normal*/) { return 0.0f; }

class CPhysics {
public:
  void activateIsland(dxBody*) {}   // wakes the body's island
};
inline CPhysics* gPhysics = nullptr;
