#include "platform/home_menu.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/frame_times.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "framework/game_base.h"
#include "host/audio/ax.h"
#include "host/disc/dvd.h"
#include "host/gx/gx.h"
#include "host/os/os_fatal.h"
#include "host/os/os_reset.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"
#include "core/disc_read.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "render/mini3d.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "render/render_geometry.h"
#include "platform/sound_engine.h"
#include "platform/system_font.h"
#include "platform/video_player.h"
#include "render/render_records.h"
#include "render/texture.h"

int homeDisableAlpha = -2;
uint8_t bHandledHomeButtonMenu = 0;
int homeButtonLast[4] = {0, 0, 0, 0};
const uint8_t kHomeIconAlpha[kHomeIconFrames] = {
    16, 32, 64, 96, 128, 160, 200, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 200, 160, 128, 96, 64, 32, 16};
bool keepHomeButtonCached = false;
void* gHomeButtonMem = nullptr;
std::atomic<ThreadHandle> gHomeButtonMenuThread{nullptr};
std::atomic<ThreadHandle> gWiiLoadingThread{nullptr};
HBMDataInfo hbmDataInfo{};
void* sbuf = nullptr;
void* sdatabuf = nullptr;
void* sIconTpl = nullptr;

namespace {

// The game's frame time for the sound steps of the menu's own loop; 1/60 s
// before there is a game object.
float lastFrameTime() { return gFrameTimes ? gFrameTimes->m_fFrameTime : 1.0f / 60.0f; }

// The back-end texture of a cached screen image; render targets and
// textures without a back-end handle have none to draw with.
CTexture* backEndTexture(textureStruct& t) {
  const int slot = findTextureSlot(&t);
  if (!slot) return nullptr;
  const STextureEntry& e = slotList[slot];
  if (e.type == 20 || e.type == 21 || e.hwHandle <= 0 || e.hwHandle >= kMaxTextureSlots) return nullptr;
  return &textureList[e.hwHandle];
}

bool screenHandle(const char* name, textureStruct& t) {
  if (!slotList || !name || std::strlen(name) >= sizeof t.name) return false;
  std::strcpy(t.name, name);
  return true;
}

// ---- The menu's files -------------------------------------------------------------------
const char* const kLayoutArchives[7] = {"/homeBtn.arc", "/homeBtn_ENG.arc", "/homeBtn_GER.arc", "/homeBtn_FRA.arc",
                                        "/homeBtn_SPA.arc", "/homeBtn_ITA.arc", "/homeBtn_NED.arc"};

// The file of the "HomeButton2" folder read whole into a 64-byte aligned MEM1
// block rounded up to 32; null when it cannot be opened.
void* readHomeButtonFile(const char* name, uint32_t* size = nullptr) {
  char path[64];
  std::snprintf(path, sizeof path, "HomeButton2%s", name);
  DVDFileInfo file;
  if (!DVDOpen(path, &file)) return nullptr;
  const uint32_t rounded = (file.length + 31u) & ~31u;
  void* block = ourMemAlign(64, int(rounded ? rounded : 32));
  if (!block) GTFO("Couldn't allocate memory for home button menu!!!!");
  std::memset(block, 0, rounded ? rounded : 32);
  if (rounded) errorCheckDVDReadRepeat(&file, block, int(rounded), 0);
  if (size) *size = file.length;
  DVDClose(&file);
  return block;
}

void freeBlock(void*& p) {
  if (p) ourFree(p);
  p = nullptr;
}

void loadHomeButtonSound() {
  if (!sbuf) {
    sbuf = ourMemAlign(64, int(kHomeButtonSoundBufSize));
    if (!sbuf) GTFO("Well, crap.");
    std::memset(sbuf, 0, kHomeButtonSoundBufSize);
  }
  if (!sdatabuf) sdatabuf = readHomeButtonFile("/HomeButtonSe.arc");
}

void takeHomeLatches() {
  for (int p = 0; p < 4; ++p) homeButtonLast[p] = gController[p].buttonLatch[6];
}

// The game's picture as the menu opened. The menu's own frames clear the
// frame buffer as they are shown (quick clear), so the picture is copied out
// once and drawn again under the choices each frame.
CTexture gMenuBackdrop;
GXTexObj gMenuBackdropObject;

void releaseMenuBackdrop() {
  for (CTexture*& t : lastTexture)
    if (t == &gMenuBackdrop) t = nullptr;
  if (!gMenuBackdrop.texels) return;
  // The GPU may still be drawing the menu's last frame from it.
  if (rendgcInitialized) APIDLLfinishDMA();
  ourFree2(gMenuBackdrop.texels);
  gMenuBackdrop = CTexture();
}

// Copies the frame buffer (the last picture the game drew; the presents
// before the menu leave it in place) into the backdrop. Without a device or
// memory there is none, and the choices go over black.
void captureMenuBackdrop() {
  releaseMenuBackdrop();
  if (!rendgcInitialized || EFBX <= 0 || EFBY <= 0 || EFBX > 1024 || EFBY > 1024) return;
  const uint16_t w = uint16_t(EFBX), h = uint16_t(EFBY);
  const uint32_t bytes = GXGetTexBufferSize(w, h, GX_TF_RGBA8, false, 0);
  void* texels = ourMemAlign2(64, int(bytes));
  if (!texels) return;
  OSLockMutex(&renderMutex);
  GXSetCopyFilter(false, mode.sample_pattern, false, mode.vfilter);
  GXSetTexCopySrc(0, 0, w, h);
  GXSetTexCopyDst(w, h, GX_TF_RGBA8, false);
  GXCopyTex(texels, false);
  GXSetCopyFilter(mode.aa != 0, mode.sample_pattern, true, mode.vfilter);
  GXPixModeSync();
  GXInvalidateTexAll();
  GXFlush();
  OSUnlockMutex(&renderMutex);
  GXInitTexObj(&gMenuBackdropObject, texels, w, h, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
  GXInitTexObjLOD(&gMenuBackdropObject, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, false, false, 1);
  gMenuBackdrop.texels = static_cast<uint8_t*>(texels);
  gMenuBackdrop.gxTex = &gMenuBackdropObject;
  gMenuBackdrop.width = w;
  gMenuBackdrop.height = h;
  gMenuBackdrop.type = kTex32Bit;
  gMenuBackdrop.dataSize = int32_t(bytes);
}

// The screen pixel of a point in the pointer's space, mapped as the Remote's
// pointer is mapped to the screen.
float screenX(float x) { return float(PIXX) / 2.0f + x * float(PIXX) / 2.0f; }
float screenY(float y) { return float(PIXY) / 2.0f + y * float(PIXY) / 2.0f; }

// A square frame `thickness` wide inside the square of half-size `half` around (x, y).
void drawFrame(float x, float y, float half, float thickness, uint32_t argb) {
  const float inner = half - thickness;
  drawScreenImage(nullptr, x - half, y - half, x + half, y - inner, 0, 0, 1, 1, argb);
  drawScreenImage(nullptr, x - half, y + inner, x + half, y + half, 0, 0, 1, 1, argb);
  drawScreenImage(nullptr, x - half, y - inner, x - inner, y + inner, 0, 0, 1, 1, argb);
  drawScreenImage(nullptr, x + inner, y - inner, x + half, y + inner, 0, 0, 1, 1, argb);
}

// The pointer: a white ring with dark edges around a white dot on its point,
// open in between so the choice's letters show through, and seen over light
// and dark alike.
void drawMenuPointer(Vec2 p) {
  const float x = screenX(p.x), y = screenY(p.y);
  drawFrame(x, y, 12.0f, 7.0f, 0xFF000000u);
  drawFrame(x, y, 10.0f, 3.0f, 0xFFFFFFFFu);
  drawScreenImage(nullptr, x - 3.0f, y - 3.0f, x + 3.0f, y + 3.0f, 0, 0, 1, 1, 0xFF000000u);
  drawScreenImage(nullptr, x - 1.5f, y - 1.5f, x + 1.5f, y + 1.5f, 0, 0, 1, 1, 0xFFFFFFFFu);
}

// The host library has no layout artwork: the menu is the game's picture,
// dimmed, with a dark band holding the three choices in the system font, each
// in its area (the one under the cursor in yellow on a lighter box), and the
// pointer over them while it is on the screen. A black-out is black.
void drawOverlay(const HBMOverlay& o) {
  const float w = float(PIXX), h = float(PIXY);
  if (o.blackOut || !gMenuBackdrop.texels) drawScreenImage(nullptr, 0.0f, 0.0f, w, h, 0, 0, 1, 1, 0xFF000000u);
  else drawScreenImage(&gMenuBackdrop, 0.0f, 0.0f, w, h, 0, 0, 1, 1, 0xFFFFFFFFu);
  if (o.blackOut) return;
  drawScreenImage(nullptr, 0.0f, 0.0f, w, h, 0, 0, 1, 1, 0x80000000u);

  gROMFont->init();
  const float savedScale = gROMFont->scale;
  const uint32_t savedColour = gROMFont->colour, savedShadow = gROMFont->shadowColour;
  gROMFont->scale = 1.5f;
  gROMFont->shadowColour = 0xFF000000u;
  const float margin = gROMFont->lineAdvance() * 0.6f;
  drawScreenImage(nullptr, 0.0f, screenY(o.areas[0].top) - margin, w, screenY(o.areas[2].bottom) + margin, 0, 0, 1,
                  1, 0xC0000000u);
  for (int i = 0; i < 3; ++i) {
    const HBMItemArea& a = o.areas[i];
    const float x1 = screenX(a.left), y1 = screenY(a.top), x2 = screenX(a.right), y2 = screenY(a.bottom);
    drawScreenImage(nullptr, x1, y1, x2, y2, 0, 0, 1, 1, i == o.cursor ? 0xC0606878u : 0xC0282C34u);
    gROMFont->colour = i == o.cursor ? 0xFFFFE040u : 0xFFFFFFFFu;
    gROMFont->drawStringC((x1 + x2) / 2.0f, (y1 + y2 - gROMFont->lineBoxHeight()) / 2.0f, o.items[i]);
  }
  gROMFont->scale = savedScale;
  gROMFont->colour = savedColour;
  gROMFont->shadowColour = savedShadow;
  if (o.pointerValid) drawMenuPointer(o.pointer);
}

}  // namespace



CTexture* findScreenTexture(const char* name) {
  textureStruct t;
  return screenHandle(name, t) ? backEndTexture(t) : nullptr;
}

CTexture* loadScreenTexture(const char* name) {
  textureStruct t;
  if (!screenHandle(name, t)) return nullptr;
  String error;
  CStrList warnings;
  if (!CMini3D::cacheTexture(&t, error, warnings)) return nullptr;
  return backEndTexture(t);
}

void removeScreenTexture(const char* name) {
  textureStruct t;
  if (screenHandle(name, t)) CMini3D::removeTextureFromCache(&t);
}

void drawScreenImage(CTexture* texture, float x1, float y1, float x2, float y2, float u0, float v0, float u1,
                     float v1, uint32_t argb) {
  // The render-state set-up describes the screen quad's vertices and loads
  // the screen matrix; the programme below then replaces its combiner, so
  // the next set-up must send its own again.
  setRenderStates(0, eWiiVertexColored, nullptr);
  invalidateRenderStateTracking();
  OSLockMutex(&renderMutex);
  GXSetNumTevStages(1);
  GXSetNumChans(0);
  GXSetTevKColor(GX_KCOLOR0, GXColor{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)});
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
  if (texture) {
    texture->load(0u, 0u, GX_CLAMP, GX_CLAMP);
    lastTexture[0] = texture;
    GXSetTevOrder(0, GX_TEXCOORD0, 0u, GX_COLOR_NULL);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, false, GX_PTIDENTITY);
  } else {
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetNumTexGens(0);
  }
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetZMode(false, GX_ALWAYS, false);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
  GXSetCurrentMtx(GX_PNMTX1);
  // Depth is neither tested nor written; the quad only has to lie between
  // the screen projection's near and far planes, as the back end's clears do.
  renderQuadVertices(x1, y1, x2, y2, 0.99999f * zMax, u0, v0, u1, v1);
  GXSetCurrentMtx(GX_PNMTX0);
  restoreProjection();
  OSUnlockMutex(&renderMutex);
}

