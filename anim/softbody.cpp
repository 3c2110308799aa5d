/*
 * Reads a soft-body setup text into heap-allocated bones and welded pairs. load skips caption
 * lines around the version and the body count, then reads each body's name line and the value
 * lines whose layout CSoftBodyBone::load picks by version. From version 12, a welded-pair count
 * and name pairs follow. From version 7 on, each value line comes after a caption line that skip
 * discards. reset frees everything and restores the defaults, and load always starts with it.
 */
#include "anim/softbody.h"

#include <new>

#include "anim/bonesim.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/stream.h"

int CSoftBodySim::currentVersion = 0;

namespace {

// Reads one line into a 256-byte buffer and drops it.
void skip(CInStream& in) {
  char caption[256];
  in.getLine(caption, int(sizeof caption));
}

}  // namespace

void CSoftBodyBone::reset() { *this = CSoftBodyBone(); }

void CSoftBodyBone::load(CInStream& in, int v) {
  int ignoredInt = 0;
  float ignored = 0.0f;
  float (&l)[3][2] = limits;
  // Versions 0 and 1 use one line of 20 fields, of which only the tip offset, the first two limit
  // axes and the sizes are kept. The body offset becomes half the tip length along z, so a tip of
  // (3, 0, 4) gives (0, 0, 2.5).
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
    // Version 8 files get a mass of 16 whatever value the file holds.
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

void CSoftBodySim::reset() {
  // Every slot is freed and nulled, so arrays left partly filled by a failed load are released
  // too.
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
  collideBits = 0x2010D7;
}

bool CSoftBodySim::load(const char* name, String& error) {
  CInStreamMemory in;
  if (!CSkeletalSimFileCache::cache(name, in, error)) return false;
  const bool loaded = load(in, error);
  in.close();
  return loaded;
}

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
  // bodyCount grows as each bone is allocated, so it matches the filled slots even if a later step
  // fails.
  for (int i = 0; i < count; ++i) {
    CSoftBodyBone* b = new (std::nothrow) CSoftBodyBone;
    if (!b) GTFO("CSoftBodySim::load - Out of memory");
    bones[i] = b;
    bodyCount = i + 1;
    in.getLine(b->name, int(sizeof b->name));
    b->load(in, v);
  }
  if (v >= 12) {
    int pairs_ = 0;
    skip(in);
    in.scanf("%d\n", &pairs_);
    skip(in);
    if (pairs_ < 0 || pairs_ > kMaxPairs) {
      // Too many pairs discards the bones read so far, leaving the soft body empty.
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
