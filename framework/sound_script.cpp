/*
 * Binds the script's global sound functions to the sound engine. Each proxy reads its arguments
 * from the native frame at fixed byte offsets, calls gSound or a sound handle, and writes any
 * result word at offset 0. The table kSoundGlobalsNatives pairs each script declaration with its
 * proxy, and initClass_IMPL exports the enum first and then every table entry. The offsets a proxy
 * reads must follow the argument order of its declaration string, so editing one without the other
 * shifts every later argument. The only state the proxies touch here is the script handle table
 * that cacheSfx fills.
 */
#include "framework/sound_script.h"

#include "core/vector.h"
#include "framework/actor.h"
#include "framework/script_entity.h"
#include "platform/sound_engine.h"

// Apart from None, each value is a distinct bit, from 2 up to 32.
const SScriptEnumValueExport kControllerSpeakerEnum[6] = {
    {"eControllerSpeaker_None", 0}, {"eControllerSpeaker_1", 2},  {"eControllerSpeaker_2", 4},
    {"eControllerSpeaker_3", 8},    {"eControllerSpeaker_4", 16}, {"eControllerSpeaker_Only", 32}};

namespace {

// Reads the object reference at the offset and gives null unless it names a CActorBase.
CActorBase* actorBaseAt(const uint8_t* f, int offset) { return frameEntityAs<CActorBase>(f, offset); }
// Accepts only CActor objects but returns the base pointer, which is the type the engine calls
// below take.
CActorBase* actorAt(const uint8_t* f, int offset) { return frameEntityAs<CActor>(f, offset); }

using Value = CSoundEngine::SoundEnvironmentValue;

// count (name, ratio) pairs from offset 0, then the actor, then count debug values.
void setEnvironments(const uint8_t* f, int count) {
  // Sized for the widest script form, soundSetEnvironmentValueActor4, so count must stay in 0..4.
  Value values[4];
  // Slots past count stay null, so the engine receives null for every environment the script did
  // not pass.
  const Value* given[4] = {};
  // The actor follows the pairs. For count 2: names at 0 and 8, ratios at 4 and 12, actor at 16,
  // debug values at 20 and 24.
  const int actorOffset = 8 * count;
  for (int i = 0; i < count; ++i) {
    // Each entry joins a name, its ratio and the debug value at the same index from the block
    // after the actor.
    values[i] = Value{frameString(f, 8 * i), frameFloat(f, 8 * i + 4), frameFloat(f, actorOffset + 4 + 4 * i)};
    given[i] = &values[i];
  }
  // With count 0 the actor is read at offset 0, matching soundClearEnvironmentActor's single
  // argument, and all four slots go as null.
  gSound->setEnvironmentsValues(actorAt(f, actorOffset), given[0], given[1], given[2], given[3]);
}

// Result at 0, name at 4.
void cacheSfx(uint8_t* f) {
  // When the table is full the sound is not cached and the script sees false. Nothing in this file
  // frees a slot, so each successful call takes one for good.
  if (scriptHandleCount >= kMaxScriptHandles) {
    setFrameBool(f, 0, false);
    return;
  }
  // The slot is taken even when caching fails, because the count is incremented before cache is
  // called.
  setFrameBool(f, 0, scriptHandles[scriptHandleCount++].cache(frameString(f, 4)));
}
// Result at 0, name at 4, actor at 8, speaker mask at 12. The script gets playing ID 0 when the
// name is not found.
void startSfx(uint8_t* f) {
  HSound sound;
  int32_t id = 0;
  if (sound.find(frameString(f, 4)))
    id = int32_t(sound.start(actorBaseAt(f, 8), nullptr, frameInt(f, 12)).playingID.load());
  setFrameInt(f, 0, id);
}
// The vector fills bytes 8 to 19, which pushes the actor to 20 and the speaker mask to 24.
void startSfxSpatialized(uint8_t* f) {
  HSound sound;
  int32_t id = 0;
  if (sound.find(frameString(f, 4)))
    id = int32_t(sound.start(frameVector(f, 8), actorBaseAt(f, 20), nullptr, frameInt(f, 24)).playingID.load());
  setFrameInt(f, 0, id);
}
// The proxy for natives the scripts may still call that have no effect here. Each is declared
// void, so no result word is left unwritten.
void nothing(uint8_t*) {}
// No result word: the handle is at offset 0 and is used as a playing ID.
void killSfx(uint8_t* f) {
  HSoundInstance instance(uint32_t(frameInt(f, 0)));
  instance.stop();
}
// Reports true for any nonzero handle; the engine is not asked.
void isSfxActive(uint8_t* f) { setFrameBool(f, 0, frameInt(f, 4) != 0); }
// setMusic and setAmbience always report true, whatever the engine did with the name.
void setMusic(uint8_t* f) {
  gSound->setMusic(frameString(f, 4));
  setFrameBool(f, 0, true);
}
void setAmbience(uint8_t* f) {
  gSound->setAmbience(frameString(f, 4));
  setFrameBool(f, 0, true);
}
void setReverb(uint8_t* f) { setFrameBool(f, 0, gSound->setMasterReverb(frameString(f, 4))); }
// No result word, so the name is at offset 0.
void loadBank(uint8_t* f) { gSound->loadBank(frameString(f, 0)); }
void unloadBank(uint8_t* f) { gSound->unloadBank(frameString(f, 0)); }
void eventGlobal(uint8_t* f) { setFrameBool(f, 0, soundEventGlobal(frameString(f, 4))); }
// The event is started on the actor only when the name is found. The script gets the find result,
// not the start result.
void eventActor(uint8_t* f) {
  HSound sound;
  const bool found = sound.find(frameString(f, 4));
  if (found) sound.start(actorAt(f, 8));
  setFrameBool(f, 0, found);
}
// A null actor makes this the global form of the same engine call as rtpcActor.
void rtpcGlobal(uint8_t* f) { gSound->setParameter(frameString(f, 0), frameFloat(f, 4), nullptr); }
void rtpcActor(uint8_t* f) { gSound->setParameter(frameString(f, 0), frameFloat(f, 4), actorAt(f, 8)); }
void state(uint8_t* f) { gSound->setState(frameString(f, 0), frameString(f, 4)); }
void switchActor(uint8_t* f) { gSound->setSwitch(frameString(f, 0), frameString(f, 4), actorAt(f, 8)); }
void musicSwitch(uint8_t* f) { gSound->setMusicSwitch(frameString(f, 0), frameString(f, 4)); }
void ambienceSwitch(uint8_t* f) { gSound->setAmbienceSwitch(frameString(f, 0), frameString(f, 4)); }
void environment1(uint8_t* f) { setEnvironments(f, 1); }
void environment2(uint8_t* f) { setEnvironments(f, 2); }
void environment3(uint8_t* f) { setEnvironments(f, 3); }
void environment4(uint8_t* f) { setEnvironments(f, 4); }
// The script's clear is the same engine call with no environments, which passes four nulls.
void clearEnvironment(uint8_t* f) { setEnvironments(f, 0); }
// The level comes before the actor in the declaration, so the float is at 0 and the actor at 4.
void dryLevel(uint8_t* f) { gSound->setDryLevelValue(actorAt(f, 4), frameFloat(f, 0)); }
void environmentVolume(uint8_t* f) { gSound->setEnvironmentVolume(frameString(f, 0), frameFloat(f, 4)); }
// Name at 0, then eight speaker volumes at 4 through 32, in declaration order.
void speakerVolumes(uint8_t* f) {
  gSound->setEnvironmentIndividualSpeakerVolumes(frameString(f, 0), frameFloat(f, 4), frameFloat(f, 8),
                                                 frameFloat(f, 12), frameFloat(f, 16), frameFloat(f, 20),
                                                 frameFloat(f, 24), frameFloat(f, 28), frameFloat(f, 32));
}
void bypass(uint8_t* f) { gSound->bypassEnvironment(frameString(f, 0), frameBool(f, 4)); }

}  // namespace

