#pragma once
// Small test videos made with FFmpeg's encoders: Ogg Theora pictures, with an
// optional Vorbis sound track, for the video-kit stand-in's tests and sample
// data. No downloaded media is needed.

#include <cstdint>
#include <string>
#include <vector>

struct SVideoWriterOptions {
  int width = 64;        // pixels, even
  int height = 48;
  int frames = 10;
  int framesPerSecond = 10;
  // A key frame every this many frames (the first is one); 1 for a video
  // whose last frame repeats the one before, so that its still end is kept.
  int keyFrameInterval = 4;
  // Frame k is filled with colours[k % size] (0xRRGGBB); empty: grey.
  std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  bool sound = false;           // a 440 Hz stereo tone at 44,100 Hz for the video's length
  // RGBA, width x height, top row first: painted over every frame by its
  // alpha (a title); empty for none.
  std::vector<uint8_t> overlay;
  // Cards (a reel's titles): each an RGBA image like the overlay, painted
  // over frames first .. first + frames - 1, after the overlay; its first
  // and last `fadeFrames` frames fade it in and out.
  struct SCard {
    int first = 0;
    int frames = 0;
    int fadeFrames = 0;
    std::vector<uint8_t> image;
  };
  std::vector<SCard> cards;
};

// The encoded file (an Ogg container); empty with `error` set on failure.
std::vector<uint8_t> writeTestVideo(const SVideoWriterOptions& options, std::string* error = nullptr);
