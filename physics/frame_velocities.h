#pragma once
// A body's velocities at the start and the end of the last game frame. A
// contact is judged by how fast its bodies closed before the frame's physics
// steps: after them, a hit that stopped a body reads as no impact.

#include "core/vector.h"

struct dxBody;

struct SFrameVelocities {
  CVector linearBefore{0, 0, 0};
  CVector angularBefore{0, 0, 0};
  CVector linearAfter{0, 0, 0};
  CVector angularAfter{0, 0, 0};

  void forget();
  // Once a frame, after the physics steps: the frame's end becomes the next
  // frame's beginning.
  void note(const dxBody* body);
  // The velocity at a world point of the body as the frame began.
  CVector pointBefore(const dxBody* body, const CVector& point) const;
};
