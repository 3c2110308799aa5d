/*
 * Registers the cast video gizmo with the entity registry and the script VM, and keeps the first
 * instance in the global wg_poCastVideo. setup copies the loaded song block's background video
 * name into videoName before the base set-up runs. A script then calls activate, which opens that
 * file looping and switches on event processing. From then on, process hands the video player to
 * the playback control each frame, before the base gizmo's own step, so the loop and transition
 * events that scripts registered through the natives are checked against the playing video.
 */
#include "cast/cast_video_to_texture_gizmo.h"

#include <cstdio>
#include <new>

#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "platform/video_player.h"

CCastVideoToTextureGizmo* wg_poCastVideo = nullptr;

int CCastVideoToTextureGizmo::fileVersion = 1;
CEntityClassType CCastVideoToTextureGizmo::registryEntry("CCastVideoToTextureGizmo",
                                                         &CCastVideoToTextureGizmo::CreateFunc,
                                                         &CCastVideoToTextureGizmo::fileVersion, 1,
                                                         &CVideoToTextureGizmo::registryEntry,
                                                         int(sizeof(CCastVideoToTextureGizmo)), nullptr);

namespace {

using VM = VelmorVirtualMachine;

// The path buffer of the video name: 68 characters with the terminator.
constexpr int kVideoPathBytes = 68;

// Each proxy finds the gizmo at frame offset 0 and reads its arguments after it; when frameThis
// gives no object, the call is skipped.
void activate_proxy(uint8_t* f) {
  if (auto* g = frameThis<CCastVideoToTextureGizmo>(f, 0, "activate")) g->activate();
}
void resetEvents_proxy(uint8_t* f) {
  if (auto* g = frameThis<CCastVideoToTextureGizmo>(f, 0, "resetEvents")) g->m_oPlaybackControl.resetEvents();
}
void addLoopEvent_proxy(uint8_t* f) {
  // The arguments are read by offset in the order of the exported signature: the event name at 4,
  // the first frame at 8 and the end frame at 12.
  if (auto* g = frameThis<CCastVideoToTextureGizmo>(f, 0, "addLoopEvent"))
    g->m_oPlaybackControl.addLoopEvent(frameInt(f, 8), frameInt(f, 12), frameString(f, 4));
}
void addTransitionEvent_proxy(uint8_t* f) {
  // The go-to frame is read at 16; when a script leaves it out, the signature's default of 0 is
  // what arrives.
  if (auto* g = frameThis<CCastVideoToTextureGizmo>(f, 0, "addTransitionEvent"))
    g->m_oPlaybackControl.addTransitionEvent(frameInt(f, 8), frameInt(f, 12), frameInt(f, 16), frameString(f, 4));
}
void gotoEvent_proxy(uint8_t* f) {
  if (auto* g = frameThis<CCastVideoToTextureGizmo>(f, 0, "gotoEvent")) g->m_oPlaybackControl.gotoEvent(frameString(f, 4));
}

}  // namespace

CEntity* CCastVideoToTextureGizmo::CreateFunc() { return new (std::nothrow) CCastVideoToTextureGizmo; }

void CCastVideoToTextureGizmo::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCastVideoToTextureGizmo", "CVideoToTextureGizmo", -1);
  const char* const kClass = "CCastVideoToTextureGizmo";
  VM::exportNativeFunction(kClass, "void activate()", activate_proxy);
  VM::exportNativeFunction(kClass, "void resetEvents()", resetEvents_proxy);
  VM::exportNativeFunction(kClass, "void addLoopEvent(string eventName, int firstFrame, int endFrame)",
                           addLoopEvent_proxy);
  VM::exportNativeFunction(kClass,
                           "void addTransitionEvent(string eventName, int firstFrame, int endFrame, int gotoFrame = 0)",
                           addTransitionEvent_proxy);
  VM::exportNativeFunction(kClass, "void gotoEvent(string eventName)", gotoEvent_proxy);
}

CCastVideoToTextureGizmo::CCastVideoToTextureGizmo() {
  videoName = "";
  if (!wg_poCastVideo) wg_poCastVideo = this;
  else REDTEXT(DEBUG_CHANNEL_GENERAL, "ERROR - CCastVideoToTextureGizmo already constructed\n");
}

CCastVideoToTextureGizmo::~CCastVideoToTextureGizmo() {
  // The global is cleared only when it points at this instance, so destroying a second, rejected
  // gizmo leaves the live one in place.
  if (wg_poCastVideo == this) wg_poCastVideo = nullptr;
}

void CCastVideoToTextureGizmo::setVideoName(const char* name) {
  char path[kVideoPathBytes];
  // The fixed text takes 10 characters, leaving 57 for the name in the 68-byte buffer: "intro"
  // gives "video\\intro.bik", while a longer name is cut and loses its extension. A null name
  // gives "video\\.bik".
  std::snprintf(path, sizeof path, "video\\%s.bik", name ? name : "");
  videoName = path;
}

bool CCastVideoToTextureGizmo::setup(String& error, CStrList& warnings) {
  // Without a loaded song block, videoName keeps its earlier value, which is empty from the
  // constructor, and activate then returns at once.
  if (wg_poSongMoveBlock && wg_poSongMoveBlock->m_bLoaded) setVideoName(wg_poSongMoveBlock->szGetBackgroundVideo());
  m_bSetUp = true;
  return CVideoToTextureGizmo::setup(error, warnings);
}

void CCastVideoToTextureGizmo::activate() {
  const char* name = videoName;
  // A missing or unloaded song block, or an empty name, leaves the video closed and the events
  // off.
  if (!wg_poSongMoveBlock || !wg_poSongMoveBlock->m_bLoaded || !name || !name[0]) return;
  looping = 1;
  String error;
  CStrList warnings;
  OpenVideo(name, error, warnings);
  // A null player after OpenVideo counts as failure; the error and warning text it collected is
  // dropped, and the events stay off.
  if (!videoPlayer) return;
  m_bEventsActive = true;
  videoPlayer->setExitInputDelay(32767.0f);
}

void CCastVideoToTextureGizmo::process(float dt) {
  // The events are processed only after a successful activate, and before the base gizmo's own
  // step for the frame.
  if (m_bEventsActive) m_oPlaybackControl.processEvents(videoPlayer);
  CVideoToTextureGizmo::process(dt);
}
