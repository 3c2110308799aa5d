#pragma once
// One physics step of a world: islands of enabled bodies joined by joints and
// this step's contact joints, one solver run over all of them, then the
// bookkeeping after it and the auto-disable of resting islands.
//
// An island rests when every body has |v|^2 < 1 (ft/s)^2 and |w|^2 < 1
// (rad/s)^2; its timers become max(timer) - dt (single precision, not below
// 0) and the island is disabled when that is exactly 0. Any movement restores
// 1.0 on the whole island.

#include "physics/rigid_body.h"

void WorldStepFast1(dxWorld* world, float dt, int maxIterations);   // maxIterations is ignored
void processBodiesAndJoints(dxWorld* world, float dt);
void postSolverStep(dxWorld* world, float dt);
