/*
 * Loads cloth-simulation setup files and steps the cloth. File text comes from a fixed-size cache,
 * which is filled either from the skeletal directory on demand or by package handlers, and is
 * served as memory streams. CClothSim::load parses the versioned text into bone sims, collide
 * capsules and links. setup then binds these to a model instance's bones, measures link lengths at
 * the home pose and saves a pose. process advances each bone sim's tip under gravity, spring,
 * link, capsule and ground constraints and writes the result back into the instance's bones. An
 * activity timer lets a cloth that has come to rest stop stepping.
 */
#include "anim/bonesim.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/random.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/package.h"
#include "core/ql_string.h"
#include "core/stream.h"
#include "core/string_utils.h"

const char* const CSkeletalSimFileCache::kBoneSimDirectory = "skeletal";
int CSkeletalSimFileCache::usedCount = 0;
CSkeletalSimFileCache::SEntry CSkeletalSimFileCache::entries[CSkeletalSimFileCache::kMaxEntries];

namespace {

// Names are matched without regard to case. A null or empty name never matches.
CSkeletalSimFileCache::SEntry* findEntry(const char* name) {
  if (!name || !*name) return nullptr;
  for (int i = 0; i < CSkeletalSimFileCache::usedCount; ++i)
    if (__qel_stricmp(CSkeletalSimFileCache::entries[i].name, name) == 0) return &CSkeletalSimFileCache::entries[i];
  return nullptr;
}

// Entries are handed out in order and are not reused until reset. A slot counts as used from here
// on, whether or not it is later filled.
CSkeletalSimFileCache::SEntry& takeEntry() {
  if (CSkeletalSimFileCache::usedCount >= CSkeletalSimFileCache::kMaxEntries) GTFO("CSkeletalSimFileCache - FULL");
  CSkeletalSimFileCache::SEntry& e = CSkeletalSimFileCache::entries[CSkeletalSimFileCache::usedCount++];
  ourFree(e.text);
  e.text = nullptr;
  e.size = 0;
  e.name[0] = 0;
  return e;
}

// At least one byte is allocated, so an empty file still has a non-null buffer to open a stream
// on.
char* allocText(int size) {
  char* text = static_cast<char*>(ourMalloc2(size > 0 ? size : 1));
  if (!text) GTFO("Out of memory");
  return text;
}

int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  // A stream without a known length or position reports INT_MAX, so any bound based on it passes.
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

}  // namespace

bool CSkeletalSimFileCache::cache(const char* name, CInStreamMemory& stream, String& error) {
  // A cached file is served from memory without opening the file.
  if (SEntry* found = findEntry(name)) {
    stream.open(found->text, found->size);
    return true;
  }
  if (usedCount >= kMaxEntries) GTFO("CSkeletalSimFileCache - FULL");
  SFileInfo info;
  info.setName(kBoneSimDirectory, name ? name : "");
  if (!getFileInfo(&info)) {
    error.printf("Can't find file %s", name ? name : "");
    return false;
  }
  CInStreamFile in;
  if (!in.open(info, eFileModeBinary)) {
    error.printf("Can't open file %s", name ? name : "");
    return false;
  }
  SEntry& e = takeEntry();
  // A length of zero or less is read as an empty file.
  const int size = in.getLength() > 0 ? in.getLength() : 0;
  e.text = allocText(size);
  const int got = size > 0 ? in.read(e.text, size) : 0;
  in.close();
  if (got != size) {
    // A short read is reported and leaves the entry without text: nothing
    // of a partial file is handed out as if it were whole.
    error.printf("Can't load file %s: %s", name ? name : "", "Error reading file");
    e.size = 0;
    stream.open(e.text, 0);
    return false;
  }
  e.size = size;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  stream.open(e.text, e.size);
  return true;
}

void CSkeletalSimFileCache::reset() {
  for (SEntry& e : entries) {
    ourFree(e.text);
    e = SEntry();
  }
  usedCount = 0;
}

void CSkeletalSimFileCache::addPackageLoadHandlers() {
  addPackageLoadHandler("_sbs", &packageHandler);
  addPackageLoadHandler("_jug", &packageHandler);
}

