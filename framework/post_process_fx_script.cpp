// The post-processing controller's script class "CPostProcessFx" (61
// natives, in export order) and the script struct "SDOFPlanes".

#include <cstring>
#include <string>
#include <utility>

#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/post_process_fx.h"

namespace {

using VM = VelmorVirtualMachine;
using P = CPostProcessFx;

// Each kind tells run how to decode a native's frame. The kinds that use a target share one write
// pattern across many rows of the table.
enum EKind {
  eReset, eSwitch, eSetPlanes, eSetDOF, eGetDOF, eRamped, eFilmFloat, eFilmBool, eFilmInt, eSaturation,
  eSaturationView, eContrast, eBrightness, eThreshold, eGen2, eDefaultSaturation, eResetGrain, eResetVignette,
  eResetScratch, eBlur, eLerp,
};

struct SNative {
  const char* declaration;
  const char* name;   // the operation named in the null-object message
  EKind kind;
  // The target's type depends on the kind: bool for eSwitch and eFilmBool, float for eRamped and
  // eFilmFloat, and int32_t for eFilmInt. run casts it by kind, so a new row's kind must match its
  // member's type.
  void* target;       // the switch or parameter the native sets, where it has one
};

const SNative kNatives[] = {
    {"void reset()", "reset", eReset, nullptr},
    {"void enableDOF(bool flag)", "velmor_enableDOF", eSwitch, &P::enableDOF},
    {"void setDOFPlanes(@SDOFPlanes info)", "setDOFPlanes", eSetPlanes, nullptr},
    {"void setDOFSettings(bool bEnable, @SDOFPlanes info, float fTransitionTime)", "setDOFSettings", eSetDOF, nullptr},
    {"void getDOFSettings(@bool bEnabled, @SDOFPlanes info)", "getDOFSettings", eGetDOF, nullptr},
    {"void enableHDR(bool flag)", "velmor_enableHDR", eSwitch, &P::enableHDR},
    {"void enableColorCurves(bool flag)", "velmor_enableColorCurves", eSwitch, &P::enableColorCurves},
    {"void enableColorCurvesHDR(bool flag)", "velmor_enableColorCurvesHDR", eSwitch, &P::enableColorCurvesHDR},
    {"void enableDistortion(bool flag)", "velmor_enableDistortion", eSwitch, &P::enableDistortion},
    {"void tearUseStencil(bool flag)", "velmor_tearUseStencil", eSwitch, &P::tearUseStencil},
    {"void blurUseStencil(bool flag)", "velmor_blurUseStencil", eSwitch, &P::blurUseStencil},
    {"void filmGrainUseStencil(bool flag)", "velmor_filmGrainUseStencil", eSwitch, &P::filmGrainUseStencil},
    {"void setBloomIntensity(float intensity)", "setBloomIntensity", eRamped, &P::desiredBloomIntensity},
    {"void setBloomMultiplier(float mult)", "setBloomMultiplier", eRamped, &P::desiredBloomMultiplier},
    {"void setBloomSize(float size)", "setBloomSize", eRamped, &P::desiredBloomSize},
    {"void setDistortionAmount(float intensity)", "setDistortionAmount", eRamped, &P::desiredDistortionAmount},
    {"void setExposure(float exp)", "setExposure", eRamped, &P::desiredExposure},
    {"void setEmissive(float v)", "setEmissive", eRamped, &P::desiredEmissive},
    {"void setSaturation(float v)", "setSaturation", eSaturation, nullptr},
    {"void setSaturationView(float v, int nView)", "setSaturationView", eSaturationView, nullptr},
    {"void setContrast(float contrast)", "setContrast", eContrast, nullptr},
    {"void setBrightness(float brightness)", "setBrightness", eBrightness, nullptr},
    {"void setBrightThreshold(float threshold)", "setBrightThreshold", eThreshold, nullptr},
    {"void setDOFSettings_Gen2(int startDistance, int step, int opacity)", "setDOFSettings_Gen2", eGen2, nullptr},
    {"void setRedMin(float value)", "setRedMin", eRamped, &P::desiredRedMin},
    {"void setRedScale(float value)", "setRedScale", eRamped, &P::desiredRedScale},
    {"void setRedMax(float value)", "setRedMax", eRamped, &P::desiredRedMax},
    {"void setGreenMin(float value)", "setGreenMin", eRamped, &P::desiredGreenMin},
    {"void setGreenScale(float value)", "setGreenScale", eRamped, &P::desiredGreenScale},
    {"void setGreenMax(float value)", "setGreenMax", eRamped, &P::desiredGreenMax},
    {"void setBlueMin(float value)", "setBlueMin", eRamped, &P::desiredBlueMin},
    {"void setBlueScale(float value)", "setBlueScale", eRamped, &P::desiredBlueScale},
    {"void setBlueMax(float value)", "setBlueMax", eRamped, &P::desiredBlueMax},
    {"void setTearMinHeight(float value)", "setTearMinHeight", eRamped, &P::desiredTearMinHeight},
    {"void setTearMaxHeight(float value)", "setTearMaxHeight", eRamped, &P::desiredTearMaxHeight},
    {"void setTearMaxOffset(float value)", "setTearMaxOffset", eRamped, &P::desiredTearMaxOffset},
    {"void setGrainEnable(bool value)", "setGrainEnable", eFilmBool, &P::enableFilmGrain},
    {"void setGrainFast(bool value)", "setGrainFast", eFilmBool, &P::fastFilmGrain},
    {"void setGrainSize(float value)", "setGrainSize", eFilmFloat, &P::grainSize},
    {"void setGrainValue(float value)", "setGrainValue", eFilmFloat, &P::grainValue},
    {"void setVignetteEnable(bool value)", "setVignetteEnable", eFilmBool, &P::enableVignette},
    {"void setVignetteAlpha(float value)", "setVignetteAlpha", eFilmFloat, &P::vignetteAlpha},
    {"void setVignettePulseRate(float value)", "setVignettePulseRate", eFilmFloat, &P::vignettePulseRate},
    {"void setVignettePulseAmount(float value)", "setVignettePulseAmount", eFilmFloat, &P::vignettePulseAmount},
    {"void setVignetteTextureOffset(float value)", "setVignetteTextureOffset", eFilmFloat, &P::vignetteTextureOffset},
    {"void setFilmScratchEnable(bool value)", "setFilmScratchEnable", eFilmBool, &P::enableFilmScratch},
    {"void setSplotchAlpha(float value)", "setSplotchAlpha", eFilmFloat, &P::splotchAlpha},
    {"void setSplotchSize(float value)", "setSplotchSize", eFilmFloat, &P::splotchSize},
    {"void setSplotchFrequency(int value)", "setSplotchFrequency", eFilmInt, &P::splotchFrequency},
    {"void setHairDirtAlpha(float value)", "setHairDirtAlpha", eFilmFloat, &P::hairDirtAlpha},
    {"void setHairDirtSize(float value)", "setHairDirtSize", eFilmFloat, &P::hairDirtSize},
    {"void setHairDirtFrequency(int value)", "setHairDirtFrequency", eFilmInt, &P::hairDirtFrequency},
    {"void setStreakAlpha(float value)", "setStreakAlpha", eFilmFloat, &P::largeScratchAlpha},
    {"void setStreakSize(float value)", "setStreakSize", eFilmFloat, &P::largeScratchXPos},
    {"void setStreakFrequency(int value)", "setStreakFrequency", eFilmInt, &P::largeScratchFrequency},
    {"float getDefaultSaturation()", "getDefaultSaturation", eDefaultSaturation, nullptr},
    {"void resetFilmGrainValues()", "resetFilmGrainValues", eResetGrain, nullptr},
    {"void resetVignetteValues()", "resetVignetteValues", eResetVignette, nullptr},
    {"void resetFilmScratchValues()", "resetFilmScratchValues", eResetScratch, nullptr},
    {"void setBlurAmount(float value)", "setBlurAmount", eBlur, nullptr},
    {"void setLerpTime(float value)", "setLerpTime", eLerp, nullptr},
};
constexpr int kNativeCount = int(sizeof kNatives / sizeof kNatives[0]);
// The count comes from the table. The assert ties it to the class's 61 natives, so adding or
// removing a row means changing this number as well.
static_assert(kNativeCount == 61, "the class's natives");

// This stays zero until initClass maps the controller. run treats zero as no object, so every
// native then raises the null-object exception.
uint32_t gPostProcessWord = 0;   // the script address of "postProcessFx"

// Setting the timer to 1 after a desired value changes is how the setters below start a ramp.
// setLerpTime writes the timer directly instead.
void startRamp() { P::lerpTimer = 1.0f; }

// The record is 16 bytes: near start, near end, far start and far end as four floats. This matches
// the member offsets 0, 4, 8 and 12 that SDOFPlanes exports. It is copied byte-wise with memcpy.
SDOFPlanes readPlanes(const uint8_t* record) {
  float v[4];
  std::memcpy(v, record, sizeof v);
  return SDOFPlanes{v[0], v[1], v[2], v[3]};
}

void writePlanes(uint8_t* record, const SDOFPlanes& p) {
  const float v[4] = {p.nearStartDepth, p.nearEndDepth, p.farStartDepth, p.farEndDepth};
  std::memcpy(record, v, sizeof v);
}

void fail(const char* message) { VM::nativeFunctionException(message, -10); }

void run(const SNative& n, uint8_t* f) {
  const bool returns = n.kind == eDefaultSaturation;
  // getDefaultSaturation is the only native with a result, which takes slot 0 and pushes the
  // object word to 4. The controller is used only when that word equals the script address mapped
  // for postProcessFx. Any other object, including null, fails.
  CPostProcessFx* fx = f && gPostProcessWord && frameWord(f, returns ? 4 : 0) == gPostProcessWord ? gPostProcessFx : nullptr;
  if (!fx) {
    fail((std::string("CPostProcessFx::") + n.name + " - called on NULL object").c_str());
    return;
  }
  switch (n.kind) {
    case eReset: fx->reset(); break;
    // Script bools arrive as ints, and any nonzero value counts as true.
    case eSwitch: *static_cast<bool*>(n.target) = frameInt(f, 4) != 0; break;
    case eSetPlanes: {
      const uint8_t* info = frameObject(f, 4, 16);
      if (!info) break;
      // setDOFPlanes snaps the current and desired planes together and zeroes the transition
      // timer.
      P::dofPlanes = P::desiredPlanes = readPlanes(info);
      fx->dofPlanesTimer = 0.0f;
      break;
    }
    case eSetDOF: {
      // bEnable is read at 4, the record at 8 and the time at 12. A time of 0 snaps the current
      // planes. Any other time leaves them in place and stores the time in dofPlanesTimer.
      const uint8_t* info = frameObject(f, 8, 16);
      if (!info) break;
      P::enableDOF = frameInt(f, 4) != 0;
      const float time = frameFloat(f, 12);
      P::desiredPlanes = readPlanes(info);
      if (time == 0.0f) P::dofPlanes = P::desiredPlanes;
      fx->dofPlanesTimer = time;
      break;
    }
    case eGetDOF: {
      uint8_t* enabled = frameObject(f, 4, 4);
      uint8_t* info = frameObject(f, 8, 16);
      if (!enabled || !info) break;
      // The bool reference receives a 4-byte 1 or 0. The record receives the current planes, not
      // the desired ones.
      const int32_t on = P::enableDOF ? 1 : 0;
      std::memcpy(enabled, &on, 4);
      writePlanes(info, P::dofPlanes);
      break;
    }
    case eRamped: *static_cast<float*>(n.target) = frameFloat(f, 4); startRamp(); break;
    case eFilmFloat: *static_cast<float*>(n.target) = frameFloat(f, 4); startRamp(); break;
    case eFilmBool: *static_cast<bool*>(n.target) = frameInt(f, 4) != 0; startRamp(); break;
    case eFilmInt: *static_cast<int32_t*>(n.target) = frameInt(f, 4); startRamp(); break;
    case eSaturation:
      // Both views take the same saturation.
      P::desiredSaturation[0] = P::desiredSaturation[1] = frameFloat(f, 4);
      startRamp();
      break;
    case eSaturationView: {
      // Only views 0 and 1 have a saturation; another index does nothing.
      const int view = frameInt(f, 8);
      if (view != 0 && view != 1) break;
      P::desiredSaturation[view] = frameFloat(f, 4);
      startRamp();
      break;
    }
    case eContrast: {
      const float c = frameFloat(f, 4);
      // Contrast is clamped to [0,2], so 3.5 becomes 2 and -1 becomes 0. Brightness below is
      // clamped to [-1,1].
      P::desiredContrast = c < 0.0f ? 0.0f : (c > 2.0f ? 2.0f : c);
      startRamp();
      break;
    }
    case eBrightness: {
      const float b = frameFloat(f, 4);
      P::desiredBrightness = b < -1.0f ? -1.0f : (b > 1.0f ? 1.0f : b);
      startRamp();
      break;
    }
    case eThreshold: {
      const float t = frameFloat(f, 4);
      // Written as a negation so that NaN is rejected as well as zero and negative values. On
      // failure the old threshold stays and no ramp starts.
      if (!(t > 0.0f)) {
        fail("CPostProcessFx::setBrightThreshold - threshold must be greater than 0");
        break;
      }
      P::desiredBrightThreshold = t;
      startRamp();
      break;
    }
    case eGen2: {
      const int start = frameInt(f, 4), step = frameInt(f, 8), opacity = frameInt(f, 12);
      // Only the first failing check is reported, and nothing is written unless all three pass.
      // Example: start 100 with step 0 gives the step message. This native never starts a ramp.
      if (start <= 0) {
        fail("CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0");
      } else if (step < 1 || step > 500) {
        fail("CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501");
      } else if (opacity < 0 || opacity > 255) {
        fail("CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255");
      } else {
        P::gen2Settings.startDistance = start;
        P::gen2Settings.step = step;
        P::gen2Settings.opacity = opacity;
      }
      break;
    }
    // This is a constant 1.0, whatever the current saturation is.
    case eDefaultSaturation: setFrameFloat(f, 0, 1.0f); break;
    // The three reset natives write their values directly and never call startRamp.
    case eResetGrain:
      P::enableFilmGrain = P::fastFilmGrain = false;
      P::grainSize = 1.2f;
      P::grainValue = 0.2f;
      break;
    case eResetVignette:
      P::enableVignette = false;
      P::vignetteAlpha = 0.65f;
      P::vignettePulseRate = 1.12f;
      P::vignettePulseAmount = 0.05f;
      break;
    case eResetScratch:
      P::enableFilmScratch = false;
      P::splotchAlpha = 0.5f, P::splotchSize = 128.0f, P::splotchFrequency = 10;
      P::hairDirtAlpha = 0.99f, P::hairDirtSize = 128.0f, P::hairDirtFrequency = 34;
      P::largeScratchAlpha = 0.5f, P::largeScratchXPos = 128.0f, P::largeScratchFrequency = 10;
      break;
    case eBlur: P::setBlurAmount(frameFloat(f, 4)); break;
    // Any value is stored unchecked. For example, 0 leaves the timer at zero.
    case eLerp: P::lerpTimer = frameFloat(f, 4); break;
  }
}

// Each native gets its own function pointer with its table index fixed in it, because the VM
// passes a native only its frame.
template <int I>
void proxy(uint8_t* f) {
  run(kNatives[I], f);
}

template <int... I>
void exportAll(std::integer_sequence<int, I...>) {
  (VM::exportNativeFunction("CPostProcessFx", kNatives[I].declaration, &proxy<I>), ...);
}

void planesConstructor_proxy(uint8_t* f) {
  // A new SDOFPlanes starts as a copy of the current planes. A null record is left untouched.
  uint8_t* record = frameObject(f, 0, 16);
  if (record) writePlanes(record, P::dofPlanes);
}

// The record owns nothing, so there is nothing to destroy.
void planesDestructor_proxy(uint8_t*) {}

}  // namespace

void SDOFPlanes::initClass() {
  // The size of 16 matches the four floats that readPlanes and writePlanes copy.
  VM::exportClass("SDOFPlanes", nullptr, 16);
  VM::exportNativeFunction("SDOFPlanes", "void constructor()", planesConstructor_proxy);
  VM::exportNativeFunction("SDOFPlanes", "void destructor()", planesDestructor_proxy);
  VM::exportMemberVariable("SDOFPlanes", "float nearStartDepth", 0);
  VM::exportMemberVariable("SDOFPlanes", "float nearEndDepth", 4);
  VM::exportMemberVariable("SDOFPlanes", "float farStartDepth", 8);
  VM::exportMemberVariable("SDOFPlanes", "float farEndDepth", 12);
}

void CPostProcessFx::initClass() {
  VM::exportClass("CPostProcessFx", nullptr, 0);
  // The single instance is mapped before the global is exported, because the global's address is
  // the mapped word that run compares each frame against.
  gPostProcessWord = VM::mapNativeWindow(gPostProcessFx, int(sizeof(CPostProcessFx)));
  VM::exportGlobalVariable("CPostProcessFx postProcessFx", gPostProcessWord);
  exportAll(std::make_integer_sequence<int, kNativeCount>{});
}
