// The post-processing controller: ramps, the depth-of-field transition and
// the frame's post-processing with its bloom.

#include "world/post_process_fx.h"

#include <cmath>

#include "core/engine_globals.h"
#include "core/tweak_table.h"
#include "render/render_packets.h"
#include "render/baseview.h"
#include "render/dyntex.h"
#include "render/mini3d.h"

// When false, render does nothing.
bool gRenderPostProcessFX = true;
CPostProcessFx thePostProcessFx;
CPostProcessFx* gPostProcessFx = &thePostProcessFx;

// Of these, render reads enableDOF and enableHDR.
bool CPostProcessFx::enableDOF = false, CPostProcessFx::enableHDR = true, CPostProcessFx::enableColorCurves = true,
     CPostProcessFx::enableColorCurvesHDR = true, CPostProcessFx::enableDistortion = true,
     CPostProcessFx::tearUseStencil = true, CPostProcessFx::blurUseStencil = false,
     CPostProcessFx::filmGrainUseStencil = false, CPostProcessFx::enableFilmGrain = false,
     CPostProcessFx::fastFilmGrain = false, CPostProcessFx::enableVignette = false,
     CPostProcessFx::enableFilmScratch = false;
// dofPlanes is the live set; desiredPlanes is where process moves it while dofPlanesTimer runs.
SDOFPlanes CPostProcessFx::dofPlanes, CPostProcessFx::desiredPlanes;
SPostProcessGen2Settings CPostProcessFx::gen2Settings;
// Each ramped setting has three statics: value is the live one, last the start of a ramp and
// desired its end.
float CPostProcessFx::exposure = 1.0f, CPostProcessFx::lastExposure = 1.0f, CPostProcessFx::desiredExposure = 1.0f;
float CPostProcessFx::emissive = 1.0f, CPostProcessFx::lastEmissive = 1.0f, CPostProcessFx::desiredEmissive = 1.0f;
float CPostProcessFx::saturation[2] = {1.0f, 1.0f}, CPostProcessFx::lastSaturation[2] = {1.0f, 1.0f},
      CPostProcessFx::desiredSaturation[2] = {1.0f, 1.0f};
float CPostProcessFx::brightThreshold = 1.0f, CPostProcessFx::lastBrightThreshold = 1.0f,
      CPostProcessFx::desiredBrightThreshold = 1.0f;
float CPostProcessFx::bloomIntensity = 2.0f, CPostProcessFx::lastBloomIntensity = 2.0f,
      CPostProcessFx::desiredBloomIntensity = 2.0f;
float CPostProcessFx::bloomMultiplier = 1.0f, CPostProcessFx::lastBloomMultiplier = 1.0f,
      CPostProcessFx::desiredBloomMultiplier = 1.0f;
float CPostProcessFx::bloomSize = 1.0f, CPostProcessFx::lastBloomSize = 1.0f, CPostProcessFx::desiredBloomSize = 1.0f;
float CPostProcessFx::contrast = 1.0f, CPostProcessFx::lastContrast = 1.0f, CPostProcessFx::desiredContrast = 1.0f;
float CPostProcessFx::brightness = 0.0f, CPostProcessFx::lastBrightness = 0.0f, CPostProcessFx::desiredBrightness = 0.0f;
float CPostProcessFx::redMin = 0.0f, CPostProcessFx::lastRedMin = 0.0f, CPostProcessFx::desiredRedMin = 0.0f,
      CPostProcessFx::greenMin = 0.0f, CPostProcessFx::lastGreenMin = 0.0f, CPostProcessFx::desiredGreenMin = 0.0f,
      CPostProcessFx::blueMin = 0.0f, CPostProcessFx::lastBlueMin = 0.0f, CPostProcessFx::desiredBlueMin = 0.0f;
float CPostProcessFx::redScale = 1.0f, CPostProcessFx::lastRedScale = 1.0f, CPostProcessFx::desiredRedScale = 1.0f,
      CPostProcessFx::greenScale = 1.0f, CPostProcessFx::lastGreenScale = 1.0f,
      CPostProcessFx::desiredGreenScale = 1.0f, CPostProcessFx::blueScale = 1.0f,
      CPostProcessFx::lastBlueScale = 1.0f, CPostProcessFx::desiredBlueScale = 1.0f;
