// The game object's state the cast and the screens share: construction, the
// control instances and shake detection, the message slots, the fonts' scale,
// the full-screen video request, and the free functions behind the script
// natives that set it.

#include "cast/game_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cast/game_tweaks.h"
#include "cast/ui_localization.h"
#include "core/engine_globals.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "platform/video_player.h"
#include "render/font.h"

CGameState* gGameState = nullptr;

bool bShakeFrames[kShakeFrames] = {};
int nShakeFramesIndex = 0;
int nShakeFramesIndexCount = 0;

CGameState::CGameState() {
  gGameState = this;
  for (int i = 0; i < kMaxPlayers; ++i) controlInstances[i].port = i;   // player i on port i
}

CGameState::~CGameState() {
  if (gGameState == this) gGameState = nullptr;
}

bool bIsNorthAmericanBuild() { return gGameState && gGameState->northAmericanBuild; }

void allowPlayerControls(bool allow) {
  if (gGameState) gGameState->playerControlsAllowed = allow;
}

SControlInstance* CGameState::controlInstance(int player) {
  return player >= 0 && player < kMaxPlayers ? &controlInstances[player] : nullptr;
}

// ---- shake ----------------------------------------------------------------------------------

bool CGameState::bGetShake(int player) {
  float motion = 0.0f;
  if (const SControlInstance* instance = controlInstance(player))
    if (instance->port >= 0 && instance->port < kMaxControllers) motion = gController[instance->port].axes[kShakeAxis];
  bShakeFrames[nShakeFramesIndex] = std::fabs(motion) >= sGVar_fShakeThreshold;
  nShakeFramesIndex = (nShakeFramesIndex + 1) % kShakeFrames;
  if (nShakeFramesIndexCount < kShakeFrames) ++nShakeFramesIndexCount;
  int judged = sGVar_nShakeFramesFilter < nShakeFramesIndexCount ? sGVar_nShakeFramesFilter : nShakeFramesIndexCount;
  if (judged > kShakeFrames) judged = kShakeFrames;
  for (int i = 1; i <= judged; ++i)
    if (!bShakeFrames[(nShakeFramesIndex - i + kShakeFrames) % kShakeFrames]) return false;
  return true;
}

// ---- screen fade ----------------------------------------------------------------------------

namespace {

// A colour channel as a whole number 0..255 (range already checked).
uint32_t channel(float value) { return uint32_t(int(value)); }

}  // namespace

void fade(float alpha, float red, float green, float blue, float duration) {
  for (float value : {alpha, red, green, blue})
    if (!(value >= 0.0f && value <= 255.0f)) return;
  if (!(duration >= 0.0f) || !gGameState) return;
  gGameState->fadeTargetColor = channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
  gGameState->fadeTimeLeft = duration;
}

// ---- messages -------------------------------------------------------------------------------

void CGameState::displayMessage(const char* text, float duration, int slot, float x, float y, int alignX, bool background,
                                uint32_t color, CBitFont* font, float scale) {
  if (slot < 0 || slot >= kMessageSlots) slot = 0;
  SMessage& message = messages[slot];
  if (!text || !text[0]) {
    message.timeLeft = 0.0f;
    return;
  }
  message.color = color;
  message.scale = scale;
  message.x = x;
  message.y = y;
  message.alignX = alignX;
  message.background = background;
  message.font = font ? font : gMediumFont;
  String localized;
  if (text[0] == '$') {
    // The look-up answers the key itself when it knows no text for it.
    localized = UILocalization::getInstance()->szGetLocalizedString(text + 1);
    if (localized[0] && std::strcmp(localized, text + 1) != 0) text = localized;
  }
  message.timeLeft = duration < 0.0f ? float(int(std::strlen(text)) / 20 + 1) : duration;
  std::snprintf(message.text, sizeof message.text, "%s", text);
}

void CGameState::displayHudMessage(const char* text, float duration) {
  // The callers repeat it every frame while it applies: the slot's clock
  // starts again each time, and the text fades once they stop.
  if (!text) return;
  displayMessage(text, duration, kMessageSlots - 1, -1.0f, -1.0f, eTextAlignX_Center, true, 0xFFFFFFFFu, nullptr, 1.0f);
}

// ---- fonts ----------------------------------------------------------------------------------

void CGameState::cacheFonts() {
  bFontsCached = false;
  if (gTitleFont) gTitleFont->cacheUngracefully();
  scaleFontsToScreenResolution();
  bFontsCached = true;
}

void CGameState::scaleFontsToScreenResolution() {
  gFontScale = std::min(float(PIXX) / 640.0f, float(PIXY) / 360.0f);
  if (gTitleFont) gTitleFont->setScale(gFontScale);
}

// ---- videos -----------------------------------------------------------------------------------

void CGameState::vPlayVideo(const char* name, bool loop) {
  std::snprintf(m_szPlayingVideo, sizeof m_szPlayingVideo, "%s", name ? name : "");
  m_bPlayingVideoLoops = loop;
  if (!vidPlayer || !name || !name[0]) return;
  if (vidPlayer->isOpen()) vidPlayer->close(false);
  // The player finds the disc's file for the name (a stand-in video may sit
  // under another extension). A video it cannot open is left quietly, its
  // name forgotten so that the disc-error screens do not try to reopen it.
  String error;
  CStrList warnings;
  if (!vidPlayer->open(name, error, warnings, false, 0)) {
    vidPlayer->close(true);
    return;
  }
  vidPlayer->setLooping(loop);
  gbVideoIsLooping = loop;
}

void CGameState::vStopVideo() {
  m_szPlayingVideo[0] = '\0';
  if (vidPlayer && vidPlayer->isOpen()) vidPlayer->close(false);
}
