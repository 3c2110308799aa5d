// The joint types: ball, hinge, slider, fixed, hinge-2, universal, angular
// and linear motors. Each fills the rows its Info1 counted; the solver has
// already set J to 0, rhs 0, cfm to the world's, lo/hi unbounded.

#include <cmath>
#include <cstring>

#include "core/mathutil.h"
#include "physics/joint_internal.h"

namespace {

// World anchor of one side: R a + p with a body, a itself without.
void anchorWorld(const dxBody* b, const float* a, float* out) {
  if (b) {
    dMultiply0_331(out, b->rotation, a);
    for (int i = 0; i < 3; ++i) out[i] += b->position[i];
  } else {
    dCopy3(out, a);
  }
}

// A negative erp or cfm on the joint means it has none of its own, so the world values stay. Only
// the first `rows` cfm entries change.
void applyOwnErpCfm(const dxJoint* j, dxJointInfo2* info, int rows) {
  if (j->erp >= 0.0f) info->erp = j->erp;
  if (j->cfm >= 0.0f)
    for (int i = 0; i < rows; ++i) info->cfm[i] = j->cfm;
}

// Rows 0-2 keeping anchor1 on body 1 and anchor2 together.
void ballRows(dxJoint* j, dxJointInfo2* info, const float* anchor1, const float* anchor2) {
  // Body 1 must be present. Row i reads the i-th component of body 1's anchor velocity v1 + ω1 ×
  // a1, minus body 2's v2 + ω2 × a2. rhs is fps·erp times the gap from body 1's anchor to body
  // 2's. Example: fps 60, erp 0.2, gap (0.1, 0, 0) gives rhs[0] 1.2.
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  int s = info->rowStride;
  info->jLin1[0] = 1.0f;
  info->jLin1[s + 1] = 1.0f;
  info->jLin1[2 * s + 2] = 1.0f;
  float a1[3];
  dMultiply0_331(a1, b1->rotation, anchor1);
  float* J = info->jAng1;
  J[0] = 0; J[1] = a1[2]; J[2] = -a1[1];
  J[s] = -a1[2]; J[s + 1] = 0; J[s + 2] = a1[0];
  J[2 * s] = a1[1]; J[2 * s + 1] = -a1[0]; J[2 * s + 2] = 0;
  float w2[3];
  if (b2) {
    info->jLin2[0] = -1.0f;
    info->jLin2[s + 1] = -1.0f;
    info->jLin2[2 * s + 2] = -1.0f;
    float a2[3];
    dMultiply0_331(a2, b2->rotation, anchor2);
    float* K = info->jAng2;
    K[0] = 0; K[1] = -a2[2]; K[2] = a2[1];
    K[s] = a2[2]; K[s + 1] = 0; K[s + 2] = -a2[0];
    K[2 * s] = -a2[1]; K[2 * s + 1] = a2[0]; K[2 * s + 2] = 0;
    for (int i = 0; i < 3; ++i) w2[i] = a2[i] + b2->position[i];
  } else {
    dCopy3(w2, anchor2);
  }
  float k = info->fps * info->erp;
  for (int i = 0; i < 3; ++i) info->rhs[i] = k * (w2[i] - (a1[i] + b1->position[i]));
}

// relRotation = conj(q1) q2, or conj(q1) without a second body.
void recordRelRotation(const dxJoint* j, float* rel) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  // Without body 1, rel keeps its old value.
  if (!b1) return;
  if (b2) {
    dQMultiply1(rel, b1->quaternion, b2->quaternion);
  } else {
    rel[0] = b1->quaternion[0];
    rel[1] = -b1->quaternion[1];
    rel[2] = -b1->quaternion[2];
    rel[3] = -b1->quaternion[3];
  }
}

void getAnchor1(const dxJoint* j, const float* anchor1, float* out) {
  if (jointBody1(j)) anchorWorld(jointBody1(j), anchor1, out);
}
// Needs body 1, even though anchorWorld handles a missing body 2 by returning anchor2 unchanged as
// a world point.
void getAnchor2(const dxJoint* j, const float* anchor2, float* out) {
  if (!jointBody1(j)) return;
  anchorWorld(jointBody2(j), anchor2, out);
}

// A reversed joint answers in the caller's order of bodies: the caller's
// second anchor is then the joint's first.
template <class J>
void getAnchorInCallerOrder(const J* j, bool second, float* out) {
  // Not reversed: second picks anchor2. Reversed: second picks anchor1. out is untouched when
  // there is no body 1.
  if (second != ((j->flags & kJointReversed) != 0)) getAnchor2(j, j->anchor2, out);
  else getAnchor1(j, j->anchor1, out);
}

// The first body's place kept in the second body's frame (the frame a
// position along the joint is measured in), or in the world without one.
void recordOffsetInBody2(const dxJoint* j, float* offset) {
  // Body 1 is dereferenced unchecked; the setters that call this check it first.
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (b2) {
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = b1->position[i] - b2->position[i];
    dMultiply1_331(offset, b2->rotation, d);
  } else {
    dCopy3(offset, b1->position);
  }
}

// How far the first body has moved from its recorded offset, in the world.
void separationFromOffset(const dxJoint* j, const float* offset, float* d) {
  // d = p1 - (R2·offset + p2), which is zero while body 1 keeps the place recorded by
  // recordOffsetInBody2. Example without body 2: offset (1, 0, 0), p1 (1.5, 0, 0) gives d (0.5, 0,
  // 0).
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (b2) {
    float o[3];
    dMultiply0_331(o, b2->rotation, offset);
    for (int i = 0; i < 3; ++i) d[i] = b1->position[i] - o[i] - b2->position[i];
  } else {
    for (int i = 0; i < 3; ++i) d[i] = b1->position[i] - offset[i];
  }
}

int clampIndex(int i, int hi);   // i held to [0, hi]

