// The game base's natives for level scripts. Frames: the result word first
// (when not void), then the object word for member natives, then the
// arguments, 4 bytes each. Addresses a script passes ("@int", "@float",
// "@bool", "@SWaveformControl") are VM addresses, mapped through the
// machine's range-checked vmToHost; one that maps to nothing is ignored.
#include "framework/engine_natives.h"

#include <cstdio>

#include "anim/skeletal_cache.h"
#include "core/string_utils.h"
#include "core/str_list.h"
#include "core/tweak_table.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "platform/program_entry.h"
#include "render/material.h"
#include "render/wavectrl.h"

using VM = VelmorVirtualMachine;

// The one host object behind the script global gMaterialSystem. Its natives use it only to check
// that a call names a mapped object.
CMaterialSystem gMaterialSystem;

namespace {

// Every tweak variable that scripts insert or remove lives in this one category, so removeTweakVar
// finds any label an insertTweakVar call made.
constexpr const char* kTweakCategory = "Velmor";
// The number of C2DTransform controller slots scripts can reach. A slot outside 0 to 5 is ignored
// by both accessors.
constexpr int kTransformSlots = 6;

void findActorByName_proxy(uint8_t* f) {
  // The result word is at 0 and the name at 4. With no game base, or no actor of that name, the
  // script gets a null reference. tryFindActorByName shares this proxy.
  CActor* actor = gGameBase ? gGameBase->findActorByName(frameString(f, 4)) : nullptr;
  setFrameEntity(f, 0, actor);
}

void getPlayerControllerType_proxy(uint8_t* f) {
  // Without a game base the answer is eGamepad; otherwise it is player 0's controller type.
  setFrameInt(f, 0, gGameBase ? int(gGameBase->getPlayerControllerType(0)) : int(eGamepad));
}

// result, group (a script address of a group record), wildcard
void findActorsByWildcard_proxy(uint8_t* f) {
  // The group address at 4 must map to a whole CActorGroup. When it does not, or there is no game
  // base, the result is 0 and nothing is searched.
  auto* group = reinterpret_cast<CActorGroup*>(frameObject(f, 4, sizeof(CActorGroup)));
  setFrameInt(f, 0, gGameBase && group ? gGameBase->findActorsByWildcard(group, frameString(f, 8)) : 0);
}

// The level's group as its script window; null before the level's scripts
// have their windows, and for a name no group has.
void findActorGroupByName_proxy(uint8_t* f) {
  // Group i pairs with window i, and the loop stops at the shorter list, so a group that has no
  // window yet is not found. Names compare without case, and the first match wins.
  const char* name = frameString(f, 4);
  uint32_t found = 0;
  if (gGameBase) {
    for (int i = 0; i < gGameBase->actorGroups.n() && i < gGameBase->actorGroupWindows.n(); ++i) {
      if (__qel_stricmp(gGameBase->actorGroups[i]->name, name) == 0) {
        found = gGameBase->actorGroupWindows[i];
        break;
      }
    }
  }
  setFrameInt(f, 0, int32_t(found));
}

void enableActorsInLevelSection_proxy(uint8_t* f) {
  // Void natives have no result word, so their arguments start at offset 0.
  if (gGameBase) gGameBase->enableActorsInLevelSection(frameString(f, 0), frameBool(f, 4));
}

void setLevelDescription_proxy(uint8_t* f) {
  // The description is copied with truncation to the buffer's size and is always terminated.
  if (gGameBase)
    std::snprintf(gGameBase->levelDescription, sizeof gGameBase->levelDescription, "%s", frameString(f, 0));
}

void cacheSkeletalAnimation_proxy(uint8_t* f) {
  String error;
  CStrList warnings;
  CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(frameString(f, 0), error, warnings);
  if (!file) {
    FastString message;
    message.printf("Error in cacheSkeletalAnimation_proxy: %s", (const char*)error);
    VM::nativeFunctionException(message, -10);
    return;
  }
  // The reference goes at once: the file stays cached until the next sweep.
  CSkeletalAnimationFileCache::removeReference(file);
}

// Loads each animation file listed for the name across skeletons and drops each reference at once.
// A failed file does not stop the loop. Only the first failing file is named, and the exception
// comes after every file has been tried. An empty list is reported as its own error.
void cacheSkeletalAnimationByName_proxy(uint8_t* f) {
  const char* animation = frameString(f, 0);
  CStrList files;
  CSkeletonCache::getSkeletalAnimationFilenameList(animation, files);
  if (files.count == 0) {
    FastString message;
    message.printf("cacheSkeletalAnimationByName: %s not found in any skeleton", animation);
    VM::nativeFunctionException(message, -10);
    return;
  }
  FastString failure;
  for (int i = 0; i < files.count; ++i) {
    String error;
    CStrList warnings;
    if (CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(files[i], error, warnings))
      CSkeletalAnimationFileCache::removeReference(file);
    else if (failure.isEmpty())
      failure.printf("cacheSkeletalAnimationByName: %s", files[i]);
  }
  if (!failure.isEmpty()) VM::nativeFunctionException(failure, -10);
}

void letterbox_proxy(uint8_t* f) {
  // Only script thread index 0 changes the letterbox; from any other thread the call does nothing.
  // The bool becomes mode 1 or 0.
  if (gGameBase && VM::currentThreadIndex == 0) gGameBase->setLetterboxMode(frameBool(f, 0) ? 1 : 0);
}

// Backs both snapProfile and pauseEditor, which do nothing here.
void nothing_proxy(uint8_t*) {}

template <class T>
T* scriptVariable(const uint8_t* f, int offset) {
  return reinterpret_cast<T*>(frameObject(f, offset, sizeof(T)));
}

void insertTweakVarInt_proxy(uint8_t* f) {
  // Frame: label at 0, variable address at 4, then min, max and increment at 8, 12 and 16. The
  // tweak table receives a host pointer into script memory.
  if (int* variable = scriptVariable<int>(f, 4))
    gGVars.insertInt(kTweakCategory, frameString(f, 0), variable, frameInt(f, 8), frameInt(f, 12), frameInt(f, 16));
}

void insertTweakVarFloat_proxy(uint8_t* f) {
  if (float* variable = scriptVariable<float>(f, 4))
    gGVars.insertFloat(kTweakCategory, frameString(f, 0), variable, frameFloat(f, 8), frameFloat(f, 12),
                       frameFloat(f, 16), eUnitNone);
}

void insertTweakVarBool_proxy(uint8_t* f) {
  // A bool has no range, so only the label and the address are passed.
  if (bool* variable = scriptVariable<bool>(f, 4)) gGVars.insert(kTweakCategory, frameString(f, 0), variable);
}

void removeTweakVar_proxy(uint8_t* f) { gGVars.remove(kTweakCategory, frameString(f, 0)); }

void queueVideo_proxy(uint8_t* f) {
  // The looping flag is cleared even when there is no game base to queue the video.
  gbVideoIsLooping = false;
  if (gGameBase) gGameBase->queueVideo(frameString(f, 0), 1);
}

void rollCredits_proxy(uint8_t*) {
  if (gGameBase) gGameBase->queueCredits();
}

void allowEnemyAttack_proxy(uint8_t* f) {
  if (gGameBase) gGameBase->setAllowEnemyAttackEnable(frameBool(f, 0));
}
void allowHeroControls_proxy(uint8_t* f) {
  if (gGameBase) gGameBase->setAllowHeroControlsEnable(frameBool(f, 0));
}
void allowHeroDamage_proxy(uint8_t* f) {
  if (gGameBase) gGameBase->setAllowHeroDamageEnable(frameBool(f, 0));
}

void beginCinemat_proxy(uint8_t* f) {
  // Any error message from starting or stopping the cinematic is dropped, and the script gets no
  // result.
  String discarded;
  if (gGameBase) gGameBase->playCinemat(frameString(f, 0), discarded);
}

void endCinemat_proxy(uint8_t* f) {
  String discarded;
  if (gGameBase) gGameBase->stopCinemat(frameString(f, 0), discarded);
}

// Answers both isRunningOnGen3Platform and isDemoBuild with false.
void false_proxy(uint8_t* f) { setFrameBool(f, 0, false); }

void setMovieCaptureEnable_proxy(uint8_t* f) {
  if (gGameBase) gGameBase->setMovieCaptureEnable(frameBool(f, 0));
}

// ---- CMaterialSystem ----------------------------------------------------------

bool materialSystemThis(const uint8_t* f, const char* function) {
  // Only checks that the object word maps to a whole CMaterialSystem; the object's contents are
  // never read. When the check fails, the exception is raised and the caller returns.
  if (VM::vmToHost(frameWord(f, 0), sizeof(CMaterialSystem))) return true;
  FastString message;
  message.printf("CMaterialSystem::%s - called on NULL object", function);
  VM::nativeFunctionException(message, -10);
  return false;
}

template <bool kSet>
void materialAnimation(uint8_t* f, const char* function) {
  if (!materialSystemThis(f, function)) return;
  // Frame: object 0, name 4, slot 8, waveform address 12. An unmapped waveform still loads and
  // releases the material but moves no data.
  auto* wave = reinterpret_cast<SWaveformControl*>(frameObject(f, 12, sizeof(SWaveformControl)));
  String error;
  // loadByName gives a counted reference, dropped below by removeReference. A material that fails
  // to load leaves nothing to release, and its error text is discarded.
  CMaterial* material = CMaterialCache::loadByName(frameString(f, 4), 0, error);
  if (!material) return;
  if (wave) {
    // kSet picks the direction at compile time. True copies the script's waveform into the slot;
    // false copies the slot out into the script's waveform.
    if (kSet) setTransformSlot(material->transform, frameInt(f, 8), *wave);
    else getTransformSlot(material->transform, frameInt(f, 8), *wave);
  }
  CMaterialCache::removeReference(material);
}

void setMaterialAnimation_proxy(uint8_t* f) { materialAnimation<true>(f, "setMaterialAnimation"); }
void getMaterialAnimation_proxy(uint8_t* f) { materialAnimation<false>(f, "getMaterialAnimation"); }

}  // namespace

