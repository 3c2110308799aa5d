#pragma once
// CActorBase: the base of every placed object with a position in the world.
// It adds to CEntity a name, state flags, a create status, position and
// orientation with their rotation, a local bounding box and its world centre,
// BSP membership, process priority and radius, the links of the game's actor
// list and the damage filter event.
//
// Attachment is a tree (one parent; children newest first through the
// sibling link). Resting: per support, a list of the actors resting on it,
// newest first; an attached actor never rests. World coordinates are valid
// within +-32767 on each axis.
//
// Units: feet, radians. The rotation's columns are the actor's body axes;
// the world centre is position + rotation x (centre of the local box).
//
// Invariants: the create status is one of the three status words; set-up
// state is 0 (not set up), 1 (running), 2 (set up) or -1 (failed); an actor
// whose set-up failed is never put into the BSP by onEnabled.
//

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "framework/entity.h"
#include "render/actor_draw_info.h"
#include "framework/script_event.h"

struct dxJointContactGroup;

class CActor;
class CRoom;
class CStrList;
class CModelInstance;
class CDeformableModelInstance;
class CDisplayList;
struct CDisplayListNode;
struct SDisplayListCallbackInfo;
enum EMipDemand : int32_t;
struct dxBody;
struct SDamageInfo;
struct SCollisionNotify;
class CCollisionInfo;
class COutStream;
class CInStream;

// What a supporting actor tells the actors resting on it.
struct SRestingOnActorNotify {
  int32_t kind;                 // 0 stop resting, 1 moved
  CVector supportPrevPosition;
  CMatrix supportPrevRotation;
  CVector newPosition;          // the resting actor's
  CMatrix newRotation;
};

class CActorBase;

// The actor base's two remote calls; each runs its effect on this machine
// for the local role it names.
class CActorBase_CRPC_net_warpToProxy : public CRPC {
public:
  explicit CActorBase_CRPC_net_warpToProxy(CActorBase* actor) : CRPC(12), owner(actor) {}
  // Position, then the three Euler angles in storage order: six half floats.
  // Warps the actor when its local role is not 0.
  void unpack_exec_local(void* payload) override;
  static void pack(uint8_t payload[12], const CVector& position, const CEulerAngles& angles);
  CActorBase* owner;
};
class CActorBase_CRPC_net_enableProxy : public CRPC {
public:
  explicit CActorBase_CRPC_net_enableProxy(CActorBase* actor) : CRPC(1), owner(actor) {}
  void unpack_exec_local(void* payload) override;   // 1 byte; enables or disables for local role 1
  CActorBase* owner;
};

extern CNetEntityClassType NetCActorBase_networkPropertyList;   // pos and orient, two remote calls

// The natives of the script class CActorBase, in export order.
struct SActorNativeExport {
  const char* declaration;
  void (*proxy)(uint8_t* frame);
};
inline constexpr int kActorBaseNativeCount = 34;
extern const SActorNativeExport kActorBaseNatives[kActorBaseNativeCount];

// The global native "@CActor createActorOfType(string className, vector wPos)".
class ActorBaseGlobals {
public:
  static void initClass();
  // Creates, names, lists and sets up an actor, warped to the position with
  // zero angles; null for unknown, abstract or non-actor classes, and for an
  // actor whose set-up fails (removed and deleted first).
  static CActor* createActorOfType(const char* className, const CVector& position);
  // Creation by class name only; the error text goes to `error` when given.
  static CEntity* createActorOfType(const char* className, char* error, int errorSize = kEntityErrorSize);
};

// The placement and drawing switches the renderer reads (pos, localBox,
// sortType, sortBias, allowRimLighting, lateScene, inMirrorScene,
// effectGroup) are CActorDrawInfo's (render/actor_draw_info.h).
class CActorBase : public CEntity, public CActorDrawInfo {
public:
  static CEntityClassType registryEntry;   // "CActorBase": abstract, version 8, parent CEntity
  static int fileVersion;

  // Flags (one table for every piece that keeps actor bits).
  enum EFlags : uint32_t {
    eFlag_Enabled = 0x1,           // the game's list of active actors holds it
    eFlag_Collision = 0x4,         // takes part in collision queries
    eFlag_Processable = 0x8,       // may enter the process list
    eFlag_Processing = 0x10,       // startProcessing .. stopProcessing
    eFlag_ProcessAlways = 0x20,    // processed regardless of distance
    eFlag_Dynamic = 0x40,          // created at run time or by the network layer
    eFlag_CinematControl = 0x80,   // under cinematic control
    eFlag_NeverCulled = 0x100,
    eFlag_AnyRoom = 0x200,         // drawn in any room
  };
  // Create status words; level text holds 1 (enabled) or 0.
  static constexpr uint32_t kCreateStatusEnabled = 0x0078A123;
  static constexpr uint32_t kCreateStatusDisabled = 0x06F3874E;
  static constexpr uint32_t kCreateStatusDestroyed = 0x0495FD67;
  // Classes whose actors are not registered with the sound engine.
  static constexpr const char* kSoundIgnoreExpression =
      "CAINode|CSplinePath|CVolFog|CWayPoint|CTrigger|CLiteBulb|CSpinner|CBarrier|CProp";
  static constexpr int kMaxRooms = 8;

