/*
 * Implements the volumetric light beam on top of CBeamEffect. init turns the preset or custom
 * colour, diameter, length, intensity and thickness settings into an inner and an outer beam
 * layer. setup derives an optional dust beam from the outer layer, caches textures, and sets the
 * bounding box and base alpha. process runs strobe timing, script fades, dust stirring and
 * animation, lightning dimming and an optional dynamic spot light, then drops the process flag
 * once needsProcessing is false. The script calls set that flag again. Each visible frame, the
 * render state is copied into the display-list arena for render to draw.
 */
#include "actors/vol_lite.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "framework/property_converter.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "world/skybox.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CVolLite::fileVersion = 6;
CEntityClassType CVolLite::registryEntry("CVolLite", &CVolLite::CreateFunc, &CVolLite::fileVersion, 6,
                                         &CActor::registryEntry, int(sizeof(CVolLite)), nullptr);

namespace {

static_assert(alignof(CVolLite::SRenderData) <= 8, "the user-data arena hands out 8-byte aligned blocks");

constexpr float kTwoPi = 6.2831855f;

// Without a sky box, lightning counts as 0, so nothing dims.
float lightningLevel() { return gSkyBox ? gSkyBox->lightningIntensity : 0.0f; }

// Negative values become 0. Others are truncated, for example 191.25 becomes 191; there is no
// upper clamp.
uint32_t alphaOf(float a) { return a > 0.0f ? uint32_t(a) : 0u; }

float wrapAngle(float a) {
  // The result is wrapped into [0, 2π). For example -0.5 becomes about 5.783, and 7.0 becomes
  // about 0.717.
  a = std::fmod(a, kTwoPi);
  return a < 0.0f ? a + kTwoPi : a;
}

void stirDust_proxy(uint8_t* f) {
  // The object is at offset 0; the stirDust floats are at 4, 8 and 12.
  if (CVolLite* l = frameThis<CVolLite>(f, 0, "stirDust")) l->stirDust(frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12));
}
void fadeIn_proxy(uint8_t* f) {
  if (CVolLite* l = frameThis<CVolLite>(f, 0, "fadeIn")) l->fadeIn(frameFloat(f, 4));
}
void fadeOut_proxy(uint8_t* f) {
  if (CVolLite* l = frameThis<CVolLite>(f, 0, "fadeOut")) l->fadeOut(frameFloat(f, 4));
}

}  // namespace

CVolLite::CVolLite() {
  // These defaults apply to every instance made here; loaded properties may replace the texture
  // names.
  processPriority = kProcessPriority;
  squareTex.setName("vollite_square.tga");
  dustTex.setName("fx\\dust_vollite.tga");
}

CEntity* CVolLite::CreateFunc() { return new (std::nothrow) CVolLite; }

void CVolLite::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  using VM = VelmorVirtualMachine;
  VM::exportClass("CVolLite", "CActor", -1);
  VM::exportNativeFunction("CVolLite", "void stirDust(float rampUpTime, float sustainTime, float rampDownTime)",
                           stirDust_proxy);
  VM::exportNativeFunction("CVolLite", "void fadeIn(float duration)", fadeIn_proxy);
  VM::exportNativeFunction("CVolLite", "void fadeOut(float duration)", fadeOut_proxy);
}

