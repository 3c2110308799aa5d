/*
 * Reads binary skeletal animation files and samples their packed keyframes at fractional frames.
 * loadStreamBinary reads the header and copies all key bytes into one keyData block. Each
 * SKeyFrameList then takes its count from the stream and points into that block, with one shared
 * cursor in file order: tracks, root translation, root rotation, then each tag's translation,
 * rotation and scale. These lists hold pointers into keyData, so they are valid only until
 * freeMemory. sample finds the keys around a frame by binary search and decode unpacks them, then
 * vector or quat turns the result into a translation or a rotation; root motion and tag matrices
 * are built on these.
 */
#include "anim/skeleton_animation.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/ql_string.h"
#include "core/stream.h"
#include "core/string_utils.h"

const char* const CSkeletalAnimationFile::defaultBaseExportPath = "animations";

namespace {

// A signed 16-bit angle unit: 32768 units make pi radians.
constexpr float kAngleToRadians = float(3.14159265358979323846 / 32768.0);
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
// Type 10 keys store three of four unit quaternion components; the dropped one is the largest, so
// each stored one lies within ±sqrt(0.5), mapped onto ±32767.
const float kQuat3Scale = float(std::sqrt(0.5) / 32767.0);

// Little-endian reads byte by byte, so the result does not depend on the host's byte order or
// alignment.
inline int16_t le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline int32_t le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline float leFloat(const uint8_t* p) {
  uint32_t u = uint32_t(le32(p));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

bool readInt(CInStream& in, int32_t& v) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  v = le32(b);
  return true;
}

// One decoded key: three vector components, up to three angles or a quaternion.
struct SDecoded {
  float a[4];
};

// Keys are fixed-size records packed back to back, so key i sits at i times the size for the
// list's type.
const uint8_t* keyAt(const SKeyFrameList& l, int i) { return l.keys + size_t(i) * size_t(keySizeForType(l.type)); }

// Every layout starts with the key's frame (4 bytes for types 0 and 1, 2 bytes otherwise), which
// is why component offsets begin at 4 or 2.
SDecoded decode(const SKeyFrameList& l, int i) {
  const uint8_t* k = keyAt(l, i);
  SDecoded d{{0, 0, 0, 0}};
  switch (l.type) {
    case 0:
    case 1:
      for (int c = 0; c < 3; ++c) d.a[c] = leFloat(k + 4 + 4 * c);
      break;
    case 2: case 3: case 4:
      d.a[0] = le16(k + 2) * kAngleToRadians;
      break;
    case 5: case 6: case 7:
      d.a[0] = le16(k + 2) * kAngleToRadians;
      d.a[1] = le16(k + 4) * kAngleToRadians;
      break;
    case 8:
      for (int c = 0; c < 3; ++c) d.a[c] = le16(k + 2 + 2 * c) * kAngleToRadians;
      break;
    case 9:
      for (int c = 0; c < 4; ++c) d.a[c] = le16(k + 2 + 2 * c) / 10000.0f;
      break;
    case 10: {
      // The top two bits of the first short name the component that was not stored; its low 14
      // bits are the frame.
      const int missing = (uint16_t(le16(k)) >> 14) & 3;
      float sum = 0.0f;
      for (int c = 0, s = 0; c < 4; ++c) {
        if (c == missing) continue;
        d.a[c] = le16(k + 2 + 2 * s++) * kQuat3Scale;
        sum += d.a[c] * d.a[c];
      }
      // The dropped component is rebuilt as the non-negative root that makes the quaternion unit
      // length; rounding can push the sum to 1 or above, which gives 0.
      d.a[missing] = sum < 1.0f ? std::sqrt(1.0f - sum) : 0.0f;
      break;
    }
    default:
      break;
  }
  return d;
}

// Wraps the difference into [-pi, pi] so the blend takes the shorter way round. Example: a = 3.0,
// b = -3.0 gives d = -6.0, which becomes about 0.283, so the angle passes through pi rather than
// back through 0.
float interpAngle(float a, float b, float u) {
  float d = b - a;
  if (d < -kPi) d += kTwoPi;
  else if (d > kPi) d -= kTwoPi;
  return a + d * u;
}

// The decoded value at a frame: key 0 at t <= 0 (or NaN) or for a single key,
// the bracketing keys blended otherwise.
SDecoded sample(const SKeyFrameList& l, float t) {
  if (!(t > 0.0f) || l.count <= 1) return decode(l, 0);
  // Past what an int holds the search runs to the last key.
  const int f = t < 2147483520.0f ? int(t) : INT_MAX;
  int lo = 0, hi = l.count - 1;
  // The search keeps key lo at or before f and key hi after it. Example: frames 0, 10, 20 and t =
  // 15 give mid = 1, lo = 1, hi = 2, and u = 0.5 below.
  while (lo < hi - 1) {
    const int mid = (lo + hi) >> 1;
    const int fm = l.keyFrame(mid);
    if (f > fm) {
      lo = mid;
    } else if (f < fm) {
      hi = mid;
    } else {
      // An exact frame match ends the search with that key as lo.
      lo = mid;
      hi = mid + 1;
      break;
    }
  }
  const int flo = l.keyFrame(lo), fhi = l.keyFrame(hi);
  // These two checks also cover t past the last key and t between a whole frame and the next key.
  if (t <= float(flo)) return decode(l, lo);
  if (t >= float(fhi)) return decode(l, hi);
  // Type 0 and 1 keys carry 32-bit frames: their distance needs a wider type.
  const float u = float((double(t) - double(flo)) / (double(fhi) - double(flo)));
  const SDecoded a = decode(l, lo), b = decode(l, hi);
  SDecoded r{{0, 0, 0, 0}};
  switch (l.type) {
    case 0:
    case 1:
      for (int c = 0; c < 3; ++c) r.a[c] = a.a[c] + u * (b.a[c] - a.a[c]);
      break;
    case 9:
    case 10: {
      // Quaternion keys are blended with slerp rather than per component; the result is written
      // back in w, x, y, z order to match decode.
      const CQuat q = slerp(CQuat(a.a[0], a.a[1], a.a[2], a.a[3]), CQuat(b.a[0], b.a[1], b.a[2], b.a[3]), u);
      r.a[0] = q.w; r.a[1] = q.x; r.a[2] = q.y; r.a[3] = q.z;
      break;
    }
    default:
      // Types 2 to 8 hold angles, so every component is blended with wraparound; components that
      // were not stored stay 0.
      for (int c = 0; c < 3; ++c) r.a[c] = interpAngle(a.a[c], b.a[c], u);
      break;
  }
  return r;
}

bool equalsIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// A name from a file: at most `size` bytes, always terminated.
void copyName(char* out, int outSize, const uint8_t* in, int inSize) {
  int n = 0;
  while (n < inSize && n < outSize - 1 && in[n]) ++n;
  std::memcpy(out, in, size_t(n));
  out[n] = 0;
}

}  // namespace