// The package record is two little-endian 32-bit words, version then byte count, followed by the
// text. If the name is already cached, the stream is left unread.
void CSkeletalSimFileCache::packageHandler(int32_t, const char* name, CInStream& stream) {
  if (findEntry(name)) return;
  SEntry& e = takeEntry();
  uint8_t header[8];
  const int got = stream.read(header, 8);
  const auto word = [&](int at) {
    return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                   uint32_t(header[at + 3]) << 24);
  };
  const int32_t version = got >= 4 ? word(0) : 0;
  if (version != kPackageVersion)
    GTFO("Incorrect skeletal sim file package header version %d should be %d", version, kPackageVersion);
  const int32_t size = got == 8 ? word(4) : -1;
  // A negative size, or a size larger than what remains in the stream, is fatal before anything is
  // allocated.
  if (size < 0 || size > bytesLeft(stream)) GTFO("Error reading file");
  e.text = allocText(size);
  if (size > 0 && stream.read(e.text, size) != size) GTFO("Error reading file");
  e.size = size;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
}

// ---- cloth setup files ------------------------------------------------------------------------

int CClothSim::currentVersion = 0;

namespace {

// A count from the text: negative or more records than the rest of the
// text could hold (each takes at least one line of minBytes) reads as none.
int32_t boundedCount(CInStream& in, int minBytes) {
  int32_t n = 0;
  in.scanf("%d\n", &n);
  // For example, a count of 100 with minBytes 12 needs at least 1200 bytes left in the stream.
  if (n < 0 || int64_t(n) * minBytes > bytesLeft(in)) return 0;
  return n;
}

void skip(CInStream& in) {
  char caption[256];
  // Reads and discards one caption line of up to 256 bytes.
  in.getLine(caption, int(sizeof caption));
}

template <class T>
T* allocRecords(int count, const char* message) {
  // A count of zero or less gives no array, so the pointer stays null alongside a count the loops
  // treat as empty.
  if (count <= 0) return nullptr;
  T* records = new (std::nothrow) T[size_t(count)];
  if (!records) GTFO("%s", message);
  return records;
}

}  // namespace

// Assigning a default-constructed record restores every field to its in-class default.
void SBoneSim::reset() { *this = SBoneSim(); }

void SBoneSim::load(CInStream& in, int v) {
  // Each version adds fields to one comma-separated line. Versions up to 2 have no gravity field
  // and get 32. Versions 8 and later drop the bone index, because setup resolves those sims by
  // name.
  if (v <= 2) {
    in.scanf("%d,%f,%f\n", &boneIndex, &stiffness, &damping);
    gravity = 32.0f;
  } else if (v == 3) {
    in.scanf("%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity);
  } else if (v == 4) {
    in.scanf("%d,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &tipOffset.x, &tipOffset.y,
             &tipOffset.z);
  } else if (v == 5) {
    in.scanf("%d,%f,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &coupling, &tipOffset.x,
             &tipOffset.y, &tipOffset.z);
  } else if (v == 6) {
    in.scanf("%d,%f,%f,%f,%f,%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &coupling, &collide,
             &tipOffset.x, &tipOffset.y, &tipOffset.z);
  } else if (v == 7) {
    in.scanf("%d,%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &boneIndex, &stiffness, &damping, &gravity, &coupling, &collide,
             &tipOffset.x, &tipOffset.y, &tipOffset.z, &spareInt);
  } else if (v <= 9) {
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &coupling, &collide, &tipOffset.x,
             &tipOffset.y, &tipOffset.z, &spareInt);
  } else if (v == 10) {
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f\n", &stiffness, &damping, &gravity, &coupling, &collide, &tipOffset.x,
             &tipOffset.y, &tipOffset.z, &spareInt, &tipRadius);
  } else if (v == 11) {
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f\n", &stiffness, &damping, &gravity, &coupling,
             &collide, &tipOffset.x, &tipOffset.y, &tipOffset.z, &spareInt, &tipRadius, &firstLimit[0],
             &firstLimit[1], &secondLimit[0], &secondLimit[1], &groundFriction, &spareFloat);
  } else if (v <= 13) {
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &coupling,
             &collide, &tipOffset.x, &tipOffset.y, &tipOffset.z, &spareInt, &tipRadius, &firstLimit[0],
             &firstLimit[1], &secondLimit[0], &secondLimit[1], &groundFriction, &spareFloat, &angleLimitsOn);
  } else if (v <= 16) {
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n", &stiffness, &damping, &gravity,
             &coupling, &collide, &tipOffset.x, &tipOffset.y, &tipOffset.z, &spareInt, &tipRadius, &firstLimit[0],
             &firstLimit[1], &secondLimit[0], &secondLimit[1], &groundFriction, &spareFloat, &angleLimitsOn,
             &segmentCollisionsOn, &segmentRadius);
  } else {
    in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n", &stiffness, &damping, &gravity,
             &coupling, &collide, &tipOffset.x, &tipOffset.y, &tipOffset.z, &spareInt, &tipRadius, &firstLimit[0],
             &firstLimit[1], &secondLimit[0], &secondLimit[1], &groundFriction, &spareFloat, &angleLimitsOn,
             &segmentCollisionsOn, &segmentRadius, &verlet);
  }
}

