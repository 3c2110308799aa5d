/*
 * Shows the strap reminder images full screen with fades, and lets a button press skip them.
 * renderWiiStrapScreens loads one or two textures for the console language and times each showing
 * with engine ticks. Every frame goes through drawFrame, then the loop sleeps, polls the controls
 * and adds the elapsed ticks. At the end it frees the textures and restores the vertical filter
 * and the HOME menu state. The HOME data preload runs once, early in a showing, or at the end if
 * it never ran.
 */
#include "platform/strap_screen.h"

#include <cstdio>

#include "core/engine_globals.h"
#include "host/gx/gx.h"
#include "host/settings/sc_settings.h"
#include "platform/controls.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "core/thread.h"

void (*gStrapFrameHook)(const char* image, float opacity) = nullptr;

namespace {

// Rows are indexed by console language; the Dutch row reuses the English second image.
const char* const kStrapImages[7][2] = {
    {"wii_strap_a_jp.tga", "wii_strap_b_jp.tga"},    {"wii_strap_a_en.tga", "wii_strap_b_en.tga"},
    {"wii_strap_a_de.tga", "wii_strap_b_de.tga"},    {"wii_strap_a_fr.tga", "wii_strap_b_fr.tga"},
    {"wii_strap_a_es.tga", "wii_strap_b_es.tga"},    {"wii_strap_a_it.tga", "wii_strap_b_it.tga"},
    {"wii_strap_a_dutch.tga", "wii_strap_b_en.tga"},
};

constexpr float kFadeSeconds = 0.5f;
constexpr float kSkipAfterSeconds = 1.5f;
constexpr double kFrameSleepSeconds = 0.02;

struct SStrapView {
  float u0, u1;
};

// Keeps the render mode's anti-aliasing, sample pattern and vertical filter weights, changing only
// the switch; does nothing before the back end is up.
void setVerticalFilter(bool on) {
  if (!rendgcInitialized) return;
  GXRenderModeObj* mode = getGXRenderModeObj();
  if (!mode) return;
  GXSetCopyFilter(mode->aa != 0, mode->sample_pattern, on, mode->vfilter);
}

void drawFrame(CTexture* image, const char* name, const SStrapView& view, float opacity) {
  if (opacity < 0.0f) opacity = 0.0f;
  if (opacity > 1.0f) opacity = 1.0f;
  if (gStrapFrameHook) gStrapFrameHook(name, opacity);
  if (!rendgcInitialized) return;  // no screen yet: the timing still runs
  APIDLLbeginScene();
  APIDLLsetViewport(0, 0, PIXX, PIXY);
  APIDLLclear(3, 0xFF000000u);
  APIDLLsetOpacity(opacity);
  if (image && opacity > 0.0f)
    drawScreenImage(image, 0.0f, 0.0f, float(PIXX), float(PIXY), view.u0, 0.0f, view.u1, 0.9375f,
                    (uint32_t(opacity * 255.0f + 0.5f) << 24) | 0xFFFFFFu);
  APIDLLendScene();
  APIDLLtoggle();
}

// Ticks over 1,179,648, so 589,824 ticks is 0.5 s.
float seconds(unsigned ticks) { return float(ticks) / float(kStrapTicksPerSecond); }

}  // namespace

const char* strapImageName(int language, int which) {
  // Out-of-range languages fall back to row 1; any non-zero `which` picks the second image.
  if (language < 0 || language > 6) language = 1;
  return kStrapImages[language][which ? 1 : 0];
}

void renderWiiStrapScreens(const char* directory, bool secondImage, bool preloadHomeData) {
  const bool homeWasAllowed = wiiGetHomeMenuEnabled();
  if (homeWasAllowed) wiiProhibitHomeMenu();
  setVerticalFilter(false);

  const int language = SCGetLanguage();
  char names[2][160];
  CTexture* images[2];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(names[i], sizeof names[i], "%s%s", directory ? directory : "", strapImageName(language, i));
    images[i] = loadScreenTexture(names[i]);
  }
  const int w = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 854 : PIXX;
  // A band of width w centred in the 1,024-wide texture: for w 854 the band starts at 170 / 2048,
  // about 0.083, and ends near 0.917.
  const SStrapView view = {float(1024 - w) / 2048.0f, 1.0f - float(1024 - w) / 2048.0f};

  bool preloadPending = preloadHomeData;
  const int imageCount = secondImage ? 2 : 1;
  const int showings = imageCount * 2;
  unsigned total = 0;
  bool skipped = false;
  for (int showing = 0; showing < showings && !skipped; ++showing) {
    const int pass = showing / imageCount, index = showing % imageCount;
    // With two images, showings 1 and 2 (index + pass == 1) last 5.0 s and showings 0 and 3 last
    // 5.5 s.
    const float length = imageCount == 1 ? 10.5f : (index + pass == 1 ? 5.0f : 5.5f);
    unsigned shown = 0;
    unsigned last = getTime();
    while (seconds(shown) < length) {
      float opacity = 1.0f;
      // Only the first showing fades in and only the last fades out, each over 0.5 s.
      if (showing == 0 && seconds(shown) < kFadeSeconds) opacity = 2.0f * seconds(shown);
      if (showing == showings - 1 && length - seconds(shown) < kFadeSeconds) opacity = 2.0f * (length - seconds(shown));
      drawFrame(images[index], names[index], view, opacity);
      if (preloadPending && seconds(shown) > kSkipAfterSeconds) {
        wiiPreloadHomeButtonData();
        preloadPending = false;
        last = getTime();  // the load does not count as time shown
      }
      sleepThread(kFrameSleepSeconds);
      const unsigned now = getTime();
      shown += now - last;
      total += now - last;
      last = now;
      // Polls unless something already polled this frame, then clears the flag for the next
      // frame's check.
      if (!bPollControlsCalled) pollControls();
      bPollControlsCalled = 0;
      if (imageCount == 1)
        for (SController& c : gController) c.buttonLatch[7] = c.buttonLatch[8] = 0;  // Nunchuk Z and C
      // A skip needs more than 1.5 s in all and full opacity, so no skip happens during a fade.
      if (wasAnyButtonPressedOnAnyController(nullptr) && seconds(total) > kSkipAfterSeconds && opacity == 1.0f) {
        // Fade the current image out from full at 2 per second.
        float fade = 1.0f;
        unsigned fadeLast = getTime();
        while (fade > 0.0f) {
          drawFrame(images[index], names[index], view, fade);
          sleepThread(kFrameSleepSeconds);
          const unsigned now2 = getTime();
          fade -= 2.0f * seconds(now2 - fadeLast);
          fadeLast = now2;
        }
        skipped = true;
        break;
      }
      if (rendgcInitialized) APIDLLsetOpacity(1.0f);
    }
  }
  drawFrame(nullptr, nullptr, view, 0.0f);
  if (rendgcInitialized) APIDLLtoggle();
  for (int i = 0; i < 2; ++i) removeScreenTexture(names[i]);
  setVerticalFilter(true);
  // Covers a run that ended before any showing passed 1.5 s.
  if (preloadPending) wiiPreloadHomeButtonData();
  if (homeWasAllowed) wiiEnableHomeMenu();
}
