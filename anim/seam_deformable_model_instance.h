#pragma once
// Callers that included the instance under its former seam name.
#include "anim/skeleton_modelinstance.h"
