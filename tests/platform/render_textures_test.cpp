// Render back end textures: slot sizes by type, handles and stages, upload,
// the setClut palette, glow and sprites.

#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"
#include "render_api_setup.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "render/render_records.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "tools/tex_file_writer.h"
#include "tools/texture_writer.h"

namespace {

struct HostExitCalled {
  std::string text;
};
// The report's message line ("Msg: ...").
[[noreturn]] void throwingExit(int, const char* text) {
  std::string t = text ? text : "";
  if (t.rfind("Msg: ", 0) == 0) t = t.substr(5, t.find('\n') - 5);
  throw HostExitCalled{t};
}

class RenderTexturesTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    resetRenderApiForBackEnd();
    gtfoCalled = 0;
    previous_ = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  }
  void TearDown() override {
    hostSetExitHook(previous_);
    gtfoCalled = 0;
    freeAllTextureSlots();
    resetRenderApiForBackEnd();
    RenderDeviceTest::TearDown();
  }
  // The fatal report's text, or "" when the call returned.
  template <typename F>
  std::string fatalText(F f) {
    try {
      f();
    } catch (const HostExitCalled& e) {
      gtfoCalled = 0;
      return e.text;
    }
    return "";
  }
  HostExitHook previous_ = nullptr;
};

SAPITextureFormat format(int type, int w, int h, int mips) { return SAPITextureFormat{type, w, h, 0, mips, 0.0f, 0}; }

}  // namespace

TEST_F(RenderTexturesTest, SlotSizesFollowTheTypeTable) {
  struct Case {
    int type, w, h, mips;
    int dataSize, paletteSize;
  } cases[] = {
      {kTexGCPaletted24, 256, 256, 8, 87392, 512},   // 87,381 rounded up to 32
      {kTexGCCompressed, 4, 4, 0, 32, 0},            // base 8 bytes
      {kTexGC32Bit, 1024, 512, 0, 4 * 1024 * 512, 0},
      {kTexGCPaletted4, 4, 4, 0, 32, 32},
      {kTexGCGrayscaleAlpha8, 64, 32, 1, 4096 + 1024, 0},
      {kTexWiiCubeMap8888, 16, 16, 5, 24 * 16 * 16, 0},  // no mip levels
  };
  for (const Case& c : cases) {
    const SAPITextureFormat f = format(c.type, c.w, c.h, c.mips);
    const int handle = APIDLLallocateTexture(&f, false);
    ASSERT_GE(handle, 1);
    const CTexture& t = textureList[handle];
    EXPECT_EQ(t.dataSize, c.dataSize) << c.type;
    EXPECT_EQ(t.paletteSize, c.paletteSize) << c.type;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.texels) % 64, 0u);
    EXPECT_EQ(t.mipLevels, c.type == kTexWiiCubeMap8888 ? 0 : c.mips);
    EXPECT_EQ(APIDLLfreeTexture(handle), 1);
  }
}

TEST_F(RenderTexturesTest, InvalidSizesAndTypesStopTheProgram) {
  for (auto [w, h] : {std::pair{2048, 16}, std::pair{100, 64}, std::pair{0, 8}}) {
    const SAPITextureFormat f = format(kTexGC32Bit, w, h, 0);
    EXPECT_EQ(fatalText([&] { APIDLLallocateTexture(&f, false); }),
              "CTexture::allocate - invalid texture size " + std::to_string(w) + "x" + std::to_string(h) + "!");
  }
  const SAPITextureFormat f565 = format(kTex565, 8, 8, 0);
  EXPECT_EQ(fatalText([&] { APIDLLallocateTexture(&f565, false); }),
            "APIDLLallocateTexture : Unsupported texture format 4!");
}

TEST_F(RenderTexturesTest, HandlesAndStagesOutOfRangeAreRefused) {
  const SAPITextureFormat f = format(kTexGC32Bit, 8, 8, 0);
  const int handle = APIDLLallocateTexture(&f, false);
  ASSERT_EQ(APIDLLselectTexture(handle, 0), 1);
  EXPECT_EQ(desiredTexture[0], &textureList[handle]);
  EXPECT_EQ(APIDLLselectTexture(768, 0), 0);
  EXPECT_EQ(APIDLLselectTexture(handle, 40), 0);
  EXPECT_EQ(APIDLLselectTexture(handle, 2), 0);  // a stage without a texture map
  EXPECT_EQ(desiredTexture[0], &textureList[handle]);
  EXPECT_EQ(APIDLLfreeTexture(768), 0);
  EXPECT_EQ(APIDLLfreeTexture(handle), 1);
  EXPECT_EQ(desiredTexture[0], nullptr);  // freeing forgets it on every stage
}

