#pragma once
// CWindActor: the level's wind. A direction from a heading and a pitch
// (degrees) and a strength drawn afresh at every read between magMin and
// magMax. The wind is uniform: the actor's box only sets its bounds, and the
// game base answers from the first wind actor of the level, or from the
// global wind `gWind` that the level scripts set.

#include "core/vector.h"
#include "framework/actor.h"

class CWindActor : public CActor {
public:
  static CEntityClassType registryEntry;   // "CWindActor", version 1, parent CActor
  static int fileVersion;
  static constexpr unsigned kDebugBoxColour = 0x20808000;

  CWindActor() {}
  ~CWindActor() override = default;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;          // rescales the wind vector to a fresh magnitude
  bool addToDisplayList(CDisplayList& list) override;

  // A wind velocity of random magnitude; the point is not used. Always true.
  bool getWindVel(const CVector& point, CVector& velocity);
  // The game base's list holds actors: true with the wind when `actor` is a wind actor.
  static bool getWindVel(CActor* actor, const CVector& point, CVector& velocity);

  // Values outside their range are ignored; an accepted one recomputes the wind vector.
  void setHeading(float angle);        // 0 .. 360
  void setPitch(float angle);          // -180 .. 180
  void setMagnitudeMax(float magnitude);   // >= 0
  void setMagnitudeMin(float magnitude);   // >= 0
  void computeWindVector();

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CVector triggerSize{5, 9, 5};   // "triggerSize": the box, feet
  float heading = 0.0f;           // "heading", degrees
  float pitch = 0.0f;             // "pitch", degrees
  float magMax = 0.0f;            // "magMax"
  float magMin = 0.0f;            // "magMin"
  CVector windVector{0, 0, 0};    // world axes

private:
  float drawMagnitude() const;
  CVector rescaled(float magnitude) const;
};

// The global wind: never placed, set up or drawn; the level scripts set it.
extern CWindActor* gWind;

class WindGlobals {
public:
  // Exports "void setGlobalWindHeading(float angle)", "void
  // setGlobalWindPitch(float angle)", "void setGlobalWindMagnitudeMax(float
  // mag)" and "void setGlobalWindMagnitudeMin(float mag)", each setting the
  // global wind (nothing without one); the level's globals export them right
  // after PortalGlobals' (world/portal_script.h).
  static void initClass();
};
