#pragma once
// Soft bodies (ragdolls): chosen bones of an instance become rigid bodies of
// the physics joined by joints. The ".sbs" setup file (folder "skeletal",
// through the bone-simulation setup cache) names the bones and their shapes,
// joints, limits and masses; at most 32 bones and 10 welded pairs.

#include <cstdint>

#include "core/matrix.h"
#include "core/time_factor.h"
#include "core/vector.h"

class CActor;
class CCollisionInfo;
class CDeformableModelInstance;
class CInStream;
class CSkeleton;
class String;
struct SPoseBone;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxSpace;
struct dxWorld;
typedef void (*dxGeomContactCallback)(void* context, const struct dxJointContactGroup* group);

class CSoftBodyBone {
public:
  CSoftBodyBone() = default;
  ~CSoftBodyBone() { destroyPhysics(); }
  CSoftBodyBone(const CSoftBodyBone&) = delete;
  CSoftBodyBone& operator=(const CSoftBodyBone&) = delete;

  void reset();
  // A body, geom, joint and angular motor for whichever of them is missing;
  // existing geoms are resized to the current sizes.
  void createBodyAndJoints(dxWorld* world, dxSpace* space);
  // Model rotation and position from the instance's current pose.
  void pose(CDeformableModelInstance& instance);
  // pose, then the world pose for the owner at P with orientation M.
  void place(CDeformableModelInstance& instance, const CVector& P, const CMatrix& M);
  // Writes the body's pose back into the instance (pinned: the reverse).
  void process(float dt, CDeformableModelInstance& instance, const CVector& P, const CMatrix& M);
  void setBoxMass();
  void destroyPhysics();
  // The value lines of one bone for the file version (the name line read by the caller).
  void load(CInStream& in, int version);

  CVector modelPosition{0, 0, 0};
  CMatrix modelRotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  CVector worldPosition{0, 0, 0};
  CMatrix worldRotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  CVector tipOffset{0, 0, 0};
  float tipLength = 0.0f;
  char name[24] = "";
  int32_t bone = -1;
  int32_t parentBone = -1;
  float limits[3][2] = {{9999.9f, -9999.9f}, {9999.9f, -9999.9f}, {9999.9f, -9999.9f}};  // radians, low and high
  CSoftBodyBone* parentSoftBone = nullptr;
  dxBody* body = nullptr;
  dxGeom* geom = nullptr;
  dxJoint* joint = nullptr;
  dxJoint* angularMotor = nullptr;
  CVector bodyOffset{0, 0, 0};
  float sizes[3] = {0.5f, 0.5f, 0.0f};
  float mass = 16.0f;           // pounds
  int32_t jointType = 0;        // 0 ball, 1 hinge, 2 universal, 3 fixed, else slider
  int32_t hingeAxis = 1;        // 0 the body's x axis, 1 its y axis
  int32_t shape = 0;            // 0 box, 1 sphere, 2 capsule, else cylinder
  float collideOffTimer = 0.0f;
  uint32_t savedCollideBits = 0;
  CVector savedWorldPosition{0, 0, 0};
  CMatrix savedWorldRotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  int32_t pinned = 0;
  int32_t motorOn = 0;
  float fixedJointParameters[2] = {0.5f, 0.1f};
};

struct SWeldedPair {
  SWeldedPair() = default;
  ~SWeldedPair();
  SWeldedPair(const SWeldedPair&) = delete;
  SWeldedPair& operator=(const SWeldedPair&) = delete;
  int32_t firstIndex = -1;
  int32_t secondIndex = -1;
  char first[24] = "";
  char second[24] = "";
  dxJoint* joint = nullptr;
};

// Main thread only: process and startSBS share static pose buffers.
class CSoftBodySim {
public:
  static constexpr int kMaxBodies = 32;
  static constexpr int kMaxPairs = 10;
  static int currentVersion;  // of the soft-body file read last

  CSoftBodySim();
  ~CSoftBodySim() { reset(); }
  CSoftBodySim(const CSoftBodySim&) = delete;
  CSoftBodySim& operator=(const CSoftBodySim&) = delete;

  void reset();
  // The ".sbs" text of `name` through the setup-file cache; false with the
  // error when it is missing or holds more bones or pairs than a soft body can.
  bool load(const char* name, String& error);
  // Parses the text; false (the soft body left empty) past the limits.
  bool load(CInStream& in, String& error);
  bool isSBSActive() const { return active != 0; }
  bool isTweeningActive() const { return tweenActive != 0; }

  // Builds the bodies in the world and space given (the physics' own for
  // null); false with "Bone '%s' not found in skeleton." before building.
  bool setup(CDeformableModelInstance& instance, String& error, dxWorld* world = nullptr,
             dxSpace* space = nullptr);
  void findParentSim(const CSkeleton& skeleton);
  void attachJoints(CDeformableModelInstance& instance, const CVector& P, const CMatrix& M, bool keepVelocities);
  // impulse in the owner's frame; location in body space.
  void startSBS(CActor* actor, CDeformableModelInstance& instance, const CVector& P, const CMatrix& M,
                const CVector* impulse, const CVector* location, int keepPose);
  void process(float dt, CDeformableModelInstance& instance, const CVector* unused, const CVector& P,
               const CMatrix& M, int lock, int keepPose);
  void processBonesim(float dt, CDeformableModelInstance& instance, const CVector* unused, const CVector& P,
                      const CMatrix& M);
  void stopSBS();
  float tweenToAnimation(int animation, float startFrame, float duration);
  bool isSBSAtRest() const;
  bool isSBSNearRest() const;
  CVector getDelta();
  float getMass(bool all) const;
  void setSelfCollide(bool on);
  void maskCollideBits(uint32_t andMask, uint32_t orMask);
  void setCollideWithHero(bool on) { collideWithHero = on; }
  void setNotifyContactCallback(dxGeomContactCallback callback, void* context);
  void setActor(CActor* actor);
  dxBody* getClosestBodyToPoint(const CVector& point) const;
  bool collideWithPart(CCollisionInfo& query, int part);

  int32_t bodyCount = 0;
  CSoftBodyBone* bones[kMaxBodies] = {};
  int32_t pairCount = 0;
  SWeldedPair* pairs[kMaxPairs] = {};
  int32_t active = 0;
  bool selfCollide = true;
  int32_t attached = 0;
  uint32_t collideBits = 0x2010D7;
  int32_t tweenActive = 0;
  int32_t tweenAnimation = 0;
  float tweenStartFrame = 0.0f;
  float tweenElapsed = 0.0f;
  float tweenDuration = 0.0f;
  float restTimer = 0.0f;
  bool collideWithHero = false;
  dxWorld* world = nullptr;
  dxSpace* space = nullptr;
  CLocalTimeFactor localTimeFactor;

private:
  void disableAll(bool geoms);
  void setCollideBitsOnGeoms();
};
