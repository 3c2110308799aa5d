// The command FIFO between the CPU side and the GPU side, the GPU's runner
// (its own thread, or the caller in manual mode), the break point and the
// interrupt-level lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/os/os_fatal.h"

namespace {

std::recursive_mutex gInterruptMutex;

GXHostGpuMode gModeNext = kGXGpuThread;
GXHostGpuMode gMode = kGXGpuThread;

// GPU runner.
std::mutex gRunMutex;                 // one runner at a time
std::mutex gWakeMutex;
std::condition_variable gWakeGpu;     // work or a break-point change for the GPU thread
std::condition_variable gWakeCpu;     // the GPU made progress
uint64_t gWakeSeq = 0;
bool gStop = false;
bool gHeld = false;                   // the GPU thread starts no run (hostGXHoldGpuThread)
bool gGpuThreadRunning = false;       // the GPU thread is in a run (or about to start one)
std::thread gGpuThread;
bool gHalted = false;

// Break point, as a stream position.
std::atomic<bool> gBpArmed{false};
std::atomic<uint64_t> gBpPos{0};
std::atomic<uint32_t> gBpGen{0};
uint32_t gBpFiredGen = ~0u;
GXBreakPtCallback gBpCallback = nullptr;

uint64_t gVertexBytesLeft = 0;

// Waiting CPU threads are woken by the GPU's progress, not only when a run
// ends: while another thread keeps the FIFO fed, a run need never end.
std::atomic<uint64_t> gFinished{0};        // every command before this position is executed and drawn
std::atomic<uint64_t> gWakeAtRead{~0ull};  // the read total a thread waiting for FIFO room needs

// Running total of the time spent executing commands, on the GPU thread or
// inline (manual runs, draw done, a full FIFO).
std::atomic<uint64_t> gGpuNanoseconds{0};

std::chrono::steady_clock::time_point gpuClock() { return std::chrono::steady_clock::now(); }

void addGpuTime(std::chrono::steady_clock::time_point started) {
  const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(gpuClock() - started).count();
  gGpuNanoseconds.fetch_add(uint64_t(spent), std::memory_order_relaxed);
}

void wakeGpu() {
  std::lock_guard<std::mutex> lk(gWakeMutex);
  ++gWakeSeq;
  gWakeGpu.notify_all();
}

// Under the mutex, so a waiter between its test and its sleep cannot miss it.
void wakeCpu() {
  std::lock_guard<std::mutex> lk(gWakeMutex);
  gWakeCpu.notify_all();
}

void publishUpTo(uint64_t total) {
  uint64_t p = gxRing.published.load(std::memory_order_relaxed);
  while (p < total && !gxRing.published.compare_exchange_weak(p, total, std::memory_order_release,
                                                              std::memory_order_relaxed)) {
  }
}

// Runs the GPU until it lacks bytes or stands at a break point.
uint32_t runGpu() {
  std::lock_guard<std::mutex> run(gRunMutex);
  auto started = gpuClock();
  uint32_t steps = 0;
  int firesHere = 0;
  gHalted = false;
  gxGpuRunStart();
  for (;;) {
    if (gBpArmed.load(std::memory_order_acquire) &&
        gBpPos.load(std::memory_order_acquire) == gxRing.readTotal.load(std::memory_order_relaxed)) {
      uint32_t gen = gBpGen.load(std::memory_order_acquire);
      if (gen != gBpFiredGen && firesHere < 16) {
        gBpFiredGen = gen;
        ++firesHere;
        gxGpuRunEnd();  // the callback sees every command before the break point done
        // A run fed by a thread that presents through the break point need
        // never end: its time counts up to each break point, the callback's not.
        addGpuTime(started);
        if (gBpCallback) {
          hostEnterInterruptLevel();
          gBpCallback();
          hostLeaveInterruptLevel();
        }
        started = gpuClock();
        continue;
      }
      gHalted = true;
      break;
    }
    firesHere = 0;
    if (!gxGpuStep()) break;
    ++steps;
    uint64_t want = gWakeAtRead.load(std::memory_order_relaxed);
    if (gxRing.readTotal.load(std::memory_order_relaxed) >= want &&
        gWakeAtRead.compare_exchange_strong(want, ~0ull, std::memory_order_relaxed))
      wakeCpu();
  }
  gxGpuRunEnd();
  addGpuTime(started);
  gxFifoFinishedThrough(gxRing.readTotal.load(std::memory_order_relaxed));
  return steps;
}

void gpuThreadMain() {
  std::unique_lock<std::mutex> lk(gWakeMutex);
  uint64_t seen = ~0ull;
  while (!gStop) {
    if (seen != gWakeSeq && !gHeld) {
      seen = gWakeSeq;
      gGpuThreadRunning = true;
      lk.unlock();
      runGpu();
      lk.lock();
      gGpuThreadRunning = false;
      gWakeCpu.notify_all();
      continue;
    }
    gWakeGpu.wait(lk);
  }
}

// Waits until the GPU has consumed up to `pos` (or, for draw done, reached `seq`).
template <class Done>
void waitForGpu(Done done, const char* stuckMessage) {
  if (gMode == kGXGpuManual) {
    while (!done()) {
      uint32_t steps = runGpu();
      if (!done() && steps == 0) OSFatal(0xFFFFFFFF, 0x000000FF, stuckMessage);
    }
    return;
  }
  std::unique_lock<std::mutex> lk(gWakeMutex);
  gHeld = false;  // a held GPU thread runs for whoever waits on it
  ++gWakeSeq;
  gWakeGpu.notify_all();
  gWakeCpu.wait(lk, done);
}

// Waits until every command before stream position `total` is executed and drawn.
void waitFinished(uint64_t total, const char* stuckMessage) {
  publishUpTo(total);
  waitForGpu([total] { return gFinished.load(std::memory_order_acquire) >= total; }, stuckMessage);
}

}  // namespace

