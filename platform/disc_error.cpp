/*
 * Shows the disc-error screens and holds the game until the drive recovers. checkDVDStatusCode is
 * given a drive or read status, and for the screen statuses it pauses sound and the global movie.
 * It then loops: insert-disc and unreadable statuses go to wiiDVDRetry, which redraws the
 * localized message each pass until the watched status changes, and the fatal status goes to
 * reportError. Once no screen is left, resumeAfterScreens restarts sound and reopens the videos,
 * retrying while the drive is busy. wiiDVDRetry also borrows the HOME icon state and puts it back
 * when it returns.
 */
#include "platform/disc_error.h"

#include <cstdio>
#include <new>

#include "actors/video_gizmo.h"
#include "core/frame_times.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/message_table.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "host/disc/dvd.h"
#include "host/video/bink.h"
#include "core/disc_read.h"
#include "platform/home_menu.h"
#include "core/platform_startup.h"
#include "platform/program_entry.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "platform/sound_engine.h"
#include "platform/system_font.h"
#include "core/thread.h"
#include "platform/video_player.h"
#include "render/mini3d.h"

// True only while wiiDVDRetry is running.
std::atomic<bool> gWiiDVDRetry{false};
// Called once per drawn pass, after the message and the HOME icon and before the frame is
// presented. The pass number counts from 0.
void (*gDiscErrorFrameDrawnHook)(int pass) = nullptr;

// Windows-1252 text; a hex escape is closed by ending the literal, so the
// letter after it is not read as part of the escape.
#define DE_INSERT_EN "Please insert the \n%s disc."
// Indexed by languageRow(). Rows without a translation reuse the English text, and each entry
// takes the product title through its %s.
const char* const kInsertDiscMessages[kDiscErrorLanguages] = {
    DE_INSERT_EN,
    ("Veuillez ins\xE9" "rer le disque \n%s."),
    "Inserisci il disco di \n%s.",
    "Inserta el disco de \n%s.",
    "Bitte schiebe die \n%s-Disc ein.",
    DE_INSERT_EN, DE_INSERT_EN,
    "Voer de disk van \n%s in.",
    DE_INSERT_EN, DE_INSERT_EN, DE_INSERT_EN, DE_INSERT_EN, DE_INSERT_EN, DE_INSERT_EN, DE_INSERT_EN, DE_INSERT_EN};

#define DE_UNREADABLE_EN "The disc could not be read. Refer to the Wii Operations Manual for details."
// Uses the same language rows as the insert messages. These carry no format and go straight to
// wiiDVDRetry.
const char* const kUnreadableDiscMessages[kDiscErrorLanguages] = {
    DE_UNREADABLE_EN,
    ("Impossible de lire le disque. Veuillez vous r\xE9" "f\xE9" "rer au mode d'emploi Wii pour plus de d\xE9" "tails."),
    "Impossibile leggere il disco. Per maggiori informazioni, consulta il manuale di istruzioni della console Wii.",
    ("No se puede leer el disco. Consulta el manual de instrucciones de la consola Wii para obtener m\xE1" "s "
     "informaci\xF3" "n."),
    ("Diese Disc kann nicht gelesen werden. Bitte lies die Wii-Bedienungsanleitung, um weitere Informationen zu "
     "erhalten."),
    DE_UNREADABLE_EN, DE_UNREADABLE_EN,
    "De disk kan niet worden gelezen. Lees de Wii-handleiding voor meer informatie.",
    DE_UNREADABLE_EN, DE_UNREADABLE_EN, DE_UNREADABLE_EN, DE_UNREADABLE_EN, DE_UNREADABLE_EN, DE_UNREADABLE_EN,
    DE_UNREADABLE_EN, DE_UNREADABLE_EN};

#define DE_FATAL_EN                                                                                               \
  "An error has occurred.\n\nPress the EJECT Button, remove the disc, and turn off the power to the console. "  \
  "Please read the Wii Operations Manual for further instructions."