// ---- HOME state ----------------------------------------------------------------------------
void wiiProhibitHomeMenu() {
  if (homeDisableAlpha == -2) homeDisableAlpha = -1;
}
void wiiEnableHomeMenu() { homeDisableAlpha = -2; }
bool wiiGetHomeMenuEnabled() { return homeDisableAlpha == -2; }
void wiiResetHomeButtonIcon() {
  if (homeDisableAlpha >= 0) homeDisableAlpha = -1;
}

void drawHomeButtonIconFrame() {
  if (homeDisableAlpha < 0) return;
  if (homeDisableAlpha >= kHomeIconFrames) {
    homeDisableAlpha = -1;
    return;
  }
  if (CTexture* icon = findScreenTexture(kHomeIconTexture)) {
    const int width = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 58 * PIXX / 854 : 58;
    drawScreenImage(icon, 550.0f, 388.0f, 550.0f + float(width), 388.0f + 58.0f, 0.0f, 0.0f, 58.0f / float(icon->width),
                    58.0f / float(icon->height), (uint32_t(kHomeIconAlpha[homeDisableAlpha]) << 24) | 0xFFFFFFu);
    CMini3D::setARGB(CMini3D::constantColorARGB);
  } else {
    loadScreenTexture(kHomeIconTexture);
  }
  ++homeDisableAlpha;
}

