#pragma once
// The player's movie file (".gfx"), little-endian:
//   0  "LMOV"
//   4  u16 version (1)
//   6  u16 flags (bit 0: the body is zlib-compressed; other bits must be 0)
//   8  u32 text size: bytes of the movie's Lua source
//  12  u32 stored size: bytes of the body that follows the header
//  16  the body: the source text, or its zlib stream
// Both sizes are at most kGfxMovieMaxText; the stored size is exactly what
// follows the header. Source text only: precompiled chunks are refused.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/os/host_allocator.h"

inline constexpr uint32_t kGfxMovieHeaderSize = 16;
inline constexpr uint16_t kGfxMovieVersion = 1;
inline constexpr uint16_t kGfxMovieFlagZlib = 1;
inline constexpr uint32_t kGfxMovieMaxText = 1u << 20;

// Whether the bytes start with the movie magic (at least 4 bytes).
bool gfxIsMovieFile(const uint8_t* bytes, size_t size);

// Reads a movie file into its source text. False with a one-line reason in
// `error` ("bad magic", "unsupported version 7", ...); `text` is then empty.
bool gfxReadMovieFile(const uint8_t* bytes, size_t size, std::string& text, std::string& error);
// The same into the host's memory (host_allocator.h): a program's movie text
// is the stand-in's buffer, not the console's.
bool gfxReadMovieFile(const uint8_t* bytes, size_t size, HostString& text, std::string& error);
