#pragma once
// The three scenes that the physics benchmark runs on this engine and on its
// peer, stepped through the physics service (broad phase, contact rules,
// solver): a stack of boxes, a pile of spheres, and a chain of balls hanging
// from a fixed point on ball joints. Feet, pounds of the engine's own mass
// unit (1 per body), gravity 32 ft/s^2 down, a 1/60 s step.
//
// Only one scene lives at a time: each owns the physics service while it
// exists.

#include <cmath>
#include <vector>

#include "core/bounding_box.h"
#include "host/vi/vi.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"

enum class EPhysicsScene { BoxStack, SpherePile, HangingChain };

struct SPhysicsSceneShape {
  // The shared description both engines build from.
  static constexpr int kStackBoxes = 10;        // 1 ft cubes, one on another, each nudged 0.02 ft
  static constexpr int kPileSide = 5;           // 5 x 5 spheres a layer
  static constexpr int kPileLayers = 4;
  static constexpr float kSphereRadius = 0.5f;
  static constexpr int kChainLinks = 20;        // spheres of radius 0.25, 0.5 ft apart
  static constexpr float kChainTop = 12.0f;     // the fixed anchor, at the origin in x and z
  static constexpr float kFriction = 0.82f;
  static constexpr float kBounce = 0.1f;
  static constexpr float kGroundHalf = 200.0f;   // wide enough that nothing rolls off in ten seconds
  static CVector stackBox(int i) { return CVector(0.02f * float(i), 0.5f + float(i), -0.01f * float(i)); }
  static CVector pileSphere(int i) {
    const int layer = i / (kPileSide * kPileSide), cell = i % (kPileSide * kPileSide);
    // Jittered so that the layers do not stand on each other's tops.
    const float jx = 0.05f * float((i * 7) % 5 - 2), jz = 0.05f * float((i * 3) % 5 - 2);
    return CVector(1.1f * float(cell % kPileSide) + jx, 0.6f + 1.2f * float(layer), 1.1f * float(cell / kPileSide) + jz);
  }
  // The chain starts hanging straight down from the anchor; its last link is
  // kicked sideways at kChainKick ft/s.
  static constexpr float kChainKick = 5.0f;
  static CVector chainLink(int i) { return CVector(0.0f, kChainTop - 0.5f * float(i + 1), 0.0f); }
};

class CPhysicsScene {
public:
  explicit CPhysicsScene(EPhysicsScene kind) {
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-250, -20, -250);
    level.max = CVector(250, 40, 250);
    gSweepObjects->initQuadtree(level);
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    dxWorld* w = gPhysics->mainWorld;
    if (kind != EPhysicsScene::HangingChain) {
      const float side = 2.0f * SPhysicsSceneShape::kGroundHalf;
      m_ground = CreateBox(gPhysics->mainSpace, side, 1, side);
      GeomSetPosition(m_ground, 0, -0.5f, 0);
    }
    switch (kind) {
      case EPhysicsScene::BoxStack:
        for (int i = 0; i < SPhysicsSceneShape::kStackBoxes; ++i) {
          Mass m;
          MassSetBoxTotal(&m, 1.0f, 1, 1, 1);
          add(SPhysicsSceneShape::stackBox(i), m, CreateBox(gPhysics->mainSpace, 1, 1, 1));
        }
        break;
      case EPhysicsScene::SpherePile:
        for (int i = 0; i < SPhysicsSceneShape::kPileSide * SPhysicsSceneShape::kPileSide * SPhysicsSceneShape::kPileLayers;
             ++i) {
          Mass m;
          MassSetSphereTotal(&m, 1.0f, SPhysicsSceneShape::kSphereRadius);
          add(SPhysicsSceneShape::pileSphere(i), m, CreateSphere(gPhysics->mainSpace, SPhysicsSceneShape::kSphereRadius));
        }
        break;
      case EPhysicsScene::HangingChain: {
        dxBody* previous = nullptr;
        for (int i = 0; i < SPhysicsSceneShape::kChainLinks; ++i) {
          Mass m;
          MassSetSphereTotal(&m, 1.0f, 0.25f);
          // Links are jointed, not collided: no geoms.
          dxBody* b = add(SPhysicsSceneShape::chainLink(i), m, nullptr);
          dxJoint* j = JointCreateBall(w, nullptr);
          JointAttach(j, b, previous);
          const CVector anchor = SPhysicsSceneShape::chainLink(i) + CVector(0, 0.5f, 0);
          JointSetBallAnchor(j, anchor.x, anchor.y, anchor.z);
          m_joints.push_back(j);
          previous = b;
        }
        BodySetLinearVel(previous, SPhysicsSceneShape::kChainKick, 0, 0);
        break;
      }
    }
  }
  ~CPhysicsScene() {
    for (dxJoint* j : m_joints) JointDestroy(j);
    for (dxGeom* g : m_geoms) GeomDestroy(g);
    if (m_ground) GeomDestroy(m_ground);
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
  }
  CPhysicsScene(const CPhysicsScene&) = delete;
  CPhysicsScene& operator=(const CPhysicsScene&) = delete;

  void step() { gPhysics->process(1.0f / 60.0f, 1); }
  const std::vector<dxBody*>& bodies() const { return m_bodies; }
  CVector position(int i) const {
    const float* p = m_bodies[size_t(i)]->position;
    return CVector(p[0], p[1], p[2]);
  }

private:
  dxBody* add(const CVector& at, const Mass& m, dxGeom* g) {
    dxBody* b = BodyCreate(gPhysics->mainWorld);
    BodySetMass(b, &m);
    BodySetPosition(b, at.x, at.y, at.z);
    BodyEnable(b);
    if (g) {
      GeomSetBody(g, b);
      m_geoms.push_back(g);
    }
    m_bodies.push_back(b);
    return b;
  }

  dxGeom* m_ground = nullptr;
  std::vector<dxBody*> m_bodies;
  std::vector<dxGeom*> m_geoms;
  std::vector<dxJoint*> m_joints;
};
