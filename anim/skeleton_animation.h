#pragma once
// Keyframe animation files (".ani", versions 3 to 7): per-bone key tracks
// sorted by bone-name hash, root motion and tags, all keys in one block that
// sampling reads in place.

#include <cstdint>

#include "render/sin_cos.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"

class CInStream;
class String;

// Key types: 0 translation, 1 scale (frame int32, x, y, z); 2-4 one angle
// about Y, X, Z; 5-7 two angles (YX, XZ, YZ); 8 heading, pitch, bank;
// 9 quaternion / 10000; 10 packed quaternion with one component rebuilt.
inline constexpr int kKeyTypeCount = 11;
int keySizeForType(int type);  // bytes per key; 0 for an unknown type

struct SKeyFrameList {
  int16_t type = 0;
  int16_t count = 0;
  const uint8_t* keys = nullptr;  // inside the file's key data

  // Reads the count, points at the cursor and moves the cursor past the keys
  // (rounded up to 4). False with the reason when the count or the type is
  // impossible or the keys run past `end`.
  bool loadCountStreamBinary(CInStream& in, const uint8_t*& cursor, const uint8_t* end, String& error);

  // The key value at a fractional frame; an empty list gives zero / identity.
  CVector vector(float frame) const;
  CQuat quat(float frame) const;
  int keyFrame(int index) const;
};

struct SSkeletalAnimationFileStats {
  int objectBytes = 0;
  int keyCount = 0;
  int keyBytes = 0;
};

class CSkeletalAnimationFile {
public:
  static constexpr int kCurrentVersion = 7;
  static constexpr int kOldestVersion = 3;
  static const char* const defaultBaseExportPath;  // "animations"

  struct SBoneTrack {
    SKeyFrameList list;
    int32_t hash = 0;
  };

  struct STag {
    char name[24] = "";
    int32_t boneHash = 0;
    SKeyFrameList translation{0, 0, nullptr};
    SKeyFrameList rotation{8, 0, nullptr};
    SKeyFrameList scale{1, 0, nullptr};

    CXForm getTagToBoneMatrixForFrame(float frame, bool mirrored) const;
  };

  CSkeletalAnimationFile();
  ~CSkeletalAnimationFile();
  CSkeletalAnimationFile(const CSkeletalAnimationFile&) = delete;
  CSkeletalAnimationFile& operator=(const CSkeletalAnimationFile&) = delete;

  bool loadBinary(const char* fileName, String& error);
  bool loadStreamBinary(CInStream& in, String& error);
  void freeMemory();

  void getStats(SSkeletalAnimationFileStats& stats) const;
  int findTagByName(const char* tagName) const;
  // Bit 1: movement written; bit 2: rotation written.
  int sumCanceledMovement(float fromFrame, float toFrame, CVector& movement, CQuat& rotation) const;

  int trackCount = 0;
  SBoneTrack* tracks = nullptr;
  uint8_t* keyData = nullptr;
  int frameCount = 0;
  char name[128] = "";
  SKeyFrameList rootTranslation{0, 0, nullptr};
  SKeyFrameList rootRotation{8, 0, nullptr};
  int tagCount = 0;
  STag* tags = nullptr;

private:
  int m_nKeyDataSize = 0;
};

// Track order: signed hash, -1 below, 1 above, 0 equal.
int sortBoneAnimationDataByHash(const void* a, const void* b);