// A motor's axis `anum` given relative to nothing (0), the first body (1)
// or the second (2; the first without a second body), stored unit length
// in that body's frame.
template <class J>
float* setMotorAxis(J* j, int anum, int rel, float x, float y, float z) {
  // anum is clamped to 0..2. rel 2 without body 2 becomes 1, and rel 1 without body 1 is stored as
  // a world direction. Any other rel is stored as given and treated as world. The axis is
  // normalised after rotating.
  anum = clampIndex(anum, 2);
  if (rel == 2 && !jointBody2(j)) rel = 1;
  j->rel[anum] = rel;
  float d[4] = {x, y, z, 0};
  float* a = j->axis[anum];
  if (rel == 1 && jointBody1(j)) dMultiply1_331(a, jointBody1(j)->rotation, d);
  else if (rel == 2) dMultiply1_331(a, jointBody2(j)->rotation, d);
  else dCopy3(a, d);
  a[3] = 0.0f;
  Normalize3(a);
  return a;
}

// Sets a body's hinge-2 axis from a world direction, in that body's frame.
void setBodyAxis(dxBody* body, float* axis, float x, float y, float z) {
  // body must be non-null; callers check before calling.
  float q[4] = {x, y, z, 0};
  Normalize3(q);
  dMultiply1_331(axis, body->rotation, q);
  axis[3] = 0.0f;
}

// Stops count only when one of them lies within [-π, π] and lo ≤ hi. Examples: the defaults of
// ±infinity give false; lo -0.5 with hi infinity gives true; lo 1 with hi 0 gives false.
bool stopsActive(const dxJointLimitMotor& m) {
  return (m.loStop >= -kPi || m.hiStop <= kPi) && m.loStop <= m.hiStop;
}

// ---------------------------------------------------------------- ball

void ballInit(dxJoint*) {}
// Three rows, all unbounded, for the shared anchor point.
void ballGetInfo1(dxJoint*, dxJointInfo1* info) { info->rowCount = info->unboundedRows = 3; }
void ballGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointBall*>(joint);
  applyOwnErpCfm(j, info, 3);
  ballRows(j, info, j->anchor1, j->anchor2);
}

// ---------------------------------------------------------------- hinge

void hingeInit(dxJoint* joint) {
  // Both axes default to x in their own frames.
  auto* j = static_cast<dxJointHinge*>(joint);
  j->axis1[0] = 1.0f;
  j->axis2[0] = 1.0f;
  j->limot.init(j->world);
}

// Body 1 must be present. The relative rotation is combined with relRotation, captured by the
// setters, before the angle about axis1 is read.
float hingeAngle(const dxJointHinge* j) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  float qr[4];
  if (b2) {
    float qq[4];
    dQMultiply1(qq, b1->quaternion, b2->quaternion);
    dQMultiply2(qr, qq, j->relRotation);
  } else {
    dQMultiply3(qr, b1->quaternion, j->relRotation);
  }
  return getHingeAngleFromRelativeQuat(qr, j->axis1);
}

void hingeGetInfo1(dxJoint* joint, dxJointInfo1* info) {
  auto* j = static_cast<dxJointHinge*>(joint);
  // Rows 0-4 are unbounded: three for the anchor and two for the axis. Row 5 exists only when
  // powered or at a stop. limitState is reset so that last step's stop does not carry over.
  info->unboundedRows = 5;
  info->rowCount = j->limot.maxForce > 0.0f ? 6 : 5;
  j->limot.limitState = 0;
  if (stopsActive(j->limot) && j->limot.testRotationalLimit(hingeAngle(j))) info->rowCount = 6;
}

// Rows 3 and 4 block rotation about p and q, which are perpendicular to body 1's axis. Their rhs
// is fps·erp times the misalignment ax1 × ax2 projected on p and q, which is 0 when the axes line
// up. Row 5, if counted, is the motor or limit about ax1.
void hingeGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointHinge*>(joint);
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  ballRows(j, info, j->anchor1, j->anchor2);
  int s = info->rowStride;
  float ax1[3], p[3], q[3];
  dMultiply0_331(ax1, b1->rotation, j->axis1);
  dPlaneSpace(ax1, p, q);
  dCopy3(info->jAng1 + 3 * s, p);
  dCopy3(info->jAng1 + 4 * s, q);
  float ax2[3];
  if (b2) {
    for (int i = 0; i < 3; ++i) {
      info->jAng2[3 * s + i] = -p[i];
      info->jAng2[4 * s + i] = -q[i];
    }
    dMultiply0_331(ax2, b2->rotation, j->axis2);
  } else {
    dCopy3(ax2, j->axis2);
  }
  float b[3];
  dCross(b, ax1, ax2);
  float k = info->fps * info->erp;
  info->rhs[3] = k * dDot(b, p);
  info->rhs[4] = k * dDot(b, q);
  j->limot.addLimot(j, info, 5, ax1, 1);
}

// ---------------------------------------------------------------- slider

void sliderInit(dxJoint* joint) {
  // Axis defaults to x in body 1's frame.
  auto* j = static_cast<dxJointSlider*>(joint);
  j->axis1[0] = 1.0f;
  j->limot.init(j->world);
}

void sliderGetInfo1(dxJoint* joint, dxJointInfo1* info) {
  auto* j = static_cast<dxJointSlider*>(joint);
  // Unlike the rotational joints, the stops here are compared with ±infinity, and the error is the
  // plain overshoot. Example: loStop 0, position -0.3 gives limitState 1 and limitError -0.3.
  info->unboundedRows = 5;
  info->rowCount = j->limot.maxForce > 0.0f ? 6 : 5;
  dxJointLimitMotor& m = j->limot;
  m.limitState = 0;
  if ((m.loStop > -kPhysInfinity || m.hiStop < kPhysInfinity) && m.loStop <= m.hiStop) {
    float pos = JointGetSliderPosition(j);
    if (pos <= m.loStop) {
      m.limitState = 1;
      m.limitError = pos - m.loStop;
      info->rowCount = 6;
    } else if (pos >= m.hiStop) {
      m.limitState = 2;
      m.limitError = pos - m.hiStop;
      info->rowCount = 6;
    }
  }
}

