/*
 * Keeps up to 20 named frame events in a fixed array and applies them to the video player last
 * passed to processEvents. add fills the first free record, and processEvents redirects playback
 * at end frames. gotoEvent reuses the stored player, so it does nothing until processEvents has
 * run once with a non-null player.
 */
#include "cast/video_playback_control.h"

#include <cstring>

#include "platform/video_player.h"

void CVideoPlaybackControl::resetEvents() {
  // Zeroing makes every record eFree, because eFree is 0.
  std::memset(events, 0, sizeof events);
  player = nullptr;
}

int CVideoPlaybackControl::add(int firstFrame, int endFrame, int gotoFrame, int type, const char* name) {
  for (int i = 0; i < kMaxEvents; ++i) {
    SEvent& event = events[i];
    if (event.type != eFree) continue;
    event.endFrame = endFrame;
    event.firstFrame = firstFrame;
    event.gotoFrame = gotoFrame;
    event.type = type;
    std::memset(event.name, 0, sizeof event.name);
    // The name was zeroed first, so a name under 32 bytes ends terminated; a longer one is cut to
    // 32 bytes with no terminator.
    if (name) std::memcpy(event.name, name, strnlen(name, kNameBytes));
    return i;
  }
  return -1;
}

int CVideoPlaybackControl::addLoopEvent(int firstFrame, int endFrame, const char* name) {
  return add(firstFrame, endFrame, firstFrame, eLoop, name);
}

int CVideoPlaybackControl::addTransitionEvent(int firstFrame, int endFrame, int gotoFrame, const char* name) {
  return add(firstFrame, endFrame, gotoFrame, eTransition, name);
}

void CVideoPlaybackControl::processEvents(CVideoPlayer* videoPlayer) {
  if (!videoPlayer) return;
  player = videoPlayer;
  const int64_t frame = videoPlayer->getFrame();
  for (const SEvent& event : events)
    if (event.type != eFree && event.endFrame == frame) {
      videoPlayer->setFrame(unsigned(event.gotoFrame));
      return;
    }
}

void CVideoPlaybackControl::gotoEvent(const char* name) {
  if (!name || !player) return;
  for (const SEvent& event : events)
    if (event.type != eFree && std::strncmp(event.name, name, kNameBytes) == 0) {
      player->setFrame(unsigned(event.firstFrame));
      return;
    }
}
