/*
 * Effect files are described as SPybEffect values, turned into bytes by writePyb and read back by
 * loadEffect, which runs CEffect::loadBinary on a memory stream. The tests check that the header,
 * the variable table, the frames and the module tree load with every stored index turned into a
 * pointer: variable references, frame numbers, parent and child lists, and module links that point
 * forward or backward. Broken files are checked in two ways. Death tests expect each report to end
 * its own process, and fatalMessageOf catches a report in-process to show that a half-loaded
 * effect frees its modules. Fixture tests run under SeededTest, which pins the shared random seed
 * and restores it afterward.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "effects/particle_system.h"
#include "effects/pyrelle_shapes.h"
#include "effects_test_support.h"

using namespace pyltest;

namespace {

// Three variables (the first refers forward to the other two), two frames,
// and a tree whose links and children point both ways:
//   effect (own header names frame 1) -> 0 region -> 1 sphere, 2 box
//                                     -> 3 particle system (disabled) -> 4 emitter
SPybEffect sampleEffect() {
  SPybEffect e;
  e.duration = 2.5f;
  e.nodeKey = 7.0f;
  e.startDelay = 0.25f;
  e.preWarmTime = 1.0f;
  // Variable 0 names variables 1 and 2, both later in the table; the test checks that both come
  // back as pointers to those entries.
  e.variables = {pybVectorOrientAndLength(1, 2), pybOrientConstant(0, 0, 0), pybFloatConstant(4)};
  // Frame 1 is a child frame: its position parent is frame 0, its orientation parent is the world
  // frame (-2), its position is variable 0 and its orientation is the constant zero orientation
  // (-5).
  e.frames = {pybEffectFrame(), pybChildFrame(0, -2, 0, -5)};
  SPybModuleHeader sphere;
  sphere.frame = 0;
  SPybModuleHeader box;
  box.frame = -2;
  // Links forward to module 4, which is read after this one.
  box.link = 4;
  SPybModuleHeader system;
  system.enabled = 0;
  system.sortKey = 5;
  // The system's child is module 4, named before module 4 appears in the file.
  system.children = {4};
  system.shape = pybConeShape(1, 2, 3);
  SPybModuleHeader emitter;
  emitter.frame = 1;
  // Links back to module 0, which was read earlier.
  emitter.link = 0;
  // This order fixes the indices 0 to 4 used above; the region's frame is -1, which loads as the
  // screen frame.
  e.modules = {pybRegion({1, 2}, -1), pybShapeModule(pybSphereShape(1.5f), sphere), pybShapeModule(pybBoxShape(1, 2, 3), box),
               pybParticleSystem({}, system), pybEmitter({}, emitter)};
  e.own.frame = 1;
  // The effect's own children are the region (0) and the particle system (3); modules 1, 2 and 4
  // hang below those two.
  e.own.children = {0, 3};
  return e;
}

}  // namespace

class EffectFile : public SeededTest {};

TEST_F(EffectFile, LoadsHeaderVariablesFramesAndModuleTree) {
  auto effect = loadEffect(writePyb(sampleEffect()));
  EXPECT_EQ(effect->getType(), 0);
  EXPECT_EQ(effect->duration, 2.5f);
  EXPECT_EQ(effect->nodeKey, 7.0f);
  EXPECT_EQ(effect->startDelay, 0.25f);
  EXPECT_EQ(effect->preWarmTime, 1.0f);
  // Every loaded object's owner points back at the effect, the effect's own owner included.
  EXPECT_EQ(effect->owner, effect.get());

  ASSERT_EQ(effect->variables.n(), 3);
  auto* forward = static_cast<CVectorOrientAndLength*>(effect->variables[0]);
  EXPECT_EQ(forward->orientation, effect->variables[1]);
  EXPECT_EQ(forward->length, effect->variables[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(effect->variables[i]->owner, effect.get());

  ASSERT_EQ(effect->frames.getFrameCount(), 2);
  CPyrelleRefFrame* frame0 = effect->frames.getFrame(0);
  auto* child = static_cast<CPylChildFrame*>(effect->frames.getFrame(1));
  EXPECT_EQ(frame0->getFrameType(), ePylFrameType_Effect);
  EXPECT_EQ(child->getFrameType(), ePylFrameType_Child);
  EXPECT_EQ(child->positionParent, frame0);
  // Frame number -2 resolves to the shared world frame object, not to a stored frame.
  EXPECT_EQ(child->orientationParent, gPylWorldFrame);
  EXPECT_EQ(child->position, effect->variables[0]);
  EXPECT_EQ(child->orientation, &kPyrelleConstantZeroOrient);
  // The child depends on its position parent, frame 0, and not on the screen frame, which it never
  // names.
  EXPECT_TRUE(child->dependsOnFrame(frame0));
  EXPECT_FALSE(child->dependsOnFrame(gPylScreenFrame));
  // Whatever its own header names, the effect works in stored frame 0.
  EXPECT_EQ(effect->referenceFrame, frame0);

  ASSERT_EQ(effect->moduleCount, 5);
  // The type codes in file order: region 25, sphere shape 26, box shape 27, particle system 1,
  // emitter 2.
  const int types[] = {25, 26, 27, 1, 2};
  for (int i = 0; i < 5; ++i) {
    CPyrelleModule* m = effect->getModuleFromIndex(i);
    EXPECT_EQ(m->getType(), types[i]);
    EXPECT_EQ(m->moduleIndex, i);
    EXPECT_EQ(m->owner, effect.get());
  }
  // Indices outside 0 to moduleCount - 1 give null.
  EXPECT_EQ(effect->getModuleFromIndex(5), nullptr);
  EXPECT_EQ(effect->getModuleFromIndex(-1), nullptr);
  CPyrelleModule* const* m = effect->modules;
  EXPECT_EQ(effect->childCount, 2);
  EXPECT_EQ(effect->children[0], m[0]);
  EXPECT_EQ(effect->children[1], m[3]);
  EXPECT_EQ(m[0]->parent, effect.get());
  EXPECT_EQ(m[0]->childCount, 2);
  EXPECT_EQ(m[1]->parent, m[0]);
  EXPECT_EQ(m[2]->parent, m[0]);
  EXPECT_EQ(m[4]->parent, m[3]);                 // a child listed before its payload was read
  // Stored frame codes resolve as follows: -1 to the screen frame, 0 to stored frame 0, -2 to the
  // world frame, -3 to no frame and 1 to the child frame.
  EXPECT_EQ(m[0]->referenceFrame, gPylScreenFrame);
  EXPECT_EQ(m[1]->referenceFrame, frame0);
  EXPECT_EQ(m[2]->referenceFrame, gPylWorldFrame);
  EXPECT_EQ(m[3]->referenceFrame, nullptr);      // -3: none
  EXPECT_EQ(m[4]->referenceFrame, child);
  EXPECT_EQ(m[2]->linkedModule, m[4]);           // forward
  EXPECT_EQ(m[4]->linkedModule, m[0]);           // backward
  EXPECT_EQ(m[0]->linkedModule, nullptr);
  EXPECT_FALSE(m[3]->enabled);
  EXPECT_EQ(m[3]->sortKey, 5);
  // The sphere's header never sets sortKey, and it loads as 1, unlike the system's explicit 5.
  EXPECT_EQ(m[1]->sortKey, 1);
  ASSERT_NE(m[3]->shape, nullptr);
  EXPECT_EQ(m[3]->shape->getType(), ePyrelleShape_Cone);
  EXPECT_EQ(static_cast<CPyrelleCone*>(m[3]->shape)->height, 3.0f);
  // A shape module keeps its shape in ownShape, while the header's shape pointer stays null.
  EXPECT_EQ(m[1]->shape, nullptr);
  EXPECT_EQ(static_cast<CPyrelleSphere*>(static_cast<CShapeModule*>(m[1])->ownShape)->radiusX, 1.5f);
  EXPECT_EQ(static_cast<CPyrelleBox*>(static_cast<CShapeModule*>(m[2])->ownShape)->size, CVector(1, 2, 3));
  // Bit 0x2 is set on the region and the particle system, the two modules with children in this
  // file.
  EXPECT_EQ(m[0]->classFlags & 0x2, 0x2u);
  EXPECT_EQ(m[3]->classFlags & 0x2, 0x2u);

  EXPECT_GT(effect->getMemorySizeInBytes(), int(sizeof(CEffect)));
}

TEST_F(EffectFile, EveryModuleTypeCodeCreatesItsKind) {
  CEffect effect;
  // Codes 0 and 34 lie outside 1 to 33 and create nothing.
  EXPECT_EQ(effect.createNewModule(0), nullptr);
  EXPECT_EQ(effect.createNewModule(34), nullptr);
  for (int code = 1; code <= 33; ++code) {
    // Each new module is held by unique_ptr and freed at the end of its pass.
    std::unique_ptr<CPyrelleModule> m(effect.createNewModule(code));
    ASSERT_NE(m, nullptr) << code;
    EXPECT_EQ(m->getType(), code);
    EXPECT_EQ(m->owner, &effect);
  }
}

TEST_F(EffectFile, EveryLoaderOfAModuleKindReadsTheCommonHeader) {
  // Each kind reads the header and its payload: a file of every kind in order loads.
  SPybEffect e;
  // Codes 26 to 29 are the four shape modules, 22 is the sound and 33 is the camera shake, each
  // with its own payload; the other codes take the default payload.
  for (uint32_t code = 1; code <= 33; ++code) {
    SPybModuleHeader h;
    // Each sort key equals its code, so reading keys 1 to 33 back in order shows that every loader
    // left the stream at the next header.
    h.sortKey = int32_t(code);
    e.modules.push_back(code >= 26 && code <= 29 ? pybShapeModule(code == 26   ? pybSphereShape(1)
                                                                 : code == 27 ? pybBoxShape(1, 1, 1)
                                                                 : code == 28 ? pybCylinderShape(1, 1, 1)
                                                                              : pybConeShape(1, 1, 1),
                                                                 h)
                        : code == 22                ? pybSoundModule("Play_Start", "Play_End", h)
                        : code == 33                ? pybCameraShakeModule({0.5f, 1.0f, 2.0f, 0.1f, 0.2f, 3.0f}, h)
                                                    : pybDefaultModule(code, h));
    // The effect's own list holds modules 0 to 31, the 32 it allows.
    if (code <= 32) e.own.children.push_back(int32_t(code - 1));
  }
  // Module 32 becomes module 0's child, because the effect's own list is already full.
  e.modules[0].header.children = {32};
  auto effect = loadEffect(writePyb(e));
  ASSERT_EQ(effect->moduleCount, 33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(effect->modules[i]->sortKey, i + 1);
  EXPECT_EQ(effect->childCount, 32);
  EXPECT_EQ(effect->modules[32]->parent, effect->modules[0]);
  // Index 21 holds code 22, since codes start at 1.
  auto* sound = static_cast<CPyrelleSoundEffect*>(effect->modules[21]);
  EXPECT_STREQ(sound->startSoundName, "Play_Start");
  EXPECT_STREQ(sound->endSoundName, "Play_End");
  auto* shake = static_cast<CPyrelleCameraShake*>(effect->modules[32]);
  EXPECT_EQ(shake->startTime, 0.5f);
  EXPECT_EQ(shake->duration, 1.0f);   // duration is written before strength
  EXPECT_EQ(shake->strength, 2.0f);
  EXPECT_EQ(shake->speed, 3.0f);
}

// The fatal reports of broken files, each in a process of its own.
TEST(EffectFileDeathTest, BrokenFilesStopWithTheirReports) {
  // Each case damages a fresh default effect; message is a regular expression for EXPECT_DEATH,
  // which is why the dots and parentheses are escaped.
  struct Case {
    const char* name;
    std::function<void(SPybEffect&)> damage;
    const char* message;
  };
  const float zero[3] = {0, 0, 0};
  const Case cases[] = {
      {"version 34", [](SPybEffect& e) { e.version = 34; }, "Invalid effect version 34\\.  Current version is 35\\."},
      {"version 36", [](SPybEffect& e) { e.version = 36; }, "Invalid effect version 36\\.  Current version is 35\\."},
      {"reference -1", [&](SPybEffect& e) { e.variables = {pybOrientRandomDirection(zero, -1)}; },
       "Variable with -1 index not found in effect"},
      {"reference past the table", [&](SPybEffect& e) { e.variables = {pybOrientRandomDirection(zero, 1)}; },
       "Variable with 1 index not found in effect"},
      {"variable code 0", [](SPybEffect& e) { e.variables = {{0, {}}}; }, "PYRELLE - Out of memory"},
      {"variable code 1", [](SPybEffect& e) { e.variables = {{1, {}}}; }, "PYRELLE - Out of memory"},
      {"variable code 12", [](SPybEffect& e) { e.variables = {{12, {}}}; }, "PYRELLE - Out of memory"},
      {"variable code 22", [](SPybEffect& e) { e.variables = {{22, {}}}; }, "PYRELLE - Out of memory"},
      {"variable code 27", [](SPybEffect& e) { e.variables = {{27, {}}}; }, "PYRELLE - Out of memory"},
      {"variable code 35", [](SPybEffect& e) { e.variables = {{35, {}}}; }, "PYRELLE - Out of memory"},
      {"frame kind 2", [](SPybEffect& e) { e.frames = {{2, {}}}; }, "createNewReferenceFrame\\(\\) - Out of memory"},
      {"frame kind 6", [](SPybEffect& e) { e.frames = {pybEffectFrame(), {6, {}}}; },
       "createNewReferenceFrame\\(\\) - Out of memory"},
      {"shape code 8", [](SPybEffect& e) { e.own.shape = {8, {}}; }, "Unknown Pyrelle shape type"},
      {"shape code 0", [](SPybEffect& e) { e.modules = {{25, {}, {}}}; e.modules[0].header.shape = {0, {}}; },
       "Unknown Pyrelle shape type"},
      {"97 modules", [](SPybEffect& e) { e.moduleCount = 97; }, "97 modules; at most 96"},
      {"33 children", [](SPybEffect& e) { e.own.childCount = 33; }, "33 children; at most 32"},
      {"module type 0", [](SPybEffect& e) { e.modules = {{0, {}, {}}}; }, "Unknown module type 0; module types are 1 to 33"},
      {"module type 34", [](SPybEffect& e) { e.modules = {{34, {}, {}}}; }, "Unknown module type 34"},
      {"child out of range",
       [](SPybEffect& e) {
         e.modules = {{25, {}, {}}};
         // Module 0 is the only module, so child 1 is out of range.
         e.own.children = {1};
       },
       "names child 1; modules are 0 to 0"},
      {"child listed twice",
       [](SPybEffect& e) {
         e.modules = {{25, {}, {}}, {25, {}, {}}};
         // Module 1 is named both by module 0 and by the effect's own list.
         e.modules[0].header.children = {1};
         e.own.children = {0, 1};
       },
       "Module 1 is listed as a child twice"},
      {"own child", [](SPybEffect& e) { e.modules = {{25, {}, {}}}; e.modules[0].header.children = {0}; },
       "Module 0 would be its own ancestor"},
      {"child cycle",
       [](SPybEffect& e) {
         e.modules = {{25, {}, {}}, {25, {}, {}}};
         e.modules[0].header.children = {1};
         // Modules 0 and 1 each list the other, a loop that is reported as module 0 becoming its
         // own ancestor.
         e.modules[1].header.children = {0};
       },
       "Module 0 would be its own ancestor"},
  };
  for (const Case& c : cases) {
    SPybEffect e;
    c.damage(e);
    const PybBytes bytes = writePyb(e);
    // The load runs in a child process, so the report that exits ends only that process.
    EXPECT_DEATH(loadEffect(bytes), c.message) << c.name;
  }
}

TEST_F(EffectFile, ALoaderRefusingAFileHalfWayLeavesNothingBehind) {
  // A broken child list after several modules were made: the fatal report
  // unwinds (the test's exit hook throws) and the effect frees every module.
  SPybEffect e = sampleEffect();
  // Child 9 lies past modules 0 to 4; the effect's own list is reported under module -1.
  e.own.children = {0, 3, 9};
  const PybBytes bytes = writePyb(e);
  // The exception thrown by the exit hook passes out through loadEffect, whose unique_ptr destroys
  // the half-built effect.
  EXPECT_EQ(fatalMessageOf([&] { loadEffect(bytes); }), "PYRELLE - Module -1 names child 9; modules are 0 to 4");
  // Truncated anywhere, a file either loads or reports; it never reads past its end.
  const PybBytes whole = writePyb(sampleEffect());
  // Prefixes of 0, 3, 6 and more bytes, starting from an empty file.
  for (size_t n = 0; n < whole.size(); n += 3) {
    PybBytes cut(whole.begin(), whole.begin() + long(n));
    // The result is discarded: a load that succeeds frees its effect at once, and a caught
    // report's message is ignored.
    fatalMessageOf([&] { loadEffect(cut); });
  }
}
