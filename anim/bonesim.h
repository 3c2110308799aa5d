#pragma once
// The texts of the bone simulations' setup files (cloth ".jug" and soft-body
// ".sbs", folder "skeletal"), kept once per level whether they came from the
// disc or from "_jug"/"_sbs" package chunks, and handed out as memory
// streams for the simulations to parse.
//
// Chunk (little-endian): header version 1 (int32), text size N (int32), the
// N bytes of the file's text.
//
// Table invariant: entries [0, usedCount) are taken, in the order they were
// filled; an entry whose loose file read short has no name (nothing finds
// it) and no text; entries are freed only all together by reset.

#include <cstdint>

#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"
#include "anim/bone_set.h"

class CInStream;
class CInStreamMemory;
class CDeformableModelInstance;
class String;

class CSkeletalSimFileCache {
public:
  static constexpr int kMaxEntries = 64;
  static constexpr int kNameSize = 64;
  static constexpr int32_t kPackageVersion = 1;
  static const char* const kBoneSimDirectory;  // "skeletal"

  struct SEntry {
    char* text = nullptr;  // MEM2
    int32_t size = 0;      // bytes of text
    char name[kNameSize] = "";
  };

  // Opens `stream` over the cached text of `name`, reading "skeletal\<name>"
  // first when it is not cached. False with the error when the file is
  // missing, does not open or reads short (the entry then keeps no text).
  static bool cache(const char* name, CInStreamMemory& stream, String& error);
  static void reset();
  static void addPackageLoadHandlers();
  // "_jug" and "_sbs" chunks; the chunk name is the file name.
  static void packageHandler(int32_t tag, const char* name, CInStream& stream);

  static int usedCount;
  static SEntry entries[kMaxEntries];
};

// One simulated bone of a cloth: its tip, a fixed offset from the bone's
// origin in the bone's space, moves as a point (body space, feet, seconds).
struct SCollideBone;

struct SBoneSim {
  static constexpr int kMaxLinks = 8;

  void reset();
  // One bone line of the given file version (names come from the caller).
  void load(CInStream& in, int version);
  // Binds to a bone of the instance (fatal for an index outside it).
  void setup(CDeformableModelInstance& instance, int bone);
  // One step: dt seconds; motion is the owner's move over the frame (body
  // space); orientation's columns are the body axes in the world.
  void process(float dt, CDeformableModelInstance& instance, const CVector* motion, SCollideBone* collideBones,
               int collideCount, const CVector* position, const CMatrix* orientation, int groundMode);

  CVector tip{0, 0, 0};
  CVector velocity{0, 0, 0};
  CVector boneOrigin{0, 0, 0};
  CVector previousTip{0, 0, 0};
  float stiffness = 0.0f;
  float damping = 0.98f;
  float gravity = 32.0f;            // feet per second squared, downwards
  float coupling = 0.01f;           // body-motion coupling
  int32_t collide = 0;
  float tipRadius = 0.0625f;
  float groundFriction = 0.5f;
  float spareFloat = 0.75f;
  int32_t angleLimitsOn = 0;
  int32_t segmentCollisionsOn = 0;
  float segmentRadius = 0.0625f;
  int32_t verlet = 0;
  CVector tipOffset{0, 0, 0};
  float tipLength = 0.0f;
  char boneName[32] = "";
  int32_t boneIndex = -1;
  int32_t parentBoneIndex = -1;
  int32_t spareInt = 0;
  float firstLimit[2] = {-9999.9f, 9999.9f};   // pitch minimum, maximum (radians)
  float secondLimit[2] = {-9999.9f, 9999.9f};  // heading minimum, maximum
  int32_t linkCount = 0;
  SBoneSim* links[kMaxLinks] = {};
  float linkLengths[kMaxLinks] = {};
  SBoneSim* parentSim = nullptr;
  CQuat rootOrientation{1, 0, 0, 0};
};

