#include "actors/lite_bulb_fast.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/lite_bulb_common.h"
#include "core/property_converter.h"
#include "core/string_utils.h"
#include "core/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CLiteBulbFast::fileVersion = 1;
CEntityClassType CLiteBulbFast::registryEntry("CLiteBulbFast", &CLiteBulbFast::CreateFunc, &CLiteBulbFast::fileVersion,
                                              1, &CActor::registryEntry, int(sizeof(CLiteBulbFast)), nullptr);

namespace {

void activate_proxy(uint8_t* f) {
  if (CLiteBulbFast* l = frameThis<CLiteBulbFast>(f, 0, "activate")) l->activate(frameBool(f, 4));
}
void activateFlicker_proxy(uint8_t* f) {
  if (CLiteBulbFast* l = frameThis<CLiteBulbFast>(f, 0, "activateFlicker")) l->activateFlicker(frameBool(f, 4));
}

bool writeFloat(CWriter& writer, const char* key, const float* value, String& error) {
  COutStream* out = writer.beginProperty(key, error);
  if (!out) return false;
  const bool written = CRWBase::writeText_float(*out, value, error);
  const bool closed = writer.endProperty(error);
  return written && closed;
}

}  // namespace

void ComputeLightingCoefficients(float x1, float y1, float, float, float range, float*, float* q2, float* q1,
                                 float* q0) {
  if (x1 == 0.0f || range == 0.0f || x1 == range) return;
  const float k = (x1 - range) / -x1;
  const float a = ((1.0f - y1) * k - y1) / ((-x1 * x1) * k - (x1 * x1 - range * range));
  const float b = ((1.0f - y1) - a * (-x1 * x1)) / -x1;
  *q2 = a;
  *q1 = b;
  *q0 = 1.0f;
}

CEntity* CLiteBulbFast::CreateFunc() { return new (std::nothrow) CLiteBulbFast; }

CLiteBulbFast::CLiteBulbFast() {
  lightInfo.lightType = eLightBox;
  lightInfo.color = 0x808080;
  lightInfo.fallOff = 22.0f;
  lightInfo.innerFalloff = 0.0f;
  lightInfo.blendMode = 1;
  lightInfo.setGoboTexturePtr(nullptr);
  lightInfo.setFalloffTexturePtr(nullptr);
}

CLiteBulbFast::~CLiteBulbFast() {
  for (HActor& h : hActors) h = HActor();
  modelInstance.releaseAssets();
  lightInfo.freeMemory();
}

void CLiteBulbFast::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CLiteBulbFast", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CLiteBulbFast", "void activate(bool flag)", activate_proxy);
  VelmorVirtualMachine::exportNativeFunction("CLiteBulbFast", "void activateFlicker(bool flag)", activateFlicker_proxy);
}

void CLiteBulbFast::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  const auto info = [&](int type, const char* label, const char* key, size_t offset, int bytes) {
    declareActorProperty(t, type, label, key, offsetof(CLiteBulbFast, lightInfo) + offset, bytes);
  };
  info(R::eDataType_int, "Type", "lightInfo.lightType", offsetof(CDynamicLightInfo, lightType), 4);
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, size, eDataType_float, "Size");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, spotSize, eDataType_float, "Spot Light Size");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, spotInnerCone, eDataType_float, "Spot Inner Cone");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, showAttenCurves, eDataType_bool, "Show Attenuation Curves");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, attenX1, eDataType_float, "X1 Attenuation");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, attenY1, eDataType_float, "Y1 Attenuation");
  info(R::eDataType_int, "Light set geometry", "lightInfo.lightSetFlag", offsetof(CDynamicLightInfo, lightSetFlag), 4);
  info(R::eDataType_int, "Light actors", "lightInfo.lightActorFlag", offsetof(CDynamicLightInfo, lightActorFlag), 4);
  info(R::eDataType_int, "Blend mode", "lightInfo.blendMode", offsetof(CDynamicLightInfo, blendMode), 4);
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, onRGB, eDataType_unsigned, "Color");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, onIntensity, eDataType_float, "Intensity");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, isOn, eDataType_bool, "Is initially ON");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, connectToLightning, eDataType_bool, "Connect switch to lightning");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, turnOffDuringLightning, eDataType_bool, "Turn off light during lightning");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, modelInstance, eDataType_CModelInstance, "Model File");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, collisionFlag, eDataType_int, "Should collide");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, groundType, eDataType_int, "Ground Type");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, useFlicker, eDataType_bool, "Should Flicker");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, offRGB, eDataType_unsigned, "Flicker OFF color");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, offIntensity, eDataType_float, "Flicker OFF intensity");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, interpolateFlicker, eDataType_bool, "Interpolate flicker");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, minFlickerOnTime, eDataType_float, "Min flicker ON time");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, maxFlickerOnTime, eDataType_float, "Max flicker ON time");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, minFlickerOffTime, eDataType_float, "Min flicker OFF time");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, maxFlickerOffTime, eDataType_float, "Max flicker OFF time");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, heightOffset, eDataType_float, "Height offset");
  DECLARE_ACTOR_PROPERTY(t, CLiteBulbFast, deltaMultiplier, eDataType_float, "Multiplier on position offset");
  for (int i = 0; i < kInfluences; ++i)
    declareActorProperty(t, R::eDataType_HActor, liteBulb::kInfluenceLabels[i], liteBulb::kInfluenceKeys[i],
                         offsetof(CLiteBulbFast, hActors) + size_t(i) * sizeof(HActor), int(sizeof(HActor)));
}

