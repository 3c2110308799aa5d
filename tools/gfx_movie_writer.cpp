/*
 * Wraps source text into a movie file. The text is zlib-compressed at level 9 if asked, then
 * written after the magic "LMOV", a 16-bit version and flags, and 32-bit text and stored sizes,
 * all little-endian. Any non-negative override replaces the computed header field.
 */
#include "tools/gfx_movie_writer.h"

#include <zlib.h>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> buildGfxMovie(const std::string& source, const SGfxMovieWriteOptions& options) {
  std::vector<uint8_t> body(source.begin(), source.end());
  if (options.compress) {
    // compress2 lowers size to the bytes it actually produced, and the resize keeps only those.
    uLongf size = compressBound(uLong(source.size()));
    body.assign(size, 0);
    compress2(body.data(), &size, reinterpret_cast<const Bytef*>(source.data()), uLong(source.size()), 9);
    body.resize(size);
  }
  std::vector<uint8_t> out = {'L', 'M', 'O', 'V'};
  put16(out, uint32_t(options.version >= 0 ? options.version : 1));
  put16(out, uint32_t(options.flags >= 0 ? options.flags : options.compress ? 1 : 0));
  put32(out, uint32_t(options.textSize >= 0 ? options.textSize : int64_t(source.size())));
  put32(out, uint32_t(options.storedSize >= 0 ? options.storedSize : int64_t(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