float CPostProcessFx::redMax = 255.0f, CPostProcessFx::lastRedMax = 255.0f, CPostProcessFx::desiredRedMax = 255.0f,
      CPostProcessFx::greenMax = 255.0f, CPostProcessFx::lastGreenMax = 255.0f,
      CPostProcessFx::desiredGreenMax = 255.0f, CPostProcessFx::blueMax = 255.0f,
      CPostProcessFx::lastBlueMax = 255.0f, CPostProcessFx::desiredBlueMax = 255.0f;
float CPostProcessFx::distortionAmount = 1.0f, CPostProcessFx::lastDistortionAmount = 1.0f,
      CPostProcessFx::desiredDistortionAmount = 1.0f;
float CPostProcessFx::tearMinHeight = 2.0f, CPostProcessFx::lastTearMinHeight = 2.0f,
      CPostProcessFx::desiredTearMinHeight = 2.0f;
float CPostProcessFx::tearMaxHeight = 2.0f, CPostProcessFx::lastTearMaxHeight = 2.0f,
      CPostProcessFx::desiredTearMaxHeight = 2.0f;
float CPostProcessFx::tearMaxOffset = 0.0f, CPostProcessFx::lastTearMaxOffset = 0.0f,
      CPostProcessFx::desiredTearMaxOffset = 0.0f;
// Time left on the ramp of kRamps, counted down by process and used as the blend weight.
float CPostProcessFx::lerpTimer = 0.0f;
// These film-grain, vignette, splotch, hair, scratch and blur settings are not ramped, and reset
// leaves them as they are.
float CPostProcessFx::grainSize = 1.2f, CPostProcessFx::grainValue = 0.2f, CPostProcessFx::vignetteAlpha = 0.65f,
      CPostProcessFx::vignettePulseRate = 1.12f, CPostProcessFx::vignettePulseAmount = 0.05f,
      CPostProcessFx::vignetteTextureOffset = 0.0f, CPostProcessFx::splotchAlpha = 0.5f,
      CPostProcessFx::splotchSize = 128.0f, CPostProcessFx::hairDirtAlpha = 0.99f, CPostProcessFx::hairDirtSize = 128.0f,
      CPostProcessFx::largeScratchAlpha = 0.5f, CPostProcessFx::largeScratchXPos = 128.0f,
      CPostProcessFx::blurAmount = 0.0f;
int32_t CPostProcessFx::splotchFrequency = 10, CPostProcessFx::hairDirtFrequency = 34,
        CPostProcessFx::largeScratchFrequency = 10;

