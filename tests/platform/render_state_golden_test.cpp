// Golden images of the render-state set-up: each combiner programme drawn by
// the software GPU on a small quad and compared, pixel by pixel at sample
// points, with its formula evaluated here. A failing case writes its frame
// as a PNG.

#include <algorithm>
#include <cmath>
#include <functional>

#include "host/vi/vi.h"
#include "render_state_test_fixture.h"

namespace {

struct Col {
  float r, g, b, a;
};
Col operator*(Col x, Col y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
Col operator*(Col x, float k) { return {x.r * k, x.g * k, x.b * k, x.a * k}; }
Col operator+(Col x, Col y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
Col grey(float v) { return {v, v, v, 1}; }
Col rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }

constexpr int kSize = 64;  // the viewport: x, y in -1..1 over 64 pixels; the quad covers -0.5..0.5

class RenderStateGolden : public RenderStateTest {
 protected:
  void SetUp() override {
    RenderStateTest::SetUp();
    Mtx44 m;
    C_MTXOrtho(m, 1, -1, -1, 1, 0.1f, 100.0f);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, kSize, kSize, 0, 1);
    GXSetScissor(0, 0, kSize, kSize);
    GXSetCullMode(GX_CULL_NONE);
    std::vector<uint8_t> xfb(640 * 480 * 2);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXCopyDisp(xfb.data(), true);
    GXDrawDone();
    // A dim ambient and one grey light tilted 37 degrees: N.L = 0.8 on the quad.
    APIDLLsetAmbientLightColor(0.2f, 0.2f, 0.2f);
    APIDLLsetSelfIlluminationColor(0, 0, 0);
    APIDLLsetLightColor(0, 0.5f, 0.5f, 0.5f);
    CMini3D::iLightDir[0][1] = 0.6f;
    CMini3D::iLightDir[0][2] = -0.8f;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(kSize * kSize * 4);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kSize + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      if (hostWritePNG(path.c_str(), rgba.data(), kSize, kSize)) ADD_FAILURE() << "frame written to " << path;
    }
    RenderStateTest::TearDown();
  }

  // The lit colour of channel 0 on the quad: ambient 51 plus the grey light (127) x 0.8.
  static Col litColour() { return grey(std::min(1.0f, (51.0f + 127.0f * 0.8f) / 255.0f)); }

  static SFakeTexture* quadTexture(RenderStateGolden* self, uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11) {
    static uint32_t c[4];
    c[0] = c00; c[1] = c10; c[2] = c01; c[3] = c11;
    return self->texture(2, 2, [](int x, int y) { return c[y * 2 + x]; });
  }
  // Nearest texel of `t` at (s, t), clamped.
  static Col sample(const SFakeTexture* t, float s, float tc) {
    int x = std::clamp(int(std::floor(s * t->width)), 0, t->width - 1);
    int y = std::clamp(int(std::floor(tc * t->height)), 0, t->height - 1);
    const uint8_t* p = &t->rgba[(size_t(y) * t->width + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  }

  // One quad at z = -1 from (-0.5, 0.5) to (0.5, -0.5); uv0 (0, 0) at the top left.
  // `vertex` writes the attributes after the position for corner (x, y).
  static void quad(GXVtxFmt fmt, const std::function<void(float x, float y)>& vertex) {
    const float xs[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, ys[4] = {0.5f, 0.5f, -0.5f, -0.5f};
    GXBegin(GX_QUADS, fmt, 4);
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], -1.0f);
      vertex(xs[i], ys[i]);
    }
    GXEnd();
    GXDrawDone();
  }
  static void litQuad() {  // type 0: normal, uv0
    quad(GX_VTXFMT0, [](float x, float y) {
      GXNormal3f32(0, 0, 1);
      GXTexCoord2f32(x + 0.5f, 0.5f - y);
    });
  }

  // Compares the pixels at the quadrant centres (and two more) with want(x, y, s, t).
  void expectFrame(const std::function<Col(float x, float y, float s, float t)>& want, int tol = 6) {
    for (int py : {20, 26, 38, 44})
      for (int px : {20, 26, 38, 44}) {
        float x = -1.0f + (px + 0.5f) * 2.0f / kSize, y = 1.0f - (py + 0.5f) * 2.0f / kSize;
        Col c = want(x, y, x + 0.5f, 0.5f - y);
        auto byte = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        uint32_t got = hostGXEfbColor(uint32_t(px), uint32_t(py));
        int gr = int(got >> 24), gg = int(got >> 16 & 255), gb = int(got >> 8 & 255);
        EXPECT_TRUE(std::abs(gr - byte(c.r)) <= tol && std::abs(gg - byte(c.g)) <= tol &&
                    std::abs(gb - byte(c.b)) <= tol)
            << "pixel (" << px << "," << py << ") is " << gr << "," << gg << "," << gb << " want " << byte(c.r)
            << "," << byte(c.g) << "," << byte(c.b);
      }
  }
};