// ---- Data record ---------------------------------------------------------------------------
void wiiHomeButtonInitInfo(HBMDataInfo* info) {
  const int language = SCGetLanguage();
  const bool known = language >= 0 && language <= 6;
  info->layoutBuf = readHomeButtonFile(known ? kLayoutArchives[language] : "/homeBtn.arc");
  info->region = known ? language : 0;
  info->sound_callback = nullptr;
  info->backFlag = 1;
  info->cursor = 0;
  info->messageFlag = 0;
  info->pAllocator = nullptr;
  info->frameDelta = VIGetTvFormat() == VI_PAL ? 1.2f : 1.0f;
  info->adjust = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? Vec2{1.368421f, 1.0f} : Vec2{1.0f, 1.0f};
  if (!info->layoutBuf) return;
  info->spkSeBuf = readHomeButtonFile("/SpeakerSe.arc");
  info->msgBuf = readHomeButtonFile("/home.csv");
  uint32_t configSize = 0;
  info->configBuf = readHomeButtonFile("/config.txt", &configSize);
  info->configBufSize = info->configBuf ? configSize : 4096;
  if (!sIconTpl) sIconTpl = readHomeButtonFile("/homeBtnIcon.tpl");
  takeHomeLatches();
}

void wiiHomeButtonKillInfo(HBMDataInfo* info) {
  freeBlock(info->layoutBuf);
  freeBlock(info->spkSeBuf);
  freeBlock(info->msgBuf);
  freeBlock(info->configBuf);
  freeBlock(sIconTpl);
}

