/*
 * Owns the video mode, the GPU command FIFO and two external frame buffers, and presents frames
 * through a two-entry queue. APIDLLinit configures the mode and allocates the FIFO, buffers and
 * skinned-vertex heap, then setupGX installs the FIFO and the GPU defaults. Each APIDLLtoggle ends
 * a frame in writeEndOfFrame, which records the FIFO write pointer and copies the EFB out;
 * gxBreakPtCallback retires frames as the GPU reaches those pointers and viPreRetraceCallback
 * shows the retired buffer at the next retrace. Viewport and projection calls map logical 640x480
 * coordinates onto the EFB through scaleX and scaleY.
 */
#include "platform/render_device.h"

#include <cstring>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "host/gx/mtx.h"
#include "host/gx/gx_host.h"
#include "host/os/os_time.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"
#include "platform/program_entry.h"
#include "render/mini3d.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "platform/vertex_formats.h"

GXRenderModeObj mode;
bool gUseMotionBlur = false;
float efbSizeX = 640.0f, efbSizeY = 480.0f;
float efbSizeXNormal = 640.0f, efbSizeYNormal = 480.0f;
float efbSizeXOversized = 640.0f, efbSizeYOversized = 480.0f;
// EFB pixels per logical unit, the logical screen being 640x480: an efbHeight of 456 gives scaleY
// 0.95.
float screenScaleX = 1.0f, scaleX = 1.0f;
float screenScaleY = 1.0f, scaleY = 1.0f;
float windowX1 = 0.0f, windowY1 = 0.0f;
int pixelsX = 0, pixelsY = 0;
int logicalWinX1 = 0, logicalWinY1 = 0, logicalWinXS = 0, logicalWinYS = 0;
// Vertical overscan passed to GXAdjustForOverscan: 16, or 60 for a letterboxed mode.
int overScanY = 16;
bool widescreenEnabled = false;

void* fifoBuffer = nullptr;
void* frameBuffer[2] = {nullptr, nullptr};
uint32_t frameBufferSize = 0;

// Index of the frame buffer the next present copies into; it alternates 1, 0, 1, so the other
// buffer can be on screen meanwhile.
int nextFrameBufferToCopyTo = 1;
std::atomic<int> nextFrameBufferToDisplay{0};
std::atomic<bool> frameReadyForDisplay{false};
// Ring of the two frames handed to the GPU: writeEndOfFrame fills the entry at frameInfoQueueTop
// and gxBreakPtCallback retires the one at frameInfoQueueBottom, framesInQueue counting those in
// between.
SFrameInfo frameInfoList[2];
int frameInfoQueueTop = 0, frameInfoQueueBottom = 0;
std::atomic<int> framesInQueue{0};
std::atomic<int> currentFrameNumber{0};
std::atomic<int> lastFrameRendered{-1};
// True while no GPU breakpoint is armed, so the next present arms one at its own write pointer.
std::atomic<bool> shouldSetBreakpoint{true};
uint32_t lastRetraceCount = 0;
bool gLockTo30Hz = true;
bool enableQuickClear = false;
bool rendgcInitialized = false;

Mtx44 perspectiveProjectionMatrix, orthoProjectionMatrix, screenSpaceOrthoProjectionMatrix;
int desiredProjectionMode = 0;
float zMin = 1.0f, zMax = 8192.0f;

OSMutex renderMutex;

