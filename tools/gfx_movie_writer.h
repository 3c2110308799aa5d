#pragma once
// Writer of the Flash player's movie file (".gfx"): the header of
// host/flashkit/gfx_movie_file.h over Lua source text, stored plain or as a
// zlib stream.

#include <cstdint>
#include <string>
#include <vector>

struct SGfxMovieWriteOptions {
  bool compress = false;
  // Fault injection for tests: overrides of the header fields (-1 keeps the
  // true value).
  int64_t version = -1, flags = -1, textSize = -1, storedSize = -1;
};

std::vector<uint8_t> buildGfxMovie(const std::string& source, const SGfxMovieWriteOptions& options = {});
