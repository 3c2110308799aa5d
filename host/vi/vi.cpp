#include "host/vi/vi.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "host/gx/gx_host.h"
#include "host/os/os_fatal.h"
#include "host/os/os_time.h"
#include "host/pad/pad_script.h"
#include "host/trace/trace.h"
#include "host/video/bink.h"

namespace {

struct ViSettings {
  void* frameBuffer = nullptr;
  bool black = true;
  uint32_t gamma = 10;
};

std::mutex gMutex;
std::condition_variable gWake;     // to the video thread
std::condition_variable gDone;     // to waiters
std::thread gThread;
bool gRunning = false;
bool gStop = false;
VIHostClock gClockNext = kVIClockReal;
VIHostClock gClock = kVIClockReal;
uint32_t gTvFormat = VI_NTSC;
uint32_t gDtv = 0;
GXRenderModeObj gMode{};
bool gConfigured = false;
uint32_t gCount = 0;               // retraces so far
uint32_t gFinished = 0;            // retraces whose callbacks and settings are done
uint32_t gRequested = 0;           // virtual clock: retrace count to reach
ViSettings gPending, gFlushed, gShown;
VIRetraceCallback gPre = nullptr, gPost = nullptr;
std::atomic<bool> gLockstepNext{false};
bool gLockstep = false;            // this run of the clock steps the other clocks
// Lockstep remainders, so that no fraction of a tick or audio frame is lost.
int64_t gTickRemainder = 0;
int64_t gAudioRemainder = 0;
int64_t gAudioDue = 0;
std::mutex gCaptureLock;
HostString gCaptureDir;
HostString gFrameCaptureDir;       // every presented frame goes there
uint32_t gFrameCaptures = 0;       // frame_NNNNN numbers written so far
// Lockstep: the time base after the last retrace, the farthest a sleep may
// take it past that, and when (real time) the last retrace ran.
std::atomic<OSTime> gRetraceTime{0};
constexpr OSTime kSleepLead = OSTime(60) * kOSTimerClock;
std::chrono::steady_clock::time_point gRetraceReal;
double gStallSeconds = kPadAnchorTimeout;   // guarded by gMutex

// A sleep in lockstep moves the time base by its length instead of waiting.
// A thread polling another that waits for real (a present waiting on the
// graphics queue) would run the clock without bound, days past the frames in
// a slow build; the engine's 32-bit frame clock reads a leap of half an hour
// as the clock going back and waits again from there, for time that only the
// frames now move. So sleeps take the clock no further than a minute past the
// last retrace; a sleep beyond that waits a moment for real instead.
void lockstepSleep(OSTime ticks) {
  if (ticks <= 0) {
    std::this_thread::yield();
    return;
  }
  const OSTime room = gRetraceTime.load() + kSleepLead - OSGetTime();
  const OSTime step = std::min(ticks, std::max<OSTime>(room, 0));
  hostAdvanceTimeBase(step);
  if (step < ticks) hostSleepTicksUnhooked(std::min<OSTime>(ticks - step, kOSTimerClock / 1000));
  else std::this_thread::yield();
}

void installLockstepSleep(bool on) {
  if (on) {
    hostSetSleepHook(&lockstepSleep);
    return;
  }
  const HostSleepHook previous = hostSetSleepHook(nullptr);
  if (previous != &lockstepSleep) hostSetSleepHook(previous);   // someone else's: left alone
}

bool isPal() {
  uint32_t format = gConfigured ? gMode.viTVmode >> 2 : gTvFormat;
  return format == VI_PAL || format == VI_DEBUG_PAL;
}

// The other clocks follow one retrace of the lockstep clock. Called on the
// video thread without the lock: the audio kit's notifications run meanwhile.
void stepClocks(uint32_t rate) {
  gTickRemainder += kOSTimerClock;
  hostAdvanceTimeBase(gTickRemainder / rate);
  gTickRemainder %= rate;
  gAudioRemainder += kAkOutputRate;
  gAudioDue += gAudioRemainder / rate;
  gAudioRemainder %= rate;
  const int64_t quanta = gAudioDue / kAkFramesPerQuantum;
  if (quanta > 0) {
    gAudioDue -= quanta * kAkFramesPerQuantum;
    hostAudioWaitStreamIdle();
    hostAudioAdvance(int(quanta * kAkFramesPerQuantum));
  }
}

// One retrace: count, pre-retrace callback, the flushed settings take effect, post-retrace callback.
void retrace(std::unique_lock<std::mutex>& lk) {
  uint32_t count = ++gCount;
  VIRetraceCallback pre = gPre, post = gPost;
  const bool lockstep = gLockstep;
  const uint32_t rate = isPal() ? 50 : 60;
  lk.unlock();
  if (lockstep) {
    stepClocks(rate);
    gRetraceTime = OSGetTime();
  }
  hostEnterInterruptLevel();
  if (pre) pre(count);
  {
    std::lock_guard<std::mutex> g(gMutex);
    gShown = gFlushed;
  }
  if (post) post(count);
  hostLeaveInterruptLevel();
  lk.lock();
  gFinished = count;
  gDone.notify_all();
}

void threadMain() {
  std::unique_lock<std::mutex> lk(gMutex);
  auto next = std::chrono::steady_clock::now();
  gRetraceReal = next;
  while (!gStop) {
    if (gClock == kVIClockVirtual) {
      if (static_cast<int32_t>(gRequested - gCount) > 0) {
        retrace(lk);
        gRetraceReal = std::chrono::steady_clock::now();
        continue;
      }
      gWake.wait_for(lk, std::chrono::seconds(1));
      // In lockstep nothing but a present moves the clock: a program that
      // stops presenting while it waits on the clock would wait forever
      // without a word.
      const auto now = std::chrono::steady_clock::now();
      if (gLockstep && !gStop && now - gRetraceReal >= std::chrono::duration<double>(gStallSeconds)) {
        gRetraceReal = now;
        const double stall = gStallSeconds;
        lk.unlock();
        char line[128];
        std::snprintf(line, sizeof line, "lockstep: no frame presented for %.0f s (retrace %u)", stall,
                      VIGetRetraceCount());
        std::fprintf(stderr, "%s\n", line);
        hostPadFramesStalled();
        // Nothing but a present moves a lockstep run on: one that stops
        // presenting is hung, whether or not a script drives it.
        hostExit(kHostExitStalled, line);
      }
      continue;
    }
    next += std::chrono::microseconds(isPal() ? 20000 : 16683);
    if (gWake.wait_until(lk, next, [] { return gStop; })) break;
    retrace(lk);
  }
}

}  // namespace

