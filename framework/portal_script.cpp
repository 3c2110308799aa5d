// The level as the scripts see it: rooms and portal lights as script objects,
// and the global functions over the level's lights, breakers, rooms, sky and
// fog. The level-wide wind's globals are the wind actor's (actors/wind_actor.h).

#include "world/portal_script.h"

#include "core/string_utils.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "world/skybox.h"

namespace {

using VM = VelmorVirtualMachine;

// This is pi/180, so 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.0174533f;

// The object behind a reference: registered on first use and kept while the
// object lives. A reference whose slot now maps elsewhere (the object was
// copied or moved) registers the object anew.
uint32_t referenceFor(void* object, int bytes, uint32_t& reference) {
  // A stored reference is reused only while the VM still maps it to this object. Otherwise the
  // object is registered again and the new reference is written back into the caller's field. Zero
  // means no reference.
  if (reference && VM::objectFromReference(reference) == object) return reference;
  reference = VM::registerObject(object, bytes);
  return reference;
}

void release(const void* object, uint32_t& reference) {
  // The reference is unregistered only if it still maps to this object, so a slot that now belongs
  // to another object is left alone. The field is zeroed either way.
  if (reference && VM::objectFromReference(reference) == object) VM::unregisterObject(reference);
  reference = 0;
}

template <class T>
T* self(const uint8_t* f, int offset, const char* message) {
  // The object's script reference is read from the frame word at the given offset. A null object
  // raises a native exception with code -10 and is returned, so each caller stops there.
  // Value-returning natives keep their result at 0, so their object sits just after it.
  auto* object = static_cast<T*>(VM::objectFromReference(frameWord(f, offset)));
  if (!object) VM::nativeFunctionException(message, -10);
  return object;
}

// ---- CRoom

void room_getName(uint8_t* f) {
  if (auto* room = self<CRoom>(f, 4, "CRoom::getName - called on NULL object")) setFrameString(f, 0, room->name);
}
void room_enablePart(uint8_t* f) {
  auto* room = self<CRoom>(f, 4, "CRoom::enableParts - called on NULL object");
  if (!room) return;
  // partName is read at 8 and the flag at 12. The int that enableParts returns goes into the
  // result slot.
  setFrameInt(f, 0, room->enableParts(frameString(f, 8), frameBool(f, 12) ? 1 : 0));
}

// ---- CPortalLight

void light_enable(uint8_t* f) {
  // Void natives have no result slot, so the object is at 0 and the flag at 4.
  if (auto* light = self<CPortalLight>(f, 0, "CPortalLight::enable - called on NULL object"))
    light->enabled = frameBool(f, 4);
}
void light_isEnabled(uint8_t* f) {
  if (auto* light = self<CPortalLight>(f, 4, "CPortalLight::isEnabled - called on NULL object"))
    setFrameBool(f, 0, light->enabled);
}
void light_setColor(uint8_t* f) {
  // The three float arguments at 4, 8 and 12 are combined into one word by packLightColor.
  if (auto* light = self<CPortalLight>(f, 0, "CPortalLight::setColor - called on NULL object"))
    light->color = packLightColor(frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12));
}
void light_getColor(uint8_t* f) {
  auto* light = self<CPortalLight>(f, 12, "CPortalLight::getColor - called on NULL object");
  if (!light) return;
  // The channels are unpacked from bits 16-23, 8-15 and 0-7, each divided by 255. Example:
  // 0x00FF8000 gives (1.0, about 0.502, 0.0). The vector result takes 12 bytes, which is why the
  // object is read at 12.
  const uint32_t c = light->color;
  setFrameVector(f, 0,
                 CVector(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f));
}
void light_setIntensity(uint8_t* f) {
  // The new intensity is stored only after clampLightIntensity has been applied.
  if (auto* light = self<CPortalLight>(f, 0, "CPortalLight::setIntensity - called on NULL object"))
    light->intensity = clampLightIntensity(frameFloat(f, 4));
}
void light_getIntensity(uint8_t* f) {
  if (auto* light = self<CPortalLight>(f, 4, "CPortalLight::getIntensity - called on NULL object"))
    setFrameFloat(f, 0, light->intensity);
}

// ---- globals

// Lights are not looked up by name from scripts: the level exports each by
// its own name instead.
void findLightByName(uint8_t* f) { setFrameInt(f, 0, 0); }

void enableAllLights(uint8_t* f) {
  if (!gPortalSet) return;
  const bool flag = frameBool(f, 0);
  // Every light of the level takes the same flag.
  for (CPortalLight& light : gPortalSet->lights) light.enabled = flag;
}

void resetBreakers(uint8_t*) {
  if (!gPortalSet) return;
  // Each breaker's state is reset first, and then the level's chunks.
  for (auto& breaker : gPortalSet->breakers) breaker->resetState();
  gPortalSet->resetChunks();
}

