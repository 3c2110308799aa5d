#pragma once
// Whether a capture shows a line of text in the engine's own font: the line
// laid out as the engine's bitmap font draws it, in the font the sample disc
// is built with (data/fonts/font_small.font, rasterised by the disc's font
// writer), looked for in a region of the capture.

#include <filesystem>
#include <string>

namespace road {

// The best match of the line's letters with the capture's lit pixels (each
// channel above 180) anywhere in the region x0 <= x < x1, y0 <= y < y1: the
// pixels lit in both over the pixels lit in either (1 when every letter is
// drawn as the font has it, 0 when nothing of it is). 0 when the picture or
// the font does not read, or the line does not fit the region.
double textMatch(const std::filesystem::path& png, int x0, int y0, int x1, int y1, const std::string& text);

}  // namespace road
