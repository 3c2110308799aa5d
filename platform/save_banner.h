#pragma once
// Save banner pictures and title text.
//
// The data-management screen shows a 192 x 64 banner picture, a 48 x 48 icon
// and a UTF-16 title for the game's saves. The pictures are loaded once from
// the disc, in the GPU's RGB5A3 texel layout: 16-bit big-endian texels in 4 x 4
// tiles (tiles left to right, then top to bottom; a tile's texels row by row).
// Bit 15 set: opaque, red 10-14, green 5-9, blue 0-4. A picture of 0xFF bytes
// is opaque white, which stands in for a picture that cannot be loaded.
//
// Image files, both found by bare name through the file lookup chain:
// - tagged texture (".tga"): bytes 34-37 of the file hold the big-endian
//   offset of the first block; each block is an 8-byte tag, a big-endian size
//   (header included, at least 12) and its body; the texels are the body of
//   the block tagged "nw4r_txd" (a tag that is followed by a zero byte, so a
//   block of 16 MB or more never matches);
// - raw (".raw"): width x height pixels of 4 bytes (red, green, blue, alpha),
//   row by row from the top.

#include <cstdint>

class CInStream;

inline constexpr int kWiiSaveBannerWidth = 192;
inline constexpr int kWiiSaveBannerHeight = 64;
inline constexpr int kWiiSaveIconWidth = 48;
inline constexpr int kWiiSaveIconHeight = 48;
inline constexpr int kWiiSaveBannerTextureSize = 24576;  // 192 x 64 x 2
inline constexpr int kWiiSaveIconTextureSize = 4608;     // 48 x 48 x 2

// MEM2 blocks of the two pictures, or null when not loaded.
extern uint8_t* gWiiSaveBannerTexture;
extern uint8_t* gWiiSaveIconTexture;

// The title by language (ELanguage): 8-bit text, byte 0x99 the trade-mark sign.
inline constexpr int kAppNameCount = 16;
inline constexpr int kAppNameSize = 64;
extern const char aszAPP_NAME[kAppNameCount][kAppNameSize];

// UTF-8 decoding tables: trailing bytes by first byte, and what the summed
// bytes of a sequence overshoot its code point by (by trailing-byte count).
extern const uint8_t TrailingBytesForUTF8[256];
extern const uint32_t OffsetsFromUTF8[6];

// Loads both pictures once: "banner_es.tga" for Spanish, else "banner.tga",
// then "banner.raw", then white; "icon.tga", then "icon.raw", then white. A
// second call only writes a debug line. A failed allocation leaves its pointer
// null.
void loadWiiSaveImages();
void unloadWiiSaveImages();  // frees both; pointers null

// Texels of a tagged texture file: `count` bytes into `destination`. Returns
// count, or -1 when the file is missing, ends early, a block size is below 12,
// or the tagged block holds fewer than `count` bytes (the destination may then
// hold part of them).
int getTgaTexData(const char* name, void* destination, int count);
int getTgaTexData(CInStream& stream, void* destination, int count);

// A raw picture converted to texels: `count` selects the size (24,576: 192 x 64,
// 4,608: 48 x 48; any other count gives -1). Alpha 0 clears bit 15 and keeps
// the colour bits. Returns 0, or -1 when the file is missing or short.
int getARGBTexData(const char* name, void* destination, int count);
int getARGBTexData(CInStream& stream, void* destination, int count);

// 8-bit text to UTF-8, each byte taken as the code point of its value, in a
// static 400-byte buffer that the next call overwrites. A text that would not
// fit is cut before the character that would overflow; always terminated. A
// null text gives "".
inline constexpr int kUTF8BufferSize = 400;
const char* convertAsciiStringToUTF8String(const char* text);

// One UTF-16 code unit from the NUL-terminated UTF-8 text at `cursor`,
// advancing past the sequence (code points above 0xFFFF are cut to 16 bits).
// An illegal sequence, or one cut short by the terminator, gives 0x0041 and
// advances one byte. Never reads past the terminator.
uint16_t ConvertUTF8toUTF16(const uint8_t*& cursor);

// The Unicode reference converter's legality rules for one sequence of
// `length` bytes (1 to 4; other lengths are illegal, and read nothing).
bool IsLegalUTF8(const uint8_t* bytes, int length);
