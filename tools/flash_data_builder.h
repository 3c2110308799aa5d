#pragma once
// The Flash player's files of the disc: movies packed from their Lua sources
// and the Targa images they show, made from the lines of the disc manifest
// whose builders are "movie" and "targa". The disc builder makes them this
// way, and tests read the same files without building a whole disc.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One movie from its sources under `dataDir`, in order (the shared
// components first, the movie's own source last), as one chunk.
bool buildFlashMovieFile(const std::vector<std::string>& sources, const std::string& dataDir,
                         std::vector<uint8_t>& out, std::string& error);

// RGBA8 pixels of an image recipe ("width", "height", "top" and "bottom"
// RRGGBBAA): a vertical gradient. A headshot's recipe adds "face RRGGBBAA"
// and "mouth open" (talking) or "mouth closed" (idle): a round face on it.
// Shapes paint over the gradient in order, at fractions of the image's size:
// "radial <centre> <edge>" (a round gradient in its place), "ellipse <colour>
// <cx> <cy> <rx> <ry>", "polygon <colour> <x> <y> ..." (even-odd fill).
bool buildGradientImage(const std::string& recipe, int& width, int& height, std::vector<uint8_t>& rgba,
                        std::string& error);

// A font atlas's page (a grey Targa) or its metrics text from a description:
// "name <font name>", "file <TrueType file>", "size <pixels>".
bool buildFontAtlasFile(const std::string& description, bool metrics, std::vector<uint8_t>& out, std::string& error);

// Every "movie", "targa", "fontatlas" and "fontmetrics" line of the
// manifest, by disc name.
bool buildManifestFlashFiles(const std::string& manifestPath, std::map<std::string, std::vector<uint8_t>>& files,
                             std::string& error);