void VIInit() {
  bool lockstep;
  {
    std::lock_guard<std::mutex> lk(gMutex);
    if (gRunning) return;
    gRunning = true;
    gStop = false;
    gLockstep = lockstep = gLockstepNext.load();
    gClock = gLockstep ? kVIClockVirtual : gClockNext;
    if (gLockstep) gTickRemainder = gAudioRemainder = gAudioDue = 0;
  }
  // The other kits' clocks are set without this lock, as the shutdown clears
  // them: their own locks are taken before it elsewhere (a sound posted under
  // the audio kit's lock writes a trace line, which reads the retrace count).
  if (lockstep) {
    if (!hostTimeBaseIsVirtual()) hostSetVirtualTimeBase(kVILockstepStart);
    hostAudioSetManualClock(true);
    hostVideoSetTimeBaseClock(true);
    gRetraceTime = OSGetTime();
    installLockstepSleep(true);
  }
  std::lock_guard<std::mutex> lk(gMutex);
  gRequested = gCount;
  gThread = std::thread(threadMain);
}

void hostVIShutdown() {
  {
    std::lock_guard<std::mutex> lk(gMutex);
    gStop = true;
    gWake.notify_all();
  }
  if (gThread.joinable()) gThread.join();
  bool lockstep;
  {
    std::lock_guard<std::mutex> lk(gMutex);
    lockstep = gLockstep;
    gLockstep = false;
  }
  if (lockstep) {
    installLockstepSleep(false);
    hostClearTimeBaseOverride();
    hostAudioSetManualClock(false);
    hostVideoSetTimeBaseClock(false);
  }
  std::lock_guard<std::mutex> lk(gMutex);
  gRunning = false;
  gStop = false;
  gConfigured = false;
  gMode = GXRenderModeObj{};
  gCount = gRequested = gFinished = 0;
  gPending = gFlushed = gShown = ViSettings{};
  gPre = gPost = nullptr;
  gStallSeconds = kPadAnchorTimeout;
  gDone.notify_all();
}

