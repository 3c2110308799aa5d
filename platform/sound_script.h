#pragma once
// The script functions of the pseudo-class SoundGlobals: 32 global natives
// and the enum "EControllerSpeaker", exported to the script VM at start-up,
// plus the engine's own global event post.
//
// A native's frame: one word per argument in declaration order (a vector
// takes three float words); for a function with a result the result word
// comes first. Words are pointer-wide here so that strings and objects fit.

#include <cstdint>

#include "platform/sound_handle.h"

union SScriptWord {
  int32_t i;
  float f;
  bool b;
  const char* s;  // script strings (may be null)
  void* object;   // @CActorBase / @CActor, null for NULL
};
using SoundScriptNativeProxy = void (*)(SScriptWord* frame);

struct SScriptNativeExport {
  const char* declaration;
  SoundScriptNativeProxy proxy;
};
inline constexpr int kSoundGlobalsNativeCount = 32;
extern const SScriptNativeExport kSoundGlobalsNatives[kSoundGlobalsNativeCount];

struct SScriptEnumValueExport {
  const char* name;
  int value;
};
extern const SScriptEnumValueExport kControllerSpeakerEnum[6];

// How the exports reach the VM: the VM installs these before initClass runs.
// not yet built: script VM exports (VelmorVirtualMachine::forwardDeclareClass,
// exportEnum, exportEnumValue, exportNativeFunction).
struct SSoundScriptExportHooks {
  void (*forwardDeclareClass)(const char* name) = nullptr;
  void (*exportEnum)(const char* name) = nullptr;
  void (*exportEnumValue)(const char* enumName, const char* valueName, int value) = nullptr;
  void (*exportNativeFunction)(const char* declaration, SoundScriptNativeProxy proxy) = nullptr;
};
extern SSoundScriptExportHooks gSoundScriptExportHooks;

namespace SoundGlobals {
void initClass();       // forward-declares "CVector", then initClass_IMPL
void initClass_IMPL();  // the enum and the 32 natives, all global
}  // namespace SoundGlobals

inline constexpr int kMaxScriptHandles = 500;
extern HSound scriptHandles[kMaxScriptHandles];
extern int scriptHandleCount;

void releaseScriptHandles();
// Posts a named event with no owner (on a pooled game object): true when the
// name resolves.
bool soundEventGlobal(const char* eventName);
