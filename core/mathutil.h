#pragma once
// Math utilities: angle wrapping and smoothing, small vector tests, random
// turns of a direction, launch-velocity solvers and 16-bit half floats.
// Angles in radians, lengths in feet, gravity along -y. The shared random
// generator is in core/random.h.
//
// Half float: sign bit 15, exponent bits 14-10 (bias 15), mantissa bits 9-0.
// Exponent 31 is an ordinary exponent (no infinity, no NaN): the largest
// magnitude is 0x7fff = 131008.0. Exponent 0 holds zero and subnormals
// (mantissa * 2^-24).

#include <cstdint>

#include "core/vector.h"

class CMatrix;

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kHalfPi = 1.57079632679490f;
inline constexpr float kTwoPi = 6.28318530717959f;

// |a| > pi: folded into [-pi, pi) by whole turns; otherwise a unchanged (+-pi stay).
float wrapPi(float a);
CEulerAngles wrapPi(const CEulerAngles& angles);   // each angle
float wrap2Pi(float a);                            // into [0, 2pi]
// |a| <= limit: a; otherwise wrapPi(a) clamped to [-limit, limit].
float clampAngularDisplacement(float a, float limit);
bool isBetween(float low, float value, float high);  // low <= value <= high; false with a NaN
bool isBetween(float value, float limit);            // -limit <= value <= limit
// Exponential approach: target when rate*dt >= 1 or rate <= 0, else
// current + dt*rate*(target - current).
float lag(float target, float rate, float current, float dt);
// Per angle: current + (target - current)*factor, the step held to +-maxRate*dt
// (radians per second times seconds). No wrapping.
CEulerAngles lagGracefully(const CEulerAngles& current, const CEulerAngles& target, float maxRate, float dt,
                           float factor);
bool isWithinTolerance(const CVector& a, const CVector& b, float tol);  // per component, inclusive
CVector computeNormal(const CVector& a, const CVector& b, const CVector& c);  // ((b-a) x (c-b)) normalised, or 0
CVector vectorPerpendicularTo(const CVector& v);  // not normalised; zeroes the smallest component's axis
// The rotation of heading, pitch and bank (rows: the body's axes), as actors
// and the world's moon build it.
void rotationFromAngles(const CEulerAngles& angles, CMatrix& rotation);

// Random turns (the shared generator). The first form draws heading then
// pitch (each range * [-1, 1)), tilts v by the pitch in its vertical plane
// (positive down) and turns it by the heading about +y, keeping its length.
// The second form (angle <= 0: v, no draw) draws an axis r x v from three
// signed draws (x, y, z), then a turn angle*unit, and turns v about that axis.
CVector perturbVector(const CVector& v, float pitchRange, float headingRange);
CVector perturbVector(const CVector& v, float angle);

// Launch velocity from `from` reaching `to` after `time` seconds under
// `gravity` (feet/s^2 along -y). time <= 0 gives the unit direction.
CVector calcLaunchVelocity(const CVector& from, const CVector& to, float time, float gravity);
// Velocity (gravity 32) whose launch elevation, radians above the horizontal,
// lies in [minElevation, maxElevation]: a bisection on the flight time toward
// the flattest arc, at most 100 iterations (the last velocity is returned
// even when it is outside the range).
CVector calcLaunchVelocityElevationLimit(const CVector& from, const CVector& to, float minElevation,
                                         float maxElevation);

uint16_t floatToHalf(float f);  // rounds to nearest even; from 131040.0 up (and inf, NaN): +-0x7fff
float halfToFloat(uint16_t h);
