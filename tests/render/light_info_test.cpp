// Light descriptions: defaults, derived sizes, strengths, visibility, render
// state, shared texture slots and deep copies.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tests/core/fatal_capture.h"

namespace {

// Builds a light of the given type and size, then runs precomputeStuff so fallOff, focalLength and
// aspect are derived from that size before the caller checks them.
CBasicLightInfo light(int type, const CVector& size) {
  CBasicLightInfo l;
  l.setDefaults();
  l.lightType = ELightType(type);
  l.size = size;
  l.precomputeStuff();
  return l;
}

TEST(LightInfo, DefaultsAndDerivedSizes) {
  CBasicLightInfo l;
  l.setDefaults();
  EXPECT_EQ(l.fallOff, 32.0f);
  EXPECT_EQ(l.effectGroupMask, 0xFFFFFFFFu);
  // precomputeStuff replaces the default fallOff of 32 with a value derived from the light's other
  // defaults.
  l.precomputeStuff();
  EXPECT_NEAR(l.fallOff, 27.7128f, 1e-3f);

  // For a spot of size (10, 20, 40), fallOff takes the depth, 40. Aspect is width over height,
  // 10/20 = 0.5, and focalLength comes out as 144, which is 3.6 times the depth. deriveSize later
  // rebuilds the same size from these three values, with halfSize set to half of it.
  CBasicLightInfo spot = light(0, CVector(10, 20, 40));
  EXPECT_EQ(spot.fallOff, 40.0f);
  EXPECT_FLOAT_EQ(spot.focalLength, 144.0f);
  EXPECT_FLOAT_EQ(spot.aspect, 0.5f);
  spot.size = CVector(0, 0, 0);
  spot.deriveSize();
  EXPECT_NEAR(spot.size.x, 10, 1e-4f);
  EXPECT_NEAR(spot.size.y, 20, 1e-4f);
  EXPECT_NEAR(spot.size.z, 40, 1e-4f);
  EXPECT_NEAR(spot.halfSize.y, 10, 1e-4f);

  CBasicLightInfo parallel;
  parallel.setDefaults();
  parallel.lightType = eLightParallel;
  parallel.focalLength = 3.6f;
  // A parallel light with focal length 3.6 derives a 10 by 10 cross-section.
  parallel.deriveSize();
  EXPECT_NEAR(parallel.size.x, 10, 1e-4f);
  EXPECT_NEAR(parallel.size.y, 10, 1e-4f);

  CDynamicLightInfo dynamic;
  EXPECT_EQ(dynamic.staticLightSwitch1, 0);
  EXPECT_EQ(dynamic.staticLightSwitch2, 0);
  EXPECT_EQ(dynamic.blendMode, 2);
  dynamic.blendMode = 0;
  // Assigning only the base part keeps blendMode at the 0 set just before, not its default of 2.
  dynamic = static_cast<const CBasicLightInfo&>(l);  // the base record leaves the blend mode
  EXPECT_EQ(dynamic.blendMode, 0);

  CBasicLightInfo bad;
  bad.setDefaults();
  bad.lightType = ELightType(9);
  // Type 9 matches no case in any switch. The size, matrix and visibility paths each stop with a
  // fatal report that names it, while getWorldSpaceClipPlanes just returns no planes.
  EXPECT_EQ(fatalMessageOf([&] { bad.deriveSize(); }), "CBasicLightInfo::deriveSize - Shouldn't have type here 9");
  EXPECT_EQ(fatalMessageOf([&] { bad.computeWorldToLightMatrix(nullptr); }),
            "CBasicLightInfo::computeWorldToLightMatrix - Don't know light of 9 type");
  EXPECT_EQ(fatalMessageOf([&] { bad.isSphereVisible(CVector(0, 0, 0), 1); }),
            "CBasicLightInfo::isSphereVisible - Unknown light type 9");
  EXPECT_EQ(fatalMessageOf([&] { bad.isBoxVisible(l.worldBox); }),
            "CBasicLightInfo::isBoxVisible - Unknown light type 9");
  CVector n[6];
  float d[6];
  EXPECT_EQ(bad.getWorldSpaceClipPlanes(n, d), 0);
}

TEST(LightInfo, StrengthByType) {
  CBasicLightInfo spot = light(0, CVector(40, 40, 20));  // sides where |x| = z
  spot.innerFalloff = 5;
  // Strength is 1 within innerFalloff on the axis. It is 0 on the cone's side, where |x| equals z,
  // and 0 behind the light.
  EXPECT_EQ(spot.getStrengthBasedOnLinearFalloff(CVector(0, 0, 2)), 1.0f);     // inside the inner falloff, on the axis
  EXPECT_EQ(spot.getStrengthBasedOnLinearFalloff(CVector(10, 0, 10)), 0.0f);   // on the cone's edge
  EXPECT_EQ(spot.getStrengthBasedOnLinearFalloff(CVector(0, 0, -2)), 0.0f);    // behind
  CBasicLightInfo centred = light(3, CVector(40, 40, 40));
  // Type 3 lights both sides of its position equally, unlike the spot, which is dark behind.
  EXPECT_FLOAT_EQ(centred.getStrengthBasedOnLinearFalloff(CVector(0, 0, -5)),
                  centred.getStrengthBasedOnLinearFalloff(CVector(0, 0, 5)));
  EXPECT_GT(centred.getStrengthBasedOnLinearFalloff(CVector(0, 0, -5)), 0.0f);
  CBasicLightInfo omni = light(1, CVector(20, 20, 20));
  // An omni light falls off linearly with distance: half of fallOff gives 0.5, the centre gives 1,
  // and anything past fallOff gives 0.
  EXPECT_NEAR(omni.getStrengthBasedOnLinearFalloff(CVector(omni.fallOff / 2, 0, 0)), 0.5f, 1e-5f);
  EXPECT_EQ(omni.getStrengthBasedOnLinearFalloff(CVector(0, 0, 0)), 1.0f);
  EXPECT_EQ(omni.getStrengthBasedOnLinearFalloff(CVector(omni.fallOff + 1, 0, 0)), 0.0f);
  CBasicLightInfo slab = light(2, CVector(10, 10, 30));
  // A slab of size (10, 10, 30) is at full strength on its axis but gives 0 at x = 8, beyond its
  // half-width of 5.
  EXPECT_EQ(slab.getStrengthBasedOnLinearFalloff(CVector(0, 0, 10)), 1.0f);
  EXPECT_EQ(slab.getStrengthBasedOnLinearFalloff(CVector(8, 0, 10)), 0.0f);
}

// For each of the nine types, the six world-space planes must bound the same body that the sphere
// and box tests see. A point is inside when its dot product with each normal is at most that
// plane's distance.
TEST(LightInfo, BodyTestsAgreeWithThePlanes) {
  for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(type);
    CBasicLightInfo l = light(type, CVector(10, 10, 30));
    l.position = CVector(1, 2, 3);
    l.orientation = CEulerAngles(0.3f, 0.7f, 0.1f);
    l.precomputeStuff();
    CVector n[6];
    float d[6];
    ASSERT_EQ(l.getWorldSpaceClipPlanes(n, d), 6);
    // A point well inside the body, and one far away.
    const CVector inside = l.position + (CVector(l.rotation.m[0][2], l.rotation.m[1][2], l.rotation.m[2][2]) *
                                         (type == 0 || type == 2 || type == 5 || type == 6 ? 10.0f : 0.0f));
    // The inside point lies 10 units along the light's z axis (the rotation's third column) for
    // types 0, 2, 5 and 6, and at the position itself for the others. Every plane must hold it
    // within 1e-3.
    for (int i = 0; i < 6; ++i) EXPECT_LE(inside * n[i], d[i] + 1e-3f) << i;
    EXPECT_TRUE(l.isSphereVisible(inside, 0.1f));
    EXPECT_FALSE(l.isSphereVisible(CVector(500, 500, 500), 1));
    CBoundingBox3D near, far;
    near.min = inside - CVector(0.5f, 0.5f, 0.5f);
    near.max = inside + CVector(0.5f, 0.5f, 0.5f);
    far.min = CVector(400, 400, 400);
    far.max = CVector(401, 401, 401);
    EXPECT_TRUE(l.isBoxVisible(near));
    EXPECT_FALSE(l.isBoxVisible(far));
  }
  // Types 6-8 keep the projection and the clip volume they held.
  CBasicLightInfo l = light(7, CVector(10, 10, 10));
  // The 42 and the count of 9 act as markers: if precomputeStuff or getWorldSpaceClipVolume
  // rewrote either one, the checks below would see it.
  l.projection[5] = 42;
  CClipVolume volume;
  volume.count = 9;
  l.precomputeStuff();
  l.getWorldSpaceClipVolume(volume);
  EXPECT_EQ(l.projection[5], 42);
  EXPECT_EQ(volume.count, 9);
  // A type 1 light does fill the volume, with three slabs whose widths match its size of 10.
  CBasicLightInfo box = light(1, CVector(10, 10, 10));
  box.getWorldSpaceClipVolume(volume);
  EXPECT_EQ(volume.count, 3);
  EXPECT_EQ(volume.slabs[0].max - volume.slabs[0].min, 10.0f);
}