int keySizeForType(int type) {
  // Byte size of one key for each type; 0 marks an unknown type, which loadCountStreamBinary
  // rejects.
  static const int sizes[kKeyTypeCount] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
  return type >= 0 && type < kKeyTypeCount ? sizes[type] : 0;
}

int SKeyFrameList::keyFrame(int index) const {
  const uint8_t* k = keyAt(*this, index);
  if (type == 0 || type == 1) return le32(k);
  // Type 10 frames have only 14 bits, because the top two bits of the short hold the
  // dropped-component index.
  if (type == 10) return uint16_t(le16(k)) & 0x3FFF;
  return le16(k);
}

bool SKeyFrameList::loadCountStreamBinary(CInStream& in, const uint8_t*& cursor, const uint8_t* end, String& error) {
  int32_t n = 0;
  if (!readInt(in, n)) {
    error = "Animation file is cut short.";
    return false;
  }
  const int size = keySizeForType(type);
  if (size == 0) {
    error.printf("Unknown key list type %d.", int(type));
    return false;
  }
  // count is an int16_t, so more than 32767 keys cannot be stored.
  if (n < 0 || n > 32767) {
    error.printf("Key list of %d keys is out of range.", int(n));
    return false;
  }
  // Each list is padded to a multiple of 4 bytes. Example: 3 keys of type 5 (6 bytes each) take 18
  // bytes, which round up to 20.
  const size_t bytes = (size_t(size) * size_t(n) + 3) & ~size_t(3);
  if (n > 0 && (cursor == nullptr || bytes > size_t(end - cursor))) {
    error = "Key lists run past the key data.";
    return false;
  }
  count = int16_t(n);
  // An empty list keeps a null keys pointer and does not move the cursor.
  keys = n > 0 ? cursor : nullptr;
  if (n > 0) cursor += bytes;
  return true;
}

