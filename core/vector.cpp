/*
 * Defines the shared constant vectors and angle triples declared in the header, built through the
 * constexpr constructors.
 */
#include "core/vector.h"

const CVector vzero(0.0f, 0.0f, 0.0f);
const CVector kZeroVector(0.0f, 0.0f, 0.0f);
const CVector kMaxVector(2147483648.0f, 2147483648.0f, 2147483648.0f);
const CVector kUnitVectorX(1.0f, 0.0f, 0.0f);
const CVector kUnitVectorY(0.0f, 1.0f, 0.0f);
const CVector kUnitVectorZ(0.0f, 0.0f, 1.0f);
const CEulerAngles kZeroEulerAngles(0.0f, 0.0f, 0.0f);
const CEulerAngles kMaxEulerAngles(2147483648.0f, 2147483648.0f, 2147483648.0f);
