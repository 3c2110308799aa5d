/*
 * Registers the level actor classes, then checks that each concrete one can be created from its
 * class name string. A created actor reports that name, is a CActor and has its latest file
 * version. CAnimatedModel also counts as a CProp by name hash. CVehicle is registered, but
 * creating it returns null with an error text. Last come the defaults of a barrier, a conveyor
 * belt and a prop.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "actors/animated_model.h"
#include "actors/barrier.h"
#include "actors/conbelt.h"
#include "actors/prop.h"
#include "actors/vehicle.h"
#include "actors/waypoint.h"

// Level files place these classes by name; the vehicle base is abstract.
TEST(LevelActorClasses, ArePlacedByClassNameWithTheirDefaults) {
  CEntityClassTypeRegistry registry(16);
  CVehicle::initClass(&registry);
  CWayPoint::initClass(&registry);
  CBarrier::initClass(&registry);
  CConbelt::initClass(&registry);
  CProp::initClass(&registry);
  CAnimatedModel::initClass(&registry);
  const struct {
    const char* name;
    int version;
  } rows[] = {{"CWayPoint", 3}, {"CBarrier", 6}, {"CConbelt", 1}, {"CProp", 1}, {"CAnimatedModel", 1}};
  for (const auto& r : rows) {
    String error;
    // The created entity belongs to the test and is deleted at the end of each row.
    CEntity* made = registry.createByClassName(r.name, error);
    ASSERT_NE(made, nullptr) << r.name << ": " << static_cast<const char*>(error);
    EXPECT_STREQ(made->getClassName(), r.name);
    EXPECT_TRUE(made->isOfType("CActor")) << r.name;
    EXPECT_EQ(made->getClassType()->latestFileVersion, r.version) << r.name;
    delete made;
  }
  EXPECT_TRUE(CAnimatedModel::registryEntry.isOfTypeHash(CProp::registryEntry.nameHash));
  String error;
  // Registration alone does not allow creation, because the abstract type is refused.
  EXPECT_EQ(registry.createByClassName("CVehicle", error), nullptr);
  EXPECT_STREQ(error, "Can't create instance of abstract type CVehicle");

  CBarrier barrier;
  EXPECT_EQ(barrier.size, CVector(5, 5, 5));
  EXPECT_EQ(barrier.pushCamera, 0);
  CConbelt belt;
  EXPECT_EQ(belt.size, CVector(4, 1, 4));
  EXPECT_EQ(belt.movementSpeed, 1.0f);
  EXPECT_EQ(belt.currentDirection, 1);
  CProp prop;
  EXPECT_STREQ(prop.modelInstance.modelName, "placeholder.smf");
  EXPECT_EQ(prop.propFlags, 0u);
}