CVector SKeyFrameList::vector(float frame) const {
  if (count <= 0 || (type != 0 && type != 1)) return CVector(0.0f, 0.0f, 0.0f);
  const SDecoded d = sample(*this, frame);
  return CVector(d.a[0], d.a[1], d.a[2]);
}

CQuat SKeyFrameList::quat(float frame) const {
  // Empty lists and non-rotation types give the identity quaternion.
  if (count <= 0 || type < 2 || type > 10) return CQuat(1.0f, 0.0f, 0.0f, 0.0f);
  const SDecoded d = sample(*this, frame);
  float sa, ca, sb, cb, sc, cc;
  switch (type) {
    // Types 2, 3 and 4 are single-axis rotations about y, x and z, built from the half angle.
    case 2: sinCos(sa, ca, 0.5f * d.a[0]); return CQuat(ca, 0.0f, sa, 0.0f);
    case 3: sinCos(sa, ca, 0.5f * d.a[0]); return CQuat(ca, sa, 0.0f, 0.0f);
    case 4: sinCos(sa, ca, 0.5f * d.a[0]); return CQuat(ca, 0.0f, 0.0f, sa);
    case 5:
      sinCos(sa, ca, 0.5f * d.a[0]);
      sinCos(sb, cb, 0.5f * d.a[1]);
      // Types 5 to 7 expand the product of two single-axis half-angle quaternions.
      return CQuat(ca * cb, ca * sb, sa * cb, -sa * sb);
    case 6:
      sinCos(sa, ca, 0.5f * d.a[0]);
      sinCos(sb, cb, 0.5f * d.a[1]);
      return CQuat(ca * cb, sa * cb, -sa * sb, ca * sb);
    case 7:
      sinCos(sa, ca, 0.5f * d.a[0]);
      sinCos(sb, cb, 0.5f * d.a[1]);
      return CQuat(ca * cb, sa * sb, sa * cb, ca * sb);
    case 8:
      sinCos(sa, ca, 0.5f * d.a[0]);  // heading
      sinCos(sb, cb, 0.5f * d.a[1]);  // pitch
      sinCos(sc, cc, 0.5f * d.a[2]);  // bank
      return CQuat(ca * cb * cc + sa * sb * sc, ca * sb * cc + sa * cb * sc, sa * cb * cc - ca * sb * sc,
                   ca * cb * sc - sa * sb * cc);
    default:
      // Types 9 and 10 already decode to quaternion components in w, x, y, z order.
      return CQuat(d.a[0], d.a[1], d.a[2], d.a[3]);
  }
}

int sortBoneAnimationDataByHash(const void* a, const void* b) {
  const int32_t ha = static_cast<const CSkeletalAnimationFile::SBoneTrack*>(a)->hash;
  const int32_t hb = static_cast<const CSkeletalAnimationFile::SBoneTrack*>(b)->hash;
  // The hashes are compared rather than subtracted, so values of opposite sign cannot overflow.
  return ha < hb ? -1 : ha > hb ? 1 : 0;
}

CSkeletalAnimationFile::CSkeletalAnimationFile() {}
CSkeletalAnimationFile::~CSkeletalAnimationFile() { freeMemory(); }

void CSkeletalAnimationFile::freeMemory() {
  if (tracks) ourFree2(tracks);
  if (keyData) ourFree2(keyData);
  delete[] tags;
  tracks = nullptr;
  keyData = nullptr;
  tags = nullptr;
  // Resets every count, so a failed load leaves an empty object that can be loaded again or
  // destroyed.
  trackCount = tagCount = frameCount = m_nKeyDataSize = 0;
  name[0] = 0;
  // The root lists go back to their fixed types (0 for translation, 8 for rotation) with no keys.
  rootTranslation = SKeyFrameList{0, 0, nullptr};
  rootRotation = SKeyFrameList{8, 0, nullptr};
}

bool CSkeletalAnimationFile::loadBinary(const char* fileName, String& error) {
  CInStreamFile in;
  // The name is checked against the folder before any open is attempted.
  if (!isNameInsideFolder(fileName) || !in.open(defaultBaseExportPath, fileName, eFileModeBinary)) {
    error.printf("Can't open '%s\\%s'", defaultBaseExportPath, fileName ? fileName : "");
    freeMemory();
    return false;
  }
  if (!loadStreamBinary(in, error)) {
    freeMemory();
    return false;
  }
  // The name is recorded only once the whole load has succeeded.
  std::snprintf(name, sizeof name, "%s", fileName);
  return true;
}

