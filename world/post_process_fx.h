#pragma once
// The post-processing controller: the frame's post-processing parameters,
// ramped toward what scripts ask for, and the frame's post-processing once
// the game views are drawn (depth-of-field planes to the back end, the
// oversize frame-buffer bracket, an HDR bloom per game view).
//
// Nearly all state is class-wide. Ramped parameters keep three copies: the
// current value, `last...` (where the running ramp started) and
// `desired...` (its target); a ramp weighs them (1 - t) desired + t last
// with t the time left in seconds. Distances are feet, times seconds.

#include <cstdint>

struct SDOFPlanes {
  float nearStartDepth = 0.0f;   // nearer: fully blurred
  float nearEndDepth = 0.0f;     // from here to farStartDepth: in focus
  float farStartDepth = 0.0f;
  float farEndDepth = 0.0f;      // beyond: fully blurred
  static void initClass();       // the script struct "SDOFPlanes" (16 bytes)
  // The depths in field order (0 near start .. 3 far end), for callers that
  // step through them; other indices read the far end.
  float& operator[](int i) { return i == 0 ? nearStartDepth : i == 1 ? nearEndDepth : i == 2 ? farStartDepth : farEndDepth; }
  float operator[](int i) const { return i == 0 ? nearStartDepth : i == 1 ? nearEndDepth : i == 2 ? farStartDepth : farEndDepth; }
};
static_assert(sizeof(SDOFPlanes) == 16, "four floats, as the script struct");

struct SPostProcessGen2Settings {
  int32_t bloomTapAlpha = 220;
  float bloomTapStrength = 0.7f;
  int32_t startDistance = 500;
  int32_t step = 100;
  int32_t opacity = 31;
};

inline constexpr float kDefaultDOFNearStartDepth = 5.0f;
inline constexpr float kDefaultDOFNearEndDepth = 10.0f;
inline constexpr float kDefaultDOFFarStartDepth = 100.0f;
inline constexpr float kDefaultDOFFarEndDepth = 400.0f;

class CPostProcessFx {
public:
  CPostProcessFx();
  static void initClass();       // the script class, its global and its 61 natives

  static void initDebugInfo();   // the tuning variables, once per run
  void reset();
  void cache() {}
  void process(float dt);        // the depth-of-field transition, then the ramp
  void render();
  void beginMainScene() {}
  void endMainScene() {}
  static void setBlurAmount(float amount) { blurAmount = amount; }
  void renderHDR_Gen2();
  static void streak(int offset, float weight, float strength, int alpha, int sizingTexture);
  static void streak2(int offset, float weight, float strength, int alpha, int sizingTexture);

  float windowX1, windowY1, windowX2, windowY2;   // the bloom's composite window, pixels
  float dofPlanesTimer = 0.0f;                    // seconds left of the planes' transition

  // ---- switches ----
  static bool enableDOF, enableHDR, enableColorCurves, enableColorCurvesHDR, enableDistortion, tearUseStencil,
      blurUseStencil, filmGrainUseStencil, enableFilmGrain, fastFilmGrain, enableVignette, enableFilmScratch;
  // ---- depth of field and bloom ----
  static SDOFPlanes dofPlanes, desiredPlanes;
  static SPostProcessGen2Settings gen2Settings;
  // ---- ramped parameters (current, last, desired) ----
  static float exposure, lastExposure, desiredExposure;
  static float emissive, lastEmissive, desiredEmissive;
  static float saturation[2], lastSaturation[2], desiredSaturation[2];   // per view index 0 and 1
  static float brightThreshold, lastBrightThreshold, desiredBrightThreshold;
  static float bloomIntensity, lastBloomIntensity, desiredBloomIntensity;
  static float bloomMultiplier, lastBloomMultiplier, desiredBloomMultiplier;
  static float bloomSize, lastBloomSize, desiredBloomSize;
  static float contrast, lastContrast, desiredContrast;
  static float brightness, lastBrightness, desiredBrightness;
  static float redMin, lastRedMin, desiredRedMin, greenMin, lastGreenMin, desiredGreenMin, blueMin, lastBlueMin,
      desiredBlueMin;
  static float redScale, lastRedScale, desiredRedScale, greenScale, lastGreenScale, desiredGreenScale, blueScale,
      lastBlueScale, desiredBlueScale;
  static float redMax, lastRedMax, desiredRedMax, greenMax, lastGreenMax, desiredGreenMax, blueMax, lastBlueMax,
      desiredBlueMax;
  static float distortionAmount, lastDistortionAmount, desiredDistortionAmount;
  static float tearMinHeight, lastTearMinHeight, desiredTearMinHeight;
  static float tearMaxHeight, lastTearMaxHeight, desiredTearMaxHeight;
  static float tearMaxOffset, lastTearMaxOffset, desiredTearMaxOffset;
  static float lerpTimer;   // seconds left of the running ramp
  // ---- unramped ----
  static float grainSize, grainValue, vignetteAlpha, vignettePulseRate, vignettePulseAmount, vignetteTextureOffset,
      splotchAlpha, splotchSize, hairDirtAlpha, hairDirtSize, largeScratchAlpha, largeScratchXPos, blurAmount;
  static int32_t splotchFrequency, hairDirtFrequency, largeScratchFrequency;
};

extern bool gRenderPostProcessFX;   // the master switch of render
extern CPostProcessFx thePostProcessFx;
extern CPostProcessFx* gPostProcessFx;
