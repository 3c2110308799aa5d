#pragma once
// The physics service: the main world (props, characters, vehicles) with its
// sweep-and-prune space, the debris-chunk world whose geoms meet only the
// static world set, the per-frame step, and the owners' notifications.

#include <cstdint>

#include "physics/collision_kernel.h"
#include "physics/rigid_body.h"

struct dxJointGroup;
struct SCollisionResult;

// The record handed through SpaceCollide to the near callback.
struct SPhysicsContext {
  dxWorld* world;
  dxSpace* space;
  dxJointGroup* contactGroup;
};

// The debris chunks' space: each geom meets the world set only.
struct dxChunkSpace : dxSpace {
  explicit dxChunkSpace(dxSpace* parent) : dxSpace(parent) {}
  void cleanGeoms() override;
  int getSizeInBytes() override { return int(sizeof(dxChunkSpace)); }
  void collide(void* data, dxNearCallback callback) override;
  void collide2(void* data, dxGeom* geom, dxNearCallback callback) override;
};

class CDisplayList;

class CPhysics {
public:
  static constexpr int kListSize = 600;
  struct SGeomList {
    int32_t count;
    dxGeom* geoms[kListSize];
  };

  ~CPhysics() { kill(); }
  void init();
  void kill();
  void initSet();
  void killSet();
  void process(float dt, int subSteps);
  void stop() {}
  void notifyContacts(dxWorld* world);
  void notifyMoved();
  void activateIsland(dxBody* body);
  void activateIsland(dxGeom* geom);
  void setGravity(const float* v);
  float convertLbsToMass(float lbs) const;
  float convertMassToLbs(float mass) const;
  float getImpulseScalar() const { return impulseScalar; }
  float getImpulseScalar2() const { return 0.5f * impulseScalar; }
  void makeSureWorldIsEmpty();

  // Debug drawing (physics_debug.cpp): every geom of the space (the main
  // space when null) as display-list primitives, coloured by its state;
  // nothing while the main space is empty.
  void addDebug3DToDisplayList(CDisplayList* displayList, dxSpace* space);
  // One geom at the pose given (3 x 4 rotation and position; the geom's own
  // when null), with an axis gizmo at its body's pose.
  void addGeomToDisplayList(CDisplayList* displayList, dxGeom* geom, uint32_t colour, const float* position,
                            const float* rotation);

  // Contact processing: the near callback and what it leaves for the step.
  static void nearCallback(void* data, dxGeom* g1, dxGeom* g2);
  // Contacts lie `stride` bytes apart (a whole contact record from the near
  // callback, bare geometry from the world set); returns the joints made.
  int processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, ContactGeom* contacts, int count,
                      int stride = static_cast<int>(sizeof(ContactGeom)));
  dxJointContactGroup* createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2, dxWorld* world,
                                               dxJointGroup* group, const dxJointVtable* type, int count,
                                               int mainSpace);
  static void dJointAttachContactLocal(dxJointContactGroup* group, dxBody* b1, dxBody* b2, int count);
  static float findJointedMassRecursive(int depth, dxBody* origin, dxBody* current, dxBody* previous);
  void addSetContactsToNonMovingBodies(SPhysicsContext* context);
  void enableCollidedBodies(SPhysicsContext* context);
  void checkJointedBodyCollisions(SPhysicsContext* context);

  dxWorld* mainWorld = nullptr;
  dxSpace* mainSpace = nullptr;
  dxJointGroup* contactGroup = nullptr;
  dxWorld* chunkWorld = nullptr;
  dxChunkSpace* chunkSpace = nullptr;
  dxJointGroup* chunkContactGroup = nullptr;
  SGeomList wakeList = {};
  SGeomList jointedContactList = {};
  int32_t movedBodyCount = 0;
  float impulseScalar = 0.0f;
  float gravityMagnitude = 0.0f;

private:
  static void isWorldEmpty(dxWorld* world, dxSpace* space);
};

extern CPhysics* gPhysics;
extern float kMaxFrameRate;
extern float gPhysicsWeightScale;

// The inverse effective mass of the body along the result's normal at its point.
float computeInvEffectiveMass(const dxBody* body, const SCollisionResult& result);
