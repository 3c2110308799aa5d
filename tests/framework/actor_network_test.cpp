/*
 * Tests the network description shared by actors: two synced properties, pos and orient, two
 * remote calls, and a position that survives a pack and unpack round trip. It also checks that the
 * warp and enable remote calls act locally only for certain roles, and how setting pos through its
 * network variable marks the sync bits and the update checks that read them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "entity_test_classes.h"
#include "framework/actor_network.h"
#include "framework/game_base.h"
#include "render/mini3d.h"

namespace {
class CNetActor : public CActor {};
}  // namespace

TEST(ActorNetwork, DescriptionHoldsPositionOrientationAndTwoRemoteCalls) {
  registerTestEntityClasses();
  const CNetEntityClassType& net = NetCActorBase_networkPropertyList;
  // Two properties and two remote calls; CActor inherits the count from CActorBase.
  ASSERT_EQ(net.count, 2);
  EXPECT_EQ(net.rpcCount, 2);
  EXPECT_STREQ(CActorBase::registryEntry.getPropertyByIndex(net.properties[0].index)->key, "pos");
  EXPECT_STREQ(CActorBase::registryEntry.getPropertyByIndex(net.properties[1].index)->key, "orient");
  EXPECT_EQ(CActor::registryEntry.getNumNetworkProperties(), 2);   // inherited
  EXPECT_EQ(CActorBase::registryEntry.getNumNetworkProperties(), 2);

  CNetActor actor;
  actor.pos.set(1, -2, 0.5f);
  uint8_t bytes[6];
  // pack and unpack both report the same byte count, and the unpacked vector matches the packed
  // one exactly for these values.
  EXPECT_EQ(net.properties[0].pack(&actor, &net.properties[0], bytes), 6);
  CVector back;
  EXPECT_EQ(net.properties[0].unpack(&actor, &net.properties[0], bytes, &back), 6);
  EXPECT_EQ(back, CVector(1, -2, 0.5f));
}

TEST(ActorNetwork, RemoteCallsRunLocallyOnlyForTheirRoles) {
  registerTestEntityClasses();
  CGameBase game;
  CNetActor actor;
  uint8_t payload[12];
  CActorBase_CRPC_net_warpToProxy::pack(payload, CVector(8, 4, -2), CEulerAngles(0, 0.5f, 0));
  actor.m_localRole = 0;   // the authority: no local warp
  actor.warpToProxy.unpack_exec_local(payload);
  EXPECT_EQ(actor.pos, CVector(0, 0, 0));
  actor.m_localRole = 2;
  actor.warpToProxy.unpack_exec_local(payload);
  EXPECT_EQ(actor.pos, CVector(8, 4, -2));
  EXPECT_NEAR(actor.orient.heading, 0.5f, 1e-3);

  uint8_t off = 0;
  // An enable call carrying 0 leaves the actor enabled in roles 0 and 2, and disables it only in
  // role 1.
  for (int role : {0, 2}) {
    actor.m_localRole = role;
    actor.enableProxy.unpack_exec_local(&off);
    EXPECT_TRUE(actor.isEnabled()) << role;
  }
  actor.m_localRole = 1;
  actor.enableProxy.unpack_exec_local(&off);
  EXPECT_FALSE(actor.isEnabled());

  // gFrameNumber is global, so it is set back to 0 once enabledFrame has taken the value 77.
  gFrameNumber = 77;
  actor.createStatus = CActorBase::kCreateStatusEnabled;
  actor.sendJoinProgressUpdate();   // role 1: enableActor with the status
  EXPECT_EQ(actor.enabledFrame, 77);
  gFrameNumber = 0;
}

TEST(ActorNetwork, InterpolationAndUpdateTests) {
  registerTestEntityClasses();
  const CNetEntityClassType& net = NetCActorBase_networkPropertyList;
  CNetActor parent, actor;
  CActorBase::CNetVar_pos::setValue(actor, CVector(3, 0, 0));
  EXPECT_EQ(actor.pos, CVector(3, 0, 0));
  // setValue sets both bit sets at pos's row, which is why pos reports that it needs an update
  // while orient, whose bit is clear, does not.
  EXPECT_TRUE(entityPropertyBit(actor.m_syncBits, net.properties[0].index));
  EXPECT_TRUE(entityPropertyBit(actor.m_propertyBits2, net.properties[0].index));
  EXPECT_TRUE(CActorBase_pos_shouldUpdate(&actor, &net.properties[0], 0, 0, 0, 0));
  EXPECT_FALSE(CActorBase_orient_shouldUpdate(&actor, &net.properties[1], 0, 0, 0, 0));   // bit clear
  // Once the actor has a parent, its pos no longer reports that it needs an update.
  parent.attachActor(&actor);
  EXPECT_FALSE(CActorBase_pos_shouldUpdate(&actor, &net.properties[0], 0, 0, 0, 0));
  const CVector before = actor.pos;
  CActorBase_pos_interp(&actor, &net.properties[0], 1.0f / 30);
  actor.processInterpolation(1.0f / 30);   // no network handle: nothing
  EXPECT_EQ(actor.pos, before);
  EXPECT_FALSE(vector_generic_shouldUpdate(&actor, &net.properties[0], 0, 0, 0, 0));
}
