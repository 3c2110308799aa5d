#pragma once
// CActor: the game's base of every placed actor class, and CCharacterBase,
// the engine's base of character actors. Both are abstract.
//
// CActor adds an interactive type (the cursor's icon), whether an inventory
// item may be used on it, navigation hints, a look-at target, the camera path
// it rides (with three remote calls), cursor hooks and animation requests.

#include "anim/skeleton_modelinstance.h"
#include "physics/softbody.h"
#include "framework/actor_base.h"

class CAnimInfo;
class CBaseView;
class CActor;

enum EInteractiveType : int32_t {
  eInteractiveType_Standard = 0,
  eInteractiveType_Hand = 1,
  eInteractiveType_Mouth = 2,
  eInteractiveType_Feet = 3,
  eInteractiveType_Eye = 4,
  eInteractiveType_Total = 5,
};

// The game actor's three camera-path remote calls; each runs its effect here
// for the roles it names.
class CActor_CRPC_net_putOnSpline : public CRPC {
public:
  explicit CActor_CRPC_net_putOnSpline(CActor* actor) : CRPC(8), owner(actor) {}
  void unpack_exec_local(void* payload) override;   // a NetHActor: packed word (4 bytes), flag (1 byte), padding
  CActor* owner;
};
class CActor_CRPC_net_takeOffSpline : public CRPC {
public:
  explicit CActor_CRPC_net_takeOffSpline(CActor* actor) : CRPC(0), owner(actor) {}
  void unpack_exec_local(void* payload) override;
  CActor* owner;
};
class CActor_CRPC_net_setSplineSpeedAndTime : public CRPC {
public:
  explicit CActor_CRPC_net_setSplineSpeedAndTime(CActor* actor) : CRPC(16), owner(actor) {}
  void unpack_exec_local(void* payload) override;   // NetHActor (8 bytes), speed, time
  CActor* owner;
};

// A NetHActor in a remote-call payload: the packed word then the flag byte,
// native order, 8 bytes.
void packNetHActor(uint8_t bytes[8], const NetHActor& handle);
NetHActor unpackNetHActor(const uint8_t bytes[8]);

extern CNetEntityClassType NetCActor_networkPropertyList;   // the three remote calls

class CActor : public CActorBase {
public:
  static CEntityClassType registryEntry;   // "CActor": abstract, version 1, parent CActorBase
  static int fileVersion;
  static int dynamicCreatedNameID;         // "DynamicCreated_%d"; starts at 0, never reset

  CActor();
  ~CActor() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  // 100 without viewers; else the smallest over the viewers of the priority
  // (x5 behind the viewer) plus 1000 x distance / |(32767, 32767, 32767)|.
  float getNetworkPriority(SNetViewerInfo& viewers) override;
  void onNetworkCreated(bool local) override;
  void sendJoinProgressUpdate() override;
  void net_putOnSplineV(NetHActor path) override;
  void net_takeOffSplineV() override;
  void net_setSplineSpeedAndTimeV(NetHActor path, float speed, float time) override;
  // Names it "DynamicCreated_<n>" and lists it; with setUp, runs the
  // graceful set-up and leaves the list again on failure (false).
  bool putInGame(bool setUp) override;

  virtual void* poGetGameModelInstance() { return nullptr; }
  virtual int getDeadState() { return 1; }
  virtual bool canSpawn() { return false; }
  virtual void spawn(const CVector&, const CEulerAngles&) {}
  virtual bool canCarryMe() { return false; }
  virtual void setAnimation(int animation, float startFrame, float tweenTime, int channel);   // a negative number plays 1
  virtual void setAnimation(CAnimInfo& request);   // a negative number does nothing
  virtual void lookAt(CActor* target) { lookAtTarget = target; }
  virtual CBoundingBox3D oGetScreenSpaceBoundingBox() { return localBox; }
  virtual void vOnCursorHoverOn() {}
  virtual void vOnCursorHoverOff() {}
  virtual void vOnCursorClick() {}

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();
  // A dynamic copy put in the game; null (and nothing left) when its set-up fails.
  static CActor* createDynamic(CEntity* source, char* error, int errorSize = kEntityErrorSize);

