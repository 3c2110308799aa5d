#pragma once
// not yet built: skinned model instances (model, skeleton, channels, bones);
// only the model name that level text sets is kept.

#include <cstring>

#include "core/matrix.h"

class CSkeleton;

// An animation request.
class CAnimInfo {
public:
  CAnimInfo(int animation, float first, float second, int flags)
      : animationIndex(animation), value0(first), value1(second), playMode(flags) {}
  int animationIndex;
  float value0;
  float value1;
  int playMode;
};

class CDeformableModelInstance {
public:
  // Copies up to 79 characters of the name; releases model and skeleton.
  void setModelName(const char* name) {
    std::strncpy(modelName, name ? name : "", sizeof modelName - 1);
    modelName[sizeof modelName - 1] = 0;
  }

  // not yet built: bone matrices; a bone's bone-to-body transform is the identity.
  CXForm getOneMatrix(int) const { return xformIdentity; }
  CSkeleton* getSkeletonPtr() const { return nullptr; }   // null when none is bound
  // Plays the request on a channel; the seam keeps the last request.
  void setAnimation(const CAnimInfo& request) { lastAnimation = request.animationIndex; }
  int lastAnimation = -1000;
  bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int flags) { return false; }

  // not yet built: parts of the bound model; each part's shown flag (all
  // shown at first), as character-info part rules switch them.
  bool getPartStatus(int part) const { return part >= 0 && part < 200 && !partHidden[part]; }
  void setPartStatus(int part, bool shown) {
    if (part >= 0 && part < 200) partHidden[part] = !shown;
  }
  bool partHidden[200] = {};

  char modelName[80] = "";
};