namespace {

constexpr OSTime kQueueSleepTicks = kOSTimerClock / 5000;  // 200 microseconds
std::atomic<long> gFrameLimit{0};  // hostRenderDeviceSetFrameLimit

void zero44(Mtx44 m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = 0.0f;
}

// Logical y grows downwards; depth from zMin to zMax in the GX clip range.
void rebuildScreenSpaceOrtho() {
  // With windowX1 0, pixelsX 640 and scaleX 1, x from 0 to 640 maps to -1..1; y 0 at the top maps
  // to 1 and 480 to -1.
  const float l = windowX1 / scaleX, r = (windowX1 + float(pixelsX)) / scaleX;
  const float t = windowY1 / scaleY, b = (windowY1 + float(pixelsY)) / scaleY;
  const float n = zMin, f = zMax;
  Mtx44& m = screenSpaceOrthoProjectionMatrix;
  zero44(m);
  m[0][0] = 2.0f / (r - l);
  m[0][3] = -(r + l) / (r - l);
  m[1][1] = 2.0f / (t - b);
  m[1][3] = -(t + b) / (t - b);
  m[2][2] = -n / (f - n);
  m[2][3] = -n * f / (f - n);
  m[3][3] = 1.0f;
}

void setDisplayCopy() {
  GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
  GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
  // A zero efbHeight, as after a reset zeroed the mode, keeps the scale at 1; otherwise 240 EFB
  // lines copied into 480 XFB lines give 2.
  GXSetDispCopyYScale(mode.efbHeight ? float(mode.xfbHeight) / float(mode.efbHeight) : 1.0f);
}

void updateWideScreenFlag() {
  CMini3D::wideScreenFlag = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 || widescreenEnabled ? 1 : 0;
}

// The skinned-vertex heap: 0x220000 bytes of MEM2 managed in 32-byte grains
// with 512 descriptors; every cache entry emptied.
void createSkeletalHeap() {
  skeletalHeapMemory = ourMemAlign2(64, kSkeletalHeapSize);
  if (!skeletalHeapMemory) GTFO("Out of memory");
  skeletalHeap.init(reinterpret_cast<uintptr_t>(skeletalHeapMemory), kSkeletalHeapSize, kSkeletalHeapGrain,
                    kSkeletalCacheEntries);
  clearSkeletalRenderCache();
}

// Nulls the pointer after freeing, which APIDLLinit checks to rebuild the heap on a call after
// APIDLLkill.
void freeSkeletalHeap() {
  clearSkeletalRenderCache();
  skeletalHeap.kill();
  if (skeletalHeapMemory) ourFree2(skeletalHeapMemory);
  skeletalHeapMemory = nullptr;
}

}  // namespace

// ---- Start-up and shut-down -----------------------------------------------------

int APIDLLinit(char*) {
  if (rendgcInitialized) {
    // A kill in between freed the skinned-vertex heap: the rest still stands.
    if (!skeletalHeapMemory) createSkeletalHeap();
    return 1;
  }
  // The screen is blacked and a retrace waited for, so the mode change and buffer set-up are not
  // shown; it is unblanked only after setupGX.
  VISetBlack(true);
  VIFlush();
  VIWaitForRetrace();
  rendgcInitialized = true;
  configureGXRenderMode(&mode, false);

  fifoBuffer = ourMalloc(int(kFifoSize));
  if (!fifoBuffer) GTFO("Out of memory");

  // Width rounded up to 16 pixels, times the XFB lines, times 2 bytes a pixel: 610 wide and 480
  // lines give 624 x 480 x 2 = 599040 bytes.
  frameBufferSize = ((uint32_t(mode.fbWidth) + 15u) & ~15u) * mode.xfbHeight * 2u;
  for (void*& fb : frameBuffer) {
    fb = ourMemAlign2(64, int(frameBufferSize));
    if (!fb) GTFO("Out of memory");
    std::memset(fb, 0, frameBufferSize);
  }
  createSkeletalHeap();
  OSInitMutex(&renderMutex);
  setupGX(true);
  VISetBlack(false);
  return 1;
}

int setupScreen() { return APIDLLinit(nullptr); }

// Waits for the GPU to finish before freeing texture slots and the skinned-vertex heap; the FIFO,
// frame buffers and rendgcInitialized stay, so the next APIDLLinit only rebuilds the heap.
int APIDLLkill() {
  GXDrawDone();
  VISetBlack(true);
  VIFlush();
  VIWaitForRetrace();
  freeAllTextureSlots();
  freeSkeletalHeap();
  return 1;
}