bool CSkeletalAnimationFile::loadStreamBinary(CInStream& in, String& error) {
  freeMemory();
  // fail always frees everything; a null text means the caller has already written the message
  // into error.
  auto fail = [&](const char* text) {
    if (text) error = text;
    freeMemory();
    return false;
  };
  int32_t version = -1, ignored = 0, frames = 0, nTracks = 0, nTags = 0, keyBytes = 0;
  readInt(in, version);
  if (version > kCurrentVersion) {
    error.printf("Incorrect version %d.  Current version is %d.", int(version), kCurrentVersion);
    return fail(nullptr);
  }
  if (version < kOldestVersion) {
    error.printf("Legacy version %d not supported.  Current version is %d.", int(version), kCurrentVersion);
    return fail(nullptr);
  }
  bool ok = true;
  // Which header fields exist depends on the version; the fields read into ignored are skipped.
  if (version >= 5) ok = ok && readInt(in, ignored);
  ok = ok && readInt(in, frames) && readInt(in, nTracks) && readInt(in, nTags);
  if (version >= 4) ok = ok && readInt(in, ignored) && readInt(in, ignored);
  ok = ok && readInt(in, keyBytes);
  if (!ok) return fail("Animation file is cut short.");
  if (nTracks < 0 || nTags < 0 || keyBytes < 0) return fail("Animation file has a negative count.");
  // Whatever the counts claim must fit in what the stream still holds.
  const int length = in.getLength(), position = in.tell();
  if (length >= 0 && position >= 0) {
    // The minimum size still needed: the key bytes, plus 32 per track (24-byte name, type, count),
    // 8 for the two root counts, and 60 per tag (48 bytes of names, three counts).
    const int64_t need = int64_t(keyBytes) + int64_t(nTracks) * 32 + 8 + int64_t(nTags) * 60;
    if (need > int64_t(length) - position) return fail("Animation file is cut short.");
  }
  frameCount = frames;
  if (nTracks > 0) {
    const int64_t bytes = int64_t(nTracks) * int64_t(sizeof(SBoneTrack));
    void* block = bytes <= 0x7fffffff ? ourMalloc2(int(bytes)) : nullptr;
    if (!block) return fail("Out of memory!");
    tracks = static_cast<SBoneTrack*>(block);
    // Tracks live in raw ourMalloc2 memory, so each one is constructed in place before it is used.
    for (int i = 0; i < nTracks; ++i) new (&tracks[i]) SBoneTrack();
    trackCount = nTracks;
  }
  if (nTags > 0) {
    tags = new (std::nothrow) STag[size_t(nTags)];
    if (!tags) return fail("Out of memory!");
    tagCount = nTags;
  }
  if (keyBytes > 0) {
    keyData = static_cast<uint8_t*>(ourMalloc2(keyBytes));
    if (!keyData) return fail("Out of memory!");
    m_nKeyDataSize = keyBytes;
    if (in.read(keyData, keyBytes) != keyBytes) return fail("Animation file is cut short.");
  }
  const uint8_t* cursor = keyData;
  const uint8_t* end = keyData ? keyData + m_nKeyDataSize : nullptr;
  for (int i = 0; i < trackCount; ++i) {
    uint8_t boneName[24];
    int32_t type = 0;
    if (in.read(boneName, 24) != 24 || !readInt(in, type)) return fail("Animation file is cut short.");
    char text[25];
    copyName(text, sizeof text, boneName, 24);
    tracks[i].hash = computeStringHashIgnoreCase(text, 0);
    tracks[i].list.type = int16_t(type);
    // The type must be set before loadCountStreamBinary, which uses it to size the keys.
    if (!tracks[i].list.loadCountStreamBinary(in, cursor, end, error)) return fail(nullptr);
  }
  // Sorting by signed hash lets tracks be matched against the skeleton's hash-sorted lists;
  // stable_sort keeps tracks with equal hashes in file order.
  if (trackCount > 1)
    std::stable_sort(tracks, tracks + trackCount,
                     [](const SBoneTrack& a, const SBoneTrack& b) { return sortBoneAnimationDataByHash(&a, &b) < 0; });
  rootTranslation.type = 0;
  rootRotation.type = 8;
  if (!rootTranslation.loadCountStreamBinary(in, cursor, end, error) ||
      !rootRotation.loadCountStreamBinary(in, cursor, end, error))
    return fail(nullptr);
  for (int i = 0; i < tagCount; ++i) {
    STag& tag = tags[i];
    uint8_t raw[48];
    if (in.read(raw, 48) != 48) return fail("Animation file is cut short.");
    copyName(tag.name, sizeof tag.name, raw, 24);
    char boneName[25];
    copyName(boneName, sizeof boneName, raw + 24, 24);
    tag.boneHash = computeStringHashIgnoreCase(boneName, 0);
    if (!tag.translation.loadCountStreamBinary(in, cursor, end, error) ||
        !tag.rotation.loadCountStreamBinary(in, cursor, end, error) ||
        !tag.scale.loadCountStreamBinary(in, cursor, end, error))
      return fail(nullptr);
  }
  return true;
}

