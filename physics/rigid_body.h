#pragma once
// Worlds, bodies, joints and joint groups: the records at the bottom of the
// rigid-body engine and the flat operations that create and drive them.
// Units: feet, seconds, radians, mass units of 1000 lb; +y up.
//
// Invariants:
// - A world's body list (firstBody, bodyCount) holds every body of the world,
//   newest first; prevLink of a body is the address of the pointer holding it.
// - The enabled list (firstEnabledBody, enabledBodyCount) holds exactly the
//   bodies without kBodyDisabled; a locked body is always disabled.
// - A joint's node[0] holds its first body and is threaded into the second
//   body's joint list; node[1] holds the second body and is threaded into the
//   first body's list. Walking a body's list yields the other body (null for
//   the static world). Contact joints are never linked into these lists.
// Nothing here is thread-safe; lockCount is a nesting counter only.

#include <cstdint>

#include "physics/mass.h"
#include "physics/object_stack.h"

class CActor;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxJointContactGroup;
struct dxWorld;

// ---------------------------------------------------------------- bodies

enum : uint32_t {
  kBodyFiniteRotation = 0x1,
  kBodyFiniteRotationAxis = 0x2,
  kBodyDisabled = 0x4,
  kBodyInputThisFrame = 0x10,
  kBodyLocked = 0x20,
  kBodyHeavyStack = 0x40,
};

enum ESimFidelity : int32_t { eSimFidelityLow = 0, eSimFidelityNormal = 1, eSimFidelityHigh = 2 };

struct dxJointNode {        // one per joint end, threaded into a body's joint list
  dxJoint* joint;
  dxBody* body;             // the other body (null: the static world)
  dxJointNode* next;
};

struct dxContactNode {      // threaded into a body's contacts lists
  dxContactNode* next;
  dxJointContactGroup* group;
};

typedef void (*dxBodyMovedCallback)(void* context);
typedef void (*dxBodyDerivativeCallback)(void* context, float* forceOut, float* torqueOut, float dt);

struct dxBody {
  dxWorld* world;
  dxBody* nextBody;
  dxBody** prevLink;
  int32_t tag;                   // island mark; solver index during a run
  dxBody* prevEnabled;
  ESimFidelity fidelity;         // 2: at least 100 solver iterations
  float timeFactor;              // multiplier of the step for this body
  dxContactNode* previousContacts;
  uint32_t flags;
  dxJointNode* firstJoint;
  dMatrix3 rotation;
  dVector3 position;             // centre of mass, feet
  dVector3 lastPosition;
  dxBody* nextEnabled;
  float invMass;
  dxGeom* firstGeom;
  dxContactNode* contacts;       // this step's contact records
  int32_t islandIndex;
  float autoDisableTimer;        // 1 awake; the island sleeps when it reaches 0
  float gravityScale;
  Mass mass;
  dMatrix3 invInertia;           // body axes
  dQuaternion quaternion;
  dVector3 linearVel, angularVel;
  dVector3 force, torque;        // consumed by the next solver step
  dVector3 externalForce, externalTorque;   // act every step of a frame
  dVector3 finiteRotationAxis;
  dVector3 lastLinearVel, lastAngularVel;
  float angularVelLimit;         // rad/s, on the length: applied after the solve, or before it for a jointed body
  float linearVelLimit;          // ft/s, per component
  CActor* actor;
  void* notifyContext;
  dxBodyMovedCallback notifyMovedCallback;
  dxBodyDerivativeCallback derivativeCallback;
};

struct dxWorld {
  dxBody* firstBody;
  dxJoint* firstJoint;           // non-contact joints, newest first
  int32_t bodyCount;
  int32_t jointCount;
  dVector3 gravity;              // ft/s^2
  float erp;
  float cfm;
  dxBody* firstEnabledBody;
  int32_t enabledBodyCount;
  int32_t contactCount;          // contact joints made since the last step
  int32_t lockCount;
};

// ---------------------------------------------------------------- joints

