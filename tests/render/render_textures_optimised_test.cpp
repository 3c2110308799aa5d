// Optimised texture files: payload sizes, the stream form and the two calls
// of the asynchronous form.

#include <cstring>
#include <string>
#include <vector>

#include "core/async_load_manager.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/gx/gx.h"
#include "host/gx/mtx.h"
#include "host/os/os_fatal.h"
#include "render/optimised_texture.h"
#include "platform/render_textures.h"
#include "render/render_records.h"
#include "platform/render_fixture.h"
#include "tools/texture_writer.h"

namespace {

// Carries the fatal report's text out of the exit hook, so a test can read it and go on.
struct HostExitCalled {
  std::string text;
};
// Installed as the host exit hook: throwing unwinds the failing call back to the test's catch
// instead of ending the process. A null text becomes "".
[[noreturn]] void throwingExit(int, const char* text) { throw HostExitCalled{text ? text : ""}; }

// Each test starts with the screen set up, and TearDown frees every texture slot so handles do not
// carry over into the next test.
class OptimisedTextureTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
  }
  void TearDown() override {
    freeAllTextureSlots();
    RenderDeviceTest::TearDown();
  }
};

// Type, width, height and mip count go in their aggregate positions; the remaining fields are
// zero.
SAPITextureFormat format(int type, int w, int h, int mips) { return SAPITextureFormat{type, w, h, 0, mips, 0.0f, 0}; }

}  // namespace

TEST_F(OptimisedTextureTest, PayloadSizesPerType) {
  // kTexGCPaletted4 at 4 x 4 gives 40: the 32-byte palette seen in the request test below, plus 16
  // texels at half a byte each.
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTexGCPaletted24, 64, 64, 6)), 5973);
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTexGCCompressed, 128, 32, 3)), 2720);
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTexGCPaletted4, 4, 4, 0)), 40);
  // kTex32Bit has no optimised form, so its payload size is 0.
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTex32Bit, 4, 4, 0)), 0);
}

TEST_F(OptimisedTextureTest, StreamPayloadIsUploadedUnchanged) {
  // A 16x16 RGBA8 image in the GPU's tiles, from the texture writer.
  std::vector<uint8_t> rgba(16 * 16 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
  const std::vector<uint8_t> payload = encodeMipChain(rgba, 16, 16, 0, GX_TF_RGBA8);
  const SAPITextureFormat f = format(kTexGC32Bit, 16, 16, 0);
  // The writer's tiled bytes must be exactly as long as the size the loader expects, or the upload
  // below would compare against the wrong length.
  ASSERT_EQ(int(payload.size()), optimizedTexturePayloadSize(f));
  const int handle = APIDLLallocateTexture(&f, false);
  CInStreamMemory stream(payload.data(), int(payload.size()));
  loadOptimizedTextureGC(handle, f, stream, f.type);
  EXPECT_EQ(std::memcmp(textureList[handle].texels, payload.data(), payload.size()), 0);

  // A type without the optimised form reads nothing and leaves the slot.
  CInStreamMemory untouched(payload.data(), int(payload.size()));
  // The type argument differs from f.type, so no bytes are taken; tell() staying at 0 proves the
  // stream was not advanced.
  loadOptimizedTextureGC(handle, f, untouched, kTex32Bit);
  EXPECT_EQ(untouched.tell(), 0);

  // 100 bytes is short of the 1024-byte payload (16 x 16 x 4), so the load must end in the fatal
  // report.
  CInStreamMemory shortStream(payload.data(), 100);
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string text;
  try {
    loadOptimizedTextureGC(handle, f, shortStream, f.type);
  } catch (const HostExitCalled& e) {
    text = e.text;
  }
  // Restoring the hook and clearing gtfoCalled keeps the fatal state from leaking into the
  // fixture's TearDown and later tests.
  hostSetExitHook(previous);
  gtfoCalled = 0;
  EXPECT_NE(text.find("Unable to read optimized texture."), std::string::npos);
}

// The request form takes two calls. The first sets destination and size: 64 bytes, a 32-byte
// palette plus 8 x 8 texels at half a byte each. The second, once the bytes are in place, uploads
// palette and texels.
TEST_F(OptimisedTextureTest, RequestFormAsksForThePayloadThenUploadsIt) {
  const SAPITextureFormat f = format(kTexGCPaletted4, 8, 8, 0);
  std::vector<uint8_t> payload(32 + 32);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i + 1);
  const int handle = APIDLLallocateTexture(&f, false);
  SAsyncLoadRequest request;
  loadOptimizedTextureGC(handle, f, request, f.type);
  ASSERT_NE(request.destination, nullptr);
  EXPECT_EQ(request.size, 64);
  std::memcpy(request.destination, payload.data(), payload.size());  // what the loader reads in
  loadOptimizedTextureGC(handle, f, request, f.type);
  const CTexture& t = textureList[handle];
  EXPECT_EQ(std::memcmp(t.palette, payload.data(), 32), 0);
  EXPECT_EQ(std::memcmp(t.texels, payload.data() + 32, 32), 0);
}

