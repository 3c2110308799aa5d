#pragma once
// The event trace: one line per event at the kits' edges, written by the
// stand-ins themselves, so that a headless run can be followed and checked
// and a pad script can wait for what the program did:
//
//   <frame> <kind> <text>
//
// <frame> is the retrace count of the video stand-in when the event happened.
// Kinds: "flash-invoke", "flash-set", "flash-callback", "sound", "video-open",
// "video-end", "disc-open", "nand-commit", "capture"; "heap", which the game
// writes at each level's start (the engine banks' free space); and "loading",
// which it writes when a rhythm level's loading screen first shows its
// prompt ("prompt shown"). A newline
// or carriage return in the text is written as "\n" / "\r", so every event
// stays one line.
//
// Nothing is recorded until hostTraceStart; the lines are written to the
// file, when one was named, as they come, and the newest of them (about
// 6,000 lines of the game's; 512 KB taken at the start, so a long run's trace
// does not grow) are kept in memory for hostTraceFind and hostTraceLine.
// Lines keep their numbers from the start: an older line is forgotten, not
// renumbered, and a search from a forgotten one says so.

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
// Forgets the last values written under every key that starts with `prefix`
// (what is set on something gone), so that the keys a run makes do not pile up.
void hostTraceForgetKeys(std::string_view prefix);

// The lines written since the start, those forgotten included.
size_t hostTraceLineCount();
// The line at `index` as written, without its newline ("" past the end, or
// when it was forgotten).
std::string hostTraceLine(size_t index);
// What hostTraceFind returns when no line from `from` on holds the text.
inline constexpr long kHostTraceNotFound = -1;
// What it returns when line `from` has been forgotten already: the lines
// from there to the oldest kept are gone unread, so whether one of them held
// the text (and which copy of it a later line is) cannot be told.
inline constexpr long kHostTraceDropped = -2;
// The index of the first line at or after `from` whose kind and text
// ("<kind> <text>") hold `needle`, with the time base when it was written;
// kHostTraceNotFound when none, kHostTraceDropped (whatever the newer lines
// hold) when `from` is older than the oldest line kept.
long hostTraceFind(std::string_view needle, size_t from, OSTime* when = nullptr);
