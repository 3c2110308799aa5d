#pragma once
// CGravityShift: a box volume that, once started by a script, replaces the
// gravity felt by the matching physics objects and bone-simulation actors
// found inside it with a vector swinging between straight down and sideways
// along its direction. It draws nothing and nothing collides with it.

#include <vector>

#include "core/vector.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"

struct dxBody;

class CGravityShift : public CActor {
public:
  static CEntityClassType registryEntry;   // "CGravityShift", version 1, parent CActor
  static int fileVersion;
  static constexpr int kMaxFoundPerClass = 256;
  static constexpr float kMinPeriod = 1.0f;
  static constexpr float kGravity = 32.0f;

  // One affected actor, held by handle: a destroyed actor reads as absent.
  struct SItem {
    CEntityHandle<CActor> actor;
  };

  CGravityShift() {}
  ~CGravityShift() override { m_oItems.clear(); }

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool collideWithMe(CCollisionInfo&) override { return false; }

  // Lists the matching actors inside the box and wakes their bodies.
  void startShift();
  // Takes effect at the next frame.
  void stopShift() { m_bStopRequested = true; }
  void setSpeed(float newPeriod);   // at least 1.0
  // The shifted gravity at the current phase.
  CVector shiftedGravity() const;
  // The body the shift pushes: a physics object's own, or the first bone's of
  // a bone-simulation actor's soft body; null for anything else.
  static dxBody* bodyOf(CActor* actor);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CVector size{5, 5, 5};             // "size": width, height, depth
  float period = 8.0f;               // "period"
  CVector direction{1, 0, 0};        // "direction": x and z only
  char filterBaseName[32] = "*";     // "filterBaseName": a wildcard on actor names

  bool m_bActive = false;
  bool m_bStopRequested = false;
  float m_fPhase = 0.0f;
  std::vector<SItem> m_oItems;

private:
  bool nameMatches(const CActor* actor) const;
  bool listed(const CActor* actor) const;
};
