/*
 * Serializes a streamed cinematic description in the engine's read order. That order is the
 * header, the optional source entries, the version-8 vectors, the room mask, the element table,
 * and then every frame. Within each frame, every element's samples are written in element order.
 * Frames are padded with zero samples where the description has too few, so each written frame
 * matches the size the element table implies. Overrides let the written frame and element counts
 * differ from the vectors.
 */
#include "tools/streaming_cinemat_writer.h"

#include <cmath>
#include <cstring>

namespace {

void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putF32(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putU32(out, bits);
}
void putText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
}
void putSample(std::vector<uint8_t>& out, const SCinematSampleDesc& s) {
  for (float p : s.position) putF32(out, p);
  for (int16_t a : s.angles) putU16(out, uint16_t(a));
  // Two zero bytes complete the 12 + 6 + 2 = 20-byte sample.
  putU16(out, 0);
}

}  // namespace

int16_t cinematAngle(float radians) {
  // Pi maps to 32767. For example, pi/2 gives 16383.5, which rounds away from zero to 16384.
  const double v = std::round(double(radians) * 32767.0 / 3.14159265358979323846);
  // Clamping to plus or minus 32767 means -32768 is never produced.
  return int16_t(v > 32767.0 ? 32767 : v < -32767.0 ? -32767 : v);
}

int streamingCinematFrameSize(const SStreamingCinematFile& file) {
  // For example, a version-10 camera element with two bones gives 24 + 20 + 2 × 20 + 68 = 152
  // bytes.
  int size = file.version >= 9 ? 24 : 0;
  for (const SCinematElementDesc& e : file.elements)
    size += 20 + 20 * int(e.boneHashes.size()) + (e.camera() ? 68 : 0);
  return size;
}

SCinematFrameDesc blankCinematFrame(const SStreamingCinematFile& file) {
  SCinematFrameDesc frame;
  // Each element gets one root sample plus one sample per bone, all zero by default.
  for (const SCinematElementDesc& e : file.elements) frame.samples.emplace_back(1 + e.boneHashes.size());
  return frame;
}

std::vector<uint8_t> writeStreamingCinematFile(const SStreamingCinematFile& file) {
  std::vector<uint8_t> out;
  putU16(out, file.version);
  putU16(out, file.sourceFlag);
  putU32(out, file.frameCountOverride >= 0 ? uint32_t(file.frameCountOverride) : uint32_t(file.frames.size()));
  putF32(out, file.fps);
  if (file.sourceFlag >= 1) {
    putU32(out, uint32_t(file.sources.size()));
    for (const std::string& s : file.sources) {
      std::vector<uint8_t> entry(520, 0);
      // At most 519 bytes are copied, so each 520-byte entry keeps a zero terminator.
      std::memcpy(entry.data(), s.data(), s.size() < 519 ? s.size() : 519);
      out.insert(out.end(), entry.begin(), entry.end());
    }
  }
  // Only version 8 writes these vectors here. Versions 9 and 10 write vectors per frame instead.
  if (file.version == 8)
    for (float v : file.version8Vectors) putF32(out, v);
  out.insert(out.end(), file.roomMask, file.roomMask + 64);
  putU32(out, file.elementCountOverride >= 0 ? uint32_t(file.elementCountOverride) : uint32_t(file.elements.size()));
  for (const SCinematElementDesc& e : file.elements) {
    putText(out, e.name);
    putU32(out, uint32_t(e.boneHashes.size()));
    for (size_t i = 0; i < e.boneHashes.size(); ++i) {
      putU32(out, e.boneHashes[i]);
      // Bones with no hint are written with 0.
      putU32(out, i < e.boneHints.size() ? e.boneHints[i] : 0u);
    }
  }
  // Missing elements or samples in a frame are written from this zero sample, so a short samples
  // array still gives a full-size frame.
  const SCinematSampleDesc zero;
  for (const SCinematFrameDesc& frame : file.frames) {
    if (file.version >= 9)
      for (float v : frame.vectors) putF32(out, v);
    for (size_t i = 0; i < file.elements.size(); ++i) {
      const SCinematElementDesc& e = file.elements[i];
      // Only the element named "camera" carries the focal value and the frame's room mask, ahead
      // of its samples.
      if (e.camera()) {
        putU16(out, frame.focal);
        putU16(out, 0);
        out.insert(out.end(), frame.roomMask, frame.roomMask + 64);
      }
      const size_t count = 1 + e.boneHashes.size();
      for (size_t k = 0; k < count; ++k)
        putSample(out, i < frame.samples.size() && k < frame.samples[i].size() ? frame.samples[i][k] : zero);
    }
  }
  return out;
}