// ---- Video mode -------------------------------------------------------------------

GXRenderModeObj* getGXRenderModeObj() { return &mode; }
bool isWidescreenEnabled() { return widescreenEnabled; }

// Picks the SDK mode from the TV format, progressive only when the display, the scan mode and the
// system setting all allow it, then adjusts it and derives the EFB sizes and scales. PIXX x PIXY
// is always 640x480.
void configureGXRenderMode(GXRenderModeObj* renderMode, bool letterbox) {
  overScanY = 16;
  const uint32_t format = VIGetTvFormat();
  const bool progressive =
      VIGetDTVStatus() == 1 && VIGetScanMode() == VI_PROGRESSIVE && SCGetProgressiveMode() == 1;
  const GXRenderModeObj* base;
  bool eurgb60Interlaced = false;
  switch (format) {
    case VI_PAL:
      base = &GXPal528IntDf;
      break;
    case VI_EURGB60:
      base = progressive ? &GXEurgb60Hz480ProgSoft : &GXEurgb60Hz480IntDf;
      eurgb60Interlaced = !progressive;
      break;
    case VI_MPAL:
      base = progressive ? &GXMpal480ProgSoft : &GXMpal480IntDf;
      break;
    default:
      base = progressive ? &GXNtsc480Prog : &GXNtsc480IntDf;
      break;
  }
  const bool wideSet = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
  // Letterboxing takes 60 lines of overscan instead of 16, except on MPAL or when the system is
  // already set to 16:9.
  if (format != VI_MPAL && !wideSet && letterbox) overScanY = 60;
  GXAdjustForOverscan(base, renderMode, 0, uint16_t(overScanY));
  renderMode->viWidth = 640;
  // 16:9 or letterbox widens the VI output by 20 pixels and moves its origin 10 left, keeping it
  // centred: 640 becomes 660.
  if (wideSet || letterbox) {
    renderMode->viWidth = uint16_t(renderMode->viWidth + 20);
    renderMode->viXOrigin = uint16_t(renderMode->viXOrigin - 10);
  }
  if (eurgb60Interlaced) renderMode->viXOrigin = uint16_t(renderMode->viXOrigin + 3);
  VIConfigure(renderMode);

  efbSizeXNormal = efbSizeXOversized = efbSizeX = float(renderMode->fbWidth);
  efbSizeYNormal = efbSizeYOversized = efbSizeY = float(renderMode->efbHeight);
  PIXX = 640;
  PIXY = 480;
  EFBX = int(efbSizeX);
  EFBY = int(efbSizeY);
  screenScaleX = scaleX = efbSizeX / 640.0f;
  screenScaleY = scaleY = efbSizeY / 480.0f;
}

void setupGXviewport(bool widescreen) {
  widescreenEnabled = widescreen;
  windowX1 = windowY1 = 0.0f;
  pixelsX = int(efbSizeX);
  pixelsY = int(efbSizeY);
  APIDLLsetViewport(0, 0, PIXX, PIXY);
  setDisplayCopy();
  updateWideScreenFlag();
}

// Returns at once when wideScreenFlag is set, which setupGXviewport(true) sets through
// updateWideScreenFlag, so only the first call switches to letterbox.
void enableWidescreen() {
  if (SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 || CMini3D::wideScreenFlag) return;
  configureGXRenderMode(&mode, true);
  setupGXviewport(true);
}

// ---- GPU defaults --------------------------------------------------------------------

