/*
 * Drives a rag doll from a skeleton: a text file describes one physics body per chosen bone, setup
 * binds those bones to the skeleton and builds a body, geom, joint and angular motor for each, and
 * startSBS joins them into a chain posed like the model and wakes them. Each frame process reads
 * the simulated bodies back into the model instance's bones, or holds them to the animation when
 * locked. stopSBS, the rest timer or a tween hand the bones back to animation. CSoftBodySim owns
 * its CSoftBodyBone and SWeldedPair records. The calls must run in the order load, setup,
 * startSBS, then process or processBonesim. Every sim shares the two scratch pose buffers and
 * currentVersion.
 */
#include "physics/softbody.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/bone_set.h"
#include "anim/bonesim.h"
#include "anim/skeleton.h"
#include "anim/skeleton_modelinstance.h"
#include "collision/collide_main.h"
#include "core/bounding_box.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/quaternion.h"
#include "core/stream.h"
#include "core/frame_times.h"
#include "framework/actor.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/primitive_cylinder.h"
#include "physics/rigid_body.h"

// The version of the file read last by any sim; each load overwrites it.
int CSoftBodySim::currentVersion = 0;

namespace {

// The files put a caption line before each value line; this reads one line and throws it away.
void skip(CInStream& in) {
  char caption[256];
  in.getLine(caption, int(sizeof caption));
}

// The index of the first size that the bone's body cannot be built from, or
// -1. A negative edge or radius builds an inside-out geom that lets the
// rag doll fall through the floor; the box mass squares all three sizes
// whatever the shape, so none of them may be infinite or NaN. A size 2 of
// exactly 0 stands for the tip length.
int badSize(const CSoftBodyBone& b) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(b.sizes[i])) return i;
  // Only the box (shape 0) uses size 1; every shape but the sphere (1) uses size 2. A capsule with
  // size 1 of -3 therefore passes.
  const bool usesSize1 = b.shape == 0;
  const bool usesSize2 = b.shape != 1;
  if (b.sizes[0] < 0.0f) return 0;
  if (usesSize1 && b.sizes[1] < 0.0f) return 1;
  if (usesSize2 && b.sizes[2] < 0.0f) return 2;
  return -1;
}

}  // namespace

