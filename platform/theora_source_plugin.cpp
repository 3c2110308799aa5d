/*
 * Serves a source plug-in of the sound kit. CreatePlugin places the plug-in in the kit's memory
 * and records it in gTheoraSourcePlugin. Init reports 44100 Hz and a channel mask for the fixed
 * channel count. Each Execute asks the sound engine for every channel's samples through
 * consumeStreamingData and converts them to 16-bit. CTheoraVoice keeps one speaker's queued and
 * free buffers under streamingMutex, and consumeData hands a buffer that has been read to the end
 * to releaseBuffer.
 */
#include "platform/theora_source_plugin.h"

#include <new>

#include "platform/sound_engine.h"

const int gTheoraSourcePluginSampleRate = 44100;
const int gTheoraSourcePluginChannelCount = 2;
// Output channel c reads speaker channelMap[c]; for example, output 3 reads speaker 4.
const int channelMap[6] = {0, 1, 2, 4, 5, 3};
// One shared scratch buffer, reused for every piece of every channel.
float tempAudioBuffer[kTheoraTempBufferSamples];
CTheoraSourcePlugin* gTheoraSourcePlugin = nullptr;

// Drops all buffer pointers without freeing them.
void CTheoraVoice::reset() { *this = CTheoraVoice(); }

void CTheoraVoice::consumeData(int count, float* out) {
  lockMutex(streamingMutex);
  for (int i = 0; i < count; ++i) {
    float* buffer = bufferCount > 0 ? queuedBuffers[0] : nullptr;
    // Fewer than 4 queued bytes is less than one float, so silence is written.
    if (!buffer || bufferBytes < 4) {
      out[i] = 0.0f;
      continue;
    }
    out[i] = buffer[readPosition++];
    // Samples are 4-byte floats; a 4096-byte buffer is released after 1024 reads.
    if (readPosition * 4 >= bufferBytes) {
      releaseBuffer(buffer);
      readPosition = 0;
    }
  }
  unlockMutex(streamingMutex);
}

bool CTheoraVoice::releaseBuffer(float* buffer) {
  lockMutex(streamingMutex);
  bool released = false;
  int n = bufferCount < kMaxBuffers ? bufferCount : kMaxBuffers;
  for (int i = 0; i < n; ++i) {
    if (queuedBuffers[i] != buffer) continue;
    // The later queued entries shift down one slot and the last slot is cleared.
    for (int k = i; k + 1 < kMaxBuffers; ++k) queuedBuffers[k] = queuedBuffers[k + 1];
    queuedBuffers[kMaxBuffers - 1] = nullptr;
    bool already = false;
    // Only the first n free slots are searched for a duplicate and for an empty slot.
    for (int k = 0; k < n; ++k) already |= freeBuffers[k] == buffer;
    if (!already) {
      for (int k = 0; k < n; ++k)
        if (!freeBuffers[k]) {
          freeBuffers[k] = buffer;
          released = true;
          break;
        }
    }
    break;
  }
  unlockMutex(streamingMutex);
  return released;
}

AK::IAkPlugin* CTheoraSourcePlugin::CreatePlugin(AK::IAkPluginMemAlloc* allocator) {
  void* memory = allocator->Malloc(sizeof(CTheoraSourcePlugin));
  if (!memory) return nullptr;
  // Built in place in the kit's memory; Term runs the destructor and gives the memory back.
  gTheoraSourcePlugin = new (memory) CTheoraSourcePlugin();
  return gTheoraSourcePlugin;
}

AKRESULT CTheoraSourcePlugin::Init(AK::IAkPluginMemAlloc*, AK::IAkSourcePluginContext*, AK::IAkPluginParam*,
                                   AkAudioFormat& format) {
  format.uSampleRate = uint32_t(gTheoraSourcePluginSampleRate);
  switch (gTheoraSourcePluginChannelCount) {
    case 1: format.uChannelMask = 0x4; break;
    case 2: format.uChannelMask = 0x3; break;
    case 6: format.uChannelMask = 0x3F; break;
    default: return AK_Fail;
  }
  return AK_Success;
}

AKRESULT CTheoraSourcePlugin::Term(AK::IAkPluginMemAlloc* allocator) {
  // The global is cleared only if it still points at this plug-in.
  if (gTheoraSourcePlugin == this) gTheoraSourcePlugin = nullptr;
  this->~CTheoraSourcePlugin();
  allocator->Free(this);
  return AK_Success;
}

AKRESULT CTheoraSourcePlugin::GetPluginInfo(AkPluginInfo& info) {
  info.eType = AkPluginTypeSource;
  info.bIsInPlace = true;
  info.bIsAsynchronous = false;
  return AK_Success;
}

void CTheoraSourcePlugin::Execute(AkAudioBuffer* buffer) {
  int frames = buffer->uMaxFrames;
  int channels = buffer->NumChannels();
  for (int c = 0; c < channels && c < 6; ++c) {
    int16_t* out = buffer->GetChannel(c);
    // The scratch holds kTheoraTempBufferSamples: a longer buffer is filled piece by piece.
    for (int done = 0; done < frames;) {
      // Example: 2500 frames are filled in pieces of 1024, 1024 and 452.
      int piece = frames - done < kTheoraTempBufferSamples ? frames - done : kTheoraTempBufferSamples;
      gSound->consumeStreamingData(channelMap[c], piece, tempAudioBuffer);
      for (int i = 0; i < piece; ++i) {
        float s = tempAudioBuffer[i];
        // Samples are in the 16-bit range; clamp what is not so the conversion stays defined.
        s = s != s ? 0.0f : s > 32767.0f ? 32767.0f : s < -32768.0f ? -32768.0f : s;
        out[done + i] = int16_t(s);
      }
      done += piece;
    }
  }
  buffer->uValidFrames = uint16_t(frames);
  buffer->eState = AK_DataReady;
}

AK::IAkPluginParam* CTheoraSourcePluginParams::CreatePluginParams(AK::IAkPluginMemAlloc* allocator) {
  void* memory = allocator->Malloc(sizeof(CTheoraSourcePluginParams));
  return memory ? new (memory) CTheoraSourcePluginParams() : nullptr;
}

AKRESULT CTheoraSourcePluginParams::Term(AK::IAkPluginMemAlloc* allocator) {
  this->~CTheoraSourcePluginParams();
  allocator->Free(this);
  return AK_Success;
}