// Rows 0-2 hold the relative orientation. Rows 3 and 4 stop body 1 drifting off the axis along p
// and q. Row 5 is the linear motor or limit along ax1.
void sliderGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointSlider*>(joint);
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  setFixedOrientation(j, info, j->relRotation, 0);
  int s = info->rowStride;
  float ax1[3], p[3], q[3];
  dMultiply0_331(ax1, b1->rotation, j->axis1);
  dPlaneSpace(ax1, p, q);
  dCopy3(info->jLin1 + 3 * s, p);
  dCopy3(info->jLin1 + 4 * s, q);
  float k = info->fps * info->erp;
  if (b2) {
    float c[3], t[3];
    for (int i = 0; i < 3; ++i) c[i] = b2->position[i] - b1->position[i];
    dCross(t, c, p);
    // Both bodies get half of c × p as angular entries, the same midpoint rule addLimot uses for
    // linear rows.
    for (int i = 0; i < 3; ++i) info->jAng1[3 * s + i] = info->jAng2[3 * s + i] = 0.5f * t[i];
    dCross(t, c, q);
    for (int i = 0; i < 3; ++i) info->jAng1[4 * s + i] = info->jAng2[4 * s + i] = 0.5f * t[i];
    for (int i = 0; i < 3; ++i) {
      info->jLin2[3 * s + i] = -p[i];
      info->jLin2[4 * s + i] = -q[i];
    }
    // c becomes the negative of separationFromOffset's d, so rhs pulls body 1 back across the
    // axis. Drift along ax1 is free because p and q are perpendicular to it.
    float ofs[3];
    dMultiply0_331(ofs, b2->rotation, j->offset);
    for (int i = 0; i < 3; ++i) c[i] += ofs[i];
    info->rhs[3] = k * dDot(p, c);
    info->rhs[4] = k * dDot(q, c);
  } else {
    // Without body 2, offset is body 1's recorded world position.
    float o[3];
    for (int i = 0; i < 3; ++i) o[i] = j->offset[i] - b1->position[i];
    info->rhs[3] = k * dDot(p, o);
    info->rhs[4] = k * dDot(q, o);
  }
  j->limot.addLimot(j, info, 5, ax1, 0);
}

// ---------------------------------------------------------------- fixed

void fixedInit(dxJoint*) {}
// Six unbounded rows: three for position, three for orientation.
void fixedGetInfo1(dxJoint*, dxJointInfo1* info) { info->rowCount = info->unboundedRows = 6; }
void fixedGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointFixed*>(joint);
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  // Rows 3-5 come from setFixedOrientation and rows 0-2 hold position.
  applyOwnErpCfm(j, info, 6);
  setFixedOrientation(j, info, j->relRotation, 3);
  int s = info->rowStride;
  info->jLin1[0] = 1.0f;
  info->jLin1[s + 1] = 1.0f;
  info->jLin1[2 * s + 2] = 1.0f;
  float k = info->fps * info->erp;
  if (b2) {
    float ofs[3];
    // offset was stored as R1^T(p1 - p2), so ofs is p1 - p2 as it was at set-up, turned with body
    // 1. Row i reads (v1 - ω1 × ofs - v2)_i; body 2 gets no angular entries. rhs is 0 while p1 -
    // p2 equals ofs.
    dMultiply0_331(ofs, b1->rotation, j->offset);
    float* J = info->jAng1;
    J[0] = 0; J[1] = -ofs[2]; J[2] = ofs[1];
    J[s] = ofs[2]; J[s + 1] = 0; J[s + 2] = -ofs[0];
    J[2 * s] = -ofs[1]; J[2 * s + 1] = ofs[0]; J[2 * s + 2] = 0;
    info->jLin2[0] = -1.0f;
    info->jLin2[s + 1] = -1.0f;
    info->jLin2[2 * s + 2] = -1.0f;
    for (int i = 0; i < 3; ++i) info->rhs[i] = k * (b2->position[i] - b1->position[i] + ofs[i]);
  } else {
    for (int i = 0; i < 3; ++i) info->rhs[i] = k * (j->offset[i] - b1->position[i]);
  }
}

// ---------------------------------------------------------------- hinge-2

void hinge2Init(dxJoint* joint) {
  // Steering axis defaults to x, wheel axis to y; the suspension softness starts at the world's
  // values.
  auto* j = static_cast<dxJointHinge2*>(joint);
  j->axis1[0] = 1.0f;
  j->axis2[1] = 1.0f;
  j->perp1[0] = 1.0f;
  j->perp2[1] = 1.0f;
  j->limot1.init(j->world);
  j->limot2.init(j->world);
  j->suspensionERP = j->world->erp;
  j->suspensionCFM = j->world->cfm;
}

// perp1 is axis2 with its axis1 part removed, normalised. perp2 is axis1 × perp1. Both are stored
// in body 1's frame and give the plane the steering angle is read in. Example: a1 (0, 0, 1), a2
// (1, 0, 1) gives perp1 (1, 0, 0) and perp2 (0, 1, 0) in world. Zero or equal axes leave the old
// perps.
void makeHinge2V1andV2(dxJointHinge2* j) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return;
  float a1[3], a2[3];
  dMultiply0_331(a1, b1->rotation, j->axis1);
  if (b2) dMultiply0_331(a2, b2->rotation, j->axis2);
  else dCopy3(a2, j->axis2);
  bool zero1 = a1[0] == 0.0f && a1[1] == 0.0f && a1[2] == 0.0f;
  bool zero2 = a2[0] == 0.0f && a2[1] == 0.0f && a2[2] == 0.0f;
  if (zero1 || zero2 || (a1[0] == a2[0] && a1[1] == a2[1] && a1[2] == a2[2])) return;
  float k = dDot(a1, a2);
  for (int i = 0; i < 3; ++i) a2[i] -= k * a1[i];
  float a2n[4] = {a2[0], a2[1], a2[2], 0};
  Normalize3(a2n);
  dMultiply1_331(j->perp1, b1->rotation, a2n);
  float c[3];
  dCross(c, a1, a2n);
  dMultiply1_331(j->perp2, b1->rotation, c);
  j->perp1[3] = j->perp2[3] = 0.0f;
}

// Needs both bodies; otherwise c0 and s0 keep their values. They fix the angle between the axes
// that row 3 later holds.
void hinge2CaptureAngle(dxJointHinge2* j) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1 || !b2) return;
  float a1[3], a2[3], c[3];
  dMultiply0_331(a1, b1->rotation, j->axis1);
  dMultiply0_331(a2, b2->rotation, j->axis2);
  j->c0 = dDot(a1, a2);
  dCross(c, a1, a2);
  j->s0 = dLength(c);
}

