/*
 * Builds the save banner and save-file images as fixed-offset byte vectors. Each vector is
 * zero-filled first, and the helpers then overwrite fields in place at absolute offsets. Every
 * byte that no field touches therefore stays zero. The save file's checksum is computed over the
 * header only after all header fields are placed.
 */
#include "tools/save_banner_writer.h"

#include <algorithm>

#include "core/crc.h"

namespace {

void putBig32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = uint8_t(value >> 24);
  out[at + 1] = uint8_t(value >> 16);
  out[at + 2] = uint8_t(value >> 8);
  out[at + 3] = uint8_t(value);
}

void putText16(std::vector<uint8_t>& out, size_t at, const std::u16string& text) {
  // An empty text becomes one space and a longer one is cut to 32 units, so the 64-byte field is
  // never overrun.
  std::u16string units = text.empty() ? std::u16string(u" ") : text.substr(0, 32);
  for (size_t i = 0; i < units.size(); ++i) {
    out[at + 2 * i] = uint8_t(units[i] >> 8);
    out[at + 2 * i + 1] = uint8_t(units[i]);
  }
}

void putPicture(std::vector<uint8_t>& out, size_t at, size_t size, const std::vector<uint8_t>* texels) {
  // Texels shorter than the area leave the remainder zero, from the vector's initial fill. Longer
  // texels are cut to the area's size.
  if (texels)
    std::copy_n(texels->begin(), std::min(size, texels->size()), out.begin() + long(at));
  else
    std::fill_n(out.begin() + long(at), size, uint8_t(0xFF));
}

void putText8(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t field) {
  // At most field - 1 bytes are copied, so each text field keeps at least one zero terminator.
  std::copy_n(text.begin(), std::min(text.size(), field - 1), out.begin() + long(at));
}

}  // namespace

std::vector<uint8_t> buildSaveBanner(const std::u16string& title, const std::u16string& secondLine,
                                     const std::vector<uint8_t>* bannerTexels, const std::vector<uint8_t>* iconTexels) {
  std::vector<uint8_t> out(29344, 0);
  putBig32(out, 0, 0x5749424E);
  putBig32(out, 4, 0x10);
  putText16(out, 32, title);
  putText16(out, 96, secondLine);
  putPicture(out, 160, 24576, bannerTexels);
  putPicture(out, 24736, 4608, iconTexels);
  return out;
}

uint32_t saveFileCrc(const uint8_t* bytes, size_t count) {
  CCrcCalc crc;
  for (size_t i = 0; i < count; ++i) crc.calcByte(bytes[i]);
  return crc.crcValue;
}

std::vector<uint8_t> buildSaveFile(const SSaveFileImage& image) {
  // The header is 2,560 bytes, and the total is rounded up to a multiple of 32. For example, 100
  // data bytes give 2,660, which rounds to 2,688.
  size_t size = (2560 + image.data.size() + 31) / 32 * 32;
  std::vector<uint8_t> out(size, 0);
  putText8(out, 0, image.extraText1, 32);
  putText8(out, 32, image.extraText2, 32);
  std::copy_n(image.icon.begin(), std::min<size_t>(image.icon.size(), 2048), out.begin() + 64);
  putBig32(out, 2112, uint32_t(image.data.size()));
  putBig32(out, 2116, image.time);
  putText8(out, 2120, image.description, 128);
  // The checksum must come after every header field before offset 2,248 is written. The data is
  // copied only afterwards, and it is not covered.
  putBig32(out, 2248, saveFileCrc(out.data(), 2248));
  std::copy(image.data.begin(), image.data.end(), out.begin() + 2560);
  return out;
}
