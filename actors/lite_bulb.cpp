/*
 * Implements a light-bulb actor whose light is described by lightInfo and whose shared behaviour,
 * such as switch parts, flicker, influences, lightning, placement and drawing, lives in liteBulb
 * helpers. On top of that it keeps an animated sequence of up to kGoboFrames gobo textures:
 * goboCount of them are active, readPropertyText and writeText store the count and frames under
 * their own keys, setup caches them, process advances goboTime at goboFPS and updateLightInfo
 * points the light at the current frame. The falloff texture and the gobos live in this object,
 * and lightInfo holds pointers to them.
 */
#include "actors/lite_bulb.h"

#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "render/mini3d.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CLiteBulb::fileVersion = 22;
CEntityClassType CLiteBulb::registryEntry("CLiteBulb", &CLiteBulb::CreateFunc, &CLiteBulb::fileVersion, 22,
                                          &CActor::registryEntry, int(sizeof(CLiteBulb)), nullptr);

namespace {

// File scope keeps the generated keys and labels alive after initProperties returns, since
// declareActorProperty is handed their addresses.
char goboKeys[CLiteBulb::kGoboFrames][16];
char goboLabels[CLiteBulb::kGoboFrames][16];

// "goboList_<n>": the index, or -1 for any other key.
int goboListIndex(const char* key) {
  // Matches the prefix without case, then digits only: "goboList_12" gives 12, "GOBOLIST_3" gives
  // 3, while "goboList_" and "goboList_3a" give -1. Large numbers stop at 1000000, checked before
  // each multiply so the index stays within int.
  static const char kPrefix[] = "goboList_";
  const size_t n = sizeof kPrefix - 1;
  if (__qel_strnicmp(key, kPrefix, int(n)) != 0) return -1;
  const char* digits = key + n;
  if (!*digits) return -1;
  int index = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    if (index > 1000000) return 1000000;   // far past the frames; no overflow
    index = index * 10 + (*c - '0');
  }
  return index;
}

}  // namespace

CEntity* CLiteBulb::CreateFunc() { return new (std::nothrow) CLiteBulb; }

CLiteBulb::CLiteBulb() {
  lightInfo.lightType = eLightOmni;
  lightInfo.color = 0x808080;
  lightInfo.fallOff = 22.0f;
  lightInfo.innerFalloff = 0.0f;
  lightInfo.blendMode = 1;
  falloffTex.setName("lights\\default_omni_falloff.tga");
  goboList[0].setName("lights\\default_spot.tga");
  lightInfo.setGoboTexturePtr(&goboList[0]);
  lightInfo.setFalloffTexturePtr(&falloffTex);
}

CLiteBulb::~CLiteBulb() {
  liteBulb::release(*this);
}

void CLiteBulb::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  liteBulb::exportClass<CLiteBulb>("CLiteBulb");
}

void CLiteBulb::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // Turns a CDynamicLightInfo field offset into an offset within the bulb by adding lightInfo's
  // own offset.
  const auto info = [&](int type, const char* label, const char* key, size_t offset, int size) {
    declareActorProperty(t, type, label, key, offsetof(CLiteBulb, lightInfo) + offset, size);
  };
  info(R::eDataType_int, "Type", "lightInfo.lightType", offsetof(CDynamicLightInfo, lightType), 4);
  info(R::eDataType_CVector, "Size", "lightInfo.size", offsetof(CDynamicLightInfo, size), int(sizeof(CVector)));
  DECLARE_ACTOR_PROPERTY(t, CLiteBulb, falloffTex, eDataType_textureStruct, "Falloff texture");
  info(R::eDataType_int, "Light set geometry", "lightInfo.lightSetFlag", offsetof(CDynamicLightInfo, lightSetFlag), 4);
  info(R::eDataType_int, "Dynamic set shadows", "lightInfo.castSetShadows",
       offsetof(CDynamicLightInfo, castSetShadows), 4);
  info(R::eDataType_int, "Light actors", "lightInfo.lightActorFlag", offsetof(CDynamicLightInfo, lightActorFlag), 4);
  info(R::eDataType_int, "Cast dynamic actor shadows", "lightInfo.castActorShadows",
       offsetof(CDynamicLightInfo, castActorShadows), 4);
  info(R::eDataType_int, "Blend mode", "lightInfo.blendMode", offsetof(CDynamicLightInfo, blendMode), 4);
  liteBulb::declareOnProperties<CLiteBulb>(t);
  DECLARE_ACTOR_PROPERTY(t, CLiteBulb, goboFPS, eDataType_float, "Gobo FPS");
  for (int i = 0; i < kGoboFrames; ++i) {
    std::snprintf(goboKeys[i], sizeof goboKeys[i], "goboList[%d]", i);
    std::snprintf(goboLabels[i], sizeof goboLabels[i], "Frame %d", i);
    declareActorProperty(t, R::eDataType_textureStruct, goboLabels[i], goboKeys[i],
                         offsetof(CLiteBulb, goboList) + size_t(i) * sizeof(textureStruct), int(sizeof(textureStruct)));
  }
  liteBulb::declareSwitchProperties<CLiteBulb>(t);
}