TEST_F(RenderTexturesTest, UnregisteredSlotStaysTakenUntilFreed) {
  const SAPITextureFormat f = format(kTexGCPaletted32, 8, 8, 0);
  const int handle = APIDLLallocateTexture(&f, true);
  EXPECT_EQ(textureList[handle].texels, nullptr);
  std::vector<uint8_t> memory(512 + 64);
  EXPECT_EQ(APIDLLregisterTexture(handle, memory.data()), 1);
  EXPECT_EQ(textureList[handle].palette, memory.data());
  EXPECT_EQ(textureList[handle].texels, memory.data() + 512);
  EXPECT_EQ(textureList[handle].owned, 0);
  EXPECT_EQ(APIDLLunregisterTexture(handle), 0);
  EXPECT_EQ(textureList[handle].texels, nullptr);
  EXPECT_NE(APIDLLallocateTexture(&f, true), handle);
  APIDLLfreeTexture(handle);
  EXPECT_EQ(APIDLLallocateTexture(&f, true), handle);
}

TEST_F(RenderTexturesTest, UploadCopiesThePayloadAndZeroesTheRounding) {
  // A 4x4 CMPR texture: an 8-byte payload in a 32-byte slot.
  const SAPITextureFormat f = format(kTexGCCompressed, 4, 4, 0);
  const int handle = APIDLLallocateTexture(&f, false);
  CTexture& t = textureList[handle];
  std::memset(t.texels, 0xAB, size_t(t.dataSize));
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8};  // exactly the payload: ASan sees any over-read
  SAPITexture texture{};
  static_cast<SAPITextureFormat&>(texture) = f;
  texture.texels = const_cast<uint8_t*>(payload.data());
  desiredTexture[0] = &t;
  APIDLLuploadTexture(handle, &texture);
  EXPECT_EQ(std::memcmp(t.texels, payload.data(), 8), 0);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(t.texels[i], 0) << i;
  EXPECT_EQ(desiredTexture[0], nullptr);  // the upload forgets it so it is loaded again

  texture.texels = nullptr;
  EXPECT_EQ(fatalText([&] { APIDLLuploadTexture(handle, &texture); }), "CTexture::upload - no texture data!");
  const SAPITextureFormat paletted = format(kTexPaletted24, 8, 8, 0);
  const int other = APIDLLallocateTexture(&paletted, false);
  texture.texels = const_cast<uint8_t*>(payload.data());
  EXPECT_EQ(fatalText([&] { APIDLLuploadTexture(other, &texture); }), "Invalid texture type.");
}

// The render API sizes a thin texture's levels by area (8 x 1 with two more
// levels: 8 + 2 + 0 texels, 40 bytes of type 3), where the slot's layout keeps
// a quarter of each level's bytes (32 + 8 + 2): the upload copies what the
// caller's texels hold and zeroes the rest, never reading past them.
TEST_F(RenderTexturesTest, AThinMipChainCopiesWhatItsTexelsHoldAndZeroesTheRest) {
  const SAPITextureFormat f = format(kTex32Bit, 8, 1, 2);
  ASSERT_EQ(f.getTexelSizeInBytes(), 40);
  const int handle = APIDLLallocateTexture(&f, false);
  CTexture& t = textureList[handle];
  ASSERT_EQ(t.dataSize, 64);
  std::memset(t.texels, 0xAB, size_t(t.dataSize));
  std::vector<uint8_t> source(40);  // exactly the texels: ASan sees any over-read
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i + 1);
  SAPITexture texture{};
  static_cast<SAPITextureFormat&>(texture) = f;
  texture.texels = source.data();
  APIDLLuploadTexture(handle, &texture);
  EXPECT_EQ(std::memcmp(t.texels, source.data(), source.size()), 0);
  for (int i = 40; i < t.dataSize; ++i) EXPECT_EQ(t.texels[i], 0) << i;

  // The same texture written as a ".tex" chunk (the area-sized levels) and
  // loaded through the texture cache.
  STexFileHeader h;
  h.type = kTex32Bit;
  h.width = 8;
  h.height = 1;
  h.mipCount = 2;
  std::vector<uint8_t> rgba(8 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(0x10 + i);
  const std::vector<uint8_t> chunk = writeTexFile(h, texPayload32Bit(rgba, 8, 1, 2));
  ASSERT_EQ(chunk.size(), 24u + 28u + 40u);
  CInStreamMemory in(chunk.data(), int(chunk.size()));
  cacheOptimizedTexture("thin", false, in);
  textureStruct thin;
  std::strcpy(thin.name, "thin");
  ASSERT_TRUE(CMini3D::isTextureInCache(&thin));
  SAPITextureFormat loaded{};
  ASSERT_TRUE(CMini3D::getTextureFormat(&thin, &loaded));
  EXPECT_EQ(loaded.width, 8);
  EXPECT_EQ(loaded.height, 1);
  const CTexture& slot = textureList[slotList[thin.slot].hwHandle];
  EXPECT_EQ(std::memcmp(slot.texels, chunk.data() + 52, 40), 0);
  for (int i = 40; i < slot.dataSize; ++i) EXPECT_EQ(slot.texels[i], 0) << i;
}

