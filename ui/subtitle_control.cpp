// The HUD's subtitles.
#include "ui/subtitle_control.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "cast/save_data.h"
#include "platform/sound_handle.h"
#include "ui/flash_utils.h"
#include "ui/hud_control_internal.h"
#include "ui/inventory_control.h"

namespace {

// Without slot options, subtitles count as off and subtitle events are dropped.
bool subtitlesOn() { return gSlotOptions && gSlotOptions->m_bShowSubtitles; }

}  // namespace

SubtitleControl::SubtitleControl() { vInitValues("SubtitleControl.swf", true); }

SubtitleControl::~SubtitleControl() {}

// Each later entry is shifted down one place and the count drops by one. An empty queue is left as
// it is.
void SubtitleControl::removeFirst() {
  const int count = m_oQueue.n();
  if (count == 0) return;
  for (int i = 1; i < count; ++i) m_oQueue[i - 1] = m_oQueue[i];
  m_oQueue.n(count - 1);
}

void SubtitleControl::vHandleEvent(const FlashEvent& event) {
  // Entry states: -1 queued, 1 intro playing, 2 on screen counting down, 3 outro playing.
  if (event.m_eType == eFlashEvent_Subtitle && subtitlesOn()) {
    SSubtitleTextEntry& added = m_oQueue.add();
    added.nState = -1;
    std::snprintf(added.szTag, sizeof added.szTag, "%s", event.m_apData[0] ? static_cast<const char*>(event.m_apData[0]) : "");
    added.fTime = 0.0f;
    added.pVoice = static_cast<HSoundInstance*>(event.m_apData[9]);
    // Into an empty queue the new line becomes the head and is shown at once, untrimmed.
    if (m_oQueue.n() == 1) {
      const String text = szLocalize(m_oQueue[0].szTag);
      const char* t = text;
      bInvokeMethod(m_clip, "vSetText", nullptr, "%s", t ? t : "");
      m_oQueue[0].nState = 1;
      bInvokeMethod(m_clip, "vPlayTextIntro", nullptr, "%b", 0);
    } else {
      // A later line is localised, cut to kMaxTextCharacters and trimmed of spaces. For example, "
      // Hi  " gives first 2 and last 3, so substr(2, 2) is "Hi". A blank result changes nothing on
      // screen and stays queued with state -1.
      const String localised = szLocalize(added.szTag);
      const char* l = localised;
      std::string text(l ? l : "", 0, kMaxTextCharacters);
      const size_t first = text.find_first_not_of(' ');
      text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
      if (!text.empty()) {
        // The new line replaces the one on screen without its outro.
        const SSubtitleTextEntry newest = m_oQueue[m_oQueue.n() - 1];
        m_oQueue.n(1);
        m_oQueue[0] = newest;
        bInvokeMethod(m_clip, "vSetText", nullptr, "%s", text.c_str());
        m_oQueue[0].nState = 1;
        bInvokeMethod(m_clip, "vPlayTextIntro", nullptr, "%b", 0);
      }
    }
  }
  FlashControlBase::vHandleEvent(event);
}

void SubtitleControl::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                     unsigned argCount) {
  // Callbacks always act on the head entry.
  if (!command || m_oQueue.n() == 0) return;
  SSubtitleTextEntry& first = m_oQueue[0];
  if (std::strcmp(command, "subtitle_text_intro_over") == 0) {
    // The display time is the voice's length. It falls back to 1 second when there is no voice or
    // its length is zero. State 2 starts the countdown in vUpdate.
    first.fTime = first.pVoice ? first.pVoice->getLengthInSeconds() : 0.0f;
    if (first.fTime == 0.0f) first.fTime = 1.0f;
    first.nState = 2;
  } else if (std::strcmp(command, "subtitle_text_outro_over") == 0) {
    // The head is removed only if its outro was started, that is, in state 3.
    if (first.nState == 3) removeFirst();
  }
}

void SubtitleControl::vUpdate(float seconds) {
  if (!m_clip.IsDisplayObject()) return;
  // Subtitles move to the top during a conversation, while the bag is open or examining (states 2
  // and 3), or when the song move block asks. The movie is called only on a change.
  const bool top = (gConversationController && gConversationController->isConversationActive()) ||
                   gInventoryState == 2 || gInventoryState == 3 ||
                   (wg_poSongMoveBlock && wg_poSongMoveBlock->m_bSubtitlesOnTop);
  if (top != m_bAlignedToTop) {
    bInvokeMethod(m_clip, top ? "vAlignToTop" : "vAlignToBottom", nullptr, "");
    m_bAlignedToTop = top;
  }
  if (m_oQueue.n() == 0 || m_oQueue[0].nState != 2) return;
  SSubtitleTextEntry& first = m_oQueue[0];
  first.fTime -= seconds;
  // A voice that has stopped ends the countdown at once.
  if (first.pVoice && !first.pVoice->isPlaying()) first.fTime = 0.0f;
  if (first.fTime <= 0.0f) {
    first.nState = 3;
    bInvokeMethod(m_clip, "vPlayTextOutro", nullptr, "");
  }
}

void SubtitleControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
  // After a reload the head goes straight to state 2 with intro argument 1, so its remaining fTime
  // keeps counting.
  if (m_bReleased && m_oQueue.n() > 0) {
    const String text = szLocalize(m_oQueue[0].szTag);
    const char* t = text;
    bInvokeMethod(m_clip, "vSetText", nullptr, "%s", t ? t : "");
    m_oQueue[0].nState = 2;
    bInvokeMethod(m_clip, "vPlayTextIntro", nullptr, "%b", 1);
  }
  bInvokeMethod(m_clip, "vAlignToBottom", nullptr, "");
  m_bAlignedToTop = false;
}

void SubtitleControl::vReleaseControl() {
  // A head already in its outro is dropped rather than shown again when the movie reloads.
  if (m_oQueue.n() > 0 && m_oQueue[0].nState == 3) removeFirst();
  FlashControlBase::vReleaseControl();
}

void SubtitleControl::vResetValues() {
  vReleaseControl();
  m_oQueue.n(0);
  // After the release, the queue is emptied and allocate(0) is called on it.
  m_oQueue.allocate(0);
  m_bAlignedToTop = false;
  FlashControlBase::vResetValues();
}
