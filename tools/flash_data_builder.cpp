/*
 * Turns the manifest's "movie", "targa", "fontatlas" and "fontmetrics" lines into file bytes,
 * keyed by disc name, and reads each line's inputs from the manifest's own directory. A movie
 * joins its Lua sources into one text for the movie writer. A Targa starts as a vertical gradient
 * from a recipe, then gets the recipe's shapes painted over it in order and an optional headshot
 * face on top, before the Targa writer packs the pixels. Font lines rasterise a TrueType file into
 * an atlas and keep either its page or its metrics text. Every step reports failure through one
 * shared error string, which the manifest loop prefixes with the file, the line number and the
 * name.
 */
#include "tools/flash_data_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/font_atlas_writer.h"
#include "tools/gfx_movie_writer.h"
#include "tools/targa_writer.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, and fails only when the file cannot be opened.
bool readFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Accepts only a whole decimal number from 1 to 1024. Empty text, trailing characters or a value
// out of range fail and leave value untouched.
bool parseSize(const std::string& text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 1 || v > 1024) return false;
  value = int(v);
  return true;
}


// A colour word: RRGGBBAA.
bool parseColour(const std::string& text, uint32_t& colour) {
  // Needs exactly eight hex digits. strtoul stops at the first character that is not hex, so
  // "00FF00GG" fails on the leftover and a shorter word fails on its size. The colour is written
  // even when the check fails.
  char* end = nullptr;
  colour = uint32_t(std::strtoul(text.c_str(), &end, 16));
  return text.size() == 8 && !*end;
}

