// WAV images: RIFF chunks walked with bounds checks, never cast to structs.

#include "host/audio/ak_bank_format.h"

namespace {
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
bool tagIs(const uint8_t* p, const char* tag) { return p[0] == tag[0] && p[1] == tag[1] && p[2] == tag[2] && p[3] == tag[3]; }
}  // namespace

bool akParseWav(const uint8_t* data, uint32_t size, AkWavInfo* info) {
  if (!data || size < 12 || !tagIs(data, "RIFF") || !tagIs(data + 8, "WAVE")) return false;
  bool haveFormat = false;
  int channels = 0, rate = 0;
  uint32_t at = 12;
  while (size - at >= 8) {
    uint32_t chunkSize = le32(data + at + 4);
    const uint8_t* body = data + at + 8;
    uint32_t room = size - at - 8;
    if (tagIs(data + at, "fmt ")) {
      if (chunkSize < 16 || chunkSize > room) return false;
      if (le16(body) != 1) return false;  // PCM only
      channels = le16(body + 2);
      rate = int(le32(body + 4) & 0x7FFFFFFF);
      int bits = le16(body + 14);
      if (channels < 1 || channels > 2 || bits != 16 || rate < 1000 || rate > 192000) return false;
      haveFormat = true;
    } else if (tagIs(data + at, "data")) {
      if (!haveFormat || chunkSize > room) return false;
      info->channels = channels;
      info->sampleRate = rate;
      info->frames = int(chunkSize / uint32_t(2 * channels));
      info->samples = body;
      return true;
    }
    if (chunkSize > room) return false;
    uint32_t step = 8 + chunkSize + (chunkSize & 1);
    if (step > size - at) return false;
    at += step;
  }
  return false;
}
