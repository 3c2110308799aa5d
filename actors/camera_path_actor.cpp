// The camera path: focal-length keys, camera evaluation and the followers.
#include "actors/camera_path_actor.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;

// Implements the camera path: spline keys extended with a focal length that interpolates
// geometrically between positive keys, world-space camera evaluation built on the base spline's
// bEval, and followers that ride the path. The followers array mirrors the attach list.
// adoptAttachedChildren rebuilds it whenever it differs from the chain starting at
// firstAttachedChild, so attach, detach, every follower query and each process step call it first.
// process advances each moving follower by dt times its speed, detects start and end crossings by
// loopType, raises the script events, and for loopType 0 detaches followers at or past the end.
// The script natives unpack 4-byte frame words and forward to these methods.
int CCameraPathActor::fileVersion = 9;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::CreateFunc,
                                                 &CCameraPathActor::fileVersion, 9, &CSplinePath::registryEntry,
                                                 int(sizeof(CCameraPathActor)), nullptr);

// The base spline is given the CameraPathSKey size so that every key record has room for the
// focal-length fields.
CCameraPathActor::CCameraPathActor() : CSplinePath(int(sizeof(CameraPathSKey))) {
  processPriority = kProcessPriority;
}

CEntity* CCameraPathActor::CreateFunc() { return new (std::nothrow) CCameraPathActor(); }

CCameraPathActor::~CCameraPathActor() {
  // Let the followers go while this is still a camera path, so that each gets its own priority back.
  while (CActor* child = firstAttachedChild) child->detachMe();
  setKeyCount(0);
}

// ---- keys ------------------------------------------------------------------------------------

void CCameraPathActor::initKey(void* record) const { new (record) CameraPathSKey(); }

// Caches each key's logarithm after the base set-up, so evalKey need not take logs per frame. For
// example, a focal length of 28 stores about 3.332.
void CCameraPathActor::setupPath() {
  CSplinePath::setupPath();
  for (int i = 0; i < getKeyCount(); ++i) {
    CameraPathSKey* k = getCameraKey(i);
    // No logarithm exists at or below 0; such keys interpolate linearly (see evalKey).
    k->logFocalLength = k->focalLength > 0.0f ? std::log(k->focalLength) : 0.0f;
  }
}

bool CCameraPathActor::readKeyProperty(int keyIndex, const char* propertyName, CReader& reader, String& error) {
  // A null key (an index with no record) still has its value skipped, so the reader stays in step
  // with the text. Any other property name goes to the base spline.
  if (__qel_stricmp(propertyName, "focalLength") == 0) {
    CameraPathSKey* k = getCameraKey(keyIndex);
    if (!k) return reader.skip(error);
    return reader.read_float(nullptr, &k->focalLength, error);
  }
  return CSplinePath::readKeyProperty(keyIndex, propertyName, reader, error);
}

bool CCameraPathActor::writeKey(int keyIndex, CWriter& writer, String& error) {
  const CameraPathSKey* k = getCameraKey(keyIndex);
  // The short-circuit stops at the first failure. A missing key writes nothing, and focalLength is
  // written after the base fields.
  return k && CSplinePath::writeKey(keyIndex, writer, error) &&
         writer.write_float("focalLength", k->focalLength, error);
}

// ---- evaluation ------------------------------------------------------------------------------

void CCameraPathActor::evalKey(float t, CameraPathSKey& local) const {
  // Starting from a default key means any field that bEval leaves alone has its default value on
  // the early return, focal length included.
  local = CameraPathSKey();
  SEvalResult result;
  bEval(t, &local, &result);
  if (!result.keyA || !result.keyB) return;
  const auto* a = static_cast<const CameraPathSKey*>(result.keyA);
  const auto* b = static_cast<const CameraPathSKey*>(result.keyB);
  if (a == b) {
    local.focalLength = a->focalLength;
  } else if (a->focalLength > 0.0f && b->focalLength > 0.0f) {
    // Geometric blend. With focal lengths 20 and 80 at weights 0.5 and 0.5, this gives exp((ln 20
    // + ln 80) / 2) = 40, where a linear blend would give 50.
    local.focalLength = std::exp(a->logFocalLength * result.weightA + b->logFocalLength * result.weightB);
  } else {
    // Used when either focal length is zero or negative, since their cached logarithm is only a
    // placeholder 0.
    local.focalLength = a->focalLength * result.weightA + b->focalLength * result.weightB;
  }
}

