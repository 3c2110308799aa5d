#pragma once
// Fatal and warning reports.
//
// GTFO(format, ...) records the call site and ends the program through
// reallyGTFO: a formatted report ("Msg: ...\nFile: ...\nLine: ...\nTime: ...",
// then the build line) handed to the platform's fatal screen. A fatal report
// raised while one is being made aborts at once.
//
// REDTEXT(channel, format, ...) records the call site and formats a debug line
// of at most 127 characters on a named channel; this build shows nothing.

extern const char* gtfoSourceFile;
extern int gtfoSourceLine;
extern volatile int gtfoCalled;        // 1 while a fatal report is being made

extern const char* redTextSourceFile;
extern int redTextSourceLine;

extern const char* DEBUG_CHANNEL_SOUND;
extern const char* DEBUG_CHANNEL_GENERAL;
extern const char* DEBUG_CHANNEL_MATERIAL;
extern const char* DEBUG_CHANNEL_TEXTURE;
extern const char* DEBUG_CHANNEL_PYRELLE;
extern const char* DEBUG_CHANNEL_MODEL;
extern const char* DEBUG_CHANNEL_SKELETON;

inline constexpr int kFatalReportSize = 12288;

[[noreturn]] void reallyGTFO(const char* format, ...) __attribute__((format(printf, 1, 2)));
void redText(const char* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The report text of the last fatal report (NUL-terminated, at most
// kFatalReportSize - 1 characters); for the platform screen and for tests.
const char* fatalReportText();

// Where a developer build may send the formatted debug line (channel, text);
// null in this build, so redText shows nothing.
extern void (*gRedTextEcho)(const char* channel, const char* text);

// Hook through which the render layer shows the blocking editor error box
// (gEd->error) before the fatal screen; null until that layer installs one.
extern void (*gFatalErrorBoxHook)(const char* text);

#define GTFO(...)                     \
  do {                                \
    gtfoSourceFile = __FILE__;        \
    gtfoSourceLine = __LINE__;        \
    reallyGTFO(__VA_ARGS__);          \
  } while (0)

#define REDTEXT(...)                  \
  do {                                \
    redTextSourceFile = __FILE__;     \
    redTextSourceLine = __LINE__;     \
    redText(__VA_ARGS__);             \
  } while (0)
