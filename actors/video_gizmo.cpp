/*
 * Registers the video gizmo with its editor properties and script functions, runs its player, and
 * runs the manager that maps up to two gizmos onto reserved render textures. A player comes from
 * OpenVideo at setup or from the script's setVideo; process advances it and closes it when process
 * returns 0. A gizmo joins the list through m_bAlwaysInManager at setup, being enabled, or its
 * first reference, and leaves on disable, loss of its last reference, or destruction.
 * setupSpecialTextures gives each slot its texture index before addScenesToDisplayList renders
 * each listed gizmo into its slot.
 */
#include "actors/video_gizmo.h"

#include <new>

#include "actors/actor_helpers.h"
#include "core/fatal.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "platform/video_player.h"
#include "render/dyntex.h"
#include "render/render_context.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CVideoToTextureGizmo::fileVersion = 1;
CEntityClassType CVideoToTextureGizmo::registryEntry("CVideoToTextureGizmo", &CVideoToTextureGizmo::CreateFunc,
                                                     &CVideoToTextureGizmo::fileVersion, 1, &CActor::registryEntry,
                                                     int(sizeof(CVideoToTextureGizmo)), nullptr);

CVideoToTextureGizmoManager theVideoToTextureGizmoManager;
CVideoToTextureGizmoManager* gVideoToTextureGizmoManager = &theVideoToTextureGizmoManager;

namespace {

using VM = VelmorVirtualMachine;

void setVideo_proxy(uint8_t* f) {
  // The script frame holds this at offset 0 and the path at offset 4. Open errors and warnings go
  // into locals and are dropped; the slot sizes are then updated for the new video.
  CVideoToTextureGizmo* g = frameThis<CVideoToTextureGizmo>(f, 0, "setVideo");
  if (!g) return;
  g->videoName = frameString(f, 4);
  String error;
  CStrList warnings;
  g->OpenVideo(g->videoName, error, warnings);
  if (gVideoToTextureGizmoManager) gVideoToTextureGizmoManager->setRenderTextureSize();
}
void setVideoName_proxy(uint8_t* f) {
  // Only the name changes; it is used at the next OpenVideo.
  if (CVideoToTextureGizmo* g = frameThis<CVideoToTextureGizmo>(f, 0, "setVideoName")) g->videoName = frameString(f, 4);
}
void bDone_proxy(uint8_t* f) {
  // The result goes at offset 0 and this at offset 4.
  if (CVideoToTextureGizmo* g = frameThis<CVideoToTextureGizmo>(f, 4, "bDone")) setFrameBool(f, 0, g->bDone());
}

}  // namespace

// nothrow: a failed allocation yields null rather than throwing.
CEntity* CVideoToTextureGizmo::CreateFunc() { return new (std::nothrow) CVideoToTextureGizmo; }

void CVideoToTextureGizmo::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CVideoToTextureGizmo", "CActor", -1);
  VM::exportNativeFunction("CVideoToTextureGizmo", "void setVideo(string videoPath)", setVideo_proxy);
  VM::exportNativeFunction("CVideoToTextureGizmo", "void setVideoName(string videoPath)", setVideoName_proxy);
  VM::exportNativeFunction("CVideoToTextureGizmo", "bool bDone()", bDone_proxy);
}

void CVideoToTextureGizmo::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, skipVideoReOpen, eDataType_bool, "skipVideoReOpen");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_bAlwaysInManager, eDataType_bool, "AlwaysInManager");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_nWidth, eDataType_int, "Width");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_nHeight, eDataType_int, "Height");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, videoName, eDataType_String, "Video Path");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, looping, eDataType_int, "Looping?");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_bOverrideBinkFlags, eDataType_bool, "Override Open Flags");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_mBinkFlagsPS3, eDataType_unsigned, "Bink Flags PS3");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_mBinkFlagsWii, eDataType_unsigned, "Bink Flags Wii");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_mBinkFlagsWin, eDataType_unsigned, "Bink Flags Windows");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTextureGizmo, m_mBinkFlagsXB2, eDataType_unsigned, "Bink Flags XBox360");
}

CVideoToTextureGizmo::~CVideoToTextureGizmo() {
  theVideoToTextureGizmoManager.removeGizmo(this);
  if (videoPlayer && videoPlayer->isValid()) videoPlayer->close(true);
  delete videoPlayer;
  videoPlayer = nullptr;
}