// Frees every owned array, including the saved pose so that setup takes a fresh one, and restores
// the scalar defaults. load calls this first.
void CClothSim::reset() {
  delete[] savedPose;
  savedPose = nullptr;
  delete[] collideBones;
  delete[] links;
  delete[] boneSims;
  collideBones = nullptr;
  links = nullptr;
  boneSims = nullptr;
  collideBoneCount = linkCount = boneSimCount = 0;
  spareInt = 0;
  linkScale = 1.0f;
  activity = 1.0f;
}

bool CClothSim::load(const char* name, String& error) {
  CInStreamMemory in;
  if (!CSkeletalSimFileCache::cache(name, in, error)) return false;
  load(in);
  in.close();
  return true;
}

void CClothSim::load(CInStream& in) {
  reset();
  int v = 0;
  skip(in);
  in.scanf("%d\n", &v);
  // The version is stored in a static, so setup reads the version of whichever file was loaded
  // last.
  currentVersion = v;
  skip(in);
  // Each record needs at least 4 bytes of text.
  boneSimCount = boundedCount(in, 4);
  skip(in);
  boneSims = allocRecords<SBoneSim>(boneSimCount, "Out of memory");
  for (int i = 0; i < boneSimCount; ++i) {
    SBoneSim& b = boneSims[i];
    b.reset();
    // Versions 2 to 7 have a caption line where other versions store the bone name on its own
    // line.
    if (v >= 2 && v <= 7) skip(in);
    else in.getLine(b.boneName, int(sizeof b.boneName));
    b.load(in, v);
  }
  if (v >= 6) {
    skip(in);
    collideBoneCount = boundedCount(in, 12);
    collideBones = allocRecords<SCollideBone>(collideBoneCount, "SBoneSimList::load - Out of memory");
    for (int i = 0; i < collideBoneCount; ++i) {
      // The bone name is read between double quotes and is bounded by the name field's size.
      // averageRadius is computed here and again in setup.
      SCollideBone& c = collideBones[i];
      // Angles are stored pitch, bank, heading in the file's column order.
      in.scanfBounded(int(sizeof c.boneName), "\"%[^\"]\",%f,%f, %f,%f,%f, %f,%f,%f, %f\n", c.boneName, &c.radius[0],
                      &c.radius[1], &c.offset.x, &c.offset.y, &c.offset.z, &c.angles.pitch, &c.angles.bank,
                      &c.angles.heading, &c.lengthOverride);
      c.averageRadius = 0.5f * (c.radius[0] + c.radius[1]);
    }
  }
  if (v >= 9) {
    skip(in);
    linkCount = boundedCount(in, 4);
    links = allocRecords<SClothLink>(linkCount, "SBoneSimList::load - Out of memory");
    for (int i = 0; i < linkCount; ++i) {
      SClothLink& l = links[i];
      // Before version 13, links name bone sims by index; from version 13 they name bones. setup
      // fills in the missing names from the indices.
      if (v < 13) {
        in.scanf("%d,%d,%f\n", &l.first, &l.second, &l.length);
      } else {
        in.scanfBounded(int(sizeof l.firstName), "\"%[^\"]\",\"%[^\"]\",%f\n", l.firstName, l.secondName, &l.length);
      }
    }
  }
  // These defaults stand for versions that lack the trailing sections.
  spareInt = 0;
  if (v >= 15) {
    skip(in);
    in.scanf("%d\n", &spareInt);
  }
  linkScale = 1.0f;
  if (v >= 16) {
    skip(in);
    in.scanf("%f\n", &linkScale);
  }
}

