/*
 * Tests the base module class. It covers how cache, process and render pass down a tree of
 * children, the enabled switch, deleting children, per-instance memory slots, and, through loaded
 * effects, shape modules and regions tested for points. CCountingModule records each call before
 * handing it to the base, so a test can see which modules were reached.
 */
#include <gtest/gtest.h>

#include "effects/pyrelle_shapes.h"
#include "effects_test_support.h"

using namespace pyltest;

namespace {

// A module kind that counts what reaches it.
struct CCountingModule : public CPyrelleModule {
  // If deletions is given, the destructor increments it, so a test can count child deletions after
  // the parent is gone.
  explicit CCountingModule(int* deletions = nullptr) : deleted(deletions) {}
  ~CCountingModule() override {
    if (deleted) ++*deleted;
  }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
  void cache() override {
    ++caches;
    CPyrelleModule::cache();
  }
  void process(float dt, CEffectInstance* i) override {
    ++processes;
    CPyrelleModule::process(dt, i);
  }
  void render(SDisplayListCallbackInfo* info, CEffectInstance* i) override {
    ++renders;
    CPyrelleModule::render(info, i);
  }
  int caches = 0, processes = 0, renders = 0;
  int* deleted;
};

class ModuleBase : public SeededTest {};

}  // namespace

TEST_F(ModuleBase, ADisabledModuleSilencesItsSubtree) {
  CPyrelleModule* root = new CCountingModule;
  auto* middle = new CCountingModule;
  auto* leaf = new CCountingModule;
  root->addChild(middle);
  middle->addChild(leaf);
  // Owning only the root is enough here, because deleting a module deletes its children, as the
  // next test checks.
  std::unique_ptr<CPyrelleModule> owner(root);
  root->cache();
  root->process(0.1f, nullptr);
  root->render(nullptr, nullptr);
  // One cache, one process and one render each reached the leaf through the middle module.
  EXPECT_EQ(leaf->caches + leaf->processes + leaf->renders, 3);
  middle->enabled = false;
  root->cache();
  root->process(0.1f, nullptr);
  root->render(nullptr, nullptr);
  // A disabled module is still called by its parent but forwards none of the calls, so the leaf
  // stays at 3.
  EXPECT_EQ(middle->caches + middle->processes + middle->renders, 6);   // called, passes nothing on
  EXPECT_EQ(leaf->caches + leaf->processes + leaf->renders, 3);
  CBoundingBox3D box;
  box.min = box.max = CVector(0, 0, 0);
  // The base resets the box to an inverted empty one, min 1e37 and max -1e37, whatever it held
  // before.
  root->calculateBoundingBox(box, nullptr);
  EXPECT_EQ(box.min.x, 1e37f);
  EXPECT_EQ(box.max.y, -1e37f);
  EXPECT_EQ(root->getType(), -1);
  EXPECT_EQ(root->getDisplayListFlags(), 0u);

  // Read from a file: an enabled word of 0.
  SPybEffect e;
  SPybModuleHeader off;
  off.enabled = 0;
  // Module kind 25 with an enabled word of 0 and no extra data; own.children lists it as the
  // effect's child.
  e.modules = {{25, off, {}}};
  e.own.children = {0};
  EXPECT_FALSE(loadEffect(writePyb(e))->modules[0]->enabled);
}

TEST_F(ModuleBase, DeletingAModuleDeletesItsChildrenAndShape) {
  int deleted = 0;
  {
    std::unique_ptr<CPyrelleModule> parent(new CCountingModule);
    parent->addChild(new CCountingModule(&deleted));
    parent->addChild(new CCountingModule(&deleted));
    EXPECT_EQ(parent->shape, nullptr);
  }
  // Both children counted their deletion when the parent went out of scope.
  EXPECT_EQ(deleted, 2);
  std::unique_ptr<CPyrelleModule> full(new CCountingModule);
  for (int i = 0; i < 32; ++i) full->addChild(new CCountingModule);
  CCountingModule extra;
  // Thirty-two children are accepted; adding a thirty-third is fatal, with a message naming the
  // limit.
  EXPECT_NE(fatalMessageOf([&] { full->addChild(&extra); }).find("more than 32 children"), std::string::npos);
}