  enum EStopProcessingReason : int32_t { eStopProcessing_Default = 0 };

  CActorBase();
  ~CActorBase() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  bool needNetworking() override { return true; }
  void onNetworkCreated(bool local) override;
  void sendJoinProgressUpdate() override;
  void createNetworkEntity(ENetCreateMode, CEntity*) override {}   // handed to the transport; none exists
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  bool writePropertyText(const char* key, COutStream& out, String& error) override;

  virtual void onEnabled(bool enabled);
  virtual bool needPosUpdate() { return true; }
  virtual bool needOrientUpdate() { return true; }
  virtual void net_putOnSplineV(NetHActor) {}
  virtual void net_takeOffSplineV() {}
  virtual void net_setSplineSpeedAndTimeV(NetHActor, float, float) {}
  virtual bool putInGame(bool) { return true; }
  virtual void freeHardware() {}
  virtual bool allocHardware(String&, CStrList&) { return true; }
  // After the level's properties are read; false with the damage filter's
  // binding error. Deprecated classes add a warning.
  virtual bool setup(String& error, CStrList& warnings);
  virtual void process(float dt) {}
  virtual void processAutonomy(float dt) {}
  // Runs the interpolation callbacks of the synchronised properties of the
  // class and its ancestors (rows without flag 8); only for an actor with a
  // network handle.
  virtual void processInterpolation(float dt);
  virtual void startProcessing() { flags |= eFlag_Processing; }
  virtual void stopProcessing(EStopProcessingReason) { flags &= ~uint32_t(eFlag_Processing); }
  virtual int getDefaultProcessPriority() const { return 100; }
  virtual void beginCinematControl() { flags |= eFlag_CinematControl; }
  virtual void endCinematControl() { flags &= ~uint32_t(eFlag_CinematControl); }
  virtual void onCinematApplied(bool) {}
  virtual int getLocalPlayerIndex() const { return -1; }
  virtual void setLocalPlayerIndex(int) {}
  virtual void prepareRender(bool) {}
  virtual void setMipDemand(EMipDemand) {}
  // Adds the actor's drawing to the list; the base draws nothing.
  virtual bool addToDisplayList(CDisplayList&) { return false; }
  // Called by the node of addBasicCallbackToDisplayList with its data word.
  virtual void basicDisplayListCallback(SDisplayListCallbackInfo*, void*) {}
  virtual void deleteThis() { delete this; }
  // Called on the audio kit's thread for events posted on the actor: a marker
  // reached, a music beat. Nothing in the base.
  virtual void soundMarkerCallback(const char* label) {}
  virtual void soundBeatCallback() {}
  virtual bool isHidden() const { return false; }
  virtual CVector getFocusPoint() { return worldCenter; }
  virtual void setProcessRadius(float radius);   // kept only when radius >= 0

  // ---- placement, attachment and resting (feet, radians) ----
  // Moves keeping continuity; null keeps that part. A position outside
  // +-32767 is fatal for an actor without a physics body; one with a body
  // stays put and drops below the world when at or above y = -1000.
  virtual void setPos(const CVector* position, const CMatrix* rotation);
  virtual void warpTo(const CVector& position, const CMatrix& rotation, bool unused);   // a teleport
  virtual void startBeingCarried(CActor*) {}
  virtual void stopBeingCarried(CVector*) {}
  virtual void stopCarryingObject(CActor*, CVector*) {}
  virtual const char* getTagNameForCarryHand(int) { return "unknown"; }
  virtual void attachActor(CActor* child);        // fatal on a circle
  virtual void attachNotify() {}
  virtual void detachNotify(CActor*) {}
  virtual void attachParentMovedNotify(const CXForm& parentToWorld);
  virtual void restOnActor(CActor* support, int part);
  virtual void stopRestingOnActor();
  virtual void restingOnActorNotify(SRestingOnActorNotify& notify);
  virtual dxBody* getODEBody(CVector*) { return nullptr; }
  virtual bool getTagToBodyMatrix(const char* tag, CXForm* out);
  virtual CModelInstance* getModelInstancePtr() { return nullptr; }
  virtual CDeformableModelInstance* getDFMInstancePtr() { return nullptr; }
  virtual void attachToActor(CActor* parent);     // null detaches
  virtual void detachMe();                        // fatal when missing from the parent's list
  virtual CActor* whoIsCarryingMe() { return nullptr; }
  virtual void positionAttachedActors();

