#pragma once
// The in-game pause screen, a page of the cast's social-network statuses:
// nine cast members with status, mood, emoticon and side-quest state, and
// the player's token count. Choosing a member shows that status and marks it
// seen; unseen statuses are flagged new. PLUS (or B, released) closes the
// screen; MINUS asks whether to quit to the main menu.

#include <cstdint>

#include "ui/front_end_screen.h"

struct SFlurbEntry {
  int32_t m_nId;
  char m_szNameTag[128];
  char m_szStatusText[256];        // localised
  char m_szQuestStatusName[256];
  char m_szMoodText[128];          // localised
  char m_szEmoticonName[128];
};

class FlurbScreen : public FlashScreenBase {
public:
  static constexpr int kEntries = 9;
  static constexpr int kOwnEntry = 4;       // the player's own character
  static constexpr int kPlusButton = 4;     // the Remote's PLUS latch
  static constexpr int kMinusButton = 5;    // the Remote's MINUS latch

  explicit FlurbScreen(FlashScreenContainerBase* container = nullptr);
  ~FlurbScreen() override;
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vResetValues() override;
  virtual void vHandleInputResult();
  virtual void vHandleDlgResult_Quit(int code);
  virtual void vHandleDlgResult_Restart(int code);

  static int nGetEntrySpeaker(int entry);           // EConversationSpeaker; -1 outside 0..8
  static const char* szGetEmoticonFrameLabel(int emoticon);   // "" outside the enum
  static const char* szGetEmoticonMoodTag(int emoticon);      // "" outside the enum
  static const char* szGetQuestStatusLabel(int status);       // "" outside the enum
  // Some text of the seen-status list contains the tag (any case).
  static bool bStatusSeen(const char* tag);

  bool m_bCloseRequest = false;
  bool m_bRestartRequest = false;
  bool m_bQuitRequest = false;
  SFlurbEntry m_aEntries[kEntries];

  GFxValue m_list;

private:
  void fillEntry(int entry);
  void showEntry(int entry);
  void comeBack();
};
