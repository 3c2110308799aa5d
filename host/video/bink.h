#pragma once
// Host stand-in for the video kit: plays ordinary video files (Ogg Theora,
// WebM, anything FFmpeg's demuxers and decoders read) through the operations
// the engine calls. Written for this project; the kit's own headers are not
// used.
//
// Files: BinkOpen takes a path on the disc ("/movies/intro.bik"), resolved by
// the disc stand-in (case-insensitive, inside the disc directory). A ".bik"
// name that is not on the disc maps to the file present with the same base
// name and another extension (".ogv", ".webm", ".ogg", ".mkv", ".mp4").
// Names with ".." or that leave the disc are refused.
//
// Frames: numbered 1..Frames. FrameNum is the frame BinkDoFrame decodes;
// BinkNextFrame moves to the next one and from the last back to 1. Decoded
// pictures are YUV 4:2:0: a Y plane of Width x Height and cR, cB planes of
// half size (rounded up), each byte 0..255 (video range as encoded), written
// into the frame-buffer set the program registered.
//
// Timing: frame k is due (k - 1) frame periods after the video started,
// pauses excepted; the clock is the steady clock, a manual one that only
// hostVideoAdvanceClock moves (tests), or in lockstep the OS time base, which
// presents and sleeps move alike (a loop that sleeps until the next frame is
// due must see time pass).
//
// Reading: packets are read ahead into a buffer of the I/O size (BinkSetIOSize,
// default 2 MB) on the caller's thread at each kit call, unless background
// reading is suspended (BinkControlBackgroundIO); a decode that finds the
// buffer empty reads what it needs itself. A failing read sets ReadError.
//
// Sound: each audio track is decoded, resampled to 48 kHz stereo and scaled
// by its track volume (0..32768, 32768 = full); the samples wait in a queue
// per video that the sound output drains (BinkSetSoundSystem's output, or
// hostVideoReadAudio in tests). Only the first audio stream is a track.

#include <cstdint>

struct BinkInternal;

struct BINK {
  uint32_t Width;         // pixels
  uint32_t Height;
  uint32_t Frames;        // frames in the video
  uint32_t FrameNum;      // the current frame, 1..Frames
  uint32_t LastFrameNum;  // the frame decoded last, 0 before the first
  uint32_t FrameRate;     // frames per second = FrameRate / FrameRateDiv
  uint32_t FrameRateDiv;
  uint32_t OpenFlags;     // the flags given to BinkOpen
  uint32_t NumTracks;     // audio tracks (0 or 1)
  int32_t ReadError;      // non-zero once a read failed
  int32_t Paused;         // non-zero while paused
  BinkInternal* internal;
};
using HBINK = BINK*;

// One plane of a frame-buffer set: memory the program owns.
struct BINKPLANE {
  int32_t Allocate;      // non-zero: the program must provide this plane
  void* Buffer;          // BufferPitch x height bytes
  uint32_t BufferPitch;  // bytes a line, at least the plane's width
};
struct BINKFRAMEPLANESET {
  BINKPLANE YPlane;
  BINKPLANE cRPlane;
  BINKPLANE cBPlane;
};
inline constexpr int kBinkMaxFrameBuffers = 2;
struct BINKFRAMEBUFFERS {
  int32_t TotalFrames;       // sets in use (2)
  uint32_t YABufferWidth;    // Y plane size in pixels
  uint32_t YABufferHeight;
  uint32_t cRcBBufferWidth;  // cR and cB plane size
  uint32_t cRcBBufferHeight;
  int32_t FrameNum;          // the set holding the last decoded frame (0-based)
  BINKFRAMEPLANESET Frames[kBinkMaxFrameBuffers];
};

struct BINKREALTIME {
  uint32_t FrameNum;
  uint32_t FrameRate;
  uint32_t FrameRateDiv;
  uint32_t Frames;
  uint32_t ReadBufferSize;  // bytes of the read-ahead buffer (the I/O size)
  uint32_t ReadBufferUsed;  // bytes read ahead and not yet decoded
};

