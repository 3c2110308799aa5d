/*
 * Checks how the save banner and icon pictures are made. getTgaTexData searches a tagged file for
 * its texel block, and getARGBTexData turns a raw RGBA image into tiled RGB5A3 texels, checked
 * against the reference rgbaToRGB5A3Tiles. Eight-bit text is converted to UTF-8, and UTF-8 is
 * converted to UTF-16 one unit at a time. loadWiiSaveImages picks the tagged, raw or
 * language-specific file from a mounted test disc, or falls back to white pictures. Test files
 * come from buildTaggedTexture and buildRawImage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/message_table.h"
#include "host/disc_test_tree.h"
#include "platform/save_banner.h"
#include "tools/tga_writer.h"

namespace {

// Byte i is i*5+seed (mod 256), so payloads with different seeds differ and a test can tell which
// file was loaded.
std::vector<uint8_t> texels(int size, uint8_t seed) {
  std::vector<uint8_t> out(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) out[size_t(i)] = uint8_t(i * 5 + seed);
  return out;
}

// Passes out's size to getTgaTexData as the texel count wanted. The result is that count on
// success or -1 on failure.
int readTagged(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  CInStreamMemory stream(file.data(), int(file.size()));
  return getTgaTexData(stream, out.data(), int(out.size()));
}

// The texel block sits behind a block with 40 bytes and an empty one, so the reader has to walk
// past both.
TEST(SaveBannerTga, FindsTheTexelBlockBehindOthers) {
  std::vector<uint8_t> want = texels(kWiiSaveIconTextureSize, 1);
  std::vector<uint8_t> file = buildTaggedTexture(
      {{"nw4r_tfl", std::vector<uint8_t>(40, 9)}, {"pal", {}}, {"nw4r_txd", want}}, 100);
  std::vector<uint8_t> out(want.size());
  EXPECT_EQ(readTagged(file, out), kWiiSaveIconTextureSize);
  EXPECT_EQ(out, want);
}

// Each malformed file must give -1, not a partial read. The explicit third value in some blocks is
// the size written for that block (4, 0 or 0x01000000).
TEST(SaveBannerTga, BrokenFilesGiveMinusOne) {
  std::vector<uint8_t> out(64);
  std::vector<uint8_t> body(64, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"no texel block", buildTaggedTexture({{"nw4r_tfl", body}})},
      {"header cut short", std::vector<uint8_t>(37, 0)},
      {"offset past the end", buildTaggedTexture({{"nw4r_txd", body}}, 5000000)},
      {"block size below its header", buildTaggedTexture({{"other", body, 4}, {"nw4r_txd", body}})},
      {"block size zero", buildTaggedTexture({{"other", body, 0}, {"nw4r_txd", body}})},
      {"texels cut short", buildTaggedTexture({{"nw4r_txd", std::vector<uint8_t>(63, 1)}})},
      // A size of 16 MB or more runs into the tag's string: never the block.
      {"size runs into the tag", buildTaggedTexture({{"nw4r_txd", body, 0x01000000}})},
  };
  for (Case& c : cases) {
    // The file is cut to 100 bytes, so the offset 5000000 it names lies beyond its end.
    if (std::string(c.what) == "offset past the end") c.file.resize(100);
    EXPECT_EQ(readTagged(c.file, out), -1) << c.what;
  }
}

// Pixels are packed with red in the top byte and alpha in the bottom byte. Apart from the first
// two, x*5, y*3 and x^y fill red, green and blue, and alpha alternates 200 and 0 by column, so the
// converter sees many different values.
uint32_t mixedPixel(int x, int y) {
  if (x == 0 && y == 0) return 0xFF0000FF;     // opaque red
  if (x == 1 && y == 0) return 0xFFFFFF00;     // transparent white
  return uint32_t(x * 5) << 24 | uint32_t(y * 3) << 16 | uint32_t(x ^ y) << 8 | uint32_t(x & 1 ? 0 : 200);
}

TEST(SaveBannerRaw, ConvertsPixelsToTiledTexels) {
  for (auto [width, height, size] : {std::tuple{192, 64, kWiiSaveBannerTextureSize},
                                     std::tuple{48, 48, kWiiSaveIconTextureSize}}) {
    std::vector<uint8_t> raw = buildRawImage(width, height, mixedPixel);
    CInStreamMemory stream(raw.data(), int(raw.size()));
    std::vector<uint8_t> out(static_cast<size_t>(size));
    ASSERT_EQ(getARGBTexData(stream, out.data(), size), 0);
    // Opaque red becomes 0xFC00: the top bit is set and the five red bits are all ones. Pixels
    // (0,0) and (1,0) are the first two texels of the first tile.
    EXPECT_EQ(out[0] << 8 | out[1], 0xFC00);
    EXPECT_EQ(out[2] << 8 | out[3], 0x7FFF);
    EXPECT_EQ(out, rgbaToRGB5A3Tiles(raw, width, height));
  }
}

// One byte short of a 48x48 image fails for the icon size. A size of 100 matches neither picture
// and fails too.
TEST(SaveBannerRaw, ShortFilesAndOtherSizesFail) {
  std::vector<uint8_t> raw = buildRawImage(48, 48, mixedPixel);
  raw.pop_back();
  std::vector<uint8_t> out(kWiiSaveBannerTextureSize);
  CInStreamMemory shortStream(raw.data(), int(raw.size()));
  EXPECT_EQ(getARGBTexData(shortStream, out.data(), kWiiSaveIconTextureSize), -1);
  CInStreamMemory stream(raw.data(), int(raw.size()));
  EXPECT_EQ(getARGBTexData(stream, out.data(), 100), -1);
}

// Each high byte becomes two UTF-8 bytes, for example 0x99 to C2 99 and 0xE9 to C3 A9. A null
// input gives an empty string.
TEST(SaveBannerText, EightBitTextToUTF8) {
  EXPECT_STREQ(convertAsciiStringToUTF8String("Ab\x99\xE9"), "Ab\xC2\x99\xC3\xA9");
  EXPECT_STREQ(convertAsciiStringToUTF8String(nullptr), "");
  // 300 high bytes would need 600: cut before the character that overflows.
  std::string wide(300, '\xE9');
  const char* out = convertAsciiStringToUTF8String(wide.c_str());
  // 398 bytes is 199 whole two-byte characters, with no half character left at the end.
  EXPECT_EQ(std::strlen(out), size_t(398));
}

// Each call returns one UTF-16 unit and moves the cursor past the bytes it used. Every illegal or
// cut-short sequence gives 0x0041, the same unit as "A", and moves on by one byte.
TEST(SaveBannerText, UTF8ToUTF16) {
  struct Case {
    const char* bytes;
    uint16_t unit;
    int advance;
  } cases[] = {
      {"A", 0x0041, 1},
      {"\xC2\x99", 0x0099, 2},
      {"\xC3\xA9", 0x00E9, 2},
      {"\xE2\x84\xA2", 0x2122, 3},
      {"\xF0\x9F\x98\x80", 0xF600, 4},   // U+1F600 cut to 16 bits
      {"\xC0\x80", 0x0041, 1},           // overlong: illegal, one byte skipped
      {"\x80", 0x0041, 1},
      {"\xE2\x84", 0x0041, 1},           // cut short by the terminator
      {"\xFC\x80\x80\x80\x80\x80", 0x0041, 1},
  };
  for (const Case& c : cases) {
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(c.bytes);
    EXPECT_EQ(ConvertUTF8toUTF16(cursor), c.unit) << c.bytes;
    EXPECT_EQ(cursor - reinterpret_cast<const uint8_t*>(c.bytes), c.advance) << c.bytes;
  }
}

// Checks the boundaries: F4 8F BF BF is the highest legal four-byte form and F4 90 is past it. E0
// 9F and F0 8F are overlong while E0 A0 is legal, and C2 must be followed by a continuation byte.
// A null pointer is never legal, whatever the length.
TEST(SaveBannerText, LegalUTF8) {
  auto legal = [](std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v(bytes);
    return IsLegalUTF8(v.data(), int(v.size()));
  };
  EXPECT_FALSE(legal({0xC0, 0x80}));
  EXPECT_FALSE(legal({0xF5, 0x80, 0x80, 0x80}));
  EXPECT_TRUE(legal({0xF4, 0x8F, 0xBF, 0xBF}));
  EXPECT_FALSE(legal({0xF4, 0x90, 0x80, 0x80}));
  EXPECT_FALSE(legal({0xE0, 0x9F, 0x80}));
  EXPECT_TRUE(legal({0xE0, 0xA0, 0x80}));
  EXPECT_FALSE(legal({0xF0, 0x8F, 0x80, 0x80}));
  EXPECT_TRUE(legal({0x7F}));
  EXPECT_FALSE(legal({0xC2, 0xC0}));
  EXPECT_FALSE(IsLegalUTF8(nullptr, 0));
  EXPECT_FALSE(IsLegalUTF8(nullptr, 5));
}

class SaveImages : public ::testing::Test {
protected:
  // Frees both pictures and restores English, so the globals never carry over into the next test.
  void TearDown() override {
    unloadWiiSaveImages();
    currentLanguage = eLanguageEnglish;
  }
  DiscTestTree disc_;
};

// With no picture files on the disc, both buffers are still allocated and filled with 0xFF.
TEST_F(SaveImages, WithoutFilesBothPicturesAreWhite) {
  ASSERT_TRUE(disc_.mount());
  loadWiiSaveImages();
  ASSERT_NE(gWiiSaveBannerTexture, nullptr);
  ASSERT_NE(gWiiSaveIconTexture, nullptr);
  for (int i = 0; i < kWiiSaveBannerTextureSize; ++i) ASSERT_EQ(gWiiSaveBannerTexture[i], 0xFF);
  for (int i = 0; i < kWiiSaveIconTextureSize; ++i) ASSERT_EQ(gWiiSaveIconTexture[i], 0xFF);
  uint8_t* banner = gWiiSaveBannerTexture;
  loadWiiSaveImages();  // loaded once
  EXPECT_EQ(gWiiSaveBannerTexture, banner);
  unloadWiiSaveImages();
  EXPECT_EQ(gWiiSaveBannerTexture, nullptr);
  EXPECT_EQ(gWiiSaveIconTexture, nullptr);
}

// Loading has to be undone before the language change can matter, since a second load keeps the
// first buffers. The icon's tagged file has no texel block, so the raw icon is converted instead.
TEST_F(SaveImages, TaggedFileWinsThenRawThenLanguage) {
  std::vector<uint8_t> english = texels(kWiiSaveBannerTextureSize, 1);
  std::vector<uint8_t> spanish = texels(kWiiSaveBannerTextureSize, 2);
  std::vector<uint8_t> rawIcon = buildRawImage(48, 48, mixedPixel);
  disc_.add("banner.tga", buildTaggedTexture({{"nw4r_txd", english}}));
  disc_.add("banner_es.tga", buildTaggedTexture({{"nw4r_txd", spanish}}));
  disc_.add("banner.raw", buildRawImage(192, 64, mixedPixel));
  disc_.add("icon.tga", buildTaggedTexture({{"nw4r_tfl", {}}}));  // no texels: the raw form is tried
  disc_.add("icon.raw", rawIcon);
  ASSERT_TRUE(disc_.mount());
  loadWiiSaveImages();
  ASSERT_NE(gWiiSaveBannerTexture, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(gWiiSaveBannerTexture, gWiiSaveBannerTexture + kWiiSaveBannerTextureSize), english);
  EXPECT_EQ(std::vector<uint8_t>(gWiiSaveIconTexture, gWiiSaveIconTexture + kWiiSaveIconTextureSize),
            rgbaToRGB5A3Tiles(rawIcon, 48, 48));
  unloadWiiSaveImages();
  currentLanguage = eLanguageSpanish;
  loadWiiSaveImages();
  EXPECT_EQ(std::vector<uint8_t>(gWiiSaveBannerTexture, gWiiSaveBannerTexture + kWiiSaveBannerTextureSize), spanish);
}

}  // namespace