// Brings axis2 into body 1's frame and reads it against perp1 and perp2. Example: along perp1
// gives 0; along perp2 gives -π/2.
float hinge2SteeringAngle(const dxJointHinge2* j) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  float w[3], a[3];
  if (b2) dMultiply0_331(w, b2->rotation, j->axis2);
  else dCopy3(w, j->axis2);
  dMultiply1_331(a, b1->rotation, w);
  float x = dDot(j->perp1, a), y = dDot(j->perp2, a);
  return -std::atan2(y, x);
}

void hinge2GetInfo1(dxJoint* joint, dxJointInfo1* info) {
  auto* j = static_cast<dxJointHinge2*>(joint);
  // Four unbounded rows: three anchor rows (row 0 along the steering axis) and one for the angle
  // between the axes. A steering row is added when at a stop or powered; a wheel row only when
  // powered.
  info->rowCount = info->unboundedRows = 4;
  j->limot1.limitState = 0;
  if (stopsActive(j->limot1)) j->limot1.testRotationalLimit(hinge2SteeringAngle(j));
  if (j->limot1.limitState || j->limot1.maxForce > 0.0f) ++info->rowCount;
  j->limot2.limitState = 0;   // the wheel axis has no stops
  if (j->limot2.maxForce > 0.0f) ++info->rowCount;
}

void hinge2GetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointHinge2*>(joint);
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  int s = info->rowStride;
  float ax1[3], ax2[3], n[4];
  dMultiply0_331(ax1, b1->rotation, j->axis1);
  if (b2) dMultiply0_331(ax2, b2->rotation, j->axis2);
  else dCopy3(ax2, j->axis2);
  // sn and c, the sine and cosine of the current angle between the axes, are read before n is
  // normalised.
  dCross(n, ax1, ax2);
  float sn = dLength(n);
  float c = dDot(ax1, ax2);
  n[3] = 0.0f;
  Normalize3(n);

  float t1[3], t2[3];
  dPlaneSpace(ax1, t1, t2);
  const float* dirs[3] = {ax1, t1, t2};
  float a1[3], A1[3], A2[3], a2[3] = {0, 0, 0};
  dMultiply0_331(a1, b1->rotation, j->anchor1);
  for (int i = 0; i < 3; ++i) A1[i] = a1[i] + b1->position[i];
  if (b2) {
    dMultiply0_331(a2, b2->rotation, j->anchor2);
    for (int i = 0; i < 3; ++i) A2[i] = a2[i] + b2->position[i];
  } else {
    dCopy3(A2, j->anchor2);
  }
  // Row r reads dirs[r]·(v1 + ω1 × a1) minus the same term for body 2, so the anchor points stay
  // together along each direction.
  for (int r = 0; r < 3; ++r) {
    dCopy3(info->jLin1 + r * s, dirs[r]);
    dCross(info->jAng1 + r * s, a1, dirs[r]);
    if (b2) {
      float t[3];
      for (int i = 0; i < 3; ++i) info->jLin2[r * s + i] = -dirs[r][i];
      dCross(t, a2, dirs[r]);
      for (int i = 0; i < 3; ++i) info->jAng2[r * s + i] = -t[i];
    }
  }
  float k = info->fps * info->erp;
  // The row along the steering axis uses suspensionERP in place of the world erp.
  info->rhs[0] = info->fps * j->suspensionERP * (dDot(ax1, A2) - dDot(ax1, A1));
  info->rhs[1] = k * (dDot(t1, A2) - dDot(t1, A1));
  info->rhs[2] = k * (dDot(t2, A2) - dDot(t2, A1));

  dCopy3(info->jAng1 + 3 * s, n);
  if (b2) for (int i = 0; i < 3; ++i) info->jAng2[3 * s + i] = -n[i];
  // c0·sn - s0·c = sin(θ - θ0), so the rhs is 0 at the set-up angle. Example: θ0 0.5, θ 0.6 gives
  // k·sin 0.1.
  info->rhs[3] = k * (j->c0 * sn - j->s0 * c);

  // The steering row, if any, takes row 4 and the wheel row follows it, so no index is left empty.
  int row = 4 + j->limot1.addLimot(j, info, 4, ax1, 1);
  j->limot2.addLimot(j, info, row, ax2, 1);
  // Row 0 gets the suspension's softness in place of the world cfm.
  info->cfm[0] = j->suspensionCFM;
}

// ---------------------------------------------------------------- universal

void universalInit(dxJoint* joint) {
  // Axis 1 defaults to x and axis 2 to y.
  auto* j = static_cast<dxJointUniversal*>(joint);
  j->axis1[0] = 1.0f;
  j->axis2[1] = 1.0f;
  j->limot1.init(j->world);
  j->limot2.init(j->world);
}

// Body 1 must be present. Without body 2, axis2 is taken as a world direction.
void universalGlobalAxes(const dxJointUniversal* j, float* ax1, float* ax2) {
  dMultiply0_331(ax1, jointBody1(j)->rotation, j->axis1);
  if (jointBody2(j)) dMultiply0_331(ax2, jointBody2(j)->rotation, j->axis2);
  else dCopy3(ax2, j->axis2);
}

// For each axis, qc is the dRFrom2Axes rotation built from the current global axes, and each
// body's orientation is stored relative to it. universalAngles rebuilds qc the same way and
// measures against these records.
void universalComputeInitialRelativeRotations(dxJointUniversal* j) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return;
  float ax1[3], ax2[3], R[12], qc[4];
  universalGlobalAxes(j, ax1, ax2);
  dRSetIdentity(R);
  dRFrom2Axes(R, ax1[0], ax1[1], ax1[2], ax2[0], ax2[1], ax2[2]);
  dRtoQ(R, qc);
  dQMultiply1(j->relRotation1, b1->quaternion, qc);
  dRSetIdentity(R);
  dRFrom2Axes(R, ax2[0], ax2[1], ax2[2], ax1[0], ax1[1], ax1[2]);
  dRtoQ(R, qc);
  if (b2) dQMultiply1(j->relRotation2, b2->quaternion, qc);
  else std::memcpy(j->relRotation2, qc, sizeof(qc));
}

