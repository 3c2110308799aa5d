#pragma once
// Engine-wide values and inert services: the frame-time and screen-size
// globals, the bit-trick constants of the float library, the embedded-file
// hook and the job queue, which does nothing (there are no worker threads: a
// caller that asks for a job buffer gets none and does the work itself).

#include <atomic>
#include <bit>

class CInStreamMemory;

// Times in seconds with 16 fraction bits (65,536 is one second).
extern int clipDeltaT;   // 0x2000 (0.125 s): the largest frame time the game base allows
extern int deltaT;       // the frame time; set by the game base (2,184 at its start)
extern int prevDeltaT;   // the previous frame time; clipDeltaT at start-up
// The frame time in seconds the idle timers and the menu repeat count with;
// the game base's frame timing writes it (1/30 until then).
extern float videoDeltaT;
extern int PIXX, PIXY;   // logical screen size in pixels: 320 x 240 until the video mode is set
extern int EFBX, EFBY;   // frame-buffer size in pixels: PIXX x PIXY until the video mode is set

// Set when the program must end; long loaders and the front end stop on it.
extern std::atomic<bool> gQuitFlag;

// Float-library constants from the bits of 1.0f.
inline constexpr int OneAsInteger = std::bit_cast<int>(1.0f);  // 0x3F800000
inline constexpr int kSqrShift = OneAsInteger >> 1;             // 0x1FC00000: sqrt(x) ~ bits(x)/2 + this
inline constexpr int kInvShift = OneAsInteger + kSqrShift;      // 0x5F400000: 1/sqrt(x) ~ this - bits(x)/2

void initFloat();  // nothing to do
void killFloat();

// The program embeds no files: always false, the stream is left as it was, and
// every lookup falls through to the file system.
bool getEmbeddedFile(const char* name, CInStreamMemory& stream);

class CJobQueue {
public:
  static void init() {}
  static void kill() {}
  // No job buffer: writes 0 to *jobIndex (when not null) and returns null.
  static void* beginAddJob(int* jobIndex);
  static void endAddJob(int jobIndex) {}
};

class CJobListener {
public:
  CJobListener() {}
  ~CJobListener() {}
  void addJob(int jobIndex) {}
  void waitUntilAllJobsFinished() {}  // returns at once: there are no jobs
};

int getJobThreadIndex();  // 0: no worker threads