  void setPosEulerAngles(const CVector* position, const CEulerAngles* angles);
  void warpToEulerAngles(const CVector& position, const CEulerAngles& angles);
  void setPosObjectToWorld(const CXForm& objectToWorld);
  void warpToObjectToWorld(const CXForm& objectToWorld);
  // keepPlacement: the child stays where it is; else it moves onto the tag.
  void attachActorToTag(CActor* child, const char* tag, bool keepPlacement);
  void notifyActorsRestingOnMeThatIMoved(const CVector& prevPosition, const CMatrix& prevRotation);
  void releaseRestingActors();                    // each gets a kind-0 notice and stops resting

  // ---- collision queries ----
  // Only queries of collision category (the query's purpose) 7 are answered, by the box test.
  virtual bool collideWithMe(CCollisionInfo& query);
  // Height of the floor under the actor: a ray from 2 feet above the position
  // 100 feet down through the world (category 8, the actor ignored).
  virtual float getFloorHeight();
  bool collideWithMyBoundingBox(CCollisionInfo& query);   // in actor space; hits merged back
  // Against the skinned model placed by the actor: a ray by the model's
  // approximate trace, a sphere by its approximate distance, anything else
  // against the boxes of the visible, counted parts with a bone (the box
  // test without a skeleton).
  bool collideWithMySkeletalModel(CCollisionInfo& query, const CDeformableModelInstance& model);
  // Against the collision meshes of the visible collision parts of the rigid model.
  bool collideWithMyModelCollisionMeshes(CCollisionInfo& query, const CModelInstance& model);
  // Contact callback that physics actors register on their geoms (context: the
  // actor). Each contact of a pair involving one of the actor's geoms becomes
  // a queued notice: normal negated when the actor's geom is the first of the
  // pair, the other body's point velocity and inverse effective mass (zero
  // without a body), flags 1, 1, 0. Pairs not involving the actor queue nothing.
  static void standardActorODEContactNotify(void* actor, const dxJointContactGroup* group);

  // ---- damage, collision responses, physical quantities, saved state ----
  // Calls the damage filter event (actor, damage) while enabled; always true.
  virtual bool getHurt(SDamageInfo& damage);
  virtual void collisionNotify(int count, SCollisionNotify* notices);
  // The impulse that separates the contact; false without mass, below a j
  // of 0.05, or for a zero normal at a relative speed under 0.0001.
  virtual bool computeCollisionResponse(const SCollisionNotify& notice, CVector* impulse);
  virtual bool convertDamageToCollision(SDamageInfo& damage);
  virtual bool convertCollisionToDamage(int, SCollisionNotify*) { return false; }
  virtual bool isAIObstacle(CActor*) { return false; }
  virtual int getObstacleBoxCount(CBoundingBox3D* boxes, int max);
  virtual bool doIThinkThisIsAnAIObstacle(CActor*) { return true; }
  virtual void notifySetGeometryChanged(const CVector&, float) {}
  virtual void notifyYouHurtMe(CActor*, const SDamageInfo&) {}
  // The saved state: 164 bytes, big-endian, names and tags cut to 31 characters.
  virtual int getSaveStateSize() { return kSaveStateBytes; }
  virtual void saveState(COutStream& out);
  // False with "CActorBase::loadState - error reading <field>" on a short
  // record; a parent or support named but missing is fatal.
  virtual bool loadState(CInStream& in, String& error);
  virtual CVector getBodyCog() { return localBox.center(); }
  virtual CVector getAngularVelocity();
  virtual CVector getPointVelocity(const CVector& point);
  virtual float getMass();
  virtual void setInertialVelocity(const CVector&) {}
  virtual void receiveImpulseForce(const CVector&, const CVector*) {}
  virtual CVector getLookAtPoint() { return CVector(pos.x, pos.y + 0.25f, pos.z); }
  virtual int getAimPointList(CVector*) { return 0; }
  virtual bool isMoving() { return false; }
  virtual CVector getInertialVelocity();
  CVector getWTargetPos();
  static constexpr int kSaveStateBytes = 164;

  // The network value of the position: marks the row in both bit sets and stores it.
  class CNetVar_pos {
  public:
    static void setValue(CActorBase& actor, const CVector& position);
  };

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the script natives of CActorBase

  // Script callbacks taking the actor: a command bound to a function is
  // called with the actor (4 bytes); a condition gives its result word (8
  // bytes: result, actor), 0 when empty or constant false, -1 when the call fails.
  virtual void callEventCommandPassingThis(const CEventCommand& command);
  virtual int callEventConditionPassingThis(const CEventCondition& condition);
  // Starts the effect by name where the actor is, following it; the handle.
  int startTrackedEffect(const char* effectName);
  CRoom* velmor_getRoom();   // the room of the room index, null below 0
  static CActor* createDynamic(CEntity* source, char* error, int errorSize = kEntityErrorSize);