const char* const kFatalDiscMessages[kDiscErrorLanguages] = {
    DE_FATAL_EN,
    "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le disque et \xE9" "teignez la console. "
    "Veuillez vous r\xE9" "f\xE9" "rer au mode d'emploi Wii pour plus de d\xE9" "tails.",
    "Si \xE8 verificato un errore.\n\nPremi il pulsante EJECT, estrai il disco e spegni la console. Per maggiori "
    "informazioni, consulta il manuale di istruzioni della console Wii.",
    "Se ha producido un error.\n\nPulsa el Bot\xF3" "n EJECT, extrae el disco y apaga la consola. Consulta el "
    "manual de instrucciones de la consola Wii para obtener m\xE1" "s informaci\xF3" "n.",
    "Ein Fehler ist aufgetreten.\n\nDr\xFC" "cke den Ausgabeknopf, entnimm die Disc und schalte die Wii-Konsole "
    "aus. Bitte lies die Wii-Bedienungsanleitung, um weitere Informationen zu erhalten.",
    DE_FATAL_EN, DE_FATAL_EN,
    "Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de disk en zet het Wii-systeem uit. Lees de "
    "Wii-handleiding voor meer informatie.",
    DE_FATAL_EN, DE_FATAL_EN, DE_FATAL_EN, DE_FATAL_EN, DE_FATAL_EN, DE_FATAL_EN, DE_FATAL_EN, DE_FATAL_EN};

namespace {

// Poll interval while another thread runs the HOME menu.
constexpr float kMenuWaitSeconds = 0.1f;
constexpr float kResumeRetrySeconds = 0.1f;
// The first kBlackFrames passes draw only the black clear, so the text first appears on pass 3.
constexpr int kBlackFrames = 3;

// A language outside the tables falls back to row 0, the English text.
int languageRow() {
  const int language = int(getCurrentLanguage());
  return language >= 0 && language < kDiscErrorLanguages ? language : 0;
}

bool isScreenStatus(int status) { return status == 4 || status == 6 || status == 11 || status == -1; }

void advanceSound() {
  // Falls back to 1/60 s when there is no frame timer.
  if (gSoundBase) gSoundBase->process(gFrameTimes ? gFrameTimes->m_fFrameTime : 1.0f / 60.0f);
}

// The status the screen watches: the read's command status, with the drive's
// own status standing in while the command is busy or done.
int readScreenStatus(DVDFileInfo* file) {
  const int drive = DVDGetDriveStatus();
  if (!file) return drive;
  int command = DVDGetCommandBlockStatus(&file->cb);
  // A busy command (2) while the drive reports 4 gives 4, so the screen changes. A busy command
  // with the drive at 0, 1 or 2 stays 2, a command at 0 takes the drive's value, and any other
  // command status is returned unchanged.
  if (command == 2 && drive != command && drive != 0 && drive != 1) command = drive;
  else if (command == 0) command = drive;
  return command;
}

// Sound, the video kit and the game's videos come back after the screens.
// False when the global video could not be reopened.
bool resumeAfterScreens(bool soundWasPaused) {
  // Sound is unpaused only if it was running before the error, so a game that had paused itself
  // stays paused.
  if (!soundWasPaused && gSoundBase) gSoundBase->pause(false, true);
  CVideoPlayer* gizmo = gVideoToTextureGizmoManager ? gVideoToTextureGizmoManager->firstGizmoVideoPlayer() : nullptr;
  if (gizmo) {
    // A failed reopen of the texture video calls readDVDAndCheckStatus; a successful one sets it
    // looping.
    if (!gizmo->bReOpen()) readDVDAndCheckStatus();
    else gizmo->setLooping(true);
  }
  if (bPastLogoParade && gGameBase) {
    if (CVideoPlayer* player = gGameBase->vidPlayer) {
      const float delay = gGameBase->getVideoExitInputDelay();
      // On failure the looping flag is still restored before returning false, so the caller can
      // try again. On success the exit-input delay read before reopening is put back on both the
      // player and the game.
      if (!player->bReOpen()) {
        player->setLooping(gbVideoIsLooping);
        return false;
      }
      player->setExitInputDelay(delay);
      gGameBase->setVideoExitInputDelay(delay);
      player->setLooping(gbVideoIsLooping);
    }
  }
  return true;
}

// The prohibited icon over the screen: started by a HOME press, drawn while
// its texture is loaded. The screen never loads it: that would read the disc
// the screen is waiting for.
void runHomeIcon() {
  // Only ports 0-3 are checked for the HOME latch 6. The latch is copied into homeButtonLast, not
  // cleared.
  pollControls();
  bool pressed = false;
  for (int port = 0; port < 4; ++port) {
    homeButtonLast[port] = gController[port].buttonLatch[6];
    if (homeButtonLast[port]) pressed = true;
  }
  // homeDisableAlpha is -1 while idle and 0 up to kHomeIconFrames-1 while animating; at
  // kHomeIconFrames it is reset to -1. A press restarts the icon only when it is not
  // mid-animation.
  const bool animating = homeDisableAlpha >= 0 && homeDisableAlpha < kHomeIconFrames;
  if (pressed && !animating) homeDisableAlpha = 0;
  if (homeDisableAlpha < 0) return;
  if (homeDisableAlpha >= kHomeIconFrames) {
    homeDisableAlpha = -1;
    return;
  }
  // Without the renderer or the icon's texture, the counter still advances, so the icon's run ends
  // on time even when nothing is drawn.
  if (rendgcInitialized && findScreenTexture(kHomeIconTexture)) drawHomeButtonIconFrame();
  else ++homeDisableAlpha;
}

}  // namespace