void CCameraPathActor::evalCamera(float t, CVector* position, CEulerAngles* orientation, float* focalLength) const {
  CameraPathSKey local;
  evalKey(t, local);
  // The local position is rotated by the path's rotation, then offset by the path's position. A
  // null output pointer is simply not written.
  if (position) *position = pos + rotation.xformB2I(local.position);
  if (orientation) *orientation = localToWorldOrient(local.orient);
  if (focalLength) *focalLength = local.focalLength;
}

void CCameraPathActor::wEval(float t, CameraPathSKey& out) const {
  evalKey(t, out);
  out.position = pos + rotation.xformB2I(out.position);
  out.orient = localToWorldOrient(out.orient);
  // Tangents are directions, so they are rotated but not offset by pos.
  out.tanIn = rotation.xformB2I(out.tanIn);
  out.tanOut = rotation.xformB2I(out.tanOut);
}

// ---- set-up ----------------------------------------------------------------------------------

bool CCameraPathActor::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // Processing starts switched off. adoptAttachedChildren turns eFlag_Processable on only once a
  // follower exists.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision | eFlag_Processable);
  setupPath();
  // Clears every slot, the spare one past the last included, to time 0, speed 0 and saved priority
  // 100.
  for (SFollower& f : followers) f = SFollower{0.0f, 0.0f, 100};
  followerCount = 0;
  if (!onReachedStart.setup(error)) return false;
  if (!onReachedEnd.setup(error)) return false;
  return true;
}

bool CCameraPathActor::addToDisplayList(CDisplayList& list) {
  // With this class's shouldRender returning false, the path puts nothing into the display list.
  if (!shouldRender()) return false;
  return CSplinePath::addToDisplayList(list);
}

// ---- followers -------------------------------------------------------------------------------

void CCameraPathActor::adoptAttachedChildren() {
  // A tag attach links the child straight into the list, past attachActor.
  int children = 0;
  bool inStep = true;
  // Fast path: if the chain matches the records one for one and is the same length, nothing
  // changes. For example, records [A, B] with chain A→B return here, while chain C→A→B is rebuilt.
  for (CActor* c = firstAttachedChild; c; c = c->nextAttachedSibling, ++children)
    if (children >= followerCount || followers[children].actor != c) inStep = false;
  if (inStep && children == followerCount) return;

  // Its kMaxFollowers + 1 default records mean that copying the whole array back clears every
  // stale slot past the new count.
  SFollower rebuilt[kMaxFollowers + 1];
  int count = 0;
  // New children may use only the slots that the old records left free, counted before any stale
  // record is dropped.
  int room = kMaxFollowers - followerCount;
  for (CActor* c = firstAttachedChild; c; c = c->nextAttachedSibling) {
    int found = -1;
    for (int i = 0; i < followerCount && found < 0; ++i)
      if (followers[i].actor == c) found = i;
    if (found >= 0) {
      rebuilt[count++] = followers[found];
      continue;
    }
    if (room == 0) continue;   // past the limit an attached child does not follow
    --room;
    // A new follower starts at time 0 with speed 1. Its own priority is kept for detachNotify to
    // restore, and it is announced through net_putOnSplineV only when getLocalRole returns 0.
    rebuilt[count++] = SFollower{0.0f, 1.0f, c->processPriority, c};
    c->processPriority = kFollowerProcessPriority;
    if (c->getLocalRole() == 0) c->net_putOnSplineV(NetHActor(this));
  }
  for (int i = 0; i <= kMaxFollowers; ++i) followers[i] = rebuilt[i];
  followerCount = count;
  // The processable flag tracks whether any follower exists, so an empty path costs no process
  // calls.
  if (followerCount > 0) flags |= eFlag_Processable;
  else flags &= ~uint32_t(eFlag_Processable);
}

int CCameraPathActor::followerIndex(const CActor* actor) {
  // A null actor returns -1 before any rebuild.
  if (!actor) return -1;
  adoptAttachedChildren();
  for (int i = 0; i < followerCount; ++i)
    if (followers[i].actor == actor) return i;
  return -1;
}

void CCameraPathActor::attachActor(CActor* child) {
  // A null actor has no priority to keep: nothing to attach.
  if (!child) return;
  adoptAttachedChildren();
  // When the path is full, the request is ignored and the child is not attached at all.
  if (followerCount >= kMaxFollowers) return;
  CActorBase::attachActor(child);
  if (firstAttachedChild != child) return;
  // The new child is at the front of the list without a record: it gets one.
  adoptAttachedChildren();
}