// ---- cloth simulation -------------------------------------------------------------------------

namespace {

// Every cloth step reads the ground height of the cloth being processed.
float gClothGroundHeight = -999.9f;

CVector unitOrZero(const CVector& v) {
  const float length = v.length();
  // A zero vector stays zero rather than being divided by zero.
  return length > 0.0f ? v * (1.0f / length) : CVector(0, 0, 0);
}

// A vector in the frame whose axes are the transform's rows.
CVector intoRows(const CXForm& x, const CVector& v) { return CVector(v * x.getRow(0), v * x.getRow(1), v * x.getRow(2)); }

}  // namespace

// Pushes a point out of a capsule in the capsule's frame. z runs along the axis from 0 to length.
// The cross-section is an ellipse whose half-axes are the two radii grown by r, and each end has a
// half-ellipsoid cap of depth averageRadius + r. Returns false when the point is already outside.
// Otherwise it moves the point to the surface along its direction from the axis or the cap centre.
bool clothCapsulePush(const SCollideBone& c, CVector& point, float r) {
  const CVector l = c.bodyToCapsule.rotate(point - c.originInBody);
  const float a = c.radius[0] + r, b = c.radius[1] + r, end = c.averageRadius + r;
  CVector moved = l;
  if (l.z >= 0.0f && l.z <= c.length) {
    const float sx = l.x / a, sy = l.y / b;
    // The point is inside the shaft when sx² + sy² < 1. For example, a = 2, b = 1 and point (1,
    // 0.5) give 0.25 + 0.25 = 0.5, so the point is pushed.
    if (sx * sx + sy * sy >= 1.0f) return false;
    const CVector n = unitOrZero(CVector(l.x, l.y, 0));
    // Scaling the unit direction by the half-axes places the point on the ellipse. A point exactly
    // on the axis has a zero direction and is left where it is.
    moved = CVector(n.x * a, n.y * b, l.z);
  } else if (l.z < 0.0f && l.z > -end) {
    const float sx = l.x / a, sy = l.y / b, sz = l.z / end;
    if (sx * sx + sy * sy + sz * sz >= 1.0f) return false;
    const CVector n = unitOrZero(l);
    moved = CVector(n.x * a, n.y * b, n.z * end);
  } else if (l.z > c.length && l.z < c.length + end) {
    const float z = l.z - c.length;
    const float sx = l.x / a, sy = l.y / b, sz = z / end;
    if (sx * sx + sy * sy + sz * sz >= 1.0f) return false;
    const CVector n = unitOrZero(CVector(l.x, l.y, z));
    moved = CVector(n.x * a, n.y * b, n.z * end + c.length);
  } else {
    return false;
  }
  // Back to body space through the transpose of the rotation.
  const CXForm& R = c.bodyToCapsule;
  point = c.originInBody + CVector(moved * R.getRow(0), moved * R.getRow(1), moved * R.getRow(2));
  return true;
}

// Binds the sim to a bone at the home pose. The tip starts at the bone's transformed tip offset,
// and tipLength is fixed from that offset. A root bone gets no offset, and its tip is the bone
// origin.
void SBoneSim::setup(CDeformableModelInstance& instance, int bone) {
  if (bone < 0 || bone >= instance.getBoneCount()) GTFO("SBoneSim::setup - invalid bone index");
  const CSkeleton* skel = instance.getSkeletonPtr();
  instance.poseToHome(nullptr);
  tipLength = tipOffset.length();
  const CXForm b = *instance.getOneMatrix(bone);
  tip = previousTip = b.transform(tipOffset);
  velocity = CVector(0, 0, 0);
  boneOrigin = b.getTrans();
  boneIndex = bone;
  parentBoneIndex = skel->bones[bone].parent;
  if (parentBoneIndex < 0) {
    tipOffset = CVector(0, 0, 0);
    tip = boneOrigin;
  }
  std::snprintf(boneName, sizeof boneName, "%s", skel->bones[bone].name);
  linkCount = 0;
}

