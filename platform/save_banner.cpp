/*
 * Fills heap buffers for the save banner and icon, each from a tagged file, else from a raw pixel
 * file turned into tiled 16-bit texels, else with white. loadWiiSaveImages allocates both only
 * once; unloadWiiSaveImages frees them and clears the pointers so loading can run again.
 * convertAsciiStringToUTF8String widens single-byte text into UTF-8 in one shared buffer.
 * ConvertUTF8toUTF16 decodes one UTF-8 sequence with the two tables and replaces an illegal one
 * with 0x0041.
 */
#include "platform/save_banner.h"

#include <climits>
#include <cstring>

#include "core/fatal.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/message_table.h"

uint8_t* gWiiSaveBannerTexture = nullptr;
uint8_t* gWiiSaveIconTexture = nullptr;

const char aszAPP_NAME[kAppNameCount][kAppNameSize] = {
    "Stagelight\x99: The Long Night",     // English
    "Stagelight\x99: The Long Night",     // French
    "Stagelight\x99: The Long Night",     // Italian
    "Stagelight\x99: La Noche Larga",     // Spanish
    "Stagelight\x99: The Long Night",     // German
    "Stagelight\x99: The Long Night",     // Japanese
    "Stagelight\x99: The Long Night",     // Portuguese
    "Stagelight\x99: The Long Night",     // Dutch
    "Stagelight\x99: The Long Night",     // Korean
    "Stagelight\x99: The Long Night",     // Czech
    "Stagelight\x99: The Long Night",     // Hungarian
    "Stagelight\x99: The Long Night",     // Polish
    "Stagelight\x99: The Long Night",     // Russian
    "",
    "",
    "",
};

// Indexed by a lead byte: how many continuation bytes follow it.
const uint8_t TrailingBytesForUTF8[256] = {
    // 0x00-0xBF: single bytes and continuation bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0-0xDF
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xE0-0xEF, 0xF0-0xF7, 0xF8-0xFB, 0xFC-0xFF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Indexed by that count: subtracted after the bytes of a sequence are summed.
const uint32_t OffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

namespace {

uint32_t readBig32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Shared by every call of convertAsciiStringToUTF8String, whose result the next call overwrites.
char utf8Buffer[kUTF8BufferSize];

// Loads one picture: the tagged file, else the raw one, else white.
void loadPicture(uint8_t* destination, int size, const char* tagged, const char* raw) {
  // getTgaTexData returns the byte count and getARGBTexData 0 on success, both -1 on failure, so
  // >= 0 accepts either.
  if (getTgaTexData(tagged, destination, size) >= 0) return;
  if (getARGBTexData(raw, destination, size) >= 0) return;
  std::memset(destination, 0xFF, size_t(size));
}

}  // namespace

void loadWiiSaveImages() {
  // The banner pointer marks the images as loaded; unloadWiiSaveImages clears it.
  if (gWiiSaveBannerTexture) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "loadWiiSaveImages() Banner Textures already loaded.");
    return;
  }
  gWiiSaveBannerTexture = static_cast<uint8_t*>(ourMalloc2(kWiiSaveBannerTextureSize));
  if (gWiiSaveBannerTexture) {
    const char* tagged = getCurrentLanguage() == eLanguageSpanish ? "banner_es.tga" : "banner.tga";
    loadPicture(gWiiSaveBannerTexture, kWiiSaveBannerTextureSize, tagged, "banner.raw");
  }
  gWiiSaveIconTexture = static_cast<uint8_t*>(ourMalloc2(kWiiSaveIconTextureSize));
  if (gWiiSaveIconTexture) loadPicture(gWiiSaveIconTexture, kWiiSaveIconTextureSize, "icon.tga", "icon.raw");
}

void unloadWiiSaveImages() {
  if (gWiiSaveBannerTexture) ourFree2(gWiiSaveBannerTexture);
  if (gWiiSaveIconTexture) ourFree2(gWiiSaveIconTexture);
  gWiiSaveBannerTexture = nullptr;
  gWiiSaveIconTexture = nullptr;
}

int getTgaTexData(const char* name, void* destination, int count) {
  CInStreamFile stream;
  if (!stream.open(name, eFileModeBinary)) return -1;
  int result = getTgaTexData(stream, destination, count);
  stream.close();
  return result;
}

int getTgaTexData(CInStream& stream, void* destination, int count) {
  if (!destination || count < 0) return -1;
  uint8_t head[38];
  // Byte 34 of the 38-byte head holds the big-endian offset of the first block. Each block opens
  // with an 8-byte tag and a 4-byte big-endian size that counts those 12 bytes.
  if (stream.read(head, 38) != 38) return -1;
  uint32_t offset = readBig32(head + 34);
  if (offset > uint32_t(INT_MAX) || stream.seek(int(offset), 0) != 1) return -1;
  for (;;) {
    uint8_t block[12];
    if (stream.read(block, 12) != 12) return -1;
    // The tag is compared as a string that runs into the size field.
    if (std::memcmp(block, "nw4r_txd", 8) == 0 && block[8] == 0) break;
    uint32_t size = readBig32(block + 8);
    // A size below the block header would step back onto this block forever.
    if (size < 12) return -1;
    if (size - 12 > uint32_t(INT_MAX) || stream.seek(int(size - 12), 1) != 1) return -1;
  }
  // The texels follow the matching block's header directly; a short read fails the whole call.
  return stream.read(destination, count) == count ? count : -1;
}