  // Called after each pass that added a node: the list, the node, the node's
  // data and the caller's data word.
  using DfmDisplayListCallback = void (*)(CDisplayList& list, CDisplayListNode* node, void* nodeData,
                                          void* callerData);
  // The skinned model in two passes, opaque then translucent; a second node
  // is chained to the first. The first node, or the second when the opaque
  // pass added none.
  static CDisplayListNode* addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance& model,
                                                       CActor* actor, DfmDisplayListCallback callback,
                                                       void* callerData);
  // The same uncull, with the model's display-list flags (plus 4 in the
  // opaque pass when flag 1 is set).
  static CDisplayListNode* addDfmInstanceToDisplayListNoTrivialReject(CDisplayList& list,
                                                                      CDeformableModelInstance& model,
                                                                      CActor* actor,
                                                                      DfmDisplayListCallback callback,
                                                                      void* callerData);
  EInteractiveType eGetInteractiveType() const { return m_eInteractiveType; }

  CActor_CRPC_net_putOnSpline putOnSplineProxy{this};                    // "CActor_CRPC_net_putOnSpline"
  CActor_CRPC_net_takeOffSpline takeOffSplineProxy{this};                // "CActor_CRPC_net_takeOffSpline"
  CActor_CRPC_net_setSplineSpeedAndTime setSplineSpeedAndTimeProxy{this};   // "CActor_CRPC_net_setSplineSpeedAndTime"
  EInteractiveType m_eInteractiveType = eInteractiveType_Standard;     // "m_eInteractiveType"
  bool m_bAllowClickWithItem = true;                                    // "m_bAllowClickWithItem"
  // Set by the cursor while a click's walk-and-pickup runs.
  uint8_t m_bClickInProgress = 0;
  // The shell links and the mouse-over owner are packed handles (index * 65,536
  // + serial), so a link to an actor that is gone reads as null.
  int32_t m_nShellActor = 0;       // the actor this one carries as its shell
  int32_t m_nShellOwner = 0;       // on a shell: the actor that carries it
  int32_t m_nMouseOverOwner = 0;   // on a mouse-over actor: the member showing it
  uint8_t m_bIsShell = 0;

  CActor* getShellActor() const { return unpackActor(m_nShellActor); }
  void setShellActor(const CActor* actor) { m_nShellActor = NetHActor(actor).packed; }
  CActor* getShellOwner() const { return unpackActor(m_nShellOwner); }
  void setShellOwner(const CActor* actor) { m_nShellOwner = NetHActor(actor).packed; }
  CActor* getMouseOverOwner() const { return unpackActor(m_nMouseOverOwner); }
  void setMouseOverOwner(const CActor* actor) { m_nMouseOverOwner = NetHActor(actor).packed; }
  static CActor* unpackActor(int32_t packed) {
    NetHActor handle;
    handle.packed = packed;
    return handle.getPtr();
  }
  bool m_bNavPathIgnore = false;                                        // "m_bNavPathIgnore"
  float m_fNavPathColAdj = 1.0f;                                        // "m_fNavPathColAdj"
  CActor* lookAtTarget = nullptr;
  bool lookAtDisabled = false;   // held by a cinematic look-at event while it runs
  CActor* followedPath = nullptr;                                       // the camera path this actor rides
};

// Removes the actor from the game's groups, then deletes it; null is ignored.
void deleteActor(CActor* actor);

// The script enum "EInteractiveType" with its six values.
class InteractiveGlobals {
public:
  static void initClass();
};

class CCharacterBase : public CActor, public IDeformableModelPoser {
public:
  static CEntityClassType registryEntry;   // "CCharacterBase": abstract, version 1, parent CActor
  static int fileVersion;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  virtual float getCapsuleHeight() { return 0.0f; }
  virtual float getCapsuleRadius() { return 0.0f; }
  virtual bool isJumping() { return false; }
  virtual bool isSoftBodyActive() { return softBody && softBody->isSBSActive(); }

  static void initClass(CEntityClassTypeRegistry* registry);

  CSoftBodySim* softBody = nullptr;
  void* unnamedPointer = nullptr;
  CVector cog{0, 0, 0};        // body origin to the character's reference point, character axes (feet)
  CVector velocity{0, 0, 0};   // walking velocity, world (ft/s); cleared each frame by processAutonomy
  float unnamedFloat = 0.25f;
  CBaseView* followingView = nullptr;   // told at the game view's reset(CActor*); null when none follows
};