// Shapes painted over a recipe's gradient, in the order given; places and
// sizes are fractions of the image's width and height:
//   "radial <centre> <edge>"           the gradient replaced by a round one,
//                                      the edge colour from half the shorter side out
//   "ellipse <colour> <cx> <cy> <rx> <ry>"
//   "polygon <colour> <x> <y> ..."     three corners or more, filled even-odd
//   "text <colour> <cx> <cy> <pixels> <words ...>"   a line of text centred
//                                      there, in the recipe's "font <file>"
bool paintRecipeShapes(const std::string& recipe, int width, int height, std::vector<uint8_t>& rgba,
                       std::string& error) {
  // The recipe is read from the top, so a "font" line applies only to text lines below it, and a
  // later font line replaces it for the text after that.
  std::istringstream in(recipe);
  std::string font;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() == 2 && w[0] == "font") font = w[1];
    if (!w.empty() && w[0] == "text") {
      uint32_t colour = 0;
      float cx = 0, cy = 0;
      int pixels = 0;
      char* end = nullptr;
      // The fields are checked in order and the first bad one stops the checks. For "text FFFFFFFF
      // 0.5 0.5 24 Hi there", the words from the sixth on are joined with single spaces into "Hi
      // there".
      bool ok = w.size() >= 6 && parseColour(w[1], colour);
      if (ok) cx = std::strtof(w[2].c_str(), &end), ok = !*end && cx >= 0 && cx <= 1;
      if (ok) cy = std::strtof(w[3].c_str(), &end), ok = !*end && cy >= 0 && cy <= 1;
      if (ok) pixels = int(std::strtol(w[4].c_str(), &end, 10)), ok = !*end && pixels >= 4 && pixels <= 256;
      if (!ok) return error = "text needs a colour, a centre (0..1), a size in pixels (4..256) and words", false;
      if (font.empty()) return error = "text needs a \"font <file>\" line before it", false;
      std::string text = w[5];
      for (size_t i = 6; i < w.size(); ++i) text += " " + w[i];
      // A text line paints itself and then skips the shape handling below.
      if (!paintTextLine(font, text, pixels, colour, cx, cy, width, height, rgba, error)) return false;
      continue;
    }
    // Lines of other kinds, such as the gradient's own keys, are left to the caller.
    if (w.empty() || (w[0] != "radial" && w[0] != "ellipse" && w[0] != "polygon")) continue;
    uint32_t colour = 0, edge = 0;
    std::vector<float> v;
    // Every word after the first two is read as a number, and reading stops at the first word that
    // is not a finite number within 16 either way.
    for (size_t i = 2; i < w.size(); ++i) {
      char* end = nullptr;
      v.push_back(std::strtof(w[i].c_str(), &end));
      if (*end || !std::isfinite(v.back()) || std::fabs(v.back()) > 16.0f) break;
    }
    // Ellipse and polygon need this: a colour in the second word and the number loop run through
    // every word. Radial checks its own two colours instead.
    const bool numbers = w.size() >= 2 && v.size() == w.size() - 2 && parseColour(w[1], colour);
    // Writes an RRGGBBAA word as the bytes R, G, B, A at pixel (x, y), replacing what is there
    // with no blending.
    const auto put = [&](int x, int y, uint32_t c) {
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      for (int k = 0; k < 4; ++k) p[k] = uint8_t(c >> (24 - 8 * k));
    };
    if (w[0] == "radial") {
      if (w.size() != 3 || !parseColour(w[1], colour) || !parseColour(w[2], edge))
        return error = "radial needs a centre and an edge colour (RRGGBBAA)", false;
      // The round gradient runs from the image's centre out to half its shorter side, with t
      // clamped at 1 beyond that. In a 100 x 50 image r is 25, so a pixel 12.5 away gets each
      // channel halfway between the two colours, and the corners get the edge colour.
      const float cx = float(width) / 2, cy = float(height) / 2, r = float(std::min(width, height)) / 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const float t = std::min(1.0f, std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) / r);
          uint32_t c = 0;
          for (int k = 0; k < 4; ++k) {
            const int shift = 24 - 8 * k;
            const float a = float((colour >> shift) & 255), b = float((edge >> shift) & 255);
            c |= uint32_t(std::lround(a + (b - a) * t)) << shift;
          }
          put(x, y, c);
        }
    } else if (w[0] == "ellipse") {
      if (!numbers || v.size() != 4 || v[2] <= 0 || v[3] <= 0)
        return error = "ellipse needs a colour, a centre and two radii", false;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // Pixel centres are taken as fractions of the image and scaled by the radii, and a pixel
          // is inside when the scaled distance is 1 or less. So "0.5 0.5 0.5 0.5" fills an ellipse
          // that touches all four sides.
          const float dx = ((float(x) + 0.5f) / float(width) - v[0]) / v[2];
          const float dy = ((float(y) + 0.5f) / float(height) - v[1]) / v[3];
          if (dx * dx + dy * dy <= 1.0f) put(x, y, colour);
        }
    } else {
      // Coordinates come in pairs, so the count must be even and at least six.
      if (!numbers || v.size() < 6 || v.size() % 2) return error = "polygon needs a colour and three corners or more", false;
      const size_t n = v.size() / 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const float px = (float(x) + 0.5f) / float(width), py = (float(y) + 0.5f) / float(height);
          bool inside = false;
          // Even-odd crossing test: a ray from the pixel to the right flips inside at each edge it
          // crosses, and j trails i so that the last corner joins the first. An edge that does not
          // straddle py is skipped before the division, so a horizontal edge never divides by
          // zero.
          for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const float xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
          }
          if (inside) put(x, y, colour);
        }
    }
  }
  return true;
}

}  // namespace

bool buildFlashMovieFile(const std::vector<std::string>& sources, const std::string& dataDir,
                         std::vector<uint8_t>& out, std::string& error) {
  // At least one source is needed, and each is read from dataDir in the order given.
  if (sources.empty()) return error = "a movie needs its sources", false;
  std::string text;
  for (const std::string& name : sources) {
    std::string source;
    const fs::path path = fs::path(dataDir) / name;
    if (!readFile(path, source)) return error = "cannot read " + path.string(), false;
    // Each source is named in front of it, so a message about the movie
    // can be traced to its file.
    text += "-- " + name + "\n" + source;
    // A final newline keeps the next source's header on a line of its own.
    if (text.back() != '\n') text += '\n';
  }
  // The limit applies to the joined text, headers included, before it reaches the writer.
  if (text.size() > (size_t(1) << 20)) return error = "the movie's source is over 1 MB", false;
  SGfxMovieWriteOptions options;
  options.compress = true;
  out = buildGfxMovie(text, options);
  return true;
}

