// Switching named room parts on and off: requests, their application, the
// notices to the game and to the actors near a changed collision part.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/string_utils.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "level_fixture.h"
#include "world_test_support.h"

using namespace leveltest;

namespace {

// A single game notice, compared field by field so that whole notice lists can be compared.
struct SNotice {
  CRoom* room;
  bool render, collision;
  bool operator==(const SNotice& o) const { return room == o.room && render == o.render && collision == o.collision; }
};

class CListeningGame : public CGameBase {
public:
  // Records every notice in the order it arrives.
  void notifySetGeometryPartStatusChanged(CRoom* room, bool render, bool collision) override {
    notices.push_back({room, render, collision});
  }
  std::vector<SNotice> notices;
};

// An actor registered under CActor that records the centre and radius of the last geometry change
// and counts the notices.
class CNeighbour : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CNeighbour", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void notifySetGeometryChanged(const CVector& c, float r) override {
    centre = c;
    radius = r;
    ++notices;
  }
  CVector centre{0, 0, 0};
  float radius = 0;
  int notices = 0;
};

// A case-insensitive hash, so "Door", "DOOR" and "door" all name the same part.
uint32_t hashOf(const char* name) { return uint32_t(computeStringHashIgnoreCase(name)); }

// Room r gets a switchable render part and a switchable collision part named
// "door", and an unswitchable pair named "wall".
void giveParts(CRoom& room) {
  room.renderPartCount = 2;
  room.renderParts = std::make_unique<CRenderPart[]>(2);
  room.renderParts[0].nameHash = hashOf("Door");
  room.renderParts[0].flags = kRoomPartSwitchable;
  room.renderParts[1].nameHash = hashOf("wall");
  room.collisionParts.resize(2);
  room.collisionParts[0].nameHash = hashOf("DOOR");
  room.collisionParts[0].flags = kRoomPartSwitchable;
  // The door's collision box has centre (1, 3, 1.5) and a half-diagonal of 0.5 * sqrt(4 + 36 + 9)
  // = 3.5.
  room.collisionParts[0].bounds = boxOf({0, 0, 0}, {2, 6, 3});
  room.collisionParts[1].nameHash = hashOf("wall");
}

}  // namespace

TEST(PartSwitching, RequestsCountTheNamedPartsAndQueueOnlyOnOrOff) {
  CTestLevel level(1);
  giveParts(level.room(0));
  // Returns the number of switchable parts with the name, here the door's render and collision
  // parts, and queues a single request for both.
  EXPECT_EQ(level.room(0).enableParts("door", 0), 2);
  EXPECT_EQ(gPortalSet->queuedPartSwitchCount, 1);
  EXPECT_EQ(level.room(0).enableParts("wall", 0), 0);   // not switchable
  EXPECT_EQ(level.room(0).enableParts("window", 0), 0);
  // State 2 still counts the matching parts, but only 0 and 1 are queued.
  EXPECT_EQ(level.room(0).enableParts("door", 2), 2);   // counted, not queued
  EXPECT_EQ(gPortalSet->queuedPartSwitchCount, 1);
  gPortalSet->processQueuedEnableRoomParts();
  EXPECT_EQ(gPortalSet->queuedPartSwitchCount, 0);
  // Fills the queue to kMaxQueuedEnablePart; one more request is a fatal report.
  for (int i = 0; i < kMaxQueuedEnablePart; ++i) level.room(0).enableParts("door", i & 1);
  EXPECT_EQ(worldtest::fatalText([&] { level.room(0).enableParts("door", 1); }),
            "CPortalSet::queueEnableRoomPart - Increase kMaxQueuedEnablePart");
  // Empties the full queue so it does not reach later tests.
  gPortalSet->queuedPartSwitchCount = 0;
}

TEST(PartSwitching, ConsecutiveRequestsForARoomMakeOneNoticeAndOnlyChangesCount) {
  CTestLevel level(2);
  giveParts(level.room(0));
  giveParts(level.room(1));
  CListeningGame game;
  CRoom* a = &level.room(0);
  CRoom* b = &level.room(1);
  // A, A, A, B, A: three runs, three notices, the triangle cache retired for each.
  a->enableParts("door", 0);
  a->enableParts("door", 1);
  a->enableParts("door", 0);
  b->enableParts("door", 0);
  a->enableParts("door", 1);
  const int generation = collisionCacheMagicNumber;
  gPortalSet->processQueuedEnableRoomParts();
  // Consecutive requests for the same room merge into one run, and each run gives one notice and
  // retires the triangle cache once.
  EXPECT_EQ(game.notices, (std::vector<SNotice>{{a, true, true}, {b, true, true}, {a, true, true}}));
  EXPECT_EQ(collisionCacheMagicNumber, generation + 3);
  // A's last request was 1, so its door parts end up on; B's only request turned them off.
  EXPECT_EQ(a->renderParts[0].flags & kRoomPartOff, 0u);
  EXPECT_EQ(a->collisionParts[0].flags & kRoomPartOff, 0u);
  EXPECT_EQ(b->renderParts[0].flags & kRoomPartOff, kRoomPartOff);
  EXPECT_EQ(b->collisionParts[0].flags & kRoomPartOff, kRoomPartOff);
  EXPECT_EQ(a->renderParts[1].flags, 0u);   // another name: untouched

  // Off again while off: nothing changes, nothing is told.
  game.notices.clear();
  b->enableParts("door", 0);
  gPortalSet->processQueuedEnableRoomParts();
  EXPECT_TRUE(game.notices.empty());
  EXPECT_EQ(collisionCacheMagicNumber, generation + 3);
  // A render part alone: the game hears of it, the triangle cache stands.
  b->collisionParts[0].flags &= ~kRoomPartSwitchable;
  b->enableParts("door", 1);
  gPortalSet->processQueuedEnableRoomParts();
  EXPECT_EQ(game.notices, (std::vector<SNotice>{{b, true, false}}));
  EXPECT_EQ(b->renderParts[0].flags & kRoomPartOff, 0u);
  EXPECT_EQ(collisionCacheMagicNumber, generation + 3);
}

TEST(PartSwitching, ActorsNearAChangedCollisionPartHearOfIt) {
  CTestLevel level(1);
  giveParts(level.room(0));
  ASSERT_TRUE(level.bsp({leafNode(0)}));
  CNeighbour near, far;
  // Both actors get a 2-unit box, one at x 10 and one at x 100 from the door.
  for (auto [actor, x] : {std::pair<CNeighbour*, float>{&near, 10}, {&far, 100}}) {
    actor->setupState = 2;
    actor->pos = CVector(x, 0, 0);
    actor->setBoundingBox(boxOf({-1, -1, -1}, {1, 1, 1}));
    gPortalSet->putActorIntoBsp(actor);
  }
  level.room(0).enableParts("door", 0);
  gPortalSet->processQueuedEnableRoomParts();
  EXPECT_EQ(near.notices, 1);
  // The notice carries the door box's centre and half-diagonal, 3.5.
  EXPECT_EQ(near.centre, CVector(1, 3, 1.5f));
  EXPECT_FLOAT_EQ(near.radius, 0.5f * std::sqrt(4.0f + 36.0f + 9.0f));
  EXPECT_EQ(far.notices, 0);
}