TEST(LightInfo, TextureSlotsAndDeepCopies) {
  // The texture list is shared by all lights, so it is reset before this test and again at the
  // end.
  CBasicLightInfo::resetTextureList();
  CBasicLightInfo a;
  a.setDefaults();
  a.setFalloffTexture("Ring");
  CBasicLightInfo b;
  b.setDefaults();
  b.setGoboTexture("RING");
  // Names are matched without regard to case, so 'Ring' and 'RING' share one slot.
  EXPECT_EQ(a.falloffTexture, b.goboTexture);
  a.setFalloffTexture("");
  EXPECT_EQ(a.falloffTexture, nullptr);
  // 'Ring' still holds a slot through b's gobo. That slot plus kTextureSlots minus one more names
  // fill the list, so the next name has nowhere to go.
  for (int i = 1; i < CBasicLightInfo::kTextureSlots; ++i) a.setFalloffTexture(("t" + std::to_string(i)).c_str());
  EXPECT_EQ(fatalMessageOf([&] { a.setFalloffTexture("onemore"); }), "CBasicLightInfo::findTexture - no free texture slots");
  CBasicLightInfo::resetTextureList();

  textureStruct* gobo;
  textureStruct* falloff;
  CBasicLightInfo::getDefaultLightTextures(eLightOmni, gobo, falloff);
  EXPECT_STREQ(falloff->name, "lights\\default_omni_falloff.tga");
  CBasicLightInfo::getDefaultLightTextures(eLightBox, gobo, falloff);
  // A box light has no default gobo.
  EXPECT_EQ(gobo, nullptr);

  CBasicLightInfo withExtra;
  withExtra.setDefaults();
  withExtra.extraTexture = new textureStruct;
  withExtra.extraTexture->setName("extra");
  {
    CBasicLightInfo copy;
    // Assignment gives the copy its own extraTexture, so the copy's name stays readable after the
    // source is freed.
    copy = withExtra;
    ASSERT_NE(copy.extraTexture, nullptr);
    EXPECT_NE(copy.extraTexture, withExtra.extraTexture);
    withExtra.freeMemory();
    EXPECT_STREQ(copy.extraTexture->name, "extra");
  }
}

}  // namespace
