/*
 * Builds the message table from a text list and answers lookups from it. initMessageFromStream
 * checks the header, then reads the entries twice: a first pass counts them and sums their bytes
 * so that one block of exactly that size can be allocated, and a second pass, after seeking back,
 * copies each key and message into that block and points tagList and textList at them. The two
 * lists are then sorted together by key so that messageLookup can binary-search them.
 * killMessageTable frees the block and zeroes the count, after which every lookup falls back to
 * its key.
 */
#include "core/message_table.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "core/platform_startup.h"

// Both start from the console setting through getInitialLanguage, which caches its answer, so the
// two get the same value.
ELanguage currentLanguage = ELanguage(getInitialLanguage());
ELanguage currentAudioLanguage = ELanguage(getInitialLanguage());

const char* tagList[kMaxMessages];
const char* textList[kMaxMessages];
int messageCount = 0;
char* memBlock = nullptr;
int doubleByteFlag = 0;
// "MS PGothic" in Shift-JIS.
char doubleByteFont[256] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

namespace {

// Indexed by ELanguage, so the order must match the enum, English at 0 through Swedish at 15.
const char* const kLanguageCodes[eLanguageCount] = {"en", "fr", "it", "es", "de", "ja", "pt", "nl",
                                                    "ko", "cs", "hu", "pl", "ru", "da", "no", "sv"};

// Indexed by EPlatform minus one because the enum starts at 1; both arrays must keep the enum's
// order and hold kPlatformCount entries.
const char* const kPlatformCodes[] = {"W32", "MAC", "PS2", "XBX", "GCB", "XB2",
                                      "PSP", "EDT", "PS3", "WII", "UNX"};
const char* const kPlatformNames[] = {"Microsoft Windows PC",      "Apple Mac OS",       "Sony PlayStation 2",
                                      "Microsoft Xbox",            "Nintendo GameCube",  "Microsoft Xbox 360",
                                      "Sony PlayStation Portable", "Quellmar Engine Editor", "Sony PlayStation 3",
                                      "Nintendo Wii",              "Unix"};
constexpr int kPlatformCount = 11;

// Skips white space; false when the stream ends first.
bool skipWhiteSpace(CInStream& stream) {
  for (;;) {
    int c = stream.peek();
    // A negative peek is the end of the stream or an error.
    if (c < 0) return false;
    if (!isWhiteSpace(uint8_t(c))) return true;
    stream.getChar();
  }
}

// Reads the key, the comma and the message of one entry.
void readEntry(CInStream& stream, char* key, char* message, int line) {
  // The sizes passed are one past the maximum lengths, so readString's limit of maxLength - 1
  // characters lets exactly kMaxMessageKeyLength or kMaxMessageTextLength characters through.
  readString(stream, key, kMaxMessageKeyLength + 1, line);
  if (stream.getChar() != ',') GTFO("Error reading message file on line %d", line);
  readString(stream, message, kMaxMessageTextLength + 1, line);
}

}  // namespace

void readString(CInStream& stream, char* buffer, int maxLength, int line) {
  // Its result is dropped: at the end of the stream the following getChar cannot return '"', so
  // the same fatal report follows.
  skipWhiteSpace(stream);
  if (stream.getChar() != '"') GTFO("Error reading message file on line %d", line);
  int length = 0;
  for (;;) {
    int c = stream.getChar();
    // Codes below 32 include the negative end-of-stream value, so a string still open at the end
    // of the file is fatal, as is a raw tab or line break inside it.
    if (c < 32) GTFO("Error reading message file on line %d", line);  // end, error or a control character
    if (c == '"') break;
    if (c == '\\') {
      int e = stream.getChar();
      switch (e) {
        case 't': c = '\t'; break;
        case 'n': c = '\n'; break;
        case '\'': case '\\': case '"': c = e; break;
        default:
          if (e < 0) GTFO("Error reading message file on line %d", line);
          GTFO("Unknown character excape sequence \\%c in message file on line %d", e, line);
      }
    }
    // Checked after unescaping, so an escape counts as one character; with maxLength 1024 a
    // 1,023-character key fits and the 1,024th is fatal, which leaves room for the terminator at
    // buffer[length].
    if (length >= maxLength - 1) GTFO("Message too long on line %d", line);
    buffer[length++] = char(c);
  }
  buffer[length] = 0;
}

void killMessageTable() {
  delete[] memBlock;
  memBlock = nullptr;
  messageCount = 0;
}

