#pragma once
// CPhysicsObjectBase: the rigid-body actor for breakable, movable level
// objects, built from the first object definition of a physics file
// (physics/physics_object_def.h). It owns one solver body with one geom per
// collision part, keeps the actor and the body in step, draws the visible
// render parts, answers collision queries with its live geoms, plays impact,
// sliding and rolling sounds, and sleeps unless something about it changes.
//
// Damage spreads from the point of impact through touching components;
// chunks that break off become transient physics objects of their own
// ("TPO0", "TPO1", ... created by class name, "CPhysicsObject" by default),
// pieces that run out of hit points become debris, and groups cut off from
// the anchored part are thrown off (physics_object_damage.cpp). Joints made
// by scripts, the saved-state record and the movement dataset are in
// physics_object_state.cpp.
//
// Which property record field means what (the file's records are shared
// with the game): break sound N1/H1 (damageSound), break effect N2, impact
// H2 (sound2), slide loop H3 (sound3), slide stop H4 (sound4), chunk sound
// N9/H5, roll loop H6 (sound6), roll stop H7 (sound7), chunk effect N10, gib
// chance `chance`, collision-damage threshold `damageThreshold`, collision-
// damage factor `firstValue`, angular damping `contactValue`, gravity scale
// `gravityScale`, mode bits `flags`.
//
// Wakes requested during a damage pass are collected (at most 1000) and run
// when the pass ends; the 1001st runs at once.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/qlarray.h"
#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/net_entity.h"
#include "framework/script_event.h"
#include "physics/frame_velocities.h"
#include "platform/sound_handle.h"

class CPhysicsObjectDefinition;
class CPhysicsObjectProperties;
class CPhysicsObjectBase;
struct SDamageInfo;
struct SCollisionNotify;
struct SJointData;
struct dxBody;
struct dxGeom;
struct dxJoint;

struct SComponentStatus {
  uint16_t enabled = 0;       // nonzero while the component belongs to this object
  uint16_t damageState = 0;   // 0 undamaged .. the component's damage stage count
  float hitPoints = 0.0f;
};

// The movement dataset: position, average linear velocity, orientation
// angles, average angular velocity. It travels as twelve half floats. No
// network session exists in this program, so nothing ever sends it; the
// callbacks are registered for the layer that would.
class CNetVar_MovementData {
public:
  static constexpr int kValueCount = 12;
  static constexpr int kPackedBytes = 24;

  void update(CPhysicsObjectBase& object);   // copies the object's current state
  const float* getData() const { return values; }

  float values[kValueCount] = {};
};

class CPhysicsObjectBase : public CActor {
public:
  static CEntityClassType registryEntry;   // "CPhysicsObjectBase": no factory, version 1, parent CActor
  static int fileVersion;

  static constexpr uint32_t kDefaultCategoryBits = 0x4;
  static constexpr uint32_t kDefaultCollideBits = 0xFFFDFFFF;   // everything but category 0x20000
  static constexpr int kMaxJoints = 4;
  static constexpr int kWakeUpListSize = 1000;
  static constexpr float kFallDeathHeight = -1000.0f;
  static constexpr float kContactThreshold = 5.0f;
  static constexpr float kImpactCooldown = 0.5f;
  static constexpr float kSlowSpin = 0.5235988f;                // pi / 6 rad/s
  static constexpr float kNoPoint = 999999.0f;                  // coordinates at or beyond it: no point
  // Actor flag of a chunk split off another object.
  static constexpr uint32_t kFlagChunk = 0x400;
  // Lock bits.
  static constexpr uint32_t kLockAnchored = 0x1, kLockScript = 0x2;
  // logicalPartStatus bits.
  static constexpr uint32_t kPartDrawn = 0x1, kPartCollides = 0x2, kPartGone = 0x4, kPartHidden = 0x8;
  // Property record mode bits.
  static constexpr uint32_t kModeThrowOutwards = 0x04, kModeGibByVolume = 0x08, kModeAllAtOnce = 0x10,
                            kModeBodyFlag = 0x20, kModeLocalised = 0x40, kModeShadowTest = 0x02;
  // Component kinds.
  static constexpr int kKindCore = 1, kKindChunk = 2, kKindDebris = 3;
  // Scratch marks of a damage pass and of the isolation check.
  static constexpr int kMarkCandidate = 0, kMarkNone = 1, kMarkKept = 2, kMarkBreaks = 4, kMarkQueued = 8;