void CVideoToTextureGizmo::OpenVideo(const char* name, String& error, CStrList& warnings) {
  // Only a player that holds a video is rewound in place: one made before
  // the name was known (set up with no name) or one closed at its video's
  // end has nothing to rewind, and keeping it would leave the gizmo blank
  // for good (the cast gizmo's song movie is named after its set-up).
  if (skipVideoReOpen && videoPlayer && videoPlayer->isValid()) {
    videoPlayer->setTime(0.0f);
    return;
  }
  // The old player is closed and deleted before a new one is made, so at most one exists.
  if (videoPlayer) {
    if (videoPlayer->isValid()) videoPlayer->close(false);
    delete videoPlayer;
    videoPlayer = nullptr;
  }
  videoPlayer = new CVideoPlayer;
  // An empty or null name leaves a new player with no video opened.
  if (!name || !name[0]) return;
  if (gGameBase) gGameBase->vSetVideoLanguage();
  // The override uses m_mBinkFlagsWii as the open flags; otherwise the flags are 0.
  const uint32_t openFlags = m_bOverrideBinkFlags ? m_mBinkFlagsWii : 0u;
  if (!videoPlayer->open(name, error, warnings, m_bOverrideBinkFlags, openFlags)) {
    redText("GENERAL", "**WARNING**: Failed to open video (%s)", name);
    delete videoPlayer;
    videoPlayer = nullptr;
    return;
  }
  videoPlayer->setPaused(false);
  if (gGameBase) gGameBase->vClearVideoLanguage();
  videoPlayer->setLooping(looping != 0);
}

bool CVideoToTextureGizmo::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // The gizmo does not rest on actors and does not collide. It gets a unit box centred on its
  // origin.
  restOnActorValid = false;
  flags &= ~uint32_t(eFlag_Collision);
  setBoundingBox(CBoundingBox3D{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
  OpenVideo(videoName, error, warnings);
  if (m_bAlwaysInManager) theVideoToTextureGizmoManager.addGizmo(this);
  return true;
}

void CVideoToTextureGizmo::process(float) {
  // The player object is kept after closing; only OpenVideo or the destructor replaces it.
  if (videoPlayer && videoPlayer->process() == 0) videoPlayer->close(false);
}

void CVideoToTextureGizmo::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  // With m_bAlwaysInManager set, membership was fixed at setup and is not changed by enabling.
  if (!m_bAlwaysInManager) {
    if (enabled) theVideoToTextureGizmoManager.addGizmo(this);
    else theVideoToTextureGizmoManager.removeGizmo(this);
  }
  // Enabling unpauses, but disabling does not pause.
  if (enabled && videoPlayer) videoPlayer->setPaused(false);
}

// Duplicates and references past kMaxReferences are ignored. Only the first reference adds the
// gizmo to the manager.
void CVideoToTextureGizmo::addActorReference(CActor* actor) {
  for (int i = 0; i < referenceCount; ++i)
    if (references[i] == actor) return;
  if (referenceCount >= kMaxReferences) return;
  references[referenceCount++] = actor;
  if (referenceCount == 1) theVideoToTextureGizmoManager.addGizmo(this);
}

void CVideoToTextureGizmo::removeActorReference(CActor* actor) {
  for (int i = 0; i < referenceCount; ++i) {
    if (references[i] != actor) continue;
    for (int j = i + 1; j < referenceCount; ++j) references[j - 1] = references[j];
    references[--referenceCount] = nullptr;
    break;
  }
  // This runs even for an actor that was never a reference, and even with m_bAlwaysInManager set.
  if (referenceCount < 1) theVideoToTextureGizmoManager.removeGizmo(this);
}

void CVideoToTextureGizmo::selectMap() {
  video_render_target = (videoPlayer && videoPlayer->isValid()) ? renderTextureIndex : -1;
}

bool CVideoToTextureGizmo::bDone() {
  if (!videoPlayer || !videoPlayer->isValid()) return true;
  if (looping != 0) return false;
  // A video of 100 frames is done on frame 99. A looping video is never done while it is valid.
  return int(videoPlayer->getFrame()) >= int(videoPlayer->getLengthInFrames()) - 1;
}

// ---- manager ----

void CVideoToTextureGizmoManager::addGizmo(CVideoToTextureGizmo* gizmo) {
  for (int i = 0; i < gizmoCount; ++i)
    if (gizmos[i] == gizmo) return;
  // Gizmos beyond the two slots are silently left out.
  if (gizmoCount >= kMaxGizmos) return;
  gizmos[gizmoCount++] = gizmo;
}

