// An actor on a camera path: the network calls that put it on a path, take
// it off and set its speed and time there, and the join update that sends
// them again, read and write the path's follower records. They are CActor's,
// but the records are the camera path's.

#include <cstring>

#include "actors/camera_path_actor.h"
#include "framework/actor.h"

namespace {

CCameraPathActor* asPath(CEntity* entity) {
  return static_cast<CCameraPathActor*>(CEntity::cast(entity, CCameraPathActor::registryEntry.nameHash));
}

}  // namespace

void CActor::sendJoinProgressUpdate() {
  CActorBase::sendJoinProgressUpdate();
  if (!followedPath) return;
  // Put on the path again, with its speed and time, each through the remote-call pattern.
  uint8_t payload[16];
  packNetHActor(payload, NetHActor(followedPath));
  CCameraPathActor* path = asPath(followedPath);
  const float speed = path ? path->getFollowerSpeed(this) : 0.0f;
  const float time = path ? path->getFollowerTime(this) : 0.0f;
  putOnSplineProxy.unpack_exec_local(payload);
  std::memcpy(payload + 8, &speed, 4);
  std::memcpy(payload + 12, &time, 4);
  setSplineSpeedAndTimeProxy.unpack_exec_local(payload);
}

void CActor::net_putOnSplineV(NetHActor pathHandle) {
  CActor* pathActor = pathHandle.getPtr();
  CCameraPathActor* path = asPath(pathActor);
  if (getLocalRole() == 0) followedPath = path;
  else if (path) path->addFollower(this);
}

void CActor::net_takeOffSplineV() {
  if (getLocalRole() == 0) {
    followedPath = nullptr;
    return;
  }
  if (CCameraPathActor* path = asPath(attachParent)) path->removeFollower(this);
}

void CActor::net_setSplineSpeedAndTimeV(NetHActor pathHandle, float speed, float time) {
  if (getLocalRole() == 0) return;
  if (CCameraPathActor* path = asPath(pathHandle.getPtr())) {
    path->setFollowerSpeed(this, speed);
    path->setFollowerTime(this, time);
  }
}
