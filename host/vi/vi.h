#pragma once
// Host stand-in for the console's video interface: a retrace clock (60 Hz, 50
// for PAL modes) with a pre-retrace and a post-retrace callback raised on the
// video thread at interrupt level, the frame buffer on screen, blanking,
// gamma, and the TV format, scan mode and component-cable status.
//
// Settings made by VISetNextFrameBuffer, VISetBlack and VISetGamma wait for
// VIFlush and take effect at the next retrace, after its pre-retrace callback
// (which may still set and flush them). The clock is real time by default; a
// virtual clock (for tests) retraces only on request: VIWaitForRetrace or
// hostVIRetrace, so frames are paced deterministically and fast.

#include <cstdint>
#include <vector>

#include "host/gx/gx.h"
#include "host/os/host_allocator.h"

using VIRetraceCallback = void (*)(uint32_t retraceCount);

void VIInit();                                   // starts the clock (again: no effect)
void VIConfigure(const GXRenderModeObj* mode);   // frame-buffer size and scan mode
void VIFlush();
void VISetBlack(bool black);
void VISetNextFrameBuffer(void* frameBuffer);    // YUV 4:2:2, as GXCopyDisp writes it
void VISetGamma(uint32_t gamma);                 // tenths: 10 = 1.0, 22 = 2.2
void VIWaitForRetrace();                         // returns after the next retrace
uint32_t VIGetRetraceCount();
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);   // returns the previous one
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
uint32_t VIGetNextField();                       // 0 or 1; 1 always when not interlaced
uint32_t VIGetTvFormat();                        // VI_NTSC, VI_PAL, ...
uint32_t VIGetScanMode();                        // VI_INTERLACE, VI_NON_INTERLACE, VI_PROGRESSIVE
uint32_t VIGetDTVStatus();                       // 1: component cable attached
void* VIGetCurrentFrameBuffer();                 // the one on screen

// ---- Host controls ---------------------------------------------------------------
enum VIHostClock { kVIClockReal, kVIClockVirtual };
void hostVISetClock(VIHostClock clock);          // takes effect at the next VIInit
void hostVISetTvFormat(uint32_t format);         // what VIGetTvFormat reports (VI_NTSC)
void hostVISetDTVStatus(uint32_t status);        // what VIGetDTVStatus reports (0)
// Virtual clock: runs n retraces now (callbacks on the video thread) and
// returns when they are done. No effect on the real clock.
void hostVIRetrace(uint32_t n);
// Lockstep (the clock takes it at the next VIInit; switching it off ends it
// at once): the virtual clock, and every retrace moves the host's clocks by
// its period (1/60 s, 1/50 for PAL modes) in step with it: the OS time base
// (made virtual at kVILockstepStart when lockstep is switched on; sleeps then
// advance it instead of waiting, up to a minute past the last retrace, beyond
// which they wait a moment for real), the audio kit's manual clock (the whole 1024-frame quanta due,
// after the streaming reads queued so far are served); the video kit's clock
// is the time base itself, so that a player sleeping until its next frame is
// due sees the sleep pass. A VIWaitForRetrace first lets the disc reads queued before it
// complete. A run driven only by its presents is then the same every time.
// No retrace for kPadAnchorTimeout seconds of real time: a line on stderr, a
// pad script still running fails (hostPadFramesStalled), and without one the
// run ends as hung (kHostExitStalled). A lockstep run's other limits count
// frames, not real time, so a busy machine only makes it slower.
void hostVISetLockstep(bool on);
// The real time a lockstep run may go without a present (seconds; 0 or less:
// kPadAnchorTimeout).
void hostVISetStallSeconds(double seconds);
bool hostVILockstep();
// 2010-01-01 00:00:00 in time-base ticks.
inline constexpr int64_t kVILockstepStart = int64_t(3653) * 86'400 * 59'000'000;
// Named captures: the picture on screen written as DIR/<name>.png and traced
// ("capture <name>"). The name is 1-64 letters, digits, '_', '-' or '.', not
// starting with '.'. False when no directory is set, the name is refused or
// the file cannot be written.
void hostVISetCaptureDir(const char* directory);   // null or "": none
bool hostVICapture(const char* name);
// Every frame: the render back end hands each frame it presents, once the
// GPU has copied it out, to hostVICaptureFrame, which writes it as
// DIR/frame_NNNNN.png, NNNNN counting from 00000 the frames captured since
// the directory was set: one file a present, however the retraces fall.
// Null or "": none.
void hostVISetFrameCaptureDir(const char* directory);
bool hostVIFrameCaptureOn();
// The frame buffer (YUV 4:2:2 at the configured mode's size, as GXCopyDisp
// writes it) under the flushed gamma, as the next frame_NNNNN.png. The
// caller makes sure the GPU is done with it.
void hostVICaptureFrame(const void* frameBuffer);
// Stops the video thread and forgets every setting and callback; a lockstep
// run gives the other clocks back (hostVISetLockstep itself stays as set).
void hostVIShutdown();
// The picture on screen as RGBA (black while blanked or with no frame buffer),
// frame-buffer width by XFB height of the configured mode (640 x 480 before).
void hostVIReadDisplayedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);
void hostVIReadDisplayedFrame(HostVector<uint8_t>& rgba, uint32_t& width, uint32_t& height);  // the host's own buffers
bool hostVIWriteDisplayedFramePNG(const char* path);
// Writes RGBA pixels as a PNG file; false when the file cannot be written.
bool hostWritePNG(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);