int getARGBTexData(const char* name, void* destination, int count) {
  if (count != kWiiSaveBannerTextureSize && count != kWiiSaveIconTextureSize) return -1;
  CInStreamFile stream;
  if (!stream.open(name, eFileModeBinary)) return -1;
  int result = getARGBTexData(stream, destination, count);
  stream.close();
  return result;
}

int getARGBTexData(CInStream& stream, void* destination, int count) {
  int width, height;
  if (count == kWiiSaveBannerTextureSize) {
    width = kWiiSaveBannerWidth;
    height = kWiiSaveBannerHeight;
  } else if (count == kWiiSaveIconTextureSize) {
    width = kWiiSaveIconWidth;
    height = kWiiSaveIconHeight;
  } else {
    return -1;
  }
  if (!destination) return -1;
  int fileBytes = width * height * 4;
  uint8_t* pixels = static_cast<uint8_t*>(ourMalloc2(fileBytes));
  if (!pixels) return -1;
  if (stream.read(pixels, fileBytes) != fileBytes) {
    ourFree2(pixels);
    return -1;
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  // Output goes in 4 x 4 tiles, left to right then down, each tile row by row, two big-endian
  // bytes per texel.
  for (int tileY = 0; tileY < height; tileY += 4)
    for (int tileX = 0; tileX < width; tileX += 4)
      for (int y = tileY; y < tileY + 4; ++y)
        for (int x = tileX; x < tileX + 4; ++x) {
          const uint8_t* p = pixels + (y * width + x) * 4;
          // A nonzero byte 3 sets the opaque bit, and bytes 0, 1 and 2 keep their top five bits:
          // (255, 128, 0, 255) gives 0x8000 | 31 << 10 | 16 << 5 = 0xFE00.
          uint16_t texel = uint16_t((p[3] != 0 ? 0x8000 : 0) | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
          *out++ = uint8_t(texel >> 8);
          *out++ = uint8_t(texel);
        }
  ourFree2(pixels);
  return 0;
}

const char* convertAsciiStringToUTF8String(const char* text) {
  int length = 0;
  if (text) {
    for (const uint8_t* in = reinterpret_cast<const uint8_t*>(text); *in; ++in) {
      uint8_t b = *in;
      // A byte of 0x80 or above becomes two bytes: 0x99 gives 0xC0 | 2 = 0xC2, then 0x80 | 0x19 =
      // 0x99. A pair that would not fit stops the copy, so none is left half-written.
      int need = b < 0x80 ? 1 : 2;
      if (length + need > kUTF8BufferSize - 1) break;  // room for the terminator
      if (b < 0x80) {
        utf8Buffer[length++] = char(b);
      } else {
        utf8Buffer[length++] = char(0xC0 | (b >> 6));
        utf8Buffer[length++] = char(0x80 | (b & 0x3F));
      }
    }
  }
  utf8Buffer[length] = 0;
  return utf8Buffer;
}

// Continuation bytes must lie in 0x80 to 0xBF. The second byte is narrowed after 0xE0 and 0xF0 to
// refuse overlong forms, and after 0xF4 to stay at or below U+10FFFF.
bool IsLegalUTF8(const uint8_t* bytes, int length) {
  if (length < 1 || length > 4) return false;
  if (length == 4 && (bytes[3] < 0x80 || bytes[3] > 0xBF)) return false;
  if (length >= 3 && (bytes[2] < 0x80 || bytes[2] > 0xBF)) return false;
  if (length >= 2) {
    uint8_t second = bytes[1];
    if (second > 0xBF) return false;
    switch (bytes[0]) {
      case 0xE0: if (second < 0xA0) return false; break;
      case 0xF0: if (second < 0x90) return false; break;
      case 0xF4: if (second > 0x8F) return false; break;
      default: if (second < 0x80) return false;
    }
  }
  // Lead bytes 0x80 to 0xC1 are continuation bytes or overlong two-byte leads; nothing above 0xF4
  // is legal.
  if (bytes[0] >= 0x80 && bytes[0] < 0xC2) return false;
  if (bytes[0] > 0xF4) return false;
  return true;
}

uint16_t ConvertUTF8toUTF16(const uint8_t*& cursor) {
  int extra = TrailingBytesForUTF8[*cursor];
  // A terminator inside the sequence cuts it short: the legality check must
  // not look past it.
  bool whole = extra <= 3;
  for (int i = 1; whole && i <= extra; ++i)
    if (cursor[i] == 0) whole = false;
  // Five- and six-byte leads fail as not whole.
  if (!whole || !IsLegalUTF8(cursor, extra + 1)) {
    if (*cursor) ++cursor;  // step over the bad byte so a caller's loop ends
    return 0x0041;
  }
  uint32_t value = 0;
  // For C3 A9: (0 + 0xC3) << 6 = 0x30C0, plus 0xA9 is 0x3169, minus 0x3080 gives 0xE9; the cursor
  // ends just past the last byte.
  for (int i = 0; i < extra; ++i) value = (value + *cursor++) << 6;
  value += *cursor++;
  return uint16_t(value - OffsetsFromUTF8[extra]);
}
