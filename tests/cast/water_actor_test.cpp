// The game's water actor: the engine's water under its own class name, made
// by name from level data, with the base's properties, text and set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "actors/actor_fixture.h"
#include "cast/water_actor.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/script_vm.h"

namespace {

using VM = VelmorVirtualMachine;

// The writer lives in its own scope so it is done with the stream before the bytes up to tell()
// are copied out.
std::string writeText(CEntity& entity) {
  COutStreamMemory out;
  {
    CWriter writer(out);
    String error;
    EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
}

class WaterActor : public ActorFixture {
protected:
  // Classes are registered down the chain from CEntity to CWaterActor, each after its parent.
  void SetUp() override {
    ActorFixture::SetUp();
    savedSeed = gRandomNumber.load();
    VM::init();
    for (auto init : {&CEntity::initClass, &CActorBase::initClass, &CActor::initClass, &CWaterActorBase::initClass,
                      &CWaterActor::initClass})
      init(&registry);
  }
  // The virtual machine is killed and the shared seed put back before the fixture's own teardown.
  void TearDown() override {
    VM::kill();
    gRandomNumber = savedSeed;
    ActorFixture::TearDown();
  }
  CEntityClassTypeRegistry registry{8};
  int32_t savedSeed = 0;
};

// The class keeps file version 21 and exactly the base's property keys in the base's order, adding
// none.
TEST_F(WaterActor, IsTheBaseUnderItsOwnName) {
  const CEntityClassType& t = CWaterActor::registryEntry;
  EXPECT_STREQ(t.name, "CWaterActor");
  EXPECT_EQ(t.parent, &CWaterActorBase::registryEntry);
  EXPECT_EQ(t.latestFileVersion, 21);
  EXPECT_EQ(*t.fileVersion, 21);
  ASSERT_EQ(t.propertyCount, CWaterActorBase::registryEntry.propertyCount);
  for (int i = 0; i < t.propertyCount; ++i)
    EXPECT_STREQ(t.getPropertyByIndex(i)->key, CWaterActorBase::registryEntry.getPropertyByIndex(i)->key) << i;
}

// Made by name from level text, set up and run side by side with a base
// actor from the same text and seed: both give the same grids and the same
// text back.
TEST_F(WaterActor, BehavesExactlyAsItsBase) {
  String error;
  // The registry builds it from its name alone. Casts by name hash then reach both the class and
  // its base.
  std::unique_ptr<CEntity> made(registry.createByClassName("CWaterActor", error));
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  auto* water = static_cast<CWaterActor*>(CEntity::cast(made.get(), CWaterActor::registryEntry.nameHash));
  ASSERT_NE(water, nullptr);
  EXPECT_NE(CEntity::cast(made.get(), CWaterActorBase::registryEntry.nameHash), nullptr);
  CWaterActorBase base;

  const std::string text = "size = 12, 3, 6\nmaxWaterX = 16\nmaxWaterZ = 8\nopacity = 0.5\n"
                           "waterR = 255\n";
  // Both actors read the same level text.
  for (CWaterActorBase* w : {static_cast<CWaterActorBase*>(water), &base}) {
    CInStreamMemory in(text.data(), int(text.size()));
    CReader reader(in);
    ASSERT_TRUE(w->readText(reader, error)) << static_cast<const char*>(error);
    w->reflectionMap.setName("");   // no texture on this disc
  }
  CStrList warnings;
  // The seed is reset before each setup, so both actors draw the same random numbers.
  gRandomNumber = 777;
  ASSERT_TRUE(water->setup(error, warnings)) << static_cast<const char*>(error);
  gRandomNumber = 777;
  ASSERT_TRUE(base.setup(error, warnings)) << static_cast<const char*>(error);
  EXPECT_EQ(water->size, CVector(12, 3, 6));
  EXPECT_EQ(water->color, base.color);
  EXPECT_EQ(water->heights[0], base.heights[0]);
  EXPECT_EQ(water->localBox.min, base.localBox.min);
  EXPECT_EQ(water->localBox.max, base.localBox.max);
  // Frame counters are zeroed so one process step does the same work on both.
  water->frameCounter = base.frameCounter = 0;
  water->process(1.0f / 30.0f);
  base.process(1.0f / 30.0f);
  EXPECT_EQ(water->heights[0], base.heights[0]);
  EXPECT_EQ(water->heights[1], base.heights[1]);
  float a = 0, b = 0;
  // Height and the output value must match, since the sampling code is shared.
  EXPECT_EQ(water->getWaterHeight(water->pos, &a), base.getWaterHeight(base.pos, &b));
  EXPECT_EQ(a, b);
  // The written text must match too, since the class adds no properties of its own.
  EXPECT_EQ(writeText(*water), writeText(base));
}

}  // namespace