  CPhysicsObjectBase();
  ~CPhysicsObjectBase() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void stopProcessing(EStopProcessingReason reason) override;
  void prepareRender(bool) override {}
  void setMipDemand(EMipDemand) override {}
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override;
  bool getHurt(SDamageInfo& damage) override;
  bool convertCollisionToDamage(int count, SCollisionNotify* notices) override;
  void attachNotify() override;
  int getSaveStateSize() override;
  void saveState(COutStream& out) override;
  bool loadState(CInStream& in, String& error) override;
  dxBody* getODEBody(CVector*) override { return body; }
  CVector getBodyCog() override { return centerOfMassOffset; }
  void receiveImpulseForce(const CVector& impulse, const CVector* point) override;
  bool getTagToBodyMatrix(const char* tag, CXForm* out) override;
  void detachMe() override;

  using CActorBase::warpTo;
  virtual void setDefaults();
  virtual bool needsToProcess() const;
  virtual void warpTo(const CVector& position, const CMatrix& rotation);
  virtual void setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node, void* data);
  virtual void calculateFM(float* force, float* torque, float dt);
  virtual void onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage);
  virtual void die();
  virtual bool blocksLineOfSight() const { return blockLineOfSight; }
  virtual float collisionToDamageGetColliderInvMass(const SCollisionNotify& notice) const;
  virtual bool bCollideWithMeFilter(const CCollisionInfo& query);
  virtual void notifyBodyMoved();
  virtual void onDamageChangedGeometry(const SDamageInfo*) { updateMassDistribution(); }
  virtual void tossComponent(int component, const SDamageInfo* damage);
  virtual void setupContactNotify();
  virtual dxJoint* addJoint(const SJointData* data);
  virtual void removeJoint(dxJoint* joint);
  virtual void removeAllJoints();
  virtual void addToTransientRecycler();

  // ---- for the game class and other actors ----
  void wakeUp();
  // The object's velocity at a world point when this frame's physics began
  // (its current one without a body).
  CVector pointVelocityBeforeFrame(const CVector& point);
  void forgetFrameVelocities();
  float getHitPoints() const { return hitPoints; }
  // Hit points over the definition's reference hit points; 0 without a
  // definition or with a reference of 0.
  float getHitPointsPct() const;
  void lockInPlace(bool lock);
  // For every live child geom: collide bits = keep AND (add OR current).
  void maskCollideBits(uint32_t keep, uint32_t add);
  // The next transient is "TPO0" again.
  static void reset();
  // A physics object of `definition` of the class (default "CPhysicsObject"),
  // from the recycler or new, named "TPO<n>" when new, placed, set up
  // (fatal on failure), flagged transient and woken. Null when the class is
  // unknown, cannot be created or is not a physics object.
  static CPhysicsObjectBase* createTransient(CPhysicsObjectDefinition* definition, const CVector& position,
                                             const CMatrix& rotation, const char* className = nullptr);

  // ---- set-up and state upkeep ----
  bool setupDefinition(String& error);
  void freeSimStuff();
  void updatePartStatus();
  void enableBodyAndGeoms();
  void updateMassDistribution();
  void positionBody();
  CVector worldCenterOfMass() const;

  // ---- damage (physics_object_damage.cpp) ----
  bool damageComponents(const SDamageInfo& damage);
  void tossMarkedComponents(const SDamageInfo* damage);
  void isolationCheck();
  void floodfillEnabledComponents(int component, int mark);
  void gibComponent(CPhysicsObjectDefinition* definition, int component, const SDamageInfo* damage);

  // ---- joints (physics_object_state.cpp) ----
  dxJoint* createJoint(const SJointData* data);

  // ---- record look-ups ----
  const CPhysicsObjectProperties* objectProperties() const;
  const CPhysicsObjectProperties* componentProperties(int component) const;   // a core's own record
  static const CPhysicsObjectProperties* definitionProperties(const CPhysicsObjectDefinition* definition);
  bool componentAlive(int i) const { return i >= 0 && i < componentStatus.n() && componentStatus[i].enabled != 0; }

  // Roll sound curves (neither is clamped).
  static float rollPitch(float spin);
  static float rollVolume(float spin, float radius);
  // The rolling part's spin (rad/s): local Y of the angular velocity for a
  // cylinder, local Z for a capsule, the sum of the local components for a
  // sphere, 0 for anything else or without a body.
  float rollingSpin() const;

  static void bodyMovedCallback(void* context);
  static void derivativeCallback(void* context, float* force, float* torque, float dt);
  static void physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info);

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the seven script natives

  // Level-text properties, in declaration order.
  String definitionName;                 // "definitionName"
  bool goTransparent = true;             // "goTransparent"
  bool renderInFarShadowMap = false;     // "renderInFarShadowMap"
  bool blockLineOfSight = false;         // "blockLineOfSight"
  CEventCommand breakEvent{"void <actor>_onBreak(@CPhysicsObject obj)", 4};   // "breakEvent"
  CNetVar_MovementData movementData;     // "MovementData"

  CPhysicsObjectDefinition* definition = nullptr;   // not owned
  dxBody* body = nullptr;
  dxJoint* joints[kMaxJoints] = {};
  uint32_t jointReferences[kMaxJoints] = {};        // script references of the joints handed out
  Array<dxGeom*> childGeoms;                        // one per collision part; null when gone
  Array<uint32_t> logicalPartStatus;
  Array<SComponentStatus> componentStatus;
  float hitPoints = 0.0f;
  float damageAccumulator = 0.0f;
  float deathTimer = 0.0f;
  float impactCooldown = 0.0f;
  int32_t contactState = 0;                         // 0 none, 1 touching, 2 sliding
  int32_t rollingPart = -1;
  float rollTimer = 0.0f;
  uint32_t lockFlags = 0;
  CVector centerOfMassOffset{0, 0, 0};
  CVector linearImpulse{0, 0, 0};
  CVector angularImpulse{0, 0, 0};
  // The body's velocities when this frame's physics began (taken at the end
  // of the last frame's) and at the end of the last frame's: contacts reach
  // the object after all the frame's steps, when the contact has already
  // stopped or bounced it, so their closing speed is taken from before them.
  SFrameVelocities frameVelocities;
  uint32_t categoryBits = kDefaultCategoryBits;
  uint32_t collideBits = kDefaultCollideBits;
  uint8_t dieCalled = 0;
  float sendTimer = 0.0f;                           // the movement dataset's
  HSoundInstance impactInstance, slideLoopInstance, rollLoopInstance, rollStopInstance, slideStopInstance;

  static CPhysicsObjectBase* wakeUpList[kWakeUpListSize];
  static int wakeUpCount;
  static uint8_t wakeUpNow;
  static int nextTransientID;
  static CPhysicsObjectBase* transferGeomsFromParentDuringSetup;

  // Holds wakes back for one damage pass; every way out of the pass runs them.
  class CDeferWakes {
  public:
    CDeferWakes();
    ~CDeferWakes();
    CDeferWakes(const CDeferWakes&) = delete;
    CDeferWakes& operator=(const CDeferWakes&) = delete;

  private:
    uint8_t previous;
  };