void CCameraPathActor::detachNotify(CActor* child) {
  CActorBase::detachNotify(child);
  adoptAttachedChildren();
  int kept = 0;
  bool found = false;
  // Compacts the records in order, restoring the detached child's saved priority. For example,
  // detaching B from [A, B, C] leaves [A, C], and slot 2 is then cleared.
  for (int i = 0; i < followerCount; ++i) {
    if (followers[i].actor == child) {
      found = true;
      child->processPriority = followers[i].savedPriority;
      if (child->getLocalRole() == 0) child->net_takeOffSplineV();
    } else {
      followers[kept++] = followers[i];
    }
  }
  if (!found) return;
  followerCount = kept;
  followers[kept] = SFollower{0.0f, 0.0f, 100};
  if (followerCount == 0) flags &= ~uint32_t(eFlag_Processable);
}

void CCameraPathActor::addFollower(CActor* actor) {
  // Ignores null and current followers. attachActor applies the limit.
  if (!actor || hasFollower(actor)) return;
  attachActor(actor);
}

void CCameraPathActor::removeFollower(CActor* actor) {
  // hasFollower rebuilds the records first, so a child attached by tag can also be removed here.
  if (followerCount > 0 && hasFollower(actor)) actor->detachMe();
}

void CCameraPathActor::setFollowerTime(CActor* actor, float time) {
  const int i = followerIndex(actor);
  if (i < 0) return;
  const float total = getTotalTime();
  // Clamp example with a total of 10: 12 becomes 10, -3 becomes 0 and 4 stays 4. A NaN fails both
  // comparisons and becomes 0.
  followers[i].time = time > total ? total : time > 0.0f ? time : 0.0f;
}

float CCameraPathActor::getFollowerTime(CActor* actor) {
  const int i = followerIndex(actor);
  return i < 0 ? -1.0f : followers[i].time;
}

void CCameraPathActor::setFollowerSpeed(CActor* actor, float speed) {
  const int i = followerIndex(actor);
  if (i < 0) return;
  // Any value is accepted. process moves only followers whose speed is above 0.
  followers[i].speed = speed;
  // The network update carries the follower's current time together with the new speed.
  if (actor->getLocalRole() == 0) actor->net_setSplineSpeedAndTimeV(NetHActor(this), speed, followers[i].time);
}

float CCameraPathActor::getFollowerSpeed(CActor* actor) {
  const int i = followerIndex(actor);
  return i < 0 ? -1.0f : followers[i].speed;
}

void CCameraPathActor::moveFollowerToKey(CActor* actor, float k) {
  const int i = followerIndex(actor);
  if (i >= 0) followers[i].time = getTimeForKey(k);
}

void CCameraPathActor::moveFollowerToPrevKey(CActor* actor) {
  const int i = followerIndex(actor);
  if (i < 0) return;
  // Goes one whole key back from the floor, never below key 0. For example, key 2.4 and key 2.0
  // both go to key 1, and key 0.5 goes to key 0.
  const float k = std::floor(getKeyForTime(followers[i].time));
  followers[i].time = getTimeForKey(k >= 1.0f ? k - 1.0f : 0.0f);
}

void CCameraPathActor::moveFollowerToNextKey(CActor* actor) {
  const int i = followerIndex(actor);
  if (i < 0) return;
  // Goes one whole key on from the ceiling. For example, key 2.4 goes to key 4 and key 2.0 goes to
  // key 3.
  const float k = std::ceil(getKeyForTime(followers[i].time));
  followers[i].time = getTimeForKey(k + 1.0f);
}

float CCameraPathActor::getFollowerKey(CActor* actor) {
  const int i = followerIndex(actor);
  return i < 0 ? -1.0f : getKeyForTime(followers[i].time);
}

void CCameraPathActor::placeFollower(CActor* follower, float time) {
  CVector position;
  CEulerAngles orientation;
  // Focal length is not needed to place an actor, so it is not requested.
  evalCamera(time, &position, &orientation, nullptr);
  follower->setPosEulerAngles(&position, &orientation);
}

void CCameraPathActor::positionAttachedActors() {
  adoptAttachedChildren();
  for (int i = 0; i < followerCount; ++i) placeFollower(followers[i].actor, followers[i].time);
}

void CCameraPathActor::raise(const CEventCommand& command, CActor* follower) {
  // Nothing is called for a no-op command or for an unresolved one with an empty function name.
  if (command.kind() == eEventKind_Nop || (command.kind() == eEventKind_Unresolved && !command.functionName()[0]))
    return;
  // Two 4-byte script references, the path then the follower, in the order of the handler's
  // declared parameters.
  uint8_t frame[8];
  const int32_t self = int32_t(scriptReference());
  const int32_t other = int32_t(follower->scriptReference());
  std::memcpy(frame, &self, 4);
  std::memcpy(frame + 4, &other, 4);
  const_cast<CEventCommand&>(command).call(frame, sizeof frame, nullptr);
}