struct JointFeedback {
  dVector3 f1, t1, f2, t2;       // force and torque on the first, then the second body
};

struct dxJoint;

struct dxJointInfo1 {
  int32_t rowCount;              // 0-6
  int32_t unboundedRows;
};

struct dxJointInfo2 {
  float fps;                     // 1 / step
  float erp;
  float *jLin1, *jAng1, *jLin2, *jAng2;   // row i at i * rowStride, 3 floats each
  int32_t rowStride;             // floats
  float* rhs;
  float* cfm;
  float *lo, *hi;
  int32_t* frictionIndex;
};

struct dxJointVtable {
  int32_t size;                                   // bytes of a joint of the type
  void (*init)(dxJoint* joint);                   // may be null
  void (*getInfo1)(dxJoint* joint, dxJointInfo1* info);
  void (*getInfo2)(dxJoint* joint, dxJointInfo2* info);
  int32_t typeNumber;
};

enum : int32_t {
  kJointTypeBall = 1,
  kJointTypeHinge = 3,
  kJointTypeSlider = 4,
  kJointTypeContact = 5,
  kJointTypeUniversal = 6,
  kJointTypeHinge2 = 7,
  kJointTypeFixed = 8,
  kJointTypeAMotor = 9,
  kJointTypeLMotor = 10,
};

enum : int32_t { kJointInGroup = 1, kJointReversed = 2, kJointDisabled = 8 };

struct dxJoint {
  dxWorld* world;
  dxJoint* next;
  dxJoint** prevLink;
  int32_t tag;                   // island mark
  const dxJointVtable* vtable;
  int32_t flags;
  dxJointNode node[2];
  JointFeedback* feedback;
  float erp;                     // own values, < 0: the world's (ball and fixed only)
  float cfm;
  float lambda[6];               // forces of the first six rows in the last step
  CActor* actor;
};

// Parameter numbers of the limit-and-motor blocks; + 0x100 / + 0x200 select
// the second and third axis of joints with several blocks.
enum : int32_t {
  dParamLoStop = 0,
  dParamHiStop = 1,
  dParamVel = 2,
  dParamFMax = 3,
  dParamFudgeFactor = 4,
  dParamBounce = 5,
  dParamCFM = 6,
  dParamStopERP = 7,
  dParamStopCFM = 8,
  dParamSuspensionERP = 9,
  dParamSuspensionCFM = 10,
};

struct dxJointLimitMotor {
  float velocity;                // rad/s or ft/s
  float maxForce;                // 0: motor off
  float loStop, hiStop;          // radians or feet
  float fudgeFactor;             // [0, 1]
  float normalCFM;
  float stopERP;
  float stopCFM;
  float bounce;
  int32_t limitState;            // 0 free, 1 at the low stop, 2 at the high stop
  float limitError;

  void init(const dxWorld* world);
  void set(int number, float value);
  float get(int number) const;   // 0 for unknown numbers
  bool testRotationalLimit(float angle);   // limit test with the error wrapped
  int addLimot(dxJoint* joint, dxJointInfo2* info, int row, const float* ax1, int rotational);
};

// ---------------------------------------------------------------- contacts

struct dxJointGroup {
  int32_t jointCount;
  dxObjectStack* currentStack;
  dxObjectStack* stackA;
  dxObjectStack* stackB;
};

// ---------------------------------------------------------------- operations

dxWorld* WorldCreate();
void WorldDestroy(dxWorld* world);
void WorldSetGravity(dxWorld* world, float x, float y, float z);
void WorldSetERP(dxWorld* world, float erp);
void WorldSetCFM(dxWorld* world, float cfm);

dxBody* BodyCreate(dxWorld* world);
void BodyDestroy(dxBody* body);
void BodySetPosition(dxBody* body, float x, float y, float z);
void BodySetRotation(dxBody* body, const float* R);
const float* BodyGetPosition(const dxBody* body);
const float* BodyGetRotation(const dxBody* body);
const float* BodyGetLinearVel(const dxBody* body);
const float* BodyGetAngularVel(const dxBody* body);
const float* BodyGetLastLinearVel(const dxBody* body);
void BodyGetAvgLinearVel(const dxBody* body, float* out);
void BodyGetAvgAngularVel(const dxBody* body, float* out);
void BodyGetPointVel(const dxBody* body, float x, float y, float z, float* out);
void BodyGetLastPointVel(const dxBody* body, float x, float y, float z, float* out);