void CVideoToTextureGizmoManager::removeGizmo(CVideoToTextureGizmo* gizmo) {
  for (int i = 0; i < gizmoCount; ++i) {
    if (gizmos[i] != gizmo) continue;
    // Shifting keeps the order, so the gizmo from slot 1 moves into slot 0 and renders into slot
    // 0's texture.
    for (int j = i + 1; j < gizmoCount; ++j) gizmos[j - 1] = gizmos[j];
    gizmos[--gizmoCount] = nullptr;
    if (lastRendered == gizmo) lastRendered = nullptr;
    return;
  }
}

void CVideoToTextureGizmoManager::slotSize(int slot, int& width, int& height) const {
  // The size falls back to 64 x 64 when the slot is empty, has no player, or getVideoSize fails.
  width = height = kDefaultTextureSize;
  if (slot >= gizmoCount || !gizmos[slot]->videoPlayer) return;
  int w = 0, h = 0;
  if (gizmos[slot]->videoPlayer->getVideoSize(&w, &h)) {
    width = w;
    height = h;
  }
}

void CVideoToTextureGizmoManager::setupSpecialTextures() {
  // Both textures are reserved or neither. Afterwards the count must still stay below
  // kMaxRenderTextures.
  if (gSpecialTextures.renderTextureCount + kMaxGizmos >= kMaxRenderTextures) {
    textureIndex[0] = textureIndex[1] = -1;
    return;
  }
  // The slots take the next two consecutive indices. createdSize records the sizes they were made
  // with.
  for (int slot = 0; slot < kMaxGizmos; ++slot) {
    const int index = gSpecialTextures.renderTextureCount;
    textureIndex[slot] = index;
    int w, h;
    slotSize(slot, w, h);
    gSpecialTextures.renderTextureSize[index][0] = w;
    gSpecialTextures.renderTextureSize[index][1] = h;
    gSpecialTextures.renderTextureWord[index] = 0;
    createdSize[slot][0] = w;
    createdSize[slot][1] = h;
    gSpecialTextures.renderTextureCount = index + 1;
  }
}

// Only the table's sizes change, not createdSize; the two can differ until the clamp in
// addScenesToDisplayList.
void CVideoToTextureGizmoManager::setRenderTextureSize() {
  for (int slot = 0; slot < kMaxGizmos; ++slot) {
    const int index = textureIndex[slot];
    if (index < 0 || index >= kMaxRenderTextures) continue;
    int w, h;
    slotSize(slot, w, h);
    gSpecialTextures.renderTextureSize[index][0] = w;
    gSpecialTextures.renderTextureSize[index][1] = h;
  }
}

// Texture indices and created sizes stay, so the reserved textures are reused.
void CVideoToTextureGizmoManager::reset() {
  for (int i = 0; i < gizmoCount; ++i) gizmos[i]->renderTextureIndex = -1;
  for (CVideoToTextureGizmo*& g : gizmos) g = nullptr;
  gizmoCount = 0;
  lastRendered = nullptr;
}

int CVideoToTextureGizmoManager::addScenesToDisplayList(CDisplayList&) {
  for (int slot = 0; slot < gizmoCount; ++slot) {
    CVideoToTextureGizmo* gizmo = gizmos[slot];
    // A gizmo with no player keeps its slot but renders nothing.
    if (!gizmo->videoPlayer) continue;
    const int index = textureIndex[slot];
    gizmo->renderTextureIndex = index;
    // The table may record a video size larger than the texture created for
    // the slot (a video opened after the textures were made): the frame is
    // rendered into the created size only, and the recorded size put back.
    const bool inTable = index >= 0 && index < kMaxRenderTextures;
    // Stays 0 when the index is outside the table; for example, an index of -1 when no textures
    // were reserved is passed to renderToTexture as it is.
    int32_t recorded[2] = {0, 0};
    if (inTable) {
      recorded[0] = gSpecialTextures.renderTextureSize[index][0];
      recorded[1] = gSpecialTextures.renderTextureSize[index][1];
      // For example, a 64 x 64 created texture with a recorded 640 x 480 renders at 64 x 64, and
      // 640 x 480 is then put back.
      if (recorded[0] > createdSize[slot][0]) gSpecialTextures.renderTextureSize[index][0] = createdSize[slot][0];
      if (recorded[1] > createdSize[slot][1]) gSpecialTextures.renderTextureSize[index][1] = createdSize[slot][1];
    }
    gizmo->videoPlayer->renderToTexture(index);
    if (inTable) {
      gSpecialTextures.renderTextureSize[index][0] = recorded[0];
      gSpecialTextures.renderTextureSize[index][1] = recorded[1];
    }
    lastRendered = gizmo;
  }
  return 0;
}