bool buildGradientImage(const std::string& recipe, int& width, int& height, std::vector<uint8_t>& rgba,
                        std::string& error) {
  // Keys are gathered first, and later lines override earlier ones. Lines with fewer than two
  // words or a key starting with '#' are skipped, and shape lines pass through unmatched here.
  std::string top, bottom, w, h, face, mouth;
  std::istringstream in(recipe);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value) || key[0] == '#') continue;
    if (key == "width") w = value;
    else if (key == "height") h = value;
    else if (key == "top") top = value;
    else if (key == "bottom") bottom = value;
    else if (key == "face") face = value;
    else if (key == "mouth") mouth = value;
  }
  if (!parseSize(w, width) || !parseSize(h, height) || top.size() != 8 || bottom.size() != 8)
    return error = "width, height, top and bottom (RRGGBBAA) are needed", false;
  const uint32_t a32 = uint32_t(std::strtoul(top.c_str(), nullptr, 16));
  const uint32_t b32 = uint32_t(std::strtoul(bottom.c_str(), nullptr, 16));
  rgba.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;
        const int a = int((a32 >> shift) & 255), b = int((b32 >> shift) & 255);
        // Each channel is interpolated by row with integer arithmetic that truncates. From 0 to
        // 255 over 5 rows, row 1 gets 255*1/4 = 63 and row 4 gets exactly 255. A one-row image
        // takes the top colour.
        rgba[(size_t(y) * width + x) * 4 + c] = uint8_t(a + (b - a) * y / (height > 1 ? height - 1 : 1));
      }
  // Shapes go over the gradient, and the face below goes over the shapes.
  if (!paintRecipeShapes(recipe, width, height, rgba, error)) return false;
  // With no face the call succeeds unless a mouth was given without one; that case sets the error
  // and yields false.
  if (face.empty()) return mouth.empty() || (error = "a mouth needs a face", false);
  // A headshot: a round face with two eyes, its mouth open while talking
  // and a line while idle, so the two states tell apart on screen.
  if (face.size() != 8 || (mouth != "open" && mouth != "closed"))
    return error = "a face (RRGGBBAA) needs a mouth, open or closed", false;
  const uint32_t skin = uint32_t(std::strtoul(face.c_str(), nullptr, 16));
  // Unlike the shapes, the face is placed in whole pixels from the image's middle. In a 64 x 64
  // image cx and cy are 31.5 and r is 24, so the eyes have radius 2.88 and sit at (21.9, 25.5) and
  // (41.1, 25.5).
  const float cx = (float(width) - 1) / 2, cy = (float(height) - 1) / 2, r = float(std::min(width, height)) * 0.375f;
  auto inEllipse = [](float x, float y, float ex, float ey, float rx, float ry) {
    const float dx = (x - ex) / rx, dy = (y - ey) / ry;
    return dx * dx + dy * dy <= 1;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float fx = float(x), fy = float(y);
      uint32_t colour = 0;
      bool paint = false;
      // The tests run skin, then eyes, then mouth, each overriding the one before, so the mouth
      // wins where they overlap. Pixels outside the face keep the gradient and the shapes.
      if (inEllipse(fx, fy, cx, cy, r, r)) colour = skin, paint = true;
      const float er = std::max(1.0f, r * 0.12f);
      if (inEllipse(fx, fy, cx - r * 0.4f, cy - r * 0.25f, er, er) ||
          inEllipse(fx, fy, cx + r * 0.4f, cy - r * 0.25f, er, er))
        colour = 0x202020FF, paint = true;
      // An open mouth is a filled ellipse 0.45 r below the centre. A closed one is a bar at the
      // same height, at least one pixel thick and as wide as the open one.
      const bool lips = mouth == "open" ? inEllipse(fx, fy, cx, cy + r * 0.45f, r * 0.35f, r * 0.2f)
                                        : std::fabs(fy - (cy + r * 0.45f)) <= std::max(0.5f, r * 0.04f) &&
                                              std::fabs(fx - cx) <= r * 0.35f;
      if (lips) colour = 0x602020FF, paint = true;
      if (!paint) continue;
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) p[c] = uint8_t(colour >> (24 - 8 * c));
    }
  return true;
}

