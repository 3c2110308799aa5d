#include "anim/bonesim.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/fatal.h"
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

CSkeletalSimFileCache::SEntry* findEntry(const char* name) {
  if (!name || !*name) return nullptr;
  for (int i = 0; i < CSkeletalSimFileCache::usedCount; ++i)
    if (__qel_stricmp(CSkeletalSimFileCache::entries[i].name, name) == 0) return &CSkeletalSimFileCache::entries[i];
  return nullptr;
}

CSkeletalSimFileCache::SEntry& takeEntry() {
  if (CSkeletalSimFileCache::usedCount >= CSkeletalSimFileCache::kMaxEntries) GTFO("CSkeletalSimFileCache - FULL");
  CSkeletalSimFileCache::SEntry& e = CSkeletalSimFileCache::entries[CSkeletalSimFileCache::usedCount++];
  ourFree(e.text);
  e.text = nullptr;
  e.size = 0;
  e.name[0] = 0;
  return e;
}

char* allocText(int size) {
  char* text = static_cast<char*>(ourMalloc2(size > 0 ? size : 1));
  if (!text) GTFO("Out of memory");
  return text;
}

int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

}  // namespace

bool CSkeletalSimFileCache::cache(const char* name, CInStreamMemory& stream, String& error) {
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
  if (n < 0 || int64_t(n) * minBytes > bytesLeft(in)) return 0;
  return n;
}

void skip(CInStream& in) {
  char caption[256];
  in.getLine(caption, int(sizeof caption));
}

template <class T>
T* allocRecords(int count, const char* message) {
  if (count <= 0) return nullptr;
  T* records = new (std::nothrow) T[size_t(count)];
  if (!records) GTFO("%s", message);
  return records;
}

}  // namespace

void SBoneSim::reset() { *this = SBoneSim(); }

void SBoneSim::load(CInStream& in, int v) {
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

void CClothSim::reset() {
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
  currentVersion = v;
  skip(in);
  boneSimCount = boundedCount(in, 4);
  skip(in);
  boneSims = allocRecords<SBoneSim>(boneSimCount, "Out of memory");
  for (int i = 0; i < boneSimCount; ++i) {
    SBoneSim& b = boneSims[i];
    b.reset();
    if (v >= 2 && v <= 7) skip(in);
    else in.getLine(b.boneName, int(sizeof b.boneName));
    b.load(in, v);
  }
  if (v >= 6) {
    skip(in);
    collideBoneCount = boundedCount(in, 12);
    collideBones = allocRecords<SCollideBone>(collideBoneCount, "SBoneSimList::load - Out of memory");
    for (int i = 0; i < collideBoneCount; ++i) {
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
      if (v < 13) {
        in.scanf("%d,%d,%f\n", &l.first, &l.second, &l.length);
      } else {
        in.scanfBounded(int(sizeof l.firstName), "\"%[^\"]\",\"%[^\"]\",%f\n", l.firstName, l.secondName, &l.length);
      }
    }
  }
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