namespace {

// The category every rag doll geom gets; setSelfCollide toggles the same value 2 in the collide
// bits.
constexpr int kCategory = 2;
constexpr uint32_t kDefaultCollideBits = 0x2010D7;
constexpr int kGroundType = 16;
// startSBS rebuilds the joints when the root has moved more than this many feet across the ground
// from the first body.
constexpr float kHorizontalReplace = 2.0f;
// Joint anchors this far apart, in feet, switch the bone's collisions to bit 2 alone for one
// second.
constexpr float kStretch = 2.0f;
// A root below this height disables every body and geom.
constexpr float kFallOut = -1000.0f;

// Parameter numbers of the joint functions; a second axis adds 256, a third 512.
enum { kLoStop = 0, kHiStop = 1, kVel = 2, kFMax = 3, kBounce = 5, kStopERP = 7, kStopCFM = 8 };

// Scratch poses used by every sim, one at a time: the tween's captured pose and startSBS's saved
// pose.
SPoseBone sbsPose[MAX_BONES];
SPoseBone curPose[MAX_BONES];

// The 3x3 product a·b.
CMatrix mul(const CMatrix& a, const CMatrix& b) {
  CMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// For a rotation this is its inverse; process relies on that to undo M.
CMatrix transposed(const CMatrix& a) {
  CMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

// Puts the columns of c into the rows of a CXForm with no translation, the layout of the
// instance's matrices.
CXForm columnsAsRows(const CMatrix& c) {
  CXForm x;
  x.identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x.m[i][j] = c.m[j][i];
  return x;
}

// The physics keeps rotations as three rows of four; its columns are the body axes, as a CMatrix's.
void toPhysics(const CMatrix& c, float R[12]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[4 * i + j] = c.m[i][j];
    R[4 * i + 3] = 0.0f;
  }
}

// Inverse of toPhysics; the fourth float of each row is dropped.
CMatrix fromPhysics(const float* R) {
  CMatrix c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.m[i][j] = R[4 * i + j];
  return c;
}

// Body axis j in world space.
CVector column(const CMatrix& c, int j) { return CVector(c.m[0][j], c.m[1][j], c.m[2][j]); }

void setBodyPose(dxBody* body, const CVector& p, const CMatrix& r) {
  BodySetPosition(body, p.x, p.y, p.z);
  float R[12];
  toPhysics(r, R);
  BodySetRotation(body, R);
}

// Also clears the force and torque waiting for the next step, so a moved body does not carry
// motion from its old place.
void zeroMotion(dxBody* body) {
  BodySetLinearVel(body, 0, 0, 0);
  BodySetAngularVel(body, 0, 0, 0);
  BodySetForce(body, 0, 0, 0);
  BodySetTorque(body, 0, 0, 0);
}

// Converts the file's pounds into physics mass units; gPhysics must exist.
float lbsToMass(float lbs) { return gPhysics->convertLbsToMass(lbs); }

// Falls back to 1/30 s when there are no frame times, so startSBS never divides by zero.
float frameTime() { return gFrameTimes ? gFrameTimes->m_fFrameTime : 1.0f / 30.0f; }

// Anchors a ball or universal joint; false for any other kind.
bool setAnchor(CSoftBodyBone* b, const CVector& a) {
  if (b->jointType == 0) {
    JointSetBallAnchor(b->joint, a.x, a.y, a.z);
    return true;
  }
  if (b->jointType == 2) {
    JointSetUniversalAnchor(b->joint, a.x, a.y, a.z);
    return true;
  }
  return false;
}

}  // namespace

// A welded pair owns its fixed joint.
SWeldedPair::~SWeldedPair() {
  if (joint) JointDestroy(joint);
}

// The joints go first, while the bodies they are threaded into still exist; the pointers are then
// cleared so createBodyAndJoints builds everything again.
void CSoftBodyBone::destroyPhysics() {
  if (joint) JointDestroy(joint);
  if (angularMotor) JointDestroy(angularMotor);
  if (geom) GeomDestroy(geom);
  if (body) BodyDestroy(body);
  joint = angularMotor = nullptr;
  geom = nullptr;
  body = nullptr;
}

void CSoftBodyBone::reset() {
  destroyPhysics();
  modelPosition = worldPosition = tipOffset = bodyOffset = savedWorldPosition = CVector(0, 0, 0);
  // The limits below start with the low value above the high one; sizes[2] of 0 means the tip
  // length; mass is in pounds.
  modelRotation = worldRotation = savedWorldRotation = CMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  tipLength = 0.0f;
  name[0] = 0;
  bone = parentBone = -1;
  for (float(&l)[2] : limits) {
    l[0] = 9999.9f;
    l[1] = -9999.9f;
  }
  parentSoftBone = nullptr;
  sizes[0] = sizes[1] = 0.5f;
  sizes[2] = 0.0f;
  mass = 16.0f;
  jointType = 0;
  hingeAxis = 1;
  shape = 0;
  collideOffTimer = 0.0f;
  savedCollideBits = 0;
  pinned = motorOn = 0;
  fixedJointParameters[0] = 0.5f;
  fixedJointParameters[1] = 0.1f;
}

// Box inertia from all three sizes, whatever the shape of the geom.
void CSoftBodyBone::setBoxMass() {
  Mass m;
  MassSetBoxTotal(&m, lbsToMass(mass), sizes[0], sizes[1], sizes[2]);
  BodySetMass(body, &m);
}

// Builds only the pieces that are missing, so a second setup keeps the body, joint and motor and
// only resizes the geom. It ends with the body and geom disabled; attachJoints and startSBS enable
// them.
void CSoftBodyBone::createBodyAndJoints(dxWorld* world, dxSpace* space) {
  if (!body) body = BodyCreate(world);
  const float radius = 0.5f * sizes[0];
  if (!geom) {
    switch (shape) {
      case 0:
        // Writing the tip length back into sizes[2] lets the mass and collideWithPart use it too.
        if (sizes[2] == 0.0f) sizes[2] = tipLength;
        geom = CreateBox(space, sizes[0], sizes[1], sizes[2]);
        break;
      case 1:
        geom = CreateSphere(space, radius);
        break;
      case 2:
        // Sizes 0.5 and 2.0 give radius 0.25 and length 1.5.
        geom = CreateCapsule(space, radius, std::fabs(sizes[2] - sizes[0]));
        break;
      default: {
        geom = CreateCylinder(space, radius, sizes[2]);
        // The cylinder's axis is its local y: a quarter turn about x lays it along the bone's z.
        const float offset[3] = {0, 0, 0};
        const float R[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
        GeomCreateTransform(geom, offset, R);
        break;
      }
    }
    GeomSetCategoryBits(geom, kCategory);
    GeomSetCollideBits(geom, kDefaultCollideBits);
    GeomSetMaterial(geom, 1);
    GeomSetGroundType(geom, kGroundType);
  } else {
    // A second setup: the geom keeps its place and takes the current sizes.
    // A resized cylinder takes size 2 as its length, as a new one does.
    switch (shape) {
      case 0:
        if (sizes[2] == 0.0f) sizes[2] = tipLength;
        GeomBoxSetLengths(geom, sizes[0], sizes[1], sizes[2]);
        break;
      case 1:
        GeomSphereSetRadius(geom, radius);
        break;
      case 2:
        GeomCapsuleSetParams(geom, radius, std::fabs(sizes[2] - sizes[0]));
        break;
      default:
        GeomCylinderSetParams(geom, radius, sizes[2]);
        break;
    }
  }
  if (!joint) {
    // Joint type 0 is a ball, 1 a hinge, 2 a universal, 3 fixed; any other value makes a slider.
    switch (jointType) {
      case 1: joint = JointCreateHinge(world, nullptr); break;
      case 0: joint = JointCreateBall(world, nullptr); break;
      case 2: joint = JointCreateUniversal(world, nullptr); break;
      case 3: joint = JointCreateFixed(world, nullptr); break;
      default: joint = JointCreateSlider(world, nullptr); break;
    }
  }
  if (!angularMotor) angularMotor = JointCreateAMotor(world, nullptr);
  setBoxMass();
  BodyDisable(body);
  GeomDisable(geom);
}

// Computes where the bone's body sits in model space for the instance's current pose.
void CSoftBodyBone::pose(CDeformableModelInstance& instance) {
  const CXForm& B = *instance.getOneMatrix(bone);
  const CMatrix& K = instance.getSkeletonPtr()->bones[bone].canonical;
  // B keeps the bone axes in its rows (the layout columnsAsRows builds), so this is B in column
  // form times the canonical matrix K.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      modelRotation.m[i][j] = B.m[0][i] * K.m[0][j] + B.m[1][i] * K.m[1][j] + B.m[2][i] * K.m[2][j];
  // The body centre is the bone origin plus bodyOffset turned into model space.
  modelPosition = B.getTrans() + modelRotation.xformB2I(bodyOffset);
  // A zero size 2 takes the tip length, and the body is centred halfway along the bone's z.
  if (sizes[2] == 0.0f) {
    sizes[2] = tipLength;
    bodyOffset = CVector(0, 0, 0.5f * tipLength);
  }
}

// Model pose first, then into world space by the root position P and rotation M.
void CSoftBodyBone::place(CDeformableModelInstance& instance, const CVector& P, const CMatrix& M) {
  pose(instance);
  worldPosition = P + M.xformB2I(modelPosition);
  worldRotation = mul(M, modelRotation);
}

// Copies the body's simulated pose into the instance's bone, or, for a pinned bone, the bone's
// model pose into the body. It then runs the timer that switches collisions off while a joint is
// torn apart.
void CSoftBodyBone::process(float dt, CDeformableModelInstance& instance, const CVector& P, const CMatrix& M) {
  // A pinned bone follows the animation: its joint anchor is moved to it and its body stays
  // disabled.
  if (pinned) {
    if (!setAnchor(this, worldPosition)) GTFO("CSoftBodyBone::process - Don't know what to do");
    instance.setBoneOrgInBodySpace(bone, modelPosition);
    instance.setBoneOrientInCanonicalBodySpace(bone, modelRotation);
    setBodyPose(body, worldPosition, worldRotation);
    BodyDisable(body);
    GeomDisable(geom);
    return;
  }
  const float* p = BodyGetPosition(body);
  worldPosition = CVector(p[0], p[1], p[2]);
  worldRotation = fromPhysics(BodyGetRotation(body));
  // Undoes place: world to model by P and the transposed M, valid while M is a pure rotation.
  modelPosition = M.xformI2B(worldPosition - P);
  modelRotation = mul(transposed(M), worldRotation);
  const CXForm canonical = columnsAsRows(instance.getSkeletonPtr()->bones[bone].canonical);
  // The bone orientation is the body rotation with the canonical matrix taken off again, undoing
  // pose's B·K.
  instance.setBoneOrientInBodySpace(bone, xform2quat(inverse(canonical) * columnsAsRows(modelRotation)));
  // The bone origin is the body centre minus the turned bodyOffset.
  instance.setBoneOrgInBodySpace(bone, modelPosition - modelRotation.xformB2I(bodyOffset));

  // While the timer runs the geom keeps bit 2 alone; when it passes zero the saved bits come back.
  if (collideOffTimer > 0.0f) {
    collideOffTimer -= dt;
    if (collideOffTimer < 0.0f) {
      collideOffTimer = 0.0f;
      GeomSetCollideBits(geom, savedCollideBits);
    }
  } else if (joint && parentSoftBone && (jointType == 0 || jointType == 1 || jointType == 2) &&
             JointIsEnabled(joint) && JointGetBody(joint, 0) && JointGetBody(joint, 1)) {
    float a1[3] = {}, a2[3] = {};
    if (jointType == 0) {
      JointGetBallAnchor(joint, a1);
      JointGetBallAnchor2(joint, a2);
    } else if (jointType == 1) {
      JointGetHingeAnchor(joint, a1);
      JointGetHingeAnchor2(joint, a2);
    } else {
      JointGetUniversalAnchor(joint, a1);
      JointGetUniversalAnchor2(joint, a2);
    }
    // Distance between the anchor as seen from each body; over kStretch feet the joint is torn
    // apart and the bone stops colliding for one second.
    if ((CVector(a1[0], a1[1], a1[2]) - CVector(a2[0], a2[1], a2[2])).length() > kStretch) {
      collideOffTimer = 1.0f;
      if (savedCollideBits != 2) savedCollideBits = GeomGetCollideBits(geom);
      GeomSetCollideBits(geom, 2);
    }
  }
}

// Reads one bone's fields in the layout of file version v. Fields the version lacks keep the
// values reset gave them; the third axis's limits are read only from version 7 on.
void CSoftBodyBone::load(CInStream& in, int v) {
  int ignoredInt = 0;
  float ignored = 0.0f;
  float (&l)[3][2] = limits;
  // Versions 0 and 1: one line of twenty values, most of them read and dropped. Only two axes of
  // limits are read, and the body is centred half the tip length along z.
  if (v <= 1) {
    float c[20] = {};
    int i4 = 0, i8 = 0, i16 = 0;
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%f,%f,%f\n", &c[0], &c[1], &c[2], &c[3], &i4,
             &tipOffset.x, &tipOffset.y, &tipOffset.z, &i8, &c[9], &l[0][0], &l[0][1], &l[1][0], &l[1][1], &c[14],
             &c[15], &i16, &sizes[0], &sizes[1], &sizes[2]);
    bodyOffset = CVector(0, 0, 0.5f * tipOffset.length());
  } else if (v <= 6) {
    in.scanf("%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &tipOffset.x, &tipOffset.y, &tipOffset.z, &ignoredInt,
             &l[0][0], &l[0][1], &l[1][0], &l[1][1], &bodyOffset.x, &bodyOffset.y, &bodyOffset.z, &sizes[0],
             &sizes[1], &sizes[2]);
    if (v >= 3) in.scanf(",%f", &mass);
    if (v >= 4) in.scanf(",%d,%d,%f", &jointType, &hingeAxis, &ignored);
    if (v >= 5) in.scanf(",%d", &shape);
    if (v >= 6) in.scanf(",%f", &ignored);
    in.scanf("\n");
  } else {
    skip(in);
    in.scanf("%f,%f,%f\n", &tipOffset.x, &tipOffset.y, &tipOffset.z);
    for (int axis = 0; axis < 3; ++axis) {
      skip(in);
      in.scanf("%f,%f\n", &l[axis][0], &l[axis][1]);
    }
    skip(in);
    in.scanf("%f,%f,%f\n", &bodyOffset.x, &bodyOffset.y, &bodyOffset.z);
    skip(in);
    in.scanf("%f,%f,%f\n", &sizes[0], &sizes[1], &sizes[2]);
    skip(in);
    in.scanf("%f\n", &mass);
    if (v == 7) {
      skip(in);
      in.scanf("%d,%d,%f\n", &jointType, &hingeAxis, &ignored);
      skip(in);
      in.scanf("%d\n", &shape);
      skip(in);
      in.scanf("%f\n", &ignored);
    } else {
      skip(in);
      in.scanf("%d,%d\n", &jointType, &hingeAxis);
      skip(in);
      in.scanf("%d\n", &shape);
    }
    // Version 8 files get 16 lb whatever mass they hold.
    if (v == 8) mass = 16.0f;
    if (v >= 10) {
      skip(in);
      in.scanf("%d\n", &pinned);
    }
    if (v >= 11) {
      skip(in);
      in.scanf("%d\n", &motorOn);
    }
    if (v >= 13) {
      skip(in);
      in.scanf("%f,%f\n", &fixedJointParameters[0], &fixedJointParameters[1]);
    }
  }
}

CSoftBodySim::CSoftBodySim() {
  localTimeFactor.reset();
  reset();
}

// Deletes every bone and pair record and clears the counts and state. The world and space are
// forgotten, so setup must run again before startSBS.
void CSoftBodySim::reset() {
  for (CSoftBodyBone*& b : bones) {
    delete b;
    b = nullptr;
  }
  for (SWeldedPair*& p : pairs) {
    delete p;
    p = nullptr;
  }
  bodyCount = pairCount = 0;
  active = attached = 0;
  selfCollide = true;
  collideBits = kDefaultCollideBits;
  tweenActive = tweenAnimation = 0;
  tweenStartFrame = tweenElapsed = tweenDuration = 0.0f;
  restTimer = 0.0f;
  world = nullptr;
  space = nullptr;
  localTimeFactor.resetStartTime();
  localTimeFactor.setObjType(2);
}

// Reads the whole file from the skeletal sim file cache into memory and parses it there.
bool CSoftBodySim::load(const char* name, String& error) {
  CInStreamMemory in;
  if (!CSkeletalSimFileCache::cache(name, in, error)) return false;
  const bool loaded = load(in, error);
  in.close();
  return loaded;
}

// The header is caption, version, caption, body count, caption; each bone then has a name line
// followed by its fields.
bool CSoftBodySim::load(CInStream& in, String& error) {
  reset();
  int v = 0, count = 0;
  skip(in);
  in.scanf("%d\n", &v);
  currentVersion = v;
  skip(in);
  in.scanf("%d\n", &count);
  skip(in);
  if (count < 0 || count > kMaxBodies) {
    error.printf("CSoftBodySim::load - %d bodies, at most %d", count, kMaxBodies);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    CSoftBodyBone* b = new (std::nothrow) CSoftBodyBone;
    if (!b) GTFO("CSoftBodySim::load - Out of memory");
    bones[i] = b;
    // The count grows with each bone so a reset after a failure deletes every record made so far.
    bodyCount = i + 1;
    in.getLine(b->name, int(sizeof b->name));
    b->load(in, v);
    const int bad = badSize(*b);
    if (bad >= 0) {
      error.printf("CSoftBodySim::load - bone '%s' has size %d of %g", b->name, bad, double(b->sizes[bad]));
      reset();
      return false;
    }
  }
  // Version 12 files list welded pairs: two bone names, each after a caption line.
  if (v >= 12) {
    int pairs_ = 0;
    skip(in);
    in.scanf("%d\n", &pairs_);
    skip(in);
    if (pairs_ < 0 || pairs_ > kMaxPairs) {
      reset();
      error.printf("CSoftBodySim::load - %d welded pairs, at most %d", pairs_, kMaxPairs);
      return false;
    }
    for (int i = 0; i < pairs_; ++i) {
      SWeldedPair* p = new (std::nothrow) SWeldedPair;
      if (!p) GTFO("CSoftBodySim::load - Out of memory");
      pairs[i] = p;
      pairCount = i + 1;
      skip(in);
      in.getLine(p->first, int(sizeof p->first));
      skip(in);
      in.getLine(p->second, int(sizeof p->second));
    }
  }
  return true;
}

// Binds each record to a skeleton bone, builds its physics, and leaves every joint detached and
// every body and geom disabled. Channel 0's animation and frame are kept and restored at the end
// because the home pose is set on the way.
bool CSoftBodySim::setup(CDeformableModelInstance& instance, String& error, dxWorld* w, dxSpace* s) {
  world = w ? w : gPhysics->mainWorld;
  space = s ? s : gPhysics->mainSpace;
  const int animation = instance.channel(0).animation;
  const float frame = instance.channel(0).frame;
  CSkeleton* skeleton = instance.getSkeletonPtr();
  if (!skeleton) {
    error.printf("CSoftBodySim::setup - no skeleton");
    return false;
  }
  // Every name is looked up before any body, geom or joint is built or changed, so a missing name
  // leaves the physics as it was.
  for (int i = 0; i < bodyCount; ++i) {
    const int index = skeleton->findBoneByName(bones[i]->name);
    if (index < 0) {
      error.printf("Bone '%s' not found in skeleton.", bones[i]->name);
      return false;
    }
    bones[i]->bone = index;
  }
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    if (b->bone < 0 || b->bone >= instance.getBoneCount()) GTFO("CSoftBodyBone::setup - invalid bone index");
    instance.poseToHome(nullptr);
    b->tipLength = b->tipOffset.length();
    const CXForm& B = *instance.getOneMatrix(b->bone);
    // The body starts at the bone's tip in model space; a root bone starts at its origin and has
    // no tip offset.
    b->modelPosition = B.transform(b->tipOffset);
    b->parentBone = skeleton->bones[b->bone].parent;
    if (b->parentBone < 0) {
      b->modelPosition = B.getTrans();
      b->tipOffset = CVector(0, 0, 0);
    }
    // The file's name is replaced by the skeleton's own copy, cut and terminated to fit.
    std::memcpy(b->name, skeleton->bones[b->bone].name, sizeof b->name);
    b->name[sizeof b->name - 1] = 0;
    b->createBodyAndJoints(world, space);
  }
  // Must follow the loop above, which fills in each parentBone.
  findParentSim(*skeleton);
  active = attached = 0;
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    JointAttach(b->joint, nullptr, nullptr);
    JointAttach(b->angularMotor, nullptr, nullptr);
    BodyDisable(b->body);
    GeomDisable(b->geom);
  }
  restTimer = tweenElapsed = 0.0f;
  localTimeFactor.resetStartTime();
  localTimeFactor.setObjType(2);
  instance.setAnimation(animation, frame, 0.0f, -1);
  instance.poseToAnimation();
  return true;
}