void setupGX(bool firstTime) {
  if (firstTime) {
    // Set up again (after the HOME menu), the library starts the FIFO afresh:
    // a frame still queued would never reach its break point, and the next
    // present would wait on a full queue for ever with the GPU idle. The GPU
    // finishes what it was given first, each queued frame through its callback.
    if (GXGetCPUFifo()) GXDrawDone();
    GXFifoObj* fifo = GXInit(fifoBuffer, kFifoSize);
    GXInitFifoBase(fifo, fifoBuffer, kFifoSize);
    GXInitFifoPtrs(fifo, fifoBuffer, fifoBuffer);
    GXInitFifoLimits(fifo, kFifoHiWaterMark, kFifoLoWaterMark);
    GXSetCPUFifo(nullptr);
    GXSetGPFifo(fifo);
    GXSetCPUFifo(fifo);
    GXSetBreakPtCallback(gxBreakPtCallback);
    VISetPreRetraceCallback(viPreRetraceCallback);
  }
  resetTextureStageTables();
  for (int i = 0; i < 2; ++i) {
    PSMTXIdentity(posMatrix[i]);
    PSMTXIdentity(nrmMatrix[i]);
  }
  PSMTXIdentity(texMat3x4);
  clearSkeletalRenderCache();
  setupVertexDescs();

  windowX1 = windowY1 = 0.0f;
  pixelsX = int(efbSizeX);
  pixelsY = int(efbSizeY);
  desiredProjectionMode = 0;
  APIDLLsetViewport(0, 0, PIXX, PIXY);
  setDisplayCopy();
  GXSetColorUpdate(true);
  GXSetAlphaUpdate(true);

  GXSetCopyFilter(mode.aa != 0, mode.sample_pattern, true, mode.vfilter);
  if (mode.aa) {
    GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    GXSetDither(false);
  } else {
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  }
  GXSetDispCopyGamma(GX_GM_1_0);
  VISetGamma(10);

  GXSetNumChans(1);
  // Tables 1-3 feed blue, green or red into alpha for the blend stages.
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_GREEN);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED);

  GXSetCopyClear(GXColor{0, 0, 0, 255}, 0);
  GXSetCullMode(GX_CULL_BACK);
  GXSetClipMode(GX_CLIP_ENABLE);
  alphaCompare = gLastAlphaRef = 0;
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetZCompLoc(true);
  zCompare = GX_LEQUAL;

  CMini3D::invalidateTextureStage(0);
  updateWideScreenFlag();
  setRenderStates(0xC1, eWiiVertexColored, nullptr);

  // Each present copies into the other buffer, so two forced quick-clear presents clear both; the
  // caller's quick-clear setting comes back afterwards.
  if (firstTime) {
    // Both frame buffers start cleared.
    const bool saved = enableQuickClear;
    enableQuickClear = true;
    APIDLLtoggle();
    APIDLLtoggle();
    enableQuickClear = saved;
  }
}

// ---- Present -------------------------------------------------------------------------

namespace {
// The present's hold on the back end's lock ends with the present, however
// it ends: a restart or power-off from its button check leaves through the
// exit path, which a test's stand-in takes by unwinding.
struct SRenderMutexHold {
  SRenderMutexHold() { OSLockMutex(&renderMutex); }
  ~SRenderMutexHold() { OSUnlockMutex(&renderMutex); }
  SRenderMutexHold(const SRenderMutexHold&) = delete;
  SRenderMutexHold& operator=(const SRenderMutexHold&) = delete;
};
}  // namespace

// Holds renderMutex across the button check, the end of frame, the pacing waits and the freeing of
// finished skinned-cache entries up to lastFrameRendered. AA modes always wait one retrace, others
// only when none passed since the last present; without field rendering and with gLockTo30Hz it
// then waits until two have passed, so a present at count 101 after one at 100 waits for 102.
int APIDLLtoggle() {
  {
    const SRenderMutexHold hold;
    checkTheDamnResetButton2();
    const bool antiAliased = mode.aa != 0;
    writeEndOfFrame();
    if (antiAliased || VIGetRetraceCount() == lastRetraceCount) VIWaitForRetrace();
    if (!mode.field_rendering && gLockTo30Hz && VIGetRetraceCount() - lastRetraceCount < 2u) VIWaitForRetrace();
    lastRetraceCount = VIGetRetraceCount();
    freeFinishedSkeletalRenderCacheEntries(lastFrameRendered.load());
    currentFramesLoad = 0;
  }
  oversizeEFBUsedThisFrame = 0;
  return 1;
}

