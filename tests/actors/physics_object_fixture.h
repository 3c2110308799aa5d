#pragma once
// Shared by the physics object tests: physics files written by the ".phys2b"
// writer onto a test disc, a class registry holding the class that chunks
// are created as ("CPhysicsObject"), and clean-up of
// every object the tests or the damage code made.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "actors/physics_object_base.h"
#include "characters/physics_object.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/entity_class_type.h"
#include "host/disc_test_tree.h"
#include "physics/physics_object_def.h"
#include "tools/phys2b_writer.h"

// The game's class of placed and transient physics objects.
using TestPhysicsObject = CPhysicsObject;

// A mass record of `mass` with a unit inertia, centred at `centre`.
inline SPhys2bMass unitMass(float mass, float x = 0, float y = 0, float z = 0) {
  SPhys2bMass m;
  m.mass = mass;
  m.centre[0] = x;
  m.centre[1] = y;
  m.centre[2] = z;
  m.inertia[0] = m.inertia[5] = m.inertia[10] = mass;
  return m;
}

// One component with one logical part (of `partKind`) and one box collision
// part of side 1 at (x, 0, 0).
inline void addComponent(SPhys2bDefinition& d, int kind, float hitPoints, float x, std::vector<int32_t> neighbours,
                         const std::string& tossName = "", int partKind = 1) {
  SPhys2bComponent c;
  c.type = kind;
  c.hitPoints = hitPoints;
  c.propertiesIndex = 0;
  c.tossName = kind == 1 ? "" : tossName;
  c.neighbours = std::move(neighbours);
  d.components.push_back(c);
  SPhys2bLogicalPart lp;
  lp.type = partKind;
  lp.componentIndex = int32_t(d.components.size() - 1);
  lp.mass = unitMass(1.0f, x, 0, 0);
  d.logicalParts.push_back(lp);
  SPhys2bCollisionPart cp;
  cp.logicalPartIndex = int32_t(d.logicalParts.size() - 1);
  cp.info.centre[0] = x;
  d.collisionParts.push_back(cp);
}

// "piece": the definition every chunk of the row becomes (one core).
inline SPhys2bDefinition pieceDefinition() {
  SPhys2bDefinition d;
  d.name = "piece";
  addComponent(d, 1, 5.0f, 0.0f, {});
  d.hitPointThreshold = 5.0f;
  d.mass = unitMass(1.0f);
  return d;
}

// A row of components of the given kinds, 10 hit points each, 2 ft apart,
// each touching its neighbours; chunks become "piece". The row is the file's
// main definition.
inline SPhys2bFile rowFile(const std::vector<int>& kinds, float hitPoints = 10.0f) {
  SPhys2bFile f;
  f.definitions.push_back(pieceDefinition());
  SPhys2bDefinition row;
  row.name = "row";
  const int n = int(kinds.size());
  for (int i = 0; i < n; ++i) {
    std::vector<int32_t> neighbours;
    if (i > 0) neighbours.push_back(i - 1);
    if (i + 1 < n) neighbours.push_back(i + 1);
    addComponent(row, kinds[size_t(i)], hitPoints, 2.0f * float(i), neighbours, "piece");
  }
  row.hitPointThreshold = hitPoints * float(n);
  row.mass = unitMass(float(n));
  f.definitions.push_back(row);
  f.properties.resize(1);
  return f;
}

class PhysicsObjectFixture : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    savedRegistry = gActorClassRegistry;
    gActorClassRegistry = &registry;
    // The class's rows without its script exports, which the machine keeps for the whole run.
    registry.registerEntityClassType(&CPhysicsObjectBase::registryEntry);
    CPhysicsObjectBase::registryEntry.inheritFromParent();
    CPhysicsObjectBase::initProperties();
    registry.registerEntityClassType(&TestPhysicsObject::registryEntry);
    TestPhysicsObject::registryEntry.inheritFromParent();
    CPhysicsObjectBase::reset();
    CPhysicsObjectBase::wakeUpCount = 0;
    CPhysicsObjectBase::wakeUpNow = 1;
    savedRandom = gRandomNumber.load();
    gRandomNumber = 12345;
  }
  void TearDown() override {
    objects.clear();
    for (CActor** head : {&game.firstActor, &game.firstRecycledActor}) {
      while (CActor* a = *head) {
        a->detachFromList();
        delete a;
      }
    }
    game.lastActor = game.lastRecycledActor = nullptr;
    resetPhysicsManager();
    gRandomNumber = savedRandom;
    gActorClassRegistry = savedRegistry;
    ModelFixture::TearDown();
  }
  // Writes the file as "physics/<name>.phys2b" and mounts the disc.
  // Models (name -> description) go on the disc with it.
  void put(const std::string& name, const SPhys2bFile& file,
           const std::vector<std::pair<std::string, STestModel>>& models = {}) {
    tree.add("physics/" + name + ".phys2b", writePhys2bFile(file));
    mount(models);
  }
  // A placed object of the file, set up (the test fails when it does not).
  CPhysicsObjectBase* make(const char* file, const CVector& at = CVector(0, 0, 0)) {
    objects.push_back(std::make_unique<TestPhysicsObject>());
    CPhysicsObjectBase* o = objects.back().get();
    o->definitionName = file;
    o->pos = at;
    o->buildRotation();
    String error;
    CStrList warnings;
    EXPECT_TRUE(o->setup(error, warnings)) << static_cast<const char*>(error);
    return o;
  }
  int actorCount() const {
    int n = 0;
    for (CActor* a = game.firstActor; a; a = a->nextActor) ++n;
    return n;
  }

  CEntityClassTypeRegistry registry{16};
  CEntityClassTypeRegistry* savedRegistry = nullptr;
  int32_t savedRandom = 0;
  std::vector<std::unique_ptr<CPhysicsObjectBase>> objects;
};