// Titles substituted into the insert-disc message, by language row; the last three rows are empty.
const char* productTitles[kDiscErrorLanguages] = {"Game", "Game", "Game", "Game", "Game", "Game", "Game",
                                                  "Game", "Game", "Game", "Game", "Game", "Game", "",
                                                  "",     ""};

// The title is cut to 63 characters by the 64-byte buffer before formatting. out is terminated
// whenever outSize is positive.
void formatInsertDiscMessage(int language, char* out, int outSize) {
  if (language < 0 || language >= kDiscErrorLanguages) language = 0;
  const char* title = productTitles[language];
  char cut[64];
  std::snprintf(cut, sizeof cut, "%s", title ? title : "");
  std::snprintf(out, size_t(outSize), kInsertDiscMessages[language], cut);
}

int checkDVDStatusCode(int status, DVDFileInfo* file) {
  // Waits in 0.1 s steps while a HOME menu thread other than this one is running, so the screens
  // do not start while that menu is up.
  for (ThreadHandle menu = gHomeButtonMenuThread.load(); menu && menu != getCurrentThread();
       menu = gHomeButtonMenuThread.load())
    sleepThread(kMenuWaitSeconds);

  // Read before pausing, so resumeAfterScreens knows whether sound was already paused before the
  // error.
  const bool soundWasPaused = bAmPaused;
  bool errorRan = false;
  int wrongDisc = 0;
  if (isScreenStatus(status)) {
    if (rendgcInitialized) wiiReInit(false);
    if (gSoundBase) gSoundBase->pause(true, true);
    if (gBink) BinkPause(gBink, 1);
    errorRan = true;
  }
  for (;;) {
    // Reads poll this many times a frame: the sound engine is advanced only
    // while the handling holds the game up.
    checkTheDamnResetButton2();
    if (errorRan) advanceSound();
    const int language = languageRow();
    // No-disc and wrong-disc both show the insert message. wrongDisc becomes 1 once any pass shows
    // it for status 6, and it stays 1 through later screens.
    if (status == 4 || status == 6) {
      char message[192];
      formatInsertDiscMessage(language, message, int(sizeof message));
      const int shownFor = status;
      // Returns the first watched status that differs from the one shown and is not 1; the next
      // pass of this loop handles it.
      status = wiiDVDRetry(message, status, file);
      if (shownFor == 6) wrongDisc = 1;
      continue;
    }
    if (status == 11) {
      status = wiiDVDRetry(kUnreadableDiscMessages[language], status, file);
      continue;
    }
    // If reportError returns, handling goes on into the resume with status still -1.
    if (status == -1) reportError(kFatalDiscMessages[language]);
    // A status that never needed a screen leaves at once, without touching sound or video.
    if (!errorRan) break;
    if (resumeAfterScreens(soundWasPaused)) break;
    // The global video could not be reopened: wait a moment and let the
    // drive say whether it needs another screen, is still busy (try the
    // resume again) or is ready, when reopening is not the disc's to mend.
    sleepThread(kResumeRetrySeconds);
    status = DVDGetDriveStatus();
    // Busy statuses 1 and 2 loop back to retry the resume, and screen statuses show their screen
    // again. Any other status gives up on the video.
    if (!isScreenStatus(status) && status != 1 && status != 2) break;
  }
  if (errorRan) {
    if (gBink) BinkPause(gBink, 0);
    // Runs only after screens were shown.
    if (gGameBase) gGameBase->postDiskErrorFunction();
  }
  // 1 when a wrong-disc screen was shown, otherwise 0.
  return wrongDisc;
}

