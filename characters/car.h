#pragma once
// CCar: a four-wheeled vehicle. The chassis is one body with boxes from the
// model's intact-chassis collision parts; each tire is a sphere body on a
// hinge-2 joint whose first axis steers and whose second spins the wheel
// with a motor. The local player drives it, or setSteer / setThrottle do; a
// speed-dependent downforce keeps it on the ground; damage pushes it.

#include <cstdint>

#include "actors/vehicle.h"
#include "render/model_instance.h"

struct dxGeom;
struct dxJoint;
struct SDamageInfo;
struct SPart;
class CMesh;

// The default car model, and the truck model that levels may name for it.
inline constexpr const char kDefaultCarModel[] = "vehicles\\sedan.smf";
inline constexpr const char kDefaultTruckModel[] = "vehicles\\pickup.smf";

struct SCarTire {
  dxGeom* geom = nullptr;          // sphere of the wheel's radius
  dxBody* body = nullptr;
  dxJoint* joint = nullptr;        // hinge-2, chassis first
  CModelInstance model;            // holds the part "Wheel"
  int32_t wheelPart = 0;
  CMesh* wheelMesh = nullptr;      // drawn for the tire
  const SPart* wheelPartData = nullptr;
  CVector centre{0, 0, 0};         // of the wheel part's box, model space
  CVector localPos{0, 0, 0};       // actor space, from the model's tags
  float radius = 1.0f;             // ft
  float suspensionERP = 0.25f;
  float suspensionCFM = 0.1f;
  CVector worldPos{0, 0, 0};       // the body's pose after the last step
  CMatrix worldRot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

  SCarTire() { model.setModelName(kDefaultCarModel); }
  ~SCarTire();
  // Refreshes the wheel part every time; builds the body, geom and joint once.
  bool setup(const CVector& actorPosition, const CMatrix& actorRotation, dxBody* chassis, int front, String& error,
             CStrList& warnings);
};

class CCar : public CVehicle {
public:
  static CEntityClassType registryEntry;   // "CCar", version 43, parent CVehicle
  static int fileVersion;
  static CEntity* CreateFunc();
  enum { eLeftFront = 0, eRightFront = 1, eLeftRear = 2, eRightRear = 3, eTireCount = 4 };
  static constexpr int kMaxChassisBoxes = 5;

  CCar();
  ~CCar() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CVehicle::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;   // steering, drive and downforce; dt unused
  bool addToDisplayList(CDisplayList& displayList) override;
  bool getHurt(SDamageInfo& damage) override;
  virtual void breakIt(const CVector&) {}
  virtual void setSteer(float value) { steer = value; }        // overwritten each frame while a player drives
  virtual void setThrottle(float value) { throttle = value; }
  virtual void setMyBoundingBox();

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void notifyMovedFunc(void* context);

  CModelInstance model;                // "modelInstance"
  SCarTire tires[eTireCount];          // left front, right front, left rear, right rear
  float weightLBS = 2000.0f;           // chassis, set by every set-up
  float steer = 0.0f;
  float throttle = 0.0f;
};
