#pragma once
// ConversationControl: the HUD control that shows a running conversation:
// the spoken line or the player's options, the two speakers' portraits, a
// thought bubble and a help text. It polls the conversation controller each
// frame and rebuilds its display whenever the current node changes; clicks
// and option choices answer through the controller. Adventure levels only.

#include <cstdint>

#include "core/str_list.h"
#include "ui/flash_hud_container.h"

class CConversationNodeBase;

class ConversationControl : public FlashControlBase {
public:
  static constexpr int kOptionTextLimit = 50;     // characters; longer only gives a debug line
  static constexpr int kBodyTextLimit = 1260;

  ConversationControl();
  ~ConversationControl() override;
  void vControlLoaded(const GFxValue& clip) override;   // also "m_nDefaultSelection" = 0
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float seconds) override;
  void vReleaseControl() override;   // resets the fields below; the clip stays until loaded again
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vResetValues() override;

  void vSetupConversation();
  void vUpdateSpeakerIcons(int side, const char* imageOverride);

  int32_t m_nDisplayState;                  // 1 a non-player line, 2 a player line, 3 options
  int32_t m_nShown;                         // 0 hidden, 1 shown (intro played)
  CConversationNodeBase* m_poShownNode;     // the controller's node the display was built for
  bool m_bOutroPlaying;
  bool m_bTextReady;                        // the movie finished the text intro of this display
  int32_t m_nFocusedOption;                 // -1 none
  CStrList m_oUnused;

private:
  void resetFields();
};