TEST_F(RenderStateGolden, Specular) {
  lightOn(0);
  APIDLLsetMaxSpecularPower(4.0f);
  SFakeTexture* base = quadTexture(this, 0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0x808080FFu);
  SFakeTexture* specularMap = quadTexture(this, 0x404040FFu, 0xFFFFFFFFu, 0x000000FFu, 0x802040FFu);
  want(0, base);
  want(6, specularMap);
  setRenderStates(0, eWiiVertexLit, nullptr);
  litQuad();
  // Half-angle of the light and the viewer: N.H^2 = 0.9; shininess 4 gives
  // 0.9 / (2 - 0.9) of the light's 127.
  float specular = 127.0f / 255.0f * 0.9f / 1.1f;
  expectFrame([&](float, float, float s, float t) {
    return sample(base, s, t) * litColour() + sample(specularMap, s, t) * grey(specular) * 2.0f;
  });
}

TEST_F(RenderStateGolden, Glow) {
  lightOn(0);
  glowStrength = 128;
  SFakeTexture* base = quadTexture(this, 0x804020FFu, 0x204080FFu, 0xFFFFFFFFu, 0x000000FFu);
  SFakeTexture* glow = quadTexture(this, 0x000000FFu, 0x606060FFu, 0x2080C0FFu, 0xFF0000FFu);
  want(0, base);
  want(10, glow);
  setRenderStates(0, eWiiVertexLit, nullptr);
  litQuad();
  expectFrame([&](float, float, float s, float t) {
    return sample(base, s, t) * litColour() + sample(glow, s, t) * (128.0f / 255.0f);
  });
}

TEST_F(RenderStateGolden, Detail) {
  // Vertex colour (200, 150, 100, 128); the detail layer's alpha times the
  // vertex alpha blends it over the base; the vertex colour lights the result.
  SFakeTexture* base = quadTexture(this, 0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu);
  SFakeTexture* detail = quadTexture(this, 0xFFFFFFFFu, 0x000000FFu, 0x808080FFu, 0xFFFF0000u);
  want(0, base);
  want(12, detail);
  setRenderStates(0, eWiiVertexColored, nullptr);
  quad(GX_VTXFMT0, [](float x, float y) {
    GXColor4u8(200, 150, 100, 128);
    GXTexCoord2f32(x + 0.5f, 0.5f - y);
  });
  expectFrame([&](float, float, float s, float t) {
    Col d = sample(detail, s, t);
    float w = d.a * 128.0f / 255.0f;
    return (sample(base, s, t) * (1 - w) + d * w) * rgb(200, 150, 100);
  });
}

TEST_F(RenderStateGolden, LightMap) {
  APIDLLsetMultiTextureBlend(59);
  SFakeTexture* base = quadTexture(this, 0x806040FFu, 0x408060FFu, 0x604080FFu, 0x202020FFu);
  SFakeTexture* lightMap = quadTexture(this, 0xFFFFFFFFu, 0x808080FFu, 0x40C0FFFFu, 0x000000FFu);
  want(0, base);
  want(3, lightMap);
  SGCPacketHeader h;
  h.vertexDataFlags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0 | kVtxFlagLightMapUV;
  h.vertexFormat = 7;
  h.posFracBits = h.uv0FracBits = h.uv1FracBits = -1;
  setRenderStates(0, eWiiVertexPacket, &h);
  quad(GX_VTXFMT7, [](float x, float y) {
    GXNormal3s8(0, 0, 64);
    GXTexCoord2f32(x + 0.5f, 0.5f - y);
    GXTexCoord2f32(0.5f - x, 0.5f - y);  // the light map mirrored left to right
  });
  expectFrame([&](float, float, float s, float t) {
    return sample(base, s, t) * sample(lightMap, 1.0f - s, t) * 2.0f;
  });
}

TEST_F(RenderStateGolden, Gobo) {
  // The projected light texture, through the object-to-light matrix:
  // s = 0.5 - y, t = x + 0.5 (a quarter turn of the base's mapping).
  APIDLLsetMultiTextureBlend(1);
  float (&m)[4][4] = objectToLight();
  std::memset(m, 0, sizeof m);
  m[1][0] = -1.0f; m[3][0] = 0.5f;
  m[0][1] = 1.0f; m[3][1] = 0.5f;
  m[3][3] = 1.0f;
  SFakeTexture* base = quadTexture(this, 0xFF8040FFu, 0x80FF40FFu, 0x4080FFFFu, 0xFFFFFFFFu);
  SFakeTexture* gobo = quadTexture(this, 0xFFFFFFFFu, 0x000000FFu, 0x808080FFu, 0xFF0000FFu);
  want(0, base);
  want(35, gobo);
  setRenderStates(0, eWiiVertexLit, nullptr);
  litQuad();
  expectFrame([&](float x, float y, float s, float t) {
    return sample(base, s, t) * sample(gobo, 0.5f - y, x + 0.5f);
  });
}

