#pragma once
// SJointData: the script's joint description, a value record that scripts
// construct in their own memory and hand to a physical object's addJoint.
// The layout is the script's: 48 bytes, members at 0, 4, 16, 20, 24, 28, 32
// and 44, native byte order; the actor is a 4-byte script object reference.
// Natives read and write the record in script memory through copies.

#include <cstddef>
#include <cstdint>

enum EPhysicsJointType : int32_t {
  ePhysicsJointBasic = 0,
  ePhysicsJointUniversal = 1,
  ePhysicsJointBall = 2,
  ePhysicsJointHinge = 3,
  ePhysicsJointSlider = 4,
  ePhysicsJointFixed = 5,
  ePhysicsJointHinge2 = 6,
  ePhysicsJointMax = 7,
};

struct SJointData {
  int32_t type;          // EPhysicsJointType; any value is kept
  float axis[3];         // world axis (hinge, slider)
  float loStop;          // hinge: degrees; otherwise the joint's unit
  float hiStop;
  float stopERP;         // fixed joint: its ERP
  float stopCFM;         // fixed joint: its CFM
  float wPos[3];         // world anchor, feet
  uint32_t actor;        // script reference to the other actor; 0: the static world

  static void initClass();
};

static_assert(sizeof(SJointData) == 48);
static_assert(offsetof(SJointData, type) == 0);
static_assert(offsetof(SJointData, axis) == 4);
static_assert(offsetof(SJointData, loStop) == 16);
static_assert(offsetof(SJointData, hiStop) == 20);
static_assert(offsetof(SJointData, stopERP) == 24);
static_assert(offsetof(SJointData, stopCFM) == 28);
static_assert(offsetof(SJointData, wPos) == 32);
static_assert(offsetof(SJointData, actor) == 44);

struct PhysicsJointGlobals {
  static void initClass();   // the script enum EPhysicsJointType
};