void findBreakerByName(uint8_t* f) {
  // Zero, a null reference to the script, is returned when there is no level or no breaker has
  // that name.
  uint32_t reference = 0;
  if (gPortalSet) {
    const int index = gPortalSet->findBreakerByName(frameString(f, 4));
    if (index >= 0) reference = gPortalSet->breakers[size_t(index)]->scriptReference();
  }
  setFrameInt(f, 0, int32_t(reference));
}

void findRoomByName(uint8_t* f) {
  const char* name = frameString(f, 4);
  uint32_t reference = 0;
  if (gPortalSet)
    for (int r = 0; r < gPortalSet->getRoomCount(); ++r) {
      CRoom* room = gPortalSet->getRoom(r);
      if (__qel_stricmp(room->name, name) == 0) {
        reference = room->scriptReference();
        break;
      }
    }
  setFrameInt(f, 0, int32_t(reference));
}

void findRoomForPoint(uint8_t* f) {
  // When there is no level or no room is found, a warning exception is raised and a null reference
  // is returned.
  CRoom* room = gPortalSet ? gPortalSet->getRoom(gPortalSet->findRoomForPoint(frameVector(f, 4))) : nullptr;
  if (!room) {
    VM::nativeFunctionException("WARNING: findRoomForPoint - failed?  There aren't any rooms!", -10);
    setFrameInt(f, 0, 0);
    return;
  }
  setFrameInt(f, 0, int32_t(room->scriptReference()));
}

void setSkyboxAngle(uint8_t* f) {
  if (!gSkyBox) return;
  // The three angles are converted from degrees. The slam flag at 12 is passed through unchanged.
  gSkyBox->setAngles(frameFloat(f, 0) * kDegreesToRadians, frameFloat(f, 4) * kDegreesToRadians,
                     frameFloat(f, 8) * kDegreesToRadians, frameBool(f, 12));
}

void setFog(uint8_t* f) {
  if (!gPortalSet) return;
  // Three ints and four floats are passed on in the order the script declaration lists them.
  gPortalSet->setFog(frameInt(f, 0), frameInt(f, 4), frameInt(f, 8), frameFloat(f, 12), frameFloat(f, 16),
                     frameFloat(f, 20), frameFloat(f, 24));
}

}  // namespace

// The first call registers the whole CRoom. Later calls return the same reference while the VM
// still maps it to this room.
uint32_t CRoom::scriptReference() { return referenceFor(this, int(sizeof(CRoom)), m_scriptReference); }
void CRoom::releaseScriptReference() { release(this, m_scriptReference); }

void CRoom::initClass() {
  VM::exportClass("CRoom", nullptr, -1);
  VM::exportNativeFunction("CRoom", "string getName()", room_getName);
  VM::exportNativeFunction("CRoom", "int enablePart(string partName, bool flag)", room_enablePart);
}

uint32_t CPortalLight::scriptReference() {
  return referenceFor(this, int(sizeof(CPortalLight)), m_scriptReference);
}

// The light data and the enabled flag are copied, but m_scriptReference is not, so references that
// scripts already hold stay bound to this object.
CPortalLight& CPortalLight::operator=(const CPortalLight& other) {
  if (this != &other) {
    CBasicLightInfo::operator=(other);
    keptValues = other.keptValues;
    enabled = other.enabled;
  }
  return *this;   // keeps its own script reference
}

// Any reference still mapped to this light is released, so the VM does not keep mapping it to a
// destroyed object.
CPortalLight::~CPortalLight() { release(this, m_scriptReference); }

void CPortalLight::initClass() {
  VM::exportClass("CPortalLight", nullptr, -1);
  VM::exportNativeFunction("CPortalLight", "void enable(bool flag)", light_enable);
  VM::exportNativeFunction("CPortalLight", "bool isEnabled()", light_isEnabled);
  VM::exportNativeFunction("CPortalLight", "void setColor(float r, float g, float b)", light_setColor);
  VM::exportNativeFunction("CPortalLight", "vector getColor()", light_getColor);
  VM::exportNativeFunction("CPortalLight", "void setIntensity(float intensity)", light_setIntensity);
  VM::exportNativeFunction("CPortalLight", "float getIntensity()", light_getIntensity);
}

void PortalGlobals::initClass() {
  // The script sees this as a lookup, but its native always returns a null reference.
  VM::exportNativeFunction(nullptr, "@CPortalLight findLightByName(string name)", findLightByName);
  VM::exportNativeFunction(nullptr, "void enableAllLights(bool flag)", enableAllLights);
  VM::exportNativeFunction(nullptr, "void resetBreakers()", resetBreakers);
  VM::exportNativeFunction(nullptr, "@CBreaker findBreakerByName(string name)", findBreakerByName);
  VM::exportNativeFunction(nullptr, "@CRoom findRoomByName(string name)", findRoomByName);
  VM::exportNativeFunction(nullptr, "@CRoom findRoomForPoint(vector wPos)", findRoomForPoint);
  VM::exportNativeFunction(nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)",
                           setSkyboxAngle);
  VM::exportNativeFunction(nullptr,
                           "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, "
                           "float rampTime)",
                           setFog);
}
