#pragma once
// Joint records: contact joints and their per-pair blocks, and the joint
// types with their setters and getters.

#include "physics/collision_kernel.h"
#include "physics/rigid_body.h"

// Surface mode bits of a contact.
enum : int32_t {
  kContactFriction2 = 0x0001,
  kContactFrictionDir = 0x0002,
  kContactBounce = 0x0004,
  kContactSoftERP = 0x0008,
  kContactSoftCFM = 0x0010,
  kContactMotion1 = 0x0020,
  kContactMotion2 = 0x0040,
  kContactSlip1 = 0x0080,
  kContactSlip2 = 0x0100,
  kContactScaledFriction1 = 0x1000,
  kContactScaledFriction2 = 0x2000,
};

struct SurfaceParameters {
  int32_t mode;
  float friction;        // < 0 read as 0
  float friction2;
  float bounce;          // 0 none, 1 full
  float bounceVelocity;  // ft/s needed for bounce
  float softERP;
  float softCFM;
  float motion1, motion2;
  float slip1, slip2;
};

struct Contact {
  dVector3 relPos1;      // in the first geom's frame
  dVector3 relPos2;
  dVector3 frictionDir;  // world
  ContactGeom geom;
  SurfaceParameters surface;
};

struct dxJointContact : dxJoint {
  int32_t rowCount;
  Contact contact;
};

// The contact joints of one geom pair in one step: one block of two contact
// link nodes, this record, then contactCount joints at 16-byte steps.
struct dxJointContactGroup {
  dxGeom* geom1;
  int32_t contactCount;
  dxGeom* geom2;
  int32_t spare;
};

inline int contactJointStride() { return objectStackAlign(static_cast<int>(sizeof(dxJointContact))); }
inline dxJointContact* contactGroupJoint(const dxJointContactGroup* group, int i) {
  char* base = reinterpret_cast<char*>(const_cast<dxJointContactGroup*>(group)) +
               objectStackAlign(static_cast<int>(sizeof(dxJointContactGroup)));
  return reinterpret_cast<dxJointContact*>(base + i * contactJointStride());
}

extern const dxJointVtable __contact_vtable;

// ---------------------------------------------------------------- joint types
// Set anchors and axes after JointAttach, with the bodies placed: the setters
// capture the current relative pose. Anchors are world points (feet), axes
// world directions; angles in radians.

struct dxJointBall : dxJoint {
  dVector3 anchor1;      // relative to body 1
  dVector3 anchor2;      // relative to body 2, or a world point without one
};

struct dxJointHinge : dxJoint {
  dVector3 anchor1, anchor2;
  dVector3 axis1;        // relative to body 1
  dVector3 axis2;        // relative to body 2, or a world direction
  dQuaternion relRotation;
  dxJointLimitMotor limot;
};

struct dxJointSlider : dxJoint {
  dVector3 axis1;
  dQuaternion relRotation;
  dVector3 offset;       // body 1's centre in body 2's frame, or body 1's world position
  dxJointLimitMotor limot;
};

struct dxJointFixed : dxJoint {
  dQuaternion relRotation;
  dVector3 offset;       // R1^T (p1 - p2), or body 1's world position
};

struct dxJointHinge2 : dxJoint {
  dVector3 anchor1, anchor2;
  dVector3 axis1;        // steering axis, relative to body 1
  dVector3 axis2;        // wheel axis, relative to body 2
  float c0, s0;          // cosine and sine of the axes' angle at set-up
  dVector3 perp1, perp2; // in body 1's frame, perpendicular to axis1
  dxJointLimitMotor limot1;   // steering
  dxJointLimitMotor limot2;   // wheel: motor only
  float suspensionERP;
  float suspensionCFM;
};

struct dxJointUniversal : dxJoint {
  dVector3 anchor1, anchor2;
  dVector3 axis1;        // relative to body 1
  dVector3 axis2;        // relative to body 2, or world
  dQuaternion relRotation1, relRotation2;
  dxJointLimitMotor limot1, limot2;
};

