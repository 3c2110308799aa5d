// Image recipes' shapes: painted over the gradient in order, at fractions of
// the image's size, so an icon keeps its look at any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/flash_data_builder.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
};

Image make(const std::string& recipe) {
  Image image;
  std::string error;
  EXPECT_TRUE(buildGradientImage(recipe, image.width, image.height, image.rgba, error)) << error;
  return image;
}

}  // namespace

TEST(ImageRecipe, ShapesPaintInOrderOverTheGradient) {
  // A triangle in the top left half, an ellipse over its corner, on a clear 32 x 16.
  const Image i = make(
      "width 32\nheight 16\ntop 00000000\nbottom 00000000\n"
      "polygon FF0000FF 0 0 1 0 0 1\n"
      "ellipse 00FF00FF 0 0 0.25 0.25\n");
  ASSERT_EQ(i.rgba.size(), 32u * 16 * 4);
  struct Case {
    int x, y;
    uint32_t colour;
    const char* what;
  } cases[] = {
      {1, 1, 0x00FF00FF, "the ellipse painted last covers the triangle"},
      {5, 2, 0x00FF00FF, "inside the ellipse's radii, scaled to each side"},
      {12, 2, 0xFF0000FF, "the triangle past the ellipse"},
      {20, 10, 0x00000000, "past the triangle's long side"},
      {31, 15, 0x00000000, "the far corner keeps the gradient"},
      {9, 1, 0xFF0000FF, "past the ellipse's x radius (8 pixels)"},
  };
  for (const Case& c : cases) EXPECT_EQ(i.at(c.x, c.y), c.colour) << c.what;
}

TEST(ImageRecipe, ARadialGradientRunsFromTheCentreToHalfTheShorterSide) {
  const Image i = make("width 64\nheight 32\ntop 000000FF\nbottom 000000FF\nradial FFFFFFFF 00000000\n");
  EXPECT_GE(i.at(32, 16) >> 24, 0xF0u) << "bright at the centre";
  EXPECT_EQ(i.at(0, 16), 0x00000000u) << "the edge colour from 16 pixels out";
  EXPECT_EQ(i.at(63, 0), 0x00000000u);
  const uint32_t halfway = i.at(40, 16) >> 24;  // 8.5 pixels out of 16
  EXPECT_GT(halfway, 0x60u);
  EXPECT_LT(halfway, 0x90u);
  // Symmetric about the centre.
  EXPECT_EQ(i.at(24, 16), i.at(39, 16));
}

TEST(ImageRecipe, AConcavePolygonFillsEvenOdd) {
  // A "U": two prongs joined at the bottom; the notch between them stays clear.
  const Image i = make(
      "width 10\nheight 10\ntop 00000000\nbottom 00000000\n"
      "polygon FFFFFFFF 0 0 0.3 0 0.3 0.6 0.7 0.6 0.7 0 1 0 1 1 0 1\n");
  EXPECT_EQ(i.at(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(i.at(8, 1), 0xFFFFFFFFu);
  EXPECT_EQ(i.at(5, 2), 0x00000000u) << "the notch";
  EXPECT_EQ(i.at(5, 8), 0xFFFFFFFFu) << "the bottom bar";
}
