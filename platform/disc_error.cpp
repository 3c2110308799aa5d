#include "platform/disc_error.h"

#include "host/disc/dvd.h"
#include "platform/platform_startup.h"
#include "platform/thread.h"

std::atomic<bool> gWiiDVDRetry{false};

namespace {

int readScreenStatus(DVDFileInfo* file) {
  int drive = DVDGetDriveStatus();
  if (!file) return drive;
  int command = DVDGetCommandBlockStatus(&file->cb);
  if (command == 2 && drive != command && drive != 0 && drive != 1) return drive;
  if (command == 0) return drive;
  return command;
}

}  // namespace

// not yet built: disc-error screens (the language's messages with the title,
// drawing, pausing and resuming sound and video, the reset check and the HOME
// icon); until then the handling waits for the drive without drawing.
int checkDVDStatusCode(int status, DVDFileInfo* file) {
  int wrongDisc = 0;
  for (;;) {
    if (status == 4) {
      status = wiiDVDRetry("Please insert the \ngame disc.", status, file);
    } else if (status == 6) {
      status = wiiDVDRetry("Please insert the \ngame disc.", status, file);
      wrongDisc = 1;
    } else if (status == 11) {
      status = wiiDVDRetry("The disc could not be read. Refer to the Wii Operations Manual for details.", status, file);
    } else if (status == -1) {
      reportError("An error has occurred.\n\nPress the EJECT Button, remove the disc, and turn off the power to the "
                  "console. Please read the Wii Operations Manual for further instructions.");
    } else {
      return wrongDisc;
    }
  }
}

// not yet built: disc-error screens (drawing the message, presenting frames,
// the sound events); until then one pass is one status poll, a millisecond apart.
int wiiDVDRetry(const char* message, int status, DVDFileInfo* file) {
  gWiiDVDRetry = true;
  int now;
  do {
    sleepThread(1.0 / 1000.0);
    now = readScreenStatus(file);
  } while (now == status || now == 1);
  gWiiDVDRetry = false;
  return now;
}
