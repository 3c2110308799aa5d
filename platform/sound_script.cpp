/*
 * Exposes the sound system to scripts as native functions and one enum, handed over through the
 * optional hooks of gSoundScriptExportHooks. Each proxy gets an array of SScriptWord slots. A
 * function that returns a value writes it to slot 0 and reads its arguments from slot 1 on, while
 * a void function reads its arguments from slot 0. The proxies look up event IDs by name, start
 * sounds through HSound and forward everything else to gSound; cached handles live in a fixed
 * table that releaseScriptHandles empties.
 */
#include "platform/sound_script.h"

#include "core/vector.h"
#include "platform/sound_engine.h"

// Handles kept alive by cacheSfx; only the first scriptHandleCount are in use.
HSound scriptHandles[kMaxScriptHandles];
int scriptHandleCount = 0;
SSoundScriptExportHooks gSoundScriptExportHooks;

const SScriptEnumValueExport kControllerSpeakerEnum[6] = {
    {"eControllerSpeaker_None", 0}, {"eControllerSpeaker_1", 2},  {"eControllerSpeaker_2", 4},
    {"eControllerSpeaker_3", 8},    {"eControllerSpeaker_4", 16}, {"eControllerSpeaker_Only", 32}};

void releaseScriptHandles() {
  scriptHandleCount = 0;
  // Resets the count first, then clears every handle, used or not.
  for (HSound& handle : scriptHandles) handle.release();
}

bool soundEventGlobal(const char* eventName) {
  HSound sound;
  if (!sound.find(eventName)) return false;
  // Starts with no owner; the result reflects only the name lookup, not whether playback began.
  sound.start(static_cast<CActorBase*>(nullptr));
  return true;
}