void hostEnterInterruptLevel() { gInterruptMutex.lock(); }
void hostLeaveInterruptLevel() { gInterruptMutex.unlock(); }

void hostGXSetGpuMode(GXHostGpuMode mode) { gModeNext = mode; }

uint64_t hostGXGpuNanoseconds() { return gGpuNanoseconds.load(std::memory_order_relaxed); }
void hostGXResetGpuTime() { gGpuNanoseconds.store(0, std::memory_order_relaxed); }

uint32_t hostGXRunGpu() {
  if (gMode != kGXGpuManual) return 0;
  return runGpu();
}

bool hostGXGpuHalted() {
  std::lock_guard<std::mutex> run(gRunMutex);
  return gHalted;
}

void gxFifoStopGpu() {
  if (gGpuThread.joinable()) {
    {
      std::lock_guard<std::mutex> lk(gWakeMutex);
      gStop = true;
      gWakeGpu.notify_all();
    }
    gGpuThread.join();
  }
  std::lock_guard<std::mutex> lk(gWakeMutex);
  gStop = false;
  gHeld = false;
}

void hostGXHoldGpuThread(bool hold) {
  std::unique_lock<std::mutex> lk(gWakeMutex);
  gHeld = hold;
  gWakeGpu.notify_all();
  // A run already under way goes on while commands keep coming: held means
  // that run has ended, so nothing written after this returns is read.
  if (hold) gWakeCpu.wait(lk, [] { return !gGpuThreadRunning || !gHeld; });
}

void gxFifoStartGpu() {
  gMode = gModeNext;
  if (gMode == kGXGpuThread) gGpuThread = std::thread(gpuThreadMain);
}

void gxFifoBetweenRuns(void (*fn)(uint32_t), uint32_t arg) {
  std::lock_guard<std::mutex> run(gRunMutex);
  fn(arg);
}

void gxFifoReset(uint8_t* base, uint32_t size, uint32_t startOff, uint32_t hi, uint32_t lo) {
  // The GPU thread reads the ring and writes its read total inside its run,
  // under this lock: a reset waits for a run under way to end and is never
  // seen half done.
  std::lock_guard<std::mutex> run(gRunMutex);
  gxRing.base = base;
  gxRing.size = size;
  gxRing.startOff = size ? startOff % size : 0;
  gxRing.hiWater = hi;
  gxRing.loWater = lo;
  gxRing.written.store(0);
  gxRing.published.store(0);
  gxRing.readTotal.store(0);
  gFinished.store(0);
  gWakeAtRead.store(~0ull);
  gBpArmed.store(false);
  gBpFiredGen = ~0u;
  gVertexBytesLeft = 0;
  gHalted = false;
}

void gxFifoPublish() {
  publishUpTo(gxRing.written.load(std::memory_order_relaxed));
  if (gMode == kGXGpuThread) wakeGpu();
}

void gxFifoFinishedThrough(uint64_t total) {
  gFinished.store(total, std::memory_order_release);
  if (gMode == kGXGpuThread) wakeCpu();
}