namespace {

// Keeps initDebugInfo from registering its tweak entries more than once.
bool debugInfoRegistered = false;

// Pointers to one setting's value, last and desired statics.
struct SRamp {
  float* value;
  float* last;
  float* desired;
};

using P = CPostProcessFx;
// Every setting that process ramps; a setting not listed here is never blended, nor do its last
// and desired follow its value.
const SRamp kRamps[] = {
    {&P::exposure, &P::lastExposure, &P::desiredExposure},
    {&P::emissive, &P::lastEmissive, &P::desiredEmissive},
    {&P::saturation[0], &P::lastSaturation[0], &P::desiredSaturation[0]},
    {&P::saturation[1], &P::lastSaturation[1], &P::desiredSaturation[1]},
    {&P::brightThreshold, &P::lastBrightThreshold, &P::desiredBrightThreshold},
    {&P::bloomIntensity, &P::lastBloomIntensity, &P::desiredBloomIntensity},
    {&P::bloomMultiplier, &P::lastBloomMultiplier, &P::desiredBloomMultiplier},
    {&P::bloomSize, &P::lastBloomSize, &P::desiredBloomSize},
    {&P::contrast, &P::lastContrast, &P::desiredContrast},
    {&P::brightness, &P::lastBrightness, &P::desiredBrightness},
    {&P::redMin, &P::lastRedMin, &P::desiredRedMin},
    {&P::greenMin, &P::lastGreenMin, &P::desiredGreenMin},
    {&P::blueMin, &P::lastBlueMin, &P::desiredBlueMin},
    {&P::redScale, &P::lastRedScale, &P::desiredRedScale},
    {&P::greenScale, &P::lastGreenScale, &P::desiredGreenScale},
    {&P::blueScale, &P::lastBlueScale, &P::desiredBlueScale},
    {&P::redMax, &P::lastRedMax, &P::desiredRedMax},
    {&P::greenMax, &P::lastGreenMax, &P::desiredGreenMax},
    {&P::blueMax, &P::lastBlueMax, &P::desiredBlueMax},
    {&P::distortionAmount, &P::lastDistortionAmount, &P::desiredDistortionAmount},
    {&P::tearMinHeight, &P::lastTearMinHeight, &P::desiredTearMinHeight},
    {&P::tearMaxHeight, &P::lastTearMaxHeight, &P::desiredTearMaxHeight},
    {&P::tearMaxOffset, &P::lastTearMaxOffset, &P::desiredTearMaxOffset},
};

// Writes one value to all three, so no ramp is left pending for that setting.
void setAll(float* value, float* last, float* desired, float v) { *value = *last = *desired = v; }

// A grey level of 0..255 from a factor; values outside 0..1 are held to it.
uint32_t greyLevel(float factor) {
  // Example: 0.9 gives 229.5, truncated to 229; 1.2 clamps to 255 and -0.1 to 0.
  const float g = 255.0f * factor;
  return g > 0.0f ? (g < 255.0f ? uint32_t(g) : 255u) : 0u;
}

// A screen-space quad with z and rhw 1 and texture coordinates over the whole texture, drawn as
// triangles 0-1-2 and 0-2-3; v must hold four vertices and is the storage polyList reads.
void quad(float x1, float y1, float x2, float y2, uint32_t colour, SD3DTLVertex* v) {
  const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    v[i] = SD3DTLVertex{};
    v[i].x = xs[i];
    v[i].y = ys[i];
    v[i].z = 1.0f;
    v[i].rhw = 1.0f;
    v[i].color = colour;
    v[i].color2 = 0;
    v[i].u = us[i];
    v[i].v = vs[i];
  }
  static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  CMini3D::polyList(v, 4, kIndices, 2);
}

// The same quad with its vertices on the stack.
void drawQuad(float x1, float y1, float x2, float y2, uint32_t colour) {
  SD3DTLVertex v[4];
  quad(x1, y1, x2, y2, colour, v);
}

// Blending on with the given destination mode; blendOff sets mode 0 before clearing the flag.
void blend(int mode) {
  CMini3D::blendFlag = 1;
  CMini3D::setDestBlend(mode);
}

void blendOff() {
  CMini3D::setDestBlend(0);
  CMini3D::blendFlag = 0;
}

// Width and height of special render texture 0 or 1, the two targets the bloom passes alternate
// between.
void textureSize(int index, float* w, float* h) {
  *w = float(gSpecialTextures.renderTextureSize[index][0]);
  *h = float(gSpecialTextures.renderTextureSize[index][1]);
}

}  // namespace

// The window covers the full PIXX by PIXY screen; desiredPlanes starts equal to dofPlanes, so no
// DOF transition is pending.
CPostProcessFx::CPostProcessFx()
    : windowX1(0.0f), windowY1(0.0f), windowX2(float(PIXX)), windowY2(float(PIXY)) {
  desiredPlanes = dofPlanes;
}

// The entries point at the statics, so changing them in the tweak table changes the live values.
void CPostProcessFx::initDebugInfo() {
  if (debugInfoRegistered) return;
  debugInfoRegistered = true;
  const char* c = "PostProcessFx";
  gGVars.insertBool(c, "DOF Enable", &enableDOF);
  gGVars.insertFloat(c, "DOF near start depth", &dofPlanes.nearStartDepth, 0.0f, 100.0f, 0.5f, eUnitNone);
  gGVars.insertFloat(c, "DOF near end depth", &dofPlanes.nearEndDepth, 0.0f, 100.0f, 0.5f, eUnitNone);
  gGVars.insertFloat(c, "DOF far start depth", &dofPlanes.farStartDepth, 0.0f, 10000.0f, 1.0f, eUnitNone);
  gGVars.insertFloat(c, "DOF far end depth", &dofPlanes.farEndDepth, 0.0f, 10000.0f, 1.0f, eUnitNone);
  gGVars.insertBool(c, "enableHDR", &enableHDR);
  gGVars.insertFloat(c, "exposure", &exposure, 0.0f, 1.0f, 0.01f, eUnitNone);
}