// Gives each record the record it is jointed to: the one on the skeleton parent bone. Failing
// that, for records after the first, the last record from index 1 on for which boneBranchLevel is
// positive, else record 0. Record 0 keeps null when its parent is not simulated.
void CSoftBodySim::findParentSim(const CSkeleton& skeleton) {
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    b->parentSoftBone = nullptr;
    for (int j = 0; j < bodyCount; ++j) {
      if (j != i && bones[j]->bone == b->parentBone) {
        b->parentSoftBone = bones[j];
        break;
      }
    }
    if (b->parentSoftBone || i == 0) continue;
    for (int j = 1; j < bodyCount; ++j)
      if (j != i && skeleton.boneBranchLevel(b->bone, bones[j]->bone) > 0) b->parentSoftBone = bones[j];
    if (!b->parentSoftBone) b->parentSoftBone = bones[0];
  }
}

// Moves every body to the instance's pose and builds the joints there. Each joint sits at the
// bone's origin, and its axes are the body axes in that pose.
void CSoftBodySim::attachJoints(CDeformableModelInstance& instance, const CVector& P, const CMatrix& M,
                                bool keepVelocities) {
  // Every body is placed before any joint, since joints read both their own body's pose and the
  // parent's.
  for (int i = 0; i < bodyCount; ++i) bones[i]->place(instance, P, M);
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    BodySetPosition(b->body, b->worldPosition.x, b->worldPosition.y, b->worldPosition.z);
    b->setBoxMass();
    GeomSetBody(b->geom, b->body);
    BodyEnable(b->body);
    GeomEnable(b->geom);
    setBodyPose(b->body, b->worldPosition, b->worldRotation);
    if (!keepVelocities) zeroMotion(b->body);
    GeomSetCategoryBits(b->geom, kCategory);
    GeomSetCollideBits(b->geom, collideBits);
    GeomSetMaterial(b->geom, 1);
  }
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    if (!b->parentSoftBone || !b->joint) continue;
    JointEnable(b->joint);
    const CVector A = P + M.xformB2I(instance.getBoneOrgInBodySpace(b->bone));
    JointAttach(b->joint, b->body, b->parentSoftBone->body);
    const CMatrix& r = b->worldRotation;
    const CVector x = column(r, 0), y = column(r, 1), z = column(r, 2);
    switch (b->jointType) {
      case 1: {
        // The hinge turns about body x or y and takes the limits of that axis; the motor drives
        // toward speed 0 with a force of at most 0.001.
        JointSetHingeAnchor(b->joint, A.x, A.y, A.z);
        if (b->hingeAxis != 0 && b->hingeAxis != 1) GTFO("Unknown hinge axis : %d", b->hingeAxis);
        const CVector& axis = b->hingeAxis == 0 ? x : y;
        JointSetHingeAxis(b->joint, axis.x, axis.y, axis.z);
        JointSetHingeParam(b->joint, kLoStop, b->limits[b->hingeAxis][0]);
        JointSetHingeParam(b->joint, kHiStop, b->limits[b->hingeAxis][1]);
        JointSetHingeParam(b->joint, kFMax, 0.001f);
        JointSetHingeParam(b->joint, kVel, 0.0f);
        JointSetHingeParam(b->joint, kStopERP, 0.1f);
        JointSetHingeParam(b->joint, kStopCFM, 0.0f);
        break;
      }
      case 0:
        JointSetBallAnchor(b->joint, A.x, A.y, A.z);
        break;
      case 2:
        JointSetUniversalAnchor(b->joint, A.x, A.y, A.z);
        // Axis 1 is body y and axis 2 body x; both get stops of 0 and no motor force.
        JointSetUniversalAxis1(b->joint, y.x, y.y, y.z);
        JointSetUniversalAxis2(b->joint, x.x, x.y, x.z);
        for (int axis = 0; axis < 2; ++axis) {
          const int o = 256 * axis;
          JointSetUniversalParam(b->joint, o + kLoStop, 0.0f);
          JointSetUniversalParam(b->joint, o + kHiStop, 0.0f);
          JointSetUniversalParam(b->joint, o + kFMax, 0.0f);
          JointSetUniversalParam(b->joint, o + kVel, 0.0f);
          JointSetUniversalParam(b->joint, o + kStopERP, 0.125f);
          JointSetUniversalParam(b->joint, o + kStopCFM, 0.1f);
        }
        break;
      case 3:
        JointSetFixed(b->joint, b->fixedJointParameters[0], b->fixedJointParameters[1]);
        break;
      default:
        // The slider runs along body z within 0.25 ft each way; high fidelity gives the body at
        // least 100 solver iterations.
        JointSetSliderAxis(b->joint, z.x, z.y, z.z);
        JointSetSliderParam(b->joint, kLoStop, -0.25f);
        JointSetSliderParam(b->joint, kHiStop, 0.25f);
        JointSetSliderParam(b->joint, kStopERP, 0.1f);
        JointSetSliderParam(b->joint, kStopCFM, 0.01f);
        BodySetFidelity(b->body, eSimFidelityHigh);
        break;
    }
    // A ball joint also gets the angular motor on body y and z. motorOn sets both stops of every
    // axis to 0 instead of the file's limits.
    if (b->jointType == 0) {
      dxJoint* am = b->angularMotor;
      JointSetAMotorMode(am, 1);
      JointAttach(am, b->body, b->parentSoftBone->body);
      JointSetAMotorNumAxes(am, 3);
      JointSetAMotorAxis(am, 0, 1, y.x, y.y, y.z);
      JointSetAMotorAxis(am, 2, 2, z.x, z.y, z.z);
      for (int axis = 0; axis < 3; ++axis) {
        const int o = 256 * axis;
        JointSetAMotorParam(am, o + kLoStop, b->motorOn ? 0.0f : b->limits[axis][0]);
        JointSetAMotorParam(am, o + kHiStop, b->motorOn ? 0.0f : b->limits[axis][1]);
      }
      for (int axis = 0; axis < 3; ++axis) {
        const int o = 256 * axis;
        JointSetAMotorParam(am, o + kFMax, 0.0f);
        JointSetAMotorParam(am, o + kVel, 0.0f);
        JointSetAMotorParam(am, o + kStopERP, 0.1f);
        JointSetAMotorParam(am, o + kStopCFM, 0.1f);
        JointSetAMotorParam(am, o + kBounce, 0.0f);
      }
    }
  }
  // Pair names match bone names without regard to case; a pair with an unknown name is skipped.
  // Its fixed joint is made once and reused on later attaches.
  for (int i = 0; i < pairCount; ++i) {
    SWeldedPair* p = pairs[i];
    p->firstIndex = p->secondIndex = -1;
    for (int j = 0; j < bodyCount && p->firstIndex < 0; ++j)
      if (strcasecmp(bones[j]->name, p->first) == 0) p->firstIndex = j;
    for (int j = 0; j < bodyCount && p->secondIndex < 0; ++j)
      if (strcasecmp(bones[j]->name, p->second) == 0) p->secondIndex = j;
    if (p->firstIndex < 0 || p->secondIndex < 0) continue;
    if (!p->joint) p->joint = JointCreateFixed(world, nullptr);
    JointAttach(p->joint, bones[p->firstIndex]->body, bones[p->secondIndex]->body);
  }
}

