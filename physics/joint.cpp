/*
 * Builds solver constraint rows for joint axes and contacts. A dxJointLimitMotor holds one axis's
 * stops, motor target and softness. testRotationalLimit, run while rows are counted, records which
 * stop is passed in limitState. addLimot then reads limitState to fill at most one row. The shared
 * routines store anchors and axes in body frames, fill three rows that hold a relative
 * orientation, and read a hinge angle from a relative quaternion. The contact callbacks first
 * clamp and count friction rows, then fill a normal row and two tangent rows. Jacobian rows sit
 * rowStride floats apart, while rhs, cfm, lo and hi are indexed by row.
 */
#include <cmath>

#include "core/mathutil.h"
#include "physics/joint_internal.h"

// ---------------------------------------------------------------- limit motors

void dxJointLimitMotor::init(const dxWorld* world) {
  // The motor starts unpowered (maxForce 0) and the stops start at plus and minus infinity, so no
  // row is produced until a parameter changes; the softness values come from the world.
  velocity = 0.0f;
  maxForce = 0.0f;
  loStop = -kPhysInfinity;
  hiStop = kPhysInfinity;
  fudgeFactor = 1.0f;
  normalCFM = world->cfm;
  stopERP = world->erp;
  stopCFM = world->cfm;
  bounce = 0.0f;
  limitState = 0;
  limitError = 0.0f;
}

// Unknown numbers are ignored. A negative FMax, or a FudgeFactor outside [0, 1], is also ignored
// and the old value stays.
void dxJointLimitMotor::set(int number, float value) {
  switch (number) {
    case dParamLoStop: loStop = value; break;
    case dParamHiStop: hiStop = value; break;
    case dParamVel: velocity = value; break;
    case dParamFMax: if (value >= 0.0f) maxForce = value; break;
    case dParamFudgeFactor: if (value >= 0.0f && value <= 1.0f) fudgeFactor = value; break;
    case dParamBounce: bounce = value; break;
    case dParamCFM: normalCFM = value; break;
    case dParamStopERP: stopERP = value; break;
    case dParamStopCFM: stopCFM = value; break;
    default: break;
  }
}

// Unknown numbers read as 0.
float dxJointLimitMotor::get(int number) const {
  switch (number) {
    case dParamLoStop: return loStop;
    case dParamHiStop: return hiStop;
    case dParamVel: return velocity;
    case dParamFMax: return maxForce;
    case dParamFudgeFactor: return fudgeFactor;
    case dParamBounce: return bounce;
    case dParamCFM: return normalCFM;
    case dParamStopERP: return stopERP;
    case dParamStopCFM: return stopCFM;
    default: return 0.0f;
  }
}

// Landing exactly on a stop counts as passing it. The lo test runs first, so it wins when lo > hi.
// Example: loStop -1, angle -1.2 gives limitState 1 and limitError wrapPi(-0.2).
bool dxJointLimitMotor::testRotationalLimit(float angle) {
  if (angle <= loStop) {
    limitState = 1;
    limitError = wrapPi(angle - loStop);
    return true;
  }
  if (angle >= hiStop) {
    limitState = 2;
    limitError = wrapPi(angle - hiStop);
    return true;
  }
  // limitError is not cleared here, so read it only while limitState is non-zero.
  limitState = 0;
  return false;
}