// Restores defaults with value, last and desired equal, stops both timers and resets the window to
// full screen.
void CPostProcessFx::reset() {
  initDebugInfo();
  dofPlanes = desiredPlanes =
      SDOFPlanes{kDefaultDOFNearStartDepth, kDefaultDOFNearEndDepth, kDefaultDOFFarStartDepth, kDefaultDOFFarEndDepth};
  gen2Settings = SPostProcessGen2Settings();
  setAll(&exposure, &lastExposure, &desiredExposure, 0.9f);
  // Emissive and saturation set only their value; the next process call, with no ramp running,
  // copies it into last and desired.
  emissive = 1.0f;
  saturation[0] = saturation[1] = 1.0f;
  setAll(&brightThreshold, &lastBrightThreshold, &desiredBrightThreshold, 1.0f);
  setAll(&bloomIntensity, &lastBloomIntensity, &desiredBloomIntensity, 2.0f);
  setAll(&bloomMultiplier, &lastBloomMultiplier, &desiredBloomMultiplier, 1.0f);
  setAll(&bloomSize, &lastBloomSize, &desiredBloomSize, 1.0f);
  setAll(&contrast, &lastContrast, &desiredContrast, 1.0f);
  setAll(&brightness, &lastBrightness, &desiredBrightness, 0.0f);
  for (float* v : {&redMin, &greenMin, &blueMin}) *v = 0.0f;
  for (float* v : {&lastRedMin, &lastGreenMin, &lastBlueMin, &desiredRedMin, &desiredGreenMin, &desiredBlueMin}) *v = 0.0f;
  for (float* v : {&redScale, &greenScale, &blueScale, &lastRedScale, &lastGreenScale, &lastBlueScale, &desiredRedScale,
                   &desiredGreenScale, &desiredBlueScale})
    *v = 1.0f;
  for (float* v : {&redMax, &greenMax, &blueMax, &lastRedMax, &lastGreenMax, &lastBlueMax, &desiredRedMax,
                   &desiredGreenMax, &desiredBlueMax})
    *v = 255.0f;
  setAll(&distortionAmount, &lastDistortionAmount, &desiredDistortionAmount, 1.0f);
  setAll(&tearMinHeight, &lastTearMinHeight, &desiredTearMinHeight, 2.0f);
  setAll(&tearMaxHeight, &lastTearMaxHeight, &desiredTearMaxHeight, 2.0f);
  setAll(&tearMaxOffset, &lastTearMaxOffset, &desiredTearMaxOffset, 0.0f);
  lerpTimer = 0.0f;
  windowX1 = windowY1 = 0.0f;
  windowX2 = float(PIXX);
  windowY2 = float(PIXY);
  dofPlanesTimer = 0.0f;
}

void CPostProcessFx::process(float dt) {
  // The DOF transition: a timer no longer than dt snaps to the target; otherwise each plane moves
  // dt over the remaining time of its gap. Example: timer 1 and dt 0.25 leave 0.75 and move a
  // third of the way; two steps later the timer is 0.25 <= dt and snaps.
  if (dofPlanesTimer > 0.0f) {
    if (dofPlanesTimer <= dt) {
      dofPlanes = desiredPlanes;
      dofPlanesTimer = 0.0f;
    } else {
      dofPlanesTimer = std::fmax(dofPlanesTimer - dt, 0.0f);
      const float k = dofPlanesTimer > 0.0f ? dt / dofPlanesTimer : 1.0f;
      dofPlanes.nearStartDepth += k * (desiredPlanes.nearStartDepth - dofPlanes.nearStartDepth);
      dofPlanes.nearEndDepth += k * (desiredPlanes.nearEndDepth - dofPlanes.nearEndDepth);
      dofPlanes.farStartDepth += k * (desiredPlanes.farStartDepth - dofPlanes.farStartDepth);
      dofPlanes.farEndDepth += k * (desiredPlanes.farEndDepth - dofPlanes.farEndDepth);
    }
  }
  // Blends from last to desired with the remaining time as the weight: last 1, desired 0.5 and t
  // 0.25 give 0.625; at t 0 every value lands on desired.
  if (lerpTimer > 0.0f) {
    const float t = std::fmax(lerpTimer - dt, 0.0f);
    lerpTimer = t;
    for (const SRamp& r : kRamps) *r.value = (1.0f - t) * *r.desired + t * *r.last;
  } else {
    // With no ramp, last and desired follow value, so a desired written without starting lerpTimer
    // is overwritten here; a ramp needs last, desired and the timer set before this call.
    for (const SRamp& r : kRamps) *r.last = *r.desired = *r.value;
  }
}

