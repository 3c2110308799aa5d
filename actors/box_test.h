#pragma once
// CBoxTest: a physics demonstration. At set-up it fills a box-shaped volume
// above itself with loose rigid bodies (boxes, and optionally spheres,
// capsules, cylinders and blocks, each drawn with its kind's model) in the
// same arrangement every time, keeps them awake, puts back those that fall
// too far, pushes them when it is damaged, draws them all with one
// display-list node, and lets scripts swing the world's gravity around.
//
// Records: `records` holds `recordCount` records sorted by kind, each owning
// its body and its geom container; none before set-up. The gravity swing is
// shared by every box test (with two of them it runs twice as fast).
// Units: feet, pounds, seconds, radians.

#include <cstdint>

#include "core/vector.h"
#include "framework/actor.h"
#include "platform/sound_handle.h"
#include "render/model_instance.h"

class CGeomContainer;
class CMaterial;
class CMesh;
struct dxBody;

class CBoxTest : public CActor {
public:
  static CEntityClassType registryEntry;   // "CBoxTest", version 1, parent CActor
  static int fileVersion;
  static constexpr int kKindCount = 5;     // box, sphere, capsule, cylinder, rectangle
  static constexpr float kBodyLbs = 32.0f;
  static constexpr uint32_t kCategoryBits = 0x4;
  static constexpr uint32_t kCollideBits = 0x95;
  static constexpr float kGravity = 32.0f;        // ft/s^2
  static constexpr float kSwingRate = 0.07f;      // rad/s
  static constexpr float kBoundsRadius = 10.0f;   // ft about each body
  static constexpr const char* kGravityShiftSoundName1 = "levels/0physics_demo2/gravity_pull_1";
  static constexpr const char* kGravityShiftSoundName2 = "levels/0physics_demo2/gravity_pull_2";

  struct SBoxRecord {
    int32_t kind = 0;                    // 0 .. 4
    dxBody* body = nullptr;              // owned
    CGeomContainer* geoms = nullptr;     // owned
    CVector centreOffset{0, 0, 0};       // the body origin in the model's space
    CVector startPos{0, 0, 0};           // world
  };

  // The node's user data, in the display list's arena: this header, then
  // `count` transforms, `count` mesh pointers and `count` material pointers.
  struct SDrawData {
    CBoxTest* actor;
    int32_t count;
    CXForm* transforms() { return reinterpret_cast<CXForm*>(this + 1); }
    CMesh** meshes() { return reinterpret_cast<CMesh**>(transforms() + count); }
    CMaterial** materials() { return reinterpret_cast<CMaterial**>(meshes() + count); }
    static int bytesFor(int count) {
      return int(sizeof(SDrawData)) + count * int(sizeof(CXForm) + sizeof(CMesh*) + sizeof(CMaterial*));
    }
  };

  CBoxTest();
  ~CBoxTest() override;   // the records (gravity back to normal), sounds and models

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void prepareRender(bool on) override { modelInstance.prepareRender(on); }
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override;
  bool getHurt(SDamageInfo& damage) override;

  bool setupStuff();
  void computeBoundingBox();
  static void displayListCallback(SDisplayListCallbackInfo* info);

  // ---- what the natives do ----
  static void messWithGravity(int direction);   // start the swing: 0 in x-y, 1 in z-y
  static void stopMessingWithGravity();         // the gravity keeps its last value

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  // ---- level-text properties, in declaration order ----
  CModelInstance modelInstance;            // kind 0; default "placeholder.smf"
  bool useSphereModels = false;
  CModelInstance sphereModelInstance;
  bool useCapsuleModels = false;
  CModelInstance capsuleModelInstance;
  bool useCylinderModels = false;
  CModelInstance cylinderModelInstance;
  bool useRectangleModels = false;
  CModelInstance rectangleModelInstance;
  int32_t boxCount = 500;
  CVector size{20, 100, 20};               // x, z centred on the actor; y upwards
  bool respawnAfterFalling = false;
  float distanceFromBottomToRespawn = 0.0f;

  // ---- run-time state ----
  SBoxRecord* records = nullptr;           // owned
  int32_t recordCount = 0;
  HSound hGravityShift1, hGravityShift2;

  // Shared by every box test.
  static int32_t gravityHack;              // 0 off, 1 running, 2 restart requested
  static int32_t gravityDir;               // 0 x-y plane, 1 z-y plane
  static float grav;                       // swing angle, rad

private:
  void destroyRecords();
  CModelInstance* modelForKind(int kind);
};