// Turns the rag doll on. A disabled actor stops it instead.
void CSoftBodySim::startSBS(CActor* actor, CDeformableModelInstance& instance, const CVector& P, const CMatrix& M,
                            const CVector* impulse, const CVector* location, int keepPose) {
  // Nothing runs before a setup has built the bodies (a failed setup builds none).
  if (bodyCount <= 0 || !bones[0]->body) return;
  if (actor && actor->createStatus == CActor::kCreateStatusDisabled) {
    stopSBS();
    return;
  }
  tweenActive = tweenAnimation = 0;
  tweenStartFrame = tweenElapsed = tweenDuration = 0.0f;
  localTimeFactor.resetStartTime();
  // 10 s: isSBSAtRest reports false while the timer is above 9, so the first second of timing
  // never counts as rest.
  restTimer = 10.0f;
  if (!active) active = 1;
  CSoftBodyBone* first = bones[0];
  // Moving 1.5 ft in x and 1.5 ft in z (2.12 ft in all) exceeds kHorizontalReplace, and the joints
  // are built again.
  if (attached) {
    const float dx = P.x - first->worldPosition.x, dz = P.z - first->worldPosition.z;
    if (std::sqrt(dx * dx + dz * dz) > kHorizontalReplace) attached = 0;
  }
  // The joints are built in the home pose (unless keepPose) and the bodies then moved to the saved
  // current pose. Each body takes the speed of its bone's last frame move: 0.1 ft over 1/30 s
  // gives 3 ft/s.
  if (!attached) {
    instance.getPose(curPose);
    if (!keepPose) instance.poseToHome(nullptr);
    attachJoints(instance, P, M, false);
    for (int i = 0; i < bodyCount; ++i) zeroMotion(bones[i]->body);
    attached = 1;
    instance.setPose(curPose, nullptr);
    const float t = frameTime();
    for (int i = 0; i < bodyCount; ++i) {
      CSoftBodyBone* b = bones[i];
      b->place(instance, P, M);
      setBodyPose(b->body, b->worldPosition, b->worldRotation);
      CVector delta(0, 0, 0);
      instance.getBoneDelta(b->bone, &delta, nullptr);
      const CVector v = M.xformB2I(delta * (1.0f / t));
      BodySetLinearVel(b->body, v.x, v.y, v.z);
    }
  }
  // A first record that is not the skeleton root is jointed to the static world at its bone
  // origin; process moves that anchor with the animation each frame.
  if (first->bone != 0 && first->parentBone >= 0) {
    const CVector A = P + M.xformB2I(instance.getBoneOrgInBodySpace(first->bone));
    JointAttach(first->joint, first->body, nullptr);
    if (first->jointType == 3)
      JointSetFixed(first->joint, -1.0f, -1.0f);
    else if (!setAnchor(first, A))
      GTFO("CSoftBodySim::startSBS - Don't know what to do");
  }
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    BodyEnable(b->body);
    GeomEnable(b->geom);
    GeomSetActor(b->geom, actor);
    BodySetGravityScale(b->body, 1.0f);
  }
  if (impulse) {
    // The impulse is scaled and turned into world space. Velocity limits of 10π rad/s and 200 ft/s
    // are set before the push.
    const float k = gPhysics->getImpulseScalar() / localTimeFactor.getTimeFactor();
    const CVector J = M.xformB2I(*impulse) * k;
    for (int i = 0; i < bodyCount; ++i) {
      BodySetAngularVelLimit(bones[i]->body, 31.415928f);
      BodySetLinearVelLimit(bones[i]->body, 200.0f);
    }
    // Without a location every body gets J times its own mass.
    if (!location) {
      for (int i = 0; i < bodyCount; ++i) {
        const CVector F = J * lbsToMass(bones[i]->mass);
        BodyAddForce(bones[i]->body, F.x, F.y, F.z);
      }
    } else {
      // With a location only the nearest body and the bodies jointed to it are pushed. With 10
      // bodies and 2 neighbours the share is 10/3, so each neighbour gets J times 3.33 times its
      // mass. The hit body gets J times its mass at the point, which also turns it.
      const CVector W = P + M.xformB2I(*location);
      int nearest = -1;
      float best = 1e30f;
      for (int i = 0; i < bodyCount; ++i) {
        const float* p = BodyGetPosition(bones[i]->body);
        const float d = (CVector(p[0], p[1], p[2]) - W).length();
        if (d < best) {
          best = d;
          nearest = i;
        }
      }
      if (nearest >= 0) {
        dxBody* hit = bones[nearest]->body;
        int n = 0;
        for (int i = 0; i < bodyCount; ++i)
          if (i != nearest && AreConnectedExcluding(hit, bones[i]->body, kJointTypeContact)) ++n;
        const float share = float(bodyCount) / float(n + 1);
        for (int i = 0; i < bodyCount; ++i) {
          if (i == nearest || !AreConnectedExcluding(hit, bones[i]->body, kJointTypeContact)) continue;
          const CVector F = J * (lbsToMass(bones[i]->mass) * share);
          BodyAddForce(bones[i]->body, F.x, F.y, F.z);
        }
        const CVector F = J * lbsToMass(bones[nearest]->mass);
        BodyAddForceAtPos(hit, F.x, F.y, F.z, W.x, W.y, W.z);
      }
    }
  }
  // Pinned bones end jointed to the world through their parent's body and lose their motor; their
  // own bodies stay off and follow the animation.
  for (int i = 0; i < bodyCount; ++i) {
    CSoftBodyBone* b = bones[i];
    if (!b->pinned || !b->parentSoftBone) continue;
    JointAttach(b->joint, b->parentSoftBone->body, nullptr);
    if (!setAnchor(b, b->worldPosition)) GTFO("CSoftBodySim::startSBS - Don't know what to do");
    JointAttach(b->angularMotor, nullptr, nullptr);
    BodyDisable(b->body);
    GeomDisable(b->geom);
  }
}