// Both angles are 0 without body 1, and angle2 takes the opposite sign.
void universalAngles(const dxJointUniversal* j, float* angle1, float* angle2) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  *angle1 = *angle2 = 0.0f;
  if (!b1) return;
  float ax1[3], ax2[3], R[12], qc[4], qq[4], qr[4];
  universalGlobalAxes(j, ax1, ax2);
  dRSetIdentity(R);
  dRFrom2Axes(R, ax1[0], ax1[1], ax1[2], ax2[0], ax2[1], ax2[2]);
  dRtoQ(R, qc);
  dQMultiply1(qq, b1->quaternion, qc);
  dQMultiply2(qr, qq, j->relRotation1);
  *angle1 = getHingeAngleFromRelativeQuat(qr, j->axis1);
  dRSetIdentity(R);
  dRFrom2Axes(R, ax2[0], ax2[1], ax2[2], ax1[0], ax1[1], ax1[2]);
  dRtoQ(R, qc);
  if (b2) {
    dQMultiply1(qq, b2->quaternion, qc);
    dQMultiply2(qr, qq, j->relRotation2);
  } else {
    dQMultiply2(qr, qc, j->relRotation2);
  }
  *angle2 = -getHingeAngleFromRelativeQuat(qr, j->axis2);
}

// Each axis adds a row when powered or at a stop. Angles are computed only when some stops are
// active.
void universalGetInfo1(dxJoint* joint, dxJointInfo1* info) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  info->rowCount = info->unboundedRows = 4;
  bool powered1 = j->limot1.maxForce > 0.0f, powered2 = j->limot2.maxForce > 0.0f;
  j->limot1.limitState = 0;
  j->limot2.limitState = 0;
  bool active1 = stopsActive(j->limot1), active2 = stopsActive(j->limot2);
  if (active1 || active2) {
    float a1, a2;
    universalAngles(j, &a1, &a2);
    if (active1 && j->limot1.testRotationalLimit(a1)) powered1 = true;
    if (active2 && j->limot2.testRotationalLimit(a2)) powered2 = true;
  }
  if (powered1) ++info->rowCount;
  if (powered2) ++info->rowCount;
}

// Row 3 keeps the axes perpendicular. p = ax1 × (ax2 - kk·ax1), and rhs drives kk = ax1·ax2 to 0.
// Example: kk 0.1, fps 60, erp 0.2 gives rhs -1.2.
void universalGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  ballRows(j, info, j->anchor1, j->anchor2);
  int s = info->rowStride;
  float ax1[3], ax2[3];
  universalGlobalAxes(j, ax1, ax2);
  float kk = dDot(ax1, ax2);
  float t[3], p[4];
  for (int i = 0; i < 3; ++i) t[i] = ax2[i] - kk * ax1[i];
  dCross(p, ax1, t);
  p[3] = 0.0f;
  Normalize3(p);
  dCopy3(info->jAng1 + 3 * s, p);
  if (jointBody2(j)) for (int i = 0; i < 3; ++i) info->jAng2[3 * s + i] = -p[i];
  info->rhs[3] = -info->fps * info->erp * kk;
  int row = 4 + j->limot1.addLimot(j, info, 4, ax1, 1);
  j->limot2.addLimot(j, info, row, ax2, 1);
}

// ---------------------------------------------------------------- angular motor

void amotorInit(dxJoint* joint) {
  // All three motors start from the world's defaults.
  auto* j = static_cast<dxJointAMotor*>(joint);
  for (auto& m : j->limot) m.init(j->world);
}

// In Euler mode, axis 0 is fixed to body 1, axis 2 to body 2 (world without one), and axis 1 is
// ax2 × ax0 normalised. In user mode only the first num entries are filled; rel 1 expects body 1.
void amotorComputeGlobalAxes(const dxJointAMotor* j, float ax[3][4]) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (j->mode == dAMotorEuler) {
    dMultiply0_331(ax[0], b1->rotation, j->axis[0]);
    if (b2) dMultiply0_331(ax[2], b2->rotation, j->axis[2]);
    else dCopy3(ax[2], j->axis[2]);
    dCross(ax[1], ax[2], ax[0]);
    ax[1][3] = 0.0f;
    Normalize3(ax[1]);
    return;
  }
  for (int i = 0; i < j->num; ++i) {
    if (j->rel[i] == 1) dMultiply0_331(ax[i], b1->rotation, j->axis[i]);
    else if (j->rel[i] == 2 && b2) dMultiply0_331(ax[i], b2->rotation, j->axis[i]);
    else dCopy3(ax[i], j->axis[i]);
  }
}

// ax must come from amotorComputeGlobalAxes in Euler mode. Each angle is a negated atan2 of two
// projections, using the reference vectors for the outer two.
void amotorComputeEulerAngles(dxJointAMotor* j, float ax[3][4]) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  float ref1[3], ref2[3], t[3];
  dMultiply0_331(ref1, b1->rotation, j->reference1);
  if (b2) dMultiply0_331(ref2, b2->rotation, j->reference2);
  else dCopy3(ref2, j->reference2);
  dCross(t, ax[0], ref1);
  j->angle[0] = -std::atan2(dDot(ax[2], t), dDot(ax[2], ref1));
  dCross(t, ax[0], ax[1]);
  j->angle[1] = -std::atan2(dDot(ax[2], ax[0]), dDot(ax[2], t));
  dCross(t, ax[1], ax[2]);
  j->angle[2] = -std::atan2(dDot(ref2, ax[1]), dDot(ref2, t));
}

// reference1 is body 2's axis 2 seen in body 1's frame, and reference2 is body 1's axis 0 seen in
// body 2's frame. Without body 2, axis 2 is a world direction and reference2 is kept in world.
void amotorSetEulerReferenceVectors(dxJointAMotor* j) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return;
  float r[3];
  if (b2) {
    dMultiply0_331(r, b2->rotation, j->axis[2]);
    dMultiply1_331(j->reference1, b1->rotation, r);
    dMultiply0_331(r, b1->rotation, j->axis[0]);
    dMultiply1_331(j->reference2, b2->rotation, r);
  } else {
    dMultiply1_331(j->reference1, b1->rotation, j->axis[2]);
    dMultiply0_331(j->reference2, b1->rotation, j->axis[0]);
  }
}