void wiiHomeButtonProcessControllerData(HBMControllerData* data) {
  static KPADStatus samples[16];
  for (int ch = 0; ch < 4; ++ch) {
    uint32_t type = 0;
    const int32_t probe = WPADProbe(ch, &type);
    if (ch > 0) {
      if (probe == 0 && type != WPAD_DEV_NOT_FOUND) WPADDisconnect(ch);
      continue;
    }
    const int32_t count = KPADRead(0, samples, 16);
    const bool usable = probe == 0 || probe == -2 || probe == -3 || probe == -4 || probe == -7;
    data->wiiCon[0].kpad = usable && count > 0 ? &samples[0] : nullptr;
    data->wiiCon[0].use_devtype = type;
    if (count > 0) {
      data->wiiCon[0].pos = samples[0].pos;
      readController(0, &samples[0]);
    }
  }
}

void wiiPreloadHomeButtonData() {
  wiiHomeButtonInitInfo(&hbmDataInfo);
  loadHomeButtonSound();
  loadScreenTexture(kHomeIconTexture);
  keepHomeButtonCached = true;
  if (!gHomeButtonMem) {
    gHomeButtonMem = ourMemAlign(64, int(kHomeButtonMemSize));
    if (!gHomeButtonMem) GTFO("Couldn't allocate memory for home button menu!!!!");
  }
}