void VIConfigure(const GXRenderModeObj* mode) {
  std::lock_guard<std::mutex> lk(gMutex);
  gMode = *mode;
  gConfigured = true;
}

void VIFlush() {
  std::lock_guard<std::mutex> lk(gMutex);
  gFlushed = gPending;
}

void VISetBlack(bool black) {
  std::lock_guard<std::mutex> lk(gMutex);
  gPending.black = black;
}

void VISetNextFrameBuffer(void* frameBuffer) {
  std::lock_guard<std::mutex> lk(gMutex);
  gPending.frameBuffer = frameBuffer;
}

void VISetGamma(uint32_t gamma) {
  std::lock_guard<std::mutex> lk(gMutex);
  gPending.gamma = gamma ? gamma : 10;
}

void VIWaitForRetrace() {
  bool lockstep;
  {
    std::lock_guard<std::mutex> lk(gMutex);
    lockstep = gRunning && gLockstep;
  }
  if (lockstep) hostDiscWaitIdle();
  std::unique_lock<std::mutex> lk(gMutex);
  if (!gRunning) return;  // no clock: nothing to wait for
  uint32_t target = gCount + 1;
  if (gClock == kVIClockVirtual) {
    if (static_cast<int32_t>(gRequested - target) < 0) gRequested = target;
    gWake.notify_all();
  }
  gDone.wait(lk, [target] { return static_cast<int32_t>(gFinished - target) >= 0 || !gRunning || gStop; });
}

void hostVIRetrace(uint32_t n) {
  std::unique_lock<std::mutex> lk(gMutex);
  if (!gRunning || gClock != kVIClockVirtual || n == 0) return;
  uint32_t base = static_cast<int32_t>(gRequested - gCount) > 0 ? gRequested : gCount;
  gRequested = base + n;
  uint32_t target = gRequested;
  gWake.notify_all();
  gDone.wait(lk, [target] { return static_cast<int32_t>(gFinished - target) >= 0 || gStop; });
}

uint32_t VIGetRetraceCount() {
  std::lock_guard<std::mutex> lk(gMutex);
  return gCount;
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback) {
  std::lock_guard<std::mutex> lk(gMutex);
  VIRetraceCallback old = gPre;
  gPre = callback;
  return old;
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback) {
  std::lock_guard<std::mutex> lk(gMutex);
  VIRetraceCallback old = gPost;
  gPost = callback;
  return old;
}

uint32_t VIGetNextField() {
  std::lock_guard<std::mutex> lk(gMutex);
  if (!gConfigured || (gMode.viTVmode & 3) != VI_INTERLACE) return 1;
  return (gCount + 1) & 1;
}

uint32_t VIGetTvFormat() {
  std::lock_guard<std::mutex> lk(gMutex);
  return gTvFormat;
}

uint32_t VIGetScanMode() {
  std::lock_guard<std::mutex> lk(gMutex);
  return gConfigured ? gMode.viTVmode & 3 : VI_INTERLACE;
}

uint32_t VIGetDTVStatus() {
  std::lock_guard<std::mutex> lk(gMutex);
  return gDtv;
}

void* VIGetCurrentFrameBuffer() {
  std::lock_guard<std::mutex> lk(gMutex);
  return gShown.frameBuffer;
}

void hostVISetClock(VIHostClock clock) { gClockNext = clock; }

void hostVISetStallSeconds(double seconds) {
  std::lock_guard<std::mutex> lk(gMutex);
  gStallSeconds = seconds > 0 ? seconds : kPadAnchorTimeout;
}

void hostVISetLockstep(bool on) {
  gLockstepNext = on;
  if (on) {
    // From here, so that what times itself before the clock starts (a pad
    // script) counts from the same date.
    hostSetVirtualTimeBase(kVILockstepStart);
    return;
  }
  bool was;
  {
    std::lock_guard<std::mutex> lk(gMutex);
    was = gLockstep;
    gLockstep = false;
  }
  if (!was) return;
  installLockstepSleep(false);
  hostClearTimeBaseOverride();
  hostAudioSetManualClock(false);
  hostVideoSetTimeBaseClock(false);
}