TEST_F(RenderStateGolden, OmniLight) {
  // White omni light one unit in front of the quad's plane at z = -1: every
  // corner sees it at N.L = 2 / sqrt(4.5); the combiner subtracts 255/16.
  APIDLLsetMultiTextureBlend(3);
  APIDLLsetOmniLight(10.0f, 1.0f, 1.0f, 1.0f);
  CMini3D::bOmniPos[2] = 1.0f;
  SFakeTexture* base = quadTexture(this, 0xFF8040FFu, 0x80FF40FFu, 0x4080FFFFu, 0xFFFFFFFFu);
  want(0, base);
  setRenderStates(0, eWiiVertexLit, nullptr);
  litQuad();
  float light = (255.0f * 2.0f / std::sqrt(4.5f) - 15.0f) / 255.0f;
  expectFrame([&](float, float, float s, float t) { return sample(base, s, t) * grey(light); });
}

TEST_F(RenderStateGolden, EmbossBump) {
  // Height rising along s in 16 steps; the light leans along the tangent, so
  // the emboss shift (0.25 x the light's tangent component) moves the second
  // height look-up and the base colour is scaled by 1 + h(uv) - h(uv shifted).
  lightOn(0);
  materialEmbossTexelOffset = 0.25f;
  CMini3D::iLightDir[0][0] = 0.6f;
  CMini3D::iLightDir[0][1] = 0.0f;
  CMini3D::iLightDir[0][2] = -0.8f;
  SFakeTexture* base = texture(2, 2, [](int, int) { return 0xFFFFFFFFu; });
  SFakeTexture* height = texture(16, 1, [](int x, int) {
    uint32_t v = uint32_t(x * 16);
    return v << 24 | v << 16 | v << 8 | 255u;
  });
  want(0, base);
  want(1, height);
  SGCPacketHeader h;
  h.vertexDataFlags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0 | kVtxFlagNBT;
  h.vertexFormat = 7;
  h.posFracBits = h.uv0FracBits = -1;
  setRenderStates(0, eWiiVertexPacket, &h);
  EXPECT_EQ(texCoordGenCount, 3);  // base and height differ in size: two uv generators, then the offset
  quad(GX_VTXFMT7, [](float x, float y) {
    GXNormal3s8(0, 0, 64);   // normal
    GXNormal3s8(0, -64, 0);  // binormal: t grows downwards
    GXNormal3s8(64, 0, 0);   // tangent
    GXTexCoord2f32(x + 0.5f, 0.5f - y);
  });
  // The light direction from the surface is (-0.6, 0, 0.8): the shift in s is -0.15.
  expectFrame([&](float, float, float s, float t) {
    float hgt = sample(height, s, t).r, shifted = sample(height, s - 0.15f, t).r;
    return litColour() * (1.0f + hgt - shifted);
  });
}

TEST_F(RenderStateGolden, SphereMap) {
  // Lighting off: the material colour lights the base; the normal picks the
  // sphere-map texel (s = 0.5 nx + 0.5, t = 0.5 - 0.5 ny).
  APIDLLenableLighting(0);
  APIDLLsetConstantColor(1.0f, 100.0f / 255.0f, 150.0f / 255.0f, 200.0f / 255.0f);
  SFakeTexture* base = quadTexture(this, 0xFFFFFFFFu, 0x808080FFu, 0xFF0000FFu, 0x00FF00FFu);
  SFakeTexture* env = quadTexture(this, 0x200000FFu, 0x002000FFu, 0x000040FFu, 0x404040FFu);
  want(0, base);
  want(39, env);
  setRenderStates(0, eWiiVertexLit, nullptr);
  quad(GX_VTXFMT0, [](float x, float y) {
    GXNormal3f32(x, y, 0.7f);
    GXTexCoord2f32(x + 0.5f, 0.5f - y);
  });
  expectFrame([&](float x, float y, float s, float t) {
    return sample(base, s, t) * rgb(100, 150, 200) + sample(env, 0.5f * x + 0.5f, 0.5f - 0.5f * y);
  });
}

TEST_F(RenderStateGolden, PlanarReflection) {
  // Camera at the origin looking down -z: the reflection is projected from the
  // position, s = 0.5 x + 0.5 and t = 0.5 y + 0.5 at depth 1, scaled by the material.
  APIDLLenableLighting(0);
  APIDLLsetConstantColor(1.0f, 200.0f / 255.0f, 1.0f, 128.0f / 255.0f);
  SFakeTexture* base = quadTexture(this, 0x808080FFu, 0x404040FFu, 0xFF8000FFu, 0x0080FFFFu);
  SFakeTexture* refl = quadTexture(this, 0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu);
  want(0, base);
  want(33, refl);
  setRenderStates(0, eWiiVertexLit, nullptr);
  litQuad();
  Col k0 = rgb(200, 255, 128);
  expectFrame([&](float x, float y, float s, float t) {
    return sample(base, s, t) * k0 + k0 * sample(refl, 0.5f * x + 0.5f, 0.5f * y + 0.5f);
  });
}

}  // namespace
