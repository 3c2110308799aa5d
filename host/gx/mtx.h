#pragma once
// Matrix helpers of the console's maths library, over the GX conventions
// (gx.h): row-major, column vectors, 3x4 matrices with the translation in
// column 3. Outputs may alias inputs.

#include <cstdint>

#include "host/gx/gx.h"

void PSMTXIdentity(Mtx m);
void PSMTXCopy(const Mtx src, Mtx dst);
// ab = a x b (b applied first).
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab);
// Inverse of an affine 3x4 matrix; returns 0 and leaves `inv` alone when singular.
uint32_t PSMTXInverse(const Mtx src, Mtx inv);
// Orthographic projection onto the GX clip range: z = -n maps to -1, z = -f to 0.
void C_MTXOrtho(Mtx44 m, float t, float b, float l, float r, float n, float f);