// With geoms false the geoms stay enabled, so sleeping bodies still collide.
void CSoftBodySim::disableAll(bool geoms) {
  for (int i = 0; i < bodyCount; ++i) {
    if (!bones[i]->body) continue;
    BodyDisable(bones[i]->body);
    if (geoms) GeomDisable(bones[i]->geom);
  }
}

// Runs each frame the rag doll is on. lock holds ball joints at the animation's angles, and a
// non-root first record follows its animated bone origin. The rest timer, the fall-out height and
// a running tween may switch the bodies off.
void CSoftBodySim::process(float dt, CDeformableModelInstance& instance, const CVector*, const CVector& P,
                           const CMatrix& M, int lock, int keepPose) {
  if (bodyCount <= 0 || !bones[0]->body) return;
  // A NaN step would leave the rest timer and the tween NaN for good: no time passes.
  if (dt != dt) dt = 0.0f;
  CSoftBodyBone* first = bones[0];
  // The bodies are moved to the animated pose only while the motor angles are read, then put back.
  // The stops then hold the animation's angles while the bodies keep their simulated pose.
  if (lock) {
    for (int i = 0; i < bodyCount; ++i) {
      CSoftBodyBone* b = bones[i];
      const float* p = BodyGetPosition(b->body);
      b->savedWorldPosition = CVector(p[0], p[1], p[2]);
      b->savedWorldRotation = fromPhysics(BodyGetRotation(b->body));
    }
    instance.poseToAnimation();
    for (int i = 0; i < bodyCount; ++i) {
      bones[i]->place(instance, P, M);
      setBodyPose(bones[i]->body, bones[i]->worldPosition, bones[i]->worldRotation);
    }
    for (int i = 0; i < bodyCount; ++i) {
      CSoftBodyBone* b = bones[i];
      if (!b->parentSoftBone || b->jointType != 0 || !b->angularMotor) continue;
      JointComputeAMotorAngles(b->angularMotor);
      for (int axis = 0; axis < 3; ++axis) {
        const float angle = JointGetAMotorAngle(b->angularMotor, axis);
        const int o = 256 * axis;
        JointSetAMotorParam(b->angularMotor, o + kLoStop, angle);
        JointSetAMotorParam(b->angularMotor, o + kHiStop, angle);
        JointSetAMotorParam(b->angularMotor, o + kStopERP, 0.1f);
        JointSetAMotorParam(b->angularMotor, o + kStopCFM, 0.1f);
      }
    }
    for (int i = 0; i < bodyCount; ++i)
      setBodyPose(bones[i]->body, bones[i]->savedWorldPosition, bones[i]->savedWorldRotation);
  } else if (first->bone != 0) {
    if (!keepPose) instance.poseToAnimation();
    for (int i = 0; i < bodyCount; ++i)
      if (bones[i]->pinned) bones[i]->place(instance, P, M);
    if (!setAnchor(first, P + M.xformB2I(instance.getBoneOrgInBodySpace(first->bone))))
      GTFO("CSoftBodySim::process - Don't know what to do");
  }
  // The rest timer only counts down while collideWithHero is off. At zero the bodies go to sleep
  // but their geoms stay.
  if (!collideWithHero && active) {
    restTimer -= dt;
    if (restTimer <= 0.0f) {
      restTimer = 0.0f;
      disableAll(false);
    }
  }
  if (P.y < kFallOut) {
    restTimer = 0.0f;
    disableAll(true);
    return;
  }
  // For a root-based rag doll the bones start from the home pose rather than the animation before
  // the bodies write theirs.
  if (!lock && !keepPose && first->bone == 0) instance.poseToHome(nullptr);
  const float factor = localTimeFactor.getTimeFactor();
  for (int i = 0; i < bodyCount; ++i) BodySetTimeFactor(bones[i]->body, factor);
  for (int i = 0; i < bodyCount; ++i) bones[i]->process(dt, instance, P, M);
  // During a tween the bodies stay disabled, so the pose read back each frame is the one they
  // stopped in. It is blended onto the target animation with weight 1 - elapsed/duration: 0.75
  // after 0.125 s of a 0.5 s tween. A zero duration ends on the first frame.
  if (tweenActive) {
    disableAll(true);
    tweenElapsed += dt;
    if (tweenElapsed >= tweenDuration) {
      active = tweenActive = 0;
      restTimer = 0.0f;
      attached = 0;
      instance.setAnimation(tweenAnimation, tweenStartFrame, 0.0f, -1);
      instance.poseToAnimation();
    } else {
      instance.getPose(sbsPose);
      instance.setAnimation(tweenAnimation, tweenStartFrame, 0.0f, -1);
      instance.poseToAnimation();
      instance.tweenToPose(sbsPose, 1.0f - tweenElapsed / tweenDuration, nullptr);
    }
  }
}