// A texture freed right after a quad that shows it was sent: the GPU still
// has the quad in its queue, so freeing waits for it (a GPU run by hand lets
// that run come after the free, where the texels would be gone).
TEST_F(RenderTexturesTest, FreeingATextureWaitsForTheGpuToReadIt) {
  hostGXSetGpuMode(kGXGpuManual);
  ASSERT_EQ(setupScreen(), 1);
  std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
  SAPITexture t{};
  t.type = kTexGC32Bit;
  t.width = t.height = 8;
  t.texels = white.data();
  const int handle = APIDLLallocateTexture(&t, false);
  APIDLLuploadTexture(handle, &t);
  APIDLLclear(3, 0xFF000000u);
  APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
  setRenderStates(0, eWiiVertexColored, nullptr);
  renderQuad(0.0f, 0.0f, 64.0f, 64.0f, 0.5f * zMax, 0.0f, 0.0f, 1.0f, 1.0f, &textureList[handle]);
  EXPECT_EQ(APIDLLfreeTexture(handle), 1);
  APIDLLfinishDMA();
  EXPECT_EQ(hostGXEfbColor(32, 28) >> 8, 0xFFFFFFu);
  hostGXSetGpuMode(kGXGpuThread);
}

TEST_F(RenderTexturesTest, SetClutMakesOpaqueRGB5A3OrTransparentZero) {
  uint32_t colours[16] = {0x00FFFFFFu, 0x01FF0000u, 0xFF00FF00u, 0x800000FFu};
  EXPECT_EQ(APIDLLsetClut(16, 0, colours), 1);
  const uint8_t* slot = reinterpret_cast<const uint8_t*>(temporaryTLUT[0]);
  auto entry = [&](int i) { return uint16_t(slot[2 * i] << 8 | slot[2 * i + 1]); };
  EXPECT_EQ(entry(0), 0x0000);
  EXPECT_EQ(entry(1), 0xFC00);
  EXPECT_EQ(entry(2), 0x83E0);
  EXPECT_EQ(entry(3), 0x801F);
  EXPECT_EQ(hostGXGetState().tlut[0].entries, 16);
  EXPECT_EQ(hostGXGetState().tlut[0].format, GX_TL_RGB5A3);
  EXPECT_EQ(fatalText([] { APIDLLsetClut(16, 0, nullptr); }), "Palette not supplied for setClut()");
}

TEST_F(RenderTexturesTest, GlowIsClampedAndTruncated) {
  for (auto [in, out] : {std::pair{1.5f, 255}, std::pair{-1.0f, 0}, std::pair{0.5f, 127}}) {
    APIDLLsetGlow(in);
    EXPECT_EQ(glowStrength, out) << in;
  }
  APIDLLsetGlow(1.0f);
}

TEST_F(RenderTexturesTest, TextureMatricesSetAndReset) {
  const float m[8] = {2, 0, 0, 0.5f, 0, 3, 0, 0.25f};
  APIDLLsetTextureTransform(m, 1);
  EXPECT_EQ(texMat2x4[1][0][0], 2.0f);
  EXPECT_EQ(texMat2x4[1][1][3], 0.25f);
  APIDLLsetTextureTransform(nullptr, -1);
  EXPECT_EQ(texMat2x4[1][0][0], 1.0f);
  EXPECT_EQ(texMat2x4[1][1][3], 0.0f);
}