// A texture file's mip chain, loaded through the optimised path into a slot
// and bound by the slot's own load, draws every level: the back end's packed
// levels are where the GPU looks for them, down to the 2 x 2 level of a 4-bit
// texture (smaller than its 8 x 8 tile).
TEST_F(OptimisedTextureTest, EveryLevelOfALoadedMipChainDraws) {
  // Three mips give four levels: 16, 8, 4 and 2 texels square.
  const int w = 16, h = 16, mips = 3;
  const SAPITextureFormat f = format(kTexGCPaletted4, w, h, mips);
  std::vector<std::vector<uint8_t>> levels;
  for (int l = 0; l <= mips; ++l) {
    std::vector<uint8_t> lv;
    for (int y = 0; y < h >> l; ++y)
      for (int x = 0; x < w >> l; ++x) lv.push_back(uint8_t((x * 5 + y * 3 + l * 7) & 15));
    levels.push_back(lv);
  }
  std::vector<uint8_t> payload;
  for (int i = 0; i < 16; ++i) {  // opaque RGB5A3 entries, distinct
    const uint16_t e = packRGB5A3(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8), 255);
    payload.push_back(uint8_t(e >> 8));
    payload.push_back(uint8_t(e));
  }
  // The writer packs all levels into the tiled layout that follows the palette in the payload.
  const std::vector<uint8_t> texels = encodeMipLevels(levels, w, h, GX_TF_CI4);
  payload.insert(payload.end(), texels.begin(), texels.end());
  ASSERT_EQ(int(payload.size()), optimizedTexturePayloadSize(f));
  const int handle = APIDLLallocateTexture(&f, false);
  CInStreamMemory stream(payload.data(), int(payload.size()));
  loadOptimizedTextureGC(handle, f, stream, f.type);
  // Binds the slot through its own load, with clamped wrap, the path the test means to check.
  textureList[handle].load(0, 0, GX_CLAMP, GX_CLAMP);

  Mtx44 m;
  C_MTXOrtho(m, 0, 480, 0, 640, 0, 16777215.0f);
  GXSetProjection(m, GX_ORTHOGRAPHIC);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(false, GX_ALWAYS, false);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
  GXSetCurrentMtx(GX_PNMTX0);
  Mtx id;
  PSMTXIdentity(id);
  GXLoadPosMtxImm(id, GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR_NULL);
  GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // The stage passes the texture's colour and alpha through unchanged, so each EFB pixel should
  // equal its palette entry.
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetColorUpdate(true);
  // Each level is drawn as a quad of w >> l pixels spanning the whole texture, one texel per pixel
  // at that level. Quads sit side by side with a 2-pixel gap: at x = 0, 18, 28 and 34.
  int x0 = 0;
  for (int l = 0; l <= mips; ++l) {
    const float s = float(w >> l);
    GXBegin(GX_QUADS, GX_VTXFMT7, 4);
    GXPosition3f32(float(x0), 0, 0); GXTexCoord2f32(0, 0);
    GXPosition3f32(float(x0) + s, 0, 0); GXTexCoord2f32(1, 0);
    GXPosition3f32(float(x0) + s, s, 0); GXTexCoord2f32(1, 1);
    GXPosition3f32(float(x0), s, 0); GXTexCoord2f32(0, 1);
    GXEnd();
    x0 += (w >> l) + 2;
  }
  GXDrawDone();
  x0 = 0;
  int bad = 0;
  for (int l = 0; l <= mips; ++l) {
    for (int y = 0; y < h >> l; ++y)
      for (int x = 0; x < w >> l; ++x) {
        const uint8_t i = levels[size_t(l)][size_t(y * (w >> l) + x)];
        // The >> 8 drops the alpha byte on both sides, so only RGB is compared.
        const uint32_t want = unpackRGB5A3(uint16_t(payload[2 * i] << 8 | payload[2 * i + 1])) >> 8;
        const uint32_t got = hostGXEfbColor(uint32_t(x0 + x), uint32_t(y)) >> 8;
        // Every mismatch counts in bad, but only the first four are reported, which keeps the
        // failure output short.
        if (got != want && ++bad <= 4)
          ADD_FAILURE() << "level " << l << " texel (" << x << "," << y << ") is " << std::hex << got << " want "
                        << want;
      }
    x0 += (w >> l) + 2;
  }
  EXPECT_EQ(bad, 0);
}