// In Euler mode the angles are refreshed before the stops are tested. With the default infinite
// stops, testRotationalLimit reports no stop.
void amotorGetInfo1(dxJoint* joint, dxJointInfo1* info) {
  auto* j = static_cast<dxJointAMotor*>(joint);
  info->rowCount = info->unboundedRows = 0;
  if (j->mode == dAMotorEuler) {
    float ax[3][4] = {};
    amotorComputeGlobalAxes(j, ax);
    amotorComputeEulerAngles(j, ax);
  }
  for (int i = 0; i < j->num; ++i) {
    bool atStop = j->limot[i].testRotationalLimit(j->angle[i]);
    if (atStop || j->limot[i].maxForce > 0.0f) ++info->rowCount;
  }
}

// In Euler mode the rows are ax1 × ax2, ax1 and ax0 × ax1. In user mode they are the axes
// themselves. Rows are packed: with num 3 and only motor 1 active, it fills row 0.
void amotorGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointAMotor*>(joint);
  float ax[3][4] = {};
  amotorComputeGlobalAxes(j, ax);
  float rows[3][4] = {};
  if (j->mode == dAMotorEuler) {
    dCross(rows[0], ax[1], ax[2]);
    dCopy3(rows[1], ax[1]);
    dCross(rows[2], ax[0], ax[1]);
  } else {
    for (int i = 0; i < 3; ++i) dCopy3(rows[i], ax[i]);
  }
  int row = 0;
  for (int i = 0; i < j->num; ++i) row += j->limot[i].addLimot(j, info, row, rows[i], 1);
}

// ---------------------------------------------------------------- linear motor

void lmotorInit(dxJoint* joint) {
  auto* j = static_cast<dxJointLMotor*>(joint);
  for (auto& m : j->limot) m.init(j->world);
}

// rel 1 or 2 without the matching body falls back to a world direction.
void lmotorDirection(const dxJointLMotor* j, int i, float* out) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (j->rel[i] == 1 && b1) dMultiply0_331(out, b1->rotation, j->axis[i]);
  else if (j->rel[i] == 2 && b2) dMultiply0_331(out, b2->rotation, j->axis[i]);
  else dCopy3(out, j->axis[i]);
}

// Each axis's position along its direction is tested against that motor's stops.
void lmotorGetInfo1(dxJoint* joint, dxJointInfo1* info) {
  auto* j = static_cast<dxJointLMotor*>(joint);
  info->rowCount = info->unboundedRows = 0;
  for (int i = 0; i < j->num; ++i) {
    bool atStop = j->limot[i].testRotationalLimit(JointGetLMotorPosition(j, i));
    if (atStop || j->limot[i].maxForce > 0.0f) ++info->rowCount;
  }
}

// Linear rows, so with two bodies addLimot adds its midpoint torque entries.
void lmotorGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointLMotor*>(joint);
  int row = 0;
  for (int i = 0; i < j->num; ++i) {
    float d[3];
    lmotorDirection(j, i, d);
    row += j->limot[i].addLimot(j, info, row, d, 0);
  }
}

// Example: clampIndex(5, 2) gives 2 and clampIndex(-1, 2) gives 0.
int clampIndex(int i, int hi) { return i < 0 ? 0 : i > hi ? hi : i; }

}  // namespace

// Each entry holds the record size, the init, the row-count callback, the row-fill callback and
// the type tag.
const dxJointVtable __ball_vtable = {sizeof(dxJointBall), ballInit, ballGetInfo1, ballGetInfo2, kJointTypeBall};
const dxJointVtable __hinge_vtable = {sizeof(dxJointHinge), hingeInit, hingeGetInfo1, hingeGetInfo2,
                                      kJointTypeHinge};
const dxJointVtable __slider_vtable = {sizeof(dxJointSlider), sliderInit, sliderGetInfo1, sliderGetInfo2,
                                       kJointTypeSlider};
const dxJointVtable __hinge2_vtable = {sizeof(dxJointHinge2), hinge2Init, hinge2GetInfo1, hinge2GetInfo2,
                                       kJointTypeHinge2};
const dxJointVtable __universal_vtable = {sizeof(dxJointUniversal), universalInit, universalGetInfo1,
                                          universalGetInfo2, kJointTypeUniversal};
const dxJointVtable __fixed_vtable = {sizeof(dxJointFixed), fixedInit, fixedGetInfo1, fixedGetInfo2,
                                      kJointTypeFixed};
const dxJointVtable __amotor_vtable = {sizeof(dxJointAMotor), amotorInit, amotorGetInfo1, amotorGetInfo2,
                                       kJointTypeAMotor};
const dxJointVtable __lmotor_vtable = {sizeof(dxJointLMotor), lmotorInit, lmotorGetInfo1, lmotorGetInfo2,
                                       kJointTypeLMotor};

dxJoint* JointCreateBall(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__ball_vtable); }
dxJoint* JointCreateHinge(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__hinge_vtable); }
dxJoint* JointCreateSlider(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__slider_vtable); }
dxJoint* JointCreateHinge2(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__hinge2_vtable); }
dxJoint* JointCreateUniversal(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__universal_vtable); }
dxJoint* JointCreateFixed(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__fixed_vtable); }
dxJoint* JointCreateAMotor(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__amotor_vtable); }
dxJoint* JointCreateLMotor(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__lmotor_vtable); }

// ---------------------------------------------------------------- ball

void JointSetBallAnchor(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointBall*>(joint);
  setAnchors(j, x, y, z, j->anchor1, j->anchor2);
}
// Stores x, y, z raw as anchor2 and leaves anchor1. They are then read in body 2's frame, or as a
// world point without body 2. Does nothing without body 1.
void JointSetBallAnchorX(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointBall*>(joint);
  if (jointBody1(j)) dSet3(j->anchor2, x, y, z);
}
// A reversed joint answers in the caller's order of bodies.
void JointGetBallAnchor(const dxJoint* joint, float* out) {
  getAnchorInCallerOrder(static_cast<const dxJointBall*>(joint), false, out);
}
void JointGetBallAnchor2(const dxJoint* joint, float* out) {
  getAnchorInCallerOrder(static_cast<const dxJointBall*>(joint), true, out);
}

