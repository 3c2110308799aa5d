// The game object's presentation services: the six message slots, the screen
// fade, the fonts, the script lights, the overlay switch, the performance
// meters and the memory report. Out-of-range arguments from scripts are
// ignored without a word, as scripts rely on.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "cast/songmoveblockactor.h"
#include "characters/character.h"
#include "game/game.h"
#include "game/game_view.h"
#include "cast/game_tweaks.h"
#include "platform/remote_input.h"
#include "render/chudpoly.h"
#include "render/dynamic_light_queue.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "ui/flash_fonts.h"
#include "ui/overlay.h"
#include "cast/ui_localization.h"

namespace {

// The region messages are laid out in, in window coordinates.
struct SSafeArea {
  float left, top, width, height;
};

// Left and top are the window origin plus the game's safe border; width and height are the safe
// size, not the window size. For example, origin (0,0), border (32,24) and size 576 by 432 give
// left 32, top 24, width 576, height 432.
SSafeArea safeArea(CGameBase& game) {
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  return {x1 + float(game.getSafeAreaBorderX()), y1 + float(game.getSafeAreaBorderY()),
          float(game.getSafeAreaSizeX()), float(game.getSafeAreaSizeY())};
}

}  // namespace

// ---- messages -------------------------------------------------------------------------------

void display(const char* text, float duration, int slot) {
  // Uses the default place (-1,-1), which renderMessages treats as centred, three quarters down.
  // The text is white at scale 1. With no game object the message is dropped.
  if (gGame)
    gGame->displayMessage(text, duration, slot, -1.0f, -1.0f, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
}

void setDisplayPosition(int slot, float x, float y, int alignX) {
  // An out-of-range slot or a missing game object leaves every slot untouched.
  if (!gGame || slot < 0 || slot >= kMessageSlots) return;
  CGame::SMessage& message = gGame->messages[slot];
  message.x = x;
  message.y = y;
  message.alignX = alignX;
}

void CGame::resetMessages() {
  for (SMessage& message : messages) {
    // Each slot is reset to defaults and then given the title font. Before initFonts that font is
    // null; renderMessages then leaves the font's scale alone for that slot.
    message = SMessage();
    message.font = gTitleFont;
  }
}

void CGame::renderMessages() {
  float a, r, g, b;
  // The current drawing colour is saved and restored at the end, around the parser's rendering and
  // the box.
  CMini3D::getARGB(&a, &r, &g, &b);
  const SSafeArea safe = safeArea(*this);
  for (SMessage& message : messages) {
    // The negated test also skips a NaN time. Empty text is skipped as well.
    if (!(message.timeLeft > 0.0f) || !message.text[0]) continue;
    CTaggedTextParser parser;
    parser.setFont(message.font);
    parser.setColor(message.color);
    // Opacity falls during the last second: a message with 0.4 s left draws at 40%.
    parser.setOpacity(std::min(message.timeLeft, 1.0f));

    int alignX = message.alignX;
    float left, wrap;
    // A negative x ignores the slot's alignment and width: the text is centred in the safe area
    // and wraps at its full width.
    if (message.x < 0.0f) {
      alignX = eTextAlignX_Center;
      left = safe.left + 0.5f * safe.width;
      wrap = safe.width;
    } else {
      // x is on a 640-wide virtual screen scaled to the safe width. With left 32 and width 576, x
      // 320 lands at 32 + 288 = 320.
      left = safe.left + message.x * safe.width / 640.0f;
      const bool sized = message.width > 0.0f;
      // With no width of its own, left-aligned text may run to the safe area's right edge and
      // right-aligned text back to its left edge. Centred text gets the full safe width. A
      // positive message width overrides all three.
      if (alignX == eTextAlignX_Left)
        wrap = sized ? message.width : safe.left + safe.width - left;
      else if (alignX == eTextAlignX_Right)
        wrap = sized ? message.width : left - safe.left;
      else
        wrap = sized ? message.width : safe.width;
    }
    // y is on a 480-high virtual screen; a negative y places the top three quarters of the way
    // down the safe area.
    const float top = message.y < 0.0f ? safe.top + 0.75f * safe.height : safe.top + message.y * safe.height / 480.0f;

    const float fontScale = message.font ? message.font->scale : 1.0f;
    if (message.font) message.font->setScale(fontScale * message.scale);
    String error;
    // On a parse failure the error is ignored and nothing is drawn for this slot.
    if (parser.parse(message.text, int(wrap), error)) {
      parser.position(int(left), int(top), int(wrap), ETextAlignX(alignX), eTextAlignY_Top);
      if (message.background && parser.elements.n() > 0) {
        // Just the elements: a box grown from a fixed corner would stretch to
        // that corner whatever the text's place.
        const CTaggedTextElement& first = parser.elements[0];
        // Grows the bounding box of the laid-out elements, starting from the first one.
        float x1 = float(first.x), y1 = float(first.y), x2 = x1 + float(first.width), y2 = y1 + float(first.height);
        for (int i = 1; i < parser.elements.n(); ++i) {
          const CTaggedTextElement& e = parser.elements[i];
          x1 = std::min(x1, float(e.x));
          y1 = std::min(y1, float(e.y));
          x2 = std::max(x2, float(e.x + e.width));
          y2 = std::max(y2, float(e.y + e.height));
        }
        CHUDPoly box;
        box.x = x1 - 8.0f;
        box.y = y1 - 8.0f;
        box.width = x2 - x1 + 16.0f;
        box.height = y2 - y1 + 16.0f;
        // The box is black, with the message's alpha capped at 0x88. A message colour with alpha
        // 0xFF gives 0x88000000; one with alpha 0x40 gives 0x40000000.
        box.colour = std::min(message.color >> 24, 0x88u) << 24;
        box.draw(ePolyBlend_Alpha, 3);
      }
      parser.render();
      // The fonts batch their letters until the frame's later flush, which
      // comes after the in-game menu: the letters would land on the pause or
      // map screen while their box stays under it. They go out with their box.
      flushAllFonts();
    }
    if (message.font) message.font->setScale(fontScale);
  }
  // The base class's own messages are drawn only with debug screen prints on.
  if (sGVarGameDebugScreenPrints) CGameBase::renderMessages();
  CMini3D::setARGB(a, r, g, b);
}

// ---- screen fade ----------------------------------------------------------------------------

void CGame::processScreenFade() {
  const float dt = m_fFrameTime;
  // When the remaining time fits in this frame, the colour snaps to the target. This also covers a
  // zero time left, so the division below never divides by zero.
  if (fadeTimeLeft <= dt) {
    fadeCurrentColor = fadeTargetColor;
    fadeTimeLeft = 0.0f;
    return;
  }
  // Each byte moves the fraction dt/timeLeft of its remaining gap, which reaches the target
  // linearly when the time runs out. For example, from 0 to 255 over 1 s at dt 0.25: the first
  // frame gives 63 (truncated), the next t = 1/3 gives 127.
  const float t = dt / fadeTimeLeft;
  uint32_t result = 0;
  // The bytes go from shift 24 down to 0. Shift 24 is the byte renderScreenFade tests as the
  // fade's alpha.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const float current = float(fadeCurrentColor >> shift & 255) / 255.0f;
    const float target = float(fadeTargetColor >> shift & 255) / 255.0f;
    const int value = std::clamp(int((current + (target - current) * t) * 255.0f), 0, 255);
    result |= uint32_t(value) << shift;
  }
  fadeCurrentColor = result;
  fadeTimeLeft -= dt;
}

