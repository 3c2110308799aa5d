#pragma once
// CBoat: a floating vehicle. The hull is one body with geoms from the model's
// shape parts; six buoyancy points, small bodies without gravity hung on the
// hull by ball joints, are pushed up by a damped spring while they are under
// the water. The local player turns it and pushes it along its own axis
// while its propulsion point is under water; damage pushes it.

#include <cstdint>

#include "actors/vehicle.h"
#include "render/model_instance.h"

struct dxJoint;
struct SDamageInfo;

// One buoyancy point.
struct SBoatContact {
  dxBody* body = nullptr;
  dxJoint* joint = nullptr;       // ball joint, hull first
  CVector offset{0, 0, 0};        // actor space
  float weight = 0.0f;            // lb carried by the six points together

  // Builds the point once (a later call keeps it): weight / 6 lb on a sphere
  // of 1 ft, no gravity, joined to the hull at its place.
  bool setup(const CVector& actorPosition, const CMatrix& actorRotation, dxBody* hull, float weightLbs,
             String& error, CStrList& warnings);
  // The spring's lift (never downward), horizontal quadratic drag and a
  // rotational damping, for the point body at `position`.
  void applyBuoyancy(const CVector& position, CVector& force, CVector& torque) const;
  // The point body's force callback (context: the point).
  static void derivativeCallback(void* context, float* forceOut, float* torqueOut, float dt);
};

class CBoat : public CVehicle {
public:
  static CEntityClassType registryEntry;   // "CBoat", version 1, parent CVehicle
  static int fileVersion;
  static CEntity* CreateFunc();
  static constexpr int kContactCount = 6;
  static constexpr float kThrottleScale = 5.0f;

  CBoat();
  ~CBoat() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CVehicle::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;   // dt unused
  bool addToDisplayList(CDisplayList& displayList) override;
  // Pushes the hull once per attack id, when the record names a source or a shooter.
  bool getHurt(SDamageInfo& damage) override;
  virtual void breakIt(const CVector&) {}
  virtual void setMyBoundingBox();   // the part "IntactCylinder"; fatal without it

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void notifyMovedFunc(void* context);

  CModelInstance model;                    // "modelInstance"
  SBoatContact contacts[kContactCount];
  float weightLBS = 320.0f;                // "weightLBS": the whole boat
  float waterLine = 1.0f;                  // "waterLine": ft above the bottom of the box
};
