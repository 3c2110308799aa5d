/*
 * Reads the payload of a console-format texture in one block and passes it to the texture slot's
 * upload, either at once from a stream or in two calls through an asynchronous request.
 * payloadFormat decides whether a type takes this path and gives its palette size and texel width.
 * optimizedTexturePayloadSize turns the header's size and level count into the number of bytes to
 * read. allocPayload gets a 64-byte-aligned buffer, and uploadPayload splits the palette from the
 * texels. Each path frees its buffer after the upload.
 */
#include "render/optimised_texture.h"

#include <cstring>

#include "core/async_load_manager.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"
#include "platform/render_textures.h"
#include "render/render_records.h"

namespace {

// Palette bytes and texel bits of the types that take this path; false for the others.
bool payloadFormat(int type, int& paletteBytes, int& bitsPerTexel) {
  // Reset first so that the non-palette cases report 0; an unknown type leaves bitsPerTexel as it
  // was.
  paletteBytes = 0;
  switch (type) {
    case kTexGCPaletted24:
    case kTexGCPaletted32:
      paletteBytes = 512;
      bitsPerTexel = 8;
      return true;
    case kTexGCPaletted4:
      paletteBytes = 32;
      bitsPerTexel = 4;
      return true;
    case kTexGCCompressed:
      bitsPerTexel = 4;
      return true;
    case kTexGC32Bit:
      bitsPerTexel = 32;
      return true;
    case kTexGCGrayscale8:
      bitsPerTexel = 8;
      return true;
    case kTexGCGrayscaleAlpha8:
      bitsPerTexel = 16;
      return true;
    default:
      return false;
  }
}

// The payload of `size` bytes (palette first) into the slot; the slot's own
// count of its levels can pass the file's for thin textures (levels of zero
// rows), and the upload zeroes what the payload does not hold.
void uploadPayload(int handle, int type, int paletteBytes, uint8_t* buffer, int size) {
  CTexture& t = textureList[handle];
  // The texel count leaves out the palette: a paletted payload of 66048 bytes passes 65536 texel
  // bytes after its 512-byte palette.
  const int64_t texelBytes = int64_t(size) - paletteBytes;
  if (type == kTexGCPaletted24 || type == kTexGCPaletted32 || type == kTexGCPaletted4)
    t.upload(buffer + paletteBytes, nullptr, buffer, texelBytes);
  else
    t.upload(buffer, nullptr, nullptr, texelBytes);
}

uint8_t* allocPayload(int size) {
  // A zero size is raised to one byte before allocating.
  void* buffer = ourMemAlign2(64, size > 0 ? size : 1);
  if (!buffer) GTFO("loadOptimizedTextureGC::loadOptimized - Out of memory");
  return static_cast<uint8_t*>(buffer);
}

}  // namespace

int optimizedTexturePayloadSize(const SAPITextureFormat& h) {
  int paletteBytes = 0, bits = 0;
  if (!payloadFormat(h.type, paletteBytes, bits)) return 0;
  int64_t total = paletteBytes;
  // Levels 0 through mipCount are included, capped at 31 so the shift stays inside an int.
  // Example: 256x256 at 8 bits with mipCount 1 gives 512 + 65536 + 16384 = 82432 bytes.
  for (int level = 0; level <= h.mipCount && level < 31; ++level) {
    const int64_t w = h.width >> level, hh = h.height >> level;
    // Multiplying before dividing rounds each level down on its own, so a 1x1 level at 4 bits adds
    // 0 bytes.
    total += w * hh * bits / 8;
  }
  // The sum is kept in 64 bits and clamped to the int range before it is returned.
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
}

void loadOptimizedTextureGC(int handle, const SAPITextureFormat& header, CInStream& stream, int type) {
  int paletteBytes = 0, bits = 0;
  // The type argument chooses the path, but the byte count comes from header.type; a type with no
  // format returns before anything is read.
  if (!payloadFormat(type, paletteBytes, bits)) return;
  const int size = optimizedTexturePayloadSize(header);
  uint8_t* buffer = allocPayload(size);
  if (stream.read(buffer, size) != size) {
    ourFree2(buffer);
    GTFO("Unable to read optimized texture.");
  }
  uploadPayload(handle, type, paletteBytes, buffer, size);
  ourFree2(buffer);
}

void loadOptimizedTextureGC(int handle, const SAPITextureFormat& header, SAsyncLoadRequest& request, int type) {
  int paletteBytes = 0, bits = 0;
  if (!payloadFormat(type, paletteBytes, bits)) return;
  // On the first call there is no buffer yet, so only the size and buffer are set for the loader;
  // nothing is uploaded.
  if (!request.destination) {
    request.size = optimizedTexturePayloadSize(header);
    request.destination = allocPayload(request.size);
    return;
  }
  // On the second call the size is computed again from the header; request.size is not read.
  uploadPayload(handle, type, paletteBytes, static_cast<uint8_t*>(request.destination),
                optimizedTexturePayloadSize(header));
  ourFree2(request.destination);
}