void CGame::renderScreenFade() {
  // Nothing is drawn while that top byte is zero.
  if (!(fadeCurrentColor >> 24)) return;
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  CHUDPoly quad;
  quad.x = x1;
  quad.y = y1;
  quad.width = x2 - x1;
  quad.height = y2 - y1;
  quad.colour = fadeCurrentColor;
  quad.draw(ePolyBlend_Alpha, 3);
}

void CGame::resetScreenFade() {
  fadeCurrentColor = fadeTargetColor = 0;
  fadeTimeLeft = 0.0f;
}

// ---- fonts ----------------------------------------------------------------------------------

CBitFont* CGame::loadFont(const char* name) {
  char fileName[300];
  std::snprintf(fileName, sizeof fileName, "%s.fnt", name);
  String error;
  CStrList warnings;
  CBitFont* font = CFontCache::load(fileName, error, warnings);
  // A missing font stops the program, so callers never see null.
  if (!font) GTFO("Could not load font %s.", fileName);
  font->setSpaceWidth(10);
  return font;
}

void CGame::initFonts() {
  // All seven font globals share the one loaded font, so killFonts releases just that single
  // reference.
  gTitleFont = gHudFont = gMediumFont = gSmallFont = gDebugFont = gMatrixFont = gEdFont = loadFont(kTitleFontName);
  FlashFonts::getInstance()->vLoadFonts();
}

