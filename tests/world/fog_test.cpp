// Ambient light, fog ramps, the moon's colour and the volumetric fog.
#include <gtest/gtest.h>

#include "core/random.h"
#include "render/mini3d.h"
#include "world/portal.h"

TEST(Fog, NegativeValuesKeepTargetsAndMaximumIsClampedFirst) {
  CPortalSet set;
  set.setFog(10, 20, 30, 1, 2, 0.25f, 0);
  set.setFog(-1, -1, -1, 10, 20, 0.5f, 0);
  int r, g, b;
  float begin, end, maximum;
  set.getFog(&r, &g, &b, &begin, &end, &maximum);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(begin, 10.0f);
  EXPECT_EQ(end, 20.0f);
  EXPECT_EQ(maximum, 0.5f);
  set.setFog(-1, -1, -1, -1, -1, 3.0f, 0);
  EXPECT_EQ(set.fogMaximum, 1.0f);
  set.setFog(-1, -1, -1, -1, -1, -1.0f, 0);
  EXPECT_EQ(set.fogMaximum, 1.0f);
}

// The second call sets new targets with a 2-second ramp, which at 1/30 s a frame takes about 60
// frames. Each frame's step is truncated to a whole value, so blue (7 spread over 60 frames) stays
// below 7 while the ramp is still running. The final frame then lands exactly on every target.
TEST(Fog, RampMovesByTruncatedStepsAndTheLastFrameLands) {
  CPortalSet set;
  set.setFog(0, 0, 0, 0, 100, 1.0f, 0);
  set.setFog(100, 255, 7, 0, 100, 1.0f, 2.0f);
  const float dt = 1.0f / 30.0f;
  int frames = 0;
  bool stoppedShort = false;
  // The frame cap ends the loop even if the ramp time never reaches zero.
  while (set.fogRampTime > 0.0f && frames < 100) {
    set.processFogAndAmbient(dt);
    ++frames;
    if (set.fogRampTime > 0.0f && set.fogColor[2] < 7) stoppedShort = true;
    EXPECT_LE(set.fogColor[1], 255);
  }
  EXPECT_NEAR(frames, 60, 1);
  EXPECT_TRUE(stoppedShort);
  EXPECT_EQ(set.fogColor[0], 100);
  EXPECT_EQ(set.fogColor[1], 255);
  EXPECT_EQ(set.fogColor[2], 7);
}

// Ambient components outside 0..1 are clamped on the next process step: 1.5 becomes 1 and -1
// becomes 0. A fog end nearer than its begin is raised to the begin, so 20 becomes 50.
TEST(Fog, ClampsHoldAmbientAndFogRange) {
  CPortalSet set;
  set.setAmbientLight(1.5f, -1.0f, 0.5f, 0);
  set.setFog(0, 0, 0, 50, 20, 1.0f, 0);
  set.processFogAndAmbient(1.0f / 30.0f);
  EXPECT_EQ(set.ambientCurrent[0], 1.0f);
  EXPECT_EQ(set.ambientCurrent[1], 0.0f);
  EXPECT_EQ(set.ambientCurrent[2], 0.5f);
  EXPECT_EQ(set.fogEnd, 50.0f);
}

// While fog is on, fogMax takes the fog end (20 here). With the master switch at 0, the renderer's
// fog flag drops and fogMax is set to 1e30.
TEST(Fog, ApplyFogProgramsTheRendererOrSwitchesItOff) {
  CPortalSet set;
  set.setFog(1, 2, 3, 10, 20, 0.5f, 0);
  set.applyFog();
  EXPECT_EQ(CMini3D::fogFlag, 1);
  EXPECT_EQ(CMini3D::fogMax, 20.0f);
  set.fogMasterSwitch = 0;
  set.applyFog();
  EXPECT_EQ(CMini3D::fogFlag, 0);
  EXPECT_EQ(CMini3D::fogMax, 1e30f);
}