void SBoneSim::process(float dt, CDeformableModelInstance& instance, const CVector* motion, SCollideBone* collide,
                       int collideCount, const CVector* position, const CMatrix* orientation, int groundMode) {
  // A zero step gives a zero inverse, so velocity corrections from position changes vanish instead
  // of dividing by zero.
  const float invDt = dt != 0.0f ? 1.0f / dt : 0.0f;
  // The explicit integrator records the start of this step in previousTip. Verlet keeps the value
  // from the step before.
  if (!verlet) previousTip = tip;
  const CXForm b = *instance.getOneMatrix(boneIndex);
  CXForm q;
  q.identity();
  // q takes body space into the parent bone's space. It is used at the end to turn the tip
  // position into a rotation.
  if (parentBoneIndex >= 0) q = inverse(*instance.getOneMatrix(parentBoneIndex));
  velocity = velocity * damping;
  CVector g(0, -gravity, 0);
  if (orientation) g = orientation->xformI2B(g);
  boneOrigin = b.getTrans();
  CVector force = g;
  // Body motion over the step becomes an acceleration, motion / dt², pushing the tip the opposite
  // way and scaled by coupling.
  if (motion) force = force - *motion * (invDt * invDt * coupling);
  force = force + (b.transform(tipOffset) - tip) * stiffness;
  if (verlet) {
    const CVector t = tip;
    // The Verlet step is new tip = tip + (tip - previous) + force × 32·dt². velocity is not
    // integrated on this path.
    tip = t + (t - previousTip) + force * (32.0f * dt * dt);
    previousTip = t;
  } else {
    velocity = velocity + force * dt;
    tip = tip + velocity * dt;
  }
  // Links pull only this bone back within reach.
  for (int k = 0; k < linkCount; ++k) {
    const CVector d = tip - links[k]->tip;
    const float length = d.length();
    // Only stretch beyond the link length is corrected. A link shorter than its length is left
    // alone.
    const float e = length - linkLengths[k];
    if (e > 0.0f) {
      const CVector n = length > 0.0f ? d * (1.0f / length) : CVector(0, 0, 0);
      tip = tip - n * e;
      velocity = velocity - n * (e * invDt);
    }
  }
  {
    // The tip is put back at tipLength from the bone origin whether it is stretched or compressed,
    // and the correction is removed from the velocity.
    const CVector d = tip - boneOrigin;
    const float length = d.length();
    const float e = length - tipLength;
    const CVector n = length > 0.0f ? d * (1.0f / length) : CVector(0, 0, 0);
    tip = tip - n * e;
    velocity = velocity - n * (e * invDt);
  }
  if (collide) {
    if (segmentCollisionsOn && !verlet) {
      // The segment midpoint is pushed out of the capsules. The tip moves by twice that shift, so
      // that with the other end fixed the midpoint would move by the same amount.
      const auto pushMiddle = [&](const CVector& other) {
        CVector m = (tip + other) * 0.5f;
        const CVector start = m;
        bool pushed = false;
        for (int i = 0; i < collideCount; ++i) pushed = clothCapsulePush(collide[i], m, segmentRadius) || pushed;
        if (pushed) {
          const CVector shift = m - start;
          tip = tip + shift * 2.0f;
          velocity = velocity + shift * invDt;
        }
      };
      pushMiddle(boneOrigin);
      for (int k = 0; k < linkCount; ++k) pushMiddle(links[k]->tip);
    }
    for (int i = 0; i < collideCount; ++i) {
      const CVector old = tip;
      // Half the push distance per unit time is added to the velocity.
      if (clothCapsulePush(collide[i], tip, tipRadius)) velocity = velocity + (tip - old) * (0.5f * invDt);
    }
  }
  if (angleLimitsOn) {
    const CSkeleton* skel = instance.getSkeletonPtr();
    CXForm canonical;
    canonical.identity();
    // The bone's canonical rotation is copied transposed into the 3x3 part, and the translation
    // stays at identity.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) canonical.m[r][c] = skel->bones[boneIndex].canonical.m[c][r];
    const CXForm frame = canonical * b;
    const CVector o = frame.getTrans();
    CEulerAngles angles = delta2Orient(intoRows(frame, tip - o));
    // Pitch is held within firstLimit and heading within secondLimit, and bank is kept. The tip is
    // then placed at tipLength along the clamped direction.
    angles.pitch = angles.pitch < firstLimit[0] ? firstLimit[0] : angles.pitch > firstLimit[1] ? firstLimit[1] : angles.pitch;
    angles.heading =
        angles.heading < secondLimit[0] ? secondLimit[0] : angles.heading > secondLimit[1] ? secondLimit[1] : angles.heading;
    const CVector placed = o + frame.rotate(orient2Delta(angles)) * tipLength;
    velocity = velocity + (placed - tip) * (0.5f * invDt);
    tip = placed;
  }
  const float ground = gClothGroundHeight;
  // Mode 1 compares the body-space tip height with the ground. Mode 2 moves the tip into world
  // space first and maps the raise back into body space. Other modes skip the ground test.
  if (groundMode == 1) {
    if (tip.y - tipRadius < ground) {
      const float raise = ground + tipRadius - tip.y;
      tip.y += raise;
      // The raise is added to the velocity before groundFriction scales the whole velocity.
      velocity = (velocity + CVector(0, raise * invDt, 0)) * groundFriction;
    }
  } else if (groundMode == 2) {
    const CVector world = (orientation ? orientation->xformB2I(tip) : tip) + (position ? *position : CVector(0, 0, 0));
    if (world.y - tipRadius < ground) {
      const CVector raiseWorld(0, ground + tipRadius - world.y, 0);
      const CVector raise = orientation ? orientation->xformI2B(raiseWorld) : raiseWorld;
      tip = tip + raise;
      velocity = (velocity + raise * invDt) * groundFriction;
    }
  }
  // A root bone is moved to the tip and given rootOrientation. A zero-length sim moves only its
  // origin. Any other bone is rotated so that its tip offset points at the tip as seen from the
  // parent.
  if (parentBoneIndex < 0) {
    instance.setBoneOrgInBodySpace(boneIndex, tip);
    instance.setBoneOrientInParentBoneSpace(boneIndex, rootOrientation);
  } else if (tipLength == 0.0f) {
    instance.setBoneOrgInBodySpace(boneIndex, tip);
  } else {
    const CVector inParent = q.transform(tip) - instance.getBoneOrgInParentBoneSpace(boneIndex);
    instance.setBoneOrientInParentBoneSpace(boneIndex,
                                            quatRotVectorIntoVector(unitOrZero(tipOffset), unitOrZero(inParent)));
  }
}

