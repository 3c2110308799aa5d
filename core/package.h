#pragma once
// Packages: one file carrying many assets as a sequence of chunks, each handed
// to the handler registered for its four-character tag.
//
// A chunk (little-endian): a 96-byte header (magic 0x596F6461, the packed tag,
// the payload size, an 84-byte name whose last byte is ignored), the payload,
// then padding up to the next multiple of 32 counted from the package start.
// The packed tag is c0 << 24 | c1 << 16 | c2 << 8 | c3, so its bytes on disc
// are the characters reversed. The chunk tagged "NoMo" ends the package.
//
// The loader reads strictly front to back (padding is skipped by reading), so
// any input stream works, compressed ones included. Handlers are registered
// once at start-up, before the first load; a load runs on one thread.

#include <atomic>
#include <cstdint>

class CInStream;

// A handler gets the packed tag, the chunk's name (at most 83 characters) and
// the stream at the first payload byte. It may read any part of the payload;
// the loader skips what it leaves (a handler that reads past its payload
// makes the loader skip nothing).
using PackageLoadHandler = void (*)(int32_t tag, const char* name, CInStream& stream);

inline constexpr int kMaxPackageLoadHandlers = 25;
inline constexpr uint32_t kPackageChunkMagic = 0x596F6461;
inline constexpr int kPackageChunkHeaderSize = 96;
inline constexpr int kPackageChunkNameSize = 84;
inline constexpr int kPackageAlignment = 32;
inline constexpr int kPackageErrorSize = 512;

// The handler table, in registration order.
extern int32_t packageLoadHandlerTagList[kMaxPackageLoadHandlers];
extern PackageLoadHandler packageLoadHandlerFuncList[kMaxPackageLoadHandlers];
extern int packageLoadHandlerCount;

// Optional, set by nothing in the engine: called after every handled chunk
// with its name and 0.0; and, while set, the loader waits (1 ms at a time)
// between chunks.
extern void (*gLoadCallback)(const char* name, float progress);
extern std::atomic<bool> gLoadPackageSuspend;

// "abcd" -> 'a' << 24 | 'b' << 16 | 'c' << 8 | 'd' (the text must have 4 characters).
int32_t packPackageTag(const char* tag);
// The four characters of a packed tag, highest byte first, and a NUL.
void unpackPackageTag(int32_t tag, char (&text)[5]);

// Appends a handler; a tag registered twice answers with its first handler.
// Fatal: "addPackageLoadHandler - too many!" with 25 registered,
// "addPackageLoadHandler - Invalid tag name '%s'" for a tag not 4 characters.
void addPackageLoadHandler(const char* tag, PackageLoadHandler handler);
// Empties the table (the game never does; tests start from an empty table).
void resetPackageLoadHandlers();

// Opens "package\<fileName>" through the lookup chain and loads it. False,
// silently, when the file cannot be opened; a load error is fatal: "Error
// loading %s: %s" (the file name, the error text).
bool loadPackage(const char* fileName);
// Loads the chunks of `stream`, whose position 0 is the package start, until
// the end chunk, gQuitFlag or a fatal report. Errors ("I/O error or file is
// corrupt", "File is corrupt - magic value mismatch in chunk head", "Unknown
// tag '%s', name '%s'") go into `error` (kPackageErrorSize bytes, emptied
// first) with false. Chunks before the failing one stay handled.
bool loadPackage(CInStream* stream, char* error);

// "<name>.pkg" and "<language code>_<name>.pkg" into `out` (size bytes).
void getPackageName(const char* name, char* out, int size = 256);
void getLocalizedPackageName(const char* name, char* out, int size = 256);
