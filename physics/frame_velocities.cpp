/*
 * Samples a body's velocities once per frame while keeping the previous sample, so that a point's
 * velocity as the frame began can be rebuilt.
 */
#include "physics/frame_velocities.h"

#include "physics/rigid_body.h"

void SFrameVelocities::forget() {
  linearBefore.zero();
  angularBefore.zero();
  linearAfter.zero();
  angularAfter.zero();
}

void SFrameVelocities::note(const dxBody* body) {
  linearBefore = linearAfter;
  angularBefore = angularAfter;
  const float* v = BodyGetLinearVel(body);
  const float* w = BodyGetAngularVel(body);
  linearAfter.set(v[0], v[1], v[2]);
  angularAfter.set(w[0], w[1], w[2]);
}

CVector SFrameVelocities::pointBefore(const dxBody* body, const CVector& point) const {
  const float* c = BodyGetPosition(body);
  // This is the rigid-body point velocity v + w × r. The offset r is measured from the body's
  // current position, but the velocities are the earlier ones.
  return linearBefore + crossProduct(angularBefore, point - CVector(c[0], c[1], c[2]));
}