void CVolLite::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CVolLite, colorPickType, eDataType_int, "Color Method");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, color, eDataType_int, "Preset Color");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customStartColor, eDataType_unsigned, "Start Color");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customStartColorAlpha, eDataType_int, "Start Color Alpha");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customEndColor, eDataType_unsigned, "End Color");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customEndColorAlpha, eDataType_int, "End Color Alpha");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customInnerColor, eDataType_unsigned, "Inner Color");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customInnerColorAlpha, eDataType_int, "Inner Color Alpha");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, diameterPickType, eDataType_int, "Diameter Method");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, diameter, eDataType_int, "Diameter Preset");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customDiameterOuterStart, eDataType_float, "Outer Start Diameter");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customDiameterOuterEnd, eDataType_float, "Outer End Diameter");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customDiameterInnerStart, eDataType_float, "Inner Start Diameter");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, customDiameterInnerEnd, eDataType_float, "Inner End Diameter");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, length, eDataType_int, "Length");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, addDynamicLightFlag, eDataType_int, "Add Dynamic light (!Expensive!)");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, type, eDataType_int, "Type");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, shaftThickness, eDataType_int, "Shaft Thickness");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, shaftShape, eDataType_int, "Shaft Shape");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, squareTex, eDataType_textureStruct, "Square texture");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, dustType, eDataType_int, "Dust Type");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, dustTex, eDataType_textureStruct, "Dust texture");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, intensity, eDataType_int, "Intensity");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, fadeDuringLightning, eDataType_bool, "Fade during lightning");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, strobeFlash, eDataType_int, "Strobe flash flare");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, minOffTime, eDataType_float, "Min strobe OFF time");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, maxOffTime, eDataType_float, "Max strobe OFF time");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, minOnTime, eDataType_float, "Min strobe ON time");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, maxOnTime, eDataType_float, "Max strobe ON time");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, useCustomFlareColor, eDataType_int, "Use custom flare color");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, flareR, eDataType_int, "Flare color - R");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, flareG, eDataType_int, "Flare color - G");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, flareB, eDataType_int, "Flare color - B");
  DECLARE_ACTOR_PROPERTY(t, CVolLite, skipRenderOnPS3, eDataType_bool, "Skip render on PS3");
}

bool CVolLite::readPropertyText(const char* key, CInStream& in, String& error) {
  // Levels saved before the dust type had a single on/off key.
  if (fileVersion < 5 && __qel_stricmp(key, "addDust") == 0) {
    // A true addDust becomes dust type 1 and false becomes 0. Other keys fall through to CActor's
    // reader.
    bool dust = false;
    if (!CRWBase::readText_bool(in, &dust, error)) return false;
    dustType = dust ? 1 : 0;
    return true;
  }
  return CActor::readPropertyText(key, in, error);
}

