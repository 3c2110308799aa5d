#pragma once
// CPhysBallActor: a ball the local player rolls about. One body with one
// sphere geom sized from the model's box; the stick gives torques about axes
// taken from the main camera's heading, two buttons an edge-triggered jump
// and a forward burst. The game camera reads the camera block (stickX ..
// cameraPitch) as one record and aims at getCenterOfBall.

#include <cstdint>

#include "actors/vehicle.h"
#include "render/model_instance.h"

class CGameView;

inline constexpr const char kPhysBallDefualtModel[] = "50GallonDrumGreen.smf";

class CPhysBallActor : public CVehicle {
public:
  static CEntityClassType registryEntry;   // "CPhysBallActor", version 1, parent CVehicle
  static int fileVersion;
  static CEntity* CreateFunc();

  CPhysBallActor();
  ~CPhysBallActor() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CVehicle::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;   // controls, damping and limits, jump, burst, torques; dt unused
  bool addToDisplayList(CDisplayList& displayList) override;
  virtual void setMyBoundingBox();   // the model instance's box

  CVector getCenterOfBall() const;   // world position of the middle of the actor's box
  void setMass(float newMass);       // total mass only: inertia and centre kept

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();       // the seven natives
  static void notifyMovedFunc(void* context);

  CModelInstance model;               // "modelInstance"
  float mass = 5.0f;                  // "mass": engine mass units, not pounds
  float torque = 500.0f;              // "torque": per unit of stick deflection
  float maxAngularVelocity = 25.0f;   // "maxAngularVelocity"
  float maxLinearVelocity = 50.0f;    // "maxLinearVelocity", ft/s
  float dampeningForce = 0.99f;       // "dampeningForce": velocity kept each frame
  float burstForce = 5000.0f;         // "burstForce"
  float jumpForce = 1000.0f;          // "jumpForce"
  float radius = 2.0f;                // ft, set by set-up
  CGameView* followingView = nullptr; // set by the game view, not read here
  // The camera block, in this order.
  float stickX = 0.0f;                // eControlCharacterX
  float stickZ = 0.0f;                // eControlCharacterZ
  float cameraH = 0.0f;               // eControlCameraH
  float cameraP = 0.0f;               // eControlCameraP
  int32_t jumpHeld = 0;               // eControlAction3
  int32_t burstHeld = 0;              // eControlAction5
  int32_t jumpLatch = 0;
  int32_t burstLatch = 0;
  int32_t jumpTriggered = 0;
  int32_t burstTriggered = 0;
  float cameraHeading = 0.0f;         // radians, kept by the game view
  float cameraPitch = 22.5f;          // radians (not degrees), kept by the game view
};