// Resolves each bone sim and collide bone to a bone index. Each capsule's frame points from the
// bone toward the child given by the model's boneValuesB. Bone sims are then joined in pairs by
// the links.
bool CClothSim::setup(CDeformableModelInstance& instance, String&) {
  CSkeleton* skel = instance.skeletonOrFatal();
  boneCount = instance.getBoneCount();
  for (int i = 0; i < boneSimCount; ++i) {
    SBoneSim& b = boneSims[i];
    int bone = b.boneIndex;
    // Files before version 8 give bones by index, and their names are filled in here. Later files
    // are looked up by name.
    if (currentVersion < 8) {
      if (bone < 0 || bone >= boneCount) GTFO("SBoneSim::setup - invalid bone index");
      std::snprintf(b.boneName, sizeof b.boneName, "%s", skel->bones[bone].name);
    } else {
      char error[256] = "";
      bone = skel->findBoneByName(b.boneName, error);
      if (bone < 0) GTFO("%s", error);
    }
    b.setup(instance, bone);
  }
  const CDeformableModel* model = instance.getModelPtr();
  for (int i = 0; i < collideBoneCount; ++i) {
    SCollideBone& c = collideBones[i];
    char error[256] = "";
    c.boneIndex = skel->findBoneByName(c.boneName, error);
    if (c.boneIndex < 0) GTFO("Can't setup collide bone.  %s", error);
    // The capsule length is the child bone's offset from its parent, unless lengthOverride is
    // positive.
    const int child = model ? model->boneValuesB[c.boneIndex] : -1;
    if (child < 0 || child >= boneCount) GTFO("Can't orient bone with no children!");
    const CVector d = instance.getBoneOrgInParentBoneSpace(child);
    c.length = c.lengthOverride > 0.0f ? c.lengthOverride : d.length();
    CXForm placed, pointed;
    placed.setupParentToLocal(c.offset, c.angles);
    pointed.setupParentToLocal(CVector(0, 0, 0), delta2Orient(d));
    // local combines the file's offset and angles with a rotation that points along the child
    // direction.
    c.local = placed * pointed;
    c.averageRadius = (c.radius[0] + c.radius[1]) * 0.5f;
  }
  // Links: measured at the home pose.
  for (int i = 0; i < boneSimCount; ++i) boneSims[i].linkCount = 0;
  instance.poseToHome(nullptr);
  for (int l = 0; l < linkCount; ++l) {
    SClothLink& link = links[l];
    for (int side = 0; side < 2; ++side) {
      char* name = side ? link.secondName : link.firstName;
      const int index = side ? link.second : link.first;
      if (!name[0]) {
        if (index < 0 || index >= boneSimCount) GTFO("CClothSim::setupLinks - Didn't find two");
        // A link read by index gets the bone sims' names, so both file forms go through the same
        // name lookup.
        std::snprintf(name, 32, "%s", boneSims[index].boneName);
      }
    }
    char error[256] = "";
    const int a = skel->findBoneByName(link.firstName, error);
    if (a < 0) GTFO("%s", error);
    const int b = skel->findBoneByName(link.secondName, error);
    if (b < 0) GTFO("%s", error);
    SBoneSim* ends[2] = {nullptr, nullptr};
    int found = 0;
    for (int i = 0; i < boneSimCount; ++i) {
      // A bone sim matches either end, and exactly two matches are required. A link whose two
      // names resolve to the same bone finds one sim and is fatal.
      if (boneSims[i].boneIndex != a && boneSims[i].boneIndex != b) continue;
      if (found < 2) ends[found] = &boneSims[i];
      ++found;
    }
    if (found != 2) GTFO("CClothSim::setupLinks - Didn't find two");
    link.length = (instance.getBoneOrgInBodySpace(a) - instance.getBoneOrgInBodySpace(b)).length();
    for (int side = 0; side < 2; ++side) {
      SBoneSim& self = *ends[side];
      if (self.linkCount >= SBoneSim::kMaxLinks) GTFO("Too many bone links");
      self.links[self.linkCount] = ends[1 - side];
      // Each end stores the other end together with the home-pose distance scaled by linkScale.
      self.linkLengths[self.linkCount] = link.length * linkScale;
      ++self.linkCount;
    }
  }
  for (int i = 0; i < boneSimCount; ++i) {
    // parentSim is the sim on this sim's parent bone, or null when there is none.
    boneSims[i].parentSim = nullptr;
    for (int j = 0; j < boneSimCount; ++j)
      if (j != i && boneSims[j].boneIndex == boneSims[i].parentBoneIndex) {
        boneSims[i].parentSim = &boneSims[j];
        break;
      }
  }
  // The saved pose is taken once and survives repeated setup calls. reset frees it.
  if (!savedPose) {
    savedPose = new (std::nothrow) SPoseBone[size_t(boneCount > 0 ? boneCount : 1)];
    if (!savedPose) GTFO("CClothSim::setup - Out of memory");
    instance.getPose(savedPose);
  }
  activity = 1.0f;
  return true;
}