void CPostProcessFx::render() {
  // Nothing is drawn into cube maps or render targets, nor when the global switch is off.
  if (CMini3D::inCubeMapRender || CMini3D::renderToTextureFlag || !gRenderPostProcessFX) return;
  // The DOF planes go to the renderer's globals before the oversize frame buffer mode begins; with
  // DOF off only the strength is zeroed.
  if (enableDOF) {
    gWiiRendDOFStrength = 1.0f;
    gWiiRendDOFNearBlurry = dofPlanes.nearStartDepth;
    gWiiRendDOFNearFocus = dofPlanes.nearEndDepth;
    gWiiRendDOFFarFocus = dofPlanes.farStartDepth;
    gWiiRendDOFFarBlurry = dofPlanes.farEndDepth;
  } else {
    gWiiRendDOFStrength = 0.0f;
  }
  wiiRendBeginOversizeEFBMode();
  // Views are windowed when the first has a positive window[2]; the current window is then saved
  // and restored after the loop.
  const bool windowed = gGameViewCount > 0 && gGameViewList[0] && gGameViewList[0]->window[2] > 0.0f;
  float saved[4] = {0, 0, 0, 0};
  if (windowed) CMini3D::getWindow(&saved[0], &saved[1], &saved[2], &saved[3]);
  // At most four views; each sets its window, ends the oversize mode, zeroes the DOF strength and
  // runs the HDR passes.
  for (int i = 0; i < gGameViewCount && i < 4; ++i) {
    const CBaseView* view = gGameViewList[i];
    if (windowed && view) CMini3D::setWindow(view->window[0], view->window[1], view->window[2], view->window[3]);
    wiiRendEndOversizeEFBMode();
    gWiiRendDOFStrength = 0.0f;
    if (enableHDR) renderHDR_Gen2();
  }
  if (windowed) CMini3D::setWindow(saved[0], saved[1], saved[2], saved[3]);
}

