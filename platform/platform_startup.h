#pragma once
// Platform start-up services: heap set-up, largest-block probes, the build
// line, the engine language, the fast square root and the fatal screen.

class COutStream;

// Writes "This is an unofficial build.  <file> compiled <date> <time>\n".
void printRevisionInfo(COutStream& out);

// The platform's fatal-error screen (white on black); never returns.
[[noreturn]] void reportError(const char* message);

// The engine's fast square root: 0 for x <= 0, otherwise x times a refined
// reciprocal-square-root estimate (one Newton step); relative error ~1e-5.
float sqrtfWii(float x);