struct dxJointAMotor : dxJoint {
  int32_t num;           // axes 0-3
  int32_t mode;          // 0 user axes, 1 Euler angles
  int32_t rel[3];        // 0 world, 1 body 1, 2 body 2
  dVector3 axis[3];
  dxJointLimitMotor limot[3];
  float angle[3];
  dVector3 reference1, reference2;
};

struct dxJointLMotor : dxJoint {
  int32_t num;
  int32_t rel[3];
  dVector3 axis[3];
  dVector3 offset;
  dxJointLimitMotor limot[3];
};

enum : int32_t { dAMotorUser = 0, dAMotorEuler = 1 };

extern const dxJointVtable __ball_vtable, __hinge_vtable, __slider_vtable, __hinge2_vtable, __universal_vtable,
    __fixed_vtable, __amotor_vtable, __lmotor_vtable;

dxJoint* JointCreateBall(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateHinge(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateSlider(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateHinge2(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateUniversal(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateFixed(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateAMotor(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateLMotor(dxWorld* world, dxJointGroup* group);

void JointSetBallAnchor(dxJoint* joint, float x, float y, float z);
void JointSetBallAnchorX(dxJoint* joint, float x, float y, float z);
void JointGetBallAnchor(const dxJoint* joint, float* out);
void JointGetBallAnchor2(const dxJoint* joint, float* out);

void JointSetHingeAnchor(dxJoint* joint, float x, float y, float z);
void JointSetHingeAnchorX(dxJoint* joint, float x, float y, float z);
void JointSetHingeAxis(dxJoint* joint, float x, float y, float z);
void JointGetHingeAnchor(const dxJoint* joint, float* out);
void JointGetHingeAnchor2(const dxJoint* joint, float* out);
void JointSetHingeParam(dxJoint* joint, int number, float value);
float JointGetHingeParam(const dxJoint* joint, int number);
float JointGetHingeAngle(const dxJoint* joint);
float JointGetHingeAngleRate(const dxJoint* joint);

void JointSetSliderAxis(dxJoint* joint, float x, float y, float z);
void JointSetSliderParam(dxJoint* joint, int number, float value);
float JointGetSliderPosition(const dxJoint* joint);

void JointSetFixed(dxJoint* joint, float erp, float cfm);

void JointSetHinge2Anchor(dxJoint* joint, float x, float y, float z);
void JointSetHinge2Axis1(dxJoint* joint, float x, float y, float z);
void JointSetHinge2Axis2(dxJoint* joint, float x, float y, float z);
void JointSetHinge2Param(dxJoint* joint, int number, float value);

void JointSetUniversalAnchor(dxJoint* joint, float x, float y, float z);
void JointSetUniversalAnchorX(dxJoint* joint, float x, float y, float z);
void JointSetUniversalAxis1(dxJoint* joint, float x, float y, float z);
void JointSetUniversalAxis2(dxJoint* joint, float x, float y, float z);
void JointGetUniversalAnchor(const dxJoint* joint, float* out);
void JointGetUniversalAnchor2(const dxJoint* joint, float* out);
void JointSetUniversalParam(dxJoint* joint, int number, float value);
float JointGetUniversalAngle1Rate(const dxJoint* joint);
float JointGetUniversalAngle2Rate(const dxJoint* joint);

void JointSetAMotorNumAxes(dxJoint* joint, int num);
void JointSetAMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z);
void JointSetAMotorMode(dxJoint* joint, int mode);
void JointSetAMotorParam(dxJoint* joint, int number, float value);
float JointGetAMotorParam(const dxJoint* joint, int number);
float JointGetAMotorAngle(const dxJoint* joint, int anum);
void JointComputeAMotorAngles(dxJoint* joint);

void JointSetLMotorNumAxes(dxJoint* joint, int num);
void JointSetLMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z);
void JointSetLMotorParam(dxJoint* joint, int number, float value);
float JointGetLMotorPosition(const dxJoint* joint, int index);
