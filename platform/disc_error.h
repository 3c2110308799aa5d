#pragma once
// Disc-error handling: every drive status a disc read meets is handed to
// checkDVDStatusCode, which shows the screen for it (no disc, wrong disc,
// unreadable disc; the fatal-error screen for -1) until the drive reports
// something else, and says whether a wrong disc was replaced.

#include <atomic>

struct DVDFileInfo;

// True while a disc-error screen is up; the game's screen threads stop drawing.
extern std::atomic<bool> gWiiDVDRetry;

// 1 after a wrong-disc screen ran (reads in flight must be reissued), else 0.
// `file` (may be null) is the read whose command status the screen watches.
int checkDVDStatusCode(int status, DVDFileInfo* file);
// Shows `message` until the status is neither `status` nor 1; returns the
// status that ended the screen.
int wiiDVDRetry(const char* message, int status, DVDFileInfo* file);