void CClothSim::process(float dt, CDeformableModelInstance& instance, const CVector* motion, const CVector* position,
                        const CMatrix* orientation, int groundMode) {
  // Held to 1/60..1/30 s; NaN, for which both comparisons fail, takes the low end.
  dt = !(dt >= 1.0f / 60.0f) ? 1.0f / 60.0f : dt > 1.0f / 30.0f ? 1.0f / 30.0f : dt;
  // The shared ground height is set before any bone sim reads it.
  gClothGroundHeight = groundHeight;
  // Any non-zero motion wakes the cloth. Once activity has run down to 0, steps are skipped until
  // something wakes it again.
  if (motion && motion->length() > 0.0f) activity = 1.0f;
  if (activity <= 0.0f) return;
  for (int i = 0; i < collideBoneCount; ++i) {
    SCollideBone& c = collideBones[i];
    // bodyToCapsule keeps only the rotation, and originInBody is the capsule origin in body space.
    // clothCapsulePush works with this pair.
    const CXForm t = inverse(*instance.getOneMatrix(c.boneIndex)) * c.local;
    c.bodyToCapsule = t;
    c.bodyToCapsule.noTrans();
    c.originInBody = inverse(t).getTrans();
  }
  bool resting = true;
  for (int i = 0; i < boneSimCount; ++i) {
    SBoneSim& b = boneSims[i];
    b.process(dt, instance, motion, collideBones, collideBoneCount, position, orientation, groundMode);
    if (!(b.velocity.length() < 0.1f)) resting = false;
  }
  if (resting) {
    // With every tip slower than 0.1, activity drops by dt per step from 1. For example, 60
    // resting steps of 1/60 s bring it to 0.
    activity -= dt;
    if (activity < 0.0f) activity = 0.0f;
  } else {
    activity = 1.0f;
  }
}

