// not yet built: the video queue, video playback, the cinematic control and
// the screen overlays of the game base (videos, letterbox, safe area,
// skipping cinematics). Until they land videos are not queued or played,
// no cinematic runs and nothing is drawn over the frame.
#include "framework/game_base.h"

void CGameBase::queueVideo(const char*, unsigned int) {}
bool CGameBase::playQueuedVideos(bool, bool, bool, unsigned int) { return true; }
bool CGameBase::playVideo(const char*, bool, unsigned int) { return false; }
bool CGameBase::checkForExitVideo() { return false; }
void CGameBase::queueCredits() {}
void CGameBase::setLetterboxMode(int mode) { letterboxMode = mode; }
void CGameBase::renderLetterbox() {}
void CGameBase::renderSafeArea() {}
bool CGameBase::canSkipCinematic() { return false; }
void CGameBase::skipCinematic() {}
void CGameBase::playCinemat(CCinemat*) {}
void CGameBase::stopCinemat(CCinemat*) {}
void CGameBase::processCinemats(float) {}