// The entry count must equal kSoundGlobalsNativeCount; initClass_IMPL walks the whole array.
const SScriptNativeExport kSoundGlobalsNatives[kSoundGlobalsNativeCount] = {
    {"bool cacheSfx(string name)", cacheSfx},
    {"int startSfx(string name, @CActorBase actor = NULL, int controllerSpeakers = 0)", startSfx},
    {"int startSfxSpatialized(string name, vector pos, @CActorBase actor = NULL, int controllerSpeakers = 0)",
     startSfxSpatialized},
    {"void setSfxVolume(int handle, float volume)", nothing},
    {"void setSfxFrequency(int handle, float frequency)", nothing},
    {"void pauseSfx(int handle, bool flag)", nothing},
    {"void killSfx(int handle)", killSfx},
    {"bool isSfxActive(int handle)", isSfxActive},
    {"bool setMusic(string name)", setMusic},
    {"bool setAmbience(string name)", setAmbience},
    {"bool setReverb(string name)", setReverb},
    {"void loadMixSnapshot(string name)", nothing},
    {"void unloadMixSnapshot()", nothing},
    {"void loadBank(string name)", loadBank},
    {"void unloadBank(string name)", unloadBank},
    {"bool soundEventGlobal(string eventName)", eventGlobal},
    {"bool soundEventActor(string eventName, @CActor actor)", eventActor},
    {"void soundSetRtpcValueGlobal(string szRtpcName, float fValue)", rtpcGlobal},
    {"void soundSetRtpcValueActor(string szRtpcName, float fValue, @CActor actor)", rtpcActor},
    {"void soundSetState(string pszStateGroupName, string pszStateValue)", state},
    {"void soundSetSwitchActor(string pszSwitchGroupName, string pszSwitchValue, @CActor actor)", switchActor},
    {"void setMusicSwitch(string pszSwitchGroupName, string pszSwitchValue)", musicSwitch},
    {"void setAmbienceSwitch(string pszSwitchGroupName, string pszSwitchValue)", ambienceSwitch},
    {"void soundSetEnvironmentValueActor(string pszEnvironmentName1, float fEnvironmentRatio1, @CActor actor, float "
     "fOptionalDebugDataToDisplayInWwise1)",
     environment1},
    {"void soundSetEnvironmentValueActor2(string pszEnvironmentName1, float fEnvironmentRatio1, string "
     "pszEnvironmentName2, float fEnvironmentRatio2, @CActor actor, float fOptionalDebugDataToDisplayInWwise1, float "
     "fOptionalDebugDataToDisplayInWwise2)",
     environment2},
    {"void soundSetEnvironmentValueActor3(string pszEnvironmentName1, float fEnvironmentRatio1, string "
     "pszEnvironmentName2, float fEnvironmentRatio2, string pszEnvironmentName3, float fEnvironmentRatio3, @CActor "
     "actor, float fOptionalDebugDataToDisplayInWwise1, float fOptionalDebugDataToDisplayInWwise2, float "
     "fOptionalDebugDataToDisplayInWwise3)",
     environment3},
    {"void soundSetEnvironmentValueActor4(string pszEnvironmentName1, float fEnvironmentRatio1, string "
     "pszEnvironmentName2, float fEnvironmentRatio2, string pszEnvironmentName3, float fEnvironmentRatio3, string "
     "pszEnvironmentName4, float fEnvironmentRatio4, @CActor actor, float fOptionalDebugDataToDisplayInWwise1, float "
     "fOptionalDebugDataToDisplayInWwise2, float fOptionalDebugDataToDisplayInWwise3, float "
     "fOptionalDebugDataToDisplayInWwise4)",
     environment4},
    {"void soundClearEnvironmentActor(@CActor actor)", clearEnvironment},
    {"void soundDryLevelActor(float fDryLevel, @CActor actor)", dryLevel},
    {"void soundSetEnvironmentVolume(string pszEnvironmentName, float fEnvironmentVolume)", environmentVolume},
    {"void soundSetEnvironmentSpeakerVolumes(string pszEnvironmentName, float fFrontLeftSpeakerVolume, float "
     "fFrontRightSpeakerVolume, float fCenterSpeakerVolume, float fRearLeftSpeakerVolume, float "
     "fRearRightSpeakerVolume, float fLFEVolume, float fExtraLeftSpeakerVolume, float fExtraRightSpeakerVolume)",
     speakerVolumes},
    {"void soundBypassEnvironment(string pszEnvironmentName, bool bBypass)", bypass},
};

// Runs initClass_IMPL only after CVector has been declared to the machine.
void SoundGlobals::initClass() {
  VelmorVirtualMachine::forwardDeclareClass("CVector");
  initClass_IMPL();
}

void SoundGlobals::initClass_IMPL() {
  // The enum must exist before its values are added to it by name.
  VelmorVirtualMachine::exportEnum("EControllerSpeaker");
  for (const SScriptEnumValueExport& value : kControllerSpeakerEnum)
    VelmorVirtualMachine::exportEnumValue("EControllerSpeaker", value.name, value.value);
  // A null class exports each entry as a global function rather than as a member of a class.
  for (const SScriptNativeExport& native : kSoundGlobalsNatives)
    VelmorVirtualMachine::exportNativeFunction(nullptr, native.declaration, native.proxy);
}
