#pragma once
// The volume test shared by the trigger, the sound-environment zone and the
// wind: a box whose origin is the middle of its floor, or an upright cylinder
// of elliptical cross-section inside that box.

#include "core/bounding_box.h"
#include "core/vector.h"

class CActorBase;

enum EVolumeShape { eVolumeShape_Box = 0, eVolumeShape_Cylinder = 1 };

// The local box of a volume `size` (extent x, height y, extent z) wide.
CBoundingBox3D volumeBoxFor(const CVector& size);
// 0 when `point` lies in the actor's volume: its offset from the actor's
// position projected on the body axes, inside the local bounding box (faces
// inclusive, y widened by 0.01 below and above) and, for the cylinder, inside
// the ellipse of `size`. Otherwise the side code: +1 when the local x is at
// least 0, else -1.
int codeVolumePoint(const CActorBase& actor, int shape, const CVector& size, const CVector& point);
