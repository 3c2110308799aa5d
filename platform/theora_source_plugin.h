#pragma once
// The video-audio source plug-in (company 1, plug-in 1): pulls float samples,
// speaker by speaker, from the sound engine's CTheoraVoice queues into the
// kit's mix buffers. Nothing fills the queues in this system (the video
// operations of the sound engine answer 0), so it plays silence.

#include <cstdint>

#include "host/audio/ak_sound_engine.h"

extern const int gTheoraSourcePluginSampleRate;    // 44100
extern const int gTheoraSourcePluginChannelCount;  // 2
extern const int channelMap[6];                    // output channel -> speaker: 0,1,2,4,5,3
inline constexpr int kTheoraTempBufferSamples = 1024;
extern float tempAudioBuffer[kTheoraTempBufferSamples];

// One speaker's queue. Guarded by streamingMutex (recursive: consumeData
// calls releaseBuffer while holding it).
class CTheoraVoice {
public:
  static constexpr int kMaxBuffers = 10;
  void reset();
  // Writes `count` samples into `out`: queued samples oldest first, 0.0 when
  // none is queued; a buffer read to its end moves to the free list.
  void consumeData(int count, float* out);
  // Moves a queued buffer to the free list; false when it is not queued, is
  // already free or the free list is full.
  bool releaseBuffer(float* buffer);

  int bufferBytes = 0;
  int bufferCount = 0;
  float* freeBuffers[kMaxBuffers] = {};
  float* queuedBuffers[kMaxBuffers] = {};
  int readPosition = 0;
};

class CTheoraSourcePlugin final : public AK::IAkSourcePlugin {
public:
  static AK::IAkPlugin* CreatePlugin(AK::IAkPluginMemAlloc* allocator);
  AKRESULT Init(AK::IAkPluginMemAlloc* allocator, AK::IAkSourcePluginContext* context, AK::IAkPluginParam* params,
                AkAudioFormat& format) override;
  AKRESULT Term(AK::IAkPluginMemAlloc* allocator) override;
  AKRESULT Reset() override { return AK_Success; }
  AKRESULT GetPluginInfo(AkPluginInfo& info) override;
  // Fills every channel of the buffer (its channel mask) with uMaxFrames
  // samples, in pieces of at most kTheoraTempBufferSamples.
  void Execute(AkAudioBuffer* buffer) override;
  AkTimeMs GetDuration() const override { return 0; }
  AKRESULT StopLooping() override { return AK_Success; }
};
extern CTheoraSourcePlugin* gTheoraSourcePlugin;

class CTheoraSourcePluginParams final : public AK::IAkPluginParam {
public:
  static AK::IAkPluginParam* CreatePluginParams(AK::IAkPluginMemAlloc* allocator);
  IAkPluginParam* Clone(AK::IAkPluginMemAlloc* allocator) override { return CreatePluginParams(allocator); }
  AKRESULT Init(AK::IAkPluginMemAlloc*, const void*, uint32_t) override { return AK_Success; }
  AKRESULT Term(AK::IAkPluginMemAlloc* allocator) override;
  AKRESULT SetParamsBlock(const void*, uint32_t) override { return AK_Success; }
  AKRESULT SetParam(uint16_t, const void*, uint32_t) override { return AK_Success; }
};
