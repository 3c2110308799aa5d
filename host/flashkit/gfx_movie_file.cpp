// Reader of the player's movie file: magic, then version and flags, then
// both sizes against the stream and the cap, then the body.
#include "host/flashkit/gfx_movie_file.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

// Reads little-endian: the bytes 0x01 0x00 give 1, and u32 builds its value the same way from four
// bytes.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

template <class Text>
bool fail(std::string& error, Text& text, const char* fmt, unsigned long a = 0, unsigned long b = 0) {
  char line[160];
  std::snprintf(line, sizeof(line), fmt, a, b);
  error = line;
  text.clear();
  return false;
}

// Inflates exactly `want` bytes from `body`; false when the stream is broken,
// shorter or longer.
template <class Text>
bool inflateExactly(const uint8_t* body, size_t size, Text& out, size_t want) {
  // The output is sized to `want` up front so zlib writes straight into it. Success needs the
  // stream's end, every output byte filled and every input byte consumed: trailing bytes after the
  // stream fail the read, as does a short stream.
  out.assign(want, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(body);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(want);
  int result = inflate(&z, Z_FINISH);
  const bool ok = result == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

template <class Text>
bool readMovieFile(const uint8_t* bytes, size_t size, Text& text, std::string& error) {
  if (!bytes || size < 4 || std::memcmp(bytes, "LMOV", 4) != 0) return fail(error, text, "bad magic");
  // The magic check has already passed, so a 4 to 15 byte input gets this message rather than "bad
  // magic".
  if (size < kGfxMovieHeaderSize) return fail(error, text, "truncated header: %lu of 16 bytes", size);
  const uint16_t version = u16(bytes + 4);
  if (version != kGfxMovieVersion) return fail(error, text, "unsupported version %lu", version);
  const uint16_t flags = u16(bytes + 6);
  if (flags & ~kGfxMovieFlagZlib) return fail(error, text, "unknown flags 0x%lx", flags);
  const uint32_t textSize = u32(bytes + 8);
  const uint32_t storedSize = u32(bytes + 12);
  // The text size is capped before inflating, because it sets how much `inflateExactly` allocates.
  if (textSize > kGfxMovieMaxText) return fail(error, text, "text size %lu over the cap of %lu bytes", textSize, kGfxMovieMaxText);
  if (storedSize > kGfxMovieMaxText)
    return fail(error, text, "stored size %lu over the cap of %lu bytes", storedSize, kGfxMovieMaxText);
  // This cannot underflow: the header check above guarantees size >= 16.
  const size_t after = size - kGfxMovieHeaderSize;
  if (storedSize != after)
    return fail(error, text, "stored size %lu but %lu bytes follow the header", storedSize, after);
  const uint8_t* body = bytes + kGfxMovieHeaderSize;
  if (flags & kGfxMovieFlagZlib) {
    if (!inflateExactly(body, storedSize, text, textSize))
      return fail(error, text, "compressed body does not inflate to its text size %lu", textSize);
  } else {
    // A plain body has no encoding, so both sizes must match, for example 100 and 100.
    if (textSize != storedSize)
      return fail(error, text, "text size %lu differs from the stored size %lu of a plain body", textSize, storedSize);
    text.assign(reinterpret_cast<const char*>(body), storedSize);
  }
  // A precompiled chunk starts with ESC "Lua"; the player runs source only.
  if (!text.empty() && text[0] == '\x1b') return fail(error, text, "precompiled chunk refused: source text only");
  return true;
}

}  // namespace

// Checks only the magic; a true result does not mean the read will succeed.
bool gfxIsMovieFile(const uint8_t* bytes, size_t size) { return bytes && size >= 4 && std::memcmp(bytes, "LMOV", 4) == 0; }

bool gfxReadMovieFile(const uint8_t* bytes, size_t size, std::string& text, std::string& error) {
  return readMovieFile(bytes, size, text, error);
}

bool gfxReadMovieFile(const uint8_t* bytes, size_t size, HostString& text, std::string& error) {
  return readMovieFile(bytes, size, text, error);
}
