#pragma once
// CSpinner: a placed model that turns about an axis at a set speed in
// revolutions per minute. Scripts switch the spin on and off; the speed ramps
// linearly up and down over set times, with a spin-up, a loop and a spin-down
// sound. It turns by re-placing its actor each frame (no rigid body) and keeps
// an attachment it has. It collides as its box or as its model's collision
// part and may queue a spot light along its orientation every frame.
//
// Spin states: 0 still, 1 spinning up, 2 at full speed, 3 spinning down; 0 at
// construction whatever `rpm` is. Ramps are computed from the full speed and
// the time left. Units: rpm, seconds, radians at run time.

#include <cstdint>

#include "core/ql_string.h"
#include "core/quaternion.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "platform/sound_handle.h"
#include "render/model_instance.h"
#include "render/texture.h"

class CSpinner : public CActor {
public:
  static CEntityClassType registryEntry;   // "CSpinner", version 10, parent CActor
  static int fileVersion;
  static constexpr int kProcessPriority = 50;
  static constexpr int kTagNameSize = 264;   // 263 characters and the terminator

  enum ESpinState : int32_t { eSpin_Still = 0, eSpin_Up = 1, eSpin_Full = 2, eSpin_Down = 3 };

  CSpinner();
  ~CSpinner() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override;
  // Null while no model is cached (model type 2): nothing can be asked of it then.
  CModelInstance* getModelInstancePtr() override { return modelInstance.modelPtr ? &modelInstance : nullptr; }

  virtual CVector getPivotPoint();   // the attach parent's position, else its own
  virtual CVector getAngularVel();   // the axis in world space x rpm x pi / 30, rad/s
  bool collideWithMyMesh(CCollisionInfo& query);

  void enableSpin(bool enable);
  void enableLight(bool enable) { lightEnabled = enable; }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // ---- level-text properties, in declaration order ----
  int32_t modelType = 0;                   // 0 drawn, 1 collision only, 2 no model
  CModelInstance modelInstance;            // default "placeholder.smf"
  String spinUpWavName;
  String loopWavName;
  String spinDownWavName;
  int32_t axisOfRotationType = 0;          // 0 world, 1 own axes, 2 the attach parent's axes
  CVector axisOfRotation{0, 1, 0};         // normalised by setup
  float rpm = 0.0f;                        // full speed
  float spinUpTime = 0.0f;                 // s; 0 at once
  float spinDownTime = 0.0f;
  int32_t groundType = 0;
  int32_t plotInShadowFlag = 1;            // 0: no shadow-casting flag at the visibility test
  int32_t collisionType = 1;               // 0 none, 1 bounding box, 2 the collision part
  int32_t emitLight = 0;
  textureStruct spotTex;                   // default "lights\default_light.tga"
  float spotFOV = 28.0f;
  float spotFalloff = 255.0f;
  uint32_t onRGB = 0xFFFFFFFFu;            // ARGB
  int32_t blendMode = 1;                   // 0: blend code 5, else 1

  // ---- run-time state ----
  int32_t spinState = eSpin_Still;
  float currentSpeed = 0.0f;               // rpm
  float rampTimeLeft = 0.0f;               // s
  float spinAngle = 0.0f;                  // rad, in [-pi, pi)
  CEulerAngles initialOrient{0, 0, 0};
  int32_t collisionPartIndex = -1;         // node index of the first collision part
  bool lightEnabled = true;
  HSound hSpinUp, hLoop, hSpinDown;
  HSoundInstance spinUpInstance, loopInstance, spinDownInstance;

private:
  CVector worldAxis() const;               // fatal for an unknown axis type
};
