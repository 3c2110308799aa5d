/*
 * Loads packages by reading chunk headers one after another and passing each payload to the
 * handler registered for its tag. addPackageLoadHandler fills two parallel tables of packed tags
 * and function pointers. loadPackage reads a 96-byte header, checks the magic, looks up the tag
 * and calls the handler, then skips ahead to the next 32-byte boundary counted from the package
 * start. Because position tracks that boundary independently of what the handler read, a handler
 * cannot shift where the next chunk is expected.
 */
#include "core/package.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file_stream.h"
#include "core/message_table.h"
#include "core/stream.h"
#include "core/engine_globals.h"
#include "core/thread.h"

int32_t packageLoadHandlerTagList[kMaxPackageLoadHandlers];
PackageLoadHandler packageLoadHandlerFuncList[kMaxPackageLoadHandlers];
int packageLoadHandlerCount = 0;

void (*gLoadCallback)(const char* name, float progress) = nullptr;
std::atomic<bool> gLoadPackageSuspend{false};

namespace {

uint32_t readLE32(const uint8_t* p) {
  // Assembled from single bytes, so the result is little-endian whatever the host byte order.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Checked before every chunk and during each wait, so a quit or a fatal report ends the load with
// true.
bool stopRequested() { return gQuitFlag.load() || gtfoCalled != 0; }

// Reads and drops `count` bytes: 32 at a time while more than 32 remain, then
// one by one. Stops early at the end of the stream (the next header read
// then reports it).
void skipBytes(CInStream* stream, int64_t count) {
  uint8_t scratch[kPackageAlignment];
  // Strictly greater, so a remainder of exactly 32 goes through the byte loop.
  while (count > kPackageAlignment) {
    if (stream->read(scratch, kPackageAlignment) != kPackageAlignment) return;
    count -= kPackageAlignment;
  }
  for (; count > 0; --count)
    if (stream->getChar() < 0) return;
}

}  // namespace

int32_t packPackageTag(const char* tag) {
  const auto* t = reinterpret_cast<const uint8_t*>(tag);
  // The first character lands in the highest byte: "abcd" becomes 0x61626364.
  return int32_t(uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | uint32_t(t[3]));
}

void unpackPackageTag(int32_t tag, char (&text)[5]) {
  for (int i = 0; i < 4; ++i) text[i] = char(uint8_t(uint32_t(tag) >> (24 - 8 * i)));
  text[4] = 0;
}

void addPackageLoadHandler(const char* tag, PackageLoadHandler handler) {
  if (packageLoadHandlerCount >= kMaxPackageLoadHandlers) GTFO("addPackageLoadHandler - too many!");
  if (!tag || std::strlen(tag) != 4) GTFO("addPackageLoadHandler - Invalid tag name '%s'", tag ? tag : "");
  packageLoadHandlerTagList[packageLoadHandlerCount] = packPackageTag(tag);
  packageLoadHandlerFuncList[packageLoadHandlerCount] = handler;
  ++packageLoadHandlerCount;
}

void resetPackageLoadHandlers() { packageLoadHandlerCount = 0; }

bool loadPackage(CInStream* stream, char* error) {
  error[0] = 0;
  int64_t position = 0;
  while (!stopRequested()) {
    // position advances only by 96 and then rounds up to 32, so this holds as long as the header
    // size stays a multiple of the alignment.
    if (position % kPackageAlignment != 0) GTFO("Unaligned file position while reading from package.");
    uint8_t header[kPackageChunkHeaderSize];
    if (stream->read(header, kPackageChunkHeaderSize) != kPackageChunkHeaderSize) {
      std::snprintf(error, kPackageErrorSize, "I/O error or file is corrupt");
      return false;
    }
    position += kPackageChunkHeaderSize;
    const uint32_t magic = readLE32(header);
    const int32_t tag = int32_t(readLE32(header + 4));
    const uint32_t size = readLE32(header + 8);
    char name[kPackageChunkNameSize];
    std::memcpy(name, header + 12, kPackageChunkNameSize);
    name[kPackageChunkNameSize - 1] = 0;
    if (magic != kPackageChunkMagic) {
      std::snprintf(error, kPackageErrorSize, "File is corrupt - magic value mismatch in chunk head");
      return false;
    }
    char tagText[5];
    unpackPackageTag(tag, tagText);
    // Compared as text and checked before the handler lookup, so the end chunk needs no handler.
    if (std::memcmp(tagText, "NoMo", 4) == 0) return true;
    int handler = 0;
    while (handler < packageLoadHandlerCount && packageLoadHandlerTagList[handler] != tag) ++handler;
    if (handler == packageLoadHandlerCount) {
      std::snprintf(error, kPackageErrorSize, "Unknown tag '%s', name '%s'", tagText, name);
      return false;
    }
    packageLoadHandlerFuncList[handler](tag, name, *stream);
    if (gLoadCallback) gLoadCallback(name, 0.0f);

    // Rounds the end of the payload up to 32: for a chunk at 0 with size 40, position goes to 96 +
    // 40 = 136, which rounds to 160.
    position = (position + int64_t(size) + kPackageAlignment - 1) / kPackageAlignment * kPackageAlignment;
    const int64_t here = stream->tell();
    // A negative tell means the stream cannot report its position, and then nothing is skipped;
    // the same happens when the handler has read past position.
    if (here >= 0 && here < position) skipBytes(stream, position - here);
    while (gLoadPackageSuspend.load() && !stopRequested()) sleepThread(0.001);
  }
  return true;
}

bool loadPackage(const char* fileName) {
  CInStreamFile in;
  if (!in.open("package", fileName, eFileModeBinary)) return false;
  char error[kPackageErrorSize];
  // The buffer is kPackageErrorSize bytes, the size the stream overload writes into.
  if (!loadPackage(&in, error)) GTFO("Error loading %s: %s", fileName, error);
  return true;
}

void getPackageName(const char* name, char* out, int size) { std::snprintf(out, size_t(size), "%s.pkg", name); }

void getLocalizedPackageName(const char* name, char* out, int size) {
  // The language code comes first: French gives "fr_<name>.pkg".
  std::snprintf(out, size_t(size), "%s_%s.pkg", getLanguageCode(getCurrentLanguage()), name);
}