TEST_F(ModuleBase, BaseInstanceMemoryLeavesTheSlotEmpty) {
  CEffect effect;
  effect.modules[0] = new CCountingModule;
  effect.modules[0]->moduleIndex = 0;
  effect.moduleCount = 1;
  CEffectInstance instance;
  // The heap's free bytes are read before any instance memory exists, so every later check
  // compares against the same baseline.
  const int freeBefore = gPyrelleHeap.totalFreeBytes();
  // A non-null placeholder shows that setup writes the slot rather than leaving it alone.
  instance.moduleMemory[0] = &instance;   // anything: setupInstance clears it
  ASSERT_TRUE(effect.setupEffectInstance(&instance));
  EXPECT_EQ(instance.moduleMemory[0], nullptr);
  // Killing the base module's instance frees nothing, and the module reports no memory in use.
  effect.modules[0]->killInstance(&instance);
  EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeBefore);
  EXPECT_EQ(effect.modules[0]->getInstanceMemoryUsed(&instance), 0);
  // A block a kind keeps in its slot goes back when the instance ends.
  instance.moduleMemory[0] = instance.allocInstanceMemory(64);
  ASSERT_NE(instance.moduleMemory[0], nullptr);
  EXPECT_LT(gPyrelleHeap.totalFreeBytes(), freeBefore);
  instance.destroy();
  EXPECT_EQ(instance.moduleMemory[0], nullptr);
  EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeBefore);
}

TEST_F(ModuleBase, ShapeModulesAndRegions) {
  // Sphere modules in the effect frame and in the world frame; a region of a
  // box and a cone; an empty region.
  SPybEffect e;
  e.frames = {pybEffectFrame()};
  SPybModuleHeader inEffect, inWorld, boxHeader, coneHeader;
  inEffect.frame = 0;
  inWorld.frame = -2;
  boxHeader.frame = -2;
  coneHeader.frame = -2;
  // Modules 3 and 4, the box and the cone, are reached only as the region's children. Module 5 is
  // a region with none.
  e.modules = {pybShapeModule(pybSphereShape(1), inEffect), pybShapeModule(pybSphereShape(1), inWorld),
               pybRegion({3, 4}), pybShapeModule(pybBoxShape(2, 2, 2), boxHeader),
               pybShapeModule(pybConeShape(0, 1, 2), coneHeader), pybRegion({})};
  e.own.children = {0, 1, 2, 5};
  auto effect = loadEffect(writePyb(e));
  effect->cache();
  CEffectInstance instance;
  ASSERT_TRUE(effect->setupEffectInstance(&instance));
  instance.position = CVector(10, 0, 0);
  // With the instance at (10, 0, 0), the sphere in the effect frame is centred there, while the
  // world-frame sphere stays at the origin.
  effect->frames.computeAllXForms(0, &instance);
  auto* movable = static_cast<CShapeModule*>(effect->modules[0]);
  auto* fixed = static_cast<CShapeModule*>(effect->modules[1]);
  EXPECT_TRUE(movable->containsPoint(&instance, CVector(10.5f, 0, 0)));
  EXPECT_FALSE(movable->containsPoint(&instance, CVector(0, 0, 0)));
  EXPECT_TRUE(fixed->containsPoint(&instance, CVector(0, 0, 0)));
  EXPECT_FALSE(fixed->containsPoint(&instance, CVector(10.5f, 0, 0)));
  EXPECT_EQ(movable->getMemorySizeInBytes(), int(sizeof(CShapeModule)));

  auto* region = static_cast<CPyrelleRegion*>(effect->modules[2]);
  // The region answers true when any of its children holds the point; the box spans -1 to 1 on
  // each axis.
  EXPECT_TRUE(region->containsPoint(&instance, CVector(0.9f, -0.9f, 0)));    // the box only
  EXPECT_TRUE(region->containsPoint(&instance, CVector(0, 0, 0.99f)));      // the cone only (box ends at 1)
  EXPECT_TRUE(region->containsPoint(&instance, CVector(0.1f, 0, 0)));       // both
  EXPECT_FALSE(region->containsPoint(&instance, CVector(0, 0, 3)));
  // A region with no children holds no point.
  EXPECT_FALSE(static_cast<CPyrelleRegion*>(effect->modules[5])->containsPoint(&instance, CVector(0, 0, 0)));
  EXPECT_EQ(region->getType(), 25);
  // Regions set bit 0x2 of their class flags.
  EXPECT_EQ(region->classFlags & 0x2, 0x2u);
  instance.destroy();
}