void CVolLite::init() {
  uint32_t cs, ce, ci;
  if (colorPickType != 0) {
    // The RGB comes from the colour property and the alpha from its own int. Only the alpha's low
    // 8 bits survive the shift. Example: 0x123456 with alpha 128 gives 0x80123456.
    cs = (customStartColor & 0xFFFFFFu) | (uint32_t(customStartColorAlpha) << 24);
    ce = (customEndColor & 0xFFFFFFu) | (uint32_t(customEndColorAlpha) << 24);
    ci = (customInnerColor & 0xFFFFFFu) | (uint32_t(customInnerColorAlpha) << 24);
  } else {
    // Preset indices not listed fall to the default set. Several presets end the outer layer with
    // colour 0.
    switch (color) {
      case 2: cs = 0xFF280000u, ce = 0, ci = 0xFF111111u; break;
      case 4: cs = 0xFF552814u, ce = 0, ci = 0xFF111111u; break;
      case 5: cs = 0xFF000028u, ce = 0, ci = 0xFF111111u; break;
      case 7: cs = 0xFF0F0F0Au, ce = 0xFF070704u, ci = 0xFF333333u; break;
      case 9: cs = 0xFF190D07u, ce = 0, ci = 0xFF111111u; break;
      case 11: cs = 0xFF080809u, ce = 0xFF070708u, ci = 0xFF111111u; break;
      case 12: cs = 0xFF080A08u, ce = 0xFF070907u, ci = 0xFF111111u; break;
      case 13: cs = 0xFF040307u, ce = 0xFF030307u, ci = 0xFF111111u; break;
      default: cs = 0xFF060605u, ce = 0xFF050504u, ci = 0xFF333333u; break;
    }
  }

  // Start and end diameters of the inner (wis, wie) and outer (wos, woe) layers. Several presets
  // depend on length, so length must already hold its loaded value.
  float wis, wie, wos, woe;
  if (diameterPickType != 0) {
    wos = customDiameterOuterStart, woe = customDiameterOuterEnd;
    wis = customDiameterInnerStart, wie = customDiameterInnerEnd;
  } else {
    switch (diameter) {
      case 0: wis = length == 2 ? 0.5f : 0.45f, wie = 2.0f, wos = 0.5f, woe = 5.0f; break;
      case 1: wis = 0.7f, wie = 3.0f, wos = 1.25f, woe = 6.0f; break;
      case 3: wis = 9.0f, wie = 9.0f, wos = 18.0f, woe = 18.0f; break;
      case 4: wis = 12.0f, wie = 12.0f, wos = 24.0f, woe = 24.0f; break;
      case 5: wis = length == 2 ? 0.25f : 0.225f, wie = 1.0f, wos = 0.25f, woe = 2.5f; break;
      case 6: wis = length == 2 ? 0.125f : 0.1125f, wie = 0.5f, wos = 0.125f, woe = 1.25f; break;
      default:
        wis = length == 2 || length == 3 ? 0.85f : 0.5f;
        wie = length == 3 ? 7.0f : 4.0f;
        wos = length == 3 ? 3.0f : 1.85f;
        woe = length == 3 ? 11.0f : 8.0f;
        break;
    }
  }

  // The layer lengths (li inner, lo outer) and spacings (si, so) come from length. The spacing for
  // lengths 3 and default also depends on the diameter preset, even when custom diameters were
  // chosen.
  float li, lo, si, so;
  switch (length) {
    case 0: li = 7.0f, lo = 12.0f, si = 0.25f, so = 0.5f; break;
    case 1: li = 10.0f, lo = 20.0f, si = 0.35f, so = 0.6f; break;
    case 3:
      li = 50.0f, lo = 60.0f;
      si = diameter == 0 ? 0.25f : diameter == 1 ? 0.55f : 0.85f;
      so = diameter == 0 ? 0.8f : diameter == 1 ? 1.0f : 1.8f;
      break;
    case 4: li = 3.5f, lo = 6.0f, si = 0.125f, so = 0.25f; break;
    case 5: li = 1.75f, lo = 3.0f, si = 0.0625f, so = 0.125f; break;
    default:
      li = 15.0f, lo = 40.0f;
      si = diameter == 0 ? 0.25f : diameter == 1 ? 0.55f : 0.7f;
      so = diameter == 0 ? 0.8f : diameter == 1 ? 1.0f : 1.7f;
      break;
  }

  // Example: length 0 at intensity 2 turns spacings 0.25 and 0.5 into 0.75 and 1.5.
  if (intensity == 1) si *= 2.0f, so *= 2.0f;
  else if (intensity == 2) si *= 3.0f, so *= 3.0f;
  // Thick shafts tie the start widths to the end widths; for example an outer end of 8 gives an
  // outer start of 5.6. This also overrides the inner colour, even a custom one.
  if (shaftThickness == 1) {
    wis = 0.5f * wie;
    wos = 0.7f * woe;
    si *= 1.75f;
    so *= 1.25f;
    ci = 0xFF111111u;
  }

  SBeam info;
  // Field order: length, start size, end size, spacing, start colour, then a sixth value, which is
  // ce for the outer layer and 0 for the inner one.
  info.layers[0] = SBeamLayer{li, wis, wie, si, ci, 0};
  info.layers[1] = SBeamLayer{lo, wos, woe, so, cs, ce};
  mainBeam.setBeamInfo(&info);
}

bool CVolLite::needsProcessing() const {
  return (type == 1 && strobeFlash != 0) || fadeDuringLightning || addDynamicLightFlag != 0 || dustActive() ||
         fadeState != eFadeNone;
}

