/*
 * Advances a group of bodies one step with an iterative constraint solver working in one block of
 * per-row and per-body arrays. setup carves that block, adds each body's callback forces and gives
 * every joint with rows, then every contact, a run of rows, contacts last. runSolver finds each
 * body's velocity without constraints, builds scaled Jacobian rows with warm-started multipliers,
 * relaxes the multipliers row by row against a per-body velocity correction, writes velocities,
 * multipliers and feedback back, then clamps velocities and moves each body through dxStepBody. A
 * body's tag holds its solver index throughout.
 */
#include "physics/velocity.h"

#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "physics/joint.h"

// Rounds up to a multiple of 16: 20 gives 32, 16 stays 16.
static int align16(int n) { return (n + 15) & ~15; }

void SSolverInstance::setup(dxWorld* w, dxBody* const* bodyArray, int nb, dxJoint* const* joints, int nj,
                            dxJointContact* const* contacts, int nc, float h) {
  // Zeroing the instance also starts rowCount at zero for the counting below.
  std::memset(this, 0, sizeof(*this));
  int nConstraints = nj + nc;
  // Rows are reserved for the largest case, six per joint and three per contact.
  int maxRows = 6 * nj + 3 * nc;
  int rowsBytes = maxRows * kRowFloats * 4;
  int bytes = rowsBytes;
  bytes += align16(nb * static_cast<int>(sizeof(dxBody*)));
  bytes += align16(nConstraints * static_cast<int>(sizeof(dxJoint*)));
  bytes += align16(nConstraints * static_cast<int>(sizeof(SSolverRowInfo)));
  bytes += align16(nConstraints * 4);
  bytes += align16(maxRows * 4) * 2;           // lambda, cfm
  bytes += align16(nb * 12 * 4);
  bytes += align16(nb * 8 * 4) * 2;
  bytes += align16(nb * 4);
  // The sizes summed above must follow the take calls below one for one; an empty group still asks
  // for 16 bytes.
  block = ourMemAlign2(128, bytes > 0 ? bytes : 16);
  if (!block) GTFO("SSolverInstance::setup - Out of memory allocating %d bytes.  nb=%d,nj=%d,nc=%d", bytes, nb, nj, nc);
  blockSize = bytes;
  std::memset(block, 0, bytes);
  char* p = static_cast<char*>(block);
  auto take = [&p](int n) {
    char* r = p;
    p += align16(n);
    return r;
  };
  rows = reinterpret_cast<float*>(take(rowsBytes));
  bodies = reinterpret_cast<dxBody**>(take(nb * static_cast<int>(sizeof(dxBody*))));
  constraints = reinterpret_cast<dxJoint**>(take(nConstraints * static_cast<int>(sizeof(dxJoint*))));
  rowInfo = reinterpret_cast<SSolverRowInfo*>(take(nConstraints * static_cast<int>(sizeof(SSolverRowInfo))));
  firstRow = reinterpret_cast<int32_t*>(take(nConstraints * 4));
  lambda = reinterpret_cast<float*>(take(maxRows * 4));
  cfm = reinterpret_cast<float*>(take(maxRows * 4));
  worldInvInertia = reinterpret_cast<float*>(take(nb * 12 * 4));
  unconstrainedVel = reinterpret_cast<float*>(take(nb * 8 * 4));
  velocityCorrection = reinterpret_cast<float*>(take(nb * 8 * 4));
  invMass = reinterpret_cast<float*>(take(nb * 4));

  bodyCount = nb;
  for (int i = 0; i < nb; ++i) bodies[i] = bodyArray[i];
  world = w;
  erp = w->erp;
  cfmWorld = w->cfm;
  step = h;
  invStep = 1.0f / h;
  dCopy3(gravity, w->gravity);
  iterations = 10;

  for (int i = 0; i < nb; ++i) {
    dxBody* b = bodies[i];
    if (!b->derivativeCallback) continue;
    float f[4] = {0, 0, 0, 0}, t[4] = {0, 0, 0, 0};
    b->derivativeCallback(b->notifyContext, f, t, h);
    for (int k = 0; k < 3; ++k) {
      b->force[k] += f[k];
      b->torque[k] += t[k];
    }
  }

  int n = 0;
  for (int i = 0; i < nj; ++i) {
    dxJoint* j = joints[i];
    dxJointInfo1 info = {0, 0};
    j->vtable->getInfo1(j, &info);
    // Joints with no rows are left out, so constraintCount can be below nj + nc; contacts always
    // take three rows at the end, which computeJacobianArray uses to tell them apart.
    if (info.rowCount <= 0) continue;
    constraints[n] = j;
    rowInfo[n] = {info.rowCount, info.unboundedRows, j->vtable->typeNumber, j->vtable->size};
    firstRow[n] = rowCount;
    rowCount += info.rowCount;
    ++n;
  }
  for (int i = 0; i < nc; ++i) {
    constraints[n] = contacts[i];
    rowInfo[n] = {3, 0, kJointTypeContact, static_cast<int32_t>(sizeof(dxJointContact))};
    firstRow[n] = rowCount;
    rowCount += 3;
    ++n;
  }
  constraintCount = n;
  contactCount = nc;
}