// Returns 1 if it fills row `row` (the motor is powered or a stop was hit) and 0 if not, so
// callers add the result to their next row index. Body 2's entries are the negation of body 1's
// and are skipped without body 2; rotational selects the angular or linear Jacobian parts.
int dxJointLimitMotor::addLimot(dxJoint* joint, dxJointInfo2* info, int row, const float* ax1, int rotational) {
  bool powered = maxForce > 0.0f;
  if (!powered && limitState == 0) return 0;
  dxBody* b1 = jointBody1(joint);
  dxBody* b2 = jointBody2(joint);
  int s = row * info->rowStride;
  float* J1 = rotational ? info->jAng1 : info->jLin1;
  float* J2 = rotational ? info->jAng2 : info->jLin2;
  dCopy3(J1 + s, ax1);
  if (b2) for (int i = 0; i < 3; ++i) J2[s + i] = -ax1[i];

  // A linear row between two bodies acts at their midpoint, so that its force
  // makes no torque couple.
  float ltd[3] = {0, 0, 0};
  if (!rotational && b1 && b2) {
    float mid[3];
    // mid is half the vector from body 1's centre to body 2's, and both bodies get the same
    // angular entry mid × ax1.
    for (int i = 0; i < 3; ++i) mid[i] = 0.5f * (b2->position[i] - b1->position[i]);
    dCross(ltd, mid, ax1);
    dCopy3(info->jAng1 + s, ltd);
    dCopy3(info->jAng2 + s, ltd);
  }

  // When lo equals hi the axis is locked, and the stop row alone holds it, so the motor's force is
  // dropped.
  if (limitState && loStop == hiStop) powered = false;

  if (powered) {
    info->cfm[row] = normalCFM;
    if (!limitState) {
      info->rhs[row] = velocity;
      info->lo[row] = -maxForce;
      info->hi[row] = maxForce;
    } else {
      // At a stop the motor cannot have a row of its own: its force goes
      // straight onto the bodies.
      float fm = maxForce;
      // Body 1 gets -fm·ax1: +maxForce along the axis when velocity > 0, -maxForce when velocity <
      // 0. At velocity 0 the sign is + at the hi stop and - at the lo stop. Example: maxForce 10,
      // velocity 2 gives fm -10, so body 1 gets +10·ax1 and body 2 gets -10·ax1.
      if (velocity > 0.0f || (velocity == 0.0f && limitState == 2)) fm = -fm;
      // Driving away from the stop (positive velocity at lo, negative at hi) scales the force by
      // fudgeFactor.
      if ((limitState == 1 && velocity > 0.0f) || (limitState == 2 && velocity < 0.0f)) fm *= fudgeFactor;
      if (rotational) {
        for (int i = 0; i < 3; ++i) {
          if (b1) b1->torque[i] += -fm * ax1[i];
          if (b2) b2->torque[i] += fm * ax1[i];
        }
      } else {
        for (int i = 0; i < 3; ++i) {
          if (b1) b1->force[i] += -fm * ax1[i];
          if (b2) b2->force[i] += fm * ax1[i];
        }
        if (b1 && b2) {
          for (int i = 0; i < 3; ++i) {
            // Both bodies get the same -fm·ltd torque, matching the identical angular entries
            // written above.
            b1->torque[i] += -fm * ltd[i];
            b2->torque[i] += -fm * ltd[i];
          }
        }
      }
    }
  }

  // This block runs after the motor block and overwrites its rhs and cfm. A locked axis gets an
  // unbounded row; otherwise the row may push only away from the stop that was hit.
  if (limitState) {
    // The row pulls back fps·stopERP of the overshoot each step. Example: fps 60, stopERP 0.2,
    // limitError -0.1 gives rhs 1.2.
    info->rhs[row] = -(info->fps * stopERP) * limitError;
    info->cfm[row] = stopCFM;
    if (loStop == hiStop) {
      info->lo[row] = -kPhysInfinity;
      info->hi[row] = kPhysInfinity;
    } else {
      if (limitState == 1) {
        info->lo[row] = 0.0f;
        info->hi[row] = kPhysInfinity;
      } else {
        info->lo[row] = -kPhysInfinity;
        info->hi[row] = 0.0f;
      }
      // vel is body 1's speed along the axis minus body 2's. At the lo stop, moving further in
      // (vel < 0) raises rhs to -bounce·vel when that is larger. Example: rhs 1.2, bounce 0.8, vel
      // -2 gives 1.6. The hi stop mirrors this with a minimum.
      if (bounce > 0.0f && b1) {
        float vel;
        if (rotational) {
          vel = dDot(b1->angularVel, ax1);
          if (b2) vel -= dDot(b2->angularVel, ax1);
        } else {
          vel = dDot(b1->linearVel, ax1);
          if (b2) vel -= dDot(b2->linearVel, ax1);
        }
        if (limitState == 1) {
          if (vel < 0.0f) {
            float newc = -bounce * vel;
            if (newc > info->rhs[row]) info->rhs[row] = newc;
          }
        } else if (vel > 0.0f) {
          float newc = -bounce * vel;
          if (newc < info->rhs[row]) info->rhs[row] = newc;
        }
      }
    }
  }
  return 1;
}

// ---------------------------------------------------------------- shared routines

void setAnchors(dxJoint* j, float x, float y, float z, float* anchor1, float* anchor2) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return;
  // q is the anchor's offset from body 1's centre, rotated into body 1's frame by the transposed
  // rotation.
  float q[3] = {x - b1->position[0], y - b1->position[1], z - b1->position[2]};
  dMultiply1_331(anchor1, b1->rotation, q);
  if (b2) {
    q[0] = x - b2->position[0];
    q[1] = y - b2->position[1];
    q[2] = z - b2->position[2];
    dMultiply1_331(anchor2, b2->rotation, q);
  } else {
    dSet3(anchor2, x, y, z);
  }
  anchor1[3] = 0.0f;
  anchor2[3] = 0.0f;
}