// At most two frames may wait on the GPU, so a full queue on entry, or three after the increment,
// is fatal. The entry keeps the FIFO write pointer after this frame's commands, its buffer and its
// number; the ring update runs at interrupt level so gxBreakPtCallback cannot interleave.
void writeEndOfFrame() {
  const int e = nextFrameBufferToCopyTo;
  if (enableQuickClear) {
    setRenderStates(0x81, eWiiVertexColored, nullptr);
    GXSetCopyClear(fogColor, 0xFFFFFF);
  }
  if (framesInQueue.load() == 2) GTFO("Frame queue is full!\n");

  GXFlush();
  GXFifoObj* fifo = GXGetCPUFifo();
  if (!fifo) GTFO("Failed to get CPU fifo!");
  void* readPtr;
  void* writePtr;
  GXGetFifoPtrs(fifo, &readPtr, &writePtr);

  hostEnterInterruptLevel();
  SFrameInfo& info = frameInfoList[frameInfoQueueTop];
  frameInfoQueueTop = (frameInfoQueueTop + 1) % 2;
  if (framesInQueue.fetch_add(1) + 1 == 3) {
    hostLeaveInterruptLevel();
    GTFO("Frame queue overflow");
  }
  info = {writePtr, e, currentFrameNumber};
  nextFrameBufferToCopyTo = 1 - e;
  hostLeaveInterruptLevel();

  // On the lockstep clock a sleep moves the clock instead of waiting, so that
  // waiting here would make the graphics processor's work look like game
  // time, as much of it as the host is slow. There its work takes none: the
  // wait is a real one that leaves the clock alone.
  const bool virtualClock = hostTimeBaseIsVirtual();
  while (framesInQueue.load() >= 2) {
    if (virtualClock) hostSleepTicksUnhooked(kQueueSleepTicks);
    else OSSleepTicks(kQueueSleepTicks);
  }

  // Arms a breakpoint at this frame's write pointer only when none is armed and the frame is not
  // already rendered; otherwise gxBreakPtCallback moves it on.
  if (shouldSetBreakpoint.load() && lastFrameRendered.load() != currentFrameNumber) {
    shouldSetBreakpoint = false;
    GXEnableBreakPt(info.writePtr);
  }
  GXCopyDisp(frameBuffer[e], enableQuickClear);
  GXFlush();
  // Host: a run keeping every frame writes each one presented, once the GPU
  // has copied it out, whether a retrace shows it or a later frame is ready
  // first. Named by the present, not by what the screen happened to show.
  if (hostVIFrameCaptureOn()) {
    hostGXWaitWritten();
    hostVICaptureFrame(frameBuffer[e]);
  }
  ++currentFrameNumber;
  // With a limit of 300 the power-button callback runs at the end of the 300th present and of each
  // one after.
  if (gFrameLimit > 0 && currentFrameNumber.load() >= gFrameLimit) powerButtonPressedCallback();
}

// Runs when the GPU reaches the armed write pointer: retires the oldest entry, hands its buffer to
// the pre-retrace callback and moves the breakpoint to the next queued frame, or disarms it and
// leaves the next present to arm it when none is left.
void gxBreakPtCallback() {
  const SFrameInfo& done = frameInfoList[frameInfoQueueBottom];
  nextFrameBufferToDisplay = done.frameBuffer;
  lastFrameRendered = done.frameNumber;
  frameReadyForDisplay = true;
  frameInfoQueueBottom = (frameInfoQueueBottom + 1) % 2;
  if (framesInQueue.fetch_sub(1) - 1 > 0) {
    shouldSetBreakpoint = false;
    GXEnableBreakPt(frameInfoList[frameInfoQueueBottom].writePtr);
  } else {
    shouldSetBreakpoint = true;
    GXDisableBreakPt();
  }
}

