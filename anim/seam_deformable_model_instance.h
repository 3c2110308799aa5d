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
  float value0;        // start frame
  float value1;        // tween time, seconds
  int playMode;        // -1 and 0 plain play on the base and other channels, -3 at `rate`
  int channel = 0;
  float weight = 1.0f;
  float rate = 1.0f;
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
  void setAnimation(const CAnimInfo& request) { lastAnimation = request.animationIndex, lastRequest = request; }
  int lastAnimation = -1000;
  CAnimInfo lastRequest{-1000, 0.0f, 0.0f, 0};
  // The blend channel of that name (case-insensitive), or -1.
  int findChannelByName(const char* name) const { return -1; }
  bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int flags) { return false; }

  char modelName[80] = "";
};
