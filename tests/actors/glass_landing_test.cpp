// A glass shard that falls far enough shatters on landing with the shared
// effect and the shared sound: one at a time, and again once both are over.
#include <gtest/gtest.h>

#include "actors/glass.h"
#include "core/memory_stream.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "framework/game_base.h"
#include "host/audio/ak_sound_engine.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "tools/pyb_writer.h"

#include "../platform/sound_fixture.h"

namespace {

class GlassLanding : public SoundEngine {
protected:
  void SetUp() override {
    SoundEngine::SetUp();
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    gPyrelle->init();
    const PybBytes bytes = writePyb(SPybEffect{});
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CPyrelle::packageHandler__pyl(0, "shards", in);
    CGlass::clearPiecePool();
  }
  void TearDown() override {
    CGlass::clearPiecePool();
    gPyrelle->resetEffectInstances();
    gPyrelle->resetEffectCache();
    gPhysics->kill();
    SoundEngine::TearDown();
  }
  // A shard of `pane` in pool slot 0, in its interior list, four feet above
  // the floor and dropped onto it at the next step.
  SPiece& dropShard(CGlass& pane) {
    SPiece cell;
    cell.cornerCount = 3;
    cell.corners[0] = CVector(0, 2, 0);
    cell.corners[1] = CVector(1, 2, 0);
    cell.corners[2] = CVector(0, 3, 0);
    SPiece& p = CGlass::pieceList[0];
    if (p.owner) p.owner->removePiece(&p);
    p.push(cell, pane);
    p.owner = &pane;
    p.life = 2.0f;
    p.next = pane.interiorList;
    pane.interiorList = &p;
    pane.floorHeight = p.startWorldCentre.y - 4.0f;
    p.localCentre.y -= 10.0f;
    return p;
  }
  CGameBase game;
};

TEST_F(GlassLanding, OneEffectAndOneSoundAtATimeAndAgainOnceBothAreOver) {
  CGlass pane;
  pane.glassTexture.setName("");
  pane.reflectionMap.setName("");
  pane.shardFxName = "shards";
  String error;
  CStrList warnings;
  ASSERT_TRUE(pane.setup(error, warnings)) << (const char*)error;
  // The sound bank here has no "glass/break": the shared sound plays a line of half a second.
  ASSERT_TRUE(pane.shardSound.find("Play_Line"));

  SPiece& p = dropShard(pane);
  EXPECT_TRUE(p.process(0.01f, 100.0f));
  EXPECT_EQ(p.life, 0.0f);
  const int first = CGlass::partEffectArray[0];
  EXPECT_TRUE(gFx->isEffectActive(first));
  EXPECT_TRUE(CGlass::soundEffectArray[0].isPlaying());
  const uint32_t firstSound = CGlass::soundEffectArray[0].playingID.load();

  // A second landing while the effect lasts starts neither.
  SPiece& q = dropShard(pane);
  EXPECT_TRUE(q.process(0.01f, 100.0f));
  EXPECT_EQ(q.life, 0.0f);
  EXPECT_EQ(CGlass::partEffectArray[0], first);
  EXPECT_EQ(CGlass::soundEffectArray[0].playingID.load(), firstSound);

  // The effect over but the sound still playing: a new effect, the same sound.
  gFx->killEffect(first);
  SPiece& r = dropShard(pane);
  r.process(0.01f, 100.0f);
  const int second = CGlass::partEffectArray[0];
  EXPECT_NE(second, first);
  EXPECT_TRUE(gFx->isEffectActive(second));
  EXPECT_EQ(CGlass::soundEffectArray[0].playingID.load(), firstSound);

  // Both over: the sound plays again (a plain start would still read as held).
  gFx->killEffect(second);
  hostAudioAdvance(kAkOutputRate);
  EXPECT_FALSE(CGlass::soundEffectArray[0].isPlaying());
  SPiece& s = dropShard(pane);
  s.process(0.01f, 100.0f);
  EXPECT_TRUE(CGlass::soundEffectArray[0].isPlaying());
  EXPECT_NE(CGlass::soundEffectArray[0].playingID.load(), 0u);

  // No effect named: a landing plays nothing and still ends the shard.
  gFx->killEffect(CGlass::partEffectArray[0]);
  hostAudioAdvance(kAkOutputRate);
  pane.shardFxName = "";
  SPiece& t = dropShard(pane);
  const int before = CGlass::partEffectArray[0];
  t.process(0.01f, 100.0f);
  EXPECT_EQ(t.life, 0.0f);
  EXPECT_EQ(CGlass::partEffectArray[0], before);
  EXPECT_FALSE(CGlass::soundEffectArray[0].isPlaying());
  pane.removePiece(&t);
  t.clear();
}

}  // namespace
