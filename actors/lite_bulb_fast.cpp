/*
 * Implements CLiteBulbFast on top of the shared liteBulb templates. Setup fills the light record
 * from the actor, caches the lamp's switch parts, sizes the bounding box, sets the flags and
 * collects the influences, then runs one light update. Each processed frame, influences move the
 * light, flicker and lightning change its switch, updateLightInfo sets the colour, size,
 * attenuation and cone, and queueLight hands a copy on. The attenuation and cone values are
 * recomputed only when their inputs differ from the last ones used.
 */
#include "actors/lite_bulb_fast.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/lite_bulb_common.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CLiteBulbFast::fileVersion = 1;
CEntityClassType CLiteBulbFast::registryEntry("CLiteBulbFast", &CLiteBulbFast::CreateFunc, &CLiteBulbFast::fileVersion,
                                              1, &CActor::registryEntry, int(sizeof(CLiteBulbFast)), nullptr);

namespace {

}  // namespace

void ComputeLightingCoefficients(float x1, float y1, float, float, float range, float*, float* q2, float* q1,
                                 float* q0) {
  // Worked case: x1 16, y1 0.35, range 32 gives k 1, a 0.3 / 512 ≈ 0.000586 and b -0.8 / 16 =
  // -0.05, so f(16) = 0.15 - 0.8 + 1 = 0.35 and f(32) = 0.6 - 1.6 + 1 = 0.
  if (x1 == 0.0f || range == 0.0f || x1 == range) return;
  const float k = (x1 - range) / -x1;
  const float a = ((1.0f - y1) * k - y1) / ((-x1 * x1) * k - (x1 * x1 - range * range));
  const float b = ((1.0f - y1) - a * (-x1 * x1)) / -x1;
  *q2 = a;
  *q1 = b;
  *q0 = 1.0f;
}

CEntity* CLiteBulbFast::CreateFunc() { return new (std::nothrow) CLiteBulbFast; }

// The colour set here is replaced by onRGB when setup calls placeRecord.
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
  liteBulb::release(*this);
}

void CLiteBulbFast::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  liteBulb::exportClass<CLiteBulbFast>("CLiteBulbFast");
}

void CLiteBulbFast::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // Offsets of record fields are measured from the record, so each one is shifted by the record's
  // own offset in the actor.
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
  liteBulb::declareOnProperties<CLiteBulbFast>(t);
  liteBulb::declareSwitchProperties<CLiteBulbFast>(t);
}

bool CLiteBulbFast::readPropertyText(const char* key, CInStream& in, String& error) {
  bool ok = false;
  // The helper returns true only for the five record keys it handles, with the read's result in
  // `ok`; every other key goes to CActor.
  if (liteBulb::readLightInfoKey(lightInfo, key, in, error, ok)) return ok;
  return CActor::readPropertyText(key, in, error);
}

bool CLiteBulbFast::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  return liteBulb::writeLightInfoKeys(writer, lightInfo, error);
}

// placeRecord must precede setupBox, which takes the record's body box. The closing update needs
// isOn, the switch parts and the size settled.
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

// Lightning runs after flicker and can override isOn. The update must come before queuing, because
// queueLight skips a record whose colour is 0.
void CLiteBulbFast::process(float dt) {
  liteBulb::processInfluences(*this);
  liteBulb::processFlicker(*this, dt);
  liteBulb::processLightning(*this);
  updateLightInfo();
  liteBulb::queueLight(*this);
}

void CLiteBulbFast::updateLightInfo() {
  // A dark light keeps its old size, attenuation and cone until it is lit again.
  if (!liteBulb::updateColour(*this)) return;
  const bool spot = lightInfo.lightType == eLightFrustum;
  // Only the frustum kind takes a separate width and height; every other kind is a cube of `size`.
  const CVector wanted = spot ? CVector(spotSize, spotSize, size) : CVector(size, size, size);
  if (lightInfo.size.x != wanted.x || lightInfo.size.y != wanted.y || lightInfo.size.z != wanted.z) {
    lightInfo.size = wanted;
    lightInfo.precomputeStuff();
    setBoundingBox(lightInfo.getBodyBoundingBox());
  }
  lightInfo.effectGroupMask = effectGroup;

  // Non-spot kinds reach half their size. For example, size 32 gives range 16, and attenX1 0.5
  // puts x1 at 8.
  const float range = lightInfo.size.z * (spot ? 1.0f : 0.5f);
  const float x1 = attenX1 * range, y1 = attenY1;
  // The last inputs start at 0, so the first lit update always computes, unless all three are 0.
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

bool CLiteBulbFast::addToDisplayList(CDisplayList& list) { return liteBulb::addToDisplayList(*this, list); }