// The bloom: copy the scene into texture 0, cut it to its highlights there, blur horizontally into
// texture 1, blur vertically back into texture 0, then add it over the controller's window.
void CPostProcessFx::renderHDR_Gen2() {
  float w0, h0, w1, h1;
  textureSize(0, &w0, &h0);
  textureSize(1, &w1, &h1);
  CMini3D::endScene();
  CMini3D::setDefaultMaterialStates();
  CMini3D::polyFlag = 0;
  // The passes below take their texture alone. The material states leave
  // the multi-texture blend as the last draw set it (a level's particles
  // leave theirs), and with another blend the bright pass stops cutting the
  // picture down to its highlights: the whole scene was then added back over
  // itself, in that level and in every later one. The blend is put back after.
  const int savedMultiTextureBlend = CMini3D::getMultiTextureBlend();
  CMini3D::setMultiTextureBlend(0);
  CMini3D::endScene();
  CMini3D::copyBackBufferToRenderTexture(0, 0.0f, 0.0f, 0.0f, 0.0f, 0);

  // Bright pass: subtract the exposure's grey, then add black.
  CMini3D::beginRenderToTexture(0, 2);
  CMini3D::beginScene();
  CMini3D::setWindow(0.0f, 0.0f, w0, h0);
  // Example: exposure 0.9 gives 229, so the quad's colour is 0xFFE5E5E5.
  const uint32_t e = greyLevel(exposure);
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::selectWhiteTexture(eTextureStage0);
  blend(5);
  drawQuad(0.0f, 0.0f, w0, h0, 0xFF000000u | e << 16 | e << 8 | e);
  CMini3D::setDestBlend(0);
  blend(1);
  drawQuad(0.0f, 0.0f, w0, h0, 0xFF000000u);
  blendOff();
  CMini3D::endScene();
  CMini3D::endRenderToTexture();

  const float strength = gen2Settings.bloomTapStrength;
  const int alpha = gen2Settings.bloomTapAlpha;
  // The horizontal pass reads texture 0 and writes texture 1; the vertical pass then reads 1 and
  // writes 0, so no pass reads its own target.
  CMini3D::beginRenderToTexture(1, 0);
  CMini3D::setWindow(0.0f, 0.0f, w1, h1);
  CMini3D::beginScene();
  CMini3D::selectRenderTexture(0, eTextureStage0);
  streak(0, 1.0f, strength, alpha, 1);
  // Nine taps: the centre at weight 1 and offsets ±1 to ±4 at 0.8, 0.6, 0.4 and 0.2. With strength
  // 0.5, offset 2 draws grey 76.
  for (int offset : {-4, -3, -2, -1, 1, 2, 3, 4}) streak(offset, 1.0f - float(std::abs(offset)) / 5.0f, strength, alpha, 1);
  CMini3D::endScene();
  CMini3D::endRenderToTexture();

  CMini3D::beginRenderToTexture(0, 0);
  CMini3D::setWindow(0.0f, 0.0f, w0, h0);
  CMini3D::beginScene();
  CMini3D::selectRenderTexture(1, eTextureStage0);
  streak2(0, 1.0f, strength, alpha, 1);
  for (int offset : {-4, -3, -2, -1, 1, 2, 3, 4})
    streak2(offset, 1.0f - float(std::abs(offset)) / 5.0f, strength, alpha, 1);
  CMini3D::endScene();
  CMini3D::endRenderToTexture();

  // Composite over the controller's window.
  CMini3D::beginScene();
  CMini3D::setWindow(windowX1, windowY1, windowX2, windowY2);
  float left, top, right, bottom;
  // The composite quad covers the bounds getWindow reports for the window just set.
  CMini3D::getWindow(&left, &top, &right, &bottom);
  CMini3D::selectRenderTexture(0, eTextureStage0);
  blend(1);
  auto* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
  // Uses the temp vertex buffer when there is one, else stack storage.
  if (v) quad(left, top, right, bottom, 0xFFFFFFFFu, v);
  else drawQuad(left, top, right, bottom, 0xFFFFFFFFu);
  blendOff();
  // polyFlag is left at 0xC0 and the multi-texture blend restored for later drawing.
  CMini3D::polyFlag = 0xC0;
  CMini3D::setMultiTextureBlend(savedMultiTextureBlend);
}

namespace {

// One tap: a quad the size of texture sizing, shifted by the offset and tinted grey by weight
// times strength. The centre tap is drawn with blending off and overwrites the target; every other
// tap is added with blend mode 1.
void tap(int offset, float weight, float strength, int alpha, int sizing, bool vertical) {
  float w, h;
  textureSize(sizing, &w, &h);
  const uint32_t c = greyLevel(weight * strength);
  const uint32_t a = uint32_t(alpha) << 24;
  // Horizontal steps are 1.333 pixels and vertical steps 1.5: offset -3 shifts x by -3.999 or y by
  // -4.5.
  const float dx = vertical ? 0.0f : 1.333f * float(offset), dy = vertical ? 1.5f * float(offset) : 0.0f;
  if (offset == 0) {
    CMini3D::blendFlag = 0;
    drawQuad(dx, dy, w + dx, h + dy, vertical ? (a | c << 16 | c << 8 | c) : a);
    return;
  }
  blend(1);
  drawQuad(dx, dy, w + dx, h + dy, a | c << 16 | c << 8 | c);
  blendOff();
}

}  // namespace

// The horizontal taps.
void CPostProcessFx::streak(int offset, float weight, float strength, int alpha, int sizingTexture) {
  tap(offset, weight, strength, alpha, sizingTexture, false);
}

// The vertical taps.
void CPostProcessFx::streak2(int offset, float weight, float strength, int alpha, int sizingTexture) {
  tap(offset, weight, strength, alpha, sizingTexture, true);
}
