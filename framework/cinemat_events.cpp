// The framework's cinematic event classes: script call, positioned sound,
// screen fade, depth of field and the streamed baked animation, with their
// property tables. The effect event is effects/'s, the camera path event
// actors/'s.
#include <cstdio>
#include <cstring>

#include "anim/skeleton_modelinstance.h"
#include "anim/skeleton.h"
#include "core/async_load_manager.h"
#include "core/fatal.h"
#include "framework/actor.h"
#include "framework/cinemat.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "framework/streaming_cinemat.h"
#include "render/baseview.h"
#include "world/post_process_fx.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using VM = VelmorVirtualMachine;
using R = CEntityProperty;

// Adds the entry to the registry and then has it take on its parent entry's contents. The script
// machine learns of the class, as a child of CCinematEventBase, only if it is already initialized;
// a registration made earlier leaves the class unknown to scripts.
void registerCinematEventClass(CEntityClassTypeRegistry* registry, CEntityClassType& entry, const char* name) {
  registry->registerEntityClassType(&entry);
  entry.inheritFromParent();
  if (VM::isInitialized()) VM::exportClass(name, "CCinematEventBase", -1);
}

// ---- script call ---------------------------------------------------------------------

int CCinematEventScript::fileVersion = 1;
CEntityClassType CCinematEventScript::registryEntry("CCinematEventScript", &CCinematEventScript::create,
                                                    &CCinematEventScript::fileVersion, 1,
                                                    &CCinematEventBase::registryEntry,
                                                    int(sizeof(CCinematEventScript)), nullptr);

void CCinematEventScript::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventScript");
  registryEntry.add(R::eDataType_CEventCommand, "Event", "command", offsetof(CCinematEventScript, command), true,
                    int(sizeof(CEventCommand)));
}

int CCinematEventScript::execute() {
  // Runs the stored command once with no arguments and no target, then finishes in the same step,
  // so a script call never spans more than one update.
  command.call(nullptr, 0, nullptr);
  return eCinematEvent_Done;
}

// ---- sounds ----------------------------------------------------------------------------

int CCinematEventSound::fileVersion = 1;
// No create function is passed, so the registry can't make instances of this type, and initClass
// adds no properties to it.
CEntityClassType CCinematEventSound::registryEntry("CCinematEventSound", nullptr, &CCinematEventSound::fileVersion, 1,
                                                   &CCinematEventBase::registryEntry,
                                                   int(sizeof(CCinematEventSound)), nullptr);

void CCinematEventSound::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventSound");
}

int CCinematEventPlaySound::fileVersion = 1;
CEntityClassType CCinematEventPlaySound::registryEntry("CCinematEventPlaySound", &CCinematEventPlaySound::create,
                                                       &CCinematEventPlaySound::fileVersion, 1,
                                                       &CCinematEventBase::registryEntry,
                                                       int(sizeof(CCinematEventPlaySound)), nullptr);

void CCinematEventPlaySound::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventPlaySound");
  registryEntry.add(R::eDataType_String, "Sound File", "soundFileName", offsetof(CCinematEventPlaySound, soundFileName),
                    true, int(sizeof(String)));
  registryEntry.add(R::eDataType_HActor, "Attach to Actor", "actor", offsetof(CCinematEventPlaySound, actor), true,
                    int(sizeof(HActor)));
}

// The sound is cached only when a file is named. Setup still succeeds without one, and execute
// then finds no sound and finishes at once.
bool CCinematEventPlaySound::setup(CCinemat*, int) {
  if (!soundFileName.isEmpty()) sound.cache(soundFileName);
  return true;
}

int CCinematEventPlaySound::execute() {
  if (!sound) return eCinematEvent_Done;
  if (CActor* owner = actor.ptr()) {
    // With bit 0x80 of the owner's flags set, the sound starts at the centre of its bounds,
    // otherwise at its position. Either way the owner is passed along with the point.
    const CVector at = (owner->flags & 0x80) ? owner->getBoundsCenter() : owner->pos;
    instance = sound.start(at, owner);
  } else {
    instance = sound.start();
  }
  // The event finishes at once while the sound keeps playing; instance is kept so onSkip can stop
  // it.
  return eCinematEvent_Done;
}

void CCinematEventPlaySound::onSkip() {
  // Only execute sets instance, so skipping before the event ran stops nothing.
  if (instance) instance.stop();
}

// ---- screen fade -----------------------------------------------------------------------

int CCinematEventFade::fileVersion = 1;
CEntityClassType CCinematEventFade::registryEntry("CCinematEventFade", &CCinematEventFade::create,
                                                  &CCinematEventFade::fileVersion, 1,
                                                  &CCinematEventBase::registryEntry, int(sizeof(CCinematEventFade)),
                                                  nullptr);

