// Optimised texture files: payload sizes, the stream form and the two calls
// of the asynchronous form.

#include <cstring>
#include <string>
#include <vector>

#include "core/async_load_manager.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"
#include "platform/optimised_texture.h"
#include "platform/render_textures.h"
#include "render/render_records.h"
#include "render_fixture.h"
#include "tools/texture_writer.h"

namespace {

// Carries the fatal report's text out of the exit hook, so that a fatal stop unwinds back into the
// test instead of ending the process.
struct HostExitCalled {
  std::string text;
};
// A null text is turned into an empty string, so the caller can always search the result.
[[noreturn]] void throwingExit(int, const char* text) { throw HostExitCalled{text ? text : ""}; }

class OptimisedTextureTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
  }
  void TearDown() override {
    // Slots are freed before the base tear-down, so no allocation carries over into the next test.
    freeAllTextureSlots();
    RenderDeviceTest::TearDown();
  }
};

SAPITextureFormat format(int type, int w, int h, int mips) { return SAPITextureFormat{type, w, h, 0, mips, 0.0f, 0}; }

}  // namespace

TEST_F(OptimisedTextureTest, PayloadSizesPerType) {
  // For the 4x4 four-bit paletted texture, 40 bytes are 32 for the palette and 8 for sixteen
  // texels at half a byte each; kTex32Bit has no optimised form and gives 0.
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTexGCPaletted24, 64, 64, 6)), 5973);
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTexGCCompressed, 128, 32, 3)), 2720);
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTexGCPaletted4, 4, 4, 0)), 40);
  EXPECT_EQ(optimizedTexturePayloadSize(format(kTex32Bit, 4, 4, 0)), 0);
}

TEST_F(OptimisedTextureTest, StreamPayloadIsUploadedUnchanged) {
  // A 16x16 RGBA8 image in the GPU's tiles, from the texture writer.
  std::vector<uint8_t> rgba(16 * 16 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
  const std::vector<uint8_t> payload = encodeMipChain(rgba, 16, 16, 0, GX_TF_RGBA8, true);
  const SAPITextureFormat f = format(kTexGC32Bit, 16, 16, 0);
  // The writer's 16x16 RGBA8 chain of 1024 bytes must match the size the loader expects, or the
  // comparison below tests nothing.
  ASSERT_EQ(int(payload.size()), optimizedTexturePayloadSize(f));
  const int handle = APIDLLallocateTexture(&f, false);
  CInStreamMemory stream(payload.data(), int(payload.size()));
  loadOptimizedTextureGC(handle, f, stream, f.type);
  EXPECT_EQ(std::memcmp(textureList[handle].texels, payload.data(), payload.size()), 0);

  // A type without the optimised form reads nothing and leaves the slot.
  CInStreamMemory untouched(payload.data(), int(payload.size()));
  // The type passed as the last argument decides the path, so kTex32Bit skips reading even though
  // the format says kTexGC32Bit.
  loadOptimizedTextureGC(handle, f, untouched, kTex32Bit);
  EXPECT_EQ(untouched.tell(), 0);

  // A stream of 100 bytes is shorter than the payload, so the read fails and the fatal stop throws
  // through the hook.
  CInStreamMemory shortStream(payload.data(), 100);
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string text;
  try {
    loadOptimizedTextureGC(handle, f, shortStream, f.type);
  } catch (const HostExitCalled& e) {
    text = e.text;
  }
  // The hook and gtfoCalled are restored before the expectation, so a failure does not leave them
  // set for later tests.
  hostSetExitHook(previous);
  gtfoCalled = 0;
  EXPECT_NE(text.find("Unable to read optimized texture."), std::string::npos);
}

TEST_F(OptimisedTextureTest, RequestFormAsksForThePayloadThenUploadsIt) {
  const SAPITextureFormat f = format(kTexGCPaletted4, 8, 8, 0);
  std::vector<uint8_t> payload(32 + 32);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i + 1);
  const int handle = APIDLLallocateTexture(&f, false);
  SAsyncLoadRequest request;
  // The first call only fills in where and how much to read; the second call, made once the data
  // is in place, uploads it as 32 palette bytes followed by 32 texel bytes.
  loadOptimizedTextureGC(handle, f, request, f.type);
  ASSERT_NE(request.destination, nullptr);
  EXPECT_EQ(request.size, 64);
  std::memcpy(request.destination, payload.data(), payload.size());  // what the loader reads in
  loadOptimizedTextureGC(handle, f, request, f.type);
  const CTexture& t = textureList[handle];
  EXPECT_EQ(std::memcmp(t.palette, payload.data(), 32), 0);
  EXPECT_EQ(std::memcmp(t.texels, payload.data() + 32, 32), 0);
}
