// Arbitrary bytes as a video file on the disc, through the video kit: the
// open (the demuxer over the kit's own read and seek, the stream scan that
// numbers frames and key frames), then decoding into registered frame
// buffers: frames in order, a jump back to a key frame, a jump to the last
// frame, a read ahead with a small read buffer and the sound taken out.
// Nothing may crash, overrun, hang or leak.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/video/bink.h"

namespace {

// Frame buffers for the kit's planes; none for a picture too large to be a
// game's video (the kit then decodes without copying out).
struct SBuffers {
  BINKFRAMEBUFFERS record{};
  std::vector<uint8_t> memory;

  bool make(HBINK bink) {
    BinkGetFrameBuffersInfo(bink, &record);
    const size_t y = size_t(record.YABufferWidth) * record.YABufferHeight;
    const size_t c = size_t(record.cRcBBufferWidth) * record.cRcBBufferHeight;
    if (record.YABufferWidth > 2048 || record.YABufferHeight > 2048) return false;
    memory.assign((y + 2 * c) * kBinkMaxFrameBuffers, 0);
    uint8_t* at = memory.data();
    for (BINKFRAMEPLANESET& set : record.Frames) {
      set.YPlane = {1, at, record.YABufferWidth};
      at += y;
      set.cRPlane = {1, at, record.cRcBBufferWidth};
      at += c;
      set.cBPlane = {1, at, record.cRcBBufferWidth};
      at += c;
    }
    BinkRegisterFrameBuffers(bink, &record);
    return true;
  }
};

void drainSound(HBINK bink) {
  float samples[2 * 1024];
  while (hostVideoReadAudio(bink, samples, 1024) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static const bool started = [] {
    std::filesystem::create_directories(fuzzsupport::discRoot("video_fuzz") / "video");
    hostVideoSetManualClock(true);
    return true;
  }();
  (void)started;
  // Mounted after the file is written: the disc lists its files as it mounts.
  fuzzsupport::writeDiscFile("video_fuzz", "video/fuzz.ogv", data, size);
  if (!hostDiscMount(fuzzsupport::discRoot("video_fuzz").string().c_str())) return 0;
  // Odd sizes read ahead in small steps, so the decoder also finds the buffer
  // empty and reads for itself.
  BinkSetIOSize(size % 2 ? 4096 : 0);
  HBINK bink = BinkOpen("/video/fuzz.bik", 0);
  if (!bink) return 0;
  SBuffers buffers;
  buffers.make(bink);
  const uint32_t frames = bink->Frames;
  for (uint32_t i = 0; i < 8 && i < frames; ++i) {
    BinkWait(bink);
    if (BinkDoFrame(bink) != 0) break;
    BinkShouldSkip(bink);
    BinkNextFrame(bink);
    hostVideoAdvanceClock(0.05);
  }
  drainSound(bink);
  BINKREALTIME realtime;
  BinkGetRealtime(bink, &realtime, 0);
  BinkControlBackgroundIO(bink, BINKBGIOSUSPEND);
  // Back to the key frame before the middle, then the last frame.
  const uint32_t key = BinkGetKeyFrame(bink, frames / 2 + 1, 0);
  BinkGoto(bink, key, 0);
  BinkDoFrame(bink);
  BinkControlBackgroundIO(bink, BINKBGIORESUME);
  BinkGoto(bink, frames, 0);
  BinkPause(bink, 1);
  BinkDoFrame(bink);
  BinkPause(bink, 0);
  BinkNextFrame(bink);
  BinkDoFrame(bink);
  BinkSetVolume(bink, 0, 1000);
  drainSound(bink);
  BinkClose(bink);
  return 0;
}