// Only name, file and size are read. Size goes through atoi, so a bad value becomes 0 and is then
// rejected by the atlas's 4..256 check, while a missing size keeps the default.
bool buildFontAtlasFile(const std::string& description, bool metrics, std::vector<uint8_t>& out, std::string& error) {
  std::string name, file;
  SFontAtlasOptions options;
  std::istringstream in(description);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value) || key[0] == '#') continue;
    if (key == "name") name = value;
    else if (key == "file") file = value;
    else if (key == "size") options.pixelSize = std::atoi(value.c_str());
  }
  if (name.empty() || file.empty()) return error = "a font atlas needs a name and a file", false;
  SFontAtlas atlas;
  if (!rasteriseFontAtlas(file, name, options, atlas, error)) return false;
  // The same rasterised atlas yields either its metrics text as bytes or its page as a Targa.
  if (metrics) {
    const std::string text = fontAtlasMetricsText(atlas);
    out.assign(text.begin(), text.end());
  } else {
    out = fontAtlasTarga(atlas);
  }
  return true;
}

bool buildManifestFlashFiles(const std::string& manifestPath, std::map<std::string, std::vector<uint8_t>>& files,
                             std::string& error) {
  std::string manifest;
  // Inputs named on the manifest's lines are looked up beside the manifest.
  if (!readFile(manifestPath, manifest)) return error = "cannot read " + manifestPath, false;
  const std::string dataDir = fs::path(manifestPath).parent_path().string();
  std::istringstream in(manifest);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Lines are counted before any skip, so the number in a message is the line's own number in
    // the file.
    ++number;
    std::istringstream words(line);
    std::string name, container, builder;
    // A line needs a name, a container and a builder. Shorter lines and lines whose name starts
    // with '#' are skipped.
    if (!(words >> name >> container >> builder) || name[0] == '#') continue;
    std::vector<std::string> arguments;
    for (std::string a; words >> a;) arguments.push_back(a);
    const std::string where = manifestPath + ":" + std::to_string(number) + ": " + name + ": ";
    std::vector<uint8_t> bytes;
    if (builder == "movie") {
      if (!buildFlashMovieFile(arguments, dataDir, bytes, error)) return error = where + error, false;
    } else if (builder == "targa") {
      std::string recipe;
      int width = 0, height = 0;
      std::vector<uint8_t> rgba;
      if (arguments.size() != 1 || !readFile(fs::path(dataDir) / arguments[0], recipe))
        return error = where + "one readable recipe expected", false;
      if (!buildGradientImage(recipe, width, height, rgba, error)) return error = where + error, false;
      bytes = buildTarga(width, height, rgba);
    } else if (builder == "fontatlas" || builder == "fontmetrics") {
      std::string description;
      if (arguments.size() != 1 || !readFile(fs::path(dataDir) / arguments[0], description))
        return error = where + "one readable description expected", false;
      if (!buildFontAtlasFile(description, builder == "fontmetrics", bytes, error)) return error = where + error, false;
    } else {
      // Other builders are not handled here, and their lines are passed over.
      continue;
    }
    // A repeated name keeps the last line's bytes. The first failure returns at once and leaves
    // the files built so far in the map.
    files[name] = std::move(bytes);
  }
  return true;
}
