// The script classes CPersistData and CSessionData: their natives, the
// global references "@CPersistData gPersistData0" (the active slot's record)
// and "@CSessionData gSessionData", and the session's tweak variables.

#include "core/tweak_table.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/save_data.h"

using VM = VelmorVirtualMachine;

// Starts at 0 and CPersistData::initClass fills it through refresh. Scripts read these 4 bytes
// directly through the window mapped over it, so replacing the word here is what moves
// gPersistData0 onto another record.
uint32_t gPersistData0Reference = 0;   // the script word of "@CPersistData gPersistData0"
// CSessionData::initClass fills this word through refresh. The mapped window lets scripts see it
// directly.
uint32_t gSessionDataReference = 0;    // the script word of "@CSessionData gSessionData"

namespace {

// Resolves the object reference stored at the given frame offset. On a null result it raises
// native exception -10 with the text "Class::function - called on NULL object" and returns null,
// so each proxy below skips its call and leaves the result slot unwritten.
template <class T>
T* objectOf(const uint8_t* f, int offset, const char* className, const char* function) {
  if (auto* object = static_cast<T*>(VM::objectFromReference(frameWord(f, offset)))) return object;
  FastString message;
  message.printf("%s::%s - called on NULL object", className, function);
  VM::nativeFunctionException(message, -10);
  return nullptr;
}

CPersistData* persistOf(const uint8_t* f, int offset, const char* function) {
  return objectOf<CPersistData>(f, offset, "CPersistData", function);
}

CSessionData* sessionOf(const uint8_t* f, int offset, const char* function) {
  return objectOf<CSessionData>(f, offset, "CSessionData", function);
}

// Getters that return a value find the object at frame offset 4, write the result at 0 and take
// arguments from 8. Setters return nothing, so they find the object at 0 and take their arguments
// from 4.
void bDidCreditsPlayOnce_proxy(uint8_t* f) {
  if (CPersistData* d = persistOf(f, 4, "bDidCreditsPlayOnce")) setFrameBool(f, 0, d->bDidCreditsPlayOnce());
}

void szGetCurrentWallpaperName_proxy(uint8_t* f) {
  if (CPersistData* d = persistOf(f, 4, "szGetCurrentWallpaperName"))
    setFrameString(f, 0, d->szGetCurrentWallpaperName());
}

void bGetTutorialComplete_proxy(uint8_t* f) {
  if (CPersistData* d = persistOf(f, 4, "bGetTutorialComplete"))
    setFrameBool(f, 0, d->bGetTutorialComplete(frameInt(f, 8)));
}

void vSetTutorialComplete_proxy(uint8_t* f) {
  if (CPersistData* d = persistOf(f, 0, "vSetTutorialComplete")) d->vSetTutorialComplete(frameInt(f, 4), frameBool(f, 8));
}

void getNumPlayers_proxy(uint8_t* f) {
  if (CSessionData* s = sessionOf(f, 4, "getNumPlayers")) setFrameInt(f, 0, s->getNumPlayers());
}

void setNumPlayers_proxy(uint8_t* f) {
  if (CSessionData* s = sessionOf(f, 0, "setNumPlayers")) s->setNumPlayers(frameInt(f, 4));
}

void isCoop_proxy(uint8_t* f) {
  if (CSessionData* s = sessionOf(f, 4, "isCoop")) setFrameBool(f, 0, s->isCoop());
}

void setCoop_proxy(uint8_t* f) {
  if (CSessionData* s = sessionOf(f, 0, "setCoop")) s->setCoop(frameBool(f, 4));
}

// A reference from before the machine was restarted, or to another slot's
// record, names the wrong thing now.
void refresh(uint32_t& reference, void* object) {
  // The word already names this object, so it is kept and references scripts already hold stay
  // valid.
  if (VM::objectFromReference(reference) == object) return;
  // A live old word is unregistered before a new one is made, so the global holds one registration
  // at a time.
  if (VM::objectFromReference(reference)) VM::unregisterObject(reference);
  reference = VM::registerObject(object, 0);
}

}  // namespace

// Keeps "@CPersistData gPersistData0" on the active slot once scripts hold it.
void refreshPersistDataReference() {
  // The word resolves to nothing until initClass has registered it, and then this call does
  // nothing. After that, a slot change re-registers the word onto the new active record.
  if (VM::objectFromReference(gPersistData0Reference)) refresh(gPersistData0Reference, gPersistentData);
}

void CPersistData::initClass() {
  VM::exportClass("CPersistData", nullptr, -1);
  VM::exportNativeFunction("CPersistData", "bool bDidCreditsPlayOnce()", bDidCreditsPlayOnce_proxy);
  VM::exportNativeFunction("CPersistData", "string szGetCurrentWallpaperName()", szGetCurrentWallpaperName_proxy);
  VM::exportNativeFunction("CPersistData", "bool bGetTutorialComplete(ETutorialState eState)",
                           bGetTutorialComplete_proxy);
  VM::exportNativeFunction("CPersistData", "void vSetTutorialComplete(ETutorialState eState, bool bComplete)",
                           vSetTutorialComplete_proxy);
  // Registered before the export, so the window already holds a live word when scripts first read
  // the global.
  refresh(gPersistData0Reference, gPersistentData);
  VM::exportGlobalVariable("@CPersistData gPersistData0", VM::mapNativeWindow(&gPersistData0Reference, 4));
}

void CSessionData::initClass() {
  VM::exportClass("CSessionData", nullptr, -1);
  VM::exportNativeFunction("CSessionData", "int getNumPlayers()", getNumPlayers_proxy);
  VM::exportNativeFunction("CSessionData", "void setNumPlayers(int nPlayers)", setNumPlayers_proxy);
  VM::exportNativeFunction("CSessionData", "bool isCoop()", isCoop_proxy);
  VM::exportNativeFunction("CSessionData", "void setCoop(bool bCoop)", setCoop_proxy);
  refresh(gSessionDataReference, gSessionData);
  VM::exportGlobalVariable("@CSessionData gSessionData", VM::mapNativeWindow(&gSessionDataReference, 4));
  gGVars.insertInt("SessionData", "Num Players", &sGVar_bSessionDataNumPlayers, 1, 2, 1);
  gGVars.insertBool("SessionData", "Coop", &sGVar_bSessionDataCoop);
}
