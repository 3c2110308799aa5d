#pragma once
// Disc-error handling: every drive status a disc read meets is handed to
// checkDVDStatusCode, which pauses sound and video and shows the screen for
// it (no disc 4, wrong disc 6, unreadable disc 11; the fatal-error report for
// -1) until the drive reports something else, then resumes the game.
//
// The screens draw only once the render back end is up (rendgcInitialized);
// before that a screen pass polls the drive about once a frame without drawing.

#include <atomic>

struct DVDFileInfo;
class CVideoPlayer;

// True while a disc-error screen is up; the game's screen threads stop drawing.
extern std::atomic<bool> gWiiDVDRetry;

// 1 after a wrong-disc screen ran (reads in flight must be reissued), else 0.
// `file` (may be null) is the read whose command status the screen watches.
// Waits (0.1 s steps) while another thread shows the HOME menu.
int checkDVDStatusCode(int status, DVDFileInfo* file);
// Shows `message` (Windows-1252, wrapped to 0.844 x the screen width) until
// the status is neither `status` nor 1; returns the status that ended it.
// The first three frames are black; a HOME press shows the prohibited icon.
// An empty message is fatal ("Empty message passed to wiiDVDRetry").
int wiiDVDRetry(const char* message, int status, DVDFileInfo* file);

// Called after each pass of the screen is drawn, before it is presented
// (null: nothing); pass counts from 0. For observing the screen.
extern void (*gDiscErrorFrameDrawnHook)(int pass);

// The message tables, indexed by the engine language (0..15); the insert-disc
// rows hold one "%s" for the product title.
inline constexpr int kDiscErrorLanguages = 16;
extern const char* const kInsertDiscMessages[kDiscErrorLanguages];
extern const char* const kUnreadableDiscMessages[kDiscErrorLanguages];
extern const char* const kFatalDiscMessages[kDiscErrorLanguages];
// The insert-disc message of `language` with its title, into `out` (cut to fit).
void formatInsertDiscMessage(int language, char* out, int outSize);

// The product's full title by language (up to 63 characters), put into the
// insert-disc message; "Game" in rows 0 to 12 until the game sets its own.
extern const char* productTitles[kDiscErrorLanguages];
