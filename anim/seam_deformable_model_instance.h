#pragma once
// not yet built: skinned model instances (model, skeleton, channels, bones);
// only the model name that level text sets is kept.

#include <cstdint>
#include <cstring>

#include "core/matrix.h"

class CSkeleton;

// An animation request.
class CAnimInfo {
public:
  CAnimInfo() = default;
  // Animation, start frame, entry tween time (seconds), channel slot.
  CAnimInfo(int animation, float start, float entryTween, int channelSlot)
      : animationIndex(animation), startFrame(start), entryTweenTime(entryTween), channel(channelSlot) {}
  int32_t animationIndex = -1;
  float startFrame = 0.0f;
  float entryTweenTime = -1.0f;   // seconds
  float weight = 1.0f;
  int32_t channel = -1;
  float speed = 1.0f;
  int32_t next = -1;              // -1 the animation's successor, 0 animation 0, -3 loop at `speed`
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
  // The blend channel of that name (case-insensitive), or -1.
  int findChannelByName(const char* name) const { return -1; }
  bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int flags) { return false; }

  char modelName[80] = "";
};
