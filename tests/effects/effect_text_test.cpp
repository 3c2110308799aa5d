// Effects built from the disc's effect text load through the effect reader
// as particle systems that emit where the effect was started; broken text
// is refused with the line that broke it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/particle_system.h"
#include "effects/pyrelle_frame.h"
#include "particle_test_support.h"
#include "tools/disc_media_builder.h"

namespace {

// Builds the bytes from text and loads them; a failed build is flagged with the builder's error,
// but the bytes are still loaded.
std::unique_ptr<CEffect> built(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(buildEffectFromText(text, bytes, error)) << error;
  return pyltest::loadEffect(bytes);
}

// One sound and three particle systems, one for each renderer: quads, strips and models. The var
// lines name the life, up and gold values that later lines use. The first system has seven modules
// (burst, lifetime, velocity, size, colour, fade, quads), the second three and the third two.
const char* const kEveryRenderer =
    "duration 1\n"
    "frame effect\n"
    "var life range 0.5 1\n"
    "var up vsphere 0 4 0 1\n"
    "var gold colourrange FFFFE060 FFFFA020\n"
    "sound Play_Chime\n"
    "system\n"
    "burst 8 10 sphere 0.3\n"
    "lifetime life\n"
    "velocity up\n"
    "size 0.3\n"
    "colour gold\n"
    "fade 0 FFFFFFFF 1 00FFFFFF\n"
    "quads blend 1\n"
    "system\n"
    "emitter 20 point\n"
    "lifetime 0.5\n"
    "strips segments 2\n"
    "system\n"
    "emitter 4 box 1 1 1\n"
    "models shard.smf sliver.smf\n";

TEST(EffectText, EveryRendererAndTheSoundLoadAsTheEffectsTree) {
  std::unique_ptr<CEffect> e = built(kEveryRenderer);
  ASSERT_TRUE(e);
  EXPECT_FLOAT_EQ(e->duration, 1.0f);
  // The sound and the three systems are the effect's own children, each
  // system holding the modules written under it.
  ASSERT_EQ(e->childCount, 4);
  EXPECT_EQ(e->children[0]->getType(), ePyrelleModule_SoundEffect);
  const int renderers[3] = {ePyrelleModule_QuadRenderer, ePyrelleModule_StripRenderer, ePyrelleModule_ModelRenderer};
  // The module counts traced from the text: 7, 3 and 2.
  const int sizes[3] = {7, 3, 2};
  for (int s = 0; s < 3; ++s) {
    const CPyrelleModule* system = e->children[1 + s];
    ASSERT_EQ(system->getType(), ePyrelleModule_ParticleSystem);
    ASSERT_EQ(system->childCount, sizes[s]);
    // A burst loads as an emitter module, so every system begins with one.
    EXPECT_EQ(system->children[0]->getType(), ePyrelleModule_Emitter);
    // The renderer is the last module written under each system.
    EXPECT_EQ(system->children[sizes[s] - 1]->getType(), renderers[s]);
  }
}

// Without the effect's frame the particles would be born and drawn at the
// world's origin whatever the effect's placement.
TEST(EffectText, ModulesWorkInTheEffectsFrame) {
  std::unique_ptr<CEffect> e = built(kEveryRenderer);
  // The frame effect line gives every module a frame.
  for (int i = 0; i < e->moduleCount; ++i) EXPECT_NE(e->modules[i]->referenceFrame, nullptr) << i;
  // The same kind of modules without a frame line leave module 0 with none.
  std::unique_ptr<CEffect> noFrame = built("system\nemitter 5 point\nquads\n");
  EXPECT_EQ(noFrame->modules[0]->referenceFrame, nullptr);
}

TEST(EffectText, ABurstEmitsItsCountOnTheFirstFrame) {
  gPyrelle->init();
  std::unique_ptr<CEffect> e = built(kEveryRenderer);
  // The effect is cached before an instance is set up from it.
  e->cache();
  CEffectInstance instance;
  ASSERT_TRUE(e->setupEffectInstance(&instance));
  instance.state = CEffectInstance::eActive;
  // One step of 1/30 s; the burst's first number, 8, is the particle count afterward.
  e->process(1.0f / 30.0f, &instance);
  auto* system = static_cast<CParticleSystem*>(e->children[1]);
  EXPECT_EQ(system->getParticleCount(&instance), 8);
  instance.destroy();
}

TEST(EffectText, BrokenLinesAreRefusedWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"lifetime 1\n", "a particle module outside a system"},
      {"system\nlifetime nowhere\n", "'nowhere' is no variable"},
      {"var v vector 0 1 0\nsystem\nlifetime v\n", "'v' is not a float"},
      {"var c colour FFFFFFFF\nsystem\nvelocity c\n", "'c' is not a vector"},
      {"system\nemitter 5 star 2\n", "unknown shape"},
      {"system\nfade 0.5 FFFFFFFF 0.2 00FFFFFF\n", "rising times"},
      {"var a float 1\nvar a float 2\n", "named twice"},
      {"system\nquads texture\n", "options come in pairs"},
      {"system\n", "a particle system without modules"},
      {"system\nemitter 5 point\nframe effect\n", "the frame comes before the modules"},
  };
  // Each text must fail to build, and its error must contain the listed phrase.
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(buildEffectFromText(c.text, bytes, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace
