#pragma once
// CAINode: a point that AI characters use. The designer says which
// characters may use it (a class expression and a name wildcard), whether the
// player's hero may, an idle time, four script events, a 7 x 4 table of
// animation names and a context line offered to the hero while the hero is
// near and allowed to use the node. A node is free (state 0) or idling
// (state 3) until its idle timer runs out.
//
// Distances are compared squared, in square feet: the hero's sphere shows
// within 243 (about 15.6 ft), the context text within 81 (9 ft), and another
// user is refused while the hero stands within 16 (4 ft).

#include "framework/actor.h"
#include "framework/script_event.h"

class CDialogDatabaseEntry;

class CAINode : public CActor {
public:
  static CEntityClassType registryEntry;   // "CAINode", version 11, parent CActor
  static int fileVersion;
  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  static constexpr int kAnimationRows = 7;
  static constexpr int kAnimationColumns = 4;
  static constexpr float kSphereDistanceSq = 243.0f;
  static constexpr float kTextDistanceSq = 81.0f;
  static constexpr float kHeroBlockDistanceSq = 16.0f;

  CAINode();
  ~CAINode() override {}
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readBlockText(const char* name, CReader& reader, String& error) override;
  void onEnabled(bool enabled) override { CActorBase::onEnabled(enabled); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;                 // idle countdown, then the hero check
  CVector getLookAtPoint() override;               // 2 ft along local z, 4 ft up
  virtual bool renderTransparent() { return false; }

  void processProximity(float dt);
  // Whether the actor may use the node now (null: false).
  bool isAvailable(const CActor* user) const;

  int32_t nodeState = 0;                // 0 free, 3 idling
  float idleTimer = 0.0f;               // seconds left idling
  float idleTime = 5.0f;                // "idleTime"
  DynamicString allowedClasses;         // "allowedClasses": class expression, "*" any
  DynamicString filterBaseName;         // "filterBaseName": name wildcard, "*" any
  int32_t heroCanUseMeFlag = 0;         // "heroCanUseMeFlag"
  String contextDisplayTag;             // "contextDisplayTag"
  const CDialogDatabaseEntry* contextEntry = nullptr;
  CEventCommand arrivalEvent{"void <actor>_onArrival(@CAINode aiNode, @CCharacter triggerActor)", 8};
  CEventCommand completionEvent{"void <actor>_onCompletion(@CAINode aiNode, @CCharacter triggerActor)", 8};
  CEventCommand enRouteEvent{"void <actor>_enRoute(@CAINode aiNode, @CCharacter triggerActor)", 8};
  CEventCommand animationSignalEvent{
      "void <actor>_animationSignal(@CAINode aiNode, @CCharacter triggerActor, String text)", 12};
  int32_t numAnis = 0;
  DynamicString animationNames[kAnimationRows][kAnimationColumns];
};
