#pragma once
// The script functions of the pseudo-class SoundGlobals: 32 global natives
// and the enum "EControllerSpeaker", exported to the script VM at start-up,
// The engine's own global event post and the sound handles the scripts cache
// are the sound engine's (platform/sound_engine.h).
//
// A native's frame is the script machine's: 4 bytes per argument in
// declaration order (a vector takes 12), the result word first when there is
// one. Strings are string handles; "@CActorBase" and "@CActor" arguments are
// object references, read as null unless they name an actor of that class.

#include <cstdint>

#include "framework/script_export.h"
#include "platform/sound_engine.h"
#include "platform/sound_handle.h"

struct SScriptNativeExport {
  const char* declaration;
  VelmorNativeFunction proxy;
};
inline constexpr int kSoundGlobalsNativeCount = 32;
extern const SScriptNativeExport kSoundGlobalsNatives[kSoundGlobalsNativeCount];

struct SScriptEnumValueExport {
  const char* name;
  int value;
};
extern const SScriptEnumValueExport kControllerSpeakerEnum[6];

namespace SoundGlobals {
void initClass();       // forward-declares "CVector", then initClass_IMPL; after VelmorVirtualMachine::init
void initClass_IMPL();  // the enum "EControllerSpeaker" and the 32 natives, all global
}  // namespace SoundGlobals
