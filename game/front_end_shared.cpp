// What the front end shares with the program's start-up: the screen threads'
// hand-shakes, the no-HOME-menu screen thread and the special textures.

#include "game/game.h"
#include "actors/mirror.h"
#include "actors/rtt_gizmo.h"
#include "actors/video_gizmo.h"
#include "game/game_view.h"
#include "platform/home_menu.h"
#include "platform/thread.h"
#include "render/dyntex.h"
#include "render/mini3d.h"

std::atomic<bool> loadThreadActive{false}, loadThreadQuit{false}, bNeedToKillLoadThread{false};
ThreadHandle loadThread = nullptr;
int gVideoFrameTexture = -1;

namespace {
constexpr int kSpecialTextureSize = 256;

int addRenderTexture(int width, int height) {
  const int index = gSpecialTextures.renderTextureCount;
  if (index >= kMaxRenderTextures) return -1;
  gSpecialTextures.renderTextureSize[index][0] = width;
  gSpecialTextures.renderTextureSize[index][1] = height;
  gSpecialTextures.renderTextureWord[index] = 0;
  gSpecialTextures.renderTextureCount = index + 1;
  return index;
}
}  // namespace

// not yet built: start-up's no-HOME-menu screen thread (it presents cleared
// frames while the main thread caches menus or unloads a level); until then
// starting it does nothing and its active flag stays clear.
void CGame::startNoHomeMenuScreenThread() {}

void CGame::stopNoHomeMenuScreenThread() {
  NoHomeMenuscreenThreadQuit = true;
  while (NoHomeMenuscreenThreadActive) sleepThread(0.1);
  CMini3D::endThreadsafe();
  NoHomeMenuscreenRunning = false;
  gLoadingThreadCrudeLockHack = false;
  if (bHomeMenuEnabledAtStart) wiiEnableHomeMenu();
}

void CGame::createSpecialTextures() {
  CMini3D::freeSpecialTextures();
  gSpecialTextures.renderTextureCount = 0;
  gSpecialTextures.clearStatus();
  addRenderTexture(kSpecialTextureSize, kSpecialTextureSize);
  addRenderTexture(kSpecialTextureSize, kSpecialTextureSize);
  if (levelName[0]) {
    if (gMirrorGizmoManager) gMirrorGizmoManager->setupSpecialTextures();
    if (gRTTGizmoManager) gRTTGizmoManager->setupSpecialTextures();
    if (gVideoToTextureGizmoManager) gVideoToTextureGizmoManager->setupSpecialTextures();
  }
  if (gMainView) gMainView->setupSpecialTextures();
  gVideoFrameTexture = addRenderTexture(kSpecialTextureSize, kSpecialTextureSize);
  CGameBase::createSpecialTextures();
}