void SSolverInstance::freeMemory() {
  if (block) ourFree(block);
  block = nullptr;
}

void SSolverInstance::runSolver() {
  computeUnconstrainedVelocities();
  computeJacobianArray(0, constraintCount);
  computeConstrainedVelocities(0, rowCount);
  velocityUpdate();
  stepBodies();
}

// Row-major 3x3 with a row stride of 4; the fourth column of out is zeroed.
static void mul33(float* out, const float* A, const float* B) {   // A B over 3 x 4 layouts
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += A[i * 4 + k] * B[k * 4 + j];
      out[i * 4 + j] = s;
    }
    out[i * 4 + 3] = 0.0f;
  }
}

static void mul33T(float* out, const float* A, const float* B) {   // A B^T
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += A[i * 4 + k] * B[j * 4 + k];
      out[i * 4 + j] = s;
    }
    out[i * 4 + 3] = 0.0f;
  }
}

// Reads the group's first contact and returns whichever of its two bodies is not self.
static dxBody* otherContactBody(const dxJointContactGroup* g, const dxBody* self) {
  const dxJointContact* j = contactGroupJoint(g, 0);
  return j->node[0].body == self ? j->node[1].body : j->node[0].body;
}

// Scales the angular velocity down to the body's limit (on its length).
static void limitAngularSpeed(dxBody* b) {
  const float wl = dLengthSq(b->angularVel);
  const float al = b->angularVelLimit;
  // Squared lengths skip the square root unless clamping: limit 10 and speed 20 scale w by 0.5.
  if (wl > al * al) {
    const float s = al / sqrtfWii(wl);
    for (int k = 0; k < 3; ++k) b->angularVel[k] *= s;
  }
}