// Each case fixes the exact packed word and intensity that getMoonColor reports. The 1,0,0 case
// shows that a faint colour still gives a full-strength word, with its weakness carried by the
// intensity of 1/255.
TEST(Moon, ColourWordAndIntensity) {
  CPortalSet set;
  struct Case {
    int r, g, b;
    uint32_t word;
    float intensity;
  } cases[] = {{255, 0, 0, 0xFF0000u, 1.0f}, {100, 100, 100, 0x939393u, 0.679f}, {0, 0, 0, 0u, 0.0f},
               {1, 0, 0, 0xFF0000u, 1.0f / 255}};
  for (const Case& c : cases) {
    set.setMoonColor(c.r, c.g, c.b);
    uint32_t word;
    float intensity;
    set.getMoonColor(&word, &intensity);
    EXPECT_EQ(word, c.word) << c.r;
    EXPECT_NEAR(intensity, c.intensity, 0.001f) << c.r;
  }
  // A zero direction is kept as zero rather than normalised. (0,3,4) has length 5, so its z
  // becomes 4/5.
  set.setMoonDir(CVector(0, 0, 0));
  EXPECT_EQ(set.moonDirection, CVector(0, 0, 0));
  set.setMoonDir(CVector(0, 3, 4));
  EXPECT_NEAR(set.moonDirection.z, 0.8f, 1e-6f);
}

// Only room 1 is outdoor, so it reports the moon ambient. The indoor room 0 and room -1 both fall
// back to the set's own ambient.
TEST(Moon, OutdoorRoomsTakeTheMoonAmbient) {
  CPortalSet set;
  set.allocRoomMemory(2);
  set.rooms[1]->outdoor = true;
  set.setAmbientLight(0.1f, 0.2f, 0.3f, 0);
  set.setMoonAmbient(0.7f, 0.8f, 0.9f);
  float r, g, b;
  set.getAmbientForRoom(1, &r, &g, &b);
  EXPECT_EQ(g, 0.8f);
  set.getAmbientForRoom(0, &r, &g, &b);
  EXPECT_EQ(g, 0.2f);
  set.getAmbientForRoom(-1, &r, &g, &b);
  EXPECT_EQ(g, 0.2f);
}

// A request for 5000 particles is cut to 4000. The first particle's position is three draws scaled
// into the set bounds. The replay then advances 4*4000-3 more draws, and a second init from the
// same seed must leave the generator at that same value, which fixes four draws per particle.
TEST(VolumetricFog, CountIsCappedAndEachParticleTakesFourDraws) {
  CPortalSet set;
  set.setBounds.min = CVector(-10, 0, 0);
  set.setBounds.max = CVector(10, 20, 5);
  set.volFogEnabled = 1;
  set.volFogParticleCount = 5000;
  gRandomNumber = 1234;
  set.initVolFog();
  EXPECT_EQ(set.volFogParticleCount, 4000);
  ASSERT_EQ(set.fogPos.size(), 4000u);
  gRandomNumber = 1234;
  float fx = randomUnit(), fy = randomUnit(), fz = randomUnit();
  EXPECT_EQ(set.fogPos[0], CVector(-10 + fx * 20, fy * 20, fz * 5));
  for (int i = 0; i < 4 * 4000 - 3; ++i) randomUnit();
  int32_t expected = gRandomNumber;
  gRandomNumber = 1234;
  set.initVolFog();
  EXPECT_EQ(gRandomNumber.load(), expected);

  // The huge velocity over a tiny step moves x from 9.5 to 10.5, beyond the bounds' x maximum of
  // 10.
  set.volFogVelocity = CVector(1000, 0, 0);
  set.fogPos.assign(1, CVector(9.5f, 1, 1));
  set.processVolFog(0.001f);   // 10.5: past the maximum, back by the extent
  EXPECT_NEAR(set.fogPos[0].x, -9.5f, 1e-4f);
  // Killing the fog empties every particle position.
  set.killVolFog();
  EXPECT_TRUE(set.fogPos.empty());
}
