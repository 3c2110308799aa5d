#pragma once
// The Mass record of a body and its constructors and transformations.
// Masses in physics mass units (1000 lb), lengths in feet, density in mass
// units per cubic foot. "direction" 1, 2, 3 is the local x, y or z axis.
// Only MassSetParameters (and the hull mass routines) validate the result;
// checkMass stops the program on a non-positive mass ("Mass is negative") or
// an inertia that is not positive definite ("I is not positive definite").

#include <cstdint>

#include "physics/math_and_rotation.h"

struct Mass {
  float mass;           // total mass
  uint32_t filler[3];   // alignment words of the 80-byte file record, kept as read
  dVector3 c;           // centre of mass in the body frame
  dMatrix3 I;           // inertia about the body frame's origin, symmetric
};
static_assert(sizeof(Mass) == 80, "the physics definition files' mass record");

void MassSetZero(Mass* m);
void MassSetParameters(Mass* m, float mass, float cx, float cy, float cz, float I11, float I22, float I33,
                       float I12, float I13, float I23);
void MassSetSphere(Mass* m, float density, float radius);
void MassSetSphereTotal(Mass* m, float total, float radius);
void MassSetCapsule(Mass* m, float density, int direction, float radius, float length);
void MassSetCylinder(Mass* m, float density, int direction, float radius, float length);
void MassSetBox(Mass* m, float density, float lx, float ly, float lz);
void MassSetBoxTotal(Mass* m, float total, float lx, float ly, float lz);
void MassAdjust(Mass* m, float newMass);
void MassTranslate(Mass* m, float x, float y, float z);
void MassRotate(Mass* m, const float* R);
void MassAdd(Mass* a, const Mass* b);
int checkMass(const Mass* m);   // 1 valid, 0 centre inconsistent; fatal as above
