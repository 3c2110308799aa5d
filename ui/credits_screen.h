#pragma once
// The credits: the credits video full screen, with the HOME menu blocked and
// the adventure cursor hidden. Back returns to the parent (the options
// screen) over the menu background video; the video's end leaves for the
// front end.

#include "ui/front_end_screen.h"

class CreditsScreen : public FlashScreenBase {
public:
  explicit CreditsScreen(FlashScreenContainerBase* container = nullptr);
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  virtual void vRendererFinished() {}
};

// The credits' tweak values; the credits are a video, so nothing reads them.
class CCreditsRenderer {
public:
  static void vInitTweaks();   // "Speed", "TextScale_Header", "TextScale_Name" in "Credits"
};

extern float sGVar_fSpeed;
extern float sGVar_fTextScale_Header;
extern float sGVar_fTextScale_Name;
