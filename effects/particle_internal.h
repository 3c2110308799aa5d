#pragma once
// Helpers shared only by the particle system's units.

#include "core/matrix.h"

struct SPylFrameInstance;

namespace pylparticle {

// The integer part of x, held to the int range (NaN gives 0).
int truncToInt(double x);
CMatrix multiply(const CMatrix& a, const CMatrix& b);   // rows of a by columns of b
CMatrix rotationColumns(const CXForm& x);               // the block's rows as columns
// A frame instance's transforms; identity for a module without a frame.
const CXForm& localToParent(const SPylFrameInstance* f);
const CXForm& parentToLocal(const SPylFrameInstance* f);

}  // namespace pylparticle
