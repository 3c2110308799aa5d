#pragma once
// The model poser comes with the instance; characters hold a soft body.
#include "anim/skeleton_modelinstance.h"
#include "anim/softbody.h"
