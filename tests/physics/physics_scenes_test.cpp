// The benchmark's scenes, stepped through the physics service for ten
// seconds: the stack stands, the pile lies on the ground, the chain hangs.
#include <gtest/gtest.h>

#include "physics_scenes.h"

TEST(PhysicsScenes, StackStandsPileRestsAndChainHangsAfterTenSeconds) {
  {
    CPhysicsScene stack(EPhysicsScene::BoxStack);
    for (int i = 0; i < 600; ++i) stack.step();
    const int top = SPhysicsSceneShape::kStackBoxes - 1;
    const CVector start = SPhysicsSceneShape::stackBox(top);
    EXPECT_NEAR(stack.position(top).y, start.y, 0.1f);
    EXPECT_LT(std::hypot(stack.position(top).x - start.x, stack.position(top).z - start.z), 1.0f);
  }
  {
    CPhysicsScene pile(EPhysicsScene::SpherePile);
    for (int i = 0; i < 600; ++i) pile.step();
    for (int i = 0; i < int(pile.bodies().size()); ++i) {
      EXPECT_GT(pile.position(i).y, SPhysicsSceneShape::kSphereRadius - 0.1f) << i;   // not through the ground
      EXPECT_LT(pile.position(i).y, 6.0f) << i;
    }
  }
  {
    CPhysicsScene chain(EPhysicsScene::HangingChain);
    for (int i = 0; i < 600; ++i) chain.step();
    const CVector end = chain.position(SPhysicsSceneShape::kChainLinks - 1);
    // Still hanging below the anchor after the kick, within the chain's length of it.
    EXPECT_LT(end.y, SPhysicsSceneShape::kChainTop - 9.0f);
    EXPECT_LT((end - CVector(0, SPhysicsSceneShape::kChainTop, 0)).length(), 0.5f * SPhysicsSceneShape::kChainLinks + 0.5f);
  }
}
