#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "physics/collision_std.h"
#include "physics/rigid_body.h"

namespace {

// Records each delivery: the count and the depths of the run.
class CListener : public CActor {
public:
  void collisionNotify(int count, SCollisionNotify* notices) override {
    std::vector<float> depths;
    for (int i = 0; i < count; ++i) depths.push_back(notices[i].result.depth);
    calls.push_back(depths);
  }
  std::vector<std::vector<float>> calls;
};

SCollisionNotify noticeFor(CActor* actor, float depth, CVector normal = CVector(0, 1, 0)) {
  SCollisionNotify n;
  n.reset();
  n.result.context.actor = actor;
  n.result.position.set(0, 0, 0);
  n.result.normal = normal;
  n.result.depth = depth;
  return n;
}

}  // namespace

// Notices for one actor arrive in one call, whatever order they were queued
// in; a bad normal, a missing actor, a ninth notice and a removed actor's
// notices never arrive; the queue is empty after delivery.
TEST(GameBaseNotices, QueuedNoticesArriveGroupedByActor) {
  CGameBase game;
  game.resetCollisionNotifyQueue();
  CListener a, b, gone;
  game.queueCollisionNotify(noticeFor(&a, 1));
  game.queueCollisionNotify(noticeFor(&b, 2, CVector(0, 0, 0)));   // zero normal: kept
  game.queueCollisionNotify(noticeFor(&a, 3));
  game.queueCollisionNotify(noticeFor(&a, 9, CVector(0, 2, 0)));   // not unit: dropped
  game.queueCollisionNotify(noticeFor(nullptr, 9));
  game.queueCollisionNotify(noticeFor(&gone, 9));
  EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 4);
  EXPECT_TRUE(game.removeActorFromCollisionNotifyQueue(&gone));
  EXPECT_FALSE(game.removeActorFromCollisionNotifyQueue(nullptr));
  for (int i = 0; i < 6; ++i) game.queueCollisionNotify(noticeFor(&b, 10.0f + float(i)));   // 4 fit
  EXPECT_EQ(CGameBase::collisionNotifyQueueCount, CGameBase::kCollisionNotifyQueueSize);

  game.processCollisionNotify();
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0], (std::vector<float>{1, 3}));
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(b.calls[0], (std::vector<float>{2, 10, 11, 12, 13}));
  EXPECT_TRUE(gone.calls.empty());
  EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 0);
  EXPECT_FALSE(CGameBase::preventCollisionQueue);
}

// The queued copy carries the touched body's velocity at the contact in the
// last step, or zero without a body.
TEST(GameBaseNotices, QueuedCopyTakesTheTouchedBodysVelocity) {
  CGameBase game;
  game.resetCollisionNotifyQueue();
  CListener a;
  dxWorld* world = WorldCreate();
  dxBody* body = BodyCreate(world);
  BodySetLinearVel(body, 9, 9, 9);   // this step's velocity: not the one read
  body->lastLinearVel[0] = 4;         // the velocity of the step that made the contact
  body->lastLinearVel[1] = 5;
  body->lastLinearVel[2] = 6;
  dxGeom* geom = CreateSphere(nullptr, 1.0f);
  GeomSetBody(geom, body);
  SCollisionNotify n = noticeFor(&a, 1);
  n.vectors[0].set(7, 7, 7);
  game.queueCollisionNotify(n);
  n.result.context.geom = geom;
  game.queueCollisionNotify(n);
  EXPECT_EQ(CGameBase::collisionNotifyQueueList[0].vectors[0], CVector(0, 0, 0));
  EXPECT_EQ(CGameBase::collisionNotifyQueueList[1].vectors[0], CVector(4, 5, 6));
  game.resetCollisionNotifyQueue();
  GeomDestroy(geom);
  WorldDestroy(world);
}

TEST(GameBaseNotices, AnAttackHurtsAnActorOnceUntilForgotten) {
  CGameBase game;
  CListener a, b;
  EXPECT_TRUE(game.actorDamagedByAttack(&a, 17));
  EXPECT_FALSE(game.actorDamagedByAttack(&a, 17));
  EXPECT_TRUE(game.actorDamagedByAttack(&b, 17));
  for (int i = 0; i < CGameBase::kAttackHistorySize - 1; ++i) EXPECT_TRUE(game.actorDamagedByAttack(&b, 1000 + i));
  EXPECT_FALSE(game.actorDamagedByAttack(&b, 17));   // still the oldest but one
  EXPECT_TRUE(game.actorDamagedByAttack(&a, 17));     // forgotten: 400 hits were recorded after it
  game.resetActorAttackHistory();
  EXPECT_TRUE(game.actorDamagedByAttack(&b, 17));
}

namespace {

// A breakable of sorts: its notice deletes the other party.
class CBreaking : public CListener {
public:
  void collisionNotify(int count, SCollisionNotify* notices) override {
    CListener::collisionNotify(count, notices);
    breaker = this;
    if (CActor* doomed = victim) {
      victim = nullptr;
      delete doomed;
    }
  }
  CActor* victim = nullptr;
  static inline CBreaking* breaker = nullptr;   // the last one notified
};

SCollisionNotify noticeBetween(CActor* actor, CActor* other, float depth) {
  SCollisionNotify n = noticeFor(actor, depth);
  n.other.actor = other;
  return n;
}

}  // namespace

// A destroyed actor's notices are not delivered and no notice names it as the
// other party any more, whether it is destroyed before delivery or by the
// delivery of another actor's notice. Runs in a child process: calling a freed
// actor is the failure.
TEST(GameBaseNotices, ADestroyedActorIsNotNotifiedNorNamed) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT({
    CGameBase game;
    game.resetCollisionNotifyQueue();
    bool ok = true;
    {
      auto* gone = new CListener;
      CListener witness;
      game.queueCollisionNotify(noticeBetween(gone, &witness, 1));
      game.queueCollisionNotify(noticeBetween(&witness, gone, 2));
      delete gone;
      ok = ok && CGameBase::collisionNotifyQueueList[1].other.actor == nullptr &&
           CGameBase::collisionNotifyQueueList[1].other.getType() == 0;
      game.processCollisionNotify();
      ok = ok && witness.calls == std::vector<std::vector<float>>{{2}};
    }
    {
      // Whichever is delivered first breaks the other.
      auto* x = new CBreaking;
      auto* y = new CBreaking;
      x->victim = y;
      y->victim = x;
      game.queueCollisionNotify(noticeBetween(x, y, 1));
      game.queueCollisionNotify(noticeBetween(y, x, 2));
      game.processCollisionNotify();
      CBreaking* survivor = CBreaking::breaker;
      ok = ok && (survivor == x || survivor == y) && survivor->calls.size() == 1 && !survivor->victim;
      delete survivor;
    }
    std::exit(ok ? 0 : 1);
  }, ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