// The lighter update: no lock, anchors, rest timer or tween, only the fall-out check, the time
// factor and reading the bodies back.
void CSoftBodySim::processBonesim(float dt, CDeformableModelInstance& instance, const CVector*, const CVector& P,
                                  const CMatrix& M) {
  if (bodyCount <= 0 || !bones[0]->body) return;
  if (dt != dt) dt = 0.0f;   // as in process: the bones' collide-off timers stay finite
  if (P.y < kFallOut) {
    restTimer = 0.0f;
    disableAll(true);
    return;
  }
  const float factor = localTimeFactor.getTimeFactor();
  for (int i = 0; i < bodyCount; ++i) BodySetTimeFactor(bones[i]->body, factor);
  for (int i = 0; i < bodyCount; ++i) bones[i]->process(dt, instance, P, M);
}

void CSoftBodySim::stopSBS() {
  active = tweenActive = 0;
  // With collideWithHero set the geoms stay enabled.
  disableAll(!collideWithHero);
  restTimer = 0.0f;
  attached = 0;
}

// Starts handing the bones back to animation; the next startSBS rebuilds the joints. Returns the
// heading of the first body, or 0 with no bodies.
float CSoftBodySim::tweenToAnimation(int animation, float startFrame, float duration) {
  tweenActive = 1;
  tweenAnimation = animation;
  tweenStartFrame = startFrame;
  tweenDuration = duration;
  tweenElapsed = 0.0f;
  attached = 0;
  if (bodyCount <= 0) return 0.0f;
  return bones[0]->worldRotation.extractPBH().heading;
}

