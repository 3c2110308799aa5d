#pragma once
// CTornado: an invisible vortex volume. Every rigid body overlapping its box
// and close enough to its wandering shaft is swirled about the shaft, pulled
// in and lifted, with the world's gravity cancelled. Set up entirely through
// its properties; it draws nothing and has no script natives.

#include "core/vector.h"
#include "framework/actor.h"

struct dxGeom;

class CTornado : public CActor {
public:
  static CEntityClassType registryEntry;   // "CTornado", version 1, parent CActor
  static int fileVersion;
  static constexpr int kMaxShaftPoints = 20;
  static constexpr int kMaxDivisions = 18;
  static constexpr uint32_t kCategoryBits = 0x10;
  static constexpr float kGravityLift = 32.174f;   // offsets the world's gravity of 32

  CTornado();
  ~CTornado() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList&) override { return false; }

  // Clamps every property to its range.
  void applyLimits();
  // Moves the shaft's points one frame along their walks.
  void prcessSplineWalk(float dt);
  // Swirls and lifts the body of `geom` when it is close enough to the shaft.
  void applyForceToGeom(dxGeom* geom);
  // The geom only finds overlapping bodies: it never makes contacts.
  static bool collideFilter(void* context, dxGeom* a, dxGeom* b);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  float bottomRadius = 7.0f;           // "bottomRadius"
  float topRadius = 20.0f;             // "topRadius"
  float height = 50.0f;                // "height"
  float activeDistanceBelowY = 1.0f;   // "activeDistanceBelowY"
  float upTime = 15.0f;                // "upTime", seconds
  float shaftRPM = 30.0f;              // "shaftRPM"
  float radiusCurve = 4.0f;            // "radiusCurve"
  float walkRadius = 5.0f;             // "walkRadius"
  float walkSpeed = 1.0f;              // "walkSpeed", feet per second
  int32_t shaftDivisions = 3;          // "shaftDivisions"
  bool tornadoIsActive = true;         // "tornadoIsActive"
  float minRadialTolerance = 1.0f;     // "minRadialTolerance"
  float maxRadialTolerance = 30.0f;    // "maxRadialTolerance"
  float radialToleranceCurve = 2.0f;   // "radialToleranceCurve"
  bool showRadialTolerance = true;     // "showRadialTolerance": kept, changes nothing
  CVector tornadoVolume{100, 100, 100};   // "tornadoVolume": width, height, depth

  dxGeom* m_poGeom = nullptr;
  CVector m_avShaftOffsets[kMaxShaftPoints];
  CVector m_avWalkDirections[kMaxShaftPoints];
  float m_fSegmentHeight = 0.0f;
  float m_fSegmentFraction = 0.0f;

private:
  void destroyGeom();
};