// goboCount must be read before the frames: a frame key at or above the current count is not read
// as a frame and falls through to the light-info and base-class keys, and writeText writes the
// count first. Counts are clamped, so -3 becomes 0.
bool CLiteBulb::readPropertyText(const char* key, CInStream& in, String& error) {
  if (__qel_stricmp(key, "goboCount") == 0) {
    int count = goboCount;
    if (!CRWBase::readText_int(in, &count, error)) return false;
    // The count indexes the inline frames.
    goboCount = count < 0 ? 0 : count > kGoboFrames ? kGoboFrames : count;
    return true;
  }
  const int gobo = goboListIndex(key);
  // An index past the inline array is accepted without reading its value.
  if (gobo >= kGoboFrames) return true;   // no such frame: skipped
  if (gobo >= 0 && gobo < goboCount) return CRWBase::readText_textureStruct(in, &goboList[gobo], error);
  bool ok = false;
  if (liteBulb::readLightInfoKey(lightInfo, key, in, error, ok)) return ok;
  return CActor::readPropertyText(key, in, error);
}

// endProperty runs even when the value failed to write, so the property is closed before false is
// returned. Only the first goboCount frames are written, under the "goboList_<n>" keys that
// readPropertyText parses.
bool CLiteBulb::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  COutStream* out = writer.beginProperty("goboCount", error);
  if (!out) return false;
  const bool written = CRWBase::writeText_int(*out, &goboCount, error);
  if (!writer.endProperty(error) || !written) return false;
  for (int i = 0; i < goboCount && i < kGoboFrames; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "goboList_%d", i);
    out = writer.beginProperty(key, error);
    if (!out) return false;
    const bool frame = CRWBase::writeText_textureStruct(*out, &goboList[i], error);
    if (!writer.endProperty(error) || !frame) return false;
  }
  return liteBulb::writeLightInfoKeys(writer, lightInfo, error);
}

// Active frames whose names begin with "spot_gobo_default." in any case, the 18 compared
// characters, get the default spot texture instead.
void CLiteBulb::renameDefaultGobos() {
  for (int i = 0; i < goboCount && i < kGoboFrames; ++i)
    if (__qel_strnicmp(goboList[i].name, "spot_gobo_default.", 18) == 0) goboList[i].setName("lights\\default_spot.tga");
}

// Gobos are renamed before caching so the replacement texture is the one cached; failing to cache
// the falloff or any active frame fails setup.
bool CLiteBulb::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  liteBulb::placeRecord(*this);
  if (!liteBulb::setupSwitchParts(*this, error, warnings)) return false;
  liteBulb::setupBox(*this);
  renameDefaultGobos();
  if (!CMini3D::cacheTexture(&falloffTex, error, warnings)) return false;
  for (int i = 0; i < goboCount && i < kGoboFrames; ++i)
    if (!CMini3D::cacheTexture(&goboList[i], error, warnings)) return false;
  liteBulb::setupFlags(*this);
  liteBulb::setupInfluences(*this);
  updateLightInfo();
  return true;
}

void CLiteBulb::process(float dt) {
  liteBulb::processInfluences(*this);
  liteBulb::processFlicker(*this, dt);
  // Time runs in frames at goboFPS and wraps into the range from 0 up to the count: with 4 frames
  // a time of 5.5 becomes 1.5, and -0.5 from a negative rate becomes 3.5. Under 2 frames the time
  // stays 0.
  if (goboCount < 2) {
    goboTime = 0.0f;
  } else {
    goboTime += dt * goboFPS;
    goboTime -= float(goboCount) * std::floor(goboTime / float(goboCount));
  }
  liteBulb::processLightning(*this);
  updateLightInfo();
  liteBulb::queueLight(*this);
}

void CLiteBulb::updateLightInfo() {
  // When updateColour returns false, the textures are left as they were.
  if (!liteBulb::updateColour(*this)) return;
  lightInfo.effectGroupMask = effectGroup;
  if (goboCount > 0) {
    // Truncation picks the frame, so time 2.7 shows frame 2. With no frames the gobo pointer keeps
    // its earlier value, at first frame 0 from the constructor.
    int frame = int(goboTime);
    // The wrap can round up to the count itself.
    if (frame >= goboCount) frame = goboCount - 1;
    if (frame < 0) frame = 0;
    lightInfo.setGoboTexturePtr(&goboList[frame]);
  }
  lightInfo.setFalloffTexturePtr(&falloffTex);
}

void CLiteBulb::activate(bool on) { liteBulb::activate(*this, on); }

void CLiteBulb::setPos(const CVector* position, const CMatrix* matrix) { liteBulb::setPos(*this, position, matrix); }

CModelInstance* CLiteBulb::getModelInstancePtr() { return liteBulb::hasModel(*this) ? &modelInstance : nullptr; }

bool CLiteBulb::addToDisplayList(CDisplayList& list) { return liteBulb::addToDisplayList(*this, list); }