void CCameraPathActor::process(float dt) {
  adoptAttachedChildren();
  // With nobody to carry, processing switches itself off until a follower arrives.
  if (!firstAttachedChild || followerCount == 0) {
    flags &= ~uint32_t(eFlag_Processable);
    return;
  }
  const float total = getTotalTime();
  CActor* reachedStart[kMaxFollowers];
  CActor* reachedEnd[kMaxFollowers];
  int startCount = 0, endCount = 0;
  for (int i = 0; i < followerCount; ++i) {
    SFollower& f = followers[i];
    CActor* c = f.actor;
    // Paused followers, and those with a negative or NaN speed, are not moved, placed or checked.
    if (!(f.speed > 0.0f)) continue;
    float old = f.time;
    // The actor is placed at the time before this step's advance.
    placeFollower(c, old);
    float now = old + dt * f.speed;
    f.time = now;
    switch (loopType) {
      case 0:
        // Loop type 0: a step that starts from time 0 counts as reaching the start. Crossing the
        // total reaches the end, so with a total of 10, a step from 9.5 to 10.2 reports the end.
        if (std::fabs(old) <= 1e-30f) reachedStart[startCount++] = c;
        if (now >= total && old < total) reachedEnd[endCount++] = c;
        break;
      case 1:
        if (total > 0.0f) {
          // Only the local copies are wrapped, while f.time keeps growing. With a total of 10, a
          // step from 9.5 to 10.2 wraps to 0.2, which is below 9.5, so both events are raised.
          if (old > total) old -= total * std::floor(old / total);
          if (now > total) now -= total * std::floor(now / total);
        }
        if (now < old) {
          reachedStart[startCount++] = c;
          reachedEnd[endCount++] = c;
        }
        break;
      case 2:
        if (total > 0.0f) {
          // Loop type 2 counts whole passes. With a total of 10, a step from 9.8 to 10.3 goes from
          // pass 0 to pass 1, which is odd, so the end is reported. A step from 19.9 to 20.1 goes
          // to pass 2, so the start is reported. At most one event is raised per step.
          const double cOld = std::trunc(double(old) / double(total));
          const double cNew = std::trunc(double(now) / double(total));
          if (cNew > cOld) {
            if (std::fmod(cNew, 2.0) != 0.0) reachedEnd[endCount++] = c;
            else reachedStart[startCount++] = c;
          }
        }
        break;
      default:
        break;
    }
  }
  // Events are raised only after the loop, so handlers cannot change the records while they are
  // being walked. Starts are raised before ends.
  for (int s = 0; s < startCount; ++s) raise(onReachedStart, reachedStart[s]);
  for (int e = 0; e < endCount; ++e) raise(onReachedEnd, reachedEnd[e]);
  if (loopType == 0) {
    // The callbacks may have attached or detached children: take the list as it is now.
    adoptAttachedChildren();
    // Every follower at or past the end leaves, including paused ones. Actors are gathered first
    // because each detachMe rewrites the records, and the attachParent check skips any no longer
    // on this path.
    CActor* leaving[kMaxFollowers];
    int leavingCount = 0;
    for (int j = 0; j < followerCount; ++j)
      if (followers[j].time >= total) leaving[leavingCount++] = followers[j].actor;
    for (int j = 0; j < leavingCount; ++j)
      if (leaving[j]->attachParent == this) leaving[j]->detachMe();
  }
  if (followerCount == 0) flags &= ~uint32_t(eFlag_Processable);
}

// ---- registration and natives ----------------------------------------------------------------

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Properties are registered even without a script VM. Only the class and native exports need
  // one.
  if (!VM::isInitialized()) return;
  VM::exportClass("CCameraPathActor", "CSplinePath", -1);
  initClass_IMPL();
}

void CCameraPathActor::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // Level text maps these names onto the two event members by their offsets.
  t.add(R::eDataType_CEventCommand, "OnReachedStart", "onReachedStart", offsetof(CCameraPathActor, onReachedStart),
        true, int(sizeof(CEventCommand)));
  t.add(R::eDataType_CEventCommand, "OnReachedEnd", "onReachedEnd", offsetof(CCameraPathActor, onReachedEnd), true,
        int(sizeof(CEventCommand)));
}