bool CVolLite::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  flags |= eFlag_Enabled;
  // Only lights with strobe, lightning fading, a dynamic light, active dust or a running fade
  // enter the process list.
  if (needsProcessing()) flags |= eFlag_Processable;
  else flags &= ~uint32_t(eFlag_Processable);
  flags &= ~uint32_t(eFlag_Collision);
  init();
  // This refers to the outer layer that init just stored in mainBeam. The dust layers, box and
  // base alpha are all derived from it.
  const SBeamLayer& outer = mainBeam.beam.layers[1];
  if (dustType != 0) {
    SBeam dust;
    // Example: outer start 1.85, end 8 and spacing 0.8 give a first dust layer of 1.5725, 6.4 and
    // 1.4.
    dust.layers[0] = SBeamLayer{outer.length, outer.startSize * 0.85f, outer.endSize * 0.8f, outer.spacing * 1.75f,
                                0xFF404040u, 0};
    dust.layers[1] = SBeamLayer{outer.length, outer.startSize * 0.9f, outer.endSize * 0.85f, outer.spacing * 1.5f,
                                0xFF303030u, 0};
    dustBeam.setBeamInfo(&dust);
  }
  if (!CBeamEffect::cache(error, warnings)) return false;
  if (shaftShape == 1 && !CMini3D::cacheTexture(&squareTex, error, warnings)) return false;
  if (dustType != 0 && !CMini3D::cacheTexture(&dustTex, error, warnings)) return false;
  const float woe = outer.endSize;
  // The box spans plus or minus woe across and runs from 0 to 2 + length + woe along z. For
  // example length 40 with woe 8 reaches 50.
  setBoundingBox(CBoundingBox3D{{-woe, -woe, 0.0f}, {woe, woe, 2.0f + outer.length + woe}});
  baseAlpha = outer.startColor >> 24;
  fadeDuration = 0.0f;
  fadeTimer = 0.0f;
  return true;
}

void CVolLite::process(float dt) {
  if (strobeFlash != 0) {
    // When the interval runs out, the next length is drawn from the opposite state's range.
    // Example: while on, with off range 1 to 3 and fraction 0.5, the light stays off for 2 s.
    strobeTimer -= dt;
    if (strobeTimer <= 0.0f) {
      strobeTimer = 0.0f;
      const float fraction = randomUnit();
      strobeTimer = strobeOn ? minOffTime + (maxOffTime - minOffTime) * fraction
                             : minOnTime + (maxOnTime - minOnTime) * fraction;
      strobeOn = !strobeOn;
    }
  }
  if (fadeState != eFadeNone) processFade(dt);
  if (dustType != 0) processDust(dt);
  // This runs after processFade. Both set mainBeam's alpha, so while lightning fading is on, its
  // value wins in this frame.
  if (fadeDuringLightning) mainBeam.setAlpha(alphaOf(float(baseAlpha) * (1.0f - lightningLevel())));
  if (strobeOn && addDynamicLightFlag != 0) addDynamicLight();
  // The flag is tested only after every step, so a fade or stir that ended this frame is still
  // processed through to its last update.
  if (!needsProcessing()) flags &= ~uint32_t(eFlag_Processable);
}

void CVolLite::processFade(float dt) {
  fadeTimer -= dt;
  if (fadeState == eFadeIn) {
    if (fadeTimer <= 0.0f) {
      fadeState = eFadeNone;
      fadeTimer = 0.0f;
      mainBeam.setAlpha(baseAlpha);
    } else {
      // Example: base 255, duration 2 and 0.5 s left give 255 × 0.75 = 191.
      mainBeam.setAlpha(alphaOf(float(baseAlpha) * (1.0f - fadeTimer / fadeDuration)));
    }
  } else if (fadeState == eFadeOut) {
    if (fadeTimer <= 0.0f) {
      fadeState = eFadeNone;
      fadeTimer = 0.0f;
      // At the end of a fade out the actor is disabled and the beam keeps its last, lowest alpha.
      if (gGameBase) gGameBase->enableActor(this, false);
    } else {
      mainBeam.setAlpha(alphaOf(float(baseAlpha) * fadeTimer / fadeDuration));
    }
  }
}

