// The game base's full-screen videos: the queue that scripts and the game
// fill, its playback between game phases, one video's playback loop and the
// skip controls.
//
// A video that does not open is retried only while the disc drive reports a
// problem (the player must never skip a video because the disc was out); a
// present file that keeps failing with a healthy drive is given up after
// kMaxQuietVideoOpenRetries more tries, and a missing file at once.

#include <cstdio>
#include <cstring>

#include "core/async_load_manager.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "host/disc/dvd.h"
#include "host/vi/vi.h"
#include "core/disc_read.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "platform/sound_engine.h"
#include "core/thread.h"
#include "platform/video_player.h"
#include "render/mini3d.h"



namespace {

constexpr double kVideoRetrySleep = 0.0166;   // seconds
constexpr int kMaxQuietVideoOpenRetries = 3;

// The skip controls, in the order they are tested. A control number names
// button latch (number - 100) of the controller record.
constexpr int kVideoSkipControls[] = {107, 131, 134, 108, 132, 133, 125, 126, 135};
constexpr int kFirstButtonControl = 100;

bool stopRequested() { return gtfoCalled != 0 || gQuitFlag.load(); }

// The drive statuses of a disc problem: fatal error, no disc, cover open,
// wrong disc, unreadable disc.
bool driveReportsDiscProblem() {
  switch (DVDGetDriveStatus()) {
    case -1:
    case 4:
    case 5:
    case 6:
    case 11:
      return true;
    default:
      return false;
  }
}

// The whole screen as the window, cleared, presented: twice, with the
// display blanked meanwhile.
void presentBlackFrames() {
  VISetBlack(true);
  for (int i = 0; i < 2; ++i) {
    CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
    CMini3D::clear(1);
    CMini3D::toggle();
  }
  VISetBlack(false);
}

}  // namespace

void CGameBase::queueVideo(const char* name, uint32_t flags) {
  if (videoQueueCount >= kMaxQueuedVideos) GTFO("CGame::queueVideo - too many");
  char base[kPathComponentSize] = {};
  splitFilename(name ? name : "", nullptr, nullptr, base, nullptr);
  SQueuedVideo& entry = videoQueue[videoQueueCount++];
  // A longer name is cut to fit the entry.
  std::snprintf(entry.fileName, sizeof entry.fileName, "video\\%.*s", int(sizeof entry.fileName) - 7, base);
  entry.flags = flags;
}

void CGameBase::queueCredits() { queueVideo("credits", 1); }

void CGameBase::playQueuedVideos(bool keepMusicStopped, bool manageSound, bool loop, uint32_t flags) {
  if (videoQueueCount == 0) return;
  CSoundEngineBase* sound = manageSound ? gSoundBase : nullptr;
  if (sound) {
    sound->stopMusic();
    sound->stopAmbience();
    sound->pause(true, true);
  }
  bool musicOff = false;
  for (int i = 0; i < videoQueueCount && !stopRequested(); ++i) {
    const SQueuedVideo& video = videoQueue[i];
    if (sound) {
      if ((video.flags & 1) && !musicOff) {
        sound->disableBackgroundMusic();
        musicOff = true;
      } else if (!(video.flags & 1) && musicOff) {
        sound->enableBackgroundMusic();
        musicOff = false;
      }
    }
    int quietRetries = 0;
    while (!playVideo(video.fileName, loop, flags)) {
      readDVDAndCheckStatus();
      pollDVDStatus();
      idleCheck();
      if (stopRequested()) break;
      if (!driveReportsDiscProblem()) {
        SFileInfo info;
        info.setName(nullptr, FastString("%s.bik", video.fileName));
        if (!getFileInfo(&info)) break;   // missing: the next video
        if (++quietRetries > kMaxQuietVideoOpenRetries) {
          redText("GENERAL", "Video '%s' does not open; skipped", video.fileName);
          break;
        }
      }
      sleepThread(kVideoRetrySleep);
    }
  }
  if (sound) {
    if (gAsyncLoadManager) gAsyncLoadManager->process();
    sound->process(0.0f);
    if (!keepMusicStopped) {
      sound->startMusic();
      sound->startAmbience();
      sound->pause(false, true);
    }
    if (musicOff) sound->enableBackgroundMusic();
  }
  CMini3D::invalidateAllTextureStages();
  videoQueueCount = 0;
  m_fVideoExitInputDelay = 0.0f;
}

bool CGameBase::playVideo(const char* path, bool loop, uint32_t flags) {
  presentBlackFrames();
  CVideoPlayer* player = vidPlayer;
  if (!player) return false;
  String error;
  CStrList warnings;
  if (!player->open(path, error, warnings, loop, flags)) return false;
  player->setLooping(loop);
  player->setExitInputDelay(getVideoExitInputDelay());
  while (!stopRequested()) {
    processPlayVideo(player);
    pollDVDStatus();
    bool draw = player->isPaused();
    if (!draw) {
      const int result = player->process();
      if (result == 0) break;
      draw = result == 1;
    }
    if (draw) {
      CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
      CMini3D::invalidateAllTextureStages();
      if (player->isPaused()) CMini3D::clear(1);
      else player->render();
      wiiHandleHomeButton(false, nullptr, nullptr);
      CMini3D::toggle();
    } else {
      idleCheck();
    }
    sleepThread(kVideoRetrySleep);
  }
  wiiResetHomeButtonIcon();
  player->close(false);
  presentBlackFrames();
  return true;
}

bool CGameBase::checkForExitVideo() {
  for (SController& controller : gController) {
    for (int control : kVideoSkipControls) {
      int& latch = controller.buttonLatch[control - kFirstButtonControl];
      const bool pressed = latch != 0;
      latch = 0;
      if (pressed) return true;
    }
  }
  return false;
}
