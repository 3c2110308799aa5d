/*
 * Registers the waypoint class, builds one by class name and runs set-up on it. The class has file
 * version 3 and one property more than the actor. Set-up clears the bits of 0xD and the processing
 * flag, leaves every other flag as it was, and sets a box one foot wide and one foot tall standing
 * on the origin.
 */
#include <gtest/gtest.h>

#include "actors/waypoint.h"
#include "core/ql_string.h"
#include "core/str_list.h"

TEST(WayPoint, NeverProcessedNorDrawnWithAFixedFootBox) {
  CEntityClassTypeRegistry registry(8);
  CWayPoint::initClass(&registry);
  EXPECT_EQ(CWayPoint::registryEntry.latestFileVersion, 3);
  EXPECT_EQ(CWayPoint::registryEntry.propertyCount, CActor::registryEntry.propertyCount + 1);
  String error;
  CEntity* made = registry.createByClassName("CWayPoint", error);
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  auto* point = static_cast<CWayPoint*>(made);
  // Every low bit is set, so the comparison at 538 shows exactly which bits set-up clears.
  point->flags = 0xFFFF;
  CStrList warnings;
  ASSERT_TRUE(point->setup(error, warnings));
  EXPECT_EQ(point->flags & 0xD, 0u);
  EXPECT_EQ(point->flags, 0xFFFFu & ~0xDu & ~uint32_t(CActorBase::eFlag_Processing));
  EXPECT_EQ(point->localBox.min, CVector(-0.5f, 0.0f, -0.5f));
  EXPECT_EQ(point->localBox.max, CVector(0.5f, 1.0f, 0.5f));
  EXPECT_EQ(point->m_hAutojumpToWaypoint.ptr(), nullptr);
  delete point;
}