void CVolLite::processDust(float dt) {
  const float u = rampUpTime, s = sustainTime, d = rampDownTime;
  // With type 2, stirTimer counts down from u + s + d: it ramps up while above d + s, holds at 1,
  // then ramps down below d. Example: u 1, s 2, d 1 give k 0.5 at 3.5 s left and 0.25 at 0.25 s
  // left. A zero u or d never reaches its division.
  if (dustType == 2 && stirTimer > 0.0f) {
    stirTimer -= dt;
    if (stirTimer < 0.0f) stirTimer = 0.0f;
    float k = 1.0f;
    if (stirTimer > d + s) k = (u + s + d - stirTimer) / u;
    else if (stirTimer < d) k = stirTimer / d;
    if (fadeDuringLightning) k *= 1.0f - lightningLevel();
    dustBeam.setAlpha(alphaOf(255.0f * k));
    // Leaving the process list is decided after the frame's steps: a fade
    // still running must keep the light processed.
  }
  if (!dustActive()) return;
  float m = 1.0f;
  // The dust speed factor grows from 1 at the start of a stir to 2 at its end. Once the stir is
  // over, stirTimer stays 0, so the factor stays 2.
  if (dustType == 2 && u + s + d > 0.0f) m = 1.0f + (1.0f - stirTimer / (u + s + d));
  // Angle A turns backwards at π/8 rad/s and angle B forwards at 0.03·π/4 rad/s, both times the
  // factor. The scrolls wrap by a single subtraction.
  angleA = wrapAngle(angleA - 0.7853982f * 0.5f * m * dt);
  angleB = wrapAngle(angleB + 0.7853982f * 0.03f * m * dt);
  scrollA += 0.25f * dt;
  if (scrollA >= 1.0f) scrollA -= 1.0f;
  scrollB += 0.30f * dt;
  if (scrollB >= 1.0f) scrollB -= 1.0f;
}

void CVolLite::addDynamicLight() {
  if (!gDynamicLightQueue) return;
  float w;
  // The width and range presets are chosen here by their own switches, separately from init's
  // layer tables.
  if (diameterPickType != 0) w = customDiameterOuterEnd;
  else if (diameter == 1) w = 6.0f;
  else if (diameter == 2) w = length == 3 ? 11.0f : 8.0f;
  else w = 5.0f;
  float r;
  switch (length) {
    case 0: r = 12.0f; break;
    case 1: r = 20.0f; break;
    case 2: r = 40.0f; break;
    case 3: r = 60.0f; break;
    case 4: r = 6.0f; break;
    case 5: r = 3.0f; break;
    default: r = 10.0f; break;
  }
  uint32_t c;
  if (colorPickType != 0) {
    c = customStartColor;
  } else {
    switch (color) {
      case 2: c = 0xFFFF0000u; break;
      case 4: c = 0xFFFF783Cu; break;
      case 5: c = 0xFF0000FFu; break;
      case 7: c = 0xFF404028u; break;
      case 9: c = 0xFF4B2715u; break;
      case 11: c = 0xFF404080u; break;
      case 12: c = 0xFF408040u; break;
      case 13: c = 0xFF404080u; break;
      default: c = 0xFFFFFFFFu; break;
    }
  }
  CDynamicLightInfo light;
  light.lightType = eLightSpot;
  light.position = pos;
  light.orientation = orient;
  light.rotation = rotation;
  // Example: width 5 and range 40 give a spot 15 by 15 by 44. The light is queued for the next
  // frame.
  light.size = CVector(3.0f * w, 3.0f * w, 1.1f * r);
  light.color = c;
  light.intensity = 4.0f;
  light.blendMode = 1;
  light.setDefaultGoboTexture();
  light.setDefaultFalloffTexture();
  light.precomputeStuff();
  gDynamicLightQueue->addDynamicLightNextFrame(light);
}