bool initMessageFromStream(CInStream& stream, int length, const char* path) {
  // Any previous table is freed first, so a failed or empty load leaves no table rather than a
  // stale one.
  killMessageTable();
  if (length < 1) return false;

  char text[256];
  // The header alternates a label line, whose text is discarded, with a value line three times:
  // version, doubleByteFlag, then the quoted font name.
  stream.getLine(text, sizeof text);
  int version = -1;
  if (stream.scanf("%d\n", &version) != 1 || version != 0) GTFO("Unknown message file version");
  stream.getLine(text, sizeof text);
  stream.scanf("%d\n", &doubleByteFlag);
  stream.getLine(text, sizeof text);
  // Emptied so that only a successful match replaces doubleByteFont; the pattern takes at most 255
  // characters, which with the terminator fits the 256-byte buffer.
  text[0] = 0;
  if (stream.scanf(" \"%255[^\"]\"\n", text) == 1) std::strcpy(doubleByteFont, text);

  char key[kMaxMessageKeyLength + 1];
  char message[kMaxMessageTextLength + 1];

  // First pass: count the entries and the bytes of their texts.
  const int start = stream.tell();
  int entries = 0;
  long long bytes = 0;
  // Stops at `length` bytes or at the end of the stream, whichever comes first; trailing white
  // space ends the loop without reading another entry.
  while (stream.tell() < length && skipWhiteSpace(stream)) {
    if (entries == kMaxMessages) GTFO("Too many messages in %s", path);
    readEntry(stream, key, message, 7 + entries);
    // Each entry costs both strings plus their two terminators: key "Yes" with message "Oui" takes
    // 4 + 4 = 8 bytes.
    bytes += std::strlen(key) + std::strlen(message) + 2;
    ++entries;
  }
  // At least one byte is requested, so an empty list still gets a block for killMessageTable to
  // free.
  memBlock = new (std::nothrow) char[bytes > 0 ? size_t(bytes) : 1];
  if (!memBlock) GTFO("Out of memory");

  // Second pass: copy them.
  if (!stream.seek(start, 0)) GTFO("Error reading message file on line %d", 7);
  char* out = memBlock;
  const char* end = memBlock + bytes;
  int count = 0;
  while (count < entries && skipWhiteSpace(stream)) {
    readEntry(stream, key, message, 7 + count);
    size_t keyLength = std::strlen(key) + 1, messageLength = std::strlen(message) + 1;
    // Keeps the copies inside the block sized by the first pass; the table then holds only the
    // entries that fit.
    if (out + keyLength + messageLength > end) break;  // the stream changed between the passes
    std::memcpy(out, key, keyLength);
    tagList[count] = out;
    out += keyLength;
    std::memcpy(out, message, messageLength);
    textList[count] = out;
    out += messageLength;
    ++count;
  }

  // Exchange sort by key.
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (std::strcmp(tagList[j], tagList[i]) < 0) {
        // The message moves with its key, so both lists stay aligned by index; the keys end in
        // strcmp order, the order messageLookup's binary search needs.
        std::swap(tagList[i], tagList[j]);
        std::swap(textList[i], textList[j]);
      }
  // The count is set only after sorting; until then it is still the 0 left by killMessageTable.
  messageCount = count;
  return true;
}

bool initMessage(const char* path) {
  killMessageTable();
  // The length comes from the file system before any open, so a missing or empty file gives false
  // without opening anything.
  int length = dosFileLength("", path);
  if (length < 1) return false;
  CInStreamFile stream;
  if (!stream.open(path, eFileModeText)) return false;
  return initMessageFromStream(stream, length, path);
}

const char* messageLookup(const char* key) {
  // A null key comes back as null.
  if (!key) return key;
  // With no table messageCount is 0, so high starts at -1, the loop never runs and the key is
  // returned.
  int low = 0, high = messageCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = std::strcmp(key, tagList[middle]);
    if (order == 0) return textList[middle];
    if (order < 0) high = middle - 1;
    else low = middle + 1;
  }
  return key;
}

const char* getLanguageCode(ELanguage language) {
  if (language < 0 || language >= eLanguageCount) return "??";
  return kLanguageCodes[language];
}

ELanguage getCurrentLanguage() { return currentLanguage; }

const char* getPlatformCode(EPlatform platform) {
  // The enum starts at 1, so platforms 1..11 map to indices 0..10.
  if (platform < 1 || platform > kPlatformCount) {
    GTFO("Unknown platform");
    return "???";
  }
  return kPlatformCodes[platform - 1];
}

const char* getPlatformName(EPlatform platform) {
  if (platform < 1 || platform > kPlatformCount) {
    GTFO("Unknown platform");
    return "???";
  }
  return kPlatformNames[platform - 1];
}