// Open flags: the kit's own meaning; all are accepted and kept in OpenFlags.
// Background-reading controls.
inline constexpr uint32_t BINKBGIOSUSPEND = 1;
inline constexpr uint32_t BINKBGIORESUME = 2;
// BinkGetKeyFrame / BinkGoto flags: none are needed here; 0 is accepted.

using BINKMEMALLOC = void* (*)(uint32_t bytes);
using BINKMEMFREE = void (*)(void* pointer);
// The sound output: called by BinkOpen with the parameter given to
// BinkSetSoundSystem; returns non-zero when the output is usable.
using BINKSNDSYSOPEN = int32_t (*)(uintptr_t param);

// Parameter record of BinkOpenAX: memory for the sound buffers.
struct BINKAXPARAMS {
  BINKMEMALLOC alloc;
  BINKMEMFREE free;
};

// Null on failure; BinkGetError then says why.
HBINK BinkOpen(const char* name, uint32_t flags);
void BinkClose(HBINK bink);  // null is ignored
const char* BinkGetError();  // the last failure's text ("" when none)

// Kit settings for the next BinkOpen.
void BinkSetIOSize(uint32_t bytes);  // read-ahead buffer; 0 keeps the default (0x200000)
void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free);  // null: the C heap
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param);  // 1
// The console sound output: a video opened with it plays its sound on the
// audio stand-in's video voice ("FMV_Volume" bus) while the audio kit is up;
// a sink installed with hostVideoSetSoundSink takes precedence, and without
// either the sound waits in the video's queue (hostVideoReadAudio).
int32_t BinkOpenAX(uintptr_t param);

// Non-zero while it is not yet time to decode the current frame (or paused).
int32_t BinkWait(HBINK bink);
// Decodes the current frame into the next registered frame-buffer set.
// 0 on success, -1 when nothing could be decoded (read error, no video).
int32_t BinkDoFrame(HBINK bink);
void BinkNextFrame(HBINK bink);
// Non-zero when playback is more than two frames behind the clock.
int32_t BinkShouldSkip(HBINK bink);
// The key frame at or before `frame` (1..Frames), 0 for a frame out of range.
uint32_t BinkGetKeyFrame(HBINK bink, uint32_t frame, int32_t flags);
// Makes `frame` the current frame (clamped to 1..Frames); the clock is reset
// so that it is due now.
void BinkGoto(HBINK bink, uint32_t frame, int32_t flags);
// Pauses (non-zero) or resumes; returns the paused state afterwards.
int32_t BinkPause(HBINK bink, int32_t pause);
// Track volume 0..32768 (values outside are clamped); `track` 0..NumTracks-1.
void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume);
void BinkGetRealtime(HBINK bink, BINKREALTIME* out, uint32_t frames);
// BINKBGIOSUSPEND or BINKBGIORESUME; returns 1 when background reading is on.
int32_t BinkControlBackgroundIO(HBINK bink, uint32_t control);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* out);
// The kit keeps the record (it must stay valid until BinkClose) and sets its
// FrameNum to the set each decoded frame went to.
void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* buffers);

// ---- Host and test controls --------------------------------------------------
void hostVideoSetManualClock(bool manual);  // takes effect at once; switched on, the clock starts at 0
void hostVideoAdvanceClock(double seconds);
// The OS time base as the clock, counted from the switch (lockstep); off
// returns to the clock set before.
void hostVideoSetTimeBaseClock(bool on);
double hostVideoNow();                      // seconds of the clock in use
// The next `count` packet reads (of any open video) fail as a disc read would.
void hostVideoFailReads(int count);
// Where decoded sound goes: called on the caller's thread of BinkDoFrame with
// interleaved stereo float samples at 48 kHz, already scaled by the track
// volume. Null: the audio kit's video voice (see BinkOpenAX) or the video's
// queue for hostVideoReadAudio.
using HostVideoSoundSink = void (*)(HBINK bink, const float* samples, int frames);
void hostVideoSetSoundSink(HostVideoSoundSink sink);
// Takes up to `frames` queued stereo frames; returns the frames taken.
int hostVideoReadAudio(HBINK bink, float* out, int frames);
// Background reading on or off, and the last volume of a track (-1 for none).
bool hostVideoBackgroundReading(HBINK bink);
int32_t hostVideoTrackVolume(HBINK bink, uint32_t track);