// Normalises the direction before rotating it. Without body 1 nothing is written.
void setAxes(dxJoint* j, float x, float y, float z, float* axis1, float* axis2) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  if (!b1) return;
  float q[4] = {x, y, z, 0.0f};
  Normalize3(q);
  if (axis1) {
    dMultiply1_331(axis1, b1->rotation, q);
    axis1[3] = 0.0f;
  }
  if (axis2) {
    if (b2) dMultiply1_331(axis2, b2->rotation, q);
    else dSet3(axis2, x, y, z);
    axis2[3] = 0.0f;
  }
}

// Body 1 must be present, as it is dereferenced unchecked. The angular entries are identity for
// body 1 and minus identity for body 2, at rows startRow to startRow+2. qerr is the current
// relative rotation measured against relRotation.
void setFixedOrientation(dxJoint* j, dxJointInfo2* info, const float* relRotation, int startRow) {
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  int s = info->rowStride;
  int r0 = startRow * s;
  info->jAng1[r0] = 1.0f;
  info->jAng1[r0 + s + 1] = 1.0f;
  info->jAng1[r0 + 2 * s + 2] = 1.0f;
  float qerr[4], e[3];
  if (b2) {
    info->jAng2[r0] = -1.0f;
    info->jAng2[r0 + s + 1] = -1.0f;
    info->jAng2[r0 + 2 * s + 2] = -1.0f;
    float qa[4];
    dQMultiply1(qa, b1->quaternion, b2->quaternion);
    dQMultiply2(qerr, qa, relRotation);
  } else {
    dQMultiply3(qerr, b1->quaternion, relRotation);
  }
  // q and -q describe the same rotation. Taking the one with non-negative w keeps the correction
  // below half a turn.
  if (qerr[0] < 0.0f) {
    qerr[1] = -qerr[1];
    qerr[2] = -qerr[2];
    qerr[3] = -qerr[3];
  }
  dMultiply0_331(e, b1->rotation, qerr + 1);
  float k = info->fps * info->erp;
  // For small errors, twice the quaternion's vector part is close to angle times axis, so rhs is
  // about fps·erp times the rotation error in world axes.
  for (int i = 0; i < 3; ++i) info->rhs[startRow + i] = 2.0f * k * e[i];
}

// The sign test picks +cos or -cos of the half angle. Example: qr = (cos 0.25, sin 0.25·axis)
// gives theta 0.5 and returns -0.5; qr = (cos 0.25, -sin 0.25·axis) gives 2π-0.5, wrapped to -0.5,
// and returns 0.5.
float getHingeAngleFromRelativeQuat(const float* qr, const float* axis) {
  float cost2 = qr[0];
  float sint2 = sqrtfWii(qr[1] * qr[1] + qr[2] * qr[2] + qr[3] * qr[3]);
  float theta = dDot(qr + 1, axis) >= 0.0f ? 2.0f * std::atan2(sint2, cost2) : 2.0f * std::atan2(sint2, -cost2);
  if (theta > kPi) theta -= 2.0f * kPi;
  return -theta;
}

// ---------------------------------------------------------------- contact joints

static void contactGetInfo1(dxJoint* joint, dxJointInfo1* info) {
  // Negative friction values are clamped to 0 in the stored surface, so getInfo2 sees the clamped
  // values. Example without Friction2: friction 0.5 gives 3 rows with 0 unbounded; friction
  // infinity gives 3 rows with 2 unbounded.
  auto* j = static_cast<dxJointContact*>(joint);
  SurfaceParameters& s = j->contact.surface;
  if (s.friction < 0.0f) s.friction = 0.0f;
  if (s.mode & kContactFriction2) {
    if (s.friction2 < 0.0f) s.friction2 = 0.0f;
    int rows = 1;
    if (s.friction > 0.0f) ++rows;
    if (s.friction2 > 0.0f) ++rows;
    info->rowCount = rows;
    info->unboundedRows = (s.friction == kPhysInfinity ? 1 : 0) + (s.friction2 == kPhysInfinity ? 1 : 0);
  } else {
    info->rowCount = s.friction > 0.0f ? 3 : 1;
    info->unboundedRows = s.friction == kPhysInfinity ? 2 : 0;
  }
  j->rowCount = info->rowCount;
}

// Fills one row along dir through the contact point. Body 1 gets (dir, c1 × dir) and body 2 gets
// (-dir, -(c2 × dir)). A null jl2 skips body 2, and ja2 is then not touched.
static void contactRow(float* jl1, float* ja1, float* jl2, float* ja2, const float* dir, const float* c1,
                       const float* c2) {
  dCopy3(jl1, dir);
  dCross(ja1, c1, dir);
  if (jl2) {
    for (int i = 0; i < 3; ++i) jl2[i] = -dir[i];
    float t[3];
    dCross(t, c2, dir);
    for (int i = 0; i < 3; ++i) ja2[i] = -t[i];
  }
}

