#pragma once
// CBarrier: an invisible, static box that stops rigid bodies (one static box
// geom) and world queries (its bounding box). A class expression, a name
// wildcard and a hero switch let chosen actors through; a fourth setting
// makes it push the game view's camera. Never drawn, never processed; its
// enabled state goes into saved games as one byte after the base record.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/actor.h"

class CGeomContainer;
struct dxGeom;

class CBarrier : public CActor {
public:
  static CEntityClassType registryEntry;   // "CBarrier", version 6, parent CActor
  static int fileVersion;
  static constexpr float kMassLbs = 32.0f;
  static constexpr uint32_t kCategoryBits = 0x80;
  static constexpr uint32_t kCollideBits = 0xFFFFFFFE;   // every category but the static world

  CBarrier() {}
  ~CBarrier() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  // The actor base reads the line first; the legacy key
  // "filterIgnoredClasses" then fills ignoredClasses.
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override;     // switches the geoms, then the actor base
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  bool collideWithMe(CCollisionInfo& query) override;
  int getSaveStateSize() override;
  void saveState(COutStream& out) override;  // base record, then the enabled byte
  bool loadState(CInStream& in, String& error) override;

  bool initODE(String& error);               // builds (once) and places the static geom
  // The geoms' collide filter: `context` is the barrier; the second geom's
  // actor is examined. True: the contact is made.
  static bool collideFilter(void* context, dxGeom* mine, dxGeom* other);
  // The filters on an actor: true when it is let through.
  bool passesThrough(const CActor* actor) const;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CVector size{5, 5, 5};          // "size": width, height, depth, feet
  String ignoredClasses;          // "ignoredClasses": class expression let through
  String filterBaseName;          // "filterBaseName": when set, only matching names are stopped
  bool ignoreHeroes = false;      // "ignoreHeroes"
  int32_t pushCamera = 0;         // "pushCamera": non-zero stops camera-push queries
  CGeomContainer* geoms = nullptr;
  CVector geomOffset{0, 0, 0};    // actor space, from the geom set-up

private:
  void placeGeoms();
};