// A capsule on a bone that cloth tips avoid.
struct SCollideBone {
  char boneName[32] = "";
  float radius[2] = {0, 0};       // half-axes of the cross-section along local x and y
  float averageRadius = 0.0f;
  CVector offset{0, 0, 0};
  CEulerAngles angles{0, 0, 0};   // pitch, heading, bank
  float lengthOverride = 0.0f;    // used when above 0
  int32_t boneIndex = -1;
  float length = 0.0f;
  CXForm local{};                 // capsule relative to its bone
  CXForm bodyToCapsule{};         // rotation part only
  CVector originInBody{0, 0, 0};
};

struct SClothLink {
  int32_t first = -1, second = -1;  // simulated-bone indices
  float length = 0.0f;
  char firstName[32] = "";
  char secondName[32] = "";
};

// Capsule test of a body-space point with a radius: true when the point was
// inside and has been moved onto the capsule's surface.
bool clothCapsulePush(const SCollideBone& capsule, CVector& point, float radius);

// Secondary motion of chosen bones (hair, skirts, tails): each bone's tip is
// a point pulled towards its animated place, under gravity, kept at its
// bone's length, within reach of its links, out of collide bones and above
// the ground; the bone is then turned towards it.
class CClothSim {
public:
  static int currentVersion;  // of the cloth file read last

  CClothSim() { groundHeight = -999.9f; }
  ~CClothSim() { reset(); }
  CClothSim(const CClothSim&) = delete;
  CClothSim& operator=(const CClothSim&) = delete;

  void reset();
  // The ".jug" text of `name` through the setup-file cache.
  bool load(const char* name, String& error);
  // Parses the text; a line that does not match leaves its fields as they
  // were. Counts beyond what the text can hold are read as none.
  void load(CInStream& in);
  bool setup(CDeformableModelInstance& instance, String& error);
  void pump() { activity = 1.0f; }
  void setWorldGroundHeight(float height) { groundHeight = height; }
  // One step; dt is held to [1/60, 1/30] seconds. Ground mode 1 tests the
  // ground in body space, 2 in the world with the owner's place.
  void process(float dt, CDeformableModelInstance& instance, const CVector* motion, const CVector* position,
               const CMatrix* orientation, int groundMode);
  // n steps of dt / n, blending from the saved pose to the animation's.
  void process(float dt, int steps, CDeformableModelInstance& instance, const CVector* motion,
               const CVector* position, const CMatrix* orientation, int groundMode);
  void applyForceToLocation(const CVector& location, const CVector& force);
  void applyForceToSystem(const CVector& force, bool randomize);

  int32_t collideBoneCount = 0;
  SCollideBone* collideBones = nullptr;
  int32_t linkCount = 0;
  SClothLink* links = nullptr;
  int32_t boneSimCount = 0;
  SBoneSim* boneSims = nullptr;
  int32_t spareInt = 0;
  SPoseBone* savedPose = nullptr;  // the instance's pose after the last frame
  int32_t boneCount = 0;
  float groundHeight;
  float linkScale = 1.0f;
  float activity = 1.0f;  // seconds; the cloth sleeps at 0
};

// The cloth a model's appearance asks for: `sim` is created when missing
// (out of memory is fatal, the report naming `caller`), then the model's
// ".jug" text is loaded and set up on the model. False, with the reason in
// `error`, when either step fails.
bool setupModelCloth(CClothSim*& sim, CDeformableModelInstance& instance, const char* caller, String& error);
// One frame of a cloth by its fidelity: 1 one step, 2 two half steps, 3 one
// step of two blended sub-steps; any other fidelity is fatal. `motion` is
// the owner's move since the last frame in its body axes.
void stepClothByFidelity(CClothSim& sim, int fidelity, float dt, CDeformableModelInstance& instance,
                         const CVector& motion, const CVector* position, const CMatrix* orientation, int groundMode);
