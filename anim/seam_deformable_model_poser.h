#pragma once
// The model poser comes with the instance; the soft body is its own module.
#include "anim/skeleton_modelinstance.h"

// not yet built: soft-body (ragdoll) simulation; a character without one
// reports it inactive.
class CSoftBodySim {
public:
  bool isSBSActive() const { return false; }
};