void SSolverInstance::computeUnconstrainedVelocities() {
  // Tall stacks need more iterations to hold up: count the contact steps
  // down from the highest body.
  if (bodyCount > 0) {
    // Height is position[1]. From the highest body, each step moves to the lowest contact partner
    // strictly below the current one, stopping when there is none or it is not above the lowest
    // body. More than ten steps raise the iterations to twice the count, capped at 100: fifteen
    // steps give 30.
    float lowest = bodies[0]->position[1];
    dxBody* top = bodies[0];
    for (int i = 1; i < bodyCount; ++i) {
      float y = bodies[i]->position[1];
      if (y < lowest) lowest = y;
      if (y > top->position[1]) top = bodies[i];
    }
    int count = 0;
    for (dxBody* cur = top;;) {
      dxBody* best = nullptr;
      for (dxContactNode* n = cur->contacts; n; n = n->next) {
        if (!n->group || n->group->contactCount <= 0) continue;
        dxBody* o = otherContactBody(n->group, cur);
        if (!o || o->position[1] >= cur->position[1]) continue;
        if (!best || o->position[1] < best->position[1]) best = o;
      }
      if (!best || !(best->position[1] > lowest)) break;
      ++count;
      cur = best;
    }
    if (count > 10) {
      int raised = 2 * count < 100 ? 2 * count : 100;
      if (raised > iterations) iterations = raised;
    }
  }

  for (int i = 0; i < bodyCount; ++i) {
    dxBody* b = bodies[i];
    dCopy3(b->lastPosition, b->position);
    dCopy3(b->lastLinearVel, b->linearVel);
    dCopy3(b->lastAngularVel, b->angularVel);
    // The tag is the body's index in the solver arrays, read back through solverIndex.
    b->tag = i;
    // High-fidelity and heavy-stack bodies need 100 iterations, jointed bodies at least 20; the
    // heavy-stack flag is cleared, so it holds for this step only.
    if (b->fidelity == eSimFidelityHigh && iterations < 100) iterations = 100;
    if (b->firstJoint && iterations < 20) iterations = 20;
    if (b->flags & kBodyHeavyStack) {
      if (iterations < 100) iterations = 100;
      b->flags &= ~kBodyHeavyStack;
    }
  }

  for (int i = 0; i < bodyCount; ++i) {
    dxBody* b = bodies[i];
    // A jointed body's angular speed is limited before the solve: limiting it
    // after would undo the joint rows' correction, and the error correction
    // then pumped that back in as energy (released chains gained thousands
    // of units and stretched by feet). Free bodies keep the limit after the
    // solve, where it also bounds the spin contacts give them.
    if (b->firstJoint) limitAngularSpeed(b);
    invMass[i] = b->invMass;
    float tmp[12], Iw[12];
    float* iwInv = worldInvInertia + i * 12;
    mul33(tmp, b->rotation, b->invInertia);
    mul33T(iwInv, tmp, b->rotation);
    mul33(tmp, b->rotation, b->mass.I);
    mul33T(Iw, tmp, b->rotation);
    float Iww[3], gyro[3];
    dMultiply0_331(Iww, Iw, b->angularVel);
    dCross(gyro, b->angularVel, Iww);
    float mg = b->mass.mass * b->gravityScale;
    for (int k = 0; k < 3; ++k) {
      b->torque[k] -= gyro[k];
      b->torque[k] += b->externalTorque[k];
      b->force[k] += mg * gravity[k];
      b->force[k] += b->externalForce[k];
    }
    // Each body integrates over the step scaled by its timeFactor; the 8-float velocity keeps
    // linear in 0 .. 2 and angular in 4 .. 6.
    float hb = step * b->timeFactor;
    float* u = unconstrainedVel + i * 8;
    float s = hb * b->invMass;
    for (int k = 0; k < 3; ++k) u[k] = b->linearVel[k] + b->force[k] * s;
    float a[3];
    dMultiply0_331(a, iwInv, b->torque);
    for (int k = 0; k < 3; ++k) u[4 + k] = b->angularVel[k] + hb * a[k];
    u[3] = u[7] = 0.0f;
  }
  std::memset(velocityCorrection, 0, sizeof(float) * 8 * bodyCount);
}

// Null and disabled bodies give -1, so their Jacobian halves are skipped everywhere.
static int solverIndex(const dxBody* b) { return b && !(b->flags & kBodyDisabled) ? b->tag : -1; }