// ---------------------------------------------------------------- hinge

void JointSetHingeAnchor(dxJoint* joint, float x, float y, float z) {
  // relRotation is recaptured from the current pose as well as the anchor.
  auto* j = static_cast<dxJointHinge*>(joint);
  setAnchors(j, x, y, z, j->anchor1, j->anchor2);
  recordRelRotation(j, j->relRotation);
}
void JointSetHingeAnchorX(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointHinge*>(joint);
  if (jointBody1(j)) dSet3(j->anchor2, x, y, z);
  recordRelRotation(j, j->relRotation);
}
// relRotation is recaptured, so the hinge angle is measured from this pose.
void JointSetHingeAxis(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointHinge*>(joint);
  setAxes(j, x, y, z, j->axis1, j->axis2);
  recordRelRotation(j, j->relRotation);
}
void JointGetHingeAnchor(const dxJoint* joint, float* out) {
  getAnchorInCallerOrder(static_cast<const dxJointHinge*>(joint), false, out);
}
void JointGetHingeAnchor2(const dxJoint* joint, float* out) {
  getAnchorInCallerOrder(static_cast<const dxJointHinge*>(joint), true, out);
}
void JointSetHingeParam(dxJoint* joint, int number, float value) {
  static_cast<dxJointHinge*>(joint)->limot.set(number, value);
}
float JointGetHingeParam(const dxJoint* joint, int number) {
  return static_cast<const dxJointHinge*>(joint)->limot.get(number);
}
// Negated for a reversed joint, so the sign follows the caller's order of bodies.
float JointGetHingeAngle(const dxJoint* joint) {
  auto* j = static_cast<const dxJointHinge*>(joint);
  if (!jointBody1(j)) return 0.0f;
  float a = hingeAngle(j);
  return (j->flags & kJointReversed) ? -a : a;
}
// Reads (ω1 - ω2) projected on body 1's axis, negated for a reversed joint.
float JointGetHingeAngleRate(const dxJoint* joint) {
  auto* j = static_cast<const dxJointHinge*>(joint);
  dxBody* b1 = jointBody1(j);
  if (!b1) return 0.0f;
  float a[3];
  dMultiply0_331(a, b1->rotation, j->axis1);
  float rate = dDot(a, b1->angularVel);
  if (jointBody2(j)) rate -= dDot(a, jointBody2(j)->angularVel);
  return (j->flags & kJointReversed) ? -rate : rate;
}

// ---------------------------------------------------------------- slider

void JointSetSliderAxis(dxJoint* joint, float x, float y, float z) {
  // Axis, relative rotation and offset are all taken from the current pose, so the position reads
  // 0 right after this call.
  auto* j = static_cast<dxJointSlider*>(joint);
  dxBody* b1 = jointBody1(j);
  if (!b1) return;
  setAxes(j, x, y, z, j->axis1, nullptr);
  recordRelRotation(j, j->relRotation);
  recordOffsetInBody2(j, j->offset);
}
void JointSetSliderParam(dxJoint* joint, int number, float value) {
  static_cast<dxJointSlider*>(joint)->limot.set(number, value);
}
// Distance body 1 has moved from its recorded offset, measured along body 1's axis.
float JointGetSliderPosition(const dxJoint* joint) {
  auto* j = static_cast<const dxJointSlider*>(joint);
  dxBody* b1 = jointBody1(j);
  if (!b1) return 0.0f;
  float a[3], d[3];
  dMultiply0_331(a, b1->rotation, j->axis1);
  separationFromOffset(j, j->offset, d);
  return dDot(a, d);
}

// ---------------------------------------------------------------- fixed

void JointSetFixed(dxJoint* joint, float erp, float cfm) {
  // erp and cfm are stored even without body 1; negative values keep the world's (applyOwnErpCfm).
  // Unlike the slider, offset is kept in body 1's frame.
  auto* j = static_cast<dxJointFixed*>(joint);
  j->erp = erp;
  j->cfm = cfm;
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return;
  recordRelRotation(j, j->relRotation);
  if (b2) {
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = b1->position[i] - b2->position[i];
    dMultiply1_331(j->offset, b1->rotation, d);
  } else {
    dCopy3(j->offset, b1->position);
  }
}

// ---------------------------------------------------------------- hinge-2

void JointSetHinge2Anchor(dxJoint* joint, float x, float y, float z) {
  // The perpendiculars are rebuilt because the anchor setter also serves as a re-capture point.
  auto* j = static_cast<dxJointHinge2*>(joint);
  setAnchors(j, x, y, z, j->anchor1, j->anchor2);
  makeHinge2V1andV2(j);
}
// Without body 1, axis1 and c0/s0 stay as they were; c0/s0 also need body 2.
void JointSetHinge2Axis1(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointHinge2*>(joint);
  if (dxBody* b1 = jointBody1(j)) {
    setBodyAxis(b1, j->axis1, x, y, z);
    hinge2CaptureAngle(j);
  }
  makeHinge2V1andV2(j);
}
// Without body 2, axis2 keeps its default.
void JointSetHinge2Axis2(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointHinge2*>(joint);
  if (dxBody* b2 = jointBody2(j)) {
    setBodyAxis(b2, j->axis2, x, y, z);
    hinge2CaptureAngle(j);
  }
  makeHinge2V1andV2(j);
}
// A high byte of 0x01 sends the low byte to the wheel motor. The suspension numbers set suspension
// softness. Everything else goes to the steering motor as given.
void JointSetHinge2Param(dxJoint* joint, int number, float value) {
  auto* j = static_cast<dxJointHinge2*>(joint);
  if ((number & 0xff00) == 0x100) j->limot2.set(number & 0xff, value);
  else if (number == dParamSuspensionERP) j->suspensionERP = value;
  else if (number == dParamSuspensionCFM) j->suspensionCFM = value;
  else j->limot1.set(number, value);
}

// ---------------------------------------------------------------- universal

