/*
 * Builds and delivers the fatal report and formats debug lines. The GTFO macro stores the call
 * site in gtfoSourceFile and gtfoSourceLine before reallyGTFO runs. reallyGTFO writes the report
 * into a static buffer that fatalReportText exposes, offers a boxed copy to gFatalErrorBoxHook
 * when one is installed, and then hands the buffer to reportError. redText formats into a local
 * line and passes it only to gRedTextEcho.
 */
#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/memory_stream.h"
#include "core/platform_startup.h"

const char* gtfoSourceFile = "";
int gtfoSourceLine = 0;
volatile int gtfoCalled = 0;

const char* redTextSourceFile = "";
int redTextSourceLine = 0;

const char* DEBUG_CHANNEL_SOUND = "SOUND";
const char* DEBUG_CHANNEL_GENERAL = "GENERAL";
const char* DEBUG_CHANNEL_MATERIAL = "MATERIAL";
const char* DEBUG_CHANNEL_TEXTURE = "TEXTURE";
const char* DEBUG_CHANNEL_PYRELLE = "PYRELLE";
const char* DEBUG_CHANNEL_MODEL = "MODEL";
const char* DEBUG_CHANNEL_SKELETON = "SKELETON";

void (*gFatalErrorBoxHook)(const char* text) = nullptr;
void (*gRedTextEcho)(const char* channel, const char* text) = nullptr;

namespace {

char gReportBuffer[kFatalReportSize];

// Source names may carry directories of either separator style; reports show
// only the last component.
const char* stripDirectories(const char* name) {
  if (!name) return "";
  // Cuts after the last backslash, then after the last slash in what remains: "src\core/fatal.cpp"
  // gives "fatal.cpp".
  for (const char* p; (p = std::strchr(name, '\\')) != nullptr;) name = p + 1;
  for (const char* p; (p = std::strchr(name, '/')) != nullptr;) name = p + 1;
  return name;
}

}  // namespace

const char* fatalReportText() { return gReportBuffer; }

void reallyGTFO(const char* format, ...) {
  // gtfoCalled is never cleared. A second report, including one raised while this one is being
  // built, aborts instead of overwriting the buffer.
  if (gtfoCalled) std::abort();
  gtfoCalled = 1;

  gtfoSourceFile = stripDirectories(gtfoSourceFile);

  {
    // The last byte is kept back for the terminator, so a report that fills
    // the buffer is still a string.
    COutStreamMemory out(gReportBuffer, kFatalReportSize - 1);
    out.printf("Msg: ");
    va_list args;
    va_start(args, format);
    out.vprintf(format, args);
    va_end(args);
    out.printf("\nFile: %s\nLine: %d\n", gtfoSourceFile, gtfoSourceLine);
    std::time_t now = std::time(nullptr);
    char timeText[64];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(timeText, sizeof timeText, "%a %b %e %H:%M:%S %Y\n", &local);  // asctime's layout
    out.printf("Time: %s", timeText);
    printRevisionInfo(out);
    out.putChar(0);
    // Terminates the buffer even when the putChar above found the stream full.
    gReportBuffer[kFatalReportSize - 1] = 0;
  }

  if (gFatalErrorBoxHook) {
    char box[2048];
    // The box holds at most 2,048 bytes; a longer report is cut there.
    if (std::snprintf(box, sizeof box, "FATAL ERROR\n%s\nFile: %s line: %d", gReportBuffer, gtfoSourceFile,
                      gtfoSourceLine) < 0)
      box[0] = 0;
    gFatalErrorBoxHook(box);
  }

  reportError(gReportBuffer);
}

void redText(const char* channel, const char* format, ...) {
  redTextSourceFile = stripDirectories(redTextSourceFile);
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  text[sizeof text - 1] = 0;
  size_t n = std::strlen(text);
  // A newline is added only when it and its terminator still fit in the 128 bytes and the text
  // does not already end in one. Empty text becomes "\n"; a 127-character text stays as it is.
  if (n < 127 && (n == 0 || text[n - 1] != '\n')) {
    text[n] = '\n';
    text[n + 1] = 0;
  }
  if (gRedTextEcho) gRedTextEcho(channel, text);
}
