#pragma once
// The audio kit stand-in's bank format (little-endian throughout), written by
// tools/sound_bank_writer.h and read by the kit.
//
//   header   "AKBK", u32 version (1), u32 bank ID (GetIDFromString of the
//            bank's name without directory or ".bnk"), u32 media count,
//            u32 event count
//   media    per medium: u32 media ID, u32 kind, u32 byte count, the bytes
//              kind 0 embedded: the bytes are a WAV file
//              kind 1 streamed: 4 bytes, the u32 file ID; the kit reads the
//                     WAV file "<ID>.wem" through the resolver and streaming
//                     device when the event starts
//              kind 2 source plug-in: 8 bytes, u32 company ID, u32 plug-in ID
//   events   per event: u32 event ID (GetIDFromString of its name),
//            u8 name length + name bytes (for reports), u32 action, u32 media
//            ID (0: none), u8 bus, u8 loop, f32 volume (0..1 factor),
//            f32 tempo (beats per minute, 0: no beats), u32 marker count, per
//            marker: u32 position (milliseconds into the sound), u8 label
//            length + label bytes
//
// Actions: 1 play the medium on the posting object; 2 stop every sound of
// the object; 3 pause all sound; 4 resume all sound; 5 mute the master bus;
// 6 unmute it. Every event gets a playing ID; one without a sound ends at
// once (its end notification is raised by the next render).
//
// Buses: 0 effects, 1 dialog, 2 music, 3 ambience, 4 video; a voice's gain is
// its event's volume times the RTPC "Effects_Volume", "Dialog_Volume",
// "Music_Volume", "Ambience_Volume" or "FMV_Volume" of its object (1 unset).
//
// WAV: RIFF "WAVE" with a "fmt " chunk of format 1 (PCM), 1 or 2 channels,
// 16 bits, any rate, and a "data" chunk; other chunks are skipped. Anything
// else is refused.
//
// Limits: at most kAkMaxBankEvents events and kAkMaxBankMedia media; names
// and labels at most 255 bytes; a bank whose counts or sizes run past its end
// is refused (AK_InvalidFile).

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kAkBankMagic[4] = {'A', 'K', 'B', 'K'};
inline constexpr uint32_t kAkBankVersion = 1;
inline constexpr uint32_t kAkMaxBankEvents = 4096;
inline constexpr uint32_t kAkMaxBankMedia = 4096;

enum : uint32_t { kAkMediaEmbedded = 0, kAkMediaStreamed = 1, kAkMediaPlugin = 2 };
enum : uint32_t {
  kAkActionPlay = 1,
  kAkActionStopObject = 2,
  kAkActionPauseAll = 3,
  kAkActionResumeAll = 4,
  kAkActionMuteMaster = 5,
  kAkActionUnmuteMaster = 6,
};
enum : uint8_t { kAkBusEffects = 0, kAkBusDialog = 1, kAkBusMusic = 2, kAkBusAmbience = 3, kAkBusVideo = 4 };
inline constexpr int kAkBusCount = 5;
inline constexpr const char* kAkBusVolumeNames[kAkBusCount] = {"Effects_Volume", "Dialog_Volume", "Music_Volume",
                                                               "Ambience_Volume", "FMV_Volume"};

// Decoded PCM of a WAV image; `samples` points into the image.
struct AkWavInfo {
  int channels;
  int sampleRate;
  int frames;
  const uint8_t* samples;  // little-endian int16, interleaved
};
// False for anything but the WAV described above or a data chunk past the end.
bool akParseWav(const uint8_t* data, uint32_t size, AkWavInfo* info);

// A bank's events as the kit reads them, for the data tools: the name, the
// action, whether it loops, and the length of its embedded sound (false
// `embedded` for an event without one, or with a streamed or plug-in sound).
struct AkBankEventSummary {
  std::string name;
  uint32_t action;
  bool loop;
  bool embedded;
  double seconds;
};
// False, with nothing added, for a bank the kit would refuse.
bool akReadBankEvents(const uint8_t* data, uint32_t size, std::vector<AkBankEventSummary>& out);