bool CSoftBodySim::isSBSAtRest() const {
  // Above 9 s of the timer the rag doll is never at rest; at 0 it always is. Between the two it is
  // at rest once every body is disabled.
  if (restTimer > 9.0f) return false;
  if (restTimer <= 0.0f) return true;
  for (int i = 0; i < bodyCount; ++i)
    if (BodyIsEnabled(bones[i]->body)) return false;
  return true;
}

bool CSoftBodySim::isSBSNearRest() const {
  if (restTimer > 9.0f) return false;
  if (restTimer <= 0.0f) return true;
  for (int i = 0; i < bodyCount; ++i)
    if (BodyIsEnabled(bones[i]->body) && !BodyIsAutoDisableCandidate(bones[i]->body)) return false;
  return true;
}

// Moves every model position so that a point half of size 0 below the first body becomes the
// origin, and returns that shift. A first body at (1, 2, 3) with size 0 of 0.5 returns (1, 1.75,
// 3). It returns 0 during a tween or when any later record has no joint.
CVector CSoftBodySim::getDelta() {
  if (tweenActive || bodyCount <= 0) return CVector(0, 0, 0);
  for (int i = 1; i < bodyCount; ++i)
    if (!bones[i]->joint) return CVector(0, 0, 0);
  CVector D = bones[0]->modelPosition;
  D.y -= 0.5f * bones[0]->sizes[0];
  for (int i = 0; i < bodyCount; ++i) bones[i]->modelPosition = bones[i]->modelPosition - D;
  return D;
}