void CCinematEventFade::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventFade");
  registryEntry.add(R::eDataType_int, "Fade Type", "fadeType", offsetof(CCinematEventFade, fadeType), true, 4);
  registryEntry.add(R::eDataType_unsigned, "Fade Color", "fadeColor", offsetof(CCinematEventFade, fadeColor), true, 4);
}

int CCinematEventFade::execute() {
  // Without a game object no fade starts, but the event still reports running, and process ends it
  // once the duration has passed.
  if (!gGameBase) return eCinematEvent_Running;
  // Only the low 24 bits of fadeColor are used; the top byte is forced to 0xFF at one end of the
  // fade and 0 at the other. With fadeColor 0x12345678 and fadeType 0, the fade runs from
  // 0xFF345678 to 0x00345678; any other type runs the opposite way.
  const uint32_t rgb = fadeColor & 0xFFFFFFu;
  gGameBase->startScreenFade(fadeType == 0 ? 0xFF000000u | rgb : rgb, fadeType == 0 ? rgb : 0xFF000000u | rgb, duration);
  gGameBase->processScreenFade();
  return eCinematEvent_Running;
}

int CCinematEventFade::process(float dt) {
  // Ends as soon as this step would reach the duration, so the last partial step does not advance
  // the fade.
  if (elapsed + dt >= duration) return eCinematEvent_Done;
  if (gGameBase) gGameBase->processScreenFade();
  return eCinematEvent_Running;
}

int CCinematEventFade::processPreview(float dt) {
  float t = elapsed + dt;
  // Clamping t at zero also means a duration of zero or less returns Done here, before the
  // division below.
  if (t < 0.0f) t = 0.0f;
  if (t >= duration) return eCinematEvent_Done;
  float f = t / duration;
  // With type 0, f falls from 1 to 0 over the duration; with any other type it rises from 0 to 1.
  if (fadeType == 0) f = 1.0f - f;
  if (gGameBase) {
    const auto channel = [&](int shift) { return uint32_t(float(fadeColor >> shift & 255) * f) << shift; };
    // Alpha and each channel are scaled by f. With duration 2, t 0.5 and type 0, f is 0.75, so
    // alpha is 191, a channel of 200 becomes 150, and 1.5 seconds remaining are passed along.
    gGameBase->setScreenFade(uint32_t(255.0f * f) << 24 | channel(16) | channel(8) | channel(0), duration - t);
  }
  return eCinematEvent_Running;
}

void CCinematEventFade::onSkip() {
  // Skipping clears any fade at once instead of letting it finish.
  if (gGameBase) gGameBase->resetScreenFade();
}

// ---- depth of field --------------------------------------------------------------------

int CCinematEventDOF::fileVersion = 1;
CEntityClassType CCinematEventDOF::registryEntry("CCinematEventDOF", &CCinematEventDOF::create,
                                                 &CCinematEventDOF::fileVersion, 1, &CCinematEventBase::registryEntry,
                                                 int(sizeof(CCinematEventDOF)), nullptr);

void CCinematEventDOF::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventDOF");
  using E = CCinematEventDOF;
  const struct {
    const char* label;
    const char* key;
    size_t offset;
  } rows[] = {
      {"Near Start Depth", "nearStartDepthBegin", offsetof(E, nearStartDepthBegin)},
      {"Near End Depth", "nearEndDepthBegin", offsetof(E, nearEndDepthBegin)},
      {"Far Start Depth", "farStartDepthBegin", offsetof(E, farStartDepthBegin)},
      {"Far End Depth", "farEndDepthBegin", offsetof(E, farEndDepthBegin)},
      {"Near Start Depth", "nearStartDepthEnd", offsetof(E, nearStartDepthEnd)},
      {"Near End Depth", "nearEndDepthEnd", offsetof(E, nearEndDepthEnd)},
      {"Far Start Depth", "farStartDepthEnd", offsetof(E, farStartDepthEnd)},
      {"Far End Depth", "farEndDepthEnd", offsetof(E, farEndDepthEnd)},
  };
  // Each of the eight depths is a 4-byte float; the begin and end sets share labels and are told
  // apart by key.
  for (const auto& row : rows) registryEntry.add(R::eDataType_float, row.label, row.key, row.offset, true, 4);
}

void CCinematEventDOF::saveState() {
  // Keeps the global depth-of-field switch and its four planes so the event can put back whatever
  // was active before it.
  savedEnable = CPostProcessFx::enableDOF;
  for (int i = 0; i < 4; ++i) savedPlanes[i] = CPostProcessFx::dofPlanes[i];
}

void CCinematEventDOF::restoreState() {
  CPostProcessFx::enableDOF = savedEnable;
  for (int i = 0; i < 4; ++i) CPostProcessFx::dofPlanes[i] = savedPlanes[i];
}