void gxCpuReserve(uint32_t n) {
  if (!gxRing.base) OSFatal(0xFFFFFFFF, 0x000000FF, "GX: no CPU FIFO attached");
  uint64_t limit = gxRing.hiWater ? gxRing.hiWater : gxRing.size;
  const uint64_t written = gxRing.written.load(std::memory_order_relaxed);
  if (written + n - gxRing.readTotal.load(std::memory_order_acquire) <= limit) return;
  if (n > limit) OSFatal(0xFFFFFFFF, 0x000000FF, "GX: command larger than the FIFO");
  // Full: hand everything to the GPU and wait until it is down to the low-water mark.
  gxFifoPublish();
  uint64_t target = written > gxRing.loWater ? written - gxRing.loWater : 0;
  if (target + n + gxRing.loWater > written + limit) target = written;
  gWakeAtRead.store(target, std::memory_order_relaxed);
  waitForGpu([target] { return gxRing.readTotal.load(std::memory_order_acquire) >= target; },
             "GX: FIFO full while the GPU stands at a break point");
  gWakeAtRead.store(~0ull, std::memory_order_relaxed);
}

void gxCpuPut(const void* bytes, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint64_t written = gxRing.written.load(std::memory_order_relaxed);
  uint32_t pos = static_cast<uint32_t>((gxRing.startOff + written) % gxRing.size);
  uint32_t first = gxRing.size - pos < n ? gxRing.size - pos : n;
  std::memcpy(gxRing.base + pos, p, first);
  if (first < n) std::memcpy(gxRing.base, p + first, n - first);
  gxRing.written.store(written + n, std::memory_order_release);
}

void gxCpuPut8(uint8_t v) { gxCpuPut(&v, 1); }
void gxCpuPut16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  gxCpuPut(b, 2);
}
void gxCpuPut32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v)};
  gxCpuPut(b, 4);
}

void gxCpuStartCommand(uint32_t bytes) {
  if (gVertexBytesLeft)
    OSFatal(0xFFFFFFFF, 0x000000FF, "GX: command sent before GXBegin's vertices were complete");
  gxCpuReserve(bytes);
}

void gxCpuBeginVertices(uint64_t bytes) { gVertexBytesLeft = bytes; }

void gxCpuVertexBytes(uint32_t n) {
  if (gVertexBytesLeft < n)
    OSFatal(0xFFFFFFFF, 0x000000FF, "GX: vertex data beyond the count GXBegin gave or its description");
  gVertexBytesLeft -= n;
  gxCpuReserve(n);
}

void gxFifoWaitDrawDone(uint32_t seq) {
  gxFifoPublish();
  waitForGpu([seq] { return static_cast<int32_t>(gxGpuDrawDoneSeq() - seq) >= 0; },
             "GX: GXDrawDone while the GPU stands at a break point");
}

void hostGXWaitWritten() {
  if (!gxRing.base) return;
  waitFinished(gxRing.written.load(std::memory_order_acquire),
               "GX: waiting for the GPU while it stands at a break point");
}

// ---- Break point -------------------------------------------------------------
void GXEnableBreakPt(void* breakPt) {
  uint8_t* p = static_cast<uint8_t*>(breakPt);
  if (!gxRing.base || p < gxRing.base || p >= gxRing.base + gxRing.size) return;
  uint32_t d = static_cast<uint32_t>(p - gxRing.base);
  uint32_t rel = (d + gxRing.size - gxRing.startOff) % gxRing.size;
  uint64_t r = gxRing.readTotal.load(std::memory_order_acquire);
  uint64_t pos = r + (rel + gxRing.size - static_cast<uint32_t>(r % gxRing.size)) % gxRing.size;
  gBpPos.store(pos, std::memory_order_release);
  gBpGen.fetch_add(1, std::memory_order_acq_rel);
  gBpArmed.store(true, std::memory_order_release);
  if (gMode == kGXGpuThread) wakeGpu();
}

uint64_t gxFifoBreakPoint() {
  return gBpArmed.load(std::memory_order_acquire) ? gBpPos.load(std::memory_order_acquire) : UINT64_MAX;
}

void GXDisableBreakPt() {
  gBpArmed.store(false, std::memory_order_release);
  if (gMode == kGXGpuThread) wakeGpu();
}

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback) {
  hostEnterInterruptLevel();
  GXBreakPtCallback old = gBpCallback;
  gBpCallback = callback;
  hostLeaveInterruptLevel();
  return old;
}

void GXFlush() { gxFifoPublish(); }