void BodySetLinearVel(dxBody* body, float x, float y, float z);
void BodySetAngularVel(dxBody* body, float x, float y, float z);
void BodyAngularVelDamp(dxBody* body, float a, float b);
void BodyAddDrag(dxBody* body, float k);   // k: retention factor
void BodySetAngularVelLimit(dxBody* body, float v);
void BodySetLinearVelLimit(dxBody* body, float v);
void BodySetMass(dxBody* body, const Mass* mass);
void BodyGetMass(const dxBody* body, Mass* out);
float BodyGetMassValue(const dxBody* body);

void BodyAddForce(dxBody* body, float x, float y, float z);
void BodyAddTorque(dxBody* body, float x, float y, float z);
void BodyAddForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz);
void BodyAddExternalForce(dxBody* body, float x, float y, float z);
void BodyAddExternalTorque(dxBody* body, float x, float y, float z);
void BodyAddExternalForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz);
void BodySetForce(dxBody* body, float x, float y, float z);
void BodySetTorque(dxBody* body, float x, float y, float z);

void BodyEnable(dxBody* body);
void BodyEnableNoTest(dxBody* body);
void BodyEnableAlreadyLocked(dxBody* body);
void BodyDisable(dxBody* body);
void BodyDisableAlreadyLocked(dxBody* body);
int BodyIsEnabled(const dxBody* body);
void BodyLock(dxBody* body);
void BodyUnlock(dxBody* body);
int BodyIsLocked(const dxBody* body);
int BodyIsAutoDisableCandidate(const dxBody* body);
void BodyInputNextFrame(dxBody* body);
void BodySetAutoDisableTimerToMax(dxBody* body);
int BodyGetPrevContactCount(const dxBody* body);
void BodySetFiniteRotationMode(dxBody* body, int on);
void BodySetFiniteRotationAxis(dxBody* body, float x, float y, float z);
void BodySetFidelity(dxBody* body, ESimFidelity fidelity);
void BodySetActor(dxBody* body, CActor* actor);
void BodySetNotifyContext(dxBody* body, void* context);
void BodySetNotifyMovedCallback(dxBody* body, dxBodyMovedCallback callback);
void BodySetDerivativeCallback(dxBody* body, dxBodyDerivativeCallback callback);
void BodySetGravityScale(dxBody* body, float scale);
void BodySetTimeFactor(dxBody* body, float factor);

void JointInit(dxWorld* world, dxJoint* joint);
dxJoint* createJoint(dxWorld* world, dxJointGroup* group, const dxJointVtable* type);
void JointDestroy(dxJoint* joint);
void JointAttach(dxJoint* joint, dxBody* b1, dxBody* b2);
int JointGetType(const dxJoint* joint);
dxBody* JointGetBody(const dxJoint* joint, int index);
void JointEnable(dxJoint* joint);
void JointDisable(dxJoint* joint);
int JointIsEnabled(const dxJoint* joint);
void JointSetActor(dxJoint* joint, CActor* actor);
void JointSetFeedback(dxJoint* joint, JointFeedback* feedback);
int AreConnectedExcluding(const dxBody* b1, const dxBody* b2, int type);
void removeJointReferencesFromAttachedBodies(dxJoint* joint);

dxJointGroup* JointGroupCreate(int maxSize);
void JointGroupEmpty(dxJointGroup* group);
void JointGroupClear(dxJointGroup* group);
void JointGroupDestroy(dxJointGroup* group);
// Room for one block of `size` bytes that is not a createJoint joint (the
// contact blocks of a step); marks the current stack so it is never walked.
void* JointGroupAllocRaw(dxJointGroup* group, int size);