void CGame::killFonts() {
  if (gTitleFont) CFontCache::removeReference(gTitleFont);
  gTitleFont = gHudFont = gMediumFont = gSmallFont = gDebugFont = gMatrixFont = gEdFont = nullptr;
  FlashFonts::getInstance()->vUnloadFonts();
}

// ---- lights ---------------------------------------------------------------------------------

void addLight(const CVector& position, float radius, const CVector& color, float intensity, float duration,
              float fadeIn, float fadeOut) {
  // Fades longer than the light's duration are rejected. With every slot busy the light is dropped
  // without notice.
  if (!gGame || fadeIn + fadeOut > duration) return;
  for (CGame::SLight& light : gGame->lights) {
    if (light.life > 0.0f) continue;
    light = CGame::SLight();
    light.position = position;
    light.extents = CVector(2.0f * radius, 2.0f * radius, 2.0f * radius);
    // Each component 0..255 truncated to a byte; out-of-range input keeps its low byte.
    const auto byte = [](float v) { return uint32_t(std::isfinite(v) ? int64_t(std::fmod(v, 4294967296.0f)) : 0) & 255u; };
    // Each component is cut to a byte: 300 gives 44, -1 gives 255 and NaN gives 0. x lands in bits
    // 16 to 23, y in 8 to 15 and z in 0 to 7.
    light.color = byte(color.x) << 16 | byte(color.y) << 8 | byte(color.z);
    light.intensity = intensity;
    light.duration = duration;
    light.fadeIn = fadeIn;
    light.fadeOut = fadeOut;
    light.life = duration;
    light.flags[0] = light.flags[1] = 1;
    return;
  }
}

float CGame::SLight::process(float dt) {
  // life counts down and clamps at zero. A light at zero submits nothing, and addLight treats its
  // slot as free.
  life = std::max(life - dt, 0.0f);
  if (!(life > 0.0f)) return 0.0f;
  const float elapsed = duration - life;
  float factor = 1.0f;
  // For example, with duration 2, fade in 0.5 and fade out 0.5, the factor is 0.5 at elapsed 0.25
  // and again at 0.25 s left, and 1 in between. addLight's check keeps the two fades from
  // overlapping.
  if (fadeIn != 0.0f && elapsed < fadeIn)
    factor = elapsed / fadeIn;
  else if (fadeOut != 0.0f && life < fadeOut)
    factor = life / fadeOut;
  CDynamicLightInfo info;
  info.lightType = ELightType(type);
  info.position = position;
  info.size = extents;
  info.orientation = orientation.extractPBH();
  info.rotation = orientation;
  info.color = color;
  info.intensity = intensity * factor;
  info.lightSetFlag = flags[0];
  info.lightActorFlag = flags[1];
  // The light reaches the queue for the next frame; info's memory is freed either way.
  if (gDynamicLightQueue) gDynamicLightQueue->addDynamicLightNextFrame(info);
  info.freeMemory();
  return factor;
}

// ---- overlay, meters, memory report ---------------------------------------------------------

void CGame::setOverlayEnable(bool enable) { gOverlay->enabled = enable; }

