#pragma once
// SubtitleControl: the subtitle of the voice line being spoken. A line is
// queued by eFlashEvent_Subtitle (its text tag and voice), shown for the
// voice's length (at least while it plays, 1 s without a voice) and faded
// out; a newer line whose text is not empty replaces it at once. The text
// sits at the top while a conversation, the open inventory or the song block
// takes the bottom. Nothing happens while the show-subtitles option is off.
//
// The first entry of the queue is the line on screen; later entries are
// lines whose text was empty, never shown and dropped by the next line.

#include <cstdint>

#include "core/qlarray.h"
#include "ui/flash_hud_container.h"

class HSoundInstance;

struct SSubtitleTextEntry {
  static constexpr int kTagBytes = 256;   // 255 characters and the terminator
  int32_t nState;          // -1 queued, 1 intro playing, 2 on screen and timing, 3 outro playing
  char szTag[kTagBytes];   // the entry's own copy: the sender's text may be gone after the event
  float fTime;             // seconds left on screen; 0 while queued
  HSoundInstance* pVoice;  // the sender's voice instance; may be null
};

class SubtitleControl : public FlashControlBase {
public:
  static constexpr int kMaxTextCharacters = 255;

  SubtitleControl();
  ~SubtitleControl() override;
  void vControlLoaded(const GFxValue& clip) override;
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float seconds) override;
  void vReleaseControl() override;   // drops a line in its outro
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vResetValues() override;

  Array<SSubtitleTextEntry> m_oQueue{0, INT32_MAX};
  bool m_bAlignedToTop = false;

private:
  void removeFirst();
};
