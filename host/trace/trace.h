#pragma once
// The event trace: one line per event at the kits' edges, written by the
// stand-ins themselves, so that a headless run can be followed and checked
// and a pad script can wait for what the program did:
//
//   <frame> <kind> <text>
//
// <frame> is the retrace count of the video stand-in when the event happened.
// Kinds: "flash-invoke", "flash-set", "flash-callback", "sound", "video-open",
// "video-end", "disc-open", "nand-commit", "capture"; and "heap", which the
// game writes at each level's start (the engine banks' free space). A newline
// or carriage return in the text is written as "\n" / "\r", so every event
// stays one line.
//
// Nothing is recorded until hostTraceStart; the lines are kept in memory (for
// hostTraceFind) and, when a file was named, written to it as they come.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/os/os_time.h"

// Starts recording afresh (the previous lines are forgotten); `path` null or
// "" records in memory only. The lines kept are the host's memory, not the
// console's (host/os/host_allocator.h). False, and nothing recorded, when the file
// cannot be created.
bool hostTraceStart(const char* path);
// Stops recording, closes the file and forgets the lines.
void hostTraceStop();
bool hostTraceOn();

void hostTrace(const char* kind, std::string_view text);
// For values set every frame: the line is written only when `text` differs
// from the last one written under `key` (the first time always).
void hostTraceOnChange(const char* kind, std::string_view key, std::string_view text);

size_t hostTraceLineCount();
// The line at `index` as written, without its newline ("" past the end).
std::string hostTraceLine(size_t index);
// The index of the first line at or after `from` whose kind and text ("<kind>
// <text>") hold `needle`, with the time base when it was written; -1 when none.
long hostTraceFind(std::string_view needle, size_t from, OSTime* when = nullptr);
