// Streamed cinematics built from the disc's text load through the engine's
// header reader with their elements, frames and rate; every frame between
// two keys is interpolated, and broken text is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "framework/streaming_cinemat.h"
#include "tools/disc_media_builder.h"

namespace {

const char* const kFlyby =
    "fps 30\n"
    "frames 31\n"
    "element camera\n"
    "element Dancer\n"
    "key camera 0 0 5 -10 0 0 0\n"
    "key camera 30 30 5 -10 0 90 0\n"
    "fov 0 36\n"
    "key Dancer 10 1 0 2 0 0 0\n";

TEST(CinematText, LoadsThroughTheHeaderReader) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(buildCinematFromText(kFlyby, bytes, error)) << error;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CStreamingCinemat cinemat;
  char why[kCinematErrorSize] = "";
  ASSERT_TRUE(cinemat.loadHeader(in, why, "flyby.cinemat")) << why;
  EXPECT_EQ(cinemat.frameCount, 31);
  EXPECT_FLOAT_EQ(cinemat.framesPerSecond, 30.0f);
  EXPECT_FLOAT_EQ(cinemat.duration(), 1.0f);
  ASSERT_EQ(cinemat.elements.n(), 2);
  // Every frame is there: a version-10 frame is 24 bytes, then per element
  // its root sample, the camera's 68 bytes before its own.
  EXPECT_EQ(bytes.size(), size_t(cinemat.headerSize) + 31u * (24u + 68u + 20u + 20u));
}

float floatAt(const std::vector<uint8_t>& b, size_t at) {
  float f;
  std::memcpy(&f, b.data() + at, 4);
  return f;
}

TEST(CinematText, FramesBetweenKeysAreInterpolatedAndHeldPastThem) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(buildCinematFromText(kFlyby, bytes, error)) << error;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CStreamingCinemat cinemat;
  char why[kCinematErrorSize] = "";
  ASSERT_TRUE(cinemat.loadHeader(in, why, "flyby.cinemat"));
  const size_t frameSize = 24 + 68 + 20 + 20;
  auto frame = [&](int k) { return size_t(cinemat.headerSize) + size_t(k) * frameSize; };
  // Frame 15: the camera half way (x 15), its focal value 36 / 18 x 2048.
  EXPECT_FLOAT_EQ(floatAt(bytes, frame(15) + 24 + 68), 15.0f);
  EXPECT_EQ(bytes[frame(15) + 24] | bytes[frame(15) + 25] << 8, 4096);
  // The dancer's one key holds before and after it.
  EXPECT_FLOAT_EQ(floatAt(bytes, frame(0) + 24 + 68 + 20), 1.0f);
  EXPECT_FLOAT_EQ(floatAt(bytes, frame(30) + 24 + 68 + 20 + 8), 2.0f);
}

TEST(CinematText, BrokenTextIsRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"fps 30\nelement camera\nkey camera 0 0 0 0 0 0 0\n", "\"frames\""},
      {"frames 10\n", "no element"},
      {"frames 10\nelement camera\n", "has no key"},
      {"frames 10\nelement camera\nkey camera 10 0 0 0 0 0 0\n", "past the last frame"},
      {"frames 10\nelement camera\nkey camera 5 0 0 0 0 0 0\nkey camera 5 0 0 0 0 0 0\n", "frames must rise"},
      {"frames 10\nkey camera 0 0 0 0 0 0 0\n", "no such element"},
      {"frames 10\nelement camera\nelement camera\n", "named twice"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(buildCinematFromText(c.text, bytes, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace
