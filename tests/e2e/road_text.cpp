/*
 * Scores how well a line of text, laid out in the disc's bitmap font, matches a captured picture.
 * It builds two lit/unlit masks: one from the font's glyph alpha and one from the capture's
 * near-white pixels. It then slides the line's mask over every offset in the region and keeps the
 * best ratio of pixels lit in both to pixels lit in either. Each call reads the font description,
 * rasterises the font and decodes the PNG again.
 */
#include "road_text.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/font_atlas_writer.h"

namespace road {

namespace {

// The game gives its font's space this width (CGame::loadFont).
constexpr int kGameSpaceWidth = 10;

// Row-major, one byte per pixel; at() does no bounds check, so callers keep x and y inside width
// and height.
struct Mask {
  int width = 0, height = 0;
  std::vector<uint8_t> lit;
  bool at(int x, int y) const { return lit[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

// The line in the disc's font: each glyph's cell at the pen, the font's
// spacing after every character.
bool lineMask(const std::string& text, Mask& mask) {
  // Keys it does not know are skipped; a missing key keeps its default (characters 33 to 126, size
  // and spacing 0), and rasteriseBitmapFont decides whether that is usable.
  const std::filesystem::path description = std::filesystem::path(DISC_MANIFEST).parent_path() / "fonts/font_small.font";
  std::ifstream in(description);
  std::string file;
  int size = 0, first = 33, last = 126, spacing = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "truetype") words >> file;
    else if (key == "size") words >> size;
    else if (key == "characters") words >> first >> last;
    else if (key == "metrics") words >> spacing;
  }
  SBitmapFont font;
  std::string error;
  if (!rasteriseBitmapFont(file, size, uint32_t(first), uint32_t(last), font, error)) return false;
  // A character outside the rasterised range has no cell and adds only the spacing to the pen.
  auto cellOf = [&](char c) -> const SBitmapFontCell* {
    for (const SBitmapFontCell& cell : font.cells)
      if (cell.character == c) return &cell;
    return nullptr;
  };
  // This sizing pass uses the same advance as the drawing pass below, so the pen ends exactly at
  // width; a space with spacing 2 advances 10 + 2 = 12.
  int width = 0;
  for (char c : text) {
    const SBitmapFontCell* cell = cellOf(c);
    width += (c == ' ' ? kGameSpaceWidth : cell ? cell->width : 0) + spacing;
  }
  mask.width = width;
  mask.height = font.cellHeight;
  mask.lit.assign(size_t(mask.width) * size_t(mask.height), 0);
  int pen = 0;
  for (char c : text) {
    const SBitmapFontCell* cell = c == ' ' ? nullptr : cellOf(c);
    if (cell)
      for (int y = 0; y < cell->height; ++y)
        for (int x = 0; x < cell->width && pen + x < mask.width; ++x)
          mask.lit[size_t(y) * size_t(mask.width) + size_t(pen + x)] =
              font.rgba[(size_t(cell->y + y) * size_t(font.pageWidth) + size_t(cell->x + x)) * 4 + 3] > 127;
    pen += (c == ' ' ? kGameSpaceWidth : cell ? cell->width : 0) + spacing;
  }
  return true;
}

bool captureMask(const std::filesystem::path& png, Mask& mask) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return false;
  // Asking for RGB drops any alpha, giving three tightly packed bytes per pixel (row stride 0).
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (rgb.empty() || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  mask.width = int(image.width);
  mask.height = int(image.height);
  mask.lit.resize(size_t(mask.width) * size_t(mask.height));
  for (size_t i = 0; i < mask.lit.size(); ++i)
    mask.lit[i] = rgb[i * 3] > 180 && rgb[i * 3 + 1] > 180 && rgb[i * 3 + 2] > 180;
  return true;
}

}  // namespace

double textMatch(const std::filesystem::path& png, int x0, int y0, int x1, int y1, const std::string& text) {
  Mask line, capture;
  if (!lineMask(text, line) || !captureMask(png, capture)) return 0.0;
  // The region is clipped to the picture; a line wider or taller than what is left leaves both
  // loops unrun, and the result stays 0.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, capture.width), y1 = std::min(y1, capture.height);
  double best = 0.0;
  for (int oy = y0; oy + line.height <= y1; ++oy)
    for (int ox = x0; ox + line.width <= x1; ++ox) {
      long both = 0, either = 0;
      for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x) {
          const bool a = line.at(x, y), b = capture.at(ox + x, oy + y);
          both += a && b;
          either += a || b;
        }
      // Offsets with no ink in either mask are skipped. With 40 line pixels, 50 capture pixels and
      // 36 shared, either is 54 and the score is 36/54 ≈ 0.67.
      if (either > 0) best = std::max(best, double(both) / double(either));
    }
  return best;
}

}  // namespace road