void CGame::renderPerformanceMeters() {
  // Level 1 draws the text lines (with debug screen prints on); level 2 adds the three bars.
  if (renderPerformanceMeterLevel < 1) return;
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  if (sGVarGameDebugScreenPrints && gDebugFont) {
    const float oldScale = gDebugFont->scale;
    gDebugFont->setScale(1.3f);
    const float x = x1 + float(getSafeAreaBorderX()), y = y1 + float(getSafeAreaBorderY());
    char line[256];
    std::snprintf(line, sizeof line, "Time: %.1fms (%.2f FPS)", m_fFrameTime * 1000.0f,
                  m_fFrameTime > 0.0f ? 1.0f / m_fFrameTime : 0.0f);
    gDebugFont->drawText(line, x, y, 0xFFFFFFFFu, 0xFF000000u);
    float px = 0.0f, py = 0.0f;
    const int port = getPlayerPhysicalControllerPort(0);
    // The port is range-checked before indexing gController; an invalid port leaves the pointer at
    // 0,0.
    if (port >= 0 && port < kMaxControllers) gController[port].getPointerXY(px, py);
    if (const CSongMoveBlockActor* song = wg_poSongMoveBlock)
      std::snprintf(line, sizeof line, "X:%3.0f Y:%3.0f Shake:%d T:%0.2f M:%d/%d B:%d/%d %6.4f beat:%+9.7f", px, py,
                    int(bGetShake(0)), song->songTimer, song->currentMeasure, song->beatsPerMeasure,
                    song->currentBeat, song->beatsPerMeasure, song->beatDuration, song->currentBeatTimer);
    else
      std::snprintf(line, sizeof line, "X:%3.0f Y:%3.0f Shake:%d", px, py, int(bGetShake(0)));
    gDebugFont->drawText(line, x, y + 16.0f, 0xFFFFFFFFu, 0xFF000000u);
    if (gMainView) {
      const CVector& at = gMainView->position;
      std::snprintf(line, sizeof line, "camera X:%3.0f Y:%3.0f Z:%3.0f", at.x, at.y, at.z);
      gDebugFont->drawText(line, x, y + 32.0f, 0xFFFFFFFFu, 0xFF000000u);
    }
    gDebugFont->setScale(oldScale);
  }
  if (renderPerformanceMeterLevel < 2) return;
  struct SMeter {
    float value, limit;
    const char* label;
  };
  char vertText[32], polyText[32];
  std::snprintf(vertText, sizeof vertText, "Vert: %d", int(CMini3D::stats.vertices));
  std::snprintf(polyText, sizeof polyText, "Poly: %d", int(CMini3D::stats.primitives));
  const SMeter meters[3] = {{m_fRealFrameTime, kMeterFrameTimeLimit, nullptr},
                            {float(CMini3D::stats.vertices), kMeterVertexLimit, vertText},
                            {float(CMini3D::stats.primitives), kMeterPolygonLimit, polyText}};
  // Three bars each take a third of the window width, inset 4 pixels a side. Each is 12 pixels
  // tall and sits 12 pixels above the bottom edge.
  const float third = (x2 - x1) / 3.0f;
  const int top = int(y2) - 24, bottom = int(y2) - 12;
  float a, r, g, b;
  CMini3D::getARGB(&a, &r, &g, &b);
  for (int i = 0; i < 3; ++i) {
    const int left = int(x1 + third * float(i)) + 4, right = int(x1 + third * float(i + 1)) - 4;
    CMini3D::setARGB(0xFF000000u);
    CMini3D::boxFill(left, top, right, bottom);
    // A value at half its limit fills half the bar. The fill colour switches to the over colour
    // once the value reaches the limit; the fill itself is capped at the bar's full width.
    const float fraction = std::clamp(meters[i].value / meters[i].limit, 0.0f, 1.0f);
    CMini3D::setARGB(meters[i].value < meters[i].limit ? kMeterUnderColour : kMeterOverColour);
    CMini3D::boxFill(left, top, left + int(fraction * float(right - left)), bottom);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::boxOutline(left, top, right, bottom);
    if (meters[i].label && gDebugFont) gDebugFont->drawText(meters[i].label, float(left), float(top - 14), 0xFFFFFFFFu, 0xFF000000u);
  }
  CMini3D::setARGB(a, r, g, b);
}

// ---- debug walks over the heroes ------------------------------------------------------------

namespace {

template <class TDraw>
void forEachCharacterHero(TDraw draw) {
  // Bounded by both the hero count and the list size; heroes that are not characters are skipped.
  for (int i = 0; i < gHeroCount && i < kMaxHeroes; ++i)
    if (auto* character = dynamic_cast<CCharacter*>(gHeroList[i])) draw(*character);
}

}  // namespace

void CGame::addCharacterAniDebugToDisplayList(CDisplayList& list) {
  forEachCharacterHero([&](CCharacter& c) { c.addDebugAniToDisplayList(list); });
}

void CGame::addCharacterDebugToDisplayList(CDisplayList& list) {
  forEachCharacterHero([&](CCharacter& c) { c.addDebugToDisplayList(list); });
}

void CGame::addCharacterAIDebugToDisplayList(CDisplayList& list) {
  forEachCharacterHero([&](CCharacter& c) { c.addAIDebugToDisplayList(list); });
}

void CGame::getMemoryUsageReport(COutStream& out, bool detail) {
  static const char kStars[] = "****************************************************";
  // 52 stars plus the terminator.
  static_assert(sizeof kStars == 53);
  out.printf("%s\n\n%s\n\n%s\n", kStars, detail ? " Memory usage detail" : " Memory usage summary", kStars);
  CGameBase::getMemoryUsageReport(out, detail);
}