namespace {

CActorBase* actorOf(const SScriptWord& word) { return static_cast<CActorBase*>(word.object); }
// A missing script string is read as an empty one.
const char* text(const SScriptWord& word) { return word.s ? word.s : ""; }

using Value = CSoundEngine::SoundEnvironmentValue;

// Reads count (name, ratio) pairs from names and one debug value per pair from debug; slots beyond
// count reach the engine as null, so a count of 0 clears every environment, and count must not
// exceed 4.
void setEnvironments(const SScriptWord* names, int count, CActorBase* actor, const SScriptWord* debug) {
  Value values[4];
  const Value* given[4] = {};
  for (int i = 0; i < count; ++i) {
    // E.g. for two environments the slots are name1, ratio1, name2, ratio2, then the actor and two
    // debug values.
    values[i] = Value{text(names[2 * i]), names[2 * i + 1].f, debug[i].f};
    given[i] = &values[i];
  }
  gSound->setEnvironmentsValues(actor, given[0], given[1], given[2], given[3]);
}

void cacheSfx(SScriptWord* f) {
  if (scriptHandleCount >= kMaxScriptHandles) {
    // Once the table is full the call fails without looking the name up.
    f[0].b = false;
    return;
  }
  // The slot is used even when the lookup fails, so failed names also count toward the limit.
  f[0].b = scriptHandles[scriptHandleCount++].cache(f[1].s);
}
void startSfx(SScriptWord* f) {
  HSound sound;
  // Returns the new playing ID as an int, or 0 when the name is unknown; slot 3 is passed as the
  // routing value.
  f[0].i = sound.find(f[1].s) ? int32_t(sound.start(actorOf(f[2]), nullptr, f[3].i).playingID.load()) : 0;
}
void startSfxSpatialized(SScriptWord* f) {
  HSound sound;
  CVector position(f[2].f, f[3].f, f[4].f);
  // Slots 2 to 4 are the position's components, and slot 6 is the routing value.
  f[0].i = sound.find(f[1].s) ? int32_t(sound.start(position, actorOf(f[5]), nullptr, f[6].i).playingID.load()) : 0;
}
// Proxy for the exported functions that do nothing; their calls are accepted and ignored.
void nothing(SScriptWord*) {}
void killSfx(SScriptWord* f) {
  // Wraps the script's int handle as a playing ID and stops it at once, then the temporary
  // instance is destroyed.
  HSoundInstance instance(uint32_t(f[0].i));
  instance.stop();
}
// Reports only whether the handle is nonzero; the kit is not asked.
void isSfxActive(SScriptWord* f) { f[0].b = f[1].i != 0; }
void setMusic(SScriptWord* f) {
  gSound->setMusic(f[1].s);
  // Always reports success, whatever the engine did with the name.
  f[0].b = true;
}
void setAmbience(SScriptWord* f) {
  gSound->setAmbience(f[1].s);
  f[0].b = true;
}
void setReverb(SScriptWord* f) { f[0].b = gSound->setMasterReverb(text(f[1])); }
void loadBank(SScriptWord* f) { gSound->loadBank(f[0].s); }
void unloadBank(SScriptWord* f) { gSound->unloadBank(f[0].s); }
void eventGlobal(SScriptWord* f) { f[0].b = soundEventGlobal(f[1].s); }
void eventActor(SScriptWord* f) {
  HSound sound;
  f[0].b = sound.find(f[1].s);
  if (f[0].b) sound.start(actorOf(f[2]));
}
void rtpcGlobal(SScriptWord* f) { gSound->setParameter(f[0].s, f[1].f, nullptr); }
void rtpcActor(SScriptWord* f) { gSound->setParameter(f[0].s, f[1].f, actorOf(f[2])); }
void state(SScriptWord* f) { gSound->setState(f[0].s, f[1].s); }
void switchActor(SScriptWord* f) { gSound->setSwitch(f[0].s, f[1].s, actorOf(f[2])); }
void musicSwitch(SScriptWord* f) { gSound->setMusicSwitch(f[0].s, f[1].s); }
void ambienceSwitch(SScriptWord* f) { gSound->setAmbienceSwitch(f[0].s, f[1].s); }
void environment1(SScriptWord* f) { setEnvironments(f, 1, actorOf(f[2]), f + 3); }
void environment2(SScriptWord* f) { setEnvironments(f, 2, actorOf(f[4]), f + 5); }
void environment3(SScriptWord* f) { setEnvironments(f, 3, actorOf(f[6]), f + 7); }
void environment4(SScriptWord* f) { setEnvironments(f, 4, actorOf(f[8]), f + 9); }
// Passes a count of 0, so all four environment values reach the engine as null for the actor in
// slot 0.
void clearEnvironment(SScriptWord* f) { setEnvironments(f, 0, actorOf(f[0]), f); }
// Arguments arrive as dry level then actor, while the engine call takes the actor first.
void dryLevel(SScriptWord* f) { gSound->setDryLevelValue(actorOf(f[1]), f[0].f); }
void environmentVolume(SScriptWord* f) { gSound->setEnvironmentVolume(f[0].s, f[1].f); }
void speakerVolumes(SScriptWord* f) {
  gSound->setEnvironmentIndividualSpeakerVolumes(f[0].s, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, f[6].f, f[7].f,
                                                 f[8].f);
}
void bypass(SScriptWord* f) { gSound->bypassEnvironment(f[0].s, f[1].b); }

}  // namespace

// Each entry pairs a script declaration with its proxy; declarations backed by the nothing proxy
// are still exported so scripts can call them.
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

void SoundGlobals::initClass() {
  // Declares CVector ahead of initClass_IMPL's exports; a missing hook skips this step.
  if (gSoundScriptExportHooks.forwardDeclareClass) gSoundScriptExportHooks.forwardDeclareClass("CVector");
  initClass_IMPL();
}

void SoundGlobals::initClass_IMPL() {
  // Each hook is optional, and a missing one skips its step; the enum is exported before its
  // values, then all natives follow in table order.
  if (gSoundScriptExportHooks.exportEnum) gSoundScriptExportHooks.exportEnum("EControllerSpeaker");
  if (gSoundScriptExportHooks.exportEnumValue)
    for (const SScriptEnumValueExport& value : kControllerSpeakerEnum)
      gSoundScriptExportHooks.exportEnumValue("EControllerSpeaker", value.name, value.value);
  if (gSoundScriptExportHooks.exportNativeFunction)
    for (const SScriptNativeExport& native : kSoundGlobalsNatives)
      gSoundScriptExportHooks.exportNativeFunction(native.declaration, native.proxy);
}