int CCinematEventDOF::execute() {
  // The save must come before the globals are overwritten, or restoreState would bring back this
  // event's own planes.
  saveState();
  CPostProcessFx::enableDOF = true;
  const float begin[4] = {nearStartDepthBegin, nearEndDepthBegin, farStartDepthBegin, farEndDepthBegin};
  for (int i = 0; i < 4; ++i) CPostProcessFx::dofPlanes[i] = begin[i];
  return eCinematEvent_Running;
}

int CCinematEventDOF::process(float dt) {
  if (elapsed + dt >= duration) {
    // The saved state is restored on the step that finishes the event, so depth of field ends as
    // it was before execute.
    restoreState();
    return eCinematEvent_Done;
  }
  // Interpolates linearly between the begin and end planes by the share of the duration already
  // elapsed. At elapsed 1 of duration 4, f is 0.25, so each plane is 0.75 of its begin value plus
  // 0.25 of its end value.
  const float f = elapsed / duration;
  const float begin[4] = {nearStartDepthBegin, nearEndDepthBegin, farStartDepthBegin, farEndDepthBegin};
  const float end[4] = {nearStartDepthEnd, nearEndDepthEnd, farStartDepthEnd, farEndDepthEnd};
  for (int i = 0; i < 4; ++i) CPostProcessFx::dofPlanes[i] = begin[i] * (1.0f - f) + end[i] * f;
  return eCinematEvent_Running;
}

int CCinematEventDOF::processPreview(float dt) {
  const int result = process(dt);
  // Depth of field is switched on at every preview step while the event runs. On the finishing
  // step, process has already restored the saved state, which is left as it is.
  if (result != eCinematEvent_Done) CPostProcessFx::enableDOF = true;
  return result;
}

// ---- the streamed baked animation ------------------------------------------------------

int CCinematMaxMaya::fileVersion = 1;
CEntityClassType CCinematMaxMaya::registryEntry("CCinematMaxMaya", &CCinematMaxMaya::create,
                                                &CCinematMaxMaya::fileVersion, 1, &CCinematEventBase::registryEntry,
                                                int(sizeof(CCinematMaxMaya)), nullptr);

void CCinematMaxMaya::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematMaxMaya");
  registryEntry.add(R::eDataType_String, "Cinemat File", "cinematFileName", offsetof(CCinematMaxMaya, cinematFileName),
                    true, int(sizeof(String)));
}

bool CCinematMaxMaya::setup(CCinemat*, int) {
  // Copies the name into the fixed fileName buffer, cut to its size; every later call looks the
  // cinematic up by this copy.
  std::snprintf(fileName, sizeof fileName, "%s", (const char*)cinematFileName);
  // A cinematic that can't be cached is logged in red and fails setup.
  if (cacheStreamingCinemat(fileName)) return true;
  redText("GENERAL", "CINEMAT: *ERROR* '%s' was NOT FOUND!", fileName);
  return false;
}

void CCinematMaxMaya::startup() {
  // Nothing is cued without a game object and a level name, or when the cinematic isn't found in
  // the streaming table.
  if (!gGameBase || !gGameBase->levelName[0]) return;
  CStreamingCinemat* cinemat = findStreamingCinemat(fileName);
  if (!cinemat) return;
  // Cues from time 0, then runs the async loader's process on this thread until isReadyToPlay
  // returns non-zero.
  cueStreamingCinemat(fileName, 0.0f);
  // The cue's reads run on the loader; a cinematic that can never be ready
  // (-1) must not hold the main thread.
  char reason[256] = "";
  while (cinemat->isReadyToPlay(reason) == 0) {
    if (gAsyncLoadManager) gAsyncLoadManager->process();
  }
}

int CCinematMaxMaya::execute() {
  // Starts playback at the event's elapsed time and finishes at once; playback goes on in the
  // streaming cinematic, which stop halts by name.
  playStreamingCinemat(fileName, elapsed);
  return eCinematEvent_Done;
}

void CCinematMaxMaya::stop() {
  if (CStreamingCinemat* cinemat = findStreamingCinemat(fileName)) cinemat->stop();
}

// ---- registration ----------------------------------------------------------------------

void initCinematBaseClasses() {
  // The base is set up first because each child's registration has its entry take on its parent's,
  // and the parent given is CCinematEventBase's entry.
  CEntityClassTypeRegistry* registry = gCinematEventRegistry;
  CCinematEventBase::initClass(registry);
  CCinematEventScript::initClass(registry);
  CCinematEventSound::initClass(registry);
  CCinematEventPlaySound::initClass(registry);
  CCinematEventFade::initClass(registry);
}
