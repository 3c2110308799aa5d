// The game base's screen overlays: the cinematic letterbox bars, the
// safe-area frame, the brightness overlay and the loading-screen picture.
// Sizes are window pixels; bars and the safe area are truncated to whole
// pixels.

#include <algorithm>

#include "core/engine_globals.h"
#include "framework/game_base.h"
#include "render/chudpoly.h"
#include "render/mini3d.h"
#include "render/texture.h"

// 0.5 is neutral: renderBrightness draws nothing while the value stays within kBrightnessDeadBand
// of it.
float gameBrightness = 0.5f;

namespace {

constexpr float kLetterboxSeconds = 0.35f;   // from no bars to full bars
constexpr float kBrightnessDeadBand = 0.05f;

struct SWindow {
  float x1, y1, x2, y2;
  float width() const { return x2 - x1; }
  float height() const { return y2 - y1; }
};

SWindow currentWindow() {
  SWindow w;
  CMini3D::getWindow(&w.x1, &w.y1, &w.x2, &w.y2);
  return w;
}

SWindow wholeScreen() { return SWindow{0.0f, 0.0f, float(PIXX), float(PIXY)}; }

void drawScreenQuad(const SWindow& w, uint32_t colour, EPolyBlend blend, textureStruct* texture) {
  CHUDPoly quad;
  quad.x = w.x1;
  quad.y = w.y1;
  quad.width = w.width();
  quad.height = w.height();
  quad.colour = colour;
  quad.texture = texture;
  quad.draw(blend, 3);
}

}  // namespace

// Any nonzero mode turns off hero damage, enemy attacks and hero controls, and mode 0 turns all
// three back on.
void CGameBase::setLetterboxMode(int mode) {
  letterboxMode = mode;
  setAllowHeroDamageEnable(mode == 0);
  setAllowEnemyAttackEnable(mode == 0);
  setAllowHeroControlsEnable(mode == 0);
}

void CGameBase::renderLetterbox() {
  const float step = m_fFrameTime / kLetterboxSeconds;
  // The amount climbs toward 1 while a mode is set and falls toward 0 otherwise, covering the
  // whole range in 0.35 seconds. At a 0.035-second frame it moves 0.1 per frame.
  letterboxAmount = std::clamp(letterboxAmount + (letterboxMode ? step : -step), 0.0f, 1.0f);
  if (!(letterboxAmount > 0.0f)) return;
  const SWindow w = currentWindow();
  const float factor = CMini3D::wideScreenFlag ? 4.0f / 3.0f : 1.0f;
  // The picture left between the bars is twice as wide as high in 4:3 terms.
  const int fullBar = int(std::max(0.0f, (w.height() - factor * w.width() / 2.0f) / 2.0f));
  // Half-way, with an amount of 0.5, those 80 pixels become 40-pixel bars.
  const int bar = int(letterboxAmount * float(fullBar));
  if (bar <= 0) return;
  float a, r, g, b;
  CMini3D::getARGB(&a, &r, &g, &b);
  CMini3D::setARGB(0xFF000000u);
  // Right and bottom are the last pixels inside the window. The bars therefore span rows top to
  // top + bar - 1 and bottom - bar + 1 to bottom, bar rows each.
  const int left = int(w.x1), right = int(w.x2) - 1, top = int(w.y1), bottom = int(w.y2) - 1;
  CMini3D::boxFill(left, top, right, top + bar - 1);
  CMini3D::boxFill(left, bottom - bar + 1, right, bottom);
  CMini3D::setARGB(a, r, g, b);
}

// At 640 by 480 the safe area is 608 by 403 (480 x 0.84 = 403.2, truncated), with borders of 16
// and 38. The odd leftover pixel goes to the far side.
int CGameBase::getSafeAreaSizeX() { return int(currentWindow().width() * 0.95f); }
int CGameBase::getSafeAreaSizeY() { return int(currentWindow().height() * 0.84f); }
int CGameBase::getSafeAreaBorderX() { return (int(currentWindow().width()) - getSafeAreaSizeX()) / 2; }
int CGameBase::getSafeAreaBorderY() { return (int(currentWindow().height()) - getSafeAreaSizeY()) / 2; }

void CGameBase::renderSafeArea() {
  const SWindow w = currentWindow();
  float a, r, g, b;
  CMini3D::getARGB(&a, &r, &g, &b);
  const int savedBlend = CMini3D::blendFlag;
  CMini3D::blendFlag = 0;
  CMini3D::setARGB(0xFFFF0000u);
  const int x1 = int(w.x1) + getSafeAreaBorderX(), y1 = int(w.y1) + getSafeAreaBorderY();
  const int x2 = x1 + getSafeAreaSizeX() - 1, y2 = y1 + getSafeAreaSizeY() - 1;
  // Three outlines, each one pixel further out, make a frame three pixels thick around the area,
  // drawn with blending off.
  for (int i = 0; i < 3; ++i) CMini3D::boxOutline(x1 - i, y1 - i, x2 + i, y2 + i);
  CMini3D::blendFlag = savedBlend;
  CMini3D::setARGB(a, r, g, b);
}

void CGameBase::renderScreenSaver() {
  const int32_t savedPolyFlag = CMini3D::polyFlag;
  float a, r, g, b;
  CMini3D::getARGB(&a, &r, &g, &b);
  if (showSafeArea) renderSafeArea();
  renderBrightness();
  CMini3D::polyFlag = savedPolyFlag;
  CMini3D::setARGB(a, r, g, b);
}

void CGameBase::renderBrightness() {
  const float difference = gameBrightness - 0.5f;
  if (!(std::abs(difference) > kBrightnessDeadBand)) return;
  // Brightness 0.9 gives a difference of 0.4 and a level of 25, so the quad's colour is
  // 0xFF191919, added to the screen. Below 0.5 the same level is subtracted. At 0 or 1 the level
  // is 31.
  const uint32_t level = uint32_t(std::abs(difference) * 63.0f);
  const uint32_t colour = 0xFF000000u + level * 0x10101u;
  drawScreenQuad(wholeScreen(), colour, difference > 0.0f ? ePolyBlend_Additive : ePolyBlend_Subtractive, nullptr);
}

void CGameBase::renderLoadScreen(textureStruct* texture, float) {
  CMini3D::setValidStates();
  const SWindow w = wholeScreen();
  CMini3D::setWindow(w.x1, w.y1, w.x2, w.y2);
  CMini3D::clear(1);
  drawScreenQuad(w, 0xFFFFFFFFu, ePolyBlend_Opaque, texture);
}
