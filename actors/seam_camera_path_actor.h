#pragma once
// not yet built: camera path actors (keys, evaluation, followers' motion);
// what exists is the class and the follower calls, which only count and keep
// the values given.

#include "framework/actor.h"

class CCameraPathActor : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCameraPathActor", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }

  void addFollower(CActor*) { ++followerCount; }
  void removeFollower(CActor*) { --followerCount; }
  void setFollowerSpeed(CActor*, float speed) { followerSpeed = speed; }
  void setFollowerTime(CActor*, float time) { followerTime = time; }
  float getFollowerSpeed(CActor*) { return followerSpeed; }
  float getFollowerTime(CActor*) { return followerTime; }

  int followerCount = 0;
  float followerSpeed = 0.0f;
  float followerTime = 0.0f;
};
