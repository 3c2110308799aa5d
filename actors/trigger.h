#pragma once
// CTrigger: the level designer's invisible volume that raises script
// callbacks. A box, or an upright cylinder of elliptical cross-section, whose
// origin is the middle of its floor. By its activation type it reacts to
// actors entering, staying in and leaving it (optionally with the side they
// came from), to the main camera inside it, to a hero looking at it or
// standing near it, or to damage dealt to it. Scripts ask it whether an actor
// is inside and let it enable, disable or hurt the actors inside.
//
// Each frame (processAutonomy) the trigger follows the actors within its
// bounding radius + 20 feet in a tracked list of at most 32 (handle and last
// region code), raises the enter / inside / leave callbacks from the codes,
// then the rising-edge, falling-edge and periodic onEvent callbacks from its
// active state. A callback may disable the trigger (a one-shot trigger does
// so itself): the pass then stops at once.
//
// Units: feet, seconds. Main thread only; callbacks run synchronously.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "framework/script_event.h"

struct SDamageInfo;

// Activation types (level text; no script enum).
enum ETriggerActivationType : int32_t {
  eTriggerActivation_None = 0,
  eTriggerActivation_ContainsActor = 1,
  eTriggerActivation_Collision = 2,    // read as 1
  eTriggerActivation_Damage = 3,
  eTriggerActivation_Flow = 4,
  eTriggerActivation_CameraInside = 5,
  eTriggerActivation_ActorOrCamera = 6,
  eTriggerActivation_PlayerLooksAt = 7,
  eTriggerActivation_PlayerNear = 8,
};

class CTrigger : public CActor {
public:
  static CEntityClassType registryEntry;   // "CTrigger", version 35, parent CActor
  static int fileVersion;
  static constexpr int kMaxCandidates = 64;
  static constexpr int kMaxTracked = 32;
  static constexpr int kMaxSurroundings = 256;      // the portal set's search, per frame
  static constexpr int kMaxActorsInsideSearch = 512;   // hurt and delete
  static constexpr float kTrackingMargin = 20.0f;   // feet beyond the bounding radius
  static constexpr int kCallbackNameBytes = 512;
  // Damage-type mask bits.
  static constexpr uint32_t kDamageMaskBullet = 0x1;
  static constexpr uint32_t kDamageMaskFire = 0x2;
  static constexpr uint32_t kDamageMaskExplosion = 0x4;
  static constexpr uint32_t kDamageMaskBlunt = 0x8;

  struct STrackedActor {
    HActor actor;
    int32_t code = 0;   // the last region code: 0 inside, +1 / -1 the side
  };