// Switches the shown buffer only when a frame was retired since the last switch; otherwise the
// screen keeps its buffer.
void viPreRetraceCallback(uint32_t) {
  if (!frameReadyForDisplay.load()) return;
  VISetNextFrameBuffer(frameBuffer[nextFrameBufferToDisplay.load()]);
  VIFlush();
  frameReadyForDisplay = false;
}

int APIDLLfinishDMA() {
  GXDrawDone();
  return 1;
}

int APIDLLbeginScene() { return 1; }
int APIDLLendScene() { return 1; }

// ---- Clear, viewport, projection ----------------------------------------------------

int APIDLLclear(int flags, uint32_t colourARGB) {
  // Under quick clear the display copy already clears, so the call returns 0, as it does for flags
  // 0. Otherwise it draws a viewport-filling quad just in front of zMax in the RGB of colourARGB
  // with alpha 1; flag 2 selects render state 0x80, and without flag 1 colour and alpha writes are
  // off.
  if (enableQuickClear || flags == 0) return 0;
  APIDLLsetConstantColor(1.0f, float((colourARGB >> 16) & 0xFF) / 255.0f, float((colourARGB >> 8) & 0xFF) / 255.0f,
                         float(colourARGB & 0xFF) / 255.0f);
  enableLighting = false;
  setRenderStates((flags & 2) ? 0x80 : 0, eWiiVertexColored, nullptr);
  if (!(flags & 1)) {
    GXSetColorUpdate(false);
    GXSetAlphaUpdate(false);
  }
  renderQuad(0.0f, 0.0f, float(pixelsX) / scaleX, float(pixelsY) / scaleY, 0.99999f * zMax, 0.0f, 0.0f, 1.0f, 1.0f,
             nullptr);
  GXSetColorUpdate(true);
  GXSetAlphaUpdate(true);
  CMini3D::setARGB(CMini3D::constantColorARGB);
  enableLighting = CMini3D::useLighting != 0;
  return 1;
}

// Stores the logical rectangle and scales it to EFB pixels, the origin truncated: x 100 with
// scaleX 0.95 gives 95, width 640 gives 608. Field rendering jitters only the on-screen viewport,
// not a render-texture target.
void APIDLLsetViewport(int x, int y, int width, int height) {
  logicalWinX1 = x;
  logicalWinY1 = y;
  logicalWinXS = width;
  logicalWinYS = height;
  windowX1 = float(int(float(x) * scaleX));
  windowY1 = float(int(float(y) * scaleY));
  pixelsX = int(float(width) * scaleX);
  pixelsY = int(float(height) * scaleY);
  if (mode.field_rendering && curRenderTextureSlot == -1)
    GXSetViewportJitter(windowX1, windowY1, float(pixelsX), float(pixelsY), 0.0f, 1.0f, VIGetNextField());
  else
    GXSetViewport(windowX1, windowY1, float(pixelsX), float(pixelsY), 0.0f, 1.0f);
  GXSetScissor(uint32_t(int(windowX1)), uint32_t(int(windowY1)), uint32_t(pixelsX), uint32_t(pixelsY));
  GXSetScissorBoxOffset(0, 0);
  // A depth flip for pre-transformed vertices.
  PSMTXIdentity(posMatrix[1]);
  posMatrix[1][2][2] = -1.0f;
  // nrmMatrix[1] takes the transpose of the inverse's 3x3, which for this flip is the flip itself;
  // it keeps its old value if the inverse fails.
  Mtx inverse;
  if (PSMTXInverse(posMatrix[1], inverse)) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) nrmMatrix[1][r][c] = inverse[c][r];
    nrmMatrix[1][0][3] = nrmMatrix[1][1][3] = nrmMatrix[1][2][3] = 0.0f;
  }
  rebuildScreenSpaceOrtho();
}

