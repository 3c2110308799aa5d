#pragma once
// CPlatform: a placed model that travels along a camera path. Its place on
// the path is the path parameter, in path seconds from the first key (0) to
// the end of the last key (the path's total time). Scripts and three script
// conditions send it towards either end, stop it or send it to a key; it
// raises script events on arrival and every frame it moves, and plays a start
// sound, a stop sound and an active sound kept playing while it moves.
//
// With physics geometry it owns a rigid body driven towards the path pose
// each frame by a linear and an angular motor of bounded force, and the actor
// follows the body after each physics step; within 0.01 ft of its target the
// body is locked and the platform placed on the path directly. Without
// geometry it is always placed directly. Riders move with it through the
// actor base's setPos.
//
// States: 0 at start, 1 at end, 2 stopped, 3 moving forward, 4 moving
// backward; other values move nothing. `oneShot` 2 freezes the state machine
// for good. Units: feet, seconds, radians. Main thread only.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "platform/sound_handle.h"
#include "render/model_instance.h"

class CCameraPathActor;
class CGeomContainer;
struct dxBody;
struct dxJoint;

class CPlatform : public CActor {
public:
  static CEntityClassType registryEntry;   // "CPlatform", version 30, parent CActor
  static int fileVersion;
  static constexpr int kProcessPriority = 50;          // before the actors that ride on it
  static constexpr float kProcessRadius = 900.0f;      // ft
  static constexpr uint32_t kGeomCategoryBits = 0x1000;
  static constexpr uint32_t kGeomCollideBits = 0x56;   // soft bodies, physics objects, characters, belts
  static constexpr float kMotorForce = 10000.0f;
  static constexpr float kLockDistanceSq = 0.0001f;    // ft^2: within 0.01 ft the body locks
  static constexpr uint32_t kShadowReceiverFlag = 0x1000;   // display-list node flag
  static constexpr int kMaxAttachSearchRounds = 100;

  enum EState : int32_t {
    eState_AtStart = 0,
    eState_AtEnd = 1,
    eState_Stopped = 2,
    eState_MovingForward = 3,
    eState_MovingBackward = 4,
  };

  CPlatform();
  ~CPlatform() override;   // destroys the motors, the geoms and the body

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  // The actor base reads the line; "hPathActor" then resolves the path, once.
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override;   // the geoms follow the enabled state
  // The actor base's, then the body to the new pose (position + matrix x offset).
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void startProcessing() override;          // enables the body
  void stopProcessing(EStopProcessingReason reason) override;   // disables it
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override;
  // On a parent platform with a "female" tag and a "male" tag of its own,
  // searches its path for where the tags meet; else the base's rigid carry.
  void attachParentMovedNotify(const CXForm& parentToWorld) override;
  void restingOnActorNotify(SRestingOnActorNotify& notify) override;
  bool getTagToBodyMatrix(const char* tag, CXForm* out) override;
  // Path velocity times the movement rate while moving (negated backwards); else zero.
  CVector getInertialVelocity() override;

  virtual bool shouldWeGoTransparent() { return goTransparent != 0; }
  // Builds the body, its geoms and both motors (nothing for geomType 0);
  // false with the physics layer's message.
  virtual bool createODEStuff(String& error);

  // Clamps the goal to 0 .. total time, picks the direction and the rate
  // (> 0 taken; < 0 the property of the direction; 0 kept), posts the start
  // sound and unlocks the body.
  void startMoving(float goal, float rate);
  void positionPlatform(int direct);
  void simUpdate();                         // the actor to the body's pose
  void checkForDamage();
  static void notifyMovedFunc(void* context);

  // ---- what the natives do ----
  void setParameter(float value);
  void stopMoving();                        // state 2 and the stop sound, unless already stopped
  void moveToNextKey(float rate);
  void moveToPrevKey(float rate);
  void moveToKey(int keyIndex, float rate);
  float getPathTotalTime() const;           // 0 without a path or keys
  int enableParts(const char* pattern, bool on) { return modelInstance.enablePartsByNamePattern(pattern, on); }

  // ---- coupling ----
  bool collideWithMyMesh(CCollisionInfo& query, int part);
  // Moves the parameter until the tag (offset in the platform's frame) comes
  // nearest the target (world), within the path's ends; then places the platform.
  void computeAttachPositionAlongPath(const CVector& target, const CVector& tagOffset);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // ---- level-text properties, in declaration order ----
  CModelInstance modelInstance;            // default "placeholder.smf"
  int32_t state = eState_AtStart;
  int32_t groundType = 0;                  // given to hits on the collision parts
  float param = 0.0f;                      // path seconds
  float forwardMovementRate = 1.0f;        // path seconds per second
  float backwardMovementRate = 1.0f;
  HActor hPathActor;
  CEventCondition toStartCondition{"bool <actor>_shouldMoveToStart(@CPlatform platform)", 8};
  CEventCondition toEndCondition{"bool <actor>_shouldMoveToEnd(@CPlatform platform)", 8};
  CEventCondition stopCondition{"bool <actor>_shouldStop(@CPlatform platform)", 8};
  CEventCommand arriveAtEndEvent{"void <actor>_onArriveAtEnd(@CPlatform platform)", 4};
  CEventCommand arriveAtStartEvent{"void <actor>_onArriveAtStart(@CPlatform platform)", 4};
  String startSound;
  String stopSound;
  String activeSound;
  int32_t oneShot = 0;                     // 2: arrived once, frozen
  int32_t plotAsBoxInShadow = 0;           // kept with the level
  int32_t plotInShadowFlag = 1;            // kept with the level
  CEventCommand movingEvent{"void <actor>_onMoving(@CPlatform platform)", 4};
  bool alwaysVisible = false;              // kept with the level
  bool ignoreRot = false;                  // the angular motor exerts no force
  float m_fWeightInLBS = 200.0f;
  bool pushCamera = true;                  // false: camera-push queries pass through
  int32_t loop = 0;
  int32_t damageStyle = 0;                 // 0 none; 1, 2 crush-check boxes
  int32_t damageType = 100;                // kept with the level
  int32_t geomType = 1;                    // EGeomType; 0 no body
  int32_t geomMaterial = 0;                // EGeomMaterial of every geom
  int32_t modelType = 0;                   // 0 drawn, 1 collision only, 2 no model

  // ---- run-time state ----
  CCameraPathActor* pathActor = nullptr;   // resolved when hPathActor is read
  uint32_t pathActorRef = 0;               // its script reference: the exported "pathActor"
  float goalParam = 0.0f;
  float movementRate = 0.0f;
  HSound hStartSound, hStopSound, hActiveSound;
  HSoundInstance activeInstance;
  int32_t goTransparent = 0;
  CVector targetPos{0, 0, 0};
  float damageTimer = 0.0f;                // s
  int32_t attackId = 0;
  CGeomContainer* geoms = nullptr;         // owned
  dxBody* body = nullptr;                  // owned
  dxJoint* linearMotor = nullptr;          // owned
  dxJoint* angularMotor = nullptr;         // owned
  CVector geomOffset{0, 0, 0};             // body origin in the actor's frame

private:
  void destroyODEStuff();
  bool stateStep(float dt);                // true: moving this frame
  bool holds(const CEventCondition& condition);
  void stop();
  int keyAtParameter() const;              // floor(key position + 0.0001)
};