bool CLiteBulbFast::readPropertyText(const char* key, CInStream& in, String& error) {
  if (__qel_stricmp(key, "lightInfo.lightMode") == 0) {
    int type = lightInfo.lightType;
    if (!CRWBase::readText_int(in, &type, error)) return false;
    lightInfo.lightType = ELightType(type);
    return true;
  }
  if (__qel_stricmp(key, "lightInfo.innerFalloff") == 0) return CRWBase::readText_float(in, &lightInfo.innerFalloff, error);
  if (__qel_stricmp(key, "lightInfo.fallOff") == 0) return CRWBase::readText_float(in, &lightInfo.fallOff, error);
  if (__qel_stricmp(key, "lightInfo.focalLength") == 0) return CRWBase::readText_float(in, &lightInfo.focalLength, error);
  if (__qel_stricmp(key, "lightInfo.nearClip") == 0) return CRWBase::readText_float(in, &lightInfo.nearClip, error);
  return CActor::readPropertyText(key, in, error);
}

bool CLiteBulbFast::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  return writeFloat(writer, "lightInfo.innerFalloff", &lightInfo.innerFalloff, error) &&
         writeFloat(writer, "lightInfo.fallOff", &lightInfo.fallOff, error) &&
         writeFloat(writer, "lightInfo.focalLength", &lightInfo.focalLength, error) &&
         writeFloat(writer, "lightInfo.nearClip", &lightInfo.nearClip, error);
}

bool CLiteBulbFast::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  liteBulb::placeRecord(*this);
  if (!liteBulb::setupSwitchParts(*this, error, warnings)) return false;
  liteBulb::setupBox(*this);
  liteBulb::setupFlags(*this);
  liteBulb::setupInfluences(*this);
  updateLightInfo();
  return true;
}

void CLiteBulbFast::process(float dt) {
  liteBulb::processInfluences(*this);
  liteBulb::processFlicker(*this, dt);
  liteBulb::processLightning(*this);
  updateLightInfo();
  liteBulb::queueLight(*this);
}

void CLiteBulbFast::updateLightInfo() {
  if (!liteBulb::updateColour(*this)) return;
  const bool spot = lightInfo.lightType == eLightFrustum;
  const CVector wanted = spot ? CVector(spotSize, spotSize, size) : CVector(size, size, size);
  if (lightInfo.size.x != wanted.x || lightInfo.size.y != wanted.y || lightInfo.size.z != wanted.z) {
    lightInfo.size = wanted;
    lightInfo.precomputeStuff();
    setBoundingBox(lightInfo.getBodyBoundingBox());
  }
  lightInfo.effectGroupMask = effectGroup;

  const float range = lightInfo.size.z * (spot ? 1.0f : 0.5f);
  const float x1 = attenX1 * range, y1 = attenY1;
  if (x1 != lastAttenX1 || y1 != lastAttenY1 || range != lastAttenRange) {
    ComputeLightingCoefficients(x1, y1, 0.0f, 0.0f, range, &attenCoefficients[0], &attenCoefficients[1],
                                &attenCoefficients[2], &attenCoefficients[3]);
    lastAttenX1 = x1;
    lastAttenY1 = y1;
    lastAttenRange = range;
  }

  const float height = lightInfo.size.y, length = lightInfo.size.z;
  if (height != lastConeHeight || length != lastConeLength || spotInnerCone != lastInnerCone) {
    // A cone of no length opens a quarter turn.
    const float a = length != 0.0f ? std::atan(0.5f * height / length) : 1.5707964f;
    coneCosOuter = std::cos(a);
    coneCosDelta = std::cos(a * spotInnerCone) - std::cos(a);
    lastConeHeight = height;
    lastConeLength = length;
    lastInnerCone = spotInnerCone;
  }
}

void CLiteBulbFast::activate(bool on) { liteBulb::activate(*this, on); }

void CLiteBulbFast::setPos(const CVector* position, const CMatrix* matrix) { liteBulb::setPos(*this, position, matrix); }

CModelInstance* CLiteBulbFast::getModelInstancePtr() { return liteBulb::hasModel(*this) ? &modelInstance : nullptr; }

bool CLiteBulbFast::addToDisplayList(CDisplayList& list) {
  instance(list);
  if (liteBulb::hasModel(*this)) {
    SModelRenderOptions options;
    options.setDefaults();
    modelInstance.addToDisplayList(list, this, options);
  }
  list.instanceRestore();
  return true;
}