// Near 1 and far 8192 give a = -1/8191 and b = -8192/8191 for both matrices; the perspective one
// takes w from -z, the orthographic one keeps w at 1. Only projectionMode 1 selects orthographic.
void APIDLLsetProjection(float sx, float sy, float nearZ, float farZ, int projectionMode) {
  zMin = nearZ;
  zMax = farZ;
  const float a = -nearZ / (farZ - nearZ), b = -(farZ * nearZ) / (farZ - nearZ);
  zero44(perspectiveProjectionMatrix);
  perspectiveProjectionMatrix[0][0] = sx;
  perspectiveProjectionMatrix[1][1] = sy;
  perspectiveProjectionMatrix[2][2] = a;
  perspectiveProjectionMatrix[2][3] = b;
  perspectiveProjectionMatrix[3][2] = -1.0f;
  zero44(orthoProjectionMatrix);
  orthoProjectionMatrix[0][0] = sx;
  orthoProjectionMatrix[1][1] = sy;
  orthoProjectionMatrix[2][2] = a;
  orthoProjectionMatrix[2][3] = b;
  orthoProjectionMatrix[3][3] = 1.0f;
  rebuildScreenSpaceOrtho();
  desiredProjectionMode = projectionMode == 1 ? 1 : 0;
  if (desiredProjectionMode)
    GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
  else
    GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
}

// ---- After other GPU clients ----------------------------------------------------------

void resetWiiStatesForScaleform() {
  forceStateChanges = true;
  setupVertexDescs();
}

// Forgets the desired texture of each stage whose map ID is 5 or less and clears every lastTexture
// entry equal to it, so no cached entry still matches it.
void resetWiiStatesForBink(bool forgetTextures) {
  forceStateChanges = true;
  if (forgetTextures) {
    for (int s = 0; s < kMaxTextureStages; ++s) {
      if (textureStageMapID[s] > 5) continue;
      CTexture* wanted = desiredTexture[s];
      desiredTexture[s] = nullptr;
      for (CTexture*& t : lastTexture)
        if (wanted && t == wanted) t = nullptr;
    }
  }
  setupVertexDescs();
}

// ---- Host ------------------------------------------------------------------------------

void hostRenderDeviceSetFrameLimit(long frames) { gFrameLimit = frames > 0 ? frames : 0; }

// Shuts down the host GX and VI, frees all memory and returns every value here to its load-time
// state; rendgcInitialized false makes the next APIDLLinit a full start.
void hostRenderDeviceReset() {
  gFrameLimit = 0;
  hostGXShutdown();
  hostVIShutdown();
  freeAllTextureSlots();
  freeSkeletalHeap();
  if (fifoBuffer) ourFree(fifoBuffer);
  fifoBuffer = nullptr;
  for (void*& fb : frameBuffer) {
    if (fb) ourFree2(fb);
    fb = nullptr;
  }
  frameBufferSize = 0;
  mode = {};
  efbSizeX = efbSizeXNormal = efbSizeXOversized = 640.0f;
  efbSizeY = efbSizeYNormal = efbSizeYOversized = 480.0f;
  screenScaleX = scaleX = screenScaleY = scaleY = 1.0f;
  windowX1 = windowY1 = 0.0f;
  pixelsX = pixelsY = 0;
  logicalWinX1 = logicalWinY1 = logicalWinXS = logicalWinYS = 0;
  overScanY = 16;
  widescreenEnabled = false;
  nextFrameBufferToCopyTo = 1;
  nextFrameBufferToDisplay = 0;
  frameReadyForDisplay = false;
  frameInfoList[0] = frameInfoList[1] = {};
  frameInfoQueueTop = frameInfoQueueBottom = 0;
  framesInQueue = 0;
  currentFrameNumber = 0;
  lastFrameRendered = -1;
  shouldSetBreakpoint = true;
  lastRetraceCount = 0;
  gLockTo30Hz = true;
  enableQuickClear = false;
  rendgcInitialized = false;
  desiredProjectionMode = 0;
  zMin = 1.0f;
  zMax = 8192.0f;
  oversizeEFBUsedThisFrame = 0;
  // The GPU is new: nothing the render-state set-up last sent is on it.
  invalidateRenderStateTracking();
  directSkeletalPosNormMode = false;
  forceStateChanges = false;
}
