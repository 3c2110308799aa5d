#pragma once
// Routines the joint types share; for physics/ files and tests only.

#include "physics/joint.h"

// World anchor (x, y, z) stored relative to each body (anchor2 stays a world
// point without a second body). Nothing without a first body.
void setAnchors(dxJoint* j, float x, float y, float z, float* anchor1, float* anchor2);
// World direction stored relative to each body; either output may be null.
void setAxes(dxJoint* j, float x, float y, float z, float* axis1, float* axis2);
// Three angular rows from `startRow` holding the relative orientation.
void setFixedOrientation(dxJoint* j, dxJointInfo2* info, const float* relRotation, int startRow);
// Angle of the relative rotation qr about the body-relative axis, in (-pi, pi].
float getHingeAngleFromRelativeQuat(const float* qr, const float* axis);
// The first two rows' pose conventions used by several types.
inline dxBody* jointBody1(const dxJoint* j) { return j->node[0].body; }
inline dxBody* jointBody2(const dxJoint* j) { return j->node[1].body; }