float CSoftBodySim::getMass(bool all) const {
  float total = 0.0f;
  for (int i = 0; i < bodyCount; ++i)
    if (all || (bones[i]->body && BodyIsEnabled(bones[i]->body))) total += lbsToMass(bones[i]->mass);
  return total;
}

void CSoftBodySim::setCollideBitsOnGeoms() {
  for (int i = 0; i < bodyCount; ++i)
    if (bones[i]->geom) GeomSetCollideBits(bones[i]->geom, collideBits);
}

void CSoftBodySim::setSelfCollide(bool on) {
  selfCollide = on;
  // Bit value 2 is kCategory, the category of every rag doll geom.
  if (on)
    collideBits |= 2u;
  else
    collideBits &= ~2u;
  setCollideBitsOnGeoms();
}

void CSoftBodySim::maskCollideBits(uint32_t andMask, uint32_t orMask) {
  // The OR comes first, so the AND mask wins: bits 0x10 with and 0xF and or 0x3 give 0x3.
  collideBits = andMask & (collideBits | orMask);
  setCollideBitsOnGeoms();
}

// The context goes to the bodies and geoms alike; the callback goes to the geoms only.
void CSoftBodySim::setNotifyContactCallback(dxGeomContactCallback callback, void* context) {
  for (int i = 0; i < bodyCount; ++i) {
    if (bones[i]->body) BodySetNotifyContext(bones[i]->body, context);
    if (bones[i]->geom) {
      GeomSetNotifyContext(bones[i]->geom, context);
      GeomSetNotifyContactCallback(bones[i]->geom, callback);
    }
  }
}

void CSoftBodySim::setActor(CActor* actor) {
  for (int i = 0; i < bodyCount; ++i) {
    if (bones[i]->geom) GeomSetActor(bones[i]->geom, actor);
    if (bones[i]->body) BodySetActor(bones[i]->body, actor);
  }
}

// Compares squared distances. It falls back to the first body, which may be null before setup.
dxBody* CSoftBodySim::getClosestBodyToPoint(const CVector& point) const {
  if (bodyCount <= 0) return nullptr;
  dxBody* best = bones[0]->body;
  float bound = 1e30f;
  for (int i = 0; i < bodyCount; ++i) {
    if (!bones[i]->body) continue;
    const float* p = BodyGetPosition(bones[i]->body);
    const CVector d = CVector(p[0], p[1], p[2]) - point;
    const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (sq < bound) {
      bound = sq;
      best = bones[i]->body;
    }
  }
  return best;
}

// Tests the query against one record's box in the record's own frame: a sphere of size 0 of 0.5 is
// a cube of half side 0.25. A capsule or cylinder takes x and y from size 0 and z from size 2.
bool CSoftBodySim::collideWithPart(CCollisionInfo& query, int part) {
  if (part < 0 || part >= bodyCount) return false;
  const CSoftBodyBone* b = bones[part];
  CVector h;
  switch (b->shape) {
    case 0: h = CVector(b->sizes[0], b->sizes[1], b->sizes[2]) * 0.5f; break;
    case 1: h = CVector(b->sizes[0], b->sizes[0], b->sizes[0]) * 0.5f; break;
    default: h = CVector(b->sizes[0], b->sizes[0], b->sizes[2]) * 0.5f; break;
  }
  CBoundingBox3D box;
  box.min = CVector(-h.x, -h.y, -h.z);
  box.max = h;
  CCollisionInfo local;
  query.instance(b->worldPosition, b->worldRotation, &local);
  const bool hit = local.intersectBox(box);
  // The query is returned to world space whether or not it hit.
  query.instanceRestore(b->worldPosition, b->worldRotation, local);
  if (!hit) return false;
  // A hit restarts the local time factor and tags the result with the skeleton bone index, not the
  // record index.
  localTimeFactor.resetStartTime();
  if (SCollisionResult* r = query.getResult()) r->context.part = b->bone;
  return true;
}