namespace {

// Frames: a result word first when there is one, then the object, then the arguments.
CCameraPathActor* self(uint8_t* f, int offset, const char* function) {
  return frameThis<CCameraPathActor>(f, offset, function);
}
CActor* child(uint8_t* f, int offset) { return frameEntityAs<CActor>(f, offset); }

void hasFollower_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 4, "hasFollower")) setFrameBool(f, 0, p->hasFollower(child(f, 8)));
}
void addFollower_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "addFollower")) p->addFollower(child(f, 4));
}
void removeFollower_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "removeFollower")) p->removeFollower(child(f, 4));
}
void pauseFollower_proxy(uint8_t* f) {
  // Pausing sets speed 0, and resuming sets speed 1, so resuming discards any custom speed.
  if (CCameraPathActor* p = self(f, 0, "pauseFollower")) p->setFollowerSpeed(child(f, 4), 0.0f);
}
void resumeFollower_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "resumeFollower")) p->setFollowerSpeed(child(f, 4), 1.0f);
}
void isFollowerPaused_proxy(uint8_t* f) {
  // A non-follower has speed -1, so it reports as paused.
  if (CCameraPathActor* p = self(f, 4, "isFollowerPaused")) setFrameBool(f, 0, p->getFollowerSpeed(child(f, 8)) <= 0.0f);
}
void setFollowerTime_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "setFollowerTime")) p->setFollowerTime(child(f, 4), frameFloat(f, 8));
}
void getFollowerTime_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 4, "getFollowerTime")) setFrameFloat(f, 0, p->getFollowerTime(child(f, 8)));
}
void setFollowerSpeed_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "setFollowerSpeed")) p->setFollowerSpeed(child(f, 4), frameFloat(f, 8));
}
void getFollowerSpeed_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 4, "getFollowerSpeed")) setFrameFloat(f, 0, p->getFollowerSpeed(child(f, 8)));
}
void moveFollowerToStart_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "moveFollowerToStart")) p->moveFollowerToKey(child(f, 4), 0.0f);
}
void moveFollowerToEnd_proxy(uint8_t* f) {
  CCameraPathActor* p = self(f, 0, "moveFollowerToEnd");
  if (!p) return;
  CActor* a = child(f, 4);
  // In loopType 0, the next process step detaches a follower moved here, even a paused one.
  if (p->hasFollower(a)) p->setFollowerTime(a, p->getTotalTime());
}
void moveFollowerToKey_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "moveFollowerToKey")) p->moveFollowerToKey(child(f, 4), frameFloat(f, 8));
}
void moveFollowerToPrevKey_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "moveFollowerToPrevKey")) p->moveFollowerToPrevKey(child(f, 4));
}
void moveFollowerToNextKey_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 0, "moveFollowerToNextKey")) p->moveFollowerToNextKey(child(f, 4));
}
void getFollowerKey_proxy(uint8_t* f) {
  if (CCameraPathActor* p = self(f, 4, "getFollowerKey")) setFrameFloat(f, 0, p->getFollowerKey(child(f, 8)));
}

}  // namespace

void CCameraPathActor::initClass_IMPL() {
  static const struct {
    const char* declaration;
    VelmorNativeFunction proxy;
  } natives[] = {
      {"bool hasFollower(@CActor a)", hasFollower_proxy},
      {"void addFollower(@CActor child)", addFollower_proxy},
      {"void removeFollower(@CActor child)", removeFollower_proxy},
      {"void pauseFollower(@CActor child)", pauseFollower_proxy},
      {"void resumeFollower(@CActor child)", resumeFollower_proxy},
      {"bool isFollowerPaused(@CActor child)", isFollowerPaused_proxy},
      {"void setFollowerTime(@CActor child, float time)", setFollowerTime_proxy},
      {"float getFollowerTime(@CActor child)", getFollowerTime_proxy},
      {"void setFollowerSpeed(@CActor child, float speed)", setFollowerSpeed_proxy},
      {"float getFollowerSpeed(@CActor child)", getFollowerSpeed_proxy},
      {"void moveFollowerToStart(@CActor child)", moveFollowerToStart_proxy},
      {"void moveFollowerToEnd(@CActor child)", moveFollowerToEnd_proxy},
      {"void moveFollowerToKey(@CActor child, float key)", moveFollowerToKey_proxy},
      {"void moveFollowerToPrevKey(@CActor child)", moveFollowerToPrevKey_proxy},
      {"void moveFollowerToNextKey(@CActor child)", moveFollowerToNextKey_proxy},
      {"float getFollowerKey(@CActor child)", getFollowerKey_proxy},
  };
  // Each declaration is exported under the class name, bound to its proxy.
  for (const auto& n : natives) VM::exportNativeFunction("CCameraPathActor", n.declaration, n.proxy);
}