bool hostVILockstep() {
  std::lock_guard<std::mutex> lk(gMutex);
  return gLockstep;
}

void hostVISetCaptureDir(const char* directory) {
  std::lock_guard<std::mutex> lk(gCaptureLock);
  gCaptureDir = directory ? directory : "";
}

void hostVISetFrameCaptureDir(const char* directory) {
  std::lock_guard<std::mutex> lk(gCaptureLock);
  gFrameCaptureDir = directory ? directory : "";
  gFrameCaptures = 0;
}

bool hostVICapture(const char* name) {
  // The name comes from scripts and keys: it must stay a plain file name
  // inside the capture directory.
  const size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length > 64 || name[0] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  }
  HostString path;
  {
    std::lock_guard<std::mutex> lk(gCaptureLock);
    if (gCaptureDir.empty()) return false;
    path = gCaptureDir + "/" + name + ".png";
  }
  if (!hostVIWriteDisplayedFramePNG(path.c_str())) return false;
  hostTrace("capture", name);
  return true;
}
void hostVISetTvFormat(uint32_t format) {
  std::lock_guard<std::mutex> lk(gMutex);
  gTvFormat = format;
}
void hostVISetDTVStatus(uint32_t status) {
  std::lock_guard<std::mutex> lk(gMutex);
  gDtv = status;
}

namespace {

template <class Bytes>
void toRGBA(const ViSettings& shown, uint32_t width, uint32_t height, Bytes& rgba) {
  if (shown.black || !shown.frameBuffer) {
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return;
  }
  hostGXXfbToRGBA(shown.frameBuffer, (width + 15u) & ~15u, width, height, rgba);
  if (shown.gamma != 10) {
    uint8_t table[256];
    float g = shown.gamma / 10.0f;
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::pow(i / 255.0f, 1.0f / g) * 255.0f + 0.5f);
    for (size_t i = 0; i < rgba.size(); ++i)
      if (i % 4 != 3) rgba[i] = table[rgba[i]];
  }
}

template <class Bytes>
void readDisplayedFrame(Bytes& rgba, uint32_t& width, uint32_t& height) {
  ViSettings shown;
  {
    std::lock_guard<std::mutex> lk(gMutex);
    shown = gShown;
    width = gConfigured ? gMode.fbWidth : 640;
    height = gConfigured ? gMode.xfbHeight : 480;
  }
  toRGBA(shown, width, height, rgba);
}

}  // namespace

void hostVIReadDisplayedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  readDisplayedFrame(rgba, width, height);
}
void hostVIReadDisplayedFrame(HostVector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  readDisplayedFrame(rgba, width, height);
}

bool hostVIFrameCaptureOn() {
  std::lock_guard<std::mutex> lk(gCaptureLock);
  return !gFrameCaptureDir.empty();
}

void hostVICaptureFrame(const void* frameBuffer) {
  HostString path;
  {
    std::lock_guard<std::mutex> lk(gCaptureLock);
    if (gFrameCaptureDir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", gFrameCaptures++);
    path = gFrameCaptureDir + name;
  }
  ViSettings frame;
  uint32_t width, height;
  {
    std::lock_guard<std::mutex> lk(gMutex);
    frame.gamma = gFlushed.gamma;
    width = gConfigured ? gMode.fbWidth : 640;
    height = gConfigured ? gMode.xfbHeight : 480;
  }
  frame.frameBuffer = const_cast<void*>(frameBuffer);
  frame.black = frameBuffer == nullptr;
  HostVector<uint8_t> rgba;
  toRGBA(frame, width, height, rgba);
  if (!hostWritePNG(path.c_str(), rgba.data(), width, height))
    std::fprintf(stderr, "capture: cannot write %s\n", path.c_str());
}

bool hostVIWriteDisplayedFramePNG(const char* path) {
  HostVector<uint8_t> rgba;
  uint32_t w, h;
  hostVIReadDisplayedFrame(rgba, w, h);
  return hostWritePNG(path, rgba.data(), w, h);
}

bool hostWritePNG(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  bool ok = png_image_write_to_file(&image, path, 0, rgba, 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}