void SSolverInstance::computeJacobianArray(int first, int last) {
  if (first >= last) return;
  int rowStart = firstRow[first];
  // When last equals constraintCount, the range runs to the final row.
  int rowEnd = last < constraintCount ? firstRow[last] : rowCount;
  // Every row starts with the world cfm; a row function may overwrite its own through info.cfm.
  for (int r = rowStart; r < rowEnd; ++r) cfm[r] = cfmWorld;

  float rhsTmp[6], loTmp[6], hiTmp[6];
  int32_t fTmp[6];
  int firstContactRow = rowEnd;
  for (int c = first; c < last; ++c) {
    dxJoint* j = constraints[c];
    int fr = firstRow[c];
    int nr = rowInfo[c].rowCount;
    bool isContact = c >= constraintCount - contactCount;
    if (isContact && fr < firstContactRow) firstContactRow = fr;
    float* R = rows + fr * kRowFloats;
    std::memset(R, 0, sizeof(float) * kRowFloats * nr);
    for (int k = 0; k < 6; ++k) {
      rhsTmp[k] = 0.0f;
      loTmp[k] = -kPhysInfinity;
      hiTmp[k] = kPhysInfinity;
      fTmp[k] = -1;
    }
    dxJointInfo2 info;
    info.fps = invStep;
    info.erp = erp;
    info.jLin1 = R + kRowJA;
    info.jAng1 = R + kRowJAAng;
    info.jLin2 = R + kRowJB;
    info.jAng2 = R + kRowJBAng;
    info.rowStride = kRowFloats;
    info.rhs = rhsTmp;
    info.cfm = cfm + fr;
    info.lo = loTmp;
    info.hi = hiTmp;
    info.frictionIndex = fTmp;
    // Contacts take their rows from the same builder as their joint type.
    if (isContact || !(j->flags & kJointDisabled)) j->vtable->getInfo2(j, &info);
    int ia = solverIndex(j->node[0].body), ib = solverIndex(j->node[1].body);
    for (int k = 0; k < nr; ++k) {
      float* row = R + k * kRowFloats;
      // The solver's integer cells overwrite what a row function may have
      // left in the fourth word.
      setRowInt(row + kRowBodyA, ia);
      setRowInt(row + kRowBodyB, ib);
      setRowInt(row + kRowRunLength, 0);
      // The row function's friction link is relative to the constraint's first row; it is stored
      // as an absolute row.
      setRowInt(row + kRowFriction, fTmp[k] >= 0 ? fr + fTmp[k] : -1);
      row[kRowLo] = loTmp[k];
      row[kRowHi] = hiTmp[k];
      // J·u is taken off the target, so the solve finds the change from the unconstrained
      // velocities.
      float c0 = rhsTmp[k];
      if (ia >= 0) {
        const float* u = unconstrainedVel + ia * 8;
        c0 -= dDot(row + kRowJA, u) + dDot(row + kRowJAAng, u + 4);
      }
      if (ib >= 0) {
        const float* u = unconstrainedVel + ib * 8;
        c0 -= dDot(row + kRowJB, u) + dDot(row + kRowJBAng, u + 4);
      }
      row[kRowRhs] = c0;
      // Warm start: a contact reuses its last multiplier, a joint half of it.
      lambda[fr + k] = k < 6 ? (isContact ? j->lambda[k] : 0.5f * j->lambda[k]) : 0.0f;
    }
  }

  for (int r = rowStart; r < rowEnd; ++r) {
    float* row = rows + r * kRowFloats;
    int ia = rowInt(row + kRowBodyA), ib = rowInt(row + kRowBodyB);
    // Rows are put in the form body A below body B, or body A alone, swapping the Jacobian halves
    // to match, so rows on the same two bodies carry the same pair for the run grouping below.
    if (ia >= 0 && ib >= 0 && ia > ib) {
      setRowInt(row + kRowBodyA, ib);
      setRowInt(row + kRowBodyB, ia);
      for (int k = 0; k < 3; ++k) {
        std::swap(row[kRowJA + k], row[kRowJB + k]);
        std::swap(row[kRowJAAng + k], row[kRowJBAng + k]);
      }
    } else if (ia < 0 && ib >= 0) {
      // A row whose only body sits in the second slot (its first body is
      // locked) keeps that body as body A.
      setRowInt(row + kRowBodyA, ib);
      setRowInt(row + kRowBodyB, -1);
      for (int k = 0; k < 3; ++k) {
        row[kRowJA + k] = row[kRowJB + k];
        row[kRowJAAng + k] = row[kRowJBAng + k];
        row[kRowJB + k] = 0.0f;
        row[kRowJBAng + k] = 0.0f;
      }
    }
  }

  for (int r = rowStart; r < rowEnd; ++r) cfm[r] *= invStep;

  // A run is a stretch of consecutive rows on one body pair, and the first contact row always
  // starts a new one. The run's first row holds its length: three joint rows on bodies 0 and 1
  // leave 3 there.
  int runStart = -1;
  for (int r = rowStart; r < rowEnd; ++r) {
    float* row = rows + r * kRowFloats;
    int ia = rowInt(row + kRowBodyA), ib = rowInt(row + kRowBodyB);
    bool newRun = runStart < 0 || r == firstContactRow || rowInt(rows + runStart * kRowFloats + kRowBodyA) != ia ||
                  rowInt(rows + runStart * kRowFloats + kRowBodyB) != ib;
    if (newRun) runStart = r;
    setRowInt(rows + runStart * kRowFloats + kRowRunLength, r - runStart + 1);

    // d is the diagonal cfm + J M^-1 J^T. The M^-1 J^T halves are stored in the WJ slots before J,
    // target and cfm term are divided by d, so relaxation needs no division.
    float d = cfm[r];
    if (ia >= 0) {
      float m = invMass[ia];
      for (int k = 0; k < 3; ++k) row[kRowWJA + k] = m * row[kRowJA + k];
      dMultiply0_331(row + kRowWJAAng, worldInvInertia + ia * 12, row + kRowJAAng);
      d += dDot(row + kRowJA, row + kRowWJA) + dDot(row + kRowJAAng, row + kRowWJAAng);
    }
    if (ib >= 0) {
      float m = invMass[ib];
      for (int k = 0; k < 3; ++k) row[kRowWJB + k] = m * row[kRowJB + k];
      dMultiply0_331(row + kRowWJBAng, worldInvInertia + ib * 12, row + kRowJBAng);
      d += dDot(row + kRowJB, row + kRowWJB) + dDot(row + kRowJBAng, row + kRowWJBAng);
    }
    float k = 1.0f / d;
    for (int i = 0; i < 3; ++i) {
      row[kRowJA + i] *= k;
      row[kRowJAAng + i] *= k;
      row[kRowJB + i] *= k;
      row[kRowJBAng + i] *= k;
    }
    row[kRowRhs] *= k;
    row[kRowCFMTerm] = k * cfm[r];
    // The warm-start multipliers are pushed into the correction so the iterations start from them.
    float l = lambda[r];
    if (ia >= 0) {
      float* vc = velocityCorrection + ia * 8;
      for (int i = 0; i < 3; ++i) {
        vc[i] += l * row[kRowWJA + i];
        vc[4 + i] += l * row[kRowWJAAng + i];
      }
    }
    if (ib >= 0) {
      float* vc = velocityCorrection + ib * 8;
      for (int i = 0; i < 3; ++i) {
        vc[i] += l * row[kRowWJB + i];
        vc[4 + i] += l * row[kRowWJBAng + i];
      }
    }
  }
}

