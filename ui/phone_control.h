#pragma once
// PhoneControl: the player's phone on the HUD. A script's ring slides it in
// ringing (after any conversation, and once the script shows the HUD); the
// player may select it, which pauses the game and opens the pause menu
// through the HUD container. Adventure levels only.
//
// Phone states: 0 hidden -> (ring) 3 requested -> 2 ringing -> ("phone_intro_over")
// 1 shown -> (0.5 s, or selected) 0. A conversation sends a visible phone
// back to 3; a pause hides it unless a dialog box caused the pause.

#include <cstdint>

#include "ui/flash_hud_container.h"

class PhoneControl : public FlashControlBase {
public:
  static constexpr float kShownSeconds = 0.5f;
  static constexpr float kRumbleSeconds = 0.5f;

  PhoneControl();
  void vControlLoaded(const GFxValue& clip) override;
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vResetValues() override;

  int32_t m_nPhoneState;   // 0 hidden, 1 shown, 2 ringing, 3 ring requested
  float m_fShownTime;      // seconds in state 1
  bool m_bSelected;        // selected during the current ring
};