int wiiDVDRetry(const char* message, int status, DVDFileInfo* file) {
  gWiiDVDRetry = true;
  const bool pastLegal = gbPastLegalScreen;
  // Audio events are sent only past the legal screen. The unpause at the end uses the same saved
  // flag, so the two stay paired.
  if (pastLegal) soundEventGlobal("Pause_Audio");

  CMini3D::setValidStates();
  gROMFont->init();
  gROMFont->scale = 1.0f;
  gROMFont->shadowColour = 0;
  gROMFont->colour = 0xFFFFFFFFu;

  CStrList wrapped;
  // Wraps at 84.4% of the screen width: a PIXX of 640 allows lines of about 540 pixels.
  wrapText(message, wrapped, 0.844f * float(PIXX));
  const int count = wrapped.count;
  if (count <= 0 || !message || !*message) GTFO("Empty message passed to wiiDVDRetry");
  CMessage* lines = new (std::nothrow) CMessage[size_t(count)];
  if (!lines) GTFO("Out of memory!");
  for (int i = 0; i < count; ++i) lines[i].setText(wrapped[i]);
  const float lineHeight = gROMFont->lineAdvance();

  wiiEndThreadedLoadIndicator();

  // An icon started here belongs to this screen; the HOME state the game had
  // is put back when it closes.
  const int homeState = homeDisableAlpha >= 0 ? -1 : homeDisableAlpha;
  int s = status;
  for (int pass = 0;; ++pass) {
    checkTheDamnResetButton2();
    advanceSound();
    if (rendgcInitialized) {
      const bool quickClear = enableQuickClear;
      enableQuickClear = true;
      APIDLLsetFog(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
      APIDLLclear(3, 0xFF000000u);
      if (pass >= kBlackFrames) {
        // Centres the text as if it had four more lines. For example, at a height of 480 with
        // 20-pixel lines and 3 lines: top = (480 - 140) / 2 = 170.
        const float top = (float(PIXY) - lineHeight * float(count + 4)) / 2.0f;
        for (int i = 0; i < count; ++i)
          gROMFont->drawStringC(float(PIXX) / 2.0f, top + lineHeight * float(i), lines[i].text);
      }
      runHomeIcon();
      if (gDiscErrorFrameDrawnHook) gDiscErrorFrameDrawnHook(pass);
      APIDLLtoggle();
      enableQuickClear = quickClear;
    } else {
      // No screen yet: the pass still polls the drive about once a frame.
      runHomeIcon();
      sleepThread(1.0 / 60.0);
    }
    // Polled after every pass. A status of 1 does not end the screen, so the same message stays
    // up.
    s = readScreenStatus(file);
    if (s != status && s != 1) break;
  }

  delete[] lines;
  homeDisableAlpha = homeState;
  if (pastLegal) soundEventGlobal("Unpause_Audio");
  gWiiDVDRetry = false;
  return s;
}
