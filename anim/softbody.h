#pragma once
// Soft bodies (ragdolls): chosen bones of an instance become rigid bodies of
// the physics joined by joints. The ".sbs" setup file (folder "skeletal",
// through the bone-simulation setup cache) names the bones and their shapes,
// joints, limits and masses; at most 32 bones and 10 welded pairs.

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"

class CInStream;
class String;
struct dxBody;
struct dxGeom;
struct dxJoint;

class CSoftBodyBone {
public:
  void reset();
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
  int32_t pinned = 0;
  int32_t motorOn = 0;
  float fixedJointParameters[2] = {0.5f, 0.1f};
};

struct SWeldedPair {
  char first[24] = "";
  char second[24] = "";
};

// not yet built: set-up over the physics, starting, stepping, the rest
// queries and the tween back to the animation; the setup file is read.
class CSoftBodySim {
public:
  static constexpr int kMaxBodies = 32;
  static constexpr int kMaxPairs = 10;
  static int currentVersion;  // of the soft-body file read last

  CSoftBodySim() = default;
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

  int32_t bodyCount = 0;
  CSoftBodyBone* bones[kMaxBodies] = {};
  int32_t pairCount = 0;
  SWeldedPair* pairs[kMaxPairs] = {};
  int32_t active = 0;
  bool selfCollide = true;
  int32_t attached = 0;
  uint32_t collideBits = 0x2010D7;
};