static void contactGetInfo2(dxJoint* joint, dxJointInfo2* info) {
  auto* j = static_cast<dxJointContact*>(joint);
  const Contact& c = j->contact;
  const SurfaceParameters& s = c.surface;
  dxBody* b1 = jointBody1(j);
  dxBody* b2 = jointBody2(j);
  j->rowCount = 3;
  int st = info->rowStride;
  float n[3];
  dCopy3(n, c.geom.normal);
  // A reversed joint has its bodies swapped, so the normal is negated to keep row 0 pointing the
  // same way relative to body 1.
  if (j->flags & kJointReversed) for (float& v : n) v = -v;
  float c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0};
  if (b1) for (int i = 0; i < 3; ++i) c1[i] = c.geom.pos[i] - b1->position[i];
  if (b2) for (int i = 0; i < 3; ++i) c2[i] = c.geom.pos[i] - b2->position[i];

  // Points each Jacobian array at row r. Without body 2 its pointers are null, so only body 1 is
  // written.
  auto rowPtrs = [&](int r, float* dir) {
    contactRow(info->jLin1 + r * st, info->jAng1 + r * st, b2 ? info->jLin2 + r * st : nullptr,
               b2 ? info->jAng2 + r * st : nullptr, dir, c1, c2);
  };
  rowPtrs(0, n);
  float erp = (s.mode & kContactSoftERP) ? s.softERP : info->erp;
  // Penetration up to 0.04 gets no correction, and the push-out speed is capped at 30. Example:
  // fps 60, erp 0.2, depth 0.54 gives rhs 6.
  float depth = c.geom.depth - 0.04f;
  if (depth < 0.0f) depth = 0.0f;
  float k = info->fps * erp * depth;
  info->rhs[0] = k > 30.0f ? 30.0f : k;
  if (s.mode & kContactSoftCFM) info->cfm[0] = s.softCFM;
  if ((s.mode & kContactBounce) && b1) {
    // outgoing is J·v for the normal row just written, where a negative value means the bodies are
    // approaching. Example: outgoing -5, bounceVelocity 1, bounce 0.5 gives newc 2.5, kept if
    // above the penetration rhs. A negative bounceVelocity disables bounce.
    float outgoing = dDot(info->jLin1, b1->linearVel) + dDot(info->jAng1, b1->angularVel);
    if (b2) outgoing += dDot(info->jLin2, b2->linearVel) + dDot(info->jAng2, b2->angularVel);
    if (s.bounceVelocity >= 0.0f && -outgoing > s.bounceVelocity) {
      float newc = -s.bounce * outgoing;
      if (newc > info->rhs[0]) info->rhs[0] = newc;
    }
  }
  // The normal row may only push the bodies apart.
  info->lo[0] = 0.0f;
  info->hi[0] = kPhysInfinity;

  float t1[3], t2[3];
  // With a given friction direction, t1 is that direction and t2 is n × t1. Otherwise dPlaneSpace
  // picks two directions perpendicular to n.
  if (s.mode & kContactFrictionDir) {
    dCopy3(t1, c.frictionDir);
    dCross(t2, n, t1);
  } else {
    dPlaneSpace(n, t1, t2);
  }
  rowPtrs(1, t1);
  // Motion sets a target tangential speed in place of 0, and slip softens the row through its cfm.
  if (s.mode & kContactMotion1) info->rhs[1] = s.motion1;
  info->lo[1] = -s.friction;
  info->hi[1] = s.friction;
  if (s.mode & kContactScaledFriction1) info->frictionIndex[1] = 0;
  if (s.mode & kContactSlip1) info->cfm[1] = s.slip1;

  rowPtrs(2, t2);
  if (s.mode & kContactMotion2) info->rhs[2] = s.motion2;
  // The second tangent uses friction2 only in Friction2 mode; otherwise both tangents share
  // friction.
  float f2 = (s.mode & kContactFriction2) ? s.friction2 : s.friction;
  info->lo[2] = -f2;
  info->hi[2] = f2;
  if (s.mode & kContactScaledFriction2) info->frictionIndex[2] = 0;
  if (s.mode & kContactSlip2) info->cfm[2] = s.slip2;
}

// Contacts have no init callback; the size entry is the whole dxJointContact record.
const dxJointVtable __contact_vtable = {static_cast<int32_t>(sizeof(dxJointContact)), nullptr, contactGetInfo1,
                                        contactGetInfo2, kJointTypeContact};