  // Set-up: state 1, setup, then 2 and onEnabled (create status enabled), or
  // -1 with a box of +-3 feet. Ungracefully: failure is fatal "Cant' setup
  // actor %s.  %s".
  bool setupGracefully(String& error, CStrList& warnings);
  void setupUngracefully();
  void enable(bool enabled);                      // through the game base's enableActor
  void setBoundingBox(const CBoundingBox3D& box); // derives the radius and the world centre
  // Wraps each angle beyond pi into the half-turn range; true (and the
  // orientation row marked in both bit sets) when one changed.
  bool wrapOrientation();
  void buildRotation();                           // rotation and world centre from the angles
  static void rotationFromAngles(const CEulerAngles& angles, CMatrix& rotation);
  const char* getName() const { return name; }
  CVector getBoundsCenter() const { return worldCenter; }
  bool wasVisible(int frames) const;
  // The renderer's origin at the position and its instance matrix the rotation; undone by instanceRestore.
  void instance() const;
  void instanceRestore() const;
  // Pushes the actor's placement onto the list's instance stack.
  void instance(CDisplayList& list) const;
  // One node for the local box whose callback calls basicDisplayListCallback
  // with the data word: a copy of the data's bytes when dataSize > 0, else
  // data itself. Null when culled or the list is full.
  CDisplayListNode* addBasicCallbackToDisplayList(CDisplayList& list, int sortKey, int dataSize, void* data,
                                                  bool trivialReject);
  // A solid debug box of the local box, placed by the actor, in the colour (ARGB).
  void addMyBoxToDisplayList(CDisplayList& list, unsigned int colour);
  bool isEnabled() const { return createStatus == kCreateStatusEnabled; }
  void insertIntoBsp();
  void removeFromBsp();                           // leaf, room and room count reset
  void reinsertIntoBsp();                         // only when it has a leaf

  // The game's actor lists: each actor holds its next actor and the address
  // of the link that points at it (the previous actor's next member, or the
  // list head).
  void addToEndOfList(CActor** tail, CActor** head);
  void detachFromList();
  CActor* getPrevActorInSituation() const;        // null for the first actor and outside lists

  char name[32] = "";                    // "name": unique in the level
  int32_t levelSection = 0;              // "levelSection" (not written)
  uint32_t flags = eFlag_Enabled | eFlag_Processable;
  uint32_t createStatus = kCreateStatusEnabled;   // "createStatus" (1 or 0 in text)
  bool castShadows = true;
  bool networked = false;
  CEulerAngles orient{0, 0, 0};          // "orient", synchronised; radians
  CActorBase_CRPC_net_warpToProxy warpToProxy{this};   // "CActorBase_CRPC_net_warpToProxy"
  CActorBase_CRPC_net_enableProxy enableProxy{this};   // "CActorBase_CRPC_net_enableProxy"
  CMatrix rotation;                      // columns: body axes
  int32_t setupState = 0;                // 0, 1 running, 2 set up, -1 failed
  int32_t processPriority = 100;
  float processRadius = 250.0f;          // "processRadius", feet
  uint8_t unnamedByte = 0;
  int32_t unnamedWord = 0;
  float boundingRadius = 0.0f;           // half the local box's diagonal
  CVector worldCenter{0, 0, 0};
  int32_t bspLeaf = -1;                  // -1: not in the BSP
  int32_t room = -1;
  int32_t roomCount = 0;
  int32_t rooms[kMaxRooms] = {};
  CEventCommand damageFilterEvent{"void <actor>_preGetHurt(@CActor actor, @SDamageInfo damage)", 8};
  CActor* firstAttachedChild = nullptr;
  CActor* nextAttachedSibling = nullptr;
  CActor* attachParent = nullptr;
  String attachTag;
  CXForm relativeTransform;              // to the parent, or to the parent's tag
  bool restOnActorValid = true;          // "restOnActorValid"
  CActor* restingOn = nullptr;
  int32_t restPart = -1;
  CActor* firstRestingOnMe = nullptr;
  CActor* nextResting = nullptr;
  CActor* nextActor = nullptr;
  CActor** prevLink = nullptr;           // the link that points at this actor
  CActor** listHead = nullptr;           // the head of the list it is in (host bookkeeping)
  int32_t lastVisibleFrame;              // frame number - 999 at construction
  int32_t enabledFrame = 0;
};

// The node callback of addBasicCallbackToDisplayList: the actor's basicDisplayListCallback with the data word.
void actorBaseBasicDisplayListCallback(SDisplayListCallbackInfo* info);