  CTrigger();
  ~CTrigger() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  // Enabling clears the focus flags, the active state and the event timer;
  // after the game loop started it also drops the candidate list.
  void onEnabled(bool enabled) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float) override {}
  void processAutonomy(float dt) override;             // the frame's activation (dt: seconds)
  bool addToDisplayList(CDisplayList& list) override;  // types 7 and 8: the player-focus test; draws nothing
  bool collideWithMe(CCollisionInfo& query) override;  // damage probes of a damage trigger only
  bool getHurt(SDamageInfo& damage) override;          // a damage trigger's activation
  int getSaveStateSize() override;
  void saveState(COutStream& out) override;            // base record, then the enabled byte
  bool loadState(CInStream& in, String& error) override;
  int getAimPointList(CVector* points) override;       // the centre of the local box: 1
  // Raises the callback with the trigger alone; a one-shot trigger then disables itself.
  void callEventCommandPassingThis(const CEventCommand& command) override;

  // 0 when the world point is inside the volume, else the side code (+1 / -1).
  int codePoint(const CVector& point) const;
  // The class, name, hero, dead and soft-body filters.
  bool isValidOriginator(CActor* actor) const;
  // Every actor (of the classes) within the bounding radius whose focus point
  // is inside, the trigger excepted: hurt with one record / disabled.
  void hurtActorsInsideMe(const char* classes, int damageType, float amount);
  void deleteActorsInsideMe(const char* classes);
  // Every disabled actor of the level matching the classes (and, when the
  // filter is not empty, the name wildcard) whose focus point is inside is enabled.
  void enableActorsInsideMe(const char* classes, const char* nameFilter = nullptr);
  bool containsActor(CActor* actor) const;   // no filters; false for null
  void setMaxHitPoints(float newMaxHitPoints);
  // The nearby-actor pass; sets `active` when a valid actor is inside. False
  // when a callback left the trigger disabled.
  bool processNearbyActors(bool& active);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // ---- level-text properties, in declaration order ----
  int32_t shape = 0;                          // 0 box, 1 upright cylinder
  CVector triggerSize{10, 10, 9};             // extent x, height y, extent z (feet)
  String allowedActorClasses;                 // class expression; "CActor"
  char filterBaseName[32] = "*";              // name wildcard
  int32_t filterHeroExclusive = 2;            // 0 no heroes, 1 heroes only, 2 anyone
  int32_t filterDeadExclusive = 2;            // characters: 0 living, 1 dead, 2 either
  int32_t filterSBSActiveExclusive = 2;       // characters: 0 no soft body running, 1 running, 2 either
  uint32_t damageTypes = 0xFFFFFFFFu;         // mask bits above; all ones takes every type
  int32_t damageThreshold = 0;
  int32_t maxHitPoints = 100;
  int32_t causedByEnvironment = 2;            // 0 from actors, 1 without a source, 2 both
  int32_t activationType = eTriggerActivation_None;
  CEventCommand onEvent{"void <actor>_onActive(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand risingEdgeEvent{"void <actor>_onRisingEdge(@CTrigger trigger)", 4};
  CEventCommand fallingEdgeEvent{"void <actor>_onFallingEdge(@CTrigger trigger)", 4};
  CEventCommand actorEnterEvent{"void <actor>_onActorEnter(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand actorInsideEvent{"void <actor>_onActorInside(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand actorLeaveEvent{"void <actor>_onactorLeave(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand actorEnterUpStreamEvent{"void <actor>_onactorEnterUpStream(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand actorEnterDownStreamEvent{
      "void <actor>_onactorEnterDownStream(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand actorLeaveUpStreamEvent{"void <actor>_onactorLeaveUpStream(@CTrigger trigger, @CActor triggerActor)", 8};
  CEventCommand actorLeaveDownStreamEvent{
      "void <actor>_onactorLeaveDownStream(@CTrigger trigger, @CActor triggerActor)", 8};
  bool target = false;                        // stored only
  bool oneShot = false;                       // disables itself when it raises a callback
  float onEventPeriod = 0.0f;                 // seconds; 0 every frame
  float playerFocusDistance = 3.0f;           // feet

  // ---- run-time state ----
  float hitPoints = 100.0f;
  // Encloses the local box about the origin (feet); hides the actor base's
  // half-diagonal, which is about the box's centre.
  float boundingRadius = 0.0f;
  bool active = false;
  float eventTimer = 0.0f;      // seconds until onEvent may run again
  bool focusedThisFrame = false;
  bool focusedLastFrame = false;
  STrackedActor tracked[kMaxTracked];
  int32_t trackedCount = 0;
  // Collected at set-up; handles, so that an actor destroyed later reads as
  // empty instead of dangling.
  HActor candidates[kMaxCandidates];
  int32_t candidateCount = 0;

  // The ten callbacks in property order.
  static constexpr int kCallbackCount = 10;
  static CEventCommand CTrigger::* const kCallbacks[kCallbackCount];

  // True when the callback names a function (bound or still to be bound).
  static bool isSet(const CEventCommand& command);

private:
  bool stillEnabled() const { return isEnabled(); }
  // Raises a (trigger, actor) callback; a one-shot trigger disables itself first.
  void raise(const CEventCommand& command, CActor* actor);
  bool focusOf();   // a hero near the trigger or looking at it (the box already in view)
  bool mainCameraInside() const;
  void collectCandidates();
  void cleanCallbackNames();
  void emptyUnusedCallbacks(CStrList& warnings);
  bool isTracked(const CActor* actor) const;
};