void releaseHomeButtonAssets() {
  freeBlock(sbuf);
  freeBlock(sdatabuf);
  wiiHomeButtonKillInfo(&hbmDataInfo);
  freeBlock(gHomeButtonMem);
  keepHomeButtonCached = false;
}

// ---- The menu ------------------------------------------------------------------------------
namespace {

void presentFrames(int n) {
  APIDLLfinishDMA();
  for (int i = 0; i < n; ++i) APIDLLtoggle();
}

void runMenu(void (*beforeOpen)(), void (*afterClose)()) {
  gHomeButtonMenuThread = getCurrentThread();
  soundEventGlobal("Pause_Audio");
  CVideo* video = gGameBase ? gGameBase->vidPlayer : nullptr;
  bool resumeVideo = false;
  if (video && video->isValid() && !video->isPaused()) {
    video->setPaused(true);
    resumeVideo = true;
  }
  presentFrames(2);
  captureMenuBackdrop();
  if (beforeOpen) beforeOpen();

  VISetGamma(10);
  controllerSpeakerDisable();
  // The menu draws through the back end with its own window and states; the
  // game's are put back exactly as they were.
  float windowX1, windowY1, windowX2, windowY2;
  CMini3D::getWindow(&windowX1, &windowY1, &windowX2, &windowY2);
  const int32_t alphaRef = CMini3D::alphaRef;
  const int32_t polyFlag = CMini3D::polyFlag;
  const uint16_t volume = AXGetMasterVolume();
  AXSetMasterVolume(kHomeMenuMasterVolume);
  const bool pointerWasOn = gController[0].isPointerOn();
  const uint8_t usePointer = wiiUsePointer;
  wiiUsePointer = 1;
  for (int ch = 0; ch < 4; ++ch) KPADEnableDPD(ch);
  KPADReset();

  if (keepHomeButtonCached && gHomeButtonMem) {
    std::memset(gHomeButtonMem, 0, kHomeButtonMemSize);
    hbmDataInfo.mem = gHomeButtonMem;
  } else {
    void* mem = ourMemAlign(64, int(kHomeButtonMemSize));
    if (!mem) GTFO("Couldn't allocate memory for home button menu!!!!");
    hbmDataInfo.mem = mem;
    wiiHomeButtonInitInfo(&hbmDataInfo);
    loadHomeButtonSound();
  }
  hbmDataInfo.memSize = kHomeButtonMemSize;
  hbmDataInfo.pAllocator = nullptr;
  HBMCreate(&hbmDataInfo);
  HBMInit();
  HBMCreateSound(sdatabuf, sbuf, kHomeButtonSoundBufSize);
  HBMControllerData controllers{};
  hostHBMSetOverlayDrawer(drawOverlay);

  const bool quickClear = enableQuickClear;
  const bool lock30 = gLockTo30Hz;
  enableQuickClear = true;
  gLockTo30Hz = false;
  // The menu's layout fills the whole 4:3 picture: the letterbox bars of a
  // 16:9 game on a 4:3 set go while it is open.
  const bool letterboxed =
      isWidescreenEnabled() && SCGetAspectRatio() == SC_ASPECT_RATIO_4x3 && CMini3D::wideScreenFlag != 0;
  if (letterboxed) {
    configureGXRenderMode(getGXRenderModeObj(), false);
    setupGXviewport(false);
  }
  APIDLLsetFog(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);

  int result = -1;
  for (;;) {
    if (gSoundBase) gSoundBase->process(lastFrameTime());
    HBMSetAdjustFlag(true);
    wiiHomeButtonProcessControllerData(&controllers);
    result = HBMCalc(&controllers);
    if (result >= 0) {
      OSReport("Select Btn:%d\n", result);
      OSReport("Reassigned:%d\n", HBMIsReassignedControllers() ? 1 : 0);
    }
    HBMUpdateSound();
    HBMDraw();
    APIDLLtoggle();
    if (result >= 0) break;
    if (mainProgramStarted && shouldPowerOff) wiiPowerOff();
    if (OSGetResetButtonState()) {
      HBMStartBlackOut();
      gameCubeReset();
    }
  }
  enableQuickClear = quickClear;
  gLockTo30Hz = lock30;
  if (result == HBM_SELECT_BTN2) {
    VISetBlack(true);
    VIFlush();
    OSRestart(0);
  } else if (result == HBM_SELECT_BTN1) {
    VISetBlack(true);
    VIFlush();
    OSReturnToMenu();
  }

  HBMDeleteSound();
  HBMDelete();
  releaseMenuBackdrop();
  if (!keepHomeButtonCached) {
    freeBlock(sbuf);
    freeBlock(sdatabuf);
    wiiHomeButtonKillInfo(&hbmDataInfo);
    freeBlock(hbmDataInfo.mem);
  }
  hbmDataInfo.mem = nullptr;

  wiiReInit(true);
  CMini3D::alphaRef = alphaRef;
  CMini3D::polyFlag = polyFlag;
  CMini3D::setWindow(windowX1, windowY1, windowX2, windowY2);
  wiiUsePointer = usePointer;
  if (!pointerWasOn) {
    for (int ch = 0; ch < 4; ++ch) KPADDisableDPD(ch);
    KPADReset();
  }
  AXSetMasterVolume(volume);
  controllerSpeakerEnable();
  for (int stage = 0; stage < kMaxTextureStages; ++stage) CMini3D::invalidateTextureStage(stage);
  if (letterboxed && SCGetAspectRatio() == SC_ASPECT_RATIO_4x3 && CMini3D::wideScreenFlag == 0) {
    configureGXRenderMode(getGXRenderModeObj(), true);
    setupGXviewport(true);
  }

  if (gGameBase) gGameBase->postHBMFunction();
  for (int p = 0; p < 4; ++p) homeButtonLast[p] = 1;
  if (afterClose) afterClose();
  gHomeButtonMenuThread = nullptr;

  readDVDAndCheckStatus();
  soundEventGlobal("Unpause_Audio");
  if (resumeVideo) video->setPaused(false);
}

}  // namespace