// Splits a step into sub-steps that blend from the pose saved at the end of the previous call
// toward the current animated pose. The last sub-step uses the animated pose itself, and the
// result is saved for the next call.
void CClothSim::process(float dt, int steps, CDeformableModelInstance& instance, const CVector* motion,
                        const CVector* position, const CMatrix* orientation, int groundMode) {
  gClothGroundHeight = groundHeight;
  const int n = instance.getBoneCount();
  // Does nothing before setup has saved a pose, or when there are no steps or no bones.
  if (steps < 1 || !savedPose || n < 1) return;
  // animated has room for MAX_BONES, so the instance's bone count must not exceed that.
  SPoseBone animated[MAX_BONES];
  instance.getPose(animated);
  for (int i = 0; i < steps; ++i) {
    if (i < steps - 1) {
      instance.setPose(savedPose, nullptr);
      instance.tweenToPose(animated, float(i + 1) / float(steps), nullptr);
    } else {
      instance.setPose(animated, nullptr);
    }
    // The other process still holds each sub-step to 1/60..1/30. For example, 1/30 split into 2
    // steps gives 1/60 each.
    process(dt / float(steps), instance, motion, position, orientation, groundMode);
  }
  instance.getPose(savedPose);
}

void CClothSim::applyForceToLocation(const CVector& location, const CVector& force) {
  SBoneSim* nearest = nullptr;
  float best = 1e20f;
  for (int i = 0; i < boneSimCount; ++i) {
    const float d = (boneSims[i].tip - location).lengthSq();
    if (d < best) {
      best = d;
      nearest = &boneSims[i];
    }
  }
  // Only the nearest tip gets the force, scaled by 1 - coupling. With no bone sims nothing moves,
  // but activity is still reset.
  if (nearest) nearest->velocity = nearest->velocity + force * (1.0f - nearest->coupling);
  activity = 1.0f;
}

void CClothSim::applyForceToSystem(const CVector& force, bool randomize) {
  for (int i = 0; i < boneSimCount; ++i) {
    CVector f = force;
    if (randomize) {
      // Each component varies by up to 10% of its own size, so zero components stay zero.
      const auto jitter = [](float c) { return c + (randomUnit() * 2.0f - 1.0f) * 0.1f * std::fabs(c); };
      f.x = jitter(f.x);
      f.y = jitter(f.y);
      f.z = jitter(f.z);
    }
    boneSims[i].velocity = boneSims[i].velocity + f * (1.0f - boneSims[i].coupling);
  }
  activity = 1.0f;
}

bool setupModelCloth(CClothSim*& sim, CDeformableModelInstance& instance, const char* caller, String& error) {
  // A sim is allocated when none is passed, and an existing one is reloaded. The cloth file is
  // named after the model, with a .jug extension.
  if (!sim) sim = new (std::nothrow) CClothSim;
  if (!sim) GTFO("%s - Out of memory allocating cloth sim", caller);
  char clothName[sizeof instance.modelName];
  std::snprintf(clothName, sizeof clothName, "%s", instance.modelName);
  changeExtension(clothName, ".jug", int(sizeof clothName));
  return sim->load(clothName, error) && sim->setup(instance, error);
}

void stepClothByFidelity(CClothSim& sim, int fidelity, float dt, CDeformableModelInstance& instance,
                         const CVector& motion, const CVector* position, const CMatrix* orientation, int groundMode) {
  sim.pump();
  // Fidelity 1 steps once, 2 steps twice at half dt, and 3 steps twice through pose blending. Any
  // other value is fatal.
  switch (fidelity) {
    case 1:
      sim.process(dt, instance, &motion, position, orientation, groundMode);
      break;
    case 2:
      sim.process(dt * 0.5f, instance, &motion, position, orientation, groundMode);
      sim.process(dt * 0.5f, instance, &motion, position, orientation, groundMode);
      break;
    case 3:
      sim.process(dt, 2, instance, &motion, position, orientation, groundMode);
      break;
    default:
      GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
  }
}
