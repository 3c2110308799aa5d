#pragma once
// A stack of boxes standing on a static ground box, stepped with real colliders
// and contact joints: the scene of the determinism test and the benchmark.

#include <cmath>
#include <new>
#include <vector>

#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics_fixture.h"

class BoxStackScene {
public:
  explicit BoxStackScene(int boxes, float twist = 0.0f) {
    world_ = WorldCreate();
    WorldSetGravity(world_, 0, -32, 0);
    group_ = JointGroupCreate(0);
    ground_ = CreateBox(nullptr, 20, 1, 20);
    GeomSetPosition(ground_, 0, -0.5f, 0);
    for (int i = 0; i < boxes; ++i) {
      dxBody* b = makeBox(world_, 0.02f * i, 0.5f + 1.0f * i, -0.01f * i);
      float R[12];
      dRFrom2Axes(R, std::cos(twist * i), 0, std::sin(twist * i), 0, 1, 0);
      BodySetRotation(b, R);
      dxGeom* g = CreateBox(nullptr, 1, 1, 1);
      GeomSetBody(g, b);
      bodies_.push_back(b);
      geoms_.push_back(g);
    }
    surface_.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactSoftCFM;
    surface_.friction = 0.82f;
    surface_.softCFM = 0.00001f;
  }
  ~BoxStackScene() {
    JointGroupDestroy(group_);
    for (dxGeom* g : geoms_) GeomDestroy(g);
    GeomDestroy(ground_);
    WorldDestroy(world_);
  }

  void step(float dt = 1.0f / 60.0f) {
    ContactGeom cg[8];
    size_t count = geoms_.size();
    previous_.swap(current_);
    current_.assign(count * (count + 1), nullptr);
    previous_.resize(current_.size(), nullptr);
    for (size_t i = 0; i < count; ++i) {
      int n = Collide(geoms_[i], ground_, 4, cg, sizeof(ContactGeom));
      if (n > 0) wake(i * (count + 1) + count, bodies_[i], nullptr, cg, n);
      for (size_t k = i + 1; k < count; ++k) {
        n = Collide(geoms_[k], geoms_[i], 4, cg, sizeof(ContactGeom));
        if (n > 0) wake(i * (count + 1) + k, bodies_[k], bodies_[i], cg, n);
      }
    }
    WorldStepFast1(world_, dt, 0);
    JointGroupClear(group_);
  }

  const std::vector<dxBody*>& bodies() const { return bodies_; }
  dxWorld* world() const { return world_; }

private:
  // Contacts of a pair that persist start from their last impulses, as
  // contact processing does: the nearest old contact within 0.2 ft.
  // Sleeping bodies are not collided with each other or with the ground; a
  // moving body wakes a sleeping one it touches.
  void wake(size_t pair, dxBody* a, dxBody* b, const ContactGeom* cg, int n) {
    bool awakeA = BodyIsEnabled(a), awakeB = b && BodyIsEnabled(b);
    if (!awakeA && !awakeB) return;
    if (!awakeA) BodyEnable(a);
    if (b && !awakeB) BodyEnable(b);
    dxJointContactGroup* g = makeContactsFrom(world_, group_, a, b, cg, n, surface_);
    current_[pair] = g;
    const dxJointContactGroup* old = previous_[pair];
    if (!old) return;
    for (int i = 0; i < n; ++i) {
      dxJointContact* j = contactGroupJoint(g, i);
      for (int k = 0; k < old->contactCount; ++k) {
        const dxJointContact* o = contactGroupJoint(old, k);
        float d[3];
        for (int m = 0; m < 3; ++m) d[m] = o->contact.geom.pos[m] - j->contact.geom.pos[m];
        if (dLengthSq(d) <= 0.04f) {
          std::memcpy(j->lambda, o->lambda, sizeof(j->lambda));
          break;
        }
      }
    }
  }

  std::vector<const dxJointContactGroup*> previous_, current_;

  dxWorld* world_;
  dxJointGroup* group_;
  dxGeom* ground_;
  std::vector<dxBody*> bodies_;
  std::vector<dxGeom*> geoms_;
  SurfaceParameters surface_{};
};