bool wiiHandleHomeButton(bool force, void (*beforeOpen)(), void (*afterClose)()) {
  const bool guard = gShouldNotHitTheDisk.exchange(false);
  struct Restore {
    bool value;
    ~Restore() { gShouldNotHitTheDisk = value; }
  } restore{guard};

  if (homeDisableAlpha >= kHomeIconFrames) homeDisableAlpha = -1;
  if (homeDisableAlpha >= 0) {
    drawHomeButtonIconFrame();
    return false;
  }
  if (!bPollControlsCalled) pollControls();
  bPollControlsCalled = 0;
  bool newPress = false;
  for (int p = 0; p < 4; ++p) {
    const int latch = gController[p].buttonLatch[6];
    if (latch != homeButtonLast[p] && latch != 0) newPress = true;
    homeButtonLast[p] = latch;
  }
  if (!force && !newPress) return false;
  if (homeDisableAlpha == -1) {
    if (!findScreenTexture(kHomeIconTexture)) loadScreenTexture(kHomeIconTexture);
    homeDisableAlpha = 0;
    return false;
  }
  const ThreadHandle loading = gWiiLoadingThread.load();
  if (loading && loading != getCurrentThread()) return false;
  runMenu(beforeOpen, afterClose);
  return true;
}

void hostHomeMenuReset() {
  homeDisableAlpha = -2;
  bHandledHomeButtonMenu = 0;
  for (int& l : homeButtonLast) l = 0;
  releaseHomeButtonAssets();
  releaseMenuBackdrop();
  gHomeButtonMenuThread = nullptr;
  gWiiLoadingThread = nullptr;
  hbmDataInfo = HBMDataInfo{};
  hostAXReset();
  hostHBMSetOverlayDrawer(nullptr);
  hostHBMReset();
}
