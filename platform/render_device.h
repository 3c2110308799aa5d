#pragma once
// Render back end: the graphics device (video mode, frame buffers, command
// FIFO), the present with its two-frame queue and its lock to 30 frames a
// second, the clear, the viewport and the projection, and the state resets
// after the Flash and video kits drew with the same GPU.
//
// The render API's screen is always 640 x 480 logical pixels (PIXX, PIXY),
// scaled to the drawing buffer (EFBX x EFBY, 640 x 448 with the usual
// overscan). Every sequence of GX commands that writes vertices, and the
// whole present, runs holding renderMutex.
//
// The frame queue: each present records the FIFO write pointer at the end of
// its frame in a ring of two records and arms the GPU break point there; the
// break-point callback (interrupt level) hands the finished frame to the
// pre-retrace callback, which shows it at the next retrace. The CPU waits
// (200-microsecond sleeps) only while two frames are queued, so it runs at
// most one frame ahead of the GPU.

#include <atomic>
#include <cstdint>

#include "host/gx/gx.h"
#include "host/os/os_mutex.h"

// ---- Video mode and sizes ------------------------------------------------------
extern GXRenderModeObj mode;
// The motion-blur switch, set by script natives (and, with the game
// application, by the developer global "Render motion blur"); nothing in
// this system reads it.
extern bool gUseMotionBlur;
extern float efbSizeX, efbSizeY;                   // current drawing-buffer size, pixels
extern float efbSizeXNormal, efbSizeYNormal;       // the mode's frame-buffer width and EFB height
extern float efbSizeXOversized, efbSizeYOversized; // the oversize mode's size (= normal here)
extern float screenScaleX, scaleX;                 // efbSizeX / 640
extern float screenScaleY, scaleY;                 // efbSizeY / 480
extern float windowX1, windowY1;                   // top-left of the viewport, EFB pixels
extern int pixelsX, pixelsY;                       // viewport size, EFB pixels
extern int logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS;  // last setViewport, logical pixels
extern int overScanY;                              // vertical overscan lines (16; 60 letterboxed)
extern bool widescreenEnabled;                     // letterboxed 16:9 on a 4:3 set

// ---- Frame buffers and FIFO ---------------------------------------------------------
inline constexpr uint32_t kFifoSize = 0x40000;
inline constexpr uint32_t kFifoHiWaterMark = 0x3C000;
inline constexpr uint32_t kFifoLoWaterMark = 0x20000;
extern void* fifoBuffer;          // MEM1
extern void* frameBuffer[2];      // MEM2, 64-byte aligned, YUV 4:2:2
extern uint32_t frameBufferSize;  // round-up-16(fbWidth) x xfbHeight x 2

// ---- Frame queue ------------------------------------------------------------------------
struct SFrameInfo {
  void* writePtr;    // the FIFO write pointer at the end of the frame
  int frameBuffer;   // 0 or 1: where the frame is copied
  int frameNumber;
};
extern int nextFrameBufferToCopyTo;                  // 1 at start
extern std::atomic<int> nextFrameBufferToDisplay;    // 0 at start
extern std::atomic<bool> frameReadyForDisplay;
extern SFrameInfo frameInfoList[2];
extern int frameInfoQueueTop, frameInfoQueueBottom;  // next to write, oldest
extern std::atomic<int> framesInQueue;               // 0, 1 or 2
extern std::atomic<int> currentFrameNumber;          // counts presents; watched from beside the program
extern std::atomic<int> lastFrameRendered;           // newest frame the GPU finished; -1 none
extern std::atomic<bool> shouldSetBreakpoint;        // no break point armed
extern uint32_t lastRetraceCount;
extern bool gLockTo30Hz;                             // presents at least two retraces apart
extern bool enableQuickClear;                        // the copy-out clears; clear does nothing
extern bool rendgcInitialized;

// ---- Projection ------------------------------------------------------------------------
extern Mtx44 perspectiveProjectionMatrix, orthoProjectionMatrix, screenSpaceOrthoProjectionMatrix;
extern int desiredProjectionMode;  // 1: orthographic
extern float zMin, zMax;           // 1.0, 8192.0 at start

extern OSMutex renderMutex;

// ---- Table operations (results as in the table of operations) --------------------------
int APIDLLinit(char* errorText);     // 1
int APIDLLkill();                    // 1
int APIDLLtoggle();                  // 1: present the frame
int APIDLLfinishDMA();               // 1, once the GPU has executed everything sent
int APIDLLbeginScene();              // 1
int APIDLLendScene();                // 1
// Bit 0 of flags clears colour (to `colourARGB`, alpha 255), bit 1 depth.
// Returns 0 and does nothing for flags 0 or with quick clear on, else 1.
int APIDLLclear(int flags, uint32_t colourARGB);
void APIDLLsetViewport(int x, int y, int width, int height);  // logical pixels
void APIDLLsetProjection(float scaleX, float scaleY, float nearZ, float farZ, int projectionMode);

// ---- Called by name ----------------------------------------------------------------------
int setupScreen();                    // APIDLLinit at program start
GXRenderModeObj* getGXRenderModeObj();
bool isWidescreenEnabled();
void configureGXRenderMode(GXRenderModeObj* renderMode, bool letterbox);
void setupGXviewport(bool widescreen);
void setupGX(bool firstTime);
void enableWidescreen();              // letterbox on a 4:3 set unless the render API is 16:9 already
void resetWiiStatesForScaleform();
void resetWiiStatesForBink(bool forgetTextures);
void writeEndOfFrame();
void gxBreakPtCallback();                        // interrupt level
void viPreRetraceCallback(uint32_t retraceCount);  // interrupt level

// Host only, for tests: stops the GPU and video stand-ins, frees what start-up
// took and returns every value above to its start-up state.
void hostRenderDeviceReset();
// Host only, the program's frame limit: once this many frames were presented
// (currentFrameNumber, from 0), the present presses the power button, so the
// next present powers off before it draws: the run presents exactly that
// many. 0: no limit.
void hostRenderDeviceSetFrameLimit(long frames);
