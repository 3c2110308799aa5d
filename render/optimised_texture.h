#pragma once
// Optimised texture files: for the console's own texture types a ".tex" file
// keeps its texels already in the GPU's tiled layout, so after the render
// API's loader has read the header and taken a slot, the payload is read in
// one piece and uploaded unchanged. Types 11, 17, 18, 19, 42, 56 and 59; any
// other type does nothing.
//
// Payload: the palette (512 bytes for types 18 and 19, 32 for 42), then the
// texels of levels 0 .. mipCount, largest first, level L taking
// (w >> L) x (h >> L) x bytes-per-texel bytes (half a byte for types 11 and
// 42, rounded down per level).

#include <cstdint>

class CInStream;
struct SAPITextureFormat;
struct SAsyncLoadRequest;

// Bytes of the payload of `header` (0 for a type without one).
int optimizedTexturePayloadSize(const SAPITextureFormat& header);

// Reads the payload from `stream` and uploads it into slot `handle`. A short
// read stops the program with "Unable to read optimized texture."; no memory
// with "loadOptimizedTextureGC::loadOptimized - Out of memory".
void loadOptimizedTextureGC(int handle, const SAPITextureFormat& header, CInStream& stream, int type);
// The asynchronous form: a request without a buffer gets one of the payload's
// size (destination and size set) and returns; the loader reads into it and
// calls again, which uploads it and frees the buffer (the request's pointer is
// left as it was).
void loadOptimizedTextureGC(int handle, const SAPITextureFormat& header, SAsyncLoadRequest& request, int type);
