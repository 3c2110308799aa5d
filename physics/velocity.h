#pragma once
// SSolverInstance: one run of the iterative velocity solver over every
// enabled body of a world step (projected Gauss-Seidel, warm-started).
//
// Row record, 32 floats in eight groups of four:
//   0 JA linear (3), body A index     4 JA angular (3), body B index (-1 none)
//   8 JB linear (3), run length      12 JB angular (3), friction row (-1 none)
//  16 wJA linear (3), hi             20 wJA angular (3), lo
//  24 wJB linear (3), rhs            28 wJB angular (3), scaled CFM term
// w marks inverse-mass (linear) and world-inverse-inertia (angular) weighted
// Jacobians; the integer slots hold int32 values bit for bit.
// All arrays live in one 128-byte-aligned MEM2 block owned by the instance.

#include <cstdint>

#include "physics/rigid_body.h"

struct dxJointContact;

enum : int {
  kRowJA = 0, kRowBodyA = 3, kRowJAAng = 4, kRowBodyB = 7, kRowJB = 8, kRowRunLength = 11,
  kRowJBAng = 12, kRowFriction = 15, kRowWJA = 16, kRowHi = 19, kRowWJAAng = 20, kRowLo = 23,
  kRowWJB = 24, kRowRhs = 27, kRowWJBAng = 28, kRowCFMTerm = 31, kRowFloats = 32,
};

struct SSolverRowInfo {
  int32_t rowCount;
  int32_t unboundedRows;
  int32_t typeNumber;
  int32_t recordSize;
};

struct SSolverInstance {
  int32_t bodyCount;
  int32_t constraintCount;
  int32_t contactCount;
  dxBody** bodies;
  dxJoint** constraints;
  int32_t rowCount;
  SSolverRowInfo* rowInfo;
  int32_t* firstRow;
  float* rows;
  float* lambda;
  float* worldInvInertia;      // 12 per body
  float* unconstrainedVel;     // 8 per body: linear, spare, angular, spare
  float* velocityCorrection;   // 8 per body
  float* cfm;
  float* invMass;
  float erp, cfmWorld;
  float step, invStep;
  dVector3 gravity;
  dxWorld* world;
  int32_t iterations;
  void* block;
  int32_t blockSize;

  void setup(dxWorld* world, dxBody* const* bodies, int bodyCount, dxJoint* const* joints, int jointCount,
             dxJointContact* const* contacts, int contactCount, float step);
  void runSolver();
  void freeMemory();

  void computeUnconstrainedVelocities();
  void computeJacobianArray(int first, int last);
  void computeConstrainedVelocities(int first, int last);
  void velocityUpdate();
  void stepBodies();
};

void dxStepBody(dxBody* body, float h);

inline int32_t rowInt(const float* cell) { int32_t v; __builtin_memcpy(&v, cell, 4); return v; }
inline void setRowInt(float* cell, int32_t v) { __builtin_memcpy(cell, &v, 4); }