void SSolverInstance::computeConstrainedVelocities(int first, int last) {
  // Each row reads the correction already updated by the rows before it in the same sweep.
  for (int it = 0; it < iterations; ++it) {
    for (int r = first; r < last; ++r) {
      float* row = rows + r * kRowFloats;
      int ia = rowInt(row + kRowBodyA), ib = rowInt(row + kRowBodyB);
      int f = rowInt(row + kRowFriction);
      float lo = row[kRowLo], hi = row[kRowHi];
      // A friction row is bounded by its linked row's current multiplier: hi 0.5 with a multiplier
      // of 4 gives -2 .. 2.
      if (f >= 0) {
        hi = std::fabs(hi * lambda[f]);
        lo = -hi;
      }
      float old = lambda[r];
      float delta = row[kRowRhs] - old * row[kRowCFMTerm];
      if (ia >= 0) {
        const float* vc = velocityCorrection + ia * 8;
        delta -= dDot(row + kRowJA, vc) + dDot(row + kRowJAAng, vc + 4);
      }
      if (ib >= 0) {
        const float* vc = velocityCorrection + ib * 8;
        delta -= dDot(row + kRowJB, vc) + dDot(row + kRowJBAng, vc + 4);
      }
      // The clamped change, not the raw one, goes into both bodies' corrections.
      float nw = old + delta;
      if (nw < lo) nw = lo;
      if (nw > hi) nw = hi;
      lambda[r] = nw;
      float dl = nw - old;
      if (ia >= 0) {
        float* vc = velocityCorrection + ia * 8;
        for (int i = 0; i < 3; ++i) {
          vc[i] += dl * row[kRowWJA + i];
          vc[4 + i] += dl * row[kRowWJAAng + i];
        }
      }
      if (ib >= 0) {
        float* vc = velocityCorrection + ib * 8;
        for (int i = 0; i < 3; ++i) {
          vc[i] += dl * row[kRowWJB + i];
          vc[4 + i] += dl * row[kRowWJBAng + i];
        }
      }
    }
  }
}