void CSkeletalAnimationFile::getStats(SSkeletalAnimationFileStats& s) const {
  // Counts the heap arrays beside the object itself; keyData is reported separately in keyBytes.
  s.objectBytes = int(sizeof(*this) + size_t(trackCount) * sizeof(SBoneTrack) + size_t(tagCount) * sizeof(STag));
  s.keyCount = rootTranslation.count + rootRotation.count;
  s.keyBytes = 16 * rootTranslation.count + 8 * rootRotation.count;
  for (int i = 0; i < trackCount; ++i) {
    s.keyCount += tracks[i].list.count;
    // Track bytes use the same rounding to 4 as loading.
    s.keyBytes += (keySizeForType(tracks[i].list.type) * tracks[i].list.count + 3) & ~3;
  }
  for (int i = 0; i < tagCount; ++i) {
    s.keyCount += tags[i].translation.count + tags[i].rotation.count + tags[i].scale.count;
    s.keyBytes += 16 * tags[i].translation.count + 8 * tags[i].rotation.count + 16 * tags[i].scale.count;
  }
}

int CSkeletalAnimationFile::findTagByName(const char* tagName) const {
  for (int i = 0; i < tagCount; ++i)
    if (equalsIgnoreCase(tags[i].name, tagName)) return i;
  return -1;
}

// Returns a code: 0 when a equals b or there is no root motion, 1 for translation only, 2 for
// rotation only, 3 for both.
int CSkeletalAnimationFile::sumCanceledMovement(float a, float b, CVector& movement, CQuat& rotation) const {
  movement = CVector(0.0f, 0.0f, 0.0f);
  rotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
  if (a == b) return 0;
  const bool rotates = rootRotation.count > 0;
  CQuat qi(1.0f, 0.0f, 0.0f, 0.0f);
  if (rotates) {
    const CQuat q0 = rootRotation.quat(a), q1 = rootRotation.quat(b);
    // Negating only w gives the negated conjugate, which is the same rotation, so qi undoes the
    // root rotation at frame a.
    qi = CQuat(-q0.w, q0.x, q0.y, q0.z);
    rotation = qi * q1;
  }
  if (rootTranslation.count <= 0) return rotates ? 2 : 0;
  const CVector d = rootTranslation.vector(b) - rootTranslation.vector(a);
  if (!rotates) {
    movement = d;
    return 1;
  }
  CXForm x = xformIdentity;
  x.setRotationFromQuat(qi);
  // With rotation present, the root's change in position is expressed in the frame it had at a.
  movement = x.rotate(d);
  return 3;
}

CXForm CSkeletalAnimationFile::STag::getTagToBoneMatrixForFrame(float t, bool mirrored) const {
  CXForm x = xformIdentity;
  if (rotation.count > 0) {
    CQuat q = rotation.quat(t);
    if (mirrored) {
      // Negating w and x is the same rotation as (w, x, -y, -z): the rotation mirrored across the
      // x = 0 plane, to match negating p.x below.
      q.w = -q.w;
      q.x = -q.x;
    }
    x.setRotationFromQuat(q);
  } else {
    x.noRotScale();
  }
  if (scale.count > 0) {
    const CVector s = scale.vector(t);
    for (int c = 0; c < 3; ++c) {
      // Each row of the rotation part is scaled by its own component of the scale key.
      x.m[0][c] *= s.x;
      x.m[1][c] *= s.y;
      x.m[2][c] *= s.z;
    }
  }
  if (translation.count > 0) {
    CVector p = translation.vector(t);
    if (mirrored) p.x = -p.x;
    x.setTrans(p);
  } else {
    x.noTrans();
  }
  return x;
}