void JointSetUniversalAnchor(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  setAnchors(j, x, y, z, j->anchor1, j->anchor2);
  universalComputeInitialRelativeRotations(j);
}
void JointSetUniversalAnchorX(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  if (jointBody1(j)) dSet3(j->anchor2, x, y, z);
  universalComputeInitialRelativeRotations(j);
}
// For a reversed joint, the caller's first axis belongs to the joint's second body.
void JointSetUniversalAxis1(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  if (j->flags & kJointReversed) setAxes(j, x, y, z, nullptr, j->axis2);
  else setAxes(j, x, y, z, j->axis1, nullptr);
  universalComputeInitialRelativeRotations(j);
}
void JointSetUniversalAxis2(dxJoint* joint, float x, float y, float z) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  if (j->flags & kJointReversed) setAxes(j, x, y, z, j->axis1, nullptr);
  else setAxes(j, x, y, z, nullptr, j->axis2);
  universalComputeInitialRelativeRotations(j);
}
void JointGetUniversalAnchor(const dxJoint* joint, float* out) {
  getAnchorInCallerOrder(static_cast<const dxJointUniversal*>(joint), false, out);
}
void JointGetUniversalAnchor2(const dxJoint* joint, float* out) {
  getAnchorInCallerOrder(static_cast<const dxJointUniversal*>(joint), true, out);
}
// A high byte of 0x01 selects the second axis's motor; anything else goes to the first as given.
void JointSetUniversalParam(dxJoint* joint, int number, float value) {
  auto* j = static_cast<dxJointUniversal*>(joint);
  if ((number & 0xff00) == 0x100) j->limot2.set(number & 0xff, value);
  else j->limot1.set(number, value);
}

// Projects ω1 - ω2 on body 1's axis1 or on body 2's axis2. 0 without body 1.
static float universalRate(const dxJointUniversal* j, bool first) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return 0.0f;
  float a[3];
  if (first) dMultiply0_331(a, b1->rotation, j->axis1);
  else if (b2) dMultiply0_331(a, b2->rotation, j->axis2);
  else dCopy3(a, j->axis2);
  float rate = dDot(a, b1->angularVel);
  if (b2) rate -= dDot(a, b2->angularVel);
  return rate;
}
// For a reversed joint the caller's first axis is the joint's second.
float JointGetUniversalAngle1Rate(const dxJoint* joint) {
  auto* j = static_cast<const dxJointUniversal*>(joint);
  return universalRate(j, !(j->flags & kJointReversed));
}
float JointGetUniversalAngle2Rate(const dxJoint* joint) {
  auto* j = static_cast<const dxJointUniversal*>(joint);
  return universalRate(j, (j->flags & kJointReversed) != 0);
}

// ---------------------------------------------------------------- angular motor

void JointSetAMotorNumAxes(dxJoint* joint, int num) {
  // Euler mode always uses 3 axes; otherwise num is held to 0..3.
  auto* j = static_cast<dxJointAMotor*>(joint);
  j->num = j->mode == dAMotorEuler ? 3 : clampIndex(num, 3);
}
// In Euler mode the reference vectors are recaptured after every axis change.
void JointSetAMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z) {
  auto* j = static_cast<dxJointAMotor*>(joint);
  setMotorAxis(j, anum, rel, x, y, z);
  if (j->mode == dAMotorEuler) amotorSetEulerReferenceVectors(j);
}
// Switching back to user mode keeps num at 3.
void JointSetAMotorMode(dxJoint* joint, int mode) {
  auto* j = static_cast<dxJointAMotor*>(joint);
  j->mode = mode;
  if (mode == dAMotorEuler) {
    j->num = 3;
    amotorSetEulerReferenceVectors(j);
  }
}
// The high byte selects the motor, clamped to 0..2, and the low byte the parameter. Example: 0x205
// gives motor 2, parameter 5; 0x305 also gives motor 2.
void JointSetAMotorParam(dxJoint* joint, int number, float value) {
  auto* j = static_cast<dxJointAMotor*>(joint);
  j->limot[clampIndex(number >> 8, 2)].set(number & 0xff, value);
}
float JointGetAMotorParam(const dxJoint* joint, int number) {
  auto* j = static_cast<const dxJointAMotor*>(joint);
  return j->limot[clampIndex(number >> 8, 2)].get(number & 0xff);
}
// Returns the last computed angle; nothing is recomputed here.
float JointGetAMotorAngle(const dxJoint* joint, int anum) {
  return static_cast<const dxJointAMotor*>(joint)->angle[clampIndex(anum, 2)];
}
// Only Euler mode with body 1 computes anything.
void JointComputeAMotorAngles(dxJoint* joint) {
  auto* j = static_cast<dxJointAMotor*>(joint);
  if (j->mode != dAMotorEuler || !jointBody1(j)) return;
  float ax[3][4] = {};
  amotorComputeGlobalAxes(j, ax);
  amotorComputeEulerAngles(j, ax);
}

// ---------------------------------------------------------------- linear motor

void JointSetLMotorNumAxes(dxJoint* joint, int num) {
  // num changes even without body 1, but the offset is recorded only with body 1, and every
  // position reads 0 at that pose.
  auto* j = static_cast<dxJointLMotor*>(joint);
  j->num = clampIndex(num, 3);
  dxBody* b1 = jointBody1(j);
  if (!b1) return;
  // In the second body's frame, so that position 0 holds whatever the two
  // orientations are.
  recordOffsetInBody2(j, j->offset);
}
void JointSetLMotorAxis(dxJoint* joint, int anum, int rel, float x, float y, float z) {
  setMotorAxis(static_cast<dxJointLMotor*>(joint), anum, rel, x, y, z);
}
void JointSetLMotorParam(dxJoint* joint, int number, float value) {
  auto* j = static_cast<dxJointLMotor*>(joint);
  j->limot[clampIndex(number >> 8, 2)].set(number & 0xff, value);
}
// Separation from the recorded offset, projected on axis index. Example: direction (1, 0, 0), d
// (0.5, 0.2, 0) gives 0.5.
float JointGetLMotorPosition(const dxJoint* joint, int index) {
  auto* j = static_cast<const dxJointLMotor*>(joint);
  dxBody* b1 = jointBody1(j);
  if (!b1) return 0.0f;
  index = clampIndex(index, 2);
  float a[3], d[3];
  lmotorDirection(j, index, a);
  separationFromOffset(j, j->offset, d);
  return dDot(a, d);
}
