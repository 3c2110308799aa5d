// The blocking message screen of the editor tools' warnings and errors.

#include <cstring>

#include "core/engine_globals.h"
#include "platform/controls.h"
#include "render/debug_draw_tools.h"
#include "render/font.h"
#include "render/mini3d.h"

namespace {

constexpr int kMessageLines = 12;
constexpr int kMessageLineBytes = 160;

// The render API's lock for one step (a no-op outside thread-safe mode).
struct SRenderLock {
  bool held = CMini3D::lockMutex();
  ~SRenderLock() {
    if (held) CMini3D::unlockMutex();
  }
};

}  // namespace

void runMessageScreen(const char* title, const char* text, uint32_t titleColour) {
  clearInput();
  {
    SRenderLock lock;
    CMini3D::endScene();
    if (CMini3D::renderToTextureFlag) CMini3D::endRenderToTexture();
    if (CMini3D::inCubeMapRender) CMini3D::endCubeMapRender();
    if (CMini3D::inShadowMapRender) CMini3D::endShadowMapRender();
    if (CMini3D::inShadowCubeRender) CMini3D::endShadowCubeRender();
  }
  const int savedMode = getMenuControlMode();
  setMenuControlMode(1);

  const float m = float(int(0.1f * float(PIXX)));
  const float y = float(int(0.25f * float(PIXY)));
  static char lines[kMessageLines][kMessageLineBytes];
  int lineCount = 0;
  float h = 0.0f;
  if (gEdFont) {
    h = float(int(float(gEdFont->tallestChar) * gEdFont->scale));
    lineCount = gEdFont->wrapText(text ? text : "", &lines[0][0], kMessageLines, kMessageLineBytes,
                                  int(float(PIXX) - 2.0f * m));
  }

  for (;;) {
    {
      SRenderLock lock;
      CMini3D::beginScene();
      CMini3D::setValidStates();
      CMini3D::clear(3);
      CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
      if (gEdFont) {
        gEdFont->drawText(title ? title : "", m, y, titleColour, 0);
        for (int i = 0; i < lineCount; ++i) gEdFont->drawText(lines[i], m, y + 2.0f * h + float(i) * h, 0xFFFFFFFFu, 0);
      }
      flushAllFonts();
      CMini3D::endScene();
      CMini3D::toggle();
    }
    // The controllers drive the key table in menu mode 1 (A is key 28, B
    // key 1). Each read clears the key: 28 first, then 1. The editor's key
    // reader answers only while editor input is allowed; without it the
    // table is read directly, so that a warning cannot freeze the game.
    processMenuControls();
    if (gAllowEditorMouseAndKeyboardInput) {
      if (gKey.debounce(28) || gKey.debounce(1)) break;
    } else {
      const bool enter = keyset[28] != 0;
      keyset[28] = 0;
      const bool escape = !enter && keyset[1] != 0;
      if (!enter) keyset[1] = 0;
      if (enter || escape) break;
    }
  }
  setMenuControlMode(savedMode);
  clearInput();
}
