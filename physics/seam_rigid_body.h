#pragma once
// not yet built: rigid bodies, the world and the solver (bodies, masses,
// islands); only what actors read and write of a body, with no body behind it.

struct dxBody;

inline const float* BodyGetLinearVel(const dxBody*) {
  static const float zero[4] = {0, 0, 0, 0};
  return zero;
}
inline const float* BodyGetAngularVel(const dxBody*) {
  static const float zero[4] = {0, 0, 0, 0};
  return zero;
}
inline void BodySetLinearVel(dxBody*, float, float, float) {}
inline void BodySetAngularVel(dxBody*, float, float, float) {}
inline float BodyGetMassValue(const dxBody*) { return 0.0f; }
inline void BodyGetLastPointVel(const dxBody*, float, float, float, float* out) { out[0] = out[1] = out[2] = 0.0f; }
// The inverse effective mass of the body at a contact.
inline float computeInvEffectiveMass(const dxBody*, const float* /*position*/, const float* /*normal*/) { return 0.0f; }

class CPhysics {
public:
  void activateIsland(dxBody*) {}   // wakes the body's island
};
inline CPhysics* gPhysics = nullptr;