void setTransformSlot(C2DTransform& transform, int slot, const SWaveformControl& wave) {
  if (slot < 0 || slot >= kTransformSlots) return;
  assignWaveform(transform.controllers[slot], wave);
  // Setting a controller changes the transform's inputs, so slam recomputes it. getTransformSlot
  // changes nothing and needs no recompute.
  transform.slam();
}

void getTransformSlot(const C2DTransform& transform, int slot, SWaveformControl& wave) {
  if (slot < 0 || slot >= kTransformSlots) return;
  wave = transform.controllers[slot];
}

void CMaterialSystem::initClass() {
  VM::exportClass("CMaterialSystem", nullptr, -1);
  VM::exportNativeFunction("CMaterialSystem",
                           "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, "
                           "@SWaveformControl wave)",
                           setMaterialAnimation_proxy);
  VM::exportNativeFunction("CMaterialSystem",
                           "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, "
                           "@SWaveformControl wave)",
                           getMaterialAnimation_proxy);
}

void GameBaseGlobals::initClass() {
  // The window spans the whole object, so the check in materialSystemThis passes for this global.
  VM::exportGlobalVariable("CMaterialSystem gMaterialSystem",
                           VM::mapNativeWindow(&gMaterialSystem, int(sizeof gMaterialSystem)));
  VM::exportEnum("EGameControl");
  // EGameControl's script values are the host enum values, so the int from getPlayerControllerType
  // passes through unchanged.
  VM::exportEnumValue("EGameControl", "eMouseAndKeyboard", eMouseAndKeyboard);
  VM::exportEnumValue("EGameControl", "eGamepad", eGamepad);
  const struct {
    const char* declaration;
    VelmorNativeFunction proxy;
  } natives[] = {
      {"EGameControl getPlayerControllerType()", getPlayerControllerType_proxy},
      {"@CActor findActorByName(string actorName)", findActorByName_proxy},
      {"@CActor tryFindActorByName(string actorName)", findActorByName_proxy},
      {"int findActorsByWildcard(@CActorGroup groupName, string wildcard)", findActorsByWildcard_proxy},
      {"@CActorGroup findActorGroupByName(string groupName)", findActorGroupByName_proxy},
      {"void enableActorsInLevelSection(string levelSection, bool flag)", enableActorsInLevelSection_proxy},
      {"void cacheSkeletalAnimation(string animationName)", cacheSkeletalAnimation_proxy},
      {"void cacheSkeletalAnimationByName(string animationName)", cacheSkeletalAnimationByName_proxy},
      {"void letterbox(bool flag)", letterbox_proxy},
      {"void snapProfile()", nothing_proxy},
      {"void pauseEditor(string msg)", nothing_proxy},
      {"void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)",
       insertTweakVarInt_proxy},
      {"void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float increment)",
       insertTweakVarFloat_proxy},
      {"void insertTweakVarBool(string label, @bool variablePtr)", insertTweakVarBool_proxy},
      {"void removeTweakVar(string label)", removeTweakVar_proxy},
      {"void setLevelDescription(string name)", setLevelDescription_proxy},
      {"void queueVideo(string name)", queueVideo_proxy},
      {"void rollCredits()", rollCredits_proxy},
      {"void allowEnemyAttack(bool flag)", allowEnemyAttack_proxy},
      {"void allowHeroControls(bool flag)", allowHeroControls_proxy},
      {"void allowHeroDamage(bool flag)", allowHeroDamage_proxy},
      {"void beginCinemat(string name)", beginCinemat_proxy},
      {"void endCinemat(string name)", endCinemat_proxy},
      {"bool isRunningOnGen3Platform()", false_proxy},
      {"void setMovieCaptureEnable(bool flag)", setMovieCaptureEnable_proxy},
      {"bool isDemoBuild()", false_proxy},
  };
  // A null class exports each table entry as a global function rather than a member.
  for (const auto& native : natives) VM::exportNativeFunction(nullptr, native.declaration, native.proxy);
}
