#pragma once
// CCameraPathActor: the placeable spline path. Its keys also carry a camera
// focal length (interpolated in the logarithm), the game camera and scripted
// walks read it by time (evalCamera, wEval), and it carries its attached
// actors along the path as followers, each with its own time and speed,
// raising onReachedStart and onReachedEnd for them.
//
// Followers are the path's attach list, newest first, with one record each in
// the same order (at most kMaxFollowers). Every attached child follows, however
// it was attached: a child linked without attachActor (a tag attach) gets its
// record the next time the path looks at its followers. While it follows, an
// actor's process priority is 41, next to the path's own 40; the path's flag
// 0x8 is set only while it has followers.

#include "actors/spline_path.h"

class CCameraPathActor : public CSplinePath {
public:
  static CEntityClassType registryEntry;   // "CCameraPathActor", version 9, parent CSplinePath
  static int fileVersion;
  static constexpr int kMaxFollowers = 32;
  static constexpr int kProcessPriority = 40;
  static constexpr int kFollowerProcessPriority = 41;
  static constexpr float kDefaultFocalLength = 28.0f;

  struct CameraPathSKey : SSplineKey {
    float focalLength = kDefaultFocalLength;
    float logFocalLength = 0.0f;   // computed by setupPath
  };

  struct SFollower {
    float time = 0.0f;
    float speed = 0.0f;
    int32_t savedPriority = 100;
    CActor* actor = nullptr;   // the child the record belongs to
  };

  CCameraPathActor();
  ~CCameraPathActor() override;
  static CEntity* CreateFunc();

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  int getDefaultProcessPriority() const override { return kProcessPriority; }
  bool addToDisplayList(CDisplayList& list) override;
  void attachActor(CActor* child) override;
  void detachNotify(CActor* child) override;
  void positionAttachedActors() override;

  void initKey(void* key) const override;
  void setupPath() override;
  bool readKeyProperty(int keyIndex, const char* name, CReader& reader, String& error) override;
  bool writeKey(int keyIndex, CWriter& writer, String& error) override;
  bool shouldRender() const override { return false; }
  bool shouldRenderKeyAsGizmo(int) override { return true; }

  CameraPathSKey* getCameraKey(int index) const { return static_cast<CameraPathSKey*>(getKey(index)); }

  // The camera at time t in world space; each output only when given.
  void evalCamera(float t, CVector* position, CEulerAngles* orientation, float* focalLength) const;
  // The whole key at time t in world space.
  void wEval(float t, CameraPathSKey& out) const;

  // ---- followers ----
  void addFollower(CActor* actor);
  void removeFollower(CActor* actor);
  void setFollowerTime(CActor* actor, float time);   // clamped to 0 .. total
  // The queries take up children attached by other routes first, so they are not const.
  float getFollowerTime(CActor* actor);               // -1 for a non-follower
  void setFollowerSpeed(CActor* actor, float speed);
  float getFollowerSpeed(CActor* actor);              // -1 for a non-follower
  bool hasFollower(const CActor* actor) { return followerIndex(actor) >= 0; }
  void moveFollowerToKey(CActor* actor, float key);
  void moveFollowerToPrevKey(CActor* actor);
  void moveFollowerToNextKey(CActor* actor);
  float getFollowerKey(CActor* actor);                // -1 for a non-follower
  int getFollowerCount() {
    adoptAttachedChildren();
    return followerCount;
  }

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the follower natives

  CEventCommand onReachedStart{"void <actor>_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)",
                               8};   // "onReachedStart"
  CEventCommand onReachedEnd{"void <actor>_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)",
                             8};     // "onReachedEnd"

private:
  void evalKey(float t, CameraPathSKey& local) const;   // local frame, focal length filled
  // Records in attach-list order, with a new one (as attachActor makes) for
  // each child that has none, while there is room.
  void adoptAttachedChildren();
  int followerIndex(const CActor* actor);               // -1 for a non-follower
  void placeFollower(CActor* follower, float time);
  void raise(const CEventCommand& command, CActor* follower);

  SFollower followers[kMaxFollowers + 1];   // one past the last, cleared when one leaves
  int32_t followerCount = 0;
};