void CVolLite::stirDust(float up, float sustain, float down) {
  // A total of 0 leaves stirTimer at 0, so no envelope runs. The process flag is set so the
  // following frames can run the stir.
  rampUpTime = up;
  sustainTime = sustain;
  rampDownTime = down;
  stirTimer = up + sustain + down;
  flags |= eFlag_Processable;
}

void CVolLite::fadeIn(float duration) {
  if (duration <= 0.0f) return;
  flags |= eFlag_Processable;
  // Timer and duration start equal, so the fade ratio starts at 1. Non-positive durations are
  // ignored.
  fadeDuration = fadeTimer = duration;
  fadeState = eFadeIn;
}

void CVolLite::fadeOut(float duration) {
  if (duration <= 0.0f) return;
  flags |= eFlag_Processable;
  fadeDuration = fadeTimer = duration;
  fadeState = eFadeOut;
}

void CVolLite::setupDisplayListData(SRenderData& data) const {
  // Placement new builds the beam copies in raw arena memory; the copies are never destructed.
  new (&data.mainBeam) CBeamEffect(mainBeam);
  new (&data.dustBeam) CBeamEffect(dustBeam);
  data.type = type;
  data.shaftShape = shaftShape;
  data.useCustomFlareColor = useCustomFlareColor;
  data.flareR = flareR;
  data.flareG = flareG;
  data.flareB = flareB;
  data.strobeFlash = strobeFlash;
  data.dustActive = dustActive() ? 1 : 0;
  data.angleA = angleA;
  data.angleB = angleB;
  data.scrollA = scrollA;
  data.scrollB = scrollB;
  data.zero = 0;
  data.squareTex = squareTex;
  data.dustTex = dustTex;
}

bool CVolLite::addToDisplayList(CDisplayList& list) {
  // Outside the editor, a light is not drawn while its strobe is off.
  if (!strobeOn && !CEntity::editorMode) return false;
  instance(list);
  const int check = list.checkBox(localBox, 0x42);
  CDisplayListNode* node = nullptr;
  if (check & 2) {
    // The arena is reset per frame, never destroyed: the copies are not destructed.
    auto* data = static_cast<SRenderData*>(list.allocUserData(int(sizeof(SRenderData)), nullptr));
    setupDisplayListData(*data);
    node = list.addNodeNoTrivialReject(localBox, &CVolLite::render, check, this, 0, nullptr);
    if (node) {
      // The sort bias scales with the light's bounding radius.
      node->sortBias = 2.0f * boundingRadius;
      node->userData = data;
    }
  }
  list.instanceRestore();
  return node != nullptr;
}

void CVolLite::render(SDisplayListCallbackInfo* info) {
  const auto* data = static_cast<const SRenderData*>(info->node->userData);
  if (data) renderData(*data);
}

void CVolLite::renderData(const SRenderData& data) {
  CMini3D::setDefaultMaterialStates();
  if (data.type != 2) {
    // A custom flare colour is packed as opaque ARGB; otherwise 0 is passed.
    const uint32_t colour =
        data.useCustomFlareColor
            ? 0xFF000000u | (uint32_t(data.flareR) << 16) | (uint32_t(data.flareG) << 8) | uint32_t(data.flareB)
            : 0u;
    data.mainBeam.renderFlare(colour, 1.0f);
  }
  CMini3D::setDefaultMaterialStates();
  // Type 1 draws only the flare. Square shafts draw with the square texture and no dust.
  if (data.type == 1) return;
  if (data.shaftShape == 1) {
    data.mainBeam.render(const_cast<textureStruct*>(&data.squareTex), 1, false, 0.0f, 0.0f);
    return;
  }
  data.mainBeam.render(nullptr, -1, true, 0.0f, 0.0f);
  // The dust beam is drawn twice, once with each angle and scroll pair.
  if (data.dustActive) {
    textureStruct* dust = const_cast<textureStruct*>(&data.dustTex);
    data.dustBeam.render(dust, 0, true, data.angleA, data.scrollA);
    data.dustBeam.render(dust, 1, true, data.angleB, data.scrollB);
  }
}