private:
  void activateBody();
  void destroyJoint(int slot);
  void clearSounds();
};

extern CNetEntityClassType NetCPhysicsObjectBase_networkPropertyList;   // the movement dataset

// The movement dataset's callbacks (registered; no network layer calls them here).
void CPhysicsObjectBase_MovementData_send(CEntity* entity, const CSynchronizedProperty* property);
void CPhysicsObjectBase_MovementData_recv(CEntity* entity, const CSynchronizedProperty* property);
bool CPhysicsObjectBase_MovementData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float time,
                                                 unsigned int tick, float threshold, int rate);
void CPhysicsObjectBase_MovementData_interp(CEntity* entity, const CSynchronizedProperty* property, float dt);
int CPhysicsObjectBase_MovementData_pack(CEntity* entity, const CSynchronizedProperty* property, uint8_t* bytes);
int CPhysicsObjectBase_MovementData_unpack(CEntity* entity, const CSynchronizedProperty* property,
                                           const uint8_t* bytes, void* destination);
// The packing itself: twelve floats to twelve little-endian half floats and back.
void packMovementData(const float values[CNetVar_MovementData::kValueCount],
                      uint8_t bytes[CNetVar_MovementData::kPackedBytes]);
void unpackMovementData(const uint8_t bytes[CNetVar_MovementData::kPackedBytes],
                        float values[CNetVar_MovementData::kValueCount]);