void SSolverInstance::velocityUpdate() {
  for (int i = 0; i < bodyCount; ++i) {
    dxBody* b = bodies[i];
    const float* u = unconstrainedVel + i * 8;
    const float* vc = velocityCorrection + i * 8;
    for (int k = 0; k < 3; ++k) {
      // With no rows, the correction is left out.
      b->linearVel[k] = u[k] + (rowCount ? vc[k] : 0.0f);
      b->angularVel[k] = u[4 + k] + (rowCount ? vc[4 + k] : 0.0f);
    }
  }
  for (int c = 0; c < constraintCount; ++c) {
    dxJoint* j = constraints[c];
    int fr = firstRow[c];
    int nr = rowInfo[c].rowCount;
    // Up to six multipliers go back to the joint to warm-start the next step.
    for (int k = 0; k < nr && k < 6; ++k) j->lambda[k] = lambda[fr + k];
    if (!j->feedback) continue;
    JointFeedback* fb = j->feedback;
    // Feedback is added to what the joint already holds; it is not cleared here.
    for (int k = 0; k < nr; ++k) {
      const float* row = rows + (fr + k) * kRowFloats;
      float l = lambda[fr + k];
      for (int i = 0; i < 3; ++i) {
        fb->f1[i] += l * row[kRowWJA + i];
        fb->t1[i] += l * row[kRowWJAAng + i];
        fb->f2[i] += l * row[kRowWJB + i];
        fb->t2[i] += l * row[kRowWJBAng + i];
      }
    }
  }
}

void SSolverInstance::stepBodies() {
  for (int i = 0; i < bodyCount; ++i) {
    dxBody* b = bodies[i];
    float lim = b->linearVelLimit;
    for (int k = 0; k < 3; ++k) {
      float v = b->linearVel[k];
      // Linear components under 0.01 are zeroed, and each is clamped to plus or minus
      // linearVelLimit.
      if (std::fabs(v) < 0.01f) v = 0.0f;
      if (v > lim) v = lim;
      if (v < -lim) v = -lim;
      b->linearVel[k] = v;
    }
    if (!b->firstJoint) limitAngularSpeed(b);
    for (int k = 0; k < 3; ++k)
      if (std::fabs(b->angularVel[k]) < 0.001f) b->angularVel[k] = 0.0f;
    dxStepBody(b, step * b->timeFactor);
    // Force and torque are cleared for the next step.
    dZero3(b->force);
    dZero3(b->torque);
  }
}

static float sinc(float theta) {
  // Near zero the series 1 - θ²/6 avoids dividing 0 by 0.
  if (std::fabs(theta) < 0.0001f) return 1.0f - theta * theta / 6.0f;
  return std::sin(theta) / theta;
}

void dxStepBody(dxBody* b, float h) {
  for (int k = 0; k < 3; ++k) b->position[k] += h * b->linearVel[k];
  float* q = b->quaternion;
  const float* w = b->angularVel;
  // Finite rotation turns the quaternion exactly: θ = |w| h/2 and q2 = (cos θ, w h/2 sinc θ). With
  // an axis set, only w's part along that axis is turned exactly and the rest goes through a
  // first-order step.
  if (b->flags & kBodyFiniteRotation) {
    float irv[3];
    float h2 = h * 0.5f;
    float q2[4], r[4];
    if (b->flags & kBodyFiniteRotationAxis) {
      const float* ax = b->finiteRotationAxis;
      float k = dDot(ax, w);
      float wa[3] = {k * ax[0], k * ax[1], k * ax[2]};
      for (int i = 0; i < 3; ++i) irv[i] = w[i] - wa[i];
      float theta = k * h2;
      float s = h2 * sinc(theta);
      q2[0] = std::cos(theta);
      q2[1] = wa[0] * s;
      q2[2] = wa[1] * s;
      q2[3] = wa[2] * s;
      dQMultiply0(r, q2, q);
      for (int i = 0; i < 4; ++i) q[i] = r[i];
      float dq[4];
      dWtoDQ(irv, q, dq);
      for (int i = 0; i < 4; ++i) q[i] += h2 * dq[i];
    } else {
      float theta = sqrtfWii(dLengthSq(w)) * h2;
      float s = h2 * sinc(theta);
      q2[0] = std::cos(theta);
      q2[1] = w[0] * s;
      q2[2] = w[1] * s;
      q2[3] = w[2] * s;
      dQMultiply0(r, q2, q);
      for (int i = 0; i < 4; ++i) q[i] = r[i];
    }
  } else {
    float dq[4];
    dWtoDQ(w, q, dq);
    for (int i = 0; i < 4; ++i) q[i] += h * dq[i];
  }
  // Normalising keeps q a unit quaternion before the rotation matrix is rebuilt.
  Normalize4(q);
  dQtoR(q, b->rotation);
  b->rotation[3] = b->rotation[7] = b->rotation[11] = 0.0f;
}
